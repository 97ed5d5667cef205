// Particles bounce off the terrain on the updater's thread through the
// scene's answers while the main thread chooses the terrain's active nodes
// for a moving camera and unifies the chunks' borders (also run under
// ThreadSanitizer).
#include "TerrainTestSupport.h"

#include "EngineCore/LowLevel/Graphics/FallingParticles.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;

namespace
{

// Drops particles from 64 emitters onto a wavy ground and steps them for 300 frames, while the
// same loop moves the camera, updates the node tree and unifies chunk borders. The particles are
// read only after the updater has been flushed and one more frame has run. Each live particle is
// then compared with the terrain's own height query. All emitters share one particle system, which
// is released after they are gone.
float Waves(float x, float z)
{
    return 6.0f * std::sin(x / 10.0f) + z / 8.0f;
}

class TerrainParticleTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    void WarmUp() override
    {
        TerrainTest::WarmUp();
        QelTest::WarmParticleUpdater();
    }
    // Falling particles that meet the terrain.
    static GFXParticleSystem* NewFallingSystem()
    {
        GFXParticleSystem* p = QelTest::NewFallingSystem(64);
        p->SetSystemUseCollisionsWithTerrain(true);
        return p;
    }
};

TEST_F(TerrainParticleTest, ParticlesMeetTheTerrainOnTheUpdaterThreadWhileTheMainThreadWorksOnIt)
{
    pTerrain->SetChunkSize(8);
    BuildGrid(*pTerrain, {4, 4, 32, 17, 0, 0}, Waves);
    GFXParticleSystem* pSystem = NewFallingSystem();
    std::vector<std::unique_ptr<GFXParticleSystemInstance>> aEmitters;
    for (int i = 0; i < 64; i++)
    {
        aEmitters.emplace_back(new GFXParticleSystemInstance);
        aEmitters.back()->SetParticleSystem(pSystem);
        aEmitters.back()->SetRandomSeed(i + 1);
        // Spreads the emitters in 8 rows of 8, 15 units apart: i = 63 gives x = z = 8 + 7 * 15 =
        // 113, still inside the 128 x 128 ground.
        aEmitters.back()->SetEmitterPosition(
            Vector3(8.0f + (float)(i % 8) * 15.0f, 14.0f, 8.0f + (float)(i / 8) * 15.0f));
    }
    for (int f = 0; f < 300; f++)
    {
        for (auto& p : aEmitters) p->RunOneFrame(1.0f / 30.0f, pScene);
        const float a = (float)f * 0.05f;
        UseCamera(Vector3(64 + 60 * std::cos(a), 20, 64 + 60 * std::sin(a)), a);
        Tree().Update(pCamera);
        // Runs on 12 of the 300 frames (0, 25, up to 275), so border changes fall between particle
        // steps.
        if (f % 25 == 0) pTerrain->UnifyChunksBorders();
    }
    Kernel::GetInstance()->GetParticleSystemUpdater()->Flush();
    // A time step of zero adds no simulated time before the positions are read.
    for (auto& p : aEmitters) p->RunOneFrame(0.0f, pScene);

    uint32 iAlive = 0, iBelow = 0;
    for (const auto& p : aEmitters)
        for (uint32 i = 0; i < p->GetParticleCount(); i++)
        {
            const Vector3& v = p->GetParticles()[i].oPosition;
            float h = 0;
            iAlive++;
            // Where the height query fails, h is meaningless, so the particle counts as alive but
            // is not compared.
            if (pTerrain->GetHeight(v.x, v.z, h) && v.y < h - 0.05f) iBelow++;
        }
    EXPECT_GT(iAlive, 0u);
    EXPECT_EQ(0u, iBelow) << "held by the terrain";
    EXPECT_GT(Tree().GetActiveNodes().GetCount(), 0u);

    for (auto& p : aEmitters) p->SetParticleSystem(nullptr);
    aEmitters.clear();
    pSystem->Release();
}

} // namespace
