//------------------------------------------------------------------------------
// The input device's state, queues and the per-frame consumption rules; the
// platform pump lives in INPDeviceSDL.cpp, the key map in INPDeviceKeyMap.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Shared by every instance (there is only one): the window area, the last
// accelerometer reading.
uint16 aWindowRect[4] = {0, 0, 0, 0};
// The start value (0, 0, 1) equals what GetJoypadAxis returns for the axes it has no reading for.
Vector3 vAccelerometer(0.0f, 0.0f, 1.0f);
} // namespace

bool INPDevice::bLogEvents = false;
INPDevice::SecureEntryQuery INPDevice::pfSecureEntry = nullptr;

INPDevice::INPDevice()
{
    for (Touch& o : aTouches) o = Touch{0, 0, Vector2(0.0f, 0.0f)};
    for (Joypad& o : aJoypads) o = Joypad{false, 0.0f, false};
    memset(aKeyDown, 0, sizeof(aKeyDown));
    memset(aKeyChanged, 0, sizeof(aKeyChanged));
    oCurrentKeyboardEvent = KeyboardEvent{0, kKeyNone, 0};
    memset(aPressedKeyBySymbol, kKeyNone, sizeof(aPressedKeyBySymbol));
    oMouseQueue.Create(kQueueCapacity);
    oKeyboardQueue.Create(kQueueCapacity);
    Init();
}

// Shutdown runs only for a device still marked initialized. The queues are destroyed last, once
// Shutdown and the joypad teardown are done.
INPDevice::~INPDevice()
{
    if (bInitialized) Shutdown();
    // The joystick handle is the process's: a later device must not find
    // one that SDL may since have freed.
    DisableJoypadHandling();
    oMouseQueue.Destroy();
    oKeyboardQueue.Destroy();
}

// Lets go of all keys and real mouse buttons at once. Key events still queued are dropped too, or
// the next Update could press keys again from before the reset. Queued mouse events and the
// virtual buttons are kept.
bool INPDevice::Reset()
{
    memset(aKeyDown, 0, sizeof(aKeyDown));
    iMouseButtons = 0;
    oKeyboardQueue.Empty();
    return true;
}

void INPDevice::SetWindowRect(uint16 iLeft, uint16 iTop, uint16 iWidth, uint16 iHeight)
{
    aWindowRect[0] = iLeft;
    aWindowRect[1] = iTop;
    aWindowRect[2] = iWidth;
    aWindowRect[3] = iHeight;
}

uint16 INPDevice::GetWindowRect(uint32 i) const
{
    return i < 4 ? aWindowRect[i] : 0;
}

bool INPDevice::EnableMouseHandling()
{
    bMouseHandled = true;
    bMouseWheelHandled = true;
    return true;
}

