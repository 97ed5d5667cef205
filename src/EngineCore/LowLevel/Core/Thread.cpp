#include "EngineCore/LowLevel/Core/Thread.h"

#include <cerrno>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

bool Thread::Mutex::TryLock() { return pthread_mutex_trylock(&oMutex) != EBUSY; }

Thread::Thread() : bRunning(false), fPriority(0.0f), iProcessor(0) { aName[0] = 0; }

void Thread::SetName(const char* pName)
{
    if (!pName) pName = "";
    strncpy(aName, pName, sizeof(aName) - 1);
    aName[sizeof(aName) - 1] = 0;
}

void Thread::SetPriority(float f)
{
    fPriority = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
}

bool Thread::Start()
{
    if (IsRunning()) return true;
    return CreateThread();
}

bool Thread::CreateThread()
{
    bRunning.store(true);
    pthread_attr_t oAttr;
    pthread_attr_init(&oAttr);
    pthread_attr_setdetachstate(&oAttr, PTHREAD_CREATE_DETACHED);
    pthread_t oHandle;
    const bool bCreated = pthread_create(&oHandle, &oAttr, &Thread::EntryPoint, this) == 0;
    // A thread that has already finished has cleared the flag by now: the
    // answer is whether it was created, not whether it still runs.
    if (!bCreated) bRunning.store(false); // no thread exists to clear it
    pthread_attr_destroy(&oAttr);
    return bCreated;
}

void* Thread::EntryPoint(void* pObject)
{
    Thread* pThread = static_cast<Thread*>(pObject);
    if (!pThread) return nullptr;
    pThread->Run();
    pThread->ExitThread();
    return nullptr;
}

} // namespace EngineCore
} // namespace Torvane
