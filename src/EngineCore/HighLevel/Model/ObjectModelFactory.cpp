//------------------------------------------------------------------------------
// Object-model factory: the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

void ObjectModelFactory::DumpContent() const
{
    const char* const pSeparator = "==============================";
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, "Dumping Object Model Factory :");
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
