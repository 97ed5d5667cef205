// Counts the heap allocations the current thread makes while a counter
// lives, through the sanitizer allocator's malloc hook (every malloc and
// operator new of the process passes it). Without a sanitizer allocator the
// counter is not available and counts nothing; nor is it where the hooks are
// taken but never called: a probe allocation must be seen first.
#pragma once

#include <cstddef>
#include <cstdlib>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace QelTest
{

namespace AllocationCounting
{
inline thread_local bool tCounting = false;
inline thread_local unsigned long tCount = 0;

inline void OnMalloc(const volatile void*, size_t)
{
    if (tCounting) tCount++;
}
inline void OnFree(const volatile void*) {}

// The hooks are installed once for the whole run, and count only when they
// see a probe allocation.
inline bool Install()
{
    static const bool bInstalled = []
    {
        if (!__sanitizer_install_malloc_and_free_hooks ||
            !__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree))
            return false;
        tCount = 0;
        tCounting = true;
        // Through a volatile pointer, so that the pair is not optimised away.
        void* (*volatile pAllocate)(size_t) = malloc;
        free(pAllocate(16));
        tCounting = false;
        return tCount != 0;
    }();
    return bInstalled;
}
} // namespace AllocationCounting

class AllocationCounter
{
public:
    AllocationCounter() : bAvailable(AllocationCounting::Install())
    {
        AllocationCounting::tCount = 0;
        AllocationCounting::tCounting = true;
    }
    ~AllocationCounter() { AllocationCounting::tCounting = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    bool IsAvailable() const { return bAvailable; }
    // Allocations of this thread since the counter was made.
    unsigned long Count() const { return AllocationCounting::tCount; }

private:
    bool bAvailable;
};

} // namespace QelTest
