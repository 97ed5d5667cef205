// Scenes of a started player-mode kernel over a scratch work path, with the
// graphics device on the offscreen context so that their textures load;
// every scene a test makes is released after it.
#pragma once

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"

#include <vector>

namespace QelTest
{

class SceneKernelTest : public TextureKernelTest
{
protected:
    void TearDown() override
    {
        for (Torvane::EngineCore::Scene* p : aScenes) p->Release();
        TextureKernelTest::TearDown();
    }

    // A persistent scene of that name.
    Torvane::EngineCore::Scene* NewScene(const char* pName)
    {
        using namespace Torvane::EngineCore;
        Scene* p = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (p) aScenes.push_back(p);
        return p;
    }

    std::vector<Torvane::EngineCore::Scene*> aScenes;
};

} // namespace QelTest
