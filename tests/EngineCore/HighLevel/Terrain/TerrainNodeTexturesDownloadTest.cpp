// Node textures downloaded from the terrain's data address into the cache:
// lighttpd on loopback serves "Resources/Textures/<name>.dds"; the client's
// network and cache managers run as the client engine installs them. One
// download at a time; a 404 marks its kind and frees the slot; a name that
// climbs out of the folders writes nothing outside the cache.
#include "TerrainNodeTextureSupport.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "support/HTTPTestServers.h"

#include <filesystem>
#include <functional>
#include <memory>

using namespace Torvane::EngineCore;
using Torvane::ClientCore::CacheManager;
using Torvane::ClientCore::NetworkManager;

namespace
{

typedef TerrainChunkTree::Node Node;
using QelTest::TerrainSupport::RGB;
using QelTest::TerrainSupport::SolidDDS;

class TerrainNodeTexturesDownloadTest : public QelTest::TerrainSupport::NodeTextureTest
{
protected:
    void SetUp() override
    {
        if (!QelTest::Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh)";
        bStarted = true;
        NodeTextureTest::SetUp();
        if (HasFatalFailure()) return;
        Kernel* pKernel = Kernel::GetInstance();
        pNetwork.reset(new NetworkManager());
        ASSERT_TRUE(pNetwork->Init(pKernel, nullptr));
        pNetwork->SetClientType(1);
        pCache.reset(new CacheManager());
        pCache->Init(pNetwork.get(), pKernel);
        pCache->SetCachePath(pKernel->GetWorkPath() + "Cache");
        pCache->SetGameKey(String());
        ASSERT_TRUE(oServer.Start()) << oServer.GetError();
        ASSERT_TRUE(oServer.MakeFolder("Resources/Textures"));
        pTerrain->SetDatasURL(String(oServer.URL("").c_str()));
    }
    void TearDown() override
    {
        // The network manager goes first: its requests hold cache entries.
        pNetwork.reset();
        pCache.reset();
        oServer.Stop();
        if (bStarted) NodeTextureTest::TearDown();
    }

    void Serve(const std::string& sName, RGB c)
    {
        ASSERT_TRUE(oServer.Put("Resources/Textures/" + sName + ".dds", SolidDDS(c)));
    }
    // The 4 x 4 grid with only the root's children named: child k's albedo
    // is the name given ("" for none); no normal or light maps.
    void NameChildren(const std::vector<std::string>& aAlbedo)
    {
        BuildNamedGrid(4);
        for (uint32 i = 0; i < Tree().GetNodeCount(); i++)
        {
            Tree().SetNodeAlbedoMapNameAt(i, String());
            Tree().SetNodeNormalMapNameAt(i, String());
            Tree().SetNodeLightMapNameAt(i, String());
        }
        const Node& r = *Tree().GetNodeAt(Tree().GetRoots()[0]);
        for (uint32 k = 0; k < 4; k++)
            Tree().SetNodeAlbedoMapNameAt((uint32)r.aChildren[k], String(aAlbedo[k].c_str()));
    }
    uint32 Child(uint32 k) { return (uint32)Tree().GetNodeAt(Tree().GetRoots()[0])->aChildren[k]; }
    float Status(const std::string& sFile) { return Kernel::GetInstance()->GetCacheFileStatus(String(sFile.c_str())); }

    // One frame: the tree, the network and the file manager.
    void DownloadFrame()
    {
        Tree().Update(pCamera);
        pNetwork->RunOneFrame();
        Files().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Frames until the condition holds; false after 20 s or 5000 frames.
    bool FramesUntil(const std::function<bool()>& fDone, const std::function<void()>& fEach = nullptr)
    {
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < oEnd; i++)
        {
            DownloadFrame();
            if (fEach) fEach();
            if (fDone()) return true;
        }
        return fDone();
    }
    bool Settled(uint32 iNode)
    {
        const Node& o = *Tree().GetNodeAt(iNode);
        return o.sAlbedoMapName.IsEmpty() || o.pAlbedoTexture || (o.iFlags & TerrainChunkTree::kNodeFlagAlbedoMapFailed);
    }

