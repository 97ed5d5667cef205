// The ocean's frame update on the offscreen device with the kernel's real
// updater thread: the grid following the camera, heights from the finished
// job at the wrapped indices with the falloff, vertex colours and normals,
// the reflector, frozen waves, the rebuild when the device's program use
// changes, and many scenes animated at once.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

class SceneOceanAnimationTest : public QelTest::SceneKernelTest
{
protected:
    static GFXVertexBuffer* VB(const Scene* p)
    {
        const GFXMeshInstance* pInstance = p->GetOcean().pMeshInstance;
        const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
        const GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
        return pSubset ? pSubset->GetVB() : nullptr;
    }
    static Vector3 Read3(const Scene* p, uint32 i, uint8 iComponent)
    {
        const GFXVertexBuffer* pVB = VB(p);
        float f[3];
        memcpy(f, pVB->GetVertexData() + i * pVB->GetStride() + pVB->GetComponentOffset(iComponent),
               sizeof(f));
        return Vector3(f[0], f[1], f[2]);
    }
    static Vector3 Position(const Scene* p, uint32 i)
    {
        return Read3(p, i, GFXVertexBuffer::kComponentPosition);
    }
    // The colour's four bytes as they lie in memory.
    static std::vector<uint8> ColorBytes(const Scene* p, uint32 i)
    {
        const GFXVertexBuffer* pVB = VB(p);
        const uint8* q = pVB->GetVertexData() + i * pVB->GetStride() +
                         pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor);
        return std::vector<uint8>(q, q + 4);
    }
    static std::vector<float> Heights(const Scene* p)
    {
        std::vector<float> a;
        const uint32 n = p->GetOcean().iGridSize;
        for (uint32 i = 0; i < n * n; i++) a.push_back(Position(p, i).y);
        return a;
    }
    // The height field of the last finished job; only while none is pending.
    static std::vector<float> Field(const Scene* p)
    {
        const SceneOcean& o = p->GetOcean();
        EXPECT_FALSE(o.IsUpdatePending());
        const float* pH = o.pHeightTransform->GetOutput();
        return std::vector<float>(pH, pH + o.iGridSize * o.iGridSize);
    }
    static void WaitForJob(const Scene* p)
    {
        for (int i = 0; i < 20000 && p->GetOcean().IsUpdatePending(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(p->GetOcean().IsUpdatePending()) << "the job never ended";
    }
    // The heights the grid must show for a height field, the camera and the
    // wrap offsets: amplitude x falloff x (H - 0.5), the falloff fading to 0
    // at 0.75 N cells from the camera.
    static std::vector<float> Expected(const Scene* p, const std::vector<float>& aField, const Vector3& vEye,
                                       uint32 ox, uint32 oz)
    {
        const SceneOcean& o = p->GetOcean();
        const uint32 n = o.iGridSize;
        const double fRadius = 0.75 * n * o.fCellSize;
        std::vector<float> a;
        for (uint32 r = 0; r < n; r++)
        {
            for (uint32 c = 0; c < n; c++)
            {
                const Vector3 v = Position(p, r * n + c);
                const double dx = vEye.x - o.vCenter.x - v.x, dy = vEye.y - o.vCenter.y,
                             dz = vEye.z - o.vCenter.z - v.z;
                const double w = std::fmax(0.0, 1.0 - std::sqrt(dx * dx + dy * dy + dz * dz) / fRadius);
                a.push_back(
                    (float)(w * o.fWavesAmplitude * (aField[((r + ox) % n) * n + (c + oz) % n] - 0.5)));
            }
        }
        return a;
    }
    static void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float fTolerance,
                           const char* p)
    {
        ASSERT_EQ(a.size(), b.size()) << p;
        uint32 iWrong = 0;
        for (size_t i = 0; i < a.size(); i++)
        {
            if (!(std::fabs(a[i] - b[i]) <= fTolerance) && iWrong++ < 5)
                ADD_FAILURE() << p << ": vertex " << i << " is " << a[i] << ", expected " << b[i];
        }
        EXPECT_EQ(0u, iWrong) << p;
    }

    // An active camera of the scene at a global position.
    static Object* Camera(Scene* p, const Vector3& vAt)
    {
        Object* pCamera = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
        EXPECT_NE(nullptr, pCamera);
        EXPECT_TRUE(p->AddObject(pCamera, true));
        pCamera->Release();
        MoveTo(pCamera, vAt);
        p->SetActiveCamera(pCamera);
        return pCamera;
    }
    static void MoveTo(Object* p, const Vector3& vAt)
    {
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        p->Update(true);
    }
    // Turned about its x axis so that its Z axis points straight up: it
    // looks down on the water.
    static void LookDown(Object* p)
    {
        for (const float fAngle : {Math::kHalfPi, -Math::kHalfPi})
        {
            Quaternion q;
            q.SetAngles(fAngle, 0.0f, 0.0f);
            p->GetTransform().SetRotation(q, Transform::kSpaceParent);
            p->Update(true);
            if (p->GetTransform().GetZAxis(Transform::kSpaceParent).y > 0.999f) return;
        }
        ADD_FAILURE() << "no turn about x points the camera's Z axis up";
    }
    void UseShaderPath(bool b) { pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = b; }
    static SceneOceanUpdater* Updater() { return Kernel::GetInstance()->GetOceanUpdater(); }
};

