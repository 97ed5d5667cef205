//------------------------------------------------------------------------------
// HTTP/1.0 request bytes and reply headers.
//
// Replies are read line by line: the status code comes from the status line
// alone and a field counts only where a line begins with its name, so a body
// or another field that merely mentions "200 OK" or "Set-Cookie" changes
// nothing.
//------------------------------------------------------------------------------
#include "ClientCore/Network/MessageBuilder.h"

#include "ClientCore/Network/URLParts.h"

#include <cstring>
#include <strings.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::uint32;
using EngineCore::uint64;

namespace
{

const char* const kCRLF = "\r\n";

// The status codes the client takes: success, partial content and the
// redirects it follows.
const uint32 kAcceptedStatus[] = {200, 204, 206, 301, 302, 307};

void Append(MessageBuilder::Buffer* pOut, const char* pText)
{
    pOut->AddData((uint32)strlen(pText), pText);
}

void Append(MessageBuilder::Buffer* pOut, const MessageBuilder::String& s)
{
    if (!s.IsEmpty()) pOut->AddData(s.GetCharCount(), s.GetBuffer());
}

// A value for a header line: CR and LF would end the line and let the value
// start header lines of its own.
MessageBuilder::String HeaderValue(const MessageBuilder::String& s)
{
    // A value with neither character comes back as it is; otherwise both are dropped, so "a\r\nX:
    // b" becomes "aX: b" and stays on one line.
    if (s.FindFirstOf("\r\n") < 0) return s;
    MessageBuilder::String sOut;
    for (const char* p = s.GetBuffer(); *p; p++)
    {
        if (*p != '\r' && *p != '\n') sOut += *p;
    }
    return sOut;
}

// The file name sits between double quotes of a header line.
MessageBuilder::String QuotedValue(const MessageBuilder::String& s)
{
    // Each unwanted character becomes one underscore, so a"b.txt gives a_b.txt. A quote would end
    // the file name early, and a backslash could escape the closing quote.
    MessageBuilder::String sOut;
    for (const char* p = s.GetBuffer(); *p; p++)
        sOut += (*p == '"' || *p == '\\' || *p == '\r' || *p == '\n') ? '_' : *p;
    return sOut;
}

bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '"' || c == ';';
}

// One line of a header: [begin, end) without its CR LF.
struct Line
{
    // Both pointers point into the header string and own nothing, so a Line must not outlive that
    // string or a change to it. There is no NUL at pEnd: the length is pEnd - pBegin.
    const char* pBegin;
    const char* pEnd;
};

// The next line from p (up to LF, a CR before it dropped); false at the end
// of the header or at its empty line.
bool NextLine(const char*& p, const char* pEnd, Line& oLine)
{
    if (p >= pEnd) return false;
    const char* pLF = static_cast<const char*>(memchr(p, '\n', (size_t)(pEnd - p)));
    const char* pLineEnd = pLF ? pLF : pEnd;
    oLine.pBegin = p;
    oLine.pEnd = pLineEnd;
    if (oLine.pEnd > oLine.pBegin && oLine.pEnd[-1] == '\r') oLine.pEnd--;
    // p moves on even when the line is empty and the result is false. Loops over fields stop at
    // that false, otherwise they would go on to read body lines as fields.
    p = pLF ? pLF + 1 : pEnd;
    return oLine.pEnd > oLine.pBegin;
}

