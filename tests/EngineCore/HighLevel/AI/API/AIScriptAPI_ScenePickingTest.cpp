// The scene package's ray picks and terrain queries through their slots, on
// a real game's scene: collider boxes met by the physics library's rays,
// sensors of active objects, and a terrain built in code.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptNumber;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

class ScenePickingScriptTest : public QelTest::SceneScripts::SceneScriptTest
{
protected:
    // The first box mesh, material and collider make lasting tables.
    void WarmUp() override
    {
        Scene* p = Scenes().GetScene(String("Warm"));
        MakeCollider(p, Vector3(1, 1, 1), Vector3(), 1);
        p->Release();
    }

    // A box of the size at the position with a shape and a collider, its
    // material of the surface identifier; the scene holds it.
    static Object* MakeCollider(Scene* pIn, const Vector3& vSize, const Vector3& vAt, uint8 iSurface)
    {
        Object* p = Objects().CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), vSize, Vector3()));
        pMesh->ComputeBoundingVolumes();
        ObjectShapeAttributes& oShape = *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(oShape.CreateMeshInstance(pMesh));
        pMesh->Release();
        GFXMaterial* pMaterial = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&pMaterial));
        pMaterial->iSurfaceID = iSurface;
        EXPECT_TRUE(oShape.GetMeshInstance()->SetMaterial(0, pMaterial));
        pMaterial->Release();
        p->GetTransform().SetTranslation(vAt, Transform::kSpaceGlobal);
        p->Update(true);
        EXPECT_TRUE(pIn->AddObject(p));
        p->Release();
        return p;
    }

    struct SensorSpec
    {
        uint8 iID;
        bool bBox;
        float fSize;
        uint8 iType = kObjectSensorTypeDefault;
        bool bActive = true;
    };
    // An active object at the position with sensors round its origin: a
    // sphere of the radius or a cube of the half size.
    Object* AddSensors(const Vector3& vAt, std::vector<SensorSpec> a)
    {
        Object* p = AddObject(Object::kTypeSensor, vAt);
        p->AddRuntimeFlags(Object::kRuntimeFlagActive);
        ObjectSensorAttributes& o = *static_cast<ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        for (const SensorSpec& s : a)
        {
            uint32 i = 0;
            EXPECT_TRUE(o.CreateSensor(i));
            o.SetSensorIDAt(i, s.iID);
            o.SetSensorTypeAt(i, (ObjectSensorType)s.iType);
            if (s.bBox)
            {
                o.SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
                o.SetSensorLocalBoxAt(i, Box(Vector3(-s.fSize, -s.fSize, -s.fSize), Vector3(s.fSize, s.fSize, s.fSize)));
            }
            else
                o.SetSensorLocalSphereAt(i, Sphere(Vector3(), s.fSize));
            o.SetSensorActiveAt(i, s.bActive);
        }
        p->Update(true);
        return p;
    }

    // A ray from the origin with the direction and length, then the filters.
    std::vector<ScriptValue> Ray(uint32 iSlot, const Vector3& o, const Vector3& d, float fLength,
                                 std::vector<float> aFilters, int iResults)
    {
        std::vector<ScriptValue> aIn{SceneHandle(pScene), o.x, o.y, o.z, d.x, d.y, d.z, fLength};
        for (float f : aFilters) aIn.push_back(ScriptNumber(f));
        return CallWith(iSlot, aIn, iResults);
    }
};

