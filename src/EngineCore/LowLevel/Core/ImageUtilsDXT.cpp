//------------------------------------------------------------------------------
// S3TC (DXT1, DXT3, DXT5) block decoding in software, for drivers that cannot
// take the blocks themselves. Endpoint colours expand with their low bits
// left 0, as R5G6B5 pixels do everywhere in the engine.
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

// Turns S3TC blocks into packed pixel rows: R, G, B for DXT1, and R, G, B, A for the two kinds
// with alpha. The public decompress functions differ only in the Kind they pass to DecodeBlocks,
// which checks the input size and then walks the blocks row by row. For each block it builds a
// colour palette, plus 16 alphas unless the kind is DXT1, and looks the pixels up by index. No
// state is kept between calls.
enum Kind
{
    kKindDXT1,
    kKindDXT3,
    kKindDXT5,
};

void ColourPalette(const uint8* pBlock, bool bAlwaysFourColours, uint8 aPalette[4][3])
{
    const uint32 c0 = ReadLE16(pBlock), c1 = ReadLE16(pBlock + 2);
    const uint32 a0[3] = {(c0 & 0xF800) >> 8, (c0 & 0x07E0) >> 3, (c0 << 3) & 0xFF};
    const uint32 a1[3] = {(c1 & 0xF800) >> 8, (c1 & 0x07E0) >> 3, (c1 << 3) & 0xFF};
    // The order of the packed endpoints selects the mode; equal endpoints give three colours plus
    // black. DXT1 output has no alpha, so index 3 is then plain black.
    const bool bFour = bAlwaysFourColours || c0 > c1;
    for (int k = 0; k < 3; k++)
    {
        aPalette[0][k] = (uint8)a0[k];
        aPalette[1][k] = (uint8)a1[k];
        // The + 1 rounds the thirds to nearest: 248 and 0 give 165 here and 83 below.
        aPalette[2][k] = (uint8)(bFour ? (2 * a0[k] + a1[k] + 1) / 3 : (a0[k] + a1[k]) >> 1);
        aPalette[3][k] = (uint8)(bFour ? (a0[k] + 2 * a1[k] + 1) / 3 : 0);
    }
}

void AlphaPalette(uint32 a0, uint32 a1, uint8 aPalette[8])
{
    aPalette[0] = (uint8)a0;
    aPalette[1] = (uint8)a1;
    // Endpoint order picks the mode here too: six blends, or four plus fixed 0 and 255. With 255
    // and 0 the first blend is (6 * 255 + 3) / 7 = 219.
    if (a0 > a1)
    {
        for (uint32 i = 1; i < 7; i++) aPalette[i + 1] = (uint8)(((7 - i) * a0 + i * a1 + 3) / 7);
        return;
    }
    for (uint32 i = 1; i < 5; i++) aPalette[i + 1] = (uint8)(((5 - i) * a0 + i * a1 + 2) / 5);
    aPalette[6] = 0;
    aPalette[7] = 255;
}

// The 16 alphas of a DXT3 or DXT5 block, row after row.
void BlockAlphas(Kind eKind, const uint8* pBlock, uint8 aAlpha[16])
{
    if (eKind == kKindDXT3)
    {
        for (uint32 y = 0; y < 4; y++)
        {
            const uint32 iRow = ReadLE16(pBlock + 2 * y);
            // Multiplying by 17 spreads 0..15 over 0..255 exactly: 8 becomes 136, 15 becomes 255.
            for (uint32 x = 0; x < 4; x++) aAlpha[4 * y + x] = (uint8)(((iRow >> (4 * x)) & 0xF) * 17);
        }
        return;
    }
    uint8 aPalette[8];
    AlphaPalette(pBlock[0], pBlock[1], aPalette);
    // Two groups of 24 bits, eight 3-bit indices each, lowest bits first.
    for (uint32 iHalf = 0; iHalf < 2; iHalf++)
    {
        // Skips the two endpoint bytes; the second half starts at byte 5 and covers rows 2 and 3.
        const uint8* p = pBlock + 2 + 3 * iHalf;
        const uint32 iBits = (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16);
        for (uint32 k = 0; k < 8; k++) aAlpha[8 * iHalf + k] = aPalette[(iBits >> (3 * k)) & 7];
    }
}

bool DecodeBlocks(Kind eKind, uint32 iWidth, uint32 iHeight, const void* pBlocks, uint32 iSize, void* pOutput)
{
    if (!pBlocks || !pOutput) return false;
    const uint32 iBlocksX = (iWidth + 3) / 4, iBlocksY = (iHeight + 3) / 4;
    const uint32 iBlockBytes = eKind == kKindDXT1 ? 8 : 16;
    // Needs 64 bits: 65535 x 65535 pixels in 16-byte blocks take 2^32 bytes. Surplus input is
    // ignored, and a zero dimension succeeds without writing.
    if ((uint64)iBlocksX * iBlocksY * iBlockBytes > iSize) return false;

    // Output bytes per pixel. The size of pOutput is not checked: the caller must provide width x
    // height x n bytes.
    const uint32 n = eKind == kKindDXT1 ? 3 : 4;
    const uint8* pIn = static_cast<const uint8*>(pBlocks);
    uint8* pOut = static_cast<uint8*>(pOutput);
    for (uint32 by = 0; by < iBlocksY; by++)
    {
        for (uint32 bx = 0; bx < iBlocksX; bx++, pIn += iBlockBytes)
        {
            uint8 aAlpha[16];
            if (eKind != kKindDXT1) BlockAlphas(eKind, pIn, aAlpha);
            const uint8* pColour = eKind == kKindDXT1 ? pIn : pIn + 8;
            uint8 aPalette[4][3];
            ColourPalette(pColour, eKind != kKindDXT1, aPalette);
            const uint32 iIndices = ReadLE32(pColour + 4);
            // Edge blocks are stored whole but clipped here: at width 5, the second block writes
            // only its first column.
            for (uint32 y = 0; y < 4 && 4 * by + y < iHeight; y++)
            {
                uint8* pRow = pOut + ((uint64)(4 * by + y) * iWidth + 4 * bx) * n;
                for (uint32 x = 0; x < 4 && 4 * bx + x < iWidth; x++)
                {
                    // Two bits per pixel, lowest first: x = 2, y = 1 reads bits 12 and 13.
                    const uint8* pColourOut = aPalette[(iIndices >> (2 * (4 * y + x))) & 3];
                    pRow[x * n + 0] = pColourOut[0];
                    pRow[x * n + 1] = pColourOut[1];
                    pRow[x * n + 2] = pColourOut[2];
                    if (n == 4) pRow[x * n + 3] = aAlpha[4 * y + x];
                }
            }
        }
    }
    return true;
}

} // namespace

bool ImageUtils::DecompressDXT1(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                                void* pOutput)
{
    return DecodeBlocks(kKindDXT1, iWidth, iHeight, pBlocks, iSize, pOutput);
}

bool ImageUtils::DecompressDXT3(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                                void* pOutput)
{
    return DecodeBlocks(kKindDXT3, iWidth, iHeight, pBlocks, iSize, pOutput);
}

bool ImageUtils::DecompressDXT5(uint16 iWidth, uint16 iHeight, const void* pBlocks, uint32 iSize,
                                void* pOutput)
{
    return DecodeBlocks(kKindDXT5, iWidth, iHeight, pBlocks, iSize, pOutput);
}

bool ImageUtils::CompressDXT1(uint32, uint32, uint32, const void*, void*)
{
    return true;
}

bool ImageUtils::CompressDXT5(uint32, uint32, uint32, const void*, void*)
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
