//------------------------------------------------------------------------------
// Base64 text (RFC 4648 alphabet, "=" padding, no line breaks). The engine
// only ever encodes.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class Base64
{
public:
    // Empty for no bytes, and when the text would not fit a String.
    static String Encode(uint32 iLength, const uint8* pBytes);
};

} // namespace EngineCore
} // namespace Torvane
