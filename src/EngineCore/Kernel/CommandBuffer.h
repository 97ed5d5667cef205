//------------------------------------------------------------------------------
// A growable byte buffer with a read position: the carrier of encoded records
// (AI messages, HUD action programs, player-environment transfers).
//
// Values are little-endian, unaligned and unpadded. A typed value is a tag
// byte and the value:
//   1 boolean (1 byte)       2/3 int8/uint8      4/5 int16/uint16
//   6/7 int32/uint32         8 float (4 bytes)
//   9 string: uint32 length L counting the terminator, then L bytes
//     (L = 0 and no bytes for a null string)
//   10 object reference: the Object's address, meaningful only inside this
//     process. In memory the field is pointer-sized; a record written for a
//     file or a peer keeps the 4-byte width and holds 0 there, and reading
//     such a record gives no object whatever the 4 bytes hold.
//
// The Read_ primitives never leave the buffer: a byte at or past the data
// size reads as the first byte of the data (0 for an empty buffer) while the
// read position still advances, so callers compare the read position with
// the data size. The checked readers (…At) instead refuse anything that does
// not fit before a given end; records from outside are read with those.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Torvane
{
namespace EngineCore
{

class CommandBuffer : public Buffer
{
public:
    enum ValueTag : uint8
    {
        kTagBoolean = 1,
        kTagInt8 = 2,
        kTagUInt8 = 3,
        kTagInt16 = 4,
        kTagUInt16 = 5,
        kTagInt32 = 6,
        kTagUInt32 = 7,
        kTagFloat = 8,
        kTagString = 9,
        kTagObject = 10,
    };

    // Width of an object reference in memory, and in a record that goes to a
    // file or a peer.
    static const uint32 kPointerSize = sizeof(void*);
    static const uint32 kStoredPointerSize = 4;

    // One typed value; the member that the tag selects holds it. A string
    // points into the buffer it was read from.
    struct Value
    {
        uint8 iTag = 0;
        bool bBoolean = false;
        // Tags 2 to 7.
        int64 iInteger = 0;
        float fNumber = 0.0f;
        // Length counts the terminator; 0 (and null) for a null string.
        const char* pString = nullptr;
        uint32 iStringLength = 0;
        const void* pObject = nullptr;

        // Every integer tag and the float tag read as a script number.
        bool IsNumber() const { return iTag >= kTagInt8 && iTag <= kTagFloat; }
        float GetNumber() const { return iTag == kTagFloat ? fNumber : (float)iInteger; }
    };

    CommandBuffer() : iReadPosition(0) {}

    uint32 GetReadPosition() const { return iReadPosition; }
    void SetReadPosition(uint32 i) { iReadPosition = i; }

    //--------------------------------------------------------------------------
    // Writing (appends; false when the buffer cannot grow)
    //--------------------------------------------------------------------------
    bool Write_uint8(uint32 iValue);
    bool Write_uint16(uint32 iValue);
    bool Write_uint32(uint32 iValue);
    bool Write_float(float fValue);
    bool Write_pointer(const void* pValue);
    // Length (strlen + 1, 0 for null), then the characters and the zero.
    bool Write_string(const char* pText);
    // In memory form, or with iPointerSize kStoredPointerSize the form of a
    // file or a peer (an object reference then writes 4 zero bytes).
    bool Write_value(const Value& oValue, uint32 iPointerSize = kPointerSize);

    //--------------------------------------------------------------------------
    // Bounded reading at the read position
    //--------------------------------------------------------------------------
    uint8 Read_uint8();
    uint16 Read_uint16();
    uint32 Read_uint32();
    int32 Read_int32();
    float Read_float();
    const void* Read_pointer();
    // The L bytes at the read position (not copied; the start of the data
    // when the read position is past its end); the read position moves by L.
    // The bytes are only the caller's to read when they end within the data.
    const char* Read_string(uint32* pLength = nullptr);

    //--------------------------------------------------------------------------
    // Checked reading at an offset: false, with the offset untouched, when
    // the bytes would pass iEnd or the data size
    //--------------------------------------------------------------------------
    // An unsigned little-endian value of 1, 2 or 4 bytes.
    bool ReadUIntAt(uint32& iOffset, uint32 iEnd, uint32 iBytes, uint32& iValue) const;
    // A length and its bytes; a non-empty string must end in its terminator.
    bool ReadStringAt(uint32& iOffset, uint32 iEnd, const char*& pText, uint32& iLength) const;
    // A tag and its value. A tag outside 1 to 10 is the tag byte alone. An
    // object reference read with kStoredPointerSize is no object.
    bool ReadValueAt(uint32& iOffset, uint32 iEnd, Value& oValue, uint32 iPointerSize = kPointerSize) const;

private:
    uint8 ReadByte();

    uint32 iReadPosition;
};

} // namespace EngineCore
} // namespace Torvane
