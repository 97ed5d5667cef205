//------------------------------------------------------------------------------
// The particle updater's worker loop and its job lists.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <sched.h>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

GFXParticleSystemUpdater::GFXParticleSystemUpdater() : bStop(false), iReadList(0), iFillList(1)
{
    // Set before Start is ever called: the thread itself begins with the first pushed job.
    SetProcessor(2);
    SetPriority(-0.1f);
    SetName("GFXParticleSystemUpdaterThread");
    aLists[0].Reserve(kReservedJobs);
    aLists[1].Reserve(kReservedJobs);
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater()
{
    // The worker tests this flag only between passes, so the wait below can last for a whole list
    // of jobs.
    bStop.store(true);
    while (IsRunning()) usleep(1000);
    // Emitters wait for their queued job before they free anything: a job
    // left behind would make them wait for ever.
    for (Array<ParticleSystemInfo>& a : aLists)
    {
        for (uint32 i = 0; i < a.GetCount(); i++) a[i].pInstance->CancelQueuedUpdate();
        a.RemoveAll();
    }
}

bool GFXParticleSystemUpdater::PushParticleSystem(GFXParticleSystemInstance* pInstance, float fTime, Scene* pScene)
{
    if (!IsRunning())
    {
        // Cleared before Start because Run tests it first and would return at once if it were set.
        bStop.store(false);
        if (!Start()) return false;
    }
    // Keeps the worker from swapping the lists between the read of iFillList and the append.
    ScopedLock oLock(oMutex);
    return aLists[iFillList].Add(ParticleSystemInfo{pInstance, pScene, fTime}) >= 0;
}

bool GFXParticleSystemUpdater::HasJobs()
{
    ScopedLock oLock(oMutex);
    // A list being run still counts, since Run empties it only after its last job; Flush therefore
    // waits for jobs in progress too.
    return !aLists[0].IsEmpty() || !aLists[1].IsEmpty();
}

void GFXParticleSystemUpdater::Flush()
{
    while (IsRunning() && HasJobs()) usleep(1000);
}

void GFXParticleSystemUpdater::Run()
{
    while (!bStop.load())
    {
        Array<ParticleSystemInfo>& a = aLists[iReadList];
        if (a.IsEmpty())
        {
            usleep(1000);
        }
        else
        {
            for (uint32 i = 0; i < a.GetCount(); i++)
            {
                a[i].pInstance->UpdateParticles(a[i].fTime, a[i].pScene);
                sched_yield();
            }
        }
        // The swap also follows an empty pass, which is how new jobs reach the worker: with read 0
        // and fill 1, a job pushed to list 1 runs after the next swap.
        ScopedLock oLock(oMutex);
        // Emptied before it becomes the fill list, or its finished jobs would run again after
        // another swap.
        a.RemoveAll(false);
        iFillList = iReadList;
        iReadList = 1 - iReadList;
    }
}

} // namespace EngineCore
} // namespace Torvane
