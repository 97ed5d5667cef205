// The camera package, called through the slots on a scene camera at the
// origin looking down -Z (tan of its field of view 0.5) over an offscreen
// surface of 320 x 480 pixels: settings and their clamps, the distortion map
// and mesh, frustum tests against analytic cases, projections against hand
// computation and against where the renderer draws a marker, in every screen
// rotation, and cameras whose settings make no projection.
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/EngineAllocations.h"

#include <GLES/gl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const int kWidth = 320, kHeight = 480;

// Gives the pass fixture a game and script calls, and wraps the camera slots in native vectors.
// The wrappers make handles and call slots, so they are used inside Run.
class CameraBindingTest : public CameraPassTest
{
protected:
    CameraBindingTest()
    {
        // Set in the constructor, which gtest runs before SetUp, so that the base's SetUp finds
        // the size.
        iSurfaceWidth = kWidth;
        iSurfaceHeight = kHeight;
    }
    void SetUp() override
    {
        CameraPassTest::SetUp();
        // A failed ASSERT in the base only leaves the base's function. Stopping here keeps a game
        // from being made on a broken setup; TearDown still runs, hence its null checks.
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        // The calls go first, since they were made over pGame. The rotation is put back to 0 while
        // the device is still there, because several tests change it.
        pCalls.reset();
        if (pGame) pGame->Release();
        if (pDevice) pDevice->iViewportRotation = 0;
        CameraPassTest::TearDown();
    }
    void Run(std::function<void()> f) { pCalls->Run(std::move(f)); }
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int n)
    {
        return pCalls->Slot(iSlot, a, n);
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }
    ScriptValue Cam() { return pCalls->HandleTo(pCamera); }
    // The results are x and y on the screen, -1 to 1 across what is visible, and the depth, -1 at
    // the near distance and 1 at the far one.
    Vector3 Project(const Vector3& v)
    {
        const auto r = Call(Slot::camera_projectPoint, {Cam(), N(v.x), N(v.y), N(v.z)}, 3);
        return Vector3(r[0].fNumber, r[1].fNumber, r[2].fNumber);
    }
    Vector3 Unproject(const Vector3& v)
    {
        const auto r = Call(Slot::camera_unprojectPoint, {Cam(), N(v.x), N(v.y), N(v.z)}, 3);
        return Vector3(r[0].fNumber, r[1].fNumber, r[2].fNumber);
    }
    bool PointIn(const Vector3& v)
    {
        return Call(Slot::camera_isPointInFrustum, {Cam(), N(v.x), N(v.y), N(v.z)}, 1)[0].GetBooleanValue();
    }
    bool SphereIn(const Vector3& v, float r)
    {
        return Call(Slot::camera_isSphereInFrustum, {Cam(), N(v.x), N(v.y), N(v.z), N(r)}, 1)[0].GetBooleanValue();
    }

    Game* pGame = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
};

} // namespace

