/*
 * Exercises the life of players within a game: creation and identifiers, the local and drawing
 * orders, moving between scenes, camera slots, sound settings, preloading and renumbering. A
 * player is found through the game by its identifier, and a scene keeps its own list of the
 * identifiers inside it, so many checks compare the two sides. Objects, scenes and AI models are
 * reference counted, and a test gives up the references it created itself once the player or scene
 * holds its own. Several tests run a sequence of steps in which each one starts from the state the
 * previous one left.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "GameTestSupport.h"

#include <algorithm>
#include <functional>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;
using QelTest::GameSupport::OneGameTest;

namespace
{

class GamePlayerTest : public OneGameTest
{
protected:
    // Runs on top of each test's own checks: an object or scene still registered here means that a
    // reference was not given back.
    void CheckLeftovers() override
    {
        EXPECT_EQ(0u, Objects().GetObjectCount()) << "objects left behind";
        EXPECT_EQ(0u, Scenes().GetSceneCount()) << "scenes left behind";
    }

    std::vector<uint32> LocalOrder() const
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
            a.push_back(pGame->GetLocalPlayerAt(i)->GetID());
        return a;
    }
    // Walks the same players as LocalOrder, with the same count, but through the accessor sorted
    // for drawing. Comparing the two separates drawing order from identifier order.
    std::vector<uint32> RenderOrder() const
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pGame->GetLocalPlayerCount(); i++)
            a.push_back(pGame->GetLocalPlayerByRenderPriorityAt(i)->GetID());
        return a;
    }
    // Returns identifiers and not players, because that is what a scene stores. The list can
    // therefore lag behind after a player is renumbered.
    static std::vector<uint32> ScenePlayers(const Scene* p)
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < p->GetPlayerCount(); i++) a.push_back(p->GetPlayerAt(i));
        return a;
    }
};

TEST_F(GamePlayerTest, FreeIdentifiersAreFoundFromTheCountDown)
{
    const struct
    {
        // The search starts at the number of players and goes down until an identifier is free.
        // With {0, 1, 3} it tries 3, which is taken, and settles on 2; with {1, 2} it goes 2, 1,
        // 0; with {5, 9} it takes 2 at once. It cannot fail, since n players cannot fill the n + 1
        // identifiers from 0 to n.
        std::vector<uint32> aExisting;
        uint32 iExpected;
    } aCases[] = {
        {{}, 0}, {{0, 1}, 2}, {{0, 2}, 1}, {{1}, 0}, {{1, 2}, 0}, {{0, 1, 3}, 2}, {{5, 9}, 2},
    };
    for (const auto& c : aCases)
    {
        pGame->DestroyAllPlayers();
        for (uint32 i : c.aExisting) ASSERT_NE(nullptr, pGame->CreatePlayer(i, 0, 0));
        GamePlayer* p = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.iExpected, p->GetID()) << c.aExisting.size() << " players before";
        EXPECT_EQ(pGame, p->GetGame());
    }
    // An identifier in use gives its player back.
    GamePlayer* pFirst = pGame->GetPlayerAt(0);
    EXPECT_EQ(pFirst, pGame->CreatePlayer(pFirst->GetID(), 0, 0));
    // The last case left 5, 9 and the new 2. Asking for an identifier in use must not add a fourth
    // player.
    EXPECT_EQ(3u, pGame->GetPlayerCount());
}

TEST_F(GamePlayerTest, LocalPlayersAreDrawnByPriorityThenIdentifier)
{
    const struct
    {
        std::vector<std::pair<uint32, uint8>> aPlayers; // identifier, priority
        // A higher priority is drawn first and equal priorities go by the lower identifier. In the
        // last case 255 and 128 put 1 and 3 in front, then 0 and 2 share 10 and follow in
        // identifier order.
        std::vector<uint32> aRenderOrder;
    } aCases[] = {
        {{{0, 200}, {1, 100}}, {0, 1}},
        {{{0, 100}, {1, 200}}, {1, 0}},
        {{{3, 127}, {1, 127}, {2, 127}}, {1, 2, 3}},
        {{{0, 10}, {1, 255}, {2, 10}, {3, 128}}, {1, 3, 0, 2}},
    };
    for (const auto& c : aCases)
    {
        pGame->DestroyAllPlayers();
        for (const auto& p : c.aPlayers) pGame->CreatePlayer(p.first, 0, 0)->SetRenderPriority(p.second);
        EXPECT_EQ(c.aRenderOrder, RenderOrder());
        // The local list ignores priority and creation order, so sorting the expected identifiers
        // gives what it must hold. The third case creates player 3 first to show this.
        std::vector<uint32> aByID = c.aRenderOrder;
        std::sort(aByID.begin(), aByID.end());
        EXPECT_EQ(aByID, LocalOrder());
    }
    // A priority change reorders at once.
    pGame->GetPlayer(2)->SetRenderPriority(255);
    EXPECT_EQ((std::vector<uint32>{1, 2, 3, 0}), RenderOrder());
}

TEST_F(GamePlayerTest, RemotePlayersStayOffTheLocalLists)
{
    pGame->CreatePlayer(0, 0, 0);
    // The remote player sits between two local ones, so a list built by position instead of by the
    // local flag would show it.
    pGame->CreatePlayer(1, 0, 0)->SetLocal(false);
    pGame->CreatePlayer(2, 0, 0);
    EXPECT_EQ((std::vector<uint32>{0, 2}), LocalOrder());

    GameLog oLog;
    EXPECT_TRUE(pGame->DestroyPlayer(1));
    EXPECT_EQ((std::vector<uint32>{0, 2}), LocalOrder());
    EXPECT_TRUE(pGame->DestroyPlayer(2));
    EXPECT_EQ((std::vector<uint32>{0}), LocalOrder());
    EXPECT_FALSE(pGame->DestroyPlayer(2));
    EXPECT_EQ(1, oLog.Count("M6 Destroyed player 1"));
    // Both the remote and the local player are noted as disconnected when destroyed.
    EXPECT_TRUE(pGame->GetNewlyDisconnectedPlayers().Contains(1));
    EXPECT_TRUE(pGame->GetNewlyDisconnectedPlayers().Contains(2));

    // Turning a player remote must take it off the local list without destroying it.
    pGame->GetPlayer(0)->SetLocal(false);
    EXPECT_EQ(0u, pGame->GetLocalPlayerCount());
}

TEST_F(GamePlayerTest, MovingBetweenScenesTakesTheMainObjectsAlong)
{
    ASSERT_TRUE(pGame->AddReferencedScene("Scenes/A", 0));
    ASSERT_TRUE(pGame->AddReferencedScene("Scenes/B", 0));
    Scene* pA = pGame->GetReferencedScene("Scenes/A");
    Scene* pB = pGame->GetReferencedScene("Scenes/B");
    struct Changes
    {
        std::vector<uint32> a;
    } oChanges;
    pGame->SetPlayerSceneChangedCallback(
        [](GamePlayer* p, void* o) { static_cast<Changes*>(o)->a.push_back(p->GetID()); }, &oChanges);

    GamePlayer* pPlayer = pGame->CreatePlayer(0, 0, 0);
    Object* pBody = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    Object* pEye = Objects().CreateObject(Object::kTypeCamera, 0);
    pEye->SetID(Game::kNextRuntimeObjectID | 0x100);
    pPlayer->SetMainObject(pBody);
    pPlayer->SetMainCamera(pEye);
    // The player's camera slot holds its own reference by now, so the one from CreateObject can
    // go.
    pEye->Release();
    // A scene object that a user leaving deactivates.
    Object* pTree = Objects().CreateObject(0u, 0);
    pA->AddObject(pTree);
    pTree->Release();

    // Entering a scene does several things at once: both main objects move in, the main camera
    // becomes the scene's active one, the player takes the scene's name checksum as its scene
    // identifier and the scene lists the player.
    pPlayer->SetScene(pA);
    EXPECT_EQ(pA, pBody->GetScene());
    EXPECT_EQ(pA, pEye->GetScene());
    EXPECT_EQ(pEye, pA->GetActiveCamera());
    EXPECT_EQ(pA->GetNameChecksum(), pPlayer->GetSceneID());
    EXPECT_EQ(Game::ComputeSceneKey("Scenes/A"), pPlayer->GetSceneID());
    EXPECT_EQ((std::vector<uint32>{0}), ScenePlayers(pA));

    // A second local user in A keeps it awake when the first leaves.
    GamePlayer* pFriend = pGame->CreatePlayer(1, 0, 0);
    pFriend->SetScene(pA);
    EXPECT_EQ((std::vector<uint32>{0, 1}), ScenePlayers(pA));
    // Player 1 is still in A, so the tree must stay active while player 0's body and camera leave.
    pPlayer->SetScene(pB);
    EXPECT_EQ(pB, pBody->GetScene());
    EXPECT_EQ(pB, pEye->GetScene());
    EXPECT_EQ(nullptr, pA->GetObjectWithID(pBody->GetID()));
    EXPECT_TRUE(pTree->IsActive());
    EXPECT_EQ((std::vector<uint32>{0}), ScenePlayers(pB));

    pFriend->SetScene(nullptr);
    EXPECT_FALSE(pTree->IsActive()) << "the last local user left A";
    EXPECT_EQ(0u, pFriend->GetSceneID());
    // One notice for each real change: player 0 into A, player 1 into A, player 0 into B and
    // player 1 out to no scene.
    EXPECT_EQ((std::vector<uint32>{0, 1, 0, 1}), oChanges.a);

    // The same scene again only forgets the preloading scene.
    Array<String> aNames;
    EXPECT_TRUE(pPlayer->StartScenePreloading(pA, aNames, 0));
    // The player is already in B, so this is no change and the count of notices stays at 4. It
    // only drops the link to A, which goes on preloading until it is stopped by hand below.
    pPlayer->SetScene(pB);
    EXPECT_EQ(nullptr, pPlayer->GetPreloadingScene());
    EXPECT_TRUE(pA->IsPreloading()) << "its preloading is not stopped";
    EXPECT_EQ(4u, oChanges.a.size());
    pA->StopPreloading(true);
    // The callback points at oChanges, which ends with this test, so it must be unregistered
    // first.
    pGame->SetPlayerSceneChangedCallback(nullptr, nullptr);
}

TEST_F(GamePlayerTest, EnteringAUsersSceneTellsTheOtherLocalUsers)
{
    // One model handles onUserEnterScene and the other does not. Both are attached to the host, so
    // a message sent without looking for the handler would show up as an extra entry.
    AIModel* pWatcher = NewAIModel("WatcherAI", {"onUserEnterScene"});
    AIModel* pDeaf = NewAIModel("DeafAI");
    pGame->AddReferencedScene("Arena", 0);
    Scene* pArena = pGame->GetReferencedScene("Arena");
    GamePlayer* pHost = pGame->CreatePlayer(0, 0, 0);
    pHost->GetAIController()->AddAIInstance(pWatcher);
    pHost->GetAIController()->AddAIInstance(pDeaf);
    GamePlayer* pRemote = pGame->CreatePlayer(2, 0, 0);
    pRemote->SetLocal(false);
    // The remote player gets the watching model as well, so its silence can only come from its not
    // being local.
    pRemote->GetAIController()->AddAIInstance(pWatcher);
    // The order of entry decides the count: the host enters an empty scene, then the remote player
    // and the guest each cause one message to the host.
    pHost->SetScene(pArena);
    pRemote->SetScene(pArena);

    GamePlayer* pGuest = pGame->CreatePlayer(1, 0, 0);
    pGuest->SetScene(pArena);
    const auto aPosted =
        QelTest::GameSupport::ReadUserMessages(pGame->GetMessageManager()->GetDelayedQueue(), true);
    // The host's watcher hears of the remote user and of the guest; nobody
    // hears of the host, the remote user's models are not run here.
    ASSERT_EQ(2u, aPosted.size());
    for (const auto& m : aPosted)
    {
        EXPECT_EQ(0u, m.iTarget);
        EXPECT_EQ("WatcherAI", m.sModel);
        EXPECT_EQ("onUserEnterScene", m.sFirstArgument);
    }
    EXPECT_EQ((std::vector<uint32>{0, 1, 2}), ScenePlayers(pArena));
    pWatcher->Release();
    pDeaf->Release();
}

TEST_F(GamePlayerTest, CameraSlotsTakeOnlyCameras)
{
    GamePlayer* pPlayer = pGame->CreatePlayer(0, 0, 0);
    Object* pCamera = Objects().CreateObject(Object::kTypeCamera, 0);
    Object* pShape = Objects().CreateObject(Object::kTypeGroup, 0);
    pCamera->RemoveRuntimeFlags(Object::kRuntimeFlagActive);

    // Pointers to member functions let the same checks run on both slots.
    const struct
    {
        void (GamePlayer::*pSet)(Object*);
        Object* (GamePlayer::*pGet)() const;
        const char* pWhat;
    } aSlots[] = {
        {&GamePlayer::SetMainCamera, &GamePlayer::GetMainCamera, "main camera"},
        {&GamePlayer::SetActiveCamera, &GamePlayer::GetActiveCamera, "active camera"},
    };
    for (const auto& s : aSlots)
    {
        (pPlayer->*s.pSet)(pCamera);
        EXPECT_EQ(pCamera, (pPlayer->*s.pGet)()) << s.pWhat;
        (pPlayer->*s.pSet)(pShape);
        EXPECT_EQ(nullptr, (pPlayer->*s.pGet)()) << s.pWhat << ": a non-camera clears the slot";
        // A refused object must not be retained: the only reference left is the one from
        // CreateObject.
        EXPECT_EQ(1, pShape->GetRefCount()) << s.pWhat;
    }
    pPlayer->SetActiveCamera(pCamera);
    EXPECT_TRUE(pCamera->IsActive()) << "the active camera is marked active";
    pPlayer->SetMainCamera(pCamera);
    EXPECT_TRUE(pCamera->HasFlags(Object::kFlagTemporary));
    // Counted once the camera is already in the slot, so setting it again must leave the number as
    // it is.
    const int32 iRefs = pCamera->GetRefCount();
    pPlayer->SetMainCamera(pCamera);
    EXPECT_EQ(iRefs, pCamera->GetRefCount()) << "the same object takes no second reference";

    // The main object slot takes anything and marks it temporary.
    pPlayer->SetMainObject(pShape);
    EXPECT_EQ(pShape, pPlayer->GetMainObject());
    EXPECT_TRUE(pShape->HasFlags(Object::kFlagTemporary));

    // The render entry's camera: the active one, else the main one.
    pGame->AddReferencedScene("Hall", 0);
    Scene* pHall = pGame->GetReferencedScene("Hall");
    Object* pOther = Objects().CreateObject(Object::kTypeCamera, 0);
    pPlayer->SetScene(pHall);
    // With both slots filled the active camera wins. Clearing it below makes SetupCamera fall back
    // to the main camera, which is still pCamera from the earlier step.
    pPlayer->SetActiveCamera(pOther);
    pPlayer->SetupCamera();
    EXPECT_EQ(pOther, pHall->GetActiveCamera());
    pPlayer->SetActiveCamera(nullptr);
    pPlayer->SetupCamera();
    EXPECT_EQ(pCamera, pHall->GetActiveCamera());

    pCamera->Release();
    pShape->Release();
    pOther->Release();
}

TEST_F(GamePlayerTest, SettingsAndTheSoundDiffusionList)
{
    GamePlayer* pPlayer = pGame->CreatePlayer(0, 0, 0);
    EXPECT_EQ(127, pPlayer->GetRenderPriority());
    EXPECT_TRUE(pPlayer->IsRenderingEnabled());
    EXPECT_STREQ("Default", pPlayer->GetEnvironmentName().GetBuffer());

    // Negative factors and distances are raised to 0, not rejected, so the previous value does not
    // survive.
    pPlayer->SetSoundSourceRolloffFactor(-3.0f);
    pPlayer->SetSoundSourceReferenceDistance(-1.0f);
    EXPECT_FLOAT_EQ(0.0f, pPlayer->GetSoundSourceRolloffFactor());
    EXPECT_FLOAT_EQ(0.0f, pPlayer->GetSoundSourceReferenceDistance());
    pPlayer->SetSoundSourceRolloffFactor(2.5f);
    EXPECT_FLOAT_EQ(2.5f, pPlayer->GetSoundSourceRolloffFactor());

    GFXViewport oHalf;
    oHalf.fWidth = 0.5f;
    pPlayer->SetViewport(&oHalf);
    EXPECT_FLOAT_EQ(0.5f, pPlayer->GetViewport().fWidth);
    // Null stands for the full viewport, so the width returns to 1 instead of staying at the half
    // set above.
    pPlayer->SetViewport(nullptr);
    EXPECT_FLOAT_EQ(1.0f, pPlayer->GetViewport().fWidth);

    const auto bChanged = [&]
    { return (pPlayer->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged) != 0; };
    const struct
    {
        // The steps build on each other's list. Adding 4 twice succeeds both times but changes the
        // list once, and removing 9 from {4, 9, 2} keeps the order of the others.
        std::function<void()> fDo;
        std::vector<uint32> aList;
        bool bChanged;
    } aSteps[] = {
        {[&] { EXPECT_TRUE(pPlayer->AddUserToSoundDiffusionList(4)); }, {4}, true},
        {[&] { EXPECT_TRUE(pPlayer->AddUserToSoundDiffusionList(4)); }, {4}, false},
        {[&] { pPlayer->AddUserToSoundDiffusionList(9); }, {4, 9}, true},
        {[&] { pPlayer->AddUserToSoundDiffusionList(2); }, {4, 9, 2}, true},
        {[&] { pPlayer->RemoveUserFromSoundDiffusionList(9); }, {4, 2}, true},
        {[&] { pPlayer->RemoveUserFromSoundDiffusionList(7); }, {4, 2}, false},
        {[&] { pPlayer->EmptySoundDiffusionList(); }, {}, true},
        {[&] { pPlayer->EmptySoundDiffusionList(); }, {}, false},
    };
    for (const auto& s : aSteps)
    {
        // Cleared before each step so that the flag reports this step alone and not an earlier
        // change.
        pPlayer->ClearSoundDiffusionListChanged();
        s.fDo();
        const Array<uint32>& a = pPlayer->GetSoundDiffusionList();
        EXPECT_EQ(s.aList, std::vector<uint32>(a.GetItems(), a.GetItems() + a.GetCount()));
        EXPECT_EQ(s.bChanged, bChanged());
    }

    // Nothing is recorded for streaming on this device.
    Buffer oOut;
    // The 9s are markers: with nothing recorded the call must leave the output arguments alone,
    // and a written value would show.
    uint8 iChannels = 9;
    uint16 iFrequency = 9;
    pPlayer->FlushSoundDiffusionCaptureStream(oOut, iChannels, iFrequency);
    EXPECT_EQ(0u, oOut.GetSize());
    EXPECT_EQ(9, iChannels);
}

TEST_F(GamePlayerTest, PreloadingAnotherScene)
{
    pGame->AddReferencedScene("Here", 0);
    pGame->AddReferencedScene("There", 0);
    pGame->AddReferencedScene("Elsewhere", 0);
    Scene* pHere = pGame->GetReferencedScene("Here");
    Scene* pThere = pGame->GetReferencedScene("There");
    Scene* pElsewhere = pGame->GetReferencedScene("Elsewhere");
    GamePlayer* pPlayer = pGame->CreatePlayer(0, 0, 0);
    pPlayer->SetScene(pHere);
    Array<String> aNames;

    // -1 means that nothing is being preloaded, while 0 means that a preloading has begun and made
    // no progress.
    EXPECT_FLOAT_EQ(-1.0f, pPlayer->GetScenePreloadingStatus());
    EXPECT_TRUE(pPlayer->StartScenePreloading(pThere, aNames, 0));
    EXPECT_FLOAT_EQ(0.0f, pPlayer->GetScenePreloadingStatus());
    EXPECT_FALSE(pPlayer->StartScenePreloading(pHere, aNames, 0)) << "the current scene";
    EXPECT_EQ(pThere, pPlayer->GetPreloadingScene()) << "the preloading under way is untouched";
    EXPECT_TRUE(pThere->IsPreloading());
    EXPECT_TRUE(pPlayer->StartScenePreloading(pThere, aNames, 0)) << "already preloading";
    EXPECT_TRUE(pPlayer->StartScenePreloading(pElsewhere, aNames, 0));
    EXPECT_FALSE(pThere->IsPreloading()) << "a new preloading stops the former";
    // Stopped by hand so that the scene is not left preloading when the test ends.
    pElsewhere->StopPreloading(true);
}

TEST_F(GamePlayerTest, IdentifierChanges)
{
    pGame->AddReferencedScene("Lobby", 0);
    Scene* pLobby = pGame->GetReferencedScene("Lobby");
    GamePlayer* pZero = pGame->CreatePlayer(0, 0, 0);
    // Holds 3 so that the test has an identifier that is already taken.
    pGame->CreatePlayer(3, 0, 0);
    pZero->SetScene(pLobby);

    GameLog oLog;
    EXPECT_TRUE(pGame->SetPlayerID(0, 0));
    // The call fails and yet has an effect: player 0 keeps its identifier while the default
    // identifier moves to 3. A caller cannot take false to mean that nothing changed.
    EXPECT_FALSE(pGame->SetPlayerID(0, 3)) << "taken";
    EXPECT_EQ(3u, pGame->GetDefaultPlayerID()) << "the default identifier follows even so";
    EXPECT_EQ(pZero, pGame->GetPlayer(0));

    EXPECT_TRUE(pGame->SetPlayerID(0, 5));
    EXPECT_EQ(pZero, pGame->GetPlayer(5));
    EXPECT_EQ(nullptr, pGame->GetPlayer(0));
    EXPECT_EQ(5u, pZero->GetID());
    // SetPlayerID also renumbers the player in its scene's list. SetDefaultPlayerID further down
    // does not, and the list there still reads 5.
    EXPECT_EQ((std::vector<uint32>{5}), ScenePlayers(pLobby));
    // Zero is written without the 0x prefix that other identifiers get, and the expected text
    // depends on it.
    EXPECT_EQ(1, oLog.Count("M6 Changed default user ID from 00000000 to 0x00000005"));
    EXPECT_TRUE(pGame->SetPlayerID(42, 43)) << "no such player";

    // The default player (3) cannot take 5; the default identifier is 5
    // even so, and then player 5 is the default one and moves, while its
    // scene's list is left to the frame.
    EXPECT_FALSE(pGame->SetDefaultPlayerID(5));
    EXPECT_EQ(5u, pGame->GetDefaultPlayerID());
    EXPECT_TRUE(pGame->SetDefaultPlayerID(7));
    EXPECT_EQ(pZero, pGame->GetPlayer(7));
    EXPECT_EQ(pZero, pGame->GetDefaultPlayer());
    EXPECT_EQ(nullptr, pGame->GetPlayer(5));
    EXPECT_EQ((std::vector<uint32>{5}), ScenePlayers(pLobby));
    EXPECT_EQ(1, oLog.Count("M6 Changed default user ID from 0x00000005 to 0x00000007"));
    // Local players are sorted by their present identifiers, so the renumbered player now comes
    // after 3.
    EXPECT_EQ((std::vector<uint32>{3, 7}), LocalOrder());
}

} // namespace
