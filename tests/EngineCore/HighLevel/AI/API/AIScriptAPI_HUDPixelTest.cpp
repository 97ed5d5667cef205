// The hud bindings seen on screen: the game's "Game" HUD from the shipped
// pack, instantiated, positioned, coloured and faded through the bindings,
// drawn by the renderer in the offscreen ES 1.1 context at 1024 x 768 and
// 768 x 1024; each component's box read back where its percentages put it,
// in its colour; and the corners the screen-space bindings give for nested
// containers with the aspect flag, against the drawn pixels.
#include "HUDBindingTestSupport.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cstdlib>

using namespace Torvane::EngineCore;
using namespace QelTest;
using namespace QelTest::HUDBinding;

namespace
{

struct Size
{
    int w, h;
};

struct Colour
{
    int r, g, b;
    bool Near(const unsigned char* p, int t = 2) const
    {
        return std::abs(p[0] - r) <= t && std::abs(p[1] - g) <= t && std::abs(p[2] - b) <= t;
    }
};

// The pixel box of one colour: columns and rows, bottom row 0.
struct Box
{
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
    float CentreX() const { return (x0 + x1 + 1) * 0.5f; }
    float CentreY() const { return (y0 + y1 + 1) * 0.5f; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

// A user of a game over the shipped pack on a kernel that draws into an
// offscreen surface of the parameter's size, with the main renderer's HUD
// manager.
class HUDPixelBindingTest : public ::testing::TestWithParam<Size>
{
protected:
    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }

    void SetUp() override
    {
        W = GetParam().w;
        H = GetParam().h;
        ASSERT_TRUE(SuitePack::Built());
        ASSERT_TRUE(oGL.Open(W, H)) << "no offscreen OpenGL ES 1.1 context";
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        bStarted = true;
        ASSERT_TRUE(SuitePack::Mount());
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, (uint16)W, (uint16)H, false, true, 0, false, &oGL, false, false));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        ASSERT_NE(nullptr, pKernel->GetMainRenderer());
        pHUD = pKernel->GetMainRenderer()->GetHUDManager();
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pKernel->SetCurrentGame(pGame);
        pUser = pGame->CreatePlayer(Game::kAnyPlayerID, 0, 0);
        ASSERT_NE(nullptr, pUser);
        pTree = pUser->GetHUDTree();
        pTree->SetViewport(GFXViewport());
        ASSERT_FLOAT_EQ((float)W / (float)H, pTree->GetAspectRatio());
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        if (pHUD) pHUD->Reset();
        Kernel* pKernel = Kernel::GetInstance();
        pKernel->SetCurrentGame(nullptr);
        if (pGame) pGame->Release();
        if (bStarted)
        {
            pKernel->SetMainRenderTarget(nullptr);
            pKernel->Shutdown();
        }
        oGL.Close();
    }

    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> a, int n)
    {
        return pCalls->Slot(iSlot, a, n);
    }
    ScriptValue Call1(uint32 iSlot, std::initializer_list<ScriptValue> a) { return Call(iSlot, a, 1)[0]; }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a) { pCalls->Slot0(iSlot, a); }
    ScriptValue User() { return pCalls->HandleTo(AIStack::kHandleUser, pUser); }
    ScriptValue Get(const char* pTag)
    {
        const ScriptValue v = Call1(Slot::hud_getComponent, {User(), T(pTag)});
        EXPECT_EQ("handle", Show(v)) << pTag;
        return v;
    }
    // Placed and painted in one colour without a border, fully opaque
    // unless faded.
    void Paint(const ScriptValue& c, float x, float y, float w, float h, Colour o, float fOpacity = 255)
    {
        Call0(Slot::hud_setComponentVisible, {c, B(true)});
        Call0(Slot::hud_setComponentPosition, {c, N(x), N(y)});
        Call0(Slot::hud_setComponentSize, {c, N(w), N(h)});
        Call0(Slot::hud_setComponentBackgroundColor,
              {c, N((float)o.r), N((float)o.g), N((float)o.b), N(255)});
        Call0(Slot::hud_setComponentBorderColor, {c, N(0), N(0), N(0), N(0)});
        Call0(Slot::hud_setComponentOpacity, {c, N(fOpacity)});
    }
    // Containers show nothing of their own.
    void Clear(const ScriptValue& c)
    {
        Call0(Slot::hud_setComponentBackgroundColor, {c, N(0), N(0), N(0), N(0)});
        Call0(Slot::hud_setComponentBorderColor, {c, N(0), N(0), N(0), N(0)});
    }

    void Frame()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pHUD->DrawTree(pTree);
        pHUD->Draw(true);
        pDevice->EndScene();
        aPixels.assign((size_t)W * H * 4, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, aPixels.data());
    }
    Box Find(Colour c) const
    {
        Box o;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (c.Near(&aPixels[((size_t)y * W + x) * 4]))
                {
                    o.x0 = std::min(o.x0, x);
                    o.x1 = std::max(o.x1, x);
                    o.y0 = std::min(o.y0, y);
                    o.y1 = std::max(o.y1, y);
                }
        return o;
    }
    const unsigned char* At(int x, int y) const { return &aPixels[((size_t)y * W + x) * 4]; }

    int W = 0, H = 0;
    OffscreenGL oGL;
    bool bStarted = false;
    GFXDevice* pDevice = nullptr;
    RendererHUDManager* pHUD = nullptr;
    Game* pGame = nullptr;
    GamePlayer* pUser = nullptr;
    HUDTree* pTree = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
    std::vector<unsigned char> aPixels;
};

