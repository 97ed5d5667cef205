//------------------------------------------------------------------------------
// Textures: creation, device data, memory figures and the resource load.
//
// Performance rule: the conversion, decompression and mip buffer is a single
// allocation of twice the level-0 size, and data already in the device's
// layout with one level is uploaded from the caller's memory without a copy.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// i & (i - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero is refused
// separately, as it would pass the bit test.
bool IsPowerOfTwoSide(uint32 i)
{
    return i != 0 && (i & (i - 1)) == 0;
}

// Rounds down: 100 gives 6. Both 0 and 1 give 0, so a side of that size counts as a single mip
// level.
uint32 Log2(uint32 i)
{
    uint32 n = 0;
    while (i > 1)
    {
        i >>= 1;
        n++;
    }
    return n;
}

// Device-memory bytes per texel as a fraction (numerator, denominator).
void DeviceBytesPerTexel(uint32 eFormat, uint32& iNumerator, uint32& iDenominator)
{
    iDenominator = 1;
    switch (eFormat)
    {
    case 11:
        iNumerator = 3;
        iDenominator = 8;
        return;
    case 12:
    case 13:
        iNumerator = 3;
        iDenominator = 4;
        return;
    default:
        iNumerator = GFXTexture::GetTexelSize(eFormat);
        return;
    }
}

// Bytes per texel of uncompressed data for the software mip chain; 0 for the
// formats that get none.
uint32 MipChainBytesPerTexel(uint32 eFormat)
{
    // Looked up by the device format, while the pixels may still be plain. That is why compressed
    // codes appear: when format 11 is chosen for 24-bit pixels that the device is to compress, the
    // buffer holds 3 bytes per texel, and for 13 it holds 4.
    switch (eFormat)
    {
    case 1:
    case 2:
    case 11:
    case 18:
    case 19:
    case 23:
        return 3;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 20:
    case 21:
        return 4;
    case 22:
    case 26:
        return 2;
    default:
        return 0;
    }
}

bool IsCompressedLayout(uint32 eFormat)
{
    return (eFormat >= 11 && eFormat <= 13) || (eFormat >= 18 && eFormat <= 21) || eFormat == 23;
}

// Pause between two checks of a running JPEG decoder in Destroy: one millisecond.
const uint32 kDestroyPollMicroseconds = 1000;

} // namespace

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
GFXTexture::GFXTexture()
    : Resource(kTypeTexture), iFormat(0), iMipCount(0), bPowerOfTwo(true), iUsage(0), iWidth(0), iHeight(0),
      iOptions(0), cColor(0), iHandle(0), iExtra0(0), pSystemCopy(nullptr), iExtra1(0), pDecoder(nullptr),
      iSystemCopySize(0)
{
    // The kernel knows this pointer from here on, so the destructor has to unregister it.
    Kernel::GetInstance()->RegisterAsSensibleToGraphicContextLoss(this);
}

GFXTexture::~GFXTexture()
{
    Destroy();
    Kernel::GetInstance()->UnregisterAsSensibleToGraphicContextLoss(this);
}

bool GFXTexture::CreateEmpty(GFXTexture** ppTexture)
{
    *ppTexture = nullptr;
    if (!QEL_ALLOC(*ppTexture, true, kMemoryCategory) || !*ppTexture)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate texture.");
        return false;
    }
    return true;
}

void GFXTexture::Release()
{
    if (--iRefCount > 0) return;
    GFXTexture* pThis = this;
    Memory::Free(pThis);
}

GFXDevice* GFXTexture::Device()
{
    return Kernel::GetInstance()->GetGFXDevice();
}

//------------------------------------------------------------------------------
// Sizes
//------------------------------------------------------------------------------
bool GFXTexture::FormatHasAlpha(uint32 eFormat)
{
    switch (eFormat)
    {
    case 3:
    case 5:
    case 7:
    case 9:
    case 12:
    case 13:
    case 20:
    case 21:
    case 26:
        return true;
    default:
        return false;
    }
}

