//------------------------------------------------------------------------------
// Audio capture and recording on the sound device: capture state, activity
// and spectrum levels, recording as music (normalised, Vorbis-encoded, kept
// as a cache file) and as an ADPCM stream for other players.
//
// The capturing itself belongs to a capture driver. SDL_mixer has none, so
// on this platform capture cannot be enabled until a host (or a test)
// installs one with SetAudioCaptureDriver; the driver then hands every block
// to SubmitCapturedAudio.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kMusicExtension = "mus";
const char* const kEncoderTag = "ENCODER";
const char* const kEncoderName = "Morvel/Velkor";
const uint32 kMaxEncodedReserve = 67108864;
// Bytes of captured data fed to the encoder at a time (8,192 samples).
const uint32 kEncodeChunkBytes = 16384;
const uint32 kSpectrumTransformSize = 2048;
const uint32 kMaxSpectrumSamples = 1024;

const SNDDevice::AudioCaptureDriver* pCaptureDriver = nullptr;

inline int32 ReadSample(const uint8* p) { return (int16)(uint16)(p[0] | (p[1] << 8)); }
} // namespace

//------------------------------------------------------------------------------
// Capture control and measurement
//------------------------------------------------------------------------------
void SNDDevice::SetAudioCaptureDriver(const AudioCaptureDriver* pDriver)
{
    pCaptureDriver = pDriver;
}

bool SNDDevice::HasAudioCapture() const { return oCaps.bHasAudioCapture || pCaptureDriver != nullptr; }

bool SNDDevice::EnableAudioCapture(bool bEnable)
{
    if (!IsActive()) return false;
    if (!bEnable && bRecording) StopRecording();
    // Only a capture driver captures; SDL_mixer has no capture hook.
    if (pCaptureDriver && pCaptureDriver->pEnable) return pCaptureDriver->pEnable(bEnable, pCaptureDriver->pUser);
    return false;
}

void SNDDevice::SetAudioCaptureFrequency(uint32 iHz)
{
    if (!IsActive()) return;
    if (iHz >= 44100) iAudioCaptureFrequency = 44100;
    else if (iHz >= 22050) iAudioCaptureFrequency = 22050;
    else if (iHz >= 11025) iAudioCaptureFrequency = 11025;
    else if (iHz >= 8000) iAudioCaptureFrequency = 8000;
    else iAudioCaptureFrequency = 5000;
}

void SNDDevice::SetAudioCaptureSpectrumLevelCount(uint32 n)
{
    ScopedLock oLock(oCaptureLock);
    iAudioCaptureSpectrumLevelCount = n < kMaxSpectrumLevels ? n : kMaxSpectrumLevels;
}

uint32 SNDDevice::GetAudioCaptureSpectrumLevelCount() const
{
    ScopedLock oLock(oCaptureLock);
    return iAudioCaptureSpectrumLevelCount;
}

float SNDDevice::GetAudioCaptureSpectrumLevelAt(uint32 i) const
{
    ScopedLock oLock(oCaptureLock);
    return i < kMaxSpectrumLevels ? aAudioCaptureSpectrumLevels[i] : 0.0f;
}

float SNDDevice::GetAudioCaptureActivityLevel() const
{
    ScopedLock oLock(oCaptureLock);
    return fAudioCaptureActivityLevel;
}

bool SNDDevice::IsAudioCaptureSpectrumAnalyzerEnabled() const
{
    ScopedLock oLock(oCaptureLock);
    return pSpectrumAnalyzer != nullptr;
}

void SNDDevice::DestroySpectrumAnalyzerLocked()
{
    if (pSpectrumAnalyzer) Memory::Free(pSpectrumAnalyzer);
    if (pSpectrumSampleIter) Memory::Free(pSpectrumSampleIter);
}

bool SNDDevice::EnableAudioCaptureSpectrumAnalyzer(bool bEnable)
{
    // The capture driver's thread computes the spectrum with the analyser.
    ScopedLock oLock(oCaptureLock);
    if (!bEnable)
    {
        DestroySpectrumAnalyzerLocked();
        return true;
    }
    if (!HasAudioCapture()) return false;
    if (pSpectrumAnalyzer) return true;
    if (!QEL_ALLOC(pSpectrumAnalyzer, true, kMemoryCategorySounds) ||
        !QEL_ALLOC(pSpectrumSampleIter, true, kMemoryCategorySounds))
    {
        DestroySpectrumAnalyzerLocked();
        return false;
    }
    *pSpectrumSampleIter = FFTSampleIter{3, nullptr, 0, 2, false, 0};
    if (!pSpectrumAnalyzer->Init(iAudioCaptureFrequency, kSpectrumTransformSize))
    {
        DestroySpectrumAnalyzerLocked();
        return false;
    }
    return true;
}

