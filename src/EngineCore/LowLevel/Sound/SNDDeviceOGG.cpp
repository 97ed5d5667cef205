//------------------------------------------------------------------------------
// Ogg Vorbis helpers of the sound device: header information, whole-file
// decoding, and the decoding thread for drivers that need PCM.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include "EngineCore/External/ogg/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>
#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const uint32 kReadBlockSize = 32768;

bool HasOggMagic(const void* pData, uint32 iSize)
{
    return pData && iSize >= 4 && memcmp(pData, "OggS", 4) == 0;
}
} // namespace

bool SNDDevice::ReadHeaderInfosOGG(const void* pData, uint32 iSize, uint32& iChannels, uint32& iFrequency,
                                   float& fSeconds, int32& iBytes)
{
    if (!HasOggMagic(pData, iSize)) return false;
    OGGMemoryFile oFile;
    if (!oFile.Open(pData, iSize)) return false;
    iChannels = oFile.GetChannelCount();
    iFrequency = oFile.GetFrequency();
    fSeconds = oFile.GetLengthInSeconds();
    iBytes = oFile.GetLengthInBytes();
    oFile.Close();
    return true;
}

namespace
{
// Reads the whole file block by block, handing each block to the sink; false
// for data that are not Ogg Vorbis, a chain whose links differ in format
// (its PCM would have no one format), a failed allocation or a decode error.
template <typename Sink> bool DecodeBlocks(const void* pData, uint32 iSize, Sink fSink)
{
    if (!HasOggMagic(pData, iSize)) return false;
    OGGMemoryFile oFile;
    if (!oFile.Open(pData, iSize)) return false;
    if (!oFile.HasOneFormat())
    {
        oFile.Close();
        return false;
    }
    uint8* pBlock = nullptr;
    if (!QEL_ALLOC_ARRAY(pBlock, kReadBlockSize, false, SNDDevice::kMemoryCategorySounds) || !pBlock)
    {
        // Nothing was decoded: that is no success.
        oFile.Close();
        return false;
    }
    bool bDecodeError = false;
    for (;;)
    {
        const int32 n = oFile.Read(pBlock, kReadBlockSize);
        if (n < 0) bDecodeError = true;
        if (n <= 0) break;
        fSink(pBlock, (uint32)n);
    }
    Memory::FreeArray(pBlock);
    oFile.Close();
    return !bDecodeError;
}
} // namespace

bool SNDDevice::DecompressOGG(const void* pData, uint32 iSize, uint32 iOutputCapacity, uint8* pOutput,
                              uint32& iOutputSize, bool& bOverflow)
{
    bOverflow = false;
    iOutputSize = 0;
    const bool bDecoded = DecodeBlocks(pData, iSize, [&](const uint8* pBlock, uint32 n) {
        // A block that does not fit is dropped; reading goes on to the end.
        if (pOutput && n <= iOutputCapacity - iOutputSize)
        {
            memcpy(pOutput + iOutputSize, pBlock, n);
            iOutputSize += n;
        }
        else
        {
            bOverflow = true;
        }
    });
    return bDecoded && !bOverflow;
}

bool SNDDevice::DecompressOGG(const void* pData, uint32 iSize, uint32 iLimit, Buffer& oOutput, bool& bOverflow)
{
    bOverflow = false;
    oOutput.Empty(false);
    // A first guess well above what Vorbis usually packs into a byte; the
    // buffer then doubles as the PCM really arrives, never past the limit.
    const uint64 iGuess = (uint64)iSize * 16;
    if (!oOutput.Reserve((uint32)(iGuess < iLimit ? iGuess : iLimit)))
    {
        bOverflow = true;
        return false;
    }
    const bool bDecoded = DecodeBlocks(pData, iSize, [&](const uint8* pBlock, uint32 n) {
        const uint32 iHave = oOutput.GetSize();
        if (n > iLimit - iHave)
        {
            bOverflow = true;
            return;
        }
        if (iHave + n > oOutput.GetCapacity())
        {
            const uint64 iDouble = (uint64)oOutput.GetCapacity() * 2;
            const uint32 iWanted = (uint32)(iDouble < iLimit ? (iDouble > iHave + n ? iDouble : iHave + n) : iLimit);
            if (!oOutput.Reserve(iWanted))
            {
                bOverflow = true;
                return;
            }
        }
        oOutput.AddData(n, pBlock);
    });
    return bDecoded && !bOverflow;
}

