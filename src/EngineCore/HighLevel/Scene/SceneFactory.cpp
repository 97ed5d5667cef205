//------------------------------------------------------------------------------
// Scene factory: the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

void SceneFactory::DumpContent() const
{
    const char* const pSeparator = "=======================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Scene Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
