// The scene editor's state over a real scene in the editor's mode (objects
// carry edition data): construction and Clear, object selection with groups,
// iteration and patterns, the terrain and navigation selections, bounding
// volumes, backups and deletion with the factory's and memory counters read
// back.
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/NavigationSectionBytes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/OffscreenGL.h"
#include "support/ShippedPack.h"

#include <cmath>
#include <vector>

namespace Torvane
{
namespace EngineCore
{

// Fills the lists that only the rectangle selection fills, and reads the
// cursor.
class SceneEditionManagerProbe
{
public:
    // Appends straight to the list, past SetTerrainRoadPointSelected, which does not list a code
    // twice. That is how a test gets a repeated code into the selection.
    static void ListRoadPoint(SceneEditionManager& m, uint32 iCode)
    {
        m.aSelectedTerrainRoadPoints.Add(iCode);
    }
    static void ListNode(SceneEditionManager& m, uint32 iNode) { m.aSelectedNavigationNodes.Add(iNode); }
    // The cursor is the place in the selection of the object that the last successful
    // GetNextSelectedObject returned. The iteration test reads it to see that a call answering
    // null leaves it where it was.
    static uint32 Cursor(const SceneEditionManager& m) { return m.iSelectionCursor; }
    static bool Constraint(const SceneEditionManager& m, uint32 i) { return m.aAxisConstraints[i]; }
    // Sets the pick directly, so that a test can choose the picked object without a view or a
    // mouse position.
    static void Pick(SceneEditionManager& m, Object* p) { m.pPickedObject = p; }
};

} // namespace EngineCore
} // namespace Torvane

using namespace Torvane::EngineCore;
using QelTest::SceneSupport::SceneTest;
using Probe = Torvane::EngineCore::SceneEditionManagerProbe;

namespace
{

// Keeps the two low bits of the edition flags. As the group tests show, bit 0 means selected and
// bit 1 means selected through a group above, so a selected group reads 1 and the members that
// came with it read 3. The object must carry edition data, since the pointer is used unchecked.
uint32 Flags(const Object* p)
{
    return p->GetEditionData()->GetFlags() & 3u;
}

class SceneEditionManagerTest : public SceneTest
{
protected:
    // Editor mode is what gives objects their edition data. Flags() dereferences that data, so
    // these tests cannot run in another mode.
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself before it uses pScene.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QEL_ALLOC(pManager, true, 0) && pManager);
        pManager->SetScene(pScene);
        // The link has two ends and each is set by its own call: the manager walks the scene
        // through one, and the scene tells the manager about leaving objects through the other.
        pScene->SetEditionManager(pManager);
    }
    // googletest runs this even when SetUp stopped at a fatal failure, hence the null checks on
    // pScene. The scene drops its pointer to the manager before the manager is freed, and the
    // manager gives up its copies and kept objects before the base fixture makes its final checks.
    void TearDown() override
    {
        if (pScene) pScene->SetEditionManager(nullptr);
        Memory::Free(pManager, true);
        if (pScene) pScene->Clear();
        SceneTest::TearDown();
    }

    // A group holding the free objects (the group takes the caller's
    // references), added to the scene.
    Object* AddGroup(const std::vector<Object*>& aChildren, const Vector3& oAt = Vector3(0, 0, 0))
    {
        // NewObject hands the test one reference. The group takes its own on each child and the
        // scene takes one on the group, so the test's references are released here. The returned
        // pointer is therefore borrowed: it stays good only while the scene, or the manager's list
        // of deleted objects, holds the group.
        Object* pGroup = NewObject(Object::kTypeGroup, oAt);
        for (Object* p : aChildren)
        {
            EXPECT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, true, ObjectGroupAttributes::kAppend));
            p->Release();
        }
        EXPECT_TRUE(pScene->AddObject(pGroup, true));
        pGroup->Release();
        return pGroup;
    }
    std::vector<Object*> Selected() const
    {
        // Walks the selection through the public iteration, in list order and with group members
        // included. Each step moves the manager's selection cursor, so a test that checks the
        // cursor must not call this in between.
        std::vector<Object*> a;
        for (Object* q = pManager->GetFirstSelectedObject(SceneEditionManager::kAnyType, false); q;
             q = pManager->GetNextSelectedObject(q, SceneEditionManager::kAnyType, false))
            a.push_back(q);
        return a;
    }
    // A terrain with one road layer whose curves hold the points, point i of
    // curve c at (10 c + i, c, i).
    Terrain* AddRoads(const std::vector<uint32>& aPointsPerCurve)
    {
        // The terrain is new, so the layer added here is layer 0 and the curves can be addressed
        // through that index. With layer 0, the code of point i of curve c is c * 256 + i: code
        // 0x103 is point 3 of curve 1, made at (13, 1, 3).
        EXPECT_TRUE(pScene->CreateTerrain());
        Terrain* pTerrain = pScene->GetTerrain();
        uint32 k = 0;
        EXPECT_TRUE(pTerrain->AddRoadLayer(k));
        for (uint32 c = 0; c < aPointsPerCurve.size(); c++)
        {
            uint32 iCurve = 0;
            EXPECT_TRUE(pTerrain->AddRoadLayerCurveAt(0, iCurve));
            for (uint32 i = 0; i < aPointsPerCurve[c]; i++)
                EXPECT_TRUE(pTerrain->AddRoadLayerCurvePointAt(
                    0, iCurve, Vector3((float)(10 * c + i), (float)c, (float)i)));
        }
        return pTerrain;
    }
    // The z of each point of the curves (the point's number when made).
    static std::vector<std::vector<int>> Points(Terrain* pTerrain)
    {
        // A point's z was set to its index when it was made and does not change when points before
        // it are removed. The values left therefore tell which points survived: {0, 4} means that
        // points 1, 2 and 3 of five are gone.
        std::vector<std::vector<int>> a;
        const auto& aCurves = pTerrain->GetRoadLayerAt(0)->GetCurves();
        for (uint32 c = 0; c < aCurves.GetCount(); c++)
        {
            a.emplace_back();
            for (uint32 i = 0; i < aCurves[c].GetPointCount(); i++)
                a.back().push_back((int)aCurves[c].GetPointAt(i).oPosition.z);
        }
        return a;
    }

    // The scene's navigation mesh made of nodes at the positions; their
    // indices, in the order given.
    std::vector<uint32> AddNodes(const std::vector<Vector3>& aAt)
    {
        // The indices are found by comparing positions rather than assumed from the order given.
        // The positions must differ from each other: two equal ones would each match both nodes,
        // giving four indices for two positions, and the size check below would fail.
        SceneNavigationManager* pNavigation = pScene->GetNavigationManager();
        EXPECT_TRUE(oNavigationFiles.Load(*pNavigation, QelTest::Navigation::Positions(aAt).Bytes()));
        std::vector<uint32> a;
        for (const Vector3& v : aAt)
            for (uint32 i = 0; i < pNavigation->GetNodeCount(); i++)
                if (pNavigation->GetNodeAt(i).oPosition == v) a.push_back(i);
        EXPECT_EQ(aAt.size(), a.size());
        return a;
    }

    QelTest::Navigation::SectionFiles oNavigationFiles;
    SceneEditionManager* pManager = nullptr;
};

