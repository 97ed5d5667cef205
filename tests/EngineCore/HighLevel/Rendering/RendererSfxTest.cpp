// The camera pass's smaller steps in the offscreen ES 1.1 context: the
// full-screen effects switched and fed on the current render target from
// the scene's and the camera's settings, the post renders that draw them
// (Levels draws on this device), the curve queue, and the particle and trail
// queues drawn from the pack's "Sparks" and "Streak" on real sfx objects.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

//------------------------------------------------------------------------------
// Full-screen effects and post renders
//------------------------------------------------------------------------------
class RendererFSFXTest : public QelTest::CameraPassTest
{
protected:
    // A fatal failure in the base SetUp ends that function but not this one, hence the check
    // before the device is used. The target is the device's current one, and effect support is
    // requested after the base has built the context, so the tests can ask IsFSFXSupported for
    // what this device really offers.
    void SetUp() override
    {
        QelTest::CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        pTarget = pDevice->GetRenderTarget();
        ASSERT_NE(nullptr, pTarget);
        // Effect resources as the client asks for them; what the device
        // cannot draw stays unsupported.
        pTarget->EnableFSFXSupport(true);
    }
    void TearDown() override
    {
        // One test changes the display mode, so it goes back to 0 before the base fixture takes
        // things down. The pointer is checked because TearDown also runs after a SetUp that
        // stopped early.
        if (pRenderer) pRenderer->SetDisplayMode(0);
        QelTest::CameraPassTest::TearDown();
    }

    // Makes an empty temporary texture and puts it in aResources, which stands for the test's one
    // reference in the count checks further down. A failed creation is recorded without stopping
    // the test, and null is returned.
    GFXTexture* NewTexture()
    {
        GFXTexture* p = static_cast<GFXTexture*>(
            pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture));
        EXPECT_NE(nullptr, p);
        if (p) aResources.push_back(p);
        return p;
    }

    GFXRenderTarget* pTarget = nullptr;
};

