//------------------------------------------------------------------------------
// The kernel's main renderer: turns a scene into one frame on the graphics
// device, through the scene's active camera, then the HUD, the mask and the
// colour fade. The kernel makes it on the first render that finds the
// graphics device started, and destroys it at shut-down. Main thread only.
//
// Sections:
//   construction     the six managers (editor overlay in editor mode only)
//                    and the internal resources the passes share
//   settings         default clear colour, soft particles, batching, display
//   frame pass       Draw(Scene*, bool): the order of a whole frame
//   camera pass      Draw(Object*, ...): camera set-up, sectors, shadow
//                    preparation, the lists and queues, then every drawing
//                    step in its order (RendererCameraPass.cpp)
//   visibility       the object and mesh-subset frustum tests
//   display lists    the visible objects of a pass and the seven sorted
//                    render queues (RendererDisplayLists.cpp)
//   drawing steps    the members the camera pass calls in order: background,
//                    sky box and fog (RendererBackground.cpp), sfx, curves,
//                    shadows and full-screen effects (RendererSfx.cpp),
//                    ocean, terrain and vegetation
//                    (RendererOceanTerrain.cpp)
//   later passes     render maps and the mask, called by the frame pass
//   pass variants    the frame pass per stereo eye, per tile, per cube face
//                    or panel, and the overlay movie's frames
//                    (RendererRenderMaps.cpp)
//
// The per-frame object lists and render queues are rebuilt by every camera
// pass and emptied, never freed, between passes: a pass allocates only when
// a list outgrows what it already holds.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Rendering/RenderInfo.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"

namespace Torvane
{
namespace EngineCore
{

class Box;
class GFXDevice;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXMeshInstance;
class GFXMeshSubset;
class GFXPixelBuffer;
class GFXTexture;
class GFXVertexBuffer;
class Matrix44;
class MOVMovie;
class Object;
class Plane;
class RendererEditionManager;
class RendererEffectManager;
class RendererHUDManager;
class RendererOcclusionManager;
class RendererReflectionManager;
class RendererShadowManager;
class Scene;
class Transform;
class Vector2;

class Renderer
{
public:
    // 0 draws everything; 1 and 2 switch off the shape passes and the
    // full-screen effects (1 also draws terrain and ocean in wire frame); 3
    // hides the editor's grid and object overlays.
    typedef uint32 DisplayMode;
    static constexpr DisplayMode kDisplayModeWireframe = 1;
    static constexpr DisplayMode kDisplayModeNoShapes = 2;
    static constexpr DisplayMode kDisplayModeNoOverlays = 3;

    // Room every render queue but the curves' starts with.
    static const uint32 kReservedQueueEntries = 128;

    Renderer();
    ~Renderer();

    //--------------------------------------------------------------------------
    // Managers: each may be null when its allocation failed; the editor
    // overlay exists only in editor mode.
    //--------------------------------------------------------------------------
    RendererEditionManager* GetEditionManager() const { return pEditionManager; }
    RendererEffectManager* GetEffectManager() const { return pEffectManager; }
    RendererShadowManager* GetShadowManager() const { return pShadowManager; }
    RendererReflectionManager* GetReflectionManager() const { return pReflectionManager; }
    RendererHUDManager* GetHUDManager() const { return pHUDManager; }
    RendererOcclusionManager* GetOcclusionManager() const { return pOcclusionManager; }

    //--------------------------------------------------------------------------
    // Settings
    //--------------------------------------------------------------------------
    // The clear colour of a frame drawn without a scene.
    void SetDefaultClearColor(GFXColor c) { cDefaultClearColor = c; }
    GFXColor GetDefaultClearColor() const { return cDefaultClearColor; }
    void SetUseSoftParticles(bool b) { bUseSoftParticles = b; }
    bool GetUseSoftParticles() const { return bUseSoftParticles; }
    void SetUseBatching(bool b) { bUseBatching = b; }
    bool GetUseBatching() const { return bUseBatching; }
    void SetDisplayMode(DisplayMode e) { eDisplayMode = e; }
    DisplayMode GetDisplayMode() const { return eDisplayMode; }

