// The input device over SDL's dummy video driver, fed with pushed events:
// positions, rotation, the one-change-per-frame rules, the key map, the
// accelerometer from a joystick stand-in and from the arrow keys, and the
// pump of an application in the background.
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "support/SDLKeyEvent.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

using Torvane::EngineCore::INPDevice;
using Torvane::EngineCore::Vector2;
using Torvane::EngineCore::Vector3;

namespace
{

// Joystick 0 with axes the test sets.
struct FakeJoystick
{
    // Zeroed at start and shared by every test in the process; a test that reads the axes writes
    // all three before its update.
    static int16_t aAxes[3];
    // Opens minus closes, so a test can check that the device opens the joystick once and gives it
    // back when joypad handling ends.
    static int iOpen;
    static void* Open(int32_t iIndex)
    {
        // Null means the joystick could not be opened. For index 0 the axis array itself serves as
        // the handle, since the device needs something non-null to hold.
        if (iIndex != 0) return nullptr;
        iOpen++;
        return aAxes;
    }
    static void Close(void*) { iOpen--; }
    // Ignores the handle and reads the static axes. An index outside 0 to 2 reads as 0, a centred
    // axis.
    static int16_t GetAxis(void*, int32_t i) { return i >= 0 && i < 3 ? aAxes[i] : 0; }
    // The entries go by position: open, close, read an axis. The device is given the address of
    // this object, so it has to outlive the device, which static storage ensures.
    static constexpr INPDevice::JoystickDriver oDriver = {Open, Close, GetAxis};
};
int16_t FakeJoystick::aAxes[3] = {0, 0, 0};
int FakeJoystick::iOpen = 0;
// Before C++17 a static constexpr member whose address is taken needs this definition outside the
// class, or the link fails.
constexpr INPDevice::JoystickDriver FakeJoystick::oDriver;

// Each test gets a fresh SDL and a fresh device. SDL events go in through the Push helpers, Update
// moves them into the device, and the expectations read the device's state. Tests may also call
// the External setters, which bypass SDL's queue.
class INPDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL chooses its video driver inside SDL_Init, so the variable has to be set before it.
        // The dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without the parachute SDL installs no handlers for fatal signals, so a crash is reported
        // as the crash it is.
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
        pDevice = new INPDevice;
        // The pointer tests' expected values rest on this rectangle. Pixel (60, 45) gives x = 2 *
        // (60 - 10) / 200 - 1 = -0.5 and y = 1 - 2 * (45 - 20) / 100 = 0.5, with y pointing up.
        pDevice->SetWindowRect(10, 20, 200, 100);
    }
    void TearDown() override
    {
        delete pDevice;
        // The driver belongs to the class, not to one device, so it would outlive this test and
        // hand the fake joystick to the next one.
        INPDevice::SetJoystickDriver(nullptr);
        SDL_Quit();
    }

    // SDL copies the event into its queue, so a by-value parameter is enough. A full queue makes
    // SDL_PushEvent fail; the assertion then leaves this helper but not the test that called it.
    static void Push(SDL_Event o) { ASSERT_EQ(0, SDL_PushEvent(&o)); }
    // The event number is the finger: iWhich 0 drives the mouse as well as touch slot 0. iButton
    // has no effect on a motion event.
    static void PushPointer(uint8_t iType, int iX, int iY, uint8_t iWhich = 0, uint8_t iButton = SDL_BUTTON_LEFT)
    {
        SDL_Event o;
        // SDL_Event is a union, so it is cleared whole before one member is filled. The button's
        // state field stays 0 for presses too, which leaves the event type as the one thing that
        // tells a press from a release.
        memset(&o, 0, sizeof(o));
        o.type = iType;
        if (iType == SDL_MOUSEMOTION)
        {
            o.motion.which = iWhich;
            o.motion.x = (Uint16)iX;
            o.motion.y = (Uint16)iY;
        }
        else
        {
            o.button.which = iWhich;
            o.button.button = iButton;
            o.button.x = (Uint16)iX;
            o.button.y = (Uint16)iY;
        }
        Push(o);
    }
    // Releases in these tests are pushed without a character, so the device has to know from the
    // press which engine key to let go.
    static void PushKey(bool bDown, SDLKey iSymbol, uint16_t iCharacter = 0)
    {
        QelTest::PushSDLKey(bDown, iSymbol, iCharacter);
    }
    // iState is a mask of SDL's application-state bits. The device is expected to react to
    // SDL_APPACTIVE and to ignore SDL_APPINPUTFOCUS.
    static void PushActive(uint8_t iState, bool bGain)
    {
        SDL_Event o;
        memset(&o, 0, sizeof(o));
        o.type = SDL_ACTIVEEVENT;
        o.active.state = iState;
        o.active.gain = bGain ? 1 : 0;
        Push(o);
    }
    static void PushType(uint8_t iType)
    {
        SDL_Event o;
        memset(&o, 0, sizeof(o));
        o.type = iType;
        Push(o);
    }
    // Counts what still waits in SDL's own queue, not in the device's. Peeking removes nothing, so
    // the check does not disturb the next update; the answer cannot exceed 64.
    static int QueuedSDLEvents()
    {
        SDL_Event a[64];
        SDL_PumpEvents();
        return SDL_PeepEvents(a, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
    }

    // The engine keys of the keyboard events this frame lets through.
    std::string TakeKeys()
    {
        std::string s;
        // Despite its name the call hands out the next event and moves on. It returns null when
        // the queue is empty, and also when the next event's key has already changed in this
        // frame, so events may remain. Key 35 released reads as "35^ ".
        while (const INPDevice::KeyboardEvent* p = pDevice->PeekNextKeyboardEvent())
            s += std::to_string(p->iKey) + (p->iDown ? "v" : "^") + " ";
        return s;
    }

    INPDevice* pDevice = nullptr;
};

