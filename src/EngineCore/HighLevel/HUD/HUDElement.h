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
//                       containers (HUDElement.cpp)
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
    // The centre of the rectangle from the position, in half sizes.
    Vector2 GetPositionOffsetDependingOfOrigin() const;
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
    // Moves the child here from wherever it was. Refused (false, with a
    // warning) unless this is a container and the child is another element
    // of this tree that does not hold this container.
    bool ContainerAddChild(HUDElement* pChild);
    // The child becomes top-level again; false when it is not a child here
    // or this is not a container.
    bool ContainerRemoveChild(HUDElement* pChild);

    //--------------------------------------------------------------------------
    // Lists
    //--------------------------------------------------------------------------
    // Every item goes, with its icons' references.
    void ListRemoveAllItems();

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
    uint8 iZOrder;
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
