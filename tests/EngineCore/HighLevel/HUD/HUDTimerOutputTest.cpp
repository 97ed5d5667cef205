// HUD timers stepped by their tree, and off-screen outputs on render maps
// of a started kernel's resource factory.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <cmath>

using namespace Torvane::EngineCore;
using QelTest::LogCapture;
using QelTest::Program;

namespace
{

class HUDTimerTest : public QelTest::HUDTreeFixture
{
protected:
    void SetUp() override
    {
        HUDTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        pCounter = Make(HUDElement::kTypeLabel);
        pAction = pTree->CreateAction("tick");
        ASSERT_NE(nullptr, pAction);
        // Each firing turns the counter by one degree.
        Program(pAction).Command(66).Pointer(pCounter).Number(1).End();
        pTimer = pTree->CreateTimer("timer");
        ASSERT_NE(nullptr, pTimer);
        pTimer->pAction = pAction;
        pTimer->fPeriod = 0.5f;
    }
    int Firings() const { return (int)std::lround(pCounter->fRotation / 0.017453292f); }
    // The frames, counted from 1, on which the timer fired.
    std::vector<int> Run(int iFrames, float dt)
    {
        std::vector<int> a;
        for (int i = 1; i <= iFrames; i++)
        {
            const int iBefore = Firings();
            pTree->RunOneFrame(dt);
            if (Firings() != iBefore) a.push_back(i);
        }
        return a;
    }

    HUDElement* pCounter = nullptr;
    HUDAction* pAction = nullptr;
    HUDTimer* pTimer = nullptr;
};

class HUDOutputTest : public QelTest::ResourceKernelTest
{
protected:
    void SetUp() override
    {
        ResourceKernelTest::SetUp();
        if (HasFatalFailure()) return;
        oTree.MakeFolder("Resources/RenderMaps");
        for (const char* pName : {"Screen", "Mirror"})
        {
            GFXRenderMap* p = nullptr;
            ASSERT_TRUE(GFXRenderMap::Create(&p));
            p->SetName(String(pName));
            EXPECT_TRUE(p->Save());
            p->Release();
        }
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        ResourceKernelTest::TearDown();
    }
    HUDOutput* Output(const char* pName) const
    {
        for (uint32 i = 0; i < pTree->GetOffscreenOutputCount(); i++)
            if (pTree->GetOffscreenOutputNameAt(i) == String(pName)) return pTree->GetOffscreenOutputAt(i);
        return nullptr;
    }
    // Every output's list and the screen list together name the component
    // once, and only those that exist.
    int Places(const HUDElement* p) const
    {
        int n = pTree->GetTopLevelElements().Contains(const_cast<HUDElement*>(p)) ? 1 : 0;
        for (uint32 i = 0; i < pTree->GetOffscreenOutputCount(); i++)
            n += pTree->GetOffscreenOutputAt(i)->GetTopLevelElements().Contains(const_cast<HUDElement*>(p));
        return n;
    }

    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(HUDTimerTest, FiresOnTheFrameItsPeriodIsReached)
{
    pTimer->Start();
    EXPECT_EQ((std::vector<int>{3, 6}), Run(6, 0.2f)) << "0.6 s, then 0.6 s from 0 again";

    // Paused after 0.3 s, it goes on from there.
    pTimer->Start();
    EXPECT_TRUE(Run(1, 0.3f).empty());
    pTimer->Pause();
    EXPECT_TRUE(Run(5, 0.3f).empty());
    pTimer->Start();
    EXPECT_EQ((std::vector<int>{1}), Run(1, 0.2f));

    // Stopped, it needs the whole period again.
    EXPECT_TRUE(Run(1, 0.3f).empty());
    pTimer->Stop();
    pTimer->Start();
    EXPECT_TRUE(Run(1, 0.3f).empty());
    EXPECT_EQ((std::vector<int>{1}), Run(1, 0.2f));

    // A period of 0 fires every frame; a still running action is not
    // started twice.
    pTimer->fPeriod = 0.0f;
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Run(3, 0.01f));
    Program(pAction).Command(13).Number(1000).End();
    const int iBefore = Firings();
    Run(5, 0.01f);
    EXPECT_EQ(iBefore + 1, Firings());
}

TEST_F(HUDTimerTest, TagsAndDestructionFollowTheTreesRules)
{
    LogCapture oLog;
    EXPECT_EQ(nullptr, pTree->CreateTimer("timer"));
    EXPECT_TRUE(oLog.Has('W', "Could not create timer : tag 'timer' already in use"));
    EXPECT_EQ(pTimer, pTree->GetTimerFromTag("timer"));
    HUDTimer* pOther = pTree->CreateTimer(nullptr);
    ASSERT_NE(nullptr, pOther);
    EXPECT_FALSE(pOther->IsRunning() || pOther->IsPaused());
    EXPECT_EQ(1.0f, pOther->fPeriod);

    // Destroying the action a running timer names takes it from the timer;
    // one left there by a direct write is never started, and the check
    // reports it.
    pTimer->Start();
    pTimer->fPeriod = 0.0f;
    HUDAction* pGone = pAction;
    pTree->DestroyAction(pAction);
    EXPECT_EQ(nullptr, pTimer->pAction);
    EXPECT_TRUE(pTree->CheckValidity());
    pTimer->pAction = pGone;
    Run(2, 0.1f);
    EXPECT_EQ(0, Firings());
    EXPECT_FALSE(pTree->CheckValidity());

    pTree->DestroyTimer(pTimer);
    EXPECT_EQ(nullptr, pTree->GetTimerFromTag("timer"));
    EXPECT_TRUE(pTree->CheckValidity());
    pTree->Reset();
    EXPECT_EQ(0u, pTree->GetTimerCount());
}

TEST_F(HUDOutputTest, ComponentsMoveBetweenTheScreenAndOneOutput)
{
    HUDElement* A = pTree->CreateElement(HUDElement::kTypeLabel, "A");
    HUDElement* B = pTree->CreateElement(HUDElement::kTypeLabel, "B");
    HUDElement* C = pTree->CreateElement(HUDElement::kTypeContainer, "C");
    HUDElement* D = pTree->CreateElement(HUDElement::kTypeLabel, "D");
    ASSERT_TRUE(A && B && C && D);
    ASSERT_TRUE(C->ContainerAddChild(D));

    EXPECT_FALSE(pTree->SetElementOffscreenOutput(A, String("Missing"))) << "the pack has no such render map";
    EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
    EXPECT_TRUE(pTree->GetTopLevelElements().Contains(A));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(D, String("Screen"))) << "a child does not move";
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(A, String())) << "it is on screen already";

    ASSERT_TRUE(pTree->SetElementOffscreenOutput(A, String("Screen")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(B, String("Screen")));
    HUDOutput* pScreen = Output("Screen");
    ASSERT_NE(nullptr, pScreen);
    ASSERT_NE(nullptr, pScreen->GetRenderMap());
    EXPECT_STREQ("Screen", pScreen->GetRenderMap()->GetName().GetBuffer());
    EXPECT_FALSE(pTree->GetTopLevelElements().Contains(A));
    EXPECT_FALSE(pTree->SetElementOffscreenOutput(A, String("Screen"))) << "already there";
    EXPECT_EQ(2u, pScreen->GetTopLevelElements().GetCount());

    // Into a second output: it leaves the first.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(A, String("Mirror")));
    EXPECT_EQ(1, Places(A));
    EXPECT_EQ(1u, pScreen->GetTopLevelElements().GetCount());

    // The last one out takes its output with it; the name can be used anew.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(B, String()));
    EXPECT_EQ(nullptr, Output("Screen"));
    EXPECT_EQ(1, Places(B));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(B, String("Screen")));
    EXPECT_NE(nullptr, Output("Screen"));

    // Moving from the second output to the first, the emptied output goes.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(A, String("Screen")));
    EXPECT_EQ(nullptr, Output("Mirror"));

    // A destroyed component leaves its output: none names it afterwards.
    pTree->DestroyElement(A);
    for (uint32 i = 0; i < pTree->GetOffscreenOutputCount(); i++)
        EXPECT_FALSE(pTree->GetOffscreenOutputAt(i)->GetTopLevelElements().Contains(A));
    EXPECT_FALSE(pTree->GetTopLevelElements().Contains(A));
    EXPECT_EQ(1, Places(B));

    // Destroying the output brings its components back on screen.
    pTree->DestroyOffscreenOutput(String("Screen"));
    EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
    EXPECT_TRUE(pTree->GetTopLevelElements().Contains(B));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(B, String("Mirror")));
    pTree->Reset();
    EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
    EXPECT_EQ(0u, pTree->GetElementCount());
}

