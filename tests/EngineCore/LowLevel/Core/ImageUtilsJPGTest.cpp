/*
 * Encodes and decodes JPEG pictures with the engine and uses libjpeg directly as an independent
 * witness. Compress and Decompress wrap the engine's calls, Reference makes files in colour spaces
 * that the engine does not write, and TopLine reads a file without the engine's row handling. The
 * engine's buffers hold the bottom line first, while libjpeg works from the top, so each
 * comparison depends on what side made the rows. The later tests cover broken input, files on
 * disk, the decoder thread and the allocation functions. Those that install a warning callback or
 * count memory have to undo or check this before they end.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "ImageTestSupport.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace Torvane::EngineCore;
using QelTest::Gradient;
using QelTest::Pixels;
using QelTest::PSNR;
using QelTest::TempTree;

namespace
{

// The size argument works both ways: it passes in the capacity and comes back as the number of
// bytes written, to which the buffer is then cut. The extra 4096 bytes leave room for the headers,
// which outweigh the pixels of a tiny picture.
Pixels Compress(const Pixels& aImage, uint32 w, uint32 h, uint32 iQuality = 90)
{
    Pixels aOut(w * h * 3 + 4096);
    uint32 iSize = (uint32)aOut.size();
    EXPECT_TRUE(ImageUtils::CompressJPG(w, h, 3, aImage.data(), aOut.data(), iSize, iQuality));
    aOut.resize(iSize);
    return aOut;
}

// The width and height are the size wanted, not necessarily the file's; another size makes the
// engine resample.
bool Decompress(const Pixels& aFile, uint32 w, uint32 h, Pixels& aOut)
{
    aOut.assign((size_t)w * h * 3, 0xEE);
    return ImageUtils::DecompressJPG(aFile.data(), (uint32)aFile.size(), w, h, aOut.data());
}

// A file made by libjpeg itself, in another colour space than the engine
// writes; rows top first.
Pixels Reference(uint32 w, uint32 h, J_COLOR_SPACE eSpace, int iComponents, const Pixels& aRows)
{
    jpeg_compress_struct oInfo;
    jpeg_error_mgr oErrors;
    // The standard error handler ends the process on a fatal error, which is acceptable here
    // because the input is made by the tests themselves. It must be set before the compressor is
    // created.
    oInfo.err = jpeg_std_error(&oErrors);
    jpeg_create_compress(&oInfo);
    unsigned char* pOut = nullptr;
    unsigned long iSize = 0;
    // With a null pointer and size 0 the library allocates the output itself with malloc and
    // enlarges it when needed. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&oInfo, &pOut, &iSize);
    oInfo.image_width = w;
    oInfo.image_height = h;
    oInfo.input_components = iComponents;
    oInfo.in_color_space = eSpace;
    // The defaults depend on the input colour space, so that has to be set first. The quality call
    // changes tables set up here and so comes after.
    jpeg_set_defaults(&oInfo);
    jpeg_set_quality(&oInfo, 95, TRUE);
    jpeg_start_compress(&oInfo, TRUE);
    while (oInfo.next_scanline < h)
    {
        // The library takes a pointer to non-const samples although it only reads them. Its own
        // line counter selects the row, so the rows go in as stored, top first.
        JSAMPROW pRow = const_cast<uint8*>(&aRows[(size_t)oInfo.next_scanline * w * iComponents]);
        jpeg_write_scanlines(&oInfo, &pRow, 1);
    }
    jpeg_finish_compress(&oInfo);
    jpeg_destroy_compress(&oInfo);
    Pixels a(pOut, pOut + iSize);
    // Destroying the compressor does not release the output buffer; it belongs to the caller and
    // comes from malloc.
    free(pOut);
    return a;
}

// The first scanline libjpeg decodes: the top line of the picture.
Pixels TopLine(const Pixels& aFile)
{
    jpeg_decompress_struct oInfo;
    jpeg_error_mgr oErrors;
    oInfo.err = jpeg_std_error(&oErrors);
    jpeg_create_decompress(&oInfo);
    jpeg_mem_src(&oInfo, aFile.data(), aFile.size());
    jpeg_read_header(&oInfo, TRUE);
    jpeg_start_decompress(&oInfo);
    // The line's length is known only after jpeg_start_decompress, which works out the output
    // width and component count.
    Pixels aLine(oInfo.output_width * oInfo.output_components);
    JSAMPROW pRow = aLine.data();
    jpeg_read_scanlines(&oInfo, &pRow, 1);
    // Just one line was read, and jpeg_finish_decompress would raise an error with lines left
    // over, so the decoding is aborted instead.
    jpeg_abort_decompress(&oInfo);
    jpeg_destroy_decompress(&oInfo);
    return aLine;
}

// A missing file reads as empty, so comparing two files that both failed to be written would
// succeed; the tests assert the write first.
Pixels ReadFile(const std::string& sPath)
{
    std::ifstream oFile(sPath, std::ios::binary);
    return Pixels(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

} // namespace

//------------------------------------------------------------------------------
// Encoding and decoding
//------------------------------------------------------------------------------
TEST(ImageUtilsJPG, GradientRoundTripsAtQuality90)
{
    // Neither side is a multiple of 8 (301 = 37 * 8 + 5, 37 = 4 * 8 + 5), so the partly filled
    // blocks at the right and the bottom are covered too.
    const uint32 w = 301, h = 37;
    const Pixels aImage = Gradient(w, h, 3);
    const Pixels aFile = Compress(aImage, w, h, 90);
    uint32 iWidth = 0, iHeight = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(aFile.data(), (uint32)aFile.size(), iWidth, iHeight));
    EXPECT_EQ(w, iWidth);
    EXPECT_EQ(h, iHeight);
    Pixels aOut;
    ASSERT_TRUE(Decompress(aFile, w, h, aOut));
    // JPEG loses detail, so the test sets a lower limit for the signal-to-noise ratio and doesn't
    // compare the bytes.
    EXPECT_GT(PSNR(aImage, aOut), 35.0);
}

// The buffers hold the bottom line first: the library must see the last row
// as the top of the picture, and hand the top back as the last row.
TEST(ImageUtilsJPG, BuffersHoldTheBottomLineFirst)
{
    const uint32 w = 16, h = 16;
    Pixels aImage(w * h * 3, 0);
    // The last stored row starts at 15 * 16 * 3 = 720 and is the top line of the picture.
    std::fill(aImage.begin() + (h - 1) * w * 3, aImage.end(), 255); // the top line is white
    const Pixels aFile = Compress(aImage, w, h);
    // A round trip alone would not notice if encoder and decoder both left out the row reversal,
    // since the two mistakes cancel. Reading the file with libjpeg does.
    const Pixels aTop = TopLine(aFile);
    EXPECT_GT(aTop[0], 200);
    Pixels aOut;
    ASSERT_TRUE(Decompress(aFile, w, h, aOut));
    EXPECT_GT(aOut[(h - 1) * w * 3], 200);
    EXPECT_LT(aOut[0], 50);
}

TEST(ImageUtilsJPG, DecodingIntoAnotherSizeResamples)
{
    const Pixels aFile = Compress(Gradient(100, 50, 3), 100, 50);
    Pixels aDirect, aScaled;
    // The reference is the picture decoded at its own size and then resampled by a separate call.
    // Decoding straight to 128 x 64 must match it byte for byte.
    ASSERT_TRUE(Decompress(aFile, 100, 50, aDirect));
    ASSERT_TRUE(Decompress(aFile, 128, 64, aScaled));
    Pixels aExpected(128 * 64 * 3);
    ImageUtils::Resample(100, 50, 3, aDirect.data(), 128, 64, aExpected.data());
    EXPECT_TRUE(aScaled == aExpected);
}

TEST(ImageUtilsJPG, GreyImagesDecodeAsColourButAreNotReportedAsColour)
{
    const uint32 w = 24, h = 8;
    Pixels aGrey(w * h);
    // A ramp over the columns, 0 to 230 in steps of 10. The rows are all alike, so their order
    // doesn't matter to the checks.
    for (size_t i = 0; i < aGrey.size(); i++) aGrey[i] = (uint8)(i % w * 10);
    const Pixels aFile = Reference(w, h, JCS_GRAYSCALE, 1, aGrey);
    uint32 iWidth = 0, iHeight = 0;
    // False here does not mean that the file is broken: the width and height are still filled in,
    // and the picture decodes below.
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(aFile.data(), (uint32)aFile.size(), iWidth, iHeight));
    EXPECT_EQ(w, iWidth);
    EXPECT_EQ(h, iHeight);
    Pixels aOut;
    ASSERT_TRUE(Decompress(aFile, w, h, aOut));
    for (size_t i = 0; i < aOut.size(); i += 3)
    {
        EXPECT_EQ(aOut[i], aOut[i + 1]);
        EXPECT_EQ(aOut[i], aOut[i + 2]);
    }
    // The last column of the first stored row, 23 * 10 = 230, with a small allowance for the loss
    // in compression.
    EXPECT_NEAR(aOut[3 * (w - 1)], 230, 4);
}

TEST(ImageUtilsJPG, CMYKImagesAreRefused)
{
    const uint32 w = 8, h = 8;
    // Four components per pixel. The header query still gives the width, but here the decoding
    // fails too, unlike for grey pictures.
    const Pixels aFile = Reference(w, h, JCS_CMYK, 4, Pixels(w * h * 4, 128));
    uint32 iWidth = 0, iHeight = 0;
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(aFile.data(), (uint32)aFile.size(), iWidth, iHeight));
    EXPECT_EQ(w, iWidth);
    Pixels aOut;
    EXPECT_FALSE(Decompress(aFile, w, h, aOut));
}

//------------------------------------------------------------------------------
// Failures
//------------------------------------------------------------------------------
// A broken stream returns false, logs the library's reason and gives back
// everything it allocated, the resampling buffer included.
TEST(ImageUtilsJPG, BrokenStreamsFailWithoutLeaking)
{
    const uint32 w = 64, h = 48;
    const Pixels aFile = Compress(Gradient(w, h, 3), w, h);
    std::vector<std::string> aLines;
    // The callback can't capture the local list, so it reaches it through this static pointer. The
    // callback has to be removed before the test returns, as the list is gone after that.
    static std::vector<std::string>* pLines;
    pLines = &aLines;
    Log::SetWarningCallback([](int32, const char* pText) { pLines->push_back(pText); });
    QelTest::MemoryCheck oMemory;
    Pixels aOut;
    // Truncated inside the entropy-coded data, decoded directly and resampled.
    const Pixels aTruncated(aFile.begin(), aFile.begin() + aFile.size() / 2);
    EXPECT_FALSE(Decompress(aTruncated, w, h, aOut));
    // Asking for twice the size takes the resampling path, so the failure comes while its extra
    // buffer is in use.
    EXPECT_FALSE(Decompress(aTruncated, w * 2, h * 2, aOut));
    // A destroyed frame header.
    Pixels aBadHeader = aFile;
    // Looks for the frame header marker FF C0, starting behind the two bytes that open the file.
    // Two length bytes and one precision byte follow the marker, so the height is at offsets 5 and
    // 6.
    for (size_t i = 2; i + 1 < aBadHeader.size(); i++)
    {
        if (aBadHeader[i] == 0xFF && aBadHeader[i + 1] == 0xC0)
        {
            aBadHeader[i + 5] = aBadHeader[i + 6] = 0; // height 0
            break;
        }
    }
    EXPECT_FALSE(Decompress(aBadHeader, w, h, aOut));
    const Pixels aNotJPEG = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_FALSE(Decompress(aNotJPEG, w, h, aOut));
    uint32 iWidth, iHeight;
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(aNotJPEG.data(), (uint32)aNotJPEG.size(), iWidth, iHeight));
    oMemory.Expect();
    Log::SetWarningCallback(nullptr);
    ASSERT_FALSE(aLines.empty());
    // The first message comes from the first truncated decode.
    EXPECT_EQ("JPEG: Premature end of input file", aLines[0]);

    // Null data, no data, a zero width and a null output must each be refused.
    EXPECT_FALSE(ImageUtils::DecompressJPG(nullptr, 10, w, h, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(aFile.data(), 0, w, h, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(aFile.data(), (uint32)aFile.size(), 0, h, aOut.data()));
    EXPECT_FALSE(ImageUtils::DecompressJPG(aFile.data(), (uint32)aFile.size(), w, h, nullptr));
}

// Every prefix of a file fails or decodes; none reads past the data.
TEST(ImageUtilsJPG, EveryPrefixIsHandled)
{
    const uint32 w = 9, h = 7;
    const Pixels aFile = Compress(Gradient(w, h, 3), w, h);
    int iDecoded = 0;
    // Starts at 1, as empty input is covered by the test above.
    for (size_t n = 1; n < aFile.size(); n++)
    {
        const Pixels aShort(aFile.begin(), aFile.begin() + n);
        Pixels aOut;
        iDecoded += Decompress(aShort, w, h, aOut);
        uint32 iWidth, iHeight;
        // The result is ignored: a short prefix may or may not hold the whole header, and what
        // counts is that the call returns.
        ImageUtils::ReadHeaderInfosJPG(aShort.data(), (uint32)n, iWidth, iHeight);
    }
    // Only the end marker may be missing.
    EXPECT_LE(iDecoded, 2);
}

TEST(ImageUtilsJPG, EncoderRefusesWhatItCannotWrite)
{
    const Pixels aImage = Gradient(16, 16, 4);
    Pixels aOut(4096);
    uint32 iSize = (uint32)aOut.size();
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 4, aImage.data(), aOut.data(), iSize, 90));
    // The size is set again because the call before may have changed it.
    iSize = (uint32)aOut.size();
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 3, nullptr, aOut.data(), iSize, 90));
    // An output buffer too small for the result: failure, not an overrun or a loop.
    QelTest::MemoryCheck oMemory;
    // 100 bytes are too few for this picture's file. The call must report a size of 0 and give
    // back the memory it took.
    Pixels aSmall(100);
    iSize = (uint32)aSmall.size();
    EXPECT_FALSE(ImageUtils::CompressJPG(16, 16, 3, Gradient(16, 16, 3).data(), aSmall.data(), iSize, 90));
    EXPECT_EQ(0u, iSize);
    oMemory.Expect();
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
TEST(ImageUtilsJPG, WriteJPGSavesWhatCompressJPGEncodes)
{
    TempTree oTree;
    const uint32 w = 31, h = 17;
    const Pixels aImage = Gradient(w, h, 3);
    ASSERT_TRUE(ImageUtils::WriteJPG(oTree.Path("a.jpg").c_str(), w, h, 3, aImage.data(), 90, false));
    // Both paths must give the same bytes, so the file version may not use other settings or add
    // anything of its own.
    EXPECT_TRUE(ReadFile(oTree.Path("a.jpg")) == Compress(aImage, w, h, 90));
    uint32 iWidth = 0, iHeight = 0;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(oTree.Path("a.jpg").c_str(), iWidth, iHeight));
    EXPECT_EQ(w, iWidth);
    EXPECT_EQ(h, iHeight);

    // With the swap flag a B, G, R buffer gives the same file.
    Pixels aBGR = aImage;
    // Exchanges the first and third byte of each pixel, which the last argument of WriteJPG has to
    // undo.
    for (size_t i = 0; i < aBGR.size(); i += 3) std::swap(aBGR[i], aBGR[i + 2]);
    ASSERT_TRUE(ImageUtils::WriteJPG(oTree.Path("b.jpg").c_str(), w, h, 3, aBGR.data(), 90, true));
    EXPECT_TRUE(ReadFile(oTree.Path("b.jpg")) == ReadFile(oTree.Path("a.jpg")));

    // A tiny image fits although its headers outweigh its pixels.
    ASSERT_TRUE(ImageUtils::WriteJPG(oTree.Path("c.jpg").c_str(), 1, 1, 3, "abc", 90, false));
    // Four bytes per pixel are refused, as in CompressJPG.
    EXPECT_FALSE(ImageUtils::WriteJPG(oTree.Path("d.jpg").c_str(), 1, 1, 4, "abcd", 90, false));
    oTree.Write("bad.jpg", "not a jpeg");
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(oTree.Path("bad.jpg").c_str(), iWidth, iHeight));
    EXPECT_FALSE(ImageUtils::ReadHeaderInfosJPG(oTree.Path("missing.jpg").c_str(), iWidth, iHeight));
}

//------------------------------------------------------------------------------
// Worker thread and allocator hooks
//------------------------------------------------------------------------------
TEST(ImageUtilsJPG, DecompressorThreadFollowsTheLoadersProtocol)
{
    QelTest::MemoryCheck oMemory;
    const uint32 w = 40, h = 30;
    const Pixels aFile = Compress(Gradient(w, h, 3), w, h);
    Pixels aExpected;
    // The thread's output is compared with a direct decode to the same size. The file is 40 x 30,
    // so both go through resampling to 64 x 32.
    ASSERT_TRUE(Decompress(aFile, 64, 32, aExpected));
    // The result must be the same for both values of the flag.
    for (bool bStart : {true, false})
    {
        // The loader rounds each side up to a power of two.
        const QelTest::DecoderThreadRun oRun =
            QelTest::RunDecoderThread<ImageUtils::JPGDecompressor>(aFile, 64, 32, 64 * 32 * 3, bStart);
        EXPECT_EQ("JPGDecompressorThread", oRun.sName);
        EXPECT_EQ(4u, oRun.iProcessor);
        EXPECT_TRUE(oRun.bSucceeded);
        EXPECT_TRUE(oRun.aOutput == aExpected);
    }
    const Pixels aBroken(aFile.begin(), aFile.begin() + aFile.size() / 2);
    // A failed decode must show in the thread's result. The call after it offers 40 * 30 * 3 - 1 =
    // 3599 bytes, one fewer than the picture needs.
    EXPECT_FALSE(
        QelTest::RunDecoderThread<ImageUtils::JPGDecompressor>(aBroken, w, h, w * h * 3, true).bSucceeded);
    // An output smaller than the size asked for is refused, not overrun.
    EXPECT_FALSE(
        QelTest::RunDecoderThread<ImageUtils::JPGDecompressor>(aFile, w, h, w * h * 3 - 1, true).bSucceeded);
    oMemory.Expect();
}

TEST(ImageUtilsJPG, AllocatorHooksAccountTheirBlocks)
{
    QelTest::MemoryCheck oMemory;
    // A request for 0 bytes gives null, and freeing null is allowed, so the two functions work as
    // a pair even for empty blocks.
    EXPECT_EQ(nullptr, ImageUtils::JPGMemoryWrapper_malloc(0));
    ImageUtils::JPGMemoryWrapper_free(nullptr);
    void* p = ImageUtils::JPGMemoryWrapper_malloc(1000);
    ASSERT_NE(nullptr, p);
    // The block must start at a multiple of 16.
    EXPECT_EQ(0u, (uintptr_t)p % 16);
    // Writes to the whole block, so the full 1000 bytes have to be usable.
    memset(p, 0xAB, 1000);
    const int32 iLive = Memory::GetAllocSize();
    ImageUtils::JPGMemoryWrapper_free(p);
    // The count was taken while the block was live, so freeing it must lower the total by 1000 or
    // more; the test leaves room for overhead per block.
    EXPECT_GE(iLive - Memory::GetAllocSize(), 1000);
    oMemory.Expect();
}