TEST_P(HUDPixelBindingTest, TheGameHUDDrawsEachComponentWhereItsPercentagesPutItInItsColour)
{
    pCalls->Run(
        [&]
        {
            ASSERT_EQ("true", Show(Call1(Slot::hud_newTemplateInstance, {User(), T("Game"), T("Game")})));

            const auto HideChildren = [&](const ScriptValue& oContainer)
            {
                for (int i = 0, m = (int)Call1(Slot::hud_getContainerChildCount, {oContainer}).fNumber; i < m; i++)
                    Call0(Slot::hud_setComponentVisible,
                          {Call1(Slot::hud_getContainerChildAt, {oContainer, N((float)i)}), B(false)});
            };

            // Everything at the top out of sight, and the ride's HUD emptied.
            const int n = (int)Call1(Slot::hud_getComponentCount, {User()}).fNumber;
            for (int i = 0; i < n; i++)
            {
                const ScriptValue c = Call1(Slot::hud_getComponentAt, {User(), N((float)i)});
                if (Show(Call1(Slot::hud_getComponentContainer, {c})) == "nil")
                    Call0(Slot::hud_setComponentVisible, {c, B(false)});
            }
            const ScriptValue oHUD = Get("Game.INGAMEHUD");
            HideChildren(oHUD);

            // Two components at the top, one of them made aspect-invariant with
            // any image, round shape and children taken away; one inside the ride's HUD, whose
            // box is the right half of the screen's middle, faded to half.
            const ScriptValue oFader = Get("Game.Fader");
            Paint(oFader, 20, 30, 10, 10, {255, 0, 0});
            const ScriptValue oLoading = Get("Game.loading");
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentBackgroundImage, {oLoading, T("")})));
            Call0(Slot::hud_setComponentShapeType, {oLoading, N(0)});
            Call0(Slot::hud_setComponentAspectInvariant, {oLoading, B(true)});
            HideChildren(oLoading);
            Paint(oLoading, 70, 25, 10, 10, {0, 255, 0});
            Call0(Slot::hud_setComponentVisible, {oHUD, B(true)});
            Clear(oHUD);
            Call0(Slot::hud_setComponentPosition, {oHUD, N(60), N(40)});
            Call0(Slot::hud_setComponentSize, {oHUD, N(50), N(50)});
            Paint(Get("Game.timeFREEZE"), 50, 80, 20, 10, {0, 0, 255}, 128);
            Paint(Get("Game.REDBONUS"), 10, 10, 10, 20, {255, 255, 0});
            Frame();

            const float fHalfAlpha = 255.0f * 128.0f / 255.0f;
            const struct
            {
                const char* pName;
                Colour c;
                float x, y; // screen percent
                float w, h; // pixels
            } aBoxes[] = {
                {"Fader", {255, 0, 0}, 20, 30, 0.1f * W, 0.1f * H},
                // Aspect-invariant: as wide on screen as it is high.
                {"loading", {0, 255, 0}, 70, 25, 0.1f * H, 0.1f * H},
                // 60 + (50 - 50) / 2 and 40 + (80 - 50) / 2 percent.
                {"timeFREEZE", {0, 0, (int)(fHalfAlpha + 0.5f)}, 60, 55, 0.1f * W, 0.05f * H},
                // 60 + (10 - 50) / 2 and 40 + (10 - 50) / 2 percent.
                {"REDBONUS", {255, 255, 0}, 40, 20, 0.05f * W, 0.1f * H},
            };
            for (const auto& b : aBoxes)
            {
                const Box o = Find(b.c);
                ASSERT_FALSE(o.Empty()) << b.pName;
                EXPECT_NEAR(b.x * 0.01f * W, o.CentreX(), 1.0f) << b.pName;
                EXPECT_NEAR(b.y * 0.01f * H, o.CentreY(), 1.0f) << b.pName;
                EXPECT_NEAR(b.w, (float)o.Width(), 1.0f) << b.pName;
                EXPECT_NEAR(b.h, (float)o.Height(), 1.0f) << b.pName;
                EXPECT_TRUE(b.c.Near(At((int)o.CentreX(), (int)o.CentreY()), 2)) << b.pName;
            }

            // Fully faded, the component is gone from the frame.
            Call0(Slot::hud_setComponentOpacity, {oFader, N(0)});
            Frame();
            EXPECT_TRUE(Find({255, 0, 0}).Empty());
        });
}