    //--------------------------------------------------------------------------
    // Frame pass and the kernel's other entries
    //--------------------------------------------------------------------------
    // Draws the scene (or none) into the current render target; bClear asks
    // the device to clear colour, depth and stencil first. False only when
    // the kernel is shutting down or the target has no pixels; a frame the
    // device refuses to begin still answers true.
    bool Draw(Scene* pScene, bool bClear);
    // The same for both eyes; the eye separation, the focal distance and
    // the stereo mode byte come from the game options.
    bool DrawStereo(Scene* pScene, float fEyeSeparation, float fFocalDistance, uint8 iMode, bool bClear);
    // Only the movie: the game's own or the platform player's picture.
    bool DrawOverlayMovie(MOVMovie* pMovie);
    bool DrawOverlayMovieTexture(GFXTexture* pTexture);

    //--------------------------------------------------------------------------
    // Passes the frame pass calls
    //--------------------------------------------------------------------------
    // The camera pass: the current scene seen by a camera into the current
    // render target, with an optional near clip plane (an oblique projection
    // that cuts what lies behind it) and far clip plane. False, with nothing
    // drawn, when the camera has no camera part or the target cannot be
    // drawn into.
    bool Draw(Object* pCamera, const Plane* pNearClipPlane, const Plane* pFarClipPlane);
    // The cameras that draw into render maps, before the main view.
    bool PrepareRenderMaps();
    // The mask's black bands over the finished frame.
    bool DrawMask();

    //--------------------------------------------------------------------------
    // Frame state the passes read
    //--------------------------------------------------------------------------
    GFXDevice* GetDevice() const { return pDevice; }
    Scene* GetCurrentScene() const { return pCurrentScene; }
    const Frustum& GetViewFrustum() const { return oViewFrustum; }
    uint32 GetStereoType() const { return iStereoType; }
    bool IsReflectionPass() const { return bReflectionPass; }
    bool IsRefractionPass() const { return bRefractionPass; }
    bool IsFogPreset() const { return bFogPreset; }
    bool GetDistanceFog() const { return bDistanceFog; }
    bool GetHeightFog() const { return bHeightFog; }
    bool GetThirdFog() const { return bThirdFog; }
    float GetHeightFogLevel() const { return fHeightFogLevel; }
    float GetHeightFogDensityFactor() const { return fHeightFogDensityFactor; }
    float GetDistanceFogStart() const { return fDistanceFogStart; }

    //--------------------------------------------------------------------------
    // Pass variants and the pass state their callers set
    // (RendererRenderMaps.cpp, RendererReflectionManager.cpp)
    //--------------------------------------------------------------------------
    // The frame pass for the tile (x0, y0)-(x1, y1) of a larger picture,
    // each in 0..1, over the whole target. False without a scene or an
    // active camera, else the frame pass's answer.
    bool DrawTile(Scene* pScene, float fX0, float fY0, float fX1, float fY1, bool bClear);
    // A picture of any size read into the buffer (bottom row first, the
    // buffer's format), drawn tile by tile when larger than the target;
    // the tiles keep the picture's proportions. False at once for an empty
    // target, or a buffer that is missing or cannot hold the picture.
    bool DrawToPixelBuffer(Scene* pScene, uint16 iWidth, uint16 iHeight, GFXPixelBuffer* pBuffer);
    // The frame pass for one face (0..5) of a cube view around the active
    // camera, or four quarter-width panels around it; false without a scene
    // or an active camera, or for another face.
    bool DrawCubeFace(Scene* pScene, uint8 iFace, bool bClear);
    bool DrawPanoramic(Scene* pScene, bool bClear);
    // Raised by the caller of a camera pass that fills a reflection or a
    // refraction map: the pass keeps only the objects that show in it.
    void SetReflectionPass(bool b) { bReflectionPass = b; }
    void SetRefractionPass(bool b) { bRefractionPass = b; }
    // The pass's fog flags and values, for a caller that presets the fog.
    void SetFogFlags(bool bDistance, bool bHeight, bool bThird)
    {
        bDistanceFog = bDistance;
        bHeightFog = bHeight;
        bThirdFog = bThird;
    }
    void SetFogValues(float fHeightLevel, float fHeightDensityFactor, float fDistanceStart)
    {
        fHeightFogLevel = fHeightLevel;
        fHeightFogDensityFactor = fHeightDensityFactor;
        fDistanceFogStart = fDistanceStart;
    }
    // The visibility tests read this frustum.
    void SetViewFrustum(const Frustum& o) { oViewFrustum = o; }

