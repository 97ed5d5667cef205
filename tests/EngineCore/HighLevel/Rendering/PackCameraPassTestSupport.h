// Test side of the camera-pass tests over the pack the build ships: the
// fixture of CameraPassTestSupport.h with the suite's pack mounted on the
// started kernel, and the pack's scenes loaded by name.
#pragma once

#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "support/ShippedPack.h"

namespace QelTest
{

class PackCameraPassTest : public CameraPassTest
{
protected:
    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }

    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(SuitePack::Built());
        ASSERT_TRUE(SuitePack::Mount());
    }

    // A scene of the pack, held by the fixture.
    Scene* LoadScene(const char* pName)
    {
        Scene* p = pKernel->GetSceneFactory()->CreatePersistantScene(String(pName));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aScenes.push_back(p);
        EXPECT_TRUE(p->Load()) << pName;
        return p;
    }
};

} // namespace QelTest
