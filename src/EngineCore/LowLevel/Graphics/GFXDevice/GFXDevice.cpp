//------------------------------------------------------------------------------
// Graphics device: record, start-up report, frame operations and lights.
// The dispatch to the drivers is in GFXDeviceDispatch.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <SDL/SDL.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Carries the device from start to stop and keeps the state a frame needs. Init picks a driver
// code and the later operations switch on it to reach the matching back end; the bInitialized flag
// that back end sets decides whether Shutdown and Reset do any work. A frame runs from BeginScene
// through the lights and draw inputs to EndScene and then Swap, and EndScene drops those inputs,
// so they must be set again for the next scene. Frame operations go through the current
// GFXDeviceContext, which SetRenderTarget switches along with the target. Draw inputs, the default
// font and the target are held by reference, while lights are kept as plain pointers.
const char* const kSeparator = "--------------------------------------------";
const int32 kLog = Log::kCategoryRendering;

// Takes the pointer itself by reference so that the slot is null afterwards. A second call on the
// same slot then does nothing, which lets several clean-up paths run one after another without
// releasing twice.
void ReleaseResource(Resource*& p)
{
    if (p) p->Release();
    p = nullptr;
}
} // namespace

// Starts every override at weight or alpha 0, which means "no override", and every texture scale
// at 1, so a draw made before any setter is called uses the plain material. Colours are packed
// with alpha in the low byte: 0x000000FF is opaque black. Split and fade distances start at
// FLT_MAX.
GFXDevice::GFXDevice()
    : eDriver(kDriverNone), bInitialized(false), bSuspended(false), bGraphicContextLost(false), pMainRenderTarget(nullptr),
      pDefaultFont(nullptr), pDummyMaterial(nullptr), pDummyTexture(nullptr), p2DQuadBuffer(nullptr),
      pNoiseTexture(nullptr), pProjectorMaterial(nullptr), pProjectorTextureA(nullptr),
      pProjectorTextureB(nullptr), iFramebufferSaved(0), iFramebufferCurrent(0), iTextureFramebufferSaved(0),
      iTextureFramebufferCurrent(0), o2DBuffer{}, oSkinningBuffer{}, oParticleBuffer{}, oTrailBuffer{},
      oGrassBuffer{}, oCurveBuffer{}, iMaxDirLightsVertex(3), iMaxDirLightsPixel(6), iMaxPointLightsVertex(3),
      iMaxPointLightsPixel(6), iMaxMarkedLightsVertex(3), iMaxMarkedLightsPixel(6), iMaxLightsVertex(6),
      iMaxLightsPixel(6), vTileOffset(0.0f, 0.0f), vTileScale(1.0f, 1.0f), vCameraScale(1.0f, 1.0f, 1.0f),
      vCameraXAxis(1.0f, 0.0f, 0.0f), vCameraYAxis(0.0f, 1.0f, 0.0f), vCameraZAxis(0.0f, 0.0f, 1.0f),
      pVertexSource(nullptr), pColorSource(nullptr), pTangentSource(nullptr), pIndexSource(nullptr),
      pLightMapSource(nullptr), pLightMap(nullptr), iLightMapModifierKind(0), iLightMapModifierFlags(0),
      pMaterial(nullptr), cEmissiveOverride(0u), cAmbientOverride(0u), cDiffuseOverride(0u),
      cSpecularOverride(0u), fShininessOverride(0.0f),
      fShininessOverrideWeight(0.0f), iBaseMapOverrideKind(0), iEffectMapOverrideKind(0),
      iNormalMapOverrideKind(0), iSpecularMapOverrideKind(0), pBaseMapOverride(nullptr),
      pEffectMapOverride(nullptr), pNormalMapOverride(nullptr), pSpecularMapOverride(nullptr),
      fEffectIntensityOverride(0.0f), fEffectIntensityOverrideWeight(0.0f), fOpacityOverride(0.0f),
      fOpacityOverrideWeight(0.0f), fOpacityThresholdOverride(0.0f), fOpacityThresholdOverrideWeight(0.0f),
      fNormalMapStrengthOverride(0.0f), fNormalMapStrengthOverrideWeight(0.0f), vBaseMapScale(1.0f, 1.0f),
      vEffectMapScale(1.0f, 1.0f), cAmbientLight(0x000000FFu), cShadowColor(0x888888FFu),
      cClearColor(0x000000FFu), bFog(false), bProjectorsAllowed(false), ePrimitiveType(0), fOpacity(1.0f),
      fDepthBias(0.0f), fLineWidth(1.0f), iAnisotropy(1), fMipmapBias(0.0f), bWireframe(false),
      bMirrored(false), bAdditivePass(false), bWriteRed(false), bWriteGreen(false), bWriteBlue(false),
      bWriteAlpha(false), bDepthTest(false), bDepthWrite(false), iViewportRotation(0), bUseVertexPrograms(false),
      bUseFragmentPrograms(false), bFlipY(false), bPixelLighting(false), fViewportAspectRatio(1.0f),
      iViewportX(0), iViewportY(0), iViewportWidth(0), iViewportHeight(0), fViewportInvWidth(0.0f),
      fViewportInvHeight(0.0f), fViewportWidth(0.0f), fViewportHeight(0.0f), iSwapInterval(1), eOutputRoute(0),
      pRenderTarget(nullptr), aShadowColorTextures{}, aShadowDepthTextures{},
      aShadowSplitDistances{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, fShadowFadeEnd(FLT_MAX),
      fShadowFadeStart(FLT_MAX), fShadowFilterRadius(0.5f), iShadowSampleCount(8),
      bShadowNormalAttenuation(false), pTextureObjectColor(nullptr), pTextureObjectDepth(nullptr),
      pFramebufferObjectColor(nullptr), pFramebufferObjectDepth(nullptr), bInScene(false), bIn2D(false),
      bInShadow(false), bInParticles(false), bInTrail(false), bInGrass(false), bInCurve(false), bInSfx(false),
      aPerDrawFlags{}, bSoftParticles(false), fDrawOpacity(0.0f), fTime(0.0f), iDrawCalls(0), iTriangles(0),
      iVertices(0), iLastDrawCalls(0), iLastTriangles(0), iLastVertices(0), iCompiledShaders(0),
      iLastCompiledShaders(0), iLinkedShaders(0), iLastLinkedShaders(0), fShaderCompileTime(0.0f),
      fLastShaderCompileTime(0.0f), fShaderLinkTime(0.0f), fLastShaderLinkTime(0.0f), bDumpShaders(false)
{
    // The capability members are not in the initialiser list, so they hold indeterminate values
    // until this call.
    ClearCapabilities();
    mViewInverse.SetZero();
    mModelInverse.SetZero();
    mSoftShadowMatrix.SetZero();
    oTimer.Reset();
}

GFXDevice::~GFXDevice()
{
    // Shutdown needs the driver and its context, so it comes before the remaining references are
    // dropped. The steps after it also serve a device that was never initialised, for which
    // Shutdown and Reset would return at once; on slots that are already null they change nothing.
    if (bInitialized) Shutdown();
    // A target set while the device never started is still held here.
    SetRenderTarget(nullptr);
    ReleaseOverriddenMaps();
    // Inputs set on a device that never started are held too.
    DropDrawInputs();
    // Each shadow slot holds its own reference, and the null setter gives it back. The bound
    // matches the four entries of both texture arrays.
    for (uint8 i = 0; i < 4; i++)
    {
        SetShadowColorTexture(i, nullptr);
        SetShadowDepthTexture(i, nullptr);
    }
}

void GFXDevice::ClearCapabilities()
{
    iVendor = iAPIVersion = iMaxTextureUnits = iMaxTextureSize = iMaxPointSize = 0;
    fMinLineWidth = fMaxLineWidth = 0.0f;
    iMaxLights = iMaxVertices = iMaxIndices = iMaxVertexProgramConstants = iMaxTextureImageUnits = 0;
    iMaxAnisotropy = 0;
    fMaxMipmapBias = 0.0f;
    iColorFormat16 = iColorFormat24 = iColorFormat32 = 0;
    // Listing the switches by address lets one loop clear them. A new capability flag has to be
    // added here or given a default in the class, otherwise it starts indeterminate, because the
    // constructor relies on this function. The shadow-buffer capabilities are absent because they
    // have defaults in the class.
    bool* aFlags[] = {&bFixedFunction,        &bTextureCombine,          &bVertexBuffers,
                      &bIndexBuffers,         &bDynamicVertexBuffers,    &bDynamicIndexBuffers,
                      &bTextureS3TC,          &bTexturePVRTC,            &bTextureETC1,
                      &bTexturePaletted,      &bTextureBGRA,             &bTextureMirroredRepeat,
                      &bTextureMipmaps,       &bTextureLODBias,          &bProjectors,
                      &bCombineForStages,     &bCombineForColors,        &bColorScaleInStages,
                      &bTextureCrossbar,      &bTextureAnisotropic,      &bTextureRectangle,
                      &bTextureNPOT,          &bDepthTextures,           &bVertexPrograms,
                      &bFragmentPrograms,     &bFramebufferObjects,      &bQuads,
                      &bFixedPointVertices,   &bOcclusionQueries,        &bFragmentConfigOption,
                      &bVendorIsNotNVIDIA,    &bTextureDepth24,          &bHardwareRendering,
                      &bSuspend,              &bTextureFormatOption,     &bMeshInstanceOption,
                      &bPackedVertexFormats,  &bShapeSortOption,         &bSoftwareSkinning,
                      &bNoTrilinearTextFiltering, &bVertexColorsBGRA,    &bVendorIsImagination,
                      &bLinkedPrograms,       &bPlatformTextureOption,   &bFlipViewportY,
                      &bQueryFramebufferBinding, &bRenderToTexture, &bRenderToTextureFlipped,
                      &bSaveColorAroundOffscreen};
    for (bool* p : aFlags) *p = false;
    bRandomOcclusionQueryOrder = false;
    iRedBits = iGreenBits = iBlueBits = iAlphaBits = iDepthBits = iStencilBits = 0;
    // Filling the whole buffers with zeros leaves both names as valid empty strings until a back
    // end writes them.
    memset(aRenderer, 0, sizeof(aRenderer));
    memset(aVersion, 0, sizeof(aVersion));
}

void GFXDevice::DropDrawInputs()
{
    // Each input holds a reference: the setters release it.
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetLightMapSource(nullptr);
    SetIndexSource(nullptr);
    SetLightMap(nullptr);
    SetMaterial(nullptr);
}

// The kind bytes are cleared together with the maps because a kind only has meaning for the
// resource in its slot. Safe to repeat: EndScene, Shutdown and the destructor all come through
// here, and empty slots are skipped.
void GFXDevice::ReleaseOverriddenMaps()
{
    ReleaseResource(pBaseMapOverride);
    ReleaseResource(pEffectMapOverride);
    ReleaseResource(pNormalMapOverride);
    ReleaseResource(pSpecularMapOverride);
    iBaseMapOverrideKind = iEffectMapOverrideKind = iNormalMapOverrideKind = iSpecularMapOverrideKind = 0;
}

//------------------------------------------------------------------------------
// Start and stop
//------------------------------------------------------------------------------
bool GFXDevice::Init(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight, bool bFullScreen, bool bWindow,
                     uint8 iMultisamplingTaps, bool bFullScreenEffects, void* pGraphicContainer,
                     bool bLowRenderLevel, bool bLowestRenderLevel)
{
    // A second call on a running device succeeds at once and ignores its arguments, so a new size
    // or mode needs a Shutdown first. A failed start leaves the flag false, and the next call goes
    // through the whole sequence again.
    if (bInitialized) return true;

    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Engine build    : %s", SystemUtils::GetEngineBuildString());
    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Size of bool    : %d", (int)sizeof(bool));
    Log::MessageF(kLog, "Size of float   : %d", (int)sizeof(float));
    Log::MessageF(kLog, "Size of uint8   : %d", (int)sizeof(uint8));
    Log::MessageF(kLog, "Size of uint16  : %d", (int)sizeof(uint16));
    Log::MessageF(kLog, "Size of uint32  : %d", (int)sizeof(uint32));
    Log::MessageF(kLog, "Size of uint64  : %d", (int)sizeof(uint64));
    // The real width of an address on this target (8), not the 4 of the
    // device the report was written for.
    Log::MessageF(kLog, "Size of uintptr : %d", (int)sizeof(uintptr_t));
    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "Support SSE     : %d", 0);
    Log::MessageF(kLog, "Support VFP     : %d", Math::DetectVFP() ? 1 : 0);
    Log::MessageF(kLog, "Support VFPU    : %d", 0);
    Log::MessageF(kLog, "Support NEON    : %d", 0);
    Log::Message(kLog, kSeparator);

    Log::MessageF(kLog, "Primary display adapter : %s", DetectPrimaryDisplayAdapter().GetBuffer());
    // The driver string and the memory size are optional: a null or empty string, or a size of 0,
    // just leaves its line out of the report.
    const char* pDriverInfo = SystemUtils::GetDeviceVideoDriverVersionString();
    if (pDriverInfo && pDriverInfo[0])
        Log::MessageF(kLog, "Primary display adapter driver infos : %s", pDriverInfo);
    if (const uint32 iVideoMemory = SystemUtils::GetDeviceVideoMemorySize())
        Log::MessageF(kLog, "Primary display adapter memory size : %dMb", (int)iVideoMemory);

    DisplayMode oCurrent;
    // This test passes even when no screen is known, because the detection then answers true with
    // 0 x 0. A report showing "0 x 0" means SDL video was not yet started.
    if (DetectCurrentDisplayMode(oCurrent))
        Log::MessageF(kLog, "Current display mode : %d x %d", oCurrent.iWidth, oCurrent.iHeight);
    Log::MessageF(kLog, "Desired display mode : %d x %d", iWidth, iHeight);
    Log::MessageF(kLog, "Desired multisampling taps : %d", iMultisamplingTaps);

    if (DetectValidDisplayModes(aDisplayModes))
    {
        Log::Message(kLog, kSeparator);
        Log::Message(kLog, "Valid display modes :");
        // The precision in "%.2d" pads the index to two digits, so entry 3 is printed as "03)".
        for (uint32 i = 0; i < aDisplayModes.GetCount(); i++)
            Log::MessageF(kLog, "%.2d) %d x %d", (int)i, aDisplayModes[i].iWidth, aDisplayModes[i].iHeight);
    }

    // The driver code must be stored before the window is created and before the switch below,
    // since both the dispatch and Shutdown go by it.
    eDriver = DetectBestDriver(bLowRenderLevel, bLowestRenderLevel);
    if (eDriver == kDriverNone)
    {
        Log::Warning(kLog, "Could not find a suitable 3D driver");
        return false;
    }

    // At the low render level the window is asked for 0 multisampling taps, whatever the caller
    // wanted.
    GFXRenderTarget* pWindowTarget = CreateWindowRenderTarget(iX, iY, iWidth, iHeight, bFullScreen, bWindow,
                                                              bLowRenderLevel ? 0 : iMultisamplingTaps,
                                                              pGraphicContainer, bLowestRenderLevel);
    if (!pWindowTarget)
    {
        Log::Warning(kLog, "Could not create 3D window");
        return false;
    }
    // The back end starts on the window's target as the current one; the
    // reference the creation gave is the current target's.
    if (pRenderTarget) pRenderTarget->Release();
    pRenderTarget = pWindowTarget;

    // The back end sets the initialised flag; its answer adds nothing.
    switch (eDriver)
    {
// The parameter is used only beside ##, so its argument is pasted as written and not
// macro-expanded first. That is what makes NULL give kDriverNULL and Init_NULL instead of pasting
// the value of the standard NULL macro. Using D on its own in the body would break this.
#define QEL_GFX_INIT_CASE(D)                                                                                 \
    case kDriver##D:                                                                                         \
        Init_##D(iX, iY, iWidth, iHeight, bFullScreen, bWindow, iMultisamplingTaps, bFullScreenEffects,       \
                 pGraphicContainer, bLowRenderLevel, bLowestRenderLevel);                                    \
        break;
        QEL_GFX_INIT_CASE(GL)
        QEL_GFX_INIT_CASE(GLES)
        QEL_GFX_INIT_CASE(GLES2)
        QEL_GFX_INIT_CASE(D3D)
        QEL_GFX_INIT_CASE(GX)
        QEL_GFX_INIT_CASE(GU)
        QEL_GFX_INIT_CASE(PSGL)
        QEL_GFX_INIT_CASE(NULL)
#undef QEL_GFX_INIT_CASE
    default:
        break;
    }

    // Reads the flag the back end has just set. The main target belongs to the back end and may be
    // missing, hence the separate test before its effect supports are switched.
    if (bInitialized)
    {
        if (pMainRenderTarget)
        {
            pMainRenderTarget->EnableFSFXSupport(bFullScreenEffects);
            pMainRenderTarget->EnableFSAASupport(bFullScreenEffects);
        }
        Log::Message(kLog, "Graphic device initialized !");
    }
    // The result is ignored: Init answers with the initialised flag alone, so missing shader files
    // do not make the start fail.
    PreloadShaders(Kernel::GetInstance()->GetWorkPath() + "Shaders");
    return bInitialized;
}

