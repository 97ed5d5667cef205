//------------------------------------------------------------------------------
// The ocean updater's worker loop and its ring of jobs.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"

#include "EngineCore/HighLevel/Scene/Scene.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

SceneOceanUpdater::SceneOceanUpdater() : bStop(false)
{
    oQueue.Create(kQueueCapacity);
    SetName("SceneOceanUpdaterThread");
    SetProcessor(3);
    SetPriority(-0.3f);
}

void SceneOceanUpdater::Stop()
{
    bStop.store(true);
    while (IsRunning()) usleep(1000);
    // A scene waits for its queued job before it frees its ocean: a job
    // that will never run must not leave it waiting.
    ScopedLock oLock(oMutex);
    for (uint32 i = 0; i < oQueue.GetCount(); i++)
    {
        if (Scene* p = oQueue.At(i).pScene) p->GetOcean().iUpdatePending.store(0, std::memory_order_release);
    }
    oQueue.Empty();
}

bool SceneOceanUpdater::PushScene(Scene* pScene, const Vector3& vCameraPosition)
{
    if (!pScene || bStop.load()) return false;
    if (!IsRunning() && !Start()) return false;
    // Only this thread adds jobs, so a ring found with room keeps it; the
    // flag goes up before the worker can see the job.
    ScopedLock oLock(oMutex);
    if (oQueue.IsFull()) return false;
    pScene->GetOcean().iUpdatePending.store(1, std::memory_order_release);
    oQueue.PushBack(SceneInfo{pScene, vCameraPosition});
    return true;
}

uint32 SceneOceanUpdater::GetQueuedCount()
{
    ScopedLock oLock(oMutex);
    return oQueue.GetCount();
}

void SceneOceanUpdater::Flush()
{
    while (IsRunning() && GetQueuedCount() != 0) usleep(1000);
}

void SceneOceanUpdater::RunSceneJob(const SceneInfo& oJob)
{
    oJob.pScene->UpdateOceanPrimaryData(oJob.vCameraPosition);
}

void SceneOceanUpdater::RunJobs()
{
    while (!bStop.load())
    {
        SceneInfo oJob;
        {
            ScopedLock oLock(oMutex);
            const SceneInfo* p = oQueue.Front();
            oJob = p ? *p : SceneInfo{nullptr, Vector3()};
        }
        if (!oJob.pScene)
        {
            usleep(1000);
            continue;
        }
        RunJob(oJob);
        {
            // Popped only now: the ring stays full while the job runs.
            ScopedLock oLock(oMutex);
            oQueue.PopFront();
        }
        usleep(0);
    }
}

} // namespace EngineCore
} // namespace Torvane
