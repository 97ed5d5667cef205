#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Construction and assignment
//------------------------------------------------------------------------------
String::String(const char* pText) : iLength(0), pBuffer(nullptr) { *this = pText; }

String::String(const String& o) : iLength(0), pBuffer(nullptr) { *this = o; }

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

void String::Resize(uint32 iNewLength)
{
    if (iLength) StringManager::GetInstance()->ReleaseBuffer(iLength, pBuffer);
    pBuffer = nullptr;
    iLength = iNewLength;
    if (iNewLength) pBuffer = StringManager::GetInstance()->GetBuffer(iNewLength);
}

String& String::operator=(const char* pText)
{
    if (!pText || !pText[0])
    {
        Empty();
        return *this;
    }
    const uint32 iNew = (uint32)strlen(pText) + 1;
    if (iNew != iLength)
    {
        // The text may live inside our own buffer: copy it before releasing.
        if (pBuffer && pText >= pBuffer && pText < pBuffer + iLength)
        {
            String oCopy(pText);
            return *this = oCopy;
        }
        Resize(iNew);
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
    if (o.iLength != iLength) Resize(o.iLength);
    memcpy(pBuffer, o.pBuffer, iLength);
    return *this;
}

void String::Empty()
{
    if (iLength && pBuffer) StringManager::GetInstance()->ReleaseBuffer(iLength, pBuffer);
    pBuffer = nullptr;
    iLength = 0;
}

//------------------------------------------------------------------------------
// Appending
//------------------------------------------------------------------------------
String& String::AddData(uint32 iCount, const char* pBytes)
{
    if (!pBytes || iCount == 0 || pBytes[0] == 0) return *this;
    const uint32 iOld = GetCharCount();
    String oResult;
    oResult.Resize(iOld + iCount + 1);
    if (iOld) memcpy(oResult.pBuffer, pBuffer, iOld);
    memcpy(oResult.pBuffer + iOld, pBytes, iCount);
    oResult.pBuffer[iOld + iCount] = 0;
    // Swap buffers: the old one goes back with oResult.
    uint32 iTmpLength = iLength;
    char* pTmp = pBuffer;
    iLength = oResult.iLength;
    pBuffer = oResult.pBuffer;
    oResult.iLength = iTmpLength;
    oResult.pBuffer = pTmp;
    return *this;
}

String& String::AddData(const char* pText)
{
    if (!pText || !pText[0]) return *this;
    return AddData((uint32)strlen(pText), pText);
}

String& String::operator+=(char c) { return AddData(1, &c); }

String& String::operator+=(const String& o)
{
    if (o.iLength <= 1) return *this;
    return AddData(o.iLength - 1, o.pBuffer);
}

String& String::operator+=(const char* pText) { return AddData(pText); }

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
// Searching
//------------------------------------------------------------------------------
int32 String::FindFirstIn(const char* pText, uint32 iLength, const char* pWhat, uint32 iStart, uint32 iEnd,
                          bool bCaseSensitive, bool bWholeWord)
{
    if (!pWhat || !pWhat[0] || iLength <= 1) return -1;
    const uint32 iChars = iLength - 1;
    if (iEnd == kNoPosition) iEnd = iChars;
    else if (iEnd >= iLength) return -1;
    if (iStart >= iLength || iEnd < iStart) return -1;
    const uint32 iWhat = (uint32)strlen(pWhat);
    if (iEnd - iStart < iWhat) return -1;

    for (uint32 i = iStart; i + iWhat <= iEnd; i++)
    {
        uint32 k = 0;
        if (bCaseSensitive)
        {
            while (k < iWhat && pText[i + k] == pWhat[k]) k++;
        }
        else
        {
            while (k < iWhat && toupper((unsigned char)pText[i + k]) == toupper((unsigned char)pWhat[k])) k++;
        }
        if (k != iWhat) continue;
        if (bWholeWord)
        {
            if (i > 0 && isalnum((unsigned char)pText[i - 1])) continue;
            if (i + iWhat < iEnd && isalnum((unsigned char)pText[i + iWhat])) continue;
        }
        return (int32)i;
    }
    return -1;
}

int32 String::FindFirst(const char* pWhat, uint32 iStart, uint32 iEnd, bool bCaseSensitive, bool bWholeWord) const
{
    return FindFirstIn(GetBuffer(), iLength, pWhat, iStart, iEnd, bCaseSensitive, bWholeWord);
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
