//------------------------------------------------------------------------------
// Cylinder: a and b are the centres of its two caps.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Cylinder
{
public:
    Cylinder() : fRadius(0.0f) {}
    Cylinder(const Vector3& oAIn, const Vector3& oBIn, float fRadiusIn)
        : oA(oAIn), oB(oBIn), fRadius(fRadiusIn)
    {
    }

    Vector3 oA;
    Vector3 oB;
    float fRadius;
};

} // namespace EngineCore
} // namespace Torvane
