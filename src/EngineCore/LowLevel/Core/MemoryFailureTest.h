//------------------------------------------------------------------------------
// Lets a test refuse chosen engine allocations, to reach the paths that
// handle running out of memory. The function sees every allocation the
// allocator facade makes and answers true to refuse it; null (the default)
// refuses none.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

typedef bool (*MemoryFailureTest)(uint32 iSize, uint8 iCategory, const char* pFile, uint32 iLine);
void SetMemoryFailureTest(MemoryFailureTest pTest);

} // namespace EngineCore
} // namespace Torvane