TEST_F(SceneOceanAnimationTest, TheGridFollowsTheCameraInStepsOfTwoCellsUnlessAJobIsPending)
{
    Scene* p = NewScene("follow");
    ASSERT_TRUE(p->CreateOcean(16, 1.0f, 8.0f));
    Object* pCamera = Camera(p, Vector3());
    SceneOcean& o = p->GetOcean();
    const struct
    {
        float fCellSize, x, z, cx, cz;
    } aCases[] = {
        {1.0f, -3.5f, 3.5f, -2.0f, 2.0f}, {1.0f, 3.5f, -3.5f, 2.0f, -2.0f}, {1.0f, -4.0f, 1.99f, -4.0f, 0.0f},
        {1.5f, 7.0f, -7.0f, 6.0f, -6.0f}, {0.25f, 0.6f, -0.4f, 0.5f, 0.0f},
    };
    for (const auto& c : aCases)
    {
        o.fCellSize = c.fCellSize;
        MoveTo(pCamera, Vector3(c.x, 1.0f, c.z));
        WaitForJob(p);
        p->UpdateOcean(0.02f);
        EXPECT_FLOAT_EQ(c.cx, o.vCenter.x) << c.x << " with cells of " << c.fCellSize;
        EXPECT_FLOAT_EQ(c.cz, o.vCenter.z) << c.z << " with cells of " << c.fCellSize;
    }

    // A job still pending: the wave clock runs, nothing else moves and
    // nothing is queued.
    o.fCellSize = 1.0f;
    WaitForJob(p);
    p->UpdateOcean(0.02f);
    WaitForJob(p);
    Updater()->Flush();
    const Vector3 vCenter = o.vCenter;
    const std::vector<float> aHeights = Heights(p);
    const float fTime = o.fWaveTime.load();
    o.iUpdatePending.store(1);
    MoveTo(pCamera, Vector3(31.0f, 1.0f, -17.0f));
    p->UpdateOcean(0.5f);
    EXPECT_EQ(vCenter.x, o.vCenter.x);
    EXPECT_EQ(vCenter.z, o.vCenter.z);
    EXPECT_EQ(aHeights, Heights(p));
    EXPECT_FLOAT_EQ(fTime + 0.5f * o.fWavesFrequency, o.fWaveTime.load());
    EXPECT_EQ(0u, Updater()->GetQueuedCount());
    o.iUpdatePending.store(0);
    p->UpdateOcean(0.0f);
    EXPECT_EQ(30.0f, o.vCenter.x) << "followed once the job is done";
}

