// The user package through its slots, from inside real AI calls, on a local
// and a remote user of a real game that both run two compiled test models:
// events queued, delayed and immediate, model removal while running, the
// typed AI variables and the local-only defaults.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/EngineAllocations.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ScriptBoolean;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// What the test models' handlers saw, in order.
std::vector<std::string>& Events()
{
    // Built at the first call and kept for the whole process, so the list outlives each test. The
    // handlers of both models append to it, and SetUp empties it for the next test.
    static std::vector<std::string> a;
    return a;
}

// Builds one line from pWho and one word per argument, each with a space in front: 1, true and "a"
// after "events.onEvent" give "events.onEvent 1 true 'a'". The tests compare these lines whole, so
// a change of format here breaks their expected texts.
std::string Describe(const char* pWho, int n, const QelX::AIVariable* p)
{
    std::string s = pWho;
    for (int i = 0; i < n; i++)
    {
        // Holds one argument at a time. snprintf cuts what does not fit, so a text of more than 60
        // characters loses its closing quote or its end in the record.
        char a[64];
        switch (p[i].iType)
        {
        case QelX::AIVariable::kTypeNumber:
            // %g keeps six significant digits, so whole numbers up to 999999 print in full. The
            // falling delays test relies on this when it compares with std::to_string for numbers
            // up to 99999.
            snprintf(a, sizeof(a), " %g", (double)p[i].fNumber);
            break;
        case QelX::AIVariable::kTypeString:
            snprintf(a, sizeof(a), " '%s'", p[i].pString ? p[i].pString : "");
            break;
        case QelX::AIVariable::kTypeBoolean:
            snprintf(a, sizeof(a), " %s", p[i].bBoolean ? "true" : "false");
            break;
        case QelX::AIVariable::kTypeHandle:
        {
            // The handle is looked up while the handler runs, through the game that is current at
            // that moment. Whoever delivers an event must therefore have set the current game
            // first, as Flush does.
            const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
            const void* pObject = pGame->GetAIStack()->GetTemporaryHandlePointer(p[i], AIStack::kHandleObject);
            snprintf(a, sizeof(a), " %s", pObject ? "object" : "handle");
            break;
        }
        default:
            snprintf(a, sizeof(a), " nil");
        }
        s += a;
    }
    return s;
}

// Calls a slot with room for a single result and returns it; a slot that writes nothing leaves r
// as it was constructed. The list lets callers pass plain texts and numbers, which convert to AI
// variables.
QelX::AIVariable Call1(uint32 iSlot, std::initializer_list<QelX::AIVariable> a)
{
    std::vector<QelX::AIVariable> aIn(a);
    QelX::AIVariable r;
    QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.data(), &r);
    return r;
}

} // namespace

// The first test model: records its events; its immediate handler may send
// an immediate event in turn or try to remove a running model.
class UserEventsAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int OnEvent(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        Events().push_back(Describe("events.onEvent", n, p));
        return 0;
    }
    // Records its arguments, stores their count in nNumber and only then acts on the first one.
    // With "nest" the inner call therefore writes nNumber after the outer one, and the inner count
    // is what remains.
    int OnImmediate(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        Events().push_back(Describe("events.onImmediate", n, p));
        // n is tested before p[0] is read. Without arguments, or with a first one that is not
        // text, the command stays empty and none of the branches below is taken.
        const std::string sFirst = n && p[0].iType == QelX::AIVariable::kTypeString ? p[0].pString : "";
        const QelX::AIVariable oUser = getUser();
        // A variable set here is seen by the sender once the call returns.
        QelX::AIVariable oWritten;
        // The value written is the argument count, which lets a test see how many arguments came
        // through. The vector is a temporary that lives until the end of the full statement, so
        // its data stays valid for the call; the count of 4 must match its elements.
        QelX::CallNativeAPISlot(Slot::user_setAIVariable, 4,
                                std::vector<QelX::AIVariable>{oUser, "UserEventsAI", "nNumber", (float)n}.data(),
                                &oWritten);
        // "nest" sends "inner" to this same handler, which matches no branch, so the recursion
        // stops at the second level. "remove self" asks for removal from the handler on top of the
        // call stack. "remove from below" goes through the other model, so that this one is deeper
        // in the stack when its removal is asked for.
        if (sFirst == "nest")
            QelX::CallNativeAPISlot(Slot::user_sendEventImmediate, 4,
                                    std::vector<QelX::AIVariable>{oUser, "UserEventsAI", "onImmediate", "inner"}.data(),
                                    nullptr);
        else if (sFirst == "remove self")
            QelX::CallNativeAPISlot(Slot::user_removeAIModel, 2,
                                    std::vector<QelX::AIVariable>{oUser, "UserEventsAI"}.data(), nullptr);
        else if (sFirst == "remove from below")
            QelX::CallNativeAPISlot(Slot::user_sendEventImmediate, 3,
                                    std::vector<QelX::AIVariable>{oUser, "UserOtherAI", "onRemoveEvents"}.data(),
                                    nullptr);
        return 0;
    }
};

