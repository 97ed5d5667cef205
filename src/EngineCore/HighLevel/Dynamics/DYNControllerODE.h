//------------------------------------------------------------------------------
// What the dynamics code shares about handing values to the physics library:
// the checks that keep values the library aborts on from reaching it, and
// the conversions of vectors and rotations. The engine's rotation
// (x, y, z, w) is the library's quaternion (-w, x, y, z).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <ode/ode.h>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Torvane
{
namespace EngineCore
{
namespace ODEValues
{

#if defined(__SSE2__)
// x, y, z and 0 in the four lanes.
inline __m128 Load(const Vector3& v)
{
    static_assert(sizeof(Vector3) == 12, "x, y, z in a row");
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)), _mm_load_ss(&v.z));
}
#endif

// x - x is 0 for a finite x and NaN otherwise; NaN spreads through the sum.
// The step checks every body's vectors: no branch per component, all
// components at once where the machine has the vector instructions.
inline bool IsFinite(const Vector3& v)
{
#if defined(__SSE2__)
    const __m128 a = Load(v);
    const __m128 d = _mm_sub_ps(a, a);
    return _mm_movemask_ps(_mm_cmpunord_ps(d, d)) == 0;
#else
    return (v.x - v.x) + (v.y - v.y) + (v.z - v.z) == 0.0f;
#endif
}

// A component above f (NaN is not).
inline bool AnyAbove(const Vector3& v, float f)
{
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpgt_ps(Load(v), _mm_set1_ps(f))) != 0;
#else
    return v.x > f || v.y > f || v.z > f;
#endif
}

// The four at once where the machine has the vector instructions: the step
// checks a rotation or two per body.
inline bool IsFinite(const Quaternion& q)
{
#if defined(__SSE2__)
    static_assert(sizeof(Quaternion) == 16, "x, y, z, w in a row");
    const __m128 v = _mm_loadu_ps(&q.x);
    const __m128 d = _mm_sub_ps(v, v);
    return _mm_movemask_ps(_mm_cmpunord_ps(d, d)) == 0;
#else
    return (q.x - q.x) + (q.y - q.y) + (q.z - q.z) + (q.w - q.w) == 0.0f;
#endif
}

// Every component 0 or -0, tested on the bits without the sign.
inline bool IsZero(const Vector3& v)
{
    uint32 a[3];
    memcpy(&a[0], &v.x, 4);
    memcpy(&a[1], &v.y, 4);
    memcpy(&a[2], &v.z, 4);
    return ((a[0] | a[1] | a[2]) << 1) == 0;
}

// Finite and not zero: the library normalises it.
inline bool IsUsableRotation(const Quaternion& q)
{
    return IsFinite(q) && q.GetSquaredLength() > 0.0f;
}

// Finite and not zero: an axis the library can normalise.
inline bool IsUsableAxis(const Vector3& v)
{
    return IsFinite(v) && !v.IsZero();
}

// How far from the origin a body may go on each axis. The collision space
// aborts the program on geoms beyond about 2.7e8 (and on any that is not
// finite); a single-precision position is meters apart long before that.
const float kWorldLimit = 1e7f;

// Within the limits is finite too: NaN and infinities fail the comparison.
inline bool IsInWorld(const Vector3& v)
{
    return std::fabs(v.x) <= kWorldLimit && std::fabs(v.y) <= kWorldLimit && std::fabs(v.z) <= kWorldLimit;
}

// Each component kept within the world's limits; NaN becomes 0.
inline Vector3 ClampToWorld(const Vector3& v)
{
    Vector3 o;
    for (int i = 0; i < 3; i++)
        o[i] = v[i] > kWorldLimit ? kWorldLimit : (v[i] < -kWorldLimit ? -kWorldLimit : (v[i] == v[i] ? v[i] : 0.0f));
    return o;
}

// A mass distribution the solver stays finite with: the library's own
// check, and a mass and moments not so small that their inverses overflow
// the solver's products.
const double kSmallestMass = 1e-12;

inline bool IsUsableMass(const dMass& m)
{
    const dReal aValues[] = {m.mass, m.I[0], m.I[5], m.I[10]};
    for (dReal f : aValues)
        if (!std::isfinite(f) || !(f >= kSmallestMass)) return false;
    return dMassCheck(&m) != 0;
}

// False, with a warning naming the value, for NaN.
bool Accept(float f, const char* pWhat);
// False, with a warning naming the value, for a value that is not finite.
bool AcceptFinite(float f, const char* pWhat);
// False, with a warning naming the value, for a component that is not
// finite.
bool AcceptFinite(const Vector3& v, const char* pWhat);

inline Vector3 ToVector(const dReal* p)
{
    return Vector3((float)p[0], (float)p[1], (float)p[2]);
}

inline void ToODE(const Quaternion& r, dQuaternion q)
{
    q[0] = -r.w;
    q[1] = r.x;
    q[2] = r.y;
    q[3] = r.z;
}

inline Quaternion FromODE(const dReal* q)
{
    return Quaternion((float)q[1], (float)q[2], (float)q[3], (float)-q[0]);
}

} // namespace ODEValues
} // namespace EngineCore
} // namespace Torvane