    bool bStarted = false;
    QelTest::Lighttpd oServer;
    std::unique_ptr<NetworkManager> pNetwork;
    std::unique_ptr<CacheManager> pCache;
};

TEST_F(TerrainNodeTexturesDownloadTest, OneDownloadRunsAtATimeAndA404FreesTheSlot)
{
    NameChildren({"c0", "c1", "gone", "c3"});
    Serve("c0", {200, 10, 10});
    Serve("c1", {10, 200, 10});
    Serve("c3", {10, 10, 200});
    PlaceCamera(Vector3(20, 60, 8));
    ActivateLevel(1);

    const std::vector<std::string> aFiles = {"c0.dds", "c1.dds", "gone.dds", "c3.dds"};
    int iMostAtOnce = 0;
    std::vector<std::string> aStarted;
    ASSERT_TRUE(FramesUntil(
        [&] { return Settled(Child(0)) && Settled(Child(1)) && Settled(Child(2)) && Settled(Child(3)); },
        [&]
        {
            int n = 0;
            for (const std::string& s : aFiles)
            {
                const float f = Status(s);
                if (f >= 0.0f && f < 1.0f) n++;
                if (f >= 0.0f && std::find(aStarted.begin(), aStarted.end(), s) == aStarted.end())
                    aStarted.push_back(s);
            }
            iMostAtOnce = std::max(iMostAtOnce, n);
        }));
    EXPECT_LE(iMostAtOnce, 1) << "one download at a time";
    EXPECT_EQ(4u, aStarted.size()) << "every file was asked for";

    for (uint32 k : {0u, 1u, 3u})
    {
        const Node& o = *Tree().GetNodeAt(Child(k));
        ASSERT_NE(nullptr, o.pAlbedoTexture) << k;
        EXPECT_EQ(o.sAlbedoMapName, o.pAlbedoTexture->GetName()) << "requested under the bare name";
        EXPECT_EQ(0u, o.iAlbedoCRC) << "downloads are not shared by CRC";
    }
    const Node& g = *Tree().GetNodeAt(Child(2));
    EXPECT_EQ(nullptr, g.pAlbedoTexture);
    EXPECT_NE(0u, g.iFlags & TerrainChunkTree::kNodeFlagAlbedoMapFailed) << "the 404 marks its kind";
    EXPECT_LT(Status("gone.dds"), 0.0f);
    EXPECT_EQ(String(), Tree().GetPendingDownload()) << "and the slot is free";
    DownloadFrame();
    EXPECT_FLOAT_EQ(1.0f, Tree().GetLoadingProgress());
}

// The download in flight belongs to the node whose whole file it is: when
// "tile_10.dds" fails, the node named "tile_1", now first in the frame's
// order, neither takes the failure nor loses its own texture.
TEST_F(TerrainNodeTexturesDownloadTest, ADownloadIsMatchedByItsWholeFileName)
{
    NameChildren({"tile_10", "", "", "tile_1"});
    Serve("tile_1", {90, 90, 250});
    PlaceCamera(Vector3(8, 60, 8)); // child 0 nearest: its download starts
    ActivateLevel(1);
    DownloadFrame();
    ASSERT_EQ(String("tile_10.dds"), Tree().GetPendingDownload());
    PlaceCamera(Vector3(56, 60, 56)); // child 3 nearest from now on
    ActivateLevel(1);

    ASSERT_TRUE(FramesUntil([&] { return Settled(Child(0)) && Settled(Child(3)); }));
    const Node& o10 = *Tree().GetNodeAt(Child(0));
    const Node& o1 = *Tree().GetNodeAt(Child(3));
    EXPECT_NE(0u, o10.iFlags & TerrainChunkTree::kNodeFlagAlbedoMapFailed);
    EXPECT_EQ(0u, o1.iFlags & TerrainChunkTree::kNodeFlagAlbedoMapFailed);
    ASSERT_NE(nullptr, o1.pAlbedoTexture);
    EXPECT_EQ(String("tile_1"), o1.pAlbedoTexture->GetName());
}

// A downloaded file that is no texture marks its kind as a missing one does,
// and frees the slot for the others.
TEST_F(TerrainNodeTexturesDownloadTest, ADownloadThatIsNoTextureMarksItsKind)
{
    NameChildren({"junk", "", "", "c3"});
    ASSERT_TRUE(oServer.Put("Resources/Textures/junk.dds", "not a texture"));
    Serve("c3", {10, 10, 200});
    PlaceCamera(Vector3(8, 60, 8));
    ActivateLevel(1);
    ASSERT_TRUE(FramesUntil([&] { return Settled(Child(0)) && Settled(Child(3)); }));
    const Node& o = *Tree().GetNodeAt(Child(0));
    EXPECT_EQ(nullptr, o.pAlbedoTexture);
    EXPECT_NE(0u, o.iFlags & TerrainChunkTree::kNodeFlagAlbedoMapFailed);
    EXPECT_NE(nullptr, Tree().GetNodeAt(Child(3))->pAlbedoTexture);
    EXPECT_EQ(String(), Tree().GetPendingDownload());
}

// A name that climbs out of the texture folder is downloaded into the cache
// like any other: nothing is written outside the cache folder.
TEST_F(TerrainNodeTexturesDownloadTest, ANameThatClimbsOutWritesNothingOutsideTheCache)
{
    NameChildren({"../../../outside", "", "", ""});
    ASSERT_TRUE(oServer.Put("outside.dds", SolidDDS({1, 2, 3})));
    Serve("outside", {1, 2, 3});
    PlaceCamera(Vector3(8, 60, 8));
    ActivateLevel(1);
    // The download ends (the server normalises the path); the texture may
    // or may not load from the cache: only what was written matters here.
    ASSERT_TRUE(FramesUntil([&] { return Status("../../../outside.dds") >= 1.0f || Status("../../../outside.dds") < 0.0f; }));
    for (int i = 0; i < 10; i++) DownloadFrame();

    namespace fs = std::filesystem;
    const fs::path oWork(oTree.Path());
    for (const fs::path& p : {oWork / "outside.dds", oWork.parent_path() / "outside.dds",
                              oWork / "Resources" / "outside.dds"})
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& e : fs::recursive_directory_iterator(oWork))
    {
        if (!e.is_regular_file()) continue;
        const std::string sRelative = fs::relative(e.path(), oWork).string();
        EXPECT_EQ(0u, sRelative.rfind("Cache/", 0)) << sRelative << " lies outside the cache";
    }
}

} // namespace
