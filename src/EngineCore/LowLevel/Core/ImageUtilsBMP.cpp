//------------------------------------------------------------------------------
// Uncompressed 24-bit BMP. The file's rows are stored bottom line first and
// padded to 4 bytes; DecompressBMP gives the top line first, WriteBMP writes
// the first buffer row first.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{
const uint32 kHeadersSize = 54;
const uint16 kMagic = 0x4D42; // "BM"

// Rounds the three-byte pixels up to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16,
// while width 4 stays at 12.
uint64 PaddedRowBytes(uint64 iWidth)
{
    return (iWidth * 3 + 3) & ~(uint64)3;
}
} // namespace

// Every check comes before the first write, so a false return leaves the output untouched.
bool ImageUtils::DecompressBMP(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput)
{
    uint64 iImageBytes;
    // The minimum size also keeps the fixed-offset header reads below inside the input.
    if (!pData || !pOutput || iSize < kHeadersSize || !ImageBytes(iWidth, iHeight, 3, iImageBytes))
        return false;
    const uint8* p = static_cast<const uint8*>(pData);
    if (ReadLE16(p) != kMagic) return false;
    // The stored sides are read as signed, so a negative height, which marks a top-down BMP, never
    // equals the requested one and is refused.
    if ((int32)ReadLE32(p + 18) != (int64)iWidth || (int32)ReadLE32(p + 22) != (int64)iHeight) return false;
    const uint64 iOffset = ReadLE32(p + 10);
    // The offset is held in 64 bits, so a huge offset plus a huge size cannot wrap round and pass.
    if (iOffset + ReadLE32(p + 34) > iSize) return false;
    // Only the 24-bit uncompressed form is read; anything else is refused
    // rather than reported as decoded.
    if (ReadLE32(p + 30) != 0 || ReadLE16(p + 28) != 24) return false;
    // The image-size field may be 0 for this form: the rows themselves must fit.
    const uint64 iRowBytes = PaddedRowBytes(iWidth);
    if (iOffset + iRowBytes * iHeight > iSize) return false;

    uint8* pOut = static_cast<uint8*>(pOutput);
    for (uint64 j = 0; j < iHeight; j++)
    {
        const uint8* pIn = p + iOffset + j * iRowBytes;
        // Stored row 0 lands in the last output row: with height 3, j = 0 goes to row 2 and j = 2
        // to row 0.
        uint8* pRow = pOut + (iHeight - 1 - j) * (uint64)iWidth * 3;
        for (uint64 i = 0; i < iWidth; i++, pIn += 3)
        {
            pRow[i * 3 + 0] = pIn[2];
            pRow[i * 3 + 1] = pIn[1];
            pRow[i * 3 + 2] = pIn[0];
        }
    }
    return true;
}

bool ImageUtils::WriteBMP(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                          const void* pPixels)
{
    uint64 iImageBytes;
    // Four bytes per pixel cover the row padding too: width 1 needs 4 bytes, width 5 needs 16 of
    // 20. The size passed to OpenForSave is therefore never below the file's.
    if (!pPath || !pPixels || iBytesPerPixel < 3 || !ImageBytes(iWidth, iHeight, 4, iImageBytes))
        return false;
    const uint64 iRowBytes = PaddedRowBytes(iWidth);
    const uint64 iPixelBytes = iRowBytes * iHeight;
    const uint64 iFileBytes = kHeadersSize + iPixelBytes;
    uint8* pFile = AllocPixels(iFileBytes);
    if (!pFile) return false;
    // Row padding and the header fields not set below, such as compression at offset 30, rely on
    // these zeros.
    memset(pFile, 0, iFileBytes);

    WriteLE16(pFile, kMagic);
    WriteLE32(pFile + 2, (uint32)iFileBytes);
    WriteLE32(pFile + 10, kHeadersSize);
    WriteLE32(pFile + 14, 40);
    WriteLE32(pFile + 18, iWidth);
    WriteLE32(pFile + 22, iHeight);
    WriteLE16(pFile + 26, 1);
    WriteLE16(pFile + 28, 24);
    WriteLE32(pFile + 34, (uint32)iPixelBytes);

    const uint8* pIn = static_cast<const uint8*>(pPixels);
    // Rows are not flipped here, so an image from DecompressBMP must be flipped first to keep its
    // orientation.
    for (uint64 j = 0; j < iHeight; j++)
    {
        uint8* pRow = pFile + kHeadersSize + j * iRowBytes;
        for (uint64 i = 0; i < iWidth; i++, pIn += iBytesPerPixel)
        {
            pRow[i * 3 + 0] = pIn[2];
            pRow[i * 3 + 1] = pIn[1];
            pRow[i * 3 + 2] = pIn[0];
        }
    }

    File oFile;
    bool bOk = oFile.OpenForSave(pPath, true, (uint32)(iImageBytes + kHeadersSize));
    if (bOk)
    {
        oFile.WriteBuffer(pFile, 1, (uint32)iFileBytes);
        bOk = oFile.Close();
    }
    // Reached whether or not the file opened, with the same size as the allocation.
    FreePixels(pFile, iFileBytes);
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
