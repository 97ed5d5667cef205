//------------------------------------------------------------------------------
// The editor overlay's tools, grid and gizmos: the manipulation handles,
// brush, measure, grid, axis cross, info box, selection rectangle and the
// terrain's gizmos. They draw nothing yet.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

namespace Torvane
{
namespace EngineCore
{

bool RendererEditionManager::DrawTranslationTool(const Vector3&, const Quaternion&, float, uint8, bool, bool, bool)
{
    return true;
}
bool RendererEditionManager::DrawRotationTool(const Vector3&, const Quaternion&, float, uint8, bool, bool, bool)
{
    return true;
}
bool RendererEditionManager::DrawScaleTool(const Vector3&, const Quaternion&, float, uint8, bool, bool, bool)
{
    return true;
}
bool RendererEditionManager::DrawGravityTool(const Vector3&, const Quaternion&, float, uint8, bool, bool, bool)
{
    return true;
}
bool RendererEditionManager::DrawPaintTool(Scene*) { return true; }
bool RendererEditionManager::DrawMeasureDistance(Scene*) { return true; }
bool RendererEditionManager::DrawGrid(Scene*) { return true; }
bool RendererEditionManager::DrawBottomLeftAxis(Scene*) { return true; }
bool RendererEditionManager::DrawInfoBox(Scene*) { return true; }
bool RendererEditionManager::DrawSelectionRectangle(Scene*) { return true; }
bool RendererEditionManager::DrawTerrainGizmos(Scene*) { return true; }
bool RendererEditionManager::DrawTerrainMaterialLayerPreview(Scene*) { return true; }
bool RendererEditionManager::DrawTerrainRoadLayers(Scene*) { return true; }

} // namespace EngineCore
} // namespace Torvane