uint32 GFXTexture::GetTexelSize(uint32 eFormat)
{
    // 0 means the format has no per-texel size here, as with the block formats, whose sizes come
    // from ComputeLevelSize, or that the code is unknown.
    switch (eFormat)
    {
    case 1:
    case 2:
    case 15:
        return 3;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 14:
    case 17:
        return 4;
    case 16:
    case 22:
    case 26:
        return 2;
    default:
        return 0;
    }
}

uint64 GFXTexture::ComputeLevelSize(uint32 eFormat, uint32 w, uint32 h)
{
    // Sides are rounded up to whole 4 x 4 blocks, with one block at least: 5 x 5 takes 2 x 2
    // blocks, 32 bytes at 8 per block and 64 at 16. The 64-bit product keeps large sides from
    // wrapping.
    const uint64 iBlocks = (uint64)((w + 3) / 4 ? (w + 3) / 4 : 1) * ((h + 3) / 4 ? (h + 3) / 4 : 1);
    switch (eFormat)
    {
    case 11:
    case 23:
        return iBlocks * 8;
    case 12:
    case 13:
        return iBlocks * 16;
    case 18:
    case 20:
        // PVRTC 2 bits per pixel: 8 x 4 blocks, at least 2 x 2 of them.
        return (uint64)(w > 16 ? w : 16) * (h > 8 ? h : 8) * 2 / 8;
    // 4 bits per pixel with an 8 x 8 minimum, so 8 x 8, 4 x 4 and 1 x 1 levels all take 32 bytes.
    case 19:
    case 21:
        return (uint64)(w > 8 ? w : 8) * (h > 8 ? h : 8) * 4 / 8;
    default:
        return (uint64)w * h * GetTexelSize(eFormat);
    }
}

uint32 GFXTexture::ComputeDeviceMemory(uint32 eFormat, uint32 w, uint32 h, uint32 iMips)
{
    uint32 iNumerator, iDenominator;
    DeviceBytesPerTexel(eFormat, iNumerator, iDenominator);
    // An accounting estimate: each level is a quarter of the one above, rounded down, and the sum
    // is capped at the 32-bit maximum. 256 x 256 at 4 bytes with 3 levels gives 262144 + 65536 +
    // 16384 = 344064.
    uint64 iLevel = (uint64)w * h * iNumerator / iDenominator;
    uint64 iTotal = iLevel;
    for (uint32 i = 1; i < iMips; i++)
    {
        iLevel /= 4;
        iTotal += iLevel;
    }
    return iTotal > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)iTotal;
}

uint32 GFXTexture::ComputeDeviceMemoryUsed()
{
    return Resource::ComputeDeviceMemoryUsed() + ComputeDeviceMemory(iFormat, iWidth, iHeight, iMipCount);
}

void GFXTexture::ClearDescription()
{
    // Format 0 means there is nothing to describe, and AllocDeviceData refuses it. The handle is
    // not touched, so device data has to be released before this, while its size can still be
    // computed.
    iFormat = 0;
    iMipCount = 0;
    iUsage = 0;
    iOptions = 0;
    iWidth = 0;
    iHeight = 0;
}

