//------------------------------------------------------------------------------
// hud bindings of a user's HUD actions and timers: found by tag or index,
// made, called with register values, stopped, paused and resumed, destroyed;
// programs written a command at a time; timers started, stopped and given
// their period and action.
//
// getAction, newAction, callAction, the tag controls and setInitialAction
// take the user given, else the game's default user; the counts, the index
// getters and the controls of every action take only the user given. A
// remote user is none.
//
// Index: actions by tag and index, calls and the tag controls, building
// programs, timers.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
// A tag argument: nil and other values without text give the empty tag.
const char* ReadTag(const QelX::AIVariable& v)
{
    const char* p = ReadString(v);
    return p ? p : "";
}

// The action of the tag in the tree, or null with the binding's warning.
HUDAction* FindTaggedAction(const HUDTree* pTree, const char* pTag, const char* pBinding)
{
    HUDAction* p = pTree->GetActionFromTag(pTag);
    if (!p) Log::WarningF(Log::kCategoryScripting, "%s : action '%s' not found", pBinding, pTag);
    return p;
}

// The tree of the action, for operations on the action alone.
HUDTree* TreeOf(const HUDAction* p)
{
    return p ? p->GetTree() : nullptr;
}

// The tree a component, action or timer of the handle kind belongs to.
const HUDTree* OwningTree(const void* p, uint8 iKind)
{
    switch (iKind)
    {
    case AIStack::kHandleHUDComponent: return static_cast<const HUDElement*>(p)->pTree;
    case AIStack::kHandleHUDAction: return static_cast<const HUDAction*>(p)->GetTree();
    case AIStack::kHandleHUDTimer: return static_cast<const HUDTimer*>(p)->pTree;
    default: return nullptr;
    }
}
} // namespace

//------------------------------------------------------------------------------
// Actions by tag and index
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getAction)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    return WriteHUDAction(pOut[0], pTree ? pTree->GetActionFromTag(ReadTag(pIn[1])) : nullptr);
}

QEL_HUD_BINDING(getActionCount)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteNumber(pOut[0], pTree ? (float)pTree->GetActionCount() : 0.0f);
}

QEL_HUD_BINDING(getActionAt)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return WriteHUDAction(pOut[0], pTree && i < pTree->GetActionCount() ? pTree->GetActionAt(i) : nullptr);
}

QEL_HUD_BINDING(getActionTag)
{
    const HUDAction* p = ResolveHUDAction(pIn[0]);
    const HUDTree* pTree = TreeOf(p);
    const char* pTag = pTree ? pTree->GetActionTag(p) : nullptr;
    return pTag ? WriteString(pOut[0], pTag) : WriteNil(pOut[0]);
}

// The tag counts only when it is the one argument after the user.
QEL_HUD_BINDING(newAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return WriteNil(pOut[0]);
    const char* pTag = iArgumentCount == 2 ? ReadTag(pIn[1]) : nullptr;
    return WriteHUDAction(pOut[0], pTree->CreateAction(pTag));
}

QEL_HUD_BINDING(destroyAction)
{
    HUDAction* p = ResolveHUDAction(pIn[0]);
    if (HUDTree* pTree = TreeOf(p)) pTree->DestroyAction(p);
    return 0;
}