TEST_F(CameraBindingTest, ProjectionSettingsRoundTripAndEffectSettersClampWithNaNAtTheLowerBound)
{
    Run([&] {
        const ScriptValue c = Cam();
        Call0(Slot::camera_setFieldOfView, {c, N(45)});
        // Scripts give degrees and the camera keeps radians: 45 becomes 0.7854, and the getter
        // turns it back.
        EXPECT_FLOAT_EQ(45.0f * 0.017453292f, Camera(pCamera).fFieldOfView);
        ExpectResults(Call(Slot::camera_getFieldOfView, {c}, 1), {E::N(45)}, 1e-5f);
        // The clip distances and the aspect scale are stored as given.
        Call0(Slot::camera_setMinViewDistance, {c, N(-5)});
        // Stored even though both are negative and the far distance is smaller than the near one.
        // Whether such a pair makes a projection is settled where it is used.
        Call0(Slot::camera_setMaxViewDistance, {c, N(-6)});
        Call0(Slot::camera_setAspectRatioScale, {c, N(0)});
        ExpectResults(Call(Slot::camera_getMinViewDistance, {c}, 1), {E::N(-5)});
        ExpectResults(Call(Slot::camera_getMaxViewDistance, {c}, 1), {E::N(-6)});
        ExpectResults(Call(Slot::camera_getAspectRatioScale, {c}, 1), {E::N(0)});

        // One row for each setter and getter pair with the range it keeps. bClamped false marks
        // the frequency and tiling, which take values below 0 as they are.
        struct Effect
        {
            uint32 iSet, iGet;
            float fLow;
            float fHigh; // the largest value stored; infinity: no upper bound
            bool bClamped;
        };
        const float kInf = std::numeric_limits<float>::infinity();
        const Effect kEffects[] = {
            {Slot::camera_setMotionBlurFactor, Slot::camera_getMotionBlurFactor, 0, 1, true},
            {Slot::camera_setVelocityBlurFactor, Slot::camera_getVelocityBlurFactor, 0, 1, true},
            {Slot::camera_setDepthBlurFactor, Slot::camera_getDepthBlurFactor, 0, 1, true},
            {Slot::camera_setDepthBlurFocusRangeMin, Slot::camera_getDepthBlurFocusRangeMin, 0, kInf, true},
            {Slot::camera_setDepthBlurFocusRangeMax, Slot::camera_getDepthBlurFocusRangeMax, 0, kInf, true},
            {Slot::camera_setDistortionFactor, Slot::camera_getDistortionFactor, 0, 1, true},
            {Slot::camera_setDistortionAmplitude, Slot::camera_getDistortionAmplitude, 0, 1, true},
            {Slot::camera_setDistortionFrequency, Slot::camera_getDistortionFrequency, 0, kInf, false},
            {Slot::camera_setDistortionTiling, Slot::camera_getDistortionTiling, 0, kInf, false},
            {Slot::camera_setDistortionMapFactor, Slot::camera_getDistortionMapFactor, 0, 1, true},
            {Slot::camera_setDistortionMapAmplitude, Slot::camera_getDistortionMapAmplitude, 0, 1, true},
        };
        for (const Effect& e : kEffects)
        {
            SCOPED_TRACE(e.iSet);
            // Within the range, above 1, below 0 and far above. A factor stores 0.5, 1, 0 and 1; a
            // focus distance stores 0.5, 2, 0 and 50000; the frequency keeps all four.
            for (float f : {0.5f, 2.0f, -1.0f, 50000.0f})
            {
                Call0(e.iSet, {c, N(f)});
                const float fStored = e.bClamped ? std::fmin(std::fmax(f, e.fLow), e.fHigh) : f;
                ExpectResults(Call(e.iGet, {c}, 1), {E::N(fStored)});
            }
            if (e.bClamped)
            {
                // The last value stored was 1 or 50000, never the lower bound, so reading fLow
                // shows that the NaN was stored as that bound and not ignored.
                Call0(e.iSet, {c, N(kNaN)});
                ExpectResults(Call(e.iGet, {c}, 1), {E::N(e.fLow)});
            }
        }
        // Setting the map's factor leaves its amplitude.
        Call0(Slot::camera_setDistortionMapAmplitude, {c, N(0.5f)});
        Call0(Slot::camera_setDistortionMapFactor, {c, N(0.25f)});
        ExpectResults(Call(Slot::camera_getDistortionMapAmplitude, {c}, 1), {E::N(0.5f)});
    });
}

