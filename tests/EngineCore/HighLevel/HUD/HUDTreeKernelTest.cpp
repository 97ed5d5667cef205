// The HUD tree with the kernel's real parts: aspect factors from the main
// render target of the offscreen ES 1.1 device, video views on the video
// device's capture texture, the running game's virtual keyboard option, and
// the trees of a game's players.
#include "HUDTestSupport.h"

#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "support/GameFileBytes.h"
#include "support/OffscreenDevice.h"

using namespace Torvane::EngineCore;
using QelTest::LogCapture;

namespace
{

// The offscreen device's window target, sized 1024 x 768 pixels, as the
// kernel's main render target; and a tree.
class HUDTreeOnTargetTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pDevice->GetMainRenderTarget()->Resize(1024, 768));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        if (pDevice) pDevice->iViewportRotation = 0;
        QelTest::OffscreenDeviceTest::TearDown();
    }

    HUDTree* pTree = nullptr;
};

TEST_F(HUDTreeOnTargetTest, AspectFactorsComeFromTheTargetsPixelsAndTheRotation)
{
    ASSERT_EQ(1024, pKernel->GetMainRenderTarget()->GetWidth());
    ASSERT_EQ(768, pKernel->GetMainRenderTarget()->GetHeight());
    EXPECT_EQ(1.0f, pTree->GetAspectRatio());
    EXPECT_EQ(1.0f, pTree->GetInverseAspectRatio());

    const struct
    {
        GFXViewport oViewport;
        int16 iRotation;
        float fRatio;
        float fInverse;
    } aCases[] = {
        {{0, 0, 1, 1}, 0, 1024.0f / 768.0f, 0.75f},
        {{0, 0, 1, 1}, 90, 0.75f, 1024.0f / 768.0f},
        {{0, 0, 1, 1}, -90, 0.75f, 1024.0f / 768.0f},
        {{0, 0, 1, 1}, 180, 1024.0f / 768.0f, 0.75f},
        {{0.5f, 0, 0.5f, 1}, 0, 512.0f / 768.0f, 1.5f},
        {{0, 0.25f, 1, 0.5f}, 90, 384.0f / 1024.0f, 1024.0f / 384.0f},
        // No height: no ratio, and never an infinity.
        {{0, 0, 1, 0}, 0, 0.0f, 0.0f},
    };
    for (const auto& c : aCases)
    {
        pDevice->iViewportRotation = c.iRotation;
        pTree->SetViewport(c.oViewport);
        EXPECT_FLOAT_EQ(c.fRatio, pTree->GetAspectRatio()) << c.iRotation << " " << c.oViewport.fWidth;
        EXPECT_FLOAT_EQ(c.fInverse, pTree->GetInverseAspectRatio()) << c.iRotation << " " << c.oViewport.fWidth;
        EXPECT_EQ(c.oViewport.fHeight, pTree->GetViewport().fHeight);
    }

    // Without a main render target the viewport is kept and the factors
    // stay as they were.
    pDevice->iViewportRotation = 0;
    pTree->SetViewport(GFXViewport());
    pKernel->SetMainRenderTarget(nullptr);
    GFXViewport oHalf;
    oHalf.fWidth = 0.5f;
    pTree->SetViewport(oHalf);
    EXPECT_EQ(0.5f, pTree->GetViewport().fWidth);
    EXPECT_FLOAT_EQ(1024.0f / 768.0f, pTree->GetAspectRatio());
    // Reset keeps them too.
    pTree->Reset();
    EXPECT_FLOAT_EQ(0.75f, pTree->GetInverseAspectRatio());
}