// The second test model: records its events and removes the first model on
// request.
class UserOtherAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int OnEvent(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        Events().push_back(Describe("other.onEvent", n, p));
        return 0;
    }
    int OnRemoveEvents(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        // Reached from the first model's OnImmediate, so the model named here still has a handler
        // waiting for this one to return.
        QelX::CallNativeAPISlot(Slot::user_removeAIModel, 2,
                                std::vector<QelX::AIVariable>{getUser(), "UserEventsAI"}.data(), nullptr);
        // Recorded after the removal call, so the entry shows that the handler went on to its end
        // once that call had returned.
        Events().push_back("other.onRemoveEvents");
        return 0;
    }
};

const QelX::StateMapEntry UserEventsAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// Events are addressed by the names in this table, so a new handler needs an entry here besides
// its method.
const QelX::HandlerMapEntry UserEventsAI::kHandlerMap[] = {{"onEvent", QELX_NATIVE_PROC(UserEventsAI, OnEvent)},
                                                           {"onImmediate", QELX_NATIVE_PROC(UserEventsAI, OnImmediate)},
                                                           {"", nullptr}};
// The second value is the declared type. tOther shares the type of tItems so that a handle read
// from one can be written to the other, while htTable has a type of its own and must refuse that
// handle.
const QelX::VariableMapEntry UserEventsAI::kVariableMap[] = {
    {"nNumber", 1}, {"sText", 2},   {"bFlag", 3}, {"tItems", 4},
    {"tOther", 4},  {"hObject", 5}, {"htTable", 6}, {"xDoc", 7}, {"", 0}};
const QelX::StateMapEntry UserOtherAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry UserOtherAI::kHandlerMap[] = {
    {"onEvent", QELX_NATIVE_PROC(UserOtherAI, OnEvent)},
    {"onRemoveEvents", QELX_NATIVE_PROC(UserOtherAI, OnRemoveEvents)},
    {"", nullptr}};
const QelX::VariableMapEntry UserOtherAI::kVariableMap[] = {{"", 0}};

// SetUp creates a model under each of these two names and asserts that its native dependencies
// resolve, so the names there and here must stay the same.
QELX_REGISTER_NATIVE_AI_MODEL(UserEventsAI);
QELX_REGISTER_NATIVE_AI_MODEL(UserOtherAI);

namespace
{

// Gives each test one game with a local and a remote user, both running both models. The tests put
// their slot calls in a function passed to pCalls->Run, which executes it inside an AI call, and
// read the outcome from the returned values, the log or Events.
class UserBindings : public QelTest::GameSupport::OneGameTest
{
protected:
    // The factory's table of models keeps the room it grows to.
    void WarmUp() override
    {
        AIModel* p = nullptr;
        AIModel::Create(&p);
        p->SetName("WarmUpAI");
        // Added and taken out again at once: only the grown table stays, not the model.
        Kernel::GetInstance()->GetResourceFactory()->AddPersistantResource(p);
        Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
        p->Release();
    }
    void SetUp() override
    {
        // The base class comes first, since the players below are created on its pGame.
        OneGameTest::SetUp();
        Events().clear();
        for (const char* pName : {"UserEventsAI", "UserOtherAI"})
        {
            AIModel* p = nullptr;
            AIModel::Create(&p);
            p->SetName(pName);
            ASSERT_TRUE(p->ResolveNativeDependencies()) << pName;
            // Found by name, as a model of the pack is.
            Kernel::GetInstance()->GetResourceFactory()->AddPersistantResource(p);
            // Keeps the reference that Create returned. TearDown gives it back after taking the
            // model out of the factory.
            aModels.push_back(p);
        }
        // The local user gets the game's default player ID, which makes it the one the application
        // package reaches as the current user. The other one has ID 5, a number the defaults test
        // checks again.
        pLocal = pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
        pRemote = pGame->CreatePlayer(5, 0, 0);
        ASSERT_TRUE(pLocal && pRemote);
        // This flag is what makes the second user remote for the bindings; in all else it is set
        // up like the first.
        pRemote->SetLocal(false);
        for (GamePlayer* pUser : {pLocal, pRemote})
            for (AIModel* p : aModels) pUser->GetAIController()->AddAIInstance(p);
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the call helper goes before the game it works on, and the
        // players with their AI instances go before the models these were made from. pGame is
        // tested because TearDown also runs when SetUp stopped early.
        pCalls.reset();
        if (pGame) pGame->DestroyAllPlayers();
        for (AIModel* p : aModels)
        {
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        aModels.clear();
        OneGameTest::TearDown();
    }

    // Wraps a player as the handle that the user slots expect as their first argument. It goes
    // through pCalls, so it works only between the end of SetUp and the start of TearDown.
    ScriptValue User(GamePlayer* p) { return pCalls->HandleTo(AIStack::kHandleUser, p); }
    // Delivers the queued events before it returns, so a test can read Events directly afterwards.
    // The current game is set first because the handlers' records resolve handles through it.
    void Flush()
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pGame->GetMessageManager()->FlushAIMessages();
    }

