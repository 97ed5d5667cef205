// Feeds arbitrary PCM blocks and sample-reader settings to the spectrum
// transform. The first 8 bytes choose the channel, the sample width, the
// pairing, the start position and the capacity; the rest is the data, held
// at exactly its size so that any read past it is seen.
#include "EngineCore/LowLevel/Core/FFTransform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 8) return 0;
    std::vector<uint8> aSamples(pData + 8, pData + iSize);
    FFTSampleIter oIter;
    oIter.iChannel = pData[0] & 3;
    oIter.iBytesPerSample = pData[1] & 7;
    oIter.bStereo = (pData[2] & 1) != 0;
    oIter.iPosition = (uint32)pData[3] | ((uint32)pData[4] << 8);
    oIter.pData = aSamples.empty() ? nullptr : aSamples.data();
    oIter.iLength = (uint32)aSamples.size();
    const uint32 iCapacity = ((uint32)pData[5] | ((uint32)pData[6] << 8)) & 0x1FFF;
    const bool bRealParts = (pData[7] & 1) != 0;

    FFTransform oTransform;
    oTransform.Init(11025, iCapacity);
    const uint32 iStart = oIter.iPosition;
    if (oTransform.fftTransformMag(oIter, bRealParts))
    {
        const uint32 N = oTransform.GetCount();
        if (N == 0 || N > iCapacity || (N & (N - 1)) != 0) abort();
        if (oIter.iPosition <= iStart && N > 0) abort();
        // Samples are at most 32,768 in magnitude: so is every spectrum value
        // (up to the rounding of the magnitude estimate).
        for (uint32 j = 0; j < N / 2; j++)
            if (!(std::fabs(oTransform.GetOutput()[j]) <= 2.0f * 32768.0f * 1.01f)) abort();
    }
    else if (oIter.iPosition != iStart)
    {
        abort();
    }
    return 0;
}