TEST_F(HUDTreeOnTargetTest, AnAspectInvariantHalfSizeRootIsSquareInAn800By480Viewport)
{
    ASSERT_TRUE(pKernel->GetMainRenderTarget()->Resize(800, 480));
    pTree->SetViewport(GFXViewport());
    HUDElement* p = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    p->iFlags |= HUDElement::kFlagAspectInvariant;
    p->vSize = Vector2(0.5f, 0.5f);
    const float fAspect = pTree->GetInverseAspectRatio();
    const float fWidth = p->LocalToGlobal(Vector2(1, 0), fAspect).x - p->LocalToGlobal(Vector2(-1, 0), fAspect).x;
    const float fHeight = p->LocalToGlobal(Vector2(0, 1), fAspect).y - p->LocalToGlobal(Vector2(0, -1), fAspect).y;
    EXPECT_FLOAT_EQ(0.3f, fWidth);
    EXPECT_FLOAT_EQ(fWidth * 800.0f, fHeight * 480.0f) << "as many pixels wide as high";
}

//------------------------------------------------------------------------------
// Video views
//------------------------------------------------------------------------------
// A camera that starts unless told to refuse.
struct StandInCamera
{
    bool bRefuse = false;
    int iStops = 0;
    static bool Start(uint8, uint16, uint16, uint8, void* p) { return !static_cast<StandInCamera*>(p)->bRefuse; }
    static void Stop(void* p) { static_cast<StandInCamera*>(p)->iStops++; }
    static bool NoImage(uint16&, uint16&, void*) { return false; }
    static bool NoData(void*, void*) { return false; }
};

class HUDVideoViewTest : public QelTest::HUDTreeFixture
{
protected:
    void SetUp() override
    {
        oBackend = {&StandInCamera::Start, &StandInCamera::Stop, &StandInCamera::NoImage, &StandInCamera::NoData,
                    &oCamera};
        VIDDeviceThread::SetCaptureBackend(&oBackend);
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        pVideo = Kernel::GetInstance()->GetVIDDevice();
        ASSERT_NE(nullptr, pVideo);
        QelTest::HUDTreeFixture::SetUp();
    }
    void TearDown() override
    {
        QelTest::HUDTreeFixture::TearDown();
        Kernel::GetInstance()->Shutdown();
        VIDDeviceThread::SetCaptureBackend(nullptr);
    }

    StandInCamera oCamera;
    VIDDeviceThread::CaptureBackend oBackend;
    VIDDevice* pVideo = nullptr;
};

TEST_F(HUDVideoViewTest, AVideoViewUsesTheCaptureTextureOnceAndGivesItBackOnce)
{
    HUDElement* pView = Make(HUDElement::kTypeVideo);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount());
    EXPECT_TRUE(pVideo->IsCapturing());
    HUDElement* pSecond = Make(HUDElement::kTypeVideo);
    EXPECT_EQ(2u, pVideo->GetTextureUserCount());

    pView->SetType(HUDElement::kTypeLabel);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount()) << "a kind change gives the use back";
    pView->SetType(HUDElement::kTypePicture);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount());
    pView->SetType(HUDElement::kTypeVideo);
    EXPECT_EQ(2u, pVideo->GetTextureUserCount());

    pTree->DestroyElement(pSecond);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount());
    EXPECT_EQ(0, oCamera.iStops);
    pTree->Reset();
    EXPECT_EQ(0u, pVideo->GetTextureUserCount());
    EXPECT_FALSE(pVideo->IsCapturing());
    EXPECT_EQ(1, oCamera.iStops);
}

TEST_F(HUDVideoViewTest, AViewWhoseCaptureCouldNotStartGivesBackNothing)
{
    oCamera.bRefuse = true;
    HUDElement* pRefused = Make(HUDElement::kTypeVideo);
    EXPECT_EQ(0u, pVideo->GetTextureUserCount());

    // Another user starts the capture afterwards; the refused view must not
    // take that user's count away when it goes.
    oCamera.bRefuse = false;
    HUDElement* pWorking = Make(HUDElement::kTypeVideo);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount());
    pRefused->SetType(HUDElement::kTypeLabel);
    EXPECT_EQ(1u, pVideo->GetTextureUserCount());
    pRefused->SetType(HUDElement::kTypeVideo);
    EXPECT_EQ(2u, pVideo->GetTextureUserCount());
    pTree->DestroyElement(pRefused);
    pTree->DestroyElement(pWorking);
    EXPECT_EQ(0u, pVideo->GetTextureUserCount());
}

