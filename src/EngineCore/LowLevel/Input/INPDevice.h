//------------------------------------------------------------------------------
// The input device: keyboard, pointer, touch and accelerometer state pumped
// from the platform's event queue. The kernel makes it at start-up and
// destroys it at shut-down.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class INPDevice
{
public:
    INPDevice() {}
    ~INPDevice() {}

private:
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
