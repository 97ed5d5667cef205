//------------------------------------------------------------------------------
// The game file: until its reader exists, loading fails.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

bool Game::Load()
{
    Log::ErrorF(Log::kCategoryLoadSave, "Could not load game '%s' : game files are not supported yet",
                sName.GetBuffer());
    return false;
}

} // namespace EngineCore
} // namespace Torvane
