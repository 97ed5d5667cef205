// The extension value: conversions, comparisons, truth, arithmetic, logic,
// concatenation and the string pool's ring.
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using QelX::AIVariable;

namespace
{

// Wraps SetHandleValue so that a handle can be written inside an expression, as the tables and
// comparisons below need.
AIVariable Handle(unsigned i)
{
    AIVariable v;
    v.SetHandleValue(i);
    return v;
}

// Each test starts with the ring's cursor where it wants it.
class QelXStringPool : public ::testing::Test
{
protected:
    // The cursor is static and shared by every AIVariable, so earlier concatenations would
    // otherwise move the offsets these tests expect.
    void SetUp() override { AIVariable::iStringPoolCursor = 0; }
    void TearDown() override { AIVariable::iStringPoolCursor = 0; }
};

} // namespace

TEST(QelXAIVariable, TextToNumber)
{
    const struct
    {
        // Spaces and tabs around a number are accepted, but other trailing characters are not, so
        // "3a" fails as a whole instead of giving 3. A hexadecimal text works: "0x10" is 16.
        const char* pText;
        float fNumber;
        bool bConverts;
    } aCases[] = {
        {"3", 3, true},        {"  3", 3, true},    {"3  ", 3, true},     {"3\t", 3, true}, {"-2.5e1", -25, true},
        {"3a", 0, false},      {"a3", 0, false},    {"", 0, false},       {" ", 0, false},  {"0x10", 16, true},
        {"1,5", 0, false},
    };
    for (const auto& c : aCases)
    {
        const AIVariable v(c.pText);
        EXPECT_EQ(c.fNumber, v.GetNumberValue()) << c.pText;
        // A failed conversion also reads as 0, so this second check is what separates "no number"
        // from a text that really means zero.
        EXPECT_EQ(c.bConverts, v.CanConvertToNumber()) << c.pText;
    }
    AIVariable oNil, oBool(true);
    EXPECT_EQ(0.0f, oNil.GetNumberValue());
    // A boolean does not count as 1 even when it is true; like nil and a handle it reads as 0.
    EXPECT_EQ(0.0f, oBool.GetNumberValue());
    EXPECT_EQ(0.0f, Handle(4).GetNumberValue());
    // A null text reads as the empty text.
    AIVariable oNull((const char*)nullptr);
    EXPECT_STREQ("", oNull.GetStringValue());
    EXPECT_FALSE(oNull.CanConvertToNumber());
}

TEST(QelXAIVariable, NumberToText)
{
    const struct
    {
        float f;
        // Texts carry six significant digits, so one third is cut to 0.333333 and a million turns
        // into exponent form, "1e+06".
        const char* pText;
    } aCases[] = {{3, "3"}, {0.5f, "0.5"}, {1000000, "1e+06"}, {-0.25f, "-0.25"}, {1.0f / 3.0f, "0.333333"}};
    for (const auto& c : aCases) EXPECT_STREQ(c.pText, AIVariable(c.f).GetStringValue()) << c.pText;
    AIVariable oNil, oBool(false);
    // Values with no text form answer with a null pointer, not an empty text, so a caller must
    // check before using the result as a string.
    EXPECT_EQ(nullptr, oNil.GetStringValue());
    EXPECT_EQ(nullptr, oBool.GetStringValue());
    EXPECT_EQ(nullptr, Handle(1).GetStringValue());
    EXPECT_TRUE(AIVariable(2.5f).CanConvertToString());
    EXPECT_FALSE(oBool.CanConvertToString());
}

TEST(QelXAIVariable, Truth)
{
    AIVariable oNil;
    const struct
    {
        const char* pWhat;
        AIVariable v;
        // As in Lua, nil and false are the only false values here; the number 0 and the empty text
        // count as true.
        bool bTrue;
    } aCases[] = {
        {"nil", oNil, false},        {"false", AIVariable(false), false}, {"true", AIVariable(true), true},
        {"0", AIVariable(0), true},  {"empty text", AIVariable(""), true}, {"handle", Handle(1), true},
    };
    for (const auto& c : aCases)
    {
        EXPECT_EQ(c.bTrue, c.v.GetBooleanValue()) << c.pWhat;
        EXPECT_EQ(c.bTrue, (bool)c.v) << c.pWhat;
    }
}

