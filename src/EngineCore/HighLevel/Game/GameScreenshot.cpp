//------------------------------------------------------------------------------
// Screenshots: the main render target read back, resized and turned as the
// caller and the viewport ask, encoded as BMP, JPEG or TGA by the name's
// extension, and handed to the host's player-file-save callback or made a
// cache file that a texture of that name reloads from.
//
// Pixels stay bottom row first from the read-back to the encoders, which all
// take that order.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// The 14-byte file header and the 40-byte info header in front of the pixels; the same number is
// written into the file as the offset of the pixel data.
const uint32 kBMPHeaderSize = 54;
// libjpeg's headers and tables: a very small image does not shrink below
// them, so the work area holds them beside the pixels' worth of bytes.
const uint32 kJPGHeaderRoom = 4096;
const uint32 kJPGQuality = 90;

// Both writers put the low byte first, as BMP fields require, whatever the host's byte order:
// 0x4D42 becomes the bytes 42 4D, the letters BM.
void PutU16(uint8* p, uint32 i)
{
    p[0] = (uint8)i;
    p[1] = (uint8)(i >> 8);
}

void PutU32(uint8* p, uint32 i)
{
    PutU16(p, i);
    PutU16(p + 2, i >> 16);
}

// Clears the caller's pointer after the release, so a second call on it does nothing, and neither
// does a call for a buffer that was not created.
void ReleaseBuffer(GFXPixelBuffer*& p)
{
    if (!p) return;
    p->Unlock();
    p->Release();
    p = nullptr;
}

// Turns the image in place by the viewport rotation; the sides are
// exchanged after a quarter turn. False, with the image as it was, when the
// turn could not be made.
bool RotateImage(int16 iRotation, uint32& iWidth, uint32& iHeight, uint32 iBytesPerPixel, uint8* pPixels)
{
    switch (iRotation)
    {
    case 90:
    case -90:
        // The call sees the sides as they were; the caller's width and height are exchanged below,
        // after the turn has succeeded.
        if (!ImageUtils::Rotate(iWidth, iHeight, iBytesPerPixel, pPixels, iRotation == -90)) return false;
        break;
    case 180:
        // Two quarter turns the same way: row i, column j from row H-1-i,
        // column W-1-j.
        if (!ImageUtils::Rotate(iWidth, iHeight, iBytesPerPixel, pPixels, false)) return false;
        // After the first turn the image is iHeight wide and iWidth high, so the sides go in
        // swapped. The second turn restores them, which is why this case returns without the
        // exchange below: 640 by 480 passes through 480 by 640 and ends at 640 by 480.
        if (!ImageUtils::Rotate(iHeight, iWidth, iBytesPerPixel, pPixels, false))
        {
            // Undoes the first turn by one in the opposite direction, since the caller still holds
            // the old sides.
            ImageUtils::Rotate(iHeight, iWidth, iBytesPerPixel, pPixels, true);
            return false;
        }
        return true;
    default:
        return false;
    }
    const uint32 i = iWidth;
    iWidth = iHeight;
    iHeight = i;
    return true;
}

bool EncodeJPG(uint32 iWidth, uint32 iHeight, uint32 iPixelFormat, const uint8* pPixels, Buffer& oOut)
{
    // Widened before the multiplication, so that large sides do not wrap in 32 bits. 640 by 480
    // gives 921600 bytes, and 925696 with the header room.
    const uint64 iRGBBytes = (uint64)iWidth * iHeight * 3;
    if (iRGBBytes + kJPGHeaderRoom > 0xFFFFFFFFull) return false;
    Buffer oRGB;
    const uint8* pRGB = pPixels;
    // The compressor is told three components a pixel, so formats other than RGB go through a
    // converted copy. oRGB owns that copy and has to outlive the compression; RGB input is read
    // where it lies.
    if (iPixelFormat != GFXPixelBuffer::kPixelFormatRGB)
    {
        const uint8 iSourceFormat =
            iPixelFormat == GFXPixelBuffer::kPixelFormatRGBA   ? ImageUtils::kPixelFormatRGBA
            : iPixelFormat == GFXPixelBuffer::kPixelFormatBGRA ? ImageUtils::kPixelFormatBGRA
                                                               : ImageUtils::kPixelFormatBGR;
        if (!oRGB.Reserve((uint32)iRGBBytes)) return false;
        if (!ImageUtils::Convert(iWidth, iHeight, pPixels, iSourceFormat, oRGB.GetData(),
                                 ImageUtils::kPixelFormatRGB))
            return false;
        pRGB = oRGB.GetData();
    }
    const uint32 iRoom = (uint32)iRGBBytes + kJPGHeaderRoom;
    if (!oOut.Reserve(iRoom)) return false;
    // Goes in as the room available and is afterwards taken as the size of the encoded data.
    uint32 iSize = iRoom;
    if (!ImageUtils::CompressJPG(iWidth, iHeight, 3, pRGB, oOut.GetData(), iSize, kJPGQuality)) return false;
    oOut.SetDataSize(iSize);
    return true;
}

