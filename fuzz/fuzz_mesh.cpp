// Reads arbitrary bytes as a mesh file ("msh"): the first byte picks the
// format version (0 to 9) of the shared header, the rest is the mesh's data.
//
// The file reaches the reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: every index of a loaded subset names one of its vertices; what
// loads saves to bytes that load back and save the same; searches, culling
// trees, welding and the normal tools stay inside the buffers.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("msh", {"Resources/Meshes"});
}

GFXMesh* LoadFrom(const std::string& sBytes, bool bServe)
{
    GFXMesh* p = nullptr;
    Check(GFXMesh::Create(&p));
    p->SetName(String("fuzz"));
    Input oInput = {reinterpret_cast<const uint8_t*>(sBytes.data()), (uint32)sBytes.size()};
    if (bServe) File::SetOpenCacheFileCallback(ServeInput, &oInput);
    const bool bLoaded = p->Load();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    if (!bLoaded)
    {
        p->Release();
        return nullptr;
    }
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    std::string sFile("\x03\0\0\0NcX", 7);
    sFile += (char)(pData[0] % 10);
    sFile.append(reinterpret_cast<const char*>(pData + 1), iSize - 1);
    GFXMesh* pMesh = LoadFrom(sFile, true);
    if (!pMesh) return 0;

    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        const GFXMeshSubset* p = pMesh->GetSubsetAt(s);
        if (p->GetIB()) Check(p->GetIB()->IndicesFitVertexCount(p->GetVB()->GetVertexCount()));
    }

    // Saved bytes load back and save the same.
    if (pMesh->Save())
    {
        const std::string s = ReadFile(WorkPath() + "Resources/Meshes/fuzz.msh");
        GFXMesh* pAgain = LoadFrom(s, false);
        Check(pAgain != nullptr);
        Check(pAgain->Save());
        Check(ReadFile(WorkPath() + "Resources/Meshes/fuzz.msh") == s);
        pAgain->Release();
    }

    // Searches and tools.
    Array<uint32> aSubsets, aTriangles;
    Array<float> aDistances;
    pMesh->SearchIntersectingSubsets(Ray3(Vector3(0, 0, 10), Vector3(0, 0, -1), 20), aSubsets, &aDistances,
                                     &aTriangles);
    Array<Vector3> aPositions;
    pMesh->SearchIntersectingTriangles(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), aPositions);
    Matrix44 oView, oProjection;
    Frustum oFrustum;
    oFrustum.Setup(oView, oProjection);
    for (uint32 s = 0; s < pMesh->GetSubsetCount(); s++)
    {
        GFXMeshSubset* p = pMesh->GetSubsetAt(s);
        if (p->BuildCullingTree(pData[0] / 10))
        {
            GFXIndexBuffer* pTarget = nullptr;
            Check(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0,
                                         p->GetCullingTree()->GetIndexCount(), &pTarget));
            Check(p->GetCullingTree()->UpdateIB(pTarget, oFrustum));
            pTarget->Release();
        }
        p->CheckNullAreaPolygons();
        p->BuildTangentSpace();
    }
    if (iSize < 4096)
    {
        pMesh->Optimize();
        pMesh->ComputeNormals();
        pMesh->AverageNormals();
        pMesh->ComputeAverageNormals();
    }
    pMesh->Release();
    return 0;
}
