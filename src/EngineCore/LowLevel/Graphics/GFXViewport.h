//------------------------------------------------------------------------------
// A viewport as fractions of its render target: x, y, width and height.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

struct GFXViewport
{
    float fX = 0.0f;
    float fY = 0.0f;
    float fWidth = 1.0f;
    float fHeight = 1.0f;
};

} // namespace EngineCore
} // namespace Torvane