//------------------------------------------------------------------------------
// Creation
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromMemory(uint8 eFormat, uint8 eUsage, uint32 iNewOptions, uint16 w, uint16 h,
                                  const void* pData, uint8 iMips, GFXColor cNewColor)
{
    // Settles the description, brings the pixels into a layout for the device, builds mip levels
    // in software where needed, then creates the device object. Without an initialized device it
    // returns before touching anything; later failures leave the texture empty, the previous
    // device object being gone already.
    GFXDevice* pDevice = Device();
    if (!pDevice || !pDevice->IsInitialized())
    {
        Log::Warning(Log::kCategoryNone, "Graphic device not initialized");
        return false;
    }
    // A texture created again must not keep its old hardware object alive
    // behind the new one.
    FreeDeviceData();

    const bool bPow2 = IsPowerOfTwoSide(w) && IsPowerOfTwoSide(h);
    uint32 iMaxSide = 0;
    if (bPow2 || pDevice->bTextureNPOT)
        iMaxSide = pDevice->iMaxTextureSize;
    else if (pDevice->bTextureRectangle)
        // The device record keeps one maximum, which rectangle textures share.
        iMaxSide = pDevice->iMaxTextureSize;
    else
    {
        Log::Warning(Log::kCategoryNone, "Graphic device does not support non power of two textures");
        ClearDescription();
        return false;
    }
    if (w > iMaxSide || h > iMaxSide)
    {
        ClearDescription();
        return false;
    }

    iFormat = eFormat;
    cColor = cNewColor;
    iUsage = eUsage;
    iWidth = w;
    iHeight = h;
    iOptions = iNewOptions;
    bPowerOfTwo = bPow2;
    // A count above the full chain (a file's header may say anything) is cut
    // to it: the chain ends at 1 x 1, and the mip buffer holds no more.
    const uint32 iFullChain = Log2(w) + 1 > Log2(h) + 1 ? Log2(w) + 1 : Log2(h) + 1;
    uint32 iLevels = iMips;
    // 0 asks for the whole chain: 256 x 64 has Log2 values of 8 and 6, hence 9 levels down to 1 x
    // 1. The next line overrides any count, since one level is made without pixels, with a side
    // that is not a power of two, or without device support.
    if (iLevels == 0 || iLevels > iFullChain) iLevels = iFullChain;
    if (!pData || !bPow2 || !pDevice->bTextureMipmaps) iLevels = 1;
    iMipCount = (uint8)iLevels;

    // Layout choice: what the device gets and what the data is.
    uint8 eLayout = eFormat;
    uint8* pBuffer = nullptr;
    uint64 iBufferSize = 0;
    const uint8* pPixels = static_cast<const uint8*>(pData);
    bool bOk = true;
    auto AllocBuffer = [&](uint64 iLevel0Bytes) -> bool
    {
        // Twice level 0 holds any chain. A large square one needs about 4/3, and a strip of 256 x
        // 1, which only halves, needs 256 + 128 + ... + 1 = 511 texels of 512. The limit is tested
        // before the size is narrowed to 32 bits.
        iBufferSize = iLevel0Bytes * (iMipCount > 1 ? 2 : 1);
        if (iBufferSize == 0 || iBufferSize > ImageUtils::kMaxImageBytes) return false;
        pBuffer = static_cast<uint8*>(Memory::OptimizedMalloc((uint32)iBufferSize, kMemoryCategory, __FILE__,
                                                               __LINE__));
        return pBuffer != nullptr;
    };
    auto ToPreferred = [&](uint8 eSource, uint8 ePreferred, const uint8* pSource) -> bool
    {
        // Converted into the buffer (in place when the source is the buffer).
        if (eSource == ePreferred) return true;
        // A buffer left by the decompression is reused and was sized for 3 or 4 bytes per texel,
        // so the preferred format must not have wider texels than the decoded one.
        if (!pBuffer && !AllocBuffer((uint64)w * h * GetTexelSize(ePreferred))) return false;
        if (!ImageUtils::Convert(w, h, pSource, eSource, pBuffer, ePreferred)) return false;
        pPixels = pBuffer;
        return true;
    };
    if (pData)
    {
        const uint8 e24 = (uint8)pDevice->iColorFormat24, e32 = (uint8)pDevice->iColorFormat32;
        if (eFormat == 1 || eFormat == 3)
        {
            const bool bRGB = eFormat == 1;
            // The compression is left to the device: iFormat names the compressed target while
            // eLayout still names the plain pixels, so nothing is converted here. In the other
            // branch both become the device's preferred format.
            if (pDevice->bTextureS3TC && (iNewOptions & kOptionCompress) && bPow2 &&
                pDevice->bTextureFormatOption)
                iFormat = bRGB ? 11 : 13;
            else
            {
                const uint8 ePreferred = bRGB ? e24 : e32;
                bOk = ToPreferred(eFormat, ePreferred, pPixels);
                iFormat = eLayout = ePreferred;
            }
        }
        else if (!pDevice->bTextureS3TC && eFormat >= 11 && eFormat <= 13)
        {
            // Only level 0 is decompressed: the mip levels are rebuilt below.
            const bool bRGB = eFormat == 11;
            const uint32 n = bRGB ? 3 : 4;
            // A byte count despite the name: 64 x 64 in format 11 is 256 blocks of 8 bytes, 2048.
            const uint64 iBlocks = ComputeLevelSize(eFormat, w, h);
            bOk = AllocBuffer((uint64)w * h * n);
            if (bOk)
            {
                if (eFormat == 11)
                    bOk = ImageUtils::DecompressDXT1(w, h, pData, (uint32)iBlocks, pBuffer);
                else if (eFormat == 12)
                    bOk = ImageUtils::DecompressDXT3(w, h, pData, (uint32)iBlocks, pBuffer);
                else
                    bOk = ImageUtils::DecompressDXT5(w, h, pData, (uint32)iBlocks, pBuffer);
            }
            if (bOk)
            {
                pPixels = pBuffer;
                const uint8 eDecoded = bRGB ? 1 : 3;
                const uint8 ePreferred = bRGB ? e24 : e32;
                bOk = ToPreferred(eDecoded, ePreferred, pBuffer);
                iFormat = eLayout = ePreferred;
            }
        }
    }

    // Software mip chain over uncompressed data.
    const uint32 iMipBytes = MipChainBytesPerTexel(iFormat);
    // Runs on plain pixels only. Levels a caller may have placed behind level 0 are not read: each
    // level is computed from the one above it.
    if (bOk && pData && iMipCount > 1 && !IsCompressedLayout(eLayout) && iMipBytes)
    {
        const uint64 iLevel0 = (uint64)w * h * iMipBytes;
        if (!pBuffer)
        {
            if (!AllocBuffer(iLevel0))
            {
                Log::WarningF(Log::kCategoryNone, "Could not allocate memory for texture (%dx%d)", w, h);
                bOk = false;
            }
            else
            {
                // The new levels are written behind level 0, and the caller's memory is const, so
                // level 0 moves to the buffer first. A converted or decompressed image is there
                // already.
                memcpy(pBuffer, pData, iLevel0);
                pPixels = pBuffer;
            }
        }
        uint32 lw = w, lh = h;
        uint8* pLevel = pBuffer;
        for (uint32 i = 1; bOk && i < iMipCount; i++)
        {
            // Sides halve separately and stop at 1, and the levels lie without gaps: 8 x 2 is
            // followed by 4 x 1, 2 x 1 and 1 x 1, together 16 + 4 + 2 + 1 = 23 texels in a buffer
            // for 32.
            const uint32 nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
            uint8* pNext = pLevel + (uint64)lw * lh * iMipBytes;
            ImageUtils::Resample(lw, lh, iMipBytes, pLevel, nw, nh, pNext);
            pLevel = pNext;
            lw = nw;
            lh = nh;
        }
    }

    if (bOk)
    {
        // FreeDeviceData makes the same choice from iUsage, so a handle is destroyed by the
        // counterpart of the call that made it.
        if (eUsage == kUsageRenderBuffer)
            bOk = pDevice->CreateHardwareRenderBuffer(&iHandle, iFormat, w, h, &iExtra0);
        else
            bOk = pDevice->CreateHardwareTexture2D(&iHandle, iFormat, w, h, iMipCount, eUsage, iNewOptions,
                                                   pPixels, eLayout, &iExtra0, &iExtra1, cNewColor.iRGBA);
    }

    if (pBuffer) Memory::OptimizedFree(pBuffer, (uint32)iBufferSize);
    if (!bOk)
    {
        iHandle = 0;
        iExtra0 = iExtra1 = 0;
        ClearDescription();
        return false;
    }
    // FreeDeviceData subtracts a figure computed from the same fields, so format, sides and level
    // count must not change while a handle is alive.
    Memory::AddDeviceAlloc(kMemoryCategory, ComputeDeviceMemory(iFormat, iWidth, iHeight, iMipCount));
    return true;
}

