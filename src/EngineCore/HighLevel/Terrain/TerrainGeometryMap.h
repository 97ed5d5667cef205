//------------------------------------------------------------------------------
// The height field of one terrain chunk: a square grid of n x n samples, each
// a height and a unit normal packed into three signed bytes, plus an optional
// grid of relaxed texture coordinates that stretch with the slope.
//
// Sample (i, j) is element i + j x n. In the terrain's frame the column index
// i runs along z and the row index j along x; stored normals are world-frame
// normals. Samples sit on the grid's corners: sample k at fraction k / (n - 1).
//
// The record, inside a chunk's record, stores heights as 0.01 steps above the
// lowest one when the range allows, and normals as x and z bytes (y is
// rebuilt), optionally on the border samples only.
//
// Index:
//   size and samples   SetSize, SetHeight, SetNormal, Clear, Get...
//   lookups            GetInterpolatedHeight, ...Normal, ...RelaxedUV
//   computing          ComputeMin/MaxHeight, ComputeNormals, ComputeRelaxedUVs
//   record             Save, Load, Copy
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class TerrainGeometryMap
{
public:
    enum StorageFlag : uint8
    {
        kStorageHeightsUInt8 = 0x01,
        kStorageHeightsUInt16 = 0x02,
        // Normals stored for the border samples only; the interior ones are
        // rebuilt from the heights on load.
        kStorageBorderNormalsOnly = 0x08,
    };

    static const uint8 kRecordVersion = 1;

    struct Element
    {
        float fHeight;
        int8 iNormalX;
        int8 iNormalY;
        int8 iNormalZ;
    };

    TerrainGeometryMap();

    //--------------------------------------------------------------------------
    // Size and samples. Writes on an empty map are ignored, and so are
    // indices beyond the map.
    //--------------------------------------------------------------------------
    // Samples of a new size are 0 with a zero normal; false, with an empty
    // map, when the storage cannot grow.
    bool SetSize(uint8 n);
    bool SetUnitSize(uint8 iUnitSize);
    void SetHeight(uint8 i, uint8 j, float fHeight);
    // Components in -1..1.
    void SetNormal(uint8 i, uint8 j, const Vector3& vNormal);
    void SetRelaxedUV(uint8 i, uint8 j, const Vector2& vUV);
    void Clear(float fHeight, const Vector3& vNormal);

    uint8 GetSize() const { return iSize; }
    uint8 GetUnitSize() const { return iUnitSize; }
    uint8 GetStorageFlags() const { return iStorageFlags; }
    // The terrain's save decides whether normals are kept on the border only.
    void SetStorageFlags(uint8 iFlags) { iStorageFlags = iFlags; }
    uint8 GetExtraByte() const { return iExtraByte; }
    void SetExtraByte(uint8 i) { iExtraByte = i; }
    const Array<Element, TerrainGrid::kMemoryCategory>& GetElements() const { return aElements; }
    const Array<Vector2, TerrainGrid::kMemoryCategory>& GetRelaxedUVs() const { return aRelaxedUVs; }

    // 0 on an empty map.
    float GetHeight(uint8 i, uint8 j) const;
    // Unpacked; (0, 0, 0) on an empty map.
    Vector3 GetNormal(uint8 i, uint8 j) const;

    //--------------------------------------------------------------------------
    // Bilinear lookups at fractions a (along i) and b (along j), both 0..1
    //--------------------------------------------------------------------------
    // 0 on an empty map.
    float GetInterpolatedHeight(float a, float b) const;
    // Normalised; (0, 1, 0) on an empty map.
    Vector3 GetInterpolatedNormal(float a, float b) const;
    // Both of the above from one lookup of the four samples.
    void GetInterpolatedHeightAndNormal(float a, float b, float& fHeight, Vector3& vNormal) const;
    // (0, 0) without relaxed coordinates.
    Vector2 GetInterpolatedRelaxedUV(float a, float b) const;

    //--------------------------------------------------------------------------
    // Computing
    //--------------------------------------------------------------------------
    // An empty map answers the start values of TerrainGrid.
    float ComputeMinHeight() const;
    float ComputeMaxHeight() const;
    // From the heights, over every sample or the interior ones only.
    void ComputeNormals(bool bInteriorOnly);
    // Texture coordinates that stretch with the slope, relaxed over the
    // interior samples. A map under 2 samples a side, or of unit size 0,
    // gets (0, 0) everywhere.
    void ComputeRelaxedUVs(uint16 iIterations);

    //--------------------------------------------------------------------------
    // Record
    //--------------------------------------------------------------------------
    // Rounds the heights to 0.01 in place first; true.
    bool Save(File& oFile);
    // Into a freshly reset map. A sample count that is not n x n is read past
    // and leaves the map empty (true, with a logged error); a record cut
    // short or storage that cannot grow fails (false, empty map).
    bool Load(File& oFile);
    // Everything but the relaxed coordinates.
    void Copy(const TerrainGeometryMap& oSource);

    // trunc(127 x c), c clamped to -1..1 and NaN taken as 0; and back.
    static int8 PackNormalComponent(float c);
    static float UnpackNormalComponent(int8 i) { return (float)i * 0.007874016f; }

private:
    bool IsIndexInMap(uint8 i, uint8 j) const { return i < iSize && j < iSize; }
    uint32 IndexOf(uint8 i, uint8 j) const { return (uint32)i + (uint32)j * iSize; }
    Vector3 UnpackNormal(uint32 k) const;
    // The three packed components, unscaled.
    Vector3 RawNormal(uint32 k) const;
    void Reset();

    uint8 iSize;
    uint8 iUnitSize;
    uint8 iStorageFlags;
    uint8 iExtraByte;
    Array<Element, TerrainGrid::kMemoryCategory> aElements;
    Array<Vector2, TerrainGrid::kMemoryCategory> aRelaxedUVs;
};

} // namespace EngineCore
} // namespace Torvane
