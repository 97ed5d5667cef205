// Screenshots of a known pattern drawn in the offscreen OpenGL ES context
// that the graphics device wraps as its main target, decoded again.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "../../LowLevel/Core/ImageTestSupport.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Pixels;

namespace
{

// One call received by a callback below. The bytes are copied out of the Buffer, so an entry can
// be examined after TakeScreenshot has returned.
struct Saved
{
    std::string sName;
    Pixels aBytes;
};

// Each test calls Start itself because the target size differs from test to test. The screenshots
// then arrive in aSaved or aCached through the two static callbacks, which get the fixture back
// from their context pointer.
class GameScreenshotTest : public ::testing::Test
{
protected:
    // A w x h target holding 8 x 8 blocks of distinct colours, and a game
    // with its default player that keeps what it is asked to save.
    void Start(int w, int h)
    {
        // The context has to be open first, because the graphics device is initialised on top of
        // it below.
        ASSERT_TRUE(oGL.Open(w, h)) << "no offscreen OpenGL ES 1.1 context";
        iWidth = (uint32)w;
        iHeight = (uint32)h;
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        ASSERT_TRUE(pKernel->GetGFXDevice()->Init(0, 0, (uint16)w, (uint16)h, false, true, 0, false, &oGL,
                                                  false, false));
        QEL_ALLOC(pGame, true, 0);
        ASSERT_TRUE(pGame->Run());
        pGame->SetPlayerFileSaveCallback(Keep, this);
        pKernel->SetCacheCreateFileCallback(KeepCacheFile, this);

        // glClear obeys the scissor rectangle, so each clear fills one block and no geometry,
        // matrix or texture state is needed.
        glEnable(GL_SCISSOR_TEST);
        for (int y = 0; y < h; y += 8)
        {
            for (int x = 0; x < w; x += 8)
            {
                glScissor(x, y, 8, 8);
                // The products wrap at 256 to stay in byte range. The block at x = 8, y = 16 gets
                // red 40, green 112 and blue 72.
                glClearColor((float)(x * 5 % 256) / 255.0f, (float)(y * 7 % 256) / 255.0f,
                             (float)((x + y) * 3 % 256) / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        // The expected bytes are read back from the target instead of being computed, so any
        // rounding the target applies to the colours is in them too. glReadPixels returns the
        // bottom row first, the row order that DecodeTGA gives as well.
        aPattern.resize((size_t)w * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, aPattern.data());
    }

    void TearDown() override
    {
        // The pointer is still null if Start failed before allocating the game. The order is the
        // reverse of Start: the game goes before the kernel, and the context closes last because
        // the device was built on it.
        if (pGame) pGame->Release();
        // The kernel is a singleton, so the callback is cleared before the fixture it points to is
        // destroyed.
        Kernel::GetInstance()->SetCacheCreateFileCallback(nullptr, nullptr);
        Kernel::GetInstance()->Shutdown();
        oGL.Close();
    }

    static bool Keep(GamePlayer*, const String& sName, const Buffer& o, void* p)
    {
        static_cast<GameScreenshotTest*>(p)->aSaved.push_back(
            {sName.GetBuffer(), Pixels(o.GetData(), o.GetData() + o.GetSize())});
        return true;
    }
    static bool KeepCacheFile(const String& sName, const Buffer& o, void* p)
    {
        static_cast<GameScreenshotTest*>(p)->aCached.push_back(
            {sName.GetBuffer(), Pixels(o.GetData(), o.GetData() + o.GetSize())});
        return true;
    }

    // The pattern without alpha.
    Pixels PatternRGB() const
    {
        Pixels a;
        // The end pointer is exclusive, so three bytes of every four are kept: a 48 x 32 pattern
        // shrinks from 6144 to 4608 bytes.
        for (size_t i = 0; i < aPattern.size(); i += 4) a.insert(a.end(), &aPattern[i], &aPattern[i + 3]);
        return a;
    }

    // A saved TGA decoded: its size and R, G, B, A bottom line first.
    static Pixels DecodeTGA(const Pixels& aFile, uint32& w, uint32& h)
    {
        uint32 n = 0;
        // The header is read first because its size decides how much to allocate for the pixels.
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(ImageUtils::ReadHeaderInfosTGA(aFile.data(), (uint32)aFile.size(), w, h, n));
        EXPECT_EQ(4u, n);
        Pixels a((size_t)w * h * 4);
        EXPECT_TRUE(ImageUtils::DecompressTGA(aFile.data(), (uint32)aFile.size(), w, h, a.data()));
        return a;
    }

    QelTest::OffscreenGL oGL;
    Game* pGame = nullptr;
    uint32 iWidth = 0;
    uint32 iHeight = 0;
    Pixels aPattern;
    std::vector<Saved> aSaved;
    std::vector<Saved> aCached;
};

// TGA and BMP are lossless and must match the pattern byte for byte, while JPEG is only held to a
// minimum likeness.
TEST_F(GameScreenshotTest, EachFormatDecodesToTheTargetsPixels)
{
    Start(48, 32);
    ASSERT_TRUE(pGame->TakeScreenshot("shot.tga", false, 0, 0));
    ASSERT_TRUE(pGame->TakeScreenshot("shot.bmp", false, 0, 0));
    ASSERT_TRUE(pGame->TakeScreenshot("shot.JPG", false, 0, 0));
    ASSERT_EQ(3u, aSaved.size());
    EXPECT_EQ("shot.tga", aSaved[0].sName);

    uint32 w = 0, h = 0;
    EXPECT_EQ(aPattern, DecodeTGA(aSaved[0].aBytes, w, h));
    EXPECT_EQ(48u, w);
    EXPECT_EQ(32u, h);

    // BMP: 32-bit pixels in blue, green, red, alpha order, rows as stored.
    const Pixels& aBMP = aSaved[1].aBytes;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. With 6144 bytes of
    // pixels the file has 6198, and rows of 32-bit pixels need no padding.
    ASSERT_EQ(54u + 48 * 32 * 4, aBMP.size());
    EXPECT_EQ('B', aBMP[0]);
    EXPECT_EQ('M', aBMP[1]);
    // Offsets 28, 18 and 22 hold the bits per pixel, the width and the height. Reading the low
    // byte is enough, as the values are below 256.
    EXPECT_EQ(32, aBMP[28]);
    EXPECT_EQ(48, aBMP[18]);
    EXPECT_EQ(32, aBMP[22]);
    Pixels aFromBMP(aBMP.begin() + 54, aBMP.end());
    // Swapping the first and third byte of each pixel gives R, G, B, A. The rows need no flip,
    // since BMP also stores the bottom row first.
    for (size_t i = 0; i < aFromBMP.size(); i += 4) std::swap(aFromBMP[i], aFromBMP[i + 2]);
    EXPECT_EQ(aPattern, aFromBMP);

    // JPEG, chosen by the extension whatever its case.
    const Pixels& aJPG = aSaved[2].aBytes;
    ASSERT_GT(aJPG.size(), 2u);
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ(0xFF, aJPG[0]);
    EXPECT_EQ(0xD8, aJPG[1]);
    Pixels aRGB((size_t)48 * 32 * 3);
    ASSERT_TRUE(ImageUtils::DecompressJPG(aJPG.data(), (uint32)aJPG.size(), 48, 32, aRGB.data()));
    // JPEG has no alpha and is lossy, so the comparison uses the RGB pattern and a signal-to-noise
    // ratio in decibels.
    EXPECT_GT(QelTest::PSNR(PatternRGB(), aRGB), 30.0);
}

TEST_F(GameScreenshotTest, TheViewportRotationTurnsTheImage)
{
    Start(48, 32);
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    // The target is not square, so a quarter turn that forgot to swap the sides would show in the
    // decoded size.
    const struct
    {
        int16 iRotation;
        uint32 iWidth, iHeight;
    } aCases[] = {{90, 32, 48}, {-90, 32, 48}, {180, 48, 32}};
    for (const auto& c : aCases)
    {
        // The rotation is set after the pattern was drawn and read, so aPattern stays the
        // unrotated reference for every case.
        pDevice->iViewportRotation = c.iRotation;
        aSaved.clear();
        ASSERT_TRUE(pGame->TakeScreenshot("turned.tga", false, 0, 0));
        uint32 w = 0, h = 0;
        const Pixels a = DecodeTGA(aSaved[0].aBytes, w, h);
        ASSERT_EQ(c.iWidth, w) << c.iRotation;
        ASSERT_EQ(c.iHeight, h) << c.iRotation;
        // Output row i, column j from the input (W columns, H rows).
        const uint32 W = iWidth, H = iHeight;
        // Mismatches are counted, so a wrong turn gives one failure instead of one for each of
        // 1536 pixels.
        int iWrong = 0;
        for (uint32 i = 0; i < h; i++)
        {
            for (uint32 j = 0; j < w; j++)
            {
                // r is the source row and k the source column. Output pixel (0, 0) comes from row
                // 31, column 0 at 90, from row 0, column 47 at -90, and from row 31, column 47 at
                // 180.
                uint32 r, k;
                if (c.iRotation == 90)
                    r = H - 1 - j, k = i;
                else if (c.iRotation == -90)
                    r = j, k = W - 1 - i;
                else
                    r = H - 1 - i, k = W - 1 - j;
                iWrong += memcmp(&a[((size_t)i * w + j) * 4], &aPattern[((size_t)r * W + k) * 4], 4) != 0;
            }
        }
        EXPECT_EQ(0, iWrong) << c.iRotation;
    }
}

TEST_F(GameScreenshotTest, ResizingNeedsBothSidesToChange)
{
    Start(32, 48);
    // The first two cases keep one side equal to the target's and the third asks for a width of 0;
    // all three come out at the full 32 x 48. Only 16 x 24, where both sides are non-zero and
    // different, is resized.
    const struct
    {
        uint16 iWidth, iHeight;
        uint32 iExpectedWidth, iExpectedHeight;
    } aCases[] = {{32, 24, 32, 48}, {16, 48, 32, 48}, {0, 24, 32, 48}, {16, 24, 16, 24}};
    for (const auto& c : aCases)
    {
        aSaved.clear();
        ASSERT_TRUE(pGame->TakeScreenshot("small.tga", false, c.iWidth, c.iHeight));
        uint32 w = 0, h = 0;
        DecodeTGA(aSaved[0].aBytes, w, h);
        EXPECT_EQ(c.iExpectedWidth, w) << c.iWidth << " x " << c.iHeight;
        EXPECT_EQ(c.iExpectedHeight, h) << c.iWidth << " x " << c.iHeight;
    }
}

TEST_F(GameScreenshotTest, NamesChooseTheFormatAndTheDestination)
{
    Start(16, 16);
    EXPECT_FALSE(pGame->TakeScreenshot("shot", false, 0, 0)) << "no extension, not for the cache";
    EXPECT_FALSE(pGame->TakeScreenshot("shot.png", false, 0, 0));
    EXPECT_FALSE(pGame->TakeScreenshot("shot.png", true, 0, 0));
    EXPECT_TRUE(aSaved.empty());
    EXPECT_TRUE(aCached.empty());

    ASSERT_TRUE(pGame->TakeScreenshot("shot", true, 0, 0));
    ASSERT_EQ(1u, aCached.size());
    // The name had no extension, so the cache falls back to TGA. The name is searched for, not
    // compared, which allows other text around it.
    EXPECT_NE(std::string::npos, aCached[0].sName.find("shot.tga")) << aCached[0].sName;
    uint32 w = 0, h = 0;
    EXPECT_EQ(aPattern, DecodeTGA(aCached[0].aBytes, w, h));
    ASSERT_TRUE(pGame->TakeScreenshot("view.bmp", true, 0, 0));
    EXPECT_NE(std::string::npos, aCached[1].sName.find("view.bmp")) << aCached[1].sName;
    EXPECT_TRUE(aSaved.empty()) << "the cache, not the player file";

    // Without the player-file callback nothing is taken, for the cache too.
    pGame->SetPlayerFileSaveCallback(nullptr, nullptr);
    EXPECT_FALSE(pGame->TakeScreenshot("shot", true, 0, 0));
    // Still the two entries from above, so the refused call wrote nothing.
    EXPECT_EQ(2u, aCached.size());
}

// The encoder is static and works on plain bytes, so this test needs neither the fixture nor a
// context.
TEST(GameScreenshotBMP, RowsArePaddedToFourBytes)
{
    // Two rows of three RGB pixels take 9 bytes each. Padded to 12 they make 24 bytes of image and
    // a 78-byte file.
    const uint8 aPixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Buffer o;
    ASSERT_TRUE(Game::EncodeScreenshotBMP(3, 2, GFXPixelBuffer::kPixelFormatRGB, aPixels, o));
    ASSERT_EQ(54u + 24, o.GetSize());
    const uint8* p = o.GetData();
    // Header fields are little-endian and not all aligned, so they are put together byte by byte.
    auto U32 = [&](int i)
    { return (uint32)p[i] | (uint32)p[i + 1] << 8 | (uint32)p[i + 2] << 16 | (uint32)p[i + 3] << 24; };
    EXPECT_EQ(78u, U32(2));
    EXPECT_EQ(54u, U32(10));
    EXPECT_EQ(40u, U32(14));
    EXPECT_EQ(3u, U32(18));
    EXPECT_EQ(2u, U32(22));
    EXPECT_EQ(24, p[28]);
    EXPECT_EQ(24u, U32(34));
    // Red and blue change places, so 1, 2, 3 becomes 3, 2, 1, and three zero bytes end each row.
    // The row order is unchanged.
    const uint8 aRows[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0};
    EXPECT_EQ(0, memcmp(aRows, p + 54, 24));

    // A buffer already in blue-green-red order is written as it is.
    ASSERT_TRUE(Game::EncodeScreenshotBMP(3, 2, GFXPixelBuffer::kPixelFormatBGR, aPixels, o));
    // Only the first row is compared, because padding separates it from the second. The Buffer is
    // reused: had the encoder appended to it, offset 54 would still hold the 3, 2, 1 of the first
    // call.
    EXPECT_EQ(0, memcmp(aPixels, o.GetData() + 54, 9));
}

} // namespace
