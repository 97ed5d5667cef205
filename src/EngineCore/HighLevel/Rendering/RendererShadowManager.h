//------------------------------------------------------------------------------
// Dynamic shadows of the main view: shadow maps rendered from the casters of
// each shadow-casting light, then projected onto the receivers, optionally
// softened in screen space.
//
// The game options and the client's graphics options set the wanted values;
// each frame's method choice takes them over as far as the device allows and
// (re)creates the shadow buffers and soft-shadow textures they need. Each
// main-view camera pass resets the manager, gathers casters, receivers and
// shadow lights into it, and calls Draw after the opaque shapes.
//
// Directional lights give one source each (cascaded maps); point lights give
// six, one per cube face, on drivers 1 and 7 only. The cascade and point-face
// maps are built in RendererShadowMaps.cpp.
//
// No device of this platform renders depth into a shadow buffer, so Draw
// stops at its first test and no shadow is ever drawn here.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Rendering/RenderInfo.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class GFXMaterial;
class GFXMeshInstance;
class GFXTexture;
class Object;
class Renderer;

class RendererShadowManager
{
public:
    static const uint32 kMaxMaps = 4;
    // Receivers and subsets a render-info key can tell apart.
    static const uint32 kMaxKeyIndex = 0xFFFF;

    //--------------------------------------------------------------------------
    // One shadow source: a directional light, or one cube face of a point
    // light. Records are reused from frame to frame; the array never shrinks.
    //--------------------------------------------------------------------------
    struct ShadowSource
    {
        enum Kind : uint8
        {
            kKindPointFace = 1,
            kKindDirectional = 2,
        };

        ShadowSource();

        uint8 iKind;
        // Maps prepared: cascades of a directional source, 1 for a face.
        uint8 iMapCount;
        float fRange;
        Vector3 vPosition;
        // The position through the camera's view matrix (point faces).
        Vector3 vViewSpacePosition;
        Quaternion qRotation;
        Vector3 vDirection;
        // The direction through the rotation of the camera's view matrix,
        // normalised (directional sources).
        Vector3 vViewSpaceDirection;
        Matrix44 aLightViewMatrices[kMaxMaps];
        Matrix44 aLightProjectionMatrices[kMaxMaps];
        // Texture bias x projection x view of each map.
        Matrix44 aShadowTextureMatrices[kMaxMaps];
        // Only the first is written, by the trapezoid computation.
        Matrix44 aTrapezoidMatrices[kMaxMaps];
        Frustum aLightFrustums[kMaxMaps];
        // The camera frustum cut to each cascade's depth range.
        Frustum aViewFrustumSlices[kMaxMaps];
        Vector3 aSliceCorners[kMaxMaps][8];
        Box aSliceBoxes[kMaxMaps];
        float aSplitDistances[kMaxMaps];
        float fShadowNear;
        float fShadowFar;
        // The camera frustum with its near and far planes at the shadow near
        // and far distances.
        Frustum oShadowedRangeFrustum;
        // Keys into the manager's receivers' render-info table.
        Array<uint32> aReceiverKeys;
        Array<Object*> aCasters;
    };

    RendererShadowManager();
    ~RendererShadowManager();

    // Takes a new, non-null renderer: creates the caster material, sets the
    // texture bias matrix for the device's driver and takes the device's
    // default depth bias. True when the caster material exists.
    bool SetRenderer(Renderer* p);
    Renderer* GetRenderer() const { return pRenderer; }

    // Disabling also empties the caster, receiver and light lists.
    void Enable(bool b);
    bool IsEnabled() const { return bEnabled; }

