// The frame's input as AI events, on a running game whose frames take the
// kernel's input device (fed with SDL events, and a joystick stand-in) and
// flush the messages: compiled test models on the default user, its main
// object and its main camera hear every event they handle while nothing is
// forwarded, and only the forwarded events, each at its one target, once
// something is.
#include "HUDInputTestSupport.h"
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/QelXAIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::HUDInput;

namespace Torvane
{
namespace EngineCore
{
// The frame's last step alone, on a snapshot the test wrote.
struct HUDTreeInputEventsTestAccess
{
    static void SendEvents(HUDTree& oTree) { oTree.UpdateFromInput_Mapping(); }
};
} // namespace EngineCore
} // namespace Torvane

namespace
{

// The index is the number given to On in the handler map below. Both lists must keep the same
// order, or an event would be logged under another one's name.
const char* const kEvents[] = {
    "onMouseMove",       "onMouseButtonDown",  "onMouseButtonUp",  "onMouseWheel",
    "onKeyboardKeyDown", "onKeyboardKeyUp",    "onJoypadMove",     "onJoypadStickMove",
    "onJoypadButtonDown", "onJoypadButtonUp",  "onJoypadButtonPressureChange",
    "onJoypadIRMove",    "onTouchSequenceBegin", "onTouchSequenceChange", "onTouchSequenceEnd",
};

// One delivered event: the model, the handler and the numbers it got.
struct Event
{
    std::string sModel;
    std::string sHandler;
    // The arguments in the order the handler received them; empty for events that carry none, such
    // as onTouchSequenceBegin.
    std::vector<float> aArguments;

