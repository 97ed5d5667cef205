//------------------------------------------------------------------------------
// The string package: byte strings for compiled AI models. Lengths and
// indices count bytes from 0; every result is a new copy in the string pool.
//
// Index:
//   reading        Text, TextCopy
//   queries        isEmpty, getLength, getByte, compare, contains, findFirst,
//                  findFirstMatching
//   new strings    getSubString, reverse, upper, lower, replace, explode
//   conversions    toNumber, encodeURL, decodeURL, encodeHTML, decodeHTML,
//                  encodeBase64
//   digests        crc32, md5, sha1, hmacsha1
//   format         format (directives, one value each)
//
// Outputs are bounded by the inputs: no result is built in a fixed buffer a
// long text or a wide directive could overrun. A text that comes from the
// string pool is copied into engine memory before a result takes pool bytes,
// since the ring may wrap over it.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/Sha1.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------

// The argument's text; "" for nil, booleans and handles.
inline const char* Text(const QelX::AIVariable& v)
{
    const char* p = ReadString(v);
    return p ? p : "";
}

// The argument's text in engine memory, safe from the pool's wrapping.
inline String TextCopy(const QelX::AIVariable& v)
{
    return String(Text(v));
}

inline int WriteEngineString(QelX::AIVariable& o, const String& s)
{
    return WriteString(o, s.GetBuffer());
}

// Appends with the capacity doubling, so that a result built in many small
// pieces is not copied once per piece.
bool Append(Buffer& oOut, uint32 n, const void* pBytes)
{
    const uint64 iNeeded = (uint64)oOut.GetSize() + n;
    if (iNeeded > oOut.GetCapacity())
    {
        uint64 iCapacity = (uint64)oOut.GetCapacity() * 2;
        if (iCapacity < iNeeded) iCapacity = iNeeded;
        if (iCapacity < 64) iCapacity = 64;
        if (iCapacity <= 0xFFFFFFFFu) oOut.Reserve((uint32)iCapacity);
    }
    return oOut.AddData(n, pBytes);
}

//------------------------------------------------------------------------------
// Format
//------------------------------------------------------------------------------

const int32 kLogScripting = Log::kCategoryScripting;
// The directive buffer of the formatter: "%", at most 17 characters, the
// conversion letter and the terminator.
const uint32 kDirectiveSize = 20;
// A string value this long or longer is added as it is when the directive
// gives no precision.
const uint32 kLongTextLength = 100;

locale_t CLocale()
{
    static const locale_t oLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return oLocale;
}

inline bool IsFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number a value gives to a numeric directive.
inline float DirectiveNumber(const QelX::AIVariable* pValue)
{
    return pValue ? ReadNumber(*pValue) : 0.0f;
}

// snprintf of one directive with one argument, in the "C" locale, appended up
// to its first zero byte ("%c" of 0 adds nothing). A result longer than the
// stack buffer is formatted again into one of its exact size.
template <typename T>
void AppendFormatted(Buffer& oOut, const char* pDirective, T xValue)
{
    const locale_t oC = CLocale();
    const locale_t oFormer = oC ? uselocale(oC) : (locale_t)0;
    char aText[256];
    const int n = snprintf(aText, sizeof(aText), pDirective, xValue);
    if (n > 0 && (size_t)n < sizeof(aText))
        Append(oOut, (uint32)strlen(aText), aText);
    else if (n > 0)
    {
        Buffer oLarge;
        if (oLarge.Reserve((uint32)n + 1))
        {
            snprintf(reinterpret_cast<char*>(oLarge.GetData()), (size_t)n + 1, pDirective, xValue);
            Append(oOut, (uint32)strlen(reinterpret_cast<const char*>(oLarge.GetData())), oLarge.GetData());
        }
    }
    if (oFormer) uselocale(oFormer);
}

