#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

VIDDevice::VIDDevice()
    : bInitialized(false), bCapturing(false), bHorizontalFlip(true), iTextureUsers(0), iDesiredWidth(kDefaultWidth),
      iDesiredHeight(kDefaultHeight), iDesiredRate(kDefaultRate), iDesiredDevice(0)
{
    memset(&oCaps, 0, sizeof(oCaps));
    Init();
}

VIDDevice::~VIDDevice()
{
    if (bInitialized) Shutdown();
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
    iDesiredWidth = kDefaultWidth;
    iDesiredHeight = kDefaultHeight;
    iDesiredDevice = 0;
    iDesiredRate = kDefaultRate;
    return false;
}

bool VIDDevice::Update()
{
    if (!bInitialized) return false;
    oTimer.Update();
    return true;
}

void VIDDevice::CaptureSetHorizontalFlip(bool b)
{
    bHorizontalFlip = b;
    oWorker.CaptureEnableHorizontalFlip(b);
}

bool VIDDevice::CaptureStart()
{
    if (!bInitialized || bCapturing) return bCapturing;
    bCapturing = oWorker.CaptureStart(iDesiredDevice, iDesiredWidth, iDesiredHeight, iDesiredRate);
    return bCapturing;
}

void VIDDevice::CaptureStop()
{
    bCapturing = false;
    iTextureUsers = 0;
    oWorker.CaptureStop();
}

bool VIDDevice::CaptureToTextureAddRef()
{
    if (!bInitialized) return false;
    if (!bCapturing && !CaptureStart()) return false;
    iTextureUsers++;
    return true;
}

void VIDDevice::CaptureToTextureRelease()
{
    if (iTextureUsers == 0) return;
    iTextureUsers--;
    if (iTextureUsers == 0) CaptureStop();
}

bool VIDDevice::CaptureGetImageSize(uint16& iWidth, uint16& iHeight)
{
    if (bInitialized && bCapturing) return oWorker.CaptureGetImageSize(iWidth, iHeight);
    iWidth = iHeight = 0;
    return false;
}

bool VIDDevice::CaptureGetImageData(void* pDestination)
{
    return bInitialized && bCapturing && oWorker.CaptureGetImageData(pDestination);
}

void VIDDevice::ExternalSetCaptureDeviceName(uint8 iIndex, const char* pName)
{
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