void SNDDevice::ComputeActivityAndSpectrumLevels(const int16* pSamples, uint32 iBytes)
{
    ScopedLock oLock(oCaptureLock);
    ComputeLevelsLocked(pSamples, iBytes);
}

void SNDDevice::ComputeLevelsLocked(const int16* pSamples, uint32 iBytes)
{
    const uint32 n = iBytes / 2;
    const uint8* p = reinterpret_cast<const uint8*>(pSamples);
    int32 iPeak = 0;
    for (uint32 i = 0; p && i < n; i++)
    {
        const int32 v = std::abs(ReadSample(p + 2 * i));
        if (v > iPeak) iPeak = v;
    }
    fAudioCaptureActivityLevel = (float)iPeak * 0.000030517578f;
    if (!pSpectrumAnalyzer || !pSpectrumSampleIter || n < 128 || !p) return;

    uint32 m = 128;
    while (m * 2 <= n && m * 2 <= kMaxSpectrumSamples) m *= 2;
    *pSpectrumSampleIter = FFTSampleIter{2, p, 2 * m, 2, false, 0};
    if (!pSpectrumAnalyzer->fftTransformMag(*pSpectrumSampleIter, true)) return;
    const float* pBins = pSpectrumAnalyzer->GetOutput();
    const uint32 iBins = m / 2;
    const uint32 iBands = iAudioCaptureSpectrumLevelCount;
    if (iBands == 0) return;

    // Groups of b + 1 bins, each band the largest of its group; the first
    // group closed is the lowest bins, which are dropped.
    int32 aBands[kMaxSpectrumLevels] = {};
    const uint32 b = iBins / (iBands + 1);
    uint32 iStored = 0, c = 0;
    bool bFirstGroup = true;
    int32 iMax = 0;
    for (uint32 j = 0; j < iBins; j++)
    {
        const float f = pBins[j];
        const int32 v = (f >= 2147483520.0f || f <= -2147483520.0f) ? (f > 0 ? 0x7FFFFFFF : (int32)0x80000001)
                                                                     : (int32)f;
        if (v > iMax) iMax = v;
        if (c > b)
        {
            if (bFirstGroup) bFirstGroup = false;
            else if (iStored < iBands) aBands[iStored++] = iMax;
            iMax = 0;
            c = 0;
        }
        c++;
    }
    if (iStored < iBands) aBands[iStored++] = iMax;
    for (uint32 i = 0; i < iBands; i++) aAudioCaptureSpectrumLevels[i] = (float)(aBands[i] > 0 ? aBands[i] : 0) / 255.0f;
}

namespace
{
// Appends a captured block. A buffer grows to exactly what it needs, which
// for a recording fed block by block would copy everything captured so far
// with every block, inside the capture lock: room is made in doublings.
void AppendCapturedBlock(Buffer& oBuffer, const int16* pSamples, uint32 iBytes)
{
    const uint64 iNeeded = (uint64)oBuffer.GetSize() + iBytes;
    if (iNeeded > oBuffer.GetCapacity() && iNeeded <= 0x7FFFFFFFu)
    {
        const uint64 iDoubled = (uint64)oBuffer.GetCapacity() * 2;
        oBuffer.Reserve((uint32)(iDoubled > iNeeded && iDoubled <= 0x7FFFFFFFu ? iDoubled : iNeeded));
    }
    oBuffer.AddData(iBytes, pSamples);
}
} // namespace

// On the capture driver's thread: the main thread may meanwhile start, stop
// or replace the recording, which the capture lock keeps from happening
// halfway through a block.
void SNDDevice::SubmitCapturedAudio(const int16* pSamples, uint32 iBytes)
{
    if (!pSamples || iBytes == 0) return;
    ScopedLock oLock(oCaptureLock);
    if (bRecording)
    {
        if (pRecordStream)
        {
            pRecordStream->LockInputAudioBuffer();
            // What the encoder consumed goes, so the input holds only what waits.
            pRecordStream->ClearInputAudioBuffer();
            AppendCapturedBlock(pRecordStream->GetInputAudioBuffer(), pSamples, iBytes);
            pRecordStream->UnlockInputAudioBuffer();
        }
        else
        {
            oCapturedDataLock.Lock();
            AppendCapturedBlock(oCapturedData, pSamples, iBytes);
            oCapturedDataLock.Unlock();
        }
    }
    ComputeLevelsLocked(pSamples, iBytes);
}

