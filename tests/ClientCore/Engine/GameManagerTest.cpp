/*
 * Checks what a game manager does with queued work when RunOneFrame pumps it. HUD calls and script
 * commands are first accepted into queues; a frame then types their arguments and starts the named
 * action, or leaves the call waiting while that action still runs. AI events may need two frames
 * to reach the game's immediate queue, and a hook hears them when that queue is flushed. The later
 * tests cover remote players, the game's id and the link to the network manager. Results are read
 * back from action registers, log lines, queue counts and hook logs, so queued work needs its
 * frame before its effects can be checked.
 */
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/MessageTestDoubles.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "GameManagerTestSupport.h"

using namespace Torvane::EngineCore;
using QelTest::GameManagerSupport::GameManagerTest;
using QelTest::GameManagerSupport::Registers;
using QelTest::GameSupport::GameLog;
using Torvane::ClientCore::GameManager;
using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::NetworkManager;

namespace
{

typedef std::vector<std::string> Texts;

// What a hook heard: its argument count and the arguments as text.
struct HookLog
{
    // One entry per call, so the size also tells how often the hook fired; an event without
    // arguments would still add an empty entry.
    std::vector<Texts> aCalls;
    // Static so that it can serve as a plain callback; pUser must be the HookLog that was given at
    // installation, because it is cast back without a check.
    static void Hook(uint8 n, const QelX::AIVariable* a, void* pUser)
    {
        Texts t;
        for (uint32 i = 0; i < n; i++)
        {
            switch (a[i].iType)
            {
            case QelX::AIVariable::kTypeNumber:
                // The cast drops any fraction, so only whole numbers can be told apart in this
                // log: 12.0 becomes "n:12".
                t.push_back("n:" + std::to_string((int)a[i].fNumber));
                break;
            case QelX::AIVariable::kTypeString:
                t.push_back(std::string("s:") + a[i].pString);
                break;
            case QelX::AIVariable::kTypeBoolean:
                t.push_back(std::string("b:") + std::to_string(a[i].bBoolean));
                break;
            default:
                t.push_back("nil");
            }
        }
        static_cast<HookLog*>(pUser)->aCalls.push_back(t);
    }
};

// Arguments of every kind: number i, text "t<i>", or a boolean.
std::vector<QelX::AIVariable> Arguments(uint32 n, std::vector<std::string>& aTexts)
{
    // Sized once, before any c_str() is taken: growing the vector later could move the strings and
    // leave earlier pointers dangling. The caller holds the texts so that they outlive the
    // returned variables.
    aTexts.resize(n);
    std::vector<QelX::AIVariable> a(n);
    for (uint32 i = 0; i < n; i++)
    {
        // The kinds repeat every three: 0 is the number 0, 1 is "t1", 2 is true, 3 is the number
        // 3, 4 is "t4", and 5 is false because 5 is odd.
        if (i % 3 == 0)
            a[i].SetNumber((float)i);
        else if (i % 3 == 1)
        {
            aTexts[i] = "t" + std::to_string(i);
            a[i].SetString(aTexts[i].c_str());
        }
        else
            a[i].SetBoolean(i % 2 == 0);
    }
    return a;
}

// Each argument's text decides its type: outer quotes force a string, so "12" in quotes stays text
// while a bare 12 becomes a number, and true or false become booleans. Only the outer pair of
// quotes is removed, and a lone quote gives an empty string. Of six arguments the first four are
// kept. The log line shows the texts as they were passed, quotes included.
TEST_F(GameManagerTest, HUDCallArgumentsAreTypedByTheirText)
{
    HUDAction* pAction = Tree()->CreateAction("Menu.show");
    const struct
    {
        std::vector<const char*> aTexts;
        Texts aRegisters;
        const char* pLog;
    } aCases[] = {
        {{"\"12\"", "12", "true", "abc"},
         {"s:12", "n:12", "b:1", "s:abc"},
         "Lua call : Menu.show : \"12\", 12, true, abc "},
        {{"\"a\"b\"", "\"", "false", "-1.5"},
         {"s:a\"b", "s:", "b:0", "n:-1.5"},
         "Lua call : Menu.show : \"a\"b\", \", false, -1.5 "},
        {{"x", "1", "2", "3", "4", "5"}, {"s:x", "n:1", "n:2", "n:3"}, "Lua call : Menu.show : x, 1, 2, 3 "},
        {{}, {}, "Lua call : Menu.show :  "},
    };
    for (const auto& c : aCases)
    {
        GameLog oLog;
        // Acceptance only queues the call; the registers are filled by the frame that follows.
        ASSERT_TRUE(pManager->CallHUDAction("Menu.show", (uint32)c.aTexts.size(), c.aTexts.data()));
        pManager->RunOneFrame();
        EXPECT_EQ(c.aRegisters, Registers(pAction)) << c.pLog;
        EXPECT_TRUE(pAction->IsRunning());
        EXPECT_EQ(1, oLog.Count(std::string("M8 ") + c.pLog)) << c.pLog;
        EXPECT_EQ(0u, pManager->GetHUDCallCount());
        // The action has to be idle again before the next case, or that case's call would stay in
        // the queue and its registers would be stale.
        Tree()->StopAction(pAction, false);
    }
    EXPECT_FALSE(pManager->CallHUDAction("", 0, nullptr));
    EXPECT_FALSE(pManager->CallHUDAction(nullptr, 0, nullptr));
}

// The count limits how many pieces are taken from the text: 2 with "a,b,c" gives a and b, and 0
// gives none. A count above the number of pieces adds nothing, so 4 with two pieces fills two
// registers. An empty piece between commas is kept as an empty string, and unlike in HUD calls
// quotes stay part of the text.
TEST_F(GameManagerTest, ScriptCommandsSplitTheirArgumentsAtCommas)
{
    HUDAction* pAction = Tree()->CreateAction("Cmd");
    const struct
    {
        int16 iCount;
        const char* pText;
        Texts aRegisters;
        const char* pLog;
    } aCases[] = {
        {2, "a,b,c", {"s:a", "s:b"}, "Lua call : Cmd(a, b) "},
        {0, "a,b", {}, "Lua call : Cmd() "},
        {3, "1,,false", {"n:1", "s:", "b:0"}, "Lua call : Cmd(1, , false) "},
        {4, "\"q\",x", {"s:\"q\"", "s:x"}, "Lua call : Cmd(\"q\", x) "},
    };
    for (const auto& c : aCases)
    {
        GameLog oLog;
        ASSERT_TRUE(pManager->AddLuaCommand("Cmd", c.iCount, c.pText));
        pManager->RunOneFrame();
        EXPECT_EQ(c.aRegisters, Registers(pAction)) << c.pLog;
        EXPECT_EQ(1, oLog.Count(std::string("M8 ") + c.pLog)) << c.pLog;
        Tree()->StopAction(pAction, false);
    }
    GameLog oLog;
    // Five arguments pass the queueing step and are refused only in the frame, which warns, drops
    // the command and leaves the action idle. A HUD call with too many arguments is cut to four
    // instead.
    ASSERT_TRUE(pManager->AddLuaCommand("Cmd", 5, "1,2,3,4,5"));
    pManager->RunOneFrame();
    EXPECT_EQ(1, oLog.Count("W8 too much LUA arguments (max = 4)"));
    EXPECT_FALSE(pAction->IsRunning());
    EXPECT_EQ(0u, pManager->GetLuaCommandCount());
    EXPECT_FALSE(pManager->AddLuaCommand("", 0, ""));
}

// Both queues hold a call back while its action runs, and retry it each frame without touching the
// running action's registers. A call whose action doesn't exist is dropped, so it can't block
// those behind it.
TEST_F(GameManagerTest, BusyActionsWaitAndMissingOnesAreDropped)
{
    HUDAction* pAction = Tree()->CreateAction("Menu");
    const char* aFirst[] = {"1"};
    const char* aSecond[] = {"2"};
    ASSERT_TRUE(pManager->CallHUDAction("Menu", 1, aFirst));
    ASSERT_TRUE(pManager->CallHUDAction("Menu", 1, aSecond));
    GameLog oLog;
    // One frame looks at both calls: the first starts the action, and the second then finds it
    // running and stays queued.
    pManager->RunOneFrame();
    EXPECT_EQ(Texts{"n:1"}, Registers(pAction));
    EXPECT_EQ(1u, pManager->GetHUDCallCount()) << "the second waits while the action runs";
    EXPECT_EQ(1, oLog.Count("M8 Action Menu already running"));
    pManager->RunOneFrame();
    EXPECT_EQ(1u, pManager->GetHUDCallCount());
    EXPECT_EQ(Texts{"n:1"}, Registers(pAction));
    Tree()->StopAction(pAction, false);
    pManager->RunOneFrame();
    EXPECT_EQ(Texts{"n:2"}, Registers(pAction));
    EXPECT_EQ(0u, pManager->GetHUDCallCount());

    // Script commands wait the same way.
    ASSERT_TRUE(pManager->AddLuaCommand("Menu", 1, "3"));
    // The action is still running from the second HUD call, so the command has to wait for the
    // stop below.
    pManager->RunOneFrame();
    EXPECT_EQ(1u, pManager->GetLuaCommandCount());
    Tree()->StopAction(pAction, false);
    pManager->RunOneFrame();
    EXPECT_EQ(Texts{"n:3"}, Registers(pAction));
    EXPECT_EQ(0u, pManager->GetLuaCommandCount());
    Tree()->StopAction(pAction, false);

    // Cleared so that the counts below cover only the frame in which the missing action is met.
    oLog.Clear();
    ASSERT_TRUE(pManager->CallHUDAction("Nowhere", 0, nullptr));
    ASSERT_TRUE(pManager->CallHUDAction("Menu", 0, nullptr));
    pManager->RunOneFrame();
    EXPECT_EQ(1, oLog.Count("W8 No Action found named Nowhere"));
    EXPECT_TRUE(pAction->IsRunning()) << "the missing action is dropped and the queue goes on";

    // Without a HUD tree every call is dropped with an empty log line.
    Tree()->StopAction(pAction, false);
    // The actions belonged to this tree, so pAction and Tree() must not be used from here on.
    Player()->DestroyHUDTree();
    oLog.Clear();
    ASSERT_TRUE(pManager->CallHUDAction("Menu", 0, nullptr));
    pManager->RunOneFrame();
    EXPECT_EQ(1, oLog.Count("M8 Lua call :  "));
    EXPECT_EQ(0u, pManager->GetHUDCallCount());
}

TEST_F(GameManagerTest, EventsReachTheGameWithinTwoFramesAndHooksGetSixtyFourArguments)
{
    HookLog oHook;
    ASSERT_TRUE(pManager->InstallCurrentUserEventHook("MainAI", "onScore", HookLog::Hook, &oHook));
    // One model and handler pair takes a single hook; a different user pointer doesn't make it a
    // new one.
    EXPECT_FALSE(pManager->InstallCurrentUserEventHook("MainAI", "onScore", HookLog::Hook, nullptr));

    std::vector<std::string> aTexts;
    const std::vector<QelX::AIVariable> a70 = Arguments(70, aTexts);
    ASSERT_TRUE(pManager->AddAIMetaMessage(pGame->GetDefaultPlayerID(), "MainAI", "onScore", 70, a70.data()));
    // Held by reference, so the size and the records read after the frames include what those
    // frames added.
    const CommandBuffer& oQueue = pGame->GetMessageManager()->GetImmediateQueue();
    const uint32 iBefore = oQueue.GetSize();
    pManager->RunOneFrame();
    pManager->RunOneFrame();
    const auto aRecords = QelTest::GameSupport::ReadUserMessages(oQueue, false);
    ASSERT_EQ(1u, aRecords.size()) << "delivered within two frames";
    EXPECT_GT(oQueue.GetSize(), iBefore);
    EXPECT_EQ("MainAI", aRecords[0].sModel);
    EXPECT_EQ("onScore", aRecords[0].sFirstArgument);

    // The game is made the kernel's current one just for the flush, and cleared again afterwards.
    Kernel::GetInstance()->SetCurrentGame(pGame);
    pGame->GetMessageManager()->FlushAIMessages();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    ASSERT_EQ(1u, oHook.aCalls.size());
    const Texts& t = oHook.aCalls[0];
    // Of the 70 arguments the hook gets indexes 0 to 63. The last is a number because 63 is
    // divisible by three, and index 61 leaves a remainder of one, which makes it text.
    ASSERT_EQ(64u, t.size());
    EXPECT_EQ("n:0", t[0]);
    EXPECT_EQ("s:t1", t[1]);
    EXPECT_EQ("b:1", t[2]);
    EXPECT_EQ("s:t61", t[61]);
    EXPECT_EQ("n:63", t[63]);

    // Another handler has no hook; a removed hook hears nothing.
    pManager->RemoveCurrentUserEventHook("MainAI", "onScore");
    ASSERT_TRUE(pManager->AddAIMetaMessage(0, "MainAI", "onScore", 0, nullptr));
    pManager->RunOneFrame();
    pManager->RunOneFrame();
    Kernel::GetInstance()->SetCurrentGame(pGame);
    pGame->GetMessageManager()->FlushAIMessages();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    // Still the one call from before the removal. Installing again then succeeds, which shows that
    // the removal freed the pair.
    EXPECT_EQ(1u, oHook.aCalls.size());
    EXPECT_TRUE(pManager->InstallCurrentUserEventHook("MainAI", "onScore", HookLog::Hook, &oHook));
}

// With no joined session the event stays on this machine, so SendAIMetaMessage calls the hook and
// returns 0. The flush callback turns that into false, and the message manager goes on to call the
// handler as well.
TEST_F(GameManagerTest, WithoutASessionEventsReachTheHookAndTheHandler)
{
    HookLog oHook;
    ASSERT_TRUE(pManager->InstallCurrentUserEventHook("MainAI", "onTap", HookLog::Hook, &oHook));
    QelX::AIVariable a[3];
    a[0].SetNumber(12);
    a[1].SetString("go");
    a[2].SetBoolean(true);
    ASSERT_TRUE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 3, a));
    pManager->RunOneFrame();
    pManager->RunOneFrame();

    // The same records in a manager whose users are doubles, with the game
    // manager as its flush callback.
    using namespace QelTest::AIMessages;
    FakeOwner oOwner;
    RecordingInstance oInstance("main");
    oOwner.PlacePlayerInstance(0, "MainAI", &oInstance);
    MessageManager oMessages(&oOwner);
    oMessages.SetAIMessageFlushCallback([](CommandBuffer& q, void* p)
                                        { return static_cast<GameManager*>(p)->SendAIMetaMessage(q) != 0; },
                                        pManager.get());
    // The game's own message manager hasn't flushed this queue, so the hook's single call comes
    // from the flush of oMessages.
    ASSERT_TRUE(oMessages.SendAIMessageBuffer(pGame->GetMessageManager()->GetImmediateQueue()));
    oMessages.FlushAIMessages();
    ASSERT_EQ(1u, oHook.aCalls.size());
    EXPECT_EQ((Texts{"n:12", "s:go", "b:1"}), oHook.aCalls[0]);
    ASSERT_EQ(1u, oInstance.aCalls.size());
    EXPECT_EQ("onTap", oInstance.aCalls[0].sName);
    EXPECT_EQ((std::vector<std::string>{"12", "'go'", "true"}), oInstance.aCalls[0].aArguments);
}

