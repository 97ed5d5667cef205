//------------------------------------------------------------------------------
// contenttool, the ride's track. Meshes of three more shapes, written by the
// mesh's own Save: every vertex carries a second texture coordinate set,
// (0, 0) everywhere, so that a material's effect map 1 under an additional
// UV offset shows the one texel the offset picks (the ride scrolls it to
// tint the tube and its pieces).
//
//   <Mesh name="Tube" shape="pathtube" clip="TubePath" channel="path"
//         from="-20" to="500" step="2" radius="5" segments="24" tile="8"
//         turns="2"/>
//        a tube open at both ends around the line a channel of a clip
//        (written before) follows: ring k at frame from + k x step, in the
//        plane of the channel's Y and Z axes at that frame, centred on its
//        translation. Frames outside the clip's key frames repeat the clip,
//        shifted by its end-to-end translation for each repetition, so the
//        tube goes on past both ends of a path that loops. Normals point to
//        the axis; map 0 runs u round the section (turns times) and v along
//        it (one per tile units of length).
//   <Mesh name="Shard" shape="panels" depth="0.01" uvscale="0"
//         panels="-0.25 -0.25 0.25 0.25; ..."/>
//        flat boxes of the XY plane between the corners of each panel, depth
//        thick along Z and centred on z = 0; map 0 is planar, uvscale
//        texture units per unit (0: every vertex on (0, 0)).
//   <Mesh name="Ring" shape="ring" inner="0.38" outer="0.42" depth="0.05"
//         segments="32"/>
//        a flat band round Z between two radii, depth thick.
//   <Obstacle name="tron_obs1" material="Stage1" depth="0.5" sensor="1"
//             sensordepth="3" panels="-6 -6 6 0; ..." placed="9.5 9.5 10"
//             mesh="..."/>
//        a model whose default object is a shape over the panels' mesh
//        (named after the obstacle; or over the mesh named) with the
//        material, carrying one box sensor of that ID (0 to 255, type 2)
//        per panel, sensordepth thick along Z: a wall whose gap is where
//        no panel is. The sizes are those of the obstacle placed at the
//        scale 'placed' (1 1 1 when absent): the model holds them divided
//        by it, as the ride scales the object back up.
//------------------------------------------------------------------------------
#include "TrackContent.h"
#include "ObjectContent.h"

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

const float kTwoPi = 6.28318530717958f;
// Index buffers of two bytes hold this many vertices.
const size_t kShortIndexVertices = 65536;
// Panels lie within this distance of the origin; depths and radii are
// positive and below it.
const float kMostExtent = 10000.0f;

bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// A number attribute within its range; absent leaves it when optional.
bool ReadValue(const XMLNode& n, const std::string& sWhere, const char* pAttribute, float fMin, float fMax,
               bool bRequired, float& f)
{
    const char* p = n.Attribute(pAttribute);
    if (!p) return !bRequired || Problem(sWhere + " needs '" + pAttribute + "'");
    std::istringstream oIn(p);
    oIn.imbue(std::locale::classic());
    float v = 0.0f;
    if (!(oIn >> v) || !(oIn >> std::ws).eof() || !(v >= fMin && v <= fMax))
        return Problem(sWhere + ": '" + pAttribute + "' is a number from " + std::to_string(fMin) + " to " +
                       std::to_string(fMax));
    f = v;
    return true;
}

// "x0 y0 x1 y1; ..." with x0 < x1 and y0 < y1.
bool ReadPanels(const XMLNode& n, const std::string& sWhere, std::vector<PanelContent>& a)
{
    const char* p = n.Attribute("panels");
    if (!p) return Problem(sWhere + " needs 'panels'");
    std::istringstream oAll(p);
    std::string sPanel;
    while (std::getline(oAll, sPanel, ';'))
    {
        std::istringstream oIn(sPanel);
        oIn.imbue(std::locale::classic());
        PanelContent o;
        if (!(oIn >> o.x0 >> o.y0 >> o.x1 >> o.y1) || !(oIn >> std::ws).eof())
            return Problem(sWhere + ": '" + sPanel + "' is not a panel 'x0 y0 x1 y1'");
        for (float f : {o.x0, o.y0, o.x1, o.y1})
            if (!(std::fabs(f) <= kMostExtent)) return Problem(sWhere + ": a panel lies out of range");
        if (!(o.x0 < o.x1 && o.y0 < o.y1)) return Problem(sWhere + ": a panel's first corner is its lower left");
        a.push_back(o);
    }
    return !a.empty() || Problem(sWhere + " holds no panel");
}

