// Feeds arbitrary bytes to the BMP decoder, asking for the size the file
// states, into an output of exactly that size.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdint>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    std::vector<uint8> aInput(pData, pData + iSize);
    if (iSize < 26) return 0;
    const uint32 w = pData[18] | (pData[19] << 8) | (pData[20] << 16) | ((uint32)pData[21] << 24);
    const uint32 h = pData[22] | (pData[23] << 8) | (pData[24] << 16) | ((uint32)pData[25] << 24);
    if (w == 0 || h == 0 || (uint64)w * h > (1u << 22)) return 0;
    std::vector<uint8> aOut((size_t)w * h * 3);
    ImageUtils::DecompressBMP(aInput.data(), (uint32)iSize, w, h, aOut.data());
    return 0;
}
