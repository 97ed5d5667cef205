//------------------------------------------------------------------------------
// One component of a player's HUD: a flat record of the fields every kind
// shares and the fields of every kind side by side. A kind uses its own
// fields and leaves the others at their defaults.
//
// The fields are public: the renderer's HUD pass, the script package, HUD
// actions and template instancing read and write them directly. What has a
// rule of its own (focus, z order, counted references, containers) goes
// through the operations below.
//
// Index:
//   enumerations        Type, Flag, Origin, Shape, BarType, text settings
//   list records        ListItem, ListColumn
//   text layout cache   TextLayoutCache
//   record              the fields, in the record's order
//   operations          kind, common setters, wave modifiers, geometry,
//                       containers (HUDElement.cpp); text components and
//                       line counting (HUDElementText.cpp); the edit field
//                       (HUDElementEdit.cpp); lists (HUDElementList.cpp);
//                       sliders and media views (HUDElementMedia.cpp)
//
// Coordinates: an element lives in its parent's space (the HUD viewport for a
// top-level element), x from -1 (left) to 1 (right), y from -1 (bottom) to 1
// (top); a size of 2 spans the parent. Its own local space again runs from -1
// to 1 over its rectangle.
//
// Elements are made and destroyed only by their tree (HUDTree::CreateElement,
// HUDTree::DestroyElement). Parent, children and action slots are plain
// pointers that own nothing; a user tests them in the tree before following.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXVertexBuffer;
class HUDAction;
class HUDTree;
class MOVMovie;

class HUDElement
{
public:
    //--------------------------------------------------------------------------
    // Enumerations
    //--------------------------------------------------------------------------
    enum Type : uint8
    {
        kTypeNone = 0,
        kTypeContainer = 1,
        kTypeButton = 2,
        kTypeList = 3,
        kTypeLabel = 4,
        kTypePicture = 5,
        kTypeEdit = 6,
        kTypeMovie = 7,
        kTypeProgress = 8,
        kTypeReserved9 = 9,
        kTypeVideo = 10,
        kTypeSlider = 11,
        kTypeRenderMap = 12,
        kTypeReserved13 = 13,
        kTypePixelMap = 14,
        kTypeCheck = 15,
    };

    enum Flag : uint32
    {
        kFlagVisible = 0x01,
        kFlagActive = 0x02,
        kFlagFocusable = 0x04,
        kFlagAspectInvariant = 0x08,
        kFlagTextAntialiased = 0x10,
        kFlagIgnoredByMouse = 0x20,
        kFlagAdjustedToPixels = 0x40,
    };

    // Which point of the rectangle the position names.
    enum Origin : uint8
    {
        kOriginCenter = 0,
        kOriginLeft = 1,
        kOriginRight = 2,
        kOriginTop = 3,
        kOriginBottom = 4,
        kOriginTopLeft = 5,
        kOriginTopRight = 6,
        kOriginBottomLeft = 7,
        kOriginBottomRight = 8,
    };

    enum Shape : uint8
    {
        kShapeRectangle = 0,
        kShapeRoundRectangle = 1,
        kShapeEllipse = 2,
    };

    enum BarType : uint8
    {
        kBarLeftToRight = 0,
        kBarRightToLeft = 1,
        kBarBottomToTop = 2,
        kBarTopToBottom = 3,
    };

    // Variable: glyph widths from the font; fixed: one cell per glyph.
    enum Case : uint8
    {
        kCaseVariable = 0,
        kCaseFixed = 1,
    };
    enum Encoding : uint8
    {
        kEncodingAscii = 0,
        kEncodingUTF8 = 1,
    };
    enum Direction : uint8
    {
        kDirectionLeftToRight = 0,
        kDirectionRightToLeft = 1,
    };
    // As a vertical alignment 0 centres the text block and any other value
    // starts it at the top.
    enum Alignment : uint8
    {
        kAlignmentCenter = 0,
        kAlignmentLeft = 1,
        kAlignmentRight = 2,
    };