bool EncodeTGA(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const uint8* pPixels, Buffer& oOut)
{
    // Room of six bytes a pixel plus 128, for input of three or four bytes a pixel: 100 by 50
    // reserves 30128 bytes.
    const uint64 iRoom = (uint64)iWidth * iHeight * 6 + 128;
    if (iRoom > 0xFFFFFFFFull || !oOut.Reserve((uint32)iRoom)) return false;
    uint32 iSize = (uint32)iRoom;
    if (!ImageUtils::CompressTGA(iWidth, iHeight, iBytesPerPixel, pPixels, oOut.GetData(), iSize, true,
                                 false))
        return false;
    oOut.SetDataSize(iSize);
    return true;
}

} // namespace

bool Game::EncodeScreenshotBMP(uint32 iWidth, uint32 iHeight, uint32 iPixelFormat, const uint8* pPixels,
                               Buffer& oOut)
{
    const bool bFour =
        iPixelFormat == GFXPixelBuffer::kPixelFormatRGBA || iPixelFormat == GFXPixelBuffer::kPixelFormatBGRA;
    const bool bSwap =
        iPixelFormat == GFXPixelBuffer::kPixelFormatRGB || iPixelFormat == GFXPixelBuffer::kPixelFormatRGBA;
    const uint32 iPixelSize = bFour ? 4 : 3;
    // BMP rows are padded to a multiple of four bytes. Five pixels of three bytes make 15, and (15
    // + 3) with the low two bits cleared gives 16.
    const uint64 iRowSize = ((uint64)iWidth * iPixelSize + 3) & ~(uint64)3;
    const uint64 iImageSize = iRowSize * iHeight;
    if (!pPixels || iImageSize + kBMPHeaderSize > 0xFFFFFFFFull) return false;
    if (!oOut.Reserve((uint32)(iImageSize + kBMPHeaderSize))) return false;
    uint8* p = oOut.GetData();
    // Zeroes the row padding and the header fields not written below, among them the compression
    // field, where 0 means uncompressed.
    memset(p, 0, (size_t)(iImageSize + kBMPHeaderSize));
    PutU16(p, 0x4D42);
    PutU32(p + 2, (uint32)(kBMPHeaderSize + iImageSize));
    PutU32(p + 10, kBMPHeaderSize);
    PutU32(p + 14, 40);
    PutU32(p + 18, iWidth);
    // A positive height tells BMP readers that the bottom row comes first, which is the order the
    // pixels already have.
    PutU32(p + 22, iHeight);
    PutU16(p + 26, 1);
    PutU16(p + 28, iPixelSize * 8);
    PutU32(p + 34, (uint32)iImageSize);
    for (uint32 y = 0; y < iHeight; y++)
    {
        // Input rows are packed without padding while output rows are iRowSize apart, so the rows
        // are copied one by one.
        const uint8* pIn = pPixels + (uint64)y * iWidth * iPixelSize;
        uint8* pOut = p + kBMPHeaderSize + y * iRowSize;
        memcpy(pOut, pIn, (size_t)iWidth * iPixelSize);
        // BMP stores blue first. Red and blue change places in the copy, leaving the caller's
        // pixels and any fourth byte alone; BGR input is finished after the memcpy.
        if (!bSwap) continue;
        for (uint32 x = 0; x < iWidth; x++, pOut += iPixelSize)
        {
            const uint8 c = pOut[0];
            pOut[0] = pOut[2];
            pOut[2] = c;
        }
    }
    oOut.SetDataSize((uint32)(iImageSize + kBMPHeaderSize));
    return true;
}