// Containers nested two deep, the inner one aspect-invariant, with a
// picture at its top-right corner: the corners the bindings give are where
// the picture is drawn.
TEST_P(HUDPixelBindingTest, ScreenSpaceCornersFollowNestedContainersAndTheAspectFlag)
{
    pCalls->Run(
        [&]
        {
            const auto New = [&](HUDElement::Type e) {
                return Call1(Slot::hud_newComponent, {User(), N((float)e)});
            };
            const ScriptValue oOuter = New(HUDElement::kTypeContainer);
            const ScriptValue oInner = New(HUDElement::kTypeContainer);
            const ScriptValue oPicture = New(HUDElement::kTypePicture);
            for (const ScriptValue& c : {oOuter, oInner}) Clear(c);
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {oInner, oOuter})));
            ASSERT_EQ("true", Show(Call1(Slot::hud_setComponentContainer, {oPicture, oInner})));
            Call0(Slot::hud_setComponentPosition, {oOuter, N(40), N(60)});
            Call0(Slot::hud_setComponentSize, {oOuter, N(50), N(40)});
            Call0(Slot::hud_setComponentAspectInvariant, {oInner, B(true)});
            Call0(Slot::hud_setComponentSize, {oInner, N(40), N(80)});
            Paint(oPicture, 100, 100, 50, 50, {255, 0, 255});
            Frame();

            // In pixels: the outer box is 0.5 W by 0.4 H about (0.4 W, 0.6 H);
            // the inner one 0.8 of its height, 0.32 H, and, keeping its size's
            // shape on screen, half as wide, 0.16 H; the picture half of that,
            // centred on the inner box's top-right corner.
            const float fInnerRight = 0.4f * W + 0.08f * H, fInnerTop = 0.6f * H + 0.16f * H;
            const float fPercentX = 100.0f / W, fPercentY = 100.0f / H;
            const struct
            {
                uint32 iSlot;
                const ScriptValue* pComponent;
                float x, y; // pixels
            } aCorners[] = {
                {Slot::hud_getComponentScreenSpaceCenter, &oOuter, 0.4f * W, 0.6f * H},
                {Slot::hud_getComponentScreenSpaceTopRightCorner, &oOuter, 0.65f * W, 0.8f * H},
                {Slot::hud_getComponentScreenSpaceBottomLeftCorner, &oOuter, 0.15f * W, 0.4f * H},
                {Slot::hud_getComponentScreenSpaceTopRightCorner, &oInner, fInnerRight, fInnerTop},
                {Slot::hud_getComponentScreenSpaceTopLeftCorner, &oInner, 0.4f * W - 0.08f * H, fInnerTop},
                {Slot::hud_getComponentScreenSpaceBottomRightCorner, &oInner, fInnerRight,
                 0.6f * H - 0.16f * H},
                {Slot::hud_getComponentScreenSpaceCenter, &oPicture, fInnerRight, fInnerTop},
                {Slot::hud_getComponentScreenSpaceTopRightCorner, &oPicture, fInnerRight + 0.04f * H,
                 fInnerTop + 0.08f * H},
                {Slot::hud_getComponentScreenSpaceBottomLeftCorner, &oPicture, fInnerRight - 0.04f * H,
                 fInnerTop - 0.08f * H},
            };
            for (const auto& c : aCorners)
                EXPECT_TRUE(
                    NearPair(Call(c.iSlot, {*c.pComponent}, 2), c.x * fPercentX, c.y * fPercentY, 1e-3f))
                    << c.iSlot;

            const Box o = Find({255, 0, 255});
            ASSERT_FALSE(o.Empty());
            EXPECT_NEAR(fInnerRight, o.CentreX(), 1.0f);
            EXPECT_NEAR(fInnerTop, o.CentreY(), 1.0f);
            EXPECT_NEAR(0.08f * H, (float)o.Width(), 1.0f);
            EXPECT_NEAR(0.16f * H, (float)o.Height(), 1.0f);
        });
}

