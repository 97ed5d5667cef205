/*
 * Takes a height map through its life as a resource: made in memory, named, saved, released, then
 * fetched again by name from a loose file or a mounted pack. HeightMapFile builds the same bytes
 * by hand, both to check what Save wrote and to feed Load files that are newer, inconsistent or
 * cut short. The fixture supplies the kernel, the folder tree and the log that the tests share
 * within one run. The last tests check lookups between values and maps without any values.
 */
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Lets a unique_ptr give a resource back through Release instead of deleting it.
struct Released
{
    void operator()(Resource* p) const
    {
        if (p) p->Release();
    }
};
using HeightMapPtr = std::unique_ptr<TerrainHeightMap, Released>;

// n little-endian bytes of v.
void Put(std::string& s, uint32 v, int n)
{
    // The shift picks one byte at a time, lowest first, so the result does not depend on the byte
    // order of the machine: 3 in four bytes becomes 3, 0, 0, 0.
    for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
}

// The file of a map: the shared header, then the fields.
std::string HeightMapFile(uint16 w, uint16 h, uint16 iUnit, uint8 e1, uint8 e2, uint32 iCount,
                          const std::vector<float>& aValues, uint8 iVersion = 0)
{
    // The shared header takes 4 + 3 + 1 = 8 bytes and the fields 12 more, so the values begin at
    // byte 20. The tests that cut files short rely on these offsets. The count is a parameter of
    // its own, separate from w x h and from the values, so that files can contradict themselves.
    std::string s;
    Put(s, 3, 4);
    s += "NcX";
    Put(s, iVersion, 1);
    Put(s, w, 2);
    Put(s, h, 2);
    Put(s, iUnit, 2);
    Put(s, e1, 1);
    Put(s, e2, 1);
    Put(s, iCount, 4);
    for (float f : aValues)
    {
        uint32 i;
        // Copies the bit pattern of the float into an integer, so it can be written byte by byte
        // like the other fields.
        memcpy(&i, &f, 4);
        Put(s, i, 4);
    }
    return s;
}

std::vector<float> Values(const TerrainHeightMap& o)
{
    // A plain vector can be compared in one step and is printed in full when a test fails.
    return std::vector<float>(o.GetValues().GetItems(), o.GetValues().GetItems() + o.GetValues().GetCount());
}

class TerrainHeightMapTest : public QelTest::ResourceKernelTest
{
protected:
    HeightMapPtr Get(const char* pName)
    {
        // A null result is passed on, because some tests expect the load to fail.
        Resource* p = Factory()->GetResource(Resource::kTypeHeightMap, String(pName));
        // The cast below does not check anything at run time, so the type is compared first.
        EXPECT_TRUE(!p || p->GetType() == Resource::kTypeHeightMap);
        return HeightMapPtr(static_cast<TerrainHeightMap*>(p));
    }

    // A 3 x 2 map, v(x, y) = x + 10 y, unit size 4, extra bytes 7 and 9.
    HeightMapPtr MakeSample()
    {
        oTree.MakeFolder("Resources/HeightMaps");
        Resource* p = Factory()->CreateTemporaryResource(Resource::kTypeHeightMap);
        EXPECT_NE(nullptr, p);
        HeightMapPtr o(static_cast<TerrainHeightMap*>(p));
        // Values set before the size would be ignored, as a map without samples takes none.
        EXPECT_TRUE(o->SetSize(3, 2));
        o->SetUnitSize(4);
        o->SetExtraBytes(7, 9);
        for (uint16 y = 0; y < 2; y++)
            for (uint16 x = 0; x < 3; x++) o->SetValue(x, y, (float)x + 10.0f * (float)y);
        return o;
    }

    // The values of MakeSample row by row: (x, y) is at index x + 3 y, so 11 for (1, 1) is at
    // index 4.
    const std::vector<float> aSampleValues = {0, 1, 2, 10, 11, 12};
};

} // namespace