TEST(QelXAIVariable, Comparisons)
{
    AIVariable oNil, oNil2;
    const AIVariable oTwoText("2");
    EXPECT_TRUE(oTwoText == "2");
    // Equality between two AIVariables requires the same type, while the ordering below converts:
    // the text "2" is not equal to 2 and yet is less than 3.
    EXPECT_FALSE(oTwoText == AIVariable(2));
    EXPECT_TRUE(oTwoText < AIVariable(3));
    EXPECT_TRUE(oTwoText < 3);
    // A plain C string on the right behaves differently from an AIVariable holding text: the
    // number is compared by its text form, so 2 matches "2".
    EXPECT_TRUE(AIVariable(2) == "2");
    EXPECT_FALSE(AIVariable(2) == (const char*)nullptr);
    EXPECT_FALSE(oNil == "");
    EXPECT_TRUE(AIVariable(false) == false);
    EXPECT_TRUE(false == AIVariable(false));
    // Both are false as conditions, but they are of different types and so not equal.
    EXPECT_FALSE(oNil == false);
    EXPECT_TRUE(oNil != false);
    EXPECT_TRUE(oNil == oNil2);
    // The two zeros are told apart, unlike with the built-in float comparison.
    EXPECT_FALSE(AIVariable(0.0f) == AIVariable(-0.0f));
    EXPECT_TRUE(AIVariable(2) == 2);
    EXPECT_TRUE(AIVariable(2) == 2.0f);
    EXPECT_FALSE(oTwoText == 2);
    EXPECT_TRUE(Handle(3) == Handle(3));
    EXPECT_FALSE(Handle(3) == Handle(4));
    EXPECT_TRUE(AIVariable("ab") == AIVariable("ab"));
    // Different addresses of one text.
    char aText[] = "ab";
    EXPECT_TRUE(AIVariable(aText) == AIVariable("ab"));
    // Non-numeric sides count as 0.
    EXPECT_TRUE(AIVariable("x") >= 0);
    EXPECT_TRUE(oNil <= 0.0f);
    // The boolean counts as 0, not 1, which is why it is less than 1.
    EXPECT_TRUE(AIVariable(true) < 1);
    EXPECT_TRUE(AIVariable(5) > AIVariable("4.5"));
}

