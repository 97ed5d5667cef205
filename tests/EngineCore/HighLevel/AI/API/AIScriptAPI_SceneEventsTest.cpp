// The scene package's users and events to all through their slots, on a real
// game whose message manager queues and delivers them to compiled test models:
// who receives an event, what each handler is handed, the arguments that are
// dropped with their warnings, and the users a scene lists.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptBoolean;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// "object model: arguments", one per handler call.
std::vector<std::string> aHeard;

// Turns one argument into short text, so a whole handler call can be compared as a single string.
// A number is multiplied by ten and cut to an integer, so 1.5 reads "n15" and digits past the
// first decimal are lost. Nil and a type without a case here both read "nil".
std::string Describe(const QelX::AIVariable& v)
{
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeNumber:
        return "n" + std::to_string((int)(v.fNumber * 10));
    case QelX::AIVariable::kTypeString:
        return std::string("s'") + (v.pString ? v.pString : "") + "'";
    case QelX::AIVariable::kTypeBoolean:
        return v.GetBooleanValue() ? "true" : "false";
    case QelX::AIVariable::kTypeHandle:
    {
        // The handle is looked up while the handler still runs and the object's identifier goes
        // into the text, so the tests can compare after the call is over. A handle that is not nil
        // but finds no object reads "o?", which keeps it apart from nil.
        const Object* p = static_cast<const Object*>(
            Kernel::GetInstance()->GetCurrentGame()->GetAIStack()->GetTemporaryHandlePointer(v.iHandle,
                                                                                               AIStack::kHandleObject));
        return p ? "o" + std::to_string(p->GetID()) : "o?";
    }
    default:
        return "nil";
    }
}

void Hear(const char* pModel, int n, const QelX::AIVariable* pIn)
{
    // The owner comes from the running instance, so this has to be called from within a handler;
    // without an instance or an owner the line starts with 0.
    const AIInstance* pRunning = AIInstance::GetRunningInstance();
    const Object* pOwner = pRunning ? pRunning->GetOwnerObject() : nullptr;
    std::string s = std::to_string(pOwner ? pOwner->GetID() : 0) + " " + pModel + ":";
    // Long argument lists are reduced to their count: a call with 64 arguments is recorded as ":
    // 64 arguments" after the model's name.
    if (n > 8)
        s += " " + std::to_string(n) + " arguments";
    else
        for (int i = 0; i < n; i++) s += " " + Describe(pIn[i]);
    aHeard.push_back(s);
}

class SceneEventsPingAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    int OnPing(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Hear("Ping", n, pIn);
        return 0;
    }
};

// Its own handler table sends onPing to OnEcho, so an object running this model and the Ping one
// leaves two lines for one event, told apart by the name in them.
class SceneEventsEchoAI : public SceneEventsPingAI
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
    int OnEcho(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        Hear("Echo", n, pIn);
        return 0;
    }
};

// Inherits OnPing but lists it under onOther alone. An onPing sent to this model therefore finds
// no entry and leaves nothing in aHeard.
class SceneEventsQuietAI : public SceneEventsPingAI
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
};

const QelX::StateMapEntry SceneEventsPingAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SceneEventsPingAI::kHandlerMap[] = {
    {"onPing", QELX_NATIVE_PROC(SceneEventsPingAI, OnPing)}, {"", nullptr}};
const QelX::VariableMapEntry SceneEventsPingAI::kVariableMap[] = {{"", 0}};
const QelX::StateMapEntry SceneEventsEchoAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SceneEventsEchoAI::kHandlerMap[] = {
    {"onPing", QELX_NATIVE_PROC(SceneEventsEchoAI, OnEcho)}, {"", nullptr}};
const QelX::VariableMapEntry SceneEventsEchoAI::kVariableMap[] = {{"", 0}};
const QelX::StateMapEntry SceneEventsQuietAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry SceneEventsQuietAI::kHandlerMap[] = {
    {"onOther", QELX_NATIVE_PROC(SceneEventsQuietAI, OnPing)}, {"", nullptr}};
const QelX::VariableMapEntry SceneEventsQuietAI::kVariableMap[] = {{"", 0}};

