//------------------------------------------------------------------------------
// MD5 as RFC 1321 gives it, and the FreeBSD MD5 crypt built on it.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Md5.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// n has to lie between 1 and 31, because a shift of a 32-bit value by 32 is undefined; the shifts
// in aSteps run from 4 to 23.
inline uint32 RotateLeft(uint32 x, uint32 n)
{
    return (x << n) | (x >> (32 - n));
}

// Bitwise choice: where a bit of x is set the result takes y's bit, elsewhere z's.
inline uint32 F(uint32 x, uint32 y, uint32 z)
{
    return (x & y) | (~x & z);
}
// The same choice as F with z as the selector: x where z is set, y where it is clear.
inline uint32 G(uint32 x, uint32 y, uint32 z)
{
    return (x & z) | (y & ~z);
}
inline uint32 H(uint32 x, uint32 y, uint32 z)
{
    return x ^ y ^ z;
}
inline uint32 I(uint32 x, uint32 y, uint32 z)
{
    return y ^ (x | ~z);
}

// Per step of each round: the message word, the shift and the sine constant.
struct Step
{
    uint8 iWord;
    uint8 iShift;
    uint32 iConstant;
};

// The row index is the step number and Transform derives the round from it, so rows can't be
// reordered. With k the step within a round, the words follow k, then (1 + 5k), (5 + 3k) and 7k,
// all modulo 16, so each round reads each word once.
const Step aSteps[64] = {
    // Round 1
    {0, 7, 0xd76aa478},
    {1, 12, 0xe8c7b756},
    {2, 17, 0x242070db},
    {3, 22, 0xc1bdceee},
    {4, 7, 0xf57c0faf},
    {5, 12, 0x4787c62a},
    {6, 17, 0xa8304613},
    {7, 22, 0xfd469501},
    {8, 7, 0x698098d8},
    {9, 12, 0x8b44f7af},
    {10, 17, 0xffff5bb1},
    {11, 22, 0x895cd7be},
    {12, 7, 0x6b901122},
    {13, 12, 0xfd987193},
    {14, 17, 0xa679438e},
    {15, 22, 0x49b40821},
    // Round 2
    {1, 5, 0xf61e2562},
    {6, 9, 0xc040b340},
    {11, 14, 0x265e5a51},
    {0, 20, 0xe9b6c7aa},
    {5, 5, 0xd62f105d},
    {10, 9, 0x02441453},
    {15, 14, 0xd8a1e681},
    {4, 20, 0xe7d3fbc8},
    {9, 5, 0x21e1cde6},
    {14, 9, 0xc33707d6},
    {3, 14, 0xf4d50d87},
    {8, 20, 0x455a14ed},
    {13, 5, 0xa9e3e905},
    {2, 9, 0xfcefa3f8},
    {7, 14, 0x676f02d9},
    {12, 20, 0x8d2a4c8a},
    // Round 3
    {5, 4, 0xfffa3942},
    {8, 11, 0x8771f681},
    {11, 16, 0x6d9d6122},
    {14, 23, 0xfde5380c},
    {1, 4, 0xa4beea44},
    {4, 11, 0x4bdecfa9},
    {7, 16, 0xf6bb4b60},
    {10, 23, 0xbebfbc70},
    {13, 4, 0x289b7ec6},
    {0, 11, 0xeaa127fa},
    {3, 16, 0xd4ef3085},
    {6, 23, 0x04881d05},
    {9, 4, 0xd9d4d039},
    {12, 11, 0xe6db99e5},
    {15, 16, 0x1fa27cf8},
    {2, 23, 0xc4ac5665},
    // Round 4
    {0, 6, 0xf4292244},
    {7, 10, 0x432aff97},
    {14, 15, 0xab9423a7},
    {5, 21, 0xfc93a039},
    {12, 6, 0x655b59c3},
    {3, 10, 0x8f0ccc92},
    {10, 15, 0xffeff47d},
    {1, 21, 0x85845dd1},
    {8, 6, 0x6fa87e4f},
    {15, 10, 0xfe2ce6e0},
    {6, 15, 0xa3014314},
    {13, 21, 0x4e0811a1},
    {4, 6, 0xf7537e82},
    {11, 10, 0xbd3af235},
    {2, 15, 0x2ad7d2bb},
    {9, 21, 0xeb86d391},
};

