/*
 * Checks the text of HTTP requests and replies byte for byte in memory, with no socket or server.
 * A request takes two steps: a prepare call turns cookie, referring page and body into header
 * lines, and a build call puts the request line and host in front of them and, for a post, the
 * body behind. Two helpers run both steps and return the bytes for comparison or search. The reply
 * tests go the other way: they split header from body, read single fields by selector and decode
 * chunked bodies. The tests share no state.
 */
#include "ClientCore/Network/MessageBuilder.h"

#include <gtest/gtest.h>

#include <string>

using Torvane::ClientCore::MessageBuilder;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::String;

namespace
{

// The size is passed explicitly, so zero bytes in a body survive; building from the pointer alone
// would stop at the first one.
std::string Bytes(const Buffer& o)
{
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

// An empty string adds nothing, so the result is the same as a default-constructed Buffer.
Buffer MakeBuffer(const std::string& s)
{
    Buffer o;
    if (!s.empty()) o.AddData((uint32_t)s.size(), s.data());
    return o;
}

std::string Get(const char* pURL, const char* pHost, const char* pCookie, const char* pReferer)
{
    String sLines;
    MessageBuilder::PrepareHTTPHeader_Get(String(pURL), String(pCookie), String(pReferer), false, &sLines);
    Buffer oOut;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void. After a failure the helper still returns whatever was written, and the caller's
    // comparison fails as well.
    EXPECT_TRUE(MessageBuilder::BuildHTTPMessage_Get(String(pURL), String(pHost), sLines, &oOut));
    return Bytes(oOut);
}

// URL and host are fixed, so differences in the result come from the arguments. The prepare step
// may move a leading part of sBody into sLines and leave only the rest in oBody, so the build step
// must get both outputs of the same call.
std::string Post(const std::string& sBody, const char* pCookie, const char* pReferer)
{
    String sLines;
    Buffer oBody;
    MessageBuilder::PrepareHTTPHeader_Post(String("http://h/p"), String(pCookie), String(pReferer),
                                           MakeBuffer(sBody), false, &sLines, &oBody);
    Buffer oOut;
    EXPECT_TRUE(MessageBuilder::BuildHTTPMessage_Post(String("http://h/p"), String("h"), sLines, oBody, &oOut));
    return Bytes(oOut);
}

} // namespace

TEST(MessageBuilderHTTP, GetRequestBytes)
{
    // The query string stays part of the request target. An empty cookie and an empty referring
    // page produce no line at all, not a line with an empty value.
    EXPECT_EQ("GET /dir/file.xml?a=1 HTTP/1.0\r\n"
              "Host: example.org\r\n"
              "User-Agent: Velkor WebPlayer\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Connection: close\r\n"
              "\r\n",
              Get("http://example.org/dir/file.xml?a=1", "example.org", "", ""));
    // The cookie text goes out unchanged, including its trailing "; ", which is the form that
    // kFieldCookies gives back when it reads a reply.
    EXPECT_EQ("GET / HTTP/1.0\r\n"
              "Host: h\r\n"
              "User-Agent: Velkor WebPlayer\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Connection: close\r\n"
              "Cookie: sid=1; \r\n"
              "Referer: http://root/\r\n"
              "\r\n",
              Get("http://h/", "h", "sid=1; ", "http://root/"));
    // A cookie or a referring page cannot add header lines of its own.
    EXPECT_EQ(std::string::npos, Get("http://h/\r\nX: 1", "h", "a=1\r\nSet: x", "p\nQ: 2").find("\nX:"));
    // The leading line feed in the search text matches only at the start of a line, so the words
    // may remain inside the Cookie value without failing this.
    EXPECT_EQ(std::string::npos, Get("http://h/", "h", "a=1\r\nSet: x", "p\nQ: 2").find("\nSet:"));
    // The referring page carries a lone line feed without a carriage return; that must not start a
    // new line either.
    EXPECT_EQ(std::string::npos, Get("http://h/", "h", "a=1\r\nSet: x", "p\nQ: 2").find("\nQ:"));
}

TEST(MessageBuilderHTTP, RequestTarget)
{
    // The target begins at the slash after the host, for http and https alike. A URL with no such
    // slash is returned whole, scheme included.
    const struct
    {
        const char* pURL;
        const char* pTarget;
    } aCases[] = {
        {"http://example.org/a/b", "/a/b"},
        {"https://example.org/x", "/x"},
        {"http://h/", "/"},
        {"http://example.org", "http://example.org"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(std::string(c.pTarget), MessageBuilder::GetRequestTarget(String(c.pURL)).GetBuffer()) << c.pURL;
}

TEST(MessageBuilderHTTP, FormPostBytes)
{
    // Content-Length is 7, the size of "a=1&b=2". The exact comparison also fixes the order of the
    // lines: here the cookie follows Content-Length.
    EXPECT_EQ("POST /p HTTP/1.0\r\n"
              "Host: h\r\n"
              "User-Agent: Velkor WebPlayer\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Connection: close\r\n"
              "Referer: http://root/\r\n"
              "Content-Length: 7\r\n"
              "Cookie: c=1; \r\n"
              "\r\n"
              "a=1&b=2",
              Post("a=1&b=2", "c=1; ", "http://root/"));

    // A leading header block: sent among the header lines, after the Referer
    // line and before Content-Length, which counts only the data.
    EXPECT_EQ("POST /p HTTP/1.0\r\n"
              "Host: h\r\n"
              "User-Agent: Velkor WebPlayer\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Connection: close\r\n"
              "Referer: http://root/\r\n"
              "X-Game: 7\n"
              "Content-Length: 4\r\n"
              "\r\n"
              "data",
              Post("X-Game: 7\n\ndata", "", "http://root/"));
    // A block that names its own Referer suppresses the source page.
    const std::string sOwnReferer = Post("Referer: http://other/\n\nd", "", "http://root/");
    EXPECT_EQ(std::string::npos, sOwnReferer.find("http://root/"));
    // The block's own line keeps its bare line feed and runs straight into Content-Length. The
    // blank line that ended the block is dropped, so the length is 1, for "d".
    EXPECT_NE(std::string::npos, sOwnReferer.find("Referer: http://other/\nContent-Length: 1\r\n"));
    // Only a Referer field of the header block replaces the source page: the
    // text "Referer:" in form data or inside another field's value does not.
    const struct
    {
        const char* pBody;
        // True when the Referer line made from the pReferer argument is still sent. A field's name
        // ends at its first colon, so "X-Note: Referer: x" is a field named X-Note. Names compare
        // without regard to case, and the second line of a block counts as much as the first.
        bool bSourcePage;
    } aReferer[] = {
        {"q=Referer:x\n\nrest", true},
        {"note=see Referer: here", true},
        {"X-Note: Referer: x\n\nd", true},
        {"X-Referer: x\n\nd", true},
        {"referer: http://other/\n\nd", false},
        {"X-Game: 7\nReferer: http://other/\n\nd", false},
    };
    for (const auto& c : aReferer)
        EXPECT_EQ(c.bSourcePage, Post(c.pBody, "", "http://root/").find("Referer: http://root/\r\n") != std::string::npos)
            << c.pBody;
    // Lines that are not all fields: the whole body goes, blank line and all.
    // A field's name is a token: a form value ("name=...") never starts one.
    const struct
    {
        const char* pBody;
        // With no cookie, Content-Length is the last header line, so one search text can span the
        // blank line and the start of the body. A length that counts the full body shows that
        // nothing was moved up: 4 + 6 + 1 + 4 = 15 for the first case.
        const char* pSent;
    } aWhole[] = {
        {"a=1\nplain\n\nrest", "Content-Length: 15\r\n\r\na=1\nplain\n\nrest"},
        {"QContent=time: 12\nname: Ann\n\nscore 5\n",
         "Content-Length: 37\r\n\r\nQContent=time: 12\nname: Ann\n\nscore 5\n"},
        {"X Y: 1\n\nd", "Content-Length: 9\r\n\r\nX Y: 1\n\nd"},
        {": 1\n\nd", "Content-Length: 6\r\n\r\n: 1\n\nd"},
    };
    for (const auto& c : aWhole)
        EXPECT_NE(std::string::npos, Post(c.pBody, "", "").find(c.pSent)) << c.pBody;
}

TEST(MessageBuilderHTTP, SoapPostBytes)
{
    // This goes through the same helper as the form posts, yet gets a text/xml Content-Type, so
    // the type is chosen from the body itself. The length is 15 + 12 + 16 = 43.
    const std::string sBody = "<soap:Envelope><soap:Body/></soap:Envelope>";
    EXPECT_EQ("POST /p HTTP/1.0\r\n"
              "Host: h\r\n"
              "User-Agent: Velkor WebPlayer\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "Connection: close\r\n"
              "Content-Length: 43\r\n"
              "\r\n" +
                  sBody,
              Post(sBody, "", ""));
}

TEST(MessageBuilderHTTP, MultipartFilePostBytes)
{
    // The length of 3 is needed because the middle byte is zero; without it the string would end
    // after the first byte.
    const std::string sData("\x01\x00\xFF", 3);
    const struct
    {
        const char* pName;
        // The quote, the carriage return and the line feed each become one underscore, so the text
        // after them stays inside the quotes. An empty name still gives a filename parameter, with
        // nothing between its quotes.
        const char* pSent;
    } aCases[] = {
        {"save.bin", "save.bin"},
        {"", ""},
        // The name sits between quotes of a header line.
        {"a\"b\r\nX: y", "a_b__X: y"},
    };
    for (const auto& c : aCases)
    {
        String sLines;
        Buffer oBody;
        MessageBuilder::PrepareHTTPHeader_FilePost(String("http://h/up"), String("s=1; "), String("http://r/"),
                                                   MakeBuffer(sData), String(c.pName), false, &sLines, &oBody);
        // The delimiter lines are the boundary from the Content-Type line with two dashes in
        // front, and the closing one has two more behind. The line end before the closing
        // delimiter belongs to the delimiter, not to the file's data.
        const std::string sExpectedBody = std::string("--BraskFile\r\n"
                                                      "Content-Disposition: form-data; name=\"QFile\"; filename=\"") +
                                          c.pSent +
                                          "\"\r\n"
                                          "Content-Type: application/octet-stream\r\n"
                                          "Content-Transfer-Encoding: binary\r\n"
                                          "\r\n" +
                                          sData + "\r\n--BraskFile--\r\n";
        EXPECT_EQ(sExpectedBody, Bytes(oBody)) << c.pName;
        Buffer oOut;
        ASSERT_TRUE(MessageBuilder::BuildHTTPMessage_Post(String("http://h/up"), String("h"), sLines, oBody, &oOut));
        // Content-Length counts the complete multipart body with its delimiters and part headers,
        // not just the three data bytes.
        EXPECT_EQ("POST /up HTTP/1.0\r\n"
                  "Host: h\r\n"
                  "User-Agent: Velkor WebPlayer\r\n"
                  "Content-Type: multipart/form-data; boundary=BraskFile\r\n"
                  "Connection: close\r\n"
                  "Referer: http://r/\r\n"
                  "Content-Length: " +
                      std::to_string(sExpectedBody.size()) +
                      "\r\n"
                      "Cookie: s=1; \r\n"
                      "\r\n" +
                      sExpectedBody,
                  Bytes(oOut))
            << c.pName;
    }
    // Bare line ends for a host's own transfers.
    String sLines;
    Buffer oBody;
    // With the flag set, lines end in a bare line feed. The empty cookie and page add no lines,
    // and Host and User-Agent are absent because the build step, which is not run here, adds them.
    MessageBuilder::PrepareHTTPHeader_FilePost(String(), String(), String(), Buffer(), String("f"), true, &sLines,
                                               &oBody);
    EXPECT_EQ("Content-Type: multipart/form-data; boundary=BraskFile\nConnection: close\nContent-Length: " +
                  std::to_string(oBody.GetSize()) + "\n",
              std::string(sLines.GetBuffer()));
    EXPECT_EQ(std::string::npos, Bytes(oBody).find('\r'));
    // A null output pointer is refused with false instead of being written through.
    EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get(String("http://h/"), String("h"), String(), nullptr));
}

TEST(MessageBuilderHTTP, StatusIsReadFromTheStatusLine)
{
    const struct
    {
        const char* pHeader;
        // The accepted codes tested are 200, 204, 206, 301, 302 and 307. Only the code right after
        // the version counts: "500 200 OK" is a refusal, and "2000" is not read as 200.
        bool bAccepted;
    } aCases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", true},
        {"HTTP/1.1 204 No Content\r\n\r\n", true},
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/2\r\n\r\n", true},
        {"HTTP/1.0 301 Moved Permanently\r\nLocation: /x\r\n\r\n", true},
        {"HTTP/1.0 302 Found\r\n\r\n", true},
        {"HTTP/1.1 307 Temporary Redirect\r\n\r\n", true},
        {"HTTP/1.1 200 Ok\r\n\r\n", true},
        {"HTTP/1.0 404 Not Found\r\n\r\n", false},
        // A refusal whose text mentions a success is still a refusal.
        {"HTTP/1.0 404 Not Found\r\nX-Note: 200 OK\r\n\r\n200 OK", false},
        {"HTTP/1.0 500 200 OK\r\n\r\n", false},
        {"garbage 200 OK\r\n\r\n", false},
        {"HTTP/1.0 2000 OK\r\n\r\n", false},
        {"HTTP/1.0\r\n\r\n", false},
    };
    for (const auto& c : aCases)
    {
        // Starts as the opposite of the expected answer, so a parser that left it untouched would
        // fail the case.
        bool b = !c.bAccepted;
        // The return value says that the question could be answered, and b holds the answer. Even
        // a garbage status line returns true, with b false; the empty header below returns false.
        EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(String(c.pHeader), MessageBuilder::kFieldStatusAccepted, &b));
        EXPECT_EQ(c.bAccepted, b) << c.pHeader;
    }
    bool b = true;
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String(), MessageBuilder::kFieldStatusAccepted, &b));
}

