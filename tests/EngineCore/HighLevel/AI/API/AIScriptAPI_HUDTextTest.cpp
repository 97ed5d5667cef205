// The hud bindings of the text properties, through their slots on the
// user's tree: every kind's pair acts on the same fields of any component
// (set through one kind's name on a button, read through every kind's name),
// with the byte, 16-bit and percent conversions; which setters mark the
// layout stale; fonts from the pack; the three bindings every text kind
// shares, under each of their slots; the line count with the pack's font;
// and every getter's answer to a bad handle.
#include "HUDBindingTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Every slot of a binding listed under several identifiers, the first
// included.
std::vector<uint32> SlotsOf(const char* pFunction)
{
    // The slots are gathered by including the binding table itself with its two macros defined
    // here: each entry turns into an if statement that compares the names and adds its slot. The
    // list is therefore in the table's order and needs no upkeep when a slot is added.
    std::vector<uint32> a;
// Handles a binding's main entry; its further arguments are ignored. The entry's names are turned
// into strings, so the comparison is on the exact spelling.
#define QEL_API_FUNCTION(package, function, slot, ...)                                                       \
    if (std::string(#package) == "hud" && std::string(#function) == pFunction) a.push_back(slot);
// Handles an entry that lists a binding again under another slot, which adds a further element to
// the same list.
#define QEL_API_SHARED(package, function, slot, id)                                                          \
    if (std::string(#package) == "hud" && std::string(#function) == pFunction) a.push_back(slot);
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    // A name that matches no entry gives an empty list, and a loop over it checks nothing, so the
    // names passed in must be spelled as in the table.
    return a;
}

// One property: its setters and getters under every kind's name, the
// values a setter takes and what every getter then reads.
struct Property
{
    // The name is more than a label for messages: "font" also tells the test that the setter gives
    // an answer.
    const char* pName;
    std::vector<uint32> aSetters, aGetters;
    // The arguments that follow the component, one or two of them.
    std::vector<ScriptValue> aSet;
    // A comma in this text tells the test to ask the getter for two results instead of one.
    const char* pRead;
};

// Adds nothing to HUDBindingTest; it only names the suite.
class HUDTextBindingTest : public HUDBindingTest
{
};

TEST_F(HUDTextBindingTest, EveryKindsPairActsOnTheSameFieldsOfAnyComponent)
{
    Run(
        [&]
        {
            // Many values are chosen to show a conversion. Alignment and case keep the low byte,
            // so 256 reads as 0 and 257 as 1. Encoding drops the fraction, so 2.9 reads as 2.
            // Direction takes the text "3" as a number. The display range keeps sixteen bits, so
            // 65541 - 65536 = 5. Lists have no alignment row entry, and only labels and edits have
            // a display range.
            const Property aProperties[] = {
                {"text height",
                 {Slot::hud_setLabelTextHeight, Slot::hud_setEditTextHeight, Slot::hud_setButtonTextHeight,
                  Slot::hud_setCheckTextHeight, Slot::hud_setListTextHeight},
                 {Slot::hud_getLabelTextHeight, Slot::hud_getEditTextHeight, Slot::hud_getButtonTextHeight,
                  Slot::hud_getCheckTextHeight, Slot::hud_getListTextHeight},
                 {N(30)},
                 "30"},
                {"letter spacing",
                 {Slot::hud_setLabelTextLetterSpacing, Slot::hud_setEditTextLetterSpacing,
                  Slot::hud_setButtonTextLetterSpacing, Slot::hud_setCheckTextLetterSpacing,
                  Slot::hud_setListTextLetterSpacing},
                 {Slot::hud_getLabelTextLetterSpacing, Slot::hud_getEditTextLetterSpacing,
                  Slot::hud_getButtonTextLetterSpacing, Slot::hud_getCheckTextLetterSpacing,
                  Slot::hud_getListTextLetterSpacing},
                 {N(-10)},
                 "-10"},
                {"line spacing",
                 {Slot::hud_setLabelTextLineSpacing, Slot::hud_setEditTextLineSpacing,
                  Slot::hud_setButtonTextLineSpacing, Slot::hud_setCheckTextLineSpacing,
                  Slot::hud_setListTextLineSpacing},
                 {Slot::hud_getLabelTextLineSpacing, Slot::hud_getEditTextLineSpacing,
                  Slot::hud_getButtonTextLineSpacing, Slot::hud_getCheckTextLineSpacing,
                  Slot::hud_getListTextLineSpacing},
                 {N(250)},
                 "250"},
                {"alignment",
                 {Slot::hud_setLabelTextAlignment, Slot::hud_setEditTextAlignment,
                  Slot::hud_setButtonTextAlignment, Slot::hud_setCheckTextAlignment},
                 {Slot::hud_getLabelTextAlignment, Slot::hud_getEditTextAlignment,
                  Slot::hud_getButtonTextAlignment, Slot::hud_getCheckTextAlignment},
                 {N(256), N(2)},
                 "0, 2"},
                {"case",
                 {Slot::hud_setLabelTextCase, Slot::hud_setEditTextCase, Slot::hud_setButtonTextCase,
                  Slot::hud_setCheckTextCase, Slot::hud_setListTextCase},
                 {Slot::hud_getLabelTextCase, Slot::hud_getEditTextCase, Slot::hud_getButtonTextCase,
                  Slot::hud_getCheckTextCase, Slot::hud_getListTextCase},
                 {N(257)},
                 "1"},
                {"encoding",
                 {Slot::hud_setLabelTextEncoding, Slot::hud_setEditTextEncoding,
                  Slot::hud_setButtonTextEncoding, Slot::hud_setCheckTextEncoding,
                  Slot::hud_setListTextEncoding},
                 {Slot::hud_getLabelTextEncoding, Slot::hud_getEditTextEncoding,
                  Slot::hud_getButtonTextEncoding, Slot::hud_getCheckTextEncoding,
                  Slot::hud_getListTextEncoding},
                 {N(2.9f)},
                 "2"},
                {"direction",
                 {Slot::hud_setLabelTextDirection, Slot::hud_setEditTextDirection,
                  Slot::hud_setButtonTextDirection, Slot::hud_setCheckTextDirection,
                  Slot::hud_setListTextDirection},
                 {Slot::hud_getLabelTextDirection, Slot::hud_getEditTextDirection,
                  Slot::hud_getButtonTextDirection, Slot::hud_getCheckTextDirection,
                  Slot::hud_getListTextDirection},
                 {T("3")},
                 "3"},
                {"display range",
                 {Slot::hud_setLabelTextDisplayRange, Slot::hud_setEditTextDisplayRange},
                 {Slot::hud_getLabelTextDisplayRange, Slot::hud_getEditTextDisplayRange},
                 {N(2), N(65541)},
                 "2, 5"},
                {"font",
                 {Slot::hud_setLabelFont, Slot::hud_setEditFont, Slot::hud_setButtonFont,
                  Slot::hud_setCheckFont, Slot::hud_setListTextFont},
                 {Slot::hud_getLabelFontName, Slot::hud_getEditFontName, Slot::hud_getButtonFontName,
                  Slot::hud_getCheckFontName, Slot::hud_getListTextFontName},
                 {T("Sans")},
                 "\"Sans\""},
            };
            // Each setter is checked through each getter of its property, so five kinds make 25
            // pairs. A fresh component for each setter keeps one setter's value from passing for
            // the next one's.
            for (const Property& p : aProperties)
                for (uint32 iSetter : p.aSetters)
                {
                    // A button, whatever kind the binding's name says.
                    const ScriptValue c = NewComponent(HUDElement::kTypeButton);
                    std::vector<ScriptValue> aIn = {c};
                    aIn.insert(aIn.end(), p.aSet.begin(), p.aSet.end());
                    // Only the font setters answer, with true for a font that was found. The
                    // others are called for no result, which Show prints as an empty string.
                    const bool bFont = std::string(p.pName) == "font";
                    EXPECT_EQ(bFont ? "true" : "", Show(CallWith(iSetter, aIn, bFont ? 1 : 0))) << p.pName;
                    const int n = std::string(p.pRead).find(',') != std::string::npos ? 2 : 1;
                    for (uint32 iGetter : p.aGetters)
                        EXPECT_EQ(p.pRead, Show(CallWith(iGetter, {c}, n)))
                            << p.pName << " " << iSetter << " " << iGetter;
                }
            // The stored forms.
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            // Percentages are stored as fractions, so -10 becomes -0.1, and a negative height is
            // kept as it is.
            Call0(Slot::hud_setLabelTextHeight, {c, N(-10)});
            EXPECT_FLOAT_EQ(-0.1f, Component(c)->fTextHeight);
            // The start of -1 is held to 0 rather than wrapping to 65535, and the end of 65535 is
            // the largest value its sixteen bits can hold.
            Call0(Slot::hud_setLabelTextDisplayRange, {c, N(-1), N(65535)});
            EXPECT_EQ(0, Component(c)->iTextDisplayRangeStart);
            EXPECT_EQ(65535, Component(c)->iTextDisplayRangeEnd);
        });
}

// Labels, edits, buttons and checks mark the layout stale on a change only;
// lists store without touching it.
TEST_F(HUDTextBindingTest, OnlyAChangeByALayoutKindsSetterMarksTheLayoutStale)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            HUDElement* e = Component(c);
            // All rows act on one label, so a row's values must differ from what earlier rows
            // stored. That is why the list rows use 40 and 2 where the rows above used 20 and 1:
            // with equal values a list setter would leave the layout alone for the wrong reason.
            const struct
            {
                uint32 iSlot;
                std::vector<ScriptValue> aArguments;
                bool bLayout;
            } aSetters[] = {
                {Slot::hud_setLabelTextHeight, {N(20)}, true},
                {Slot::hud_setEditTextLetterSpacing, {N(20)}, true},
                {Slot::hud_setButtonTextLineSpacing, {N(20)}, true},
                {Slot::hud_setCheckTextAlignment, {N(1), N(1)}, true},
                {Slot::hud_setLabelTextCase, {N(1)}, true},
                {Slot::hud_setEditTextEncoding, {N(1)}, true},
                {Slot::hud_setButtonTextDirection, {N(1)}, true},
                {Slot::hud_setEditTextDisplayRange, {N(1), N(9)}, true},
                {Slot::hud_setListTextHeight, {N(40)}, false},
                {Slot::hud_setListTextLetterSpacing, {N(40)}, false},
                {Slot::hud_setListTextLineSpacing, {N(40)}, false},
                {Slot::hud_setListTextCase, {N(2)}, false},
                {Slot::hud_setListTextEncoding, {N(2)}, false},
                {Slot::hud_setListTextDirection, {N(2)}, false},
            };
            for (const auto& s : aSetters)
            {
                std::vector<ScriptValue> aIn = {c};
                aIn.insert(aIn.end(), s.aArguments.begin(), s.aArguments.end());
                // The flag is raised by hand before each call, so its state afterwards tells what
                // this one call did.
                e->oTextLayoutCache.bValid = true;
                CallWith(s.iSlot, aIn, 0);
                EXPECT_EQ(!s.bLayout, e->oTextLayoutCache.bValid) << s.iSlot << ": a new value";
                e->oTextLayoutCache.bValid = true;
                // The same arguments a second time: even a setter that marks the layout must now
                // find nothing changed and leave the flag raised.
                CallWith(s.iSlot, aIn, 0);
                EXPECT_TRUE(e->oTextLayoutCache.bValid) << s.iSlot << ": the same value again";
            }
            // Horizontal before vertical: a change of either one counts.
            e->oTextLayoutCache.bValid = true;
            // The alignment row above left 1, 1, so only the second number, the vertical one,
            // changes here, and that alone must mark the layout.
            Call0(Slot::hud_setLabelTextAlignment, {c, N(1), N(0)});
            EXPECT_FALSE(e->oTextLayoutCache.bValid);
            EXPECT_EQ("1, 0", Show(Call(Slot::hud_getLabelTextAlignment, {c}, 2)));
        });
}

TEST_F(HUDTextBindingTest, FontsComeFromThePackAndAnEmptyNameGivesTheDefaultFontBack)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeCheck);
            HUDElement* e = Component(c);
            ASSERT_EQ("true", Show(Call1(Slot::hud_setCheckFont, {c, T("Sans")})));
            // The pointer is kept so that the failed loads below can be checked against the very
            // same font object, not just against its name.
            GFXFont* pSans = e->pFont;
            ASSERT_NE(nullptr, pSans);
            EXPECT_EQ(GFXFont::kFontTypeDynamic, pSans->GetFontType());

            // The log is emptied first, so the count of warnings covers only the loads in the loop
            // below.
            oLog.Clear();
            // Three names that must fail: one the pack does not have, one that climbs out of a
            // folder, and one that is an absolute path on disk.
            for (const char* p :
                 {"NoSuchFont", "../Fonts/Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans"})
            {
                EXPECT_EQ("false", Show(Call1(Slot::hud_setCheckFont, {c, T(p)}))) << p;
                EXPECT_EQ(pSans, e->pFont) << p << ": the check keeps its font";
            }
            EXPECT_EQ(1, oLog.Count('W', "Cannot load Resource 'NoSuchFont'"));

            // Another font, then none: the default font draws the text again.
            ASSERT_EQ("true", Show(Call1(Slot::hud_setLabelFont, {c, T("SansCells")})));
            // The font is set through the label's binding and read through the check's, on a
            // check, since the kinds share one font field.
            EXPECT_EQ("\"SansCells\"", Show(Call1(Slot::hud_getCheckFontName, {c})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_setLabelFont, {c, T("")})));
            // No font of its own is stored as a null pointer, and the name then reads as an empty
            // text. Clearing still counts as a success, so the setter answers true.
            EXPECT_EQ(nullptr, e->pFont);
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getLabelFontName, {c})));
            // Nil is taken like an empty name, and clearing a font that is already gone also
            // answers true.
            EXPECT_EQ("true", Show(Call1(Slot::hud_setListTextFont, {c, Nil()})));
        });
}