// The do-while makes the checks one statement, usable after an unbraced if. The argument v is
// evaluated once for each component, so it should have no side effects.
#define EXPECT_VEC2(ex, ey, v)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        EXPECT_NEAR(ex, (v).x, 1e-5f);                                                                       \
        EXPECT_NEAR(ey, (v).y, 1e-5f);                                                                       \
    } while (0)
#define EXPECT_VEC3(ex, ey, ez, v)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        EXPECT_NEAR(ex, (v).x, 1e-4f);                                                                       \
        EXPECT_NEAR(ey, (v).y, 1e-4f);                                                                       \
        EXPECT_NEAR(ez, (v).z, 1e-4f);                                                                       \
    } while (0)

} // namespace

//------------------------------------------------------------------------------
// Positions
//------------------------------------------------------------------------------
TEST_F(INPDeviceTest, PushedPointerPositionsAreNormalisedAndTurnedWithTheViewport)
{
    pDevice->EnableMouseHandling();
    pDevice->EnableMultiTouchHandling();
    // The window is (10, 20) to (210, 120).
    const struct
    {
        // Window corners map to -1 and 1, then the point is turned. Pixel (160, 20) is (0.5, 1)
        // unturned; 90 gives (-y, x) = (-1, 0.5), 180 gives (-0.5, -1), and -90 gives (y, -x) =
        // (1, -0.5). The 45 row expects the point unturned.
        int16_t iRotation;
        int iX, iY;
        float fX, fY;
    } aCases[] = {
        {0, 10, 20, -1.0f, 1.0f},     {0, 210, 120, 1.0f, -1.0f}, {0, 110, 70, 0.0f, 0.0f},
        {0, 60, 45, -0.5f, 0.5f},     {90, 210, 20, -1.0f, 1.0f}, {90, 160, 20, -1.0f, 0.5f},
        {180, 160, 20, -0.5f, -1.0f}, {-90, 160, 20, 1.0f, -0.5f}, {45, 160, 20, 0.5f, 1.0f},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "rotation " << c.iRotation << " at " << c.iX << "," << c.iY);
        pDevice->SetViewportRotation(c.iRotation);
        PushPointer(SDL_MOUSEMOTION, c.iX, c.iY);
        pDevice->Update();
        EXPECT_VEC2(c.fX, c.fY, pDevice->GetMousePos());
        EXPECT_VEC2(c.fX, c.fY, pDevice->GetTouchAt(0).vPosition);
        EXPECT_EQ(1, pDevice->GetTouchAt(0).iDown) << "a moving finger touches";
        EXPECT_TRUE(pDevice->IsMousePosInsideWindow());
    }

    // Outside the window; then a window of no size maps all to the corner.
    pDevice->SetViewportRotation(0);
    PushPointer(SDL_MOUSEMOTION, 300, 70);
    pDevice->Update();
    // Positions are not clamped to the window: 2 * (300 - 10) / 200 - 1 = 1.9. Callers have to ask
    // the inside flag.
    EXPECT_VEC2(1.9f, 0.0f, pDevice->GetMousePos());
    EXPECT_FALSE(pDevice->IsMousePosInsideWindow());
    // A zero width and height would divide by zero in the mapping, so a fixed finite result is
    // expected instead.
    pDevice->SetWindowRect(0, 0, 0, 0);
    PushPointer(SDL_MOUSEMOTION, 300, 70);
    pDevice->Update();
    EXPECT_VEC2(-1.0f, 1.0f, pDevice->GetMousePos());

    // The virtual pointer hides the real one while it is on.
    pDevice->EnableVirtualMouseHandling();
    pDevice->SetVirtualMousePos(Vector2(0.25f, 0.75f));
    EXPECT_VEC2(0.25f, 0.75f, pDevice->GetMousePos());
    EXPECT_TRUE(pDevice->IsMousePosInsideWindow());
}