TEST_F(CameraBindingTest, TheDistortionMapsPlacementIsClampedAndItsSourceSetByKind)
{
    GFXTexture* pTexture = static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "Ripples"));
    GFXPixelMap* pPixels = static_cast<GFXPixelMap*>(NewNamed(Resource::kTypePixelMap, "Drawn"));
    GFXTexture* pUp = static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "../Ripples"));
    ASSERT_TRUE(pTexture && pPixels && pUp);
    Run([&] {
        const ScriptValue c = Cam();
        // Offsets are held within -64 to 64 and scales within 0 to 64.
        Call0(Slot::camera_setDistortionMapUVOffset, {c, N(100), N(-100)});
        ExpectResults(Call(Slot::camera_getDistortionMapUVOffset, {c}, 2), {E::N(64), E::N(-64)});
        Call0(Slot::camera_setDistortionMapUVScale, {c, N(-1), N(70)});
        ExpectResults(Call(Slot::camera_getDistortionMapUVScale, {c}, 2), {E::N(0), E::N(64)});
        // 257 is 256 + 1 and reads back as 1: only the low byte of the mode is kept.
        Call0(Slot::camera_setDistortionMapAddressingMode, {c, N(257), N(2)});
        ExpectResults(Call(Slot::camera_getDistortionMapAddressingMode, {c}, 2), {E::N(1), E::N(2)});
        Call0(Slot::camera_setDistortionMeshClearColor, {c, N(1), N(0.5f), N(2)});
        EXPECT_EQ(255, Camera(pCamera).aDistortionMeshClearColor[0]);
        // 0.5 * 255 is 127.5, cut to 127. The 2 given for the last channel is held at 255.
        EXPECT_EQ(127, Camera(pCamera).aDistortionMeshClearColor[1]);
        EXPECT_EQ(255, Camera(pCamera).aDistortionMeshClearColor[2]);
        Call0(Slot::camera_setDistortionMeshClearFlag, {c, B(true)});
        EXPECT_EQ(1, Camera(pCamera).bDistortionMeshClear);

        Call0(Slot::camera_setDistortionMap, {c, T("Ripples"), N(1)});
        EXPECT_EQ(pTexture, Camera(pCamera).GetDistortionMap());
        // Kind 3, or a name that loads nothing, keeps the map.
        Call0(Slot::camera_setDistortionMap, {c, T("Drawn"), N(3)});
        // "Ripples" was made as a texture, so kind 5, which looks for a pixel map, finds nothing
        // under it.
        Call0(Slot::camera_setDistortionMap, {c, T("Ripples"), N(5)});
        EXPECT_EQ(pTexture, Camera(pCamera).GetDistortionMap());
        Call0(Slot::camera_setDistortionMap, {c, T("Drawn"), N(5)});
        EXPECT_EQ(pPixels, Camera(pCamera).GetDistortionMap());
        EXPECT_EQ(ObjectCameraAttributes::kDistortionMapPixelMap, Camera(pCamera).GetDistortionMapKind());
        // A name that leaves the resource folders is refused, even when the
        // factory has a resource under it.
        GameSupport::GameLog oLog;
        Call0(Slot::camera_setDistortionMap, {c, T("../Ripples"), N(1)});
        EXPECT_EQ(pPixels, Camera(pCamera).GetDistortionMap());
        EXPECT_EQ(1, oLog.CountContaining("Refused resource name '../Ripples': it leaves its folder"));
        Call0(Slot::camera_setDistortionMap, {c, T(""), N(9)});
        EXPECT_EQ(nullptr, Camera(pCamera).GetDistortionMap());
    });
    // One reference each is what the test itself holds, so the camera has given back the ones it
    // took while the maps changed.
    EXPECT_EQ(1, pTexture->GetRefCount());
    EXPECT_EQ(1, pPixels->GetRefCount());
    EXPECT_EQ(1, pUp->GetRefCount());
    for (Resource* p : {(Resource*)pTexture, (Resource*)pPixels, (Resource*)pUp})
    {
        // Taken out of the factory before the last reference goes, so that the factory cannot find
        // a resource that no longer exists.
        Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
        p->Release();
    }
}

// A name of megabytes names no file: the map stays as for any name that
// loads nothing, and the loaders are not asked, each of which would copy the
// whole name again for every place it looks (seconds for twenty megabytes).
TEST_F(CameraBindingTest, AMapNameOfMegabytesKeepsTheMapAndIsNotSearchedFor)
{
    GFXTexture* pTexture = static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "Ripples"));
    ASSERT_NE(nullptr, pTexture);
    const std::string sLong(20u << 20, 'r');
    Run(
        [&]
        {
            const ScriptValue c = Cam();
            Call0(Slot::camera_setDistortionMap, {c, T("Ripples"), N(1)});
            for (float fKind : {1.0f, 5.0f})
            {
                SCOPED_TRACE(fKind);
                EngineAllocations oAllocations;
                Call0(Slot::camera_setDistortionMap, {c, T(sLong.c_str()), N(fKind)});
                // Three times the 20,971,520 characters leaves room for a few copies on the way
                // in, about 63 million bytes, but not for one copy for each place searched.
                EXPECT_LE(oAllocations.GetAllocated(), (int64_t)sLong.size() * 3);
                EXPECT_EQ(pTexture, Camera(pCamera).GetDistortionMap());
            }
            Call0(Slot::camera_setDistortionMap, {c, T(""), N(1)});
        });
    Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(pTexture);
    pTexture->Release();
}