// Pins the state of a manager that has been given a scene and nothing else. A changed default
// shows up here, whereas the tests further down mostly set the values they depend on.
TEST_F(SceneEditionManagerTest, StartsAtTheDocumentedValues)
{
    SceneEditionManager& m = *pManager;
    EXPECT_EQ(pManager, pScene->GetEditionManager());
    // A scene no host linked answers none.
    Scene* pOther = Scenes().GetScene(String("SceneTestOther"));
    ASSERT_NE(nullptr, pOther);
    EXPECT_EQ(nullptr, pOther->GetEditionManager());
    // GetScene gave the test a reference, so the test has to give it back.
    pOther->Release();
    EXPECT_EQ(nullptr, m.GetMainObject());
    EXPECT_EQ(nullptr, m.GetPreviewObject());
    EXPECT_EQ(nullptr, m.GetTemporaryPreviewObject());
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    EXPECT_EQ(0u, m.GetCopyBuffer().GetCount());
    EXPECT_EQ(1, m.GetLayerCount());
    EXPECT_EQ(0, m.GetDefaultLayer());
    EXPECT_EQ(0x575757FFu, m.GetLayerColor(0).iRGBA);
    EXPECT_EQ(nullptr, m.GetPickedObject());
    EXPECT_EQ(nullptr, m.GetPickedMaterial());
    EXPECT_EQ(nullptr, m.GetPickedParticleSystem());
    EXPECT_TRUE(m.GetPickedPoint().IsZero());
    // For an index, all bits set stands for "none", because 0 is a valid subset, face, chunk or
    // road point.
    EXPECT_EQ(0xFFFFFFFFu, m.GetPickedMeshSubset());
    EXPECT_EQ(0xFFFFFFFFu, m.GetPickedMeshFace());
    EXPECT_EQ(0xFFFFFFFFu, m.GetPickedTerrainChunk());
    EXPECT_EQ(0xFFFFFFFFu, m.GetPickedTerrainRoadPoint());
    EXPECT_EQ(SceneEditionManager::kToolModeNone, m.GetToolMode());
    EXPECT_EQ(SceneEditionManager::kToolOptionNone, m.GetToolOption());
    EXPECT_EQ(0, m.GetToolSelectedAxis());
    EXPECT_FALSE(m.IsToolDisabled());
    EXPECT_FALSE(m.IsToolInUse());
    EXPECT_EQ(0u, (uint32)m.GetGroupMode());
    EXPECT_EQ(0u, (uint32)m.GetSelectionMode());
    EXPECT_EQ(0u, (uint32)m.GetSelectionFilter());
    EXPECT_EQ(0x2627FFu, m.GetDisplayFilter());
    EXPECT_EQ(0u, (uint32)m.GetTranslationToolAxisMode());
    EXPECT_EQ(0u, (uint32)m.GetTranslationToolSnapMode());
    EXPECT_EQ(0u, (uint32)m.GetMeasureMode());
    EXPECT_EQ(0u, (uint32)m.GetPaintMode());
    EXPECT_EQ(1.0f, m.GetPaintBrushSize());
    EXPECT_TRUE(m.GetPaintBrushPosition().IsZero());
    EXPECT_EQ(Vector3(0, 1, 0), m.GetPaintBrushNormal());
    EXPECT_EQ(nullptr, m.GetPaintBrushSplatVB());
    EXPECT_FALSE(m.IsSelectionGrayed());
    EXPECT_EQ(1.0f, m.GetGridCellSize());
    EXPECT_EQ(20u, m.GetGridCellCount());
    EXPECT_TRUE(m.GetInfoBoxText().IsEmpty());
    EXPECT_TRUE(m.GetDisplayFilterString().IsEmpty());

    EXPECT_EQ(10.0f, m.GetPrelightingClipDistance());
    EXPECT_EQ(0u, m.GetPrelightingSkylightColor().iRGBA);
    EXPECT_TRUE(m.GetPrelightingUseBackfaceRayCasting());
    EXPECT_FALSE(m.GetPrelightingUseAmbientOcclusion());
    EXPECT_EQ(50, m.GetPrelightingAmbientOcclusionQuality());
    // Exact comparison of floats is sound here: the value is stored and read back without
    // arithmetic, so it equals the same literal bit for bit.
    EXPECT_EQ(0.01f, m.GetPrelightingAmbientOcclusionSurfaceOffset());
    EXPECT_EQ(0.5f, m.GetPrelightingAmbientOcclusionAmount());
    EXPECT_EQ(10.0f, m.GetPrelightingAmbientOcclusionDistance());
    EXPECT_FALSE(m.GetPrelightingAmbientOcclusionUseDistanceAttenuation());
    EXPECT_TRUE(m.GetPrelightingAmbientOcclusionUseAveragedNormals());
    EXPECT_EQ(5, m.GetPrelightingLightmapResolution());
    EXPECT_EQ(1, m.GetPrelightingLightmapCompression());
    EXPECT_EQ(2, m.GetPrelightingLightmapSubsampling());
    EXPECT_TRUE(m.GetPrelightingLightmapUseQuantizer());
    EXPECT_EQ(3, m.GetPrelightingLightmapQuantizerDecimals());
    EXPECT_FALSE(m.GetPrelightingLightmapUseBlur());
    EXPECT_EQ(0.01f, m.GetPrelightingLightmapSurfaceOffset());
    EXPECT_EQ(0.0f, m.GetTerrainPrelightingAmbientOcclusionAmount());
    EXPECT_EQ(10.0f, m.GetTerrainPrelightingAmbientOcclusionDistance());
}

// Each piece of state is first moved away from its default, so that a reset Clear forgot would
// show. The checks then come in two halves: what Clear puts back, and what it must leave as the
// user set it.
TEST_F(SceneEditionManagerTest, ClearResetsTheEditingStateAndKeepsTheSettings)
{
    SceneEditionManager& m = *pManager;
    Object* pMain = AddObject(Object::kTypeShape);
    Object* pOther = AddObject(0);
    m.SetMainObject(pMain);
    m.SelectObject(pMain, true);
    uint16 iLayer = 0;
    ASSERT_TRUE(m.AddLayer(iLayer));
    m.SetDisplayFilterString(String("wall door"));
    m.SetToolMode(SceneEditionManager::kToolModeScale);
    m.SetToolOption(SceneEditionManager::kToolOptionGravity);
    m.SetToolDisabled(true);
    m.StartToolUsage();
    m.SetTranslationToolAxisMode(SceneEditionManager::kTranslationAxesObject);
    m.SetTranslationToolSnapMode((SceneEditionManager::TranslationToolSnapMode)2);
    m.SetMeasureMode(SceneEditionManager::kMeasureModeDistance);
    m.SetGroupMode((SceneEditionManager::GroupMode)1);
    m.SetSelectionMode((SceneEditionManager::SelectionMode)1);
    m.SetSelectionGrayed(true);
    m.SetDisplayFilter(0xFFu);
    // Two entries go into each list, so that a Clear which removed just one entry would be
    // noticed.
    for (uint32 i : {1u, 2u})
    {
        m.SetTerrainChunkSelected(i, true, false);
        m.SetTerrainModifierSelected(i, true);
        m.SetTerrainVegetationLayerSelected(i, true);
        m.SetTerrainMaterialLayerSelected(i, true);
        m.SetTerrainRoadLayerSelected(i, true);
        m.SetTerrainRoadPointSelected(i, true);
    }
    // Puts a node index in the list without needing a navigation mesh. Clear is expected to leave
    // this list alone, so the entry must still be there afterwards.
    Probe::ListNode(m, 4);
    // The backup fills the copy buffer from the current selection, so it has to come after pMain
    // was selected; with nothing selected the later check for an empty buffer would prove nothing.
    m.BackupObjectSelection();
    // Moves pOther out of the scene into the list of kept objects. Clear releases that list, so
    // pOther must not be used after it.
    ASSERT_TRUE(m.SetObjectAsToBeDeleted(pOther));
    m.SetGridCellSize(2.5f);
    m.SetGridCellCount(7);
    m.SetPrelightingClipDistance(3.0f);
    m.SetPrelightingLightmapResolution(9);
    m.SetPaintBrushSize(4.0f);
    m.ResetToolConstraints(true);

    m.Clear();
    EXPECT_EQ(1, m.GetLayerCount());
    EXPECT_EQ(0, m.GetDefaultLayer());
    EXPECT_TRUE(m.GetDisplayFilterString().IsEmpty());
    // Clear does not return to the constructor's value: a new manager has 0x2627FF, and after
    // Clear bit 0x2000 is off, which gives 0x2607FF. Code that depends on this bit has to set it
    // again after a Clear.
    EXPECT_EQ(0x2607FFu, m.GetDisplayFilter());
    EXPECT_EQ(SceneEditionManager::kToolModeNone, m.GetToolMode());
    EXPECT_EQ(SceneEditionManager::kToolOptionNone, m.GetToolOption());
    EXPECT_FALSE(m.IsToolDisabled());
    EXPECT_FALSE(m.IsToolInUse());
    EXPECT_EQ(0u, (uint32)m.GetTranslationToolAxisMode());
    EXPECT_EQ(0u, (uint32)m.GetTranslationToolSnapMode());
    EXPECT_EQ(0u, (uint32)m.GetMeasureMode());
    EXPECT_EQ(0u, (uint32)m.GetGroupMode());
    EXPECT_EQ(0u, (uint32)m.GetSelectionMode());
    EXPECT_FALSE(m.IsSelectionGrayed());
    // The nine constraint flags are read through the probe, after ResetToolConstraints was called
    // with true above.
    for (uint32 i = 0; i < 9; i++) EXPECT_FALSE(Probe::Constraint(m, i)) << i;
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    EXPECT_EQ(0u, Flags(pMain)) << "the whole scene's bits are cleared";
    EXPECT_EQ(0u, m.GetSelectedTerrainChunkCount());
    EXPECT_EQ(0u, m.GetSelectedTerrainModifierCount());
    EXPECT_EQ(0u, m.GetSelectedTerrainVegetationLayerCount());
    EXPECT_EQ(0u, m.GetSelectedTerrainMaterialLayerCount());
    EXPECT_EQ(0u, m.GetSelectedTerrainRoadLayerCount());
    EXPECT_EQ(0u, m.GetSelectedTerrainRoadPointCount());
    EXPECT_EQ(0u, m.GetCopyBuffer().GetCount());
    EXPECT_EQ(nullptr, m.RestoreLastToBeDeletedObject()) << "the kept objects were released";

    // What Clear leaves alone.
    EXPECT_EQ(pScene, m.GetScene());
    // The main object is still in the scene, so Clear keeps the pointer. It is dropped when the
    // object itself leaves the scene, which a later test covers.
    EXPECT_EQ(pMain, m.GetMainObject());
    // Nodes have a clearing call of their own, ClearNavigationNodeSelection. Code that wants an
    // entirely empty selection must call both.
    ASSERT_EQ(1u, m.GetSelectedNavigationNodeCount());
    EXPECT_EQ(4u, m.GetSelectedNavigationNodeAt(0));
    EXPECT_EQ(2.5f, m.GetGridCellSize());
    EXPECT_EQ(7u, m.GetGridCellCount());
    EXPECT_EQ(3.0f, m.GetPrelightingClipDistance());
    EXPECT_EQ(9, m.GetPrelightingLightmapResolution());
    EXPECT_EQ(4.0f, m.GetPaintBrushSize());
}

