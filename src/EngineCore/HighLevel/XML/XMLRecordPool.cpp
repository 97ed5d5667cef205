//------------------------------------------------------------------------------
// Storage of the records of XML trees.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLRecordPool.h"

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint32 kRecordsPerBlock = 1024;

struct Block
{
    // Records not yet given back, plus one while a thread takes from the
    // block. The block is freed when this reaches 0.
    std::atomic<uint32> iLive;
    uint32 iNext;
    uint32 iStride;
    uint32 iBytes;

    bool Holds(const void* p) const
    {
        const char* q = static_cast<const char*>(p);
        return q >= reinterpret_cast<const char*>(this) && q < reinterpret_cast<const char*>(this) + iBytes;
    }
};

// Records follow each other without a header, aligned for the pointers they
// hold (and no more: the records of a large tree are tens of megabytes, each
// byte of padding costs memory).
const uint32 kAlign = alignof(XMLNode) > alignof(XMLAttr) ? alignof(XMLNode) : alignof(XMLAttr);
const uint32 kBlockHeader =
    (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// Attributes taken one after the other lie one XMLAttr apart: a node's list
// may name them by the first alone.
static_assert(sizeof(XMLAttr) % kAlign == 0, "attribute records follow each other without a gap");

uint32 StrideOf(XMLRecordPool::Kind eKind)
{
    const uint32 iSize = eKind == XMLRecordPool::kKindNode ? sizeof(XMLNode) : sizeof(XMLAttr);
    return (iSize + kAlign - 1) & ~(kAlign - 1);
}

// Every block in use, ordered by address: a record's block is the last one
// that begins at or before the record. Plain data with a statically set-up
// lock, so that it is ready before any static tree is made and still there
// when the last one is freed at exit. Its storage grows by doubling and goes
// when the last block goes.
struct BlockTable
{
    pthread_mutex_t oLock;
    Block** p;
    uint32 n;
    uint32 iCapacity;
};
BlockTable oTable = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0, 0};

struct TableLock
{
    TableLock() { pthread_mutex_lock(&oTable.oLock); }
    ~TableLock() { pthread_mutex_unlock(&oTable.oLock); }
};