    std::vector<AIModel*> aModels;
    GamePlayer* pLocal = nullptr;
    GamePlayer* pRemote = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

TEST_F(UserBindings, SentEventsArriveInTheFlushAfterTheSenderReturns)
{
    QelTest::ScriptCalls& c = *pCalls;
    GameLog oLog;
    c.Run(
        [&]
        {
            const ScriptValue oObject = c.HandleTo(c.GetOwner());
            // The first three arguments name the user, the model and the handler; the rest travel
            // with the event. The handle to the remote user is not an object handle, so it is
            // dropped with a warning and the 2 after it moves up to follow the object.
            c.Slot0(Slot::user_sendEvent,
                    {User(pLocal), ScriptText("UserEventsAI"), ScriptText("onEvent"), ScriptNumber(1),
                     ScriptBoolean(true), ScriptText("a"), ScriptNil(), oObject, User(pRemote), ScriptNumber(2)});
            // The remote user's model hears it too: the local flag plays no
            // part in sending.
            c.Slot0(Slot::user_sendEvent, {User(pRemote), ScriptText("UserOtherAI"), ScriptText("onEvent")});
            // No such model on the user: nothing arrives.
            c.Slot0(Slot::user_sendEvent, {User(pLocal), ScriptText("NoSuchAI"), ScriptText("onEvent")});
            EXPECT_TRUE(Events().empty()) << "nothing runs while the sender runs";
        });
    // One user handle was sent as an event argument, hence exactly one warning. The users given as
    // targets and the object handle cause none.
    EXPECT_EQ(1, oLog.Count("W5 Unsupported handle argument type : only use object handles"));
    EXPECT_TRUE(Events().empty());
    Flush();
    // The events arrive in the order they were sent, and the one for the model that does not exist
    // leaves no entry between or after them.
    const std::vector<std::string> aExpected = {"events.onEvent 1 true 'a' nil object 2", "other.onEvent"};
    EXPECT_EQ(aExpected, Events());
}

// More arguments than a message holds: the call says so in one line, not
// one per argument left out.
TEST_F(UserBindings, SentEventWithTooManyArgumentsWarnsOnce)
{
    QelTest::ScriptCalls& c = *pCalls;
    std::vector<ScriptValue> aMany = {User(pLocal), ScriptText("UserEventsAI"), ScriptText("onEvent")};
    // 300 event arguments on top of the three that address the event.
    for (int i = 0; i < 300; i++) aMany.push_back(ScriptNumber((float)i));
    c.Run(
        [&]
        {
            GameLog oLog;
            QelX::CallNativeAPISlot(Slot::user_sendEvent, (int)aMany.size(), aMany.data(), nullptr);
            // The log is opened inside the call just before the slot, so the total of one line
            // covers this send alone. A warning for each dropped argument would show up here as a
            // higher count.
            EXPECT_EQ(1u, oLog.aLines.size());
            EXPECT_EQ(1, oLog.CountContaining("W5 ")) << (oLog.aLines.empty() ? "" : oLog.aLines[0]);
        });
}

// Advances the delayed queue in steps of 0.2 s and flushes after each. The event due at 0.5 s is
// still held at 0.4 and comes out at 0.6; the fourth step shows that it is not delivered a second
// time.
TEST_F(UserBindings, PostedEventsWaitForTheirDelayInFrameTime)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            c.Slot0(Slot::user_postEvent, {User(pLocal), ScriptNumber(0.5f), ScriptText("UserEventsAI"),
                                           ScriptText("onEvent"), ScriptText("late")});
        });
    // The number of events recorded so far, taken after each frame.
    std::vector<size_t> aSeen;
    for (int i = 0; i < 4; i++)
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        // Only moves the time on; what has come due is handed to the handlers by the flush that
        // follows.
        pGame->GetMessageManager()->UpdateAIPendingMessages(0.2f);
        Flush();
        aSeen.push_back(Events().size());
    }
    EXPECT_EQ((std::vector<size_t>{0, 0, 1, 1}), aSeen) << "due after 0.6 s of frames, not at 0.4";
    EXPECT_EQ("events.onEvent 'late'", Events()[0]);
}

// The queues grow by doubling: grown to the exact size at each message, a
// frame's events copy the whole queue each time, some hundreds of megabytes
// for these.
TEST_F(UserBindings, QueuedEventsCopyTheQueueALimitedNumberOfTimes)
{
    const int kSends = 5000;
    QelTest::ScriptCalls& c = *pCalls;
    for (const bool bPosted : {false, true})
    {
        MessageManager& oMessages = *pGame->GetMessageManager();
        // Empties both queues, so the second round does not start with the first round's messages
        // or count them in its size.
        oMessages.Reset();
        // Starts counting after the reset, so the total holds what the sends of this round
        // allocate.
        QelTest::EngineAllocations oAllocations;
        c.Run(
            [&]
            {
                for (int i = 0; i < kSends; i++)
                {
                    // The posted delays rise with i, so each message belongs at the end of the
                    // delayed queue. Falling delays, which belong ahead of others, have their own
                    // test.
                    if (bPosted)
                        c.Slot0(Slot::user_postEvent,
                                {User(pLocal), ScriptNumber((float)i), ScriptText("UserEventsAI"),
                                 ScriptText("onEvent"), ScriptNumber((float)i)});
                    else
                        c.Slot0(Slot::user_sendEvent, {User(pLocal), ScriptText("UserEventsAI"),
                                                       ScriptText("onEvent"), ScriptNumber((float)i)});
                }
            });
        const CommandBuffer& q = bPosted ? oMessages.GetDelayedQueue() : oMessages.GetImmediateQueue();
        // At least 20 bytes for each message, 100000 in all. Without this a queue that stayed
        // empty or dropped messages would make the limit below meaningless.
        ASSERT_GT(q.GetSize(), (uint32)(20 * kSends)) << bPosted;
        // With doubling, the blocks allocated on the way add up to less than four times the final
        // size, which leaves room for other allocations under the factor of 8. Growing to the
        // exact size for 5000 messages would add up to some 2500 times the final size.
        EXPECT_LT(oAllocations.GetAllocated(), 8 * (int64_t)q.GetSize()) << bPosted;
    }
    // The queued events were there only to be measured, so they are dropped instead of delivered.
    pGame->GetMessageManager()->Reset();
}