TEST(QelXAIVariable, ArithmeticAndLogic)
{
    // Text operands are converted first, so 2 + "3" is 5 and not a joined text.
    EXPECT_EQ(5.0f, (AIVariable(2) + AIVariable("3")).GetNumberValue());
    EXPECT_EQ(-1.0f, (AIVariable(2) - 3).GetNumberValue());
    EXPECT_EQ(1.0f, (3.0f - AIVariable(2)).GetNumberValue());
    EXPECT_EQ(6.0f, (2 * AIVariable(3)).GetNumberValue());
    EXPECT_EQ(0.5f, (AIVariable(1) / 2.0f).GetNumberValue());
    // Division by zero follows floating-point rules and gives infinity, without an error.
    EXPECT_TRUE(std::isinf((AIVariable(1) / AIVariable(0)).GetNumberValue()));
    EXPECT_EQ(-4.0f, (-AIVariable("4")).GetNumberValue());
    AIVariable n(1);
    n += 2;
    EXPECT_EQ(3.0f, n.GetNumberValue());
    // The boolean adds 0, and the result is a number whatever the operand types were.
    EXPECT_TRUE((AIVariable(true) + 1).IsNumber());

    AIVariable oNil;
    // | and & return one of their operands, not a boolean. | gives the left one if it is true and
    // the right one otherwise; & gives the right one if the left is true and the left one
    // otherwise.
    EXPECT_STREQ("b", (oNil | AIVariable("b")).GetStringValue());
    EXPECT_STREQ("a", (AIVariable("a") | AIVariable("b")).GetStringValue());
    EXPECT_STREQ("b", (AIVariable("a") & AIVariable("b")).GetStringValue());
    EXPECT_TRUE((AIVariable(false) & AIVariable("b")) == false);
    // The number 0 is true, so & goes on to the right operand.
    EXPECT_TRUE((AIVariable(0) & true) == true);
    // The left operand comes back as it is: nil stays nil and does not turn into false.
    EXPECT_TRUE((oNil & true).IsNil());

    // Assignment copies type and value, not the reserved bytes.
    AIVariable a, b(7);
    a.aReserved[0] = 5;
    a.aReserved[2] = 6;
    a = b;
    EXPECT_EQ(5, a.aReserved[0]);
    EXPECT_EQ(6, a.aReserved[2]);
    EXPECT_TRUE(a == 7);
    // Changing the type clears the old value as far as a reader can tell: the 7 does not come
    // through as true. The reserved bytes stay untouched here too.
    a.SetType(AIVariable::kTypeBoolean);
    EXPECT_EQ(5, a.aReserved[0]);
    EXPECT_FALSE(a.GetBooleanValue());

    // To int and to unsigned char, numbers beyond their range and not
    // numbers at all included.
    const struct
    {
        float f;
        // The fraction is cut towards zero, values out of range stop at the nearest int limit, and
        // NaN gives 0. 2147483520 is the largest float below 2147483648, so it must still convert
        // exactly.
        int i;
        // This does not go through int. Negative values and NaN give 0; others are cut to an
        // unsigned 32-bit number and keep its low byte. 260 gives 260 - 256 = 4, and 3e9 is
        // 0xB2D05E00, so it gives 0x00, while 1e20 stops at the 32-bit maximum and gives 255.
        unsigned char c;
    } aConversions[] = {
        {-2.7f, -2, 0},
        {260.9f, 260, 4},
        {NAN, 0, 0},
        {INFINITY, 2147483647, 255},
        {-INFINITY, (int)0x80000000u, 0},
        {3e9f, 2147483647, 0x00},
        {-3e9f, (int)0x80000000u, 0},
        {2147483520.0f, 2147483520, 0x80},
        {-2147483648.0f, (int)0x80000000u, 0},
        {1e20f, 2147483647, 255},
    };
    for (const auto& c : aConversions)
    {
        EXPECT_EQ(c.i, (int)AIVariable(c.f)) << c.f;
        EXPECT_EQ(c.c, (unsigned char)AIVariable(c.f)) << c.f;
    }
    EXPECT_EQ(0, (int)AIVariable("not a number"));
}

TEST_F(QelXStringPool, Concatenation)
{
    AIVariable oNil;
    const AIVariable oText("xyz");
    EXPECT_STREQ("", (oNil << oNil).GetStringValue());
    // Pointers are compared, not contents: when the other side has no text, the result shares the
    // operand's text and takes no room in the pool.
    EXPECT_EQ(oText.pString, (oText << oNil).pString);
    EXPECT_EQ(oText.pString, (AIVariable(true) << oText).pString);
    const AIVariable r = AIVariable(1) << AIVariable("a");
    EXPECT_STREQ("1a", r.GetStringValue());
    // The joined text is built in the pool, so it lasts only until the ring comes round and reuses
    // those bytes.
    EXPECT_TRUE(r.pString >= AIVariable::pStringPool &&
                r.pString < AIVariable::pStringPool + AIVariable::iStringPoolSize);
    EXPECT_STREQ("pre0.5", ("pre" << AIVariable(0.5f)).GetStringValue());
}

