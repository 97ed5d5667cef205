/*
 * Feeds hand-built texture blocks and file headers to the engine's DXT, ETC1, DDS, DDZ and PVR
 * readers and compares the results with values worked out by hand. The helpers lay out
 * little-endian fields in a byte buffer, the reader under test fills a pixel buffer or a set of
 * header values, and PixelAt turns single pixels into hex text for the comparison. The block
 * decoders are tested first on their own, and the DDS test then relies on the DXT1 decoder as its
 * reference. Output buffers are sized to the exact image, so that they leave no room for the
 * unused part of an edge block.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsDXTCompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "ImageTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Hex;
using QelTest::Pixels;
using QelTest::TempTree;

namespace
{

// Stores the low byte first. The buffer must already reach i + 1, as nothing is appended.
void Put16(Pixels& a, size_t i, uint32 v)
{
    a[i] = (uint8)v;
    a[i + 1] = (uint8)(v >> 8);
}
void Put32(Pixels& a, size_t i, uint32 v)
{
    for (int k = 0; k < 4; k++) a[i + k] = (uint8)(v >> (8 * k));
}
// Builds a colour block: two 16-bit R5G6B5 endpoints, then 32 bits with a 2-bit palette index per
// pixel, the first pixel in the lowest bits. The byte 0xE4 is 11 10 01 00 in binary, so a row with
// it reads 0, 1, 2, 3. The order of c0 and c1 matters, as DXT1 picks its palette by comparing
// them.
Pixels Block8(uint32 c0, uint32 c1, uint32 iIndices)
{
    Pixels a(8);
    Put16(a, 0, c0);
    Put16(a, 2, c1);
    Put32(a, 4, iIndices);
    return a;
}
// Pixel x of the first row of a decoded block.
std::string PixelAt(const Pixels& a, uint32 i, uint32 n)
{
    // The index runs over the whole image, so pixel (x, y) is y * width + x; 4 * 6 + 3 is the
    // fourth pixel of the fifth row in a picture 6 wide.
    return Hex(&a[i * n], n);
}

// A DDS header (128 bytes) with the fields the reader uses.
Pixels DDSHeader(uint32 w, uint32 h, uint32 iFlags, const char* pFourCC, uint32 iBits, uint32 iMipmaps = 0)
{
    // Fields not set below stay zero. No pixel data is added, so tests that decode append it
    // themselves, starting at byte 128.
    Pixels a(128, 0);
    memcpy(a.data(), "DDS ", 4);
    Put32(a, 4, 124);
    // Height comes before width in the file, the reverse of the argument order.
    Put32(a, 12, h);
    Put32(a, 16, w);
    Put32(a, 28, iMipmaps);
    Put32(a, 76, 32);
    Put32(a, 80, iFlags);
    // Copies four characters without the terminating zero. A null pointer leaves the code zero, as
    // the uncompressed cases need.
    if (pFourCC) memcpy(&a[84], pFourCC, 4);
    Put32(a, 88, iBits);
    return a;
}

// Builds a 52-byte header with no pixel data behind it; as in the DDS header, height is stored
// before width.
Pixels PVRHeader(uint32 w, uint32 h, uint32 iPixelType, uint32 iAlphaMask, uint32 iMipmaps = 0)
{
    Pixels a(52, 0);
    Put32(a, 0, 52);
    Put32(a, 4, h);
    Put32(a, 8, w);
    Put32(a, 12, iMipmaps);
    // The pixel type shares this field with another bit that is set in each header built here, so
    // the reader has to tell the types apart with that bit present.
    Put32(a, 16, 0x8000 | iPixelType);
    Put32(a, 40, iAlphaMask);
    memcpy(&a[44], "PVR!", 4);
    return a;
}

} // namespace

//------------------------------------------------------------------------------
// DXT
//------------------------------------------------------------------------------
TEST(ImageUtilsDXT, DXT1PalettesFollowTheEndpointOrder)
{
    // Indices 0, 1, 2, 3 along every row.
    const uint32 iRamp = 0xE4E4E4E4;
    Pixels aOut(4 * 4 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, Block8(0xF800, 0x001F, iRamp).data(), 8, aOut.data()));
    // 0xF800 is greater than 0x001F, which selects the palette of four colours. A 5-bit 31 becomes
    // 31 * 8 = 248 (F8), as the low bits are left at 0. Index 2 is two thirds of the first
    // endpoint and one third of the second: 2 * 248 / 3 rounds to 165, and 248 / 3 rounds to 83.
    EXPECT_EQ("F8 00 00", PixelAt(aOut, 0, 3));
    EXPECT_EQ("00 00 F8", PixelAt(aOut, 1, 3));
    EXPECT_EQ("A5 00 53", PixelAt(aOut, 2, 3)); // (165, 0, 83)
    EXPECT_EQ("53 00 A5", PixelAt(aOut, 3, 3)); // (83, 0, 165)
    ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, Block8(0x001F, 0xF800, iRamp).data(), 8, aOut.data()));
    // With the endpoints swapped the first is the smaller one, so index 2 is the plain average,
    // 248 / 2 = 124, and index 3 is black.
    EXPECT_EQ("7C 00 7C", PixelAt(aOut, 2, 3)); // (124, 0, 124)
    EXPECT_EQ("00 00 00", PixelAt(aOut, 3, 3));
    // Rows come from the index word's bytes in order.
    ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, Block8(0xF800, 0x001F, 0xFF000000).data(), 8, aOut.data()));
    // Only the top byte of the index word is set, and it belongs to the last row: pixel 8 in the
    // third row still has index 0, while pixel 12 has index 3.
    EXPECT_EQ("F8 00 00", PixelAt(aOut, 8, 3));
    EXPECT_EQ("53 00 A5", PixelAt(aOut, 12, 3));
}

TEST(ImageUtilsDXT, DXT3AndDXT5Alphas)
{
    // DXT3: explicit 4-bit alphas, row 0 = 0, 5, 10, 15; the colour block
    // always has four colours, even with c0 <= c1.
    Pixels aBlock(16, 0);
    // The lowest four bits belong to the first pixel, so 0xFA50 reads 0, 5, 10, 15. Each value is
    // widened by repeating its digit (times 17): 5 becomes 0x55 and 10 becomes 0xAA.
    Put16(aBlock, 0, 0xFA50);
    const Pixels aColour = Block8(0x001F, 0xF800, 0xE4E4E4E4);
    // The alpha half fills the first eight bytes of the block and the colour half the last eight.
    std::copy(aColour.begin(), aColour.end(), aBlock.begin() + 8);
    Pixels aOut(16 * 4);
    ASSERT_TRUE(ImageUtils::DecompressDXT3(4, 4, aBlock.data(), 16, aOut.data()));
    EXPECT_EQ("00 00 F8 00", PixelAt(aOut, 0, 4));
    EXPECT_EQ("F8 00 00 55", PixelAt(aOut, 1, 4));
    // Two thirds of blue and one third of red. The palette of three colours would give 7C 00 7C
    // here, as in the DXT1 test with the same endpoints.
    EXPECT_EQ("53 00 A5 AA", PixelAt(aOut, 2, 4));
    EXPECT_EQ("A5 00 53 FF", PixelAt(aOut, 3, 4));

    // DXT5: interpolated alphas; indices 0..7 on the first two rows.
    const struct
    {
        // The order of the two alphas selects the ramp. For 200 and 60, index 2 is (6 * 200 + 60 +
        // 3) / 7 = 180, or B4. For 60 and 200, it is (4 * 60 + 200 + 2) / 5 = 88, or 58, and
        // indices 6 and 7 are the fixed values 0 and 255.
        uint8 a0, a1;
        const char* pAlphas;
    } aCases[] = {
        // (6a0 + a1 + 3) / 7 ... with a0 > a1
        {200, 60, "C8 3C B4 A0 8C 78 64 50"},
        // five-step ramp, then 0 and 255
        {60, 200, "3C C8 58 74 90 AC 00 FF"},
    };
    for (const auto& c : aCases)
    {
        Pixels aDXT5(16, 0);
        aDXT5[0] = c.a0;
        aDXT5[1] = c.a1;
        // 3-bit indices 0, 1, ..., 7 packed lowest first: 0xFAC688.
        aDXT5[2] = 0x88;
        // An index can cross a byte boundary: the third one takes its two low bits from 0x88 and
        // its high bit from this byte. The order of the three bytes therefore matters.
        aDXT5[3] = 0xC6;
        aDXT5[4] = 0xFA;
        std::copy(aColour.begin(), aColour.end(), aDXT5.begin() + 8);
        ASSERT_TRUE(ImageUtils::DecompressDXT5(4, 4, aDXT5.data(), 16, aOut.data()));
        std::string sAlphas;
        // Takes the fourth byte of each of the first eight pixels, which is the alpha; the colours
        // were covered by the DXT3 part.
        for (int i = 0; i < 8; i++) sAlphas += (i ? " " : "") + Hex(&aOut[i * 4 + 3], 1);
        EXPECT_EQ(c.pAlphas, sAlphas);
    }
}

// Pixels of edge blocks outside the image are not written (the output is
// allocated at exactly 6 x 6 pixels); data shorter than the blocks is refused.
TEST(ImageUtilsDXT, EdgeBlocksAndShortData)
{
    // A side of 6 needs two blocks, so the picture takes 2 * 2 blocks of eight bytes, 32 in all,
    // stored left to right and then downwards. Equal endpoints with index 0 make each block one
    // flat colour, which shows what block a pixel came from.
    Pixels aBlocks;
    const uint32 aColours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint32 c : aColours)
    {
        const Pixels a = Block8(c, c, 0);
        aBlocks.insert(aBlocks.end(), a.begin(), a.end());
    }
    Pixels aOut(6 * 6 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(6, 6, aBlocks.data(), (uint32)aBlocks.size(), aOut.data()));
    // Pixels 3 and 4 lie on either side of the border between the two upper blocks; the next two
    // checks look into the lower blocks.
    EXPECT_EQ("F8 00 00", PixelAt(aOut, 3, 3));
    // Green has six bits, so its largest value is 63 * 4 = 252 (FC), against F8 for red and blue.
    EXPECT_EQ("00 FC 00", PixelAt(aOut, 4, 3));
    EXPECT_EQ("00 00 F8", PixelAt(aOut, 4 * 6 + 3, 3));
    EXPECT_EQ("F8 FC F8", PixelAt(aOut, 5 * 6 + 5, 3));
    EXPECT_FALSE(ImageUtils::DecompressDXT1(6, 6, aBlocks.data(), (uint32)aBlocks.size() - 1, aOut.data()));
    // DXT3 and DXT5 blocks have 16 bytes, so this size needs 64 and the 32 given are too few.
    EXPECT_FALSE(ImageUtils::DecompressDXT3(6, 6, aBlocks.data(), (uint32)aBlocks.size(), aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressDXT5(6, 6, aBlocks.data(), (uint32)aBlocks.size(), aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressETC1(6, 6, aBlocks.data(), (uint32)aBlocks.size() - 1, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressDXT1(4, 4, nullptr, 8, aOut.data()));
}

// No encoder exists: the calls write nothing, the thread does nothing and
// gives its buffers back.
TEST(ImageUtilsDXT, EncodersWriteNothing)
{
    const Pixels aImage(4 * 4 * 3, 1);
    // The filler shows whether anything was written. Eight bytes are enough for one DXT1 block but
    // not for a DXT5 block, so this buffer would have to grow if the DXT5 call wrote its result.
    Pixels aOut(8, 0x5A);
    // The calls return true even though the output stays untouched, so a caller can't learn from
    // the result that nothing was encoded.
    EXPECT_TRUE(ImageUtils::CompressDXT1(4, 4, 3, aImage.data(), aOut.data()));
    EXPECT_TRUE(ImageUtils::CompressDXT5(4, 4, 3, aImage.data(), aOut.data()));
    EXPECT_EQ(Pixels(8, 0x5A), aOut);

    QelTest::MemoryCheck oMemory;
    ImageUtils::DXTCompressor* pThread = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pThread, true, 23));
    EXPECT_STREQ("DXTCompressorThread", pThread->GetName());
    EXPECT_EQ(3u, pThread->iBytesPerPixel);
    // 48 bytes are a 4 x 4 picture at three bytes per pixel, and 8 bytes are its DXT1 block. The
    // thread object owns both buffers once they are assigned: the test frees just the thread and
    // expects no memory to remain.
    ASSERT_TRUE(QEL_ALLOC_ARRAY(pThread->pInput, 48, true, 23));
    ASSERT_TRUE(QEL_ALLOC_ARRAY(pThread->pOutput, 8, true, 23));
    pThread->Start();
    Memory::Free(pThread); // waits for the thread
    oMemory.Expect();
}

//------------------------------------------------------------------------------
// ETC1
//------------------------------------------------------------------------------
TEST(ImageUtilsETC1, IndividualAndDifferentialBlocks)
{
    // In the first case table 0 adds 2 to the left half, 0x11 to 0x13, and table 7 adds 47 to the
    // right, 0xAA to 0xD9. Pixel (3, 3) subtracts 183 instead, so 170 clamps to 0 and 187 gives 4.
    // In the second case 5-bit values are widened by repeating their high bits: 16 becomes 132,
    // and table 2 adds 29 to give 161 (A1). The lower half's red is 16 - 1 = 15, widened to 123,
    // and table 5 adds 80 to give 203 (CB).
    const struct
    {
        const char* pWhat;
        uint8 aBlock[8];
        // Pixels (0, 0), (3, 0), (0, 3), (3, 3) as R, G, B.
        const char* aPixels[4];
    } aCases[] = {
        // Individual: bases (0x11, 0x22, 0x33) and (0xAA, 0xBB, 0xCC) side
        // by side, tables 0 and 7; pixel index 0 (+a) everywhere except
        // (3, 3), which has 3 (-b) and clamps at 0.
        {"individual, side by side",
         {0x1A, 0x2B, 0x3C, 0x1C, 0x80, 0x00, 0x80, 0x80},
         {"13 24 35", "D9 EA FB", "13 24 35", "00 04 15"}},
        // Differential, flipped (top and bottom halves): base (16, 8, 4) in
        // 5 bits, deltas (-1, +3, 0); tables 2 and 5; index 1 (+b) everywhere.
        {"differential, flipped",
         {0x87, 0x43, 0x20, 0x57, 0x00, 0x00, 0xFF, 0xFF},
         {"A1 5F 3E", "A1 5F 3E", "CB AA 71", "CB AA 71"}},
    };
    for (const auto& c : aCases)
    {
        Pixels aOut(4 * 4 * 3);
        ASSERT_TRUE(ImageUtils::DecompressETC1(4, 4, c.aBlock, 8, aOut.data())) << c.pWhat;
        EXPECT_EQ(c.aPixels[0], PixelAt(aOut, 0, 3)) << c.pWhat;
        EXPECT_EQ(c.aPixels[1], PixelAt(aOut, 3, 3)) << c.pWhat;
        // Pixel 12 is (0, 3). It equals the first pixel when the block is split side by side and
        // differs when it is split into top and bottom, so it tells the two layouts apart.
        EXPECT_EQ(c.aPixels[2], PixelAt(aOut, 12, 3)) << c.pWhat;
        EXPECT_EQ(c.aPixels[3], PixelAt(aOut, 15, 3)) << c.pWhat;
    }
}

TEST(ImageUtilsETC1, PartialEdgeBlocksAreDecoded)
{
    // 6 x 5: 2 x 2 blocks of flat colours; the right and bottom blocks are
    // only partly inside the image (the output is exactly 6 x 5 pixels).
    Pixels aBlocks;
    // Both 4-bit halves of each colour byte are equal, so the two bases of a block match and 0x44
    // widens to 0x44. Table 0 with index 0 then adds 2 to each channel, which gives 46.
    for (uint8 v : {0x00, 0x44, 0x88, 0xCC})
    {
        const uint8 a[8] = {v, v, v, 0, 0, 0, 0, 0};
        aBlocks.insert(aBlocks.end(), a, a + 8);
    }
    Pixels aOut(6 * 5 * 3);
    ASSERT_TRUE(ImageUtils::DecompressETC1(6, 5, aBlocks.data(), (uint32)aBlocks.size(), aOut.data()));
    EXPECT_EQ("02 02 02", PixelAt(aOut, 0, 3));
    EXPECT_EQ("46 46 46", PixelAt(aOut, 5, 3));
    // Row 4 is the only image row that the lower blocks reach; their other three rows fall outside
    // the picture.
    EXPECT_EQ("8A 8A 8A", PixelAt(aOut, 4 * 6, 3));
    EXPECT_EQ("CE CE CE", PixelAt(aOut, 4 * 6 + 5, 3));
}

//------------------------------------------------------------------------------
// DDS and DDZ
//------------------------------------------------------------------------------
TEST(ImageUtilsDDS, HeaderVariants)
{
    const struct
    {
        const char* pWhat;
        // The flags decide what other fields count. The four-character code is used only with 0x04
        // set, which is why the last case is refused although it says DXT1. An RGB format needs
        // the alpha flag to agree with the bit count: 32 with it, 24 without.
        uint32 iFlags;
        const char* pFourCC;
        uint32 iBits;
        uint32 iFormat, iBytesPerPixel; // 0: refused
    } aCases[] = {
        {"32-bit RGB with alpha", 0x41, nullptr, 32, 7, 4},
        {"24-bit RGB", 0x40, nullptr, 24, 1, 3},
        {"DXT1", 0x04, "DXT1", 0, 11, 3},
        {"DXT3", 0x04, "DXT3", 0, 12, 4},
        {"DXT5", 0x04, "DXT5", 0, 13, 4},
        {"DXT2", 0x04, "DXT2", 0, 0, 0},
        {"32-bit RGB without the alpha flag", 0x40, nullptr, 32, 0, 0},
        {"24-bit RGB with the alpha flag", 0x41, nullptr, 24, 0, 0},
        {"16-bit RGB", 0x40, nullptr, 16, 0, 0},
        {"no pixel format", 0x00, "DXT1", 0, 0, 0},
    };
    for (const auto& c : aCases)
    {
        const Pixels a = DDSHeader(20, 12, c.iFlags, c.pFourCC, c.iBits, 3);
        uint32 w = 0, h = 0, n = 0, iFormat = 0, iMipmaps = 0;
        const bool bOk =
            ImageUtils::ReadHeaderInfosDDS(a.data(), (uint32)a.size(), w, h, n, iFormat, iMipmaps);
        EXPECT_EQ(c.iFormat != 0, bOk) << c.pWhat;
        // After a refusal the output values are not checked, so callers should not rely on them.
        if (!bOk) continue;
        EXPECT_EQ(c.iFormat, iFormat) << c.pWhat;
        EXPECT_EQ(c.iBytesPerPixel, n) << c.pWhat;
        EXPECT_EQ(20u, w);
        EXPECT_EQ(12u, h);
        EXPECT_EQ(3u, iMipmaps);
    }

    Pixels a = DDSHeader(20, 12, 0x04, "DXT1", 0, 0);
    uint32 w, h, n, iFormat, iMipmaps = 0;
    // 125 bytes are the fewest this test expects to be accepted; the call with 124 below is
    // refused. No pixel data is needed to read the header.
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(a.data(), 125, w, h, n, iFormat, iMipmaps));
    EXPECT_EQ(1u, iMipmaps) << "a count of 0 means one level";
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(a.data(), 124, w, h, n));
    // Spoils the last character of the file's four-byte mark and leaves the rest of the header
    // valid.
    a[3] = 'Z';
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(a.data(), (uint32)a.size(), w, h, n));
    // Sides the decoders cannot take.
    const Pixels aHuge = DDSHeader(70000, 4, 0x04, "DXT1", 0);
    // 70000 does not fit the 16-bit width and height of the block decoders, where it would wrap to
    // 4464, so the header reader has to refuse it. A side of 0 is refused as well.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(aHuge.data(), (uint32)aHuge.size(), w, h, n));
    const Pixels aEmpty = DDSHeader(0, 4, 0x04, "DXT1", 0);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(aEmpty.data(), (uint32)aEmpty.size(), w, h, n));
}

TEST(ImageUtilsDDS, DecodesTheTopLevel)
{
    // 24- and 32-bit pixels are stored B, G, R (, A).
    Pixels a24 = DDSHeader(2, 1, 0x40, nullptr, 24, 2);
    // The first six bytes are the 2 x 1 top level and the three 9s the 1 x 1 level below it, which
    // must not reach the output. The rows have no padding, unlike in a BMP file. Taking four bytes
    // off the end, as done further down, leaves five of the six that the top level needs.
    a24.insert(a24.end(), {1, 2, 3, 4, 5, 6, 9, 9, 9});
    Pixels aOut(2 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDDS(a24.data(), (uint32)a24.size(), 2, 1, aOut.data()));
    EXPECT_EQ("03 02 01 06 05 04", Hex(aOut));
    Pixels a32 = DDSHeader(1, 1, 0x41, nullptr, 32);
    a32.insert(a32.end(), {1, 2, 3, 4});
    Pixels aOut32(4);
    ASSERT_TRUE(ImageUtils::DecompressDDS(a32.data(), (uint32)a32.size(), 1, 1, aOut32.data()));
    EXPECT_EQ("03 02 01 04", Hex(aOut32));

    Pixels aDXT1 = DDSHeader(4, 4, 0x04, "DXT1", 0);
    const Pixels aBlock = Block8(0xF800, 0x001F, 0xE4E4E4E4);
    aDXT1.insert(aDXT1.end(), aBlock.begin(), aBlock.end());
    Pixels aDirect(4 * 4 * 3), aFromDDS(4 * 4 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(4, 4, aBlock.data(), 8, aDirect.data()));
    ASSERT_TRUE(ImageUtils::DecompressDDS(aDXT1.data(), (uint32)aDXT1.size(), 4, 4, aFromDDS.data()));
    // The wrapper must find the block right behind the 128-byte header and give the same pixels as
    // the direct call.
    EXPECT_EQ(aDirect, aFromDDS);

    // Short pixel data, another size than the header's, a refused header.
    EXPECT_FALSE(ImageUtils::DecompressDDS(a24.data(), (uint32)a24.size() - 4, 2, 1, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressDDS(aDXT1.data(), (uint32)aDXT1.size() - 1, 4, 4, aFromDDS.data()));
    // One byte less than the header, so there is no pixel data at all.
    EXPECT_FALSE(ImageUtils::DecompressDDS(aDXT1.data(), 127, 4, 4, aFromDDS.data()));
    // The header says 2 x 1. A different size is refused and not resampled, unlike in the JPEG
    // decoder.
    EXPECT_FALSE(ImageUtils::DecompressDDS(a24.data(), (uint32)a24.size(), 1, 1, aOut.data()));
    Pixels aDXT2 = aDXT1;
    // Byte 87 is the last character of the format code, so DXT1 turns into DXT2, which the header
    // reader does not accept.
    aDXT2[87] = '2';
    EXPECT_FALSE(ImageUtils::DecompressDDS(aDXT2.data(), (uint32)aDXT2.size(), 4, 4, aFromDDS.data()));
}

TEST(ImageUtilsDDS, FileQueriesForDDSAndDDZ)
{
    TempTree oTree;
    const Pixels aDDS = DDSHeader(64, 32, 0x04, "DXT5", 0);
    oTree.Write("a.dds", std::string(aDDS.begin(), aDDS.end()));
    Pixels aDDZ = aDDS;
    // The .ddz file starts with the same 128 header bytes as the .dds file, apart from its mark.
    memcpy(aDDZ.data(), "DDZ ", 4);
    aDDZ.insert(aDDZ.end(), {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    oTree.Write("a.ddz", std::string(aDDZ.begin(), aDDZ.end()));

    uint32 w = 0, h = 0, n = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(oTree.Path("a.dds").c_str(), w, h, n));
    EXPECT_EQ(64u, w);
    EXPECT_EQ(32u, h);
    EXPECT_EQ(4u, n);
    // Cleared so that the values left by the .dds query can't pass for a result of the next call.
    w = h = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDZ(oTree.Path("a.ddz").c_str(), w, h));
    EXPECT_EQ(64u, w);
    EXPECT_EQ(32u, h);
    // The output pointer is null, so the call has to fail without writing through it.
    EXPECT_FALSE(ImageUtils::DecompressDDZ(aDDZ.data(), (uint32)aDDZ.size(), 64, 32, nullptr));

    // Static, because the callback lambda captures nothing and can reach only static data. The
    // list is cleared since it outlives the test when tests are repeated in one process.
    static std::vector<std::string> aWarnings;
    aWarnings.clear();
    Log::SetWarningCallback(
        [](int32 iCategory, const char* pText)
        {
            if (iCategory == Log::kCategoryLoadSave) aWarnings.push_back(pText);
        });
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDZ(oTree.Path("a.dds").c_str(), w, h));
    oTree.Write("short.ddz", "DDZ 1234");
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDZ(oTree.Path("short.ddz").c_str(), w, h));
    // Removes the callback before the query for a missing file at the end, so a warning from that
    // one would not be counted. The two expected entries come from the wrong mark and from the
    // file that is too short.
    Log::SetWarningCallback(nullptr);
    ASSERT_EQ(2u, aWarnings.size());
    EXPECT_EQ("The file \"" + oTree.Path("a.dds") + "\" doesn't appear to be a valid .ddz file !",
              aWarnings[0]);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosDDS(oTree.Path("missing.dds").c_str(), w, h, n));
}

//------------------------------------------------------------------------------
// PVR
//------------------------------------------------------------------------------
TEST(ImageUtilsPVR, HeaderVariants)
{
    const struct
    {
        // A nonzero alpha mask, whatever its value, moves the result from the 3-byte format to the
        // 4-byte one: type 24 gives 18 without a mask and 20 with one. Types 12 and 13 are read as
        // 24 and 25 are. Type 0 appears only with a mask, where it gives the same format as type
        // 25.
        uint32 iPixelType, iAlphaMask, iFormat, iBytesPerPixel;
    } aCases[] = {
        {24, 0, 18, 3},    {12, 0, 18, 3}, {25, 0, 19, 3},          {13, 0, 19, 3},
        {24, 0xFF, 20, 4}, {12, 1, 20, 4}, {25, 0xFF000000, 21, 4}, {0, 1, 21, 4},
    };
    for (const auto& c : aCases)
    {
        const Pixels a = PVRHeader(32, 16, c.iPixelType, c.iAlphaMask, 5);
        uint32 w = 0, h = 0, n = 0, iFormat = 0, iMipmaps = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(a.data(), (uint32)a.size(), w, h, n, iFormat, iMipmaps));
        EXPECT_EQ(c.iFormat, iFormat) << c.iPixelType << " " << c.iAlphaMask;
        EXPECT_EQ(c.iBytesPerPixel, n);
        EXPECT_EQ(32u, w);
        EXPECT_EQ(16u, h);
        EXPECT_EQ(5u, iMipmaps);
    }
    const Pixels a = PVRHeader(32, 16, 24, 0);
    uint32 w, h, n;
    // One byte short of the 52-byte header.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(a.data(), 51, w, h, n));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(nullptr, 52, w, h, n));

    TempTree oTree;
    oTree.Write("a.pvr", std::string(a.begin(), a.end()));
    w = h = n = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosPVR(oTree.Path("a.pvr").c_str(), w, h, n));
    EXPECT_EQ(32u, w);
    EXPECT_EQ(16u, h);
    EXPECT_EQ(3u, n);
    // The file version has to notice a short read too: 40 bytes include the width and height but
    // not the whole header.
    oTree.Write("short.pvr", std::string(a.begin(), a.begin() + 40));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosPVR(oTree.Path("short.pvr").c_str(), w, h, n));
}
