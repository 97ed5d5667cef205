//------------------------------------------------------------------------------
// Memory hooks of the script library. The kernel calls them at start-up and
// shut-down; no script library runs in this program, so they do nothing.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

void LUAMemoryWrapper_Init();
void LUAMemoryWrapper_Shutdown();
uint32 LUAMemoryWrapper_GetMemoryPoolsLoad();

} // namespace EngineCore
} // namespace Torvane
