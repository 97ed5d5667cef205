// Particle systems that drop their particles from the emitter, updated on
// the updater's thread, for the tests that run the updater against a scene.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <gtest/gtest.h>

namespace QelTest
{

// Twenty particles, all alive at once, none spawned later, falling from the
// emitter at the initial speed given, without randomness; the caller turns
// on the collisions it wants.
inline Torvane::EngineCore::GFXParticleSystem* NewFallingSystem(Torvane::EngineCore::uint8 iInitialSpeed)
{
    Torvane::EngineCore::GFXParticleSystem* p = nullptr;
    EXPECT_TRUE(Torvane::EngineCore::GFXParticleSystem::Create(&p));
    p->iEmitterType = 5;
    p->iInitialSpeed = iInitialSpeed;
    p->iGravity = 127;
    p->iLifeTime = 255;
    p->iGenerationRate = 0;
    p->iLifeTimeRandom = 0;
    p->iInitialSpeedRandom = 0;
    p->iGravityRandom = 0;
    p->iScaleRandom = 0;
    p->iInitiallyAlive = 255;
    p->iMaxCount = 20;
    return p;
}

// Starts the updater's thread and makes its lists and a first emitter's
// storage, so that they are there before a memory count starts.
inline void WarmParticleUpdater()
{
    using namespace Torvane::EngineCore;
    GFXParticleSystem* p = NewFallingSystem(255);
    {
        GFXParticleSystemInstance o;
        o.SetParticleSystem(p);
        for (int i = 0; i < 3; i++) o.RunOneFrame(1.0f / 30.0f, nullptr);
        Kernel::GetInstance()->GetParticleSystemUpdater()->Flush();
        o.SetParticleSystem(nullptr);
    }
    p->Release();
}

} // namespace QelTest