// Runs a table of settings one case at a time: everything is switched off, the case's own settings
// are applied, a frame makes the scene current, and PrepareFSFX is called directly. The target is
// then read back for which effects are on, which parameters were written, and which map, mesh or
// matrix was handed over.
TEST_F(RendererFSFXTest, EachEffectIsSwitchedAndFedFromTheSceneAndTheCamera)
{
    ObjectCameraAttributes& c = Camera(pCamera);
    // Near 2 and far 202 give a depth range of 200, which the depth blur cases divide by. The same
    // two distances are also passed on unchanged to the depth blur, SSAO and depth outline
    // effects.
    c.fNear = 2.0f;
    c.fFar = 202.0f;
    GFXTexture* pMapTexture = NewTexture();
    GFXPixelMap* pPixelMap = static_cast<GFXPixelMap*>(
        pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
    ASSERT_NE(nullptr, pPixelMap);
    aResources.push_back(pPixelMap);
    GFXMesh* pDistortionMesh = NewCube();

    // Parameter index on the render target, and the value expected there after PrepareFSFX.
    typedef std::map<int, float> Parameters;
    // One setup and the single effect it concerns. With bOn false the effect must stay off and no
    // parameter may be written; with bOn true just the listed parameters are compared, so an empty
    // list checks the switch alone.
    struct Case
    {
        const char* pWhat;
        std::function<void()> fSetUp;
        GFXRenderTarget::FSFXType eType;
        bool bOn;
        Parameters oParameters;
    };
    Scene* s = pScene;
    // Near-limit values count as the limit: a bloom exposure of 0.000001 is treated as none, and a
    // threshold of 0.999999 as full, so both leave bloom off. The lambdas capture by reference and
    // run later, inside the loop, after the reset.
    const Case aCases[] = {
        {"bloom",
         [&]
         {
             // Five different values, so two parameters fed in the wrong order would show up in
             // slots 0 to 4.
             s->SetBloomExposure(0.5f), s->SetBloomThreshold(0.25f), s->SetBloomKernelSize(1.75f),
                 s->SetBloomColoring(0.125f), s->SetBloomMotionBlur(0.375f);
         },
         GFXRenderTarget::kFSFXBloom,
         true,
         {{0, 0.5f}, {1, 0.25f}, {2, 1.75f}, {3, 0.125f}, {4, 0.375f}}},
        {"bloom without exposure",
         [&] { s->SetBloomExposure(0.000001f), s->SetBloomThreshold(0.25f); },
         GFXRenderTarget::kFSFXBloom,
         false,
         {}},
        {"bloom at full threshold",
         [&] { s->SetBloomExposure(0.5f), s->SetBloomThreshold(0.999999f); },
         GFXRenderTarget::kFSFXBloom,
         false,
         {}},
        {"levels",
         [&] {
             s->SetLevelsMaster(0.5f), s->SetLevelsRed(0.25f), s->SetLevelsGreen(0.75f),
                 s->SetLevelsBlue(1.0f);
         },
         GFXRenderTarget::kFSFXLevels,
         true,
         {{5, 0.5f}, {6, 0.25f}, {7, 0.75f}, {8, 1.0f}}},
        {"saturation",
         [&]
         {
             s->SetSaturationMaster(0.25f), s->SetSaturationRed(0.5f), s->SetSaturationGreen(0.125f),
                 s->SetSaturationBlue(1.0f);
         },
         GFXRenderTarget::kFSFXSaturation,
         true,
         {{9, 0.25f}, {10, 0.5f}, {11, 0.125f}, {12, 1.0f}}},
        {"motion blur",
         [&] { c.fMotionBlurFactor = 0.5f; },
         GFXRenderTarget::kFSFXMotionBlur,
         true,
         {{13, 0.5f}}},
        {"monochrome",
         [&]
         {
             s->SetMonochromeMaster(1.0f), s->SetMonochromeRed(0.25f), s->SetMonochromeGreen(0.5f),
                 s->SetMonochromeBlue(0.75f);
         },
         GFXRenderTarget::kFSFXMonochrome,
         true,
         {{14, 1.0f}, {15, 0.25f}, {16, 0.5f}, {17, 0.75f}}},
        {"depth blur over the whole view",
         [&]
         { c.fDepthBlurFactor = 0.5f, c.fDepthBlurFocusRangeMin = 2.0f, c.fDepthBlurFocusRangeMax = 202.0f; },
         GFXRenderTarget::kFSFXDepthBlur,
         false,
         {}},
        {"depth blur focused from 12 on",
         [&] {
             // Focus distances become fractions of the depth range: (12 - 2) / 200 = 0.05 and (202
             // - 2) / 200 = 1. A focus from 2 to 202 covers the whole view, which is why the case
             // above expects no blur despite its factor of 0.5. In the next case a minimum of 0
             // lies before the near distance and ends up 0.01 past it, 0.01 / 200, while 102 gives
             // 100 / 200 = 0.5.
             c.fDepthBlurFactor = 0.5f, c.fDepthBlurFocusRangeMin = 12.0f, c.fDepthBlurFocusRangeMax = 202.0f;
         },
         GFXRenderTarget::kFSFXDepthBlur,
         true,
         {{18, 0.5f}, {19, 0.05f}, {20, 1.0f}, {21, 2.0f}, {22, 202.0f}}},
        {"depth blur focused before the near distance",
         [&]
         { c.fDepthBlurFactor = 1.0f, c.fDepthBlurFocusRangeMin = 0.0f, c.fDepthBlurFocusRangeMax = 102.0f; },
         GFXRenderTarget::kFSFXDepthBlur,
         true,
         {{19, 0.01f / 200.0f}, {20, 0.5f}}},
        {"SSAO",
         [&]
         {
             // Besides its own five settings the effect gets the camera's near and far distances,
             // 2 and 202, in slots 28 and 29.
             s->SetSSAOMaster(0.5f), s->SetSSAODistance(0.625f), s->SetSSAORed(0.25f), s->SetSSAOGreen(0.5f),
                 s->SetSSAOBlue(0.75f);
         },
         GFXRenderTarget::kFSFXSSAO,
         true,
         {{23, 0.5f}, {24, 0.625f}, {25, 0.25f}, {26, 0.5f}, {27, 0.75f}, {28, 2.0f}, {29, 202.0f}}},
        {"distortion",
         [&]
         {
             // Factor and amplitude are both needed: the next case sets the same factor, leaves
             // the amplitude at 0 from the reset, and expects the effect to stay off.
             c.fDistortionFactor = 0.5f, c.fDistortionAmplitude = 0.25f, c.fDistortionFrequency = 3.0f,
             c.fDistortionTiling = 4.0f;
         },
         GFXRenderTarget::kFSFXDistortion,
         true,
         {{30, 0.5f}, {31, 0.25f}, {32, 3.0f}, {33, 4.0f}}},
        {"distortion without amplitude",
         [&] { c.fDistortionFactor = 0.5f; },
         GFXRenderTarget::kFSFXDistortion,
         false,
         {}},
        {"depth outline",
         [&]
         {
             // The master value alone is not enough, since the next case keeps it at 0.5 with a
             // thickness of 0 and expects no outline. Slots 42 and 43 take the camera's near and
             // far distances.
             s->SetDepthOutlineMaster(0.5f), s->SetDepthOutlineThreshold(0.25f),
                 s->SetDepthOutlineThickness(0.75f), s->SetDepthOutlineFadeDistance(0.125f),
                 s->SetDepthOutlineClipDistance(0.375f), s->SetDepthOutlineRed(1.0f),
                 s->SetDepthOutlineGreen(0.5f), s->SetDepthOutlineBlue(0.0f);
         },
         GFXRenderTarget::kFSFXDepthOutline,
         true,
         {{34, 0.5f},
          {35, 0.25f},
          {36, 0.75f},
          {37, 0.125f},
          {38, 0.375f},
          {39, 1.0f},
          {40, 0.5f},
          {41, 0.0f},
          {42, 2.0f},
          {43, 202.0f}}},
        {"depth outline without thickness",
         [&] { s->SetDepthOutlineMaster(0.5f), s->SetDepthOutlineThickness(0.0f); },
         GFXRenderTarget::kFSFXDepthOutline,
         false,
         {}},
        {"negative contrast",
         [&] { s->SetContrastMaster(-0.5f); },
         GFXRenderTarget::kFSFXContrast,
         true,
         {{44, -0.5f}}},
        {"velocity blur",
         [&] { c.fVelocityBlurFactor = 0.75f; },
         GFXRenderTarget::kFSFXVelocityBlur,
         true,
         {{47, 0.75f}}},
        {"distortion map without a map",
         [&] { c.fDistortionMapFactor = 1.0f, c.fDistortionMapAmplitude = 0.5f; },
         GFXRenderTarget::kFSFXDistortionMap,
         false,
         {}},
        {"distortion map of a texture",
         [&]
         {
             // The two addressing modes are integers on the camera but travel as floats like the
             // other parameters: 1 arrives as 1.0 in slot 56 and 0 as 0.0 in slot 57.
             c.fDistortionMapFactor = 1.0f, c.fDistortionMapAmplitude = 0.5f,
             c.oDistortionMapUVOffset = Vector2(0.25f, 0.5f), c.oDistortionMapUVScale = Vector2(2.0f, 3.0f),
             c.aDistortionMapAddressingModes[0] = 1, c.aDistortionMapAddressingModes[1] = 0;
             c.SetDistortionMapTexture(pMapTexture);
         },
         GFXRenderTarget::kFSFXDistortionMap,
         true,
         {{50, 1.0f}, {51, 0.5f}, {52, 0.25f}, {53, 0.5f}, {54, 2.0f}, {55, 3.0f}, {56, 1.0f}, {57, 0.0f}}},
        {"distortion map of a pixel map",
         [&]
         {
             c.fDistortionMapFactor = 0.5f, c.fDistortionMapAmplitude = 0.5f;
             // The effect samples the pixel map's texture, so whether it is expected on depends on
             // the pixel map having one. That is asked once, while the table is being built.
             c.SetDistortionMapPixelMap(pPixelMap);
         },
         GFXRenderTarget::kFSFXDistortionMap,
         pPixelMap->GetTexture() != nullptr,
         {}},
        {"distortion mesh",
         [&]
         {
             c.SetDistortionMesh(pDistortionMesh), c.bDistortionMeshEnabled = 1, c.bDistortionMeshClear = 1;
             // The clear colour's bytes are passed as fractions of 255: 255 becomes 1.0, 51
             // becomes 0.2 and 0 stays 0, in slots 59 to 61.
             c.aDistortionMeshClearColor[0] = 255, c.aDistortionMeshClearColor[1] = 51,
             c.aDistortionMeshClearColor[2] = 0;
         },
         GFXRenderTarget::kFSFXDistortionMesh,
         true,
         {{58, 1.0f}, {59, 1.0f}, {60, 0.2f}, {61, 0.0f}}},
        {"distortion mesh not enabled",
         [&] { c.SetDistortionMesh(pDistortionMesh); },
         GFXRenderTarget::kFSFXDistortionMesh,
         false,
         {}},
    };

    // A value that no case expects, so a slot still holding it after PrepareFSFX was not written.
    const float kUnset = -7.0f;
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        // Everything off, then this case's settings alone.
        s->ResetRenderSettings();
        // The masters are zeroed after the reset, so whatever values the reset brings back cannot
        // switch on an effect the case did not ask for. This has to come before fSetUp, which
        // would otherwise be undone.
        s->SetLevelsMaster(0.0f);
        s->SetSaturationMaster(0.0f);
        s->SetBloomExposure(0.0f);
        s->SetMonochromeMaster(0.0f);
        s->SetContrastMaster(0.0f);
        s->SetSSAOMaster(0.0f);
        s->SetDepthOutlineMaster(0.0f);
        c.fMotionBlurFactor = c.fVelocityBlurFactor = c.fDepthBlurFactor = 0.0f;
        c.fDistortionFactor = c.fDistortionAmplitude = c.fDistortionMapFactor = c.fDistortionMapAmplitude =
            0.0f;
        c.bDistortionMeshEnabled = c.bDistortionMeshClear = 0;
        // The map and mesh of the case before are taken off the camera as well, as they are set
        // through their own functions and not covered by the factors above.
        c.SetDistortionMapTexture(nullptr);
        c.SetDistortionMesh(nullptr);
        o.fSetUp();
        Frame(pScene);
        // Written after the frame, because drawing it already prepares the effects and fills
        // parameters. The direct PrepareFSFX call below then has a known starting state.
        for (uint8 i = 0; i < GFXRenderTarget::kFSFXParameterCount; i++) pTarget->SetFSFXParameter(i, kUnset);

        EXPECT_TRUE(pRenderer->PrepareFSFX(pCamera));
        // Every effect is looked at, not just the case's own, so a setting that switches on a
        // neighbour fails too. An effect the device does not support is expected off even where
        // bOn is true, though its parameters are still compared below.
        for (uint8 e = 0; e < GFXRenderTarget::kFSFXTypeCount; e++)
            EXPECT_EQ(e == o.eType && o.bOn && pTarget->IsFSFXSupported(e), pTarget->IsFSFXEnabled(e))
                << "effect " << (int)e;
        if (o.bOn)
        {
            for (const auto& p : o.oParameters)
                EXPECT_NEAR(p.second, pTarget->GetFSFXParameter(p.first), 1e-6f) << "parameter " << p.first;
        }
        else
        {
            for (uint8 i = 0; i < GFXRenderTarget::kFSFXParameterCount; i++)
                EXPECT_EQ(kUnset, pTarget->GetFSFXParameter(i)) << "parameter " << (int)i;
        }

        // What the effects read besides their parameters.
        const bool bMapOn = o.eType == GFXRenderTarget::kFSFXDistortionMap && o.bOn;
        // Reads as: with the map effect on, the texture itself for map kind 1 and otherwise the
        // pixel map's texture; in the remaining cases nothing. A map held over from an earlier
        // case would fail here.
        EXPECT_EQ(bMapOn ? c.GetDistortionMapKind() == 1 ? pMapTexture : pPixelMap->GetTexture() : nullptr,
                  pTarget->GetFSFXDistortionMapTexture());
        EXPECT_EQ(o.eType == GFXRenderTarget::kFSFXDistortionMesh && o.bOn ? pDistortionMesh : nullptr,
                  pTarget->GetFSFXDistortionMesh());
        // Velocity blur takes the camera's view-projection matrix next to its factor.
        if (o.eType == GFXRenderTarget::kFSFXVelocityBlur)
        {
            EXPECT_EQ(c.GetViewProjectionMatrix(), pTarget->GetFSFXVelocityBlurMatrix());
        }
    }

    // The target let go of the map and the mesh it held: only the test's
    // references remain.
    c.SetDistortionMapTexture(nullptr);
    c.SetDistortionMesh(nullptr);
    EXPECT_EQ(1, pMapTexture->GetRefCount());
    EXPECT_EQ(1, pDistortionMesh->GetRefCount());

    // Without a current scene every effect is off.
    s->SetLevelsMaster(1.0f);
    // Levels and motion blur are both asked for at full strength, so the missing scene is what
    // keeps them off. Drawing a null scene leaves the renderer without a current one, and
    // PrepareFSFX still reports success.
    c.fMotionBlurFactor = 1.0f;
    ASSERT_TRUE(pRenderer->Draw(nullptr, true));
    EXPECT_TRUE(pRenderer->PrepareFSFX(pCamera));
    for (uint8 e = 0; e < GFXRenderTarget::kFSFXTypeCount; e++) EXPECT_FALSE(pTarget->IsFSFXEnabled(e));
}