    //--------------------------------------------------------------------------
    // What a camera pass gathers. Reset empties the lists and the receivers'
    // render infos (never freeing them) at the start of each main-view pass.
    //--------------------------------------------------------------------------
    void Reset();
    bool AddShadowCaster(Object* p) { return aCasters.Add(p) >= 0; }
    bool AddShadowReceiver(Object* p) { return aReceivers.Add(p) >= 0; }
    bool AddShadowLight(Object* p) { return aLights.Add(p) >= 0; }
    uint32 GetShadowCasterCount() const { return aCasters.GetCount(); }
    Object* GetShadowCasterAt(uint32 i) const { return aCasters[i]; }
    uint32 GetShadowReceiverCount() const { return aReceivers.GetCount(); }
    Object* GetShadowReceiverAt(uint32 i) const { return aReceivers[i]; }
    uint32 GetShadowLightCount() const { return aLights.GetCount(); }
    Object* GetShadowLightAt(uint32 i) const { return aLights[i]; }
    // True when a shadow light was gathered.
    bool BuildShadowLightList() const { return aLights.GetCount() > 0; }
    // Copied from the scene by each main-view pass.
    void SetShadowCasterMinScreenSize(float f) { fCasterMinScreenSize = f; }
    float GetShadowCasterMinScreenSize() const { return fCasterMinScreenSize; }
    void SetShadowMaxDistance(float f) { fMaxDistance = f; }
    float GetShadowMaxDistance() const { return fMaxDistance; }
    void SetShadowFadeDistance(float f) { fFadeDistance = f; }
    float GetShadowFadeDistance() const { return fFadeDistance; }

    //--------------------------------------------------------------------------
    // Settings: each stores the wanted value (clamped for the driver); the
    // next method choice takes it over. The depth bias and the two flags
    // apply at once.
    //--------------------------------------------------------------------------
    // At least 128; at most 1024 on drivers 4 and 7.
    void SetShadowMapSize(uint16 n);
    uint16 GetShadowMapSize() const { return iWantedMapSize; }
    // 1 to 4 on drivers 1 and 7, else 1 to 2.
    void SetShadowCascadeCount(uint16 n);
    uint16 GetShadowCascadeCount() const { return iWantedCascadeCount; }
    // 0, 4 or 8.
    void SetShadowPCFSampleCount(uint16 n);
    uint16 GetShadowPCFSampleCount() const { return iWantedPCFSampleCount; }
    void EnableSoftShadows(bool b) { bSoftShadowsWanted = b; }
    bool GetSoftShadows() const { return bSoftShadowsWanted; }
    void SetShadowDepthBias(float f) { fDepthBias = f; }
    float GetShadowDepthBias() const { return fDepthBias; }
    // At most 8.
    void SetShadowScreenSpaceBlurPassCount(uint8 n);
    uint8 GetShadowScreenSpaceBlurPassCount() const { return iWantedBlurPassCount; }
    // Shifts of at most 3.
    void SetShadowScreenSpaceBlurBufferDownScaleU(uint8 n);
    uint8 GetShadowScreenSpaceBlurBufferDownScaleU() const { return iWantedBlurShiftU; }
    void SetShadowScreenSpaceBlurBufferDownScaleV(uint8 n);
    uint8 GetShadowScreenSpaceBlurBufferDownScaleV() const { return iWantedBlurShiftV; }
    void EnableFixedResolution(bool b) { bFixedResolution = b; }
    bool GetFixedResolution() const { return bFixedResolution; }
    // Whether receivers facing away from the light lose their shadow; each
    // main-view pass passes the scene's setting before drawing.
    void EnableNormalAttenuation(bool b) { bNormalAttenuation = b; }
    bool GetNormalAttenuation() const { return bNormalAttenuation; }

    //--------------------------------------------------------------------------
    // What the method choice took over, and the device's limits.
    //--------------------------------------------------------------------------
    bool GetSoftShadowsSupported() const { return bSoftShadowsSupported; }
    bool GetSoftShadowsInUse() const { return bSoftShadowsInUse; }
    uint8 GetMaxCascadeCount() const { return iMaxCascadeCount; }
    uint8 GetMaxPCFSampleCount() const { return iMaxPCFSampleCount; }
    uint8 GetCascadeCountInUse() const { return iCascadeCount; }
    uint8 GetPCFSampleCountInUse() const { return iPCFSampleCount; }
    uint16 GetShadowBufferSizeInUse() const { return iBufferSize; }
    uint8 GetBlurShiftUInUse() const { return iBlurShiftU; }
    uint8 GetBlurShiftVInUse() const { return iBlurShiftV; }
    uint8 GetBlurPassCountInUse() const { return iBlurPassCount; }
    const Matrix44& GetTextureBiasMatrix() const { return mTextureBias; }
    GFXMaterial* GetCasterMaterial() const { return pCasterMaterial; }
    GFXTexture* GetShadowBufferTexture(uint8 iSlot) const
    {
        return iSlot < kMaxMaps ? aBufferTextures[iSlot] : nullptr;
    }
    GFXTexture* GetSoftShadowTextureA() const { return pSoftTextureA; }
    GFXTexture* GetSoftShadowTextureB() const { return pSoftTextureB; }
    GFXTexture* GetSoftShadowDepthTexture() const { return pSoftTextureDepth; }

