/*
 * Runs threads, a mutex and a timer for real and checks what can be observed from outside. A
 * Worker and the test body talk only through the worker's atomics: the test sets bStop to end Run
 * and waits on bStarted to learn that it began. WaitFor polls such conditions for a bounded time,
 * so a signal that never comes fails the assertion that waits for it. The mutex tests use plain
 * std::thread objects as the competing side.
 */
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Torvane::EngineCore;

namespace
{
// Runs until told to stop, counting its starts.
class Worker : public Thread
{
public:
    std::atomic<int> iRuns{0};
    std::atomic<bool> bStop{false};
    std::atomic<bool> bStarted{false};
    void Run() override
    {
        // Counted before bStarted is raised, so whoever has seen bStarted also reads the new
        // count.
        iRuns++;
        bStarted = true;
        while (!bStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

bool WaitFor(const std::function<bool()>& f)
{
    // At least 5000 sleeps of 1 ms, about five seconds, before giving up. The condition is asked
    // once more on return, so a change during the last sleep still counts.
    for (int i = 0; i < 5000 && !f(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return f();
}
} // namespace

TEST(Thread, StartsOnceStopsCooperativelyAndRestarts)
{
    Worker w;
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.Start());
    // The second call must not launch another Run; the count of 1 below shows it.
    EXPECT_TRUE(w.Start()) << "a running thread answers true at once";
    ASSERT_TRUE(WaitFor([&] { return w.bStarted.load(); }));
    EXPECT_TRUE(w.IsRunning());
    w.bStop = true;
    ASSERT_TRUE(WaitFor([&] { return !w.IsRunning(); }));
    EXPECT_EQ(1, w.iRuns.load());

    // Both flags are cleared before the restart: an old bStop would end the new loop at once, and
    // an old bStarted would satisfy the wait before Run began.
    w.bStop = false;
    w.bStarted = false;
    EXPECT_TRUE(w.Start());
    ASSERT_TRUE(WaitFor([&] { return w.bStarted.load(); }));
    w.bStop = true;
    ASSERT_TRUE(WaitFor([&] { return !w.IsRunning(); }));
    EXPECT_EQ(2, w.iRuns.load());
}

TEST(Thread, SettingsAreClampedAndBounded)
{
    Worker w;
    w.SetPriority(3.0f);
    EXPECT_EQ(1.0f, w.GetPriority());
    w.SetPriority(-2.0f);
    EXPECT_EQ(-1.0f, w.GetPriority());
    w.SetPriority(-0.5f);
    EXPECT_EQ(-0.5f, w.GetPriority());
    w.SetName(std::string(100, 'n').c_str());
    EXPECT_EQ(std::string(63, 'n'), w.GetName());
    w.SetProcessor(1);
    EXPECT_EQ(1u, w.GetProcessor());
    EXPECT_EQ(nullptr, Thread::EntryPoint(nullptr));
}

TEST(Thread, TryLockFailsOnlyWhileAnotherThreadHoldsTheMutex)
{
    Thread::Mutex m;
    std::atomic<bool> bHeld{false}, bRelease{false};
    std::thread oHolder([&] {
        m.Lock();
        bHeld = true;
        while (!bRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m.Unlock();
    });
    // Without this wait TryLock could run before the holder has the mutex, and succeed.
    ASSERT_TRUE(WaitFor([&] { return bHeld.load(); }));
    EXPECT_FALSE(m.TryLock());
    bRelease = true;
    oHolder.join();
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

TEST(Thread, MutexGuardsSharedCounter)
{
    Thread::Mutex m;
    int iShared = 0;
    std::thread a[4];
    for (auto& t : a)
        t = std::thread([&] {
            for (int i = 0; i < 10000; i++)
            {
                ScopedLock oLock(m);
                iShared++;
            }
        });
    for (auto& t : a) t.join();
    // 4 threads times 10000 steps; an unguarded increment could lose updates and end lower.
    EXPECT_EQ(40000, iShared);
}

TEST(Thread, CallingThreadIdentity)
{
    const Thread::ThreadID iMain = Thread::GetCallingThreadID();
    Thread::ThreadID iOther = iMain;
    // The join comes before iOther is read, so the write in the other thread is complete.
    std::thread([&] { iOther = Thread::GetCallingThreadID(); }).join();
    EXPECT_TRUE(Thread::IsSameThread(iMain, Thread::GetCallingThreadID()));
    EXPECT_FALSE(Thread::IsSameThread(iMain, iOther));
}

TEST(Timer, MeasuresFromItsLastReset)
{
    Timer t;
    EXPECT_TRUE(Timer::bProcessorCalibrated.load());
    EXPECT_EQ(0.0f, t.GetElapsed());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    t.Update();
    const float f1 = t.GetElapsed();
    // The limit is 1 ms under the sleep to leave room for rounding; the upper one only catches
    // gross errors.
    EXPECT_GE(f1, 0.149f);
    EXPECT_LT(f1, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Update();
    EXPECT_GE(t.GetElapsed(), f1 + 0.049f) << "a second Update measures from the same start";
    t.Reset();
    EXPECT_EQ(0.0f, t.GetElapsed());
}