// Index of the first block beginning after the address.
uint32 UpperBound(const void* pAddress)
{
    uint32 lo = 0, hi = oTable.n;
    while (lo < hi)
    {
        const uint32 mid = (lo + hi) / 2;
        if (reinterpret_cast<const void*>(oTable.p[mid]) <= pAddress)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool AddToTable(Block* pBlock)
{
    TableLock oLock;
    if (oTable.n == oTable.iCapacity)
    {
        const uint32 iNew = oTable.iCapacity ? oTable.iCapacity * 2 : 64;
        if (iNew <= oTable.iCapacity || iNew > 0xFFFFFFFFu / sizeof(Block*)) return false;
        Block** pNew = static_cast<Block**>(
            Memory::OptimizedMalloc(iNew * (uint32)sizeof(Block*), 0, __FILE__, __LINE__));
        if (!pNew) return false;
        if (oTable.n) memcpy(pNew, oTable.p, oTable.n * sizeof(Block*));
        if (oTable.p) Memory::OptimizedFree(oTable.p, oTable.iCapacity * (uint32)sizeof(Block*));
        oTable.p = pNew;
        oTable.iCapacity = iNew;
    }
    const uint32 i = UpperBound(pBlock);
    memmove(oTable.p + i + 1, oTable.p + i, (oTable.n - i) * sizeof(Block*));
    oTable.p[i] = pBlock;
    oTable.n++;
    return true;
}

void RemoveFromTable(Block* pBlock)
{
    TableLock oLock;
    const uint32 i = UpperBound(pBlock);
    if (i == 0 || oTable.p[i - 1] != pBlock) return;
    memmove(oTable.p + i - 1, oTable.p + i, (oTable.n - i) * sizeof(Block*));
    if (--oTable.n == 0)
    {
        Memory::OptimizedFree(oTable.p, oTable.iCapacity * (uint32)sizeof(Block*));
        oTable.p = nullptr;
        oTable.iCapacity = 0;
    }
}

// The block of a record that has not been given back: it stays in the table
// at least until then.
Block* FindInTable(const void* pRecord)
{
    TableLock oLock;
    const uint32 i = UpperBound(pRecord);
    return i ? oTable.p[i - 1] : nullptr;
}

void FreeBlock(Block* pBlock)
{
    RemoveFromTable(pBlock);
    const uint32 iBytes = pBlock->iBytes;
    pBlock->~Block();
    Memory::OptimizedFree(pBlock, iBytes);
}

// Drops one reference (or n) to the block; frees it on the last.
void Release(Block* pBlock, uint32 n)
{
    if (pBlock->iLive.fetch_sub(n, std::memory_order_acq_rel) == n) FreeBlock(pBlock);
}

// The blocks this thread takes from. Plain data, so that reaching them costs
// no check whether the thread's copy is set up yet.
struct CurrentBlocks
{
    Block* a[XMLRecordPool::kKindCount];
};
thread_local CurrentBlocks oCurrent = {};

// Drops the thread's blocks when it ends; set up when the thread makes its
// first block.
struct CurrentBlocksRelease
{
    bool bArmed = false;
    ~CurrentBlocksRelease()
    {
        for (Block*& p : oCurrent.a)
        {
            if (p) Release(p, kRecordsPerBlock - p->iNext + 1);
            p = nullptr;
        }
    }
};
thread_local CurrentBlocksRelease oCurrentRelease;

Block* BlockOf(void* pRecord)
{
    // A record freed soon after it was made lies in a block this thread
    // still takes from: no need for the table.
    for (Block* p : oCurrent.a)
        if (p && p->Holds(pRecord)) return p;
    return FindInTable(pRecord);
}
} // namespace

void* XMLRecordPool::Take(Kind eKind)
{
    Block*& pBlock = oCurrent.a[eKind];
    if (pBlock && pBlock->iNext == kRecordsPerBlock)
    {
        // Full: every record is counted already, only the taker's share goes.
        Release(pBlock, 1);
        pBlock = nullptr;
    }
    if (!pBlock)
    {
        const uint32 iStride = StrideOf(eKind);
        const uint32 iBytes = kBlockHeader + iStride * kRecordsPerBlock;
        void* pMemory = Memory::OptimizedMalloc(iBytes, 0, __FILE__, __LINE__);
        if (!pMemory) return nullptr;
        Block* pNew = new (pMemory) Block();
        // Counted up front for every record the block will hand out.
        pNew->iLive.store(kRecordsPerBlock + 1, std::memory_order_relaxed);
        pNew->iNext = 0;
        pNew->iStride = iStride;
        pNew->iBytes = iBytes;
        if (!AddToTable(pNew))
        {
            pNew->~Block();
            Memory::OptimizedFree(pMemory, iBytes);
            return nullptr;
        }
        oCurrentRelease.bArmed = true;
        pBlock = pNew;
    }
    return reinterpret_cast<char*>(pBlock) + kBlockHeader + (size_t)pBlock->iNext++ * pBlock->iStride;
}

namespace
{
// n records of the block come back.
void GiveToBlock(Block* pBlock, uint32 n)
{
    for (Block*& pCurrent : oCurrent.a)
    {
        if (pCurrent != pBlock) continue;
        // This thread's own block: when only the records never handed out
        // and the taker's share remain besides these, the block goes at
        // once. No other thread holds a record of it then, so none can
        // change the count meanwhile.
        const uint32 iUnused = kRecordsPerBlock - pBlock->iNext;
        if (pBlock->iLive.load(std::memory_order_acquire) == iUnused + 1 + n)
        {
            pCurrent = nullptr;
            FreeBlock(pBlock);
            return;
        }
        break;
    }
    Release(pBlock, n);
}
} // namespace

void XMLRecordPool::Give(void* pRecord)
{
    if (!pRecord) return;
    if (Block* pBlock = BlockOf(pRecord)) GiveToBlock(pBlock, 1);
}

void XMLRecordPool::Batch::Give(void* pRecord)
{
    if (!pRecord) return;
    for (uint32 i = 0; i < 2; i++)
    {
        if (aBlock[i] && static_cast<Block*>(aBlock[i])->Holds(pRecord))
        {
            aCount[i]++;
            return;
        }
    }
    Block* pBlock = BlockOf(pRecord);
    if (!pBlock) return;
    const uint32 iSlot = iOldest;
    Flush(iSlot);
    aBlock[iSlot] = pBlock;
    aCount[iSlot] = 1;
    iOldest = iSlot ^ 1;
}

void XMLRecordPool::Batch::Flush(uint32 iSlot)
{
    if (!aBlock[iSlot]) return;
    GiveToBlock(static_cast<Block*>(aBlock[iSlot]), aCount[iSlot]);
    aBlock[iSlot] = nullptr;
    aCount[iSlot] = 0;
}

} // namespace EngineCore
} // namespace Torvane
