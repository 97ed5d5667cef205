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
    // Channels nominally 0 to 1; each goes through FloatToByte.
    GFXColor(float fRed, float fGreen, float fBlue, float fAlpha)
        : iRGBA(Pack(FloatToByte(fRed), FloatToByte(fGreen), FloatToByte(fBlue), FloatToByte(fAlpha)))
    {
    }

    static GFXColor FromBytes(uint8 iRed, uint8 iGreen, uint8 iBlue, uint8 iAlpha)
    {
        return GFXColor(Pack(iRed, iGreen, iBlue, iAlpha));
    }

    bool operator==(const GFXColor& o) const { return iRGBA == o.iRGBA; }
    bool operator!=(const GFXColor& o) const { return iRGBA != o.iRGBA; }

    uint8 GetRed() const { return (uint8)(iRGBA >> 24); }
    uint8 GetGreen() const { return (uint8)(iRGBA >> 16); }
    uint8 GetBlue() const { return (uint8)(iRGBA >> 8); }
    uint8 GetAlpha() const { return (uint8)iRGBA; }

    // Channel by channel, a sum above 255 stays at 255.
    GFXColor operator+(const GFXColor& o) const;
    // Channel by channel: trunc(a/255 * b/255 * 255).
    GFXColor operator*(const GFXColor& o) const;
    // Every channel, alpha included, scaled and capped at full intensity; a
    // scale that is not a number gives 0.
    GFXColor operator*(float fScale) const;
    // Every channel times 1/x; only the byte conversion caps the result.
    GFXColor operator/(float fDivisor) const;
    // Scales alpha alone, in place.
    GFXColor& ScaleAF(float fScale);
    // Moves toward the target by t (0 to 1) in whole 1/255 steps, in place;
    // an amount that is not a number leaves the colour.
    GFXColor& FadeToColor(const GFXColor& cTarget, float fAmount);

    // A channel as the graphics API takes it: the byte times 1/255.
    static float ToFloat(uint8 iChannel) { return (float)iChannel * kInverse255; }
    // trunc(f * 255) clamped to 0..255. Far out-of-range values saturate too
    // (200.0 gives 255), and so does not-a-number to 0.
    static uint8 FloatToByte(float f)
    {
        const float fScaled = f * 255.0f;
        if (!(fScaled > 0.0f)) return 0;
        if (fScaled >= 255.0f) return 255;
        return (uint8)(int32)fScaled;
    }

    uint32 iRGBA;

private:
    static uint32 Pack(uint8 r, uint8 g, uint8 b, uint8 a)
    {
        return ((uint32)r << 24) | ((uint32)g << 16) | ((uint32)b << 8) | (uint32)a;
    }
    // Single precision 1/255 (0x3B808081): times 255 it gives each byte back.
    static constexpr float kInverse255 = 1.0f / 255.0f;
};

inline GFXColor GFXColor::operator+(const GFXColor& o) const
{
    uint8 aOut[4];
    for (uint32 i = 0; i < 4; i++)
    {
        const uint32 iShift = 24 - i * 8;
        const uint32 iSum = ((iRGBA >> iShift) & 0xFF) + ((o.iRGBA >> iShift) & 0xFF);
        aOut[i] = (uint8)(iSum > 255 ? 255 : iSum);
    }
    return FromBytes(aOut[0], aOut[1], aOut[2], aOut[3]);
}

inline GFXColor GFXColor::operator*(const GFXColor& o) const
{
    uint8 aOut[4];
    for (uint32 i = 0; i < 4; i++)
    {
        const uint32 iShift = 24 - i * 8;
        aOut[i] = FloatToByte(ToFloat((uint8)(iRGBA >> iShift)) * ToFloat((uint8)(o.iRGBA >> iShift)));
    }
    return FromBytes(aOut[0], aOut[1], aOut[2], aOut[3]);
}

inline GFXColor GFXColor::operator*(float fScale) const
{
    float aOut[4];
    for (uint32 i = 0; i < 4; i++)
    {
        // Capped above only: a not-a-number stays one, and the byte
        // conversion makes it 0.
        const float f = ToFloat((uint8)(iRGBA >> (24 - i * 8))) * fScale;
        aOut[i] = f > 1.0f ? 1.0f : f;
    }
    return GFXColor(aOut[0], aOut[1], aOut[2], aOut[3]);
}

inline GFXColor GFXColor::operator/(float fDivisor) const
{
    const float fInverse = 1.0f / fDivisor;
    return GFXColor(ToFloat(GetRed()) * fInverse, ToFloat(GetGreen()) * fInverse, ToFloat(GetBlue()) * fInverse,
                    ToFloat(GetAlpha()) * fInverse);
}

inline GFXColor& GFXColor::ScaleAF(float fScale)
{
    iRGBA = (iRGBA & 0xFFFFFF00u) | FloatToByte(ToFloat(GetAlpha()) * fScale);
    return *this;
}

inline GFXColor& GFXColor::FadeToColor(const GFXColor& cTarget, float fAmount)
{
    // Not-a-number moves nowhere.
    if (!(fAmount >= 1e-6f)) return *this;
    if (fAmount > 0.999999f)
    {
        iRGBA = cTarget.iRGBA;
        return *this;
    }
    const int32 iStep = (int32)(fAmount * 255.0f);
    uint32 iOut = 0;
    for (uint32 i = 0; i < 4; i++)
    {
        const uint32 iShift = 24 - i * 8;
        const int32 c = (int32)((iRGBA >> iShift) & 0xFF);
        const int32 t = (int32)((cTarget.iRGBA >> iShift) & 0xFF);
        // Truncation toward zero makes fading up and fading down differ by one.
        iOut |= (uint32)(uint8)(c + ((t - c) * iStep) / 255) << iShift;
    }
    iRGBA = iOut;
    return *this;
}

} // namespace EngineCore
} // namespace Torvane
