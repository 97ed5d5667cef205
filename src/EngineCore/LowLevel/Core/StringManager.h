//------------------------------------------------------------------------------
// Buffers of every String. Requests of up to 256 bytes made on the thread that
// created the manager come from pools of 16- to 256-byte blocks; everything
// else comes from the heap with a 4-byte size prefix.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Pool.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Torvane
{
namespace EngineCore
{

class StringManager
{
public:
    static const uint8 kMemoryCategory = 21;
    static const uint32 kClassCount = 5;
    static const uint32 kLargestPooledSize = 256;

    struct MemoryBlock16
    {
        char aData[16];
    };
    struct MemoryBlock32
    {
        char aData[32];
    };
    struct MemoryBlock64
    {
        char aData[64];
    };
    struct MemoryBlock128
    {
        char aData[128];
    };
    struct MemoryBlock256
    {
        char aData[256];
    };

    // The single manager, made on first use (during static initialisation,
    // on the main thread, which becomes its creating thread). It is never
    // destroyed: strings held by other static objects may be released during
    // exit in any order, and their pooled blocks must stay valid until then.
    static StringManager* GetInstance();

    char* GetBuffer(uint32 iSize);
    void ReleaseBuffer(uint32 iSize, char*& pBuffer);
    void DumpStatistics() {}

    // Diagnostics for tests: pools created and blocks in use in a class.
    uint32 GetPoolCount(uint32 iClass) const;
    uint32 GetUsedBlockCount(uint32 iClass) const;
    bool IsPooled(uint32 iSize, const char* pBuffer) const;

    // Class of a pooled request size (1 .. 256): 16 -> 0, 32 -> 1, ... 256 -> 4.
    static uint32 ClassOf(uint32 iSize)
    {
        if (iSize <= 16) return 0;
        return (uint32)(32 - __builtin_clz(iSize - 1)) - 4;
    }

private:
    StringManager();
    ~StringManager() = delete;

    bool IsCreatingThread() const;
    static char* HeapGet(uint32 iSize);
    static void HeapRelease(char* pBuffer);

    template <typename Block>
    char* PoolGet(Array<Pool<Block, kMemoryCategory>, kMemoryCategory>& aPools, uint32 iClass);
    template <typename Block>
    bool PoolRelease(Array<Pool<Block, kMemoryCategory>, kMemoryCategory>& aPools, uint32 iClass,
                     char* pBuffer);

    // Calls f with the pool array of a block class.
    template <typename F>
    auto WithPools(uint32 iClass, F f)
    {
        switch (iClass)
        {
        case 0:
            return f(aPools16);
        case 1:
            return f(aPools32);
        case 2:
            return f(aPools64);
        case 3:
            return f(aPools128);
        default:
            return f(aPools256);
        }
    }

    static const uint32 aBlocksPerPool[kClassCount];

    Thread::ThreadID iCreatingThread;
    Thread::Mutex oMutex; // kept for its owner's layout; pools are single-threaded

    Array<Pool<MemoryBlock16, kMemoryCategory>, kMemoryCategory> aPools16;
    Array<Pool<MemoryBlock32, kMemoryCategory>, kMemoryCategory> aPools32;
    Array<Pool<MemoryBlock64, kMemoryCategory>, kMemoryCategory> aPools64;
    Array<Pool<MemoryBlock128, kMemoryCategory>, kMemoryCategory> aPools128;
    Array<Pool<MemoryBlock256, kMemoryCategory>, kMemoryCategory> aPools256;
    // First pool of each class that may still have a free block: pools before
    // it are full, so a request never walks them.
    uint32 aFirstFree[kClassCount];
};

} // namespace EngineCore
} // namespace Torvane
