//------------------------------------------------------------------------------
// The editor overlay's tools, grid and gizmos: the translation, rotation,
// scale and gravity handles, the paint brush and the distance measure
// (queued), the ground grid, the world-axis cross in the bottom-left corner,
// the info box, the rubber-band selection rectangle and the terrain gizmos
// (selected chunks, the material-layer preview, road layers and road points).
//
// Everything shown is read from the scene's editor state; nothing here keeps
// state but the colour buffers of the material-layer preview, which stay with
// the overlay from frame to frame and are reused by position.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

typedef RendererEditionManager REM;

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------
const float kQuarterTurn = 1.57079632679f;

// The axis materials of the X, Y and Z handles.
const REM::InternalMaterial kAxisMaterials[3] = {REM::kMaterialLitRed, REM::kMaterialLitGreen,
                                                 REM::kMaterialLitBlue};
// The highlighted-axis value that lights every handle.
const uint8 kAllAxes = 4;

// The handle meshes point along +Z: the X handle is turned a quarter about
// -Y, the Y handle a quarter about +X, the Z handle not at all.
Quaternion HandleTurn(uint32 iAxis)
{
    // The Z handle keeps the default-constructed quaternion, so the handles rely on that being the
    // identity.
    Quaternion q;
    if (iAxis == 0)
        q.SetAxisAngle(Vector3(0.0f, -1.0f, 0.0f), kQuarterTurn);
    else if (iAxis == 1)
        q.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), kQuarterTurn);
    return q;
}

// Disabled wins over highlighted: a switched-off axis stays grey even when the highlight names it.
// The highlight counts from 1 and iAxis from 0, so a highlight of 2 lights iAxis 1 (Y), 4 lights
// each enabled axis and 0 lights none.
REM::InternalMaterial HandleMaterial(uint32 iAxis, uint8 iHighlightedAxis, bool bEnabled)
{
    if (!bEnabled) return REM::kMaterialLitDarkGrey;
    if (iHighlightedAxis == iAxis + 1 || iHighlightedAxis == kAllAxes) return REM::kMaterialLitYellow;
    return kAxisMaterials[iAxis];
}

// Handle scales in tool scales: the arrows and the scale handles are thin,
// the rotation handles are built at their size.
const Vector3 kThinHandleScale(0.1f, 0.1f, 1.0f);
const Vector3 kRotationHandleScale(1.0f, 1.0f, 1.0f);
// The scale tool's centre cube, in tool scales.
const float kScaleCentreSize = 0.15f;

//------------------------------------------------------------------------------
// Brush, measure and 2D
//------------------------------------------------------------------------------
const GFXColor kBrushSphereColor(0x80802244u);
const GFXColor kToolLineColor(0x808022FFu);
// In normalised screen coordinates: centred across the screen and low on it, wherever the measured
// points lie in the world.
const Vector2 kMeasureValuePosition(0.0f, -0.75f);
const float kMeasureValueSize = 0.05f;

const uint32 kDisplayGrid = SceneEditionManager::kDisplayGrid;
// Does not gate the grid as kDisplayGrid does: its state is handed to the device's grid call as
// the last argument.
const uint32 kDisplayGridFlag = SceneEditionManager::kDisplayGridFlag;
const uint32 kDisplayAxisCross = SceneEditionManager::kDisplayAxisCross;

// Grid grey: one minus the background's luminance, less this, kept within
// the range; the ordinary and every tenth line's alphas.
const float kGridGreyOffset = 0.35f;
const float kGridGreyMin = 0.3f;
const float kGridGreyMax = 0.7f;
const float kGridAlpha = 0.3f;
const float kGridTenthAlpha = 0.7f;

// The axis cross: the distance ahead of the camera its world origin is
// taken at, its corner on screen, the label anchors' distance in axis
// lengths and the labels' half size.
const float kAxisCrossDistance = 35.0f;
const float kAxisCrossCorner = -0.9f;
// Beyond 1, so that a letter stands past the tip of its axis line rather than on it.
const float kAxisCrossLabelDistance = 1.5f;
const float kAxisCrossLabelHalfSize = 0.025f;
const GFXColor kAxisColors[3] = {GFXColor(0xFF0000FFu), GFXColor(0x00FF00FFu), GFXColor(0x0000FFFFu)};
const char* const kAxisLabels[3] = {"X", "Y", "Z"};