// Folds one 64-byte block into aState; the state left by one block is the input for the next, so
// blocks must arrive in message order.
void Transform(uint32 aState[4], const uint8 aBlock[64])
{
    uint32 x[16];
    for (uint32 i = 0; i < 16; i++)
    {
        // Building words from single bytes gives the same little-endian value on any host and puts
        // no alignment demand on aBlock, which may point into the caller's data. Bytes 01 02 00 00
        // give 0x0201.
        x[i] = (uint32)aBlock[i * 4] | ((uint32)aBlock[i * 4 + 1] << 8) | ((uint32)aBlock[i * 4 + 2] << 16) |
               ((uint32)aBlock[i * 4 + 3] << 24);
    }
    uint32 a = aState[0], b = aState[1], c = aState[2], d = aState[3];
    for (uint32 i = 0; i < 64; i++)
    {
        uint32 f;
        switch (i / 16)
        {
        case 0:
            f = F(b, c, d);
            break;
        case 1:
            f = G(b, c, d);
            break;
        case 2:
            f = H(b, c, d);
            break;
        default:
            f = I(b, c, d);
            break;
        }
        // Uses all four old values, so it has to be computed before they move along one place; a's
        // old value survives only inside iNew.
        const uint32 iNew =
            b + RotateLeft(a + f + x[aSteps[i].iWord] + aSteps[i].iConstant, aSteps[i].iShift);
        a = d;
        d = c;
        c = b;
        b = iNew;
    }
    // Adding to the incoming state, not replacing it, is what chains this block to those before
    // it.
    aState[0] += a;
    aState[1] += b;
    aState[2] += c;
    aState[3] += d;
}

// Writes whole words low byte first, so iBytes must be a multiple of 4. MD5Final uses it for the
// 8-byte length and the 16-byte digest.
void Encode(uint8* pOut, const uint32* pIn, uint32 iBytes)
{
    for (uint32 i = 0, j = 0; j < iBytes; i++, j += 4)
    {
        pOut[j] = (uint8)(pIn[i] & 0xff);
        pOut[j + 1] = (uint8)((pIn[i] >> 8) & 0xff);
        pOut[j + 2] = (uint8)((pIn[i] >> 16) & 0xff);
        pOut[j + 3] = (uint8)((pIn[i] >> 24) & 0xff);
    }
}
} // namespace

void Md5::MD5Init(MD5_CTX* pContext)
{
    // A zero count also marks the buffer as empty, so its old bytes need no clearing.
    pContext->count[0] = pContext->count[1] = 0;
    pContext->state[0] = 0x67452301;
    pContext->state[1] = 0xefcdab89;
    pContext->state[2] = 0x98badcfe;
    pContext->state[3] = 0x10325476;
}

void Md5::MD5Update(MD5_CTX* pContext, const uint8* pBytes, uint32 iLength)
{
    // An empty input may come with a null pointer, which must not reach memcpy even for zero
    // bytes.
    if (iLength == 0) return;
    // The count is in bits: after 70 bytes it is 560, and 560 >> 3 = 70, & 0x3F leaves 6 bytes
    // waiting in the buffer.
    uint32 iIndex = (pContext->count[0] >> 3) & 0x3F;
    const uint32 iBitsLow = iLength << 3;
    pContext->count[0] += iBitsLow;
    // An unsigned sum smaller than what was added has wrapped, so carry into the high word.
    if (pContext->count[0] < iBitsLow) pContext->count[1]++;
    // These are the three top bits that the shift by 3 pushed out of iBitsLow.
    pContext->count[1] += iLength >> 29;

    const uint32 iPartLength = 64 - iIndex;
    uint32 i = 0;
    // With 10 bytes waiting and 150 new ones, 54 complete the buffer, the loop takes 64 straight
    // from the input, and the last 32 are kept. A buffer that becomes exactly full is processed at
    // once, so at most 63 bytes ever wait.
    if (iLength >= iPartLength)
    {
        memcpy(&pContext->buffer[iIndex], pBytes, iPartLength);
        Transform(pContext->state, pContext->buffer);
        for (i = iPartLength; i + 63 < iLength; i += 64) Transform(pContext->state, &pBytes[i]);
        iIndex = 0;
    }
    memcpy(&pContext->buffer[iIndex], &pBytes[i], iLength - i);
}

