//------------------------------------------------------------------------------
// Lets the camera pass skip objects that stayed hidden behind occluders, from
// hardware occlusion queries drawn as bounding boxes.
//
// The OpenGL ES 1.1 device answers no query, so no object is ever found
// occluded here; the manager holds the switch the game's occlusion option
// writes.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class Object;
class Renderer;

class RendererOcclusionManager
{
public:
    RendererOcclusionManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Culling happens only while enabled (the default).
    void SetEnabled(bool b) { bEnabled = b; }
    bool IsEnabled() const { return bEnabled; }

    // Without query results nothing is hidden.
    bool IsOccluded(const Object*) const { return false; }

private:
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
};

} // namespace EngineCore
} // namespace Torvane
