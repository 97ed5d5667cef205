/*
 * Checks the allocator's array and single-object calls and the reference counter. Counted shows
 * which constructors and destructors ran, and Shared reports its own deletion through a flag. The
 * allocator tests take a MemoryCheck first and ask it at the end, once their blocks are freed.
 */
#include "EngineCore/LowLevel/Core/Memory.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{
struct Counted
{
    // Constructions minus destructions, shared by the tests, so each one that uses it has to leave
    // it at 0.
    static int iLive;
    // Tells a constructed element from a merely zero-filled one.
    int iValue = 7;
    Counted() { iLive++; }
    ~Counted() { iLive--; }
};
int Counted::iLive = 0;

struct Shared : RefCounter
{
    // The flag belongs to the test and outlives the object, so it can be read after the deletion.
    bool* pReleased;
    explicit Shared(bool* p) : pReleased(p) {}
    // Out of line: inlined "delete this" makes GCC warn at the callers.
    __attribute__((noinline)) void Release() override
    {
        if (--iRefCount == 0)
        {
            *pReleased = true;
            delete this;
        }
    }
};
} // namespace

TEST(Memory, ArrayOfZeroIsNullAndFreeingNullChangesNothing)
{
    QelTest::MemoryCheck oCheck;
    // A non-null start value shows that AllocArray itself writes the null.
    int* p = reinterpret_cast<int*>(0x1);
    EXPECT_TRUE(Memory::AllocArray(p, 0, true, __FILE__, __LINE__));
    EXPECT_EQ(nullptr, p);
    EXPECT_FALSE(Memory::FreeArray(p));
    oCheck.Expect();
}

TEST(Memory, ArrayCountsItsPrefixAndFreeArrayGivesEverythingBack)
{
    QelTest::MemoryCheck oCheck;
    const int32 iCount0 = Memory::GetAllocCount(), iSize0 = Memory::GetAllocSize();
    int* p = nullptr;
    ASSERT_TRUE(Memory::AllocArray(p, 10, true, __FILE__, __LINE__, 11));
    EXPECT_EQ(iCount0 + 1, Memory::GetAllocCount());
    // Ten 4-byte ints are 40 bytes, and the prefix adds 4.
    EXPECT_EQ(iSize0 + 44, Memory::GetAllocSize());
    for (int i = 0; i < 10; i++) EXPECT_EQ(0, p[i]) << "plain elements are zero-filled";
    EXPECT_EQ(10u, Memory::GetArrayCount(p));
    EXPECT_TRUE(Memory::FreeArray(p));
    EXPECT_EQ(nullptr, p);
    oCheck.Expect();
}

TEST(Memory, ArraysConstructAndDestroyEveryElementAndStayAligned)
{
    QelTest::MemoryCheck oCheck;
    Counted* p = nullptr;
    ASSERT_TRUE(Memory::AllocArray(p, 5, true, __FILE__, __LINE__));
    EXPECT_EQ(5, Counted::iLive);
    EXPECT_EQ(7, p[4].iValue);
    EXPECT_TRUE(Memory::FreeArray(p, true));
    EXPECT_EQ(0, Counted::iLive);

    double* pD = nullptr;
    ASSERT_TRUE(Memory::AllocArray(pD, 3, true, __FILE__, __LINE__));
    // A bare 4-byte prefix could push the doubles off their boundary, so the prefix has to respect
    // the element's alignment.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pD) % alignof(double));
    Memory::FreeArray(pD);
    oCheck.Expect();
}

TEST(Memory, FreeWithoutDestructLeavesTheDestructorUnrun)
{
    QelTest::MemoryCheck oCheck;
    Counted* p = nullptr;
    ASSERT_TRUE(Memory::Alloc(p, true, __FILE__, __LINE__));
    EXPECT_EQ(1, Counted::iLive);
    Memory::Free(p, false);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1, Counted::iLive);
    // The skipped destructor leaves the count at 1; reset it for other tests.
    Counted::iLive = 0;
    oCheck.Expect();
}

TEST(Memory, UnmaintainedFiguresAreZero)
{
    EXPECT_EQ(0, Memory::GetMaxAllocCount());
    EXPECT_EQ(0, Memory::GetMaxAllocSize());
    // Registering leaves the category count at 0 and the name null.
    Memory::RegisterCategory(11, "AI");
    EXPECT_EQ(0u, Memory::GetCategoryCount());
    EXPECT_EQ(nullptr, Memory::GetCategoryName(11));
}

TEST(RefCounter, StartsAtOneAndCountsReferences)
{
    bool bReleased = false;
    Shared* p = new Shared(&bReleased);
    EXPECT_EQ(1, p->GetRefCount());
    p->AddRef();
    p->AddRef();
    EXPECT_EQ(3, p->GetRefCount());
    p->Release();
    p->Release();
    EXPECT_FALSE(bReleased);
    // Two AddRef calls on top of the initial reference need three releases; p must not be used
    // after this one.
    p->Release();
    EXPECT_TRUE(bReleased);
}
