//------------------------------------------------------------------------------
// The movie player: movies decoded into textures and the platform's own
// full-screen player. The kernel makes it at start-up and destroys it at
// shut-down.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class MOVPlayer
{
public:
    MOVPlayer() {}
    ~MOVPlayer() {}

private:
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
