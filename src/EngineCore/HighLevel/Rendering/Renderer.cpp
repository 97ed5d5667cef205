//------------------------------------------------------------------------------
// The renderer's construction, internal resources and frame pass.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const float kSkyBoxSize = 10.0f;

// A manager of the renderer, pointing back at it; null when it cannot be
// allocated.
template <typename T>
T* NewManager(Renderer* pRenderer)
{
    T* p = nullptr;
    // Both the allocation's answer and the pointer are tested, so a failed allocation skips
    // SetRenderer and the caller stores null.
    if (QEL_ALLOC(p, true, 0) && p) p->SetRenderer(pRenderer);
    return p;
}

template <typename T>
void ReleaseResource(T*& p)
{
    if (p) p->Release();
    // The pointer is taken by reference, so the member itself becomes null and a second release
    // does nothing.
    p = nullptr;
}
} // namespace

//------------------------------------------------------------------------------
// Construction and destruction
//------------------------------------------------------------------------------
Renderer::Renderer()
    : pDevice(Kernel::GetInstance()->GetGFXDevice()), pCurrentScene(nullptr), pEditionManager(nullptr),
      pEffectManager(nullptr), pShadowManager(nullptr), pReflectionManager(nullptr), pHUDManager(nullptr),
      pOcclusionManager(nullptr), pDefaultMaterial(nullptr), pBlackMaterial(nullptr), pFlatMaterial(nullptr),
      pTerrainMaterial(nullptr), pSkyBoxMesh(nullptr), pSkyBoxMaterial(nullptr), pOceanMaterial(nullptr),
      iBatchVertexCapacity(2048), iBatchIndexCapacity(2048), iBatchItemVertexLimit(32), iBatchItemIndexLimit(32),
      pBatchIndexBuffer(nullptr), aBatchVertexBuffers{}, pCurrentBatchVertexBuffer(nullptr),
      pCurrentBatchIndexBuffer(nullptr), bBatchOpen(false), eDisplayMode(0), iStereoType(0),
      cDefaultClearColor(0x000000FFu), bUseSoftParticles(false), bUseBatching(true), bShapePassScratch(false),
      bReflectionPass(false), bRefractionPass(false), bFogPreset(false), bDistanceFog(false), bHeightFog(false),
      bThirdFog(false), fHeightFogLevel(0.0f), fHeightFogDensityFactor(1.0f), fDistanceFogStart(0.0f)
{
    // Gives the frustum defined planes (normal straight up, distance 0) until a camera pass or
    // SetViewFrustum replaces them.
    for (Plane& o : oViewFrustum.aPlanes) o.Set(Vector3(0.0f, 1.0f, 0.0f), 0.0f);
    CreateInternalResources();
    CreateManagers();
}

Renderer::~Renderer()
{
    DestroyInternalResources();
    DestroyManagers();
    // Covers all seven queues, the curves' included, which DestroyInternalResources leaves alone.
    // The index is signed because the loop ends by going below zero.
    for (int32 i = kQueueCount - 1; i >= 0; i--) aRenderQueues[i].RemoveAll(true);
    aVisibleShapeObjects.RemoveAll(true);
    aVisibleSfxObjects.RemoveAll(true);
    aVisibleLightObjects.RemoveAll(true);
    aLights.RemoveAll(true);
    aVisibleProjectorObjects.RemoveAll(true);
    aProjectorFadeFactors.RemoveAll(true);
}

void Renderer::CreateManagers()
{
    // In any other mode the pointer keeps the constructor's null, so users of the edition manager
    // must test for it.
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        pEditionManager = NewManager<RendererEditionManager>(this);
    pEffectManager = NewManager<RendererEffectManager>(this);
    pShadowManager = NewManager<RendererShadowManager>(this);
    pHUDManager = NewManager<RendererHUDManager>(this);
    pOcclusionManager = NewManager<RendererOcclusionManager>(this);
    pReflectionManager = NewManager<RendererReflectionManager>(this);
}

