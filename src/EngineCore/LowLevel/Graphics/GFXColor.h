//------------------------------------------------------------------------------
// The engine's colour: one 32-bit word, red in the most significant byte,
// then green, blue and alpha.
//
// Files store the word's four bytes in memory order (alpha first on this
// little-endian target). The channels are read off the word, never off its
// bytes, so the value means the same on any byte order.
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

    uint8 GetRed() const { return (uint8)(iRGBA >> 24); }
    uint8 GetGreen() const { return (uint8)(iRGBA >> 16); }
    uint8 GetBlue() const { return (uint8)(iRGBA >> 8); }
    uint8 GetAlpha() const { return (uint8)iRGBA; }

    // A channel as the graphics API takes it: the byte times 1/255.
    static float ToFloat(uint8 iChannel) { return (float)iChannel * kInverse255; }

    uint32 iRGBA;

private:
    // Single precision 1/255 (0x3B808081): times 255 it gives each byte back.
    static constexpr float kInverse255 = 1.0f / 255.0f;
};

} // namespace EngineCore
} // namespace Torvane
