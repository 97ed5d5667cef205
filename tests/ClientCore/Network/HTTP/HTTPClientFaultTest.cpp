// The HTTP client against a scripted server: bad replies end as failures or
// as what arrived, within their time-outs; SOCKS 4; cookie jars; shut-down.
#include "ClientCore/Network/HTTP/HTTPClientTestSupport.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <fcntl.h>

namespace QelTest
{

namespace
{
typedef ScriptedServer::Connection Connection;

// Reads the request, then sends the pieces with the pauses between them
// (milliseconds), then holds the connection open for the hold time.
ScriptedServer::Handler Reply(std::vector<std::string> aPieces, int iPause = 0, int iHold = 0)
{
    return [aPieces, iPause, iHold](Connection& c)
    {
        c.ReadRequest();
        for (size_t i = 0; i < aPieces.size(); i++)
        {
            if (i) c.Pause(iPause);
            if (!c.Send(aPieces[i])) return;
        }
        c.Pause(iHold);
    };
}
} // namespace

TEST_F(HTTPClientTest, ScriptedFaultsEndWithinTheirTimeOuts)
{
    // Limits a tenth of their length: 2 s without a header or inside a body,
    // 0.1 s for a body of unknown length.
    HTTPRequest::SetTimeScale(0.1f);
    const std::string sGarbage(70000, 'x');
    const struct
    {
        const char* pName;
        ScriptedServer::Handler fHandler;
        bool bFails;
        const char* pBody;
        int iMaxMilliseconds;
    } aCases[] = {
        {"header split across two writes",
         Reply({"HTTP/1.0 200 OK\r\nContent-Le", "ngth: 5\r\n\r\nhello"}, 300), false, "hello", 1500},
        {"no length, then closed", Reply({"HTTP/1.0 200 OK\r\n\r\nabc"}), false, "abc", 1000},
        {"no length, then a stall", Reply({"HTTP/1.0 200 OK\r\n\r\nabc"}, 0, 10000), true, "", 1500},
        {"stall before the header", Reply({}, 0, 10000), true, "", 3500},
        {"stall inside a known body", Reply({"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, 0, 10000), true,
         "", 3500},
        {"garbage, then closed", Reply({"\x01\x02 no header here"}), true, "", 1000},
        {"garbage without end", Reply({sGarbage}, 0, 10000), true, "", 1000},
        {"bad chunk size",
         Reply({"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"}, 0, 10000), true,
         "", 1000},
        {"good chunks",
         Reply({"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "2\r\nde\r\n0\r\n\r\n"},
               50, 10000),
         false, "abcde", 1000},
        {"closed inside the body", Reply({"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}), true, "",
         1000},
        {"negative length", Reply({"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabc"}), true, "", 1000},
        {"absurd length", Reply({"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc"}), true, "",
         1000},
        {"refused status", Reply({"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"}), true, "", 1000},
        {"302 without a Location field",
         Reply({"HTTP/1.0 302 Found\r\nContent-Location: /elsewhere\r\nX-Note: Location: /x\r\n\r\nmoved"}), false,
         "moved", 1000},
    };
    const size_t n = sizeof(aCases) / sizeof(aCases[0]);
    std::vector<std::unique_ptr<ScriptedServer>> aServers;
    std::vector<Recorder> aRecorders(n);
    std::vector<double> aEnded(n, -1.0);
    Client().SetMaxConnections(8);
    for (size_t i = 0; i < n; i++)
    {
        aServers.emplace_back(new ScriptedServer());
        ASSERT_TRUE(aServers.back()->Start(aCases[i].fHandler));
        ASSERT_TRUE(Get(aServers.back()->URL("x"), aRecorders[i]));
    }
    // Two rounds of eight: the second starts when the first ends.
    const auto oStart = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> aAssigned(n, oStart);
    ASSERT_TRUE(Pump(
        [&]
        {
            const double f =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - oStart).count();
            for (size_t i = 0; i < n; i++)
            {
                if (aEnded[i] < 0 && aRecorders[i].bDone) aEnded[i] = f;
                if (aRecorders[i].iCalls == 0) aAssigned[i] = std::chrono::steady_clock::now();
            }
            return Client().GetRequestCount() == 0;
        },
        15000));
    for (size_t i = 0; i < n; i++)
    {
        const auto& c = aCases[i];
        const Recorder& r = aRecorders[i];
        EXPECT_TRUE(r.bDone) << c.pName;
        EXPECT_EQ(c.bFails, r.bFailed) << c.pName;
        if (!c.bFails)
        {
            EXPECT_EQ(c.pBody, r.sData) << c.pName;
        }
        const double fTaken =
            aEnded[i] - std::chrono::duration<double, std::milli>(aAssigned[i] - oStart).count();
        EXPECT_LT(fTaken, c.iMaxMilliseconds) << c.pName;
    }
}

// A whole reply that the caller keeps waiting gets one last delivery when its
// idle time runs out; that the caller never took a byte of it is a time-out
// worth a warning, as for a stalled transfer.
TEST_F(HTTPClientTest, ScriptedCompleteReplyKeptWaitingTimesOutWithAWarning)
{
    HTTPRequest::SetTimeScale(0.1f);
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(Reply({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, 0, 5000)));
    struct Waiter
    {
        int iCalls = 0;
        bool bLastComplete = false;
        static uint32_t Process(const uint8_t*, uint32_t, uint32_t, bool bComplete, const char*, void* pUser, void*)
        {
            Waiter& w = *static_cast<Waiter*>(pUser);
            w.iCalls++;
            w.bLastComplete = bComplete;
            return HTTPConnectionManager::kResultNothing;
        }
    } oWaiter;
    LogCapture oLog;
    const std::string sURL = oServer.URL("x");
    ASSERT_TRUE(Client().SendGetMessage(String(sURL.c_str()), String(), &Waiter::Process, &oWaiter, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(PumpIdle(8000));
    EXPECT_TRUE(oWaiter.bLastComplete);
    EXPECT_TRUE(oLog.Has('W', sURL + " timeout"));
}

TEST_F(HTTPClientTest, ScriptedRedirectLoopStopsAfterTenHops)
{
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(Reply({"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"})));
    Recorder r;
    LogCapture oLog;
    ASSERT_TRUE(Get(oServer.URL("loop"), r));
    ASSERT_TRUE(PumpIdle(5000));
    EXPECT_TRUE(r.bFailed);
    EXPECT_EQ(11, oServer.GetConnectionCount()) << "the first request and ten hops";
}

TEST_F(HTTPClientTest, ScriptedSocks4ProxyGrantsAndDenies)
{
    // Direct connections to the target are refused: the client goes through
    // the proxy, which checks the CONNECT request before it answers.
    const int iTarget = FreeLoopbackPort();
    for (bool bGrant : {true, false})
    {
        std::atomic<bool> bWellFormed{false};
        ScriptedServer oProxy;
        ASSERT_TRUE(oProxy.Start(
            [&, bGrant](Connection& c)
            {
                const std::string s = c.Read(9);
                bWellFormed = s.size() == 9 && s[0] == 4 && s[1] == 1 && (uint8_t)s[2] == (iTarget >> 8) &&
                              (uint8_t)s[3] == (iTarget & 0xFF) && s.substr(4, 4) == std::string("\x7f\0\0\x01", 4) &&
                              s[8] == 0;
                c.Send(std::string(bGrant ? "\0\x5a\0\0\0\0\0\0" : "\0\x5b\0\0\0\0\0\0", 8));
                if (!bGrant) return;
                c.ReadRequest();
                c.Send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
            }));
        pNetwork->SetProxy(String("127.0.0.1"), oProxy.GetPort());
        LogCapture oLog;
        Recorder r;
        ASSERT_TRUE(Get("http://127.0.0.1:" + std::to_string(iTarget) + "/x", r));
        ASSERT_TRUE(PumpIdle(5000));
        pNetwork->RunOneFrame();
        EXPECT_TRUE(bWellFormed.load());
        EXPECT_EQ(!bGrant, r.bFailed);
        EXPECT_EQ(bGrant ? "via proxy" : "", r.sData);
        EXPECT_EQ(!bGrant, oLog.Has('W', "Proxy NetworkRequest Denied"));
    }
}

TEST_F(HTTPClientTest, ScriptedCookiesGoOnlyToTheHostThatSetThem)
{
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [](Connection& c)
        {
            const std::string s = c.ReadRequest();
            const size_t iAt = s.find("Cookie: ");
            const std::string sCookie = iAt == std::string::npos ? "" : s.substr(iAt + 8, s.find("\r\n", iAt) - iAt - 8);
            std::string sReply = "HTTP/1.0 200 OK\r\n";
            if (s.compare(0, 9, "GET /set ") == 0) sReply += "Set-Cookie: k=v; Path=/\r\n";
            c.Send(sReply + "Content-Length: " + std::to_string(sCookie.size()) + "\r\n\r\n" + sCookie);
        }));
    const std::string sPort = std::to_string(oServer.GetPort());
    Recorder rSet, rSame, rOther;
    ASSERT_TRUE(Get("http://127.0.0.1:" + sPort + "/set", rSet));
    ASSERT_TRUE(PumpIdle());
    ASSERT_TRUE(Get("http://127.0.0.1:" + sPort + "/echo", rSame));
    ASSERT_TRUE(PumpIdle());
    ASSERT_TRUE(Get("http://localhost:" + sPort + "/echo", rOther));
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ("", rSet.sData);
    EXPECT_EQ("k=v;", rSame.sData);
    EXPECT_EQ("", rOther.sData) << "another host name gets none";
}

// Locations are resolved against the address of the request that met them.
TEST_F(HTTPClientTest, ScriptedRelativeLocationsResolveAgainstTheRequest)
{
    std::mutex oMutex;
    std::string sLocation;
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](Connection& c)
        {
            const std::string s = c.ReadRequest();
            const std::string sPath = s.substr(4, s.find(' ', 4) - 4);
            std::string sReply;
            if (sPath == "/a/b/start")
            {
                std::lock_guard<std::mutex> o(oMutex);
                sReply = "HTTP/1.0 302 Found\r\nLocation: " + sLocation + "\r\n\r\n";
            }
            else
                sReply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(sPath.size()) + "\r\n\r\n" + sPath;
            c.Send(sReply);
        }));
    const std::string sOrigin = "127.0.0.1:" + std::to_string(oServer.GetPort());
    const struct
    {
        std::string sLocation;
        const char* pAsked;
    } aCases[] = {
        {"/downloads/file.bin", "/downloads/file.bin"},
        {"file.bin", "/a/b/file.bin"},
        {"./c/file.bin", "/a/b/c/file.bin"},
        {"../up/file.bin", "/a/up/file.bin"},
        {"../../../file.bin", "/file.bin"},
        {"?q=1", "/a/b/start?q=1"},
        {"file.bin#part", "/a/b/file.bin"},
        {"//" + sOrigin + "/x/file.bin", "/x/file.bin"},
        {"http://" + sOrigin + "/y/file.bin", "/y/file.bin"},
        {"\"file.bin\"; charset=x", "/a/b/file.bin"},
    };
    for (const auto& c : aCases)
    {
        {
            std::lock_guard<std::mutex> o(oMutex);
            sLocation = c.sLocation;
        }
        Recorder r;
        ASSERT_TRUE(Get("http://" + sOrigin + "/a/b/start", r));
        ASSERT_TRUE(PumpIdle(5000)) << c.sLocation;
        EXPECT_FALSE(r.bFailed) << c.sLocation;
        EXPECT_EQ(c.pAsked, r.sData) << c.sLocation;
    }
}

// A redirect to another host takes that host's cookies, not those of the
// host that redirected, and what the new host sets goes to its own jar.
TEST_F(HTTPClientTest, ScriptedCrossHostRedirectKeepsCookiesWithTheirHost)
{
    std::mutex oMutex;
    std::vector<std::string> aCookiesSent;
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](Connection& c)
        {
            const std::string s = c.ReadRequest();
            const size_t iAt = s.find("\r\nCookie: ");
            const std::string sCookie =
                iAt == std::string::npos ? "" : s.substr(iAt + 10, s.find("\r\n", iAt + 2) - iAt - 10);
            {
                std::lock_guard<std::mutex> o(oMutex);
                aCookiesSent.push_back(sCookie);
            }
            if (s.find("\r\nHost: 127.0.0.1") != std::string::npos)
                c.Send("HTTP/1.0 302 Found\r\nSet-Cookie: old=1\r\nLocation: http://localhost:" +
                       std::to_string(oServer.GetPort()) + "/there\r\n\r\n");
            else
                c.Send("HTTP/1.0 200 OK\r\nSet-Cookie: new=2\r\nContent-Length: 4\r\n\r\nhere");
        }));
    auto& oInfos = *pNetwork->GetNetworkInfos();
    oInfos.AddHTTPServer(String("127.0.0.1"), String("a=1;"));
    oInfos.AddHTTPServer(String("localhost"), String("b=2;"));
    Recorder r;
    ASSERT_TRUE(Get("http://127.0.0.1:" + std::to_string(oServer.GetPort()) + "/here", r));
    ASSERT_TRUE(PumpIdle(5000));
    EXPECT_EQ("here", r.sData);
    {
        std::lock_guard<std::mutex> o(oMutex);
        ASSERT_EQ(2u, aCookiesSent.size());
        EXPECT_EQ("a=1;", aCookiesSent[0]);
        EXPECT_EQ("b=2;", aCookiesSent[1]) << "the new host's cookies only";
    }
    EXPECT_EQ("a=1;old=1;", std::string(oInfos.GetHTTPServer(String("127.0.0.1"))->sSession.GetBuffer()));
    EXPECT_EQ("b=2;new=2;", std::string(oInfos.GetHTTPServer(String("localhost"))->sSession.GetBuffer()));
}