// When the line is a field of that name (any case), its value, trimmed.
bool FieldValue(const Line& oLine, const char* pName, Line& oValue)
{
    const size_t n = strlen(pName);
    // The first colon ends the name, so "X-Note: Set-Cookie: a=1" is the field X-Note and nothing
    // else. Later colons belong to the value, as in a Last-Modified time.
    const char* pColon = static_cast<const char*>(memchr(oLine.pBegin, ':', (size_t)(oLine.pEnd - oLine.pBegin)));
    if (!pColon) return false;
    const char* pNameEnd = pColon;
    while (pNameEnd > oLine.pBegin && (pNameEnd[-1] == ' ' || pNameEnd[-1] == '\t')) pNameEnd--;
    // The lengths must match before the characters are compared; otherwise "Set-Cookie2" would
    // pass for "Set-Cookie". The length check also keeps strncasecmp inside the line.
    if ((size_t)(pNameEnd - oLine.pBegin) != n || strncasecmp(oLine.pBegin, pName, n) != 0) return false;
    oValue.pBegin = pColon + 1;
    oValue.pEnd = oLine.pEnd;
    while (oValue.pBegin < oValue.pEnd && IsTrimmed(*oValue.pBegin)) oValue.pBegin++;
    while (oValue.pEnd > oValue.pBegin && IsTrimmed(oValue.pEnd[-1])) oValue.pEnd--;
    return true;
}

// The first field of that name after the status line.
bool FindField(const MessageBuilder::String& sHeader, const char* pName, Line& oValue)
{
    const char* p = sHeader.GetBuffer();
    const char* pEnd = p + sHeader.GetCharCount();
    Line oLine;
    if (!NextLine(p, pEnd, oLine)) return false;
    while (NextLine(p, pEnd, oLine))
    {
        if (FieldValue(oLine, pName, oValue)) return true;
    }
    return false;
}

MessageBuilder::String ToString(const Line& o)
{
    MessageBuilder::String s;
    if (o.pEnd > o.pBegin) s.AddData((uint32)(o.pEnd - o.pBegin), o.pBegin);
    return s;
}

// A header field: a name made of token characters, then ":". A form value
// ("name=value") is never one, whatever its value holds.
bool IsFieldLine(const char* p, const char* pEnd)
{
    const char* pColon = static_cast<const char*>(memchr(p, ':', (size_t)(pEnd - p)));
    if (!pColon || pColon == p) return false;
    for (; p < pColon; p++)
    {
        const unsigned char c = (unsigned char)*p;
        // The lower bound of 32 also keeps NUL away from strchr, which would find it as the end of
        // the list and take it for a token character.
        const bool bToken = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c > 32 && c < 127 && strchr("!#$%&'*+-.^_`|~", c));
        if (!bToken) return false;
    }
    return true;
}

// pName brings its own colon and space. The value goes through HeaderValue, so pEOL is the only
// line end added.
void AppendLine(MessageBuilder::String& s, const char* pName, const MessageBuilder::String& sValue,
                const char* pEOL)
{
    s += pName;
    s += HeaderValue(sValue);
    s += pEOL;
}

} // namespace

//------------------------------------------------------------------------------
// Requests
//------------------------------------------------------------------------------
MessageBuilder::String MessageBuilder::GetRequestTarget(const String& sURL)
{
    // When parsing finds no target, the URL goes out as given. CR and LF are removed either way,
    // since the text lands inside the request line.
    const String sTarget = URLParts::Parse(sURL).Target();
    return HeaderValue(sTarget.IsEmpty() ? sURL : sTarget);
}

// Appends to pOut in wire order, with the body last. pMethod must carry its trailing space. pOut
// is not emptied first, so a caller that reuses a buffer has to clear it.
static bool BuildRequest(const char* pMethod, const MessageBuilder::String& sURL,
                         const MessageBuilder::String& sHost, const MessageBuilder::String& sLines,
                         const MessageBuilder::Buffer* pBody, MessageBuilder::Buffer* pOut)
{
    if (!pOut) return false;
    Append(pOut, pMethod);
    Append(pOut, MessageBuilder::GetRequestTarget(sURL));
    Append(pOut, " HTTP/1.0\r\n");
    Append(pOut, "Host: ");
    Append(pOut, HeaderValue(sHost));
    Append(pOut, kCRLF);
    Append(pOut, "User-Agent: ");
    Append(pOut, MessageBuilder::kUserAgent);
    Append(pOut, kCRLF);
    // Each line in sLines must already have its line end; the CR LF after it then forms the empty
    // line that closes the header. Without that line end it would merely finish the last line.
    Append(pOut, sLines);
    Append(pOut, kCRLF);
    if (pBody && pBody->GetSize()) pOut->AddData(pBody->GetSize(), pBody->GetData());
    return true;
}

