//------------------------------------------------------------------------------
// String: sections of this file
//   Construction and assignment
//   Appending
//   Comparison
//   Searching: plain text, byte sets, wildcards
//   Pattern search (FindFirstMatching)
//   Extraction
//   Editing: in place, trimming, inserting, replacing
//   URL and HTML encoding
//   Conversions
//   Formatting
//
// Rules kept throughout: positions from callers are checked against the
// string before any byte is read; every rebuilt string gets a buffer of its
// exact new length, and an empty result is the empty string (no buffer).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Construction and assignment
//------------------------------------------------------------------------------
String::String(const char* pText) : iLength(0), pBuffer(nullptr)
{
    *this = pText;
}

String::String(const String& o) : iLength(0), pBuffer(nullptr)
{
    *this = o;
}

String::String(int32 iValue) : iLength(0), pBuffer(nullptr)
{
    char aText[12];
    snprintf(aText, sizeof(aText), "%d", iValue);
    *this = aText;
}

String::String(uint32 iValue, uint8 iBase) : iLength(0), pBuffer(nullptr)
{
    static const char aDigits[] = "0123456789abcdef";
    if (iBase < 2 || iBase > 16) iBase = 10;
    char aText[33];
    uint32 i = sizeof(aText) - 1;
    aText[i] = 0;
    do
    {
        aText[--i] = aDigits[iValue % iBase];
        iValue /= iBase;
    } while (iValue && i);
    *this = aText + i;
}

String::String(float fValue) : iLength(0), pBuffer(nullptr)
{
    char aText[64];
    snprintf(aText, sizeof(aText), "%f", (double)fValue);
    *this = aText;
}

bool String::Resize(uint32 iNewLength)
{
    if (iLength) StringManager::GetInstance()->ReleaseBuffer(iLength, pBuffer);
    pBuffer = nullptr;
    iLength = 0;
    if (iNewLength) pBuffer = StringManager::GetInstance()->GetBuffer(iNewLength);
    if (pBuffer) iLength = iNewLength;
    return pBuffer != nullptr || iNewLength == 0;
}

void String::Empty()
{
    if (iLength && pBuffer) StringManager::GetInstance()->ReleaseBuffer(iLength, pBuffer);
    pBuffer = nullptr;
    iLength = 0;
}

String& String::operator=(const char* pText)
{
    if (!pText || !pText[0])
    {
        Empty();
        return *this;
    }
    const uint32 iNew = (uint32)strlen(pText) + 1;
    if (iNew != iLength || !IsWritable())
    {
        // The text may live inside our own buffer: copy it before releasing.
        if (pBuffer && pText >= pBuffer && pText < pBuffer + iLength)
        {
            if (pText == pBuffer) return *this;
            String oCopy(pText);
            return *this = oCopy;
        }
        if (!Resize(iNew)) return *this;
    }
    memmove(pBuffer, pText, iNew);
    return *this;
}

String& String::operator=(const String& o)
{
    if (&o == this) return *this;
    if (o.iLength <= 1)
    {
        Empty();
        return *this;
    }
    if (o.pBuffer == pBuffer) return *this;
    if ((o.iLength != iLength || !IsWritable()) && !Resize(o.iLength)) return *this;
    memcpy(pBuffer, o.pBuffer, iLength);
    return *this;
}

bool String::IsWritable() const
{
    return !iLength || !StringManager::IsSharedBulk(pBuffer);
}

bool String::MakeWritable()
{
    if (IsWritable()) return true;
    String oCopy;
    if (!oCopy.Resize(iLength)) return false;
    memcpy(oCopy.pBuffer, pBuffer, iLength);
    Swap(oCopy);
    return true;
}

bool String::ShareBuffer(const String& o)
{
    if (&o == this) return true;
    if (o.iLength <= 1) return false;
    if (o.pBuffer == pBuffer) return true;
    char* p = StringManager::GetInstance()->ShareBulkBuffer(o.pBuffer);
    if (!p) return false;
    Empty();
    iLength = o.iLength;
    pBuffer = p;
    return true;
}

//------------------------------------------------------------------------------
// Appending
//------------------------------------------------------------------------------
void String::Swap(String& o)
{
    const uint32 iTmpLength = iLength;
    char* pTmp = pBuffer;
    iLength = o.iLength;
    pBuffer = o.pBuffer;
    o.iLength = iTmpLength;
    o.pBuffer = pTmp;
}

void String::Assign(const char* pBytes, uint32 iCount)
{
    if (iCount == 0)
    {
        Empty();
        return;
    }
    // The bytes may be part of our own buffer: copy before releasing it.
    String oResult;
    if (!oResult.Resize(iCount + 1)) return;
    memcpy(oResult.pBuffer, pBytes, iCount);
    oResult.pBuffer[iCount] = 0;
    Swap(oResult);
}

String& String::Append(uint32 iCount, const char* pBytes)
{
    const uint32 iOld = GetCharCount();
    if (iCount > 0xFFFFFFFEu - iOld) return *this;
    const uint32 iNew = iOld + iCount + 1;
    StringManager* pManager = StringManager::GetInstance();
    char* p = pManager->GetBuffer(iNew);
    if (!p) return *this;
    if (iOld) memcpy(p, pBuffer, iOld);
    // pBytes may point into the old buffer: it is given back only now.
    memcpy(p + iOld, pBytes, iCount);
    p[iOld + iCount] = 0;
    if (iLength) pManager->ReleaseBuffer(iLength, pBuffer);
    iLength = iNew;
    pBuffer = p;
    return *this;
}

String& String::SetData(uint32 iCount, const char* pBytes)
{
    if (!pBytes || iCount == 0)
    {
        Empty();
        return *this;
    }
    if (iCount + 1 == iLength && IsWritable())
    {
        memmove(pBuffer, pBytes, iCount);
        pBuffer[iCount] = 0;
        return *this;
    }
    if (iLength == 0) return Append(iCount, pBytes);
    Assign(pBytes, iCount);
    return *this;
}

String& String::SetDataInBulk(uint32 iCount, const char* pBytes)
{
    if (!pBytes || iCount == 0 || iCount + 1 == iLength || iCount > 0xFFFFFFFEu) return SetData(iCount, pBytes);
    StringManager* pManager = StringManager::GetInstance();
    char* p = pManager->GetBulkBuffer(iCount + 1);
    if (!p) return SetData(iCount, pBytes);
    // pBytes may lie in the old buffer: it is given back only now.
    memcpy(p, pBytes, iCount);
    p[iCount] = 0;
    if (iLength) pManager->ReleaseBuffer(iLength, pBuffer);
    iLength = iCount + 1;
    pBuffer = p;
    return *this;
}

String& String::AddData(const char* pText)
{
    if (!pText || !pText[0]) return *this;
    return AddData((uint32)strlen(pText), pText);
}

String& String::operator+=(char c)
{
    return AddData(1, &c);
}

String& String::operator+=(const String& o)
{
    if (o.iLength <= 1) return *this;
    return AddData(o.iLength - 1, o.pBuffer);
}

String& String::operator+=(const char* pText)
{
    return AddData(pText);
}