// The order matters: everything the device owns goes first, while the driver is still up to
// destroy the hardware objects behind it, and the back end goes last. Reset must also run before
// the back end stops, since it does nothing once bInitialized is false. The answer is that of the
// driver's own shutdown.
bool GFXDevice::Shutdown()
{
    if (!bInitialized) return true;
    Log::Message(kLog, "Graphic device shutting down...");
    if (GetFullScreenState()) SwitchToWindowed();
    ReleaseOverriddenMaps();
    SetDefaultFont(nullptr);
    RemoveAllLights();
    aSkinningMatrices.RemoveAll(false);
    ReleaseProjectorMaterial();
    ReleaseDummyTexture();
    ReleaseNoiseTexture();
    ReleaseDummyMaterial();
    Destroy2DQuadBuffer();
    Destroy2DRenderingBuffer();
    DestroySkinningBuffer();
    DestroyParticleBuffer();
    DestroyTrailBuffer();
    DestroyGrassBuffer();
    DestroyCurveBuffer();
    // Despite its name this only destroys the cached programs; they would be rebuilt on their next
    // use, and none follows here.
    ReloadShaders();
    Reset();
    // If another target is current, its reference is released here and the main target's context,
    // when it has one, becomes current for the back end's shutdown. If the main target is already
    // current, this returns at once.
    SetRenderTarget(pMainRenderTarget);
    switch (eDriver)
    {
    case kDriverGL:
        return Shutdown_GL();
    case kDriverGLES:
        return Shutdown_GLES();
    case kDriverGLES2:
        return Shutdown_GLES2();
    case kDriverD3D:
        return Shutdown_D3D();
    case kDriverGX:
        return Shutdown_GX();
    case kDriverGU:
        return Shutdown_GU();
    case kDriverPSGL:
        return Shutdown_PSGL();
    default:
        // The NULL driver's shutdown is never dispatched.
        return false;
    }
}

