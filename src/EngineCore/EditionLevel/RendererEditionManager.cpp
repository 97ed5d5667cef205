//------------------------------------------------------------------------------
// The editor overlay's own part: its meshes and materials, the query queues
// and their drawing, the default light, the prepare-draw callbacks and the
// order of work of a frame.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Serves as the "off" value of a colour channel: lit materials get it as emissive, flat ones as
// diffuse, and the query material gets it in ambient, diffuse and specular.
const GFXColor kOpaqueBlack(0x000000FFu);
const GFXColor kWhite(0xFFFFFFFFu);
// The ambient colour of lit helpers.
const GFXColor kToolAmbient(0x000000FFu);
// Replaces kToolAmbient for the preview object, so it has to be set after SetupDefaultLight, which
// writes its own ambient.
const GFXColor kPreviewAmbient(0x302020FFu);
// A grayed selection takes this outline even for the last selected object; the other two outline
// colours apply when the selection is not grayed.
const GFXColor kGrayedOutline(0x44444444u);
const GFXColor kLastSelectedOutline(0x218851FFu);
const GFXColor kSelectedOutline(0xFFFFFFFFu);

// Looks the device up anew on every call instead of caching it. Without a kernel it gives null, so
// callers test the result before they draw.
GFXDevice* Device()
{
    return Kernel::GetInstance() ? Kernel::GetInstance()->GetGFXDevice() : nullptr;
}

// The materials' colours, lit (diffuse) or flat (emissive).
struct MaterialSpec
{
    // Goes into either the diffuse or the emissive channel of the material, depending on bLit; the
    // channel not chosen is set to black.
    uint32 iColor;
    bool bLit;
};
// Indexed by the material enum, so the rows must stay in the enum's order. The table is one row
// shorter than the material count because kMaterialQuery has no fixed colour; that value must
// therefore remain the last one, or the fill loop would read past the end.
const MaterialSpec kMaterialSpecs[RendererEditionManager::kInternalMaterialCount - 1] = {
    {0x800000FFu, true},  {0x008000FFu, true},  {0x008000FFu, false}, {0x000080FFu, true},
    {0x000080FFu, false}, {0x808000FFu, true},  {0x808000FFu, false}, {0x008080FFu, false},
    {0x804000FFu, false}, {0x800080FFu, false}, {0x404040FFu, true},  {0x404040FFu, false},
    {0x000000FFu, false},
};

// The up vector of a placement looking along the unit direction: +Y unless
// the direction is within 0.01 of +Y or -Y per component.
Vector3 UpFor(const Vector3& d)
{
    // A look-at needs an up vector that is not parallel to its direction, otherwise no side axis
    // can be derived. For example (0.005, 1, 0) passes both tests and gets +Z, while (0.6, 0.8, 0)
    // keeps +Y. The input must be of unit length, since y is compared with 1 and -1.
    if (std::fabs(d.x) < 0.01f && std::fabs(d.z) < 0.01f)
    {
        if (std::fabs(d.y - 1.0f) < 0.01f) return Vector3(0.0f, 0.0f, 1.0f);
        if (std::fabs(d.y + 1.0f) < 0.01f) return Vector3(0.0f, 0.0f, -1.0f);
    }
    return Vector3(0.0f, 1.0f, 0.0f);
}

// A non-null object takes precedence over the point. The position is read when the query is drawn,
// not when it is queued, so a shape follows an object moved in between, and the object must still
// exist at that time.
Vector3 PositionOf(Object* pObject, const Vector3& vPoint)
{
    return pObject ? pObject->GetTransform().GetTranslation(Transform::kSpaceGlobal) : vPoint;
}
} // namespace

// The mesh and material arrays start out null, which CreateInternalResources relies on: it creates
// a resource where the slot is empty.
RendererEditionManager::RendererEditionManager()
    : pRenderer(nullptr), pScene(nullptr), aInternalMeshes{}, aInternalMaterials{}
{
    // A placeholder state; SetupDefaultLight fills in type, colour and direction before the light
    // is handed to the device.
    oDefaultLight.eType = (GFXLight::LightType)0;
    oDefaultLight.cColor = GFXColor(0u);
    // The result is not kept. If a mesh or material could not be made, its slot stays null and
    // DrawInternalMeshSubset skips the draws that need it.
    CreateInternalResources();
}

