// Feeds arbitrary bytes to the TGA reader: the header query, then the decoder
// into an output of exactly the size the header asks for. What decodes as
// colour is encoded again, raw and run-length, and must decode the same.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    // The input is copied so that a read past its end is caught.
    std::vector<uint8> aInput(pData, pData + iSize);
    uint32 w = 0, h = 0, n = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(aInput.data(), (uint32)iSize, w, h, n)) return 0;
    if (n == 0 || (uint64)w * h * n > (1u << 22)) return 0;
    std::vector<uint8> aOut((size_t)w * h * n);
    if (!ImageUtils::DecompressTGA(aInput.data(), (uint32)iSize, w, h, aOut.data()) || n == 1) return 0;
    for (bool bRunLength : {false, true})
    {
        std::vector<uint8> aFile(ImageUtils::GetCompressTGAMaxSize(w, h, n));
        uint32 iWritten = (uint32)aFile.size();
        if (!ImageUtils::CompressTGA(w, h, n, aOut.data(), aFile.data(), iWritten, bRunLength, false))
            abort();
        std::vector<uint8> aBack(aOut.size());
        if (!ImageUtils::DecompressTGA(aFile.data(), iWritten, w, h, aBack.data()) || aBack != aOut) abort();
    }
    return 0;
}
