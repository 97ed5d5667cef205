/*
 * Tests String from construction through searching, patterns, editing and encoding to number
 * parsing and formatting, mostly by running tables of cases through one loop. Text and Bytes carry
 * contents between std::string and String by count, so zero bytes inside a text survive the
 * comparison. GetLength counts the terminator and is 0 for an empty string, while GetCharCount
 * leaves the terminator out; many expected values rest on that difference. The pattern tests share
 * a fixture that routes log warnings and errors into static lists, which the tests read and clear
 * between cases.
 */
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
// The text of a string, with embedded zero bytes kept.
std::string Text(const String& s)
{
    // Building from a pointer alone would stop at the first zero byte and hide what follows it.
    return std::string(s.GetBuffer(), s.GetCharCount());
}

// Builds a String by count, since the constructor from a C text would stop at a zero byte. The
// first byte must not be zero: AddData adds nothing in that case, as the appending test shows.
String Bytes(const std::string& s)
{
    String r;
    r.AddData((uint32)s.size(), s.data());
    return r;
}

// As an end position this means the end of the string, whatever its length. A number that is too
// large is not the same thing to FindFirst, which then finds nothing.
const uint32 kNone = String::kNoPosition;
} // namespace

//------------------------------------------------------------------------------
// Construction, assignment, appending
//------------------------------------------------------------------------------
TEST(String, ConstructionGivesTheTextAndALengthCountingTheTerminator)
{
    struct Case
    {
        String oValue;
        const char* pText;
        // Expected GetLength: the characters plus one for the terminator, or 0 for no text at all.
        // "-42" has three characters and gives 4.
        uint32 iLength;
    };
    // The casts select the constructor: a lone int32 is written in decimal, a uint32 with a uint8
    // takes the second value as its base. The lowest int32 is written as -2147483647 - 1 because
    // 2147483648 does not fit an int32. In base 2, 0xFFFFFFFF needs 32 digits, hence 33; the large
    // float has a sign, 39 digits, a point and 6 decimals, 47 characters, hence 48.
    const Case aCases[] = {
        {String(), "", 0},
        {String((const char*)nullptr), "", 0},
        {String(""), "", 0},
        {String("a"), "a", 2},
        {String((int32)-42), "-42", 4},
        {String((int32)-2147483647 - 1), "-2147483648", 12},
        {String(255u, (uint8)16), "ff", 3},
        {String(0u, (uint8)10), "0", 2},
        {String(0xFFFFFFFFu, (uint8)10), "4294967295", 11},
        {String(0xFFFFFFFFu, (uint8)2), "11111111111111111111111111111111", 33},
        {String(1.5f), "1.500000", 9},
        {String(-3.4e38f), "-339999995214436424907732413799364296704.000000", 48},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.pText, Text(c.oValue));
        EXPECT_EQ(c.iLength, c.oValue.GetLength()) << c.pText;
    }
}

TEST(String, AssignmentKeepsTheBufferWhenTheLengthStaysAndEmptyGivesItBack)
{
    // The inner block ends the life of the strings before Expect runs; a string still alive there
    // would hold on to its buffer.
    QelTest::MemoryCheck oCheck;
    {
        String s("abc");
        // "abc", "xyz" and "123" all have length 4, so both forms of assignment must write into
        // the same buffer and leave this address valid.
        const char* p = s.GetBuffer();
        s = "xyz";
        EXPECT_EQ(p, s.GetBuffer());
        s = String("123");
        EXPECT_EQ(p, s.GetBuffer());
        EXPECT_EQ("123", Text(s));
        s = "a longer text";
        EXPECT_EQ(14u, s.GetLength());
        // The source is part of the buffer being replaced, so the text has to be read before that
        // buffer is let go. Skipping the two bytes "a " leaves "longer text".
        s = s.GetBuffer() + 2; // a text inside our own buffer
        EXPECT_EQ("longer text", Text(s));
        s = s;
        EXPECT_EQ("longer text", Text(s));
        s = "";
        EXPECT_EQ(0u, s.GetLength());
        // Gives the string a text again, so that the null assignment below has something to empty.
        s = "x";
        s = (const char*)nullptr;
        EXPECT_EQ(0u, s.GetLength());
        String t("y");
        t.Empty();
        EXPECT_EQ(0u, t.GetLength());
        // Even without a buffer of its own an empty string hands out a readable, terminated text,
        // not null.
        EXPECT_STREQ("", t.GetBuffer());
    }
    oCheck.Expect();
}

TEST(String, AppendingBuildsExactLengths)
{
    QelTest::MemoryCheck oCheck;
    {
        String s;
        s += 'a';
        EXPECT_EQ(2u, s.GetLength());
        s += String("bc");
        s += "de";
        // A null pointer and an empty string are both accepted and append nothing.
        s += (const char*)nullptr;
        s += String();
        s.AddData("f");
        s.AddData((const char*)nullptr);
        s.AddData("");
        EXPECT_EQ("abcdef", Text(s));
        EXPECT_EQ(7u, s.GetLength());

        // The count decides how much is copied, not the first zero byte: 6 characters plus 3 make
        // 9, and the terminator makes 10.
        s.AddData(3, "g\0h");
        EXPECT_EQ(std::string("abcdefg\0h", 9), Text(s)) << "zero bytes after the first are copied";
        EXPECT_EQ(10u, s.GetLength());
        // Three calls that add nothing: a source whose first byte is zero, a count of 0 and a null
        // source. The length stays 10.
        s.AddData(2, "\0z");
        s.AddData(0, "z");
        s.AddData(1, nullptr);
        EXPECT_EQ(10u, s.GetLength());

        String t("xy");
        // Source and target are the same string, so the old text must still be readable while the
        // longer one is built.
        t += t;
        EXPECT_EQ("xyxy", Text(t));
        EXPECT_EQ("xyxy!", Text(t + "!"));
        EXPECT_EQ("xyxy?", Text(t + '?'));
        EXPECT_EQ("xyxyxyxy", Text(t + t));
        String e;
        e.AddData(2, "pq");
        EXPECT_EQ(3u, e.GetLength());
    }
    oCheck.Expect();
}

//------------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------------
TEST(String, ComparisonsFollowLengthsBytesAndCase)
{
    EXPECT_TRUE(String() == String(""));
    EXPECT_TRUE(String() == (const char*)nullptr);
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(String("ab") == "ab");
    EXPECT_FALSE(String("ab") == "abc");
    // Null counts as the empty text, so it equals only an empty string.
    EXPECT_FALSE(String("ab") == (const char*)nullptr);
    EXPECT_TRUE(String("ab") != String("aB"));
    // The two differ only behind a zero byte, so a comparison that stopped there would call them
    // equal.
    EXPECT_TRUE(Bytes(std::string("a\0b", 3)) != Bytes(std::string("a\0c", 3)));

    struct Case
    {
        const char *a, *b;
        // Expected signs. CompareFast puts the shorter text first and looks at bytes only when the
        // lengths agree, so "b" comes before "aa" there but after it in Compare. "ab" against
        // "ABC" shows all three: -1 by length, 1 because 'a' has a higher code than 'A', and -1
        // without case because it is a prefix.
        int iFast, iSensitive, iInsensitive;
    };
    const Case aCases[] = {
        {"", "", 0, 0, 0},
        {"b", "aa", -1, 1, 1},
        {"abc", "abd", -1, -1, -1},
        {"abc", "ABC", 1, 1, 0},
        {"ab", "ABC", -1, 1, -1},
        {"\xe9", "a", 1, 1, 1},
        {"Zeta", "alpha", -1, -1, 1},
        {"abc", "", 1, 1, 1},
    };
    // Only the sign of a comparison is part of the contract, so results are reduced to -1, 0 or 1
    // before they are checked.
    auto Sign = [](int32 i) { return i < 0 ? -1 : i > 0 ? 1 : 0; };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(c.iFast, Sign(String(c.a).CompareFast(String(c.b)))) << c.a << " / " << c.b;
        // Swapping the operands must flip the sign, which any sorting by CompareFast relies on.
        EXPECT_EQ(-c.iFast, Sign(String(c.b).CompareFast(String(c.a)))) << c.a << " / " << c.b;
        EXPECT_EQ(c.iSensitive, Sign(String(c.a).Compare(String(c.b), true))) << c.a << " / " << c.b;
        EXPECT_EQ(c.iInsensitive, Sign(String(c.a).Compare(String(c.b), false))) << c.a << " / " << c.b;
    }
}

