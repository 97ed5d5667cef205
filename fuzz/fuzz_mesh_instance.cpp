// Reads arbitrary bytes as a mesh-instance record: the first byte picks the
// record version (1 to 49), the second the device abilities that shape the
// interleaved buffers (texture combining, reversed layouts, swapped red and
// blue), the rest is the record. The record names its mesh and materials;
// the world holds a mesh "quad" of a 4-vertex subset and a 12-vertex subset
// with two coordinate sets, and the materials "lit" (vertex pre-lighting),
// "mapped" (light map) and "plain".
//
// The bytes reach the reader through the cache's open callback, so the
// buffer holds exactly the input. Checks: no list grows past its cap; every
// colour or light-map buffer kept for a subset of the mesh has the subset's
// vertex count; interleaved buffers have the subset's count; the instance
// saves to bytes that load back and save the same; copies, colour edits and
// culled index buffers stay inside their buffers.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;
using VB = GFXVertexBuffer;

namespace
{

struct World
{
    GFXMesh* pMesh = nullptr;
    GFXMaterial* aMaterials[3] = {nullptr, nullptr, nullptr};
};

const std::string& WorkPath()
{
    return WorkFolder("mi", {"Resources/Meshes", "Resources/Materials"});
}

Resource* Named(Resource::Type eType, const char* pName)
{
    ResourceFactory* pFactory = Resource::GetFactory();
    Check(pFactory != nullptr);
    Resource* p = pFactory->CreatePersistantResource(eType, Kernel::GetInstance()->GetPackName() + String(pName));
    Check(p != nullptr);
    return p;
}

void AddSubset(GFXMesh* pMesh, uint8 iFormat, uint32 n)
{
    GFXVertexBuffer* v = nullptr;
    Check(VB::Create(iFormat, VB::kUsageStatic, 0, n, &v));
    Check(v->Lock(VB::kLockModeWrite));
    for (uint32 i = 0; i < n; i++)
    {
        const float a[3] = {(float)(i % 4), (float)(i / 4), 0.0f};
        memcpy(v->GetLockedData() + i * v->GetStride(), a, 12);
    }
    v->Unlock();
    GFXIndexBuffer* pIB = nullptr;
    Check(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, (n - 2) * 3, &pIB));
    Check(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
    for (uint32 t = 0; t + 2 < n; t++)
        for (uint32 c = 0; c < 3; c++)
        {
            const uint16 i = (uint16)(t + c);
            memcpy(pIB->GetLockedData() + (t * 3 + c) * 2, &i, 2);
        }
    pIB->Unlock();
    GFXMeshSubset* s = pMesh->CreateSubset();
    s->SetVB(v);
    s->SetIB(pIB);
    v->Release();
    pIB->Release();
}

World& TheWorld()
{
    static World o = [] {
        World w;
        w.pMesh = static_cast<GFXMesh*>(Named(Resource::kTypeMesh, "quad"));
        AddSubset(w.pMesh, VB::kFormatPNT, 4);
        AddSubset(w.pMesh, VB::kFormatPNTT, 12);
        w.pMesh->ComputeBoundingVolumes();
        const char* aNames[3] = {"lit", "mapped", "plain"};
        for (int i = 0; i < 3; i++) w.aMaterials[i] = static_cast<GFXMaterial*>(Named(Resource::kTypeMaterial, aNames[i]));
        return w;
    }();
    return o;
}

// Old records upgrade the materials they name: every run starts from the
// same ones.
void ResetMaterials(World& w)
{
    for (int i = 0; i < 3; i++)
    {
        GFXMaterial* m = w.aMaterials[i];
        m->SetPreLightingReceiver(i < 2);
        m->SetPreLightingType(i == 1 ? GFXMaterial::kPreLightingTypeLightMap : GFXMaterial::kPreLightingTypeVertex);
        m->SetDynLightingShadowCaster(i == 0);
        m->SetDynLightingShadowReceiver(i == 2);
    }
}

void Load(GFXMeshInstance& o, const uint8_t* pData, uint32 iSize, uint32 iVersion)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);
    File oFile;
    const bool bOpen = oFile.OpenForLoad("memory", true);
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    Check(bOpen || iSize == 0);
    if (bOpen) Check(o.Load(oFile, iVersion));
}

