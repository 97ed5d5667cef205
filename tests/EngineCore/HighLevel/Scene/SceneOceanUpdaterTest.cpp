// The ocean updater's thread and its ring of four jobs, with real threads and
// real scenes: the start on the first push, a full ring refusing, oldest
// first, and destruction while a job runs.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// What the jobs of a GatedUpdater wait at and where they note the scenes
// they start with; it outlives the updater.
struct Gate
{
    std::atomic<bool> bOpen{false};
    std::mutex oMutex;
    std::vector<Scene*> aStarted;

    std::vector<Scene*> Started()
    {
        std::lock_guard<std::mutex> oLock(oMutex);
        return aStarted;
    }
    bool WaitForStart(size_t iCount)
    {
        for (int i = 0; i < 10000 && Started().size() < iCount; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Started().size() >= iCount;
    }
};

// The real updater whose jobs wait at the gate before they run.
class GatedUpdater : public SceneOceanUpdater
{
public:
    explicit GatedUpdater(Gate& oGate) : oGate(oGate) {}
    ~GatedUpdater() override { Stop(); }

protected:
    void RunJob(const SceneInfo& oJob) override
    {
        {
            std::lock_guard<std::mutex> oLock(oGate.oMutex);
            oGate.aStarted.push_back(oJob.pScene);
        }
        while (!oGate.bOpen.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        SceneOceanUpdater::RunJob(oJob);
    }

private:
    Gate& oGate;
};

class SceneOceanUpdaterTest : public QelTest::SceneKernelTest
{
protected:
    std::vector<Scene*> Scenes(int iCount)
    {
        std::vector<Scene*> a;
        for (int i = 0; i < iCount; i++) a.push_back(NewScene(("job" + std::to_string(i)).c_str()));
        return a;
    }
    static bool Pending(const Scene* p) { return p->GetOcean().IsUpdatePending(); }
};

TEST_F(SceneOceanUpdaterTest, TheFirstPushStartsTheThreadAndAFullRingRefusesWithoutRaisingTheFlag)
{
    const std::vector<Scene*> a = Scenes(6);
    Gate oGate;
    GatedUpdater oUpdater(oGate);
    EXPECT_STREQ("SceneOceanUpdaterThread", oUpdater.GetName());
    EXPECT_EQ(3u, oUpdater.GetProcessor());
    EXPECT_FLOAT_EQ(-0.3f, oUpdater.GetPriority());
    EXPECT_FALSE(oUpdater.IsRunning()) << "not started before a job comes";

    ASSERT_TRUE(oUpdater.PushScene(a[0], Vector3(1, 2, 3)));
    EXPECT_TRUE(oUpdater.IsRunning());
    ASSERT_TRUE(oGate.WaitForStart(1));
    // The running job keeps its slot: three more fill the ring.
    for (int i = 1; i < 4; i++) ASSERT_TRUE(oUpdater.PushScene(a[i], Vector3()));
    EXPECT_EQ(4u, oUpdater.GetQueuedCount());
    EXPECT_FALSE(oUpdater.PushScene(a[4], Vector3()));
    EXPECT_FALSE(Pending(a[4])) << "a refused job leaves its scene free to try again";
    for (int i = 0; i < 4; i++) EXPECT_TRUE(Pending(a[i])) << i;

    oGate.bOpen.store(true);
    oUpdater.Flush();
    EXPECT_EQ(0u, oUpdater.GetQueuedCount());
    for (int i = 0; i < 4; i++) EXPECT_FALSE(Pending(a[i])) << "each job clears its flag: " << i;
    EXPECT_EQ(std::vector<Scene*>(a.begin(), a.begin() + 4), oGate.Started()) << "oldest first";

    // Room again: the next push goes through and runs.
    ASSERT_TRUE(oUpdater.PushScene(a[5], Vector3()));
    oUpdater.Flush();
    EXPECT_FALSE(Pending(a[5]));
    EXPECT_EQ(a[5], oGate.Started().back());
}

TEST_F(SceneOceanUpdaterTest, DestroyingWaitsForTheRunningJobAndFreesTheScenesOfTheDroppedOnes)
{
    const std::vector<Scene*> a = Scenes(3);
    Gate oGate;
    std::unique_ptr<GatedUpdater> pUpdater(new GatedUpdater(oGate));
    for (Scene* p : a) ASSERT_TRUE(pUpdater->PushScene(p, Vector3()));
    ASSERT_TRUE(oGate.WaitForStart(1));

    // The updater lives until its destructor has waited for the job held
    // at the gate: it can be asked, through its address, while that job
    // waits.
    const GatedUpdater* pAlive = pUpdater.get();
    std::atomic<bool> bGone{false};
    std::thread oDestroyer(
        [&]()
        {
            pUpdater.reset();
            bGone.store(true);
        });
    // The destruction has begun before the gate opens; else the opened gate
    // would let the queued jobs run.
    for (int i = 0; i < 20000 && !pAlive->IsStopping(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pAlive->IsStopping());
    EXPECT_FALSE(bGone.load()) << "the destructor waits for the job in progress";
    for (Scene* p : a) EXPECT_TRUE(Pending(p));
    oGate.bOpen.store(true);
    oDestroyer.join();

    EXPECT_EQ(std::vector<Scene*>{a[0]}, oGate.Started()) << "the queued jobs are dropped unrun";
    for (Scene* p : a) EXPECT_FALSE(Pending(p)) << "no scene is left waiting for a job";
    // Their oceans can go: DestroyOcean would wait for ever on a flag left up.
    for (Scene* p : a) p->DestroyOcean(false);
}

} // namespace
