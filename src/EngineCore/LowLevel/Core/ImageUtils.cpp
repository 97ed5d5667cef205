//------------------------------------------------------------------------------
// Pixel buffer utilities: layout conversion, resampling, blending copy, flips,
// quarter turns and R5G6B5 packing. Loops work on bytes; the only allocation
// is the copy a rotation needs.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"

#include <algorithm>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

// Byte layout of each format code: bytes per pixel and the position of R, G,
// B and A inside a pixel (-1: no such channel). Block formats have no bytes
// per pixel; the codes without channels are never converted.
struct Layout
{
    uint8 iBytes;
    int8 iR, iG, iB, iA;
};
// Indexed directly by format code, so the order of the rows is fixed. Nothing checks the index
// here: Convert looks up a row only after IsConvertible has accepted both codes.
const Layout aLayouts[] = {
    {0, -1, -1, -1, -1}, // 0 none
    {3, 0, 1, 2, -1},    // 1 R, G, B
    {3, 2, 1, 0, -1},    // 2 B, G, R
    {4, 0, 1, 2, 3},     // 3 R, G, B, A
    {4, 0, 1, 2, 3},     // 4 R, G, B, A
    {4, 2, 1, 0, 3},     // 5 B, G, R, A
    {4, 2, 1, 0, 3},     // 6 B, G, R, A
    {4, 1, 2, 3, 0},     // 7 A, R, G, B
    {4, 1, 2, 3, 0},     // 8 A, R, G, B
    {4, 3, 2, 1, 0},     // 9 A, B, G, R
    {4, 3, 2, 1, 0},     // 10 A, B, G, R
    {0, -1, -1, -1, -1}, // 11 DXT1
    {0, -1, -1, -1, -1}, // 12 DXT3
    {0, -1, -1, -1, -1}, // 13 DXT5
    {4, -1, -1, -1, -1}, // 14 depth 32
    {3, -1, -1, -1, -1}, // 15 depth 24
    {2, -1, -1, -1, -1}, // 16 depth 16
    {4, -1, -1, -1, -1}, // 17 unused four-byte format
    {0, -1, -1, -1, -1}, // 18 PVRTC RGB 2 bpp
    {0, -1, -1, -1, -1}, // 19 PVRTC RGB 4 bpp
    {0, -1, -1, -1, -1}, // 20 PVRTC RGBA 2 bpp
    {0, -1, -1, -1, -1}, // 21 PVRTC RGBA 4 bpp
    {2, -1, -1, -1, -1}, // 22 R5G6B5
    {0, -1, -1, -1, -1}, // 23 ETC1
    {0, -1, -1, -1, -1}, // 24 unused
    {0, -1, -1, -1, -1}, // 25 unused
    {2, -1, -1, -1, -1}, // 26 unused two-byte format
};

bool IsConvertible(uint8 iSource, uint8 iDestination)
{
    // Each accepted pair has R, G and B positions in both layouts, which MovePixel relies on. The
    // relation is not symmetric: 3 to 5 is accepted, 5 to 3 is not. Codes 4, 5 and 6 are refused
    // as sources even when source and destination are the same.
    const bool bDestinationAny = iDestination >= 1 && iDestination <= 10;
    if (iSource >= 1 && iSource <= 3) return bDestinationAny;
    // Four-byte sources with A first never produce the B, G, R, A layout.
    if (iSource >= 7 && iSource <= 10) return bDestinationAny && iDestination != 5 && iDestination != 6;
    return false;
}

bool SameLayout(const Layout& a, const Layout& b)
{
    // Compares positions and not codes, so different codes with equal bytes, such as 7 and 8,
    // count as the same layout.
    return a.iBytes == b.iBytes && a.iR == b.iR && a.iG == b.iG && a.iB == b.iB && a.iA == b.iA;
}

inline void MovePixel(const uint8* pIn, const Layout& oIn, uint8* pOut, const Layout& oOut)
{
    // Read whole before writing: in place, the two pixels may overlap.
    const uint8 r = pIn[oIn.iR], g = pIn[oIn.iG], b = pIn[oIn.iB];
    // A source without alpha counts as opaque. In the other direction, a destination without alpha
    // drops the value.
    const uint8 a = oIn.iA >= 0 ? pIn[oIn.iA] : 255;
    pOut[oOut.iR] = r;
    pOut[oOut.iG] = g;
    pOut[oOut.iB] = b;
    if (oOut.iA >= 0) pOut[oOut.iA] = a;
}

