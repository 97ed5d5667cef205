// The scene editor's area selections over a real scene in the editor's mode:
// rectangles in the screen coordinates of a real camera over objects,
// navigation nodes, road points and terrain chunks; the face preview and the
// split of a subset over real meshes, indexed and not, whose vertex buffers
// are locked and read back; the split of the shipped stage's tube, whose two
// meshes draw the tube's picture in the offscreen context; and the preview as
// the editor overlay draws it there.
#include "EngineCore/EditionLevel/SceneEditionToolsTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "support/ShippedTube.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <array>
#include <string>

namespace Torvane
{
namespace EngineCore
{

// The face list, which has no reader of its own, and the picked subset,
// which only a pick under the mouse sets.
class SceneEditionSelectionProbe
{
public:
    static std::vector<uint32> Faces(const SceneEditionManager& m)
    {
        return std::vector<uint32>(m.aSelectedFaces.GetItems(),
                                   m.aSelectedFaces.GetItems() + m.aSelectedFaces.GetCount());
    }
    static void PickSubset(SceneEditionManager& m, uint32 i) { m.iPickedMeshSubset = i; }
};

} // namespace EngineCore
} // namespace Torvane

using namespace Torvane::EngineCore;
using Probe = Torvane::EngineCore::SceneEditionSelectionProbe;
using VB = GFXVertexBuffer;
using Filter = SceneEditionManager::SelectionFilter;

namespace
{

uint32 Flags(const Object* p)
{
    return p->GetEditionData()->GetFlags() & 3u;
}

// Corner k of face f: its own place, normal and texture coordinates, so a
// vertex read back tells which corner it came from.
Vector3 Corner(uint32 f, uint32 k)
{
    return Vector3(0.1f * (float)f + (k == 1 ? 0.05f : 0.0f), k == 2 ? 0.05f : 0.0f, -2.0f - 0.01f * (float)f);
}

// One vertex read back: position, normal, the texture coordinate pairs.
struct Vertex
{
    float a[12];
    bool operator==(const Vertex& o) const { return std::equal(a, a + 12, o.a); }
};

// The source corner as written: every component the format has.
Vertex SourceVertex(uint32 f, uint32 k, uint8 iFormat)
{
    const VB::FormatInfo& o = VB::GetFormatInfo(iFormat);
    const Vector3 p = Corner(f, k);
    Vertex v{{p.x, p.y, p.z, (float)f, (float)k, 1.0f, 0.5f * (float)f, 0.25f * (float)k, 7.0f, (float)f, 9.0f,
              (float)k}};
    const int8 aFrom[5] = {0, 3, 6, 8, 10};
    const uint8 aSize[5] = {3, 3, 2, 2, 2};
    for (uint32 c = 0; c < 5; c++)
        if (o.aOffsets[c] < 0) std::fill(v.a + aFrom[c], v.a + aFrom[c] + aSize[c], 0.0f);
    return v;
}

Vertex ReadVertex(const VB& o, const uint8* pData, uint32 i)
{
    Vertex v{};
    const int8 aFrom[5] = {0, 3, 6, 8, 10};
    const uint8 aSize[5] = {3, 3, 2, 2, 2};
    for (uint32 c = 0; c < 5; c++)
        if (o.GetComponentOffset(c) >= 0)
            memcpy(v.a + aFrom[c], pData + (size_t)i * o.GetStride() + o.GetComponentOffset(c), 4u * aSize[c]);
    return v;
}

// The vertices a buffer uses (its draw count), read through a lock.
std::vector<Vertex> Used(VB* p)
{
    std::vector<Vertex> a;
    if (!p || p->GetDrawCount() == 0) return a;
    EXPECT_TRUE(p->Lock(VB::kLockModeRead));
    for (uint32 i = 0; i < p->GetDrawCount(); i++) a.push_back(ReadVertex(*p, p->GetLockedData(), i));
    p->Unlock();
    return a;
}

// What the faces' corners give in the format of the buffer they go to.
std::vector<Vertex> Expected(const std::vector<uint32>& aFaces, uint8 iFromFormat, uint8 iToFormat)
{
    std::vector<Vertex> a;
    const VB::FormatInfo& oTo = VB::GetFormatInfo(iToFormat);
    for (uint32 f : aFaces)
        for (uint32 k = 0; k < 3; k++)
        {
            Vertex v = SourceVertex(f, k, iFromFormat);
            const int8 aFrom[5] = {0, 3, 6, 8, 10};
            const uint8 aSize[5] = {3, 3, 2, 2, 2};
            for (uint32 c = 0; c < 5; c++)
                if (oTo.aOffsets[c] < 0) std::fill(v.a + aFrom[c], v.a + aFrom[c] + aSize[c], 0.0f);
            a.push_back(v);
        }
    return a;
}

// A subset's layout: its vertex format, its face count and whether an index
// buffer names its corners (stored in reverse, so only the indices put them
// in order).
struct SubsetLayout
{
    uint8 iFormat;
    uint32 iFaces;
    bool bIndexed;
};

class SceneEditionSelectionTest : public QelTest::EditionSupport::SceneEditionTest
{
protected:
    // The mesh name table keeps the room the split's meshes made it grow to.
    void WarmUp() override
    {
        SceneEditionTest::WarmUp();
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        for (const char* s : {"WarmRest", "WarmSelected"})
            if (Resource* p = pFactory->CreatePersistantResource(Resource::kTypeMesh, String(s))) p->Release();
    }