void INPDevice::DisableMouseHandling()
{
    bMouseHandled = false;
    bMouseWheelHandled = false;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
void INPDevice::Update()
{
    // The wheel flags last one frame, so they are cleared before this frame's events are drained.
    bWheelUp = false;
    bWheelDown = false;
    Update_SystemSpecific();

    // A button change ends this frame's share: a press and a release that
    // came together are seen in two frames.
    for (MouseEvent* pEvent = oMouseQueue.Front(); pEvent; pEvent = oMouseQueue.Front())
    {
        // Copied out first, because the pointer refers to the queue's own front entry, which
        // PopFront gives up.
        const MouseEvent oEvent = *pEvent;
        oMouseQueue.PopFront();
        if (oEvent.iKind == kMouseMove)
        {
            // Moves don't end the loop, so several in one frame collapse into the last position.
            vMousePos.Set(oEvent.fValue0, oEvent.fValue1);
            continue;
        }
        if (oEvent.iKind == kMouseWheel)
        {
            // The latest wheel event wins: +1 followed by -1 in one frame leaves only bWheelDown
            // set.
            bWheelUp = oEvent.fValue1 > 0.0f;
            bWheelDown = oEvent.fValue1 < 0.0f;
            continue;
        }
        // Button 2 maps to mask 0x04. A button of 8 or above changes no bit, but still ends the
        // frame's share at the break below.
        if (oEvent.iButton < 8 && oEvent.iKind == kMouseButtonDown) iMouseButtons |= (uint8)(1u << oEvent.iButton);
        if (oEvent.iButton < 8 && oEvent.iKind == kMouseButtonUp) iMouseButtons &= (uint8) ~(1u << oEvent.iButton);
        break;
    }

    // Must come before any key event is taken in this frame: a key still marked here would block
    // the head of the queue.
    memset(aKeyChanged, 0, sizeof(aKeyChanged));
    // With nobody to take the key events, the keys follow them here, each
    // key still changing at most once a frame.
    if (bKeyboardHandled && !bKeyboardEventQueueHandled)
        while (TakeNextKeyboardEvent()) {}
}

//------------------------------------------------------------------------------
// Keyboard
//------------------------------------------------------------------------------
bool INPDevice::IsKeyDown(Key iKey) const
{
    // With keyboard handling off every key reads as up, though aKeyDown keeps its bits.
    return bKeyboardHandled && BitOf(aKeyDown, iKey);
}

// Consumes the event it returns and applies it to the key state. The result points to
// oCurrentKeyboardEvent, so it holds only until the next event is taken.
INPDevice::KeyboardEvent* INPDevice::PeekNextKeyboardEvent()
{
    return bKeyboardEventQueueHandled ? TakeNextKeyboardEvent() : nullptr;
}

INPDevice::KeyboardEvent* INPDevice::TakeNextKeyboardEvent()
{
    const KeyboardEvent* pHead = oKeyboardQueue.Front();
    // A second event for the same key stops the whole queue, not just that key, which keeps events
    // in order. With A down, A up, B down queued, this frame yields A down, and both others wait
    // for the next Update.
    if (!pHead || BitOf(aKeyChanged, pHead->iKey)) return nullptr;
    oCurrentKeyboardEvent = *pHead;
    oKeyboardQueue.PopFront();
    SetBit(aKeyDown, oCurrentKeyboardEvent.iKey, oCurrentKeyboardEvent.iDown != 0);
    SetBit(aKeyChanged, oCurrentKeyboardEvent.iKey, true);
    return &oCurrentKeyboardEvent;
}

bool INPDevice::PushKeyboardEvent(const KeyboardEvent* pEvent)
{
    return pEvent && oKeyboardQueue.PushBack(*pEvent);
}

// Bypasses the queue and leaves aKeyChanged alone, so a queued event for this key can still be
// applied in the same frame.
void INPDevice::__SetKeyState(Key iKey, bool bDown)
{
    SetBit(aKeyDown, iKey, bDown);
}

//------------------------------------------------------------------------------
// Pointer
//------------------------------------------------------------------------------
bool INPDevice::IsMouseButtonDown(uint8 iButton) const
{
    if (iButton >= 8) return false;
    // The virtual buttons replace the real ones while virtual handling is on; the two masks are
    // not merged.
    return ((bVirtualMouseHandled ? iVirtualMouseButtons : iMouseButtons) >> iButton) & 1;
}

void INPDevice::SetMousePos(const Vector2& v)
{
    // Takes effect at once, but a move already queued overwrites it in the next Update.
    if (bMouseHandled) vMousePos = v;
}

void INPDevice::SetVirtualMouseButtonState(uint8 iButton, bool bDown)
{
    if (iButton >= 8) return;
    if (bDown)
        iVirtualMouseButtons |= (uint8)(1u << iButton);
    else
        iVirtualMouseButtons &= (uint8) ~(1u << iButton);
}

void INPDevice::ExternalSetMousePos(const Vector2& v)
{
    // Returning before the inside flag is touched keeps it matched to the last move that was
    // queued.
    if (oMouseQueue.IsFull()) return;
    const Vector2 vTurned = RotatePosition(v);
    // Updated immediately, whereas vMousePos follows only when Update drains the move.
    bMouseInsideWindow = vTurned.x >= -1.0f && vTurned.x <= 1.0f && vTurned.y >= -1.0f && vTurned.y <= 1.0f;
    oMouseQueue.PushBack(MouseEvent{kMouseMove, 0, vTurned.x, vTurned.y});
}

void INPDevice::ExternalSetMouseButtonState(uint8 iButton, bool bDown)
{
    oMouseQueue.PushBack(MouseEvent{(uint8)(bDown ? kMouseButtonDown : kMouseButtonUp), iButton, 0.0f, 0.0f});
}

void INPDevice::ExternalSetMouseWheelDelta(float fDelta)
{
    // The delta goes in the second value, which is the one Update tests for wheel events.
    oMouseQueue.PushBack(MouseEvent{kMouseWheel, 0, 0.0f, fDelta});
}

Vector2 INPDevice::NormalizePosition(int32 iX, int32 iY)
{
    // A window of no size maps everything to its top-left corner rather than
    // dividing by zero.
    const float fWidth = (float)aWindowRect[2];
    const float fHeight = (float)aWindowRect[3];
    const float fInvWidth = fWidth < 0.000001f ? 0.0f : 1.0f / fWidth;
    const float fInvHeight = fHeight < 0.000001f ? 0.0f : 1.0f / fHeight;
    // With left 100 and width 800, iX 100 gives -1, 500 gives 0 and 900 gives 1. Points outside
    // the window are not clamped, which ExternalSetMousePos relies on for its inside test. The y
    // axis is flipped, so the top edge is 1.
    const float x = 2.0f * (float)(iX - (int32)aWindowRect[0]) * fInvWidth - 1.0f;
    const float y = 1.0f - 2.0f * (float)(iY - (int32)aWindowRect[1]) * fInvHeight;
    return Vector2(x, y);
}

// Turns about the centre: at 90, (1, 0) becomes (0, 1); at -90 it becomes (0, -1). Any other
// angle, 270 included, leaves the point as it is.
Vector2 INPDevice::RotatePosition(const Vector2& v) const
{
    switch (iViewportRotation)
    {
    case 90:
        return Vector2(-v.y, v.x);
    case 180:
        return Vector2(-v.x, -v.y);
    case -90:
        return Vector2(v.y, -v.x);
    default:
        return v;
    }
}

//------------------------------------------------------------------------------
// Touch
//------------------------------------------------------------------------------
void INPDevice::ExternalSetTouchState(uint8 iFinger, uint8 iState, uint8 iDown, const Vector2& v)
{
    // Touches are written straight to their slot without a queue, so a press and release between
    // two reads leave only the release.
    if (iFinger >= kTouchSlotCount) return;
    Touch& o = aTouches[iFinger];
    o.iState = iState;
    o.iDown = iDown;
    o.vPosition = RotatePosition(v);
}

//------------------------------------------------------------------------------
// Joypads and the accelerometer
//------------------------------------------------------------------------------
Vector3 INPDevice::GetJoypadAxis(uint8 iJoypad, uint8 iAxis) const
{
    if (iJoypad == 0 && iAxis == 0) return vAccelerometer;
    return Vector3(0.0f, 0.0f, 1.0f);
}

bool INPDevice::SetForceFeedbackMagnitude(uint8 iJoypad, float fMagnitude)
{
    if (iJoypad >= kJoypadCount || !aJoypads[iJoypad].bPresent) return false;
    Joypad& o = aJoypads[iJoypad];
    // Compared before the new value is stored. Repeating the same magnitude leaves the flag as it
    // was, so a change already marked stays marked.
    if (o.fMagnitude != fMagnitude) o.bMagnitudeChanged = true;
    o.fMagnitude = fMagnitude;
    return true;
}

void INPDevice::SetAccelerometerFromAxes(int16 iAxis0, int16 iAxis1, int16 iAxis2)
{
    const float kScale = 1.0f / 32768.0f;
    // Scales the int16 range to -1 up to just under 1, so 16384 becomes 0.5; y and z are then
    // negated.
    const Vector3 v((float)iAxis0 * kScale, -(float)iAxis1 * kScale, -(float)iAxis2 * kScale);
    // The same turns as RotatePosition, applied to x and y with z kept; the two must stay in step
    // for tilt and pointer to agree.
    switch (iViewportRotation)
    {
    case 90:
        vAccelerometer.Set(-v.y, v.x, v.z);
        break;
    case 180:
        vAccelerometer.Set(-v.x, -v.y, v.z);
        break;
    case -90:
        vAccelerometer.Set(v.y, -v.x, v.z);
        break;
    default:
        vAccelerometer = v;
        break;
    }
}

} // namespace EngineCore
} // namespace Torvane