TEST_F(ScenePickingScriptTest, AColliderBoxGivesItsHitPointNormalDistanceAndSurface)
{
    // A cube of side 2 centred 10 ahead: its near face 9 away.
    Object* pBox = MakeCollider(pScene, Vector3(2, 2, 2), Vector3(0, 0, -10), 7);
    const Vector3 vOrigin(0, 0, 0), vAhead(0, 0, -2);
    Run([&] {
        struct Case
        {
            const char* pWhat;
            uint32 iSlot;
            std::vector<float> aFilters;
            int iResults;
            float fLength;
            const char* pExpected;
        };
        // Collider rays are normalised: a direction of length 2 goes no
        // further than the length given.
        const Case aCases[] = {
            {"plain", scene_getFirstHitCollider, {}, 3, 20, "handle 9 7"},
            {"with point and normal", scene_getFirstHitColliderEx, {}, 9, 20, "handle 9 7 0 0 -9 0 0 1"},
            {"with its surface", scene_getFirstHitColliderWithID, {7}, 2, 20, "handle 9"},
            {"263 is surface 7 by its low 8 bits", scene_getFirstHitColliderWithID, {263}, 2, 20, "handle 9"},
            {"another surface", scene_getFirstHitColliderWithID, {3}, 2, 20, "nil 0"},
            {"with its surface, point and normal", scene_getFirstHitColliderWithIDEx, {7}, 8, 20,
             "handle 9 0 0 -9 0 0 1"},
            {"another surface, point and normal", scene_getFirstHitColliderWithIDEx, {3}, 8, 20, "nil 0 0 0 0 0 0 0"},
            {"too short", scene_getFirstHitCollider, {}, 3, 8.5f, "nil 0 0"},
            {"too short, with point and normal", scene_getFirstHitColliderEx, {}, 9, 8.5f, "nil 0 0 0 0 0 0 0 0"},
        };
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(c.pWhat);
            const std::vector<ScriptValue> r = Ray(c.iSlot, vOrigin, vAhead, c.fLength, c.aFilters, c.iResults);
            EXPECT_TRUE(ResultsAre(r, c.pExpected, 1e-4f));
            EXPECT_EQ(r[0].IsHandle() ? pBox : nullptr, ObjectOf(r[0]));
        }
        EXPECT_TRUE(ResultsAre(Ray(scene_getFirstHitCollider, Vector3(0, 5, 0), vAhead, 20, {}, 3), "nil 0 0"))
            << "passing above";
        EXPECT_TRUE(ResultsAre(Ray(scene_getFirstHitCollider, vOrigin, Vector3(), 20, {}, 3), "nil 0 0"))
            << "no direction";
    });
    // The ray exported by name only: found, point, normal, distance.
    std::vector<ScriptValue> aIn{SceneHandle(nullptr), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -2.0f, 20.0f};
    std::vector<ScriptValue> aOut(8);
    Run([&] {
        aIn[0] = SceneHandle(pScene);
        EXPECT_EQ(8, QelX_AIScriptAPI_scene_launchRay(8, aIn.data(), aOut.data()));
        EXPECT_TRUE(ResultsAre(aOut, "true 0 0 -9 0 0 1 9", 1e-4f));
        aIn[7] = ScriptNumber(5);
        EXPECT_EQ(8, QelX_AIScriptAPI_scene_launchRay(8, aIn.data(), aOut.data()));
        EXPECT_TRUE(ResultsAre(aOut, "false 0 0 0 0 0 0 0"));
    });
}

TEST_F(ScenePickingScriptTest, SensorRaysTakeTheDirectionAsGivenAndMissBeyondTheLength)
{
    // Sensor 4 (a cube of half size 1) 15 ahead, sensor 3 (a sphere of
    // radius 1) at 6, and sensors that never count: not of type 2, switched
    // off, on an inactive object.
    Object* pFar = AddSensors(Vector3(0, 0, -16), {{4, true, 1}});
    Object* pNear = AddSensors(Vector3(0, 0, -7), {{3, false, 1}, {9, false, 2, 1}, {8, false, 1.5f, 2, false}});
    Object* pAsleep = AddSensors(Vector3(0, 0, -3), {{5, false, 1}});
    pAsleep->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    const Vector3 vOrigin(0, 0, 0), vTwice(0, 0, -2);
    Run([&] {
        struct Case
        {
            const char* pWhat;
            uint32 iSlot;
            Vector3 vOrigin;
            float fLength;
            std::vector<float> aFilters;
            int iResults;
            Object* pObject;
            const char* pExpected;
        };
        const Case aCases[] = {
            {"the nearest", scene_getFirstHitSensor, vOrigin, 10, {}, 3, pNear, "handle 6 3"},
            // The far one is met at 15 of a ray reaching 20: beyond the
            // length of 10 it is a miss all the same.
            {"in range but beyond the length", scene_getFirstHitSensorWithIDInRange, vOrigin, 10, {4, 6}, 3, nullptr,
             "nil 0 0"},
            {"by its identifier beyond the length", scene_getFirstHitSensorWithID, vOrigin, 10, {4}, 2, nullptr,
             "nil 0"},
            {"by its identifier within the length", scene_getFirstHitSensorWithID, vOrigin, 16, {4}, 2, pFar, "handle 15"},
            {"a range of one", scene_getFirstHitSensorWithIDInRange, vOrigin, 10, {3, 3}, 3, pNear, "handle 6 3"},
            {"a range without it", scene_getFirstHitSensorWithIDInRange, vOrigin, 16, {4, 8}, 3, pFar,
             "handle 15 4"},
            {"lowest above highest", scene_getFirstHitSensorWithIDInRange, vOrigin, 16, {5, 3}, 3, nullptr,
             "nil 0 0"},
            {"not of type 2, nor off", scene_getFirstHitSensorWithIDInRange, vOrigin, 16, {8, 9}, 3, nullptr,
             "nil 0 0"},
            {"from inside a sphere", scene_getFirstHitSensor, Vector3(0, 0, -7.5f), 10, {}, 3, pNear, "handle 0 3"},
            {"the inactive object is passed", scene_getFirstHitSensorWithID, Vector3(0, 0, -3), 1, {5}, 2, nullptr,
             "nil 0"},
        };
        for (const Case& c : aCases)
        {
            SCOPED_TRACE(c.pWhat);
            const std::vector<ScriptValue> r = Ray(c.iSlot, c.vOrigin, vTwice, c.fLength, c.aFilters, c.iResults);
            EXPECT_TRUE(ResultsAre(r, c.pExpected, 1e-4f));
            EXPECT_EQ(c.pObject, ObjectOf(r[0]));
        }
    });
}

