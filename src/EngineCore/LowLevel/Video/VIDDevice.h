//------------------------------------------------------------------------------
// The video-capture device: the desired camera, image size and rate, and
// capture started while someone needs it (HUD elements showing the capture,
// counted as texture users). The kernel makes it at start-up, the game's
// frame updates it, the game's reset resets it, and the kernel shuts it down
// before destroying it.
//
// The captured image reaches the engine two ways: as a temporary texture that
// HUD capture elements draw, filled on request, and copied at the desired
// rate into one pixel map a script chose.
//
// The camera lives in the worker (VIDDeviceThread); this platform has none,
// so every start fails and no image results unless a capture back end is
// installed there.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

namespace Torvane
{
namespace EngineCore
{

class GFXPixelMap;
class GFXTexture;

class VIDDevice
{
public:
    static constexpr uint32 kDeviceNamesSize = 2048;
    static constexpr uint32 kDeviceNameStride = 8;
    static constexpr uint16 kDefaultWidth = 320;
    static constexpr uint16 kDefaultHeight = 240;
    static constexpr uint8 kDefaultRate = 15;

    struct Caps
    {
        uint8 iCaptureDeviceCount;
        // Name i starts at byte kDeviceNameStride x i.
        char aCaptureDeviceNames[kDeviceNamesSize];
    };

    VIDDevice();
    ~VIDDevice();

    bool Init();
    bool IsInitialized() const { return bInitialized; }
    const Caps& GetCaps() const { return oCaps; }
    // Stops capture; true.
    bool Shutdown();
    // Back to the default size, device and rate (the flip stays); false.
    bool Reset();
    // False when not initialised.
    bool Update();

    //--------------------------------------------------------------------------
    // Desired capture, taken at the next start
    //--------------------------------------------------------------------------
    void CaptureSetDesiredRate(uint8 iRate) { iDesiredRate = iRate ? iRate : 1; }
    void CaptureSetDesiredWidth(uint16 i) { iDesiredWidth = i; }
    void CaptureSetDesiredHeight(uint16 i) { iDesiredHeight = i; }
    // Ignored while capturing.
    void CaptureSetDesiredDevice(uint8 i)
    {
        if (!bCapturing) iDesiredDevice = i;
    }
    void CaptureSetHorizontalFlip(bool b);
    uint8 GetDesiredRate() const { return iDesiredRate; }
    uint16 GetDesiredWidth() const { return iDesiredWidth; }
    uint16 GetDesiredHeight() const { return iDesiredHeight; }
    uint8 GetDesiredDevice() const { return iDesiredDevice; }
    bool IsHorizontalFlipEnabled() const { return bHorizontalFlip; }

    //--------------------------------------------------------------------------
    // Capture
    //--------------------------------------------------------------------------
    bool CaptureStart();
    void CaptureStop();
    bool IsCapturing() const { return bCapturing; }
    // Counts a HUD element showing the capture, starting capture if needed.
    bool CaptureToTextureAddRef();
    // The last user gone stops capture, unless a pixel map is set.
    void CaptureToTextureRelease();
    uint32 GetTextureUserCount() const { return iTextureUsers; }
    // The capture as a texture (power-of-two sized, the image in its
    // top-left corner), filled with the newest image; null while there is
    // no capture, no texture user or no image.
    GFXTexture* CaptureGetTexture();
    // Copies the image into the pixel map at the desired rate from now on,
    // keeping a reference to it; starts capture when needed.
    bool CaptureToPixelMapStart(GFXPixelMap* pPixelMap);
    // Drops the pixel map; capture stops when no texture user remains.
    void CaptureToPixelMapStop();
    GFXPixelMap* CaptureGetPixelMap() const { return pPixelMap; }
    bool CaptureGetImageSize(uint16& iWidth, uint16& iHeight);
    bool CaptureGetImageData(void* pDestination);

    //--------------------------------------------------------------------------
    // A host that captures by itself
    //--------------------------------------------------------------------------
    void ExternalSetCaptureDeviceCount(uint8 n) { oCaps.iCaptureDeviceCount = n; }
    void ExternalSetCaptureDeviceName(uint8 iIndex, const char* pName);
    void SetExternalCaptureStartCallback(VIDDeviceThread::ExternalStartCallback p, void* pUser)
    {
        oWorker.SetExternalCaptureStartCallback(p, pUser);
    }
    void SetExternalCaptureStopCallback(VIDDeviceThread::ExternalStopCallback p, void* pUser)
    {
        oWorker.SetExternalCaptureStopCallback(p, pUser);
    }
    void ExternalSetCapturedImage(uint8 iDevice, const void* pData, uint16 a, uint16 b, uint16 c, uint16 d)
    {
        oWorker.ExternalSetCapturedImage(iDevice, pData, a, b, c, d);
    }

private:
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    // Keeps, makes or drops the capture texture for the image's size; true
    // when one is there to fill.
    bool CaptureCheckTexture();
    void ReleaseCaptureTexture();
    void ReleasePixelMap();

    Caps oCaps;
    bool bInitialized;
    bool bCapturing;
    bool bHorizontalFlip;
    VIDDeviceThread oWorker;
    uint32 iTextureUsers;
    // Texture width x height x texel size: the image spread to the
    // texture's rows for the upload.
    uint8* pTextureBuffer;
    uint32 iTextureBufferSize;
    GFXTexture* pCaptureTexture;
    // Pixel map width x height x 4 (RGBA): the image before the copy.
    uint8* pPixelMapBuffer;
    uint32 iPixelMapBufferSize;
    GFXPixelMap* pPixelMap;
    Timer oTimer;
    uint16 iDesiredWidth;
    uint16 iDesiredHeight;
    uint8 iDesiredRate;
    uint8 iDesiredDevice;
};

} // namespace EngineCore
} // namespace Torvane