bool Game::TakeScreenshot(const String& sFileName, bool bToCache, uint16 iWidth, uint16 iHeight)
{
    GamePlayer* pPlayer = GetDefaultPlayer();
    // The save callback has to be set for a cache screenshot too, although that path does not call
    // it.
    if (!pPlayer || !oPlayerFileSave.pFunction) return false;
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    GFXRenderTarget* pTarget = pDevice ? pDevice->GetMainRenderTarget() : nullptr;
    if (!pTarget) return false;

    // The extension decides before any pixel is read: an unknown one fails
    // without side effects.
    String sExtension;
    const uint32 iChars = sFileName.GetCharCount();
    // Only a dot before exactly three last characters counts. "shot.bmp" has 8 characters and its
    // dot at index 4. "a.jpeg" has none at index 2, so it fails as a file, while for the cache it
    // becomes "a.jpeg.tga".
    const bool bHasExtension = iChars >= 4 && sFileName.GetBuffer()[iChars - 4] == '.';
    if (bHasExtension)
        sExtension = sFileName.Right(3);
    else if (bToCache)
        sExtension = "tga";
    // Lowered for the comparison and the choice of encoder only; the name handed on keeps its
    // case.
    sExtension.ToLower();
    if (sExtension != "bmp" && sExtension != "jpg" && sExtension != "tga") return false;

    uint32 iImageWidth = pTarget->GetWidth();
    uint32 iImageHeight = pTarget->GetHeight();
    if (!iImageWidth || !iImageHeight) return false;
    // The format chosen here also fixes the pixel size that the resize, the turn and the encoders
    // work with, so the two must change together.
    const bool bRGBA =
        pDevice->eDriver == GFXDevice::kDriverGLES || pDevice->eDriver == GFXDevice::kDriverGLES2;
    const uint32 iFormat = bRGBA ? GFXPixelBuffer::kPixelFormatRGBA : GFXPixelBuffer::kPixelFormatRGB;
    const uint32 iPixelSize = bRGBA ? 4 : 3;

    GFXPixelBuffer* pSource = nullptr;
    GFXPixelBuffer* pResized = nullptr;
    bool bDone = false;
    Buffer oEncoded;
    if (GFXPixelBuffer::Create(iImageWidth * iImageHeight, iFormat, &pSource) &&
        pTarget->CopyToPixelBuffer(pSource, 0, 0, (uint16)iImageWidth, (uint16)iImageHeight))
    {
        GFXPixelBuffer* pImage = pSource;
        // Only a request that changes both sides resizes.
        if (iWidth && iHeight && iWidth != iImageWidth && iHeight != iImageHeight)
        {
            if (GFXPixelBuffer::Create((uint32)iWidth * iHeight, iFormat, &pResized) &&
                pSource->Lock(GFXPixelBuffer::kLockRead) && pResized->Lock(GFXPixelBuffer::kLockWrite))
            {
                ImageUtils::Resample(iImageWidth, iImageHeight, iPixelSize, pSource->GetLockedPixels(),
                                     iWidth, iHeight, pResized->GetLockedPixels());
                // The image and its sides switch together, and only once both locks have
                // succeeded. Otherwise the screenshot goes on at the size of the render target.
                pImage = pResized;
                iImageWidth = iWidth;
                iImageHeight = iHeight;
            }
            pSource->Unlock();
            if (pImage != pResized)
                ReleaseBuffer(pResized);
            else
                pResized->Unlock();
        }
        if (pDevice->iViewportRotation != 0 && pImage->Lock(GFXPixelBuffer::kLockReadWrite))
        {
            // The sides are passed by reference and come back exchanged after a quarter turn. The
            // result is not needed: when the turn fails, pixels and sides still agree and the
            // picture is encoded unturned.
            RotateImage(pDevice->iViewportRotation, iImageWidth, iImageHeight, iPixelSize,
                        pImage->GetLockedPixels());
            pImage->Unlock();
        }
        if (pImage->Lock(GFXPixelBuffer::kLockRead))
        {
            const uint8* pPixels = pImage->GetLockedPixels();
            if (sExtension == "bmp")
                bDone = EncodeScreenshotBMP(iImageWidth, iImageHeight, iFormat, pPixels, oEncoded);
            else if (sExtension == "jpg")
                bDone = EncodeJPG(iImageWidth, iImageHeight, iFormat, pPixels, oEncoded);
            else
                bDone = EncodeTGA(iImageWidth, iImageHeight, iPixelSize, pPixels, oEncoded);
            pImage->Unlock();
        }
    }
    ReleaseBuffer(pResized);
    ReleaseBuffer(pSource);
    // Nothing has been handed out up to here, so a failed read-back or encoding leaves no file
    // behind.
    if (!bDone) return false;

    if (!bToCache) return oPlayerFileSave.pFunction(pPlayer, sFileName, oEncoded, oPlayerFileSave.pOwner);

    String sCacheName = sFileName;
    String sTextureName = sFileName;
    // The texture goes by the name without extension: "shot.jpg" is cached under that name and
    // reloads the texture "shot".
    if (bHasExtension)
        sTextureName = sFileName.Left(iChars - 4);
    else
        sCacheName += ".tga";
    if (!pKernel->CreateCacheFile(sCacheName, oEncoded)) return false;
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    // Searched for first, so that a texture is reloaded only if the factory already knows one of
    // that name.
    if (pFactory && pFactory->SearchResource(Resource::kTypeTexture, sTextureName))
    {
        if (Resource* pTexture = pFactory->GetResource(Resource::kTypeTexture, sTextureName))
        {
            pTexture->Load();
            pTexture->Release();
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
