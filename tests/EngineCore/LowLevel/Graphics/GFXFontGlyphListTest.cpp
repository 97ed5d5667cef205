// Glyph lists of static and numeric fonts: text conversion with the lam-alef
// ligature and the cursor, cursive forms, right-to-left order, widths, and
// line breaking as tables, with a property run over random texts.
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Torvane::EngineCore::GFXFont;
using Torvane::EngineCore::uint16;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint8;
using Torvane::EngineCore::Vector2;

namespace
{

// Checks the glyph-list side of GFXFont by building a fresh font per case, letting one call edit
// or fill a list of uint16 cells, and comparing the result with a literal list. FontHolder owns
// the font for the length of a scope, and Glyphs turns test text into cell values. The breaking
// tests mostly go through Break, which runs ComputeGlyphListBreaks with room to grow and returns
// the list as text together with the count, the cursor and the truncation flag. The last test
// replaces literal results with properties recomputed from the broken list.
struct FontHolder
{
    explicit FontHolder(uint8 iKind, uint8 iCodePage = 0)
    {
        EXPECT_TRUE(GFXFont::Create(iKind, &p));
        p->StaticFontSetCodePage(iCodePage);
    }
    // Gives back the one reference that Create handed out, also when an ASSERT leaves the test
    // early.
    ~FontHolder() { p->Release(); }
    GFXFont* operator->() const { return p; }
    GFXFont* p = nullptr;
};

// Goes through unsigned char so that bytes above 0x7F are not sign-extended: 0xC8 must become
// 0x00C8, not 0xFFC8. No end entry is added.
std::vector<uint16> Glyphs(const std::string& s)
{
    std::vector<uint16> a;
    for (unsigned char c : s) a.push_back(c);
    return a;
}

std::vector<uint16> Glyphs(std::initializer_list<uint16> a)
{
    return std::vector<uint16>(a);
}

// The cursor goes in as a byte offset and comes out as a glyph index. In "a\xC3\xA9 b" the space
// sits at byte 3 but is glyph 2, so 3 becomes 2. An offset inside a sequence or past the text
// becomes the glyph count, 4. 0xFFFF stands for no cursor and must come back unchanged.
TEST(GFXFontGlyphListTest, TextBecomesGlyphsWithTheCursorFollowing)
{
    struct Case
    {
        const char* pWhat;
        uint8 iKind;
        uint8 iCodePage;
        std::string sText;
        bool bUTF8;
        uint16 iCursorIn;
        std::vector<uint16> aGlyphs;
        uint16 iCursorOut;
    };
    // Lam and alef collapse into one cell: 0x7F standing alone, 0x1F when a beh before them joins.
    // With the hamza form the table expects 0x7F even after beh. Undecodable bytes leave a single
    // space and stop the conversion. The literal "a\xFF" "bc" is split because a hex escape would
    // otherwise swallow the b and c as further digits.
    const Case aCases[] = {
        {"bytes are glyphs", 1, 0, "abc", false, 2, Glyphs("abc"), 2},
        {"lam alef at the start", 1, 6, "\xD9\x84\xD8\xA7", true, 0xFFFF, Glyphs({0x7F}), 0xFFFF},
        {"lam alef after beh", 1, 6, "\xD8\xA8\xD9\x84\xD8\xA7", true, 0xFFFF, Glyphs({0xC8, 0x1F}), 0xFFFF},
        {"lam alef with hamza after beh", 1, 6, "\xD8\xA8\xD9\x84\xD8\xA3", true, 0xFFFF, Glyphs({0xC8, 0x7F}),
         0xFFFF},
        {"lam alef after a space", 1, 6, "\xD8\xA8 \xD9\x84\xD8\xA7", true, 0xFFFF, Glyphs({0xC8, 0x20, 0x7F}),
         0xFFFF},
        {"no ligature outside code page 6", 1, 0, "\xD9\x84\xD8\xA7", true, 0xFFFF, Glyphs({0x20, 0x20}), 0xFFFF},
        {"cursor on the ligature's alef", 1, 6, "\xD8\xA8\xD9\x84\xD8\xA7", true, 4, Glyphs({0xC8, 0x1F}), 1},
        {"cursor at a sequence's offset", 1, 0, "a\xC3\xA9 b", true, 3, Glyphs({'a', 0xE9, ' ', 'b'}), 2},
        {"cursor inside a sequence", 1, 0, "a\xC3\xA9 b", true, 2, Glyphs({'a', 0xE9, ' ', 'b'}), 4},
        {"cursor past the text", 1, 0, "a\xC3\xA9 b", true, 40, Glyphs({'a', 0xE9, ' ', 'b'}), 4},
        {"euro through the map", 1, 0, "\xE2\x82\xAC", true, 0xFFFF, Glyphs({0x80}), 0xFFFF},
        {"a character without a cell shows the space", 1, 0, "\xE4\xB8\x80!", true, 0xFFFF, Glyphs(" !"), 0xFFFF},
        {"an invalid sequence ends the text", 1, 0, "a\xFF" "bc", true, 0xFFFF, Glyphs("a "), 0xFFFF},
        {"a sequence cut by the end", 1, 0, "a\xC3", true, 0xFFFF, Glyphs("a "), 0xFFFF},
        {"numeric", 2, 0, "1%\nx", true, 0xFFFF, Glyphs({1, 14, 16, 15}), 0xFFFF},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        FontHolder oFont(o.iKind, o.iCodePage);
        // No case yields more glyphs than bytes, so one entry per byte plus the end entry is
        // enough. The 0xEEEE fill proves that the zero checked below was written by the call.
        std::vector<uint16> aBuffer(o.sText.size() + 1, 0xEEEE);
        // A wrong starting count shows that the call sets the count instead of adding to it.
        uint32 iCount = 99;
        uint16 iCursor = o.iCursorIn;
        ASSERT_TRUE(oFont->ConvertTextToGlyphList(aBuffer.data(), iCount, o.sText.data(), (uint32)o.sText.size(),
                                                  iCursor, o.bUTF8));
        // Must stop the test on a mismatch, since the next lines use iCount as an offset into the
        // buffer.
        ASSERT_EQ(iCount, o.aGlyphs.size());
        EXPECT_EQ(std::vector<uint16>(aBuffer.begin(), aBuffer.begin() + iCount), o.aGlyphs);
        EXPECT_EQ(aBuffer[iCount], 0) << "ended by a zero entry";
        EXPECT_EQ(iCursor, o.iCursorOut);
    }
}

// A refused conversion still has to leave a valid empty list: the count drops from 5 to 0 and the
// first entry from 7 to 0, so a caller that goes on to draw the list draws nothing.
TEST(GFXFontGlyphListTest, FontsThatCannotConvertSaySo)
{
    for (uint8 iKind : {GFXFont::kFontTypeNone, GFXFont::kFontTypeDynamic})
    {
        FontHolder oFont(iKind);
        uint16 aBuffer[4] = {7, 7, 7, 7};
        uint32 iCount = 5;
        uint16 iCursor = 0xFFFF;
        // The cast prints the kind as a number; a uint8 would be streamed as a character.
        EXPECT_FALSE(oFont->ConvertTextToGlyphList(aBuffer, iCount, "ab", 2, iCursor, true)) << (int)iKind;
        EXPECT_EQ(iCount, 0u);
        EXPECT_EQ(aBuffer[0], 0);
    }
}

// Letters are replaced in place by the form their neighbours call for, so the count stays the
// same. In three behs the first becomes 0x82 (joined to the next), the second 0x83 (joined on both
// sides) and the third 0x81 (joined to the one before).
TEST(GFXFontGlyphListTest, CursiveFormsOfCodePage6)
{
    struct Case
    {
        const char* pWhat;
        std::vector<uint16> aIn;
        uint32 iFirst, iCount;
        std::vector<uint16> aOut;
    };
    // Dal takes a joined form after beh (0x95) but leaves the letter after it alone. Neighbours
    // outside the run do not count: with first 1 and count 2 in four behs, the run gets 0x82 and
    // 0x81, as if it stood by itself. A letter without a form cell, 0xDB, keeps its value and
    // still makes the next beh join.
    const Case aCases[] = {
        {"three behs", {0xC8, 0xC8, 0xC8}, 0, 3, {0x82, 0x83, 0x81}},
        {"one beh", {0xC8}, 0, 1, {0xC8}},
        {"alef then beh", {0xC7, 0xC8}, 0, 2, {0xC7, 0x81}},
        {"dal does not join forward", {0xD0, 0xC8}, 0, 2, {0xD0, 0xC8}},
        {"beh then dal", {0xC8, 0xD0}, 0, 2, {0x82, 0x95}},
        {"a space breaks the joining", {0xC8, 0x20, 0xC8}, 0, 3, {0xC8, 0x20, 0xC8}},
        {"a run inside a list", {0xC8, 0xC8, 0xC8, 0xC8}, 1, 2, {0xC8, 0x82, 0x81, 0xC8}},
        {"letters without forms stay", {0xDB, 0xC8}, 0, 2, {0xDB, 0x81}},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        FontHolder oFont(GFXFont::kFontTypeStatic, 6);
        std::vector<uint16> a = o.aIn;
        EXPECT_TRUE(oFont->ConvertGlyphListToCursive(a.data(), o.iFirst, o.iCount));
        EXPECT_EQ(a, o.aOut);
    }
    // Other code pages and the numeric font change nothing; a dynamic font
    // cannot.
    for (uint8 iKind : {GFXFont::kFontTypeStatic, GFXFont::kFontTypeNumeric, GFXFont::kFontTypeDynamic})
    {
        // The static font gets page 0 and the others page 6, so the numeric and dynamic results
        // depend on the kind and not on a page without Arabic forms.
        FontHolder oFont(iKind, iKind == GFXFont::kFontTypeStatic ? 0 : 6);
        std::vector<uint16> a = {0xC8, 0xC8};
        // The return value tells whether the kind supports the call, not whether a glyph changed:
        // it is true for the static and numeric fonts although the list stays as it was.
        EXPECT_EQ(oFont->ConvertGlyphListToCursive(a.data(), 0, 2), iKind != GFXFont::kFontTypeDynamic);
        EXPECT_EQ(a, Glyphs({0xC8, 0xC8}));
    }
}

// The result is that of reversing the run and then turning each group of digits back: "ab12c"
// reverses to "c21ba" and ends as "c12ba".
TEST(GFXFontGlyphListTest, RightToLeftKeepsNumbersInOrder)
{
    struct Case
    {
        std::string sIn;
        uint32 iFirst, iCount;
        std::string sOut;
    };
    // Only digits form a group, so the point in "3.14" separates two numbers, which swap places to
    // give "14.3". In "xab12cx" the run starts at 1 and has 5 glyphs, so both x stay put.
    const Case aCases[] = {
        {"ab12c", 0, 5, "c12ba"}, {"a12", 0, 3, "12a"}, {"12", 0, 2, "12"}, {"3.14", 0, 4, "14.3"},
        {"xab12cx", 1, 5, "xc12bax"}, {"", 0, 0, ""}, {"a", 0, 1, "a"}, {"1a23b456", 0, 8, "456b23a1"},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.sIn);
        FontHolder oFont(GFXFont::kFontTypeStatic);
        std::vector<uint16> a = Glyphs(o.sIn);
        EXPECT_TRUE(oFont->ConvertGlyphListToRTL(a.data(), o.iFirst, o.iCount));
        EXPECT_EQ(a, Glyphs(o.sOut));
    }
    FontHolder oDynamic(GFXFont::kFontTypeDynamic);
    std::vector<uint16> a = Glyphs("ab");
    EXPECT_FALSE(oDynamic->ConvertGlyphListToRTL(a.data(), 0, 2));
    EXPECT_EQ(a, Glyphs("ab"));
}

