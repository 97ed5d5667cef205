// An emitter of the shipped pack's "Sparks" on a child of the camera, started
// and stopped through the sfx package from a compiled test model, drawn in
// the offscreen OpenGL ES 1.1 context: its particles show in front of the
// camera while it runs, and none are left once it was stopped and its
// particles' life time has passed.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/PackCameraPassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ScriptCalls.h"

#include <memory>

using namespace Torvane::EngineCore;
using QelTest::ReadRGB;
using QelTest::RGB;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

class AIScriptAPISfxDrawTest : public QelTest::PackCameraPassTest
{
protected:
    void SetUp() override
    {
        QelTest::PackCameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        pSparks = static_cast<GFXParticleSystem*>(
            pKernel->GetResourceFactory()->GetResource(Resource::kTypeParticleSystem, String("Sparks")));
        ASSERT_NE(nullptr, pSparks);
        aResources.push_back(pSparks);
        // Up to four particles at the emitter, one every quarter of a
        // second, each a second long.
        pSparks->SetEmitterType(GFXParticleSystem::kEmitterTypePoint);
        pSparks->SetParticleMaxCount(4);
        pSparks->SetParticleInitialyAlive(0.0f);
        pSparks->SetParticleGenerationRate(1.0f);
        pSparks->SetParticleInitialSpeed(0.0f);
        pSparks->SetParticleInitialSpeedRandom(0.0f);
        pSparks->SetParticleGravity(0.0f);
        pSparks->SetParticleGravityRandom(0.0f);
        pSparks->SetParticleLifeTime(1.0f);
        pSparks->SetParticleLifeTimeRandom(0.0f);
        for (uint32 i = 0; i < 4; i++)
        {
            pSparks->aColors[i] = GFXColor(0x404040FFu);
            pSparks->aSizes[i] = 0.5f;
        }
        pScene->SetBackgroundColor(GFXColor(0x000000FFu));

        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pCalls.reset(new QelTest::ScriptCalls(pGame));

        // The camera's child, ten units ahead of it; a child shows only
        // under a shown parent, as the ride's camera is.
        pEffects = AddObject(pScene, Object::kTypeSfx, Vector3(0.0f, 0.0f, -10.0f));
        ASSERT_NE(nullptr, pEffects);
        pCamera->AddFlags(Object::kFlagVisible);
        pEffects->SetParent(pCamera, true);
        ASSERT_NE(nullptr, Sfx().CreateParticleEmitter(pSparks));
    }
    void TearDown() override
    {
        pKernel->GetParticleSystemUpdater()->Flush();
        pCalls.reset();
        if (pGame) pGame->Release();
        QelTest::PackCameraPassTest::TearDown();
    }

    ObjectSfxAttributes& Sfx() { return *static_cast<ObjectSfxAttributes*>(pEffects->GetAttributes(Object::kTypeSfx)); }
    void Call(uint32 iSlot)
    {
        pCalls->Run([&] { pCalls->Slot0(iSlot, {pCalls->HandleTo(pEffects), QelTest::ScriptNumber(0)}); });
    }
    // Frames of the object, its emitters' work done.
    void Steps(int n)
    {
        for (int i = 0; i < n; i++)
        {
            pEffects->Update(false);
            pEffects->RunOneFrame(1.0f / 60.0f, pCamera);
            pKernel->GetParticleSystemUpdater()->Flush();
            pEffects->Update(false);
        }
    }
    float AliveCount()
    {
        float f = -1.0f;
        pCalls->Run(
            [&]
            {
                f = pCalls->Slot(Slot::sfx_getParticleEmitterAliveParticleCountAt,
                                 {pCalls->HandleTo(pEffects), QelTest::ScriptNumber(0)}, 1)[0]
                        .GetNumberValue();
            });
        return f;
    }

    GFXParticleSystem* pSparks = nullptr;
    Game* pGame = nullptr;
    std::unique_ptr<QelTest::ScriptCalls> pCalls;
    Object* pEffects = nullptr;
};

} // namespace

TEST_F(AIScriptAPISfxDrawTest, StartedParticlesShowAndStoppedOnesAreGoneAfterTheirLifeTime)
{
    Call(Slot::sfx_stopParticleEmitterAt);
    Steps(2);
    Frame(pScene);
    EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(32, 32)) << "stopped: nothing ahead";

    // Past the emitter's first delay (up to a second), then a particle every
    // quarter of a second.
    Call(Slot::sfx_startParticleEmitterAt);
    Steps(120);
    EXPECT_GE(AliveCount(), 1.0f);
    Frame(pScene);
    EXPECT_NE(RGB({0, 0, 0}), ReadRGB(32, 32)) << "the sparks ahead of the camera";
    EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(5, 5)) << "and nowhere else";

    Call(Slot::sfx_stopParticleEmitterAt);
    Steps(61);
    EXPECT_EQ(0.0f, AliveCount());
    Frame(pScene);
    EXPECT_EQ(RGB({0, 0, 0}), ReadRGB(32, 32));
}
