//------------------------------------------------------------------------------
// A square grid of byte weights (0..255 for 0..1) that limits where a terrain
// layer or geometry modifier acts on one chunk. Sample (i, j) is byte
// i + j x n; sample k covers the cell from k / n to (k + 1) / n. An empty mask
// reads as 1 everywhere, and a mask of all 255 is saved as the empty one.
//
// Record, embedded in the layer and modifier records: uint8 n, then the
// n x n weights when n is not 0.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class TerrainMaskMap
{
public:
    TerrainMaskMap() : iSize(0) {}

    // Weights of a new size are 0; false, with an empty mask, when the
    // storage cannot grow.
    bool SetSize(uint8 n);
    // Empties the weights, then takes the source's size and bytes; false,
    // with an empty mask, when the storage cannot grow.
    bool Copy(const TerrainMaskMap& oSource);
    // A mask of all 255 becomes empty first. True.
    bool Save(File& oFile);
    // True, unless the record is cut short or the storage cannot grow (then
    // false with a logged error and an empty mask).
    bool Load(File& oFile);
    // Bilinear weight / 255 at fractions a (along i) and b (along j); 1 on an
    // empty mask.
    float GetInterpolatedValue(float a, float b) const;

    uint8 GetSize() const { return iSize; }
    // Weights beyond the mask are ignored, and read as 0.
    void SetWeight(uint8 i, uint8 j, uint8 iWeight);
    uint8 GetWeight(uint8 i, uint8 j) const;
    const Array<uint8, TerrainGrid::kMemoryCategory>& GetWeights() const { return aWeights; }

private:
    void MakeEmpty();

    uint8 iSize;
    Array<uint8, TerrainGrid::kMemoryCategory> aWeights;
};

} // namespace EngineCore
} // namespace Torvane
