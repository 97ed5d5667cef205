// Flags of a 256-flag set: where each lands in the words, clearing one
// leaves its neighbours, and indexes past the end name nothing.
#include "EngineCore/LowLevel/Core/BitField256.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

TEST(BitField256, FlagsLandInTheirWordAndBit)
{
    const struct
    {
        uint32 k;
        uint32 iWord;
        uint32 iBits;
    } aCases[] = {{0, 0, 0x1u}, {31, 0, 0x80000000u}, {32, 1, 0x1u}, {100, 3, 0x10u}, {255, 7, 0x80000000u}};
    // The word is k / 32 and the bit k % 32: flag 100 = 3 * 32 + 4 is bit 4 of word 3, 0x10.
    for (const auto& c : aCases)
    {
        BitField256 o;
        o.Set(c.k, true);
        // Looks at all the words, so a bit set in a wrong place fails as well.
        for (uint32 w = 0; w < BitField256::kWordCount; w++)
            EXPECT_EQ(w == c.iWord ? c.iBits : 0u, o.GetWord(w)) << "flag " << c.k << " word " << w;
        EXPECT_TRUE(o.Get(c.k));
        o.Set(c.k, false);
        EXPECT_FALSE(o.Get(c.k));
        EXPECT_EQ(0u, o.GetWord(c.iWord));
    }
}

TEST(BitField256, ClearingOneKeepsTheOthersAndPastTheEndIsNothing)
{
    BitField256 o;
    // Flags 60 to 69 straddle words 1 and 2; 64, cleared next, is the lowest bit of word 2.
    for (uint32 k = 60; k < 70; k++) o.Set(k, true);
    o.Set(64, false);
    for (uint32 k = 60; k < 70; k++) EXPECT_EQ(k != 64, o.Get(k)) << k;

    const uint32 aWords[2] = {o.GetWord(1), o.GetWord(2)};
    // 256 is the first index past the end, and 288 lies a whole word further. Setting them must
    // neither read back as set nor wrap round into the words in use.
    for (uint32 k : {256u, 257u, 288u, 0xFFFFFFFFu})
    {
        o.Set(k, true);
        EXPECT_FALSE(o.Get(k)) << k;
    }
    EXPECT_EQ(aWords[0], o.GetWord(1));
    EXPECT_EQ(aWords[1], o.GetWord(2));
    for (uint32 w : {0u, 3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(0u, o.GetWord(w)) << w;
}
