// Native plug-ins: plug-in folders and their manifests (read, and refused:
// this platform loads no library), the static registry, and the engine
// events a registered plug-in hears.
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXPlugin.h"
#include "EngineCore/HighLevel/Game/StaticallyLinkedPlugins.h"
#include "GameTestSupport.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelTest::GameSupport;

namespace
{

class TestPlugin : public QelX::Plugin
{
public:
    explicit TestPlugin(uint32 iVersion) : iSDKVersion(iVersion) {}
    uint32 GetSDKVersion() const override { return iSDKVersion; }
    void SetContentsDirectory(const char* p) override { sContents = p; }
    QelX::AIEngineAPI* GetAIEngineAPI() override { return nullptr; }
    uint32 GetAIPackageCount() const override { return 0; }
    const void* GetAIPackageAt(uint32) const override { return nullptr; }
    // The three setters share one counter, so a test sees how many were called but not which: 3
    // means all of them once each, 1 means a single one.
    void SetJavaVM(void*) override { iHandOvers++; }
    void SetDirect3DDevice(void*) override { iHandOvers++; }
    void SetXAudio2(void*) override { iHandOvers++; }
    // Arguments are dropped and just the event number is kept, in order of arrival, so a test can
    // compare the whole sequence.
    void OnEngineEvent(uint32 iEvent, uint32, const void*) override { aEvents.push_back(iEvent); }

    uint32 iSDKVersion;
    std::string sContents;
    int iHandOvers = 0;
    std::vector<uint32> aEvents;
};

class GamePluginTest : public GameTest
{
protected:
    // The folder has to exist before the kernel is pointed at it, and the kernel call comes after
    // the base set-up. Memory counting restarts last, so what the work path takes up is not held
    // against the test.
    void SetUp() override
    {
        // mkdtemp writes the generated name over the six X characters, hence a local array and not
        // a pointer to a literal.
        char aTemplate[] = "/tmp/qelpluginXXXXXX";
        sRoot = mkdtemp(aTemplate);
        GameTest::SetUp();
        Kernel::GetInstance()->SetWorkPath(String(sRoot.c_str()));
        oMemory.Rebase();
    }
    void TearDown() override
    {
        // The registry is global and outlives the test. Setting the count to 0 drops entries whose
        // plug-in objects went away with the test body.
        oStaticallyLinkedPlugins.iCount = 0;
        GameTest::TearDown();
        // The list mixes files and folders, so both calls are made for each path and the one that
        // does not fit fails without effect. rmdir takes empty folders only, so the order of aMade
        // matters.
        for (const std::string& s : aMade)
        {
            unlink(s.c_str());
            rmdir(s.c_str());
        }
        rmdir(sRoot.c_str());
    }
    // Plugins/<name>/Manifest.xml with the text (none for null).
    std::string Folder(const char* pName, const char* pManifest)
    {
        const std::string sPlugins = sRoot + "/Plugins", sFolder = sPlugins + "/" + pName;
        // The result is ignored: from the second call of a test on, Plugins is already there and
        // mkdir simply fails.
        mkdir(sPlugins.c_str(), 0755);
        mkdir(sFolder.c_str(), 0755);
        const std::string sManifest = sFolder + "/Manifest.xml";
        if (pManifest) std::ofstream(sManifest) << pManifest;
        // New entries go to the front, a manifest ahead of its folder. After Gauge and NoFiles the
        // list reads NoFiles manifest, NoFiles, Gauge manifest, Gauge, Plugins, which is a valid
        // order for removal.
        aMade.insert(aMade.begin(), {sManifest, sFolder});
        // True on the first call only. Later insertions are made at the front, so Plugins stays
        // last and is not added twice.
        if (aMade.back() != sPlugins) aMade.push_back(sPlugins);
        return sManifest;
    }

    std::string sRoot;
    std::vector<std::string> aMade;
};

} // namespace

TEST_F(GamePluginTest, PluginFoldersAreReadAndRefusedWithTheirReason)
{
    // Gauge is the one well-formed manifest and fails late, because neither platform type it lists
    // matches. The others fail earlier, on a missing element, a wrong root, cut-off XML or no
    // file.
    const struct
    {
        const char* pName;
        const char* pManifest;
        const char* pWarning;
    } aCases[] = {
        {"Gauge",
         "<manifest><plugin name=\"Gauge\"><files><platform type=\"Win32\" file=\"Gauge.dll\"/>"
         "<platform type=\"Palm\" file=\"gauge.so\"/></files></plugin></manifest>",
         "No native library file found for this platform in native plugin manifest file : "},
        {"NoFiles", "<manifest><plugin name=\"NoFiles\"></plugin></manifest>",
         "Malformed native plugin manifest file : "},
        {"NoName", "<manifest><plugin><files/></plugin></manifest>",
         "Malformed native plugin manifest file : "},
        {"OtherRoot", "<plugins><plugin name=\"x\"><files/></plugin></plugins>",
         "Malformed native plugin manifest file : "},
        {"Broken", "<manifest><plugin name=", "Could not open or parse native plugin manifest file : "},
        {"Missing", nullptr, "Could not open or parse native plugin manifest file : "},
    };
    Game* pGame = NewGame();
    for (const auto& c : aCases)
    {
        const std::string sManifest = Folder(c.pName, c.pManifest);
        pGame->AddNativePluginReference(String(c.pName));
    }
    pGame->AddNativePluginReference(String("Gauge"));
    EXPECT_EQ(6u, pGame->GetNativePluginReferenceCount()) << "no duplicates";

    GameLog oLog;
    EXPECT_TRUE(pGame->Run()) << "the game runs without its plug-ins";
    EXPECT_EQ(1, oLog.Count("M3 Found 0 statically linked native plugin"));
    for (const auto& c : aCases)
    {
        const std::string sPath = sRoot + "/Plugins/" + c.pName + "/Manifest.xml";
        EXPECT_EQ(1, oLog.Count(std::string("W3 ") + c.pWarning + sPath)) << c.pName;
    }
    // One summary warning for the whole run, although six plug-ins were refused.
    EXPECT_EQ(1, oLog.Count("W6 Could not register all referenced native plugins !"));
    EXPECT_EQ(0, oLog.CountContaining("Could not open native plugin file")) << "no library is opened";
    EXPECT_EQ(0u, pGame->GetNativePluginCount()) << "a refused plug-in leaves no entry";
    pGame->Stop();
    pGame->Release();
}

