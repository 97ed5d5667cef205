// Reads arbitrary bytes as the content of a scene file's terrain section
// into a fresh terrain of a scene, in the player, with the bytes served as a
// file of their own through the cache's open callback, so that
// AddressSanitizer sees any read past them.
//
// Checks: the reader ends at the section's end; the tree holds together
// (indices inside the nodes, leaves on held chunks); what loaded saves
// (unless a count is past its field), and what it saved loads and saves
// to the same bytes.
#include "FuzzSupport.h"
#include "KernelFuzzSupport.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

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

bool Start()
{
    if (!StartQuietPlayer(WorkPath())) return false;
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
    const std::string sFirst = Saved(*pScene->GetTerrain());
    if (!sFirst.empty())
    {
        // The first save settles what the input left loose (heights to their
        // steps, shared borders and corners to their means): what it wrote
        // loads and saves to the same bytes.
        LoadSection(Data(sFirst), sFirst.size());
        CheckTree(*pScene->GetTerrain());
        Check(Saved(*pScene->GetTerrain()) == sFirst);
    }
    pScene->DestroyTerrain();
    return 0;
}
