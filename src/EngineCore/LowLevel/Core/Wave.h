//------------------------------------------------------------------------------
// Small periodic function of time (constant, sine, triangle, square, saws)
// driving HUD and material modifiers. Its byte form is the seven fields in
// order, 20 bytes, little-endian.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

class Wave
{
public:
    static constexpr uint32 kByteSize = 20;

    // Other type values evaluate to the base alone.
    enum Type : uint8
    {
        kTypeConstant = 0,
        kTypeSine = 1,
        kTypeTriangle = 2,
        kTypeSquare = 3,
        kTypeSawUp = 4,
        kTypeSawDown = 5,
        kTypeSineProduct = 6
    };

    Wave()
        : iType(kTypeConstant), iReserved0(0), iReserved1(0), fBase(0.0f), fAmplitude(0.0f), fPhase(0.0f),
          fFrequency(0.0f)
    {
    }

    float Evaluate(float fTime) const
    {
        // fmod keeps the sign of its argument: before phase 0 the position
        // runs in (-1, 0], as callers of the saws expect.
        const float p = std::fmod(fPhase + fTime * fFrequency, 1.0f);
        return fBase + fAmplitude * Shape(p);
    }

    float Shape(float p) const
    {
        switch (iType)
        {
        case kTypeConstant:
            return 1.0f;
        case kTypeSine:
            return std::sin(2.0f * Math::kPi * p);
        case kTypeTriangle:
            return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        case kTypeSquare:
            return p < 0.5f ? 1.0f : -1.0f;
        case kTypeSawUp:
            return p;
        case kTypeSawDown:
            return 1.0f - p;
        case kTypeSineProduct:
            return std::sin(2.0f * Math::kPi * p) * std::sin(4.0f * Math::kPi * p) *
                   std::sin(20.0f * Math::kPi * p);
        default:
            return 0.0f;
        }
    }

    void WriteBytes(uint8* p) const
    {
        p[0] = iType;
        p[1] = iReserved0;
        p[2] = (uint8)iReserved1;
        p[3] = (uint8)(iReserved1 >> 8);
        Math::WriteFloatLE(p + 4, fBase);
        Math::WriteFloatLE(p + 8, fAmplitude);
        Math::WriteFloatLE(p + 12, fPhase);
        Math::WriteFloatLE(p + 16, fFrequency);
    }
    void ReadBytes(const uint8* p)
    {
        iType = p[0];
        iReserved0 = p[1];
        iReserved1 = (uint16)(p[2] | (p[3] << 8));
        fBase = Math::ReadFloatLE(p + 4);
        fAmplitude = Math::ReadFloatLE(p + 8);
        fPhase = Math::ReadFloatLE(p + 12);
        fFrequency = Math::ReadFloatLE(p + 16);
    }

    uint8 iType;
    // Kept with the wave in its byte form; evaluation ignores them.
    uint8 iReserved0;
    uint16 iReserved1;
    float fBase;
    float fAmplitude;
    float fPhase;
    float fFrequency;
};

} // namespace EngineCore
} // namespace Torvane
