// The hud bindings of lists, sliders, progress bars and the HUD defaults,
// called through their slots from a real AI call on the user's tree: the
// selection under its two switches, the scroll range, padded cells and far
// columns, the rows' growth, the slider's 16-bit clamp, the kind tests, the
// default font and shadow colour, and a long list scrolled frame after frame
// that gives back all it took once emptied.
#include "HUDBindingTestSupport.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "support/MemoryCheck.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Adds two helpers to the shared binding fixture, both built from slot calls alone, so that the
// tests build lists and read selections the way a script does. Where a slot's answer could hide
// what was stored, the tests look at the element itself through Component().
class HUDListBindingTest : public HUDBindingTest
{
protected:
    // The selected rows as text, "0 2".
    std::string Selected(const ScriptValue& l)
    {
        std::string s;
        // The count is read once and bounds the loop, so each position asked for lies in 0..n-1.
        // With nothing selected the loop never runs and the result is an empty string.
        const int n = (int)Call1(Slot::hud_getListSelectedItemCount, {l}).fNumber;
        for (int i = 0; i < n; i++)
            s += (s.empty() ? "" : " ") + Show(Call1(Slot::hud_getListSelectedItemAt, {l, N((float)i)}));
        return s;
    }
    // Rows are added in order, so row i carries the text "item i"; zero items gives an empty list.
    // The tests call it inside Run's callback, like the other slot calls.
    ScriptValue NewList(int iItems)
    {
        const ScriptValue l = NewComponent(HUDElement::kTypeList);
        for (int i = 0; i < iItems; i++)
            Call1(Slot::hud_addListItem, {l, T(("item " + std::to_string(i)).c_str())});
        return l;
    }
};

TEST_F(HUDListBindingTest, SelectionUnderSingleSelectionAndToggling)
{
    // With single selection on, selecting row 3 drops rows 1 and 2, but selecting row 1, which is
    // already selected, changes nothing and even leaves row 2 selected. Clearing row 1 works while
    // toggling is on ("2") and is ignored while it is off ("1 2"). Row 4 does not exist in a list
    // of four, and asking for it must not drop the old selection either.
    const struct
    {
        bool bSingle, bToggling;
        float fItem;
        bool bSelect;
        const char* pAfter;
    } aCases[] = {
        // From rows 1 and 2 selected (set before single selection is on).
        {false, true, 3, true, "1 2 3"},  {false, true, 1, false, "2"},   {false, false, 1, false, "2"},
        {false, false, 3, true, "1 2 3"}, {true, true, 3, true, "3"},     {true, true, 1, false, "2"},
        {true, false, 3, true, "3"},      {true, false, 1, false, "1 2"}, {true, true, 1, true, "1 2"},
        {true, false, 4, true, "1 2"},
    };
    Run(
        [&]
        {
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(std::string(c.bSingle ? "single" : "multiple") +
                             (c.bToggling ? ", toggling" : "") + ", item " + std::to_string((int)c.fItem) +
                             (c.bSelect ? " on" : " off"));
                const ScriptValue l = NewList(4);
                // Both rows must be selected before the switch below: with single selection on,
                // selecting row 2 would drop row 1 and each case would start from "2" instead of
                // "1 2".
                Call0(Slot::hud_selectListItemAt, {l, N(1), B(true)});
                Call0(Slot::hud_selectListItemAt, {l, N(2), B(true)});
                Call0(Slot::hud_enableListSingleSelection, {l, B(c.bSingle)});
                Call0(Slot::hud_enableListSingleSelectionToggling, {l, B(c.bToggling)});
                EXPECT_EQ("1 2", Selected(l)) << "switching leaves the selection";
                Call0(Slot::hud_selectListItemAt, {l, N(c.fItem), B(c.bSelect)});
                EXPECT_EQ(c.pAfter, Selected(l));
            }
            const ScriptValue l = NewList(3);
            // The two failures answer differently: -1 means that the list has no selected row at
            // that position, 0 that the handle is no list. A script can't tell the second from a
            // real answer of row 0.
            EXPECT_EQ("-1", Show(Call1(Slot::hud_getListSelectedItemAt, {l, N(0)})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getListSelectedItemAt, {Nil(), N(0)}))) << "a bad handle";
            Call0(Slot::hud_selectListAllItems, {l, B(true)});
            EXPECT_EQ("0 1 2", Selected(l));
            Call0(Slot::hud_enableListSingleSelection, {l, B(true)});
            // The rows have to be cleared before they are selected again. Selecting a row that is
            // already selected changes nothing, so without this step all three would stay. From an
            // empty selection row 1 replaces row 0 and row 2 replaces row 1, which leaves "2".
            Call0(Slot::hud_selectListAllItems, {l, B(false)});
            Call0(Slot::hud_selectListAllItems, {l, B(true)});
            EXPECT_EQ("2", Selected(l)) << "the last one stays";
            Call0(Slot::hud_enableListSelection, {l, B(false)});
            EXPECT_EQ("", Selected(l));
        });
}

