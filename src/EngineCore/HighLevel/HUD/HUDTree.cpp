//------------------------------------------------------------------------------
// HUD tree: lifetime, viewport, components (creation, destruction, tags,
// z order, focus, modal stack) and the consistency check.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTreeTags.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The kind in creation warnings.
const char* const kElementKind = "component";

// The game option that asks for the on-screen keyboard.
const uint32 kOptionVirtualKeyboard = 13;

// 1 / a, and 0 for a too small to invert.
float SafeInverse(float a)
{
    // The test is on the magnitude, so -0.5 gives -2 while 0.0000005 gives 0. SetViewport relies
    // on this to get a ratio of 0 rather than an infinite one from a viewport without height.
    return std::fabs(a) < 1e-6f ? 0.0f : 1.0f / a;
}

// The three bits must be set together, hence the comparison with the whole mask: a visible, active
// component without the focusable bit is refused. Only the component's own flags count here, not
// those of its parents.
bool IsFocusCandidate(const HUDElement* p)
{
    const uint32 iNeeded = HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    return (p->iFlags & iNeeded) == iNeeded;
}
} // namespace

//------------------------------------------------------------------------------
// Lifetime
//------------------------------------------------------------------------------
void HUDTree::ForgetScriptHandles(const void* p)
{
    if (Game* pGame = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pGame->GetAIStack()) pStack->InvalidateTemporaryHandles(p);
}

HUDTree::HUDTree()
    : bCursorVisible(true), bProgramsNameOutsiders(false), fAspectRatio(1.0f), fInverseAspectRatio(1.0f),
      fWaveTime(0.0f), pDefaultFont(nullptr), cDefaultTextShadowColor(0), pSoundBank(nullptr),
      pDefaultOnClickAction(nullptr), pDefaultOnClickedAction(nullptr), pUser(nullptr)
{
    // The query is a static function that belongs to no single tree, so every tree registers the
    // same one and it stays callable after this tree is gone.
    INPDevice::SetSecureEntryQuery(&HUDTree::IsSecureEntryShown);
}

void HUDTree::Release()
{
    if (--iRefCount > 0) return;
    HUDTree* pThis = this;
    Memory::Free(pThis);
}

HUDTree::~HUDTree()
{
    // The ordered teardown runs first, while the tables and lists it looks things up in are still
    // filled. The calls below then empty the containers.
    Reset();
    oElementTags.RemoveAll();
    oActionTags.RemoveAll();
    oTimerTags.RemoveAll();
    oElements.RemoveAll();
    oActions.RemoveAll();
    aNamingActions.RemoveAll();
    oTimers.RemoveAll();
    aModalElements.RemoveAll();
    aTopLevelElements.RemoveAll();
    aRunningActions.RemoveAll();
    aActionsToStop.RemoveAll();
    aSoundChannels.RemoveAll();
    aInstanceElements.RemoveAll();
    aInstanceActions.RemoveAll();
    aInstanceTimers.RemoveAll();
}

void HUDTree::Reset()
{
    // Actions and timers go first: no program is left to forget each
    // component in.
    DestroyAllActions();
    DestroyAllTimers();
    // Off-screen components come back to the root list before the
    // components go.
    DestroyAllOffscreenOutputs();
    // Children go with their parents. A stale entry (never made by the
    // tree's own operations) is dropped rather than followed.
    while (aTopLevelElements.GetCount())
    {
        // The last entry is fetched anew on each pass because DestroyElement takes the component
        // out of this list itself, so an index kept from before would go stale. Both branches drop
        // an entry, which is what ends the loop.
        HUDElement* p = aTopLevelElements.GetLast();
        if (IsElementValid(p)) DestroyElement(p);
        else aTopLevelElements.RemoveLast();
    }
    // Every component sits under a root, so nothing is left here; should one
    // be, it is freed rather than lost.
    while (oElements.GetCount()) DestroyElement(oElements.GetAt(oElements.GetCount() - 1));
    oElements.RemoveAll();
    oElementTags.RemoveAll();
    aTopLevelElements.RemoveAll();
    aModalElements.RemoveAll();

    aInputEventMappings.RemoveAll();

    oInputElements = InputElements();
    oInput.iMouseButtonsDown = 0;
    pDefaultOnClickAction = nullptr;
    pDefaultOnClickedAction = nullptr;
    fWaveTime = 0.0f;
    // Going through the setter gives back the tree's reference on the font, which a plain
    // assignment of null would lose.
    SetDefaultFont(nullptr);
    SetSoundBank(nullptr);
}

