// Downloads into the cache through the real HTTP client, from lighttpd on
// loopback.
#include "ClientCore/Cache/CacheTestSupport.h"
#include "support/HTTPTestServers.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace QelTest
{

namespace
{
String S(const std::string& s)
{
    return String(s.c_str());
}
} // namespace

// The download runs beside the frames: the main loop keeps going and sees
// the file grow. (How long those frames take is measured by
// bench/bench_download_frame.cpp.)
TEST_F(CacheTest, HTTPDownloadFillsACacheFileWhileFramesGoOn)
{
    if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    const std::string sBody = PatternBytes(20 * 1024 * 1024, 11);
    ASSERT_TRUE(oServer.Put("big.bin", sBody));
    // The real client takes the requests, not the stand-in.
    pServer.reset();

    K()->AddCacheFile(S("big.bin"), S(oServer.URL("big.bin")), String(), false);
    int iFramesDuring = 0, iRises = 0;
    float fStatus = 0.0f;
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < oEnd)
    {
        pNetwork->RunOneFrame();
        FM()->Update();
        const float fNow = pCache->GetCacheFileProgress(S("big.bin"), false);
        if (fNow > 0.0f && fNow < 1.0f) iFramesDuring++;
        if (fNow > fStatus && fStatus > 0.0f) iRises++;
        fStatus = fNow;
        if (fStatus >= 1.0f || fStatus < 0.0f) break;
        // The rest of a frame at a few hundred frames per second.
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    ASSERT_FLOAT_EQ(1.0f, fStatus);
    EXPECT_GE(iFramesDuring, 10) << "frames ran while the file came in";
    EXPECT_GE(iRises, 3) << "and saw it grow";
    EXPECT_TRUE(Pump([&] { return Status("big.bin") >= 1.0f; })) << "the finished file loads";
    const std::string sStored = Stored("big.bin");
    ASSERT_GT(sStored.size(), 10u);
    EXPECT_EQ("QXC2", sStored.substr(0, 4));
    const size_t iHeader = (uint8_t)sStored[8] | ((size_t)(uint8_t)sStored[9] << 8);
    ASSERT_EQ(sBody.size() + iHeader, sStored.size());
    EXPECT_EQ(Sha1Hex(sBody), Sha1Hex(sStored.substr(iHeader)));
}

// A failed download keeps nothing: a document past the size the cache takes
// into memory fails with a logged error, and a file whose connection broke
// halfway leaves no part of itself in the cache folder.
TEST_F(CacheTest, HTTPFailedDownloadsLeaveNothingBehind)
{
    const std::string sBody = PatternBytes(2 * 1024 * 1024, 12);
    std::string sChunked = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t i = 0; i < sBody.size(); i += 65536) sChunked += "10000\r\n" + sBody.substr(i, 65536) + "\r\n";
    sChunked += "0\r\n\r\n";
    const struct
    {
        const char* pName;
        const char* pEntry;
        std::string sReply;
        const char* pLogged;
    } aCases[] = {
        {"a chunked document past its size", "temp/feed.xml", sChunked, "the reply is larger than the 262144 bytes"},
        {"a file cut off halfway", "part.bin",
         "HTTP/1.0 200 OK\r\nContent-Length: 2097152\r\n\r\n" + sBody.substr(0, 700 * 1024),
         "connection closed after"},
    };
    // The real client takes the requests, not the stand-in.
    pServer.reset();
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        ScriptedServer oServer;
        const std::string sReply = c.sReply;
        ASSERT_TRUE(oServer.Start(
            [sReply](ScriptedServer::Connection& o)
            {
                o.ReadRequest();
                o.Send(sReply);
            }));
        K()->AddCacheFile(S(c.pEntry), S(oServer.URL("x")), String(), false);
        float fStatus = 0.0f;
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < oEnd && fStatus >= 0.0f && fStatus < 1.0f)
        {
            pNetwork->RunOneFrame();
            FM()->Update();
            fStatus = Status(c.pEntry);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_EQ(-2.0f, fStatus);
        EXPECT_TRUE(oLog.HasPart('W', c.pLogged) || oLog.HasPart('E', c.pLogged)) << c.pLogged;
        // The file thread has nothing left to write back.
        for (int i = 0; i < 20; i++)
        {
            pNetwork->RunOneFrame();
            FM()->Update();
        }
        EXPECT_NE(0, access(CachePath(c.pEntry).c_str(), F_OK));
    }
}

} // namespace QelTest
