#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::MemoryFile;

namespace
{

struct Released
{
    void operator()(GFXIndexBuffer* p) const
    {
        if (p) p->Release();
    }
};
using IndexBufferPtr = std::unique_ptr<GFXIndexBuffer, Released>;

IndexBufferPtr Make(uint8 iSize, const std::vector<uint32>& a, uint8 iUsage = GFXIndexBuffer::kUsageStatic)
{
    GFXIndexBuffer* p = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(iSize, iUsage, 0, (uint32)a.size(), &p));
    QelTest::WriteIndices(p, a);
    return IndexBufferPtr(p);
}

std::vector<uint32> Values(const GFXIndexBuffer& o)
{
    std::vector<uint32> a;
    for (uint32 i = 0; i < o.GetCount(); i++) a.push_back(o.GetIndex(i));
    return a;
}

std::string Save(GFXIndexBuffer& o, bool* pOk = nullptr)
{
    return QelTest::SavedBytes(o, pOk);
}

} // namespace

TEST(GFXIndexBufferTest, CreateSetsCountsAndZeroesTheSystemCopy)
{
    IndexBufferPtr p = Make(2, {});
    GFXIndexBuffer* q = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, 6, &q));
    p.reset(q);
    EXPECT_EQ(6u, p->GetCount());
    EXPECT_EQ(6u, p->GetActiveCount());
    EXPECT_EQ(6u, p->GetShadowCount());
    EXPECT_EQ(2, p->GetIndexSize());
    EXPECT_EQ((std::vector<uint32>(6, 0)), Values(*p));
    EXPECT_EQ(0u, p->GetHardwareBuffer()) << "no device: the system copy alone";

    GFXIndexBuffer* e = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::CreateEmpty(&e));
    IndexBufferPtr pEmpty(e);
    EXPECT_EQ(4, pEmpty->GetIndexSize());
    EXPECT_EQ(0xFFFFFFFFu, pEmpty->GetHighestIndex());
    QelTest::LogCapture oLog;
    EXPECT_FALSE(pEmpty->Lock(GFXIndexBuffer::kLockModeRead));
    EXPECT_TRUE(oLog.Has('W', "Locking an empty index buffer"));
}

TEST(GFXIndexBufferTest, LockRangesAndTheIndexRangeOnUnlock)
{
    IndexBufferPtr p = Make(4, {5, 9, 7, 3});
    EXPECT_EQ(3u, p->GetLowestIndex());
    EXPECT_EQ(9u, p->GetHighestIndex());

    ASSERT_TRUE(p->Lock(GFXIndexBuffer::kLockModeWrite, 1, 2, GFXIndexBuffer::kLockOptionDiscard));
    EXPECT_EQ(4u, p->GetLockedOffset());
    EXPECT_EQ(8u, p->GetLockedSize());
    EXPECT_EQ(GFXIndexBuffer::kLockOptionDiscard, p->GetLockOption());
    const uint32 v = 20;
    memcpy(p->GetLockedData(), &v, 4);
    p->Unlock();
    EXPECT_EQ(20u, p->GetHighestIndex()) << "the whole buffer is scanned";
    EXPECT_EQ(0, p->GetLockMode());
    EXPECT_EQ(nullptr, p->GetLockedData());

    // A read lock changes nothing, even when the copy was written under it.
    ASSERT_TRUE(p->Lock(GFXIndexBuffer::kLockModeRead));
    const uint32 w = 1;
    memcpy(p->GetLockedData(), &w, 4);
    p->Unlock();
    EXPECT_EQ(3u, p->GetLowestIndex());

    // Ranges outside the buffer are refused.
    EXPECT_FALSE(p->Lock(GFXIndexBuffer::kLockModeRead, 3, 2));
    EXPECT_FALSE(p->Lock(GFXIndexBuffer::kLockModeRead, 4, 0));
    EXPECT_TRUE(p->Lock(GFXIndexBuffer::kLockModeRead, 3, 0));
    EXPECT_EQ(4u, p->GetLockedSize());
    p->Unlock();

    // A dynamic buffer's plain Unlock leaves the range alone.
    IndexBufferPtr d = Make(2, {1, 2, 3}, GFXIndexBuffer::kUsageDynamic);
    EXPECT_EQ(0u, d->GetLowestIndex());
    EXPECT_EQ(0xFFFFFFFFu, d->GetHighestIndex());
}

