// AI instances running a compiled test model on a test owner (a runtime
// object of a real game, or a user), and the ai services the model calls,
// delivered through the game's message manager.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::OneGameTest;

namespace
{

// What the compiled test model did, in order: "onInit", "S.onEnter",
// "onPing 3", ...
std::vector<std::string> aJournal;
// Runs inside every procedure, after it is recorded.
std::function<void(QelX::AIModel*, const std::string&)> fHook;
// Body results of the handler onArgs, one text per argument.
std::vector<std::string> aArguments;

// Turns a value into the text the journal and the expectations use. The %g format drops needless
// digits, so 3.0 reads "3" and 2.5 reads "2.5"; strings are put in quotes, which tells an empty
// one from nil.
std::string Describe(const QelX::AIVariable& v)
{
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeNil:
        return "nil";
    case QelX::AIVariable::kTypeNumber:
    {
        char a[32];
        snprintf(a, sizeof(a), "%g", v.fNumber);
        return a;
    }
    case QelX::AIVariable::kTypeString:
        return std::string("'") + (v.pString ? v.pString : "") + "'";
    case QelX::AIVariable::kTypeBoolean:
        return v.bBoolean ? "true" : "false";
    case QelX::AIVariable::kTypeHandle:
    {
        // A handle is only a number, resolved through the stack of the current game. Temporary
        // handles are gone after the outermost call, so a value holding one must be described
        // while the handler still runs.
        Game* pGame = Kernel::GetInstance()->GetCurrentGame();
        const AIStack::Handle o = pGame ? pGame->GetAIStack()->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
        // The kind has to be tested before the cast, since the stored pointer does not say what it
        // points to.
        if (o.pPointer && o.iKind == AIStack::kHandleObject)
            return "object " + std::to_string(static_cast<Object*>(o.pPointer)->GetID());
        if (o.pPointer && o.iKind == AIStack::kHandleUser)
            return "user " + std::to_string(static_cast<GamePlayer*>(o.pPointer)->GetID());
        return o.pPointer ? "handle kind " + std::to_string(o.iKind) : "dead handle";
    }
    default:
        return "type " + std::to_string(v.iType);
    }
}

// A compiled model whose procedures all end in Record, so that the journal shows the order in
// which the engine called them. It keeps no data of its own; journal and hook are globals because
// the engine, not the test, drives these objects.
class RecordingTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    // Writes one entry: the name, then each argument after a space, as in "onPing 3". The hook
    // gets the bare name, so it can compare without parsing arguments.
    int Record(const char* pWhat, int n, const QelX::AIVariable* a)
    {
        std::string s = pWhat;
        for (int i = 0; i < n; i++) s += " " + Describe(a[i]);
        // Recorded before the hook runs, so whatever the hook sets off appears after the procedure
        // that caused it.
        aJournal.push_back(s);
        // The test is needed because calling an empty std::function throws.
        if (fHook) fHook(this, pWhat);
        return 0;
    }
// Makes a member with the signature the engine's tables expect. The unnamed last parameter is the
// result slot, which these procedures leave alone.
#define RECORDING_PROC(name, text)                                                                           \
    int name(int n, const QelX::AIVariable* a, QelX::AIVariable*) { return Record(text, n, a); }
    RECORDING_PROC(OnInit, "onInit")
    RECORDING_PROC(OnActivate, "onActivate")
    RECORDING_PROC(OnDeactivate, "onDeactivate")
    RECORDING_PROC(OnEnterFrame, "onEnterFrame")
    RECORDING_PROC(OnPing, "onPing")
    RECORDING_PROC(SEnter, "S.onEnter")
    RECORDING_PROC(SLoop, "S.onLoop")
    RECORDING_PROC(SLeave, "S.onLeave")
    RECORDING_PROC(TEnter, "T.onEnter")
    RECORDING_PROC(TLoop, "T.onLoop")
    RECORDING_PROC(TLeave, "T.onLeave")
    RECORDING_PROC(BEnter, "B.onEnter")
    RECORDING_PROC(BLoop, "B.onLoop")
    RECORDING_PROC(BLeave, "B.onLeave")
#undef RECORDING_PROC
};

#define PROC(m) QELX_NATIVE_PROC(RecordingTestAI, m)
// Each row binds a state name to its enter, loop and leave procedures, in that order. Swapping two
// columns would still compile, since all have the same type. An entry with an empty name ends the
// table, as in the two tables below.
const QelX::StateMapEntry RecordingTestAI::kStateMap[] = {{"S", PROC(SEnter), PROC(SLoop), PROC(SLeave)},
                                                          {"T", PROC(TEnter), PROC(TLoop), PROC(TLeave)},
                                                          {"B", PROC(BEnter), PROC(BLoop), PROC(BLeave)},
                                                          {"", nullptr, nullptr, nullptr}};
