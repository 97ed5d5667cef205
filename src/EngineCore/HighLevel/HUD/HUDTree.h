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
//   actions           create, destroy, tags, call and stop, the frame
//                     (HUDTreeActions.cpp)
//   timers, outputs   HUDTimer, HUDOutput (HUDTreeOutputs.cpp)
//   sounds            the bank and the channels of its sounds
//                     (HUDTreeSounds.cpp)
//   templates         instances of HUD templates (HUDTreeTemplates.cpp)
//   consistency       CheckValidity (HUDTree.cpp)
//
// References between HUD objects are plain pointers, tested before every use
// by bisection in the tree's address-sorted tables (IsElementValid,
// IsActionValid, IsTimerValid); a component's links to its parent and
// children are also told by the serial each component gets at creation
// (GetValidParent, IsValidChild), since a later component may take a
// destroyed one's address. Destroying an object clears the references
// the destroy operations name, and the running AI call's script handles on
// it; any other reference to it stays and is then ignored, and
// CheckValidity reports it.
//
// Performance rules: validity tests and tag look-ups are bisections and
// allocate nothing; linear scans are kept to the reverse tag look-ups, tag
// removal and the running and modal lists.
//
// The tree is reference-counted: its player holds the first reference and
// gives it back with Release.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/BitField256.h"
#include "EngineCore/LowLevel/Core/BlockHashTable.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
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
class HUDOutput;
class HUDTemplate;
class HUDTimer;
class MessageManager;
class SoundBank;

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

    // The part of a component under the cursor.
    enum SubElement : uint32
    {
        kSubElementNone = 0,
        kSubElementListItems = 1,
        kSubElementListScrollBarThumb = 2,
        kSubElementListScrollBarTopArrow = 3,
        kSubElementListScrollBarBottomArrow = 4,
        kSubElementSliderThumb = 5,
    };

    // Focus navigation.
    enum Direction : uint8
    {
        kDirectionUp = 0,
        kDirectionDown = 1,
        kDirectionRight = 2,
        kDirectionLeft = 3,
    };

    enum CursorShapeType : uint8
    {
        kCursorShapeNormal = 0,
        // As a forced shape: let the input step choose.
        kCursorShapeDefault = 1,
        kCursorShapeHand = 2,
        kCursorShapeText = 7,
    };

    // The frame's picture of the input device: levels turned into edges
    // (pressed, released, moved, changed) that hold for exactly one frame
    // of an enabled device class; a class switched off keeps its part.
    struct InputState
    {
        InputState();

        SubElement eCapturedSubElement;
        // Remembered at a press for dragging.
        float fDragReference;
        SubElement eHoveredSubElement;
        // -1 for none.
        int32 iHoveredListItem;
        // Cursor at the last press of mouse button i.
        Vector2 aButtonPressPositions[8];
        // Viewport space, -1..1, y up.
        Vector2 vCursorPosition;
        Vector2 vPreviousCursorPosition;
        Vector2 aJoypadSticks0[4], aPreviousJoypadSticks0[4];
        Vector2 aJoypadSticks1[4], aPreviousJoypadSticks1[4];
        uint32 aJoypadButtons[4], aPreviousJoypadButtons[4];
        float aJoypadButtonPressures[4][32], aPreviousJoypadButtonPressures[4][32];
        Vector3 aJoypadAxes0[4], aPreviousJoypadAxes0[4];
        Vector3 aJoypadAxes1[4], aPreviousJoypadAxes1[4];
        Vector3 aJoypadIRPoints[4][4], aPreviousJoypadIRPoints[4][4];
        bool bKeyboardHandled;
        bool bMouseHandled;
        bool bJoypadHandled;
        uint8 iCursorShape;
        // 1 lets the input step choose the shape.
        uint8 iForcedCursorShape;
        bool bMouseInsideWindow;
        // -1 wheel down, +1 up, 0 none.
        int8 iMouseWheel;
        bool bTouchSequenceBegan;
        bool bTouchesChanged;
        bool bTouchSequenceEnded;
        INPDevice::Touch aTouches[8], aPreviousTouches[8];
        // Bit i: mouse button i.
        uint8 iMouseButtonsDown;
        uint8 iMouseButtonsPressed;
        uint8 iMouseButtonsReleased;
        BitField256 oKeysDown;
        BitField256 oKeysPressed;
        BitField256 oKeysReleased;
        // In arrival order.
        Array<INPDevice::KeyboardEvent> aKeyboardEvents;
        // Hides the next cursor change from the move test.
        bool bCursorWarped;
        bool bMouseMoved;
        bool aJoypadSticks0Changed[4];
        bool aJoypadSticks1Changed[4];
        bool aJoypadAxes0Changed[4];
        bool aJoypadAxes1Changed[4];
        bool aJoypadIRChanged[4];
        // World-space pick ray under the cursor: origin and end point.
        Vector3 vCursorRayOrigin;
        Vector3 vCursorRayEnd;
    };

    HUDTree();
    void Release() override;
    // Resets the tree, then frees its tables.
    ~HUDTree() override;

    void SetUser(GamePlayer* p) { pUser = p; }
    GamePlayer* GetUser() const { return pUser; }

    // Empties the tree: off-screen outputs (their components come back
    // first), components, actions, timers, focus and the other component
    // references, the default font, the sound bank (its sounds stop) and the
    // wave time. The viewport, the aspect factors, the cursor, the text
    // shadow colour and the reference count stay.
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
    void UpdateFromInput(bool bMovie);
    const InputState& GetInputState() const { return oInput; }
    // The actions the pointer step of the last frame decided to call, in
    // the order it called them.
    const Array<HUDAction*>& GetCollectedActions() const { return aCollectedActions; }
    InputState& GetInputState() { return oInput; }
    // One frame of dt seconds: the channels of ended sounds are given up,
    // the timers fire their actions, every running action takes its step
    // (those started during the walk too), then the stop requests apply.
    void RunOneFrame(float dt);

    //--------------------------------------------------------------------------
    // Cursor
    //--------------------------------------------------------------------------
    // Viewport space, -1 to 1, y up.
    const Vector2& GetCursorPosition() const { return oInput.vCursorPosition; }
    // Moves the input device's pointer there when the device is up.
    void SetCursorPosition(const Vector2& v);
    // Where the cursor was at the last press of mouse button i (0 to 7).
    const Vector2& GetButtonPressPosition(uint32 i) const { return oInput.aButtonPressPositions[i & 7]; }
    void SetButtonPressPosition(uint32 i, const Vector2& v) { oInput.aButtonPressPositions[i & 7] = v; }
    bool IsCursorVisible() const { return bCursorVisible; }
    void SetCursorVisible(bool b) { bCursorVisible = b; }
    bool IsCursorWarped() const { return oInput.bCursorWarped; }
    uint8 GetCursorShape() const { return oInput.iCursorShape; }
    void SetForcedCursorShape(uint8 i) { oInput.iForcedCursorShape = i; }

    //--------------------------------------------------------------------------
    // Hit testing (HUDTreeInput.cpp). Points are in the viewport's space,
    // or the given container's parent space; s is the aspect factor of the
    // chain above (1 for the roots).
    //--------------------------------------------------------------------------
    // The topmost component under the point, descending into containers;
    // sub and item are set for it unless it is a container.
    HUDElement* FindUnderCursorElement(const Vector2& vPoint, SubElement& rSub, int32& rItem) const;
    HUDElement* FindUnderCoordElement(const Vector2& vPoint) const;
    HUDElement* FindUnderCursorChild(const Vector2& vPoint, HUDElement* pContainer, float s, SubElement& rSub,
                                     int32& rItem) const;
    SubElement FindUnderCursorSubElement(const Vector2& vPoint, const HUDElement* pElement, float s) const;
    int32 FindUnderCursorListItem(const Vector2& vPoint, const HUDElement* pElement, float s) const;
    // The point in the component's own space; rFactor (1 at the first call)
    // gathers the chain's aspect factor.
    Vector2 FindElementSpaceMousePos(const Vector2& vPoint, const HUDElement* pElement, float& rFactor) const;
    // The nearest valid, visible, non-transparent root in the direction.
    HUDElement* FindNextFocusableElement(const HUDElement* pFrom, uint8 iDirection) const;
    // No navigation points exist: false.
    bool FindUnderCursorNavPoint(const Vector2&, uint32&, uint32&) const { return false; }

    // The tree's click on nothing: when button 0 goes down or up over no
    // component that takes the pointer.
    void SetDefaultOnClickAction(HUDAction* p) { pDefaultOnClickAction = p; }
    void SetDefaultOnClickedAction(HUDAction* p) { pDefaultOnClickedAction = p; }
    HUDAction* GetDefaultOnClickAction() const { return pDefaultOnClickAction; }
    HUDAction* GetDefaultOnClickedAction() const { return pDefaultOnClickedAction; }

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
    // The component's parent while it is the live component the link was
    // made to (told by serial: another component may have its address
    // since), else null.
    HUDElement* GetValidParent(const HUDElement* pElement) const;
    // The container lists the child and the child is the live component it
    // took (by serial).
    bool IsValidChild(const HUDElement* pContainer, const HUDElement* pChild) const;
    // Counts the components that left the tree: a component found valid
    // stays valid while the count stays the same.
    uint64 GetElementRemovalCount() const { return iElementRemovals; }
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
    // A secure edit field is shown (it and every container above it
    // visible) on a HUD of a player of the current game: what is typed may
    // be a password. The input device asks it before logging a key.
    static bool IsSecureEntryShown();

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
    // Ignored unless the action is in the tree. The components' action
    // slots, the timers and the tree's click actions that name it are
    // emptied.
    void DestroyAction(HUDAction* pAction);
    bool IsActionValid(const HUDAction* pAction) const { return oActions.Contains(pAction); }
    // Every action, in ascending address order.
    uint32 GetActionCount() const { return oActions.GetCount(); }
    HUDAction* GetActionAt(uint32 i) const { return oActions.GetAt(i); }
    HUDAction* GetActionFromTag(const char* pTag) const;
    const char* GetActionTag(const HUDAction* pAction) const;
    // False for none, an action of another tree, one already running
    // (which goes on unchanged) or one whose program has a command still
    // open; otherwise it is rewound and joins the running list.
    bool CallAction(HUDAction* pAction);
    bool CallActionWithTag(const char* pTag);
    void SetInitialAction(HUDAction* pAction) { CallAction(pAction); }
    // At once, or at the end of this frame's walk (a request made before
    // the action's turn keeps it from running in this frame).
    void StopAction(HUDAction* pAction, bool bAtFrameEnd);
    void StopActionWithTag(const char* pTag, bool bAtFrameEnd);
    void StopAllActions(bool bAtFrameEnd);
    // A paused action stays running and executes nothing.
    void PauseAllActions();
    void ResumeAllActions();
    bool IsActionRunning(const HUDAction* pAction) const
    {
        return pAction && aRunningActions.Contains(const_cast<HUDAction*>(pAction));
    }
    uint32 GetRunningActionCount() const { return aRunningActions.GetCount(); }
    // A program of the tree now names an object or a user, which the tree
    // does not own: from then on the tree's programs are told when one goes.
    void NoteProgramsNameOutsiders() { bProgramsNameOutsiders = true; }
    // The action's program is about to hold an address: it joins the
    // programs searched when something goes. False when the list cannot
    // grow (the address is then not pushed).
    bool NoteNamingProgram(HUDAction* pAction);
    // An object or user going: the programs of every game's trees that may
    // name it stop naming it, so that one made later at its address is
    // never taken for it.
    static void ForgetOutsider(const void* p);

    //--------------------------------------------------------------------------
    // Timers and off-screen outputs (HUDTreeOutputs.cpp)
    //--------------------------------------------------------------------------
    // A new stopped timer, with the same tag rules as components.
    HUDTimer* CreateTimer(const char* pTag);
    void DestroyTimer(HUDTimer* pTimer);
    bool IsTimerValid(const HUDTimer* pTimer) const { return oTimers.Contains(pTimer); }
    HUDTimer* GetTimerFromTag(const char* pTag) const;
    // Every timer, in ascending address order.
    uint32 GetTimerCount() const { return oTimers.GetCount(); }
    HUDTimer* GetTimerAt(uint32 i) const { return oTimers.GetAt(i); }

    // The output of that name, made on the pack's render map of that name;
    // null when there is none.
    HUDOutput* CreateOffscreenOutput(const String& sName);
    // Moves a root component into the named output, or back on screen for
    // an empty name (an output left empty then goes). False for a child,
    // a move that changes nothing or an output that cannot be made.
    bool SetElementOffscreenOutput(HUDElement* pElement, const String& sName);
    // The output's components come back on screen.
    void DestroyOffscreenOutputAt(uint32 i);
    void DestroyOffscreenOutput(const String& sName);
    void DestroyAllOffscreenOutputs();
    uint32 GetOffscreenOutputCount() const { return oOffscreenOutputs.GetCount(); }
    HUDOutput* GetOffscreenOutputAt(uint32 i) const { return oOffscreenOutputs.GetAt(i); }
    const String& GetOffscreenOutputNameAt(uint32 i) const { return oOffscreenOutputs.GetKeyAt(i); }

    //--------------------------------------------------------------------------
    // Sounds (HUDTreeSounds.cpp): by identifier in the bank, each on at most
    // one channel. Nothing happens without a bank or for an identifier the
    // bank does not reach.
    //--------------------------------------------------------------------------
    // Counted reference; replacing a bank stops every sound first.
    void SetSoundBank(SoundBank* p);
    SoundBank* GetSoundBank() const { return pSoundBank; }
    // Starts the sound, or resumes it when paused; one that plays goes on.
    void PlaySound(uint32 i, float fVolume, bool bLoop);
    void StopSound(uint32 i);
    void PauseSound(uint32 i);
    void ResumeSound(uint32 i);
    void SetSoundVolume(uint32 i, float fVolume);
    // It holds a channel (paused or not); the device is not asked.
    bool IsSoundPlaying(uint32 i) const;
    bool IsSoundPaused(uint32 i);
    float GetSoundPlaybackProgress(uint32 i);
    // Nothing while the sound device is suspended.
    void StopAllSounds();
    uint32 GetSoundChannelCount() const { return aSoundChannels.GetCount(); }
    // The device channel that plays the sound, -1 for none.
    int32 GetSoundChannel(uint32 i) const { return HeldChannel(i); }

    //--------------------------------------------------------------------------
    // Templates (HUDTreeTemplates.cpp). An instance is the set of objects
    // whose tags begin with its name and a dot: the template's description
    // "ok" under the instance "menu" becomes the object tagged "menu.ok".
    //--------------------------------------------------------------------------
    // Makes the template's components, timers and actions under the
    // instance name, compiles the actions' lines, links parents, actions and
    // timers, then calls the initial action. False, doing nothing, for a
    // null argument; otherwise true, also when some objects could not be
    // made (a taken tag: the object of that tag is linked instead).
    bool InstanciateTemplate(HUDTemplate* pTemplate, const char* pInstanceName);
    // Destroys every component, action and timer whose tag begins with the
    // instance name and a dot.
    void DestroyTemplateInstance(const char* pInstanceName);
    // Compiles one command line of a template into the action, its names
    // qualified by the prefix (the instance name and a dot).
    void CompileTemplateCommandLine(HUDAction* pAction, const String& sLine, const String& sPrefix);

    //--------------------------------------------------------------------------
    // Consistency
    //--------------------------------------------------------------------------
    // Logs every tag, parent, child and action reference that names a
    // destroyed object; true when there was none. Repairs nothing.
    bool CheckValidity() const;

