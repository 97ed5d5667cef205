//------------------------------------------------------------------------------
// HUD component: the list's rows and columns, its selection, its scroll
// model and the scroll bar's geometry.
//
// Rows out of range are ignored by the setters and answered with -1, 0 or
// false by the getters. The selection-disabled flag is the input's to
// honour: selecting here works whatever it says.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDElementReferences.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

using namespace HUDElementReferences;

namespace
{
// The content stands taller than the list from this many list heights on.
const float kScrollThreshold = 1.000001f;
// Seconds of one smooth scrolling step, at most.
const float kMaxScrollStep = 0.1f;

// The row no longer owns its icons after this, so both callers remove the row straight away.
void ReleaseIcons(HUDElement::ListItem& o)
{
    for (uint32 c = 0; c < o.aIcons.GetCount(); c++) ReleaseCounted(o.aIcons[c]);
}
} // namespace

//------------------------------------------------------------------------------
// Items and columns
//------------------------------------------------------------------------------
uint32 HUDElement::ListAddItem(const String& sText, GFXTexture* pIcon)
{
    // The row is created first and filled in place. Its first text and first icon go into cell 0
    // of two separate arrays, which the setters below grow independently.
    const int32 i = aListItems.AddEmpty(1);
    if (i < 0) return kNoIndex;
    ListItem& o = aListItems[(uint32)i];
    if (o.aTexts.Add(sText) < 0 || o.aIcons.Add(pIcon) < 0)
    {
        // The new row is the last one, so taking it back leaves the list as it was before the
        // call.
        aListItems.RemoveLast();
        return kNoIndex;
    }
    // The reference is taken only once the row is sure to stay, so the failure path above has none
    // to give back.
    if (pIcon) pIcon->AddRef();
    return (uint32)i;
}

void HUDElement::ListRemoveItemAt(uint32 iRow)
{
    if (iRow >= aListItems.GetCount()) return;
    // This has to come before the removal: afterwards the same index names the row that followed,
    // or none.
    ReleaseIcons(aListItems[iRow]);
    aListItems.RemoveAt(iRow);
}

void HUDElement::ListRemoveAllItems()
{
    // As removing the first row until none is left, without moving rows.
    for (uint32 i = 0; i < aListItems.GetCount(); i++) ReleaseIcons(aListItems[i]);
    aListItems.RemoveAll();
}

// Only the column settings go. The rows keep their texts and icons, cells beyond the first
// included.
void HUDElement::ListRemoveAllColumns()
{
    aListColumns.RemoveAll();
}

void HUDElement::ListSetItemTextAt(uint32 iRow, uint32 iColumn, const String& sText)
{
    // The column is checked against the fixed limit, not against the columns added so far, so a
    // cell can be filled before its column exists.
    if (iRow >= aListItems.GetCount() || iColumn >= kMaxListColumns) return;
    Array<String>& aTexts = aListItems[iRow].aTexts;
    // A fresh row has one text cell; writing column 3 adds empty cells 1, 2 and 3 first. If adding
    // fails part way, the cells gained stay and the text is not set.
    while (aTexts.GetCount() <= iColumn)
        if (aTexts.AddEmpty(1) < 0) return;
    if (aTexts[iColumn] != sText) aTexts[iColumn] = sText;
}

void HUDElement::ListSetItemIconAt(uint32 iRow, uint32 iColumn, GFXTexture* pIcon)
{
    if (iRow >= aListItems.GetCount() || iColumn >= kMaxListColumns) return;
    Array<GFXTexture*>& aIcons = aListItems[iRow].aIcons;
    // Cells added on the way are null, so SetCounted finds a defined old value in the cell it
    // replaces.
    while (aIcons.GetCount() <= iColumn)
        if (aIcons.Add(nullptr) < 0) return;
    SetCounted(aIcons[iColumn], pIcon);
}

// Answers kNoIndex both at the column limit and when the array cannot grow. Existing rows are not
// touched; their cells appear when a text or icon is set.
uint32 HUDElement::ListAddColumn()
{
    if (aListColumns.GetCount() >= kMaxListColumns) return kNoIndex;
    const int32 i = aListColumns.AddEmpty(1);
    return i < 0 ? kNoIndex : (uint32)i;
}

void HUDElement::ListSetColumnWidth(uint32 iColumn, float fWidth)
{
    if (iColumn < aListColumns.GetCount()) aListColumns[iColumn].fWidth = fWidth;
}

void HUDElement::ListSetColumnTextHorizontalAlignmentAt(uint32 iColumn, uint8 iAlignment)
{
    if (iColumn < aListColumns.GetCount()) aListColumns[iColumn].iHorizontalAlignment = iAlignment;
}