// The kinds of the records of a queue, in order.
std::vector<uint32> RecordKinds(const CommandBuffer& oQueue)
{
    // Steps from record to record by the size stored at the front of each one, without decoding
    // what follows the kind. The kind is read within iNext, the end of its own record, and the
    // jump to iNext skips the rest. If a size cannot be read the walk stops and the kinds found so
    // far are returned.
    std::vector<uint32> a;
    uint32 iOffset = 0;
    while (iOffset < oQueue.GetSize())
    {
        uint32 iSize = 0, iKind = 0;
        if (!oQueue.ReadUIntAt(iOffset, oQueue.GetSize(), 2, iSize)) break;
        const uint32 iNext = iOffset + iSize;
        oQueue.ReadUIntAt(iOffset, iNext, 1, iKind);
        a.push_back(iKind);
        iOffset = iNext;
    }
    return a;
}

class SceneEventsScriptTest : public QelTest::SceneScripts::SceneScriptTest
{
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // code below would go on with a game or scene that may not have been made.
        if (HasFatalFailure()) return;
        // The list is a global shared by the tests of this file, so lines of an earlier test are
        // dropped here.
        aHeard.clear();
        // The order is a contract with AddListener, whose numbers are indexes into aModels: 0
        // Ping, 1 Echo, 2 Quiet.
        for (const char* p : {"SceneEventsPingAI", "SceneEventsEchoAI", "SceneEventsQuietAI"})
        {
            AIModel* pModel = nullptr;
            ASSERT_TRUE(AIModel::Create(&pModel));
            // The name has to be in place before the native class is resolved; it is the class
            // name registered at the end of the file.
            pModel->SetName(String(p));
            ASSERT_TRUE(pModel->ResolveNativeDependencies()) << p;
            aModels.push_back(pModel);
        }
        // The game delivers messages to the objects of its scenes.
        ASSERT_TRUE(pGame->AddReferencedScene(pScene->GetName(), 0));
        pScene->AddStateFlags(Scene::kStateLoaded);
    }
    void TearDown() override
    {
        // Undoes SetUp from the users of the models down to the models: queued messages first,
        // then the scene's objects, then the game's reference to the scene, and only then the
        // references held in aModels. The base goes last because pGame and pScene are needed until
        // here.
        pGame->GetMessageManager()->Reset();
        pScene->Clear();
        pGame->RemoveReferencedScene(pScene->GetName());
        for (AIModel* p : aModels) p->Release();
        aModels.clear();
        SceneScriptTest::TearDown();
    }
    // An active object of the scene running the models (0 Ping, 1 Echo,
    // 2 Quiet).
    Object* AddListener(std::vector<int> aWhich)
    {
        Object* p = AddObject(0);
        p->AddRuntimeFlags(Object::kRuntimeFlagActive);
        // An empty list gives an active object without an AI controller, a receiver that must hear
        // nothing.
        if (!aWhich.empty())
        {
            EXPECT_TRUE(p->CreateAIController());
            for (int i : aWhich) EXPECT_NE(nullptr, p->GetAIController()->AddAIInstance(aModels[(size_t)i]));
            // Comes after the instances are added, so the scene's cache is brought up to date with
            // the object's controller and models in place.
            pScene->UpdateFastAccessCacheForObject(p);
        }
        return p;
    }
    std::vector<std::string> Deliver()
    {
        // Events wait in the queue until the flush, so clearing first leaves exactly what this
        // delivery causes. The lines are then sorted as text, which frees the tests from the order
        // of delivery but means expected lists have to be in text order too.
        aHeard.clear();
        EXPECT_TRUE(pGame->GetMessageManager()->FlushAIMessages());
        std::vector<std::string> a = aHeard;
        std::sort(a.begin(), a.end());
        return a;
    }
    uint32 Queued() const { return pGame->GetMessageManager()->GetImmediateQueue().GetSize(); }

    std::vector<AIModel*> aModels;
    QelTest::GameSupport::GameLog oLog;
};

