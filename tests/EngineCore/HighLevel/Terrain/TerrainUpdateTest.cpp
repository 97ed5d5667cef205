// The terrain's per-frame step over a 3 x 3 grid of flat 16-wide chunks with
// real camera objects: the fade and placement of each frame instance, the
// culling of chunks (frustum, sector visibility) and of anchors (distance,
// planes with the instance's extent as margin), the back-to-front order of
// the lists, and their reuse from frame to frame without allocating.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "TerrainTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;

namespace
{

const float kWidth = 16.0f;

class TerrainUpdateTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        if (HasFatalFailure()) return;
        pTerrain->SetChunkSize(4);
        BuildGrid(*pTerrain, {3, 3, kWidth, 5, 0, 0}, Flat);
    }
    void WarmUp() override
    {
        TerrainTest::WarmUp();
        // A mesh and a model with a shape make their lasting tables.
        ObjectModel* pModel = NewMeshModel();
        if (pModel) pModel->Release();
    }

    // A layer of the type with the grass size and view distance.
    uint32 AddLayer(uint8 iType, const Vector2& vSize, float d)
    {
        uint32 i = 0;
        EXPECT_TRUE(pTerrain->AddVegetationLayer(i));
        TerrainVegetationLayer& o = Layer(i);
        o.SetType(iType);
        o.SetGrassSize(vSize);
        o.SetGrassViewDistance(d);
        return i;
    }
    TerrainVegetationLayer& Layer(uint32 i) { return *pTerrain->GetVegetationLayerAt(i); }
    const Array<GFXEntityAnchor>& Instances(uint32 iLayer) { return Layer(iLayer).GetFrameInstances(); }

    Vector3 ChunkPosition(uint32 iChunk) const
    {
        return pTerrain->GetChunkAt(iChunk)->GetObject()->GetTransform().GetTranslation(
            Transform::kSpaceGlobal);
    }
    // An anchor of the layer in the chunk at the world position W.
    void Place(uint32 iChunk, uint32 iLayer, const Vector3& W, float fScale = 1.0f,
               const Vector3& X = Vector3(1, 0, 0), const Vector3& Y = Vector3(0, 1, 0),
               const Vector3& Z = Vector3(0, 0, 1), GFXColor c = GFXColor(0x10203040u))
    {
        TerrainChunk& k = *pTerrain->GetChunkAt(iChunk);
        if (!k.GetVegetationTable().Contains(iLayer))
        {
            ASSERT_TRUE(k.GetVegetationTable().AddEmpty(iLayer));
        }
        ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(iChunk, iLayer, W - ChunkPosition(iChunk), X, Y, Z,
                                                       fScale, c));
    }
    void ClearAnchors()
    {
        for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
            for (uint32 l = 0; l < pTerrain->GetVegetationLayerCount(); l++)
                pTerrain->ClearChunkVegetationAnchorList(i, l);
    }
    // Looks down -z from the position.
    void UpdateFrom(const Vector3& vAt) { pTerrain->Update(UseCamera(vAt)); }

    uint32 InsideOf(uint32 iChunk) const
    {
        const auto& a = pTerrain->GetSortedChunks();
        for (uint32 i = 0; i < a.GetCount(); i++)
            if (a[i].iChunk == iChunk) return a[i].iInside;
        return 0xFFFFFFFFu;
    }

    // A listed model whose default object's shape shows a generated box.
    static ObjectModel* NewMeshModel()
    {
        ObjectModel* pModel = NewModel("VegetationMesh", Object::kTypeShape);
        GFXMesh* pMesh = nullptr;
        if (!GFXMesh::Create(&pMesh)) return pModel;
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(2, 6, 2),
                                                     Vector3(0, 0, 0));
        pMesh->ComputeBoundingVolumes();
        ObjectShapeAttributes* pShape = static_cast<ObjectShapeAttributes*>(
            pModel->GetDefaultObject()->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(pShape->CreateMeshInstance(pMesh));
        pMesh->Release();
        return pModel;
    }
    static Vector3 Column(const GFXEntityAnchor& o, int i) { return o.mPlacement.GetColumn(i); }
    static bool Near(const Vector3& a, const Vector3& b, float e = 1e-4f) { return (a - b).GetLength() < e; }
};

