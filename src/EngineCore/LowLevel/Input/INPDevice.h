//------------------------------------------------------------------------------
// The input device: keyboard, pointer, touch and accelerometer state pumped
// from the platform's event queue once per frame. The kernel makes it at
// start-up and destroys it at shut-down; everything runs on the main thread.
//
// Sections:
//   Life cycle and configuration
//   Frame
//   Keyboard (engine key codes, the key map)
//   Pointer
//   Touch
//   Joypads and the accelerometer
//
// Positions are normalised window coordinates: x from -1 (left edge) to 1
// (right edge), y from 1 (top edge) to -1 (bottom edge), turned by the
// viewport rotation before anyone sees them.
//
// Accelerometer: joystick 0's first three axes. Without a joystick the
// arrow keys stand in for tilting the device: Left and Right tilt it by 30
// degrees about its y axis (x = -0.5 or 0.5), Up and Down about its x axis
// (y = 0.5 or -0.5); with no arrow held it lies flat, (0, 0, 1).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class INPDevice
{
public:
    // An engine key code; every one of the 256 indexes the key sets.
    typedef uint8 Key;
    static constexpr Key kKeyNone = 255;

    static constexpr uint32 kTouchSlotCount = 8;
    static constexpr uint32 kJoypadCount = 4;
    static constexpr uint32 kQueueCapacity = 64;
    // How long an Update of an application in the background waits for an
    // event before it gives the frame back.
    static constexpr uint32 kUnfocusedWaitMilliseconds = 100;

    // Nothing fills or reads it on this platform.
    struct Caps
    {
        uint32 iFlags = 0;
    };

    struct KeyboardEvent
    {
        uint16 iCharacter; // the Unicode value sent with the key, 0 when none
        Key iKey;
        uint8 iDown; // 1 pressed, 0 released
    };

    enum MouseEventKind : uint8
    {
        kMouseMove = 0,
        kMouseButtonDown = 1,
        kMouseButtonUp = 2,
        kMouseWheel = 3,
    };
    // A move carries the rotated position, a wheel event 0 and its delta,
    // button events 0 and 0.
    struct MouseEvent
    {
        uint8 iKind;
        uint8 iButton;
        float fValue0;
        float fValue1;
    };

    struct Touch
    {
        uint8 iDown; // 1 while the finger touches
        uint8 iState;
        Vector2 vPosition;
    };

    struct Joypad
    {
        bool bPresent;
        float fMagnitude;
        bool bMagnitudeChanged;
    };

    typedef void (*HomeButtonCallback)(void* pUserData);

    // Where joystick 0 is read from: SDL's joystick unless a test puts a
    // stand-in with axes of its own choosing.
    struct JoystickDriver
    {
        void* (*pOpen)(int32 iIndex);
        void (*pClose)(void* pJoystick);
        int16 (*pGetAxis)(void* pJoystick, int32 iAxis);
    };
    // Null restores SDL's. Only while no joystick is open.
    static void SetJoystickDriver(const JoystickDriver* pDriver);

    // Every key and button event that the pump takes is written to the log
    // (for checking a running program from outside).
    static void SetEventLogging(bool bOn) { bLogEvents = bOn; }
    // Asked before a key event is logged: while it answers true (a masked
    // text field is on screen) the key and its character stay out of the
    // log, which would otherwise hold a typed password.
    typedef bool (*SecureEntryQuery)();
    static void SetSecureEntryQuery(SecureEntryQuery p) { pfSecureEntry = p; }

    INPDevice();
    ~INPDevice();

    //--------------------------------------------------------------------------
    // Life cycle and configuration
    //--------------------------------------------------------------------------
    bool Init()
    {
        bInitialized = true;
        return true;
    }
    bool Shutdown() { return true; }
    bool IsInitialized() const { return bInitialized; }
    // Releases every key and button and forgets the queued keys.
    bool Reset();

    // The host's native objects: nothing to do with them on this platform.
    void SetDisplay(void*) {}
    void SetWindow(void*) {}
    void* GetWindow() const { return nullptr; }
    const Caps& GetCaps() const { return oCaps; }

    // The area positions are normalised against, in window pixels; shared by
    // the whole process. (0, 0, 0, 0) in full screen.
    void SetWindowRect(uint16 iLeft, uint16 iTop, uint16 iWidth, uint16 iHeight);
    // left, top, width, height.
    uint16 GetWindowRect(uint32 i) const;
    // Degrees, 0, 90, 180 or -90: turns every later pointer, touch and
    // accelerometer value.
    void SetViewportRotation(int16 iDegrees) { iViewportRotation = iDegrees; }
    int16 GetViewportRotation() const { return iViewportRotation; }

    void SetFocus(bool b) { bFocus = b; }
    bool HasFocus() const { return bFocus; }

    bool EnableMouseHandling();
    void DisableMouseHandling();
    bool IsMouseHandled() const { return bMouseHandled; }
    // Also turns SDL's Unicode translation of keys on or off.
    bool EnableKeyboardHandling();
    void DisableKeyboardHandling();
    bool IsKeyboardHandled() const { return bKeyboardHandled; }
    bool EnableKeyboardEventQueueHandling()
    {
        bKeyboardEventQueueHandled = true;
        return true;
    }
    void DisableKeyboardEventQueueHandling() { bKeyboardEventQueueHandled = false; }
    bool IsKeyboardEventQueueHandled() const { return bKeyboardEventQueueHandled; }
    // Opens joystick 0; answers whether it opened. Without one the arrow
    // keys stand in for the accelerometer until DisableJoypadHandling.
    bool EnableJoypadHandling();
    void DisableJoypadHandling();
    bool IsJoypadHandled() const { return bJoypadHandled; }
    bool IsAccelerometerStandInOn() const { return bAccelerometerStandIn; }
    bool EnableMultiTouchHandling()
    {
        bMultiTouchHandled = true;
        return true;
    }
    void DisableMultiTouchHandling() { bMultiTouchHandled = false; }
    bool IsMultiTouchHandled() const { return bMultiTouchHandled; }
    bool EnableVirtualMouseHandling()
    {
        bVirtualMouseHandled = true;
        return true;
    }
    void DisableVirtualMouseHandling() { bVirtualMouseHandled = false; }
    bool IsVirtualMouseHandled() const { return bVirtualMouseHandled; }

    // Stored; no event of this platform calls it.
    void SetHomeButtonCallback(HomeButtonCallback pCallback, void* pUserData)
    {
        pHomeButtonCallback = pCallback;
        pHomeButtonUserData = pUserData;
    }

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // Pumps the platform's events, then applies the queued pointer events up
    // to and including the first button change. In the background it waits
    // for one event, at most kUnfocusedWaitMilliseconds.
    void Update();
    // This frame's pump only.
    bool DidReceiveQuitEvent() const { return bQuitEvent; }
    bool DidReceiveDrawEvent() const { return bDrawEvent; }

    //--------------------------------------------------------------------------
    // Keyboard
    //--------------------------------------------------------------------------
    bool IsKeyDown(Key iKey) const;
    // The next queued key event, or null: a key changes state at most once a
    // frame, and a key that already changed holds the queue until the next.
    // Only while the queue is handled; otherwise Update applies the events.
    KeyboardEvent* PeekNextKeyboardEvent();
    // Appends a copy; false for null or a full queue (the event is dropped).
    bool PushKeyboardEvent(const KeyboardEvent* pEvent);
    void ClearKeyboardEventQueue() { oKeyboardQueue.Empty(); }
    uint32 GetKeyboardEventCount() const { return oKeyboardQueue.GetCount(); }
    void __SetKeyState(Key iKey, bool bDown);
    void ExternalSetKeyState(uint16, const char*, bool) {}

    // The engine key of an SDL key symbol and the Unicode value sent with
    // it: the character first, then the symbol; kKeyNone when neither is
    // known.
    static Key MapSDLKeyToKey(uint32 iSymbol, uint16 iUnicode);

    //--------------------------------------------------------------------------
    // Pointer
    //--------------------------------------------------------------------------
    const Vector2& GetMousePos() const { return bVirtualMouseHandled ? vVirtualMousePos : vMousePos; }
    bool IsMouseButtonDown(uint8 iButton) const;
    bool IsMousePosInsideWindow() const { return bVirtualMouseHandled || bMouseInsideWindow; }
    bool IsMouseWheelUp() const { return bMouseWheelHandled && bWheelUp; }
    bool IsMouseWheelDown() const { return bMouseWheelHandled && bWheelDown; }
    // Only while the mouse is handled; at once, without the queue.
    void SetMousePos(const Vector2& v);
    void SetVirtualMousePos(const Vector2& v) { vVirtualMousePos = v; }
    void SetVirtualMouseButtonState(uint8 iButton, bool bDown);
    // Each queues one pointer event; nothing at all while the queue is full.
    void ExternalSetMousePos(const Vector2& v);
    void ExternalSetMouseButtonState(uint8 iButton, bool bDown);
    void ExternalSetMouseWheelDelta(float fDelta);
    void ExternalSetMouseInsideWindow(bool b) { bMouseInsideWindow = b; }
    uint32 GetMouseEventCount() const { return oMouseQueue.GetCount(); }

    // Pixels of the window to a normalised position, before rotation.
    static Vector2 NormalizePosition(int32 iX, int32 iY);
    Vector2 RotatePosition(const Vector2& v) const;

    //--------------------------------------------------------------------------
    // Touch
    //--------------------------------------------------------------------------
    // The eight records are contiguous: slot 0's begins the table.
    const Touch& GetTouchAt(uint32 i) const { return aTouches[i < kTouchSlotCount ? i : 0]; }
    void ExternalSetTouchState(uint8 iFinger, uint8 iState, uint8 iDown, const Vector2& v);

    //--------------------------------------------------------------------------
    // Joypads and the accelerometer
    //--------------------------------------------------------------------------
    uint8 GetJoypadType(uint8 iJoypad) const { return iJoypad == 0 ? 3 : 0; }
    // Joypad 0's axis 0 is the accelerometer.
    Vector3 GetJoypadAxis(uint8 iJoypad, uint8 iAxis) const;
    bool IsJoypadButtonDown(uint8, uint8) const { return false; }
    float GetJoypadButtonPressure(uint8, uint8) const { return 0.0f; }
    Vector2 GetJoypadStickAxis(uint8, uint8) const { return Vector2(0.0f, 0.0f); }
    Vector3 GetJoypadIRPoint(uint8, uint8) const { return Vector3(0.0f, 0.0f, -1.0f); }
    void EnableJoypadMotionSensors(uint8, bool) {}
    void EnableJoypadIRMotionSensors(uint8, bool) {}
    void ExternalSetJoypadAxis(uint8, uint8, const Vector3&) {}
    bool SetForceFeedbackMagnitude(uint8 iJoypad, float fMagnitude);
    const Joypad& GetJoypad(uint32 i) const { return aJoypads[i < kJoypadCount ? i : 0]; }

    // The accelerometer from three raw axes (signed 16-bit, 1 g = 32768),
    // stored turned by the viewport rotation.
    void SetAccelerometerFromAxes(int16 iAxis0, int16 iAxis1, int16 iAxis2);

private:
    // Tests give a joypad force feedback, which SDL 1.2 never reports.
    friend struct INPDeviceTestAccess;
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    void Update_SystemSpecific();
    // Applies the queue's next event to the key state, or null when the
    // queue is empty or its head's key changed this frame already.
    KeyboardEvent* TakeNextKeyboardEvent();
    // One event of the focused pump.
    void HandleEvent(const void* pSDLEvent);
    void HandlePointer(uint8 iWhich, int32 iX, int32 iY, int iAction, uint8 iSDLButton);
    void HandleKey(uint32 iSymbol, uint16 iUnicode, bool bDown);
    void ReadAccelerometer();
    void ReleaseStandInKeys() { iStandInKeys = 0; }

    static bool BitOf(const uint8* pSet, uint32 i) { return (pSet[i >> 3] >> (i & 7)) & 1; }
    static void SetBit(uint8* pSet, uint32 i, bool b)
    {
        if (b)
            pSet[i >> 3] |= (uint8)(1u << (i & 7));
        else
            pSet[i >> 3] &= (uint8)~(1u << (i & 7));
    }

    Caps oCaps;
    bool bInitialized = false;
    bool bQuitEvent = false;
    bool bDrawEvent = false;
    bool bMouseHandled = false;
    bool bKeyboardHandled = false;
    bool bKeyboardEventQueueHandled = false;
    bool bJoypadHandled = false;
    bool bMultiTouchHandled = false;
    bool bVirtualMouseHandled = false;
    bool bMouseInsideWindow = false;
    bool bFocus = true;
    bool bMouseWheelHandled = false;
    bool bWheelUp = false;
    bool bWheelDown = false;
    Touch aTouches[kTouchSlotCount];
    Joypad aJoypads[kJoypadCount];
    uint8 aKeyDown[32];
    uint8 aKeyChanged[32];
    KeyboardEvent oCurrentKeyboardEvent;
    int16 iViewportRotation = 0;
    Vector2 vMousePos;
    Vector2 vVirtualMousePos;
    uint8 iMouseButtons = 0;
    uint8 iVirtualMouseButtons = 0;
    Queue<MouseEvent> oMouseQueue;
    Queue<KeyboardEvent> oKeyboardQueue;
    HomeButtonCallback pHomeButtonCallback = nullptr;
    void* pHomeButtonUserData = nullptr;

    // SDL sends no character with a key's release: the engine key that each
    // SDL symbol's press gave, so that its release lets the same key go.
    static constexpr uint32 kSymbolCount = 512;
    uint8 aPressedKeyBySymbol[kSymbolCount];
    // Arrow keys held for the accelerometer's stand-in (bits: left, right,
    // up, down), and whether it stands in.
    uint8 iStandInKeys = 0;
    bool bAccelerometerStandIn = false;

    static bool bLogEvents;
    static SecureEntryQuery pfSecureEntry;
};

} // namespace EngineCore
} // namespace Torvane