bool GFXTexture::CreateColor32(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c,
                               const void* pData, uint8 eFormat, uint32 iMips)
{
    GFXDevice* pDevice = Device();
    const uint8 ePreferred = pDevice ? (uint8)pDevice->iColorFormat32 : 3;
    switch (eUsage)
    {
    case kUsageStatic:
    {
        // eFormat describes pData and counts only here; the dynamic case passes its data on as the
        // device's 32-bit format.
        if (pData) return CreateFromMemory(eFormat, eUsage, iNewOptions, w, h, pData, (uint8)iMips, c);
        uint8* pWhite = nullptr;
        const uint32 iBytes = (uint32)w * h * 4;
        if (iBytes == 0) return CreateFromMemory(ePreferred, eUsage, iNewOptions, w, h, nullptr, 1, c);
        if (!QEL_ALLOC_ARRAY(pWhite, iBytes, false, kMemoryCategory)) return false;
        memset(pWhite, 255, iBytes);
        const bool bOk = CreateFromMemory(ePreferred, eUsage, iNewOptions, w, h, pWhite, 1, c);
        Memory::FreeArray(pWhite);
        return bOk;
    }
    case kUsageDynamic:
        return CreateFromMemory(ePreferred, eUsage, iNewOptions, w, h, pData, (uint8)iMips, c);
    case kUsageRenderTarget:
        // A target is filled by rendering, so pData is not used; with no pixels the level count of
        // 0 ends as a single level.
        return CreateFromMemory(ePreferred, eUsage, iNewOptions, w, h, nullptr, 0, c);
    default:
        return false;
    }
}

