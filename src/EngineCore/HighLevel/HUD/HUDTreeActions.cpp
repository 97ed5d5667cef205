//------------------------------------------------------------------------------
// HUD tree actions: made and found by tag, started, stopped and paused; the
// tree's frame.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTreeTags.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The kind in creation warnings.
const char* const kActionKind = "action";
} // namespace

// The order keeps a failure from leaving traces: the action goes into oActions first, and if it
// can't be added it is freed before the tag table has heard of it.
HUDAction* HUDTree::CreateAction(const char* pTag)
{
    HUDAction* p = HUDTreeTags::Allocate(oActionTags, pTag, kActionKind);
    if (!p) return nullptr;
    p->SetTree(this);
    if (!oActions.Add(p, p))
    {
        Memory::Free(p);
        HUDTreeTags::WarnNoMemory(kActionKind);
        return nullptr;
    }
    HUDTreeTags::EnterTag(oActionTags, pTag, p, kActionKind);
    return p;
}

// Taking the action out of oActions doubles as the ownership test: null, or a pointer this tree
// does not hold, goes no further. The memory goes last because ForgetNamingProgram still reads the
// action.
void HUDTree::DestroyAction(HUDAction* pAction)
{
    if (!pAction || !oActions.Remove(pAction)) return;
    aRunningActions.Remove(pAction);
    aActionsToStop.Remove(pAction);
    HUDTreeTags::Remove(oActionTags, pAction);
    ForgetNamingProgram(pAction);
    ForgetActionReferences(pAction);
    ForgetProgramReferences(pAction);
    ForgetScriptHandles(pAction);
    Memory::Free(pAction);
}

// p may be an action of this tree or, through ForgetOutsider, something outside it. The walk
// covers the actions noted by NoteNamingProgram, not the whole of oActions.
void HUDTree::ForgetProgramReferences(const void* p)
{
    for (uint32 i = 0; i < aNamingActions.GetCount(); i++) aNamingActions[i]->ForgetReference(p);
}

// iNamingPosition is the index in aNamingActions plus one, so that 0 can mean not listed: the
// first action added gets 1 and sits at index 0. False means the list could not take it.
bool HUDTree::NoteNamingProgram(HUDAction* pAction)
{
    if (pAction->iNamingPosition) return true;
    if (aNamingActions.Add(pAction) < 0) return false;
    pAction->iNamingPosition = aNamingActions.GetCount();
    return true;
}

// Removes without a search or a shift. With A, B, C at positions 1, 2, 3, forgetting A writes C to
// index 0, gives it position 1 and drops the last entry.
void HUDTree::ForgetNamingProgram(HUDAction* pAction)
{
    const uint32 iPosition = pAction->iNamingPosition;
    if (!iPosition || iPosition > aNamingActions.GetCount() || aNamingActions[iPosition - 1] != pAction)
        return;
    // The last takes its place.
    HUDAction* pLast = aNamingActions.GetLast();
    aNamingActions[iPosition - 1] = pLast;
    pLast->iNamingPosition = iPosition;
    aNamingActions.RemoveLast();
    // This comes after pLast got its position: when the action is itself the last, both are one
    // object and 0 must be the value that stays.
    pAction->iNamingPosition = 0;
}

void HUDTree::ForgetOutsider(const void* p)
{
    if (!p) return;
    const auto ForgetIn = [p](const Game* pGame)
    {
        for (uint32 i = 0; i < pGame->GetPlayerCount(); i++)
        {
            const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
            HUDTree* pTree = pPlayer ? pPlayer->GetHUDTree() : nullptr;
            // The flag spares the walk for trees whose programs name nothing from outside.
            if (pTree && pTree->bProgramsNameOutsiders) pTree->ForgetProgramReferences(p);
        }
    };
    // The current game, and any other the factory lists.
    const Kernel* pKernel = Kernel::GetInstance();
    const Game* pCurrent = pKernel->GetCurrentGame();
    if (pCurrent) ForgetIn(pCurrent);
    const GameFactory* pFactory = pKernel->GetGameFactory();
    for (uint32 i = 0; pFactory && i < pFactory->GetGameCount(); i++)
    {
        const Game* pGame = pFactory->GetGameAt(i);
        if (pGame && pGame != pCurrent) ForgetIn(pGame);
    }
}

// Clears the slots that could start the action later. aCollectedActions is searched until nothing
// is found, since QueueAction can add the same action more than once.
void HUDTree::ForgetActionReferences(const HUDAction* pAction)
{
    const auto Forget = [pAction](HUDAction*& p) {
        if (p == pAction) p = nullptr;
    };
    for (uint32 i = 0; i < oElements.GetCount(); i++)
    {
        HUDElement* p = oElements.GetAt(i);
        for (HUDAction*& pSlot : p->aEventActions) Forget(pSlot);
        Forget(p->pPrimaryAction);
        Forget(p->pSecondaryAction);
    }
    for (uint32 i = 0; i < oTimers.GetCount(); i++) Forget(oTimers.GetAt(i)->pAction);
    Forget(pDefaultOnClickAction);
    Forget(pDefaultOnClickedAction);
    while (aCollectedActions.Remove(const_cast<HUDAction*>(pAction))) continue;
}

