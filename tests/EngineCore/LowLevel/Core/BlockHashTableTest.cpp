#include "EngineCore/LowLevel/Core/BlockHashTable.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// Keys are the even bytes of one array, so that the odd ones between them
// (and the bytes before and after) are addresses the table never holds.
const uint32 kKeys = 5000;
char aBytes[2 * kKeys + 2];
const void* KeyOf(uint32 i)
{
    return aBytes + 1 + 2 * i;
}

enum Order
{
    kUp,
    kDown,
    kRandom
};

std::vector<uint32> InOrder(Order e, uint32 iSeed)
{
    std::vector<uint32> a(kKeys);
    for (uint32 i = 0; i < kKeys; i++) a[i] = e == kDown ? kKeys - 1 - i : i;
    if (e == kRandom) std::shuffle(a.begin(), a.end(), std::mt19937(iSeed));
    return a;
}

// The first index where the table parts from the model (-1 when none): every
// key by index, walked up or down, found again by key with its index, and
// the addresses around each key, which are never found.
int FirstWrong(const PointerBlockHashTable<int>& oTable, const std::vector<bool>& aPresent, bool bDown)
{
    std::vector<uint32> aExpected;
    for (uint32 i = 0; i < kKeys; i++)
        if (aPresent[i]) aExpected.push_back(i);
    if (oTable.GetCount() != aExpected.size()) return -2;
    for (uint32 j = 0; j < aExpected.size(); j++)
    {
        const uint32 i = bDown ? (uint32)aExpected.size() - 1 - j : j;
        const uint32 k = aExpected[i];
        uint32 iFound = 0xFFFFFFFFu;
        if (oTable.GetKeyAt(i) != KeyOf(k) || oTable.GetAt(i) != (int)k ||
            !oTable.SearchIndex(KeyOf(k), iFound) || iFound != i)
            return (int)i;
    }
    for (uint32 k = 0; k < kKeys; k++)
    {
        const char* p = static_cast<const char*>(KeyOf(k));
        if (oTable.Contains(p) != aPresent[k] || (oTable.Get(p) != nullptr) != aPresent[k] ||
            oTable.Contains(p - 1) || oTable.Contains(p + 1))
            return 100000 + (int)k;
    }
    return -1;
}

struct OrderCase
{
    const char* pName;
    Order eAdd;
    Order eRemove;
};
} // namespace

// Thousands of addresses, added and then removed in the orders the HUD's
// tables see (in creation order, which is mostly the address order) and in
// any other; the table and a copy of it follow a sorted model at every
// quarter, across many blocks.
TEST(PointerBlockHashTable, FollowsASortedModelInAnyOrderOfAddsAndRemovals)
{
    const OrderCase aCases[] = {
        {"created and destroyed in order", kUp, kUp},
        {"created in order, destroyed last first", kUp, kDown},
        {"created in order, destroyed at random", kUp, kRandom},
        {"created last first, destroyed in order", kDown, kUp},
        {"created at random, destroyed in order", kRandom, kUp},
        {"created and destroyed at random", kRandom, kRandom},
    };
    uint32 iSeed = 11;
    for (const OrderCase& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        QelTest::MemoryCheck oCheck;
        {
            PointerBlockHashTable<int> oTable;
            std::vector<bool> aPresent(kKeys, false);
            const std::vector<uint32> aAdd = InOrder(c.eAdd, iSeed++), aRemove = InOrder(c.eRemove, iSeed++);
            for (uint32 j = 0; j < kKeys; j++)
            {
                ASSERT_TRUE(oTable.Add(KeyOf(aAdd[j]), (int)aAdd[j])) << j;
                aPresent[aAdd[j]] = true;
                if (j % (kKeys / 4) == kKeys / 4 - 1)
                {
                    ASSERT_EQ(-1, FirstWrong(oTable, aPresent, j % 2 == 0)) << j;
                }
            }
            // A key already there changes nothing.
            EXPECT_FALSE(oTable.Add(KeyOf(kKeys / 2), -1));
            EXPECT_EQ((int)kKeys / 2, *oTable.Get(KeyOf(kKeys / 2)));
            EXPECT_FALSE(oTable.Contains(aBytes));
            EXPECT_FALSE(oTable.Contains(aBytes + sizeof(aBytes) - 1));

            for (uint32 iQuarter = 0; iQuarter < 4; iQuarter++)
            {
                for (uint32 j = iQuarter * kKeys / 4; j < (iQuarter + 1) * kKeys / 4; j++)
                {
                    ASSERT_TRUE(oTable.Remove(KeyOf(aRemove[j]))) << j;
                    ASSERT_FALSE(oTable.Remove(KeyOf(aRemove[j]))) << j;
                    aPresent[aRemove[j]] = false;
                }
                ASSERT_EQ(-1, FirstWrong(oTable, aPresent, iQuarter % 2 == 1)) << iQuarter;
                const PointerBlockHashTable<int> oCopy(oTable);
                ASSERT_EQ(-1, FirstWrong(oCopy, aPresent, iQuarter % 2 == 0)) << iQuarter;
            }
            // Emptied, it takes keys again.
            EXPECT_TRUE(oTable.Add(KeyOf(7), 7));
            EXPECT_TRUE(oTable.Contains(KeyOf(7)));
            EXPECT_EQ(1u, oTable.GetCount());
        }
        oCheck.Expect();
    }
}

// Adds, removals by address and by index in a random mix against a model,
// with the table growing to thousands of keys and shrinking back.
TEST(PointerBlockHashTable, ARandomMixOfAddsAndRemovalsKeepsTheModel)
{
    PointerBlockHashTable<int> oTable;
    std::vector<bool> aPresent(kKeys, false);
    std::mt19937 r(5);
    for (int iStep = 0; iStep < 60000; iStep++)
    {
        const uint32 k = r() % kKeys, iKind = r() % 10;
        if (iKind < (iStep < 30000 ? 6u : 2u))
        {
            ASSERT_EQ(!aPresent[k], oTable.Add(KeyOf(k), (int)k)) << iStep;
            aPresent[k] = true;
        }
        else if (iKind < 8)
        {
            ASSERT_EQ(aPresent[k], oTable.Remove(KeyOf(k))) << iStep;
            aPresent[k] = false;
        }
        else if (oTable.GetCount() > 0)
        {
            const uint32 i = r() % oTable.GetCount();
            aPresent[(uint32)oTable.GetAt(i)] = false;
            oTable.RemoveAt(i);
        }
        if (iStep % 5000 == 4999)
        {
            ASSERT_EQ(-1, FirstWrong(oTable, aPresent, iStep % 2 == 0)) << iStep;
        }
    }
}
