// Script resources: the text analyses, the byte-code scans, and loading and
// saving in player and editor mode.
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

namespace
{

// Copies the engine's array into standard strings, so that EXPECT_EQ compares count, order and
// text in one step and prints both lists when they differ.
std::vector<std::string> Names(const Array<String>& a)
{
    std::vector<std::string> v;
    for (uint32 i = 0; i < a.GetCount(); i++) v.push_back(a[i].GetBuffer());
    return v;
}

// The copy makes EXPECT_EQ against a literal compare the characters, not two pointers.
std::string S(const String& s)
{
    return s.GetBuffer();
}

// Shared by several tests below, which rely on its details: a spaced parameter list with two
// names, one local followed by a comment, and a return of two values. Changing it changes the
// expected results in those tables.
const char* const kDefinition = "function Foo.bar ( a, b )\n"
                                "\tlocal x = a -- a comment\n"
                                "\treturn x, b\n"
                                "end";

} // namespace

// Each output starts with a value that the call has to clear, so a function that returns false
// without touching its output fails here.
TEST(Script, EmptyTextFindsNothing)
{
    const String s;
    String sOut("x");
    Array<String> a;
    a.Add(String("x"));
    uint32 n = 9;
    bool b = true;
    EXPECT_FALSE(Script::FindFunctionName(s, sOut));
    EXPECT_TRUE(sOut.IsEmpty());
    EXPECT_FALSE(Script::FindFunctionMetatable(s, sOut));
    EXPECT_FALSE(Script::FindFunctionParameters(s, a));
    EXPECT_EQ(0u, a.GetCount());
    // The call before emptied the array. It is filled again so that the zero count below shows
    // that FindLocalVariables clears it too.
    a.Add(String("x"));
    EXPECT_FALSE(Script::FindLocalVariables(s, a));
    EXPECT_EQ(0u, a.GetCount());
    EXPECT_FALSE(Script::FindFunctionReturns(s, n));
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(Script::FindIfBodyIsEmpty(s, b));
    EXPECT_FALSE(b);
    String sEdit;
    EXPECT_FALSE(Script::ReplaceFunctionName(sEdit, String("x")));
    EXPECT_FALSE(Script::ReplaceFunctionMetatable(sEdit, String("x")));
}

// The rows show what each search needs. The owner is found once a dot follows it, but the name
// also needs the opening parenthesis: "function Foo.bar" gives the owner "Foo" and no name. The
// "..." of a variable parameter list is not reported as a parameter.
TEST(Script, OwnerNameAndParameters)
{
    const struct
    {
        const char* pText;
        const char* pOwner;
        const char* pName;
        std::vector<std::string> aParameters;
    } aCases[] = {
        {kDefinition, "Foo", "bar", {"a", "b"}},
        {"function Foo.bar( a,b )\nend", "Foo", "bar", {"a", "b"}},
        {"function Foo.bar(\ta,\n\tb)end", "Foo", "bar", {"a", "b"}},
        {"function Foo.bar ( )\nend", "Foo", "bar", {}},
        {"function Foo.bar ( a, ... )\nend", "Foo", "bar", {"a"}},
        {"function Foo.bar", "Foo", "", {}},
        {"function Foo", "", "", {}},
    };
    for (const auto& c : aCases)
    {
        String sOwner, sName;
        Array<String> a;
        // The expected return value is derived from the expected text: an empty owner means that
        // the search must return false. The name and parameter checks work the same way.
        EXPECT_EQ(c.pOwner[0] != 0, Script::FindFunctionMetatable(String(c.pText), sOwner)) << c.pText;
        EXPECT_EQ(c.pOwner, S(sOwner)) << c.pText;
        EXPECT_EQ(c.pName[0] != 0, Script::FindFunctionName(String(c.pText), sName)) << c.pText;
        EXPECT_EQ(c.pName, S(sName)) << c.pText;
        // False means no parameters, whether the parentheses are empty or absent, so a caller
        // can't tell the two apart by this result.
        EXPECT_EQ(!c.aParameters.empty(), Script::FindFunctionParameters(String(c.pText), a)) << c.pText;
        EXPECT_EQ(c.aParameters, Names(a)) << c.pText;
    }
    // A name longer than 63 characters is cut.
    Array<String> a;
    const std::string sLong(80, 'p');
    Script::FindFunctionParameters(String(("function A.b ( " + sLong + " )").c_str()), a);
    // An assertion that ends the test, because the next line reads element 0.
    ASSERT_EQ(1u, a.GetCount());
    EXPECT_EQ(sLong.substr(0, 63), S(a[0]));

    // Renaming.
    String s(kDefinition);
    // Both replacements edit the same string in turn, so the second has to find its place in text
    // whose length the first has already changed.
    EXPECT_TRUE(Script::ReplaceFunctionMetatable(s, String("Other")));
    EXPECT_TRUE(Script::ReplaceFunctionName(s, String("baz")));
    // The first 27 characters are exactly the line up to the closing parenthesis, so this also
    // checks that the parameter list survived both edits.
    EXPECT_EQ(std::string("function Other.baz ( a, b )") , S(s).substr(0, 27));
    String sNoParenthesis("function Foo.bar");
    // Replacing the name needs the parenthesis, just as finding it does. The refused call must
    // leave the text as it was: the "bar" expected two lines below is the proof.
    EXPECT_FALSE(Script::ReplaceFunctionName(sNoParenthesis, String("x")));
    EXPECT_TRUE(Script::ReplaceFunctionMetatable(sNoParenthesis, String("X")));
    EXPECT_EQ("function X.bar", S(sNoParenthesis));
}

