/*
 * Checks a single cache entry without a server: the kind it derives from its name, the header it
 * writes before downloaded data and reads back, the comparison of stored validators with a reply,
 * and the progress scale. Most tests walk a table of cases and give each row a fresh entry, since
 * entries keep state from one call to the next. Files live in a temporary tree. The header size
 * links the parts: building and loading must agree on it, and the reply check subtracts it from
 * the file's length to get the size of the data.
 */
#include "ClientCore/Cache/CacheEntry.h"

#include "ClientCore/Cache/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace QelTest;
using Torvane::ClientCore::CacheEntry;
using Torvane::ClientCore::CacheFileEntry;
using Torvane::EngineCore::String;

namespace
{

String S(const std::string& s)
{
    return String(s.c_str());
}

} // namespace

TEST(CacheEntry, KindFollowsTheRequestName)
{
    // bMatched is the return value, whether a naming rule applied. The rows that fail mark the
    // edges of the rules: one digit after ".s" is too few, the ending must come last, case counts,
    // and "temp/" must start the name.
    const struct
    {
        const char* pName;
        bool bMatched;
        uint16_t iKind;
    } aCases[] = {
        {"Packs/Level.zpk", true, CacheEntry::kKindPack},
        {"Music.s01", true, CacheEntry::kKindAdditionalPack},
        {"temp/shot.tga", true, CacheEntry::kKindTemporary},
        // The suffix test comes first.
        {"temp/pack.zpk", true, CacheEntry::kKindPack},
        {"Music.s1", false, CacheEntry::kKindFile},
        {"Music.s01.dat", false, CacheEntry::kKindFile},
        {"Level.ZPK", false, CacheEntry::kKindFile},
        {"a/temp/x.dat", false, CacheEntry::kKindFile},
    };
    for (const auto& c : aCases)
    {
        // A reused entry would spoil the table: a name that matches nothing leaves the kind alone,
        // so "Music.s1" would keep the kind of the row before it.
        CacheFileEntry o;
        EXPECT_EQ(c.bMatched, o.SetFriendlyName(String(c.pName))) << c.pName;
        EXPECT_EQ(c.iKind, o.GetKind()) << c.pName;
        EXPECT_EQ(std::string(c.pName), Text(o.GetRequestName()));
    }
    CacheFileEntry o;
    o.SetKind(CacheEntry::kKindStreamed);
    o.SetFriendlyName(String("movie.ogg"));
    EXPECT_EQ(CacheEntry::kKindStreamed, o.GetKind()) << "a name that matches nothing keeps the kind";
}

TEST(CacheEntry, HeaderWrittenIsReadBack)
{
    TempTree oTree;
    CacheFileEntry oWriter;
    oWriter.SetFriendlyName(String("http://host/file.dat"));
    // Validators keep the blank that follows the colon in a response. They are stored and compared
    // as text, so dropping it would make equal values differ.
    oWriter.SetValidators(String(" Tue, 03 Jun 2025 10:00:00 GMT"), String(" \"abc\""), String(" 5"));
    Buffer oHeader;
    oWriter.BuildHTTPHeader(123, oHeader);
    const std::string sHeader(reinterpret_cast<const char*>(oHeader.GetData()), oHeader.GetSize());
    EXPECT_EQ(
        DownloadFile(123, "http://host/file.dat", " Tue, 03 Jun 2025 10:00:00 GMT", " \"abc\"", " 5", ""),
        sHeader)
        << "the writer and the fixture's independent writer agree";

    // " 5" was stored as the Content-Length, and the reader accepts the file only if that many
    // bytes follow the header, as "hello" does.
    oTree.Write("f", sHeader + "hello");
    CacheFileEntry oReader;
    ASSERT_TRUE(oReader.LoadCacheHTTPHeader(S(oTree.Path("f"))));
    EXPECT_EQ(sHeader.size(), oReader.GetHeaderSize());
    EXPECT_EQ(123u, oReader.GetDay());
    EXPECT_EQ(" Tue, 03 Jun 2025 10:00:00 GMT", Text(oReader.GetLastModified()));
    EXPECT_EQ(" \"abc\"", Text(oReader.GetETag()));
    EXPECT_EQ(" 5", Text(oReader.GetContentLength()));

    // A request name of 300 bytes is stored cut to 300 mod 256 bytes; one of
    // 240 makes a header of 255 bytes, which is written but never accepted.
    CacheFileEntry oLong;
    oLong.SetFriendlyName(String(std::string(240, 'n').c_str()));
    oLong.BuildHTTPHeader(1, oHeader);
    // 15 fixed bytes and a name of 240 make 255, with the validators empty. oHeader is used again
    // here and below, and each build replaces what it held.
    ASSERT_EQ(255u, oHeader.GetSize());
    oTree.Write("long",
                std::string(reinterpret_cast<const char*>(oHeader.GetData()), oHeader.GetSize()) + "x");
    EXPECT_FALSE(CacheFileEntry().LoadCacheHTTPHeader(S(oTree.Path("long"))));
    oLong.SetFriendlyName(String(std::string(300, 'n').c_str()));
    oLong.BuildHTTPHeader(1, oHeader);
    // 300 - 256 leaves 44 bytes of the name, so the header is short and well formed but carries a
    // cut name.
    EXPECT_EQ(15u + 44u, oHeader.GetSize());
}