TEST_F(INPDeviceTest, FingersReachTheMouseAndTheTouchSlotsByTheirSwitches)
{
    // Nothing is handled: positions go nowhere.
    PushPointer(SDL_MOUSEMOTION, 60, 45);
    pDevice->Update();
    EXPECT_VEC2(0.0f, 0.0f, pDevice->GetMousePos());
    EXPECT_EQ(0, pDevice->GetTouchAt(0).iDown);

    pDevice->EnableMouseHandling();
    pDevice->EnableMultiTouchHandling();
    // Finger 3 touches its slot only; finger 8 has none.
    PushPointer(SDL_MOUSEBUTTONDOWN, 60, 45, 3);
    // The number is past the table. The loop below checks that it is dropped and does not land in
    // some other slot.
    PushPointer(SDL_MOUSEBUTTONDOWN, 160, 45, 8);
    pDevice->Update();
    EXPECT_EQ(1, pDevice->GetTouchAt(3).iDown);
    EXPECT_VEC2(-0.5f, 0.5f, pDevice->GetTouchAt(3).vPosition);
    // Finger 3 leaves the mouse alone: neither the button nor the position follows it.
    EXPECT_FALSE(pDevice->IsMouseButtonDown(0));
    EXPECT_VEC2(0.0f, 0.0f, pDevice->GetMousePos());
    for (uint32_t i = 0; i < INPDevice::kTouchSlotCount; i++)
    {
        if (i == 3) continue;
        EXPECT_EQ(0, pDevice->GetTouchAt(i).iDown) << i;
    }
    EXPECT_EQ(&pDevice->GetTouchAt(0) + 3, &pDevice->GetTouchAt(3)) << "one contiguous table";

    // Any SDL button is button 0; the wheel is the wheel, never a touch.
    PushPointer(SDL_MOUSEBUTTONDOWN, 60, 45, 0, SDL_BUTTON_RIGHT);
    pDevice->Update();
    EXPECT_TRUE(pDevice->IsMouseButtonDown(0));
    PushPointer(SDL_MOUSEBUTTONUP, 60, 45, 0, SDL_BUTTON_RIGHT);
    // SDL reports a wheel turn as a press and release of a button. Here it follows a real button
    // release in the same frame, and that release uses up the frame's change.
    PushPointer(SDL_MOUSEBUTTONDOWN, 60, 45, 0, SDL_BUTTON_WHEELDOWN);
    PushPointer(SDL_MOUSEBUTTONUP, 60, 45, 0, SDL_BUTTON_WHEELDOWN);
    pDevice->Update();
    EXPECT_FALSE(pDevice->IsMouseButtonDown(0));
    EXPECT_FALSE(pDevice->IsMouseWheelDown()) << "behind the button change: next frame";
    pDevice->Update();
    EXPECT_TRUE(pDevice->IsMouseWheelDown());
    EXPECT_FALSE(pDevice->IsMouseWheelUp());
    EXPECT_EQ(0, pDevice->GetTouchAt(0).iDown);
    EXPECT_FALSE(pDevice->IsMouseButtonDown(0));
    // Nothing new was pushed; the update itself clears the wheel state.
    pDevice->Update();
    EXPECT_FALSE(pDevice->IsMouseWheelDown()) << "one frame only";
}