bool MessageBuilder::BuildHTTPMessage_Get(const String& sURL, const String& sHost, const String& sLines,
                                          Buffer* pOut)
{
    return BuildRequest("GET ", sURL, sHost, sLines, nullptr, pOut);
}

bool MessageBuilder::BuildHTTPMessage_Post(const String& sURL, const String& sHost, const String& sLines,
                                           const Buffer& oBody, Buffer* pOut)
{
    // oBody has to be the bytes that the Content-Length in sLines was counted from: the pOutBody
    // of the prepare method, not the body that was handed to it.
    return BuildRequest("POST ", sURL, sHost, sLines, &oBody, pOut);
}

void MessageBuilder::PrepareHTTPHeader_Get(const String&, const String& sCookie, const String& sReferer,
                                           bool bBareLF, String* pOutLines)
{
    if (!pOutLines) return;
    const char* pEOL = bBareLF ? "\n" : kCRLF;
    String& s = *pOutLines;
    AppendLine(s, "Content-Type: ", String("application/x-www-form-urlencoded"), pEOL);
    AppendLine(s, "Connection: ", String("close"), pEOL);
    if (!sCookie.IsEmpty()) AppendLine(s, "Cookie: ", sCookie, pEOL);
    if (!sReferer.IsEmpty()) AppendLine(s, "Referer: ", sReferer, pEOL);
}

void MessageBuilder::PrepareHTTPHeader_Post(const String&, const String& sCookie, const String& sReferer,
                                            const Buffer& oBody, bool bBareLF, String* pOutLines,
                                            Buffer* pOutBody)
{
    if (!pOutLines) return;
    const char* pEOL = bBareLF ? "\n" : kCRLF;
    const bool bSoap = oBody.GetSize() && oBody.FindData(5, "<soap", 0) >= 0;

    // A leading block of "Name: value" lines closed by an empty line goes
    // among the header lines; the body sent starts after it.
    uint32 iBlock = 0;
    bool bRefererInBlock = false;
    // Position of the LF that ends the last line of a possible block. In "A: 1\nB: 2\n\nx=1" it is
    // 9: iPrefix becomes 10, the block with its last LF, iSkip becomes 11 and the 3 bytes "x=1"
    // are sent.
    const int32 iBlank = oBody.GetSize() ? oBody.FindData(2, "\n\n", 0) : -1;
    if (iBlank >= 0)
    {
        const char* p = reinterpret_cast<const char*>(oBody.GetData());
        const uint32 iPrefix = (uint32)iBlank + 1;
        bool bFields = true;
        // Only a Referer field of a real header block replaces the source
        // page; the same text in form data or in a value is data.
        bool bReferer = false;
        for (uint32 i = 0; i < iPrefix && bFields;)
        {
            // The range ends with the LF at iBlank, so memchr finds one for each line and pLF is
            // not null.
            const char* pLF = static_cast<const char*>(memchr(p + i, '\n', iPrefix - i));
            const uint32 iLineEnd = (uint32)(pLF - p);
            // One line that is no field rejects the whole block, and the body then goes out
            // unchanged from its first byte. A body that starts with the empty line is rejected
            // the same way.
            bFields = IsFieldLine(p + i, p + iLineEnd);
            if (bFields && iLineEnd - i >= 8 && strncasecmp(p + i, "Referer:", 8) == 0) bReferer = true;
            i = iLineEnd + 1;
        }
        if (bFields)
        {
            iBlock = iPrefix;
            bRefererInBlock = bReferer;
        }
    }
    const uint32 iSkip = iBlock ? iBlock + 1 : 0;
    const uint32 iSent = oBody.GetSize() - iSkip;

    String& s = *pOutLines;
    AppendLine(s, "Content-Type: ",
               String(bSoap ? "text/xml; charset=utf-8" : "application/x-www-form-urlencoded"), pEOL);
    AppendLine(s, "Connection: ", String("close"), pEOL);
    if (!sReferer.IsEmpty() && !bRefererInBlock) AppendLine(s, "Referer: ", sReferer, pEOL);
    if (iBlock) s.AddData(iBlock, reinterpret_cast<const char*>(oBody.GetData()));
    String sLength;
    // The length counts what is left after the block, not the whole of oBody: with a larger figure
    // the server would wait for bytes that never come.
    sLength.Format("%u", iSent);
    AppendLine(s, "Content-Length: ", sLength, pEOL);
    if (!sCookie.IsEmpty()) AppendLine(s, "Cookie: ", sCookie, pEOL);
    if (pOutBody && iSent) pOutBody->AddData(iSent, oBody.GetData() + iSkip);
}