// The code holds the point in the low 8 bits, the curve in the next 12 and the layer in the top
// 12. For layer 3, curve 17, point 5 that is 0x300000 + 0x1100 + 0x5 = 0x301105. The limits are
// thus 4095 layers and curves and 255 points as highest indices. The layout also makes numeric
// order the order by layer, then curve, then point, on which deletion relies.
TEST_F(SceneEditionManagerTest, RoadPointCodesPackLayerCurveAndPoint)
{
    struct Case
    {
        uint32 iLayer, iCurve, iPoint, iCode;
    };
    const Case aCases[] = {
        {3, 17, 5, 0x00301105u},
        {0, 1, 3, 0x103u},
        {4095, 4095, 255, 0xFFFFFFFFu},
        {0, 0, 0, 0u},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.iCode, SceneEditionManager::EncodeTerrainRoadPoint(c.iLayer, c.iCurve, c.iPoint));
        // None of the cases contains a 9, so an output that the decoder failed to write would be
        // noticed, even in the case where the right answer is 0.
        uint32 l = 9, k = 9, p = 9;
        SceneEditionManager::DecodeTerrainRoadPoint(c.iCode, l, k, p);
        EXPECT_EQ(c.iLayer, l);
        EXPECT_EQ(c.iCurve, k);
        EXPECT_EQ(c.iPoint, p);
    }
}

// Removing a point shifts the later ones down, so codes must be handled from the highest to the
// lowest. Taking 1, 2, 3 in rising order from points {0, 1, 2, 3, 4} would leave {0, 2, 4} instead
// of {0, 4}. A repeated code is as harmful: removing index 3 twice would take point 4 as well.
TEST_F(SceneEditionManagerTest, DeletingRoadPointsRemovesEachDistinctPointOnce)
{
    SceneEditionManager& m = *pManager;
    Terrain* pTerrain = AddRoads({2, 5, 1});
    // Points 3, 2 and 1 of curve 1 go, highest first, whatever the order
    // listed; a repeated code removes its point once.
    for (uint32 iCode : {0x101u, 0x103u, 0x102u}) m.SetTerrainRoadPointSelected(iCode, true);
    // Goes through the probe because the public call would not list 0x103 a second time. The
    // repeated code is now also the last in the list, which the next check reads.
    Probe::ListRoadPoint(m, 0x103u);
    EXPECT_EQ(0x103u, m.GetLastSelectedTerrainRoadPoint());
    EXPECT_EQ(Vector3(13, 1, 3), m.GetLastSelectedTerrainRoadPointPosition());
    // Entry 0 is the code selected first, 0x101: the list keeps the order of selection, and only
    // the deletion works in numeric order.
    EXPECT_EQ(Vector3(11, 1, 1), m.GetSelectedTerrainRoadPointPositionAt(0));
    m.DeleteSelectedTerrainRoadPoints();
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 1}, {0, 4}, {0}}), Points(pTerrain));
    // Deletion empties the selection, since the codes left in it would name other points once the
    // indices have shifted.
    EXPECT_EQ(0u, m.GetSelectedTerrainRoadPointCount());
    EXPECT_EQ(0xFFFFFFFFu, m.GetLastSelectedTerrainRoadPoint());
    EXPECT_TRUE(m.GetLastSelectedTerrainRoadPointPosition().IsZero());

    // A curve left without points goes; the curve after it moves down and
    // its code, higher, was handled first. Codes naming nothing are passed
    // over.
    for (uint32 iCode : {0x200u, 0x100u, 0x101u, 0x105u, 0x500u, 0x00100000u})
        m.SetTerrainRoadPointSelected(iCode, true);
    EXPECT_TRUE(m.GetSelectedTerrainRoadPointPositionAt(3).IsZero()) << "point 5 of curve 1 is no point";
    // From the highest code down: 0x100000 names layer 1 and 0x500 curve 5, which do not exist.
    // 0x200 empties curve 2, which goes. 0x105 is no point, then 0x101 and 0x100 empty curve 1,
    // which goes too. Curve 0 is left with its two points.
    m.DeleteSelectedTerrainRoadPoints();
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 1}}), Points(pTerrain));
    EXPECT_EQ(0u, m.GetSelectedTerrainRoadPointCount());
}

// Chunk selection has a third argument that decides whether an index already listed may be added
// again. The other index lists have no such argument and hold an index once. In all of them the
// remaining entries keep their order when one is taken out.
TEST_F(SceneEditionManagerTest, IndexSelectionsToggleSelectAndRepeatAsAsked)
{
    SceneEditionManager& m = *pManager;
    // Builds the list anew at each call, so the same lambda can be used after every change.
    auto Chunks = [&]
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < m.GetSelectedTerrainChunkCount(); i++)
            a.push_back(m.GetSelectedTerrainChunkAt(i));
        return a;
    };
    m.ToggleTerrainChunkSelection(3);
    m.ToggleTerrainChunkSelection(5);
    // Chunk 3 is already listed and repeats are not asked for, so the list stays {3, 5}. With the
    // last argument true, the next call appends a second 3.
    m.SetTerrainChunkSelected(3, true, false);
    EXPECT_EQ((std::vector<uint32>{3, 5}), Chunks());
    m.SetTerrainChunkSelected(3, true, true);
    EXPECT_EQ((std::vector<uint32>{3, 5, 3}), Chunks());
    m.SetTerrainChunkSelected(3, false, false);
    EXPECT_EQ((std::vector<uint32>{5, 3}), Chunks()) << "the first occurrence goes";
    m.ToggleTerrainChunkSelection(5);
    EXPECT_EQ((std::vector<uint32>{3}), Chunks());

    m.ToggleTerrainRoadPointSelection(0x101);
    m.ToggleTerrainRoadPointSelection(0x101);
    EXPECT_EQ(0u, m.GetSelectedTerrainRoadPointCount());

    // Modifiers and the three terrain layer kinds share the rules.
    using Set = void (SceneEditionManager::*)(uint32, bool);
    using Count = uint32 (SceneEditionManager::*)() const;
    using At = uint32 (SceneEditionManager::*)(uint32) const;
    // Holds one list's three methods as member pointers, so the same steps run on four lists. A
    // new index list with the same rules needs only a new row in the table.
    struct Kind
    {
        Set pSet;
        Count pCount;
        At pAt;
    };
    const Kind aKinds[] = {
        {&SceneEditionManager::SetTerrainModifierSelected,
         &SceneEditionManager::GetSelectedTerrainModifierCount,
         &SceneEditionManager::GetSelectedTerrainModifierAt},
        {&SceneEditionManager::SetTerrainVegetationLayerSelected,
         &SceneEditionManager::GetSelectedTerrainVegetationLayerCount,
         &SceneEditionManager::GetSelectedTerrainVegetationLayerAt},
        {&SceneEditionManager::SetTerrainMaterialLayerSelected,
         &SceneEditionManager::GetSelectedTerrainMaterialLayerCount,
         &SceneEditionManager::GetSelectedTerrainMaterialLayerAt},
        {&SceneEditionManager::SetTerrainRoadLayerSelected,
         &SceneEditionManager::GetSelectedTerrainRoadLayerCount,
         &SceneEditionManager::GetSelectedTerrainRoadLayerAt},
    };
    for (const Kind& k : aKinds)
    {
        // The second 7 adds nothing, giving {7, 2}. Deselecting 9, which is not listed, must
        // change nothing, and deselecting 7 then moves 2 to place 0.
        for (uint32 i : {7u, 2u, 7u}) (m.*k.pSet)(i, true);
        (m.*k.pSet)(9, false);
        ASSERT_EQ(2u, (m.*k.pCount)());
        EXPECT_EQ(7u, (m.*k.pAt)(0));
        EXPECT_EQ(2u, (m.*k.pAt)(1));
        (m.*k.pSet)(7, false);
        ASSERT_EQ(1u, (m.*k.pCount)());
        EXPECT_EQ(2u, (m.*k.pAt)(0));
    }
}

