//------------------------------------------------------------------------------
// The video-capture device (no camera on this platform). The kernel makes it
// at start-up and, at shut-down, stops capture before it destroys it.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class VIDDevice
{
public:
    VIDDevice() {}
    ~VIDDevice() { Shutdown(); }

    // Stops capture; nothing captures on this platform.
    void Shutdown() {}
    // Stops capture and forgets the captured frames.
    void Reset() {}
    // Takes the newest captured frame; nothing to take here.
    void Update() {}

private:
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