// Each case starts with a main view in mode 0 that switches Levels on, then changes the mode or
// the target and looks at the picture. This separates an effect that is enabled from one that is
// really drawn.
TEST_F(RendererFSFXTest, LevelsTurnAMidGreyFrameIntoTheirColourOnlyInAMainViewThatDrawsEffects)
{
    // 0x80 is 128 per channel, the value expected wherever Levels is not drawn.
    pScene->SetBackgroundColor(GFXColor(0x808080FFu));
    pScene->SetLevelsMaster(1.0f);
    pScene->SetLevelsRed(1.0f);
    pScene->SetLevelsGreen(0.5f);
    pScene->SetLevelsBlue(0.25f);
    GFXRenderMap* pMap = static_cast<GFXRenderMap*>(
        pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeRenderMap));
    ASSERT_NE(nullptr, pMap);
    aResources.push_back(pMap);

    struct Case
    {
        Renderer::DisplayMode eMode;
        bool bRenderMap;
        bool bLevels;
    };
    // Modes 0 and 3 draw the effect; modes 1 and 2 leave the grey as it is, and so does mode 0
    // when the camera has a render map.
    const Case aCases[] = {
        {0, false, true}, {3, false, true}, {1, false, false}, {2, false, false}, {0, true, false}};
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "display mode " << o.eMode << (o.bRenderMap ? ", render map" : ""));
        // The effect stays on from a main view of mode 0.
        pRenderer->SetDisplayMode(0);
        Camera(pCamera).SetRenderMap(nullptr);
        Frame(pScene);
        // Without this check a grey picture further down could simply mean that the effect had not
        // been enabled in the first place.
        ASSERT_TRUE(pTarget->IsFSFXEnabled(GFXRenderTarget::kFSFXLevels));

        pRenderer->SetDisplayMode(o.eMode);
        Camera(pCamera).SetRenderMap(o.bRenderMap ? pMap : nullptr);
        Frame(pScene);
        // The expected colour comes from the target's own calculation, so the test checks that
        // this colour reaches the screen and does not repeat the formula.
        const GFXColor cLevels = pTarget->ComputeLevelsColor();
        const RGB aExpected =
            o.bLevels ? RGB{cLevels.GetRed(), cLevels.GetGreen(), cLevels.GetBlue()} : RGB{128, 128, 128};
        // The middle and a spot near a corner, so a quad that misses part of the screen fails. A
        // difference of 2 per channel allows for rounding.
        EXPECT_TRUE(Near(aExpected, ReadRGB(32, 32), 2));
        EXPECT_TRUE(Near(aExpected, ReadRGB(1, 62), 2));
    }
    Camera(pCamera).SetRenderMap(nullptr);
}

