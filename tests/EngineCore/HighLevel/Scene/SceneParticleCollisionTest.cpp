// Particles meet collider geometry through the scene's answers, which the
// kernel installs: on the updater's thread while the main thread steps
// bodies and moves colliders (also run under ThreadSanitizer).
#include "EngineCore/HighLevel/Scene/StaticGeomTestSupport.h"
#include "EngineCore/LowLevel/Graphics/FallingParticles.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <memory>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::StaticGeomSupport::Square;

namespace
{

class SceneParticleCollisionTest : public QelTest::StaticGeomSupport::StaticGeomTest
{
protected:
    void WarmUp() override
    {
        StaticGeomTest::WarmUp();
        QelTest::WarmParticleUpdater();
    }
    // Twenty particles falling from where the emitter is while they move
    // along -z, updated on the updater's thread.
    static GFXParticleSystem* NewFallingSystem(bool bColliders)
    {
        GFXParticleSystem* p = QelTest::NewFallingSystem(255);
        p->SetSystemUseCollisionsWithColliders(bColliders);
        return p;
    }
    // The particles of the emitters below the height.
    static uint32 CountBelow(const std::vector<std::unique_ptr<GFXParticleSystemInstance>>& a, float y)
    {
        uint32 n = 0;
        for (const auto& p : a)
            for (uint32 i = 0; i < p->GetParticleCount(); i++) n += p->GetParticles()[i].oPosition.y < y;
        return n;
    }
};

TEST_F(SceneParticleCollisionTest, EmittersCollideOnTheUpdaterThreadWhileBodiesStepAndCollidersMove)
{
    NewCollider(NewMesh({Square(400)}), Vector3(0, 0, 0));
    std::vector<Object*> aMoving;
    for (int i = 0; i < 4; i++)
        aMoving.push_back(NewCollider(NewBoxMesh(Vector3(2, 2, 2)), Vector3(i * 10.0f, 3, 60)));
    std::vector<DYNController*> aBodies;
    for (int i = 0; i < 100; i++)
        aBodies.push_back(
            NewSphere(Vector3(-30.0f + (float)(i % 10) * 2.0f, 1.0f + (float)(i / 10) * 1.1f, 80), 0.5f));

    GFXParticleSystem* pColliding = NewFallingSystem(true);
    GFXParticleSystem* pFree = NewFallingSystem(false);
    std::vector<std::unique_ptr<GFXParticleSystemInstance>> aColliding, aFree;
    for (int i = 0; i < 210; i++)
    {
        auto& a = i < 200 ? aColliding : aFree;
        a.emplace_back(new GFXParticleSystemInstance);
        a.back()->SetParticleSystem(i < 200 ? pColliding : pFree);
        a.back()->SetRandomSeed(i + 1);
        a.back()->SetEmitterPosition(
            Vector3(-100.0f + (float)(i % 20) * 10.0f, 1.0f, -100.0f + (float)(i / 20) * 10.0f));
    }
    for (int f = 0; f < 40; f++)
    {
        for (auto& p : aColliding) p->RunOneFrame(1.0f / 30.0f, pScene);
        for (auto& p : aFree) p->RunOneFrame(1.0f / 30.0f, pScene);
        for (size_t i = 0; i < aMoving.size(); i++)
        {
            aMoving[i]->GetTransform().SetTranslation(Vector3((float)i * 10.0f, 3, 60.0f + (float)(f % 8)),
                                                      Transform::kSpaceGlobal);
            aMoving[i]->Update(true);
        }
        Frame(1.0f / 30.0f);
        // The updater's jobs run beside the frame and end with it: an
        // emitter moves its particles one step a job, so a job that took the
        // time of many frames (a slow worker) would let them fall less.
        Kernel::GetInstance()->GetParticleSystemUpdater()->Flush();
    }
    // The last jobs' results.
    for (auto& p : aColliding) p->RunOneFrame(0.0f, pScene);
    for (auto& p : aFree) p->RunOneFrame(0.0f, pScene);

    EXPECT_EQ(200u * 20u,
              [&]
              {
                  uint32 n = 0;
                  for (const auto& p : aColliding) n += p->GetParticleCount();
                  return n;
              }())
        << "every particle still lives";
    EXPECT_EQ(0u, CountBelow(aColliding, -0.5f)) << "held by the floor";
    EXPECT_EQ(10u * 20u, CountBelow(aFree, -0.5f)) << "the others fall through";
    EXPECT_GT(BodyPosition(aBodies[0]).y, 0.4f) << "bodies rest on the floor meanwhile";

    for (auto& p : aColliding) p->SetParticleSystem(nullptr);
    for (auto& p : aFree) p->SetParticleSystem(nullptr);
    aColliding.clear();
    aFree.clear();
    pColliding->Release();
    pFree->Release();
}

} // namespace
