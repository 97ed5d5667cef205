// The game's HUD from the pack the build ships, drawn by the HUD pass in the
// offscreen context: the main template's logo, a label in the pack's
// dynamic "Sans" font, shows its glyphs.
#include "EngineCore/HighLevel/HUD/HUDPackTestSupport.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <GLES/gl.h>

#include <vector>

using namespace Torvane::EngineCore;

namespace
{

class RendererHUDPackTest : public QelTest::PackHUDUserTest
{
};

} // namespace

TEST_F(RendererHUDPackTest, TheGameLogoShowsItsTextInThePacksSansFont)
{
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
    HUDTemplate* t = Template("Game");
    ASSERT_NE(nullptr, t);
    ASSERT_TRUE(pTree->InstanciateTemplate(t, "Game"));
    HUDElement* pLogo = pTree->GetElementFromTag("Game.GameLogo");
    ASSERT_NE(nullptr, pLogo);
    ASSERT_NE(nullptr, pLogo->pFont);
    ASSERT_EQ(GFXFont::kFontTypeDynamic, pLogo->pFont->GetFontType());

    // The logo alone, on black without its grey background: its box spans
    // rows 49 to 58 of the 64 x 64 frame.
    pLogo->cBackgroundColor = GFXColor(0);
    RendererHUDManager* pHUD = pKernel->GetMainRenderer()->GetHUDManager();
    ASSERT_NE(nullptr, pHUD);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
    pHUD->DrawTreeElement(pLogo, Vector2(0, 0), Vector2(1, 1), 1.0f);
    pDevice->Draw2DEnd();
    pDevice->EndScene();

    std::vector<unsigned char> a(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    int iInside = 0, iOutside = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (a[(y * 64 + x) * 4] > 100) (y >= 48 && y <= 59 ? iInside : iOutside)++;
    EXPECT_GT(iInside, 10) << "the glyphs of ZEPHRON";
    EXPECT_EQ(0, iOutside);
    pKernel->SetMainRenderTarget(nullptr);
}
