//------------------------------------------------------------------------------
// ETC1 block decoding (as OpenGL ES defines the format): 4 x 4 pixels per
// 8-byte block, two base colours, each modulated by a table of offsets.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

// Offsets by table codeword and pixel index (index = msb x 2 + lsb).
const int32 aModifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

inline int32 Expand4(uint32 v)
{
    return (int32)((v << 4) | v);
}
inline int32 Expand5(uint32 v)
{
    return (int32)((v << 3) | (v >> 2));
}
// A 3-bit two's complement difference.
inline int32 Delta3(uint32 v)
{
    return v >= 4 ? (int32)v - 8 : (int32)v;
}
inline uint8 Clamp(int32 v)
{
    return (uint8)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Writes the block's pixels that lie inside the image.
void DecodeBlock(const uint8* pBlock, uint8* pOut, uint32 iWidth, uint32 iHeight, uint32 x0, uint32 y0)
{
    const uint32 iHigh = ReadBE32(pBlock), iLow = ReadBE32(pBlock + 4);
    const bool bDifferential = (iHigh & 2) != 0, bFlip = (iHigh & 1) != 0;
    int32 aBase[2][3];
    for (uint32 c = 0; c < 3; c++)
    {
        // Red, green and blue fields start at bits 24, 16 and 8 of the high word.
        const uint32 iShift = 24 - 8 * c;
        if (bDifferential)
        {
            const uint32 iBase = (iHigh >> (iShift + 3)) & 31;
            aBase[0][c] = Expand5(iBase);
            // Out of range sums are invalid data; they wrap and stay in range.
            aBase[1][c] = Expand5((uint32)((int32)iBase + Delta3((iHigh >> iShift) & 7)) & 31);
        }
        else
        {
            aBase[0][c] = Expand4((iHigh >> (iShift + 4)) & 15);
            aBase[1][c] = Expand4((iHigh >> iShift) & 15);
        }
    }
    const uint32 aTables[2] = {(iHigh >> 5) & 7, (iHigh >> 2) & 7};

    for (uint32 y = 0; y < 4 && y0 + y < iHeight; y++)
    {
        for (uint32 x = 0; x < 4 && x0 + x < iWidth; x++)
        {
            // Pixel indices run down the columns.
            const uint32 i = x * 4 + y;
            const uint32 iIndex = (((iLow >> (i + 16)) & 1) << 1) | ((iLow >> i) & 1);
            const uint32 iSub = bFlip ? (y >= 2) : (x >= 2);
            const int32 iOffset = aModifiers[aTables[iSub]][iIndex];
            uint8* p = pOut + ((uint64)(y0 + y) * iWidth + x0 + x) * 3;
            for (uint32 c = 0; c < 3; c++) p[c] = Clamp(aBase[iSub][c] + iOffset);
        }
    }
}

} // namespace

bool ImageUtils::DecompressETC1(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                                void* pOutput)
{
    if (!pBlocks || !pOutput) return false;
    // Edge blocks count whole, as the data stores them; their pixels outside
    // the image are not written.
    const uint32 iBlocksX = ((uint32)iWidth + 3) / 4, iBlocksY = ((uint32)iHeight + 3) / 4;
    if ((uint64)iBlocksX * iBlocksY * 8 > iSize) return false;
    const uint8* pIn = static_cast<const uint8*>(pBlocks);
    uint8* pOut = static_cast<uint8*>(pOutput);
    for (uint32 by = 0; by < iBlocksY; by++)
        for (uint32 bx = 0; bx < iBlocksX; bx++, pIn += 8)
            DecodeBlock(pIn, pOut, iWidth, iHeight, 4 * bx, 4 * by);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
