//------------------------------------------------------------------------------
// Fixed-width integer names and the engine's namespace.
//------------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>

namespace Torvane
{
namespace EngineCore
{

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

} // namespace EngineCore
} // namespace Torvane
