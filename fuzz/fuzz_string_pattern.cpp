// Feeds arbitrary patterns and subjects to the pattern search, the wildcard
// match, the URL and HTML decoders and the UTF-8 decoder. Input layout: two
// bytes of search positions, then the pattern up to the first zero byte, then
// the subject (zero bytes allowed).
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Unicode.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2 || iSize > 0xFFFFFFFFu) return 0;
    const uint32 iStartByte = pData[0], iEndByte = pData[1];
    pData += 2;
    iSize -= 2;

    const uint8_t* pZero = static_cast<const uint8_t*>(memchr(pData, 0, iSize));
    const size_t iPattern = pZero ? (size_t)(pZero - pData) : iSize;
    std::vector<char> aPattern(pData, pData + iPattern);
    aPattern.push_back(0);
    const char* pSubject = reinterpret_cast<const char*>(pData) + iPattern + (pZero ? 1 : 0);
    const uint32 iSubject = (uint32)(iSize - iPattern - (pZero ? 1 : 0));

    String oSubject;
    oSubject.AddData(iSubject, pSubject);
    const uint32 iChars = oSubject.GetCharCount();
    const uint32 iStart = iChars ? iStartByte % (iChars + 2) : iStartByte % 3;
    const uint32 iEnd = iEndByte == 0xFF ? String::kNoPosition : iEndByte;

    uint32 iMatchStart = 0, iMatchEnd = 0;
    if (oSubject.FindFirstMatching(aPattern.data(), iMatchStart, iMatchEnd, iStart, iEnd))
    {
        if (iMatchStart > iMatchEnd || iMatchEnd > iChars || iMatchStart < iStart) __builtin_trap();
    }
    (void)oSubject.Match(aPattern.data(), iStart, (iStartByte & 1) != 0);
    (void)oSubject.FindFirst(aPattern.data(), iStart, iEnd, (iEndByte & 1) != 0, (iEndByte & 2) != 0);
    (void)oSubject.FindLast(aPattern.data(), iStart, iEnd, (iEndByte & 1) != 0, (iEndByte & 2) != 0);

    // The decoders work on the bytes of the pattern as well as of the subject.
    String oPattern(aPattern.data());
    for (String* s : {&oSubject, &oPattern})
    {
        String u(*s), h(*s);
        u.URLDecode();
        h.HTMLDecode();
        if (u.GetCharCount() > s->GetCharCount() || h.GetCharCount() > s->GetCharCount()) __builtin_trap();
        String e(*s);
        e.URLEncode().URLDecode();
        String x(*s);
        x.HTMLEncode();
        (void)x.IsFloat(nullptr);
        float f;
        (void)s->IsFloat(&f);
        uint32 i;
        (void)s->IsUint(&i);
    }

    // UTF-8 walk over the subject, counted, never past its end.
    std::vector<uint8> aBytes(pSubject, pSubject + iSubject);
    for (uint32 i = 0; i < iSubject;)
    {
        uint32 iCode;
        const uint32 n = Unicode::UTF8toUCS4(aBytes.data() + i, iSubject - i, &iCode);
        if (n > iSubject - i) __builtin_trap();
        if (n)
        {
            uint8 aOut[Unicode::kMaxEncodedSize];
            (void)Unicode::UCS4toUTF8(iCode, aOut);
        }
        i += n ? n : 1;
    }
    return 0;
}