TEST(CacheEntry, HeaderReaderChecksEveryLengthAgainstTheFile)
{
    // The header takes 15 fixed bytes and 1 + 3 + 3 + 2 bytes of text, 24 in all, and 4 bytes of
    // data follow. The rows below damage this file one place at a time.
    const std::string sGood = DownloadFile(7, "n", " lm", " et", " 4", "data");
    // Changes one byte in a copy. Offset 8 holds the header size and offset 10 the length of the
    // request name; the offsets counted back from iSize reach the end of the header.
    auto fWith = [&](size_t iAt, char c)
    {
        std::string s = sGood;
        s[iAt] = c;
        return s;
    };
    const size_t iSize = sGood.size() - 4;
    // 4294967300 is 2^32 + 4: cut to 32 bits it would become 4 and match the data. The row with
    // size 255 is padded so that the file is long enough for the size it claims. At iSize - 4
    // stands the length of " 4"; 3 instead of 2 makes the text swallow the line feed. The
    // nine-byte row gives its length because the literal contains zero bytes.
    const struct
    {
        const char* pCase;
        std::string sBytes;
        bool bAccepted;
    } aCases[] = {
        {"whole", sGood, true},
        {"empty Content-Length, any size", DownloadFile(7, "n", "", "", "", "whatever size"), true},
        {"Content-Length after blanks", DownloadFile(7, "n", "", "", "  \t4", "data"), true},
        {"Content-Length differs from the data", DownloadFile(7, "n", "", "", " 5", "data"), false},
        {"Content-Length beyond 32 bits", DownloadFile(7, "n", "", "", "4294967300", "data"), false},
        {"data cut short", sGood.substr(0, sGood.size() - 1), false},
        {"other magic", fWith(3, '3'), false},
        {"engine file", "QEC2data", false},
        {"no line feed at the header's end", fWith(iSize - 1, ' '), false},
        {"header size beyond the file", sGood.substr(0, 12), false},
        {"header size of 255", fWith(8, (char)255) + std::string(300, 'x'), false},
        {"header size below the fixed part", fWith(8, 14), false},
        {"request name runs past the header", fWith(10, (char)200), false},
        {"Content-Length runs into the line feed", fWith(iSize - 4, 3), false},
        {"shorter than the fixed part", std::string("QXC2\x07\x00\x00\x00\x0f", 9), false},
        {"empty file", "", false},
    };
    TempTree oTree;
    for (const auto& c : aCases)
    {
        oTree.Write("f", c.sBytes);
        CacheFileEntry o;
        EXPECT_EQ(c.bAccepted, o.LoadCacheHTTPHeader(S(oTree.Path("f")))) << c.pCase;
        if (c.bAccepted)
        {
            EXPECT_EQ(7u, o.GetDay()) << c.pCase;
        }
        CacheEntry::HTTPHeader oHeader;
        const bool bStructure =
            CacheEntry::ParseHTTPHeader(reinterpret_cast<const uint8_t*>(c.sBytes.data()),
                                        (uint32_t)std::min<size_t>(c.sBytes.size(), 255), oHeader);
        // Checked in one direction only. A rejected file may still have a sound structure: " 5"
        // before four bytes of data is wrong only when held against the file's length.
        if (c.bAccepted)
        {
            EXPECT_TRUE(bStructure) << c.pCase;
        }
    }
    CacheFileEntry oMissing;
    EXPECT_FALSE(oMissing.LoadCacheHTTPHeader(S(oTree.Path("missing"))));

    // A local or temporary entry never reads a header.
    CacheFileEntry oLocal;
    oLocal.SetFlag(CacheEntry::kFlagLocal);
    // The file does not exist, so the answer true shows that the disk was not consulted.
    EXPECT_TRUE(oLocal.LoadCacheHTTPHeader(S(oTree.Path("missing"))));
}