const Vector2 kInfoBoxMin(-0.75f, -0.8f);
const Vector2 kInfoBoxMax(0.75f, -0.6f);
// The text area is 0.15 narrower than the box at either end and just as high, which keeps a long
// text clear of the rounded corners.
const Vector2 kInfoTextMin(-0.6f, -0.8f);
const Vector2 kInfoTextMax(0.6f, -0.6f);
const float kInfoBoxRadius = 0.05f;
const GFXColor kInfoBoxColor(0x00000080u);
const GFXColor kOutlineColor(0xCCCCCCFFu);
const GFXColor kInfoTextColor(0xFFFFFFFFu);
// The texts' unused second colour.
const GFXColor kWhite(0xFFFFFFFFu);
const float kInfoTextHeight = 0.45f;
const float kInfoTextSpacing = 0.05f;

// Only the rubber-band mode of the selection shows its rectangle.
const uint32 kRectangleSelectionMode = 1;
const GFXColor kSelectionFillColor(0x22222244u);

//------------------------------------------------------------------------------
// Terrain gizmos
//------------------------------------------------------------------------------
const GFXColor kChunkBoxColor(0x218851FFu);
// The paint mode whose brush paints material layers.
const uint32 kMaterialLayerPaintMode = 4;
const GFXColor kLayerPreviewColor(0x000000C0u);
// Mask texels map onto vertices as if a mask were 32 texels wide.
const uint32 kLayerMaskReferenceSize = 32;
const GFXColor kRoadCrossColor(0x8080807Fu);
const GFXColor kRoadEdgeColor(0x808022FFu);
const GFXColor kRoadControlColor(0x802280FFu);
const GFXColor kRoadCurveColor(0x228080FFu);
const GFXColor kRoadControlPointColor(0x8022807Fu);
const float kRoadControlPointRadius = 0.05f;
const GFXColor kRoadPointColor(0x800000FFu);
const float kRoadPointRadius = 0.2f;

// Texts and rectangles: no blending kind, no texture, the full extent
// mapped, clamped, linear filtering.
void Rectangle(GFXDevice* d, const Vector2& a, const Vector2& b, bool bFilled, GFXColor c)
{
    // The corners are in normalised screen coordinates, like those of the other 2D draws here.
    // Call it only between Draw2DBegin and Draw2DEnd.
    d->Draw2DRectangle(a, b, 0.0f, bFilled, c, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                       true, true, 1);
}
void RoundRectangle(GFXDevice* d, const Vector2& a, const Vector2& b, bool bFilled, GFXColor c, float fRadius)
{
    d->Draw2DRoundRectangle(a, b, 0.0f, bFilled, c, 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                            1.0f, true, true, 1, fRadius);
}

// Null for a null scene as well as for a scene without editor state. Callers test just this result
// and then use pScene freely, since a non-null answer proves the scene non-null too.
SceneEditionManager* EditionOf(Scene* pScene)
{
    return pScene ? pScene->GetEditionManager() : nullptr;
}

// The curve length rounded to whole segments, a half rounding down.
uint32 RoadSegmentCount(float fLength)
{
    // Written as a negated comparison so that a NaN length also gives 0, as zero and negative
    // lengths do.
    if (!(fLength > 0.0f)) return 0;
    const float fWhole = std::floor(fLength);
    // A length no segment count can hold is not drawn.
    if (!(fWhole < 4294967040.0f)) return 0;
    // Examples: 2.5 gives 2, 2.6 gives 3, and 0.5 gives 0, so a very short curve has no segments
    // at all. The limit above leaves room for the added 1, so the sum cannot wrap.
    return (uint32)fWhole + (fLength - fWhole > 0.5f ? 1u : 0u);
}

} // namespace

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------
void RendererEditionManager::BeginToolDrawing()
{
    // The device is fetched straight through pRenderer, so SetRenderer must have been called
    // before a tool is drawn.
    GFXDevice* d = pRenderer->GetDevice();
    SetupDefaultLight();
    // Matrices left by a skinned object drawn earlier would otherwise still be set on the device
    // when the rigid handle meshes are drawn.
    d->aSkinningMatrices.RemoveAll(false);
    d->SetColorBufferAcces(true);
    // Depth writes stay on so that the handles of one tool hide each other correctly, whatever
    // order the axes are drawn in.
    d->SetDepthBufferAcces(true, true);
    d->SetColorSource(nullptr);
}

