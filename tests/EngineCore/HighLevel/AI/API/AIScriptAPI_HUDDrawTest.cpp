// The hud bindings of lists, progress bars, the text shadow, movies, pixel
// maps and render maps seen on screen: the user's tree, set up through the
// slots from a real AI call, drawn by the renderer's HUD pass in the
// offscreen ES 1.1 context at 128 x 128 (1024 x 1024 for the shadow) and
// read back. The HUD draws colours twice as bright (128 is full), so the
// colours given stay below 128.
#include "HUDBindingTestSupport.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include "support/EngineAllocations.h"

#include <GLES/gl.h>

#include <cstdlib>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

// Checks what the hud bindings put on screen, not just what they store. A test sets up components
// inside Run, calls Frame to draw the tree and copy the picture into aPixels, and then asks Near
// about single pixels. Changes need another Run and another Frame before they can be seen, and a
// handle has to be made again in each Run from the element in pTree. Sample points lie well inside
// an area or a few pixels to either side of an edge, so that rounding at the edge does not matter.
struct RGB
{
    int r, g, b;
};

class HUDDrawBindingTest : public HUDBindingTest
{
protected:
    // The surface size is handed to the base class in the constructor, which gtest runs before
    // SetUp.
    explicit HUDDrawBindingTest(int iSide = 128) : kSide(iSide) { iSurfaceSide = iSide; }

    // One frame of the user's tree over the clear colour, read back.
    void Frame(RGB c = {0, 0, 0})
    {
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
        RendererHUDManager* pHUD = Kernel::GetInstance()->GetMainRenderer()->GetHUDManager();
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pHUD->DrawTree(pTree);
        pHUD->Draw(true);
        pDevice->EndScene();
        // Four bytes a pixel, as GL_RGBA with unsigned bytes delivers them. A row is a multiple of
        // four bytes long, so the default pack alignment of GL adds no padding between rows.
        aPixels.assign((size_t)kSide * kSide * 4, 0);
        glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, aPixels.data());
    }
    // Pixel (x, y), row 0 at the bottom.
    const uint8_t* At(int x, int y) const { return &aPixels[((size_t)y * kSide + x) * 4]; }
    ::testing::AssertionResult Near(int x, int y, RGB c, int t = 3) const
    {
        const uint8_t* p = At(x, y);
        if (std::abs(p[0] - c.r) <= t && std::abs(p[1] - c.g) <= t && std::abs(p[2] - c.b) <= t)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << ColourText(p) << ", not ("
                                             << c.r << ", " << c.g << ", " << c.b << ")";
    }
    // A component covering the whole viewport, without colours of its own.
    ScriptValue FullScreen(HUDElement::Type eKind)
    {
        const ScriptValue c = NewComponent(eKind);
        Call0(Slot::hud_setComponentPosition, {c, N(50), N(50)});
        Call0(Slot::hud_setComponentSize, {c, N(100), N(100)});
        Call0(Slot::hud_setComponentBackgroundColor, {c, N(0), N(0), N(0), N(0)});
        Call0(Slot::hud_setComponentBorderColor, {c, N(0), N(0), N(0), N(0)});
        return c;
    }

    const int kSide;
    // Holds the last frame read back, row by row from the bottom. At and Near need at least one
    // Frame before them.
    std::vector<uint8_t> aPixels;
};

// The text shadow's offset is a few thousandths of the screen: a pixel or
// two at this size.
class HUDShadowDrawBindingTest : public HUDDrawBindingTest
{
protected:
    HUDShadowDrawBindingTest() : HUDDrawBindingTest(1024) {}
};

} // namespace

