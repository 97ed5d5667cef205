// Feeds arbitrary bytes to the NRV2B decoder. The first two bytes choose the
// destination's capacity, so that output overruns are tried as often as
// input overruns; the destination is allocated at exactly that size.
#include "EngineCore/LowLevel/Core/Compressor.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    const uint32 iCapacity = (uint32)pData[0] | ((uint32)pData[1] << 8);
    std::vector<uint8> aSource(pData + 2, pData + iSize); // exact size: reads past it are seen
    std::vector<uint8> aOut(iCapacity);
    uint32 iLength = iCapacity;
    const bool bOk = Compressor::DecompressUCL(aSource.data(), (uint32)aSource.size(), aOut.data(), iLength);
    if (iLength > iCapacity) abort();
    if (bOk)
    {
        // A stream that decodes decodes the same into a destination of exactly its size.
        std::vector<uint8> aExact(iLength);
        uint32 iAgain = iLength;
        if (!Compressor::DecompressUCL(aSource.data(), (uint32)aSource.size(), aExact.data(), iAgain) ||
            iAgain != iLength)
            abort();
        for (uint32 i = 0; i < iLength; i++)
            if (aExact[i] != aOut[i]) abort();
    }
    return 0;
}