    //--------------------------------------------------------------------------
    // Internal resources
    //--------------------------------------------------------------------------
    // Makes the shared materials and the sky box, and reserves the queues.
    // A resource the factory cannot make stays null.
    void CreateInternalResources();
    // Gives every internal resource back and frees the queues' storage.
    void DestroyInternalResources();
    // For shape subsets without a material: emissive magenta.
    GFXMaterial* GetDefaultMaterial() const { return pDefaultMaterial; }
    // Opaque black diffuse, for outlines.
    GFXMaterial* GetBlackMaterial() const { return pBlackMaterial; }
    GFXMaterial* GetFlatMaterial() const { return pFlatMaterial; }
    GFXMaterial* GetTerrainMaterial() const { return pTerrainMaterial; }
    // A 10-unit cube seen from inside, one subset per face in the order
    // -Z, +X, +Z, -X, +Y, -Y.
    GFXMesh* GetSkyBoxMesh() const { return pSkyBoxMesh; }
    GFXMaterial* GetSkyBoxMaterial() const { return pSkyBoxMaterial; }
    GFXMaterial* GetOceanMaterial() const { return pOceanMaterial; }

    //--------------------------------------------------------------------------
    // Draw batching (RendererBatching.cpp): runs of small subsets that share
    // a material are moved into world space on the processor, appended to
    // shared dynamic buffers and drawn once with the identity model matrix.
    //--------------------------------------------------------------------------
    // Makes every missing batch buffer: the 16-bit index buffer and the two
    // vertex buffers of the layouts the device prefers (texture coordinates
    // first: 17 and 18; else 1 and 15), each empty. A buffer that cannot be
    // made stays null. True.
    bool CreateBatchingBuffers();
    // Gives every batch buffer back and forgets the open batch.
    void DestroyBatchingBuffers();
    // Whether AddToCurrentBatch would append the subset whole: a batch
    // buffer exists for the batch it joins or opens, the subset has a
    // position, a normal and texture coordinates, its indices name only its
    // own vertices, and every vertex and index it writes fits the room left.
    // When false, the caller draws the open batch (if any) and then the
    // subset by itself.
    bool CanAddToCurrentBatch(GFXVertexBuffer* pVB, GFXIndexBuffer* pIB, GFXVertexBuffer* pColorVB) const;
    // Appends the subset, moved by the device's model matrix, to the open
    // batch, opening one (its layout and indexing fixed by this first
    // subset) when none is open. The colour buffer is the subset's separate
    // per-vertex colours (may be the vertex buffer itself) or null; texture
    // coordinates become uv * vUVScale + vUVOffset. True while the batch has
    // room for eight more subsets of the largest batchable size; false asks
    // for the batch to be drawn now. A subset that CanAddToCurrentBatch
    // refuses is not appended and opens no batch (false); on any other
    // false it has been appended.
    bool AddToCurrentBatch(GFXVertexBuffer* pVB, GFXIndexBuffer* pIB, GFXVertexBuffer* pColorVB,
                           const Vector2& vUVOffset, const Vector2& vUVScale);
    // Readies the device to draw the open batch: identity model matrix, the
    // batch vertex buffer as vertex source (and as colour source when
    // bWithColors: the subsets had separate colour buffers) and the batch
    // index buffer (null for a batch that is not indexed) as index source.
    // False, with nothing changed, when no batch is open.
    bool SetupCurrentBatchSources(bool bWithColors);
    // Empties the open batch's buffers and closes it.
    void ClearCurrentBatch();
    // The open batch's buffers: null while none is open; the index buffer
    // also null for a batch that is not indexed.
    GFXVertexBuffer* GetCurrentBatchVB() const { return pCurrentBatchVertexBuffer; }
    GFXIndexBuffer* GetCurrentBatchIB() const { return pCurrentBatchIndexBuffer; }
    // The shared batch buffers (null where none was made); the vertex
    // buffer of a layout other than 1, 8, 15, 17 and 18 is null.
    GFXIndexBuffer* GetBatchIB() const { return pBatchIndexBuffer; }
    GFXVertexBuffer* GetBatchVB(uint8 iFormat) const;