TEST_F(RendererFSFXTest, TheShadowStepPassesTheNormalAttenuationInAMainViewAndDrawsNothing)
{
    RendererShadowManager* pShadows = pRenderer->GetShadowManager();
    ASSERT_NE(nullptr, pShadows);
    pShadows->Enable(true);
    Frame(pScene);
    struct Case
    {
        uint8 iSetting;
        bool bMainView;
        bool bAttenuation;
    };
    // Setting 1 turns the attenuation on; 2 and 0 do not. The last case repeats setting 1 outside
    // a main view, where the manager keeps the false it was given.
    const Case aCases[] = {{1, true, true}, {2, true, false}, {0, true, false}, {1, false, false}};
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(::testing::Message() << (int)o.iSetting << (o.bMainView ? " main view" : " render map"));
        // Starts from false, so a true afterwards must come from DrawShadows passing the scene's
        // setting on.
        pShadows->EnableNormalAttenuation(false);
        pScene->SetShadowNormalAttenuation(o.iSetting);
        // DrawShadows is called here outside a frame, so the test opens and closes the device's
        // scene itself. The step returns true even though no shadow is drawn.
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        EXPECT_TRUE(pRenderer->DrawShadows(pCamera, o.bMainView));
        pDevice->EndScene();
        EXPECT_EQ(o.bAttenuation, pShadows->GetNormalAttenuation());
    }
    EXPECT_FALSE(pShadows->Draw(pCamera)) << "no shadow buffer on this device";
    pShadows->Enable(false);
}