String String::operator+(const String& o) const
{
    String r(*this);
    r += o;
    return r;
}

String String::operator+(const char* pText) const
{
    String r(*this);
    r += pText;
    return r;
}

String String::operator+(char c) const
{
    String r(*this);
    r += c;
    return r;
}

//------------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------------
bool String::operator==(const String& o) const
{
    if (iLength != o.iLength) return IsEmpty() && o.IsEmpty();
    if (iLength <= 1) return true;
    return memcmp(pBuffer, o.pBuffer, iLength - 1) == 0;
}

bool String::operator==(const char* pText) const
{
    if (IsEmpty()) return !pText || !pText[0];
    if (!pText) return false;
    const size_t n = strlen(pText);
    return n + 1 == iLength && memcmp(pBuffer, pText, n) == 0;
}

int32 String::CompareFast(const String& o) const
{
    const uint32 a = GetCharCount(), b = o.GetCharCount();
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
    return strncmp(pBuffer, o.pBuffer, a);
}

int32 String::Compare(const String& o, bool bCaseSensitive) const
{
    if (bCaseSensitive) return strcmp(GetBuffer(), o.GetBuffer());
    const uint32 a = GetCharCount(), b = o.GetCharCount();
    const uint32 n = a < b ? a : b;
    for (uint32 i = 0; i < n; i++)
    {
        const int ca = toupper((unsigned char)pBuffer[i]);
        const int cb = toupper((unsigned char)o.pBuffer[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

bool String::BeginsBy(const String& o) const
{
    const uint32 n = o.GetCharCount();
    if (n == 0) return true;
    if (n > GetCharCount()) return false;
    return memcmp(pBuffer, o.pBuffer, n) == 0;
}

bool String::EndsBy(const String& o) const
{
    const uint32 n = o.GetCharCount();
    if (n == 0) return true;
    const uint32 iHave = GetCharCount();
    if (n > iHave) return false;
    return memcmp(pBuffer + iHave - n, o.pBuffer, n) == 0;
}

bool String::Contains(const String& o) const
{
    if (o.IsEmpty()) return true;
    if (o.GetCharCount() > GetCharCount()) return false;
    return strstr(pBuffer, o.pBuffer) != nullptr;
}

//------------------------------------------------------------------------------
// Searching: plain text, byte sets, wildcards
//------------------------------------------------------------------------------
namespace
{
inline bool SameByte(char a, char b, bool bCaseSensitive)
{
    if (bCaseSensitive) return a == b;
    return toupper((unsigned char)a) == toupper((unsigned char)b);
}

bool IsInSet(char c, const char* pSet, bool bCaseSensitive = true)
{
    for (; *pSet; pSet++)
        if (SameByte(c, *pSet, bCaseSensitive)) return true;
    return false;
}

// True when pWhat (iWhat bytes) occurs at i and, for whole words, is not
// glued to an alphanumeric byte on either side within the range.
bool OccursAt(const char* pText, uint32 i, uint32 iEnd, const char* pWhat, uint32 iWhat, bool bCaseSensitive,
              bool bWholeWord)
{
    for (uint32 k = 0; k < iWhat; k++)
        if (!SameByte(pText[i + k], pWhat[k], bCaseSensitive)) return false;
    if (!bWholeWord) return true;
    if (i > 0 && isalnum((unsigned char)pText[i - 1])) return false;
    if (i + iWhat < iEnd && isalnum((unsigned char)pText[i + iWhat])) return false;
    return true;
}
} // namespace

int32 String::FindFirstIn(const char* pText, uint32 iLength, const char* pWhat, uint32 iStart, uint32 iEnd,
                          bool bCaseSensitive, bool bWholeWord)
{
    if (!pWhat || !pWhat[0] || iLength <= 1) return -1;
    const uint32 iChars = iLength - 1;
    if (iEnd == kNoPosition)
        iEnd = iChars;
    else if (iEnd >= iLength)
        return -1;
    if (iStart >= iLength || iEnd < iStart) return -1;
    const uint32 iWhat = (uint32)strlen(pWhat);
    if (iEnd - iStart < iWhat) return -1;

    // An exact search in linear time: comparing the needle at every start
    // costs the text times the needle.
    if (bCaseSensitive && !bWholeWord)
    {
        const void* p = memmem(pText + iStart, iEnd - iStart, pWhat, iWhat);
        return p ? (int32)(static_cast<const char*>(p) - pText) : -1;
    }
    for (uint32 i = iStart; i + iWhat <= iEnd; i++)
        if (OccursAt(pText, i, iEnd, pWhat, iWhat, bCaseSensitive, bWholeWord)) return (int32)i;
    return -1;
}

int32 String::FindFirst(const char* pWhat, uint32 iStart, uint32 iEnd, bool bCaseSensitive,
                        bool bWholeWord) const
{
    return FindFirstIn(GetBuffer(), iLength, pWhat, iStart, iEnd, bCaseSensitive, bWholeWord);
}

int32 String::FindLast(const char* pWhat, uint32 iStart, uint32 iEnd, bool bCaseSensitive,
                       bool bWholeWord) const
{
    if (!pWhat || !pWhat[0] || iLength <= 1) return -1;
    const uint32 iChars = iLength - 1;
    if (iEnd >= iLength) iEnd = iChars;
    if (iStart >= iLength || iEnd < iStart) return -1;
    const uint32 iWhat = (uint32)strlen(pWhat);
    if (iEnd - iStart < iWhat) return -1;

    for (uint32 i = iEnd - iWhat + 1; i-- > iStart;)
        if (OccursAt(pBuffer, i, iEnd, pWhat, iWhat, bCaseSensitive, bWholeWord)) return (int32)i;
    return -1;
}

int32 String::FindFirstOf(const char* pSet, uint32 iStart, uint32 iEnd, bool bCaseSensitive) const
{
    if (!pSet || !pSet[0] || iLength <= 1) return -1;
    const uint32 iChars = iLength - 1;
    if (iEnd > iChars) iEnd = iChars;
    for (uint32 i = iStart; i < iEnd; i++)
        if (IsInSet(pBuffer[i], pSet, bCaseSensitive)) return (int32)i;
    return -1;
}

int32 String::FindLastOf(const char* pSet, uint32 iStart, uint32 iEnd, bool bCaseSensitive) const
{
    if (!pSet || !pSet[0] || iLength <= 1) return -1;
    const uint32 iChars = iLength - 1;
    if (iEnd >= iChars) iEnd = iChars - 1;
    if (iStart > iEnd) return -1;
    for (uint32 i = iEnd + 1; i-- > iStart;)
        if (IsInSet(pBuffer[i], pSet, bCaseSensitive)) return (int32)i;
    return -1;
}

bool String::Match(const char* pPattern, uint32 iStart, bool bCaseSensitive) const
{
    if (!pPattern || !pPattern[0] || iLength <= 1) return false;
    const uint32 iChars = iLength - 1;
    if (iStart > iChars) return false;

    // Walks with one remembered '*' instead of recursing per run of stars:
    // the answer is the same, the stack stays flat and the time quadratic at
    // worst. A later star supersedes an earlier one, since whatever the
    // earlier one could still absorb the later one absorbs too.
    const char* s = pBuffer + iStart;
    const char* const pEnd = pBuffer + iChars;
    const char* p = pPattern;
    const char* pAfterStar = nullptr;
    const char* pStarText = nullptr;
    while (s < pEnd)
    {
        if (*p == '*')
        {
            while (*p == '*') p++;
            if (!*p) return true; // a final run of stars takes the rest
            pAfterStar = p;
            pStarText = s;
        }
        else if (*p && SameByte(*p, *s, bCaseSensitive))
        {
            p++;
            s++;
        }
        else if (pAfterStar)
        {
            p = pAfterStar;
            s = ++pStarText;
        }
        else
        {
            return false;
        }
    }
    while (*p == '*') p++;
    return *p == 0;
}

//------------------------------------------------------------------------------
// Pattern search (FindFirstMatching)
//
// Items: '.', %-classes (a c d l p s u w x z, upper case for the complement),
// '%' before any other byte for that byte, [sets] with ranges and classes,
// plain bytes; quantifiers * + - ?; ^ and $ anchors; (captures), () position
// captures, %1..%9 back-references; %bxy balanced runs; %f[set] frontiers and
// %f(pattern) look-behinds.
//
// The matcher recurses once per quantified item, capture and look-behind, so
// the depth follows the pattern, not the text; it is capped at 200.
//
// The total work of one search is capped too, because backtracking over
// nested quantifiers grows without bound: every item tried costs one unit and
// a back-reference one unit per byte it compares, against a budget of a
// million units plus 10 for every byte of text searched and of pattern. So
// that the units follow real work, a set costs the same whatever its length
// (each set is turned into a 256-bit table the first time it is met) and the
// ends of sets and look-behinds are found once per search. Each attempt may
// spend as many units as the pattern has bytes without touching the budget:
// that much walks the pattern once, which a search without backtracking does
// at every start position (a literal compared at each byte of the text). So a
// search whose work is linear in the text times the pattern always finishes,
// however large the text; backtracking beyond that gives up within the
// budget, about a second over megabytes, whatever the pattern's length.
//
// A malformed pattern is malformed wherever it is tried, and no attempt can
// match without walking the whole pattern: the first attempt that meets the
// fault warns and ends the search.
//
// An unanchored search that starts with a quantified single item (after any
// opening captures) would otherwise repeat its work: a failed attempt has
// already tried the rest of the pattern at every position of the item's run,
// and the attempts from inside that run would try a subset of the same. So
// the next attempt starts after the run. This holds only when the rest of the
// pattern cannot see where the match began, that is when no back-reference
// can read a capture that the start opened.
//------------------------------------------------------------------------------
namespace
{
class PatternMatcher
{
public:
    static const uint32 kMaxCaptures = 32;
    static const uint32 kMaxDepth = 200;
    static const uint64 kBaseSteps = 1000000;
    static const uint64 kStepsPerByte = 10;

    // The searched range ends at pSrcEnd; frontiers and look-behinds may look
    // at the whole string, from pSrcInit to its terminator at pStrEnd. The
    // pattern is pPatInit .. pPatEnd.
    PatternMatcher(const uint8* pSrcInit, const uint8* pSrcEnd, const uint8* pStrEnd, uint64 iSearchedBytes,
                   const uint8* pPatInit, const uint8* pPatEnd)
        : pSrcInit(pSrcInit), pSrcEnd(pSrcEnd), pStrEnd(pStrEnd), pPatInit(pPatInit), pPatEnd(pPatEnd),
          iLevel(0), iDepth(0), iSteps(0), iAttemptSteps(0),
          iAttemptAllowance((uint64)(pPatEnd - pPatInit) + 1),
          iMaxSteps(kBaseSteps + kStepsPerByte * (iSearchedBytes + (uint64)(pPatEnd - pPatInit) + 1)),
          bMalformed(false), bTooComplex(false)
    {
    }

    // Starts a new attempt; the work budget covers the whole search, less
    // each attempt's allowance.
    void NewAttempt()
    {
        iLevel = 0;
        iDepth = 0;
        if (iAttemptSteps > iAttemptAllowance) iSteps += iAttemptSteps - iAttemptAllowance;
        iAttemptSteps = 0;
    }
    bool IsTooComplex() const { return bTooComplex; }
    bool IsMalformed() const { return bMalformed; }

    const uint8* Match(const uint8* s, const uint8* p, const uint8* pe)
    {
        if (iDepth >= kMaxDepth)
        {
            bTooComplex = true;
            return nullptr;
        }
        iDepth++;
        const uint8* r = MatchItems(s, p, pe);
        iDepth--;
        return r;
    }

    // The quantified single item that every attempt of an unanchored search
    // begins with (after opening captures), or null when there is none or
    // when the rest of the pattern might depend on where the match began.
    const uint8* LeadingRunItem(const uint8*& pItemEnd)
    {
        const uint8* p = pPatInit;
        const uint8* const pe = pPatEnd;
        bool bCaptures = false;
        while (p < pe && *p == '(')
        {
            bCaptures = true;
            p += (p + 1 < pe && p[1] == ')') ? 2 : 1;
        }
        if (p >= pe || *p == '(' || *p == ')') return nullptr;
        if (*p == '$' && p + 1 == pe) return nullptr;
        if (*p == '%' && p + 1 < pe && (p[1] == 'b' || p[1] == 'f' || (p[1] >= '0' && p[1] <= '9'))) return nullptr;
        if (*p == '%' && p + 1 >= pe) return nullptr;
        const uint8* ep = *p == '[' ? CachedSetEnd(p, pe) : p + (*p == '%' ? 2 : 1);
        if (!ep || ep >= pe || (*ep != '*' && *ep != '+' && *ep != '-')) return nullptr;
        if (bCaptures && MayHoldBackReference()) return nullptr;
        pItemEnd = ep;
        return p;
    }

    // The end of the run of the item p .. ep from s.
    const uint8* RunEnd(const uint8* s, const uint8* p, const uint8* ep)
    {
        while (SingleMatch(s, p, ep))
        {
            if (!Step()) return s;
            s++;
        }
        return s;
    }

private:
    enum
    {
        kCapUnfinished = -1,
        kCapPosition = -2
    };
    struct Capture
    {
        const uint8* pInit;
        int64 iLen;
    };
    // A set met during the search: its end and its bytes as 256 bits.
    struct SetTable
    {
        uint32 iEnd;
        uint32 aBits[8];
    };

    bool Stopped() const { return bMalformed || bTooComplex; }

    bool Step() { return Charge(1); }

    bool Charge(uint64 iUnits)
    {
        iAttemptSteps += iUnits;
        if (iAttemptSteps <= iAttemptAllowance || iSteps + (iAttemptSteps - iAttemptAllowance) <= iMaxSteps)
            return true;
        bTooComplex = true;
        return false;
    }

    const uint8* Malformed(const char* pText)
    {
        Log::Warning(Log::kCategoryNone, pText);
        bMalformed = true;
        return nullptr;
    }

    // True when the pattern holds a '%' and a digit that a back-reference
    // could be made of; a false alarm only costs the leading-run shortcut.
    bool MayHoldBackReference() const
    {
        for (const uint8* p = pPatInit; p + 1 < pPatEnd; p++)
        {
            if (*p != '%') continue;
            if (p[1] >= '0' && p[1] <= '9') return true;
            p++;
        }
        return false;
    }

    // Cache of one entry per pattern byte: for a '[' the set table's index
    // plus one, for the '(' of a look-behind its ')' offset plus one; 0 when
    // not met yet. Made on the first set or look-behind of the search.
    bool EnsureCache()
    {
        if (aCache.GetCount()) return true;
        const uint32 n = (uint32)(pPatEnd - pPatInit);
        if (aCache.AddEmpty(n ? n : 1) < 0)
        {
            aCache.RemoveAll();
            return false;
        }
        for (uint32 i = 0; i < aCache.GetCount(); i++) aCache[i] = 0;
        return true;
    }

    // Just after the ']' of the set that opens at p, or null when it is not
    // closed before pe. Builds the set's table the first time.
    const uint8* CachedSetEnd(const uint8* p, const uint8* pe)
    {
        const uint32 o = (uint32)(p - pPatInit);
        if (EnsureCache() && aCache[o])
        {
            const uint8* q = pPatInit + aSets[aCache[o] - 1].iEnd;
            return q <= pe ? q : SetEnd(p, pe);
        }
        const uint8* q = SetEnd(p, pe);
        if (!q || !aCache.GetCount()) return q;
        SetTable oTable;
        oTable.iEnd = (uint32)(q - pPatInit);
        BuildSet(p, q - 1, oTable.aBits);
        Charge((uint64)(q - p));
        const int32 i = aSets.Add(oTable);
        if (i >= 0) aCache[o] = (uint32)i + 1;
        return q;
    }

    // Whether c is in the set at p (met before through CachedSetEnd).
    bool InSet(uint8 c, const uint8* p, const uint8* pClose) const
    {
        const uint32 o = (uint32)(p - pPatInit);
        if (o < aCache.GetCount() && aCache[o])
        {
            const uint32* a = aSets[aCache[o] - 1].aBits;
            return (a[c >> 5] >> (c & 31)) & 1;
        }
        return MatchSet(c, p, pClose);
    }

    // End of the single item at p, or null (with a warning) when malformed.
    const uint8* ClassEnd(const uint8* p, const uint8* pe)
    {
        const uint8 c = *p++;
        if (c == '%')
        {
            if (p >= pe) return Malformed("malformed pattern (ends with `%')");
            return p + 1;
        }
        if (c == '[')
        {
            const uint8* q = CachedSetEnd(p - 1, pe);
            if (!q) return Malformed("malformed pattern (missing `]')");
            return q;
        }
        return p;
    }

    // Just after the ']' closing the set that opens at p, or null. A ']'
    // right after '[' or '[^' belongs to the set.
    static const uint8* SetEnd(const uint8* p, const uint8* pe)
    {
        p++;
        if (p < pe && *p == '^') p++;
        do
        {
            if (p >= pe) return nullptr;
            if (*p++ == '%' && p < pe) p++;
        } while (p >= pe || *p != ']');
        return p + 1;
    }

    // The ')' closing a look-behind whose '(' is just before p, or null.
    static const uint8* GroupEnd(const uint8* p, const uint8* pe)
    {
        uint32 iOpen = 1;
        while (p < pe)
        {
            switch (*p)
            {
            case '%':
            {
                // %b takes two operand bytes, which may be parentheses.
                const ptrdiff_t iSkip = (p + 1 < pe && p[1] == 'b') ? 4 : 2;
                p = pe - p > iSkip ? p + iSkip : pe;
                break;
            }
            case '[':
                p = SetEnd(p, pe);
                if (!p) return nullptr;
                break;
            case '(':
                iOpen++;
                p++;
                break;
            case ')':
                if (--iOpen == 0) return p;
                p++;
                break;
            default:
                p++;
                break;
            }
        }
        return nullptr;
    }

    // GroupEnd, found once per look-behind and search.
    const uint8* CachedGroupEnd(const uint8* p, const uint8* pe)
    {
        const uint32 o = (uint32)(p - 1 - pPatInit);
        if (EnsureCache() && aCache[o])
        {
            const uint8* q = pPatInit + aCache[o] - 1;
            if (q < pe) return q;
            return GroupEnd(p, pe);
        }
        const uint8* q = GroupEnd(p, pe);
        if (q && aCache.GetCount())
        {
            Charge((uint64)(q - p));
            aCache[o] = (uint32)(q - pPatInit) + 1;
        }
        return q;
    }

    static bool MatchClass(uint8 c, uint8 iClass)
    {
        bool r;
        switch (tolower(iClass))
        {
        case 'a':
            r = isalpha(c) != 0;
            break;
        case 'c':
            r = iscntrl(c) != 0;
            break;
        case 'd':
            r = isdigit(c) != 0;
            break;
        case 'l':
            r = islower(c) != 0;
            break;
        case 'p':
            r = ispunct(c) != 0;
            break;
        case 's':
            r = isspace(c) != 0;
            break;
        case 'u':
            r = isupper(c) != 0;
            break;
        case 'w':
            r = isalnum(c) != 0;
            break;
        case 'x':
            r = isxdigit(c) != 0;
            break;
        case 'z':
            r = c == 0;
            break;
        default:
            return iClass == c;
        }
        return isupper(iClass) ? !r : r;
    }

    // p is the '[' of a well-formed set, pClose its ']'.
    static bool MatchSet(uint8 c, const uint8* p, const uint8* pClose)
    {
        bool bIn = true;
        if (p[1] == '^')
        {
            bIn = false;
            p++;
        }
        while (++p < pClose)
        {
            if (*p == '%')
            {
                p++;
                if (MatchClass(c, *p)) return bIn;
            }
            else if (p[1] == '-' && p + 2 < pClose)
            {
                p += 2;
                if (p[-2] <= c && c <= *p) return bIn;
            }
            else if (*p == c)
            {
                return bIn;
            }
        }
        return !bIn;
    }

    // The same reading of a set as MatchSet, for every byte at once.
    static void BuildSet(const uint8* p, const uint8* pClose, uint32* aBits)
    {
        memset(aBits, 0, 8 * sizeof(uint32));
        bool bIn = true;
        if (p[1] == '^')
        {
            bIn = false;
            p++;
        }
        while (++p < pClose)
        {
            if (*p == '%')
            {
                p++;
                for (uint32 c = 0; c < 256; c++)
                    if (MatchClass((uint8)c, *p)) aBits[c >> 5] |= 1u << (c & 31);
            }
            else if (p[1] == '-' && p + 2 < pClose)
            {
                p += 2;
                for (uint32 c = p[-2]; c <= *p; c++) aBits[c >> 5] |= 1u << (c & 31);
            }
            else
            {
                aBits[*p >> 5] |= 1u << (*p & 31);
            }
        }
        if (!bIn)
            for (uint32 i = 0; i < 8; i++) aBits[i] = ~aBits[i];
    }

    bool SingleMatch(const uint8* s, const uint8* p, const uint8* ep) const
    {
        if (s >= pSrcEnd) return false;
        const uint8 c = *s;
        switch (*p)
        {
        case '.':
            return true;
        case '%':
            return MatchClass(c, p[1]);
        case '[':
            return InSet(c, p, ep - 1);
        default:
            return *p == c;
        }
    }

    const uint8* MatchItems(const uint8* s, const uint8* p, const uint8* pe)
    {
        while (p < pe)
        {
            if (!Step()) return nullptr;
            switch (*p)
            {
            case '(':
                if (p + 1 < pe && p[1] == ')') return StartCapture(s, p + 2, pe, kCapPosition);
                return StartCapture(s, p + 1, pe, kCapUnfinished);
            case ')':
                return EndCapture(s, p + 1, pe);
            case '$':
                if (p + 1 == pe) return s == pSrcEnd ? s : nullptr;
                break; // elsewhere a plain byte
            case '%':
                if (p + 1 >= pe) break; // ClassEnd reports it
                if (p[1] == 'b')
                {
                    s = MatchBalance(s, p + 2, pe);
                    if (!s) return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f')
                {
                    p = MatchFrontier(s, p + 2, pe);
                    if (!p) return nullptr;
                    continue;
                }
                if (p[1] >= '1' && p[1] <= '9')
                {
                    s = MatchBackReference(s, p[1]);
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }

            // A single item, maybe quantified.
            const uint8* ep = ClassEnd(p, pe);
            if (!ep) return nullptr;
            const bool m = SingleMatch(s, p, ep);
            switch (ep < pe ? *ep : 0)
            {
            case '?':
                if (m)
                {
                    const uint8* r = Match(s + 1, ep + 1, pe);
                    if (r || Stopped()) return r;
                }
                p = ep + 1;
                continue;
            case '+':
                return m ? MaxExpand(s + 1, p, ep, pe) : nullptr;
            case '*':
                return MaxExpand(s, p, ep, pe);
            case '-':
                return MinExpand(s, p, ep, pe);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
            }
        }
        return s;
    }

    const uint8* MaxExpand(const uint8* s, const uint8* p, const uint8* ep, const uint8* pe)
    {
        size_t i = 0;
        while (SingleMatch(s + i, p, ep))
        {
            if (!Step()) return nullptr;
            i++;
        }
        // Longest run first, then shorter ones.
        for (;;)
        {
            const uint8* r = Match(s + i, ep + 1, pe);
            if (r || Stopped() || i == 0) return r;
            i--;
        }
    }

    const uint8* MinExpand(const uint8* s, const uint8* p, const uint8* ep, const uint8* pe)
    {
        for (;;)
        {
            const uint8* r = Match(s, ep + 1, pe);
            if (r || Stopped()) return r;
            if (!SingleMatch(s, p, ep)) return nullptr;
            s++;
        }
    }

    const uint8* StartCapture(const uint8* s, const uint8* p, const uint8* pe, int64 iWhat)
    {
        if (iLevel >= kMaxCaptures) return Malformed("too many captures");
        aCaptures[iLevel].pInit = s;
        aCaptures[iLevel].iLen = iWhat;
        iLevel++;
        const uint8* r = Match(s, p, pe);
        if (!r) iLevel--;
        return r;
    }

    const uint8* EndCapture(const uint8* s, const uint8* p, const uint8* pe)
    {
        int32 l = (int32)iLevel - 1;
        while (l >= 0 && aCaptures[l].iLen != kCapUnfinished) l--;
        if (l < 0) return Malformed("invalid capture index");
        aCaptures[l].iLen = s - aCaptures[l].pInit;
        const uint8* r = Match(s, p, pe);
        if (!r) aCaptures[l].iLen = kCapUnfinished;
        return r;
    }

    const uint8* MatchBackReference(const uint8* s, uint8 cIndex)
    {
        const uint32 l = (uint32)(cIndex - '1');
        if (l >= iLevel || aCaptures[l].iLen == kCapUnfinished) return Malformed("invalid capture index");
        // A position capture holds no text to repeat.
        if (aCaptures[l].iLen == kCapPosition) return nullptr;
        const size_t n = (size_t)aCaptures[l].iLen;
        if ((size_t)(pSrcEnd - s) < n) return nullptr;
        if (!Charge(n)) return nullptr;
        if (memcmp(aCaptures[l].pInit, s, n) != 0) return nullptr;
        return s + n;
    }

    // p is just after "%b".
    const uint8* MatchBalance(const uint8* s, const uint8* p, const uint8* pe)
    {
        if (p + 1 >= pe) return Malformed("unbalanced pattern");
        if (s >= pSrcEnd || *s != p[0]) return nullptr;
        uint32 iOpen = 1;
        while (++s < pSrcEnd)
        {
            if (!Step()) return nullptr;
            if (*s == p[1])
            {
                if (--iOpen == 0) return s + 1;
            }
            else if (*s == p[0])
            {
                iOpen++;
            }
        }
        return nullptr;
    }

    // p is just after "%f"; answers the pattern position after the item, or
    // null when it does not match here (or is malformed).
    const uint8* MatchFrontier(const uint8* s, const uint8* p, const uint8* pe)
    {
        if (p < pe && *p == '[')
        {
            const uint8* ep = ClassEnd(p, pe);
            if (!ep) return nullptr;
            const uint8 cPrevious = s == pSrcInit ? 0 : s[-1];
            const uint8 cNext = s < pStrEnd ? *s : 0;
            if (!InSet(cPrevious, p, ep - 1) && InSet(cNext, p, ep - 1)) return ep;
            return nullptr;
        }
        if (p < pe && *p == '(')
        {
            const uint8* pClose = CachedGroupEnd(p + 1, pe);
            if (!pClose) return Malformed("malformed pattern (missing `)')");
            // The inner pattern sees only the text before the current position,
            // and its captures are dropped once it has answered.
            const uint8* pSavedEnd = pSrcEnd;
            const uint32 iSavedLevel = iLevel;
            pSrcEnd = s;
            bool bFound = false;
            for (const uint8* k = pSrcInit; k <= s && !bFound; k++)
            {
                // Each start costs a unit even when the inner pattern is
                // empty and matches without one.
                if (!Step()) break;
                const uint8* e = Match(k, p + 1, pClose);
                iLevel = iSavedLevel;
                if (Stopped()) break;
                bFound = e == s;
            }
            pSrcEnd = pSavedEnd;
            return bFound ? pClose + 1 : nullptr;
        }
        return Malformed("missing `[' or `(' after `%f' in pattern");
    }

    const uint8* const pSrcInit;
    const uint8* pSrcEnd;
    const uint8* const pStrEnd;
    const uint8* const pPatInit;
    const uint8* const pPatEnd;
    Array<uint32> aCache;
    Array<SetTable> aSets;
    uint32 iLevel;
    Capture aCaptures[kMaxCaptures];
    uint32 iDepth;
    // Units spent beyond the allowance by the attempts before this one, and
    // by this one in all.
    uint64 iSteps;
    uint64 iAttemptSteps;
    const uint64 iAttemptAllowance;
    const uint64 iMaxSteps;
    bool bMalformed;
    bool bTooComplex;
};
} // namespace

bool String::FindFirstMatching(const char* pPattern, uint32& iOutStart, uint32& iOutEnd, uint32 iStart,
                               uint32 iEnd) const
{
    if (!pPattern) return false;
    // The empty string is a text of no bytes, in which a pattern that matches
    // empty text matches at 0..0.
    static const char kNoText[1] = {0};
    const uint32 iChars = iLength > 1 ? iLength - 1 : 0;
    if (iEnd > iChars) iEnd = iChars;
    if (iStart > iEnd) return false;

    const uint8* pText = reinterpret_cast<const uint8*>(iLength > 1 ? pBuffer : kNoText);
    const uint8* p = reinterpret_cast<const uint8*>(pPattern);
    const uint8* pe = p + strlen(pPattern);
    const bool bAnchored = *p == '^';
    if (bAnchored) p++;

    PatternMatcher oMatcher(pText, pText + iEnd, pText + iChars, iEnd - iStart, p, pe);
    const uint8* pRunItemEnd = nullptr;
    const uint8* pRunItem = bAnchored ? nullptr : oMatcher.LeadingRunItem(pRunItemEnd);
    for (uint32 i = iStart; i <= iEnd; i++)
    {
        oMatcher.NewAttempt();
        if (const uint8* e = oMatcher.Match(pText + i, p, pe))
        {
            iOutStart = i;
            iOutEnd = (uint32)(e - pText);
            return true;
        }
        if (oMatcher.IsTooComplex())
        {
            Log::Error(Log::kCategoryNone, "pattern too complex");
            return false;
        }
        if (bAnchored || oMatcher.IsMalformed()) break;
        // Attempts from inside the leading item's run would only repeat this
        // one's work; the loop's increment steps past the run's end, which
        // this attempt tried too.
        if (pRunItem) i = (uint32)(oMatcher.RunEnd(pText + i, pRunItem, pRunItemEnd) - pText);
    }
    return false;
}

//------------------------------------------------------------------------------
// Extraction
//------------------------------------------------------------------------------
String String::Left(uint32 iCount) const
{
    return Mid(0, iCount);
}

String String::Mid(uint32 iPosition, uint32 iCount) const
{
    String r;
    const uint32 iChars = GetCharCount();
    if (iPosition >= iChars) return r;
    if (iCount > iChars - iPosition) iCount = iChars - iPosition;
    r.Assign(pBuffer + iPosition, iCount);
    return r;
}

String String::Right(uint32 iCount) const
{
    const uint32 iChars = GetCharCount();
    if (iCount > iChars) iCount = iChars;
    return Mid(iChars - iCount, iCount);
}

namespace
{
int32 LastSlash(const char* pText, uint32 iChars)
{
    for (uint32 i = iChars; i-- > 0;)
        if (pText[i] == '/') return (int32)i;
    return -1;
}
} // namespace

String String::TrimAfterLastSlash(bool bWithoutSlash, bool bEmptyIfNone) const
{
    const int32 iSlash = LastSlash(GetBuffer(), GetCharCount());
    if (iSlash < 0) return bEmptyIfNone ? String() : *this;
    return Left((uint32)iSlash + (bWithoutSlash ? 0 : 1));
}

bool String::SplitAfterLastSlash(String& oDirectory, String& oName, bool bWithoutSlash) const
{
    const int32 iSlash = LastSlash(GetBuffer(), GetCharCount());
    if (iSlash < 0) return false;
    // Either output may be this string itself.
    String oDir = Left((uint32)iSlash + (bWithoutSlash ? 0 : 1));
    String oRest = Mid((uint32)iSlash + 1, GetCharCount());
    oDirectory = oDir;
    oName = oRest;
    return true;
}

//------------------------------------------------------------------------------
// Editing: in place, trimming, inserting, replacing
//------------------------------------------------------------------------------
namespace
{
// Output of a rebuild: counts on the sizing pass (no buffer), writes on the
// filling pass. Remembers the last byte put, which some encoders look at.
struct Writer
{
    char* pOut;
    uint64 iCount;
    char cLast;

    void Put(char c)
    {
        if (pOut) pOut[iCount] = c;
        iCount++;
        cLast = c;
    }
    // A run at once: the sizing pass of a result far too long to keep
    // (a replacement that multiplies the text) only adds up its runs.
    void Put(const char* pBytes, uint32 n)
    {
        if (n == 0) return;
        if (pOut) memcpy(pOut + iCount, pBytes, n);
        iCount += n;
        cLast = pBytes[n - 1];
    }
};
} // namespace

template <typename F>
bool String::Rebuild(F fWrite)
{
    Writer oSize = {nullptr, 0, 0};
    fWrite(oSize);
    if (oSize.iCount == 0)
    {
        Empty();
        return true;
    }
    if (oSize.iCount >= 0xFFFFFFFFu) return false;
    String r;
    if (!r.Resize((uint32)oSize.iCount + 1)) return false;
    Writer oFill = {r.pBuffer, 0, 0};
    fWrite(oFill);
    r.pBuffer[oSize.iCount] = 0;
    Swap(r);
    return true;
}

String& String::Replace(char cFrom, char cTo)
{
    if (!MakeWritable()) return *this;
    for (uint32 i = 0; i < GetCharCount(); i++)
        if (pBuffer[i] == cFrom) pBuffer[i] = cTo;
    return *this;
}

String& String::ToLower()
{
    if (!MakeWritable()) return *this;
    for (uint32 i = 0; i < GetCharCount(); i++) pBuffer[i] = (char)tolower((unsigned char)pBuffer[i]);
    return *this;
}

String& String::Reverse()
{
    // Swapped in place: any length works.
    if (!MakeWritable()) return *this;
    const uint32 n = GetCharCount();
    for (uint32 i = 0, j = n; i + 1 < j; i++, j--)
    {
        const char c = pBuffer[i];
        pBuffer[i] = pBuffer[j - 1];
        pBuffer[j - 1] = c;
    }
    return *this;
}

String& String::ReplaceEndChars(const String& o)
{
    const uint32 a = GetCharCount(), b = o.GetCharCount();
    if (a < 2 || b < 2 || !MakeWritable()) return *this;
    const uint32 n = a < b ? a : b;
    for (uint32 k = 1; k <= n; k++) pBuffer[a - k] = o.pBuffer[b - k];
    return *this;
}

String& String::TrimLeft(const char* pSet)
{
    if (!pSet || IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    uint32 i = 0;
    while (i < n && IsInSet(pBuffer[i], pSet)) i++;
    if (i) Assign(pBuffer + i, n - i);
    return *this;
}

String& String::TrimRight(const char* pSet)
{
    if (!pSet || IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    uint32 i = n;
    while (i > 0 && IsInSet(pBuffer[i - 1], pSet)) i--;
    if (i != n) Assign(pBuffer, i);
    return *this;
}

String& String::RemoveData(uint32 iPosition, uint32 iCount)
{
    const uint32 n = GetCharCount();
    if (iPosition >= n || iCount == 0) return *this;
    if (iCount > n - iPosition) iCount = n - iPosition;
    Rebuild(
        [&](Writer& w)
        {
            w.Put(pBuffer, iPosition);
            w.Put(pBuffer + iPosition + iCount, n - iPosition - iCount);
        });
    return *this;
}

String& String::InsertData(const String& o, uint32 iPosition)
{
    if (o.IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    if (iPosition > n) iPosition = n;
    // o may be this string: both passes read the old buffer, replaced after.
    Rebuild(
        [&](Writer& w)
        {
            w.Put(pBuffer, iPosition);
            w.Put(o.pBuffer, o.GetCharCount());
            w.Put(pBuffer + iPosition, n - iPosition);
        });
    return *this;
}

String& String::Replace(const String& oFrom, const String& oTo, bool bKeepBesideSeparators,
                        const String& oSeparators)
{
    const uint32 iFrom = oFrom.GetCharCount();
    const uint32 n = GetCharCount();
    if (iFrom == 0 || iFrom > n) return *this;
    const char* pSeparators = oSeparators.GetBuffer();

    // After a partial match the scan moves on by one byte, so an occurrence
    // that starts inside the partial match is still found ("aab" in "aaab").
    bool bReplaced = false;
    auto fScan = [&](Writer& w)
    {
        uint32 a = 0, b = 0;
        while (a + iFrom <= n)
        {
            // The next occurrence at or after a, in linear time.
            const void* pAt = memmem(pBuffer + a, n - a, oFrom.pBuffer, iFrom);
            if (!pAt) break;
            a = (uint32)(static_cast<const char*>(pAt) - pBuffer);
            if (bKeepBesideSeparators && ((a > 0 && IsInSet(pBuffer[a - 1], pSeparators)) ||
                                          (a + iFrom < n && IsInSet(pBuffer[a + iFrom], pSeparators))))
            {
                a += iFrom;
                continue;
            }
            w.Put(pBuffer + b, a - b);
            w.Put(oTo.GetBuffer(), oTo.GetCharCount());
            a += iFrom;
            b = a;
            bReplaced = true;
        }
        w.Put(pBuffer + b, n - b);
    };
    // oFrom and oTo may be this string: copy them before our buffer changes.
    if (&oFrom == this || &oTo == this)
    {
        const String oFromCopy(oFrom), oToCopy(oTo);
        return Replace(oFromCopy, oToCopy, bKeepBesideSeparators, oSeparators);
    }
    Writer oProbe = {nullptr, 0, 0};
    fScan(oProbe);
    if (bReplaced) Rebuild(fScan);
    return *this;
}

//------------------------------------------------------------------------------
// URL and HTML encoding
//------------------------------------------------------------------------------
namespace
{
inline bool IsAsciiAlnum(uint8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(uint8 c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Latin-1 bytes that HTMLEncode writes as numeric references.
bool IsEncodedLatin1(uint8 c)
{
    switch (c)
    {
    case 161:
    case 162:
    case 163:
    case 165:
    case 167:
    case 169:
    case 171:
    case 174:
    case 177:
    case 181:
    case 182:
    case 183:
    case 187:
    case 255:
        return true;
    default:
        return (c >= 191 && c <= 207) || (c >= 209 && c <= 214) || (c >= 216 && c <= 220) ||
               (c >= 223 && c <= 239) || (c >= 241 && c <= 252);
    }
}

struct NamedReference
{
    const char* pName;
    uint8 iByte;
};

// Names HTMLDecode turns into one byte (Latin-1, with the euro sign and the
// dash at their Windows code-page places).
const NamedReference aNamedReferences[] = {
    {"gt", '>'},     {"lt", '<'},     {"amp", '&'},    {"quot", '"'},   {"nbsp", ' '},   {"euro", 0x80},
    {"mdash", 0x96}, {"reg", 174},    {"yen", 165},    {"copy", 169},   {"sect", 167},   {"cent", 162},
    {"para", 182},   {"micro", 181},  {"pound", 163},  {"iexcl", 161},  {"laquo", 171},  {"raquo", 187},
    {"iquest", 191}, {"divide", 247}, {"middot", 183}, {"plusmn", 177}, {"szlig", 223},  {"AElig", 198},
    {"aelig", 230},  {"Auml", 196},   {"Ouml", 214},   {"Uuml", 220},   {"Euml", 203},   {"Iuml", 207},
    {"auml", 228},   {"ouml", 246},   {"uuml", 252},   {"euml", 235},   {"iuml", 239},   {"yuml", 255},
    {"Acirc", 194},  {"Ecirc", 202},  {"Icirc", 206},  {"Ocirc", 212},  {"Ucirc", 219},  {"acirc", 226},
    {"ecirc", 234},  {"icirc", 238},  {"ocirc", 244},  {"ucirc", 251},  {"Aring", 197},  {"aring", 229},
    {"Aacute", 193}, {"Eacute", 201}, {"Iacute", 205}, {"Oacute", 211}, {"Uacute", 218}, {"aacute", 225},
    {"eacute", 233}, {"iacute", 237}, {"oacute", 243}, {"uacute", 250}, {"Agrave", 192}, {"Egrave", 200},
    {"Igrave", 204}, {"Ograve", 210}, {"Ugrave", 217}, {"agrave", 224}, {"egrave", 232}, {"igrave", 236},
    {"ograve", 242}, {"ugrave", 249}, {"Atilde", 195}, {"Ntilde", 209}, {"Otilde", 213}, {"atilde", 227},
    {"ntilde", 241}, {"otilde", 245}, {"Ccedil", 199}, {"ccedil", 231}, {"Oslash", 216}, {"oslash", 248},
};

bool FindNamedReference(const char* pName, uint32 iNameLength, uint8& iByte)
{
    for (const NamedReference& r : aNamedReferences)
    {
        if (strlen(r.pName) == iNameLength && memcmp(r.pName, pName, iNameLength) == 0)
        {
            iByte = r.iByte;
            return true;
        }
    }
    return false;
}
} // namespace

String& String::URLEncode()
{
    if (IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    Rebuild(
        [&](Writer& w)
        {
            for (uint32 i = 0; i < n; i++)
            {
                const uint8 c = (uint8)pBuffer[i];
                if (c == ' ')
                    w.Put('+');
                else if (IsAsciiAlnum(c))
                    w.Put((char)c);
                else
                {
                    static const char kDigits[] = "0123456789ABCDEF";
                    const char aHex[3] = {'%', kDigits[c >> 4], kDigits[c & 15]};
                    w.Put(aHex, 3);
                }
            }
        });
    return *this;
}

String& String::URLDecode()
{
    if (IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    Rebuild(
        [&](Writer& w)
        {
            for (uint32 i = 0; i < n; i++)
            {
                const uint8 c = (uint8)pBuffer[i];
                if (c == '+')
                {
                    w.Put(' ');
                    continue;
                }
                // Both digits must lie inside the string.
                const int iHigh = (c == '%' && i + 2 < n) ? HexValue((uint8)pBuffer[i + 1]) : -1;
                const int iLow = iHigh >= 0 ? HexValue((uint8)pBuffer[i + 2]) : -1;
                if (iLow < 0)
                {
                    w.Put((char)c);
                    continue;
                }
                const int iValue = iHigh * 16 + iLow;
                if (iValue) w.Put((char)iValue);
                i += 2;
            }
        });
    return *this;
}

String& String::HTMLEncode()
{
    if (IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    Rebuild(
        [&](Writer& w)
        {
            w.cLast = 0;
            for (uint32 i = 0; i < n; i++)
            {
                const uint8 c = (uint8)pBuffer[i];
                const char* pReference = nullptr;
                if (c == ' ' && i > 0 && w.cLast == ' ')
                    pReference = "&#160;";
                else if (c == '"')
                    pReference = "&#34;";
                else if (c == '<')
                    pReference = "&#60;";
                else if (c == '>')
                    pReference = "&#62;";
                else if (c == '&' && i + 1 < n && pBuffer[i + 1] == '#')
                    pReference = "&#38;";
                else if (c == 0x80)
                    pReference = "&#8364;";
                else if (c == 0x96)
                    pReference = "&#8211;";
                else if (IsEncodedLatin1(c))
                {
                    // Every such byte has three digits.
                    const char aNumber[] = {
                        '&', '#', (char)('0' + c / 100), (char)('0' + c / 10 % 10), (char)('0' + c % 10),
                        ';'};
                    w.Put(aNumber, sizeof(aNumber));
                    continue;
                }
                if (pReference)
                    w.Put(pReference, (uint32)strlen(pReference));
                else
                    w.Put((char)c);
            }
        });
    return *this;
}

String& String::HTMLDecode()
{
    if (IsEmpty()) return *this;
    const uint32 n = GetCharCount();
    Rebuild(
        [&](Writer& w)
        {
            uint32 i = 0;
            while (i < n)
            {
                if (pBuffer[i] != '&')
                {
                    w.Put(pBuffer[i++]);
                    continue;
                }
                // The ';' must be among the seven bytes after the '&', inside the string.
                const uint32 iLimit = (n - i > 8) ? i + 8 : n;
                uint32 j = i + 1;
                while (j < iLimit && pBuffer[j] != ';') j++;
                if (j >= iLimit)
                {
                    w.Put(pBuffer[i++]);
                    continue;
                }
                const char* pName = pBuffer + i + 1;
                const uint32 iName = j - i - 1;
                if (iName >= 1 && pName[0] == '#')
                {
                    // Decimal only; a zero or non-decimal number drops the reference.
                    uint32 iCode = 0;
                    bool bDecimal = true;
                    for (uint32 k = 1; k < iName; k++)
                    {
                        if (pName[k] < '0' || pName[k] > '9')
                            bDecimal = false;
                        else
                            iCode = iCode * 10 + (uint32)(pName[k] - '0');
                    }
                    if (bDecimal && iCode)
                    {
                        uint8 aBytes[Unicode::kMaxEncodedSize];
                        w.Put(reinterpret_cast<const char*>(aBytes), Unicode::UCS4toUTF8(iCode, aBytes));
                    }
                    i = j + 1;
                    continue;
                }
                uint8 iByte;
                if (FindNamedReference(pName, iName, iByte))
                {
                    w.Put((char)iByte);
                    i = j + 1;
                    continue;
                }
                w.Put(pBuffer[i++]);
            }
        });
    return *this;
}

//------------------------------------------------------------------------------
// Conversions
//------------------------------------------------------------------------------
bool String::IsBoolean(bool* pOut) const
{
    if (*this == "true")
    {
        if (pOut) *pOut = true;
        return true;
    }
    if (*this == "false")
    {
        if (pOut) *pOut = false;
        return true;
    }
    return false;
}

bool String::IsUint(uint32* pOut) const
{
    if (IsEmpty()) return false;
    const uint32 n = GetCharCount();
    int iBase = 10;
    uint32 iFirst = 0;
    if (n >= 2 && pBuffer[0] == '0' && pBuffer[1] == 'x')
    {
        if (n == 2) return false;
        iBase = 16;
        iFirst = 2;
    }
    for (uint32 i = iFirst; i < n; i++)
    {
        const int c = (unsigned char)pBuffer[i];
        if (iBase == 16 ? !isxdigit(c) : !isdigit(c)) return false;
    }
    if (pOut)
    {
        // Values past 32 bits saturate, as strtoul does where long is 32-bit.
        const unsigned long long iValue = strtoull(pBuffer, nullptr, iBase);
        *pOut = iValue > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)iValue;
    }
    return true;
}

bool String::IsFloat(float* pOut) const
{
    return IsFloat(GetBuffer(), GetCharCount(), pOut);
}

bool String::IsFloat(const char* pBuffer, uint32 n, float* pOut)
{
    if (!pBuffer || n == 0) return false;
    if (!pOut)
    {
        for (uint32 i = 0; i < n; i++)
            if (!strchr("0123456789.+-Ee", pBuffer[i]) || !pBuffer[i]) return false;
        return true;
    }

    float fValue = 0.0f, fScale = 10.0f;
    int32 iExponent = 0;
    bool bNegative = false, bFraction = false, bExponent = false, bNegativeExponent = false;
    for (uint32 i = 0; i < n; i++)
    {
        const char c = pBuffer[i];
        if (c == '+') continue;
        if (c == '-')
        {
            if (bExponent)
                bNegativeExponent = true;
            else if (fValue != 0.0f)
                return false;
            else
                bNegative = true;
        }
        else if (c == '.')
        {
            bFraction = true;
            fScale = 1.0f;
        }
        else if (c == 'E' || c == 'e')
        {
            bExponent = true;
        }
        else if (c >= '0' && c <= '9')
        {
            const int d = c - '0';
            if (bExponent)
            {
                // Far past any float's range already: stop growing.
                if (iExponent < 100000) iExponent = iExponent * 10 + d;
            }
            else if (bFraction)
            {
                fScale = fScale * 0.1f;
                fValue = fValue + (float)d * fScale;
            }
            else
            {
                fValue = fValue * 10.0f + (float)d;
            }
        }
        else
        {
            return false;
        }
    }
    fValue = fValue * powf(10.0f, (float)(bNegativeExponent ? -iExponent : iExponent));
    *pOut = bNegative ? -fValue : fValue;
    return true;
}

//------------------------------------------------------------------------------
// Formatting
//------------------------------------------------------------------------------
String& String::Format(const char* pFormat, ...)
{
    if (!pFormat)
    {
        Empty();
        return *this;
    }
    // A private bounded buffer per call: formatting never overflows and may run
    // on any thread. Results longer than the scratch size are truncated.
    char aScratch[kScratchSize];
    va_list oArgs;
    va_start(oArgs, pFormat);
    vsnprintf(aScratch, sizeof(aScratch), pFormat, oArgs);
    va_end(oArgs);
    return *this = aScratch;
}

} // namespace EngineCore
} // namespace Torvane
