//------------------------------------------------------------------------------
// The shadow maps of each source: cascaded orthographic maps for directional
// lights, a perspective map per point-light face, and the trapezoidal maps.
//
// For now a source with casters is prepared with a single map whose light
// matrices are left as they are; nothing here is drawn.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Cascaded shadow maps
//------------------------------------------------------------------------------
bool RendererShadowManager::CSM_Prepare(uint32 iSource)
{
    return BuildShadowCasterList(iSource) && ComputeShadowCastersBoundingBox(iSource);
}

void RendererShadowManager::CSM_ComputeViewFrustumNearFar(uint32) {}

void RendererShadowManager::CSM_ComputeSplitDistances(uint32) {}

void RendererShadowManager::CSM_ComputeViewFrustum(uint32, uint32) {}

void RendererShadowManager::CSM_ComputeViewFrustumPoints(uint32, uint32) {}

bool RendererShadowManager::CSM_ComputeLightMatrices(uint32 iSource, uint32)
{
    return aSources[iSource].iKind == ShadowSource::kKindDirectional;
}

bool RendererShadowManager::CSM_Draw(uint32 iSource)
{
    return DrawShadows(iSource);
}

//------------------------------------------------------------------------------
// Point-light faces and trapezoidal maps
//------------------------------------------------------------------------------
bool RendererShadowManager::PSM_Prepare(uint32 iSource)
{
    return BuildShadowCasterList(iSource) && ComputeShadowCastersBoundingBox(iSource) &&
           TSM_ComputeLightMatrices(iSource);
}

bool RendererShadowManager::PSM_Draw(uint32 iSource)
{
    return DrawShadowCasters(iSource, 0) && DrawShadows(iSource);
}

bool RendererShadowManager::TSM_Prepare(uint32 iSource)
{
    return PSM_Prepare(iSource);
}

bool RendererShadowManager::TSM_Draw(uint32 iSource)
{
    return DrawShadowCasters(iSource, 0) && DrawShadows(iSource);
}

bool RendererShadowManager::TSM_ComputeLightMatrices(uint32 iSource)
{
    const uint8 iKind = aSources[iSource].iKind;
    return iKind == ShadowSource::kKindPointFace || iKind == ShadowSource::kKindDirectional;
}

void RendererShadowManager::TSM_ComputeViewFrustumPoints(uint32) {}

void RendererShadowManager::TSM_ComputeLightPostPerspectiveTrapezoidal(uint32, Object*, Vector3&, Vector3&, Vector3&,
                                                                       Vector3&)
{
}

bool RendererShadowManager::TSM_ComputeLightTrapezoidalMatrix(uint32, Object*)
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
