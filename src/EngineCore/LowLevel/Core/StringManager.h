//------------------------------------------------------------------------------
// Buffers of every String. Requests of up to 256 bytes made on the thread that
// created the manager come from pools of 16- to 256-byte blocks; everything
// else comes from the heap with a 4-byte size prefix.
//
// Performance rule: getting and releasing a pooled buffer never branches on
// the block class. The class comes from the size by arithmetic and indexes
// plain per-class tables, so mixed sizes cost no mispredicted dispatch (a
// typed dispatch per class made a get/release pair of random sizes three
// times slower than of one size, and slower than the C library's malloc).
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

    // The data bytes of the blocks of each class.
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

    // One pool of a class: its nodes in one allocation, each a link to the
    // next node, a link to the previous one, then the data bytes; threaded on
    // a free list and an in-use list, with a count of nodes in use.
    struct BlockPool
    {
        struct Node
        {
            Node* pNext;
            Node* pPrev;
        };

        char* pNodes; // iCapacity nodes of iNodeSize bytes
        char* pEnd;
        PoolLists<Node> oLists;
        uint32 iCapacity;

        bool Create(uint32 iNodeCount, uint32 iNodeSize);
        bool Holds(const char* p) const { return p >= pNodes && p < pEnd; }

        // The data of the free list's head, moved to the in-use list.
        char* Take()
        {
            Node* p = oLists.Take();
            return p ? reinterpret_cast<char*>(p + 1) : nullptr;
        }

        // pData must be the data of a node of this pool that is in use.
        void GiveBack(char* pData) { oLists.GiveBack(reinterpret_cast<Node*>(pData) - 1); }
    };

    // The single manager, made on first use (during static initialisation,
    // on the main thread, which becomes its creating thread). It is never
    // destroyed: strings held by other static objects may be released during
    // exit in any order, and their pooled blocks must stay valid until then.
    static StringManager* GetInstance() { return pTheStringManager ? pTheStringManager : Create(); }

    // A buffer of at least iSize bytes (content undefined); null for a size
    // of 0 from another thread or when even the heap refuses.
    char* GetBuffer(uint32 iSize);
    // iSize must be the size the buffer was got with. The pointer becomes null.
    void ReleaseBuffer(uint32 iSize, char*& pBuffer);
    void DumpStatistics() {}

    // Diagnostics for tests: pools created and blocks in use in a class.
    uint32 GetPoolCount(uint32 iClass) const { return aPools[iClass].GetCount(); }
    uint32 GetUsedBlockCount(uint32 iClass) const;
    bool IsPooled(uint32 iSize, const char* pBuffer) const;

    // Class of a request size (0 .. 256): up to 16 -> 0, 17 to 32 -> 1, ...
    // 129 to 256 -> 4: the highest bit of size - 1, every size up to 16
    // folded onto 16.
    static uint32 ClassOf(uint32 iSize)
    {
        const uint32 iTop = (iSize - (iSize != 0)) | 15u;
        return (uint32)(28 - __builtin_clz(iTop));
    }

private:
    StringManager();
    static StringManager* Create();
    ~StringManager() = delete;

    bool IsCreatingThread() const
    {
        uint8 i = iOnCreatingThread;
        if (i == 0) i = iOnCreatingThread = AskCreatingThread();
        return i == 1;
    }
    uint8 AskCreatingThread() const;

    static char* HeapGet(uint32 iSize);
    static void HeapRelease(char* pBuffer);
    // Walks the later pools of the class, adds a pool when all are full, and
    // falls back to the heap when that fails.
    char* GetBufferSlow(uint32 iSize);
    // Gives a block back to the pool of its class that holds it; false when
    // none does (a heap buffer).
    bool PoolRelease(uint32 iClass, char* pBuffer);

    static const uint32 aBlockSize[kClassCount];
    static const uint32 aBlocksPerPool[kClassCount];
    static StringManager* pTheStringManager;
    // Whether the calling thread created the manager: 0 not asked yet, 1 yes,
    // 2 no. Asked once per thread; the answer never changes.
    static inline thread_local uint8 iOnCreatingThread = 0;

    Thread::ThreadID iCreatingThread;
    Thread::Mutex oMutex; // kept for its owner's layout; pools are single-threaded

    // The pools of each class in creation order.
    Array<BlockPool, kMemoryCategory> aPools[kClassCount];
    // The pools of each class ordered by the address of their nodes, so that
    // a release finds its pool by bisection however many pools there are
    // (their node blocks never overlap).
    struct PoolByAddress
    {
        const char* pBegin;
        uint32 iPool;
    };
    Array<PoolByAddress, kMemoryCategory> aByAddress[kClassCount];
    void AddToAddressOrder(uint32 iClass, uint32 iPool);
    // First pool of each class that may still have a free block (null before
    // the first pool): pools before it are full, so a request never walks them.
    BlockPool* aFirstFree[kClassCount];
    // Index of the pool of each class that took the last buffer given back.
    uint32 aLastRelease[kClassCount];
};

inline char* StringManager::GetBuffer(uint32 iSize)
{
    if (iSize > kLargestPooledSize || !IsCreatingThread()) return HeapGet(iSize);
    if (BlockPool* pPool = aFirstFree[ClassOf(iSize)])
    {
        if (char* p = pPool->Take()) return p;
    }
    return GetBufferSlow(iSize);
}

inline bool StringManager::PoolRelease(uint32 iClass, char* pBuffer)
{
    // The last pool whose nodes begin at or before the address is the only
    // one that can hold it.
    // Buffers are mostly given back near those given back just before (a
    // tree of strings freed together): the pool of the last release is
    // tried before the bisection.
    Array<BlockPool, kMemoryCategory>& aClassPools = aPools[iClass];
    if (aLastRelease[iClass] < aClassPools.GetCount())
    {
        BlockPool& oLast = aClassPools[aLastRelease[iClass]];
        if (oLast.oLists.iUsed && oLast.Holds(pBuffer))
        {
            oLast.GiveBack(pBuffer);
            if (&oLast < aFirstFree[iClass]) aFirstFree[iClass] = &oLast;
            return true;
        }
    }
    const Array<PoolByAddress, kMemoryCategory>& o = aByAddress[iClass];
    uint32 lo = 0, hi = o.GetCount();
    if (hi == 0 || pBuffer < o[0].pBegin) return false;
    while (hi - lo > 1)
    {
        const uint32 mid = (lo + hi) / 2;
        if (o[mid].pBegin <= pBuffer)
            lo = mid;
        else
            hi = mid;
    }
    const uint32 iPool = o[lo].iPool;
    BlockPool& oPool = aPools[iClass][iPool];
    if (oPool.oLists.iUsed == 0 || !oPool.Holds(pBuffer)) return false;
    oPool.GiveBack(pBuffer);
    if (&oPool < aFirstFree[iClass]) aFirstFree[iClass] = &oPool;
    aLastRelease[iClass] = iPool;
    return true;
}

inline void StringManager::ReleaseBuffer(uint32 iSize, char*& pBuffer)
{
    if (iSize == 0 || !pBuffer) return;
    if (iSize > kLargestPooledSize || !IsCreatingThread() || !PoolRelease(ClassOf(iSize), pBuffer))
        HeapRelease(pBuffer);
    pBuffer = nullptr;
}

} // namespace EngineCore
} // namespace Torvane
