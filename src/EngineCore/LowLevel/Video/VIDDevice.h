//------------------------------------------------------------------------------
// The video-capture device: the desired camera, image size and rate, and
// capture started while someone needs it (HUD elements showing the capture,
// counted as texture users). The kernel makes it at start-up, the game's
// frame updates it, the game's reset resets it, and the kernel shuts it down
// before destroying it.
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
    // The last user gone stops capture.
    void CaptureToTextureRelease();
    uint32 GetTextureUserCount() const { return iTextureUsers; }
    // The capture as a texture; no texture exists here yet (see the note).
    GFXTexture* CaptureGetTexture() { return nullptr; }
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

    Caps oCaps;
    bool bInitialized;
    bool bCapturing;
    bool bHorizontalFlip;
    VIDDeviceThread oWorker;
    uint32 iTextureUsers;
    Timer oTimer;
    uint16 iDesiredWidth;
    uint16 iDesiredHeight;
    uint8 iDesiredRate;
    uint8 iDesiredDevice;
};

} // namespace EngineCore
} // namespace Torvane
