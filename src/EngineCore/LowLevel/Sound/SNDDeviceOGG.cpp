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

bool SNDDevice::DecompressOGG(const void* pData, uint32 iSize, uint32 iOutputCapacity, uint8* pOutput,
                              uint32& iOutputSize, bool& bOverflow)
{
    bOverflow = false;
    iOutputSize = 0;
    if (!HasOggMagic(pData, iSize)) return false;
    OGGMemoryFile oFile;
    if (!oFile.Open(pData, iSize)) return false;

    uint8* pBlock = nullptr;
    if (!QEL_ALLOC_ARRAY(pBlock, kReadBlockSize, false, 20) || !pBlock)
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
        if (pOutput && (uint32)n <= iOutputCapacity - iOutputSize)
        {
            memcpy(pOutput + iOutputSize, pBlock, (size_t)n);
            iOutputSize += (uint32)n;
        }
        else
        {
            bOverflow = true;
        }
    }
    Memory::FreeArray(pBlock);
    oFile.Close();
    return !bOverflow && !bDecodeError;
}

//------------------------------------------------------------------------------
// Decoding thread
//------------------------------------------------------------------------------
SNDDevice::OGGDecompressor::OGGDecompressor()
    : pInput(nullptr), iInputSize(0), iOutputCapacity(0), pOutput(nullptr), iOutputSize(0), iFrequency(0),
      iChannels(0), bOverflow(false), bSucceeded(false)
{
    SetName("OGGDecompressorThread");
    SetProcessor(4);
    SetPriority(-0.5f);
}

SNDDevice::OGGDecompressor::~OGGDecompressor()
{
    while (IsRunning()) usleep(1000);
    if (pInput) Memory::FreeArray(pInput);
    if (pOutput) Memory::FreeArray(pOutput);
}

void SNDDevice::OGGDecompressor::Run()
{
    bSucceeded = DecompressOGG(pInput, iInputSize, iOutputCapacity, pOutput, iOutputSize, bOverflow);
}

} // namespace EngineCore
} // namespace Torvane
