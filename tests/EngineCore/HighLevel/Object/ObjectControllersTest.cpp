// What an object tells its controllers: activation, deactivation and frames
// reach a compiled test AI model through the real AI runtime, and entering
// or leaving a scene and Reinit start the AI and the sound controller
// afresh; the sound controller runs on SDL_mixer.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::BankBytes;
using QelTest::OggTone;
using QelTest::SoundKernelTest;
using QelTest::GameSupport::OneGameTest;

namespace
{

// The engine events the model received, in order.
std::vector<std::string> aEvents;

// A compiled AI model whose handlers do nothing but append their event's name to aEvents, so the
// order in which the runtime calls them can be read back as text.
class ObjectFanOutTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

// Stamps out one handler: it ignores its arguments, records the given text and returns 0. The
// macro is undefined again right after its four uses.
#define EVENT_PROC(name, text)                                                                               \
    int name(int, const QelX::AIVariable*, QelX::AIVariable*)                                                \
    {                                                                                                        \
        aEvents.push_back(text);                                                                             \
        return 0;                                                                                            \
    }
    EVENT_PROC(OnInit, "onInit")
    EVENT_PROC(OnActivate, "onActivate")
    EVENT_PROC(OnDeactivate, "onDeactivate")
    EVENT_PROC(OnEnterFrame, "onEnterFrame")
#undef EVENT_PROC
};

#define PROC(m) QELX_NATIVE_PROC(ObjectFanOutTestAI, m)
const QelX::StateMapEntry ObjectFanOutTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// Ties each engine event to its handler. The name in a row is also the text that handler records,
// so a row pointing at the wrong handler shows up as a wrong event in the test.
const QelX::HandlerMapEntry ObjectFanOutTestAI::kHandlerMap[] = {{"onInit", PROC(OnInit)},
                                                                 {"onActivate", PROC(OnActivate)},
                                                                 {"onDeactivate", PROC(OnDeactivate)},
                                                                 {"onEnterFrame", PROC(OnEnterFrame)},
                                                                 {"", nullptr}};
const QelX::VariableMapEntry ObjectFanOutTestAI::kVariableMap[] = {{"", 0}};
#undef PROC

} // namespace

// Registered at global scope, so the unnamed namespace is closed before this line and reopened
// after it. SetUp gives its model this same class name before resolving it; rename both together.
QELX_REGISTER_NATIVE_AI_MODEL(ObjectFanOutTestAI);

namespace
{

class ObjectAIFanOutTest : public OneGameTest
{
protected:
    void SetUp() override
    {
        OneGameTest::SetUp();
        // The log is a global shared by the whole program, so it is emptied before each test.
        aEvents.clear();
        AIModel::Create(&pModel);
        // The name has to be set before ResolveNativeDependencies, which binds the model to the
        // compiled class.
        pModel->SetName(String("ObjectFanOutTestAI"));
        ASSERT_TRUE(pModel->ResolveNativeDependencies());
        Kernel::GetInstance()->SetCurrentGame(pGame);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the kernel lets go of pGame before the base class takes its
        // game down.
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the model may still be
        // null here.
        if (pModel) pModel->Release();
        pModel = nullptr;
        OneGameTest::TearDown();
    }
    // Joins the recorded events and empties the log, so each call reports only what came since the
    // last one: onInit then onActivate gives "onInit, onActivate", and no events give an empty
    // text.
    static std::string Events()
    {
        std::string s;
        for (const std::string& e : aEvents) s += (s.empty() ? "" : ", ") + e;
        aEvents.clear();
        return s;
    }

    AIModel* pModel = nullptr;
};

TEST_F(ObjectAIFanOutTest, ActivationFramesScenesAndReinitReachTheAI)
{
    Object* p = Objects().CreateObject(0u, 0);
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->CreateAIController());
    ASSERT_NE(nullptr, p->GetAIController()->AddAIInstance(pModel));
    Scene* pScene = Scenes().GetScene(String("fan-out"));

    // The steps share one object and each starts from the state the previous one left, so their
    // order matters. The frame that starts the AI delivers onInit and onActivate without
    // onEnterFrame, which comes from the next frame on. Scene changes and Reinit send nothing
    // themselves; their effect shows in the following frame.
    const struct
    {
        const char* pWhat;
        std::function<void()> fAction;
        const char* pEvents;
    } aSteps[] = {
        {"first frame", [&] { p->RunOneFrame(0.1f, nullptr); }, "onInit, onActivate"},
        {"next frame", [&] { p->RunOneFrame(0.1f, nullptr); }, "onEnterFrame"},
        {"deactivated",
         [&] {
             // The step changes the flag and makes the call itself. The event is expected at once,
             // with no frame in between.
             p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
             p->OnDeactivate();
         },
         "onDeactivate"},
        {"activated",
         [&] {
             // Unlike a scene change, reactivation keeps the running AI: onActivate arrives
             // without another onInit.
             p->AddRuntimeFlags(Object::kRuntimeFlagActive);
             p->OnActivate();
         },
         "onActivate"},
        {"enters a scene", [&] { p->SetScene(pScene); }, ""},
        {"frame in the scene", [&] { p->RunOneFrame(0.1f, nullptr); }, "onInit, onActivate"},
        {"reinitialised", [&] { p->Reinit(); }, ""},
        {"frame after reinit", [&] { p->RunOneFrame(0.1f, nullptr); }, "onInit, onActivate"},
        {"leaves the scene", [&] { p->SetScene(nullptr); }, ""},
        {"frame out of the scene", [&] { p->RunOneFrame(0.1f, nullptr); }, "onInit, onActivate"},
        // The controller takes part only while its flag is set.
        {"flag cleared",
         [&] {
             // With the flag off, neither the frame nor OnDeactivate reaches the AI. The instance
             // is kept, which is why the next step expects onEnterFrame and not a new onInit.
             p->RemoveFlags(Object::kFlagHasAIController);
             p->RunOneFrame(0.1f, nullptr);
             p->OnDeactivate();
             p->AddFlags(Object::kFlagHasAIController);
         },
         ""},
        {"flag back", [&] { p->RunOneFrame(0.1f, nullptr); }, "onEnterFrame"},
    };
    for (const auto& s : aSteps)
    {
        s.fAction();
        // Compares text, not pointers, since Events() returns a std::string. A mismatch doesn't
        // stop the loop, so the later steps still run.
        EXPECT_EQ(s.pEvents, Events()) << s.pWhat;
    }