    // Bits of kindFlags, by kind.
    enum KindFlag : uint8
    {
        kListSingleSelection = 0x02,
        kListSmoothScrolling = 0x04,
        kListSelectionDisabled = 0x08,
        kListMouseWheelScrolling = 0x10,
        kListSingleSelectionToggleDisabled = 0x20,
        kListFingerScrolling = 0x40,
        kCheckChecked = 0x02,
        kEditSecure = 0x02,
    };

    // The slots of eventActions, by component event type: the four arrows
    // (types 1 to 4), focus gained and lost (7, 8), mouse enter and leave
    // (5, 6).
    enum EventSlot : uint8
    {
        kEventUpArrowPressed = 0,
        kEventDownArrowPressed = 1,
        kEventRightArrowPressed = 2,
        kEventLeftArrowPressed = 3,
        kEventFocusGained = 4,
        kEventFocusLost = 5,
        kEventMouseEnter = 6,
        kEventMouseLeave = 7,
        kEventSlotCount = 8,
    };

    //--------------------------------------------------------------------------
    // List records
    //--------------------------------------------------------------------------
    struct ListItem
    {
        enum : uint32
        {
            kFlagSelected = 0x02,
        };
        uint32 iItemFlags = 0;
        // One per column.
        Array<String> aTexts;
        // One per column; counted references.
        Array<GFXTexture*> aIcons;
    };

    struct ListColumn
    {
        // Fraction of the row's width.
        float fWidth = 1.0f;
        uint8 iHorizontalAlignment = 0;
        uint8 iVerticalAlignment = 0;
    };

    //--------------------------------------------------------------------------
    // Text layout cache
    //--------------------------------------------------------------------------
    // The text's layout as the renderer last built it, with the vertices it
    // hands the device. The renderer rebuilds it when the valid mark is
    // clear; whatever changes the layout (size, text, text settings, the
    // aspect flag) clears the mark.
    struct TextLayoutCache
    {
        bool bValid = false;
        // Counted reference, released with the element.
        GFXVertexBuffer* pVertices = nullptr;
    };

    //--------------------------------------------------------------------------
    // Lifetime and kind
    //--------------------------------------------------------------------------
    HUDElement();
    ~HUDElement();

    // Undoes what the previous kind set up (a video view gives back its use
    // of the capture texture, a list drops its items and columns), then
    // stores the kind and sets it up: containers gain active; buttons,
    // lists, edit fields, sliders and check boxes gain active and focusable;
    // a list gets its first column; a video view becomes a user of the video
    // device's capture texture.
    void SetType(uint8 iKind);

    //--------------------------------------------------------------------------
    // Common setters
    //--------------------------------------------------------------------------
    // Hiding, deactivating, clearing the opacity of or zero-sizing the tree's
    // focused element drops the focus.
    void SetVisible(bool b);
    void SetActive(bool b);
    void SetOpacity(uint8 i);
    // Nothing when unchanged; otherwise also marks the text layout stale.
    void SetSize(const Vector2& v);
    // Nothing when unchanged; otherwise the tree sorts its z order again.
    void SetZOrder(uint8 i);
    // Counted reference: the held one is released, the new one gains one;
    // the same texture again changes nothing.
    void SetBackgroundImage(GFXTexture* p);

    void MarkTextLayoutStale() { oTextLayoutCache.bValid = false; }

    bool IsVisible() const { return (iFlags & kFlagVisible) != 0; }
    bool IsActive() const { return (iFlags & kFlagActive) != 0; }
    bool IsFocusable() const { return (iFlags & kFlagFocusable) != 0; }
    bool IsContainer() const { return iType == kTypeContainer; }

