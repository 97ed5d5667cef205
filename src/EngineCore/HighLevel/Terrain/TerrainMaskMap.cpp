//------------------------------------------------------------------------------
// Terrain mask map: size, copy, record and lookup.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Holds a square mask whose iSize and aWeights must agree, because the lookups index the array by
// iSize alone. Resizing, copying and loading therefore drop to the empty mask first and set iSize
// only once the storage is there, so a failure leaves nothing to index. Saving can change the mask
// too: one made up entirely of 255 is emptied, which GetInterpolatedValue still reads as 1.
void TerrainMaskMap::MakeEmpty()
{
    iSize = 0;
    aWeights.RemoveAll(true);
}

bool TerrainMaskMap::SetSize(uint8 n)
{
    // The same size keeps the present weights; only a change of size clears them.
    if (n == iSize) return true;
    iSize = 0;
    if (!TerrainGrid::ResizeCleared(aWeights, (uint32)n * n)) return false;
    iSize = n;
    return true;
}

bool TerrainMaskMap::Copy(const TerrainMaskMap& oSource)
{
    if (&oSource == this) return true;
    MakeEmpty();
    if (!aWeights.Reserve(oSource.aWeights.GetCount())) return false;
    aWeights.Append(oSource.aWeights);
    iSize = oSource.iSize;
    return true;
}

void TerrainMaskMap::SetWeight(uint8 i, uint8 j, uint8 iWeight)
{
    // Rows run along i: in a mask of size 4, sample (3, 2) is byte 3 + 2 * 4 = 11.
    if (i < iSize && j < iSize) aWeights[(uint32)i + (uint32)j * iSize] = iWeight;
}

uint8 TerrainMaskMap::GetWeight(uint8 i, uint8 j) const
{
    return i < iSize && j < iSize ? aWeights[(uint32)i + (uint32)j * iSize] : 0;
}

bool TerrainMaskMap::Save(File& oFile)
{
    bool bFull = iSize != 0;
    // Stops at the first weight that is not 255.
    for (uint32 k = 0; bFull && k < aWeights.GetCount(); k++) bFull = aWeights[k] == 255;
    if (bFull) MakeEmpty();
    oFile << iSize;
    if (iSize) oFile.WriteBuffer(aWeights.GetItems(), 1, aWeights.GetCount());
    return true;
}

bool TerrainMaskMap::Load(File& oFile)
{
    MakeEmpty();
    if (TerrainGrid::BytesLeft(oFile) < 1)
    {
        Log::Error(Log::kCategoryLoadSave, "Terrain mask map record is cut short");
        return false;
    }
    uint8 n = 0;
    oFile >> n;
    const uint32 iCount = (uint32)n * n;
    // Checked before SetSize, so a short record cannot cause an allocation; the largest n, 255,
    // asks for 65025 bytes.
    if (iCount > TerrainGrid::BytesLeft(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Terrain mask map record is cut short: %u weights do not fit", iCount);
        return false;
    }
    if (!SetSize(n))
    {
        Log::Error(Log::kCategoryLoadSave, "Not enough memory to load a terrain mask map");
        return false;
    }
    if (iCount) oFile.ReadBuffer(aWeights.GetItems(), 1, iCount);
    return true;
}

float TerrainMaskMap::GetInterpolatedValue(float a, float b) const
{
    if (iSize == 0) return 1.0f;
    const float f = TerrainGrid::CellBilinear(
        a, b, iSize, iSize, [this](uint32 i, uint32 j) { return (float)aWeights[i + j * iSize]; });
    // The factor is 1 / 255, so a weight of 51 gives 0.2.
    return f * 0.003921569f;
}

} // namespace EngineCore
} // namespace Torvane
