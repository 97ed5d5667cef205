// While it lives: the engine's largest live size and the bytes it allocated
// in all, seen at each allocation the allocator facade makes (on any
// thread). Every block a growing array moves to counts in full, so the
// bytes allocated show the copying that growth costs. One at a time: it
// takes the allocator's failure-test hook.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"

#include <atomic>
#include <cstdint>

namespace QelTest
{

class EngineAllocations
{
public:
    EngineAllocations()
    {
        Peak() = Torvane::EngineCore::Memory::GetAllocSize();
        Allocated() = 0;
        Torvane::EngineCore::SetMemoryFailureTest(Note);
    }
    ~EngineAllocations() { Torvane::EngineCore::SetMemoryFailureTest(nullptr); }
    EngineAllocations(const EngineAllocations&) = delete;
    EngineAllocations& operator=(const EngineAllocations&) = delete;

    // The largest live size seen so far, counting the block being made.
    int64_t GetPeak() const { return Peak().load(std::memory_order_relaxed); }
    int64_t GetAllocated() const { return Allocated().load(std::memory_order_relaxed); }

private:
    static std::atomic<int64_t>& Peak()
    {
        static std::atomic<int64_t> i{0};
        return i;
    }
    static std::atomic<int64_t>& Allocated()
    {
        static std::atomic<int64_t> i{0};
        return i;
    }
    static bool Note(uint32_t iSize, uint8_t, const char*, uint32_t)
    {
        const int64_t i = (int64_t)Torvane::EngineCore::Memory::GetAllocSize() + iSize;
        int64_t iSeen = Peak().load(std::memory_order_relaxed);
        while (i > iSeen && !Peak().compare_exchange_weak(iSeen, i, std::memory_order_relaxed))
        {
        }
        Allocated().fetch_add(iSize, std::memory_order_relaxed);
        return false;
    }
};

} // namespace QelTest