void SNDDevice::SetRecordingQuality(float f) { fRecordingQuality = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

//------------------------------------------------------------------------------
// Recording
//------------------------------------------------------------------------------
void SNDDevice::DestroyRecordStream()
{
    oCaptureLock.Lock();
    SNDStream* pOld = pRecordStream;
    pRecordStream = nullptr;
    oCaptureLock.Unlock();
    if (!pOld) return;
    oConverterThread.UnregisterStream(pOld);
    Memory::Free(pOld);
}

bool SNDDevice::StartRecordingAsMusic(const String& sName)
{
    if (!bInitialized || bRecording || bSuspended) return false;
    sRecordFileName = sName;
    sRecordFileName += ".";
    sRecordFileName += kMusicExtension;
    DestroyRecordStream();
    oCapturedDataLock.Lock();
    oCapturedData.Empty(false);
    oCapturedDataLock.Unlock();
    oEncodedData.Empty(false);
    oCaptureLock.Lock();
    bRecording = true;
    oCaptureLock.Unlock();
    return true;
}

bool SNDDevice::StartRecordingAsStream()
{
    if (!bInitialized || bRecording || bSuspended) return false;
    sRecordFileName.Empty();
    oCapturedDataLock.Lock();
    oCapturedData.Empty(false);
    oCapturedDataLock.Unlock();
    oEncodedData.Empty(false);
    DestroyRecordStream();
    // Made whole before the capture driver can see it.
    SNDStream* pNew = nullptr;
    if (!QEL_ALLOC(pNew, true, kMemoryCategorySounds) || !pNew) return false;
    pNew->SetMode(SNDStream::kModeEncode);
    pNew->SetAudioChannelCount(1);
    pNew->SetAudioFrequency((uint16)iAudioCaptureFrequency);
    pNew->SetAudioEncodeQuality(fRecordingQuality);
    RegisterStream(pNew);
    oCaptureLock.Lock();
    pRecordStream = pNew;
    bRecording = true;
    oCaptureLock.Unlock();
    return true;
}

void SNDDevice::StopRecording()
{
    if (!bInitialized || !bRecording || bSuspended) return;
    // From here on the capture driver adds nothing: the captured data and
    // the stream's input are the main thread's.
    oCaptureLock.Lock();
    bRecording = false;
    oCaptureLock.Unlock();
    if (pRecordStream)
    {
        // The stream stays: its last output can still be read.
        oConverterThread.UnregisterStream(pRecordStream);
        pRecordStream->Stop();
        return;
    }
    if (!sRecordFileName.IsEmpty() && oCapturedData.GetSize() > 0)
    {
        NormalizeCapturedData();
        if (VorbisEncodeCapturedData())
        {
            oCapturedData.Empty(true);
            if (!Kernel::GetInstance()->CreateCacheFile(sRecordFileName, oEncodedData))
            {
                // The recording is not thrown away with the failed write: it
                // stays in the encoded data until the next recording.
                Log::ErrorF(Log::kCategorySound, "Could not store the recording '%s' in the cache (%u bytes kept)",
                            sRecordFileName.GetBuffer(), oEncodedData.GetSize());
                sRecordFileName.Empty();
                oCapturedData.Empty(true);
                return;
            }
        }
    }
    sRecordFileName.Empty();
    oCapturedData.Empty(true);
    oEncodedData.Empty(true);
}

bool SNDDevice::IsRecordingForStream() const { return bRecording && pRecordStream != nullptr; }

void SNDDevice::LockRecordingBuffer()
{
    if (pRecordStream) pRecordStream->LockOutputAudioBuffer();
    else oCapturedDataLock.Lock();
}

void SNDDevice::UnlockRecordingBuffer()
{
    if (pRecordStream) pRecordStream->UnlockOutputAudioBuffer();
    else oCapturedDataLock.Unlock();
}

const Buffer& SNDDevice::GetRecordingBuffer() const
{
    return pRecordStream ? pRecordStream->GetOutputAudioBuffer().oBuffer : oCapturedData;
}

void SNDDevice::ClearRecordingBuffer()
{
    if (pRecordStream) pRecordStream->ClearOutputAudioBuffer(pRecordStream->GetOutputAudioBuffer().oBuffer.GetSize());
    else oCapturedData.Empty(false);
}

void SNDDevice::NormalizeCapturedData()
{
    const uint32 n = oCapturedData.GetSize() / 2;
    uint8* p = oCapturedData.GetData();
    int32 iPeak = 0;
    for (uint32 i = 0; i < n; i++)
    {
        const int32 v = std::abs(ReadSample(p + 2 * i));
        if (v > iPeak) iPeak = v;
    }
    if (iPeak == 0 || iPeak >= 32767) return;
    const float fScale = 32767.0f / (float)iPeak;
    for (uint32 i = 0; i < n; i++)
    {
        float f = (float)ReadSample(p + 2 * i) * fScale;
        // 32767 is the top of the 16-bit range: a sample scaled to 32768
        // would wrap to the loudest negative one.
        f = f < -32767.0f ? -32767.0f : (f > 32767.0f ? 32767.0f : f);
        const int32 v = (int32)f;
        p[2 * i] = (uint8)(v & 0xFF);
        p[2 * i + 1] = (uint8)((v >> 8) & 0xFF);
    }
}

bool SNDDevice::VorbisEncodeCapturedData()
{
    oEncodedData.Empty(false);
    const double fReserve = (double)oCapturedData.GetSize() * (double)fRecordingQuality;
    oEncodedData.Reserve(fReserve > (double)kMaxEncodedReserve ? kMaxEncodedReserve : (uint32)fReserve);

    vorbis_info oInfo;
    vorbis_info_init(&oInfo);
    if (vorbis_encode_init_vbr(&oInfo, 1, (long)iAudioCaptureFrequency, fRecordingQuality) != 0)
    {
        vorbis_info_clear(&oInfo);
        return false;
    }
    vorbis_comment oComment;
    vorbis_comment_init(&oComment);
    vorbis_comment_add_tag(&oComment, kEncoderTag, kEncoderName);
    vorbis_dsp_state oDSP;
    vorbis_block oBlock;
    vorbis_analysis_init(&oDSP, &oInfo);
    vorbis_block_init(&oDSP, &oBlock);

    srand((unsigned)time(nullptr));
    ogg_stream_state oStream;
    ogg_stream_init(&oStream, rand());

    ogg_packet oHeader, oHeaderComment, oHeaderCode;
    vorbis_analysis_headerout(&oDSP, &oComment, &oHeader, &oHeaderComment, &oHeaderCode);
    ogg_stream_packetin(&oStream, &oHeader);
    ogg_stream_packetin(&oStream, &oHeaderComment);
    ogg_stream_packetin(&oStream, &oHeaderCode);
    ogg_page oPage;
    bool bOk = true;
    while (ogg_stream_flush(&oStream, &oPage) != 0)
        bOk = bOk && oEncodedData.AddData((uint32)oPage.header_len, oPage.header) &&
              oEncodedData.AddData((uint32)oPage.body_len, oPage.body);

    const uint8* pData = oCapturedData.GetData();
    const uint32 iTotal = oCapturedData.GetSize() & ~1u;
    uint32 iRead = 0;
    bool bEnd = false;
    while (!bEnd && bOk)
    {
        if (iRead < iTotal)
        {
            const uint32 iChunk = iTotal - iRead < kEncodeChunkBytes ? iTotal - iRead : kEncodeChunkBytes;
            const int iSamples = (int)(iChunk / 2);
            float** pBuffer = vorbis_analysis_buffer(&oDSP, iSamples);
            for (int i = 0; i < iSamples; i++) pBuffer[0][i] = (float)ReadSample(pData + iRead + 2 * i) * 0.000030517578f;
            vorbis_analysis_wrote(&oDSP, iSamples);
            iRead += iChunk;
        }
        else
        {
            vorbis_analysis_wrote(&oDSP, 0);
        }
        while (vorbis_analysis_blockout(&oDSP, &oBlock) == 1)
        {
            vorbis_analysis(&oBlock, nullptr);
            vorbis_bitrate_addblock(&oBlock);
            ogg_packet oPacket;
            while (vorbis_bitrate_flushpacket(&oDSP, &oPacket))
            {
                ogg_stream_packetin(&oStream, &oPacket);
                while (!bEnd && ogg_stream_pageout(&oStream, &oPage) != 0)
                {
                    bOk = bOk && oEncodedData.AddData((uint32)oPage.header_len, oPage.header) &&
                          oEncodedData.AddData((uint32)oPage.body_len, oPage.body);
                    if (ogg_page_eos(&oPage)) bEnd = true;
                }
            }
        }
    }

    ogg_stream_clear(&oStream);
    vorbis_block_clear(&oBlock);
    vorbis_dsp_clear(&oDSP);
    vorbis_comment_clear(&oComment);
    vorbis_info_clear(&oInfo);
    if (!bOk) Log::Error(Log::kCategorySound, "Not enough memory to encode the recording");
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