TEST(String, PrefixSuffixAndContainment)
{
    struct Case
    {
        const char *pText, *pOther;
        // An empty pOther begins, ends and is contained in a text, even in an empty one. Case
        // matters: "abc" does not contain "AB".
        bool bBegins, bEnds, bContains;
    };
    const Case aCases[] = {
        {"abc", "", true, true, true},      {"", "", true, true, true},
        {"", "a", false, false, false},     {"abc", "ab", true, false, true},
        {"abc", "bc", false, true, true},   {"abc", "b", false, false, true},
        {"abc", "abc", true, true, true},   {"abc", "abcd", false, false, false},
        {"abc", "AB", false, false, false},
    };
    for (const Case& c : aCases)
    {
        const String s(c.pText), o(c.pOther);
        EXPECT_EQ(c.bBegins, s.BeginsBy(o)) << c.pText << " / " << c.pOther;
        EXPECT_EQ(c.bEnds, s.EndsBy(o)) << c.pText << " / " << c.pOther;
        EXPECT_EQ(c.bContains, s.Contains(o)) << c.pText << " / " << c.pOther;
    }
}

//------------------------------------------------------------------------------
// Searching: plain text, byte sets, wildcards
//------------------------------------------------------------------------------
TEST(String, FindFirstAndFindLast)
{
    struct Case
    {
        const char *pText, *pWhat;
        // An occurrence must lie wholly between the two positions. In "abcabc" with end 5, the
        // "bc" at 4 would end at 6, so both searches settle on the one at 1. A start behind the
        // end, or past the string, finds nothing.
        uint32 iStart, iEnd;
        // With bWord the bytes next to an occurrence must not belong to a word: "cat" in "concat
        // cat" is found at 7, not at 3. A hyphen separates words, so both halves of "cat-cat"
        // count.
        bool bCase, bWord;
        int32 iFirst, iLast;
    };
    const Case aCases[] = {
        {"abc", "b", 0, kNone, true, false, 1, 1},
        {"abc", "b", 0, 10, true, false, -1, 1}, // an explicit end past the string: fails / is clamped
        {"abc", "b", 0, 3, true, false, 1, 1},
        {"abcabc", "bc", 0, kNone, true, false, 1, 4},
        {"abcabc", "bc", 2, kNone, true, false, 4, 4},
        {"abcabc", "bc", 0, 5, true, false, 1, 1}, // the occurrence must end at or before the end
        {"abcabc", "BC", 0, kNone, true, false, -1, -1},
        {"abcabc", "BC", 0, kNone, false, false, 1, 4},
        {"concat cat", "cat", 0, kNone, true, true, 7, 7},
        {"concat cat", "cat", 0, kNone, true, false, 3, 7},
        {"cat-cat", "cat", 0, kNone, true, true, 0, 4},
        {"cats", "cat", 0, 3, true, true, 0, 0}, // the byte after the end position is not looked at
        {"abc", "", 0, kNone, true, false, -1, -1},
        {"abc", nullptr, 0, kNone, true, false, -1, -1},
        {"", "a", 0, kNone, true, false, -1, -1},
        {"abc", "a", 4, kNone, true, false, -1, -1},
        {"abc", "a", 2, 1, true, false, -1, -1},
        {"abc", "abcd", 0, kNone, true, false, -1, -1},
    };
    for (const Case& c : aCases)
    {
        const String s(c.pText);
        EXPECT_EQ(c.iFirst, s.FindFirst(c.pWhat, c.iStart, c.iEnd, c.bCase, c.bWord))
            << c.pText << " / " << (c.pWhat ? c.pWhat : "null") << " from " << c.iStart;
        EXPECT_EQ(c.iLast, s.FindLast(c.pWhat, c.iStart, c.iEnd, c.bCase, c.bWord))
            << c.pText << " / " << (c.pWhat ? c.pWhat : "null") << " from " << c.iStart;
    }
}

TEST(String, FindFirstOfAndFindLastOf)
{
    struct Case
    {
        const char *pText, *pSet;
        // The two searches read the end differently: FindFirstOf stops before it, FindLastOf still
        // looks at it. In "a/b\\c", end 3 lets FindLastOf find the backslash at 3, while end 2
        // sends it back to the slash at 1. An end past the string is cut in both, unlike in
        // FindFirst.
        uint32 iStart, iEnd;
        bool bCase;
        int32 iFirst, iLast;
    };
    const Case aCases[] = {
        {"a/b\\c", "/\\", 0, kNone, true, 1, 3}, {"a/b\\c", "/\\", 2, kNone, true, 3, 3},
        {"a/b\\c", "/\\", 0, 3, true, 1, 3}, // first: indices 0..2; last: 0..3
        {"a/b\\c", "/\\", 0, 2, true, 1, 1},     {"abcABC", "B", 0, kNone, true, 4, 4},
        {"abcABC", "B", 0, kNone, false, 1, 4},  {"abc", "x", 0, kNone, true, -1, -1},
        {"abc", "", 0, kNone, true, -1, -1},     {"abc", nullptr, 0, kNone, true, -1, -1},
        {"", "a", 0, kNone, true, -1, -1},       {"abc", "a", 3, kNone, true, -1, -1},
        {"abc", "c", 0, 99, true, 2, 2},
    };
    for (const Case& c : aCases)
    {
        const String s(c.pText);
        EXPECT_EQ(c.iFirst, s.FindFirstOf(c.pSet, c.iStart, c.iEnd, c.bCase))
            << c.pText << " from " << c.iStart;
        EXPECT_EQ(c.iLast, s.FindLastOf(c.pSet, c.iStart, c.iEnd, c.bCase))
            << c.pText << " from " << c.iStart;
    }
}

