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
    if (pthread_create(&oHandle, &oAttr, &Thread::EntryPoint, this) != 0)
    {
        // No thread exists to clear the flag: the owner must not wait for it.
        bRunning.store(false);
    }
    pthread_attr_destroy(&oAttr);
    return IsRunning();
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
