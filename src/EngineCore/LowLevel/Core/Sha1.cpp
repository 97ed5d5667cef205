//------------------------------------------------------------------------------
// SHA-1 and HMAC-SHA1. No digest allocates: contexts and blocks live on the
// stack.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Sha1.h"

#include <cstdio>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Computes SHA-1 digests and keyed HMAC-SHA1 values as hexadecimal text. A caller resets a
// context, feeds it bytes in one or more pieces, then asks for the result. Each time the 64-byte
// block fills it is mixed into the five hash words, and the result step pads and mixes what
// remains. The Sha1 functions wrap that sequence, and the keyed one runs it for an inner and then
// an outer hash. An error stays in the context's Corrupted flag until the next reset.
inline uint32 CircularShift(uint32 iBits, uint32 iWord)
{
    // iBits must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined for a
    // 32-bit word.
    return (iWord << iBits) | (iWord >> (32 - iBits));
}
} // namespace

void SHA1Reset(SHA1Context* pContext)
{
    pContext->Length_Low = 0;
    pContext->Length_High = 0;
    pContext->Message_Block_Index = 0;
    pContext->Intermediate_Hash[0] = 0x67452301;
    pContext->Intermediate_Hash[1] = 0xEFCDAB89;
    pContext->Intermediate_Hash[2] = 0x98BADCFE;
    pContext->Intermediate_Hash[3] = 0x10325476;
    pContext->Intermediate_Hash[4] = 0xC3D2E1F0;
    pContext->Computed = 0;
    pContext->Corrupted = 0;
}

// Input after the result was taken corrupts the context, because the padding is already mixed into
// the hash words. An empty input returns before that check and changes nothing.
void SHA1Input(SHA1Context* pContext, const uint8* pBytes, uint32 iLength)
{
    if (iLength == 0) return;
    if (pContext->Computed || pContext->Corrupted)
    {
        pContext->Corrupted = 1;
        return;
    }
    for (uint32 i = 0; i < iLength; i++)
    {
        pContext->Message_Block[pContext->Message_Block_Index++] = pBytes[i];
        pContext->Length_Low += 8;
        // The bit count grows in steps of 8, so it wraps to exactly 0, after 2^29 bytes; that is
        // the moment to carry.
        if (pContext->Length_Low == 0)
        {
            pContext->Length_High++;
            // A message of 2^64 bits or more has no SHA-1.
            if (pContext->Length_High == 0)
            {
                pContext->Corrupted = 1;
                return;
            }
        }
        // Processing sets the index back to 0, so between calls it stays within 0 to 63 and the
        // next store is inside the block.
        if (pContext->Message_Block_Index == 64) SHA1ProcessMessageBlock(pContext);
    }
}

void SHA1ProcessMessageBlock(SHA1Context* pContext)
{
    static const uint32 K[] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32 W[80];
    for (uint32 t = 0; t < 16; t++)
    {
        // Bytes form big-endian words whatever the host order: 61 62 63 80 in hex becomes
        // 0x61626380.
        W[t] = ((uint32)pContext->Message_Block[t * 4] << 24) |
               ((uint32)pContext->Message_Block[t * 4 + 1] << 16) |
               ((uint32)pContext->Message_Block[t * 4 + 2] << 8) | (uint32)pContext->Message_Block[t * 4 + 3];
    }
    for (uint32 t = 16; t < 80; t++) W[t] = CircularShift(1, W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16]);

    uint32 A = pContext->Intermediate_Hash[0];
    uint32 B = pContext->Intermediate_Hash[1];
    uint32 C = pContext->Intermediate_Hash[2];
    uint32 D = pContext->Intermediate_Hash[3];
    uint32 E = pContext->Intermediate_Hash[4];
    for (uint32 t = 0; t < 80; t++)
    {
        uint32 f;
        if (t < 20)
            f = (B & C) | (~B & D);
        else if (t < 40)
            f = B ^ C ^ D;
        else if (t < 60)
            f = (B & C) | (B & D) | (C & D);
        else
            f = B ^ C ^ D;
        // Taken before the shuffle below, which overwrites the old values from E upwards; sums
        // wrap modulo 2^32. t / 20 picks one constant per 20 rounds.
        const uint32 iTemp = CircularShift(5, A) + f + E + W[t] + K[t / 20];
        E = D;
        D = C;
        C = CircularShift(30, B);
        B = A;
        A = iTemp;
    }
    // Adding to the previous words, not replacing them, chains this block to those before it.
    pContext->Intermediate_Hash[0] += A;
    pContext->Intermediate_Hash[1] += B;
    pContext->Intermediate_Hash[2] += C;
    pContext->Intermediate_Hash[3] += D;
    pContext->Intermediate_Hash[4] += E;
    pContext->Message_Block_Index = 0;
}

