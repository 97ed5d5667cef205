//------------------------------------------------------------------------------
// Raw pixel buffers and the image codecs: format codes, layout conversion,
// resampling, blending copy, flips, rotation, R5G6B5 packing, and the TGA,
// BMP, PPM, JPEG, DXT, DDS, DDZ, PVR (PVRTC) and ETC1 readers and writers.
//
// A pixel buffer is width x height pixels with no gap between rows. Decoded
// TGA and JPEG images, and the images their encoders take, hold the bottom
// line of the picture first; DecompressBMP gives the top line first; the
// DXT, DDS, PVR and ETC1 decoders write the first stored row first.
//
// Every decoder takes the length of its input and refuses data that is
// shorter than its header promises or whose header does not hold together;
// nothing reads past the input. Output buffers are the caller's and must hold
// width x height x the bytes per pixel the header query reported.
//
// Index:
//   formats and limits           PixelFormat, kMaxImageBytes
//   utilities                    ImageUtils.cpp
//   TGA and its worker thread    ImageUtilsTGA.cpp, ImageUtilsTGADecompressor.h
//   BMP, PPM                     ImageUtilsBMP.cpp, ImageUtilsPPM.cpp
//   JPEG and its worker thread   ImageUtilsJPG.cpp, ImageUtilsJPGDecompressor.h
//   DXT, DDS, DDZ                ImageUtilsDXT.cpp, ImageUtilsDDS.cpp,
//                                ImageUtilsDXTCompressor.h
//   PVR and PVRTC, ETC1          ImageUtilsPVR.cpp, ImageUtilsPVRTC.cpp,
//                                ImageUtilsETC.cpp
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <cstddef>

struct jpeg_decompress_struct;
struct jpeg_source_mgr;

namespace Torvane
{
namespace EngineCore
{

class ImageUtils
{
public:
    // Shared with the textures and the graphics device: the numbers are stored.
    enum PixelFormat : uint8
    {
        kPixelFormatNone = 0,
        kPixelFormatRGB = 1,
        kPixelFormatBGR = 2,
        kPixelFormatRGBA = 3,
        kPixelFormatRGBA2 = 4, // same bytes as 3
        kPixelFormatBGRA = 5,
        kPixelFormatBGRA2 = 6, // same bytes as 5
        kPixelFormatARGB = 7,
        kPixelFormatARGB2 = 8, // same bytes as 7
        kPixelFormatABGR = 9,
        kPixelFormatABGR2 = 10, // same bytes as 9
        kPixelFormatDXT1 = 11,
        kPixelFormatDXT3 = 12,
        kPixelFormatDXT5 = 13,
        kPixelFormatDepth32 = 14,
        kPixelFormatDepth24 = 15,
        kPixelFormatDepth16 = 16,
        kPixelFormatUnused17 = 17,
        kPixelFormatPVRTC_RGB_2BPP = 18,
        kPixelFormatPVRTC_RGB_4BPP = 19,
        kPixelFormatPVRTC_RGBA_2BPP = 20,
        kPixelFormatPVRTC_RGBA_4BPP = 21,
        kPixelFormatR5G6B5 = 22,
        kPixelFormatETC1 = 23,
        kPixelFormatUnused24 = 24,
        kPixelFormatUnused25 = 25,
        kPixelFormatUnused26 = 26,
    };

    // Largest decoded image a reader accepts (width x height x bytes per
    // pixel, computed in 64 bits): no texture of this engine comes near it,
    // and a forged header cannot make a decoder allocate or write more.
    static const uint64 kMaxImageBytes = 256ull * 1024 * 1024;

    class TGADecompressor;
    class JPGDecompressor;
    class DXTCompressor;

    //--------------------------------------------------------------------------
    // Utilities
    //--------------------------------------------------------------------------
    // Moves the channels by name between uncompressed layouts (sources 1, 2,
    // 3, 7 to 10); false, with the destination untouched, for a null pointer,
    // a zero dimension or a pair that is not supported. The destination may
    // be the source buffer itself when it has room for the larger layout.
    static bool Convert(uint32 iWidth, uint32 iHeight, const void* pSource, uint8 iSourceFormat,
                        void* pDestination, uint8 iDestinationFormat);
    // Scales by averaging the four nearest source pixels (the 2 x 2 block
    // under each pixel when halving). The row length in pixels is used only
    // when it is larger than the source width.
    static void Resample(uint32 iSourceWidth, uint32 iSourceHeight, uint32 iBytesPerPixel,
                         const void* pSource, uint32 iDestinationWidth, uint32 iDestinationHeight,
                         void* pDestination, uint32 iSourceRowLength = 0);
    // Draws the source with its first pixel at column x, row y of the
    // destination, blending by the source alpha. Formats 2, 3 and 5 only.
    static void BitBlt(uint32 iSourceWidth, uint32 iSourceHeight, uint8 iSourceFormat, const void* pSource,
                       uint32 x, uint32 y, uint32 iDestinationWidth, uint32 iDestinationHeight,
                       uint8 iDestinationFormat, void* pDestination);
    // Vertical: reverses the rows; otherwise the pixels inside each row.
    static bool Flip(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, void* pBuffer, bool bVertical);
    // A quarter turn in place: the result is height pixels wide. False, with
    // the image unchanged, when the temporary copy cannot be had.
    static bool Rotate(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, void* pBuffer,
                       bool bCounterClockwise);
    // Source bytes R, G, B first, advancing by the given pixel size.
    static bool CompressR5G6B5(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pSource,
                               uint16* pDestination);
    // Low bits stay 0; a fourth destination byte is left as it was.
    static bool DecompressR5G6B5(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const uint16* pSource,
                                 void* pDestination);

