//------------------------------------------------------------------------------
// A HUD template: the loadable description of a piece of HUD, from which a
// player's tree makes live components, actions and timers
// (HUDTree::InstanciateTemplate). A resource of type 19, "hud", in "HUD/".
//
// It holds named descriptions, each table sorted by name (shorter names
// first, then by bytes):
//   elements   one per component: its container's name, geometry,
//              appearance and the data of its kind
//   actions    the text form of each action's commands, one line each
//   timers     a period in milliseconds and the action called on each tick
// and the name of the action instancing calls last.
//
// A description holds one reference on every resource it names and gives
// them back when it is removed.
//
// File (version 12), after the resource header, four sections, each a
// 32-bit byte count and its body: general (the initial action's name),
// elements (32-bit count), actions (16-bit count), timers (16-bit count).
// Older versions lack fields that later ones added; HUDTemplate.cpp reads
// every version from 0 on and writes version 12. Every count, name and line
// read is bounded by the bytes left in its section: a file that claims more
// than it holds stops loading there, with an error.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class MOVMovie;

class HUDTemplate : public Resource
{
public:
    static const uint8 kFileVersion = 12;

    struct TimerDesc
    {
        // Milliseconds.
        uint32 iPeriod = 0;
        String sActionName;
    };

    struct ActionDesc
    {
        // One command each: "<command>" then its arguments, each
        // "<kind,length>" and that many characters (see HUDTreeTemplates.cpp).
        Array<String> aCommandLines;
        // Kept from version 9 on and written back unchanged; not instanced.
        String sAuxText;
    };

    // Indexes of ElementDesc::aEventActionNames.
    enum EventAction : uint8
    {
        kEventFocusGained = 0,
        kEventFocusLost = 1,
        kEventMouseEnter = 2,
        kEventMouseLeave = 3,
        kEventActionCount = 4,
    };

    // Bits of the list description's flags (their own layout; instancing
    // turns them into the component's list settings).
    enum ListFlag : uint8
    {
        kListSingleSelection = 0x01,
        kListSmoothScrolling = 0x02,
        kListSelectionDisabled = 0x04,
        kListMouseWheelScrolling = 0x08,
        kListSingleSelectionToggleDisabled = 0x10,
        kListFingerScrolling = 0x20,
    };

    static const uint8 kEditSecure = 0x01;

    // The text settings of a label, edit field, check box or button. The
    // font is a counted reference of the description.
    struct TextDesc
    {
        String sText;
        float fHeight = 0.0f;
        float fLetterSpacing = 0.0f;
        float fLineSpacing = 0.0f;
        uint8 iCase = 0;
        uint8 iEncoding = 0;
        uint8 iDirection = 0;
        uint8 iHorizontalAlignment = 0;
        uint8 iVerticalAlignment = 0;
        GFXFont* pFont = nullptr;
    };

    struct ListDesc
    {
        float fTextHeight = 0.0f;
        float fTextLetterSpacing = 0.0f;
        float fTextLineSpacing = 0.0f;
        uint8 iTextCase = 0;
        uint8 iTextEncoding = 0;
        uint8 iTextDirection = 0;
        float fTextLeftMargin = 0.0f;
        float fTextRightMargin = 0.0f;
        GFXFont* pFont = nullptr;
        String sOnSelectionChangedAction;
        uint8 iFlags = 0;
        float fItemsHeight = 0.0f;
        GFXTexture* pItemsBackgroundImage = nullptr;
        GFXColor cItemsBackgroundColorOdd;
        GFXColor cItemsBackgroundColorEven;
        GFXTexture* pItemsBackgroundImageSelected = nullptr;
        GFXColor cItemsBackgroundColorSelected;
        GFXColor cItemsForegroundColorSelected;
        GFXColor cScrollBarBackgroundColor;
        GFXColor cScrollBarForegroundColor;
        GFXColor cScrollBarArrowColor;
        // Arrow top, arrow bottom, background top, middle, bottom,
        // foreground top, middle, bottom.
        GFXTexture* aScrollBarImages[8] = {};
        float fScrollBarWidth = 0.0f;
        float fArrowsHeight = 0.0f;
    };

