//------------------------------------------------------------------------------
// The engine's colour: one 32-bit word, red in the most significant byte,
// then green, blue and alpha.
//
// So far only the value itself, which files store as the word's four bytes in
// memory order (alpha first on this little-endian target).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class GFXColor
{
public:
    GFXColor() : iRGBA(0) {}
    explicit GFXColor(uint32 iValue) : iRGBA(iValue) {}

    bool operator==(const GFXColor& o) const { return iRGBA == o.iRGBA; }
    bool operator!=(const GFXColor& o) const { return iRGBA != o.iRGBA; }

    uint32 iRGBA;
};

} // namespace EngineCore
} // namespace Torvane
