// Feeds arbitrary formats, values, patterns and subjects to the string
// package's formatter and its search and substring functions, called as
// compiled models call them. Input layout: one byte of value types (two bits
// per value, up to four values: nil, number, string, boolean), one byte of
// search start, then zero-separated texts: the format, the pattern, the
// subject, then the values' texts (a number value is read from its text).
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using QelFuzz::Check;
using QelX::AIVariable;

namespace
{

// The zero-separated texts of the input, at most n of them.
std::vector<std::string> Split(const uint8_t* p, size_t n, size_t iMaximum)
{
    std::vector<std::string> a;
    size_t i = 0;
    while (i <= n && a.size() < iMaximum)
    {
        const uint8_t* pZero = static_cast<const uint8_t*>(memchr(p + i, 0, n - i));
        const size_t j = pZero ? (size_t)(pZero - p) : n;
        a.emplace_back(reinterpret_cast<const char*>(p + i), j - i);
        i = j + 1;
    }
    while (a.size() < iMaximum) a.emplace_back();
    return a;
}

AIVariable Text(const std::string& s)
{
    AIVariable v;
    v.SetStringValue(s.c_str());
    return v;
}

size_t Length(const AIVariable& v)
{
    Check(v.IsString());
    return v.pString ? strlen(v.pString) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2 || iSize > 100000) return 0;
    const uint8_t iTypes = pData[0], iStartByte = pData[1];
    const std::vector<std::string> aTexts = Split(pData + 2, iSize - 2, 7);
    const std::string& sFormat = aTexts[0];
    const std::string& sPattern = aTexts[1];
    const std::string& sSubject = aTexts[2];

    // The formatter with up to four values of any type, and one more value
    // asked for than given.
    std::vector<AIVariable> aIn;
    aIn.push_back(Text(sFormat));
    for (int i = 0; i < 4; i++)
    {
        const std::string& sValue = aTexts[3 + i];
        AIVariable v;
        switch ((iTypes >> (2 * i)) & 3)
        {
        case 0:
            break;
        case 1:
            v.SetNumberValue(strtof(sValue.c_str(), nullptr));
            break;
        case 2:
            v = Text(sValue);
            break;
        default:
            v.SetBooleanValue(!sValue.empty());
            break;
        }
        aIn.push_back(v);
    }
    AIVariable aOut[3];
    aOut[1].SetNumberValue(-1.0f);
    Check(QelX_AIScriptAPI_string_format((int)aIn.size(), aIn.data(), aOut) == 1);
    (void)Length(aOut[0]);
    Check(aOut[1].IsNumber() && aOut[1].fNumber == -1.0f);

    // The search functions on the subject, from a start inside it or past it.
    AIVariable vStart;
    vStart.SetNumberValue((float)(iStartByte % (sSubject.size() + 3)));
    const AIVariable aSearch[3] = {Text(sSubject), Text(sPattern), vStart};
    const size_t iChars = strlen(sSubject.c_str());
    Check(QelX_AIScriptAPI_string_findFirstMatching(3, aSearch, aOut) == 2);
    Check(aOut[0].IsNumber() && aOut[1].IsNumber());
    if (aOut[0].fNumber >= 0.0f)
        Check(aOut[1].fNumber >= 0.0f && aOut[0].fNumber + aOut[1].fNumber <= (float)iChars);
    else
        Check(aOut[0].fNumber == -1.0f && aOut[1].fNumber == 0.0f);
    Check(QelX_AIScriptAPI_string_findFirst(3, aSearch, aOut) == 1);
    Check(aOut[0].IsNumber() && aOut[0].fNumber >= -1.0f && aOut[0].fNumber < (float)iChars + 1.0f);
    Check(QelX_AIScriptAPI_string_contains(2, aSearch, aOut) == 1 && aOut[0].IsBoolean());

    // Replacement, substrings and reversal stay within what the inputs allow.
    const AIVariable aReplace[3] = {Text(sSubject), Text(sPattern), Text(sFormat)};
    Check(QelX_AIScriptAPI_string_replace(3, aReplace, aOut) == 1);
    const size_t iPattern = strlen(sPattern.c_str()), iWith = strlen(sFormat.c_str());
    const size_t iMost = iPattern ? iChars / iPattern * (iWith > iPattern ? iWith : iPattern) + iChars : iChars;
    Check(Length(aOut[0]) <= iMost);
    AIVariable vCount;
    vCount.SetNumberValue((float)(int8_t)iTypes);
    AIVariable vSignedStart;
    vSignedStart.SetNumberValue((float)(int8_t)iStartByte);
    const AIVariable aSub[3] = {Text(sSubject), vSignedStart, vCount};
    Check(QelX_AIScriptAPI_string_getSubString(3, aSub, aOut) == 1);
    Check(Length(aOut[0]) <= iChars);
    Check(QelX_AIScriptAPI_string_reverse(1, aSearch, aOut) == 1);
    Check(Length(aOut[0]) == iChars);
    return 0;
}