// Events posted ahead of the latest due time take their place by due time,
// and by posting order between equal times. Each put in place as it is
// posted, a loop of falling delays moves the whole delayed queue at every
// post: for this loop some hundred gigabytes of moves in one call.
TEST_F(UserBindings, PostedEventsWithFallingDelaysGoInOrderOfDueTime)
{
    const int kPosts = 100000;
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            // The halving is an integer division: post 0 gets 50000, posts 1 and 2 both get 49999,
            // posts 3 and 4 both 49998. Post 999 is one of the late ones and gets 100999, beyond
            // the largest of the falling delays.
            for (int i = 0; i < kPosts; i++)
            {
                // Pairs of equal delays falling to 0; every 1000th post is
                // due after all the others.
                const float fDelay = i % 1000 == 999 ? (float)(kPosts + i) : (float)((kPosts - i) / 2);
                c.Slot0(Slot::user_postEvent, {User(pLocal), ScriptNumber(fDelay), ScriptText("UserEventsAI"),
                                               ScriptText("onEvent"), ScriptNumber((float)i)});
            }
        });
    std::vector<std::string> aExpected;
    // Turns the delay formula round: delay d belongs to posts kPosts - 2d - 1 and kPosts - 2d, in
    // that order. Delay 1 gives 99997 and 99998; delay 0 gives 99999, a late post, and 100000,
    // which was not posted, so the condition leaves both out. Delay 50000 gives -1 and 0, of which
    // only 0 counts.
    for (int iDelay = 0; iDelay <= kPosts / 2; iDelay++)
        for (int i = kPosts - 2 * iDelay - 1; i <= kPosts - 2 * iDelay; i++)
            if (i >= 0 && i < kPosts && i % 1000 != 999)
                aExpected.push_back("events.onEvent " + std::to_string(i));
    // The late posts follow all the others, and among themselves stay in posting order because
    // their delays grow with i.
    for (int i = 999; i < kPosts; i += 1000) aExpected.push_back("events.onEvent " + std::to_string(i));
    Kernel::GetInstance()->SetCurrentGame(pGame);
    // One step far beyond the largest delay, 199999, makes everything due at once. The order seen
    // is then that of the queue and not of separate frames.
    pGame->GetMessageManager()->UpdateAIPendingMessages(1.0e9f);
    Flush();
    ASSERT_EQ(aExpected.size(), Events().size());
    EXPECT_TRUE(aExpected == Events());
}

TEST_F(UserBindings, ImmediateEventsRunBeforeTheSenderGoesOn)
{
    QelTest::ScriptCalls& c = *pCalls;
    GameLog oLog;
    c.Run(
        [&]
        {
            // The remote user's handle is left out of the event, so the outer handler sees "nest"
            // and 3 and writes a count of 2. The inner one gets "inner" alone and writes 1.
            c.Slot0(Slot::user_sendEventImmediate, {User(pLocal), ScriptText("UserEventsAI"), ScriptText("onImmediate"),
                                                    ScriptText("nest"), User(pRemote), ScriptNumber(3)});
            // The entries are read by index below, so a wrong count has to end the function here.
            ASSERT_EQ(2u, Events().size()) << "the handler and the one it sent ran inside the call";
            EXPECT_EQ("events.onImmediate 'nest' 3", Events()[0]);
            EXPECT_EQ("events.onImmediate 'inner'", Events()[1]);
            EXPECT_EQ(1.0f, c.Slot(Slot::user_getAIVariable, {User(pLocal), ScriptText("UserEventsAI"),
                                                               ScriptText("nNumber")},
                                   1)[0]
                                .fNumber)
                << "the inner handler's write, the last, seen at once";
            // A remote user, or a user without the model: nothing runs.
            c.Slot0(Slot::user_sendEventImmediate, {User(pRemote), ScriptText("UserEventsAI"), ScriptText("onImmediate")});
            c.Slot0(Slot::user_sendEventImmediate, {User(pLocal), ScriptText("NoSuchAI"), ScriptText("onImmediate")});
            // Still the two entries from the first call: neither of the last two sends reached a
            // handler.
            EXPECT_EQ(2u, Events().size());

            // More arguments than an immediate call carries: the first 64.
            std::vector<ScriptValue> aMany = {User(pLocal), ScriptText("UserEventsAI"), ScriptText("onImmediate")};
            // The first argument is a number, so the handler takes none of its branches and only
            // records and counts.
            for (int i = 0; i < 70; i++) aMany.push_back(ScriptNumber((float)i));
            QelX::CallNativeAPISlot(Slot::user_sendEventImmediate, (int)aMany.size(), aMany.data(), nullptr);
            ASSERT_EQ(3u, Events().size());
            // The handler stored its own argument count: 64 of the 70 numbers arrived.
            EXPECT_EQ(64.0f, Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "nNumber"}).fNumber);
        });
    // The log spans the whole run, and only the first send carried a user handle among its event
    // arguments.
    EXPECT_EQ(1, oLog.Count("E5 user.sendEventImmediate ( ) : Unsupported handle argument type : only use object "
                            "handles"));
    EXPECT_EQ(1, oLog.Count("W5 user.sendEventImmediate : more than 64 event arguments, the rest are left out"));
}

