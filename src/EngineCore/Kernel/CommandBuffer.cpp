//------------------------------------------------------------------------------
// Command buffer: little-endian writers, bounded and checked readers.
//------------------------------------------------------------------------------
#include "EngineCore/Kernel/CommandBuffer.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Encodes typed values into a growable byte array and decodes them again. The writers append
// through AddData, and the string and typed-value writers cut the data back to its old size when a
// part fails. Reading has two families: the Read_ functions share iReadPosition and take their
// bytes through ReadByte, while the At functions are const, work at the caller's offset and move
// it only on success. Typed values depend on the tag byte that comes first, since it alone tells
// the reader how many bytes follow.
uint32 FixedValueSize(uint8 iTag)
{
    switch (iTag)
    {
    case CommandBuffer::kTagBoolean:
    case CommandBuffer::kTagInt8:
    case CommandBuffer::kTagUInt8:
        return 1;
    case CommandBuffer::kTagInt16:
    case CommandBuffer::kTagUInt16:
        return 2;
    case CommandBuffer::kTagInt32:
    case CommandBuffer::kTagUInt32:
    case CommandBuffer::kTagFloat:
        return 4;
    // Strings, object references and unknown tags give 0, so ReadValueAt skips its fixed-width
    // read and leaves them to their own cases.
    default:
        return 0;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------
bool CommandBuffer::Write_uint8(uint32 iValue)
{
    const uint8 b = (uint8)iValue;
    return AddData(1, &b);
}

bool CommandBuffer::Write_uint16(uint32 iValue)
{
    // Shifting instead of copying memory keeps the byte order the same on every host: 0x1234 goes
    // out as 34 12. Higher bits of the argument are dropped.
    const uint8 a[2] = {(uint8)iValue, (uint8)(iValue >> 8)};
    return AddData(2, a);
}

bool CommandBuffer::Write_uint32(uint32 iValue)
{
    const uint8 a[4] = {(uint8)iValue, (uint8)(iValue >> 8), (uint8)(iValue >> 16), (uint8)(iValue >> 24)};
    return AddData(4, a);
}

bool CommandBuffer::Write_float(float fValue)
{
    // The bit pattern travels as an integer, so 1.0f (0x3F800000) is written as 00 00 80 3F.
    uint32 iBits;
    memcpy(&iBits, &fValue, 4);
    return Write_uint32(iBits);
}

bool CommandBuffer::Write_pointer(const void* pValue)
{
    // Widening to 64 bits first lets one loop serve both 4-byte and 8-byte pointers.
    uint64 iBits = (uint64)(uintptr_t)pValue;
    uint8 a[kPointerSize];
    for (uint32 i = 0; i < kPointerSize; i++, iBits >>= 8) a[i] = (uint8)iBits;
    return AddData(kPointerSize, a);
}

bool CommandBuffer::Write_string(const char* pText)
{
    // Null and "" stay distinct: null is a length of 0, while "" is a length of 1 followed by its
    // zero.
    if (!pText) return Write_uint32(0);
    const size_t n = strlen(pText) + 1;
    // The length field has 32 bits; a longer text is refused before anything is written.
    if (n > 0xFFFFFFFFu) return false;
    const uint32 iSizeBefore = GetSize();
    if (Write_uint32((uint32)n) && AddData((uint32)n, pText)) return true;
    // A length left behind without its characters would make a reader take later data for the
    // text.
    SetDataSize(iSizeBefore);
    return false;
}

bool CommandBuffer::Write_value(const Value& o, uint32 iPointerSize)
{
    const uint32 iSizeBefore = GetSize();
    bool bDone = Write_uint8(o.iTag);
    switch (o.iTag)
    {
    case kTagBoolean:
        bDone = bDone && Write_uint8(o.bBoolean ? 1 : 0);
        break;
    case kTagInt8:
    case kTagUInt8:
        // The cast keeps the low bits, so -1 is stored as FF; the tag tells ReadValueAt whether to
        // extend the sign.
        bDone = bDone && Write_uint8((uint32)o.iInteger);
        break;
    case kTagInt16:
    case kTagUInt16:
        bDone = bDone && Write_uint16((uint32)o.iInteger);
        break;
    case kTagInt32:
    case kTagUInt32:
        bDone = bDone && Write_uint32((uint32)o.iInteger);
        break;
    case kTagFloat:
        bDone = bDone && Write_float(o.fNumber);
        break;
    case kTagString:
        if (!o.pString || o.iStringLength == 0)
            bDone = bDone && Write_uint32(0);
        else
        {
            // The terminator is written, not copied, so that the value reads
            // back as a string of the stated length.
            bDone = bDone && Write_uint32(o.iStringLength) && AddData(o.iStringLength - 1, o.pString) &&
                    Write_uint8(0);
        }
        break;
    case kTagObject:
        // Any width other than kPointerSize selects the four zero bytes.
        if (iPointerSize == kPointerSize)
            bDone = bDone && Write_pointer(o.pObject);
        else
            bDone = bDone && Write_uint32(0);
        break;
    default:
        break;
    }
    // Takes back the tag as well, so a failed value leaves no trace in the data.
    if (!bDone) SetDataSize(iSizeBefore);
    return bDone;
}

//------------------------------------------------------------------------------
// Bounded reading
//------------------------------------------------------------------------------
uint8 CommandBuffer::ReadByte()
{
    // With 3 bytes of data and the position at 2, Read_uint16 combines byte 2 with byte 0 and
    // leaves the position at 4, which is how the caller can tell.
    const uint32 iAt = iReadPosition++;
    if (iAt < GetSize()) return GetData()[iAt];
    return GetSize() ? GetData()[0] : 0;
}

uint8 CommandBuffer::Read_uint8()
{
    return ReadByte();
}

uint16 CommandBuffer::Read_uint16()
{
    // The low byte is read in a statement of its own because C++ does not fix the order in which
    // the two sides of | are evaluated.
    const uint32 i = ReadByte();
    return (uint16)(i | ((uint32)ReadByte() << 8));
}

uint32 CommandBuffer::Read_uint32()
{
    uint32 i = 0;
    for (uint32 iShift = 0; iShift < 32; iShift += 8) i |= (uint32)ReadByte() << iShift;
    return i;
}

int32 CommandBuffer::Read_int32()
{
    return (int32)Read_uint32();
}

float CommandBuffer::Read_float()
{
    const uint32 iBits = Read_uint32();
    float f;
    memcpy(&f, &iBits, 4);
    return f;
}

const void* CommandBuffer::Read_pointer()
{
    uint64 iBits = 0;
    for (uint32 i = 0; i < kPointerSize; i++) iBits |= (uint64)ReadByte() << (8 * i);
    return (const void*)(uintptr_t)iBits;
}

const char* CommandBuffer::Read_string(uint32* pLength)
{
    const uint32 n = Read_uint32();
    if (pLength) *pLength = n;
    // The pointer is chosen before the position moves and is never null, even for an empty buffer.
    const char* p = iReadPosition < GetSize() ? (const char*)GetData() + iReadPosition
                    : GetSize()               ? (const char*)GetData()
                                              : "";
    iReadPosition += n;
    return p;
}

//------------------------------------------------------------------------------
// Checked reading
//------------------------------------------------------------------------------
bool CommandBuffer::ReadUIntAt(uint32& iOffset, uint32 iEnd, uint32 iBytes, uint32& iValue) const
{
    if (iEnd > GetSize()) iEnd = GetSize();
    // The offset is compared with the end before the subtraction, which is unsigned: offset 10
    // with end 8 would otherwise seem to leave about four billion bytes.
    if (iBytes > 4 || iOffset > iEnd || iEnd - iOffset < iBytes) return false;
    const uint8* p = GetData() + iOffset;
    uint32 i = 0;
    for (uint32 k = 0; k < iBytes; k++) i |= (uint32)p[k] << (8 * k);
    iValue = i;
    iOffset += iBytes;
    return true;
}

bool CommandBuffer::ReadStringAt(uint32& iOffset, uint32 iEnd, const char*& pText, uint32& iLength) const
{
    if (iEnd > GetSize()) iEnd = GetSize();
    // Works on a copy of the offset, so a good length followed by a bad text still leaves the
    // caller's offset alone.
    uint32 iAt = iOffset, n;
    // After a successful read iAt is at most iEnd, so the difference cannot wrap. With 6 bytes of
    // data, a length of 3 at offset 0 fails, as only 2 bytes remain.
    if (!ReadUIntAt(iAt, iEnd, 4, n) || iEnd - iAt < n) return false;
    const char* p = (const char*)GetData() + iAt;
    // Only the last byte is checked; zeros inside the text pass, so strlen may give less than the
    // length minus one.
    if (n && p[n - 1] != 0) return false;
    pText = n ? p : nullptr;
    iLength = n;
    iOffset = iAt + n;
    return true;
}

bool CommandBuffer::ReadValueAt(uint32& iOffset, uint32 iEnd, Value& o, uint32 iPointerSize) const
{
    uint32 iAt = iOffset, iTag;
    if (!ReadUIntAt(iAt, iEnd, 1, iTag)) return false;
    // Decoding goes into a local value, so the caller's value is also unchanged when a later part
    // does not fit.
    Value oRead;
    oRead.iTag = (uint8)iTag;
    uint32 i = 0;
    const uint32 iFixed = FixedValueSize(oRead.iTag);
    if (iFixed && !ReadUIntAt(iAt, iEnd, iFixed, i)) return false;
    switch (oRead.iTag)
    {
    case kTagBoolean:
        oRead.bBoolean = i != 0;
        break;
    case kTagInt8:
        // The narrowing cast restores the sign: a byte of FF becomes -1 here and 255 under
        // kTagUInt8.
        oRead.iInteger = (int8)i;
        break;
    case kTagUInt8:
        oRead.iInteger = (uint8)i;
        break;
    case kTagInt16:
        oRead.iInteger = (int16)i;
        break;
    case kTagUInt16:
        oRead.iInteger = (uint16)i;
        break;
    case kTagInt32:
        oRead.iInteger = (int32)i;
        break;
    case kTagUInt32:
        oRead.iInteger = i;
        break;
    case kTagFloat:
        memcpy(&oRead.fNumber, &i, 4);
        break;
    case kTagString:
        if (!ReadStringAt(iAt, iEnd, oRead.pString, oRead.iStringLength)) return false;
        break;
    case kTagObject:
    {
        const uint32 n = iPointerSize == kPointerSize ? kPointerSize : kStoredPointerSize;
        // Limited again here because ReadUIntAt only limits its own copy of the end.
        if (iEnd > GetSize()) iEnd = GetSize();
        if (iAt > iEnd || iEnd - iAt < n) return false;
        // At any other width the bytes are skipped and pObject stays null.
        if (n == kPointerSize)
        {
            uint64 iBits = 0;
            for (uint32 k = 0; k < n; k++) iBits |= (uint64)GetData()[iAt + k] << (8 * k);
            oRead.pObject = (const void*)(uintptr_t)iBits;
        }
        iAt += n;
        break;
    }
    default:
        break;
    }
    o = oRead;
    iOffset = iAt;
    return true;
}

} // namespace EngineCore
} // namespace Torvane