RendererEditionManager::~RendererEditionManager()
{
    a3DQueries.RemoveAll(true);
    a2DQueries.RemoveAll(true);
    DestroyInternalResources();
    aDrawnSectors.RemoveAll(true);
    aPrepareDrawCallbacks.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Internal resources
//------------------------------------------------------------------------------
bool RendererEditionManager::CreateInternalResources()
{
    // Without a kernel or a factory nothing is created and the slots keep their current values, so
    // the call can be repeated later.
    ResourceFactory* pFactory = Kernel::GetInstance() ? Kernel::GetInstance()->GetResourceFactory() : nullptr;
    if (!pFactory) return false;
    // Filled slots are kept. Together with the subset lookup below, a second call regenerates the
    // geometry in the existing meshes instead of replacing them.
    for (GFXMesh*& p : aInternalMeshes)
        if (!p) p = static_cast<GFXMesh*>(pFactory->CreateTemporaryResource(Resource::kTypeMesh));

    GFXMeshGenerator* g = GFXMeshGenerator::GetInstance();
    const Vector3 vOrigin(0.0f, 0.0f, 0.0f), vZ(0.0f, 0.0f, 1.0f), vUnit(1.0f, 1.0f, 1.0f);
    // The first subset of a mesh, or a new one.
    auto Subset = [this](InternalMesh e, uint32 i) -> GFXMeshSubset* {
        // Looks up subset i and creates one if it is absent. On a new mesh the parts must be
        // requested in order, 0 before 1, because CreateSubset takes no index.
        GFXMesh* pMesh = aInternalMeshes[e];
        if (!pMesh) return nullptr;
        GFXMeshSubset* p = pMesh->GetSubsetAt(i);
        return p ? p : pMesh->CreateSubset();
    };
    bool bAll = true;
    // Folds one result into bAll. The generator call is an argument and has already run by then,
    // so an earlier failure does not stop the shapes reported through here from being built; it
    // just makes the final result false.
    auto Check = [&bAll](GFXMeshSubset* p, bool bMade) { bAll = bAll && p && bMade; };
    GFXMeshSubset* p;
    p = Subset(kMeshHelperBox, 0);
    Check(p, p && g->GenerateBox(p, vUnit, vOrigin));
    bAll = bAll && aInternalMeshes[kMeshCameraGizmo] && g->GenerateCameraGizmo(aInternalMeshes[kMeshCameraGizmo]);
    // The arrow has two subsets along +Z: a shaft 0.7 long from the origin, and a head placed at z
    // = 0.7 where the shaft ends. The scale and rotation handles follow the same pattern, with a
    // shaft of 0.8 and a box or sphere at z = 0.8.
    p = Subset(kMeshArrow, 0);
    Check(p, p && g->GenerateCylinder(p, 0.05f, 0.7f, vZ, vOrigin, 8, 2, true, true));
    p = Subset(kMeshArrow, 1);
    Check(p, p && g->GenerateCone(p, 0.8f, 0.3f, vZ, Vector3(0.0f, 0.0f, 0.7f), 6, 1, true));
    p = Subset(kMeshSphere, 0);
    Check(p, p && g->GenerateSphere(p, vOrigin, 1.0f, 20));
    p = Subset(kMeshScaleHandle, 0);
    Check(p, p && g->GenerateCylinder(p, 0.05f, 0.8f, vZ, vOrigin, 8, 2, true, true));
    p = Subset(kMeshScaleHandle, 1);
    Check(p, p && g->GenerateBox(p, Vector3(1.5f, 1.5f, 0.15f), Vector3(0.0f, 0.0f, 0.8f)));
    p = Subset(kMeshRotationHandle, 0);
    Check(p, p && g->GenerateCylinder(p, 0.005f, 0.8f, vZ, vOrigin, 8, 2, true, true));
    p = Subset(kMeshRotationHandle, 1);
    Check(p, p && g->GenerateSphere(p, Vector3(0.0f, 0.0f, 0.8f), 0.1f, 20));
    p = Subset(kMeshCircle, 0);
    Check(p, p && g->GenerateCircle(p, 1.0f));
    p = Subset(kMeshLine, 0);
    Check(p, p && g->GenerateLine(p, 1.0f));
    // Made with radius 1 and length 1 along +Z, so that a cylinder query can reach its size with a
    // scale of (radius, radius, length). The sphere, circle and box are unit shapes for the same
    // reason.
    p = Subset(kMeshCylinder, 0);
    Check(p, p && g->GenerateCylinder(p, 1.0f, 1.0f, vZ, vOrigin, 8, 2, true, true));
    p = Subset(kMeshCone, 0);
    Check(p, p && g->GenerateCone(p, 1.0f, 1.0f, vZ, vOrigin, 6, 1, true));
    p = Subset(kMeshBox, 0);
    Check(p, p && g->GenerateBox(p, vUnit, vOrigin));
    p = Subset(kMeshBoxCorners, 0);
    Check(p, p && g->GenerateBoxCorners(p, vUnit, vOrigin));
    // Has to come after the generators, since the volumes are computed from the geometry they put
    // into the subsets.
    for (GFXMesh* pMesh : aInternalMeshes)
        if (pMesh) pMesh->ComputeBoundingVolumes();

    for (uint32 i = 0; i < kInternalMaterialCount; i++)
    {
        GFXMaterial*& pMaterial = aInternalMaterials[i];
        if (!pMaterial)
            pMaterial = static_cast<GFXMaterial*>(pFactory->CreateTemporaryResource(Resource::kTypeMaterial));
        // A material that cannot be created makes the result false, but the remaining ones are
        // still tried.
        if (!pMaterial)
        {
            bAll = false;
            continue;
        }
        // This one has no row in the table; ProcessDrawQuery writes its colours anew for every
        // query it draws.
        if (i == kMaterialQuery) continue;
        const MaterialSpec& o = kMaterialSpecs[i];
        // Colour in the emissive channel shows without any light, while colour in the diffuse
        // channel needs one, such as the light from SetupDefaultLight.
        pMaterial->cEmissive = o.bLit ? kOpaqueBlack : GFXColor(o.iColor);
        pMaterial->cDiffuse = o.bLit ? GFXColor(o.iColor) : kOpaqueBlack;
        pMaterial->cSpecular = kOpaqueBlack;
    }
    return bAll;
}

// Gives up the references and nulls the slots, so a second call releases nothing twice and
// CreateInternalResources can fill the slots again.
void RendererEditionManager::DestroyInternalResources()
{
    for (GFXMesh*& p : aInternalMeshes)
    {
        if (p) p->Release();
        p = nullptr;
    }
    for (GFXMaterial*& p : aInternalMaterials)
    {
        if (p) p->Release();
        p = nullptr;
    }
    // Entries may be null, so they are tested one by one before the array is emptied.
    for (uint32 i = 0; i < aColorBuffers.GetCount(); i++)
        if (aColorBuffers[i]) aColorBuffers[i]->Release();
    aColorBuffers.RemoveAll(true);
}

// Holds the long argument list of Draw2DText in one place and passes on the box corners, text,
// colours, height and spacing. It does not open a 2D block itself: ProcessDrawQuery calls it
// between Draw2DBegin and Draw2DEnd.
void RendererEditionManager::DrawOverlayText(GFXDevice* pDevice, const Vector2& a, const Vector2& b,
                                             const char* pText, GFXColor c, float fHeight, float fSpacing,
                                             GFXColor cSecond)
{
    pDevice->Draw2DText(a, b, 0.0f, pText, true, false, nullptr, c, 0, fHeight, 0, 0, false, fSpacing, 0.05f,
                        0xFFFF, cSecond, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, false,
                        nullptr);
}

// Draws one subset with the given material and model matrix, or does nothing if the device, mesh,
// subset or material is absent. Lights, depth access and colour access are left as they are, so
// the caller must set them first.
void RendererEditionManager::DrawInternalMeshSubset(InternalMesh eMesh, uint32 iSubset,
                                                    GFXMaterial* pMaterial, const Matrix44& m,
                                                    const Matrix44* pInverse)
{
    GFXDevice* pDevice = Device();
    GFXMesh* pMesh = aInternalMeshes[eMesh];
    GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(iSubset) : nullptr;
    if (!pDevice || !pSubset || !pMaterial) return;
    pDevice->SetMaterial(pMaterial);
    pDevice->ePrimitiveType = pSubset->GetPrimitiveType();
    pDevice->SetVertexSource(pSubset->GetVB());
    pDevice->SetIndexSource(pSubset->GetIB());
    // Drops any colour stream bound by an earlier draw, so the material alone decides the colour.
    pDevice->SetColorSource(nullptr);
    pDevice->SetModelMatrix(&m, pInverse);
    pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
}

//------------------------------------------------------------------------------
// Default light and sizes
//------------------------------------------------------------------------------
void RendererEditionManager::SetupDefaultLight()
{
    // Works on pScene, which Draw stores at the start of a frame; before that there is no scene
    // and the call changes nothing.
    GFXDevice* pDevice = Device();
    if (!pScene || !pDevice) return;
    // Existing lights are removed first, so the default light is the sole one on the device and
    // repeated calls do not pile up copies.
    pDevice->RemoveAllLights();
    Object* pCamera = pScene->GetActiveCamera();
    // Used as it stands when the scene has no active camera.
    Vector3 vDirection(0.0f, 0.0f, -1.0f);
    if (pCamera)
    {
        const Transform& t = pCamera->GetTransform();
        // Tilts the view direction by half of the camera's X and Y axes, so surfaces facing the
        // viewer get some shading. With three perpendicular unit vectors the sum has length sqrt(1
        // + 0.25 + 0.25), about 1.22, hence the normalisation.
        vDirection = t.GetDirection(Transform::kSpaceGlobal) - t.GetXAxis(Transform::kSpaceGlobal) * 0.5f -
                     t.GetYAxis(Transform::kSpaceGlobal) * 0.5f;
        vDirection.Normalize();
    }
    oDefaultLight.eType = GFXLight::kTypeDirectional;
    oDefaultLight.cColor = kWhite;
    // For this directional light the position field carries the direction, not a place.
    oDefaultLight.vPosition = vDirection;
    pDevice->AddLight(&oDefaultLight);
    pDevice->cAmbientLight = kToolAmbient;
}

float RendererEditionManager::ComputeGlobalSize(Object* pCamera, const Vector3& vPoint, float fSize) const
{
    // A missing camera, or an object without camera attributes, gives a size of 0 instead of an
    // error.
    const ObjectCameraAttributes* pAttributes =
        pCamera ? static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera)) : nullptr;
    if (!pAttributes) return 0.0f;
    // The size grows in proportion to the distance, which keeps a helper about equally large on
    // screen. With a field of view of 0.5 the scale is 2 * tan(0.5) = 1.093, so fSize 0.1 at
    // distance 10 gives about 1.093. The angle is in radians, as std::tan expects.
    const float fViewScale = 2.0f * std::tan(pAttributes->fFieldOfView);
    return fSize * fViewScale * (pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal) - vPoint).GetLength();
}