// 60,000 rows under each mix of the two single-selection switches, the rows
// selected before and selecting or clearing: what selecting row after row
// would leave. (The time it takes is measured by bench_hud_bindings.)
TEST_F(HUDListBindingTest, SelectingAllRowsOfALongListLeavesWhatSelectingEachRowWould)
{
    // Indices travel through the slots as floats. Whole numbers up to 16,777,216 are exact in a
    // float, so the last row, 59999, arrives and comes back unchanged.
    const int kRows = 60000;
    // Starting from rows 1 and 2 under single selection, each newly selected row replaces the one
    // before, so only 59999 is left. Starting from all rows, each step meets a selected row and
    // does nothing, so all 60000 stay. Clearing under single selection without toggling is
    // ignored, which keeps "2: 1..2".
    const struct
    {
        bool bSingle, bToggling;
        // Rows selected before: "some" (1 and 2) or "all", chosen before
        // single selection is switched on.
        bool bAllBefore;
        bool bSelect;
        // The count of selected rows, the first and the last of them.
        const char* pAfter;
    } aCases[] = {
        {true, true, false, true, "1: 59999..59999"}, {true, false, false, true, "1: 59999..59999"},
        {true, true, true, true, "60000: 0..59999"},  {true, true, false, false, "0: -1..-1"},
        {true, false, false, false, "2: 1..2"},       {false, true, false, true, "60000: 0..59999"},
        {false, false, false, false, "0: -1..-1"},
    };
    Run(
        [&]
        {
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(std::string(c.bSingle ? "single" : "multiple") + (c.bToggling ? ", toggling" : "") +
                             (c.bAllBefore ? ", all selected" : ", some selected") + (c.bSelect ? ", on" : ", off"));
                const ScriptValue l = NewList(kRows);
                if (c.bAllBefore) Call0(Slot::hud_selectListAllItems, {l, B(true)});
                else
                {
                    Call0(Slot::hud_selectListItemAt, {l, N(1), B(true)});
                    Call0(Slot::hud_selectListItemAt, {l, N(2), B(true)});
                }
                Call0(Slot::hud_enableListSingleSelection, {l, B(c.bSingle)});
                Call0(Slot::hud_enableListSingleSelectionToggling, {l, B(c.bToggling)});
                Call0(Slot::hud_selectListAllItems, {l, B(c.bSelect)});
                const std::string sCount = Show(Call1(Slot::hud_getListSelectedItemCount, {l}));
                const float fCount = Call1(Slot::hud_getListSelectedItemCount, {l}).fNumber;
                // With nothing selected fCount is 0, so the second lookup asks for position -1.
                // That must answer -1 just as position 0 does, which gives "0: -1..-1".
                EXPECT_EQ(c.pAfter,
                          sCount + ": " + Show(Call1(Slot::hud_getListSelectedItemAt, {l, N(0)})) + ".." +
                              Show(Call1(Slot::hud_getListSelectedItemAt, {l, N(fCount - 1)})));
                // Each case builds its own list of 60,000 rows. Destroying it here keeps the seven
                // lists from being alive together on the tree.
                Call0(Slot::hud_destroyComponent, {l});
            }
        });
}