// Channels of the three layouts the blending copy understands.
bool ReadBlendPixel(uint8 iFormat, const uint8* p, uint8 aRGBA[4])
{
    // The result also serves BitBlt as its test for a supported format; on false, aRGBA is left
    // untouched. A BGR pixel reads as alpha 255, so a BGR destination blends as an opaque
    // background.
    switch (iFormat)
    {
    case ImageUtils::kPixelFormatBGR:
        aRGBA[0] = p[2], aRGBA[1] = p[1], aRGBA[2] = p[0], aRGBA[3] = 255;
        return true;
    case ImageUtils::kPixelFormatRGBA:
        aRGBA[0] = p[0], aRGBA[1] = p[1], aRGBA[2] = p[2], aRGBA[3] = p[3];
        return true;
    case ImageUtils::kPixelFormatBGRA:
        aRGBA[0] = p[2], aRGBA[1] = p[1], aRGBA[2] = p[0], aRGBA[3] = p[3];
        return true;
    default:
        return false;
    }
}

void WriteBlendPixel(uint8 iFormat, uint8* p, const uint8 aRGBA[4])
{
    // BGR has no room for alpha, so the fourth value is dropped there.
    switch (iFormat)
    {
    case ImageUtils::kPixelFormatBGR:
        p[0] = aRGBA[2], p[1] = aRGBA[1], p[2] = aRGBA[0];
        break;
    case ImageUtils::kPixelFormatRGBA:
        p[0] = aRGBA[0], p[1] = aRGBA[1], p[2] = aRGBA[2], p[3] = aRGBA[3];
        break;
    case ImageUtils::kPixelFormatBGRA:
        p[0] = aRGBA[2], p[1] = aRGBA[1], p[2] = aRGBA[0], p[3] = aRGBA[3];
        break;
    default:
        break;
    }
}

uint32 BlendBytes(uint8 iFormat)
{
    // Answers 4 for every code but BGR, so the format must have passed ReadBlendPixel first.
    return iFormat == ImageUtils::kPixelFormatBGR ? 3 : 4;
}

} // namespace

//------------------------------------------------------------------------------
// Conversion
//------------------------------------------------------------------------------
bool ImageUtils::Convert(uint32 iWidth, uint32 iHeight, const void* pSource, uint8 iSourceFormat,
                         void* pDestination, uint8 iDestinationFormat)
{
    if (!pSource || !pDestination || iWidth == 0 || iHeight == 0) return false;
    if (!IsConvertible(iSourceFormat, iDestinationFormat)) return false;

    const Layout& oIn = aLayouts[iSourceFormat];
    const Layout& oOut = aLayouts[iDestinationFormat];
    const uint8* pIn = static_cast<const uint8*>(pSource);
    uint8* pOut = static_cast<uint8*>(pDestination);
    // Widened before the multiplication, so large images do not wrap at 32 bits.
    const uint64 iPixels = (uint64)iWidth * iHeight;

    if (SameLayout(oIn, oOut))
    {
        // Source and destination may overlap, hence memmove; with the same address there is
        // nothing to do.
        if (pIn != pOut) memmove(pOut, pIn, iPixels * oIn.iBytes);
        return true;
    }
    // In place from 3 to 4 bytes, pixel 0 is written to bytes 0 to 3, and byte 3 is the first byte
    // of source pixel 1. The buffer must be large enough for the grown image.
    if (oOut.iBytes > oIn.iBytes)
    {
        // Growing pixels: from the last one back, so that in place no pixel is
        // overwritten before it was read.
        for (uint64 i = iPixels; i-- > 0;) MovePixel(pIn + i * oIn.iBytes, oIn, pOut + i * oOut.iBytes, oOut);
    }
    else
    {
        // With equal or shrinking pixels the front goes first: from 4 to 3 bytes, pixel i is
        // written at 3i, which never reaches the unread pixels from 4(i + 1) on.
        for (uint64 i = 0; i < iPixels; i++)
            MovePixel(pIn + i * oIn.iBytes, oIn, pOut + i * oOut.iBytes, oOut);
    }
    return true;
}

