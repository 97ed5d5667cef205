//------------------------------------------------------------------------------
// The editor overlay's object helpers: substitute shapes for the objects that
// have no geometry of their own, the extra displays of selected objects, the
// navigation mesh and paths, the sectors and the object tags.
//
// Index:
//   shared steps          helper state, wire spheres, the attribute walk
//   attribute passes      Draw...Objects, one per kind
//   per-kind helpers      camera, helper box, group, occluder, reflector,
//                         collider, projector, light, sensor, sfx
//   selected objects      bounding volumes, sound attenuation, skeleton,
//                         rigid body
//   scene-wide displays   navigation, sectors, tags
//
// Some helpers draw at once with the overlay's internal meshes and materials,
// others only queue lines, spheres, boxes and texts that Draw processes later
// in the same frame. A selected object (edition data with bit 0 set) shows
// brighter or opaque, an unselected one dimmer.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Queued helper colours.
const GFXColor kOccluderSelected(0xff00ffffu);
// The values read as red, green, blue and opacity from the high byte down: the X, Y and Z axis
// colours have 0xff in the first, second and third byte. Some pairs dim by halving the last byte,
// 0xff to 0x80, the occluder pair by darker colour bytes.
const GFXColor kOccluderUnselected(0x640064ffu);
const GFXColor kReflectorSelected(0x2020ffffu);
const GFXColor kReflectorUnselected(0x2020ff80u);
const GFXColor kColliderColor(0x804040ffu);
const GFXColor kProjectorSelected(0x20ff20ffu);
const GFXColor kProjectorUnselected(0x20ff2080u);
const GFXColor kSensorSelected(0xff00ffffu);
const GFXColor kSensorUnselected(0xff00ff80u);
const GFXColor kBoundingBoxColor(0x008080ffu);
const GFXColor kBoneColor(0xff00ffffu);
const GFXColor kAxisXColor(0xff0000ffu);
const GFXColor kAxisYColor(0x00ff00ffu);
const GFXColor kAxisZColor(0x0000ffffu);
const GFXColor kBodyMovingColor(0x40ff4088u);
const GFXColor kBodyIdleColor(0xff404088u);
const GFXColor kBodyJointColor(0x40ff40ffu);
const GFXColor kNavPathColor(0xff00ffffu);
const GFXColor kLabelColor(0xffffffffu);
const GFXColor kColliderAmbient(0x302020ffu);
const GFXColor kReflectorAmbient(0x202030ffu);

// The label size is handed to the text queue. The dim opacity marks an unselected object, and the
// solid opacity fills a body so that its outline still shows through.
const float kLabelSize = 0.025f;
const float kDimOpacity = 0.5f;
const float kSolidOpacity = 0.25f;
// This is the size of the stack array in DrawNavMesh, which flushes as soon as the array is full.
// Raising it costs 12 more bytes of stack per point, with three floats to a position.
const uint32 kNavPointBatch = 64;
// A pose joint with this parent index is a root. DrawObjectSkeleton queues no bone for it.
const uint8 kNoParentJoint = 255;
// This value shares a switch in DrawSensorObject with the box and sphere shape constants, so it
// must stay different from both of them or the switch no longer compiles.
const uint8 kSensorShapeCylinder = 3;

// One of the five walks over the navigation nodes: the nodes whose selection
// and flag bits give the wanted answers, in one colour and point size.
struct NavPointWalk
{
    // This is compared first. In a walk for selected nodes the two flag fields are not looked at,
    // which is why the first row leaves them at zero.
    bool bSelected;
    // Only the bits in this mask take part in the comparison; a node's other flag bits do not
    // influence the walk.
    uint16 iFlagMask;
    // This must be a subset of the mask. A bit set here but not in the mask could never match, and
    // the walk would find no node.
    uint16 iFlagValue;
    GFXColor cColor;
    float fPointSize;
};
// The masks rank the states so that a node falls into exactly one walk: selected, then occupied,
// then disabled, then border or plain. A node that is both occupied and border matches the second
// row only, since the last two rows ask for a clear occupied bit. A new row must keep this
// exclusion, or nodes are drawn twice.
const NavPointWalk kNavPointWalks[] = {
    {true, 0, 0, GFXColor(0xff0000ffu), 5.0f},
    {false, SceneNavigationManager::kFlagOccupied, SceneNavigationManager::kFlagOccupied, GFXColor(0xff00ffffu), 7.0f},
    {false, SceneNavigationManager::kFlagOccupied | SceneNavigationManager::kFlagDisabled,
     SceneNavigationManager::kFlagDisabled, GFXColor(0x404040ffu), 3.0f},
    {false,
     SceneNavigationManager::kFlagOccupied | SceneNavigationManager::kFlagDisabled | SceneNavigationManager::kFlagBorder,
     0, GFXColor(0xffff00ffu), 3.0f},
    {false,
     SceneNavigationManager::kFlagOccupied | SceneNavigationManager::kFlagDisabled | SceneNavigationManager::kFlagBorder,
     SceneNavigationManager::kFlagBorder, GFXColor(0x00ff00ffu), 5.0f},
};

// An object without edition data counts as unselected. The pointer itself is not tested, so
// callers pass an object they have already checked.
bool IsSelected(const Object* p)
{
    const ObjectEditionData* pData = p->GetEditionData();
    return pData && (pData->GetFlags() & ObjectEditionData::kFlagSelected) != 0;
}

// The cast is unchecked: iType must be the kind that belongs to T, or the caller reads the
// attributes as the wrong class. The helpers test the returned pointer before they use it.
template <class T> T* Part(const Object* p, uint32 iType)
{
    return static_cast<T*>(p->GetAttributes(iType));
}

// Unlike Part this accepts a null object, so a scene without an active camera simply gives no
// camera attributes.
ObjectCameraAttributes* CameraPart(const Object* p)
{
    return p ? Part<ObjectCameraAttributes>(p, Object::kTypeCamera) : nullptr;
}

// A null scene, or one without an edition manager, answers false, which makes the passes leave
// before they touch the device.
bool IsDisplayed(const Scene* pScene, uint32 iFilter)
{
    const SceneEditionManager* pEditor = pScene ? pScene->GetEditionManager() : nullptr;
    return pEditor && pEditor->TestDisplayFilter(iFilter);
}

// Normalised screen coordinates of a world point.
Vector2 ProjectToScreen(const ObjectCameraAttributes& oCamera, const Vector3& v)
{
    Vector3 o;
    oCamera.ProjectPoint(o, v);
    // The third component of the projection is dropped, so a caller has to reject points outside
    // the view beforehand. The label code does so with IsInsideFrustum.
    return Vector2(o.x, o.y);
}

// True when the point lies on the inner side of each of the six planes.
bool IsInsideFrustum(const Frustum& oFrustum, const Vector3& v)
{
    // A single negative distance is enough to reject the point, while a point exactly on a plane
    // has distance zero and still counts as inside.
    for (const Plane& oPlane : oFrustum.aPlanes)
        if (oPlane.GetDistance(v) < 0.0f) return false;
    return true;
}

// The point is taken by value because LocalToGlobal works in place; the caller's own vector stays
// as it was. Scale is applied here, in contrast to the body variants below.
Vector3 ToGlobalPoint(const Object* p, Vector3 v)
{
    p->GetTransform().LocalToGlobal(v, true, true, true, false);
    return v;
}

// Body-local positions: translation and rotation without scale, as the
// physics world places the body.
Vector3 ToBodyGlobalPoint(const Object* p, Vector3 v)
{
    p->GetTransform().LocalToGlobal(v, true, true, false, false);
    return v;
}

