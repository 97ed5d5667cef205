// The scene's frame with real objects, cameras, the real AI runtime and the
// game's message manager: activation by distance with hysteresis and by
// frustum, the frame gate, notices and steps as a compiled test model hears
// them, pausing with the message backup, and handlers that add and destroy
// objects while the frame walks them.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::SceneSupport::SceneTest;

namespace
{

// What the model heard: the frame, its object's identifier, the handler and
// a message's text argument.
struct Heard
{
    // Copied from iCurrentFrame when the handler runs. A test that calls RunOneFrame directly
    // leaves that counter alone, so its records all carry the old number and must be checked with
    // Count, not HeardIn.
    uint32 iFrame;
    // Zero when no AI instance was running at the time of the record.
    uint32 iObject;
    std::string sWhat;
    std::string sText;
};
std::vector<Heard> aHeard;
// Frame() raises this before it uses it, so the first frame of a test is 1. It is reset in SetUp
// only, so the cases inside one test go on counting and each Frame() call passes a new identifier.
uint32 iCurrentFrame = 0;
// Run by onEnterFrame after it is recorded.
std::function<void(Object*)> fOnEnterFrame;

// The handlers receive no object, so the AI runtime is asked which instance it is running. Outside
// a handler there is none and the result is null.
Object* RunningObject()
{
    AIInstance* p = AIInstance::GetRunningInstance();
    return p ? p->GetOwnerObject() : nullptr;
}

// The model keeps no state of its own: its handlers write to the globals above, so one model can
// serve many objects and the records tell them apart by identifier.
class SceneFrameTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    // Must be called from inside a handler, because the object is taken from the running instance
    // and the frame number from the global at that moment.
    static void Record(const char* pWhat, const char* pText = "")
    {
        Object* p = RunningObject();
        aHeard.push_back({iCurrentFrame, p ? p->GetID() : 0, pWhat, pText});
    }
    int OnInit(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        Record("onInit");
        return 0;
    }
    int OnActivate(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        Record("onActivate");
        return 0;
    }
    int OnDeactivate(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        Record("onDeactivate");
        return 0;
    }
    int OnEnterFrame(int, const QelX::AIVariable*, QelX::AIVariable*)
    {
        Record("onEnterFrame");
        // The record comes first, so an object's step is on the list before the hook creates or
        // destroys anything. The test for an empty hook is needed because calling an empty
        // std::function throws.
        if (fOnEnterFrame) fOnEnterFrame(RunningObject());
        return 0;
    }
    int OnNote(int n, const QelX::AIVariable* pIn, QelX::AIVariable*)
    {
        // The handler's name is not among the arguments: a message pushed as "onNote", "first"
        // arrives here with "first" as argument 0. A missing or non-string argument is recorded as
        // an empty text.
        Record("onNote", n > 0 && pIn[0].IsString() ? pIn[0].GetStringValue() : "");
        return 0;
    }
};

#define PROC(m) QELX_NATIVE_PROC(SceneFrameTestAI, m)
// The lone entry with an empty name is the same kind that closes the handler map, so the model has
// no states.
const QelX::StateMapEntry SceneFrameTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// The names are what messages and the frame refer to, so "onNote" must match the text that the
// pause test pushes. The entry with the empty name stays last.
const QelX::HandlerMapEntry SceneFrameTestAI::kHandlerMap[] = {
    {"onInit", PROC(OnInit)},           {"onActivate", PROC(OnActivate)}, {"onDeactivate", PROC(OnDeactivate)},
    {"onEnterFrame", PROC(OnEnterFrame)}, {"onNote", PROC(OnNote)},         {"", nullptr}};
const QelX::VariableMapEntry SceneFrameTestAI::kVariableMap[] = {{"", 0}};
#undef PROC

} // namespace

// SetUp gives its AIModel this same name before it resolves native dependencies, so a renamed
// class has to be renamed there and in the message calls as well.
QELX_REGISTER_NATIVE_AI_MODEL(SceneFrameTestAI);