    // A mesh the test holds, one subset per layout.
    GFXMesh* NewLayoutMesh(const std::vector<SubsetLayout>& aLayouts)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        aResources.push_back(pMesh);
        for (const SubsetLayout& o : aLayouts)
        {
            const uint32 n = 3 * o.iFaces;
            GFXVertexBuffer* pVB = nullptr;
            EXPECT_TRUE(VB::Create(o.iFormat, VB::kUsageStatic, 0, n, &pVB));
            EXPECT_TRUE(pVB->Lock(VB::kLockModeWrite));
            const int8 aFrom[5] = {0, 3, 6, 8, 10};
            const uint8 aSize[5] = {3, 3, 2, 2, 2};
            for (uint32 c = 0; c < n; c++)
            {
                const uint32 iSlot = o.bIndexed ? n - 1 - c : c;
                const Vertex v = SourceVertex(c / 3, c % 3, o.iFormat);
                for (uint32 m = 0; m < 5; m++)
                    if (pVB->GetComponentOffset(m) >= 0)
                        memcpy(pVB->GetLockedData() + iSlot * pVB->GetStride() + pVB->GetComponentOffset(m),
                               v.a + aFrom[m], 4u * aSize[m]);
            }
            pVB->Unlock();
            GFXMeshSubset* s = pMesh->CreateSubset();
            s->SetVB(pVB);
            pVB->Release();
            if (!o.bIndexed) continue;
            GFXIndexBuffer* pIB = nullptr;
            EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, n, &pIB));
            EXPECT_TRUE(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
            for (uint32 c = 0; c < n; c++)
            {
                const uint16 k = (uint16)(n - 1 - c);
                memcpy(pIB->GetLockedData() + c * 2, &k, 2);
            }
            pIB->Unlock();
            s->SetIB(pIB);
            pIB->Release();
        }
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }

    // A shape over a mesh of the layouts, made the preview source, with the
    // subset picked.
    Object* StartPreview(const std::vector<SubsetLayout>& aLayouts, uint32 iPicked)
    {
        Object* p = AddShape(NewLayoutMesh(aLayouts), Vector3(0, 0, 0));
        pManager->SetTemporaryPreviewObject(p);
        Probe::PickSubset(*pManager, iPicked);
        return p;
    }
    VB* PreviewVB() const
    {
        Object* p = pManager->GetTemporaryPreviewObject();
        const GFXMeshInstance* pInstance = p ? Shape(p)->GetMeshInstance() : nullptr;
        const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
        return pMesh && pMesh->GetSubsetAt(0) ? pMesh->GetSubsetAt(0)->GetVB() : nullptr;
    }
    std::vector<uint32> Faces() const { return Probe::Faces(*pManager); }

    // A camera at the origin looking down -Z, unturned, so a point on the
    // view's axis projects to x = y = 0 exactly; near 1 and far 3 put the
    // projected depth 0 at 1.5 units and 1 at 3 units.
    Object* AddAxisCamera()
    {
        Object* p = Add(Object::kTypeCamera, Vector3(0, 0, 0));
        ObjectCameraAttributes* c = static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera));
        c->fFieldOfView = 0.5f;
        c->fNear = 1.0f;
        c->fFar = 3.0f;
        p->Update(true);
        c->ComputeMatrices(1.0f, 0.0f);
        pScene->SetActiveCamera(p);
        return p;
    }
    void Rectangle(const Vector2& a, const Vector2& b)
    {
        pManager->SetRectangleSelectionStart(a);
        pManager->SetRectangleSelectionEnd(b);
    }

    // The scene's navigation nodes at the positions; their indices, in the
    // order given.
    std::vector<uint32> AddNodes(const std::vector<Vector3>& aAt)
    {
        SceneNavigationManager* pNavigation = pScene->GetNavigationManager();
        EXPECT_TRUE(oNavigationFiles.Load(*pNavigation, QelTest::Navigation::Positions(aAt, 1.0f, 6).Bytes()));
        std::vector<uint32> a;
        for (const Vector3& v : aAt)
            for (uint32 i = 0; i < pNavigation->GetNodeCount(); i++)
                if (pNavigation->GetNodeAt(i).oPosition == v) a.push_back(i);
        EXPECT_EQ(aAt.size(), a.size());
        return a;
    }
    std::vector<uint32> SelectedNodes() const
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pManager->GetSelectedNavigationNodeCount(); i++)
            a.push_back(pManager->GetSelectedNavigationNodeAt(i));
        return a;
    }
    // The node indices whose selected bit is set.
    std::vector<uint32> MarkedNodes() const
    {
        std::vector<uint32> a;
        const SceneNavigationManager* pNavigation = pScene->GetNavigationManager();
        for (uint32 i = 0; i < pNavigation->GetNodeCount(); i++)
            if (pNavigation->GetNodeAt(i).iSelectionMark & 1u) a.push_back(i);
        return a;
    }
    std::vector<Object*> SelectedObjects() const
    {
        std::vector<Object*> a;
        for (Object* q = pManager->GetFirstSelectedObject(SceneEditionManager::kAnyType, false); q;
             q = pManager->GetNextSelectedObject(q, SceneEditionManager::kAnyType, false))
            a.push_back(q);
        return a;
    }

    QelTest::Navigation::SectionFiles oNavigationFiles;
};

//------------------------------------------------------------------------------
// Rectangles
//------------------------------------------------------------------------------
TEST_F(SceneEditionSelectionTest, ARectangleTakesWhatTheCameraSeesStrictlyInsideIt)
{
    AddAxisCamera();
    // On the view's axis at the depths 0.5 (2 units), 0 (1.5) and 1 (3);
    // one to the right and one above at 2 units; one behind the eye.
    const std::vector<uint32> n = AddNodes({Vector3(0, 0, -2), Vector3(0, 0, -1.5f), Vector3(0, 0, -3),
                                            Vector3(0.2f, 0, -2), Vector3(0, 0.2f, -2), Vector3(0, 0, 2)});
    const uint32 kCentre = n[0], kRight = n[3], kUp = n[4];
    struct Row
    {
        const char* sWhat;
        Vector2 a, b;
        std::vector<uint32> aTaken;
    };
    const Row aRows[] = {
        {"lower left to upper right", Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f), {kCentre, kRight, kUp}},
        {"upper right to lower left", Vector2(0.9f, 0.9f), Vector2(-0.9f, -0.9f), {kCentre, kRight, kUp}},
        {"lower right to upper left", Vector2(0.9f, -0.9f), Vector2(-0.9f, 0.9f), {kCentre, kRight, kUp}},
        {"the axis on the left border", Vector2(0, -0.9f), Vector2(0.9f, 0.9f), {kRight}},
        {"the axis on the right border", Vector2(0, 0.9f), Vector2(-0.9f, -0.9f), {}},
        {"the axis on the bottom border", Vector2(0.9f, 0), Vector2(-0.9f, 0.9f), {kUp}},
        {"a rectangle without width", Vector2(0, -0.9f), Vector2(0, 0.9f), {}},
        {"beside everything", Vector2(-0.9f, -0.9f), Vector2(-0.1f, -0.1f), {}},
    };
    for (const Row& o : aRows)
    {
        SCOPED_TRACE(o.sWhat);
        pManager->ClearNavigationNodeSelection();
        pManager->SetSelectionFilter(SceneEditionManager::kSelectionFilterNavigationNodes);
        Rectangle(o.a, o.b);
        pManager->SelectObjectInRectangle(true);
        std::vector<uint32> aWanted = o.aTaken;
        std::sort(aWanted.begin(), aWanted.end());
        EXPECT_EQ(aWanted, SelectedNodes()) << "nodes in index order";
        EXPECT_EQ(aWanted, MarkedNodes());
    }

    // Without an active camera nothing is taken.
    pManager->ClearNavigationNodeSelection();
    pScene->SetActiveCamera(nullptr);
    Rectangle(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    pManager->SelectObjectInRectangle(true);
    pManager->ToggleInRectangleSelection();
    EXPECT_TRUE(SelectedNodes().empty());
}