TEST(GFXIndexBufferTest, OptimizeNarrowsWhatFitsInSixteenBits)
{
    struct Case
    {
        uint8 iSize;
        std::vector<uint32> a;
        bool bResult;
        uint8 iSizeAfter;
    };
    const Case aCases[] = {
        {4, {0, 65535, 7}, true, 2},
        {4, {0, 65536, 7}, false, 4},
        {2, {0, 1, 2}, false, 2},
    };
    for (const Case& c : aCases)
    {
        IndexBufferPtr p = Make(c.iSize, c.a);
        EXPECT_EQ(c.bResult, p->Optimize(false)) << c.a[1];
        EXPECT_EQ(c.iSizeAfter, p->GetIndexSize());
        EXPECT_EQ(c.a, Values(*p));
        EXPECT_EQ((uint32)c.a.size(), p->GetCount());
    }
    IndexBufferPtr e = Make(4, {});
    EXPECT_FALSE(e->Optimize(true));
}

TEST(GFXIndexBufferTest, ReorderingMovesTheBestNeighbourNext)
{
    IndexBufferPtr p = Make(2, {0, 1, 2, 5, 6, 7, 1, 2, 3});
    EXPECT_TRUE(p->Optimize(true));
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 1, 2, 3, 5, 6, 7}), Values(*p));

    // Two candidates of equal score: the earlier one wins.
    IndexBufferPtr q = Make(2, {0, 1, 2, 8, 8, 8, 0, 5, 6, 1, 9, 9});
    EXPECT_TRUE(q->Optimize(true));
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 0, 5, 6, 8, 8, 8, 1, 9, 9}), Values(*q));

    // Already in place, or nothing shared: no change.
    IndexBufferPtr r = Make(2, {0, 1, 2, 3, 4, 5});
    EXPECT_FALSE(r->Optimize(true));
}

TEST(GFXIndexBufferTest, CopyRangeByBytesOrIndexByIndex)
{
    IndexBufferPtr pSource = Make(4, {1, 2, 65530, 4});
    IndexBufferPtr p16 = Make(2, {0, 0, 0, 0, 0});
    const uint32 iBase = 10;
    ASSERT_TRUE(p16->CopyRange(pSource.get(), 1, 2, 3, &iBase));
    EXPECT_EQ((std::vector<uint32>{0, 0, 12, 4, 14}), Values(*p16)) << "65540 keeps its low 16 bits";
    EXPECT_EQ(14u, p16->GetHighestIndex());

    IndexBufferPtr p32 = Make(4, {9, 9, 9, 9});
    ASSERT_TRUE(p32->CopyRange(pSource.get(), 0, 0, 4));
    EXPECT_EQ(Values(*pSource), Values(*p32));

    EXPECT_FALSE(p32->CopyRange(nullptr, 0, 0, 1));
    EXPECT_FALSE(p32->CopyRange(pSource.get(), 2, 0, 3)) << "source range too long";
    EXPECT_FALSE(p16->CopyRange(pSource.get(), 0, 3, 4)) << "destination range too long";
    EXPECT_EQ(0, pSource->GetLockMode()) << "the source is unlocked again";
}

TEST(GFXIndexBufferTest, ResizeKeepsThePrefix)
{
    IndexBufferPtr p = Make(2, {4, 5, 6});
    ASSERT_TRUE(p->Resize(5));
    EXPECT_EQ((std::vector<uint32>{4, 5, 6, 0, 0}), Values(*p));
    EXPECT_EQ(5u, p->GetActiveCount());
    ASSERT_TRUE(p->Resize(2));
    EXPECT_EQ((std::vector<uint32>{4, 5}), Values(*p));
    ASSERT_TRUE(p->Resize(0));
    EXPECT_EQ(0u, p->GetCount());
    EXPECT_EQ(nullptr, p->GetIndexData());
    EXPECT_TRUE(p->ChangeUsage(GFXIndexBuffer::kUsageStatic)) << "same usage";
}

