//------------------------------------------------------------------------------
// Conversions of single characters between code values (UCS-2, UCS-4) and
// UTF-8 byte sequences, and the character count of a UTF-8 text.
//
// Encoders reject nothing: any 32-bit value gets a sequence of one to four
// bytes. Decoders accept over-long forms and five- and six-byte sequences as
// they come, and answer 0 bytes (value 0) for malformed input; the caller
// decides whether to skip a byte or stop.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Unicode
{
public:
    // Longest sequence an encoder writes; the output must have room for it.
    static const uint32 kMaxEncodedSize = 4;

    // Bytes written (1 to 4), no terminator.
    static uint32 UCS4toUTF8(uint32 iCode, uint8* pOut);
    // Bytes written (1 to 3), no terminator.
    static uint32 UCS2toUTF8(uint16 iCode, uint8* pOut);

    // Bytes read (1 to 6), or 0 with *pOut = 0 for a malformed sequence. The
    // input is zero-terminated: decoding stops at the first byte that is not a
    // continuation byte, so it never passes the terminator.
    static uint32 UTF8toUCS4(const uint8* pIn, uint32* pOut);
    // The same on a counted input: never reads more than iAvailable bytes; a
    // sequence cut short by the end of the input is malformed.
    static uint32 UTF8toUCS4(const uint8* pIn, uint32 iAvailable, uint32* pOut);
    // The decoded value of the first sequence (0 on error).
    static uint32 UTF8toUCS4(const uint8* pIn);
    // The low 16 bits of the decoded value of the first sequence.
    static uint16 UTF8toUCS2(const uint8* pIn);

    // Bytes of the zero-terminated text that are not continuation bytes
    // (10xxxxxx): the character count of well-formed UTF-8; 0 for null.
    static uint32 UTF8StringCharCount(const uint8* pText);
    // Where to cut a text within its first n bytes so that no character is
    // cut in half: n, or less when the bytes before n end in a lead byte
    // without all of its continuation bytes.
    static uint32 UTF8CutLength(const uint8* pText, uint32 n);
};

} // namespace EngineCore
} // namespace Torvane
