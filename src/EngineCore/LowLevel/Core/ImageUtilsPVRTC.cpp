//------------------------------------------------------------------------------
// PVRTC 1 decoding (2 and 4 bits per pixel), written from the published
// description of the format.
//
// Each 64-bit block holds a 32-bit modulation word and a 32-bit colour word
// with two low-resolution colours A and B. A and B are upscaled bilinearly
// between the centres of neighbouring blocks (the texture wraps), and each
// pixel blends them by its modulation value: 0, 3/8, 5/8 or 1 of B. Blocks
// cover 4 x 4 pixels (4 bpp) or 8 x 4 pixels (2 bpp) and are stored in
// Morton order, so both sides are powers of two; images below 8 x 8 (16 x 8
// at 2 bpp) are stored at that size.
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

const uint32 kBlockHeight = 4;
// Modulation weights of B, in eighths, by 2-bit value.
const int32 aWeights[4] = {0, 3, 5, 8};

// A colour in 5, 5, 5 and 4 bits (red, green, blue, alpha).
struct Colour
{
    int32 r, g, b, a;
};

inline int32 Bits4To5(uint32 v)
{
    return (int32)((v << 1) | (v >> 3));
}
inline int32 Bits3To5(uint32 v)
{
    return (int32)((v << 2) | (v >> 1));
}

// Colour A, bits 1-15 of the colour word: opaque R5 G5 B4 when bit 15 is
// set, else A3 R4 G4 B3.
Colour ColourA(uint32 w)
{
    if (w & 0x8000) return {(int32)((w >> 10) & 31), (int32)((w >> 5) & 31), Bits4To5((w >> 1) & 15), 15};
    return {Bits4To5((w >> 8) & 15), Bits4To5((w >> 4) & 15), Bits3To5((w >> 1) & 7),
            (int32)(((w >> 12) & 7) << 1)};
}

// Colour B, bits 16-31: opaque R5 G5 B5 when bit 31 is set, else A3 R4 G4 B4.
Colour ColourB(uint32 w)
{
    if (w & 0x80000000u)
        return {(int32)((w >> 26) & 31), (int32)((w >> 21) & 31), (int32)((w >> 16) & 31), 15};
    return {Bits4To5((w >> 24) & 15), Bits4To5((w >> 20) & 15), Bits4To5((w >> 16) & 15),
            (int32)(((w >> 28) & 7) << 1)};
}

class Decoder
{
public:
    Decoder(const uint8* pData, bool b2Bit, uint32 iWidth, uint32 iHeight)
        : pData(pData), b2Bit(b2Bit), iBlockWidth(b2Bit ? 8 : 4), iWidth(iWidth), iHeight(iHeight),
          iBlocksX(iWidth / iBlockWidth), iBlocksY(iHeight / kBlockHeight)
    {
    }

    // One pixel of the (padded) image as R, G, B, A.
    void Pixel(uint32 x, uint32 y, uint8* pOut) const
    {
        Colour oA, oB;
        Upscaled(x, y, oA, oB);
        int32 iWeight;
        bool bPunchThrough;
        Modulation(x, y, iWeight, bPunchThrough);
        const int32 aA[4] = {oA.r, oA.g, oA.b, oA.a}, aB[4] = {oB.r, oB.g, oB.b, oB.a};
        for (int c = 0; c < 4; c++) pOut[c] = (uint8)((aA[c] * (8 - iWeight) + aB[c] * iWeight) / 8);
        if (bPunchThrough) pOut[3] = 0;
    }

private:
    // Morton order over the blocks: the bits of y on the even positions, of
    // x on the odd ones, as far as the shorter side goes; the rest of the
    // longer side's position above them.
    const uint8* Block(int64 bx, int64 by) const
    {
        const uint32 x = (uint32)(((bx % iBlocksX) + iBlocksX) % iBlocksX);
        const uint32 y = (uint32)(((by % iBlocksY) + iBlocksY) % iBlocksY);
        const uint32 iMinimum = iBlocksX < iBlocksY ? iBlocksX : iBlocksY;
        uint64 iIndex = 0;
        uint32 iBit = 1, iShift = 0;
        for (; iBit < iMinimum; iBit <<= 1, iShift++)
        {
            if (y & iBit) iIndex |= (uint64)1 << (2 * iShift);
            if (x & iBit) iIndex |= (uint64)1 << (2 * iShift + 1);
        }
        const uint32 iRest = iBlocksX > iBlocksY ? x : y;
        iIndex |= (uint64)(iRest >> iShift) << (2 * iShift);
        return pData + iIndex * 8;
    }

