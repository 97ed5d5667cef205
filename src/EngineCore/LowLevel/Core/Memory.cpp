/*
 * Wraps malloc and free and keeps running totals of live blocks and their bytes. An optional hook
 * is asked before each allocation and can make it fail on purpose. Blocks store no size here, so
 * the totals stay right only if each free passes the size its allocation was made with.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"

#include <atomic>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Worker threads allocate too: the counters are atomic so that the figures
// stay exact under concurrent use.
std::atomic<int32> iAllocCount{0};
std::atomic<int32> iAllocSize{0};
const int32 iMaxAllocCount = 0;
const int32 iMaxAllocSize = 0;
std::atomic<MemoryFailureTest> pFailureTest{nullptr};
} // namespace

// Null removes the hook.
void SetMemoryFailureTest(MemoryFailureTest pTest)
{
    pFailureTest.store(pTest, std::memory_order_relaxed);
}

void* Memory::OptimizedMalloc(uint32 iSize, uint8 iCategory, const char* pFile, uint32 iLine)
{
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // swaps the hook in between.
    const MemoryFailureTest pTest = pFailureTest.load(std::memory_order_relaxed);
    // Refusing before malloc leaves the counters untouched, just as a real failure does.
    if (pTest && pTest(iSize, iCategory, pFile, iLine)) return nullptr;
    void* p = malloc(iSize);
    if (p)
    {
        iAllocCount.fetch_add(1, std::memory_order_relaxed);
        iAllocSize.fetch_add((int32)iSize, std::memory_order_relaxed);
    }
    return p;
}

void Memory::OptimizedFree(void* pBlock, uint32 iSize)
{
    // pBlock must not be null, as the counters drop regardless; Free and FreeArray return early on
    // null and recompute the size from the type and element count.
    iAllocCount.fetch_sub(1, std::memory_order_relaxed);
    iAllocSize.fetch_sub((int32)iSize, std::memory_order_relaxed);
    free(pBlock);
}

int32 Memory::GetAllocCount()
{
    return iAllocCount.load(std::memory_order_relaxed);
}
int32 Memory::GetAllocSize()
{
    return iAllocSize.load(std::memory_order_relaxed);
}
int32 Memory::GetMaxAllocCount()
{
    return iMaxAllocCount;
}
int32 Memory::GetMaxAllocSize()
{
    return iMaxAllocSize;
}

void Memory::RegisterCategory(uint8, const char*) {}
uint32 Memory::GetCategoryCount()
{
    return 0;
}
const char* Memory::GetCategoryName(uint8)
{
    return nullptr;
}
int32 Memory::GetCategoryAllocSize(uint8)
{
    return 0;
}
int32 Memory::GetCategoryMaxAllocSize(uint8)
{
    return 0;
}
int32 Memory::GetCategoryAllocCount(uint8)
{
    return 0;
}
int32 Memory::GetCategoryMaxAllocCount(uint8)
{
    return 0;
}
void Memory::AddDeviceAlloc(uint8, uint32) {}
void Memory::RemoveDeviceAlloc(uint8, uint32) {}
void Memory::AddStaticAlloc(uint8, uint32) {}
void Memory::RemoveStaticAlloc(uint8, uint32) {}
void Memory::DumpMemoryLeaks() {}
void Memory::DumpAllocsToFileStart(const char*) {}
void Memory::DumpAllocsToFileStop() {}
void Memory::SynchronizeDataCacheRange(const void*, uint32) {}
void Memory::SynchronizeDataCache() {}

} // namespace EngineCore
} // namespace Torvane