TEST(String, WildcardMatch)
{
    struct Case
    {
        const char *pText, *pPattern;
        // The pattern must cover everything from here to the end of the text. Starting exactly at
        // the end is allowed and leaves an empty rest, which only stars match; one position
        // further fails. An empty text matches nothing, not even "*".
        uint32 iStart;
        bool bCase, bMatch;
    };
    // "a*bcd" against "abcbcd" shows why the star has to try again: its first candidate, "bc" at
    // 1, runs into 'b' where 'd' is due, and only the second, at 3, reaches the end.
    const Case aCases[] = {
        {"README.TXT", "*.txt", 0, false, true},
        {"README.TXT", "*.txt", 0, true, false},
        {"ba", "a*", 1, true, true},
        {"ba", "a*", 0, true, false},
        {"abc", "abc", 0, true, true},
        {"abc", "ab", 0, true, false}, // the whole rest must match
        {"abc", "a*c", 0, true, true},
        {"abc", "a**", 0, true, true},
        {"abc", "*", 0, true, true},
        {"abc", "*", 3, true, true}, // at the end only stars match
        {"abc", "**", 3, true, true},
        {"abc", "c", 3, true, false},
        {"abc", "*", 4, true, false},
        {"abcbcd", "a*bcd", 0, true, true}, // the first candidate is not the right one
        {"mississippi", "m*iss*ppi", 0, true, true},
        {"mississippi", "m*iss*ppx", 0, true, false},
        {"ab?", "ab?", 0, true, true}, // only '*' is special
        {"abx", "ab?", 0, true, false},
        {"", "*", 0, true, false},
        {"abc", "", 0, true, false},
        {"abc", nullptr, 0, true, false},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(c.bMatch, String(c.pText).Match(c.pPattern, c.iStart, c.bCase))
            << c.pText << " / " << (c.pPattern ? c.pPattern : "null") << " from " << c.iStart;

    // Many stars against a long text: stays fast and flat.
    String oLong;
    for (int i = 0; i < 5000; i++) oLong += 'a';
    std::string sPattern;
    for (int i = 0; i < 2000; i++) sPattern += "*a";
    // The added 'b' can fail only at the very end, after 2,000 stars have matched. A matcher that
    // went back to each earlier star would not finish in useful time.
    EXPECT_FALSE(oLong.Match((sPattern + "b").c_str()));
    EXPECT_TRUE(oLong.Match(sPattern.c_str()));
}

//------------------------------------------------------------------------------
// Pattern search
//------------------------------------------------------------------------------
namespace
{
// Collects log texts for the pattern tests. The callbacks are plain function pointers that carry
// no object, so the lists are static and outlive each test; whoever counts messages has to clear
// them first.
struct LogRecorder
{
    static std::vector<std::string>& Warnings()
    {
        // A local static is built on first use, so the list exists whenever a callback needs it.
        static std::vector<std::string> a;
        return a;
    }
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> a;
        return a;
    }
    static void OnWarning(int32 iCategory, const char* pText)
    {
        EXPECT_EQ(0, iCategory);
        Warnings().push_back(pText);
    }
    static void OnError(int32 iCategory, const char* pText)
    {
        EXPECT_EQ(0, iCategory);
        Errors().push_back(pText);
    }
};

// Listens to the log for the length of one test. SetUp empties the lists, which still hold the
// previous test's messages, before it installs the callbacks; TearDown takes the callbacks away so
// that other tests do not write into the lists.
class StringPattern : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogRecorder::Warnings().clear();
        LogRecorder::Errors().clear();
        Log::SetWarningCallback(&LogRecorder::OnWarning);
        Log::SetErrorCallback(&LogRecorder::OnError);
    }
    void TearDown() override
    {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
};
} // namespace

TEST_F(StringPattern, FindsTheFirstMatch)
{
    struct Case
    {
        // A std::string rather than a C text, since some cases have a zero byte in the middle.
        std::string sText;
        const char* pPattern;
        uint32 iStart, iEnd;
        // The match runs from iMatchStart up to, but not including, iMatchEnd: "%d+" in "ab123c"
        // gives 2 and 5. Equal values mean an empty match, which is still a success.
        int32 iMatchStart, iMatchEnd; // -1: no match
    };
    // The pattern picks the earliest start and then the length. "a-" takes as little as it can, so
    // on "aaa" it matches 0..0, yet "a-$" has to stretch to 3 to reach the end. "%b()" counts
    // nesting: in "x(a(b)c)y" the bracket at 1 is closed only at 7, giving 1..8. "%f(...)" asks
    // for text just before the match and leaves it out of the result, so "%f(foo)bar" in "foobar"
    // starts at 3.
    const Case aCases[] = {
        // Classes, sets, single items.
        {"ab123c", "%d+", 0, kNone, 2, 5},
        {"ab123c", "^%d", 0, kNone, -1, -1},
        {"ab123c", "^ab", 0, kNone, 0, 2},
        {"ab123c", "^%d", 2, kNone, 2, 3}, // anchored at the start position
        {"ab123c", "%d+", 3, kNone, 3, 5},
        {"ab123c", "%d+", 0, 3, 2, 3}, // the end position bounds the subject
        {"ab123c", "%d+", 0, 99, 2, 5},
        {"ab123c", "%a+", 0, kNone, 0, 2},
        {"ab123c", "%A+", 0, kNone, 2, 5},
        {"a b\tc", "%s", 0, kNone, 1, 2},
        {"a b\tc", "%S%s%S", 0, kNone, 0, 3},
        {"aB", "%u", 0, kNone, 1, 2},
        {"Ab", "%l", 0, kNone, 1, 2},
        {"x,y", "%p", 0, kNone, 1, 2},
        {"zzF0", "%x+", 0, kNone, 2, 4},
        {"a\x01", "%c", 0, kNone, 1, 2},
        {"a_1", "%W", 0, kNone, 1, 2},
        {std::string("a\0b", 3), "%z", 0, kNone, 1, 2},
        {std::string("a\0b", 3), "%Z+", 1, kNone, 2, 3},
        {"a.b", "%.", 0, kNone, 1, 2},
        {"a.b", "[.]", 0, kNone, 1, 2},
        {"a.b", ".", 0, kNone, 0, 1},
        {"a]b", "[]]", 0, kNone, 1, 2},
        {"abc", "[^a]", 0, kNone, 1, 2},
        {"a-b", "[%-b]+", 0, kNone, 1, 3},
        {"q7Z", "[A-Z]", 0, kNone, 2, 3},
        {"q7Z", "[%d]", 0, kNone, 1, 2},
        {"a$b", "$b", 0, kNone, 1, 3}, // '$' elsewhere than at the end is a plain byte
        {"a^b", "a^", 0, kNone, 0, 2},
        {"[test]", "%[(%a+)%]", 0, kNone, 0, 6},
        // Quantifiers.
        {"aaab", "a*b", 0, kNone, 0, 4},
        {"aaab", "a?b", 0, kNone, 2, 4},
        {"b", "a?b", 0, kNone, 0, 1},
        {"aaa", "a-", 0, kNone, 0, 0},
        {"aaa", "a-$", 0, kNone, 0, 3},
        // A failed attempt from a leading run lets the next start after it.
        {"xaaay", "a*y", 0, kNone, 1, 5},
        {"ab c1", "%a+%d", 0, kNone, 3, 5},
        {"aab aac", "(a+)c", 0, kNone, 4, 7},
        {"aab aac", "()a-c", 0, kNone, 4, 7},
        {"abab", "(a)b%1", 0, kNone, 0, 3},
        {"bbab", "[ab]-ab$", 0, kNone, 0, 4},
        {"<a><b>", "<.->", 0, kNone, 0, 3},
        {"<a><b>", "<.*>", 0, kNone, 0, 6},
        {"key = value", "%w+%s*=%s*%w+", 0, kNone, 0, 11},
        {"10.0.0.1", "(%d+%.%d+%.%d+%.%d+)$", 0, kNone, 0, 8},
        {"host10.0.0.1", "^(%d+%.%d+%.%d+%.%d+)$", 0, kNone, -1, -1},
        // Anchors and positions at the end.
        {"abc", "c$", 0, kNone, 2, 3},
        {"abc", "b$", 0, 2, 1, 2},
        {"abc", "$", 3, kNone, 3, 3},
        {"abc", ".", 3, kNone, -1, -1},
        {"abc", "", 0, kNone, 0, 0},
        {"abc", "a", 4, kNone, -1, -1},
        {"abc", "a", 2, 1, -1, -1},
        // The empty string is a text of no bytes: what matches empty text
        // matches it at 0..0.
        {"", "", 0, kNone, 0, 0},
        {"", "^$", 0, kNone, 0, 0},
        {"", "^%s*$", 0, kNone, 0, 0},
        {"", ".*", 0, kNone, 0, 0},
        {"", "()", 0, kNone, 0, 0},
        {"", "^(.-)%s*$", 0, kNone, 0, 0},
        {"", ".", 0, kNone, -1, -1},
        {"", "x?y", 0, kNone, -1, -1},
        {"", "", 1, kNone, -1, -1},
        // Captures and back-references.
        {"abc", "()b", 0, kNone, 1, 2},
        {"abcabc", "(abc)%1", 0, kNone, 0, 6},
        {"abxab", "(ab)x%1", 0, kNone, 0, 5},
        {"say 'hi' now", "(['\"]).-%1", 0, kNone, 4, 8},
        {"aXbXc", "(.)(X)%1%2", 0, kNone, -1, -1},
        {"aXaXc", "(.)(X)%1%2", 0, kNone, 0, 4},
        {"ab", "()%1b", 0, kNone, -1, -1}, // a position capture holds no text
        {"aa", "(a)%1", 0, 1, -1, -1},     // the repeat must fit in the range
        // Balanced runs.
        {"x(a(b)c)y", "%b()", 0, kNone, 1, 8},
        {"(((", "%b()", 0, kNone, -1, -1},
        {"x'ab'y", "%b''", 0, kNone, 1, 5},
        // Frontiers.
        {"THE (quick) fox", "%f[%a]%a+", 0, kNone, 0, 3},
        {"THE (quick) fox", "%f[%a]%a+", 1, kNone, 5, 10},
        {"hello", "%f[%l]", 0, kNone, 0, 0},
        {"hello", "%f[%L]", 0, kNone, 5, 5},
        {"hello", "%f[%L]", 0, 3, -1, -1}, // the byte after the range is still 'l'
        // Look-behinds.
        {"foobar", "%f(foo)bar", 0, kNone, 3, 6},
        {"xbar", "%f(foo)bar", 0, kNone, -1, -1},
        {"aaa", "%f(a+)a", 0, kNone, 1, 2},
        {"ab12", "%f(%a)%d", 0, kNone, 2, 3},
        {"x)y", "%f(%))y", 0, kNone, 2, 3},
        {"a(b)c", "%f(%b())c", 0, kNone, 4, 5},
        {"ab", "%f()b", 0, kNone, 1, 2},
    };
    for (const Case& c : aCases)
    {
        const String s = Bytes(c.sText);
        // No case expects position 77, so an output that was not written cannot pass for a match.
        uint32 iStart = 77, iEnd = 77;
        const bool bFound = s.FindFirstMatching(c.pPattern, iStart, iEnd, c.iStart, c.iEnd);
        EXPECT_EQ(c.iMatchStart >= 0, bFound) << "'" << c.sText << "' / '" << c.pPattern << "'";
        if (bFound && c.iMatchStart >= 0)
        {
            EXPECT_EQ((uint32)c.iMatchStart, iStart) << "'" << c.sText << "' / '" << c.pPattern << "'";
            EXPECT_EQ((uint32)c.iMatchEnd, iEnd) << "'" << c.sText << "' / '" << c.pPattern << "'";
        }
    }
    // These patterns are all well formed, including those that find nothing, so not one of them
    // may log.
    EXPECT_TRUE(LogRecorder::Warnings().empty());
    EXPECT_TRUE(LogRecorder::Errors().empty());
    uint32 a, b;
    EXPECT_FALSE(String("abc").FindFirstMatching(nullptr, a, b));
}