// Four rows of 25 percent fill the height exactly, so each row is 32 pixels high. Row 2 would be
// red as an even row; the selection must win over that.
TEST_F(HUDDrawBindingTest, AListDrawsEvenOddAndSelectedRowsInTheirColours)
{
    Run(
        [&]
        {
            const ScriptValue l = FullScreen(HUDElement::kTypeList);
            for (int i = 0; i < 4; i++) Call1(Slot::hud_addListItem, {l, T("")});
            Call0(Slot::hud_setListItemsHeight, {l, N(25)});
            Call0(Slot::hud_setListItemsBackgroundColorEven, {l, N(100), N(0), N(0), N(255)});
            Call0(Slot::hud_setListItemsBackgroundColorOdd, {l, N(0), N(100), N(0), N(255)});
            Call0(Slot::hud_setListItemsBackgroundColorSelected, {l, N(0), N(0), N(100), N(255)});
            // The thumb covers the whole track: the rows fit.
            Call0(Slot::hud_setListScrollBarForegroundColor, {l, N(60), N(60), N(60), N(255)});
            // 25 percent of 128 is 32 pixels, so the bar starts at x = 96 and the row samples at
            // 4, 48 and 90 stay clear of it.
            Call0(Slot::hud_setListVerticalScrollBarWidth, {l, N(25)});
            Call0(Slot::hud_selectListItemAt, {l, N(2), B(true)});
        });
    Frame();
    // Rows of 32 pixels from the top; the scroll bar takes the right quarter.
    const RGB aRows[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {0, 200, 0}};
    for (int i = 0; i < 4; i++)
        for (int x : {4, 48, 90}) EXPECT_TRUE(Near(x, kSide - 16 - 32 * i, aRows[i])) << "row " << i;
    EXPECT_TRUE(Near(120, 64, {120, 120, 120})) << "the scroll bar";
}

// 128 of 255 is just over half: 128 / 255 * 128 pixels is about 64.3. The samples at 60 and 68
// stand on either side of that edge, and three heights show that it is upright.
TEST_F(HUDDrawBindingTest, AProgressBarOfType0At128LightsItsLeftHalf)
{
    ScriptValue bar;
    Run(
        [&]
        {
            bar = FullScreen(HUDElement::kTypeProgress);
            Call0(Slot::hud_setComponentBackgroundColor, {bar, N(255), N(255), N(255), N(255)});
            Call0(Slot::hud_setProgressValue, {bar, N(128)});
        });
    Frame();
    for (int y : {4, 64, 124})
    {
        EXPECT_TRUE(Near(4, y, {255, 255, 255}));
        EXPECT_TRUE(Near(60, y, {255, 255, 255}));
        EXPECT_TRUE(Near(68, y, {0, 0, 0}));
        EXPECT_TRUE(Near(124, y, {0, 0, 0}));
    }
    // Type 2 fills from the bottom; 256 is 0, an empty bar.
    Run([&] { Call0(Slot::hud_setProgressType, {Handle(pTree->GetElementAt(0)), N(2)}); });
    Frame();
    EXPECT_TRUE(Near(100, 60, {255, 255, 255}));
    EXPECT_TRUE(Near(100, 68, {0, 0, 0}));
    Run([&] { Call0(Slot::hud_setProgressValue, {Handle(pTree->GetElementAt(0)), N(256)}); });
    Frame();
    EXPECT_TRUE(Near(64, 4, {0, 0, 0}));
}

// A secure edit shows a star a character: the stars of the longest text an
// edit takes are written once, in one go. A star at a time, every frame,
// copied the text into a longer string for each character: gigabytes a
// frame, and seconds.
TEST_F(HUDDrawBindingTest, ASecureEditOfTheLongestTextWritesItsStarsOnce)
{
    Run(
        [&]
        {
            const ScriptValue e = FullScreen(HUDElement::kTypeEdit);
            Call0(Slot::hud_setEditTextMaxLength, {e, N(65535)});
            // The temporary string lives until the end of this statement, so its text is still
            // there while the call runs.
            Call0(Slot::hud_setEditText, {e, T(std::string(65534, 'x').c_str())});
            Call0(Slot::hud_setEditSecure, {e, B(true)});
            // A text cut short would make the frames cheap and the limit below meaningless, so the
            // full length is checked first.
            ASSERT_EQ(65534u, Component(e)->sText.GetCharCount());
        });
    for (int i = 0; i < 2; i++)
    {
        // A new counter for each frame, so the second frame is measured by itself and cannot hide
        // behind the first. The limit is 4 MiB, 64 bytes a character; growing a string star by
        // star would copy about 65534 * 65535 / 2 bytes, over 2 GB.
        QelTest::EngineAllocations oAllocations;
        Frame();
        // The text's glyph lists and the stars, a few times the text.
        EXPECT_LT(oAllocations.GetAllocated(), 64 * 65536) << "frame " << i;
    }
}