void Md5::MD5Final(uint8 aDigest[16], MD5_CTX* pContext)
{
    static const uint8 aPadding[64] = {0x80};
    uint8 aBits[8];
    // Save the length first: the padding goes through MD5Update too and would be counted.
    Encode(aBits, pContext->count, 8);
    const uint32 iIndex = (pContext->count[0] >> 3) & 0x3f;
    // Pads to 56 modulo 64, leaving room for the 8 length bytes, and adds at least one byte. With
    // 3 bytes waiting it adds 53; with 56 waiting it adds 64 and spills into another block.
    const uint32 iPadLength = iIndex < 56 ? 56 - iIndex : 120 - iIndex;
    MD5Update(pContext, aPadding, iPadLength);
    // These 8 bytes complete the block, so the last Transform has run before the state is encoded.
    MD5Update(pContext, aBits, 8);
    Encode(aDigest, pContext->state, 16);
    // The context held message bytes: leave nothing of them behind.
    memset(pContext, 0, sizeof(*pContext));
}

void Md5::MD5make_digest_ex(char* pText, const uint8* pDigest, uint32 iLength)
{
    static const char aHex[] = "0123456789abcdef";
    for (uint32 i = 0; i < iLength; i++)
    {
        pText[i * 2] = aHex[pDigest[i] >> 4];
        pText[i * 2 + 1] = aHex[pDigest[i] & 15];
    }
    pText[iLength * 2] = 0;
}

String Md5::Compute(const String& sText)
{
    MD5_CTX oContext;
    MD5Init(&oContext);
    MD5Update(&oContext, reinterpret_cast<const uint8*>(sText.GetBuffer()), sText.GetCharCount());
    uint8 aDigest[16];
    MD5Final(aDigest, &oContext);
    char aText[33];
    MD5make_digest_ex(aText, aDigest, 16);
    return String(aText);
}

//------------------------------------------------------------------------------
// FreeBSD MD5 crypt
//------------------------------------------------------------------------------
namespace
{
const char kMagic[] = "$1$";
const char aCryptAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Emits iCount characters, lowest six bits first, and returns the position after them without a
// terminator. Value 65 with count 2 gives "//": 65 & 63 = 1, then 65 >> 6 = 1.
char* To64(char* p, uint32 iValue, uint32 iCount)
{
    while (iCount--)
    {
        *p++ = aCryptAlphabet[iValue & 0x3f];
        iValue >>= 6;
    }
    return p;
}
} // namespace

