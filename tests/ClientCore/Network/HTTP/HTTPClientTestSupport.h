// The HTTP client against real servers on loopback: a network manager with
// its client, a recorder that stands for a request's owner, and frame pumps.
#pragma once

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "support/HTTPTestServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace QelTest
{

using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::HTTPRequest;
using Torvane::ClientCore::NetworkManager;
using Torvane::EngineCore::String;

// A request's owner: gathers what its process callback is given and answers
// as a downloader does (0 once complete, else a progress mark).
struct Recorder
{
    std::string sData;
    std::string sHeader;
    uint32_t iTotal = 0;
    int iCalls = 0;
    bool bFailed = false;
    bool bDone = false;
    // Answers -256 once this many bytes have been taken.
    size_t iPauseAt = 0;
    bool bPauseAnswered = false;
    // The paused query answers true this many times.
    int iStayPaused = 0;
    bool bCancel = false;
    bool bSawRedirect = false;
    // Answers kResultKeep (-16) to every n-th delivery with data.
    int iWaitEvery = 0;
    // Answers kResultKeep until the reply is complete, as a reader of whole
    // documents does.
    bool bWholeOnly = false;
    // What the call that ended it was given, and what had been taken when
    // it answered kResultPause.
    size_t iLastSize = 0;
    size_t iTakenAtPause = 0;
    int iDataCalls = 0;
    int iCompleteCalls = 0;

    static uint32_t Process(const uint8_t* pData, uint32_t iSize, uint32_t iTotal, bool bComplete,
                            const char* pHeader, void* pUser, void*)
    {
        Recorder& r = *static_cast<Recorder*>(pUser);
        r.iCalls++;
        r.sHeader = pHeader ? pHeader : "";
        if (r.sHeader.compare(0, 10, "HTTP/1.0 3") == 0 || r.sHeader.compare(0, 10, "HTTP/1.1 3") == 0)
            r.bSawRedirect = true;
        if (iSize == HTTPConnectionManager::kLengthRefused)
        {
            r.bFailed = true;
            r.bDone = true;
            return HTTPConnectionManager::kResultFailed;
        }
        if (pData && iSize && !bComplete && r.iWaitEvery && ++r.iDataCalls % r.iWaitEvery == 0)
            return HTTPConnectionManager::kResultKeep;
        if (r.bWholeOnly && !bComplete) return HTTPConnectionManager::kResultKeep;
        r.iLastSize = iSize;
        if (pData && iSize) r.sData.append(reinterpret_cast<const char*>(pData), iSize);
        r.iTotal = iTotal;
        if (bComplete)
        {
            r.iCompleteCalls++;
            r.bDone = true;
            return HTTPConnectionManager::kResultEnd;
        }
        if (r.iPauseAt && !r.bPauseAnswered && r.sData.size() >= r.iPauseAt)
        {
            r.bPauseAnswered = true;
            r.iTakenAtPause = r.sData.size();
            return HTTPConnectionManager::kResultPause;
        }
        return (uint32_t)r.sData.size() + 3;
    }
    static bool Paused(void* pUser, void*)
    {
        Recorder& r = *static_cast<Recorder*>(pUser);
        return r.iStayPaused-- > 0;
    }
    static bool Cancelled(void* pUser, void*) { return static_cast<Recorder*>(pUser)->bCancel; }
};

class HTTPClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pNetwork.reset(new NetworkManager());
        ASSERT_TRUE(pNetwork->Init(nullptr, nullptr));
        pNetwork->SetClientType(1);
    }
    void TearDown() override
    {
        pNetwork.reset();
        HTTPRequest::SetTimeScale(1.0f);
    }

    HTTPConnectionManager& Client() { return *pNetwork->GetHTTPConnectionManager(); }

    bool Get(const std::string& sURL, Recorder& r)
    {
        return Client().SendGetMessage(String(sURL.c_str()), String(), &Recorder::Process, &r, nullptr,
                                       &Recorder::Paused, &r, nullptr, &Recorder::Cancelled, &r, nullptr);
    }

    // Frames until the condition holds; false after the time-out.
    bool Pump(const std::function<bool()>& fDone, int iMilliseconds = 10000)
    {
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
        while (std::chrono::steady_clock::now() < oEnd)
        {
            pNetwork->RunOneFrame();
            if (fDone()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return fDone();
    }
    // Frames until every request is gone.
    bool PumpIdle(int iMilliseconds = 10000)
    {
        return Pump([&] { return Client().GetRequestCount() == 0; }, iMilliseconds);
    }

    void StartLighttpd()
    {
        if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
        ASSERT_TRUE(oLighttpd.Start()) << oLighttpd.GetError();
    }

    Lighttpd oLighttpd;
    std::unique_ptr<NetworkManager> pNetwork;
};

} // namespace QelTest
