//------------------------------------------------------------------------------
// One drawn vegetation instance (a grass blade): its placement, then its
// colour. The terrain fills arrays of them each frame and the device draws
// them with DrawGrass.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

struct GFXEntityAnchor
{
    // Position, orientation and size of the blade: axes as the first three
    // columns, the position as the fourth.
    Matrix44 mPlacement;
    GFXColor cColor;
};

static_assert(sizeof(GFXEntityAnchor) == 68, "an anchor is 16 floats and a colour");

} // namespace EngineCore
} // namespace Torvane
