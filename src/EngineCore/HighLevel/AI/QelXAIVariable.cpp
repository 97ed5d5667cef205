//------------------------------------------------------------------------------
// The extension value's conversions, comparisons with text, concatenation and
// the string pool.
//
// Numbers are read and printed in the "C" locale whatever the process's
// LC_NUMERIC says: game logic compares and stores these texts, and a decimal
// comma would change what a script computes.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <locale.h>

namespace QelX
{

using Torvane::EngineCore::Log;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint64;

namespace
{
// Zero-filled, for the whole run.
char aStringPool[AIVariable::iStringPoolSize];
// Where a concatenation keeps its operands when its result would overwrite
// them.
char aConcatScratch[AIVariable::iStringPoolSize];

locale_t CLocale()
{
    static const locale_t oLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return oLocale;
}
} // namespace

char* const AIVariable::pStringPool = aStringPool;
uint32 AIVariable::iStringPoolCursor = 0;

//------------------------------------------------------------------------------
// Conversions
//------------------------------------------------------------------------------
bool AIVariable::StringToFloat(const char* pText, float& f)
{
    if (!pText) return false;
    char* pEnd = nullptr;
    const locale_t oLocale = CLocale();
    const float fValue = oLocale ? strtof_l(pText, &pEnd, oLocale) : strtof(pText, &pEnd);
    if (!pEnd || pEnd == pText) return false;
    for (const char* p = pEnd; *p; p++)
        if (!isspace((unsigned char)*p)) return false;
    f = fValue;
    return true;
}

float AIVariable::StringToFloat(const char* pText)
{
    float f = 0.0f;
    return StringToFloat(pText, f) ? f : 0.0f;
}

const char* AIVariable::FloatToString(float f)
{
    char* p = GetStringPoolBuffer(32);
    if (!p) return "";
    const locale_t oLocale = CLocale();
    const locale_t oFormer = oLocale ? uselocale(oLocale) : (locale_t)0;
    snprintf(p, 32, "%g", (double)f);
    if (oFormer) uselocale(oFormer);
    return p;
}

bool AIVariable::CanConvertToNumber() const
{
    if (iType == kTypeNumber) return true;
    float f;
    return iType == kTypeString && pString && StringToFloat(pString, f);
}

float AIVariable::GetNumberValue() const
{
    if (iType == kTypeNumber) return fNumber;
    if (iType == kTypeString && pString) return StringToFloat(pString);
    return 0.0f;
}

const char* AIVariable::GetStringValue() const
{
    if (iType == kTypeString) return pString ? pString : "";
    if (iType == kTypeNumber) return FloatToString(fNumber);
    return nullptr;
}

AIVariable::operator int() const
{
    const float f = GetNumberValue();
    // A float beyond the int range has no defined conversion.
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return 2147483647;
    if (f < -2147483648.0f) return (int)0x80000000u;
    return (int)f;
}

AIVariable::operator unsigned char() const
{
    const float f = GetNumberValue();
    // Truncated toward zero to an unsigned 32-bit number; negative numbers
    // (and NaN) give 0, numbers beyond the range its largest value.
    uint32 i = 0;
    if (f >= 4294967296.0f) i = 0xFFFFFFFFu;
    else if (f >= 1.0f) i = (uint32)f;
    return (unsigned char)(i & 0xFF);
}

//------------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------------
bool AIVariable::operator==(const AIVariable& o) const
{
    if (iType != o.iType) return false;
    switch (iType)
    {
    case kTypeNil:
        return true;
    case kTypeNumber:
    {
        // Bit for bit: 0 and -0 differ.
        uint32 a, b;
        memcpy(&a, &fNumber, 4);
        memcpy(&b, &o.fNumber, 4);
        return a == b;
    }
    case kTypeString:
        return strcmp(pString ? pString : "", o.pString ? o.pString : "") == 0;
    case kTypeBoolean:
        return bBoolean == o.bBoolean;
    case kTypeHandle:
        return iHandle == o.iHandle;
    default:
        return pString == o.pString;
    }
}

bool AIVariable::operator==(const char* p) const
{
    if (!p || (iType != kTypeString && iType != kTypeNumber)) return false;
    const char* pMine = GetStringValue();
    return pMine && strcmp(pMine, p) == 0;
}

//------------------------------------------------------------------------------
// Concatenation
//------------------------------------------------------------------------------
AIVariable AIVariable::Concat(const AIVariable& a, const AIVariable& b)
{
    const char* pA = a.GetStringValue();
    const char* pB = b.GetStringValue();
    if (!pA && !pB) return AIVariable("");
    if (!pA) return AIVariable(pB);
    if (!pB) return AIVariable(pA);

    const uint64 iA = strlen(pA), iB = strlen(pB);
    if (iA + iB + 1 > iStringPoolSize)
    {
        // Logged as the pool logs any request beyond its size.
        GetStringPoolBuffer((uint32)(iA + iB + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : iA + iB + 1));
        return AIVariable("");
    }
    const uint32 n = (uint32)(iA + iB + 1);
    char* pOut = GetStringPoolBuffer(n);
    if (!pOut) return AIVariable("");

    // When the ring wrapped, the result may lie over an operand that sits in
    // the pool: writing one side would overwrite the other before it is read.
    const uintptr_t iOut = (uintptr_t)pOut;
    auto Overlaps = [&](const char* p, uint64 iLength)
    { return (uintptr_t)p < iOut + n && iOut < (uintptr_t)p + iLength + 1; };
    if (Overlaps(pA, iA) || Overlaps(pB, iB))
    {
        memmove(aConcatScratch, pA, iA);
        memmove(aConcatScratch + iA, pB, iB);
        memcpy(pOut, aConcatScratch, iA + iB);
    }
    else
    {
        memcpy(pOut, pA, iA);
        memcpy(pOut + iA, pB, iB);
    }
    pOut[iA + iB] = 0;
    return AIVariable((const char*)pOut);
}

//------------------------------------------------------------------------------
// String pool
//------------------------------------------------------------------------------
char* AIVariable::GetStringPoolBuffer(uint32 n)
{
    if ((uint64)iStringPoolCursor + n > iStringPoolSize)
    {
        if (n > iStringPoolSize)
        {
            Log::ErrorF(Log::kCategoryDebug,
                        "QelX::AIVariable::StringPool overflow: %d bytes requested, only %d available", (int)n,
                        (int)iStringPoolSize);
            return nullptr;
        }
        iStringPoolCursor = 0;
    }
    char* p = pStringPool + iStringPoolCursor;
    iStringPoolCursor += n;
    return p;
}

char* AIVariable::GetStringPoolBufferAndCopy(uint32 n, const char* pText)
{
    if (!pText || n == 0) return nullptr;
    char* p = GetStringPoolBuffer(n);
    if (!p) return nullptr;
    // The text may be shorter than n - 1: what follows its zero is not read.
    const size_t iText = strnlen(pText, n - 1);
    memmove(p, pText, iText);
    memset(p + iText, 0, n - iText);
    return p;
}

char* AIVariable::GetStringPoolBufferAndCopy(const char* pText)
{
    if (!pText) return nullptr;
    const size_t iText = strlen(pText);
    if (iText + 1 > 0xFFFFFFFFu) return GetStringPoolBuffer(0xFFFFFFFFu);
    return GetStringPoolBufferAndCopy((uint32)(iText + 1), pText);
}

} // namespace QelX
