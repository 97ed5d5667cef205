//------------------------------------------------------------------------------
// Rigid-body dynamics of a scene, over the physics library. So far the
// library's process-wide start and stop, which the kernel calls.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class SceneDynamicsManager
{
public:
    static bool Init();
    static void Shutdown();
};

} // namespace EngineCore
} // namespace Torvane
