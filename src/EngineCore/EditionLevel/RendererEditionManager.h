//------------------------------------------------------------------------------
// The editor's overlay on the renderer: the grid, the overlays of the scene's
// objects and the queued debug lines. The renderer makes it only in editor
// mode; the player never has one, so every caller checks for it first.
//
// So far the overlay draws nothing and a queued line is dropped.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class Object;
class Renderer;
class Scene;

class RendererEditionManager
{
public:
    RendererEditionManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // The editor grid of the scene.
    bool DrawGrid(Scene*) { return true; }
    // The editor overlays of a scene seen through a camera.
    bool Draw(Scene*, Object*) { return true; }
    // Queues a 3D debug line for the overlay.
    void QueryDraw3DLine(const Vector3&, const Vector3&, GFXColor) {}

private:
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;

    Renderer* pRenderer = nullptr;
};

} // namespace EngineCore
} // namespace Torvane