// Heights come from the one finished job, read at the grid's wrap offsets so
// that the waves stay put in the world, and fade to 0 at 0.75 N cells from
// the camera. Cameras far out (where the offsets are huge) and at infinity
// stay sound.
TEST_F(SceneOceanAnimationTest, HeightsComeFromTheFinishedJobAtTheWrappedIndicesAndFadeAwayFromTheCamera)
{
    Scene* p = NewScene("heights");
    const uint32 n = 16;
    srand(5);
    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 8.0f));
    SceneOcean& o = p->GetOcean();
    o.vCenter.y = 2.0f;
    Object* pCamera = Camera(p, Vector3());
    const struct
    {
        Vector3 vEye;
        uint32 ox, oz;
    } aCases[] = {
        // Centre (-36, 20): -36 mod 16 = 12.
        {Vector3(-37.3f, 3.0f, 21.1f), 12, 4},
        {Vector3(0.5f, 2.0f, -0.5f), 0, 0},
        {Vector3(5.0f, -1.0f, 2.0f), 4, 2},
        // Centre (-3e9, 4e9 + 512): a raise by 16 at a time would take
        // 187 million turns.
        {Vector3(-3.0e9f, 2.0f, 4.0000005e9f), 0, 0},
        {Vector3(-1.0e20f, 2.0f, 1.0e20f), 0, 0},
    };
    for (const auto& c : aCases)
    {
        MoveTo(pCamera, c.vEye);
        WaitForJob(p);
        const std::vector<float> aField = Field(p);
        p->UpdateOcean(0.03f);
        ExpectNear(Heights(p), Expected(p, aField, c.vEye, c.ox, c.oz), 1e-5f, "heights");

        // The far skirt and everything 0.75 N cells away lie at rest.
        uint32 iFar = 0, iMoved = 0;
        for (uint32 i = 0; i < n * n; i++)
        {
            const Vector3 v = Position(p, i);
            const Vector3 d = c.vEye - o.vCenter - Vector3(v.x, 0.0f, v.z);
            if (d.GetLength() >= 0.75f * n)
            {
                iFar++;
                EXPECT_EQ(0.0f, v.y) << i;
            }
            iMoved += v.y != 0.0f;
        }
        EXPECT_GE(iFar, 4 * n - 4) << "the skirt";
        EXPECT_GT(iMoved, n) << "waves near the camera";
    }

    // Another job, another field: the next frame shows it.
    WaitForJob(p);
    const std::vector<float> aBefore = Heights(p);
    p->UpdateOcean(0.03f);
    EXPECT_NE(aBefore, Heights(p));

    // A camera at infinity has no place for the grid: the surface lies flat
    // and nothing that is not a number reaches it.
    MoveTo(pCamera, Vector3(INFINITY, 0.0f, 1.0f));
    WaitForJob(p);
    p->UpdateOcean(0.03f);
    for (uint32 i = 0; i < n * n; i++) ASSERT_EQ(0.0f, Position(p, i).y) << i;
    for (uint32 i = n + 1; i < 2 * n - 1; i++) ASSERT_EQ(255, ColorBytes(p, i)[3]) << i;
}

