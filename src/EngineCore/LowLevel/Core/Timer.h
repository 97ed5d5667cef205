//------------------------------------------------------------------------------
// Wall-clock stopwatch: seconds from the last Reset to the last Update.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class Timer
{
public:
    Timer();

    static void Calibrate();
    void Reset();
    void Update();
    float GetElapsed() const { return fElapsed; }

    static std::atomic<bool> bProcessorCalibrated;

private:
    float fElapsed;
    [[maybe_unused]] uint32 iReserved; // left alone by the timer
    uint32 iStartSeconds;
    uint32 iStartMicroseconds;
};

} // namespace EngineCore
} // namespace Torvane