    // Indexes of ListDesc::aScrollBarImages.
    enum ScrollBarImage : uint8
    {
        kScrollBarArrowTop = 0,
        kScrollBarArrowBottom,
        kScrollBarBackgroundTop,
        kScrollBarBackgroundMiddle,
        kScrollBarBackgroundBottom,
        kScrollBarForegroundTop,
        kScrollBarForegroundMiddle,
        kScrollBarForegroundBottom,
        kScrollBarImageCount,
    };

    // One component. Each kind uses its own part; a new description is all
    // zeros but its kind.
    class ElementDesc
    {
    public:
        ElementDesc() {}
        // Gives back every reference.
        ~ElementDesc() { ReleaseReferences(); }

        // Every field of the other, its references taken through the
        // setters.
        void Copy(const ElementDesc* pOther);
        void ReleaseReferences();

        // Counted references: the held resource is released, the new one
        // gains a reference; the same one again changes nothing.
        void SetBackgroundImage(GFXTexture* p);
        void SetLabelFont(GFXFont* p);
        void SetEditFont(GFXFont* p);
        void SetCheckFont(GFXFont* p);
        void SetButtonFont(GFXFont* p);
        void SetListFont(GFXFont* p);
        void SetCheckCheckedIcon(GFXTexture* p);
        void SetCheckUncheckedIcon(GFXTexture* p);
        void SetSliderThumbImage(GFXTexture* p);
        void SetMovieClip(MOVMovie* p);
        void SetRenderMap(GFXRenderMap* p);
        void SetPixelMap(GFXPixelMap* p);
        void SetListItemsBackgroundImage(GFXTexture* p);
        void SetListItemsBackgroundImageSelected(GFXTexture* p);
        void SetListScrollBarArrowTopImage(GFXTexture* p) { SetListScrollBarImage(kScrollBarArrowTop, p); }
        void SetListScrollBarArrowBottomImage(GFXTexture* p) { SetListScrollBarImage(kScrollBarArrowBottom, p); }
        void SetListScrollBarBackgroundTopImage(GFXTexture* p) { SetListScrollBarImage(kScrollBarBackgroundTop, p); }
        void SetListScrollBarBackgroundMiddleImage(GFXTexture* p)
        {
            SetListScrollBarImage(kScrollBarBackgroundMiddle, p);
        }
        void SetListScrollBarBackgroundBottomImage(GFXTexture* p)
        {
            SetListScrollBarImage(kScrollBarBackgroundBottom, p);
        }
        void SetListScrollBarForegroundTopImage(GFXTexture* p) { SetListScrollBarImage(kScrollBarForegroundTop, p); }
        void SetListScrollBarForegroundMiddleImage(GFXTexture* p)
        {
            SetListScrollBarImage(kScrollBarForegroundMiddle, p);
        }
        void SetListScrollBarForegroundBottomImage(GFXTexture* p)
        {
            SetListScrollBarImage(kScrollBarForegroundBottom, p);
        }
        void SetListScrollBarImage(uint32 i, GFXTexture* p);

        // Common part.
        String sParentName;
        uint8 iType = 0;
        uint8 iOrigin = 0;
        // HUDElement::Flag bits.
        uint32 iFlags = 0;
        Vector2 vPosition;
        Vector2 vSize;
        // Radians.
        float fRotation = 0.0f;
        uint8 iOpacity = 0;
        uint8 iFillMode = 0;
        uint8 iBlendMode = 0;
        uint8 iShape = 0;
        uint8 iZOrder = 0;
        float fCornerRadius = 0.0f;
        GFXColor cBackgroundColor;
        GFXColor cForegroundColor;
        GFXColor cBorderColor;
        GFXTexture* pBackgroundImage = nullptr;
        Vector2 vBackgroundImageUVOffset;
        Vector2 vBackgroundImageUVScale;
        uint8 iBackgroundImageAddressingModeU = 0;
        uint8 iBackgroundImageAddressingModeV = 0;
        // By EventAction.
        String aEventActionNames[kEventActionCount];

