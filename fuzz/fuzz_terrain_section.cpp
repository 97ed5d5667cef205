// Reads arbitrary bytes as the content of a scene file's terrain section
// into a fresh terrain of a scene, in the player, with the bytes served as a
// file of their own through the cache's open callback, so that
// AddressSanitizer sees any read past them.
//
// Checks: the reader ends at the section's end; the tree holds together
// (indices inside the nodes, leaves on held chunks); what loaded saves
// (unless a count is past its field), and within a few rounds of loading
// its save and saving again the bytes stop changing.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("terrain-section", {});
}

Scene* pScene = nullptr;
const int kRounds = 8;

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    Log::SetMessageCallback([](int32, const char*) {});
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("fuzz"));
    return pScene != nullptr;
}

// The bytes inside a section of their own size, followed by a marker the
// reader must not reach; the scene's fresh terrain loads them.
void LoadSection(const uint8_t* pData, size_t iSize)
{
    std::string sFramed(4, '\0');
    for (int i = 0; i < 4; i++) sFramed[i] = (char)((uint64_t)iSize >> (8 * i));
    sFramed.append(reinterpret_cast<const char*>(pData), iSize);
    sFramed += "tail";
    File oFile;
    Check(OpenRecord(oFile, Data(sFramed), (uint32)sFramed.size()));
    Check(pScene->CreateTerrain());
    oFile.BeginReadSection();
    Check(pScene->GetTerrain()->Load(oFile));
    oFile.EndReadSection();
    Check(oFile.GetCursor() == sFramed.size() - 4);
}

void CheckTree(const Terrain& t)
{
    const TerrainChunkTree& o = t.GetChunkTree();
    for (uint32 i = 0; i < o.GetRoots().GetCount(); i++) Check(o.GetRoots()[i] < o.GetNodeCount());
    for (uint32 i = 0; i < o.GetNodeCount(); i++)
    {
        const TerrainChunkTree::Node& n = *o.GetNodeAt(i);
        Check(n.iParent < 0 || (uint32)n.iParent < o.GetNodeCount());
        if (n.IsLeaf())
            Check((uint32)n.iChunkIndex < t.GetChunkCount());
        else
            for (int32 c : n.aChildren) Check(c < 0 || (uint32)c < o.GetNodeCount());
    }
}

// The saved bytes, or empty when the terrain cannot be saved.
std::string Saved(Terrain& t)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "record").c_str(), true));
    const bool bSaved = t.Save(oFile);
    const Buffer& o = oFile.GetStream();
    const std::string s = bSaved ? std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize()) : "";
    oFile.Discard();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    Check(bStarted);

    LoadSection(pData, iSize);
    CheckTree(*pScene->GetTerrain());
    std::string sSaved = Saved(*pScene->GetTerrain());
    // Each save settles what the input left loose: heights go to their
    // steps and shared borders to their means. Where three chunks meet at a
    // corner the pairwise means need a few rounds to agree; after that,
    // loading a save and saving again gives the same bytes.
    for (int iRound = 0; !sSaved.empty(); iRound++)
    {
        Check(iRound < kRounds);
        LoadSection(Data(sSaved), sSaved.size());
        CheckTree(*pScene->GetTerrain());
        const std::string sAgain = Saved(*pScene->GetTerrain());
        Check(!sAgain.empty());
        if (sAgain == sSaved) break;
        sSaved = sAgain;
    }
    pScene->DestroyTerrain();
    return 0;
}
