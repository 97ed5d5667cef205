// Navigation nodes laid on real shapes by vertical rays and cut under them,
// and the mesh carried by a scene file.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "support/LogCapture.h"

#include <cmath>

using namespace Torvane::EngineCore;

namespace
{

typedef SceneNavigationManager Nav;

class SceneNavigationBuildTest : public QelTest::ObjectPartTest
{
protected:
    void SetUp() override
    {
        QelTest::ObjectPartTest::SetUp();
        WarmResourceTables({Resource::kTypeMesh, Resource::kTypeMaterial});
        // A part's first mesh instance and buffers make lasting tables too.
        NewBlock(Vector3(1, 1, 1), Vector3());
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (Resource* p : aResources) p->Release();
        aResources.clear();
        oMemory.Rebase();
        Math::SetGaussianRandomSeed(1234);
        oLog.Clear();
    }
    void TearDown() override
    {
        // The mesh's blocks are gone before the memory is counted.
        oNav.Clear();
        QelTest::ObjectPartTest::TearDown();
    }

    // A shape object: the generator's box of the size, centred there.
    Object* NewBlock(const Vector3& oSize, const Vector3& oCentre)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), oSize, Vector3()));
        pMesh->ComputeBoundingVolumes();
        aResources.push_back(pMesh);
        Object* p = New(Object::kTypeShape);
        EXPECT_TRUE(static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape))
                        ->CreateMeshInstance(pMesh));
        p->GetTransform().SetTranslation(oCentre, Transform::kSpaceGlobal);
        p->Update(true);
        return p;
    }

    QelTest::LogCapture oLog;
    Nav oNav;
};

TEST_F(SceneNavigationBuildTest, NodesCoverTheTopOfABoxAndAreCutUnderAnother)
{
    // 10 x 10, its top at y 2: the grid stays a precision inside the rim.
    Object* pGround = NewBlock(Vector3(10, 1, 10), Vector3(0, 1.5f, 0));
    ASSERT_TRUE(oNav.Add(pGround));
    ASSERT_EQ(81u, oNav.GetNodeCount());
    uint32 iBorders = 0;
    for (uint32 i = 0; i < 81; i++)
    {
        const Nav::Node& o = oNav.GetNodeAt(i);
        // Sorted by x column, then z: the grid point itself, not a jittered
        // one, on the top.
        EXPECT_EQ((float)(int)(i / 9) - 4.0f, o.oPosition.x) << i;
        EXPECT_EQ((float)(int)(i % 9) - 4.0f, o.oPosition.z) << i;
        EXPECT_NEAR(2.0f, o.oPosition.y, 1e-5f) << i;
        const bool bRim = std::fabs(o.oPosition.x) == 4.0f || std::fabs(o.oPosition.z) == 4.0f;
        iBorders += bRim;
        EXPECT_EQ(bRim ? Nav::kFlagBorder : 0, o.iFlags) << i;
        uint32 iLinks = 0;
        for (uint32 c : o.aConnections) iLinks += c != Nav::kNoNode;
        if (!bRim)
        {
            EXPECT_EQ(8u, iLinks) << i;
        }
    }
    EXPECT_EQ(32u, iBorders);
    EXPECT_EQ(1u, oNav.GetClusterCount());
    EXPECT_EQ(9u, oNav.GetLookupInfoCount());
    EXPECT_TRUE(oLog.Has('M', "Navigation mesh updated : 81 nodes (" +
                                  std::to_string(81 * sizeof(Nav::Node) / 1024) + "Ko+0Ko)"));

    // Adding the same box again makes every node twice; cleaning keeps one.
    ASSERT_TRUE(oNav.Add(pGround));
    EXPECT_EQ(81u, oNav.GetNodeCount());

    // A 2.5 x 2.5 block standing on the middle: the nine nodes under it go.
    Object* pBlock = NewBlock(Vector3(2.5f, 1, 2.5f), Vector3(0, 2.5f, 0));
    ASSERT_TRUE(oNav.Remove(pBlock));
    ASSERT_EQ(72u, oNav.GetNodeCount());
    for (uint32 i = 0; i < oNav.GetNodeCount(); i++)
    {
        const Vector3& v = oNav.GetNodeAt(i).oPosition;
        EXPECT_FALSE(std::fabs(v.x) <= 1.0f && std::fabs(v.z) <= 1.0f) << v.x << " " << v.z;
    }
    const Nav::Node& oNextToHole = oNav.GetNodeAt(oNav.FindNearestNode(Vector3(0, 2, 2)));
    EXPECT_EQ(0.0f, oNextToHole.oPosition.x);
    EXPECT_EQ(2.0f, oNextToHole.oPosition.z);
    EXPECT_EQ(Nav::kFlagBorder, oNextToHole.iFlags) << "the hole's rim is a border";
}

TEST_F(SceneNavigationBuildTest, ListsWithoutShapesDoNothing)
{
    Array<Object*> a;
    a.Add(New(Object::kTypeCamera));
    a.Add(New(0));
    EXPECT_FALSE(oNav.Add(a));
    EXPECT_FALSE(oNav.Add(Array<Object*>()));
    EXPECT_FALSE(oNav.Remove(a[0]));
    EXPECT_TRUE(oLog.Lines().empty()) << "no remesh";

    // A shape in the list is enough; one too large for the grid's steps gets
    // no nodes and the walk still ends.
    Object* pHuge = NewBlock(Vector3(1e9f, 1, 1e9f), Vector3());
    a.Add(pHuge);
    EXPECT_TRUE(oNav.Add(a));
    EXPECT_EQ(0u, oNav.GetNodeCount());
    EXPECT_TRUE(oLog.Has('M', "Navigation mesh updated : 0 nodes (0Ko+0Ko)"));
}

//------------------------------------------------------------------------------
// Scene files
//------------------------------------------------------------------------------
class SceneNavigationFileTest : public QelTest::SceneKernelTest
{
};

TEST_F(SceneNavigationFileTest, AScenesMeshLoadsAndSavesWithIt)
{
    QelTest::Navigation::SectionBytes oMesh =
        QelTest::Navigation::Positions({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    QelTest::SceneFiles::SceneBytes b;
    b.sNavigation = oMesh.Bytes();
    oTree.Write("Scenes/nav.scn", b.Bytes());
    Scene* p = NewScene("nav");
    ASSERT_TRUE(p->Load());
    Nav& oNav = *p->GetNavigationManager();
    ASSERT_EQ(3u, oNav.GetNodeCount());
    EXPECT_EQ(1u, oNav.GetClusterCount());

    ASSERT_TRUE(p->Save());
    const std::string sFirst = oTree.Read("Scenes/nav.scn");
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(3u, oNav.GetNodeCount());
    ASSERT_TRUE(p->Save());
    EXPECT_EQ(sFirst, oTree.Read("Scenes/nav.scn"));
    QelTest::Navigation::SectionFiles oFiles;
    EXPECT_NE(std::string::npos, sFirst.find(QelTest::Records::Section(oFiles.Save(oNav))));

    // A refused section leaves the scene without a mesh; the scene loads.
    oMesh.fPrecision = -1.0f;
    b.sNavigation = oMesh.Bytes();
    oTree.Write("Scenes/nav.scn", b.Bytes());
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(0u, oNav.GetNodeCount());
    EXPECT_EQ(1.0f, oNav.GetPrecision());

    // An empty section: no mesh either.
    b.sNavigation.clear();
    oTree.Write("Scenes/nav.scn", b.Bytes());
    ASSERT_TRUE(p->Reload());
    EXPECT_EQ(0u, oNav.GetNodeCount());
}

} // namespace