TEST_F(StringPattern, MalformedPatternsWarnOnceAndEndTheSearch)
{
    struct Case
    {
        const char *pText, *pPattern, *pWarning;
        // The search stops at the first warning. "[a" on "abc" would otherwise warn again from
        // each further start position. "^b)" is tried only at 0, where 'b' does not match 'a', so
        // its stray bracket is not reached and nothing is logged.
        size_t iWarnings; // one when an attempt reaches the fault
        bool bFound;
    };
    // In "[%]" the '%' makes the bracket an ordinary member, so the set stays open; in "%f([)]"
    // the ')' likewise belongs to the set. "(a%1)" refers to a capture that is still open, which
    // counts as an invalid index.
    const Case aCases[] = {
        {"abc", "c%", "malformed pattern (ends with `%')", 1, false},
        {"abc", "[a", "malformed pattern (missing `]')", 1, false},
        {"abc", "[%]", "malformed pattern (missing `]')", 1, false},
        {"abc", "%fa", "missing `[' or `(' after `%f' in pattern", 1, false},
        {"abc", "%f", "missing `[' or `(' after `%f' in pattern", 1, false},
        {"abc", "%f(a", "malformed pattern (missing `)')", 1, false},
        {"abc", "%f([)]", "malformed pattern (missing `)')", 1, false},
        {"abc", "%b", "unbalanced pattern", 1, false},
        {"abc", "%bx", "unbalanced pattern", 1, false},
        {"abc", "%1", "invalid capture index", 1, false},
        {"abc", "(a%1)", "invalid capture index", 1, false},
        {"abc", "(a)%2", "invalid capture index", 1, false},
        {"abc", "b)", "invalid capture index", 1, false},
        // Only an attempt that reaches the fault warns, and ends the search.
        {"abc", "^b)", nullptr, 0, false},
        {"xab", "a%1", "invalid capture index", 1, false},
        {"xaa", "a)", "invalid capture index", 1, false},
    };
    for (const Case& c : aCases)
    {
        LogRecorder::Warnings().clear();
        uint32 a, b;
        EXPECT_EQ(c.bFound, String(c.pText).FindFirstMatching(c.pPattern, a, b)) << c.pPattern;
        // Stops here on a wrong count, because the loop below would pass without checking anything
        // if the list were empty.
        ASSERT_EQ(c.iWarnings, LogRecorder::Warnings().size()) << c.pPattern;
        for (const std::string& s : LogRecorder::Warnings()) EXPECT_EQ(c.pWarning, s) << c.pPattern;
    }

    // The 33rd capture is one too many; 32 are fine.
    std::string sPattern;
    // Each "()" stores a position and uses up no text, so all 32 sit at 0 and the 'x' after them
    // still matches.
    for (int i = 0; i < 32; i++) sPattern += "()";
    uint32 a = 0, b = 0;
    LogRecorder::Warnings().clear();
    EXPECT_TRUE(String("x").FindFirstMatching((sPattern + "x").c_str(), a, b));
    EXPECT_TRUE(LogRecorder::Warnings().empty());
    EXPECT_FALSE(String("x").FindFirstMatching((sPattern + "()x").c_str(), a, b));
    ASSERT_EQ(1u, LogRecorder::Warnings().size());
    EXPECT_EQ("too many captures", LogRecorder::Warnings()[0]);
}

TEST_F(StringPattern, PathologicalPatternsFailWithAnError)
{
    String oText;
    for (int i = 0; i < 40; i++) oText += 'a';
    uint32 a, b;

    // Deep: one nested call per quantified item.
    std::string sDeep;
    for (int i = 0; i < 100000; i++) sDeep += "a*";
    // The limit on nesting has to stop this with an error before the calls use up the stack.
    EXPECT_FALSE(oText.FindFirstMatching(sDeep.c_str(), a, b));
    ASSERT_EQ(1u, LogRecorder::Errors().size());
    EXPECT_EQ("pattern too complex", LogRecorder::Errors()[0]);

    // Costly: nested backtracking over a text that never ends the match.
    LogRecorder::Errors().clear();
    // The text has no 'x', so each way to share out its bytes among the ten runs could be tried.
    // From the first position alone that is 50 over 10, about 10 billion ways for 40 bytes, so the
    // search has to give up by itself.
    EXPECT_FALSE(oText.FindFirstMatching("(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)x", a, b));
    ASSERT_EQ(1u, LogRecorder::Errors().size());
    EXPECT_EQ("pattern too complex", LogRecorder::Errors()[0]);

    // The allowance grows with the text, not past exponential backtracking.
    LogRecorder::Errors().clear();
    const String oLonger(std::string(2000, 'a').c_str());
    EXPECT_FALSE(oLonger.FindFirstMatching("(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)(.-)x", a, b));
    ASSERT_EQ(1u, LogRecorder::Errors().size());
    EXPECT_EQ("pattern too complex", LogRecorder::Errors()[0]);

    // A long pattern that backtracks gives up within a budget that follows
    // the text alone, not the text times the pattern.
    std::string sLongBacktracking;
    for (int i = 0; i < 10; i++) sLongBacktracking += "(.-)";
    // Ten groups of 4 bytes, 3,960 letters and the 'x' make 4,001. Because the text is all 'a',
    // the long literal part matches almost to its end before the 'x' fails, which makes each
    // attempt as dear as possible.
    sLongBacktracking += std::string(3960, 'a') + "x";
    ASSERT_EQ(4001u, sLongBacktracking.size());
    for (const uint32 iTextBytes : {256u << 10, 8u << 20})
    {
        LogRecorder::Errors().clear();
        const String oLarge(std::string(iTextBytes, 'a').c_str());
        EXPECT_FALSE(oLarge.FindFirstMatching(sLongBacktracking.c_str(), a, b)) << iTextBytes;
        ASSERT_EQ(1u, LogRecorder::Errors().size()) << iTextBytes;
        EXPECT_EQ("pattern too complex", LogRecorder::Errors()[0]);
    }

    // A long but flat pattern is fine.
    std::string sFlat(5000, 'a');
    String oFlat(sFlat.c_str());
    EXPECT_TRUE(oFlat.FindFirstMatching(sFlat.c_str(), a, b));
    // Plain single bytes add neither nesting nor backtracking, so 5,000 of them stay within both
    // limits.
    EXPECT_EQ(5000u, b);
    EXPECT_TRUE(LogRecorder::Warnings().empty());
}

