// Mouse rays as a host makes them: segments, and the ray of a camera
// through a point of its view, with the camera placed to look at a point.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cmath>

namespace QelTest
{
namespace EditionSupport
{

using namespace Torvane::EngineCore;

// The segment from a to b.
inline Ray3 Segment(const Vector3& a, const Vector3& b)
{
    Ray3 o;
    o.oOrigin = a;
    o.oEnd = b;
    return o;
}

// The mouse ray of a camera through the view point (x, y), each -1 to 1:
// from the eye to where that point lies on the far plane.
inline Ray3 MouseRay(const Object* pCamera, float x, float y)
{
    const ObjectCameraAttributes* c =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    return Segment(pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal),
                   c->GetInverseViewProjectionMatrix().TransformVector44(Vector3(x, y, 1.0f)));
}

// Puts a camera at the eye looking at the target with a square view whose
// view scale (twice the tangent of its field of view) is given.
inline void LookAt(Object* p, const Vector3& vEye, const Vector3& vTarget, float fViewScale = 1.0f)
{
    ObjectCameraAttributes* c = static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera));
    c->fFieldOfView = std::atan(fViewScale / 2.0f);
    p->GetTransform().SetTranslation(vEye, Transform::kSpaceGlobal);
    const Vector3 vUp = std::fabs((vTarget - vEye).GetNormalized().y) > 0.99f ? Vector3(0, 0, -1) : Vector3(0, 1, 0);
    p->GetTransform().Target(vTarget, vUp, 1.0f, Transform::kSpaceGlobal);
    p->Update(true);
    c->ComputeMatrices(1.0f, 0.0f);
}

} // namespace EditionSupport
} // namespace QelTest
