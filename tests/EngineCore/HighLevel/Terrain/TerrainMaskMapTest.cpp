/*
 * Checks a square grid of byte weights through interpolated lookup, saving, loading and copying.
 * The tests fill their masks from a function of (i, j) and compare contents as raw byte strings. A
 * record is one byte for the side n, then n * n weights with i running fastest, so weight (i, j)
 * sits at i + n * j after the side byte. Saving can itself change a mask, so the round-trip test
 * saves first and checks size and weights afterwards.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::MemoryFile;

namespace
{

// A mask of side n whose weight (i, j) is fWeight(i, j).
TerrainMaskMap MakeMask(uint8 n, const std::function<uint8(int, int)>& fWeight)
{
    TerrainMaskMap o;
    // The size has to be set before any weight is written; with n = 0 the loops do nothing and the
    // mask stays empty.
    EXPECT_TRUE(o.SetSize(n));
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) o.SetWeight((uint8)i, (uint8)j, fWeight(i, j));
    return o;
}

// Takes a non-const mask because saving can collapse it: one holding only 255 has side 0
// afterwards.
std::string Save(TerrainMaskMap& o)
{
    QelTest::TempTree oTree;
    File oFile;
    EXPECT_TRUE(oFile.OpenForSave(oTree.Path("record").c_str(), true));
    EXPECT_TRUE(o.Save(oFile));
    return QelTest::WrittenBytes(oFile);
}

std::string Weights(const TerrainMaskMap& o)
{
    // The explicit count keeps weights of 0, which would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(o.GetWeights().GetItems()), o.GetWeights().GetCount());
}

} // namespace

TEST(TerrainMaskMapTest, LookupsCoverCells)
{
    // Column 0 holds 0 and column 1 holds 255; the same along rows.
    const TerrainMaskMap oColumns = MakeMask(2, [](int i, int) { return i ? 255 : 0; });
    const TerrainMaskMap oRows = MakeMask(2, [](int, int j) { return j ? 255 : 0; });
    struct Case
    {
        float f, fExpected;
    };
    // With side 2, f lands at cell position f * 2: 0.125 is a quarter of the way from 0 to 255 and
    // gives 0.25. From 0.5 on, the last cell's value holds, so 0.75 and 1.0 also give 1.
    const Case aCases[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 1.0f}, {1.0f, 1.0f}, {0.125f, 0.25f}};
    for (const Case& c : aCases)
    {
        EXPECT_NEAR(c.fExpected, oColumns.GetInterpolatedValue(c.f, 0.3f), 1e-6f) << c.f;
        EXPECT_NEAR(c.fExpected, oRows.GetInterpolatedValue(0.3f, c.f), 1e-6f) << c.f;
    }
    // An empty mask reads as full weight everywhere, which is why an all-255 mask can be saved as
    // an empty one without loss.
    const TerrainMaskMap oEmpty;
    EXPECT_EQ(1.0f, oEmpty.GetInterpolatedValue(0.0f, 0.0f));
    EXPECT_EQ(1.0f, oEmpty.GetInterpolatedValue(0.7f, 0.2f));
}

TEST(TerrainMaskMapTest, RecordsAndTheFullMask)
{
    struct Case
    {
        const char* pWhat;
        uint8 n;
        std::function<uint8(int, int)> fWeight;
        std::string sRecord;
        uint8 iSizeAfter;
    };
    const Case aCases[] = {
        {"all 255 saves as the empty mask", 3, [](int, int) { return 255; }, std::string(1, '\0'), 0},
        {"one weight below 255 keeps every byte",
         2,
         [](int i, int j) { return i == 1 && j == 1 ? 254 : 255; },
         Bytes().U8(2).U8(255).U8(255).U8(255).U8(254).Str(),
         2},
        {"weights in element order", 2, [](int i, int j) { return 10 * i + j; }, Bytes().U8(2).U8(0).U8(10).U8(1).U8(11).Str(), 2},
        {"empty", 0, [](int, int) { return 0; }, std::string(1, '\0'), 0},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        TerrainMaskMap o = MakeMask(c.n, c.fWeight);
        EXPECT_EQ(c.sRecord, Save(o));
        EXPECT_EQ(c.iSizeAfter, o.GetSize());
        EXPECT_EQ((uint32)c.iSizeAfter * c.iSizeAfter, o.GetWeights().GetCount());

        // The extra bytes show that loading stops at the end of its record: after 5 bytes for side
        // 2, after 1 for an empty mask.
        MemoryFile oIn(c.sRecord + "tail");
        // Starts out filled, so the load must replace old weights, even when the record is empty.
        TerrainMaskMap oLoaded = MakeMask(3, [](int, int) { return 7; });
        ASSERT_TRUE(oLoaded.Load(oIn.Get()));
        EXPECT_EQ(c.sRecord.size(), oIn.GetCursor());
        EXPECT_EQ(c.iSizeAfter, oLoaded.GetSize());
        EXPECT_EQ(Weights(o), Weights(oLoaded));
    }
}

TEST(TerrainMaskMapTest, RecordsCutShortFailAndLeaveTheMaskEmpty)
{
    // No side byte at all; side 3 with 5 of its 9 weights; side 255 with 1 of its 65025.
    for (const std::string& s : {std::string(), Bytes().U8(3).U8(1).U8(2).U8(3).U8(4).U8(5).Str(),
                                 Bytes().U8(255).U8(1).Str()})
    {
        SCOPED_TRACE(s.size());
        QelTest::LogCapture oLog;
        MemoryFile oIn(s);
        TerrainMaskMap o = MakeMask(2, [](int, int) { return 9; });
        EXPECT_FALSE(o.Load(oIn.Get()));
        EXPECT_EQ(1u, oLog.Count('E'));
        EXPECT_EQ(0, o.GetSize());
        EXPECT_EQ(0u, o.GetWeights().GetCount());
    }
}

TEST(TerrainMaskMapTest, CopyTakesTheSourceSizeAndBytes)
{
    const TerrainMaskMap oSmall = MakeMask(2, [](int i, int j) { return 1 + i + 2 * j; });
    const TerrainMaskMap oLarge = MakeMask(4, [](int i, int j) { return 100 + i + 4 * j; });
    const TerrainMaskMap oEmpty;
    struct Case
    {
        const char* pWhat;
        // Only the starting content: it is copied into a fresh mask, so the shared masks stay
        // unchanged between cases.
        const TerrainMaskMap* pTarget;
        const TerrainMaskMap* pSource;
    };
    const Case aCases[] = {
        {"larger into smaller", &oSmall, &oLarge},
        {"smaller into larger", &oLarge, &oSmall},
        {"same size", &oLarge, &oLarge},
        {"empty into full", &oLarge, &oEmpty},
        {"full into empty", &oEmpty, &oSmall},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        TerrainMaskMap o;
        ASSERT_TRUE(o.Copy(*c.pTarget));
        ASSERT_TRUE(o.Copy(*c.pSource));
        EXPECT_EQ(c.pSource->GetSize(), o.GetSize());
        EXPECT_EQ(Weights(*c.pSource), Weights(o));
    }
    // Copying a mask onto itself must keep its size and all four weights.
    TerrainMaskMap oSelf = MakeMask(2, [](int, int) { return 3; });
    ASSERT_TRUE(oSelf.Copy(oSelf));
    EXPECT_EQ(std::string(4, '\3'), Weights(oSelf));
}
