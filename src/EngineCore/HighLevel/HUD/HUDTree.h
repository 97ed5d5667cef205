//------------------------------------------------------------------------------
// One player's HUD: the components and actions instantiated from templates,
// laid out in the player's viewport. Every player makes one and tells it its
// player; it is destroyed through its virtual destructor.
//
// So far the tree holds no component: it keeps its player and viewport, and
// actions by tag that callers outside the HUD start with call arguments.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXViewport.h"

namespace Torvane
{
namespace EngineCore
{

class GamePlayer;
class HUDAction;
class String;

class HUDTree
{
public:
    HUDTree() : pPlayer(nullptr), bWholeTarget(true) {}
    virtual ~HUDTree() { DestroyAllActions(); }

    void SetPlayer(GamePlayer* p) { pPlayer = p; }
    GamePlayer* GetPlayer() const { return pPlayer; }

    // Null lays the tree out over the whole render target.
    void SetViewport(const GFXViewport* pViewport)
    {
        bWholeTarget = pViewport == nullptr;
        oViewport = pViewport ? *pViewport : GFXViewport();
    }
    const GFXViewport& GetViewport() const { return oViewport; }

    // Drops every component, action and timer.
    void Reset() { DestroyAllActions(); }
    // Lets the components react to this frame's input; bMovie while an
    // overlay movie plays.
    void UpdateFromInput(bool /*bMovie*/) {}
    // Steps the timers and actions.
    void RunOneFrame(float /*fElapsed*/) {}

    //--------------------------------------------------------------------------
    // Actions (HUDTree.cpp)
    //--------------------------------------------------------------------------
    // A new action under the tag; null when the tag is in use or memory
    // runs out.
    HUDAction* CreateAction(const String& sTag);
    void DestroyAction(HUDAction* pAction);
    // The action of exactly that tag, or null.
    HUDAction* GetActionFromTag(const char* pTag) const;
    // False for none, an action of another tree or one already running;
    // otherwise it joins the running list.
    bool CallAction(HUDAction* pAction);
    void StopAction(HUDAction* pAction);
    uint32 GetRunningActionCount() const { return aRunningActions.GetCount(); }

private:
    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    void DestroyAllActions();

    GamePlayer* pPlayer;
    GFXViewport oViewport;
    bool bWholeTarget;
    Array<HUDAction*> aActions;
    Array<HUDAction*> aRunningActions;
};

} // namespace EngineCore
} // namespace Torvane
