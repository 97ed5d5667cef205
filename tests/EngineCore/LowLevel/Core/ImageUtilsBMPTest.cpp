/*
 * Writes small images to a temporary folder with the engine's BMP and PPM writers, then checks the
 * bytes on disk against sizes and values worked out by hand. The BMP tests also pass the file
 * bytes to the engine's decoder, through Decode, and compare the result with the source picture or
 * expect a refusal. Each test makes its own TempTree, so no files are shared between tests. A
 * decode needs the width and height from the caller, and these must match the file's header.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::Gradient;
using QelTest::Hex;
using QelTest::Pixels;
using QelTest::RowsReversed;
using QelTest::TempTree;

namespace
{

// Binary mode keeps line-end bytes as they are. A file that can't be opened gives an empty buffer
// rather than an error, so callers check the size or contents.
Pixels ReadFile(const std::string& sPath)
{
    std::ifstream oFile(sPath, std::ios::binary);
    return Pixels(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

// Reads a little-endian value. The top byte is widened to unsigned before the shift, as 0x80 or
// more shifted by 24 would not fit a signed int. The caller must make sure that i + 3 is inside
// the buffer.
uint32_t Field32(const Pixels& a, size_t i)
{
    return a[i] | (a[i + 1] << 8) | (a[i + 2] << 16) | ((uint32_t)a[i + 3] << 24);
}

bool Decode(const Pixels& aFile, uint32 w, uint32 h, Pixels& aOut)
{
    // The filler makes pixels that the decoder leaves unwritten show up in a comparison.
    aOut.assign((size_t)w * h * 3, 0xEE);
    return ImageUtils::DecompressBMP(aFile.data(), (uint32)aFile.size(), w, h, aOut.data());
}

} // namespace

// The file's rows run bottom line first, as the buffer WriteBMP takes; the
// decoder gives the top line first, so the picture comes back with its rows
// in the opposite order of the buffer that was written.
TEST(ImageUtilsBMP, GradientRoundTripsExactly)
{
    TempTree oTree;
    const uint32 w = 37, h = 23;
    for (uint32 n : {3u, 4u})
    {
        const Pixels aImage = Gradient(w, h, n);
        ASSERT_TRUE(ImageUtils::WriteBMP(oTree.Path("g.bmp").c_str(), w, h, n, aImage.data()));
        const Pixels aFile = ReadFile(oTree.Path("g.bmp"));
        // Rounds the row up to a multiple of four: 37 * 3 = 111 becomes 112, so the file has 54 +
        // 112 * 23 = 2630 bytes.
        const uint32 iRow = (w * 3 + 3) & ~3u;
        ASSERT_EQ(54u + iRow * h, aFile.size());
        EXPECT_EQ("42 4D", Hex(aFile.data(), 2));
        EXPECT_EQ(aFile.size(), Field32(aFile, 2));
        EXPECT_EQ(54u, Field32(aFile, 10));
        EXPECT_EQ(40u, Field32(aFile, 14));
        EXPECT_EQ(w, Field32(aFile, 18));
        EXPECT_EQ(h, Field32(aFile, 22));
        // These bytes are expected for n = 4 as well: the file holds 24-bit pixels whatever the
        // input, and the fourth byte is dropped.
        EXPECT_EQ("01 00 18 00 00 00 00 00", Hex(aFile.data() + 26, 8));
        EXPECT_EQ(iRow * h, Field32(aFile, 34));

        Pixels aOut;
        ASSERT_TRUE(Decode(aFile, w, h, aOut));
        Pixels aRGB;
        // Keeps the first three bytes of each pixel, so a 4-byte source can be compared with the
        // 3-byte output of the decoder.
        for (size_t i = 0; i < aImage.size(); i += n) aRGB.insert(aRGB.end(), &aImage[i], &aImage[i] + 3);
        EXPECT_TRUE(aOut == RowsReversed(aRGB, w, h, 3)) << n;
    }
}

TEST(ImageUtilsBMP, RowsArePaddedToFourBytes)
{
    TempTree oTree;
    const Pixels aTwoRows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ImageUtils::WriteBMP(oTree.Path("a.bmp").c_str(), 1, 2, 3, aTwoRows.data()));
    Pixels aFile = ReadFile(oTree.Path("a.bmp"));
    // Each one-pixel row has three bytes, stored B, G, R, and one zero to reach four.
    EXPECT_EQ("03 02 01 00 06 05 04 00", Hex(aFile.data() + 54, aFile.size() - 54));
    ASSERT_TRUE(ImageUtils::WriteBMP(oTree.Path("b.bmp").c_str(), 2, 1, 3, aTwoRows.data()));
    aFile = ReadFile(oTree.Path("b.bmp"));
    // The same bytes as one row of two pixels: six bytes, then two zeros.
    EXPECT_EQ("03 02 01 06 05 04 00 00", Hex(aFile.data() + 54, aFile.size() - 54));
}

TEST(ImageUtilsBMP, DecoderRefusesShortAndUnsupportedFiles)
{
    TempTree oTree;
    const uint32 w = 5, h = 3;
    ASSERT_TRUE(ImageUtils::WriteBMP(oTree.Path("a.bmp").c_str(), w, h, 3, Gradient(w, h, 3).data()));
    const Pixels aFile = ReadFile(oTree.Path("a.bmp"));
    Pixels aOut;
    ASSERT_TRUE(Decode(aFile, w, h, aOut));
    // The file has 54 + 16 * 3 = 102 bytes, and a prefix with even the last byte missing must be
    // refused.
    for (size_t n = 0; n < aFile.size(); n++)
        EXPECT_FALSE(Decode(Pixels(aFile.begin(), aFile.begin() + n), w, h, aOut)) << n << " bytes";
    // A size that differs from the header's is an error here; the picture is not scaled to fit.
    EXPECT_FALSE(Decode(aFile, w + 1, h, aOut));
    EXPECT_FALSE(Decode(aFile, w, h + 1, aOut));

    // Each case changes one byte of a good file. Offset 200 lies past its 102 bytes, and a 1 in
    // byte 36 adds 65536 to the image size of 48.
    const struct
    {
        size_t iOffset;
        uint8 iValue;
        const char* pWhat;
    } aBroken[] = {
        {0, 'X', "magic"},       {30, 1, "run-length compression"},       {28, 32, "32-bit pixels"},
        {28, 8, "8-bit pixels"}, {10, 200, "pixel offset past the data"}, {36, 1, "image size past the data"},
    };
    for (const auto& c : aBroken)
    {
        Pixels aBad = aFile;
        aBad[c.iOffset] = c.iValue;
        EXPECT_FALSE(Decode(aBad, w, h, aOut)) << c.pWhat;
    }
    // An image-size field of 0 is allowed for uncompressed rows.
    Pixels aNoSize = aFile;
    aNoSize[34] = aNoSize[35] = aNoSize[36] = aNoSize[37] = 0;
    EXPECT_TRUE(Decode(aNoSize, w, h, aOut));
}

TEST(ImageUtilsBMP, WriteRefusesPixelsOfFewerThanThreeBytes)
{
    TempTree oTree;
    // 4 * 4 * 1 = 16 bytes, so the buffer suits the size passed and the refusal comes from the
    // pixel width alone.
    const Pixels aGrey(16, 7);
    EXPECT_FALSE(ImageUtils::WriteBMP(oTree.Path("a.bmp").c_str(), 4, 4, 1, aGrey.data()));
    EXPECT_FALSE(ImageUtils::WriteBMP(oTree.Path("a.bmp").c_str(), 4, 4, 3, nullptr));
}

TEST(ImageUtilsPPM, WritesTheBinaryForm)
{
    TempTree oTree;
    const Pixels aImage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ImageUtils::WritePPM(oTree.Path("a.ppm").c_str(), 2, 2, 3, aImage.data()));
    const Pixels aFile = ReadFile(oTree.Path("a.ppm"));
    // Unlike the BMP file, the pixels follow the text header in the buffer's own order, with
    // neither rows nor channels swapped and no padding.
    EXPECT_EQ(std::string("P6\n2 2\n255\n") + std::string(aImage.begin(), aImage.end()),
              std::string(aFile.begin(), aFile.end()));
    EXPECT_FALSE(ImageUtils::WritePPM(oTree.Path("no/such/a.ppm").c_str(), 2, 2, 3, aImage.data()));
}
