//------------------------------------------------------------------------------
// The input device over SDL 1.2: the event pump, Unicode translation and
// joystick 0 (the accelerometer), with the arrow keys standing in for a
// missing joystick.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <SDL.h>

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

void* OpenSDLJoystick(int32 iIndex)
{
    return SDL_JoystickOpen(iIndex);
}

void CloseSDLJoystick(void* pJoystick)
{
    SDL_JoystickClose(static_cast<SDL_Joystick*>(pJoystick));
}

int16 GetSDLJoystickAxis(void* pJoystick, int32 iAxis)
{
    return SDL_JoystickGetAxis(static_cast<SDL_Joystick*>(pJoystick), iAxis);
}

const INPDevice::JoystickDriver oSDLJoystick = {OpenSDLJoystick, CloseSDLJoystick, GetSDLJoystickAxis};
const INPDevice::JoystickDriver* pJoystickDriver = &oSDLJoystick;
// The process's open joystick 0, null while closed.
void* pJoystick = nullptr;

enum PointerAction
{
    kPointerMove,
    kPointerDown,
    kPointerUp,
};

// The arrow keys' bits in the stand-in's held set.
const uint8 kStandInLeft = 1, kStandInRight = 2, kStandInUp = 4, kStandInDown = 8;
// sin(30 degrees) of 1 g, in raw axis units.
const int16 kStandInTilt = 16384;

uint8 StandInBit(uint32 iSymbol)
{
    switch (iSymbol)
    {
    case SDLK_LEFT:
        return kStandInLeft;
    case SDLK_RIGHT:
        return kStandInRight;
    case SDLK_UP:
        return kStandInUp;
    case SDLK_DOWN:
        return kStandInDown;
    default:
        return 0;
    }
}

// Polls like SDL_WaitEvent, which has no time-out in SDL 1.2.
bool WaitEvent(SDL_Event& oEvent, uint32 iMilliseconds)
{
    const Uint32 iStart = SDL_GetTicks();
    for (;;)
    {
        if (SDL_PollEvent(&oEvent)) return true;
        if (SDL_GetTicks() - iStart >= iMilliseconds) return false;
        SDL_Delay(5);
    }
}

bool IsActiveGain(const SDL_Event& oEvent)
{
    return (oEvent.active.state & SDL_APPACTIVE) && oEvent.active.gain == 1;
}

} // namespace

void INPDevice::SetJoystickDriver(const JoystickDriver* pDriver)
{
    if (pJoystick) return;
    pJoystickDriver = pDriver ? pDriver : &oSDLJoystick;
}

bool INPDevice::EnableKeyboardHandling()
{
    bKeyboardHandled = true;
    bKeyboardEventQueueHandled = true;
    SDL_EnableUNICODE(1);
    return true;
}

void INPDevice::DisableKeyboardHandling()
{
    bKeyboardHandled = false;
    bKeyboardEventQueueHandled = false;
    SDL_EnableUNICODE(0);
}

bool INPDevice::EnableJoypadHandling()
{
    if (!pJoystick) pJoystick = pJoystickDriver->pOpen(0);
    bJoypadHandled = pJoystick != nullptr;
    bAccelerometerStandIn = !bJoypadHandled;
    return bJoypadHandled;
}

void INPDevice::DisableJoypadHandling()
{
    if (pJoystick) pJoystickDriver->pClose(pJoystick);
    pJoystick = nullptr;
    bJoypadHandled = false;
    bAccelerometerStandIn = false;
    ReleaseStandInKeys();
}

//------------------------------------------------------------------------------
// Pump
//------------------------------------------------------------------------------
void INPDevice::Update_SystemSpecific()
{
    bQuitEvent = false;
    bDrawEvent = false;
    // Polling before SDL's video part starts would start nothing and read
    // nothing; the program starts it with its window.
    if (SDL_WasInit(SDL_INIT_VIDEO))
    {
        SDL_Event oEvent;
        if (!bFocus && WaitEvent(oEvent, kUnfocusedWaitMilliseconds))
        {
            // In the background only these count; the rest is dropped.
            if (oEvent.type == SDL_ACTIVEEVENT && IsActiveGain(oEvent)) bFocus = true;
            if (oEvent.type == SDL_QUIT) bQuitEvent = true;
            if (oEvent.type == SDL_VIDEOEXPOSE) bDrawEvent = true;
        }
        // A focus lost here does not stop the pump: the rest of the queue is
        // this frame's too.
        if (bFocus)
            while (SDL_PollEvent(&oEvent)) HandleEvent(&oEvent);
    }
    if (bFocus) ReadAccelerometer();
}

