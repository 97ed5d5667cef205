// Downloads into the cache through the real HTTP client, from lighttpd on
// loopback, with the main loop's frames timed.
#include "ClientCore/Cache/CacheTestSupport.h"
#include "support/HTTPTestServers.h"

#include <algorithm>

namespace QelTest
{

namespace
{
String S(const std::string& s)
{
    return String(s.c_str());
}
} // namespace

TEST_F(CacheTest, HTTPDownloadFillsACacheFileWhileFramesStayShort)
{
    if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    const std::string sBody = PatternBytes(20 * 1024 * 1024, 11);
    ASSERT_TRUE(oServer.Put("big.bin", sBody));
    // The real client takes the requests, not the stand-in.
    pServer.reset();

    K()->AddCacheFile(S("big.bin"), S(oServer.URL("big.bin")), String(), false);
    // Frames while the body streams in, and the few in which the cache
    // finishes the file (its last writes run on the main thread).
    double fLongest = 0.0, fLongestFinish = 0.0;
    int iFrames = 0;
    float fStatus = 0.0f;
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < oEnd)
    {
        // The loop's own work is timed; the progress is peeked at outside it
        // (reading the status of a finished file loads it).
        const auto t0 = std::chrono::steady_clock::now();
        pNetwork->RunOneFrame();
        FM()->Update();
        const double f = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        (fStatus < 0.99f ? fLongest : fLongestFinish) = std::max(fStatus < 0.99f ? fLongest : fLongestFinish, f);
        iFrames++;
        fStatus = pCache->GetCacheFileProgress(S("big.bin"), false);
        if (fStatus >= 1.0f || fStatus < 0.0f) break;
        // The rest of a frame at a few hundred frames per second.
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    ASSERT_FLOAT_EQ(1.0f, fStatus);
    EXPECT_TRUE(Pump([&] { return Status("big.bin") >= 1.0f; })) << "the finished file loads";
    const std::string sStored = Stored("big.bin");
    ASSERT_GT(sStored.size(), 10u);
    EXPECT_EQ("QXC2", sStored.substr(0, 4));
    const size_t iHeader = (uint8_t)sStored[8] | ((size_t)(uint8_t)sStored[9] << 8);
    ASSERT_EQ(sBody.size() + iHeader, sStored.size());
    EXPECT_EQ(Sha1Hex(sBody), Sha1Hex(sStored.substr(iHeader)));
    printf("[ figures  ] 20 MB over loopback: %d frames, longest %.3f ms while streaming, %.3f ms finishing\n",
           iFrames, fLongest, fLongestFinish);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitized copies run several times slower: there the figure is only
    // printed.
    EXPECT_LT(fLongest, 2.0);
    EXPECT_LT(fLongestFinish, 2.0);
#endif
}

} // namespace QelTest
