//------------------------------------------------------------------------------
// zlib wrappers and the NRV2B decoder.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <libdeflate.h>
#include <zlib.h>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// zlib
//------------------------------------------------------------------------------
bool Compressor::CompressZLIB(const void* pSource, uint32 iSourceLength, void* pDestination,
                              uint32& iDestinationLength)
{
    if ((!pSource && iSourceLength) || (!pDestination && iDestinationLength)) return false;
    // zlib wants valid pointers even for empty blocks.
    static const Bytef kNothing = 0;
    Bytef aNoRoom[1];
    uLongf iLength = iDestinationLength;
    const int iResult = compress2(pDestination ? static_cast<Bytef*>(pDestination) : aNoRoom, &iLength,
                                  pSource ? static_cast<const Bytef*>(pSource) : &kNothing, iSourceLength, 9);
    if (iResult != Z_OK) return false;
    iDestinationLength = (uint32)iLength;
    return true;
}

bool Compressor::DecompressZLIB(const void* pSource, uint32 iSourceLength, void* pDestination,
                                uint32& iDestinationLength)
{
    if (!pSource || iSourceLength == 0 || (!pDestination && iDestinationLength)) return false;
    // uncompress stops at the destination's capacity and at the source's
    // length: a stream that needs more fails with a buffer or data error.
    Bytef aNoRoom[1];
    uLongf iLength = iDestinationLength;
    const int iResult = uncompress(pDestination ? static_cast<Bytef*>(pDestination) : aNoRoom, &iLength,
                                   static_cast<const Bytef*>(pSource), iSourceLength);
    if (iResult != Z_OK) return false;
    iDestinationLength = (uint32)iLength;
    return true;
}

namespace
{
// A libdeflate decompressor holds about 10 KB of tables and must not be
// shared between threads (the main thread and the file thread both read
// packs): each thread keeps its own, made on its first use.
class ThreadInflater
{
public:
    ~ThreadInflater() { libdeflate_free_decompressor(pInflater); }
    libdeflate_decompressor* Get()
    {
        if (!pInflater) pInflater = libdeflate_alloc_decompressor();
        return pInflater;
    }

private:
    libdeflate_decompressor* pInflater = nullptr;
};
thread_local ThreadInflater oThreadInflater;
} // namespace

bool Compressor::DecompressZLIBToSize(const void* pSource, uint32 iSourceLength, void* pDestination,
                                      uint32 iSize)
{
    if (!pSource || iSourceLength == 0 || (!pDestination && iSize)) return false;
    libdeflate_decompressor* pInflater = oThreadInflater.Get();
    if (!pInflater)
    {
        // Out of memory for the tables: zlib's inflater needs less.
        uint32 iProduced = iSize;
        return DecompressZLIB(pSource, iSourceLength, pDestination, iProduced) && iProduced == iSize;
    }
    // No place for the produced count: libdeflate then fails unless the
    // stream fills exactly iSize bytes, as a shorter or longer one does not
    // hold what the caller expects.
    uint8 aNoRoom[1];
    return libdeflate_zlib_decompress(pInflater, pSource, iSourceLength, pDestination ? pDestination : aNoRoom,
                                      iSize, nullptr) == LIBDEFLATE_SUCCESS;
}

//------------------------------------------------------------------------------
// NRV2B
//
// The stream interleaves a bit stream (read 8 bits at a time, most significant
// first) with literal bytes and offset bytes. A 1 bit is a literal; a 0 bit
// starts a match whose offset high part and length are gamma-coded. An offset
// high part whose full offset is 0xFFFFFFFF ends the stream.
//------------------------------------------------------------------------------
namespace
{
class Nrv2bReader
{
public:
    Nrv2bReader(const uint8* pSource, uint32 iLength)
        : pSource(pSource), iLength(iLength), iPosition(0), iBits(0)
    {
    }

    // False when the stream ends in the middle of a bit group.
    bool GetBit(uint32& iBit)
    {
        // The low 7 bits hold a marker that reaches bit 7 after 8 shifts.
        if (iBits & 0x7F)
            iBits *= 2;
        else
        {
            if (iPosition >= iLength) return false;
            iBits = (uint32)pSource[iPosition++] * 2 + 1;
        }
        iBit = (iBits >> 8) & 1;
        return true;
    }