TEST_F(SceneEditionSelectionTest, EachFilterTakesItsKindsAndNeverTheCameraOrAFrozenLayer)
{
    Object* pCamera = AddAxisCamera();
    Object* pBox = AddBox(Vector3(0.1f, 0.1f, 0.1f), Vector3(0, 0, -2));
    // Its mesh lies far to the right: its box centre is outside the view,
    // its translation inside.
    Object* pOffset = AddShape(NewMesh({{Vector3(30, 0, 0), Vector3(31, 0, 0), Vector3(30, 1, 0)}}),
                               Vector3(-0.2f, 0, -2));
    Object* pFrozen = AddBox(Vector3(0.1f, 0.1f, 0.1f), Vector3(0.2f, 0, -2));
    Object* pLight = Add(Object::kTypeLight, Vector3(0, 0.2f, -2));
    Object* pAway = AddBox(Vector3(0.1f, 0.1f, 0.1f), Vector3(0, 0, -5)); // past the far plane
    uint16 iLayer = 0;
    ASSERT_TRUE(pManager->AddLayer(iLayer));
    ASSERT_TRUE(pManager->SetObjectLayer(pFrozen, iLayer));
    ASSERT_TRUE(pManager->SetLayerFreeze(iLayer, true));
    ASSERT_GT(std::fabs(pOffset->GetBoundingBox().GetCenter().x), 20.0f);

    struct Row
    {
        uint32 iFilter;
        std::vector<Object*> aTaken;
    };
    const Row aRows[] = {
        {0, {pBox, pOffset, pLight}}, {1, {}}, {2, {}},  {3, {pLight}}, {4, {}},  {5, {pBox, pOffset}},
        {6, {}},                      {7, {}}, {8, {}},  {9, {}},       {11, {}}, {14, {}},
    };
    Rectangle(Vector2(0.9f, 0.9f), Vector2(-0.9f, -0.9f));
    for (const Row& o : aRows)
    {
        SCOPED_TRACE("filter " + std::to_string(o.iFilter));
        pManager->SetSelectionFilter((Filter)o.iFilter);
        pManager->ClearObjectSelection(true);
        pManager->SelectObjectInRectangle(true);
        std::vector<Object*> aGot = SelectedObjects(), aWanted = o.aTaken;
        std::sort(aGot.begin(), aGot.end());
        std::sort(aWanted.begin(), aWanted.end());
        EXPECT_EQ(aWanted, aGot);
        for (Object* p : {pCamera, pFrozen, pAway}) EXPECT_EQ(0u, Flags(p));

        // Deselecting takes the same objects out again; toggling twice
        // leaves them as they were.
        pManager->ToggleInRectangleSelection();
        EXPECT_EQ(0u, pManager->GetSelectedObjectCount());
        pManager->ToggleInRectangleSelection();
        EXPECT_EQ(o.aTaken.size(), pManager->GetSelectedObjectCount());
        pManager->SelectObjectInRectangle(false);
        EXPECT_EQ(0u, pManager->GetSelectedObjectCount());
        for (Object* p : o.aTaken) EXPECT_EQ(0u, Flags(p));
    }
}

TEST_F(SceneEditionSelectionTest, AGroupIsTakenOnceForItselfAndItsMembers)
{
    const Vector3 vIn(0, 0, -2), vIn2(0.2f, 0, -2), vOut(0, 0, -5);
    struct Row
    {
        const char* sWhat;
        Vector3 vGroup;
        std::vector<Vector3> aMembers;
        uint32 iSelectionMode;
        bool bTaken;
    };
    const Row aRows[] = {
        {"group and one member inside", vIn, {vIn2}, 0, true},
        {"group and two members inside", vIn, {vIn2, vIn}, 0, true},
        {"one member inside, the group outside", vOut, {vIn2, vOut}, 0, true},
        {"members passed over by the selection mode", vOut, {vIn2, vOut}, 1, false},
    };
    Rectangle(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    for (const Row& o : aRows)
    {
        SCOPED_TRACE(o.sWhat);
        pScene->Clear();
        pManager->ClearObjectSelection(true);
        AddAxisCamera();
        pManager->SetSelectionMode((SceneEditionManager::SelectionMode)o.iSelectionMode);
        Object* pGroup = NewObject(Object::kTypeGroup, o.vGroup);
        pGroup->AddFlags(Object::kFlagVisible);
        std::vector<Object*> aMembers;
        for (const Vector3& v : o.aMembers)
        {
            Object* p = NewObject(Object::kTypeLight, v);
            p->AddFlags(Object::kFlagVisible);
            ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, true, ObjectGroupAttributes::kAppend));
            p->Release();
            aMembers.push_back(p);
        }
        ASSERT_TRUE(pScene->AddObject(pGroup, true));
        pGroup->Release();
        auto Check = [&](bool bSelected)
        {
            EXPECT_EQ(bSelected ? 1u : 0u, Flags(pGroup));
            for (Object* p : aMembers) EXPECT_EQ(bSelected ? 3u : 0u, Flags(p));
            EXPECT_EQ(bSelected ? aMembers.size() + 1 : 0u, pManager->GetSelectedObjectCount());
        };
        pManager->SelectObjectInRectangle(true);
        Check(o.bTaken);
        pManager->SelectObjectInRectangle(true);
        Check(o.bTaken);
        pManager->SelectObjectInRectangle(false);
        Check(false);
        pManager->ToggleInRectangleSelection();
        Check(o.bTaken);
        pManager->ToggleInRectangleSelection();
        Check(false);
    }
}