//------------------------------------------------------------------------------
// One change per frame
//------------------------------------------------------------------------------
TEST_F(INPDeviceTest, ATapWithinOneFrameIsSplitOverTwoUpdates)
{
    pDevice->EnableMouseHandling();
    pDevice->EnableMultiTouchHandling();
    PushPointer(SDL_MOUSEMOTION, 60, 45);
    PushPointer(SDL_MOUSEBUTTONDOWN, 60, 45);
    PushPointer(SDL_MOUSEBUTTONUP, 60, 45);
    pDevice->Update();
    EXPECT_TRUE(pDevice->IsMouseButtonDown(0));
    EXPECT_VEC2(-0.5f, 0.5f, pDevice->GetMousePos());
    // Touch slots bypass the mouse queue, so the press and the release both land in this update
    // and the later one wins. A tap within one frame is thus visible through the mouse button but
    // not in the slot.
    EXPECT_EQ(0, pDevice->GetTouchAt(0).iDown) << "the slot is written at once";
    // Two entries for one release show that a button event queues a move besides its button
    // change. The first update stopped before both.
    EXPECT_EQ(2u, pDevice->GetMouseEventCount()) << "the release and its move wait";

    pDevice->Update();
    EXPECT_FALSE(pDevice->IsMouseButtonDown(0));
    EXPECT_EQ(0u, pDevice->GetMouseEventCount());

    // A wheel turn between two moves does not stop the frame's share.
    pDevice->ExternalSetMousePos(Vector2(0.1f, 0.2f));
    // A positive delta is a turn up. Unlike a button change, it lets the move queued behind it
    // through in the same update.
    pDevice->ExternalSetMouseWheelDelta(2.0f);
    pDevice->ExternalSetMousePos(Vector2(0.3f, 0.4f));
    pDevice->Update();
    EXPECT_TRUE(pDevice->IsMouseWheelUp());
    EXPECT_VEC2(0.3f, 0.4f, pDevice->GetMousePos());
}

TEST_F(INPDeviceTest, APressAndReleaseInOneFrameAreSeenOverTwoFrames)
{
    pDevice->EnableKeyboardHandling();
    PushKey(true, SDLK_a, 'a');
    // Mapped afresh, this release would give key 255, because SDLK_a without a character is
    // unknown. Key 0 is expected, so the device must remember what the press produced.
    PushKey(false, SDLK_a);
    pDevice->Update();
    EXPECT_EQ("0v ", TakeKeys());
    EXPECT_TRUE(pDevice->IsKeyDown(0));
    pDevice->Update();
    EXPECT_EQ("0^ ", TakeKeys()) << "the release lets go of the key its press gave";
    EXPECT_FALSE(pDevice->IsKeyDown(0));

    // A key that already changed holds the queue: the keys behind it wait.
    PushKey(true, SDLK_b, 'b');
    PushKey(false, SDLK_b);
    PushKey(true, SDLK_RETURN, '\r');
    // The release of b has to wait because b changed in this frame. Return waits too, though it
    // has not changed, so that events keep their order.
    pDevice->Update();
    EXPECT_EQ("1v ", TakeKeys());
    pDevice->Update();
    // Two changes in one frame are fine when they concern different keys.
    EXPECT_EQ("1^ 35v ", TakeKeys());

    // Only while handled: keys are still queued, but nobody reads them.
    pDevice->DisableKeyboardHandling();
    EXPECT_FALSE(pDevice->IsKeyDown(35));
    PushKey(false, SDLK_RETURN);
    pDevice->Update();
    EXPECT_EQ("", TakeKeys());
    EXPECT_EQ(1u, pDevice->GetKeyboardEventCount());
    // Reading the queue has its own switch. Turning it on is enough to get at the release that was
    // queued while the keyboard was off.
    pDevice->EnableKeyboardEventQueueHandling();
    EXPECT_EQ("35^ ", TakeKeys());

    // Reset lets every key go and forgets the queue.
    pDevice->EnableKeyboardHandling();
    pDevice->__SetKeyState(7, true);
    // The fields are character, engine key and down flag; letters count from 0, so 'x' is 23.
    INPDevice::KeyboardEvent oKey = {'x', 23, 1};
    EXPECT_TRUE(pDevice->PushKeyboardEvent(&oKey));
    EXPECT_FALSE(pDevice->PushKeyboardEvent(nullptr));
    EXPECT_TRUE(pDevice->Reset());
    EXPECT_FALSE(pDevice->IsKeyDown(7));
    EXPECT_EQ(0u, pDevice->GetKeyboardEventCount());
}