    //--------------------------------------------------------------------------
    // Capabilities, method choice and the resources the method needs
    //--------------------------------------------------------------------------
    bool CheckCapabilities();
    // Called at the start of every Draw; logs each change it makes.
    bool SetupBestShadowingMethod();
    bool CreateShadowBuffer(uint8 iSlot);
    bool CreateShadowBuffers();
    void DestroyShadowBuffer(uint8 iSlot);
    void DestroyShadowBuffers();
    bool SetupShadowBuffers();
    bool CreateSoftShadowTextures();
    bool AdjustSoftShadowTextureSize();
    bool SetupSoftShadowTextures();
    void DestroySoftShadowTextures();
    bool CreateShadowCasterMaterial();
    void DestroyShadowCasterMaterial();
    void DrawOnePixelBorderToSimulateBorderColor() {}

    //--------------------------------------------------------------------------
    // Sources, casters and receivers
    //--------------------------------------------------------------------------
    // Remembers the camera of the pass: its frustum, global position and
    // global forward direction. Draw calls it first.
    void SetCurrentCamera(Object* pCamera);
    Object* GetCurrentCamera() const { return pCamera; }
    bool PrepareShadowSources();
    bool BuildShadowCasterList(uint32 iSource);
    bool IsShadowInsideFrustum(uint32 iSource, const Object* pObject);
    bool ComputeShadowCastersBoundingBox(uint32 iSource);
    bool ComputeShadowReceiversBoundingBox();
    void ComputeViewFrustumBoundingBox(uint32 iSource, uint32 iCascade);
    bool BuildShadowReceiversRenderInfos();
    uint32 GetPreparedSourceCount() const { return iPreparedSourceCount; }
    uint32 GetSourceCount() const { return aSources.GetCount(); }
    ShadowSource& GetSource(uint32 i) { return aSources[i]; }
    const ShadowSource& GetSource(uint32 i) const { return aSources[i]; }
    const Box& GetCastersBox() const { return oCastersBox; }
    const Box& GetReceiversBox() const { return oReceiversBox; }
    uint32 GetReceiverRenderInfoCount() const { return oReceiverInfos.GetCount(); }
    const RenderInfo* GetReceiverRenderInfo(uint32 iKey) const { return oReceiverInfos.Get(iKey); }

    //--------------------------------------------------------------------------
    // Drawing
    //--------------------------------------------------------------------------
    // The shadow pass of a camera pass: true when every source drew and the
    // soft shadows, if in use, were applied.
    bool Draw(Object* pCamera);
    bool DrawShadowCasters(uint32 iSource, uint32 iMap);
    bool DrawShadowCaster(uint32 iSource, uint32 iMap, Object* pObject);
    bool DrawShadows(uint32 iSource) { return DrawShadowReceivers(iSource); }
    bool DrawShadowReceivers(uint32 iSource);
    bool DrawShadowReceiver(uint32 iSource, uint32 iKey, bool, bool);
    bool PrepareSoftShadows();
    bool ApplySoftShadows(float, float);

    // What a subset weighs in the shadow passes: the material's opacity
    // lerped towards the instance's override by its weight, 0 to 1.
    static float ComputeSubsetOpacity(const GFXMeshInstance* pInstance, uint32 iSubset, const GFXMaterial* pMaterial);
    // Makes the caster material draw the subset's depth: its sidedness,
    // filtering and, when the subset's texture can be alpha tested, that
    // texture with the alpha reference and the UV modifier. True with
    // alpha testing.
    bool SetupShadowCasterMaterial(const GFXMeshInstance* pInstance, uint32 iSubset, const GFXMaterial* pMaterial);

    //--------------------------------------------------------------------------
    // Cascaded maps of directional sources (RendererShadowMaps.cpp)
    //--------------------------------------------------------------------------
    bool CSM_Prepare(uint32 iSource);
    void CSM_ComputeViewFrustumNearFar(uint32 iSource);
    void CSM_ComputeSplitDistances(uint32 iSource);
    void CSM_ComputeViewFrustum(uint32 iSource, uint32 iCascade);
    void CSM_ComputeViewFrustumPoints(uint32 iSource, uint32 iCascade);
    bool CSM_ComputeLightMatrices(uint32 iSource, uint32 iCascade);
    bool CSM_Draw(uint32 iSource);

