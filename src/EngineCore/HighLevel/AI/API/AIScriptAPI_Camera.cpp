//------------------------------------------------------------------------------
// The camera package: an object's camera part, its projection settings and
// full-screen effect settings, its distortion map and mesh, and questions
// about its view (points and spheres in the frustum, points projected to the
// screen and back).
//
// Index:
//   projection     get/setFieldOfView, get/set{Min,Max}ViewDistance,
//                  get/setAspectRatioScale
//   effects        the effect table: blur factors, focus range, distortion
//   distortion     get/setDistortionMapUV{Offset,Scale},
//                  get/setDistortionMapAddressingMode, setDistortionMap,
//                  create/getDistortionMesh, enableDistortionMesh,
//                  setDistortionMeshClear{Flag,Color}
//   view queries   isPointInFrustum, isSphereInFrustum, projectPoint,
//                  unprojectPoint (AIScriptAPIUpdateCameraMatrices first)
//
// A camera whose settings make no projection (a near distance of 0 or less,
// or equal to the far one; a field of view of 0) answers the view queries
// with their failure results: its matrices would hold infinities and NaN.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace Torvane
{
namespace EngineCore
{

// The camera's projection and view from the main output's size, viewport and
// rotation (a camera drawing into a render map takes the aspect 1). An output
// without size, or a viewport narrower than a thousandth, leaves the matrices
// as they were last computed.
void AIScriptAPIUpdateCameraMatrices(Object* pCamera)
{
    ObjectCameraAttributes* c = pCamera ? static_cast<ObjectCameraAttributes*>(
                                              pCamera->GetAttributes(Object::kTypeCamera))
                                        : nullptr;
    const GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    if (!c || !pDevice) return;
    const float fRotation = (float)pDevice->iViewportRotation;
    if (c->GetRenderMap())
    {
        c->ComputeMatrices(1.0f, fRotation);
        return;
    }
    const GFXRenderTarget* pTarget = pDevice->GetMainRenderTarget();
    if (!pTarget) pTarget = pDevice->GetRenderTarget();
    if (!pTarget) return;
    const float W = (float)pTarget->GetWidth(), H = (float)pTarget->GetHeight();
    const float w = pTarget->GetViewportWidth(), h = pTarget->GetViewportHeight();
    if (W == 0.0f || H == 0.0f || !(w >= 0.001f)) return;
    // The device's aspect correction is 1.
    c->ComputeMatrices((H * h) / (w * W) / 1.0f, fRotation);
}

} // namespace EngineCore
} // namespace Torvane