// Refusals happen when the event is added, before any frame runs: an unset variable, a variable of
// type 4, an empty model or handler name, and a positive count without an array.
TEST_F(GameManagerTest, EventsRefuseWhatTheyCannotCarry)
{
    QelX::AIVariable oNil;
    QelX::AIVariable oHandle;
    oHandle.iType = 4;
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 1, &oNil));
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 1, &oHandle));
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "", "onTap", 0, nullptr));
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "", 0, nullptr));
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 2, nullptr));
    std::vector<std::string> aTexts;
    const std::vector<QelX::AIVariable> aMany = Arguments(255, aTexts);
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 255, aMany.data()))
        << "count + 1 is a byte";
    // 254 is the largest count that fits, since 254 + 1 = 255 is the highest value of a byte,
    // while 255 + 1 would need 256.
    EXPECT_TRUE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 254, aMany.data()));
    const std::string sLong(70000, 'x');
    QelX::AIVariable oLong;
    oLong.SetString(sLong.c_str());
    EXPECT_FALSE(pManager->AddAIMetaMessage(0, "MainAI", "onTap", 1, &oLong)) << "past 65,535 bytes";
    pManager->RunOneFrame();
    pManager->RunOneFrame();
    // Only the event with 254 arguments arrives; the refused ones left no partial record in the
    // queue.
    EXPECT_EQ(1u,
              QelTest::GameSupport::ReadUserMessages(pGame->GetMessageManager()->GetImmediateQueue(), false)
                  .size());
}

