//------------------------------------------------------------------------------
// Fixed-capacity string held inside the object (file names of the file
// manager and the pack archive). Length counts the terminator, as String's.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Keeps a short text inside the object, so copying the object copies the text and nothing is
// allocated. The text is terminated and iLength is its character count plus one, from 1 to N.
// Assigning or appending text that does not fit changes nothing and reports nothing.
template <uint32 N, uint8 kCategory = 0>
class StaticString
{
public:
    StaticString() : iLength(1) { aText[0] = 0; }
    // Made empty first, because the assignment leaves the object as it was when the text is too
    // long.
    StaticString(const char* pText) : iLength(1)
    {
        aText[0] = 0;
        *this = pText;
    }

    StaticString& operator=(const char* pText)
    {
        if (!pText || !pText[0])
        {
            iLength = 1;
            aText[0] = 0;
            return *this;
        }
        const size_t n = strlen(pText);
        if (n >= N) return *this;
        memcpy(aText, pText, n + 1);
        iLength = (uint32)n + 1;
        return *this;
    }

    StaticString& operator+=(const char* pText)
    {
        if (!pText || !pText[0]) return *this;
        const size_t n = strlen(pText);
        // iLength already counts the terminator: with N 16 and 4 characters held, 11 more fit and
        // 12 are refused.
        if (iLength + n > N) return *this;
        memcpy(aText + iLength - 1, pText, n + 1);
        iLength += (uint32)n;
        return *this;
    }

    StaticString Right(uint32 iChars) const
    {
        const uint32 iHave = iLength - 1;
        if (iChars > iHave) iChars = iHave;
        // The tail shares our terminator: Right(3) of "data.pak" starts at 8 - 3 = 5, giving
        // "pak".
        return StaticString(aText + iHave - iChars);
    }

    int32 FindFirst(const char* pWhat, uint32 iStart = 0, uint32 iEnd = 0xFFFFFFFF, bool bCaseSensitive = true,
                    bool bWholeWord = false) const
    {
        return String::FindFirstIn(aText, iLength, pWhat, iStart, iEnd, bCaseSensitive, bWholeWord);
    }

    // Null compares equal to the empty text.
    bool operator==(const char* pText) const { return strcmp(aText, pText ? pText : "") == 0; }

    uint32 GetLength() const { return iLength; }
    const char* GetBuffer() const { return aText; }
    bool IsEmpty() const { return iLength <= 1; }

private:
    uint32 iLength;
    char aText[N];
};

} // namespace EngineCore
} // namespace Torvane