void GFXDevice::Suspend(bool bValue)
{
    // bSuspend is the capability and bSuspended the state. A device without the capability never
    // enters the suspended state, and repeating the present state returns early, so the driver
    // hears of each change once.
    if (!bSuspend || bSuspended == bValue) return;
    if (eDriver == kDriverD3D) Suspend_D3D(bValue);
    bSuspended = bValue;
}

bool GFXDevice::Reset()
{
    // Clears the draw state but leaves the device running: the render target, default font,
    // overridden maps and device buffers stay. Before initialisation it does nothing and still
    // answers true.
    if (!bInitialized) return true;
    DropDrawInputs();
    for (uint8 i = 0; i < 4; i++)
    {
        SetShadowColorTexture(i, nullptr);
        SetShadowDepthTexture(i, nullptr);
    }
    RemoveAllLights();
    aSkinningMatrices.RemoveAll(false);
    // Entry 0 is kPerDrawSkinning. It goes with the skinning matrices emptied above, so that no
    // later step takes the next draw for a skinned one.
    aPerDrawFlags[0] = false;
    return true;
}

bool GFXDevice::HandleGraphicContextLoss()
{
    // The tables change while their objects are destroyed: work on copies.
    Array<FBOData> aTextureObjects;
    // The copies keep the two textures and the address of the owner's handle variable. Recreating
    // through that same address puts the new object's name where the owner already looks, so
    // owners need not be told; the variable must therefore outlive its table entry.
    Array<FBOData> aFramebufferObjects;
    for (uint32 i = 0; i < oTextureObjects.GetCount(); i++) aTextureObjects.Add(oTextureObjects.GetAt(i));
    for (uint32 i = 0; i < oFramebufferObjects.GetCount(); i++)
        aFramebufferObjects.Add(oFramebufferObjects.GetAt(i));
    // Both kinds are destroyed completely before either is rebuilt, so no new object is created
    // while entries of the lost context remain in the tables.
    for (uint32 i = 0; i < aTextureObjects.GetCount(); i++) DestroyRenderToTextureObject(aTextureObjects[i].pHandle);
    for (uint32 i = 0; i < aFramebufferObjects.GetCount(); i++)
        DestroyRenderToFramebufferObject(aFramebufferObjects[i].pHandle);
    for (uint32 i = 0; i < aTextureObjects.GetCount(); i++)
        CreateRenderToTextureObject(aTextureObjects[i].pColor, aTextureObjects[i].pDepth,
                                    aTextureObjects[i].pHandle);
    for (uint32 i = 0; i < aFramebufferObjects.GetCount(); i++)
        CreateRenderToFramebufferObject(aFramebufferObjects[i].pColor, aFramebufferObjects[i].pDepth,
                                        aFramebufferObjects[i].pHandle);
    ReloadShaders();
    switch (eDriver)
    {
    case kDriverGL:
        HandleGraphicContextLoss_GL();
        break;
    case kDriverGLES:
        HandleGraphicContextLoss_GLES();
        break;
    case kDriverGLES2:
        HandleGraphicContextLoss_GLES2();
        break;
    case kDriverD3D:
        HandleGraphicContextLoss_D3D();
        break;
    case kDriverGX:
        HandleGraphicContextLoss_GX();
        break;
    case kDriverGU:
        HandleGraphicContextLoss_GU();
        break;
    case kDriverPSGL:
        HandleGraphicContextLoss_PSGL();
        break;
    default:
        break;
    }
    return true;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool GFXDevice::BeginScene(bool bClearColor, bool bClearDepth, bool bClearStencil)
{
    // When there is no current context, or it refuses the scene, the function leaves before
    // bInScene is set, so the caller must not go on to draw.
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext || !pContext->BeginScene()) return false;
    bInScene = true;
    // The viewport is set up once on either path: Clear does it itself through its fourth
    // argument, and without a clear it is done directly. The four trailing true values let the
    // clear reach all colour channels.
    if (bClearColor || bClearDepth || bClearStencil)
        Clear(bClearColor, bClearDepth, bClearStencil, true, cClearColor, true, true, true, true);
    else
        SetupViewport(1.0f);
    pContext->Reset();
    pContext->ApplyChanges();
    return true;
}

