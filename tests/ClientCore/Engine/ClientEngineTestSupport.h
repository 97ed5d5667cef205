// Client engine fixtures: a scratch work path holding the configuration file,
// an offscreen OpenGL ES context for the graphics device, packs built with the
// engine's own pack builder, and a host loop that drives the engine as the
// stand-alone program does.
#pragma once

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/Config.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/GameFileBytes.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QelTest
{

using Torvane::ClientCore::ClientEngine;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::Game;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::PakFile;
using Torvane::EngineCore::String;

typedef std::vector<std::pair<std::string, std::string>> PackEntries;

inline String S(const std::string& s)
{
    return String(s.c_str());
}

class ClientEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oGL.Open(64, 64)) << "no offscreen OpenGL ES 1.1 context";
        ASSERT_FALSE(Kernel::GetInstance()->IsInitialized());
        WriteConfig("ShowLog=0\n");
    }

    void TearDown() override
    {
        pEngine.reset();
        oGL.Close();
    }

    // The configuration file in the work path, which the engine takes as its
    // own and as the default one.
    void WriteConfig(const std::string& sText) { oTree.Write("QelClient.cfg", sText); }
    std::string ConfigPath() const { return oTree.Path("QelClient.cfg"); }
    // A key of the configuration file as it is on disk, or "<none>".
    std::string ConfigValue(const char* pKey) const
    {
        Torvane::ClientCore::Config oConfig(true, S(ConfigPath()));
        String sValue;
        return oConfig.GetStringValue(pKey, sValue) ? sValue.GetBuffer() : "<none>";
    }

    // Makes and starts the engine over the scratch work path.
    void Start(int iClientType = ClientEngine::kClientStandAlone)
    {
        pEngine.reset(new ClientEngine);
        pEngine->SetWorkPath((oTree.Path() + "/").c_str());
        pEngine->SetClientType(iClientType);
        ASSERT_TRUE(pEngine->Init());
        pEngine->SetGraphicContainer(&oGL, 0, 0, 64, 64);
    }

    // Writes a pack of the entries at the path (relative to the scratch
    // folder) and answers its full path.
    std::string BuildPack(const std::string& sRelative, const PackEntries& aEntries)
    {
        PakFile oPak;
        for (const auto& e : aEntries) EXPECT_TRUE(oPak.AddFile(S(e.first), BufferOf(e.second), false));
        const std::string sWork = oTree.Path("build");
        oTree.MakeFolder("build");
        EXPECT_TRUE(oPak.BuildPakFile(String("p"), S(sWork), false, true));
        const std::string sTarget = oTree.Path(sRelative);
        std::filesystem::create_directories(std::filesystem::path(sTarget).parent_path());
        EXPECT_EQ(0, rename(oPak.GetBuiltFilePath().GetBuffer(), sTarget.c_str()));
        std::filesystem::remove_all(sWork);
        return sTarget;
    }

    // A main pack with a game file and the numbered parts given.
    std::string BuildMainPack(const std::string& sRelative, uint32_t iParts)
    {
        const std::string sPack = BuildPack(sRelative, {{"Games/Test.gam", GameFileBytes()}});
        for (uint32_t i = 1; i <= iParts; i++)
        {
            const std::string sPart = Text(ClientEngine::BuildPartAddress(S(sRelative), i));
            BuildPack(sPart, {{"Resources/part" + std::to_string(i) + ".txt", "part " + std::to_string(i)}});
        }
        return sPack;
    }

    // What the client interface does for a stand-alone client given a pack
    // and no configuration address.
    void LaunchPack(const std::string& sPath, const char* pEnvironment = "none")
    {
        pEngine->SetLoadingData(String());
        ClientEngine::KernelPackLaunch(S("file://" + sPath), String(pEnvironment), pEngine.get());
    }

    // The host's question between frames (QelClient_Stopped).
    bool Stopped() const
    {
        if (pEngine->WantStop()) return true;
        const Game* pGame = pEngine->GetGame();
        return pGame && !pGame->IsRunning() && !pGame->IsPaused();
    }

    // The host loop: frames while not stopped, at most iMax; the frames run.
    int RunUntilStopped(int iMax)
    {
        int n = 0;
        while (n < iMax && !Stopped())
        {
            pEngine->RunOneFrame();
            n++;
        }
        return n;
    }

    // Frames until the engine runs its game, at most iMax; the frames run.
    int RunUntilRunning(int iMax)
    {
        int n = 0;
        while (n < iMax && pEngine->GetState() != ClientEngine::kStateRunning && !Stopped())
        {
            pEngine->RunOneFrame();
            n++;
        }
        return n;
    }

    static std::string Text(const String& s) { return s.GetBuffer(); }
    static Buffer BufferOf(const std::string& s)
    {
        Buffer o;
        if (!s.empty()) o.AddData((uint32_t)s.size(), s.data());
        return o;
    }

    OffscreenGL oGL;
    TempTree oTree;
    std::unique_ptr<ClientEngine> pEngine;
};

} // namespace QelTest
