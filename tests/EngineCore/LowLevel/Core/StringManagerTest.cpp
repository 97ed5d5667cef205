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
    const Case aCases[] = {{1, 0},  {16, 0}, {17, 1},  {32, 1},  {33, 2},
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