// Formats one valid directive (its text from "%" to the letter, with a
// precision or not) with its value.
void AppendDirective(Buffer& oOut, const char* pDirective, char cLetter, bool bPrecision,
                     const QelX::AIVariable* pValue)
{
    switch (cLetter)
    {
    case 'c':
    case 'd':
    case 'i':
    {
        QelX::AIVariable v;
        v.SetNumberValue(DirectiveNumber(pValue));
        AppendFormatted(oOut, pDirective, (int)ReadSignedInteger(v));
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    {
        QelX::AIVariable v;
        v.SetNumberValue(DirectiveNumber(pValue));
        AppendFormatted(oOut, pDirective, (unsigned)ReadIndex(v));
        break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        AppendFormatted(oOut, pDirective, (double)DirectiveNumber(pValue));
        break;
    case 's':
    {
        if (!pValue || !pValue->CanConvertToString()) break;
        const String sText(ReadString(*pValue));
        if (!bPrecision && sText.GetCharCount() >= kLongTextLength)
            Append(oOut, sText.GetCharCount(), sText.GetBuffer());
        else
            AppendFormatted(oOut, pDirective, sText.GetBuffer());
        break;
    }
    default:
        break;
    }
}

inline bool IsConversion(char c)
{
    return c && strchr("cdiouxXeEfgGs", c) != nullptr;
}

// The formatted text: the format's bytes, "%%" as "%", and each directive
// with the next value in order.
void Format(int iArgumentCount, const QelX::AIVariable* pIn, Buffer& oOut)
{
    const String sFormat = TextCopy(pIn[0]);
    const char* p = sFormat.GetBuffer();
    int iNextValue = 1;
    while (*p)
    {
        if (*p != '%')
        {
            const char* pRun = p;
            while (*p && *p != '%') p++;
            Append(oOut, (uint32)(p - pRun), pRun);
            continue;
        }
        if (p[1] == '%')
        {
            Append(oOut, 1, "%");
            p += 2;
            continue;
        }
        // A directive: it takes its value whether it turns out valid or not.
        const QelX::AIVariable* pValue = iNextValue < iArgumentCount ? &pIn[iNextValue] : nullptr;
        iNextValue++;
        const char* pStart = p++;
        while (*p && IsFlag(*p)) p++;
        bool bTooLong = false, bPrecision = false;
        for (int i = 0; i < 2 && IsDigit(*p); i++) p++;
        if (IsDigit(*p)) bTooLong = true;
        else if (*p == '.')
        {
            bPrecision = true;
            p++;
            for (int i = 0; i < 2 && IsDigit(*p); i++) p++;
            if (IsDigit(*p)) bTooLong = true;
        }
        if (bTooLong) Log::Warning(kLogScripting, "invalid format (width or precision too long)");
        // The letter, or the byte that stands in its place (the terminator
        // of a format that ends inside the directive).
        const char cLetter = *p;
        const uint32 iInside = (uint32)(p - pStart - 1);
        if (cLetter) p++;
        if (iInside > kDirectiveSize - 2) Log::Warning(kLogScripting, "invalid format (too long)");
        if (bTooLong || !IsConversion(cLetter))
        {
            Log::Warning(kLogScripting, "invalid option to `format'");
            continue;
        }
        // A directive that does not fit the directive buffer adds nothing.
        if (iInside + 3 > kDirectiveSize) continue;
        char aDirective[kDirectiveSize];
        memcpy(aDirective, pStart, iInside + 2);
        aDirective[iInside + 2] = 0;
        AppendDirective(oOut, aDirective, cLetter, bPrecision, pValue);
    }
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_string_isEmpty(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteBoolean(pOut[0], Text(pIn[0])[0] == 0);
}

int QelX_AIScriptAPI_string_getLength(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteNumber(pOut[0], (float)strlen(Text(pIn[0])));
}

int QelX_AIScriptAPI_string_getByte(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* p = Text(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (iIndex >= strlen(p)) return WriteNumber(pOut[0], -1.0f);
    return WriteNumber(pOut[0], (float)(signed char)p[iIndex]);
}

int QelX_AIScriptAPI_string_compare(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const int c = strcmp(Text(pIn[0]), Text(pIn[1]));
    return WriteNumber(pOut[0], c < 0 ? -1.0f : c > 0 ? 1.0f : 0.0f);
}

int QelX_AIScriptAPI_string_contains(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* pPart = Text(pIn[1]);
    return WriteBoolean(pOut[0], !pPart[0] || strstr(Text(pIn[0]), pPart) != nullptr);
}

int QelX_AIScriptAPI_string_findFirst(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const String sText = TextCopy(pIn[0]);
    const String sNeedle = TextCopy(pIn[1]);
    const uint32 iStart = ReadIndex(pIn[2]);
    return WriteNumber(pOut[0], (float)sText.FindFirst(sNeedle.GetBuffer(), iStart));
}

int QelX_AIScriptAPI_string_findFirstMatching(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const String sText = TextCopy(pIn[0]);
    const String sPattern = TextCopy(pIn[1]);
    const uint32 iStart = ReadIndex(pIn[2]);
    uint32 iBegin = 0, iEnd = 0;
    if (sText.IsEmpty() || sPattern.IsEmpty() || iStart > sText.GetCharCount() ||
        !sText.FindFirstMatching(sPattern.GetBuffer(), iBegin, iEnd, iStart))
        return WriteNumber(pOut[0], -1.0f) + WriteNumber(pOut[1], 0.0f);
    return WriteNumber(pOut[0], (float)iBegin) + WriteNumber(pOut[1], (float)(iEnd - iBegin));
}

//------------------------------------------------------------------------------
// New strings
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_string_getSubString(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const String sText = TextCopy(pIn[0]);
    const int64 iLength = sText.GetCharCount();
    int64 iStart = ReadSignedInteger(pIn[1]);
    int64 iCount = ReadSignedInteger(pIn[2]);
    if (iLength == 0 || iCount <= 0 || iStart >= iLength) return WriteString(pOut[0], "");
    if (iStart < 0)
    {
        iStart += iLength;
        if (iStart < 0) iStart = 0;
    }
    if (iStart + iCount > iLength) iCount = iLength - iStart;
    return WriteEngineString(pOut[0], sText.Mid((uint32)iStart, (uint32)iCount));
}

// Any length: the result is as long as the text.
int QelX_AIScriptAPI_string_reverse(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    return WriteEngineString(pOut[0], sText.Reverse());
}

// ASCII letters only, as the "C" locale's toupper and tolower do.
int QelX_AIScriptAPI_string_upper(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    char* p = const_cast<char*>(sText.GetBuffer());
    for (uint32 i = 0; i < sText.GetCharCount(); i++)
        if (p[i] >= 'a' && p[i] <= 'z') p[i] = (char)(p[i] - 'a' + 'A');
    return WriteEngineString(pOut[0], sText);
}

int QelX_AIScriptAPI_string_lower(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    char* p = const_cast<char*>(sText.GetBuffer());
    for (uint32 i = 0; i < sText.GetCharCount(); i++)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = (char)(p[i] - 'A' + 'a');
    return WriteEngineString(pOut[0], sText);
}

int QelX_AIScriptAPI_string_replace(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    const String sWhat = TextCopy(pIn[1]);
    const String sWith = TextCopy(pIn[2]);
    if (!sWhat.IsEmpty()) sText.Replace(sWhat, sWith);
    return WriteEngineString(pOut[0], sText);
}

// Appends the pieces between separators; at most one element per separator
// found plus the rest, so the table grows no more than the text allows.
int QelX_AIScriptAPI_string_explode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    AIVariableArray* pTable = static_cast<AIVariableArray*>(ResolveHandle(pIn[1], AIStack::kHandleTable));
    const String sText = TextCopy(pIn[0]);
    const String sSeparator = TextCopy(pIn[2]);
    if (!pTable || sText.IsEmpty() || sSeparator.IsEmpty()) return WriteBoolean(pOut[0], false);
    const uint32 iLength = sText.GetCharCount(), iStep = sSeparator.GetCharCount();
    uint32 iFrom = 0;
    bool bFound = false;
    for (;;)
    {
        const int32 iAt = sText.FindFirst(sSeparator.GetBuffer(), iFrom);
        if (iAt < 0) break;
        bFound = true;
        AIVariable oPiece;
        oPiece.SetStringValue(sText.Mid(iFrom, (uint32)iAt - iFrom));
        if (pTable->Add(oPiece) < 0) break;
        iFrom = (uint32)iAt + iStep;
        if (iFrom >= iLength) break;
    }
    if (bFound && iFrom < iLength)
    {
        AIVariable oRest;
        oRest.SetStringValue(sText.Mid(iFrom, iLength - iFrom));
        pTable->Add(oRest);
    }
    return WriteBoolean(pOut[0], bFound);
}

//------------------------------------------------------------------------------
// Conversions
//------------------------------------------------------------------------------
// Levels read every number of their analysis documents through here: the
// text is read where it lies, without a copy.
int QelX_AIScriptAPI_string_toNumber(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const char* p = Text(pIn[0]);
    if (p[0] == '0' && p[1] == 'x')
    {
        // Read as an unsigned 32-bit number, saturating as strtoul does where
        // long has 32 bits.
        const unsigned long long iValue = strtoull(p, nullptr, 16);
        return WriteNumber(pOut[0], (float)(iValue > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)iValue));
    }
    float f = 0.0f;
    if (!String::IsFloat(p, (uint32)strlen(p), &f)) return WriteNil(pOut[0]);
    return WriteNumber(pOut[0], f);
}

int QelX_AIScriptAPI_string_encodeURL(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    return WriteEngineString(pOut[0], sText.URLEncode());
}

int QelX_AIScriptAPI_string_decodeURL(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    return WriteEngineString(pOut[0], sText.URLDecode());
}

int QelX_AIScriptAPI_string_encodeHTML(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    return WriteEngineString(pOut[0], sText.HTMLEncode());
}

int QelX_AIScriptAPI_string_decodeHTML(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    String sText = TextCopy(pIn[0]);
    return WriteEngineString(pOut[0], sText.HTMLDecode());
}

// With the second argument true the text is hexadecimal: each pair is read
// as sscanf's "%x" reads it (a pair it cannot read gives the byte 0), and an
// odd length gives "".
int QelX_AIScriptAPI_string_encodeBase64(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const String sText = TextCopy(pIn[0]);
    const bool bHexadecimal = HasArgument(iArgumentCount, 2) && ReadBoolean(pIn[1]);
    const uint32 n = sText.GetCharCount();
    if (!bHexadecimal)
        return WriteEngineString(pOut[0], Base64::Encode(n, reinterpret_cast<const uint8*>(sText.GetBuffer())));
    if (n % 2) return WriteString(pOut[0], "");
    Buffer oBytes;
    if (n && !oBytes.Reserve(n / 2)) return WriteString(pOut[0], "");
    for (uint32 i = 0; i < n; i += 2)
    {
        const char aPair[3] = {sText.GetBuffer()[i], sText.GetBuffer()[i + 1], 0};
        unsigned iByte = 0;
        if (sscanf(aPair, "%x", &iByte) != 1) iByte = 0;
        const uint8 c = (uint8)iByte;
        oBytes.AddData(1, &c);
    }
    return WriteEngineString(pOut[0], Base64::Encode(oBytes.GetSize(), oBytes.GetData()));
}

//------------------------------------------------------------------------------
// Digests
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_string_crc32(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    char aText[9];
    snprintf(aText, sizeof(aText), "%08x", (unsigned)Crc32::Compute(Text(pIn[0])));
    return WriteString(pOut[0], aText);
}

int QelX_AIScriptAPI_string_md5(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteEngineString(pOut[0], Md5::Compute(TextCopy(pIn[0])));
}

int QelX_AIScriptAPI_string_sha1(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteEngineString(pOut[0], Sha1::Compute(TextCopy(pIn[0])));
}

// The message first, then the key.
int QelX_AIScriptAPI_string_hmacsha1(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return WriteEngineString(pOut[0], Sha1::Compute(TextCopy(pIn[0]), TextCopy(pIn[1])));
}

//------------------------------------------------------------------------------
// Format
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_string_format(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Buffer oOut;
    if (iArgumentCount >= 1) Format(iArgumentCount, pIn, oOut);
    // The text ends at its terminator in the pool.
    const char cZero = 0;
    if (!Append(oOut, 1, &cZero)) return WriteString(pOut[0], "");
    return WriteString(pOut[0], reinterpret_cast<const char*>(oOut.GetData()));
}

} // extern "C"