void MessageBuilder::PrepareHTTPHeader_FilePost(const String&, const String& sCookie, const String& sReferer,
                                                const Buffer& oData, const String& sFileName, bool bBareLF,
                                                String* pOutLines, Buffer* pOutBody)
{
    if (!pOutLines || !pOutBody) return;
    const char* pEOL = bBareLF ? "\n" : kCRLF;
    // The body is built first because its size goes into Content-Length. iStart leaves out bytes
    // that were in pOutBody before: with 100 there at first and 350 at the end, the length is 250.
    const uint32 iStart = pOutBody->GetSize();
    Append(pOutBody, "--");
    Append(pOutBody, kFileBoundary);
    Append(pOutBody, pEOL);
    Append(pOutBody, "Content-Disposition: form-data; name=\"");
    Append(pOutBody, kFileField);
    Append(pOutBody, "\"; filename=\"");
    Append(pOutBody, QuotedValue(sFileName));
    Append(pOutBody, "\"");
    Append(pOutBody, pEOL);
    Append(pOutBody, "Content-Type: application/octet-stream");
    Append(pOutBody, pEOL);
    Append(pOutBody, "Content-Transfer-Encoding: binary");
    Append(pOutBody, pEOL);
    Append(pOutBody, pEOL);
    if (oData.GetSize()) pOutBody->AddData(oData.GetSize(), oData.GetData());
    // This line end belongs to the closing boundary and not to the file; the two dashes after the
    // boundary name mark the end of the last part.
    Append(pOutBody, pEOL);
    Append(pOutBody, "--");
    Append(pOutBody, kFileBoundary);
    Append(pOutBody, "--");
    Append(pOutBody, pEOL);

    String& s = *pOutLines;
    String sType("multipart/form-data; boundary=");
    sType += kFileBoundary;
    AppendLine(s, "Content-Type: ", sType, pEOL);
    AppendLine(s, "Connection: ", String("close"), pEOL);
    if (!sReferer.IsEmpty()) AppendLine(s, "Referer: ", sReferer, pEOL);
    String sLength;
    sLength.Format("%u", pOutBody->GetSize() - iStart);
    AppendLine(s, "Content-Length: ", sLength, pEOL);
    if (!sCookie.IsEmpty()) AppendLine(s, "Cookie: ", sCookie, pEOL);
}

//------------------------------------------------------------------------------
// Replies
//------------------------------------------------------------------------------
uint32 MessageBuilder::GetHTTPStatusCode(const String& sHeader)
{
    // "HTTP/" version, one or more spaces, three digits, then a space or the
    // end of the line.
    const char* p = sHeader.GetBuffer();
    if (strncasecmp(p, "HTTP/", 5) != 0) return 0;
    p += 5;
    while (*p && *p != ' ' && *p != '\r' && *p != '\n') p++;
    if (*p != ' ') return 0;
    while (*p == ' ') p++;
    uint32 iCode = 0;
    // A NUL or line end is no digit, so a short code such as "20" returns 0 here instead of
    // reading on. A fourth digit fails the check after the loop: "2000" gives 0 as well.
    for (int i = 0; i < 3; i++, p++)
    {
        if (*p < '0' || *p > '9') return 0;
        iCode = iCode * 10 + (uint32)(*p - '0');
    }
    return (*p == ' ' || *p == '\r' || *p == '\n' || *p == 0) ? iCode : 0;
}

