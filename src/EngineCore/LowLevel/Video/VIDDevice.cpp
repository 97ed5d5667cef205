//------------------------------------------------------------------------------
// Video capture: desired settings, capture users, the capture texture and the
// pixel-map copy.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Runs one capture for two kinds of consumer: counted texture users, whose texture is filled when
// asked for, and a single pixel map, which Update refreshes at the desired rate. The first
// consumer starts the worker and the last to leave stops it, while CaptureStop drops both kinds at
// once. Size and image requests reach the worker only while the device is initialised and
// capturing. Each consumer kind has its own staging buffer, which is released together with the
// texture or map it serves.
VIDDevice::VIDDevice()
    : bInitialized(false), bCapturing(false), bHorizontalFlip(true), iTextureUsers(0), pTextureBuffer(nullptr),
      iTextureBufferSize(0), pCaptureTexture(nullptr), pPixelMapBuffer(nullptr), iPixelMapBufferSize(0),
      pPixelMap(nullptr), iDesiredWidth(kDefaultWidth),
      iDesiredHeight(kDefaultHeight), iDesiredRate(kDefaultRate), iDesiredDevice(0)
{
    memset(&oCaps, 0, sizeof(oCaps));
    Init();
}

VIDDevice::~VIDDevice()
{
    if (bInitialized) Shutdown();
    ReleaseCaptureTexture();
    ReleasePixelMap();
}

namespace
{
// Opaque black, (0, 0, 0, 255) per 4 bytes.
void FillOpaqueBlack(uint8* p, uint32 iBytes)
{
    // A converter that writes three of every four bytes leaves the alpha set here in place. For 8
    // bytes, positions 3 and 7 become 255.
    memset(p, 0, iBytes);
    for (uint32 i = 3; i < iBytes; i += 4) p[i] = 255;
}

// The smallest power of two strictly above n, from 2.
uint32 PowerOfTwoAbove(uint32 n)
{
    // 320 gives 512, 240 gives 256, and 256 gives 512. From 32768 up the result is 65536, which
    // CaptureCheckTexture refuses because it does not fit 16 bits.
    uint32 p = 2;
    while (p <= n && p < 0x10000) p *= 2;
    return p;
}
} // namespace

void VIDDevice::ReleaseCaptureTexture()
{
    // Pointers and size are cleared along with the release, so a repeated call does nothing.
    if (pCaptureTexture) pCaptureTexture->Release();
    pCaptureTexture = nullptr;
    if (pTextureBuffer) Memory::FreeArray(pTextureBuffer);
    pTextureBuffer = nullptr;
    iTextureBufferSize = 0;
}

void VIDDevice::ReleasePixelMap()
{
    if (pPixelMap) pPixelMap->Release();
    pPixelMap = nullptr;
    if (pPixelMapBuffer) Memory::FreeArray(pPixelMapBuffer);
    pPixelMapBuffer = nullptr;
    iPixelMapBufferSize = 0;
}

bool VIDDevice::Init()
{
    memset(&oCaps, 0, sizeof(oCaps));
    bInitialized = true;
    return true;
}

bool VIDDevice::Shutdown()
{
    if (bInitialized) CaptureStop();
    return true;
}

bool VIDDevice::Reset()
{
    // Texture users keep a running capture alive through this call; the size and device set below
    // then wait for the next start.
    CaptureToPixelMapStop();
    iDesiredWidth = kDefaultWidth;
    iDesiredHeight = kDefaultHeight;
    iDesiredDevice = 0;
    iDesiredRate = kDefaultRate;
    return false;
}

