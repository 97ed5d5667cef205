// Reads arbitrary bytes as a terrain mask-map record, the way the layer and
// modifier records hold one.
//
// The bytes reach the reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a mask that loads has n x n weights, or none; it saves to a record
// that loads back and saves the same; lookups and copies stay inside it.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <limits>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("mask-map", {});
}

bool Load(TerrainMaskMap& o, const uint8_t* pData, uint32 iSize)
{
    File oFile;
    if (!OpenRecord(oFile, pData, iSize)) return false;
    const bool bLoaded = o.Load(oFile);
    Check(oFile.GetCursor() <= iSize);
    Check(o.GetWeights().GetCount() == (uint32)o.GetSize() * o.GetSize());
    return bLoaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    TerrainMaskMap o;
    if (!Load(o, pData, (uint32)iSize)) return 0;

    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    for (float a : {0.0f, 0.37f, 1.0f})
    {
        const float f = o.GetInterpolatedValue(a, 1.0f - a);
        Check(f >= 0.0f && f <= 1.0000002f);
    }
    for (float a : {-2.0f, 3.0f, fNaN}) o.GetInterpolatedValue(a, a);

    TerrainMaskMap oCopy;
    Check(oCopy.Copy(o));
    Check(oCopy.GetSize() == o.GetSize());
    Check(oCopy.GetWeights().GetCount() == o.GetWeights().GetCount());

    const std::string sFirst = SavedRecord(o, WorkPath());
    TerrainMaskMap oAgain;
    Check(Load(oAgain, Data(sFirst), (uint32)sFirst.size()));
    Check(SavedRecord(oAgain, WorkPath()) == sFirst);
    return 0;
}
