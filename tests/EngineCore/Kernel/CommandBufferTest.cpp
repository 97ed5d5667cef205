/*
 * Checks a byte buffer that appends at its end and is read in two ways: through a stored read
 * position that every Read call moves on, and through an offset that the caller owns and
 * ReadValueAt advances. The plain reads stay inside the data by substituting bytes, while
 * ReadValueAt returns false for a value that does not fit. Expected bytes are written out
 * literally, so these tests pin the encoding itself as well as the round trip.
 */
#include "EngineCore/Kernel/CommandBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Takes a copy, so the result stays valid when the buffer is emptied or grows afterwards.
std::vector<uint8> Bytes(const CommandBuffer& o)
{
    return std::vector<uint8>(o.GetData(), o.GetData() + o.GetSize());
}

// Sets the tag alone. The round trip compares all fields with those of a fresh Value, so fields
// that a tag does not use must stay as constructed.
CommandBuffer::Value Make(uint8 iTag)
{
    CommandBuffer::Value v;
    v.iTag = iTag;
    return v;
}

} // namespace

TEST(CommandBuffer, StringsAndNumbersAreLittleEndian)
{
    CommandBuffer o;
    o.Write_string("abc");
    // The length counts the terminator: three letters and a zero give 4, stored low byte first.
    EXPECT_EQ((std::vector<uint8>{4, 0, 0, 0, 'a', 'b', 'c', 0}), Bytes(o));
    o.Empty();
    o.Write_string(nullptr);
    // A null string is a bare length of 0 with no terminator after it.
    EXPECT_EQ((std::vector<uint8>{0, 0, 0, 0}), Bytes(o));

    o.Empty();
    // Three words, low byte first: 1, then 0x00000100 = 256, then 0xFFFFFFFE, which is -2 when
    // read as signed.
    const uint8 a[] = {1, 0, 0, 0, 0, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    o.AddData(sizeof(a), a);
    EXPECT_EQ(1u, o.Read_uint32());
    EXPECT_EQ(256u, o.Read_uint32());
    EXPECT_EQ(-2, o.Read_int32());

    o.Empty();
    // The three reads above moved the position to 12, so it is set back explicitly before new data
    // is read.
    o.SetReadPosition(0);
    o.Write_uint16(0x1234);
    o.Write_float(1.5f);
    o.Write_pointer(&o);
    EXPECT_EQ(0x34, o.GetData()[0]);
    EXPECT_EQ(0x1234, o.Read_uint16());
    EXPECT_EQ(1.5f, o.Read_float());
    EXPECT_EQ(static_cast<const void*>(&o), o.Read_pointer());
    // Values are packed without padding: 2 + 4 + 8 = 14 where pointers have 8 bytes.
    EXPECT_EQ(2u + 4u + sizeof(void*), o.GetReadPosition());
}

TEST(CommandBuffer, ReadingPastTheEndStaysInTheBuffer)
{
    CommandBuffer o;
    const uint8 a[] = {7, 1, 2, 3};
    o.AddData(sizeof(a), a);
    o.SetReadPosition(2);
    // Two bytes remain: they come first, then two copies of the first byte.
    EXPECT_EQ(0x07070302u, o.Read_uint32());
    // The position moves by the full four bytes, 2 + 4 = 6, although two were left.
    EXPECT_EQ(6u, o.GetReadPosition());
    uint32 iLength = 99;
    // At position 6 of 4 bytes the length is made of four copies of the first byte, 7. The string
    // pointer falls back to the start of the data.
    EXPECT_EQ(reinterpret_cast<const char*>(o.GetData()), o.Read_string(&iLength));
    EXPECT_EQ(0x07070707u, iLength);

    // An empty buffer has no first byte: it reads zeros.
    CommandBuffer oEmpty;
    EXPECT_EQ(0u, oEmpty.Read_uint32());
    EXPECT_EQ(nullptr, oEmpty.Read_pointer());
    EXPECT_STREQ("", oEmpty.Read_string());
    // The integer and the string length take 4 bytes each and the pointer its own size, even with
    // nothing to read.
    EXPECT_EQ(8u + sizeof(void*), oEmpty.GetReadPosition());
}

TEST(CommandBuffer, TypedValuesOfEveryTagRoundTrip)
{
    int iObject = 0;
    // A value and the size of its encoding, tag byte included.
    struct Case
    {
        CommandBuffer::Value v;
        uint32 iBytes;
    };
    std::vector<Case> aCases;
    auto Add = [&](CommandBuffer::Value v, uint32 iBytes) { aCases.push_back({v, iBytes}); };
    CommandBuffer::Value v = Make(CommandBuffer::kTagBoolean);
    v.bBoolean = true;
    Add(v, 2);
    v.bBoolean = false;
    Add(v, 2);
    // The limits of each width tell sign extension from zero extension: a stored byte 0x80 must
    // return as -128 under kTagInt8, and 0xFF as 255 under kTagUInt8.
    const struct
    {
        uint8 iTag;
        int64 iValue;
        uint32 iBytes;
    } aIntegers[] = {
        {CommandBuffer::kTagInt8, -128, 2},
        {CommandBuffer::kTagUInt8, 255, 2},
        {CommandBuffer::kTagInt16, -32768, 3},
        {CommandBuffer::kTagUInt16, 65535, 3},
        {CommandBuffer::kTagInt32, -2147483647 - 1, 5},
        {CommandBuffer::kTagUInt32, 4294967295LL, 5},
    };
    for (const auto& c : aIntegers)
    {
        v = Make(c.iTag);
        v.iInteger = c.iValue;
        Add(v, c.iBytes);
    }
    v = Make(CommandBuffer::kTagFloat);
    v.fNumber = -0.25f;
    Add(v, 5);
    v = Make(CommandBuffer::kTagString);
    v.pString = "handler";
    // Seven letters and the zero; with the tag and a 4-byte length that makes 1 + 4 + 8 = 13.
    v.iStringLength = 8;
    Add(v, 13);
    v.pString = "";
    v.iStringLength = 1;
    Add(v, 6); // the empty string: length 1 and its zero
    v.pString = nullptr;
    v.iStringLength = 0;
    Add(v, 5);
    v = Make(CommandBuffer::kTagObject);
    v.pObject = &iObject;
    Add(v, 1 + sizeof(void*));
    v.pObject = nullptr;
    Add(v, 1 + sizeof(void*));
    Add(Make(11), 1); // unknown tags are the tag byte alone
    Add(Make(0), 1);

    CommandBuffer o;
    // All values go into one buffer, so a wrong size in one would also shift the values read after
    // it.
    for (const Case& c : aCases)
    {
        const uint32 iBefore = o.GetSize();
        ASSERT_TRUE(o.Write_value(c.v));
        EXPECT_EQ(c.iBytes, o.GetSize() - iBefore) << "tag " << (int)c.v.iTag;
    }
    uint32 iAt = 0;
    for (const Case& c : aCases)
    {
        CommandBuffer::Value r;
        ASSERT_TRUE(o.ReadValueAt(iAt, o.GetSize(), r)) << "tag " << (int)c.v.iTag;
        EXPECT_EQ(c.v.iTag, r.iTag);
        EXPECT_EQ(c.v.bBoolean, r.bBoolean);
        EXPECT_EQ(c.v.iInteger, r.iInteger);
        EXPECT_EQ(c.v.fNumber, r.fNumber);
        EXPECT_EQ(c.v.iStringLength, r.iStringLength);
        EXPECT_STREQ(c.v.pString ? c.v.pString : "", r.pString ? r.pString : "");
        // The line above treats null like "", so this one keeps the two apart.
        EXPECT_EQ(c.v.pString == nullptr, r.pString == nullptr);
        EXPECT_EQ(c.v.pObject, r.pObject);
    }
    // The offset ends at the size when the reads consumed exactly what was written.
    EXPECT_EQ(o.GetSize(), iAt);

    // The form of a file or a peer: an object reference is 4 bytes and holds
    // no object either way.
    CommandBuffer oStored;
    // The fourth case from the end is the object with a real address; its reference is still
    // stored as zeros.
    ASSERT_TRUE(oStored.Write_value(aCases[aCases.size() - 4].v, CommandBuffer::kStoredPointerSize));
    EXPECT_EQ((std::vector<uint8>{10, 0, 0, 0, 0}), Bytes(oStored));
    const uint8 aForeign[] = {10, 0x78, 0x56, 0x34, 0x12};
    oStored.Empty();
    oStored.AddData(sizeof(aForeign), aForeign);
    iAt = 0;
    CommandBuffer::Value r;
    ASSERT_TRUE(oStored.ReadValueAt(iAt, oStored.GetSize(), r, CommandBuffer::kStoredPointerSize));
    // The non-zero reference is dropped, but its four bytes are skipped: 1 + 4 = 5.
    EXPECT_EQ(nullptr, r.pObject);
    EXPECT_EQ(5u, iAt);
}

TEST(CommandBuffer, CheckedReadsRefuseWhatDoesNotFit)
{
    CommandBuffer o;
    CommandBuffer::Value v = Make(CommandBuffer::kTagString);
    v.pString = "abc";
    v.iStringLength = 4;
    o.Write_value(v);
    v = Make(CommandBuffer::kTagObject);
    o.Write_value(v);
    v = Make(CommandBuffer::kTagUInt32);
    v.iInteger = 5;
    o.Write_value(v);
    // Offsets where the values end: the string takes 1 + 4 + 4 = 9, the object a tag and a
    // pointer, the integer the rest.
    const uint32 aEnds[] = {9, 9 + 1 + (uint32)sizeof(void*), o.GetSize()};

    // Every end that cuts a value refuses it and leaves the offset alone.
    uint32 iStart = 0;
    for (uint32 iValueEnd : aEnds)
    {
        // Tries each shorter end, from no bytes up to one missing; for the string that is 0 to 8,
        // cutting the tag, the length and the text.
        for (uint32 iEnd = iStart; iEnd < iValueEnd; iEnd++)
        {
            uint32 iAt = iStart;
            CommandBuffer::Value r;
            EXPECT_FALSE(o.ReadValueAt(iAt, iEnd, r)) << iStart << ".." << iEnd;
            EXPECT_EQ(iStart, iAt);
        }
        uint32 iAt = iStart;
        CommandBuffer::Value r;
        EXPECT_TRUE(o.ReadValueAt(iAt, o.GetSize() + 100, r)) << "an end past the data is the data's end";
        EXPECT_EQ(iValueEnd, iAt);
        iStart = iValueEnd;
    }

    // A string whose last byte is not its terminator, and a length past the end.
    const uint8 aUnterminated[] = {9, 3, 0, 0, 0, 'a', 'b', 'c'};
    // Added to offset 5 in 32 bits, this length would wrap to 4 and look as if it fitted.
    const uint8 aTooLong[] = {9, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0};
    for (const auto& a :
         {std::vector<uint8>(aUnterminated, aUnterminated + 8), std::vector<uint8>(aTooLong, aTooLong + 7)})
    {
        CommandBuffer oBad;
        oBad.AddData((uint32)a.size(), a.data());
        uint32 iAt = 0;
        CommandBuffer::Value r;
        EXPECT_FALSE(oBad.ReadValueAt(iAt, oBad.GetSize(), r));
        EXPECT_EQ(0u, iAt);
    }
}