TEST_F(QelXStringPool, RingWrapsAndRefusesMoreThanItHolds)
{
    const AIVariable::uint32 iSize = AIVariable::iStringPoolSize;
    ASSERT_EQ(524288u, iSize);
    char* p = AIVariable::GetStringPoolBuffer(100);
    EXPECT_EQ(AIVariable::pStringPool, p);
    // A request that exactly reaches the end is served at the cursor.
    p = AIVariable::GetStringPoolBuffer(iSize - 100);
    EXPECT_EQ(AIVariable::pStringPool + 100, p);
    EXPECT_EQ(iSize, AIVariable::iStringPoolCursor);
    EXPECT_EQ(AIVariable::pStringPool, AIVariable::GetStringPoolBuffer(1));

    QelTest::LogCapture oLog;
    // A position that no request here would produce, so the check after the refusal shows that the
    // cursor did not move.
    AIVariable::iStringPoolCursor = 42;
    EXPECT_EQ(nullptr, AIVariable::GetStringPoolBuffer(iSize + 1));
    EXPECT_TRUE(oLog.Has('E', "QelX::AIVariable::StringPool overflow: 524289 bytes requested, only 524288 available"));
    EXPECT_EQ(42u, AIVariable::iStringPoolCursor);

    // The copying requests.
    EXPECT_EQ(nullptr, AIVariable::GetStringPoolBufferAndCopy(0, "abc"));
    EXPECT_EQ(nullptr, AIVariable::GetStringPoolBufferAndCopy(3, nullptr));
    EXPECT_EQ(nullptr, AIVariable::GetStringPoolBufferAndCopy(nullptr));
    // The size includes the terminator, so 3 bytes hold two characters of "abcdef". A size larger
    // than the text, as below, copies just the text.
    EXPECT_STREQ("ab", AIVariable::GetStringPoolBufferAndCopy(3, "abcdef"));
    EXPECT_STREQ("abc", AIVariable::GetStringPoolBufferAndCopy(8, "abc"));
    EXPECT_STREQ("hello", AIVariable::GetStringPoolBufferAndCopy("hello"));
}

TEST_F(QelXStringPool, ConcatenationsAcrossTheWrapKeepTheirOperands)
{
    // 600 KB of concatenations: a growing text, each result the next
    // operand, wraps the ring; every result must be exact.
    std::string sExpected;
    AIVariable oText("");
    const std::string sPiece(997, 'p');
    size_t iServed = 0;
    // 600 * 1024 is 614400 bytes of results, more than the pool's 524288, so the ring must wrap at
    // least once before the loop ends.
    for (int i = 0; iServed < 600 * 1024; i++)
    {
        const char c = (char)('a' + i % 26);
        // Each step adds 31 to 80 characters, one letter that changes with i and then a run of p,
        // so the results end at varying offsets and a misplaced piece shows up.
        const std::string sAdd = std::string(1, c) + sPiece.substr(0, 30 + i % 50);
        oText = oText << AIVariable(sAdd.c_str());
        sExpected += sAdd;
        if (sExpected.size() > 200000) // keep it inside the pool
        {
            sExpected = sExpected.substr(sExpected.size() - 1000);
            oText = AIVariable(AIVariable::GetStringPoolBufferAndCopy(sExpected.c_str()));
        }
        // Counts the terminator as well, since it takes a byte in the pool.
        iServed += sExpected.size() + 1;
        // Fatal at the first difference, because every later text is built on this one.
        ASSERT_EQ(sExpected, oText.GetStringValue()) << i;
    }

    // The result laid over both operands when the ring wraps: a long text at
    // the pool's start, a short one after it, and a cursor that leaves no
    // room before the end.
    AIVariable::iStringPoolCursor = 0;
    const std::string sLong(300000, 'L');
    const AIVariable oLong(AIVariable::GetStringPoolBufferAndCopy(sLong.c_str()));
    const AIVariable oShort(AIVariable::GetStringPoolBufferAndCopy("short"));
    // The operands take 300001 and 6 bytes, which leaves the cursor at 300007. The result needs
    // 300006 more and would pass 524288, so it starts at offset 0, on top of both operands. They
    // have to be moved in an order that reads each byte before it is overwritten, and neither can
    // be used afterwards.
    const AIVariable r = oShort << oLong;
    EXPECT_EQ(AIVariable::pStringPool, r.pString);
    EXPECT_EQ("short" + sLong, std::string(r.GetStringValue()));

    // Too long for the pool: the overflow is logged and the answer is "".
    QelTest::LogCapture oLog;
    const std::string sHalf(270000, 'h');
    const AIVariable oHalf1(AIVariable::GetStringPoolBufferAndCopy(sHalf.c_str()));
    const AIVariable oHalf2(sHalf.c_str());
    // Two halves and a terminator make 540001 bytes, more than the whole pool, so not even a wrap
    // helps. The result is an empty text and not a null pointer.
    EXPECT_STREQ("", (oHalf1 << oHalf2).GetStringValue());
    EXPECT_EQ(1u, oLog.Count('E'));
}
