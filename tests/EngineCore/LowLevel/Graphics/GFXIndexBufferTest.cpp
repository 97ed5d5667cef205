/*
 * Checks index buffers without a graphics device: creation, locking, narrowing and reordering,
 * range copies, resizing, and the record that Save writes and Load reads. Most tests build a
 * buffer from a list of indices through Make, act on it, and compare what Values reads back with a
 * list worked out by hand. Buffers are held in an owning pointer that releases them, so a test
 * that stops early still gives its references back. The one state shared beyond a test is the
 * memory failure hook, which has to be taken out again after use.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/MemoryFailureTest.h"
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

// The buffer is reference counted, so the owning pointer gives its reference back through Release
// instead of deleting the object.
struct Released
{
    void operator()(GFXIndexBuffer* p) const
    {
        if (p) p->Release();
    }
};
using IndexBufferPtr = std::unique_ptr<GFXIndexBuffer, Released>;

// Creates a buffer of a.size() indices and fills it. EXPECT is used since ASSERT needs a function
// returning void. The default usage is static because such a buffer has its index range worked out
// when it is filled; a dynamic one keeps the widest range.
IndexBufferPtr Make(uint8 iSize, const std::vector<uint32>& a, uint8 iUsage = GFXIndexBuffer::kUsageStatic)
{
    GFXIndexBuffer* p = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(iSize, iUsage, 0, (uint32)a.size(), &p));
    QelTest::WriteIndices(p, a);
    return IndexBufferPtr(p);
}

// Widens each index to 32 bits, so buffers of either index size compare with the same kind of
// list.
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
    // An empty buffer comes first, so that the reset below has something to release when it takes
    // over the second one.
    IndexBufferPtr p = Make(2, {});
    GFXIndexBuffer* q = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, 6, &q));
    p.reset(q);
    EXPECT_EQ(6u, p->GetCount());
    EXPECT_EQ(6u, p->GetActiveCount());
    EXPECT_EQ(6u, p->GetShadowCount());
    EXPECT_EQ(2, p->GetIndexSize());
    // Nothing was written to this buffer, so the six zeros come from Create itself.
    EXPECT_EQ((std::vector<uint32>(6, 0)), Values(*p));
    EXPECT_EQ(0u, p->GetHardwareBuffer()) << "no device: the system copy alone";

    GFXIndexBuffer* e = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::CreateEmpty(&e));
    IndexBufferPtr pEmpty(e);
    EXPECT_EQ(4, pEmpty->GetIndexSize());
    // With no indices scanned the highest index is the largest 32-bit value, a bound that leaves
    // nothing out.
    EXPECT_EQ(0xFFFFFFFFu, pEmpty->GetHighestIndex());
    // The capture must exist before the Lock whose warning it is to hold.
    QelTest::LogCapture oLog;
    EXPECT_FALSE(pEmpty->Lock(GFXIndexBuffer::kLockModeRead));
    EXPECT_TRUE(oLog.Has('W', "Locking an empty index buffer"));
}

TEST(GFXIndexBufferTest, LockRangesAndTheIndexRangeOnUnlock)
{
    IndexBufferPtr p = Make(4, {5, 9, 7, 3});
    EXPECT_EQ(3u, p->GetLowestIndex());
    EXPECT_EQ(9u, p->GetHighestIndex());

    // The arguments are first index and count: index 1 at 4 bytes each gives offset 4, and 2
    // indices give 8 bytes.
    ASSERT_TRUE(p->Lock(GFXIndexBuffer::kLockModeWrite, 1, 2, GFXIndexBuffer::kLockOptionDiscard));
    EXPECT_EQ(4u, p->GetLockedOffset());
    EXPECT_EQ(8u, p->GetLockedSize());
    EXPECT_EQ(GFXIndexBuffer::kLockOptionDiscard, p->GetLockOption());
    const uint32 v = 20;
    memcpy(p->GetLockedData(), &v, 4);
    p->Unlock();
    // The write replaced the old highest, 9, so the buffer is now 5, 20, 7, 3.
    EXPECT_EQ(20u, p->GetHighestIndex()) << "the whole buffer is scanned";
    EXPECT_EQ(0, p->GetLockMode());
    EXPECT_EQ(nullptr, p->GetLockedData());

    // A read lock changes nothing, even when the copy was written under it.
    ASSERT_TRUE(p->Lock(GFXIndexBuffer::kLockModeRead));
    // A 1 would become the lowest index if this Unlock scanned the buffer; the lowest stays 3
    // because only the end of a write lock updates the range.
    const uint32 w = 1;
    memcpy(p->GetLockedData(), &w, 4);
    p->Unlock();
    EXPECT_EQ(3u, p->GetLowestIndex());

    // Ranges outside the buffer are refused.
    EXPECT_FALSE(p->Lock(GFXIndexBuffer::kLockModeRead, 3, 2));
    // The first index must lie inside the buffer even when the count is 0; 4 is one past the last.
    EXPECT_FALSE(p->Lock(GFXIndexBuffer::kLockModeRead, 4, 0));
    // A count of 0 means up to the end: from index 3 of 4 that is one index, hence 4 bytes.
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
    // 65535 is the largest value 16 bits hold, so 65536 in the second row keeps the whole buffer
    // at 4 bytes. The third row has nothing to narrow, and the result is true only when something
    // changed.
    const Case aCases[] = {
        {4, {0, 65535, 7}, true, 2},
        {4, {0, 65536, 7}, false, 4},
        {2, {0, 1, 2}, false, 2},
    };
    for (const Case& c : aCases)
    {
        IndexBufferPtr p = Make(c.iSize, c.a);
        // False leaves out the reordering, so the order must be unchanged and only the index size
        // may differ.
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
    // Each triangle in turn is followed by the first later one whose corners
    // match most of its own, a corner counted once per equal corner.
    struct Case
    {
        const char* pWhat;
        uint8 iSize;
        std::vector<uint32> a;
        std::vector<uint32> aAfter;
        bool bMoved;
    };
    // The best later triangle changes places with the one in the next slot; those between do not
    // shift. In "a moved triangle moves again", (1 2 3) scores 2 after (0 1 2) and swaps with (7 8
    // 9), which lands last. Then (2 3 9) scores 2 after (1 2 3) and swaps with (3 4 5). After (2 3
    // 9) both remaining triangles score 1, so the earlier (3 4 5) stays. The 32-bit row uses
    // values above 65535, so its true result cannot come from narrowing.
    const Case aCases[] = {
        {"best neighbour", 2, {0, 1, 2, 5, 6, 7, 1, 2, 3}, {0, 1, 2, 1, 2, 3, 5, 6, 7}, true},
        {"32-bit indices",
         4,
         {70000, 70001, 70002, 70005, 70006, 70007, 70001, 70002, 70003},
         {70000, 70001, 70002, 70001, 70002, 70003, 70005, 70006, 70007},
         true},
        {"equal scores: the earlier wins",
         2,
         {0, 1, 2, 8, 8, 8, 0, 5, 6, 1, 9, 9},
         {0, 1, 2, 0, 5, 6, 8, 8, 8, 1, 9, 9},
         true},
        {"a moved triangle moves again",
         2,
         {0, 1, 2, 7, 8, 9, 3, 4, 5, 2, 3, 9, 1, 2, 3},
         {0, 1, 2, 1, 2, 3, 2, 3, 9, 3, 4, 5, 7, 8, 9},
         true},
        // 4 twice in (4 4 1): (4 8 9) scores 2 and beats (1 8 9); then the
        // degenerate (9 9 9) scores 3 after (4 8 9) and beats (1 8 9) again.
        {"repeated vertex",
         2,
         {4, 4, 1, 9, 9, 9, 1, 8, 9, 4, 8, 9},
         {4, 4, 1, 4, 8, 9, 9, 9, 9, 1, 8, 9},
         true},
        // The two trailing indices are no triangle and stay where they are.
        {"degenerate triangle",
         2,
         {0, 0, 0, 5, 6, 7, 7, 0, 5, 0, 6},
         {0, 0, 0, 7, 0, 5, 5, 6, 7, 0, 6},
         true},
        {"nothing shared", 2, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, false},
        {"already in place", 2, {0, 1, 2, 2, 1, 3, 3, 4, 5}, {0, 1, 2, 2, 1, 3, 3, 4, 5}, false},
        {"one triangle", 2, {2, 1, 2, 1}, {2, 1, 2, 1}, false},
    };
    for (const Case& c : aCases)
    {
        IndexBufferPtr p = Make(c.iSize, c.a);
        EXPECT_EQ(c.bMoved, p->Optimize(true)) << c.pWhat;
        EXPECT_EQ(c.aAfter, Values(*p)) << c.pWhat;
        EXPECT_EQ(c.iSize, p->GetIndexSize()) << c.pWhat;
    }

    // Without memory for the reordering the order stays as it is.
    IndexBufferPtr p = Make(2, {0, 1, 2, 5, 6, 7, 1, 2, 3});
    // Installed after Make, so only the reordering is hit, and limited to the buffer's own
    // category, so other allocations still succeed.
    SetMemoryFailureTest([](uint32, uint8 iCategory, const char*, uint32)
                         { return iCategory == GFXIndexBuffer::kMemoryCategory; });
    QelTest::LogCapture oLog;
    const bool bMoved = p->Optimize(true);
    // The hook is global: it comes out before the checks, with the result kept in bMoved.
    SetMemoryFailureTest(nullptr);
    EXPECT_FALSE(bMoved);
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 5, 6, 7, 1, 2, 3}), Values(*p));
    EXPECT_TRUE(oLog.HasPart('W', "reorder"));
}

TEST(GFXIndexBufferTest, CopyRangeByBytesOrIndexByIndex)
{
    IndexBufferPtr pSource = Make(4, {1, 2, 65530, 4});
    IndexBufferPtr p16 = Make(2, {0, 0, 0, 0, 0});
    const uint32 iBase = 10;
    // Source indices 1 to 3 go to destination 2 to 4, each plus 10: 2 becomes 12, 65530 becomes
    // 65540, which is 4 in 16 bits, and 4 becomes 14.
    ASSERT_TRUE(p16->CopyRange(pSource.get(), 1, 2, 3, &iBase));
    EXPECT_EQ((std::vector<uint32>{0, 0, 12, 4, 14}), Values(*p16)) << "65540 keeps its low 16 bits";
    EXPECT_EQ(14u, p16->GetHighestIndex());

    IndexBufferPtr p32 = Make(4, {9, 9, 9, 9});
    // Equal index sizes and no base to add: the values arrive unchanged.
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
    // Resizing to 0 gives up the data altogether, so the pointer is null and not merely unused.
    ASSERT_TRUE(p->Resize(0));
    EXPECT_EQ(0u, p->GetCount());
    EXPECT_EQ(nullptr, p->GetIndexData());
    EXPECT_TRUE(p->ChangeUsage(GFXIndexBuffer::kUsageStatic)) << "same usage";
}

TEST(GFXIndexBufferTest, SubRecordRoundTripsByteForByte)
{
    IndexBufferPtr p = Make(2, {3, 1, 2, 0xFFFF});
    const std::string s = Save(*p);
    // Marker, version 1, count, index size, then the indices at that size.
    EXPECT_EQ(Bytes().U32(0xFFFFFFFF).U8(1).U32(4).U8(2).U16(3).U16(1).U16(2).U16(0xFFFF).Str(), s);

    // The last record has no indices but an index size of 2. An empty buffer starts at 4, so the
    // size must be taken from the record to be saved back the same.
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
    // Count 4, size 1 and three indices of 4 bytes make 17; the trailing byte lies just after.
    EXPECT_EQ(17u, oFile.GetCursor());

    // A count of 0 consumes the size byte and leaves no data.
    MemoryFile oEmpty(Bytes().U32(0).U8(2).U8(0xAB).Str());
    // The same buffer is loaded again, so the three indices from before must be gone afterwards.
    ASSERT_TRUE(p->Load(oEmpty.Get()));
    EXPECT_EQ(0u, p->GetCount());
    EXPECT_EQ(nullptr, p->GetIndexData());
    EXPECT_EQ(5u, oEmpty.GetCursor());
}

TEST(GFXIndexBufferTest, RecordsThatDoNotMatchTheirDataAreRefused)
{
    // The count 0x40000000 times 4 bytes is 2 to the power 32, which wraps to 0 in 32 bits, so a
    // size computed that way would seem to fit. The record of index size 3 does hold its 2 times 3
    // bytes, which leaves the size itself as the reason to refuse it.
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
    // The highest index is 3, so 4 vertices are the fewest that suffice. An empty buffer fits even
    // 0 vertices.
    EXPECT_TRUE(p->IndicesFitVertexCount(4));
    EXPECT_FALSE(p->IndicesFitVertexCount(3));
    IndexBufferPtr e = Make(2, {});
    EXPECT_TRUE(e->IndicesFitVertexCount(0));
}
