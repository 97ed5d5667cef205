//------------------------------------------------------------------------------
// The input device: keyboard, pointer, touch and accelerometer state pumped
// from the platform's event queue. The kernel makes it at start-up and
// destroys it at shut-down.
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

    // Degrees by which touch and accelerometer input turn with the screen.
    void SetViewportRotation(int16 iDegrees) { iViewportRotation = iDegrees; }
    int16 GetViewportRotation() const { return iViewportRotation; }

private:
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    int16 iViewportRotation = 0;
};

} // namespace EngineCore
} // namespace Torvane