// Searches whose work is linear in the text finish however large the text:
// the blank-line test and the trim idiom over megabytes of prose.
TEST_F(StringPattern, LinearSearchesFinishOnLargeTexts)
{
    std::string sProse;
    const char* const aWords[] = {"the ", "quick, ", "brown ", "fox\n", "jumps ", "over\t", "a ", "lazy ", "dog. "};
    // Steps of 7 through 9 words visit all of them (0, 7, 5, 3, 1, 8, ...) before repeating. Each
    // word ends in one white-space byte, so the runs of white space stay one byte long and "%s*"
    // costs little at each position.
    for (uint32 i = 0; sProse.size() < (8u << 20); i++) sProse += aWords[(i * 7) % 9];
    // The text now ends without white space. "%s*$" therefore matches only the empty run at the
    // very end, n..n, and the trim pattern covers the whole text.
    sProse += "end";
    const String oProse(sProse.c_str());
    const uint32 n = (uint32)sProse.size();
    const struct
    {
        const char* pPattern;
        uint32 iStart, iEnd;
    } aCases[] = {
        {"%s*$", n, n},
        {"^%s*(.-)%s*$", 0, n},
    };
    for (const auto& c : aCases)
    {
        uint32 a = 0, b = 0;
        ASSERT_TRUE(oProse.FindFirstMatching(c.pPattern, a, b)) << c.pPattern;
        EXPECT_EQ(c.iStart, a) << c.pPattern;
        EXPECT_EQ(c.iEnd, b) << c.pPattern;
    }
    EXPECT_TRUE(LogRecorder::Errors().empty());
}

// The work budget follows the bytes really compared, and lets every search
// whose work is linear in the text finish: ordinary searches over 1 MiB and
// 8 MiB find their match (or none, without an error), runaways give up with
// one error.
TEST_F(StringPattern, BudgetCountsWorkAndLetsLinearSearchesFinish)
{
    // Words of a fixed length, blank-separated, then a tail.
    const auto Words = [](uint32 iBytes, uint32 iWord, const char* pTail)
    {
        std::string s;
        s.reserve(iBytes + 128);
        // A word and its blank are added only while the text stays shorter than iBytes, so the
        // tail comes on top of that size. The words hold lower-case letters only, so the '_',
        // digits and '@' of a tail cannot turn up earlier.
        for (uint32 i = 0; s.size() + iWord + 1 < iBytes; i++)
        {
            for (uint32 k = 0; k < iWord; k++) s += (char)('a' + (i + k) % 26);
            s += ' ';
        }
        return s + pTail;
    };
    // A set of 3,999 bytes that holds the lower-case letters and '_'.
    std::string sBigSet = "[";
    while (sBigSet.size() < 3997) sBigSet += "a-z";
    // One bracket and 1,332 ranges of 3 bytes make exactly 3,997, so the cut takes nothing away
    // and "_]" brings the set to 3,999 bytes.
    sBigSet = sBigSet.substr(0, 3997) + "_]";
    // A set of 251 single bytes, without 'x'.
    std::string sSet256 = "[";
    // Zero is left out because the pattern is passed as a C text, and the four marks because they
    // can have a meaning of their own inside a set.
    for (int c = 1; c < 256; c++)
        if (c != ']' && c != '^' && c != '%' && c != '-' && c != 'x') sSet256 += (char)c;
    sSet256 += "]";

    enum Outcome
    {
        kTail,    // matches the last iTail bytes but iTailEnd
        kWhole,   // matches the whole text
        kNoMatch, // finds nothing, without an error
        kGivesUp  // "pattern too complex"
    };
    struct Case
    {
        const char* pName;
        // A function instead of a finished text: each case builds its text for the size under test
        // and drops it again, so the large texts do not all exist at once.
        std::function<std::string(uint32)> oText;
        std::string sPattern;
        Outcome eOutcome;
        // Distances from the end of the text, so one row serves both sizes. "user_1@host" has 11
        // bytes and the match "user_1@" leaves out the last 4, giving n - 11 to n - 4.
        uint32 iTail, iTailEnd;
    };
    // "^(.*)%1$" appears with both outcomes. On equal bytes the greedy run shrinks to n / 2, where
    // the repeat fits for the first time and reaches the end. With a final 'b' it must shrink on
    // to nothing, and comparing the repeat at each length adds up to about n * n / 8 bytes, far
    // beyond a linear budget.
    const Case aCases[] = {
        {"address after 32-byte words", [&](uint32 n) { return Words(n, 32, "user_1@host"); }, "[%w_]+@", kTail, 11,
         4},
        {"address after 64-byte words", [&](uint32 n) { return Words(n, 64, "user_1@host"); }, "[%w_]+@", kTail, 11,
         4},
        {"captured name before @", [&](uint32 n) { return Words(n, 64, "user_1@host"); }, "(%w+)_1@", kTail, 11, 4},
        {"position capture and word", [&](uint32 n) { return Words(n, 64, "user_1@host"); }, "()[%w_]+@", kTail, 11,
         4},
        {"4,000-byte set", [&](uint32 n) { return Words(n, 64, "user_x!"); }, sBigSet + "+!", kTail, 7, 0},
        {"no @ at all", [&](uint32 n) { return Words(n, 64, "user"); }, "[%w_]+@", kNoMatch, 0, 0},
        {"lazy run that never ends", [&](uint32 n) { return Words(n, 32, "end"); }, ".-!", kNoMatch, 0, 0},
        {"greedy run that never ends", [&](uint32 n) { return Words(n, 32, "end"); }, ".*!", kNoMatch, 0, 0},
        {"repeat of the first half", [](uint32 n) { return std::string(n / 2, 'q') + std::string(n / 2, 'q'); },
         "^(.*)%1$", kWhole, 0, 0},
        {"runaway back-reference", [](uint32 n) { return std::string(n - 1, 'a') + "b"; }, "^(.*)%1$", kGivesUp, 0,
         0},
        {"runaway nested lazy runs", [](uint32 n) { return std::string(n, 'a'); }, "(.-)(.-)(.-)x", kGivesUp, 0, 0},
        {"runaway over a 4,000-byte set", [](uint32 n) { return std::string(n, 'a'); },
         sBigSet + "*" + sBigSet + "*x", kGivesUp, 0, 0},
        {"runaway over a 256-byte set", [](uint32 n) { return std::string(n, 'a'); }, sSet256 + "*" + sSet256 + "*x",
         kGivesUp, 0, 0},
        {"runaway look-behind", [](uint32 n) { return std::string(n, 'a'); }, "%f(.*b)a", kGivesUp, 0, 0},
        {"runaway empty look-behinds", [](uint32 n) { return std::string(n, 'a'); }, "%f(%f()b)", kGivesUp, 0, 0},
    };
    for (const uint32 iBytes : {1u << 20, 8u << 20})
    {
        for (const Case& c : aCases)
        {
            // The list is checked for each case, so an expected error from the case before must
            // not remain in it.
            LogRecorder::Errors().clear();
            const std::string sText = c.oText(iBytes);
            const String oText(sText.c_str());
            const uint32 n = (uint32)sText.size();
            uint32 a = 77, b = 77;
            const bool bFound = oText.FindFirstMatching(c.sPattern.c_str(), a, b);
            const std::string sWhat = std::string(c.pName) + " over " + std::to_string(iBytes);
            switch (c.eOutcome)
            {
            case kGivesUp:
                EXPECT_FALSE(bFound) << sWhat;
                ASSERT_EQ(1u, LogRecorder::Errors().size()) << sWhat;
                EXPECT_EQ("pattern too complex", LogRecorder::Errors()[0]) << sWhat;
                // Skips the check below the switch, which demands an empty error list from the
                // other outcomes.
                continue;
            case kNoMatch:
                EXPECT_FALSE(bFound) << sWhat;
                break;
            case kWhole:
                ASSERT_TRUE(bFound) << sWhat;
                EXPECT_EQ(0u, a) << sWhat;
                EXPECT_EQ(n, b) << sWhat;
                break;
            case kTail:
                ASSERT_TRUE(bFound) << sWhat;
                EXPECT_EQ(n - c.iTail, a) << sWhat;
                EXPECT_EQ(n - c.iTailEnd, b) << sWhat;
                break;
            }
            EXPECT_TRUE(LogRecorder::Errors().empty()) << sWhat;
        }
    }
}