private:
    // Containers move their children in and out of the root list.
    friend class HUDElement;
    friend struct HUDTreeTestAccess;

    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    void DestroyAllActions();
    void DestroyAllTimers();
    // The running AI call's handles on a HUD object that goes stop naming
    // it, so that none reaches what is made later at the same address.
    static void ForgetScriptHandles(const void* p);
    // The component slots, timers and tree defaults naming the action are
    // emptied: an address a later action may take must not start it.
    void ForgetActionReferences(const HUDAction* pAction);
    // The actions' programs stop naming a component, action or timer that
    // goes, for the same reason. Only the programs an address was pushed
    // into are searched.
    void ForgetProgramReferences(const void* p);
    // The action leaves the programs ForgetProgramReferences searches.
    void ForgetNamingProgram(HUDAction* pAction);
    // Releases the channels of sounds that ended.
    void TidySoundChannels();
    // The channel held for the sound, -1 for none: a channel the device has
    // since given to another sound is no longer held.
    int32 HeldChannel(uint32 i) const;
    // Grows the channel table to the identifier; false without a bank or
    // out of its range.
    bool PrepareSoundEntry(uint32 i);
    // Sorts one list by z order and recurses into its valid containers.
    void SortByZOrder(Array<HUDElement*>& aList);
    // Puts one component into a list sorted by z order: after every entry
    // whose z order is not above its own, as a sort of the list with the
    // component added last would. False when the list cannot grow.
    static bool InsertByZOrder(Array<HUDElement*>& aList, HUDElement* p);
    // Searched from the end, where the roots destroyed last first are.
    void RemoveTopLevelElement(HUDElement* p);

    // The frame's input steps (HUDTreeInput.cpp).
    void UpdateFromInput_Filters(const INPDevice& oDevice);
    void UpdateFromInput_Common(bool bBlocked);
    void UpdatePickRay();
    // The component's box in its parent's space with the chain's factor.
    void ComputeBox(const HUDElement* pElement, float s, Vector2& rCentre, float& rWidth, float& rHeight) const;
    // Visible, not ignored by the mouse, not transparent, holding the point;
    // the z rule picks among them. The lists hold live components only, so
    // the table's validity test is left to the caller, made once on its answer.
    HUDElement* PickAmong(const Array<HUDElement*>& aList, const Vector2& vPoint, float s, bool bSized) const;
    // FindUnderCursorChild below a container the caller holds for valid, with
    // nothing validated on the way down.
    HUDElement* DescendUnderCursor(const Vector2& vPoint, HUDElement* pContainer, float s, SubElement& rSub,
                                   int32& rItem) const;
    void ApplySliderDrag(HUDElement* pSlider);
    void ApplyListThumbDrag(HUDElement* pList);
    void ApplyListFingerScroll(HUDElement* pList);
    void QueueAction(HUDAction* p);

    StringHashTable<HUDElement*> oElementTags;
    StringHashTable<HUDAction*> oActionTags;
    StringHashTable<HUDTimer*> oTimerTags;
    PointerBlockHashTable<HUDElement*> oElements;
    uint64 iElementRemovals = 0;
    // The last serial given to a component; never reset, 0 never given.
    uint32 iLastElementSerial = 0;
    PointerBlockHashTable<HUDAction*> oActions;
    // The actions whose programs an address was pushed into, in no order;
    // each knows its place (HUDAction::iNamingPosition).
    Array<HUDAction*> aNamingActions;
    PointerBlockHashTable<HUDTimer*> oTimers;
    // Innermost last.
    Array<HUDElement*> aModalElements;
    Array<HUDElement*> aTopLevelElements;
    // In call order.
    Array<HUDAction*> aRunningActions;
    // Counts the frames that walk the running actions; 0 is never one.
    uint32 iActionFrame = 0;
    Array<HUDAction*> aActionsToStop;
    StringHashTable<HUDOutput*> oOffscreenOutputs;
    InputElements oInputElements;
    InputState oInput;
    bool bCursorVisible;
    bool bProgramsNameOutsiders;
    GFXViewport oViewport;
    float fAspectRatio;
    float fInverseAspectRatio;
    float fWaveTime;
    GFXFont* pDefaultFont;
    GFXColor cDefaultTextShadowColor;
    SoundBank* pSoundBank;
    // By sound identifier: the channel, -1 for none, and the device's start
    // serial of that channel when the sound started on it.
    struct SoundChannel
    {
        int32 iChannel;
        uint32 iStartSerial;
    };
    Array<SoundChannel> aSoundChannels;
    // Scratch lists of DestroyTemplateInstance.
    Array<HUDElement*> aInstanceElements;
    Array<HUDAction*> aInstanceActions;
    Array<HUDTimer*> aInstanceTimers;
    // The actions the input step decided to run this frame, in order.
    Array<HUDAction*> aCollectedActions;
    HUDAction* pDefaultOnClickAction;
    HUDAction* pDefaultOnClickedAction;
    // Owning user; not counted.
    GamePlayer* pUser;

    //--------------------------------------------------------------------------
    // Keys to the focused component (HUDTreeKeyboard.cpp) and the frame's
    // input to the user's AI models (HUDTreeInputEvents.cpp)
    //--------------------------------------------------------------------------
