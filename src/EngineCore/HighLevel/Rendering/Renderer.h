//------------------------------------------------------------------------------
// The kernel's main renderer: draws a scene through its cameras, then the HUD.
// The kernel makes it on the first render that finds the graphics device
// started, and destroys it at shut-down.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class Renderer
{
public:
    Renderer() {}
    ~Renderer() {}

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