TEST_F(SceneEditionSelectionTest, NodesAlreadySelectedStaySelectedLeaveOrToggleBack)
{
    AddAxisCamera();
    const std::vector<uint32> n = AddNodes({Vector3(-0.2f, 0, -2), Vector3(0.2f, 0, -2), Vector3(0, 0, -5)});
    pManager->SetSelectionFilter(SceneEditionManager::kSelectionFilterNavigationNodes);
    Rectangle(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    auto Start = [&]
    {
        pManager->ClearNavigationNodeSelection();
        pManager->SelectObjectInRectangle(true);
        std::vector<uint32> a = {n[0], n[1]};
        std::sort(a.begin(), a.end());
        return a;
    };
    const std::vector<uint32> aFirst = Start();
    ASSERT_EQ(aFirst, SelectedNodes());
    ASSERT_EQ(aFirst, MarkedNodes());

    // Selecting again lists each again and keeps its bit.
    pManager->SelectObjectInRectangle(true);
    const std::vector<uint32> aTwice = SelectedNodes();
    for (uint32 i : aFirst) EXPECT_EQ(2, std::count(aTwice.begin(), aTwice.end(), i)) << i;
    EXPECT_EQ(aFirst, MarkedNodes());

    Start();
    pManager->SelectObjectInRectangle(false);
    EXPECT_TRUE(SelectedNodes().empty());
    EXPECT_TRUE(MarkedNodes().empty());

    Start();
    pManager->ToggleInRectangleSelection();
    EXPECT_TRUE(SelectedNodes().empty());
    EXPECT_TRUE(MarkedNodes().empty());
    pManager->ToggleInRectangleSelection();
    EXPECT_EQ(aFirst, SelectedNodes());
    EXPECT_EQ(aFirst, MarkedNodes());
}

TEST_F(SceneEditionSelectionTest, RoadPointsACodeCannotNameAreNeverListedSoDeletingSparesThem)
{
    AddAxisCamera();
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain* pTerrain = pScene->GetTerrain();
    uint32 iLayer = 0, iCurve = 0;
    ASSERT_TRUE(pTerrain->AddRoadLayer(iLayer));
    // Curve 0: 300 points in view; curve 1: 5 points behind the eye.
    ASSERT_TRUE(pTerrain->AddRoadLayerCurveAt(0, iCurve));
    for (uint32 i = 0; i < 300; i++)
        ASSERT_TRUE(pTerrain->AddRoadLayerCurvePointAt(0, 0, Vector3(0.001f * (float)i - 0.15f, 0, -2)));
    ASSERT_TRUE(pTerrain->AddRoadLayerCurveAt(0, iCurve));
    for (uint32 i = 0; i < 5; i++)
        ASSERT_TRUE(pTerrain->AddRoadLayerCurvePointAt(0, 1, Vector3((float)i, 0, 2)));

    pManager->SetSelectionFilter(SceneEditionManager::kSelectionFilterTerrainRoadPoints);
    Rectangle(Vector2(-0.9f, -0.9f), Vector2(0.9f, 0.9f));
    pManager->SelectObjectInRectangle(true);
    ASSERT_EQ(256u, pManager->GetSelectedTerrainRoadPointCount());
    for (uint32 k = 0; k < 256; k++)
        ASSERT_EQ(SceneEditionManager::EncodeTerrainRoadPoint(0, 0, k), pManager->GetSelectedTerrainRoadPointAt(k));

    pManager->DeleteSelectedTerrainRoadPoints();
    const auto& aCurves = pTerrain->GetRoadLayerAt(0)->GetCurves();
    ASSERT_EQ(2u, aCurves.GetCount());
    ASSERT_EQ(44u, aCurves[0].GetPointCount());
    EXPECT_FLOAT_EQ(0.001f * 256.0f - 0.15f, aCurves[0].GetPointAt(0).oPosition.x) << "point 256 is first now";
    ASSERT_EQ(5u, aCurves[1].GetPointCount());
    for (uint32 i = 0; i < 5; i++) EXPECT_EQ(Vector3((float)i, 0, 2), aCurves[1].GetPointAt(i).oPosition);

    // Toggling twice restores; deselecting takes the listed codes out.
    pManager->ToggleInRectangleSelection();
    EXPECT_EQ(44u, pManager->GetSelectedTerrainRoadPointCount());
    pManager->ToggleInRectangleSelection();
    EXPECT_EQ(0u, pManager->GetSelectedTerrainRoadPointCount());
    pManager->SelectObjectInRectangle(true);
    pManager->SelectObjectInRectangle(false);
    EXPECT_EQ(0u, pManager->GetSelectedTerrainRoadPointCount());
}

TEST_F(SceneEditionSelectionTest, TerrainChunksAreTakenByTheirBoxCentres)
{
    AddFlatTerrain(0.0f, 2, 2);
    Terrain* pTerrain = pScene->GetTerrain();
    ASSERT_EQ(4u, pTerrain->GetChunkCount());
    // Looking straight down on the middle of the 32 by 32 terrain: the
    // chunk centres lie at the four diagonals of the view.
    AddLookingCamera(Vector3(16, 40, 16), Vector3(16, 0, 16));
    pManager->SetSelectionFilter(SceneEditionManager::kSelectionFilterTerrainChunks);
    // The chunks whose centre has x below 16 lie on one side of the view.
    std::vector<uint32> aWest;
    for (uint32 i = 0; i < 4; i++)
        if (pTerrain->GetChunkAt(i)->GetBoundingBox().GetCenter().x < 16.0f) aWest.push_back(i);
    ASSERT_EQ(2u, aWest.size());
    const Object* pCamera = pScene->GetActiveCamera();
    const ObjectCameraAttributes* c =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    Vector3 vWest;
    c->ProjectPoint(vWest, pTerrain->GetChunkAt(aWest[0])->GetBoundingBox().GetCenter());
    const float x = vWest.x;
    ASSERT_GT(std::fabs(x), 0.1f);
    Rectangle(Vector2(x > 0 ? 0.01f : -0.99f, -0.99f), Vector2(x > 0 ? 0.99f : -0.01f, 0.99f));

    auto Chunks = [&]
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pManager->GetSelectedTerrainChunkCount(); i++)
            a.push_back(pManager->GetSelectedTerrainChunkAt(i));
        return a;
    };
    pManager->SelectObjectInRectangle(true);
    EXPECT_EQ(aWest, Chunks());
    pManager->SelectObjectInRectangle(true);
    EXPECT_EQ(4u, Chunks().size()) << "selecting lists a listed chunk again";
    pManager->SelectObjectInRectangle(false);
    EXPECT_EQ(aWest, Chunks());
    pManager->ToggleInRectangleSelection();
    EXPECT_TRUE(Chunks().empty());
    pManager->ToggleInRectangleSelection();
    EXPECT_EQ(aWest, Chunks());
}