// Draws the same letter without and with a shadow over a mid grey. On that grey the shadow is
// darker and the text lighter, so the two can be told apart by brightness alone.
TEST_F(HUDShadowDrawBindingTest, TheDefaultTextShadowDarkensPixelsBelowAndRightOfTheText)
{
    Run(
        [&]
        {
            const ScriptValue c = FullScreen(HUDElement::kTypeLabel);
            Call0(Slot::hud_setLabelText, {c, T("H")});
            Call0(Slot::hud_setLabelTextHeight, {c, N(80)});
            Call0(Slot::hud_setComponentForegroundColor, {c, N(255), N(255), N(255), N(255)});
            ASSERT_EQ("true", Show(Call1(Slot::hud_setDefaultFont, {User(), T("Sans")}))) << oLog.Problems();
        });
    const RGB oGrey = {128, 128, 128};
    // Pixels darker than the grey, and the centres of the dark and the
    // white ones.
    struct Count
    {
        int iDark = 0, iWhite = 0;
        double fDarkX = 0, fDarkY = 0, fWhiteX = 0, fWhiteY = 0;
    };
    // Sums the coordinates of the dark and the white pixels; the centres come later, by dividing
    // by the counts. The grey of 128 falls between the two limits and counts as neither.
    const auto Measure = [&]
    {
        Count o;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                const uint8_t* p = At(x, y);
                if (p[0] < 112 && p[1] < 112 && p[2] < 112)
                {
                    o.iDark++;
                    o.fDarkX += x;
                    o.fDarkY += y;
                }
                if (p[0] > 240)
                {
                    o.iWhite++;
                    o.fWhiteX += x;
                    o.fWhiteY += y;
                }
            }
        return o;
    };
    Frame(oGrey);
    const Count oPlain = Measure();
    // Makes sure that there is text to cast a shadow. With a missing glyph, the count of zero dark
    // pixels would prove nothing.
    ASSERT_GT(oPlain.iWhite, 2000) << "the text is drawn";
    EXPECT_EQ(0, oPlain.iDark);

    Run([&] { Call0(Slot::hud_setDefaultTextShadowColor, {User(), N(0), N(0), N(0), N(128)}); });
    Frame(oGrey);
    const Count oShadow = Measure();
    ASSERT_GT(oShadow.iDark, 200) << "the shadow darkens the grey";
    // The shadow may touch some edge pixels of the letter, so the white count may differ by a
    // tenth.
    EXPECT_NEAR(oPlain.iWhite, oShadow.iWhite, oPlain.iWhite / 10) << "the text stays on top";
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++)
        {
            // A quarter of black leaves 128 * 0.75 = 96, midway between the limits of 80 and 112.
            // A darker pixel would mean a shadow that is too strong or drawn twice.
            if (At(x, y)[0] < 112)
            {
                ASSERT_GT(At(x, y)[0], 80) << "a quarter of black over grey, at " << x << ", " << y;
            }
        }
    // The counts were checked to be above zero, so the divisions hold. Row 0 is at the bottom, so
    // a smaller y means lower on the screen.
    EXPECT_GT(oShadow.fDarkX / oShadow.iDark, oShadow.fWhiteX / oShadow.iWhite) << "to the right";
    EXPECT_LT(oShadow.fDarkY / oShadow.iDark, oShadow.fWhiteY / oShadow.iWhite) << "and below";
}