    // "Model handler 1 0.5 ..."
    std::string Line() const
    {
        std::string s = sModel + " " + sHandler;
        for (float f : aArguments)
        {
            char a[32];
            // %g drops trailing zeros and rounds to six digits, so 0.4f prints as "0.4" and 36 as
            // "36". The expected strings in the tests rely on this.
            snprintf(a, sizeof(a), " %g", f);
            s += a;
        }
        return s;
    }
};

// The log is shared by the models and the tests, since a compiled handler has no access to the
// fixture. It outlives each test, so SetUp and TearDown both clear it.
std::vector<Event>& Heard()
{
    static std::vector<Event> a;
    return a;
}

// A model class that hears the fifteen input events under its tag.
template <class Self>
class InputRecorder : public QelX::AIModel
{
public:
    // One body serves the fifteen handlers: E picks the event's name and Self supplies the model's
    // tag at compile time.
    template <int E>
    int On(int n, const QelX::AIVariable* p, QelX::AIVariable*)
    {
        Event o{Self::kTag, kEvents[E], {}};
        // Arguments are read as numbers, and their count is kept so that a test can check how many
        // were sent.
        for (int i = 0; i < n; i++) o.aArguments.push_back(p[i].GetNumberValue());
        Heard().push_back(o);
        return 0;
    }
};

// Pairs each event name with the On instance of the same index in kEvents. The last pair has no
// trailing comma; the map that uses the list adds it before its closing entry.
#define INPUT_EVENT_HANDLERS(C)                                                                                      \
    {"onMouseMove", QELX_NATIVE_PROC(C, On<0>)}, {"onMouseButtonDown", QELX_NATIVE_PROC(C, On<1>)},                \
        {"onMouseButtonUp", QELX_NATIVE_PROC(C, On<2>)}, {"onMouseWheel", QELX_NATIVE_PROC(C, On<3>)},             \
        {"onKeyboardKeyDown", QELX_NATIVE_PROC(C, On<4>)}, {"onKeyboardKeyUp", QELX_NATIVE_PROC(C, On<5>)},        \
        {"onJoypadMove", QELX_NATIVE_PROC(C, On<6>)}, {"onJoypadStickMove", QELX_NATIVE_PROC(C, On<7>)},           \
        {"onJoypadButtonDown", QELX_NATIVE_PROC(C, On<8>)}, {"onJoypadButtonUp", QELX_NATIVE_PROC(C, On<9>)},      \
        {"onJoypadButtonPressureChange", QELX_NATIVE_PROC(C, On<10>)},                                             \
        {"onJoypadIRMove", QELX_NATIVE_PROC(C, On<11>)}, {"onTouchSequenceBegin", QELX_NATIVE_PROC(C, On<12>)},    \
        {"onTouchSequenceChange", QELX_NATIVE_PROC(C, On<13>)}, {"onTouchSequenceEnd", QELX_NATIVE_PROC(C, On<14>)}

// Declares a recorder class and defines its three maps. Each map ends in an entry with an empty
// name, and the state and variable maps hold nothing else. The final definition has no semicolon,
// so each use of the macro supplies it.
#define INPUT_RECORDER_MODEL(C, Tag)                                                                                 \
    class C : public InputRecorder<C>                                                                               \
    {                                                                                                                \
    public:                                                                                                          \
        static constexpr const char* kTag = Tag;                                                                     \
        static const QelX::StateMapEntry kStateMap[];                                                                \
        static const QelX::HandlerMapEntry kHandlerMap[];                                                            \
        static const QelX::VariableMapEntry kVariableMap[];                                                          \
    };                                                                                                               \
    const QelX::StateMapEntry C::kStateMap[] = {{"", nullptr, nullptr, nullptr}};                                    \
    const QelX::HandlerMapEntry C::kHandlerMap[] = {INPUT_EVENT_HANDLERS(C), {"", nullptr}};                         \
    const QelX::VariableMapEntry C::kVariableMap[] = {{"", 0}}

// First and Second stand at the two ends of the user's controller, so the order of delivery across
// the models between them can be seen.
INPUT_RECORDER_MODEL(InputFirstAI, "First");
INPUT_RECORDER_MODEL(InputSecondAI, "Second");
// Its "onMouseButtonDown" is flagged custom by the tests.
INPUT_RECORDER_MODEL(InputCustomAI, "Custom");
// Camera and Object sit outside the user's own controller. In the tests' expectations they appear
// just where an event is forwarded to their target.
INPUT_RECORDER_MODEL(InputCameraAI, "Camera");
INPUT_RECORDER_MODEL(InputObjectAI, "Object");

// A model with no input handler.
class InputDeafAI : public InputRecorder<InputDeafAI>
{
public:
    // On<0> reads the tag, so the class needs one. If an input event ever reached this model, it
    // would show up in the log as "Deaf".
    static constexpr const char* kTag = "Deaf";
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
};
const QelX::StateMapEntry InputDeafAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
// The handler map is not empty, so the model's silence comes from the missing input names and not
// from a missing map.
const QelX::HandlerMapEntry InputDeafAI::kHandlerMap[] = {{"onSomethingElse", QELX_NATIVE_PROC(InputDeafAI, On<0>)},
                                                          {"", nullptr}};
const QelX::VariableMapEntry InputDeafAI::kVariableMap[] = {{"", 0}};

} // namespace

// The class name is what ties a model resource to its code: Model gives the resource this name
// before resolving it.
QELX_REGISTER_NATIVE_AI_MODEL(InputFirstAI);
QELX_REGISTER_NATIVE_AI_MODEL(InputSecondAI);
QELX_REGISTER_NATIVE_AI_MODEL(InputCustomAI);
QELX_REGISTER_NATIVE_AI_MODEL(InputCameraAI);
QELX_REGISTER_NATIVE_AI_MODEL(InputObjectAI);
QELX_REGISTER_NATIVE_AI_MODEL(InputDeafAI);