    //--------------------------------------------------------------------------
    // Perspective maps of point faces and the trapezoidal maps
    // (RendererShadowMaps.cpp)
    //--------------------------------------------------------------------------
    bool PSM_Prepare(uint32 iSource);
    bool PSM_Draw(uint32 iSource);
    bool TSM_Prepare(uint32 iSource);
    bool TSM_Draw(uint32 iSource);
    bool TSM_ComputeLightMatrices(uint32 iSource);
    void TSM_ComputeViewFrustumPoints(uint32 iSource);
    void TSM_ComputeLightPostPerspectiveTrapezoidal(uint32 iSource, Object* pCamera, Vector3& t0, Vector3& t1,
                                                    Vector3& t2, Vector3& t3);
    bool TSM_ComputeLightTrapezoidalMatrix(uint32 iSource, Object* pCamera);

    //--------------------------------------------------------------------------
    // Where two lines of the light's projected plane meet
    // (RendererShadowMaps.cpp)
    //--------------------------------------------------------------------------
    // The lines through p0, p1 and through p2, p3, in x and y (z is 0).
    // Lines too close to parallel log a warning and give (0, 0).
    static void INTERSECT(Vector3& oOut, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);
    // The lines through (x0, y0), (x1, y1) and through (x2, y2), (x3, y3),
    // a vertical line's slope counting as 1e10. Parallel lines never meet:
    // false, the outputs left as they are.
    static bool Intersect_Lines(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                                float& fX, float& fY);
    friend struct RendererShadowMapsTestAccess;

private:
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    void EmptyLists();
    // Fills the source record of a light; false for a light it cannot use.
    bool FillSource(ShadowSource& o, const Object* pLight, uint8 iKind) const;
    bool CreateSoftShadowTexturesOfSize(uint16 iWidth, uint16 iHeight);

    Renderer* pRenderer = nullptr;
    GFXMaterial* pCasterMaterial = nullptr;
    GFXTexture* aBufferTextures[kMaxMaps] = {};
    uint32 aBufferObjects[kMaxMaps] = {};
    GFXTexture* pSoftTextureA = nullptr;
    GFXTexture* pSoftTextureB = nullptr;
    GFXTexture* pSoftTextureDepth = nullptr;
    uint32 iSoftObjectA = 0;
    uint32 iSoftObjectB = 0;
    Object* pCamera = nullptr;
    Vector3 vCameraPosition;
    Vector3 vCameraDirection;
    Frustum oCameraFrustum;
    Array<Object*> aCasters;
    Array<Object*> aReceivers;
    IntegerHashTable<RenderInfo> oReceiverInfos;
    Array<Object*> aLights;
    Array<ShadowSource> aSources;
    uint32 iPreparedSourceCount = 0;
    Matrix44 mTextureBias;
    float fMaxDistance = 1000.0f;
    float fFadeDistance = 700.0f;
    float fDepthBias = 0.0f;
    Box oCastersBox;
    Box oReceiversBox;
    float fCasterMinScreenSize = 0.03f;
    Array<Vector3> aClipPolygon;
    Array<Vector3> aClipBufferA;
    Array<Vector3> aClipBufferB;
    bool bEnabled = true;
    bool bSoftShadowsSupported = false;
    bool bSoftShadowsWanted = true;
    bool bRenderToTexture = false;
    bool bSoftShadowsInUse = true;
    bool bFixedResolution = false;
    bool bNormalAttenuation = false;
    uint8 iMaxCascadeCount = 4;
    uint8 iMaxPCFSampleCount = 8;
    uint8 iCascadeCount = 0;
    uint8 iPCFSampleCount = 0;
    uint16 iBufferSize = 512;
    uint8 iWantedCascadeCount = 3;
    uint8 iWantedPCFSampleCount = 4;
    uint16 iWantedMapSize = 512;
    uint8 iWantedBlurShiftU = 1;
    uint8 iWantedBlurShiftV = 1;
    uint8 iBlurShiftU = 0;
    uint8 iBlurShiftV = 0;
    uint8 iWantedBlurPassCount = 1;
    uint8 iBlurPassCount = 1;
    bool bDebug = false;
};

} // namespace EngineCore
} // namespace Torvane