// Only the rotation is applied. A direction must not pick up the object's position, and without
// scale it keeps its length, so the joint axes are drawn at the length the caller multiplies in.
Vector3 ToBodyGlobalDirection(const Object* p, Vector3 v)
{
    p->GetTransform().LocalToGlobal(v, false, true, false, false);
    return v;
}

// The unit vector of a capsule's axis byte: 0 X, 1 Y, anything else Z.
Vector3 CapsuleAxis(uint8 iAxis)
{
    if (iAxis == 0) return Vector3(1.0f, 0.0f, 0.0f);
    if (iAxis == 1) return Vector3(0.0f, 1.0f, 0.0f);
    return Vector3(0.0f, 0.0f, 1.0f);
}

// The eight corners of a box, corner i taking the maximum on x, y, z for
// bits 1, 2 and 4, and its twelve edges by corner index.
void BoxCorners(const Vector3& vMin, const Vector3& vMax, Vector3 aCorners[8])
{
    // Corner 5 is binary 101 and so takes the maximum on x and z and the minimum on y. The edge
    // table depends on this numbering.
    for (uint32 i = 0; i < 8; i++)
        aCorners[i] = Vector3((i & 1) ? vMax.x : vMin.x, (i & 2) ? vMax.y : vMin.y, (i & 4) ? vMax.z : vMin.z);
}
// The two ends of an edge differ in exactly one bit of the corner index, hence along one axis. The
// first four edges go round the minimum z face, the next four round the maximum z face, and the
// last four join the two.
const uint8 kBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

} // namespace

//------------------------------------------------------------------------------
// Shared steps
//------------------------------------------------------------------------------
void RendererEditionManager::BeginHelperDraw()
{
    // The lights are removed before each helper mesh, so a light set up earlier does not outlive a
    // call of DrawHelperMesh. Code that needs lighting has to set it up afterwards and draw by
    // another route, as the collider pass does.
    GFXDevice* pDevice = pRenderer->GetDevice();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, false);
    pDevice->RemoveAllLights();
}

// The device state is set again for every mesh, so helpers can be called in any order. Only subset
// 0 is drawn; a mesh with several subsets needs its own loop, as in DrawCameraObject. The inverse
// is optional and must belong to the matrix when it is given.
void RendererEditionManager::DrawHelperMesh(InternalMesh eMesh, GFXMaterial* pMaterial, const Matrix44& m,
                                            const Matrix44* pInverse)
{
    BeginHelperDraw();
    DrawInternalMeshSubset(eMesh, 0, pMaterial, m, pInverse);
}

void RendererEditionManager::DrawWireSphere(const Vector3& vCentre, const Vector3& vScale, GFXMaterial* pMaterial)
{
    // Three great circles, in the YZ, XZ and XY planes.
    static const Quaternion aTurns[3] = {Quaternion(0.0f, -0.70710678f, 0.0f, 0.70710678f),
                                         Quaternion(0.70710678f, 0.0f, 0.0f, 0.70710678f), Quaternion()};
    // The components are x, y, z, w, and 0.7071 is both the sine and the cosine of 45 degrees,
    // which makes a quarter turn. The circle mesh lies in XY: the turn about Y brings it into YZ,
    // the turn about X into XZ, and the last one leaves it alone.
    for (const Quaternion& q : aTurns)
    {
        Matrix44 m;
        m.CreateTransfo(vCentre, q, vScale);
        DrawHelperMesh(kMeshCircle, pMaterial, m);
    }
}

void RendererEditionManager::BeginAttributePass()
{
    // In contrast to BeginHelperDraw this leaves the lights alone and empties the skinning
    // matrices, so that bone matrices from an earlier skinned draw are not there when the rigid
    // helper shapes are drawn.
    GFXDevice* pDevice = pRenderer->GetDevice();
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, false);
    pDevice->aSkinningMatrices.RemoveAll(false);
}

// Walks the scene's visible objects of the kind that the view holds, past the
// active camera unless asked otherwise.
template <class F>
static void ForEachShownObject(const Renderer* pRenderer, Scene* pScene, uint32 iType, bool bWithActiveCamera, F f)
{
    // The scene is dereferenced without a test; the passes check it first. The active camera may
    // be null, in which case the comparison below excludes no object.
    const Object* pActiveCamera = pScene->GetActiveCamera();
    SceneObjectIterator it(pScene);
    for (Object* p = it.GetFirstObject(iType); p; p = it.GetNextObject())
    {
        // The three tests run before the callback, so the helpers need not test visibility or the
        // frustum themselves. A helper called directly, outside a pass, skips these tests.
        if (!p->IsVisible()) continue;
        if (!bWithActiveCamera && p == pActiveCamera) continue;
        if (!pRenderer->IsInFrustum(p)) continue;
        f(p);
    }
}

//------------------------------------------------------------------------------
// Attribute passes
//------------------------------------------------------------------------------
#define QEL_ATTRIBUTE_PASS(Pass, Filter, Type, WithActiveCamera, Helper)                                    \
    bool RendererEditionManager::Pass(Scene* pIn)                                                            \
    {                                                                                                        \
        if (!pIn || !pRenderer || !IsDisplayed(pIn, SceneEditionManager::Filter)) return true;              \
        BeginAttributePass();                                                                                \
        ForEachShownObject(pRenderer, pIn, Type, WithActiveCamera, [this](Object* p) { Helper(p); });       \
        return true;                                                                                         \
    }

// Each line defines one pass method from its name, display filter, object kind and per-object
// helper. The pass reports true even when the filter is off or the scene is null, so a false
// result cannot be used to detect a skipped pass. The second line passes kind 0 and is the only
// one that keeps the active camera in the walk.
QEL_ATTRIBUTE_PASS(DrawCameraObjects, kDisplayCameras, Object::kTypeCamera, false, DrawCameraObject)
QEL_ATTRIBUTE_PASS(DrawHelperObjects, kDisplayObjectsWithoutAttributes, 0, true, DrawHelperObject)
QEL_ATTRIBUTE_PASS(DrawLightObjects, kDisplayLights, Object::kTypeLight, false, DrawLightObject)
QEL_ATTRIBUTE_PASS(DrawSensorObjects, kDisplaySensors, Object::kTypeSensor, false, DrawSensorObject)
QEL_ATTRIBUTE_PASS(DrawGroupObjects, kDisplayGroups, Object::kTypeGroup, false, DrawGroupObject)
QEL_ATTRIBUTE_PASS(DrawOccluderObjects, kDisplayOccluders, Object::kTypeOccluder, false, DrawOccluderObject)
QEL_ATTRIBUTE_PASS(DrawSfxObjects, kDisplaySfx, Object::kTypeSfx, false, DrawSfxObject)
QEL_ATTRIBUTE_PASS(DrawProjectorObjects, kDisplayProjectors, Object::kTypeProjector, false, DrawProjectorObject)

#undef QEL_ATTRIBUTE_PASS

bool RendererEditionManager::DrawColliderObjects(Object* pCamera, Scene* pIn)
{
    if (!pIn || !pRenderer || !IsDisplayed(pIn, SceneEditionManager::kDisplayColliders)) return true;
    BeginAttributePass();
    // The order matters: the default light comes after the pass has begun and before the walk, and
    // the ambient colour is set once for the whole walk instead of once per collider.
    SetupDefaultLight();
    pRenderer->GetDevice()->cAmbientLight = kColliderAmbient;
    ForEachShownObject(pRenderer, pIn, Object::kTypeCollider, false,
                       [this, pCamera](Object* p) { DrawColliderObject(pCamera, p); });
    return true;
}

