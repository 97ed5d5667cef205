//------------------------------------------------------------------------------
// The mesh package: meshes built and edited by scripts through a mesh handle.
// Subsets are added and removed, their vertex and index buffers made,
// destroyed, locked and switched between static and dynamic use, vertex
// components and index values read and written under a lock, normals,
// tangents and bounds recomputed.
//
// Index:
//   meshes and subsets   getResourceHandle, getSubsetCount, addSubset,
//                        removeSubset, getSubsetLODCount,
//                        getSubsetIndexCount, getSubsetVertexCount
//   buffers              create/destroySubset{Vertex,Index}Buffer,
//                        is/setSubset{Vertex,Index}BufferDynamic,
//                        lock/unlockSubset{Vertex,Index}Buffer
//   data                 get/setSubsetVertex{Position,Normal,TexCoord},
//                        get/setSubsetIndexValue
//   recomputations       computeSubsetVertexNormals,
//                        computeSubsetVertexTangents, updateBoundingVolumes
//
// A subset whose indices name vertices it does not have is kept as written
// but not drawn: the subset checks its indices whenever a script writes
// them or gives it other vertices.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

typedef GFXVertexBuffer VB;
typedef GFXIndexBuffer IB;

GFXMesh* ResolveMesh(const QelX::AIVariable& v)
{
    return static_cast<GFXMesh*>(ResolveHandle(v, AIStack::kHandleMesh));
}

// The most vertices or indices a script's buffer may have: 2^22 (a vertex
// buffer of format 1 then takes 128 MB, and its device copy as much again).
// A script reaches its elements one by one through numbers, exact only up to
// 2^24, and 16-bit indices name at most 65536 vertices: a larger buffer
// would only take memory and time that nothing can use.
const uint32 kMostScriptBufferCount = 1u << 22;

// Whether a count asked for a new buffer is one the device can use; a larger
// one is refused with a warning before anything is allocated.
bool IsBufferCountAllowed(uint32 iCount, const char* pBinding, const char* pWhat)
{
    if (iCount <= kMostScriptBufferCount) return true;
    Log::WarningF(Log::kCategoryScripting, "%s : %u %s is more than a buffer may hold (%u)", pBinding, iCount, pWhat,
                  kMostScriptBufferCount);
    return false;
}

// The subset a mesh handle and a subset index name, or null.
GFXMeshSubset* ResolveSubset(const QelX::AIVariable* pIn)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    return pMesh ? pMesh->GetSubsetAt(ReadIndex(pIn[1])) : nullptr;
}

VB* ResolveVB(const QelX::AIVariable* pIn)
{
    const GFXMeshSubset* s = ResolveSubset(pIn);
    return s ? s->GetVB() : nullptr;
}

// The index buffer a LOD index selects: 0 the subset's own, 1 to n its
// levels of detail.
IB* SelectIB(const GFXMeshSubset* s, uint32 iLOD)
{
    if (!s) return nullptr;
    if (iLOD == 0) return s->GetIB();
    if (!(s->GetFlags() & GFXMeshSubset::kFlagLOD) || iLOD > s->GetLODCount()) return nullptr;
    return s->GetLOD(iLOD - 1).pIndexBuffer;
}

// Mesh, subset, LOD index.
IB* ResolveIB(const QelX::AIVariable* pIn)
{
    return SelectIB(ResolveSubset(pIn), ReadIndex(pIn[2]));
}

//------------------------------------------------------------------------------
// Vertex components
//------------------------------------------------------------------------------
// Where component iComponent of vertex v starts in the data, when the buffer
// is locked over that vertex and has the component; false otherwise.
bool ComponentAt(const VB* p, uint32 v, uint8 iComponent, uint32 iFloats, uint32& iByte)
{
    if (!p || !p->GetVertexData() || !const_cast<VB*>(p)->GetLockedData() || v >= p->GetVertexCount()) return false;
    const int8 iOffset = p->GetComponentOffset(iComponent);
    if (iOffset < 0) return false;
    iByte = v * p->GetStride() + (uint32)iOffset;
    // Inside the locked range, and inside the vertex (a stride read from a
    // file may be shorter than its format).
    return iByte >= p->GetLockedOffset() && iByte + iFloats * 4 <= p->GetLockedOffset() + p->GetLockedSize() &&
           (uint32)iOffset + iFloats * 4 <= p->GetStride();
}

