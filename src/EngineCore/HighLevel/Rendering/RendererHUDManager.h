//------------------------------------------------------------------------------
// Draws the players' HUD trees over the scene, one tree at a time, in the
// viewport each tree was given.
//
// So far no component is drawn: a tree holds none yet.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class HUDTree;

class RendererHUDManager
{
public:
    RendererHUDManager() {}
    ~RendererHUDManager() {}

    void DrawTree(HUDTree* /*pTree*/) { iDrawnTreeCount++; }
    // Trees handed over since the renderer was made; tests read it.
    unsigned GetDrawnTreeCount() const { return iDrawnTreeCount; }

private:
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    unsigned iDrawnTreeCount = 0;
};

} // namespace EngineCore
} // namespace Torvane
