/*
 * Exercises the growable array through its public calls: how capacity steps up, how often a long
 * fill reallocates, and what insertion, removal, search, appending and swapping do to order and
 * ownership. Each test declares its memory check first and keeps its arrays in an inner scope, so
 * that they are destroyed before Expect is called on the check. Integer arrays make positions easy
 * to follow, while String arrays add elements that own storage and so must be copied and released.
 */
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Torvane::EngineCore;

// From 1,024 on an array grows by half its size, by 1,024 at least: 1,024
// elements grow to 2,048, then 3,072, then 4,608.
TEST(Array, GrowsByFourThenDoublingThenByHalfItsSize)
{
    QelTest::MemoryCheck oCheck;
    {
        Array<uint32> a;
        EXPECT_EQ(0u, a.GetCapacity());
        std::vector<uint32> aSeen;
        for (uint32 i = 0; i < 5000; i++)
        {
            ASSERT_EQ((int32)i, a.Add(i));
            // Records a capacity only when it differs from the last one seen, so aSeen holds the
            // growth steps and not 5,000 entries.
            if (aSeen.empty() || aSeen.back() != a.GetCapacity()) aSeen.push_back(a.GetCapacity());
        }
        // 4,608 + 2,304 = 6,912 is the first step that holds all 5,000 elements.
        const std::vector<uint32> aExpected = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4608, 6912};
        EXPECT_EQ(aExpected, aSeen);
        for (uint32 i = 0; i < 5000; i++) ASSERT_EQ(i, a[i]);

        Array<uint32> b;
        b.Add(1);
        // Grow adds to the present capacity: one element gave 4, and 4 + 10 = 14.
        ASSERT_TRUE(b.Grow(10));
        EXPECT_EQ(14u, b.GetCapacity());
        // Unlike Grow, this does not add to the capacity of 14, which would give 34.
        ASSERT_TRUE(b.Reserve(20));
        EXPECT_EQ(21u, b.GetCapacity());
        b.FreeExtra();
        EXPECT_EQ(1u, b.GetCapacity());
        b.RemoveAll(false, true);
        b.FreeExtra();
        EXPECT_EQ(0u, b.GetCapacity());
    }
    oCheck.Expect();
}

// Filled one element at a time, a large array moves to a new block a
// number of times that grows with the logarithm of its size, never with the
// size itself: each element is copied a bounded number of times.
TEST(Array, ALargeArrayFilledOneAtATimeIsReallocatedALogarithmicNumberOfTimes)
{
    struct Case
    {
        uint32 iItems;
        uint32 iMostReallocations; // 4 .. 1,024 take 9; then a factor of 1.5
    };
    // Following the steps, 100,000 elements need 20 reallocations and 1,000,000 need 26, so each
    // bound leaves two spare.
    const Case aCases[] = {{100000, 22}, {1000000, 28}};
    QelTest::MemoryCheck oCheck;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iItems);
        Array<uint32> a;
        uint32 iReallocations = 0;
        uint64 iCopied = 0;
        for (uint32 i = 0; i < c.iItems; i++)
        {
            const uint32 iCapacity = a.GetCapacity();
            ASSERT_EQ((int32)i, a.Add(i));
            if (a.GetCapacity() != iCapacity)
            {
                iReallocations++;
                // The array held i elements before this Add, so a move copies i of them. With a
                // factor of 1.5 the moves form a geometric sum of about three times the last one,
                // hence the bound of 3 per item.
                iCopied += i;
            }
        }
        EXPECT_LE(iReallocations, c.iMostReallocations);
        EXPECT_LE(iCopied, 3ull * c.iItems);
        EXPECT_EQ(c.iItems - 1, a.GetLast());
    }
    oCheck.Expect();
}