// The tree is pGroup holding pA, pB and pInner, with pLeaf inside pInner, and pAlone beside it.
// The test covers the paths into the selection: a whole group at once, a click that is passed up
// to the topmost group, single objects in another group mode, and a rebuild from the flags.
TEST_F(SceneEditionManagerTest, GroupsAreSelectedWithTheirDescendants)
{
    SceneEditionManager& m = *pManager;
    Object* pA = NewObject(Object::kTypeShape);
    Object* pB = NewObject(Object::kTypeShape);
    Object* pInner = NewObject(Object::kTypeGroup);
    Object* pLeaf = NewObject(0);
    // The inner group is filled before it goes into the outer one. The test's reference to the
    // leaf can be dropped at once, because pInner now holds it.
    EXPECT_TRUE(pInner->GetGroupAttributes()->AddSubObject(pLeaf, true, ObjectGroupAttributes::kAppend));
    pLeaf->Release();
    Object* pGroup = AddGroup({pA, pB, pInner});
    Object* pAlone = AddObject(Object::kTypeLight);

    // The descendants are listed first, each inner group ahead of its own members, and the group
    // itself comes last. Code that takes the last selected object therefore gets the group.
    m.SetGroupSelected(pGroup, true);
    EXPECT_EQ((std::vector<Object*>{pA, pB, pInner, pLeaf, pGroup}), Selected());
    for (Object* p : {pA, pB, pInner, pLeaf}) EXPECT_EQ(3u, Flags(p));
    EXPECT_EQ(1u, Flags(pGroup));
    EXPECT_TRUE(m.IsSelectionMatchingPattern(SceneEditionManager::kSelectionPatternSingleGroup));
    m.SetGroupSelected(pGroup, true);
    EXPECT_EQ(5u, m.GetSelectedObjectCount()) << "nothing listed twice";

    // A click on a member in group mode 0 acts on the topmost ancestor;
    // selection mode 1 ignores it; other group modes take objects singly.
    m.ToggleObjectSelection(pLeaf);
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    for (Object* p : {pA, pLeaf, pGroup}) EXPECT_EQ(0u, Flags(p));
    // The call asks to deselect, yet the whole group becomes selected. For a member in group mode
    // 0 the request is turned into a toggle of the topmost group, and that group was unselected at
    // this point.
    m.SelectObject(pB, false);
    EXPECT_EQ(5u, m.GetSelectedObjectCount()) << "a member toggles its group whatever is asked";
    m.SelectObject(pAlone, true);
    m.SelectObject(pAlone, true);
    EXPECT_EQ(6u, m.GetSelectedObjectCount()) << "selected once";
    EXPECT_FALSE(m.IsSelectionMatchingPattern(SceneEditionManager::kSelectionPatternSingleGroup));
    m.ClearObjectSelection(false);
    for (Object* p : {pA, pLeaf, pGroup, pAlone}) EXPECT_EQ(0u, Flags(p));

    m.SetSelectionMode((SceneEditionManager::SelectionMode)1);
    m.ToggleObjectSelection(pA);
    // Group mode is still 0 here, so this is the combination of modes in which a click on a group
    // member has no effect.
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    m.SetGroupMode((SceneEditionManager::GroupMode)1);
    m.ToggleObjectSelection(pA);
    m.ToggleObjectSelection(pGroup);
    EXPECT_EQ((std::vector<Object*>{pA, pGroup}), Selected()) << "a group alone, without its members";
    EXPECT_EQ(1u, Flags(pGroup));
    m.ToggleObjectSelection(pA);
    EXPECT_EQ((std::vector<Object*>{pGroup}), Selected());
    EXPECT_EQ(0u, Flags(pA));

    // The flags make the selection again.
    m.SetGroupSelected(pInner, true);
    m.ClearObjectSelection(false);
    // The flags are written by hand while the list is empty, so the rebuild can get its answer
    // only from them. pLeaf keeps 0 and stays out although its group comes back: a rebuild takes
    // each object by its own bit and does not expand groups.
    pA->GetEditionData()->SetFlags(1);
    pInner->GetEditionData()->SetFlags(3);
    m.RebuildObjectSelectionFromScene();
    EXPECT_EQ(2u, m.GetSelectedObjectCount());
    EXPECT_TRUE(m.IsObjectSelected(pA));
    EXPECT_TRUE(m.IsObjectSelected(pInner));
    EXPECT_FALSE(m.IsObjectSelected(pLeaf));
}