TEST(MessageBuilderHTTP, CookiesLengthsAndFields)
{
    // The header holds several traps: a Set-Cookie inside another field's value, names in lower
    // case, a colon without a space after it, blanks around a number, and a second Content-Length
    // behind the blank line, where the body begins.
    const String sHeader("HTTP/1.0 200 OK\r\n"
                         "Set-Cookie: a=1; Path=/; HttpOnly\r\n"
                         "X-Info: Set-Cookie: evil=1\r\n"
                         "set-cookie:b=2;Expires=Wed, 21 Oct 2026 07:28:00 GMT\r\n"
                         "content-length:  1234 \r\n"
                         "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"
                         "ETag: \"abc\"\r\n"
                         "\r\n"
                         "Content-Length: 9\r\n");
    String sCookies;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldCookies, &sCookies));
    // Each cookie is cut at its first semicolon, which drops Path, HttpOnly and Expires, and is
    // followed by "; ". The cookies keep the order of their lines.
    EXPECT_EQ(std::string("a=1; b=2; "), sCookies.GetBuffer());
    uint32_t iLength = 0;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldContentLength, &iLength));
    EXPECT_EQ(1234u, iLength);
    String s;
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldLastModified, &s));
    EXPECT_EQ(std::string("Tue, 01 Dec 2026 10:00:00 GMT"), s.GetBuffer());
    EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldETag, &s));
    // The quotes around the tag are taken off, so code that sends the tag back has to add them
    // again.
    EXPECT_EQ(std::string("abc"), s.GetBuffer());

    const struct
    {
        const char* pHeader;
        bool bFound;
        // 4294967295 is the largest value that fits in 32 bits; one more is refused, not wrapped
        // round to 0. A number with a sign or trailing letters is refused as a whole, and a header
        // without a status line yields no field.
        uint32_t iLength;
    } aLengths[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4294967295\r\n\r\n", true, 0xFFFFFFFFu},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4294967296\r\n\r\n", false, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", false, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, 0},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 12\r\n\r\n", false, 0},
        {"Content-Length: 12\r\n\r\n", false, 0},
    };
    for (const auto& c : aLengths)
    {
        // The 77 shows that a length of 0 was really written. When the field is not found, the
        // test leaves the output's value open.
        uint32_t i = 77;
        EXPECT_EQ(c.bFound, MessageBuilder::ParseHTTPMessage(String(c.pHeader), MessageBuilder::kFieldContentLength, &i))
            << c.pHeader;
        if (c.bFound)
        {
            EXPECT_EQ(c.iLength, i) << c.pHeader;
        }
    }
    String sNone;
    // No cookie line gives false here, whereas the chunked and status selectors return true and
    // put a negative answer in the output.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(String("HTTP/1.0 200 OK\r\n\r\n"), MessageBuilder::kFieldCookies,
                                                  &sNone));

    const struct
    {
        const char* pHeader;
        // The body counts as chunked only when chunked is the last coding listed, whatever its
        // case: "gzip, Chunked" does, "chunked, gzip" does not. The field name transfer-coding is
        // taken as well.
        bool bChunked;
    } aChunked[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\ntransfer-coding: chunked\r\n\r\n", true},
    };
    for (const auto& c : aChunked)
    {
        bool b = !c.bChunked;
        EXPECT_TRUE(MessageBuilder::ParseHTTPMessage(String(c.pHeader), MessageBuilder::kFieldChunked, &b));
        EXPECT_EQ(c.bChunked, b) << c.pHeader;
    }
}

