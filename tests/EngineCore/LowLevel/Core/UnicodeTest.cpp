/*
 * Checks the UTF-8 conversions in both directions with tables of code points and byte sequences.
 * The first test encodes each value, compares the bytes, then decodes them again, so the two
 * directions check each other. The others feed the decoder malformed, over-long, truncated and
 * null input, and count characters in terminated strings. Decoding has two forms: one takes a
 * zero-terminated pointer, the other also takes the number of bytes available. Given an output
 * argument, the decoder returns the bytes read, with 0 meaning rejection; without one, it returns
 * the value itself.
 */
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Torvane::EngineCore;

namespace
{
typedef std::vector<uint8> Bytes;
}

TEST(Unicode, EncodesOneToFourBytes)
{
    struct Case
    {
        uint32 iCode;
        Bytes aBytes;
    };
    const Case aCases[] = {
        {0x00, {0x00}},
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD800, {0xED, 0xA0, 0x80}}, // surrogates are encoded like any value
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Case& c : aCases)
    {
        // The fifth byte is a guard that must survive the call. The initialiser puts 0x5A at index
        // 4, so the check below holds only while kMaxEncodedSize is 4.
        uint8 aOut[Unicode::kMaxEncodedSize + 1] = {0, 0, 0, 0, 0x5A};
        const uint32 n = Unicode::UCS4toUTF8(c.iCode, aOut);
        EXPECT_EQ(c.aBytes, Bytes(aOut, aOut + n)) << std::hex << c.iCode;
        EXPECT_EQ(0x5A, aOut[Unicode::kMaxEncodedSize]) << "writes at most four bytes";
        // A wider code would be cut by the cast, 0x1F600 becoming 0xF600, and would no longer
        // match the expected bytes.
        if (c.iCode <= 0xFFFF)
        {
            uint8 aOut2[Unicode::kMaxEncodedSize];
            const uint32 n2 = Unicode::UCS2toUTF8((uint16)c.iCode, aOut2);
            EXPECT_EQ(c.aBytes, Bytes(aOut2, aOut2 + n2)) << std::hex << c.iCode;
        }
        // And back.
        Bytes aIn = c.aBytes;
        aIn.push_back(0);
        // Starts non-zero so that the 0x00 case shows the decoder really stored its result.
        uint32 iValue = 1;
        EXPECT_EQ(n, Unicode::UTF8toUCS4(aIn.data(), &iValue)) << std::hex << c.iCode;
        EXPECT_EQ(c.iCode, iValue);
        EXPECT_EQ(c.iCode, Unicode::UTF8toUCS4(aIn.data()));
        // Codes above 0xFFFF are expected to keep their low 16 bits: 0x1F600 comes back as 0xF600.
        EXPECT_EQ((uint16)c.iCode, Unicode::UTF8toUCS2(aIn.data()));
    }
}

TEST(Unicode, DecodesOrRejectsOneSequence)
{
    struct Case
    {
        Bytes aIn; // zero-terminated by the test
        // A rejected sequence gives 0 for both, while the terminator gives 1 and 0, so only the
        // count tells them apart.
        uint32 iRead, iValue;
    };
    const Case aCases[] = {
        {{0xC3, 0xA9}, 2, 0xE9},
        {{0xC3, 0xA9, 0x41}, 2, 0xE9},
        {{0xA9}, 0, 0},                // a lone continuation byte
        {{0xC3, 0x41}, 0, 0},          // a following byte that is not a continuation
        {{0xC3}, 0, 0},                // cut short by the terminator
        {{0xE2, 0x82}, 0, 0},          // cut short by the terminator
        {{0xFE, 0x80}, 0, 0},          // never a first byte
        {{0xFF}, 0, 0},                //
        {{0xC0, 0x80}, 2, 0},          // over-long forms come as they are
        {{0xE0, 0x81, 0x81}, 3, 0x41}, //
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF},
        {{}, 1, 0}, // the terminator itself is a one-byte character
    };
    for (const Case& c : aCases)
    {
        Bytes aIn = c.aIn;
        aIn.push_back(0);
        // No case expects 12345, so a rejection that left the output untouched would fail.
        uint32 iValue = 12345;
        EXPECT_EQ(c.iRead, Unicode::UTF8toUCS4(aIn.data(), &iValue)) << testing::PrintToString(c.aIn);
        EXPECT_EQ(c.iValue, iValue) << testing::PrintToString(c.aIn);
        EXPECT_EQ(c.iValue, Unicode::UTF8toUCS4(aIn.data()));
    }
    uint32 iValue = 5;
    EXPECT_EQ(0u, Unicode::UTF8toUCS4(nullptr, &iValue));
    EXPECT_EQ(0u, iValue);
    // An explicit null output still selects the byte count: the result is 1, not 0x41.
    EXPECT_EQ(1u, Unicode::UTF8toUCS4(reinterpret_cast<const uint8*>("A"), nullptr));
}

TEST(Unicode, CountedDecodingStaysInsideItsInput)
{
    // Exactly sized heap copies: AddressSanitizer reports any read past them.
    const Bytes aSequence = {0xF0, 0x9F, 0x98, 0x80};
    for (uint32 iAvailable = 0; iAvailable <= aSequence.size(); iAvailable++)
    {
        // No terminator is added here, so the count alone must stop the decoder.
        std::vector<uint8> aIn(aSequence.begin(), aSequence.begin() + iAvailable);
        uint32 iValue = 1;
        const uint32 iRead = Unicode::UTF8toUCS4(aIn.data(), iAvailable, &iValue);
        if (iAvailable == aSequence.size())
        {
            EXPECT_EQ(4u, iRead);
            EXPECT_EQ(0x1F600u, iValue);
        }
        else
        {
            EXPECT_EQ(0u, iRead) << iAvailable;
            EXPECT_EQ(0u, iValue) << iAvailable;
        }
    }
}

TEST(Unicode, CountsCharactersNotBytes)
{
    // Three bytes before the terminator, but 0xC3 0xA9 is one character, which makes two.
    const uint8 aTwo[] = {0xC3, 0xA9, 0x61, 0};
    EXPECT_EQ(2u, Unicode::UTF8StringCharCount(aTwo));
    const uint8 aEuro[] = {'x', 0xE2, 0x82, 0xAC, 'y', 0};
    EXPECT_EQ(3u, Unicode::UTF8StringCharCount(aEuro));
    const uint8 aEmpty[] = {0};
    EXPECT_EQ(0u, Unicode::UTF8StringCharCount(aEmpty));
    EXPECT_EQ(0u, Unicode::UTF8StringCharCount(nullptr));
}
