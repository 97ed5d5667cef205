//------------------------------------------------------------------------------
// The input device: keyboard, pointer, touch and accelerometer state pumped
// from the platform's event queue. The kernel makes it at start-up and
// destroys it at shut-down.
//
// So far Update takes from the queue what the kernel's frame needs: whether
// the application has the focus, and whether a quit or a redraw was asked
// for since the last Update.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class INPDevice
{
public:
    INPDevice() {}
    ~INPDevice() {}

    // Empties the platform's event queue (nothing while its video part is
    // not started). The quit and draw answers cover this call's events only.
    void Update();
    // True until the application is sent to the background.
    bool HasFocus() const { return bFocus; }
    bool DidReceiveQuitEvent() const { return bQuitEvent; }
    bool DidReceiveDrawEvent() const { return bDrawEvent; }

    // Marks the device started; the platform's event pump joins it later.
    bool Init()
    {
        bInitialized = true;
        return true;
    }
    bool IsInitialized() const { return bInitialized; }

    // The host's window object: nothing to do with it on this platform.
    void SetWindow(void*) {}
    // The area pointer positions are normalised against; (0, 0, 0, 0) in
    // full screen.
    void SetWindowRect(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight)
    {
        aWindowRect[0] = iX;
        aWindowRect[1] = iY;
        aWindowRect[2] = iWidth;
        aWindowRect[3] = iHeight;
    }
    // x, y, width, height.
    uint16 GetWindowRect(uint32 i) const { return i < 4 ? aWindowRect[i] : 0; }
    void SetFocus(bool b) { bFocus = b; }

    void EnableMouseHandling() { bMouseHandled = true; }
    void EnableKeyboardHandling() { bKeyboardHandled = true; }
    void EnableJoypadHandling() { bJoypadHandled = true; }
    bool IsMouseHandled() const { return bMouseHandled; }
    bool IsKeyboardHandled() const { return bKeyboardHandled; }
    bool IsJoypadHandled() const { return bJoypadHandled; }

    // Degrees by which touch and accelerometer input turn with the screen.
    void SetViewportRotation(int16 iDegrees) { iViewportRotation = iDegrees; }
    int16 GetViewportRotation() const { return iViewportRotation; }

private:
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    int16 iViewportRotation = 0;
    bool bFocus = true;
    bool bQuitEvent = false;
    bool bDrawEvent = false;
    bool bInitialized = false;
    uint16 aWindowRect[4] = {0, 0, 0, 0};
    bool bMouseHandled = false;
    bool bKeyboardHandled = false;
    bool bJoypadHandled = false;
};

} // namespace EngineCore
} // namespace Torvane
