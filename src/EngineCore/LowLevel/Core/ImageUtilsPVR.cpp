//------------------------------------------------------------------------------
// PVR (version 2 header) files: every one is taken as PVRTC data, 2 bits per
// pixel for the pixel types 12 and 24 and 4 bits otherwise, with alpha when
// the header's alpha mask is not 0.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

// Turns a 52-byte header and the PVRTC blocks behind it into image facts and decoded pixels. Parse
// is the gate: the header queries and the decoder all take their fields from it. DecompressPVRTC
// writes R, G, B, A, so an image without alpha is decoded into a temporary buffer and then
// converted to three bytes a pixel.
const uint32 kHeaderSize = 52;

struct Info
{
    uint32 iWidth;
    uint32 iHeight;
    // At least 1 after Parse, which turns a stored 0 into 1.
    uint32 iMipmapCount;
    bool b2Bit;
    bool bAlpha;

    uint32 Format() const
    {
        if (b2Bit)
            return bAlpha ? ImageUtils::kPixelFormatPVRTC_RGBA_2BPP : ImageUtils::kPixelFormatPVRTC_RGB_2BPP;
        return bAlpha ? ImageUtils::kPixelFormatPVRTC_RGBA_4BPP : ImageUtils::kPixelFormatPVRTC_RGB_4BPP;
    }
    // Size of a decoded pixel as DecompressPVR writes it, not of the stored one.
    uint32 BytesPerPixel() const { return bAlpha ? 4 : 3; }
};

// Refuses a header shorter than its 52 bytes and sides that give no image or
// one above the size limit.
bool Parse(const void* pData, uint32 iSize, Info& o)
{
    if (!pData || iSize < kHeaderSize) return false;
    const uint8* p = static_cast<const uint8*>(pData);
    // The height comes before the width in this header.
    o.iHeight = ReadLE32(p + 4);
    o.iWidth = ReadLE32(p + 8);
    o.iMipmapCount = ReadLE32(p + 12);
    if (o.iMipmapCount == 0) o.iMipmapCount = 1;
    // Only the low byte is the type; the bits above it are masked off. A word of 0x8018 gives 24,
    // so 2 bits per pixel.
    const uint32 iPixelType = ReadLE32(p + 16) & 0xFF;
    o.b2Bit = iPixelType == 12 || iPixelType == 24;
    o.bAlpha = ReadLE32(p + 40) != 0;
    // Sized at 4 bytes even without alpha, because DecompressPVR then needs an R, G, B, A buffer;
    // the count itself is dropped.
    uint64 iBytes;
    return ImageBytes(o.iWidth, o.iHeight, 4, iBytes);
}

} // namespace

bool ImageUtils::ReadHeaderInfosPVR(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel, uint32& iFormat, uint32& iMipmapCount)
{
    Info o;
    // The outputs are set only after this check, so a refused header leaves them as they were.
    if (!Parse(pData, iSize, o)) return false;
    iWidth = o.iWidth;
    iHeight = o.iHeight;
    iBytesPerPixel = o.BytesPerPixel();
    iFormat = o.Format();
    iMipmapCount = o.iMipmapCount;
    return true;
}

bool ImageUtils::ReadHeaderInfosPVR(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    uint32 iFormat, iMipmapCount;
    return ReadHeaderInfosPVR(pData, iSize, iWidth, iHeight, iBytesPerPixel, iFormat, iMipmapCount);
}

bool ImageUtils::ReadHeaderInfosPVR(const char* pPath, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    return ReadHeaderFromFile(pPath, [&](const uint8* pData, uint32 iSize)
                              { return ReadHeaderInfosPVR(pData, iSize, iWidth, iHeight, iBytesPerPixel); });
}

bool ImageUtils::DecompressPVR(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput)
{
    Info o;
    // No output size is passed in, so the sides must equal the header's before anything is
    // written.
    if (!pOutput || !Parse(pData, iSize, o) || o.iWidth != iWidth || o.iHeight != iHeight) return false;
    const uint8* pBlocks = static_cast<const uint8*>(pData) + kHeaderSize;
    // Cannot wrap: Parse has refused anything shorter than the header.
    const uint32 iBlockBytes = iSize - kHeaderSize;
    if (o.bAlpha) return DecompressPVRTC(pBlocks, iBlockBytes, o.b2Bit, iWidth, iHeight, pOutput);

    const uint64 iBytes = (uint64)iWidth * iHeight * 4;
    uint8* pRGBA = AllocPixels(iBytes);
    if (!pRGBA) return false;
    // Convert runs only on a successful decode, and either result goes on to free the buffer.
    const bool bOk = DecompressPVRTC(pBlocks, iBlockBytes, o.b2Bit, iWidth, iHeight, pRGBA) &&
                     Convert(iWidth, iHeight, pRGBA, kPixelFormatRGBA, pOutput, kPixelFormatRGB);
    FreePixels(pRGBA, iBytes);
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
