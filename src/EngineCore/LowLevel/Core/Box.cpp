//------------------------------------------------------------------------------
// Box faces and the triangle–box overlap test (Akenine-Möller's separating
// axes: nine edge cross products, the three box axes, the triangle's plane).
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Box.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
bool AxisSeparates(float p0, float p1, float fRadius)
{
    const float fMin = p0 < p1 ? p0 : p1;
    const float fMax = p0 < p1 ? p1 : p0;
    return fMin > fRadius || fMax < -fRadius;
}

bool PlaneBoxOverlap(const Vector3& oNormal, float d, const Vector3& oHalf)
{
    Vector3 oVMin, oVMax;
    for (int i = 0; i < 3; i++)
    {
        if (oNormal[i] > 0.0f)
        {
            oVMin[i] = -oHalf[i];
            oVMax[i] = oHalf[i];
        }
        else
        {
            oVMin[i] = oHalf[i];
            oVMax[i] = -oHalf[i];
        }
    }
    if (oNormal.Dot(oVMin) + d > 0.0f) return false;
    return oNormal.Dot(oVMax) + d >= 0.0f;
}
} // namespace

bool Box::Intersect(const Vector3& oV0, const Vector3& oV1, const Vector3& oV2) const
{
    const Vector3 oCenter = GetCenter();
    const Vector3 h(std::fabs(oMax.x - oMin.x) / 2.0f, std::fabs(oMax.y - oMin.y) / 2.0f,
                    std::fabs(oMax.z - oMin.z) / 2.0f);
    const Vector3 v0 = oV0 - oCenter, v1 = oV1 - oCenter, v2 = oV2 - oCenter;
    const Vector3 e0 = v1 - v0, e1 = v2 - v1, e2 = v0 - v2;

    // Edge e x X: p = e.z·v.y - e.y·v.z; e x Y: p = -e.z·v.x + e.x·v.z;
    // e x Z: p = e.y·v.x - e.x·v.y. Per edge and axis, the two vertices that
    // project apart (the third projects as one of them).
    const Vector3* aEdges[3] = {&e0, &e1, &e2};
    const Vector3* aPairs[3][3][2] = {
        {{&v0, &v2}, {&v0, &v2}, {&v1, &v2}},
        {{&v0, &v2}, {&v0, &v2}, {&v0, &v1}},
        {{&v0, &v1}, {&v0, &v1}, {&v1, &v2}},
    };
    for (int iEdge = 0; iEdge < 3; iEdge++)
    {
        const Vector3& e = *aEdges[iEdge];
        const float fex = std::fabs(e.x), fey = std::fabs(e.y), fez = std::fabs(e.z);
        // e x X
        {
            const Vector3& a = *aPairs[iEdge][0][0];
            const Vector3& b = *aPairs[iEdge][0][1];
            const float p0 = e.z * a.y - e.y * a.z, p1 = e.z * b.y - e.y * b.z;
            if (AxisSeparates(p0, p1, fez * h.y + fey * h.z)) return false;
        }
        // e x Y
        {
            const Vector3& a = *aPairs[iEdge][1][0];
            const Vector3& b = *aPairs[iEdge][1][1];
            const float p0 = -e.z * a.x + e.x * a.z, p1 = -e.z * b.x + e.x * b.z;
            if (AxisSeparates(p0, p1, fez * h.x + fex * h.z)) return false;
        }
        // e x Z
        {
            const Vector3& a = *aPairs[iEdge][2][0];
            const Vector3& b = *aPairs[iEdge][2][1];
            const float p0 = e.y * a.x - e.x * a.y, p1 = e.y * b.x - e.x * b.y;
            if (AxisSeparates(p0, p1, fey * h.x + fex * h.y)) return false;
        }
    }

    // The box's own axes.
    for (int i = 0; i < 3; i++)
    {
        const float fMin = Math::Min(v0[i], v1[i], v2[i]);
        const float fMax = Math::Max(v0[i], v1[i], v2[i]);
        if (fMin > h[i] || fMax < -h[i]) return false;
    }

    const Vector3 oNormal = e0.Cross(e1);
    return PlaneBoxOverlap(oNormal, -oNormal.Dot(v0), h);
}

Plane Box::GetPlane(uint32 iFace, bool bOutward) const
{
    Plane oPlane;
    if (iFace > 5)
    {
        oPlane.oNormal.Set(0.0f, 1.0f, 0.0f);
        oPlane.fD = 0.0f;
        return oPlane;
    }
    // Faces 0-2 lie on max with the normal pointing back in, faces 3-5 on min.
    const int iAxis = (int)(iFace % 3);
    const float fSign = iFace < 3 ? -1.0f : 1.0f;
    oPlane.oNormal[iAxis] = fSign;
    oPlane.fD = iFace < 3 ? oMax[iAxis] : -oMin[iAxis];
    if (bOutward)
    {
        oPlane.oNormal = -oPlane.oNormal;
        oPlane.fD = -oPlane.fD;
    }
    return oPlane;
}

} // namespace EngineCore
} // namespace Torvane
