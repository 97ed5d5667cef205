// The overlay movie's frames on a 128 x 128 target: the pack's "Intro"
// (160 x 120) letterboxed over black, and a plain picture drawn upside down.
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ShippedPack.h"

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

class RendererOverlayMovieTest : public QelTest::MovieKernelTest
{
protected:
    RendererOverlayMovieTest() { iSurfaceSide = 128; }

    static Renderer* Drawer() { return Kernel::GetInstance()->GetMainRenderer(); }
    static bool IsBlack(int x, int y) { return Near(Channels(0x000000), ReadRGB(x, y), 1); }
    // The rows 0 to 127 of column x that are not black.
    static std::pair<int, int> PictureRows(int x)
    {
        int iFirst = -1, iLast = -1;
        for (int y = 0; y < 128; y++)
            if (!IsBlack(x, y))
            {
                if (iFirst < 0) iFirst = y;
                iLast = y;
            }
        return {iFirst, iLast};
    }
};

TEST_F(RendererOverlayMovieTest, TheIntroSitsBetweenBlackBandsOfItsAspect)
{
    ASSERT_TRUE(QelTest::BuildShippedPack(oTree.Path()));
    ASSERT_TRUE(QelTest::MountShippedPack(oTree.Path()));
    MOVMovie* pMovie = Player()->OpenMovie(String("Intro"));
    ASSERT_NE(nullptr, pMovie);
    ASSERT_EQ(160, pMovie->GetVideoWidth());
    ASSERT_EQ(120, pMovie->GetVideoHeight());
    ASSERT_TRUE(pMovie->Play());
    Step(pMovie, 0.05f);
    ASSERT_NE(nullptr, pMovie->GetTexture());
    ASSERT_NE(nullptr, Drawer());

    GFXRenderTarget* pTarget = Kernel::GetInstance()->GetGFXDevice()->GetRenderTarget();
    pTarget->SetViewport(0.25f, 0.25f, 0.5f, 0.5f);
    ASSERT_TRUE(Drawer()->DrawOverlayMovie(pMovie));
    // A 4:3 picture on a square screen: the height 2 x 3/4 of the full 2,
    // 96 of 128 rows, with 16 black rows above and below.
    for (int x : {2, 64, 125})
    {
        const auto a = PictureRows(x);
        EXPECT_EQ(16, a.first) << "column " << x;
        EXPECT_EQ(111, a.second) << "column " << x;
    }
    // The frame's colour, as decoded, under the neutral tint.
    const uint8_t* pTexel = Texel(pMovie, 80, 60);
    EXPECT_TRUE(Near(RGB{pTexel[0], pTexel[1], pTexel[2]}, ReadRGB(64, 64), 3));
    EXPECT_EQ(0.5f, pTarget->GetViewportWidth()) << "the viewport is put back";
    EXPECT_EQ(0.25f, pTarget->GetViewportX());
    pMovie->Release();
}

TEST_F(RendererOverlayMovieTest, APlainPictureIsDrawnUpsideDown)
{
    // 64 x 32: its first 16 rows red, the others green.
    std::vector<uint8_t> aPixels(64 * 32 * 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
        {
            uint8_t* p = &aPixels[(y * 64 + x) * 4];
            p[0] = y < 16 ? 255 : 0;
            p[1] = y < 16 ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    GFXTexture* pTexture = static_cast<GFXTexture*>(
        Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture));
    ASSERT_NE(nullptr, pTexture);
    ASSERT_TRUE(
        pTexture->CreateColor32(64, 32, GFXTexture::kUsageStatic, 0, GFXColor(), aPixels.data(), 3, 1));
    ASSERT_NE(nullptr, Drawer());

    ASSERT_TRUE(Drawer()->DrawOverlayMovieTexture(pTexture));
    // 2:1 on a square: rows 32 to 95; the first rows of the picture on top.
    const auto a = PictureRows(64);
    EXPECT_EQ(32, a.first);
    EXPECT_EQ(95, a.second);
    EXPECT_TRUE(Near(Channels(0xFF0000), ReadRGB(64, 80), 3));
    EXPECT_TRUE(Near(Channels(0x00FF00), ReadRGB(64, 48), 3));

    // Without a picture only the black.
    ASSERT_TRUE(Drawer()->DrawOverlayMovieTexture(nullptr));
    EXPECT_EQ(std::make_pair(-1, -1), PictureRows(64));
    pTexture->Release();
}

} // namespace