// The three shared bindings answer alike under every slot they have: five
// for antialiasing on and off, four for the line count.
TEST_F(HUDTextBindingTest, TheSharedBindingsAnswerAlikeUnderEachOfTheirSlots)
{
    const std::vector<uint32> aEnable = SlotsOf("enableTextAntialiasing");
    const std::vector<uint32> aIsEnabled = SlotsOf("isTextAntialiasingEnabled");
    const std::vector<uint32> aLineCount = SlotsOf("getTextTotalLineCount");
    // The sizes are asserted before the lists are used, because the loops below would pass without
    // checking anything if a list were empty. A slot added to or taken from the table has to be
    // matched here.
    ASSERT_EQ(5u, aEnable.size());
    ASSERT_EQ(5u, aIsEnabled.size());
    ASSERT_EQ(4u, aLineCount.size());
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            HUDElement* e = Component(c);
            // Each of the five setters is read back through all five readers, once on and once
            // off, so no slot can act on a flag of its own.
            for (uint32 iEnable : aEnable)
            {
                // The number 0 is true, nil false.
                CallWith(iEnable, {c, N(0)}, 0);
                EXPECT_TRUE(e->iFlags & HUDElement::kFlagTextAntialiased) << iEnable;
                for (uint32 iIs : aIsEnabled)
                    EXPECT_EQ("true", Show(CallWith(iIs, {c}, 1))) << iEnable << " " << iIs;
                CallWith(iEnable, {c, Nil()}, 0);
                EXPECT_FALSE(e->iFlags & HUDElement::kFlagTextAntialiased) << iEnable;
                for (uint32 iIs : aIsEnabled)
                    EXPECT_EQ("false", Show(CallWith(iIs, {c}, 1))) << iEnable << " " << iIs;
            }
            EXPECT_TRUE(e->IsVisible()) << "only the antialiasing bit moves";

            // The text "a b" is laid out to need two lines. The text is as high as the label, 20,
            // and each glyph is as wide as it is high, so a width of 30 has room for one glyph: a
            // on the first line, b on the second.
            Call0(Slot::hud_setComponentSize, {c, N(30), N(20)});
            Call1(Slot::hud_setLabelFont, {c, T("SansCells")});
            Call0(Slot::hud_setLabelText, {c, T("a b")});
            Call0(Slot::hud_setLabelTextCase, {c, N(1)});
            Call0(Slot::hud_setLabelTextHeight, {c, N(100)});
            Call0(Slot::hud_setLabelTextLetterSpacing, {c, N(0)});
            for (uint32 iCount : aLineCount) EXPECT_EQ("2", Show(CallWith(iCount, {c}, 1))) << iCount;
        });
}

