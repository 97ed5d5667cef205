//------------------------------------------------------------------------------
// HUD tree actions: made and found by tag, started and stopped.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTreeTags.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The kind in creation warnings.
const char* const kActionKind = "action";
} // namespace

HUDAction* HUDTree::CreateAction(const char* pTag)
{
    HUDAction* p = HUDTreeTags::Allocate(oActionTags, pTag, kActionKind);
    if (!p) return nullptr;
    if (!oActions.Add(p, p))
    {
        Memory::Free(p);
        HUDTreeTags::WarnNoMemory(kActionKind);
        return nullptr;
    }
    HUDTreeTags::EnterTag(oActionTags, pTag, p, kActionKind);
    return p;
}

void HUDTree::DestroyAction(HUDAction* pAction)
{
    if (!pAction || !oActions.Remove(pAction)) return;
    aRunningActions.Remove(pAction);
    HUDTreeTags::Remove(oActionTags, pAction);
    Memory::Free(pAction);
}

void HUDTree::DestroyAllActions()
{
    for (uint32 i = 0; i < oActions.GetCount(); i++) Memory::Free(oActions.GetAt(i));
    oActions.RemoveAll();
    aRunningActions.RemoveAll();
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

bool HUDTree::CallAction(HUDAction* pAction)
{
    if (!pAction || !IsActionValid(pAction) || pAction->IsRunning()) return false;
    if (aRunningActions.Add(pAction) < 0) return false;
    pAction->SetRunning(true);
    return true;
}

void HUDTree::StopAction(HUDAction* pAction)
{
    if (!IsActionValid(pAction) || !aRunningActions.Remove(pAction)) return;
    pAction->SetRunning(false);
}

} // namespace EngineCore
} // namespace Torvane
