//------------------------------------------------------------------------------
// DDS containers (DXT1, DXT3, DXT5 blocks or plain 24- and 32-bit pixels) and
// the header of DDZ, the engine's DDS with zlib-packed pixel data.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

const uint32 kDataOffset = 128;
// A header query needs the fields up to the RGB bit count at 88.
const uint32 kMinimumSize = 125;

const uint32 kFlagAlphaPixels = 0x01;
const uint32 kFlagFourCC = 0x04;
const uint32 kFlagRGB = 0x40;

struct Info
{
    uint32 iWidth;
    uint32 iHeight;
    uint32 iBytesPerPixel;
    uint32 iFormat;
    uint32 iMipmapCount;
};

// The accepted variants: the format code and bytes per pixel reported, or
// false for anything else, including sides the 16-bit block decoders cannot
// take and images above the size limit.
bool Parse(const void* pData, uint32 iSize, Info& o)
{
    if (!pData || iSize < kMinimumSize) return false;
    const uint8* p = static_cast<const uint8*>(pData);
    if (memcmp(p, "DDS ", 4) != 0) return false;
    o.iHeight = ReadLE32(p + 12);
    o.iWidth = ReadLE32(p + 16);
    o.iMipmapCount = ReadLE32(p + 28);
    if (o.iMipmapCount == 0) o.iMipmapCount = 1;
    const uint32 iFlags = ReadLE32(p + 80);
    const uint32 iBits = ReadLE32(p + 88);
    o.iFormat = 0;
    o.iBytesPerPixel = 0;
    if (iFlags & kFlagRGB)
    {
        const bool bAlpha = (iFlags & kFlagAlphaPixels) != 0;
        if (bAlpha && iBits == 32)
            o.iFormat = ImageUtils::kPixelFormatARGB, o.iBytesPerPixel = 4;
        else if (!bAlpha && iBits == 24)
            o.iFormat = ImageUtils::kPixelFormatRGB, o.iBytesPerPixel = 3;
    }
    else if (iFlags & kFlagFourCC)
    {
        if (memcmp(p + 84, "DXT1", 4) == 0)
            o.iFormat = ImageUtils::kPixelFormatDXT1, o.iBytesPerPixel = 3;
        else if (memcmp(p + 84, "DXT3", 4) == 0)
            o.iFormat = ImageUtils::kPixelFormatDXT3, o.iBytesPerPixel = 4;
        else if (memcmp(p + 84, "DXT5", 4) == 0)
            o.iFormat = ImageUtils::kPixelFormatDXT5, o.iBytesPerPixel = 4;
    }
    uint64 iBytes;
    return o.iFormat != 0 && o.iWidth <= 0xFFFF && o.iHeight <= 0xFFFF &&
           ImageBytes(o.iWidth, o.iHeight, o.iBytesPerPixel, iBytes);
}

} // namespace

bool ImageUtils::ReadHeaderInfosDDS(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel, uint32& iFormat, uint32& iMipmapCount)
{
    Info o;
    if (!Parse(pData, iSize, o)) return false;
    iWidth = o.iWidth;
    iHeight = o.iHeight;
    iBytesPerPixel = o.iBytesPerPixel;
    iFormat = o.iFormat;
    iMipmapCount = o.iMipmapCount;
    return true;
}

bool ImageUtils::ReadHeaderInfosDDS(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    uint32 iFormat, iMipmapCount;
    return ReadHeaderInfosDDS(pData, iSize, iWidth, iHeight, iBytesPerPixel, iFormat, iMipmapCount);
}

bool ImageUtils::ReadHeaderInfosDDS(const char* pPath, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    return ReadHeaderFromFile(pPath, [&](const uint8* pData, uint32 iSize)
                              { return ReadHeaderInfosDDS(pData, iSize, iWidth, iHeight, iBytesPerPixel); });
}

bool ImageUtils::DecompressDDS(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput)
{
    Info o;
    if (!pOutput || !Parse(pData, iSize, o) || iSize < kDataOffset) return false;
    // The output was sized from a header query: another size means another
    // buffer than the one the header needs.
    if (o.iWidth != iWidth || o.iHeight != iHeight) return false;
    const uint8* pIn = static_cast<const uint8*>(pData) + kDataOffset;
    const uint32 iAvailable = iSize - kDataOffset;
    uint8* pOut = static_cast<uint8*>(pOutput);

    switch (o.iFormat)
    {
    case kPixelFormatDXT1:
        return DecompressDXT1((uint16)iWidth, (uint16)iHeight, pIn, iAvailable, pOut);
    case kPixelFormatDXT3:
        return DecompressDXT3((uint16)iWidth, (uint16)iHeight, pIn, iAvailable, pOut);
    case kPixelFormatDXT5:
        return DecompressDXT5((uint16)iWidth, (uint16)iHeight, pIn, iAvailable, pOut);
    default:
        break;
    }
    // B, G, R (, A) pixels become R, G, B (, A).
    const uint32 n = o.iBytesPerPixel;
    const uint64 iBytes = (uint64)iWidth * iHeight * n;
    if (iBytes > iAvailable) return false;
    for (uint64 i = 0; i < iBytes; i += n)
    {
        pOut[i] = pIn[i + 2];
        pOut[i + 1] = pIn[i + 1];
        pOut[i + 2] = pIn[i];
        if (n == 4) pOut[i + 3] = pIn[i + 3];
    }
    return true;
}

bool ImageUtils::ReadHeaderInfosDDZ(const char* pPath, uint32& iWidth, uint32& iHeight)
{
    File oFile;
    if (!oFile.OpenForLoad(pPath, true)) return false;
    const Buffer& oData = oFile.GetStream();
    bool bOk = false;
    if (oData.GetSize() == 0)
        Log::WarningF(Log::kCategoryLoadSave, kNullSizeWarning, pPath);
    else if (oData.GetSize() < kDataOffset || memcmp(oData.GetData(), "DDZ ", 4) != 0)
        Log::WarningF(Log::kCategoryLoadSave, "The file \"%s\" doesn't appear to be a valid .ddz file !",
                      pPath);
    else
    {
        // The DDS header follows the magic: its third and fourth fields.
        iHeight = ReadLE32(oData.GetData() + 12);
        iWidth = ReadLE32(oData.GetData() + 16);
        bOk = true;
    }
    oFile.Close();
    return bOk;
}

bool ImageUtils::DecompressDDZ(const void*, uint32, uint32, uint32, void*)
{
    return false;
}

} // namespace EngineCore
} // namespace Torvane
