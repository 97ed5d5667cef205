//------------------------------------------------------------------------------
// Allocator hooks for the Ogg libraries.
//------------------------------------------------------------------------------
#include "EngineCore/External/ogg/OGGMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

using Torvane::EngineCore::Memory;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint8;

namespace
{
// The size word is padded to 16 bytes so that blocks keep malloc's alignment
// on a 64-bit target; the size sits in the word just before the block.
const size_t kHeader = 16;
// Passed with each allocation made here, so the engine's allocator files these blocks under one
// category.
const uint8 kCategorySounds = 20;

// Holds only for addresses handed out by OGGMemoryWrapper_malloc: the word is the last 4 of the 16
// header bytes, so any other pointer would give a meaningless size.
uint32& SizeOf(void* pBlock)
{
    return *reinterpret_cast<uint32*>(static_cast<uint8*>(pBlock) - sizeof(uint32));
}
} // namespace

extern "C" {

void* OGGMemoryWrapper_malloc(size_t iSize)
{
    // The upper bound keeps iSize + kHeader within 32 bits, so the casts below lose nothing.
    if (iSize == 0 || iSize > 0xFFFFFFFFu - kHeader) return nullptr;
    uint8* pRaw = static_cast<uint8*>(
        Memory::OptimizedMalloc((uint32)(iSize + kHeader), kCategorySounds, __FILE__, __LINE__));
    if (!pRaw) return nullptr;
    void* pBlock = pRaw + kHeader;
    SizeOf(pBlock) = (uint32)iSize;
    return pBlock;
}

void* OGGMemoryWrapper_calloc(size_t iCount, size_t iSize)
{
    // Tested by division, before the product can wrap: with iSize 8, an iCount above 536870911 is
    // refused.
    if (iSize != 0 && iCount > (size_t)0xFFFFFFFFu / iSize) return nullptr;
    void* pBlock = OGGMemoryWrapper_malloc(iCount * iSize);
    if (pBlock) memset(pBlock, 0, iCount * iSize);
    return pBlock;
}

void* OGGMemoryWrapper_realloc(void* pBlock, size_t iSize)
{
    if (!pBlock) return OGGMemoryWrapper_malloc(iSize);
    if (iSize == 0)
    {
        OGGMemoryWrapper_free(pBlock);
        return nullptr;
    }
    // The old block is freed only once the new one exists, so after a failure the caller still
    // owns it unchanged.
    void* pNew = OGGMemoryWrapper_malloc(iSize);
    if (!pNew) return nullptr;
    const uint32 iOld = SizeOf(pBlock);
    // Growing from 100 to 200 bytes copies 100; shrinking from 200 to 50 copies 50.
    memcpy(pNew, pBlock, iOld < iSize ? iOld : iSize);
    OGGMemoryWrapper_free(pBlock);
    return pNew;
}

void OGGMemoryWrapper_free(void* pBlock)
{
    if (!pBlock) return;
    const uint32 iSize = SizeOf(pBlock);
    // The allocator gets back its own address and full size: 116 for a block of 100.
    Memory::OptimizedFree(static_cast<uint8*>(pBlock) - kHeader, (uint32)(iSize + kHeader));
}

} // extern "C"