//------------------------------------------------------------------------------
// Resampling
//------------------------------------------------------------------------------
void ImageUtils::Resample(uint32 iSourceWidth, uint32 iSourceHeight, uint32 iBytesPerPixel,
                          const void* pSource, uint32 iDestinationWidth, uint32 iDestinationHeight,
                          void* pDestination, uint32 iSourceRowLength)
{
    if (!pSource || !pDestination || iBytesPerPixel == 0) return;
    if (iSourceWidth == 0 || iSourceHeight == 0 || iDestinationWidth == 0 || iDestinationHeight == 0) return;

    const uint8* pIn = static_cast<const uint8*>(pSource);
    uint8* pOut = static_cast<uint8*>(pDestination);
    // iSourceRowLength counts pixels, not bytes. A value below the width, 0 included, means that
    // the source rows follow each other without a gap. Destination rows are always packed.
    const uint64 iRow = (uint64)std::max(iSourceWidth, iSourceRowLength) * iBytesPerPixel;
    const uint64 n = iBytesPerPixel;

    // Exact halving in both directions averages each 2 x 2 block, without floating point. The
    // factor is 64-bit so that doubling a large size cannot wrap.
    if (iSourceWidth == 2ull * iDestinationWidth && iSourceHeight == 2ull * iDestinationHeight)
    {
        for (uint64 j = 0; j < iDestinationHeight; j++)
        {
            const uint8* pTop = pIn + 2 * j * iRow;
            const uint8* pBottom = pTop + iRow;
            uint8* pLine = pOut + j * iDestinationWidth * n;
            for (uint64 i = 0; i < iDestinationWidth; i++)
            {
                for (uint64 k = 0; k < n; k++)
                {
                    // Every byte is averaged with the byte at the same place in the neighbouring
                    // pixels, so the order of the channels does not matter, but each channel has
                    // to be a whole byte.
                    const uint64 iLeft = 2 * i * n + k, iRight = iLeft + n;
                    // The sum is an int, so it cannot overflow a byte, and the shift rounds down:
                    // 10, 11, 11 and 11 add up to 43 and give 10.
                    pLine[i * n + k] =
                        (uint8)((pTop[iLeft] + pTop[iRight] + pBottom[iLeft] + pBottom[iRight]) >> 2);
                }
            }
        }
        return;
    }

    // For other sizes, each destination pixel is the plain average of four source pixels. The
    // fraction of the position only selects the pixels and does not weight them.
    const float sx = (float)iSourceWidth / (float)iDestinationWidth;
    const float sy = (float)iSourceHeight / (float)iDestinationHeight;
    const uint32 iLastColumn = iSourceWidth - 1, iLastRow = iSourceHeight - 1;
    for (uint32 j = 0; j < iDestinationHeight; j++)
    {
        const float fy = sy * (float)j;
        // Positions are limited to the last row, so y0 and y1 coincide there and the row is
        // averaged with itself. A source of one row uses row 0 throughout.
        const uint32 y0 = fy < (float)iLastRow ? (uint32)fy : iLastRow;
        const uint32 y1 = fy + 1.0f < (float)iLastRow ? (uint32)(fy + 1.0f) : iLastRow;
        const uint8* pRow0 = pIn + y0 * iRow;
        const uint8* pRow1 = pIn + y1 * iRow;
        uint8* pLine = pOut + (uint64)j * iDestinationWidth * n;
        for (uint32 i = 0; i < iDestinationWidth; i++)
        {
            const float fx = sx * (float)i;
            // From 3 columns to 2 the step is 1.5: column 1 sits at 1.5, so x0 is 1 and x1, at
            // 2.5, is limited to 2.
            const uint64 x0 = fx < (float)iLastColumn ? (uint32)fx : iLastColumn;
            const uint64 x1 = fx + 1.0f < (float)iLastColumn ? (uint32)(fx + 1.0f) : iLastColumn;
            for (uint64 k = 0; k < n; k++)
            {
                pLine[i * n + k] =
                    (uint8)((pRow0[x1 * n + k] + pRow0[x0 * n + k] + pRow1[x1 * n + k] + pRow1[x0 * n + k]) >>
                            2);
            }
        }
    }
}

