#include "EngineCore/LowLevel/Core/Unicode.h"

namespace Torvane
{
namespace EngineCore
{

uint32 Unicode::UCS4toUTF8(uint32 iCode, uint8* pOut)
{
    if (iCode < 0x80)
    {
        pOut[0] = (uint8)iCode;
        return 1;
    }
    if (iCode < 0x800)
    {
        pOut[0] = (uint8)(0xC0 | (iCode >> 6));
        pOut[1] = (uint8)(0x80 | (iCode & 0x3F));
        return 2;
    }
    if (iCode < 0x10000)
    {
        pOut[0] = (uint8)(0xE0 | (iCode >> 12));
        pOut[1] = (uint8)(0x80 | ((iCode >> 6) & 0x3F));
        pOut[2] = (uint8)(0x80 | (iCode & 0x3F));
        return 3;
    }
    pOut[0] = (uint8)(0xF0 | ((iCode >> 18) & 0x0F));
    pOut[1] = (uint8)(0x80 | ((iCode >> 12) & 0x3F));
    pOut[2] = (uint8)(0x80 | ((iCode >> 6) & 0x3F));
    pOut[3] = (uint8)(0x80 | (iCode & 0x3F));
    return 4;
}

uint32 Unicode::UCS2toUTF8(uint16 iCode, uint8* pOut)
{
    return UCS4toUTF8(iCode, pOut);
}

uint32 Unicode::UTF8toUCS4(const uint8* pIn, uint32 iAvailable, uint32* pOut)
{
    uint32 iValue = 0, iSize = 0;
    if (pIn && iAvailable)
    {
        // The leading one bits of the first byte give the length: none for
        // one byte, 2 to 6 for a sequence; one alone is a continuation byte,
        // seven or eight (0xFE, 0xFF) never lead.
        const uint8 c = pIn[0];
        uint32 iOnes = 0;
        while (iOnes < 8 && (c & (0x80 >> iOnes))) iOnes++;
        if (iOnes == 0)
        {
            iValue = c;
            iSize = 1;
        }
        else if (iOnes >= 2 && iOnes <= 6)
        {
            iValue = c & (0x7F >> iOnes);
            iSize = iOnes;
        }
        // Each byte is looked at only after the one before it proved to be a
        // continuation, so a terminator or the end of the input stops us.
        for (uint32 i = 1; i < iSize; i++)
        {
            if (i >= iAvailable || (pIn[i] & 0xC0) != 0x80)
            {
                iSize = 0;
                break;
            }
            iValue = (iValue << 6) | (pIn[i] & 0x3F);
        }
    }
    if (iSize == 0) iValue = 0;
    if (pOut) *pOut = iValue;
    return iSize;
}

uint32 Unicode::UTF8toUCS4(const uint8* pIn, uint32* pOut)
{
    return UTF8toUCS4(pIn, 0xFFFFFFFFu, pOut);
}

uint32 Unicode::UTF8toUCS4(const uint8* pIn)
{
    uint32 iValue;
    UTF8toUCS4(pIn, &iValue);
    return iValue;
}

uint16 Unicode::UTF8toUCS2(const uint8* pIn)
{
    return (uint16)(UTF8toUCS4(pIn) & 0xFFFF);
}

uint32 Unicode::UTF8StringCharCount(const uint8* pText)
{
    if (!pText) return 0;
    uint32 n = 0;
    for (; *pText; pText++)
        if ((*pText & 0xC0) != 0x80) n++;
    return n;
}

uint32 Unicode::UTF8CutLength(const uint8* pText, uint32 n)
{
    if (!pText) return 0;
    uint32 i = n, iContinuations = 0;
    while (i > 0 && iContinuations < 5 && (pText[i - 1] & 0xC0) == 0x80)
    {
        i--;
        iContinuations++;
    }
    if (i == 0) return n;
    const uint8 c = pText[i - 1];
    const uint32 iSequence = c >= 0xFC   ? 6
                             : c >= 0xF8 ? 5
                             : c >= 0xF0 ? 4
                             : c >= 0xE0 ? 3
                             : c >= 0xC0 ? 2
                                         : 1;
    return iContinuations + 1 < iSequence ? i - 1 : n;
}

} // namespace EngineCore
} // namespace Torvane