namespace
{

typedef ObjectCameraAttributes Camera;

Camera* ResolveCamera(const QelX::AIVariable& v, Object** ppObject = nullptr)
{
    Object* pObject = ResolveObjectWithPart(v, Object::kTypeCamera);
    if (ppObject) *ppObject = pObject;
    return pObject ? static_cast<Camera*>(pObject->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The camera of a view query, its matrices brought up to date; null for a
// camera whose clip distances make no projection.
Camera* ResolveViewCamera(const QelX::AIVariable& v)
{
    Object* pObject = nullptr;
    Camera* c = ResolveCamera(v, &pObject);
    if (!c) return nullptr;
    if (!(c->fNear > 0.0f) || !(c->fNear != c->fFar) || !std::isfinite(c->fNear) || !std::isfinite(c->fFar))
        return nullptr;
    AIScriptAPIUpdateCameraMatrices(pObject);
    // Other settings can make no projection either (a field of view of 0,
    // an aspect scale of 0): the matrices tell.
    const Matrix44& m = c->GetViewProjectionMatrix();
    const Matrix44& n = c->GetInverseViewProjectionMatrix();
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(m[i]) || !std::isfinite(n[i])) return nullptr;
    return c;
}

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

//------------------------------------------------------------------------------
// The effect table: one getter and one setter per value
//------------------------------------------------------------------------------
enum Clamp : uint8
{
    kClampNone,
    kClampUnit,
    kClampNonNegative,
};

struct Effect
{
    float Camera::*pValue;
    Clamp eClamp;
};

enum EffectIndex
{
    kMotionBlur,
    kVelocityBlur,
    kDepthBlur,
    kFocusMin,
    kFocusMax,
    kDistortion,
    kDistortionAmplitude,
    kDistortionFrequency,
    kDistortionTiling,
    kDistortionMap,
    kDistortionMapAmplitude,
};

const Effect kEffects[] = {
    {&Camera::fMotionBlurFactor, kClampUnit},        {&Camera::fVelocityBlurFactor, kClampUnit},
    {&Camera::fDepthBlurFactor, kClampUnit},         {&Camera::fDepthBlurFocusRangeMin, kClampNonNegative},
    {&Camera::fDepthBlurFocusRangeMax, kClampNonNegative}, {&Camera::fDistortionFactor, kClampUnit},
    {&Camera::fDistortionAmplitude, kClampUnit},     {&Camera::fDistortionFrequency, kClampNone},
    {&Camera::fDistortionTiling, kClampNone},        {&Camera::fDistortionMapFactor, kClampUnit},
    {&Camera::fDistortionMapAmplitude, kClampUnit},
};

int GetEffect(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, EffectIndex e)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return WriteNumber(pOut[0], c ? c->*kEffects[e].pValue : 0.0f);
}

// NaN becomes the lower bound of a clamped value.
int SetEffect(const QelX::AIVariable* pIn, EffectIndex e)
{
    Camera* c = ResolveCamera(pIn[0]);
    if (!c) return 0;
    float f = ReadNumber(pIn[1]);
    if (kEffects[e].eClamp == kClampUnit)
        f = Math::Clamp(f, 0.0f, 1.0f);
    else if (kEffects[e].eClamp == kClampNonNegative)
        f = std::fmax(f, 0.0f);
    c->*kEffects[e].pValue = f;
    return 0;
}

int WriteTwo(QelX::AIVariable* pOut, float a, float b)
{
    pOut[0].SetNumberValue(a);
    pOut[1].SetNumberValue(b);
    return 2;
}

int WriteThree(QelX::AIVariable* pOut, const Vector3& v)
{
    return ScriptBinding::WriteNumbers(pOut, v.x, v.y, v.z);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Projection
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_camera_getFieldOfView(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return WriteNumber(pOut[0], c ? c->fFieldOfView * Math::kRadiansToDegrees : 0.0f);
}

int QelX_AIScriptAPI_camera_setFieldOfView(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->fFieldOfView = ReadNumber(pIn[1]) * Math::kDegreesToRadians;
    return 0;
}

int QelX_AIScriptAPI_camera_getMinViewDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return WriteNumber(pOut[0], c ? c->fNear : 0.0f);
}

int QelX_AIScriptAPI_camera_setMinViewDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->fNear = ReadNumber(pIn[1]);
    return 0;
}

int QelX_AIScriptAPI_camera_getMaxViewDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return WriteNumber(pOut[0], c ? c->fFar : 0.0f);
}

int QelX_AIScriptAPI_camera_setMaxViewDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->fFar = ReadNumber(pIn[1]);
    return 0;
}

int QelX_AIScriptAPI_camera_getAspectRatioScale(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return WriteNumber(pOut[0], c ? c->fAspectRatioScale : 1.0f);
}

int QelX_AIScriptAPI_camera_setAspectRatioScale(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->fAspectRatioScale = ReadNumber(pIn[1]);
    return 0;
}

//------------------------------------------------------------------------------
// Effects
//------------------------------------------------------------------------------
#define QEL_CAMERA_EFFECT_BINDINGS(Name, eIndex)                                                             \
    int QelX_AIScriptAPI_camera_get##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)           \
    {                                                                                                        \
        return GetEffect(pIn, pOut, eIndex);                                                                 \
    }                                                                                                        \
    int QelX_AIScriptAPI_camera_set##Name(int, const QelX::AIVariable* pIn, QelX::AIVariable*)                \
    {                                                                                                        \
        return SetEffect(pIn, eIndex);                                                                       \
    }
