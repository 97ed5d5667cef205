//------------------------------------------------------------------------------
// The editor's overlay on the renderer: the grid, the overlays of the scene's
// objects and the queued debug lines. The renderer makes it only in editor
// mode; the player never has one, so every caller checks for it first.
//
// So far the overlay draws nothing: queued lines wait for the next Draw,
// which drops them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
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
    bool Draw(Scene*, Object*)
    {
        a3DLines.RemoveAll(false);
        return true;
    }

    // A 3D debug line waiting for the overlay.
    struct Line3D
    {
        Vector3 vFrom;
        Vector3 vTo;
        GFXColor cColor;
    };
    // Queues a 3D debug line for the overlay.
    void QueryDraw3DLine(const Vector3& vFrom, const Vector3& vTo, GFXColor cColor)
    {
        a3DLines.Add(Line3D{vFrom, vTo, cColor});
    }
    uint32 GetQueued3DLineCount() const { return a3DLines.GetCount(); }
    const Line3D& GetQueued3DLineAt(uint32 i) const { return a3DLines[i]; }

private:
    RendererEditionManager(const RendererEditionManager&) = delete;
    RendererEditionManager& operator=(const RendererEditionManager&) = delete;

    Renderer* pRenderer = nullptr;
    Array<Line3D> a3DLines;
};

} // namespace EngineCore
} // namespace Torvane
