//------------------------------------------------------------------------------
// Music resource: the file kept in memory and the driver's stream over it.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

SNDMusic::SNDMusic() : Resource(kTypeMusic), iReserved(0), hStream(0), fLength(0.0f)
{
    AddFlags(kFlagCanBeSaved);
}

SNDMusic::~SNDMusic()
{
    if (hStream)
    {
        if (SNDDevice* pDevice = Device()) pDevice->StreamClose(hStream);
        hStream = 0;
    }
    oFileData.Empty(true);
}

bool SNDMusic::Create(SNDMusic** ppMusic)
{
    *ppMusic = nullptr;
    if (!QEL_ALLOC(*ppMusic, true, 20) || !*ppMusic)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate music");
        return false;
    }
    return true;
}

void SNDMusic::Release()
{
    if (--iRefCount > 0) return;
    SNDMusic* pThis = this;
    Memory::Free(pThis);
}

SNDDevice* SNDMusic::Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}

float SNDMusic::GetCursor() const
{
    SNDDevice* pDevice = Device();
    return (hStream && pDevice) ? pDevice->StreamGetCursor(hStream) : 0.0f;
}

// The driver streams from the file as it plays: a link whose decoder cannot
// start would fail under it, on its own thread, again and again. Its length
// is the driver's business: nothing is allocated by it.
bool SNDMusic::IsPlayable(const SNDDevice& oDevice)
{
    SNDDevice::OGGHeader oHeader;
    String sReason;
    const SNDDevice::OGGVerdict eVerdict =
        SNDDevice::CheckOGG(oFileData.GetData(), oFileData.GetSize(), SNDDevice::kOGGCheckStart, oHeader, sReason);
    const char* pName = GetName().IsEmpty() ? "" : GetName().GetBuffer();
    if (eVerdict == SNDDevice::kOGGRefused)
    {
        Log::ErrorF(Log::kCategorySound, "Music '%s' refused: %s", pName, sReason.GetBuffer());
        return false;
    }
    if (eVerdict == SNDDevice::kOGGUsable && !oDevice.CanPlayChannels(oHeader.iChannels))
    {
        Log::ErrorF(Log::kCategorySound, "Music '%s' refused: the sound device cannot play %u channels", pName,
                    oHeader.iChannels);
        return false;
    }
    return true;
}

int32 SNDMusic::OpenStream(bool bSkipAdditionalPath)
{
    File oFile;
    if (!OpenForLoad(oFile, true, nullptr, bSkipAdditionalPath)) return -1;
    oFileData.Empty(false);
    const Buffer& oBytes = oFile.GetStream();
    const bool bRead = oFileData.AddData(oBytes.GetSize(), oBytes.GetData());
    oFile.Close();
    SNDDevice* pDevice = Device();
    if (bRead && !IsPlayable(*pDevice))
    {
        oFileData.Empty(true);
        return 0;
    }
    if (bRead && pDevice->StreamOpen(hStream, oFileData.GetData(), oFileData.GetSize()))
    {
        fLength = pDevice->StreamGetLength(hStream);
        return 1;
    }
    oFileData.Empty(true);
    return 0;
}

bool SNDMusic::Load()
{
    SNDDevice* pDevice = Device();
    if (!pDevice || !pDevice->IsInitialized()) return false;
    int32 iResult = OpenStream(false);
    if (iResult < 0) return false;
    // A copy under the additional folder that does not play must not hide
    // the pack's own.
    if (iResult == 0 && !Kernel::GetInstance()->GetAdditionalPath().IsEmpty()) iResult = OpenStream(true);
    SetModified(false);
    return iResult > 0;
}

bool SNDMusic::Reload()
{
    if (hStream)
    {
        if (SNDDevice* pDevice = Device()) pDevice->StreamClose(hStream);
        hStream = 0;
    }
    return Load();
}

bool SNDMusic::Save()
{
    SetModified(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