public:
    // What a forwarding reacts to.
    enum InputEventType : uint8
    {
        kInputEventMouseMove = 0,
        // Mouse button 0 only, whatever the code.
        kInputEventMouseButtonDown = 1,
        kInputEventMouseButtonUp = 2,
        // Accepted; never sends anything.
        kInputEventNone = 3,
        // The code is the key (0 to 255).
        kInputEventKeyboardKeyDown = 4,
        kInputEventKeyboardKeyUp = 5,
        // The code is the stick (0 or 1) of joypad 0.
        kInputEventJoypadStickMove = 6,
        // The code is the button (0 to 31) of joypad 0.
        kInputEventJoypadButtonDown = 7,
        kInputEventJoypadButtonUp = 8,
    };

    // Whom a forwarding sends to: the model of that name on the user's
    // main camera, its main object or the user itself.
    enum InputEventTarget : uint32
    {
        kInputTargetMainCamera = 0,
        kInputTargetMainObject = 1,
        kInputTargetUser = 255,
    };

    struct InputEventMapping
    {
        // The type in the top 8 bits, the key, button or stick code below.
        uint32 iEventCode;
        uint32 iTarget;
        String sAIModelName;
    };

    // Appends a forwarding (no duplicate check; nothing when the list
    // cannot grow). From the first one on, only forwarded input reaches the
    // AI models, until Reset.
    void ForwardInputEvent(InputEventType eType, uint32 iCode, uint32 iTarget, const String& sAIModelName);
    const Array<InputEventMapping>& GetInputEventMappings() const { return aInputEventMappings; }