// Names become file names: one plain path component.
bool IsPlain(const std::string& s)
{
    if (s.empty() || s == "." || s == "..") return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

bool Named(const std::vector<std::string>& a, const char* p)
{
    return p && std::find(a.begin(), a.end(), std::string(p)) != a.end();
}

//------------------------------------------------------------------------------
// Geometry
//------------------------------------------------------------------------------
struct Geometry
{
    struct Vertex
    {
        Vector3 p, n;
        float u, v;
    };
    std::vector<Vertex> aVertices;
    std::vector<uint32_t> aIndices;

    uint32_t Add(const Vector3& p, const Vector3& n, float u, float v)
    {
        aVertices.push_back({p, n, u, v});
        return (uint32_t)aVertices.size() - 1;
    }
    // Two triangles over a, b, c, d (in order round the quad), turned so
    // that (second - first) x (third - first) points the way the normals do.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        const Vertex &A = aVertices[a], &B = aVertices[b], &C = aVertices[c];
        if ((B.p - A.p).Cross(C.p - A.p).Dot(A.n) < 0.0f) std::swap(b, d);
        for (uint32_t i : {a, b, c, c, d, a}) aIndices.push_back(i);
    }
    // One face of a box: its four corners and normal.
    void Face(const Vector3 aCorners[4], const Vector3& n, const float aUV[8])
    {
        uint32_t k[4];
        for (int i = 0; i < 4; i++) k[i] = Add(aCorners[i], n, aUV[2 * i], aUV[2 * i + 1]);
        Quad(k[0], k[1], k[2], k[3]);
    }
};

// The box of a panel, planar texture coordinates from x and y.
void AddPanel(Geometry& g, const PanelContent& o, float fDepth, float fUVScale)
{
    const float z0 = -fDepth * 0.5f, z1 = fDepth * 0.5f;
    const auto UV = [&](const Vector3& p, float* pOut) {
        pOut[0] = p.x * fUVScale;
        pOut[1] = p.y * fUVScale;
    };
    const auto Add = [&](const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& n) {
        const Vector3 aCorners[4] = {a, b, c, d};
        float aUV[8];
        for (int i = 0; i < 4; i++) UV(aCorners[i], aUV + 2 * i);
        g.Face(aCorners, n, aUV);
    };
    const Vector3 a(o.x0, o.y0, z0), b(o.x1, o.y0, z0), c(o.x1, o.y1, z0), d(o.x0, o.y1, z0);
    const Vector3 e(o.x0, o.y0, z1), f(o.x1, o.y0, z1), h(o.x1, o.y1, z1), k(o.x0, o.y1, z1);
    Add(a, b, c, d, Vector3(0, 0, -1));
    Add(e, f, h, k, Vector3(0, 0, 1));
    Add(a, b, f, e, Vector3(0, -1, 0));
    Add(d, c, h, k, Vector3(0, 1, 0));
    Add(a, d, k, e, Vector3(-1, 0, 0));
    Add(b, c, h, f, Vector3(1, 0, 0));
}

// A flat band round Z: faces front and back, and both rims.
void AddRing(Geometry& g, const TrackMeshContent& o)
{
    const uint32_t n = o.iSegments;
    const float z0 = -o.fDepth * 0.5f, z1 = o.fDepth * 0.5f;
    const auto At = [](float r, float t, float z) { return Vector3(r * std::cos(t), r * std::sin(t), z); };
    for (uint32_t i = 0; i < n; i++)
    {
        const float t0 = kTwoPi * (float)i / (float)n, t1 = kTwoPi * (float)(i + 1) / (float)n;
        const float u0 = (float)i / (float)n, u1 = (float)(i + 1) / (float)n;
        const Vector3 r0(std::cos(t0), std::sin(t0), 0), r1(std::cos(t1), std::sin(t1), 0);
        for (const float z : {z0, z1})
        {
            const Vector3 aCorners[4] = {At(o.fInner, t0, z), At(o.fOuter, t0, z), At(o.fOuter, t1, z),
                                         At(o.fInner, t1, z)};
            const float aUV[8] = {u0, 0, u0, 1, u1, 1, u1, 0};
            g.Face(aCorners, Vector3(0, 0, z < 0 ? -1.0f : 1.0f), aUV);
        }
        for (const float r : {o.fInner, o.fOuter})
        {
            const float s = r == o.fInner ? -1.0f : 1.0f;
            const uint32_t a = g.Add(At(r, t0, z0), r0 * s, u0, 0), b = g.Add(At(r, t1, z0), r1 * s, u1, 0),
                           c = g.Add(At(r, t1, z1), r1 * s, u1, 1), d = g.Add(At(r, t0, z1), r0 * s, u0, 1);
            g.Quad(a, b, c, d);
        }
    }
}