// Adding a known remote user again only moves that player to the new scene, without a second log
// line. Local players are exempt: neither adding nor removing them by id changes their scene or
// destroys them.
TEST_F(GameManagerTest, RemotePlayersJoinMoveAndLeave)
{
    EXPECT_EQ(0x1234ABCDu, pManager->GetGameID());
    EXPECT_EQ(5u, pManager->GetNextUserID());
    GameLog oLog;
    pManager->AddGamePlayer(9, 0x77);
    GamePlayer* pRemote = pGame->GetPlayer(9);
    ASSERT_NE(nullptr, pRemote);
    EXPECT_FALSE(pRemote->IsLocal());
    EXPECT_EQ(0x77u, pRemote->GetSceneID());
    // The scene is logged in hexadecimal without a prefix, so 0x77 appears as 77.
    EXPECT_EQ(1, oLog.Count("M116 GameManager::AddNewGamePlayer 9, 77"));
    pManager->AddGamePlayer(9, 0x78);
    EXPECT_EQ(0x78u, pRemote->GetSceneID());
    EXPECT_EQ(1, oLog.CountContaining("AddNewGamePlayer"));
    pManager->AddGamePlayer(0, 0x55);
    EXPECT_EQ(0u, Player()->GetSceneID()) << "a local player keeps its scene";

    pManager->RemoveGamePlayer(0);
    EXPECT_NE(nullptr, pGame->GetPlayer(0)) << "a local player is not destroyed";
    pManager->RemoveGamePlayer(9);
    EXPECT_EQ(nullptr, pGame->GetPlayer(9));

    pManager->AddGamePlayer(11, 1);
    pManager->AddGamePlayer(12, 1);
    pManager->Reset(false);
    EXPECT_EQ(1u, pGame->GetPlayerCount()) << "reset drops the remote players";

    pManager->ChangePlayerID(0, 3);
    // The default player keeps its role under the new id, so the default id follows the change
    // from 0 to 3.
    EXPECT_EQ(3u, pGame->GetDefaultPlayerID());
    EXPECT_STREQ(pManager->GetSavesFolder().GetBuffer(), pManager->GetCurrentSavesFolder().GetBuffer());

    // A game without an id of its own takes one from its name.
    Game* pOther = NewGame();
    pOther->SetName("Ride");
    pManager->SetGame(pOther);
    EXPECT_EQ(Crc32::Compute("Ride") ^ 0x203Cu, pManager->GetGameID());
    // The manager has to let go of the second game before its reference is released below; without
    // a game the id reads 0.
    pManager->SetGame(nullptr);
    EXPECT_EQ(0u, pManager->GetGameID());
    pOther->Release();
    pManager->SetGame(pGame);
}

// Closing a game drops the network manager's requests; a game manager that
// goes leaves no pointer to itself in the network manager.
TEST_F(GameManagerTest, ResetDropsTheRequestsAndTheManagerDetachesAsItGoes)
{
    // Local to the test, so it is destroyed before TearDown runs. The manager is therefore reset
    // inside the test, while this object can still be asked whether the pointer to it is gone.
    NetworkManager oNetwork;
    ASSERT_TRUE(oNetwork.Init(nullptr, pManager.get()));
    // Replaces the null network manager from SetUp, so that both objects now know each other.
    pManager->Init(&oNetwork);
    HTTPConnectionManager* pHTTP = oNetwork.GetHTTPConnectionManager();
    ASSERT_TRUE(pHTTP->SendGetMessage("http://127.0.0.1:9/never", "", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr));
    // The request only has to be pending; no frame is run here, and the check needs no answer from
    // the other end.
    ASSERT_EQ(1u, pHTTP->GetRequestCount());
    pManager->Reset(true);
    EXPECT_EQ(0u, pHTTP->GetRequestCount());

    EXPECT_EQ(pManager.get(), oNetwork.GetGameManager());
    pManager.reset();
    EXPECT_EQ(nullptr, oNetwork.GetGameManager());
}

} // namespace
