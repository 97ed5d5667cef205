/*
 * Keeps whole records back to back in one buffer, where iFront marks the first byte still queued
 * and iBegun how many bytes from there finish a record already partly sent. Append drops old
 * records to stay within the bound, then has MakeRoom find space for the new one. Consume moves
 * both marks on as bytes are sent, finding record ends from the lengths in their headers.
 */
#include "ClientCore/Network/QBIN/QBINStreamOutput.h"

#include <cstring>

namespace Torvane
{
namespace ClientCore
{

namespace
{
const EngineCore::uint32 kHeaderSize = 17;
const EngineCore::uint32 kLengthOffset = 5;
} // namespace

QBINStreamOutput::uint32 QBINStreamOutput::RecordSizeAt(uint32 iOffset) const
{
    const uint32 iLeft = oBytes.GetSize() - iOffset;
    if (iLeft < kHeaderSize) return iLeft;
    const uint8* p = oBytes.GetData() + iOffset + kLengthOffset;
    // Summed in 64 bits, since a payload length near 2^32 plus the header would wrap in 32.
    const uint64 iSize = kHeaderSize + ((uint64)p[0] | ((uint64)p[1] << 8) | ((uint64)p[2] << 16) | ((uint64)p[3] << 24));
    return iSize < iLeft ? (uint32)iSize : iLeft;
}

bool QBINStreamOutput::MakeRoom(uint32 n)
{
    const uint64 iNeeded = (uint64)oBytes.GetSize() + n;
    if (iNeeded <= oBytes.GetCapacity()) return true;
    // Moving the queue down is paid for by the bytes that left it.
    if (iFront >= GetSize())
    {
        oBytes.RemoveLeft(iFront);
        iFront = 0;
        if ((uint64)oBytes.GetSize() + n <= oBytes.GetCapacity()) return true;
    }
    const uint64 iGrown = (uint64)oBytes.GetCapacity() * 2;
    const uint64 iWanted = iGrown > (uint64)oBytes.GetSize() + n ? iGrown : (uint64)oBytes.GetSize() + n;
    if (iWanted > 0xFFFFFFFFull) return false;
    return oBytes.Reserve((uint32)iWanted);
}

bool QBINStreamOutput::Append(const void* pRecord, uint32 iLength, uint64 iBound)
{
    if (!pRecord || !iLength) return false;
    // The oldest records not begun go, as few as make room.
    uint32 iDrop = 0;
    uint32 iAt = iFront + iBegun;
    while ((uint64)GetSize() - iDrop + iLength > iBound && iAt < oBytes.GetSize())
    {
        const uint32 n = RecordSizeAt(iAt);
        iAt += n;
        iDrop += n;
    }
    if ((uint64)GetSize() - iDrop + iLength > iBound) return false;
    if (iDrop)
    {
        uint8* p = oBytes.GetData();
        // The tail of the begun record slides up over the dropped ones so that it stays first:
        // with iFront 0, iBegun 10 and iDrop 50, bytes 0 to 9 move to 50 to 59.
        if (iBegun) memmove(p + iFront + iDrop, p + iFront, iBegun);
        iFront += iDrop;
    }
    return MakeRoom(iLength) && oBytes.AddData(iLength, pRecord);
}

void QBINStreamOutput::Consume(uint32 n)
{
    if (n >= GetSize())
    {
        Empty();
        return;
    }
    uint32 iAt = iFront + iBegun;
    iFront += n;
    while (iAt < iFront) iAt += RecordSizeAt(iAt);
    // With two 30-byte records and n of 40, iAt stops at 60, so 20 bytes of the second remain
    // begun.
    iBegun = iAt - iFront;
}

void QBINStreamOutput::Empty()
{
    oBytes.Empty(false);
    iFront = iBegun = 0;
}

} // namespace ClientCore
} // namespace Torvane
