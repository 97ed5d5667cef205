//------------------------------------------------------------------------------
// Game native plug-ins: the calls the lifecycle makes. The plug-in table, the
// manifests and the static registry come with the plug-ins themselves; until
// then no plug-in is registered, so there is nothing to register, unregister
// or tell.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"

namespace Torvane
{
namespace EngineCore
{

bool Game::RegisterAllNativePlugins()
{
    return true;
}

void Game::UnregisterAllNativePlugins()
{
    if (iPluginsForcedLoaded) return;
    if (pAIStack) pAIStack->UnregisterAllNativePlugins();
}

void Game::SendPluginEvent(uint32) {}

} // namespace EngineCore
} // namespace Torvane
