//------------------------------------------------------------------------------
// hud bindings of the list component: its items and columns, their texts
// and icons, the selection and how it behaves, the vertical scroll and its
// bar, and the rows' appearance. None of them tests the component's kind:
// the list fields of any component are read and written.
//
// Indices are 0-based; heights, widths and margins cross as percentages;
// colours as four bytes. Cell setters take the columns a list can really
// show, 0 to 255: a larger index would only pad the item with empty cells.
//
// Index: items and columns, cells, selection, scrolling and the scroll bar,
// row appearance, the item under the cursor.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <initializer_list>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
// The first index that is refused, not the last one allowed: 255 passes, 256 does not.
const uint32 kMostColumns = 256;

// The column of a cell setter, or kNoIndex, with a warning, past the last
// column a list can have.
uint32 ReadCellColumn(const QelX::AIVariable& v, const char* pBinding)
{
    const uint32 i = ReadIndex(v);
    if (i < kMostColumns) return i;
    // The binding's name is passed in so that the warning points at the script call. For column
    // 256 it names 256 as the offender and 255 as the last column.
    Log::WarningF(Log::kCategoryScripting, "%s : column %u is past the last column a list can have (%u)",
                  pBinding, i, kMostColumns - 1);
    // The refusal uses the same value as a missing index, so callers have one test to make before
    // they touch the list.
    return HUDElement::kNoIndex;
}

// An index result, nil for none.
int WriteIndexOrNil(QelX::AIVariable& o, uint32 i)
{
    // kNoIndex has to be caught before the cast, or the script would receive it as a large number
    // that looks like an index.
    return i == HUDElement::kNoIndex ? WriteNil(o) : WriteNumber(o, (float)i);
}

// The setter is a template argument, so a one-line binding picks its method at compile time and
// cannot pass one with another signature. SetPercent and SetColor work the same way; all three
// ignore a bad handle and return no results.
template <void (HUDElement::*Set)(bool)>
int EnableFlag(const QelX::AIVariable* pIn)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) (p->*Set)(ReadBoolean(pIn[1]));
    return 0;
}

// A fraction given in percent.
template <void (HUDElement::*Set)(float)>
int SetPercent(const QelX::AIVariable* pIn)
{
    // The factor is 0.01, not the 0.02 of component sizes, because these are fractions of a whole:
    // 25 gives 0.25. No clamp is applied here, so any limit is up to the setter.
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) (p->*Set)(ReadNumber(pIn[1]) * 0.01f);
    return 0;
}

// Takes a pointer to the field, so it reports what the element holds at the moment, times 100 to
// undo SetPercent: 0.25 reads as 25. A bad handle reads as 0.
int GetPercent(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, float HUDElement::*pField)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? p->*pField * 100.0f : 0.0f);
}

template <void (HUDElement::*Set)(GFXColor)>
int SetColor(const QelX::AIVariable* pIn)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) (p->*Set)(ReadColorBytes(pIn + 1));
    return 0;
}

// The counterpart of SetColor, reading the field directly. For a bad handle it writes the colour
// built from 0, so the number of results does not vary.
int GetColor(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, GFXColor HUDElement::*pField)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteColorBytes(pOut, p ? p->*pField : GFXColor(0u));
}

int GetImageName(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, GFXTexture* HUDElement::*pField)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // A bad handle and an empty image slot both end as null here, and so as an empty name for the
    // script.
    const GFXTexture* pImage = p ? p->*pField : nullptr;
    return WriteString(pOut[0], pImage ? pImage->GetName().GetBuffer() : "");
}

// Names from pIn[1] on, one per slot in order; true when at least one slot
// was set or emptied.
using ImageSetter = void (HUDElement::*)(GFXTexture*);
// A name that is not found does not stop the loop: with a bad first name and a good second one,
// the second slot is still set and the result is true. The order of the methods in aSlots is the
// order of the script's arguments, so the lists in the callers must not be rearranged.
int SetImages(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, std::initializer_list<ImageSetter> aSlots)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    bool bChanged = false;
    int i = 1;
    for (ImageSetter Set : aSlots)
        bChanged |= SetScriptNamedTexture(p, Set, ReadString(pIn[i++])) != TextureNaming::kNotFound;
    // True therefore does not promise that all the names were found, only that one of them had an
    // effect.
    return WriteBoolean(pOut[0], bChanged);
}
} // namespace