// Fixed case: every glyph one text height wide. A label 30 by 20 percent
// (square pixels here) whose text is as high as the label holds one glyph a
// line, one 105 wide five. The pack's cell font takes single-byte text, its
// DejaVu font UTF-8 text.
TEST_F(HUDTextBindingTest, TheLineCountBreaksWithTheComponentsOwnFontOnly)
{
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            Call0(Slot::hud_setComponentSize, {c, N(30), N(20)});
            Call0(Slot::hud_setLabelTextCase, {c, N(1)});
            // The text height is a percentage of the label's own height, so 100 makes the glyphs
            // 20 high here. With the fixed case they are also 20 wide, which gives the glyphs per
            // line used below.
            Call0(Slot::hud_setLabelTextHeight, {c, N(100)});
            Call0(Slot::hud_setLabelTextLetterSpacing, {c, N(0)});
            Call0(Slot::hud_setLabelText, {c, T("a b")});
            Resource* pSans = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeFont,
                                                                                       String("SansCells"));
            ASSERT_NE(nullptr, pSans);
            pTree->SetDefaultFont(static_cast<GFXFont*>(pSans));
            // The reference taken by GetResource is given back once the tree has been handed the
            // font.
            pSans->Release();
            // The tree now has a default font, but the label has none set, so the count must be 0
            // although there is a text.
            EXPECT_EQ("0", Show(Call1(Slot::hud_getTextTotalLineCount, {c})))
                << "no font of its own, whatever the default";

            // A width of 30 holds 30 / 20 = 1 glyph a line, and 105 holds 5. So "aaaaaa" takes 5 +
            // 1 glyphs on 2 lines, and "a b a b" breaks after its fifth glyph. A space or tab at a
            // break does not get a line of its own. A carriage return with a line feed is one
            // break, not two, and an empty text has no lines.
            const struct
            {
                const char* pFont;
                float fEncoding;
                float fWidth;
                const char* pText;
                float fCase;
                const char* pLines;
            } aCases[] = {
                {"SansCells", 0, 30, "a b", 1, "2"},      {"SansCells", 0, 30, "", 1, "0"},
                {"SansCells", 0, 105, "a b", 1, "1"},     {"SansCells", 0, 105, "a\nb", 1, "2"},
                {"SansCells", 0, 105, "a\r\nb", 1, "2"},  {"SansCells", 0, 30, "ab", 1, "2"},
                {"SansCells", 0, 105, "a\tb", 1, "1"},    {"SansCells", 0, 30, "a\tb", 1, "2"},
                {"SansCells", 0, 105, "a b a b", 1, "2"}, {"SansCells", 0, 105, "aaaaaa", 1, "2"},
                {"SansCells", 0, 105, "a b", 0, "1"},     {"Sans", 1, 30, "a b", 1, "2"},
                {"Sans", 1, 105, "a\nb", 1, "2"},         {"Sans", 1, 30, "", 1, "0"},
            };
            for (const auto& k : aCases)
            {
                // Font, encoding, width, text and case are all set again for every row, because
                // the rows share one label and would otherwise inherit values from the row before.
                ASSERT_EQ("true", Show(Call1(Slot::hud_setLabelFont, {c, T(k.pFont)})));
                Call0(Slot::hud_setLabelTextEncoding, {c, N(k.fEncoding)});
                Call0(Slot::hud_setComponentSize, {c, N(k.fWidth), N(20)});
                Call0(Slot::hud_setLabelText, {c, T(k.pText)});
                Call0(Slot::hud_setLabelTextCase, {c, N(k.fCase)});
                EXPECT_EQ(k.pLines, Show(Call1(Slot::hud_getTextTotalLineCount, {c})))
                    << k.pFont << " " << k.fWidth << " '" << k.pText << "' case " << k.fCase;
            }
        });
}