// The vertex-colour path with a flat sea: the fresnel term of the normal
// against the camera's Z axis plus the distance gives the alpha, the
// underwater fog colour the rest, in the device's byte order; the outer
// border keeps its colours.
TEST_F(SceneOceanAnimationTest, VertexColoursFollowTheFresnelTermAndTheDistanceInTheDevicesByteOrder)
{
    Scene* p = NewScene("colours");
    const uint32 n = 16;
    SceneOcean& o = p->GetOcean();
    o.vWind = Vector2(0.0f, 0.0f);
    ASSERT_TRUE(p->CreateOcean(n, 2.0f, 8.0f));
    Object* pCamera = Camera(p, Vector3(0.3f, 50.0f, 0.7f));
    const struct
    {
        const char* pName;
        bool bDown, bBGRA;
        uint8 aRGB[3];
    } aCases[] = {
        {"across the camera's Z axis", false, false, {0x40, 0x50, 0x60}},
        {"along the camera's Z axis", true, false, {0x40, 0x50, 0x60}},
        {"along it, BGRA device", true, true, {0x60, 0x50, 0x40}},
    };
    for (const auto& c : aCases)
    {
        pDevice->bVertexColorsBGRA = c.bBGRA;
        if (c.bDown) LookDown(pCamera);
        WaitForJob(p);
        p->UpdateOcean(0.03f);
        for (uint32 r = 0; r < n; r++)
        {
            for (uint32 k = 0; k < n; k++)
            {
                const uint32 i = r * n + k;
                const std::vector<uint8> a = ColorBytes(p, i);
                if (r == 0 || k == 0 || r == n - 1 || k == n - 1)
                {
                    ASSERT_EQ(std::vector<uint8>(4, 255), a) << c.pName << ": border " << i;
                    continue;
                }
                ASSERT_EQ(std::vector<uint8>(c.aRGB, c.aRGB + 3),
                          std::vector<uint8>(a.begin(), a.begin() + 3))
                    << c.pName << " " << i;
                if (!c.bDown)
                {
                    ASSERT_EQ(255, a[3]) << c.pName << " " << i;
                    continue;
                }
                // f = the fresnel bias, 0.1; g = the distance over 1000.
                const Vector3 v = Position(p, i);
                const float g =
                    (Vector3(0.3f, 50.0f, 0.7f) - o.vCenter - Vector3(v.x, 0.0f, v.z)).GetLength() / 1000.0f;
                ASSERT_NEAR((0.1f + std::fmin(g, 0.9f)) * 255.0f, (float)a[3], 1.0f) << c.pName << " " << i;
            }
        }
    }
    pDevice->bVertexColorsBGRA = false;
}

TEST_F(SceneOceanAnimationTest, TheReflectorSitsOverTheLastCentreFacingTheCamerasSide)
{
    Scene* p = NewScene("reflector");
    ASSERT_TRUE(p->CreateOcean(16, 1.0f, 8.0f));
    SceneOcean& o = p->GetOcean();
    o.vCenter.y = 3.0f;
    p->SetOceanReflectorOffset(0.25f);
    o.fReflectedObjectsMaxSurfaceDistance = 321.0f;
    Object* pCamera = Camera(p, Vector3(10.5f, 5.0f, -6.5f));
    static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->fFar = 777.0f;
    const auto* pAttributes =
        static_cast<const ObjectReflectorAttributes*>(o.pReflector->GetAttributes(Object::kTypeReflector));
    const struct
    {
        float fEyeY, fFacing;
    } aCases[] = {{5.0f, 1.0f}, {2.0f, -1.0f}, {3.5f, 1.0f}};
    for (const auto& c : aCases)
    {
        WaitForJob(p);
        const Vector3 vCenter = o.vCenter;
        MoveTo(pCamera, Vector3(10.5f, c.fEyeY, -6.5f));
        p->UpdateOcean(0.02f);
        o.pReflector->Update(true);
        const Vector3 vAt = o.pReflector->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        EXPECT_FLOAT_EQ(vCenter.x, vAt.x) << "the centre before this frame's move";
        EXPECT_FLOAT_EQ(3.25f, vAt.y);
        EXPECT_FLOAT_EQ(vCenter.z, vAt.z);
        EXPECT_NEAR(c.fFacing, pAttributes->GetPlane().oNormal.y, 1e-5f) << "camera at " << c.fEyeY;
        EXPECT_EQ(777.0f, pAttributes->fRefractionFarClip);
        EXPECT_EQ(321.0f, pAttributes->fReflectionClipOffset);
    }
}

