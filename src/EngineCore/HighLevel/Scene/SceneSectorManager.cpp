//------------------------------------------------------------------------------
// Scene sectors: filing objects.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

namespace Torvane
{
namespace EngineCore
{

void SceneSectorManager::UpdateObject(Object*, const Box*)
{
    // With no sectors an object keeps its index.
}

} // namespace EngineCore
} // namespace Torvane
