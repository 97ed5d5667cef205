/*
 * Builds small terrain maps in memory and checks the record they save to, the state they load back
 * to, and the lookups, normals and relaxed coordinates computed from them. MakeMap fills a map
 * from a height function, Save turns it into a byte string, and Header together with Bytes spells
 * out by hand what that string must equal. Loading runs the other way: a byte string goes into a
 * MemoryFile, the map reads it, and the getters and the file's cursor are checked. Saving also
 * rounds the heights held by the map to hundredths, so a test that saves first sees rounded
 * heights afterwards.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::MemoryFile;

namespace
{

// Tight enough for components expected to be exactly 0 or 1, which survive packing into a signed
// byte. Other directions lose up to one step of 1/127 and need a wider tolerance.
const float kTolerance = 0.000001f;

// A map of side n whose sample (i, j) gets height fHeight(i, j) and the
// normal (0, 1, 0).
TerrainGeometryMap MakeMap(uint8 n, const std::function<float(int, int)>& fHeight, uint8 iUnit = 1)
{
    TerrainGeometryMap o;
    // The size has to come first, because Clear and SetHeight do nothing on a map without samples.
    // The upward normal set by Clear is why the x and z bytes are 0 in most expected records.
    EXPECT_TRUE(o.SetSize(n));
    o.SetUnitSize(iUnit);
    o.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) o.SetHeight((uint8)i, (uint8)j, fHeight(i, j));
    return o;
}

std::string Save(TerrainGeometryMap& o)
{
    // The tree is declared before the file so that it outlives it: locals are destroyed in reverse
    // order. The bytes are copied into the returned string before either one goes.
    QelTest::TempTree oTree;
    File oFile;
    EXPECT_TRUE(oFile.OpenForSave(oTree.Path("record").c_str(), true));
    EXPECT_TRUE(o.Save(oFile));
    return QelTest::WrittenBytes(oFile);
}

// The record's header as Save writes it: version 1.
Bytes Header(uint8 n, uint8 iFlags, uint8 iUnit = 1, uint8 iExtra = 0)
{
    // Five bytes in the order version, side, unit size, flags, extra byte. In the flags, 1 stands
    // for byte heights, 2 for 16-bit heights and neither for floats. Callers append the base
    // height, which only the two stepped forms have, and then the 16-bit sample count.
    return Bytes().U8(1).U8(n).U8(iUnit).U8(iFlags).U8(iExtra);
}

void ExpectNear(const Vector3& vExpected, const Vector3& v, float fTolerance)
{
    EXPECT_NEAR(vExpected.x, v.x, fTolerance);
    EXPECT_NEAR(vExpected.y, v.y, fTolerance);
    EXPECT_NEAR(vExpected.z, v.z, fTolerance);
}

} // namespace

//------------------------------------------------------------------------------
// Record
//------------------------------------------------------------------------------
TEST(TerrainGeometryMapTest, SaveChoosesTheHeightWidthFromTheRoundedSpan)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* pWhat;
        std::vector<float> aHeights; // 2 x 2, element order
        std::string sExpected;
        // Heights the map itself must hold after Save, which rounds them in place: -0.125 becomes
        // -0.13 in memory as well as in the record.
        std::vector<float> aKept;
    };
    // Stepped heights count hundredths above the lowest sample. With base 1, the height 1.5 is
    // step 50 and 3.5 is step 250, which still fits a byte; with base -100, the height 500 is step
    // 60000 and needs 16 bits. A span of 1000.13 exceeds 65535 steps, so floats are written
    // without a base. Halves round down: -12.5 hundredths become -13 and 12.5 become 12. As a
    // float 0.53 lies slightly below 0.53, so plain truncation could give step 52 instead of 53.
    const Case aCases[] = {
        {"span under 2.55: byte steps above the base",
         {1.0f, 1.5f, 3.5f, 2.25f},
         Header(2, 1).F32(1.0f).U16(4).U8(0).U8(0).U8(0).U8(50).U8(0).U8(0).U8(250).U8(0).U8(0).U8(125).U8(0).U8(0).Str(),
         {1.0f, 1.5f, 3.5f, 2.25f}},
        {"span under 655.35: 16-bit steps",
         {-100.0f, 0.0f, 500.0f, 12.5f},
         Header(2, 2)
             .F32(-100.0f)
             .U16(4)
             .U16(0).U8(0).U8(0)
             .U16(10000).U8(0).U8(0)
             .U16(60000).U8(0).U8(0)
             .U16(11250).U8(0).U8(0)
             .Str(),
         {-100.0f, 0.0f, 500.0f, 12.5f}},
        {"wider: floats, a fraction of exactly one half rounding down",
         {0.0f, 1000.0f, -0.125f, 0.125f},
         Header(2, 0).U16(4).F32(0.0f).U8(0).U8(0).F32(1000.0f).U8(0).U8(0).F32(-0.13f).U8(0).U8(0).F32(0.12f).U8(0).U8(0).Str(),
         {0.0f, 1000.0f, -0.13f, 0.12f}},
        {"a step just below a whole number stores the nearest one",
         {0.0f, 0.53f, 0.0f, 0.0f},
         Header(2, 1).F32(0.0f).U16(4).U8(0).U8(0).U8(0).U8(53).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).Str(),
         {0.0f, 0.53f, 0.0f, 0.0f}},
        {"a negative zero goes as zero",
         {-0.0f, 0.5f, 0.0f, 0.0f},
         Header(2, 1).F32(0.0f).U16(4).U8(0).U8(0).U8(0).U8(50).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).Str(),
         {0.0f, 0.5f, 0.0f, 0.0f}},
        {"a span too wide for 32 bits: floats",
         {-1e30f, 1e30f, 0.0f, 0.0f},
         Header(2, 0).U16(4).F32(-1e30f).U8(0).U8(0).F32(1e30f).U8(0).U8(0).F32(0.0f).U8(0).U8(0).F32(0.0f).U8(0).U8(0).Str(),
         {-1e30f, 1e30f, 0.0f, 0.0f}},
        {"a height that is not a number: floats",
         {fNaN, 1.0f, 1.0f, 1.0f},
         Header(2, 0).U16(4).F32(fNaN).U8(0).U8(0).F32(1.0f).U8(0).U8(0).F32(1.0f).U8(0).U8(0).F32(1.0f).U8(0).U8(0).Str(),
         {fNaN, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        TerrainGeometryMap o = MakeMap(2, [&](int i, int j) { return c.aHeights[i + 2 * j]; });
        // Saving comes before the height checks on purpose, because they look at what Save left in
        // the map.
        EXPECT_EQ(c.sExpected, Save(o));
        for (int k = 0; k < 4; k++)
        {
            const float h = o.GetHeight((uint8)(k % 2), (uint8)(k / 2));
            // NaN compares unequal even to itself, so it needs a test of its own.
            if (std::isnan(c.aKept[k])) EXPECT_TRUE(std::isnan(h));
            else EXPECT_EQ(c.aKept[k], h) << "sample " << k;
        }

        // What was written loads and saves again byte for byte.
        MemoryFile oIn(c.sExpected);
        TerrainGeometryMap oLoaded;
        ASSERT_TRUE(oLoaded.Load(oIn.Get()));
        // The loaded heights already lie on hundredths, so the second save must find the same
        // base, width and steps. For the negative zero case this byte comparison matters, since -0
        // and 0 compare equal as floats but differ in their bits.
        EXPECT_EQ(c.sExpected, Save(oLoaded));
    }

    // With no samples the base is the value the search for the minimum starts from, the largest
    // float. The byte form is chosen and the count is 0.
    TerrainGeometryMap oEmpty;
    EXPECT_EQ(Header(0, 1).F32(3.4028235e38f).U16(0).Str(), Save(oEmpty));
}

TEST(TerrainGeometryMapTest, EveryStepComesBackFromTheRecordAndStaysThroughResaves)
{
    // Byte steps and 16-bit steps above a base that is not a whole number.
    struct Case
    {
        const char* pWhat;
        float fBase;
        float fStep;
    };
    // With 256 samples the largest offsets are 255 x 0.01 = 2.55 and 255 x 2.57 = 655.35. These
    // are steps 255 and 65535, the very ends of what 8 and 16 bits can count.
    const Case aCases[] = {{"bytes", 3.71f, 0.01f}, {"16 bits", -7.43f, 2.57f}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The flat index i + 16 j runs from 0 to 255, so each sample gets its own multiple of the
        // step.
        auto fHeight = [&](int i, int j) { return c.fBase + (float)(i + 16 * j) * c.fStep; };
        TerrainGeometryMap o = MakeMap(16, fHeight);
        const std::string sFirst = Save(o);
        std::string sSaved = sFirst;
        // Each cycle loads what the previous one saved but compares with the very first record, so
        // an error that creeps up by a little per save is caught too.
        for (int iCycle = 0; iCycle < 3; iCycle++)
        {
            MemoryFile oIn(sSaved);
            TerrainGeometryMap oLoaded;
            ASSERT_TRUE(oLoaded.Load(oIn.Get()));
            // The tolerance is a tenth of a hundredth, so a height that lands one step off fails.
            for (int k = 0; k < 256; k++)
                ASSERT_NEAR(fHeight(k % 16, k / 16), oLoaded.GetHeight((uint8)(k % 16), (uint8)(k / 16)), 1e-3f)
                    << "sample " << k << ", cycle " << iCycle;
            sSaved = Save(oLoaded);
            ASSERT_EQ(sFirst, sSaved) << "cycle " << iCycle;
        }
    }
}

TEST(TerrainGeometryMapTest, SaveKeepsTheOtherFieldsAndWritesNormalsAsXAndZ)
{
    TerrainGeometryMap o = MakeMap(1, [](int, int) { return 2.0f; }, 7);
    // The 16-bit flag is set deliberately wrong for this map: one sample has a span of 0 and fits
    // bytes, so Save must drop the flag and set 1 instead, turning 0x12 into 0x11.
    o.SetStorageFlags(0x10 | TerrainGeometryMap::kStorageHeightsUInt16);
    o.SetExtraByte(0xAB);
    // Half of 127 is 63.5, which truncates towards zero to 63 and -63. The y component is not
    // written at all, because a loader can rebuild it from the other two.
    o.SetNormal(0, 0, Vector3(0.5f, 0.7f, -0.5f));
    // Bit 1 is chosen anew; bit 4 is carried.
    EXPECT_EQ(Header(1, 0x11, 7, 0xAB).F32(2.0f).U16(1).U8(0).U8(63).U8((uint8)-63).Str(), Save(o));
}

TEST(TerrainGeometryMapTest, OldAndNewRecordsLoadWithTheirNormals)
{
    struct Case
    {
        const char* pWhat;
        std::string sRecord;
        std::vector<int> aNormal; // x, y, z of sample 1
    };
    // The flags are 0, so each record holds a float height without a base. Where y is missing it
    // is the square root of 127² - x² - z²: for 90 and -50 that is the root of 16129 - 8100 - 2500
    // = 5529, about 74.36, cut to 74. For 127 and 127 the difference is negative and y becomes 0.
    // The version 0 bytes 10, 20, 30 are far from unit length and are still taken as they are.
    const Case aCases[] = {
        {"version 0 stores all three bytes",
         Bytes().U8(0).U8(1).U8(3).U8(0).U8(9).U16(1).F32(4.5f).U8(10).U8(20).U8(30).Str(),
         {10, 20, 30}},
        {"version 1 rebuilds y from x = 0, z = 0",
         Bytes().U8(1).U8(1).U8(3).U8(0).U8(9).U16(1).F32(4.5f).U8(0).U8(0).Str(),
         {0, 127, 0}},
        {"version 1 rebuilds y, truncated",
         Bytes().U8(1).U8(1).U8(3).U8(0).U8(9).U16(1).F32(4.5f).U8(90).U8((uint8)-50).Str(),
         {90, 74, -50}},
        {"version 1 with x and z beyond the unit sphere gives y = 0",
         Bytes().U8(1).U8(1).U8(3).U8(0).U8(9).U16(1).F32(4.5f).U8(127).U8(127).Str(),
         {127, 0, 127}},
        {"any other version reads as version 1",
         Bytes().U8(7).U8(1).U8(3).U8(0).U8(9).U16(1).F32(4.5f).U8(0).U8(0).Str(),
         {0, 127, 0}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The extra text gives a reader that takes too much something to run into; the cursor must
        // stop exactly at the end of the record.
        MemoryFile oIn(c.sRecord + "tail");
        TerrainGeometryMap o;
        ASSERT_TRUE(o.Load(oIn.Get()));
        EXPECT_EQ(c.sRecord.size(), oIn.GetCursor());
        EXPECT_EQ(1, o.GetSize());
        EXPECT_EQ(3, o.GetUnitSize());
        EXPECT_EQ(9, o.GetExtraByte());
        EXPECT_EQ(4.5f, o.GetHeight(0, 0));
        // The packed bytes are compared rather than GetNormal, so no conversion to float can hide
        // a difference.
        const TerrainGeometryMap::Element& e = o.GetElements()[0];
        EXPECT_EQ(c.aNormal, (std::vector<int>{e.iNormalX, e.iNormalY, e.iNormalZ}));
    }
}

TEST(TerrainGeometryMapTest, BorderOnlyNormalsAreRebuiltInsideOnLoad)
{
    // A 4 x 4 map whose border normals are stored and whose 4 interior ones
    // come from the heights.
    auto fHeight = [](int i, int j) { return 0.25f * (float)(i * i) + (float)j - 0.5f * (float)(i * j); };
    Bytes oRecord;
    // Neither height flag is set, so the heights follow as floats and no base stands before the
    // count.
    oRecord.U8(1).U8(4).U8(2).U8(TerrainGeometryMap::kStorageBorderNormalsOnly).U8(0).U16(16);
    int iStoredNormals = 0;
    for (int k = 0; k < 16; k++)
    {
        const int i = k % 4, j = k / 4;
        oRecord.F32(fHeight(i, j));
        // Border samples take 4 + 2 bytes and interior ones only 4, so the record is 7 + 12 x 6 +
        // 4 x 4 = 95 bytes long. A reader that expected a normal for an interior sample would lose
        // its place, which the cursor check below would show.
        if (i == 0 || i == 3 || j == 0 || j == 3)
        {
            oRecord.U8(40).U8((uint8)-30);
            iStoredNormals++;
        }
    }
    // Guards the fixture itself: 16 samples less the inner 2 x 2 leave 12.
    ASSERT_EQ(12, iStoredNormals);
    MemoryFile oIn(oRecord.Str());
    TerrainGeometryMap oLoaded;
    ASSERT_TRUE(oLoaded.Load(oIn.Get()));
    EXPECT_EQ(oRecord.Str().size(), oIn.GetCursor());

    // The reference has the same heights and the same unit size of 2, since the slope, and with it
    // the normal, depends on the spacing.
    TerrainGeometryMap oFull = MakeMap(4, fHeight, 2);
    oFull.ComputeNormals(false);
    for (int k = 0; k < 16; k++)
    {
        const uint8 i = (uint8)(k % 4), j = (uint8)(k / 4);
        SCOPED_TRACE(k);
        const bool bBorder = i == 0 || i == 3 || j == 0 || j == 3;
        if (bBorder) EXPECT_EQ(40, oLoaded.GetElements()[k].iNormalX);
        else EXPECT_EQ(oFull.GetNormal(i, j), oLoaded.GetNormal(i, j));
    }
    // Without this the comparison above could pass on normals that were simply left pointing up.
    EXPECT_NE(Vector3(0.0f, 1.0f, 0.0f), oLoaded.GetNormal(1, 1).GetNormalized()) << "the surface is curved";

    // Sample 15 is the corner (3, 3), the last one read, so its bytes are right only if all
    // samples before it took the correct number of bytes.
    EXPECT_EQ(40, oLoaded.GetElements()[15].iNormalX);
    EXPECT_EQ(-30, oLoaded.GetElements()[15].iNormalZ);

    // Saved again (heights 0 to 3: 16-bit steps), with 12 normals.
    const std::string sSaved = Save(oLoaded);
    // The first 11 bytes are 5 of header, 4 of base and 2 of count. The border flag 8 is carried
    // over while the height width is chosen anew.
    EXPECT_EQ(Header(4, 8 | 2, 2).F32(0.0f).U16(16).Str(), sSaved.substr(0, 11));
    EXPECT_EQ(11u + 16 * 2 + 12 * 2, sSaved.size());
}

TEST(TerrainGeometryMapTest, RecordsThatDoNotMatchTheirDataLeaveTheMapEmpty)
{
    const std::string sMarker = "next";
    struct Case
    {
        const char* pWhat;
        std::string sRecord;
        bool bResult;
        // Where the reader must stand after the record (-1: anywhere).
        int iEnd;
    };
    // Three samples of 3 bytes each, where a side of 2 calls for 4 samples.
    const std::string sThreeForTwo = Bytes().U8(1).U8(2).U8(1).U8(1).U8(0).F32(0.0f).U16(3).U8(1).U8(0).U8(0).U8(2)
                                         .U8(0).U8(0).U8(3).U8(0).U8(0).Str();
    // Side 0 with border-only normals: each of the two samples keeps its
    // normal.
    const std::string sTwoForNone =
        Bytes().U8(1).U8(0).U8(1).U8(8).U8(0).U16(2).F32(1.0f).U8(0).U8(0).F32(2.0f).U8(0).U8(0).Str();
    // Two kinds of mismatch end differently. When the count is wrong but its samples are present,
    // Load reads past them and returns true, so whatever follows in the file can still be read.
    // When the bytes run out it returns false: 65025 is the right count for a side of 255 but only
    // 4 bytes follow, a sample of 6 bytes has 5, and the third case has one byte left for a 16-bit
    // count.
    const Case aCases[] = {
        {"3 samples for a side of 2", sThreeForTwo + sMarker, true, (int)sThreeForTwo.size()},
        {"2 samples for a side of 0", sTwoForNone + sMarker, true, (int)sTwoForNone.size()},
        {"more samples than bytes", Bytes().U8(1).U8(255).U8(1).U8(0).U8(0).U16(65025).F32(1.0f).Str(), false, -1},
        {"a sample cut short", Bytes().U8(1).U8(1).U8(1).U8(0).U8(0).U16(1).F32(1.0f).U8(0).Str(), false, -1},
        {"a header cut short", Bytes().U8(1).U8(1).U8(1).U8(1).U8(0).F32(1.0f).U8(1).Str(), false, -1},
        {"nothing", "", false, -1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // A fresh capture per case keeps the count of errors at exactly one, whatever the earlier
        // cases logged.
        QelTest::LogCapture oLog;
        MemoryFile oIn(c.sRecord);
        // The map starts with 9 samples, so the checks below prove that Load emptied it rather
        // than left the old content in place.
        TerrainGeometryMap o = MakeMap(3, [](int, int) { return 5.0f; });
        EXPECT_EQ(c.bResult, o.Load(oIn.Get()));
        EXPECT_EQ(1u, oLog.Count('E'));
        EXPECT_EQ(0, o.GetSize());
        EXPECT_EQ(0u, o.GetElements().GetCount());
        EXPECT_EQ(0.0f, o.GetInterpolatedHeight(1.0f, 1.0f));
        if (c.iEnd >= 0)
        {
            EXPECT_EQ((uint32)c.iEnd, oIn.GetCursor());
            // Four characters are read into five zeroed ones, which leaves the terminator in
            // place.
            char aNext[5] = {};
            oIn.Get().ReadBuffer(aNext, 1, 4);
            EXPECT_EQ(sMarker, aNext);
        }
    }
}

//------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------
TEST(TerrainGeometryMapTest, LookupsSitOnTheCorners)
{
    // A plane interpolates exactly: h = 2 i + 5 j over a 3 x 3 map.
    TerrainGeometryMap o = MakeMap(3, [](int i, int j) { return 2.0f * (float)i + 5.0f * (float)j; });
    struct Case
    {
        float a, b, fHeight;
    };
    // Fractions run over the n - 1 gaps between samples, so 0 and 1 fall on the outer samples. For
    // (0.25, 0.75) the position is i = 0.5 and j = 1.5, giving 1 + 7.5 = 8.5.
    const Case aCases[] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 10.0f}, {0.25f, 0.75f, 8.5f},
        {1.0f, 1.0f, 14.0f}, {0.5f, 0.5f, 7.0f}, {0.9f, 0.1f, 4.6f},
    };
    for (const Case& c : aCases) EXPECT_NEAR(c.fHeight, o.GetInterpolatedHeight(c.a, c.b), 1e-5f) << c.a << ", " << c.b;

    // At a = 1 the last column alone is read.
    o.SetNormal(1, 0, Vector3(1.0f, 0.0f, 0.0f));
    o.SetNormal(2, 0, Vector3(0.0f, 0.0f, 1.0f));
    ExpectNear(Vector3(0.0f, 0.0f, 1.0f), o.GetInterpolatedNormal(1.0f, 0.0f), kTolerance);
    // 0.75 lies at i = 1.5, halfway between the two normals. Their mean (0.5, 0, 0.5) is brought
    // back to unit length, which gives 0.7071 twice.
    ExpectNear(Vector3(0.70710677f, 0.0f, 0.70710677f), o.GetInterpolatedNormal(0.75f, 0.0f), 1e-5f);

    TerrainGeometryMap oEmpty;
    EXPECT_EQ(0.0f, oEmpty.GetInterpolatedHeight(0.5f, 0.5f));
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), oEmpty.GetInterpolatedNormal(0.5f, 0.5f));
    EXPECT_EQ(Vector2(0.0f, 0.0f), oEmpty.GetInterpolatedRelaxedUV(0.5f, 0.5f));
    EXPECT_EQ(Vector2(0.0f, 0.0f), o.GetInterpolatedRelaxedUV(0.5f, 0.5f)) << "no relaxed coordinates yet";
    // The plain getter answers with a zero vector here, unlike the interpolated lookup, which
    // falls back to straight up.
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), oEmpty.GetNormal(0, 0));
}

TEST(TerrainGeometryMapTest, HeightRangeStartsFromTheSmallestPositiveFloat)
{
    // The heights are -1, -2, -2 and -3. None exceeds the positive start value of the search for
    // the maximum, so that value comes back and must not be taken for a height of the map.
    TerrainGeometryMap oNegative = MakeMap(2, [](int i, int j) { return -1.0f - (float)(i + j); });
    EXPECT_EQ(1.1754944e-38f, oNegative.ComputeMaxHeight());
    EXPECT_EQ(-3.0f, oNegative.ComputeMinHeight());
    // Both searches return their start values, which leaves the minimum above the maximum.
    TerrainGeometryMap oEmpty;
    EXPECT_EQ(1.1754944e-38f, oEmpty.ComputeMaxHeight());
    EXPECT_EQ(3.4028235e38f, oEmpty.ComputeMinHeight());
}

//------------------------------------------------------------------------------
// Computing
//------------------------------------------------------------------------------
TEST(TerrainGeometryMapTest, NormalsFollowTheSurface)
{
    TerrainGeometryMap oFlat = MakeMap(4, [](int, int) { return 3.0f; });
    // The normals are first turned sideways, since MakeMap's own upward ones would pass even if
    // ComputeNormals did nothing.
    oFlat.Clear(3.0f, Vector3(1.0f, 0.0f, 0.0f));
    oFlat.ComputeNormals(false);
    for (uint8 j = 0; j < 4; j++)
        for (uint8 i = 0; i < 4; i++) ExpectNear(Vector3(0.0f, 1.0f, 0.0f), oFlat.GetNormal(i, j), kTolerance);

    // h = 0.3 x - 0.2 z with x = 2 j and z = 2 i (unit size 2): the normal
    // is (-0.3, 1, 0.2), normalised, borders included.
    TerrainGeometryMap oPlane =
        MakeMap(5, [](int i, int j) { return 0.3f * (2.0f * (float)j) - 0.2f * (2.0f * (float)i); }, 2);
    oPlane.ComputeNormals(false);
    // For a surface h(x, z) the upward normal is (-dh/dx, 1, -dh/dz), so slopes of 0.3 and -0.2
    // give (-0.3, 1, 0.2). Note that x runs with j and z with i.
    const Vector3 vExpected = Vector3(-0.3f, 1.0f, 0.2f).GetNormalized();
    for (uint8 j = 0; j < 5; j++)
        for (uint8 i = 0; i < 5; i++)
        {
            SCOPED_TRACE(testing::Message() << (int)i << ", " << (int)j);
            // Packing truncates each component, so the result can be off by almost one step of
            // 1/127.
            ExpectNear(vExpected, oPlane.GetNormal(i, j), 1.0f / 127.0f);
        }

    // Interior only leaves the border as it was.
    TerrainGeometryMap oInterior = MakeMap(3, [](int, int) { return 0.0f; });
    oInterior.Clear(0.0f, Vector3(1.0f, 0.0f, 0.0f));
    // In a 3 x 3 map only sample (1, 1) is interior; (0, 1) lies on the border and keeps its
    // sideways normal.
    oInterior.ComputeNormals(true);
    ExpectNear(Vector3(1.0f, 0.0f, 0.0f), oInterior.GetNormal(0, 1), kTolerance);
    ExpectNear(Vector3(0.0f, 1.0f, 0.0f), oInterior.GetNormal(1, 1), kTolerance);
}

TEST(TerrainGeometryMapTest, RelaxedCoordinatesStretchWithTheSlope)
{
    // Flat: the coordinates are the fractions themselves.
    TerrainGeometryMap oFlat = MakeMap(5, [](int, int) { return 7.0f; });
    // Relaxing evenly spaced coordinates must not move them, so the three passes should leave no
    // trace.
    oFlat.ComputeRelaxedUVs(3);
    for (float a : {0.0f, 0.3f, 1.0f})
        for (float b : {0.0f, 0.6f, 1.0f})
        {
            const Vector2 v = oFlat.GetInterpolatedRelaxedUV(a, b);
            EXPECT_NEAR(a, v.x, 1e-5f);
            EXPECT_NEAR(b, v.y, 1e-5f);
        }

    // A step of 3 between i = 1 and i = 2 along every row: arc lengths 1 and
    // sqrt(10). With flat normals one pass moves the middle sample towards
    // its neighbours' mean.
    TerrainGeometryMap oStep = MakeMap(3, [](int i, int) { return i == 2 ? 3.0f : 0.0f; });
    // No passes: this gives the bare arc-length fractions, against which the single pass below is
    // measured.
    oStep.ComputeRelaxedUVs(0);
    // The row is 1 + 3.162 long and the middle sample sits at 1, so its u is about 0.240 instead
    // of 0.5.
    const float fU = 1.0f / (1.0f + std::sqrt(10.0f));
    EXPECT_NEAR(fU, oStep.GetRelaxedUVs()[1 + 3 * 2].x, 1e-6f);
    EXPECT_NEAR(1.0f, oStep.GetRelaxedUVs()[1 + 3 * 2].y, 1e-6f);
    oStep.ComputeRelaxedUVs(1);
    // The four neighbours have u values 0, 1, fU and fU, with a mean of about 0.370. The expected
    // value of about 0.327 lies two thirds of the way from 0.240 to that mean.
    EXPECT_NEAR((2.0f * fU + 0.5f) / 3.0f, oStep.GetRelaxedUVs()[1 + 3 * 1].x, 1e-6f);
    EXPECT_NEAR(0.5f, oStep.GetRelaxedUVs()[1 + 3 * 1].y, 1e-6f);
    EXPECT_NEAR(fU, oStep.GetRelaxedUVs()[1 + 3 * 0].x, 1e-6f) << "border samples do not move";

    // Neither a single sample nor a unit size of 0 has anything to stretch.
    TerrainGeometryMap oOne = MakeMap(1, [](int, int) { return 1.0f; });
    oOne.ComputeRelaxedUVs(2);
    // The array still gets one entry per sample. A single sample has no row length to divide by,
    // and its coordinate must be 0 rather than NaN.
    ASSERT_EQ(1u, oOne.GetRelaxedUVs().GetCount());
    EXPECT_EQ(Vector2(0.0f, 0.0f), oOne.GetRelaxedUVs()[0]);
    TerrainGeometryMap oNoUnit = MakeMap(3, [](int i, int) { return (float)i; }, 0);
    oNoUnit.ComputeRelaxedUVs(2);
    ASSERT_EQ(9u, oNoUnit.GetRelaxedUVs().GetCount());
    for (uint32 k = 0; k < 9; k++) EXPECT_EQ(Vector2(0.0f, 0.0f), oNoUnit.GetRelaxedUVs()[k]);
}

TEST(TerrainGeometryMapTest, CopyAndRecordsLeaveRelaxedCoordinatesBehind)
{
    TerrainGeometryMap oSource = MakeMap(3, [](int i, int j) { return (float)(i * 3 + j); }, 4);
    oSource.SetStorageFlags(0x20);
    oSource.SetExtraByte(5);
    oSource.ComputeRelaxedUVs(0);

    TerrainGeometryMap oTarget = MakeMap(2, [](int, int) { return 1.0f; });
    // Gives the target 2 x 2 = 4 coordinates of its own. Copy leaves them alone although the side
    // becomes 3, so they have to be computed again before they fit the new samples.
    oTarget.ComputeRelaxedUVs(0);
    oTarget.Copy(oSource);
    EXPECT_EQ(3, oTarget.GetSize());
    EXPECT_EQ(4, oTarget.GetUnitSize());
    EXPECT_EQ(0x20, oTarget.GetStorageFlags());
    EXPECT_EQ(5, oTarget.GetExtraByte());
    // The source height at (2, 1) is 2 x 3 + 1 = 7.
    EXPECT_EQ(7.0f, oTarget.GetHeight(2, 1));
    EXPECT_EQ(4u, oTarget.GetRelaxedUVs().GetCount()) << "its own relaxed coordinates stay";

    const std::string s = Save(oSource);
    MemoryFile oIn(s);
    TerrainGeometryMap oLoaded;
    ASSERT_TRUE(oLoaded.Load(oIn.Get()));
    EXPECT_EQ(0u, oLoaded.GetRelaxedUVs().GetCount());
    EXPECT_NEAR(7.0f, oLoaded.GetHeight(2, 1), 1e-5f);
}

TEST(TerrainGeometryMapTest, WritesOnAnEmptyMapOrBeyondItAreIgnored)
{
    TerrainGeometryMap o;
    // A new map has side 0, so even (0, 0) is out of range.
    o.SetHeight(0, 0, 1.0f);
    o.SetNormal(0, 0, Vector3(0.0f, 1.0f, 0.0f));
    o.SetRelaxedUV(0, 0, Vector2(1.0f, 1.0f));
    o.Clear(2.0f, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(0u, o.GetElements().GetCount());

    ASSERT_TRUE(o.SetSize(2));
    o.Clear(2.0f, Vector3(0.0f, 1.0f, 0.0f));
    // Each coordinate must be checked on its own: (2, 0) gives the flat index 2, which is inside
    // the array but belongs to sample (0, 1). (0, 2) gives index 4, beyond the end.
    o.SetHeight(2, 0, 9.0f);
    o.SetHeight(0, 2, 9.0f);
    for (uint32 k = 0; k < 4; k++) EXPECT_EQ(2.0f, o.GetElements()[k].fHeight);

    // Normals are packed by truncation; out-of-range and NaN components are
    // held to -1..1 and 0.
    struct Case
    {
        float c;
        int iPacked;
    };
    // -0.999 x 127 is -126.87 and becomes -126, because truncation goes towards zero; rounding
    // down would give -127.
    const Case aCases[] = {{1.0f, 127}, {-1.0f, -127}, {0.5f, 63}, {-0.999f, -126}, {3.0f, 127},
                           {-3.0f, -127}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : aCases) EXPECT_EQ(c.iPacked, TerrainGeometryMap::PackNormalComponent(c.c)) << c.c;
}