const char* Md5::MD5Crypt(const char* pPassword, const char* pSalt)
{
    // "$1$" + 8 salt characters + "$" + 22 + terminator.
    static char aResult[3 + 8 + 1 + 22 + 1];
    if (!pPassword) pPassword = "";
    if (!pSalt) pSalt = "";

    const char* pSaltStart = pSalt;
    // Skipping the prefix and stopping at '$' lets a complete earlier result serve as the salt, so
    // a password can be checked by hashing it with the stored text and comparing.
    if (strncmp(pSaltStart, kMagic, 3) == 0) pSaltStart += 3;
    uint32 iSaltLength = 0;
    while (iSaltLength < 8 && pSaltStart[iSaltLength] && pSaltStart[iSaltLength] != '$') iSaltLength++;

    const uint8* pPass = reinterpret_cast<const uint8*>(pPassword);
    const uint8* pSaltBytes = reinterpret_cast<const uint8*>(pSaltStart);
    const uint32 iPassLength = (uint32)strlen(pPassword);

    MD5_CTX oContext;
    MD5Init(&oContext);
    MD5Update(&oContext, pPass, iPassLength);
    MD5Update(&oContext, reinterpret_cast<const uint8*>(kMagic), 3);
    MD5Update(&oContext, pSaltBytes, iSaltLength);

    // A separate digest of password, salt, password; the loop below feeds as many of its bytes
    // into oContext as the password is long, repeating it as needed. A length of 20 adds 16 bytes,
    // then 4.
    MD5_CTX oAlternate;
    MD5Init(&oAlternate);
    MD5Update(&oAlternate, pPass, iPassLength);
    MD5Update(&oAlternate, pSaltBytes, iSaltLength);
    MD5Update(&oAlternate, pPass, iPassLength);
    uint8 aFinal[16];
    MD5Final(aFinal, &oAlternate);
    for (int32 iLeft = (int32)iPassLength; iLeft > 0; iLeft -= 16)
        MD5Update(&oContext, aFinal, iLeft > 16 ? 16 : (uint32)iLeft);
    // Part of the algorithm, not just cleanup: the loop below takes its zero byte from aFinal[0].
    memset(aFinal, 0, sizeof(aFinal));

    // The algorithm's odd step: a zero byte or the password's first byte per
    // bit of the length.
    for (uint32 i = iPassLength; i; i >>= 1)
    {
        // Goes from the lowest bit up: length 6, binary 110, adds the password's first byte, then
        // two zero bytes.
        if (i & 1)
            MD5Update(&oContext, aFinal, 1);
        else
            MD5Update(&oContext, pPass, 1);
    }
    MD5Final(aFinal, &oContext);

    // 1,000 rounds to slow down a brute-force search.
    for (uint32 i = 0; i < 1000; i++)
    {
        // Needed in each round, since MD5Final wipes the context.
        MD5Init(&oContext);
        if (i & 1)
            MD5Update(&oContext, pPass, iPassLength);
        else
            MD5Update(&oContext, aFinal, 16);
        // Round 0 hashes only the digest and the password; round 1 hashes password, salt,
        // password, digest. The order of the updates is part of the hash, so any change makes
        // stored results stop matching.
        if (i % 3) MD5Update(&oContext, pSaltBytes, iSaltLength);
        if (i % 7) MD5Update(&oContext, pPass, iPassLength);
        if (i & 1)
            MD5Update(&oContext, aFinal, 16);
        else
            MD5Update(&oContext, pPass, iPassLength);
        MD5Final(aFinal, &oContext);
    }

    char* p = aResult;
    memcpy(p, kMagic, 3);
    p += 3;
    memcpy(p, pSaltStart, iSaltLength);
    p += iSaltLength;
    *p++ = '$';
    // Each group packs three digest bytes into 24 bits, hence four characters. The byte order is
    // fixed by the format; the fifth group ends with byte 5, leaving byte 11 for the last call.
    p = To64(p, ((uint32)aFinal[0] << 16) | ((uint32)aFinal[6] << 8) | aFinal[12], 4);
    p = To64(p, ((uint32)aFinal[1] << 16) | ((uint32)aFinal[7] << 8) | aFinal[13], 4);
    p = To64(p, ((uint32)aFinal[2] << 16) | ((uint32)aFinal[8] << 8) | aFinal[14], 4);
    p = To64(p, ((uint32)aFinal[3] << 16) | ((uint32)aFinal[9] << 8) | aFinal[15], 4);
    p = To64(p, ((uint32)aFinal[4] << 16) | ((uint32)aFinal[10] << 8) | aFinal[5], 4);
    // Eight bits need two characters, the second carrying just the top two bits: 5 × 4 + 2 = 22.
    p = To64(p, aFinal[11], 2);
    *p = 0;
    memset(aFinal, 0, sizeof(aFinal));
    return aResult;
}

} // namespace EngineCore
} // namespace Torvane