    bool GetByte(uint32& iByte)
    {
        if (iPosition >= iLength) return false;
        iByte = pSource[iPosition++];
        return true;
    }

    bool HasMore() const { return iPosition < iLength; }
    uint32 GetPosition() const { return iPosition; }

private:
    const uint8* pSource;
    uint32 iLength;
    uint32 iPosition;
    uint32 iBits;
};

// Distinct causes, for the log line.
enum Nrv2bResult
{
    kNrv2bOk,
    kNrv2bInputOverrun,
    kNrv2bOutputOverrun,
    kNrv2bLookbehindOverrun,
    kNrv2bInputNotConsumed,
};

Nrv2bResult DecodeNrv2b(const uint8* pSource, uint32 iSourceLength, uint8* pDestination, uint32 iCapacity,
                        uint32& iWritten)
{
    Nrv2bReader oIn(pSource, iSourceLength);
    uint32 iOut = 0;
    uint32 iLastOffset = 1;
    iWritten = 0;
    for (;;)
    {
        uint32 iBit;
        // Literals.
        for (;;)
        {
            if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
            if (!iBit) break;
            uint32 iByte;
            if (!oIn.GetByte(iByte)) return kNrv2bInputOverrun;
            if (iOut >= iCapacity) return kNrv2bOutputOverrun;
            pDestination[iOut++] = (uint8)iByte;
            iWritten = iOut;
        }

        // Offset: gamma-coded high part.
        uint32 iOffset = 1;
        do
        {
            if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
            iOffset = iOffset * 2 + iBit;
            // A valid stream always has at least its end marker's byte left.
            if (!oIn.HasMore()) return kNrv2bInputOverrun;
            if (iOffset > 0xFFFFFFu + 3) return kNrv2bLookbehindOverrun;
            if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
        } while (!iBit);

        if (iOffset == 2)
            iOffset = iLastOffset;
        else
        {
            uint32 iByte;
            if (!oIn.GetByte(iByte)) return kNrv2bInputOverrun;
            iOffset = (iOffset - 3) * 256 + iByte;
            if (iOffset == 0xFFFFFFFFu) break;
            iLastOffset = ++iOffset;
        }

        // Length: two bits, or gamma-coded from 4 on.
        uint32 iLength;
        if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
        iLength = iBit;
        if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
        iLength = iLength * 2 + iBit;
        if (iLength == 0)
        {
            iLength = 1;
            do
            {
                if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
                iLength = iLength * 2 + iBit;
                if (!oIn.HasMore()) return kNrv2bInputOverrun;
                if (iLength >= iCapacity) return kNrv2bOutputOverrun;
                if (!oIn.GetBit(iBit)) return kNrv2bInputOverrun;
            } while (!iBit);
            iLength += 2;
        }
        iLength += iOffset > 0xD00 ? 1 : 0;

        // The match copies iLength + 1 bytes, possibly overlapping itself.
        if ((uint64)iOut + iLength + 1 > iCapacity) return kNrv2bOutputOverrun;
        if (iOffset > iOut) return kNrv2bLookbehindOverrun;
        const uint8* pFrom = pDestination + iOut - iOffset;
        uint8* pTo = pDestination + iOut;
        for (uint32 i = 0; i <= iLength; i++) pTo[i] = pFrom[i];
        iOut += iLength + 1;
        iWritten = iOut;
    }
    iWritten = iOut;
    return oIn.GetPosition() == iSourceLength ? kNrv2bOk : kNrv2bInputNotConsumed;
}
} // namespace

bool Compressor::DecompressUCL(const void* pSource, uint32 iSourceLength, void* pDestination,
                               uint32& iDestinationLength)
{
    const uint32 iCapacity = pDestination ? iDestinationLength : 0;
    iDestinationLength = 0;
    if (!pSource) return false;
    uint32 iWritten = 0;
    const Nrv2bResult eResult = DecodeNrv2b(static_cast<const uint8*>(pSource), iSourceLength,
                                            static_cast<uint8*>(pDestination), iCapacity, iWritten);
    iDestinationLength = iWritten;
    return eResult == kNrv2bOk;
}

bool Compressor::CompressUCL(const void*, uint32, void*, uint32&)
{
    Log::Warning(0, "UCL compression not supported anymore, use ZLIB instead...");
    return false;
}

} // namespace EngineCore
} // namespace Torvane
