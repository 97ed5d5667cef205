// Terrains built in code: a grid of square chunks whose samples come from a
// height function of the world position, in a scene of the game test's
// kernel; and the cameras that look at them.
#pragma once

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace QelTest
{
namespace TerrainSupport
{

using namespace Torvane::EngineCore;

typedef std::function<float(float x, float z)> HeightFunction;

// The grid's shape: chunks along x and z, each fWidth wide with iSamples
// samples a side, the first at (x0, z0).
struct GridSpec
{
    uint32 nx;
    uint32 nz;
    float fWidth;
    uint32 iSamples;
    float x0;
    float z0;
};

// Fills chunk (c, r) of the grid: box, object position (the box centre at
// height 0), samples from h and normals from the heights.
inline void FillChunk(Terrain& o, uint32 iChunk, const GridSpec& s, uint32 c, uint32 r,
                      const HeightFunction& h)
{
    TerrainChunk& k = *o.GetChunkAt(iChunk);
    const float xa = s.x0 + (float)c * s.fWidth, za = s.z0 + (float)r * s.fWidth;
    TerrainGeometryMap& m = k.GetGeometryMap();
    ASSERT_TRUE(m.SetSize((uint8)s.iSamples));
    const float d = s.fWidth / (float)(s.iSamples - 1);
    // The sample spacing the normals are computed with.
    if (d >= 1.0f) m.SetUnitSize((uint8)std::lround(d));
    for (uint32 i = 0; i < s.iSamples; i++)
        for (uint32 j = 0; j < s.iSamples; j++)
            m.SetHeight((uint8)i, (uint8)j, h(xa + (float)j * d, za + (float)i * d));
    m.ComputeNormals(false);
    k.SetBoundingBox(Box(Vector3(xa, m.ComputeMinHeight(), za),
                         Vector3(xa + s.fWidth, m.ComputeMaxHeight(), za + s.fWidth)));
    o.SetChunkPositionAt(iChunk, Vector3(xa + s.fWidth / 2, 0, za + s.fWidth / 2));
}

// The chunks of the grid in index order (row by row), the box computed and
// the tree built. Chunks named in skip are left out.
inline void BuildGrid(Terrain& o, const GridSpec& s, const HeightFunction& h,
                      const std::vector<uint32>& aSkip = {})
{
    for (uint32 r = 0; r < s.nz; r++)
        for (uint32 c = 0; c < s.nx; c++)
        {
            if (std::find(aSkip.begin(), aSkip.end(), r * s.nx + c) != aSkip.end()) continue;
            uint32 i = 0;
            ASSERT_TRUE(o.AddChunk(i));
            FillChunk(o, i, s, c, r, h);
        }
    o.RebuildChunkTree();
}

inline float Flat(float, float)
{
    return 0.0f;
}

class TerrainTest : public GameSupport::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        pScene = Scenes().GetScene(String("TerrainTest"));
        ASSERT_NE(nullptr, pScene);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
    }
    void TearDown() override
    {
        if (pCamera) pCamera->Release();
        pCamera = nullptr;
        if (pScene) pScene->Release();
        pScene = nullptr;
        GameTest::TearDown();
    }
    // A terrain and a camera are built and dropped once, so that the tables
    // they make on first use are there before the count starts.
    void WarmUp() override
    {
        Scene* p = Scenes().GetScene(String("TerrainWarm"));
        p->CreateTerrain();
        p->GetTerrain()->SetChunkSize(4);
        BuildGrid(*p->GetTerrain(), {4, 4, 16, 5, 0, 0}, Flat);
        Object* c = NewCamera(Vector3(8, 4, 8));
        p->GetTerrain()->GetChunkTree().SetScreenSizeThreshold(0);
        p->GetTerrain()->GetChunkTree().Update(c);
        c->Release();
        p->Release();
    }

    // A camera at the position looking down -z turned by fYaw round +y (pi:
    // down +z), 60 degrees wide, square view.
    static Object* NewCamera(const Vector3& vAt, float fYaw = 0.0f)
    {
        Object* c = Objects().CreateObject(Object::kTypeCamera, 0);
        EXPECT_NE(nullptr, c);
        Place(c, vAt, fYaw);
        return c;
    }
    static void Place(Object* c, const Vector3& vAt, float fYaw)
    {
        Transform& t = c->GetTransform();
        t.SetTranslation(vAt, Transform::kSpaceGlobal);
        Quaternion q;
        q.SetAxisAngle(Vector3(0, 1, 0), fYaw);
        t.SetRotation(q, Transform::kSpaceGlobal);
        c->Update(true);
        Camera(c)->ComputeMatrices(1.0f, 0.0f);
    }
    static ObjectCameraAttributes* Camera(Object* c)
    {
        return static_cast<ObjectCameraAttributes*>(c->GetAttributes(Object::kTypeCamera));
    }
    Object* UseCamera(const Vector3& vAt, float fYaw = 0.0f)
    {
        if (!pCamera) pCamera = NewCamera(vAt, fYaw);
        Place(pCamera, vAt, fYaw);
        return pCamera;
    }
    TerrainChunkTree& Tree() { return pTerrain->GetChunkTree(); }

    Scene* pScene = nullptr;
    Terrain* pTerrain = nullptr;
    Object* pCamera = nullptr;
};

} // namespace TerrainSupport
} // namespace QelTest