bool RendererEditionManager::DrawReflectorObjects(Object* pCamera, Scene* pIn)
{
    if (!pIn || !pRenderer || !IsDisplayed(pIn, SceneEditionManager::kDisplayReflectors)) return true;
    BeginAttributePass();
    SetupDefaultLight();
    pRenderer->GetDevice()->cAmbientLight = kReflectorAmbient;
    // The walk calls the lambda before it returns, so capturing the camera pointer by value is
    // enough. DrawReflectorObject takes it for the sake of the signature and does not use it.
    ForEachShownObject(pRenderer, pIn, Object::kTypeReflector, false,
                       [this, pCamera](Object* p) { DrawReflectorObject(pCamera, p); });
    return true;
}

//------------------------------------------------------------------------------
// Per-kind helpers
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawCameraObject(Object* pObject)
{
    GFXMesh* pMesh = aInternalMeshes[kMeshCameraGizmo];
    if (!pObject || !pRenderer || !pMesh) return true;
    const bool bSelected = IsSelected(pObject);
    // A selected camera gets the grey material at full opacity, an unselected one the black
    // material made half transparent below.
    GFXMaterial* pMaterial = aInternalMaterials[bSelected ? kMaterialFlatDarkGrey : kMaterialBlack];
    if (!pMaterial) return true;
    // The internal materials are shared with the other helpers, so what is changed here has to be
    // undone before returning. Depth writing is off while the gizmo is see-through, so that it
    // does not hide what is drawn behind it later.
    if (!bSelected)
    {
        pMaterial->SetOpacity(kDimOpacity);
        pMaterial->SetUseDepthWrite(false);
    }
    const Transform& t = pObject->GetTransform();
    Matrix44 m;
    m.CreateTransfo(t.GetTranslation(Transform::kSpaceGlobal), t.GetRotation(Transform::kSpaceGlobal), 0.5f);
    BeginHelperDraw();
    // The subsets are drawn directly after a single BeginHelperDraw, because DrawHelperMesh would
    // draw subset 0 only.
    for (uint32 i = 0; i < pMesh->GetSubsetCount(); i++) DrawInternalMeshSubset(kMeshCameraGizmo, i, pMaterial, m);
    if (!bSelected)
    {
        // No return may be added between the change above and this point, or later users of the
        // black material would draw half transparent and without depth writes.
        pMaterial->SetUseDepthWrite(true);
        pMaterial->SetOpacity(1.0f);
    }
    return true;
}

bool RendererEditionManager::DrawHelperObject(Object* pObject)
{
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatYellow];
    if (!pObject || !pRenderer || !pMaterial || !pScene) return true;
    // The on-screen size is computed for the active camera of the manager's own scene. Without a
    // camera the size starts at zero and the lower limit below takes over.
    Object* pActiveCamera = pScene->GetActiveCamera();
    const Transform& t = pObject->GetTransform();
    const Vector3 vPosition = t.GetTranslation(Transform::kSpaceGlobal);
    // A constant size on the screen, whatever the distance.
    const float fSize = pActiveCamera ? ComputeGlobalSize(pActiveCamera, vPosition, 0.015f) : 0.0f;
    const Quaternion q = t.GetRotation(Transform::kSpaceGlobal);
    // The lower limit keeps the matrix invertible: 1 / s stays at or below 1000 even when there is
    // no camera or the computed size is zero. Written this way round, the test also turns a NaN
    // size into 0.001.
    const float s = fSize > 0.001f ? fSize : 0.001f;
    Matrix44 m, mInverse;
    m.CreateTransfo(vPosition, q, s);
    // A turn and one scale undo with the opposite turn and the inverse scale,
    // which then take the placement back: no general inversion per helper.
    mInverse.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), q.GetConjugate(), 1.0f / s);
    // The inverse maps a world point p to L * (p - t), with L the part built above and t the
    // position, so its last column is -L * t. With s = 0.5, no turn and t = (2, 0, 0), L doubles
    // and the column is (-4, 0, 0); the world point (2.5, 0, 0) then comes back as (1, 0, 0).
    mInverse.SetColumn(3, -mInverse.TransformVector33(vPosition));
    pMaterial->SetOpacity(IsSelected(pObject) ? 1.0f : kDimOpacity);
    DrawHelperMesh(kMeshHelperBox, pMaterial, m, &mInverse);
    // The yellow material is shared with the dynamic lights' helper, so it goes back to opaque.
    pMaterial->SetOpacity(1.0f);
    return true;
}

bool RendererEditionManager::DrawGroupObject(Object* pObject)
{
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatGreen];
    if (!pObject || !pRenderer || !pMaterial) return true;
    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    // Selection changes the circles only. The ball drawn after them has the same 0.1 scale and
    // keeps the fixed quarter opacity, so that the circles stay readable over it.
    pMaterial->SetOpacity(IsSelected(pObject) ? 1.0f : kDimOpacity);
    DrawWireSphere(vPosition, Vector3(0.1f, 0.1f, 0.1f), pMaterial);
    pMaterial->SetOpacity(kSolidOpacity);
    Matrix44 m;
    m.CreateTransfo(vPosition, Quaternion(), 0.1f);
    DrawHelperMesh(kMeshSphere, pMaterial, m);
    pMaterial->SetOpacity(1.0f);
    return true;
}

bool RendererEditionManager::DrawOccluderObject(Object* pObject)
{
    // The kind is tested before the attributes are fetched, since Part casts without a check.
    if (!pObject || !pObject->HasAttributes(Object::kTypeOccluder)) return true;
    const ObjectOccluderAttributes* pOccluder = Part<ObjectOccluderAttributes>(pObject, Object::kTypeOccluder);
    if (!pOccluder) return true;
    const GFXColor c = IsSelected(pObject) ? kOccluderSelected : kOccluderUnselected;
    const Matrix44& m = pObject->GetTransform().GetGlobalMatrix();
    // The outline is queued per triangle, so an edge shared by two triangles is queued twice. The
    // lines need no material, and hence this helper does not test the internal materials.
    for (uint32 i = 0; i < pOccluder->GetTriangleCount(); i++)
    {
        const ObjectOccluderAttributes::Triangle& o = pOccluder->GetTriangleAt(i);
        const Vector3 a = m.TransformVector34(o.a);
        const Vector3 b = m.TransformVector34(o.b);
        const Vector3 d = m.TransformVector34(o.c);
        QueryDraw3DLine(a, b, c);
        QueryDraw3DLine(b, d, c);
        QueryDraw3DLine(a, d, c);
    }
    return true;
}

bool RendererEditionManager::DrawReflectorObject(Object*, Object* pObject)
{
    if (!pObject) return true;
    const Transform& t = pObject->GetTransform();
    // The scale serves as half extents of a rectangle in the object's local XY plane. A scale of 3
    // on x and 1 on y gives corners at plus or minus 3 and plus or minus 1 before the matrix is
    // applied.
    const float sx = t.oScale.x, sy = t.oScale.y;
    const Matrix44& m = t.GetGlobalMatrix();
    const Vector3 aCorners[4] = {m.TransformVector34(Vector3(-sx, -sy, 0.0f)),
                                 m.TransformVector34(Vector3(-sx, sy, 0.0f)),
                                 m.TransformVector34(Vector3(sx, sy, 0.0f)),
                                 m.TransformVector34(Vector3(sx, -sy, 0.0f))};
    const GFXColor c = IsSelected(pObject) ? kReflectorSelected : kReflectorUnselected;
    // The corners are listed in order round the rectangle, so each one joins the next, and the
    // remainder closes the outline from corner 3 back to corner 0.
    for (uint32 i = 0; i < 4; i++) QueryDraw3DLine(aCorners[i], aCorners[(i + 1) % 4], c);
    return true;
}