// The last two arguments are the first glyph and a count. Spacing is added between counted glyphs,
// not after the last one.
TEST(GFXFontGlyphListTest, WidthsInCells)
{
    FontHolder oFont(GFXFont::kFontTypeStatic);
    oFont->StaticFontSetGlyphWidth('b', 0.5f);
    const std::vector<uint16> a = Glyphs("abc\rx");
    // The width 0.5 is stored as the byte 127, so a, b and c add up to 1 + 127/255 + 1 = 637/255,
    // and two gaps of 0.1 add 0.2.
    EXPECT_NEAR(oFont->ComputeGlyphListWidth(a.data(), false, 0.1f, 0, 3), 0.2f + 637.0f / 255.0f, 1e-5f);
    // With fixed width each glyph takes a whole cell, and the narrower b no longer matters.
    EXPECT_NEAR(oFont->ComputeGlyphListWidth(a.data(), true, 0.0f, 0, 3), 3.0f, 1e-5f);
    // The run is c, return, x: two cells and one gap of 0.5. The return brings neither width nor a
    // gap.
    EXPECT_NEAR(oFont->ComputeGlyphListWidth(a.data(), false, 0.5f, 2, 3), 2.5f, 1e-5f) << "the return is not counted";
    // A run holding just the return gives 0, not a negative gap.
    EXPECT_EQ(oFont->ComputeGlyphListWidth(a.data(), false, 0.5f, 3, 1), 0.0f);
    EXPECT_EQ(oFont->ComputeGlyphListWidth(nullptr, false, 0.5f, 0, 3), 0.0f);
}