TEST_F(UserBindings, AModelRunningAnywhereOnTheCallStackIsNotRemoved)
{
    QelTest::ScriptCalls& c = *pCalls;
    AIController* pAI = pLocal->GetAIController();
    c.Run(
        [&]
        {
            // The first way has the model on top of the stack, the second has UserOtherAI running
            // above it. Both are called from within this AI call, and the instance must still be
            // there after each.
            for (const char* pHow : {"remove self", "remove from below"})
            {
                c.Slot0(Slot::user_sendEventImmediate,
                        {User(pLocal), ScriptText("UserEventsAI"), ScriptText("onImmediate"), ScriptText(pHow)});
                EXPECT_NE(nullptr, pAI->GetAIInstance("UserEventsAI")) << pHow;
            }
            // The second way did get as far as the other model, so the instance was kept by a
            // refusal and not because nobody asked for its removal.
            EXPECT_EQ("other.onRemoveEvents", Events().back());
            // Not running: removed; added back once only.
            c.Slot0(Slot::user_removeAIModel, {User(pLocal), ScriptText("UserEventsAI")});
            EXPECT_EQ(nullptr, pAI->GetAIInstance("UserEventsAI"));
            EXPECT_FALSE(c.Slot(Slot::user_hasAIModel, {User(pLocal), ScriptText("UserEventsAI")}, 1)[0].bBoolean);
            // Both calls return true although the second finds the model already there. The count
            // of 2 below, this model and UserOtherAI, shows that it was not added twice.
            for (int i = 0; i < 2; i++)
                EXPECT_TRUE(c.Slot(Slot::user_addAIModel, {User(pLocal), ScriptText("UserEventsAI")}, 1)[0].bBoolean);
            EXPECT_EQ(2.0f, c.Slot(Slot::user_getAIModelCount, {User(pLocal)}, 1)[0].fNumber);
            EXPECT_FALSE(c.Slot(Slot::user_addAIModel, {User(pLocal), ScriptText("NoSuchAI")}, 1)[0].bBoolean);
        });
}

TEST_F(UserBindings, AIVariablesAreWrittenByTheirDeclaredType)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const ScriptValue oObject = c.HandleTo(c.GetOwner());
            // Reading a table variable gives a handle to it, which serves below as a value of the
            // right kind for tItems and the wrong kind for the others.
            const ScriptValue oTable =
                c.Slot(Slot::user_getAIVariable, {User(pLocal), ScriptText("UserEventsAI"), ScriptText("tOther")}, 1)[0];
            ASSERT_TRUE(oTable.IsHandle());
            // The cases run from first to last on the same variables, so their order matters:
            // hObject first gets an object and then nil, and a refused write has to leave what an
            // earlier case stored.
            const struct
            {
                const char* pVariable;
                ScriptValue oValue;
                bool bWritten;
            } aCases[] = {
                {"nNumber", ScriptText("3.5"), true},  {"nNumber", ScriptText("3x"), false},
                {"nNumber", ScriptBoolean(true), false}, {"sText", ScriptNumber(2), true},
                {"sText", ScriptBoolean(true), false},  {"bFlag", ScriptNumber(1), false},
                {"bFlag", ScriptBoolean(true), true},   {"hObject", oObject, true},
                {"hObject", ScriptNil(), true},         {"hObject", ScriptNumber(1), false},
                {"tItems", oTable, true},               {"tItems", oObject, false},
                {"htTable", oTable, false},             {"missing", ScriptNumber(1), false},
            };
            for (const auto& o : aCases)
                EXPECT_EQ(o.bWritten, c.Slot(Slot::user_setAIVariable,
                                             {User(pLocal), ScriptText("UserEventsAI"), ScriptText(o.pVariable), o.oValue},
                                             1)[0]
                                          .bBoolean)
                    << o.pVariable;
            // The text "3.5" was converted to a number. The later "3x" is not a number as a whole,
            // so it was refused without storing the 3, and the boolean changed nothing either.
            EXPECT_EQ(3.5f, Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "nNumber"}).fNumber);
            const ScriptValue oText = Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "sText"});
            // A number is accepted for a text variable and stored as its text; the boolean after
            // it was refused.
            EXPECT_STREQ("2", oText.pString);
            // The number 1 did not count as true for a boolean variable; this value comes from the
            // case that wrote a real boolean.
            EXPECT_TRUE(Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "bFlag"}).bBoolean);
            EXPECT_TRUE(Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "hObject"}).IsNil())
                << "nil made it refer to no object";
            EXPECT_TRUE(Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "htTable"}).IsHandle());
            EXPECT_TRUE(Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "xDoc"}).IsHandle());
            // The same through the application package, on the current user.
            EXPECT_EQ(3.5f, Call1(Slot::application_getCurrentUserAIVariable, {"UserEventsAI", "nNumber"}).fNumber);
            // Written through one package and read back through the other, which shows that both
            // reach the same variable of the same user.
            EXPECT_TRUE(Call1(Slot::application_setCurrentUserAIVariable, {"UserEventsAI", "nNumber", 4.0f}).bBoolean);
            EXPECT_EQ(4.0f, Call1(Slot::user_getAIVariable, {User(pLocal), "UserEventsAI", "nNumber"}).fNumber);
        });
}

