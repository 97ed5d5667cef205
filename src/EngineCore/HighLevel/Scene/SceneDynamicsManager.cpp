//------------------------------------------------------------------------------
// Scene dynamics: the physics library's start and stop.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/odeinit.h>

namespace Torvane
{
namespace EngineCore
{

bool SceneDynamicsManager::Init()
{
    return dInitODE2(0) != 0;
}

void SceneDynamicsManager::Shutdown()
{
    dCloseODE();
}

} // namespace EngineCore
} // namespace Torvane
