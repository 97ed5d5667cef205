//------------------------------------------------------------------------------
// Script-library memory hooks: nothing to hook.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scripting/LUAMemoryWrapper.h"

namespace Torvane
{
namespace EngineCore
{

void LUAMemoryWrapper_Init() {}
void LUAMemoryWrapper_Shutdown() {}
uint32 LUAMemoryWrapper_GetMemoryPoolsLoad()
{
    return 0;
}

} // namespace EngineCore
} // namespace Torvane
