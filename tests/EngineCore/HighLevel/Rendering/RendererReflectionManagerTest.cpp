// Reflections and refractions: a horizontal mirror under the camera's line
// of sight, a red box above it and a green one (and a blue one that is not
// refracted) below it, each 10 units ahead.
#include "EngineCore/HighLevel/Rendering/RenderMapTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::RGB;

namespace
{

class RendererReflectionManagerTest : public QelTest::RenderMapTest
{
protected:
    void SetUp() override
    {
        RenderMapTest::SetUp();
        if (HasFatalFailure()) return;
        pMirror = AddMirror(pScene, Vector3(0.0f, -1.0f, -10.0f));
        ASSERT_NE(nullptr, pMirror);
        pReflection = NewRenderMap(64);
        pRefraction = NewRenderMap(64);
        Reflector(pMirror).SetReflectionRenderMap(pReflection);
        Reflector(pMirror).SetRefractionRenderMap(pRefraction);
        const Plane o = Reflector(pMirror).GetPlane();
        ASSERT_NEAR(1.0f, o.oNormal.y, 1e-6f) << "the mirror faces up";
        ASSERT_NEAR(1.0f, o.fD, 1e-6f);

        AddBox(Vector3(0.0f, 0.0f, -10.0f), 1.0f, 0xFF0000);
        AddBox(Vector3(0.0f, -2.0f, -10.0f), 1.0f, 0x00FF00);
        AddBox(Vector3(2.0f, -2.0f, -10.0f), 1.0f, 0x0000FF)->AddFlags(Object::kFlagNotRefracted);
        // The reflections of a frame look through the view of the frame
        // before: the first frame gives the camera its view.
        Frame(pScene);
    }

    RendererReflectionManager& Manager() { return *pRenderer->GetReflectionManager(); }

    // The rows of the centre column that show a unit box centred at height
    // y, 10 units ahead, from a camera at height c looking straight ahead.
    static std::pair<int, int> BoxRows(float y, float c)
    {
        float fLow = 1e9f, fHigh = -1e9f;
        for (float fY : {y - 0.5f, y + 0.5f})
            for (float fDistance : {9.5f, 10.5f})
            {
                const float fRow = ((fY - c) / fDistance / 0.5f + 1.0f) * 32.0f;
                fLow = std::fmin(fLow, fRow);
                fHigh = std::fmax(fHigh, fRow);
            }
        return Covered(fLow, fHigh);
    }
    static bool Shows(const Texels& o, uint32 iRGB)
    {
        for (int y = 0; y < o.iSide; y++)
            for (int x = 0; x < o.iSide; x++)
                if (Near(Channels(iRGB), o.At(x, y), 60)) return true;
        return false;
    }

