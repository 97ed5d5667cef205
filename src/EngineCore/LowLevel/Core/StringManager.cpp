#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>
#include <new>

namespace Torvane
{
namespace EngineCore
{

const uint32 StringManager::aBlockSize[kClassCount] = {sizeof(MemoryBlock16), sizeof(MemoryBlock32),
                                                       sizeof(MemoryBlock64), sizeof(MemoryBlock128),
                                                       sizeof(MemoryBlock256)};
const uint32 StringManager::aBlocksPerPool[kClassCount] = {8192, 8192, 4096, 2048, 1024};

namespace
{
// Nodes are allocated in units that keep every node, and so its links and its
// data, 16-byte aligned: the links take 16 bytes and every block size is a
// multiple of 16.
struct alignas(16) NodeUnit
{
    char a[16];
};
} // namespace

bool StringManager::BlockPool::Create(uint32 iNodeCount, uint32 iNodeSize)
{
    NodeUnit* pUnits = nullptr;
    if (!QEL_ALLOC_ARRAY(pUnits, iNodeCount * (iNodeSize / sizeof(NodeUnit)), false, kMemoryCategory))
        return false;
    pNodes = reinterpret_cast<char*>(pUnits);
    pEnd = pNodes + (size_t)iNodeCount * iNodeSize;
    // Threaded on the free list in address order.
    for (uint32 i = 0; i < iNodeCount; i++)
    {
        Node* p = reinterpret_cast<Node*>(pNodes + (size_t)i * iNodeSize);
        p->pPrev = nullptr;
        p->pNext =
            i + 1 < iNodeCount ? reinterpret_cast<Node*>(pNodes + (size_t)(i + 1) * iNodeSize) : nullptr;
    }
    pFreeHead = reinterpret_cast<Node*>(pNodes);
    iUsed = 0;
    iCapacity = iNodeCount;
    return true;
}

namespace
{
alignas(StringManager) unsigned char aManagerStorage[sizeof(StringManager)];
} // namespace

StringManager* StringManager::pTheStringManager = nullptr;

StringManager* StringManager::Create()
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
    for (uint32 i = 0; i < kClassCount; i++)
    {
        aFirstFree[i] = nullptr;
        aLastRelease[i] = 0;
    }
}

uint8 StringManager::AskCreatingThread() const
{
    return Thread::IsSameThread(Thread::GetCallingThreadID(), iCreatingThread) ? 1 : 2;
}

char* StringManager::HeapGet(uint32 iSize)
{
    // Sizes stay below the bulk mark, which the size's place in front of a
    // heap buffer must never hold.
    if (iSize == 0 || iSize >= kBulkMark) return nullptr;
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

char* StringManager::GetBufferSlow(uint32 iSize)
{
    const uint32 iClass = ClassOf(iSize);
    Array<BlockPool, kMemoryCategory>& a = aPools[iClass];
    const uint32 iFirst = aFirstFree[iClass] ? (uint32)(aFirstFree[iClass] - &a[0]) : 0;
    for (uint32 i = iFirst; i < a.GetCount(); i++)
    {
        if (char* p = a[i].Take())
        {
            aFirstFree[iClass] = &a[i];
            return p;
        }
    }
    // Every pool of the class is full (or there is none yet): add one. The
    // array may move its pools, so the first-free pointer is set afresh.
    // Room in the address order is made first so that a created pool is
    // always found again.
    const int32 iNew = aByAddress[iClass].Reserve(1) ? a.AddEmpty(1, true) : -1;
    if (iNew >= 0)
    {
        if (a[iNew].Create(aBlocksPerPool[iClass], sizeof(BlockPool::Node) + aBlockSize[iClass]))
        {
            AddToAddressOrder(iClass, (uint32)iNew);
            aFirstFree[iClass] = &a[iNew];
            return a[iNew].Take();
        }
        a.RemoveLast();
    }
    aFirstFree[iClass] = a.GetCount() ? &a[iFirst < a.GetCount() ? iFirst : a.GetCount() - 1] : nullptr;
    return HeapGet(iSize);
}

char* StringManager::GetBulkBufferSlow(uint32 iBytes)
{
    // The full block stays until its last buffer is released.
    pBulkCurrent = nullptr;
    void* p = Memory::OptimizedMalloc(kBulkBlockSize, kMemoryCategory, __FILE__, __LINE__);
    if (!p) return nullptr;
    BulkBlock* pBlock = new (p) BulkBlock();
    pBlock->iUsed = (uint32)sizeof(BulkBlock);
    pBlock->iLive = 0;
    pBulkCurrent = pBlock;
    iBulkBlocks++;
    return CarveBulk(pBlock, iBytes);
}

void StringManager::AddToAddressOrder(uint32 iClass, uint32 iPool)
{
    Array<PoolByAddress, kMemoryCategory>& o = aByAddress[iClass];
    const PoolByAddress oEntry = {aPools[iClass][iPool].pNodes, iPool};
    uint32 i = o.GetCount();
    while (i > 0 && o[i - 1].pBegin > oEntry.pBegin) i--;
    o.InsertAt(i, oEntry);
}

uint32 StringManager::GetUsedBlockCount(uint32 iClass) const
{
    uint32 n = 0;
    for (uint32 i = 0; i < aPools[iClass].GetCount(); i++) n += aPools[iClass][i].iUsed;
    return n;
}

bool StringManager::IsPooled(uint32 iSize, const char* pBuffer) const
{
    if (iSize == 0 || iSize > kLargestPooledSize || !pBuffer) return false;
    const Array<BlockPool, kMemoryCategory>& a = aPools[ClassOf(iSize)];
    for (uint32 i = 0; i < a.GetCount(); i++)
        if (a[i].Holds(pBuffer)) return true;
    return false;
}

} // namespace EngineCore
} // namespace Torvane