bool VIDDevice::Update()
{
    if (!bInitialized) return false;
    if (!bCapturing || !pPixelMap || !pPixelMapBuffer) return true;
    oTimer.Update();
    const float fPeriod = iDesiredRate > 0 ? 1.0f / (float)iDesiredRate : 0.0f;
    if (oTimer.GetElapsed() < fPeriod) return true;
    // Restarted before the image is fetched, so a missing or oversized image also costs a full
    // period, 1/15 s at the default rate.
    oTimer.Reset();
    uint16 w = 0, h = 0;
    if (!CaptureGetImageSize(w, h) || w == 0 || h == 0) return true;
    // An image larger than the pixel map is not copied.
    if (w > pPixelMap->GetWidth() || h > pPixelMap->GetHeight()) return true;
    // The image lands in the private buffer first, so the map is locked only for the copy, and not
    // at all when there is no image.
    if ((uint32)w * h * 4 > iPixelMapBufferSize || !CaptureGetImageData(pPixelMapBuffer)) return true;
    if (pPixelMap->Lock())
    {
        pPixelMap->SetPixels(reinterpret_cast<const GFXColor*>(pPixelMapBuffer), w, h);
        pPixelMap->Unlock();
    }
    return true;
}

void VIDDevice::CaptureSetHorizontalFlip(bool b)
{
    bHorizontalFlip = b;
    oWorker.CaptureEnableHorizontalFlip(b);
}

bool VIDDevice::CaptureStart()
{
    // A capture already running keeps its old settings and still reports success.
    if (!bInitialized || bCapturing) return bCapturing;
    bCapturing = oWorker.CaptureStart(iDesiredDevice, iDesiredWidth, iDesiredHeight, iDesiredRate);
    return bCapturing;
}

void VIDDevice::CaptureStop()
{
    bCapturing = false;
    ReleaseCaptureTexture();
    ReleasePixelMap();
    // Users who release after a forced stop find the count at zero, and CaptureToTextureRelease
    // ignores them.
    iTextureUsers = 0;
    oWorker.CaptureStop();
}

bool VIDDevice::CaptureToTextureAddRef()
{
    if (!bInitialized) return false;
    if (!bCapturing && !CaptureStart()) return false;
    // Counted only once capture runs, so a failed call must not be paired with a release.
    iTextureUsers++;
    return true;
}

void VIDDevice::CaptureToTextureRelease()
{
    if (iTextureUsers == 0) return;
    iTextureUsers--;
    if (iTextureUsers == 0 && !pPixelMap) CaptureStop();
}

bool VIDDevice::CaptureCheckTexture()
{
    uint16 w = 0, h = 0;
    if (!bCapturing || iTextureUsers == 0 || !CaptureGetImageSize(w, h) || w == 0 || h == 0)
    {
        ReleaseCaptureTexture();
        return false;
    }
    // A texture that is large enough is kept: one of 512 x 256 made for 320 x 240 also serves 400
    // x 200, but a width of 600 needs a new one.
    if (pCaptureTexture && pTextureBuffer && pCaptureTexture->iWidth >= w && pCaptureTexture->iHeight >= h) return true;
    ReleaseCaptureTexture();
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    GFXTexture* pNew = pFactory ? static_cast<GFXTexture*>(pFactory->CreateTemporaryResource(Resource::kTypeTexture))
                                : nullptr;
    if (!pNew) return false;
    const uint32 iWidth = PowerOfTwoAbove(w), iHeight = PowerOfTwoAbove(h);
    // Computed in 64 bits, as 32768 x 32768 x 4 would wrap to 0 in 32. For 320 x 240 it is 512 x
    // 256 x 4 = 524288.
    const uint64 iBytes = (uint64)iWidth * iHeight * 4;
    if (iWidth > 0xFFFF || iHeight > 0xFFFF ||
        !pNew->CreateColor32((uint16)iWidth, (uint16)iHeight, GFXTexture::kUsageDynamic, 0, GFXColor(0), nullptr, 3,
                             1) ||
        pNew->GetTexelSize() != 4 || iBytes > 0x7FFFFFFFu)
    {
        // Not yet stored in the member, so ReleaseCaptureTexture would miss it.
        pNew->Release();
        return false;
    }
    pCaptureTexture = pNew;
    if (!QEL_ALLOC_ARRAY(pTextureBuffer, (uint32)iBytes, false, 0) || !pTextureBuffer)
    {
        pTextureBuffer = nullptr;
        ReleaseCaptureTexture();
        return false;
    }
    iTextureBufferSize = (uint32)iBytes;
    FillOpaqueBlack(pTextureBuffer, iTextureBufferSize);
    return true;
}

