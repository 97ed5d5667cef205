// The renderer in the offscreen ES 1.1 context: a frame's clear colour (the
// scene's background or the default one), the colour fade over a known frame,
// the frames it refuses or leaves undrawn, its managers in both kernel modes
// and with each allocation failing, its internal resources and what it gives
// back; the pack's scenes drawn in their background colours.
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/MemoryCheck.h"
#include "support/OffscreenGL.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Packed as 0xRRGGBBAA, so kRed >> 8 is the 0xFF0000 that Pixel returns. The tests give no scene
// background or default clear colour this value, so a red pixel means that the frame left the
// target alone.
const uint32 kRed = 0xFF0000FFu;

// Each test calls Start itself, because the kernel mode differs between tests and some go through
// both modes in one body, with a Stop after each.
class RendererTest : public QelTest::OffscreenGLTest
{
protected:
    void TearDown() override
    {
        // The hook goes first: an ASSERT that fails between installing and removing it leaves the
        // test at once, and allocations during the shutdown would then still pass through it.
        SetMemoryFailureTest(nullptr);
        // The kernel's device draws through oGL, so the kernel stops before the base fixture tears
        // its part down.
        Stop();
        OffscreenGLTest::TearDown();
    }

    // The kernel in the mode, its device drawing into the 64 x 64 target.
    void Start(Kernel::Mode eMode = Kernel::kModePlayer)
    {
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(eMode));
        // Set as soon as Init has succeeded, so that Stop still shuts the kernel down when the
        // device's own Init fails on the line below.
        bStarted = true;
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    }
    void Stop()
    {
        // Scenes come from the kernel's factory and are released while the kernel still runs.
        // Clearing the list and the flag makes a second Stop harmless, which matters because tests
        // that call Stop themselves get another one from TearDown.
        for (Scene* p : aScenes) p->Release();
        aScenes.clear();
        if (bStarted) Kernel::GetInstance()->Shutdown();
        bStarted = false;
    }

    // Valid only between Start and Stop, as the kernel's main renderer is dereferenced without a
    // check.
    static Renderer& Main() { return *Kernel::GetInstance()->GetMainRenderer(); }

    // Makes and destroys a renderer once, and draws a frame, so that the
    // lists of the factories it uses and the device's buffers have grown
    // before a test counts blocks.
    static void WarmUp()
    {
        // Call this before constructing a MemoryCheck; growth that happens once and stays would
        // otherwise be counted as blocks the tested renderer failed to give back.
        Renderer* p = nullptr;
        ASSERT_TRUE(QEL_ALLOC(p, true, 0));
        // A frame's HUD pass makes the device's 2D ring, which stays.
        EXPECT_TRUE(p->Draw(nullptr, false));
        Memory::Free(p);
    }

    // A scene of the kernel's factory with the background colour, released
    // by the fixture.
    Scene* NewScene(uint32 iBackground)
    {
        Scene* p = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->SetBackgroundColor(GFXColor(iBackground));
        // The list takes over the reference the factory returned, so a test must not release the
        // scene itself.
        aScenes.push_back(p);
        return p;
    }
    // An object of the kinds that only the scene holds.
    static Object* AddObject(Scene* pScene, uint32 iType)
    {
        Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        EXPECT_TRUE(pScene->AddObject(p, true));
        // The scene took its own reference in AddObject, so the one from creation is dropped here.
        // The returned pointer is borrowed and lasts as long as the scene keeps the object.
        p->Release();
        return p;
    }

    // Fills the whole target with a colour, as an earlier frame would have.
    void Fill(uint32 iRGBA)
    {
        pDevice->Clear(true, true, true, true, GFXColor(iRGBA), true, true, true, true);
    }
    // A pixel of the target as 0xRRGGBB.
    static uint32 Pixel(int x = 32, int y = 32)
    {
        unsigned char a[4] = {0, 0, 0, 0};
        QelTest::OffscreenGL::ReadPixel(x, y, a);
        // Alpha is left out, so results compare directly with a packed colour shifted right by 8:
        // the bytes 20 A0 40 FF read back as 0x20A040.
        return ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
    }

    // Borrowed from the kernel by Start, and usable until the next Stop.
    GFXDevice* pDevice = nullptr;
    bool bStarted = false;
    // One reference for each scene made by NewScene, given back in Stop.
    std::vector<Scene*> aScenes;
};

