// The shadow manager on the kernel's renderer over the offscreen ES 1.1
// device: its settings and their ranges per driver, what taking the renderer
// sets up, the method choice's log lines with capabilities set by the test,
// the shadow pass that this device never draws, the shadow sources with the
// casters whose shadows can reach the view, the receivers' render infos, and
// the caster material a subset sets up.
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// The tests write the device's capability fields directly to see how the manager would behave on
// other drivers, while the real context underneath stays the same. The manager is the renderer's
// own, apart from the tests that create a local one.
class ShadowManagerTest : public QelTest::CameraPassTest
{
protected:
    // The capabilities the tests change, put back before the device stops.
    struct Capabilities
    {
        // The order of these fields matters: the saved copy in SetUp and the cases of the method
        // test fill the struct by position. It runs driver, framebuffer objects, non-power-of-two
        // textures, rectangle textures, depth rendering, vertex programs, fragment programs,
        // texture size, depth bias.
        uint32 eDriver;
        bool bFramebufferObjects, bTextureNPOT, bTextureRectangle, bDepthRender, bVertex, bFragment;
        uint32 iMaxTextureSize;
        float fDefaultShadowDepthBias;
    };

    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        pShadows = pRenderer->GetShadowManager();
        ASSERT_NE(nullptr, pShadows);
        oSaved = {pDevice->eDriver,        pDevice->bFramebufferObjects, pDevice->bTextureNPOT,
                  pDevice->bTextureRectangle, pDevice->bDepthRender,     pDevice->bUseVertexPrograms,
                  pDevice->bUseFragmentPrograms, pDevice->iMaxTextureSize, pDevice->fDefaultShadowDepthBias};
    }
    void TearDown() override
    {
        // oSaved is filled right after pShadows is found to be set. If SetUp stopped before that,
        // pShadows is null and the zeros in oSaved must not be written to the device.
        if (pDevice && pShadows) SetCapabilities(oSaved);
        CameraPassTest::TearDown();
    }
    // Changes the fields and nothing else, so a manager sees the new values once it next reads the
    // device, as in SetRenderer or SetupBestShadowingMethod.
    void SetCapabilities(const Capabilities& c)
    {
        pDevice->eDriver = c.eDriver;
        pDevice->bFramebufferObjects = c.bFramebufferObjects;
        pDevice->bTextureNPOT = c.bTextureNPOT;
        pDevice->bTextureRectangle = c.bTextureRectangle;
        pDevice->bDepthRender = c.bDepthRender;
        pDevice->bUseVertexPrograms = c.bVertex;
        pDevice->bUseFragmentPrograms = c.bFragment;
        pDevice->iMaxTextureSize = c.iMaxTextureSize;
        pDevice->fDefaultShadowDepthBias = c.fDefaultShadowDepthBias;
    }

    // Both switches are set explicitly, so no test depends on what a new material starts with.
    GFXMaterial* NewShadowMaterial(bool bCasts, bool bReceives)
    {
        GFXMaterial* p = NewMaterial();
        p->SetDynLightingShadowCaster(bCasts);
        p->SetDynLightingShadowReceiver(bReceives);
        return p;
    }
    // A one-subset shape whose box runs from vMin to vMax round its position.
    Object* AddBox(const Vector3& vAt, const Vector3& vMin, const Vector3& vMax, GFXMaterial* pMaterial)
    {
        return AddShape(pScene, vAt, NewMesh({{4, vMin, vMax}}), pMaterial);
    }
    Object* AddCube(const Vector3& vAt, GFXMaterial* pMaterial) { return AddShape(pScene, vAt, NewCube(), pMaterial); }
    // A directional shadow light shining along dir (its forward axis).
    Object* AddSun(float fTurnAboutY = 0.0f)
    {
        // The rotation is applied after the light is added, and the update that follows brings the
        // object up to date with it. The angle is in radians: 0 shines along -z and pi along +z.
        Object* p = AddLight(pScene, Vector3(0, 10, 0), GFXLight::kTypeDirectional, 0xFFFFFFFFu,
                             ObjectLightAttributes::kFlagCastsShadows);
        Quaternion q;
        q.SetAngles(0.0f, fTurnAboutY, 0.0f);
        p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
        p->Update(true);
        return p;
    }
    // Gathers the lists as a camera pass would, then prepares the sources
    // for the scene's camera.
    bool Prepare(const std::vector<Object*>& aLights, const std::vector<Object*>& aCasters,
                 const std::vector<Object*>& aReceivers = {}, float fMinScreenSize = 0.0f)
    {
        // Order matters here: Reset empties what an earlier frame or case gathered, and the size
        // limit and camera must be in place before the sources are prepared. A minimum screen size
        // of 0 keeps small casters from being dropped unless a test asks for it.
        pShadows->Reset();
        for (Object* p : aLights) pShadows->AddShadowLight(p);
        for (Object* p : aCasters) pShadows->AddShadowCaster(p);
        for (Object* p : aReceivers) pShadows->AddShadowReceiver(p);
        pShadows->SetShadowCasterMinScreenSize(fMinScreenSize);
        pShadows->SetCurrentCamera(pCamera);
        return pShadows->PrepareShadowSources();
    }
    GFXTexture* NewTexture(uint8 eFormat)
    {
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        if (!p) return nullptr;
        // The texture has no picture. The format is written directly because the caster material
        // tests go by it to tell whether there is alpha to test.
        p->iFormat = eFormat;
        aResources.push_back(p);
        return p;
    }

    RendererShadowManager* pShadows = nullptr;
    Capabilities oSaved = {};
};

