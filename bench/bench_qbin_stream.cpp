// The audio records a session host queues for a listener that does not read:
// 2,000 records of 4,000 bytes appended to one peer's stream queue within
// two seconds of their audio (176,400 bytes), the socket (a socket pair
// nobody reads) taking what fits every 50 records, as the worker's pass
// does. The oldest records not begun make room for each new one. Prints the
// time of the whole run (goal: under 20 s).
#include "ClientCore/Network/QBIN/QBINStreamOutput.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Torvane::ClientCore::QBINStreamOutput;

namespace
{

const uint32_t kRecords = 2000;
const uint32_t kRecordSize = 4000;
const uint64_t kBound = 22050 * 2 * 2 * 2;

// Record i: the 17-byte header with its payload length, then a payload that
// starts with its index.
std::vector<std::string> MakeRecords()
{
    std::vector<std::string> a;
    const uint32_t iPayload = kRecordSize - 17;
    for (uint32_t i = 0; i < kRecords; i++)
    {
        std::string s = "QMN3N";
        s.append((const char*)&iPayload, 4);
        s.append(8, '\0');
        std::string sAudio(iPayload, '\0');
        for (uint32_t k = 0; k < iPayload; k++) sAudio[k] = (char)(k < 4 ? i >> (8 * k) : k * 7 + i);
        a.push_back(s + sAudio);
    }
    return a;
}

const std::vector<std::string>& Records()
{
    static const std::vector<std::string> a = MakeRecords();
    return a;
}

// The whole run on a fresh queue and socket; false when a record is refused
// or the queue passes its bound.
bool Run(QBINStreamOutput& o, int iSocket)
{
    const std::vector<std::string>& a = Records();
    for (uint32_t i = 0; i < kRecords; i++)
    {
        if (!o.Append(a[i].data(), (uint32_t)a[i].size(), kBound)) return false;
        if (i % 50 == 0 && o.GetSize())
        {
            const ssize_t n = send(iSocket, o.GetData(), o.GetSize(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) o.Consume((uint32_t)n);
        }
        if (o.GetSize() > kBound) return false;
    }
    return true;
}

void BM_QueueForAListenerThatDoesNotRead(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        oState.PauseTiming();
        int aPair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, aPair) != 0)
        {
            oState.SkipWithError("no socket pair");
            break;
        }
        QBINStreamOutput o;
        oState.ResumeTiming();
        const bool bDone = Run(o, aPair[0]);
        benchmark::DoNotOptimize(o.GetData());
        oState.PauseTiming();
        // The newest record is the last one queued.
        const std::string& sLast = Records().back();
        const bool bNewestLast =
            o.GetSize() >= sLast.size() &&
            memcmp(o.GetData() + o.GetSize() - sLast.size(), sLast.data(), sLast.size()) == 0;
        close(aPair[0]);
        close(aPair[1]);
        oState.ResumeTiming();
        if (!bDone || !bNewestLast)
        {
            oState.SkipWithError("a record was refused, the bound passed or the newest lost");
            break;
        }
    }
    oState.SetBytesProcessed((int64_t)oState.iterations() * kRecords * kRecordSize);
}

} // namespace

int main(int argc, char** argv)
{
    Records();
    benchmark::RegisterBenchmark("BM_QueueForAListenerThatDoesNotRead", BM_QueueForAListenerThatDoesNotRead)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    printf("\n%u records of %u bytes queued within %llu bytes for a listener that does not read (median):\n"
           "  %.2f ms (goal: under 20 s)\n",
           kRecords, kRecordSize, (unsigned long long)kBound,
           oReporter.Figure("BM_QueueForAListenerThatDoesNotRead"));
    benchmark::Shutdown();
    return 0;
}
