// The main thread and three workers make, grow and destroy strings at the same
// time. Pooled blocks stay on the main thread; workers' heap strings may end
// on any thread. A pooled block freed to the heap, or one released off its
// thread, would be a bad free under the sanitizers; counters must come back.
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kIterations = 10000;
const int kWorkers = 3;

// Small deterministic generator, one per thread.
struct Random
{
    uint32 iState;
    uint32 Next()
    {
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        return iState;
    }
};

// Makes, grows and drops strings of 1 to about 300 bytes; answers how many
// came out wrong.
int Churn(Random& r, std::vector<String>& aKept)
{
    int iWrong = 0;
    for (int i = 0; i < kIterations; i++)
    {
        String s;
        const uint32 iSize = 1 + r.Next() % 150;
        for (uint32 k = 0; k < iSize; k++) s += (char)('a' + k % 26);
        String t(s);
        t += s; // up to 300 bytes: crosses the largest pooled size
        if (t.GetLength() != 2 * iSize + 1 || !t.EndsBy(s)) iWrong++;
        String u;
        u.Format("%s/%u", t.GetBuffer(), iSize);
        if (!u.BeginsBy(t) || u.GetCharCount() <= t.GetCharCount() + 1) iWrong++;
        // Keep a few for a while so that blocks are freed out of order.
        const uint32 iSlot = r.Next() % 64;
        if (aKept.size() < 64)
            aKept.push_back(u);
        else
            aKept[iSlot] = (r.Next() & 1) ? u : s;
    }
    return iWrong;
}
} // namespace

TEST(StringStress, MainThreadAndThreeWorkersChurnStrings)
{
    QelTest::MemoryCheck oCheck;
    StringManager* m = StringManager::GetInstance();
    uint32 aUsed[StringManager::kClassCount];
    for (uint32 c = 0; c < StringManager::kClassCount; c++) aUsed[c] = m->GetUsedBlockCount(c);

    // Strings the workers made and hand over for the main thread to drop.
    std::mutex oHandedMutex;
    std::vector<String> aHanded;
    std::atomic<int> iWrong{0};

    std::vector<std::thread> aWorkers;
    for (int w = 0; w < kWorkers; w++)
    {
        aWorkers.emplace_back(
            [&, w]
            {
                Random r = {0x9E3779B9u * (uint32)(w + 1)};
                std::vector<String> aKept;
                iWrong += Churn(r, aKept);
                std::lock_guard<std::mutex> oLock(oHandedMutex);
                for (const String& s : aKept) aHanded.push_back(s);
            });
    }
    {
        Random r = {12345};
        std::vector<String> aKept;
        EXPECT_EQ(0, Churn(r, aKept));
    }
    for (std::thread& t : aWorkers) t.join();
    EXPECT_EQ(0, iWrong.load());

    ASSERT_EQ((size_t)kWorkers * 64, aHanded.size());
    for (const String& s : aHanded)
        EXPECT_FALSE(m->IsPooled(s.GetLength(), s.GetBuffer())) << "a worker's string holds a pooled block";
    aHanded.clear();
    aHanded.shrink_to_fit();

    for (uint32 c = 0; c < StringManager::kClassCount; c++)
        EXPECT_EQ(aUsed[c], m->GetUsedBlockCount(c)) << "class " << c << " leaks or lost pooled blocks";
    oCheck.Expect();
}
