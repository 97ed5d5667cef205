//------------------------------------------------------------------------------
// The visibility set of one sector.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Allocates, frees and writes the bit block that each set owns; a new block is zeroed, so every
// sector starts hidden until marked.
bool SceneSectorPVS::Create(uint32 n)
{
    // Goes before the size check, so a refused call also drops the old block.
    Destroy();
    if (n < kMinSectorCount) return false;
    const uint32 iBytes = GetByteCountFor(n);
    if (!Memory::AllocArray(pBlock, iBytes, false, __FILE__, __LINE__, 0))
    {
        pBlock = nullptr;
        return false;
    }
    memset(pBlock, 0, iBytes);
    iSize = iBytes;
    return true;
}

void SceneSectorPVS::Destroy()
{
    if (pBlock) Memory::FreeArray(pBlock, false);
    // Lets a later Create or the destructor call this again without a double free.
    pBlock = nullptr;
    iSize = 0;
}

void SceneSectorPVS::SetSectorVisible(uint32 j, bool bVisible)
{
    // The bound is in whole bytes: a set for 9 sectors has 2, so j up to 15 passes.
    if (!pBlock || j / 8 >= iSize) return;
    const uint8 iBit = (uint8)(1u << (j % 8));
    if (bVisible) pBlock[j / 8] |= iBit;
    else pBlock[j / 8] &= (uint8)~iBit;
}

} // namespace EngineCore
} // namespace Torvane