//------------------------------------------------------------------------------
// Blending copy
//------------------------------------------------------------------------------
void ImageUtils::BitBlt(uint32 iSourceWidth, uint32 iSourceHeight, uint8 iSourceFormat, const void* pSource,
                        uint32 x, uint32 y, uint32 iDestinationWidth, uint32 iDestinationHeight,
                        uint8 iDestinationFormat, void* pDestination)
{
    if (!pSource || !pDestination) return;
    // Only the return value of these probing reads matters. The array acts as input and output at
    // once, and its contents are not used afterwards.
    uint8 aProbe[4] = {0, 0, 0, 0};
    // Any other source format is fully transparent; another destination is
    // never written.
    if (!ReadBlendPixel(iSourceFormat, aProbe, aProbe) || !ReadBlendPixel(iDestinationFormat, aProbe, aProbe))
        return;

    const uint8* pIn = static_cast<const uint8*>(pSource);
    uint8* pOut = static_cast<uint8*>(pDestination);
    const uint64 iInBytes = BlendBytes(iSourceFormat), iOutBytes = BlendBytes(iDestinationFormat);

    // The 64-bit counter keeps y + r from wrapping when y is close to the 32-bit limit. Offsets
    // are unsigned, so the source can be cut off only at the right and bottom edges.
    for (uint64 r = 0; r < iSourceHeight && y + r < iDestinationHeight; r++)
    {
        for (uint64 c = 0; c < iSourceWidth && x + c < iDestinationWidth; c++)
        {
            uint8 aSrc[4] = {}, aDst[4] = {};
            // Addressed with the full source width, even when the right part is cut off.
            ReadBlendPixel(iSourceFormat, pIn + (r * iSourceWidth + c) * iInBytes, aSrc);
            const uint32 iAs = aSrc[3];
            if (iAs == 0) continue;
            uint8* pTarget = pOut + ((y + r) * iDestinationWidth + (x + c)) * iOutBytes;
            ReadBlendPixel(iDestinationFormat, pTarget, aDst);
            const uint32 iAd = aDst[3];
            // An opaque source hides the old pixel, and a transparent destination has no colour to
            // contribute, so the source pixel is stored whole with its alpha. A BGR source always
            // takes this path.
            if (iAs == 255 || iAd == 0)
            {
                WriteBlendPixel(iDestinationFormat, pTarget, aSrc);
                continue;
            }
            // The part of the destination's alpha that still shows through the source. With source
            // 128 and destination 128 it is 128 * 127 / 255 = 63, and the combined alpha iM is
            // 191.
            const uint32 iL = iAd * (255 - iAs) / 255;
            // The integer division can reach 0 for a faint destination: alpha 1 under a source of
            // 200 gives 55 / 255 = 0. The source then replaces the pixel.
            if (iL == 0)
            {
                WriteBlendPixel(iDestinationFormat, pTarget, aSrc);
                continue;
            }
            const uint32 iM = iAs + iL;
            // The two shares add up to about 1. In the example above they are 63 / 191 and 128 /
            // 191, so a source value of 200 over 0 becomes 134.
            const float fKeep = (float)iL / (float)iM, fTake = (float)iAs / (float)iM;
            for (int k = 0; k < 3; k++)
            {
                // Equal channels are skipped because the rounded weights and the cut to a byte
                // could lower the value by one.
                if (aDst[k] != aSrc[k]) aDst[k] = (uint8)((float)aDst[k] * fKeep + (float)aSrc[k] * fTake);
            }
            // iL is at most 255 - iAs, so iM stays within 255 and the cast loses nothing.
            aDst[3] = (uint8)std::min(iM, 255u);
            WriteBlendPixel(iDestinationFormat, pTarget, aDst);
        }
    }
}