//------------------------------------------------------------------------------
// Extraction
//------------------------------------------------------------------------------
TEST(String, LeftMidRightCutAtTheEnd)
{
    const String s("abcdef");
    EXPECT_EQ("abc", Text(s.Left(3)));
    EXPECT_EQ("abcdef", Text(s.Left(99)));
    EXPECT_EQ(0u, s.Left(0).GetLength());
    EXPECT_EQ("cd", Text(s.Mid(2, 2)));
    // A count that reaches past the end is cut to what is there; a start at or past the end gives
    // an empty string, as the next two lines show.
    EXPECT_EQ("ef", Text(s.Mid(4, 99)));
    EXPECT_EQ(0u, s.Mid(6, 1).GetLength());
    EXPECT_EQ(0u, s.Mid(99, 1).GetLength());
    EXPECT_EQ("ef", Text(s.Right(2)));
    EXPECT_EQ("abcdef", Text(s.Right(99)));
    EXPECT_EQ(0u, s.Right(0).GetLength());
    EXPECT_EQ(0u, String().Left(3).GetLength());
}

TEST(String, SlashSplitting)
{
    struct Case
    {
        const char* pText;
        // bWithoutSlash drops the slash from the directory part. bEmptyIfNone matters only to
        // TrimAfterLastSlash and only when there is no slash: "name" then comes back empty instead
        // of whole.
        bool bWithoutSlash, bEmptyIfNone;
        const char *pTrimmed, *pDirectory, *pName; // null directory: no slash
    };
    const Case aCases[] = {
        {"a/b/c.txt", false, false, "a/b/", "a/b/", "c.txt"},
        {"a/b/c.txt", true, false, "a/b", "a/b", "c.txt"},
        {"/c", true, false, "", "", "c"},
        {"dir/", false, false, "dir/", "dir/", ""},
        {"name", false, false, "name", nullptr, nullptr},
        {"name", false, true, "", nullptr, nullptr},
        {"", false, false, "", nullptr, nullptr},
    };
    for (const Case& c : aCases)
    {
        const String s(c.pText);
        EXPECT_EQ(c.pTrimmed, Text(s.TrimAfterLastSlash(c.bWithoutSlash, c.bEmptyIfNone))) << c.pText;
        // Without a slash the split answers false and must leave both outputs alone; this text
        // shows whether it did.
        String oDir("untouched"), oName("untouched");
        EXPECT_EQ(c.pDirectory != nullptr, s.SplitAfterLastSlash(oDir, oName, c.bWithoutSlash)) << c.pText;
        EXPECT_EQ(c.pDirectory ? c.pDirectory : "untouched", Text(oDir)) << c.pText;
        EXPECT_EQ(c.pName ? c.pName : "untouched", Text(oName)) << c.pText;
    }
    String oPath("x/y"), oName;
    // The source is also the directory output, so the name has to be taken from it before the
    // directory is written.
    EXPECT_TRUE(oPath.SplitAfterLastSlash(oPath, oName));
    EXPECT_EQ("x/", Text(oPath));
    EXPECT_EQ("y", Text(oName));
}

//------------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------------
TEST(String, InPlaceEdits)
{
    QelTest::MemoryCheck oCheck;
    {
        String s("a.b.c");
        s.Replace('.', '/');
        EXPECT_EQ("a/b/c", Text(s));
        // Only ASCII letters are lowered; the byte 0xC9 has to stay as it is.
        s = "MiXeD \xC9";
        s.ToLower();
        EXPECT_EQ("mixed \xC9", Text(s));
        s = "abc";
        s.Reverse();
        EXPECT_EQ("cba", Text(s));
        String oEmpty;
        // The calls can be chained because each returns the string itself, and on an empty string
        // all three do nothing.
        oEmpty.Reverse().ToLower().Replace('a', 'b');
        EXPECT_EQ(0u, oEmpty.GetLength());

        // Longer than the old 2,048-byte scratch buffer: reversed whole.
        std::string sLong;
        for (int i = 0; i < 5000; i++) sLong += (char)('a' + i % 26);
        String oLong(sLong.c_str());
        oLong.Reverse();
        EXPECT_EQ(std::string(sLong.rbegin(), sLong.rend()), Text(oLong));

        struct Case
        {
            // The ending is laid over the text from the back and the length stays: "pvr" over
            // "image.tpl" gives "image.pvr", and of "xyz" only "yz" fits over "ab". Where the text
            // or the ending has a single character, the text stays unchanged.
            const char *pText, *pEnding, *pResult;
        };
        const Case aCases[] = {
            {"image.tpl", "pvr", "image.pvr"},
            {"ab", "xyz", "yz"},
            {"a", "xy", "a"},
            {"abc", "z", "abc"},
            {"", "xy", ""},
        };
        for (const Case& c : aCases)
        {
            String t(c.pText);
            t.ReplaceEndChars(String(c.pEnding));
            EXPECT_EQ(c.pResult, Text(t)) << c.pText << " / " << c.pEnding;
        }
    }
    oCheck.Expect();
}

