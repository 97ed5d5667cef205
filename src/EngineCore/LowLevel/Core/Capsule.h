//------------------------------------------------------------------------------
// Capsule: the points within radius of the segment a-b.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Capsule
{
public:
    Capsule() : fRadius(0.0f) {}
    Capsule(const Vector3& oAIn, const Vector3& oBIn, float fRadiusIn)
        : oA(oAIn), oB(oBIn), fRadius(fRadiusIn)
    {
    }

    Vector3 oA;
    Vector3 oB;
    float fRadius;
};

} // namespace EngineCore
} // namespace Torvane