TEST_F(UserBindings, RemoteUsersAndBadHandlesGetTheDefaults)
{
    QelTest::ScriptCalls& c = *pCalls;
    // Both users get a name, so the empty text expected for the remote one below is the default
    // and not just a name that was not set.
    pLocal->SetEnvironmentName("kpsave");
    pRemote->SetEnvironmentName("kpsave");
    c.Run(
        [&]
        {
            // A valid user that is not local, two values that are no handles, and a handle number
            // that this test did not obtain from the engine. Each one must get the same answers.
            const ScriptValue aBad[] = {User(pRemote), ScriptNumber(1), ScriptNil(), QelTest::ScriptHandle(9999)};
            // Local-only bindings and what a remote user or a bad handle gets.
            const struct
            {
                // aMore holds what the slot takes after the user. pText decides which of the two
                // expectations is checked, so a string result needs a text there, even an empty
                // one. Not all the number defaults are 0: the two status slots give 1 and the
                // preloading one gives -1.
                uint32 iSlot;
                std::vector<ScriptValue> aMore;
                float fNumber; // for number results
                const char* pText; // for string results; null: not a string
            } aCases[] = {
                {Slot::user_getEnvironmentName, {}, 0, ""},
                {Slot::user_getEnvironmentVariableCount, {}, 0, nullptr},
                {Slot::user_getEnvironmentVariableStatus, {ScriptText("x")}, 1, nullptr},
                {Slot::user_getEnvironmentStatus, {}, 1, nullptr},
                {Slot::user_getScenePreloadingStatus, {}, -1, nullptr},
                {Slot::user_getRenderPriority, {}, 0, nullptr},
                {Slot::user_getAIModelCount, {}, 0, nullptr},
                {Slot::user_getAIState, {ScriptText("UserEventsAI")}, 0, ""},
            };
            for (size_t b = 0; b < sizeof(aBad) / sizeof(aBad[0]); b++)
            {
                for (const auto& o : aCases)
                {
                    std::vector<ScriptValue> aIn = {aBad[b]};
                    aIn.insert(aIn.end(), o.aMore.begin(), o.aMore.end());
                    ScriptValue r;
                    // Even for a bad user the slot has to return exactly one result, so a script
                    // that assigns it gets a value.
                    ASSERT_EQ(1, QelX::CallNativeAPISlot(o.iSlot, (int)aIn.size(), aIn.data(), &r));
                    if (o.pText)
                        EXPECT_STREQ(o.pText, r.pString ? r.pString : "") << o.iSlot << " case " << b;
                    else
                        EXPECT_EQ(o.fNumber, r.fNumber) << o.iSlot << " case " << b;
                }
                // These answer with a boolean, and false is the default for all of them. The extra
                // text is the name for setEnvironmentName; the loop passes it to the others as
                // well.
                for (uint32 iSlot : {Slot::user_isLocal, Slot::user_setEnvironmentName, Slot::user_clearEnvironment,
                                     Slot::user_saveEnvironment, Slot::user_isRenderingEnabled})
                {
                    std::vector<ScriptValue> aIn = {aBad[b], ScriptText("x")};
                    ScriptValue r;
                    QelX::CallNativeAPISlot(iSlot, (int)aIn.size(), aIn.data(), &r);
                    EXPECT_FALSE(r.bBoolean) << iSlot << " case " << b;
                }
                EXPECT_TRUE(c.Slot(Slot::user_getScene, {aBad[b]}, 1)[0].IsNil());
                // Four results are expected even for a bad user, each of them 0.
                const std::vector<ScriptValue> aViewport = c.Slot(Slot::user_getViewport, {aBad[b]}, 4);
                for (const ScriptValue& v : aViewport) EXPECT_EQ(0.0f, v.fNumber);
            }
            // Not local-only: the remote user answers.
            EXPECT_EQ(5.0f, c.Slot(Slot::user_getID, {User(pRemote)}, 1)[0].fNumber);
            EXPECT_TRUE(c.Slot(Slot::user_isLocal, {User(pLocal)}, 1)[0].bBoolean);
            // The local user still has its own name, so the attempts above to set "x" through bad
            // handles did not end up on it.
            EXPECT_STREQ("kpsave", c.Slot(Slot::user_getEnvironmentName, {User(pLocal)}, 1)[0].pString);
            // The remote user takes this setting too, and the negative factor is stored as 0. It
            // is read from the player itself, not through a slot.
            c.Slot0(Slot::user_setLocalSoundSourceRolloffFactor, {User(pRemote), ScriptNumber(-2)});
            EXPECT_EQ(0.0f, pRemote->GetSoundSourceRolloffFactor());
        });
}

