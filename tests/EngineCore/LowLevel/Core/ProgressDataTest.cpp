/*
 * Checks progress reporting for a job that runs sub-jobs on a stack: values and texts, change
 * notifications, and above all how a stop request travels. A stop goes to the sub-job on top, or
 * to the job itself if there is none, and passes to the parent when that sub-job is removed. The
 * last test runs the same path with the stop coming from a second thread.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Torvane::EngineCore;

namespace
{
// CountNotification takes no arguments, so its count has to live outside the test, which zeroes it
// before use.
std::atomic<int> iNotifications{0};
void CountNotification()
{
    iNotifications++;
}
} // namespace

TEST(ProgressData, StopReachesTheInnermostChildAndComesBackOnPop)
{
    QelTest::MemoryCheck oCheck;
    {
        ProgressData oJob, oFirst, oSecond;
        ASSERT_TRUE(oJob.AddProgressChild(&oFirst));
        ASSERT_TRUE(oJob.AddProgressChild(&oSecond));
        EXPECT_EQ(&oJob, oSecond.GetParentProgress());
        EXPECT_EQ(nullptr, oJob.GetParentProgress());
        EXPECT_EQ(2u, oJob.GetProgressChildCount());

        // oSecond was added last, so it alone takes the stop; the job does not see it until the
        // pop below.
        oJob.StopProgress();
        EXPECT_TRUE(oSecond.IsProgressStopped());
        EXPECT_FALSE(oFirst.IsProgressStopped()) << "one level down only";
        EXPECT_FALSE(oJob.IsProgressStopped());

        oJob.RemoveProgressChild();
        EXPECT_TRUE(oJob.IsProgressStopped()) << "the sub-job's stop reaches its parent";
        EXPECT_EQ(1u, oJob.GetProgressChildCount());
        // oFirst was not stopped, yet the job stays stopped: a pop can add a stop to the parent
        // but not clear one.
        oJob.RemoveProgressChild();
        EXPECT_TRUE(oJob.IsProgressStopped()) << "a sub-job that was not stopped withdraws nothing";

        // An empty stack: the object's own flag is copied onto itself.
        oJob.ResetProgress();
        oJob.RemoveProgressChild();
        EXPECT_FALSE(oJob.IsProgressStopped());
        oJob.StopProgress();
        EXPECT_TRUE(oJob.IsProgressStopped());
        oJob.RemoveProgressChild();
        EXPECT_TRUE(oJob.IsProgressStopped());
        EXPECT_EQ(0u, oJob.GetProgressChildCount());

        // A stop made while no sub-job ran survives the next sub-job.
        oJob.AddProgressChild(&oFirst);
        oJob.RemoveProgressChild();
        EXPECT_TRUE(oJob.IsProgressStopped());

        EXPECT_FALSE(oJob.AddProgressChild(nullptr));
    }
    oCheck.Expect();
}

TEST(ProgressData, ResetReturnsToIdle)
{
    QelTest::MemoryCheck oCheck;
    {
        ProgressData oJob, oChild;
        oJob.SetProgressMax(200);
        oJob.SetProgressValue(50);
        // 50 of 200 gives 0.25.
        EXPECT_FLOAT_EQ(0.25f, oJob.GetProgressRatio());
        oJob.SetProgressAction("Building packfile");
        oJob.SetProgressItem("Resources/Models/ship.msh");
        oJob.AddProgressChild(&oChild);
        // The stop lands on oChild, so the job is stopped only once the child has been removed.
        oJob.StopProgress();
        oJob.RemoveProgressChild();
        ASSERT_TRUE(oJob.IsProgressStopped());

        String sText;
        oJob.GetProgressAction(sText);
        EXPECT_STREQ("Building packfile", sText.GetBuffer());
        oJob.GetProgressItem(sText);
        EXPECT_STREQ("Resources/Models/ship.msh", sText.GetBuffer());

        // Pushed again so that the reset has a stack to empty as well as a flag to clear.
        oJob.AddProgressChild(&oChild);
        oJob.ResetProgress();
        EXPECT_FALSE(oJob.IsProgressStopped()) << "the job can run again";
        EXPECT_EQ(0u, oJob.GetProgressValue());
        EXPECT_EQ(0u, oJob.GetProgressMax());
        // With a maximum of zero the ratio must be 0, not the result of dividing by zero.
        EXPECT_FLOAT_EQ(0.0f, oJob.GetProgressRatio());
        EXPECT_EQ(0u, oJob.GetProgressChildCount());
        oJob.GetProgressAction(sText);
        EXPECT_TRUE(sText.IsEmpty());
        oJob.GetProgressItem(sText);
        EXPECT_TRUE(sText.IsEmpty());
    }
    oCheck.Expect();
}

TEST(ProgressData, EveryChangeNotifies)
{
    ProgressData oJob;
    iNotifications = 0;
    oJob.SetProgressValue(1);
    EXPECT_EQ(0, iNotifications.load()) << "nothing is called before an owner sets a function";
    oJob.SetNotificationFunction(CountNotification);
    oJob.SetProgressMax(10);
    oJob.SetProgressValue(2);
    oJob.SetProgressAction("Parsing");
    oJob.SetProgressItem("a.xml");
    // One call for each of the four setters since the function was set; the earlier value change
    // is not made up for.
    EXPECT_EQ(4, iNotifications.load());
    oJob.StopProgress();
    oJob.ResetProgress();
    EXPECT_EQ(4, iNotifications.load());
}

TEST(ProgressData, StopFromAnotherThreadWhileTheJobStacksSubJobs)
{
    // The job pushes and pops sub-jobs as fast as it can; another thread asks
    // it to stop. The stop must land on the job or one of its sub-jobs and
    // reach the job when the sub-job is popped.
    ProgressData oJob;
    ProgressData aSubJobs[8];
    std::atomic<bool> bStopSent{false};
    std::atomic<uint32> iRounds{0};
    std::thread oJobThread(
        [&]
        {
            oJob.SetProgressMax(1000000);
            uint32 i = 0;
            while (!oJob.IsProgressStopped())
            {
                ProgressData& oSub = aSubJobs[i % 8];
                // The eight sub-jobs are used in turn, so each must be idle again before it is
                // pushed.
                oSub.ResetProgress();
                oJob.AddProgressChild(&oSub);
                oSub.SetProgressValue(i);
                oJob.RemoveProgressChild();
                oJob.SetProgressValue(++i);
                iRounds = i;
                // Bounds the loop so that a lost stop fails the check after the join instead of
                // hanging the test.
                if (bStopSent && i > 50000000u) break; // a lost stop would end here
            }
        });
    while (iRounds.load() < 1000) std::this_thread::yield();
    // At least 1000 rounds have run by now, so the request arrives amid pushes and pops. The flag
    // is set after it, so the job thread cannot give up before the stop was made.
    oJob.StopProgress();
    bStopSent = true;
    oJobThread.join();
    EXPECT_TRUE(oJob.IsProgressStopped());
    // The loop tests for a stop only between whole push and pop pairs, so the stack is empty at
    // the end.
    EXPECT_EQ(0u, oJob.GetProgressChildCount());
}