// Camera at (24, 1, 40), above chunk 7's centre, looking down -z; the anchors
// lie on or near the view axis, so that only their distance counts.
TEST_F(TerrainUpdateTest, InstancesFadeOutBetweenHalfTheSquaredViewDistanceAndIt)
{
    const Vector3 Q(24, 1, 40);
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(2, 3), 20);
    const struct
    {
        const char* pWhat;
        float d;
        Vector3 vOffset;
        bool bKept;
        uint8 iAlpha;
    } aCases[] = {
        {"near", 20, {0, 0, -5}, true, 255},
        {"at half the squared view distance", 20, {2, 0, -14}, true, 255},
        {"between (1 - 25 / 200)", 20, {0, 0, -15}, true, 223},
        {"at the view distance", 20, {0, 0, -20}, true, 0},
        {"beyond the view distance", 20, {0, 0, -20.5f}, false, 0},
        {"view distance 0, at the camera", 0, {0, 0, 0}, true, 255},
        {"view distance 0, off the camera", 0, {0, 0, -0.5f}, false, 0},
        // A damaged setting: nothing is culled by it and no fade is made of it.
        {"view distance not a number", std::nanf(""), {0, 0, -5}, true, 0},
    };
    for (const auto& c : aCases)
    {
        ClearAnchors();
        Layer(iLayer).SetGrassViewDistance(c.d);
        Place(7, iLayer, Q + c.vOffset);
        UpdateFrom(Q);
        ASSERT_EQ(c.bKept ? 1u : 0u, Instances(iLayer).GetCount()) << c.pWhat;
        if (!c.bKept) continue;
        const GFXColor o = Instances(iLayer)[0].cColor;
        EXPECT_EQ(c.iAlpha, o.GetAlpha()) << c.pWhat;
        EXPECT_EQ(0x102030u, o.iRGBA >> 8) << c.pWhat << ": the anchor's colour";
    }
}

TEST_F(TerrainUpdateTest, InstancesArePlacedByTheAnchorsAxesScaledByScaleAndGrassSize)
{
    const Vector3 Q(24, 1, 40), W(25, 2, 33);
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(2, 3), 20);
    const float fHalf = 127.0f / 255.0f;
    const struct
    {
        const char* pWhat;
        float fScale;
        Vector3 X, Y, Z;
        Vector3 aColumns[3];
    } aCases[] = {
        {"scale byte 255, unit axes",
         1.0f,
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1},
         {{2, 0, 0}, {0, 3, 0}, {0, 0, 2}}},
        {"scale byte 127",
         0.5f,
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1},
         {{2 * fHalf, 0, 0}, {0, 3 * fHalf, 0}, {0, 0, 2 * fHalf}}},
        {"a quarter turn", 1.0f, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {{0, 0, -2}, {0, 3, 0}, {2, 0, 0}}},
    };
    for (const auto& c : aCases)
    {
        ClearAnchors();
        Place(7, iLayer, W, c.fScale, c.X, c.Y, c.Z);
        UpdateFrom(Q);
        ASSERT_EQ(1u, Instances(iLayer).GetCount()) << c.pWhat;
        const GFXEntityAnchor& o = Instances(iLayer)[0];
        for (int i = 0; i < 3; i++)
        {
            EXPECT_TRUE(Near(c.aColumns[i], Column(o, i))) << c.pWhat << ", column " << i;
            EXPECT_EQ(0.0f, o.mPlacement.At(i, 3)) << c.pWhat;
        }
        EXPECT_TRUE(Near(W, o.mPlacement.GetTranslation())) << c.pWhat << ": the world position";
        EXPECT_EQ(1.0f, o.mPlacement.At(3, 3)) << c.pWhat;
    }
}