TEST(String, TrimRemoveInsert)
{
    QelTest::MemoryCheck oCheck;
    {
        struct Case
        {
            // pSet is a set of bytes to strip, in any order and number; null or empty strips
            // nothing. pLeft and pRight are the results of trimming one side only, so white space
            // inside the text and at the other end remains.
            const char *pText, *pSet, *pLeft, *pRight;
        };
        const Case aCases[] = {
            {"a \t ", " \t", "a \t ", "a"},
            {"   ", " ", "", ""},
            {" \ta b\t ", " \t", "a b\t ", " \ta b"},
            {"abc", nullptr, "abc", "abc"},
            {"abc", "", "abc", "abc"},
            {"", " ", "", ""},
        };
        for (const Case& c : aCases)
        {
            String l(c.pText), r(c.pText);
            l.TrimLeft(c.pSet);
            r.TrimRight(c.pSet);
            EXPECT_EQ(c.pLeft, Text(l)) << "'" << c.pText << "'";
            EXPECT_EQ(c.pRight, Text(r)) << "'" << c.pText << "'";
            if (!*c.pLeft)
            {
                // A string trimmed to nothing must have length 0, not 1 for a lone terminator,
                // which the text comparison above cannot tell apart.
                EXPECT_EQ(0u, l.GetLength());
            }
        }

        String s("abcdef");
        s.RemoveData(1, 2);
        EXPECT_EQ("adef", Text(s));
        EXPECT_EQ(5u, s.GetLength());
        // A count past the end is cut, so only the 'f' at 3 goes. A start past the end or a count
        // of 0, as below, changes nothing.
        s.RemoveData(3, 99);
        EXPECT_EQ("ade", Text(s));
        s.RemoveData(9, 1);
        s.RemoveData(0, 0);
        EXPECT_EQ("ade", Text(s));
        s.RemoveData(0, 3);
        EXPECT_EQ(0u, s.GetLength());

        s = "ad";
        s.InsertData(String("bc"), 1);
        EXPECT_EQ("abcd", Text(s));
        s.InsertData(String(">"), 0);
        // A position past the end means the end, so the text is appended.
        s.InsertData(String("<"), 99);
        EXPECT_EQ(">abcd<", Text(s));
        s.InsertData(String(), 2);
        EXPECT_EQ(">abcd<", Text(s));
        // The string is inserted into itself: '>' stays in front, the old six characters follow,
        // then the remaining "abcd<". The old text must stay readable until the new one is
        // complete.
        s.InsertData(s, 1);
        EXPECT_EQ(">>abcd<abcd<", Text(s));
        String e;
        e.InsertData(String("xy"), 5);
        EXPECT_EQ("xy", Text(e));
    }
    oCheck.Expect();
}

TEST(String, ReplaceSubstrings)
{
    struct Case
    {
        const char *pText, *pFrom, *pTo;
        // With bKeep, an occurrence that touches one of pSeparators on either side is left alone.
        // In "ab ab,abab" with ',' the ones next to the comma stay, while the first, followed by a
        // blank, and the last, between 'b' and the end, are replaced.
        bool bKeep;
        const char *pSeparators, *pResult;
    };
    // The text is read from left to right and a replaced part is not read again: "aaa" with "aa"
    // to "b" gives "ba". An empty pFrom replaces nothing.
    const Case aCases[] = {
        {"abcab", "ab", "X", false, "", "XcX"},
        {"abcab", "ab", "X", true, "c", "abcab"},
        {"ab ab,abab", "ab", "X", true, ",", "X ab,abX"},
        {"aaa", "a", "", false, "", ""},
        {"aaa", "aa", "b", false, "", "ba"},
        {"aaab", "aab", "X", false, "", "aX"}, // an occurrence inside a partial match is found
        {"abc", "", "X", false, "", "abc"},
        {"abc", "abcd", "X", false, "", "abc"},
        {"a.b.c", ".", "::", false, "", "a::b::c"},
        {"abc", "x", "y", false, "", "abc"},
    };
    for (const Case& c : aCases)
    {
        String s(c.pText);
        s.Replace(String(c.pFrom), String(c.pTo), c.bKeep, String(c.pSeparators));
        EXPECT_EQ(c.pResult, Text(s)) << c.pText << " / " << c.pFrom;
    }
    String s("abab");
    // An argument may be the string being changed, first as the text to find, then as the
    // replacement: "ab" with 'b' replaced by "ab" gives "aab".
    s.Replace(s, String("x"));
    EXPECT_EQ("x", Text(s));
    s = "ab";
    s.Replace(String("b"), s);
    EXPECT_EQ("aab", Text(s));
}

//------------------------------------------------------------------------------
// URL and HTML encoding
//------------------------------------------------------------------------------
TEST(String, URLEncoding)
{
    struct Case
    {
        // Only ASCII letters and digits stay as they are; a blank becomes '+' and other bytes '%'
        // with two upper-case hex digits, including '-', '_', '.' and '~', which many encoders
        // leave alone.
        std::string sPlain, sEncoded;
    };
    const Case aCases[] = {
        {"a b&c", "a+b%26c"},
        {"AZaz09", "AZaz09"},
        {"\xE9/~-_.", "%E9%2F%7E%2D%5F%2E"},
        {"", ""},
    };
    for (const Case& c : aCases)
    {
        String s = Bytes(c.sPlain);
        EXPECT_EQ(c.sEncoded, Text(s.URLEncode()));
        EXPECT_EQ(c.sPlain, Text(s.URLDecode()));
    }
    struct Decode
    {
        // Hex digits may have either case. An incomplete or wrong escape stays as it is, and "%00"
        // is dropped so that no zero byte enters the text. The result is not decoded again:
        // "%2541" gives "%41", not "A".
        const char* pEncoded;
        std::string sPlain;
    };
    const Decode aDecodes[] = {
        {"a+", "a "},         {"%41%4a%4A", "AJJ"}, {"%", "%"},     {"%4", "%4"},     {"x%4", "x%4"},
        {"%zz%4g", "%zz%4g"}, {"a%00b", "ab"},      {"%%41", "%A"}, {"100%", "100%"}, {"%2541", "%41"},
    };
    for (const Decode& c : aDecodes)
    {
        String s(c.pEncoded);
        EXPECT_EQ(c.sPlain, Text(s.URLDecode())) << c.pEncoded;
    }
}

TEST(String, HTMLEncoding)
{
    struct Case
    {
        // In a run of blanks each second one becomes &#160;, since a browser would fold plain
        // blanks into one. An '&' is encoded only before '#', where it could be taken for a
        // numeric reference. Some high bytes, such as 0xA4 and 0xD0, pass through unchanged.
        std::string sPlain, sEncoded;
    };
    const Case aCases[] = {
        {"a  b", "a &#160;b"},
        {"a   b", "a &#160; b"},
        {"<\xE9>", "&#60;&#233;&#62;"},
        {"\"q\"", "&#34;q&#34;"},
        {"a&b &#1", "a&b &#38;#1"},
        {"\x80\x96", "&#8364;&#8211;"},
        {"\xA1\xA4\xA5\xBF\xC0\xD0\xD7\xDF\xF0\xF7\xFF",
         "&#161;\xA4&#165;&#191;&#192;\xD0\xD7&#223;\xF0&#247;&#255;"},
        {"plain 09", "plain 09"},
    };
    for (const Case& c : aCases)
    {
        String s = Bytes(c.sPlain);
        EXPECT_EQ(c.sEncoded, Text(s.HTMLEncode())) << c.sPlain;
    }

    // Every byte the encoder turns into a reference decodes back to its code
    // point in UTF-8.
    for (int i = 128; i < 256; i++)
    {
        String s = Bytes(std::string(1, (char)i));
        s.HTMLEncode();
        // One byte left means the encoder did not replace it, so there is no reference to decode.
        if (Text(s).size() == 1) continue;
        s.HTMLDecode();
        // As in Windows-1252, 0x80 is the euro sign (8364) and 0x96 the en dash (8211); the other
        // bytes here have their own value as code point.
        const uint32 iCode = i == 0x80 ? 8364 : i == 0x96 ? 8211 : (uint32)i;
        std::string sUtf8;
        // Code points below 0x800 take two bytes in UTF-8, the two special ones three. 233 gives
        // 0xC3 0xA9, and 8364 gives 0xE2 0x82 0xAC.
        if (iCode < 0x800)
            sUtf8 = {(char)(0xC0 | (iCode >> 6)), (char)(0x80 | (iCode & 0x3F))};
        else
            sUtf8 = {(char)(0xE0 | (iCode >> 12)), (char)(0x80 | ((iCode >> 6) & 0x3F)),
                     (char)(0x80 | (iCode & 0x3F))};
        EXPECT_EQ(sUtf8, Text(s)) << i;
    }
}