namespace
{

class SceneFrameTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The fixture is new for each test but these globals live as long as the process, so what
        // an earlier test left is dropped here.
        aHeard.clear();
        iCurrentFrame = 0;
        fOnEnterFrame = nullptr;
        AIModel::Create(&pModel);
        pModel->SetName(String("SceneFrameTestAI"));
        ASSERT_TRUE(pModel->ResolveNativeDependencies());
        Kernel::GetInstance()->SetCurrentGame(pGame);
    }
    void TearDown() override
    {
        // The hook goes first: it may hold references to locals of the test body, which are gone
        // by now, also when a failed ASSERT left the body early.
        fOnEnterFrame = nullptr;
        // Clearing the scene comes before the game is unset and the model released, so the objects
        // driven by the model go while both are still there. The null checks cover a SetUp that
        // stopped halfway.
        if (pScene) pScene->Clear();
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        if (pModel) pModel->Release();
        pModel = nullptr;
        SceneTest::TearDown();
    }

    // An object in the scene that the test model drives.
    Object* AddListener(uint32 iFlags, const Vector3& oAt)
    {
        Object* p = AddObject(0, oAt);
        p->AddFlags(iFlags);
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(p->CreateAIController());
        EXPECT_NE(nullptr, p->GetAIController()->AddAIInstance(pModel));
        return p;
    }

    // One frame under a new frame identifier.
    void Frame(float fElapsed = 0.1f) { pScene->RunOneFrame(fElapsed, ++iCurrentFrame); }

    // What the object heard in the frame, in order: "onActivate, onEnterFrame".
    static std::string HeardIn(uint32 iFrame, const Object* p)
    {
        // Stays empty when the object heard nothing in that frame, which is how the tests state
        // silence. The comparison with the joined text also checks the order and that nothing else
        // was heard.
        std::string s;
        for (const Heard& h : aHeard)
            if (h.iFrame == iFrame && h.iObject == p->GetID()) s += (s.empty() ? "" : ", ") + h.sWhat;
        return s;
    }
    static int Count(const Object* p, const char* pWhat)
    {
        // Counts over all frames since aHeard was last cleared; each comparison adds 0 or 1.
        int n = 0;
        for (const Heard& h : aHeard) n += h.iObject == p->GetID() && h.sWhat == pWhat;
        return n;
    }

    // Shared by every listener of a test. The fixture holds its own reference until the scene is
    // cleared.
    AIModel* pModel = nullptr;
};

TEST_F(SceneFrameTest, DistanceActivationHasHysteresis)
{
    AddCamera(Vector3(0, 0, 0));
    Object* p = AddListener(Object::kFlagActivateByDistance, Vector3(0, 0, -70));
    // Below 50 the object turns active and from 60 on inactive; between the two it keeps the state
    // it had. That is why 55 appears three times below with different results.
    p->SetActivationDistance(50.0f);
    p->SetDeactivationDistance(60.0f);

    // The camera stands at the origin, so the distance is the object's depth. At 49.9 the AI
    // starts and is stepped in the same frame; 59.9 still holds, while 60.0 itself already counts
    // as out. The second return to 49.9 brings onActivate without onInit, because an AI starts
    // once.
    const struct
    {
        float fDistance;
        bool bActive;
        const char* pHeard;
    } aSteps[] = {
        // Objects start active; the AI has not started, so hears nothing.
        {70.0f, false, ""},
        {55.0f, false, ""},
        {49.9f, true, "onInit, onActivate, onEnterFrame"},
        {55.0f, true, "onEnterFrame"},
        {59.9f, true, "onEnterFrame"},
        {60.0f, false, "onDeactivate"},
        {55.0f, false, ""},
        {49.9f, true, "onActivate, onEnterFrame"},
    };
    for (const auto& s : aSteps)
    {
        MoveTo(p, Vector3(0, 0, -s.fDistance));
        Frame();
        // Set after the frame has run, so the number in the trace is that of the frame being
        // checked.
        SCOPED_TRACE("frame " + std::to_string(iCurrentFrame) + " at " + std::to_string(s.fDistance));
        EXPECT_EQ(s.bActive, p->IsActive());
        EXPECT_EQ(s.pHeard, HeardIn(iCurrentFrame, p));
    }
}