    // The render queues, in their drawing order.
    enum Queue
    {
        kQueueOpaqueShapes = 0,
        kQueueTransparentShapes,
        kQueueParticlesBeforeOcean,
        kQueueParticlesAfterOcean,
        kQueueTrailsBeforeOcean,
        kQueueTrailsAfterOcean,
        kQueueCurves,
        kQueueCount
    };
    const Array<RenderInfo>& GetRenderQueue(Queue e) const { return aRenderQueues[e]; }

    //--------------------------------------------------------------------------
    // Camera pass steps (RendererCameraPass.cpp)
    //--------------------------------------------------------------------------
    // The camera's matrices for the current target and screen rotation,
    // given to the device, and the pass's frustum; the clip planes replace
    // the frustum's near and far planes. False when nothing can be drawn.
    bool SetupCamera(Object* pCamera, const Plane* pNearClipPlane, const Plane* pFarClipPlane);
    // An object is visible when its sector (if any) was marked by this
    // pass, its bounding sphere reaches the inner side of every plane and
    // its box meets the frustum.
    bool IsInFrustum(const Object* pObject) const;
    // A subset is visible when its box centre is inside the frustum, or
    // else its world box meets it.
    bool IsInFrustum(const GFXMeshSubset* pSubset, const Transform& oTransform) const;
    // Resets the shadow manager for the pass and hands it the terrain's
    // chunks. Always true.
    bool PrepareShadows(Object* pCamera);

    //--------------------------------------------------------------------------
    // Display lists and render queues (RendererDisplayLists.cpp)
    //--------------------------------------------------------------------------
    // Fills the pass's object lists, light records, the occlusion and shadow
    // managers' lists (main view only), then the sorted queues. True.
    bool SetupDisplayLists(Object* pCamera, bool bMainView);
    // The opaque, transparent and curve queues from the visible shapes.
    void SortShapeObjects(Object* pCamera);
    // The particle and trail queues from the visible sfx objects.
    void SortSfxObjects(Object* pCamera);

    uint32 GetVisibleShapeObjectCount() const { return aVisibleShapeObjects.GetCount(); }
    Object* GetVisibleShapeObjectAt(uint32 i) const { return aVisibleShapeObjects[i]; }
    uint32 GetVisibleSfxObjectCount() const { return aVisibleSfxObjects.GetCount(); }
    Object* GetVisibleSfxObjectAt(uint32 i) const { return aVisibleSfxObjects[i]; }
    // The visible lights and their device records, index for index.
    uint32 GetVisibleLightObjectCount() const { return aVisibleLightObjects.GetCount(); }
    Object* GetVisibleLightObjectAt(uint32 i) const { return aVisibleLightObjects[i]; }
    uint32 GetLightCount() const { return aLights.GetCount(); }
    const GFXLight& GetLightAt(uint32 i) const { return aLights[i]; }
    // The visible projectors and their fade factors, index for index.
    uint32 GetVisibleProjectorObjectCount() const { return aVisibleProjectorObjects.GetCount(); }
    Object* GetVisibleProjectorObjectAt(uint32 i) const { return aVisibleProjectorObjects[i]; }
    float GetProjectorFadeFactorAt(uint32 i) const { return aProjectorFadeFactors[i]; }

    // The distance fade of an object: the fade value of the nearest object,
    // from the object up through the parents it is linked to, that fades
    // with distance; 1 when none does.
    static float ComputeFadeFactor(const Object* pObject);