namespace
{
// A static texture without pixels starts white in its plain format; a dynamic
// or render-target one takes the device's format of that depth.
bool CreateColorOfDepth(GFXTexture& o, uint32 iBytesPerPixel, uint8 ePlainFormat, uint8 eDeviceFormat, uint16 w,
                        uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c, const void* pData, uint8 eFormat,
                        uint32 iMips)
{
    // The 24 and 16-bit forms share this; a usage other than static, dynamic or render target is
    // refused. iBytesPerPixel sizes the white fill and must be the texel size of ePlainFormat: 3
    // for format 1, 2 for format 22.
    if (eUsage == GFXTexture::kUsageStatic)
    {
        if (pData) return o.CreateFromMemory(eFormat, eUsage, iNewOptions, w, h, pData, (uint8)iMips, c);
        uint8* pWhite = nullptr;
        const uint32 iBytes = (uint32)w * h * iBytesPerPixel;
        if (iBytes == 0) return o.CreateFromMemory(ePlainFormat, eUsage, iNewOptions, w, h, nullptr, 1, c);
        if (!QEL_ALLOC_ARRAY(pWhite, iBytes, false, GFXTexture::kMemoryCategory)) return false;
        memset(pWhite, 255, iBytes);
        const bool bOk = o.CreateFromMemory(ePlainFormat, eUsage, iNewOptions, w, h, pWhite, 1, c);
        Memory::FreeArray(pWhite);
        return bOk;
    }
    if (eUsage == GFXTexture::kUsageDynamic || eUsage == GFXTexture::kUsageRenderTarget)
        return o.CreateFromMemory(eDeviceFormat, eUsage, iNewOptions, w, h, nullptr, 0, c);
    return false;
}
} // namespace

bool GFXTexture::CreateColor24(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c,
                               const void* pData, uint8 eFormat, uint32 iMips)
{
    GFXDevice* pDevice = Device();
    return CreateColorOfDepth(*this, 3, 1, pDevice ? (uint8)pDevice->iColorFormat24 : 1, w, h, eUsage, iNewOptions, c,
                              pData, eFormat, iMips);
}

bool GFXTexture::CreateColor16(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c,
                               const void* pData, uint8 eFormat, uint32 iMips)
{
    GFXDevice* pDevice = Device();
    return CreateColorOfDepth(*this, 2, 22, pDevice ? (uint8)pDevice->iColorFormat16 : 22, w, h, eUsage, iNewOptions,
                              c, pData, eFormat, iMips);
}