//------------------------------------------------------------------------------
// Calls and the tag controls
//------------------------------------------------------------------------------
// The values after the tag fill registers 1, 2, ... in order; a value of
// another type takes none, and those past the eighth register are dropped.
QEL_HUD_BINDING(callAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return WriteBoolean(pOut[0], false);
    const char* pTag = ReadTag(pIn[1]);
    HUDAction* p = FindTaggedAction(pTree, pTag, "hud.callAction");
    if (!p) return WriteBoolean(pOut[0], false);
    if (p->IsRunning())
    {
        Log::WarningF(Log::kCategoryScripting, "hud.callAction : action '%s' already running", pTag);
        return WriteBoolean(pOut[0], false);
    }
    // Its program would end inside a command the HUD cannot read.
    if (p->IsBuilding())
    {
        Log::WarningF(Log::kCategoryScripting,
                      "hud.callAction : action '%s' has a command that was never ended", pTag);
        return WriteBoolean(pOut[0], false);
    }
    p->ClearCallArguments();
    for (int i = 2; i < iArgumentCount; i++)
    {
        bool bTaken;
        switch (__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, i + 1))
        {
        case kAIArgumentNumber:
            bTaken = p->PushCallArgumentNumber(ReadNumber(pIn[i]));
            break;
        case kAIArgumentString:
            bTaken = p->PushCallArgumentString(ReadString(pIn[i]));
            break;
        case kAIArgumentBoolean:
            bTaken = p->PushCallArgumentBoolean(ReadBoolean(pIn[i]));
            break;
        default:
            Log::Warning(Log::kCategoryScripting, "Unsupported argument type");
            continue;
        }
        if (!bTaken && p->GetArgumentCount() >= HUDAction::kRegisterCount)
        {
            Log::WarningF(Log::kCategoryScripting,
                          "hud.callAction : action '%s' takes eight values, the others are dropped", pTag);
            break;
        }
    }
    return WriteBoolean(pOut[0], pTree->CallAction(p));
}

QEL_HUD_BINDING(stopAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return 0;
    if (HUDAction* p = FindTaggedAction(pTree, ReadTag(pIn[1]), "hud.stopAction"))
        pTree->StopAction(p, false);
    return 0;
}

QEL_HUD_BINDING(pauseAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return 0;
    HUDAction* p = FindTaggedAction(pTree, ReadTag(pIn[1]), "hud.pauseAction");
    if (p && p->IsRunning()) p->SetPaused(true);
    return 0;
}

QEL_HUD_BINDING(resumeAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return 0;
    HUDAction* p = FindTaggedAction(pTree, ReadTag(pIn[1]), "hud.resumeAction");
    if (p && p->IsRunning()) p->SetPaused(false);
    return 0;
}

// Without a local user the two queries write no result at all: the caller
// sees nil. An unknown tag answers false.
QEL_HUD_BINDING(isActionRunning)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return 0;
    const HUDAction* p = FindTaggedAction(pTree, ReadTag(pIn[1]), "hud.isActionRunning");
    return WriteBoolean(pOut[0], p && p->IsRunning());
}

QEL_HUD_BINDING(isActionPaused)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return 0;
    const HUDAction* p = FindTaggedAction(pTree, ReadTag(pIn[1]), "hud.isActionPaused");
    return WriteBoolean(pOut[0], p && p->IsRunning() && p->IsPaused());
}

QEL_HUD_BINDING(stopAllActions)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->StopAllActions(false);
    return 0;
}

QEL_HUD_BINDING(pauseAllActions)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->PauseAllActions();
    return 0;
}

QEL_HUD_BINDING(resumeAllActions)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->ResumeAllActions();
    return 0;
}