// The engine sends the first four names itself. It does not know onPing, so that one counts as
// custom and runs only when called by name or through a message.
const QelX::HandlerMapEntry RecordingTestAI::kHandlerMap[] = {
    {"onInit", PROC(OnInit)},       {"onActivate", PROC(OnActivate)}, {"onDeactivate", PROC(OnDeactivate)},
    {"onEnterFrame", PROC(OnEnterFrame)}, {"onPing", PROC(OnPing)},   {"", nullptr}};
// The tests rely on the kind each name gets here: a number in nScore, text in sName, an object in
// hTarget, a table in tItems, a document in xDoc.
const QelX::VariableMapEntry RecordingTestAI::kVariableMap[] = {
    {"nScore", 1}, {"sName", 2}, {"bOn", 3}, {"tItems", 4}, {"hTarget", 5}, {"htMap", 6}, {"xDoc", 7}, {"", 0}};
#undef PROC

} // namespace

// Stands outside the unnamed namespace, which is closed and reopened around it. SetUp gives the
// model this same name so that the native class can be resolved; renaming the class means changing
// both.
QELX_REGISTER_NATIVE_AI_MODEL(RecordingTestAI);

namespace
{

// Each test gets a new model in a running game, so tests may change flags and procedures of its
// states and handlers without affecting one another. Instances are reached through the controller
// of an object or a user, which owns them.
class AIInstanceTest : public OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        // These globals outlive a test, so entries or a hook left by the previous one must go
        // first.
        aJournal.clear();
        aArguments.clear();
        fHook = nullptr;
        AIModel::Create(&pModel);
        pModel->SetName(String("RecordingTestAI"));
        ASSERT_TRUE(pModel->ResolveNativeDependencies());
        uint32 i;
        // The initial state is set by index, which has to be looked up by name. Without it the
        // first frame would have no S to enter.
        ASSERT_TRUE(pModel->GetStates().SearchIndex(String("S"), i));
        pModel->SetStateAsInitial(i);
        // Bodies run only while a game is current; NoCurrentGameRunsNoBody shows what happens
        // otherwise.
        Kernel::GetInstance()->SetCurrentGame(pGame);
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are dead by now.
        // Dropping the hook first keeps anything that runs during the teardown from reaching them.
        fHook = nullptr;
        // Cleared while the game still exists, so the kernel is not left with a pointer to a game
        // the base class then destroys.
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pModel) pModel->Release();
        pModel = nullptr;
        OneGameTest::TearDown();
    }

    // A runtime object of the game holding a controller with one instance.
    AIInstance* ObjectInstance(Object** ppOwner = nullptr)
    {
        Object* pOwner = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(nullptr, pOwner);
        pOwner->CreateAIController();
        if (ppOwner) *ppOwner = pOwner;
        // The instance belongs to the controller and the pointer is only borrowed: removing it or
        // destroying the controller makes it invalid.
        return pOwner->GetAIController()->AddAIInstance(pModel);
    }
    AIInstance* UserInstance(GamePlayer** ppUser = nullptr)
    {
        GamePlayer* pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        EXPECT_NE(nullptr, pUser);
        if (ppUser) *ppUser = pUser;
        // A user comes with its controller, so none is created here as is done for an object.
        return pUser->GetAIController()->AddAIInstance(pModel);
    }
    // One frame as the game runs it: due messages, the flush, the AI.
    void Frame(AIController* pController, float fElapsed = 0.1f)
    {
        // Messages go before the AI, so a state change delivered by the flush already decides
        // which onLoop runs in the same frame. The delay of a posted event is counted down by
        // fElapsed before the flush, which lets one that falls due arrive at once.
        MessageManager* pManager = pGame->GetMessageManager();
        pManager->UpdateAIPendingMessages(fElapsed);
        pManager->FlushAIMessages();
        pController->RunOneFrame(fElapsed);
    }
    // Reading also empties the journal, so each expectation covers what happened since the last
    // read. A call whose result is ignored discards the entries of the preparation.
    std::string Journal()
    {
        std::string s;
        for (const std::string& l : aJournal) s += (s.empty() ? "" : ", ") + l;
        aJournal.clear();
        return s;
    }
    std::string StateName(const AIInstance* p)
    {
        // A negative index means no state yet. It is tested before the cast, which would turn -1
        // into a huge index.
        const int32 i = p->GetCurrentState();
        return i < 0 ? "none" : p->GetModel()->GetStates().GetKeyAt((uint32)i).GetBuffer();
    }

    AIModel* pModel = nullptr;
};

