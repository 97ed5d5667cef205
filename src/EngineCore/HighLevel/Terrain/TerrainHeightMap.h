//------------------------------------------------------------------------------
// A rectangular grid of float heights, kept as a resource of its own (type
// 23, "HeightMaps/<name>.hmp"). The terrain's geometry modifiers read it.
// Sample (x, y) is value x + y x width; sample k covers the cell from k / w
// to (k + 1) / w. A map without values reads as 1 everywhere.
//
// File, after the shared resource header (version 0), little-endian: width,
// height and unit size as uint16, two bytes carried unchanged, a uint32 value
// count, then the values as floats.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class TerrainHeightMap : public Resource
{
public:
    static const uint8 kFileVersion = 0;

    TerrainHeightMap();

    // A new empty map with one reference; false, with null and a logged
    // error, when memory runs out.
    static bool Create(TerrainHeightMap** ppHeightMap);

    void Release() override;
    // A file that does not load leaves the map as it was (empty when its
    // values found no memory).
    bool Load() override;
    // The file's values replace the ones in memory.
    bool Reload() override { return Load(); }
    bool Save() override;

    // Values of a new size are 0; false, with an empty map, when the
    // storage cannot grow.
    bool SetSize(uint16 iNewWidth, uint16 iNewHeight);
    bool SetUnitSize(uint16 iNewUnitSize);
    // Ignored beyond the map and on a map without values.
    void SetValue(uint16 x, uint16 y, float fValue);
    void Clear(float fValue);
    // Over all values, from the start values of TerrainGrid, which a map
    // without values leaves.
    void FindValueRange(float& fMin, float& fMax) const;
    // Bilinear at fractions a (along x) and b (along y); 1 on a map without
    // values.
    float GetInterpolatedValue(float a, float b) const;

    uint16 GetWidth() const { return iWidth; }
    uint16 GetHeight() const { return iHeight; }
    uint16 GetUnitSize() const { return iUnitSize; }
    // 0 beyond the map.
    float GetValue(uint16 x, uint16 y) const;
    const Array<float, TerrainGrid::kMemoryCategory>& GetValues() const { return aValues; }
    uint8 GetExtraByte1() const { return iExtraByte1; }
    uint8 GetExtraByte2() const { return iExtraByte2; }
    void SetExtraBytes(uint8 i1, uint8 i2)
    {
        iExtraByte1 = i1;
        iExtraByte2 = i2;
    }

private:
    bool HasValues() const { return iWidth != 0 && iHeight != 0; }

    uint16 iWidth;
    uint16 iHeight;
    uint16 iUnitSize;
    uint8 iExtraByte1;
    uint8 iExtraByte2;
    Array<float, TerrainGrid::kMemoryCategory> aValues;
};

} // namespace EngineCore
} // namespace Torvane
