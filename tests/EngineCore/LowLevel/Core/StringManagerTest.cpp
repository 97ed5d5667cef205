#include "EngineCore/LowLevel/Core/StringManager.h"

#include "EngineCore/LowLevel/Core/String.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

// Bulk buffers: many strings share a block, every way a string lets go of
// its buffer counts the block down, and the last one frees it.
TEST(StringManager, BulkBuffersShareBlocksThatGoWithTheirLastString)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    const uint32 iBlocks0 = m->GetBulkBlockCount();
    // Enough texts for several blocks, of every length up to the largest.
    std::vector<String> a(12000);
    for (uint32 i = 0; i < a.size(); i++)
    {
        char aText[300];
        const uint32 n = 1 + i % StringManager::kLargestBulkSize;
        for (uint32 j = 0; j < n; j++) aText[j] = (char)('a' + (i + j) % 26);
        a[i].SetDataInBulk(n - (n == StringManager::kLargestBulkSize), aText);
        ASSERT_EQ(n - (n == StringManager::kLargestBulkSize), a[i].GetCharCount());
        ASSERT_EQ(0, memcmp(a[i].GetBuffer(), aText, a[i].GetCharCount()));
        ASSERT_EQ(0, a[i].GetBuffer()[a[i].GetCharCount()]);
    }
    EXPECT_GT(m->GetBulkBlockCount(), iBlocks0 + 1) << "the texts fill several blocks";
    // A text too long for bulk storage, and an empty one.
    String sLong, sEmpty;
    const std::string oLong(400, 'x');
    sLong.SetDataInBulk((uint32)oLong.size(), oLong.c_str());
    EXPECT_EQ(oLong, sLong.GetBuffer());
    sEmpty.SetDataInBulk(0, "abc");
    EXPECT_TRUE(sEmpty.IsEmpty());

    // Each way of letting go, taking turns: emptied, replaced by a text of
    // the same length (kept in place), of another length, assigned, copied
    // from, appended to, destroyed.
    for (uint32 i = 0; i < a.size(); i++)
    {
        String& s = a[i];
        const std::string oText = s.GetBuffer();
        switch (i % 6)
        {
        case 0: s.Empty(); break;
        case 1:
        {
            std::string oSame(oText.size(), 'Q');
            s.SetData((uint32)oSame.size(), oSame.c_str());
            EXPECT_EQ(oSame, s.GetBuffer());
            break;
        }
        case 2: s = "another text"; break;
        case 3:
        {
            String sCopy(s);
            EXPECT_EQ(oText, sCopy.GetBuffer());
            s = sCopy + "!";
            break;
        }
        case 4: s += "tail"; break;
        default: continue; // destroyed with the vector
        }
        // The ordinary buffer that took the bulk one's place goes at once,
        // so that the string pools need not grow for this test.
        s.Empty();
    }
    a.clear();
    EXPECT_EQ(iBlocks0, m->GetBulkBlockCount()) << "every block went with its last string";
    sLong.Empty();
    oCheck.Expect();
}

TEST(StringManager, OtherThreadsGetNoBulkBuffers)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    String s;
    std::thread([&] {
        EXPECT_EQ(nullptr, m->GetBulkBuffer(8));
        s.SetDataInBulk(5, "hello");
    }).join();
    EXPECT_STREQ("hello", s.GetBuffer());
    EXPECT_FALSE(m->IsPooled(s.GetLength(), s.GetBuffer()));
    s.Empty();
    oCheck.Expect();
}

// A bulk buffer held by two strings: each stays a value of its own. Every
// change in place (same length) gives the changed string a buffer of its
// own, and the block goes with the last holder.
TEST(StringManager, ASharedBulkBufferIsCopiedBeforeEitherHolderChangesIt)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    const uint32 iBlocks0 = m->GetBulkBlockCount();
    struct Case
    {
        const char* pName;
        void (*fChange)(String& s);
        const char* pAfter;
    };
    const Case aCases[] = {
        {"assigned a text", [](String& s) { s = "BASS"; }, "BASS"},
        {"assigned a string", [](String& s) { s = String("BASS"); }, "BASS"},
        {"given the same bytes", [](String& s) { s.SetData(4, "BASS"); }, "BASS"},
        {"given bulk bytes", [](String& s) { s.SetDataInBulk(4, "BASS"); }, "BASS"},
        {"a byte replaced", [](String& s) { s.Replace('S', 'X'); }, "XTEP"},
        {"lowered", [](String& s) { s.ToLower(); }, "step"},
        {"reversed", [](String& s) { s.Reverse(); }, "PETS"},
        {"its end replaced", [](String& s) { s.ReplaceEndChars(String("AB")); }, "STAB"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        String sFirst, sSecond, sThird;
        sFirst.SetDataInBulk(4, "STEP");
        ASSERT_TRUE(sSecond.ShareBuffer(sFirst));
        ASSERT_TRUE(sThird.ShareBuffer(sSecond));
        EXPECT_EQ(sFirst.GetBuffer(), sSecond.GetBuffer()) << "one buffer";
        c.fChange(sSecond);
        EXPECT_STREQ(c.pAfter, sSecond.GetBuffer());
        EXPECT_STREQ("STEP", sFirst.GetBuffer());
        EXPECT_STREQ("STEP", sThird.GetBuffer());
        // Either end of the sharing may change.
        c.fChange(sFirst);
        EXPECT_STREQ(c.pAfter, sFirst.GetBuffer());
        EXPECT_STREQ("STEP", sThird.GetBuffer());
    }
    EXPECT_EQ(iBlocks0, m->GetBulkBlockCount()) << "every block went with its last holder";

    // Only bulk buffers of this thread are shared.
    String sPlain("STEP"), sOther;
    EXPECT_FALSE(sOther.ShareBuffer(sPlain));
    EXPECT_TRUE(sOther.IsEmpty());
    String sBulk;
    sBulk.SetDataInBulk(4, "STEP");
    std::thread([&] {
        String s;
        EXPECT_FALSE(s.ShareBuffer(sBulk));
    }).join();
    sBulk.Empty();
    sPlain.Empty();
    oCheck.Expect();
}