// Camera at (24, 1, 50) looking down -z: chunk 1 (z 0..16) lies wholly inside
// the frustum, chunk 7 (z 32..48) crosses it. Anchors behind the camera lie
// outside the near plane (at z 49.9, facing -z) by z - 49.9.
TEST_F(TerrainUpdateTest, OnlyChunksCrossingTheFrustumTestAnchorsAgainstItsPlanes)
{
    const Vector3 Q(24, 1, 50);
    ObjectModel* pModel = NewMeshModel();
    ASSERT_NE(nullptr, pModel);
    const uint32 iGrass = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(3, 4), 100);
    const uint32 iMesh = AddLayer(TerrainVegetationLayer::kTypeMesh, Vector2(3, 4), 100);
    const uint32 iBare = AddLayer(TerrainVegetationLayer::kTypeMesh, Vector2(3, 4), 100);
    Layer(iMesh).SetMeshModel(pModel);
    pModel->Release();
    const float R =
        static_cast<ObjectShapeAttributes*>(pModel->GetDefaultObject()->GetAttributes(Object::kTypeShape))
            ->GetMeshInstance()
            ->GetMesh()
            ->GetBoundingSphere()
            .fRadius;
    ASSERT_GT(R, 1.0f);
    const float fNearPlane = 49.9f;
    const struct
    {
        const char* pWhat;
        uint32 iChunk;
        uint32 iLayer;
        float z;
        bool bKept;
    } aCases[] = {
        {"grass, wholly inside, far behind", 1, iGrass, 70, true},
        {"grass, crossing, far behind", 7, iGrass, 70, false},
        {"grass, crossing, within twice the blade's diagonal", 7, iGrass, fNearPlane + 10 - 0.2f, true},
        {"grass, crossing, beyond twice the blade's diagonal", 7, iGrass, fNearPlane + 10 + 0.2f, false},
        {"mesh, crossing, within twice the sphere's radius", 7, iMesh, fNearPlane + 2 * R - 0.2f, true},
        {"mesh, crossing, beyond twice the sphere's radius", 7, iMesh, fNearPlane + 2 * R + 0.2f, false},
        {"mesh, wholly inside, far behind", 1, iMesh, 70, true},
        {"a mesh layer without a model", 1, iBare, 40, false},
    };
    for (const auto& c : aCases)
    {
        ClearAnchors();
        Place(c.iChunk, c.iLayer, Vector3(24, 1, c.z));
        UpdateFrom(Q);
        ASSERT_EQ(2u, InsideOf(1)) << "the fixture's inside chunk";
        ASSERT_EQ(0u, InsideOf(7)) << "the fixture's crossing chunk";
        for (uint32 l = 0; l < pTerrain->GetVegetationLayerCount(); l++)
            EXPECT_EQ(c.bKept && l == c.iLayer ? 1u : 0u, Instances(l).GetCount())
                << c.pWhat << ", layer " << l;
    }
    // Chunks beyond the far plane or behind the camera are not listed.
    UseCamera(Vector3(24, 1, 60), 3.1415927f);
    pTerrain->Update(pCamera);
    EXPECT_EQ(0u, pTerrain->GetSortedChunks().GetCount());
}

// A whole chunk lies beyond the view distance when the camera is farther
// from its position than the distance plus half its box diagonal: its
// entries are skipped whatever their anchors' positions.
TEST_F(TerrainUpdateTest, ChunksBeyondTheViewDistanceSkipTheirEntries)
{
    const Vector3 Q(24, 1, 50);
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 30);
    // Chunk 1 is at distance sqrt(42^2 + 1) = 42.01 from the camera, its half
    // diagonal 11.31: 30.70 away.
    Place(1, iLayer, Q + Vector3(0, 0, -3));
    UpdateFrom(Q);
    EXPECT_EQ(0u, Instances(iLayer).GetCount());
    Layer(iLayer).SetGrassViewDistance(31);
    UpdateFrom(Q);
    EXPECT_EQ(1u, Instances(iLayer).GetCount());
}