GFXTexture* VIDDevice::CaptureGetTexture()
{
    if (!CaptureCheckTexture()) return nullptr;
    uint16 w = 0, h = 0;
    // When no new image can be read, the texture is returned with its earlier contents.
    if (!CaptureGetImageSize(w, h) || !CaptureGetImageData(pTextureBuffer)) return pCaptureTexture;
    // The image comes in rows of its own width; the upload reads rows of
    // the texture's. Spread from the last row, which moves furthest.
    const uint32 iImageRow = (uint32)w * 4, iTextureRow = (uint32)pCaptureTexture->iWidth * 4;
    // At 320 pixels in a 512-wide texture, row 1 moves from byte 1280 to 2048. Going upwards from
    // row 1 would overwrite row 2, still waiting at 2560. A row can also overlap its own target,
    // hence memmove; row 0 is already in place.
    for (uint32 r = h; r-- > 1;) memmove(pTextureBuffer + r * iTextureRow, pTextureBuffer + r * iImageRow, iImageRow);
    pCaptureTexture->UpdateData(pTextureBuffer, 0, 0, w, h, 1);
    return pCaptureTexture;
}

bool VIDDevice::CaptureToPixelMapStart(GFXPixelMap* pNew)
{
    if (!pNew || !bInitialized) return false;
    if (!bCapturing && !CaptureStart()) return false;
    // Referenced before the old map is released, so passing the map already held cannot drop its
    // last reference.
    pNew->AddRef();
    ReleasePixelMap();
    pPixelMap = pNew;
    const uint64 iBytes = (uint64)pNew->GetWidth() * pNew->GetHeight() * 4;
    if (iBytes == 0 || iBytes > 0x7FFFFFFFu || !QEL_ALLOC_ARRAY(pPixelMapBuffer, (uint32)iBytes, false, 0) ||
        !pPixelMapBuffer)
    {
        pPixelMapBuffer = nullptr;
        // Gives back the reference taken above; the previous map is already gone by now.
        ReleasePixelMap();
        return false;
    }
    iPixelMapBufferSize = (uint32)iBytes;
    FillOpaqueBlack(pPixelMapBuffer, iPixelMapBufferSize);
    oTimer.Reset();
    return true;
}

void VIDDevice::CaptureToPixelMapStop()
{
    ReleasePixelMap();
    if (iTextureUsers == 0 && bCapturing) CaptureStop();
}

bool VIDDevice::CaptureGetImageSize(uint16& iWidth, uint16& iHeight)
{
    if (bInitialized && bCapturing) return oWorker.CaptureGetImageSize(iWidth, iHeight);
    iWidth = iHeight = 0;
    return false;
}

bool VIDDevice::CaptureGetImageData(void* pDestination)
{
    // The destination needs room for the whole image; the callers here compare its size with their
    // buffer or texture first.
    return bInitialized && bCapturing && oWorker.CaptureGetImageData(pDestination);
}

void VIDDevice::ExternalSetCaptureDeviceName(uint8 iIndex, const char* pName)
{
    // Index 1 starts at byte 8 and leaves room for 2039 characters, so the terminator lands at
    // 2047 at the latest, the last byte of the area.
    const uint32 iOffset = (uint32)iIndex * kDeviceNameStride;
    if (!pName || iOffset >= kDeviceNamesSize) return;
    // A host's name may be any length: the copy stops at the end of the
    // names area and always ends with a terminator.
    const size_t iRoom = kDeviceNamesSize - iOffset - 1;
    size_t n = strlen(pName);
    if (n > iRoom) n = iRoom;
    memcpy(oCaps.aCaptureDeviceNames + iOffset, pName, n);
    oCaps.aCaptureDeviceNames[iOffset + n] = 0;
}

} // namespace EngineCore
} // namespace Torvane