namespace
{
bool CreateDepth(GFXTexture& o, uint8 eFormat, uint32 iBytesPerTexel, uint16 w, uint16 h, uint8 eUsage,
                 uint32 iOptions, GFXColor c)
{
    // A static depth texture starts with all bits set, which in an integer depth format is the
    // largest depth. iBytesPerTexel has to agree with GetTexelSize: 4 for format 14, 3 for 15, 2
    // for 16.
    if (eUsage == GFXTexture::kUsageStatic)
    {
        const uint32 iBytes = (uint32)w * h * iBytesPerTexel;
        if (iBytes == 0) return o.CreateFromMemory(eFormat, eUsage, iOptions, w, h, nullptr, 1, c);
        uint8* pOnes = nullptr;
        if (!QEL_ALLOC_ARRAY(pOnes, iBytes, false, GFXTexture::kMemoryCategory)) return false;
        memset(pOnes, 255, iBytes);
        const bool bOk = o.CreateFromMemory(eFormat, eUsage, iOptions, w, h, pOnes, 1, c);
        Memory::FreeArray(pOnes);
        return bOk;
    }
    if (eUsage <= GFXTexture::kUsageRenderBuffer)
        return o.CreateFromMemory(eFormat, eUsage, iOptions, w, h, nullptr, 0, c);
    return false;
}
} // namespace

bool GFXTexture::CreateDepth32(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c)
{
    return CreateDepth(*this, 14, 4, w, h, eUsage, iNewOptions, c);
}
bool GFXTexture::CreateDepth24(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c)
{
    return CreateDepth(*this, 15, 3, w, h, eUsage, iNewOptions, c);
}
bool GFXTexture::CreateDepth16(uint16 w, uint16 h, uint8 eUsage, uint32 iNewOptions, GFXColor c)
{
    return CreateDepth(*this, 16, 2, w, h, eUsage, iNewOptions, c);
}

