// Objects leave a scene in bulk only once the particle updater's thread has
// run every job it holds, since those jobs may refer to the scene's objects.
// Also run under ThreadSanitizer.
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::Scene;

namespace
{

class SceneParticleFlushTest : public ParticleKernelTest
{
};

TEST_F(SceneParticleFlushTest, RemovingAllObjectsWaitsForQueuedParticleJobs)
{
    GFXParticleSystem* pSystem = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&pSystem));
    pSystem->iMaxCount = 400;
    pSystem->iLifeTime = 40;
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
    ASSERT_NE(nullptr, pScene);
    std::vector<std::unique_ptr<GFXParticleSystemInstance>> a;
    for (int i = 0; i < 300; i++)
    {
        a.emplace_back(new GFXParticleSystemInstance);
        a.back()->SetParticleSystem(pSystem);
        a.back()->SetRandomSeed(i + 1);
    }
    // The first frame makes the particle lists; the next ones queue jobs.
    uint32 iQueued = 0;
    for (int f = 0; f < 4; f++)
    {
        for (auto& p : a) p->RunOneFrame(1.0f / 30.0f, pScene);
        // Right after queuing: the worker has had no time for most of them.
        pScene->RemoveAllObjects();
        for (auto& p : a)
        {
            const uint16 iFlags = p->GetStateFlags();
            if (!(iFlags & GFXParticleSystemInstance::kStateUpdateQueued)) continue;
            iQueued++;
            ASSERT_TRUE(iFlags & GFXParticleSystemInstance::kStateUpdateDone) << "frame " << f;
        }
    }
    EXPECT_LT(600u, iQueued);
    EXPECT_TRUE(Kernel::GetInstance()->GetParticleSystemUpdater()->IsRunning());
    a.clear();
    pScene->Release();
    pSystem->Release();
}

} // namespace