TEST_F(HUDListBindingTest, TheScrollRangeFollowsTheRowsHeight)
{
    // Heights and scroll positions are percentages for the script, while the element stores
    // fractions: 16 rows of 12.5 give 16 x 0.125 = 2. Setting 50 then stores half of the range
    // 0.5, which is 0.25, and reads back as 50. Values outside 0..100 are clamped, so 150 reads
    // back as 100 and -20 as 0. Where the rows fit, or there are none, the position and the answer
    // stay 0 whatever was asked.
    const struct
    {
        int iItems;
        float fHeight, fSet, fPosition, fAnswer;
    } aCases[] = {
        {4, 12.5f, 100, 0.0f, 0},    // n x h = 0.5: nothing to scroll
        {16, 12.5f, 100, 0.5f, 100}, // n x h = 2: range 0.5
        {16, 12.5f, 50, 0.25f, 50},  {16, 12.5f, 150, 0.5f, 100},
        {16, 12.5f, -20, 0.0f, 0},   {8, 12.5f, 100, 0.0f, 0}, // n x h = 1 exactly
        {0, 12.5f, 100, 0.0f, 0},
    };
    Run(
        [&]
        {
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(std::to_string(c.iItems) + " items, set " + std::to_string(c.fSet));
                const ScriptValue l = NewList(c.iItems);
                // The height comes before the scroll position because the range follows from it; a
                // position set first would be scaled by the range of the default height.
                Call0(Slot::hud_setListItemsHeight, {l, N(c.fHeight)});
                EXPECT_NEAR(c.fHeight, Call1(Slot::hud_getListItemsHeight, {l}).fNumber, 1e-4f);
                Call0(Slot::hud_setListVerticalScrollPos, {l, N(c.fSet)});
                EXPECT_NEAR(c.fPosition, Component(l)->fListVScrollPos, 1e-6f);
                EXPECT_NEAR(c.fAnswer, Call1(Slot::hud_getListVerticalScrollPos, {l}).fNumber, 1e-3f);
            }
            // Smooth scrolling moves the target only.
            const ScriptValue l = NewList(16);
            // No height is set on this list. The target of 0.5 below therefore also relies on the
            // default row height giving 16 rows the same range as 12.5 does above.
            Call0(Slot::hud_enableListSmoothScrolling, {l, B(true)});
            Call0(Slot::hud_setListVerticalScrollPos, {l, N(100)});
            EXPECT_EQ(0.0f, Component(l)->fListVScrollPos);
            EXPECT_EQ(0.5f, Component(l)->fListVScrollTarget);
        });
}