void HUDElement::ListSetColumnTextVerticalAlignmentAt(uint32 iColumn, uint8 iAlignment)
{
    if (iColumn < aListColumns.GetCount()) aListColumns[iColumn].iVerticalAlignment = iAlignment;
}

//------------------------------------------------------------------------------
// Selection
//------------------------------------------------------------------------------
bool HUDElement::ListSelectItemAt(uint32 iRow, bool bSelect)
{
    if (iRow >= aListItems.GetCount()) return false;
    uint32& rFlags = aListItems[iRow].iItemFlags;
    // The result tells whether the state changed: selecting a selected row, or deselecting an
    // unselected one, answers false and leaves the other rows alone.
    if (((rFlags & ListItem::kFlagSelected) != 0) == bSelect) return false;
    // On a single-selection list, selecting clears every row, this one too, and the code below
    // then sets the flag again through rFlags. With row 1 selected, selecting row 2 leaves only
    // row 2. Deselecting is refused when toggling is disabled, so the list keeps its choice.
    if (iKindFlags & kListSingleSelection)
    {
        if (bSelect)
            for (uint32 i = 0; i < aListItems.GetCount(); i++)
                aListItems[i].iItemFlags &= ~(uint32)ListItem::kFlagSelected;
        else if (iKindFlags & kListSingleSelectionToggleDisabled)
            return false;
    }
    if (bSelect)
        rFlags |= ListItem::kFlagSelected;
    else
        rFlags &= ~(uint32)ListItem::kFlagSelected;
    return true;
}

void HUDElement::ListSelectAllItems(bool bSelect)
{
    // What ListSelectItemAt on every row from the first gives, in one pass:
    // on a single-selection list each selection clears the others, so
    // unless every row already is selected (then each call is a no-op) only
    // the last row stays selected.
    const uint32 n = aListItems.GetCount();
    const bool bSingle = (iKindFlags & kListSingleSelection) != 0;
    if (bSelect && bSingle)
    {
        // An empty list also leaves here, as 0 equals 0; without that, n - 1 below would wrap
        // round.
        if (ListGetSelectedItemCount() == n) return;
        for (uint32 i = 0; i < n; i++) aListItems[i].iItemFlags &= ~(uint32)ListItem::kFlagSelected;
        aListItems[n - 1].iItemFlags |= ListItem::kFlagSelected;
        return;
    }
    // Matches ListSelectItemAt, which refuses each single deselection under these two flags.
    if (!bSelect && bSingle && (iKindFlags & kListSingleSelectionToggleDisabled)) return;
    for (uint32 i = 0; i < n; i++)
    {
        if (bSelect)
            aListItems[i].iItemFlags |= ListItem::kFlagSelected;
        else
            aListItems[i].iItemFlags &= ~(uint32)ListItem::kFlagSelected;
    }
}

// False means either a row out of range or a deselection that ListSelectItemAt refused.
bool HUDElement::ListToggleSelectItemAt(uint32 iRow)
{
    if (iRow >= aListItems.GetCount()) return false;
    return ListSelectItemAt(iRow, (aListItems[iRow].iItemFlags & ListItem::kFlagSelected) == 0);
}

uint32 HUDElement::ListGetSelectedItemCount() const
{
    uint32 n = 0;
    for (uint32 i = 0; i < aListItems.GetCount(); i++)
        if (aListItems[i].iItemFlags & ListItem::kFlagSelected) n++;
    return n;
}

// Finds the k-th selected row from the top, counting from 0, by using k as a countdown. With rows
// 1 and 4 selected, k = 1 passes row 1 and answers 4; k = 2 runs out of rows and answers -1.
int32 HUDElement::ListGetSelectedItemAt(uint32 k) const
{
    if (k >= aListItems.GetCount()) return -1;
    for (uint32 i = 0; i < aListItems.GetCount(); i++)
    {
        if (!(aListItems[i].iItemFlags & ListItem::kFlagSelected)) continue;
        if (k == 0) return (int32)i;
        k--;
    }
    return -1;
}

void HUDElement::ListEnableSelection(bool b)
{
    SetKindFlag(kListSelectionDisabled, !b);
    // Disabling also clears the selection, under the rules of ListSelectAllItems: a
    // single-selection list with toggling disabled keeps its row. Enabling again restores nothing.
    if (!b) ListSelectAllItems(false);
}

//------------------------------------------------------------------------------
// Counted setters
//------------------------------------------------------------------------------
void HUDElement::ListSetTextFont(GFXFont* p)
{
    LabelSetFont(p);
}