bool GFXDevice::EndScene()
{
    // Fog is off again after each scene, so a renderer that wants it has to set bFog every time.
    bFog = false;
    DropDrawInputs();
    ReleaseOverriddenMaps();
    RemoveAllLights();
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    // Cleared before the context test so that the device leaves the scene even when the context
    // has gone and the answer is false. The inputs, overrides and lights above are dropped in that
    // case too.
    bInScene = false;
    if (!pContext) return false;
    // Both program names are zeroed before the context is reset and its changes applied, so the
    // scene does not end with a program still selected.
    pContext->iVertexProgram = 0;
    pContext->iFragmentProgram = 0;
    pContext->Reset();
    pContext->ApplyChanges();
    return pContext->EndScene();
}

bool GFXDevice::Clear(bool bColor, bool bDepth, bool bStencil, bool bSetViewport, GFXColor cColor, bool bRed,
                      bool bGreen, bool bBlue, bool bAlpha)
{
    // The viewport comes first so that it is in place when the context clears. Without a current
    // context nothing is cleared, yet the answer is still true.
    if (bSetViewport) SetupViewport(1.0f);
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent())
        pContext->Clear(bColor, bDepth, bStencil, cColor, bRed, bGreen, bBlue, bAlpha);
    return true;
}

bool GFXDevice::Swap()
{
    // While suspended nothing is presented and the clock and statistics stand still too: fTime
    // keeps its value and the counters go on adding up until the next real swap.
    if (bSuspended) return true;
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent()) pContext->Swap();
    oTimer.Update();
    fTime = oTimer.GetElapsed();
    // The finished frame's counts are copied before they are zeroed, so readers of the iLast
    // values see a whole frame. After 120 draw calls iLastDrawCalls is 120 and iDrawCalls starts
    // again at 0.
    iLastDrawCalls = iDrawCalls;
    iLastTriangles = iTriangles;
    iLastVertices = iVertices;
    iLastCompiledShaders = iCompiledShaders;
    iLastLinkedShaders = iLinkedShaders;
    fLastShaderCompileTime = fShaderCompileTime;
    fLastShaderLinkTime = fShaderLinkTime;
    iDrawCalls = iTriangles = iVertices = iCompiledShaders = iLinkedShaders = 0;
    fShaderCompileTime = fShaderLinkTime = 0.0f;
    return true;
}