// The tree is pG holding pChild, which holds pGrandChild; pOutsider and pBare stand alone. Group
// mode 1 lets any mix of them be selected singly, including a grandchild without its parent.
TEST_F(SceneEditionManagerTest, PatternsDescribeTheSelection)
{
    SceneEditionManager& m = *pManager;
    m.SetGroupMode((SceneEditionManager::GroupMode)1);
    Object* pGrandChild = NewObject(Object::kTypeShape);
    Object* pChild = NewObject(Object::kTypeGroup);
    EXPECT_TRUE(
        pChild->GetGroupAttributes()->AddSubObject(pGrandChild, true, ObjectGroupAttributes::kAppend));
    pGrandChild->Release();
    Object* pG = AddGroup({pChild});
    Object* pOutsider = AddObject(Object::kTypeShape);
    Object* pBare = AddObject(0);
    m.SetMainObject(pOutsider);

    struct Case
    {
        const char* pName;
        std::vector<Object*> aSelection;
        // Patterns 0 to 5, then 6.
        std::vector<bool> aMatches;
    };
    // Read down the columns: pattern 0 holds for an empty selection, 1 for exactly one object, 2
    // for one group with or without its descendants, 3 for two or more objects, 4 when the main
    // object is selected and 5 when a group is. Number 6 holds in no case. The order of selection
    // does not matter, as the row with the grandchild before G shows.
    const std::vector<Case> aCases = {
        {"nothing", {}, {true, false, false, false, false, false, false}},
        {"G alone", {pG}, {false, true, true, false, false, true, false}},
        {"G, child and grandchild",
         {pG, pChild, pGrandChild},
         {false, false, true, true, false, true, false}},
        {"grandchild before G", {pGrandChild, pG}, {false, false, true, true, false, true, false}},
        {"G and an outsider", {pG, pOutsider}, {false, false, false, true, true, true, false}},
        {"the main object", {pOutsider}, {false, true, false, false, true, false, false}},
        {"two without groups", {pOutsider, pBare}, {false, false, false, true, true, false, false}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Each case starts from an empty selection, since SelectObject only adds to what the case
        // before it left.
        m.ClearObjectSelection(true);
        for (Object* p : c.aSelection) m.SelectObject(p, true);
        for (uint32 i = 0; i < c.aMatches.size(); i++)
            EXPECT_EQ(c.aMatches[i], m.IsSelectionMatchingPattern((SceneEditionManager::SelectionPattern)i))
                << "pattern " << i;
    }

    // Counts by type filter: 0x7FFFFFFF all, 0 objects without attributes,
    // otherwise a shared type bit.
    m.ClearObjectSelection(true);
    EXPECT_TRUE(m.AreAllSelectedObjectsOfClass(Object::kTypeCamera)) << "true for an empty selection";
    // By type these are one group, two shapes and one object without attributes. The counts below
    // follow from that: 4 for any type, 1 for filter 0, 2 for shapes, and 3 for shapes or groups,
    // where one shared bit is enough.
    for (Object* p : {pG, pGrandChild, pBare, pOutsider}) m.SelectObject(p, true);
    EXPECT_EQ(4u, m.SearchSelectedObjectCount(SceneEditionManager::kAnyType));
    EXPECT_EQ(1u, m.SearchSelectedObjectCount(0));
    EXPECT_EQ(2u, m.SearchSelectedObjectCount(Object::kTypeShape));
    EXPECT_EQ(3u, m.SearchSelectedObjectCount(Object::kTypeShape | Object::kTypeGroup));
    EXPECT_FALSE(m.AreAllSelectedObjectsOfClass(Object::kTypeShape));
    EXPECT_TRUE(m.AreAllSelectedObjectsOfClass(SceneEditionManager::kAnyType));
}

// The selection is, by place, pChild 0, pShape 1, pGroup 2 and pLight 3; pUnselected stays out.
// The last argument of the iteration calls skips objects that have a group above them.
TEST_F(SceneEditionManagerTest, IterationFollowsTheFilterAndKeepsItsCursor)
{
    SceneEditionManager& m = *pManager;
    m.SetGroupMode((SceneEditionManager::GroupMode)1);
    Object* pChild = NewObject(Object::kTypeShape);
    Object* pGroup = AddGroup({pChild});
    Object* pShape = AddObject(Object::kTypeShape);
    Object* pLight = AddObject(Object::kTypeLight);
    Object* pUnselected = AddObject(Object::kTypeShape);
    for (Object* p : {pChild, pShape, pGroup, pLight}) m.SelectObject(p, true);

    EXPECT_EQ(pChild, m.GetFirstSelectedObject(Object::kTypeShape, false));
    EXPECT_EQ(pShape, m.GetFirstSelectedObject(Object::kTypeShape, true)) << "children skipped";
    EXPECT_EQ(pShape, m.GetLastSelectedObject(Object::kTypeShape, false));
    EXPECT_EQ(pLight, m.GetLastSelectedObject(SceneEditionManager::kAnyType, false));
    // Filter 0 asks for objects without attributes and does not mean "any"; nothing of that kind
    // is selected here.
    EXPECT_EQ(nullptr, m.GetFirstSelectedObject(0, false));

    // The search starts after the object passed in and sets the cursor to the place where it found
    // the next one, here 1.
    EXPECT_EQ(pShape, m.GetNextSelectedObject(pChild, Object::kTypeShape, false));
    EXPECT_EQ(1u, Probe::Cursor(m));
    EXPECT_EQ(pLight, m.GetNextSelectedObject(pShape, Object::kTypeLight, false));
    EXPECT_EQ(3u, Probe::Cursor(m));
    EXPECT_EQ(nullptr, m.GetNextSelectedObject(pLight, SceneEditionManager::kAnyType, false))
        << "past the last";
    EXPECT_EQ(3u, Probe::Cursor(m));
    // This and the next two calls find nothing, for three reasons: no later match, an object that
    // is not selected, and null. None of them may move the cursor, which is still 3 afterwards.
    EXPECT_EQ(nullptr, m.GetNextSelectedObject(pShape, Object::kTypeShape, false)) << "no later shape";
    EXPECT_EQ(nullptr, m.GetNextSelectedObject(pUnselected, SceneEditionManager::kAnyType, false));
    EXPECT_EQ(nullptr, m.GetNextSelectedObject(nullptr, SceneEditionManager::kAnyType, false));
    EXPECT_EQ(3u, Probe::Cursor(m));
    // The cursor goes back from 3 to 2. The place of the object passed in decides where the search
    // starts, not the cursor, so a caller may restart from an earlier object.
    EXPECT_EQ(pGroup, m.GetNextSelectedObject(pShape, SceneEditionManager::kAnyType, true));
    EXPECT_EQ(2u, Probe::Cursor(m));
}

TEST_F(SceneEditionManagerTest, SphereExtendTakesInBothSpheresBoxes)
{
    struct Case
    {
        Sphere a, b;
        Vector3 oCenter;
        float fRadius;
    };
    // Extend takes the box round both spheres; its middle becomes the centre and its largest half
    // extent the radius. In the second case the box runs from -1 to 2 in x, -1 to 7 in y and -1 to
    // 1 in z, so the centre is (0.5, 3, 0) and the radius 4. In the third the first sphere's box
    // already holds the other, and nothing changes.
    const Case aCases[] = {
        {Sphere(Vector3(0, 0, 0), 1), Sphere(Vector3(2, 2, 2), 1), Vector3(1, 1, 1), 2},
        // The largest half extent, here along y.
        {Sphere(Vector3(0, 0, 0), 1), Sphere(Vector3(1, 6, 0), 1), Vector3(0.5f, 3, 0), 4},
        {Sphere(Vector3(0, 0, 0), 5), Sphere(Vector3(1, 0, 0), 1), Vector3(0, 0, 0), 5},
        {Sphere(Vector3(3, 3, 3), 0), Sphere(Vector3(3, 3, 3), 0), Vector3(3, 3, 3), 0},
    };
    for (const Case& c : aCases)
    {
        // Extend changes the sphere it is called on, and the case is const, so a copy is extended.
        Sphere o = c.a;
        o.Extend(c.b);
        EXPECT_EQ(c.oCenter, o.oCenter);
        EXPECT_EQ(c.fRadius, o.fRadius);
    }
}

// Covers the kinds of selected things that have a place in the world, alone and mixed, for both
// the box and the sphere. The sphere is not derived from the box: it starts at the mean of the
// selected positions and grows, so mixed cases depend on the order in which the kinds are taken
// in.
TEST_F(SceneEditionManagerTest, BoundingVolumesTakeInObjectsNodesChunksAndRoadPoints)
{
    SceneEditionManager& m = *pManager;
    AddRoads({2, 2});
    Terrain* pTerrain = pScene->GetTerrain();
    uint32 iChunk = 0;
    ASSERT_TRUE(pTerrain->AddChunk(iChunk));
    // The chunk gets its box by hand, so no terrain geometry is needed. The box's half extents are
    // 2, 1 and 2, hence the radius sqrt(4 + 1 + 4) = 3 expected for the sphere.
    pTerrain->GetChunkAt(iChunk)->SetBoundingBox(Box(Vector3(0, 0, 0), Vector3(4, 2, 4)));
    // Objects without parts: the unit box round their position, the sphere
    // round that box.
    Object* pNear = AddObject(0, Vector3(1, 2, 3));
    Object* pFar = AddObject(0, Vector3(20000, 0, 0));
    // Half the diagonal of a unit box, about 0.866: the radius of the sphere round an object
    // without parts.
    const float h = std::sqrt(3.0f) / 2;
    // Half the distance between road points (0, 0, 0) and (11, 1, 1): 5.5 squared plus twice 0.5
    // squared is 30.75.
    const float d = std::sqrt(30.75f);
    const std::vector<uint32> aNodes = AddNodes({Vector3(1, 0, 1), Vector3(3, 2, 5)});
    ASSERT_EQ(2u, aNodes.size());

    struct Case
    {
        const char* pName;
        std::vector<Object*> aObjects;
        std::vector<uint32> aChunks, aRoadPoints;
        Box oBox;
        bool bBox;
        Sphere oSphere;
        // The default lets the rows that use no navigation nodes leave the last member out.
        std::vector<uint32> aNodes = {};
    };
    // Distance from the mean (2.5, 1.5, 3.5) to the node at (3, 2, 5): 0.25 + 0.25 + 2.25 = 2.75
    // under the root, about 1.658. With the chunk's sphere taken in, z runs from -1 to 3.5 + e,
    // which gives the centre (2.5 + e) / 2 and the radius (4.5 + e) / 2 of the mixed case.
    const float e = std::sqrt(2.75f);
    // The object at 20000 would reveal a search for the extents that starts from a fixed limit
    // nearer than that. The single road point separates the two answers: its box has no width, so
    // the box call returns false though it still writes the point, while the sphere call returns
    // true with radius 0.
    const std::vector<Case> aCases = {
        {"an object",
         {pNear},
         {},
         {},
         Box(Vector3(0.5f, 1.5f, 2.5f), Vector3(1.5f, 2.5f, 3.5f)),
         true,
         Sphere(Vector3(1, 2, 3), h)},
        {"an object far out",
         {pFar},
         {},
         {},
         Box(Vector3(19999.5f, -0.5f, -0.5f), Vector3(20000.5f, 0.5f, 0.5f)),
         true,
         Sphere(Vector3(20000, 0, 0), h)},
        {"two nodes",
         {},
         {},
         {},
         Box(Vector3(1, 0, 1), Vector3(3, 2, 5)),
         true,
         Sphere(Vector3(2, 1, 3), std::sqrt(6.0f)),
         aNodes},
        // The node reaches out from the mean (2.5, 1.5, 3.5) first, then the
        // chunk's sphere (centre (2, 1, 2), radius 3) is taken in.
        {"a node and a chunk",
         {},
         {iChunk},
         {},
         Box(Vector3(0, 0, 0), Vector3(4, 2, 5)),
         true,
         Sphere(Vector3(2, 1, (2.5f + e) / 2), (4.5f + e) / 2),
         {aNodes[1]}},
        {"a chunk",
         {},
         {iChunk},
         {},
         Box(Vector3(0, 0, 0), Vector3(4, 2, 4)),
         true,
         Sphere(Vector3(2, 1, 2), 3)},
        {"two road points",
         {},
         {},
         {0x000, 0x101},
         Box(Vector3(0, 0, 0), Vector3(11, 1, 1)),
         true,
         Sphere(Vector3(5.5f, 0.5f, 0.5f), d)},
        {"one road point: no width",
         {},
         {},
         {0x101},
         Box(Vector3(11, 1, 1), Vector3(11, 1, 1)),
         false,
         Sphere(Vector3(11, 1, 1), 0)},
        // The centre starts at the mean (0.5, 1, 1.5); the object's sphere
        // moves it, and the point then reaches out from there.
        {"an object and a road point",
         {pNear},
         {},
         {0x000},
         Box(Vector3(0, 0, 0), Vector3(1.5f, 2.5f, 3.5f)),
         true,
         Sphere(Vector3(1, (3 + h) / 2, (4.5f + h) / 2),
                std::sqrt(1 + (3 + h) * (3 + h) / 4 + (4.5f + h) * (4.5f + h) / 4))},
        // Names of nothing (a chunk, points and a node the scene lacks)
        // count for nothing.
        {"stale chunk and points",
         {pNear},
         {7},
         {0x105, 0x300},
         Box(Vector3(0.5f, 1.5f, 2.5f), Vector3(1.5f, 2.5f, 3.5f)),
         true,
         Sphere(Vector3(1, 2, 3), h),
         {99}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Clear leaves the navigation nodes selected, so the second call is needed; without it the
        // nodes of one case would be counted in the next.
        m.Clear();
        m.ClearNavigationNodeSelection();
        for (Object* p : c.aObjects) m.SelectObject(p, true);
        for (uint32 i : c.aChunks) m.SetTerrainChunkSelected(i, true, false);
        for (uint32 i : c.aRoadPoints) m.SetTerrainRoadPointSelected(i, true);
        // The probe lists the index as it is, which also allows index 99 of the last case, for
        // which the mesh has no node.
        for (uint32 i : c.aNodes) Probe::ListNode(m, i);
        Box oBox;
        EXPECT_EQ(c.bBox, m.ComputeSelectionBoundingBox(oBox));
        EXPECT_EQ(c.oBox.oMin, oBox.oMin);
        EXPECT_EQ(c.oBox.oMax, oBox.oMax);
        Sphere oSphere;
        EXPECT_TRUE(m.ComputeSelectionBoundingSphere(oSphere));
        // The sphere goes through square roots, so it is compared with a tolerance. The box is
        // made of sums and halves that a float holds exactly, and is compared exactly above.
        EXPECT_NEAR(c.oSphere.oCenter.x, oSphere.oCenter.x, 1e-4f);
        EXPECT_NEAR(c.oSphere.oCenter.y, oSphere.oCenter.y, 1e-4f);
        EXPECT_NEAR(c.oSphere.oCenter.z, oSphere.oCenter.z, 1e-4f);
        EXPECT_NEAR(c.oSphere.fRadius, oSphere.fRadius, 1e-4f);
    }

    // Modifiers and terrain layers do not count: both answers are false and
    // the arguments stay.
    m.Clear();
    m.SetTerrainModifierSelected(0, true);
    m.SetTerrainVegetationLayerSelected(0, true);
    m.SetTerrainMaterialLayerSelected(0, true);
    m.SetTerrainRoadLayerSelected(0, true);
    // Both start from values that no computation here would give, so that a write in spite of the
    // answer false would be seen.
    Box oBox(Vector3(1, 2, 3), Vector3(4, 5, 6));
    Sphere oSphere(Vector3(7, 8, 9), 10);
    EXPECT_FALSE(m.ComputeSelectionBoundingBox(oBox));
    EXPECT_FALSE(m.ComputeSelectionBoundingSphere(oSphere));
    EXPECT_EQ(Vector3(1, 2, 3), oBox.oMin);
    EXPECT_EQ(Vector3(4, 5, 6), oBox.oMax);
    EXPECT_EQ(Vector3(7, 8, 9), oSphere.oCenter);
    EXPECT_EQ(10.0f, oSphere.fRadius);
    // A node index the navigation mesh lacks is passed over too.
    Probe::ListNode(m, 12345);
    EXPECT_FALSE(m.ComputeSelectionBoundingBox(oBox));
    EXPECT_FALSE(m.ComputeSelectionBoundingSphere(oSphere));
    EXPECT_EQ(10.0f, oSphere.fRadius);
}

// Follows a group and a light through backup, deletion, restore and final release. Deletion moves
// an object from the scene into a list of the manager, which holds it until it is restored or
// released. The factory's object count taken first is compared at the end to show that nothing is
// left over.
TEST_F(SceneEditionManagerTest, DeletedObjectsLeaveSceneAndSelectionAndComeBack)
{
    SceneEditionManager& m = *pManager;
    // Taken before the first object is made, so the last comparison covers the originals and the
    // copies alike.
    const uint32 iFactoryBefore = Objects().GetObjectCount();
    Object* pChild = NewObject(Object::kTypeShape);
    Object* pInner = NewObject(Object::kTypeGroup);
    Object* pLeaf = NewObject(0);
    EXPECT_TRUE(pInner->GetGroupAttributes()->AddSubObject(pLeaf, true, ObjectGroupAttributes::kAppend));
    pLeaf->Release();
    Object* pGroup = AddGroup({pChild, pInner});
    Object* pOther = AddObject(Object::kTypeLight);
    const uint32 iGroupID = pGroup->GetID();
    ASSERT_EQ(4u, pScene->GetObjectCount() - 1);

    // Group mode is 0, so selecting the group brings its three descendants: four objects, and five
    // with the light.
    m.SelectObject(pGroup, true);
    m.SelectObject(pOther, true);
    ASSERT_EQ(5u, m.GetSelectedObjectCount());

    // Unselected copies of what was selected, group members left to their
    // group; the copies have identifier 0 and leave with the backup.
    m.BackupObjectSelection();
    ASSERT_EQ(2u, m.GetCopyBuffer().GetCount());
    for (uint32 i = 0; i < 2; i++)
    {
        const Object* pCopy = m.GetCopyBuffer()[i];
        EXPECT_EQ(0u, pCopy->GetID());
        EXPECT_EQ(0u, Flags(pCopy));
        EXPECT_EQ(nullptr, pCopy->GetScene());
    }
    EXPECT_EQ(Object::kTypeGroup, m.GetCopyBuffer()[0]->GetType());
    // The copy is made with its members. That is why the buffer has two entries for five selected
    // objects, and why listing the members as well would copy them twice.
    EXPECT_EQ(2u, m.GetCopyBuffer()[0]->GetGroupAttributes()->GetSubObjectCount());
    EXPECT_EQ(Object::kTypeLight, m.GetCopyBuffer()[1]->GetType());
    EXPECT_FALSE(m.IsObjectSelected(m.GetCopyBuffer()[1]));
    m.BackupObjectSelection();
    EXPECT_EQ(2u, m.GetCopyBuffer().GetCount()) << "a new backup replaces the former";

    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pGroup));
    // Five objects were in the scene and the group took its three descendants along, which leaves
    // the light.
    EXPECT_EQ(1u, pScene->GetObjectCount());
    EXPECT_EQ(nullptr, pScene->GetObjectWithID(iGroupID));
    EXPECT_EQ((std::vector<Object*>{pOther}), Selected()) << "the group left with its descendants";
    // Reading these objects is valid only because the manager still holds the group, and the group
    // its members.
    for (Object* p : {pChild, pInner, pLeaf, pGroup}) EXPECT_EQ(0u, Flags(p));
    EXPECT_EQ(nullptr, m.GetNextSelectedObject(pOther, SceneEditionManager::kAnyType, false));

    // The restored object is the same one, not a copy, and it returns under its old identifier
    // with its descendants in the scene again.
    EXPECT_EQ(pGroup, m.RestoreLastToBeDeletedObject());
    EXPECT_EQ(pGroup, pScene->GetObjectWithID(iGroupID));
    EXPECT_EQ(5u, pScene->GetObjectCount());
    EXPECT_EQ(pScene, pLeaf->GetScene());
    EXPECT_EQ(nullptr, m.RestoreLastToBeDeletedObject());

    // An object whose identifier another took meanwhile stays kept: the
    // scene refuses it, and no released object is handed back.
    const uint32 iOtherID = pOther->GetID();
    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pOther));
    // Takes over the identifier that pOther gave up when it left the scene, so putting pOther back
    // would create a duplicate.
    Object* pTaker = NewObject(Object::kTypeCamera, Vector3(0, 0, 0), iOtherID);
    ASSERT_TRUE(pScene->AddObject(pTaker, false));
    EXPECT_EQ(nullptr, m.RestoreLastToBeDeletedObject());
    EXPECT_TRUE(pScene->RemoveObject(pTaker, true));
    // The scene has already let the object go, so this drops the test's own reference and the
    // identifier is free again for the restore.
    pTaker->Release();
    EXPECT_EQ(pOther, m.RestoreLastToBeDeletedObject());
    EXPECT_EQ(pOther, pScene->GetObjectWithID(iOtherID));

    // Kept twice and released: nothing stays behind.
    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pOther));
    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pGroup));
    EXPECT_EQ(0u, pScene->GetObjectCount());
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    // The kept list held these objects, so pOther and pGroup must not be used from here on.
    m.ReleaseToBeDeletedObjects();
    EXPECT_EQ(nullptr, m.RestoreLastToBeDeletedObject());
    EXPECT_GT(Objects().GetObjectCount(), iFactoryBefore) << "the copies are still held";
    // Clear empties the copy buffer, which held the remaining objects, so the factory's count
    // returns to where it began.
    m.Clear();
    EXPECT_EQ(iFactoryBefore, Objects().GetObjectCount());
    // The fixture's memory check counts every block at the end.

    // Without a scene nothing is taken.
    SceneEditionManager oLoose;
    EXPECT_FALSE(oLoose.SetObjectAsToBeDeleted(pScene->GetObjectCount() ? pScene->GetObjectAt(0) : nullptr));
    EXPECT_EQ(nullptr, oLoose.RestoreLastToBeDeletedObject());
}

