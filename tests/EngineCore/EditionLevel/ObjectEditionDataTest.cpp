// Object edition data on its own: the shape record's levels of detail and
// the copies an editor makes of a selected object.
#include "EngineCore/EditionLevel/ObjectEditionData.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Flattens the levels into screen size and factor pairs, so one vector comparison checks count,
// order and values together: {5, 127} is a single level of screen size 5 and factor 127.
std::vector<unsigned> Levels(const ObjectShapeEditionData& o)
{
    std::vector<unsigned> a;
    for (uint32 i = 0; i < o.GetLODCount(); i++) a.insert(a.end(), {o.GetLODAt(i).iScreenSize, o.GetLODAt(i).iFactor});
    return a;
}

} // namespace

TEST(ObjectShapeEditionData, LevelsOfDetailGrowAndShrinkFromTheEnd)
{
    // Built before the inner block and asked after it closes, so the destructors of the objects
    // under test have already run when the memory is checked.
    QelTest::MemoryCheck oCheck;
    {
        ObjectShapeEditionData o;
        o.SetLODCount(3);
        EXPECT_EQ((std::vector<unsigned>{127, 127, 127, 127, 127, 127}), Levels(o));
        o.SetLODScreenSizeAt(0, 5);
        o.SetLODFactorAt(2, 6);
        // With three levels, index 3 is one past the last. Both setters must ignore it, so no 9
        // may turn up among the six numbers.
        o.SetLODScreenSizeAt(3, 9);
        o.SetLODFactorAt(3, 9);
        EXPECT_EQ((std::vector<unsigned>{5, 127, 127, 127, 127, 6}), Levels(o)) << "index 3 is past the end";
        o.SetLODCount(1);
        EXPECT_EQ((std::vector<unsigned>{5, 127}), Levels(o));
        o.SetLODCount(2);
        EXPECT_EQ((std::vector<unsigned>{5, 127, 127, 127}), Levels(o));
        o.SetLODCount(0);
        EXPECT_EQ(0u, o.GetLODCount());

        o.SetCustomLightmapTexCoords(true);
        // Sets a foreign bit while bit 0 is on. Clearing the lightmap bit must then leave exactly
        // 0x10.
        o.SetFlags(o.GetFlags() | 0x10);
        EXPECT_TRUE(o.UseCustomLightmapTexCoords());
        o.SetCustomLightmapTexCoords(false);
        EXPECT_FALSE(o.UseCustomLightmapTexCoords());
        EXPECT_EQ(0x10u, o.GetFlags()) << "only bit 0 is the lightmap's";
    }
    oCheck.Expect();
}

TEST(ObjectEditionData, ACopyIsNeverSelectedAndTakesAllElse)
{
    QelTest::MemoryCheck oCheck;
    {
        ObjectEditionData oSource;
        ASSERT_NE(nullptr, oSource.GetShapeEditionData());
        oSource.SetToolConstraints(0x2A5);
        oSource.SetLayer(7);
        // Every bit is set so that the copy shows which ones it drops: 0xFFFFFFFF without bits 0
        // to 2 is 0xFFFFFFF8.
        oSource.SetFlags(0xFFFFFFFFu);
        oSource.SetName(String("Pane"));
        ObjectShapeEditionData* pShape = oSource.GetShapeEditionData();
        pShape->SetLODCount(2);
        pShape->SetLODFactorAt(1, 3);
        pShape->SetCustomLightmapTexCoords(true);
        pShape->SetCustomLightmapWidth(256);
        pShape->SetCustomLightmapHeight(128);

        ObjectEditionData oCopy;
        // The target starts with more levels than the source. Copying has to replace them: two
        // levels give four numbers, where appending would give fourteen.
        oCopy.GetShapeEditionData()->SetLODCount(5);
        EXPECT_TRUE(oCopy.Copy(oSource));
        EXPECT_EQ(0xFFFFFFF8u, oCopy.GetFlags()) << "bits 0 to 2 clear, all others kept";
        EXPECT_EQ(0x2A5, oCopy.GetToolConstraints());
        EXPECT_EQ(7, oCopy.GetLayer());
        EXPECT_STREQ("Pane", oCopy.GetName().GetBuffer());
        const ObjectShapeEditionData* pCopied = oCopy.GetShapeEditionData();
        EXPECT_EQ((std::vector<unsigned>{127, 127, 127, 3}), Levels(*pCopied)) << "the copy's own levels go";
        EXPECT_EQ(1u, pCopied->GetFlags());
        EXPECT_EQ(256, pCopied->GetCustomLightmapWidth());
        EXPECT_EQ(128, pCopied->GetCustomLightmapHeight());
        EXPECT_EQ(0xFFFFFFFFu, oSource.GetFlags()) << "the source stays selected";
    }
    oCheck.Expect();
}
