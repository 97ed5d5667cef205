//------------------------------------------------------------------------------
// Object factory: the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

void ObjectFactory::DumpContent() const
{
    const char* const pSeparator = "========================";
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::Message(Log::kCategoryDebug, "Dumping Object Factory :");
    Log::Message(Log::kCategoryDebug, pSeparator);
    Log::MessageF(Log::kCategoryDebug, "%d Objects :", (int)iUsedCount);
    Log::Message(Log::kCategoryDebug, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