TEST_F(TerrainUpdateTest, ListsRunFromTheFarthestChunkAndAnchorToTheNearest)
{
    const uint32 aLayers[2] = {AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 100),
                               AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 100)};
    // Five anchors in each chunk for layer 0, three for layer 1, scattered
    // by a fixed generator, added in no order of distance.
    uint32 s = 7;
    auto Next = [&s]()
    {
        s = s * 1664525u + 1013904223u;
        return (float)(s >> 8) / (float)(1u << 24);
    };
    for (uint32 k = 0; k < 9; k++)
    {
        const Vector3 vMin = pTerrain->GetChunkAt(k)->GetBoundingBox().oMin;
        for (uint32 l = 0; l < 2; l++)
            for (uint32 i = 0; i < 5u - 2 * l; i++)
                Place(k, aLayers[l], vMin + Vector3(Next() * kWidth, 0.5f, Next() * kWidth));
    }
    // Each camera lies more than a chunk's diagonal from the last: every
    // entry is sorted again.
    for (const Vector3& Q : {Vector3(24, 2, 70), Vector3(0, 2, 100), Vector3(40, 3, 75)})
    {
        UpdateFrom(Q);
        const auto& aSorted = pTerrain->GetSortedChunks();
        ASSERT_GE(aSorted.GetCount(), 3u);
        for (uint32 i = 1; i < aSorted.GetCount(); i++)
            EXPECT_GE(aSorted[i - 1].fDistance, aSorted[i].fDistance) << i;
        for (uint32 l : aLayers)
        {
            const Array<GFXEntityAnchor>& a = Instances(l);
            ASSERT_GE(a.GetCount(), 3u * (5 - 2 * l)) << "at least the middle column's chunks";
            std::map<uint32, bool> aDone;
            uint32 iPrevious = 0xFFFFFFFFu;
            float fPrevious = 0.0f;
            for (uint32 i = 0; i < a.GetCount(); i++)
            {
                const Vector3 W = a[i].mPlacement.GetTranslation();
                const uint32 k = (uint32)(W.z / kWidth) * 3 + (uint32)(W.x / kWidth);
                const float D2 = (W - Q).GetSquaredLength();
                if (k != iPrevious)
                {
                    EXPECT_FALSE(aDone[k]) << "chunk " << k << " comes back, layer " << l;
                    if (iPrevious != 0xFFFFFFFFu)
                    {
                        EXPECT_GE((ChunkPosition(iPrevious) - Q).GetSquaredLength(),
                                  (ChunkPosition(k) - Q).GetSquaredLength())
                            << "chunk " << k << " after chunk " << iPrevious;
                    }
                    aDone[k] = true;
                }
                else
                {
                    EXPECT_GE(fPrevious, D2) << "anchor " << i << " of layer " << l;
                }
                iPrevious = k;
                fPrevious = D2;
            }
        }
    }
}

// Anchors are sorted again only when the camera has moved enough: with the
// camera still, a chunk's list keeps the order its anchors are stored in.
TEST_F(TerrainUpdateTest, ACameraThatDoesNotMoveSortsNothingAgain)
{
    const Vector3 Q(24, 1, 60);
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 100);
    for (float z : {44.0f, 36.0f, 40.0f}) Place(7, iLayer, Vector3(24, 1, z));
    auto Zs = [&]()
    {
        std::vector<float> a;
        for (uint32 i = 0; i < Instances(iLayer).GetCount(); i++)
            a.push_back(Instances(iLayer)[i].mPlacement.GetTranslation().z);
        return a;
    };
    UpdateFrom(Q);
    EXPECT_EQ((std::vector<float>{36, 40, 44}), Zs());

    auto& aAnchors = pTerrain->GetChunkAt(7)->GetVegetationTable().GetAt(0).aAnchors;
    aAnchors.Swap(0, 2);
    UpdateFrom(Q);
    EXPECT_EQ((std::vector<float>{44, 40, 36}), Zs()) << "kept as stored";
    UpdateFrom(Q + Vector3(0, 0, 40));
    EXPECT_EQ((std::vector<float>{36, 40, 44}), Zs()) << "sorted again after a long move";
}