//------------------------------------------------------------------------------
// Lifecycle
//------------------------------------------------------------------------------
TEST_F(AIInstanceTest, FirstFramesOfAnObjectAndOfAUser)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-1, p->GetCurrentState()) << "the controller starts it without a state";
    // The first frame only starts the instance: onEnterFrame and the state's loop wait for the
    // second.
    Frame(pOwner->GetAIController());
    EXPECT_EQ("onInit, onActivate, S.onEnter", Journal());
    Frame(pOwner->GetAIController());
    EXPECT_EQ("onEnterFrame, S.onLoop", Journal());
    // The running instances are tracked in static data, so a call that failed to take its entry
    // off would show here.
    EXPECT_EQ(nullptr, AIInstance::GetRunningInstance());
    EXPECT_EQ(0u, AIInstance::GetRunningInstanceCount());

    GamePlayer* pUser;
    AIInstance* q = UserInstance(&pUser);
    ASSERT_NE(nullptr, q);
    Frame(pUser->GetAIController());
    EXPECT_EQ("onInit, S.onEnter", Journal()) << "a user's instance gets no onActivate";
    Frame(pUser->GetAIController());
    EXPECT_EQ("onEnterFrame, S.onLoop", Journal());

    // Reinit keeps the state: the next frame leaves it before starting again.
    EXPECT_TRUE(pOwner->GetAIController()->Reinit());
    // Only the initialised flag is cleared. The instance is still in S, which is why the next
    // frame begins with S.onLeave.
    EXPECT_FALSE(p->IsInitialized());
    Frame(pOwner->GetAIController());
    EXPECT_EQ("S.onLeave, onInit, onActivate, S.onEnter", Journal());
}

TEST_F(AIInstanceTest, StateChanges)
{
    AIInstance* p = ObjectInstance();
    // Initialised directly instead of by a frame, which brings the instance into S, where the
    // first case expects it.
    ASSERT_TRUE(p->Initialize());
    Journal();
    AIState* pT = pModel->GetStates().Get(String("T"));
    AIState* pB = pModel->GetStates().Get(String("B"));
    // The cases form one sequence: each starts in the state the one before left, and changes made
    // by fPrepare last. B is entered with its onEnter flagged empty, so only T.onLeave is
    // recorded. Leaving B then fails while its onLeave has no body, and works once that onLeave is
    // flagged empty. The flag means there is nothing to do, a missing body without the flag is an
    // error.
    const struct
    {
        const char* pName;
        std::function<void()> fPrepare;
        bool bResult;
        const char* pJournal;
        const char* pStateAfter;
    } aCases[] = {
        {"S", nullptr, true, "", "S"},                   // the current state: no body runs
        {"Nowhere", nullptr, false, "", "S"},            // no such state: nothing changes
        {"T", nullptr, true, "S.onLeave, T.onEnter", "T"},
        {"B", [&] { pB->iFlags |= AIState::kFlagOnEnterEmpty; }, true, "T.onLeave", "B"},
        // An onLeave without compiled body fails: the change is abandoned.
        {"S", [&] { pB->pOnLeaveNative = nullptr; }, false, "", "B"},
        {"T", [&] { pB->iFlags |= AIState::kFlagOnLeaveEmpty; }, true, "T.onEnter", "T"},
        // onEnter without compiled body: false, but the state is current.
        {"S", [&] { pModel->GetStates().Get(String("S"))->pOnEnterNative = nullptr; }, false, "T.onLeave",
         "S"},
    };
    (void)pT;
    for (const auto& c : aCases)
    {
        if (c.fPrepare) c.fPrepare();
        EXPECT_EQ(c.bResult, p->CallState(c.pName)) << c.pName;
        EXPECT_EQ(c.pJournal, Journal()) << c.pName;
        EXPECT_EQ(c.pStateAfter, StateName(p)) << c.pName;
    }
}