//------------------------------------------------------------------------------
// Face preview
//------------------------------------------------------------------------------
TEST_F(SceneEditionSelectionTest, ThePreviewIsACopyOfTheSourceShowingAnEmptyBufferOfItsFirstSubset)
{
    Object* pSource = StartPreview({{VB::kFormatPNTT, 4, false}, {VB::kFormatPNT, 12, true}}, 1);
    Object* pPreview = pManager->GetTemporaryPreviewObject();
    ASSERT_NE(nullptr, pPreview);
    EXPECT_EQ(pSource, pManager->GetPreviewObject());
    EXPECT_NE(pSource, pPreview);
    EXPECT_EQ(pSource->GetType(), pPreview->GetType());
    EXPECT_EQ(0u, pPreview->GetID());
    VB* pVB = PreviewVB();
    ASSERT_NE(nullptr, pVB);
    EXPECT_EQ(VB::kFormatPNTT, pVB->GetFormat());
    EXPECT_EQ(12u, pVB->GetVertexCount());
    EXPECT_EQ(0u, pVB->GetDrawCount());
    EXPECT_EQ(VB::kUsageDynamic, pVB->GetUsage());
    EXPECT_NE(Shape(pSource)->GetMeshInstance()->GetMesh(), Shape(pPreview)->GetMeshInstance()->GetMesh());

    // Ending the preview keeps the object for the next source, which gets
    // an empty face list and a buffer of its own first subset.
    ASSERT_TRUE(pManager->ToggleObjectFaceSelection(1, 2));
    pManager->SetTemporaryPreviewObject(nullptr);
    EXPECT_EQ(nullptr, pManager->GetPreviewObject());
    EXPECT_EQ(nullptr, pManager->GetTemporaryPreviewObject());
    EXPECT_TRUE(Faces().empty());
    EXPECT_FALSE(pManager->ToggleObjectFaceSelection(1, 2)) << "no source";
    Object* pNext = StartPreview({{VB::kFormatPNT, 2, true}}, 0);
    EXPECT_EQ(pPreview, pManager->GetTemporaryPreviewObject()) << "made once";
    EXPECT_TRUE(Faces().empty());
    ASSERT_NE(nullptr, PreviewVB());
    EXPECT_EQ(6u, PreviewVB()->GetVertexCount());
    EXPECT_EQ(0u, PreviewVB()->GetDrawCount());

    // The same source again, or an object without a shape, changes nothing.
    ASSERT_TRUE(pManager->ToggleObjectFaceSelection(0, 1));
    pManager->SetTemporaryPreviewObject(pNext);
    pManager->SetTemporaryPreviewObject(Add(Object::kTypeLight, Vector3(0, 0, 0)));
    EXPECT_EQ(pNext, pManager->GetPreviewObject());
    EXPECT_EQ(std::vector<uint32>{1}, Faces());
}

TEST_F(SceneEditionSelectionTest, TogglingAFaceTwiceLeavesThePreviewAsItWas)
{
    struct Row
    {
        const char* sWhat;
        std::vector<SubsetLayout> aLayouts;
        uint32 iPicked;
    };
    const Row aRows[] = {
        {"indexed", {{VB::kFormatPNT, 12, true}}, 0},
        {"not indexed", {{VB::kFormatPNT, 12, false}}, 0},
        // The preview has a second texture pair the picked subset lacks.
        {"a second subset of a narrower format", {{VB::kFormatPNTT, 12, false}, {VB::kFormatPNT, 12, true}}, 1},
        // The picked subset has a second pair and a colour the preview lacks.
        {"a second subset of a wider format", {{VB::kFormatPNT, 12, true}, {VB::kFormatPNCTTT, 12, false}}, 1},
    };
    for (const Row& o : aRows)
    {
        SCOPED_TRACE(o.sWhat);
        StartPreview(o.aLayouts, o.iPicked);
        const uint8 iFrom = o.aLayouts[o.iPicked].iFormat, iTo = o.aLayouts[0].iFormat;
        VB* pVB = PreviewVB();
        ASSERT_NE(nullptr, pVB);
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 5));
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 0));
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 11));
        EXPECT_EQ((std::vector<uint32>{5, 0, 11}), Faces());
        EXPECT_EQ(Expected({5, 0, 11}, iFrom, iTo), Used(pVB)) << "in the order selected";

        const std::vector<Vertex> aBefore = Used(pVB);
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 3));
        EXPECT_EQ(Expected({5, 0, 11, 3}, iFrom, iTo), Used(pVB));
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 3));
        EXPECT_EQ(aBefore, Used(pVB));
        EXPECT_EQ((std::vector<uint32>{5, 0, 11}), Faces());

        // Taking out a face in the middle moves the later ones forward.
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(o.iPicked, 0));
        EXPECT_EQ(Expected({5, 11}, iFrom, iTo), Used(pVB));
        EXPECT_EQ((std::vector<uint32>{5, 11}), Faces());

        // Another subset than the picked one, or a face the subset does not
        // hold, does nothing.
        const uint32 iOther = o.iPicked == 0 ? 1 : 0;
        EXPECT_FALSE(pManager->ToggleObjectFaceSelection(iOther, 1));
        EXPECT_FALSE(pManager->ToggleObjectFaceSelection(o.iPicked, 12));
        EXPECT_FALSE(pManager->ToggleObjectFaceSelection(o.iPicked, 0xFFFFFFFFu));
        EXPECT_EQ(Expected({5, 11}, iFrom, iTo), Used(pVB));
        EXPECT_EQ((std::vector<uint32>{5, 11}), Faces());
        pManager->SetTemporaryPreviewObject(nullptr);
    }
}

