// Lists: rows, cells and columns with their icons' references, the selection
// rules, the scroll model with the visible rows, smooth scrolling, and the
// scroll bar's parts.
#include "HUDTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Builds list elements, drives them through the element's public calls and compares the fields and
// getters with worked values. List makes the rows and Selected reads the selection back, and each
// test works on elements of its own. Icon counts include the reference the test itself holds from
// CreateEmpty, so a count of 1 means that no row holds the icon any more. The scroll tests rest on
// the default row height of 0.125: 8 rows fill the list's height of 1, and 16 rows are twice as
// high as the view.
class HUDListTest : public QelTest::HUDTreeWithTexturesFixture
{
protected:
    // ListAddItem returns the new row's index, so the loop also checks that rows are appended in
    // order. The rows carry no icon, and with iRows 0 the loop does not run and the list stays
    // empty.
    HUDElement* List(uint32 iRows)
    {
        HUDElement* p = Make(HUDElement::kTypeList);
        for (uint32 i = 0; i < iRows; i++) EXPECT_EQ(i, p->ListAddItem(String("row"), nullptr));
        return p;
    }
    // ListGetSelectedItemAt takes a place in the selection, not a row index. With rows 0 and 3
    // selected it is asked for places 0 and 1 and the result is {0, 3}.
    static std::vector<int> Selected(const HUDElement* p)
    {
        std::vector<int> a;
        for (uint32 k = 0; k < p->ListGetSelectedItemCount(); k++) a.push_back(p->ListGetSelectedItemAt(k));
        return a;
    }
};