TEST_F(AIInstanceTest, HandlerFlags)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    // Gets the initialisation out of the way, since calling a handler on a fresh instance would
    // start it first and add entries.
    Frame(pOwner->GetAIController());
    Journal();
    // A custom handler still runs when called by name.
    EXPECT_TRUE(pModel->GetHandler(String("onPing"))->IsCustom());
    EXPECT_TRUE(p->CallHandler("onPing", 0, nullptr));
    EXPECT_EQ("onPing", Journal());
    EXPECT_FALSE(p->CallHandler("onNothing", 0, nullptr));
    // onEnterFrame flagged empty is not sent by the frame.
    pModel->GetHandler(String("onEnterFrame"))->SetAsEmpty(true);
    // The flag concerns the handler alone; the loop of the state still runs.
    Frame(pOwner->GetAIController());
    EXPECT_EQ("S.onLoop", Journal());
    // A disabled instance is skipped, and so never initialised by frames.
    AIController oController;
    // A second controller for the same owner lets the disabled instance be run without the first
    // one adding entries.
    oController.SetOwnerObject(pOwner);
    AIInstance* q = oController.AddAIInstance(pModel);
    EXPECT_EQ(nullptr, oController.AddAIInstance(pModel)) << "one instance per model";
    q->Enable(false);
    oController.RunOneFrame(0.1f);
    EXPECT_FALSE(q->IsInitialized());
    EXPECT_EQ("", Journal());
    // Deactivation reaches only initialised instances.
    oController.OnObjectDeactivate();
    // The journal is read once for both controllers, so the single onDeactivate comes from the
    // initialised instance and the disabled one stays silent.
    pOwner->GetAIController()->OnObjectDeactivate();
    EXPECT_EQ("onDeactivate", Journal());
}

// What the engine's events (user, sensor, input) go to: an enabled instance
// whose model has the handler and has not switched it off.
TEST_F(AIInstanceTest, EngineEventsGoToEnabledInstancesWhoseHandlerIsOn)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    struct Case
    {
        // Having a handler and receiving the event are checked apart: in the second row the
        // handler is there and on, but the disabled instance does not receive. A null name is
        // answered with false by both.
        const char* pHandler;
        bool bEnabled, bHasHandler, bReceives;
    } const aCases[] = {
        {"onEnterFrame", true, true, true},
        {"onEnterFrame", false, true, false},
        {"onPing", true, false, false},     // custom: called by name only
        {"onNothing", true, false, false},
        {nullptr, true, false, false},
    };
    for (const Case& c : aCases)
    {
        p->Enable(c.bEnabled);
        const char* pName = c.pHandler ? c.pHandler : "(null)";
        EXPECT_EQ(c.bHasHandler, p->HasEnabledHandler(c.pHandler)) << pName;
        EXPECT_EQ(c.bReceives, p->ReceivesEvent(c.pHandler)) << pName;
    }
    // An instance made on its own has no model to ask for a handler, and that too must give false.
    AIInstance oWithoutModel;
    EXPECT_FALSE(oWithoutModel.ReceivesEvent("onEnterFrame"));
}

TEST_F(AIInstanceTest, HandlerArgumentsAreConverted)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    p->Initialize();
    Journal();
    Object* pLive = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    Object* pGone = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Read while the object exists, since the pointer cannot be used once the object is destroyed.
    const uint32 iGone = pGone->GetID();
    // One argument per case of the conversion. The table has a type but no content and arrives as
    // nil, as does the object destroyed before the call. Both keep their place, so the arguments
    // after them do not shift.
    AIVariable a[6];
    a[0].SetNumberValue(2.5f);
    a[1].SetStringValue(String("text"));
    a[2].SetType(AIVariable::kTypeTable);
    a[3].SetObjectValue(pGone);
    a[4].SetObjectValue(pLive);
    a[5].SetBooleanValue(true);
    // Destroyed after its variable was set, so the object has to be looked up at the time of the
    // call.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(iGone, false, false));
    EXPECT_TRUE(p->CallHandler("onPing", 6, a));
    EXPECT_EQ("onPing 2.5 'text' nil nil object " + std::to_string(pLive->GetID()) + " true", Journal());
    // After the outermost call, no instance runs and the handles are gone.
    EXPECT_EQ(nullptr, AIInstance::GetRunningInstance());
    EXPECT_EQ(0u, pGame->GetAIStack()->GetTemporaryHandleCount());
}