//------------------------------------------------------------------------------
// Line breaking
//------------------------------------------------------------------------------
struct BreakResult
{
    std::string sList; // line feeds shown as '|'
    // The call's return value; explicit line feeds count as well as inserted ones.
    uint32 iBreaks;
    bool bTruncated;
    uint16 iCursor;
};

// Breaks the text, every glyph one cell wide, in a list with room for the
// text and iRoom more entries.
BreakResult Break(const std::string& sText, float fLineCells, float fTextSize = 0.25f, bool bClip = false,
                  uint16 iCursor = 0xFFFF, uint32 iRoom = 64)
{
    FontHolder oFont(GFXFont::kFontTypeStatic);
    std::vector<uint16> a = Glyphs(sText);
    // The array size is the capacity passed to the call, while iCount tells how much of it is
    // text. The end entry needs one place, so iRoom 1 leaves no space for insertions.
    a.resize(sText.size() + iRoom, 0);
    uint32 iCount = (uint32)sText.size();
    BreakResult o;
    o.bTruncated = false;
    // The line width is passed as cells times text size, so a line holds fLineCells cells whatever
    // the text size. The text size is a fraction of the box height: 0.25 allows four lines. The
    // null pointers skip positions and widths.
    o.iBreaks = oFont->ComputeGlyphListBreaks(a.data(), (uint32)a.size(), iCount, false, 0.0f, 0.0f, fTextSize,
                                              fLineCells * fTextSize, bClip, o.bTruncated, iCursor, nullptr, nullptr);
    for (uint32 i = 0; i < iCount; i++) o.sList += a[i] == '\n' ? '|' : (char)a[i];
    o.iCursor = iCursor;
    return o;
}