    //--------------------------------------------------------------------------
    // Wave modifiers: each record is made on first use (false, nothing
    // changed, when it cannot be) and lives until the element goes.
    //--------------------------------------------------------------------------
    bool SetOpacityWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency);
    bool SetBackgroundLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase,
                                       float fFrequency);
    bool SetForegroundLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase,
                                       float fFrequency);
    bool SetBorderLuminanceWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency);
    bool SetSizeWaveMod(uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency);

    //--------------------------------------------------------------------------
    // Geometry. fAspect is the tree's inverse aspect ratio (viewport height
    // over width in pixels): aspect-invariant widths are measured in it.
    //--------------------------------------------------------------------------
    // The centre of the rectangle from the position, in half sizes. Inline:
    // hit testing asks it of every component it passes.
    Vector2 GetPositionOffsetDependingOfOrigin() const
    {
        static constexpr float kOffsets[9][2] = {{0, 0},  {1, 0},   {-1, 0}, {0, -1}, {0, 1},
                                                 {1, -1}, {-1, -1}, {1, 1},  {-1, 1}};
        if (iOrigin > kOriginBottomRight) return Vector2();
        return Vector2(kOffsets[iOrigin][0], kOffsets[iOrigin][1]);
    }
    // The element's on-screen height-to-width ratio over the viewport's;
    // 1 above a top-level element.
    float GetAspectFactor(float fAspect) const;
    // The point of the HUD viewport that a local point maps to.
    Vector2 LocalToGlobal(const Vector2& vLocal, float fAspect) const;
    Vector2 GlobalToLocal(const Vector2& vGlobal, float fAspect) const;
    // Multiplies rFactor by the element's aspect factor along the way.
    Vector2 GlobalToLocal(const Vector2& vGlobal, float fAspect, float& rFactor) const;

    // Moves this element so that its position lies on the named point of
    // another element of the same tree on screen; anything else is ignored.
    void MatchElementScreenSpaceCenter(const HUDElement* pOther);
    void MatchElementScreenSpaceBottomLeftCorner(const HUDElement* pOther);
    void MatchElementScreenSpaceTopLeftCorner(const HUDElement* pOther);
    void MatchElementScreenSpaceBottomRightCorner(const HUDElement* pOther);
    void MatchElementScreenSpaceTopRightCorner(const HUDElement* pOther);
    // Takes the other's on-screen width (or height), keeping the other size.
    void MatchElementScreenSpaceWidth(const HUDElement* pOther);
    void MatchElementScreenSpaceHeight(const HUDElement* pOther);

    //--------------------------------------------------------------------------
    // Containers
    //--------------------------------------------------------------------------
    // Components on the way from a top-level component down to the deepest
    // child, both counted. Drawing, hit testing, geometry and destruction
    // follow the chain level by level; no HUD of the game nests more than a
    // few levels.
    static constexpr uint32 kMaxContainerDepth = 64;

    // Moves the child here from wherever it was, placed among the children
    // by its z order. Refused (false, with a warning) unless this is a
    // container and the child is another element of this tree that does not
    // hold this container, and the child's own chain of containers fits
    // under this one within kMaxContainerDepth.
    bool ContainerAddChild(HUDElement* pChild);
    // The child becomes top-level again; false when it is not a child here
    // or this is not a container.
    bool ContainerRemoveChild(HUDElement* pChild);

    //--------------------------------------------------------------------------
    // Text components (HUDElementText.cpp): labels, buttons, edit fields and
    // check boxes. Fonts and icons are counted references.
    //--------------------------------------------------------------------------
    void LabelSetFont(GFXFont* p);
    void ButtonSetFont(GFXFont* p);
    void EditSetFont(GFXFont* p);
    void CheckSetFont(GFXFont* p);
    void LabelSetIcon(GFXTexture* p);
    void ButtonSetIcon(GFXTexture* p);
    void CheckSetCheckedIcon(GFXTexture* p);
    void CheckSetUncheckedIcon(GFXTexture* p);
    void CheckSetChecked(bool b);
    bool CheckIsChecked() const { return (iKindFlags & kCheckChecked) != 0; }

    // The lines the text takes in the rectangle, through the element's own
    // font (0 without one, or for an empty text).
    uint32 ComputeTextTotalLineCount() const;

    //--------------------------------------------------------------------------
    // Edit field (HUDElementEdit.cpp). The cursor is a byte index into the
    // text, from 0 to the text's length; with the UTF-8 encoding it steps a
    // whole sequence at a time. A text cut inside its last sequence (cut
    // while single-byte and read as UTF-8 later) keeps every step and
    // removal inside its bytes. Every one of the 16 bits' values is a place
    // in a text of the longest maximum length, so the field has no value
    // for "no cursor": kNoCursor is the text drawing's, for texts drawn
    // without one.
    //--------------------------------------------------------------------------
    static const uint16 kNoCursor = 0xFFFF;

    // Nothing for the same text; a text of the maximum length or more keeps
    // its first bytes up to it, without splitting a UTF-8 character unless
    // the encoding is single-byte. The cursor goes to the end.
    void EditSetText(const String& s);
    void EditSetTextEncoding(uint8 iEncoding);
    void EditSetSecure(bool b);
    bool EditIsSecure() const { return (iKindFlags & kEditSecure) != 0; }
    // In characters: the UTF-8 characters before the cursor (the byte
    // cursor with the ASCII encoding).
    uint16 EditGetCursorPos(bool bInCharacters) const;
    // Clamped to the text.
    void EditSetCursorPos(uint16 iPos, bool bInCharacters);
    void EditIncreaseCursorPos();
    void EditDecreaseCursorPos();
    // A bound beyond the text is stored as the byte count plus one.
    void EditSetSelectionStart(uint16 i);
    void EditSetSelectionEnd(uint16 i);
    // Refused when the text would grow beyond the maximum length; the
    // cursor then moves past the new character.
    void EditAddCharAfterCursor(char c);
    void EditAddCharAfterCursor(const uint8* pBytes, uint8 iCount);
    void EditRemoveCharAfterCursor();
    void EditRemoveCharBeforeCursor();
    String EditGetTextBeforeCursor() const;
    String EditGetTextAfterCursor() const;
    // The character position nearest to a point of the HUD viewport; the
    // current cursor without a font of its own or text.
    uint16 EditFindNearestCursorPos(const Vector2& vPoint) const;

    //--------------------------------------------------------------------------
    // Lists (HUDElementList.cpp)
    //
    // Scroll model: n rows of height c stand n * c list heights tall. Above
    // one list height the list scrolls over the range r = 1 - 1 / (n * c),
    // from 0 (first row at the top) to r (last row at the bottom); a step of
    // 1 / n moves the rows by one. The geometry getters answer in the list's
    // unit square, y upwards.
    //--------------------------------------------------------------------------
    static constexpr uint32 kNoIndex = 0xFFFFFFFF;
    // Columns a list may have, and cells a row may hold: a cell far to the
    // right would otherwise grow its row by millions of empty cells.
    static constexpr uint32 kMaxListColumns = 256;

    // The new row's index, kNoIndex when the rows cannot grow.
    uint32 ListAddItem(const String& sText, GFXTexture* pIcon);
    void ListRemoveItemAt(uint32 iRow);
    // Every item goes, with its icons' references.
    void ListRemoveAllItems();
    void ListSetItemTextAt(uint32 iRow, uint32 iColumn, const String& sText);
    void ListSetItemIconAt(uint32 iRow, uint32 iColumn, GFXTexture* pIcon);
    uint32 ListAddColumn();
    void ListSetColumnWidth(uint32 iColumn, float fWidth);
    void ListSetColumnTextHorizontalAlignmentAt(uint32 iColumn, uint8 iAlignment);
    void ListSetColumnTextVerticalAlignmentAt(uint32 iColumn, uint8 iAlignment);

    // True when the selection changed. A single-selection list deselects
    // the others first, and refuses a deselection while toggling is off.
    bool ListSelectItemAt(uint32 iRow, bool bSelect);
    void ListSelectAllItems(bool bSelect);
    bool ListToggleSelectItemAt(uint32 iRow);
    uint32 ListGetSelectedItemCount() const;
    // The row of the k-th selected item, -1 for none.
    int32 ListGetSelectedItemAt(uint32 k) const;

    void ListEnableSingleSelection(bool b) { SetKindFlag(kListSingleSelection, b); }
    void ListEnableSmoothScrolling(bool b) { SetKindFlag(kListSmoothScrolling, b); }
    // Disabling deselects every row it may.
    void ListEnableSelection(bool b);
    void ListEnableMouseScrollWheel(bool b) { SetKindFlag(kListMouseWheelScrolling, b); }
    void ListEnableSingleSelectionToggling(bool b) { SetKindFlag(kListSingleSelectionToggleDisabled, !b); }
    void ListEnableFingerScrolling(bool b) { SetKindFlag(kListFingerScrolling, b); }

    void ListSetItemsHeight(float f) { fListItemsHeight = f; }
    void ListSetIconsHeight(float f) { fListIconsHeight = f; }
    void ListSetTextHeight(float f) { fTextHeight = f; }
    void ListSetTextLetterSpacing(float f) { fTextLetterSpacing = f; }
    void ListSetTextLineSpacing(float f) { fTextLineSpacing = f; }
    void ListSetTextLeftMargin(float f) { fListTextLeftMargin = f; }
    void ListSetTextRightMargin(float f) { fListTextRightMargin = f; }
    void ListSetVScrollBarWidth(float f) { fListVScrollBarWidth = f; }
    void ListSetVScrollBarArrowsHeight(float f) { fListVScrollBarArrowsHeight = f; }
    void ListSetTextCase(uint8 i) { iTextCase = i; }
    void ListSetTextEncoding(uint8 i) { iTextEncoding = i; }
    void ListSetTextDirection(uint8 i) { iTextDirection = i; }
    void ListSetItemsBackgroundColorOdd(GFXColor c) { cListItemsBackgroundColorOdd = c; }
    void ListSetItemsBackgroundColorEven(GFXColor c) { cListItemsBackgroundColorEven = c; }
    void ListSetItemsBackgroundColorSelected(GFXColor c) { cListItemsBackgroundColorSelected = c; }
    void ListSetItemsForegroundColorSelected(GFXColor c) { cListItemsForegroundColorSelected = c; }
    void ListSetScrollBarBackgroundColor(GFXColor c) { cListScrollBarBackgroundColor = c; }
    void ListSetScrollBarForegroundColor(GFXColor c) { cListScrollBarForegroundColor = c; }
    void ListSetScrollBarArrowColor(GFXColor c) { cListScrollBarArrowColor = c; }
    void ListSetOnSelectionChangedAction(HUDAction* p) { pPrimaryAction = p; }
    void ListSetTextFont(GFXFont* p);
    void ListSetItemsBackgroundImage(GFXTexture* p);
    void ListSetItemsBackgroundImageSelected(GFXTexture* p);
    void ListSetScrollBarArrowTopImage(GFXTexture* p);
    void ListSetScrollBarArrowBottomImage(GFXTexture* p);
    void ListSetScrollBarBackgroundTopImage(GFXTexture* p);
    void ListSetScrollBarBackgroundMiddleImage(GFXTexture* p);
    void ListSetScrollBarBackgroundBottomImage(GFXTexture* p);
    void ListSetScrollBarForegroundTopImage(GFXTexture* p);
    void ListSetScrollBarForegroundMiddleImage(GFXTexture* p);
    void ListSetScrollBarForegroundBottomImage(GFXTexture* p);

    float ListGetVScrollRange() const;
    float ListGetVScrollPos() const { return fListVScrollPos; }
    // Clamped into the range; the target, and unless scrolling is smooth
    // the drawn position too. Returns the clamped position.
    float ListSetVScrollPos(float fPos);
    // One row down (up) from the target, when the list scrolls.
    void ListScrollDown();
    void ListScrollUp();
    // One frame of smooth scrolling: the drawn position covers five times
    // the frame's seconds (at most 0.1) of the distance to the target.
    void ListUpdateVScrollPos();
    // The first (last) row at least partly visible, and the part of it out
    // of view above (below); -1 for an empty list.
    int32 ListGetFirstVisibleItem(float& rHidden) const;
    int32 ListGetLastVisibleItem(float& rHidden) const;

    Vector2 ListGetItemsMin() const;
    Vector2 ListGetItemsMax() const;
    Vector2 ListGetVScrollBarBackgroundMin() const;
    Vector2 ListGetVScrollBarBackgroundMax() const;
    Vector2 ListGetVScrollBarForegroundMin() const;
    Vector2 ListGetVScrollBarForegroundMax() const;
    Vector2 ListGetVScrollBarTopArrowMin() const;
    Vector2 ListGetVScrollBarTopArrowMax() const;
    Vector2 ListGetVScrollBarBottomArrowMin() const;
    Vector2 ListGetVScrollBarBottomArrowMax() const;

    //--------------------------------------------------------------------------
    // Sliders, progress bars and media views (HUDElementMedia.cpp)
    //--------------------------------------------------------------------------
    void SliderSetThumbImage(GFXTexture* p);
    // The thumb's corners in the slider's unit square (y upwards): a square
    // as thick as the slider, fRatio being its on-screen height over width,
    // from the start edge at the minimum to the far edge at the maximum. A
    // slider whose bounds are equal keeps it at the start edge.
    Vector2 SliderGetThumbMin(float fRatio) const;
    Vector2 SliderGetThumbMax(float fRatio) const;
    void PictureSetImage(GFXTexture* p);
    void MovieSetClip(MOVMovie* p);
    void MovieSetOnStopAction(HUDAction* p) { pSecondaryAction = p; }
    void RenderMapSetRenderMap(GFXRenderMap* p);
    void PixelMapSetPixelMap(GFXPixelMap* p);

    //--------------------------------------------------------------------------
    // The record
    //--------------------------------------------------------------------------
    // The element's place in its list before a z-order sort: the sort's tie
    // break, written by the sort itself. Stays the record's first word.
    uint32 iSortIndex;
    uint32 iFlags;
    Vector2 vPosition;
    Vector2 vSize;
    // Radians, reduced with fmodf modulo 2 pi by its writers.
    float fRotation;
    uint8 iOrigin;
    uint8 iType;
    uint8 iOpacity;
    uint8 iFillMode;
    uint8 iBlendMode;
    uint8 iShape;
    // Beside the box and flags: hit testing reads them together, element
    // after element.
    uint8 iZOrder;
    float fCornerRadius;
    float fEllipseMinAngle;
    float fEllipseMaxAngle;
    String sText;
    GFXTexture* pBackgroundImage;
    // Button and label icon, picture, slider thumb, checked check box icon.
    GFXTexture* pImage;
    GFXTexture* pUncheckedIcon;
    HUDElement* pParent;
    HUDTree* pTree;
    // The serial its tree gave it at creation, and its parent's (0 without
    // a parent): a component made later at a destroyed one's address has
    // another serial, so it is never taken for the parent or child that was.
    uint32 iSerial;
    uint32 iParentSerial;
    Array<HUDElement*> aChildren;
    GFXColor cBackgroundColor;
    GFXColor cForegroundColor;
    GFXColor cBorderColor;
    MOVMovie* pMovie;
    Vector2 vBackgroundImageUVOffset;
    Vector2 vBackgroundImageUVScale;
    uint8 iBackgroundImageAddressingModeU;
    uint8 iBackgroundImageAddressingModeV;
    uint8 iProgressValue;
    uint8 iBarType;
    uint8 iTextHorizontalAlignment;
    uint8 iTextVerticalAlignment;
    int16 iSliderMin;
    int16 iSliderMax;
    int16 iSliderValue;
    float fListIconsHeight;
    // Fraction of the element's height.
    float fTextHeight;
    float fTextLetterSpacing;
    float fTextLineSpacing;
    float fListTextLeftMargin;
    float fListTextRightMargin;
    uint16 iTextDisplayRangeStart;
    // 0xFFFF: to the end.
    uint16 iTextDisplayRangeEnd;
    // Bytes.
    uint16 iEditMaxLength;
    uint8 iTextCase;
    // A byte index into the text.
    uint16 iEditCursorPos;
    // 0xFFFF: no selection.
    uint16 iEditSelectionStart;
    uint16 iEditSelectionEnd;
    // Null: the tree's default font.
    GFXFont* pFont;
    GFXTexture* pListItemsBackgroundImage;
    GFXColor cListItemsBackgroundColorOdd;
    GFXColor cListItemsBackgroundColorEven;
    GFXTexture* pListItemsBackgroundImageSelected;
    GFXColor cListItemsBackgroundColorSelected;
    GFXColor cListItemsForegroundColorSelected;
    // Fraction of the list's height.
    float fListItemsHeight;
    Array<ListItem> aListItems;
    Array<ListColumn> aListColumns;
    float fListVScrollTarget;
    float fListVScrollPos;
    float fListVScrollBarWidth;
    float fListVScrollBarArrowsHeight;
    GFXTexture* pListScrollBarArrowTopImage;
    GFXTexture* pListScrollBarArrowBottomImage;
    GFXTexture* pListScrollBarBackgroundTopImage;
    GFXTexture* pListScrollBarBackgroundMiddleImage;
    GFXTexture* pListScrollBarBackgroundBottomImage;
    GFXTexture* pListScrollBarForegroundTopImage;
    GFXTexture* pListScrollBarForegroundMiddleImage;
    GFXTexture* pListScrollBarForegroundBottomImage;
    uint8 iKindFlags;
    uint8 iTextEncoding;
    uint8 iTextDirection;
    GFXColor cListScrollBarBackgroundColor;
    GFXColor cListScrollBarForegroundColor;
    GFXColor cListScrollBarArrowColor;
    // Clock of smooth scrolling, started with the element.
    Timer oListScrollTimer;
    GFXRenderMap* pRenderMap;
    GFXPixelMap* pPixelMap;
    // On click (button), on selection change (list), on checked (check box).
    HUDAction* pPrimaryAction;
    // On clicked (button), on change (edit field, slider), on unchecked
    // (check box), on stop (movie).
    HUDAction* pSecondaryAction;
    HUDAction* aEventActions[kEventSlotCount];
    Wave* pOpacityWave;
    Wave* pBackgroundLuminanceWave;
    Wave* pForegroundLuminanceWave;
    Wave* pBorderLuminanceWave;
    Wave* pSizeWave;
    TextLayoutCache oTextLayoutCache;

