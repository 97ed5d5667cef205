// A terrain that asks for collision geometry, met by the physics library:
// downward rays hit the chunks where the terrain's own height query says,
// and a dropped sphere comes to rest on it.
#include "EngineCore/HighLevel/Dynamics/DynamicsTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "TerrainTestSupport.h"

#include <cmath>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;

namespace
{

class TerrainPhysicsTest : public QelTest::DynamicsSupport::DynamicsTest
{
};

// Rolling hills, with a flat square at height 2.5 over 40..56 in x and z.
float Hills(float x, float z)
{
    if (x >= 40 && x <= 56 && z >= 40 && z <= 56) return 2.5f;
    return 6.0f * std::sin(x / 10.0f) + z / 8.0f;
}

TEST_F(TerrainPhysicsTest, RaysAndBodiesMeetTheChunksWhereTheHeightQuerySays)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& o = *pScene->GetTerrain();
    // 3 x 2 chunks 32 wide, a sample every unit.
    BuildGrid(o, {3, 2, 32, 33, 0, 0}, Hills);
    Manager()->Reinit();
    EXPECT_EQ(0u, Manager()->GetTerrainStaticGeomCount()) << "flag 0x20 not set";
    o.SetFlags(Terrain::kFlagCollisionGeometry);
    Manager()->Reinit();
    ASSERT_EQ(6u, Manager()->GetTerrainStaticGeomCount());

    for (float x : {0.0f, 3.0f, 17.0f, 31.0f, 32.0f, 45.0f, 63.0f, 90.0f})
        for (float z : {0.0f, 5.0f, 33.0f, 50.0f, 63.0f})
        {
            float h = 0;
            ASSERT_TRUE(o.GetHeight(x, z, h)) << x << ", " << z;
            EXPECT_NEAR(Hills(x, z), h, 1e-4f) << "a sample point";
            Ray3 oRay(Vector3(x, 40, z), Vector3(0, -1, 0), 80);
            uint32 iChunk = 0;
            Vector3 vPoint, vNormal;
            float fDistance = 0;
            uint8 iSurface = 0;
            ASSERT_TRUE(
                Manager()->LaunchRayOnTerrainStaticGeom(oRay, iChunk, vPoint, vNormal, fDistance, iSurface))
                << x << ", " << z;
            EXPECT_NEAR(h, vPoint.y, 1e-4f) << x << ", " << z;
        }

    // A sphere dropped on the flat square rests on it.
    const float r = 0.75f;
    DYNController* b = NewSphere(Vector3(48, 12, 48), r);
    Frames(240, 1.0f / 60.0f);
    float h = 0;
    ASSERT_TRUE(o.GetHeight(48, 48, h));
    EXPECT_NEAR(h + r, BodyPosition(b).y, 0.01f);
    EXPECT_NEAR(48.0f, BodyPosition(b).x, 0.01f);
}

} // namespace