bool RendererEditionManager::DrawColliderObject(Object* pCamera, Object* pObject)
{
    if (!pObject || !pRenderer) return true;
    const ObjectColliderAttributes* pCollider = Part<ObjectColliderAttributes>(pObject, Object::kTypeCollider);
    // A collider whose flag bit 0 is clear asks for the wire form, which this
    // device refuses: such a collider shows nothing. An object without a
    // collider part (the scene editor's face preview) has no such bit and
    // shows solid.
    const bool bWireframe = pCollider && (pCollider->GetFlags() & 1) == 0;
    // The colour is the same for selected and unselected colliders. The collider part may be null
    // here, since it was needed only to choose the form.
    pRenderer->DrawShapeObjectGeometry(pCamera, pObject, kColliderColor, bWireframe, false, true, false, false, 3.0f,
                                       nullptr);
    return true;
}

bool RendererEditionManager::DrawProjectorObject(Object* pObject)
{
    const ObjectProjectorAttributes* pProjector =
        pObject ? Part<ObjectProjectorAttributes>(pObject, Object::kTypeProjector) : nullptr;
    if (!pProjector) return true;
    // A corner is found as the point where three planes meet: the near or far plane with two
    // neighbouring side planes. The corners are used with the object's global position as they
    // are, without another transform.
    const Plane* p = pProjector->GetFrustum().aPlanes;
    const Plane& oNear = p[Frustum::kPlaneNear];
    const Plane& oFar = p[Frustum::kPlaneFar];
    // The pairs run bottom left, bottom right, top right, top left. Neighbouring entries share a
    // side plane, which is what lets the loops below join corner k to k + 1 without drawing
    // diagonals.
    const Plane* aSides[4][2] = {{&p[Frustum::kPlaneBottom], &p[Frustum::kPlaneLeft]},
                                 {&p[Frustum::kPlaneBottom], &p[Frustum::kPlaneRight]},
                                 {&p[Frustum::kPlaneTop], &p[Frustum::kPlaneRight]},
                                 {&p[Frustum::kPlaneTop], &p[Frustum::kPlaneLeft]}};
    Vector3 aNear[4], aFar[4];
    // The eight corners are computed before the first line is queued, so a failed intersection
    // leaves no half-drawn frustum.
    for (uint32 k = 0; k < 4; k++)
    {
        // A frustum whose planes meet in no point (a degenerate projection)
        // has no corners to show.
        if (!oNear.ComputeIntersectionPoint(*aSides[k][0], *aSides[k][1], aNear[k]) ||
            !oFar.ComputeIntersectionPoint(*aSides[k][0], *aSides[k][1], aFar[k]))
            return true;
    }
    const GFXColor c = IsSelected(pObject) ? kProjectorSelected : kProjectorUnselected;
    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    // The sum halved is the midpoint, so these lines stop halfway to the near plane. From a
    // position at the origin to a near corner at z = -2 the line ends at z = -1.
    for (uint32 k = 0; k < 4; k++) QueryDraw3DLine(vPosition, (vPosition + aNear[k]) * 0.5f, c);
    for (uint32 k = 0; k < 4; k++) QueryDraw3DLine(aNear[k], aNear[(k + 1) % 4], c);
    for (uint32 k = 0; k < 4; k++) QueryDraw3DLine(aFar[k], aFar[(k + 1) % 4], c);
    for (uint32 k = 0; k < 4; k++) QueryDraw3DLine(aNear[k], aFar[k], c);
    return true;
}

bool RendererEditionManager::DrawLightObject(Object* pObject)
{
    const ObjectLightAttributes* pLight = pObject ? Part<ObjectLightAttributes>(pObject, Object::kTypeLight) : nullptr;
    if (!pLight || !pRenderer) return true;
    const bool bDynamic = (pLight->GetFlags() & ObjectLightAttributes::kFlagDynamic) != 0;
    GFXMaterial* pMaterial = aInternalMaterials[bDynamic ? kMaterialFlatYellow : kMaterialFlatOrange];
    if (!pMaterial) return true;
    const Transform& t = pObject->GetTransform();
    const Vector3 vPosition = t.GetTranslation(Transform::kSpaceGlobal);
    const Quaternion qRotation = t.GetRotation(Transform::kSpaceGlobal);
    // The opacity is set once for the whole helper and put back after the switch, so the cases
    // must leave with break and not return.
    pMaterial->SetOpacity(IsSelected(pObject) ? 1.0f : kDimOpacity);
    Matrix44 m;
    switch (pLight->GetType())
    {
    case GFXLight::kTypePoint:
    {
        // The circles show the light's range at true size; the ball of scale 0.2 only marks the
        // position and does not grow with the range.
        const float r = pLight->GetRange();
        DrawWireSphere(vPosition, Vector3(r, r, r), pMaterial);
        m.CreateTransfo(vPosition, Quaternion(), 0.2f);
        DrawHelperMesh(kMeshSphere, pMaterial, m);
        break;
    }
    case GFXLight::kTypeDirectional:
        // A shaft 0.7 long along the light's -Z, then the arrow head.
        m.CreateTransfo(vPosition, qRotation, 1.0f);
        m.Scale(Vector3(0.1f, 0.1f, -0.7f));
        DrawHelperMesh(kMeshCylinder, pMaterial, m);
        // The matrix is rebuilt because the shaft's scale is still in it and would distort the
        // head. Translate and Scale act in the light's own frame: the head starts where the shaft
        // ends, at -0.7, and its scale of 0.3 brings the arrow to a length of 1.
        m.CreateTransfo(vPosition, qRotation, 1.0f);
        m.Translate(Vector3(0.0f, 0.0f, -0.7f));
        m.Scale(Vector3(0.2f, 0.2f, -0.3f));
        DrawHelperMesh(kMeshCone, pMaterial, m);
        break;
    // Other light types have no helper shape and draw nothing.
    default: break;
    }
    pMaterial->SetOpacity(1.0f);
    return true;
}