// This setter and the image setters after it go through SetCounted because the fields are counted
// references; a plain assignment would leave the counts out of step.
void HUDElement::ListSetItemsBackgroundImage(GFXTexture* p)
{
    SetCounted(pListItemsBackgroundImage, p);
}

void HUDElement::ListSetItemsBackgroundImageSelected(GFXTexture* p)
{
    SetCounted(pListItemsBackgroundImageSelected, p);
}

void HUDElement::ListSetScrollBarArrowTopImage(GFXTexture* p)
{
    SetCounted(pListScrollBarArrowTopImage, p);
}

void HUDElement::ListSetScrollBarArrowBottomImage(GFXTexture* p)
{
    SetCounted(pListScrollBarArrowBottomImage, p);
}

void HUDElement::ListSetScrollBarBackgroundTopImage(GFXTexture* p)
{
    SetCounted(pListScrollBarBackgroundTopImage, p);
}

void HUDElement::ListSetScrollBarBackgroundMiddleImage(GFXTexture* p)
{
    SetCounted(pListScrollBarBackgroundMiddleImage, p);
}

void HUDElement::ListSetScrollBarBackgroundBottomImage(GFXTexture* p)
{
    SetCounted(pListScrollBarBackgroundBottomImage, p);
}

void HUDElement::ListSetScrollBarForegroundTopImage(GFXTexture* p)
{
    SetCounted(pListScrollBarForegroundTopImage, p);
}

void HUDElement::ListSetScrollBarForegroundMiddleImage(GFXTexture* p)
{
    SetCounted(pListScrollBarForegroundMiddleImage, p);
}

void HUDElement::ListSetScrollBarForegroundBottomImage(GFXTexture* p)
{
    SetCounted(pListScrollBarForegroundBottomImage, p);
}

//------------------------------------------------------------------------------
// Scrolling
//------------------------------------------------------------------------------
float HUDElement::ListGetVScrollRange() const
{
    // Heights are in list heights, and a scroll position is the share of the content above the top
    // edge. Ten rows of 0.25 make 2.5, so the range is 1 - 1/2.5 = 0.6: at the end, 1.5 heights
    // are hidden and the last one shows. Content that fits gives 0, which also keeps an empty list
    // from dividing by zero.
    const float fContent = (float)aListItems.GetCount() * fListItemsHeight;
    return fContent > kScrollThreshold ? 1.0f - 1.0f / fContent : 0.0f;
}

float HUDElement::ListSetVScrollPos(float fPos)
{
    const float r = ListGetVScrollRange();
    // Written so that a position that is no number lands at the top.
    if (!(fPos > 0.0f)) fPos = 0.0f;
    // Content that fits has range 0, so any position becomes 0.
    if (fPos > r) fPos = r;
    // The target takes the new position at once. With smooth scrolling the drawn position is left
    // for ListUpdateVScrollPos to move; otherwise both change together. The value returned is the
    // clamped target.
    fListVScrollTarget = fPos;
    if (!(iKindFlags & kListSmoothScrolling)) fListVScrollPos = fPos;
    return fPos;
}

void HUDElement::ListScrollDown()
{
    // One row is 1/n of the content, and a range above 0 means there are rows to divide by.
    // Stepping from the target rather than the drawn position lets quick repeated steps add up.
    // With ten rows and range 0.6, a step from 0.55 asks for 0.65 and is clamped to 0.6.
    if (ListGetVScrollRange() > 0.0f)
        ListSetVScrollPos(fListVScrollTarget + 1.0f / (float)aListItems.GetCount());
}

void HUDElement::ListScrollUp()
{
    if (ListGetVScrollRange() > 0.0f)
        ListSetVScrollPos(fListVScrollTarget - 1.0f / (float)aListItems.GetCount());
}

void HUDElement::ListUpdateVScrollPos()
{
    if (fListVScrollPos == fListVScrollTarget) return;
    oListScrollTimer.Update();
    float dt = oListScrollTimer.GetElapsed();
    // The timer is not read while the list rests, so the first step may bring a long time. The cap
    // holds dt * 5 to 0.5, so a step covers at most half the gap and cannot overshoot.
    if (dt > kMaxScrollStep) dt = kMaxScrollStep;
    // The move is proportional to the gap, so it slows near the target: a gap of 0.2 with dt =
    // 0.02 moves by 0.02.
    fListVScrollPos += (fListVScrollTarget - fListVScrollPos) * dt * 5.0f;
    oListScrollTimer.Reset();
}