bool GFXDevice::BlendColor(GFXColor cColor, float fFactor)
{
    // If the 2D mode cannot start, the fade is skipped and the caller still gets true. Draw2DEnd
    // is not called then, as it pairs only with a successful begin.
    if (!Draw2DBegin(false, 1.0f)) return true;
    // Half intensity: the 2D stages scale colours by two.
    const float fAlpha = fFactor < 0.0f ? 0.0f : (fFactor > 1.0f ? 1.0f : fFactor);
    // Only the three colour channels are halved; a full red goes in at half and the doubling
    // stages bring it back to full. Alpha is the clamped factor itself: 0.25 covers a quarter, and
    // 1.7 counts as 1.
    const GFXColor cRectangle = GFXColor::FromBytes(
        GFXColor::FloatToByte(GFXColor::ToFloat(cColor.GetRed()) * 0.5f),
        GFXColor::FloatToByte(GFXColor::ToFloat(cColor.GetGreen()) * 0.5f),
        GFXColor::FloatToByte(GFXColor::ToFloat(cColor.GetBlue()) * 0.5f), GFXColor::FloatToByte(fAlpha));
    // The corners -1 and 1 span the whole 2D space. Blend kind 0 is alpha blending, which makes
    // the alpha above the strength of the fade.
    Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, cRectangle, 0, nullptr, 0.0f, 0.0f,
                    0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, true, true, 1);
    Draw2DEnd();
    return true;
}