//------------------------------------------------------------------------------
// Queries
//------------------------------------------------------------------------------
int32 RendererEditionManager::AddQuery(Array<DrawQuery>& a, uint32 iKind, GFXColor c, DrawQuery& o)
{
    // Stamps kind and colour onto the record the caller has filled, then appends it. The kind
    // decides which fields ProcessDrawQuery reads, so the caller must have filled the ones that
    // belong to it.
    o.iKind = iKind;
    o.cColor = c;
    return a.Add(o);
}

int32 RendererEditionManager::QueryDraw3DLine(Object* pA, Object* pB, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.pObjectB = pB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

// pObjectB stays null here, which is what makes PositionOf use vB for the second end. The other
// mixed overloads work the same way.
int32 RendererEditionManager::QueryDraw3DLine(Object* pA, const Vector3& vB, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.vB = vB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DLine(const Vector3& vA, Object* pB, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.pObjectB = pB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DLine(const Vector3& vA, const Vector3& vB, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.vB = vB;
    return AddQuery(a3DQueries, kQueryLine, c, o);
}

int32 RendererEditionManager::QueryDraw3DFace(const Vector3& v0, const Vector3& v1, const Vector3& v2, GFXColor c)
{
    DrawQuery o = {};
    o.vA = v0;
    o.vB = v1;
    o.vC = v2;
    return AddQuery(a3DQueries, kQueryFace, c, o);
}

int32 RendererEditionManager::QueryDraw3DCircle(Object* pCentre, const Vector3& vNormal, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pCentre;
    // Here vB is a direction, not a point. It is normalised because UpFor compares its components
    // with 1 and -1 when the circle is drawn.
    o.vB = vNormal.GetNormalized();
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCircle, c, o);
}

int32 RendererEditionManager::QueryDraw3DCircle(const Vector3& vCentre, const Vector3& vNormal, float fRadius,
                                                GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.vB = vNormal.GetNormalized();
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCircle, c, o);
}

int32 RendererEditionManager::QueryDraw3DSphere(Object* pCentre, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pCentre;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQuerySphere, c, o);
}