TEST_F(HUDDrawBindingTest, AMovieComponentShowsItsClipThroughItsColourKey)
{
    // Two frames a second apart: pure red, then a dark red 175 steps away.
    QelMedia::ClipRecipe oRecipe;
    oRecipe.iFrameCount = 2;
    oRecipe.iFpsNumerator = 1;
    oRecipe.aColours = {0xFF0000, 0x500000};
    oRecipe.iAudioRate = 0;
    const std::string sPath = "file://" + oTree.Path("two.ogg");
    oTree.Write("two.ogg", MakeClip(oRecipe));
    // Borrowed from the component, which holds the only reference. It must not be used once
    // another clip has been set, as the movie may be gone by then.
    MOVMovie* pMovie = nullptr;
    Run(
        [&]
        {
            const ScriptValue m = FullScreen(HUDElement::kTypeMovie);
            // A component of another kind: setting a colour key through it changes nothing, and
            // the playback getters answer 0.
            const ScriptValue label = NewComponent(HUDElement::kTypeLabel);
            EXPECT_EQ("true", Show(Call1(Slot::hud_setMovieExternalClip, {m, T(sPath.c_str())})))
                << oLog.Problems();
            pMovie = Component(m)->pMovie;
            ASSERT_NE(nullptr, pMovie);
            EXPECT_EQ(1, pMovie->GetRefCount()) << "the component's alone";

            // 40000 - 65536 is -25536, and a negative tolerance sets no key. The sign is looked at
            // before the number is cut to a byte, as the low byte of 40000 alone would be 64. 300
            // is positive and becomes 44.
            Call0(Slot::hud_setMovieTransparentColor, {m, N(255), N(0), N(0), N(40000)});
            EXPECT_FALSE(pMovie->GetFlags() & MOVMovie::kFlagColorKey) << "40000 is negative in 16 bits";
            Call0(Slot::hud_setMovieTransparentColor, {label, N(255), N(0), N(0), N(10)});
            EXPECT_FALSE(pMovie->GetFlags() & MOVMovie::kFlagColorKey);
            Call0(Slot::hud_setMovieTransparentColor, {m, N(255), N(0), N(0), N(300)});
            EXPECT_TRUE(pMovie->GetFlags() & MOVMovie::kFlagColorKey);

            Call0(Slot::hud_pauseMovie, {m});
            EXPECT_TRUE(pMovie->IsPaused());
            Call0(Slot::hud_playMovie, {m});
            EXPECT_TRUE(pMovie->IsPlaying());
            EXPECT_EQ(0.0f, Call1(Slot::hud_getMoviePlaybackCursor, {label}).fNumber);
            EXPECT_EQ(0.0f, Call1(Slot::hud_getMoviePlaybackProgress, {label}).fNumber);
        });
    // The ASSERT inside the callback leaves only the callback, so the pointer is checked again
    // before the test body uses it.
    ASSERT_NE(nullptr, pMovie);
    Step(pMovie, 0.0f);
    Frame({0, 255, 0});
    EXPECT_TRUE(Near(64, 64, {0, 255, 0}, 8)) << "red is within 44 of the key: the clear colour shows";

    // One second on is the second frame. Its red of 80 lies 175 steps from the key and is drawn
    // twice as bright, as 160; the wider tolerance allows for the losses of video coding.
    Step(pMovie, 1.0f);
    Frame({0, 255, 0});
    EXPECT_TRUE(Near(64, 64, {160, 0, 0}, 12)) << "the second frame is beyond 44: it shows";
    Run(
        [&]
        {
            // The tree holds the movie and the label. The movie is picked by its type, so the test
            // does not depend on the order of the elements.
            const ScriptValue m =
                Handle(pTree->GetElementAt(0)->iType == HUDElement::kTypeMovie ? pTree->GetElementAt(0)
                                                                               : pTree->GetElementAt(1));
            const float fCursor = Call1(Slot::hud_getMoviePlaybackCursor, {m}).fNumber;
            EXPECT_GE(fCursor, 1000.0f) << "milliseconds";
            EXPECT_LE(fCursor, 2000.0f);
            const float fProgress = Call1(Slot::hud_getMoviePlaybackProgress, {m}).fNumber;
            EXPECT_GT(fProgress, 0.0f);
            EXPECT_LE(fProgress, 255.0f);
            EXPECT_EQ(255.0f, Call1(Slot::hud_getMovieBufferingProgress, {m}).fNumber) << "a whole file";
            // Stopping sets a request flag on the movie, and that flag is what is checked here.
            Call0(Slot::hud_stopMovie, {m});
            EXPECT_TRUE(pMovie->GetFlags() & MOVMovie::kFlagStopRequested);

            // A name that finds nothing still takes the clip away.
            EXPECT_EQ("false", Show(Call1(Slot::hud_setMovieClip, {m, T("NoSuchClip")})));
            EXPECT_EQ(nullptr, Component(m)->pMovie);
            EXPECT_EQ("true", Show(Call1(Slot::hud_setMovieClip, {m, T("Intro")}))) << oLog.Problems();
            EXPECT_NE(nullptr, Component(m)->pMovie);
            // A name that leaves the pack's folder is refused outright.
            for (const char* pName : {"../Intro", "/tmp/Intro", "Movies/../../Intro"})
            {
                EXPECT_EQ("false", Show(Call1(Slot::hud_setMovieClip, {m, T(pName)}))) << pName;
                EXPECT_EQ(nullptr, Component(m)->pMovie) << pName;
                EXPECT_EQ(1, oLog.Count('W', std::string("Refused resource name '") + pName +
                                                 "': it leaves its folder"));
            }
            // Loads a clip again, so that the empty name has something to take away. For a pack
            // clip the empty name means clearing and answers true; for an external clip it is
            // simply a failure.
            EXPECT_EQ("true", Show(Call1(Slot::hud_setMovieClip, {m, T("Intro")}))) << oLog.Problems();
            EXPECT_EQ("true", Show(Call1(Slot::hud_setMovieClip, {m, T("")})));
            EXPECT_EQ(nullptr, Component(m)->pMovie);
            EXPECT_EQ("false", Show(Call1(Slot::hud_setMovieExternalClip, {m, T("")})));
            EXPECT_EQ("false", Show(Call1(Slot::hud_setMovieClip, {Nil(), T("Intro")})));
        });
}