TEST(String, HTMLDecoding)
{
    struct Case
    {
        // A name decodes to one byte but a number to UTF-8, so "&eacute;" and "&#233;" give
        // different bytes. Unknown names stay, while a numeric reference without a usable decimal
        // value, such as "&#x41;" or "&#0;", disappears. Names depend on case, and decoding runs
        // once: "&amp;lt;" ends as "&lt;".
        const char* pEncoded;
        std::string sPlain;
    };
    const Case aCases[] = {
        {"&eacute;", "\xE9"},
        {"&#233;", "\xC3\xA9"},
        {"&nosuch;", "&nosuch;"},
        {"&#x41;", ""},
        {"&#0;x", "x"},
        {"&#;", ""},
        {"&#65;&#8364;", "A\xE2\x82\xAC"},
        {"&#99999;", "\xF0\x98\x9A\x9F"},
        {"a &amp; b", "a & b"},
        {"&amp;lt;", "&lt;"},
        {"&&amp;", "&&"},
        {"&lt;&gt;&quot;&nbsp;&euro;&mdash;", "<>\" \x80\x96"},
        {"&Aacute;&middot;&plusmn;", "\xC1\xB7\xB1"},
        {"&Aacute", "&Aacute"},
        {"&toolongname;", "&toolongname;"}, // the ';' is beyond the seven bytes after '&'
        {"&#123456;", "&#123456;"},
        {"&", "&"},
        {"x&", "x&"},
        {"&AMP;", "&AMP;"},
    };
    for (const Case& c : aCases)
    {
        String s(c.pEncoded);
        EXPECT_EQ(c.sPlain, Text(s.HTMLDecode())) << c.pEncoded;
    }

    // The whole table of names, each to its byte.
    struct Named
    {
        const char* pName;
        int iByte;
    };
    const Named aNames[] = {
        {"reg", 174},    {"yen", 165},    {"copy", 169},   {"sect", 167},   {"cent", 162},   {"para", 182},
        {"micro", 181},  {"pound", 163},  {"iexcl", 161},  {"laquo", 171},  {"raquo", 187},  {"iquest", 191},
        {"divide", 247}, {"middot", 183}, {"plusmn", 177}, {"szlig", 223},  {"AElig", 198},  {"aelig", 230},
        {"Auml", 196},   {"Ouml", 214},   {"Uuml", 220},   {"Euml", 203},   {"Iuml", 207},   {"auml", 228},
        {"ouml", 246},   {"uuml", 252},   {"euml", 235},   {"iuml", 239},   {"yuml", 255},   {"Acirc", 194},
        {"Ecirc", 202},  {"Icirc", 206},  {"Ocirc", 212},  {"Ucirc", 219},  {"acirc", 226},  {"ecirc", 234},
        {"icirc", 238},  {"ocirc", 244},  {"ucirc", 251},  {"Aring", 197},  {"aring", 229},  {"Aacute", 193},
        {"Eacute", 201}, {"Iacute", 205}, {"Oacute", 211}, {"Uacute", 218}, {"aacute", 225}, {"eacute", 233},
        {"iacute", 237}, {"oacute", 243}, {"uacute", 250}, {"Agrave", 192}, {"Egrave", 200}, {"Igrave", 204},
        {"Ograve", 210}, {"Ugrave", 217}, {"agrave", 224}, {"egrave", 232}, {"igrave", 236}, {"ograve", 242},
        {"ugrave", 249}, {"Atilde", 195}, {"Ntilde", 209}, {"Otilde", 213}, {"atilde", 227}, {"ntilde", 241},
        {"otilde", 245}, {"Ccedil", 199}, {"ccedil", 231}, {"Oslash", 216}, {"oslash", 248},
    };
    for (const Named& n : aNames)
    {
        // The brackets on both sides show that exactly the reference is replaced and its
        // neighbours stay.
        String s((std::string("<&") + n.pName + ";>").c_str());
        EXPECT_EQ(std::string("<") + (char)n.iByte + ">", Text(s.HTMLDecode())) << n.pName;
    }
}

//------------------------------------------------------------------------------
// Conversions
//------------------------------------------------------------------------------
TEST(String, NumberAndBooleanTexts)
{
    struct Case
    {
        const char* pText;
        int iBoolean;  // -1: not a boolean, else the value
        // Wider than the parsed value so that -1 can stand beside the full uint32 range. Numbers
        // too large end at 0xFFFFFFFF, as "99999999999" does, and only a lower-case "0x" with
        // digits after it starts a hex number.
        int64 iUint;   // -1: not an unsigned number
        // Without an out value IsFloat checks only which bytes occur, so "5-2" passes here; asked
        // for the value, it has to parse the text and refuses it.
        bool bIsFloat; // without an out value: only the bytes are checked
        bool bFloat;   // parsed
        float fValue;
    };
    const Case aCases[] = {
        {"true", 1, -1, false, false, 0},
        {"false", 0, -1, false, false, 0},
        {"True", -1, -1, false, false, 0},
        {"42", -1, 42, true, true, 42.0f},
        {"0x1F", -1, 31, false, false, 0},
        {"0xff", -1, 255, false, false, 0},
        {"0x", -1, -1, false, false, 0},
        {"0X1F", -1, -1, false, false, 0},
        {"-1", -1, -1, true, true, -1.0f},
        {"99999999999", -1, 0xFFFFFFFF, true, true, 99999999999.0f},
        {"1.25", -1, -1, true, true, 1.25f},
        {"-2.5e3", -1, -1, true, true, -2500.0f},
        {"+2.5E-1", -1, -1, true, true, 0.25f},
        {"5-2", -1, -1, true, false, 0},
        {"0-2", -1, -1, true, true, -2.0f},
        {".5", -1, -1, true, true, 0.5f},
        {"1e99999999999", -1, -1, true, true, HUGE_VALF},
        {"1x", -1, -1, false, false, 0},
        {"", -1, -1, false, false, 0},
    };
    for (const Case& c : aCases)
    {
        const String s(c.pText);
        bool b = false;
        EXPECT_EQ(c.iBoolean >= 0, s.IsBoolean(&b)) << c.pText;
        if (c.iBoolean >= 0)
        {
            EXPECT_EQ(c.iBoolean == 1, b) << c.pText;
        }
        // The out value is optional, and leaving it out must not change the answer for a boolean
        // or an unsigned number.
        EXPECT_EQ(c.iBoolean >= 0, s.IsBoolean(nullptr)) << c.pText;

        uint32 i = 7;
        EXPECT_EQ(c.iUint >= 0, s.IsUint(&i)) << c.pText;
        if (c.iUint >= 0)
        {
            EXPECT_EQ((uint32)c.iUint, i) << c.pText;
        }
        EXPECT_EQ(c.iUint >= 0, s.IsUint(nullptr)) << c.pText;

        EXPECT_EQ(c.bIsFloat, s.IsFloat(nullptr)) << c.pText;
        float f = 7.0f;
        EXPECT_EQ(c.bFloat, s.IsFloat(&f)) << c.pText;
        if (c.bFloat)
        {
            // Compares with a small tolerance for rounding; an overflow such as "1e99999999999" is
            // accepted and gives infinity, which equals HUGE_VALF.
            EXPECT_FLOAT_EQ(c.fValue, f) << c.pText;
        }
    }
}

//------------------------------------------------------------------------------
// Formatting
//------------------------------------------------------------------------------
TEST(String, FormatTruncatesLongResults)
{
    String s;
    s.Format("%s-%d-%.2f", "x", 12, 0.5);
    EXPECT_EQ("x-12-0.50", Text(s));
    // The argument is the string's own buffer, so the result has to be complete before that buffer
    // is replaced.
    s.Format("[%s]", s.GetBuffer());
    EXPECT_EQ("[x-12-0.50]", Text(s));
    const std::string sLong(5000, 'q');
    s.Format("%s!", sLong.c_str());
    // The length counts the terminator, so kScratchSize - 1 characters are kept; the rest of the
    // 5,000 and the '!' are cut without a failure.
    EXPECT_EQ(String::kScratchSize, s.GetLength());
    EXPECT_EQ(sLong.substr(0, String::kScratchSize - 1), Text(s));
    // An empty result leaves an empty string of length 0, even though the string held a long text
    // before.
    s.Format("%s", "");
    EXPECT_EQ(0u, s.GetLength());
}