TEST_F(CameraBindingTest, ADistortionMeshIsMadeEnabledAndFilledAndItsHandleDiesWithIt)
{
    Run([&] {
        const ScriptValue c = Cam();
        ExpectResults(Call(Slot::camera_getDistortionMesh, {c}, 1), {E::Nil()});
        const ScriptValue m = Call(Slot::camera_createDistortionMesh, {c}, 1)[0];
        ASSERT_TRUE(m.IsHandle());
        GFXMesh* pMesh = Camera(pCamera).GetDistortionMesh();
        ASSERT_NE(nullptr, pMesh);
        EXPECT_EQ(1, pMesh->GetRefCount()) << "the camera holds the only reference";
        Call0(Slot::camera_enableDistortionMesh, {c, B(false)});
        EXPECT_EQ(0, Camera(pCamera).bDistortionMeshEnabled);
        Call0(Slot::camera_enableDistortionMesh, {c, B(true)});
        EXPECT_EQ(1, Camera(pCamera).bDistortionMeshEnabled);
        // m and g are two handles to one mesh: the subset added through g is counted through m.
        const ScriptValue g = Call(Slot::camera_getDistortionMesh, {c}, 1)[0];
        ExpectResults(Call(Slot::mesh_addSubset, {g}, 1), {E::B(true)});
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(1)});

        // A second mesh replaces the first, whose handles stop resolving.
        const ScriptValue m2 = Call(Slot::camera_createDistortionMesh, {c}, 1)[0];
        // The first mesh had one subset, so 0 here is the answer of a handle that no longer
        // resolves. The new mesh also counts 0; addSubset tells the two apart, false for the old
        // handle and true for the new.
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(0)});
        ExpectResults(Call(Slot::mesh_addSubset, {g}, 1), {E::B(false)});
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m2}, 1), {E::N(0)});
        ExpectResults(Call(Slot::mesh_addSubset, {m2}, 1), {E::B(true)});
    });
}

TEST_F(CameraBindingTest, FrustumTestsMatchTheAnalyticViewVolume)
{
    Run([&] {
        // Straight ahead between the clip distances, and behind.
        EXPECT_TRUE(PointIn(Vector3(0, 0, -10)));
        EXPECT_FALSE(PointIn(Vector3(0, 0, 10)));
        EXPECT_FALSE(PointIn(Vector3(0, 0, -2000)));
        // At 10 units the view reaches 5 up and 5 x 320 / 480 across.
        EXPECT_TRUE(PointIn(Vector3(0, 4.9f, -10)));
        EXPECT_FALSE(PointIn(Vector3(0, 5.1f, -10)));
        EXPECT_TRUE(PointIn(Vector3(3.2f, 0, -10)));
        EXPECT_FALSE(PointIn(Vector3(3.4f, 0, -10)));
        // A sphere straddling a plane counts as inside; one wholly past it
        // does not. The top plane leans out by atan(0.5): the centre (0, 7,
        // -10) lies 2 / sqrt(1.25) = 1.789 above it.
        EXPECT_TRUE(SphereIn(Vector3(0, 7, -10), 1.8f));
        EXPECT_FALSE(SphereIn(Vector3(0, 7, -10), 1.78f));
        // Behind the camera the near plane decides. It lies at z = -0.1, so the centre at z = 1 is
        // 1.1 away: a radius of 1.2 reaches it and 0.8 does not.
        EXPECT_TRUE(SphereIn(Vector3(0, 0, 1), 1.2f));
        EXPECT_FALSE(SphereIn(Vector3(0, 0, 1), 0.8f));
        // A NaN coordinate fails no plane.
        EXPECT_TRUE(PointIn(Vector3(kNaN, 0, 0)));
        // Comparisons with NaN are false, so a test that rejects a point for lying outside a plane
        // never rejects it.
        EXPECT_TRUE(SphereIn(Vector3(0, kNaN, 0), 1.0f));
    });
}

