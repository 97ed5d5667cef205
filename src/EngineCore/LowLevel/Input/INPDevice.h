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
};

} // namespace EngineCore
} // namespace Torvane