TEST_F(SceneFrameTest, FrameCasesOfActivationAndStepping)
{
    // The cases share one fixture and are separated only by the clearing at the end of the loop
    // below. The case without a camera depends on it, since the cases before it add cameras.
    const struct Case
    {
        const char* pName;
        std::function<void()> fRun;
    } aCases[] = {
        {"the frame gate runs a frame identifier once, and the forced one every time",
         [this] {
             // Frame 7 only starts the AI, so it gives onInit and no onEnterFrame. The two forced
             // frames make the count 2, the repeated 7 adds nothing and 8 makes it 3. The next
             // case's Frame() calls begin again at 1, below this 8, and still have to run.
             Object* p = AddListener(0, Vector3(0, 0, -5));
             pScene->RunOneFrame(0.1f, 7);
             pScene->RunOneFrame(0.1f, 7);
             EXPECT_EQ(1, Count(p, "onInit"));
             pScene->RunOneFrame(0.1f, Scene::kForceFrame);
             pScene->RunOneFrame(0.1f, Scene::kForceFrame);
             EXPECT_EQ(2, Count(p, "onEnterFrame"));
             // The forced frame left the stored identifier alone.
             pScene->RunOneFrame(0.1f, 7);
             EXPECT_EQ(2, Count(p, "onEnterFrame"));
             pScene->RunOneFrame(0.1f, 8);
             EXPECT_EQ(3, Count(p, "onEnterFrame"));
         }},
        {"frustum only: active while the sphere and box meet the view",
         [this] {
             AddCamera(Vector3(0, 0, 0));
             // The camera looks along negative z, so 20 and 3 lie behind it. The states run
             // active, inactive, active, active, inactive: two deactivations, and one activation
             // at -3 besides the one from the start. The step from -3 to -30 changes nothing and
             // gives no notice.
             Object* p = AddListener(Object::kFlagActivateInFrustumOnly, Vector3(0, 0, -500));
             // Far beyond any activation distance, yet in view.
             for (const auto& s : {std::make_pair(-500.0f, true), std::make_pair(20.0f, false),
                                   std::make_pair(-3.0f, true), std::make_pair(-30.0f, true),
                                   std::make_pair(3.0f, false)})
             {
                 MoveTo(p, Vector3(0, 0, s.first));
                 Frame();
                 EXPECT_EQ(s.second, p->IsActive()) << "at z " << s.first;
             }
             EXPECT_EQ(2, Count(p, "onDeactivate"));
             EXPECT_EQ(2, Count(p, "onActivate")) << "the first from the AI's start";
         }},
        {"never active: deactivated with a notice, never stepped",
         [this] {
             AddCamera(Vector3(0, 0, 0));
             Object* p = AddListener(0, Vector3(0, 0, -5));
             // This frame starts the AI. Without it the deactivation would pass unheard, as it
             // does for an object that is inactive before its AI has started.
             Frame();
             p->AddFlags(Object::kFlagNeverActive);
             Frame();
             EXPECT_FALSE(p->IsActive());
             EXPECT_EQ("onDeactivate", HeardIn(iCurrentFrame, p));
             Frame();
             EXPECT_EQ("", HeardIn(iCurrentFrame, p));
         }},
        {"pending destruction: kept as it is, without notices or steps",
         [this] {
             AddCamera(Vector3(0, 0, 0));
             Object* p = AddListener(Object::kFlagActivateByDistance, Vector3(0, 0, -5));
             Frame();
             // Set by hand, with no destruction under way, so that the object can still be
             // inspected after the frame.
             p->AddRuntimeFlags(Object::kRuntimeFlagDestructionPending);
             MoveTo(p, Vector3(0, 0, -500));
             Frame();
             EXPECT_TRUE(p->IsActive());
             EXPECT_EQ("", HeardIn(iCurrentFrame, p));
             // Taken off again so that the Clear after the case meets an object in its ordinary
             // state.
             p->RemoveRuntimeFlags(Object::kRuntimeFlagDestructionPending);
         }},
        {"no camera: every object but the never-active ones is active and stepped",
         [this] {
             // With no camera there is no distance to measure, so even an object at 5000 that
             // activates by distance counts as active.
             Object* pFar = AddListener(Object::kFlagActivateByDistance, Vector3(0, 0, -5000));
             Object* pNever = AddListener(Object::kFlagNeverActive, Vector3(0, 0, 0));
             Frame();
             EXPECT_TRUE(pFar->IsActive());
             EXPECT_FALSE(pNever->IsActive());
             pScene->DeactivateAllObjects();
             // Checked before the next frame: the notice is given by the call itself. The frame
             // after it brings onActivate and a step together, and no onInit, as the AI is already
             // running.
             EXPECT_EQ(1, Count(pFar, "onDeactivate"));
             Frame();
             EXPECT_EQ("onActivate, onEnterFrame", HeardIn(iCurrentFrame, pFar));
             EXPECT_EQ("", HeardIn(iCurrentFrame, pNever));
         }},
        {"a plain object without controllers becomes active again after a deactivation",
         [this] {
             AddCamera(Vector3(0, 0, 0));
             Object* p = AddObject(Object::kTypeShape, Vector3(0, 0, -5));
             pScene->DeactivateAllObjects();
             EXPECT_FALSE(p->IsActive());
             Frame();
             EXPECT_TRUE(p->IsActive());
         }},
        {"a child camera: its chain from the root is updated after the objects",
         [this] {
             Object* pRig = AddObject(Object::kTypeGroup, Vector3(0, 0, 0));
             Object* pCamera = AddCamera(Vector3(0, 0, 0));
             pRig->GetGroupAttributes()->AddSubObject(pCamera, true, 0);
             // The rig moves; nothing updates it before the frame.
             pRig->GetTransform().SetTranslation(Vector3(0, 40, 0), Transform::kSpaceGlobal);
             // A copy, taken after the move but before any update, so it still holds the old
             // centre. The frame must bring it up by 40.
             const Sphere oBefore = pRig->GetBoundingSphere();
             Frame();
             EXPECT_FLOAT_EQ(oBefore.oCenter.y + 40.0f, pRig->GetBoundingSphere().oCenter.y);
             const Matrix44& oView =
                 static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->GetViewMatrix();
             // A camera 40 above the origin sees the origin 40 below itself. A view matrix built
             // before the rig's new position reached the child would give 0 here.
             EXPECT_FLOAT_EQ(-40.0f, oView.TransformVector34(Vector3(0, 0, 0)).y);
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        c.fRun();
        // The records are cleared after the scene, so notices that arise while it empties do not
        // reach the next case.
        pScene->Clear();
        aHeard.clear();
    }
}

TEST_F(SceneFrameTest, PausedSceneKeepsItsMessagesAndStepsNothing)
{
    // The game finds the scene's objects through its reference.
    ASSERT_TRUE(pGame->AddReferencedScene(pScene->GetName(), 0));
    pScene->AddStateFlags(Scene::kStateLoaded);
    MessageManager& oMessages = *pGame->GetMessageManager();
    Object* a = AddListener(0, Vector3(0, 0, 0));
    Object* b = AddListener(0, Vector3(0, 0, 0));
    // The arguments are pushed one by one, the handler's name first, and belong to the post that
    // follows. Nothing else may push or post in between.
    const auto Post = [&](Object* p, const char* pText, float fDelay) {
        oMessages.PushMessageArgument("onNote");
        oMessages.PushMessageArgument(pText);
        ASSERT_TRUE(oMessages.PostAIMessage(p, "SceneFrameTestAI", MessageManager::kAIMessageTypeObjectEvent, fDelay));
    };
    // The game's frame: messages due, then the scene.
    const auto GameFrame = [&] {
        // Delays are counted down before the flush, so a message that falls due in this frame is
        // delivered in it, ahead of the scene's step.
        oMessages.UpdateAIPendingMessages(0.1f);
        oMessages.FlushAIMessages();
        Frame(0.1f);
    };
    // Starts both AIs, so that the messages below meet running ones.
    GameFrame();
    // Posted out of order on purpose for the final check, which expects them sorted by delay. At
    // 0.1 per frame, full delays of 0.15, 0.25 and 0.35 end in the second, third and fourth frame,
    // within the five run after the pause.
    Post(b, "third", 0.35f);
    Post(a, "first", 0.15f);
    Post(b, "second", 0.25f);
    oMessages.PushMessageArgument("onNote");
    oMessages.PushMessageArgument("now");
    ASSERT_TRUE(oMessages.SendAIMessage(a, "SceneFrameTestAI", MessageManager::kAIMessageTypeObjectEvent));

    pScene->SetPaused(true);
    EXPECT_TRUE(pScene->IsPaused());
    // Taken after the pause, so only what is heard while paused would change it.
    const size_t iHeardBefore = aHeard.size();
    Frame(0.1f);
    // These frames add up to 1.0, well past the longest delay of 0.35, so a delay that went on
    // running would show as a delivered note.
    for (int i = 0; i < 10; i++) GameFrame();
    EXPECT_EQ(iHeardBefore, aHeard.size()) << "nothing delivered, nothing stepped";
    EXPECT_LT(0u, pScene->GetAIMessageBackup().GetSize());

    pScene->SetPaused(false);
    // Checked before any frame: ending the pause itself empties the backup.
    EXPECT_EQ(0u, pScene->GetAIMessageBackup().GetSize());
    for (int i = 0; i < 5; i++) GameFrame();
    std::vector<std::string> aNotes;
    // The identifier is joined to the text so that a note delivered to the wrong object fails too.
    for (const Heard& h : aHeard)
        if (h.sWhat == "onNote") aNotes.push_back(h.sText + "@" + std::to_string(h.iObject));
    const std::string sA = "@" + std::to_string(a->GetID()), sB = "@" + std::to_string(b->GetID());
    EXPECT_EQ((std::vector<std::string>{"now" + sA, "first" + sA, "second" + sB, "third" + sB}), aNotes);
    // An exact match: the last frame steps the object and brings no late note and no new start.
    EXPECT_EQ("onEnterFrame", HeardIn(iCurrentFrame, a));
    pGame->RemoveReferencedScene(pScene->GetName());
}

TEST_F(SceneFrameTest, HandlersThatAddAndDestroyObjectsLeaveEveryObjectSteppedOnce)
{
    AddCamera(Vector3(0, 0, 0));
    // A model whose default object carries the test AI: each runtime object
    // made from it reports its steps.
    ObjectModel* pRuntimeModel = Models().CreateObjectModel(0);
    ASSERT_NE(nullptr, pRuntimeModel);
    Object* pDefault = pRuntimeModel->GetDefaultObject();
    ASSERT_TRUE(pDefault->CreateAIController());
    ASSERT_NE(nullptr, pDefault->GetAIController()->AddAIInstance(pModel));

    // Some runtime objects below the one that churns, so that it destroys
    // objects the walk has passed as well as objects ahead of it.
    std::vector<uint32> aLive;
    const auto Make = [&]() -> Object* {
        Object* p = pGame->CreateRuntimeObject(pRuntimeModel, Game::kNextRuntimeObjectID);
        EXPECT_NE(nullptr, p);
        EXPECT_TRUE(pScene->AddObject(p));
        aLive.push_back(p->GetID());
        return p;
    };
    for (int i = 0; i < 6; i++) Make();
    const uint32 iChurner = Make()->GetID();
    // The churning object leaves the list at once, so it can never pick itself as the victim.
    aLive.pop_back();
    uint32 iTurn = 0;
    fOnEnterFrame = [&](Object* pRunning) {
        // The hook runs for every object with this model, but only one may act, or each object
        // would add three more.
        if (!pRunning || pRunning->GetID() != iChurner) return;
        for (int i = 0; i < 3; i++) Make();
        // Alternately the lowest survivor (behind the walk) and one just
        // made (ahead of it).
        const size_t iVictim = (iTurn++ % 2) ? 0 : aLive.size() - 2;
        // The identifier is copied before the erase, which shifts the entries behind it.
        const uint32 iID = aLive[iVictim];
        aLive.erase(aLive.begin() + iVictim);
        EXPECT_TRUE(pGame->DestroyRuntimeObject(iID, false, false));
    };

    // The AI starts in the first frame (onInit); onEnterFrame comes after.
    Frame();
    for (int iFrame = 0; iFrame < 200; iFrame++)
    {
        // A copy, because the hook adds to and removes from aLive while the frame runs.
        const std::vector<uint32> aAtStart = aLive;
        const size_t iFirst = aHeard.size();
        Frame();
        std::map<uint32, int> oSteps;
        // An object's first step gives onInit and no onEnterFrame, so both count as the step of
        // the frame. Only records from iFirst on belong to this frame.
        for (size_t i = iFirst; i < aHeard.size(); i++)
            if (aHeard[i].sWhat == "onInit" || aHeard[i].sWhat == "onEnterFrame") oSteps[aHeard[i].iObject]++;
        for (const auto& s : oSteps) ASSERT_EQ(1, s.second) << "object " << s.first << " in frame " << iFrame;
        // Whatever lived through the frame was stepped in it.
        for (uint32 iID : aAtStart)
        {
            const bool bLived = std::find(aLive.begin(), aLive.end(), iID) != aLive.end();
            // Nothing is asked of an object destroyed during the frame: it may or may not have had
            // its turn. Objects made in the frame are free too, except that none may be stepped
            // twice.
            ASSERT_TRUE(!bLived || oSteps.count(iID) == 1) << "object " << iID << " in frame " << iFrame;
        }
        // Proves that the hook had its chance to change the list in this frame.
        ASSERT_EQ(1u, oSteps.count(iChurner));
    }
    // Each of the 200 turns makes three and destroys one, so 6 + 400 = 406. The frame before the
    // loop only started the AI and added none. The scene holds two more, the churning object and
    // the camera, and keeps just the camera after the runtime objects are destroyed.
    EXPECT_EQ(6u + 200u * 2u, aLive.size());
    EXPECT_EQ(aLive.size() + 2u, pScene->GetObjectCount());
    fOnEnterFrame = nullptr;
    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(1u, pScene->GetObjectCount());
    pRuntimeModel->Release();
}

TEST_F(SceneFrameTest, ReinitLogsAndANewCameraSettlesFades)
{
    GameLog oLog;
    Object* pShape = AddObject(Object::kTypeShape, Vector3(0, 0, -10));
    pShape->AddFlags(Object::kFlagDistanceClipping);
    Object* pPlain = AddObject(0, Vector3(0, 0, -10));
    pPlain->AddFlags(Object::kFlagDistanceClipping);
    // No camera yet, so the factor stays at 0. Adding one at distance 10 must set it to 1 at once,
    // with no frame run in between.
    EXPECT_FLOAT_EQ(0.0f, pShape->GetFadeFactor());
    Object* pNear = AddCamera(Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(1.0f, pShape->GetFadeFactor());
    // Only the kinds that are drawn fade.
    EXPECT_FLOAT_EQ(0.0f, pPlain->GetFadeFactor());
    // The new camera becomes the active one and lies 5010 from the shape, beyond its clipping.
    // Making the first camera active again restores the factor just as directly.
    AddCamera(Vector3(0, 0, 5000));
    EXPECT_FLOAT_EQ(0.0f, pShape->GetFadeFactor());
    pScene->SetActiveCamera(pNear);
    EXPECT_FLOAT_EQ(1.0f, pShape->GetFadeFactor());

    // An object that fades, added under a camera, starts settled too.
    Object* pLate = NewObject(Object::kTypeShape, Vector3(0, 0, -20));
    // Set before the object enters the scene, because the factor is settled when it is added.
    pLate->AddFlags(Object::kFlagDistanceClipping);
    ASSERT_TRUE(pScene->AddObject(pLate, true));
    // The scene holds its own reference, so the pointer stays good for the check below.
    pLate->Release();
    EXPECT_FLOAT_EQ(1.0f, pLate->GetFadeFactor());

    pScene->Reinit();
    EXPECT_EQ(1, oLog.Count("M3 Reinitializing scene 'SceneTest'"));
    EXPECT_EQ(1, oLog.Count("M3 Scene 'SceneTest' reinitialized"));
}

} // namespace