// A name is listed once, however often it is declared, and a loop variable counts as a local. The
// keyword must stand as a whole word, so "nonlocal", "localx" and "format" give nothing, while a
// closing parenthesis directly before "local" is accepted.
TEST(Script, LocalVariables)
{
    const struct
    {
        const char* pText;
        std::vector<std::string> aNames;
    } aCases[] = {
        {"local a, b = 1, 2", {"a", "b"}},
        {"local a\nlocal a = 3", {"a"}},
        {"for i = 1, 3 do end", {"i"}},
        {"if x then local y end", {"y"}},
        {"f()local z", {"z"}},
        {"nonlocal q\nlocalx = 1\nformat ( )", {}},
        {"local  a ,  b", {"a", "b"}},
        {kDefinition, {"x"}},
    };
    for (const auto& c : aCases)
    {
        Array<String> a;
        EXPECT_EQ(!c.aNames.empty(), Script::FindLocalVariables(String(c.pText), a)) << c.pText;
        EXPECT_EQ(c.aNames, Names(a)) << c.pText;
    }
}

// The result is the largest count of any return in the text, not that of the last one: counts of
// 1, 3 and 1 give 3. Commas inside a call's parentheses, a quoted string or a comment don't
// separate values, so "return f(a, b), c" gives 2.
TEST(Script, ReturnCounts)
{
    const struct
    {
        const char* pText;
        uint32 iCount;
    } aCases[] = {
        {"return f(a, b), c", 2},
        {"return", 0},
        {"if x then return end", 0},
        {"return \"a, b\"", 1},
        {"return \"a, b\", 2", 2},
        {"return 'a, b', 2", 0}, // a single quote may not follow the keyword
        {"return 1 -- , 2, 3", 1},
        {"return 1\nreturn 1, 2, 3\nreturn a", 3},
        {"x = 1\nreturn(a), b; return", 2},
        {"x = 1;return 1, 2", 0}, // nor may it follow a semicolon
        {"returned = 4", 0},
        {"return a end", 1},
        {kDefinition, 2},
    };
    for (const auto& c : aCases)
    {
        // No row expects 99, so the check of the count also shows that the function writes it when
        // it returns false.
        uint32 n = 99;
        EXPECT_EQ(c.iCount != 0, Script::FindFunctionReturns(String(c.pText), n)) << c.pText;
        EXPECT_EQ(c.iCount, n) << c.pText;
    }
}

// The return value says whether a body was found, and the flag whether it holds any code. Comments
// and white space are no code. An "end" inside a string doesn't close the body, and one that
// stands before the parentheses doesn't count as its end. Where no body is found the flag must be
// false.
TEST(Script, EmptyBodies)
{
    const struct
    {
        const char* pText;
        bool bFound;
        bool bEmpty;
    } aCases[] = {
        // Ending in "end" with no line end after it: the last character
        // counts.
        {"function A.b ( )\n\t-- nothing here\n\t--[[ nor\n here ]]\n\t\nend", true, true},
        {"function A.b ( )\n\t\r\nend\n", true, true},
        {"function A.b ( )\n\tx = 1\nend", true, false},
        {"function A.b ( )\n\ts = \"end\"\nend", true, false},
        {"function A.b (", false, false},
        {"end ( )", false, false},
        {"x", false, false},
    };
    for (const auto& c : aCases)
    {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // in each row.
        bool b = !c.bEmpty;
        EXPECT_EQ(c.bFound, Script::FindIfBodyIsEmpty(String(c.pText), b)) << c.pText;
        EXPECT_EQ(c.bEmpty, b) << c.pText;
    }
}

