// The particle updater's thread against the main-thread run: the same seeds
// give the same particles, jobs beyond the reserved 256 are taken, and
// emitters may go away while their update is queued. Also run under
// ThreadSanitizer.
#include "ParticleTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::GFXParticleSystemUpdater;

namespace
{

class ParticleUpdaterTest : public ParticleKernelTest
{
protected:
    static GFXParticleSystem* MakeSystem(bool bSynchronous)
    {
        GFXParticleSystem* p = nullptr;
        EXPECT_TRUE(GFXParticleSystem::Create(&p));
        // Short, varied lives and a steady spawn: counts move every frame.
        p->iMaxCount = 60;
        p->iLifeTime = 6;
        p->iEmitterType = GFXParticleSystem::kEmitterTypeCone;
        p->aEmitterParams[0] = 0.7f;
        p->iGravity = 40;
        p->iFriction = 20;
        p->iRotationSpeed = 100;
        p->SetSystemUseSynchronousUpdate(bSynchronous);
        return p;
    }

    struct Outcome
    {
        std::vector<uint16> aCounts;
        std::vector<float> aSums;
    };

    // 300 emitters seeded 1 to 300, stepped for 100 frames of 1/30 s. On
    // the updater each frame's jobs are waited for, so every job sees the
    // same time slice as on the main thread; the result of the last job is
    // taken by one more frame of no time.
    Outcome RunEmitters(bool bSynchronous)
    {
        GFXParticleSystem* pSystem = MakeSystem(bSynchronous);
        GFXParticleSystemUpdater* pUpdater = Kernel::GetInstance()->GetParticleSystemUpdater();
        std::vector<std::unique_ptr<GFXParticleSystemInstance>> a;
        for (int i = 0; i < 300; i++)
        {
            a.emplace_back(new GFXParticleSystemInstance);
            a.back()->SetParticleSystem(pSystem);
            a.back()->SetRandomSeed(i + 1);
            a.back()->SetEmitterPosition(Vector3((float)i, 0.0f, 0.0f));
        }
        for (int f = 0; f < 100; f++)
        {
            for (auto& p : a) p->RunOneFrame(1.0f / 30.0f, nullptr);
            if (!bSynchronous) pUpdater->Flush();
        }
        if (!bSynchronous)
        {
            for (auto& p : a)
            {
                EXPECT_TRUE(p->GetStateFlags() & GFXParticleSystemInstance::kStateUpdateDone);
                p->RunOneFrame(0.0f, nullptr);
            }
        }
        Outcome o;
        for (auto& p : a)
        {
            o.aCounts.push_back(p->GetParticleCount());
            float fSum = 0.0f;
            for (uint32 i = 0; i < p->GetParticleCount(); i++)
                fSum += p->GetParticles()[i].oPosition.y + p->GetParticles()[i].fSize + p->GetParticles()[i].iAngle;
            o.aSums.push_back(fSum);
        }
        a.clear();
        pSystem->Release();
        return o;
    }
};

TEST_F(ParticleUpdaterTest, TheThreadGivesTheMainThreadsParticles)
{
    const Outcome oHere = RunEmitters(true);
    EXPECT_FALSE(Kernel::GetInstance()->GetParticleSystemUpdater()->IsRunning());
    const Outcome oThere = RunEmitters(false);
    EXPECT_TRUE(Kernel::GetInstance()->GetParticleSystemUpdater()->IsRunning());
    ASSERT_EQ(oThere.aCounts.size(), 300u);
    EXPECT_EQ(oThere.aCounts, oHere.aCounts);
    EXPECT_EQ(oThere.aSums, oHere.aSums);
    // The emitters did not all end alike.
    uint32 iMin = 999, iMax = 0;
    for (uint16 n : oHere.aCounts)
    {
        iMin = n < iMin ? n : iMin;
        iMax = n > iMax ? n : iMax;
    }
    EXPECT_GT(iMax, 0u);
    EXPECT_LT(iMin, iMax);
}

TEST_F(ParticleUpdaterTest, EmittersMayGoWhileTheirUpdateIsQueued)
{
    GFXParticleSystem* pSystem = MakeSystem(false);
    pSystem->iMaxCount = 400;
    std::vector<GFXParticleSystemInstance*> a;
    for (int i = 0; i < 64; i++)
    {
        a.push_back(new GFXParticleSystemInstance);
        a.back()->SetParticleSystem(pSystem);
    }
    uint32 iQueued = 0;
    for (int f = 0; f < 40; f++)
    {
        for (GFXParticleSystemInstance* p : a)
        {
            p->RunOneFrame(0.02f, nullptr);
            iQueued += (p->GetStateFlags() & GFXParticleSystemInstance::kStateUpdateQueued) != 0;
            // Settings change while the job runs: it keeps those it was
            // queued with.
            p->SetEmitterPosition(Vector3((float)f, 0.0f, 0.0f));
            p->SetGenerationRateFactor(1.0f + 0.1f * (float)(f % 3));
            p->SetUseKillBox(f % 2 == 0);
            p->SetKillBox(Vector3(-50.0f, -50.0f, -50.0f), Vector3(50.0f, 50.0f, 50.0f));
        }
        // Every fourth frame one emitter goes right after queuing, another
        // changes system, another is stopped.
        if (f % 4 == 3 && a.size() > 8)
        {
            delete a.back();
            a.pop_back();
            a[f % a.size()]->SetParticleSystem(nullptr);
            a[(f + 1) % a.size()]->SetParticleSystem(pSystem);
            a[(f + 2) % a.size()]->Stop();
        }
    }
    EXPECT_GT(iQueued, 0u);
    for (GFXParticleSystemInstance* p : a) delete p;
    pSystem->Release();
}

TEST_F(ParticleUpdaterTest, AnIdleUpdaterFlushesAtOnce)
{
    GFXParticleSystemUpdater oUpdater;
    EXPECT_FALSE(oUpdater.IsRunning());
    // At once, not after a wait for a worker that never started: a bound
    // no scheduling delay reaches, far below a wait that would never end.
    const auto t0 = std::chrono::steady_clock::now();
    oUpdater.Flush();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_STREQ(oUpdater.GetName(), "GFXParticleSystemUpdaterThread");
    EXPECT_EQ(oUpdater.GetProcessor(), 2u);
    EXPECT_FLOAT_EQ(oUpdater.GetPriority(), -0.1f);
}

} // namespace
