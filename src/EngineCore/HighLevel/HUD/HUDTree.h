//------------------------------------------------------------------------------
// One player's HUD: the components (HUDElement) and actions the player's
// screens are made of, named by unique tags, with the on-screen root
// components in z order, the keyboard focus and the stack of modal
// components, laid out in the player's viewport.
//
// Index:
//   lifetime          reference count, Reset, SetViewport (HUDTree.cpp)
//   components        create, destroy, validity, tags, z order, focus,
//                     modal stack (HUDTree.cpp)
//   actions           create, destroy, tags, call and stop (HUDTreeActions.cpp)
//   consistency       CheckValidity (HUDTree.cpp)
//
// References between HUD objects are plain pointers, tested before every use
// by bisection in the tree's address-sorted tables (IsElementValid,
// IsActionValid). Destroying an object clears only the references the
// destroy operations name; any other reference to it stays and is then
// ignored, and CheckValidity reports it.
//
// Performance rules: validity tests and tag look-ups are bisections and
// allocate nothing; linear scans are kept to the reverse tag look-ups, tag
// removal and the running and modal lists.
//
// The tree is reference-counted: its player holds the first reference and
// gives it back with Release.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXViewport.h"

namespace Torvane
{
namespace EngineCore
{

class GamePlayer;
class GFXFont;
class HUDAction;
class HUDElement;

class HUDTree : public RefCounter
{
public:
    // Components the input step remembers between frames. Destroying a
    // component clears each of these that names it.
    struct InputElements
    {
        HUDElement* pPreviousHovered = nullptr;
        HUDElement* pPreviousFocused = nullptr;
        HUDElement* pFocused = nullptr;
        HUDElement* pPressed = nullptr;
        HUDElement* pCaptured = nullptr;
        HUDElement* pHovered = nullptr;
    };

    HUDTree();
    void Release() override;
    // Resets the tree, then frees its tables.
    ~HUDTree() override;

    void SetUser(GamePlayer* p) { pUser = p; }
    GamePlayer* GetUser() const { return pUser; }

    // Empties the tree: components, actions, focus and the other component
    // references, the default font and the wave time. The viewport, the
    // aspect factors, the text shadow colour and the reference count stay.
    void Reset();

    //--------------------------------------------------------------------------
    // Viewport
    //--------------------------------------------------------------------------
    // Stores the viewport (fractions of the screen) and, when the kernel has
    // a main render target, recomputes the aspect factors from its pixel size
    // (width and height swapped on a display rotated by 90 degrees).
    void SetViewport(const GFXViewport& oNew);
    const GFXViewport& GetViewport() const { return oViewport; }
    // Pixel width over pixel height of the viewport; 1 at first.
    float GetAspectRatio() const { return fAspectRatio; }
    // Its inverse, 0 for a ratio too small to invert; what aspect-invariant
    // widths are multiplied by.
    float GetInverseAspectRatio() const { return fInverseAspectRatio; }

    // Lets the components react to this frame's input; bMovie while an
    // overlay movie plays.
    void UpdateFromInput(bool /*bMovie*/) {}
    // Steps the timers and actions.
    void RunOneFrame(float /*fElapsed*/) {}

    //--------------------------------------------------------------------------
    // Components
    //--------------------------------------------------------------------------
    // A new top-level component of the kind, or null when the tag (not null,
    // "" included) is in use or memory runs out; null tags make untagged
    // components.
    HUDElement* CreateElement(uint8 iKind, const char* pTag);
    // Ignored unless the component is in the tree. Its children go with it.
    void DestroyElement(HUDElement* pElement);
    bool IsElementValid(const HUDElement* pElement) const { return oElements.Contains(pElement); }
    HUDElement* GetElementFromTag(const char* pTag) const;
    // The tag's characters, "" for an empty tag, null for an untagged or
    // foreign component.
    const char* GetElementTag(const HUDElement* pElement) const;
    // Every component, in ascending address order.
    uint32 GetElementCount() const { return oElements.GetCount(); }
    HUDElement* GetElementAt(uint32 i) const { return oElements.GetAt(i); }

