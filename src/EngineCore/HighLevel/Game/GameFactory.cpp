//------------------------------------------------------------------------------
// Game factory: the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

void GameFactory::DumpContent() const
{
    const char* const pSeparator = "========================";
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, "Dumping Game Factory :");
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::MessageF(Log::kCategoryNone, "Games (%d) :", (int)GetGameCount());
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
