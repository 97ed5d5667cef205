//------------------------------------------------------------------------------
// A HUD timer: while running it starts its action each time its period has
// elapsed. Its tree steps it once a frame; HUD actions start, pause and stop
// it by writing the flags.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class HUDAction;
class HUDTree;

class HUDTimer
{
public:
    enum Flag : uint32
    {
        kFlagRunning = 0x01,
        kFlagPaused = 0x02,
    };

    HUDTimer() : fElapsed(0.0f), iFlags(0), fPeriod(1.0f), pAction(nullptr), pTree(nullptr) {}

    // True when the period is reached in this step: the time restarts from
    // 0 (what dt holds beyond the period is dropped). A timer that does not
    // run keeps its time.
    bool RunOneFrame(float dt);

    // From 0 unless paused, where it goes on from where it was.
    void Start();
    void Pause() { iFlags = kFlagPaused; }
    void Stop() { iFlags = 0; }
    bool IsRunning() const { return (iFlags & kFlagRunning) != 0; }
    bool IsPaused() const { return (iFlags & kFlagPaused) != 0; }

    // Seconds since the timer last fired or was started.
    float fElapsed;
    uint32 iFlags;
    // Seconds between firings.
    float fPeriod;
    // Not owned; tested in the tree before it is started.
    HUDAction* pAction;
    HUDTree* pTree;
};

} // namespace EngineCore
} // namespace Torvane
