//------------------------------------------------------------------------------
// A light as the renderer hands it to the graphics device for one draw. The
// renderer owns the record and keeps it alive until the draw returns; the
// device only keeps its address.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXLight
{
public:
    enum LightType : uint16
    {
        kTypePoint = 1,
        kTypeDirectional = 2,
    };
    // The light goes to the device's marked point-light list.
    static const uint16 kFlagMarked = 0x100;

    LightType eType = kTypePoint;
    uint16 iFlags = 0;
    // Position of a point light; the direction a directional light shines in.
    Vector3 vPosition;
    // 1 / range: the attenuation handed to the context.
    float fInverseRange = 0.0f;
    // Already scaled by the light's fade.
    GFXColor cColor;
};

} // namespace EngineCore
} // namespace Torvane