TEST_F(TerrainUpdateTest, WithoutVegetationLayersOnlyTheTreeIsUpdated)
{
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 100);
    Place(4, iLayer, Vector3(24, 1, 24));
    UpdateFrom(Vector3(24, 1, 70));
    std::vector<uint32> aBefore;
    for (uint32 i = 0; i < pTerrain->GetSortedChunks().GetCount(); i++)
        aBefore.push_back(pTerrain->GetSortedChunks()[i].iChunk);
    ASSERT_FALSE(aBefore.empty());

    pTerrain->RemoveAllVegetationLayers();
    const Vector3 vElsewhere(200, 5, -100);
    UseCamera(vElsewhere, 3.1415927f);
    pTerrain->Update(pCamera);
    EXPECT_TRUE(Near(vElsewhere, Tree().GetCameraPosition())) << "the tree saw the camera";
    std::vector<uint32> aAfter;
    for (uint32 i = 0; i < pTerrain->GetSortedChunks().GetCount(); i++)
        aAfter.push_back(pTerrain->GetSortedChunks()[i].iChunk);
    EXPECT_EQ(aBefore, aAfter);

    // A null camera changes nothing.
    pTerrain->Update(nullptr);
    EXPECT_TRUE(Near(vElsewhere, Tree().GetCameraPosition()));
}

// An entry whose key names no layer (a table out of step with the layers)
// is passed over.
TEST_F(TerrainUpdateTest, EntriesWithoutTheirLayerDrawNothing)
{
    const uint32 iLayer = AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 100);
    TerrainChunk& k = *pTerrain->GetChunkAt(7);
    ASSERT_TRUE(k.GetVegetationTable().AddEmpty(5));
    ASSERT_TRUE(k.AddVegetationAnchor(5, Vector3(0, 1, -4), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                      Vector3(0, 0, 1), 1.0f, GFXColor(0xFFFFFFFFu)));
    Place(7, iLayer, Vector3(24, 1, 38));
    UpdateFrom(Vector3(24, 1, 60));
    EXPECT_EQ(1u, Instances(iLayer).GetCount());
}

TEST_F(TerrainUpdateTest, FramesWithAMovingCameraReuseTheListsWithoutAllocating)
{
    const uint32 aLayers[2] = {AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 1), 60),
                               AddLayer(TerrainVegetationLayer::kTypeGrass, Vector2(1, 2), 30)};
    for (uint32 k = 0; k < 9; k++)
    {
        const Vector3 vMin = pTerrain->GetChunkAt(k)->GetBoundingBox().oMin;
        for (uint32 i = 0; i < 16; i++)
            for (uint32 l : aLayers)
                Place(k, l, vMin + Vector3((float)(i % 4) * 4 + 1, 0, (float)(i / 4) * 4 + 1));
    }
    // Roots only: the tree builds their meshes once.
    Tree().SetScreenSizeThreshold(2.0f);
    // The camera circles the grid's centre, turning to look at it.
    auto Frame = [&](uint32 f)
    {
        const float a = (float)f * 0.01f;
        UseCamera(Vector3(24 + 40 * std::sin(a), 3, 24 + 40 * std::cos(a)), a);
        pTerrain->Update(pCamera);
    };
    for (uint32 f = 0; f < 700; f++) Frame(f);
    const GFXEntityAnchor* aItems[2] = {Instances(0).GetItems(), Instances(1).GetItems()};
    const auto* pSorted = pTerrain->GetSortedChunks().GetItems();
    const QelTest::MemoryCheck oFrames;
    const int32 iPeak = Memory::GetMaxAllocCount();
    uint32 iDrawn = 0;
    for (uint32 f = 0; f < 1000; f++)
    {
        Frame(f);
        iDrawn += Instances(0).GetCount();
    }
    oFrames.Expect();
    EXPECT_EQ(iPeak, Memory::GetMaxAllocCount()) << "no block made on the way";
    EXPECT_EQ(aItems[0], Instances(0).GetItems());
    EXPECT_EQ(aItems[1], Instances(1).GetItems());
    EXPECT_EQ(pSorted, pTerrain->GetSortedChunks().GetItems());
    EXPECT_GT(iDrawn, 1000u) << "the frames drew";
}

} // namespace

