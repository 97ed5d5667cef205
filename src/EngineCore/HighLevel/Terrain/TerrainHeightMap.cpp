//------------------------------------------------------------------------------
// Terrain height map: the resource, its file, its values and lookup.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The highest version the header check lets through: a newer file is read
// as version 0 after a warning, its counts being checked like any other.
const uint8 kAnyVersion = 255;
} // namespace

// Starts with zero width and height, so lookups take their no-values path until SetSize or Load
// provides a grid.
TerrainHeightMap::TerrainHeightMap()
    : Resource(kTypeHeightMap), iWidth(0), iHeight(0), iUnitSize(1), iExtraByte1(0), iExtraByte2(0)
{
    AddFlags(kFlagCanBeSaved);
}

bool TerrainHeightMap::Create(TerrainHeightMap** ppHeightMap)
{
    *ppHeightMap = nullptr;
    if (!QEL_ALLOC(*ppHeightMap, true, 0) || !*ppHeightMap)
    {
        Log::Error(Log::kCategoryNone, "Not enougth memory to allocate height map.");
        return false;
    }
    return true;
}

// Drops one reference and frees the object when the count reaches zero, so a caller must not touch
// the map after giving up its last reference.
void TerrainHeightMap::Release()
{
    if (--iRefCount > 0) return;
    TerrainHeightMap* pThis = this;
    Memory::Free(pThis);
}

//------------------------------------------------------------------------------
// File
//------------------------------------------------------------------------------
bool TerrainHeightMap::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kAnyVersion)) return false;
    if (iVersion > kFileVersion)
        Log::WarningF(Log::kCategoryLoadSave,
                      "Trying to load resource file '%s' which has been saved in a more recent format",
                      GetName().GetBuffer());

    // Every count is checked before anything changes: a file that does not
    // load leaves the map as it was.
    uint16 w = 0, h = 0, iUnit = 0;
    uint8 e1 = 0, e2 = 0;
    uint32 iCount = 0;
    // The fixed fields take 12 bytes: three uint16 values, two single bytes and a uint32 count.
    // Checking first means none of them is read past the end.
    const bool bHeader = TerrainGrid::BytesLeft(oFile) >= 12;
    if (bHeader) oFile >> w >> h >> iUnit >> e1 >> e2 >> iCount;
    const char* pProblem = nullptr;
    // The product is taken in 64 bits because a count of 0x40000000 times 4 would wrap to 0 in 32
    // bits and pass. SetSize comes last in this chain since it is the first step that changes the
    // map.
    if (!bHeader || (uint64)iCount * 4 > TerrainGrid::BytesLeft(oFile)) pProblem = "is cut short";
    else if (iCount != (uint32)w * h) pProblem = "holds a value count other than width x height";
    else if (!SetSize(w, h)) pProblem = "is too large for the memory left";
    if (pProblem)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Height map file '%s' %s", GetName().GetBuffer(), pProblem);
        oFile.Close();
        return false;
    }
    oFile.ReadBuffer(aValues.GetItems(), 4, iCount);
    oFile.Close();
    // Set only after every check has passed, so a rejected file leaves the old unit size and extra
    // bytes in place.
    iUnitSize = iUnit;
    iExtraByte1 = e1;
    iExtraByte2 = e2;
    SetModified(false);
    return true;
}

bool TerrainHeightMap::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    // Load reads these fields back in this same order and with these widths, so a change here
    // needs a matching one there.
    oFile << iWidth << iHeight << iUnitSize << iExtraByte1 << iExtraByte2 << aValues.GetCount();
    oFile.WriteBuffer(aValues.GetItems(), 4, aValues.GetCount());
    const bool bClosed = oFile.Close();
    SetModified(false);
    return bClosed;
}

//------------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------------
bool TerrainHeightMap::SetSize(uint16 iNewWidth, uint16 iNewHeight)
{
    // An unchanged size returns early and keeps the current values; they are not zeroed.
    if (iNewWidth == iWidth && iNewHeight == iHeight) return true;
    // Zeroed before the resize so that a failure leaves dimensions that agree with the emptied
    // array.
    iWidth = iHeight = 0;
    if (!TerrainGrid::ResizeCleared(aValues, (uint32)iNewWidth * iNewHeight)) return false;
    iWidth = iNewWidth;
    iHeight = iNewHeight;
    return true;
}

bool TerrainHeightMap::SetUnitSize(uint16 iNewUnitSize)
{
    iUnitSize = iNewUnitSize;
    return true;
}

void TerrainHeightMap::SetValue(uint16 x, uint16 y, float fValue)
{
    // Both coordinates are tested, not just the index: at width 4, x = 4 in row 0 would land on
    // the first value of row 1.
    if (x < iWidth && y < iHeight) aValues[(uint32)x + (uint32)y * iWidth] = fValue;
}

float TerrainHeightMap::GetValue(uint16 x, uint16 y) const
{
    return x < iWidth && y < iHeight ? aValues[(uint32)x + (uint32)y * iWidth] : 0.0f;
}

void TerrainHeightMap::Clear(float fValue)
{
    for (uint32 k = 0; k < aValues.GetCount(); k++) aValues[k] = fValue;
}

void TerrainHeightMap::FindValueRange(float& fMin, float& fMax) const
{
    fMin = TerrainGrid::kMinStart;
    fMax = TerrainGrid::kMaxStart;
    for (uint32 k = 0; k < aValues.GetCount(); k++)
    {
        // Two separate tests, since the first value may have to set both extremes. A NaN fails
        // both and is skipped.
        if (aValues[k] < fMin) fMin = aValues[k];
        if (aValues[k] > fMax) fMax = aValues[k];
    }
}

float TerrainHeightMap::GetInterpolatedValue(float a, float b) const
{
    if (!HasValues()) return 1.0f;
    // With width 4, a = 0.625 gives position 2.5, an even blend of columns 2 and 3. From a = 0.75
    // on, column 3 is used alone.
    return TerrainGrid::CellBilinear(a, b, iWidth, iHeight,
                                     [this](uint32 x, uint32 y) { return aValues[x + y * iWidth]; });
}

} // namespace EngineCore
} // namespace Torvane
