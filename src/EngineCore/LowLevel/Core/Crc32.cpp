//------------------------------------------------------------------------------
// CRC-32. The checksum itself is libdeflate's, which computes the same value
// as the byte-wise table walk over aTable with carry-less multiplication,
// several times faster than zlib's crc32 on blocks of a few KB and more.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <cstring>
#include <libdeflate.h>

namespace Torvane
{
namespace EngineCore
{

uint32 Crc32::aTable[256];

namespace
{
uint32 Reflect(uint32 iValue, uint32 iBits)
{
    uint32 iResult = 0;
    for (uint32 i = 0; i < iBits; i++)
    {
        if (iValue & (1u << i)) iResult |= 1u << (iBits - 1 - i);
    }
    return iResult;
}
} // namespace

void Crc32::Init()
{
    const uint32 kPolynomial = 0x04C11DB7;
    for (uint32 i = 0; i < 256; i++)
    {
        uint32 iCrc = Reflect(i, 8) << 24;
        for (uint32 iBit = 0; iBit < 8; iBit++) iCrc = (iCrc << 1) ^ ((iCrc & 0x80000000u) ? kPolynomial : 0);
        aTable[i] = Reflect(iCrc, 32);
    }
}

uint32 Crc32::Compute(uint32 iLength, const void* pData)
{
    if (iLength == 0 || !pData) return 0;
    return libdeflate_crc32(0, pData, iLength);
}

uint32 Crc32::Compute(const char* pText)
{
    if (!pText) return 0;
    return Compute((uint32)strlen(pText), pText);
}

} // namespace EngineCore
} // namespace Torvane
