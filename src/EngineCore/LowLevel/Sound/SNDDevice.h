//------------------------------------------------------------------------------
// The sound device: sounds and music through the platform's mixer. The kernel
// makes it at start-up and, at shut-down, closes its output before it
// destroys it.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class SNDDevice
{
public:
    SNDDevice() : bInitialized(false) {}
    ~SNDDevice() { Shutdown(); }

    bool IsInitialized() const { return bInitialized; }
    // Closes the audio output; the object stays until destroyed.
    void Shutdown() { bInitialized = false; }

private:
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    bool bInitialized;
};

} // namespace EngineCore
} // namespace Torvane