// A glyph fits only while its right edge stays strictly below the line's width, which is why most
// widths here end in .5. Replacing a space keeps the list's length; breaking after a comma or
// inside a word inserts an entry.
TEST(GFXFontBreakTest, LinesBreakAtSpacesMarksOrInsideWords)
{
    struct Case
    {
        const char* pWhat;
        std::string sText;
        float fLineCells;
        std::string sList;
        uint32 iBreaks;
    };
    // In "a, bcd" at 4.5 cells the c would end at 5, so the space at index 2 turns into the break
    // and bcd moves down whole. In "ab,cd" at 3.5 the c would end at 4, and a line feed is
    // inserted after the comma. In "ab\rcd" the d ends at 4 because the return has no width.
    const Case aCases[] = {
        {"the space becomes the break", "aaa bbb", 5.0f, "aaa|bbb", 1},
        {"a long word breaks inside", "aaaaaaa", 3.5f, "aaa|aaa|a", 2},
        {"a glyph must end before the line's end", "aaaaaaa", 3.0f, "aa|aa|aa|a", 3},
        {"the comma stays on the first line", "ab,cd", 3.5f, "ab,|cd", 1},
        {"a space wins over an earlier comma", "a, bcd", 4.5f, "a,|bcd", 1},
        {"a line feed always ends a line", "ab\ncd", 10.0f, "ab|cd", 1},
        {"a tab that fits becomes a space", "a\tb", 10.0f, "a b", 0},
        {"a space that does not fit becomes the break", "aaa b", 3.5f, "aaa|b", 1},
        {"a carriage return takes no room", "ab\rcd", 4.5f, "ab\rcd", 0},
        {"a word after a line feed breaks inside", "a\nbbbbb", 3.5f, "a|bbb|bb", 2},
        {"nothing fits: the list stays whole", "ab", 0.5f, "ab", 0},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        const BreakResult r = Break(o.sText, o.fLineCells);
        EXPECT_EQ(r.sList, o.sList);
        EXPECT_EQ(r.iBreaks, o.iBreaks);
        // Without clipping the flag stays false even where no glyph fits the line.
        EXPECT_FALSE(r.bTruncated);
    }
}