    // A and B at the pixel, bilinear between the four block centres around
    // it, in 8 bits: the weights sum to 16 (32 at 2 bpp), and the shifts
    // replicate the high bits into the low ones.
    void Upscaled(uint32 x, uint32 y, Colour& oA, Colour& oB) const
    {
        const int64 iX = (int64)x - iBlockWidth / 2, iY = (int64)y - kBlockHeight / 2;
        const int64 bx = iX >= 0 ? iX / iBlockWidth : (iX - (int64)iBlockWidth + 1) / (int64)iBlockWidth;
        const int64 by = iY >= 0 ? iY / kBlockHeight : (iY - (int64)kBlockHeight + 1) / (int64)kBlockHeight;
        const int32 fx = (int32)(iX - bx * iBlockWidth), fy = (int32)(iY - by * kBlockHeight);
        const int32 bw = (int32)iBlockWidth, bh = (int32)kBlockHeight;
        const uint32 aWords[4] = {ReadLE32(Block(bx, by) + 4), ReadLE32(Block(bx + 1, by) + 4),
                                  ReadLE32(Block(bx, by + 1) + 4), ReadLE32(Block(bx + 1, by + 1) + 4)};
        const int32 aFactors[4] = {(bw - fx) * (bh - fy), fx * (bh - fy), (bw - fx) * fy, fx * fy};
        Colour oSumA = {0, 0, 0, 0}, oSumB = {0, 0, 0, 0};
        for (int k = 0; k < 4; k++)
        {
            const Colour a = ColourA(aWords[k]), b = ColourB(aWords[k]);
            oSumA.r += a.r * aFactors[k], oSumA.g += a.g * aFactors[k];
            oSumA.b += a.b * aFactors[k], oSumA.a += a.a * aFactors[k];
            oSumB.r += b.r * aFactors[k], oSumB.g += b.g * aFactors[k];
            oSumB.b += b.b * aFactors[k], oSumB.a += b.a * aFactors[k];
        }
        const int32 s = b2Bit ? 5 : 4; // log2 of the weight sum
        auto Colour8 = [s](int32 v) { return (v >> (s - 3)) + (v >> (s + 2)); };
        auto Alpha8 = [s](int32 v) { return (v >> (s - 4)) + (v >> s); };
        oA = {Colour8(oSumA.r), Colour8(oSumA.g), Colour8(oSumA.b), Alpha8(oSumA.a)};
        oB = {Colour8(oSumB.r), Colour8(oSumB.g), Colour8(oSumB.b), Alpha8(oSumB.a)};
    }

    // The 2-bit value stored for a pixel of a 2 bpp block: one bit per pixel
    // (0 or 3) in direct mode; in interpolated mode the checkerboard
    // positions hold 2 bits each, the first value's low bit being a flag
    // (and, when it is set, the low bit of the value at (4, 2) too).
    static uint32 Stored2Bit(const uint8* pBlock, uint32 x, uint32 y)
    {
        const uint32 iModulation = ReadLE32(pBlock);
        if (!(ReadLE32(pBlock + 4) & 1)) return ((iModulation >> (y * 8 + x)) & 1) ? 3 : 0;
        const uint32 k = y * 4 + x / 2;
        if (k == 0) return (iModulation & 2) ? 3 : 0;
        if (k == 10 && (iModulation & 1)) return (iModulation & (1u << 21)) ? 3 : 0;
        return (iModulation >> (2 * k)) & 3;
    }