// The action is called at once; nothing is kept for later.
QEL_HUD_BINDING(setInitialAction)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (pTree) pTree->SetInitialAction(ResolveHUDAction(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Building programs
//------------------------------------------------------------------------------
// A command left open is ended first, so that the program stays readable.
QEL_HUD_BINDING(beginActionCommand)
{
    HUDAction* p = ResolveHUDAction(pIn[0]);
    if (!p) return 0;
    if (p->IsBuilding()) p->EndCommand();
    p->BeginCommand((HUDAction::CommandType)ReadByte(pIn[1]));
    return 0;
}

// A handle argument is kept as the address of what it names, and only for
// what a command can act on (components, actions, timers, objects, users):
// every program forgets such an address when what it names goes. A
// component, action or timer of another user's HUD passes no address: only
// its own tree's programs would hear of its end, and the address kept here
// could later name an object of this tree.
QEL_HUD_BINDING(pushActionCommandArgument)
{
    HUDAction* p = ResolveHUDAction(pIn[0]);
    if (!p) return 0;
    switch (__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, 2))
    {
    case kAIArgumentBoolean:
        p->PushCommandArgument(HUDAction::kArgumentBoolean, ReadBoolean(pIn[1]) ? 1 : 0);
        break;
    case kAIArgumentNumber:
    {
        const float f = ReadNumber(pIn[1]);
        uint32 iBits;
        memcpy(&iBits, &f, 4);
        p->PushCommandArgument(HUDAction::kArgumentNumber, iBits);
        break;
    }
    case kAIArgumentString:
        p->PushCommandArgument(HUDAction::kArgumentString, (uintptr_t)ReadString(pIn[1]));
        break;
    case kAIArgumentHandle:
    {
        static const uint8 aKinds[] = {AIStack::kHandleHUDComponent, AIStack::kHandleHUDAction,
                                       AIStack::kHandleHUDTimer, AIStack::kHandleObject,
                                       AIStack::kHandleUser};
        const void* pObject = nullptr;
        uint8 iNamed = 0;
        for (uint8 iKind : aKinds)
        {
            if (pObject) break;
            pObject = ResolveHandle(pIn[1], iKind);
            iNamed = iKind;
        }
        HUDTree* pTree = TreeOf(p);
        const bool bOutsider = iNamed == AIStack::kHandleObject || iNamed == AIStack::kHandleUser;
        if (pObject && !bOutsider && OwningTree(pObject, iNamed) != pTree)
        {
            Log::Warning(Log::kCategoryScripting,
                         "hud.pushActionCommandArgument : the handle names a HUD object of another user");
            pObject = nullptr;
        }
        // Objects and users belong to the game, not the tree: the tree asks
        // to hear of their end.
        if (pObject && pTree && bOutsider) pTree->NoteProgramsNameOutsiders();
        p->PushCommandArgument(HUDAction::kArgumentPointer, (uintptr_t)pObject);
        break;
    }
    default:
        p->PushCommandArgument(HUDAction::kArgumentPointer, 0);
        break;
    }
    return 0;
}

QEL_HUD_BINDING(pushActionCommandRuntimeArgument)
{
    if (HUDAction* p = ResolveHUDAction(pIn[0]))
        p->PushCommandRuntimeArgument((HUDAction::RuntimeValue)ReadByte(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(endActionCommand)
{
    if (HUDAction* p = ResolveHUDAction(pIn[0]))
    {
        p->EndCommand();
        p->CheckValidity();
    }
    return 0;
}

//------------------------------------------------------------------------------
// Timers
//------------------------------------------------------------------------------
QEL_HUD_BINDING(newTimer)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    return WriteHUDTimer(pOut[0], pTree ? pTree->CreateTimer(nullptr) : nullptr);
}

QEL_HUD_BINDING(destroyTimer)
{
    HUDTimer* p = ResolveHUDTimer(pIn[0]);
    if (p && p->pTree) p->pTree->DestroyTimer(p);
    return 0;
}

QEL_HUD_BINDING(getTimerCount)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteNumber(pOut[0], pTree ? (float)pTree->GetTimerCount() : 0.0f);
}

QEL_HUD_BINDING(getTimerAt)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return WriteHUDTimer(pOut[0], pTree && i < pTree->GetTimerCount() ? pTree->GetTimerAt(i) : nullptr);
}

// A paused timer goes on where it stopped; any other starts a new period.
QEL_HUD_BINDING(startTimer)
{
    if (HUDTimer* p = ResolveHUDTimer(pIn[0])) p->Start();
    return 0;
}

QEL_HUD_BINDING(stopTimer)
{
    if (HUDTimer* p = ResolveHUDTimer(pIn[0])) p->Stop();
    return 0;
}

QEL_HUD_BINDING(setTimerTickTime)
{
    if (HUDTimer* p = ResolveHUDTimer(pIn[0])) p->fPeriod = ReadNumber(pIn[1]);
    return 0;
}

// Only an action of the timer's own tree: its destruction empties the
// timer's slot.
QEL_HUD_BINDING(setTimerOnTickAction)
{
    HUDTimer* p = ResolveHUDTimer(pIn[0]);
    if (!p) return 0;
    if (HUDAction* pAction = ResolveHUDActionOf(pIn[1], p->pTree)) p->pAction = pAction;
    return 0;
}