int32 RendererEditionManager::QueryDraw3DSphere(const Vector3& vCentre, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQuerySphere, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(Object* pA, Object* pB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.pObjectB = pB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(Object* pA, const Vector3& vB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.pObjectA = pA;
    o.vB = vB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(const Vector3& vA, Object* pB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.pObjectB = pB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DCylinder(const Vector3& vA, const Vector3& vB, float fRadius, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vA;
    o.vB = vB;
    o.fRadius = fRadius;
    return AddQuery(a3DQueries, kQueryCylinder, c, o);
}

int32 RendererEditionManager::QueryDraw3DBox(const Vector3& vCentre, const Quaternion& qRotation, const Vector3& vSize,
                                             GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    // For boxes vB holds the full size and vA the centre, unlike lines and cylinders, where the
    // two are end points.
    o.vB = vSize;
    o.qRotation = qRotation;
    return AddQuery(a3DQueries, kQueryBox, c, o);
}

int32 RendererEditionManager::QueryDraw3DBoxCorners(const Vector3& vCentre, const Quaternion& qRotation,
                                                    const Vector3& vSize, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vCentre;
    o.vB = vSize;
    o.qRotation = qRotation;
    return AddQuery(a3DQueries, kQueryBoxCorners, c, o);
}

int32 RendererEditionManager::QueryDraw3DAABox(const Vector3& vMin, const Vector3& vMax, GFXColor c)
{
    // The corners are stored as given; size and centre are worked out when the query is drawn.
    DrawQuery o = {};
    o.vA = vMin;
    o.vB = vMax;
    return AddQuery(a3DQueries, kQueryAABox, c, o);
}

int32 RendererEditionManager::QueryDraw3DAABoxCorners(const Vector3& vMin, const Vector3& vMax, GFXColor c)
{
    DrawQuery o = {};
    o.vA = vMin;
    o.vB = vMax;
    return AddQuery(a3DQueries, kQueryAABoxCorners, c, o);
}

int32 RendererEditionManager::QueryDraw2DRectangle(const Vector2& vA, const Vector2& vB, GFXColor c)
{
    DrawQuery o = {};
    // Two-dimensional corners travel in the 3D fields with z at 0, and the drawing reads back x
    // and y alone.
    o.vA = Vector3(vA.x, vA.y, 0.0f);
    o.vB = Vector3(vB.x, vB.y, 0.0f);
    return AddQuery(a2DQueries, kQueryRectangle, c, o);
}

int32 RendererEditionManager::QueryDraw2DText(const char* pText, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.pText = pText;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryText, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueFloat(float f, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    // The number is stored raw and turned into text when it is drawn. Each value kind has its own
    // field, so the kind passed to AddQuery must match the field set here.
    o.fValue = f;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueFloat, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueU32(uint32 i, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.iValue = i;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueU32, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueS32(int32 i, const Vector2& vPosition, float fSize, GFXColor c)
{
    DrawQuery o = {};
    o.iSignedValue = i;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueS32, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueVector2(const Vector2& v, const Vector2& vPosition, float fSize,
                                                      GFXColor c)
{
    DrawQuery o = {};
    // Shares vA with the Vector3 variant; the kind tells the formatter to print two components
    // instead of three.
    o.vA = Vector3(v.x, v.y, 0.0f);
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueVector2, c, o);
}

int32 RendererEditionManager::QueryDraw2DValueVector3(const Vector3& v, const Vector2& vPosition, float fSize,
                                                      GFXColor c)
{
    DrawQuery o = {};
    o.vA = v;
    o.vPosition = vPosition;
    o.fSize = fSize;
    return AddQuery(a2DQueries, kQueryValueVector3, c, o);
}

// Draws one queued record. It first puts the device into a known state and loads the query's
// colour into the one shared material, then either builds a matrix for an internal mesh or draws
// directly in 2D.
void RendererEditionManager::ProcessDrawQuery(const DrawQuery& q)
{
    GFXDevice* pDevice = Device();
    GFXMaterial* pMaterial = aInternalMaterials[kMaterialQuery];
    if (!pDevice || !pMaterial) return;
    pDevice->aSkinningMatrices.RemoveAll(false);
    // Queries are unlit: with no lights and black diffuse, the colour comes from the emissive
    // channel alone.
    pDevice->RemoveAllLights();
    pDevice->SetMaterial(pMaterial);
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(true, false);
    pMaterial->cEmissive = q.cColor;
    pMaterial->cAmbient = pMaterial->cDiffuse = pMaterial->cSpecular = kOpaqueBlack;
    // Maps alpha 0 to 255 onto opacity 0 to 1; an alpha of 0x44, which is 68, gives about 0.27.
    pMaterial->SetOpacity(q.cColor.GetAlpha() / 255.0f);
    // Must start as the identity, because a sphere of radius 1 adds nothing to it but its
    // position.
    Matrix44 m;
    pDevice->SetModelMatrix(&m, nullptr);

    // Scales the three rows by the radius unless it is 1.
    auto ScaleByRadius = [&m](float r) {
        if (std::fabs(r - 1.0f) >= 1e-6f) m.Scale(Vector3(r, r, r));
    };
    // The count doubles as "no mesh": cases that draw in 2D, or find nothing to draw, leave it
    // unchanged and the mesh draw at the end is skipped.
    InternalMesh eMesh = kInternalMeshCount;
    switch (q.iKind)
    {
    case kQueryLine:
    {
        // Lines switch off both depth flags, while the other mesh kinds keep the setting made
        // above.
        pDevice->SetDepthBufferAcces(false, false);
        const Vector3 a = PositionOf(q.pObjectA, q.vA), b = PositionOf(q.pObjectB, q.vB);
        // Equal ends would give a scale of zero, so the line is dropped.
        if (a == b) break;
        m.Translate(a);
        m.Scale(b - a);
        eMesh = kMeshLine;
        break;
    }
    case kQueryCircle:
    {
        const Vector3 c = PositionOf(q.pObjectA, q.vA);
        m.CreateLookAt(c, c + q.vB, UpFor(q.vB));
        ScaleByRadius(q.fRadius);
        eMesh = kMeshCircle;
        break;
    }
    case kQuerySphere:
        ScaleByRadius(q.fRadius);
        // The position is written after the scale, so the radius cannot affect it.
        m.SetColumn(3, PositionOf(q.pObjectA, q.vA));
        eMesh = kMeshSphere;
        break;
    case kQueryCylinder:
    {
        const Vector3 a = PositionOf(q.pObjectA, q.vA), b = PositionOf(q.pObjectB, q.vB);
        // Leaves before the division by fLength below, which would be zero here.
        if (a == b) break;
        const float fLength = (b - a).GetLength();
        m.CreateLookAt(a, b, UpFor((b - a) / fLength));
        // The mesh is a unit cylinder along Z, so the length goes into the third component. Ends
        // (0,0,0) and (0,0,4) with radius 0.5 give a scale of (0.5, 0.5, 4).
        m.Scale(Vector3(q.fRadius, q.fRadius, fLength));
        eMesh = kMeshCylinder;
        break;
    }
    case kQueryBox:
    case kQueryBoxCorners:
        m.CreateTransfo(q.vA, q.qRotation, q.vB);
        eMesh = q.iKind == kQueryBox ? kMeshBox : kMeshBoxCorners;
        break;
    case kQueryAABox:
    case kQueryAABoxCorners:
        // Size comes from the difference and centre from the mean: corners (0,0,0) and (2,4,6)
        // give size (2,4,6) and centre (1,2,3). The centre is set last so that the scale leaves it
        // alone.
        m.Scale(q.vB - q.vA);
        m.SetColumn(3, (q.vA + q.vB) * 0.5f);
        eMesh = q.iKind == kQueryAABox ? kMeshBox : kMeshBoxCorners;
        break;
    case kQueryRectangle:
        // Draw2DEnd is called just when Draw2DBegin succeeded; otherwise the rectangle is skipped.
        if (pDevice->Draw2DBegin(false, 1.0f))
        {
            pDevice->Draw2DRectangle(Vector2(q.vA.x, q.vA.y), Vector2(q.vB.x, q.vB.y), 0.0f, true, q.cColor, 0,
                                     nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, false, false, 1);
            pDevice->Draw2DEnd();
        }
        break;
    case kQueryText:
    case kQueryValueFloat:
    case kQueryValueU32:
    case kQueryValueS32:
    case kQueryValueVector2:
    case kQueryValueVector3:
    {
        // snprintf stops at 95 characters plus the terminator. A very large float needs up to 43
        // characters with "%.2f", so three of them do not fit and the text is cut short rather
        // than overrunning the buffer.
        char aText[96];
        const char* pText = aText;
        switch (q.iKind)
        {
        case kQueryText: pText = q.pText; break;
        case kQueryValueFloat: snprintf(aText, sizeof(aText), "%.2f", q.fValue); break;
        case kQueryValueU32: snprintf(aText, sizeof(aText), "%u", q.iValue); break;
        case kQueryValueS32: snprintf(aText, sizeof(aText), "%d", q.iSignedValue); break;
        case kQueryValueVector2: snprintf(aText, sizeof(aText), "[%.2f,%.2f]", q.vA.x, q.vA.y); break;
        default: snprintf(aText, sizeof(aText), "[%.2f,%.2f,%.2f]", q.vA.x, q.vA.y, q.vA.z); break;
        }
        // This can be true for a text query; the formatted kinds point at aText, which is never
        // null.
        if (!pText) break;
        const float x = q.vPosition.x, y = q.vPosition.y, s = q.fSize;
        if (pDevice->Draw2DBegin(false, 1.0f))
        {
            // The text box reaches 1 to either side of x and s above and below y, so fSize is half
            // the box height. Position (0.5, 0.25) with size 0.05 gives corners (-0.5, 0.2) and
            // (1.5, 0.3).
            DrawOverlayText(pDevice, Vector2(x - 1.0f, y - s), Vector2(x + 1.0f, y + s), pText, q.cColor,
                            1.0f, 0.0f, q.cColor);
            pDevice->Draw2DEnd();
        }
        break;
    }
    default:
        // A face is queued but not drawn.
        break;
    }
    if (eMesh != kInternalMeshCount) DrawInternalMeshSubset(eMesh, 0, pMaterial, m);
    pMaterial->SetOpacity(1.0f);
}

//------------------------------------------------------------------------------
// Prepare-draw callbacks
//------------------------------------------------------------------------------
void RendererEditionManager::RegisterPrepareDrawCallback(PrepareDrawCallback pCallback, void* pUserData,
                                                         uint8 iPriority)
{
    // Keeps the list sorted from high to low priority. The backward scan ends with iAt at the
    // first entry of lower priority, so equal priorities keep their order of registration: adding
    // 5 to 9, 5, 5, 1 inserts at index 3.
    uint32 iAt = aPrepareDrawCallbacks.GetCount();
    for (uint32 i = aPrepareDrawCallbacks.GetCount(); i-- > 0;)
    {
        const PrepareDrawCallbackInfo& o = aPrepareDrawCallbacks[i];
        // The scan covers the whole list, so a known pair of callback and user data is found
        // wherever it stands. Registering it again, even with another priority, changes nothing.
        if (o.pCallback == pCallback && o.pUserData == pUserData) return;
        if (o.iPriority < iPriority) iAt = i;
    }
    aPrepareDrawCallbacks.InsertAt(iAt, PrepareDrawCallbackInfo{pCallback, pUserData, iPriority});
}

// Both callback and user data must match. Stopping at the first match is enough because
// registration refuses duplicates, and an unknown pair is ignored.
void RendererEditionManager::UnregisterPrepareDrawCallback(PrepareDrawCallback pCallback, void* pUserData)
{
    for (uint32 i = 0; i < aPrepareDrawCallbacks.GetCount(); i++)
    {
        const PrepareDrawCallbackInfo& o = aPrepareDrawCallbacks[i];
        if (o.pCallback != pCallback || o.pUserData != pUserData) continue;
        aPrepareDrawCallbacks.RemoveAt(i);
        return;
    }
}

//------------------------------------------------------------------------------
// The frame
//------------------------------------------------------------------------------
void RendererEditionManager::DrawSelectionTool(Scene* pIn)
{
    SceneEditionManager* pEditor = pIn ? pIn->GetEditionManager() : nullptr;
    GFXDevice* pDevice = Device();
    if (!pEditor || !pDevice) return;
    const Quaternion qIdentity;
    // Tools are drawn over the whole scene.
    auto ClearDepth = [pDevice]() {
        pDevice->Clear(false, true, true, true, GFXColor(0u), true, true, true, true);
    };
    const int32 iFilter = (int32)pEditor->GetSelectionFilter();
    if (iFilter == (int32)SceneEditionManager::kSelectionFilterTerrainRoadPoints)
    {
        // Leaves before the depth is cleared, so the scene's depth stays intact when there is no
        // tool to draw.
        if (!pIn->GetTerrain() || pEditor->GetSelectedTerrainRoadPointCount() == 0) return;
        ClearDepth();
        // Refreshes the scale that GetToolScale returns on the next line, so the order of the two
        // matters.
        pEditor->ComputeToolScale();
        const float fScale = pEditor->GetToolScale();
        const uint8 iAxis = pEditor->GetToolSelectedAxis();
        // A point the terrain no longer has (its curve edited since) has no
        // place: no tool, rather than one at the origin.
        Vector3 vPoint;
        if (pEditor->GetToolMode() == SceneEditionManager::kToolModeTranslation &&
            pEditor->GetTerrainRoadPointPosition(pEditor->GetLastSelectedTerrainRoadPoint(), vPoint))
            DrawTranslationTool(vPoint, qIdentity, fScale, iAxis, true, true, true);
        return;
    }
    // The road point filter has been dealt with above; any other filter numbered above 9 gets no
    // object tool.
    if (iFilter > 9) return;
    Object* pObject = pEditor->GetLastSelectedObject(SceneEditionManager::kAnyType, false);
    // The active camera gets no tool, since the handles would sit at the viewer's own position.
    if (!pObject || pObject == pIn->GetActiveCamera()) return;
    ClearDepth();
    pEditor->ComputeToolScale();
    const float fScale = pEditor->GetToolScale();
    const uint8 iAxis = pEditor->GetToolSelectedAxis();
    // Axes are numbered 1, 2 and 3 for X, Y and Z. The road point tool above does not ask and
    // enables all three.
    const bool bX = pEditor->IsAxisEnabled(1), bY = pEditor->IsAxisEnabled(2), bZ = pEditor->IsAxisEnabled(3);
    const Transform& t = pObject->GetTransform();
    const Vector3 vPosition = t.GetTranslation(Transform::kSpaceGlobal);
    const Quaternion qRotation = t.GetRotation(Transform::kSpaceGlobal);
    switch (pEditor->GetToolMode())
    {
    case SceneEditionManager::kToolModeRotation:
        DrawRotationTool(vPosition, qRotation, fScale, iAxis, bX, bY, bZ);
        break;
    case SceneEditionManager::kToolModeScale:
        DrawScaleTool(vPosition, qRotation, fScale, iAxis, bX, bY, bZ);
        break;
    case SceneEditionManager::kToolModeTranslation:
        // Gravity mode uses the world axes regardless of the axis mode. Plain translation follows
        // the object's rotation when that mode is non-zero and the world axes when it is 0,
        // whereas the rotation and scale tools take the object's rotation in any case.
        if (pEditor->GetToolOption() == SceneEditionManager::kToolOptionGravity)
            DrawGravityTool(vPosition, qIdentity, fScale, iAxis, bX, bY, bZ);
        else
            DrawTranslationTool(vPosition, pEditor->GetTranslationToolAxisMode() != 0 ? qRotation : qIdentity,
                                fScale, iAxis, bX, bY, bZ);
        break;
    default:
        break;
    }
}

bool RendererEditionManager::Draw(Scene* pIn, Object* pCamera)
{
    // Leaves before the queues are touched, so queries made meanwhile wait for the next frame that
    // does draw. A null pRenderer does not stop the overlay.
    if (pRenderer && pRenderer->GetDisplayMode() == Renderer::kDisplayModeNoOverlays) return false;
    GFXDevice* pDevice = Device();
    // Stored for SetupDefaultLight, which takes no scene argument.
    pScene = pIn;
    SceneEditionManager* pEditor = pIn ? pIn->GetEditionManager() : nullptr;
    if (pEditor) pEditor->ComputeToolScale();

    if (pDevice)
    {
        // Clears what earlier drawing may have left on the device, such as material overrides,
        // skinning matrices and projectors, so that it does not leak into the helpers.
        pDevice->SetColorBufferAcces(true);
        pDevice->SetDepthBufferAcces(true, true);
        pDevice->ResetMaterialOverrides();
        pDevice->aSkinningMatrices.RemoveAll(false);
        pDevice->aProjectors.RemoveAll(false);
        pDevice->bProjectorsAllowed = false;
    }

    DrawColliderObjects(pCamera, pIn);
    DrawReflectorObjects(pCamera, pIn);
    DrawNavMesh(pIn);
    DrawTerrainGizmos(pIn);

    Object* pPreview = pEditor ? pEditor->GetTemporaryPreviewObject() : nullptr;
    if (pPreview && pDevice)
    {
        pDevice->SetColorBufferAcces(true);
        pDevice->SetDepthBufferAcces(true, false);
        pDevice->aSkinningMatrices.RemoveAll(false);
        SetupDefaultLight();
        // Must follow SetupDefaultLight, which has just set the ambient to kToolAmbient.
        pDevice->cAmbientLight = kPreviewAmbient;
        DrawColliderObject(pCamera, pPreview);
    }

    DrawCameraObjects(pIn);
    DrawHelperObjects(pIn);
    DrawLightObjects(pIn);
    DrawSensorObjects(pIn);
    DrawGroupObjects(pIn);
    DrawOccluderObjects(pIn);
    DrawSfxObjects(pIn);
    DrawProjectorObjects(pIn);

    if (pEditor)
    {
        const uint32 kAny = SceneEditionManager::kAnyType;
        // Fetched once before the loop so that the last selected object can be given its own
        // outline colour.
        Object* pLast = pEditor->GetLastSelectedObject(kAny, false);
        for (Object* p = pEditor->GetFirstSelectedObject(kAny, false); p;
             p = pEditor->GetNextSelectedObject(p, kAny, false))
        {
            if (p->HasAttributes(Object::kTypeShape) && pRenderer)
            {
                // An outline: a wire draw, which a driver without wire frames
                // refuses.
                const GFXColor c = pEditor->IsSelectionGrayed() ? kGrayedOutline
                                   : p == pLast                 ? kLastSelectedOutline
                                                                : kSelectedOutline;
                pRenderer->DrawShapeObjectGeometry(pCamera, p, c, true, false, false, false, false, 3.0f, nullptr);
            }
            if (pEditor->TestDisplayFilter(0x8000))
            {
                DrawObjectBoundingSphere(p);
                DrawObjectBoundingBoxes(p);
            }
            // Either of the two filter bits is enough to show the skeleton.
            if (pEditor->TestDisplayFilter(0x2000) || pEditor->TestDisplayFilter(0x4000)) DrawObjectSkeleton(p);
            DrawObjectRigidBody(p);
            DrawObject3DSoundAttenuation(p);
        }
    }

    // Callbacks run in list order, highest priority first, and before the queues are emptied, so
    // queries they add appear in this same frame. A null callback can be registered and is passed
    // over here.
    for (uint32 i = 0; i < aPrepareDrawCallbacks.GetCount(); i++)
        if (aPrepareDrawCallbacks[i].pCallback)
            aPrepareDrawCallbacks[i].pCallback(this, aPrepareDrawCallbacks[i].pUserData);

    if (pEditor && pEditor->TestDisplayFilter(0x80000)) DrawSectors(pIn);
    if (pEditor && pEditor->TestDisplayFilter(0x100000)) DrawObjectTags(pIn);

    // Comes after the scene helpers because it may clear the depth buffer; whatever is drawn later
    // is then no longer hidden by the scene.
    DrawSelectionTool(pIn);
    DrawMeasureDistance(pIn);
    DrawPaintTool(pIn);

    // All 3D queries go before the 2D ones, so text and rectangles end up on top of the shapes.
    for (uint32 i = 0; i < a3DQueries.GetCount(); i++) ProcessDrawQuery(a3DQueries[i]);
    for (uint32 i = 0; i < a2DQueries.GetCount(); i++) ProcessDrawQuery(a2DQueries[i]);
    // A query lasts for one drawn frame; whoever wants it to stay visible must queue it again
    // every frame.
    a3DQueries.RemoveAll(false);
    a2DQueries.RemoveAll(false);

    DrawSelectionRectangle(pIn);
    DrawInfoBox(pIn);
    DrawBottomLeftAxis(pIn);
    // Tells the caller that the overlay pass ran, even if parts of it were skipped for lack of a
    // device or a scene.
    return true;
}

} // namespace EngineCore
} // namespace Torvane