//------------------------------------------------------------------------------
// Items and columns
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getListItemCount)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->aListItems.GetCount() : 0.0f);
}

QEL_HUD_BINDING(addListItem)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Gives the index of the new item, which the script can use at once with the cell setters. Nil
    // covers both a bad handle and an add that returns kNoIndex.
    return WriteIndexOrNil(pOut[0],
                           p ? p->ListAddItem(String(ReadString(pIn[1])), nullptr) : HUDElement::kNoIndex);
}

QEL_HUD_BINDING(removeListItemAt)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->ListRemoveItemAt(ReadIndex(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(removeListAllItems)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->ListRemoveAllItems();
    return 0;
}

QEL_HUD_BINDING(getListColumnCount)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->aListColumns.GetCount() : 0.0f);
}

QEL_HUD_BINDING(addListColumn)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Same convention as addListItem: the new column's index, or nil when there is none.
    return WriteIndexOrNil(pOut[0], p ? p->ListAddColumn() : HUDElement::kNoIndex);
}

// Columns cannot be removed; old models still call it.
QEL_HUD_BINDING(removeListColumnAt)
{
    if (ResolveHUDComponent(pIn[0])) Log::Error(Log::kCategoryScripting, "TODO");
    return 0;
}

QEL_HUD_BINDING(setListColumnWidthAt)
{
    // The width is a fraction inside the element: 30 gives 0.3. The column index is handed on as
    // read, without the check the cell setters make.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->ListSetColumnWidth(ReadIndex(pIn[1]), ReadNumber(pIn[2]) * 0.01f);
    return 0;
}

QEL_HUD_BINDING(setListColumnTextAlignmentAt)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    // Read once and used for both calls, so the two alignments land on the same column. The
    // horizontal one comes first in the arguments, then the vertical one.
    const uint32 iColumn = ReadIndex(pIn[1]);
    p->ListSetColumnTextHorizontalAlignmentAt(iColumn, ReadByte(pIn[2]));
    p->ListSetColumnTextVerticalAlignmentAt(iColumn, ReadByte(pIn[3]));
    return 0;
}

//------------------------------------------------------------------------------
// Cells: reading never pads an item
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setListItemTextAt)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    // Asked only once the handle has resolved, so a bad handle stays silent and does not log a
    // column warning.
    const uint32 iColumn = ReadCellColumn(pIn[2], "hud.setListItemTextAt");
    // Only the column is limited here, since it is the column that decides how far an item is
    // padded; the item index goes to the list as it is.
    if (iColumn != HUDElement::kNoIndex)
        p->ListSetItemTextAt(ReadIndex(pIn[1]), iColumn, String(ReadString(pIn[3])));
    return 0;
}

QEL_HUD_BINDING(getListItemTextAt)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // Plain ReadIndex is enough for a read: nothing is padded, so a column that is too large just
    // finds no text and needs no warning.
    const uint32 iItem = ReadIndex(pIn[1]), iColumn = ReadIndex(pIn[2]);
    const char* pText = "";
    // The order of the tests matters, as the last one already indexes aListItems. The column is
    // compared with the item's own texts, not with the list's columns: an item with two texts in a
    // list of four columns gives an empty string for columns 2 and 3.
    if (p && iItem < p->aListItems.GetCount() && iColumn < p->aListItems[iItem].aTexts.GetCount())
        pText = p->aListItems[iItem].aTexts[iColumn].GetBuffer();
    return WriteString(pOut[0], pText);
}

