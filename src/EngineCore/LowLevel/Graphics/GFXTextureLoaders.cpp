//------------------------------------------------------------------------------
// Texture file loaders: TGA (types 2 and 10), JPEG (decoded on a worker
// thread), DDS and its zlib form DDZ, PVR (PVRTC) and ETC (ETC1 in a PVR
// container). BMP and TPL refuse every file.
//
// Each loader reads the whole file through File, checks its header and hands
// the pixels to CreateFromMemory. Every size in a header is bounded by the
// bytes the file really holds: a forged header fails its texture and never
// makes a loader read past the file or allocate what the file cannot fill.
// The messages are warnings of category 3 naming the path tried.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using ImageUtilsHelpers::ReadLE16;
using ImageUtilsHelpers::ReadLE32;

namespace
{

const int32 kLog = Log::kCategoryLoadSave;

// Both the smallest size accepted and the bound that keeps the fixed header reads of
// CreateFromMemoryTGA, the last at byte 16, inside the data.
const uint32 kTGAHeaderSize = 18;

// Enough bytes for each header field that CreateFromMemoryDDS reads, the last being the four at
// offset 88. Sizes from 125 to 128 pass this test but leave no pixel data.
const uint32 kDDSMinimumFileSize = 125;
const uint32 kDDSDataOffset = 128;
// With this flag the header field at offset 20 is the byte size of all of level 0; without it the
// plain DDS path takes the field as bytes per row.
const uint32 kDDSFlagLinearSize = 0x80000;
const uint32 kDDSPixelRGB = 0x40;
const uint32 kDDSPixelAlpha = 0x1;
const uint32 kDDSPixelFourCC = 0x4;

const uint32 kPVRHeaderSize = 52;

// The largest side a texture description holds.
const uint32 kMaxSide = 0x8000;

// 0 becomes 2, 1 and powers of two stay, anything else the next power of two.
uint32 RoundUpToPowerOfTwo(uint32 i)
{
    // An empty side still yields a usable texture side. For the 16-bit sides of a TGA the result
    // is at most 65536, which the callers' kMaxSide test then refuses.
    if (i == 0) return 2;
    // Doubles from 1 until the side is covered: 300 gives 512, while 256 stops at 256 and so needs
    // no resampling.
    uint32 p = 1;
    while (p < i) p <<= 1;
    return p;
}

// The file's whole content, or false (silently) for a short path or a file
// that cannot be opened.
bool OpenFile(const String& sPath, File& oFile)
{
    if (sPath.GetCharCount() < 2) return false;
    return oFile.OpenForLoad(sPath.GetBuffer(), true);
}

// How many whole levels of a block format the bytes hold, at most iWanted.
uint32 LevelsHeld(uint32 eFormat, uint32 w, uint32 h, uint32 iWanted, uint64 iBytes)
{
    // Walks the chain from level 0 down, adding up level sizes until the wanted count is reached
    // or the next level would run past iBytes. A result of 0 means that not even level 0 is whole.
    uint32 n = 0;
    uint64 iUsed = 0;
    while (n < iWanted)
    {
        const uint64 iLevel = GFXTexture::ComputeLevelSize(eFormat, w, h);
        // A size of 0 ends the walk as well, so a format without a level size yields no levels.
        // The sum is 64-bit and cannot wrap for 32-bit data sizes.
        if (iLevel == 0 || iUsed + iLevel > iBytes) break;
        iUsed += iLevel;
        n++;
        // Each side halves on its own and stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return n;
}

bool IsBlockFormat(uint32 eFormat)
{
    // 11 to 13 are the DXT formats set in CreateFromDDSHeader; 18 to 21 (PVRTC) and 23 (ETC1) are
    // those set in CreateFromMemoryPVR.
    return (eFormat >= 11 && eFormat <= 13) || (eFormat >= 18 && eFormat <= 21) || eFormat == 23;
}

} // namespace

//------------------------------------------------------------------------------
// By extension
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromFile(const String& sPath)
{
    // Picks the loader by the last three characters, upper-cased so that "dds" and "DDS" are
    // equal. The fourth byte stays 0 to end the string for strcmp, and a path of fewer than three
    // characters leaves it empty and matches no entry.
    char aEnding[4] = {0, 0, 0, 0};
    const uint32 n = sPath.GetCharCount();
    if (n >= 3)
    {
        for (uint32 i = 0; i < 3; i++)
        {
            const char c = sPath.GetBuffer()[n - 3 + i];
            aEnding[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
        }
    }
    struct Entry
    {
        const char* pEnding;
        bool (GFXTexture::*pLoader)(const String&);
    };
    static const Entry aLoaders[] = {
        {"DDZ", &GFXTexture::CreateFromFileDDZ}, {"DDS", &GFXTexture::CreateFromFileDDS},
        {"ETC", &GFXTexture::CreateFromFileETC}, {"PVR", &GFXTexture::CreateFromFilePVR},
        {"TGA", &GFXTexture::CreateFromFileTGA}, {"BMP", &GFXTexture::CreateFromFileBMP},
        {"JPG", &GFXTexture::CreateFromFileJPG}, {"TPL", &GFXTexture::CreateFromFileTPL},
    };
    // The first match decides the result: a loader that fails is not followed by an attempt with
    // another one.
    for (const Entry& o : aLoaders)
        if (strcmp(aEnding, o.pEnding) == 0) return (this->*o.pLoader)(sPath);
    Log::Warning(kLog, "Unknown texture file format");
    return false;
}

bool GFXTexture::CreateFromFileBMP(const String&)
{
    return false;
}

bool GFXTexture::CreateFromFileTPL(const String&)
{
    return false;
}

//------------------------------------------------------------------------------
// TGA
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromFileTGA(const String& sPath)
{
    // The file object has to live until CreateFromMemoryTGA returns, because the pixels are
    // decoded straight out of its stream buffer.
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    return CreateFromMemoryTGA(oFile.GetStream().GetData(), oFile.GetSize(), sPath.GetBuffer());
}

bool GFXTexture::CreateFromMemoryTGA(const uint8* p, uint32 iSize, const char* pPath)
{
    // The path only serves the messages; a null one becomes an empty string so that the %s
    // arguments stay valid.
    if (!pPath) pPath = "";
    if (!p || iSize < kTGAHeaderSize)
    {
        Log::WarningF(kLog, "Invalid size image file : '%s'", pPath);
        return false;
    }
    const uint32 iColorMapType = p[1], iImageType = p[2];
    const uint32 iFileWidth = ReadLE16(p + 12), iFileHeight = ReadLE16(p + 14);
    const uint32 iDepth = p[16];
    if (iImageType != 2 && iImageType != 10)
    {
        Log::WarningF(kLog, "Unknown TGA image format (%d) : '%s'", (int)iImageType, pPath);
        return false;
    }
    if (iColorMapType != 0 || (iDepth != 24 && iDepth != 32))
    {
        Log::WarningF(kLog, "Unknown TGA image format (%d/%d) : '%s'", (int)iColorMapType, (int)iDepth, pPath);
        return false;
    }
    // A nonzero origin only warns. The image is still decoded, with the origin left out of all
    // that follows.
    if (ReadLE16(p + 8) != 0 || ReadLE16(p + 10) != 0)
        Log::WarningF(kLog, "TGA internal offset not supported, image wil be incorrect : '%s'", pPath);

    // The file's own sides size the decoded pixels, the rounded ones the texture. A 24-bit file of
    // 300x200 decodes to 180000 bytes and becomes a 512x256 texture of 393216 bytes.
    const uint32 w = RoundUpToPowerOfTwo(iFileWidth), h = RoundUpToPowerOfTwo(iFileHeight);
    const uint32 n = iDepth / 8;
    uint64 iFileBytes = 0, iBytes = 0;
    // Both sizes are checked before anything is allocated. The limit on w and h also makes the
    // later casts to uint16 lossless.
    if (w > kMaxSide || h > kMaxSide || !ImageUtilsHelpers::ImageBytes(iFileWidth, iFileHeight, n, iFileBytes) ||
        !ImageUtilsHelpers::ImageBytes(w, h, n, iBytes))
        return false;

    // Rows come out bottom line first whatever the stored origin; data that
    // ends before the last pixel fails the texture.
    uint8* pPixels = ImageUtilsHelpers::AllocPixels(iFileBytes);
    if (!pPixels) return false;
    if (!ImageUtils::DecompressTGA(p, iSize, iFileWidth, iFileHeight, pPixels))
    {
        Log::WarningF(kLog, "Corrupted TGA image data : '%s'", pPath);
        ImageUtilsHelpers::FreePixels(pPixels, iFileBytes);
        return false;
    }
    bool bOk;
    // Only sides that are not powers of two take this path, which needs a second pixel block next
    // to the decoded one. If that allocation fails, bOk is false and the decoded block is still
    // freed below.
    if (w != iFileWidth || h != iFileHeight)
    {
        Log::WarningF(kLog, "Bad texture size (%dx%d) : '%s'", (int)iFileWidth, (int)iFileHeight, pPath);
        uint8* pResampled = ImageUtilsHelpers::AllocPixels(iBytes);
        bOk = pResampled != nullptr;
        if (bOk)
        {
            ImageUtils::Resample(iFileWidth, iFileHeight, n, pPixels, w, h, pResampled);
            // Three bytes per pixel select format 1 and four select format 3, the same numbers
            // CreateFromDDSHeader uses for its 24-bit and 32-bit kinds.
            bOk = CreateFromMemory(n == 3 ? 1 : 3, kUsageStatic, kOptionCompress, (uint16)w, (uint16)h, pResampled,
                                   0, GFXColor(0));
            ImageUtilsHelpers::FreePixels(pResampled, iBytes);
        }
    }
    else
        bOk = CreateFromMemory(n == 3 ? 1 : 3, kUsageStatic, kOptionCompress, (uint16)w, (uint16)h, pPixels, 0,
                               GFXColor(0));
    ImageUtilsHelpers::FreePixels(pPixels, iFileBytes);
    return bOk;
}

//------------------------------------------------------------------------------
// JPEG
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromFileJPG(const String& sPath)
{
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    const uint32 iSize = oFile.GetSize();
    if (iSize == 0) return false;
    ImageUtils::JPGDecompressor* pNew = nullptr;
    if (!QEL_ALLOC(pNew, true, kMemoryCategory) || !pNew) return false;
    if (!QEL_ALLOC_ARRAY(pNew->pInput, iSize, false, kMemoryCategory))
    {
        Memory::Free(pNew);
        return false;
    }
    // The decoder gets its own copy of the file, since a worker thread may still be reading the
    // input after oFile is closed and gone.
    memcpy(pNew->pInput, oFile.GetStream().GetData(), iSize);
    pNew->iInputSize = iSize;
    oFile.Close();
    // StartJPGDecoder takes over pNew: it either frees it or keeps it in pDecoder, so it must not
    // be touched here afterwards.
    return StartJPGDecoder(pNew, true);
}

// The same steps as for a file, but the decode runs on the calling thread. The bytes are copied,
// so the caller's block stays its own.
bool GFXTexture::CreateFromMemoryJPG(const uint8* pBytes, uint32 iSize)
{
    if (!pBytes || iSize == 0) return false;
    ImageUtils::JPGDecompressor* pNew = nullptr;
    if (!QEL_ALLOC(pNew, true, kMemoryCategory) || !pNew) return false;
    if (!QEL_ALLOC_ARRAY(pNew->pInput, iSize, false, kMemoryCategory))
    {
        Memory::Free(pNew);
        return false;
    }
    memcpy(pNew->pInput, pBytes, iSize);
    pNew->iInputSize = iSize;
    return StartJPGDecoder(pNew, false);
}

// Checks the header, allocates the output and decodes, on a worker or right here. With a started
// worker, true only means that the decode is under way; its outcome is not known yet.
bool GFXTexture::StartJPGDecoder(ImageUtils::JPGDecompressor* pNew, bool bThreaded)
{
    // One decode per texture: one still in flight is applied first.
    while (!FinishLoading()) usleep(1000);
    uint32 iFileWidth = 0, iFileHeight = 0;
    if ((pNew->pInput[0] != 0xFF && pNew->pInput[0] != 0xD8) ||
        !ImageUtils::ReadHeaderInfosJPG(pNew->pInput, pNew->iInputSize, iFileWidth, iFileHeight))
    {
        Memory::Free(pNew);
        return false;
    }
    // The output is sized for the rounded sides at three bytes per pixel, not for the sides in the
    // file: 300x200 needs 512 * 256 * 3 = 393216 bytes.
    const uint32 w = RoundUpToPowerOfTwo(iFileWidth), h = RoundUpToPowerOfTwo(iFileHeight);
    uint64 iBytes = 0;
    if (w > kMaxSide || h > kMaxSide || !ImageUtilsHelpers::ImageBytes(w, h, 3, iBytes) ||
        !QEL_ALLOC_ARRAY(pNew->pOutput, (uint32)iBytes, false, kMemoryCategory))
    {
        Memory::Free(pNew);
        return false;
    }
    pNew->iWidth = w;
    pNew->iHeight = h;
    // Set before either way of decoding begins, as FinishLoading takes no argument and has only
    // the texture itself to find the decode through.
    pDecoder = pNew;
    // When the worker cannot be started, control falls through to the direct decode below, so a
    // lack of threads slows the load but does not fail it.
    if (bThreaded && pNew->Start())
    {
        if (ResourceFactory* pFactory = GetFactory()) pFactory->AddPendingResource(this);
        return true;
    }
    // On the calling thread the order is fixed: Run produces the pixels, then FinishLoading
    // applies them to the texture.
    pNew->Run();
    FinishLoading();
    // Neither call above reports an outcome that is used here, so success is read from the
    // texture: a handle or a nonzero format.
    return iHandle != 0 || iFormat != 0;
}

//------------------------------------------------------------------------------
// DDS and DDZ
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromFileDDS(const String& sPath)
{
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    return CreateFromMemoryDDS(oFile.GetStream().GetData(), oFile.GetSize(), sPath.GetBuffer(), false);
}

bool GFXTexture::CreateFromFileDDZ(const String& sPath)
{
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    return CreateFromMemoryDDS(oFile.GetStream().GetData(), oFile.GetSize(), sPath.GetBuffer(), true);
}

// DDS and DDZ share the header layout and differ in the four-byte tag and in what follows the
// header: plain pixel data, or a zlib stream of it. Both paths end in CreateFromDDSHeader.
bool GFXTexture::CreateFromMemoryDDS(const uint8* p, uint32 iSize, const char* pPath, bool bDDZ)
{
    if (!pPath) pPath = "";
    if (!p || iSize < kDDSMinimumFileSize) return false;
    if (memcmp(p, bDDZ ? "DDZ " : "DDS ", 4) != 0)
    {
        Log::WarningF(kLog, bDDZ ? "The file \"%s\" doesn't appear to be a valid .ddz file !"
                                 : "The file \"%s\" doesn't appear to be a valid .dds file !",
                      pPath);
        return false;
    }
    const uint32 iFlags = ReadLE32(p + 8);
    const uint32 iHeight32 = ReadLE32(p + 12), iWidth32 = ReadLE32(p + 16);
    const uint32 iPitchOrLinear = ReadLE32(p + 20);
    uint32 iMips = ReadLE32(p + 28);
    const uint32 iPixelFlags = ReadLE32(p + 80);
    const uint8* pFourCC = p + 84;
    const uint32 iBitCount = ReadLE32(p + 88);

    GFXTexture_DDSHeader oHeader;
    // The alpha flag and the bit count must agree: 32 bits with alpha or 24 bits without. A 32-bit
    // file without the alpha flag matches no kind and is refused with the warning below.
    if ((iPixelFlags & kDDSPixelRGB) && (iPixelFlags & kDDSPixelAlpha) && iBitCount == 32)
        oHeader.iKind = GFXTexture_DDSHeader::kKindBGRA;
    else if ((iPixelFlags & kDDSPixelRGB) && !(iPixelFlags & kDDSPixelAlpha) && iBitCount == 24)
        oHeader.iKind = GFXTexture_DDSHeader::kKindBGR;
    else if ((iPixelFlags & kDDSPixelFourCC) && memcmp(pFourCC, "DXT1", 4) == 0)
        oHeader.iKind = GFXTexture_DDSHeader::kKindDXT1;
    else if ((iPixelFlags & kDDSPixelFourCC) && memcmp(pFourCC, "DXT3", 4) == 0)
        oHeader.iKind = GFXTexture_DDSHeader::kKindDXT3;
    else if ((iPixelFlags & kDDSPixelFourCC) && memcmp(pFourCC, "DXT5", 4) == 0)
        oHeader.iKind = GFXTexture_DDSHeader::kKindDXT5;
    else
    {
        Log::WarningF(kLog, "The file \"%s\" doesn't appear to be R8G8B8, A8R8G8B8, DXT1, DXT3, or DXT5 !", pPath);
        return false;
    }
    if (iMips == 0) iMips = 1;
    oHeader.iWidth = (uint16)iWidth32;
    oHeader.iHeight = (uint16)iHeight32;
    oHeader.iMipCount = (uint8)iMips ? (uint8)iMips : 1;

    // Guards the unsigned subtraction: a file of 126 bytes has passed the size test but must count
    // as 0 data bytes, not as a huge number.
    const uint32 iAvailable = iSize > kDDSDataOffset ? iSize - kDDSDataOffset : 0;
    if (!bDDZ)
    {
        const uint64 iLevel0 =
            (iFlags & kDDSFlagLinearSize) ? (uint64)iPitchOrLinear : (uint64)iHeight32 * iPitchOrLinear;
        // Level sizes shrink to about a quarter each time, so twice level 0 leaves ample room for
        // a usual chain. A 256x256 DXT1 file with 9 levels asks for 65536 bytes, has 43704, and
        // gets iData = 43704.
        const uint64 iWanted = iLevel0 * (iMips >= 2 ? 2 : 1);
        const uint32 iData = iWanted < iAvailable ? (uint32)iWanted : iAvailable;
        if (oHeader.iWidth < 8 || oHeader.iHeight < 8)
            Log::WarningF(kLog, "The file \"%s\" has a width and/or height smaller than 8, this may crash on some systems",
                          pPath);
        // The swap of CreateFromDDSHeader works on a copy: the caller's bytes
        // stay as they are.
        uint8* pData = iData ? ImageUtilsHelpers::AllocPixels(iData) : nullptr;
        // No data at all is not an allocation failure: pData stays null and CreateFromDDSHeader
        // refuses it.
        if (iData && !pData) return false;
        if (pData) memcpy(pData, p + kDDSDataOffset, iData);
        oHeader.pData = pData;
        const bool bOk = CreateFromDDSHeader(oHeader, iData);
        ImageUtilsHelpers::FreePixels(pData, iData);
        return bOk;
    }

    // A zlib stream inflates to at most about 1032 times its size: a header
    // asking for more than that cannot be filled.
    const uint64 iWanted = (uint64)iPitchOrLinear * (iMips >= 2 ? 2 : 1);
    // For 1000 compressed bytes the ceiling is 1032064. Testing against it comes before the
    // allocation, so a small file cannot demand a large block.
    const uint64 iCeiling = (uint64)iAvailable * 1032 + 64;
    if (iWanted == 0 || iWanted > ImageUtils::kMaxImageBytes || iWanted > iCeiling) return false;
    uint8* pData = ImageUtilsHelpers::AllocPixels(iWanted);
    if (!pData) return false;
    // Passed in as the room in pData. Its value after the call, not iWanted, is what
    // CreateFromDDSHeader takes as the data size.
    uint32 iInflated = (uint32)iWanted;
    bool bOk = Compressor::DecompressZLIB(p + kDDSDataOffset, iAvailable, pData, iInflated);
    if (bOk)
    {
        oHeader.pData = pData;
        bOk = CreateFromDDSHeader(oHeader, iInflated);
    }
    ImageUtilsHelpers::FreePixels(pData, iWanted);
    return bOk;
}

// Turns the header kind into a texture format, swaps the colour bytes of uncompressed data in
// place and creates the texture. The data block must therefore be writable, and it stays the
// caller's to free.
bool GFXTexture::CreateFromDDSHeader(const GFXTexture_DDSHeader& o, uint32 iDataSize)
{
    uint8 eFormat;
    uint32 n = 0;
    switch (o.iKind)
    {
    case GFXTexture_DDSHeader::kKindDXT1:
        eFormat = 11;
        break;
    case GFXTexture_DDSHeader::kKindDXT3:
        eFormat = 12;
        break;
    case GFXTexture_DDSHeader::kKindDXT5:
        eFormat = 13;
        break;
    case GFXTexture_DDSHeader::kKindBGR:
        eFormat = 1;
        n = 3;
        break;
    case GFXTexture_DDSHeader::kKindBGRA:
        eFormat = 3;
        n = 4;
        break;
    default:
        return false;
    }
    if (!o.pData || o.iWidth == 0 || o.iHeight == 0 || o.iWidth > 0xFFFF || o.iHeight > 0xFFFF) return false;
    if (n)
    {
        // Whole pixels only: B, G, R (, A) becomes R, G, B (, A).
        const uint32 iPixels = iDataSize / n;
        // Runs over the whole data size and not just level 0, so the bytes of further levels are
        // swapped too. The block formats have n = 0 and skip this.
        for (uint32 i = 0; i < iPixels; i++)
        {
            uint8* p = o.pData + (uint64)i * n;
            const uint8 t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
    // Level 0 must be there whole; further levels are read from the data
    // only when the device takes the blocks as they are, and only those the
    // data holds whole are kept.
    uint32 iMips = o.iMipCount ? (o.iMipCount > 0xFF ? 0xFF : o.iMipCount) : 1;
    if (ComputeLevelSize(eFormat, o.iWidth, o.iHeight) > iDataSize) return false;
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (IsBlockFormat(eFormat) && pDevice && pDevice->bTextureS3TC)
        iMips = LevelsHeld(eFormat, o.iWidth, o.iHeight, iMips, iDataSize);
    return CreateFromMemory(eFormat, kUsageStatic, 0, (uint16)o.iWidth, (uint16)o.iHeight, o.pData, (uint8)iMips,
                            GFXColor(0));
}

//------------------------------------------------------------------------------
// PVR and ETC
//------------------------------------------------------------------------------
bool GFXTexture::CreateFromFilePVR(const String& sPath)
{
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    // Asked before the file is opened: a device without PVRTC refuses the texture without reading
    // anything and without a message.
    if (!pDevice || !pDevice->bTexturePVRTC) return false;
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    return CreateFromMemoryPVR(oFile.GetStream().GetData(), oFile.GetSize(), sPath.GetBuffer(), false);
}

bool GFXTexture::CreateFromFileETC(const String& sPath)
{
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (!pDevice || !pDevice->bTextureETC1) return false;
    File oFile;
    if (!OpenFile(sPath, oFile)) return false;
    return CreateFromMemoryPVR(oFile.GetStream().GetData(), oFile.GetSize(), sPath.GetBuffer(), true);
}

bool GFXTexture::CreateFromMemoryPVR(const uint8* p, uint32 iSize, const char* pPath, bool bETC)
{
    if (!pPath) pPath = "";
    // The size must exceed the header, so at least one data byte exists and the subtraction for
    // iAvailable cannot wrap.
    if (!p || iSize <= kPVRHeaderSize) return false;
    if (memcmp(p + 44, "PVR!", 4) != 0)
    {
        Log::WarningF(kLog, bETC ? "The file \"%s\" doesn't appear to be a valid .etc file !"
                                 : "The file \"%s\" doesn't appear to be a valid .pvr file !",
                      pPath);
        return false;
    }
    const uint32 iHeight32 = ReadLE32(p + 4), iWidth32 = ReadLE32(p + 8);
    const uint32 iMips = ReadLE32(p + 12);
    const uint32 iType = ReadLE32(p + 16) & 0xFF;
    const uint32 iDataSize = ReadLE32(p + 20);
    const uint32 iAlphaMask = ReadLE32(p + 40);
    uint8 eFormat;
    if (bETC)
    {
        if (iType != 0x36)
        {
            Log::WarningF(kLog, "The file \"%s\" doesn't appear to be compressed using ETC1 !", pPath);
            return false;
        }
        eFormat = 23;
    }
    else
    {
        const bool b2Bit = iType == 0x0C || iType == 0x18;
        const bool b4Bit = iType == 0x0D || iType == 0x19;
        if (!b2Bit && !b4Bit)
        {
            Log::WarningF(kLog, "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !", pPath);
            return false;
        }
        // The format follows from the bit depth and from whether the header has an alpha mask:
        // type 0x19 gives 21 with a mask and 19 without.
        eFormat = (uint8)(iAlphaMask ? (b2Bit ? 20 : 21) : (b2Bit ? 18 : 19));
    }
    if (iWidth32 == 0 || iHeight32 == 0 || iWidth32 > kMaxSide || iHeight32 > kMaxSide) return false;
    const uint32 iAvailable = iSize - kPVRHeaderSize;
    // The size in the header can only lower the amount used; the bytes really present are the
    // upper limit.
    const uint32 iData = iDataSize < iAvailable ? iDataSize : iAvailable;
    // The device reads every level it is told of from the data: only the
    // levels held whole are kept, and without level 0 there is no texture.
    const uint32 iWanted = iMips >= 0xFF ? 0xFF : iMips + 1;
    const uint32 iLevels = LevelsHeld(eFormat, iWidth32, iHeight32, iWanted, iData);
    if (iLevels == 0) return false;
    // The data pointer leads straight into the caller's bytes, so these must stay valid until
    // CreateFromMemory returns.
    return CreateFromMemory(eFormat, kUsageStatic, kOptionCompress, (uint16)iWidth32, (uint16)iHeight32,
                            p + kPVRHeaderSize, (uint8)iLevels, GFXColor(0));
}

} // namespace EngineCore
} // namespace Torvane