// Picks the setter and getter pair that a table row of the next test exercises.
enum Setter
{
    kMapSize,
    kCascades,
    kPCF,
    kBlurPasses,
    kShiftU,
    kShiftV
};

TEST_F(ShadowManagerTest, SettersKeepTheWantedValuesInTheDriversRange)
{
    struct Case
    {
        uint32 eDriver;
        Setter eSetter;
        uint32 iIn;
        uint32 iStored;
    };
    // Map sizes of 0 and 100 both become 128, and 2048 is kept on drivers 1 and 2 but cut to 1024
    // on 4 and 7. Cascades start at 1; 3 is kept on drivers 1 and 7 and becomes 2 on 2 and 4, and
    // 9 becomes 4 on driver 1. Sample counts go down to 0, 4 or 8: 3 gives 0, 5 and 7 give 4, 1000
    // gives 8. Blur passes end at 8 and the downscale shifts at 3.
    const Case aCases[] = {
        {2, kMapSize, 100, 128},     {2, kMapSize, 2048, 2048},   {1, kMapSize, 2048, 2048},
        {4, kMapSize, 2048, 1024},   {7, kMapSize, 2048, 1024},   {7, kMapSize, 65535, 1024},
        {4, kMapSize, 1024, 1024},   {4, kMapSize, 0, 128},       {2, kCascades, 0, 1},
        {1, kCascades, 0, 1},        {1, kCascades, 3, 3},        {7, kCascades, 3, 3},
        {2, kCascades, 3, 2},        {4, kCascades, 3, 2},        {1, kCascades, 9, 4},
        {2, kCascades, 1, 1},        {2, kPCF, 5, 4},             {2, kPCF, 3, 0},
        {2, kPCF, 7, 4},             {2, kPCF, 8, 8},             {2, kPCF, 1000, 8},
        {2, kBlurPasses, 8, 8},      {2, kBlurPasses, 200, 8},    {2, kShiftU, 2, 2},
        {2, kShiftU, 4, 3},          {2, kShiftV, 255, 3},
    };
    RendererShadowManager& m = *pShadows;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << "driver " << c.eDriver << ", setter " << c.eSetter << ", " << c.iIn);
        // The driver is set before the setter runs, because the range is applied when the value is
        // stored.
        pDevice->eDriver = c.eDriver;
        uint32 iStored = 0;
        // The inputs in the table all fit the setters' parameter types, so the casts do not alter
        // them and any change seen is the setter's. Each case reads back at once with the matching
        // getter.
        switch (c.eSetter)
        {
        case kMapSize: m.SetShadowMapSize((uint16)c.iIn), iStored = m.GetShadowMapSize(); break;
        case kCascades: m.SetShadowCascadeCount((uint16)c.iIn), iStored = m.GetShadowCascadeCount(); break;
        case kPCF: m.SetShadowPCFSampleCount((uint16)c.iIn), iStored = m.GetShadowPCFSampleCount(); break;
        case kBlurPasses:
            m.SetShadowScreenSpaceBlurPassCount((uint8)c.iIn), iStored = m.GetShadowScreenSpaceBlurPassCount();
            break;
        case kShiftU:
            m.SetShadowScreenSpaceBlurBufferDownScaleU((uint8)c.iIn),
                iStored = m.GetShadowScreenSpaceBlurBufferDownScaleU();
            break;
        case kShiftV:
            m.SetShadowScreenSpaceBlurBufferDownScaleV((uint8)c.iIn),
                iStored = m.GetShadowScreenSpaceBlurBufferDownScaleV();
            break;
        }
        EXPECT_EQ(c.iStored, iStored);
    }
    pDevice->eDriver = oSaved.eDriver;

    // Disabling drops the three gathered lists at once.
    m.AddShadowCaster(pCamera);
    // The camera object serves as an entry for all three lists; they are only counted here and no
    // shadow work is done with it.
    m.AddShadowReceiver(pCamera);
    m.AddShadowLight(pCamera);
    m.Enable(false);
    EXPECT_FALSE(m.IsEnabled());
    EXPECT_EQ(0u, m.GetShadowCasterCount());
    EXPECT_EQ(0u, m.GetShadowReceiverCount());
    EXPECT_EQ(0u, m.GetShadowLightCount());
}