TEST_F(HUDListBindingTest, CellsAndColumns)
{
    Run(
        [&]
        {
            const ScriptValue l = NewComponent(HUDElement::kTypeList);
            EXPECT_EQ("1", Show(Call1(Slot::hud_getListColumnCount, {l})));
            // The add calls answer the index of what they added, not the new count: a list starts
            // with one column, so the second gets index 1, and the first row gets index 0.
            EXPECT_EQ("1", Show(Call1(Slot::hud_addListColumn, {l})));
            EXPECT_EQ("2", Show(Call1(Slot::hud_getListColumnCount, {l})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_addListItem, {l, T("")})));
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getListItemTextAt, {l, N(0), N(3)})));
            EXPECT_EQ(1u, Component(l)->aListItems[0].aTexts.GetCount()) << "reading never pads";
            // Writing pads the row with cells up to the column written, so column 2 takes it from
            // one cell to three. The list has only two columns at this point: a row's cells are
            // not bound by the column count.
            Call0(Slot::hud_setListItemTextAt, {l, N(0), N(2), T("Artist")});
            EXPECT_EQ(3u, Component(l)->aListItems[0].aTexts.GetCount());
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getListItemTextAt, {l, N(0), N(1)})));
            EXPECT_EQ("\"Artist\"", Show(Call1(Slot::hud_getListItemTextAt, {l, N(0), N(2)})));
            // Row 1 equals the row count, so it is just past the end. Unlike a missing cell, a
            // missing row is not created by writing to it.
            Call0(Slot::hud_setListItemTextAt, {l, N(1), N(0), T("no row")});
            EXPECT_EQ("1", Show(Call1(Slot::hud_getListItemCount, {l})));

            // Far columns pad nothing and say why.
            for (float fColumn : {256.0f, 4e9f, 1e30f})
            {
                // Clearing the log each time makes the count below belong to one column: one
                // warning from the text call and one from the icon call. The column 1e30 fits no
                // integer type, and C++ leaves such a conversion undefined, so the limit has to be
                // checked on the float.
                oLog.Clear();
                Call0(Slot::hud_setListItemTextAt, {l, N(0), N(fColumn), T("far")});
                Call0(Slot::hud_setListItemIconAt, {l, N(0), N(fColumn), T("")});
                EXPECT_EQ(3u, Component(l)->aListItems[0].aTexts.GetCount());
                EXPECT_EQ(1u, Component(l)->aListItems[0].aIcons.GetCount());
                EXPECT_EQ(2u, oLog.Texts('W').size()) << oLog.Problems();
            }
            // Column 255 is the last one accepted and 256, tried above, the first refused, so a
            // row can be padded to 256 cells at most.
            Call0(Slot::hud_setListItemTextAt, {l, N(0), N(255), T("last")});
            EXPECT_EQ("\"last\"", Show(Call1(Slot::hud_getListItemTextAt, {l, N(0), N(255)})));

            Call0(Slot::hud_setListColumnWidthAt, {l, N(1), N(40)});
            // There is no column 5, so this call is ignored; setting a column's property does not
            // add columns, and the count below is still 2.
            Call0(Slot::hud_setListColumnWidthAt, {l, N(5), N(40)});
            // The alignment is kept in 8 bits: 258 - 256 = 2, which is what the element shows
            // below.
            Call0(Slot::hud_setListColumnTextAlignmentAt, {l, N(1), N(258), N(1)});
            const HUDElement* p = Component(l);
            EXPECT_FLOAT_EQ(0.4f, p->aListColumns[1].fWidth);
            EXPECT_EQ(2, p->aListColumns[1].iHorizontalAlignment);
            EXPECT_EQ(1, p->aListColumns[1].iVerticalAlignment);
            EXPECT_EQ(2u, p->aListColumns.GetCount());

            Call0(Slot::hud_removeListItemAt, {l, N(1)});
            EXPECT_EQ("1", Show(Call1(Slot::hud_getListItemCount, {l})))
                << "the count as index removes nothing";
            Call0(Slot::hud_removeListItemAt, {l, N(0)});
            EXPECT_EQ("0", Show(Call1(Slot::hud_getListItemCount, {l})));

            oLog.Clear();
            QelX_AIScriptAPI_hud_removeListColumnAt(2, std::vector<ScriptValue>{l, N(0)}.data(), nullptr);
            EXPECT_TRUE(oLog.Has('E', "TODO"));
            EXPECT_EQ("2", Show(Call1(Slot::hud_getListColumnCount, {l})));

            for (uint32 iSlot : {Slot::hud_getListItemCount, Slot::hud_getListColumnCount})
                EXPECT_EQ("0", Show(Call1(iSlot, {Nil()})));
            // A failed add answers nil and not 0, because 0 is the valid index of a first row. The
            // counts above can answer 0 for a bad handle.
            for (uint32 iSlot : {Slot::hud_addListItem, Slot::hud_addListColumn})
                EXPECT_EQ("nil", Show(Call1(iSlot, {Nil(), T("x")})));
        });
}

TEST_F(HUDListBindingTest, RowsGrowByDoublingThenByWholeThousands)
{
    Run(
        [&]
        {
            const ScriptValue l = NewComponent(HUDElement::kTypeList);
            std::vector<uint32> aSeen;
            // 2100 rows is just enough to pass a capacity of 2048. Only that step tells the two
            // kinds of growth apart: 1024 to 2048 is both a doubling and 1024 more, while the next
            // value is 3072 and not 4096.
            for (int i = 0; i < 2100; i++)
            {
                // The assertion leaves the callback at the first wrong index, so one mistake is
                // not reported for each of the rows that follow.
                ASSERT_EQ(std::to_string(i), Show(Call1(Slot::hud_addListItem, {l, T("x")})));
                const uint32 c = Component(l)->aListItems.GetCapacity();
                if (aSeen.empty() || aSeen.back() != c) aSeen.push_back(c);
            }
            EXPECT_EQ((std::vector<uint32>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072}), aSeen);
        });
}