TEST_F(HUDOutputTest, AComponentPutIntoAContainerLeavesItsOutput)
{
    HUDElement* A = pTree->CreateElement(HUDElement::kTypeLabel, "A");
    HUDElement* B = pTree->CreateElement(HUDElement::kTypeLabel, "B");
    HUDElement* C = pTree->CreateElement(HUDElement::kTypeContainer, "C");
    ASSERT_TRUE(A && B && C);
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(A, String("Screen")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(B, String("Screen")));

    // A child is drawn through its container: no output lists it, and the
    // output it left stays while another component is in it.
    ASSERT_TRUE(C->ContainerAddChild(A));
    EXPECT_EQ(0, Places(A));
    ASSERT_NE(nullptr, Output("Screen"));
    EXPECT_EQ(1u, Output("Screen")->GetTopLevelElements().GetCount());
    EXPECT_EQ(1, Places(B));

    // The last one in: its output goes.
    ASSERT_TRUE(C->ContainerAddChild(B));
    EXPECT_EQ(nullptr, Output("Screen"));
    EXPECT_EQ(0, Places(B));

    // Out of the container, back on screen; the container's end takes its
    // children and leaves no list naming them.
    ASSERT_TRUE(C->ContainerRemoveChild(B));
    EXPECT_EQ(1, Places(B));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(C, String("Mirror")));
    pTree->DestroyElement(C);
    EXPECT_EQ(1u, pTree->GetElementCount());
    EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
    EXPECT_TRUE(pTree->CheckValidity());
}

TEST_F(HUDOutputTest, AnOutputHoldsItsRenderMap)
{
    HUDOutput* p = pTree->CreateOffscreenOutput(String("Screen"));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(p, pTree->CreateOffscreenOutput(String("Screen")));
    ASSERT_NE(nullptr, p->GetRenderMap());
    EXPECT_EQ(nullptr, pTree->CreateOffscreenOutput(String("Missing")));
    pTree->DestroyAllOffscreenOutputs();
    EXPECT_EQ(0u, pTree->GetOffscreenOutputCount());
    EXPECT_EQ(nullptr, Factory()->SearchResource(Resource::kTypeRenderMap, String("Screen")))
        << "every reference the output took is given back";
}
