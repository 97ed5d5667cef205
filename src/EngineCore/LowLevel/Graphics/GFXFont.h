//------------------------------------------------------------------------------
// Fonts. So far the font system's start and stop: the font library is made on
// first use, so starting has nothing to do.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class GFXFont
{
public:
    static bool Init() { return true; }
    static void Shutdown() {}
};

} // namespace EngineCore
} // namespace Torvane