// A line is kept when its lower edge is within the box: four lines of 0.25 reach exactly 1.0 and
// stay, while a second line of 0.6 would reach 1.2 and goes. The count covers breaks between kept
// lines, so "aaa|" reports 0.
TEST(GFXFontBreakTest, ClippingCutsWhatFallsBelowTheBox)
{
    struct Case
    {
        const char* pWhat;
        std::string sText;
        float fLineCells, fTextSize;
        std::string sList;
        uint32 iBreaks;
        bool bTruncated;
    };
    const Case aCases[] = {
        // The list keeps the break that starts the line below the box.
        {"the second line is below the box", "aaa bbb", 5.0f, 0.6f, "aaa|", 0, true},
        {"an explicit line feed", "ab\ncd", 5.0f, 0.6f, "ab", 0, true},
        {"inside a word", "aaaaaaa", 3.5f, 0.6f, "aaa|", 0, true},
        {"three lines of a quarter fit", "aa aa aa", 2.5f, 0.25f, "aa|aa|aa", 2, false},
        {"the fifth line does not", "aa aa aa aa aa", 2.5f, 0.25f, "aa|aa|aa|aa", 3, true},
        {"nothing fits: the list empties", "ab", 0.5f, 0.25f, "", 0, true},
        {"a line taller than the box", "ab", 5.0f, 1.5f, "", 0, true},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        const BreakResult r = Break(o.sText, o.fLineCells, o.fTextSize, true);
        EXPECT_EQ(r.sList, o.sList);
        EXPECT_EQ(r.iBreaks, o.iBreaks);
        EXPECT_EQ(r.bTruncated, o.bTruncated);
    }
}