// The listener's reference distance and rolloff factor are never negative
// and never NaN: either stores 0.
TEST_F(UserBindings, SoundSourceDistancesAreNeverNegativeNorNaN)
{
    QelTest::ScriptCalls& c = *pCalls;
    // Each setter is paired with its getter, so both properties run through the same cases.
    const struct
    {
        uint32 iSet, iGet;
    } aValues[] = {
        {Slot::user_setLocalSoundSourceRolloffFactor, Slot::user_getLocalSoundSourceRolloffFactor},
        {Slot::user_setLocalSoundSourceReferenceDistance, Slot::user_getLocalSoundSourceReferenceDistance},
    };
    // NaN is false in each ordered comparison, so a plain test for less than 0 would let it
    // through; it is tried with either sign. A stored NaN would also fail the check below, since
    // it equals nothing.
    const struct
    {
        float fIn, fStored;
    } aCases[] = {{2.5f, 2.5f}, {-2, 0}, {std::nanf(""), 0}, {0, 0}, {-std::nanf(""), 0}};
    c.Run(
        [&]
        {
            for (const auto& v : aValues)
                for (const auto& o : aCases)
                {
                    c.Slot0(v.iSet, {User(pLocal), ScriptNumber(o.fIn)});
                    EXPECT_EQ(o.fStored, c.Slot(v.iGet, {User(pLocal)}, 1)[0].fNumber)
                        << v.iSet << " " << o.fIn;
                }
        });
}

TEST_F(UserBindings, BytesAndViewportsAreStoredAsTheyAreGiven)
{
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            // The priority is kept in a byte: 300 wraps to 300 - 256 = 44, while -5 is held at 0
            // instead of wrapping. The fraction is cut off and not rounded, so 255.9 gives 255.
            const struct
            {
                float fIn, fPriority;
            } aPriorities[] = {{300, 44}, {-5, 0}, {255.9f, 255}, {12, 12}};
            for (const auto& o : aPriorities)
            {
                c.Slot0(Slot::user_setRenderPriority, {User(pLocal), ScriptNumber(o.fIn)});
                EXPECT_EQ(o.fPriority, c.Slot(Slot::user_getRenderPriority, {User(pLocal)}, 1)[0].fNumber) << o.fIn;
            }
            EXPECT_TRUE(c.Slot(Slot::user_setViewport, {User(pLocal), ScriptNumber(0.25f), ScriptNumber(0.5f),
                                                         ScriptNumber(0.5f), ScriptNumber(0.25f)},
                               1)[0]
                            .bBoolean);
            // The third value is negative, so the whole viewport is refused.
            EXPECT_FALSE(c.Slot(Slot::user_setViewport, {User(pLocal), ScriptNumber(0), ScriptNumber(0),
                                                          ScriptNumber(-1), ScriptNumber(1)},
                                1)[0]
                             .bBoolean);
            // These are the values of the first call, so the refused one did not store even its
            // valid parts.
            const std::vector<ScriptValue> v = c.Slot(Slot::user_getViewport, {User(pLocal)}, 4);
            EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.5f, 0.25f}),
                      (std::vector<float>{v[0].fNumber, v[1].fNumber, v[2].fNumber, v[3].fNumber}));
        });
}

} // namespace

namespace
{

// Half the number of variables in the pattern test: this many start with "drop" and as many with
// "keep", 300000 together.
const uint32 kHugeEnvironmentHalf = 150000;

// The string pools keep the room the environment's names grow them to.
class UserBindingsHugeEnvironment : public UserBindings
{
protected:
    void WarmUp() override
    {
        UserBindings::WarmUp();
        StringManager* pStrings = StringManager::GetInstance();
        // Two buffers for each of the 300000 variables. All are held at the same time before the
        // first is released, because a buffer given back early could be handed out again and the
        // pool would not grow.
        std::vector<char*> a(4 * kHugeEnvironmentHalf);
        for (char*& p : a) p = pStrings->GetBuffer(16);
        for (char*& p : a) pStrings->ReleaseBuffer(16, p);
    }
};

} // namespace

