//------------------------------------------------------------------------------
// The editor's overlay on the renderer: substitute shapes for the objects that
// have no geometry of their own, the extra displays of selected objects, the
// manipulation tools, the grid, the info box, and two queues through which any
// code asks for debug geometry drawn at the end of the frame. The renderer
// makes it only in editor mode; the player never has one, so every caller
// outside the overlay checks for it first.
//
// Queries hold their texts and objects by pointer, without a reference: a
// queued text must stay valid, and a queued object alive, until the next Draw
// that gets past its display-mode test (a Draw in display mode 3, or none at
// all, keeps everything queued).
//
// Main thread only. The bodies live in three files: this class's resources,
// queries and frame (RendererEditionManager.cpp), the object helpers
// (RendererEditionHelpers.cpp) and the tools, grid and gizmos
// (RendererEditionTools.cpp).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"

namespace Torvane
{
namespace EngineCore
{

class Box;
class Curve3;
class GFXDevice;
class GFXMaterial;
class GFXMesh;
class GFXVertexBuffer;
class Object;
class Renderer;
class Scene;
class SceneSectorManager;

class RendererEditionManager
{
public:
    //--------------------------------------------------------------------------
    // Queued draws
    //--------------------------------------------------------------------------
    enum QueryKind : uint32
    {
        kQueryLine = 0,
        kQueryFace = 1,
        kQueryCircle = 2,
        kQuerySphere = 3,
        kQueryCylinder = 4,
        kQueryBox = 5,
        kQueryBoxCorners = 6,
        kQueryAABox = 7,
        kQueryAABoxCorners = 8,
        kQueryRectangle = 9,
        kQueryText = 10,
        kQueryValueFloat = 11,
        kQueryValueU32 = 12,
        kQueryValueS32 = 13,
        kQueryValueVector2 = 14,
        kQueryValueVector3 = 15,
        kQueryKindCount = 16,
    };

    // One queued draw, copied bitwise. Which members a kind uses:
    //   line, cylinder        vA, vB, pObjectA, pObjectB (an object, when set,
    //                         stands for its point by its global position at
    //                         drawing time); cylinder: fRadius
    //   face                  vA, vB, vC (the corners)
    //   circle                pObjectA, vA (centre), vB (normal, unit), fRadius
    //   sphere                pObjectA, vA (centre), fRadius
    //   box, box corners      vA (centre), vB (size), qRotation
    //   axis-aligned boxes    vA (minimum), vB (maximum)
    //   rectangle             vA.x, vA.y and vB.x, vB.y (the corners)
    //   text and values       vPosition, fSize (half height of the text box);
    //                         text: pText; values: fValue, iValue, iSignedValue
    //                         or vA (two or three components)
    struct DrawQuery
    {
        uint32 iKind;
        GFXColor cColor;
        Vector3 vA;
        Vector3 vB;
        Vector3 vC;
        Quaternion qRotation;
        Object* pObjectA;
        Object* pObjectB;
        float fRadius;
        Vector2 vPosition;
        float fSize;
        const char* pText;
        union
        {
            float fValue;
            uint32 iValue;
            int32 iSignedValue;
        };
    };

    // Runs once per Draw, after the selected objects' displays.
    typedef void (*PrepareDrawCallback)(RendererEditionManager* pOverlay, void* pUserData);
    struct PrepareDrawCallbackInfo
    {
        PrepareDrawCallback pCallback;
        void* pUserData;
        uint8 iPriority;
    };

    //--------------------------------------------------------------------------
    // Internal resources, built once by the constructor
    //--------------------------------------------------------------------------
    enum InternalMesh : uint32
    {
        kMeshHelperBox = 0,      // unit box round the origin
        kMeshCameraGizmo = 1,    // every subset of the generator's camera gizmo
        kMeshArrow = 2,          // shaft along +Z to 0.7 (0), cone head to 1.0 (1)
        kMeshSphere = 3,         // radius 1
        kMeshScaleHandle = 4,    // shaft along +Z to 0.8 (0), flat box at 0.8 (1)
        kMeshRotationHandle = 5, // thin rod along +Z to 0.8 (0), ball at 0.8 (1)
        kMeshCircle = 6,         // radius 1 in the XY plane, line strip
        kMeshLine = 7,           // line from (0, 0, 0) to (1, 1, 1)
        kMeshCylinder = 8,       // radius 1, along +Z from 0 to 1
        kMeshCone = 9,           // radius 1 at the origin, apex at (0, 0, 1)
        kMeshBox = 10,           // unit box round the origin
        kMeshBoxCorners = 11,    // the corners of a unit box round the origin
        kInternalMeshCount = 12,
    };
    enum InternalMaterial : uint32
    {
        kMaterialLitRed = 0,
        kMaterialLitGreen = 1,
        kMaterialFlatGreen = 2,
        kMaterialLitBlue = 3,
        kMaterialFlatBlue = 4,
        kMaterialLitYellow = 5,
        kMaterialFlatYellow = 6,
        kMaterialFlatTeal = 7,
        kMaterialFlatOrange = 8,
        kMaterialFlatPurple = 9,
        kMaterialLitDarkGrey = 10,
        kMaterialFlatDarkGrey = 11,
        kMaterialBlack = 12,
        kMaterialQuery = 13, // colours set per query
        kInternalMaterialCount = 14,
    };