TEST_F(ScenePickingScriptTest, TerrainHeightNormalStatusAndChunkInsideAndOutside)
{
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainHeight, {s, ScriptNumber(4), ScriptNumber(4)}, 1), "nil"));
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainNormal, {s, ScriptNumber(4), ScriptNumber(4)}, 3), "0 1 0"));
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainStatus, {s}, 1), "-1")) << "no terrain";
    });
    // A slope rising 1 in 4 along x over 2 x 2 chunks 16 wide.
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& oTerrain = *pScene->GetTerrain();
    QelTest::TerrainSupport::BuildGrid(oTerrain, {2, 2, 16, 17, 0, 0}, [](float x, float) { return x / 4.0f; });
    oTerrain.SetFlags(oTerrain.GetFlags() | Terrain::kFlagCollisionGeometry);
    pScene->GetDynamicsManager()->Reinit();
    const float fNormal = 1.0f / std::sqrt(1.0f + 1.0f / 16.0f);
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainHeight, {s, ScriptNumber(10), ScriptNumber(20)}, 1), "2.5", 1e-4f));
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainHeight, {s, ScriptNumber(40), ScriptNumber(20)}, 1), "nil"));
        const std::vector<ScriptValue> n = Call(scene_getTerrainNormal, {s, ScriptNumber(10), ScriptNumber(20)}, 3);
        // The terrain's own normal, which its stored normals bring near the
        // slope's.
        Vector3 vOwn;
        ASSERT_TRUE(oTerrain.GetNormal(10, 20, vOwn));
        EXPECT_TRUE(ResultsAre(n, std::to_string(vOwn.x) + " " + std::to_string(vOwn.y) + " " + std::to_string(vOwn.z),
                               1e-5f));
        EXPECT_NEAR(-0.25f * fNormal, n[0].fNumber, 0.01f);
        EXPECT_NEAR(fNormal, n[1].fNumber, 0.01f);
        EXPECT_TRUE(ResultsAre(Call(scene_getTerrainNormal, {s, ScriptNumber(-5), ScriptNumber(20)}, 3), "0 1 0"));
        EXPECT_TRUE(Call(scene_getTerrainStatus, {s}, 1)[0].IsNumber());
        // Straight down onto chunk 3 (x and z above 16), 20 above height 5.
        EXPECT_TRUE(ResultsAre(Ray(scene_getFirstHitTerrainChunk, Vector3(20, 25, 20), Vector3(0, -3, 0), 30, {}, 3),
                               "3 20 0", 1e-3f));
        EXPECT_TRUE(ResultsAre(Ray(scene_getFirstHitTerrainChunk, Vector3(20, 25, 20), Vector3(0, -3, 0), 19, {}, 3),
                               "nil 0 0"));
    });
}

} // namespace