namespace
{

// A running game whose default user holds, in this order, the models First,
// Custom, Deaf and Second; its main object holds Object and its main camera
// (at (1, 2, 3), looking down -z) holds Camera.
class HUDTreeInputEventsTest : public QelTest::GameSupport::OneGameTest
{
protected:
    // Brings up the device and the running game first, because the user and its HUD tree are
    // fetched from the game. Then the models are attached, the main object and camera are set, and
    // a few frames are run so that a test starts with an empty log.
    void SetUp() override
    {
        OneGameTest::SetUp();
        Heard().clear();
        pInput = Start();
        ASSERT_NE(nullptr, pInput);
        ASSERT_TRUE(pGame->Run());
        pUser = pGame->GetDefaultPlayer();
        ASSERT_NE(nullptr, pUser);
        pTree = pUser->GetHUDTree();
        ASSERT_NE(nullptr, pTree);

        // The order of adding is the order of delivery that the tests expect: First, Custom,
        // Second, with Deaf saying nothing in between.
        for (const char* p : {"InputFirstAI", "InputCustomAI", "InputDeafAI", "InputSecondAI"})
            ASSERT_NE(nullptr, pUser->GetAIController()->AddAIInstance(Model(p)));
        // Just the press is flagged custom. Moves, releases and the other events still reach this
        // model, so a test can tell a skipped handler from a skipped model.
        Model("InputCustomAI")->GetHandler(String("onMouseButtonDown"))->SetAsCustom(true);

        Object* pObject = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        Object* pCamera = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        ASSERT_NE(nullptr, pObject);
        ASSERT_NE(nullptr, pCamera);
        ASSERT_TRUE(pCamera->CreateAttributes(Object::kTypeCamera));
        // The controllers must exist before model instances can be added to them.
        for (Object* p : {pObject, pCamera}) ASSERT_TRUE(p->CreateAIController());
        ASSERT_NE(nullptr, pObject->GetAIController()->AddAIInstance(Model("InputObjectAI")));
        ASSERT_NE(nullptr, pCamera->GetAIController()->AddAIInstance(Model("InputCameraAI")));
        pCamera->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceGlobal);
        pCameraAttributes = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        ASSERT_NE(nullptr, pCameraAttributes);
        // The press test computes its expected ray from this near distance of 0.5, the aspect 0.75
        // and the position (1, 2, 3); a change here must be made there too.
        pCameraAttributes->fNear = 0.5f;
        pCameraAttributes->ComputeMatrices(0.75f, 0.0f);
        pUser->SetMainObject(pObject);
        pUser->SetMainCamera(pCamera);
        ASSERT_EQ(pCamera, pUser->GetMainCamera());

        // The game's first frames announce the user; then a quiet start.
        Move(0.0f, 0.0f);
        for (int i = 0; i < 3; i++) Frame();
        Heard().clear();
    }
    // The game stops before its input device does. Then the model references held by the fixture
    // are given back, before the base fixture takes down the rest.
    void TearDown() override
    {
        pGame->Stop();
        Stop(pInput);
        for (AIModel* p : aModels) p->Release();
        aModels.clear();
        Heard().clear();
        OneGameTest::TearDown();
    }

    // The model resource bound to the compiled class of that name, held
    // until the test ends.
    AIModel* Model(const char* pName)
    {
        // The same name returns the same resource. SetUp relies on this when it flags a handler of
        // the custom model already added to the user.
        for (AIModel* p : aModels)
            if (p->GetName() == pName) return p;
        AIModel* p = nullptr;
        EXPECT_TRUE(AIModel::Create(&p));
        // The name is set before resolving, since the compiled class is found by it.
        p->SetName(String(pName));
        EXPECT_TRUE(p->ResolveNativeDependencies()) << pName;
        // Keeps the reference that Create handed out; TearDown releases it.
        aModels.push_back(p);
        return p;
    }

    // A kernel frame's share: the device's pump, then the game's frame,
    // which runs the HUD's input and flushes the AI messages.
    void Frame()
    {
        // The pump comes first so that SDL events pushed by the test are in the input the game
        // reads in this same frame. A failed assertion below ends this helper, not the test that
        // called it.
        pInput->Update();
        ASSERT_TRUE(pGame->RunOneFrame());
    }
    static void Move(float x, float y) { Pointer(SDL_MOUSEMOTION, x, y); }