    //--------------------------------------------------------------------------
    // Drawing steps of the camera pass, in its order. Each answers true and
    // returns at once when it has nothing to draw.
    //--------------------------------------------------------------------------
    // The current target's full-screen effects switched on or off, with
    // their parameters, from the scene's and the camera's settings
    // (RendererSfx.cpp).
    bool PrepareFSFX(Object* pCamera);
    // The scene's background texture over the whole view; false when the
    // scene has none (RendererBackground.cpp).
    bool DrawBackgroundTexture();
    // The scene's sky-box faces around the camera, leaving depth untouched.
    bool DrawSkyBox(Object* pCamera);
    // The scene's fog to the device and the pass's fog flags and values,
    // unless the caller of the pass preset them.
    bool SetupFog(Object* pCamera);
    // Set by the caller of a pass that gives the device and the renderer a
    // fog of its own: SetupFog then leaves both alone.
    void SetFogPreset(bool b) { bFogPreset = b; }
    // The particle and trail entries of one queue, in queue order
    // (RendererSfx.cpp).
    bool DrawParticlesRenderQueue(const Array<RenderInfo>& aQueue, Object* pCamera, bool bMainView);
    bool DrawTrailsRenderQueue(const Array<RenderInfo>& aQueue, Object* pCamera, bool bMainView);
    // The segments a curve covering the screen share s is drawn with: 32 s
    // to the nearest whole number, a half rounding down; 0 for a share that
    // is not positive.
    static uint32 ComputeCurveSegmentCount(float fScreenSize);
    bool DrawTerrainBase(Object* pCamera, bool bMainView);
    bool DrawTerrainRoads(Object* pCamera, bool bMainView);
    bool DrawOpaqueShapeObjects(Object* pCamera, bool bMainView);
    bool DrawDepthBasedPostRenders(Object* pCamera, bool bMainView);
    bool DrawShadows(Object* pCamera, bool bMainView);
    bool DrawCurves(Object* pCamera, bool bMainView);
    bool DrawSfxObjectsBeforeOcean(Object* pCamera, bool bMainView);
    bool DrawOcean(Object* pCamera, bool bMainView);
    bool DrawTransparentShapeObjects(Object* pCamera, bool bMainView);
    bool DrawTerrainVegetation(Object* pCamera, bool bMainView);
    bool DrawSfxObjectsAfterOcean(Object* pCamera, bool bMainView);
    bool DrawColorBasedPostRenders(Object* pCamera, bool bMainView);
    // The editor's helpers over the scene, when the scene and the renderer
    // both have their edition managers.
    bool DrawEditionHelpers(Object* pCamera);

    //--------------------------------------------------------------------------
    // Water and ground (RendererOceanTerrain.cpp): the ocean, the terrain's
    // active nodes, its roads and its vegetation layers handed to the device
    //--------------------------------------------------------------------------
    // The terrain's ground from the chunk tree's active nodes and their
    // baked textures.
    bool DrawTerrainBase_BakedLayers(Object* pCamera, bool bMainView);
    // Tiled layers have no drawing of their own: true, nothing drawn.
    bool DrawTerrainBase_TiledLayers(Object* pCamera, bool bMainView);
    // What every drawing step leaves: the device without lights,
    // projectors, joint matrices, material overrides, sources or material.
    void ClearDrawInputs();
    // A vegetation layer of the flags is drawn unless hidden (0x02), and in
    // a reflection pass only with 0x04, in a refraction pass only with 0x08.
    static bool IsVegetationLayerDrawn(uint8 iLayerFlags, bool bReflection, bool bRefraction);
    // The four fog switches of one draw.
    struct FogSwitches
    {
        bool bFog;
        bool bHeight;
        bool bDistance;
        bool bCombined;
    };
    // A terrain node's switches from the pass's fog flags: height fog alone
    // fogs only a node whose box reaches below the level.
    static FogSwitches ComputeTerrainNodeFog(bool bDistance, bool bHeight, bool bThird, float fLevel,
                                             float fBoxMinY);
    // The detail of a terrain node: the box's diagonal over its centre's
    // distance to the camera, times the camera's screen-size factor,
    // within 0 to 1 (0 for a camera at the centre).
    static float ComputeTerrainNodeDetail(const Box& oBox, const Vector3& vCamera, float fScreenSizeFactor);
    // The detail of a vegetation mesh instance placed by m: the bounding
    // sphere's diameter over the distance from its placed centre to the
    // camera, times the factor, within 0 to 1.
    static float ComputeVegetationDetail(const Matrix44& m, const Vector3& vSphereCenter, float fSphereRadius,
                                         const Vector3& vCamera, float fScreenSizeFactor);

