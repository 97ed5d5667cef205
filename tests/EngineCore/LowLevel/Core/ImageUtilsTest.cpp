/*
 * Runs the pixel routines of ImageUtils on images of a few pixels and compares the bytes they
 * leave with expected values written out by hand. Buffers go in filled with a marker such as 0xEE,
 * 0x50 or 0x77, so a byte that should stay untouched, or that was missed, shows in the Hex text.
 * Layouts are passed as plain numbers, whose byte order can be read from the conversion table and
 * the blending cases. Flip and Rotate work on the buffer in place, while the other routines take a
 * separate target.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "ImageTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::Hex;
using QelTest::Pixels;

//------------------------------------------------------------------------------
// Convert
//------------------------------------------------------------------------------
TEST(ImageUtils, ConvertMovesChannelsByName)
{
    const struct
    {
        // The cases fix the byte order behind each number: 1 is R, G, B and 2 is B, G, R; 3 puts
        // alpha after R, G, B, and 5 after B, G, R; 7 is A, R, G, B and 9 is A, B, G, R. In these
        // cases 4, 8 and 10 have the order of 3, 7 and 9. A source without alpha gets FF.
        uint8 iFrom, iTo;
        Pixels aIn;
        const char* pOut;
    } aCases[] = {
        {1, 7, {0x10, 0x11, 0x12}, "FF 10 11 12"},       {3, 9, {0x10, 0x11, 0x12, 0x13}, "13 12 11 10"},
        {7, 2, {0x10, 0x11, 0x12, 0x13}, "13 12 11"},    {7, 3, {0x10, 0x11, 0x12, 0x13}, "11 12 13 10"},
        {2, 1, {0x10, 0x11, 0x12}, "12 11 10"},          {2, 5, {0x10, 0x11, 0x12}, "10 11 12 FF"},
        {3, 4, {0x10, 0x11, 0x12, 0x13}, "10 11 12 13"}, {9, 8, {0x10, 0x11, 0x12, 0x13}, "10 13 12 11"},
        {10, 1, {0x10, 0x11, 0x12, 0x13}, "13 12 11"},   {1, 1, {0x10, 0x11, 0x12}, "10 11 12"},
    };
    for (const auto& c : aCases)
    {
        // Each byte takes three characters except the last, which has no space after it: "FF 10 11
        // 12" has 11 characters, and 11 / 3 + 1 = 4 bytes.
        Pixels aOut(strlen(c.pOut) / 3 + 1, 0xEE);
        // The unary plus makes the stream print the uint8 as a number instead of a character.
        ASSERT_TRUE(ImageUtils::Convert(1, 1, c.aIn.data(), c.iFrom, aOut.data(), c.iTo))
            << +c.iFrom << "->" << +c.iTo;
        EXPECT_EQ(c.pOut, Hex(aOut)) << +c.iFrom << "->" << +c.iTo;
    }
}

TEST(ImageUtils, ConvertRefusesUnsupportedPairsAndBadArguments)
{
    const uint8 aIn[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8 aOut[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Being a valid target does not make a number a valid source: 5 is accepted from 2 in the
    // table above, but refused as a source and refused as a target for 7.
    const uint8 aRefused[][2] = {{5, 1},  {5, 3},  {4, 1}, {6, 2}, {7, 5}, {9, 6},
                                 {1, 11}, {22, 1}, {0, 1}, {1, 0}, {27, 1}};
    for (const auto& c : aRefused)
    {
        EXPECT_FALSE(ImageUtils::Convert(2, 1, aIn, c[0], aOut, c[1])) << +c[0] << "->" << +c[1];
    }
    EXPECT_FALSE(ImageUtils::Convert(0, 1, aIn, 1, aOut, 3));
    EXPECT_FALSE(ImageUtils::Convert(1, 0, aIn, 1, aOut, 3));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, nullptr, 1, aOut, 3));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, aIn, 1, nullptr, 3));
    // Checked once after all the calls, so a refused conversion must return before it writes a
    // single byte.
    EXPECT_EQ("EE EE EE EE EE EE EE EE", Hex(aOut, 8));
}

// Growing and shrinking in place: each pixel is read before anything lands on it.
TEST(ImageUtils, ConvertInPlaceGivesTheSameAsTwoBuffers)
{
    const uint32 w = 5, h = 3;
    for (uint8 iFrom : {1, 2, 3, 7, 9})
    {
        for (uint8 iTo = 1; iTo <= 10; iTo++)
        {
            // Both buffers have room for four bytes a pixel, so a three-byte image can grow in
            // place from 45 to 60 bytes. Growing needs care with the order: pixel 0's fourth
            // output byte lands on pixel 1's first input byte.
            Pixels aSeparate(w * h * 4, 0), aInPlace(w * h * 4, 0);
            const uint32 n = iFrom <= 2 ? 3 : 4;
            // The step of 7 gives up to 60 different values modulo 256, so a byte taken from the
            // wrong place cannot match by chance.
            for (uint32 i = 0; i < w * h * n; i++) aInPlace[i] = (uint8)(i * 7 + 1);
            // The copy has to be taken before the in-place call overwrites its own input.
            const Pixels aSource(aInPlace.begin(), aInPlace.begin() + w * h * n);
            const bool bOk = ImageUtils::Convert(w, h, aSource.data(), iFrom, aSeparate.data(), iTo);
            EXPECT_EQ(bOk, ImageUtils::Convert(w, h, aInPlace.data(), iFrom, aInPlace.data(), iTo));
            if (!bOk) continue;
            const uint32 m = iTo <= 2 ? 3 : 4;
            // Only the converted bytes are compared. After shrinking from 60 to 45 bytes, the tail
            // of the in-place buffer may still hold source pixels while the separate one holds
            // zeros.
            EXPECT_EQ(Pixels(aSeparate.begin(), aSeparate.begin() + w * h * m),
                      Pixels(aInPlace.begin(), aInPlace.begin() + w * h * m))
                << +iFrom << "->" << +iTo;
        }
    }
}

//------------------------------------------------------------------------------
// Resample
//------------------------------------------------------------------------------
TEST(ImageUtils, ResampleHalvesByAveragingBlocks)
{
    // 4 x 4 single-byte image; each 2 x 2 block averages with truncation.
    const uint8 aIn[16] = {0, 4, 10, 11, 8, 4, 10, 10, 1, 1, 200, 100, 1, 2, 50, 51};
    uint8 aOut[4];
    ImageUtils::Resample(4, 4, 1, aIn, 2, 2, aOut);
    // The top right block is 10 + 11 + 10 + 10 = 41, and 41 / 4 gives 10 (0A); the bottom right
    // one is 401 / 4 = 100 (64).
    EXPECT_EQ("04 0A 01 64", Hex(aOut, 4));
}

TEST(ImageUtils, ResampleBetweenOtherSizesAveragesNeighbours)
{
    // Three pixels to two: columns 0 and 1, then 1 and 2.
    const uint8 aRow[3] = {0, 100, 200};
    uint8 aOut[2];
    ImageUtils::Resample(3, 1, 1, aRow, 2, 1, aOut);
    // With a single row the row below is clamped to the same one, so each column counts twice: 200
    // >> 2 = 50, and 150 for the second pixel.
    EXPECT_EQ((0 + 100 + 0 + 100) >> 2, aOut[0]);
    EXPECT_EQ((200 + 100 + 200 + 100) >> 2, aOut[1]);

    // Enlarging clamps at the last column and row; the row length skips the
    // padding of a wider source.
    const uint8 aPadded[2 * 4] = {10, 20, 99, 99, 30, 40, 99, 99};
    uint8 aBig[4 * 4];
    ImageUtils::Resample(2, 2, 1, aPadded, 4, 4, aBig, 4);
    // The first value is (10 + 20 + 30 + 40) / 4 = 25 (19). On the right column 1 stands in for
    // its missing neighbour: (20 + 20 + 40 + 40) / 4 = 30 (1E). Reading the padding would pull the
    // 99s in.
    EXPECT_EQ("19 19 1E 1E 19 19 1E 1E 23 23 28 28 23 23 28 28", Hex(aBig, 16));
}

//------------------------------------------------------------------------------
// BitBlt
//------------------------------------------------------------------------------
TEST(ImageUtils, BitBltBlendsBySourceAlpha)
{
    const struct
    {
        const char* pWhat;
        // In the faint case the destination keeps 100 * 155 / 255 = 60 of its alpha, so the result
        // has alpha 160 (A0), red 255 * 100 / 160 = 159 (9F) and blue 255 * 60 / 160 = 95 (5F).
        Pixels aSource, aDestination;
        const char* pResult;
    } aCases[] = {
        {"alpha 128 over opaque", {200, 100, 0, 128}, {0, 100, 255, 255}, "64 64 7F FF"},
        {"opaque replaces", {1, 2, 3, 255}, {9, 9, 9, 9}, "01 02 03 FF"},
        {"transparent draws nothing", {1, 2, 3, 0}, {9, 9, 9, 9}, "09 09 09 09"},
        {"over a transparent destination", {1, 2, 3, 40}, {9, 9, 9, 0}, "01 02 03 28"},
        {"faint over faint", {255, 0, 0, 100}, {0, 0, 255, 100}, "9F 00 5F A0"},
    };
    for (const auto& c : aCases)
    {
        Pixels aDestination = c.aDestination;
        ImageUtils::BitBlt(1, 1, 3, c.aSource.data(), 0, 0, 1, 1, 3, aDestination.data());
        EXPECT_EQ(c.pResult, Hex(aDestination)) << c.pWhat;
    }
}

TEST(ImageUtils, BitBltClipsToTheDestinationAndKnowsThreeLayouts)
{
    // A 2 x 2 B, G, R source at (1, 1) of a 2 x 2 R, G, B, A destination:
    // only its first pixel lands.
    const uint8 aSource[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Pixels aDestination(16, 0x50);
    ImageUtils::BitBlt(2, 2, 2, aSource, 1, 1, 2, 2, 3, aDestination.data());
    // Pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. The source has no alpha, so it counts as
    // opaque and writes FF.
    EXPECT_EQ("50 50 50 50 50 50 50 50 50 50 50 50 03 02 01 FF", Hex(aDestination));

    // B, G, R, A into B, G, R: the destination's layout is kept.
    const uint8 aBGRA[4] = {10, 20, 30, 255};
    Pixels aBGR = {0, 0, 0};
    ImageUtils::BitBlt(1, 1, 5, aBGRA, 0, 0, 1, 1, 2, aBGR.data());
    EXPECT_EQ("0A 14 1E", Hex(aBGR));

    // Other layouts draw nothing and are never written.
    Pixels aUntouched(4, 0x33);
    ImageUtils::BitBlt(1, 1, 1, aBGRA, 0, 0, 1, 1, 3, aUntouched.data());
    ImageUtils::BitBlt(1, 1, 3, aBGRA, 0, 0, 1, 1, 7, aUntouched.data());
    EXPECT_EQ("33 33 33 33", Hex(aUntouched));
}

//------------------------------------------------------------------------------
// Flip and Rotate
//------------------------------------------------------------------------------
TEST(ImageUtils, FlipMirrorsRowsOrPixels)
{
    // 3 x 3 image of two-byte pixels.
    Pixels a;
    for (uint8 i = 0; i < 18; i++) a.push_back(i);
    Pixels v = a, hz = a;
    ASSERT_TRUE(ImageUtils::Flip(3, 3, 2, v.data(), true));
    // The first and last rows trade places and the middle row of an odd height stays.
    EXPECT_EQ("0C 0D 0E 0F 10 11 06 07 08 09 0A 0B 00 01 02 03 04 05", Hex(v));
    ASSERT_TRUE(ImageUtils::Flip(3, 3, 2, hz.data(), false));
    // Pixels are reversed within each row, but the two bytes of a pixel keep their order: 04 05
    // comes first, not 05 04.
    EXPECT_EQ("04 05 02 03 00 01 0A 0B 08 09 06 07 10 11 0E 0F 0C 0D", Hex(hz));
}

TEST(ImageUtils, RotateTurnsAQuarter)
{
    // 2 x 1 "A B" clockwise is the 1 x 2 image A above B.
    Pixels a = {'A', 'B'};
    // The bytes do not change here, only their meaning. The size goes in by value, so the caller
    // has to swap width and height itself after a quarter turn.
    ASSERT_TRUE(ImageUtils::Rotate(2, 1, 1, a.data(), false));
    EXPECT_EQ("AB", std::string(a.begin(), a.end()));

    // 3 x 2:  a b c      clockwise (2 x 3):  d a     counter-clockwise:  c f
    //         d e f                          e b                         b e
    //                                        f c                         a d
    const std::string sImage = "abcdef";
    Pixels aClockwise(sImage.begin(), sImage.end()), aCounter(sImage.begin(), sImage.end());
    // The check spans just the two Rotate calls: the copies are made before it and the compared
    // strings after it.
    QelTest::MemoryCheck oMemory;
    ASSERT_TRUE(ImageUtils::Rotate(3, 2, 1, aClockwise.data(), false));
    ASSERT_TRUE(ImageUtils::Rotate(3, 2, 1, aCounter.data(), true));
    oMemory.Expect();
    EXPECT_EQ("daebfc", std::string(aClockwise.begin(), aClockwise.end()));
    EXPECT_EQ("cfbead", std::string(aCounter.begin(), aCounter.end()));
}

//------------------------------------------------------------------------------
// R5G6B5
//------------------------------------------------------------------------------
TEST(ImageUtils, R5G6B5PacksAndUnpacksWithoutReplication)
{
    const uint16 aWords[3] = {0xFFFF, 0xF800, 0x07E0};
    uint8 aOut[12];
    memset(aOut, 0x77, sizeof(aOut));
    // Fields are only shifted up and their low bits stay zero, so full red is 31 << 3 = F8 and
    // full green 63 << 2 = FC, not FF.
    ASSERT_TRUE(ImageUtils::DecompressR5G6B5(3, 1, 4, aWords, aOut));
    // The fourth byte of each pixel is left as it was.
    EXPECT_EQ("F8 FC F8 77 F8 00 00 77 00 FC 00 77", Hex(aOut, 12));

    uint16 aBack[3];
    // Packing drops just the low bits that unpacking left at zero, so the round trip is exact.
    ASSERT_TRUE(ImageUtils::CompressR5G6B5(3, 1, 4, aOut, aBack));
    EXPECT_EQ(0xFFFF, aBack[0]);
    EXPECT_EQ(0xF800, aBack[1]);
    EXPECT_EQ(0x07E0, aBack[2]);

    const uint8 aRGB[3] = {0x12, 0x34, 0x56};
    uint16 iPacked;
    ASSERT_TRUE(ImageUtils::CompressR5G6B5(1, 1, 3, aRGB, &iPacked));
    // 0x12, 0x34 and 0x56 shrink to 2, 13 and 10, which pack to 0x11AA; the low bits are cut, not
    // rounded.
    EXPECT_EQ(((0x12 >> 3) << 11) | ((0x34 >> 2) << 5) | (0x56 >> 3), iPacked);
}
