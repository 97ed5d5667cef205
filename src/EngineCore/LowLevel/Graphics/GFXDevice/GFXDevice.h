//------------------------------------------------------------------------------
// The graphics device: the engine's one facade over the graphics API.
//
// Each operation that reaches the API switches on the driver code and calls
// the version named after the operation and the driver (Init_GLES). This
// platform runs OpenGL ES 1.1 (driver 2); the other drivers exist as empty
// versions with fixed answers (GFXEmptyDriver.h), and operations no driver of
// this platform implements answer from the dispatcher. Main thread only; no
// locks. Only the GLES folder calls OpenGL ES.
//
// Sections: driver versions; start and stop; frame; render target and
// viewport; lights; state shortcuts; 2D; back-end entry points; display;
// the device record (header and capabilities, internal data, draw inputs,
// device state).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

namespace Torvane
{
namespace EngineCore
{

class Buffer;
class GFXDeviceContext;
class GFXCurve;
struct GFXEntityAnchor;
class GFXFont;
class GFXIndexBuffer;
class GFXLight;
class GFXMaterial;
class GFXMesh;
class GFXPolygonTrailInstance;
struct GFXParticle;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Resource;

// Declares the per-driver versions of the device's operations. The NULL
// driver has only the first three.
#define QEL_GFX_DEVICE_INIT_VERSIONS(D)                                                                      \
    bool Init_##D(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,       \
                  uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,                \
                  bool bLowRenderLevel, bool bLowestRenderLevel);                                            \
    bool Shutdown_##D();                                                                                     \
    GFXRenderTarget* CreateWindowRenderTarget_##D(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,       \
                                                  bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,  \
                                                  void* pWindow, bool bLowestRenderLevel);
#define QEL_GFX_DEVICE_DRIVER_VERSIONS(D)                                                                    \
    QEL_GFX_DEVICE_INIT_VERSIONS(D)                                                                          \
    bool SetSwapInterval_##D(uint8 iInterval);                                                               \
    bool HandleGraphicContextLoss_##D();                                                                     \
    void DrawPrimitives_##D();                                                                               \
    bool EnableRenderToFramebuffer_##D(uint32 iFramebuffer);                                                 \
    bool DisableRenderToFramebuffer_##D();                                                                   \
    bool EnableRenderToTexture_##D(uint32 iFramebuffer);                                                     \
    bool DisableRenderToTexture_##D();                                                                       \
    bool CreateHardwareVertexBuffer_##D(uint32* pName, uint32 iStride, uint32 iSize, uint32 iUsage,          \
                                        uint32 iFlags);                                                      \
    bool UpdateHardwareVertexBuffer_##D(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,       \
                                        uint32 iLockOption);                                                 \
    void DestroyHardwareVertexBuffer_##D(uint32* pName);                                                     \
    bool CreateHardwareIndexBuffer_##D(uint32* pName, uint32 iIndexSize, uint32 iSize, uint32 iUsage,        \
                                       uint32 iFlags);                                                       \
    bool UpdateHardwareIndexBuffer_##D(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,        \
                                       uint32 iLockOption);                                                  \
    void DestroyHardwareIndexBuffer_##D(uint32* pName);                                                      \
    bool CreateHardwareRenderBuffer_##D(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight,        \
                                        uint32* pExtra);                                                     \
    void DestroyHardwareRenderBuffer_##D(uint32* pName, uint32* pExtra);                                     \
    bool CreateHardwareTexture2D_##D(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight,           \
                                     uint32 iLevels, uint32 iUsage, uint32 iUnused, const void* pData,       \
                                     uint32 iDataFormat, uint32* pExtra0, uint32* pExtra1, uint32 iUnused2); \
    bool UpdateHardwareTexture2D_##D(uint32 iName, uint32 iLevel, uint32 iX, uint32 iY, uint32 iWidth,       \
                                     uint32 iHeight, uint32 iRowLength, const void* pData,                   \
                                     uint32 iDataFormat, uint32 iUnused0, uint32 iUnused1);                  \
    void DestroyHardwareTexture2D_##D(uint32* pName, uint32* pExtra0, uint32* pExtra1);

// Render-to-texture objects: every driver but GX and GU.
#define QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(D)                                                            \
    bool CreateRenderToTextureObject_##D(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer);      \
    void DestroyRenderToTextureObject_##D(uint32* pFramebuffer);
// Render-to-framebuffer objects: GL, GLES, GLES2 and PSGL.
#define QEL_GFX_DEVICE_FRAMEBUFFER_OBJECT_VERSIONS(D)                                                        \
    bool CreateRenderToFramebufferObject_##D(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer);  \
    void DestroyRenderToFramebufferObject_##D(uint32* pFramebuffer);

class GFXDevice
{
public:
    enum Driver : uint32
    {
        kDriverNone = 0,
        kDriverGL = 1,
        kDriverGLES = 2, // OpenGL ES 1.1, the only driver with bodies
        kDriverGLES2 = 3,
        kDriverD3D = 4,
        kDriverGX = 5,
        kDriverGU = 6,
        kDriverPSGL = 7,
        kDriverNULL = 9,
    };

    enum OutputRoute : uint8
    {
        kOutputRouteDefault = 0,
    };

    struct DisplayMode
    {
        uint16 iWidth;
        uint16 iHeight;
    };

    // A render-to-texture or render-to-framebuffer object as the device keeps
    // it, so that it can be rebuilt after the graphics context is lost.
    struct FBOData
    {
        GFXTexture* pColor;
        GFXTexture* pDepth;
        uint32* pHandle;
    };

    // One of the device's growable vertex buffers used as a ring.
    struct DynamicBuffer
    {
        GFXVertexBuffer* pBuffer;
        uint32 iRangeStart;
        uint32 iNextFree;
    };

    // Fog of the next draw, written by the renderer with bFog. The three
    // switches are per object: the first (distance fog) and the third
    // (combined) only reach programs; the second, height fog, cannot be drawn
    // by the fixed-function pipeline, which then draws no fog at all.
    struct FogParameters
    {
        GFXColor cColor = GFXColor(0x000000FFu);
        float fDensity = 0.0f;
        float fStart = 0.0f;
        float fEnd = 0.0f;
        // Height-fog level, height-fog density factor, distance-fog start.
        float aHeightFog[3] = {0.0f, 1.0f, 0.0f};
        bool bDistanceFog = false;
        bool bHeightFog = false;
        bool bCombinedFog = false;
    };

    // What the setup steps of a pass found, in aPerDrawFlags.
    enum PerDrawFlag : uint32
    {
        kPerDrawSkinning = 0,
        kPerDrawSkinningByProgram = 1,
        kPerDrawModelScaled = 2,
        kPerDrawVertexColors = 3,
        kPerDrawBlending = 4,
        kPerDrawTextureAlphaIsOpacity = 5,
        kPerDrawFlagCount = 6,
    };

    //--------------------------------------------------------------------------
    // Programs (GFXDevicePrograms.cpp). No driver of this platform builds
    // one: the caches stay empty and the per-pass steps take the
    // fixed-function variants.
    //--------------------------------------------------------------------------
    // A back-end handle is usable when it is neither of these.
    static const uint32 kProgramNone = 0;
    static const uint32 kProgramFailed = 0xFFFFFFFFu;
    static bool IsProgramHandleUsable(uint32 iHandle)
    {
        return iHandle != kProgramNone && iHandle != kProgramFailed;
    }

    struct VertexProgram
    {
        uint32 iHandle;
        void* pBackEndData;
        // Counted in device-memory category 19 while the program lives.
        uint16 iCompiledSize;
        char* pSource;
    };
    struct FragmentProgram
    {
        uint32 iHandle;
        void* pBackEndData;
        uint16 iCompiledSize;
        char* pSource;
    };
    struct LinkedProgram
    {
        uint32 iHandle;
        void* pBackEndData;
        uint32 aTable0[16];
        uint32 aTable1[96];
        uint32 aTable2[192];
        uint32 aTable3[8];
    };

