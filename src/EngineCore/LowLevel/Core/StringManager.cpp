#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>
#include <new>

namespace Torvane
{
namespace EngineCore
{

const uint32 StringManager::aBlocksPerPool[kClassCount] = {8192, 8192, 4096, 2048, 1024};

namespace
{
alignas(StringManager) unsigned char aManagerStorage[sizeof(StringManager)];
StringManager* pTheStringManager = nullptr;
} // namespace

StringManager* StringManager::GetInstance()
{
    if (!pTheStringManager) pTheStringManager = new (aManagerStorage) StringManager();
    return pTheStringManager;
}

namespace
{
// Made during static initialisation even when no static string asks first, so
// that the main thread, not whichever thread makes the first string, owns the
// pools, and no worker thread ever races to construct the manager.
StringManager* const pMadeAtStart = StringManager::GetInstance();
} // namespace

StringManager::StringManager() : iCreatingThread(Thread::GetCallingThreadID())
{
    for (uint32 i = 0; i < kClassCount; i++) aFirstFree[i] = 0;
}

bool StringManager::IsCreatingThread() const
{
    return Thread::IsSameThread(Thread::GetCallingThreadID(), iCreatingThread);
}

char* StringManager::HeapGet(uint32 iSize)
{
    if (iSize == 0 || iSize > 0xFFFFFFFFu - 4) return nullptr;
    char* pBlock =
        static_cast<char*>(Memory::OptimizedMalloc(iSize + 4, kMemoryCategory, __FILE__, __LINE__));
    if (!pBlock) return nullptr;
    memcpy(pBlock, &iSize, 4);
    return pBlock + 4;
}

void StringManager::HeapRelease(char* pBuffer)
{
    char* pBlock = pBuffer - 4;
    uint32 iSize;
    memcpy(&iSize, pBlock, 4);
    Memory::OptimizedFree(pBlock, iSize + 4);
}

template <typename Block>
char* StringManager::PoolGet(Array<Pool<Block, kMemoryCategory>, kMemoryCategory>& aPools, uint32 iClass)
{
    uint32 i = aFirstFree[iClass];
    for (; i < aPools.GetCount(); i++)
    {
        if (Block* p = aPools[i].Take())
        {
            aFirstFree[iClass] = i;
            return p->aData;
        }
    }
    const int32 iNew = aPools.AddEmpty(1, true);
    if (iNew < 0) return nullptr;
    if (!aPools[iNew].Create(aBlocksPerPool[iClass]))
    {
        aPools.RemoveLast();
        return nullptr;
    }
    aFirstFree[iClass] = (uint32)iNew;
    return aPools[iNew].Take()->aData;
}

template <typename Block>
bool StringManager::PoolRelease(Array<Pool<Block, kMemoryCategory>, kMemoryCategory>& aPools, uint32 iClass,
                                char* pBuffer)
{
    for (uint32 i = 0; i < aPools.GetCount(); i++)
    {
        Pool<Block, kMemoryCategory>& oPool = aPools[i];
        if (oPool.GetUsedCount() == 0 || !oPool.Holds(pBuffer)) continue;
        oPool.GiveBack(reinterpret_cast<Block*>(pBuffer));
        if (i < aFirstFree[iClass]) aFirstFree[iClass] = i;
        return true;
    }
    return false;
}

char* StringManager::GetBuffer(uint32 iSize)
{
    if (iSize > kLargestPooledSize || !IsCreatingThread()) return HeapGet(iSize);
    const uint32 iClass = ClassOf(iSize);
    char* p = WithPools(iClass, [&](auto& aPools) { return PoolGet(aPools, iClass); });
    return p ? p : HeapGet(iSize);
}

void StringManager::ReleaseBuffer(uint32 iSize, char*& pBuffer)
{
    if (iSize == 0 || !pBuffer) return;
    bool bPooled = false;
    if (iSize <= kLargestPooledSize && IsCreatingThread())
    {
        const uint32 iClass = ClassOf(iSize);
        bPooled = WithPools(iClass, [&](auto& aPools) { return PoolRelease(aPools, iClass, pBuffer); });
    }
    if (!bPooled) HeapRelease(pBuffer);
    pBuffer = nullptr;
}

uint32 StringManager::GetPoolCount(uint32 iClass) const
{
    return const_cast<StringManager*>(this)->WithPools(iClass,
                                                       [](auto& aPools) { return aPools.GetCount(); });
}

uint32 StringManager::GetUsedBlockCount(uint32 iClass) const
{
    return const_cast<StringManager*>(this)->WithPools(iClass,
                                                       [](auto& aPools)
                                                       {
                                                           uint32 n = 0;
                                                           for (uint32 i = 0; i < aPools.GetCount(); i++)
                                                               n += aPools[i].GetUsedCount();
                                                           return n;
                                                       });
}

bool StringManager::IsPooled(uint32 iSize, const char* pBuffer) const
{
    if (iSize == 0 || iSize > kLargestPooledSize || !pBuffer) return false;
    return const_cast<StringManager*>(this)->WithPools(ClassOf(iSize),
                                                       [&](auto& aPools)
                                                       {
                                                           for (uint32 i = 0; i < aPools.GetCount(); i++)
                                                               if (aPools[i].Holds(pBuffer)) return true;
                                                           return false;
                                                       });
}

} // namespace EngineCore
} // namespace Torvane