TEST_F(INPDeviceTest, WithoutItsReadersTheQueueMovesTheKeysAtTheUpdateOneChangeAKey)
{
    pDevice->EnableKeyboardHandling();
    // EnableKeyboardHandling also lets the events be read, as the other tests rely on, so reading
    // has to be switched off after it.
    pDevice->DisableKeyboardEventQueueHandling();
    PushKey(true, SDLK_a, 'a');
    PushKey(true, SDLK_b, 'b');
    PushKey(false, SDLK_a);
    PushKey(true, SDLK_c, 'c');
    // Applies the presses of a and b, then stops at the release of a, which already changed. That
    // release and the press of c make up the two events left.
    pDevice->Update();
    EXPECT_TRUE(pDevice->IsKeyDown(0));
    EXPECT_TRUE(pDevice->IsKeyDown(1));
    EXPECT_FALSE(pDevice->IsKeyDown(2)) << "held behind the release of a key that changed";
    EXPECT_EQ(nullptr, pDevice->PeekNextKeyboardEvent()) << "nobody reads the events";
    EXPECT_EQ(2u, pDevice->GetKeyboardEventCount());
    pDevice->Update();
    EXPECT_FALSE(pDevice->IsKeyDown(0));
    EXPECT_TRUE(pDevice->IsKeyDown(2));
    EXPECT_EQ(0u, pDevice->GetKeyboardEventCount());
}

TEST_F(INPDeviceTest, FullQueuesDropWhatComesNext)
{
    pDevice->EnableMouseHandling();
    // No update runs in between, so every change stays queued and the queue ends exactly full.
    // Presses and releases alternate.
    for (uint32_t i = 0; i < INPDevice::kQueueCapacity; i++) pDevice->ExternalSetMouseButtonState(1, (i & 1) == 0);
    pDevice->ExternalSetMouseInsideWindow(true);
    // The point (5, 5) lies far outside the -1 to 1 window. Had the move been accepted, the inside
    // flag set just above would have been cleared.
    pDevice->ExternalSetMousePos(Vector2(5.0f, 5.0f));
    EXPECT_EQ(INPDevice::kQueueCapacity, pDevice->GetMouseEventCount());
    EXPECT_TRUE(pDevice->IsMousePosInsideWindow()) << "a dropped move leaves the flag";

    INPDevice::KeyboardEvent oKey = {'a', 0, 1};
    // The same press is pushed again and again; repeats are not merged, so each takes a place
    // until the queue is full.
    for (uint32_t i = 0; i < INPDevice::kQueueCapacity; i++) EXPECT_TRUE(pDevice->PushKeyboardEvent(&oKey));
    EXPECT_FALSE(pDevice->PushKeyboardEvent(&oKey));
    PushKey(true, SDLK_z, 'z');
    pDevice->Update();
    // The z found no room, and with the keyboard never enabled here the update takes nothing out.
    EXPECT_EQ(INPDevice::kQueueCapacity, pDevice->GetKeyboardEventCount());
}