TEST_F(TerrainHeightMapTest, SavedMapReturnsThroughTheFactoryFromDisk)
{
    HeightMapPtr oMade = MakeSample();
    EXPECT_TRUE(oMade->HasFlags(Resource::kFlagCanBeSaved));
    // The name decides the file that Save writes, here Hills.hmp, so it must be set first.
    oMade->SetName(String("Hills"));
    ASSERT_TRUE(oMade->Save());
    // The made map is given up before the lookup, so that the one checked below comes from the
    // file and not from memory.
    oMade.reset();
    EXPECT_EQ(HeightMapFile(3, 2, 4, 7, 9, 6, aSampleValues), oTree.Read("Resources/HeightMaps/Hills.hmp"));

    HeightMapPtr o = Get("Hills");
    ASSERT_NE(nullptr, o) << oLog.Problems();
    EXPECT_EQ(3, o->GetWidth());
    EXPECT_EQ(2, o->GetHeight());
    EXPECT_EQ(4, o->GetUnitSize());
    EXPECT_EQ(7, o->GetExtraByte1());
    EXPECT_EQ(9, o->GetExtraByte2());
    EXPECT_EQ(aSampleValues, Values(*o));
    // Filling the map during the load must not count as a change.
    EXPECT_FALSE(o->HasBeenModified());

    // Reload puts the file's values back over the ones changed in memory.
    o->Clear(-5.0f);
    // Clear has already overwritten all six values and this changes one again, so the comparison
    // after Reload passes only if the whole array was read anew.
    o->SetValue(1, 1, 99.0f);
    ASSERT_TRUE(o->Reload());
    EXPECT_EQ(aSampleValues, Values(*o));
}

TEST_F(TerrainHeightMapTest, SavedMapReturnsThroughTheFactoryFromAPack)
{
    HeightMapPtr oMade = MakeSample();
    oMade->SetName(String("Dunes"));
    ASSERT_TRUE(oMade->Save());
    oMade.reset();
    // The bytes are taken before the folder is deleted, because the pack is built from them.
    const std::string sFile = oTree.Read("Resources/HeightMaps/Dunes.hmp");
    // With the loose file gone, the pack is the only place the map can come from.
    std::filesystem::remove_all(oTree.Path("Resources"));

    oTree.MakeFolder("build");
    const std::string sPack =
        QelTest::BuildTestPack(oTree.Path("build"), "terrain", {{"Resources/HeightMaps/Dunes.hmp", {sFile, false}}});
    ASSERT_NE("", sPack);
    ASSERT_NE(nullptr, QelTest::MountTestPack(*Kernel::GetInstance()->GetFileManager(), sPack));

    HeightMapPtr o = Get("Dunes");
    ASSERT_NE(nullptr, o) << oLog.Problems();
    EXPECT_EQ(aSampleValues, Values(*o));
    EXPECT_FALSE(oTree.Exists("Resources")) << "nothing came from the disk";
}

TEST_F(TerrainHeightMapTest, FilesOfALaterVersionLoadWithAWarning)
{
    // The last argument sets the version byte to 1, while the fields keep the layout of version 0.
    // Load reads them in that layout and only warns.
    oTree.Write("Resources/HeightMaps/Later.hmp", HeightMapFile(2, 1, 1, 0, 0, 2, {3.0f, 4.0f}, 1));
    HeightMapPtr o = Get("Later");
    ASSERT_NE(nullptr, o) << oLog.Problems();
    EXPECT_EQ((std::vector<float>{3.0f, 4.0f}), Values(*o));
    EXPECT_TRUE(
        oLog.Has('W', "Trying to load resource file 'Later' which has been saved in a more recent format"));
}