    Object* pMirror = nullptr;
    GFXRenderMap* pReflection = nullptr;
    GFXRenderMap* pRefraction = nullptr;
};

// The reflection is the view from the camera mirrored to 2 units below the
// mirror, upright: the red box above its centre, nothing from below the
// mirror. The refraction is the camera's own view cut at the mirror: only
// the refractable box below it.
TEST_F(RendererReflectionManagerTest, EachMapShowsItsSideOfTheMirrorOnBothPaths)
{
    ASSERT_TRUE(pDevice->bFramebufferObjects) << "the driver lists no framebuffer objects";
    for (bool bFramebufferObjects : {true, false})
    {
        SCOPED_TRACE(bFramebufferObjects ? "framebuffer objects" : "copies out of the frame buffer");
        pDevice->bFramebufferObjects = bFramebufferObjects;
        Frame(pScene);
        ASSERT_EQ(1u, Manager().GetReflectorCount());
        EXPECT_EQ(pMirror, Manager().GetReflectorAt(0));

        const Texels oReflection = ReadMap(pReflection);
        ASSERT_EQ(64, oReflection.iSide);
        const auto aRed = Span(64, [&](int y) { return oReflection.IsRed(32, y); });
        const auto aMirrored = BoxRows(0.0f, -2.0f);
        EXPECT_NEAR(aMirrored.first, aRed.first, 1);
        EXPECT_NEAR(aMirrored.second, aRed.second, 1);
        EXPECT_FALSE(Shows(oReflection, 0x00FF00)) << "the box below the mirror is cut away";

        const Texels oRefraction = ReadMap(pRefraction);
        ASSERT_EQ(64, oRefraction.iSide);
        const auto aGreen =
            Span(64, [&](int y) { return Near(Channels(0x00FF00), oRefraction.At(32, y), 8); });
        const auto aBelow = BoxRows(-2.0f, 0.0f);
        EXPECT_NEAR(aBelow.first, aGreen.first, 1);
        EXPECT_NEAR(aBelow.second, aGreen.second, 1);
        EXPECT_FALSE(Shows(oRefraction, 0xFF0000)) << "the box above the mirror is cut away";
        EXPECT_FALSE(Shows(oRefraction, 0x0000FF)) << "the box that is not refracted";
    }
    pDevice->bFramebufferObjects = true;
}

// Situations in which the maps keep what they held.
TEST_F(RendererReflectionManagerTest, NoImageWhereTheMirrorCannotBeSeenFromItsSide)
{
    Frame(pScene);
    const Texels aBefore[2] = {ReadMap(pReflection), ReadMap(pRefraction)};
    ASSERT_EQ(64, aBefore[0].iSide);
    ASSERT_TRUE(aBefore[0].IsRed(32, 44));

    // A camera height, or the device's render-to-texture support taken away.
    struct Case
    {
        const char* pWhat;
        float fCameraY;
        bool bRenderToTexture;
    };
    const Case aCases[] = {
        {"camera on the mirror's plane", -1.0f, true},
        {"camera behind the mirror", -3.0f, true},
        {"device without render to texture", 0.0f, false},
    };
    for (const Case& c : aCases)
    {
        pCamera->GetTransform().SetTranslation(Vector3(0.0f, c.fCameraY, 0.0f), Transform::kSpaceGlobal);
        pDevice->bRenderToTexture = c.bRenderToTexture;
        pCamera->Update(true);
        Frame(pScene);
        const Texels aAfter[2] = {ReadMap(pReflection), ReadMap(pRefraction)};
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(aBefore[i].a, aAfter[i].a) << c.pWhat << (i ? ": refraction" : ": reflection");
        pDevice->bRenderToTexture = true;
    }
}

// Which reflectors are drawn: the ocean's always, first; the scene's own
// only when visible, not faded out and inside the view.
TEST_F(RendererReflectionManagerTest, TheListHoldsTheReflectorsThatMayShow)
{
    struct Case
    {
        const char* pWhat;
        void (*pChange)(Object* pMirror, Object* pParent);
        bool bListed;
    };
    const Case aCases[] = {
        {"shown", [](Object*, Object*) {}, true},
        {"hidden", [](Object* p, Object*) { p->RemoveFlags(Object::kFlagVisible); }, false},
        {"under a hidden parent", [](Object*, Object* q) { q->RemoveFlags(Object::kFlagVisible); }, false},
        {"faded out", [](Object* p, Object*) { Fade(p, 0.0f); }, false},
        {"under a faded parent", [](Object*, Object* q) { Fade(q, 0.0f); }, false},
        {"behind the camera",
         [](Object* p, Object*)
         {
             p->GetTransform().SetTranslation(Vector3(0.0f, -1.0f, 20.0f), Transform::kSpaceParent);
             p->InvalidateBoundingVolumes(true);
         },
         false},
    };
    for (const Case& c : aCases)
    {
        Scene* pOther = NewScene();
        ASSERT_NE(nullptr, pOther);
        Object* pParent = AddObject(pOther, Object::kTypeGroup, Vector3(0.0f, 0.0f, 0.0f));
        Object* p = AddMirror(pOther, Vector3(0.0f, -1.0f, -10.0f));
        p->SetParent(pParent, true);
        Reflector(p).SetReflectionRenderMap(NewRenderMap(16));
        c.pChange(p, pParent);
        pParent->Update(true);
        p->Update(true);
        Frame(pOther);
        Frame(pOther);
        EXPECT_EQ(c.bListed ? 1u : 0u, Manager().GetReflectorCount()) << c.pWhat;
    }

    // The ocean's mirror is not in the scene's tables, and is drawn even
    // when hidden.
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 16.0f));
    Object* pOceanMirror = pScene->GetOcean().pReflector;
    ASSERT_NE(nullptr, pOceanMirror);
    pOceanMirror->RemoveFlags(Object::kFlagVisible);
    Frame(pScene);
    ASSERT_EQ(2u, Manager().GetReflectorCount());
    EXPECT_EQ(pOceanMirror, Manager().GetReflectorAt(0));
    EXPECT_EQ(pMirror, Manager().GetReflectorAt(1));
    pScene->DestroyOcean(false);
}

// After an update the renderer is back to the main view's pass state, with
// the fog the last image set.
TEST_F(RendererReflectionManagerTest, AnUpdateLeavesThePassStateOfTheMainView)
{
    ObjectReflectorAttributes& r = Reflector(pMirror);
    r.iFlags = ObjectReflectorAttributes::kFlagRefractionFog;
    r.cRefractionFogColor = GFXColor(0x336699FFu);
    r.fRefractionFogHeight = 3.0f;
    Frame(pScene);
    GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget();
    pTarget->SetViewport(0.0f, 0.0f, 0.5f, 0.75f);
    ASSERT_TRUE(Manager().Update());
    ASSERT_EQ(1u, Manager().GetReflectorCount());

    EXPECT_FALSE(pRenderer->IsReflectionPass());
    EXPECT_FALSE(pRenderer->IsRefractionPass());
    EXPECT_FALSE(pRenderer->IsFogPreset());
    EXPECT_FALSE(pDevice->bFlipY);
    EXPECT_EQ(0u, pDevice->iTextureFramebufferCurrent);
    EXPECT_EQ(0.5f, pTarget->GetViewportWidth());
    EXPECT_EQ(0.75f, pTarget->GetViewportHeight());
    const Frustum& oActive = Camera(pCamera).GetFrustum();
    for (int i = 0; i < 6; i++)
    {
        EXPECT_EQ(oActive.aPlanes[i].oNormal, pRenderer->GetViewFrustum().aPlanes[i].oNormal)
            << "plane " << i;
        EXPECT_EQ(oActive.aPlanes[i].fD, pRenderer->GetViewFrustum().aPlanes[i].fD) << "plane " << i;
    }
    ASSERT_NE(nullptr, Manager().GetTemporaryCamera());
    EXPECT_EQ(nullptr, Camera(Manager().GetTemporaryCamera()).GetRenderMap());
    // The refraction came last: its height fog, at its level, in its colour.
    EXPECT_TRUE(pRenderer->GetHeightFog());
    EXPECT_FALSE(pRenderer->GetDistanceFog());
    EXPECT_EQ(3.0f, pRenderer->GetHeightFogLevel());
    EXPECT_EQ(0x336699FFu, pDevice->oFog.cColor.iRGBA);
}

} // namespace