TEST_F(HUDListBindingTest, ColoursImagesAndSettingsOfTheRows)
{
    Run(
        [&]
        {
            const ScriptValue l = NewComponent(HUDElement::kTypeList);
            const auto Colour = [&](uint32 iSlot) { return Show(Call(iSlot, {l}, 4)); };
            EXPECT_EQ("68, 68, 68, 204", Colour(Slot::hud_getListItemsBackgroundColorOdd));
            EXPECT_EQ("68, 68, 68, 255", Colour(Slot::hud_getListItemsBackgroundColorSelected));
            EXPECT_EQ("255, 255, 0, 255", Colour(Slot::hud_getListItemsForegroundColorSelected));
            // This one setter writes both the odd and the even colour, which is why both are read
            // back.
            Call0(Slot::hud_setListItemsBackgroundColor, {l, N(10), N(20), N(30), N(40)});
            EXPECT_EQ("10, 20, 30, 40", Colour(Slot::hud_getListItemsBackgroundColorOdd));
            EXPECT_EQ("10, 20, 30, 40", Colour(Slot::hud_getListItemsBackgroundColorEven));
            // The channels are converted to bytes in three ways here: 300 keeps its low 8 bits
            // (300 - 256 = 44), -5 becomes 0, and 255.9 loses its fraction. Too large a value
            // wraps and does not stop at 255.
            Call0(Slot::hud_setListItemsBackgroundColorSelected, {l, N(300), N(-5), N(255.9f), N(1)});
            EXPECT_EQ("44, 0, 255, 1", Colour(Slot::hud_getListItemsBackgroundColorSelected));
            EXPECT_EQ("0, 0, 0, 0", Show(Call(Slot::hud_getListItemsBackgroundColorEven, {Nil()}, 4)));

            Call0(Slot::hud_setListTextLeftMargin, {l, N(5)});
            Call0(Slot::hud_setListTextRightMargin, {l, N(150)});
            EXPECT_NEAR(5, Call1(Slot::hud_getListTextLeftMargin, {l}).fNumber, 1e-4);
            EXPECT_NEAR(150, Call1(Slot::hud_getListTextRightMargin, {l}).fNumber, 1e-4) << "no clamp";
            Call0(Slot::hud_setListVerticalScrollBarWidth, {l, N(10)});
            Call0(Slot::hud_setListVerticalScrollBarArrowHeight, {l, N(8)});
            EXPECT_FLOAT_EQ(0.1f, Component(l)->fListVScrollBarWidth);
            EXPECT_FLOAT_EQ(0.08f, Component(l)->fListVScrollBarArrowsHeight);

            // Images: a name that finds nothing changes nothing.
            EXPECT_EQ("false",
                      Show(Call1(Slot::hud_setListScrollBarArrowImages, {l, T("nope1"), T("nope2")})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_setListScrollBarArrowImages, {l, T(""), T("nope2")})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setListScrollBarArrowImages, {Nil(), T(""), T("")})));
            Call0(Slot::hud_setListItemsBackgroundImage, {l, T("nope")});
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getListItemsBackgroundImageName, {l})));

            // Flags.
            const struct
            {
                uint32 iSlot;
                uint8 iFlag;
                bool bSetByTrue;
            } aFlags[] = {
                {Slot::hud_enableListSingleSelection, HUDElement::kListSingleSelection, true},
                {Slot::hud_enableListSmoothScrolling, HUDElement::kListSmoothScrolling, true},
                {Slot::hud_enableListSelection, HUDElement::kListSelectionDisabled, false},
                {Slot::hud_enableListMouseWheelHandling, HUDElement::kListMouseWheelScrolling, true},
                {Slot::hud_enableListSingleSelectionToggling, HUDElement::kListSingleSelectionToggleDisabled,
                 false},
                {Slot::hud_enableListFingerScrolling, HUDElement::kListFingerScrolling, true}};
            // Two of the flags are stored inverted, as "disabled" bits, so enabling clears them
            // and flags of 0 mean that selection and toggling are allowed. Starting each case from
            // 0 and comparing the whole of iKindFlags also catches a slot that touches another
            // flag's bit.
            for (const auto& f : aFlags)
            {
                Component(l)->iKindFlags = 0;
                Call0(f.iSlot, {l, B(true)});
                EXPECT_EQ(f.bSetByTrue ? f.iFlag : 0, Component(l)->iKindFlags) << f.iSlot;
                Call0(f.iSlot, {l, B(false)});
                EXPECT_EQ(f.bSetByTrue ? 0 : f.iFlag, Component(l)->iKindFlags) << f.iSlot;
            }

            // The selection-changed action: an action of the tree, or none.
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("changed")});
            Call0(Slot::hud_setListOnSelectionChangedAction, {l, a});
            EXPECT_EQ(Action(a), Component(l)->pPrimaryAction);
            // A value that is no action clears the pointer here. The tree's default pointer
            // actions behave the other way and keep the old one.
            Call0(Slot::hud_setListOnSelectionChangedAction, {l, N(3)});
            EXPECT_EQ(nullptr, Component(l)->pPrimaryAction);
        });
}