bool RendererEditionManager::DrawSensorObject(Object* pObject)
{
    const ObjectSensorAttributes* pSensors =
        pObject ? Part<ObjectSensorAttributes>(pObject, Object::kTypeSensor) : nullptr;
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatPurple];
    if (!pSensors || !pRenderer || !pMaterial) return true;
    const bool bSelected = IsSelected(pObject);
    const float fOpacity = bSelected ? 1.0f : kDimOpacity;
    const Transform& t = pObject->GetTransform();
    const Vector3 vPosition = t.GetTranslation(Transform::kSpaceGlobal);
    const Quaternion qRotation = t.GetRotation(Transform::kSpaceGlobal);
    Matrix44 mRotation;
    // The rotation is the object's and is the same for each of its sensors, so the matrix is built
    // once before the loop.
    mRotation.CreateRotation(qRotation);
    for (uint32 i = 0; i < pSensors->GetSensorCount(); i++)
    {
        const ObjectSensorAttributes::Sensor& o = pSensors->GetSensorAt(i);
        Matrix44 m;
        switch (o.iShape)
        {
        case kObjectSensorShapeTypeBox:
        {
            // This box already contains the object's scale, so only the rotation and the position
            // are added to its corners. Using the full transform would scale it twice.
            const Box oBox = pSensors->GetSensorLocalBoxScaledAt(i);
            Vector3 aCorners[8];
            BoxCorners(oBox.oMin, oBox.oMax, aCorners);
            for (Vector3& v : aCorners) v = mRotation.TransformVector33(v) + vPosition;
            const GFXColor c = bSelected ? kSensorSelected : kSensorUnselected;
            for (const uint8* e : kBoxEdges) QueryDraw3DLine(aCorners[e[0]], aCorners[e[1]], c);
            // The outline shows for active and inactive sensors alike; the translucent body is
            // added only for an active one. The outline goes through the line queue, while the
            // body is drawn at once.
            if (o.IsActive())
            {
                // The box mesh is centred on its origin with sides of length 1, so the extent is
                // the scale and the turned centre is the placement. A box from (0, 0, 0) to (2, 4,
                // 2) is scaled by (2, 4, 2) about (1, 2, 1).
                m.CreateTransfo(mRotation.TransformVector33(oBox.GetCenter()) + vPosition, qRotation,
                                oBox.oMax - oBox.oMin);
                pMaterial->SetOpacity(kSolidOpacity);
                DrawHelperMesh(kMeshBox, pMaterial, m);
            }
            break;
        }
        case kObjectSensorShapeTypeSphere:
        {
            // The sphere's centre and radius are used without a transform, unlike the local box
            // above.
            const Sphere oSphere = pSensors->GetSensorSphereAt(i);
            const float r = oSphere.fRadius;
            pMaterial->SetOpacity(fOpacity);
            DrawWireSphere(oSphere.oCenter, Vector3(r, r, r), pMaterial);
            if (o.IsActive())
            {
                m.CreateTransfo(oSphere.oCenter, Quaternion(), r);
                pMaterial->SetOpacity(kSolidOpacity);
                DrawHelperMesh(kMeshSphere, pMaterial, m);
            }
            break;
        }
        case kSensorShapeCylinder:
        {
            // The cylinder takes its measures from the object's scale, not from the sensor: x
            // gives the radius and z the length. The start is moved back by half the length to
            // centre it on the object, so with a z scale of 4 it begins 2 units behind the
            // position.
            const float sx = t.oScale.x, sz = t.oScale.z;
            const Vector3 vStart = vPosition - t.GetDirection(Transform::kSpaceGlobal) * (0.5f * sz);
            m.CreateTransfo(vStart, qRotation, Vector3(sx, sx, -sz));
            pMaterial->SetOpacity(fOpacity);
            DrawHelperMesh(kMeshCylinder, pMaterial, m);
            break;
        }
        default: break;
        }
        // The next sensor may have another shape that sets its own opacity, and the purple
        // material has to be opaque again after the last one, so the reset sits at the end of each
        // turn.
        pMaterial->SetOpacity(1.0f);
    }
    return true;
}

bool RendererEditionManager::DrawSfxObject(Object* pObject)
{
    const ObjectSfxAttributes* pSfx = pObject ? Part<ObjectSfxAttributes>(pObject, Object::kTypeSfx) : nullptr;
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatBlue];
    if (!pSfx || !pRenderer || !pMaterial) return true;
    const float fOpacity = IsSelected(pObject) ? 1.0f : kDimOpacity;
    const Transform& t = pObject->GetTransform();
    const Vector3& s = t.oScale;
    const Quaternion qObject = t.GetRotation(Transform::kSpaceGlobal);
    for (uint32 i = 0; i < pSfx->GetParticleEmitterCount(); i++)
    {
        const GFXParticleSystemInstance* pEmitter = pSfx->GetParticleEmitterAt(i);
        const GFXParticleSystem* pSystem = pEmitter ? pEmitter->GetParticleSystem() : nullptr;
        // An emitter slot may be empty or have no particle system. It is skipped, and the
        // remaining emitters are still drawn.
        if (!pSystem) continue;
        pMaterial->SetOpacity(fOpacity);
        const Vector3 p = ToGlobalPoint(pObject, pEmitter->GetEmitterPosition());
        DrawWireSphere(p, Vector3(0.1f, 0.1f, 0.1f), pMaterial);
        Quaternion qEmitter = pEmitter->GetEmitterRotation();
        // Negating w alone gives the conjugate with its sign reversed, and a quaternion and its
        // negative describe the same turn. The emitter's rotation is therefore applied in the
        // opposite sense before the object's rotation.
        qEmitter.w = -qEmitter.w;
        qEmitter = qObject * qEmitter;
        // Both parameters are read ahead of the switch, but each case uses one of them: the cone
        // takes the first as an angle in radians, the other shapes take the second as a size.
        const float fAngle = pSystem->aEmitterParams[0];
        const float fSize = pSystem->aEmitterParams[1];
        Matrix44 m;
        switch (pSystem->iEmitterType)
        {
        case GFXParticleSystem::kEmitterTypeCone:
        {
            float fTan = std::tan(fAngle);
            // The tangent is the cone's radius at distance 1 and grows without limit near a right
            // angle. An angle of 1.56 gives about 93 and is kept, while 1.57 gives over 1200 and
            // is cut to 100.
            if (fTan > 100.0f) fTan = 100.0f;
            pMaterial->SetOpacity(fOpacity * 0.25f);
            m.CreateTransfo(p, qEmitter, Vector3(fTan, fTan, 1.0f));
            // The cone mesh has its tip one unit along its own z axis, so moving it back by one
            // puts the tip on the emitter and lets the cone open towards -Z.
            m.Translate(Vector3(0.0f, 0.0f, -1.0f));
            DrawHelperMesh(kMeshCone, pMaterial, m);
            break;
        }
        case GFXParticleSystem::kEmitterTypeSphere:
            DrawWireSphere(p, Vector3(fSize * s.x, fSize * s.y, fSize * s.z), pMaterial);
            break;
        case GFXParticleSystem::kEmitterTypeLine:
            // Zero scale on y and z flattens the circle into a segment along the emitter's X axis,
            // reaching the scaled size to either side of the emitter.
            m.CreateTransfo(p, qEmitter, Vector3(fSize * s.x, 0.0f, 0.0f));
            DrawHelperMesh(kMeshCircle, pMaterial, m);
            break;
        default:
            m.CreateTransfo(p, qEmitter, Vector3(fSize * s.x, fSize * s.y, fSize * s.z));
            DrawHelperMesh(kMeshCircle, pMaterial, m);
            break;
        }
        pMaterial->SetOpacity(1.0f);
    }
    for (uint32 i = 0; i < pSfx->GetPolygonTrailCount(); i++)
    {
        const GFXPolygonTrailInstance* pTrail = pSfx->GetPolygonTrailAt(i);
        if (!pTrail) continue;
        const Vector3 a = ToGlobalPoint(pObject, pTrail->GetAnchor0());
        const Vector3 b = ToGlobalPoint(pObject, pTrail->GetAnchor1());
        Matrix44 m;
        m.Translate(a);
        // With the translation set first, the local origin lands on the first anchor and the local
        // point (1, 1, 1) on the second. Anchors at (1, 0, 0) and (1, 2, 0) give the scale (0, 2,
        // 0); a component may be zero or negative.
        m.Scale(b - a);
        pMaterial->SetOpacity(fOpacity);
        DrawHelperMesh(kMeshLine, pMaterial, m);
        pMaterial->SetOpacity(1.0f);
    }
    return true;
}

//------------------------------------------------------------------------------
// Selected objects
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawObjectBoundingSphere(Object* pObject)
{
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatBlue];
    if (!pObject || !pRenderer || !pMaterial) return true;
    const Sphere& o = pObject->GetBoundingSphere();
    // The negated comparison rejects a NaN radius as well as an empty or tiny one, which a plain
    // less-than test would let through.
    if (!(o.fRadius >= 1e-6f)) return true;
    pMaterial->SetOpacity(1.0f);
    DrawWireSphere(o.oCenter, Vector3(o.fRadius, o.fRadius, o.fRadius), pMaterial);
    return true;
}