// A chunked body is decoded as it arrives and waits for the callback within
// the same bound as any body: a callback that takes nothing for a while
// holds the server up rather than the client's memory, and then gets every
// byte, the first of them before the last chunk is sent.
TEST_F(HTTPClientTest, ScriptedChunkedBodyIsDeliveredAsItArrives)
{
    // The body is twice what the client may hold and the two sockets may
    // buffer at their largest (the kernel grows a loopback socket's buffers
    // up to its limits, the more so on a busy machine), and at least 48 MB.
    auto KernelMax = [](const char* pPath)
    {
        FILE* f = fopen(pPath, "r");
        size_t a = 0, b = 0, c = 0;
        if (f && fscanf(f, "%zu %zu %zu", &a, &b, &c) != 3) c = 0;
        if (f) fclose(f);
        return c;
    };
    const size_t kChunk = 65536;
    const size_t iBuffered = HTTPRequest::kReplyHoldSize + KernelMax("/proc/sys/net/ipv4/tcp_rmem") +
                             KernelMax("/proc/sys/net/ipv4/tcp_wmem");
    const size_t kChunks = std::max<size_t>(768, (2 * iBuffered + kChunk) / kChunk + 1);
    std::atomic<size_t> iSent{0};
    std::atomic<bool> bTaking{false}, bSeen{false};
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](Connection& c)
        {
            c.ReadRequest();
            if (!c.Send("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
            char aSize[32];
            snprintf(aSize, sizeof(aSize), "%zx\r\n", kChunk);
            for (size_t i = 0; i < kChunks; i++)
            {
                if (!c.Send(aSize + PatternBytes(kChunk, (uint32_t)i) + "\r\n")) return;
                iSent += kChunk;
            }
            // The last chunk only once the callback has seen data.
            for (int i = 0; i < 1000 && !bSeen.load(); i++) c.Pause(10);
            c.Send("0\r\n\r\n");
        }));
    struct Taker
    {
        std::atomic<bool>* pTaking = nullptr;
        std::atomic<bool>* pSeen = nullptr;
        std::string sData;
        bool bDone = false, bFailed = false;
        static uint32_t Process(const uint8_t* pData, uint32_t iSize, uint32_t, bool bComplete, const char*,
                                void* pUser, void*)
        {
            Taker& t = *static_cast<Taker*>(pUser);
            if (iSize == HTTPConnectionManager::kLengthRefused)
            {
                t.bFailed = t.bDone = true;
                return HTTPConnectionManager::kResultFailed;
            }
            if (!t.pTaking->load()) return HTTPConnectionManager::kResultNothing;
            if (pData && iSize) t.sData.append(reinterpret_cast<const char*>(pData), iSize);
            if (iSize) t.pSeen->store(true);
            if (!bComplete) return (uint32_t)t.sData.size() + 3;
            t.bDone = true;
            return HTTPConnectionManager::kResultEnd;
        }
    } oTaker;
    oTaker.pTaking = &bTaking;
    oTaker.pSeen = &bSeen;
    ASSERT_TRUE(Client().SendGetMessage(String(oServer.URL("c").c_str()), String(), &Taker::Process, &oTaker,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Frames in which the callback takes nothing: the client stops reading
    // once its share waits, and the server is held up.
    Pump([] { return false; }, 1500);
    EXPECT_LT(iSent.load(), kChunk * kChunks / 2) << "the client kept reading what nobody took";
    bTaking = true;
    // 48 MB: a sanitizer build on a busy machine takes its time.
    ASSERT_TRUE(Pump([&] { return oTaker.bDone; }, 180000));
    EXPECT_FALSE(oTaker.bFailed);
    ASSERT_EQ(kChunk * kChunks, oTaker.sData.size());
    for (size_t i = 0; i < kChunks; i++)
        ASSERT_TRUE(oTaker.sData.compare(i * kChunk, kChunk, PatternBytes(kChunk, (uint32_t)i)) == 0) << i;
}

// Counts past 2 GB: a body of unknown length resumed at 3,000,000,000 bytes
// and paused again asks for the rest from the right offset.
TEST_F(HTTPClientTest, ScriptedRangesPastTwoGigabytes)
{
    std::mutex oMutex;
    std::vector<std::string> aRanges;
    ScriptedServer oServer;
    ASSERT_TRUE(oServer.Start(
        [&](Connection& c)
        {
            const std::string s = c.ReadRequest();
            const size_t iAt = s.find("\r\nRange: bytes=");
            const std::string sRange =
                iAt == std::string::npos ? "" : s.substr(iAt + 15, s.find("\r\n", iAt + 2) - iAt - 15);
            size_t iCount;
            {
                std::lock_guard<std::mutex> o(oMutex);
                aRanges.push_back(sRange);
                iCount = aRanges.size();
            }
            c.Send("HTTP/1.0 206 Partial Content\r\n\r\n" + PatternBytes(iCount == 1 ? 100000 : 10, 5));
            // The first reply stays open: the client pauses inside it.
            if (iCount == 1) c.Pause(5000);
        }));
    Recorder r;
    r.iPauseAt = 1;
    ASSERT_TRUE(Get(oServer.URL("big"), r));
    // The request as it stands once 3,000,000,000 bytes were taken.
    HTTPRequest* q = Client().GetQueuedRequest(0);
    ASSERT_NE(nullptr, q);
    const int64_t iTaken = 3000000000LL;
    q->iByteCount = 1;
    q->iProcessed = iTaken;
    q->SetPaused(true);
    ASSERT_TRUE(PumpIdle(10000));
    EXPECT_FALSE(r.bFailed);
    EXPECT_TRUE(r.bPauseAnswered);
    std::lock_guard<std::mutex> o(oMutex);
    ASSERT_EQ(2u, aRanges.size());
    EXPECT_EQ("3000000000-", aRanges[0]);
    EXPECT_EQ(std::to_string(iTaken + (int64_t)r.iTakenAtPause) + "-", aRanges[1]);
}

TEST_F(HTTPClientTest, ShutDownWithPeersThatNeverAnswer)
{
    // A listener that never accepts, a server that accepts and stays
    // silent, and a connection that never completes: its listener's queue
    // is full, so the handshake is not answered (as with an address that
    // does not route, without a packet leaving the machine).
    auto Listen = [](int iBacklog, sockaddr_in& a)
    {
        const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t iLength = sizeof(a);
        EXPECT_EQ(0, bind(iSocket, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        EXPECT_EQ(0, listen(iSocket, iBacklog));
        EXPECT_EQ(0, getsockname(iSocket, reinterpret_cast<sockaddr*>(&a), &iLength));
        return iSocket;
    };
    sockaddr_in a, oFull;
    const int iListener = Listen(1, a);
    const int iFull = Listen(0, oFull);
    const int iFiller = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(iFiller, F_SETFL, O_NONBLOCK);
    connect(iFiller, reinterpret_cast<sockaddr*>(&oFull), sizeof(oFull));
    ScriptedServer oSilent;
    ASSERT_TRUE(oSilent.Start([](Connection& c) { c.Pause(20000); }));

    Client().SetMaxConnections(3);
    Recorder r[3];
    ASSERT_TRUE(Get("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", r[0]));
    ASSERT_TRUE(Get(oSilent.URL("x"), r[1]));
    ASSERT_TRUE(Get("http://127.0.0.1:" + std::to_string(ntohs(oFull.sin_port)) + "/", r[2]));
    Pump([&] { return false; }, 300);
    const auto oStart = std::chrono::steady_clock::now();
    pNetwork.reset();
    const double f = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - oStart).count();
    EXPECT_LT(f, 1000.0) << "the documented bound";
    for (const int i : {iListener, iFull, iFiller}) close(i);
}

} // namespace QelTest