// Appends 0x80, zeros and the bit length so that the data ends on a block boundary. With 55 bytes
// pending, 0x80 takes slot 55 and the length fits in 56 to 63; with 56 pending, a second block is
// needed.
void SHA1PadMessage(SHA1Context* pContext)
{
    // No room for the 8 length bytes: pad this block out and start another.
    if (pContext->Message_Block_Index > 55)
    {
        pContext->Message_Block[pContext->Message_Block_Index++] = 0x80;
        while (pContext->Message_Block_Index < 64)
            pContext->Message_Block[pContext->Message_Block_Index++] = 0;
        SHA1ProcessMessageBlock(pContext);
        while (pContext->Message_Block_Index < 56)
            pContext->Message_Block[pContext->Message_Block_Index++] = 0;
    }
    else
    {
        pContext->Message_Block[pContext->Message_Block_Index++] = 0x80;
        while (pContext->Message_Block_Index < 56)
            pContext->Message_Block[pContext->Message_Block_Index++] = 0;
    }
    for (uint32 i = 0; i < 4; i++)
    {
        // Big-endian length, high word first: a 3-byte message has 24 bits, so byte 63 is 0x18 and
        // the other seven are 0.
        pContext->Message_Block[56 + i] = (uint8)(pContext->Length_High >> (24 - 8 * i));
        pContext->Message_Block[60 + i] = (uint8)(pContext->Length_Low >> (24 - 8 * i));
    }
    SHA1ProcessMessageBlock(pContext);
}

// Pads only on the first call; Computed makes later calls return the same digest instead of
// padding twice.
int32 SHA1Result(SHA1Context* pContext)
{
    if (pContext->Corrupted) return 0;
    if (!pContext->Computed)
    {
        SHA1PadMessage(pContext);
        // The block held message bytes: leave nothing of them behind.
        memset(pContext->Message_Block, 0, sizeof(pContext->Message_Block));
        pContext->Length_Low = 0;
        pContext->Length_High = 0;
        pContext->Computed = 1;
    }
    return 1;
}

//------------------------------------------------------------------------------
// Texts
//------------------------------------------------------------------------------
namespace
{
// Digest bytes in the order the standard writes them (big-endian words).
void DigestBytes(const SHA1Context& oContext, uint8 aOut[20])
{
    // Byte 5, for example, is word 1 shifted right by 16, its second highest byte.
    for (uint32 i = 0; i < 20; i++)
        aOut[i] = (uint8)(oContext.Intermediate_Hash[i / 4] >> (24 - 8 * (i % 4)));
}

String DigestText(const SHA1Context& oContext)
{
    // Five words of 8 digits plus the terminator. Each print overwrites the terminator of the one
    // before, and the zero padding keeps every word at 8 digits.
    char aText[41];
    for (uint32 i = 0; i < 5; i++)
        snprintf(aText + i * 8, 9, "%08x", (unsigned)oContext.Intermediate_Hash[i]);
    return String(aText);
}
} // namespace

// A null pointer gives the digest of the empty message, whatever the length says.
String Sha1::Compute(uint32 iLength, const uint8* pBytes)
{
    SHA1Context oContext;
    SHA1Reset(&oContext);
    if (pBytes) SHA1Input(&oContext, pBytes, iLength);
    if (!SHA1Result(&oContext)) return String();
    return DigestText(oContext);
}

String Sha1::Compute(const String& sMessage)
{
    return Compute(sMessage.GetCharCount(), reinterpret_cast<const uint8*>(sMessage.GetBuffer()));
}

String Sha1::Compute(const String& sMessage, const String& sKey)
{
    const uint32 kBlockSize = 64;
    uint8 aKeyBlock[kBlockSize] = {};
    const uint32 iKeyLength = sKey.GetCharCount();
    // A key of 64 bytes is used as it is; one of 65 is replaced by its 20-byte digest, and the
    // other 44 bytes stay zero.
    if (iKeyLength > kBlockSize)
    {
        SHA1Context oKey;
        SHA1Reset(&oKey);
        SHA1Input(&oKey, reinterpret_cast<const uint8*>(sKey.GetBuffer()), iKeyLength);
        if (!SHA1Result(&oKey)) return String();
        DigestBytes(oKey, aKeyBlock);
    }
    else if (iKeyLength)
    {
        memcpy(aKeyBlock, sKey.GetBuffer(), iKeyLength);
    }

    // The inner hash streams the padded key and the message through one
    // context, so a message of any length is authenticated whole.
    uint8 aPad[kBlockSize];
    for (uint32 i = 0; i < kBlockSize; i++) aPad[i] = aKeyBlock[i] ^ 0x36;
    SHA1Context oInner;
    SHA1Reset(&oInner);
    SHA1Input(&oInner, aPad, kBlockSize);
    SHA1Input(&oInner, reinterpret_cast<const uint8*>(sMessage.GetBuffer()), sMessage.GetCharCount());
    if (!SHA1Result(&oInner)) return String();

    // The outer hash covers the padded key followed by the inner digest as 20 raw bytes, not as
    // its 40-character text.
    uint8 aOuter[kBlockSize + 20];
    for (uint32 i = 0; i < kBlockSize; i++) aOuter[i] = aKeyBlock[i] ^ 0x5C;
    DigestBytes(oInner, aOuter + kBlockSize);
    String sResult = Compute(sizeof(aOuter), aOuter);
    memset(aKeyBlock, 0, sizeof(aKeyBlock));
    memset(aPad, 0, sizeof(aPad));
    return sResult;
}

} // namespace EngineCore
} // namespace Torvane
