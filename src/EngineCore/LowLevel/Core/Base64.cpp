//------------------------------------------------------------------------------
// Base64 encoding.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Encode sizes the text and picks a buffer, then EncodeInto fills it with four characters for each
// three bytes, looking up 6 bits at a time in this table.
const char aAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Checks no bounds: pOut needs room for the padded text and its terminator.
void EncodeInto(char* pOut, uint32 iLength, const uint8* pIn)
{
    uint32 i = 0;
    // The sum cannot wrap, since Encode turns away lengths whose text would pass 32 bits.
    for (; i + 2 < iLength; i += 3)
    {
        // Bytes 4D 61 6E make 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
        const uint32 iGroup = ((uint32)pIn[i] << 16) | ((uint32)pIn[i + 1] << 8) | pIn[i + 2];
        *pOut++ = aAlphabet[(iGroup >> 18) & 63];
        *pOut++ = aAlphabet[(iGroup >> 12) & 63];
        *pOut++ = aAlphabet[(iGroup >> 6) & 63];
        *pOut++ = aAlphabet[iGroup & 63];
    }
    const uint32 iRest = iLength - i;
    if (iRest)
    {
        // Missing bytes count as zero bits: 4D alone gives 19, 16 and "TQ==".
        const uint32 iGroup = ((uint32)pIn[i] << 16) | (iRest == 2 ? (uint32)pIn[i + 1] << 8 : 0);
        *pOut++ = aAlphabet[(iGroup >> 18) & 63];
        *pOut++ = aAlphabet[(iGroup >> 12) & 63];
        *pOut++ = iRest == 2 ? aAlphabet[(iGroup >> 6) & 63] : '=';
        *pOut++ = '=';
    }
    *pOut = 0;
}
} // namespace

String Base64::Encode(uint32 iLength, const uint8* pBytes)
{
    if (iLength == 0 || !pBytes) return String();
    // Text length plus terminator must fit the 32-bit string length.
    const uint64 iTextLength = ((uint64)iLength + 2) / 3 * 4;
    if (iTextLength + 1 > 0xFFFFFFFFu) return String();

    // Short texts are built on the stack; longer ones in one heap block.
    char aSmall[1024];
    char* pText = aSmall;
    // Up to 765 bytes (1,020 characters and the terminator) stay on the stack; 766 need 1,025.
    if (iTextLength + 1 > sizeof(aSmall) && !QEL_ALLOC_ARRAY(pText, (uint32)iTextLength + 1, false, 0))
        return String();
    EncodeInto(pText, iLength, pBytes);
    String sResult;
    sResult.AddData((uint32)iTextLength, pText);
    if (pText != aSmall) Memory::FreeArray(pText, false);
    return sResult;
}

} // namespace EngineCore
} // namespace Torvane
