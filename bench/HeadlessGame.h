// The binding benches' engine: the kernel started with no OpenGL context and
// a game made current on it. The game never reaches the device's GL side,
// only its record, so the record says started, suspended, fixed function.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace QelBench
{

// Starts the kernel in player mode with its main renderer, makes a new game
// current and returns it.
inline Torvane::EngineCore::Game* StartHeadlessGame()
{
    using namespace Torvane::EngineCore;
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->Init(Kernel::kModePlayer);
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    pDevice->bInitialized = true;
    pDevice->bSuspend = true;
    pDevice->bFixedFunction = true;
    pKernel->GetMainRenderer();
    Game* pGame = nullptr;
    QEL_ALLOC(pGame, true, 0);
    pKernel->SetCurrentGame(pGame);
    return pGame;
}

// No game current any more, and the game released.
inline void ReleaseHeadlessGame(Torvane::EngineCore::Game* pGame)
{
    Torvane::EngineCore::Kernel::GetInstance()->SetCurrentGame(nullptr);
    pGame->Release();
}

// The device's record back to not started, so the kernel's shutdown does not
// reach GL, then the kernel shut down.
inline void StopHeadlessEngine()
{
    using namespace Torvane::EngineCore;
    Kernel::GetInstance()->GetGFXDevice()->bInitialized = false;
    Kernel::GetInstance()->Shutdown();
}

} // namespace QelBench
