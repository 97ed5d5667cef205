// The edit field: typing under the maximum length, the cursor in bytes and
// in UTF-8 characters, removal, the texts around the cursor and the
// selection bounds; and a text whose last UTF-8 sequence was cut, edited
// from every cursor place, staying inside its bytes.
#include "HUDTestSupport.h"

#include <functional>
#include <string>

using namespace Torvane::EngineCore;

namespace
{

class HUDEditTest : public QelTest::HUDTreeFixture
{
protected:
    // The order matters: EditSetText cuts by the maximum length and the encoding, so both come
    // first, and it moves the cursor to the end of a new text, so the cursor comes last. Writing
    // the cursor field directly also allows places past the end, such as 0xFFFF.
    HUDElement* Field(const std::string& sText, uint8 iEncoding, uint16 iMaxLength, uint16 iCursor)
    {
        HUDElement* p = Make(HUDElement::kTypeEdit);
        p->iEditMaxLength = iMaxLength;
        p->EditSetTextEncoding(iEncoding);
        p->EditSetText(String(sText.c_str()));
        p->iEditCursorPos = iCursor;
        return p;
    }
    static std::string Text(const HUDElement* p) { return p->sText.GetBuffer(); }
};

// b is a with one run of its bytes taken out (or a itself).
bool IsCutOf(const std::string& a, const std::string& b)
{
    if (b.size() > a.size()) return false;
    // The number of bytes missing from b. The loop tries a gap of that size at each start k: for
    // "abcd" and "ad" n is 2, and k = 1 joins "a" and "d" into a match. As k + n never exceeds the
    // size of a, substr stays in range.
    const size_t n = a.size() - b.size();
    for (size_t k = 0; k <= b.size(); k++)
        if (a.substr(0, k) + a.substr(k + n) == b) return true;
    return false;
}

const uint8 A = HUDElement::kEncodingAscii, U = HUDElement::kEncodingUTF8;
// One character in two UTF-8 bytes, a lead byte and a continuation byte, so counts in bytes and in
// characters differ.
const uint8 kEAcute[] = {0xC3, 0xA9};

TEST_F(HUDEditTest, EditingOperationsAsATable)
{
    using Op = std::function<void(HUDElement*)>;
    struct Case
    {
        const char* pName;
        std::string sText;
        uint8 iEncoding;
        // The limit counts bytes, not characters: "abc" with a limit of 4 has room for 'd' but not
        // for the two bytes of kEAcute.
        uint16 iMax;
        // A byte offset in both encodings, as is the expected cursor.
        uint16 iCursor;
        Op fOp;
        std::string sExpected;
        uint16 iExpectedCursor;
    };
    // In UTF-8 a cut that would split a character moves back to its lead byte: three two-byte
    // characters under a limit of 5 keep 4 bytes, and "ab" with a four-byte character under a
    // limit of 4 keeps 2. A stray continuation byte has no lead byte to go back to, so the cut
    // stays at the limit. The expected text ending in "b" is written as two literals because \xA9b
    // would be read as one hex escape.
    const Case aCases[] = {
        {"full field refuses a byte", "abcd", A, 4, 4, [](HUDElement* p) { p->EditAddCharAfterCursor('e'); },
         "abcd", 4},
        {"two bytes do not fit in one", "abc", U, 4, 3,
         [](HUDElement* p) { p->EditAddCharAfterCursor(kEAcute, 2); }, "abc", 3},
        {"one byte fits", "abc", U, 4, 3, [](HUDElement* p) { p->EditAddCharAfterCursor('d'); }, "abcd", 4},
        {"a byte goes in at the cursor", "abc", A, 10, 1,
         [](HUDElement* p) { p->EditAddCharAfterCursor('x'); }, "axbc", 2},
        {"a character goes in and the cursor passes it", "ab", U, 10, 1,
         [](HUDElement* p) { p->EditAddCharAfterCursor(kEAcute, 2); },
         "a\xC3\xA9"
         "b",
         3},
        {"no byte counted", "ab", U, 10, 1, [](HUDElement* p) { p->EditAddCharAfterCursor(kEAcute, 0); },
         "ab", 1},
        {"back over a two-byte character", "a\xC3\xA9", U, 10, 3,
         [](HUDElement* p) { p->EditDecreaseCursorPos(); }, "a\xC3\xA9", 1},
        {"back one byte in ASCII", "a\xC3\xA9", A, 10, 3, [](HUDElement* p) { p->EditDecreaseCursorPos(); },
         "a\xC3\xA9", 2},
        {"removal after takes both bytes", "a\xC3\xA9", U, 10, 1,
         [](HUDElement* p) { p->EditRemoveCharAfterCursor(); }, "a", 1},
        {"removal before takes both bytes", "a\xC3\xA9", U, 10, 3,
         [](HUDElement* p) { p->EditRemoveCharBeforeCursor(); }, "a", 1},
        {"removal before at the start", "abc", A, 10, 0,
         [](HUDElement* p) { p->EditRemoveCharBeforeCursor(); }, "abc", 0},
        {"removal after at the end", "abc", A, 10, 3, [](HUDElement* p) { p->EditRemoveCharAfterCursor(); },
         "abc", 3},
        {"forward over a two-byte character", "a\xC3\xA9", U, 10, 1,
         [](HUDElement* p) { p->EditIncreaseCursorPos(); }, "a\xC3\xA9", 3},
        {"forward on a continuation byte stays", "a\xC3\xA9", U, 10, 2,
         [](HUDElement* p) { p->EditIncreaseCursorPos(); }, "a\xC3\xA9", 2},
        {"forward from past the end", "abc", A, 10, 0xFFFF, [](HUDElement* p) { p->EditIncreaseCursorPos(); },
         "abc", 0xFFFF},
        {"back from past the end steps back from the end", "a\xC3\xA9", U, 10, 0xFFFF,
         [](HUDElement* p) { p->EditDecreaseCursorPos(); }, "a\xC3\xA9", 1},
        {"removal before from past the end", "abc", A, 10, 0xFFFF,
         [](HUDElement* p) { p->EditRemoveCharBeforeCursor(); }, "ab", 2},
        {"set (2, in characters)", "a\xC3\xA9", U, 10, 0, [](HUDElement* p) { p->EditSetCursorPos(2, true); },
         "a\xC3\xA9", 3},
        {"set (9, in bytes)", "a\xC3\xA9", U, 10, 0, [](HUDElement* p) { p->EditSetCursorPos(9, false); },
         "a\xC3\xA9", 3},
        {"set (2, in characters) in ASCII counts bytes", "a\xC3\xA9", A, 10, 0,
         [](HUDElement* p) { p->EditSetCursorPos(2, true); }, "a\xC3\xA9", 2},
        {"a longer text keeps the maximum length", "", U, 4, 0,
         [](HUDElement* p) { p->EditSetText(String("abcdef")); }, "abcd", 4},
        {"a text under the maximum length", "", U, 4, 0, [](HUDElement* p) { p->EditSetText(String("ab")); },
         "ab", 2},
        {"a UTF-8 cut keeps whole characters", "", U, 5, 0,
         [](HUDElement* p) { p->EditSetText(String("\xC3\xA9\xC3\xA9\xC3\xA9")); }, "\xC3\xA9\xC3\xA9", 4},
        {"a four-byte character the cut would split goes whole", "", U, 4, 0,
         [](HUDElement* p) { p->EditSetText(String("ab\xF0\x9F\x98\x80")); }, "ab", 2},
        {"a cut between characters keeps them all", "", U, 4, 0,
         [](HUDElement* p) { p->EditSetText(String("\xC3\xA9\xC3\xA9\xC3\xA9")); }, "\xC3\xA9\xC3\xA9", 4},
        {"a stray continuation byte at the cut is cut there", "", U, 2, 0,
         [](HUDElement* p) { p->EditSetText(String("a\xA9\xA9")); }, "a\xA9", 2},
        {"a single-byte cut keeps the maximum length", "", A, 5, 0,
         [](HUDElement* p) { p->EditSetText(String("\xC3\xA9\xC3\xA9\xC3\xA9")); }, "\xC3\xA9\xC3\xA9\xC3", 5},
        {"the same text leaves the cursor", "abc", A, 10, 1,
         [](HUDElement* p) { p->EditSetText(String("abc")); }, "abc", 1},
        {"an empty field takes its first byte", "", A, 10, 0,
         [](HUDElement* p) { p->EditAddCharAfterCursor('q'); }, "q", 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* p = Field(c.sText, c.iEncoding, c.iMax, c.iCursor);
        c.fOp(p);
        EXPECT_EQ(c.sExpected, Text(p));
        EXPECT_EQ(c.iExpectedCursor, p->iEditCursorPos);
        pTree->DestroyElement(p);
    }
}

TEST_F(HUDEditTest, CursorInCharactersTextsAroundItAndSelectionBounds)
{
    // Three bytes but two characters, with the cursor at the end, so the two ways of counting give
    // 3 and 2.
    HUDElement* p = Field("a\xC3\xA9", U, 10, 3);
    EXPECT_EQ(2, p->EditGetCursorPos(true));
    EXPECT_EQ(3, p->EditGetCursorPos(false));
    p->iEditCursorPos = 0xFFFF;
    EXPECT_EQ(2, p->EditGetCursorPos(true)) << "a cursor past the text counts the whole text";
    p->EditSetTextEncoding(A);
    p->iEditCursorPos = 3;
    EXPECT_EQ(3, p->EditGetCursorPos(true)) << "ASCII counts bytes";

    // Before and after join up to the whole text wherever the cursor is; past the end, the first
    // takes all of it and the second is empty.
    const struct
    {
        uint16 iCursor;
        const char* pBefore;
        const char* pAfter;
    } aAround[] = {{3, "abc", ""}, {1, "a", "bc"}, {0, "", "abc"}, {9, "abc", ""}, {0xFFFF, "abc", ""}};
    HUDElement* q = Field("abc", A, 10, 0);
    for (const auto& c : aAround)
    {
        q->iEditCursorPos = c.iCursor;
        EXPECT_STREQ(c.pBefore, q->EditGetTextBeforeCursor().GetBuffer()) << c.iCursor;
        EXPECT_STREQ(c.pAfter, q->EditGetTextAfterCursor().GetBuffer()) << c.iCursor;
    }

    q->EditSetSelectionStart(1);
    // The text has 3 bytes, so 200 is brought down to 4, while the 3 set below is in range and
    // kept.
    q->EditSetSelectionEnd(200);
    EXPECT_EQ(1, q->iEditSelectionStart);
    EXPECT_EQ(4, q->iEditSelectionEnd) << "beyond the text: the byte count plus one";
    q->EditSetSelectionEnd(3);
    EXPECT_EQ(3, q->iEditSelectionEnd);

    q->EditSetSecure(true);
    EXPECT_TRUE(q->EditIsSecure());
    // Comparing the whole field shows that secure is the one flag set, and that clearing it leaves
    // none behind.
    EXPECT_EQ(HUDElement::kEditSecure, q->iKindFlags);
    q->EditSetSecure(false);
    EXPECT_EQ(0, q->iKindFlags);
}

// A text set into a shorter single-byte field, then read as UTF-8, ends
// inside its last character: the four-byte smiley after "ab" keeps one, two
// or three of its bytes. From every cursor place no step leaves the text and
// no removal takes bytes it does not have.
TEST_F(HUDEditTest, ATextCutInsideItsLastSequenceStaysInsideItsBytes)
{
    const String sFull("ab\xF0\x9F\x98\x80");
    // The full text has 6 bytes, so limits of 3, 4 and 5 keep one, two and three of the smiley's
    // four bytes.
    for (uint16 iMax = 3; iMax <= 5; iMax++)
    {
        SCOPED_TRACE(iMax);
        const std::string sCut = std::string(sFull.GetBuffer()).substr(0, iMax);
        using Op = std::function<void(HUDElement*)>;
        const struct
        {
            const char* pName;
            Op fOp;
        } aOps[] = {
            {"forward", [](HUDElement* p) { p->EditIncreaseCursorPos(); }},
            {"back", [](HUDElement* p) { p->EditDecreaseCursorPos(); }},
            {"remove after", [](HUDElement* p) { p->EditRemoveCharAfterCursor(); }},
            {"remove before", [](HUDElement* p) { p->EditRemoveCharBeforeCursor(); }},
            {"to character 9", [](HUDElement* p) { p->EditSetCursorPos(9, true); }},
        };
        // The range includes places between the bytes of the cut character and the end of the text
        // itself.
        for (uint16 iCursor = 0; iCursor <= iMax; iCursor++)
        {
            for (const auto& o : aOps)
            {
                SCOPED_TRACE(std::string(o.pName) + " from " + std::to_string(iCursor));
                // The operations change the text and the cursor, so each one gets a new element.
                HUDElement* p = Make(HUDElement::kTypeEdit);
                p->iEditMaxLength = iMax;
                p->EditSetText(sFull);
                // The encoding is set after the text on purpose. With UTF-8 in force first,
                // EditSetText would drop the split smiley whole and leave "ab", with nothing
                // broken to test.
                p->EditSetTextEncoding(U);
                // Both checks are fatal because the rest means nothing unless the field really
                // holds the cut text with the cursor at its end.
                ASSERT_EQ(sCut, Text(p));
                ASSERT_EQ(iMax, p->iEditCursorPos);
                p->iEditCursorPos = iCursor;
                o.fOp(p);
                const std::string sAfter = Text(p);
                EXPECT_LE(p->iEditCursorPos, sAfter.size());
                // The letters 'a' and 'b' count one each, and what is left of the smiley counts as
                // one more at most.
                EXPECT_LE(p->EditGetCursorPos(true), 3);
                // An operation may take out one run of bytes, or none, but must not add or change
                // a byte.
                EXPECT_TRUE(IsCutOf(sCut, sAfter)) << sAfter;
                pTree->DestroyElement(p);
            }
        }

        // What the cut character leaves: one step reaches the end, one step
        // back returns to its lead byte, one removal takes what is left.
        HUDElement* p = Make(HUDElement::kTypeEdit);
        p->iEditMaxLength = iMax;
        p->EditSetText(sFull);
        p->EditSetTextEncoding(U);
        EXPECT_EQ(3, p->EditGetCursorPos(true));
        // The cursor goes from the end to offset 2, where the lead byte stands, however many
        // continuation bytes were kept.
        p->EditDecreaseCursorPos();
        EXPECT_EQ(2, p->iEditCursorPos);
        p->EditIncreaseCursorPos();
        EXPECT_EQ(iMax, p->iEditCursorPos);
        // There are 3 characters at most, so asking for the ninth stops at the last byte.
        p->EditSetCursorPos(9, true);
        EXPECT_EQ(iMax, p->iEditCursorPos);
        p->EditRemoveCharBeforeCursor();
        EXPECT_EQ("ab", Text(p));
        EXPECT_EQ(2, p->iEditCursorPos);
        pTree->DestroyElement(p);
    }
}

TEST_F(HUDEditTest, AZeroByteIsNeverTyped)
{
    HUDElement* p = Field("ab", A, 10, 1);
    // A zero byte would end the text early when read through GetBuffer. The pair is refused as a
    // whole, so the 0xC3 in front of the zero does not get in alone, and the cursor stays at 1.
    const uint8 aBytes[] = {0xC3, 0x00};
    p->EditAddCharAfterCursor('\0');
    p->EditAddCharAfterCursor(aBytes, 2);
    EXPECT_EQ("ab", Text(p));
    EXPECT_EQ(1, p->iEditCursorPos);
}

} // namespace