TEST(MessageBuilderHTTP, SplitHeaderFromBody)
{
    // The first blank line ends the header and stays with it; later blank lines belong to the
    // body. Bare line feeds work like full line ends.
    const struct
    {
        std::string sReceived;
        bool bSplit;
        const char* pHeader;
        const char* pBody;
    } aCases[] = {
        {"HTTP/1.0 200 OK\r\nA: 1\r\n\r\nbody\n\nmore", true, "HTTP/1.0 200 OK\r\nA: 1\r\n\r\n", "body\n\nmore"},
        {"HTTP/1.0 200 OK\nA: 1\n\nbody", true, "HTTP/1.0 200 OK\nA: 1\n\n", "body"},
        {"HTTP/1.0 200 OK\r\n\r\n", true, "HTTP/1.0 200 OK\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nA: 1\r\n", false, "old", "old"},
    };
    for (const auto& c : aCases)
    {
        // Both outputs start with old text. A failed split must leave them as they were, and a
        // header with nothing behind it must empty the body.
        String sHeader("old");
        Buffer oBody = MakeBuffer("old");
        EXPECT_EQ(c.bSplit, MessageBuilder::SplitHTTPMessage(MakeBuffer(c.sReceived), &sHeader, &oBody));
        EXPECT_EQ(std::string(c.pHeader), sHeader.GetBuffer());
        EXPECT_EQ(std::string(c.pBody), Bytes(oBody));
    }
}