TEST_F(AIInstanceTest, MoreArgumentsThanSlotsPassTheFirstOnes)
{
    AIInstance* p = ObjectInstance();
    p->Initialize();
    Journal();
    GameLog oLog;
    std::vector<AIVariable> a(65);
    for (AIVariable& v : a) v.SetNumberValue(1.0f);
    // The 65th argument differs from the rest, so passing the last 64 instead of the first would
    // show a 2 at the end.
    a[64].SetNumberValue(2.0f);
    std::string sFirst = "onPing";
    for (int i = 0; i < 64; i++) sFirst += " 1";
    // Too many arguments are no failure: the body runs with the first 64 and the call returns
    // true.
    EXPECT_TRUE(p->CallHandler("onPing", 65, a.data()));
    EXPECT_EQ(1, oLog.CountContaining("Too many arguments for handler 'onPing'"));
    ASSERT_EQ(1u, aJournal.size());
    EXPECT_EQ(sFirst, aJournal[0]);
    // Exactly 64 is still allowed, so the number of logged messages stays at one.
    EXPECT_TRUE(p->CallHandler("onPing", 64, a.data()));
    EXPECT_EQ(2u, aJournal.size());
    EXPECT_EQ(1, oLog.CountContaining("Too many arguments"));
}

TEST_F(AIInstanceTest, NoCurrentGameRunsNoBody)
{
    AIInstance* p = ObjectInstance();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    // The call first initialises the instance and only then fails for want of a game. A later call
    // will not run onInit for it, because the instance already counts as initialised.
    EXPECT_FALSE(p->CallHandler("onPing", 0, nullptr));
    // Initialised meanwhile, and in the initial state, without any body.
    EXPECT_TRUE(p->IsInitialized());
    EXPECT_EQ("S", StateName(p));
    EXPECT_EQ("", Journal());
}

TEST_F(AIInstanceTest, SavedValuesWinOverTemplatesOnEveryRebuild)
{
    // The template gets a different value from the saved one, so the result tells which of the two
    // won.
    pModel->GetVariables().Get(String("nScore"))->oInitValue.SetNumberValue(0.0f);
    AIInstance* p = ObjectInstance();
    AIVariable v;
    v.SetNumberValue(7.0f);
    p->GetSavedValues().Add(String("nScore"), v);
    // Rebuilt twice to show that the saved value is not used up by the first time.
    for (int i = 0; i < 2; i++)
    {
        p->RebuildVariablesMapping();
        ASSERT_NE(nullptr, p->GetVariable("nScore"));
        EXPECT_EQ(7.0f, p->GetVariable("nScore")->GetNumberValue());
    }
    EXPECT_EQ(nullptr, p->GetVariable("nMissing"));
}

//------------------------------------------------------------------------------
// Removal during a call
//------------------------------------------------------------------------------
TEST_F(AIInstanceTest, AHandlerThatRemovesItsOwnInstance)
{
    Object* pOwner;
    ASSERT_NE(nullptr, ObjectInstance(&pOwner));
    AIController* pController = pOwner->GetAIController();
    // A second model's instance after it must still run in the same frame.
    AIModel* pOther = nullptr;
    AIModel::Create(&pOther);
    pOther->SetName(String("Other"));
    // Added second, so it comes after the instance that is removed while the controller is going
    // through its list.
    AIInstance* q = pController->AddAIInstance(pOther);
    ASSERT_NE(nullptr, q);
    Frame(pController);
    Journal();

    // Removes the instance in the middle of its own frame. Once the body returns, S.onLoop must
    // not follow, and the controller must go on to the next instance although the list has become
    // shorter.
    fHook = [&](QelX::AIModel*, const std::string& s)
    {
        if (s == "onEnterFrame") pController->RemoveAIInstance(pModel);
    };
    Frame(pController);
    EXPECT_EQ("onEnterFrame", Journal()) << "nothing runs on a removed instance";
    ASSERT_EQ(1u, pController->GetAIInstanceCount());
    // The remaining instance has moved up from index 1 to 0.
    EXPECT_EQ(q, pController->GetAIInstanceAt(0));
    EXPECT_TRUE(q->IsInitialized());
    EXPECT_EQ(0u, AIInstance::GetRunningInstanceCount());

    // Removed from within onInit, started by a handler call.
    AIInstance* r = pController->AddAIInstance(pModel);
    fHook = [&](QelX::AIModel*, const std::string& s)
    {
        if (s == "onInit") pController->RemoveAllAIInstances();
    };
    // The hook removes the instance in onInit, so onPing is never reached and the call answers
    // false. From here on r is invalid and must not be used.
    EXPECT_FALSE(r->CallHandler("onPing", 0, nullptr));
    EXPECT_EQ("onInit", Journal());
    EXPECT_EQ(0u, pController->GetAIInstanceCount());
    fHook = nullptr;
    pOther->Release();
}