std::string Save(GFXMeshInstance& o)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "record").c_str()));
    Check(o.Save(oFile));
    const Buffer& b = oFile.GetStream();
    const std::string s(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    oFile.Close();
    return s;
}

void CheckBuffers(GFXMeshInstance& o)
{
    Check(o.GetMaterialCount() <= GFXMeshInstance::kMaxSubsetEntries);
    Check(o.GetColorVBCount() <= GFXMeshInstance::kMaxSubsetEntries);
    Check(o.GetLightMapVBCount() <= GFXMeshInstance::kMaxSubsetEntries);
    const GFXMesh* pMesh = o.GetMesh();
    if (!pMesh) return;
    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        const uint32 n = pMesh->GetSubsetAt(s)->GetVB()->GetVertexCount();
        if (const GFXVertexBuffer* k = o.GetColorVB(s)) Check(k->GetVertexCount() == n);
        if (const GFXVertexBuffer* l = o.GetLightMapVB(s)) Check(l->GetVertexCount() == n);
        if (const GFXVertexBuffer* v = o.GetBuiltInterleavedVB(s)) Check(v->GetVertexCount() == n);
    }
    for (uint32 s = pMesh->GetSubsetCount(); s < o.GetColorVBCount(); s++) Check(o.GetColorVB(s) == nullptr);
    for (uint32 s = pMesh->GetSubsetCount(); s < o.GetLightMapVBCount(); s++) Check(o.GetLightMapVB(s) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0; // the version and ability bytes come first
    World& w = TheWorld();
    ResetMaterials(w);
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    Check(pDevice != nullptr);
    pDevice->bTextureCombine = (pData[1] & 1) != 0;
    pDevice->bPackedVertexFormats = (pData[1] & 2) != 0;
    pDevice->bVertexColorsBGRA = (pData[1] & 4) != 0;
    pDevice->bMeshInstanceOption = (pData[1] & 8) != 0;
    const uint32 iVersion = 1 + pData[0] % GFXMeshInstance::kRecordVersion;

    GFXMeshInstance o;
    Load(o, pData + 2, (uint32)(iSize - 2), iVersion);
    CheckBuffers(o);

    // What the renderer and scripts do with a loaded instance.
    for (uint32 s = 0; s < 3; s++)
    {
        o.GetRuntimeInterleavedVB(s);
        o.ClearColorVBAlpha(s);
        o.CreateRuntimeDynamicIB(s);
    }
    CheckBuffers(o);
    Matrix44 oIdentity, oProjection;
    oIdentity.SetIdentity();
    oProjection.SetIdentity();
    oProjection.At(0, 0) = oProjection.At(1, 1) = 0.5f;
    Frustum oFrustum;
    oFrustum.Setup(oIdentity, oProjection);
    o.UpdateRuntimeDynamicIBs(oFrustum, oIdentity);
    for (uint32 s = 0; s < 3; s++)
    {
        const GFXIndexBuffer* p = o.ChooseIB(s, 1.0f);
        if (p && o.GetMesh()) Check(p->IndicesFitVertexCount(o.GetMesh()->GetSubsetAt(s)->GetVB()->GetVertexCount()));
    }
    GFXMeshInstance oCopy;
    Check(oCopy.Copy(&o));
    CheckBuffers(oCopy);

    // The engine's own record reads back as what it wrote.
    const std::string sFirst = Save(o);
    CheckBuffers(o);
    GFXMeshInstance oAgain;
    Load(oAgain, reinterpret_cast<const uint8_t*>(sFirst.data()), (uint32)sFirst.size(),
         GFXMeshInstance::kRecordVersion);
    Check(oAgain.GetMesh() == o.GetMesh());
    Check(Save(oAgain) == sFirst);
    return 0;
}