// Shared by the four tools, which differ in mesh, handle scale and whether they have a Y handle.
// BeginToolDrawing must come first, because the subset draws leave the light and the colour and
// depth access to the caller.
void RendererEditionManager::DrawToolHandles(InternalMesh eMesh, const Vector3& vHandleScale, bool bYHandle,
                                             const Vector3& vPosition, const Quaternion& qRotation,
                                             float fScale, uint8 iHighlightedAxis, const bool aEnabled[3])
{
    // The scale is in mesh space, where each handle lies along +Z, so x and y set its thickness
    // and z its length. With the thin scale and fScale 2 this is (0.2, 0.2, 2): an arrow's shaft
    // ends at 1.4 and its tip at 2.
    const Vector3 vScale = vHandleScale * fScale;
    for (uint32 i = 0; i < 3; i++)
    {
        // Leaves the handle out altogether, unlike a disabled axis, which is still drawn but with
        // a grey head.
        if (i == 1 && !bYHandle) continue;
        Matrix44 m;
        // The axis turn belongs to the mesh and comes before the tool's rotation, so the three
        // handles follow the tool's own axes. Swapping the factors would misplace them for a
        // rotated tool.
        m.CreateTransfo(vPosition, qRotation * HandleTurn(i), vScale);
        // The shaft looks the same in every state; just the head below shows the axis colour, the
        // highlight or the disabled grey.
        DrawInternalMeshSubset(eMesh, 0, aInternalMaterials[kMaterialFlatDarkGrey], m);
        DrawInternalMeshSubset(eMesh, 1, aInternalMaterials[HandleMaterial(i, iHighlightedAxis, aEnabled[i])],
                               m);
    }
}

bool RendererEditionManager::DrawTranslationTool(const Vector3& vPosition, const Quaternion& qRotation,
                                                 float fScale, uint8 iHighlightedAxis, bool bX, bool bY,
                                                 bool bZ)
{
    // Indexed like the handles, 0 for X to 2 for Z, and so one less than the highlighted-axis
    // value.
    const bool aEnabled[3] = {bX, bY, bZ};
    BeginToolDrawing();
    DrawToolHandles(kMeshArrow, kThinHandleScale, true, vPosition, qRotation, fScale, iHighlightedAxis,
                    aEnabled);
    return true;
}

bool RendererEditionManager::DrawRotationTool(const Vector3& vPosition, const Quaternion& qRotation,
                                              float fScale, uint8 iHighlightedAxis, bool bX, bool bY, bool bZ)
{
    const bool aEnabled[3] = {bX, bY, bZ};
    BeginToolDrawing();
    DrawToolHandles(kMeshRotationHandle, kRotationHandleScale, true, vPosition, qRotation, fScale,
                    iHighlightedAxis, aEnabled);
    return true;
}

bool RendererEditionManager::DrawScaleTool(const Vector3& vPosition, const Quaternion& qRotation,
                                           float fScale, uint8 iHighlightedAxis, bool bX, bool bY, bool bZ)
{
    const bool aEnabled[3] = {bX, bY, bZ};
    BeginToolDrawing();
    DrawToolHandles(kMeshScaleHandle, kThinHandleScale, true, vPosition, qRotation, fScale, iHighlightedAxis,
                    aEnabled);
    Matrix44 m;
    // The unit box takes one uniform scale, so its side is 0.15 tool scales: 0.3 for fScale 2. It
    // turns with the tool but keeps its grey even when all axes are highlighted.
    m.CreateTransfo(vPosition, qRotation, kScaleCentreSize * fScale);
    DrawInternalMeshSubset(kMeshBox, 0, aInternalMaterials[kMaterialLitDarkGrey], m);
    return true;
}

bool RendererEditionManager::DrawGravityTool(const Vector3& vPosition, const Quaternion& qRotation,
                                             float fScale, uint8 iHighlightedAxis, bool bX, bool, bool bZ)
{
    // Gravity pulls in the ground plane only: no Y handle.
    const bool aEnabled[3] = {bX, false, bZ};
    BeginToolDrawing();
    // With the Y handle left out, a highlight of 2 changes nothing on screen, and 4 lights the X
    // and Z heads if they are enabled.
    DrawToolHandles(kMeshArrow, kThinHandleScale, false, vPosition, qRotation, fScale, iHighlightedAxis,
                    aEnabled);
    return true;
}