// Only from Reset, once every component has gone.
void HUDTree::DestroyAllActions()
{
    // No element or timer slot is searched here, unlike in DestroyAction. The lists keep the freed
    // addresses until they are emptied below, so nothing may read them in between.
    for (uint32 i = 0; i < oActions.GetCount(); i++)
    {
        ForgetScriptHandles(oActions.GetAt(i));
        Memory::Free(oActions.GetAt(i));
    }
    oActions.RemoveAll();
    aNamingActions.RemoveAll();
    aRunningActions.RemoveAll();
    aActionsToStop.RemoveAll();
    oActionTags.RemoveAll();
}

HUDAction* HUDTree::GetActionFromTag(const char* pTag) const
{
    return HUDTreeTags::Find(oActionTags, pTag);
}

const char* HUDTree::GetActionTag(const HUDAction* pAction) const
{
    return HUDTreeTags::TagOf(oActionTags, pAction);
}

// Starting means joining aRunningActions; the action's code runs in RunOneFrame. A call to a
// running action is refused, not restarted, which also keeps it from being listed twice.
bool HUDTree::CallAction(HUDAction* pAction)
{
    if (!IsActionValid(pAction) || IsActionRunning(pAction) || pAction->IsBuilding()) return false;
    pAction->PrepareCall();
    return aRunningActions.Add(pAction) >= 0;
}

bool HUDTree::CallActionWithTag(const char* pTag)
{
    return CallAction(GetActionFromTag(pTag));
}

// A stop at the frame's end is a request in aActionsToStop. If RunOneFrame has yet to reach the
// action, it is taken out there without running again; otherwise it goes after the walk.
void HUDTree::StopAction(HUDAction* pAction, bool bAtFrameEnd)
{
    if (!IsActionValid(pAction)) return;
    if (bAtFrameEnd)
    {
        if (!aActionsToStop.Contains(pAction)) aActionsToStop.Add(pAction);
        return;
    }
    aRunningActions.Remove(pAction);
    // A pending request is dropped too, or it would stop the action if it were called again before
    // the frame ends.
    aActionsToStop.Remove(pAction);
}

void HUDTree::StopActionWithTag(const char* pTag, bool bAtFrameEnd)
{
    StopAction(GetActionFromTag(pTag), bAtFrameEnd);
}

void HUDTree::StopAllActions(bool bAtFrameEnd)
{
    if (bAtFrameEnd)
    {
        for (uint32 i = 0; i < aRunningActions.GetCount(); i++)
        {
            if (!aActionsToStop.Contains(aRunningActions[i])) aActionsToStop.Add(aRunningActions[i]);
        }
        return;
    }
    for (uint32 i = 0; i < aRunningActions.GetCount(); i++) aActionsToStop.Remove(aRunningActions[i]);
    aRunningActions.RemoveAll(false);
}

// Reaches the actions running now; one called later is not touched by this.
void HUDTree::PauseAllActions()
{
    for (uint32 i = 0; i < aRunningActions.GetCount(); i++) aRunningActions[i]->SetPaused(true);
}

void HUDTree::ResumeAllActions()
{
    for (uint32 i = 0; i < aRunningActions.GetCount(); i++) aRunningActions[i]->SetPaused(false);
}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
void HUDTree::RunOneFrame(float dt)
{
    TidySoundChannels();

    // Timers in address order; the actions they start run below.
    for (uint32 i = 0; i < oTimers.GetCount(); i++)
    {
        HUDTimer* pTimer = oTimers.GetAt(i);
        if (pTimer->RunOneFrame(dt)) CallAction(pTimer->pAction);
    }

    // The list is read afresh at every step: actions started during the walk
    // run in this frame too. A step only appends (calls) or asks for stops
    // at the frame's end, so the action is still at its place after it. An
    // action that has taken its runs of the frame (called again and again by
    // actions it calls) stays in the list and runs at the next frame.
    if (++iActionFrame == 0) iActionFrame = 1;
    // i moves on only when the entry stays, because a removal brings the next action to the same
    // index.
    for (uint32 i = 0; i < aRunningActions.GetCount();)
    {
        HUDAction* pAction = aRunningActions[i];
        if (aActionsToStop.Remove(pAction))
        {
            aRunningActions.RemoveAt(i);
            continue;
        }
        if (!pAction->CountRunInFrame(iActionFrame))
        {
            i++;
            continue;
        }
        // An action that leaves the flag alone counts as finished.
        bool bFinished = true;
        pAction->RunOneFrame(dt, bFinished);
        // The place is checked again after the run. If another action has come to index i, i
        // stays, so that one is not skipped.
        if (i < aRunningActions.GetCount() && aRunningActions[i] == pAction)
        {
            if (bFinished)
                aRunningActions.RemoveAt(i);
            else
                i++;
        }
    }

    // These are the stops asked for after their actions had their turn. The requests end with the
    // frame.
    for (uint32 i = 0; i < aActionsToStop.GetCount(); i++) aRunningActions.Remove(aActionsToStop[i]);
    aActionsToStop.RemoveAll(false);
}

} // namespace EngineCore
} // namespace Torvane
