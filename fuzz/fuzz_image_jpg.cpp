// Feeds arbitrary bytes to the JPEG reader: the header query, then the
// decoder at the stated size and at another one (the resampling path), each
// into an output of exactly the size asked for.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdint>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    std::vector<uint8> aInput(pData, pData + iSize);
    uint32 w = 0, h = 0;
    ImageUtils::ReadHeaderInfosJPG(aInput.data(), (uint32)iSize, w, h);
    // Large pictures only cost time here; the decoder's own limit is tested
    // with the unit tests.
    if (w == 0 || h == 0 || (uint64)w * h > (1u << 20)) return 0;
    std::vector<uint8> aOut((size_t)w * h * 3);
    ImageUtils::DecompressJPG(aInput.data(), (uint32)iSize, w, h, aOut.data());
    const uint32 w2 = w / 2 + 1, h2 = h + 3;
    std::vector<uint8> aScaled((size_t)w2 * h2 * 3);
    ImageUtils::DecompressJPG(aInput.data(), (uint32)iSize, w2, h2, aScaled.data());
    return 0;
}