//------------------------------------------------------------------------------
// Paint brush and distance measure (queued)
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawPaintTool(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    if (!e) return true;
    // A mode without a case queues nothing. The modes below only queue their shapes, so the brush
    // appears when the overlay works through its queues, not during this call.
    switch ((uint32)e->GetPaintMode())
    {
    case 1:
        // A see-through ball shows the brush's reach in space, and the more opaque circle of the
        // same radius shows how it lies against the surface normal.
        QueryDraw3DSphere(e->GetPaintBrushPosition(), e->GetPaintBrushSize(), kBrushSphereColor);
        QueryDraw3DCircle(e->GetPaintBrushPosition(), e->GetPaintBrushNormal(), e->GetPaintBrushSize(),
                          kToolLineColor);
        break;
    case 2:
    case 3:
    case 4:
    {
        // Each brush circle as a closed loop, when it has three vertices.
        auto Loop = [&](bool bInner)
        {
            // The count and the vertices must come from the same ring, so both are chosen by
            // bInner.
            const uint32 n =
                bInner ? e->GetPaintBrushInnerCircleVertexCount() : e->GetPaintBrushOuterCircleVertexCount();
            auto At = [&](uint32 i) -> const Vector3& {
                return bInner ? e->GetPaintBrushInnerCircleVertexAt(i)
                              : e->GetPaintBrushOuterCircleVertexAt(i);
            };
            // The modulo joins the last vertex to the first: four vertices give 0-1, 1-2, 2-3 and
            // 3-0. Testing n inside the condition also keeps the modulo from ever running with n
            // at zero.
            for (uint32 i = 0; n >= 3 && i < n; i++) QueryDraw3DLine(At(i), At((i + 1) % n), kToolLineColor);
        };
        Loop(true);
        Loop(false);
        break;
    }
    default:
        break;
    }
    return true;
}

bool RendererEditionManager::DrawMeasureDistance(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    if (!e || e->GetMeasureMode() != SceneEditionManager::kMeasureModeDistance) return true;
    // References into the editor state, used only within this call: the line query holds its
    // points by value.
    const Vector3& a = e->GetMeasureDistanceStart();
    const Vector3& b = e->GetMeasureDistanceEnd();
    QueryDraw3DLine(a, b, kToolLineColor);
    // The number itself is queued rather than a text, so no string has to stay valid until the
    // next Draw.
    QueryDraw2DValueFloat(a.DistTo(b), kMeasureValuePosition, kMeasureValueSize, kToolLineColor);
    return true;
}

//------------------------------------------------------------------------------
// Grid
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawGrid(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    if (!e || !e->TestDisplayFilter(kDisplayGrid) || !pRenderer) return true;
    GFXDevice* d = pRenderer->GetDevice();
    const Matrix44 mIdentity;
    // The grid is given in world space. The identity is its own inverse, so one matrix serves for
    // both arguments.
    d->SetModelMatrix(&mIdentity, &mIdentity);
    d->SetColorBufferAcces(true);
    d->SetDepthBufferAcces(true, true);
    // From here on, whatever the camera pass set for earlier draws is cleared: the device's grid
    // call gets no material, lights, skinning or mesh sources from this method.
    d->SetMaterial(nullptr);
    d->RemoveAllLights();
    d->aSkinningMatrices.RemoveAll(false);
    d->SetVertexSource(nullptr);
    d->SetIndexSource(nullptr);
    d->SetColorSource(nullptr);

    // Grey lines that stand out from the background: light ones on a dark
    // background, dark ones on a light background.
    const GFXColor cBackground = pScene->GetBackgroundColor();
    // The usual luma weights, which sum to 1, so the result runs from 0 for black to 1 for white.
    const float fLuminance = 0.299f * cBackground.GetRed() / 255.0f +
                             0.587f * cBackground.GetGreen() / 255.0f +
                             0.114f * cBackground.GetBlue() / 255.0f;
    // A black background gives 0.65. From a luminance of 0.35 upwards the lower limit takes over:
    // white would give -0.35 and becomes 0.3, which keeps the lines visible as dark grey.
    float c = 1.0f - fLuminance - kGridGreyOffset;
    if (c < kGridGreyMin) c = kGridGreyMin;
    if (c > kGridGreyMax) c = kGridGreyMax;
    // Both kinds of line share the grey and differ in alpha alone, so every tenth line stands out
    // by being more opaque.
    d->DrawGrid(e->GetGridCellSize(), e->GetGridCellCount(), GFXColor(c, c, c, kGridAlpha),
                GFXColor(c, c, c, kGridTenthAlpha), e->TestDisplayFilter(kDisplayGridFlag));
    return true;
}