TEST(CacheEntry, EngineHeaderIsTheMagicAlone)
{
    TempTree oTree;
    const struct
    {
        std::string sBytes;
        bool bAccepted;
    } aCases[] = {{"QEC2", true}, {"QEC2data", true}, {"QEC", false}, {"QXC2data", false}, {"", false}};
    for (const auto& c : aCases)
    {
        oTree.Write("f", c.sBytes);
        CacheFileEntry o;
        EXPECT_EQ(c.bAccepted, o.LoadCacheEngineHeader(S(oTree.Path("f")))) << c.sBytes;
        // The size is 4 after a refusal as well, so it says nothing about whether the file was
        // accepted; only the return value does.
        EXPECT_EQ(4u, o.GetHeaderSize());
    }
}

TEST(CacheEntry, ReplyValidatorsDecideWhetherTheStoredFileStays)
{
    TempTree oTree;
    // A stored download: 20 bytes of header, 4 of data.
    oTree.Write("f", std::string(20, 'h') + "data");
    const char* pFull = "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nEtag: \"e1\"\r\nContent-Length: 4\r\n\r\n";
    // The Content-Length has to pass twice, as text against the stored one and as a number against
    // the file: " 04" fails the first, and " 5" fails the second because 24 - 20 is 4. A validator
    // missing on one side is not compared, so "ETAG", which is not recognised, does no harm. A
    // reply without any validators keeps nothing.
    const struct
    {
        const char* pCase;
        const char* pLastModified;
        const char* pETag;
        const char* pContentLength;
        const char* pReply;
        bool bKept;
    } aCases[] = {
        {"all three match", " Mon", " \"e1\"", " 4", pFull, true},
        {"Last-Modified differs", " Sun", " \"e1\"", " 4", pFull, false},
        {"ETag differs", " Mon", " \"e0\"", " 4", pFull, false},
        {"no ETag stored yet", " Mon", "", " 4", pFull, true},
        {"Content-Length text differs", " Mon", " \"e1\"", " 04", pFull, false},
        {"Content-Length matches the text, not the file", " Mon", " \"e1\"", " 5",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nContent-Length: 5\r\n\r\n", false},
        {"field names match with exact case", " Mon", " \"e1\"", " 4",
         "HTTP/1.0 200 OK\r\nLast-Modified: Mon\r\nETAG: \"zz\"\r\nContent-Length: 4\r\n\r\n", true},
        {"no validators from the server", " Mon", " \"e1\"", " 4", "HTTP/1.0 200 OK\r\n\r\n", false},
        {"line feeds without carriage returns", " Mon", " \"e1\"", " 4",
         "HTTP/1.0 200 OK\nLast-Modified: Mon\nEtag: \"e1\"\nContent-Length: 4\n\n", true},
        {"partial content skips the length", " Mon", "", "",
         "HTTP/1.0 206 Partial Content\r\nLast-Modified: Mon\r\n", true},
        {"partial content, nothing stored", "", "", "", "HTTP/1.0 206 Partial Content\r\n\r\n", false},
    };
    for (const auto& c : aCases)
    {
        CacheFileEntry o;
        o.SetLocalPath(S(oTree.Path("f")));
        // Must be set before the check, which takes the data size as the file's 24 bytes less
        // these 20.
        o.SetHeaderSize(20);
        o.SetValidators(String(c.pLastModified), String(c.pETag), String(c.pContentLength));
        EXPECT_EQ(c.bKept, o.CheckCacheHeader(c.pReply)) << c.pCase;
        // The flag records that a comparison took place, not how it came out, so it is set for
        // rejected files too.
        EXPECT_TRUE(o.HasFlag(CacheEntry::kFlagHeaderCompared)) << c.pCase;
    }

    // The new validators are kept for the next header, the old ones only
    // when the reply has none.
    CacheFileEntry o;
    o.SetLocalPath(S(oTree.Path("f")));
    o.SetHeaderSize(20);
    o.SetValidators(String(" Sun"), String(" \"e0\""), String(" 9"));
    // The check changes the entry: the reply's validators replace the stored ones even when the
    // answer is false. A second call with the same reply therefore answers true for a file that
    // was just rejected, so only the first answer tells whether the data is stale.
    EXPECT_FALSE(o.CheckCacheHeader(pFull));
    EXPECT_EQ(" Mon", Text(o.GetLastModified()));
    EXPECT_EQ(" \"e1\"", Text(o.GetETag()));
    EXPECT_EQ(" 4", Text(o.GetContentLength()));
    EXPECT_TRUE(o.CheckCacheHeader(pFull)) << "the same reply again matches";

    // A missing local file cannot be kept.
    o.SetLocalPath(S(oTree.Path("gone")));
    EXPECT_FALSE(o.CheckCacheHeader(pFull));
}

TEST(CacheEntry, StatusScale)
{
    const uint32_t kNotStarted = CacheEntry::kNotStarted, kFailed = CacheEntry::kFailed;
    // The rows also fix which rule wins: cancelled beats complete, and a failure is reported as -2
    // although the entry is complete. A total of 0 gives 0.0 instead of a division, and 150 of 100
    // is held at 0.99.
    const struct
    {
        uint32_t iFlags;
        uint32_t iReceived;
        uint32_t iTotal;
        float fStatus;
    } aCases[] = {
        {CacheEntry::kFlagCancelled | CacheEntry::kFlagComplete, 4, 4, -1.0f},
        {0, kNotStarted, 0, -1.0f},
        {0, 0, 0, 0.0f},
        {0, 10, 0, 0.0f},
        {0, 25, 100, 0.25f},
        {0, 99, 100, 0.99f},
        // Never 1.0 while the entry is not complete.
        {0, 100, 100, 0.99f},
        {CacheEntry::kFlagFinal, 150, 100, 0.99f},
        {CacheEntry::kFlagComplete, 4, 4, 1.0f},
        {CacheEntry::kFlagComplete, kFailed, kFailed, -2.0f},
    };
    for (const auto& c : aCases)
    {
        CacheFileEntry o;
        o.SetKind(CacheEntry::kKindTemporary);
        // Cleared before the row's flags go in, so that they alone decide the result. The
        // temporary kind keeps the header on disk out of it.
        o.ClearFlag(CacheEntry::kFlagHeaderDirty);
        o.SetFlag(c.iFlags);
        o.SetReceived(c.iReceived);
        o.SetTotal(c.iTotal);
        EXPECT_FLOAT_EQ(c.fStatus, o.GetProgressRatio(false))
            << c.iFlags << " " << c.iReceived << "/" << c.iTotal;
        // Both ways of asking must agree on every row.
        EXPECT_FLOAT_EQ(c.fStatus, o.PeekProgressRatio());
    }

    CacheFileEntry o;
    EXPECT_FLOAT_EQ(-1.0f, o.GetSendProgressRatio()) << "nothing sent yet";
    // A total of 0 with sending begun gives 0.0, where a plain division would have no value.
    o.SetSendTotal(0);
    o.SetSendProgress(0, false);
    EXPECT_FLOAT_EQ(0.0f, o.GetSendProgressRatio());
    o.SetSendTotal(8);
    o.SetSendProgress(2, false);
    EXPECT_FLOAT_EQ(0.25f, o.GetSendProgressRatio());
    // The true marks the sending as finished and gives the full 1.0; the call before it reported 2
    // of 8 as 0.25.
    o.SetSendProgress(8, true);
    EXPECT_FLOAT_EQ(1.0f, o.GetSendProgressRatio());
    // A failure reported later replaces even a finished state.
    o.SetSendProgress(kFailed, false);
    EXPECT_FLOAT_EQ(-2.0f, o.GetSendProgressRatio());
}
