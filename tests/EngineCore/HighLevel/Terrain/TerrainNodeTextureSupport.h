// Node textures from real files: a started kernel with its graphics device on
// an offscreen OpenGL ES 1.1 context, a game whose visual quality lets every
// level have textures, and a terrain in the scene "TerrainPack/Nodes" (so
// that its node textures are looked for under "TerrainPack/"). Textures are
// 8 x 8 DDS files drawn by code: one colour, or four coloured quadrants.
#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"
#include "support/OffscreenGL.h"

#include "TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace QelTest
{
namespace TerrainSupport
{

struct RGB
{
    uint8_t r, g, b;
};

// An 8 x 8 uncompressed DDS whose texel (s, t) (s along a row, t the row)
// has the colour of its quadrant: q[0] low s low t, q[1] high s low t,
// q[2] low s high t, q[3] high s high t.
inline std::string QuadrantDDS(const RGB q[4])
{
    Bytes a;
    for (int t = 0; t < 8; t++)
        for (int s = 0; s < 8; s++)
        {
            const RGB& c = q[(s >= 4 ? 1 : 0) + (t >= 4 ? 2 : 0)];
            a.push_back(c.b);
            a.push_back(c.g);
            a.push_back(c.r);
        }
    const Bytes d = MakeDDS(DDSKind::BGR, 8, 8, 1, a);
    return std::string(d.begin(), d.end());
}

inline std::string SolidDDS(RGB c)
{
    const RGB q[4] = {c, c, c, c};
    return QuadrantDDS(q);
}

class NodeTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oGL.Open(64, 64)) << "no offscreen OpenGL ES 1.1 context";
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        pKernel->SetWorkPath(String((oTree.Path() + "/").c_str()));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0) && pGame);
        pKernel->SetCurrentGame(pGame);
        pGame->SetOption(9, 4, true);
        pScene = pKernel->GetSceneFactory()->GetScene(String("TerrainPack/Nodes"));
        ASSERT_NE(nullptr, pScene);
        ASSERT_TRUE(pScene->CreateTerrain());
        pTerrain = pScene->GetTerrain();
        pCamera = pKernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
        ASSERT_NE(nullptr, pCamera);
    }
    void TearDown() override
    {
        Kernel* pKernel = Kernel::GetInstance();
        pKernel->SetCurrentGame(nullptr);
        if (pCamera) pCamera->Release();
        if (pScene) pScene->Release();
        if (pGame) pGame->Release();
        pCamera = nullptr;
        pScene = nullptr;
        pGame = nullptr;
        pKernel->Shutdown();
        oGL.Close();
    }

    TerrainChunkTree& Tree() { return pTerrain->GetChunkTree(); }
    FileManager& Files() { return *Kernel::GetInstance()->GetFileManager(); }

    // A flat n x n grid of 16-wide chunks; chunk i names "a<i>", "n<i>",
    // "l<i>", inner node i "A<i>", "N<i>", "L<i>".
    void BuildNamedGrid(uint32 n)
    {
        // Node meshes of 4 x 4 quads: whole steps on the 16-wide leaves.
        pTerrain->SetChunkSize(4);
        BuildGrid(*pTerrain, {n, n, 16, 5, 0, 0}, Flat);
        for (uint32 i = 0; i < pTerrain->GetChunkCount(); i++)
        {
            pTerrain->SetChunkAlbedoMapNameAt(i, Name("a", i));
            pTerrain->SetChunkNormalMapNameAt(i, Name("n", i));
            pTerrain->SetChunkLightMapNameAt(i, Name("l", i));
        }
        pTerrain->RebuildChunkTree();
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            if (Tree().GetNodeAt(i)->IsLeaf()) continue;
            Tree().SetNodeAlbedoMapNameAt(i, Name("A", i));
            Tree().SetNodeNormalMapNameAt(i, Name("N", i));
            Tree().SetNodeLightMapNameAt(i, Name("L", i));
        }
    }
    static String Name(const char* pPrefix, uint32 i) { return String((pPrefix + std::to_string(i)).c_str()); }

    // Every name of the tree's nodes, once.
    std::vector<std::string> NodeTextureNames()
    {
        std::vector<std::string> a;
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            const TerrainChunkTree::Node& o = *Tree().GetNodeAt(i);
            for (const String* s : {&o.sAlbedoMapName, &o.sNormalMapName, &o.sLightMapName})
                if (!s->IsEmpty()) a.push_back(s->GetBuffer());
        }
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
        return a;
    }

    // The path the tree preloads a node texture under.
    String TexturePath(const std::string& sName) const
    {
        return String((oTree.Path() + "/TerrainPack/Resources/Textures/" + sName + ".dds").c_str());
    }

    // Puts the camera above the point looking down -z.
    void PlaceCamera(const Vector3& v)
    {
        pCamera->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
        pCamera->Update(true);
        static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1, 0);
    }
    float ScreenSize(uint32 iNode)
    {
        const Box& b = Tree().GetNodeAt(iNode)->oBoundingBox;
        const float d = b.GetCenter().DistTo(pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal));
        const float k = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
                            ->GetInverseFrustumWidthFactor();
        return std::min(1.0f, (b.oMax - b.oMin).GetLength() * k / d);
    }
    // The threshold halfway between the smallest node of the level and the
    // largest node below it: that level is what the camera makes active.
    void ActivateLevel(uint8 iLevel)
    {
        float fLevel = 1.0f, fBelow = 0.0f;
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            const uint8 l = Tree().GetNodeAt(i)->iLevel;
            if (l == iLevel) fLevel = std::min(fLevel, ScreenSize(i));
            if (l + 1 == iLevel) fBelow = std::max(fBelow, ScreenSize(i));
        }
        ASSERT_LT(fBelow, fLevel);
        pTerrain->SetNodeScreenSizeThreshold((fLevel + fBelow) / 2);
    }

    // One frame of the tree, then the file manager's thread is given the
    // time to finish the preloads the frame asked for.
    void Frame()
    {
        Tree().Update(pCamera);
        const std::vector<std::string> aNames = NodeTextureNames();
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < oEnd)
        {
            Files().Update();
            bool bBusy = false;
            for (const std::string& s : aNames) bBusy = bBusy || Files().IsFilePreloading(TexturePath(s));
            if (!bBusy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    OffscreenGL oGL;
    TempTree oTree;
    GFXDevice* pDevice = nullptr;
    Game* pGame = nullptr;
    Scene* pScene = nullptr;
    Terrain* pTerrain = nullptr;
    Object* pCamera = nullptr;
};

} // namespace TerrainSupport
} // namespace QelTest