// A pattern removes its matches in one pass over the environment. Removed
// one at a time from the front, the variables after each match move down
// every time: for this environment some terabytes of moves, and the call
// holds the frame for minutes.
TEST_F(UserBindingsHugeEnvironment, UnsettingByPatternTakesAHugeEnvironmentInOnePass)
{
    const uint32 kEach = kHugeEnvironmentHalf;
    char aName[32];
    // All the "drop" names are added before the "keep" names. Each name is ten characters, which
    // fits the 16 character buffers of the warm-up.
    for (const char* pPrefix : {"drop", "keep"})
        for (uint32 i = 0; i < kEach; i++)
        {
            snprintf(aName, sizeof(aName), "%s%06u", pPrefix, (unsigned)i);
            // Added straight on the player, without a script call for each variable; the slots
            // come in for the removal and the checks.
            AIVariable* p = pLocal->AddEnvironmentVariable(String(aName));
            ASSERT_NE(nullptr, p) << aName;
            p->SetNumberValue((float)i);
        }
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            const std::vector<ScriptValue> a =
                c.Slot(Slot::user_unsetEnvironmentVariable, {User(pLocal), ScriptText("drop*")}, 1);
            EXPECT_TRUE(a[0].GetBooleanValue());
            // Exactly the other half remains: the pattern took every "drop" name and no "keep"
            // name.
            EXPECT_EQ((float)kEach,
                      c.Slot(Slot::user_getEnvironmentVariableCount, {User(pLocal)}, 1)[0].fNumber);
            // The first, one from inside and the last of the kept variables. Each must still hold
            // its own number, which shows that names and values stayed together while the matches
            // were taken out.
            for (const uint32 i : {0u, 77777u, kEach - 1})
            {
                snprintf(aName, sizeof(aName), "keep%06u", (unsigned)i);
                EXPECT_EQ((float)i,
                          c.Slot(Slot::user_getEnvironmentVariable, {User(pLocal), ScriptText(aName)}, 1)[0]
                              .fNumber)
                    << aName;
            }
            snprintf(aName, sizeof(aName), "drop%06u", 5u);
            EXPECT_TRUE(
                c.Slot(Slot::user_getEnvironmentVariable, {User(pLocal), ScriptText(aName)}, 1)[0].IsNil());
            // The star alone matches every name, so this empties the environment.
            c.Slot(Slot::user_unsetEnvironmentVariable, {User(pLocal), ScriptText("*")}, 1);
            EXPECT_EQ(0.0f, c.Slot(Slot::user_getEnvironmentVariableCount, {User(pLocal)}, 1)[0].fNumber);
        });
}

// Each name set in descending order sorts before all those set already, and
// each removed in ascending order is the first: a table that moves every
// later name at each change moves some five billion names here, and the
// script holds the frame for a minute.
TEST_F(UserBindingsHugeEnvironment, NamesSetInDescendingOrderAreWalkedInOrderAndUnsetFromTheFront)
{
    const uint32 kNames = 100000;
    // Filled once and not resized afterwards, so the c_str pointers passed to the slots below stay
    // valid. The zero padding makes text order equal to number order: "v000009" sorts before
    // "v000010", which "v9" and "v10" would not.
    std::vector<std::string> aNames(kNames);
    char aName[32];
    for (uint32 i = 0; i < kNames; i++)
    {
        snprintf(aName, sizeof(aName), "v%06u", (unsigned)i);
        aNames[i] = aName;
    }
    // Even names hold their number, odd ones their own name as text.
    const auto Value = [&](uint32 i)
    { return i % 2 ? ScriptText(aNames[i].c_str()) : ScriptNumber((float)i); };
    QelTest::ScriptCalls& c = *pCalls;
    c.Run(
        [&]
        {
            // One handle is made here and used for all the calls of the loops below.
            const ScriptValue oUser = User(pLocal);
            // Tests i before lowering it, so the body runs from 99999 down to 0. With an unsigned
            // i, a condition of i >= 0 would hold forever.
            for (uint32 i = kNames; i-- > 0;)
            {
                // Stops at the first name that is refused, since going on could report up to
                // 100000 failures.
                if (!c.Slot(Slot::user_setEnvironmentVariable,
                            {oUser, ScriptText(aNames[i].c_str()), Value(i)}, 1)[0]
                         .GetBooleanValue())
                {
                    ADD_FAILURE() << "not set: " << aNames[i];
                    return;
                }
            }
            ASSERT_EQ((float)kNames, c.Slot(Slot::user_getEnvironmentVariableCount, {oUser}, 1)[0].fNumber);
            // Wrong names are counted and only the first is kept, so a broken table gives one
            // failure and not one for each name.
            uint32 iWrong = 0;
            std::string sFirstWrong;
            for (uint32 i = 0; i < kNames; i++)
            {
                // The name at position i must be the i-th in ascending order although the names
                // were set the other way round. Its value is looked up by name, so walking and
                // searching are both checked.
                const ScriptValue oName =
                    c.Slot(Slot::user_getEnvironmentVariableNameAt, {oUser, ScriptNumber((float)i)}, 1)[0];
                const ScriptValue v =
                    c.Slot(Slot::user_getEnvironmentVariable, {oUser, ScriptText(aNames[i].c_str())}, 1)[0];
                // The type is checked before the value, and pString for null before it is
                // compared. Name 6 must hold the number 6, name 7 the text "v000007".
                const bool bRight =
                    oName.iType == QelX::AIVariable::kTypeString && oName.pString &&
                    aNames[i] == oName.pString &&
                    (i % 2 ? v.iType == QelX::AIVariable::kTypeString && v.pString && aNames[i] == v.pString
                           : v.iType == QelX::AIVariable::kTypeNumber && v.fNumber == (float)i);
                // The counter goes up only for a wrong entry, and the comparison sees its old
                // value, so the name is stored just for the first one.
                if (!bRight && iWrong++ == 0) sFirstWrong = aNames[i];
            }
            EXPECT_EQ(0u, iWrong) << "first wrong at " << sFirstWrong;
            // Ascending order, so each name removed is the first of those left.
            for (uint32 i = 0; i < kNames; i++)
                c.Slot(Slot::user_unsetEnvironmentVariable, {oUser, ScriptText(aNames[i].c_str())}, 1);
            EXPECT_EQ(0.0f, c.Slot(Slot::user_getEnvironmentVariableCount, {oUser}, 1)[0].fNumber);
        });
}