TEST_F(AIInstanceTest, AHandlerThatDestroysItsOwner)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    p->Initialize();
    Journal();
    fHook = [&](QelX::AIModel*, const std::string& s)
    {
        // Takes the controller away, and with it the instance whose handler is still on the call
        // stack.
        if (s == "onPing") pOwner->DestroyAIController();
    };
    // True this time, because the body asked for did run; the removal came from inside it. The
    // pointer p is not used again.
    EXPECT_TRUE(p->CallHandler("onPing", 0, nullptr));
    EXPECT_EQ(nullptr, pOwner->GetAIController());
    EXPECT_EQ(0u, AIInstance::GetRunningInstanceCount());
}

//------------------------------------------------------------------------------
// The ai services
//------------------------------------------------------------------------------
TEST_F(AIInstanceTest, PostedEventAndSentStateChangeArriveThroughTheMessageManager)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        // Acts on onInit alone, so each message goes out once although the hook runs in every
        // procedure.
        if (s != "onInit") return;
        pSelf->postEvent(0.5, "onPing", 3);
        static_cast<RecordingTestAI*>(pSelf)->sendStateChange("B");
    };
    AIController* pController = pOwner->GetAIController();
    Frame(pController); // initialises: onInit posts and sends
    EXPECT_EQ("onInit, onActivate, S.onEnter", Journal());
    fHook = nullptr;
    Frame(pController); // the state change is delivered in this frame's flush
    // The flush leaves S and enters B before the AI runs, so the loop in this frame is already
    // B's.
    EXPECT_EQ("S.onLeave, B.onEnter, onEnterFrame, B.onLoop", Journal());
    EXPECT_EQ("B", StateName(p));
    std::string s;
    // The frame that delivered the state change counts too, which makes six steps of 0.1 s, or 0.6
    // s. The spare step keeps rounding in the countdown from deciding the result.
    for (int i = 0; i < 5; i++)
    {
        Frame(pController);
        s += Journal() + "|";
    }
    // Posted at 0, due after 0.5 s: counted down by 0.1 s per frame.
    const size_t iAt = s.find("onPing 3");
    // The first search finds the event, the second looks behind it and must find nothing. Only its
    // arrival is checked, not the exact frame.
    EXPECT_NE(std::string::npos, iAt) << s;
    EXPECT_EQ(std::string::npos, s.find("onPing", iAt + 1)) << "delivered once: " << s;
    EXPECT_EQ("B", StateName(p));
}

TEST_F(AIInstanceTest, EventOnlyPostedWithTheNameAndUnsupportedArguments)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    p->Initialize();
    Journal();
    GameLog oLog;
    bool bSent = false;
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        // Without the flag the hook would post and send again whenever it runs for onPing.
        if (s != "onPing" || bSent) return;
        bSent = true;
        AIStack* pStack = pGame->GetAIStack();
        QelX::AIVariable oHUD, oOdd;
        // Any pointer will do, since the kind alone makes the handle unsuitable as an argument.
        // The last value, false, leaves the object with the game.
        oHUD.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleHUDComponent, pOwner, false));
        oOdd.SetType(0x42);
        pSelf->postEvent(0.0f, "onPing");
        pSelf->sendEvent("onPing", oHUD, oOdd, true);
    };
    p->CallHandler("onPing", 0, nullptr);
    fHook = nullptr;
    // Both messages are logged while sending, before a frame has delivered anything.
    EXPECT_EQ(1, oLog.Count("E5 Unsupported handle argument type : only use object handles"));
    EXPECT_EQ(1, oLog.Count("E5 Unsupported argument : please contact support (because it should be)"));
    Journal();
    Frame(pOwner->GetAIController(), 0.1f);
    // The sent one arrives with a null object for the HUD handle, nothing for
    // the odd value; the posted one with no argument.
    const std::string s = Journal();
    // The refused handle keeps its place as nil, but the odd value is left out altogether, so true
    // arrives as the second argument and not the third.
    EXPECT_NE(std::string::npos, s.find("onPing nil true")) << s;
    // The comma comes from joining the journal, so this text matches only an onPing recorded
    // without arguments.
    EXPECT_NE(std::string::npos, s.find("onPing, ")) << s;
}

