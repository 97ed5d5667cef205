//------------------------------------------------------------------------------
// The scene editor's tools, picking and settings: mouse rays, tool mode and
// constraints, drags, picking, display filters, measure, paint, grid, info
// box and the prelighting settings.
//
// So far the accessors store and answer their fields; the constraints, the
// tool scale and axis, the drags and the pick stay at their neutral values.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Mouse rays and tools
//------------------------------------------------------------------------------
void SceneEditionManager::SetMouseRay(const Ray3& oRay)
{
    oPreviousMouseRay = oMouseRay;
    oMouseRay = oRay;
}

const Ray3& SceneEditionManager::GetMouseRay() const
{
    return oMouseRay;
}
const Ray3& SceneEditionManager::GetPreviousMouseRay() const
{
    return oPreviousMouseRay;
}

void SceneEditionManager::SetToolMode(ToolMode e)
{
    eToolMode = e;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

SceneEditionManager::ToolMode SceneEditionManager::GetToolMode() const
{
    return eToolMode;
}

void SceneEditionManager::SetToolOption(ToolOption e)
{
    eToolOption = e;
    ComputeToolConstraints();
    ComputeToolSelectedAxis();
}

SceneEditionManager::ToolOption SceneEditionManager::GetToolOption() const
{
    return eToolOption;
}
uint8 SceneEditionManager::GetToolSelectedAxis() const
{
    return iToolSelectedAxis;
}
float SceneEditionManager::GetToolScale() const
{
    return fToolScale;
}
void SceneEditionManager::SetToolDisabled(bool b)
{
    bToolDisabled = b;
}
bool SceneEditionManager::IsToolDisabled() const
{
    return bToolDisabled;
}
void SceneEditionManager::StartToolUsage()
{
    bToolInUse = true;
}
void SceneEditionManager::StopToolUsage()
{
    bToolInUse = false;
}
bool SceneEditionManager::IsToolInUse() const
{
    return bToolInUse;
}
void SceneEditionManager::SetTranslationToolAxisMode(TranslationToolAxisMode e)
{
    eTranslationToolAxisMode = e;
}

SceneEditionManager::TranslationToolAxisMode SceneEditionManager::GetTranslationToolAxisMode() const
{
    return eTranslationToolAxisMode;
}

void SceneEditionManager::SetTranslationToolSnapMode(TranslationToolSnapMode e)
{
    eTranslationToolSnapMode = e;
}

SceneEditionManager::TranslationToolSnapMode SceneEditionManager::GetTranslationToolSnapMode() const
{
    return eTranslationToolSnapMode;
}

void SceneEditionManager::ResetToolConstraints(bool bValue)
{
    for (uint32 i = 0; i < kAxisConstraintCount; i++) aAxisConstraints[i] = bValue;
}

void SceneEditionManager::UpdateToolConstraints(Object*) {}
void SceneEditionManager::ComputeToolConstraints() {}
bool SceneEditionManager::IsAxisEnabled(uint8) const
{
    return false;
}
void SceneEditionManager::ComputeToolScale() {}
void SceneEditionManager::ComputeToolSelectedAxis() {}
void SceneEditionManager::ComputeToolAxisOnMouseRay() {}

Vector3 SceneEditionManager::ComputeTranslationVector(const Ray3&, const Ray3&) const
{
    return Vector3();
}

Vector3 SceneEditionManager::ComputeScaleVector(const Ray3&, const Ray3&, const Vector3&) const
{
    return Vector3(1.0f, 1.0f, 1.0f);
}

Quaternion SceneEditionManager::ComputeRotationQuaternion(const Ray3&, const Ray3&, const Vector3&) const
{
    return Quaternion();
}

Vector3 SceneEditionManager::ComputeGravityVector(const Ray3&, const Ray3&) const
{
    return Vector3();
}

//------------------------------------------------------------------------------
// Picking
//------------------------------------------------------------------------------
void SceneEditionManager::ComputePickedObject() {}
Object* SceneEditionManager::GetPickedObject() const
{
    return pPickedObject;
}
const Vector3& SceneEditionManager::GetPickedPoint() const
{
    return vPickedPoint;
}
GFXMaterial* SceneEditionManager::GetPickedMaterial() const
{
    return pPickedMaterial;
}
uint32 SceneEditionManager::GetPickedMeshSubset() const
{
    return iPickedMeshSubset;
}
uint32 SceneEditionManager::GetPickedMeshFace() const
{
    return iPickedMeshFace;
}
uint32 SceneEditionManager::GetPickedTerrainChunk() const
{
    return iPickedTerrainChunk;
}
uint32 SceneEditionManager::GetPickedTerrainRoadPoint() const
{
    return iPickedTerrainRoadPoint;
}
void* SceneEditionManager::GetPickedParticleSystem() const
{
    return pPickedParticleSystem;
}

bool SceneEditionManager::SearchCollidingObjectsInFrustum(uint32 iTypeFilter, const Ray3& oRay,
                                                          Array<Object*>& aOut) const
{
    return pScene ? pScene->SearchCollidingObjects(iTypeFilter, oRay, aOut) : false;
}

//------------------------------------------------------------------------------
// Display filters
//------------------------------------------------------------------------------
void SceneEditionManager::SetDisplayFilter(uint32 iBits)
{
    iDisplayFilter = iBits;
}
uint32 SceneEditionManager::GetDisplayFilter() const
{
    return iDisplayFilter;
}
void SceneEditionManager::AddDisplayFilter(uint32 iBits)
{
    iDisplayFilter |= iBits;
}
void SceneEditionManager::RemoveDisplayFilter(uint32 iBits)
{
    iDisplayFilter &= ~iBits;
}
bool SceneEditionManager::TestDisplayFilter(uint32 iBits) const
{
    return (iDisplayFilter & iBits) != 0;
}

void SceneEditionManager::SetDisplayFilterString(const String& s)
{
    sDisplayFilterString = s;
    aDisplayFilterWords.RemoveAll();
}

const String& SceneEditionManager::GetDisplayFilterString() const
{
    return sDisplayFilterString;
}
bool SceneEditionManager::TestObjectDisplayFilterString(const Object*) const
{
    return true;
}
bool SceneEditionManager::TestObjectVisibility(const Object*) const
{
    return true;
}

//------------------------------------------------------------------------------
// Measure, paint, rectangle, grid and info box
//------------------------------------------------------------------------------
void SceneEditionManager::SetMeasureMode(MeasureMode e)
{
    eMeasureMode = e;
}
SceneEditionManager::MeasureMode SceneEditionManager::GetMeasureMode() const
{
    return eMeasureMode;
}
void SceneEditionManager::SetMeasureDistanceStart(const Vector3& v)
{
    vMeasureDistanceStart = v;
}
const Vector3& SceneEditionManager::GetMeasureDistanceStart() const
{
    return vMeasureDistanceStart;
}
void SceneEditionManager::SetMeasureDistanceEnd(const Vector3& v)
{
    vMeasureDistanceEnd = v;
}
const Vector3& SceneEditionManager::GetMeasureDistanceEnd() const
{
    return vMeasureDistanceEnd;
}

void SceneEditionManager::SetPaintMode(PaintMode e)
{
    ePaintMode = e;
}
SceneEditionManager::PaintMode SceneEditionManager::GetPaintMode() const
{
    return ePaintMode;
}
void SceneEditionManager::SetPaintBrushSize(float f)
{
    fPaintBrushSize = f;
}
float SceneEditionManager::GetPaintBrushSize() const
{
    return fPaintBrushSize;
}
void SceneEditionManager::SetPaintBrushPosition(const Vector3& v)
{
    vPaintBrushPosition = v;
}
const Vector3& SceneEditionManager::GetPaintBrushPosition() const
{
    return vPaintBrushPosition;
}
void SceneEditionManager::SetPaintBrushNormal(const Vector3& v)
{
    vPaintBrushNormal = v;
}
const Vector3& SceneEditionManager::GetPaintBrushNormal() const
{
    return vPaintBrushNormal;
}
void SceneEditionManager::AddPaintBrushInnerCircleVertex(const Vector3& v)
{
    aPaintBrushInnerCircle.Add(v);
}
void SceneEditionManager::AddPaintBrushOuterCircleVertex(const Vector3& v)
{
    aPaintBrushOuterCircle.Add(v);
}
void SceneEditionManager::ClearPaintBrushInnerCircleVertices()
{
    aPaintBrushInnerCircle.RemoveAll(false);
}
void SceneEditionManager::ClearPaintBrushOuterCircleVertices()
{
    aPaintBrushOuterCircle.RemoveAll(false);
}
uint32 SceneEditionManager::GetPaintBrushInnerCircleVertexCount() const
{
    return aPaintBrushInnerCircle.GetCount();
}
uint32 SceneEditionManager::GetPaintBrushOuterCircleVertexCount() const
{
    return aPaintBrushOuterCircle.GetCount();
}

const Vector3& SceneEditionManager::GetPaintBrushInnerCircleVertexAt(uint32 i) const
{
    return aPaintBrushInnerCircle[i];
}

const Vector3& SceneEditionManager::GetPaintBrushOuterCircleVertexAt(uint32 i) const
{
    return aPaintBrushOuterCircle[i];
}

bool SceneEditionManager::ComputePaintBrushSplatVB(const Vector2&, const Vector2&, float)
{
    aPaintBrushSplatVertices.RemoveAll(false);
    return false;
}

GFXVertexBuffer* SceneEditionManager::GetPaintBrushSplatVB() const
{
    return pPaintBrushSplatVB;
}

void SceneEditionManager::SetRectangleSelectionStart(const Vector2& v)
{
    vRectangleSelectionStart = v;
}
const Vector2& SceneEditionManager::GetRectangleSelectionStart() const
{
    return vRectangleSelectionStart;
}
void SceneEditionManager::SetRectangleSelectionEnd(const Vector2& v)
{
    vRectangleSelectionEnd = v;
}
const Vector2& SceneEditionManager::GetRectangleSelectionEnd() const
{
    return vRectangleSelectionEnd;
}

void SceneEditionManager::SetGridCellSize(float f)
{
    fGridCellSize = f;
}
float SceneEditionManager::GetGridCellSize() const
{
    return fGridCellSize;
}
void SceneEditionManager::SetGridCellCount(uint32 i)
{
    iGridCellCount = i;
}
uint32 SceneEditionManager::GetGridCellCount() const
{
    return iGridCellCount;
}
void SceneEditionManager::SetInfoBoxText(const String& s)
{
    sInfoBoxText = s;
}
const String& SceneEditionManager::GetInfoBoxText() const
{
    return sInfoBoxText;
}

//------------------------------------------------------------------------------
// Prelighting settings
//------------------------------------------------------------------------------
void SceneEditionManager::SetPrelightingClipDistance(float f)
{
    fPrelightingClipDistance = f;
}
float SceneEditionManager::GetPrelightingClipDistance() const
{
    return fPrelightingClipDistance;
}
void SceneEditionManager::SetPrelightingLightmapSurfaceOffset(float f)
{
    fPrelightingLightmapSurfaceOffset = f;
}
float SceneEditionManager::GetPrelightingLightmapSurfaceOffset() const
{
    return fPrelightingLightmapSurfaceOffset;
}
void SceneEditionManager::SetPrelightingSkylightColor(GFXColor c)
{
    cPrelightingSkylightColor = c;
}
GFXColor SceneEditionManager::GetPrelightingSkylightColor() const
{
    return cPrelightingSkylightColor;
}
void SceneEditionManager::SetPrelightingUseAmbientOcclusion(bool b)
{
    iPrelightingUseAmbientOcclusion = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingUseAmbientOcclusion() const
{
    return iPrelightingUseAmbientOcclusion != 0;
}
void SceneEditionManager::SetPrelightingUseBackfaceRayCasting(bool b)
{
    iPrelightingUseBackfaceRayCasting = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingUseBackfaceRayCasting() const
{
    return iPrelightingUseBackfaceRayCasting != 0;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionQuality(uint16 i)
{
    iPrelightingAmbientOcclusionQuality = i;
}
uint16 SceneEditionManager::GetPrelightingAmbientOcclusionQuality() const
{
    return iPrelightingAmbientOcclusionQuality;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionSurfaceOffset(float f)
{
    fPrelightingAmbientOcclusionSurfaceOffset = f;
}
float SceneEditionManager::GetPrelightingAmbientOcclusionSurfaceOffset() const
{
    return fPrelightingAmbientOcclusionSurfaceOffset;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionAmount(float f)
{
    fPrelightingAmbientOcclusionAmount = f;
}
float SceneEditionManager::GetPrelightingAmbientOcclusionAmount() const
{
    return fPrelightingAmbientOcclusionAmount;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionDistance(float f)
{
    fPrelightingAmbientOcclusionDistance = f;
}
float SceneEditionManager::GetPrelightingAmbientOcclusionDistance() const
{
    return fPrelightingAmbientOcclusionDistance;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionUseDistanceAttenuation(bool b)
{
    iPrelightingAmbientOcclusionUseDistanceAttenuation = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingAmbientOcclusionUseDistanceAttenuation() const
{
    return iPrelightingAmbientOcclusionUseDistanceAttenuation != 0;
}
void SceneEditionManager::SetPrelightingAmbientOcclusionUseAveragedNormals(bool b)
{
    iPrelightingAmbientOcclusionUseAveragedNormals = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingAmbientOcclusionUseAveragedNormals() const
{
    return iPrelightingAmbientOcclusionUseAveragedNormals != 0;
}
void SceneEditionManager::SetPrelightingLightmapResolution(uint8 i)
{
    iPrelightingLightmapResolution = i;
}
uint8 SceneEditionManager::GetPrelightingLightmapResolution() const
{
    return iPrelightingLightmapResolution;
}
void SceneEditionManager::SetPrelightingLightmapCompression(uint8 i)
{
    iPrelightingLightmapCompression = i;
}
uint8 SceneEditionManager::GetPrelightingLightmapCompression() const
{
    return iPrelightingLightmapCompression;
}
void SceneEditionManager::SetPrelightingLightmapSubsampling(uint8 i)
{
    iPrelightingLightmapSubsampling = i;
}
uint8 SceneEditionManager::GetPrelightingLightmapSubsampling() const
{
    return iPrelightingLightmapSubsampling;
}
void SceneEditionManager::SetPrelightingLightmapUseQuantizer(bool b)
{
    iPrelightingLightmapUseQuantizer = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingLightmapUseQuantizer() const
{
    return iPrelightingLightmapUseQuantizer != 0;
}
void SceneEditionManager::SetPrelightingLightmapQuantizerDecimals(uint8 i)
{
    iPrelightingLightmapQuantizerDecimals = i;
}
uint8 SceneEditionManager::GetPrelightingLightmapQuantizerDecimals() const
{
    return iPrelightingLightmapQuantizerDecimals;
}
void SceneEditionManager::SetPrelightingLightmapUseBlur(bool b)
{
    iPrelightingLightmapUseBlur = b ? 1 : 0;
}
bool SceneEditionManager::GetPrelightingLightmapUseBlur() const
{
    return iPrelightingLightmapUseBlur != 0;
}
void SceneEditionManager::SetTerrainPrelightingAmbientOcclusionAmount(float f)
{
    fTerrainPrelightingAmbientOcclusionAmount = f;
}
float SceneEditionManager::GetTerrainPrelightingAmbientOcclusionAmount() const
{
    return fTerrainPrelightingAmbientOcclusionAmount;
}
void SceneEditionManager::SetTerrainPrelightingAmbientOcclusionDistance(float f)
{
    fTerrainPrelightingAmbientOcclusionDistance = f;
}
float SceneEditionManager::GetTerrainPrelightingAmbientOcclusionDistance() const
{
    return fTerrainPrelightingAmbientOcclusionDistance;
}

} // namespace EngineCore
} // namespace Torvane