// The cursor is an index into the list here, so line feeds inserted before it push it along.
// Cursor 1 lies before both insertions and stays, and 0xFFFF has to pass through without being
// shifted.
TEST(GFXFontBreakTest, TheCursorMovesWithInsertedLineFeeds)
{
    // "aaa|aaa|a": the sixth a moves from 5 to 6; a cursor before the glyph
    // that starts a new line stays at the end of the line above (6 to 7,
    // before the second line feed); the end of the text moves by two.
    struct Case
    {
        uint16 iIn, iOut;
    };
    for (const Case& o : {Case{5, 6}, Case{6, 7}, Case{1, 1}, Case{7, 9}, Case{0xFFFF, 0xFFFF}})
    {
        SCOPED_TRACE(o.iIn);
        EXPECT_EQ(Break("aaaaaaa", 3.5f, 0.25f, false, o.iIn).iCursor, o.iOut);
    }
}

TEST(GFXFontBreakTest, BreakingStopsWhenTheListIsFull)
{
    // Room for the text, its end entry and one line feed: the second
    // insertion does not fit, and nothing is written past the buffer (the
    // buffer is exactly that long, so AddressSanitizer would see it).
    const BreakResult r = Break("aaaaaaa", 3.5f, 0.25f, false, 0xFFFF, 2);
    EXPECT_EQ(r.sList, "aaa|aaaa");
    EXPECT_EQ(r.iBreaks, 1u);
    // Eight entries hold the seven glyphs and the end entry, so not even the first insertion is
    // possible and the text stays on one line.
    const BreakResult oNoRoom = Break("aaaaaaa", 3.5f, 0.25f, false, 0xFFFF, 1);
    EXPECT_EQ(oNoRoom.sList, "aaaaaaa");
    EXPECT_EQ(oNoRoom.iBreaks, 0u);
    // Spaces become breaks in place: no room is needed.
    EXPECT_EQ(Break("aa aa aa", 2.5f, 0.25f, false, 0xFFFF, 1).sList, "aa|aa|aa");
}

// The box runs from -1 to 1 on both axes with y pointing up. A line of 0.25 is 0.5 units high, so
// the first line has y = 1 - 0.5 = 0.5 and the second 0.0.
TEST(GFXFontBreakTest, PositionsAndWidthsInTheBoxSpace)
{
    FontHolder oFont(GFXFont::kFontTypeStatic);
    std::vector<uint16> a = Glyphs("aaaa");
    a.resize(8, 0);
    uint32 iCount = 4;
    // Positions and widths are indexed by the list after breaking, so both arrays need the list's
    // full capacity. The value 9 lies outside the box and reveals an entry that was not written.
    std::vector<Vector2> aPositions(8, Vector2(9.0f, 9.0f));
    std::vector<float> aWidths(8, 9.0f);
    bool bTruncated = false;
    uint16 iCursor = 0xFFFF;
    // Lines of 3.5 cells, a quarter of the box high.
    EXPECT_EQ(oFont->ComputeGlyphListBreaks(a.data(), 8, iCount, false, 0.0f, 0.0f, 0.25f, 0.875f, false, bTruncated,
                                            iCursor, aPositions.data(), aWidths.data()),
              1u);
    ASSERT_EQ(iCount, 5u);
    // The line's 3.5 cells span the box's 2 units, so one cell is about 0.571 wide.
    const float fCell = 2.0f / 3.5f;
    struct Expected
    {
        uint32 i;
        float x, y;
    };
    // The list is now "aaa|a": index 3 is the inserted line feed and index 4 the glyph that starts
    // the second line at x = -1.
    for (const Expected& o : {Expected{0, -1.0f, 0.5f}, Expected{2, -1.0f + 2 * fCell, 0.5f}, Expected{4, -1.0f, 0.0f}})
    {
        SCOPED_TRACE(o.i);
        EXPECT_NEAR(aPositions[o.i].x, o.x, 1e-5f);
        EXPECT_NEAR(aPositions[o.i].y, o.y, 1e-5f);
        EXPECT_NEAR(aWidths[o.i], fCell, 1e-5f);
    }
}