TEST_F(ShadowManagerTest, TakingTheRendererSetsUpTheBiasMatrixCasterMaterialAndDepthBias)
{
    // Depth runs 0 to 1 on driver 4 only.
    const float aD3D[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    // Both matrices move x and y from the range -1 to 1 into 0 to 1 by halving and adding 0.5,
    // with the offsets in elements 12 and 13: -1 gives 0 and 1 gives 1. This one treats z the same
    // way through element 14, while the other leaves z unchanged.
    const float aOther[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
    for (uint32 e : {4u, 2u, 7u})
    {
        SCOPED_TRACE(e);
        pDevice->eDriver = e;
        // Set before SetRenderer, which takes the device's default as the manager's bias at that
        // moment.
        pDevice->fDefaultShadowDepthBias = 0.25f;
        RendererShadowManager m;
        // Null is refused, and the manager can still take a real renderer afterwards.
        EXPECT_FALSE(m.SetRenderer(nullptr));
        ASSERT_TRUE(m.SetRenderer(pRenderer));
        for (int i = 0; i < 16; i++) EXPECT_EQ(e == 4 ? aD3D[i] : aOther[i], m.GetTextureBiasMatrix()[i]) << i;
        EXPECT_EQ(0.25f, m.GetShadowDepthBias());

        const GFXMaterial* c = m.GetCasterMaterial();
        // All four colours are black with full alpha.
        for (GFXColor k : {c->cEmissive, c->cAmbient, c->cDiffuse, c->cSpecular}) EXPECT_EQ(0x000000FFu, k.iRGBA);
        EXPECT_EQ(255, c->iOpacity);
        // The caster has to write depth, as depth is what a shadow map records, and fog is left
        // off.
        EXPECT_TRUE(c->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite);
        EXPECT_FALSE(c->GetMaterialFlags() & GFXMaterial::kFlagFog);

        // The same renderer again changes nothing.
        m.SetShadowDepthBias(0.5f);
        EXPECT_TRUE(m.SetRenderer(pRenderer));
        // The 0.5 set by hand survives. Setting the renderer up a second time would have brought
        // back the device's 0.25.
        EXPECT_EQ(0.5f, m.GetShadowDepthBias());
        EXPECT_EQ(c, m.GetCasterMaterial());
    }
    pDevice->eDriver = oSaved.eDriver;

    // What a new manager starts from.
    RendererShadowManager m;
    EXPECT_TRUE(m.IsEnabled());
    EXPECT_TRUE(m.GetSoftShadows());
    EXPECT_TRUE(m.GetSoftShadowsInUse());
    EXPECT_EQ(3, m.GetShadowCascadeCount());
    // The wanted count is 3, but none is in use until a method has been chosen.
    EXPECT_EQ(0, m.GetCascadeCountInUse());
    EXPECT_EQ(4, m.GetShadowPCFSampleCount());
    EXPECT_EQ(512, m.GetShadowMapSize());
    EXPECT_EQ(512, m.GetShadowBufferSizeInUse());
    EXPECT_EQ(1000.0f, m.GetShadowMaxDistance());
    EXPECT_EQ(700.0f, m.GetShadowFadeDistance());
}

// Each case fakes a device, gives a fresh manager its settings and compares the log of the method
// choice. The choice itself fails in every case for want of buffers, so the log lines and the
// values in use are what can be checked.
TEST_F(ShadowManagerTest, MethodChoiceLogsEachChangeOnceAndFailsWithoutShadowBuffers)
{
    struct Case
    {
        const char* pWhat;
        Capabilities oCaps;
        std::function<void(RendererShadowManager&)> fSettings;
        std::vector<std::string> aLines;
    };
    const uint32 iMax = oSaved.iMaxTextureSize;
    // Lines appear for what differs from a new manager's state, which is soft shadows and 512
    // buffers. That is why a case that ends with soft shadows has no line about them, and why
    // 512x512 is not logged where no other size was asked for. The order of the expected lines
    // counts too.
    const Case aCases[] = {
        {"this device: no soft shadows, one cascade, no PCF",
         {2, true, true, false, false, false, false, iMax, 0},
         [](RendererShadowManager&) {},
         {"Switching to hard shadows", "Switching to 1 shadow cascades"}},
        {"depth rendering without framebuffer objects",
         {2, false, true, false, true, false, false, iMax, 0},
         [](RendererShadowManager&) {},
         {"Switching to hard shadows", "Switching to 1 shadow cascades"}},
        {"one cascade wanted: the device's texture size limits the buffers",
         {3, true, true, false, true, false, false, 2048, 0},
         [](RendererShadowManager& m)
         {
             // One cascade wanted, so the 1024 limit for several cascades does not apply. What
             // remains is the device's texture size, and 4096 ends at 2048.
             m.SetShadowCascadeCount(1);
             m.SetShadowMapSize(4096);
         },
         {"Switching to hard shadows", "Switching to 2048x2048 shadow buffers", "Switching to 1 shadow cascades",
          "Switching to PCF4 shadows"}},
        {"a soft-shadow device: more than one cascade caps the buffers at 1024",
         {1, true, false, true, true, true, true, iMax, 0},
         [](RendererShadowManager& m)
         {
             // With the three default cascades the wanted 2048 is cut to 1024. Just the U shift is
             // set to 2, so the 1 in the expected "2-1" is the V shift a new manager starts with.
             m.SetShadowMapSize(2048);
             m.SetShadowScreenSpaceBlurBufferDownScaleU(2);
             m.SetShadowScreenSpaceBlurPassCount(4);
         },
         {"Switching to 2-1 shadow blur downscale factors", "Switching to 1024x1024 shadow buffers",
          "Switching to 3 shadow cascades", "Switching to PCF4 shadows"}},
        {"a soft-shadow device with soft shadows not wanted",
         {7, true, true, false, true, true, true, iMax, 0},
         [](RendererShadowManager& m)
         {
             // The device could do soft shadows, but switching them off gives the hard ones with
             // three cascades, and no blur line is logged.
             m.EnableSoftShadows(false);
             m.SetShadowPCFSampleCount(8);
         },
         {"Switching to hard shadows", "Switching to 3 shadow cascades", "Switching to PCF8 shadows"}},
        {"a device without both programs on has no soft shadows",
         {1, true, true, false, true, true, false, iMax, 0},
         [](RendererShadowManager&) {},
         {"Switching to hard shadows", "Switching to 3 shadow cascades", "Switching to PCF4 shadows"}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        SetCapabilities(c.oCaps);
        {
            RendererShadowManager m;
            ASSERT_TRUE(m.SetRenderer(pRenderer));
            c.fSettings(m);
            // Capturing starts after SetRenderer and the settings, so the lines compared are those
            // of the choice alone.
            QelTest::LogCapture oLog;
            // No device here makes shadow buffers: the choice fails.
            EXPECT_FALSE(m.SetupBestShadowingMethod());
            EXPECT_EQ(c.aLines, oLog.Texts('M'));
            for (const QelTest::LogLine& o : oLog.Lines()) EXPECT_EQ(2, o.iCategory) << o.sText;
            EXPECT_EQ(nullptr, m.GetShadowBufferTexture(0));

            oLog.Clear();
            EXPECT_FALSE(m.SetupBestShadowingMethod()) << "the missing buffers fail again";
            EXPECT_TRUE(oLog.Lines().empty()) << "nothing changed the second time";
            // The wanted blur settings are compared with those in use just where soft shadows were
            // chosen.
            if (m.GetSoftShadowsInUse())
            {
                EXPECT_EQ(m.GetShadowScreenSpaceBlurPassCount(), m.GetBlurPassCountInUse());
                EXPECT_EQ(m.GetShadowScreenSpaceBlurBufferDownScaleU(), m.GetBlurShiftUInUse());
            }
        }
        SetCapabilities(oSaved);
    }
}

TEST_F(ShadowManagerTest, OnThisDeviceTheShadowPassDrawsNothingAndLeavesTheViewAsItWas)
{
    GFXMaterial* pBoth = NewShadowMaterial(true, true);
    AddCube(Vector3(0, 0, -5), pBoth);
    AddCube(Vector3(1, 0, -8), pBoth);
    AddSun();
    // Enabled before the frame, because the frame gathers the lists that the counts below check.
    // Both cubes cast and receive, so each is counted in both lists.
    pShadows->Enable(true);
    Frame(pScene);
    ASSERT_EQ(2u, pShadows->GetShadowCasterCount());
    ASSERT_EQ(2u, pShadows->GetShadowReceiverCount());
    ASSERT_EQ(1u, pShadows->GetShadowLightCount());

    GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget();
    ASSERT_NE(nullptr, pTarget);
    // A viewport unlike the full screen, so a pass that simply put back the full one would be
    // noticed.
    pTarget->SetViewport(0.25f, 0.0f, 0.5f, 1.0f);
    // Copies and not references, as they have to keep the values from before Draw.
    const Matrix44 mView = pDevice->mView, mProjection = pDevice->mProjection;
    QelTest::LogCapture oLog;
    EXPECT_FALSE(pShadows->Draw(pCamera));
    EXPECT_TRUE(pDevice->mView == mView);
    EXPECT_TRUE(pDevice->mProjection == mProjection);
    EXPECT_EQ(0.25f, pTarget->GetViewportX());
    EXPECT_EQ(0.5f, pTarget->GetViewportWidth());
    EXPECT_TRUE(oLog.Lines().empty()) << "the method choice is not reached";
    EXPECT_EQ(0u, pShadows->GetPreparedSourceCount());
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
}

TEST_F(ShadowManagerTest, WithoutShadowBuffersNoFrameDrawsShadowsOrTouchesThePicture)
{
    AddCube(Vector3(0, 0, -5), NewShadowMaterial(true, false));
    AddCube(Vector3(1, 0, -8), NewShadowMaterial(false, true));
    AddSun();
    pShadows->Enable(true);
    // The lists are gathered with the device's real capabilities. The faked ones come afterwards
    // and concern the direct Draw calls below.
    Frame(pScene);
    ASSERT_EQ(1u, pShadows->GetShadowReceiverCount());

    // Depth rendering without framebuffer objects: no shadow buffer can be made.
    SetCapabilities({2, false, true, false, true, false, false, oSaved.iMaxTextureSize, 0});
    // Red as the device's clear colour against the green the scene is cleared to: a shadow pass
    // that cleared the screen with the device's colour would turn the pixel red.
    pDevice->cClearColor = GFXColor(0xFF0000FFu);
    // A second frame shows that the failed attempt in the first one leaves nothing behind that
    // would let shadows be drawn or the picture be cleared.
    for (int iFrame = 1; iFrame <= 2; iFrame++)
    {
        SCOPED_TRACE(::testing::Message() << "frame " << iFrame);
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pDevice->Clear(true, true, true, true, GFXColor(0x00FF00FFu), true, true, true, true);
        unsigned char aBefore[4], aAfter[4];
        QelTest::OffscreenGL::ReadPixel(32, 32, aBefore);
        // The counter is compared as well as the pixel, so a draw call that happens to leave this
        // pixel unchanged is still found.
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        EXPECT_FALSE(pShadows->Draw(pCamera));
        EXPECT_EQ(0u, pShadows->GetPreparedSourceCount());
        EXPECT_EQ(nullptr, pShadows->GetShadowBufferTexture(0));
        EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
        QelTest::OffscreenGL::ReadPixel(32, 32, aAfter);
        pDevice->EndScene();
        EXPECT_EQ(0, std::memcmp(aBefore, aAfter, 4)) << "the picture drawn so far is kept";
    }
}

TEST_F(ShadowManagerTest, CastersAreKeptWhenTheirShadowCanReachTheView)
{
    GFXMaterial* pCaster = NewShadowMaterial(true, false);
    // With its centre at z 3 and 5 to each side, the box runs from z -2 to 8 and so surrounds the
    // camera at 0.
    Object* pAround = AddBox(Vector3(0, 0, 3), Vector3(-5, -5, -5), Vector3(5, 5, 5), pCaster);
    Object* pBehind = AddCube(Vector3(0, 0, 10), pCaster);
    Object* pAhead = AddCube(Vector3(0, 0, -5), pCaster);
    Object* pForward = AddSun();           // shines along -z, into the view
    Object* pBackward = AddSun(Math::kPi); // shines along +z, away from it
    Frame(pScene);
    // Taken after the frame, so the camera has been updated. The size is used as the limit itself
    // in the last two cases: a caster exactly at the minimum is dropped, and with the next smaller
    // float as minimum it is kept.
    const float s = Camera(pCamera).ComputeScreenSize(pAhead);
    ASSERT_GT(s, 0.0f);

    struct Case
    {
        const char* pWhat;
        Object* pLight;
        Object* pObject;
        float fMinScreenSize;
        bool bKept;
    };
    const Case aCases[] = {
        {"its box holds the camera", pBackward, pAround, 0.0f, true},
        {"behind the camera, its shadow falls into the view", pForward, pBehind, 0.0f, true},
        {"behind the camera, its shadow falls away", pBackward, pBehind, 0.0f, false},
        {"in view", pBackward, pAhead, 0.0f, true},
        {"screen size equal to the minimum", pForward, pAhead, s, false},
        {"screen size just above the minimum", pForward, pAhead, std::nextafter(s, 0.0f), true},
    };
    // Light direction decides just for the cube behind the camera. The object around the camera
    // and the one in view are kept even with the light that shines away from the view.
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Prepare({c.pLight}, {c.pObject}, {}, c.fMinScreenSize);
        // Source 0 can be read even when its caster was dropped: it still has its kind, but an
        // empty caster list, and it is not counted as prepared.
        const RendererShadowManager::ShadowSource& o = pShadows->GetSource(0);
        EXPECT_EQ(RendererShadowManager::ShadowSource::kKindDirectional, o.iKind);
        ASSERT_EQ(c.bKept ? 1u : 0u, o.aCasters.GetCount());
        EXPECT_EQ(c.bKept ? 1u : 0u, pShadows->GetPreparedSourceCount());
        if (c.bKept)
        {
            EXPECT_EQ(c.pObject, o.aCasters[0]);
        }
    }
}

TEST_F(ShadowManagerTest, PointLightsGiveSixFaceSourcesOnlyOnDrivers1And7)
{
    GFXMaterial* pCaster = NewShadowMaterial(true, false);
    // The six cubes stand 2 units from the light along each axis, one in front of each face.
    const Vector3 vLight(0, 0, -6);
    std::vector<Object*> aAround;
    for (const Vector3& d : {Vector3(2, 0, 0), Vector3(-2, 0, 0), Vector3(0, 2, 0), Vector3(0, -2, 0),
                             Vector3(0, 0, 2), Vector3(0, 0, -2)})
        aAround.push_back(AddCube(vLight + d, pCaster));
    Object* pPoint = AddLight(pScene, vLight, GFXLight::kTypePoint, 0xFFFFFFFFu, ObjectLightAttributes::kFlagCastsShadows);
    Object* pSun = AddSun();
    Frame(pScene);

    struct Case
    {
        uint32 eDriver;
        std::vector<Object*> aLights;
        std::vector<Object*> aCasters;
        uint32 iPrepared;
    };
    // A point light with casters gives six prepared sources on drivers 1 and 7 and none on 2 and
    // 4, and without casters none at all. Adding the sun makes it 7 on driver 1, while on driver 2
    // the sun's is the single one left.
    const Case aCases[] = {
        {2, {pPoint}, aAround, 0},      {4, {pPoint}, aAround, 0},  {1, {pPoint}, aAround, 6},
        {7, {pPoint}, aAround, 6},      {1, {pPoint}, {}, 0},       {1, {pPoint, pSun}, aAround, 7},
        {2, {pPoint, pSun}, aAround, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << "driver " << c.eDriver << ", " << c.aLights.size() << " lights, "
                                          << c.aCasters.size() << " casters");
        pDevice->eDriver = c.eDriver;
        Prepare(c.aLights, c.aCasters);
        // Put back right after preparing, since the checks below read what is already stored in
        // the sources.
        pDevice->eDriver = oSaved.eDriver;
        EXPECT_EQ(c.iPrepared, pShadows->GetPreparedSourceCount());
        // The source list has room for six per light even where a light uses one or none, so
        // GetSourceCount must not be taken for the number prepared.
        EXPECT_LE(6 * c.aLights.size(), pShadows->GetSourceCount());
        for (uint32 i = 0; i < c.iPrepared; i++)
        {
            const RendererShadowManager::ShadowSource& o = pShadows->GetSource(i);
            // The point light is listed first, so its faces are sources 0 to 5 and the sun follows
            // as 6. With fewer than six prepared the one source is the sun's.
            const bool bFace = i < 6 && c.iPrepared >= 6;
            EXPECT_EQ(bFace ? 1 : 2, o.iKind) << i;
            // A face has one map; the sun's cascades are the shadow maps' own tests.
            if (bFace)
            {
                EXPECT_EQ(1, o.iMapCount);
                EXPECT_EQ(vLight, o.vPosition);
                EXPECT_EQ(Light(pPoint).GetRange(), o.fRange);
                // Each face lists all six casters, not just the cube in front of it.
                EXPECT_EQ(c.aCasters.size(), o.aCasters.GetCount());
            }
        }
    }
}

TEST_F(ShadowManagerTest, ReceiverSubsetsGetRenderInfosKeyedByReceiverAndSubset)
{
    Object* pSun = AddSun();
    Object* pCaster = AddCube(Vector3(0, 0, -5), NewShadowMaterial(true, false));
    GFXMaterial* pReceives = NewShadowMaterial(false, true);
    GFXMaterial* pClear = NewShadowMaterial(false, true);
    // An opacity of 0 makes the receiver invisible, so it should get no render info. The faded
    // cube further down reaches 0 another way, through an override of 0 at full weight on a
    // material that is itself opaque.
    pClear->iOpacity = 0;
    Object* pPlain = AddCube(Vector3(-1, 0, -6), pReceives);
    // An object that casts as well is left out here, even though it receives and is in view.
    Object* pAlsoCasts = AddCube(Vector3(1, 0, -6), NewShadowMaterial(true, true));
    Object* pNotReceiving = AddCube(Vector3(0, 1, -6), NewShadowMaterial(false, false));
    Object* pTransparent = AddCube(Vector3(0, -1, -6), pClear);
    Object* pFaded = AddCube(Vector3(2, 0, -6), pReceives);
    Instance(pFaded).SetOverriddenOpacity(0, 0.0f, 1.0f);
    Object* pBehind = AddCube(Vector3(0, 0, 6), pReceives);
    // Subset 0 in view, subset 1 behind the camera.
    Object* pSplit = AddShape(pScene, Vector3(0, 0, 0),
                              NewMesh({{4, Vector3(-0.5f, -0.5f, -7), Vector3(0.5f, 0.5f, -6)},
                                       {4, Vector3(-0.5f, -0.5f, 6), Vector3(0.5f, 0.5f, 7)}}),
                              pReceives);
    Frame(pScene);

    // The position in this list becomes the upper half of the key, so the order decides the keys
    // expected below. The plain cube comes first and last, at 0 and 7.
    const std::vector<Object*> aReceivers = {pPlain, pAlsoCasts, pNotReceiving, pTransparent,
                                             pFaded, pBehind,    pSplit,        pPlain};
    Prepare({pSun}, {pCaster}, aReceivers);
    ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
    RendererShadowManager::ShadowSource& o = pShadows->GetSource(0);
    // The receivers are tested against this frustum. It is set by hand to the camera's, so what
    // the camera sees is what should be taken.
    o.oShadowedRangeFrustum = Camera(pCamera).GetFrustum();
    ASSERT_EQ(nullptr, pShadows->GetShadowBufferTexture(0));
    EXPECT_TRUE(pShadows->BuildShadowReceiversRenderInfos());

    // Receiver j's subset l under (j << 16) | l; the same object listed
    // twice is drawn for each listing.
    const std::vector<uint32> aKeys = {0u << 16, 6u << 16, 7u << 16};
    // Three keys are left: the plain cube at 0 and 7, and the split shape's front subset at 6,
    // whose key is 6 << 16 = 393216. The rear subset would have been 393217.
    ASSERT_EQ(aKeys.size(), o.aReceiverKeys.GetCount());
    ASSERT_EQ(aKeys.size(), pShadows->GetReceiverRenderInfoCount());
    for (uint32 i = 0; i < aKeys.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(aKeys[i], o.aReceiverKeys[i]);
        const RenderInfo* r = pShadows->GetReceiverRenderInfo(aKeys[i]);
        ASSERT_NE(nullptr, r);
        // The upper 16 bits lead back to the receiver and the lower 16 to the subset, which is how
        // the infos are checked against the list.
        Object* p = aReceivers[aKeys[i] >> 16];
        EXPECT_EQ(p, r->pObject);
        EXPECT_EQ(&Instance(p), r->pRenderable);
        EXPECT_EQ(aKeys[i] & 0xFFFF, r->iSubsetIndex);
        EXPECT_EQ(Camera(pCamera).ComputeScreenSize(p), r->fScreenSize);
        EXPECT_EQ(nullptr, r->pMaterial);
        EXPECT_EQ(0u, r->iPriority);
    }

    // Outside the source's culling frustum nothing is taken.
    o.oShadowedRangeFrustum = Frustum();
    // The second build also empties the keys left from the first, so a source without receivers
    // does not keep old ones.
    EXPECT_FALSE(pShadows->BuildShadowReceiversRenderInfos());
    EXPECT_EQ(0u, o.aReceiverKeys.GetCount());
}

// Keys have 16 bits for the receiver's index. Index 65536 shifted left by 16 wraps to 0 in a
// uint32, so without the refusal the last receiver would take over the key of the first.
TEST_F(ShadowManagerTest, AReceiverBeyondTheKeysRangeIsRefusedAndTakesNoEarlierOnesPlace)
{
    Object* pSun = AddSun();
    Object* pCaster = AddCube(Vector3(0, 0, -5), NewShadowMaterial(true, false));
    GFXMaterial* pReceives = NewShadowMaterial(false, true);
    Object* pFirst = AddCube(Vector3(-1, 0, -6), pReceives);
    Object* pLast = AddCube(Vector3(1, 0, -6), pReceives);
    Frame(pScene);

    pShadows->Reset();
    pShadows->AddShadowLight(pSun);
    pShadows->AddShadowCaster(pCaster);
    // The loop includes kMaxKeyIndex, which makes 65536 entries with indices 0 to 65535. The extra
    // cube after it gets index 65536, the first one that no longer fits.
    for (uint32 i = 0; i <= RendererShadowManager::kMaxKeyIndex; i++) pShadows->AddShadowReceiver(pFirst);
    pShadows->AddShadowReceiver(pLast);
    ASSERT_EQ(65537u, pShadows->GetShadowReceiverCount());
    pShadows->SetShadowCasterMinScreenSize(0.0f);
    pShadows->SetCurrentCamera(pCamera);
    pShadows->PrepareShadowSources();
    ASSERT_EQ(1u, pShadows->GetPreparedSourceCount());
    RendererShadowManager::ShadowSource& o = pShadows->GetSource(0);
    o.oShadowedRangeFrustum = Camera(pCamera).GetFrustum();

    QelTest::LogCapture oLog;
    // Refusing one receiver is not a failure of the build: it returns true, logs a single error
    // naming the index, and keeps the other 65536.
    EXPECT_TRUE(pShadows->BuildShadowReceiversRenderInfos());
    ASSERT_EQ(1u, oLog.Count('E'));
    EXPECT_EQ(2, oLog.Lines()[0].iCategory);
    EXPECT_NE(std::string::npos, oLog.Texts('E')[0].find("65536"));
    EXPECT_EQ(65536u, pShadows->GetReceiverRenderInfoCount());
    ASSERT_EQ(65536u, o.aReceiverKeys.GetCount());
    // FAIL leaves the test at the first wrong key, so a shifted list does not print thousands of
    // messages.
    for (uint32 i = 0; i < o.aReceiverKeys.GetCount(); i++)
        if (o.aReceiverKeys[i] != i << 16) FAIL() << "key " << i;
    // The last cube is a different object from the repeated one, so finding it under key 0 would
    // mean that the wrapped key had been used.
    for (uint32 j : {0u, 1u, 65535u}) EXPECT_EQ(pFirst, pShadows->GetReceiverRenderInfo(j << 16)->pObject) << j;
}

TEST_F(ShadowManagerTest, ACastingSubsetSetsUpTheCasterMaterial)
{
    // In the cases below, formats 5 and 26 count as having alpha and format 4 as having none.
    GFXTexture* pAlpha = NewTexture(5);
    GFXTexture* pAlpha2 = NewTexture(26);
    GFXTexture* pOpaque = NewTexture(4);
    GFXMaterial::TextureMappingModifier oModifier = {};
    // Values other than 0, so a copied modifier can be told from a cleared one.
    oModifier.iMappingKind = 3;
    oModifier.iAnimatedComponents = 5;

    struct Case
    {
        // The first fields describe the subset: its material, textures and overrides, each
        // override with its weight. The last three are the results: the opacity, the texture the
        // caster tests (null for none) and the alpha reference.
        const char* pWhat;
        uint8 iOpacity, iThreshold;
        GFXMaterial::TextureAlphaMode eMode;
        GFXTexture* pEffectMap;
        GFXTexture* pOverriddenBase;
        float fOpacity, fOpacityWeight, fReference, fReferenceWeight;
        bool bDoubleSided, bModifier;
        // What the subset weighs, and the caster's texture and reference.
        float fEffectiveOpacity;
        GFXTexture* pTested;
        uint8 iReference;
    };
    const GFXMaterial::TextureAlphaMode kBlend = GFXMaterial::kTextureAlphaModeBlend;
    const GFXMaterial::TextureAlphaMode kTest = GFXMaterial::kTextureAlphaModeTest;
    const GFXMaterial::TextureAlphaMode kProgram = GFXMaterial::kTextureAlphaModeProgram;
    // Overrides are mixed in by weight. Opacity 128 with an override of 1 at weight 0.5 gives 0.5
    // + 0.5 * 128 / 255, about 0.751. A threshold of 102 is 0.4, and with a reference of 1 at
    // weight 0.5 it becomes 0.5 + 0.5 * 0.4 = 0.7, or 178 after cutting 178.5 to a byte. That
    // reference override is ignored when no alpha is tested, where 102 stays.
    const Case aCases[] = {
        {"opaque, no texture", 255, 0, kBlend, nullptr, nullptr, 0, 0, 0, 0, false, false, 1.0f, nullptr, 0},
        {"opacity lerped by the override weight", 128, 0, kBlend, nullptr, nullptr, 1.0f, 0.5f, 0, 0, false, false,
         0.5f + 0.5f * 128 / 255.0f, nullptr, 0},
        {"override at full weight", 255, 0, kBlend, nullptr, nullptr, 0.25f, 1.0f, 0, 0, false, false, 0.25f,
         nullptr, 0},
        {"alpha-tested effect map", 255, 102, kBlend, pAlpha, nullptr, 0, 0, 0, 0, true, true, 1.0f, pAlpha, 102},
        {"alpha-test mode 1", 255, 102, kTest, pAlpha2, nullptr, 0, 0, 0, 0, false, true, 1.0f, pAlpha2, 102},
        {"blending mode 2 tests nothing", 255, 102, kProgram, pAlpha, nullptr, 0, 0, 0, 0, false, true, 1.0f,
         nullptr, 102},
        {"a format without alpha tests nothing", 255, 102, kBlend, pOpaque, nullptr, 0, 0, 0, 0, false, true, 1.0f,
         nullptr, 102},
        {"no alpha reference tests nothing", 255, 0, kBlend, pAlpha, nullptr, 0, 0, 0, 0, false, true, 1.0f,
         nullptr, 0},
        {"the overridden base map before effect map 0", 255, 102, kBlend, pAlpha, pAlpha2, 0, 0, 0, 0, false,
         false, 1.0f, pAlpha2, 102},
        {"an overridden base map alone", 255, 102, kBlend, nullptr, pAlpha, 0, 0, 0, 0, false, false, 1.0f, pAlpha,
         102},
        {"reference lerped by its weight", 255, 102, kBlend, pAlpha, nullptr, 0, 0, 1.0f, 0.5f, false, false, 1.0f,
         pAlpha, (uint8)((0.5f + 0.5f * 0.4f) * 255.0f)},
        {"reference of weight 0 kept", 255, 102, kBlend, pAlpha, nullptr, 0, 0, 1.0f, 0.0f, false, false, 1.0f,
         pAlpha, 102},
        {"reference lerped only with alpha testing", 255, 102, kBlend, pOpaque, nullptr, 0, 0, 1.0f, 0.5f, false,
         false, 1.0f, nullptr, 102},
    };
    GFXMaterial* pCaster = pShadows->GetCasterMaterial();
    ASSERT_NE(nullptr, pCaster);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        GFXMaterial* m = NewShadowMaterial(true, false);
        m->iOpacity = c.iOpacity;
        m->iOpacityThreshold = c.iThreshold;
        m->SetEffectMap0AlphaMode(c.eMode);
        if (c.pEffectMap) m->SetEffectMap0Texture(c.pEffectMap);
        m->SetDoubleSided(c.bDoubleSided);
        m->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearestNoMipmap);
        if (c.bModifier)
        {
            ASSERT_TRUE(m->CreateEffectMap0Modifier());
            *m->GetEffectMap0Modifier() = oModifier;
        }
        Object* p = AddCube(Vector3(0, 0, -5), m);
        GFXMeshInstance& r = Instance(p);
        if (c.pOverriddenBase) r.SetOverriddenBaseMap(0, c.pOverriddenBase);
        if (c.fOpacityWeight > 0.0f) r.SetOverriddenOpacity(0, c.fOpacity, c.fOpacityWeight);
        // The override is also set when its weight is 0 but its reference is not, so the case that
        // expects weight 0 to change nothing really has an override to ignore.
        if (c.fReferenceWeight > 0.0f || c.fReference > 0.0f) r.SetOverriddenAlphaRef(0, c.fReference, c.fReferenceWeight);

        EXPECT_FLOAT_EQ(c.fEffectiveOpacity, RendererShadowManager::ComputeSubsetOpacity(&r, 0, m));
        // The return value tells whether the caster needs alpha testing, which takes a texture
        // with alpha, a threshold above 0 and a mode other than the program one.
        EXPECT_EQ(c.pTested != nullptr, pShadows->SetupShadowCasterMaterial(&r, 0, m));
        EXPECT_EQ(c.pTested, pCaster->GetEffectMap0());
        EXPECT_EQ(c.pTested ? 1 : 0, pCaster->GetTextureEffectType());
        // The threshold is carried over even when nothing is tested, so this must not be read as a
        // sign that testing is on.
        EXPECT_EQ(c.iReference, pCaster->iOpacityThreshold);
        EXPECT_EQ(c.bDoubleSided, (pCaster->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided) != 0);
        EXPECT_EQ(GFXMaterial::kTextureFilteringModeNearestNoMipmap, pCaster->GetTextureFilteringMode());
        // One caster material serves all the subsets in turn, so it may still have the modifier of
        // an earlier one. Either the new values are copied in or the old ones must have been
        // zeroed.
        const GFXMaterial::TextureMappingModifier* q = pCaster->GetEffectMap0Modifier();
        if (c.pTested && c.bModifier)
        {
            ASSERT_NE(nullptr, q);
            EXPECT_EQ(3, q->iMappingKind);
            EXPECT_EQ(5, q->iAnimatedComponents);
        }
        else if (q)
        {
            EXPECT_EQ(0, q->iMappingKind) << "a modifier left from an earlier subset moves nothing";
            EXPECT_EQ(0, q->iAnimatedComponents);
        }
        // The caster material outlives the case, so the test's texture is taken off it again.
        pCaster->SetEffectMap0Texture(nullptr);
    }
}