// Mesh, subset, vertex: nils where the component cannot be read. Filling
// or reading a mesh calls these per vertex and component: plain floats go in
// and out in one copy of a known size.
template <uint32 kFloats>
int GetComponent(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, uint8 iComponent)
{
    const VB* p = ResolveVB(pIn);
    uint32 iByte = 0;
    if (!ComponentAt(p, ReadIndex(pIn[2]), iComponent, kFloats, iByte)) return WriteNilResults(pOut, (int)kFloats);
    float a[kFloats];
    if (p->UsesFixedPointValues())
        for (uint32 i = 0; i < kFloats; i++) a[i] = p->GetCoordinateAt(iByte + 4 * i);
    else
        memcpy(a, p->GetVertexData() + iByte, sizeof(a));
    for (uint32 i = 0; i < kFloats; i++) pOut[i].SetNumberValue(a[i]);
    return (int)kFloats;
}

// Mesh, subset, vertex, then the values from pValues on.
template <uint32 kFloats>
void SetComponent(const QelX::AIVariable* pIn, const QelX::AIVariable* pValues, uint8 iComponent)
{
    VB* p = ResolveVB(pIn);
    uint32 iByte = 0;
    if (!ComponentAt(p, ReadIndex(pIn[2]), iComponent, kFloats, iByte)) return;
    float a[kFloats];
    for (uint32 i = 0; i < kFloats; i++) a[i] = ReadNumber(pValues[i]);
    if (p->UsesFixedPointValues())
        for (uint32 i = 0; i < kFloats; i++) p->SetCoordinateAt(iByte + 4 * i, a[i]);
    else
        memcpy(p->GetVertexData() + iByte, a, sizeof(a));
}

// A texture coordinate set 0 to 2, or a component no buffer has.
uint8 TexCoordComponent(const QelX::AIVariable& v)
{
    const uint32 iSet = ReadIndex(v);
    return iSet <= 2 ? (uint8)(VB::kComponentTexCoord0 + iSet) : (uint8)VB::kComponentCount;
}

//------------------------------------------------------------------------------
// Index values
//------------------------------------------------------------------------------
// The byte of index position i, when the buffer is locked over it.
bool IndexAt(IB* p, uint32 i, uint32& iByte)
{
    if (!p || !p->GetIndexData() || !p->GetLockedData() || i >= p->GetCount()) return false;
    const uint32 iSize = p->GetIndexSize();
    if (iSize != 2 && iSize != 4) return false;
    iByte = i * iSize;
    return iByte >= p->GetLockedOffset() && iByte + iSize <= p->GetLockedOffset() + p->GetLockedSize();
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Meshes and subsets
//------------------------------------------------------------------------------
// Only a mesh already loaded: this never loads one. The factory's search
// also walks the other types' unnamed resources, so the type is checked.
int QelX_AIScriptAPI_mesh_getResourceHandle(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const String sName(ReadString(pIn[0]));
    Resource* p = sName.IsEmpty() ? nullptr
                                  : Kernel::GetInstance()->GetResourceFactory()->SearchResource(
                                        Resource::kTypeMesh, AIScriptAPIBuildFullResourceName(sName));
    if (!p || p->GetType() != Resource::kTypeMesh) return WriteNil(pOut[0]);
    return WriteHandle(pOut[0], AIStack::kHandleMesh, p);
}

int QelX_AIScriptAPI_mesh_getSubsetCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMesh* pMesh = ResolveMesh(pIn[0]);
    return WriteNumber(pOut[0], pMesh ? (float)pMesh->GetSubsetCount() : 0.0f);
}

int QelX_AIScriptAPI_mesh_addSubset(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    GFXMesh* pMesh = ResolveMesh(pIn[0]);
    return WriteBoolean(pOut[0], pMesh && pMesh->CreateSubset() != nullptr);
}

int QelX_AIScriptAPI_mesh_removeSubset(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMesh* pMesh = ResolveMesh(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    if (pMesh && i < pMesh->GetSubsetCount()) pMesh->DestroySubsetAt(i);
    return 0;
}

int QelX_AIScriptAPI_mesh_getSubsetLODCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const GFXMeshSubset* s = ResolveSubset(pIn);
    if (!s || !s->GetIB()) return WriteNumber(pOut[0], 0.0f);
    const uint32 n = (s->GetFlags() & GFXMeshSubset::kFlagLOD) ? s->GetLODCount() : 0;
    return WriteNumber(pOut[0], (float)(1 + n));
}

int QelX_AIScriptAPI_mesh_getSubsetIndexCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const IB* p = ResolveIB(pIn);
    return WriteNumber(pOut[0], p ? (float)p->GetCount() : 0.0f);
}