// Objects are kept in a list and restored from its end, so an entry the scene would refuse would
// stay in front of the ones before it. SetObjectAsToBeDeleted therefore takes only objects that
// are in the manager's scene, and answers false for others.
TEST_F(SceneEditionManagerTest, OnlyWhatTheSceneHoldsIsKeptAndThePickLeavesWithIt)
{
    SceneEditionManager& m = *pManager;
    Object* pChild = NewObject(Object::kTypeShape);
    Object* pGroup = AddGroup({pChild});
    Object* pOther = AddObject(Object::kTypeLight);
    // The pick is a member of the group, not the group itself, so the manager has to forget it
    // although only the group is passed to the deletion.
    Probe::Pick(m, pChild);

    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pGroup));
    EXPECT_EQ(nullptr, m.GetPickedObject()) << "the picked child left with its group";
    // Neither the child that left with it nor the group a second time is
    // kept: their restores would be refused and block the group's.
    EXPECT_FALSE(m.SetObjectAsToBeDeleted(pChild));
    EXPECT_FALSE(m.SetObjectAsToBeDeleted(pGroup));
    EXPECT_EQ(pGroup, m.RestoreLastToBeDeletedObject());
    EXPECT_EQ(nullptr, m.RestoreLastToBeDeletedObject());
    // The child was not kept by itself; it returns to the scene because its group does.
    EXPECT_EQ(pScene, pChild->GetScene());

    Probe::Pick(m, pOther);
    EXPECT_TRUE(m.SetObjectAsToBeDeleted(pOther));
    m.ReleaseToBeDeletedObjects();
    EXPECT_EQ(nullptr, m.GetPickedObject());
}