TEST(MessageBuilderHTTP, ChunkedBodies)
{
    const struct
    {
        std::string sBody;
        // Sizes are hexadecimal: E covers the 14 bytes of " in", two line ends and "chunks.".
        // Extensions and trailer lines are skipped, and the end needs the blank line after the
        // zero chunk. Nine digits F overflow 32 bits and are malformed, while eight fit and merely
        // wait for more data. Data decoded before an error is kept, as with "Wiki".
        MessageBuilder::ChunkedResult eResult;
        const char* pDecoded;
    } aCases[] = {
        {"4\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n\r\n", MessageBuilder::kChunkedComplete,
         "Wikipedia in\r\n\r\nchunks."},
        {"3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", MessageBuilder::kChunkedComplete, "abc"},
        {"0\r\n\r\n", MessageBuilder::kChunkedComplete, ""},
        {"4\r\nWi", MessageBuilder::kChunkedIncomplete, "Wi"},
        {"4\r\nWiki\r\n", MessageBuilder::kChunkedIncomplete, "Wiki"},
        {"4\r\nWiki\r\n0\r\n", MessageBuilder::kChunkedIncomplete, "Wiki"},
        {"", MessageBuilder::kChunkedIncomplete, ""},
        {"zz\r\n", MessageBuilder::kChunkedMalformed, ""},
        {"4\r\nWikiX\r\n", MessageBuilder::kChunkedMalformed, "Wiki"},
        {"FFFFFFFFF\r\n", MessageBuilder::kChunkedMalformed, ""},
        {"FFFFFFFF\r\nab", MessageBuilder::kChunkedIncomplete, "ab"},
    };
    for (const auto& c : aCases)
    {
        // The whole-body decoder replaces what the buffer held; old text left in front would fail
        // the comparison.
        Buffer oOut = MakeBuffer("stale");
        EXPECT_EQ(c.eResult, MessageBuilder::DecodeChunkedBody(reinterpret_cast<const uint8_t*>(c.sBody.data()),
                                                               (uint32_t)c.sBody.size(), &oOut))
            << c.sBody;
        EXPECT_EQ(std::string(c.pDecoded), Bytes(oOut)) << c.sBody;

        // The same bytes fed one at a time, as they may come off a socket:
        // the data as it arrives, the same answer at the end.
        MessageBuilder::ChunkedDecoder oDecoder;
        // Gathers the output of successive Feed calls, each of which adds to it. The decoder
        // itself must remember a half-read size or line end between calls.
        Buffer oPieces;
        MessageBuilder::ChunkedResult e = MessageBuilder::kChunkedIncomplete;
        // Feeding stops at the first result other than incomplete, so an error may show before the
        // last byte. For the empty body the loop does not run, and the initial value is already
        // the expected answer.
        for (size_t i = 0; i < c.sBody.size() && e == MessageBuilder::kChunkedIncomplete; i++)
            e = oDecoder.Feed(reinterpret_cast<const uint8_t*>(c.sBody.data()) + i, 1, &oPieces);
        EXPECT_EQ(c.eResult, e) << c.sBody;
        EXPECT_EQ(std::string(c.pDecoded), Bytes(oPieces)) << c.sBody;
    }
}