TEST_F(CameraBindingTest, ProjectionUsesTheSurfacesAspectInEveryScreenRotation)
{
    // (1, 1, -4) seen through tan(fov) 0.5: y at 0.5 of the half height, x
    // at 0.5 of the half width times height over width of the screen as the
    // player holds it.
    struct Case
    {
        int16 iRotation;
        float x, y;
    };
    // y is 1 / (4 * 0.5) = 0.5 in every rotation. x is the same 0.5 times 480 / 320, or 0.75,
    // while the screen is upright. A quarter turn makes the held screen 480 wide and 320 high, and
    // 0.5 * 320 / 480 gives 0.333.
    const Case kCases[] = {{0, 0.75f, 0.5f}, {180, 0.75f, 0.5f}, {90, 0.5f / 1.5f, 0.5f}, {-90, 0.5f / 1.5f, 0.5f}};
    Run([&] {
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.iRotation);
            // Only the device's rotation changes between the cases; no frame is drawn, so the
            // slots must read it at each call.
            pDevice->iViewportRotation = c.iRotation;
            const Vector3 p = Project(Vector3(1, 1, -4));
            EXPECT_NEAR(c.x, p.x, 1e-5f);
            EXPECT_NEAR(c.y, p.y, 1e-5f);
            // Depth -1 at the near distance, 1 at the far one.
            EXPECT_NEAR(-1.0f, Project(Vector3(0, 0, -0.1f)).z, 1e-4f);
            EXPECT_NEAR(1.0f, Project(Vector3(0, 0, -1000)).z, 1e-4f);
        }
    });
}

TEST_F(CameraBindingTest, UnprojectingAProjectedPointGivesItBack)
{
    // The camera is moved and turned so that the view transform takes part in the round trip; at
    // the origin, looking down -Z, an error in it could go unseen.
    pCamera->GetTransform().SetTranslation(Vector3(3, -2, 5), Transform::kSpaceGlobal);
    Quaternion q;
    q.SetAxisAngle(Vector3(0.6f, 0.8f, 0.0f), 0.7f);
    pCamera->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    pCamera->Update(true);
    const Vector3 kPoints[] = {Vector3(3, -2, -5),  Vector3(10, 4, -20),  Vector3(-7, 1, -3),
                               Vector3(2.5f, -2.1f, 4.5f), Vector3(0, 0, 0), Vector3(40, -30, -90)};
    Run([&] {
        for (int16 iRotation : {0, 90, 180, -90})
        {
            pDevice->iViewportRotation = iRotation;
            for (const Vector3& p : kPoints)
            {
                SCOPED_TRACE(iRotation);
                // The depth from Project goes back in too; x and y alone would fix only a line
                // through the eye, not a point on it.
                const Vector3 r = Unproject(Project(p));
                for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], r[i], 1e-4f * std::fmax(1.0f, std::fabs(p[i]))) << i;
            }
        }
    });
}

TEST_F(CameraBindingTest, CamerasThatMakeNoProjectionGiveTheFailureResultsNeverNaN)
{
    struct Case
    {
        const char* pWhat;
        float fNear, fFar, fFieldOfView;
    };
    const Case kCases[] = {{"near 0", 0.0f, 1000.0f, 0.4f},
                           {"near negative", -1.0f, 1000.0f, 0.4f},
                           {"near equal to far", 50.0f, 50.0f, 0.4f},
                           {"near NaN", kNaN, 1000.0f, 0.4f},
                           {"field of view 0", 0.1f, 1000.0f, 0.0f}};
    Run([&] {
        const ScriptValue c = Cam();
        for (const Case& k : kCases)
        {
            SCOPED_TRACE(k.pWhat);
            Camera(pCamera).fNear = k.fNear;
            Camera(pCamera).fFar = k.fFar;
            Camera(pCamera).fFieldOfView = k.fFieldOfView;
            ExpectResults(Call(Slot::camera_unprojectPoint, {c, N(0.2f), N(0.3f), N(0.5f)}, 3),
                          {E::N(0), E::N(0), E::N(0)});
            // (0, 0, -10) is straight ahead and visible to the camera as the fixture makes it, so
            // the zeros here and the false results below come from the settings alone.
            ExpectResults(Call(Slot::camera_projectPoint, {c, N(0), N(0), N(-10)}, 3), {E::N(0), E::N(0), E::N(0)});
            ExpectResults(Call(Slot::camera_isPointInFrustum, {c, N(0), N(0), N(-10)}, 1), {E::B(false)});
            ExpectResults(Call(Slot::camera_isSphereInFrustum, {c, N(0), N(0), N(-10), N(1)}, 1), {E::B(false)});
        }
        // An aspect scale of 0 flattens the projection into one without an
        // inverse: no point is taken back through it.
        Camera(pCamera).fNear = 0.1f;
        Camera(pCamera).fFar = 1000.0f;
        Camera(pCamera).fFieldOfView = 0.4f;
        Call0(Slot::camera_setAspectRatioScale, {c, N(0)});
        ExpectResults(Call(Slot::camera_unprojectPoint, {c, N(0), N(0), N(0.5f)}, 3), {E::N(0), E::N(0), E::N(0)});
    });
}