private:
    friend struct HUDTreeInputEventsTestAccess;

    // The arguments of one AI event after its handler name.
    struct EventArguments
    {
        float a[16];
        uint32 n = 0;
        EventArguments& operator<<(float f);
    };

    // Arrows, Return, typing and the wheel on the focused component.
    void UpdateFromInput_Keyboard();
    void TypeIntoEditBox(HUDElement* pEdit, bool bQueued);
    // The last step of the input frame: forwarded events, or every event
    // to every model of the user that handles it.
    void UpdateFromInput_Mapping();
    void UpdateFromInput_AutoMapping();
    void SendMessage_onMouseMove(MessageManager& oMessages, GamePlayer* pPlayer);
    void SendMessage_onMouseButtonDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iButton);
    void SendMessage_onMouseButtonUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iButton);
    void SendMessage_onMouseWheel(MessageManager& oMessages, GamePlayer* pPlayer, float fDelta);
    void SendMessage_onKeyboardKeyDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iKey);
    void SendMessage_onKeyboardKeyUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iKey);
    void SendMessage_onJoypadMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad, uint32 iAxis);
    void SendMessage_onJoypadStickMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                       uint32 iStick);
    void SendMessage_onJoypadButtonDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                        uint32 iButton);
    void SendMessage_onJoypadButtonUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                      uint32 iButton);
    void SendMessage_onJoypadButtonPressureChange(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                                  uint32 iButton, float fPressure);
    void SendMessage_onJoypadIRMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                    uint32 iSecond);
    void SendMessage_onTouchSequenceBegin(MessageManager& oMessages, GamePlayer* pPlayer);
    void SendMessage_onTouchSequenceChange(MessageManager& oMessages, GamePlayer* pPlayer);
    void SendMessage_onTouchSequenceEnd(MessageManager& oMessages, GamePlayer* pPlayer);
    // To every model of the user's controller that has the handler and
    // whose handler is an engine event's.
    void SendToUserModels(MessageManager& oMessages, GamePlayer* pPlayer, const char* pHandler,
                          const EventArguments& oArguments);
    // The pointer's arguments: (button,) x, y, (dx, dy,) the ray.
    EventArguments PointerArguments(int32 iButton) const;
    EventArguments TouchArguments() const;

    Array<InputEventMapping> aInputEventMappings;
};

} // namespace EngineCore
} // namespace Torvane