TEST_F(HUDListBindingTest, TheItemUnderTheCursorIsARowNeverTheScrollBar)
{
    Run(
        [&]
        {
            // The list covers the screen with four rows of 25 percent. The cursor runs from -1 to
            // 1 with y pointing up, so y = 0.1 lies (1 - 0.1) / 2 = 45 percent from the top, in
            // row 1, and y = -0.9 lies at 95 percent, in row 3. At x = 0.99 the cursor is 99.5
            // percent across, over the scroll bar, so there is no row.
            const ScriptValue l = NewList(4);
            Call0(Slot::hud_setComponentPosition, {l, N(50), N(50)});
            Call0(Slot::hud_setComponentSize, {l, N(100), N(100)});
            Call0(Slot::hud_setListItemsHeight, {l, N(25)});
            const struct
            {
                float x, y;
                const char* pAnswer;
            } aPoints[] = {{0.0f, 0.9f, "0"}, {0.0f, 0.1f, "1"}, {-0.5f, -0.9f, "3"}, {0.99f, 0.0f, "nil"}};
            for (const auto& o : aPoints)
            {
                // No frame is run between moving the cursor and asking, so the slot has to work
                // out the row from the current position.
                pTree->GetInputState().vCursorPosition = Vector2(o.x, o.y);
                EXPECT_EQ(o.pAnswer, Show(Call1(Slot::hud_getUnderCursorListItem, {User()})))
                    << o.x << ", " << o.y;
            }
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getUnderCursorListItem, {Nil()}))) << "no default user";
        });
}

