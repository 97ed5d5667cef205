//------------------------------------------------------------------------------
// Terrain material layer: defaults, copy and record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Sets a material layer's defaults, copies it and moves it to and from its record. Save writes
// only the newest layout, while Load walks the same order and skips what the given version lacks,
// so a new item has to go into both at the same place, behind a version test in Load. Items an old
// record lacks keep the values set here when the layer is new.
TerrainMaterialLayer::TerrainMaterialLayer()
    : iValue(0), iFlags(0), iOperator(0), aTextures{nullptr, nullptr}, cColor(0xFFFFFFFFu),
      vUVOffset(0.0f, 0.0f), vUVScale(1.0f, 1.0f),
      fSoftness(0.0f), aHeightRange{-10000.0f, 10000.0f, 0.0f, 0.0f}, aSlopeRange{0.0f, 1.0f, 0.0f, 0.0f},
      iRelaxingIterations(0)
{
}

TerrainMaterialLayer::~TerrainMaterialLayer()
{
    for (Resource*& p : aTextures)
    {
        if (p) p->Release();
        p = nullptr;
    }
}

// The texture pointers stay out, since both destructors would otherwise release the same
// reference.
void TerrainMaterialLayer::Copy(const TerrainMaterialLayer& o)
{
    // Also keeps memcpy from being given overlapping ranges.
    if (&o == this) return;
    iValue = o.iValue;
    iFlags = o.iFlags;
    iOperator = o.iOperator;
    sAlbedoMapName = o.sAlbedoMapName;
    sNormalMapName = o.sNormalMapName;
    cColor = o.cColor;
    vUVOffset = o.vUVOffset;
    vUVScale = o.vUVScale;
    fSoftness = o.fSoftness;
    memcpy(aHeightRange, o.aHeightRange, sizeof aHeightRange);
    memcpy(aSlopeRange, o.aSlopeRange, sizeof aSlopeRange);
    iRelaxingIterations = o.iRelaxingIterations;
    oAffectedChunks.Copy(o.oAffectedChunks);
    sName = o.sName;
}

bool TerrainMaterialLayer::Save(File& oFile)
{
    oFile << iValue << iOperator << iFlags << sAlbedoMapName << sNormalMapName << vUVOffset << vUVScale;
    for (float f : aSlopeRange) oFile << f;
    for (float f : aHeightRange) oFile << f;
    oFile << fSoftness << iRelaxingIterations;
    oAffectedChunks.Save(oFile);
    oFile << sName << cColor;
    return true;
}

bool TerrainMaterialLayer::Load(File& oFile, uint8 iVersion)
{
    // A version 10 record, for example, gives the operator and all four slope values, but leaves
    // height range, softness, relaxing iterations, name and colour as they were.
    oFile >> iValue;
    if (iVersion > 5) oFile >> iOperator;
    oFile >> iFlags >> sAlbedoMapName >> sNormalMapName >> vUVOffset >> vUVScale;
    if (iVersion <= 3)
    {
        // Read only to move past 12 bytes, so that the items after them line up.
        uint32 iUnused = 0;
        oFile >> iUnused >> iUnused >> iUnused;
    }
    // The slope range grew in two steps: version 7 holds three values and leaves the fourth
    // untouched.
    if (iVersion > 6) oFile >> aSlopeRange[0] >> aSlopeRange[1] >> aSlopeRange[2];
    if (iVersion > 7) oFile >> aSlopeRange[3];
    if (iVersion > 23)
    {
        for (float& f : aHeightRange) oFile >> f;
        oFile >> fSoftness;
    }
    if (iVersion > 24) oFile >> iRelaxingIterations;
    if (!oAffectedChunks.Load(oFile, iVersion > 27, "Terrain material layer record")) return false;
    if (iVersion > 14) oFile >> sName;
    if (iVersion > 15) oFile >> cColor;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