void HUDTree::SetCursorPosition(const Vector2& v)
{
    INPDevice* pInput = Kernel::GetInstance()->GetINPDevice();
    if (pInput && pInput->IsInitialized())
    {
        pInput->SetMousePos(v);
        // Set only when the device's pointer was really moved. Without an initialized device just
        // the tree's own position below changes.
        oInput.bCursorWarped = true;
    }
    oInput.vCursorPosition = v;
}

void HUDTree::SetViewport(const GFXViewport& oNew)
{
    // The viewport is kept even when there is no main render target; the two ratios then stay as
    // they were until a later call finds one.
    oViewport = oNew;
    Kernel* pKernel = Kernel::GetInstance();
    const GFXRenderTarget* pTarget = pKernel->GetMainRenderTarget();
    if (!pTarget) return;
    // The viewport's size is a fraction of the target: a width of 0.5 on a target 1920 pixels wide
    // gives 960.
    const float fWidth = oViewport.fWidth * (float)pTarget->GetWidth();
    const float fHeight = oViewport.fHeight * (float)pTarget->GetHeight();
    const GFXDevice* pDevice = pKernel->GetGFXDevice();
    const bool bRotated = pDevice && (pDevice->iViewportRotation == 90 || pDevice->iViewportRotation == -90);
    // A quarter turn either way swaps the sides: an area of 800 by 400 has a ratio of 2 upright
    // and 0.5 when rotated.
    fAspectRatio = bRotated ? fHeight * SafeInverse(fWidth) : fWidth * SafeInverse(fHeight);
    // Inverted with the same guard, so a ratio of 0 gives an inverse of 0 as well.
    fInverseAspectRatio = SafeInverse(fAspectRatio);
}

void HUDTree::SetDefaultFont(GFXFont* p)
{
    // Setting the held font again must stop here: releasing it first could drop its last reference
    // before the new one is taken.
    if (p == pDefaultFont) return;
    if (pDefaultFont) pDefaultFont->Release();
    pDefaultFont = p;
    if (p) p->AddRef();
}

//------------------------------------------------------------------------------
// Components
//------------------------------------------------------------------------------
HUDElement* HUDTree::CreateElement(uint8 iKind, const char* pTag)
{
    HUDElement* p = HUDTreeTags::Allocate(oElementTags, pTag, kElementKind);
    if (!p) return nullptr;
    p->SetType(iKind);
    p->pTree = this;
    // A serial is never 0, even after the counter wraps, because GetValidParent reads a parent
    // serial of 0 as no parent.
    if (++iLastElementSerial == 0) ++iLastElementSerial;
    p->iSerial = iLastElementSerial;
    // The component's address is both key and value. At this point no list or table of components
    // holds it, so a failure only has to free it.
    if (!oElements.Add(p, p))
    {
        Memory::Free(p);
        HUDTreeTags::WarnNoMemory(kElementKind);
        return nullptr;
    }
    // A new component starts as a root, placed among the others by its z order.
    if (!InsertByZOrder(aTopLevelElements, p))
    {
        // The table entry is taken back before the memory is freed, so that no lookup finds a dead
        // address. It counts as a removal, just as in DestroyElement.
        oElements.Remove(p);
        iElementRemovals++;
        Memory::Free(p);
        HUDTreeTags::WarnNoMemory(kElementKind);
        return nullptr;
    }
    // The tag is entered last, so the failure paths above have none to take back.
    HUDTreeTags::EnterTag(oElementTags, pTag, p, kElementKind);
    return p;
}

