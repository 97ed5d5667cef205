// Feeds arbitrary bytes to the PVR reader: the header query, then the PVRTC
// data decoded into an output of exactly the size the header asks for.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdint>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    std::vector<uint8> aInput(pData, pData + iSize);
    uint32 w = 0, h = 0, n = 0, iFormat = 0, iMipmaps = 0;
    if (!ImageUtils::ReadHeaderInfosPVR(aInput.data(), (uint32)iSize, w, h, n, iFormat, iMipmaps)) return 0;
    if ((uint64)w * h * n > (1u << 20)) return 0;
    std::vector<uint8> aOut((size_t)w * h * n);
    ImageUtils::DecompressPVR(aInput.data(), (uint32)iSize, w, h, aOut.data());
    return 0;
}