QEL_CAMERA_EFFECT_BINDINGS(MotionBlurFactor, kMotionBlur)
QEL_CAMERA_EFFECT_BINDINGS(VelocityBlurFactor, kVelocityBlur)
QEL_CAMERA_EFFECT_BINDINGS(DepthBlurFactor, kDepthBlur)
QEL_CAMERA_EFFECT_BINDINGS(DepthBlurFocusRangeMin, kFocusMin)
QEL_CAMERA_EFFECT_BINDINGS(DepthBlurFocusRangeMax, kFocusMax)
QEL_CAMERA_EFFECT_BINDINGS(DistortionFactor, kDistortion)
QEL_CAMERA_EFFECT_BINDINGS(DistortionAmplitude, kDistortionAmplitude)
QEL_CAMERA_EFFECT_BINDINGS(DistortionFrequency, kDistortionFrequency)
QEL_CAMERA_EFFECT_BINDINGS(DistortionTiling, kDistortionTiling)
QEL_CAMERA_EFFECT_BINDINGS(DistortionMapFactor, kDistortionMap)
QEL_CAMERA_EFFECT_BINDINGS(DistortionMapAmplitude, kDistortionMapAmplitude)
#undef QEL_CAMERA_EFFECT_BINDINGS

//------------------------------------------------------------------------------
// Distortion map and mesh
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_camera_getDistortionMapUVOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return c ? WriteTwo(pOut, c->oDistortionMapUVOffset.x, c->oDistortionMapUVOffset.y) : WriteTwo(pOut, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_camera_setDistortionMapUVOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0]))
        c->oDistortionMapUVOffset.Set(Math::Clamp(ReadNumber(pIn[1]), -64.0f, 64.0f),
                                      Math::Clamp(ReadNumber(pIn[2]), -64.0f, 64.0f));
    return 0;
}

int QelX_AIScriptAPI_camera_getDistortionMapUVScale(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return c ? WriteTwo(pOut, c->oDistortionMapUVScale.x, c->oDistortionMapUVScale.y) : WriteTwo(pOut, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_camera_setDistortionMapUVScale(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0]))
        c->oDistortionMapUVScale.Set(Math::Clamp(ReadNumber(pIn[1]), 0.0f, 64.0f),
                                     Math::Clamp(ReadNumber(pIn[2]), 0.0f, 64.0f));
    return 0;
}

int QelX_AIScriptAPI_camera_getDistortionMapAddressingMode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    return c ? WriteTwo(pOut, (float)c->aDistortionMapAddressingModes[0], (float)c->aDistortionMapAddressingModes[1])
             : WriteTwo(pOut, 0.0f, 0.0f);
}

int QelX_AIScriptAPI_camera_setDistortionMapAddressingMode(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0]))
    {
        c->aDistortionMapAddressingModes[0] = (uint8)ReadIndex(pIn[1]);
        c->aDistortionMapAddressingModes[1] = (uint8)ReadIndex(pIn[2]);
    }
    return 0;
}

// An empty name clears the map whatever its kind; kind 1 names a texture,
// 5 a pixel map, any other kind (or a name that does not load) changes
// nothing.
int QelX_AIScriptAPI_camera_setDistortionMap(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Camera* c = ResolveCamera(pIn[0]);
    if (!c) return 0;
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        c->SetDistortionMapTexture(nullptr);
        return 0;
    }
    const uint8 iKind = (uint8)ReadIndex(pIn[2]);
    if (iKind != Camera::kDistortionMapTexture && iKind != Camera::kDistortionMapPixelMap) return 0;
    const Resource::Type eType =
        iKind == Camera::kDistortionMapTexture ? Resource::kTypeTexture : Resource::kTypePixelMap;
    Resource* p = GetScriptNamedResource(eType, pName);
    if (!p) return 0;
    if (iKind == Camera::kDistortionMapTexture)
        c->SetDistortionMapTexture(static_cast<GFXTexture*>(p));
    else
        c->SetDistortionMapPixelMap(static_cast<GFXPixelMap*>(p));
    p->Release();
    return 0;
}