    // The heard events of one handler (all of them for null), each as a
    // line, in delivery order.
    static std::vector<std::string> Lines(const char* pHandler = nullptr)
    {
        std::vector<std::string> a;
        // Filtering keeps the order of delivery, so tests can compare whole lists.
        for (const Event& o : Heard())
            if (!pHandler || o.sHandler == pHandler) a.push_back(o.Line());
        return a;
    }
    // For events whose first numbers are simple but which end in a computed ray.
    static bool StartsWith(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }
    // Who heard what, without the numbers.
    static std::string Names()
    {
        std::string s;
        // An empty string means that nobody heard anything, which is how the tests check for
        // silence.
        for (const Event& o : Heard()) s += (s.empty() ? "" : ", ") + o.sModel + " " + o.sHandler;
        return s;
    }

    INPDevice* pInput = nullptr;
    GamePlayer* pUser = nullptr;
    // Owned by the user; the fixture does not release it.
    HUDTree* pTree = nullptr;
    ObjectCameraAttributes* pCameraAttributes = nullptr;
    // One held reference for each model name asked for in the test.
    std::vector<AIModel*> aModels;
};

//------------------------------------------------------------------------------
// Every event to every model that handles it
//------------------------------------------------------------------------------
TEST_F(HUDTreeInputEventsTest, APressReachesEveryModelThatHandlesItInControllerOrderWithItsRay)
{
    // A button under the pointer takes the click: the models hear it all the
    // same.
    HUDElement* pButton = pTree->CreateElement(HUDElement::kTypeButton, "button");
    ASSERT_NE(nullptr, pButton);
    pButton->vPosition = Vector2(0.4f, -0.3f);
    pButton->vSize = Vector2(0.2f, 0.2f);
    // With an action on the button, the click has a visible effect in the HUD, so the test can
    // show that using it there does not keep it from the models.
    pButton->pPrimaryAction = pTree->CreateAction("click");

    const float x = 0.4f, y = -0.3f;
    Move(x, y);
    Frame();
    // Custom hears the move, as just its press handler is flagged. Deaf is missing from the list.
    EXPECT_EQ("First onMouseMove, Custom onMouseMove, Second onMouseMove", Names());
    Heard().clear();

    Pointer(SDL_MOUSEBUTTONDOWN, x, y);
    Frame();
    EXPECT_EQ("click", CollectedTags(*pTree));
    EXPECT_EQ("First onMouseButtonDown, Second onMouseButtonDown", Names())
        << "the custom handler and the model without one hear nothing";
    // The camera's ray through the cursor: the point on the near plane at
    // the frustum's half-extents tan(fov) / aspect across and tan(fov) up.
    const float t = std::tan(pCameraAttributes->fFieldOfView);
    // The field of view is used as a half-angle. Across, x 0.4 becomes 0.4 / 0.75 = 0.533 times
    // the tangent, and the camera looks down -z.
    Vector3 d(x * t / 0.75f, y * t, -1.0f);
    d.Normalize();
    // The start lies 0.5 along the unit direction from the camera, so the direction has to be
    // normalized first.
    const Vector3 o = Vector3(1, 2, 3) + d * 0.5f;
    // Nine numbers: the button, the cursor's x and y, the ray's start and the ray's direction.
    const float aExpected[] = {0.0f, x, y, o.x, o.y, o.z, d.x, d.y, d.z};
    for (const Event& e : Heard())
    {
        // Checked as an assertion, because the loop below indexes nine arguments.
        ASSERT_EQ(9u, e.aArguments.size()) << e.sModel;
        for (size_t i = 0; i < 9; i++) EXPECT_NEAR(aExpected[i], e.aArguments[i], 1e-4f) << e.sModel << " " << i;
    }
    Heard().clear();
    // The button is still held here, and holding it sends nothing more.
    Frame();
    EXPECT_EQ("", Names()) << "one message per press";

    Pointer(SDL_MOUSEBUTTONUP, x, y);
    Frame();
    EXPECT_EQ("First onMouseButtonUp, Custom onMouseButtonUp, Second onMouseButtonUp", Names());
    // The trailing space makes sure that -0.3 is the whole number; the ray's values follow it.
    EXPECT_TRUE(StartsWith(Lines()[0], "First onMouseButtonUp 0 0.4 -0.3 ")) << Lines()[0];
    Heard().clear();

    // The wheel, and keys down and up.
    Pointer(SDL_MOUSEBUTTONDOWN, x, y, SDL_BUTTON_WHEELDOWN);
    Frame();
    Key(true, SDLK_SPACE, ' ');
    // Space goes down before "a" in the same frame, yet the expected list has key 0 before key 36:
    // downs within a frame come in key-code order, not in the order pressed.
    Key(true, SDLK_a, 'a');
    Frame();
    Key(false, SDLK_SPACE);
    Frame();
    const std::vector<std::string> aFirst = {"First onMouseWheel -1", "First onKeyboardKeyDown 0",
                                             "First onKeyboardKeyDown 36", "First onKeyboardKeyUp 36"};
    std::vector<std::string> aHeard;
    // Three models hear these events, so one model's lines are picked out to check its sequence.
    // The wheel must give no onMouseButtonDown line, although it arrives as an SDL button press.
    for (const std::string& s : Lines())
        if (StartsWith(s, "First ")) aHeard.push_back(s);
    EXPECT_EQ(aFirst, aHeard);
}