bool MessageBuilder::ParseHTTPMessage(const String& sHeader, HTTPField eField, bool* pOut)
{
    if (sHeader.IsEmpty() || !pOut) return false;
    if (eField == kFieldStatusAccepted)
    {
        // Returning true only says that the field was read; the verdict is in *pOut. A malformed
        // status line gives code 0, which is not in the list, so *pOut becomes false.
        const uint32 iCode = GetHTTPStatusCode(sHeader);
        *pOut = false;
        for (uint32 i : kAcceptedStatus) *pOut = *pOut || i == iCode;
        return true;
    }
    if (eField == kFieldChunked)
    {
        // The last coding applied is the one the body arrives in. The name
        // "transfer-coding" is read too: older servers of this client sent it.
        Line oValue;
        if (!FindField(sHeader, "Transfer-Encoding", oValue) && !FindField(sHeader, "transfer-coding", oValue))
            return false;
        // Steps back to just after the last comma. "gzip, chunked" leaves "chunked" and gives
        // true; "chunked, gzip" leaves "gzip" and gives false.
        const char* pComma = oValue.pEnd;
        while (pComma > oValue.pBegin && pComma[-1] != ',') pComma--;
        while (pComma < oValue.pEnd && (*pComma == ' ' || *pComma == '\t')) pComma++;
        *pOut = oValue.pEnd - pComma == 7 && strncasecmp(pComma, "chunked", 7) == 0;
        return true;
    }
    return false;
}

bool MessageBuilder::ParseHTTPMessage(const String& sHeader, HTTPField eField, uint32* pOut)
{
    if (sHeader.IsEmpty() || !pOut || eField != kFieldContentLength) return false;
    Line oValue;
    if (!FindField(sHeader, "Content-Length", oValue) || oValue.pBegin == oValue.pEnd) return false;
    // Digits only, and a length that fits: anything else is no length.
    uint64 iLength = 0;
    for (const char* p = oValue.pBegin; p < oValue.pEnd; p++)
    {
        if (*p < '0' || *p > '9') return false;
        iLength = iLength * 10 + (uint64)(*p - '0');
        // Checked after each digit, so iLength is at most 4294967295 before the next
        // multiplication and cannot overflow 64 bits. 4294967295 passes and 4294967296 is refused.
        if (iLength > 0xFFFFFFFFull) return false;
    }
    *pOut = (uint32)iLength;
    return true;
}

bool MessageBuilder::ParseHTTPMessage(const String& sHeader, HTTPField eField, String* pOut)
{
    if (sHeader.IsEmpty() || !pOut) return false;
    if (eField == kFieldCookies)
    {
        const char* p = sHeader.GetBuffer();
        const char* pEnd = p + sHeader.GetCharCount();
        Line oLine, oValue;
        NextLine(p, pEnd, oLine);
        while (NextLine(p, pEnd, oLine))
        {
            // Set-Cookie lines are gathered from the whole header, while for other fields the
            // first one wins. "a=1; Path=/" and "b=2" together append "a=1; b=2; " to *pOut.
            if (!FieldValue(oLine, "Set-Cookie", oValue)) continue;
            // The first name=value pair; the attributes after it are for the
            // client's jar rules, not for sending back.
            const char* pSemicolon =
                static_cast<const char*>(memchr(oValue.pBegin, ';', (size_t)(oValue.pEnd - oValue.pBegin)));
            Line oPair = {oValue.pBegin, pSemicolon ? pSemicolon : oValue.pEnd};
            while (oPair.pEnd > oPair.pBegin && IsTrimmed(oPair.pEnd[-1])) oPair.pEnd--;
            if (oPair.pEnd == oPair.pBegin) continue;
            *pOut += ToString(oPair);
            *pOut += "; ";
        }
        return !pOut->IsEmpty();
    }
    const char* pName = eField == kFieldLastModified ? "Last-Modified" : eField == kFieldETag ? "ETag" : nullptr;
    if (!pName) return false;
    Line oValue;
    if (!FindField(sHeader, pName, oValue)) return false;
    *pOut = ToString(oValue);
    return true;
}