void HUDTree::DestroyElement(HUDElement* pElement)
{
    if (!IsElementValid(pElement)) return;
    // Back from an off-screen output, which goes when left empty.
    if (!pElement->pParent) SetElementOffscreenOutput(pElement, String());
    // From here to the call that frees the memory, the tables, lists and references let go of the
    // component one after the other; a pointer left in one of them would dangle.
    oElements.Remove(pElement);
    iElementRemovals++;
    // Changes nothing for a component that sits under a container, since it is not in the root
    // list.
    RemoveTopLevelElement(pElement);
    aModalElements.Remove(pElement);
    HUDTreeTags::Remove(oElementTags, pElement);
    HUDElement** aReferences[] = {&oInputElements.pPreviousHovered, &oInputElements.pPreviousFocused,
                                  &oInputElements.pFocused,         &oInputElements.pPressed,
                                  &oInputElements.pCaptured,        &oInputElements.pHovered};
    // One component can fill several of these roles, for example hovered and focused at once, so
    // the loop goes through all six instead of stopping at the first match.
    for (HUDElement** pp : aReferences)
    {
        if (*pp == pElement) *pp = nullptr;
    }
    ForgetProgramReferences(pElement);
    ForgetScriptHandles(pElement);
    // The destructor leaves the parent and destroys the children through
    // this same operation.
    Memory::Free(pElement);
}

HUDElement* HUDTree::GetValidParent(const HUDElement* pElement) const
{
    HUDElement* p = pElement ? pElement->pParent : nullptr;
    // The address alone is not proof, as a new component may be given the memory of a destroyed
    // one. If the parent had serial 7 and its address now holds a component with serial 12, the
    // child still carries 7 and gets null. Validity is tested before the parent's serial is read,
    // because the pointer may be stale.
    return p && pElement->iParentSerial && IsElementValid(p) && p->iSerial == pElement->iParentSerial ? p : nullptr;
}

bool HUDTree::IsValidChild(const HUDElement* pContainer, const HUDElement* pChild) const
{
    // The same link seen from the container: the child must name it by address and by serial. The
    // child is checked before its fields are read, but the container is not, so the caller must
    // pass a live one.
    return pContainer && pChild && IsElementValid(pChild) && pChild->iParentSerial == pContainer->iSerial &&
           pChild->pParent == pContainer;
}

HUDElement* HUDTree::GetElementFromTag(const char* pTag) const
{
    return HUDTreeTags::Find(oElementTags, pTag);
}

const char* HUDTree::GetElementTag(const HUDElement* pElement) const
{
    return HUDTreeTags::TagOf(oElementTags, pElement);
}

void HUDTree::SortByZOrder(Array<HUDElement*>& aList)
{
    const uint32 n = aList.GetCount();
    // Records each place as it was before this sort: z orders 5, 2 get indexes 0, 1 and end up as
    // 2, 5 with indexes 1, 0.
    for (uint32 i = 0; i < n; i++) aList[i]->iSortIndex = i;
    // Insertion sort: stable, so equal z orders keep their places, and one
    // pass over a list that is already in order, which is the usual case.
    for (uint32 i = 1; i < n; i++)
    {
        // With z orders 1, 3, 2 the last is lifted out, 3 moves one place right and 2 lands after
        // 1. The strict comparison is what keeps equal ones from passing each other.
        HUDElement* p = aList[i];
        uint32 j = i;
        while (j > 0 && aList[j - 1]->iZOrder > p->iZOrder)
        {
            aList[j] = aList[j - 1];
            j--;
        }
        aList[j] = p;
    }
    for (uint32 i = 0; i < n; i++)
    {
        HUDElement* p = aList[i];
        // Each container's children form a list of their own, so a z order only ranks a component
        // among its siblings.
        if (p->IsContainer() && IsElementValid(p)) SortByZOrder(p->aChildren);
    }
}