TEST_F(HUDListBindingTest, SliderNumbersAreSigned16BitClampedToTheRange)
{
    // Numbers become signed 16-bit before they are clamped: 40000 turns into 40000 - 65536 =
    // -25536 and ends at the minimum, 0, not at 255. In the reversed range 20..10 the minimum
    // wins, so 15 gives 20.
    const struct
    {
        float fMin, fMax, fSet, fValue;
    } aCases[] = {
        {0, 255, 300, 255}, {0, 255, -5, 0},         {0, 255, 12.9f, 12}, {0, 255, 40000, 0},
        {20, 10, 15, 20},   {-100, 100, -101, -100}, {0, 255, 1e10f, 0},  {0, 70000, 200, 200},
    };
    Run(
        [&]
        {
            const ScriptValue s = NewComponent(HUDElement::kTypeSlider);
            EXPECT_EQ("0, 255", Show(Call(Slot::hud_getSliderRange, {s}, 2)));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getSliderValue, {s})));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getSliderType, {s})));
            for (const auto& c : aCases)
            {
                SCOPED_TRACE(std::to_string(c.fSet) + " in " + std::to_string(c.fMin) + ".." +
                             std::to_string(c.fMax));
                Call0(Slot::hud_setSliderRange, {s, N(c.fMin), N(c.fMax)});
                Call0(Slot::hud_setSliderValue, {s, N(c.fSet)});
                EXPECT_EQ(c.fValue, Call1(Slot::hud_getSliderValue, {s}).fNumber);
            }
            // This reads the range left by the last case of the table, 70000 - 65536 = 4464, so
            // that case has to stay last.
            EXPECT_EQ("0, 4464", Show(Call(Slot::hud_getSliderRange, {s}, 2)))
                << "70000 keeps its low 16 bits";
            Call0(Slot::hud_setSliderRange, {s, N(10), N(20)});
            Call0(Slot::hud_setSliderRange, {s, N(0), N(255)});
            Call0(Slot::hud_setSliderValue, {s, N(5)});
            // The value 5 was set while 0..255 was in force. Clamping happens when a value is set,
            // not when the range changes, so narrowing to 10..20 leaves a value outside the range.
            Call0(Slot::hud_setSliderRange, {s, N(10), N(20)});
            EXPECT_EQ("5", Show(Call1(Slot::hud_getSliderValue, {s}))) << "not clamped again";
            Call0(Slot::hud_setSliderType, {s, N(258)});
            EXPECT_EQ("2", Show(Call1(Slot::hud_getSliderType, {s})));
            // The progress type getter also answers for a slider and gives the slider's type,
            // while the progress setters below leave a slider alone.
            EXPECT_EQ("2", Show(Call1(Slot::hud_getProgressType, {s})));
            Call0(Slot::hud_setProgressValue, {s, N(100)});
            Call0(Slot::hud_setProgressType, {s, N(1)});
            EXPECT_EQ("0", Show(Call1(Slot::hud_getProgressValue, {s})))
                << "progress setters take progress bars";
            EXPECT_EQ("2", Show(Call1(Slot::hud_getProgressType, {s})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setSliderThumbImage, {s, T("nope")})));
            EXPECT_EQ("true", Show(Call1(Slot::hud_setSliderThumbImage, {s, T("")})));

            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("moved")});
            Call0(Slot::hud_setSliderOnChangedAction, {s, a});
            // A slider keeps its change action in pSecondaryAction, whereas a list keeps its own
            // in pPrimaryAction.
            EXPECT_EQ(Action(a), Component(s)->pSecondaryAction);
            Call0(Slot::hud_setSliderOnChangedAction, {s, Nil()});
            EXPECT_EQ(nullptr, Component(s)->pSecondaryAction);

            // Other kinds.
            const ScriptValue label = NewComponent(HUDElement::kTypeLabel);
            EXPECT_EQ("nil, nil", Show(Call(Slot::hud_getSliderRange, {label}, 2)));
            EXPECT_EQ("0", Show(Call1(Slot::hud_getSliderValue, {label})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setSliderThumbImage, {label, T("")})));
            Call0(Slot::hud_setSliderValue, {label, N(9)});
            // The field is read directly because the getter answers 0 for a label anyway and could
            // not show whether the setter had written to it.
            EXPECT_EQ(0, Component(label)->iSliderValue);

            const ScriptValue bar = NewComponent(HUDElement::kTypeProgress);
            // Progress values are bytes with no upper clamp: 256 wraps to 0 and 300 to 44, while
            // -3 gives 0.
            for (const auto& v : {std::make_pair(128.0f, "128"), std::make_pair(256.0f, "0"),
                                  std::make_pair(300.0f, "44"), std::make_pair(-3.0f, "0")})
            {
                Call0(Slot::hud_setProgressValue, {bar, N(v.first)});
                EXPECT_EQ(v.second, Show(Call1(Slot::hud_getProgressValue, {bar})));
            }
            Call0(Slot::hud_setProgressType, {bar, N(3)});
            EXPECT_EQ("3", Show(Call1(Slot::hud_getProgressType, {bar})));
        });
}