bool MessageBuilder::GetHTTPField(const String& sHeader, const char* pName, String* pOut)
{
    // pName is the bare name without its colon. *pOut is untouched when the field is absent, while
    // a field that is present but empty gives an empty string and true.
    if (sHeader.IsEmpty() || !pName || !pOut) return false;
    Line oValue;
    if (!FindField(sHeader, pName, oValue)) return false;
    *pOut = ToString(oValue);
    return true;
}

bool MessageBuilder::SplitHTTPMessage(const Buffer& oReceived, String* pOutHeader, Buffer* pOutBody)
{
    if (!pOutHeader || !pOutBody) return false;
    // The LF LF form is tried only when there is no CR LF CR LF anywhere in the buffer. Until one
    // of them has arrived both outputs are left alone, so the call can be repeated as data comes
    // in.
    int32 iEnd = oReceived.FindData(4, "\r\n\r\n", 0);
    if (iEnd >= 0)
        iEnd += 4;
    else
    {
        iEnd = oReceived.FindData(2, "\n\n", 0);
        if (iEnd < 0) return false;
        iEnd += 2;
    }
    if (pOutHeader->GetCharCount() != (uint32)iEnd)
    {
        pOutHeader->Empty();
        pOutHeader->AddData((uint32)iEnd, reinterpret_cast<const char*>(oReceived.GetData()));
    }
    pOutBody->Empty(false);
    if (oReceived.GetSize() > (uint32)iEnd)
        pOutBody->AddData(oReceived.GetSize() - (uint32)iEnd, oReceived.GetData() + iEnd);
    return true;
}

bool MessageBuilder::MakeRoom(Buffer& o, uint32 n)
{
    // The sum is made in 64 bits, since two 32-bit sizes could wrap round to a small number and
    // make the buffer look large enough.
    const uint64 iNeeded = (uint64)o.GetSize() + n;
    if (iNeeded <= o.GetCapacity()) return true;
    if (iNeeded > 0xFFFFFFFFull) return false;
    // Doubling keeps the number of reallocations small when many chunks are appended. With a
    // capacity of 4096, 4000 bytes held and 10000 to add, 14000 are needed and the capacity goes
    // to 8192, then 16384.
    uint64 iCapacity = o.GetCapacity() ? o.GetCapacity() : 4096;
    while (iCapacity < iNeeded) iCapacity *= 2;
    if (iCapacity > 0xFFFFFFFFull) iCapacity = iNeeded;
    return o.Realloc((uint32)iCapacity);
}

MessageBuilder::ChunkedResult MessageBuilder::DecodeChunkedBody(const uint8* pData, uint32 iSize, Buffer* pOut)
{
    if (!pOut) return kChunkedMalformed;
    pOut->Empty(false);
    // The decoder is new on each call, so the input has to hold the whole body. A body cut short
    // returns kChunkedIncomplete, with the bytes decoded so far in pOut.
    ChunkedDecoder o;
    return o.Feed(pData, iSize, pOut);
}