TEST(Array, InsertRemoveAndSearchKeepOrder)
{
    QelTest::MemoryCheck oCheck;
    {
        Array<int> a;
        a.Add(1);
        a.Add(3);
        EXPECT_TRUE(a.InsertAt(1, 2));
        EXPECT_TRUE(a.InsertAt(3, 4)) << "inserting at the count appends";
        EXPECT_TRUE(a.InsertAt(0, 0));
        ASSERT_EQ(5u, a.GetCount());
        for (int i = 0; i < 5; i++) EXPECT_EQ(i, a[i]);

        // The range covers indexes 4 and 5 of five elements; index 4 is valid, yet it stays too.
        a.RemoveAt(4, 2); // past the end: nothing
        EXPECT_EQ(5u, a.GetCount());
        a.RemoveAt(1, 2);
        ASSERT_EQ(3u, a.GetCount());
        EXPECT_EQ(0, a[0]);
        EXPECT_EQ(3, a[1]);
        EXPECT_EQ(4, a[2]);

        EXPECT_FALSE(a.AddIfNotPresent(3));
        EXPECT_TRUE(a.AddIfNotPresent(9));
        uint32 i = 0;
        EXPECT_TRUE(a.Search(9, i));
        EXPECT_EQ(3u, i);
        EXPECT_TRUE(a.Remove(3));
        EXPECT_FALSE(a.Remove(3));
        // The array is 0, 4, 9 here; swapping the ends gives 9, 4, 0, and RemoveLast then leaves
        // 9, 4.
        a.Swap(0, 2);
        EXPECT_EQ(9, a[0]);
        EXPECT_EQ(0, a[2]);
        EXPECT_TRUE(a.RemoveLast());
        EXPECT_EQ(2u, a.GetCount());

        Array<int> b;
        b.Add(7);
        // The result is the index where the first appended element landed, b's count before the
        // call.
        EXPECT_EQ(1u, b.Append(a));
        EXPECT_EQ(3u, b.GetCount());
        // Source and destination are the same array, so growth may move the elements while they
        // are being read.
        b.Append(b);
        EXPECT_EQ(6u, b.GetCount());
        Array<int> c(b);
        EXPECT_EQ(6u, c.GetCount());
        EXPECT_EQ(b[5], c[5]);

        Array<int> e;
        e.RemoveAt(2, 1);
        EXPECT_FALSE(e.RemoveLast());
    }
    oCheck.Expect();
}

TEST(Array, OwnedElementsAreCopiedAndReleased)
{
    QelTest::MemoryCheck oCheck;
    {
        Array<String> a;
        for (int i = 0; i < 100; i++) a.Add(String(i));
        a.InsertAt(50, "inserted");
        a.RemoveAt(10, 20);
        EXPECT_EQ(81u, a.GetCount());
        // The string put in at 50 moves down by the 20 removed before it, to 30.
        EXPECT_TRUE(a[30] == "inserted");
        Array<String> b;
        b = a;
        a.RemoveAll();
        // "99" went from index 99 to 100 with the insertion, then to 80. Reading it after a was
        // emptied shows that b holds its own copies.
        EXPECT_TRUE(b[80] == "99");
        a.AddEmpty(3, true);
        EXPECT_TRUE(a[2].IsEmpty());
    }
    oCheck.Expect();
}

TEST(Array, SwappingWholeArraysExchangesStorageAndKeepsEachOwnedOnce)
{
    QelTest::MemoryCheck oCheck;
    {
        Array<String> a, b;
        for (int i = 0; i < 5; i++) a.Add(String(i));
        b.Add("only");
        const uint32 iCapacityA = a.GetCapacity();
        const uint32 iCapacityB = b.GetCapacity();
        a.SwapWith(b);
        ASSERT_EQ(1u, a.GetCount());
        ASSERT_EQ(5u, b.GetCount());
        EXPECT_EQ(iCapacityB, a.GetCapacity());
        EXPECT_EQ(iCapacityA, b.GetCapacity());
        EXPECT_TRUE(a[0] == "only");
        EXPECT_TRUE(b[4] == "4");
        // Each keeps growing in the storage it took over.
        for (int i = 0; i < 10; i++) a.Add(String(i));
        EXPECT_TRUE(a[10] == "9");

        Array<String> e;
        // e has never stored anything, so b must come out with no capacity at all.
        e.SwapWith(b);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(0u, b.GetCapacity());
        EXPECT_TRUE(e[0] == "0");
    }
    oCheck.Expect();
}
