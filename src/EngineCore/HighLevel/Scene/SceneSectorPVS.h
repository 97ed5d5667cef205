//------------------------------------------------------------------------------
// The visibility set of one sector: one bit per sector of the tree, set when
// something in that sector can be seen from somewhere in this one. Bit j is
// bit j mod 8 (least significant first) of byte j / 8. A set without a block
// carries no visibility information: readers then treat everything as
// visible.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class SceneSectorPVS
{
public:
    // Sets are made for trees of at least this many sectors.
    static constexpr uint32 kMinSectorCount = 8;

    SceneSectorPVS() : pBlock(nullptr), iSize(0) {}
    ~SceneSectorPVS() { Destroy(); }

    // A zeroed block for n sectors (ceil(n / 8) bytes), in place of any old
    // one. False, and no block, for fewer than 8 sectors or when memory is
    // short.
    bool Create(uint32 n);
    void Destroy();

    // Nothing without a block or past its end.
    void SetSectorVisible(uint32 j, bool bVisible);
    // False without a block or past its end.
    bool IsSectorVisible(uint32 j) const
    {
        return pBlock && j / 8 < iSize && (pBlock[j / 8] & (1u << (j % 8))) != 0;
    }

    bool HasBlock() const { return pBlock != nullptr; }
    // Null without a block.
    uint8* GetBlock() { return pBlock; }
    const uint8* GetBlock() const { return pBlock; }
    // Bytes in the block, 0 without one.
    uint32 GetByteCount() const { return iSize; }
    // ceil(n / 8), the size of a set for n sectors.
    static uint32 GetByteCountFor(uint32 n) { return n / 8 + (n % 8 ? 1 : 0); }

private:
    // Sets live in the sector array, which moves its elements bitwise; they
    // are never copied by value.
    SceneSectorPVS(const SceneSectorPVS&) = delete;
    SceneSectorPVS& operator=(const SceneSectorPVS&) = delete;

    uint8* pBlock;
    uint32 iSize;
};

} // namespace EngineCore
} // namespace Torvane