// Takes a body in pieces of any size: the state and its counters are members, so a call may end in
// the middle of a size or a line end and the next one goes on from there. Decoded bytes are
// appended to pOut, which is not emptied.
MessageBuilder::ChunkedResult MessageBuilder::ChunkedDecoder::Feed(const uint8* pData, uint32 iSize, Buffer* pOut)
{
    if (!pOut) return kChunkedMalformed;
    const char* p = reinterpret_cast<const char*>(pData);
    for (uint32 i = 0; i < iSize && eState != kDone && eState != kMalformed;)
    {
        const char c = p[i];
        switch (eState)
        {
        case kSizeDigits:
        {
            // Hexadecimal digits; more than eight is no chunk this client can
            // hold, and a size line must start with one.
            const int iHex = (c >= '0' && c <= '9')   ? c - '0'
                             : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                             : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                      : -1;
            if (iHex >= 0)
            {
                // The limit counts leading zeros too and keeps iLeft within 32 bits. "1A" gives 1,
                // then 1 * 16 + 10 = 26.
                if (++iDigits > 8)
                    eState = kMalformed;
                else
                {
                    iLeft = iLeft * 16 + (uint64)iHex;
                    i++;
                }
                break;
            }
            // i stays where it is, so kSizeLine looks at the same character again; it may be the
            // LF that ends the line.
            eState = iDigits ? kSizeLine : kMalformed;
            break;
        }
        case kSizeLine:
            // Extensions after ';' up to the end of the line.
            if (c == '\n')
            {
                eState = iLeft ? kData : kTrailer;
                iLineLength = 0;
                bLineIsCR = false;
            }
            i++;
            break;
        case kData:
        {
            const uint32 n = (uint64)(iSize - i) < iLeft ? iSize - i : (uint32)iLeft;
            if (!MakeRoom(*pOut, n) || !pOut->AddData(n, p + i))
            {
                eState = kMalformed;
                break;
            }
            i += n;
            iLeft -= n;
            // iLeft is 0 from here on, which the next size line relies on: only iDigits is reset
            // there.
            if (!iLeft) eState = kDataEnd;
            break;
        }
        case kDataEnd:
            // The data ends with CR LF (a bare LF is taken too).
            if (c == '\r')
                eState = kDataLF;
            else if (c == '\n')
                eState = kSizeDigits, iDigits = 0;
            else
                eState = kMalformed;
            i++;
            break;
        case kDataLF:
            if (c == '\n')
                eState = kSizeDigits, iDigits = 0;
            else
                eState = kMalformed;
            i++;
            break;
        case kTrailer:
            // Trailer fields, then an empty line.
            if (c == '\n')
            {
                // An empty line is an LF alone or after a single CR, so "0\r\n\r\n" ends here with
                // iLineLength at 1. After other content the count just starts again.
                if (iLineLength == 0 || (iLineLength == 1 && bLineIsCR)) eState = kDone;
                iLineLength = 0;
                bLineIsCR = false;
            }
            else
            {
                bLineIsCR = iLineLength == 0 && c == '\r';
                iLineLength++;
            }
            i++;
            break;
        default: break;
        }
    }
    return eState == kDone ? kChunkedComplete : eState == kMalformed ? kChunkedMalformed : kChunkedIncomplete;
}

void MessageBuilder::SetCookieLine(String* pLines, const String& sCookie, bool bBareLF)
{
    if (!pLines) return;
    String sOut;
    const char* p = pLines->GetBuffer();
    const char* pEnd = p + pLines->GetCharCount();
    while (p < pEnd)
    {
        const char* pLF = static_cast<const char*>(memchr(p, '\n', (size_t)(pEnd - p)));
        const char* pNext = pLF ? pLF + 1 : pEnd;
        // Lines are copied with their line ends except those that begin with the Cookie name, so
        // calling this again replaces the cookie instead of adding a second line.
        if (strncasecmp(p, "Cookie:", 7) != 0) sOut.AddData((uint32)(pNext - p), p);
        p = pNext;
    }
    if (!sCookie.IsEmpty()) AppendLine(sOut, "Cookie: ", sCookie, bBareLF ? "\n" : kCRLF);
    *pLines = sOut;
}

} // namespace ClientCore
} // namespace Torvane
