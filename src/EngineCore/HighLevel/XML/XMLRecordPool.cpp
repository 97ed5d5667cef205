//------------------------------------------------------------------------------
// Storage of the records of XML trees.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLRecordPool.h"

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstddef>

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
};

// Each record is preceded by its block's address; records stay aligned for
// the pointers they hold (and no more: the records of a large tree are
// tens of megabytes, each byte of padding costs memory traffic).
const uint32 kAlign = alignof(XMLNode) > alignof(XMLAttr) ? alignof(XMLNode) : alignof(XMLAttr);
static_assert(alignof(void*) <= kAlign, "block addresses in front of records stay aligned");
const uint32 kHeader = sizeof(void*);
const uint32 kBlockHeader =
    (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

uint32 StrideOf(XMLRecordPool::Kind eKind)
{
    const uint32 iSize = eKind == XMLRecordPool::kKindNode ? sizeof(XMLNode) : sizeof(XMLAttr);
    return (kHeader + iSize + kAlign - 1) & ~(kAlign - 1);
}

void FreeBlock(Block* pBlock)
{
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
    Block* pBlock;
    __builtin_memcpy(&pBlock, static_cast<char*>(pRecord) - kHeader, sizeof(pBlock));
    return pBlock;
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
        oCurrentRelease.bArmed = true;
        pBlock = new (pMemory) Block();
        // Counted up front for every record the block will hand out.
        pBlock->iLive.store(kRecordsPerBlock + 1, std::memory_order_relaxed);
        pBlock->iNext = 0;
        pBlock->iStride = iStride;
        pBlock->iBytes = iBytes;
    }
    char* pRecord =
        reinterpret_cast<char*>(pBlock) + kBlockHeader + (size_t)pBlock->iNext++ * pBlock->iStride;
    __builtin_memcpy(pRecord, &pBlock, sizeof(pBlock));
    return pRecord + kHeader;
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
    GiveToBlock(BlockOf(pRecord), 1);
}

void XMLRecordPool::Batch::Give(void* pRecord)
{
    if (!pRecord) return;
    Block* pBlock = BlockOf(pRecord);
    for (uint32 i = 0; i < 2; i++)
    {
        if (aBlock[i] == pBlock)
        {
            aCount[i]++;
            return;
        }
    }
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