TEST_F(HUDListTest, RowsCellsAndColumnsHoldTheirIconsOnce)
{
    GFXTexture* pIcon = nullptr;
    GFXTexture* pOther = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pIcon));
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pOther));
    HUDElement* p = Make(HUDElement::kTypeList);
    EXPECT_EQ(0u, p->ListAddItem(String("first"), pIcon));
    EXPECT_EQ(1u, p->ListAddItem(String("second"), nullptr));
    // One reference comes from CreateEmpty and one from row 0; row 1 was given a null icon.
    EXPECT_EQ(2, pIcon->GetRefCount());
    EXPECT_EQ(0u, p->aListItems[1].iItemFlags);

    // Cells beyond the row's columns read as empty until written.
    p->ListSetItemTextAt(1, 2, String("third cell"));
    p->ListSetItemIconAt(1, 3, pIcon);
    p->ListSetItemIconAt(1, 1, pOther);
    // Row 5 does not exist, so neither call may take hold of anything. Had the icon call kept a
    // reference, the later count of 3 would read 4.
    p->ListSetItemTextAt(5, 0, String("no such row"));
    p->ListSetItemIconAt(5, 0, pIcon);
    // The reference is used only up to the removals below: taking out row 0 moves this row to
    // index 0.
    const HUDElement::ListItem& o = p->aListItems[1];
    // Texts and icons grow separately, each up to the highest column written: column 2 gives three
    // texts, column 3 gives four icons. The skipped places are filled with an empty string or a
    // null icon.
    ASSERT_EQ(3u, o.aTexts.GetCount());
    EXPECT_STREQ("second", o.aTexts[0].GetBuffer());
    EXPECT_TRUE(o.aTexts[1].IsEmpty());
    EXPECT_STREQ("third cell", o.aTexts[2].GetBuffer());
    ASSERT_EQ(4u, o.aIcons.GetCount());
    EXPECT_EQ(nullptr, o.aIcons[0]);
    EXPECT_EQ(pOther, o.aIcons[1]);
    EXPECT_EQ(nullptr, o.aIcons[2]);
    EXPECT_EQ(pIcon, o.aIcons[3]);
    p->ListSetItemIconAt(1, 3, pIcon);
    EXPECT_EQ(3, pIcon->GetRefCount()) << "the same icon again changes nothing";
    EXPECT_EQ(2, pOther->GetRefCount());

    // Removing a row releases each of its icons once and moves the later
    // rows up; a row beyond the list changes nothing.
    p->ListRemoveItemAt(7);
    // Row 0 gives back its one reference, so pIcon falls from 3 to 2: the test's own and the one
    // in column 3 of the row that moves up.
    p->ListRemoveItemAt(0);
    EXPECT_EQ(2, pIcon->GetRefCount());
    ASSERT_EQ(1u, p->aListItems.GetCount());
    EXPECT_STREQ("second", p->aListItems[0].aTexts[0].GetBuffer());
    // One row is left, so the new one gets index 1. pOther now stands in both rows, and
    // ListRemoveAllItems has to bring both textures back to the test's own reference.
    EXPECT_EQ(1u, p->ListAddItem(String(), pOther)) << "appended after the moved row";
    p->ListRemoveAllItems();
    EXPECT_EQ(0u, p->aListItems.GetCount());
    EXPECT_EQ(1, pIcon->GetRefCount());
    EXPECT_EQ(1, pOther->GetRefCount());

    // Columns: a new list has one; an index at or beyond the count is
    // ignored.
    EXPECT_EQ(1u, p->ListAddColumn());
    p->ListSetColumnWidth(1, 0.25f);
    p->ListSetColumnTextHorizontalAlignmentAt(1, HUDElement::kAlignmentRight);
    p->ListSetColumnTextVerticalAlignmentAt(0, HUDElement::kAlignmentLeft);
    // With two columns, index 5 lies well outside and index 2 below is the first one refused.
    p->ListSetColumnWidth(5, 0.5f);
    p->ListSetColumnTextHorizontalAlignmentAt(2, HUDElement::kAlignmentLeft);
    ASSERT_EQ(2u, p->aListColumns.GetCount());
    EXPECT_EQ(1.0f, p->aListColumns[0].fWidth);
    EXPECT_EQ(HUDElement::kAlignmentLeft, p->aListColumns[0].iVerticalAlignment);
    EXPECT_EQ(0.25f, p->aListColumns[1].fWidth);
    EXPECT_EQ(HUDElement::kAlignmentRight, p->aListColumns[1].iHorizontalAlignment);

    // A list has at most 256 columns, and a row as many cells: a cell
    // beyond them (up to the largest index) changes nothing and returns at
    // once.
    while (p->aListColumns.GetCount() < HUDElement::kMaxListColumns)
        ASSERT_NE(HUDElement::kNoIndex, p->ListAddColumn());
    // At the limit ListAddColumn reports kNoIndex and leaves the count as it was, so a caller has
    // to test the result before using it as an index.
    EXPECT_EQ(HUDElement::kNoIndex, p->ListAddColumn());
    EXPECT_EQ(256u, p->aListColumns.GetCount());
    p->ListAddItem(String("wide"), nullptr);
    // 255 is the last column a row can have. Writing it in one step grows the row's texts, and
    // then its icons, from the columns written so far to the full 256.
    p->ListSetItemTextAt(0, 255, String("last cell"));
    p->ListSetItemIconAt(0, 255, pOther);
    EXPECT_EQ(256u, p->aListItems[0].aTexts.GetCount());
    EXPECT_EQ(256u, p->aListItems[0].aIcons.GetCount());
    // 256 is the first refused index. For 0xFFFFFFFF the needed count, index plus one, wraps to 0
    // in 32 bits, so a limit test on that sum would let it pass; the index itself has to be
    // compared.
    for (uint32 iColumn : {256u, 100000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
    {
        p->ListSetItemTextAt(0, iColumn, String("beyond"));
        p->ListSetItemIconAt(0, iColumn, pIcon);
    }
    EXPECT_EQ(256u, p->aListItems[0].aTexts.GetCount());
    EXPECT_EQ(256u, p->aListItems[0].aIcons.GetCount());
    EXPECT_EQ(1, pIcon->GetRefCount());
    p->ListRemoveAllItems();

    // The element's end releases what its rows still hold.
    p->ListAddItem(String("last"), pIcon);
    // The same texture in two cells of one row is counted twice: the test's reference and two
    // cells make 3.
    p->ListSetItemIconAt(0, 1, pIcon);
    EXPECT_EQ(3, pIcon->GetRefCount());
    // The element goes while the test still holds its own references, so the count can be read
    // safely afterwards.
    pTree->DestroyElement(p);
    EXPECT_EQ(1, pIcon->GetRefCount());
    pIcon->Release();
    pOther->Release();
}

// Each case gets a new list of four rows, sets the two single selection switches, plays its
// actions in order and then compares the rows left selected.
TEST_F(HUDListTest, SelectionRulesAsATable)
{
    enum Step : int
    {
        kSelect,
        kDeselect,
        kToggle,
        kDisableSelection,
    };
    struct Action
    {
        Step eStep;
        uint32 iRow;
        // What the select or toggle call has to return: true when the selection changed, false
        // when the call was refused or had nothing to do. It is not read for kDisableSelection,
        // and neither is iRow.
        bool bChanged;
    };
    struct Case
    {
        const char* pName;
        bool bSingle, bToggling;
        std::vector<Action> aActions;
        std::vector<int> aSelected;
    };
    // In "single, toggling refused", selecting row 2 after row 1 succeeds because it replaces row
    // 1, while deselecting or toggling row 2 returns false and leaves {2}. In "rows beyond the
    // list", row 4 is the first index past the four rows, and deselecting row 0 returns false
    // because it was not selected.
    const Case aCases[] = {
        {"multiple", false, true, {{kSelect, 0, true}, {kSelect, 3, true}, {kSelect, 3, false}}, {0, 3}},
        {"multiple, toggled off",
         false,
         true,
         {{kSelect, 1, true}, {kToggle, 1, true}, {kToggle, 2, true}},
         {2}},
        {"rows beyond the list",
         false,
         true,
         {{kSelect, 4, false}, {kToggle, 9, false}, {kDeselect, 0, false}},
         {}},
        {"single keeps the last", true, true, {{kSelect, 1, true}, {kSelect, 2, true}}, {2}},
        {"single, toggling refused",
         true,
         false,
         {{kSelect, 1, true}, {kSelect, 2, true}, {kDeselect, 2, false}, {kToggle, 2, false}},
         {2}},
        {"single, toggling allowed", true, true, {{kSelect, 2, true}, {kDeselect, 2, true}}, {}},
        {"disabling deselects every row",
         false,
         true,
         {{kSelect, 0, true}, {kSelect, 2, true}, {kDisableSelection, 0, true}},
         {}},
        {"disabling keeps the single row toggling cannot clear",
         true,
         false,
         {{kSelect, 3, true}, {kDisableSelection, 0, true}},
         {3}},
        {"selecting ignores the disabled flag",
         false,
         true,
         {{kDisableSelection, 0, true}, {kSelect, 1, true}},
         {1}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* p = List(4);
        p->ListEnableSingleSelection(c.bSingle);
        p->ListEnableSingleSelectionToggling(c.bToggling);
        for (const Action& a : c.aActions)
        {
            switch (a.eStep)
            {
            case kSelect:
                EXPECT_EQ(a.bChanged, p->ListSelectItemAt(a.iRow, true)) << "select " << a.iRow;
                break;
            case kDeselect:
                EXPECT_EQ(a.bChanged, p->ListSelectItemAt(a.iRow, false)) << "deselect " << a.iRow;
                break;
            case kToggle:
                EXPECT_EQ(a.bChanged, p->ListToggleSelectItemAt(a.iRow)) << "toggle " << a.iRow;
                break;
            case kDisableSelection:
                // The call returns nothing, so the flag is checked here and its effect on the rows
                // by the comparison after the loop. A single row that toggling may not clear
                // survives it, as the {3} case shows.
                p->ListEnableSelection(false);
                EXPECT_TRUE(p->iKindFlags & HUDElement::kListSelectionDisabled);
                break;
            }
        }
        EXPECT_EQ(c.aSelected, Selected(p));
        pTree->DestroyElement(p);
    }

    // The k-th selected row, and none past the selection or the rows.
    HUDElement* p = List(4);
    p->ListSelectItemAt(0, true);
    p->ListSelectItemAt(3, true);
    // Two rows are selected, so place 1 is row 3 and place 2 is past the selection. Place 4 also
    // equals the row count, and both give -1.
    EXPECT_EQ(3, p->ListGetSelectedItemAt(1));
    EXPECT_EQ(-1, p->ListGetSelectedItemAt(2));
    EXPECT_EQ(-1, p->ListGetSelectedItemAt(4));
    p->ListSelectAllItems(true);
    EXPECT_EQ(4u, p->ListGetSelectedItemCount());
}

TEST_F(HUDListTest, FlagSettersEachOwnOneBit)
{
    HUDElement* p = List(0);
    EXPECT_EQ(0, p->iKindFlags) << "multiple selection, selection on, toggling allowed, no scrolling aids";
    const struct
    {
        void (HUDElement::*pSetter)(bool);
        // The argument that turns the bit on. It is false for the two setters whose bit means
        // disabled, so ListEnableSelection(false) sets kListSelectionDisabled.
        bool bSets;
        uint8 iBit;
    } aSetters[] = {
        {&HUDElement::ListEnableSingleSelection, true, HUDElement::kListSingleSelection},
        {&HUDElement::ListEnableSmoothScrolling, true, HUDElement::kListSmoothScrolling},
        {&HUDElement::ListEnableSelection, false, HUDElement::kListSelectionDisabled},
        {&HUDElement::ListEnableMouseScrollWheel, true, HUDElement::kListMouseWheelScrolling},
        {&HUDElement::ListEnableSingleSelectionToggling, false,
         HUDElement::kListSingleSelectionToggleDisabled},
        {&HUDElement::ListEnableFingerScrolling, true, HUDElement::kListFingerScrolling},
    };
    // The whole flag byte is compared, not just the setter's bit, so a setter that touched a
    // neighbour's bit would fail. Each round ends at 0, which is where the next one has to start.
    for (const auto& s : aSetters)
    {
        (p->*s.pSetter)(s.bSets);
        EXPECT_EQ(s.iBit, p->iKindFlags);
        (p->*s.pSetter)(!s.bSets);
        EXPECT_EQ(0, p->iKindFlags);
    }
}

TEST_F(HUDListTest, TheScrollRangeAndTheVisibleRows)
{
    // Four rows of 0.125 fit: nothing scrolls and the last row shows whole.
    HUDElement* pShort = List(4);
    EXPECT_EQ(0.0f, pShort->ListGetVScrollRange());
    pShort->ListScrollDown();
    EXPECT_EQ(0.0f, pShort->fListVScrollTarget);
    EXPECT_EQ(0.0f, pShort->ListSetVScrollPos(0.3f));
    // Starts at a value no hidden share can have, so an output that was left unwritten would show.
    float fHidden = -1.0f;
    EXPECT_EQ(3, pShort->ListGetLastVisibleItem(fHidden));
    EXPECT_EQ(0.0f, fHidden);
    EXPECT_EQ(0, pShort->ListGetFirstVisibleItem(fHidden));

    HUDElement* p = List(16);
    // Scroll positions are shares of the whole content height. Sixteen rows are 2.0 high and the
    // view is 1.0, so (2.0 - 1.0) / 2.0 = 0.5 is the last position. One step is 1 / 16 = 0.0625.
    EXPECT_FLOAT_EQ(0.5f, p->ListGetVScrollRange());
    p->ListScrollDown();
    EXPECT_FLOAT_EQ(0.0625f, p->fListVScrollTarget);
    EXPECT_FLOAT_EQ(0.0625f, p->ListGetVScrollPos()) << "without smooth scrolling the drawn position follows";
    // One step of 1 / n moves the rows by exactly one.
    EXPECT_EQ(1, p->ListGetFirstVisibleItem(fHidden));
    EXPECT_NEAR(0.0f, fHidden, 1e-5f);
    p->ListScrollUp();
    p->ListScrollUp();
    EXPECT_EQ(0.0f, p->fListVScrollTarget) << "clamped at the top";
    EXPECT_EQ(0.5f, p->ListSetVScrollPos(2.0f));
    EXPECT_EQ(0.0f, p->ListSetVScrollPos(-1.0f));
    // Ordered comparisons with NaN are false, so a plain pair of bounds tests would let it through
    // into the stored position.
    EXPECT_EQ(0.0f, p->ListSetVScrollPos(std::nanf(""))) << "no number lands at the top";

    // The first row is position times 16 and the bottom edge lies 8 rows further down. At 0.03125
    // the view runs from 0.5 to 8.5, so rows 0 and 8 are each half hidden. At 0.5 it runs from 8
    // to 16; there is no row 16, so row 15 is the last and shows whole.
    const struct
    {
        float fPos;
        int iFirst;
        float fFirstHidden;
        int iLast;
        // The share of the row's height outside the view. It can be 1: the last visible row is
        // then reported although nothing of it shows.
        float fLastHidden;
    } aRows[] = {
        // At the top the bottom edge falls on row 8's top.
        {0.0f, 0, 0.0f, 8, 1.0f},
        {0.03125f, 0, 0.5f, 8, 0.5f},
        {0.25f, 4, 0.0f, 12, 1.0f},
        {0.5f, 8, 0.0f, 15, 0.0f},
    };
    for (const auto& c : aRows)
    {
        SCOPED_TRACE(c.fPos);
        p->ListSetVScrollPos(c.fPos);
        float fFirst = -1.0f, fLast = -1.0f;
        EXPECT_EQ(c.iFirst, p->ListGetFirstVisibleItem(fFirst));
        EXPECT_NEAR(c.fFirstHidden, fFirst, 1e-5f);
        EXPECT_EQ(c.iLast, p->ListGetLastVisibleItem(fLast));
        EXPECT_NEAR(c.fLastHidden, fLast, 1e-5f);
    }

    // Without rows the index is -1, and the hidden share is still written: fHidden is set to 1
    // first so that the 0 must come from the call.
    HUDElement* pEmpty = List(0);
    fHidden = 1.0f;
    EXPECT_EQ(-1, pEmpty->ListGetFirstVisibleItem(fHidden));
    EXPECT_EQ(0.0f, fHidden);
    EXPECT_EQ(-1, pEmpty->ListGetLastVisibleItem(fHidden));
}

// The thumb is (1 - r) of the track long, at the track's top for the first
// position and at its bottom for the last.
TEST_F(HUDListTest, TheScrollBarsPartsStackInTheUnitSquare)
{
    HUDElement* p = List(16);
    p->ListSetVScrollBarWidth(0.1f);
    p->ListSetVScrollBarArrowsHeight(0.05f);
    // a is the arrow height set above; r is the scroll range of 16 rows, 0.5, which fixes the
    // thumb's length.
    const float a = 0.05f, r = 0.5f;
    EXPECT_EQ(0.0f, p->ListGetItemsMin().x);
    EXPECT_FLOAT_EQ(0.9f, p->ListGetItemsMax().x);
    EXPECT_FLOAT_EQ(1.0f, p->ListGetItemsMax().y);
    // y grows upwards: the bottom arrow takes 0 to 0.05, the track 0.05 to 0.95 and the top arrow
    // 0.95 to 1. The rows end at x = 0.9, where the bar of width 0.1 begins.
    EXPECT_FLOAT_EQ(0.95f, p->ListGetVScrollBarTopArrowMin().y);
    EXPECT_EQ(1.0f, p->ListGetVScrollBarTopArrowMax().y);
    EXPECT_EQ(0.0f, p->ListGetVScrollBarBottomArrowMin().y);
    EXPECT_FLOAT_EQ(a, p->ListGetVScrollBarBottomArrowMax().y);
    EXPECT_FLOAT_EQ(a, p->ListGetVScrollBarBackgroundMin().y);
    EXPECT_FLOAT_EQ(1.0f - a, p->ListGetVScrollBarBackgroundMax().y);
    for (const Vector2& v : {p->ListGetVScrollBarTopArrowMin(), p->ListGetVScrollBarBottomArrowMin(),
                             p->ListGetVScrollBarBackgroundMin(), p->ListGetVScrollBarForegroundMin()})
        EXPECT_FLOAT_EQ(0.9f, v.x);

    // The track is 0.9 long, so the thumb is 0.5 * 0.9 = 0.45. It spans 0.5 to 0.95 at position 0
    // and 0.05 to 0.5 at position 0.5.
    const float fTrack = 1.0f - 2.0f * a;
    for (float fPos : {0.0f, 0.25f, r})
    {
        SCOPED_TRACE(fPos);
        p->ListSetVScrollPos(fPos);
        const Vector2 vMin = p->ListGetVScrollBarForegroundMin(), vMax = p->ListGetVScrollBarForegroundMax();
        EXPECT_EQ(1.0f, vMax.x);
        EXPECT_NEAR((1.0f - r) * fTrack, vMax.y - vMin.y, 1e-6f);
        if (fPos == 0.0f)
        {
            EXPECT_NEAR(1.0f - a, vMax.y, 1e-6f) << "at the track's top";
        }
        if (fPos == r)
        {
            EXPECT_NEAR(a, vMin.y, 1e-6f) << "at the track's bottom";
        }
    }
}

// Smooth scrolling: the drawn position follows its target frame by frame,
// each frame covering five times its seconds (at most 0.1) of the distance
// left, so never more than half of it.
TEST_F(HUDListTest, SmoothScrollingCoversAtMostHalfTheDistancePerFrame)
{
    HUDElement* p = List(16);
    p->ListEnableSmoothScrolling(true);
    // Four steps of 1 / 16 put the target at 0.25 at once, while the drawn position stays at 0.
    for (int i = 0; i < 4; i++) p->ListScrollDown();
    EXPECT_FLOAT_EQ(0.25f, p->fListVScrollTarget);
    EXPECT_EQ(0.0f, p->ListGetVScrollPos()) << "the drawn position waits for the frames";

    // A long frame is clamped to 0.1 s: exactly half.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The call takes no time argument, which is why the test sleeps for real. sleep_for waits at
    // least the time given, so the frame is surely past the clamp: 5 * 0.1 = 0.5 of 0.25 is 0.125.
    p->ListUpdateVScrollPos();
    EXPECT_NEAR(0.125f, p->ListGetVScrollPos(), 1e-6f);

    int iFrames = 0;
    // The frame limit ends the loop if the position stops moving. With at most half per frame,
    // going from 0.125 to 0.001 takes at least seven frames, since 0.125 / 64 is still about
    // 0.002.
    while (p->fListVScrollTarget - p->ListGetVScrollPos() > 1e-3f && iFrames < 200)
    {
        const float fBefore = p->ListGetVScrollPos();
        // Short and long frames take turns, 5 ms on even counts and 120 ms on odd ones, so both
        // the proportional step and the clamped one are exercised.
        std::this_thread::sleep_for(std::chrono::milliseconds(iFrames % 2 ? 120 : 5));
        p->ListUpdateVScrollPos();
        const float fLeft = p->fListVScrollTarget - fBefore;
        const float fMoved = p->ListGetVScrollPos() - fBefore;
        EXPECT_GT(fMoved, 0.0f);
        // Positions near 0.25 round to about 3e-8: allow that much beyond half.
        EXPECT_LE(fMoved, 0.5f * fLeft + 1e-7f);
        iFrames++;
    }
    EXPECT_LT(iFrames, 200);
    EXPECT_GT(iFrames, 3) << "several frames";
    EXPECT_LE(p->ListGetVScrollPos(), p->fListVScrollTarget) << "never beyond the target";
}

} // namespace