TEST_F(HUDTreeInputEventsTest, TouchesBeginChangeAndEndASequence)
{
    // With multi-touch on, the left mouse button stands for a touch, so pointer events are enough
    // to drive a sequence.
    pInput->EnableMultiTouchHandling();
    Pointer(SDL_MOUSEBUTTONDOWN, 0.5f, 0.25f);
    Frame();
    // The twelve numbers after the first touch's three stay 0, since one touch is used.
    const std::string sRest = " 0 0 0 0 0 0 0 0 0 0 0 0";
    EXPECT_EQ((std::vector<std::string>{"First onTouchSequenceBegin", "Custom onTouchSequenceBegin",
                                        "Second onTouchSequenceBegin"}),
              Lines("onTouchSequenceBegin"));
    EXPECT_EQ("First onTouchSequenceChange 1 0.5 0.25" + sRest, Lines("onTouchSequenceChange").at(0));
    // In each model's order: the begin first.
    std::vector<std::string> aFirst;
    for (const Event& e : Heard())
        if (e.sModel == "First" && e.sHandler.compare(0, 7, "onTouch") == 0) aFirst.push_back(e.sHandler);
    EXPECT_EQ((std::vector<std::string>{"onTouchSequenceBegin", "onTouchSequenceChange"}), aFirst);
    Heard().clear();

    // The touch is still held but has not moved, so no change is sent.
    Frame();
    EXPECT_TRUE(Lines("onTouchSequenceChange").empty()) << "nothing changed";
    Pointer(SDL_MOUSEMOTION, -0.5f, 0.25f);
    Frame();
    // A move during the touch is a change and not a new beginning.
    EXPECT_EQ("First onTouchSequenceChange 1 -0.5 0.25" + sRest, Lines("onTouchSequenceChange").at(0));
    EXPECT_TRUE(Lines("onTouchSequenceBegin").empty());
    Heard().clear();

    Pointer(SDL_MOUSEBUTTONUP, -0.5f, 0.25f);
    Frame();
    aFirst.clear();
    for (const Event& e : Heard())
        if (e.sModel == "First" && e.sHandler.compare(0, 7, "onTouch") == 0) aFirst.push_back(e.Line());
    // The release is reported first as a change, with state 0 at the last position, and then as
    // the end.
    EXPECT_EQ((std::vector<std::string>{"First onTouchSequenceChange 0 -0.5 0.25" + sRest,
                                        "First onTouchSequenceEnd"}),
              aFirst);
}