//------------------------------------------------------------------------------
// Clear colour
//------------------------------------------------------------------------------
TEST_F(RendererTest, AFrameClearsToTheSceneBackgroundOrTheDefaultColourAndOnlyWhenAsked)
{
    Start();
    Renderer& r = Main();
    // Opaque black is the default before anything sets it.
    EXPECT_EQ(0x000000FFu, r.GetDefaultClearColor().iRGBA);
    r.SetDefaultClearColor(GFXColor(0x3366CCFFu));
    Scene* pScene = NewScene(0x20A040FFu);
    ASSERT_NE(nullptr, pScene);
    // The device's own clear colour is not what a frame uses.
    pDevice->cClearColor = GFXColor(0x00FF00FFu);

    struct Case
    {
        const char* pName;
        bool bScene;
        bool bClear;
        uint32 iExpected;
    };
    // The two rows without a clear expect the red of the earlier fill. With a clear, the scene's
    // background wins over the default colour, which serves only frames without a scene.
    const Case aCases[] = {{"no scene", false, true, 0x3366CC},
                           {"a scene", true, true, 0x20A040},
                           {"no scene, no clear", false, false, 0xFF0000},
                           {"a scene, no clear", true, false, 0xFF0000}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Filled anew for each case, so that a clear that did not happen shows red and not the
        // colour the case before left behind.
        Fill(kRed);
        Scene* p = c.bScene ? pScene : nullptr;
        EXPECT_TRUE(r.Draw(p, c.bClear));
        EXPECT_EQ(c.iExpected, Pixel());
        // A corner as well as the middle pixel, which would catch a clear limited to part of the
        // target.
        EXPECT_EQ(c.iExpected, Pixel(0, 63)) << "the whole target";
        // The third case draws no scene right after one that did, so this also shows that a null
        // scene replaces the current one.
        EXPECT_EQ(p, r.GetCurrentScene());
    }
}

//------------------------------------------------------------------------------
// Fades
//------------------------------------------------------------------------------
TEST_F(RendererTest, TheColourFadeBlendsTheFadeColourOverTheFrameByItsClampedFactor)
{
    Start();
    Renderer& r = Main();
    RendererEffectManager* pEffects = r.GetEffectManager();
    ASSERT_NE(nullptr, pEffects);
    EXPECT_EQ(0.0f, pEffects->GetFadeFactor()) << "no fade before a factor is given";

    // The fade raises red by 0xC0 and green by 0x20 but lowers blue by 0xB0, so swapped channels
    // or swapped blend factors would miss the expected values.
    const uint8 aFrame[3] = {0x30, 0x60, 0xC0};
    const uint8 aFade[3] = {0xF0, 0x80, 0x10};
    r.SetDefaultClearColor(GFXColor::FromBytes(aFrame[0], aFrame[1], aFrame[2], 0xFF));
    EXPECT_TRUE(pEffects->SetFadeMode(1));
    // The fade colour's own alpha plays no part.
    EXPECT_TRUE(pEffects->SetFadeColor(GFXColor::FromBytes(aFade[0], aFade[1], aFade[2], 0x00)));

    // The last factor lies above the range on purpose: the getter must return 1.5 unchanged, while
    // the picture must match the one for 1.0.
    for (float fFactor : {0.0f, 0.5f, 1.0f, 1.5f})
    {
        SCOPED_TRACE(fFactor);
        EXPECT_TRUE(pEffects->SetFadeFactor(fFactor));
        EXPECT_EQ(fFactor, pEffects->GetFadeFactor()) << "kept as given";
        ASSERT_TRUE(r.Draw(nullptr, true));
        // Alpha is the clamped factor as a byte.
        const float fAlpha = std::floor(std::fmin(fFactor, 1.0f) * 255.0f) / 255.0f;
        const uint32 iPixel = Pixel();
        for (int k = 0; k < 3; k++)
        {
            const int iGot = (int)((iPixel >> (16 - 8 * k)) & 0xFF);
            // For factor 0.5 the alpha is floor(127.5) / 255 = 127 / 255, about 0.498. Red then
            // comes to 240 x 0.498 + 48 x 0.502, about 143.6.
            const float fWanted = aFade[k] * fAlpha + aFrame[k] * (1.0f - fAlpha);
            // Two steps of tolerance leave room for rounding in the blend and in the target's
            // 8-bit channels.
            EXPECT_NEAR(fWanted, (float)iGot, 2.0f) << "channel " << k;
            // With a factor of 0 nothing may be blended, so the frame's bytes must come back
            // exactly, without the tolerance used above.
            if (fFactor == 0.0f)
            {
                EXPECT_EQ(aFrame[k], iGot) << "no fade leaves the frame";
            }
        }
    }
}

