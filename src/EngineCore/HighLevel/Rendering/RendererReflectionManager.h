//------------------------------------------------------------------------------
// Renders, before the main view of every frame, the reflection and refraction
// images of the visible reflectors into the render maps they name.
//
// The images are not drawn yet: an update draws nothing.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class Renderer;

class RendererReflectionManager
{
public:
    RendererReflectionManager() {}

    void SetRenderer(Renderer* p) { pRenderer = p; }
    Renderer* GetRenderer() const { return pRenderer; }

    // Draws every image of the frame; always true.
    bool Update() { return true; }

private:
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    Renderer* pRenderer = nullptr;
};

} // namespace EngineCore
} // namespace Torvane