    // The on-screen roots, in ascending z order: lower z draws first.
    const Array<HUDElement*>& GetTopLevelElements() const { return aTopLevelElements; }
    // Sorts the roots by z order, ties in their present order, then every
    // container's children the same way, down the whole tree.
    void SortElementsByZOrder();
    // The same for one container's children (nothing for other kinds).
    void SortChildElementsByZOrder(HUDElement* pContainer);

    // A visible, active, focusable component of the tree takes the focus
    // (true); one lacking any of these changes nothing (false); null or a
    // pointer not in the tree clears the focus (true).
    bool SetFocusedElement(HUDElement* pElement);
    HUDElement* GetFocusedElement() const { return oInputElements.pFocused; }
    InputElements& GetInputElements() { return oInputElements; }

    // Appends a component of the tree that is not yet there; false
    // otherwise. Input reaches only the innermost and its descendants.
    bool EnterModalLoop(HUDElement* pElement);
    // Removes the first occurrence.
    bool LeaveModalLoop(HUDElement* pElement);
    const Array<HUDElement*>& GetModalElements() const { return aModalElements; }

    // The focused component is an edit field and the running game asks for
    // the on-screen keyboard (its option 13).
    bool IsVirtualKeyboardNeeded() const;

    //--------------------------------------------------------------------------
    // Defaults
    //--------------------------------------------------------------------------
    // Counted reference: the held font is released, the new one gains one.
    void SetDefaultFont(GFXFont* p);
    GFXFont* GetDefaultFont() const { return pDefaultFont; }
    void SetDefaultTextShadowColor(GFXColor c) { cDefaultTextShadowColor = c; }
    GFXColor GetDefaultTextShadowColor() const { return cDefaultTextShadowColor; }
    // When the renderer evaluates the components' wave modifiers.
    float GetWaveTime() const { return fWaveTime; }

    //--------------------------------------------------------------------------
    // Actions (HUDTreeActions.cpp)
    //--------------------------------------------------------------------------
    // A new action, with the same tag rules as components.
    HUDAction* CreateAction(const char* pTag);
    // Ignored unless the action is in the tree.
    void DestroyAction(HUDAction* pAction);
    bool IsActionValid(const HUDAction* pAction) const { return oActions.Contains(pAction); }
    HUDAction* GetActionFromTag(const char* pTag) const;
    const char* GetActionTag(const HUDAction* pAction) const;
    // False for none, an action of another tree or one already running;
    // otherwise it joins the running list.
    bool CallAction(HUDAction* pAction);
    void StopAction(HUDAction* pAction);
    uint32 GetRunningActionCount() const { return aRunningActions.GetCount(); }

    //--------------------------------------------------------------------------
    // Consistency
    //--------------------------------------------------------------------------
    // Logs every tag, parent, child and action reference that names a
    // destroyed object; true when there was none. Repairs nothing.
    bool CheckValidity() const;

private:
    // Containers move their children in and out of the root list.
    friend class HUDElement;

    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    void DestroyAllActions();
    // Sorts one list by z order and recurses into its valid containers.
    void SortByZOrder(Array<HUDElement*>& aList);

    StringHashTable<HUDElement*> oElementTags;
    StringHashTable<HUDAction*> oActionTags;
    PointerHashTable<HUDElement*> oElements;
    PointerHashTable<HUDAction*> oActions;
    // Innermost last.
    Array<HUDElement*> aModalElements;
    Array<HUDElement*> aTopLevelElements;
    // In call order.
    Array<HUDAction*> aRunningActions;
    InputElements oInputElements;
    GFXViewport oViewport;
    float fAspectRatio;
    float fInverseAspectRatio;
    float fWaveTime;
    GFXFont* pDefaultFont;
    GFXColor cDefaultTextShadowColor;
    // Owning user; not counted.
    GamePlayer* pUser;
};

} // namespace EngineCore
} // namespace Torvane