//------------------------------------------------------------------------------
// Curves
//------------------------------------------------------------------------------
TEST_F(RendererFSFXTest, CurveSegmentsAreThirtyTwoPerScreenRoundedWithHalvesDown)
{
    struct Case
    {
        float s;
        uint32 n;
    };
    // The size is multiplied by 32 and rounded, an exact half going down: 0.015625 gives 0.5 and
    // so 0, while 0.0157 gives 0.5024 and so 1. 0.046875 gives 1.5 and so 1, which rules out
    // rounding to even, and 0.0469 gives 1.5008 and so 2. Zero, negative and NaN sizes give no
    // segments, and infinity ends at the largest uint32.
    const Case aCases[] = {{0.015625f, 0},
                           {0.0157f, 1},
                           {0.046875f, 1},
                           {0.0469f, 2},
                           {0.5f, 16},
                           {1.0f, 32},
                           {0.0f, 0},
                           {-0.25f, 0},
                           {std::numeric_limits<float>::quiet_NaN(), 0},
                           {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu}};
    for (const Case& c : aCases) EXPECT_EQ(c.n, Renderer::ComputeCurveSegmentCount(c.s)) << c.s;
}

TEST_F(RendererFSFXTest, ACurveIsDrawnWithItsObjectsPlacement)
{
    // A line from (-1, 0) to (1, 0) of a shape 4 ahead: across the middle
    // half of the view, 8.5 rows up through the middle of row 40.
    Object* pShape = AddObject(pScene, Object::kTypeShape, Vector3(0.0f, 0.53125f, -4.0f));
    GFXCurve* pCurve = Shape(pShape).AddCurve();
    ASSERT_NE(nullptr, pCurve);
    pCurve->oCurve.AddPoint(Vector3(-1.0f, 0.0f, 0.0f));
    pCurve->oCurve.AddPoint(Vector3(1.0f, 0.0f, 0.0f));
    // The points went straight into the curve's own data, so the object's bounds are renewed by
    // hand before the frame uses them.
    pShape->InvalidateBoundingVolumes(true);
    pShape->Update(true);
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    Frame(pScene);
    ASSERT_EQ(1u, Count(*pRenderer, Renderer::kQueueCurves));
    EXPECT_EQ(RGB({255, 255, 255}), ReadRGB(32, 40));
    EXPECT_EQ(RGB({255, 255, 255}), ReadRGB(20, 40));
    EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(32, 32)) << "not at the object's origin";
    // Column 8 lies left of the line's end at column 16, while column 20 above is just inside it.
    EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(8, 40)) << "not past its ends";
}