TEST_F(HUDTreeInputEventsTest, JoypadChangesReachTheirHandlersWithTheirArguments)
{
    // The accelerometer, joypad 0's axis 0, from the joystick stand-in: its
    // change shows one frame after the read that brought it.
    INPDevice::SetJoystickDriver(&StandInJoystick::oDriver);
    StandInJoystick::aAxes[0] = StandInJoystick::aAxes[1] = 0;
    // Raw axis 2 at -32768 is the 1 that ends the expected onJoypadMove lines.
    StandInJoystick::aAxes[2] = -32768;
    ASSERT_TRUE(pInput->EnableJoypadHandling());
    // Lets the starting axis values settle, so that the next event comes from the change made
    // below.
    for (int i = 0; i < 3; i++) Frame();
    Heard().clear();
    // 16384 / 32768 gives x 0.5. The second axis is negated: -8192 becomes 0.25.
    StandInJoystick::aAxes[0] = 16384;
    StandInJoystick::aAxes[1] = -8192;
    Frame();
    EXPECT_TRUE(Lines("onJoypadMove").empty());
    Frame();
    EXPECT_EQ((std::vector<std::string>{"First onJoypadMove 0 0 0.5 0.25 1", "Custom onJoypadMove 0 0 0.5 0.25 1",
                                        "Second onJoypadMove 0 0 0.5 0.25 1"}),
              Lines("onJoypadMove"));
    Heard().clear();
    Frame();
    EXPECT_TRUE(Lines("onJoypadMove").empty());

    // Sticks, buttons, pressures and infrared points this device never
    // reports: written into the snapshot, which the frame's last step then
    // reports on.
    HUDTree::InputState& s = pTree->GetInputState();
    ASSERT_TRUE(s.bJoypadHandled);
    // Clears the accelerometer's change flag so that no onJoypadMove joins the expected list.
    s.aJoypadAxes0Changed[0] = false;
    s.aJoypadSticks1Changed[2] = true;
    s.aJoypadSticks1[2] = Vector2(0.5f, -0.5f);
    // Button events come from comparing two masks: bit 5 was set and is not now, an up; bit 3 is
    // set and was not, a down.
    s.aPreviousJoypadButtons[1] = 1u << 5;
    s.aJoypadButtons[1] = 1u << 3;
    s.aJoypadButtonPressures[1][3] = 0.75f;
    // Pressures are compared in the same way. Button 7 goes from 0.25 to 0, so its change reports
    // 0.
    s.aPreviousJoypadButtonPressures[1][7] = 0.25f;
    s.aJoypadIRChanged[3] = true;
    // Distinct x values from 0 to 3 show that the four points arrive in order.
    for (int k = 0; k < 4; k++) s.aJoypadIRPoints[3][k] = Vector3((float)k, 0.5f, -1.0f);
    Heard().clear();
    // The step runs here outside the game's own frame, so the current game is set by hand.
    Kernel::GetInstance()->SetCurrentGame(pGame);
    HUDTreeInputEventsTestAccess::SendEvents(*pTree);
    // The step queues its messages; without this flush the log would stay empty.
    pGame->GetMessageManager()->FlushAIMessages();
    std::vector<std::string> aFirst;
    for (const std::string& l : Lines())
        if (StartsWith(l, "First ")) aFirst.push_back(l);
    // Joypads are reported in index order, and within joypad 1 the buttons go 3, 5, 7, each with
    // its down or up before its pressure. That is why the stick of joypad 2 comes after the
    // buttons.
    EXPECT_EQ((std::vector<std::string>{
                  "First onJoypadButtonDown 1 3",
                  "First onJoypadButtonPressureChange 1 3 0.75",
                  "First onJoypadButtonUp 1 5",
                  "First onJoypadButtonPressureChange 1 7 0",
                  "First onJoypadStickMove 2 1 0.5 -0.5",
                  "First onJoypadIRMove 3 0 0 0.5 -1 1 0.5 -1 2 0.5 -1 3 0.5 -1",
              }),
              aFirst);
}

