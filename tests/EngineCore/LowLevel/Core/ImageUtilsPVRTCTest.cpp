// PVRTC blocks built by hand from the format's description: a 32-bit
// modulation word, then a 32-bit colour word (bit 0 the mode flag, colour A
// in bits 1-15, colour B in bits 16-31), blocks in Morton order with the
// row's bit lowest.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Hex;
using QelTest::Pixels;

namespace
{

uint32 OpaqueA(uint32 r5, uint32 g5, uint32 b4)
{
    return 0x8000 | (r5 << 10) | (g5 << 5) | (b4 << 1);
}
uint32 OpaqueB(uint32 r5, uint32 g5, uint32 b5)
{
    return (0x8000 | (r5 << 10) | (g5 << 5) | b5) << 16;
}
uint32 TranslucentA(uint32 a3, uint32 r4, uint32 g4, uint32 b3)
{
    return (a3 << 12) | (r4 << 8) | (g4 << 4) | (b3 << 1);
}

void PutBlock(Pixels& a, size_t iIndex, uint32 iModulation, uint32 iColour)
{
    for (int k = 0; k < 4; k++)
    {
        a[iIndex * 8 + k] = (uint8)(iModulation >> (8 * k));
        a[iIndex * 8 + 4 + k] = (uint8)(iColour >> (8 * k));
    }
}

// Every block the same.
Pixels Uniform(uint32 iBlocks, uint32 iModulation, uint32 iColour)
{
    Pixels a(iBlocks * 8);
    for (uint32 i = 0; i < iBlocks; i++) PutBlock(a, i, iModulation, iColour);
    return a;
}

std::string PixelAt(const Pixels& a, uint32 w, uint32 x, uint32 y)
{
    return Hex(&a[(y * w + x) * 4], 4);
}

// Colours of the 4 bpp tests: A magenta, B cyan.
const uint32 kColours = OpaqueA(31, 0, 15) | OpaqueB(0, 31, 31);
const char* const kA = "FF 00 FF FF";
const char* const kB = "00 FF FF FF";

} // namespace

TEST(ImageUtilsPVRTC, FourBitModulationBlendsAAndB)
{
    // Values 0, 1, 2, 3 along every row of every block.
    const Pixels aData = Uniform(4, 0xE4E4E4E4, kColours);
    Pixels aOut(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aData.data(), (uint32)aData.size(), false, 8, 8, aOut.data()));
    EXPECT_EQ(kA, PixelAt(aOut, 8, 0, 0));
    EXPECT_EQ("9F 5F FF FF", PixelAt(aOut, 8, 1, 0)); // 3/8 of B
    EXPECT_EQ("5F 9F FF FF", PixelAt(aOut, 8, 2, 0)); // 5/8 of B
    EXPECT_EQ(kB, PixelAt(aOut, 8, 3, 0));
    EXPECT_EQ(kB, PixelAt(aOut, 8, 7, 7));

    // With the mode flag: value 1 is half of each, value 2 the same with
    // alpha 0 (punch-through).
    const Pixels aPunch = Uniform(4, 0xE4E4E4E4, kColours | 1);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aPunch.data(), (uint32)aPunch.size(), false, 8, 8, aOut.data()));
    EXPECT_EQ(kA, PixelAt(aOut, 8, 0, 0));
    EXPECT_EQ("7F 7F FF FF", PixelAt(aOut, 8, 1, 0));
    EXPECT_EQ("7F 7F FF 00", PixelAt(aOut, 8, 2, 0));
    EXPECT_EQ(kB, PixelAt(aOut, 8, 3, 0));

    // A translucent colour A: alpha 3 bits (7 -> 14 of 15), red and green 4
    // bits, blue 3 bits, each widened by repeating its high bits.
    const Pixels aTranslucent = Uniform(4, 0, TranslucentA(7, 15, 0, 7) | OpaqueB(0, 0, 0));
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aTranslucent.data(), (uint32)aTranslucent.size(), false, 8, 8,
                                            aOut.data()));
    EXPECT_EQ("FF 00 FF EE", PixelAt(aOut, 8, 5, 5));
}

// Colours are upscaled between block centres, wrapping around the texture.
TEST(ImageUtilsPVRTC, ColoursBlendBetweenBlockCentres)
{
    // 16 x 8 pixels, 4 x 2 blocks, stored in this order (row bit lowest).
    const uint32 aOrder[8][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
    Pixels aData(8 * 8);
    for (uint32 i = 0; i < 8; i++)
    {
        const uint32 x = aOrder[i][0], y = aOrder[i][1];
        // Column 0 red on row 0 and green on row 1; everything else black.
        const uint32 iA = x != 0 ? OpaqueA(0, 0, 0) : (y == 0 ? OpaqueA(31, 0, 0) : OpaqueA(0, 31, 0));
        PutBlock(aData, i, 0, iA | OpaqueB(0, 0, 0));
    }
    Pixels aOut(16 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aData.data(), (uint32)aData.size(), false, 16, 8, aOut.data()));
    EXPECT_EQ("FF 00 00 FF", PixelAt(aOut, 16, 2, 2)) << "centre of block (0, 0)";
    EXPECT_EQ("00 FF 00 FF", PixelAt(aOut, 16, 2, 6)) << "centre of block (0, 1)";
    EXPECT_EQ("BF 00 00 FF", PixelAt(aOut, 16, 3, 2)) << "three quarters of the way";
    EXPECT_EQ("7F 00 00 FF", PixelAt(aOut, 16, 4, 2)) << "half way to the next centre";
    EXPECT_EQ("7F 00 00 FF", PixelAt(aOut, 16, 0, 2)) << "half way to the last column";
    EXPECT_EQ("00 00 00 FF", PixelAt(aOut, 16, 6, 2)) << "centre of block (1, 0)";
    EXPECT_EQ("7F 7F 00 FF", PixelAt(aOut, 16, 2, 4)) << "between the two rows";
    EXPECT_EQ("7F 7F 00 FF", PixelAt(aOut, 16, 2, 0)) << "between the rows, across the top edge";
}