TEST(GFXIndexBufferTest, SubRecordRoundTripsByteForByte)
{
    IndexBufferPtr p = Make(2, {3, 1, 2, 0xFFFF});
    const std::string s = Save(*p);
    EXPECT_EQ(Bytes().U32(0xFFFFFFFF).U8(1).U32(4).U8(2).U16(3).U16(1).U16(2).U16(0xFFFF).Str(), s);

    for (const std::string& sRecord :
         {s, Bytes().U32(0xFFFFFFFF).U8(1).U32(2).U8(4).U32(70000).U32(5).Str(),
          Bytes().U32(0xFFFFFFFF).U8(1).U32(0).U8(2).Str()})
    {
        MemoryFile oFile(sRecord);
        ASSERT_TRUE(oFile.IsOpen());
        GFXIndexBuffer* q = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::CreateEmpty(&q));
        IndexBufferPtr pLoaded(q);
        ASSERT_TRUE(pLoaded->Load(oFile.Get()));
        EXPECT_EQ(sRecord.size(), oFile.GetCursor());
        EXPECT_EQ(sRecord, Save(*pLoaded));
    }
}

TEST(GFXIndexBufferTest, OldFormLoads)
{
    // No marker and no version byte: count, size, indices; then a trailing
    // byte that must stay unread.
    MemoryFile oFile(Bytes().U32(3).U8(4).U32(7).U32(2).U32(9).U8(0xAB).Str());
    GFXIndexBuffer* q = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::CreateEmpty(&q));
    IndexBufferPtr p(q);
    ASSERT_TRUE(p->Load(oFile.Get()));
    EXPECT_EQ((std::vector<uint32>{7, 2, 9}), Values(*p));
    EXPECT_EQ(4, p->GetIndexSize());
    EXPECT_EQ(2u, p->GetLowestIndex());
    EXPECT_EQ(9u, p->GetHighestIndex());
    EXPECT_EQ(17u, oFile.GetCursor());

    // A count of 0 consumes the size byte and leaves no data.
    MemoryFile oEmpty(Bytes().U32(0).U8(2).U8(0xAB).Str());
    ASSERT_TRUE(p->Load(oEmpty.Get()));
    EXPECT_EQ(0u, p->GetCount());
    EXPECT_EQ(nullptr, p->GetIndexData());
    EXPECT_EQ(5u, oEmpty.GetCursor());
}

TEST(GFXIndexBufferTest, RecordsThatDoNotMatchTheirDataAreRefused)
{
    const std::string aRecords[] = {
        Bytes().U32(0xFFFFFFFF).U8(1).U32(4).U8(2).U16(1).U16(2).U16(3).Str(), // one index short
        Bytes().U32(0xFFFFFFFF).U8(1).U32(0x40000000).U8(4).Str(),             // count far past the data
        Bytes().U32(2).U8(3).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).Str(),         // index size 3
        Bytes().U32(0xFFFFFFFF).Str(),                                          // cut after the marker
    };
    for (const std::string& s : aRecords)
    {
        QelTest::LogCapture oLog;
        MemoryFile oFile(s);
        GFXIndexBuffer* q = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::CreateEmpty(&q));
        IndexBufferPtr p(q);
        EXPECT_FALSE(p->Load(oFile.Get())) << s.size();
        EXPECT_EQ(0u, p->GetCount());
        EXPECT_EQ(0u, p->GetActiveCount());
        EXPECT_EQ(nullptr, p->GetIndexData());
        EXPECT_EQ(1u, oLog.Count('W'));
    }
}

TEST(GFXIndexBufferTest, IndicesAreCheckedAgainstAVertexCount)
{
    IndexBufferPtr p = Make(2, {0, 3, 2});
    EXPECT_TRUE(p->IndicesFitVertexCount(4));
    EXPECT_FALSE(p->IndicesFitVertexCount(3));
    IndexBufferPtr e = Make(2, {});
    EXPECT_TRUE(e->IndicesFitVertexCount(0));
}
