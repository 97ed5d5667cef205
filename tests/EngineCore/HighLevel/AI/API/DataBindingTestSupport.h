// A game with the script-call support, for the bindings of the string, math,
// table, hash table, xml, cache, server, session and network packages: calls
// with any number of arguments, and readers of the values they answer.
#pragma once

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/HTTPTestServers.h"
#include "support/LogCapture.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QelTest
{

namespace Slot = QelX::AIEngineAPISlot;

class DataBindingTest : public GameSupport::OneGameTest
{
protected:
    void SetUp() override
    {
        GameSupport::OneGameTest::SetUp();
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        GameSupport::OneGameTest::TearDown();
    }

    // One outermost AI call running the body.
    void Run(std::function<void()> fBody) { pCalls->Run(std::move(fBody)); }

    // The slot with the arguments, from inside a Run; iResults values come
    // back, each slot past them checked unwritten.
    std::vector<ScriptValue> Call(uint32_t iSlot, const std::vector<ScriptValue>& aIn, int iResults,
                                  int iExpectedCount = -1)
    {
        return CallSlotCheckingResults(iSlot, aIn, iResults, iExpectedCount);
    }
    ScriptValue Call1(uint32_t iSlot, const std::vector<ScriptValue>& aIn) { return Call(iSlot, aIn, 1)[0]; }
    void Call0(uint32_t iSlot, const std::vector<ScriptValue>& aIn) { Call(iSlot, aIn, 0); }

    // A string result's text; "<type n>" for a value of another type.
    static std::string TextOf(const ScriptValue& v)
    {
        if (!v.IsString()) return "<type " + std::to_string(v.iType) + ">";
        return v.pString ? v.pString : "";
    }
    // A number result; NaN for a value of another type.
    static float NumberOf(const ScriptValue& v) { return v.IsNumber() ? v.fNumber : std::nanf(""); }
    static bool IsTrue(const ScriptValue& v) { return v.IsBoolean() && v.bBoolean; }
    static bool IsFalse(const ScriptValue& v) { return v.IsBoolean() && !v.bBoolean; }

    // The engine thing a handle names in the running call, of that kind.
    void* Resolved(const ScriptValue& v, uint8_t iKind) const
    {
        return pGame->GetAIStack()->GetTemporaryHandlePointer(v, iKind);
    }

    std::unique_ptr<ScriptCalls> pCalls;
    LogCapture oLog;
};

// The same over a data folder of its own, with the client's network layer
// and cache installed on the kernel as the client engine installs them, the
// game's pack in "<data>/pack/".
class CacheBindingTest : public DataBindingTest
{
protected:
    void SetUp() override
    {
        DataBindingTest::SetUp();
        using namespace Torvane::ClientCore;
        Torvane::EngineCore::Kernel* pKernel = Torvane::EngineCore::Kernel::GetInstance();
        sFormerWorkPath = pKernel->GetWorkPath().GetBuffer();
        pKernel->SetWorkPath(Torvane::EngineCore::String((oData.Path() + "/").c_str()));
        pGame->SetPackPath(Torvane::EngineCore::String(oData.Path("pack/QelMain.zpk").c_str()));
        pNetwork.reset(new NetworkManager());
        ASSERT_TRUE(pNetwork->Init(pKernel, nullptr));
        pNetwork->SetClientType(1);
        pCache.reset(new CacheManager());
        pCache->Init(pNetwork.get(), pKernel);
        pCache->SetCachePath(pKernel->GetWorkPath() + "Cache");
        pCache->SetGameKey(Torvane::EngineCore::String());
    }
    void TearDown() override
    {
        // The network layer first: its requests hold cache entries.
        pNetwork.reset();
        pCache.reset();
        // What the cache handed the file manager goes with it.
        Torvane::EngineCore::Kernel::GetInstance()->GetFileManager()->Reset();
        Torvane::EngineCore::Kernel::GetInstance()->SetWorkPath(sFormerWorkPath.c_str());
        DataBindingTest::TearDown();
    }

    // One frame of the client: the network layer, then the file manager.
    void Frame()
    {
        pNetwork->RunOneFrame();
        Torvane::EngineCore::Kernel::GetInstance()->GetFileManager()->Update();
    }

    // Frames, each with one AI call of the poll, until the poll's number
    // leaves 0 .. 1 (exclusive) or the time runs out; every number seen.
    std::vector<float> PollUntilSettled(std::function<float()> fPoll, int iSeconds = 20)
    {
        std::vector<float> aSeen;
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        while (std::chrono::steady_clock::now() < oEnd)
        {
            Frame();
            float f = 0.0f;
            Run([&] { f = fPoll(); });
            aSeen.push_back(f);
            if (f >= 1.0f || f < 0.0f) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return aSeen;
    }

    QelTest::TempTree oData;
    std::string sFormerWorkPath;
    std::unique_ptr<Torvane::ClientCore::NetworkManager> pNetwork;
    std::unique_ptr<Torvane::ClientCore::CacheManager> pCache;
};

// A loopback server that records each request whole and answers 200 with an
// empty body: what lighttpd cannot show, the bodies of uploads.
class RecordingServer
{
public:
    bool Start()
    {
        return oServer.Start(
            [this](ScriptedServer::Connection& c)
            {
                const std::string s = c.ReadRequest();
                {
                    std::lock_guard<std::mutex> o(oMutex);
                    aRequests.push_back(s);
                }
                c.Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
                c.Close();
            });
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> o(oMutex);
        return aRequests;
    }
    std::string URL(const std::string& sPath) const { return oServer.URL(sPath); }

private:
    std::mutex oMutex;
    std::vector<std::string> aRequests;
    // Last: it stops, and its handlers end, before what they fill goes.
    ScriptedServer oServer;
};

} // namespace QelTest
