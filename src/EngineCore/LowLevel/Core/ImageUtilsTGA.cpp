//------------------------------------------------------------------------------
// Truevision TGA: 8-bit grey, 24- and 32-bit true colour, raw (types 2 and 3)
// or run-length encoded (types 10 and 11). Stored pixels are B, G, R (, A);
// in memory they are R, G, B (, A) with the bottom line of the picture first.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtilsHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

using namespace ImageUtilsHelpers;

namespace
{

// Converts between TGA data and pixels in memory. Decoding reads the header, checks it against the
// sides the caller expects, then copies raw pixels or unpacks packets into rows. CompressTGA and
// WriteTGA share Encode, whose output all passes through a Sink that refuses to go beyond its
// room. CompressTGA fills the caller's buffer; WriteTGA encodes into a temporary one and saves
// only the bytes used.
const uint32 kHeaderSize = 18;
// A packet byte keeps the count minus one in seven bits, so 0 to 127 stand for 1 to 128 pixels.
const uint32 kMaxPacketPixels = 128;
// Set in the descriptor when the first stored row is the top of the picture.
const uint8 kOriginTopBit = 0x20;

// Each run-length type is its raw type plus 8.
enum ImageType : uint8
{
    kTypeColour = 2,
    kTypeGrey = 3,
    kTypeColourRLE = 10,
    kTypeGreyRLE = 11,
};

struct Header
{
    // Bytes between the fixed header and the pixels, 0 to 255; the decoder skips them.
    uint32 iIdLength;
    uint32 iImageType;
    uint32 iWidth;
    uint32 iHeight;
    uint32 iBits;
    uint32 iDescriptor;
};

// Checks only that the header is all there. Type, sides and depth are handed on as stored, and
// DecompressTGA refuses those it does not decode.
bool ParseHeader(const void* pData, uint32 iSize, Header& o)
{
    if (!pData || iSize < kHeaderSize) return false;
    const uint8* p = static_cast<const uint8*>(pData);
    o.iIdLength = p[0];
    o.iImageType = p[2];
    o.iWidth = ReadLE16(p + 12);
    o.iHeight = ReadLE16(p + 14);
    o.iBits = p[16];
    o.iDescriptor = p[17];
    return true;
}

// The pixel sizes this reader decodes; 0 for any other (a 16-bit image
// would not fit the buffer its header query sizes).
uint32 DecodedBytesPerPixel(uint32 iBits)
{
    switch (iBits)
    {
    case 8:
        return 1;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Swaps the first and third bytes: stored 10, 20, 30 becomes 30, 20, 10. The pointers must not
// overlap, or the first write would destroy a byte still to be read.
inline void StoredToMemory(const uint8* pIn, uint8* pOut, uint32 n)
{
    if (n == 1)
    {
        pOut[0] = pIn[0];
        return;
    }
    pOut[0] = pIn[2];
    pOut[1] = pIn[1];
    pOut[2] = pIn[0];
    if (n == 4) pOut[3] = pIn[3];
}

// Bytes into the caller's room, refusing whatever would not fit.
struct Sink
{
    uint8* pOut;
    uint64 iCapacity;
    // Never above iCapacity, which keeps the subtraction in Put from wrapping.
    uint64 iUsed;

    bool Put(const void* p, uint64 n)
    {
        // Comparing with the room left avoids a sum that could wrap. A refused write copies
        // nothing and leaves iUsed alone.
        if (n > iCapacity - iUsed) return false;
        memcpy(pOut + iUsed, p, n);
        iUsed += n;
        return true;
    }
    bool PutPixel(const uint8* p, uint32 n, bool bSourceIsBGR)
    {
        // The pixel is put in file order here first, so that it reaches the sink whole or not at
        // all.
        uint8 a[4];
        if (n == 1 || bSourceIsBGR)
            memcpy(a, p, n);
        else
        {
            a[0] = p[2], a[1] = p[1], a[2] = p[0];
            if (n == 4) a[3] = p[3];
        }
        return Put(a, n);
    }
};

// Pixels equal to the one at i that follow it, itself included, up to a
// whole packet.
uint32 RunLength(const uint8* pRow, uint32 iWidth, uint32 i, uint32 n)
{
    uint32 iCount = 1;
    // The width test comes first, so the comparison stays inside the row. For grey pixels 7, 7, 7,
    // 9 the result is 3 at i = 0 and 1 at i = 2.
    while (i + iCount < iWidth && iCount < kMaxPacketPixels &&
           memcmp(pRow + (uint64)(i + iCount) * n, pRow + (uint64)i * n, n) == 0)
        iCount++;
    return iCount;
}

// Writes the header, then the rows in the order they lie in memory. On false the sink may already
// hold part of the image, so its contents must be dropped.
bool Encode(uint32 iWidth, uint32 iHeight, uint32 n, const uint8* pPixels, uint8 iImageType, bool bRunLength,
            bool bSourceIsBGR, Sink& oSink)
{
    // The header has only 16 bits for each side.
    if (iWidth > 0xFFFF || iHeight > 0xFFFF) return false;
    // The zeros count as values: no bytes between header and pixels, and a clear origin bit, which
    // means bottom line first, as the rows are in memory.
    uint8 aHeader[kHeaderSize] = {};
    aHeader[2] = iImageType;
    WriteLE16(aHeader + 12, iWidth);
    WriteLE16(aHeader + 14, iHeight);
    aHeader[16] = (uint8)(n * 8);
    if (!oSink.Put(aHeader, kHeaderSize)) return false;

    const uint64 iRowBytes = (uint64)iWidth * n;
    for (uint64 j = 0; j < iHeight; j++)
    {
        const uint8* pRow = pPixels + j * iRowBytes;
        if (!bRunLength)
        {
            for (uint32 i = 0; i < iWidth; i++)
                if (!oSink.PutPixel(pRow + (uint64)i * n, n, bSourceIsBGR)) return false;
            continue;
        }
        // Runs of two or more become run packets; lone pixels are gathered
        // into literal packets.
        uint32 i = 0;
        // Packets start afresh on each row, though the decoder also takes ones that cross rows.
        while (i < iWidth)
        {
            const uint32 iRun = RunLength(pRow, iWidth, i, n);
            if (iRun >= 2)
            {
                // The top bit marks a run: five equal pixels give 0x84, followed by one pixel.
                const uint8 iPacket = (uint8)(0x80 | (iRun - 1));
                if (!oSink.Put(&iPacket, 1) || !oSink.PutPixel(pRow + (uint64)i * n, n, bSourceIsBGR))
                    return false;
                i += iRun;
                continue;
            }
            uint32 iEnd = i + 1;
            // The literal stops just before the next run. A row A, B, C, C gives packet byte 1
            // with A and B, then 0x81 with a single C.
            while (iEnd < iWidth && iEnd - i < kMaxPacketPixels && RunLength(pRow, iWidth, iEnd, n) == 1)
                iEnd++;
            const uint8 iPacket = (uint8)(iEnd - i - 1);
            if (!oSink.Put(&iPacket, 1)) return false;
            for (; i < iEnd; i++)
                if (!oSink.PutPixel(pRow + (uint64)i * n, n, bSourceIsBGR)) return false;
        }
    }
    return true;
}

} // namespace

//------------------------------------------------------------------------------
// Header queries
//------------------------------------------------------------------------------
bool ImageUtils::ReadHeaderInfosTGA(const void* pData, uint32 iSize, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    Header o;
    // True means only that a header was there, not that the image can be decoded: 16 bits give 2
    // bytes here, yet DecompressTGA refuses them.
    if (!ParseHeader(pData, iSize, o)) return false;
    iWidth = o.iWidth;
    iHeight = o.iHeight;
    iBytesPerPixel = o.iBits / 8;
    return true;
}

bool ImageUtils::ReadHeaderInfosTGA(const char* pPath, uint32& iWidth, uint32& iHeight,
                                    uint32& iBytesPerPixel)
{
    // The five arguments select the overload for data in memory, so this does not call itself.
    return ReadHeaderFromFile(pPath, [&](const uint8* pData, uint32 iSize)
                              { return ReadHeaderInfosTGA(pData, iSize, iWidth, iHeight, iBytesPerPixel); });
}

//------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------
bool ImageUtils::DecompressTGA(const void* pData, uint32 iSize, uint32 iWidth, uint32 iHeight, void* pOutput)
{
    Header o;
    if (!pOutput || iWidth == 0 || iHeight == 0 || !ParseHeader(pData, iSize, o)) return false;
    if (o.iWidth != iWidth || o.iHeight != iHeight) return false;
    const uint32 n = DecodedBytesPerPixel(o.iBits);
    uint64 iImageBytes;
    if (n == 0 || !ImageBytes(iWidth, iHeight, n, iImageBytes)) return false;
    const bool bRaw = o.iImageType == kTypeColour || o.iImageType == kTypeGrey;
    if (!bRaw && o.iImageType != kTypeColourRLE && o.iImageType != kTypeGreyRLE) return false;

    const uint8* pIn = static_cast<const uint8*>(pData) + kHeaderSize + o.iIdLength;
    const uint8* pEnd = static_cast<const uint8*>(pData) + iSize;
    // The skipped bytes may reach past the data. Without this test the negative distance, cast to
    // unsigned below, would look like plenty of input.
    if (pIn > pEnd) return false;
    uint8* pOut = static_cast<uint8*>(pOutput);
    const uint64 iRowBytes = (uint64)iWidth * n;
    // Output rows run bottom line first: a top-down file fills them from the last.
    const bool bTopDown = (o.iDescriptor & kOriginTopBit) != 0;
    // With 4 rows, stored row 0 of a top-down file goes to output row 3. The row must be below
    // iHeight, or the subtraction wraps.
    auto OutputRow = [&](uint64 iStoredRow)
    { return pOut + (bTopDown ? iHeight - 1 - iStoredRow : iStoredRow) * iRowBytes; };

    if (bRaw)
    {
        // One test covers the whole image, so the loops need none per pixel. Extra input is
        // ignored.
        if ((uint64)(pEnd - pIn) < iImageBytes) return false;
        for (uint64 j = 0; j < iHeight; j++)
        {
            uint8* pRow = OutputRow(j);
            for (uint64 i = 0; i < iWidth; i++, pIn += n) StoredToMemory(pIn, pRow + i * n, n);
        }
        return true;
    }

    // Packets run on from one row into the next.
    uint64 iRow = 0, iColumn = 0;
    uint8* pRow = OutputRow(0);
    // Each pass uses up a packet byte and writes at least one pixel, so the loop ends with a full
    // image or with input that ran out.
    while (iRow < iHeight)
    {
        if (pIn >= pEnd) return false;
        const uint8 iPacket = *pIn++;
        const uint32 iCount = (iPacket & 0x7F) + 1;
        const bool bRun = (iPacket & 0x80) != 0;
        // A run stores one pixel whatever its count, a literal packet stores them all; both are
        // checked before any is read.
        if ((uint64)(pEnd - pIn) < (uint64)n * (bRun ? 1 : iCount)) return false;
        // The row test cuts off a last packet that holds more pixels than the image has left,
        // which would otherwise be written past the output.
        for (uint32 k = 0; k < iCount && iRow < iHeight; k++)
        {
            StoredToMemory(pIn, pRow + iColumn * n, n);
            // A literal moves on with each pixel. A run reads the same one again and steps over it
            // once, after the loop.
            if (!bRun) pIn += n;
            if (++iColumn == iWidth)
            {
                iColumn = 0;
                // OutputRow is not asked for a row past the last one.
                if (++iRow < iHeight) pRow = OutputRow(iRow);
            }
        }
        if (bRun) pIn += n;
    }
    return true;
}

//------------------------------------------------------------------------------
// Encoding
//------------------------------------------------------------------------------
uint64 ImageUtils::GetCompressTGAMaxSize(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel)
{
    const uint64 iPacketsPerRow = ((uint64)iWidth + kMaxPacketPixels - 1) / kMaxPacketPixels;
    return kHeaderSize + (uint64)iHeight * ((uint64)iWidth * iBytesPerPixel + iPacketsPerRow);
}

bool ImageUtils::CompressTGA(uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel, const void* pPixels,
                             void* pDestination, uint32& iWrittenSize, bool bRunLengthEncode,
                             bool bSourceIsBGR)
{
    // iWrittenSize brings in the room at pDestination and takes out the size used. It is read
    // before being cleared, and stays 0 on failure.
    const uint32 iCapacity = iWrittenSize;
    iWrittenSize = 0;
    // Grey is refused here; only WriteTGA accepts one byte per pixel.
    if (!pPixels || !pDestination || (iBytesPerPixel != 3 && iBytesPerPixel != 4)) return false;
    Sink oSink = {static_cast<uint8*>(pDestination), iCapacity, 0};
    const uint8 iType = bRunLengthEncode ? kTypeColourRLE : kTypeColour;
    if (!Encode(iWidth, iHeight, iBytesPerPixel, static_cast<const uint8*>(pPixels), iType, bRunLengthEncode,
                bSourceIsBGR, oSink))
        return false;
    // Fits 32 bits, since iUsed cannot exceed the 32-bit capacity.
    iWrittenSize = (uint32)oSink.iUsed;
    return true;
}

bool ImageUtils::WriteTGA(const char* pPath, uint32 iWidth, uint32 iHeight, uint32 iBytesPerPixel,
                          const void* pPixels, bool bRunLengthEncode, bool bSourceIsBGR)
{
    uint64 iImageBytes;
    if (!pPath || !pPixels || (iBytesPerPixel != 1 && iBytesPerPixel != 3 && iBytesPerPixel != 4))
        return false;
    if (!ImageBytes(iWidth, iHeight, iBytesPerPixel, iImageBytes)) return false;

    const bool bGrey = iBytesPerPixel == 1;
    const uint8 iType =
        bRunLengthEncode ? (bGrey ? kTypeGreyRLE : kTypeColourRLE) : (bGrey ? kTypeGrey : kTypeColour);
    const uint64 iRoom = GetCompressTGAMaxSize(iWidth, iHeight, iBytesPerPixel);
    uint8* pEncoded =
        static_cast<uint8*>(Memory::OptimizedMalloc((uint32)iRoom, kCategoryTextures, __FILE__, __LINE__));
    if (!pEncoded) return false;
    Sink oSink = {pEncoded, iRoom, 0};
    // Encoding is finished before the file is opened, so a failure here leaves the file at pPath
    // untouched.
    bool bOk = Encode(iWidth, iHeight, iBytesPerPixel, static_cast<const uint8*>(pPixels), iType,
                      bRunLengthEncode, bSourceIsBGR, oSink);
    if (bOk)
    {
        File oFile;
        bOk = oFile.OpenForSave(pPath, true, (uint32)(iImageBytes + 82));
        if (bOk)
        {
            oFile.WriteBuffer(pEncoded, 1, (uint32)oSink.iUsed);
            // The result of the save is taken from Close.
            bOk = oFile.Close();
        }
    }
    // Reached whether or not encoding and saving worked; the size must be the one allocated.
    Memory::OptimizedFree(pEncoded, (uint32)iRoom);
    return bOk;
}

} // namespace EngineCore
} // namespace Torvane