bool HUDTree::InsertByZOrder(Array<HUDElement*>& aList, HUDElement* p)
{
    // Searching from the end puts the newcomer after those of equal z order: 2 entering 1, 2, 2, 5
    // goes to index 3. The list must already be in order.
    uint32 i = aList.GetCount();
    while (i > 0 && aList[i - 1]->iZOrder > p->iZOrder) i--;
    return aList.InsertAt(i, p);
}

void HUDTree::RemoveTopLevelElement(HUDElement* p)
{
    // Backwards, because Reset destroys the last root first and so finds it at once.
    for (uint32 i = aTopLevelElements.GetCount(); i-- > 0;)
    {
        if (aTopLevelElements[i] != p) continue;
        aTopLevelElements.RemoveAt(i);
        return;
    }
}

void HUDTree::SortElementsByZOrder()
{
    SortByZOrder(aTopLevelElements);
}

void HUDTree::SortChildElementsByZOrder(HUDElement* pContainer)
{
    if (!IsElementValid(pContainer) || !pContainer->IsContainer()) return;
    SortByZOrder(pContainer->aChildren);
}

bool HUDTree::SetFocusedElement(HUDElement* pElement)
{
    // Null or a destroyed component clears the focus, and that counts as success.
    if (!IsElementValid(pElement))
    {
        oInputElements.pFocused = nullptr;
        return true;
    }
    // A refusal leaves the present focus as it is.
    if (!IsFocusCandidate(pElement)) return false;
    oInputElements.pFocused = pElement;
    return true;
}

bool HUDTree::EnterModalLoop(HUDElement* pElement)
{
    // A component can be in the modal list only once, so the single removal in LeaveModalLoop is
    // enough.
    if (!IsElementValid(pElement) || aModalElements.Contains(pElement)) return false;
    return aModalElements.Add(pElement) >= 0;
}

bool HUDTree::LeaveModalLoop(HUDElement* pElement)
{
    // Succeeds also for a component that is not in the list, so leaving twice does no harm.
    aModalElements.Remove(pElement);
    return true;
}

bool HUDTree::IsVirtualKeyboardNeeded() const
{
    const HUDElement* p = oInputElements.pFocused;
    // The focused component is checked for validity before its kind is read.
    if (!IsElementValid(p) || p->iType != HUDElement::kTypeEdit) return false;
    const GameFactory* pFactory = Kernel::GetInstance()->GetGameFactory();
    // The option comes from the factory's first game, and a missing factory or game means no
    // keyboard.
    const Game* pGame = pFactory ? pFactory->GetGameAt(0) : nullptr;
    return pGame && pGame->GetOption(kOptionVirtualKeyboard) != 0;
}

// Asked only while key events are logged: a walk over the players'
// components costs nothing otherwise.
bool HUDTree::IsSecureEntryShown()
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    for (uint32 i = 0; pGame && i < pGame->GetPlayerCount(); i++)
    {
        const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
        const HUDTree* pTree = pPlayer ? pPlayer->GetHUDTree() : nullptr;
        for (uint32 k = 0; pTree && k < pTree->GetElementCount(); k++)
        {
            const HUDElement* p = pTree->GetElementAt(k);
            if (p->iType != HUDElement::kTypeEdit || !p->EditIsSecure()) continue;
            bool bShown = true;
            // Climbs from the field to its root: one hidden ancestor is enough to hide it. Focus
            // plays no part, so a secure field that is merely on screen counts.
            for (const HUDElement* q = p; q && bShown; q = pTree->GetValidParent(q))
                bShown = q->IsVisible();
            if (bShown) return true;
        }
    }
    return false;
}