    //--------------------------------------------------------------------------
    // Shape drawing (RendererShapes.cpp) and what each draw is given:
    // lights, projectors and joint matrices (RendererLights.cpp)
    //--------------------------------------------------------------------------
    // The model matrix of a mesh instance for a camera: the object's own,
    // or a billboard facing the camera. True.
    bool SetupModelMatrix(Object* pCamera, Object* pObject, GFXMeshInstance* pInstance);
    // The object alone in one flat colour, lit or not, for the editor's
    // overlays; the colour vertex buffer replaces the instance's own. True.
    bool DrawShapeObjectGeometry(Object* pCamera, Object* pObject, GFXColor cColor, bool bWireframe,
                                 bool bUseColorBuffers, bool bLit, bool bHalfScreenSize, bool bDepthWrite,
                                 float fDepthOffset, GFXVertexBuffer* pColorBuffer = nullptr);
    // Gives the device every visible light that lights the subset of the
    // object (in its world placement) through the light mask. True.
    bool SetupLighting(Object* pObject, GFXMeshSubset* pSubset, uint16 iLightMask);
    // Every visible light that reaches the world box. True.
    bool SetupLighting(const Box& oBox);
    // Every visible projector that projects onto the object through the
    // mask; true when at least one was given.
    bool SetupProjectors(Object* pObject, GFXMeshSubset* pSubset, uint16 iProjectorMask);
    // Every visible projector that projects onto the world box; true when
    // at least one was given.
    bool SetupProjectors(const Box& oBox);
    // The device's joint-matrix list: the subset's joints in the instance's
    // pose, for a skinned mesh; empty otherwise.
    void SetupSkinning(const GFXMesh* pMesh, const GFXMeshInstance* pInstance, const GFXMeshSubset* pSubset);
    // The screen-size fades of a draw at screen size s, between a minimum
    // size m and a fade size F: the weight that takes normal mapping away
    // (1 below m, 0 from F up), and the specular input from the material's
    // specular colour and the override's (whose alpha is its weight).
    static float ComputeNormalMapFadeWeight(float s, float m, float F);
    static GFXColor ComputeSpecularFade(float s, float m, float F, GFXColor cMaterial, GFXColor cOverride);

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void CreateManagers();
    void DestroyManagers();
    // The per-pass state every frame starts from.
    void ResetPassState();
    // The scene's background colour, or the default one without a scene.
    void SetupClearColor();

    // The sector tests of the visibility checks, against the current
    // scene's sector manager.
    bool IsSectorMarked(uint32 iSector) const;
    uint32 FindCameraSector(const Vector3& vPosition) const;
    bool PassesPVSTest(const Object* pObject, uint32 iCameraSector) const;
    // The display-list walks of each kind.
    void CollectReflectors(const Vector3& vCamera, bool bMainView);
    void CollectShapes(const Vector3& vCamera, uint32 iCameraSector, bool bMainView);
    void CollectSfx(const Vector3& vCamera, uint32 iCameraSector, bool bMainView);
    void CollectLights(const Vector3& vCamera, bool bMainView);
    void CollectProjectors(const Vector3& vCamera, bool bMainView);
    // The occlusion rules of the lists: the query hand-over and the answer.
    void AddOcclusionQuery(Object* pObject, const Vector3& vCamera, bool bMainView);
    bool IsOccluded(const Object* pObject) const;
    // Whether the object passes the reflection or refraction pass's filter.
    bool PassesPassFilter(const Object* pObject) const;
    // The entries of one shape object's subsets, from the object's own
    // entry, appended to the opaque or transparent queue.
    void QueueShapeSubsets(const RenderInfo& oObjectEntry, GFXMeshInstance* pInstance, float fTime,
                           bool bInterleaved);
    // The stencil test of an interlaced stereo frame, for the rest of the
    // pass.
    void SetupStereoStencil();