// A name that finds no texture leaves the icon; an empty one removes it.
QEL_HUD_BINDING(setListItemIconAt)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    const uint32 iItem = ReadIndex(pIn[1]);
    const uint32 iColumn = ReadCellColumn(pIn[2], "hud.setListItemIconAt");
    // The item is checked here, before the texture is looked up, so a call for a row that does not
    // exist does not fetch a resource for nothing.
    if (iColumn == HUDElement::kNoIndex || iItem >= p->aListItems.GetCount()) return 0;
    const char* pName = ReadString(pIn[3]);
    if (!pName || !pName[0])
    {
        // Null clears the icon of this one cell and leaves its text alone.
        p->ListSetItemIconAt(iItem, iColumn, nullptr);
        return 0;
    }
    Resource* pTexture = GetScriptNamedResource(Resource::kTypeTexture, pName);
    if (!pTexture) return 0;
    p->ListSetItemIconAt(iItem, iColumn, static_cast<GFXTexture*>(pTexture));
    // Drops the lookup's reference once the cell has been given the texture; the order must stay,
    // and the return above needs no release because there is no texture to give back.
    pTexture->Release();
    return 0;
}

QEL_HUD_BINDING(getListItemIconAt)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    const uint32 iItem = ReadIndex(pIn[1]), iColumn = ReadIndex(pIn[2]);
    const GFXTexture* pIcon = nullptr;
    // Icons have their own array with its own count, so they are tested apart from the texts. A
    // cell within range can still hold null, which also reads as an empty name.
    if (p && iItem < p->aListItems.GetCount() && iColumn < p->aListItems[iItem].aIcons.GetCount())
        pIcon = p->aListItems[iItem].aIcons[iColumn];
    return WriteString(pOut[0], pIcon ? pIcon->GetName().GetBuffer() : "");
}

//------------------------------------------------------------------------------
// Selection: the bindings run no action; only the input does
//------------------------------------------------------------------------------
QEL_HUD_BINDING(selectListItemAt)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->ListSelectItemAt(ReadIndex(pIn[1]), ReadBoolean(pIn[2]));
    return 0;
}

QEL_HUD_BINDING(selectListAllItems)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0])) p->ListSelectAllItems(ReadBoolean(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getListSelectedItemCount)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // This count bounds the argument of getListSelectedItemAt: with 2 items selected, 0 and 1 are
    // the positions to ask for.
    return WriteNumber(pOut[0], p ? (float)p->ListGetSelectedItemCount() : 0.0f);
}

// -1 when there is no such selected item, but 0 for a bad handle, which
// models have long compared against.
QEL_HUD_BINDING(getListSelectedItemAt)
{
    // The argument is a position within the selection, while the result is a row of the list. The
    // method's -1 goes through the cast unchanged and is not turned into nil, unlike the results
    // of addListItem.
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->ListGetSelectedItemAt(ReadIndex(pIn[1])) : 0.0f);
}

QEL_HUD_BINDING(enableListSelection)
{
    // This switch and the two below each set one property with one boolean; none of these bindings
    // changes another switch on the way.
    return EnableFlag<&HUDElement::ListEnableSelection>(pIn);
}

QEL_HUD_BINDING(enableListSingleSelection)
{
    return EnableFlag<&HUDElement::ListEnableSingleSelection>(pIn);
}

QEL_HUD_BINDING(enableListSingleSelectionToggling)
{
    return EnableFlag<&HUDElement::ListEnableSingleSelectionToggling>(pIn);
}

// An action of another tree, or none, empties the slot.
QEL_HUD_BINDING(setListOnSelectionChangedAction)
{
    // The action is looked up in the component's own tree, so the handle must resolve first.
    // Setting a new action replaces the one before it.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->ListSetOnSelectionChangedAction(ResolveHUDActionOf(pIn[1], p->pTree));
    return 0;
}

//------------------------------------------------------------------------------
// Scrolling and the scroll bar. Positions cross as percentages of the
// scroll range.
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getListVerticalScrollPos)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    // The fallback of 0 does more than fill in a number: it makes the next line take its first
    // branch, which keeps p from being used when it is null.
    const float r = p ? p->ListGetVScrollRange() : 0.0f;
    // A list with nothing to scroll has a range near 0, and the test avoids dividing by it.
    // Otherwise a position of 0.5 in a range of 2 gives 25.
    return WriteNumber(pOut[0], std::fabs(r) < 1e-6f ? 0.0f : p->ListGetVScrollPos() / r * 100.0f);
}