    // Vertex configuration of the current pass; the comment of each field
    // gives its lowest bit in the generic vertex identifier.
    struct VPUConfig
    {
        uint8 iSkinInfluences;      // 0: influences when skinning by program
        uint8 iDirLights;           // 3
        uint8 iPointLights;         // 5
        uint8 iMarkedPointLights;   // 32
        uint8 bPreLitVertexColors;  // 7
        uint8 bVertexAlpha;         // 23
        uint8 bPerPixelLighting;    // 8
        uint8 bTangentSpace;        // 21
        uint8 bLightMap;            // 22
        uint8 bFog0;                // 24: first per-object fog term
        uint8 bFog1;                // 25: alternative (height) fog
        uint8 bFog2;                // 30: third term
        uint8 bSecondTexCoords;     // 26
        uint8 iLightingData;        // 28
        uint8 bFresnel;             // 29
        uint8 bVertexSpecular;      // 27
        uint8 aGenerationKinds[8];  // stages 0-3 at 9, 12, 15, 18: 0 none, 1 kind 1, 2 planar, 3 projected
        uint8 aTextureMatrix[8];    // stages 0-3 at 11, 14, 17, 20
    };

    // Fragment configuration of the current pass, likewise.
    struct FPUConfig
    {
        uint8 iDirLights;               // 32: per-pixel lights only
        uint8 iPointLights;             // 35
        uint8 iMarkedPointLights;       // 39
        uint8 iEffectType;              // 0: adjusted texture effect type
        uint8 iConstant;                // 8: always 1
        uint8 bVertexAlpha;             // 6
        uint8 bFog;                     // 9
        uint8 bAlphaTest;               // 30
        uint8 bSpecularMap;             // 14
        uint8 bNormalMap;               // 15
        uint8 bNormalMapAlpha;          // 22
        uint8 bLightMap;                // 21
        uint8 bSharpLighting;           // 16
        uint8 bPixelSpecular;           // 17
        uint8 bNormalMapOnBaseCoords;   // 18
        uint8 bSpecularMapOnBaseCoords; // 19
        uint8 bAlphaMode2;              // 23
        uint8 bFresnelOpacity;          // 24
        uint8 bFresnelColor;            // 25
        uint8 bFresnelInverted;         // 26
        uint8 iReserved;                // 27: always 0
        uint8 bEffectWeakened;          // 28
        uint8 bNormalWeakened;          // 29
        float fEffectFactor;
        float fNormalFactor;
        uint8 bProjectedBaseMap;        // 20
        uint8 bProjectedEffectMap;      // 31
        uint8 bFramebufferBaseMap;      // 7
    };

    GFXDevice();
    ~GFXDevice();