// Waves frequency 0 freezes the waves: the clock stays, the grid stays and
// no job is queued, yet the reflector still follows.
TEST_F(SceneOceanAnimationTest, FrozenWavesKeepTheirTimeAndQueueNothingButPlaceTheReflector)
{
    Scene* p = NewScene("frozen");
    ASSERT_TRUE(p->CreateOcean(128, 1.0f, 8.0f));
    SceneOcean& o = p->GetOcean();
    Object* pCamera = Camera(p, Vector3(4.0f, 1.0f, 4.0f));
    p->UpdateOcean(0.02f);
    WaitForJob(p);
    p->UpdateOcean(0.02f);
    WaitForJob(p);
    const Vector3 vCenter = o.vCenter;
    const std::vector<float> aHeights = Heights(p);
    const std::vector<float> aField = Field(p);

    o.fWavesFrequency = 0.0f;
    const float fTime = o.fWaveTime.load();
    MoveTo(pCamera, Vector3(-20.0f, -1.0f, 9.0f));
    for (int i = 0; i < 3; i++)
    {
        p->UpdateOcean(0.25f);
        EXPECT_FALSE(o.IsUpdatePending()) << "no job";
    }
    EXPECT_EQ(fTime, o.fWaveTime.load());
    EXPECT_EQ(vCenter.x, o.vCenter.x);
    EXPECT_EQ(aHeights, Heights(p));
    EXPECT_EQ(aField, Field(p));
    EXPECT_NEAR(
        -1.0f,
        static_cast<const ObjectReflectorAttributes*>(o.pReflector->GetAttributes(Object::kTypeReflector))
            ->GetPlane()
            .oNormal.y,
        1e-5f)
        << "turned for the camera below the water";

    // Thawed: the clock runs and the next job draws another field.
    o.fWavesFrequency = 0.2f;
    p->UpdateOcean(0.25f);
    EXPECT_FLOAT_EQ(fTime + 0.05f, o.fWaveTime.load());
    WaitForJob(p);
    EXPECT_NE(aField, Field(p));
    EXPECT_EQ(-20.0f, o.vCenter.x);
}

// The device's program use changes (a game option): the next frame builds
// the grid again in the other vertex format, keeps the foam map and
// animates at once; on the shader path the interior normals stand square to
// the grid around them while the border keeps its normals.
TEST_F(SceneOceanAnimationTest, AChangeOfProgramUseRebuildsTheGridKeepingTheFoamMap)
{
    Scene* p = NewScene("rebuild");
    const uint32 n = 16;
    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 2.0f));
    SceneOcean& o = p->GetOcean();
    GFXTexture* pFoam = NewTexture();
    p->SetOceanFoamMap(pFoam);
    Camera(p, Vector3(0.5f, 2.0f, 0.5f));

    UseShaderPath(true);
    p->UpdateOcean(0.02f);
    ASSERT_TRUE(VB(p)->HasComponent(GFXVertexBuffer::kComponentNormal));
    EXPECT_NE(nullptr, o.pNormalMap);
    EXPECT_EQ(pFoam, o.pFoamMap);
    EXPECT_EQ(2, pFoam->GetRefCount());
    WaitForJob(p);
    p->UpdateOcean(0.02f);
    uint32 iTilted = 0;
    for (uint32 r = 0; r < n; r++)
    {
        for (uint32 c = 0; c < n; c++)
        {
            const Vector3 v = Read3(p, r * n + c, GFXVertexBuffer::kComponentNormal);
            if (r == 0 || c == 0 || r == n - 1 || c == n - 1)
            {
                ASSERT_EQ(0.0f, v.x);
                ASSERT_EQ(1.0f, v.y);
                continue;
            }
            const Vector3 a = Position(p, (r + 1) * n + c) - Position(p, (r - 1) * n + c);
            const Vector3 b = Position(p, r * n + c + 1) - Position(p, r * n + c - 1);
            ASSERT_NEAR(0.0f, v.Dot(a.GetNormalized()), 1e-5f) << r << " " << c;
            ASSERT_NEAR(0.0f, v.Dot(b.GetNormalized()), 1e-5f) << r << " " << c;
            ASSERT_GT(v.y, 0.0f);
            iTilted += v.y < 0.9999f;
        }
    }
    EXPECT_GT(iTilted, 0u) << "the waves tilt some normals";

    UseShaderPath(false);
    p->UpdateOcean(0.02f);
    EXPECT_FALSE(VB(p)->HasComponent(GFXVertexBuffer::kComponentNormal));
    EXPECT_TRUE(VB(p)->HasComponent(GFXVertexBuffer::kComponentColor));
    EXPECT_EQ(nullptr, o.pNormalMap);
    EXPECT_EQ(pFoam, o.pFoamMap);
    p->DestroyOcean(false);
    EXPECT_EQ(1, pFoam->GetRefCount());
    pFoam->Release();
}

