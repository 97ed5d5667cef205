//------------------------------------------------------------------------------
// The worker that advances ocean surfaces off the main thread. The kernel
// makes it at start-up; its thread starts with the first job.
//
// Jobs wait in a ring of four, oldest first. A job stays in its slot while it
// runs and is popped after, so a full ring also counts the running job and a
// slot is never overwritten under the worker. Each scene has at most one job
// in flight: PushScene raises the scene's ocean pending flag before the job
// is visible, the job clears it when it ends, and the scene neither touches
// its shared ocean buffers nor queues again while the flag is up. Jobs that
// never run (the updater destroyed first) get their flags cleared, so that no
// scene waits for them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class Scene;

class SceneOceanUpdater : public Thread
{
public:
    // One job: the scene is not reference counted (a scene waits for its
    // job before it frees its ocean).
    struct SceneInfo
    {
        Scene* pScene;
        Vector3 vCameraPosition;
    };

    static const uint32 kQueueCapacity = 4;

    SceneOceanUpdater();
    // Stops the worker after the job in progress and waits for it; the
    // jobs still queued are dropped and their scenes' flags cleared.
    ~SceneOceanUpdater() override { Stop(); }

    // Main thread. Starts the worker when it is not running; false when it
    // cannot be started or four jobs wait, and then the scene's flag is left
    // as it was.
    bool PushScene(Scene* pScene, const Vector3& vCameraPosition);
    // Returns once the ring is empty, or at once when the worker is not
    // running.
    void Flush();
    void Run() override { RunJobs(); }

    // Jobs queued, the running one included.
    uint32 GetQueuedCount();
    // True from the start of Stop (the destructor's) on: no job starts
    // after the running one.
    bool IsStopping() const { return bStop.load(); }

protected:
    // The job itself: the scene's height-field update, which ends by
    // clearing its pending flag.
    virtual void RunJob(const SceneInfo& oJob) { RunSceneJob(oJob); }
    // What the destructor does; a class that overrides RunJob calls it from
    // its own destructor, before the override goes away. Once is enough.
    void Stop();

private:
    // The virtual operations stay inline, so that code built with run-time
    // type information can derive from this class.
    void RunJobs();
    static void RunSceneJob(const SceneInfo& oJob);

    SceneOceanUpdater(const SceneOceanUpdater&) = delete;
    SceneOceanUpdater& operator=(const SceneOceanUpdater&) = delete;

    std::atomic<bool> bStop;
    // Guards the ring's count and head, and its slots while they are
    // written; the running job is read from a copy.
    Thread::Mutex oMutex;
    Queue<SceneInfo> oQueue;
};

} // namespace EngineCore
} // namespace Torvane