// The camera holds the new mesh's only reference: replaced, it goes, and
// the handles made on it stop resolving.
int QelX_AIScriptAPI_camera_createDistortionMesh(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Camera* c = ResolveCamera(pIn[0]);
    if (!c) return WriteNil(pOut[0]);
    GFXMesh* pMesh = static_cast<GFXMesh*>(
        Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
    c->SetDistortionMesh(pMesh);
    if (!pMesh) return WriteNil(pOut[0]);
    pMesh->Release();
    return WriteHandle(pOut[0], AIStack::kHandleMesh, pMesh);
}

int QelX_AIScriptAPI_camera_getDistortionMesh(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveCamera(pIn[0]);
    GFXMesh* pMesh = c ? c->GetDistortionMesh() : nullptr;
    return pMesh ? WriteHandle(pOut[0], AIStack::kHandleMesh, pMesh) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_camera_enableDistortionMesh(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->bDistortionMeshEnabled = ReadBoolean(pIn[1]) ? 1 : 0;
    return 0;
}

int QelX_AIScriptAPI_camera_setDistortionMeshClearFlag(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0])) c->bDistortionMeshClear = ReadBoolean(pIn[1]) ? 1 : 0;
    return 0;
}

// Each component times 255, clamped to 0..255 and truncated; NaN gives 0.
int QelX_AIScriptAPI_camera_setDistortionMeshClearColor(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Camera* c = ResolveCamera(pIn[0]))
        for (int i = 0; i < 3; i++)
            c->aDistortionMeshClearColor[i] = (uint8)Math::Clamp(ReadNumber(pIn[1 + i]) * 255.0f, 0.0f, 255.0f);
    return 0;
}

//------------------------------------------------------------------------------
// View queries
//------------------------------------------------------------------------------
// A NaN coordinate fails no plane and counts as inside.
int QelX_AIScriptAPI_camera_isPointInFrustum(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveViewCamera(pIn[0]);
    if (!c) return WriteBoolean(pOut[0], false);
    const Vector3 p = ReadVector(pIn + 1);
    for (const Plane& o : c->GetFrustum().aPlanes)
        if (o.GetDistance(p) < 0.0f) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], true);
}

// A sphere that straddles a plane counts as inside.
int QelX_AIScriptAPI_camera_isSphereInFrustum(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveViewCamera(pIn[0]);
    if (!c) return WriteBoolean(pOut[0], false);
    const Vector3 p = ReadVector(pIn + 1);
    const float r = ReadNumber(pIn[4]);
    for (const Plane& o : c->GetFrustum().aPlanes)
        if (o.GetDistance(p) <= -r) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], true);
}

// x and y from -1 to 1 across the viewport (y up) with the screen's
// rotation undone, and the projected depth.
int QelX_AIScriptAPI_camera_projectPoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveViewCamera(pIn[0]);
    if (!c) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    Vector3 v;
    c->ProjectPoint(v, ReadVector(pIn + 1));
    const int16 iRotation = Kernel::GetInstance()->GetGFXDevice()->iViewportRotation;
    const float x = v.x, y = v.y;
    if (iRotation == 90)
        v.x = -y, v.y = x;
    else if (iRotation == 180)
        v.x = -x, v.y = -y;
    else if (iRotation == -90)
        v.x = y, v.y = -x;
    if (!IsFinite(v)) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    return WriteThree(pOut, v);
}

// The global point that projects to x, y and the depth.
int QelX_AIScriptAPI_camera_unprojectPoint(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Camera* c = ResolveViewCamera(pIn[0]);
    if (!c) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    Vector3 s = ReadVector(pIn + 1);
    const int16 iRotation = Kernel::GetInstance()->GetGFXDevice()->iViewportRotation;
    const float x = s.x, y = s.y;
    if (iRotation == 90)
        s.x = y, s.y = -x;
    else if (iRotation == 180)
        s.x = -x, s.y = -y;
    else if (iRotation == -90)
        s.x = -y, s.y = x;
    Vector3 v;
    if (!c->UnProjectPoint(v, s) || !IsFinite(v)) return WriteNeutralResults(pOut, Neutral::Number, Neutral::Number, Neutral::Number);
    return WriteThree(pOut, v);
}

} // extern "C"