TEST_F(HUDTreeInputEventsTest, ADeviceClassSwitchedOffDoesNotRepeatItsLastEvents)
{
    // The snapshot keeps a switched-off class's last edges: they are not
    // reported again.
    const struct
    {
        const char* pHandler;
        // Lambdas without captures convert to plain function pointers, so each row gets the device
        // as an argument.
        void (*pStart)(INPDevice&);
        void (*pSwitchOff)(INPDevice&);
        void (*pSwitchOn)(INPDevice&);
    } aCases[] = {
        {"onTouchSequenceBegin",
         [](INPDevice& o) {
             o.EnableMultiTouchHandling();
             Pointer(SDL_MOUSEBUTTONDOWN, 0.5f, 0.5f);
         },
         [](INPDevice& o) { o.DisableMultiTouchHandling(); }, [](INPDevice& o) { o.EnableMultiTouchHandling(); }},
        {"onMouseButtonDown", [](INPDevice&) { Pointer(SDL_MOUSEBUTTONDOWN, 0.5f, 0.5f); },
         [](INPDevice& o) { o.DisableMouseHandling(); }, [](INPDevice& o) { o.EnableMouseHandling(); }},
        {"onKeyboardKeyDown", [](INPDevice&) { Key(true, SDLK_a, 'a'); },
         [](INPDevice& o) { o.DisableKeyboardHandling(); }, [](INPDevice& o) { o.EnableKeyboardHandling(); }},
    };
    for (const auto& c : aCases)
    {
        c.pStart(*pInput);
        Frame();
        // Makes sure the event was really sent once, or the silence checked below would prove
        // nothing.
        EXPECT_FALSE(Lines(c.pHandler).empty()) << c.pHandler;
        Heard().clear();
        c.pSwitchOff(*pInput);
        Frame();
        Frame();
        // No handler may hear anything, so switching off must not produce a release event either.
        EXPECT_EQ("", Names()) << c.pHandler;
        c.pSwitchOn(*pInput);
        // Releases both the button and the key, whichever the row pressed, and drops the resulting
        // events so that the next row starts with nothing held.
        Pointer(SDL_MOUSEBUTTONUP, 0.5f, 0.5f);
        Key(false, SDLK_a);
        Frame();
        Frame();
        Heard().clear();
    }
}

//------------------------------------------------------------------------------
// Forwarded events only
//------------------------------------------------------------------------------
TEST_F(HUDTreeInputEventsTest, AForwardedKeyDownFiresOncePerPressAndSilencesTheRest)
{
    pTree->ForwardInputEvent(HUDTree::kInputEventKeyboardKeyDown, 36, HUDTree::kInputTargetUser,
                             String("InputSecondAI"));
    // Accepted, and never sending anything.
    pTree->ForwardInputEvent(HUDTree::kInputEventNone, 36, HUDTree::kInputTargetUser, String("InputFirstAI"));
    pTree->ForwardInputEvent((HUDTree::InputEventType)9, 36, HUDTree::kInputTargetUser, String("InputFirstAI"));
    // The two entries that never send are stored all the same.
    ASSERT_EQ(3u, pTree->GetInputEventMappings().GetCount());
    // Key 36 is 0x24, the low byte of the stored code.
    EXPECT_EQ(0x04000024u, pTree->GetInputEventMappings()[0].iEventCode);

    // The second round shows that a release makes the next press count again.
    for (int iPress = 0; iPress < 2; iPress++)
    {
        Key(true, SDLK_SPACE, ' ');
        Frame();
        EXPECT_EQ((std::vector<std::string>{"Second onKeyboardKeyDown 36"}), Lines()) << iPress;
        Heard().clear();
        // Held, released, and every other input: nothing.
        Frame();
        // Neither another key, a move nor a click is heard: once something is forwarded,
        // unforwarded events reach nobody.
        Key(true, SDLK_a, 'a');
        Move(0.3f, 0.3f);
        Pointer(SDL_MOUSEBUTTONDOWN, 0.3f, 0.3f);
        Frame();
        Pointer(SDL_MOUSEBUTTONUP, 0.3f, 0.3f);
        Key(false, SDLK_SPACE);
        Key(false, SDLK_a);
        Frame();
        Frame();
        EXPECT_EQ("", Names()) << iPress;
    }

    // Reset forgets the forwardings: every model hears again.
    pTree->Reset();
    EXPECT_EQ(0u, pTree->GetInputEventMappings().GetCount());
    Key(true, SDLK_SPACE, ' ');
    Frame();
    EXPECT_EQ("First onKeyboardKeyDown, Custom onKeyboardKeyDown, Second onKeyboardKeyDown", Names());
}