//------------------------------------------------------------------------------
// Render target and viewport
//------------------------------------------------------------------------------
bool GFXDevice::SetRenderTarget(GFXRenderTarget* pTarget)
{
    // Setting the same target again must not disturb a draw in preparation, so it returns before
    // anything is dropped. A real change discards the draw inputs, lights and skinning matrices,
    // so these have to be set after the target.
    if (pTarget == pRenderTarget) return true;
    DropDrawInputs();
    RemoveAllLights();
    aSkinningMatrices.RemoveAll(false);
    if (pRenderTarget) pRenderTarget->Release();
    pRenderTarget = pTarget;
    if (!pTarget) return GFXDeviceContext::SetCurrent(nullptr);
    pTarget->AddRef();
    // A target without its own context leaves the previously current one in place; this counts as
    // success.
    if (!pTarget->GetDeviceContext()) return true;
    return GFXDeviceContext::SetCurrent(pTarget->GetDeviceContext());
}

bool GFXDevice::SetSwapInterval(int32 iInterval)
{
    // Both bounds: a negative interval would wrap to 255 frames per swap.
    iSwapInterval = (uint8)(iInterval < 0 ? 0 : (iInterval > 4 ? 4 : iInterval));
    // The clamped value is kept even when no driver takes it. A request of 7 is stored as 4 and -1
    // as 0; with no driver or the NULL one the answer is false.
    switch (eDriver)
    {
    case kDriverGL:
        return SetSwapInterval_GL(iSwapInterval);
    case kDriverGLES:
        return SetSwapInterval_GLES(iSwapInterval);
    case kDriverGLES2:
        return SetSwapInterval_GLES2(iSwapInterval);
    case kDriverD3D:
        return SetSwapInterval_D3D(iSwapInterval);
    case kDriverGX:
        return SetSwapInterval_GX(iSwapInterval);
    case kDriverGU:
        return SetSwapInterval_GU(iSwapInterval);
    case kDriverPSGL:
        return SetSwapInterval_PSGL(iSwapInterval);
    default:
        return false;
    }
}

