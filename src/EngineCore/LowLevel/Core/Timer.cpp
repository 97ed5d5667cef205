/*
 * Stores a wall-clock start at construction or Reset and measures against it in Update; GetElapsed
 * repeats the last measurement and does not read the clock.
 */
#include "EngineCore/LowLevel/Core/Timer.h"

#include <sys/time.h>

namespace Torvane
{
namespace EngineCore
{

std::atomic<bool> Timer::bProcessorCalibrated{false};

Timer::Timer() : fElapsed(0.0f), iReserved(0), iStartSeconds(0), iStartMicroseconds(0)
{
    if (!bProcessorCalibrated) Calibrate();
    Reset();
}

void Timer::Calibrate() { bProcessorCalibrated = true; }

void Timer::Reset()
{
    struct timeval oNow;
    gettimeofday(&oNow, nullptr);
    iStartSeconds = (uint32)oNow.tv_sec;
    iStartMicroseconds = (uint32)oNow.tv_usec;
    fElapsed = 0.0f;
}

void Timer::Update()
{
    struct timeval oNow;
    gettimeofday(&oNow, nullptr);
    const double fNow = (double)(uint32)oNow.tv_sec + (double)oNow.tv_usec * 1e-6;
    const double fStart = (double)iStartSeconds + (double)iStartMicroseconds * 1e-6;
    // Subtracted in double: near 1.7e9 seconds a float moves in steps of 128.
    fElapsed = (float)(fNow - fStart);
}

} // namespace EngineCore
} // namespace Torvane