bool RendererEditionManager::DrawObjectBoundingBoxes(Object* pObject)
{
    if (!pObject) return true;
    // The box is used without a transform, and its edges run along the world axes. Since it goes
    // through the line queue, neither the renderer nor a material is needed here.
    const Box& o = pObject->GetBoundingBox();
    Vector3 aCorners[8];
    BoxCorners(o.oMin, o.oMax, aCorners);
    for (const uint8* e : kBoxEdges) QueryDraw3DLine(aCorners[e[0]], aCorners[e[1]], kBoundingBoxColor);
    return true;
}

bool RendererEditionManager::DrawObject3DSoundAttenuation(Object* pObject)
{
    const SoundController* pSound = pObject ? pObject->GetSoundController() : nullptr;
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatTeal];
    // A null object gives a null sound controller, so the flag test is reached only with a valid
    // object. The order of these conditions must stay.
    if (!pSound || !pRenderer || !pMaterial || !pObject->HasFlags(Object::kFlagHasSoundController)) return true;
    if (!pSound->IsDistanceAttenuationEnabled()) return true;
    const float a = pSound->GetAttenuationReferenceDistance();
    const float b = pSound->GetAttenuationRolloffFactor();
    // Without a reference distance every sphere has no size and no defined
    // gain.
    if (a == 0.0f) return true;
    // This is the inverse of the rolloff factor. For a factor of practically zero it becomes 0
    // instead of dividing, so the eight spheres coincide at the reference distance, with a gain of
    // about 1.
    const float k = std::fabs(b) < 1e-6f ? 0.0f : 1.0f / b;
    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    // The spheres where the inverse-distance gain is 1, 1/2, ... 1/8, each
    // drawn at that gain.
    for (uint32 i = 0; i < 8; i++)
    {
        // The factors 8 and 0.125 cancel, leaving r = a + i * a / b, which makes the gain 1 / (1 +
        // i). With a = 2 and b = 1, step 3 has r = 8 and a gain of 2 / (2 + 6) = 1/4.
        const float r = a + (float)i * a * 8.0f * k * 0.125f;
        const float fGain = a / (a + b * (r - a));
        // A NaN distance or factor passes the earlier tests and ends up here as a gain that is not
        // finite. Skipping it keeps such a value out of the material's opacity.
        if (!std::isfinite(fGain)) continue;
        pMaterial->SetOpacity(fGain);
        DrawWireSphere(vPosition, Vector3(r, r, r), pMaterial);
    }
    pMaterial->SetOpacity(1.0f);
    return true;
}

bool RendererEditionManager::DrawObjectSkeleton(Object* pObject)
{
    if (!pObject || !pScene || !pRenderer || !pObject->HasAttributes(Object::kTypeShape)) return true;
    const SceneEditionManager* pEditor = pScene->GetEditionManager();
    if (!pEditor || !pEditor->TestObjectVisibility(pObject)) return true;
    const ObjectShapeAttributes* pShape = Part<ObjectShapeAttributes>(pObject, Object::kTypeShape);
    const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    if (!pInstance || !(pInstance->GetFlags() & GFXMeshInstance::kFlagSkinningData)) return true;
    GFXSkinningData* pPose = pInstance->GetSkinningData();
    const GFXSkeleton* pSkeleton = pPose ? pPose->GetSkeleton() : nullptr;
    // The lock is the last condition, so the early returns above happen without holding it. From
    // here on the loop may use continue but not return, because the pose has to reach Unlock.
    if (!pSkeleton || !pPose->Lock(GFXSkinningData::kLockModeRead)) return true;

    Object* pActiveCamera = pScene->GetActiveCamera();
    // Without a camera the bones are still queued; only the names and axes are left out, since
    // they need a projection and a size on the screen.
    const ObjectCameraAttributes* pCamera = CameraPart(pActiveCamera);
    const bool bBones = pEditor->TestDisplayFilter(SceneEditionManager::kDisplaySkeletonBones);
    const bool bLabels = pEditor->TestDisplayFilter(SceneEditionManager::kDisplaySkeletonJoints);
    const Matrix44& mObject = pObject->GetTransform().GetGlobalMatrix();
    const uint32 iJoints = pPose->GetJointCount();
    for (uint32 i = 0; i < iJoints; i++)
    {
        // The pose gives joints in the object's space, so each point goes through the object's
        // global matrix before it is queued.
        const GFXSkinningData::Joint& o = pPose->GetJointAt(i);
        Matrix44 mJoint;
        mJoint.CreateTransfo(o.oTranslation, o.oRotation, 0.05f);
        const Matrix44 J = mObject * mJoint;
        const Vector3 w = mObject.TransformVector34(o.oTranslation);
        // The parent index is checked against the pose as well as against the root mark, because
        // it is used to index the same joint array. The bone is queued before the frustum test, so
        // one that leads from a visible joint to another outside the view is not lost.
        if (bBones && o.iParent != kNoParentJoint && o.iParent < iJoints)
            QueryDraw3DLine(w, mObject.TransformVector34(pPose->GetJointAt(o.iParent).oTranslation), kBoneColor);
        if (!pCamera || !IsInsideFrustum(pCamera->GetFrustum(), w)) continue;
        if (!bLabels) continue;
        // The pose and the skeleton each have their own joint count. The name is read only within
        // the skeleton's count, and the axes are drawn even for a joint that has no entry there.
        const char* pName = i < pSkeleton->GetJointCount() ? pSkeleton->GetJointAt(i).sName.GetBuffer() : "";
        QueryDraw2DText(pName, ProjectToScreen(*pCamera, w), kLabelSize, kLabelColor);
        const Vector3 O = J.GetTranslation();
        // The axis length is computed for the joint's distance from the camera, so the axes look
        // about equally long near and far.
        const float d = ComputeGlobalSize(pActiveCamera, O, 0.1f);
        const Vector3 X = J.TransformVector34(Vector3(1.0f, 0.0f, 0.0f));
        const Vector3 Y = J.TransformVector34(Vector3(0.0f, 1.0f, 0.0f));
        const Vector3 Z = J.TransformVector34(Vector3(0.0f, 0.0f, 1.0f));
        // Normalising the difference removes the 0.05 scale of the joint matrix and any scale of
        // the object. Only the direction comes from the matrix; the length is d.
        QueryDraw3DLine(O, O + (X - O).GetNormalized() * d, kAxisXColor);
        QueryDraw3DLine(O, O + (Y - O).GetNormalized() * d, kAxisYColor);
        QueryDraw3DLine(O, O + (Z - O).GetNormalized() * d, kAxisZColor);
    }
    pPose->Unlock();
    return true;
}

// The meaning of the size depends on the kind: a sphere uses x as its radius, a box takes the
// whole vector, a capsule packs three different values into it. The object must not be null.
void RendererEditionManager::QueryRigidBodyShape(Object* pObject, uint8 iKind, const Vector3& vSize,
                                                 const Vector3& vOffset, GFXColor c)
{
    const Vector3 vCentre = ToBodyGlobalPoint(pObject, vOffset);
    switch (iKind)
    {
    case DYNController::kShapeSphere: QueryDraw3DSphere(vCentre, vSize.x, c); break;
    case DYNController::kShapeBox:
    {
        const Quaternion q = pObject->GetTransform().GetRotation(Transform::kSpaceParent);
        QueryDraw3DBox(vCentre, q, vSize, c);
        QueryDraw3DBoxCorners(vCentre, q, vSize, c);
        break;
    }
    case DYNController::kShapeCapsule:
    {
        // Size: radius, length, axis byte.
        const Vector3 vHalf = CapsuleAxis((uint8)vSize.z) * (0.5f * vSize.y);
        // The half axis is added to the offset before the transform, so the capsule turns with the
        // body. A radius of 0.5, a length of 2 and axis 1 put the ends 1 above and 1 below the
        // offset; the end spheres add their radius, so the whole shape is 3 high.
        const Vector3 a = ToBodyGlobalPoint(pObject, vOffset - vHalf);
        const Vector3 b = ToBodyGlobalPoint(pObject, vOffset + vHalf);
        QueryDraw3DCylinder(a, b, vSize.x, c);
        QueryDraw3DSphere(a, vSize.x, c);
        QueryDraw3DSphere(b, vSize.x, c);
        break;
    }
    // Other kinds queue nothing. That includes a composite, which DrawObjectRigidBody takes apart
    // before it calls this method.
    default: break;
    }
}

