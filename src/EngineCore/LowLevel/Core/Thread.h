//------------------------------------------------------------------------------
// Worker thread base, mutex and identity of the calling thread.
//
// Threads start detached and are never joined: an owner stops its thread by a
// flag of its own that Run polls, and waits for IsRunning to answer false
// before it deletes the object.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <atomic>
#include <pthread.h>

namespace Torvane
{
namespace EngineCore
{

class Thread
{
public:
    typedef pthread_t ThreadID;

    // Non-recursive: a thread that locks it twice blocks itself.
    class Mutex
    {
    public:
        Mutex() { pthread_mutex_init(&oMutex, nullptr); }
        ~Mutex() { pthread_mutex_destroy(&oMutex); }
        void Lock() { pthread_mutex_lock(&oMutex); }
        void Unlock() { pthread_mutex_unlock(&oMutex); }
        // False only when another holder has it.
        bool TryLock();

    private:
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;
        pthread_mutex_t oMutex;
    };

    Thread();
    virtual ~Thread() {}
    virtual void Run() = 0;

    void SetName(const char* pName);
    const char* GetName() const { return aName; }
    void SetPriority(float fPriority);
    float GetPriority() const { return fPriority; }
    void SetProcessor(uint32 iProcessor) { this->iProcessor = iProcessor; }
    uint32 GetProcessor() const { return iProcessor; }

    bool Start();
    bool CreateThread();
    void ExitThread() { bRunning.store(false); }
    bool IsRunning() const { return bRunning.load(); }

    static void* EntryPoint(void* pObject);
    static ThreadID GetCallingThreadID() { return pthread_self(); }
    static bool IsSameThread(ThreadID a, ThreadID b) { return pthread_equal(a, b) != 0; }

private:
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Written by the starting and the ending thread, read by the owner.
    std::atomic<bool> bRunning;
    float fPriority;
    char aName[64];
    uint32 iProcessor;
};

// Holds a mutex for the length of a scope.
class ScopedLock
{
public:
    explicit ScopedLock(Thread::Mutex& oMutex) : oMutex(oMutex) { oMutex.Lock(); }
    ~ScopedLock() { oMutex.Unlock(); }

private:
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    Thread::Mutex& oMutex;
};

} // namespace EngineCore
} // namespace Torvane