SNDDevice::OGGVerdict SNDDevice::CheckOGG(const void* pData, uint32 iSize, uint32 iChecks, OGGHeader& oHeader,
                                          String& sReason)
{
    memset(&oHeader, 0, sizeof(oHeader));
    sReason.Empty();
    if (!HasOggMagic(pData, iSize)) return kOGGNotVorbis;
    OGGMemoryFile oFile;
    if (!oFile.Open(pData, iSize)) return kOGGNotVorbis;
    oHeader.iChannels = oFile.GetChannelCount();
    oHeader.iFrequency = oFile.GetFrequency();
    oHeader.fSeconds = oFile.GetLengthInSeconds();
    OGGVerdict eVerdict = kOGGUsable;
    const int64 iFrames = oFile.GetLengthInFrames();
    const uint64 iMostFrames = (uint64)iSize * oFile.GetLargestPacketFrames();
    oHeader.iMostBytes = iMostFrames * 2 * oHeader.iChannels;
    if (!oFile.HasOneFormat())
    {
        sReason = "its chained streams differ in channels or rate";
        eVerdict = kOGGRefused;
    }
    else if ((iChecks & kOGGCheckLength) && (iFrames < 0 || (uint64)iFrames > iMostFrames))
    {
        // Each packet adds at most half a long block of frames, and each
        // takes at least a byte of the data.
        sReason.Format("it claims %lld sample frames, more than its %u bytes can hold", (long long)iFrames, iSize);
        eVerdict = kOGGRefused;
    }
    else if ((oHeader.iBytes = oFile.GetLengthInBytes()) < 0 && (iChecks & kOGGCheckLength))
    {
        sReason = "its length does not fit in memory";
        eVerdict = kOGGRefused;
    }
    else if (iChecks & (kOGGCheckStart | kOGGCheckAll))
    {
        // A decoder that cannot start shows it at its first packet: every
        // link is tried, and with kOGGCheckAll every packet. The first link
        // is read from where the file opened, as every decoder of it does.
        const bool bAll = (iChecks & kOGGCheckAll) != 0;
        uint8* pBlock = nullptr;
        if (!QEL_ALLOC_ARRAY(pBlock, kReadBlockSize, false, kMemoryCategorySounds) || !pBlock)
        {
            sReason = "there is not enough memory to decode it";
            eVerdict = kOGGRefused;
        }
        for (uint32 i = 0; pBlock && eVerdict == kOGGUsable && i < oFile.GetLinkCount(); i++)
        {
            int32 n = i == 0 || oFile.SeekToLink(i) ? oFile.Read(pBlock, kReadBlockSize) : -1;
            while (bAll && n > 0) n = oFile.Read(pBlock, kReadBlockSize);
            if (n < 0)
            {
                sReason = "its data do not decode";
                eVerdict = kOGGRefused;
            }
            // One pass through the whole file reads every link.
            if (bAll) break;
        }
        if (pBlock) Memory::FreeArray(pBlock);
    }
    oFile.Close();
    return eVerdict;
}

//------------------------------------------------------------------------------
// Decoding thread
//------------------------------------------------------------------------------
SNDDevice::OGGDecompressor::OGGDecompressor()
    : pInput(nullptr), iInputSize(0), iOutputCapacity(0), iFrequency(0), iChannels(0), bOverflow(false),
      bSucceeded(false)
{
    SetName("OGGDecompressorThread");
    SetProcessor(4);
    SetPriority(-0.5f);
}

SNDDevice::OGGDecompressor::~OGGDecompressor()
{
    while (IsRunning()) usleep(1000);
    if (pInput) Memory::FreeArray(pInput);
    oOutput.Empty(true);
}

void SNDDevice::OGGDecompressor::Run()
{
    bSucceeded = DecompressOGG(pInput, iInputSize, iOutputCapacity, oOutput, bOverflow);
}

} // namespace EngineCore
} // namespace Torvane
