// The HUD in the renderer's frame pass: an opaque root over the whole screen
// lets the frame skip the camera pass (its display lists are not rebuilt),
// while the HUD and its off-screen outputs are still drawn.
#include "CameraPassTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES/gl.h>

using namespace Torvane::EngineCore;

namespace
{

class RendererHUDFrameTest : public QelTest::CameraPassTest
{
protected:
    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        pKernel->SetWorkPath(String(oFolder.Path().c_str()));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        oFolder.MakeFolder("Resources/RenderMaps");
        GFXRenderMap* p = nullptr;
        ASSERT_TRUE(GFXRenderMap::Create(&p));
        p->SetName(String("Screen"));
        p->SetDesiredWidth(32);
        p->SetDesiredHeight(32);
        EXPECT_TRUE(p->Save());
        p->Release();
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void TearDown() override
    {
        if (pTree) pTree->Release();
        if (pKernel) pKernel->SetMainRenderTarget(nullptr);
        CameraPassTest::TearDown();
    }
    HUDElement* Root(uint32 iBackground)
    {
        HUDElement* p = pTree->CreateElement(HUDElement::kTypePicture, nullptr);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->SetSize(Vector2(2, 2));
        p->cBackgroundColor = GFXColor(iBackground);
        p->cBorderColor = GFXColor(0u);
        return p;
    }
    // The centre pixel as 0xRRGGBB.
    static uint32 Centre()
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(32, 32, a);
        return ((uint32)a[0] << 16) | ((uint32)a[1] << 8) | a[2];
    }

    QelTest::TempTree oFolder;
    HUDTree* pTree = nullptr;
};

} // namespace

TEST_F(RendererHUDFrameTest, ACoveringHUDSkipsTheCameraPassButNotTheHUDOrItsOutputs)
{
    Object* pBox = AddShape(pScene, Vector3(0, 0, -10), NewCube(), NewMaterial());
    HUDElement* pCover = Root(0x00FF00FFu);
    HUDElement* pOffscreen = Root(0xFF0000FFu);
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(pOffscreen, String("Screen")));
    GFXRenderMap* pMap = pTree->GetOffscreenOutputAt(0)->GetRenderMap();
    ASSERT_TRUE(pMap->AdjustSizeToDesiredSize());
    RendererHUDManager* pHUD = pRenderer->GetHUDManager();

    // Opacity 254 covers nothing: the pass runs and lists the box.
    pCover->SetOpacity(254);
    pHUD->DrawTree(pTree);
    Frame(pScene);
    ASSERT_EQ(1u, pRenderer->GetVisibleShapeObjectCount());

    // Hidden now: a pass that ran would empty the list.
    pBox->RemoveFlags(Object::kFlagVisible);
    pCover->SetOpacity(255);
    pHUD->DrawTree(pTree);
    // The output's map cleared beforehand, to see it drawn again.
    ASSERT_TRUE(pDevice->EnableRenderToTexture(pMap->GetRenderToTextureObject()));
    pDevice->Clear(true, false, false, true, GFXColor(0x0000FFFFu), true, true, true, true);
    pDevice->DisableRenderToTexture();
    Frame(pScene);
    EXPECT_EQ(1u, pRenderer->GetVisibleShapeObjectCount()) << "no camera pass";
    EXPECT_EQ(0x00FF00u, Centre()) << "the HUD";
    // The map's texture over the frame: the output's red.
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    pDevice->Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0, true, GFXColor(0x808080FFu), 0,
                             pMap->GetColorTexture(), 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1);
    pDevice->Draw2DEnd();
    pDevice->EndScene();
    EXPECT_EQ(0xFF0000u, Centre()) << "the off-screen output";

    // Not covered again: the pass runs and finds nothing visible.
    pCover->SetOpacity(254);
    pHUD->DrawTree(pTree);
    Frame(pScene);
    EXPECT_EQ(0u, pRenderer->GetVisibleShapeObjectCount());
}