//------------------------------------------------------------------------------
// 2D: axis cross, info box, selection rectangle
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawBottomLeftAxis(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    if (!e || !e->TestDisplayFilter(kDisplayAxisCross) || !pRenderer) return true;
    Object* pCamera = pScene->GetActiveCamera();
    // The cast is valid because the attributes are asked for by the camera type. An active object
    // without them counts as no camera, and the cross is left out.
    const ObjectCameraAttributes* pAttributes =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                : nullptr;
    if (!pAttributes) return true;
    GFXDevice* d = pRenderer->GetDevice();
    // Every early return stands before or at this call, so a 2D drawing that has begun always
    // reaches Draw2DEnd. Keep it so when adding exits below.
    if (!d->Draw2DBegin(false, 1.0f)) return true;

    // The world axes at a point straight ahead, projected, then shrunk into
    // the corner.
    const Transform& t = pCamera->GetTransform();
    // The point moves with the camera, so it is in front of it in any view, and the cross shows
    // only how the world axes are turned, not where the camera stands.
    const Vector3 P = t.GetTranslation(Transform::kSpaceGlobal) +
                      t.GetDirection(Transform::kSpaceGlobal) * kAxisCrossDistance;
    // A wider field of view makes the projected axes shorter; the factor grows with its tangent to
    // make up for that, so zooming does not noticeably resize the cross.
    const float m = 1.5f * 2.0f * std::tan(pAttributes->fFieldOfView);
    Vector3 vProjected;
    pAttributes->ProjectPoint(vProjected, P);
    const Vector2 vOrigin(vProjected.x + kAxisCrossCorner, vProjected.y + kAxisCrossCorner);
    // Scales a projected point about the screen's centre, then moves it to the corner. With m at
    // 3, a projected x of 0.02 lands at -0.9 + 0.06 = -0.84.
    auto Corner = [&](const Vector3& q)
    {
        Vector3 v;
        pAttributes->ProjectPoint(v, q);
        return Vector2(kAxisCrossCorner + m * v.x, kAxisCrossCorner + m * v.y);
    };
    for (uint32 i = 0; i < 3; i++)
    {
        // Component i is reached by indexing from x, which relies on x, y and z lying next to each
        // other in Vector3.
        Vector3 vAxis(0.0f, 0.0f, 0.0f);
        (&vAxis.x)[i] = 1.0f;
        d->Draw2DLine(vOrigin, Corner(P + vAxis), kAxisColors[i], 0);
    }
    const Vector2 vHalf(kAxisCrossLabelHalfSize, kAxisCrossLabelHalfSize);
    // A second loop, so that all three lines are down before any letter and none is drawn over a
    // label.
    for (uint32 i = 0; i < 3; i++)
    {
        Vector3 vAxis(0.0f, 0.0f, 0.0f);
        (&vAxis.x)[i] = kAxisCrossLabelDistance;
        // The label box is a fixed size on screen around the projected anchor. An axis pointing
        // towards or away from the viewer is foreshortened, which brings its letter close to the
        // origin.
        const Vector2 a = Corner(P + vAxis);
        DrawOverlayText(d, a - vHalf, a + vHalf, kAxisLabels[i], kAxisColors[i], 1.0f, 0.0f, kWhite);
    }
    d->Draw2DEnd();
    return true;
}

bool RendererEditionManager::DrawInfoBox(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    // An empty text hides the whole box, not just its contents.
    if (!e || e->GetInfoBoxText().IsEmpty() || !pRenderer) return true;
    GFXDevice* d = pRenderer->GetDevice();
    if (!d->Draw2DBegin(false, 1.0f)) return true;
    // Fill, outline and text go down in this order, each over the last.
    RoundRectangle(d, kInfoBoxMin, kInfoBoxMax, true, kInfoBoxColor, kInfoBoxRadius);
    RoundRectangle(d, kInfoBoxMin, kInfoBoxMax, false, kOutlineColor, kInfoBoxRadius);
    DrawOverlayText(d, kInfoTextMin, kInfoTextMax, e->GetInfoBoxText().GetBuffer(), kInfoTextColor,
                    kInfoTextHeight, kInfoTextSpacing, kWhite);
    d->Draw2DEnd();
    return true;
}