// Of the four objects, pBoth has two instances that handle onPing and pPing has one; the Quiet
// model has no such handler and pPlain has no model. That makes three receivers, the number behind
// the warning counts and the expected lines.
TEST_F(SceneEventsScriptTest, TheWildcardReachesExactlyTheInstancesWithTheHandlerOncePerInstance)
{
    Object* pBoth = AddListener({0, 1});
    Object* pQuiet = AddListener({2});
    Object* pPing = AddListener({0});
    Object* pPlain = AddListener({});
    (void)pQuiet;
    int iMarker = 0;
    ScriptValue oOdd;
    oOdd.SetType(0x55);
    Run([&] {
        // Only the kind of this handle matters to the test; the address behind it is that of a
        // local variable.
        const ScriptValue hHUD = Calls().HandleTo(AIStack::kHandleHUDComponent, &iMarker);
        Calls().Slot(scene_sendEventToAllObjects,
                     {SceneHandle(pScene), ScriptText("*"), ScriptText("onPing"), ScriptNumber(1.5f), ScriptText("two"),
                      ScriptBoolean(true), ObjectHandle(pPlain), hHUD, QelTest::ScriptNil(), oOdd,
                      QelTest::ScriptHandle(9999)},
                     0);
    });
    // The HUD handle and the value of no known type are left out, each with
    // its warning once per receiver; nil and a handle that does not resolve
    // arrive as no object.
    EXPECT_EQ(3, oLog.Count("W5 Unsupported handle argument type : only use object handles"));
    // Both counts are taken before Deliver, which shows that the warnings come from sending and
    // not from the handlers' calls.
    EXPECT_EQ(3, oLog.Count("W5 Unsupported argument : please contact support (because it should be)"));
    // Eight arguments follow the event name and two are dropped, so six arrive, closed up without
    // gaps: the number, the text, the boolean, the object and two nils.
    const std::string sArguments = ": n15 s'two' true o" + std::to_string(pPlain->GetID()) + " nil nil";
    // Written in the order Deliver sorts to: for one object Echo comes before Ping, and pBoth's
    // identifier has to sort before pPing's as text.
    const std::vector<std::string> aExpected = {std::to_string(pBoth->GetID()) + " Echo" + sArguments,
                                                std::to_string(pBoth->GetID()) + " Ping" + sArguments,
                                                std::to_string(pPing->GetID()) + " Ping" + sArguments};
    EXPECT_EQ(aExpected, Deliver());
}

TEST_F(SceneEventsScriptTest, ANamedModelGetsTheMessageWithoutAHandlerCheckAndAnUnknownOneNothing)
{
    AddListener({0});
    AddListener({2});
    struct Case
    {
        const char* pModel;
        size_t iQueued;
        size_t iHeard;
    };
    // A message for Quiet is queued although that model lacks onPing, and is then heard by nobody;
    // the wildcard would have skipped it. The last case differs from a real model only in letter
    // case and queues nothing.
    for (const Case& c : {Case{"SceneEventsQuietAI", 1, 0}, Case{"SceneEventsPingAI", 1, 1}, Case{"Nobody", 0, 0},
                          Case{"sceneeventspingai", 0, 0}})
    {
        SCOPED_TRACE(c.pModel);
        Run([&] {
            Call0(scene_sendEventToAllObjects, {SceneHandle(pScene), ScriptText(c.pModel), ScriptText("onPing")});
        });
        EXPECT_EQ(c.iQueued, RecordKinds(pGame->GetMessageManager()->GetImmediateQueue()).size());
        // The delivery also empties the queue, so the count of the next case starts from zero.
        EXPECT_EQ(c.iHeard, Deliver().size());
    }
}

TEST_F(SceneEventsScriptTest, ArgumentsBeyondWhatAHandlerTakesAreDroppedWithOneWarning)
{
    AddListener({0, 1});
    AddListener({0});
    std::vector<ScriptValue> aIn{SceneHandle(nullptr), ScriptText("*"), ScriptText("onPing")};
    for (int i = 0; i < 70; i++) aIn.push_back(ScriptNumber((float)i));
    Run([&] {
        // The first element is only a place holder until here, since the scene's handle is made
        // inside the AI call that uses it.
        aIn[0] = SceneHandle(pScene);
        CallWith(scene_sendEventToAllObjects, aIn, 0);
    });
    // One warning for the whole send although three instances receive it, unlike the unsupported
    // arguments above, which warn for each receiver.
    EXPECT_EQ(1, oLog.Count("W5 Too many event arguments (70, max 64): the extra ones are dropped"));
    const std::vector<std::string> aHeardNow = Deliver();
    ASSERT_EQ(3u, aHeardNow.size());
    for (const std::string& s : aHeardNow) EXPECT_NE(std::string::npos, s.find(": 64 arguments")) << s;
    // Too many arguments shorten the message; they do not make the call itself fail.
    EXPECT_EQ(0, oLog.CountContaining("call refused"));
}

