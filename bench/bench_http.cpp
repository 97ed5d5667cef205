// The HTTP client against libcurl on the same lighttpd on loopback, in one
// run after a warm-up: requests per second for a small file and MB/s for a
// large one; prints the ratios at the end (goal: at least libcurl's speed).
// Each request of either client is a fresh connection (the server keeps
// none alive), and the client's frames run back to back, as a busy main
// loop would.
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"

#include "../tests/support/HTTPTestServers.h"
#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#ifdef QEL_HAVE_LIBCURL
#include <curl/curl.h>
#endif

#include <cstdio>
#include <string>

using Torvane::ClientCore::HTTPConnectionManager;
using Torvane::ClientCore::NetworkManager;
using Torvane::EngineCore::String;

namespace
{
// These sizes both create the served files and check what arrives, so a download counts only if
// its length matches exactly.
const size_t kSmall = 1024;
const size_t kLarge = 16u << 20;

// Points at the server local to main, set before any benchmark runs; both clients build their URLs
// from it.
QelTest::Lighttpd* pServer = nullptr;

// The state of one request, passed to Take as its user pointer, so it must outlive that request.
struct Sink
{
    size_t iBytes = 0;
    bool bDone = false;
    bool bFailed = false;
};

// Receives the body piece by piece and answers with a result code or, while more is due, the
// running total plus 3: after 1000 bytes it returns 1003.
uint32_t Take(const uint8_t*, uint32_t iSize, uint32_t, bool bComplete, const char*, void* pUser, void*)
{
    Sink& o = *static_cast<Sink*>(pUser);
    // Here iSize is a marker, not a length, so it must be tested before it could be added to
    // iBytes.
    if (iSize == HTTPConnectionManager::kLengthRefused)
    {
        o.bFailed = o.bDone = true;
        return HTTPConnectionManager::kResultFailed;
    }
    o.iBytes += iSize;
    if (bComplete)
    {
        o.bDone = true;
        return HTTPConnectionManager::kResultEnd;
    }
    return (uint32_t)o.iBytes + 3;
}

// Times whole downloads through the engine client; the manager and the URL are made once, outside
// the timed loop.
void Ours(benchmark::State& oState, const char* pName, size_t iSize)
{
    NetworkManager oNetwork;
    oNetwork.Init(nullptr, nullptr);
    oNetwork.SetClientType(1);
    HTTPConnectionManager& oClient = *oNetwork.GetHTTPConnectionManager();
    const String sURL(pServer->URL(pName).c_str());
    for (auto _ : oState)
    {
        Sink o;
        // The request makes progress only in the frames run below, which go on until no request is
        // left; o stays in scope until then.
        oClient.SendGetMessage(sURL, String(), Take, &o, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
        while (oClient.GetRequestCount()) oNetwork.RunOneFrame();
        if (o.bFailed || o.iBytes != iSize) oState.SkipWithError("download failed");
    }
    // One item per iteration gives requests per second, and the bytes give the throughput; main
    // picks one of the two for each benchmark.
    oState.SetItemsProcessed((int64_t)oState.iterations());
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)iSize);
}

#ifdef QEL_HAVE_LIBCURL
size_t CurlWrite(char*, size_t iSize, size_t iCount, void* pUser)
{
    *static_cast<size_t*>(pUser) += iSize * iCount;
    // libcurl aborts the transfer if the callback returns any other count than it was given.
    return iSize * iCount;
}

void Curl(benchmark::State& oState, const char* pName, size_t iSize)
{
    CURL* p = curl_easy_init();
    const std::string sURL = pServer->URL(pName);
    size_t iBytes = 0;
    curl_easy_setopt(p, CURLOPT_URL, sURL.c_str());
    curl_easy_setopt(p, CURLOPT_WRITEFUNCTION, CurlWrite);
    curl_easy_setopt(p, CURLOPT_WRITEDATA, &iBytes);
    // HTTP/1.0 does not keep a connection open by default, which matches the one connection per
    // request of the other side.
    curl_easy_setopt(p, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    for (auto _ : oState)
    {
        // CurlWrite only adds to this counter, so it must restart at zero for each transfer.
        iBytes = 0;
        // An HTTP error page still yields CURLE_OK here, so the length check is what exposes a
        // wrong body.
        if (curl_easy_perform(p) != CURLE_OK || iBytes != iSize) oState.SkipWithError("download failed");
    }
    curl_easy_cleanup(p);
    oState.SetItemsProcessed((int64_t)oState.iterations());
    oState.SetBytesProcessed((int64_t)oState.iterations() * (int64_t)iSize);
}
#endif
} // namespace

int main(int argc, char** argv)
{
    QelTest::Lighttpd oServer;
    if (!oServer.Start())
    {
        fprintf(stderr, "bench_http: %s\n", oServer.GetError().c_str());
        return 1;
    }
    pServer = &oServer;
    // The names must match those registered below, and the files must exist before the first
    // request.
    oServer.Put("small.bin", QelTest::PatternBytes(kSmall, 1));
    oServer.Put("large.bin", QelTest::PatternBytes(kLarge, 2));
#ifdef QEL_HAVE_LIBCURL
    curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
    benchmark::Initialize(&argc, argv);
    // Real time, because a download is largely waiting, which CPU time would leave out of the
    // rates.
    benchmark::RegisterBenchmark("Qel/Small", Ours, "small.bin", kSmall)->MinWarmUpTime(0.2)->UseRealTime();
    benchmark::RegisterBenchmark("Qel/Large", Ours, "large.bin", kLarge)->MinWarmUpTime(0.2)->UseRealTime();
#ifdef QEL_HAVE_LIBCURL
    benchmark::RegisterBenchmark("Curl/Small", Curl, "small.bin", kSmall)->MinWarmUpTime(0.2)->UseRealTime();
    benchmark::RegisterBenchmark("Curl/Large", Curl, "large.bin", kLarge)->MinWarmUpTime(0.2)->UseRealTime();
#endif
    // Requests per second for the small file, MB/s for the large one.
    FigureReporter oReporter(
        [](const benchmark::BenchmarkReporter::Run& r)
        {
            // The benchmark's name selects the counter, so a new small-file benchmark needs
            // "Small" in its name to be reported in requests.
            const auto it = r.counters.find(r.run_name.function_name.find("Small") != std::string::npos
                                                ? "items_per_second"
                                                : "bytes_per_second");
            // A run without the counter gives -1, which no real rate can be.
            return it == r.counters.end() ? -1.0 : (double)it->second;
        });
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\nLoopback lighttpd, one connection per request\n");
    printf("  Qel  small (%zu B): %10.0f requests/s\n", kSmall, oReporter.Figure("Qel/Small"));
    // Bytes per second become MB/s here: 104857600 prints as 100.0.
    printf("  Qel  large (%zu MB): %10.1f MB/s\n", kLarge >> 20, oReporter.Figure("Qel/Large") / 1048576.0);
#ifdef QEL_HAVE_LIBCURL
    printf("  curl small (%zu B): %10.0f requests/s\n", kSmall, oReporter.Figure("Curl/Small"));
    printf("  curl large (%zu MB): %10.1f MB/s\n", kLarge >> 20, oReporter.Figure("Curl/Large") / 1048576.0);
    // The figures are rates, so above 1.00 the engine client is the faster one.
    printf("  small: Qel / curl %.2f (speed ratio)\n", oReporter.Ratio("Qel/Small", "Curl/Small"));
    printf("  large: Qel / curl %.2f (speed ratio)\n", oReporter.Ratio("Qel/Large", "Curl/Large"));
    curl_global_cleanup();
#endif
    benchmark::Shutdown();
    return 0;
}