bool RendererEditionManager::DrawSelectionRectangle(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    if (!e || (uint32)e->GetSelectionMode() != kRectangleSelectionMode || !pRenderer) return true;
    GFXDevice* d = pRenderer->GetDevice();
    if (!d->Draw2DBegin(false, 1.0f)) return true;
    // The fill comes first so that the outline of the same rectangle stays visible on top of it.
    Rectangle(d, e->GetRectangleSelectionStart(), e->GetRectangleSelectionEnd(), true, kSelectionFillColor);
    Rectangle(d, e->GetRectangleSelectionStart(), e->GetRectangleSelectionEnd(), false, kOutlineColor);
    d->Draw2DEnd();
    return true;
}

//------------------------------------------------------------------------------
// Terrain gizmos
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawTerrainGizmos(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!e || !pTerrain) return true;
    for (uint32 i = 0; i < e->GetSelectedTerrainChunkCount(); i++)
    {
        const TerrainChunk* pChunk = pTerrain->GetChunkAt(e->GetSelectedTerrainChunkAt(i));
        // A selected index that yields no chunk is passed over, and the rest of the selection is
        // still shown.
        if (!pChunk) continue;
        const Box& oBox = pChunk->GetBoundingBox();
        QueryDraw3DAABoxCorners(oBox.oMin, oBox.oMax, kChunkBoxColor);
    }
    // The preview draws at once, while the chunk boxes above and the road gizmos below are only
    // queued and appear later in the frame.
    DrawTerrainMaterialLayerPreview(pScene);
    DrawTerrainRoadLayers(pScene);
    return true;
}

bool RendererEditionManager::DrawTerrainMaterialLayerPreview(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!e || !pTerrain || !pRenderer || (uint32)e->GetPaintMode() != kMaterialLayerPaintMode) return true;
    GFXDevice* d = pRenderer->GetDevice();
    d->SetColorBufferAcces(true);
    // The preview draws chunk geometry again as a tint: it is tested against the depth already
    // there and leaves it unchanged for later draws.
    d->SetDepthBufferAcces(true, false);
    d->aSkinningMatrices.RemoveAll(false);
    d->RemoveAllLights();

    const uint32 r = pTerrain->GetChunkSize();
    const bool bKnownResolution = r == 8 || r == 16 || r == 32;
    // Counts the previews drawn, across layers and chunks together, and names the colour buffer to
    // use. Two layers over the same chunk thus take two buffers.
    uint32 k = 0;
    for (uint32 l = 0; l < e->GetSelectedTerrainMaterialLayerCount(); l++)
    {
        const TerrainMaterialLayer* pLayer =
            pTerrain->GetMaterialLayerAt(e->GetSelectedTerrainMaterialLayerAt(l));
        if (!pLayer) continue;
        for (uint32 c = 0; c < e->GetSelectedTerrainChunkCount(); c++)
        {
            const uint32 iChunk = e->GetSelectedTerrainChunkAt(c);
            const TerrainMaskMap* pMask = pLayer->GetAffectedChunks().GetMask(iChunk);
            const TerrainChunk* pChunk = pTerrain->GetChunkAt(iChunk);
            Object* pObject = pChunk ? pChunk->GetObject() : nullptr;
            const ObjectShapeAttributes* pShape =
                pObject
                    ? static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape))
                    : nullptr;
            const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
            GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
            // Each pointer above is null when the one before it is, so testing the mesh also
            // covers the chunk, its object, the shape attributes and the mesh instance.
            if (!pMask || !pMesh || pMesh->GetSubsetCount() == 0) continue;
            // The colours are matched to the vertices of the first subset, so the buffer is sized
            // from that subset.
            const GFXVertexBuffer* pVertices = pMesh->GetSubsetAt(0)->GetVB();
            const uint32 iVertexCount = pVertices ? pVertices->GetVertexCount() : 0;
            if (iVertexCount == 0) continue;

            GFXVertexBuffer* pColors = TakeLayerPreviewBuffer(k, iVertexCount);
            // A chunk whose buffer cannot be had or locked is skipped without advancing k, so the
            // next chunk tries the same position.
            if (!pColors || !pColors->Lock(GFXVertexBuffer::kLockModeWrite)) continue;
            const uint32 n = pMask->GetSize();
            const Array<uint8, TerrainGrid::kMemoryCategory>& aMask = pMask->GetWeights();
            uint8* pData = pColors->GetLockedData();
            const uint32 iStride = pColors->GetStride();
            // Signed, because a negative offset means there is no colour component; the loop below
            // then writes nothing.
            const int8 iOffset = pColors->GetComponentOffset(GFXVertexBuffer::kComponentColor);
            const uint32 iBufferCount = pColors->GetVertexCount();
            // Turns mask texels into vertices of a grid with r + 1 vertices a side. For r = 16,
            // the texel i = 10, j = 4 goes to column 5, row 2, which is vertex 2 * 17 + 5 = 39.
            // Below 32 several texels share a vertex, and the last one written stays.
            for (uint32 j = 0; bKnownResolution && iOffset >= 0 && j < n; j++)
                for (uint32 i = 0; i < n; i++)
                {
                    // A mask wider than the reference size maps past the
                    // chunk's vertices: only what the buffer holds is written.
                    const uint32 v =
                        (j * r / kLayerMaskReferenceSize) * (r + 1) + i * r / kLayerMaskReferenceSize;
                    if (v >= iBufferCount) continue;
                    // Halving keeps the tint partial even at full weight: 255 becomes 127, 128
                    // becomes 64, and 1 vanishes to 0.
                    const uint8 b = aMask[n * j + i] / 2;
                    uint8* p = pData + v * iStride + iOffset;
                    // All four channels get the same value, so the order of the channels in the
                    // buffer does not matter.
                    p[0] = p[1] = p[2] = p[3] = b;
                }
            // Writing has to be finished before the buffer goes to the draw call as its colour
            // source.
            pColors->Unlock();
            pRenderer->DrawShapeObjectGeometry(pScene->GetActiveCamera(), pObject, kLayerPreviewColor, false,
                                               true, false, false, false, 1.0f, pColors);
            // Advances only once a buffer has been drawn with, so the used positions have no gaps
            // and no buffer is rewritten for another chunk within the same pass.
            k++;
        }
    }
    return true;
}