bool RendererEditionManager::DrawObjectRigidBody(Object* pObject)
{
    const DYNController* pBody = pObject ? pObject->GetDYNController() : nullptr;
    if (!pBody || !pObject->HasFlags(Object::kFlagHasDYNController)) return true;
    // The idle bit chooses between the two colours, and the parts of a composite share the colour
    // of their body.
    const GFXColor c = (pBody->GetBodyFlags() & DYNController::kBodyIdle) ? kBodyIdleColor : kBodyMovingColor;
    const Vector3& vCentre = pBody->GetBodyOffset();
    if (pBody->GetShapeKind() == DYNController::kShapeComposite)
    {
        for (uint32 i = 0; i < pBody->GetCompositeGeomCount(); i++)
        {
            // A part's offset is relative to the body's own offset, so the two are added while
            // still in body space and then transformed together.
            const DYNController::CompositeGeom& o = pBody->GetCompositeGeomAt(i);
            QueryRigidBodyShape(pObject, o.iKind, o.vSize, vCentre + o.vOffset, c);
        }
    }
    else
        QueryRigidBodyShape(pObject, pBody->GetShapeKind(), pBody->GetShapeSize(), vCentre, c);

    const Vector3 vPosition = pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    for (uint32 i = 0; i < pBody->GetJointCount(); i++)
    {
        const DYNController::Joint& o = pBody->GetJointAt(i);
        // The anchor is kept in body space without scale, just like the shapes, so it stays in
        // place on the body when the object is scaled.
        const Vector3 vAnchor = ToBodyGlobalPoint(pObject, o.vAnchor);
        if (o.iKind == DYNController::kJointBall)
        {
            QueryDraw3DLine(vPosition, vAnchor, kBodyJointColor);
            // The second object is optional. Without it, only the line from this object to the
            // anchor shows.
            if (o.pOtherObject)
                QueryDraw3DLine(vAnchor, o.pOtherObject->GetTransform().GetTranslation(Transform::kSpaceGlobal),
                                kBodyJointColor);
        }
        else if (o.iKind == DYNController::kJointHinge2)
        {
            // The marks follow the object's size, because a joint has none of its own. With a
            // bounding box diagonal of 6, h is 3, the anchor sphere has a radius of 0.15 and each
            // axis line is 1 long.
            const float h = pObject->GetBoundingBox().GetDiagonal() * 0.5f;
            QueryDraw3DSphere(vAnchor, h / 20.0f, kBodyJointColor);
            QueryDraw3DLine(vAnchor, vAnchor + ToBodyGlobalDirection(pObject, o.vAxis1) * (h / 3.0f), kBodyJointColor);
            QueryDraw3DLine(vAnchor, vAnchor + ToBodyGlobalDirection(pObject, o.vAxis2) * (h / 3.0f), kBodyJointColor);
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Navigation
//------------------------------------------------------------------------------
bool RendererEditionManager::DrawNavMesh(Scene* pIn)
{
    const SceneNavigationManager* pNavigation = pIn ? pIn->GetNavigationManager() : nullptr;
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialFlatGreen];
    if (!pNavigation || !pRenderer || !pMaterial || !IsDisplayed(pIn, SceneEditionManager::kDisplayNavigation))
        return true;
    GFXDevice* pDevice = pRenderer->GetDevice();
    BeginHelperDraw();
    pDevice->SetMaterial(pMaterial);
    pDevice->aSkinningMatrices.RemoveAll(false);
    // The node positions go to the device as they are stored, so the model matrix and its inverse
    // have to be the identity, which this default construction supplies.
    const Matrix44 mIdentity;
    pDevice->SetModelMatrix(&mIdentity, &mIdentity);

    // The device is given the positions in batches; it may draw them or not.
    Vector3 aBatch[kNavPointBatch];
    const uint32 iNodes = pNavigation->GetNodeCount();
    // A call of DrawPoints takes one colour and one point size, so the nodes are walked once per
    // table row instead of being sorted first.
    for (const NavPointWalk& w : kNavPointWalks)
    {
        uint32 n = 0;
        for (uint32 i = 0; i < iNodes; i++)
        {
            const SceneNavigationManager::Node& o = pNavigation->GetNodeAt(i);
            // Only bit 0 of the mark means selected; other bits in it are ignored here.
            const bool bSelected = (o.iSelectionMark & 1) != 0;
            if (bSelected != w.bSelected || (!bSelected && (o.iFlags & w.iFlagMask) != w.iFlagValue)) continue;
            aBatch[n++] = o.oPosition;
            // The array is sent off as soon as the 64th point is in, so the next write never
            // passes its end. With 130 matching nodes there are two full batches here and the last
            // 2 points follow after the loop.
            if (n < kNavPointBatch) continue;
            pDevice->DrawPoints(aBatch, n, sizeof(Vector3), w.cColor, w.fPointSize);
            n = 0;
        }
        if (n) pDevice->DrawPoints(aBatch, n, sizeof(Vector3), w.cColor, w.fPointSize);
    }

    SceneObjectIterator it(pIn);
    // The paths are looked up over the objects of the whole scene without a visibility or frustum
    // test, because a path can cross the view while its object is outside it.
    for (Object* p = it.GetFirstObject(Object::kTypeAll); p; p = it.GetNextObject())
        if (p->HasFlags(Object::kFlagHasNAVController)) DrawObjectNavPath(p, pIn);
    return true;
}

bool RendererEditionManager::DrawObjectNavPath(Object* pObject, Scene* pIn)
{
    const NAVController* pController = pObject ? pObject->GetNAVController() : nullptr;
    const SceneNavigationManager* pNavigation = pIn ? pIn->GetNavigationManager() : nullptr;
    // The controller flag and the display filter are tested again although DrawNavMesh has checked
    // them, so the method also works when it is called on its own.
    if (!pController || !pNavigation || !pObject->HasFlags(Object::kFlagHasNAVController) ||
        !IsDisplayed(pIn, SceneEditionManager::kDisplayNavigation))
        return true;
    const Array<uint32>& aPath = pController->GetPath();
    const uint32 iNodes = pNavigation->GetNodeCount();
    const uint32 n = aPath.GetCount();
    // A path made before the mesh was rebuilt may name nodes it no longer
    // has: its drawing ends at the first such node.
    auto Position = [&](uint32 i, Vector3& v) {
        if (aPath[i] >= iNodes) return false;
        v = pNavigation->GetNodeAt(aPath[i]).oPosition;
        return true;
    };
    Vector3 p0, p1, p2, p3;
    // A path of fewer than two nodes has no segment to draw. Position leaves its output untouched
    // when it fails, so its result must be checked before the point is used.
    if (n < 2 || !Position(0, p1)) return true;
    // The curve needs a point before the first one; repeating the first node fills that place.
    p0 = p1;
    for (uint32 i = 1; i < n; i++)
    {
        if (!Position(i, p2)) break;
        // The last segment has no following node, so its end point is repeated. The same happens
        // if the next node no longer exists; this segment is then still drawn, and the loop stops
        // at the next turn.
        if (i + 1 >= n || !Position(i + 1, p3)) p3 = p2;
        auto At = [&](float t) {
            // Only x and z follow the curve. The height goes linearly from node to node, so the
            // line cannot swing above or below the two nodes it joins.
            return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, t), p1.y + (p2.y - p1.y) * t,
                           Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, t));
        };
        Vector3 vFrom = At(0.0f);
        // Each segment becomes five straight pieces at t = 0.2, 0.4 and so on up to 1, so a path
        // of 4 nodes queues 15 lines. Each piece starts where the one before ended, which leaves
        // no gaps.
        for (uint32 k = 1; k <= 5; k++)
        {
            const Vector3 vTo = At(0.2f * (float)k);
            QueryDraw3DLine(vFrom, vTo, kNavPathColor);
            vFrom = vTo;
        }
        // The window moves on by one node; p2 and p3 are fetched again at the start of the next
        // turn.
        p0 = p1;
        p1 = p2;
    }
    return true;
}