//------------------------------------------------------------------------------
// Key map
//------------------------------------------------------------------------------
TEST_F(INPDeviceTest, KeyMapTakesTheCharacterFirstThenTheSymbol)
{
    struct Row
    {
        uint32_t iSymbol;
        uint16_t iCharacter;
        int iKey;
    };
    // The symbol is 0 in these rows, so the character alone has to find the key. The last five
    // characters are two UTF-8 bytes packed into 16 bits, such as 0xC3A0 for an a with grave
    // accent, not code points.
    const Row aCharacters[] = {
        {0, ' ', 36},     {0, '!', 78},     {0, '"', 105},    {0, '#', 94},     {0, '$', 97},     {0, '%', 114},
        {0, '&', 99},     {0, '\'', 103},   {0, '(', 90},     {0, ')', 91},     {0, '*', 102},    {0, '+', 101},
        {0, ',', 77},     {0, '-', 100},    {0, '.', 93},     {0, '/', 95},     {0, ':', 79},     {0, ';', 80},
        {0, '<', 81},     {0, '=', 82},     {0, '>', 83},     {0, '?', 84},     {0, '@', 85},     {0, '[', 86},
        {0, '\\', 96},    {0, ']', 87},     {0, '_', 92},     {0, '`', 104},    {0, '{', 88},     {0, '|', 106},
        {0, '}', 89},     {0, 0xC3A0, 109}, {0, 0xC3A7, 110}, {0, 0xC3A8, 107}, {0, 0xC3A9, 108}, {0, 0xC3B9, 111},
    };
    const Row aSymbols[] = {
        {SDLK_BACKSPACE, 0, 76}, {SDLK_TAB, 0, 43},    {SDLK_RETURN, 0, 35}, {SDLK_ESCAPE, 0, 34},
        {SDLK_SPACE, 0, 36},     {SDLK_UP, 0, 30},     {SDLK_DOWN, 0, 31},   {SDLK_RIGHT, 0, 32},
        {SDLK_LEFT, 0, 33},      {SDLK_RSHIFT, 0, 29}, {SDLK_LSHIFT, 0, 28}, {SDLK_RCTRL, 0, 27},
        {SDLK_LCTRL, 0, 26},     {SDLK_RALT, 0, 113},  {SDLK_LALT, 0, 112},  {SDLK_HOME, 0, 39},
        {SDLK_END, 0, 40},       {SDLK_DELETE, 127, 42},
    };
    // 255 is the answer for an unknown key. Letter symbols have no entry of their own, so SDLK_a
    // without a character gives 255. The 0xE9 row is a bare code point, which the table does not
    // hold, and the row past SDLK_LAST checks that a symbol out of range is refused too.
    const Row aOthers[] = {
        // The character wins over the symbol.
        {SDLK_UP, 'q', 16},
        {SDLK_a, 'A', 0},
        {SDLK_z, 'z', 25},
        {SDLK_0, '0', 56},
        {SDLK_9, '9', 65},
        // Characters the table lacks fall through to the symbol.
        {SDLK_RETURN, '\r', 35},
        {SDLK_BACKSPACE, 8, 76},
        {SDLK_ESCAPE, 27, 34},
        {SDLK_CARET, '^', 255},
        {SDLK_e, 0xE9, 255},
        // Nothing known.
        {SDLK_a, 0, 255},
        {SDLK_F1, 0, 255},
        {SDLK_LAST + 100, 0, 255},
    };
    for (const Row& r : aCharacters) EXPECT_EQ(r.iKey, INPDevice::MapSDLKeyToKey(r.iSymbol, r.iCharacter)) << r.iCharacter;
    for (const Row& r : aSymbols) EXPECT_EQ(r.iKey, INPDevice::MapSDLKeyToKey(r.iSymbol, 0)) << r.iSymbol;
    for (const Row& r : aOthers)
        EXPECT_EQ(r.iKey, INPDevice::MapSDLKeyToKey(r.iSymbol, r.iCharacter)) << r.iSymbol << "/" << r.iCharacter;
    // Both cases of a letter share one key, 0 for a to 25 for z.
    for (int c = 0; c < 26; c++)
    {
        EXPECT_EQ(c, INPDevice::MapSDLKeyToKey(0, (uint16_t)('a' + c)));
        EXPECT_EQ(c, INPDevice::MapSDLKeyToKey(0, (uint16_t)('A' + c)));
    }
    // Digits follow on from 56, so '9' is 65.
    for (int c = 0; c < 10; c++) EXPECT_EQ(56 + c, INPDevice::MapSDLKeyToKey(0, (uint16_t)('0' + c)));
}

TEST_F(INPDeviceTest, AnUnknownKeyIsQueuedAsKey255WithItsCharacter)
{
    pDevice->EnableKeyboardHandling();
    PushKey(true, SDLK_CARET, '^');
    // The caret and F1 are different keys to SDL but both become 255, so they share one key state
    // and the second press has to wait a frame.
    PushKey(true, SDLK_F1);
    pDevice->Update();
    const INPDevice::KeyboardEvent* p = pDevice->PeekNextKeyboardEvent();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(255, p->iKey);
    EXPECT_EQ('^', p->iCharacter);
    EXPECT_EQ(1, p->iDown);
    // 255 is a real index into the key states, so their table has to reach that far.
    EXPECT_TRUE(pDevice->IsKeyDown(255));
    EXPECT_EQ(nullptr, pDevice->PeekNextKeyboardEvent()) << "key 255 already changed this frame";

    pDevice->Update();
    // The second press gets through although key 255 is still down; the device does not filter a
    // press of a held key.
    EXPECT_EQ("255v ", TakeKeys());

    // A shifted key lets go of what it typed, not of its symbol's key.
    PushKey(true, SDLK_1, '!');
    // The press typed '!', which is key 78, while the symbol SDLK_1 alone would not lead there.
    PushKey(false, SDLK_1);
    pDevice->Update();
    EXPECT_EQ("78v ", TakeKeys());
    pDevice->Update();
    EXPECT_EQ("78^ ", TakeKeys());
    EXPECT_FALSE(pDevice->IsKeyDown(78));
}