bool GFXDevice::SetOutputRoute(OutputRoute eRoute)
{
    // The route is only recorded here; no driver is told of it.
    eOutputRoute = (uint8)eRoute;
    return true;
}

//------------------------------------------------------------------------------
// Lights
//------------------------------------------------------------------------------
void GFXDevice::AddLight(GFXLight* pLight)
{
    // The mask drops the alpha byte, so a light of 0x000000FF is black and adds nothing, while
    // 0x01000000 is kept. Directional lights are filed before the marked flag is looked at, so the
    // flag only sorts the other types. The lists store the bare pointer without taking a
    // reference: the light must live until RemoveAllLights.
    if (!pLight || (pLight->cColor.iRGBA & 0xFFFFFF00u) == 0) return;
    if (pLight->eType == GFXLight::kTypeDirectional)
        aDirLights.Add(pLight);
    else if (pLight->iFlags & GFXLight::kFlagMarked)
        aMarkedPointLights.Add(pLight);
    else
        aPointLights.Add(pLight);
}

void GFXDevice::RemoveAllLights()
{
    // The pass lists can point at the same lights as the draw lists, so both sets are emptied
    // together; otherwise a pass could still reach a light whose owner has freed it.
    aDirLights.RemoveAll(false);
    aPointLights.RemoveAll(false);
    aMarkedPointLights.RemoveAll(false);
    aPassDirLights.RemoveAll(false);
    aPassPointLights.RemoveAll(false);
    aPassMarkedPointLights.RemoveAll(false);
}

