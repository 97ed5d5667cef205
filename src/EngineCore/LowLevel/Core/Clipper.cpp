//------------------------------------------------------------------------------
// Sutherland-Hodgman clipping of one convex polygon by one plane.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Clipper.h"

namespace Torvane
{
namespace EngineCore
{

bool Clipper::ClipPolygon(const Plane& oPlane, const Array<Vector3>& oInput, Array<Vector3>& oOutput)
{
    if (&oInput == &oOutput)
    {
        // Clipping in place: work from a copy, since the output is emptied first.
        const Array<Vector3> oCopy(oInput);
        return ClipPolygon(oPlane, oCopy, oOutput);
    }
    oOutput.RemoveAll(false, true);
    const uint32 iCount = oInput.GetCount();
    if (iCount == 0) return false;
    Vector3 oPrevious = oInput[iCount - 1];
    for (uint32 i = 0; i < iCount; i++)
    {
        const Vector3& oCurrent = oInput[i];
        const float dc = oPlane.GetDistance(oCurrent);
        const float dp = oPlane.GetDistance(oPrevious);
        if (dc > 0.0f)
        {
            if (dp <= 0.0f)
            {
                const Vector3 oEdge = oCurrent - oPrevious;
                oOutput.Add(oCurrent - oEdge * (dc / oPlane.oNormal.Dot(oEdge)));
            }
            oOutput.Add(oCurrent);
        }
        else if (dp > 0.0f)
        {
            const Vector3 oEdge = oPrevious - oCurrent;
            oOutput.Add(oPrevious - oEdge * (dp / oPlane.oNormal.Dot(oEdge)));
        }
        oPrevious = oCurrent;
    }
    return oOutput.GetCount() > 0;
}

} // namespace EngineCore
} // namespace Torvane