void INPDevice::HandleEvent(const void* pSDLEvent)
{
    const SDL_Event& oEvent = *static_cast<const SDL_Event*>(pSDLEvent);
    switch (oEvent.type)
    {
    case SDL_ACTIVEEVENT:
        if (oEvent.active.state & SDL_APPACTIVE)
        {
            bFocus = oEvent.active.gain == 1;
            // Keys let go in the background are never heard.
            if (!bFocus) ReleaseStandInKeys();
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(oEvent.key.keysym.sym, oEvent.key.keysym.unicode, oEvent.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        HandlePointer(oEvent.motion.which, oEvent.motion.x, oEvent.motion.y, kPointerMove, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        HandlePointer(oEvent.button.which, oEvent.button.x, oEvent.button.y,
                      oEvent.type == SDL_MOUSEBUTTONDOWN ? kPointerDown : kPointerUp, oEvent.button.button);
        break;
    case SDL_QUIT:
        bQuitEvent = true;
        break;
    case SDL_VIDEOEXPOSE:
        bDrawEvent = true;
        break;
    default:
        break;
    }
}

void INPDevice::HandleKey(uint32 iSymbol, uint16 iUnicode, bool bDown)
{
    Key iKey = MapSDLKeyToKey(iSymbol, iUnicode);
    if (iSymbol < kSymbolCount)
    {
        // A release comes without its character: it lets go of the key its
        // press gave, whatever the symbol alone would map to.
        if (bDown)
            aPressedKeyBySymbol[iSymbol] = iKey;
        else if (iUnicode == 0 && aPressedKeyBySymbol[iSymbol] != kKeyNone)
            iKey = aPressedKeyBySymbol[iSymbol];
        if (!bDown) aPressedKeyBySymbol[iSymbol] = kKeyNone;
    }
    // Queued whatever the handling switches say; readers decide.
    const KeyboardEvent oKey = {iUnicode, iKey, (uint8)(bDown ? 1 : 0)};
    oKeyboardQueue.PushBack(oKey);

    if (const uint8 iBit = StandInBit(iSymbol))
    {
        if (bDown)
            iStandInKeys |= iBit;
        else
            iStandInKeys &= (uint8)~iBit;
    }
    if (bLogEvents)
    {
        if (pfSecureEntry && pfSecureEntry())
            Log::MessageF(Log::kCategoryNone, "Input: key %s (secure entry)", bDown ? "down" : "up");
        else
            Log::MessageF(Log::kCategoryNone, "Input: key %u %s, character %u, symbol %u", iKey,
                          bDown ? "down" : "up", iUnicode, iSymbol);
    }
}

void INPDevice::HandlePointer(uint8 iWhich, int32 iX, int32 iY, int iAction, uint8 iSDLButton)
{
    const Vector2 vPosition = NormalizePosition(iX, iY);
    // SDL reports a mouse wheel as buttons 4 and 5: a turn of the wheel, not
    // a touch.
    if (iAction != kPointerMove && (iSDLButton == SDL_BUTTON_WHEELUP || iSDLButton == SDL_BUTTON_WHEELDOWN))
    {
        if (iAction == kPointerDown && bMouseHandled && iWhich == 0)
            ExternalSetMouseWheelDelta(iSDLButton == SDL_BUTTON_WHEELUP ? 1.0f : -1.0f);
        return;
    }
    // Every other button is finger iWhich touching: button 0.
    if (bMouseHandled && iWhich == 0)
    {
        ExternalSetMousePos(vPosition);
        if (iAction != kPointerMove) ExternalSetMouseButtonState(0, iAction == kPointerDown);
    }
    if (bMultiTouchHandled && iWhich < kTouchSlotCount)
        ExternalSetTouchState(iWhich, 0, iAction == kPointerUp ? 0 : 1, vPosition);
    if (bLogEvents && iAction != kPointerMove)
    {
        const Vector2 v = RotatePosition(vPosition);
        Log::MessageF(Log::kCategoryNone, "Input: pointer %u button %u %s at (%.3f, %.3f)", iWhich, iSDLButton,
                      iAction == kPointerDown ? "down" : "up", v.x, v.y);
    }
}

//------------------------------------------------------------------------------
// Accelerometer
//------------------------------------------------------------------------------
void INPDevice::ReadAccelerometer()
{
    if (pJoystick)
    {
        SetAccelerometerFromAxes(pJoystickDriver->pGetAxis(pJoystick, 0), pJoystickDriver->pGetAxis(pJoystick, 1),
                                 pJoystickDriver->pGetAxis(pJoystick, 2));
        return;
    }
    if (!bAccelerometerStandIn) return;
    // The held arrows as the axes a tilted device would give: right is +x,
    // up is +y (the raw y axis points the other way), the rest is z.
    int32 iX = 0, iY = 0;
    if (iStandInKeys & kStandInLeft) iX -= kStandInTilt;
    if (iStandInKeys & kStandInRight) iX += kStandInTilt;
    if (iStandInKeys & kStandInUp) iY -= kStandInTilt;
    if (iStandInKeys & kStandInDown) iY += kStandInTilt;
    const float fX = (float)iX / 32768.0f, fY = (float)iY / 32768.0f;
    const float fZ = std::sqrt(1.0f - fX * fX - fY * fY);
    SetAccelerometerFromAxes((int16)iX, (int16)iY, (int16)std::lround(-fZ * 32768.0f));
}

} // namespace EngineCore
} // namespace Torvane