//------------------------------------------------------------------------------
// The running game's virtual keyboard option
//------------------------------------------------------------------------------
class HUDVirtualKeyboardTest : public QelTest::HUDTreeFixture
{
protected:
    void SetUp() override
    {
        const std::string sGame = QelTest::GameFileBytes();
        oFiles.Write("Games/Main.gam", sGame);
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        pKernel->SetWorkPath(String(oFiles.Path().c_str()));
        QelTest::HUDTreeFixture::SetUp();
    }
    void TearDown() override
    {
        QelTest::HUDTreeFixture::TearDown();
        Kernel::GetInstance()->Shutdown();
    }

    QelTest::TempTree oFiles;
};

TEST_F(HUDVirtualKeyboardTest, OnlyAFocusedEditFieldAsksWhenTheGameWantsIt)
{
    HUDElement* pEdit = Make(HUDElement::kTypeEdit);
    HUDElement* pButton = Make(HUDElement::kTypeButton);
    ASSERT_TRUE(pTree->SetFocusedElement(pEdit));
    EXPECT_FALSE(pTree->IsVirtualKeyboardNeeded()) << "no game";

    Game* pGame = Kernel::GetInstance()->GetGameFactory()->GetGame(String("Main"));
    ASSERT_NE(nullptr, pGame);
    const struct
    {
        uint32 iOption;
        HUDElement* pFocus;
        bool bNeeded;
    } aCases[] = {
        {0, pEdit, false}, {1, pEdit, true}, {7, pEdit, true}, {1, pButton, false}, {1, nullptr, false},
    };
    for (const auto& c : aCases)
    {
        pGame->SetOption(13, c.iOption, false);
        ASSERT_TRUE(pTree->SetFocusedElement(c.pFocus));
        EXPECT_EQ(c.bNeeded, pTree->IsVirtualKeyboardNeeded()) << c.iOption;
    }
    pGame->Release();
}

//------------------------------------------------------------------------------
// The trees of a game's players
//------------------------------------------------------------------------------
class HUDPlayerTreesTest : public QelTest::GameSupport::OneGameTest
{
};

TEST_F(HUDPlayerTreesTest, EachPlayerOwnsACountedTreeThatTakesNoOtherPlayersComponents)
{
    GamePlayer* pFirst = pGame->CreatePlayer(0, 0, 0);
    GamePlayer* pSecond = pGame->CreatePlayer(1, 0, 0);
    ASSERT_TRUE(pFirst && pSecond);
    HUDTree* pMine = pFirst->GetHUDTree();
    HUDTree* pTheirs = pSecond->GetHUDTree();
    ASSERT_TRUE(pMine && pTheirs);
    EXPECT_NE(pMine, pTheirs);
    EXPECT_EQ(pFirst, pMine->GetUser());
    EXPECT_EQ(1, pMine->GetRefCount());

    HUDElement* pBox = pMine->CreateElement(HUDElement::kTypeContainer, "box");
    HUDElement* pTheirLabel = pTheirs->CreateElement(HUDElement::kTypeLabel, "label");
    {
        LogCapture oLog;
        EXPECT_FALSE(pBox->ContainerAddChild(pTheirLabel));
        EXPECT_TRUE(oLog.Has('W', "Trying to add a child that belongs to another HUD"));
    }
    EXPECT_EQ(0u, pBox->aChildren.GetCount());
    EXPECT_EQ(nullptr, pTheirLabel->pParent);
    EXPECT_EQ(1u, pTheirs->GetTopLevelElements().GetCount());

    // A tree someone else still holds outlives its player.
    pMine->AddRef();
    ASSERT_TRUE(pGame->DestroyPlayer(0));
    EXPECT_EQ(1, pMine->GetRefCount());
    EXPECT_EQ(pBox, pMine->GetElementFromTag("box"));
    pMine->Release();
    ASSERT_TRUE(pGame->DestroyPlayer(1));
}

} // namespace
