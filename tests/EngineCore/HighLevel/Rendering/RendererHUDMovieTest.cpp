// A HUD movie view over a generated Theora clip: the picture, 64 x 48 in a
// 64 x 64 texture, fills the view because only its rows are sampled.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"

using namespace Torvane::EngineCore;

namespace
{

class RendererHUDMovieTest : public QelTest::MovieKernelTest
{
};

} // namespace

TEST_F(RendererHUDMovieTest, AMovieViewShowsOnlyThePictureOfItsTexture)
{
    QelMedia::ClipRecipe oRecipe;
    oRecipe.aColours = {0xFF0000};
    oRecipe.iAudioRate = 0;
    MOVMovie* pMovie = OpenClip(QelTest::MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    Player()->GetWorker().RunOneFrame(0.0f);
    ASSERT_EQ(48, pMovie->GetVideoHeight());
    ASSERT_EQ(64, pMovie->GetTextureHeight());

    HUDTree* pTree = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    HUDElement* p = pTree->CreateElement(HUDElement::kTypeMovie, nullptr);
    ASSERT_NE(nullptr, p);
    p->SetSize(Vector2(2, 2));
    p->cBackgroundColor = GFXColor(0u);
    p->cBorderColor = GFXColor(0u);
    p->MovieSetClip(pMovie);

    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    RendererHUDManager* pHUD = Kernel::GetInstance()->GetMainRenderer()->GetHUDManager();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    pHUD->DrawTree(pTree);
    pHUD->Draw(true);
    pDevice->EndScene();

    // The top rows too: the texture's black rows above the picture are not
    // shown.
    for (int y : {2, 32, 61})
    {
        uint8_t a[4];
        QelTest::OffscreenGL::ReadPixel(32, y, a);
        EXPECT_TRUE(QelTest::NearColour(a, 0xFF0000, 8)) << "row " << y << ": " << QelTest::ColourText(a);
    }
    pTree->Release();
    pMovie->Release();
}