//------------------------------------------------------------------------------
// Accelerometer
//------------------------------------------------------------------------------
TEST_F(INPDeviceTest, TheAccelerometerReadsJoystickZerosAxesTurnedWithTheViewport)
{
    // The driver has to be in place before joypad handling is enabled, because enabling is what
    // opens the joystick.
    INPDevice::SetJoystickDriver(&FakeJoystick::oDriver);
    ASSERT_TRUE(pDevice->EnableJoypadHandling());
    EXPECT_TRUE(pDevice->IsJoypadHandled());
    EXPECT_FALSE(pDevice->IsAccelerometerStandInOn());
    EXPECT_EQ(1, FakeJoystick::iOpen);

    const struct
    {
        int16_t iRotation;
        // Each axis is divided by 32768, and the second and third change sign: 16384, -8192,
        // -32768 become (0.5, 0.25, 1). The viewport then turns x and y as it does pointer
        // positions, 90 giving (-0.25, 0.5), while z stays. The largest axis value, 32767, falls
        // just short of 1.
        int16_t a0, a1, a2;
        float x, y, z;
    } aCases[] = {
        {0, 0, 0, -32768, 0.0f, 0.0f, 1.0f},         {0, 16384, -8192, -32768, 0.5f, 0.25f, 1.0f},
        {90, 16384, -8192, -32768, -0.25f, 0.5f, 1.0f}, {180, 16384, -8192, -32768, -0.5f, -0.25f, 1.0f},
        {-90, 16384, -8192, -32768, 0.25f, -0.5f, 1.0f}, {0, 32767, 32767, 32767, 0.99997f, -0.99997f, -0.99997f},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "rotation " << c.iRotation);
        pDevice->SetViewportRotation(c.iRotation);
        FakeJoystick::aAxes[0] = c.a0;
        FakeJoystick::aAxes[1] = c.a1;
        FakeJoystick::aAxes[2] = c.a2;
        pDevice->Update();
        EXPECT_VEC3(c.x, c.y, c.z, pDevice->GetJoypadAxis(0, 0));
    }
    // The live reading is about (1, -1, -1) at this point, so these two answers show the resting
    // value and not a copy of it.
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(1, 0));
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(0, 1));

    // In the background the last reading stays.
    pDevice->SetViewportRotation(0);
    FakeJoystick::aAxes[0] = 0;
    FakeJoystick::aAxes[1] = 0;
    FakeJoystick::aAxes[2] = -32768;
    // Takes a level reading while still in focus, so that the changed axis below would show up as
    // x = 0.5 if it were read.
    pDevice->Update();
    pDevice->SetFocus(false);
    FakeJoystick::aAxes[0] = 16384;
    pDevice->Update();
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(0, 0));

    pDevice->DisableJoypadHandling();
    // Disabling closes the handle that enabling opened; the count returns to zero before the
    // device is deleted.
    EXPECT_EQ(0, FakeJoystick::iOpen);
    EXPECT_FALSE(pDevice->IsJoypadHandled());
    EXPECT_FALSE(pDevice->SetForceFeedbackMagnitude(0, 1.0f)) << "no joypad is present";
    EXPECT_EQ(3, pDevice->GetJoypadType(0));
    EXPECT_EQ(0, pDevice->GetJoypadType(1));
}

TEST_F(INPDeviceTest, WithoutAJoystickTheArrowKeysTiltTheAccelerometer)
{
    EXPECT_FALSE(pDevice->EnableJoypadHandling()) << "SDL has no joystick here";
    EXPECT_FALSE(pDevice->IsJoypadHandled());
    ASSERT_TRUE(pDevice->IsAccelerometerStandInOn());

    // Each held arrow tilts its axis by 0.5, and z fills the vector up to length 1: the root of 1
    // - 0.25 for one axis, of 1 - 0.25 - 0.25 for two.
    const float kTilt = 0.5f, kOneTilted = std::sqrt(0.75f), kTwoTilted = std::sqrt(0.5f);
    // Flat while no arrow is held.
    pDevice->Update();
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(0, 0));
    // Keyboard handling is never enabled in this test, so the tilt has to follow the arrow events
    // themselves and not the engine's key states.
    PushKey(true, SDLK_RIGHT);
    pDevice->Update();
    EXPECT_VEC3(kTilt, 0.0f, kOneTilted, pDevice->GetJoypadAxis(0, 0));
    PushKey(true, SDLK_UP);
    pDevice->Update();
    EXPECT_VEC3(kTilt, kTilt, kTwoTilted, pDevice->GetJoypadAxis(0, 0));
    PushKey(false, SDLK_RIGHT);
    // The release and the opposite press arrive in one update, and both count at once: x goes
    // straight from 0.5 to -0.5.
    PushKey(true, SDLK_LEFT);
    pDevice->Update();
    EXPECT_VEC3(-kTilt, kTilt, kTwoTilted, pDevice->GetJoypadAxis(0, 0));
    PushKey(false, SDLK_UP);
    PushKey(true, SDLK_DOWN);
    // Turned like a joystick's reading.
    pDevice->SetViewportRotation(90);
    pDevice->Update();
    // Left and down give (-0.5, -0.5), and the quarter turn (-y, x) makes that (0.5, -0.5).
    EXPECT_VEC3(kTilt, -kTilt, kTwoTilted, pDevice->GetJoypadAxis(0, 0));
    pDevice->SetViewportRotation(0);
    PushKey(false, SDLK_LEFT);
    PushKey(false, SDLK_DOWN);
    pDevice->Update();
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(0, 0));

    // The arrows are keys as well.
    EXPECT_EQ(8u, pDevice->GetKeyboardEventCount());

    // Switched off, the arrows tilt nothing.
    pDevice->DisableJoypadHandling();
    EXPECT_FALSE(pDevice->IsAccelerometerStandInOn());
    PushKey(true, SDLK_RIGHT);
    pDevice->Update();
    EXPECT_VEC3(0.0f, 0.0f, 1.0f, pDevice->GetJoypadAxis(0, 0));
}