int QelX_AIScriptAPI_mesh_getSubsetVertexCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const VB* p = ResolveVB(pIn);
    return WriteNumber(pOut[0], p ? (float)p->GetVertexCount() : 0.0f);
}

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
// Positions, normals and one set of texture coordinates, static.
int QelX_AIScriptAPI_mesh_createSubsetVertexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    GFXMeshSubset* s = ResolveSubset(pIn);
    const uint32 iCount = ReadIndex(pIn[2]);
    if (!s || !IsBufferCountAllowed(iCount, "mesh.createSubsetVertexBuffer", "vertices"))
        return WriteBoolean(pOut[0], false);
    VB* p = nullptr;
    const bool bMade = VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, iCount, &p);
    if (bMade) s->SetVB(p);
    if (p) p->Release();
    return WriteBoolean(pOut[0], bMade);
}

int QelX_AIScriptAPI_mesh_destroySubsetVertexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXMeshSubset* s = ResolveSubset(pIn)) s->SetVB(nullptr);
    return 0;
}

// Only the subset's own buffer (LOD 0), of 16-bit indices.
int QelX_AIScriptAPI_mesh_createSubsetIndexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    GFXMeshSubset* s = ResolveSubset(pIn);
    const uint32 iCount = ReadIndex(pIn[3]);
    if (!s || ReadIndex(pIn[2]) != 0 || !IsBufferCountAllowed(iCount, "mesh.createSubsetIndexBuffer", "indices"))
        return WriteBoolean(pOut[0], false);
    IB* p = nullptr;
    const bool bMade = IB::Create(2, IB::kUsageStatic, 0, iCount, &p);
    if (bMade) s->SetIB(p);
    if (p) p->Release();
    return WriteBoolean(pOut[0], bMade);
}

int QelX_AIScriptAPI_mesh_destroySubsetIndexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshSubset* s = ResolveSubset(pIn);
    if (s && ReadIndex(pIn[2]) == 0) s->SetIB(nullptr);
    return 0;
}

int QelX_AIScriptAPI_mesh_isSubsetVertexBufferDynamic(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const VB* p = ResolveVB(pIn);
    return WriteBoolean(pOut[0], p && p->GetUsage() == VB::kUsageDynamic);
}

int QelX_AIScriptAPI_mesh_setSubsetVertexBufferDynamic(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (VB* p = ResolveVB(pIn)) p->ChangeUsage(ReadBoolean(pIn[2]) ? VB::kUsageDynamic : VB::kUsageStatic);
    return 0;
}

int QelX_AIScriptAPI_mesh_isSubsetIndexBufferDynamic(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const IB* p = ResolveIB(pIn);
    return WriteBoolean(pOut[0], p && p->GetUsage() == IB::kUsageDynamic);
}

int QelX_AIScriptAPI_mesh_setSubsetIndexBufferDynamic(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (IB* p = ResolveIB(pIn)) p->ChangeUsage(ReadBoolean(pIn[3]) ? IB::kUsageDynamic : IB::kUsageStatic);
    return 0;
}

int QelX_AIScriptAPI_mesh_lockSubsetVertexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    VB* p = ResolveVB(pIn);
    return WriteBoolean(pOut[0], p && p->Lock((uint8)ReadIndex(pIn[2]), 0, 0));
}

// Uploads unless the lock was read-only.
int QelX_AIScriptAPI_mesh_unlockSubsetVertexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (VB* p = ResolveVB(pIn)) p->Unlock();
    return 0;
}

int QelX_AIScriptAPI_mesh_lockSubsetIndexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    IB* p = ResolveIB(pIn);
    return WriteBoolean(pOut[0], p && p->Lock((uint8)ReadIndex(pIn[3]), 0, 0));
}

// Uploads unless the lock was read-only (a static buffer also recomputes
// its index range); the subset then checks the values it was given.
int QelX_AIScriptAPI_mesh_unlockSubsetIndexBuffer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshSubset* s = ResolveSubset(pIn);
    IB* p = SelectIB(s, ReadIndex(pIn[2]));
    if (!p) return 0;
    const bool bWritten = p->GetLockedData() && p->GetLockMode() != IB::kLockModeRead;
    p->Unlock();
    if (bWritten) s->CheckIndexRange();
    return 0;
}

//------------------------------------------------------------------------------
// Data
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_mesh_getSubsetVertexPosition(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetComponent<3>(pIn, pOut, VB::kComponentPosition);
}

int QelX_AIScriptAPI_mesh_setSubsetVertexPosition(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    SetComponent<3>(pIn, pIn + 3, VB::kComponentPosition);
    return 0;
}

