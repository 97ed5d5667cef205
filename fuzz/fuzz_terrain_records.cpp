// Reads arbitrary bytes as a terrain chunk record and as a material, a
// vegetation and a road layer record: the first byte is the terrain file's
// version, the rest the record, read inside a section as the terrain file
// holds it.
//
// The bytes reach the reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: what loaded saves in the newest form, which loads back to the same
// content (the layers to the same bytes; a chunk's geometry map may move its
// heights by a step, so the chunk is compared by its flags, names and
// anchors); copies and anchor sorting stay inside what loaded.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const uint8 kNewestVersion = 37;

const std::string& WorkPath()
{
    return WorkFolder("terrain-records", {});
}

// The record in a section of its own size, as the terrain file frames its
// sub-sections; the load's answer, or false when the bytes do not open.
template <typename T>
bool Load(T& o, const uint8_t* pData, uint32 iSize, uint8 iVersion, bool& bOpened)
{
    std::string sFramed(4, '\0');
    for (int i = 0; i < 4; i++) sFramed[i] = (char)(iSize >> (8 * i));
    sFramed.append(reinterpret_cast<const char*>(pData), iSize);
    File oFile;
    bOpened = OpenRecord(oFile, Data(sFramed), (uint32)sFramed.size());
    if (!bOpened) return false;
    oFile.BeginReadSection();
    const bool bLoaded = o.Load(oFile, iVersion);
    oFile.EndReadSection();
    return bLoaded;
}

// Loads, saves, loads the save and saves again: both saves agree.
template <typename T>
void RoundTripLayer(const uint8_t* pData, uint32 iSize, uint8 iVersion)
{
    T o;
    bool bOpened = false;
    if (!Load(o, pData, iSize, iVersion, bOpened)) return;
    T oCopy;
    oCopy.Copy(o);
    const std::string sFirst = SavedRecord(oCopy, WorkPath());
    T oAgain;
    Check(Load(oAgain, Data(sFirst), (uint32)sFirst.size(), kNewestVersion, bOpened));
    Check(SavedRecord(oAgain, WorkPath()) == sFirst);
}

bool SameAnchors(const TerrainChunk& a, const TerrainChunk& b)
{
    const TerrainChunk::VegetationTable& ta = a.GetVegetationTable();
    const TerrainChunk::VegetationTable& tb = b.GetVegetationTable();
    if (ta.GetCount() != tb.GetCount()) return false;
    for (uint32 i = 0; i < ta.GetCount(); i++)
    {
        const auto& aa = ta.GetAt(i).aAnchors;
        const auto& ab = tb.GetAt(i).aAnchors;
        if (ta.GetKeyAt(i) != tb.GetKeyAt(i) || aa.GetCount() != ab.GetCount()) return false;
        for (uint32 k = 0; k < aa.GetCount(); k++)
        {
            if (memcmp(&aa[k].vPosition, &ab[k].vPosition, sizeof(Vector3)) != 0 ||
                memcmp(aa[k].aAxes, ab[k].aAxes, 9) != 0 || aa[k].cColor != ab[k].cColor)
                return false;
        }
    }
    return true;
}

void RoundTripChunk(const uint8_t* pData, uint32 iSize, uint8 iVersion)
{
    TerrainChunk o;
    bool bOpened = false;
    if (!Load(o, pData, iSize, iVersion, bOpened)) return;
    Check((o.GetFlags() & TerrainChunk::kModifiedFlags) == 0);

    TerrainChunk oCopy;
    oCopy.Copy(o);
    Check(SameAnchors(o, oCopy));
    for (uint32 i = 0; i < oCopy.GetVegetationTable().GetCount(); i++)
        oCopy.UpdateVegetationLayer(Vector3(1.0f, 2.0f, 3.0f), i);

    const std::string sFirst = SavedRecord(o, WorkPath());
    TerrainChunk oAgain;
    Check(Load(oAgain, Data(sFirst), (uint32)sFirst.size(), kNewestVersion, bOpened));
    Check(oAgain.GetFlags() == o.GetFlags());
    Check(oAgain.GetAlbedoTextureName() == o.GetAlbedoTextureName());
    Check(oAgain.GetNormalTextureName() == o.GetNormalTextureName());
    Check(oAgain.GetLightTextureName() == o.GetLightTextureName());
    Check(oAgain.GetGeometryMap().GetSize() == o.GetGeometryMap().GetSize());
    Check(SameAnchors(o, oAgain));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFF0u) return 0;
    const uint8 iVersion = pData[0];
    const uint32 iRecordSize = (uint32)iSize - 1;
    RoundTripChunk(pData + 1, iRecordSize, iVersion);
    RoundTripLayer<TerrainMaterialLayer>(pData + 1, iRecordSize, iVersion);
    RoundTripLayer<TerrainVegetationLayer>(pData + 1, iRecordSize, iVersion);
    RoundTripLayer<TerrainRoadLayer>(pData + 1, iRecordSize, iVersion);
    return 0;
}