TEST_F(SceneEventsScriptTest, UsersAreListedByIdentifierAndEachOfTheScenesGetsTheEvent)
{
    // User 7 is in the game but not in the scene, and 9 is the reverse, so neither may get the
    // event; 2 and 5 are in both.
    for (uint32 i : {2u, 5u, 7u}) ASSERT_NE(nullptr, pGame->CreatePlayer(i, 0, 0));
    // 9 has left the game but the scene still lists it.
    for (uint32 i : {5u, 2u, 9u}) pScene->AddPlayer(i);
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        // The count is that of the scene's list and so includes 9.
        EXPECT_TRUE(ResultsAre(Call(scene_getUserCount, {s}, 1), "3"));
        struct Case
        {
            float fIndex;
            GamePlayer* pUser;
        };
        // The list 5, 2, 9 is read back sorted as 2, 5, 9. Index 2 is therefore user 9, who has no
        // player in the game and gives nil, and index 3 is past the end and gives nil as well.
        for (const Case& c : {Case{0, pGame->GetPlayer(2)}, Case{1, pGame->GetPlayer(5)}, Case{2, nullptr},
                              Case{3, nullptr}})
        {
            const ScriptValue v = Call(scene_getUserAt, {s, ScriptNumber(c.fIndex)}, 1)[0];
            EXPECT_EQ(c.pUser, v.IsHandle() ? pGame->GetAIStack()->GetTemporaryHandlePointer(v.iHandle, AIStack::kHandleUser)
                                            : nullptr)
                << c.fIndex;
            EXPECT_EQ(c.pUser == nullptr, v.IsNil());
        }
        Call0(scene_sendEventToAllUsers, {s, ScriptText("UserAI"), ScriptText("onHello"), ScriptNumber(3)});
    });
    // A reference to the live queue, not a snapshot, so it also shows the second send after the
    // Reset below.
    const CommandBuffer& oQueue = pGame->GetMessageManager()->GetImmediateQueue();
    EXPECT_EQ((std::vector<uint32>{MessageManager::kAIMessageTypeSceneEvent, MessageManager::kAIMessageTypeUserEvent,
                                   MessageManager::kAIMessageTypeUserEvent}),
              RecordKinds(oQueue));
    std::vector<uint32> aTargets;
    for (const auto& m : QelTest::GameSupport::ReadUserMessages(oQueue, false))
    {
        aTargets.push_back(m.iTarget);
        EXPECT_EQ("UserAI", m.sModel);
        // The event name travels as the first argument of the message.
        EXPECT_EQ("onHello", m.sFirstArgument);
    }
    EXPECT_EQ((std::vector<uint32>{2, 5}), aTargets) << "the game's users in the scene, in the game's order";

    // A scene without users: the scene's own message alone.
    pGame->GetMessageManager()->Reset();
    pScene->RemoveAllPlayers();
    Run([&] { Call0(scene_sendEventToAllUsers, {SceneHandle(pScene), ScriptText("UserAI"), ScriptText("onHello")}); });
    EXPECT_EQ((std::vector<uint32>{MessageManager::kAIMessageTypeSceneEvent}), RecordKinds(oQueue));
    for (uint32 i : {2u, 5u, 7u}) pGame->DestroyPlayer(i);
}

} // namespace

// Registered under the class names that SetUp gives its models; a renamed class has to change in
// both places.
QELX_REGISTER_NATIVE_AI_MODEL(SceneEventsPingAI);
QELX_REGISTER_NATIVE_AI_MODEL(SceneEventsEchoAI);
QELX_REGISTER_NATIVE_AI_MODEL(SceneEventsQuietAI);