void Renderer::DestroyManagers()
{
    Memory::Free(pEditionManager);
    Memory::Free(pEffectManager);
    Memory::Free(pShadowManager);
    Memory::Free(pHUDManager);
    Memory::Free(pOcclusionManager);
    Memory::Free(pReflectionManager);
}

//------------------------------------------------------------------------------
// Internal resources
//------------------------------------------------------------------------------
void Renderer::CreateInternalResources()
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // Without a factory each material comes out null, which is why the set-up below tests every
    // pointer before using it.
    auto NewMaterial = [pFactory]() -> GFXMaterial* {
        return pFactory ? static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial))
                        : nullptr;
    };
    // The flat, terrain and ocean materials get no settings here and keep what the factory gives
    // them.
    pDefaultMaterial = NewMaterial();
    pBlackMaterial = NewMaterial();
    pFlatMaterial = NewMaterial();
    pTerrainMaterial = NewMaterial();
    pSkyBoxMaterial = NewMaterial();
    pOceanMaterial = NewMaterial();
    pSkyBoxMesh = pFactory ? static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;

    // Colours are packed with red in the highest byte and alpha in the lowest: 0x000000FF is
    // opaque black, and 0xFF00FFFF below is opaque magenta.
    if (pBlackMaterial) pBlackMaterial->cDiffuse = GFXColor(0x000000FFu);
    if (pDefaultMaterial) pDefaultMaterial->cEmissive = GFXColor(0xFF00FFFFu);
    if (pSkyBoxMaterial)
    {
        // Only the emissive colour is not black (0x7F is 127 of 255, about half), so the lights of
        // a scene add nothing to the sky.
        pSkyBoxMaterial->cEmissive = GFXColor(0x7F7F7FFFu);
        pSkyBoxMaterial->cAmbient = GFXColor(0x000000FFu);
        pSkyBoxMaterial->cDiffuse = GFXColor(0x000000FFu);
        pSkyBoxMaterial->cSpecular = GFXColor(0x000000FFu);
        pSkyBoxMaterial->SetTextureAddressingMode(1);
        pSkyBoxMaterial->SetTextureFilteringMode(4);
        pSkyBoxMaterial->SetTextureEffectType(1);
        // The cube is only 10 units wide and surrounds the camera; if it wrote depth, it would
        // hide the scene geometry that lies farther away.
        pSkyBoxMaterial->SetUseDepthWrite(false);
        pSkyBoxMaterial->SetUseFog(false);
        // The camera sits inside the cube, so the faces must show from their inner side.
        pSkyBoxMaterial->SetDoubleSided(true);
    }
    if (pSkyBoxMesh)
        GFXMeshGenerator::GetInstance()->GenerateVRCube(pSkyBoxMesh, Vector3(kSkyBoxSize, kSkyBoxSize, kSkyBoxSize));

    CreateBatchingBuffers();
    // The curves are few; their queue grows as it fills.
    for (uint32 i = 0; i < kQueueCurves; i++) aRenderQueues[i].Reserve(kReservedQueueEntries);
}

void Renderer::DestroyInternalResources()
{
    // Each pointer becomes null as it is released, so this may run before the destructor calls it
    // again.
    ReleaseResource(pDefaultMaterial);
    ReleaseResource(pBlackMaterial);
    ReleaseResource(pFlatMaterial);
    ReleaseResource(pTerrainMaterial);
    ReleaseResource(pSkyBoxMaterial);
    ReleaseResource(pOceanMaterial);
    ReleaseResource(pSkyBoxMesh);
    DestroyBatchingBuffers();
    // Mirrors the reservation loop: queues 0 to 5 give up their storage, and the curve queue,
    // number 6, keeps its own until the destructor.
    for (uint32 i = 0; i < kQueueCurves; i++) aRenderQueues[i].RemoveAll(true);
}