// A word of 200,000 letters, longer than the label's line, breaks every few
// glyphs: a line a letter or five. (bench_glyphs times the breaks of such a
// word.)
TEST_F(HUDTextBindingTest, TheLineCountOfALongWordBreaksItEveryFewGlyphs)
{
    const int kGlyphs = 200000;
    // At 20 wide a glyph, a width of 30 gives one letter a line, so 200,000 lines; a width of 105
    // gives five, so 200,000 / 5 = 40,000.
    const struct
    {
        float fWidth;
        const char* pLines;
    } aCases[] = {{30, "200000"}, {105, "40000"}};
    Run(
        [&]
        {
            const ScriptValue c = NewComponent(HUDElement::kTypeLabel);
            ASSERT_EQ("true", Show(Call1(Slot::hud_setLabelFont, {c, T("SansCells")})));
            Call0(Slot::hud_setLabelTextCase, {c, N(1)});
            Call0(Slot::hud_setLabelTextHeight, {c, N(100)});
            Call0(Slot::hud_setLabelTextLetterSpacing, {c, N(0)});
            Call0(Slot::hud_setLabelText, {c, T(std::string(kGlyphs, 'a').c_str())});
            for (const auto& k : aCases)
            {
                // Only the width changes between the rows, as the text was set once before the
                // loop. The second count is right only if the new size makes the lines break anew.
                Call0(Slot::hud_setComponentSize, {c, N(k.fWidth), N(20)});
                EXPECT_EQ(k.pLines, Show(Call1(Slot::hud_getTextTotalLineCount, {c}))) << k.fWidth;
            }
        });
}

