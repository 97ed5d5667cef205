// Test side of the mesh-instance tests: hand-made meshes and materials filed
// in the resource factory under their names, and a writer of mesh-instance
// records of every version, byte by byte and independently of the engine's
// own writer.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

// A named resource of the factory's table with the test's reference.
inline Resource* NewNamed(Resource::Type eType, const char* pName)
{
    ResourceFactory* pFactory = Resource::GetFactory();
    return pFactory ? pFactory->CreatePersistantResource(eType, Kernel::GetInstance()->GetPackName() + String(pName))
                    : nullptr;
}

// A vertex buffer of the format whose vertex v lies at (x, y) = (v % 8, v / 8)
// with uv0 (x / 8, y / 8), uv1 (y, x) and joint index v where the format has
// them.
inline GFXVertexBuffer* NewVB(uint8 iFormat, uint32 iCount)
{
    using VB = GFXVertexBuffer;
    GFXVertexBuffer* p = nullptr;
    if (!VB::Create(iFormat, VB::kUsageStatic, 0, iCount, &p)) return p;
    if (iCount == 0 || !p->Lock(VB::kLockModeWrite)) return p;
    for (uint32 v = 0; v < iCount; v++)
    {
        uint8* q = p->GetLockedData() + v * p->GetStride();
        const float x = (float)(v % 8), y = (float)(v / 8);
        const float aPosition[3] = {x, y, 0}, aNormal[3] = {0, 0, 1}, aUV0[2] = {x / 8, y / 8}, aUV1[2] = {y, x};
        const uint8 aJoints[4] = {(uint8)v, 0, 0, 0}, aWeights[4] = {255, 0, 0, 0};
        if (p->HasComponent(VB::kComponentPosition))
            memcpy(q + p->GetComponentOffset(VB::kComponentPosition), aPosition, 12);
        if (p->HasComponent(VB::kComponentNormal)) memcpy(q + p->GetComponentOffset(VB::kComponentNormal), aNormal, 12);
        if (p->HasComponent(VB::kComponentTexCoord0))
            memcpy(q + p->GetComponentOffset(VB::kComponentTexCoord0), aUV0, 8);
        if (p->HasComponent(VB::kComponentTexCoord1))
            memcpy(q + p->GetComponentOffset(VB::kComponentTexCoord1), aUV1, 8);
        if (p->HasComponent(VB::kComponentJointIndices))
            memcpy(q + p->GetComponentOffset(VB::kComponentJointIndices), aJoints, 4);
        if (p->HasComponent(VB::kComponentWeights))
            memcpy(q + p->GetComponentOffset(VB::kComponentWeights), aWeights, 4);
    }
    p->Unlock();
    return p;
}

// A colour buffer (format 3) whose vertex v has the colour (v, 2v, 3v, 4v).
inline GFXVertexBuffer* NewColorVB(uint32 iCount)
{
    using VB = GFXVertexBuffer;
    GFXVertexBuffer* p = nullptr;
    if (!VB::Create(VB::kFormatColor, VB::kUsageStatic, 0, iCount, &p) || iCount == 0) return p;
    if (!p->Lock(VB::kLockModeWrite)) return p;
    for (uint32 v = 0; v < iCount; v++)
    {
        const uint8 a[4] = {(uint8)v, (uint8)(2 * v), (uint8)(3 * v), (uint8)(4 * v)};
        memcpy(p->GetLockedData() + v * 4, a, 4);
    }
    p->Unlock();
    return p;
}

// A light-map buffer (format 7) whose vertex v has the coordinates (v, -v).
inline GFXVertexBuffer* NewLightMapVB(uint32 iCount)
{
    using VB = GFXVertexBuffer;
    GFXVertexBuffer* p = nullptr;
    if (!VB::Create(VB::kFormatLightMapUV, VB::kUsageStatic, 0, iCount, &p) || iCount == 0) return p;
    if (!p->Lock(VB::kLockModeWrite)) return p;
    for (uint32 v = 0; v < iCount; v++)
    {
        const float a[2] = {(float)v, -(float)v};
        memcpy(p->GetLockedData() + v * 8, a, 8);
    }
    p->Unlock();
    return p;
}

// A subset over the buffer with triangles (0 1 2) (1 2 3) ... as 16-bit indices.
inline void AddSubset(GFXMesh* pMesh, GFXVertexBuffer* pVB)
{
    GFXMeshSubset* s = pMesh->CreateSubset();
    s->SetVB(pVB);
    const uint32 n = pVB->GetVertexCount();
    if (n >= 3)
    {
        GFXIndexBuffer* pIB = nullptr;
        const uint32 iCount = (n - 2) * 3;
        if (GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, iCount, &pIB) &&
            pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0))
        {
            for (uint32 t = 0; t < n - 2; t++)
                for (uint32 c = 0; c < 3; c++)
                {
                    const uint16 i = (uint16)(t + c);
                    memcpy(pIB->GetLockedData() + (t * 3 + c) * 2, &i, 2);
                }
            pIB->Unlock();
        }
        if (pIB)
        {
            s->SetIB(pIB);
            pIB->Release();
        }
    }
    pVB->Release();
}