// The channel's pose at a frame, repeating the clip outside its key frames.
struct PathPose
{
    Vector3 p;
    Quaternion q;
};
bool PoseAt(const AnimClip& oClip, const AnimChannel& oChannel, float f, PathPose& o)
{
    const float fFirst = (float)oClip.GetFirstKeyFrame(), fLast = (float)oClip.GetLastKeyFrame();
    const AnimTrack* pTranslation = oChannel.GetTrack(AnimTrack::kTypeTranslation, false);
    const AnimTrack* pRotation = oChannel.GetTrack(AnimTrack::kTypeRotation, false);
    if (!pTranslation || !pRotation || !(fLast > fFirst)) return false;
    const float fPeriod = fLast - fFirst;
    const float fTurns = std::floor((f - fFirst) / fPeriod);
    float fIn = f - fTurns * fPeriod;
    fIn = std::min(std::max(fIn, fFirst), fLast);
    Vector3 a, b;
    if (!pTranslation->GetCurve().Evaluate(fIn, o.p) || !pRotation->GetCurve().Evaluate(fIn, o.q) ||
        !pTranslation->GetCurve().Evaluate(fFirst, a) || !pTranslation->GetCurve().Evaluate(fLast, b))
        return false;
    o.p += (b - a) * fTurns;
    return true;
}

bool AddPathTube(Geometry& g, const TrackMeshContent& o)
{
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    AnimClip* pClip =
        static_cast<AnimClip*>(pResources->GetResource(Resource::kTypeAnimClip, String(o.sClip.c_str())));
    const AnimChannel* pChannel =
        pClip ? pClip->GetChannel(AnimClip::ComputeChannelID(String(o.sChannel.c_str()))) : nullptr;
    const uint32_t iRings = (uint32_t)std::floor((o.fTo - o.fFrom) / o.fStep + 0.5f) + 1;
    const uint32_t n = o.iSegments;
    bool bOk = pChannel != nullptr;
    float fLength = 0.0f;
    Vector3 vLast;
    for (uint32_t k = 0; bOk && k < iRings; k++)
    {
        PathPose oPose;
        bOk = PoseAt(*pClip, *pChannel, o.fFrom + o.fStep * (float)k, oPose);
        if (!bOk) break;
        if (k > 0) fLength += (oPose.p - vLast).GetLength();
        vLast = oPose.p;
        Matrix44 m;
        m.CreateRotation(oPose.q);
        const Vector3 vY = m.GetColumn(1), vZ = m.GetColumn(2);
        for (uint32_t j = 0; j <= n; j++)
        {
            const float t = kTwoPi * (float)j / (float)n;
            const Vector3 vOut = vY * std::cos(t) + vZ * std::sin(t);
            g.Add(oPose.p + vOut * o.fRadius, -vOut, o.fTurns * (float)j / (float)n, fLength / o.fTile);
        }
        if (k == 0) continue;
        const uint32_t iRow = (k - 1) * (n + 1);
        for (uint32_t j = 0; j < n; j++)
            g.Quad(iRow + j, iRow + j + 1, iRow + n + 1 + j + 1, iRow + n + 1 + j);
    }
    if (pClip) pClip->Release();
    return bOk || Problem("the tube '" + o.sName + "' follows no channel '" + o.sChannel + "' of a clip '" +
                          o.sClip + "' with translation and rotation");
}