TEST_F(SceneEditionSelectionTest, AFullPreviewRefusesTheNextFace)
{
    // The preview holds as many vertices as the first subset: one face of
    // the picked second subset fills it.
    StartPreview({{VB::kFormatPNT, 1, false}, {VB::kFormatPNT, 12, true}}, 1);
    VB* pVB = PreviewVB();
    ASSERT_NE(nullptr, pVB);
    ASSERT_EQ(3u, pVB->GetVertexCount());
    ASSERT_TRUE(pManager->ToggleObjectFaceSelection(1, 7));
    EXPECT_FALSE(pManager->ToggleObjectFaceSelection(1, 8));
    EXPECT_EQ(std::vector<uint32>{7}, Faces());
    EXPECT_EQ(Expected({7}, VB::kFormatPNT, VB::kFormatPNT), Used(pVB));
    // Room again once the face leaves.
    ASSERT_TRUE(pManager->ToggleObjectFaceSelection(1, 7));
    EXPECT_TRUE(pManager->ToggleObjectFaceSelection(1, 8));
    EXPECT_EQ(Expected({8}, VB::kFormatPNT, VB::kFormatPNT), Used(pVB));
}

//------------------------------------------------------------------------------
// Splitting a subset
//------------------------------------------------------------------------------
class ExplodedMeshes
{
public:
    ~ExplodedMeshes()
    {
        if (pRest) pRest->Release();
        if (pSelected) pSelected->Release();
    }
    GFXMesh* pRest = nullptr;
    GFXMesh* pSelected = nullptr;
};

// The vertices of a mesh's only subset, in buffer order.
std::vector<Vertex> VerticesOf(GFXMesh* p)
{
    EXPECT_EQ(1u, p->GetSubsetCount());
    VB* pVB = p->GetSubsetAt(0)->GetVB();
    if (!pVB) return {};
    pVB->SetDrawCount(pVB->GetVertexCount());
    return Used(pVB);
}

TEST_F(SceneEditionSelectionTest, ExplodingSplitsTheSubsetIntoTheSelectedFacesAndTheRestInSourceOrder)
{
    struct Row
    {
        const char* sWhat;
        std::vector<SubsetLayout> aLayouts;
    };
    const Row aRows[] = {
        {"indexed", {{VB::kFormatPNT, 12, true}}},
        {"not indexed", {{VB::kFormatPNT, 12, false}}},
        {"a second subset of another format", {{VB::kFormatPNTT, 12, false}, {VB::kFormatPNT, 12, true}}},
    };
    for (const Row& o : aRows)
    {
        SCOPED_TRACE(o.sWhat);
        const uint32 iPicked = (uint32)o.aLayouts.size() - 1;
        Object* pSource = StartPreview(o.aLayouts, iPicked);
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(iPicked, 5));
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(iPicked, 0));
        ExplodedMeshes m;
        ASSERT_TRUE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, String("ExplodeRest"),
                                                       String("ExplodeSelected")));
        ASSERT_TRUE(m.pRest && m.pSelected);
        EXPECT_STREQ("ExplodeRest", m.pRest->GetName().GetBuffer());
        EXPECT_STREQ("ExplodeSelected", m.pSelected->GetName().GetBuffer());
        const uint8 iFrom = o.aLayouts[iPicked].iFormat, iTo = o.aLayouts[0].iFormat;
        EXPECT_EQ(iTo, m.pRest->GetSubsetAt(0)->GetVB()->GetFormat());
        EXPECT_EQ(Expected({0, 5}, iFrom, iTo), VerticesOf(m.pSelected));
        EXPECT_EQ(Expected({1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, iFrom, iTo), VerticesOf(m.pRest));
        // Each carries the box of its own triangles.
        EXPECT_EQ(Corner(0, 0).z, m.pSelected->GetBoundingBox().oMax.z);
        EXPECT_EQ(Corner(5, 0).z, m.pSelected->GetBoundingBox().oMin.z);
        EXPECT_EQ(Corner(1, 0).x, m.pRest->GetBoundingBox().oMin.x);
        EXPECT_EQ(Corner(11, 1).x, m.pRest->GetBoundingBox().oMax.x);
        // Both optimised (indexed), and the source indexed again.
        EXPECT_NE(nullptr, m.pRest->GetSubsetAt(0)->GetIB());
        EXPECT_NE(nullptr, m.pSelected->GetSubsetAt(0)->GetIB());
        const GFXMeshSubset* s = Shape(pSource)->GetMeshInstance()->GetMesh()->GetSubsetAt(iPicked);
        ASSERT_NE(nullptr, s->GetIB());
        EXPECT_EQ(36u, s->GetIB()->GetCount());
        // The faces and the preview stay.
        EXPECT_EQ((std::vector<uint32>{5, 0}), Faces());
        EXPECT_EQ(pSource, pManager->GetPreviewObject());
        pManager->SetTemporaryPreviewObject(nullptr);
    }
}

TEST_F(SceneEditionSelectionTest, ExplodingSizesEachBufferByTheTrianglesThatGoToIt)
{
    // Faces 0, 5 and 20 chosen in the 24-face subset 1; then the pick moves
    // to the 12-face subset 0, which holds no face 20.
    StartPreview({{VB::kFormatPNT, 12, false}, {VB::kFormatPNT, 24, false}}, 1);
    for (uint32 f : {0u, 5u, 20u}) ASSERT_TRUE(pManager->ToggleObjectFaceSelection(1, f));
    Probe::PickSubset(*pManager, 0);
    ExplodedMeshes m;
    ASSERT_TRUE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, String("SizedRest"),
                                                   String("SizedSelected")));
    EXPECT_EQ(Expected({0, 5}, VB::kFormatPNT, VB::kFormatPNT), VerticesOf(m.pSelected));
    EXPECT_EQ(Expected({1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, VB::kFormatPNT, VB::kFormatPNT), VerticesOf(m.pRest));
}

TEST_F(SceneEditionSelectionTest, ExplodingRefusesWithoutFacesSourceOrOutArgumentsAndHandsOutNothingOnFailure)
{
    const String sRest("RefusedRest"), sSelected("RefusedSelected");
    ExplodedMeshes m;
    EXPECT_FALSE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, sRest, sSelected)) << "no source";
    StartPreview({{VB::kFormatPNT, 2, true}}, 0);
    EXPECT_FALSE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, sRest, sSelected)) << "no faces";
    ASSERT_TRUE(pManager->ToggleObjectFaceSelection(0, 1));
    EXPECT_FALSE(pManager->ExplodeMeshFromSelection(nullptr, &m.pSelected, sRest, sSelected));
    EXPECT_FALSE(pManager->ExplodeMeshFromSelection(&m.pRest, nullptr, sRest, sSelected));
    // The selected faces' mesh cannot be made without a name: the rest,
    // made first, is neither handed out nor left behind.
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    EXPECT_FALSE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, sRest, String("")));
    EXPECT_EQ(nullptr, m.pRest);
    EXPECT_EQ(nullptr, m.pSelected);
    EXPECT_EQ(nullptr, pResources->SearchResource(Resource::kTypeMesh, sRest));
    EXPECT_EQ(nullptr, pResources->SearchResource(Resource::kTypeMesh, sSelected));
    const GFXMeshSubset* s =
        Shape(pManager->GetPreviewObject())->GetMeshInstance()->GetMesh()->GetSubsetAt(0);
    EXPECT_NE(nullptr, s->GetIB()) << "the source is indexed again";
}