namespace
{

// Eight 40-wide chunks in a row along x from -160, with a ridge 100 high at
// x = 0 and an occluding wall inside it, under a sector tree of eight leaves
// along x whose visibility sets are computed from low viewpoints: a sight
// line above the ground sees, one that passes under it meets the wall, so
// that the ridge hides each end from the other.
class TerrainUpdateSectorTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    void WarmUp() override
    {
        TerrainTest::WarmUp();
        Scene* p = Scenes().GetScene(String("SectorWarm"));
        AddOccluder(*p, Vector3(0, 0, 0), Vector3(1, 1, 1));
        p->Release();
    }
    // A shape object over a generated box mesh that occludes sight lines.
    static void AddOccluder(Scene& oScene, const Vector3& vMin, const Vector3& vMax)
    {
        GFXMesh* pMesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&pMesh));
        ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), vMax - vMin,
                                                                 Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        Object* p = Objects().CreateObject(Object::kTypeShape, 0);
        ASSERT_NE(nullptr, p);
        p->GetTransform().SetTranslation((vMin + vMax) * 0.5f, Transform::kSpaceGlobal);
        p->AddFlags(Object::kFlagVisible);
        ObjectShapeAttributes& s = *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(s.CreateMeshInstance(pMesh));
        pMesh->Release();
        s.GetMeshInstance()->iRenderingOptions |= GFXMeshInstance::kRenderingOptionSectorOccluder;
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
        EXPECT_TRUE(oScene.AddObject(p, true));
        p->Release();
    }
    void SetUp() override
    {
        TerrainTest::SetUp();
        if (HasFatalFailure()) return;
        Math::SetRandomSeed(20261214);
        pTerrain->SetChunkSize(4);
        BuildGrid(*pTerrain, {8, 1, 40, 9, -160, -20},
                  [](float x, float) { return 100.0f * std::fmax(0.0f, 1.0f - std::fabs(x) / 20.0f); });
        AddOccluder(*pScene, Vector3(-0.5f, -10, -20), Vector3(0.5f, 100, 20));
        SceneSectorManager& m = *pScene->GetSectorManager();
        m.SetMaxDepth(3);
        m.SetMinLeafSize(Vector3(1, 1, 1));
        m.SetPVSComputationArea(Box(Vector3(-160, -10, -20), Vector3(160, 15, 20)));
        ASSERT_TRUE(m.RebuildPVS());
        // The chunks are filed by their boxes, as the scene files its objects.
        for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
            m.UpdateObject(pTerrain->GetChunkAt(i)->GetObject(), &pTerrain->GetChunkAt(i)->GetBoundingBox());
        uint32 i = 0;
        ASSERT_TRUE(pTerrain->AddVegetationLayer(i));
        pTerrain->GetVegetationLayerAt(i)->SetGrassViewDistance(1000);
    }
    std::vector<uint32> SortedChunks() const
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pTerrain->GetSortedChunks().GetCount(); i++)
            a.push_back(pTerrain->GetSortedChunks()[i].iChunk);
        return a;
    }
};

// Looking along +x from the low west end: the chunks beyond the ridge are
// hidden from the camera's sector; from outside every sector nothing is.
TEST_F(TerrainUpdateSectorTest, ChunksHiddenFromTheCameraSectorAreDropped)
{
    const SceneSectorManager& m = *pScene->GetSectorManager();
    const Vector3 vWest(-140, 5, 0);
    const uint32 iWest = m.FindSector(vWest);
    ASSERT_NE(SceneSectorManager::kNoSector, iWest);
    const uint32 iEast = pTerrain->GetChunkAt(7)->GetObject()->GetSector();
    ASSERT_NE(SceneSectorManager::kNoSector, iEast);
    ASSERT_TRUE(m.GetSectorPVS(iEast)->HasBlock());
    EXPECT_FALSE(m.GetSectorPVS(iEast)->IsSectorVisible(iWest)) << "the ridge hides the ends";

    UseCamera(vWest, 1.5707964f);
    pTerrain->Update(pCamera);
    // Farthest first, and the east half behind the ridge left out.
    EXPECT_EQ((std::vector<uint32>{3, 2, 1, 0}), SortedChunks());

    const Vector3 vOutside(-200, 5, 0);
    ASSERT_EQ(SceneSectorManager::kNoSector, m.FindSector(vOutside));
    UseCamera(vOutside, 1.5707964f);
    pTerrain->Update(pCamera);
    EXPECT_EQ((std::vector<uint32>{7, 6, 5, 4, 3, 2, 1, 0}), SortedChunks()) << "no chunk is dropped";
}

} // namespace