// Lit glyph columns of a label drawn in white with the pack's DejaVu font,
// every glyph a cell as wide as the text is high: where the runs of lit
// columns lie for each horizontal alignment (justified stretches the lines
// of a text the box cuts), and which glyphs a display range leaves.
TEST_P(HUDPixelBindingTest, AlignmentAndTheDisplayRangeShowInTheLitGlyphColumns)
{
    pCalls->Run(
        [&]
        {
            const ScriptValue c = Call1(Slot::hud_newComponent, {User(), N((float)HUDElement::kTypeLabel)});
            Clear(c);
            Call0(Slot::hud_setComponentPosition, {c, N(50), N(50)});
            Call0(Slot::hud_setComponentSize, {c, N(80), N(20)});
            Call0(Slot::hud_setComponentForegroundColor, {c, N(255), N(255), N(255), N(255)});
            ASSERT_EQ("true", Show(Call1(Slot::hud_setLabelFont, {c, T("Sans")})));
            Call0(Slot::hud_setLabelTextEncoding, {c, N(1)});
            Call0(Slot::hud_setLabelTextCase, {c, N(1)});
            Call0(Slot::hud_setLabelTextHeight, {c, N(45)});
            Call0(Slot::hud_setLabelText, {c, T("IIIIII")});

            // The label's box in pixels, and the band of its first line (at
            // the top).
            const int x0 = (int)std::lround(0.1 * W), x1 = (int)std::lround(0.9 * W);
            const int yTop = (int)std::lround(0.6 * H);
            const int yMiddle = (int)std::lround(0.6 * H - 0.46 * 0.2 * H);
            const float fCell = 0.45f * 0.2f * H;
            // Runs of columns holding ink in the rows [y0, y1).
            const auto Runs = [&](int y0, int y1)
            {
                std::vector<std::pair<int, int>> a;
                for (int x = 0; x < W; x++)
                {
                    bool bLit = false;
                    for (int y = y0; y < y1 && !bLit; y++) bLit = At(x, y)[1] > 100;
                    if (!bLit) continue;
                    if (!a.empty() && a.back().second == x - 1)
                        a.back().second = x;
                    else
                        a.push_back({x, x});
                }
                return a;
            };

            // One line: left, centred and right. The same glyphs move as
            // one: from the left edge to the right edge, centred half way.
            std::vector<std::pair<int, int>> aLine[3];
            for (int k = 0; k < 3; k++)
            {
                Call0(Slot::hud_setLabelTextAlignment, {c, N((float)k), N(1)});
                Frame();
                aLine[k] = Runs(yMiddle, yTop);
                ASSERT_EQ(6u, aLine[k].size()) << k;
            }
            const std::vector<std::pair<int, int>>&aCentred = aLine[0], &aLeft = aLine[1], &aRight = aLine[2];
            EXPECT_LT(aLeft.front().first - x0, fCell);
            EXPECT_LT(x1 - aRight.back().second, fCell);
            const int iShift = aRight[0].first - aLeft[0].first;
            EXPECT_GT(iShift, 0);
            for (size_t i = 0; i < 6; i++)
            {
                EXPECT_NEAR(aLeft[i].first + iShift, aRight[i].first, 1) << i;
                EXPECT_NEAR(aLeft[i].second + iShift, aRight[i].second, 1) << i;
                EXPECT_NEAR(aLeft[i].first + 0.5f * iShift, aCentred[i].first, 1) << i;
            }

            // Glyphs 2, 3 and 4 of the same layout, and no other.
            Call0(Slot::hud_setLabelTextAlignment, {c, N(0), N(1)});
            Call0(Slot::hud_setLabelTextDisplayRange, {c, N(2), N(5)});
            Frame();
            const auto aRange = Runs(yMiddle, yTop);
            ASSERT_EQ(3u, aRange.size());
            for (int i = 0; i < 3; i++)
            {
                EXPECT_NEAR(aCentred[(size_t)i + 2].first, aRange[(size_t)i].first, 1);
                EXPECT_NEAR(aCentred[(size_t)i + 2].second, aRange[(size_t)i].second, 1);
            }
            Call0(Slot::hud_setLabelTextDisplayRange, {c, N(0), N(65535)});

            // Justified: a text the box cuts has its lines stretched to the
            // label's width; one that fits is laid out as a left-aligned one.
            const std::string sWords = "II II II II II II II II II II II II II II II II II II II II";
            const std::string sFits = "II II";
            for (const std::string& sText : {sWords, sFits})
            {
                Call0(Slot::hud_setLabelText, {c, T(sText.c_str())});
                std::vector<std::pair<int, int>> aFirst[2];
                for (int k = 0; k < 2; k++)
                {
                    Call0(Slot::hud_setLabelTextAlignment, {c, N(k ? 3.0f : 1.0f), N(1)});
                    Frame();
                    aFirst[k] = Runs(yMiddle, yTop);
                    ASSERT_FALSE(aFirst[k].empty()) << k;
                }
                // Both start at the left edge (a stretched cell moves its
                // glyph a little).
                EXPECT_NEAR(aFirst[0].front().first, aFirst[1].front().first, 0.1f * fCell) << sText;
                ASSERT_EQ(aFirst[0].size(), aFirst[1].size()) << sText;
                if (sText == sWords)
                {
                    // The last glyph in the last (stretched) cell of the width.
                    EXPECT_LT(x1 - aFirst[1].back().second, 1.5f * fCell) << "stretched to the right edge";
                    EXPECT_GT(aFirst[1].back().second, aFirst[0].back().second + 2) << "wider than left-aligned";
                }
                else
                {
                    EXPECT_EQ(aFirst[0], aFirst[1]) << "not cut: not stretched";
                }
            }
        });
}

INSTANTIATE_TEST_SUITE_P(Screens, HUDPixelBindingTest, ::testing::Values(Size{1024, 768}, Size{768, 1024}),
                         [](const ::testing::TestParamInfo<Size>& i)
                         { return std::to_string(i.param.w) + "x" + std::to_string(i.param.h); });

} // namespace