TEST_F(HUDTextBindingTest, BadHandlesGiveEachGettersDefaultsAndSettersDoNothing)
{
    ScriptValue oEarlier;
    // The handle is kept past the run that made it, to serve as one of the bad ones in the next
    // run. The component is then found by its tag.
    Run([&] { oEarlier = NewComponent(HUDElement::kTypeLabel, "earlier"); });
    HUDElement* pEarlier = pTree->GetElementFromTag("earlier");
    Run(
        [&]
        {
            const ScriptValue aBad[] = {Nil(), N(1), User(), oEarlier};
            // The bindings are given by name and looked up with SlotsOf, so the shared ones are
            // tried under every slot they have. The middle number is how many results to ask for.
            // The defaults are 0 or an empty text, except for the end of the display range, which
            // is 65535. The font setters stand here because they answer too.
            const struct
            {
                const char* pFunction;
                int n;
                const char* pExpected;
            } aGetters[] = {
                {"getLabelTextHeight", 1, "0"},
                {"getListTextLetterSpacing", 1, "0"},
                {"getCheckTextLineSpacing", 1, "0"},
                {"getButtonTextAlignment", 2, "0, 0"},
                {"getEditTextCase", 1, "0"},
                {"getListTextEncoding", 1, "0"},
                {"getCheckTextDirection", 1, "0"},
                {"getLabelTextDisplayRange", 2, "0, 65535"},
                {"getEditTextDisplayRange", 2, "0, 65535"},
                {"getButtonFontName", 1, "\"\""},
                {"getListTextFontName", 1, "\"\""},
                {"isTextAntialiasingEnabled", 1, "false"},
                {"getTextTotalLineCount", 1, "0"},
                {"setLabelFont", 1, "false"},
                {"setListTextFont", 1, "false"},
            };
            // The font name passed along is one the pack has, so a font setter's false can only be
            // due to the handle; the getters have no use for it.
            for (const auto& g : aGetters)
                for (uint32 iSlot : SlotsOf(g.pFunction))
                    for (const ScriptValue& v : aBad)
                        EXPECT_EQ(g.pExpected, Show(CallWith(iSlot, {v, T("Sans")}, g.n)))
                            << g.pFunction << " " << Show(v);

            // A copy of all the component's bytes, so that a setter following the old handle would
            // be noticed whichever field it wrote.
            std::vector<unsigned char> aBefore((const unsigned char*)pEarlier,
                                               (const unsigned char*)pEarlier + sizeof(HUDElement));
            // A choice of setters across the kinds and properties, each called with two numbers so
            // that those taking a pair have both. The old handle matters most here, as it once
            // named the very component that is compared below.
            for (const char* p : {"setLabelTextHeight", "setListTextHeight", "setEditTextAlignment",
                                  "setCheckTextCase", "setButtonTextEncoding", "setListTextDirection",
                                  "setLabelTextDisplayRange", "enableTextAntialiasing"})
                for (uint32 iSlot : SlotsOf(p))
                    for (const ScriptValue& v : aBad) CallWith(iSlot, {v, N(1), N(2)}, 0);
            EXPECT_TRUE(std::equal(aBefore.begin(), aBefore.end(), (const unsigned char*)pEarlier))
                << "unchanged";
        });
}

} // namespace