//------------------------------------------------------------------------------
// Particles and trails
//------------------------------------------------------------------------------
class RendererSfxTest : public QelTest::PackCameraPassTest
{
protected:
    void SetUp() override
    {
        QelTest::PackCameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        // Both come from the pack by name, as shared resources and not temporary ones, and are
        // asserted before they join the fixture's list.
        pSparks = static_cast<GFXParticleSystem*>(
            pFactory->GetResource(Resource::kTypeParticleSystem, String("Sparks")));
        pStreak = static_cast<GFXPolygonTrail*>(
            pFactory->GetResource(Resource::kTypePolygonTrail, String("Streak")));
        ASSERT_NE(nullptr, pSparks);
        ASSERT_NE(nullptr, pStreak);
        aResources.push_back(pSparks);
        aResources.push_back(pStreak);
        // The additive test works out its colours from this texture, so a missing one is reported
        // here and not as a wrong pixel later.
        ASSERT_NE(nullptr, pSparks->GetParticleTexture()) << "the pack's \"Spark\"";
        pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    }

    // "Sparks" made still: its four particles all alive at once, at the
    // emitter, of one size and colour, living as long as they can.
    void StillSparks(uint32 iColor, float fHalfSide)
    {
        // With no speed, gravity or friction the particles stay at the point emitter, and with
        // every random part at 0 they are all alike. An initially alive share of 1 with a maximum
        // of 4 gives all four at once, and a generation rate of 0 adds none later. This changes
        // the resource itself, so tests call it before creating emitters.
        pSparks->SetEmitterType(GFXParticleSystem::kEmitterTypePoint);
        pSparks->SetParticleMaxCount(4);
        pSparks->SetParticleInitialyAlive(1.0f);
        pSparks->SetParticleGenerationRate(0.0f);
        pSparks->SetParticleInitialSpeed(0.0f);
        pSparks->SetParticleInitialSpeedRandom(0.0f);
        pSparks->SetParticleGravity(0.0f);
        pSparks->SetParticleGravityRandom(0.0f);
        pSparks->SetParticleFriction(0.0f);
        pSparks->SetParticleLifeTime(1.0f);
        pSparks->SetParticleLifeTimeRandom(0.0f);
        pSparks->SetParticleScale(1.0f);
        pSparks->SetParticleScaleRandom(0.0f);
        pSparks->SetParticleRotationSpeed(0.0f);
        pSparks->SetParticleRotationSpeedRandom(0.0f);
        // All four entries get the same colour and size, so a particle looks the same whichever
        // entry applies to it.
        for (uint32 i = 0; i < 4; i++)
        {
            pSparks->aColors[i] = GFXColor(iColor);
            pSparks->aSizes[i] = fHalfSide;
        }
    }
    // The cast and the dereference are unchecked: the object must have been created with kTypeSfx.
    static ObjectSfxAttributes& Sfx(Object* p)
    {
        return *static_cast<ObjectSfxAttributes*>(p->GetAttributes(Object::kTypeSfx));
    }
    // An effects object with the still sparks at its origin.
    Object* AddSparks(const Vector3& vAt)
    {
        Object* p = AddObject(pScene, Object::kTypeSfx, vAt);
        if (p)
        {
            EXPECT_NE(nullptr, Sfx(p).CreateParticleEmitter(pSparks));
        }
        return p;
    }
    // One frame step of the object, its emitters' work done.
    void Step(Object* p)
    {
        p->Update(false);
        p->RunOneFrame(1.0f / 60.0f, pCamera);
        p->Update(false);
        // The updater is flushed between two updates, so the particle work started by RunOneFrame
        // is finished before the object is updated for the last time. Counts and pixels read
        // afterwards then do not depend on timing.
        pKernel->GetParticleSystemUpdater()->Flush();
        p->Update(false);
    }
    void MoveTo(Object* p, const Vector3& v)
    {
        // Changes the placement and bounds but runs no frame step, so particles already emitted
        // are not advanced. The particle space test relies on that.
        p->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
    }