        // Label.
        TextDesc oLabel;
        // Edit field.
        TextDesc oEdit;
        String sEditOnChangedAction;
        uint8 iEditFlags = 0;
        // Check box.
        TextDesc oCheck;
        GFXTexture* pCheckCheckedIcon = nullptr;
        GFXTexture* pCheckUncheckedIcon = nullptr;
        String sCheckOnCheckedAction;
        String sCheckOnUncheckedAction;
        uint8 iCheckFlags = 0;
        // Button.
        TextDesc oButton;
        String sButtonOnClickAction;
        String sButtonOnClickedAction;
        // Progress bar.
        uint8 iProgressValue = 0;
        uint8 iProgressBarType = 0;
        // Slider.
        uint8 iSliderBarType = 0;
        int16 iSliderValue = 0;
        int16 iSliderMin = 0;
        int16 iSliderMax = 0;
        String sSliderOnChangedAction;
        GFXTexture* pSliderThumbImage = nullptr;
        // Movie, render map and pixel map views.
        MOVMovie* pMovieClip = nullptr;
        GFXRenderMap* pRenderMap = nullptr;
        GFXPixelMap* pPixelMap = nullptr;
        // List.
        ListDesc oList;

    private:
        ElementDesc(const ElementDesc&) = delete;
        ElementDesc& operator=(const ElementDesc&) = delete;
    };

    HUDTemplate();
    ~HUDTemplate() override;

    // A new empty template with one reference; false, with null and the
    // error logged, when memory runs out.
    static bool Create(HUDTemplate** ppTemplate);

    //--------------------------------------------------------------------------
    // Resource operations
    //--------------------------------------------------------------------------
    void Release() override;
    // Each resource the element descriptions name, then what that one
    // references in turn.
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    // Removes every description, then loads.
    bool Reload() override;
    bool Save() override;

    //--------------------------------------------------------------------------
    // Editing. Creation refuses (null) an empty or taken name; creation and
    // removal mark the template modified.
    //--------------------------------------------------------------------------
    ElementDesc* CreateElement(const String& sName, uint8 iType);
    ActionDesc* CreateAction(const String& sName);
    TimerDesc* CreateTimer(const String& sName);

    // Removes the description and, first, every description under it: its
    // children, theirs, and so on (a loop of parent names ends where it
    // comes back).
    void RemoveElement(const String& sName);
    // The one description at the index, its children left in place.
    void RemoveElementAt(uint32 i);
    void RemoveAllElements();
    void RemoveAction(const String& sName);
    void RemoveActionAt(uint32 i);
    void RemoveAllActions();
    void RemoveTimer(const String& sName);
    void RemoveTimerAt(uint32 i);
    void RemoveAllTimers();

    void SetInitialAction(const String& sName) { sInitialActionName = sName; }
    const String& GetInitialAction() const { return sInitialActionName; }

    const StringHashTable<ElementDesc*>& GetElements() const { return oElementDescs; }
    const StringHashTable<ActionDesc*>& GetActions() const { return oActionDescs; }
    const StringHashTable<TimerDesc*>& GetTimers() const { return oTimerDescs; }
    // Null for a name the table lacks.
    ElementDesc* GetElement(const String& sName) const;
    ActionDesc* GetAction(const String& sName) const;
    TimerDesc* GetTimer(const String& sName) const;

private:
    HUDTemplate(const HUDTemplate&) = delete;
    HUDTemplate& operator=(const HUDTemplate&) = delete;

    void RemoveAllDescriptions();
    // Under the name, or with "0" appended until it is free.
    ElementDesc* CreateElementUnique(const String& sName, uint8 iType, StringHashTable<uint32>& oSuffixes);
    bool ReadElements(File& oFile, uint8 iVersion);
    bool ReadActions(File& oFile, uint8 iVersion);
    bool ReadTimers(File& oFile);
    void WriteElements(File& oFile) const;
    void WriteActions(File& oFile) const;
    void WriteTimers(File& oFile) const;

    StringHashTable<ElementDesc*> oElementDescs;
    StringHashTable<ActionDesc*> oActionDescs;
    StringHashTable<TimerDesc*> oTimerDescs;
    String sInitialActionName;
};

} // namespace EngineCore
} // namespace Torvane