// The geometry as the subset's buffers: positions, normals, map 0 and map 1
// coordinates, and indices of two bytes when they fit.
bool WriteGeometry(GFXMesh& oMesh, const Geometry& g)
{
    if (g.aVertices.empty() || g.aIndices.empty()) return false;
    GFXMeshSubset* pSubset = oMesh.CreateSubset();
    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
    const bool bShort = g.aVertices.size() <= kShortIndexVertices;
    bool bOk = pSubset &&
               GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNTT, GFXVertexBuffer::kUsageStatic, 0,
                                       (uint32)g.aVertices.size(), &pVB) &&
               GFXIndexBuffer::Create(bShort ? 2 : 4, GFXIndexBuffer::kUsageStatic, 0, (uint32)g.aIndices.size(),
                                      &pIB);
    if (bOk && pVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0))
    {
        const uint32 iStride = pVB->GetStride();
        const int8 iP = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const int8 iN = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
        const int8 iT0 = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        const int8 iT1 = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord1);
        bOk = iP >= 0 && iN >= 0 && iT0 >= 0 && iT1 >= 0;
        for (size_t i = 0; bOk && i < g.aVertices.size(); i++)
        {
            const Geometry::Vertex& v = g.aVertices[i];
            uint8* p = pVB->GetLockedData() + i * iStride;
            const float aP[3] = {v.p.x, v.p.y, v.p.z}, aN[3] = {v.n.x, v.n.y, v.n.z}, aT0[2] = {v.u, v.v},
                        aT1[2] = {0.0f, 0.0f};
            memcpy(p + iP, aP, sizeof(aP));
            memcpy(p + iN, aN, sizeof(aN));
            memcpy(p + iT0, aT0, sizeof(aT0));
            memcpy(p + iT1, aT1, sizeof(aT1));
        }
        pVB->Unlock();
    }
    else
        bOk = false;
    if (bOk && pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0))
    {
        uint8* p = pIB->GetLockedData();
        for (size_t i = 0; i < g.aIndices.size(); i++)
        {
            if (bShort)
            {
                const uint16_t s = (uint16_t)g.aIndices[i];
                memcpy(p + i * 2, &s, 2);
            }
            else
                memcpy(p + i * 4, &g.aIndices[i], 4);
        }
        pIB->Unlock();
    }
    else
        bOk = false;
    if (bOk)
    {
        pSubset->SetVB(pVB);
        pSubset->SetIB(pIB);
        pSubset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleList);
        bOk = pSubset->ComputeBoundingBox();
    }
    if (pVB) pVB->Release();
    if (pIB) pIB->Release();
    return bOk;
}

bool SaveMesh(const std::string& sName, const Geometry& g)
{
    GFXMesh* pMesh = nullptr;
    if (!GFXMesh::Create(&pMesh)) return false;
    pMesh->SetName(String(sName.c_str()));
    const bool bOk = WriteGeometry(*pMesh, g) && pMesh->Save();
    pMesh->Release();
    return bOk || Problem("cannot write the mesh '" + sName + "'");
}

bool WriteTrackMesh(const TrackMeshContent& o)
{
    Geometry g;
    switch (o.eKind)
    {
    case TrackMeshContent::kPathTube:
        if (!AddPathTube(g, o)) return false;
        break;
    case TrackMeshContent::kPanels:
        for (const PanelContent& p : o.aPanels) AddPanel(g, p, o.fDepth, o.fUVScale);
        break;
    case TrackMeshContent::kRing:
        AddRing(g, o);
        break;
    }
    if (g.aVertices.size() > kShortIndexVertices)
        return Problem("the mesh '" + o.sName + "' needs more than 65,536 vertices");
    return SaveMesh(o.sName, g);
}

