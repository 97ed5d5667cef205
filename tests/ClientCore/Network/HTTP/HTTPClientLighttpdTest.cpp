// The HTTP client against lighttpd on loopback: replies, redirects, the
// request limit, pause and resume with a Range request.
#include "ClientCore/Network/HTTP/HTTPClientTestSupport.h"

#include <algorithm>

namespace QelTest
{

TEST_F(HTTPClientTest, LighttpdRepliesReachTheCallback)
{
    StartLighttpd();
    const std::string sBody = PatternBytes(300 * 1024 + 7, 1);
    ASSERT_TRUE(oLighttpd.Put("file.bin", sBody));
    ASSERT_TRUE(oLighttpd.Put("empty.txt", ""));

    const struct
    {
        const char* pPath;
        bool bFails;
        const std::string* pBody;
    } aCases[] = {
        {"file.bin", false, &sBody},
        {"empty.txt", false, nullptr},
        {"missing.txt", true, nullptr},
    };
    for (const auto& c : aCases)
    {
        Recorder r;
        ASSERT_TRUE(Get(oLighttpd.URL(c.pPath), r));
        ASSERT_TRUE(PumpIdle()) << c.pPath;
        EXPECT_TRUE(r.bDone) << c.pPath;
        EXPECT_EQ(c.bFails, r.bFailed) << c.pPath;
        if (c.bFails) continue;
        const std::string sExpected = c.pBody ? *c.pBody : std::string();
        EXPECT_EQ(sExpected.size(), r.sData.size()) << c.pPath;
        EXPECT_TRUE(r.sData == sExpected) << c.pPath;
        EXPECT_EQ(sExpected.size(), r.iTotal) << c.pPath;
        EXPECT_EQ(0u, r.sHeader.find("HTTP/1.0 200 OK\r\n")) << r.sHeader;
    }

    // A request without a process callback ends once its reply is in.
    ASSERT_TRUE(Client().SendGetMessage(String(oLighttpd.URL("file.bin").c_str()), String(), nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(PumpIdle());
}

// A body longer than the client lets wait for the main thread: the worker
// stops reading until the frames take it, the frames hand it on in pieces,
// and a callback that asks to wait gets the same bytes again.
TEST_F(HTTPClientTest, LighttpdLongBodyIsWholeThroughHeldReadsAndWaitAnswers)
{
    StartLighttpd();
    const std::string sBody = PatternBytes(6 * 1024 * 1024 + 13, 7);
    ASSERT_TRUE(oLighttpd.Put("long.bin", sBody));
    Recorder r;
    r.iWaitEvery = 3;
    ASSERT_TRUE(Get(oLighttpd.URL("long.bin"), r));
    pNetwork->RunOneFrame();
    ASSERT_EQ(1, Client().GetRequestInProgressCount());
    // No frames for a while: the worker fills what it may hold, then waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(PumpIdle());
    EXPECT_FALSE(r.bFailed);
    EXPECT_EQ(1, r.iCompleteCalls);
    EXPECT_EQ(sBody.size(), r.iTotal);
    ASSERT_EQ(sBody.size(), r.sData.size());
    EXPECT_TRUE(r.sData == sBody);
    EXPECT_GT(r.iDataCalls, 3) << "the body reaches the callback in pieces";
}

// A callback that waits for the whole reply (the network environment's
// reader does) gets all of it in one call, whatever its length: once it asks
// for more it is offered everything, and the worker reads on past what it
// otherwise lets wait. The next request is not held up behind it.
TEST_F(HTTPClientTest, LighttpdWholeReplyReadersGetItAllAtOnce)
{
    StartLighttpd();
    ASSERT_TRUE(oLighttpd.Put("next.txt", "next"));
    for (const size_t iSize : {20u * 1024u, 49464u, 3u * 1024u * 1024u + 5u})
    {
        const std::string sBody = PatternBytes(iSize, (uint32_t)iSize);
        const std::string sName = "whole" + std::to_string(iSize) + ".bin";
        ASSERT_TRUE(oLighttpd.Put(sName, sBody));
        Recorder r, rNext;
        r.bWholeOnly = true;
        ASSERT_TRUE(Get(oLighttpd.URL(sName), r));
        ASSERT_TRUE(Get(oLighttpd.URL("next.txt"), rNext));
        ASSERT_TRUE(PumpIdle(20000)) << iSize;
        EXPECT_FALSE(r.bFailed) << iSize;
        EXPECT_EQ(1, r.iCompleteCalls) << iSize;
        EXPECT_EQ(iSize, r.iLastSize) << "one call with every byte";
        EXPECT_TRUE(r.sData == sBody) << iSize;
        EXPECT_EQ("next", rNext.sData) << iSize;
    }
}

TEST_F(HTTPClientTest, LighttpdRedirectsAreFollowed)
{
    StartLighttpd();
    ASSERT_TRUE(oLighttpd.Put("target.txt", "the target"));
    for (const char* pPrefix : {"rel301", "abs301", "rel302", "abs302", "rel307", "abs307"})
    {
        Recorder r;
        ASSERT_TRUE(Get(oLighttpd.URL(std::string(pPrefix) + "/target.txt"), r));
        ASSERT_TRUE(PumpIdle()) << pPrefix;
        EXPECT_FALSE(r.bFailed) << pPrefix;
        EXPECT_EQ("the target", r.sData) << pPrefix;
        EXPECT_FALSE(r.bSawRedirect) << pPrefix << ": the redirect reply itself reaches no callback";
    }
    const std::string sLog = oLighttpd.AccessLog();
    EXPECT_NE(std::string::npos, sLog.find("GET /rel302/target.txt HTTP/1.0|-|302")) << sLog;
    EXPECT_EQ(6, (int)std::count(sLog.begin(), sLog.end(), '\n') / 2) << sLog;
}

TEST_F(HTTPClientTest, LighttpdRequestLimitHoldsLiveSlots)
{
    StartLighttpd();
    const std::string sBody = PatternBytes(2 * 1024 * 1024, 2);
    ASSERT_TRUE(oLighttpd.Put("part.bin", sBody));
    Client().SetMaxConnections(2);
    Recorder a[4];
    for (Recorder& r : a) ASSERT_TRUE(Get(oLighttpd.URL("part.bin"), r));
    int iMaxLive = 0;
    ASSERT_TRUE(Pump(
        [&]
        {
            iMaxLive = std::max(iMaxLive, Client().GetRequestInProgressCount());
            return Client().GetRequestCount() == 0;
        }));
    EXPECT_EQ(2, iMaxLive);
    for (Recorder& r : a)
    {
        EXPECT_FALSE(r.bFailed);
        EXPECT_TRUE(r.sData == sBody);
    }
}

TEST_F(HTTPClientTest, LighttpdPauseAsksForTheRestWithARange)
{
    StartLighttpd();
    const std::string sBody = PatternBytes(300 * 1024 + 3, 3);
    ASSERT_TRUE(oLighttpd.Put("slow/paused.bin", sBody));
    Recorder r;
    r.iPauseAt = 1;
    r.iStayPaused = 3;
    ASSERT_TRUE(Get(oLighttpd.URL("slow/paused.bin"), r));
    ASSERT_TRUE(PumpIdle());
    EXPECT_TRUE(r.bPauseAnswered);
    EXPECT_FALSE(r.bFailed);
    ASSERT_EQ(sBody.size(), r.sData.size());
    EXPECT_TRUE(r.sData == sBody) << "the file is whole after the resume";
    EXPECT_EQ(sBody.size(), r.iTotal) << "the total goes on from the offset";
    const std::string sLog = oLighttpd.AccessLog();
    EXPECT_NE(std::string::npos, sLog.find("GET /slow/paused.bin HTTP/1.0|bytes=")) << sLog;
}

TEST_F(HTTPClientTest, LighttpdCancelledRequestEndsWithoutAnotherCall)
{
    StartLighttpd();
    ASSERT_TRUE(oLighttpd.Put("c.bin", PatternBytes(4 * 1024 * 1024, 4)));
    Recorder rQueued, rRunning;
    rQueued.bCancel = true;
    ASSERT_TRUE(Get(oLighttpd.URL("c.bin"), rQueued));
    ASSERT_TRUE(Get(oLighttpd.URL("c.bin"), rRunning));
    ASSERT_TRUE(Pump([&] { return rRunning.iCalls > 0; }));
    rRunning.bCancel = true;
    const int iCalls = rRunning.iCalls;
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(0, rQueued.iCalls) << "dropped from the queue without any callback";
    EXPECT_EQ(iCalls, rRunning.iCalls);
}

} // namespace QelTest
