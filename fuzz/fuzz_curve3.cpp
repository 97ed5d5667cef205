// Evaluates curves of every kind over arbitrary control points (raw floats,
// so NaN and infinities too) and parameters, by index and by arc length, and
// edits them in between. Results must stay defined: no read outside the
// points, and finite points give finite positions.
#include "EngineCore/LowLevel/Core/Curve3.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace Torvane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    Curve3 oCurve;
    oCurve.SetType(pData[0] % 6);
    const bool bGrid = (pData[1] & 1) != 0;
    size_t i = 2;
    auto Next = [&](float& f)
    {
        if (bGrid)
        {
            if (i >= iSize) return false;
            f = ((int)pData[i++] - 128) / 16.0f;
            return true;
        }
        if (i + 4 > iSize) return false;
        std::memcpy(&f, pData + i, 4);
        i += 4;
        return true;
    };
    bool bFinite = true;
    float x, y, z;
    while (oCurve.GetPointCount() < 64 && Next(x) && Next(y) && Next(z))
    {
        bFinite = bFinite && std::isfinite(x) && std::isfinite(y) && std::isfinite(z) &&
                  std::fabs(x) < 1e6f && std::fabs(y) < 1e6f && std::fabs(z) < 1e6f;
        oCurve.AddPoint(Vector3(x, y, z));
    }
    for (int k = 0; k <= 64; k++)
    {
        const float t = (float)k / 64.0f;
        for (bool bByArcLength : {false, true})
        {
            const Vector3 p = oCurve.Evaluate(t, bByArcLength);
            if (bFinite && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) abort();
        }
    }
    float t;
    if (Next(t))
    {
        oCurve.Evaluate(t, true);
        oCurve.Evaluate(t, false);
    }
    oCurve.RemovePointAt(oCurve.GetPointCount() / 2);
    oCurve.SetPointAt(0, Vector3(1, 2, 3));
    oCurve.GetLength();
    oCurve.Evaluate(0.5f, true);
    return 0;
}