// The caller raises k only after a successful take, so k is never past the end of the list and a
// new buffer lands at index k. The list owns the buffers; the caller must not release what it
// gets.
GFXVertexBuffer* RendererEditionManager::TakeLayerPreviewBuffer(uint32 k, uint32 iVertexCount)
{
    if (k < aColorBuffers.GetCount())
    {
        // Reused by position whatever chunk it coloured last: one that is too
        // short for this chunk grows, so that the draw never reads past it.
        GFXVertexBuffer* p = aColorBuffers[k];
        // Buffers grow but never shrink: one made for 289 vertices is resized for a chunk of 1089,
        // then serves a chunk of 289 again as it is.
        if (p->GetVertexCount() < iVertexCount && !p->Resize(iVertexCount))
        {
            Log::WarningF(Log::kCategoryRendering, "Layer preview buffer cannot hold %u vertices",
                          iVertexCount);
            // The buffer stays in the list at its old size, and just this chunk goes without a
            // preview.
            return nullptr;
        }
        return p;
    }
    GFXVertexBuffer* p = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatColor, GFXVertexBuffer::kUsageDynamic, 0,
                                 iVertexCount, &p))
        return nullptr;
    // A negative answer means the list could not take the buffer, so nothing else holds it and it
    // must be released here.
    if (aColorBuffers.Add(p) < 0)
    {
        p->Release();
        return nullptr;
    }
    return p;
}