    // A copy runs instances of the same models, started afresh.
    Object* pCopy = Objects().CreateObject(*p, 0);
    ASSERT_NE(nullptr, pCopy);
    ASSERT_EQ(1u, pCopy->GetAIController()->GetAIInstanceCount());
    // The model is shared by pointer, while the copy has an instance of its own.
    EXPECT_EQ(pModel, pCopy->GetAIController()->GetAIInstanceAt(0)->GetModel());
    // The source's AI is already running, yet the copy's first frame begins with onInit: the
    // running state isn't carried over.
    pCopy->RunOneFrame(0.1f, nullptr);
    EXPECT_EQ("onInit, onActivate", Events());
    pCopy->Release();

    p->Release();
    pScene->Release();
}

// Gives each test a started sound device and a bank loaded from a file, whose sound 2 is a
// generated tone.
class ObjectSoundFanOutTest : public SoundKernelTest
{
protected:
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init());
        WriteSound("hum", OggTone(220.0f, 2.0f));
        // The tone and the bank file must be written before GetResource looks up "object", the
        // bank file's base name.
        oTree.Write("Resources/SoundBanks/object.snb", BankBytes(2, {{2, "hum"}}));
        pBank = static_cast<SoundBank*>(Factory()->GetResource(Resource::kTypeSoundBank, String("object")));
        ASSERT_NE(nullptr, pBank) << oLog.Problems();
    }
    void TearDown() override
    {
        if (pBank) pBank->Release();
        SoundKernelTest::TearDown();
    }

    SoundBank* pBank = nullptr;
};

TEST_F(ObjectSoundFanOutTest, ScenesAndReinitStopTheObjectsSounds)
{
    ObjectFactory* pObjects = Kernel::GetInstance()->GetObjectFactory();
    Object* p = pObjects->CreateObject(0u, 0);
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(p->CreateSoundController());
    // The same controller and bank serve all the cases below, so the actions must stop the sound
    // without replacing either.
    SoundController* pSound = p->GetSoundController();
    pSound->SetSoundBank(pBank);
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->GetScene(String("sound"));

    const struct
    {
        const char* pWhat;
        std::function<void()> fAction;
    } aCases[] = {
        {"reinit", [&] { p->Reinit(); }},
        {"enters a scene", [&] { p->SetScene(pScene); }},
        {"leaves the scene", [&] { p->SetScene(nullptr); }},
    };
    for (const auto& c : aCases)
    {
        // Started anew for each case, because the previous action stopped it.
        pSound->PlaySound(2, 1.0f, true, 0.0f);
        // Kept from before the action: afterwards the controller answers -1, and only this number
        // still lets the device be asked about the channel.
        const int32 iChannel = pSound->GetChannel(2);
        ASSERT_GE(iChannel, 1) << c.pWhat;
        p->RunOneFrame(0.016f, nullptr);
        ASSERT_TRUE(Device()->IsChannelPlaying(iChannel)) << c.pWhat;
        c.fAction();
        // Both sides are checked: the controller must forget the channel, and the device must
        // really have stopped playing it.
        EXPECT_EQ(-1, pSound->GetChannel(2)) << c.pWhat;
        EXPECT_FALSE(Device()->IsChannelPlaying(iChannel)) << c.pWhat;
    }

    // A copy takes the bank and its settings, and holds its own reference.
    pSound->EnableDistanceAttenuation(true);
    // 0.25 is exact in binary, so the copy's value can be compared without a tolerance.
    pSound->SetAttenuationRolloffFactor(0.25f);
    // Read just before the copy is made, so the difference of one found below is the copy's own
    // reference.
    const int32 iBankRefs = pBank->GetRefCount();
    Object* pCopy = pObjects->CreateObject(*p, 0);
    ASSERT_NE(nullptr, pCopy);
    ASSERT_NE(nullptr, pCopy->GetSoundController());
    EXPECT_EQ(pBank, pCopy->GetSoundController()->GetSoundBank());
    EXPECT_TRUE(pCopy->GetSoundController()->IsDistanceAttenuationEnabled());
    EXPECT_EQ(0.25f, pCopy->GetSoundController()->GetAttenuationRolloffFactor());
    EXPECT_EQ(iBankRefs + 1, pBank->GetRefCount());

    pCopy->Release();
    p->Release();
    pScene->Release();
}

} // namespace