    // Shape drawing (RendererShapes.cpp): one shape queue, opaque or
    // transparent; the occlusion queries' hand-over; one draw of the
    // current sources with the entry's material and overrides.
    bool DrawShapeQueue(Object* pCamera, bool bMainView, bool bTransparent);
    void SubmitOcclusionQueries();
    struct ShapeDraw;
    // What the entry's screen size makes of its material.
    void FadeByScreenSize(ShapeDraw& oDraw) const;
    // True when the device's last Draw can be repeated for a later entry
    // that draws as this one (no depth pre-pass or outline after it).
    bool DrawShapeEntry(const ShapeDraw& oDraw);
    // Whether the second draw hands the device the same inputs as the first
    // but for the model matrix, with no lights, projectors or overrides.
    static bool DrawsAsBefore(const ShapeDraw& oBefore, const ShapeDraw& oDraw);
    // Whether the entry and the next one may share a batch.
    static bool ContinuesBatch(const RenderInfo& oEntry, const RenderInfo& oNext, bool bTransparent);
    // Draws the open batch with the material and opacity of its last entry,
    // then closes it.
    void DrawOpenBatch(const ShapeDraw& oLast);

    GFXDevice* pDevice;
    Scene* pCurrentScene;

    RendererEditionManager* pEditionManager;
    RendererEffectManager* pEffectManager;
    RendererShadowManager* pShadowManager;
    RendererReflectionManager* pReflectionManager;
    RendererHUDManager* pHUDManager;
    RendererOcclusionManager* pOcclusionManager;

    Frustum oViewFrustum;

    GFXMaterial* pDefaultMaterial;
    GFXMaterial* pBlackMaterial;
    GFXMaterial* pFlatMaterial;
    GFXMaterial* pTerrainMaterial;
    GFXMesh* pSkyBoxMesh;
    GFXMaterial* pSkyBoxMaterial;
    GFXMaterial* pOceanMaterial;

    Array<Object*> aVisibleShapeObjects;
    Array<Object*> aVisibleSfxObjects;
    Array<Object*> aVisibleLightObjects;
    Array<GFXLight> aLights;
    Array<Object*> aVisibleProjectorObjects;
    Array<float> aProjectorFadeFactors;

    Array<RenderInfo> aRenderQueues[kQueueCount];

    // Batching: the buffers' capacities, the largest subsets that may join a
    // batch, and the batch under construction.
    uint32 iBatchVertexCapacity;
    uint32 iBatchIndexCapacity;
    uint32 iBatchItemVertexLimit;
    uint32 iBatchItemIndexLimit;
    GFXIndexBuffer* pBatchIndexBuffer;
    GFXVertexBuffer* aBatchVertexBuffers[5];
    GFXVertexBuffer* pCurrentBatchVertexBuffer;
    GFXIndexBuffer* pCurrentBatchIndexBuffer;
    bool bBatchOpen;
    // The room test after an append: room for eight more subsets of the
    // largest batchable size in both buffers.
    bool RoomLeftInCurrentBatch() const;

    DisplayMode eDisplayMode;
    // Set only while a stereo frame is drawn.
    uint32 iStereoType;
    GFXColor cDefaultClearColor;

    bool bUseSoftParticles;
    bool bUseBatching;
    bool bShapePassScratch;
    bool bReflectionPass;
    bool bRefractionPass;
    // The caller of a pass has set the fog: the pass leaves the device's fog.
    bool bFogPreset;
    // Copies of the scene's fog flag bits 0, 1 and 2.
    bool bDistanceFog;
    bool bHeightFog;
    bool bThirdFog;

    float fHeightFogLevel;
    float fHeightFogDensityFactor;
    float fDistanceFogStart;
};

} // namespace EngineCore
} // namespace Torvane
