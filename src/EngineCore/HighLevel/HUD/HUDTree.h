//------------------------------------------------------------------------------
// One player's HUD: the components and actions instantiated from templates,
// laid out in the player's viewport. Every player makes one and tells it its
// player; it is destroyed through its virtual destructor.
//
// So far the tree holds no component: it keeps its player and viewport, and
// a reset has nothing to drop.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXViewport.h"

namespace Torvane
{
namespace EngineCore
{

class GamePlayer;

class HUDTree
{
public:
    HUDTree() : pPlayer(nullptr), bWholeTarget(true) {}
    virtual ~HUDTree() {}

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
    void Reset() {}
    // Lets the components react to this frame's input; bMovie while an
    // overlay movie plays.
    void UpdateFromInput(bool /*bMovie*/) {}
    // Steps the timers and actions.
    void RunOneFrame(float /*fElapsed*/) {}

private:
    HUDTree(const HUDTree&) = delete;
    HUDTree& operator=(const HUDTree&) = delete;

    GamePlayer* pPlayer;
    GFXViewport oViewport;
    bool bWholeTarget;
};

} // namespace EngineCore
} // namespace Torvane
