//------------------------------------------------------------------------------
// Draws the players' HUD trees over the scene, one tree at a time, in the
// viewport each tree was given.
//
// So far no component is drawn: a tree holds none yet, so nothing is drawn
// off-screen and the HUD never covers the whole screen.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class HUDTree;
class Renderer;

class RendererHUDManager
{
public:
    RendererHUDManager() {}
    ~RendererHUDManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    void DrawTree(HUDTree* /*pTree*/) { iDrawnTreeCount++; }
    // Trees handed over since the renderer was made; tests read it.
    unsigned GetDrawnTreeCount() const { return iDrawnTreeCount; }

    // The trees' outputs into their render maps, before the 3D scene.
    bool DrawOffscreenOutputs() { return true; }
    // Whether an opaque element hides the whole screen, so that the 3D
    // camera pass may be skipped.
    bool IsEntireScreenCovered() const { return false; }
    // The HUD pass after the 3D scene; with bRelease the frame's queues are
    // emptied afterwards.
    void Draw(bool /*bRelease*/) {}

private:
    RendererHUDManager(const RendererHUDManager&) = delete;
    RendererHUDManager& operator=(const RendererHUDManager&) = delete;

    Renderer* pRenderer = nullptr;
    unsigned iDrawnTreeCount = 0;
};

} // namespace EngineCore
} // namespace Torvane
