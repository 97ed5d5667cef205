//------------------------------------------------------------------------------
// The video package: the video device's capture devices, the wanted image
// size, rate and mirroring, and capture into a pixel map. The device built
// here finds no camera unless a host captures for it: without one, capture
// never starts and these answer as a device without a camera does.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
VIDDevice* Device()
{
    return Kernel::GetInstance()->GetVIDDevice();
}

// An index input saturated to 0 .. iMax.
uint32 ReadAtMost(const ScriptValue& v, uint32 iMax)
{
    const uint32 i = ReadIndex(v);
    return i < iMax ? i : iMax;
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_video_getCaptureDeviceCount(int, const ScriptValue*, ScriptValue* pOut)
{
    const VIDDevice* p = Device();
    return WriteNumber(pOut[0], p ? (float)p->GetCaps().iCaptureDeviceCount : 0.0f);
}

int QelX_AIScriptAPI_video_getCaptureDeviceNameAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const VIDDevice* p = Device();
    if (!p) return WriteString(pOut[0], "");
    // A slot is 8 bytes and need not end in a zero byte.
    char aName[VIDDevice::kDeviceNameStride + 1] = {};
    memcpy(aName, p->GetCaps().aCaptureDeviceNames + VIDDevice::kDeviceNameStride * (ReadIndex(pIn[0]) & 0xFFu),
           VIDDevice::kDeviceNameStride);
    return WriteString(pOut[0], aName);
}

int QelX_AIScriptAPI_video_setActiveCaptureDevice(int, const ScriptValue* pIn, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureSetDesiredDevice((uint8)(ReadIndex(pIn[0]) & 0xFFu));
    return 0;
}

int QelX_AIScriptAPI_video_setCaptureWidth(int, const ScriptValue* pIn, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureSetDesiredWidth((uint16)ReadAtMost(pIn[0], 1024));
    return 0;
}

int QelX_AIScriptAPI_video_setCaptureHeight(int, const ScriptValue* pIn, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureSetDesiredHeight((uint16)ReadAtMost(pIn[0], 1024));
    return 0;
}

int QelX_AIScriptAPI_video_setCaptureRate(int, const ScriptValue* pIn, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureSetDesiredRate((uint8)ReadAtMost(pIn[0], 60));
    return 0;
}

int QelX_AIScriptAPI_video_getCaptureWidth(int, const ScriptValue*, ScriptValue* pOut)
{
    uint16 w = 0, h = 0;
    VIDDevice* p = Device();
    if (!p || !p->CaptureGetImageSize(w, h)) w = 0;
    return WriteNumber(pOut[0], (float)w);
}

int QelX_AIScriptAPI_video_getCaptureHeight(int, const ScriptValue*, ScriptValue* pOut)
{
    uint16 w = 0, h = 0;
    VIDDevice* p = Device();
    if (!p || !p->CaptureGetImageSize(w, h)) h = 0;
    return WriteNumber(pOut[0], (float)h);
}

int QelX_AIScriptAPI_video_setCaptureHorizontalFlip(int, const ScriptValue* pIn, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureSetHorizontalFlip(ReadBoolean(pIn[0]));
    return 0;
}

int QelX_AIScriptAPI_video_getCaptureHorizontalFlip(int, const ScriptValue*, ScriptValue* pOut)
{
    const VIDDevice* p = Device();
    return WriteBoolean(pOut[0], p && p->IsHorizontalFlipEnabled());
}

int QelX_AIScriptAPI_video_startCaptureToPixelMap(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    VIDDevice* p = Device();
    const String sName(ReadString(pIn[0]));
    if (!p || sName.IsEmpty()) return WriteBoolean(pOut[0], false);
    Resource* pMap = GetResourceOfType(Resource::kTypePixelMap, AIScriptAPIBuildFullResourceName(sName));
    if (!pMap) return WriteBoolean(pOut[0], false);
    // The device keeps its own reference while it captures into the map.
    const bool bStarted = p->CaptureToPixelMapStart(static_cast<GFXPixelMap*>(pMap));
    pMap->Release();
    return WriteBoolean(pOut[0], bStarted);
}

int QelX_AIScriptAPI_video_stopCapture(int, const ScriptValue*, ScriptValue*)
{
    if (VIDDevice* p = Device()) p->CaptureToPixelMapStop();
    return 0;
}

} // extern "C"
