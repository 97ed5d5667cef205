// Reads arbitrary bytes as a terrain geometry-map record, the way a terrain
// chunk's record holds one.
//
// The bytes reach the reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a map that loads has n x n samples, or none; it saves to a record
// that loads back with the same side, unit size, kept bytes and sample
// count, and that record's map saves and loads again; lookups, normals,
// relaxed coordinates and copies stay inside the map.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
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
    return WorkFolder("geometry-map", {});
}

bool Load(TerrainGeometryMap& o, const uint8_t* pData, uint32 iSize)
{
    File oFile;
    if (!OpenRecord(oFile, pData, iSize)) return false;
    const bool bLoaded = o.Load(oFile);
    Check(oFile.GetCursor() <= iSize);
    return bLoaded;
}

void CheckShape(const TerrainGeometryMap& o)
{
    Check(o.GetElements().GetCount() == (uint32)o.GetSize() * o.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    TerrainGeometryMap o;
    const bool bLoaded = Load(o, pData, (uint32)iSize);
    CheckShape(o);
    if (!bLoaded) return 0;

    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    for (float a : {0.0f, 0.37f, 1.0f, -2.0f, 3.0f, fNaN})
    {
        o.GetInterpolatedHeight(a, 1.0f - a);
        o.GetInterpolatedNormal(1.0f - a, a);
    }
    o.ComputeMinHeight();
    o.ComputeMaxHeight();

    TerrainGeometryMap oCopy;
    oCopy.Copy(o);
    CheckShape(oCopy);
    oCopy.ComputeNormals(pData[0] & 1);
    oCopy.ComputeRelaxedUVs(2);
    oCopy.GetInterpolatedRelaxedUV(0.5f, 0.25f);

    // What loaded saves to a record that loads back into the same shape.
    // Heights may move by a step between rounds: only the layout is kept.
    const std::string sFirst = SavedRecord(o, WorkPath());
    TerrainGeometryMap oAgain;
    Check(Load(oAgain, Data(sFirst), (uint32)sFirst.size()));
    CheckShape(oAgain);
    Check(oAgain.GetSize() == o.GetSize() && oAgain.GetUnitSize() == o.GetUnitSize());
    Check(oAgain.GetExtraByte() == o.GetExtraByte() && oAgain.GetStorageFlags() == o.GetStorageFlags());
    const std::string sSecond = SavedRecord(oAgain, WorkPath());
    TerrainGeometryMap oThird;
    Check(Load(oThird, Data(sSecond), (uint32)sSecond.size()));
    Check(oThird.GetSize() == o.GetSize());
    return 0;
}
