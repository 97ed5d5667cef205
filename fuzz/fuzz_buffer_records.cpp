// Reads arbitrary bytes as a vertex-buffer record followed by an index-buffer
// sub-record, the way a mesh subset holds them.
//
// The bytes reach the readers through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: whatever loads has the storage its counts say; it saves to bytes
// that load back and save to the same bytes again; the buffers' own
// operations (locks, copies, conversions, narrowing, reordering) stay inside
// them.
#include "FuzzSupport.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& SavePath()
{
    static std::string s;
    if (s.empty())
    {
        // Memory-backed when the system has it: every iteration saves.
        char aShm[] = "/dev/shm/qel-fuzz-buffers-XXXXXX";
        char aTmp[] = "/tmp/qel-fuzz-buffers-XXXXXX";
        const char* p = mkdtemp(aShm);
        if (!p) p = mkdtemp(aTmp);
        Check(p != nullptr);
        s = std::string(p) + "/record";
    }
    return s;
}

std::string Saved(GFXVertexBuffer* pVertices, GFXIndexBuffer* pIndices)
{
    File oFile;
    Check(oFile.OpenForSave(SavePath().c_str(), true));
    if (pVertices) Check(pVertices->Save(oFile));
    if (pIndices) Check(pIndices->Save(oFile));
    const Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

template <typename T>
void Release(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

// Loads both records from the bytes; each pointer is null when its record
// did not load.
void LoadBoth(const uint8_t* pData, uint32 iSize, GFXVertexBuffer*& pVertices, GFXIndexBuffer*& pIndices)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);
    File oFile;
    const bool bOpen = oFile.OpenForLoad("record", true);
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    pVertices = nullptr;
    pIndices = nullptr;
    if (!bOpen) return;
    Check(GFXVertexBuffer::CreateEmpty(&pVertices));
    if (!pVertices->Load(oFile))
    {
        Check(pVertices->GetVertexCount() == 0 && pVertices->GetVertexData() == nullptr);
        Release(pVertices);
        return;
    }
    Check(GFXIndexBuffer::CreateEmpty(&pIndices));
    if (!pIndices->Load(oFile))
    {
        Check(pIndices->GetCount() == 0 && pIndices->GetIndexData() == nullptr);
        Release(pIndices);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
    LoadBoth(pData, (uint32)iSize, pVertices, pIndices);
    if (!pVertices) return 0;

    // Storage matches the counts.
    const uint64 iBytes = (uint64)pVertices->GetVertexCount() * pVertices->GetStride();
    Check(Memory::GetArrayCount(pVertices->GetVertexData()) == iBytes);
    if (pIndices)
        Check(Memory::GetArrayCount(pIndices->GetIndexData()) ==
              (uint64)pIndices->GetCount() * pIndices->GetIndexSize());

    // What loaded saves to bytes that load back and save the same.
    const std::string s = Saved(pVertices, pIndices);
    {
        GFXVertexBuffer* pV = nullptr;
        GFXIndexBuffer* pI = nullptr;
        LoadBoth(reinterpret_cast<const uint8_t*>(s.data()), (uint32)s.size(), pV, pI);
        Check(pV != nullptr && (pI != nullptr) == (pIndices != nullptr));
        Check(Saved(pV, pI) == s);
        Release(pV);
        Release(pI);
    }

    // The buffers' own operations stay inside them.
    const uint32 n = pVertices->GetVertexCount();
    if (pIndices)
    {
        const bool bFits = pIndices->IndicesFitVertexCount(n);
        (void)bFits;
        pIndices->Optimize(pIndices->GetCount() < 3000);
        GFXIndexBuffer* pCopy = nullptr;
        Check(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, pIndices->GetCount(), &pCopy));
        const uint32 iBase = 3;
        if (pIndices->GetCount()) Check(pCopy->CopyRange(pIndices, 0, 0, pIndices->GetCount(), &iBase));
        pCopy->Resize(pIndices->GetCount() / 2 + 1);
        Release(pCopy);
    }
    if (n)
    {
        pVertices->Compare(0, n - 1);
        bool bColor, bAlpha;
        pVertices->AnalyzeColorValues(bColor, bAlpha);
        pVertices->OptimizeSkinningData(pData[0] & 3);
        pVertices->FlipTexCoords(true, true);
        pVertices->SetUseFixedPointValues(true);
        pVertices->SetUseFixedPointValues(false);
        GFXVertexBuffer* pOther = nullptr;
        Check(GFXVertexBuffer::Create(14, GFXVertexBuffer::kUsageStatic, 0, n, &pOther));
        Check(pOther->CopyRange(pVertices, 0, 0, n));
        Release(pOther);
        for (uint8 iTo : {1, 16, 17})
            if (pVertices->ChangeVertexFormat(iTo)) break;
        pVertices->Resize(n + 1);
    }
    Release(pIndices);
    Release(pVertices);
    return 0;
}