// Manager and scene point at each other, so whichever goes first must clear the other's pointer.
// Both orders are tried, on a scene of the test's own so that the fixture's pair stays whole.
TEST_F(SceneEditionManagerTest, AManagerAndItsSceneForgetEachOtherWhenEitherGoes)
{
    Scene* pOther = Scenes().GetScene(String("SceneTestOther"));
    ASSERT_NE(nullptr, pOther);
    SceneEditionManager* pFirst = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pFirst, true, 0) && pFirst);
    pFirst->SetScene(pOther);
    pOther->SetEditionManager(pFirst);
    Memory::Free(pFirst, true);
    EXPECT_EQ(nullptr, pOther->GetEditionManager());

    // The scene goes first: the manager's own clearing must not walk it.
    SceneEditionManager* pSecond = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pSecond, true, 0) && pSecond);
    pSecond->SetScene(pOther);
    pOther->SetEditionManager(pSecond);
    // Gives up the test's reference, and the scene goes with it. The manager has to be told at
    // that moment, as it is still alive and is freed only afterwards.
    pOther->Release();
    EXPECT_EQ(nullptr, pSecond->GetScene());
    Memory::Free(pSecond, true);
}

// Runs the same checks for four ways out of a scene. In each, one shape is first put in every
// place checked below: selection, main object, preview, temporary preview, pick and layer. The way
// it leaves is then the only difference between the passes.
TEST_F(SceneEditionManagerTest, AnObjectThatLeavesTheSceneLeavesEveryListOfTheEditor)
{
    // However the object goes, nothing of the editor names it afterwards, and
    // an object made in its place (maybe at its address) is in none of them.
    enum Way
    {
        kRemove,
        kRemoveGroup,
        kClear,
        kDestroyScene
    };
    for (Way eWay : {kRemove, kRemoveGroup, kClear, kDestroyScene})
    {
        SCOPED_TRACE(eWay);
        Scene* pTarget = pScene;
        SceneEditionManager* pEditor = pManager;
        SceneEditionManager oOwn;
        // Destroying the fixture's scene would take it from the rest of the test and from
        // TearDown, so this pass gets a scene and a manager of its own. The manager outlives its
        // scene and is destroyed at the end of the pass.
        if (eWay == kDestroyScene)
        {
            pTarget = Scenes().GetScene(String("SceneTestForget"));
            ASSERT_NE(nullptr, pTarget);
            pEditor = &oOwn;
            oOwn.SetScene(pTarget);
            pTarget->SetEditionManager(&oOwn);
        }
        SceneEditionManager& m = *pEditor;
        // Group mode 1 makes the shape itself selected even when it sits in a group. It has to be
        // set in each pass, because the Clear at the end puts the mode back to 0.
        m.SetGroupMode((SceneEditionManager::GroupMode)1);
        Object* pShape = NewObject(Object::kTypeShape);
        Object* pGroup = nullptr;
        if (eWay == kRemoveGroup)
        {
            pGroup = NewObject(Object::kTypeGroup);
            ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(pShape, true, ObjectGroupAttributes::kAppend));
            pShape->Release();
            ASSERT_TRUE(pTarget->AddObject(pGroup, true));
            pGroup->Release();
        }
        else
        {
            ASSERT_TRUE(pTarget->AddObject(pShape, true));
            pShape->Release();
        }
        m.SelectObject(pShape, true);
        m.SetMainObject(pShape);
        m.SetTemporaryPreviewObject(pShape);
        Probe::Pick(m, pShape);
        ASSERT_TRUE(m.SetObjectLayer(pShape, 0));
        ASSERT_EQ(1u, m.GetSelectedObjectCount());
        // The preview object was not set by itself: GetPreviewObject answers the temporary one
        // while there is one.
        ASSERT_EQ(pShape, m.GetPreviewObject());
        ASSERT_EQ(1u, m.GetLayerObjectCount(0));

        switch (eWay)
        {
        case kRemove:
            EXPECT_TRUE(pTarget->RemoveObject(pShape, true));
            break;
        case kRemoveGroup:
            // Only the group is named here, so the editor must also forget the shape that leaves
            // inside it.
            EXPECT_TRUE(pTarget->RemoveObject(pGroup, true));
            break;
        case kClear:
            pTarget->Clear();
            break;
        case kDestroyScene:
            pTarget->Release();
            break;
        }
        // From here pShape may be a dead pointer, so the checks ask the manager only and do not
        // touch the object.
        EXPECT_EQ(0u, m.GetSelectedObjectCount());
        EXPECT_EQ(nullptr, m.GetMainObject());
        EXPECT_EQ(nullptr, m.GetPreviewObject());
        EXPECT_EQ(nullptr, m.GetTemporaryPreviewObject());
        EXPECT_EQ(nullptr, m.GetPickedObject());
        EXPECT_EQ(0u, m.GetLayerObjectCount(0));

        Object* pNew = NewObject(Object::kTypeShape);
        EXPECT_FALSE(m.IsObjectSelected(pNew));
        EXPECT_EQ(nullptr, m.GetFirstSelectedObject(SceneEditionManager::kAnyType, false));
        pNew->Release();
        m.Clear();
    }
}

