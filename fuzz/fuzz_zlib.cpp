// Feeds arbitrary bytes to the zlib block decompressor that compressed file
// blocks, pack entries and saved environments go through. The first two
// bytes choose the destination's capacity, allocated at exactly that size.
#include "EngineCore/LowLevel/Core/Compressor.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    const uint32 iCapacity = (uint32)pData[0] | ((uint32)pData[1] << 8);
    std::vector<uint8> aSource(pData + 2, pData + iSize);
    std::vector<uint8> aOut(iCapacity);
    uint32 iLength = iCapacity;
    const bool bOk = Compressor::DecompressZLIB(aSource.data(), (uint32)aSource.size(), aOut.data(), iLength);
    if (iLength > iCapacity) abort();
    if (bOk)
    {
        // What decodes compresses again and comes back unchanged.
        std::vector<uint8> aPacked(iLength + iLength / 1000 + 64);
        uint32 iPacked = (uint32)aPacked.size();
        if (!Compressor::CompressZLIB(aOut.data(), iLength, aPacked.data(), iPacked)) abort();
        std::vector<uint8> aBack(iLength);
        uint32 iBack = iLength;
        if (!Compressor::DecompressZLIB(aPacked.data(), iPacked, aBack.data(), iBack) || iBack != iLength)
            abort();
        for (uint32 i = 0; i < iLength; i++)
            if (aBack[i] != aOut[i]) abort();
    }
    return 0;
}
