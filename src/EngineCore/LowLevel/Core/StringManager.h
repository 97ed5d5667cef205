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

#include <cstring>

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
    // next node, a link to the previous one, then the data bytes, with a count
    // of nodes in use. Free nodes are threaded on a free list through their
    // next links; nodes in use are on no list: nothing walks them, and
    // keeping a doubly linked in-use list made every take and give touch two
    // neighbouring nodes (cache misses when a large tree of strings is made
    // or freed).
    struct BlockPool
    {
        struct Node
        {
            Node* pNext;
            Node* pPrev;
        };

        char* pNodes; // iCapacity nodes of iNodeSize bytes
        char* pEnd;
        Node* pFreeHead;
        uint32 iUsed;
        uint32 iCapacity;

        bool Create(uint32 iNodeCount, uint32 iNodeSize);
        bool Holds(const char* p) const { return p >= pNodes && p < pEnd; }

        // The data of the free list's head, taken off the list.
        char* Take()
        {
            Node* p = pFreeHead;
            if (!p) return nullptr;
            pFreeHead = p->pNext;
            // The next take of the class reads that node's link.
            if (pFreeHead) __builtin_prefetch(pFreeHead, 1);
            iUsed++;
            return reinterpret_cast<char*>(p + 1);
        }

        // pData must be the data of a node of this pool that is in use; it
        // goes to the head of the free list (reuse is last-in, first-out).
        void GiveBack(char* pData)
        {
            Node* p = reinterpret_cast<Node*>(pData) - 1;
            p->pNext = pFreeHead;
            pFreeHead = p;
            iUsed--;
        }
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

    // Bulk buffers, for the many short strings of a tree read at once (an
    // XML document): carved in a row out of large blocks, so that making one
    // is a bump of an offset and the strings of a tree lie together in
    // memory. The 4 bytes in front of each buffer hold a mark in their top
    // half (no heap or pooled buffer has it there: heap sizes stay below it,
    // pooled nodes keep a null link there) and the buffer's distance from
    // its block in quarters below; ReleaseBuffer recognises the mark and
    // counts the block down; a block goes back to the heap with its last
    // buffer. Only the creating thread gets them, under the rule of pooled
    // buffers: they are released there. Null for another thread, a size
    // above kLargestBulkSize or when the heap refuses a block: the caller
    // takes an ordinary buffer then.
    static const uint32 kLargestBulkSize = 256;
    char* GetBulkBuffer(uint32 iSize);
    // A bulk buffer may be held by several strings (the same name on every
    // element of a tree): each holder counts as one buffer of its block, and
    // a shared buffer is never written again (a string that changes its
    // text in place takes a buffer of its own first). ShareBulkBuffer gives
    // the buffer one more holder and marks it shared; null (nothing done)
    // for a buffer that is not a bulk one, or on another thread.
    char* ShareBulkBuffer(char* pBuffer);
    static bool IsSharedBulk(const char* pBuffer)
    {
        uint32 iWord;
        memcpy(&iWord, pBuffer - 4, 4);
        return (iWord & (kBulkMark | kBulkShared)) == (kBulkMark | kBulkShared);
    }
    // Diagnostics for tests: bulk blocks held.
    uint32 GetBulkBlockCount() const { return iBulkBlocks; }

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

    // A block of bulk buffers; its buffers follow the header.
    struct BulkBlock
    {
        uint32 iLive; // buffers not yet released
        uint32 iUsed; // bytes handed out, header included
    };
    static const uint32 kBulkBlockSize = 65536;
    static const uint32 kBulkMark = 0xFFFF0000u;
    // Below the mark: the shared flag, then the offset in quarters.
    static const uint32 kBulkShared = 0x8000u;
    static const uint32 kBulkOffsetMask = 0x3FFFu;
    static_assert(kBulkBlockSize / 4 - 1 <= kBulkOffsetMask, "bulk offsets fit below the shared flag");
    static bool IsBulk(const char* pBuffer)
    {
        uint32 iWord;
        memcpy(&iWord, pBuffer - 4, 4);
        return (iWord & kBulkMark) == kBulkMark;
    }
    // Buffers of iSize bytes behind their 4-byte front, 4-byte aligned.
    static uint32 BulkBytes(uint32 iSize) { return (4 + iSize + 3) & ~3u; }
    static char* CarveBulk(BulkBlock* pBlock, uint32 iBytes)
    {
        char* p = reinterpret_cast<char*>(pBlock) + pBlock->iUsed;
        const uint32 iFront = kBulkMark | ((pBlock->iUsed + 4) >> 2);
        pBlock->iUsed += iBytes;
        pBlock->iLive++;
        memcpy(p, &iFront, 4);
        return p + 4;
    }
    void BulkRelease(char* pBuffer);
    char* GetBulkBufferSlow(uint32 iBytes);
    static BulkBlock* BulkBlockOf(char* pBuffer)
    {
        uint32 iFront;
        memcpy(&iFront, pBuffer - 4, 4);
        return reinterpret_cast<BulkBlock*>(pBuffer - ((iFront & kBulkOffsetMask) << 2));
    }
    // The block bulk buffers are carved from (null before the first one and
    // after it went back to the heap).
    BulkBlock* pBulkCurrent = nullptr;
    uint32 iBulkBlocks = 0;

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
        if (oLast.iUsed && oLast.Holds(pBuffer))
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
    if (oPool.iUsed == 0 || !oPool.Holds(pBuffer)) return false;
    oPool.GiveBack(pBuffer);
    if (&oPool < aFirstFree[iClass]) aFirstFree[iClass] = &oPool;
    aLastRelease[iClass] = iPool;
    return true;
}

inline char* StringManager::GetBulkBuffer(uint32 iSize)
{
    if (iSize == 0 || iSize > kLargestBulkSize || !IsCreatingThread()) return nullptr;
    const uint32 iBytes = BulkBytes(iSize);
    BulkBlock* pBlock = pBulkCurrent;
    if (!pBlock || pBlock->iUsed + iBytes > kBulkBlockSize) return GetBulkBufferSlow(iBytes);
    return CarveBulk(pBlock, iBytes);
}

inline char* StringManager::ShareBulkBuffer(char* pBuffer)
{
    if (!pBuffer || !IsBulk(pBuffer) || !IsCreatingThread()) return nullptr;
    uint32 iFront;
    memcpy(&iFront, pBuffer - 4, 4);
    iFront |= kBulkShared;
    memcpy(pBuffer - 4, &iFront, 4);
    BulkBlockOf(pBuffer)->iLive++;
    return pBuffer;
}

inline void StringManager::BulkRelease(char* pBuffer)
{
    BulkBlock* pBlock = BulkBlockOf(pBuffer);
    if (--pBlock->iLive) return;
    // The last buffer: the block goes, the current one too (so that a tree
    // freed where it was read leaves nothing behind).
    if (pBlock == pBulkCurrent) pBulkCurrent = nullptr;
    iBulkBlocks--;
    Memory::OptimizedFree(pBlock, kBulkBlockSize);
}

inline void StringManager::ReleaseBuffer(uint32 iSize, char*& pBuffer)
{
    if (iSize == 0 || !pBuffer) return;
    if (IsBulk(pBuffer))
    {
        BulkRelease(pBuffer);
        pBuffer = nullptr;
        return;
    }
    if (iSize > kLargestPooledSize || !IsCreatingThread() || !PoolRelease(ClassOf(iSize), pBuffer))
        HeapRelease(pBuffer);
    pBuffer = nullptr;
}

} // namespace EngineCore
} // namespace Torvane