TEST_F(ShadowManagerTest, TerrainChunksSeenThisFrameCastAndReceiveAsTheTerrainSays)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& t = *pScene->GetTerrain();
    t.SetChunkSize(4);
    // A column of chunks along z: three ahead of the camera, the last behind.
    QelTest::TerrainSupport::BuildGrid(t, {1, 4, 16, 5, -8, -48}, [](float, float) { return -2.0f; });
    ASSERT_EQ(4u, t.GetChunkCount());
    uint32 iLayer = 0;
    ASSERT_TRUE(t.AddVegetationLayer(iLayer)) << "the terrain lists the chunks it sees while it has vegetation";
    // Each chunk gets a cube as its mesh, so the chunks have something to cast and receive with.
    for (uint32 i = 0; i < t.GetChunkCount(); i++) t.GetChunkAt(i)->SetMesh(NewCube());
    pShadows->Enable(true);

    struct Case
    {
        uint32 iFlags;
        uint32 iCasters, iReceivers;
    };
    // Bit 0x08 makes the chunks cast and bit 0x04 makes them receive. Each works without the
    // other, and 0x0C sets both.
    const Case aCases[] = {{0x0C, 3, 3}, {0x08, 3, 0}, {0x04, 0, 3}, {0x00, 0, 0}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iFlags);
        t.SetFlags(c.iFlags);
        // Two frames with the same flags: lists that were not emptied in between would hold 6
        // chunks and not 3, or still hold those of the previous flags.
        Frame(pScene);
        Frame(pScene);
        ASSERT_EQ(3u, t.GetSortedChunks().GetCount());
        EXPECT_EQ(c.iCasters, pShadows->GetShadowCasterCount());
        EXPECT_EQ(c.iReceivers, pShadows->GetShadowReceiverCount());
        // Chunk 3 is the last of the column and the one behind the camera, so it must be missing
        // from both lists. The counts alone would not show which three were taken.
        const Object* pBehind = t.GetChunkAt(3)->GetObject();
        for (uint32 i = 0; i < pShadows->GetShadowCasterCount(); i++) EXPECT_NE(pBehind, pShadows->GetShadowCasterAt(i));
        for (uint32 i = 0; i < pShadows->GetShadowReceiverCount(); i++)
            EXPECT_NE(pBehind, pShadows->GetShadowReceiverAt(i));
    }
}

} // namespace