    GFXParticleSystem* pSparks = nullptr;
    GFXPolygonTrail* pStreak = nullptr;
};

TEST_F(RendererSfxTest, AdditiveSparksAddUpOverBlack)
{
    // The "Spark" texture is FFD040: four particles of 0x202020 at one spot
    // add up to four times the modulated colour.
    StillSparks(0x202020FFu, 0.5f);
    ASSERT_TRUE(pSparks->HasSystemFlag(GFXParticleSystem::kFlagAdditiveBlending));
    Object* p = AddSparks(Vector3(0.0f, 0.0f, -10.0f));
    Step(p);
    // The sums below need all four particles, so their number is settled before any pixel is read.
    ASSERT_EQ(4u, Sfx(p).GetParticleEmitterAt(0)->GetParticleCount());
    Frame(pScene);
    ASSERT_EQ(1u, Count(*pRenderer, Renderer::kQueueParticlesAfterOcean));
    // 0x20 is 32. Red is 32 * 255 / 255 = 32, green 32 * 208 / 255 = about 26 and blue 32 * 64 /
    // 255 = about 8; four times each gives 128, 104 and 32.
    EXPECT_TRUE(Near(RGB({128, 104, 32}), ReadRGB(32, 32), 4));
    EXPECT_TRUE(Near(RGB({0, 0, 0}), ReadRGB(40, 32), 0)) << "half a unit is 3.2 pixels";
    // Half faded: alpha halves every particle's share.
    Fade(p, 0.5f);
    Frame(pScene);
    EXPECT_TRUE(Near(RGB({64, 52, 16}), ReadRGB(32, 32), 4));
}

// The pack's sparks are soft round spots, not squares: a big particle lights
// its middle and leaves the corners of its square dark.
TEST_F(RendererSfxTest, ThePacksSparksAreSoftRoundSpots)
{
    // A half side of 2 units at 10 ahead, where 5 units are 32 pixels, is 12.8 pixels.
    StillSparks(0x404040FFu, 2.0f);
    Object* p = AddSparks(Vector3(0.0f, 0.0f, -10.0f));
    Step(p);
    Frame(pScene);
    const RGB oMiddle = ReadRGB(32, 32);
    // Four particles of 0x40 could add up to full red, so 100 leaves room for the texture being
    // less than full at the middle.
    EXPECT_GT(oMiddle[0], 100) << "the spot's middle";
    // 10 pixels right and up lies inside the square (12.8 pixels each way)
    // and outside its round spot.
    for (const auto& c : {std::make_pair(42, 42), std::make_pair(22, 42), std::make_pair(42, 22), std::make_pair(22, 22)})
        EXPECT_TRUE(Near(RGB({0, 0, 0}), ReadRGB(c.first, c.second), 8)) << c.first << ", " << c.second;
}