//------------------------------------------------------------------------------
// Device data
//------------------------------------------------------------------------------
bool GFXTexture::UpdateData(const void* pData, uint16 x, uint16 y, uint16 w, uint16 h, uint16 iLevels)
{
    // The accepted formats all have a texel size above 0, on which the row and level arithmetic
    // below depends.
    if (!((iFormat >= 1 && iFormat <= 10) || iFormat == 26)) return false;
    GFXDevice* pDevice = Device();
    if (!pDevice || !pData) return false;
    // Four zeros mean the whole texture. The system copy is refreshed here because AllocDeviceData
    // can recreate the device object from it; pData must then hold iSystemCopySize bytes. A
    // smaller rectangle leaves the copy as it was.
    if (pSystemCopy && x == 0 && y == 0 && w == 0 && h == 0) memcpy(pSystemCopy, pData, iSystemCopySize);
    const uint32 iTexel = GetTexelSize();
    if (iLevels == 1)
    {
        const uint32 uw = w ? w : iWidth, uh = h ? h : iHeight;
        // A rectangle outside the texture would have the device read rows
        // the caller never gave.
        if ((uint32)x + uw > iWidth || (uint32)y + uh > iHeight) return false;
        if (uw == iWidth) return pDevice->UpdateHardwareTexture2D(iHandle, 0, x, y, uw, uh, iWidth, pData, iFormat, 0, 0);
        // OpenGL ES has no row length for uploads: the rectangle's rows are
        // packed here so that every device reads exactly what it is given.
        const uint64 iRow = (uint64)uw * iTexel, iBytes = iRow * uh;
        // pData starts at the rectangle's first texel, but its rows are a full texture width
        // apart: in a 256-wide texture of 4-byte texels, a rectangle 64 wide steps 1024 bytes
        // through the source and 256 through the packed copy.
        uint8* pPacked = static_cast<uint8*>(Memory::OptimizedMalloc((uint32)iBytes, kMemoryCategory, __FILE__, __LINE__));
        if (!pPacked) return false;
        for (uint32 j = 0; j < uh; j++)
            memcpy(pPacked + j * iRow, static_cast<const uint8*>(pData) + (uint64)j * iWidth * iTexel, iRow);
        const bool bOk = pDevice->UpdateHardwareTexture2D(iHandle, 0, x, y, uw, uh, uw, pPacked, iFormat, 0, 0);
        Memory::OptimizedFree(pPacked, (uint32)iBytes);
        return bOk;
    }
    if (x || y || w || h) return false;
    // 0, or a count at or above the texture's own, updates every level.
    const uint32 iCount = (iLevels > 1 && iLevels < iMipCount) ? iLevels : iMipCount;
    const uint8* p = static_cast<const uint8*>(pData);
    uint32 lw = iWidth, lh = iHeight;
    for (uint32 i = 0; i < iCount; i++)
    {
        // The source holds the levels back to back, largest first, halved as in creation. A
        // failure part way leaves the larger levels already replaced.
        if (!pDevice->UpdateHardwareTexture2D(iHandle, i, 0, 0, lw, lh, lw, p, iFormat, 0, 0)) return false;
        p += (uint64)lw * lh * iTexel;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return true;
}

void GFXTexture::FreeDeviceData()
{
    // No handle means nothing was counted, so repeated calls do not subtract the memory figure
    // twice.
    if (!iHandle) return;
    if (GFXDevice* pDevice = Device())
    {
        if (iUsage == kUsageRenderBuffer)
            pDevice->DestroyHardwareRenderBuffer(&iHandle, &iExtra0);
        else
            pDevice->DestroyHardwareTexture2D(&iHandle, &iExtra0, &iExtra1);
    }
    // Cleared and uncounted even if the device is already gone. The figure still needs the
    // description, so callers clear that afterwards.
    iHandle = 0;
    iExtra0 = iExtra1 = 0;
    Memory::RemoveDeviceAlloc(kMemoryCategory, ComputeDeviceMemory(iFormat, iWidth, iHeight, iMipCount));
}

bool GFXTexture::AllocDeviceData(bool)
{
    // Persistent resources go through Reload; others are recreated from the description, with
    // pixels only if a system copy exists.
    if (HasFlags(kFlagPersistent)) return Reload();
    GFXDevice* pDevice = Device();
    if (!pDevice || iFormat == 0) return false;
    bool bOk;
    if (iUsage == kUsageRenderBuffer)
        bOk = pDevice->CreateHardwareRenderBuffer(&iHandle, iFormat, iWidth, iHeight, &iExtra0);
    else
        bOk = pDevice->CreateHardwareTexture2D(&iHandle, iFormat, iWidth, iHeight, iMipCount, iUsage, iOptions,
                                               pSystemCopy, iFormat, &iExtra0, &iExtra1, cColor.iRGBA);
    if (bOk) Memory::AddDeviceAlloc(kMemoryCategory, ComputeDeviceMemory(iFormat, iWidth, iHeight, iMipCount));
    return bOk;
}

void GFXTexture::Destroy()
{
    while (!FinishLoading()) usleep(kDestroyPollMicroseconds);
    // The wait above may itself have created a texture from the finished JPEG, which is released
    // here. The description has to outlive this call, since the memory figure comes from it.
    FreeDeviceData();
    ClearDescription();
    iHandle = iExtra0 = iExtra1 = 0;
    bPowerOfTwo = true;
    if (pSystemCopy)
    {
        Memory::FreeArray(pSystemCopy);
        iSystemCopySize = 0;
    }
}

//------------------------------------------------------------------------------
// Asynchronous JPEG
//------------------------------------------------------------------------------
bool GFXTexture::FinishLoading()
{
    // True says that no decoding is pending, not that it worked: a failed decode or creation also
    // returns true.
    if (!pDecoder) return true;
    if (pDecoder->IsRunning()) return false;
    ImageUtils::JPGDecompressor* p = pDecoder;
    pDecoder = nullptr;
    bool bOk = p->GetResult() == 0;
    if (bOk)
        bOk = CreateFromMemory(1, kUsageStatic, kOptionCompress, (uint16)p->iWidth, (uint16)p->iHeight, p->pOutput,
                               0, GFXColor(0));
    Memory::Free(p);
    (void)bOk;
    return true;
}

//------------------------------------------------------------------------------
// Resource load
//------------------------------------------------------------------------------
namespace
{
// Player mode: the first format that loads wins.
const char* const aPlayerExtensions[] = {"tpl", "pvr", "etc", "ddz", "dds", "jpg", "tga"};
// Editor mode, when the ".dds" is not the newer file.
const char* const aEditorExtensions[] = {"tga", "jpg", "dds", "ddz"};
} // namespace

bool GFXTexture::LoadByExtension(const String& sPath, const char* pExtension)
{
    const String sFull = sPath + "." + pExtension;
    // One letter picks the loader: the first, or the third for names starting with d, since dds
    // and ddz differ only there. tga and tpl share their t and are told apart by the second
    // letter. A new extension needs a letter that does not collide.
    switch (pExtension[0] == 'd' ? pExtension[2] : pExtension[0])
    {
    case 't':
        return pExtension[1] == 'g' ? CreateFromFileTGA(sFull) : CreateFromFileTPL(sFull);
    case 'p':
        return CreateFromFilePVR(sFull);
    case 'e':
        return CreateFromFileETC(sFull);
    case 'z':
        return CreateFromFileDDZ(sFull);
    case 's':
        return CreateFromFileDDS(sFull);
    case 'j':
        return CreateFromFileJPG(sFull);
    default:
        return false;
    }
}

bool GFXTexture::Load()
{
    // Loading starts from an empty texture, so a failed load does not leave the previous image in
    // place.
    Destroy();
    Kernel* pKernel = Kernel::GetInstance();
    const ResourceFactory* pFactory = GetFactory();
    if (!pFactory) return false;

    String sDirectory, sFile;
    // Without a slash in the name the whole of it is the file. Otherwise its directory comes
    // before the resource and texture directories in sInside, and the file after them.
    if (!GetName().SplitAfterLastSlash(sDirectory, sFile) || sFile.IsEmpty())
    {
        sDirectory = String();
        sFile = GetName();
    }
    const String sInside = sDirectory + pFactory->GetResourceDirectory() + pFactory->GetDirectory(kTypeTexture) +
                           sFile;
    const String& sAdditional = pKernel->GetAdditionalPath();
    String aCandidates[2];
    // The additional path is optional and is tried first; left empty, slot 0 is skipped by the
    // loops below.
    if (!sAdditional.IsEmpty()) aCandidates[0] = sAdditional + sInside;
    aCandidates[1] = pKernel->GetWorkPath() + sInside;

    bool bLoaded = false;
    if (pKernel->GetMode() == Kernel::kModeEditor)
    {
        // The editor prefers a .dds newer than the work path's .tga; a missing file or an
        // unreadable time falls through to the extension list.
        const String sWorkTGA = aCandidates[1] + ".tga";
        const String sDDS = (aCandidates[0].IsEmpty() ? aCandidates[1] : aCandidates[0]) + ".dds";
        FileUtils::FileTime oTGATime, oDDSTime;
        if (FileUtils::FileExists(sWorkTGA) && FileUtils::FileExists(sDDS) &&
            FileUtils::GetFileLastWriteTime(sWorkTGA, oTGATime) && FileUtils::GetFileLastWriteTime(sDDS, oDDSTime) &&
            FileUtils::CompareFileTime(oTGATime, oDDSTime) < 0)
            bLoaded = CreateFromFileDDS(sDDS);
        // The extension ranks above the path: a .tga in the work path wins over a .jpg in the
        // additional one. Once loaded, the remaining passes do nothing.
        for (const char* pExtension : aEditorExtensions)
            for (uint32 j = 0; !bLoaded && j < 2; j++)
                if (!aCandidates[j].IsEmpty()) bLoaded = LoadByExtension(aCandidates[j], pExtension);
    }
    else
    {
        for (const char* pExtension : aPlayerExtensions)
            for (uint32 j = 0; !bLoaded && j < 2; j++)
                if (!aCandidates[j].IsEmpty()) bLoaded = LoadByExtension(aCandidates[j], pExtension);
    }
    if (!bLoaded)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Could not load texture '%s'", sFile.GetBuffer());
        return false;
    }
    LoadEditionData();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