    RendererEditionManager();
    ~RendererEditionManager();

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }
    // The scene of the current (or last) Draw.
    Scene* GetScene() const { return pScene; }

    bool CreateInternalResources();
    void DestroyInternalResources();
    GFXMesh* GetInternalMesh(InternalMesh e) const { return aInternalMeshes[e]; }
    GFXMaterial* GetInternalMaterial(InternalMaterial e) const { return aInternalMaterials[e]; }

    // The overlay's own directional light from over the active camera's
    // shoulder, alone on the device; nothing while no scene is set.
    void SetupDefaultLight();
    const GFXLight& GetDefaultLight() const { return oDefaultLight; }
    // The world size that covers the share fSize of the camera's view width
    // at the point, so that a helper keeps its size on the screen.
    float ComputeGlobalSize(Object* pCamera, const Vector3& vPoint, float fSize) const;

    //--------------------------------------------------------------------------
    // Queries: each answers the index of the new query in its queue, or -1
    // when the queue cannot grow (the query is dropped).
    //--------------------------------------------------------------------------
    int32 QueryDraw3DLine(Object* pA, Object* pB, GFXColor c);
    int32 QueryDraw3DLine(Object* pA, const Vector3& vB, GFXColor c);
    int32 QueryDraw3DLine(const Vector3& vA, Object* pB, GFXColor c);
    int32 QueryDraw3DLine(const Vector3& vA, const Vector3& vB, GFXColor c);
    int32 QueryDraw3DFace(const Vector3& v0, const Vector3& v1, const Vector3& v2, GFXColor c);
    int32 QueryDraw3DCircle(Object* pCentre, const Vector3& vNormal, float fRadius, GFXColor c);
    int32 QueryDraw3DCircle(const Vector3& vCentre, const Vector3& vNormal, float fRadius, GFXColor c);
    int32 QueryDraw3DSphere(Object* pCentre, float fRadius, GFXColor c);
    int32 QueryDraw3DSphere(const Vector3& vCentre, float fRadius, GFXColor c);
    int32 QueryDraw3DCylinder(Object* pA, Object* pB, float fRadius, GFXColor c);
    int32 QueryDraw3DCylinder(Object* pA, const Vector3& vB, float fRadius, GFXColor c);
    int32 QueryDraw3DCylinder(const Vector3& vA, Object* pB, float fRadius, GFXColor c);
    int32 QueryDraw3DCylinder(const Vector3& vA, const Vector3& vB, float fRadius, GFXColor c);
    int32 QueryDraw3DBox(const Vector3& vCentre, const Quaternion& qRotation, const Vector3& vSize, GFXColor c);
    int32 QueryDraw3DBoxCorners(const Vector3& vCentre, const Quaternion& qRotation, const Vector3& vSize,
                                GFXColor c);
    int32 QueryDraw3DAABox(const Vector3& vMin, const Vector3& vMax, GFXColor c);
    int32 QueryDraw3DAABoxCorners(const Vector3& vMin, const Vector3& vMax, GFXColor c);
    // 2D positions are normalised screen coordinates (-1 to 1, y up); the
    // size is the text box's half height in the same units.
    int32 QueryDraw2DRectangle(const Vector2& vA, const Vector2& vB, GFXColor c);
    int32 QueryDraw2DText(const char* pText, const Vector2& vPosition, float fSize, GFXColor c);
    int32 QueryDraw2DValueFloat(float f, const Vector2& vPosition, float fSize, GFXColor c);
    int32 QueryDraw2DValueU32(uint32 i, const Vector2& vPosition, float fSize, GFXColor c);
    int32 QueryDraw2DValueS32(int32 i, const Vector2& vPosition, float fSize, GFXColor c);
    int32 QueryDraw2DValueVector2(const Vector2& v, const Vector2& vPosition, float fSize, GFXColor c);
    int32 QueryDraw2DValueVector3(const Vector3& v, const Vector2& vPosition, float fSize, GFXColor c);