TEST_F(HUDTreeInputEventsTest, AForwardedButtonPressIsTheLeftButtonsAndReportsButtonZero)
{
    const float x = 0.25f, y = 0.5f;
    Move(x, y);
    Frame();
    // The code is not consulted.
    pTree->ForwardInputEvent(HUDTree::kInputEventMouseButtonDown, 2, HUDTree::kInputTargetUser,
                             String("InputFirstAI"));
    pTree->ForwardInputEvent(HUDTree::kInputEventMouseButtonUp, 7, HUDTree::kInputTargetUser,
                             String("InputFirstAI"));
    // Drops the move heard before the forwardings were made.
    Heard().clear();

    // Another button: nothing.
    pInput->ExternalSetMouseButtonState(2, true);
    Frame();
    // Button 2 is bit 4 of the mask. This shows that the press did arrive, so the silence below is
    // due to the forwarding.
    EXPECT_NE(0, pTree->GetInputState().iMouseButtonsPressed & 4);
    pInput->ExternalSetMouseButtonState(2, false);
    Frame();
    EXPECT_EQ("", Names());

    Pointer(SDL_MOUSEBUTTONDOWN, x, y);
    Frame();
    Pointer(SDL_MOUSEBUTTONUP, x, y);
    Frame();
    // Two events in total: First's down and up, with nothing for the other models.
    ASSERT_EQ(2u, Heard().size());
    EXPECT_TRUE(StartsWith(Lines()[0], "First onMouseButtonDown 0 0.25 0.5 ")) << Lines()[0];
    EXPECT_TRUE(StartsWith(Lines()[1], "First onMouseButtonUp 0 0.25 0.5 ")) << Lines()[1];
    // A forwarded press carries the same nine numbers as an unforwarded one.
    EXPECT_EQ(9u, Heard()[0].aArguments.size());
}

TEST_F(HUDTreeInputEventsTest, AForwardingReachesItsOneTargetsModel)
{
    const struct
    {
        // The target says where to look for the model; the name must then be found on that
        // target's own controller.
        uint32_t iTarget;
        const char* pModel;
    } aMappings[] = {
        {HUDTree::kInputTargetMainCamera, "InputCameraAI"},
        {HUDTree::kInputTargetMainObject, "InputObjectAI"},
        {HUDTree::kInputTargetUser, "InputFirstAI"},
        // Other targets, and models their target lacks: nothing.
        {2, "InputFirstAI"},
        {254, "InputFirstAI"},
        {HUDTree::kInputTargetMainObject, "InputCameraAI"},
        {HUDTree::kInputTargetMainCamera, "InputFirstAI"},
        {HUDTree::kInputTargetUser, "InputObjectAI"},
        {HUDTree::kInputTargetUser, "InputMissingAI"},
        // A model without the handler, and one whose handler is custom.
        {HUDTree::kInputTargetUser, "InputDeafAI"},
    };
    for (const auto& m : aMappings)
        pTree->ForwardInputEvent(HUDTree::kInputEventKeyboardKeyDown, 36, m.iTarget, String(m.pModel));
    pTree->ForwardInputEvent(HUDTree::kInputEventMouseButtonDown, 0, HUDTree::kInputTargetUser,
                             String("InputCustomAI"));

    Key(true, SDLK_SPACE, ' ');
    Pointer(SDL_MOUSEBUTTONDOWN, 0.0f, 0.0f);
    Frame();
    // Three of the forwardings deliver, in the order they were made. First hears the key once
    // although four rows name it, because just one of them has the user as its target. The custom
    // press handler stays silent.
    EXPECT_EQ((std::vector<std::string>{"Camera onKeyboardKeyDown 36", "Object onKeyboardKeyDown 36",
                                        "First onKeyboardKeyDown 36"}),
              Lines());

    // An object whose AI controller is gone hears nothing.
    Heard().clear();
    // The key must come up first, or the next key down would not be a new press.
    Key(false, SDLK_SPACE);
    Frame();
    // The forwarding to the object stays in the list. It now sends nothing and does not hold up
    // the one to First that follows it.
    pUser->GetMainObject()->DestroyAIController();
    Key(true, SDLK_SPACE, ' ');
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Camera onKeyboardKeyDown 36", "First onKeyboardKeyDown 36"}), Lines());
}

} // namespace
