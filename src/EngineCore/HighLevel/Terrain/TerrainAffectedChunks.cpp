//------------------------------------------------------------------------------
// Terrain affected chunks: list, copy and record.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/TerrainAffectedChunks.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps a layer's chunks in two containers that must agree: an array with the order of adding and
// a hash table of masks keyed by chunk index. Contains and GetMask ask the table, while Save and
// Copy walk the array, so Add takes its table entry back out when the array cannot grow. Copy and
// Load empty the list first and rebuild it through Add, which makes the index limit hold for them
// too. A Load that fails partway leaves the entries read so far in place.
bool TerrainAffectedChunks::Add(uint32 iChunk)
{
    // The record stores each index in 16 bits: a larger one would be saved
    // as another chunk.
    if (iChunk > kMaxChunkIndex)
    {
        Log::WarningF(Log::kCategoryGame, "Refused terrain chunk index %u: the largest a layer keeps is %u",
                      (unsigned)iChunk, (unsigned)kMaxChunkIndex);
        return false;
    }
    if (!oMasks.AddEmpty(iChunk)) return false;
    if (aChunks.Add(iChunk) >= 0) return true;
    oMasks.Remove(iChunk);
    return false;
}

void TerrainAffectedChunks::Remove(uint32 iChunk)
{
    aChunks.Remove(iChunk);
    oMasks.Remove(iChunk);
}

void TerrainAffectedChunks::RemoveAll()
{
    aChunks.RemoveAll(true);
    oMasks.RemoveAll(true);
}

bool TerrainAffectedChunks::Copy(const TerrainAffectedChunks& oSource)
{
    // Emptying the list below would otherwise empty the source before it is read.
    if (&oSource == this) return true;
    RemoveAll();
    if (!aChunks.Reserve(oSource.aChunks.GetCount())) return false;
    bool bWhole = true;
    for (uint32 k = 0; k < oSource.aChunks.GetCount(); k++)
    {
        const uint32 iChunk = oSource.aChunks[k];
        if (!Add(iChunk))
        {
            // One chunk that cannot be added does not stop the rest: the loop goes on, and false
            // tells the caller that the copy is partial.
            bWhole = false;
            continue;
        }
        const TerrainMaskMap* pSource = oSource.GetMask(iChunk);
        if (pSource && !GetMask(iChunk)->Copy(*pSource)) bWhole = false;
    }
    return bWhole;
}

void TerrainAffectedChunks::Save(File& oFile)
{
    oFile << (uint16)aChunks.GetCount();
    for (uint32 k = 0; k < aChunks.GetCount(); k++)
    {
        oFile << (uint16)aChunks[k];
        TerrainMaskMap* pMask = GetMask(aChunks[k]);
        if (pMask)
            pMask->Save(oFile);
        else
            oFile << (uint8)0;
    }
}

bool TerrainAffectedChunks::Load(File& oFile, bool bWithMasks, const char* pRecord)
{
    RemoveAll();
    if (TerrainGrid::BytesLeft(oFile) < 2)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s is cut short before its affected chunks", pRecord);
        return false;
    }
    uint16 iCount = 0;
    oFile >> iCount;
    // An index, and a mask size byte at least.
    const uint32 iLeast = bWithMasks ? 3 : 2;
    // Checked before storage is reserved for the count: 100 chunks need at least 300 bytes with
    // masks and 200 without.
    if ((uint32)iCount * iLeast > TerrainGrid::BytesLeft(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: %u affected chunks do not fit in the record", pRecord,
                    (uint32)iCount);
        return false;
    }
    if (!aChunks.Reserve(iCount))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: not enough memory for its affected chunks", pRecord);
        return false;
    }
    for (uint32 k = 0; k < iCount; k++)
    {
        uint16 iChunk = 0;
        oFile >> iChunk;
        // A repeated chunk's mask is loaded into this scratch map and dropped: its bytes must
        // still be consumed, or the next index would be read from the middle of a mask.
        TerrainMaskMap oRepeated;
        TerrainMaskMap* pMask = &oRepeated;
        if (Contains(iChunk))
        {
            Log::WarningF(Log::kCategoryLoadSave, "%s lists chunk %u twice: the repeat is ignored", pRecord,
                          (uint32)iChunk);
        }
        else if (Add(iChunk))
            pMask = GetMask(iChunk);
        else
        {
            Log::ErrorF(Log::kCategoryLoadSave, "%s: not enough memory for its affected chunks", pRecord);
            return false;
        }
        if (bWithMasks && !pMask->Load(oFile)) return false;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