int QelX_AIScriptAPI_mesh_getSubsetVertexNormal(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetComponent<3>(pIn, pOut, VB::kComponentNormal);
}

// Written as given, not normalised.
int QelX_AIScriptAPI_mesh_setSubsetVertexNormal(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    SetComponent<3>(pIn, pIn + 3, VB::kComponentNormal);
    return 0;
}

// Mesh, subset, vertex, set.
int QelX_AIScriptAPI_mesh_getSubsetVertexTexCoord(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return GetComponent<2>(pIn, pOut, TexCoordComponent(pIn[3]));
}

// Mesh, subset, vertex, set, u, v.
int QelX_AIScriptAPI_mesh_setSubsetVertexTexCoord(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    SetComponent<2>(pIn, pIn + 4, TexCoordComponent(pIn[3]));
    return 0;
}

// Mesh, subset, LOD, position.
int QelX_AIScriptAPI_mesh_getSubsetIndexValue(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    IB* p = ResolveIB(pIn);
    uint32 iByte = 0;
    if (!IndexAt(p, ReadIndex(pIn[3]), iByte)) return WriteNil(pOut[0]);
    uint32 iValue = 0;
    if (p->GetIndexSize() == 2)
    {
        uint16 i;
        memcpy(&i, p->GetIndexData() + iByte, 2);
        iValue = i;
    }
    else
        memcpy(&iValue, p->GetIndexData() + iByte, 4);
    return WriteNumber(pOut[0], (float)iValue);
}

// Mesh, subset, LOD, position, value: the low 16 bits into a 2-byte buffer.
// The value is kept even when it names no vertex; the subset is then not
// drawn (checked when the buffer is unlocked).
int QelX_AIScriptAPI_mesh_setSubsetIndexValue(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    IB* p = ResolveIB(pIn);
    uint32 iByte = 0;
    if (!IndexAt(p, ReadIndex(pIn[3]), iByte)) return 0;
    const uint32 iValue = ReadIndex(pIn[4]);
    if (p->GetIndexSize() == 2)
    {
        const uint16 i = (uint16)iValue;
        memcpy(p->GetIndexData() + iByte, &i, 2);
    }
    else
        memcpy(p->GetIndexData() + iByte, &iValue, 4);
    return 0;
}

//------------------------------------------------------------------------------
// Recomputations
//------------------------------------------------------------------------------
// The angle in whole degrees (a half rounds down); 179 and more average the
// normals of vertices at one position, less computes face normals and
// smooths those within the angle.
int QelX_AIScriptAPI_mesh_computeSubsetVertexNormals(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMeshSubset* s = ResolveSubset(pIn);
    if (!s) return 0;
    const float f = ReadNumber(pIn[2]);
    float fDegrees = std::floor(f);
    if (f - fDegrees > 0.5f) fDegrees += 1.0f;
    if (fDegrees >= 179.0f)
        s->ComputeAverageNormals();
    else if (s->ComputeNormals())
        s->SmoothNormals(fDegrees * Math::kDegreesToRadians);
    // Face normals de-index an indexed subset: its index buffer changed.
    s->CheckIndexRange();
    return 0;
}

int QelX_AIScriptAPI_mesh_computeSubsetVertexTangents(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (GFXMeshSubset* s = ResolveSubset(pIn)) s->BuildTangentSpace();
    return 0;
}

// The mesh's bounds, and every object of a player's scene that shows the
// mesh told to recompute its own.
int QelX_AIScriptAPI_mesh_updateBoundingVolumes(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    GFXMesh* pMesh = ResolveMesh(pIn[0]);
    if (!pMesh) return 0;
    pMesh->ComputeBoundingVolumes();
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    const uint32 n = pGame ? pGame->GetPlayerCount() : 0;
    for (uint32 i = 0; i < n; i++)
    {
        const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
        const Scene* pScene = pPlayer ? pPlayer->GetScene() : nullptr;
        if (!pScene) continue;
        SceneObjectIterator oObjects(pScene);
        const Scene::ObjectTable& oShapes = pScene->GetFastAccessTable(Scene::kKindShape);
        for (Object* o = oObjects.GetFirstObjectIn(oShapes, Object::kTypeShape); o; o = oObjects.GetNextObject())
        {
            const ObjectShapeAttributes* pShape =
                static_cast<const ObjectShapeAttributes*>(o->GetAttributes(Object::kTypeShape));
            const GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
            if (pInstance && pInstance->GetMesh() == pMesh) o->InvalidateBoundingVolumes(false);
        }
    }
    return 0;
}

} // extern "C"