TEST_F(TerrainHeightMapTest, FilesThatDoNotMatchTheirDataFailThatLoad)
{
    struct Case
    {
        const char* pWhat;
        std::string sFile;
    };
    // The count must equal width x height: 3 is not 4, and 1 is not 0. In the third file it does
    // match, as 0xFFFF x 0xFFFF is 0xFFFE0001, but four bytes for each value would come to more
    // than 32 bits can hold, so a size computed in 32 bits would wrap. The fourth file has 27 of
    // its 28 bytes, and the fifth ends after one byte of the four-byte count.
    const Case aCases[] = {
        {"value count other than width x height", HeightMapFile(2, 2, 1, 0, 0, 3, {1, 2, 3})},
        {"values for a map with no rows", HeightMapFile(4, 0, 1, 0, 0, 1, {1})},
        {"more values than bytes", HeightMapFile(0xFFFF, 0xFFFF, 1, 0, 0, 0xFFFE0001u, {1, 2})},
        {"last value cut short", HeightMapFile(2, 1, 1, 0, 0, 2, {1, 2}).substr(0, 27)},
        {"fields cut short", HeightMapFile(2, 1, 1, 0, 0, 2, {}).substr(0, 17)},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // The log belongs to the whole test, so it is emptied for each case to make the count of
        // one error hold.
        oLog.Clear();
        oTree.Write("Resources/HeightMaps/Bad.hmp", c.sFile);
        EXPECT_EQ(nullptr, Get("Bad"));
        EXPECT_EQ(1u, oLog.Texts('E').size()) << oLog.Problems();
        EXPECT_TRUE(oLog.Has('W', "Cannot load Resource 'Bad'")) << oLog.Problems();

        // A reload that fails leaves the map as it was.
        HeightMapPtr o = MakeSample();
        // Naming the sample after the broken file makes Reload read that file.
        o->SetName(String("Bad"));
        EXPECT_FALSE(o->Reload());
        EXPECT_EQ(3, o->GetWidth());
        EXPECT_EQ(aSampleValues, Values(*o));
    }
}

TEST_F(TerrainHeightMapTest, LookupsCoverCells)
{
    HeightMapPtr o = MakeSample();
    struct Case
    {
        float a, b, fExpected;
    };
    // Sample (x, y) covers x / 3 .. (x + 1) / 3 and y / 2 .. (y + 1) / 2.
    const Case aCases[] = {
        {0.0f, 0.0f, 0.0f},       {1.0f / 6.0f, 0.0f, 0.5f}, {0.5f, 0.0f, 1.5f},  {2.0f / 3.0f, 0.0f, 2.0f},
        {1.0f, 0.0f, 2.0f},       {0.0f, 0.25f, 5.0f},       {0.0f, 0.5f, 10.0f}, {0.5f, 0.25f, 6.5f},
        {1.0f, 1.0f, 12.0f},
    };
    for (const Case& c : aCases) EXPECT_NEAR(c.fExpected, o->GetInterpolatedValue(c.a, c.b), 1e-5f) << c.a << ", " << c.b;

    // All negative: the largest value found stays at the smallest positive
    // float.
    o->Clear(-2.0f);
    o->SetValue(0, 0, -8.0f);
    float fMin = 0.0f, fMax = 0.0f;
    o->FindValueRange(fMin, fMax);
    EXPECT_EQ(-8.0f, fMin);
    EXPECT_EQ(1.1754944e-38f, fMax);
}

TEST_F(TerrainHeightMapTest, MapsWithoutValuesReadAsOne)
{
    struct Case
    {
        uint16 w, h;
    };
    // One side of 0 is enough to leave no values, and both single-sided forms are tried because
    // each passes a check of the other side alone.
    for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{0, 5}})
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        HeightMapPtr o(static_cast<TerrainHeightMap*>(Factory()->CreateTemporaryResource(Resource::kTypeHeightMap)));
        ASSERT_NE(nullptr, o);
        ASSERT_TRUE(o->SetSize(c.w, c.h));
        o->SetValue(0, 0, 4.0f);
        // In the 5 x 0 map x = 3 is a valid column, so the write has to be refused because of the
        // missing row.
        o->SetValue(3, 0, 4.0f);
        o->Clear(4.0f);
        EXPECT_EQ(0u, o->GetValues().GetCount());
        // The fallback here is 1, whereas an empty geometry map reads as height 0.
        EXPECT_EQ(1.0f, o->GetInterpolatedValue(0.0f, 0.0f));
        EXPECT_EQ(1.0f, o->GetInterpolatedValue(0.5f, 0.9f));
        float fMin = 0.0f, fMax = 0.0f;
        // Both results are overwritten even without values: the start values come back, leaving
        // the minimum above the maximum.
        o->FindValueRange(fMin, fMax);
        EXPECT_EQ(3.4028235e38f, fMin);
        EXPECT_EQ(1.1754944e-38f, fMax);
    }
}