TEST_F(HUDDrawBindingTest, PixelMapAndRenderMapComponentsDrawTheirMaps)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // The factory's own pixel maps, not the resource tests' stand-in.
    ResourceFactoryTestAccess::SetCreateFunction(*pFactory, Resource::kTypePixelMap,
                                                 []
                                                 {
                                                     GFXPixelMap* p = nullptr;
                                                     return GFXPixelMap::Create(&p)
                                                                ? static_cast<Resource*>(p)
                                                                : nullptr;
                                                 });
    // The test keeps this reference beside the one the component will take, and gives it back in
    // the second Run at a moment that matters.
    GFXPixelMap* pPixels = static_cast<GFXPixelMap*>(
        pFactory->CreatePersistantResource(Resource::kTypePixelMap, String("Canvas")));
    ASSERT_NE(nullptr, pPixels);
    // The size is set before the lock, and pixels are written only between Lock and Unlock.
    ASSERT_TRUE(pPixels->Resize(16, 16));
    ASSERT_TRUE(pPixels->Lock());
    for (uint16 y = 0; y < 16; y++)
        for (uint16 x = 0; x < 16; x++) pPixels->SetPixel(x, y, GFXColor::FromBytes(100, 0, 100, 255));
    pPixels->Unlock();

    GFXRenderMap* pMap = static_cast<GFXRenderMap*>(
        pFactory->CreatePersistantResource(Resource::kTypeRenderMap, String("Screen")));
    ASSERT_NE(nullptr, pMap);
    pMap->SetDesiredWidth(32);
    pMap->SetDesiredHeight(32);
    ASSERT_TRUE(pMap->AdjustSizeToDesiredSize());
    GFXTexture* pTexture = pMap->GetColorTexture();
    // The buffer that follows has four bytes a texel and takes its size from the texture, so the
    // format and the width are checked before anything is copied.
    ASSERT_TRUE(pTexture && pTexture->iWidth && pTexture->GetTexelSize() == 4);
    const std::vector<uint8_t> aGreen = [&]
    {
        std::vector<uint8_t> a((size_t)pTexture->iWidth * pTexture->iHeight * 4);
        for (size_t i = 0; i < a.size(); i += 4) a[i] = 0, a[i + 1] = 100, a[i + 2] = 0, a[i + 3] = 255;
        return a;
    }();
    ASSERT_TRUE(pTexture->UpdateData(aGreen.data(), 0, 0, 0, 0, 1));

    Run(
        [&]
        {
            // Centred on 25 percent with a width of 50, this one covers the left half, x from 0 to
            // 63, and the render map beside it the right half. The samples at 32 and 96 are the
            // middles.
            const ScriptValue a = FullScreen(HUDElement::kTypePixelMap);
            Call0(Slot::hud_setComponentSize, {a, N(50), N(100)});
            Call0(Slot::hud_setComponentPosition, {a, N(25), N(50)});
            const ScriptValue b = FullScreen(HUDElement::kTypeRenderMap);
            Call0(Slot::hud_setComponentSize, {b, N(50), N(100)});
            Call0(Slot::hud_setComponentPosition, {b, N(75), N(50)});
            for (const ScriptValue& c : {a, b})
            {
                Call0(Slot::hud_setComponentForegroundColor, {c, N(255), N(255), N(255), N(255)});
                EXPECT_EQ("nil", Show(Call1(Slot::hud_getPixelMap, {c})));
                EXPECT_EQ("\"\"", Show(Call1(Slot::hud_getPixelMapName, {c})));
            }
            Call0(Slot::hud_setPixelMap, {a, T("Canvas")});
            Call0(Slot::hud_setRenderMap, {b, T("Screen")});
            // A name that finds no map leaves the component with the one it had, as the name read
            // back below shows.
            Call0(Slot::hud_setRenderMap, {b, T("NoSuchMap")});
            EXPECT_EQ("\"Canvas\"", Show(Call1(Slot::hud_getPixelMapName, {a})));
            EXPECT_EQ("\"Screen\"", Show(Call1(Slot::hud_getRenderMapName, {b})));
            const ScriptValue h = Call1(Slot::hud_getPixelMap, {a});
            EXPECT_EQ(pPixels, Named(h, AIStack::kHandlePixelMap));
        });
    Frame();
    EXPECT_TRUE(Near(32, 64, {200, 0, 200}, 4)) << "the pixel map";
    EXPECT_TRUE(Near(96, 64, {0, 200, 0}, 4)) << "the render map";

    // Emptied, the components show no map. A handle on a map the component
    // held last stops resolving as the map goes.
    Run(
        [&]
        {
            HUDElement* pA = nullptr;
            HUDElement* pB = nullptr;
            // With just two elements in the tree, whatever is not the pixel map component must be
            // the render map one.
            for (uint32 i = 0; i < pTree->GetElementCount(); i++)
                (pTree->GetElementAt(i)->iType == HUDElement::kTypePixelMap ? pA : pB) =
                    pTree->GetElementAt(i);
            ASSERT_TRUE(pA && pB);
            const ScriptValue h = Call1(Slot::hud_getPixelMap, {Handle(pA)});
            Call0(Slot::hud_setRenderMap, {Handle(pB), T("")});
            // The test's reference goes first, which leaves the component with the last one.
            // Emptying the component then destroys the map, and the handle h must stop resolving.
            // In the other order the map would still be alive at that check.
            pPixels->Release();
            Call0(Slot::hud_setPixelMap, {Handle(pA), T("")});
            EXPECT_EQ(nullptr, Named(h, AIStack::kHandlePixelMap));
            EXPECT_EQ("nil", Show(Call1(Slot::hud_getPixelMap, {Handle(pA)})));
        });
    Frame();
    EXPECT_TRUE(Near(32, 64, {255, 255, 255})) << "without a map, the foreground colour alone";
    EXPECT_TRUE(Near(96, 64, {255, 255, 255}));
    // The render map outlived its component's use of it through this reference, which is given
    // back once the last frame has been drawn.
    pMap->Release();
}