//------------------------------------------------------------------------------
// State shortcuts
//------------------------------------------------------------------------------
bool GFXDevice::SetColorBufferAcces(bool bRed, bool bGreen, bool bBlue, bool bAlpha)
{
    // The mask is recorded on the device even when no context is current; only the request to the
    // context depends on one.
    bWriteRed = bRed;
    bWriteGreen = bGreen;
    bWriteBlue = bBlue;
    bWriteAlpha = bAlpha;
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent())
        pContext->SetColorWriteMask(bRed, bGreen, bBlue, bAlpha);
    return true;
}

bool GFXDevice::SetDepthBufferAcces(bool bTest, bool bWrite)
{
    bDepthTest = bTest;
    bDepthWrite = bWrite;
    if (GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent())
    {
        pContext->RequestState(GFXDeviceContext::kDepthTest, bTest);
        pContext->RequestState(GFXDeviceContext::kDepthWrite, bWrite);
    }
    return true;
}

bool GFXDevice::SetDefaultFont(GFXFont* pFont)
{
    // The device holds a reference: text falls back to this font long after
    // its setter let go of it.
    if (pFont == pDefaultFont) return true;
    // The new font gains its reference before the old one loses its own, so a font kept alive only
    // through the old one survives the exchange. Null is accepted and simply empties the slot.
    if (pFont) pFont->AddRef();
    if (pDefaultFont) pDefaultFont->Release();
    pDefaultFont = pFont;
    return true;
}

bool GFXDevice::GetDefaultFont(GFXFont** ppFont) const
{
    // Hands out a borrowed pointer with no added reference. The answer is true even when no font
    // is set, so callers must test the pointer.
    if (ppFont) *ppFont = pDefaultFont;
    return true;
}

void GFXDevice_Draw2D_SetupAlphaBlending(uint32 iKind)
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return;
    uint32 iSource, iDestination;
    switch (iKind)
    {
    case 0:
        iSource = 0x100;
        iDestination = 0x200;
        break;
    case 1:
        iSource = 0x10;
        iDestination = 0x40;
        break;
    case 2:
        iSource = 0x100;
        iDestination = 0x20;
        break;
    default:
        // Returning, not breaking, matters here: an unknown kind would otherwise reach the
        // requests below with both factors unassigned. The context keeps its present blending
        // instead.
        return;
    }
    pContext->RequestState(GFXDeviceContext::kBlendSource, iSource);
    pContext->RequestState(GFXDeviceContext::kBlendDestination, iDestination);
}

//------------------------------------------------------------------------------
// Display
//------------------------------------------------------------------------------
bool GFXDevice::DetectCurrentDisplayMode(DisplayMode& oMode)
{
    // Before the program opens its window SDL knows no screen: 0 x 0.
    const SDL_VideoInfo* pInfo = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetVideoInfo() : nullptr;
    // Writes both fields in every case and always answers true, so a caller has to look for 0 x 0
    // to learn that no screen is known.
    oMode.iWidth = pInfo ? (uint16)pInfo->current_w : 0;
    oMode.iHeight = pInfo ? (uint16)pInfo->current_h : 0;
    return true;
}

String GFXDevice::DetectPrimaryDisplayAdapter()
{
    return String("Unknown");
}

bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>& aModes)
{
    // Emptying the array first keeps a repeated Init from listing the mode twice. The list always
    // ends with exactly one entry, which is 0 x 0 while SDL video is not started.
    aModes.RemoveAll(false);
    DisplayMode oMode;
    DetectCurrentDisplayMode(oMode);
    aModes.Add(oMode);
    return true;
}

GFXDevice::Driver GFXDevice::DetectBestDriver(bool, bool)
{
    // Both render-level arguments are ignored. They still matter to Init, which passes them on to
    // the window creation and the back end.
    return kDriverGLES;
}

bool GFXDevice::GetFullScreenState() const
{
    // Without a main target the device counts as windowed, so this can be asked before
    // initialisation.
    return pMainRenderTarget && pMainRenderTarget->GetFullScreen();
}

} // namespace EngineCore
} // namespace Torvane
