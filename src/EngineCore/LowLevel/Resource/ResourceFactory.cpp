//------------------------------------------------------------------------------
// Resource factory: the content report.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

void ResourceFactory::DumpContent() const
{
    const char* const pSeparator = "==========================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Resource Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
