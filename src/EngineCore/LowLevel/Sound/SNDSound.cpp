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

// Loads a sound file into a sample held by the sound device, either at once or in two stages. Load
// checks the bytes and then hands them to the driver as they are, or copies them into a
// decompressor that turns them into PCM on its own thread. In the second case FinishLoading must
// be called until it returns true, because only that call passes the PCM to the device and sets
// hSample. Until then pDecompressor marks the sound as loading, and the destructor and Reload wait
// for it before they touch the sample.
SNDSound::SNDSound() : Resource(kTypeSound), iReserved(0), hSample(0), fLength(0.0f), pDecompressor(nullptr)
{
    AddFlags(kFlagCanBeSaved);
}

// Waiting comes first because the decoding thread still works on pDecompressor, and because the
// hand-over that ends the wait can itself create the sample freed below.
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

// Blocks the caller, polling about once a millisecond. The last FinishLoading call does the
// hand-over itself, so the decoded sample is already with the device on return.
void SNDSound::WaitForDecode()
{
    while (!FinishLoading()) usleep(1000);
}

// True means the sample is loaded or its decoding has begun; in the latter case hSample is not set
// yet.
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

    const char* pName = GetName().IsEmpty() ? "" : GetName().GetBuffer();
    const bool bDriverDecodes = pDevice->DecodesOGG();
    // A driver that decodes by itself would play whatever a failed decode
    // left in its buffer: every packet is tried first. The decoding thread
    // needs only decoders that start.
    SNDDevice::OGGHeader oHeader;
    String sReason;
    const SNDDevice::OGGVerdict eVerdict =
        SNDDevice::CheckOGG(oBytes.GetData(), iSize,
                            SNDDevice::kOGGCheckLength |
                                (bDriverDecodes ? SNDDevice::kOGGCheckAll : SNDDevice::kOGGCheckStart),
                            oHeader, sReason);
    bool bOk = false;
    if (eVerdict == SNDDevice::kOGGRefused)
    {
        Log::ErrorF(Log::kCategorySound, "Sound '%s' refused: %s", pName, sReason.GetBuffer());
    }
    else if (eVerdict == SNDDevice::kOGGUsable && !pDevice->CanPlayChannels(oHeader.iChannels))
    {
        Log::ErrorF(Log::kCategorySound, "Sound '%s' refused: the sound device cannot play %u channels", pName,
                    oHeader.iChannels);
    }
    else if (bDriverDecodes || eVerdict == SNDDevice::kOGGNotVorbis)
    {
        // The file's bytes go in unchanged, so the PCM flag is false and the channel count and
        // frequency are 0. FinishLoading makes the same call with true and the real format.
        bOk = pDevice->SampleLoad(hSample, oBytes.GetData(), iSize, false, 0, 0);
        if (bOk)
        {
            fLength = pDevice->SampleGetLength(hSample);
            // A driver that reports no length for a usable Ogg file gets the length computed from
            // its header instead.
            if (bDriverDecodes && fLength == 0.0f && eVerdict == SNDDevice::kOGGUsable) fLength = oHeader.fSeconds;
        }
    }
    else if (oHeader.iBytes > 0 && (uint64)oHeader.iBytes + 128 <= 0xFFFFFFFFu)
    {
        // The output grows as the PCM really comes, up to what the data can
        // decode to at most: the header's length comes from the last
        // granule position, which some files give short of their PCM.
        SNDDevice::OGGDecompressor* pNew = nullptr;
        bool bReady = QEL_ALLOC(pNew, true, 0) && pNew;
        if (bReady)
        {
            // The decompressor needs its own copy of the input, since oFile is closed before the
            // thread has finished reading.
            pNew->iInputSize = iSize;
            pNew->iChannels = oHeader.iChannels;
            pNew->iFrequency = oHeader.iFrequency;
            const uint64 iHeaderBytes = (uint64)oHeader.iBytes + 128;
            // The larger of the two bounds wins, then a cap of 0x7FFFFFFF applies. With iBytes
            // 1000 and iMostBytes 5000 the capacity is 5000; with iMostBytes 900 it is 1000 + 128
            // = 1128.
            const uint64 iMost = oHeader.iMostBytes > iHeaderBytes ? oHeader.iMostBytes : iHeaderBytes;
            pNew->iOutputCapacity = (uint32)(iMost < 0x7FFFFFFFu ? iMost : 0x7FFFFFFFu);
            bReady = QEL_ALLOC_ARRAY(pNew->pInput, iSize, false, SNDDevice::kMemoryCategorySounds) && pNew->pInput;
            if (bReady) memcpy(pNew->pInput, oBytes.GetData(), iSize);
        }
        if (!bReady)
        {
            if (pNew) Memory::Free(pNew);
            oFile.Close();
            return false;
        }
        // Set only once every allocation has succeeded, so a failed one never leaves the sound
        // counted as loading.
        pDecompressor = pNew;
        fLength = oHeader.fSeconds;
        if (pDecompressor->Start())
        {
            if (ResourceFactory* pFactory = GetFactory()) pFactory->AddPendingResource(this);
            bOk = true;
        }
        else
        {
            // Without a thread the decoding runs here, on the caller's, and the hand-over follows
            // directly.
            pDecompressor->Run();
            bOk = FinishLoading();
        }
    }
    oFile.Close();
    SetModified(false);
    return bOk;
}

// Returns false only while the thread is running, and true at once when nothing is pending, so it
// can be polled freely. Without a device the decoded PCM is dropped.
bool SNDSound::FinishLoading()
{
    if (!pDecompressor) return true;
    if (pDecompressor->IsRunning()) return false;
    // A failed hand-over leaves the sound silent, not unloaded.
    if (SNDDevice* pDevice = Device())
        pDevice->SampleLoad(hSample, pDecompressor->oOutput.GetData(), pDecompressor->oOutput.GetSize(), true,
                            pDecompressor->iChannels, pDecompressor->iFrequency);
    Memory::Free(pDecompressor);
    return true;
}

bool SNDSound::Reload()
{
    // A decode still under way would otherwise deliver its sample after the old one was freed, and
    // Load would replace pDecompressor while its thread was using it.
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
