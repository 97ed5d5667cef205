#include "EngineCore/LowLevel/Core/StringManager.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

TEST(StringManager, PicksTheClassBySize)
{
    struct Case
    {
        uint32 iSize, iClass;
    };
    const Case aCases[] = {{0, 0},  {1, 0},  {16, 0},  {17, 1},  {32, 1}, {33, 2},
                           {64, 2}, {65, 3}, {128, 3}, {129, 4}, {256, 4}};
    for (const Case& c : aCases) EXPECT_EQ(c.iClass, StringManager::ClassOf(c.iSize)) << c.iSize;
}

TEST(StringManager, MainThreadBuffersComeFromPoolsLargeOnesFromTheHeap)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    char* a = m->GetBuffer(1);
    char* b = m->GetBuffer(16);
    char* c = m->GetBuffer(17);
    EXPECT_TRUE(m->IsPooled(1, a));
    EXPECT_TRUE(m->IsPooled(16, b));
    EXPECT_TRUE(m->IsPooled(17, c));
    const int32 iSize0 = Memory::GetAllocSize();
    char* d = m->GetBuffer(257);
    EXPECT_FALSE(m->IsPooled(256, d));
    EXPECT_EQ(iSize0 + 257 + 4, Memory::GetAllocSize()) << "heap buffers carry a 4-byte size prefix";
    for (char* p : {a, b, c, d}) ASSERT_NE(nullptr, p);
    m->ReleaseBuffer(1, a);
    m->ReleaseBuffer(16, b);
    m->ReleaseBuffer(17, c);
    m->ReleaseBuffer(257, d);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, d);
    char* n = nullptr;
    m->ReleaseBuffer(0, n);
    m->ReleaseBuffer(8, n);
    oCheck.Expect();
}

TEST(StringManager, AFullPoolAddsAnotherAndFreedBlocksAreReusedFirst)
{
    StringManager* m = StringManager::GetInstance();
    QelTest::WarmStringPools();
    const uint32 iPools = m->GetPoolCount(0);
    const uint32 iUsed = m->GetUsedBlockCount(0);
    std::vector<char*> a;
    for (uint32 i = 0; i < 8192 * iPools - iUsed + 1; i++) a.push_back(m->GetBuffer(16));
    EXPECT_EQ(iPools + 1, m->GetPoolCount(0)) << "the 8,193rd block of a class opens a new pool";
    char* pFreed = a[10];
    m->ReleaseBuffer(16, a[10]);
    char* pAgain = m->GetBuffer(16);
    EXPECT_EQ(pFreed, pAgain);
    a[10] = pAgain;
    for (char*& p : a) m->ReleaseBuffer(16, p);
    EXPECT_EQ(iUsed, m->GetUsedBlockCount(0));
}

TEST(StringManager, OtherThreadsGetHeapBuffersAnyThreadMayRelease)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    char* p = nullptr;
    char* pZero = reinterpret_cast<char*>(1);
    std::thread(
        [&]
        {
            p = m->GetBuffer(8);
            pZero = m->GetBuffer(0);
        })
        .join();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, pZero);
    EXPECT_FALSE(m->IsPooled(8, p));
    m->ReleaseBuffer(8, p);
    oCheck.Expect();
}

TEST(StringManager, PoolsAreTriedInCreationOrderAfterTheirArrayGrows)
{
    StringManager* m = StringManager::GetInstance();
    QelTest::WarmStringPools();
    const uint32 iPools = m->GetPoolCount(4);
    const uint32 iUsed = m->GetUsedBlockCount(4);
    // Six more 256-byte pools: the array of pools moves to a larger block on
    // the way. aPool[k] is the pool a block came from (for new pools).
    std::vector<char*> a;
    std::vector<uint32> aPool;
    while (m->GetPoolCount(4) < iPools + 6)
    {
        a.push_back(m->GetBuffer(256));
        aPool.push_back(m->GetPoolCount(4) - 1);
    }
    size_t iLater = 0, iEarlier = 0;
    for (size_t k = 0; k < a.size(); k++)
    {
        if (aPool[k] == iPools + 4) iLater = k;
        if (aPool[k] == iPools + 1) iEarlier = k;
    }
    char* pLater = a[iLater];
    char* pEarlier = a[iEarlier];
    m->ReleaseBuffer(256, a[iLater]);
    m->ReleaseBuffer(256, a[iEarlier]);
    a[iEarlier] = m->GetBuffer(256);
    a[iLater] = m->GetBuffer(256);
    EXPECT_EQ(pEarlier, a[iEarlier]) << "the earliest pool with room serves first";
    EXPECT_EQ(pLater, a[iLater]);
    for (char*& p : a) m->ReleaseBuffer(256, p);
    EXPECT_EQ(iUsed, m->GetUsedBlockCount(4));
    EXPECT_EQ(iPools + 6, m->GetPoolCount(4)) << "pools are kept";
}