// The obstacle's model: a shape with the material, one box sensor a panel.
bool WriteObstacle(const ObstacleContent& o)
{
    if (o.sMesh.empty())
    {
        Geometry g;
        for (const PanelContent& p : o.aPanels) AddPanel(g, p, o.fDepth, 1.0f);
        if (!SaveMesh(o.sName, g)) return false;
    }
    ObjectPartsContent oParts;
    for (const PanelContent& p : o.aPanels)
    {
        SensorContent s;
        s.iID = o.iSensorID;
        s.bBox = true;
        s.vFirst = Vector3(p.x0, p.y0, -o.fSensorDepth * 0.5f);
        s.vSecond = Vector3(p.x1, p.y1, o.fSensorDepth * 0.5f);
        oParts.aSensors.push_back(s);
    }
    ObjectModel* pModel = Kernel::GetInstance()->GetObjectModelFactory()->CreateObjectModel(
        (uint32)Object::kTypeShape | oParts.GetTypes());
    if (!pModel) return false;
    pModel->SetName(String(o.sName.c_str()));
    Object* p = pModel->GetDefaultObject();
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    const std::string& sMesh = o.sMesh.empty() ? o.sName : o.sMesh;
    GFXMesh* pMesh = static_cast<GFXMesh*>(pResources->GetResource(Resource::kTypeMesh, String(sMesh.c_str())));
    GFXMaterial* pMaterial =
        static_cast<GFXMaterial*>(pResources->GetResource(Resource::kTypeMaterial, String(o.sMaterial.c_str())));
    ObjectShapeAttributes* pShape =
        p ? static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape)) : nullptr;
    bool bOk = pShape && pMesh && pMaterial && pShape->CreateMeshInstance(pMesh);
    for (uint32 i = 0; bOk && i < pMesh->GetSubsetCount(); i++)
        bOk = pShape->GetMeshInstance()->SetMaterial(i, pMaterial);
    if (pMesh) pMesh->Release();
    if (pMaterial) pMaterial->Release();
    bOk = bOk && MakeObjectParts(*p, oParts);
    if (bOk)
    {
        SetEditorName(*p, o.sName);
        p->AddFlags(Object::kFlagVisible);
        p->Update(true);
        bOk = pModel->SaveToDisk();
    }
    pModel->Release();
    return bOk || Problem("cannot write the obstacle '" + o.sName + "'");
}

} // namespace

bool IsTrackMeshShape(const std::string& sShape)
{
    return sShape == "pathtube" || sShape == "panels" || sShape == "ring";
}

bool ReadTrackMesh(const XMLNode& n, const std::string& sName, const std::string& sShape, TrackContent& oTrack)
{
    const std::string sWhere = "<Mesh name=\"" + sName + "\">";
    TrackMeshContent o;
    o.sName = sName;
    float fSegments = 16.0f;
    if (sShape == "pathtube")
    {
        o.eKind = TrackMeshContent::kPathTube;
        const char* pClip = n.Attribute("clip");
        const char* pChannel = n.Attribute("channel");
        if (!pClip || !pChannel) return Problem(sWhere + " needs a 'clip' and its 'channel'");
        o.sClip = pClip;
        o.sChannel = pChannel;
        if (!ReadValue(n, sWhere, "from", -100000.0f, 100000.0f, true, o.fFrom) ||
            !ReadValue(n, sWhere, "to", -100000.0f, 100000.0f, true, o.fTo) ||
            !ReadValue(n, sWhere, "step", 0.01f, 1000.0f, true, o.fStep) ||
            !ReadValue(n, sWhere, "radius", 0.001f, kMostExtent, true, o.fRadius) ||
            !ReadValue(n, sWhere, "segments", 3.0f, 256.0f, true, fSegments) ||
            !ReadValue(n, sWhere, "tile", 0.001f, kMostExtent, true, o.fTile) ||
            !ReadValue(n, sWhere, "turns", 0.0f, 1000.0f, false, o.fTurns))
            return false;
        if (!(o.fTo > o.fFrom)) return Problem(sWhere + ": 'to' lies after 'from'");
        if ((o.fTo - o.fFrom) / o.fStep * (fSegments + 1.0f) > (float)kShortIndexVertices)
            return Problem(sWhere + " needs more than 65,536 vertices");
    }
    else if (sShape == "panels")
    {
        o.eKind = TrackMeshContent::kPanels;
        if (!ReadPanels(n, sWhere, o.aPanels) || !ReadValue(n, sWhere, "depth", 0.0001f, kMostExtent, true, o.fDepth) ||
            !ReadValue(n, sWhere, "uvscale", 0.0f, 1000.0f, false, o.fUVScale))
            return false;
    }
    else
    {
        o.eKind = TrackMeshContent::kRing;
        if (!ReadValue(n, sWhere, "inner", 0.0f, kMostExtent, true, o.fInner) ||
            !ReadValue(n, sWhere, "outer", 0.0001f, kMostExtent, true, o.fOuter) ||
            !ReadValue(n, sWhere, "depth", 0.0001f, kMostExtent, true, o.fDepth) ||
            !ReadValue(n, sWhere, "segments", 3.0f, 256.0f, true, fSegments))
            return false;
        if (!(o.fInner < o.fOuter)) return Problem(sWhere + ": 'inner' lies within 'outer'");
    }
    if (fSegments != std::floor(fSegments)) return Problem(sWhere + ": 'segments' is a whole number");
    o.iSegments = (uint32_t)fSegments;
    oTrack.aMeshes.push_back(o);
    return true;
}

