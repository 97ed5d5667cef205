//------------------------------------------------------------------------------
// The camera-capture back end of VIDDevice and the pixel converters from
// camera formats (YUY2, 16-bit 5-6-5 RGB, 24-bit BGR) to 24- and 32-bit
// colour.
//
// This platform has no camera: without an installed capture back end every
// start fails and no image exists. A host (or a test) installs one with
// SetCaptureBackend; it must deliver images as 4-byte RGBA rows of the
// image's width.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class VIDDeviceThread : public Thread
{
public:
    typedef bool (*ExternalStartCallback)(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate, void* pUser);
    typedef void (*ExternalStopCallback)(uint8 iDevice, void* pUser);

    // A camera: start answers whether capture runs; the image functions
    // answer false while there is no image.
    struct CaptureBackend
    {
        bool (*pStart)(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate, void* pUser);
        void (*pStop)(void* pUser);
        bool (*pGetImageSize)(uint16& iWidth, uint16& iHeight, void* pUser);
        bool (*pGetImageData)(void* pDestination, void* pUser);
        void* pUser;
    };

    VIDDeviceThread();
    ~VIDDeviceThread() override;
    void Run() override;

    // Process-wide; null returns to the platform's (none).
    static void SetCaptureBackend(const CaptureBackend* pBackend);

    bool CaptureStart(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate);
    void CaptureStop();
    bool IsCapturing() const { return bCapturing; }
    bool CaptureGetImageSize(uint16& iWidth, uint16& iHeight);
    bool CaptureGetImageData(void* pDestination);
    void CaptureEnableHorizontalFlip(bool b) { bHorizontalFlip = b; }
    bool IsHorizontalFlipEnabled() const { return bHorizontalFlip; }
    // Ignored on this platform.
    void ExternalSetCapturedImage(uint8 iDevice, const void* pData, uint16 a, uint16 b, uint16 c, uint16 d);
    void SetExternalCaptureStartCallback(ExternalStartCallback p, void* pUser)
    {
        pExternalStart = p;
        pExternalStartUser = pUser;
    }
    void SetExternalCaptureStopCallback(ExternalStopCallback p, void* pUser)
    {
        pExternalStop = p;
        pExternalStopUser = pUser;
    }
    void Lock() { oMutex.Lock(); }
    void Unlock() { oMutex.Unlock(); }

    //--------------------------------------------------------------------------
    // Pixel converters: (source, source bytes, destination, mirror,
    // bottom-up, row width in pixels). Mirror and bottom-up read the whole
    // source backwards; mirror alone reads each row right to left;
    // bottom-up alone reads the rows last to first.
    //--------------------------------------------------------------------------
    // Writes nothing.
    static void YUY2ToRGB24(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                            uint32 iRowWidth);
    // Converts only bottom-up images; the fourth byte is left as it was.
    static void YUY2ToRGBA32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                             uint32 iRowWidth);
    static void RGB16ToRGB24(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                             uint32 iRowWidth);
    static void RGB16ToRGBA32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                              uint32 iRowWidth);
    static void RGB24ToRGB24(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                             uint32 iRowWidth);
    static void RGB24ToRGB32(const uint8* pSource, uint32 iLength, uint8* pDestination, bool bMirror, bool bBottomUp,
                             uint32 iRowWidth);
    // ITU-R BT.601 studio range in 16.16 fixed point, clamped to 0..255.
    static void YUVToRGB(int32 y, int32 u, int32 v, uint8* pRGB);

private:
    bool InternalCaptureStart(uint8 iDevice, uint16 iWidth, uint16 iHeight, uint8 iRate);
    void InternalCaptureStop();

    std::atomic<bool> bStop;
    bool bCapturing;
    bool bHorizontalFlip;
    Timer oTimer;
    Thread::Mutex oMutex;
    Buffer oImage;
    ExternalStartCallback pExternalStart;
    void* pExternalStartUser;
    ExternalStopCallback pExternalStop;
    void* pExternalStopUser;
};

} // namespace EngineCore
} // namespace Torvane
