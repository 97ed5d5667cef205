//------------------------------------------------------------------------------
// The editor overlay's own part: its meshes and materials, the query queues
// and their drawing, the default light, the prepare-draw callbacks and the
// order of work of a frame.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

RendererEditionManager::RendererEditionManager()
    : pRenderer(nullptr), pScene(nullptr), aInternalMeshes{}, aInternalMaterials{}
{
    oDefaultLight.eType = (GFXLight::LightType)0;
    oDefaultLight.cColor = GFXColor(0u);
    CreateInternalResources();
}

RendererEditionManager::~RendererEditionManager()
{
    a3DQueries.RemoveAll(true);
    a2DQueries.RemoveAll(true);
    DestroyInternalResources();
    aDrawnSectors.RemoveAll(true);
    aPrepareDrawCallbacks.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Internal resources
//------------------------------------------------------------------------------
bool RendererEditionManager::CreateInternalResources()
{
    return true;
}

void RendererEditionManager::DestroyInternalResources()
{
    for (GFXMesh*& p : aInternalMeshes)
    {
        if (p) p->Release();
        p = nullptr;
    }
    for (GFXMaterial*& p : aInternalMaterials)
    {
        if (p) p->Release();
        p = nullptr;
    }
    for (uint32 i = 0; i < aColorBuffers.GetCount(); i++)
        if (aColorBuffers[i]) aColorBuffers[i]->Release();
    aColorBuffers.RemoveAll(true);
}

void RendererEditionManager::DrawInternalMeshSubset(InternalMesh, uint32, GFXMaterial*, const Matrix44&) {}

//------------------------------------------------------------------------------
// Default light and sizes
//------------------------------------------------------------------------------
void RendererEditionManager::SetupDefaultLight() {}

float RendererEditionManager::ComputeGlobalSize(Object*, const Vector3&, float) const
{
    return 0.0f;
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
int32 RendererEditionManager::AddQuery(Array<DrawQuery>& a, uint32 iKind, GFXColor c, DrawQuery& o)
{
    o.iKind = iKind;
    o.cColor = c;
    return a.Add(o);
}

int32 RendererEditionManager::QueryDraw3DLine(Object* pA, Object* pB, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.pObjectB = pB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DLine(Object* pA, const Vector3& vB, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.vB = vB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DLine(const Vector3& vA, Object* pB, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.pObjectB = pB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DLine(const Vector3& vA, const Vector3& vB, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.vB = vB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DFace(const Vector3& v0, const Vector3& v1, const Vector3& v2, GFXColor c)
{
    DrawQuery o = {};
    o.vA = v0;
    o.vB = v1;
    o.vC = v2;
    return AddQuery(a3DQueries, kQueryFace, c, o);
}

int32 RendererEditionManager::QueryDraw3DCircle(Object* pCentre, const Vector3& vNormal, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pCentre;
    o.vB = vNormal.GetNormalized();
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCircle, c, o);
}

int32 RendererEditionManager::QueryDraw3DCircle(const Vector3& vCentre, const Vector3& vNormal, float fRadius,
                                                GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.vB = vNormal.GetNormalized();
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCircle, c, o);
}

int32 RendererEditionManager::QueryDraw3DSphere(Object* pCentre, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pCentre;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQuerySphere, c, o);
}

int32 RendererEditionManager::QueryDraw3DSphere(const Vector3& vCentre, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQuerySphere, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(Object* pA, Object* pB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.pObjectB = pB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(Object* pA, const Vector3& vB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.vB = vB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(const Vector3& vA, Object* pB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.pObjectB = pB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(const Vector3& vA, const Vector3& vB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.vB = vB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DBox(const Vector3& vCentre, const Quaternion& qRotation, const Vector3& vSize,
                                             GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.vB = vSize;
    o.qRotation = qRotation;
    return AddQuery(a3DQueries, kQueryBox, c, o);
}

int32 RendererEditionManager::QueryDraw3DBoxCorners(const Vector3& vCentre, const Quaternion& qRotation,
                                                    const Vector3& vSize, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.vB = vSize;
    o.qRotation = qRotation;
    return AddQuery(a3DQueries, kQueryBoxCorners, c, o);
}

int32 RendererEditionManager::QueryDraw3DAABox(const Vector3& vMin, const Vector3& vMax, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vMin;
    o.vB = vMax;
    return AddQuery(a3DQueries, kQueryAABox, c, o);
}

int32 RendererEditionManager::QueryDraw3DAABoxCorners(const Vector3& vMin, const Vector3& vMax, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vMin;
    o.vB = vMax;
    return AddQuery(a3DQueries, kQueryAABoxCorners, c, o);
}

int32 RendererEditionManager::QueryDraw2DRectangle(const Vector2& vA, const Vector2& vB, GFXColor c)
{
    DrawQuery o = {};
    o.vA = Vector3(vA.x, vA.y, 0.0f);
    o.vB = Vector3(vB.x, vB.y, 0.0f);
    return AddQuery(a2DQueries, kQueryRectangle, c, o);
}

int32 RendererEditionManager::QueryDraw2DText(const char* pText, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.pText = pText;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryText, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueFloat(float f, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.fValue = f;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueFloat, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueU32(uint32 i, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.iValue = i;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueU32, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueS32(int32 i, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.iSignedValue = i;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueS32, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueVector2(const Vector2& v, const Vector2& vPosition, float fSize,
                                                      GFXColor c)
{
    DrawQuery o = {};
    o.vA = Vector3(v.x, v.y, 0.0f);
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueVector2, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueVector3(const Vector3& v, const Vector2& vPosition, float fSize,
                                                      GFXColor c)
{
    DrawQuery o = {};
    o.vA = v;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueVector3, c, o);
}

void RendererEditionManager::ProcessDrawQuery(const DrawQuery&) {}

//------------------------------------------------------------------------------
// Prepare-draw callbacks
//------------------------------------------------------------------------------
void RendererEditionManager::RegisterPrepareDrawCallback(PrepareDrawCallback, void*, uint8) {}

void RendererEditionManager::UnregisterPrepareDrawCallback(PrepareDrawCallback, void*) {}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
void RendererEditionManager::DrawSelectionTool(Scene*) {}

bool RendererEditionManager::Draw(Scene* pIn, Object*)
{
    if (pRenderer && pRenderer->GetDisplayMode() == Renderer::kDisplayModeNoOverlays) return false;
    pScene = pIn;
    a3DQueries.RemoveAll(false);
    a2DQueries.RemoveAll(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