// Random texts and line widths: the result counts the line feeds of the
// list, every line fits (x + w below the width for each glyph) unless it
// holds a single glyph, and no glyph other than spaces, tabs and line feeds
// is lost, added or reordered.
TEST(GFXFontBreakTest, RandomTextsBreakIntoLinesThatFit)
{
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 oRandom(20261213);
    // Repeated characters come up more often; the picks below leave out the terminating zero by
    // using sizeof - 1.
    const char aAlphabet[] = "aaaabbbccdd  ,.!\n\t\r";
    FontHolder oFont(GFXFont::kFontTypeStatic);
    // Gives a to d the widths 0.2, 0.4, 0.6 and 0.8. The punctuation marks keep the full cell.
    for (uint32 c = 'a'; c <= 'd'; c++)
        oFont->StaticFontSetGlyphWidth((uint8)c, 0.2f + 0.2f * (float)(c - 'a'));
    oFont->StaticFontSetGlyphWidth(' ', 0.4f);
    for (int iRound = 0; iRound < 3000; iRound++)
    {
        const uint32 iLength = oRandom() % 80;
        std::string sText;
        for (uint32 i = 0; i < iLength; i++) sText += aAlphabet[oRandom() % (sizeof(aAlphabet) - 1)];
        // From 1.05 to 11.04 cells, so even a full-width glyph fits on a line alone and the case
        // where nothing fits does not arise.
        const float fLineCells = 1.05f + (float)(oRandom() % 1000) / 100.0f;
        const float fSpacing = (float)(oRandom() % 4) * 0.05f;
        const bool bFixed = oRandom() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "round " << iRound << " width " << fLineCells << " text '" << sText << "'");

        std::vector<uint16> a = Glyphs(sText);
        // Room for a line feed beside each glyph plus the end entry, so breaking is not cut short
        // by a full list.
        a.resize(2 * sText.size() + 1, 0);
        uint32 iCount = (uint32)sText.size();
        // Starts as true so that the call has to clear it.
        bool bTruncated = true;
        uint16 iCursor = 0xFFFF;
        const uint32 iBreaks =
            oFont->ComputeGlyphListBreaks(a.data(), (uint32)a.size(), iCount, bFixed, fSpacing, 0.0f, 0.25f,
                                          fLineCells * 0.25f, false, bTruncated, iCursor, nullptr, nullptr);
        EXPECT_FALSE(bTruncated);
        // Repeats the multiplication and division of the arguments, so the limit carries their
        // float rounding; fLineCells itself could differ in the last bit.
        const float fMax = (fLineCells * 0.25f) / 0.25f;

        uint32 iLineFeeds = 0;
        std::vector<std::vector<uint16>> aLines(1);
        for (uint32 i = 0; i < iCount; i++)
        {
            if (a[i] == '\n')
            {
                iLineFeeds++;
                aLines.emplace_back();
            }
            else if (a[i] != '\r')
                aLines.back().push_back(a[i]);
        }
        ASSERT_EQ(iBreaks, iLineFeeds);
        for (const std::vector<uint16>& oLine : aLines)
        {
            float x = 0.0f;
            for (uint16 g : oLine)
            {
                const float w = bFixed ? 1.0f : oFont->GetGlyphWidth(g);
                if (oLine.size() > 1)
                {
                    ASSERT_LT(x + w, fMax) << "a line is too wide";
                }
                // The spacing goes after the glyph, so the check above leaves out the gap behind a
                // line's last glyph.
                x += w + fSpacing;
            }
        }
        // Drops the characters breaking may change: a space can become a line feed, a tab can
        // become a space, and line feeds are inserted. Returns stay in the comparison because
        // breaking keeps them.
        auto Ink = [](const std::vector<uint16>& v, uint32 n) {
            std::string s;
            for (uint32 i = 0; i < n; i++)
                if (v[i] != ' ' && v[i] != '\t' && v[i] != '\n') s += (char)v[i];
            return s;
        };
        ASSERT_EQ(Ink(a, iCount), Ink(Glyphs(sText), (uint32)sText.size()));
    }
}

} // namespace