    //--------------------------------------------------------------------------
    // TGA: 8-bit grey, 24-bit and 32-bit true colour, raw or run-length
    //--------------------------------------------------------------------------
    static bool ReadHeaderInfosTGA(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    static bool ReadHeaderInfosTGA(const char* pPath, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    // R, G, B (, A) or grey out, bottom line first whatever the stored origin.
    static bool DecompressTGA(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);
    // 3- or 4-byte pixels, bottom line first. The written size holds the
    // destination's capacity on entry (GetCompressTGAMaxSize is always
    // enough) and the bytes written on return; false when it does not fit.
    static bool CompressTGA(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                            void* pDestination, uint32& iWrittenSize, bool bRunLengthEncode,
                            bool bSourceIsBGR);
    static uint64 GetCompressTGAMaxSize(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel);
    // 1-, 3- or 4-byte pixels, saved in one safe replace of the file.
    static bool WriteTGA(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                         const void* pPixels, bool bRunLengthEncode, bool bSourceIsBGR);

    //--------------------------------------------------------------------------
    // BMP (uncompressed 24-bit) and PPM (binary P6)
    //--------------------------------------------------------------------------
    // R, G, B out, top line first.
    static bool DecompressBMP(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);
    // The first three bytes of each source pixel, first source row first.
    static bool WriteBMP(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                         const void* pPixels);
    // 3-byte R, G, B pixels; the pixel size argument is not used.
    static bool WritePPM(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                         const void* pPixels);

    //--------------------------------------------------------------------------
    // JPEG through libjpeg, from and to memory
    //--------------------------------------------------------------------------
    // Fills the source manager over the caller's bytes and attaches it.
    static bool jpeg_memory_src(jpeg_decompress_struct* pInfo, jpeg_source_mgr* pSource, uint32 iSize,
                                const void* pData);
    // True only for a colour (RGB or YCbCr) image; the size of any image
    // whose header could be read is reported.
    static bool ReadHeaderInfosJPG(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight);
    static bool ReadHeaderInfosJPG(const char* pPath, uint32& iWidth, uint32& iHeight);
    // R, G, B out, bottom line first, resampled when the requested size is
    // not the image's.
    static bool DecompressJPG(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);
    // 3-byte R, G, B pixels, bottom line first. The size holds the output's
    // capacity on entry and the bytes written on return.
    static bool CompressJPG(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                            void* pOutput, uint32& iSize, uint32 iQuality, bool bUnused = false);
    static bool WriteJPG(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                         const void* pPixels, uint32 iQuality, bool bSwapRedAndBlue);
    // Allocator hooks offered to a libjpeg build that routes its memory
    // requests through the engine (category 23, "Textures").
    static void* JPGMemoryWrapper_malloc(size_t iSize);
    static void JPGMemoryWrapper_free(void* pBlock);

    //--------------------------------------------------------------------------
    // Block-compressed formats and their containers
    //--------------------------------------------------------------------------
    // One mip level of 4 x 4 blocks, from the top; pixels of edge blocks that
    // fall outside the image are not written. False when the blocks are
    // shorter than the dimensions imply. DXT1 gives R, G, B; DXT3 and DXT5
    // R, G, B, A.
    static bool DecompressDXT1(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                               void* pOutput);
    static bool DecompressDXT3(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                               void* pOutput);
    static bool DecompressDXT5(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                               void* pOutput);
    // No DXT encoder exists here: nothing is written.
    static bool CompressDXT1(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                             void* pOutput);
    static bool CompressDXT5(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                             void* pOutput);
    // 8-byte blocks of two big-endian words, into R, G, B.
    static bool DecompressETC1(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                               void* pOutput);

    // The format and bytes per pixel reported follow the accepted variants:
    // 32-bit RGB with alpha (7, 4), 24-bit RGB (1, 3), DXT1 (11, 3), DXT3
    // (12, 4), DXT5 (13, 4). A mipmap count of 0 is reported as 1.
    static bool ReadHeaderInfosDDS(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel, uint32& iFormat, uint32& iMipmapCount);
    static bool ReadHeaderInfosDDS(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    static bool ReadHeaderInfosDDS(const char* pPath, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    // The top mip level as R, G, B or R, G, B, A; the requested size must be
    // the header's.
    static bool DecompressDDS(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);
    static bool ReadHeaderInfosDDZ(const char* pPath, uint32& iWidth, uint32& iHeight);
    // The texture loader unpacks DDZ data itself: always false here.
    static bool DecompressDDZ(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);

    // Every PVR file is PVRTC: formats 18 to 21, 4 bytes per pixel with alpha.
    static bool ReadHeaderInfosPVR(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel, uint32& iFormat, uint32& iMipmapCount);
    static bool ReadHeaderInfosPVR(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    static bool ReadHeaderInfosPVR(const char* pPath, uint32& iWidth, uint32& iHeight,
                                   uint32& iBytesPerPixel);
    // R, G, B, A out with alpha, else R, G, B; the requested size must be the
    // header's.
    static bool DecompressPVR(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput);
    // PVRTC 1 data (power-of-two sides, blocks in Morton order) into width x
    // height R, G, B, A pixels; false when the data is shorter than the
    // dimensions imply.
    static bool DecompressPVRTC(const void* pData, uint32 iSize, bool b2Bit, uint32 iWidth, uint32 iHeight,
                                void* pOutput);
};

} // namespace EngineCore
} // namespace Torvane
