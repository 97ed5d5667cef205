// The string package through its slots, inside real AI calls: the cases of
// its functions, standard digest and Base64 vectors, the formatter against
// the C library's printf, and the pattern search.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "support/ScriptValues.h"

#include <clocale>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using StringBindings = DataBindingTest;

using namespace ShortValues;

// One call that gives a text: the slot, its arguments in script order, and the bytes expected
// back. The failure messages read aIn[0], so a row needs at least one argument.
struct TextCase
{
    uint32_t iSlot;
    std::vector<ScriptValue> aIn;
    std::string sExpected;
};

// The table is built before Run, and the calls are made from the lambda inside it. The lambda
// captures by reference, so the table and the texts its rows point to must stay alive until Run
// returns.
TEST_F(StringBindings, FunctionsGiveTheirTexts)
{
    // 150 characters, far wider than the "%5s" that prints them: a width pads but does not cut,
    // while "%.3s" keeps the first three.
    static const std::string sLong(150, 'x');
    // For "hello", start -3 becomes 5 - 3 = 2 and gives "ll"; -9 lies before the text and is
    // raised to 0. Numbers become text and fractions are dropped: 12345 with 1.9 and 2.9 reads as
    // start 1, count 2, so "23". In HTML a second space in a row turns into "&#160;", and a named
    // entity decodes to one byte while a numeric one decodes to UTF-8. The formatter takes a
    // missing argument as 0, clamps numbers beyond the integer range, and prints nil and booleans
    // as empty text.
    const std::vector<TextCase> aCases = {
        // Substrings: negative starts count from the end; counts are cut.
        {Slot::string_getSubString, {T("hello"), N(1), N(3)}, "ell"},
        {Slot::string_getSubString, {T("hello"), N(-3), N(2)}, "ll"},
        {Slot::string_getSubString, {T("hello"), N(-9), N(2)}, "he"},
        {Slot::string_getSubString, {T("hello"), N(3), N(10)}, "lo"},
        {Slot::string_getSubString, {T("hello"), N(5), N(1)}, ""},
        {Slot::string_getSubString, {T("hello"), N(0), N(0)}, ""},
        {Slot::string_getSubString, {T("hello"), N(1), N(-2)}, ""},
        {Slot::string_getSubString, {N(12345), N(1.9f), N(2.9f)}, "23"},
        {Slot::string_reverse, {T("abc")}, "cba"},
        {Slot::string_reverse, {ScriptNil()}, ""},
        // Only ASCII letters change case.
        {Slot::string_upper, {T("aBc1\xe9z")}, "ABC1\xe9Z"},
        {Slot::string_lower, {T("AbC1\xc9Z")}, "abc1\xc9z"},
        // Replacement scans from the left without overlap.
        {Slot::string_replace, {T("aaa"), T("aa"), T("b")}, "ba"},
        {Slot::string_replace, {T("a.b.c"), T("."), T("::")}, "a::b::c"},
        {Slot::string_replace, {T("abc"), T(""), T("x")}, "abc"},
        {Slot::string_replace, {T("abc"), ScriptNil(), T("x")}, "abc"},
        {Slot::string_encodeURL, {T("a b&c")}, "a+b%26c"},
        {Slot::string_encodeURL, {T("\xe9/")}, "%E9%2F"},
        {Slot::string_decodeURL, {T("a+b%26c")}, "a b&c"},
        {Slot::string_decodeURL, {T("%zz%4")}, "%zz%4"},
        {Slot::string_encodeHTML, {T("<a href=\"x\">")}, "&#60;a href=&#34;x&#34;&#62;"},
        {Slot::string_encodeHTML, {T("a  b &#")}, "a &#160;b &#38;#"},
        {Slot::string_decodeHTML, {T("&#60;&amp;&eacute;")}, "<&\xe9"},
        {Slot::string_decodeHTML, {T("&#233;")}, "\xc3\xa9"},
        // The formatter, with the cases its rules name.
        {Slot::string_format, {T("%5.1f|%-3d|%x|%s"), N(3.14159f), N(7), N(255), T("ok")}, "  3.1|7  |ff|ok"},
        {Slot::string_format, {T("%d %d"), N(1)}, "1 0"},
        {Slot::string_format, {T("100%%")}, "100%"},
        {Slot::string_format, {T("%s|%s|%s"), ScriptNil(), ScriptBoolean(true), N(1.5f)}, "||1.5"},
        {Slot::string_format, {T("%c%c."), N(65), N(0)}, "A."},
        {Slot::string_format, {T("%d|%d|%u|%x|%d"), N(3e10f), N(-3e10f), N(-5), N(1e10f), N(-2.9f)},
         "2147483647|-2147483648|0|ffffffff|-2"},
        {Slot::string_format, {T("%d|%d|%.1f"), T("12"), T("abc"), T(" 2.5 ")}, "12|0|2.5"},
        {Slot::string_format, {T("[%5s]"), T(sLong.c_str())}, "[" + sLong + "]"},
        {Slot::string_format, {T("[%.3s|%5s]"), T(sLong.c_str()), T("ab")}, "[xxx|   ab]"},
        {Slot::string_format, {ScriptNil(), N(1)}, ""},
    };
    Run(
        [&]
        {
            for (const TextCase& o : aCases)
            {
                const ScriptValue v = Call1(o.iSlot, o.aIn);
                // pString is read only when the first argument is a string; numbers and nil show
                // as "?" in the message.
                EXPECT_EQ(o.sExpected, TextOf(v)) << "slot " << o.iSlot << ", first argument "
                                                  << (o.aIn[0].IsString() ? o.aIn[0].pString : "?");
            }
        });
}

