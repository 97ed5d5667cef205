//------------------------------------------------------------------------------
// Sound resource: loading through the driver, or through a decoding thread
// for drivers that need PCM.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

SNDSound::SNDSound() : Resource(kTypeSound), iReserved(0), hSample(0), fLength(0.0f), pDecompressor(nullptr)
{
    AddFlags(kFlagCanBeSaved);
}

SNDSound::~SNDSound()
{
    WaitForDecode();
    if (hSample)
    {
        if (SNDDevice* pDevice = Device()) pDevice->SampleFree(hSample);
        hSample = 0;
    }
}

bool SNDSound::Create(SNDSound** ppSound)
{
    *ppSound = nullptr;
    if (!QEL_ALLOC(*ppSound, true, 20) || !*ppSound)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate sound");
        return false;
    }
    return true;
}

void SNDSound::Release()
{
    if (--iRefCount > 0) return;
    SNDSound* pThis = this;
    Memory::Free(pThis);
}

SNDDevice* SNDSound::Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}

void SNDSound::WaitForDecode()
{
    while (!FinishLoading()) usleep(1000);
}

bool SNDSound::Load()
{
    SNDDevice* pDevice = Device();
    if (!pDevice || !pDevice->IsInitialized()) return false;
    File oFile;
    if (!OpenForLoad(oFile, true, nullptr, false)) return false;

    const Buffer& oBytes = oFile.GetStream();
    const uint32 iSize = oBytes.GetSize();
    if (iSize > kBigFileSize)
    {
        Log::WarningF(Log::kCategoryLoadSave, "Loading a big sound file : '%s' (%d bytes)",
                      GetName().IsEmpty() ? "" : GetName().GetBuffer(), (int)iSize);
    }

    uint32 iChannels = 0, iFrequency = 0;
    float fSeconds = 0.0f;
    int32 iBytes = 0;
    const bool bDriverDecodes = pDevice->GetCaps().bDecodesOGG;
    bool bOk = false;
    if (bDriverDecodes ||
        !SNDDevice::ReadHeaderInfosOGG(oBytes.GetData(), iSize, iChannels, iFrequency, fSeconds, iBytes))
    {
        bOk = pDevice->SampleLoad(hSample, oBytes.GetData(), iSize, false, 0, 0);
        if (bOk)
        {
            fLength = pDevice->SampleGetLength(hSample);
            if (bDriverDecodes && fLength == 0.0f &&
                SNDDevice::ReadHeaderInfosOGG(oBytes.GetData(), iSize, iChannels, iFrequency, fSeconds, iBytes))
                fLength = fSeconds;
        }
    }
    else if (iBytes > 0 && (uint64)iBytes + 128 <= 0xFFFFFFFFu)
    {
        SNDDevice::OGGDecompressor* pNew = nullptr;
        bool bReady = QEL_ALLOC(pNew, true, 0) && pNew;
        if (bReady)
        {
            pNew->iInputSize = iSize;
            pNew->iChannels = iChannels;
            pNew->iFrequency = iFrequency;
            pNew->iOutputCapacity = (uint32)iBytes + 128;
            bReady = QEL_ALLOC_ARRAY(pNew->pInput, iSize, false, 20) && pNew->pInput &&
                     QEL_ALLOC_ARRAY(pNew->pOutput, pNew->iOutputCapacity, false, 20) && pNew->pOutput;
            if (bReady) memcpy(pNew->pInput, oBytes.GetData(), iSize);
        }
        if (!bReady)
        {
            if (pNew) Memory::Free(pNew);
            oFile.Close();
            return false;
        }
        pDecompressor = pNew;
        fLength = fSeconds;
        if (pDecompressor->Start())
        {
            if (ResourceFactory* pFactory = GetFactory()) pFactory->AddPendingResource(this);
            bOk = true;
        }
        else
        {
            pDecompressor->Run();
            bOk = FinishLoading();
        }
    }
    oFile.Close();
    SetModified(false);
    return bOk;
}

bool SNDSound::FinishLoading()
{
    if (!pDecompressor) return true;
    if (pDecompressor->IsRunning()) return false;
    // A failed hand-over leaves the sound silent, not unloaded.
    if (SNDDevice* pDevice = Device())
        pDevice->SampleLoad(hSample, pDecompressor->pOutput, pDecompressor->iOutputSize, true,
                            pDecompressor->iChannels, pDecompressor->iFrequency);
    Memory::Free(pDecompressor);
    return true;
}

bool SNDSound::Reload()
{
    WaitForDecode();
    if (hSample)
    {
        if (SNDDevice* pDevice = Device()) pDevice->SampleFree(hSample);
        hSample = 0;
    }
    return Load();
}

bool SNDSound::Save()
{
    SetModified(false);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