TEST_F(HUDListBindingTest, DefaultsOfTheTree)
{
    Run(
        [&]
        {
            EXPECT_EQ("0, 0, 0, 0", Show(Call(Slot::hud_getDefaultTextShadowColor, {User()}, 4)));
            // Nil names no user, so the colour goes to the default user's tree; reading it back
            // through User() shows that this is the same tree.
            Call0(Slot::hud_setDefaultTextShadowColor, {Nil(), N(0), N(0), N(0), N(128)});
            EXPECT_EQ("0, 0, 0, 128", Show(Call(Slot::hud_getDefaultTextShadowColor, {User()}, 4)));

            // A bad user handle while the game has a default user.
            EXPECT_EQ("true", Show(Call1(Slot::hud_setDefaultFont, {N(3), T("Sans")}))) << oLog.Problems();
            ASSERT_NE(nullptr, pTree->GetDefaultFont());
            EXPECT_EQ("\"Sans\"", Show(Call1(Slot::hud_getDefaultFontName, {User()})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setDefaultFont, {User(), T("nope")})));
            EXPECT_NE(nullptr, pTree->GetDefaultFont()) << "kept";
            // A remote user's tree takes a font too, but no shadow colour.
            pUser->SetLocal(false);
            EXPECT_EQ("true", Show(Call1(Slot::hud_setDefaultFont, {User(), T("")})));
            EXPECT_EQ(nullptr, pTree->GetDefaultFont());
            Call0(Slot::hud_setDefaultTextShadowColor, {User(), N(1), N(2), N(3), N(4)});
            EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getDefaultFontName, {User()})));
            EXPECT_EQ("0, 0, 0, 0", Show(Call(Slot::hud_getDefaultTextShadowColor, {User()}, 4)));
            pUser->SetLocal(true);
            // Asking the tree itself shows that the colour set before is still there: the setter
            // wrote nothing for the remote user, and the zeros read above were the getter's
            // answer, not the stored value.
            EXPECT_TRUE(GFXColor::FromBytes(0, 0, 0, 128) == pTree->GetDefaultTextShadowColor());

            // The two pointer actions are set, never cleared.
            const ScriptValue a = Call1(Slot::hud_newAction, {User(), T("click")});
            const std::vector<ScriptValue> aIn = {User(), a}, aBad = {User(), N(1)};
            QelX_AIScriptAPI_hud_setDefaultOnClickAction(2, aIn.data(), nullptr);
            QelX_AIScriptAPI_hud_setDefaultOnClickedAction(2, aIn.data(), nullptr);
            // The bad calls come after the good ones on purpose: with an action already in place,
            // a setter that cleared its pointer would be noticed.
            QelX_AIScriptAPI_hud_setDefaultOnClickAction(2, aBad.data(), nullptr);
            QelX_AIScriptAPI_hud_setDefaultOnClickedAction(2, aBad.data(), nullptr);
            EXPECT_EQ(Action(a), pTree->GetDefaultOnClickAction());
            EXPECT_EQ(Action(a), pTree->GetDefaultOnClickedAction());
        });
}

TEST_F(HUDListBindingTest, ALongListScrolledFrameAfterFrameGivesBackAllItTookOnceEmptied)
{
    Run(
        [&]
        {
            const ScriptValue l = NewComponent(HUDElement::kTypeList, "songs");
            Call1(Slot::hud_addListColumn, {l});
            Call1(Slot::hud_addListColumn, {l});
            Call0(Slot::hud_setListItemsHeight, {l, N(5)});
            // The check starts after the list, its columns and the row height are set up, so it
            // covers only what the rows, the selection and the frames take.
            MemoryCheck oMemory;
            // The second round fills the same list again after it was emptied, so the list has to
            // be usable after removal and give back its memory a second time.
            for (int iRound = 0; iRound < 2; iRound++)
            {
                for (int i = 0; i < 2000; i++)
                {
                    const std::string s = "Song number " + std::to_string(i) + " with a long enough title";
                    const ScriptValue r = Call1(Slot::hud_addListItem, {l, T(s.c_str())});
                    Call0(Slot::hud_setListItemTextAt, {l, r, N(1), T("Artist")});
                    Call0(Slot::hud_setListItemTextAt, {l, r, N(2), T("3:45")});
                }
                for (int f = 0; f < 200; f++)
                {
                    Call0(Slot::hud_setListVerticalScrollPos, {l, N(f * 0.5f)});
                    // The rows selected are 0, 10, up to 1990, all within the 2000 rows. Single
                    // selection is off, so they add up to the 200 counted below.
                    Call0(Slot::hud_selectListItemAt, {l, N((float)(f * 10)), B(true)});
                    pTree->RunOneFrame(0.016f);
                }
                // The last frame set 199 x 0.5 = 99.5. Smooth scrolling was not enabled, so the
                // position is there at once.
                EXPECT_NEAR(99.5f, Call1(Slot::hud_getListVerticalScrollPos, {l}).fNumber, 1e-2f);
                EXPECT_EQ("200", Show(Call1(Slot::hud_getListSelectedItemCount, {l})));
                Call0(Slot::hud_removeListAllItems, {l});
                EXPECT_EQ("0", Show(Call1(Slot::hud_getListItemCount, {l})));
            }
            // The list still exists here, so the memory has to come back from removing the rows
            // and not from destroying the component.
            oMemory.Expect();
        });
}

} // namespace