QEL_HUD_BINDING(setListVerticalScrollPos)
{
    // The reverse step: 25 in a range of 2 gives 0.5. The range is the one at the time of the
    // call, so a script that adds items should do so before it sets the position. With a range of
    // 0 the product is 0 and needs no special case.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        p->ListSetVScrollPos(ReadNumber(pIn[1]) * p->ListGetVScrollRange() * 0.01f);
    return 0;
}

QEL_HUD_BINDING(enableListSmoothScrolling)
{
    return EnableFlag<&HUDElement::ListEnableSmoothScrolling>(pIn);
}

QEL_HUD_BINDING(enableListFingerScrolling)
{
    return EnableFlag<&HUDElement::ListEnableFingerScrolling>(pIn);
}

QEL_HUD_BINDING(enableListMouseWheelHandling)
{
    return EnableFlag<&HUDElement::ListEnableMouseScrollWheel>(pIn);
}

QEL_HUD_BINDING(setListVerticalScrollBarWidth)
{
    // Bar sizes use the same percent conversion as row heights: 5 gives 0.05.
    return SetPercent<&HUDElement::ListSetVScrollBarWidth>(pIn);
}

QEL_HUD_BINDING(setListVerticalScrollBarArrowHeight)
{
    return SetPercent<&HUDElement::ListSetVScrollBarArrowsHeight>(pIn);
}

QEL_HUD_BINDING(setListScrollBarBackgroundColor)
{
    return SetColor<&HUDElement::ListSetScrollBarBackgroundColor>(pIn);
}

QEL_HUD_BINDING(setListScrollBarForegroundColor)
{
    return SetColor<&HUDElement::ListSetScrollBarForegroundColor>(pIn);
}

QEL_HUD_BINDING(setListScrollBarArrowColor)
{
    return SetColor<&HUDElement::ListSetScrollBarArrowColor>(pIn);
}

QEL_HUD_BINDING(setListScrollBarArrowImages)
{
    // The first name goes to the top arrow, the second to the bottom one; an empty name clears its
    // slot and counts as a change.
    return SetImages(
        pIn, pOut,
        {&HUDElement::ListSetScrollBarArrowTopImage, &HUDElement::ListSetScrollBarArrowBottomImage});
}

QEL_HUD_BINDING(setListScrollBarBackgroundImages)
{
    // Top, middle, bottom, from pIn[1] to pIn[3].
    return SetImages(pIn, pOut,
                     {&HUDElement::ListSetScrollBarBackgroundTopImage,
                      &HUDElement::ListSetScrollBarBackgroundMiddleImage,
                      &HUDElement::ListSetScrollBarBackgroundBottomImage});
}

QEL_HUD_BINDING(setListScrollBarForegroundImages)
{
    // The same order as for the background, so a script can lay out both calls alike.
    return SetImages(pIn, pOut,
                     {&HUDElement::ListSetScrollBarForegroundTopImage,
                      &HUDElement::ListSetScrollBarForegroundMiddleImage,
                      &HUDElement::ListSetScrollBarForegroundBottomImage});
}

//------------------------------------------------------------------------------
// Row appearance
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setListItemsHeight)
{
    return SetPercent<&HUDElement::ListSetItemsHeight>(pIn);
}

QEL_HUD_BINDING(getListItemsHeight)
{
    // Reads the stored fraction, so a height the setter has adjusted is reported as adjusted.
    return GetPercent(pIn, pOut, &HUDElement::fListItemsHeight);
}

// Kept for old models; the drawing of lists does not use it.
QEL_HUD_BINDING(setListIconsHeight)
{
    return SetPercent<&HUDElement::ListSetIconsHeight>(pIn);
}

QEL_HUD_BINDING(setListTextLeftMargin)
{
    return SetPercent<&HUDElement::ListSetTextLeftMargin>(pIn);
}

QEL_HUD_BINDING(getListTextLeftMargin)
{
    return GetPercent(pIn, pOut, &HUDElement::fListTextLeftMargin);
}

QEL_HUD_BINDING(setListTextRightMargin)
{
    return SetPercent<&HUDElement::ListSetTextRightMargin>(pIn);
}

