// The stand-alone client with its pack at an "http://" address, served by
// lighttpd on loopback: fetched into the cache, mounted, and its game runs.
#include "ClientCore/Engine/QelClient.h"

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "launcher/StandInEnvironment.h"
#include "support/HTTPTestServers.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using Torvane::ClientCore::ClientEngine;

TEST(QelClientHTTPTest, PackAtAnHTTPAddressIsFetchedMountedAndRuns)
{
    if (!QelTest::Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    QelTest::Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    // The pack is read whole and handed to the server's folder; an empty string would mean there
    // is nothing to serve, so the test ends there.
    const std::string sPack = QelTest::ReadWholeFile(std::string(QEL_BINARY_DIR) + "/bin/QelMain.zpk");
    ASSERT_FALSE(sPack.empty());
    ASSERT_TRUE(oServer.Put("QelMain.zpk", sPack));

    QelTest::OffscreenGL oGL;
    ASSERT_TRUE(oGL.Open(64, 64)) << "no offscreen OpenGL ES 1.1 context";
    QelTest::ScratchFolder oScratch;
    QelTest::ScopedEnv oHome("HOME", oScratch.Path().c_str());
    const std::string sWork = oScratch.Path() + "/work/";
    ASSERT_TRUE(QelClient_Init(sWork.c_str()));
    QelClient_SetGraphicContainer(&oGL, 0, 0, 64, 64);
    QelClient_SetClientType(1);
    QelClient_LoadPack(nullptr, oServer.URL("QelMain.zpk").c_str(), nullptr);

    ClientEngine* pEngine = Torvane::ClientCore::GetQelClientEngine();
    // A steady clock keeps the twenty seconds right even if the system time is changed meanwhile.
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Fetching and mounting advance only through frames, so the test drives them itself. The loop
    // ends on a running game, a stopped client or the time limit, and the state check after it
    // tells the first from the others.
    while (pEngine->GetState() != ClientEngine::kStateRunning && !QelClient_Stopped() &&
           std::chrono::steady_clock::now() < oEnd)
    {
        QelClient_RunOneFrame();
        // The short sleep keeps the loop from spinning while the transfer is under way.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(ClientEngine::kStateRunning, pEngine->GetState());
    ASSERT_NE(nullptr, pEngine->GetGame());
    EXPECT_TRUE(pEngine->GetGame()->IsRunning());
    EXPECT_TRUE(QelClient_RunOneFrame());
    // The server's own log shows that the pack came over HTTP and not from a local file.
    EXPECT_NE(std::string::npos, oServer.AccessLog().find("GET /QelMain.zpk HTTP/1.0|"));
    // The client goes first, because it was given the context as its graphic container.
    QelClient_Shutdown();
    oGL.Close();
}