TEST_F(RendererTest, FadeModesAboveOneDrawNothingYetUpdateTheSceneAndMakeItCurrent)
{
    Start();
    Renderer& r = Main();
    r.SetDefaultClearColor(GFXColor(0x0000FFFFu));
    Scene* pScene = NewScene(0x00FF00FFu);
    ASSERT_NE(nullptr, pScene);
    Object* pObject = AddObject(pScene, 0);
    ASSERT_NE(nullptr, pObject);

    for (uint32 iMode : {2u, 3u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(iMode);
        // The low three bits turn the modes into x = 2, 3 and 7. Each round thus moves the object
        // to a new place, and the values are small enough for a float to hold them exactly, as the
        // comparison below needs.
        const Vector3 vAt((float)(iMode & 7), 2.0f, -3.0f);
        pObject->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        // Checked before the draw, so that the clean transform found afterwards can only come from
        // the frame's update.
        ASSERT_TRUE(pObject->GetTransform().IsDirty());
        r.GetEffectManager()->SetFadeMode(iMode);
        // A frame without a scene resets the current scene to null; otherwise the check after the
        // next draw would pass in later rounds on the value left by the round before.
        ASSERT_TRUE(r.Draw(nullptr, true));
        Fill(kRed);

        EXPECT_TRUE(r.Draw(pScene, true));
        EXPECT_EQ(0xFF0000u, Pixel()) << "nothing cleared or drawn";
        EXPECT_EQ(pScene, r.GetCurrentScene());
        EXPECT_FALSE(pObject->GetTransform().IsDirty()) << "the scene's objects were updated";
        EXPECT_EQ(vAt, pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        r.SetDefaultClearColor(GFXColor(0x0000FFFFu));
    }
    // Back to no fade: the frame is drawn again.
    r.GetEffectManager()->SetFadeMode(0);
    // The same scene now shows its green background, so the skipped frames came from the fade mode
    // and not from the scene.
    EXPECT_TRUE(r.Draw(pScene, true));
    EXPECT_EQ(0x00FF00u, Pixel());
}

// The terrain chooses its nodes for the scene's active camera at every
// frame, also one that a fade leaves undrawn.
TEST_F(RendererTest, EachFrameUpdatesTheSceneTerrainForItsActiveCamera)
{
    Start();
    Renderer& r = Main();
    Scene* pScene = NewScene(0x000000FFu);
    ASSERT_NE(nullptr, pScene);
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& t = *pScene->GetTerrain();
    QelTest::TerrainSupport::BuildGrid(t, {2, 2, 16, 5, 0, 0}, QelTest::TerrainSupport::Flat);
    // This frame sets the baseline: no nodes are active after the grid is built, so those counted
    // later come from the frame that has a camera.
    EXPECT_TRUE(r.Draw(pScene, true));
    EXPECT_EQ(0u, t.GetChunkTree().GetActiveNodes().GetCount()) << "no active camera";

    Object* pCamera = AddObject(pScene, Object::kTypeCamera);
    ASSERT_NE(nullptr, pCamera);
    pCamera->GetTransform().SetTranslation(Vector3(16, 10, 48), Transform::kSpaceGlobal);
    pScene->SetActiveCamera(pCamera);
    // Mode 2 leaves the frame undrawn, so active nodes after it show that the terrain update does
    // not depend on anything being drawn.
    r.GetEffectManager()->SetFadeMode(2);
    EXPECT_TRUE(r.Draw(pScene, true));
    EXPECT_LT(0u, t.GetChunkTree().GetActiveNodes().GetCount());
    r.GetEffectManager()->SetFadeMode(0);
}

//------------------------------------------------------------------------------
// Frames that are refused
//------------------------------------------------------------------------------
TEST_F(RendererTest, AnEmptyTargetOrAShutdownAnswersFalseAndDrawsNothing)
{
    Start();
    Renderer& r = Main();
    r.SetDefaultClearColor(GFXColor(0x0000FFFFu));
    Scene* pScene = NewScene(0x00FF00FFu);
    ASSERT_NE(nullptr, pScene);
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_NE(nullptr, pTarget);

    // Each case pairs the step that makes a frame impossible with the one that undoes it, so the
    // cases can share one kernel and one target.
    struct Case
    {
        const char* pName;
        std::function<void()> fnBreak;
        std::function<void()> fnMend;
    };
    // The shut-down comes last: nothing takes it back.
    const Case aCases[] = {
        {"zero width", [&] { pTarget->Resize(0, 64); }, [&] { pTarget->Resize(64, 64); }},
        {"zero height", [&] { pTarget->Resize(64, 0); }, [&] { pTarget->Resize(64, 64); }},
        {"about to shut down", [] { Kernel::GetInstance()->SetWillShutdown(); }, [] {}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // The fill comes before the break, while the target still has its 64 x 64 size and the
        // kernel is not yet shutting down.
        Fill(kRed);
        c.fnBreak();
        EXPECT_FALSE(r.Draw(pScene, true));
        c.fnMend();
        EXPECT_EQ(0xFF0000u, Pixel());
        // No frame is accepted anywhere in this test, so the current scene must still be null in
        // each case.
        EXPECT_EQ(nullptr, r.GetCurrentScene()) << "refused before the scene is taken";
    }
}

TEST_F(RendererTest, AFrameTheDeviceCannotBeginAnswersTrueAndDrawsNothing)
{
    Start();
    Renderer& r = Main();
    r.SetDefaultClearColor(GFXColor(0x0000FFFFu));
    Fill(kRed);
    // A scene already begun on the context: the frame's own begin fails.
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    // Unlike an empty target or a shutdown, a failed begin is not reported to the caller: Draw
    // answers true although the red fill stays.
    EXPECT_TRUE(r.Draw(nullptr, true));
    EXPECT_EQ(0xFF0000u, Pixel());
    // Ends the scene opened by the test. That this succeeds shows the failed frame did not end a
    // scene it had not begun.
    EXPECT_TRUE(pDevice->EndScene());

    EXPECT_TRUE(r.Draw(nullptr, true));
    EXPECT_EQ(0x0000FFu, Pixel()) << "the next frame draws";
}

//------------------------------------------------------------------------------
// Managers
//------------------------------------------------------------------------------
// The renderer's managers in the order it makes them.
std::vector<const void*> Managers(const Renderer& r, bool bEditor)
{
    // The position in this list must equal the order of allocation, because the refusal test takes
    // the index as the number of the refused allocation. A manager that is missing stays in the
    // list as null. In editor mode the edition manager comes first and moves the others up by one.
    std::vector<const void*> a;
    if (bEditor) a.push_back(r.GetEditionManager());
    a.insert(a.end(), {r.GetEffectManager(), r.GetShadowManager(), r.GetHUDManager(), r.GetOcclusionManager(),
                       r.GetReflectionManager()});
    return a;
}

TEST_F(RendererTest, EachModeMakesItsManagersPointingBackAtTheRenderer)
{
    // One kernel after the other in the same test; each round's renderer and managers are gone
    // after its Stop, so nothing is kept across rounds.
    for (bool bEditor : {false, true})
    {
        SCOPED_TRACE(bEditor ? "editor" : "player");
        Start(bEditor ? Kernel::kModeEditor : Kernel::kModePlayer);
        const Renderer& r = Main();
        EXPECT_EQ(bEditor, r.GetEditionManager() != nullptr);
        if (r.GetEditionManager())
        {
            EXPECT_EQ(&r, r.GetEditionManager()->GetRenderer());
        }
        ASSERT_NE(nullptr, r.GetEffectManager());
        ASSERT_NE(nullptr, r.GetShadowManager());
        ASSERT_NE(nullptr, r.GetHUDManager());
        ASSERT_NE(nullptr, r.GetOcclusionManager());
        ASSERT_NE(nullptr, r.GetReflectionManager());
        EXPECT_EQ(&r, r.GetEffectManager()->GetRenderer());
        EXPECT_EQ(&r, r.GetShadowManager()->GetRenderer());
        EXPECT_EQ(&r, r.GetHUDManager()->GetRenderer());
        EXPECT_EQ(&r, r.GetOcclusionManager()->GetRenderer());
        EXPECT_EQ(&r, r.GetReflectionManager()->GetRenderer());
        EXPECT_TRUE(r.GetOcclusionManager()->IsEnabled());
        Stop();
    }
}

// Refuses the n-th allocation the renderer's own source makes (the managers;
// its arrays and resources are allocated elsewhere), counting from 0.
struct ManagerAllocations
{
    // Static because the hook is a plain function without a context argument. Both values must be
    // set before each construction, or the count runs on from the one before.
    static inline int iRefused = -1;
    static inline int iSeen = 0;
    static bool Test(uint32, uint8, const char* pFile, uint32)
    {
        const char* pName = "Rendering/Renderer.cpp";
        const size_t n = strlen(pFile), m = strlen(pName);
        // Only the end of the path is compared, so the directory the build runs in does not
        // matter. The length test comes first because a shorter path would put the pointer before
        // the start of the string. Paths such as Rendering/RendererHUDManager.cpp do not match.
        if (n < m || strcmp(pFile + n - m, pName) != 0) return false;
        // Returning true refuses the allocation. The count advances for refused calls too: with
        // iRefused = 2 the first two pass, the third fails, and iSeen still ends at the full
        // number of managers. With -1 no call matches.
        return iSeen++ == iRefused;
    }
};

TEST_F(RendererTest, AManagerThatCannotBeAllocatedIsSkippedAndFramesStillDraw)
{
    for (bool bEditor : {false, true})
    {
        SCOPED_TRACE(bEditor ? "editor" : "player");
        Start(bEditor ? Kernel::kModeEditor : Kernel::kModePlayer);
        Scene* pScene = NewScene(0x00FF00FFu);
        ASSERT_NE(nullptr, pScene);
        Object* pCamera = AddObject(pScene, Object::kTypeCamera);
        ASSERT_NE(nullptr, pCamera);
        pScene->SetActiveCamera(pCamera);
        WarmUp();
        // Counting starts after the scene, its camera and the warm-up, so only the renderers made
        // in the loop below can change it.
        QelTest::MemoryCheck oMemory;

        // The player's five managers, plus the edition manager in editor mode. It must follow the
        // list that Managers builds.
        const int iManagers = bEditor ? 6 : 5;
        // -1 refuses none: the count of the renderer's own allocations.
        for (int iRefused = -1; iRefused < iManagers; iRefused++)
        {
            SCOPED_TRACE(iRefused);
            ManagerAllocations::iRefused = iRefused;
            ManagerAllocations::iSeen = 0;
            SetMemoryFailureTest(ManagerAllocations::Test);
            Renderer* p = nullptr;
            ASSERT_TRUE(QEL_ALLOC(p, true, 0));
            // Removed before the frames are drawn, so that only the construction meets a refusal.
            SetMemoryFailureTest(nullptr);
            // The full count even when one was refused: the constructor goes on to the remaining
            // managers after a failure.
            EXPECT_EQ(iManagers, ManagerAllocations::iSeen);

            const std::vector<const void*> aManagers = Managers(*p, bEditor);
            // Exactly the refused manager is null; in the round with -1 all of them must exist.
            for (int k = 0; k < iManagers; k++) EXPECT_EQ(k == iRefused, aManagers[k] == nullptr) << "manager " << k;

            p->SetDefaultClearColor(GFXColor(0x0000FFFFu));
            // The second round starts from the state the first one left, so a missing manager must
            // not upset later frames either. Each round draws without a scene and then with one
            // that has an active camera.
            for (int iFrame = 0; iFrame < 2; iFrame++)
            {
                Fill(kRed);
                EXPECT_TRUE(p->Draw(nullptr, true));
                EXPECT_EQ(0x0000FFu, Pixel());
                EXPECT_TRUE(p->Draw(pScene, true));
                EXPECT_EQ(0x00FF00u, Pixel());
            }
            Memory::Free(p);
        }
        // Checked after the last renderer is freed but before Stop, as the shutdown would give
        // back blocks that were there when counting began.
        oMemory.Expect();
        Stop();
    }
}

//------------------------------------------------------------------------------
// Internal resources
//------------------------------------------------------------------------------
TEST_F(RendererTest, TheInternalResourcesHoldTheirValuesAndAreAllGivenBack)
{
    Start();
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // Taken as a baseline because the running kernel may already hold resources of its own. The
    // counts come before WarmUp, so the sums below also fail if the warm-up renderer left
    // something behind.
    const uint32 iMaterials = pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial);
    const uint32 iMeshes = pFactory->GetTemporaryResourceCount(Resource::kTypeMesh);
    WarmUp();
    QelTest::MemoryCheck oMemory;

    Renderer* p = nullptr;
    ASSERT_TRUE(QEL_ALLOC(p, true, 0));
    // Besides its own, the occlusion manager's debug material and box and
    // the shadow manager's caster material.
    EXPECT_EQ(iMaterials + 8, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));
    // Two meshes are the sky box and the occlusion manager's box. The eight materials above are
    // the six listed below, the occlusion manager's debug material and the shadow manager's caster
    // material.
    EXPECT_EQ(iMeshes + 2, pFactory->GetTemporaryResourceCount(Resource::kTypeMesh));

    const GFXMaterial* aMaterials[] = {p->GetDefaultMaterial(), p->GetBlackMaterial(),   p->GetFlatMaterial(),
                                       p->GetTerrainMaterial(), p->GetSkyBoxMaterial(), p->GetOceanMaterial()};
    for (const GFXMaterial* m : aMaterials) ASSERT_NE(nullptr, m);
    EXPECT_EQ(0xFF00FFFFu, p->GetDefaultMaterial()->cEmissive.iRGBA);
    EXPECT_EQ(0x000000FFu, p->GetBlackMaterial()->cDiffuse.iRGBA);

    const GFXMaterial& s = *p->GetSkyBoxMaterial();
    EXPECT_EQ(0x7F7F7FFFu, s.cEmissive.iRGBA);
    EXPECT_EQ(0x000000FFu, s.cAmbient.iRGBA);
    EXPECT_EQ(0x000000FFu, s.cDiffuse.iRGBA);
    EXPECT_EQ(0x000000FFu, s.cSpecular.iRGBA);
    EXPECT_EQ(1, s.GetTextureAddressingMode());
    EXPECT_EQ(4, s.GetTextureFilteringMode());
    EXPECT_EQ(1, s.GetTextureEffectType());
    // A sky that wrote depth could hide geometry drawn after it, and fog would tint it. It is
    // double-sided because the camera looks at the box from within.
    EXPECT_EQ(0u, s.GetMaterialFlags() & GFXMaterial::kFlagDepthWrite);
    EXPECT_EQ(0u, s.GetMaterialFlags() & GFXMaterial::kFlagFog);
    EXPECT_NE(0u, s.GetMaterialFlags() & GFXMaterial::kFlagDoubleSided);

    // One face of the 10-unit cube per subset, in the order -Z, +X, +Z, -X,
    // +Y, -Y.
    GFXMesh* pSky = p->GetSkyBoxMesh();
    ASSERT_NE(nullptr, pSky);
    ASSERT_EQ(6u, pSky->GetSubsetCount());
    const Vector3 aFaces[6] = {Vector3(0, 0, -1), Vector3(1, 0, 0),  Vector3(0, 0, 1),
                               Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 0)};
    for (uint32 i = 0; i < 6; i++)
    {
        SCOPED_TRACE(i);
        GFXMeshSubset* pFace = pSky->GetSubsetAt(i);
        // The box must be computed before it is read on the next line.
        ASSERT_TRUE(pFace->ComputeBoundingBox());
        const Box& b = pFace->GetBoundingBox();
        const Vector3 vSize = b.oMax - b.oMin;
        // The first face runs from (-5, -5, -5) to (5, 5, -5), so its centre is (0, 0, -5), five
        // units along -Z. Its size is 10 + 10 + 0 = 20, the sum expected below.
        EXPECT_EQ(aFaces[i] * 5.0f, (b.oMax + b.oMin) * 0.5f);
        EXPECT_FLOAT_EQ(10.0f * 2.0f, vSize.x + vSize.y + vSize.z) << "a flat 10 x 10 face";
    }

    // Room for 128 entries in every queue but the curves'.
    for (int e = 0; e < Renderer::kQueueCount; e++)
        EXPECT_EQ(e == Renderer::kQueueCurves ? 0u : 128u, p->GetRenderQueue((Renderer::Queue)e).GetCapacity()) << e;

    // Freeing the renderer must bring both resource counts back to the baseline and leave no block
    // allocated since the memory check began.
    Memory::Free(p);
    EXPECT_EQ(iMaterials, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));
    EXPECT_EQ(iMeshes, pFactory->GetTemporaryResourceCount(Resource::kTypeMesh));
    oMemory.Expect();
}