    //--------------------------------------------------------------------------
    // Driver versions
    //--------------------------------------------------------------------------
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GL)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GLES)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GLES2)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(D3D)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GX)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(GU)
    QEL_GFX_DEVICE_DRIVER_VERSIONS(PSGL)
    QEL_GFX_DEVICE_INIT_VERSIONS(NULL)
    QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(GL)
    QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(GLES)
    QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(GLES2)
    QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(D3D)
    QEL_GFX_DEVICE_TEXTURE_OBJECT_VERSIONS(PSGL)
    QEL_GFX_DEVICE_FRAMEBUFFER_OBJECT_VERSIONS(GL)
    QEL_GFX_DEVICE_FRAMEBUFFER_OBJECT_VERSIONS(GLES)
    QEL_GFX_DEVICE_FRAMEBUFFER_OBJECT_VERSIONS(GLES2)
    QEL_GFX_DEVICE_FRAMEBUFFER_OBJECT_VERSIONS(PSGL)
    void Suspend_D3D(bool bSuspend);
    bool DrawBatteryIcon_GU();

    // OpenGL ES back end: bytes of one level of a texture format at that
    // level's size (sides of 0 count as 1); 0 for formats it refuses.
    static uint32 GetTextureLevelSize_GLES(uint32 iFormat, uint32 iWidth, uint32 iHeight);
    // One attachment of a framebuffer object as the back end reads it from
    // its texture: present or not, the hardware name and the usage byte.
    struct AttachmentInfo
    {
        GFXTexture* pTexture;
        uint32 iName;
        uint8 iUsage;
        bool bPresent;
    };
    // Render-to-texture (bFramebufferKind false) and render-to-framebuffer
    // objects from their attachments; the texture forms call these.
    bool CreateFramebufferObject_GLES(const AttachmentInfo& oColor, const AttachmentInfo& oDepth,
                                      bool bFramebufferKind, uint32* pFramebuffer);
    bool EnableFramebufferObject_GLES(bool bFramebufferKind, uint32 iFramebuffer);
    bool DisableFramebufferObject_GLES(bool bFramebufferKind);
    void DestroyFramebufferObject_GLES(bool bFramebufferKind, uint32* pFramebuffer);
    uint32 SaveFramebufferBinding_GLES() const;
    // DrawAgain when only the model matrix changed and it keeps the culling
    // as applied: the indexed buffer draw of DrawPrimitives_GLES, with the
    // matrices the only state sent; false, drawing nothing, otherwise.
    bool DrawAgain_GLES(GFXDeviceContext& oContext);
    // The index source's count, or its shadow count when smaller in a shadow
    // pass. CountIndexedDraw: the statistics of an indexed draw of iCount.
    uint32 GetIndexedDrawCount_GLES() const;
    void CountIndexedDraw(uint32 iCount);

    //--------------------------------------------------------------------------
    // Start and stop
    //--------------------------------------------------------------------------
    // Logs the device report, picks the driver, creates the window's render
    // target and initialises the back end on the GL context current on this
    // thread. True when the device is initialised afterwards.
    bool Init(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,
              uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,
              bool bLowRenderLevel, bool bLowestRenderLevel);
    // Releases what the device holds and shuts the back end down; true at
    // once when not initialised.
    bool Shutdown();
    bool IsInitialized() const { return bInitialized; }
    bool IsSuspended() const { return bSuspended; }
    // Only devices that can be suspended (none on this platform) change.
    void Suspend(bool bSuspend);
    // Drops the draw inputs that hold references.
    bool Reset();
    // Rebuilds the framebuffer objects and the program caches.
    bool HandleGraphicContextLoss();
    // Whether the graphics context was lost since the last recovery: the
    // back end notices it when presenting fails with a lost context; the
    // platform layer (or a test) may report it too.
    bool IsGraphicContextLost() const { return bGraphicContextLost; }
    void SetGraphicContextLost(bool bLost) { bGraphicContextLost = bLost; }

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // False when the current context cannot begin a scene.
    bool BeginScene(bool bClearColor, bool bClearDepth, bool bClearStencil);
    bool EndScene();
    // Clears the current target; with bSetViewport the viewport is set up
    // first. Alpha is written only into render-to-texture targets.
    bool Clear(bool bColor, bool bDepth, bool bStencil, bool bSetViewport, GFXColor cColor, bool bRed,
               bool bGreen, bool bBlue, bool bAlpha);
    // Presents the frame unless suspended and rolls the frame statistics.
    bool Swap();
    // Fades the whole viewport toward the colour by the factor (0 to 1).
    bool BlendColor(GFXColor cColor, float fFactor);

    //--------------------------------------------------------------------------
    // Render target and viewport
    //--------------------------------------------------------------------------
    // Makes the target (or none) the one the following draws go to; the
    // device keeps a reference on it.
    bool SetRenderTarget(GFXRenderTarget* pTarget);
    GFXRenderTarget* GetRenderTarget() const { return pRenderTarget; }
    GFXRenderTarget* GetMainRenderTarget() const { return pMainRenderTarget; }
    // The current target's viewport in pixels, requested on the context,
    // and the 2D aspect factor (fAspect times the viewport's height over its
    // width, inverted when the 2D layer is turned by 90 degrees).
    void SetupViewport(float fAspect);
    // Stores min(value, 4) clamped to 0 as a byte and hands it to the back end.
    bool SetSwapInterval(int32 iInterval);
    bool SetOutputRoute(OutputRoute eRoute);

    //--------------------------------------------------------------------------
    // Texture stages of the current context: what each stage samples, how it
    // addresses and filters, where its coordinates come from and which
    // texture matrix moves them. Requested state only; the context sends it.
    //--------------------------------------------------------------------------
    // Addressing from the material's addressing mode (force-clamp turns wrap
    // and mirror into clamp); filters, anisotropy and LOD bias from its
    // filtering mode. Unknown modes leave the stage's values.
    void SetupTextureFilteringAndAddressing(const GFXMaterial* pMat, uint32 iStage, bool bNoMip, bool bForceClamp);
    // The stage loaders: the overridden map first, then the material's map,
    // else the dummy texture. They answer true (the noise loader false when
    // the noise texture cannot be made).
    bool SetupBaseTexture(uint32 iStage);
    bool SetupEffectTexture(uint32 iStage);
    bool SetupNormalTexture(uint32 iStage);
    bool SetupSpecularTexture(uint32 iStage);
    bool SetupLightMapTexture(uint32 iStage);
    bool SetupNoiseTexture(uint32 iStage);
    bool SetupDummyTexture(uint32 iStage);
    // Coordinate generation of the modifier's mapping kind, then the texture
    // matrix of its animated offset and scale combined with the caller's
    // offset, scale and rotation (centre u, centre v, angle in radians). The
    // caller switches the texture matrix off first; it is switched on only
    // when something moves the coordinates.
    void SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* pModifier, const Vector2& vOffset,
                                     const Vector2& vScale, const Vector3& vRotation, uint32 iStage);
    // The light map's coordinates become (u * scale.u + offset.u,
    // v * scale.v + offset.v), as constant waves of its modifier.
    bool SetLightMapMappingModifier(const Vector2& vOffset, const Vector2& vScale);

    //--------------------------------------------------------------------------
    // Lights of the next draw
    //--------------------------------------------------------------------------
    // Files the light by kind; a light without red, green and blue is ignored.
    void AddLight(GFXLight* pLight);
    // Empties the per-draw and per-pass lists, keeping their memory.
    void RemoveAllLights();

    //--------------------------------------------------------------------------
    // Draw inputs, draw passes, projectors, stereo mask and occlusion
    // (GFXDeviceDraw.cpp, GFXDeviceProjectors.cpp)
    //--------------------------------------------------------------------------
    // What the caller asks of a draw; every caller passes kDrawPassAll.
    enum DrawPass : uint32
    {
        kDrawPassAll = 15,
    };

    // A texture projector touching the object of the next draw. The record
    // takes no reference on its map: the projector object keeps it alive.
    struct GFXProjector
    {
        Matrix44 mWorldToProjector;
        Matrix44 mProjection;
        float fClipMin;
        float fClipMax;
        GFXColor cColor;
        // 0 alpha blended, 1 multiplied, 2 added, 3 modulated x2.
        uint8 iBlendMode;
        GFXMaterial::TextureMapType eMapType;
        Resource* pMap;
    };

    // Draw-input setters: each input holds one reference on what it points
    // to; the same pointer again changes nothing. True.
    // Every draw sets them all, mostly to what they hold: that case stays
    // inline.
    bool SetMaterial(GFXMaterial* p) { return p == pMaterial || ReplaceInput(pMaterial, p); }
    bool SetVertexSource(GFXVertexBuffer* p) { return p == pVertexSource || ReplaceInput(pVertexSource, p); }
    bool SetIndexSource(GFXIndexBuffer* p) { return p == pIndexSource || ReplaceInput(pIndexSource, p); }
    bool SetColorSource(GFXVertexBuffer* p) { return p == pColorSource || ReplaceInput(pColorSource, p); }
    bool SetTangentSource(GFXVertexBuffer* p) { return p == pTangentSource || ReplaceInput(pTangentSource, p); }
    bool SetLightMapSource(GFXVertexBuffer* p) { return p == pLightMapSource || ReplaceInput(pLightMapSource, p); }
    bool SetLightMap(GFXTexture* p) { return p == pLightMap || ReplaceInput(pLightMap, p); }
    // The overriding map and its source kind (a GFXMaterial::TextureMapType);
    // the same resource again keeps the kind too.
    void SetMaterialOverriddenBaseMap(Resource* p, uint8 iKind)
    {
        if (p != pBaseMapOverride) ReplaceOverriddenMap(pBaseMapOverride, iBaseMapOverrideKind, p, iKind);
    }
    void SetMaterialOverriddenEffectMap(Resource* p, uint8 iKind)
    {
        if (p != pEffectMapOverride) ReplaceOverriddenMap(pEffectMapOverride, iEffectMapOverrideKind, p, iKind);
    }
    void SetMaterialOverriddenNormalMap(Resource* p, uint8 iKind)
    {
        if (p != pNormalMapOverride) ReplaceOverriddenMap(pNormalMapOverride, iNormalMapOverrideKind, p, iKind);
    }
    void SetMaterialOverriddenSpecularMap(Resource* p, uint8 iKind)
    {
        if (p != pSpecularMapOverride)
            ReplaceOverriddenMap(pSpecularMapOverride, iSpecularMapOverrideKind, p, iKind);
    }
    // The slot lets go of its reference and takes one on p. True.
    static bool ReplaceInput(GFXMaterial*& pSlot, GFXMaterial* p);
    static bool ReplaceInput(GFXVertexBuffer*& pSlot, GFXVertexBuffer* p);
    static bool ReplaceInput(GFXIndexBuffer*& pSlot, GFXIndexBuffer* p);
    static bool ReplaceInput(GFXTexture*& pSlot, GFXTexture* p);
    static void ReplaceOverriddenMap(Resource*& pSlot, uint8& iSlotKind, Resource* p, uint8 iKind);
    // Every override back to "no override".
    void ResetMaterialOverrides();
    // Slot 0 to 3; another slot is refused.
    bool SetShadowColorTexture(uint8 iSlot, GFXTexture* p);
    bool SetShadowDepthTexture(uint8 iSlot, GFXTexture* p);
    bool SetTileOffsetAndScale(const Vector2& vOffset, const Vector2& vScale);
    // The camera's axes, position and rotation are taken from the view; a
    // null inverse is computed.
    bool SetViewMatrix(const Matrix44* pView, const Matrix44* pViewInverse);
    bool SetModelMatrix(const Matrix44* pModel, const Matrix44* pModelInverse);
    // Clears what one pass's setup left: programs, colour material and the
    // per-draw results.
    void PostDrawCleanup();

    // Draws the material on the vertex source with the lights and
    // projectors of the next draw, in as many passes as the per-pass light
    // limits need. False when wireframe is asked of the GLES driver, or a
    // pass could not be set up and no lower limit was left to try.
    bool Draw(bool bWireframe, bool bInvertCulling, DrawPass ePass, float fOpacity, float fDepthBias,
              float fLineWidth);
    // Draws once more what the last Draw set up, under the current model
    // matrix: only the matrices and the culling are requested again. The
    // caller vouches that no other input of the draw changed since, but for
    // those an unlit fixed-function pass does not read (the specular
    // override, the normal map's strength, per-pixel lighting). False,
    // drawing nothing, when that draw cannot be repeated so: it drew
    // nothing, took more than one pass, had lights, projectors, skinning,
    // a light map or a map modifier (their set-up reads the model), ran
    // programs, or another draw came after it.
    bool DrawAgain();
    // One additive pass per projector over what the draw drew.
    void DrawProjectorPasses(float fDepthBias);
    // One instanced draw of the vertex source for the queries; false when
    // the context refuses the instances.
    bool SubmitInstancedOcclusionQueries(uint32 iCount, const Matrix44* pMatrices, const uint32* pQueries);

    // Appends a projector of the next draw; nothing when the array cannot
    // grow.
    void AddProjector(const Matrix44* pWorldToProjector, const Matrix44* pProjection, float fClipMin,
                      float fClipMax, GFXMaterial::TextureMapType eMapType, Resource* pMap, GFXColor cColor,
                      uint8 iBlendMode);
    // The projector material and its two ramp textures; what cannot be made
    // stays null. True.
    bool CreateProjectorMaterial();
    // True when the material exists, else the creation's answer.
    bool CheckProjectorMaterial();
    void ReleaseProjectorMaterial();
    // Inverts the stencil of every second row (or column) of the current
    // target, for interlaced stereo; false when it cannot be drawn.
    bool PrepareStencilForStereoRendering(bool bInterlaceRows);

    //--------------------------------------------------------------------------
    // Fixed-function pass setup: the draw inputs of one lighting pass become
    // requested state of the current context. Each step returns true.
    //--------------------------------------------------------------------------
    // Matrices, fill, culling, blending, fog, material, lights, then the
    // depth function.
    bool SetupRS();
    bool SetupRS_Matrices();
    bool SetupRS_FillMode();
    bool SetupRS_CullMode();
    // The culling SetupRS_CullMode requests for the model matrix: the face
    // culling switch, the culled face, the normalising switch, and whether
    // the model scales.
    struct ModelCulling
    {
        uint32 bCullFace;
        uint32 eCullFace;
        uint32 bNormalize;
        bool bScaled;
    };
    ModelCulling GetModelCulling() const;
    bool SetupRS_AlphaBlending();
    bool SetupRS_Fog();
    bool SetupRS_Material();
    bool SetupRS_Lights();
    // The vertex unit: configuration, then skinning and streams (the
    // programmable variant with vertex programs). False only when the
    // configuration fails, which it never does.
    bool SetupVPU();
    // Fills the vertex configuration and the skinning flags; expects a
    // vertex source.
    bool SetupVPUConfig();
    // Processor skinning when needed, then the streams.
    bool SetupVPU_FFP();
    // Skins the vertex source into the skinning ring; false when the ring
    // cannot hold it.
    bool SetupVPU_SkinningC();
    // Binds the pass's vertex streams on the current context.
    bool SetupVPU_Streams();
    // The second vertex step: nothing to do without programs.
    bool SetupVPU2();
    bool SetupVPU2_FFP();

    //--------------------------------------------------------------------------
    // Fragment unit of a pass: the fragment configuration, then the texture
    // combiner chain of the fixed-function pipeline (GFXDeviceCombiners.cpp)
    //--------------------------------------------------------------------------
    // The configuration, then the programmable variant with fragment programs
    // and the fixed-function one otherwise; false when the variant fails
    // (only a program that cannot be made does).
    bool SetupFPU();
    // Fills oFPUConfig for the pass; reads the vertex configuration and the
    // vertex-colour flag of the vertex step. True.
    bool SetupFPUConfig();
    // Turns the material's maps into combiner stages of the current context
    // and clears the textures of the stages past the chain. True.
    bool SetupFPU_FFP();

    //--------------------------------------------------------------------------
    // Shadow receivers (GFXDeviceShadows.cpp): the shadow manager's second
    // drawing of every receiver, with the shadow slots' maps projected onto
    // it. Slots are used from 0 up to the first one without a texture.
    //--------------------------------------------------------------------------
    // Resets the current context to the receiver pass: the frame buffer is
    // multiplied by the shadow stages' colour, or in alpha mode the shadow
    // term is added into alpha. True.
    bool DrawShadowBegin(bool bAlphaMode);
    // Draws the current geometry as a receiver with the slot matrices; the
    // light and the bias serve receiver programs only. A receiver that
    // cannot be set up, or without fog in the fixed pipeline, is skipped.
    // True.
    bool DrawShadow(bool bAlphaMode, const Vector3* pLightPosition, const Vector3* pLightDirection, float fValue,
                    float fDepthBias);
    // Turns depth comparison off on the slot stages and leaves the pass.
    bool DrawShadowEnd();
    // The slot's map on the stage, the stages above it emptied (a depth map
    // with the fixed pipeline takes the next stage for the shadow colour).
    bool SetupShadowColorTexture(uint8 iSlot, uint32 iStage);
    bool SetupShadowDepthTexture(uint8 iSlot, uint32 iStage);
    // Slot 0's colour map projected in screen space; false without one.
    bool DrawSoftShadowBegin();
    bool DrawSoftShadow();
    bool DrawSoftShadowEnd();

    //--------------------------------------------------------------------------
    // State shortcuts and odds
    //--------------------------------------------------------------------------
    bool SetColorBufferAcces(bool bRed, bool bGreen, bool bBlue, bool bAlpha);
    bool SetColorBufferAcces(bool bAll) { return SetColorBufferAcces(bAll, bAll, bAll, bAll); }
    bool SetDepthBufferAcces(bool bTest, bool bWrite);
    bool SetDefaultFont(GFXFont* pFont);
    bool GetDefaultFont(GFXFont** ppFont) const;
    void EnableShadersDumping(bool bDump) { bDumpShaders = bDump; }
    bool DrawProfilerStatistics() { return false; }
    bool DrawBatteryIcon();
    void* GetDirect3DDevice() const { return nullptr; }

    //--------------------------------------------------------------------------
    // Full-screen effects (GFXDeviceSfx.cpp): one screen-covering quad per
    // effect between DrawSfxBegin and DrawSfxEnd. Almost every effect is a
    // special program pair and answers false without programs; the flat
    // colour and a few texture effects have fixed-function forms. False
    // always means that nothing was drawn.
    //--------------------------------------------------------------------------
    // How an effect's output meets the frame.
    enum SfxBlendType : uint8
    {
        kSfxBlendReplace = 0,
        kSfxBlendAlpha = 1,
        kSfxBlendMultiply = 2,
        kSfxBlendMultiply2 = 3,
        kSfxBlendAdd = 4,
    };
    // Requests the blending of a blend type at an opacity on the current
    // context; types past 4 leave the context as it is.
    static void SetupSfxBlending(SfxBlendType eType, float fOpacity);
    bool DrawSfxBegin();
    bool DrawSfxEnd();
    bool DrawSfxColor(GFXColor cColor, SfxBlendType eType, float fOpacity);
    bool DrawSfxColorCopy(GFXTexture* pColor);
    bool DrawSfxDepthCopy(GFXTexture* pDepth);
    bool DrawSfxColorAndDepthCopy(GFXTexture* pColor, GFXTexture* pDepth);
    bool DrawSfxAlphaReplicate(GFXTexture* pTexture);
    bool DrawSfxByPass(GFXTexture* pTexture, SfxBlendType eType, float fOpacity);
    bool DrawSfxApplySoftShadows(GFXTexture* pSoftShadows);
    bool DrawSfxDistortionMesh(GFXTexture* pTexture, GFXMesh* pMesh);
    bool DrawSfxDistortionGrid(GFXTexture* pTexture, GFXVertexBuffer* pGrid);
    bool DrawSfxBlurU(GFXTexture* pTexture, SfxBlendType eType, float fOpacity);
    bool DrawSfxBlurV(GFXTexture* pTexture, SfxBlendType eType, float fOpacity);
    bool DrawSfxShadowBlurU(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, GFXTexture* pDepth, float,
                            float, float);
    bool DrawSfxShadowBlurV(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, GFXTexture* pDepth, float,
                            float, float);
    bool DrawSfxSobelU(GFXTexture* pTexture, SfxBlendType eType, float);
    bool DrawSfxSobelV(GFXTexture* pTexture, SfxBlendType eType, float);
    bool DrawSfxHiPass(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float a, float b);
    bool DrawSfxLuminance(GFXTexture* pTexture, SfxBlendType eType, float fOpacity);
    bool DrawSfxSaturation(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, GFXTexture* pSecond,
                           float fAmount);
    bool DrawSfxContrast(GFXTexture* pTexture, SfxBlendType eType, float fAmount);
    bool DrawSfxMonochrome(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float fRed, float fGreen,
                           float fBlue);
    bool DrawSfxDistortion(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float fStrength, float fSpeed,
                           float fScale);
    bool DrawSfxDistortionMap(GFXTexture* pTexture, SfxBlendType eType, float fOpacity, float fStrength,
                              GFXTexture* pMap, float fMapOffsetU, float fMapOffsetV, float fMapScaleU,
                              float fMapScaleV, uint8 iClampU, uint8 iClampV);
    bool DrawSfxVelocityBlur(GFXTexture* pTexture, SfxBlendType eType, float fStrength, GFXTexture* pSecond,
                             const Matrix44& mCurrent, const Matrix44& mPrevious);
    bool DrawSfxDepthBlend(GFXTexture* pColor, SfxBlendType eType, float fOpacity, GFXTexture* pDepth, float fNear,
                           float fFar, float d, float e);
    bool DrawSfxDepthOutline(GFXColor cColor, SfxBlendType eType, float fOpacity, float fFactor, float fThickness,
                             float fStart, float fEnd, GFXTexture* pDepth, float fNear, float fFar);
    bool DrawSfxSSAO(GFXColor cParameters, SfxBlendType eType, float fOpacity, float a, GFXTexture* pDepth,
                     float fNear, float fFar);
    bool DrawSfxMLAAColorEdgeDetection(GFXTexture* pColor, float fThreshold);
    bool DrawSfxMLAABlendWeightCalculation(GFXTexture* pEdges, GFXTexture* pAreaTable);
    bool DrawSfxMLAANeighborhoodBlending(GFXTexture* pColor, GFXTexture* pBlendWeights);

    //--------------------------------------------------------------------------
    // Curves, grass and the ground grid (GFXDeviceCurves.cpp): geometry the
    // device generates into its curve and grass rings, between Begin and End
    // (the grid brackets itself).
    //--------------------------------------------------------------------------
    // False when the curve ring cannot hold 512 vertices (or, without a
    // fixed-function pipeline, when the curve program cannot be set).
    bool DrawCurveBegin();
    // A line strip of the curve's points (kind 0) or of its evaluation in
    // subdivisions per segment, its colour running from the start colour
    // to the end colour with the alpha scaled by the factor. True when
    // nothing is to be drawn; false when the ring cannot hold the strip or
    // the subdivisions give no strip at all (none, or more vertices than a
    // buffer holds).
    bool DrawCurve(GFXCurve* pCurve, uint32 iSubdivisions, bool bAdditive, float fAlphaFactor);
    bool DrawCurveEnd();
    // False when the grass ring cannot hold 1,024 vertices or the program
    // path fails.
    bool DrawGrassBegin();
    // One textured blade per anchor, its top swayed by the wind, in as few
    // batches as the ring allows. Filter modes: 0 nearest, 1 linear, 2
    // trilinear, 3 nearest without mipmaps, 4 linear without; others leave
    // the stage's filters.
    bool DrawGrass(const GFXEntityAnchor* pAnchors, uint32 iCount, GFXTexture* pTexture, float fAlphaReference,
                   float fWindAmplitude, float fWindSpeed, uint8 iFilterMode);
    bool DrawGrassEnd();
    // Lines every spacing out to count spacings in the plane y = 0, every
    // tenth in its own colour, and the axes; false when the curve ring
    // cannot hold them.
    bool DrawGrid(float fSpacing, uint32 iCount, GFXColor cColor, GFXColor cTenthColor, bool bShowAxes);

    //--------------------------------------------------------------------------
    // Programs: caches, files, debug lists and the programmable per-pass
    // steps (GFXDevicePrograms.cpp)
    //--------------------------------------------------------------------------
    // Offers every compiled file ("*.vpo", "*.fpo") of the folder to the
    // create operations; always false.
    bool PreloadShaders(String sFolder);
    // Destroys every program (linked, vertex, fragment); they are rebuilt on
    // next use. True.
    bool ReloadShaders();
    void DestroyVertexPrograms();
    void DestroyFragmentPrograms();
    void DestroyLinkedPrograms();
    // Writes the source under the work path's "Shaders" folder when dumping
    // is on.
    void DumpProgramToFile(uint64 iId, const char* pSource, bool bSpecial, bool bFragment);
    // One line of program file names, for the script debug functions.
    String GetShadersThatDidCompileAsString(bool bDecode) const;
    String GetShadersThatFailedToCompileAsString() const;
    // 0 without vertex (fragment) programs; else the packed configuration.
    uint64 GetGenericVertexProgramID(const VPUConfig& oConfig) const;
    uint64 GetGenericFragmentProgramID(const FPUConfig& oConfig) const;
    // Makes the special pair current; false when a program is missing.
    bool SetupSpecialLinkedProgram(uint64 iVertexId, uint64 iFragmentId);
    bool SetupFPU_PFP();
    bool SetupVPU_PFP();
    bool SetupVPU2_PFP();
    bool SetupVPU_SkinningVP();

    //--------------------------------------------------------------------------
    // 2D (GFXDevice2D.cpp): an orthographic space of -1 to 1 on both axes,
    // y up, between Draw2DBegin and Draw2DEnd. Each shape writes its vertices
    // into the 2D rendering buffer, used as a ring, and draws them at once.
    //--------------------------------------------------------------------------
    // Where a shape's vertices go: the locked range of the 2D ring.
    struct Draw2DVertices
    {
        uint8* pData;
        uint32 iStride;
        int32 iPosition;
        int32 iTexCoord;
        bool bFixed;
        // Vertex i at (x, y, 0) with texture coordinate (u, v).
        void Set(uint32 i, float x, float y, float u, float v) const;
    };

    // False when the 2D buffer cannot hold 4,096 vertices or, without a
    // fixed-function pipeline, a special program cannot be created.
    bool Draw2DBegin(bool bKeepOrientation, float fAspect);
    bool Draw2DEnd();
    bool Draw2DLine(const Vector2& p0, const Vector2& p1, GFXColor cColor, uint8 iBlendKind);
    // Corners in the 2D space of -1 to 1. Crops are fractions cut away on
    // each side; offset and scale map the full extent to texture coordinates.
    bool Draw2DRectangle(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled, GFXColor cColor,
                         uint8 iBlendKind, GFXTexture* pTexture, float fCropLeft, float fCropRight,
                         float fCropTop, float fCropBottom, float fOffsetU, float fOffsetV, float fScaleU,
                         float fScaleV, bool bClampU, bool bClampV, uint8 iFiltering);
    bool Draw2DRoundRectangle(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled, GFXColor cColor,
                              uint8 iBlendKind, GFXTexture* pTexture, float fCropLeft, float fCropRight,
                              float fCropTop, float fCropBottom, float fOffsetU, float fOffsetV, float fScaleU,
                              float fScaleV, bool bClampU, bool bClampV, uint8 iFiltering, float fRadius);
    // The four floats after the texture are not used.
    bool Draw2DEllipsoid(const Vector2& p0, const Vector2& p1, float fRotation, bool bFilled, GFXColor cColor,
                         uint8 iBlendKind, GFXTexture* pTexture, float, float, float, float, float fOffsetU,
                         float fOffsetV, float fScaleU, float fScaleV, bool bClampU, bool bClampV,
                         uint8 iFiltering, float fStartAngle, float fEndAngle);
    // Text in the box from vMin to vMax (GFXDevice2DText.cpp): wrapped,
    // aligned (horizontal 0 centre, 2 right, 3 justified when cut, else
    // left; vertical 0 centre, else top), clipped to a band, one draw per
    // glyph page. A null font takes the default font. The cursor is a byte
    // offset (0xFFFF none); glyphs outside [iFirstVisible, iEndVisible)
    // keep their space. False without a usable font or room in the ring.
    bool Draw2DText(const Vector2& vMin, const Vector2& vMax, float fRotation, const char* pText, bool bUTF8,
                    bool bRightToLeft, GFXFont* pFont, GFXColor cColor, uint8 iBlendKind, float fTextSize,
                    uint8 iHAlign, uint8 iVAlign, bool bFixedWidth, float fCharSpacing, float fLineSpacing,
                    uint16 iCursor, GFXColor cCursorColor, uint16 iFirstVisible, uint16 iEndVisible, uint16, uint16,
                    float, float, float fClipTop, float fClipBottom, bool bMipmaps, bool, GFXVertexBuffer*);
    // Shared by the shapes and the text. The placement turns the shape about
    // its centre without distortion on screen (the model matrix is not
    // applied here).
    void Draw2DBuildPlacement(const Vector2& vCentre, float fRotation);
    // The colour as the stages need it: doubled by the shape itself when the
    // device cannot scale in its stages.
    GFXColor Draw2DStageColor(GFXColor cColor) const;
    // Blending on with the blend kind, and stage 1 for the modulation kind.
    void Draw2DSetupBlending(uint8 iBlendKind);
    // Vertices for n more in the ring, locked; false when the lock fails.
    bool Draw2DReserve(uint32 n, Draw2DVertices& o);
    // Unlocks the reserved range and draws it with the primitive type.
    void Draw2DCommit(uint32 n, uint32 ePrimitive);

    //--------------------------------------------------------------------------
    // Device resources: temporary resources of the resource factory owned by
    // the device, and the six growable buffers of the immediate-mode paths.
    //--------------------------------------------------------------------------
    // An 8 x 8 white texture in the device's 32-bit colour format.
    bool CreateDummyTexture();
    // Writes the dummy texture (null before initialisation); true when set.
    bool GetDummyTexture(GFXTexture** ppTexture) const;
    // 64 x 64 random unit vectors packed as c, s, c, s in 0..254.
    bool CreateNoiseTexture();
    // Creates the noise texture only when missing; true when it exists.
    bool CheckNoiseTexture();
    // A material with default settings.
    bool CreateDummyMaterial();
    // The static five-vertex unit quad (0,0) (1,0) (1,1) (0,1) (0,0), u = x, v = y.
    bool Create2DQuadBuffer();
    bool Create2DRenderingBuffer(uint32 iVertexCount);
    bool CreateSkinningBuffer(uint32 iVertexCount);
    bool CreateParticleBuffer(uint32 iVertexCount);
    bool CreateTrailBuffer(uint32 iVertexCount);
    bool CreateGrassBuffer(uint32 iVertexCount);
    bool CreateCurveBuffer(uint32 iVertexCount);
    // At least the vertex count: created when missing, else grown (2D by
    // 1,024-vertex steps, curves by 256, the others to exactly the count);
    // true when already large enough.
    bool Check2DRenderingBuffer(uint32 iVertexCount);
    bool CheckSkinningBuffer(uint32 iVertexCount);
    bool CheckParticleBuffer(uint32 iVertexCount);
    bool CheckTrailBuffer(uint32 iVertexCount);
    bool CheckGrassBuffer(uint32 iVertexCount);
    bool CheckCurveBuffer(uint32 iVertexCount);
    // Quad texture coordinates over whole quads (4 or 6 vertices) of a range.
    bool InitGrassBufferRange(uint32 iFirst, uint32 iCount);
    bool InitParticleBufferRange(uint32 iFirst, uint32 iCount);
    void ReleaseDummyTexture();
    void ReleaseNoiseTexture();
    void ReleaseDummyMaterial();
    void Destroy2DQuadBuffer();
    void Destroy2DRenderingBuffer();
    void DestroySkinningBuffer();
    void DestroyParticleBuffer();
    void DestroyTrailBuffer();
    void DestroyGrassBuffer();
    void DestroyCurveBuffer();
    // A point list: iCount positions (three floats) iStride bytes apart, in
    // one colour and point size. Not drawn on this platform: false.
    bool DrawPoints(const void* pPoints, uint32 iCount, uint32 iStride, GFXColor cColor, float fPointSize);

    //--------------------------------------------------------------------------
    // Back-end entry points: each forwards to the current driver.
    //--------------------------------------------------------------------------
    void DrawPrimitives();
    bool EnableRenderToFramebuffer(uint32 iFramebuffer);
    bool DisableRenderToFramebuffer();
    bool EnableRenderToTexture(uint32 iFramebuffer);
    bool DisableRenderToTexture();
    bool CreateRenderToTextureObject(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer);
    // Once initialised, the handle variable is 0 afterwards whatever the driver.
    void DestroyRenderToTextureObject(uint32* pFramebuffer);
    bool CreateRenderToFramebufferObject(GFXTexture* pColor, GFXTexture* pDepth, uint32* pFramebuffer);
    void DestroyRenderToFramebufferObject(uint32* pFramebuffer);
    bool CreateHardwareVertexBuffer(uint32* pName, uint32 iStride, uint32 iSize, uint32 iUsage, uint32 iFlags);
    bool UpdateHardwareVertexBuffer(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                    uint32 iLockOption);
    void DestroyHardwareVertexBuffer(uint32* pName);
    bool CreateHardwareIndexBuffer(uint32* pName, uint32 iIndexSize, uint32 iSize, uint32 iUsage, uint32 iFlags);
    bool UpdateHardwareIndexBuffer(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                   uint32 iLockOption);
    void DestroyHardwareIndexBuffer(uint32* pName);
    bool CreateHardwareRenderBuffer(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight, uint32* pExtra);
    void DestroyHardwareRenderBuffer(uint32* pName, uint32* pExtra);
    bool CreateHardwareTexture2D(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight, uint32 iLevels,
                                 uint32 iUsage, uint32 iUnused, const void* pData, uint32 iDataFormat,
                                 uint32* pExtra0, uint32* pExtra1, uint32 iUnused2);
    bool UpdateHardwareTexture2D(uint32 iName, uint32 iLevel, uint32 iX, uint32 iY, uint32 iWidth, uint32 iHeight,
                                 uint32 iRowLength, const void* pData, uint32 iDataFormat, uint32 iUnused0,
                                 uint32 iUnused1);
    void DestroyHardwareTexture2D(uint32* pName, uint32* pExtra0, uint32* pExtra1);
    // No driver of this platform has cube textures, occlusion queries or
    // programs: these answer false (or do nothing) on every driver.
    bool CreateHardwareTextureCUBE(uint32* pName, uint32 iFormat, uint32 iSize, uint32 iLevels, uint32 iUsage,
                                   const void* const aFaces[6]);
    bool UpdateHardwareTextureCUBE(uint32 iName, uint32 iLevel, uint32 iSize, const void* const aFaces[6]);
    void DestroyHardwareTextureCUBE(uint32* pName);
    bool CreateOcclusionQuery(uint32* pQuery);
    void DestroyOcclusionQuery(uint32 iQuery);
    bool BeginOcclusionQuery(uint32 iQuery);
    void EndOcclusionQuery(uint32 iQuery);
    bool CheckOcclusionQuery(uint32 iQuery, uint32* pCount);
    // Occlusion queries from a back end that has them. When one is set, the
    // four query entry points (create, destroy, check, instanced submission)
    // are its answers; none of this platform's drivers has one, so it stays
    // null and the entry points keep their fixed answers.
    class OcclusionQueryBackEnd
    {
    public:
        virtual ~OcclusionQueryBackEnd() {}
        virtual bool Create(uint32* pQuery) = 0;
        virtual void Destroy(uint32 iQuery) = 0;
        // False while the query's result is not ready.
        virtual bool Check(uint32 iQuery, uint32* pCount) = 0;
        virtual bool SubmitInstanced(GFXDevice& oDevice, uint32 iCount, const Matrix44* pMatrices,
                                     const uint32* pQueries) = 0;
    };
    OcclusionQueryBackEnd* pOcclusionQueryBackEnd = nullptr;
    // Capability beside bOcclusionQueries: queries must be issued in random
    // order (false on every driver here).
    bool bRandomOcclusionQueryOrder = false;
    bool CompileVertexProgram(VertexProgram& oProgram, const char* pSource, const Buffer* pCode);
    bool CompileFragmentProgram(FragmentProgram& oProgram, const char* pSource, const Buffer* pCode);
    bool CreateGenericVertexProgram(uint64 iId, const Buffer* pCode);
    bool CreateSpecialVertexProgram(uint64 iId, const Buffer* pCode);
    bool CreateGenericFragmentProgram(uint64 iId, const Buffer* pCode);
    bool CreateSpecialFragmentProgram(uint64 iId, const Buffer* pCode);
    // The pair: vertex identifier in the low 64 bits, fragment in the high.
    bool CreateGenericLinkedProgram(const uint128& iPair);
    bool CreateSpecialLinkedProgram(const uint128& iPair);
    bool DestroyVertexProgram(uint32 iHandle);
    bool DestroyFragmentProgram(uint32 iHandle);
    bool DestroyLinkedProgram(uint32 iHandle);

    //--------------------------------------------------------------------------
    // Particles, trails and the ocean (GFXDeviceParticles.cpp,
    // GFXDeviceOcean.cpp). Particles and trails are modes bracketed by their
    // Begin and End; the ocean draws the current sources by itself.
    //--------------------------------------------------------------------------
    // What one trail draw holds: the newest segments and the first breaks.
    static const uint32 kMaxTrailSegments = 1023;
    static const uint32 kMaxTrailBreaks = 256;
    // False when the particle buffer cannot be readied or, with a depth
    // texture (soft particles), without programs.
    bool DrawParticlesBegin(GFXTexture* pDepthTexture, float fNear, float fFar);
    // The first count particles as quads; arrays beyond the buffer are drawn
    // in further batches. Always true.
    bool DrawParticles(const GFXParticle* pParticles, uint32 iCount, GFXTexture* pTexture, bool bAdditive,
                       bool bObjectSpace, float fOpacity, bool bFacingUp, bool bRotate, bool bVelocityOriented,
                       float fSoftness);
    bool DrawParticlesEnd();
    bool DrawTrailBegin();
    // What the particle and trail modes share once their ring is ready: the
    // ring as vertex and colour source, then solid, depth-tested, unlit,
    // alpha-blended drawing without alpha test, culling, fog or offset.
    void SetupRingDraw(GFXDeviceContext* p, const DynamicBuffer& oRing, uint32 eShadeModel);
    // One trail as a strip, split at its breaks. Always true.
    bool DrawTrail(const GFXPolygonTrailInstance* pInstance, float fOpacity);
    bool DrawTrailEnd();
    // The current sources as the ocean surface. Always true.
    bool DrawOcean(GFXTexture* pDepthTexture, float fDepthAttenuation, float fNear, float fFar,
                   bool bRefractFrameBuffer, GFXColor cUnderwaterFogColor, float fUnderwaterFogDensity,
                   GFXColor cSurfaceColor, GFXTexture* pReflection, GFXTexture* pRefraction, GFXTexture* pNormalMap,
                   const Vector2& vNormalMapScroll, float fNormalMapTiling, GFXTexture* pFoamMap,
                   const Vector2& vFoamMapScroll, float fFoamMapTiling, float fWavesAmplitude,
                   float fReflectionNoiseScale, float fRefractionNoiseScale, float fFresnelPower, float fFresnelBias,
                   float fSurfaceColorMaxDistance, bool bWireframeMode);
    // What the programmable ocean reads besides the device record.
    struct OceanProgramInputs
    {
        const GFXTexture* pDepthTexture;
        float fDepthAttenuation, fNear, fFar;
        bool bRefractFrameBuffer;
        GFXColor cUnderwaterFogColor;
        float fUnderwaterFogDensity;
        GFXColor cSurfaceColor;
        Vector2 vNormalMapScroll;
        float fNormalMapTiling;
        Vector2 vFoamMapScroll;
        float fFoamMapTiling, fWavesAmplitude, fReflectionNoiseScale, fRefractionNoiseScale, fFresnelPower,
            fFresnelBias, fSurfaceColorMaxDistance;
    };
    // Scale and offset of the current tile (vTileScale, vTileOffset) as a
    // matrix on texture coordinates.
    Matrix44 ComputeTileMatrix() const;
    // The programmable ocean's vertex and fragment constants, and stages 0
    // and 1 projected through the reflection and refraction matrices.
    void SetupOceanProgramConstants(GFXDeviceContext* p, const OceanProgramInputs& o);

    //--------------------------------------------------------------------------
    // Display
    //--------------------------------------------------------------------------
    static bool DetectCurrentDisplayMode(DisplayMode& oMode);
    static String DetectPrimaryDisplayAdapter();
    // This platform offers only the current screen size.
    static bool DetectValidDisplayModes(Array<DisplayMode>& aModes);
    static Driver DetectBestDriver(bool bLowRenderLevel, bool bLowestRenderLevel);
    GFXRenderTarget* CreateWindowRenderTarget(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                              bool bFullScreen, bool bWindow, uint8 iMultisamplingTaps,
                                              void* pWindow, bool bLowestRenderLevel);
    bool GetFullScreenState() const;
    bool SwitchToFullScreen(uint16, uint16) { return false; }
    bool SwitchToWindowed() { return false; }

    //==========================================================================
    // The device record
    //==========================================================================
    uint32 eDriver;

    // Capabilities, cleared and filled by the back end's initialisation.
    uint32 iVendor;
    uint32 iAPIVersion;
    uint32 iMaxTextureUnits;
    uint32 iMaxTextureSize;
    uint32 iMaxPointSize;
    float fMinLineWidth;
    float fMaxLineWidth;
    uint32 iMaxLights;
    uint32 iMaxVertices;
    uint32 iMaxIndices;
    uint32 iMaxVertexProgramConstants;
    uint32 iMaxTextureImageUnits;
    uint32 iMaxAnisotropy;
    float fMaxMipmapBias;
    uint32 iColorFormat16;
    uint32 iColorFormat24;
    uint32 iColorFormat32;
    bool bFixedFunction;
    bool bTextureCombine;
    bool bVertexBuffers;
    bool bIndexBuffers;
    bool bDynamicVertexBuffers;
    bool bDynamicIndexBuffers;
    bool bTextureS3TC;
    bool bTexturePVRTC;
    bool bTextureETC1;
    bool bTexturePaletted;
    bool bTextureBGRA;
    bool bTextureMirroredRepeat;
    bool bTextureMipmaps;
    bool bTextureLODBias;
    bool bProjectors;
    bool bCombineForStages;
    bool bCombineForColors;
    bool bColorScaleInStages;
    bool bTextureCrossbar;
    bool bTextureAnisotropic;
    bool bTextureRectangle;
    bool bTextureNPOT;
    bool bDepthTextures;
    bool bVertexPrograms;
    bool bFragmentPrograms;
    bool bFramebufferObjects;
    bool bQuads;
    bool bFixedPointVertices;
    bool bOcclusionQueries;
    bool bFragmentConfigOption;
    bool bVendorIsNotNVIDIA;
    bool bTextureDepth24;
    // False makes the client force software-level settings.
    bool bHardwareRendering;
    // The device can be suspended.
    bool bSuspend;
    bool bTextureFormatOption;
    bool bMeshInstanceOption;
    bool bPackedVertexFormats;
    bool bShapeSortOption;
    bool bSoftwareSkinning;
    bool bNoTrilinearTextFiltering;
    bool bVertexColorsBGRA;
    bool bVendorIsImagination;
    bool bLinkedPrograms;
    bool bPlatformTextureOption;
    bool bFlipViewportY;
    bool bQueryFramebufferBinding;
    // Cameras can draw into render maps; their images come out upside down;
    // the frame buffer's colour must be saved around off-screen drawing.
    bool bRenderToTexture;
    bool bRenderToTextureFlipped;
    bool bSaveColorAroundOffscreen;
    uint8 iRedBits;
    uint8 iGreenBits;
    uint8 iBlueBits;
    uint8 iAlphaBits;
    uint8 iDepthBits;
    uint8 iStencilBits;
    char aRenderer[64];
    char aVersion[64];
    // Shadow-buffer capabilities, the same on every driver of this platform:
    // textures have no border colour, depth cannot be rendered into shadow
    // buffers, and shadows take no default depth bias.
    bool bTextureBorderColor = false;
    bool bDepthRender = false;
    float fDefaultShadowDepthBias = 0.0f;

    bool bInitialized;
    bool bSuspended;
    bool bGraphicContextLost;

    //--------------------------------------------------------------------------
    // Internal data: what the device owns.
    //--------------------------------------------------------------------------
    // The window's render target, held by the back end.
    GFXRenderTarget* pMainRenderTarget;
    GFXFont* pDefaultFont;
    GFXMaterial* pDummyMaterial;
    GFXTexture* pDummyTexture;
    GFXVertexBuffer* p2DQuadBuffer;
    GFXTexture* pNoiseTexture;
    GFXMaterial* pProjectorMaterial;
    GFXTexture* pProjectorTextureA;
    GFXTexture* pProjectorTextureB;
    PointerHashTable<FBOData> oFramebufferObjects;
    uint32 iFramebufferSaved;
    uint32 iFramebufferCurrent;
    PointerHashTable<FBOData> oTextureObjects;
    uint32 iTextureFramebufferSaved;
    uint32 iTextureFramebufferCurrent;
    DynamicBuffer o2DBuffer;
    DynamicBuffer oSkinningBuffer;
    DynamicBuffer oParticleBuffer;
    DynamicBuffer oTrailBuffer;
    DynamicBuffer oGrassBuffer;
    DynamicBuffer oCurveBuffer;
    IntegerHashTable64<VertexProgram> oGenericVertexPrograms;
    IntegerHashTable64<VertexProgram> oSpecialVertexPrograms;
    IntegerHashTable64<FragmentProgram> oGenericFragmentPrograms;
    IntegerHashTable64<FragmentProgram> oSpecialFragmentPrograms;
    IntegerHashTable128<LinkedProgram> oGenericLinkedPrograms;
    IntegerHashTable128<LinkedProgram> oSpecialLinkedPrograms;
    Array<uint32> aVertexBufferNames;
    Array<uint32> aIndexBufferNames;
    Array<uint32> aRenderBufferNames;
    Array<uint32> aTextureNames;
    // Lights per pass; only the draw's fallback lowers them.
    uint32 iMaxDirLightsVertex;
    uint32 iMaxDirLightsPixel;
    uint32 iMaxPointLightsVertex;
    uint32 iMaxPointLightsPixel;
    uint32 iMaxMarkedLightsVertex;
    uint32 iMaxMarkedLightsPixel;
    uint32 iMaxLightsVertex;
    uint32 iMaxLightsPixel;
    Array<DisplayMode> aDisplayModes;
    Array<uint16> aTextIndices;

    //--------------------------------------------------------------------------
    // Draw inputs: what the next draw uses.
    //--------------------------------------------------------------------------
    Vector2 vTileOffset;
    Vector2 vTileScale;
    Matrix44 mProjection;
    Matrix44 mView;
    Matrix44 mViewInverse;
    Matrix44 mModel;
    Matrix44 mModelInverse;
    Matrix44 aShadowMatrices[4];
    Matrix44 mSoftShadowMatrix;
    Array<const Matrix44*> aSkinningMatrices;
    Vector3 vCameraPosition;
    Quaternion qCameraRotation;
    Vector3 vCameraScale;
    Vector3 vCameraShear;
    Vector3 vCameraXAxis;
    Vector3 vCameraYAxis;
    Vector3 vCameraZAxis;
    GFXVertexBuffer* pVertexSource;
    GFXVertexBuffer* pColorSource;
    GFXVertexBuffer* pTangentSource;
    GFXIndexBuffer* pIndexSource;
    GFXVertexBuffer* pLightMapSource;
    GFXTexture* pLightMap;
    // Light-map texture-coordinate modifier: the mapping kind byte and the
    // byte of animated components, then the scale U, scale V, offset U,
    // offset V and a fifth wave.
    uint8 iLightMapModifierKind;
    uint8 iLightMapModifierFlags;
    Wave aLightMapModifiers[5];
    GFXMaterial* pMaterial;
    // Material overrides: a colour's alpha and a float's weight say how much.
    GFXColor cEmissiveOverride;
    GFXColor cAmbientOverride;
    GFXColor cDiffuseOverride;
    GFXColor cSpecularOverride;
    float fShininessOverride;
    float fShininessOverrideWeight;
    uint8 iBaseMapOverrideKind;
    uint8 iEffectMapOverrideKind;
    uint8 iNormalMapOverrideKind;
    uint8 iSpecularMapOverrideKind;
    Resource* pBaseMapOverride;
    Resource* pEffectMapOverride;
    Resource* pNormalMapOverride;
    Resource* pSpecularMapOverride;
    float fEffectIntensityOverride;
    float fEffectIntensityOverrideWeight;
    float fOpacityOverride;
    float fOpacityOverrideWeight;
    float fOpacityThresholdOverride;
    float fOpacityThresholdOverrideWeight;
    float fNormalMapStrengthOverride;
    float fNormalMapStrengthOverrideWeight;
    Vector2 vBaseMapOffset;
    Vector2 vBaseMapScale;
    Vector3 vBaseMapRotation;
    Vector2 vEffectMapOffset;
    Vector2 vEffectMapScale;
    Vector3 vEffectMapRotation;
    GFXColor cAmbientLight;
    // The emission the render-state step last worked out and the material,
    // override and ambient colours it came from: a run of draws of one
    // material asks for the same one again.
    struct EmissionMemo
    {
        bool bKnown = false;
        uint32 aColors[5] = {};
        GFXColor cEmission;
    };
    EmissionMemo oEmissionMemo;
    GFXColor cShadowColor;
    GFXColor cClearColor;
    bool bFog;
    FogParameters oFog;
    Array<GFXLight*> aDirLights;
    Array<GFXLight*> aPointLights;
    Array<GFXLight*> aMarkedPointLights;
    Array<GFXLight*> aPassDirLights;
    Array<GFXLight*> aPassPointLights;
    Array<GFXLight*> aPassMarkedPointLights;
    // Projectors of the next draw.
    Array<GFXProjector> aProjectors;

    //--------------------------------------------------------------------------
    // Device state
    //--------------------------------------------------------------------------
    bool bProjectorsAllowed;
    // 0 triangle list, 1 strip, 2 fan, 3 line list, 4 line strip.
    uint32 ePrimitiveType;
    float fOpacity;
    float fDepthBias;
    float fLineWidth;
    uint32 iAnisotropy;
    float fMipmapBias;
    bool bWireframe;
    bool bMirrored;
    bool bAdditivePass;
    bool bWriteRed;
    bool bWriteGreen;
    bool bWriteBlue;
    bool bWriteAlpha;
    bool bDepthTest;
    bool bDepthWrite;
    // Rotation of the 2D layer: 0, 90, 180 or -90 degrees.
    int16 iViewportRotation;
    bool bUseVertexPrograms;
    bool bUseFragmentPrograms;
    bool bFlipY;
    bool bPixelLighting;
    float fViewportAspectRatio;
    uint16 iViewportX;
    uint16 iViewportY;
    uint16 iViewportWidth;
    uint16 iViewportHeight;
    float fViewportInvWidth;
    float fViewportInvHeight;
    float fViewportWidth;
    float fViewportHeight;
    uint8 iSwapInterval;
    uint8 eOutputRoute;
    // The current render target, reference counted.
    GFXRenderTarget* pRenderTarget;
    GFXTexture* aShadowColorTextures[4];
    GFXTexture* aShadowDepthTextures[4];
    float aShadowSplitDistances[4];
    float fShadowFadeEnd;
    float fShadowFadeStart;
    float fShadowFilterRadius;
    uint8 iShadowSampleCount;
    bool bShadowNormalAttenuation;
    GFXTexture* pTextureObjectColor;
    GFXTexture* pTextureObjectDepth;
    GFXTexture* pFramebufferObjectColor;
    GFXTexture* pFramebufferObjectDepth;
    bool bInScene;
    bool bIn2D;
    bool bInShadow;
    bool bInParticles;
    bool bInTrail;
    bool bInGrass;
    bool bInCurve;
    bool bInSfx;
    // Results of a pass's setup steps, cleared after every pass: skinning
    // needed, skinning by program, model scaled, vertex colours drawn,
    // blending needed, texture alpha is opacity.
    bool aPerDrawFlags[kPerDrawFlagCount];
    // The last Draw can be drawn again by DrawAgain, with what its pass's
    // setup found before the cleanup cleared it. Any other draw clears it.
    bool bDrawRepeatable = false;
    bool aRepeatedPerDrawFlags[kPerDrawFlagCount] = {};
    float fRepeatedDrawOpacity = 0.0f;
    // The last processor skinning wrote the mesh's range into the skinning
    // ring; without it the pass binds no geometry.
    bool bSkinnedRangeWritten = false;
    bool bSoftParticles;
    float fDrawOpacity;
    // Pipeline configuration of the current pass.
    VPUConfig oVPUConfig = {};
    FPUConfig oFPUConfig = {};
    Timer oTimer;
    // Seconds on the device clock at the last Swap.
    float fTime;
    uint32 iDrawCalls;
    uint32 iTriangles;
    uint32 iVertices;
    uint32 iLastDrawCalls;
    uint32 iLastTriangles;
    uint32 iLastVertices;
    uint32 iCompiledShaders;
    uint32 iLastCompiledShaders;
    uint32 iLinkedShaders;
    uint32 iLastLinkedShaders;
    float fShaderCompileTime;
    float fLastShaderCompileTime;
    float fShaderLinkTime;
    float fLastShaderLinkTime;
    bool bDumpShaders;