TEST_F(AIInstanceTest, DelayedObjectArgumentOfADestroyedObjectArrivesAsNil)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    p->Initialize();
    Journal();
    Object* pTarget = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    const uint32 iTarget = pTarget->GetID();
    Object* pKept = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    bool bPosted = false;
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        if (s != "onPing" || bPosted) return;
        bPosted = true;
        AIStack* pStack = pGame->GetAIStack();
        QelX::AIVariable oTarget, oKept;
        oTarget.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, pTarget, false));
        oKept.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleObject, pKept, false));
        // Delayed so that the target can be destroyed between posting and delivery.
        pSelf->postEvent(0.2f, "onPing", oTarget, oKept);
    };
    p->CallHandler("onPing", 0, nullptr);
    // From here on the delivered onPing is only recorded.
    fHook = nullptr;
    Journal();
    // The record holds identifiers: the freed object is never read.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(iTarget, false, false));
    std::string s;
    // Four frames make 0.4 s, well past the delay of 0.2 s.
    for (int i = 0; i < 4; i++)
    {
        Frame(pOwner->GetAIController());
        s += Journal() + "|";
    }
    // The lost object arrives as nil in its own position, so the kept one is still the second
    // argument.
    EXPECT_NE(std::string::npos, s.find("onPing nil object " + std::to_string(pKept->GetID()))) << s;
}

TEST_F(AIInstanceTest, LinkedUserAndObject)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    GamePlayer* pUser;
    AIInstance* q = UserInstance(&pUser);
    std::vector<std::string> aSeen;
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        // Described inside the handler, while the handles can still be resolved; the entries for
        // onInit and onEnter are ignored.
        if (s == "onPing") aSeen.push_back(Describe(pSelf->getUser()) + " / " + Describe(pSelf->getObject()));
    };
    // Both instances use the same model, so the differing answers can only come from which
    // instance is running: an object's has no user, a user's has no object.
    p->CallHandler("onPing", 0, nullptr);
    q->CallHandler("onPing", 0, nullptr);
    ASSERT_EQ(2u, aSeen.size());
    EXPECT_EQ("nil / object " + std::to_string(pOwner->GetID()), aSeen[0]);
    EXPECT_EQ("user " + std::to_string(pUser->GetID()) + " / nil", aSeen[1]);
    // Outside any call there is no running instance: nil.
    RecordingTestAI oLoose;
    // The loose object was never called by the engine, and asking it must not touch an instance
    // that ran earlier.
    EXPECT_TRUE(oLoose.getUser().IsNil());
    EXPECT_TRUE(oLoose.__getVariable("nScore").IsNil());
}

TEST_F(AIInstanceTest, SetVariableConversions)
{
    Object* pOwner;
    AIInstance* p = ObjectInstance(&pOwner);
    Object* pOther = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Set before initialising, which leaves the values alone. The case that writes 4 to hTarget
    // depends on this, as it expects the object set here.
    p->GetVariable("nScore")->SetNumberValue(1.0f);
    p->GetVariable("sName")->SetStringValue(String("old"));
    p->GetVariable("bOn")->SetBooleanValue(false);
    p->GetVariable("hTarget")->SetObjectValue(pOther);
    p->Initialize();
    const std::string sOther = "object " + std::to_string(pOther->GetID());
    struct Case
    {
        const char* pName;
        // A function instead of a value, so each argument is built inside the running handler at
        // the moment of the write.
        std::function<QelX::AIVariable()> fValue;
        std::string sResult;
    };
    // The cases run in order on one instance, and each names the value the variable has
    // afterwards. The text "12.5" is turned into a number, "twelve" is not one and leaves 12.5
    // standing, then 3 replaces it and true does not. The number 2.5 becomes text, while false
    // leaves the string as it was. Writing to an unknown name gives nil.
    const std::vector<Case> aCases = {
        {"nScore", [] { return QelX::AIVariable("12.5"); }, "12.5"},
        {"nScore", [] { return QelX::AIVariable("twelve"); }, "12.5"}, // not a number: unchanged
        {"nScore", [] { return QelX::AIVariable(3); }, "3"},
        {"nScore", [] { return QelX::AIVariable(true); }, "3"},
        {"sName", [] { return QelX::AIVariable(2.5f); }, "'2.5'"},
        {"sName", [] { return QelX::AIVariable("new"); }, "'new'"},
        {"sName", [] { return QelX::AIVariable(false); }, "'new'"},
        {"bOn", [] { return QelX::AIVariable(1); }, "false"}, // a number does not fit a boolean
        {"bOn", [] { return QelX::AIVariable(true); }, "true"},
        {"hTarget", [] { return QelX::AIVariable(4); }, sOther},
        {"hTarget", [] { return QelX::AIVariable(); }, "nil"}, // nil clears an object variable
        {"nMissing", [] { return QelX::AIVariable(4); }, "nil"},
    };
    std::vector<std::string> aGot;
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        if (s != "onPing") return;
        // The write answers with the value that results, so a refused write shows the old one.
        for (const Case& c : aCases) aGot.push_back(Describe(pSelf->__setVariable(c.pName, c.fValue())));
        aGot.push_back(Describe(pSelf->__getVariable("nScore")));
    };
    p->CallHandler("onPing", 0, nullptr);
    // One more than the cases, for the final read. It also proves that the hook ran exactly once,
    // and it must hold before the loop below uses the index.
    ASSERT_EQ(aCases.size() + 1, aGot.size());
    for (size_t i = 0; i < aCases.size(); i++) EXPECT_EQ(aCases[i].sResult, aGot[i]) << i << " " << aCases[i].pName;
    EXPECT_EQ("3", aGot.back());
    EXPECT_EQ(0u, p->GetVariable("hTarget")->GetObjectID());
    EXPECT_STREQ("new", p->GetVariable("sName")->GetStringValue());
}