//------------------------------------------------------------------------------
// The pack's scenes
//------------------------------------------------------------------------------
class RendererPackTest : public RendererTest
{
protected:
    // The suite hooks run once for the whole class, so the pack is built a single time and each
    // test only mounts it.
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }
};

TEST_F(RendererPackTest, EachSceneOfThePackIsDrawnFromInsideItsTube)
{
    Start();
    // Stops the test here if the suite's build failed, before anything is mounted or looked up.
    ASSERT_TRUE(QelTest::SuitePack::Built());
    ASSERT_TRUE(QelTest::SuitePack::Mount());
    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    ASSERT_TRUE(pGame->LoadAllReferencedScenes());
    // Without this, a game that lists no scenes would skip the loop and pass with nothing drawn.
    ASSERT_NE(0u, pGame->GetReferencedSceneCount());

    Renderer& r = Main();
    for (uint32 i = 0; i < pGame->GetReferencedSceneCount(); i++)
    {
        const char* pName = pGame->GetReferencedSceneNameAt(i);
        SCOPED_TRACE(pName);
        Scene* pScene = pGame->GetReferencedScene(String(pName));
        ASSERT_NE(nullptr, pScene);
        ASSERT_NE(nullptr, pScene->GetActiveCamera()) << "the camera pass runs too";
        Fill(kRed);
        EXPECT_TRUE(r.Draw(pScene, true));
        // The scene's own camera stands in its tube: the corner shows the
        // tube's wall, neither the fill nor the background (nor a sky).
        EXPECT_NE(kRed >> 8, Pixel(0, 63));
        // The shift drops the alpha byte, which turns the background into the 0xRRGGBB form that
        // Pixel returns.
        EXPECT_NE(pScene->GetBackgroundColor().iRGBA >> 8, Pixel(0, 63));
    }
    // The scenes are unloaded while the test still holds its reference to the game, which it gives
    // up on the next line.
    pGame->UnloadAllReferencedScenes();
    pGame->Release();
}

} // namespace