    uint32 Stored2BitAt(int64 x, int64 y) const
    {
        const int64 iFullWidth = (int64)iWidth, iFullHeight = (int64)iHeight;
        x = ((x % iFullWidth) + iFullWidth) % iFullWidth;
        y = ((y % iFullHeight) + iFullHeight) % iFullHeight;
        return Stored2Bit(Block(x / iBlockWidth, y / kBlockHeight), (uint32)(x % iBlockWidth),
                          (uint32)(y % kBlockHeight));
    }

    void Modulation(uint32 x, uint32 y, int32& iWeight, bool& bPunchThrough) const
    {
        const uint8* pBlock = Block(x / iBlockWidth, y / kBlockHeight);
        const uint32 lx = x % iBlockWidth, ly = y % kBlockHeight;
        const uint32 iModulation = ReadLE32(pBlock);
        const bool bModeFlag = (ReadLE32(pBlock + 4) & 1) != 0;
        bPunchThrough = false;
        if (!b2Bit)
        {
            const uint32 v = (iModulation >> (2 * (ly * 4 + lx))) & 3;
            // The mode flag turns value 2 into half of each with alpha 0.
            if (bModeFlag)
            {
                iWeight = v == 0 ? 0 : (v == 3 ? 8 : 4);
                bPunchThrough = v == 2;
            }
            else
                iWeight = aWeights[v];
            return;
        }
        if (!bModeFlag || ((lx ^ ly) & 1) == 0)
        {
            iWeight = aWeights[Stored2Bit(pBlock, lx, ly)];
            return;
        }
        // Positions between the stored ones take the mean of their stored
        // neighbours: all four, or the two horizontal or the two vertical
        // ones as the block's flags say.
        const int32 iLeft = aWeights[Stored2BitAt((int64)x - 1, y)],
                    iRight = aWeights[Stored2BitAt((int64)x + 1, y)];
        const int32 iUp = aWeights[Stored2BitAt(x, (int64)y - 1)],
                    iDown = aWeights[Stored2BitAt(x, (int64)y + 1)];
        if (!(iModulation & 1))
            iWeight = (iLeft + iRight + iUp + iDown + 2) / 4;
        else if (iModulation & (1u << 20))
            iWeight = (iUp + iDown + 1) / 2;
        else
            iWeight = (iLeft + iRight + 1) / 2;
    }

    const uint8* pData;
    bool b2Bit;
    uint32 iBlockWidth;
    uint32 iWidth;
    uint32 iHeight;
    uint32 iBlocksX;
    uint32 iBlocksY;
};

bool IsPowerOfTwo(uint32 v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

bool ImageUtils::DecompressPVRTC(const void* pData, uint32 iSize, bool b2Bit, uint32 iWidth, uint32 iHeight,
                                 void* pOutput)
{
    uint64 iBytes;
    if (!pData || !pOutput || !IsPowerOfTwo(iWidth) || !IsPowerOfTwo(iHeight)) return false;
    if (!ImageBytes(iWidth, iHeight, 4, iBytes)) return false;
    const uint32 iStoredWidth = iWidth < (b2Bit ? 16u : 8u) ? (b2Bit ? 16u : 8u) : iWidth;
    const uint32 iStoredHeight = iHeight < 8u ? 8u : iHeight;
    // 2 or 4 bits per stored pixel.
    if ((uint64)iStoredWidth * iStoredHeight * (b2Bit ? 2 : 4) / 8 > iSize) return false;

    const Decoder oDecoder(static_cast<const uint8*>(pData), b2Bit, iStoredWidth, iStoredHeight);
    uint8* pOut = static_cast<uint8*>(pOutput);
    for (uint32 y = 0; y < iHeight; y++)
        for (uint32 x = 0; x < iWidth; x++) oDecoder.Pixel(x, y, pOut + ((uint64)y * iWidth + x) * 4);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