//------------------------------------------------------------------------------
// Drawn in the offscreen context by the renderer of a kernel in editor mode
//------------------------------------------------------------------------------
const int kSide = 64;

// The target's pixels, bottom row first.
std::vector<uint32> Picture()
{
    std::vector<uint32> a;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
        {
            unsigned char c[4];
            QelTest::OffscreenGL::ReadPixel(x, y, c);
            a.push_back(((uint32)c[0] << 16) | ((uint32)c[1] << 8) | c[2]);
        }
    return a;
}

int Differing(const std::vector<uint32>& a, const std::vector<uint32>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i] ? 1 : 0;
    return n;
}

GFXMesh* MeshOf(const Object* p)
{
    const ObjectShapeAttributes* s = static_cast<const ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    return s && s->GetMeshInstance() ? s->GetMeshInstance()->GetMesh() : nullptr;
}

uint32 Triangles(const GFXMeshSubset* s)
{
    return (s->GetIB() ? s->GetIB()->GetCount() : s->GetVB()->GetVertexCount()) / 3;
}

class SceneEditionSelectionPackTest : public QelTest::PackCameraPassTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        PackCameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pManager, true, 0));
    }
    void TearDown() override
    {
        Memory::Free(pManager);
        PackCameraPassTest::TearDown();
    }

    // "stage1" without fog, its camera on the tube's line looking along it,
    // so the wall fills the view's rim.
    bool OpenStage()
    {
        pStage = LoadScene("stage1");
        if (!pStage) return false;
        pStage->SetFogDensity(0.0f);
        pTube = pStage->GetTaggedObject(String("putki"));
        pStageCamera = pStage->GetActiveCamera();
        if (!pTube || !pStageCamera || !MeshOf(pTube)) return false;
        QelTest::TubeFrame oEye, oAhead;
        if (!QelTest::ShippedTubeFrameAt(*pStage, 200.0f, oEye) ||
            !QelTest::ShippedTubeFrameAt(*pStage, 230.0f, oAhead))
            return false;
        QelTest::EditionSupport::LookAt(pStageCamera, oEye.p, oAhead.p);
        pManager->SetScene(pStage);
        return true;
    }
    static void ShowMesh(Object* p, GFXMesh* pMesh)
    {
        static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape))->GetMeshInstance()->SetMesh(pMesh);
        p->InvalidateBoundingVolumes(false);
        p->Update(true);
        p->UpdateBoundingVolumes();
    }

    Scene* pStage = nullptr;
    Object* pTube = nullptr;
    Object* pStageCamera = nullptr;
    SceneEditionManager* pManager = nullptr;
};

TEST_F(SceneEditionSelectionPackTest, SplitOnTheTubeTheTwoMeshesAddUpToItAndTogetherDrawItsPicture)
{
    ASSERT_TRUE(OpenStage());
    ASSERT_EQ(1u, MeshOf(pTube)->GetSubsetCount());
    Frame(pStage);
    const std::vector<uint32> aTube = Picture();

    // The host picks the wall on the right of the view, selects the tube
    // and turns to faces; every third face of the picked subset, and the
    // picked one, go to the preview while it has room.
    pManager->SetMouseRay(QelTest::EditionSupport::MouseRay(pStageCamera, 0.6f, 0.1f));
    pManager->ComputePickedObject();
    ASSERT_EQ(pTube, pManager->GetPickedObject());
    const uint32 iSubset = pManager->GetPickedMeshSubset(), iFace = pManager->GetPickedMeshFace();
    ASSERT_EQ(0u, iSubset);
    pManager->SelectObject(pTube, true);
    pManager->SetSelectionFilter(SceneEditionManager::kSelectionFilterMeshFaces);
    ASSERT_EQ(pTube, pManager->GetPreviewObject());
    const uint32 iTriangles = Triangles(MeshOf(pTube)->GetSubsetAt(0));
    ASSERT_GT(iTriangles, 12u);
    uint32 iTaken = pManager->ToggleObjectFaceSelection(iSubset, iFace) ? 1 : 0;
    ASSERT_EQ(1u, iTaken);
    for (uint32 f = 0; f < iTriangles; f += 3)
        if (f != iFace) iTaken += pManager->ToggleObjectFaceSelection(iSubset, f) ? 1 : 0;
    ASSERT_GT(iTaken, 1u);

    ExplodedMeshes m;
    ASSERT_TRUE(
        pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, String("TubeRest"), String("TubeSelected")));
    EXPECT_EQ(iTaken, Triangles(m.pSelected->GetSubsetAt(0)));
    EXPECT_EQ(iTriangles, Triangles(m.pRest->GetSubsetAt(0)) + Triangles(m.pSelected->GetSubsetAt(0)));

    // The tube showing the rest, and a copy of it showing the selected
    // faces, draw the tube's picture; the rest alone misses the wall where
    // the selected faces are.
    ShowMesh(pTube, m.pRest);
    Object* pPart = Object::GetFactory()->CreateObject(pTube->GetType(), 0);
    ASSERT_NE(nullptr, pPart);
    ASSERT_TRUE(pPart->Copy(*pTube, true));
    ShowMesh(pPart, m.pSelected);
    ASSERT_TRUE(pStage->AddObject(pPart, true));
    pPart->Release();
    Frame(pStage);
    EXPECT_EQ(0, Differing(aTube, Picture()));
    pPart->RemoveFlags(Object::kFlagVisible);
    Frame(pStage);
    EXPECT_GT(Differing(aTube, Picture()), kSide * kSide / 20);
}

//------------------------------------------------------------------------------
// The preview drawn by the editor overlay in the offscreen context
//------------------------------------------------------------------------------
class SceneEditionPreviewDrawTest : public QelTest::CameraPassTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pManager, true, 0));
        pManager->SetScene(pScene);
        pScene->SetEditionManager(pManager);
        // Nothing of the overlay but the preview.
        pManager->SetDisplayFilter(0);
        pScene->SetBackgroundColor(GFXColor(0x000000FFu));
        pCamera->Update(true);
    }
    void TearDown() override
    {
        if (pScene) pScene->SetEditionManager(nullptr);
        Memory::Free(pManager);
        CameraPassTest::TearDown();
    }

    SceneEditionManager* pManager = nullptr;
};