    uint32 Get3DQueryCount() const { return a3DQueries.GetCount(); }
    const DrawQuery& Get3DQueryAt(uint32 i) const { return a3DQueries[i]; }
    uint32 Get2DQueryCount() const { return a2DQueries.GetCount(); }
    const DrawQuery& Get2DQueryAt(uint32 i) const { return a2DQueries[i]; }

    // Draws one query at once.
    void ProcessDrawQuery(const DrawQuery& oQuery);

    //--------------------------------------------------------------------------
    // Prepare-draw callbacks, highest priority first, equal ones in the order
    // registered; a callback with the same user data is registered once.
    //--------------------------------------------------------------------------
    void RegisterPrepareDrawCallback(PrepareDrawCallback pCallback, void* pUserData, uint8 iPriority);
    void UnregisterPrepareDrawCallback(PrepareDrawCallback pCallback, void* pUserData);

    //--------------------------------------------------------------------------
    // The frame
    //--------------------------------------------------------------------------
    // The whole overlay of the scene seen through the camera, then the queued
    // draws; false, with nothing drawn and the queues kept, in display mode 3.
    bool Draw(Scene* pScene, Object* pCamera);

    bool DrawSoundObjects(Scene*) { return true; }
    bool DrawSoundObject(Object*) { return true; }
    bool DrawObjectAxis(Object*) { return true; }

    //--------------------------------------------------------------------------
    // Object helpers (RendererEditionHelpers.cpp)
    //--------------------------------------------------------------------------
    bool DrawCameraObjects(Scene* pScene);
    bool DrawHelperObjects(Scene* pScene);
    bool DrawLightObjects(Scene* pScene);
    bool DrawSensorObjects(Scene* pScene);
    bool DrawGroupObjects(Scene* pScene);
    bool DrawOccluderObjects(Scene* pScene);
    bool DrawSfxObjects(Scene* pScene);
    bool DrawProjectorObjects(Scene* pScene);
    bool DrawColliderObjects(Object* pCamera, Scene* pScene);
    bool DrawReflectorObjects(Object* pCamera, Scene* pScene);

    bool DrawCameraObject(Object* pObject);
    bool DrawHelperObject(Object* pObject);
    bool DrawLightObject(Object* pObject);
    bool DrawSensorObject(Object* pObject);
    bool DrawGroupObject(Object* pObject);
    bool DrawOccluderObject(Object* pObject);
    bool DrawSfxObject(Object* pObject);
    bool DrawProjectorObject(Object* pObject);
    bool DrawColliderObject(Object* pCamera, Object* pObject);
    bool DrawReflectorObject(Object* pCamera, Object* pObject);

    bool DrawObjectBoundingSphere(Object* pObject);
    bool DrawObjectBoundingBoxes(Object* pObject);
    bool DrawObjectSkeleton(Object* pObject);
    bool DrawObjectRigidBody(Object* pObject);
    bool DrawObject3DSoundAttenuation(Object* pObject);

    bool DrawNavMesh(Scene* pScene);
    bool DrawObjectNavPath(Object* pObject, Scene* pScene);
    bool DrawSectors(Scene* pScene);
    bool DrawObjectTags(Scene* pScene);

    //--------------------------------------------------------------------------
    // Tools, grid and gizmos (RendererEditionTools.cpp). The highlighted axis
    // is 1 X, 2 Y, 3 Z, 4 all.
    //--------------------------------------------------------------------------
    bool DrawTranslationTool(const Vector3& vPosition, const Quaternion& qRotation, float fScale,
                             uint8 iHighlightedAxis, bool bX, bool bY, bool bZ);
    bool DrawRotationTool(const Vector3& vPosition, const Quaternion& qRotation, float fScale,
                          uint8 iHighlightedAxis, bool bX, bool bY, bool bZ);
    bool DrawScaleTool(const Vector3& vPosition, const Quaternion& qRotation, float fScale, uint8 iHighlightedAxis,
                       bool bX, bool bY, bool bZ);
    bool DrawGravityTool(const Vector3& vPosition, const Quaternion& qRotation, float fScale,
                         uint8 iHighlightedAxis, bool bX, bool bY, bool bZ);
    bool DrawPaintTool(Scene* pScene);
    bool DrawMeasureDistance(Scene* pScene);
    // Called by the renderer's camera pass before the terrain.
    bool DrawGrid(Scene* pScene);
    bool DrawBottomLeftAxis(Scene* pScene);
    bool DrawInfoBox(Scene* pScene);
    bool DrawSelectionRectangle(Scene* pScene);
    bool DrawTerrainGizmos(Scene* pScene);
    // The parts of the terrain gizmos.
    bool DrawTerrainMaterialLayerPreview(Scene* pScene);
    bool DrawTerrainRoadLayers(Scene* pScene);

private:
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;