bool ReadObstacles(const XMLNode& oPack, const std::vector<std::string>& aMaterials,
                   const std::vector<std::string>& aMeshes, TrackContent& oTrack)
{
    const Array<XMLNode*> aNodes = oPack.GetChilds("Obstacle");
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        const XMLNode& n = *aNodes[i];
        ObstacleContent o;
        const char* pName = n.Attribute("name");
        o.sName = pName ? pName : "";
        const std::string sWhere = "<Obstacle name=\"" + o.sName + "\">";
        if (!IsPlain(o.sName))
            return Problem("an <Obstacle>'s name must be a plain file name (letters, digits, '_', '-', '.')");
        for (const ObstacleContent& e : oTrack.aObstacles)
            if (e.sName == o.sName) return Problem("two obstacles are named '" + o.sName + "'");
        const char* pMaterial = n.Attribute("material");
        if (!Named(aMaterials, pMaterial)) return Problem(sWhere + " names no <Material> of the pack");
        o.sMaterial = pMaterial;
        if (const char* pMesh = n.Attribute("mesh"))
        {
            if (!Named(aMeshes, pMesh)) return Problem(sWhere + " names no <Mesh> of the pack");
            o.sMesh = pMesh;
        }
        else if (Named(aMeshes, pName))
            return Problem(sWhere + ": its mesh would take the name of a <Mesh> of the pack");
        float fID = 1.0f;
        if (!ReadPanels(n, sWhere, o.aPanels) ||
            !ReadValue(n, sWhere, "depth", 0.0001f, kMostExtent, !n.Attribute("mesh"), o.fDepth) ||
            !ReadValue(n, sWhere, "sensordepth", 0.0001f, kMostExtent, true, o.fSensorDepth) ||
            !ReadValue(n, sWhere, "sensor", 0.0f, 255.0f, true, fID))
            return false;
        if (fID != std::floor(fID)) return Problem(sWhere + ": 'sensor' is a whole number");
        if (o.aPanels.size() > 255) return Problem(sWhere + " holds more than 255 panels");
        Vector3 vPlaced(1, 1, 1);
        if (!ReadTriple(n, sWhere, "placed", vPlaced)) return false;
        if (!(vPlaced.x > 0.0f && vPlaced.y > 0.0f && vPlaced.z > 0.0f))
            return Problem(sWhere + ": 'placed' is a positive scale");
        for (PanelContent& p : o.aPanels)
        {
            p.x0 /= vPlaced.x;
            p.x1 /= vPlaced.x;
            p.y0 /= vPlaced.y;
            p.y1 /= vPlaced.y;
        }
        o.fDepth /= vPlaced.z;
        o.fSensorDepth /= vPlaced.z;
        o.iSensorID = (uint8_t)fID;
        oTrack.aObstacles.push_back(o);
    }
    return true;
}

bool WriteTrack(const TrackContent& o, const std::string& sWork)
{
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pResources->GetResourceDirectory().GetBuffer() /
                               pResources->GetDirectory(Resource::kTypeMesh).GetBuffer(),
                           oError);
    fs::create_directories(fs::path(sWork) / Kernel::GetInstance()->GetObjectModelFactory()->GetDirectory().GetBuffer(),
                           oError);
    if (oError) return Problem("cannot create the track's folders: " + oError.message());
    for (const TrackMeshContent& m : o.aMeshes)
        if (!WriteTrackMesh(m)) return false;
    for (const ObstacleContent& m : o.aObstacles)
        if (!WriteObstacle(m)) return false;
    return true;
}