TEST_F(GamePluginTest, StaticallyLinkedPluginsRegisterAndHearTheEngineEvents)
{
    // The versions are neighbours around 0x01090009: one equal, one just below, one just above.
    // The older plug-in loses the device hand-overs and the events, while the newer one is warned
    // about but treated like the current one.
    TestPlugin oCurrent(0x01090009), oOld(0x01090008), oNewer(0x0109000A);
    ASSERT_TRUE(RegisterStaticallyLinkedPlugin(&oCurrent, "Current"));
    ASSERT_TRUE(RegisterStaticallyLinkedPlugin(&oOld, "Old"));
    ASSERT_TRUE(RegisterStaticallyLinkedPlugin(&oNewer, "Newer"));
    EXPECT_EQ(3u, GetStaticallyLinkedPluginCount());
    // Index 3 is one past the last of three entries and answers null.
    EXPECT_EQ(nullptr, GetStaticallyLinkedPluginNameAt(3));

    Game* pGame = NewGame();
    GameLog oLog;
    ASSERT_TRUE(pGame->Run());
    EXPECT_EQ(1, oLog.Count("M3 Found 3 statically linked native plugin"));
    EXPECT_EQ(1, oLog.Count("M3 Registered statically linked native plugin 0 (Current)"));
    EXPECT_EQ(1, oLog.Count("W3 Statically linked native plugin file 2 (Newer) has been compiled with a more "
                            "recent SDK version"));
    EXPECT_EQ(3u, pGame->GetNativePluginCount());
    EXPECT_EQ(3u, pGame->GetAIStack()->GetNativePluginCount());
    // The path is built from the work path and the registered name; the test makes no such folder.
    EXPECT_EQ(sRoot + "/Plugins/Current/Contents", oCurrent.sContents);
    EXPECT_EQ(3, oCurrent.iHandOvers);
    EXPECT_EQ(1, oOld.iHandOvers) << "only the Java VM below the device version";

    // Registered already: the script stack refuses it.
    EXPECT_FALSE(pGame->RegisterStaticallyLinkedNativePluginAt(0));
    EXPECT_EQ(1, oLog.Count("M3 Could not register statically linked native plugin 0 (Current)"));

    EXPECT_TRUE(pGame->RunOneFrame());
    // The expected list below has no entry for this number: the plug-ins do not hear it.
    pGame->SendPluginEvent(0x12345678);
    pGame->Pause();
    pGame->Resume();
    pGame->Stop();
    const std::vector<uint32> aExpected = {Game::kPluginEventRun,      Game::kPluginEventFrameBegin,
                                           Game::kPluginEventFrameEnd, Game::kPluginEventPause,
                                           Game::kPluginEventResume,   Game::kPluginEventStop};
    EXPECT_EQ(aExpected, oCurrent.aEvents);
    EXPECT_EQ(aExpected, oNewer.aEvents);
    EXPECT_TRUE(oOld.aEvents.empty()) << "built before engine events existed";
    EXPECT_EQ(0u, pGame->GetNativePluginCount()) << "stopping unregisters them";
    EXPECT_EQ(1, oLog.Count("M3 Unregistered native plugin file : Current"));
    pGame->Release();

    // The registry holds 64 plug-ins.
    while (GetStaticallyLinkedPluginCount() < kStaticallyLinkedPluginCapacity)
        ASSERT_TRUE(RegisterStaticallyLinkedPlugin(&oOld, "Old"));
    // The loop above registered the same plug-in and name many times over, so duplicates are
    // accepted and this refusal comes from the capacity alone.
    EXPECT_FALSE(RegisterStaticallyLinkedPlugin(&oOld, "Old"));
    EXPECT_EQ(64u, GetStaticallyLinkedPluginCount());
}

TEST_F(GamePluginTest, ForcedPluginsStayRegisteredUntilReleased)
{
    TestPlugin oPlugin(0x01090009);
    ASSERT_TRUE(RegisterStaticallyLinkedPlugin(&oPlugin, "Current"));
    Game* pGame = NewGame();
    EXPECT_TRUE(pGame->ForceAllNativePluginsToBeLoaded(true));
    EXPECT_TRUE(pGame->Run());
    pGame->Stop();
    EXPECT_EQ(1u, pGame->GetNativePluginCount()) << "forced: the stop keeps them";
    // The false answer does not mean the release failed: the count on the next line has dropped to
    // 0.
    EXPECT_FALSE(pGame->ForceAllNativePluginsToBeLoaded(false));
    EXPECT_EQ(0u, pGame->GetNativePluginCount());
    pGame->Release();
}