private:
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    // Undoes the current kind's set-up.
    void ReleaseKind();
    void SetKindFlag(uint8 iFlag, bool b)
    {
        if (b)
            iKindFlags |= iFlag;
        else
            iKindFlags &= (uint8)~iFlag;
    }
    // Lays the text out with the element's own font in its on-screen
    // rectangle: the glyphs (with the line feeds the breaking added) and
    // the number of breaks; with the outputs, each glyph's position and
    // width in the local space. False without a font, text or glyphs.
    bool LayOutText(Array<uint16>& aGlyphs, uint32& rCount, uint32& rBreaks, Array<Vector2>* pPositions,
                    Array<float>* pWidths) const;
    // The levels of this element's own chain of containers, itself counted:
    // 1 for a component without children. Answers iLimit once it reaches it.
    uint32 GetContainedDepth(uint32 iLimit) const;
    // Where the value stands in the slider's range, 0 at the minimum.
    float SliderGetThumbPosition() const;
    uint32 EditByteCount() const { return sText.GetCharCount(); }
    // The cursor, at most the end of the text.
    uint32 EditCursorByte() const;
    uint8 EditByteAt(uint32 i) const { return (uint8)sText.GetBuffer()[i]; }
    void ListRemoveAllColumns();
    // The tree's focus leaves this element when it holds it.
    void DropFocus();
    bool SetWaveMod(Wave*& pWave, uint8 iShape, float fBase, float fAmplitude, float fPhase, float fFrequency);
    // Null unless this element has a tree and pOther is one of its elements.
    const HUDTree* TreeOf(const HUDElement* pOther) const;
    void MatchElementScreenSpacePoint(const HUDElement* pOther, const Vector2& vPoint);
    // The other's top-right and bottom-left corners in this element's parent
    // space; false when the other is not an element of this tree.
    bool GetOtherCornersInParent(const HUDElement* pOther, Vector2& vTopRight, Vector2& vBottomLeft) const;
    // The width the geometry uses: with the aspect flag, measured in the same
    // on-screen units as the height.
    float GetEffectiveWidth(float fAspect, float fParentFactor) const;
    // The point in this element's parent space (the viewport's without one).
    Vector2 GlobalToParent(const Vector2& vGlobal, float fAspect) const;

    // Whether this video view counts as a user of the capture texture: a
    // refused start holds nothing, so there is nothing to give back.
    bool bHoldsCaptureTexture;
};

} // namespace EngineCore
} // namespace Torvane