//------------------------------------------------------------------------------
// Consistency
//------------------------------------------------------------------------------
bool HUDTree::CheckValidity() const
{
    // Only reports and repairs nothing. It carries on after a bad entry, so one call logs
    // everything it finds.
    bool bValid = true;
    for (uint32 i = 0; i < oElementTags.GetCount(); i++)
    {
        if (IsElementValid(oElementTags.GetAt(i))) continue;
        Log::WarningF(Log::kCategoryDebug, "Component with tagged as '%s' has been destroyed but is already referenced",
                      oElementTags.GetKeyAt(i).GetBuffer());
        bValid = false;
    }
    for (uint32 i = 0; i < oActionTags.GetCount(); i++)
    {
        if (IsActionValid(oActionTags.GetAt(i))) continue;
        Log::WarningF(Log::kCategoryDebug, "Action with tagged as '%s' has been destroyed but is already referenced",
                      oActionTags.GetKeyAt(i).GetBuffer());
        bValid = false;
    }
    for (uint32 i = 0; i < oTimerTags.GetCount(); i++)
    {
        if (IsTimerValid(oTimerTags.GetAt(i))) continue;
        Log::WarningF(Log::kCategoryDebug, "Timer with tagged as '%s' has been destroyed but is already referenced",
                      oTimerTags.GetKeyAt(i).GetBuffer());
        bValid = false;
    }
    for (uint32 i = 0; i < oElements.GetCount(); i++)
    {
        const HUDElement* p = oElements.GetAt(i);
        // A root has no parent pointer and passes; a pointer that GetValidParent does not confirm
        // is reported.
        if (!p->pParent || GetValidParent(p)) continue;
        Log::WarningF(Log::kCategoryDebug,
                      "Component %d has a parent that have been destroyed but that is already referenced", (int)i);
        bValid = false;
    }
    for (uint32 i = 0; i < oElements.GetCount(); i++)
    {
        const HUDElement* p = oElements.GetAt(i);
        if (!p->IsContainer()) continue;
        for (uint32 c = 0; c < p->aChildren.GetCount(); c++)
        {
            // The opposite direction from the loop above: a child can be listed by a container
            // that it does not name as its parent.
            if (IsValidChild(p, p->aChildren[c])) continue;
            Log::WarningF(Log::kCategoryDebug,
                          "Component %d has a child that have been destroyed but that is already referenced", (int)i);
            bValid = false;
        }
    }
    for (uint32 i = 0; i < oTimers.GetCount(); i++)
    {
        const HUDAction* pAction = oTimers.GetAt(i)->pAction;
        // A timer without an action is valid.
        if (!pAction || IsActionValid(pAction)) continue;
        Log::WarningF(Log::kCategoryDebug, "Timer %d is referencing an action that has been destroyed", (int)i);
        bValid = false;
    }
    for (uint32 i = 0; i < oElements.GetCount(); i++)
    {
        const HUDElement* p = oElements.GetAt(i);
        // The event actions that templates fill, then the kind's own slots.
        const HUDAction* aChecked[6] = {p->aEventActions[HUDElement::kEventFocusGained],
                                        p->aEventActions[HUDElement::kEventFocusLost],
                                        p->aEventActions[HUDElement::kEventMouseEnter],
                                        p->aEventActions[HUDElement::kEventMouseLeave], nullptr, nullptr};
        // Slot 4 takes the primary action and slot 5 the secondary one, by kind: a list adds only
        // the primary, an edit field or slider only the secondary. Slots left null are skipped
        // below.
        switch (p->iType)
        {
        case HUDElement::kTypeButton:
        case HUDElement::kTypeCheck:
            aChecked[4] = p->pPrimaryAction;
            aChecked[5] = p->pSecondaryAction;
            break;
        case HUDElement::kTypeList:
            aChecked[4] = p->pPrimaryAction;
            break;
        case HUDElement::kTypeEdit:
        case HUDElement::kTypeSlider:
            aChecked[5] = p->pSecondaryAction;
            break;
        default:
            break;
        }
        for (const HUDAction* pAction : aChecked)
        {
            if (!pAction || IsActionValid(pAction)) continue;
            // Logged once per bad slot, so a button whose two actions are both gone gives two
            // lines with the same index, which is its place in the table.
            Log::WarningF(Log::kCategoryDebug, "Component %d is referencing an action that has been destroyed", (int)i);
            bValid = false;
        }
    }
    return bValid;
}

} // namespace EngineCore
} // namespace Torvane