// An unnamed mesh of one subset per list of triangles, each triangle three
// positions, indexed in order (face i is positions 3i to 3i + 2); the caller
// holds it.
inline GFXMesh* NewTriangleMesh(const std::vector<std::vector<Torvane::EngineCore::Vector3>>& aSubsets)
{
    GFXMesh* pMesh = nullptr;
    if (!GFXMesh::Create(&pMesh)) return nullptr;
    for (const std::vector<Torvane::EngineCore::Vector3>& aCorners : aSubsets)
    {
        const uint32 n = (uint32)aCorners.size();
        GFXVertexBuffer* pVB = NewVB(GFXVertexBuffer::kFormatPNT, n);
        pVB->Lock(GFXVertexBuffer::kLockModeWrite);
        for (uint32 v = 0; v < n; v++)
            memcpy(pVB->GetLockedData() + v * pVB->GetStride() +
                       pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                   &aCorners[v], 12);
        pVB->Unlock();
        GFXMeshSubset* s = pMesh->CreateSubset();
        s->SetVB(pVB);
        pVB->Release();
        GFXIndexBuffer* pIB = nullptr;
        if (!GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, n, &pIB)) continue;
        pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0);
        for (uint32 i = 0; i < n; i++)
        {
            const uint16 k = (uint16)i;
            memcpy(pIB->GetLockedData() + i * 2, &k, 2);
        }
        pIB->Unlock();
        s->SetIB(pIB);
        pIB->Release();
    }
    pMesh->ComputeBoundingVolumes();
    return pMesh;
}

// A named mesh of one subset per count, all of one format.
inline GFXMesh* NewMesh(const char* pName, const std::vector<uint32>& aCounts,
                        uint8 iFormat = GFXVertexBuffer::kFormatPNT)
{
    GFXMesh* p = static_cast<GFXMesh*>(NewNamed(Resource::kTypeMesh, pName));
    if (!p) return p;
    for (uint32 n : aCounts) AddSubset(p, NewVB(iFormat, n));
    p->ComputeBoundingVolumes();
    return p;
}

// The vertex-buffer record of a buffer: marker, version, count, stride,
// format, the vertices.
inline std::string VBRecord(uint8 iFormat, uint8 iStride, uint32 iCount, const std::string& sVertices)
{
    return Bytes().I32(-1).U8(1).U32(iCount).U8(iStride).U8(iFormat).Raw(sVertices).Str();
}

inline std::string ColorRecord(uint32 iCount)
{
    Bytes o;
    for (uint32 v = 0; v < iCount; v++) o.U8(v).U8(2 * v).U8(3 * v).U8(4 * v);
    return VBRecord(3, 4, iCount, o.Str());
}

inline std::string LightMapRecord(uint32 iCount)
{
    Bytes o;
    for (uint32 v = 0; v < iCount; v++) o.F32((float)v).F32(-(float)v);
    return VBRecord(7, 8, iCount, o.Str());
}

inline Bytes& EngineString(Bytes& o, const std::string& s)
{
    return o.U32((uint32_t)s.size()).Raw(s);
}

inline std::string Section(const std::string& sContents)
{
    return Bytes().U32((uint32_t)sContents.size()).Raw(sContents).Str();
}

// A mesh-instance record as a record of the given version lays it out.
struct InstanceRecord
{
    uint32 iVersion = 49;
    uint32 iOptions = 0;
    float fOldOpacity = 1.0f; // versions 9 and 10
    uint8 iOpacity = 255;
    uint16 iLightMask = 1;
    uint16 iProjectorMask = 1;
    std::string sMesh;
    // Per subset: nullptr for marker 0, else the name after marker 255.
    std::vector<const char*> aMaterials;
    // Per subset: empty for marker 0, else a vertex-buffer record.
    std::vector<std::string> aColors;
    std::vector<std::string> aLightMaps;

    static std::string List(const std::vector<std::string>& a)
    {
        Bytes o;
        o.U32((uint32_t)a.size());
        for (const std::string& s : a)
        {
            if (s.empty())
                o.U8(0);
            else
                o.U8(255).Raw(s);
        }
        return o.Str();
    }

    std::string Str() const
    {
        const uint32 v = iVersion;
        Bytes o;
        if (v >= 2) o.U32(iOptions);
        if (v == 9 || v == 10) o.F32(fOldOpacity).F32(0.25f);
        if (v >= 11) o.U8(iOpacity);
        if (v >= 11 && v <= 13) o.U8(0xAA).U8(0xBB);
        if (v == 14) o.U8(0xCC);
        if (v >= 46) o.U16(iLightMask);
        if (v >= 48) o.U16(iProjectorMask);
        if (v >= 5)
        {
            Bytes oName;
            EngineString(oName, sMesh);
            o.Raw(Section(oName.Str()));
        }
        if (v >= 4)
        {
            Bytes oMaterials;
            oMaterials.U32((uint32_t)aMaterials.size());
            for (const char* p : aMaterials)
            {
                if (p)
                    EngineString(oMaterials.U8(255), p);
                else
                    oMaterials.U8(0);
            }
            o.Raw(Section(oMaterials.Str()));
        }
        o.Raw(v >= 4 ? Section(List(aColors)) : List(aColors));
        if (v >= 23) o.Raw(Section(List(aLightMaps)));
        return o.Str();
    }
};

} // namespace QelTest