//------------------------------------------------------------------------------
// Sectors and tags
//------------------------------------------------------------------------------
void RendererEditionManager::DrawSectorBox(const Box& oBox, GFXMaterial* pMaterial)
{
    Matrix44 m;
    // The scale goes in first and the translation column is then written directly, so the centre
    // is not scaled. A box from (0, 0, 0) to (4, 2, 4) gets the scale (4, 2, 4) and the centre (2,
    // 1, 2).
    m.Scale(oBox.oMax - oBox.oMin);
    m.SetColumn(3, oBox.GetCenter());
    // This bypasses DrawHelperMesh and does not set the device state; DrawSectors does that once
    // before its first box.
    DrawInternalMeshSubset(kMeshBox, 0, pMaterial, m);
}

void RendererEditionManager::DrawSector(const SceneSectorManager* pSectors, uint32 iSector, GFXMaterial* pMaterial)
{
    const SceneSectorManager::Sector* pSector = pSectors->GetSectorAt(iSector);
    // A sector index for which the manager has no sector ends here, so callers can pass on an
    // object's sector without checking it.
    if (!pSector) return;
    // Several selected objects can share a sector. Drawing its translucent box more than once
    // would blend it repeatedly and make it look denser than the others. The linear search makes
    // the cost grow with the square of the number of drawn sectors.
    for (uint32 i = 0; i < aDrawnSectors.GetCount(); i++)
        if (aDrawnSectors[i] == iSector) return;
    // A negative result means that the index could not be recorded. The box is then left out, as a
    // repeat could no longer be recognised.
    if (aDrawnSectors.Add(iSector) < 0) return;
    DrawSectorBox(pSector->oBox, pMaterial);
}

bool RendererEditionManager::DrawSectors(Scene* pIn)
{
    const SceneSectorManager* pSectors = pIn ? pIn->GetSectorManager() : nullptr;
    SceneEditionManager* pEditor = pIn ? pIn->GetEditionManager() : nullptr;
    GFXMaterial* pGreen = aInternalMaterials[kMaterialFlatGreen];
    GFXMaterial* pTeal = aInternalMaterials[kMaterialFlatTeal];
    if (!pSectors || !pEditor || !pRenderer || !pGreen || !pTeal ||
        !pEditor->TestDisplayFilter(SceneEditionManager::kDisplaySectors))
        return true;
    // The list covers a single call only. It is emptied here so that sectors drawn in an earlier
    // frame are not mistaken for repeats.
    aDrawnSectors.RemoveAll(false);
    GFXDevice* pDevice = pRenderer->GetDevice();
    BeginHelperDraw();
    pDevice->aSkinningMatrices.RemoveAll(false);
    // The calls come in pairs, since the materials are shared: switching off restores full
    // opacity, single-sided drawing and depth writes. Both sides are drawn while it is on, so a
    // box is visible from inside too.
    auto SetSeeThrough = [](GFXMaterial* p, bool bOn) {
        p->SetOpacity(bOn ? 0.2f : 1.0f);
        p->SetDoubleSided(bOn);
        p->SetUseDepthWrite(!bOn);
    };

    SetSeeThrough(pGreen, true);
    const Terrain* pTerrain = pIn->GetTerrain();
    // The first selection found decides: terrain chunks come before objects, and the sectors at
    // large are shown only when neither is selected. Selected chunks count only if the scene has a
    // terrain.
    if (pTerrain && pEditor->GetSelectedTerrainChunkCount())
    {
        for (uint32 i = 0; i < pEditor->GetSelectedTerrainChunkCount(); i++)
        {
            const TerrainChunk* pChunk = pTerrain->GetChunkAt(pEditor->GetSelectedTerrainChunkAt(i));
            // A chunk finds its sector through its object; a chunk without one is passed over.
            const Object* pChunkObject = pChunk ? pChunk->GetObject() : nullptr;
            if (pChunkObject) DrawSector(pSectors, pChunkObject->GetSector(), pGreen);
        }
    }
    else if (pEditor->GetSelectedObjectCount())
    {
        for (Object* p = pEditor->GetFirstSelectedObject(Object::kTypeAll, false); p;
             p = pEditor->GetNextSelectedObject(p, Object::kTypeAll, false))
            DrawSector(pSectors, p->GetSector(), pGreen);
    }
    else
    {
        // With no selection only the sectors without children are drawn, so the boxes of parent
        // sectors do not pile up over those of their descendants.
        for (uint32 i = 0; i < pSectors->GetSectorCount(); i++)
            if (pSectors->GetSectorAt(i)->iFirstChild == SceneSectorManager::kNoSector)
                DrawSector(pSectors, i, pGreen);
    }
    SetSeeThrough(pGreen, false);
    aDrawnSectors.RemoveAll(false);

    SetSeeThrough(pTeal, true);
    // The area for the visibility computation is drawn after each of the three branches, in teal
    // to set it apart. It calls DrawSectorBox directly because it is not a sector and has no index
    // to record.
    DrawSectorBox(pSectors->GetPVSComputationArea(), pTeal);
    SetSeeThrough(pTeal, false);
    return true;
}

bool RendererEditionManager::DrawObjectTags(Scene* pIn)
{
    const SceneEditionManager* pEditor = pIn ? pIn->GetEditionManager() : nullptr;
    const ObjectCameraAttributes* pCamera = pIn ? CameraPart(pIn->GetActiveCamera()) : nullptr;
    // Without an active camera there is no projection and no frustum, so no tag can be placed.
    if (!pEditor || !pCamera) return true;
    for (uint32 i = 0; i < pIn->GetObjectTagCount(); i++)
    {
        // The tag and its object are matched by index: entry i of one list belongs to entry i of
        // the other. An entry whose object is null is skipped without shifting the rest.
        const Object* pObject = pIn->GetTaggedObjectAt(i);
        if (!pObject || !pEditor->TestObjectVisibility(pObject)) continue;
        const Vector3 vCentre = pObject->GetBoundingBox().GetCenter();
        // The test is on the centre of the bounding box, where the text goes. An object that is
        // partly in view loses its tag once its centre leaves the frustum, and points behind the
        // camera are not projected at all.
        if (!IsInsideFrustum(pCamera->GetFrustum(), vCentre)) continue;
        QueryDraw2DText(pIn->GetObjectTagAt(i).GetBuffer(), ProjectToScreen(*pCamera, vCentre), kLabelSize,
                        kLabelColor);
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