QEL_HUD_BINDING(getListTextRightMargin)
{
    return GetPercent(pIn, pOut, &HUDElement::fListTextRightMargin);
}

QEL_HUD_BINDING(setListItemsBackgroundColor)
{
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
    {
        // Read once and given to both row colours, so the rows stop alternating until one of the
        // two is set on its own by the bindings below. There is no getter for the pair; a script
        // reads either half.
        const GFXColor c = ReadColorBytes(pIn + 1);
        p->ListSetItemsBackgroundColorOdd(c);
        p->ListSetItemsBackgroundColorEven(c);
    }
    return 0;
}

QEL_HUD_BINDING(setListItemsBackgroundColorOdd)
{
    // Leaves the even rows as they are; setListItemsBackgroundColor is the one that changes both.
    return SetColor<&HUDElement::ListSetItemsBackgroundColorOdd>(pIn);
}

QEL_HUD_BINDING(getListItemsBackgroundColorOdd)
{
    return GetColor(pIn, pOut, &HUDElement::cListItemsBackgroundColorOdd);
}

QEL_HUD_BINDING(setListItemsBackgroundColorEven)
{
    return SetColor<&HUDElement::ListSetItemsBackgroundColorEven>(pIn);
}

QEL_HUD_BINDING(getListItemsBackgroundColorEven)
{
    return GetColor(pIn, pOut, &HUDElement::cListItemsBackgroundColorEven);
}

QEL_HUD_BINDING(setListItemsBackgroundColorSelected)
{
    return SetColor<&HUDElement::ListSetItemsBackgroundColorSelected>(pIn);
}

QEL_HUD_BINDING(getListItemsBackgroundColorSelected)
{
    return GetColor(pIn, pOut, &HUDElement::cListItemsBackgroundColorSelected);
}

QEL_HUD_BINDING(setListItemsForegroundColorSelected)
{
    return SetColor<&HUDElement::ListSetItemsForegroundColorSelected>(pIn);
}

QEL_HUD_BINDING(getListItemsForegroundColorSelected)
{
    return GetColor(pIn, pOut, &HUDElement::cListItemsForegroundColorSelected);
}

QEL_HUD_BINDING(setListItemsBackgroundImage)
{
    // The outcome of the lookup is not passed on, unlike with the scroll bar images. A script that
    // needs to know can read the name back with getListItemsBackgroundImageName.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        SetScriptNamedTexture(p, &HUDElement::ListSetItemsBackgroundImage, ReadString(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getListItemsBackgroundImageName)
{
    return GetImageName(pIn, pOut, &HUDElement::pListItemsBackgroundImage);
}

QEL_HUD_BINDING(setListItemsBackgroundImageSelected)
{
    // A slot of its own, so setting it does not affect the image of the other rows.
    if (HUDElement* p = ResolveHUDComponent(pIn[0]))
        SetScriptNamedTexture(p, &HUDElement::ListSetItemsBackgroundImageSelected, ReadString(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(getListItemsBackgroundImageSelectedName)
{
    return GetImageName(pIn, pOut, &HUDElement::pListItemsBackgroundImageSelected);
}

//------------------------------------------------------------------------------
// The item under the cursor (the first argument is a user)
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getUnderCursorListItem)
{
    // The argument is resolved to the user's HUD and not to a component; a user without one gets
    // nil.
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    if (!pTree) return WriteNil(pOut[0]);
    // Both start at values that mean no hit, so a search that finds nothing and leaves them alone
    // still fails the test below.
    HUDTree::SubElement eSub = HUDTree::kSubElementNone;
    int32 iItem = -1;
    const HUDElement* p = pTree->FindUnderCursorElement(pTree->GetCursorPosition(), eSub, iItem);
    // The kind is tested here because the element comes from the cursor and not from the script.
    // The cursor must also be over the rows and not another part of the list, and over an actual
    // item.
    if (!p || p->iType != HUDElement::kTypeList || eSub != HUDTree::kSubElementListItems || iItem < 0)
        return WriteNil(pOut[0]);
    // Only the row is returned, 0 for the first; with several lists on screen the number alone
    // does not say which one it belongs to.
    return WriteNumber(pOut[0], (float)iItem);
}
