//------------------------------------------------------------------------------
// CRC-32 (IEEE 802.3, as in zlib): keys pack entries, checks pack tables and
// entries, and names cache files.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Crc32
{
public:
    // Fills aTable; the kernel calls it at start-up.
    static void Init();

    // Standard CRC-32 of the bytes (0 for none).
    static uint32 Compute(uint32 iLength, const void* pData);
    // The same over the characters before the terminator; null gives 0.
    static uint32 Compute(const char* pText);

    // One entry per byte value: the reflected polynomial 0x04C11DB7.
    static uint32 aTable[256];
};

} // namespace EngineCore
} // namespace Torvane