TEST_F(CameraBindingTest, AProjectedPointLandsWhereTheRendererDrawsAMarker)
{
    // A white square of 0.1 a side, unlit, over the black background.
    GFXMaterial* pWhite = NewMaterial();
    // With white emission and the other colours black the square looks the same whatever light
    // there is, and stays above the threshold used to find it.
    pWhite->cEmissive = GFXColor(0xFFFFFFFFu);
    pWhite->cAmbient = pWhite->cDiffuse = pWhite->cSpecular = GFXColor(0x000000FFu);
    const float h = 0.05f;
    GFXMesh* pSquare = NewTriangleMesh(
        {{Vector3(-h, -h, 0), Vector3(h, -h, 0), Vector3(h, h, 0), Vector3(-h, -h, 0), Vector3(h, h, 0),
          Vector3(-h, h, 0)}});
    aResources.push_back(pSquare);
    pWhite->SetDoubleSided(true);
    // Off centre by different amounts on both axes, so a swapped or mirrored axis would move the
    // expected place.
    const Vector3 vAt(0.7f, -0.9f, -5.0f);
    AddShape(pScene, vAt, pSquare, pWhite);
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    for (int16 iRotation : {0, 90})
    {
        SCOPED_TRACE(iRotation);
        pDevice->iViewportRotation = iRotation;
        Frame(pScene);
        // The marker's pixels and their centre.
        std::vector<unsigned char> aPixels((size_t)kWidth * kHeight * 4);
        // OpenGL returns rows from the bottom up, which matches a projected y that grows upward,
        // so no row is flipped.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, aPixels.data());
        double sx = 0, sy = 0;
        int n = 0;
        // Every pixel whose red is above 128 belongs to the marker. Adding 0.5 takes the pixel's
        // centre, so the mean is in the same units as the projected place scaled to the surface.
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                if (aPixels[((size_t)y * kWidth + x) * 4] > 128)
                {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    n++;
                }
        // The view is 5 units high at distance 5. Over 480 pixels the square is 9.6 pixels a side,
        // about 92 in all; in the quarter turn, over 320, it is 6.4 a side, about 41. Both are
        // well above 20.
        ASSERT_GT(n, 20);
        Vector3 p;
        Run([&] { p = Project(vAt); });
        // The screen as the player holds it is the surface turned: its x
        // runs up the surface and its y leftward for a quarter turn.
        const float xs = iRotation == 90 ? p.y : p.x;
        // With rotation 0, p is (0.42, -0.36). With 90 it is (0.187, -0.36), which turns into xs =
        // -0.36 and ys = -0.187.
        const float ys = iRotation == 90 ? -p.x : p.y;
        // Maps -1 to 1 onto the pixels and allows one pixel of error. With rotation 0 the centre
        // is expected at x = 1.42 * 160 = 227.2 and y = 0.64 * 240 = 153.6; with 90 at 102.4 and
        // 195.2.
        EXPECT_NEAR((xs + 1.0f) * 0.5f * kWidth, sx / n, 1.0);
        EXPECT_NEAR((ys + 1.0f) * 0.5f * kHeight, sy / n, 1.0);
    }
}