// Four scenes animated together with moving cameras, their oceans destroyed
// and built again at random frames: every frame whose job was done before it
// shows heights of that one job, and a frame that found its job running
// shows the heights it had.
TEST_F(SceneOceanAnimationTest, FourScenesAnimateTogetherAndEachFrameShowsOneJob)
{
    const uint32 n = 16;
    std::vector<Scene*> aOceans;
    std::vector<Object*> aCameras;
    for (int i = 0; i < 4; i++)
    {
        Scene* p = NewScene(("sea" + std::to_string(i)).c_str());
        ASSERT_TRUE(p->CreateOcean(n, 1.0f, 8.0f));
        aOceans.push_back(p);
        aCameras.push_back(Camera(p, Vector3()));
    }
    std::mt19937 oRandom(74);
    std::uniform_real_distribution<float> oStep(-1.5f, 1.5f);
    std::uniform_int_distribution<int> oDie(0, 99);
    uint32 iChecked = 0, iHeld = 0;
    for (int iFrame = 0; iFrame < 1000; iFrame++)
    {
        for (size_t s = 0; s < aOceans.size(); s++)
        {
            Scene* p = aOceans[s];
            const int iRoll = oDie(oRandom);
            if (iRoll < 2)
                ASSERT_TRUE(p->CreateOcean(n, 1.0f, 8.0f));
            else if (iRoll < 4)
                p->DestroyOcean(true);
            else if (!p->HasOcean())
                ASSERT_TRUE(p->CreateOcean(n, 1.0f, 8.0f));
            else if (iRoll < 10)
                WaitForJob(p);
            if (!p->HasOcean()) continue;

            Object* pCamera = aCameras[s];
            const Vector3 vEye = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal) +
                                 Vector3(oStep(oRandom), 0.0f, oStep(oRandom));
            MoveTo(pCamera, vEye);
            const bool bDone = !p->GetOcean().IsUpdatePending();
            const std::vector<float> aField = bDone ? Field(p) : std::vector<float>();
            const std::vector<float> aBefore = Heights(p);
            p->UpdateOcean(1.0f / 60.0f);
            const std::vector<float> aAfter = Heights(p);
            if (bDone)
            {
                const SceneOcean& o = p->GetOcean();
                const uint32 ox = (uint32)((int64)o.vCenter.x % 16 + 16) % 16;
                const uint32 oz = (uint32)((int64)o.vCenter.z % 16 + 16) % 16;
                ExpectNear(aAfter, Expected(p, aField, vEye, ox, oz), 1e-5f, "a frame after its job");
                iChecked++;
            }
            else if (aAfter == aBefore)
                iHeld++;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(iChecked, 400u);
    RecordProperty("framesChecked", (int)iChecked);
    RecordProperty("framesHeld", (int)iHeld);
}

} // namespace