// White space stays only where it is needed, as in "local a=b", and string contents are kept
// unless they are to be emptied. Emptying keeps the quotes, and an escaped quote doesn't end the
// string: "a\"b" becomes "" and not a remainder starting at b. Without its line feeds, "a -- c\nb"
// becomes "ab", so the result is not always code that still runs.
TEST(Script, Stripping)
{
    const struct
    {
        const char* pText;
        bool bEmptyStrings;
        bool bStripNewlines;
        const char* pStripped;
    } aCases[] = {
        {"local  a  =  b", false, false, "local a=b"},
        {"a -- c\nb", false, false, "a\nb"},
        {"a -- c\nb", false, true, "ab"},
        {"a --[[ x\ny ]] b", false, false, "a\n b"}, // the comment's line feed is no code
        {"a --[[ x\ny ]] b", false, true, "a b"},
        {"s = 'x -- y'", false, false, "s='x -- y'"},
        {"s = \"a\\\"b\" .. 'c'", true, false, "s=\"\"..''"},
        {"s = \"a\\\"b\"", false, false, "s=\"a\\\"b\""},
        {"end", true, true, "end"},
        {"x\r\n\ty", false, false, "x\ny"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(c.pStripped, S(Script::BuildStrippedText(String(c.pText), c.bEmptyStrings, c.bStripNewlines)))
            << c.pText;
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
namespace
{

// Each test calls Start itself, as the first step, because the kernel mode decides which file a
// script is read from. The kernel is a single shared instance, so it is shut down after each test,
// while the temporary tree still exists.
class ScriptFileTest : public ::testing::Test
{
protected:
    void Start(Kernel::Mode eMode)
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(eMode));
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
    }
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    // The cast is unchecked and relies on the factory returning a Script for this resource type.
    // The tests release what they get.
    Script* Fetch(const char* pName)
    {
        return static_cast<Script*>(
            Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeScript, String(pName)));
    }

    TempTree oTree;
};

} // namespace

TEST_F(ScriptFileTest, PlayerModeHoldsByteCodeOnly)
{
    Start(Kernel::kModePlayer);
    oTree.Write("Resources/Scripts/M_Handler_onInit.lua", "function M.onInit ( )\nend");
    // The length is passed because the bytes contain zeros, at which a plain literal would be cut.
    // The offsets used below follow from it: "abc" starts at 5 and the final "x" is byte 13.
    oTree.Write("Resources/Scripts/M_Handler_onInit.lub", std::string("\x1bLua\0abc\0a.b\0x", 14));
    Script* p = Fetch("M_Handler_onInit");
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(p->GetText().IsEmpty());
    EXPECT_EQ(14u, p->GetByteCode().GetSize());

    // Tokens a zero ends; other bytes are skipped inside a token.
    StringHashTable<uint32> oStrings;
    // The three tokens are "Lua", "abc" and "ab", the last one made from "a.b" by skipping the
    // dot. The "x" at the end has no zero after it and is not reported.
    EXPECT_EQ(3u, p->FindStringsInByteCode(oStrings));
    EXPECT_TRUE(oStrings.Contains(String("Lua")));
    EXPECT_TRUE(oStrings.Contains(String("abc")));
    EXPECT_TRUE(oStrings.Contains(String("ab")));
    EXPECT_FALSE(oStrings.Contains(String("x")));

    // The position found is relative to the start: "abc" lies at byte 5, so a search from 5 gives
    // 0. A length of -1 sets no limit. A length of 7 covers bytes 0 to 6 and misses the "c" at 7,
    // while 8 just includes it. A length past the end is accepted, and a start at the end finds
    // nothing.
    const struct
    {
        const char* pText;
        uint32 iStart;
        int32 iLength;
        int32 iAt;
    } aFinds[] = {
        {"abc", 0, -1, 5}, {"abc", 5, -1, 0},  {"abc", 6, -1, -1}, {"abc", 0, 7, -1},
        {"abc", 0, 8, 5},  {"x", 0, 100, 13}, {"x", 14, -1, -1},   {"abc", 12, -1, -1},
    };
    for (const auto& c : aFinds)
        EXPECT_EQ(c.iAt, p->FindTextInByteCode(String(c.pText), c.iStart, c.iLength)) << c.pText << " " << c.iStart;

    // A missing byte-code file leaves it empty, without a message.
    QelTest::LogCapture oLog;
    oTree.Write("Resources/Scripts/M_Handler_onInit.lub", "");
    std::remove(oTree.Path("Resources/Scripts/M_Handler_onInit.lub").c_str());
    // The reload has to succeed and also drop the 14 bytes held from the first load.
    EXPECT_TRUE(p->Reload());
    EXPECT_EQ(0u, p->GetByteCode().GetSize());
    EXPECT_EQ(0u, oLog.Count('W'));
    p->Release();
}

TEST_F(ScriptFileTest, EditorModeReadsAndSavesTheText)
{
    Start(Kernel::kModeEditor);
    const std::string sText = "function Pack.x ( )\n\treturn 1\nend";
    oTree.Write("Resources/Scripts/S.lua", sText);
    Script* p = Fetch("S");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(sText, S(p->GetText()));
    uint32 n = 0;
    // The member form works on the text the script has loaded, here with one returned value.
    EXPECT_TRUE(p->FindFunctionReturns(n));
    EXPECT_EQ(1u, n);

    p->ReplaceFunctionMetatable(String("Other"));
    // Set by hand before saving, so that the check after Save shows that saving clears it.
    p->SetModified(true);
    EXPECT_TRUE(p->Save());
    EXPECT_FALSE(p->HasBeenModified());
    // Only the owner differs from what was loaded. Tabs, line feeds and the missing final line end
    // must come back unchanged.
    EXPECT_EQ("function Other.x ( )\n\treturn 1\nend", oTree.Read("Resources/Scripts/S.lua"));
    p->Release();
}
