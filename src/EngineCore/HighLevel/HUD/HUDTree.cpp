//------------------------------------------------------------------------------
// HUD tree actions: made and found by tag, started and stopped.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

HUDAction* HUDTree::CreateAction(const String& sTag)
{
    if (!sTag.IsEmpty() && GetActionFromTag(sTag.GetBuffer()))
    {
        Log::WarningF(Log::kCategoryHUD, "Could not create action : tag '%s' already in use",
                      sTag.GetBuffer());
        return nullptr;
    }
    HUDAction* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p)
    {
        Log::Warning(Log::kCategoryHUD, "Could not create action : no memory left");
        return nullptr;
    }
    if (aActions.Add(p) < 0)
    {
        Memory::Free(p);
        Log::Warning(Log::kCategoryHUD, "Could not create action : no memory left");
        return nullptr;
    }
    p->SetTag(sTag);
    return p;
}

void HUDTree::DestroyAction(HUDAction* pAction)
{
    if (!pAction || !aActions.Remove(pAction)) return;
    aRunningActions.Remove(pAction);
    Memory::Free(pAction);
}

void HUDTree::DestroyAllActions()
{
    for (uint32 i = 0; i < aActions.GetCount(); i++) Memory::Free(aActions[i]);
    aActions.RemoveAll();
    aRunningActions.RemoveAll();
}

HUDAction* HUDTree::GetActionFromTag(const char* pTag) const
{
    if (!pTag) return nullptr;
    for (uint32 i = 0; i < aActions.GetCount(); i++)
    {
        if (aActions[i]->GetTag() == pTag) return aActions[i];
    }
    return nullptr;
}

bool HUDTree::CallAction(HUDAction* pAction)
{
    if (!pAction || pAction->IsRunning() || !aActions.Contains(pAction)) return false;
    if (aRunningActions.Add(pAction) < 0) return false;
    pAction->SetRunning(true);
    return true;
}

void HUDTree::StopAction(HUDAction* pAction)
{
    if (!pAction || !aRunningActions.Remove(pAction)) return;
    pAction->SetRunning(false);
}

} // namespace EngineCore
} // namespace Torvane
