// The HTTP client's limits against scripted servers: a reply that trickles in
// ends at its request's overall time and keeps no other server waiting;
// a reply larger than its request allows fails, however it comes.
#include "ClientCore/Network/HTTP/HTTPClientTestSupport.h"
#include "support/LogCapture.h"

#include <atomic>

namespace QelTest
{

namespace
{
typedef ScriptedServer::Connection Connection;

// Sends a reply header that announces a body, then one byte of it at each
// step, until the client goes or the server stops.
struct Trickle
{
    int iStepMilliseconds;
    std::atomic<bool> bClosed{false};
    ScriptedServer::Handler Handler()
    {
        return [this](Connection& c)
        {
            c.ReadRequest();
            bool bSent = c.Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n");
            while (bSent)
            {
                c.Pause(iStepMilliseconds);
                bSent = c.Send("x");
            }
            // A send fails once the client has closed the connection (or the
            // server stops).
            bClosed.store(true);
        };
    }
};

ScriptedServer::Handler Answer(const std::string& sReply)
{
    return [sReply](Connection& c)
    {
        c.ReadRequest();
        c.Send(sReply);
    };
}

double MillisecondsSince(std::chrono::steady_clock::time_point o)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - o).count();
}
} // namespace

// One request at a time (the default limit): a server that sends a byte a
// tenth of a second never reaches the idle limit, yet its request ends at its
// overall time and closes its connection, and a request to another server
// queued behind it is served meanwhile.
TEST_F(HTTPClientTest, ScriptedTrickleEndsAtItsDeadlineAndHoldsUpNoOtherServer)
{
    Trickle oTrickle{100};
    ScriptedServer oSlow, oHealthy;
    ASSERT_TRUE(oSlow.Start(oTrickle.Handler()));
    ASSERT_TRUE(oHealthy.Start(Answer("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello")));
    LogCapture oLog;
    Recorder rSlow, rHealthy;
    const auto oStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(Get(oSlow.URL("slow"), rSlow));
    ASSERT_TRUE(Client().LimitLastQueued(2.0f, HTTPRequest::kNoBodyLimit));
    ASSERT_TRUE(Pump([&] { return rSlow.iCalls > 0; }, 3000)) << "the trickle has begun";
    ASSERT_TRUE(Get(oHealthy.URL("fast"), rHealthy));

    ASSERT_TRUE(Pump([&] { return rHealthy.bDone; }, 5000));
    EXPECT_FALSE(rHealthy.bFailed);
    EXPECT_EQ("hello", rHealthy.sData);
    EXPECT_FALSE(rSlow.bDone) << "served while the trickle still runs";

    ASSERT_TRUE(Pump([&] { return rSlow.bDone && oTrickle.bClosed.load(); }, 8000));
    EXPECT_TRUE(rSlow.bFailed);
    EXPECT_LT(MillisecondsSince(oStart), 6000.0) << "its two seconds, not the idle limit's twenty";
    EXPECT_TRUE(oLog.HasPart('W', "no whole reply within"));
    EXPECT_TRUE(PumpIdle(2000));
}

// A request's body limit holds for every form of reply: one announced past it
// fails at its header, a chunked one and one of unknown length once what came
// passes it; a reply within the limit is whole. Each failure is logged.
TEST_F(HTTPClientTest, ScriptedRepliesPastTheirBodyLimitFail)
{
    const uint64_t iLimit = 64 * 1024;
    const std::string sBig = PatternBytes(200 * 1024, 7);
    std::string sChunked = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t i = 0; i < sBig.size(); i += 8192)
    {
        char aSize[16];
        snprintf(aSize, sizeof(aSize), "%zx\r\n", std::min<size_t>(8192, sBig.size() - i));
        sChunked += aSize + sBig.substr(i, 8192) + "\r\n";
    }
    sChunked += "0\r\n\r\n";
    const std::string sWithin = sBig.substr(0, (size_t)iLimit);
    const struct
    {
        const char* pName;
        std::string sReply;
        bool bFails;
    } aCases[] = {
        {"announced past the limit", "HTTP/1.0 200 OK\r\nContent-Length: 204800\r\n\r\n" + sBig, true},
        {"chunked past the limit", sChunked, true},
        {"unknown length past the limit", "HTTP/1.0 200 OK\r\n\r\n" + sBig, true},
        {"exactly the limit", "HTTP/1.0 200 OK\r\nContent-Length: 65536\r\n\r\n" + sWithin, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        ScriptedServer oServer;
        ASSERT_TRUE(oServer.Start(Answer(c.sReply)));
        LogCapture oLog;
        Recorder r;
        ASSERT_TRUE(Get(oServer.URL("big"), r));
        ASSERT_TRUE(Client().LimitLastQueued(HTTPRequest::kDeadline, iLimit));
        ASSERT_TRUE(PumpIdle(5000));
        EXPECT_EQ(c.bFails, r.bFailed);
        EXPECT_LE(r.sData.size(), (size_t)iLimit);
        if (!c.bFails)
        {
            EXPECT_TRUE(r.sData == sWithin);
        }
        EXPECT_EQ(c.bFails, oLog.HasPart('E', "the reply is larger than the 65536 bytes allowed"));
    }
}

} // namespace QelTest