// The binary keys and messages are passed through c_str(), which ends at a zero byte. None of the
// vectors holds one, so each arrives at its full length.
TEST_F(StringBindings, DigestsAndBase64GiveTheStandardVectors)
{
    // RFC 2202's HMAC-SHA1 cases: message, key, digest.
    const std::string sKey20(20, '\x0b'), sKeyAA20(20, '\xaa'), sData50(50, '\xdd'), sData50CD(50, '\xcd');
    // 80 bytes is more than SHA-1's 64-byte block, so HMAC has to hash this key before using it.
    const std::string sKeyAA80(80, '\xaa');
    std::string sKey25;
    // Bytes 1 to 25, counted from 1 and not from 0, as the vector asks.
    for (int i = 1; i <= 25; i++) sKey25 += (char)i;
    const std::string sKey20c(20, '\x0c');
    struct Hmac
    {
        std::string sMessage, sKey, sDigest;
    };
    const std::vector<Hmac> aHmac = {
        {"Hi There", sKey20, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"what do ya want for nothing?", "Jefe", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {sData50, sKeyAA20, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {sData50CD, sKey25, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"Test With Truncation", sKey20c, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {"Test Using Larger Than Block-Size Key - Hash Key First", sKeyAA80,
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data", sKeyAA80,
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    // With the flag set, "616263" is read as the three bytes "abc" and gives "YWJj"; without it
    // the six digits themselves are encoded. The number 0 counts as set. An odd count of digits
    // gives an empty text. "FFfe00" shows that both letter cases are read and that a zero byte is
    // data: ff fe 00 encodes to "//4A".
    const std::vector<TextCase> aCases = {
        {Slot::string_crc32, {T("123456789")}, "cbf43926"},
        {Slot::string_crc32, {T("")}, "00000000"},
        {Slot::string_crc32, {ScriptNil()}, "00000000"},
        // A CRC whose top digit is 0 keeps all eight digits.
        {Slot::string_crc32, {T("a")}, "e8b7be43"},
        {Slot::string_crc32, {T("c")}, "06b9df6f"},
        {Slot::string_md5, {T("abc")}, "900150983cd24fb0d6963f7d28e17f72"},
        {Slot::string_md5, {T("")}, "d41d8cd98f00b204e9800998ecf8427e"},
        {Slot::string_sha1, {T("abc")}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Slot::string_sha1, {T("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")},
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // RFC 4648's Base64 vectors.
        {Slot::string_encodeBase64, {T("")}, ""},
        {Slot::string_encodeBase64, {T("f")}, "Zg=="},
        {Slot::string_encodeBase64, {T("fo")}, "Zm8="},
        {Slot::string_encodeBase64, {T("foo")}, "Zm9v"},
        {Slot::string_encodeBase64, {T("foob")}, "Zm9vYg=="},
        {Slot::string_encodeBase64, {T("fooba")}, "Zm9vYmE="},
        {Slot::string_encodeBase64, {T("foobar")}, "Zm9vYmFy"},
        // Hexadecimal input: any flag value but nil and false selects it.
        {Slot::string_encodeBase64, {T("616263"), ScriptBoolean(true)}, "YWJj"},
        {Slot::string_encodeBase64, {T("616263"), N(0)}, "YWJj"},
        {Slot::string_encodeBase64, {T("616263"), ScriptBoolean(false)}, "NjE2MjYz"},
        {Slot::string_encodeBase64, {T("616263"), ScriptNil()}, "NjE2MjYz"},
        {Slot::string_encodeBase64, {T("61626"), ScriptBoolean(true)}, ""},
        {Slot::string_encodeBase64, {T("FFfe00"), ScriptBoolean(true)}, "//4A"},
    };
    Run(
        [&]
        {
            for (const TextCase& o : aCases)
                EXPECT_EQ(o.sExpected, TextOf(Call1(o.iSlot, o.aIn))) << "slot " << o.iSlot;
            // The slot takes the message first and the key second, the same order as the rows.
            for (const Hmac& o : aHmac)
                EXPECT_EQ(o.sDigest, TextOf(Call1(Slot::string_hmacsha1, {T(o.sMessage.c_str()), T(o.sKey.c_str())})))
                    << o.sMessage;
            // One optional argument: the call may leave it out.
            EXPECT_EQ("YWJj", TextOf(Call1(Slot::string_encodeBase64, {T("abc")})));
        });
}

// One call that gives a number. Results are compared with EXPECT_EQ and no tolerance, so an
// expected value must be the very float the slot returns.
struct NumberCase
{
    uint32_t iSlot;
    std::vector<ScriptValue> aIn;
    float fExpected;
};

TEST_F(StringBindings, QueriesGiveTheirNumbersAndTruths)
{
    // getByte gives a signed byte: 0xE9 is 233 - 256 = -23. An index at or past the end gives -1,
    // and a negative index reads the first byte, unlike getSubString. compare ranks bytes as
    // unsigned, so "\xe9" comes after "a". findFirst raises a negative start to 0: from -4, "bc"
    // is found at 1, where counting from the end would start at 2 and find 4. Hexadecimal beyond
    // 32 bits stops at 4294967295.
    const std::vector<NumberCase> aNumbers = {
        {Slot::string_getLength, {T("hello")}, 5},
        {Slot::string_getLength, {ScriptNil()}, 0},
        {Slot::string_getLength, {N(100000000)}, 5}, // "1e+08"
        {Slot::string_getByte, {T("a\xe9"), N(1)}, -23},
        {Slot::string_getByte, {T("abc"), N(5)}, -1},
        {Slot::string_getByte, {T("abc"), N(3)}, -1},
        {Slot::string_getByte, {T("abc"), N(-1)}, 97},
        {Slot::string_compare, {T("a"), T("b")}, -1},
        {Slot::string_compare, {T("b"), T("a")}, 1},
        {Slot::string_compare, {T("ab"), T("ab")}, 0},
        {Slot::string_compare, {T("\xe9"), T("a")}, 1},
        {Slot::string_compare, {ScriptNil(), T("")}, 0},
        {Slot::string_findFirst, {T("abcabc"), T("c"), N(3)}, 5},
        {Slot::string_findFirst, {T("abcabc"), T("c"), N(6)}, -1},
        {Slot::string_findFirst, {T("abcabc"), T("c"), N(99)}, -1},
        {Slot::string_findFirst, {T("abcabc"), T(""), N(0)}, -1},
        {Slot::string_findFirst, {T("abcabc"), T("bc"), N(-4)}, 1},
        {Slot::string_toNumber, {T("12.5")}, 12.5f},
        {Slot::string_toNumber, {T("0x1F")}, 31},
        {Slot::string_toNumber, {T("0x")}, 0},
        {Slot::string_toNumber, {T("0x1FFFFFFFFF")}, 4294967295.0f},
        {Slot::string_toNumber, {T("1e3")}, 1000},
        {Slot::string_toNumber, {T("-2.5")}, -2.5f},
    };
    // One call that gives a boolean.
    struct TruthCase
    {
        uint32_t iSlot;
        std::vector<ScriptValue> aIn;
        bool bExpected;
    };
    // A boolean counts as empty because it has no text, while the number 0 has the text "0". An
    // empty needle is contained in "abc", although findFirst gives -1 for one.
    const std::vector<TruthCase> aTruths = {
        {Slot::string_isEmpty, {T("")}, true},
        {Slot::string_isEmpty, {ScriptNil()}, true},
        {Slot::string_isEmpty, {ScriptBoolean(true)}, true},
        {Slot::string_isEmpty, {T("a")}, false},
        {Slot::string_isEmpty, {N(0)}, false},
        {Slot::string_contains, {T("abc"), T("")}, true},
        {Slot::string_contains, {T(""), T("a")}, false},
        {Slot::string_contains, {T("abc"), T("bc")}, true},
        {Slot::string_contains, {T("abc"), T("abcd")}, false},
        {Slot::string_contains, {T("abc"), T("B")}, false},
    };
    Run(
        [&]
        {
            for (const NumberCase& o : aNumbers)
                EXPECT_EQ(o.fExpected, NumberOf(Call1(o.iSlot, o.aIn)))
                    << "slot " << o.iSlot << ", first argument " << (o.aIn[0].IsString() ? o.aIn[0].pString : "?");
            for (const TruthCase& o : aTruths)
            {
                const ScriptValue v = Call1(o.iSlot, o.aIn);
                // A false answer is checked with IsFalse and not merely as a failed IsTrue.
                EXPECT_TRUE(o.bExpected ? IsTrue(v) : IsFalse(v)) << "slot " << o.iSlot;
            }
            // Texts that are no number give nil.
            for (const char* p : {" 12", "0X1F", "", "12a", "1,5"})
                EXPECT_TRUE(Call1(Slot::string_toNumber, {T(p)}).IsNil()) << p;
        });
}

// The slot returns two numbers, where the match begins and how long it is; a failed search gives
// -1 and 0.
TEST_F(StringBindings, PatternSearchGivesWhereAndHowLong)
{
    struct PatternCase
    {
        const char* pText;
        const char* pPattern;
        float fStart;
        // fWhere counts from the start of the text, not from fStart: "%a+" in "hello world" from 5
        // is found at 6.
        float fWhere, fLength;
    };
    // An empty pattern and an empty text both fail, even where ".*" could match nothing. In
    // "aaab", "a-b" takes as few letters as it can, but the leftmost start still wins, so it
    // matches all four bytes from 0. "%b()" runs from the first bracket to its partner, over the
    // inner pair: bytes 1 to 7, length 7. "%f[%a]" matches no bytes itself; it holds at 5, where
    // "(" is followed by "q". "[^=]+;$" has to begin after the "=", at 2.
    const std::vector<PatternCase> aCases = {
        {"size=42", "%d+", 0, 5, 2},
        {"a1", "^%d", 0, -1, 0},
        {"1a", "^%d", 0, 0, 1},
        // An anchored pattern is tried at the start position only.
        {"a1", "^%d", 1, 1, 1},
        {"abc", "", 0, -1, 0},
        {"", ".*", 0, -1, 0},
        // The end of the text is tried too, where only an empty match fits.
        {"abc", "x*", 3, 3, 0},
        {"abc", "b", 4, -1, 0},
        {"hello world", "%a+", 5, 6, 5},
        {"f(a(b)c)", "%b()", 0, 1, 7},
        {"THE (quick) fox", "%f[%a]%a+", 4, 5, 5},
        {"key = value", "(%w+)%s*=%s*(%w+)", 0, 0, 11},
        {"abab", "(ab)%1", 0, 0, 4},
        {"aaa", "a-b", 0, -1, 0},
        {"aaab", "a-b", 0, 0, 4},
        {"x=1;", "[^;]+$", 0, -1, 0},
        {"x=1;", "[^=]+;$", 0, 2, 2},
    };
    Run(
        [&]
        {
            for (const PatternCase& o : aCases)
            {
                // Both results are asked for with the count 2, since the length is in the second
                // one.
                const std::vector<ScriptValue> r =
                    Call(Slot::string_findFirstMatching, {T(o.pText), T(o.pPattern), N(o.fStart)}, 2);
                EXPECT_EQ(o.fWhere, NumberOf(r[0])) << o.pText << " / " << o.pPattern;
                EXPECT_EQ(o.fLength, NumberOf(r[1])) << o.pText << " / " << o.pPattern;
            }
        });
}

// A malformed pattern is malformed at every start: one warning, and the
// search ends there, however long the text.
TEST_F(StringBindings, MalformedPatternWarnsOncePerSearch)
{
    // The text is all "a" so that "a)" and "a%" match their first letter and reach their fault at
    // the first start. A search that went on after a fault would add a warning for each further
    // start.
    const std::string sText(10000, 'a');
    const struct
    {
        const char* pPattern;
        const char* pWarning;
    } aCases[] = {
        {"a)", "invalid capture index"},
        {"[a", "malformed pattern (missing `]')"},
        {"%fa", "missing `[' or `(' after `%f' in pattern"},
        {"a%", "malformed pattern (ends with `%')"},
        {"%9", "invalid capture index"},
    };
    Run(
        [&]
        {
            for (const auto& o : aCases)
            {
                // Emptied for each pattern, so that the list compared below holds this search's
                // warnings alone.
                oLog.Clear();
                const std::vector<ScriptValue> r =
                    Call(Slot::string_findFirstMatching, {T(sText.c_str()), T(o.pPattern), N(0)}, 2);
                EXPECT_EQ(-1.0f, NumberOf(r[0])) << o.pPattern;
                EXPECT_EQ(0.0f, NumberOf(r[1])) << o.pPattern;
                // Comparing the whole list checks the wording and the count together: a second
                // warning fails as well.
                EXPECT_EQ(std::vector<std::string>{o.pWarning}, oLog.Texts('W')) << o.pPattern;
            }
        });
}

// Searches without backtracking compare the pattern at every start: their
// work is the text times the pattern, and they find what is there.
TEST_F(StringBindings, LiteralPatternsFindTheirMatchInLargeTexts)
{
    // Each pattern is a run of the fill byte and a short tail, so nearly every start matches up to
    // the tail and then fails. That makes the most work a literal pattern can cause here: about
    // 2^20 starts times 11 bytes for the first row.
    const struct
    {
        uint32_t iBytes;
        char cFill;
        std::string sPattern;
    } aCases[] = {
        {1u << 20, 'a', std::string(10, 'a') + "b"},
        {256u << 10, 'a', std::string(15, 'a') + "b"},
        {1u << 20, ' ', std::string(12, ' ') + "end"},
    };
    Run(
        [&]
        {
            for (const auto& o : aCases)
            {
                // The text ends in the pattern's last bytes.
                const std::string sTail = o.sPattern.substr(o.sPattern.find_first_not_of(o.cFill));
                // The text has iBytes bytes in all, and the tail occurs only at its end, so there
                // is a single match. In the first row that is 1048576 - 11 = 1048565, which a
                // float still holds exactly, being below 2^24.
                const std::string sText = std::string(o.iBytes - sTail.size(), o.cFill) + sTail;
                oLog.Clear();
                const std::vector<ScriptValue> r =
                    Call(Slot::string_findFirstMatching, {T(sText.c_str()), T(o.sPattern.c_str()), N(0)}, 2);
                EXPECT_EQ((float)(sText.size() - o.sPattern.size()), NumberOf(r[0])) << o.sPattern;
                EXPECT_EQ((float)o.sPattern.size(), NumberOf(r[1])) << o.sPattern;
                // The right position is not enough: the search must also finish without logging an
                // error.
                EXPECT_EQ(0u, oLog.Count('E')) << o.sPattern;
            }
        });
}

// Exact searches and replacements with a needle that nearly matches at every
// start ("aaa...ab" in "aaa...a"), and a replacement whose result would be
// far too long to keep, give their results. (Comparing the needle at every
// start, or sizing the result a byte at a time, held each call for tens of
// seconds; bench_string times them.)
TEST_F(StringBindings, SearchAndReplaceWithNeedlesThatNearlyMatchEverywhere)
{
    const std::string sText(256u << 10, 'a');
    const std::string sNeedle = std::string(64u << 10, 'a') + "b";
    // The needle followed by the plain text. Exploding it by the needle gives an empty first piece
    // and sText as the second.
    const std::string sFound = std::string(64u << 10, 'a') + "b" + sText;
    const std::string sLong(4u << 20, 'a');
    // Put in for each of the 100000 letters of sShort, this would make 10^10 bytes, more than a
    // 32-bit length can count.
    const std::string sWith(100000, 'b');
    const std::string sShort(100000, 'a');
    Run(
        [&]
        {
            // There is no "b" in the text, so the needle fails at every start, and only at its
            // last byte.
            EXPECT_EQ(-1.0f,
                      NumberOf(Call1(Slot::string_findFirst, {T(sText.c_str()), T(sNeedle.c_str()), N(0)})));
            // The searched text is as long as sFound, only joined the other way round. Its single
            // "b" is the last byte, so the needle can begin only at 327681 - 65537 = 262144.
            EXPECT_EQ((float)(sFound.size() - sNeedle.size()),
                      NumberOf(Call1(Slot::string_findFirst,
                                     {T((sText + sNeedle).c_str()), T(sNeedle.c_str()), N(1)})));
            AIVariableArray aTable;
            const ScriptValue hTable = pCalls->HandleTo(AIStack::kHandleTable, &aTable);
            EXPECT_TRUE(IsTrue(Call1(Slot::string_explode, {T(sFound.c_str()), hTable, T(sNeedle.c_str())})));
            // ASSERT, because the next line reads aTable[1]. Inside a lambda it leaves the lambda
            // only, not the test.
            ASSERT_EQ(2u, aTable.GetCount());
            EXPECT_EQ(sText, aTable[1].GetStringValue());
            // Beyond the string pool: the text comes back as it was.
            Call1(Slot::string_replace, {T(sLong.c_str()), T(sNeedle.c_str()), T("x")});
            // A result that no string can hold leaves the text as it was.
            EXPECT_EQ(sShort,
                      TextOf(Call1(Slot::string_replace, {T(sShort.c_str()), T("a"), T(sWith.c_str())})));
            // The needle and one more "a": the match becomes "x" and the letter after it is kept.
            EXPECT_EQ("xa",
                      TextOf(Call1(Slot::string_replace, {T(sFound.substr(0, sNeedle.size() + 1).c_str()),
                                                          T(sNeedle.c_str()), T("x")})));
        });
}

// An empty piece is kept at the front and between two separators, but a trailing separator adds
// none: "a,b," gives two pieces. Without a separator in the text nothing is added, not even the
// whole text, and the call answers false; an empty separator does the same.
TEST_F(StringBindings, ExplodeAppendsThePiecesBetweenSeparators)
{
    struct ExplodeCase
    {
        const char* pText;
        const char* pSeparator;
        // The answer expected from the slot: true when the separator occurs in the text.
        bool bFound;
        std::vector<std::string> aPieces;
    };
    const std::vector<ExplodeCase> aCases = {
        {"a,b,,c", ",", true, {"a", "b", "", "c"}},
        {"a,b,", ",", true, {"a", "b"}},
        {",a", ",", true, {"", "a"}},
        {"a::b::", "::", true, {"a", "b"}},
        {"abc", ",", false, {}},
        {"", ",", false, {}},
        {"a,b", "", false, {}},
    };
    Run(
        [&]
        {
            for (const ExplodeCase& o : aCases)
            {
                // The table is not emptied first.
                AIVariableArray aTable;
                // An entry already there shows that the slot appends. It takes index 0, so piece i
                // is found at i + 1.
                aTable.Add(Text("kept"));
                const ScriptValue hTable = pCalls->HandleTo(AIStack::kHandleTable, &aTable);
                const ScriptValue v = Call1(Slot::string_explode, {T(o.pText), hTable, T(o.pSeparator)});
                EXPECT_TRUE(o.bFound ? IsTrue(v) : IsFalse(v)) << o.pText;
                // A wrong count must stop here, before the loop indexes entries that do not exist.
                ASSERT_EQ(o.aPieces.size() + 1, aTable.GetCount()) << o.pText;
                EXPECT_STREQ("kept", aTable[0].GetStringValue());
                for (size_t i = 0; i < o.aPieces.size(); i++)
                {
                    // An empty piece must be a string as well, not an entry left at another type.
                    EXPECT_EQ(AIVariable::kTypeString, aTable[(uint32_t)i + 1].GetType());
                    EXPECT_EQ(o.aPieces[i], aTable[(uint32_t)i + 1].GetStringValue()) << o.pText << " piece " << i;
                }
            }
            // A handle that names no table gives false.
            EXPECT_TRUE(IsFalse(Call1(Slot::string_explode, {T("a,b"), N(1), T(",")})));
            // This is a real handle, but to an object and not to a table; the call before it
            // passes a plain number.
            EXPECT_TRUE(IsFalse(Call1(Slot::string_explode, {T("a,b"), pCalls->HandleTo(pCalls->GetOwner()), T(",")})));
        });
}

//------------------------------------------------------------------------------
// Format against printf
//------------------------------------------------------------------------------

std::string Printf(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// The reference formatter. It prints in the "C" locale whatever locale the process has set, so its
// decimal point is always ".".
std::string Printf(const char* pFormat, ...)
{
    // Made once and kept for the rest of the process, since each call needs the same one.
    static const locale_t oC = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // uselocale changes the calling thread only and overrides the global locale there. The former
    // one must be put back below, or the code under test would run in "C" too and the German
    // locale would prove nothing.
    const locale_t oFormer = uselocale(oC);
    va_list a;
    va_start(a, pFormat);
    // Enough for the longest directive used: "%-99.99f" of 3.4e38 takes 39 digits, the point and
    // 99 decimals, 139 bytes.
    char aText[1024];
    vsnprintf(aText, sizeof(aText), pFormat, a);
    va_end(a);
    uselocale(oFormer);
    // The string is built up to the first zero byte, so "%c" of 0 comes back empty.
    return aText;
}

// Truncation toward zero, to the ends of the range beyond them.
int ToInt(float f)
{
    // NaN and values out of range are handled before the cast, because converting them to int is
    // undefined in C++.
    if (std::isnan(f)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so the test catches the first float that no
    // longer fits. The one below it, 2147483520, converts as it is.
    if (f >= 2147483647.0f) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign
    // applies.
    if (f <= -2147483648.0f) return (-2147483647 - 1);
    return (int)f;
}
// Negative numbers become 0 and do not wrap: -5 prints as "0" with "%u". The upper limit rounds to
// 2^32 as a float, and from there on the result is 4294967295, so 1e10 prints as "ffffffff" with
// "%x".
unsigned ToUnsigned(float f)
{
    if (std::isnan(f) || f <= 0.0f) return 0;
    if (f >= 4294967295.0f) return 4294967295u;
    return (unsigned)f;
}

// Gives what the C library prints for one directive. A variadic call must pass the type its
// directive reads, so the last letter picks int, unsigned or double. The directive must not be
// empty and must end in that letter.
std::string Expected(const std::string& sDirective, float f)
{
    // The format text is the test's own: -Wformat cannot check a variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (sDirective.back())
    {
    case 'c':
    case 'd':
    case 'i':
        return Printf(sDirective.c_str(), ToInt(f));
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return Printf(sDirective.c_str(), ToUnsigned(f));
    default:
        return Printf(sDirective.c_str(), (double)f);
    }
#pragma GCC diagnostic pop
}

// Every directive is tried with every value, and the reference comes from Printf in the "C"
// locale. A formatter that followed the global locale would print "3,14159" here.
TEST_F(StringBindings, FormatDirectivesMatchPrintfInTheCLocale)
{
    // A German locale, where one is installed, must not change the point.
    const char* pFormer = setlocale(LC_ALL, nullptr);
    // Copied, because later setlocale calls may overwrite the text the pointer refers to.
    const std::string sFormer = pFormer ? pFormer : "C";
    // Where the locale is not installed, this returns null and changes nothing; the comparisons
    // then run in the former locale.
    setlocale(LC_ALL, "de_DE.UTF-8");
    // The directive with the repeated flags has 17 characters between "%" and its letter, the
    // longest that still prints; the next test shows what happens at 18 and 19.
    const std::vector<std::string> aDirectives = {
        "%d",   "%5d",   "%-5d",  "%05d",   "%+d",    "% d",     "%i",       "%o",      "%u",
        "%x",   "%X",    "%#x",   "%#o",    "%e",     "%E",      "%.3e",     "%f",      "%.0f",
        "%10.4f", "%-10.2f", "%+.1f", "%g",  "%G",     "%#g",     "%.10g",    "%99.99f", "%-99.99e",
        "%#.0f", "%-+ #0-+ #0-+ 12.3d", "%c",
    };
    // These reach past both ends of the integer ranges, to nearly the largest float, and include
    // NaN and infinity; 65 gives "%c" a printable letter.
    const std::vector<float> aValues = {0.0f,  1.0f,      -1.0f, 3.14159f, 255.0f,   65.0f,      1e10f, -1e10f,
                                        1234567.875f, 1e-5f, 0.5f,  -0.5f,    3.4e38f, -3.4e38f, std::nanf(""),
                                        INFINITY};
    Run(
        [&]
        {
            for (const std::string& sDirective : aDirectives)
                for (float f : aValues)
                {
                    // The brackets make padding on either side visible and show that plain text
                    // goes on right after the directive.
                    const std::string sFormat = "<" + sDirective + ">";
                    const ScriptValue v = Call1(Slot::string_format, {T(sFormat.c_str()), N(f)});
                    const std::string sWant = "<" + Expected(sDirective, f) + ">";
                    // "%c" of 0 adds nothing at all.
                    EXPECT_EQ(sDirective == "%c" && ToInt(f) == 0 ? "<>" : sWant, TextOf(v))
                        << sDirective << " of " << f;
                }
        });
    // The locale belongs to the whole process, so later tests would inherit it.
    setlocale(LC_ALL, sFormer.c_str());
    EXPECT_EQ(0u, oLog.Count('W'));
}

// A bad directive still uses up its argument. With 1 and 2 passed, "a%qb|%d" drops the 1 and
// prints "ab|2"; a formatter that kept the 1 would print "ab|1".
TEST_F(StringBindings, FormatWarnsAboutBadDirectivesAndGoesOn)
{
    struct BadCase
    {
        const char* pFormat;
        std::string sExpected;
        // In the order they are logged.
        std::vector<std::string> aWarnings;
    };
    const std::string kOption = "invalid option to `format'";
    const std::string kWidth = "invalid format (width or precision too long)";
    const std::string kLong = "invalid format (too long)";
    // In "%123d" the width takes two digits; the 3 is then read as the letter and is no valid one,
    // hence two warnings and a plain "d". "%5%" is not an escaped percent sign, since a width
    // comes between the two. In "%ld" the "l" is the letter that fails.
    const std::vector<BadCase> aCases = {
        {"a%qb|%d", "ab|2", {kOption}},
        {"abc%", "abc", {kOption}},
        {"%-", "", {kOption}},
        // The third digit stands in for the letter; the rest is plain text.
        {"%123d|%d", "d|2", {kWidth, kOption}},
        {"%1.234f|%d", "f|2", {kWidth, kOption}},
        {"%5%|%d", "|2", {kOption}},
        {"%ld|%d", "d|2", {kOption}},
        // Nineteen characters between "%" and the letter: too long, nothing added.
        {"[%-+ #0-+ #0-+ #012.3d]|%d", "[]|2", {kLong}},
        // Eighteen: no warning, but it does not fit the directive buffer.
        {"[%-+ #0-+ #0-+ #12.3d]|%d", "[]|2", {}},
    };
    Run(
        [&]
        {
            for (const BadCase& o : aCases)
            {
                // Emptied for each row, so that warnings do not carry over to the next one.
                oLog.Clear();
                EXPECT_EQ(o.sExpected, TextOf(Call1(Slot::string_format, {T(o.pFormat), N(1), N(2)}))) << o.pFormat;
                std::vector<std::string> aWarnings;
                for (const LogLine& l : oLog.Lines())
                    if (l.cLevel == 'W')
                    {
                        EXPECT_EQ(5, l.iCategory) << o.pFormat;
                        aWarnings.push_back(l.sText);
                    }
                EXPECT_EQ(o.aWarnings, aWarnings) << o.pFormat;
            }
        });
}

TEST_F(StringBindings, ResultsAreBoundedByTheInputNotByFixedBuffers)
{
    // Many wide directives: every byte comes out, none past an end.
    std::string sFormat, sWant;
    // The format text has to be argument 0 but is complete only after the loop, so nil keeps its
    // place.
    std::vector<ScriptValue> aIn;
    aIn.push_back(ScriptNil());
    for (int i = 0; i < 300; i++)
    {
        sFormat += "%-99.99f|";
        // 139 bytes and the bar for each directive, 42000 bytes in all from 300 of them.
        sWant += Expected("%-99.99f", 3.4e38f) + "|";
        aIn.push_back(N(3.4e38f));
    }
    // Taken after the loop, since appending to sFormat can move its buffer and leave an earlier
    // c_str() pointer stale.
    aIn[0] = T(sFormat.c_str());
    // A text far beyond any fixed buffer reverses whole.
    std::string sText;
    for (int i = 0; i < 5000; i++) sText += (char)('a' + i % 26);
    const std::string sReversed(sText.rbegin(), sText.rend());
    Run(
        [&]
        {
            EXPECT_EQ(sWant, TextOf(Call1(Slot::string_format, aIn)));
            EXPECT_EQ(sReversed, TextOf(Call1(Slot::string_reverse, {T(sText.c_str())})));
            // Start -10 becomes 5000 - 10 = 4990, and the count of 100 is cut to the ten bytes
            // left.
            EXPECT_EQ(std::string(sText.begin() + 4990, sText.end()),
                      TextOf(Call1(Slot::string_getSubString, {T(sText.c_str()), N(-10), N(100)})));
        });
}

} // namespace
} // namespace QelTest
