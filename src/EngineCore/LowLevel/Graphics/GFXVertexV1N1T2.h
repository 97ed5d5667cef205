//------------------------------------------------------------------------------
// A vertex of position, normal and two texture-coordinate pairs, as the
// editor's brush quads and overlays are built.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

struct GFXVertexV1N1T2
{
    Vector3 vPosition;
    Vector3 vNormal;
    Vector2 vTexCoord0;
    Vector2 vTexCoord1;
};

static_assert(sizeof(GFXVertexV1N1T2) == 40, "three, three, two and two floats");

} // namespace EngineCore
} // namespace Torvane