TEST_F(AIInstanceTest, ContainerVariablesAnswerBorrowedHandles)
{
    AIInstance* p = ObjectInstance();
    p->Initialize();
    // An ASSERT inside the hook leaves only the hook. The word stored at its end lets the test see
    // that every step was reached.
    std::string sKind;
    fHook = [&](QelX::AIModel* pSelf, const std::string& s)
    {
        if (s != "onPing") return;
        AIStack* pStack = pGame->GetAIStack();
        // The handle refers to the table inside the variable and not to a copy, so adding through
        // it changes the variable.
        const QelX::AIVariable h = pSelf->__getVariable("tItems");
        AIVariableArray* pTable = static_cast<AIVariableArray*>(pStack->GetTemporaryHandlePointer(h, AIStack::kHandleTable));
        ASSERT_NE(nullptr, pTable);
        AIVariable v;
        v.SetNumberValue(9.0f);
        pTable->Add(v); // changes the variable itself
        // A table handle written into the table variable copies its items.
        AIVariableArray* pOwned = nullptr;
        QEL_ALLOC(pOwned, true, 11);
        // Two items against the one already in the variable: a count of 2 afterwards means the
        // content was replaced, where appending would give 3.
        pOwned->Add(v);
        pOwned->Add(v);
        QelX::AIVariable oOwned;
        // The last argument, true, hands the table over to the stack, so the test does not free
        // it.
        oOwned.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleTable, pOwned, true));
        pSelf->__setVariable("tItems", oOwned);
        // The handle taken before the write still holds the variable's
        // table, now with the items written.
        AIVariableArray* pAfter = static_cast<AIVariableArray*>(pStack->GetTemporaryHandlePointer(h, AIStack::kHandleTable));
        // The address must stay the same. If the write swapped in another table, handles taken
        // earlier would point at a table the variable no longer uses.
        ASSERT_EQ(pTable, pAfter);
        EXPECT_EQ(2u, pAfter->GetCount());

        // The same for a document.
        const QelX::AIVariable hDoc = pSelf->__getVariable("xDoc");
        XMLObject* pDoc = static_cast<XMLObject*>(pStack->GetTemporaryHandlePointer(hDoc, AIStack::kHandleXMLObject));
        ASSERT_NE(nullptr, pDoc);
        XMLObject* pOther = nullptr;
        QEL_ALLOC(pOther, true, 11);
        ASSERT_TRUE(pOther->CreateFromString("<score value=\"5\"/>"));
        QelX::AIVariable oOther;
        oOther.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleXMLObject, pOther, true));
        pSelf->__setVariable("xDoc", oOther);
        XMLObject* pDocAfter = static_cast<XMLObject*>(pStack->GetTemporaryHandlePointer(hDoc, AIStack::kHandleXMLObject));
        // As with the table, the document is filled in place and the earlier handle stays good.
        ASSERT_EQ(pDoc, pDocAfter);
        String sText;
        pDocAfter->DumpToString(sText);
        EXPECT_NE(nullptr, strstr(sText.GetBuffer(), "score")) << sText.GetBuffer();
        sKind = "done";
    };
    p->CallHandler("onPing", 0, nullptr);
    EXPECT_EQ("done", sKind);
    // Read again after the call, when the temporary handles are gone: the variable holds its own
    // items and does not depend on the table that was written.
    ASSERT_NE(nullptr, p->GetVariable("tItems")->GetTableValue());
    EXPECT_EQ(2u, p->GetVariable("tItems")->GetTableValue()->GetCount());
}

} // namespace
