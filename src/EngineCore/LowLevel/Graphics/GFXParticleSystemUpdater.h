//------------------------------------------------------------------------------
// The worker that advances particle emitters off the main thread. The kernel
// makes it at start-up; its thread starts with the first job.
//
// Two job lists: the main thread fills one while the worker runs the other,
// and the worker swaps them under the mutex once it is through. Only the
// worker reads its list and only the main thread appends to the other, so
// reading needs no lock; the swap and the list indices do. An emitter has at
// most one job queued (it waits for the result before queuing again), and
// waits for that job before it frees its particles.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class GFXParticleSystemInstance;
class Scene;

class GFXParticleSystemUpdater : public Thread
{
public:
    struct ParticleSystemInfo
    {
        GFXParticleSystemInstance* pInstance;
        Scene* pScene;
        float fTime;
    };

    static const uint32 kReservedJobs = 256;

    GFXParticleSystemUpdater();
    // Stops the worker and waits for it; jobs it never ran are handed back
    // to their emitters unrun.
    ~GFXParticleSystemUpdater() override;

    // Starts the worker when needed; false when it cannot be started or the
    // list cannot grow.
    bool PushParticleSystem(GFXParticleSystemInstance* pInstance, float fTime, Scene* pScene);
    // Returns once both lists are empty, or at once when the worker is not
    // running.
    void Flush();
    void Run() override;

private:
    GFXParticleSystemUpdater(const GFXParticleSystemUpdater&) = delete;
    GFXParticleSystemUpdater& operator=(const GFXParticleSystemUpdater&) = delete;

    bool HasJobs();

    Thread::Mutex oMutex;
    std::atomic<bool> bStop;
    Array<ParticleSystemInfo> aLists[2];
    // Written under the mutex by the worker; the worker alone reads its own
    // index without it.
    uint32 iReadList;
    uint32 iFillList;
};

} // namespace EngineCore
} // namespace Torvane