bool RendererEditionManager::DrawTerrainRoadLayers(Scene* pScene)
{
    const SceneEditionManager* e = EditionOf(pScene);
    Terrain* pTerrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!e || !pTerrain) return true;
    for (uint32 l = 0; l < e->GetSelectedTerrainRoadLayerCount(); l++)
    {
        TerrainRoadLayer* pLayer = pTerrain->GetRoadLayerAt(e->GetSelectedTerrainRoadLayerAt(l));
        if (!pLayer) continue;
        Array<Curve3, TerrainGrid::kMemoryCategory>& aCurves = pLayer->GetCurves();
        // The inner width serves as the half width, measured from the curve to either side, so the
        // drawn strip is twice that value across.
        for (uint32 c = 0; c < aCurves.GetCount(); c++) QueueRoadCurve(aCurves[c], pLayer->GetInnerWidth());
    }
    for (uint32 i = 0; i < e->GetSelectedTerrainRoadPointCount(); i++)
    {
        uint32 iLayer = 0, iCurve = 0, iPoint = 0;
        // A selected road point is one packed value. Its layer, curve and point indices are tested
        // in that order below, each before it is used, and a point that no longer resolves is
        // skipped.
        SceneEditionManager::DecodeTerrainRoadPoint(e->GetSelectedTerrainRoadPointAt(i), iLayer, iCurve,
                                                    iPoint);
        const TerrainRoadLayer* pLayer = pTerrain->GetRoadLayerAt(iLayer);
        if (!pLayer || iCurve >= pLayer->GetCurves().GetCount()) continue;
        const Curve3& oCurve = pLayer->GetCurves()[iCurve];
        if (iPoint >= oCurve.GetPointCount()) continue;
        // Larger than the control-point spheres, so a selected point encloses its small marker.
        QueryDraw3DSphere(oCurve.GetPointAt(iPoint).oPosition, kRoadPointRadius, kRoadPointColor);
    }
    return true;
}

void RendererEditionManager::QueueRoadCurve(Curve3& oCurve, float w)
{
    // The road's edges: a cross line at the start of each segment, and the
    // two sides, each point offset across the segment that leaves it.
    const uint32 n = RoadSegmentCount(oCurve.GetLength());
    // Sample i of n: At(0) is the start of the curve and At(n) its end. It divides by n, so it may
    // only be called when n is above 0.
    auto At = [&](uint32 i) { return oCurve.Evaluate((float)i / (float)n, true); };
    auto Side = [&](const Vector3& p0, const Vector3& p1)
    {
        // The offset is level and at right angles to the segment's ground direction. A segment
        // along +X with w = 2 gives (0, 0, -2), and adding and subtracting it yields the two
        // edges.
        const Vector3 d = (p1 - p0).GetNormalized();
        return Vector3(d.z, 0.0f, -d.x) * w;
    };
    if (n > 0)
    {
        // p0 and p1 are the ends of the current segment. With n = 1 they are already the two ends
        // of the curve.
        Vector3 p0 = At(0), p1 = At(1);
        Vector3 vSide = Side(p0, p1);
        for (uint32 i = 1; i <= n; i++)
        {
            // The last segment has no successor, so its far end keeps the segment's own offset.
            Vector3 vNextSide = vSide;
            Vector3 p2 = p1;
            if (i < n)
            {
                p2 = At(i + 1);
                vNextSide = Side(p1, p2);
            }
            QueryDraw3DLine(p0 - vSide, p0 + vSide, kRoadCrossColor);
            // The far end uses the next segment's offset, the same one the next pass uses for its
            // near end, so the edges meet at bends without gaps.
            QueryDraw3DLine(p0 - vSide, p1 - vNextSide, kRoadEdgeColor);
            QueryDraw3DLine(p0 + vSide, p1 + vNextSide, kRoadEdgeColor);
            // Moves on by one segment, reusing the point and offset already worked out, so each
            // sample is evaluated once in this loop.
            p0 = p1;
            p1 = p2;
            vSide = vNextSide;
        }
    }
    // Straight lines between neighbouring control points. Starting at 1 leaves out curves with
    // fewer than two points without subtracting from an unsigned count.
    for (uint32 i = 1; i < oCurve.GetPointCount(); i++)
        QueryDraw3DLine(oCurve.GetPointAt(i - 1).oPosition, oCurve.GetPointAt(i).oPosition,
                        kRoadControlColor);
    // With n at 0 the loop does not run, so At is not called; such a short curve still shows its
    // control polygon and points.
    for (uint32 i = 1; i <= n; i++) QueryDraw3DLine(At(i - 1), At(i), kRoadCurveColor);
    for (uint32 i = 0; i < oCurve.GetPointCount(); i++)
        QueryDraw3DSphere(oCurve.GetPointAt(i).oPosition, kRoadControlPointRadius, kRoadControlPointColor);
}

} // namespace EngineCore
} // namespace Torvane