// Where a world point lands on the 64 x 64 target, in pixels from its lower
// left corner.
Vector2 OnTarget(const ObjectCameraAttributes& c, const Vector3& v)
{
    Vector3 q;
    c.ProjectPoint(q, v);
    return Vector2((q.x + 1.0f) * 32.0f, (q.y + 1.0f) * 32.0f);
}

// The least distance in pixels from the point to the triangle's edges,
// positive inside it and negative outside.
float EdgeDistance(const Vector2 t[3], const Vector2& p)
{
    const float fArea = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
    float d = 1e9f;
    for (int k = 0; k < 3; k++)
    {
        const Vector2& a = t[k];
        const Vector2& b = t[(k + 1) % 3];
        const float fLength = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        const float s = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / fLength;
        d = std::min(d, fArea > 0 ? s : -s);
    }
    return d;
}

TEST_F(SceneEditionPreviewDrawTest, TheDrawnPreviewCoversExactlyTheSelectedTriangles)
{
    // A 4 by 4 grid of quads, two faces each, facing the camera 4 units
    // ahead; the shape itself is hidden, so only the preview draws.
    const uint32 kCells = 4, kFaces = 2 * kCells * kCells;
    GFXMesh* pMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    aResources.push_back(pMesh);
    GFXVertexBuffer* pVB = QelTest::NewVB(VB::kFormatPNT, 3 * kFaces);
    ASSERT_TRUE(pVB->Lock(VB::kLockModeWrite));
    std::vector<std::array<Vector3, 3>> aCorners;
    for (uint32 j = 0; j < kCells; j++)
        for (uint32 i = 0; i < kCells; i++)
        {
            const float x0 = -1.5f + 0.75f * (float)i, y0 = -1.5f + 0.75f * (float)j, x1 = x0 + 0.75f,
                        y1 = y0 + 0.75f;
            aCorners.push_back({Vector3(x0, y0, 0), Vector3(x1, y0, 0), Vector3(x1, y1, 0)});
            aCorners.push_back({Vector3(x0, y0, 0), Vector3(x1, y1, 0), Vector3(x0, y1, 0)});
        }
    for (uint32 f = 0; f < kFaces; f++)
        for (uint32 k = 0; k < 3; k++)
        {
            uint8* q = pVB->GetLockedData() + (3 * f + k) * pVB->GetStride();
            const float aNormal[3] = {0, 0, 1};
            memcpy(q + pVB->GetComponentOffset(VB::kComponentPosition), &aCorners[f][k], 12);
            memcpy(q + pVB->GetComponentOffset(VB::kComponentNormal), aNormal, 12);
        }
    pVB->Unlock();
    pMesh->CreateSubset()->SetVB(pVB);
    pVB->Release();
    pMesh->ComputeBoundingVolumes();
    Object* pShape = AddShape(pScene, Vector3(0, 0, -4), pMesh, NewMaterial());
    pShape->RemoveFlags(Object::kFlagVisible);

    pManager->SetTemporaryPreviewObject(pShape);
    Probe::PickSubset(*pManager, 0);
    const std::vector<uint32> aSelected = {0, 5, 9, 22, 31};
    for (uint32 f : aSelected) ASSERT_TRUE(pManager->ToggleObjectFaceSelection(0, f));
    Frame(pScene);

    const ObjectCameraAttributes& c = Camera(pCamera);
    std::vector<std::array<Vector2, 3>> aOnTarget;
    for (uint32 f : aSelected)
        aOnTarget.push_back({OnTarget(c, aCorners[f][0] + Vector3(0, 0, -4)),
                             OnTarget(c, aCorners[f][1] + Vector3(0, 0, -4)),
                             OnTarget(c, aCorners[f][2] + Vector3(0, 0, -4))});
    int iInside = 0, iWrongInside = 0, iWrongOutside = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
        {
            float d = -1e9f;
            for (const auto& t : aOnTarget) d = std::max(d, EdgeDistance(t.data(), Vector2(x + 0.5f, y + 0.5f)));
            unsigned char a[4];
            QelTest::OffscreenGL::ReadPixel(x, y, a);
            const bool bDrawn = a[0] > 8 || a[1] > 8 || a[2] > 8;
            if (d > 1.0f)
            {
                iInside++;
                iWrongInside += bDrawn ? 0 : 1;
            }
            else if (d < -1.0f)
            {
                iWrongOutside += bDrawn ? 1 : 0;
            }
        }
    EXPECT_GT(iInside, 100);
    EXPECT_EQ(0, iWrongInside) << "pixels of the selected triangles the preview left out";
    EXPECT_EQ(0, iWrongOutside) << "pixels the preview covered outside them";
}

TEST_F(SceneEditionSelectionTest, ExplodingWithEveryFaceSelectedMovesTheWholeSubsetAndLeavesAnEmptyRest)
{
    StartPreview({{VB::kFormatPNT, 12, true}}, 0);
    std::vector<uint32> aAll;
    for (uint32 f = 0; f < 12; f++)
    {
        ASSERT_TRUE(pManager->ToggleObjectFaceSelection(0, f));
        aAll.push_back(f);
    }
    ExplodedMeshes m;
    QelTest::LogCapture oLog;
    ASSERT_TRUE(pManager->ExplodeMeshFromSelection(&m.pRest, &m.pSelected, String("WholeRest"),
                                                   String("WholeSelected")));
    EXPECT_TRUE(oLog.Lines().empty()) << (oLog.Lines().empty() ? "" : oLog.Lines()[0].sText);
    ASSERT_TRUE(m.pRest && m.pSelected);
    EXPECT_EQ(Expected(aAll, VB::kFormatPNT, VB::kFormatPNT), VerticesOf(m.pSelected));
    ASSERT_EQ(1u, m.pRest->GetSubsetCount());
    ASSERT_NE(nullptr, m.pRest->GetSubsetAt(0)->GetVB());
    EXPECT_EQ(0u, m.pRest->GetSubsetAt(0)->GetVB()->GetVertexCount());
    pManager->SetTemporaryPreviewObject(nullptr);
}

} // namespace
