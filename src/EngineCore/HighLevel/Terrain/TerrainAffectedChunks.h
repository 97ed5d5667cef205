//------------------------------------------------------------------------------
// The chunks a terrain layer acts on, in the order they were added, each with
// the mask map that limits the layer on that chunk.
//
// Record, inside the layer records: uint16 count, then per chunk its uint16
// index and, when the record's version has them, its mask map record.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGrid.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Torvane
{
namespace EngineCore
{

class File;

// The four values of a layer's height or slope range, in the order given.
inline void SetTerrainLayerRange(float* p, float a, float b, float c, float d)
{
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

class TerrainAffectedChunks
{
public:
    typedef IntegerHashTable<TerrainMaskMap, TerrainGrid::kMemoryCategory> MaskTable;

    const Array<uint32, TerrainGrid::kMemoryCategory>& GetChunks() const { return aChunks; }
    const MaskTable& GetMasks() const { return oMasks; }
    // Null when the chunk has no mask.
    TerrainMaskMap* GetMask(uint32 iChunk) { return oMasks.Get(iChunk); }
    const TerrainMaskMap* GetMask(uint32 iChunk) const { return oMasks.Get(iChunk); }
    bool Contains(uint32 iChunk) const { return oMasks.Contains(iChunk); }

    // The record's indices are 16 bits wide.
    static const uint32 kMaxChunkIndex = 0xFFFF;

    // Appends the chunk with an empty mask; false when it is listed already
    // or the storage cannot grow, and with a warning for an index beyond
    // kMaxChunkIndex.
    bool Add(uint32 iChunk);
    // The chunk and its mask; nothing when it is not listed.
    void Remove(uint32 iChunk);
    void RemoveAll();
    // The source's chunks, each with a copy of its mask; false, with what
    // could be copied, when the storage cannot grow.
    bool Copy(const TerrainAffectedChunks& oSource);

    // Every mask is written, an empty one for a chunk that has none.
    void Save(File& oFile);
    // Into an emptied list. A chunk listed twice, which the writer never
    // does, is read past with a warning. False, with a logged error naming
    // the record, when the count cannot fit the bytes left, a mask does not
    // load or the storage cannot grow.
    bool Load(File& oFile, bool bWithMasks, const char* pRecord);

private:
    Array<uint32, TerrainGrid::kMemoryCategory> aChunks;
    MaskTable oMasks;
};

} // namespace EngineCore
} // namespace Torvane
