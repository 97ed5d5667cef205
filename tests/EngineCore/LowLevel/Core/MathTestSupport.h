// Random value makers and tolerance checks shared by the maths tests.
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace QelTest
{
using Torvane::EngineCore::Matrix44;
using Torvane::EngineCore::Quaternion;
using Torvane::EngineCore::Vector3;

// Seeded, so that every run draws the same cases.
class MathRandom
{
public:
    explicit MathRandom(unsigned iSeed) : oEngine(iSeed) {}
    // Needs a <= b, as does Int. The interval here is half-open by definition, whereas Int can
    // return both of its ends.
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(oEngine); }
    int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(oEngine); }
    bool Bool() { return Int(0, 1) == 1; }
    // C++ doesn't fix the order in which the three arguments are evaluated, so a seed repeats its
    // vectors within one build, but another compiler may assign the draws to x, y and z
    // differently.
    Vector3 Vec(float a, float b) { return Vector3(Uniform(a, b), Uniform(a, b), Uniform(a, b)); }
    // Uniform over the unit sphere (normalised Gaussian 4-vector).
    Quaternion UnitQuaternion()
    {
        // A normal distribution may keep a spare value between calls. Since it is local, nothing
        // carries over and the result depends on the engine state alone.
        std::normal_distribution<float> oNormal;
        Quaternion q(oNormal(oEngine), oNormal(oEngine), oNormal(oEngine), oNormal(oEngine));
        return q.Normalize();
    }
    // A magnitude in [a, b] with a random sign.
    float Signed(float a, float b) { return Bool() ? Uniform(a, b) : -Uniform(a, b); }
    // Hands out the engine itself, not a copy, so draws made through it also advance the sequence
    // seen by the other methods.
    std::mt19937& Engine() { return oEngine; }

private:
    std::mt19937 oEngine;
};

inline ::testing::AssertionResult VecNear(const Vector3& a, const Vector3& b, float fTolerance)
{
    // The error is the largest difference in a single component, not the distance between the
    // points.
    const float fError =
        std::fmax(std::fabs(a.x - b.x), std::fmax(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
    if (fError <= fTolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << "), error " << fError;
}

// Equal as rotations: q and -q are the same rotation.
inline ::testing::AssertionResult QuatNear(const Quaternion& a, const Quaternion& b, float fTolerance)
{
    const float fSame = std::fmax(std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y)),
                                  std::fmax(std::fabs(a.z - b.z), std::fabs(a.w - b.w)));
    const float fOpposite = std::fmax(std::fmax(std::fabs(a.x + b.x), std::fabs(a.y + b.y)),
                                      std::fmax(std::fabs(a.z + b.z), std::fabs(a.w + b.w)));
    // The closer of the two signs decides. For (0, 0, 0, 1) and (0, 0, 0, -1), fSame is 2 but
    // fOpposite is 0, so they count as equal.
    if (std::fmin(fSame, fOpposite) <= fTolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", " << b.y
           << ", " << b.z << ", " << b.w << ")";
}

inline ::testing::AssertionResult MatNear(const Matrix44& a, const Matrix44& b, float fTolerance)
{
    for (int i = 0; i < 16; i++)
    {
        // Written as a negated <= so that a NaN element, for which every comparison is false, is
        // reported as a failure.
        if (!(std::fabs(a[i] - b[i]) <= fTolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    }
    return ::testing::AssertionSuccess();
}

// Brute-force feasibility of a bounded convex set given as half-spaces
// a·p <= b (double precision): the set is non-empty exactly when some vertex,
// the meeting point of three of the planes, satisfies every constraint.
struct HalfSpace
{
    // Normal pointing out of the set. With unit length, b is the signed distance of the plane from
    // the origin and a margin added to b is a true distance.
    double a[3];
    double b;
};

// Tries every triple of planes and tests its meeting point against all constraints. Two boxes give
// 12 planes and so 220 triples. The work grows with the fourth power of the count, which suits
// small sets only. Fewer than three planes have no vertex and give false.
inline bool ConvexFeasible(const std::vector<HalfSpace>& aHalfSpaces)
{
    const size_t n = aHalfSpaces.size();
    for (size_t i = 0; i < n; i++)
    {
        for (size_t j = i + 1; j < n; j++)
        {
            for (size_t k = j + 1; k < n; k++)
            {
                const double* r0 = aHalfSpaces[i].a;
                const double* r1 = aHalfSpaces[j].a;
                const double* r2 = aHalfSpaces[k].a;
                const double fDet = r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) -
                                    r0[1] * (r1[0] * r2[2] - r1[2] * r2[0]) +
                                    r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
                // Planes without a single common point have a determinant of 0, such as opposite
                // faces of one box. Skipping them also avoids the division by zero below.
                if (std::fabs(fDet) < 1e-12) continue;
                const double b0 = aHalfSpaces[i].b, b1 = aHalfSpaces[j].b, b2 = aHalfSpaces[k].b;
                // Cramer's rule: x, y and z each come from the determinant in which the matching
                // column is replaced by b0, b1, b2.
                const double x = (b0 * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (b1 * r2[2] - r1[2] * b2) +
                                  r0[2] * (b1 * r2[1] - r1[1] * b2)) /
                                 fDet;
                const double y = (r0[0] * (b1 * r2[2] - r1[2] * b2) - b0 * (r1[0] * r2[2] - r1[2] * r2[0]) +
                                  r0[2] * (r1[0] * b2 - b1 * r2[0])) /
                                 fDet;
                const double z = (r0[0] * (r1[1] * b2 - b1 * r2[1]) - r0[1] * (r1[0] * b2 - b1 * r2[0]) +
                                  b0 * (r1[0] * r2[1] - r1[1] * r2[0])) /
                                 fDet;
                bool bInside = true;
                for (const HalfSpace& h : aHalfSpaces)
                {
                    // The vertex lies on three of these planes, and rounding can put it slightly
                    // outside them. The slack of 1e-9 absorbs that and stays far below the 1e-3
                    // margin used by the box test.
                    if (h.a[0] * x + h.a[1] * y + h.a[2] * z > h.b + 1e-9)
                    {
                        bInside = false;
                        break;
                    }
                }
                if (bInside) return true;
            }
        }
    }
    return false;
}

// The six half-spaces of an oriented box, each pushed out by fMargin.
inline void AddBoxHalfSpaces(std::vector<HalfSpace>& aOut, const Vector3& oCenter, const Vector3 aAxes[3],
                             const Vector3& oHalf, double fMargin)
{
    for (int i = 0; i < 3; i++)
    {
        const Vector3& u = aAxes[i];
        // Position of the centre along the axis, computed in double so that float rounding doesn't
        // blur the small margin. The axis must have unit length for oHalf and fMargin to be
        // distances.
        const double c = (double)u.x * oCenter.x + (double)u.y * oCenter.y + (double)u.z * oCenter.z;
        aOut.push_back({{u.x, u.y, u.z}, c + oHalf[i] + fMargin});
        // The lower face u·p >= c - h, negated to fit the <= form. With c = 2, h = 1 and no margin
        // the pair reads u·p <= 3 and -u·p <= -1, so the slab runs from 1 to 3. A negative margin
        // narrows it from both sides.
        aOut.push_back({{-u.x, -u.y, -u.z}, -c + oHalf[i] + fMargin});
    }
}

} // namespace QelTest