//------------------------------------------------------------------------------
// Flips and rotation
//------------------------------------------------------------------------------
bool ImageUtils::Flip(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, void* pBuffer, bool bVertical)
{
    if (!pBuffer || iBytesPerPixel == 0) return false;
    uint8* p = static_cast<uint8*>(pBuffer);
    const uint64 iRow = (uint64)iWidth * iBytesPerPixel;
    // Only half the rows are visited; with 5 rows, 0 and 4 change places, then 1 and 3, and row 2
    // stays.
    if (bVertical)
    {
        // Rows are swapped pairwise: no copy of the image is needed.
        for (uint64 j = 0; j < iHeight / 2; j++)
            std::swap_ranges(p + j * iRow, p + (j + 1) * iRow, p + (iHeight - 1 - j) * iRow);
        return true;
    }
    for (uint64 j = 0; j < iHeight; j++)
    {
        uint8* pLine = p + j * iRow;
        // Whole pixels are exchanged, so the channel order inside each one is kept. The middle
        // pixel of an odd width stays where it is.
        for (uint64 k = 0; k < iWidth / 2; k++)
            std::swap_ranges(pLine + k * iBytesPerPixel, pLine + (k + 1) * iBytesPerPixel,
                             pLine + (iWidth - 1 - k) * iBytesPerPixel);
    }
    return true;
}

bool ImageUtils::Rotate(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, void* pBuffer,
                        bool bCounterClockwise)
{
    uint64 iBytes;
    // The size is settled before anything is written, so a failure here or in the allocation
    // leaves the image unchanged.
    if (!pBuffer || !ImageBytes(iWidth, iHeight, iBytesPerPixel, iBytes)) return false;
    uint8* pCopy = AllocPixels(iBytes);
    if (!pCopy) return false;
    uint8* p = static_cast<uint8*>(pBuffer);
    // The rotated pixels land on places whose old contents are still needed, so reading is done
    // from the copy.
    memcpy(pCopy, p, iBytes);

    // The result is iHeight pixels wide and iWidth rows high.
    const uint64 n = iBytesPerPixel;
    // Here i is the row and j the column of the result. For 3 x 2 pixels turned clockwise, the
    // first result pixel comes from column 0 of row 1, the bottom left; counter-clockwise it comes
    // from column 2 of row 0, the top right. The caller has to exchange width and height
    // afterwards.
    for (uint64 i = 0; i < iWidth; i++)
    {
        for (uint64 j = 0; j < iHeight; j++)
        {
            const uint64 iColumn = bCounterClockwise ? iWidth - 1 - i : i;
            const uint64 iRow = bCounterClockwise ? j : iHeight - 1 - j;
            memcpy(p + (i * iHeight + j) * n, pCopy + (iRow * iWidth + iColumn) * n, n);
        }
    }
    FreePixels(pCopy, iBytes);
    return true;
}

//------------------------------------------------------------------------------
// R5G6B5
//------------------------------------------------------------------------------
bool ImageUtils::CompressR5G6B5(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pSource,
                                uint16* pDestination)
{
    // Three bytes are read from each pixel; with more per pixel, the rest are skipped.
    if (!pSource || !pDestination || iBytesPerPixel < 3) return false;
    const uint8* p = static_cast<const uint8*>(pSource);
    const uint64 iPixels = (uint64)iWidth * iHeight;
    // The first byte fills the top five bits, so red has to come first in the source. Low bits are
    // cut off, not rounded: 255, 128, 64 become 31, 32, 8 and pack to 0xFC08.
    for (uint64 i = 0; i < iPixels; i++, p += iBytesPerPixel)
        pDestination[i] = (uint16)(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    return true;
}

bool ImageUtils::DecompressR5G6B5(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const uint16* pSource,
                                  void* pDestination)
{
    if (!pSource || !pDestination || iBytesPerPixel < 3) return false;
    uint8* p = static_cast<uint8*>(pDestination);
    const uint64 iPixels = (uint64)iWidth * iHeight;
    // Only the first three bytes of each pixel are written, so a fourth byte such as alpha keeps
    // its former value.
    for (uint64 i = 0; i < iPixels; i++, p += iBytesPerPixel)
    {
        const uint32 v = pSource[i];
        // The fields move back to the top of their bytes and the lost low bits stay 0: 0xFC08
        // gives 248, 128, 64, and full white returns as 248, 252, 248.
        p[0] = (uint8)((v & 0xF800) >> 8);
        p[1] = (uint8)((v & 0x07E0) >> 3);
        p[2] = (uint8)((v << 3) & 0xFF);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