//------------------------------------------------------------------------------
// Frame pass
//------------------------------------------------------------------------------
void Renderer::ResetPassState()
{
    // The frame pass calls this near its start, so pass flags or fog values set before
    // Draw(Scene*, bool) are lost; a caller that presets them has to do so for a camera pass of
    // its own.
    bReflectionPass = false;
    bRefractionPass = false;
    bFogPreset = false;
    bDistanceFog = false;
    bHeightFog = false;
    bThirdFog = false;
    fHeightFogLevel = 0.0f;
    fHeightFogDensityFactor = 1.0f;
    fDistanceFogStart = 0.0f;
}

void Renderer::SetupClearColor()
{
    // Reads pCurrentScene and uses pDevice untested, so Draw calls it only after storing the scene
    // and passing the render target test.
    pDevice->cClearColor = pCurrentScene ? pCurrentScene->GetBackgroundColor() : cDefaultClearColor;
}

bool Renderer::Draw(Scene* pScene, bool bClear)
{
    if (Kernel::GetInstance()->GetWillShutdown()) return false;
    // A missing device yields a null target, so the next test turns away both cases and the rest
    // of the function may use pDevice freely.
    const GFXRenderTarget* pTarget = pDevice ? pDevice->GetRenderTarget() : nullptr;
    if (!pTarget || pTarget->GetWidth() == 0 || pTarget->GetHeight() == 0) return false;

    // Objects and terrain update ahead of the fade test below, so the scene keeps moving while a
    // fade holds the last picture.
    if (pScene) pScene->UpdateAllObjects();
    ResetPassState();
    if (pScene && pScene->GetTerrain()) pScene->GetTerrain()->Update(pScene->GetActiveCamera());
    // The clear colour, the render maps and the camera passes read this member, so it is set
    // before them. It is not reset at the end: GetCurrentScene still answers this scene after the
    // frame.
    pCurrentScene = pScene;

    // Any fade mode but none and the colour fade holds the last picture:
    // nothing of this frame reaches the target.
    const RendererEffectManager::FadeMode eFadeMode = pEffectManager ? pEffectManager->GetFadeMode() : 0;
    // Without an effect manager the mode counts as 0 and the frame goes on. A mode of 2, for
    // example, returns here, and the answer is true because the frame was held, not refused.
    if (eFadeMode != 0 && eFadeMode != 1) return true;

    SetupClearColor();
    // These passes come before BeginScene so that the main view can use the pictures they make.
    PrepareRenderMaps();
    if (pHUDManager) pHUDManager->DrawOffscreenOutputs();
    if (pReflectionManager) pReflectionManager->Update();
    // The passes into render maps and reflections set clear colours of their
    // own.
    SetupClearColor();

    // The one flag decides colour, depth and stencil alike. When the device refuses, EndScene is
    // not called, since no scene was begun.
    if (!pDevice->BeginScene(bClear, bClear, bClear)) return true;

    Object* pCamera = pCurrentScene ? pCurrentScene->GetActiveCamera() : nullptr;
    // A HUD that covers the whole screen would hide the view, so the costly camera pass is
    // skipped. The HUD, the mask and the fade are still drawn, as they are when there is no scene
    // or no active camera.
    if (pCamera && !(pHUDManager && pHUDManager->IsEntireScreenCovered())) Draw(pCamera, nullptr, nullptr);
    // Only the last draw of a frame releases the HUD's queues: both eyes of a
    // stereo frame show the same HUD.
    if (pHUDManager) pHUDManager->Draw(pDevice->eOutputRoute == GFXDevice::kOutputRouteDefault);
    // The mask comes after the HUD and so covers it too; the colour fade comes last and tints
    // everything drawn before it.
    if (pEffectManager && pEffectManager->GetMaskMode() != 0) DrawMask();
    // Mode 1 can only have come from an effect manager, so the pointer needs no test here.
    if (eFadeMode == 1) pDevice->BlendColor(pEffectManager->GetFadeColor(), pEffectManager->GetFadeFactor());
    pDevice->EndScene();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