TEST(ImageUtilsPVRTC, TwoBitDirectModulation)
{
    // 8 x 4 pixels per block, one bit each: the first row is B.
    const Pixels aData = Uniform(4, 0x000000FF, kColours);
    Pixels aOut(16 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aData.data(), (uint32)aData.size(), true, 16, 8, aOut.data()));
    EXPECT_EQ(kB, PixelAt(aOut, 16, 0, 0));
    EXPECT_EQ(kB, PixelAt(aOut, 16, 15, 4));
    EXPECT_EQ(kA, PixelAt(aOut, 16, 0, 1));
    EXPECT_EQ(kA, PixelAt(aOut, 16, 9, 7));
}

// With the mode flag, 2-bit values sit on a checkerboard; the other pixels
// average their neighbours: all four, the horizontal or the vertical ones.
TEST(ImageUtilsPVRTC, TwoBitInterpolatedModulation)
{
    // Stored values: 3 on rows 0 and 2, 0 on rows 1 and 3. Bit 0 (the low
    // bit of the first value) selects the averaging; when set, bit 20 (the
    // low bit of the value at (4, 2)) chooses vertical over horizontal.
    const struct
    {
        const char* pWhat;
        uint32 iModulation;
        const char* pOddColumnOnEvenRow;
        const char* pEvenColumnOnOddRow;
    } aCases[] = {
        {"all four neighbours", 0x00FF00FE, "7F 7F FF FF", "7F 7F FF FF"},
        {"horizontal neighbours", 0x00EF00FF, kB, kA},
        {"vertical neighbours", 0x00FF00FF, kA, kB},
    };
    for (const auto& c : aCases)
    {
        const Pixels aData = Uniform(4, c.iModulation, kColours | 1);
        Pixels aOut(16 * 8 * 4);
        ASSERT_TRUE(
            ImageUtils::DecompressPVRTC(aData.data(), (uint32)aData.size(), true, 16, 8, aOut.data()));
        EXPECT_EQ(kB, PixelAt(aOut, 16, 0, 0)) << c.pWhat;
        EXPECT_EQ(kA, PixelAt(aOut, 16, 1, 1)) << c.pWhat;
        EXPECT_EQ(kB, PixelAt(aOut, 16, 4, 2)) << c.pWhat;
        EXPECT_EQ(c.pOddColumnOnEvenRow, PixelAt(aOut, 16, 1, 0)) << c.pWhat;
        EXPECT_EQ(c.pOddColumnOnEvenRow, PixelAt(aOut, 16, 7, 4)) << c.pWhat << ", next block";
        EXPECT_EQ(c.pEvenColumnOnOddRow, PixelAt(aOut, 16, 0, 1)) << c.pWhat;
    }
}

TEST(ImageUtilsPVRTC, PVRFilesAndTheirLimits)
{
    Pixels aFile(52, 0);
    const uint32 aHeader[13] = {52, 8, 8, 0, 0x8019, 32, 4, 0, 0, 0, 0xFF000000, 0x21525650, 1};
    memcpy(aFile.data(), aHeader, sizeof(aHeader));
    const Pixels aData = Uniform(4, 0xE4E4E4E4, kColours);
    aFile.insert(aFile.end(), aData.begin(), aData.end());

    // With alpha: R, G, B, A straight from the decoder.
    Pixels aRGBA(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVR(aFile.data(), (uint32)aFile.size(), 8, 8, aRGBA.data()));
    EXPECT_EQ("9F 5F FF FF", PixelAt(aRGBA, 8, 1, 0));
    // Without: R, G, B.
    aFile[40] = aFile[41] = aFile[42] = aFile[43] = 0;
    Pixels aRGB(8 * 8 * 3);
    ASSERT_TRUE(ImageUtils::DecompressPVR(aFile.data(), (uint32)aFile.size(), 8, 8, aRGB.data()));
    EXPECT_EQ("9F 5F FF", Hex(&aRGB[3], 3));
    EXPECT_FALSE(ImageUtils::DecompressPVR(aFile.data(), (uint32)aFile.size() - 1, 8, 8, aRGB.data()));
    EXPECT_FALSE(ImageUtils::DecompressPVR(aFile.data(), (uint32)aFile.size(), 8, 4, aRGB.data()));

    // Images below the smallest stored size are decoded from it.
    Pixels aSmall(4 * 2 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVRTC(aData.data(), (uint32)aData.size(), false, 4, 2, aSmall.data()));
    EXPECT_EQ("5F 9F FF FF", PixelAt(aSmall, 4, 2, 1));
    EXPECT_FALSE(ImageUtils::DecompressPVRTC(aData.data(), 31, false, 4, 2, aSmall.data()));
    // Sides that are not powers of two cannot be PVRTC 1.
    Pixels aOdd(12 * 8 * 4);
    const Pixels aMore = Uniform(8, 0, kColours);
    EXPECT_FALSE(ImageUtils::DecompressPVRTC(aMore.data(), (uint32)aMore.size(), false, 12, 8, aOdd.data()));
}
