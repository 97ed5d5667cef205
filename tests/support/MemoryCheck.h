// Checks that a scope gives back every engine allocation it made.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <gtest/gtest.h>

namespace QelTest
{

// The string pools are made on first use and kept: make one of each class
// before measuring, so that a test sees only its own allocations.
inline void WarmStringPools()
{
    using Torvane::EngineCore::StringManager;
    for (unsigned iSize : {16u, 32u, 64u, 128u, 256u})
    {
        char* p = StringManager::GetInstance()->GetBuffer(iSize);
        StringManager::GetInstance()->ReleaseBuffer(iSize, p);
    }
}

class MemoryCheck
{
public:
    explicit MemoryCheck(bool bWarmStrings = true)
        : iCount(Torvane::EngineCore::Memory::GetAllocCount()), iSize(Torvane::EngineCore::Memory::GetAllocSize())
    {
        if (bWarmStrings) Rebase();
    }
    void Rebase()
    {
        WarmStringPools();
        iCount = Torvane::EngineCore::Memory::GetAllocCount();
        iSize = Torvane::EngineCore::Memory::GetAllocSize();
    }
    // What running f leaves allocated (a table that keeps the room it grew
    // to) is not counted as the scope's.
    template <typename F>
    void Untracked(F f)
    {
        const int iCountBefore = Torvane::EngineCore::Memory::GetAllocCount();
        const int iSizeBefore = Torvane::EngineCore::Memory::GetAllocSize();
        f();
        iCount += Torvane::EngineCore::Memory::GetAllocCount() - iCountBefore;
        iSize += Torvane::EngineCore::Memory::GetAllocSize() - iSizeBefore;
    }
    void Expect() const
    {
        EXPECT_EQ(iCount, Torvane::EngineCore::Memory::GetAllocCount()) << "live blocks changed";
        EXPECT_EQ(iSize, Torvane::EngineCore::Memory::GetAllocSize()) << "live bytes changed";
    }

private:
    int iCount;
    int iSize;
};

} // namespace QelTest