//------------------------------------------------------------------------------
// In the background
//------------------------------------------------------------------------------
TEST_F(INPDeviceTest, InTheBackgroundUpdateTakesOneEventOrGivesUpAfterItsTimeOut)
{
    pDevice->EnableKeyboardHandling();
    pDevice->EnableMouseHandling();
    // Only the application-active bit counts: an input-focus loss is not the
    // background.
    PushActive(SDL_APPINPUTFOCUS, false);
    pDevice->Update();
    EXPECT_TRUE(pDevice->HasFocus());
    PushActive(SDL_APPACTIVE, false);
    PushKey(true, SDLK_a, 'a');
    pDevice->Update();
    EXPECT_FALSE(pDevice->HasFocus());
    EXPECT_EQ(1u, pDevice->GetKeyboardEventCount()) << "the rest of the frame's events still count";
    // Empties the queue so that the zero counts further down show that background events were
    // dropped.
    pDevice->ClearKeyboardEventQueue();

    // Nothing queued: the update returns after its time-out.
    const auto oStart = std::chrono::steady_clock::now();
    pDevice->Update();
    const auto iWaited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - oStart).count();
    // The 10 milliseconds allow for coarse timers. There is no upper bound, because a busy machine
    // may wake the test late.
    EXPECT_GE(iWaited, (long)INPDevice::kUnfocusedWaitMilliseconds - 10);
    EXPECT_FALSE(pDevice->HasFocus());
    EXPECT_FALSE(pDevice->DidReceiveQuitEvent());

    // One event per update; keys, pointers and losses are dropped.
    PushKey(true, SDLK_b, 'b');
    PushPointer(SDL_MOUSEBUTTONDOWN, 60, 45);
    PushActive(SDL_APPACTIVE, false);
    PushType(SDL_VIDEOEXPOSE);
    PushType(SDL_QUIT);
    // One entry for each of the five events in pushed order: the expose sets the draw flag in the
    // fourth update and the quit sets its flag in the fifth. The draw flag is false again in the
    // fifth, so it lasts one update.
    const bool aDraw[] = {false, false, false, true, false};
    const bool aQuit[] = {false, false, false, false, true};
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        pDevice->Update();
        // Update number i has taken i + 1 of the five events, one each, which leaves 4 - i.
        EXPECT_EQ(4 - i, QueuedSDLEvents());
        EXPECT_EQ(aDraw[i], pDevice->DidReceiveDrawEvent());
        EXPECT_EQ(aQuit[i], pDevice->DidReceiveQuitEvent());
        EXPECT_FALSE(pDevice->HasFocus());
    }
    // Both kinds of handling are on, so the zeros come from being in the background and not from a
    // switch.
    EXPECT_EQ(0u, pDevice->GetKeyboardEventCount());
    EXPECT_EQ(0u, pDevice->GetMouseEventCount());

    // A gain is acted on in its own update, which then drains the queue.
    PushActive(SDL_APPACTIVE, true);
    // Queued behind the gain, this key arrives in the same update; in the background it would have
    // been left for the next one and dropped.
    PushKey(true, SDLK_c, 'c');
    pDevice->Update();
    EXPECT_TRUE(pDevice->HasFocus());
    EXPECT_EQ(0, QueuedSDLEvents());
    EXPECT_EQ("2v ", TakeKeys());
}
