/*
 * Exercises TGA writing and reading in ImageUtils: round trips, exact packet bytes, refused input,
 * header queries, files on disk and the decoding thread. Most tests pass pixels through Encode,
 * which returns a file trimmed to its real length, then look at its bytes or give it to Decode and
 * compare the result with the source. Decoded images start with the bottom row and hold red first,
 * while colour pixels in a file are stored blue first. A round trip cannot show a mistake that
 * both directions share, so packets, byte order and row order are also checked against literal
 * bytes.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "ImageTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Gradient;
using QelTest::Hex;
using QelTest::Pixels;
using QelTest::RowsReversed;
using QelTest::TempTree;

namespace
{

// CompressTGA reads iSize as the room available and replaces it with the length written, so the
// buffer starts at the maximum size and is cut afterwards. Tests rely on that exact length when
// they compare packets or shorten files. bBGR states that the source pixels are already blue
// first.
Pixels Encode(const Pixels& aImage, uint32 w, uint32 h, uint32 n, bool bRunLength, bool bBGR = false)
{
    Pixels aFile(ImageUtils::GetCompressTGAMaxSize(w, h, n));
    uint32 iSize = (uint32)aFile.size();
    EXPECT_TRUE(ImageUtils::CompressTGA(w, h, n, aImage.data(), aFile.data(), iSize, bRunLength, bBGR));
    aFile.resize(iSize);
    return aFile;
}

// Decodes into an output of exactly the image's size.
bool Decode(const Pixels& aFile, uint32 w, uint32 h, uint32 n, Pixels& aOut)
{
    // The fill value wipes what an earlier call left in aOut, so a decoder that skips pixels
    // cannot pass on old contents.
    aOut.assign((size_t)w * h * n, 0xEE);
    return ImageUtils::DecompressTGA(aFile.data(), (uint32)aFile.size(), w, h, aOut.data());
}

// Gives an empty vector when the file cannot be opened, so callers must check the size before
// indexing the header. Binary mode keeps pixel bytes that look like line ends unchanged.
Pixels ReadFile(const std::string& sPath)
{
    std::ifstream oFile(sPath, std::ios::binary);
    return Pixels(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

} // namespace

//------------------------------------------------------------------------------
// Round trips
//------------------------------------------------------------------------------
// The odd-sized gradient comes back exactly, raw and run-length encoded, in
// three and four bytes, whichever origin the file states.
TEST(ImageUtilsTGA, GradientRoundTripsThroughEveryVariant)
{
    // A row of 301 pixels is longer than one packet can hold (128), and at three bytes a pixel it
    // takes 903 bytes, so any padding of rows to four bytes would shift the picture.
    const uint32 w = 301, h = 37;
    for (uint32 n : {3u, 4u})
    {
        const Pixels aImage = Gradient(w, h, n);
        for (bool bRunLength : {false, true})
        {
            const char* pWhat = bRunLength ? "run-length" : "raw";
            Pixels aFile = Encode(aImage, w, h, n, bRunLength), aOut;
            // Byte 2 of the 18-byte header is the image type (2 raw colour, 10 run-length colour),
            // byte 16 the bits per pixel and byte 17 the descriptor with the origin bits.
            EXPECT_EQ(bRunLength ? 10 : 2, aFile[2]);
            EXPECT_EQ(n * 8, aFile[16]);
            EXPECT_EQ(0, aFile[17]) << "bottom-left origin";
            ASSERT_TRUE(Decode(aFile, w, h, n, aOut)) << pWhat;
            EXPECT_TRUE(aOut == aImage) << pWhat << " " << n;

            // A top-down file: its first stored row is the top of the picture.
            Pixels aTopDown = Encode(RowsReversed(aImage, w, h, n), w, h, n, bRunLength);
            // Encode leaves the origin at bottom-left, so the rows are reversed beforehand and the
            // top-left bit is set by hand. The decoder has to undo the reversal for the result to
            // equal aImage.
            aTopDown[17] = 0x20;
            ASSERT_TRUE(Decode(aTopDown, w, h, n, aOut)) << pWhat;
            EXPECT_TRUE(aOut == aImage) << pWhat << " top-left " << n;
        }
    }
}

// A packet's first byte holds the pixel count minus one in its low seven bits, and the top bit
// marks a run. So 81 is a run of two followed by one pixel, 00 is a single literal pixel and 02
// announces three literal ones.
TEST(ImageUtilsTGA, RunLengthPacketsFollowTheRowsRuns)
{
    const uint8 A[3] = {1, 2, 3}, B[3] = {4, 5, 6}, C[3] = {7, 8, 9};
    const struct
    {
        const char* pWhat;
        std::vector<const uint8*> aRow;
        const char* pPackets;
    } aCases[] = {
        {"run, lone pixel, run", {A, A, B, C, C}, "81 03 02 01 00 06 05 04 81 09 08 07"},
        {"literal stretch", {A, B, C}, "02 03 02 01 06 05 04 09 08 07"},
        {"single pixel", {C}, "00 09 08 07"},
    };
    for (const auto& c : aCases)
    {
        Pixels aRow;
        for (const uint8* p : c.aRow) aRow.insert(aRow.end(), p, p + 3);
        const uint32 w = (uint32)c.aRow.size();
        const Pixels aFile = Encode(aRow, w, 1, 3, true);
        EXPECT_EQ(c.pPackets, Hex(aFile.data() + 18, aFile.size() - 18)) << c.pWhat;
    }

    // 130 equal pixels: a run of 128, then a run of 2.
    Pixels aLong;
    // 128 is the most a packet can count: FF is 80 plus 127, and the two pixels left over give 81.
    for (int i = 0; i < 130; i++) aLong.insert(aLong.end(), A, A + 3);
    const Pixels aFile = Encode(aLong, 130, 1, 3, true);
    EXPECT_EQ("FF 03 02 01 81 03 02 01", Hex(aFile.data() + 18, aFile.size() - 18));
    // 300 different pixels: literal packets of 128, 128 and 44.
    Pixels aRamp;
    // The index is split over two bytes so that pixels stay different past 255: number 256 is {0,
    // 1, 0}, not a repeat of number 0.
    for (int i = 0; i < 300; i++) aRamp.insert(aRamp.end(), {(uint8)i, (uint8)(i >> 8), 0});
    const Pixels aRampFile = Encode(aRamp, 300, 1, 3, true);
    EXPECT_EQ(0x7F, aRampFile[18]);
    // Each full literal packet takes one count byte and 384 pixel bytes, so the second count byte
    // is at 403 and the third at 788. That one holds 43 for the 44 pixels left.
    EXPECT_EQ(0x7F, aRampFile[18 + 1 + 128 * 3]);
    EXPECT_EQ(43, aRampFile[18 + 2 + 256 * 3]);
    EXPECT_EQ(18 + 3 + 300 * 3, aRampFile.size());
}

// Red and blue change places and alpha stays last. With the flag set the source bytes go out in
// the order given.
TEST(ImageUtilsTGA, EncoderWritesBGRAndKeepsAFlaggedSource)
{
    const Pixels aPixel = {0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ("30 20 10 40", Hex(Encode(aPixel, 1, 1, 4, false).data() + 18, 4));
    EXPECT_EQ("10 20 30 40", Hex(Encode(aPixel, 1, 1, 4, false, true).data() + 18, 4));
    EXPECT_EQ("30 20 10",
              Hex(Encode(Pixels(aPixel.begin(), aPixel.begin() + 3), 1, 1, 3, false).data() + 18, 3));
}

TEST(ImageUtilsTGA, EncoderRefusesWhatItCannotWrite)
{
    const Pixels aImage = Gradient(9, 4, 4);
    Pixels aFile(ImageUtils::GetCompressTGAMaxSize(9, 4, 4));
    uint32 iSize = (uint32)aFile.size();
    EXPECT_FALSE(ImageUtils::CompressTGA(9, 4, 1, aImage.data(), aFile.data(), iSize, false, false));
    EXPECT_FALSE(ImageUtils::CompressTGA(9, 4, 2, aImage.data(), aFile.data(), iSize, false, false));
    EXPECT_FALSE(ImageUtils::CompressTGA(9, 4, 4, nullptr, aFile.data(), iSize, false, false));
    // A destination one byte short of the result is refused, not overrun.
    for (bool bRunLength : {false, true})
    {
        const uint32 iNeeded = (uint32)Encode(aImage, 9, 4, 4, bRunLength).size();
        Pixels aShort(iNeeded - 1);
        // Set again on each pass, because a refused call leaves 0 in iSize.
        iSize = (uint32)aShort.size();
        EXPECT_FALSE(
            ImageUtils::CompressTGA(9, 4, 4, aImage.data(), aShort.data(), iSize, bRunLength, false));
        EXPECT_EQ(0u, iSize);
    }
}

//------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------
TEST(ImageUtilsTGA, TopLeftOriginPutsTheFirstStoredRowLast)
{
    // 2 x 2, 24 bits, raw, first stored row is the top: B, G, R pixels.
    Pixels aFile = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
    // Byte values double as positions: 1 to 6 are the top row and 7 to 12 the bottom one. The
    // output therefore opens with pixel 7, 8, 9 turned into 09 08 07.
    const uint8 aRows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    aFile.insert(aFile.end(), aRows, aRows + 12);
    Pixels aOut;
    ASSERT_TRUE(Decode(aFile, 2, 2, 3, aOut));
    EXPECT_EQ("09 08 07 0C 0B 0A 03 02 01 06 05 04", Hex(aOut));

    // Same picture stored bottom-left, raw and run-length: same output.
    Pixels aBottomUp(aFile.begin(), aFile.begin() + 18);
    aBottomUp[17] = 0;
    aBottomUp.insert(aBottomUp.end(), aRows + 6, aRows + 12);
    aBottomUp.insert(aBottomUp.end(), aRows, aRows + 6);
    Pixels aOther;
    ASSERT_TRUE(Decode(aBottomUp, 2, 2, 3, aOther));
    EXPECT_EQ(Hex(aOut), Hex(aOther));
    Pixels aRLE(aBottomUp.begin(), aBottomUp.begin() + 18);
    aRLE[2] = 10;
    // One literal packet of four pixels, which runs over the end of the two-pixel row.
    aRLE.push_back(0x03);
    aRLE.insert(aRLE.end(), aBottomUp.begin() + 18, aBottomUp.end());
    ASSERT_TRUE(Decode(aRLE, 2, 2, 3, aOther));
    EXPECT_EQ(Hex(aOut), Hex(aOther));
}

// The first header byte gives the identifier's length, so packets start at 18 + 2 = 20. 0x83
// repeats grey 7 four times, three for the first row and one for the second, and 0x01 brings the
// two literals 8 and 9.
TEST(ImageUtilsTGA, IdentifierIsSkippedAndRunsCrossRows)
{
    // 3 x 2 grey image with a 2-byte identifier; one run covers the first
    // row and half of the second, a literal the rest.
    const Pixels aFile = {2, 0, 11, 0, 0, 0,   0,   0,    0, 0,    0, 0, 3,
                          0, 2, 0,  8, 0, 'i', 'd', 0x83, 7, 0x01, 8, 9};
    Pixels aOut;
    ASSERT_TRUE(Decode(aFile, 3, 2, 1, aOut));
    EXPECT_EQ("07 07 07 07 08 09", Hex(aOut));
}

// Every shortened file and every inconsistent header fails without reading
// past the data (the input is allocated at exactly its size).
TEST(ImageUtilsTGA, DecoderRefusesShortAndInconsistentFiles)
{
    const uint32 w = 21, h = 5;
    const Pixels aImage = Gradient(w, h, 4);
    for (bool bRunLength : {false, true})
    {
        const Pixels aFile = Encode(aImage, w, h, 4, bRunLength);
        // Lengths below 18 cut the header, longer ones the pixel data, including the spot between
        // a packet's count byte and its pixels. The encoder must also add nothing after the last
        // pixel, or a file one byte short would still decode.
        for (size_t n = 0; n < aFile.size(); n++)
        {
            const Pixels aShort(aFile.begin(), aFile.begin() + n);
            Pixels aOut;
            EXPECT_FALSE(Decode(aShort, w, h, 4, aOut)) << n << " bytes";
        }
    }
    const Pixels aFile = Encode(aImage, w, h, 4, false);
    Pixels aOut(w * h * 4);
    // The size asked for must equal the header's. One column more would need 440 bytes where aOut
    // has 420; one row less would fit but is refused as well.
    EXPECT_FALSE(ImageUtils::DecompressTGA(aFile.data(), (uint32)aFile.size(), w + 1, h, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(aFile.data(), (uint32)aFile.size(), w, h - 1, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressTGA(aFile.data(), (uint32)aFile.size(), w, h, nullptr));
    EXPECT_FALSE(ImageUtils::DecompressTGA(nullptr, (uint32)aFile.size(), w, h, aOut.data()));

    // Pixel sizes and image types this reader does not decode.
    const struct
    {
        uint8 iOffset, iValue;
        const char* pWhat;
    } aBroken[] = {
        {16, 16, "16-bit pixels"},   {16, 15, "15-bit pixels"}, {2, 1, "colour-mapped"},
        {2, 9, "colour-mapped RLE"}, {2, 0, "no image"},
    };
    for (const auto& c : aBroken)
    {
        // Starting from the intact raw file each time leaves one wrong header byte per case.
        Pixels aBad = aFile;
        aBad[c.iOffset] = c.iValue;
        EXPECT_FALSE(Decode(aBad, w, h, 4, aOut)) << c.pWhat;
    }
    // An identifier longer than the file.
    Pixels aLongId = aFile;
    // The identifier would end at byte 218. The full file has 438 bytes and would contain that
    // offset, so it is cut to 30 first.
    aLongId.resize(30);
    aLongId[0] = 200;
    EXPECT_FALSE(Decode(aLongId, w, h, 4, aOut));
}

TEST(ImageUtilsTGA, HeaderQueriesFromMemoryAndFile)
{
    // The third value reported is bytes per pixel, 4 here, although the header stores 32 bits.
    const Pixels aFile = Encode(Gradient(7, 3, 4), 7, 3, 4, true);
    uint32 w = 0, h = 0, n = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(aFile.data(), (uint32)aFile.size(), w, h, n));
    EXPECT_EQ(7u, w);
    EXPECT_EQ(3u, h);
    EXPECT_EQ(4u, n);
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(aFile.data(), 0, w, h, n));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(aFile.data(), 17, w, h, n));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(nullptr, 18, w, h, n));

    TempTree oTree;
    oTree.Write("a.tga", std::string(aFile.begin(), aFile.end()));
    oTree.Write("empty.tga", "");
    // Cleared so that the answers of the memory query cannot pass for those of the file query.
    w = h = n = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(oTree.Path("a.tga").c_str(), w, h, n));
    EXPECT_EQ(7u, w);
    EXPECT_EQ(3u, h);
    EXPECT_EQ(4u, n);
    // The file stream does not open an empty disk file; one that opens empty
    // (a pack entry) gets the warning "Null size image file : '%s'".
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(oTree.Path("empty.tga").c_str(), w, h, n));
    oTree.Write("short.tga", std::string(aFile.begin(), aFile.begin() + 17));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(oTree.Path("short.tga").c_str(), w, h, n));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosTGA(oTree.Path("missing.tga").c_str(), w, h, n));
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
TEST(ImageUtilsTGA, WriteTGAWritesGreyAndColourFiles)
{
    TempTree oTree;
    const uint32 w = 131, h = 3;
    const struct
    {
        uint32 n;
        bool bRunLength;
        uint8 iType;
    } aCases[] = {{1, false, 3}, {1, true, 11}, {3, false, 2}, {3, true, 10}, {4, true, 10}};
    for (const auto& c : aCases)
    {
        Pixels aImage = Gradient(w, h, c.n == 1 ? 3 : c.n);
        // Grey data is simply the first 393 bytes of the three-byte gradient, one byte per pixel.
        if (c.n == 1) aImage.resize(w * h);
        const std::string sPath = oTree.Path("out.tga");
        ASSERT_TRUE(ImageUtils::WriteTGA(sPath.c_str(), w, h, c.n, aImage.data(), c.bRunLength, false));
        const Pixels aFile = ReadFile(sPath);
        ASSERT_GE(aFile.size(), 18u);
        EXPECT_EQ(c.iType, aFile[2]);
        EXPECT_EQ(c.n * 8, aFile[16]);
        Pixels aOut;
        ASSERT_TRUE(Decode(aFile, w, h, c.n, aOut)) << c.n << " " << c.bRunLength;
        EXPECT_TRUE(aOut == aImage) << c.n << " " << c.bRunLength;
    }
    EXPECT_FALSE(
        ImageUtils::WriteTGA(oTree.Path("x.tga").c_str(), w, h, 2, Gradient(w, h, 3).data(), false, false));
    // The three characters serve as one valid 24-bit pixel, leaving the missing folder as the
    // reason to fail.
    EXPECT_FALSE(
        ImageUtils::WriteTGA(oTree.Path("no/such/folder/x.tga").c_str(), 1, 1, 3, "abc", false, false));
}

//------------------------------------------------------------------------------
// Worker thread
//------------------------------------------------------------------------------
TEST(ImageUtilsTGA, DecompressorThreadDecodesIntoItsOutput)
{
    // Set up before the images and queried last, so it spans both thread runs.
    QelTest::MemoryCheck oMemory;
    const uint32 w = 33, h = 9;
    const Pixels aImage = Gradient(w, h, 3);
    const Pixels aFile = Encode(aImage, w, h, 3, true);
    // The fourth argument is the output size in bytes: 33 * 9 * 3 = 891 here, and 888 in the
    // refused run below.
    const QelTest::DecoderThreadRun oRun =
        QelTest::RunDecoderThread<ImageUtils::TGADecompressor>(aFile, w, h, w * h * 3, true);
    EXPECT_EQ("TGADecompressorThread", oRun.sName);
    EXPECT_EQ(4u, oRun.iProcessor);
    EXPECT_TRUE(oRun.bSucceeded);
    EXPECT_TRUE(oRun.aOutput == aImage);
    // An output one pixel short is refused rather than overrun.
    EXPECT_FALSE(
        QelTest::RunDecoderThread<ImageUtils::TGADecompressor>(aFile, w, h, w * h * 3 - 3, true).bSucceeded);
    oMemory.Expect();
}
