/*
 * Checks how a game numbers, finds and destroys its runtime objects, and how it holds references
 * to scenes, models and resources. The tests act on the fixture's pGame and compare its tables
 * with the counts of the global object, scene and model factories, so a lost or doubled reference
 * shows up as a wrong number. Whoever creates a model or a plain object owns one reference and
 * must release it, whereas a runtime object belongs to the game's table and is ended through the
 * game. A test that releases pGame itself has to put a new game or null in its place.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "GameTestSupport.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;
using QelTest::GameSupport::OneGameTest;

namespace
{

class GameRuntimeObjectTest : public OneGameTest
{
protected:
    // All three factories must be empty, so a test has to release the models it made. A forgotten
    // model is reported twice, since its default objects are counted as well.
    void CheckLeftovers() override
    {
        EXPECT_EQ(0u, Objects().GetObjectCount()) << "objects left behind";
        EXPECT_EQ(0u, Scenes().GetSceneCount()) << "scenes left behind";
        EXPECT_EQ(0u, Models().GetObjectModelCount()) << "models left behind";
    }

    // A model whose default object is a group: members A (itself a group
    // holding A1) and B, then C.
    static ObjectModel* NewGroupModel()
    {
        // The caller owns the returned reference. The model accounts for five objects of its own:
        // the root group, A, A1, B and C. Tests that count live objects rely on that number.
        ObjectModel* pModel = NewModel("Squad", Object::kTypeGroup);
        ObjectGroupAttributes* pGroup = pModel->GetDefaultObject()->GetGroupAttributes();
        // A created object comes with one reference for its creator. The group takes its own when
        // the object is added, so releasing right afterwards leaves the group as the holder.
        Object* pA = Objects().CreateObject(Object::kTypeGroup, 0);
        Object* pA1 = Objects().CreateObject(0u, 0);
        pA->GetGroupAttributes()->AddSubObject(pA1, false, ObjectGroupAttributes::kAppend);
        pA1->Release();
        // The order of this list, together with appending, fixes the member order A, B, C that the
        // numbering and queue tests expect. The pass also gives up the creation reference of each
        // of the three.
        for (Object* p : {pA, Objects().CreateObject(0u, 0), Objects().CreateObject(0u, 0)})
        {
            pGroup->AddSubObject(p, false, ObjectGroupAttributes::kAppend);
            p->Release();
        }
        return pModel;
    }

    static std::vector<uint32> TreeIDs(const Object* p)
    {
        // The object's own identifier comes first, then the whole subtree of each member in turn.
        // For the squad that gives Squad, A, A1, B, C at indices 0 to 4. An object without a group
        // part yields a single entry.
        std::vector<uint32> a{p->GetID()};
        if (const ObjectGroupAttributes* pGroup = p->GetGroupAttributes())
        {
            for (uint32 i = 0; i < pGroup->GetSubObjectCount(); i++)
            {
                const std::vector<uint32> aSub = TreeIDs(pGroup->GetSubObjectAt(i));
                a.insert(a.end(), aSub.begin(), aSub.end());
            }
        }
        return a;
    }
};

TEST_F(GameRuntimeObjectTest, IdentifiersCountUpFromTheFirstRuntimeOne)
{
    // The steps run in order on one game, and the counter left by one is the starting point of the
    // next, so a row cannot be moved or removed on its own.
    const struct
    {
        uint32 iRequested;
        uint32 iGiven;
        // The counter becomes the larger of its old value and the given identifier + 1. Asking for
        // 0x80000100 lifts it from 0x8000000A to 0x80000101; asking for 0x80000050 would give
        // 0x80000051, which is lower, so it stays.
        uint32 iNextAfter;
    } aSteps[] = {
        {Game::kNextRuntimeObjectID, 0x80000008, 0x80000009},
        {Game::kNextRuntimeObjectID, 0x80000009, 0x8000000A},
        {0x80000100, 0x80000100, 0x80000101},
        {0x80000050, 0x80000050, 0x80000101}, // below the next one: the next stays
        {Game::kNextRuntimeObjectID, 0x80000101, 0x80000102},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x80000102}, // +1 wraps to 0, not above
    };
    pGame->Reset();
    for (const auto& s : aSteps)
    {
        Object* p = pGame->CreateRuntimeObject(nullptr, s.iRequested);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(s.iGiven, p->GetID());
        EXPECT_EQ(s.iNextAfter, pGame->GetNextRuntimeObjectID()) << std::hex << s.iRequested;
        // Scene key 0 means the lookup goes to the game's runtime objects and not to a scene.
        EXPECT_EQ(p, pGame->GetObject(s.iGiven, 0));
        EXPECT_EQ(1, p->GetRefCount()) << "the table's reference only";
    }
    // Emptying the table also sets the counter back, even after identifiers as high as 0xFFFFFFFF
    // were in use.
    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(Game::kFirstRuntimeObjectID, pGame->GetNextRuntimeObjectID());
}

TEST_F(GameRuntimeObjectTest, RefusedCasesLeaveNothingBehind)
{
    Object* pFirst = pGame->CreateRuntimeObject(nullptr, 0x80000020);
    // Taken after the first object is made, so that object is part of the figure and a later
    // difference can only come from the refused creation.
    const int32 iLiveBefore = (int32)Objects().GetObjectCount();

    GameLog oLog;
    // Runtime identifiers have the top bit set, as in 0x80000020. 5 does not, so creation and both
    // kinds of destruction turn it away, each with its own warning.
    EXPECT_EQ(nullptr, pGame->CreateRuntimeObject(nullptr, 5));
    EXPECT_EQ(1, oLog.Count("W1 Trying to create a runtime object without the ID runtime flag... ignored"));
    EXPECT_FALSE(pGame->DestroyRuntimeObject(5, false, false));
    EXPECT_FALSE(pGame->DestroyRuntimeObject(5, true, false));
    EXPECT_EQ(2, oLog.Count("W1 Trying to delete a non-runtime object... ignored"));

    EXPECT_EQ(nullptr, pGame->CreateRuntimeObject(nullptr, 0x80000020));
    EXPECT_EQ(2, oLog.Count("W1 Could not create a runtime object : ID already in use..."))
        << "once where the identifier is found taken, once where the creation gives up";
    EXPECT_EQ(pFirst, pGame->GetObject(0x80000020, 0)) << "the first holder keeps its identifier";
    EXPECT_EQ(1, pFirst->GetRefCount());
    EXPECT_EQ(iLiveBefore, (int32)Objects().GetObjectCount()) << "the refused object is gone";
    EXPECT_EQ(1u, pGame->GetRuntimeObjectCount());

    // Destroying what is not there: immediate answers false, deferred true
    // and queues nothing.
    EXPECT_FALSE(pGame->DestroyRuntimeObject(0x80000777, false, true));
    EXPECT_TRUE(pGame->DestroyRuntimeObject(0x80000777, true, true));
    EXPECT_EQ(0u, pGame->GetRuntimeObjectsAwaitingDestruction().GetCount());
}

TEST_F(GameRuntimeObjectTest, GroupsAreNumberedDepthFirst)
{
    ObjectModel* pModel = NewGroupModel();
    // One call makes the whole tree and numbers it. A1 gets its identifier before B because A's
    // subtree is finished first, and the five objects move the counter from 0x80000008 to
    // 0x8000000D.
    Object* pSquad = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
    ASSERT_NE(nullptr, pSquad);
    EXPECT_EQ(pModel, pSquad->GetModel());
    // Squad, A, A1, B, C.
    EXPECT_EQ((std::vector<uint32>{0x80000008, 0x80000009, 0x8000000A, 0x8000000B, 0x8000000C}),
              TreeIDs(pSquad));
    EXPECT_EQ(5u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0x8000000Du, pGame->GetNextRuntimeObjectID());
    for (uint32 iID = 0x80000008; iID <= 0x8000000C; iID++) EXPECT_NE(nullptr, pGame->GetObject(iID, 0));

    // Recomputed from what is left: the largest identifier + 1.
    pGame->DestroyRuntimeObject(0x8000000C, false, false);
    // With C gone the largest identifier left is B's 0x8000000B, so the counter becomes 0x8000000C
    // and C's number can be given out again.
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(0x8000000Cu, pGame->GetNextRuntimeObjectID());

    pModel->Release();
}

TEST_F(GameRuntimeObjectTest, ImmediateDestructionOfGroups)
{
    ObjectModel* pModel = NewGroupModel();
    pGame->AddReferencedScene("Field", 0);
    Scene* pField = pGame->GetReferencedScene("Field");

    // Recursive: the whole tree leaves the table and the scene.
    Object* pSquad = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
    // Adding the root brings its members into the scene too: one call, five objects.
    pField->AddObject(pSquad);
    EXPECT_EQ(5u, pField->GetObjectCount());
    EXPECT_TRUE(pGame->DestroyRuntimeObject(pSquad->GetID(), false, true));
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0u, pField->GetObjectCount());
    // The five subtracted are the model's default objects. The count is unsigned, so fewer than
    // five would wrap to a huge number and fail the check as well.
    EXPECT_EQ(0u, Objects().GetObjectCount() - 5) << "only the model's own objects are left";

    // Not recursive: the members are detached and stay runtime objects.
    pSquad = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
    const uint32 iSquad = pSquad->GetID();
    // Fetched while the squad still exists, as there is no group to ask afterwards. The pointer
    // stays usable because A remains in the game's table.
    Object* pA = pSquad->GetGroupAttributes()->GetSubObjectAt(0);
    pField->AddObject(pSquad);
    // Only the root goes, which takes the table from 5 to 4. A, B and C lose their parent but keep
    // their scene, and A1 stays inside A.
    EXPECT_TRUE(pGame->DestroyRuntimeObject(iSquad, false, false));
    EXPECT_EQ(nullptr, pGame->GetObject(iSquad, 0));
    EXPECT_EQ(4u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(nullptr, pA->GetParent());
    EXPECT_EQ(pField, pA->GetScene());
    EXPECT_EQ(1u, pA->GetGroupAttributes()->GetSubObjectCount()) << "a member's own group is kept";

    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0u, pField->GetObjectCount());
    EXPECT_EQ(Game::kFirstRuntimeObjectID, pGame->GetNextRuntimeObjectID());
    pModel->Release();
}

// The end of a game that made 100,000 runtime objects, groups among them,
// some of them detached from their group: every one leaves the game's table
// and the scene, and only the model's own objects are left. (How long it
// takes is a figure of bench_scene_bindings.)
TEST_F(GameRuntimeObjectTest, TheEndOfAGameWithManyRuntimeObjectsLeavesNothing)
{
    ObjectModel* pModel = NewGroupModel();
    pGame->AddReferencedScene("Field", 0);
    Scene* pField = pGame->GetReferencedScene("Field");
    // Taken before any runtime object exists, so it holds the model's own objects and serves as
    // the final figure.
    const uint32 iModelObjects = Objects().GetObjectCount();
    const uint32 kSquads = 10000, kLone = 50000;
    // The object factory's list keeps the room it grows to for them.
    oMemory.Untracked(
        [&]
        {
            // All 100,000 objects are kept alive together and released only once the last is made.
            // Releasing them one by one would not grow the list to its full size, and the growth
            // would then be counted as lost memory later.
            std::vector<Object*> aWarm;
            for (uint32 i = 0; i < kSquads * 5 + kLone; i++) aWarm.push_back(Objects().CreateObject(0u, 0));
            for (Object* p : aWarm) p->Release();
        });
    for (uint32 i = 0; i < kSquads + kLone; i++)
    {
        // Each run of six passes makes one squad and five lone objects, which uses ten
        // identifiers. The 60,000 passes hold 10,000 multiples of six, so they give 10,000 squads
        // and 50,000 lone objects.
        Object* p = pGame->CreateRuntimeObject(i % 6 == 0 && i / 6 < kSquads ? pModel : nullptr,
                                               Game::kNextRuntimeObjectID);
        ASSERT_NE(nullptr, p);
        pField->AddObject(p);
    }
    const uint32 iMade = pGame->GetRuntimeObjectCount();
    ASSERT_EQ(kSquads * 5 + kLone, iMade);
    // Every tenth squad loses its group: its members stay, on their own.
    uint32 iDetached = 0;
    // Squad roots lie ten identifiers apart, so a step of 50 lands on a root each time: offsets 0,
    // 50, 100 and so on, 2,000 stops among 100,000 identifiers. The step depends on the mix made
    // above and must change with it.
    for (uint32 i = 0; i < iMade; i += 5 * 10)
    {
        Object* p = pGame->GetObject(Game::kFirstRuntimeObjectID + i, 0);
        if (!p || !p->GetGroupAttributes()) continue;
        ASSERT_TRUE(pGame->DestroyRuntimeObject(p->GetID(), false, false));
        iDetached++;
    }
    // Without this the next two checks would also pass if the loop had detached nothing.
    EXPECT_GT(iDetached, 0u);
    // A detached squad costs one object, its root, since the members stay in both the table and
    // the scene.
    EXPECT_EQ(iMade - iDetached, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(iMade - iDetached, pField->GetObjectCount());

    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0u, pField->GetObjectCount());
    EXPECT_EQ(iModelObjects, Objects().GetObjectCount()) << "only the model's own objects are left";
    EXPECT_EQ(Game::kFirstRuntimeObjectID, pGame->GetNextRuntimeObjectID());
    pModel->Release();
}

TEST_F(GameRuntimeObjectTest, DeferredDestructionMarksAndQueues)
{
    ObjectModel* pModel = NewGroupModel();
    Object* pSquad = pGame->CreateRuntimeObject(pModel, Game::kNextRuntimeObjectID);
    Object* pLone = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Must be read before the squad is destroyed: even the deferred call removes the group part at
    // once, and the members could then no longer be reached from the root.
    const std::vector<uint32> aTree = TreeIDs(pSquad);

    EXPECT_TRUE(pGame->DestroyRuntimeObject(pLone->GetID(), true, false));
    EXPECT_TRUE(pLone->IsBeingDestroyed());
    EXPECT_EQ(pLone, pGame->GetObject(pLone->GetID(), 0)) << "destroyed at the end of the frame";

    EXPECT_TRUE(pGame->DestroyRuntimeObject(pSquad->GetID(), true, true));
    EXPECT_FALSE(pSquad->HasAttributes(Object::kTypeGroup)) << "the group part goes at once";
    const Array<uint32>& aQueued = pGame->GetRuntimeObjectsAwaitingDestruction();
    // The lone object, then the members depth first, each before its group.
    std::vector<uint32> aExpected = {pLone->GetID(), aTree[2], aTree[1], aTree[3], aTree[4], aTree[0]};
    // With the tree saved as Squad, A, A1, B, C, the indices 2, 1, 3, 4, 0 stand for A1, A, B, C,
    // Squad. The queue keeps the order of the requests, so the lone object comes first.
    EXPECT_EQ(aExpected, std::vector<uint32>(aQueued.GetItems(), aQueued.GetItems() + aQueued.GetCount()));
    // Queued objects are still found by identifier, group members included, and carry the mark
    // until they are really destroyed.
    for (uint32 iID : aTree) EXPECT_TRUE(pGame->GetObject(iID, 0)->IsBeingDestroyed());
    pModel->Release();
}

TEST_F(GameRuntimeObjectTest, ObjectsAreFoundByScene)
{
    pGame->AddReferencedScene("Level1", 0);
    Scene* pLevel = pGame->GetReferencedScene("Level1");
    const uint32 iKey = Game::ComputeSceneKey("Level1");
    Object* pRock = Objects().CreateObject(0u, 0);
    pLevel->AddObject(pRock);
    pRock->Release();
    Object* pRuntime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    pLevel->AddObject(pRuntime);
    EXPECT_EQ(0x80000008u, pRuntime->GetID()) << "a runtime object keeps its identifier in a scene";

    EXPECT_EQ(nullptr, pGame->GetObject(pRock->GetID(), iKey)) << "referenced but not loaded";
    // The flag is set by hand because there is no scene file to load. Lookups by scene key answer
    // null until it is there, even for an object that is already in the scene.
    pLevel->AddStateFlags(Scene::kStateLoaded);
    EXPECT_EQ(pRock, pGame->GetObject(pRock->GetID(), iKey));
    // A runtime object in a scene can be found both ways, through the scene's key and through key
    // 0. The plain object above is found through its scene only.
    EXPECT_EQ(pRuntime, pGame->GetObject(0x80000008, iKey));
    EXPECT_EQ(pRuntime, pGame->GetObject(0x80000008, 0));
    EXPECT_EQ(nullptr, pGame->GetObject(pRock->GetID(), 0)) << "not a runtime object";
    EXPECT_EQ(nullptr, pGame->GetObject(pRock->GetID(), iKey + 1));

    uint32 iScene = 0, iObject = 0;
    EXPECT_TRUE(pGame->GetObjectIDs(pRock, iScene, iObject));
    EXPECT_EQ(iKey, iScene);
    EXPECT_EQ(pRock->GetID(), iObject);

    // Message delivery finds an object only through the current game, and
    // only while it counts as active and has an AI controller.
    AIModel* pBrain = NewAIModel("Brains/RockAI");
    // The controller has to be created before an AI instance can be added to the object.
    pRock->CreateAIController();
    pRock->GetAIController()->AddAIInstance(pBrain);
    EXPECT_EQ(nullptr, pGame->FindObjectAIInstance(iKey, pRock->GetID(), "RockAI")) << "no current game";
    // The lookup that failed one line earlier succeeds once this is the kernel's current game,
    // with nothing else changed.
    Kernel::GetInstance()->SetCurrentGame(pGame);
    AIInstance* pInstance = pGame->FindObjectAIInstance(iKey, pRock->GetID(), "RockAI");
    EXPECT_NE(nullptr, pInstance);
    pRock->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    EXPECT_EQ(nullptr, pGame->FindObjectAIInstance(iKey, pRock->GetID(), "RockAI")) << "inactive";
    pRock->AddFlags(Object::kFlagAIWhileInactive);
    EXPECT_EQ(pInstance, pGame->FindObjectAIInstance(iKey, pRock->GetID(), "RockAI"));
    // The model was made as Brains/RockAI, but its instance answers to RockAI, without the folder
    // part.
    EXPECT_EQ(nullptr, pGame->FindObjectAIInstance(iKey, pRock->GetID(), "Brains/RockAI"));
    // The current game is state of the kernel, shared beyond this test, so it is cleared before
    // the fixture lets the game go.
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    pBrain->Release();
}

TEST_F(GameRuntimeObjectTest, ReferencedScenes)
{
    EXPECT_FALSE(pGame->IsModified());
    EXPECT_TRUE(pGame->AddReferencedScene("Menu", Game::SceneRef::kFlagExternal));
    EXPECT_TRUE(pGame->IsModified());
    // Adding a name again answers true but changes nothing: the count below is 3 for four calls,
    // and Menu still has the external flag.
    EXPECT_TRUE(pGame->AddReferencedScene("Menu", 0)) << "one entry, first flags kept";
    EXPECT_TRUE(pGame->AddReferencedScene("Ride", 0));
    EXPECT_TRUE(pGame->AddReferencedScene("Bonus", Game::SceneRef::kFlagRuntime));
    ASSERT_EQ(3u, pGame->GetReferencedSceneCount());
    EXPECT_EQ(3u, Scenes().GetSceneCount());
    // The one reference is the game's. Asking for the scene does not add another, so the caller
    // has nothing to release.
    EXPECT_EQ(1, pGame->GetReferencedScene("Menu")->GetRefCount());
    EXPECT_EQ(nullptr, pGame->GetReferencedScene("Nowhere"));
    EXPECT_EQ(nullptr, pGame->GetReferencedSceneNameAt(3));

    // Table order is key order; each entry is found under its name's key.
    uint32 iMenu = 0, iRide = 0;
    // The entries are sorted by a key computed from the name, not by order of insertion, so the
    // positions of Menu and Ride are looked up here instead of assumed. The strict comparison of
    // neighbours also rules out two equal keys.
    for (uint32 i = 0; i < 3; i++)
    {
        const std::string sName = pGame->GetReferencedSceneNameAt(i);
        EXPECT_EQ(pGame->GetReferencedScene(sName.c_str()), pGame->GetReferencedSceneAt(i).pScene);
        if (sName == "Menu") iMenu = i;
        if (sName == "Ride") iRide = i;
        if (i)
        {
            EXPECT_LT(Game::ComputeSceneKey(pGame->GetReferencedSceneNameAt(i - 1)),
                      Game::ComputeSceneKey(sName.c_str()));
        }
    }
    EXPECT_EQ((uint32)Game::SceneRef::kFlagExternal, pGame->GetReferencedSceneAt(iMenu).iFlags);

    // No scene file is there: only a scene that is not external fails the
    // whole load, and a runtime scene is not loaded at all.
    GameLog oLog;
    EXPECT_FALSE(pGame->LoadAllReferencedScenes());
    EXPECT_FALSE(pGame->GetReferencedScene("Menu")->IsLoaded());
    EXPECT_FALSE(pGame->GetReferencedScene("Ride")->IsLoaded());
    EXPECT_EQ(0, oLog.CountContaining("'Bonus'"));
    // Ride still cannot be loaded. Marking it external is the only change, and it is enough to
    // turn the overall answer from false to true.
    pGame->SetReferencedSceneExternalAt(iRide, true);
    EXPECT_TRUE(pGame->LoadAllReferencedScenes());

    const uint32 iKey = Game::ComputeSceneKey("Ride");
    pGame->UnloadReferencedScene(iKey);
    // A repeated request is not queued twice, so one entry is expected.
    pGame->UnloadReferencedScene(iKey);
    EXPECT_EQ(1u, pGame->GetSceneUnloadRequests().GetCount());

    Object* pProp = Objects().CreateObject(0u, 0);
    pGame->GetReferencedScene("Ride")->AddObject(pProp);
    pProp->Release();
    // Unloading empties the scenes but keeps the references, so the entries and their scenes are
    // still there to be removed below.
    pGame->UnloadAllReferencedScenes();
    EXPECT_EQ(0u, pGame->GetReferencedScene("Ride")->GetObjectCount()) << "cleared";
    EXPECT_EQ(3u, pGame->GetReferencedSceneCount()) << "still referenced";

    EXPECT_TRUE(pGame->RemoveReferencedScene("Ride"));
    EXPECT_FALSE(pGame->RemoveReferencedScene("Ride"));
    EXPECT_EQ(2u, Scenes().GetSceneCount()) << "the game's reference was the last";
    pGame->RemoveAllReferencedScenes();
    EXPECT_EQ(0u, pGame->GetReferencedSceneCount());
    EXPECT_EQ(0u, Scenes().GetSceneCount());
}

TEST_F(GameRuntimeObjectTest, DefaultPlayerModels)
{
    AIModel* aModels[3] = {NewAIModel("A"), NewAIModel("B"), NewAIModel("C")};
    EXPECT_FALSE(pGame->AddDefaultPlayerAIModel(nullptr));
    for (AIModel* p : aModels) EXPECT_TRUE(pGame->AddDefaultPlayerAIModel(p));
    EXPECT_FALSE(pGame->AddDefaultPlayerAIModel(aModels[1])) << "listed already";
    // One reference is the test's and one the list's. The refused second addition must not have
    // taken a third.
    EXPECT_EQ(2, aModels[1]->GetRefCount());
    // The list goes from A, B, C to C, B, A by the swap, and to C, A once index 1 is removed,
    // which also returns B's reference.
    pGame->SwapDefaultPlayerAIModels(0, 2);
    pGame->RemoveDefaultPlayerAIModelAt(1);
    ASSERT_EQ(2u, pGame->GetDefaultPlayerAIModelCount());
    EXPECT_EQ(aModels[2], pGame->GetDefaultPlayerAIModelAt(0));
    EXPECT_EQ(aModels[0], pGame->GetDefaultPlayerAIModelAt(1));
    EXPECT_EQ(1, aModels[1]->GetRefCount());
    pGame->RemoveAllDefaultPlayerAIModels();
    for (AIModel* p : aModels) EXPECT_EQ(1, p->GetRefCount());

    ObjectModel* pBody = NewModel("Body", 0);
    pGame->SetModified(false);
    pGame->SetDefaultPlayerMainObjectModel(pBody);
    // Setting the same model again must leave the count at 2, the test's reference and the game's.
    pGame->SetDefaultPlayerMainObjectModel(pBody);
    EXPECT_EQ(2, pBody->GetRefCount());
    EXPECT_TRUE(pGame->IsModified());
    pGame->SetModified(false);
    pGame->SetDefaultPlayerMainCameraModel(nullptr);
    EXPECT_FALSE(pGame->IsModified()) << "unchanged";
    Array<ObjectModel*> aFound;
    // The answer tells whether anything was added to the array. The second search uses the same
    // array, finds the body model already listed and so answers false.
    EXPECT_TRUE(pGame->SearchReferencedObjectModels(Object::kTypeAll, aFound, false));
    EXPECT_FALSE(pGame->SearchReferencedObjectModels(Object::kTypeAll, aFound, false)) << "no duplicates";
    EXPECT_EQ(1u, aFound.GetCount());
    pGame->SetDefaultPlayerMainObjectModel(nullptr);
    EXPECT_EQ(1, pBody->GetRefCount());

    pBody->Release();
    for (AIModel* p : aModels) p->Release();
}

TEST_F(GameRuntimeObjectTest, AdditionalReferencesAndForcedLoads)
{
    // The resource factory keeps the storage of its name tables: made here
    // before counting.
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    // The fixture's game is let go first, so the new one made after the warm-up is counted from
    // its very beginning. It is stored in pGame again, where the fixture expects it.
    pGame->Release();
    pResources->CreatePersistantResource(Resource::kTypeAIModel, "Warm")->Release();
    // A load, which the additional sound reference below asks for, grows the
    // kernel's pack-name stack once.
    EXPECT_EQ(nullptr, pResources->GetResource(Resource::kTypeSound, "Warm"));
    // So does the kernel's list of textures, grown by the first texture made.
    EXPECT_EQ(nullptr, pResources->GetResource(Resource::kTypeTexture, "Warm"));
    oMemory.Rebase();
    pGame = NewGame();

    pGame->AddAdditionalResourceReference(Resource::kTypeTexture, "Sky");
    pGame->AddAdditionalResourceReference(Resource::kTypeTexture, "Sky");
    // Type and name together identify a reference: the sound Sky is a separate entry from the
    // texture Sky, while the repeated texture is dropped. That makes three entries from four
    // calls.
    pGame->AddAdditionalResourceReference(Resource::kTypeSound, "Sky");
    pGame->AddAdditionalResourceReference(Resource::kTypeTexture, "Sea");
    EXPECT_EQ(3u, pGame->GetAdditionalResourceReferenceCount());
    EXPECT_TRUE(pGame->HasAdditionalResourceReference(Resource::kTypeSound, "Sky"));
    EXPECT_FALSE(pGame->HasAdditionalResourceReference(Resource::kTypeMusic, "Sky"));
    pGame->RemoveAdditionalResourceReference(Resource::kTypeTexture, "Sky");
    EXPECT_STREQ("Sea", pGame->GetAdditionalResourceReferenceAt(1).sName.GetBuffer()) << "order kept";
    pGame->SetModified(false);
    // Two entries are left, so index 7 is out of range and nothing is removed.
    pGame->RemoveAdditionalResourceReferenceAt(7);
    EXPECT_TRUE(pGame->IsModified()) << "every removal marks the game, changed or not";

    pGame->AddAdditionalObjectModelReference("Tree");
    pGame->AddAdditionalObjectModelReference("Tree");
    pGame->AddAdditionalObjectModelReference("Bush");
    EXPECT_EQ(2u, pGame->GetAdditionalObjectModelReferenceCount());
    pGame->RemoveAdditionalObjectModelReferenceAt(0);
    EXPECT_FALSE(pGame->HasAdditionalObjectModelReference("Tree"));
    EXPECT_TRUE(pGame->HasAdditionalObjectModelReference("Bush"));

    // Forced loads hold one reference whatever the number of requests.
    Resource* pBrain = pResources->CreatePersistantResource(Resource::kTypeAIModel, "Brain");
    ASSERT_NE(nullptr, pBrain);
    EXPECT_TRUE(pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, "Brain", true));
    EXPECT_TRUE(pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, "Brain", true));
    EXPECT_EQ(2, pBrain->GetRefCount());
    EXPECT_EQ(1u, pGame->GetForcedResourceCount());
    // One call to let go undoes both requests, since they shared a single reference.
    EXPECT_TRUE(pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, "Brain", false));
    EXPECT_EQ(1, pBrain->GetRefCount());
    EXPECT_EQ(0u, pGame->GetForcedResourceCount());
    // Forced once more so that the reset at the end has something to let go of.
    EXPECT_TRUE(pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, "Brain", true));

    // The editor's search lists the resource once, with its type.
    Array<ResourceRef> aRefs;
    pGame->AddAdditionalResourceReference(Resource::kTypeAIModel, "Brain");
    EXPECT_TRUE(pGame->SearchReferencedResources(Resource::kTypeAIModel, aRefs, false, false));
    // The wider search adds nothing to the array: Brain is listed already, and the sound Sky and
    // the texture Sea, still referenced, do not appear.
    EXPECT_FALSE(pGame->SearchReferencedResources(Resource::kTypeAll, aRefs, false, false));
    ASSERT_EQ(1u, aRefs.GetCount());
    EXPECT_EQ(Resource::kTypeAIModel, aRefs[0].eType);

    ObjectModel* pTree = NewModel("Tree", 0);
    EXPECT_TRUE(pGame->ForceObjectModelToBeLoaded("Tree", true));
    EXPECT_TRUE(pGame->ForceObjectModelToBeLoaded("Tree", true));
    EXPECT_EQ(2, pTree->GetRefCount());
    GameLog oLog;
    EXPECT_FALSE(pGame->ForceObjectModelToBeLoaded("Missing", true));
    EXPECT_EQ(1, oLog.Count("W0 Cannot load object model 'Missing'"));
    // Letting go of a model that was not forced counts as success, unlike forcing one that cannot
    // be found.
    EXPECT_TRUE(pGame->ForceObjectModelToBeLoaded("Missing", false)) << "nothing to let go";

    // A reset lets every forced load go.
    pGame->Reset();
    EXPECT_EQ(1, pBrain->GetRefCount());
    EXPECT_EQ(1, pTree->GetRefCount());
    pTree->Release();
    pBrain->Release();
}

// A whole session: players in scenes, runtime objects, groups and forced
// loads; destroying them leaves the factories empty and the memory as it was.
TEST_F(GameRuntimeObjectTest, NothingIsLeftBehind)
{
    ObjectModel* pSquad = NewGroupModel();
    ObjectModel* pEye = NewModel("Eye", Object::kTypeCamera);
    AIModel* pBrain = NewAIModel("Brain", {"onUserEnterScene"});
    pGame->AddDefaultPlayerAIModel(pBrain);
    pGame->SetDefaultPlayerMainObjectModel(pSquad);
    pGame->SetDefaultPlayerMainCameraModel(pEye);
    pGame->AddReferencedScene("World", 0);
    Scene* pWorld = pGame->GetReferencedScene("World");
    pGame->Run();

    GamePlayer* pHost = pGame->GetDefaultPlayer();
    pHost->SetScene(pWorld);
    GamePlayer* pGuest = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
    pGuest->GetAIController()->AddAIInstance(pBrain);
    pGuest->SetScene(pWorld);
    // The guest uses a camera that belongs to the host, so stopping has to cope with one player
    // referring to another's object.
    pGuest->SetActiveCamera(pHost->GetMainCamera());
    for (int i = 0; i < 3; i++)
        pWorld->AddObject(pGame->CreateRuntimeObject(pSquad, Game::kNextRuntimeObjectID));
    // The identifier names the root of a squad, so one recursive request queues five objects.
    // Which object holds it depends on how many were numbered before, so changing the set-up above
    // can move it.
    pGame->DestroyRuntimeObject(0x8000000E, true, true);
    pGame->ForceObjectModelToBeLoaded("Eye", true);
    // The three squads alone make 15 objects. More than that shows that the players' objects are
    // in the scene as well.
    EXPECT_GT(pWorld->GetObjectCount(), 15u);

    EXPECT_EQ(5u, pGame->GetRuntimeObjectsAwaitingDestruction().GetCount());
    // Stopped before any frame has run, so the queue is still full at this point and the reset has
    // to empty it.
    pGame->Stop();
    EXPECT_EQ(0u, pGame->GetPlayerCount());
    EXPECT_EQ(0u, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(0u, pGame->GetRuntimeObjectsAwaitingDestruction().GetCount())
        << "identifiers numbered again after the reset are not destroyed by the next frame";
    EXPECT_EQ(0u, pWorld->GetObjectCount());
    EXPECT_EQ(1, pWorld->GetRefCount()) << "the game's reference only";
    // Five objects belong to the squad model and one to the camera model.
    EXPECT_EQ(6u, Objects().GetObjectCount()) << "the models' own objects only";

    // The game is run again and released without a stop, so the release has to clean up a running
    // game by itself.
    pGame->Run();
    pGame->Release();
    // Tells the fixture that there is no game left for it to release.
    pGame = nullptr;
    pSquad->Release();
    pEye->Release();
    pBrain->Release();
}

} // namespace
