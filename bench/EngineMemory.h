// The engine's memory counters read before and after the timed runs, and the
// line that says whether the runs left them as they were.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdio>

namespace QelBench
{

struct EngineMemory
{
    Torvane::EngineCore::int32 iCount;
    Torvane::EngineCore::int32 iSize;
};

inline EngineMemory ReadEngineMemory()
{
    using Torvane::EngineCore::Memory;
    return {Memory::GetAllocCount(), Memory::GetAllocSize()};
}

inline void PrintEngineMemory(const EngineMemory& oBefore, const EngineMemory& oAfter)
{
    printf("Engine memory over the runs: %d blocks, %d bytes before; %d blocks, %d bytes after (%s)\n",
           oBefore.iCount, oBefore.iSize, oAfter.iCount, oAfter.iSize,
           oBefore.iCount == oAfter.iCount && oBefore.iSize == oAfter.iSize ? "unchanged" : "CHANGED");
}

} // namespace QelBench