TEST_F(RendererSfxTest, ParticlesInTheObjectsSpaceFollowItWorldParticlesStay)
{
    StillSparks(0x404040FFu, 0.5f);
    struct Case
    {
        bool bObjectSpace;
        int x;
    };
    // 3 units right at 10 ahead: 3 / 5 of the half-width right of centre.
    const Case aCases[] = {{true, 51}, {false, 32}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.bObjectSpace ? "object space" : "world space");
        // Set before the object is made, so its emitter starts out in the space under test.
        pSparks->SetSystemUseObjectTransform(c.bObjectSpace);
        Object* p = AddSparks(Vector3(0.0f, 0.0f, -10.0f));
        Step(p);
        // The particles were emitted at the old place in the step above. Moving the object without
        // another step leaves the choice of space as the one thing that decides where they are
        // drawn: 3 / 5 * 32 = 19.2 pixels right of 32, or still at 32.
        MoveTo(p, Vector3(3.0f, 0.0f, -10.0f));
        Frame(pScene);
        EXPECT_NE(RGB({0, 0, 0}), ReadRGB(c.x, 32));
        // 83 is 51 + 32, so 83 - x turns each case's column into the other's.
        EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(83 - c.x, 32)) << "nothing where the other kind would be";
        // Left in the scene, this case's particles would light the column the next case expects to
        // be black.
        pScene->RemoveObject(p, true);
    }
}

TEST_F(RendererSfxTest, TrailsAreDrawnBeforeParticlesOnEachSideOfTheOcean)
{
    // Opaque, plainly blended sparks over the middle of a streak: drawn
    // last, they cover it.
    StillSparks(0xFFFFFFFFu, 1.0f);
    // With additive blending the two would sum up whatever the order. Plain blending lets the one
    // drawn last win, which is what the middle pixel tests.
    pSparks->SetParticleUseAdditiveBlending(false);
    // The water's grid is drawn opaque: cells this small keep all of it
    // within 2 units of the camera, below the view's middle.
    ASSERT_TRUE(pScene->CreateOcean(16, 0.0001f, 16.0f));
    pScene->GetOcean().iFlags |= SceneOcean::kFlagFramebufferRefraction;

    struct Case
    {
        const char* pWhat;
        float y;
        Renderer::Queue eTrails, eParticles;
    };
    // The camera stands at 0: what lies under water at -0.5 is seen
    // through it, and drawn before it.
    const Case aCases[] = {
        {"above the water", 0.0f, Renderer::kQueueTrailsAfterOcean, Renderer::kQueueParticlesAfterOcean},
        {"under the water", -1.0f, Renderer::kQueueTrailsBeforeOcean, Renderer::kQueueParticlesBeforeOcean},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The water lies between the two test heights: 0 is above it and -1 below it, while the
        // camera at 0 looks from above.
        pScene->GetOcean().vCenter.y = -0.5f;
        Object* pSparkObject = AddSparks(Vector3(0.0f, c.y, -10.0f));
        Step(pSparkObject);
        // A streak swept from left to right across the view's middle: its
        // last segments reach from the spark's left to the right.
        Object* pTrailObject = AddObject(pScene, Object::kTypeSfx, Vector3(-4.0f, c.y, -10.0f));
        GFXPolygonTrailInstance* pTrail = Sfx(pTrailObject).CreatePolygonTrail(pStreak);
        ASSERT_NE(nullptr, pTrail);
        // The anchors span 3 units vertically, more than the spark's 2, so the streak passes
        // behind the whole spark.
        pTrail->SetAnchor0(Vector3(0.0f, -1.5f, 0.0f));
        pTrail->SetAnchor1(Vector3(0.0f, 1.5f, 0.0f));
        // Seventeen positions half a unit apart, from -4 to 4. At 10 ahead the streak ends near
        // column 57, so column 50 lies on it and clear of the spark, whose edge is 6.4 pixels from
        // the middle.
        for (int f = 0; f <= 16; f++)
        {
            MoveTo(pTrailObject, Vector3(-4.0f + 0.5f * f, c.y, -10.0f));
            Step(pTrailObject);
        }
        Frame(pScene);
        // One entry in the queue of the expected side for each kind. Both objects are removed at
        // the end of the case, so the next one counts from nothing.
        ASSERT_EQ(1u, Count(*pRenderer, c.eTrails));
        ASSERT_EQ(1u, Count(*pRenderer, c.eParticles));
        // 1 unit down at 10 ahead: 6.4 rows below the middle.
        const int yCentre = c.y == 0.0f ? 32 : 25;
        // White particles show the texture's own colour, FFD040, which is 255, 208, 64. Had the
        // streak been drawn last, its colour would be mixed in here.
        const RGB aSpark = ReadRGB(32, yCentre);
        EXPECT_TRUE(Near(RGB({255, 208, 64}), aSpark, 2)) << "the spark over the streak";
        // The streak's newest segments, right of the spark.
        EXPECT_NE(RGB({0, 0, 0}), ReadRGB(50, yCentre)) << "the streak beside it";

        pScene->RemoveObject(pTrailObject, true);
        pScene->RemoveObject(pSparkObject, true);
    }
}

} // namespace