private:
    bool CreateDynamicBuffer_(DynamicBuffer& o, uint8 eFormat, uint32 iThird, uint32 iCount);
    bool CheckDynamicBuffer_(DynamicBuffer& o, uint8 eFormat, uint32 iThird, uint32 iCount, uint8 eGrowth,
                             bool bCoordinates);
    bool InitQuadCoordinates_(DynamicBuffer& o, uint32 iFirst, uint32 iCount);
    // Zero, false and empty names: the state before a back end's probe.
    void ClearCapabilities();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;
    // Sets the material, the sources and the light map to null.
    void DropDrawInputs();
    // Releases the four overridden material maps.
    void ReleaseOverriddenMaps();
};

// True when the bound framebuffer is complete; else warns with its status.
bool CHECK_FRAMEBUFFER_STATUS();

// Requests the blend factors of a 2D blend kind on the current context:
// 0 alpha blending, 1 multiply by the source colour, 2 additive.
void GFXDevice_Draw2D_SetupAlphaBlending(uint32 iKind);

// Requests the blend factors of a projector's blend mode (0 to 3) on the
// context; other modes leave them.
void GFXDevice_Draw_SetupProjectorAlphaBlending(GFXDeviceContext* pContext, uint8 iBlendMode);

// The parabolic sine the rounded rectangle's corners are drawn with, for x in
// [-pi, pi] (an angle above pi is first brought down by 2 pi).
float GFXDevice_Draw2D_FastSin(float x);

} // namespace EngineCore
} // namespace Torvane