// The filter for mesh faces works on one shape, so switching it on picks a preview object and
// keeps the selection. Switching to another filter ends the preview and empties the selection.
// Both changes drop the selected navigation nodes.
TEST_F(SceneEditionManagerTest, TheSelectionFilterStartsAndEndsTheFacePreview)
{
    SceneEditionManager& m = *pManager;
    m.SetGroupMode((SceneEditionManager::GroupMode)1);
    Object* pLight = AddObject(Object::kTypeLight);
    Object* pShape = AddObject(Object::kTypeShape);
    // The light is selected before the shape, so the preview must pass over it and find the first
    // object that is a shape.
    m.SelectObject(pLight, true);
    m.SelectObject(pShape, true);
    Probe::ListNode(m, 3);

    m.SetSelectionFilter(SceneEditionManager::kSelectionFilterMeshFaces);
    EXPECT_EQ(pShape, m.GetPreviewObject()) << "the first selected shape";
    EXPECT_EQ(2u, m.GetSelectedObjectCount()) << "the objects stay selected";
    EXPECT_EQ(0u, m.GetSelectedNavigationNodeCount());

    // The change of filter emptied the node list. Listing a node again gives the repeated call
    // something to clear, if it did more than compare the filters.
    Probe::ListNode(m, 3);
    m.SetSelectionFilter(SceneEditionManager::kSelectionFilterMeshFaces);
    EXPECT_EQ(1u, m.GetSelectedNavigationNodeCount()) << "an unchanged filter does nothing";

    m.SetSelectionFilter(SceneEditionManager::kSelectionFilterLights);
    EXPECT_EQ(SceneEditionManager::kSelectionFilterLights, m.GetSelectionFilter());
    EXPECT_EQ(nullptr, m.GetPreviewObject());
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    EXPECT_EQ(0u, Flags(pShape));
    EXPECT_EQ(0u, m.GetSelectedNavigationNodeCount());
}

// All three nodes are marked but only one is listed, so going through the list alone would leave
// two marks behind. The call has to visit each node of the mesh. It clears only the lowest bit:
// 0x81 becomes 0x80, and the other bits stay.
TEST_F(SceneEditionManagerTest, ClearingTheNodeSelectionClearsEveryNodesMark)
{
    SceneEditionManager& m = *pManager;
    const std::vector<uint32> aNodes = AddNodes({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)});
    SceneNavigationManager* pNavigation = pScene->GetNavigationManager();
    for (uint32 i : aNodes) pNavigation->GetNodeAt(i).iSelectionMark = 0x81;
    Probe::ListNode(m, aNodes[1]);
    m.ClearNavigationNodeSelection();
    EXPECT_EQ(0u, m.GetSelectedNavigationNodeCount());
    for (uint32 i : aNodes) EXPECT_EQ(0x80, pNavigation->GetNodeAt(i).iSelectionMark) << "listed or not";
}

// The shipped pack's "glass": a group of four panes.
class SceneEditionManagerPackTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenGLTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModeEditor));
        ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path())) << oTree.Read("contenttool.log");
        ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
    }
    // Runs after a failed SetUp too, so both pointers are checked. The glass and its model are
    // released before the kernel shuts down, since they come from the kernel's factories, and the
    // graphics context goes last.
    void TearDown() override
    {
        if (pGlass) pGlass->Release();
        if (pModel) pModel->Release();
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }

    QelTest::TempTree oTree;
    ObjectModel* pModel = nullptr;
    Object* pGlass = nullptr;
};

// Uses a manager without a scene and an object that was not added to one. A click therefore needs
// only the links between members and groups and the objects' edition data, not the scene.
TEST_F(SceneEditionManagerPackTest, AClickOnAPaneSelectsTheGlass)
{
    pModel = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String("glass"));
    ASSERT_NE(nullptr, pModel);
    pGlass = Kernel::GetInstance()->GetObjectFactory()->CreateObject(pModel, 0);
    ASSERT_NE(nullptr, pGlass);
    const ObjectGroupAttributes* pPanes = pGlass->GetGroupAttributes();
    // An ASSERT, because the indices 0 to 3 used below are valid only if the group has four
    // members.
    ASSERT_EQ(4u, pPanes->GetSubObjectCount());

    SceneEditionManager m;
    // A new manager is in group mode 0, so a click on pane 2 is passed up to the glass, the
    // topmost group, and all four panes are selected, not just the one clicked.
    m.ToggleObjectSelection(pPanes->GetSubObjectAt(2));
    std::vector<Object*> aExpected;
    for (uint32 i = 0; i < 4; i++) aExpected.push_back(pPanes->GetSubObjectAt(i));
    // The group follows its members, the same order that SetGroupSelected gives.
    aExpected.push_back(pGlass);
    std::vector<Object*> aSelected;
    for (Object* p = m.GetFirstSelectedObject(SceneEditionManager::kAnyType, false); p;
         p = m.GetNextSelectedObject(p, SceneEditionManager::kAnyType, false))
        aSelected.push_back(p);
    EXPECT_EQ(aExpected, aSelected);
    for (uint32 i = 0; i < 4; i++) EXPECT_EQ(3u, Flags(pPanes->GetSubObjectAt(i))) << i;
    EXPECT_EQ(1u, Flags(pGlass));
    EXPECT_TRUE(m.IsSelectionMatchingPattern(SceneEditionManager::kSelectionPatternSingleGroup));
    // Five objects are selected but four are counted: the glass itself is a group and has no shape
    // bit.
    EXPECT_EQ(4u, m.SearchSelectedObjectCount(Object::kTypeShape));

    // A second click, on another pane, lets the whole glass go.
    m.ToggleObjectSelection(pPanes->GetSubObjectAt(0));
    EXPECT_EQ(0u, m.GetSelectedObjectCount());
    EXPECT_EQ(0u, Flags(pGlass));
    EXPECT_EQ(0u, Flags(pPanes->GetSubObjectAt(3)));
}

} // namespace