    // Draws subset iSubset of an internal mesh with the material at the model
    // matrix: the subset's primitive type, vertex and index source, no colour
    // source. Device states (colour and depth access, lights, skinning) are
    // the caller's. Without the matrix's inverse the device computes it.
    void DrawInternalMeshSubset(InternalMesh eMesh, uint32 iSubset, GFXMaterial* pMaterial, const Matrix44& m,
                                const Matrix44* pInverse = nullptr);
    // One overlay text between a and b inside a 2D drawing: the default font,
    // centred, without cursor or glyph range, the second colour unused but
    // passed. The text goes through the font's character map: a dynamic font
    // numbers its glyphs in the order it made them, not by character code.
    static void DrawOverlayText(GFXDevice* pDevice, const Vector2& a, const Vector2& b, const char* pText,
                                GFXColor c, float fHeight, float fSpacing, GFXColor cSecond);
    int32 AddQuery(Array<DrawQuery>& a, uint32 iKind, GFXColor c, DrawQuery& o);
    // The frame's tool choice (step 10 of Draw).
    void DrawSelectionTool(Scene* pScene);

    // Object helpers' steps (RendererEditionHelpers.cpp). A helper draw is
    // colour writes on, depth test on without depth writes and no device
    // lights; an attribute pass starts with colour writes, depth test without
    // writes and no skinning.
    void BeginHelperDraw();
    void BeginAttributePass();
    // The first subset of an internal mesh as a helper draw.
    void DrawHelperMesh(InternalMesh eMesh, GFXMaterial* pMaterial, const Matrix44& m,
                        const Matrix44* pInverse = nullptr);
    // Three circles in the YZ, XZ and XY planes, scaled per axis.
    void DrawWireSphere(const Vector3& vCentre, const Vector3& vScale, GFXMaterial* pMaterial);
    // A body shape (sphere, box or capsule; size as the dynamics controller
    // keeps it) at a body-local offset, as queued draws.
    void QueryRigidBodyShape(Object* pObject, uint8 iKind, const Vector3& vSize, const Vector3& vOffset, GFXColor c);
    void DrawSectorBox(const Box& oBox, GFXMaterial* pMaterial);
    // Once per sector display: the drawn-sector list keeps the rest away.
    void DrawSector(const SceneSectorManager* pSectors, uint32 iSector, GFXMaterial* pMaterial);

    Renderer* pRenderer;
    Scene* pScene;
    GFXMesh* aInternalMeshes[kInternalMeshCount];
    GFXMaterial* aInternalMaterials[kInternalMaterialCount];
    Array<GFXVertexBuffer*> aColorBuffers;
    Array<DrawQuery> a3DQueries;
    Array<DrawQuery> a2DQueries;
    GFXLight oDefaultLight;
    Array<PrepareDrawCallbackInfo> aPrepareDrawCallbacks;
    Array<uint32> aDrawnSectors;

    //--------------------------------------------------------------------------
    // Tools, grid and gizmos: the layer preview's colour buffers and the
    // shared steps (RendererEditionTools.cpp)
    //--------------------------------------------------------------------------
public:
    uint32 GetColorBufferCount() const { return aColorBuffers.GetCount(); }
    GFXVertexBuffer* GetColorBufferAt(uint32 i) const
    {
        return i < aColorBuffers.GetCount() ? aColorBuffers[i] : nullptr;
    }

private:
    // The default light alone, no skinning, colour and depth writes on, no
    // colour source: what every tool starts from.
    void BeginToolDrawing();
    // A tool's handles: the shaft (subset 0) in flat dark grey, the head
    // (subset 1) in its axis material, each turned from +Z onto its axis.
    void DrawToolHandles(InternalMesh eMesh, const Vector3& vHandleScale, bool bYHandle, const Vector3& vPosition,
                         const Quaternion& qRotation, float fScale, uint8 iHighlightedAxis, const bool aEnabled[3]);
    // Colour buffer k of the layer preview, made, or grown, to hold the
    // vertex count; null when it cannot be had.
    GFXVertexBuffer* TakeLayerPreviewBuffer(uint32 k, uint32 iVertexCount);
    // One road curve's sides, control polygon, curve line and control points.
    void QueueRoadCurve(Curve3& oCurve, float fHalfWidth);
};

} // namespace EngineCore
} // namespace Torvane
