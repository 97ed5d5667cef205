//------------------------------------------------------------------------------
// Convex polygon clipping against a plane (shadow volumes).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Clipper
{
public:
    // Keeps the part on the positive side; a point exactly on the plane
    // counts as outside. The output is emptied first (its storage kept);
    // true when it holds at least one point.
    static bool ClipPolygon(const Plane& oPlane, const Array<Vector3>& oInput, Array<Vector3>& oOutput);
};

} // namespace EngineCore
} // namespace Torvane