// Answers the row at the top edge, or -1 for an empty list; rHidden receives the share of that row
// above the edge. It follows the drawn position, not the target.
int32 HUDElement::ListGetFirstVisibleItem(float& rHidden) const
{
    rHidden = 0.0f;
    const uint32 n = aListItems.GetCount();
    if (n == 0) return -1;
    const float r = ListGetVScrollRange(), p = fListVScrollPos, c = fListItemsHeight;
    // Past this line the range is above 0, so the row height is too and the divisions by c hold.
    if (r == 0.0f || p == 0.0f) return 0;
    // With ten rows of 0.25 and p = 0.33, s is 0.825 list heights: row 3, with 0.3 of it hidden.
    const float s = p * (float)n * c;
    rHidden = std::fmod(s, c) / c;
    const float fRow = std::trunc(s / c);
    return fRow > 0.0f ? (int32)fRow : 0;
}

int32 HUDElement::ListGetLastVisibleItem(float& rHidden) const
{
    rHidden = 0.0f;
    const uint32 n = aListItems.GetCount();
    if (n == 0) return -1;
    const float r = ListGetVScrollRange(), p = fListVScrollPos, c = fListItemsHeight;
    // The end of the range is answered directly, so rounding cannot put the bottom edge a little
    // off the last row.
    if (r == 0.0f || p == r) return (int32)(n - 1);
    // The bottom edge, in rows.
    const float s = (1.0f + p / r * ((float)n * c - 1.0f)) / c;
    // With ten rows of 0.25, range 0.6 and p = 0.33, s is (1 + 0.55 * 1.5) / 0.25 = 7.3: row 7
    // shows 0.3 and hides 0.7. An edge exactly on a border, s = 7, gives row 7 wholly hidden.
    const float d = std::trunc(s);
    if (d > (float)(n - 1)) return (int32)(n - 1);
    rHidden = 1.0f - (s - d);
    return d > 0.0f ? (int32)d : 0;
}

//------------------------------------------------------------------------------
// Scroll bar geometry
//------------------------------------------------------------------------------
Vector2 HUDElement::ListGetItemsMin() const
{
    return Vector2(0.0f, 0.0f);
}

Vector2 HUDElement::ListGetItemsMax() const
{
    // Corners are fractions of the list's size with y growing upwards. The bar's width is set
    // aside even when there is nothing to scroll.
    return Vector2(1.0f - fListVScrollBarWidth, 1.0f);
}

Vector2 HUDElement::ListGetVScrollBarBackgroundMin() const
{
    return Vector2(1.0f - fListVScrollBarWidth, fListVScrollBarArrowsHeight);
}

Vector2 HUDElement::ListGetVScrollBarBackgroundMax() const
{
    return Vector2(1.0f, 1.0f - fListVScrollBarArrowsHeight);
}

Vector2 HUDElement::ListGetVScrollBarForegroundMin() const
{
    // The track is 1 - 2a high and the thumb takes 1 - r of it, the visible share of the content.
    // With a = 0.1, r = 0.6 and p = 0.3 the thumb is 0.32 high, from 0.34 to 0.66. At p = r its
    // lower edge meets the bottom arrow; at r = 0 and p = 0 it fills the track.
    const float a = fListVScrollBarArrowsHeight, r = ListGetVScrollRange(), p = fListVScrollPos;
    return Vector2(1.0f - fListVScrollBarWidth,
                   1.0f - a - (1.0f - r) * (1.0f - 2.0f * a) - (1.0f - 2.0f * a) * p);
}

Vector2 HUDElement::ListGetVScrollBarForegroundMax() const
{
    // The upper edge sinks from the top arrow by p of the track. ListGetVScrollBarForegroundMin
    // must use the same term, or the thumb would change height as it moves.
    const float a = fListVScrollBarArrowsHeight, p = fListVScrollPos;
    return Vector2(1.0f, 1.0f - a - (1.0f - 2.0f * a) * p);
}

Vector2 HUDElement::ListGetVScrollBarTopArrowMin() const
{
    return Vector2(1.0f - fListVScrollBarWidth, 1.0f - fListVScrollBarArrowsHeight);
}

Vector2 HUDElement::ListGetVScrollBarTopArrowMax() const
{
    return Vector2(1.0f, 1.0f);
}

Vector2 HUDElement::ListGetVScrollBarBottomArrowMin() const
{
    return Vector2(1.0f - fListVScrollBarWidth, 0.0f);
}

Vector2 HUDElement::ListGetVScrollBarBottomArrowMax() const
{
    return Vector2(1.0f, fListVScrollBarArrowsHeight);
}

} // namespace EngineCore
} // namespace Torvane
