// The HUD pass in the offscreen ES 1.1 context: the frame's queues, the test
// that lets a frame skip its 3D pass, and the elements of a tree drawn and
// read back as pixels (boxes, opacity, culling, progress, slider, list rows,
// icons, texts over DejaVu Sans), and the trees' off-screen outputs drawn
// through a framebuffer object and through the copy path.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Pixel
{
    int r, g, b;
    bool Near(Pixel o, int t = 2) const
    {
        return std::abs(r - o.r) <= t && std::abs(g - o.g) <= t && std::abs(b - o.b) <= t;
    }
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& o, const Pixel& c)
{
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const Pixel kBlack = {0, 0, 0};
const Pixel kRed = {255, 0, 0};
const Pixel kGreen = {0, 255, 0};

// A frame of its own size, with the kernel started on it, a tree of the
// test's elements, and the main renderer's HUD manager.
class RendererHUDTest : public ::testing::Test
{
public:
    // Public: the tables' builders make the elements.
    void SetUp() override { Start(128, 128); }
    void TearDown() override { Stop(); }

    void Start(int w, int h)
    {
        iWidth = w;
        iHeight = h;
        ASSERT_TRUE(oGL.Open(w, h)) << "no offscreen OpenGL ES 1.1 context";
        Kernel* pKernel = Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
        bStarted = true;
        pKernel->SetWorkPath(String(oFolder.Path().c_str()));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, (uint16)w, (uint16)h, false, true, 0, false, &oGL, false, false));
        pKernel->SetMainRenderTarget(pDevice->GetMainRenderTarget());
        ASSERT_NE(nullptr, pKernel->GetMainRenderer());
        pHUD = pKernel->GetMainRenderer()->GetHUDManager();
        ASSERT_NE(nullptr, pHUD);
        ASSERT_TRUE(QEL_ALLOC(pTree, true, 0));
    }
    void Stop()
    {
        if (pHUD) pHUD->Reset();
        if (pTree) pTree->Release();
        pTree = nullptr;
        for (RefCounter* p : aHeld) p->Release();
        aHeld.clear();
        if (bStarted)
        {
            Kernel::GetInstance()->SetMainRenderTarget(nullptr);
            Kernel::GetInstance()->Shutdown();
        }
        bStarted = false;
        pHUD = nullptr;
        oGL.Close();
    }
    void Restart(int w, int h)
    {
        Stop();
        Start(w, h);
    }

    // A root of the kind over the box, in the background colour, without a
    // border.
    HUDElement* Make(uint8 iKind, Vector2 vPosition, Vector2 vSize, uint32 iBackground = 0xFF0000FFu)
    {
        HUDElement* p = pTree->CreateElement(iKind, nullptr);
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        p->vPosition = vPosition;
        p->SetSize(vSize);
        p->cBackgroundColor = GFXColor(iBackground);
        p->cBorderColor = GFXColor(0x00000000u);
        return p;
    }
    // A texture of one colour, held by the fixture.
    GFXTexture* Solid(uint32 iRGBA, uint8 iFormat = 3)
    {
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        std::vector<uint8> a;
        const int n = iFormat == 3 ? 4 : 3;
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < n; k++) a.push_back((uint8)(iRGBA >> (24 - 8 * k)));
        EXPECT_TRUE(p->CreateFromMemory(iFormat, 0, 0, 2, 2, a.data(), iFormat, GFXColor()));
        aHeld.push_back(p);
        return p;
    }
    GFXFont* Sans()
    {
        GFXFont* p = nullptr;
        EXPECT_TRUE(GFXFont::Create(GFXFont::kFontTypeDynamic, &p));
        p->DynamicFontSetPreferredTextureSize(256);
        EXPECT_TRUE(p->DynamicFontImportData(String(kDejaVuSans))) << "needs fonts-dejavu-core";
        aHeld.push_back(p);
        return p;
    }

    // One frame of the HUD over a cleared target: the tree queued, drawn
    // and released as the frame pass does.
    void Frame(Pixel cClear = kBlack)
    {
        glClearColor(cClear.r / 255.0f, cClear.g / 255.0f, cClear.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pHUD->DrawTree(pTree);
        pHUD->Draw(true);
        pDevice->EndScene();
    }
    std::vector<Pixel> Read() const
    {
        std::vector<unsigned char> a((size_t)iWidth * iHeight * 4);
        glReadPixels(0, 0, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        std::vector<Pixel> o;
        for (size_t i = 0; i < a.size(); i += 4) o.push_back(Pixel{a[i], a[i + 1], a[i + 2]});
        return o;
    }
    static Pixel At(int x, int y)
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(x, y, a);
        return Pixel{a[0], a[1], a[2]};
    }
    // Pixels near the colour, in the rectangle [x0, x1) x [y0, y1) (the
    // whole frame by default).
    int Count(Pixel c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1, int t = 2) const
    {
        if (x1 < 0) x1 = iWidth;
        if (y1 < 0) y1 = iHeight;
        const std::vector<Pixel> a = Read();
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (a[(size_t)y * iWidth + x].Near(c, t)) n++;
        return n;
    }
    // Pixels of the rectangle whose red is above 100: glyphs over black.
    int Bright(int x0, int y0, int x1, int y1) const
    {
        const std::vector<Pixel> a = Read();
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += a[(size_t)y * iWidth + x].r > 100;
        return n;
    }
    // The lowest and highest column that shows the colour on a row; -1 for
    // none.
    std::pair<int, int> Columns(Pixel c, int y) const
    {
        std::pair<int, int> o(-1, -1);
        for (int x = 0; x < iWidth; x++)
            if (At(x, y).Near(c))
            {
                if (o.first < 0) o.first = x;
                o.second = x;
            }
        return o;
    }

    int iWidth = 0, iHeight = 0;
    QelTest::OffscreenGL oGL;
    QelTest::TempTree oFolder;
    bool bStarted = false;
    GFXDevice* pDevice = nullptr;
    RendererHUDManager* pHUD = nullptr;
    HUDTree* pTree = nullptr;
    std::vector<RefCounter*> aHeld;
};

//------------------------------------------------------------------------------
// Queues and coverage
//------------------------------------------------------------------------------
TEST_F(RendererHUDTest, OnlyAnOpaquePlainRectangleOverTheWholeScreenCoversIt)
{
    struct Case
    {
        const char* pName;
        void (*Change)(HUDElement&, RendererHUDTest&);
        bool bCovered;
    };
    const Case aCases[] = {
        {"opaque (2, 2) at the centre", [](HUDElement&, RendererHUDTest&) {}, true},
        {"an opaque image (RGB)",
         [](HUDElement& e, RendererHUDTest& t) { e.SetBackgroundImage(t.Solid(0xFFFFFFFF, 1)); }, true},
        {"larger and off centre",
         [](HUDElement& e, RendererHUDTest&)
         {
             e.vPosition = Vector2(0.5f, 0);
             e.SetSize(Vector2(3, 2));
         },
         true},
        {"opacity 254", [](HUDElement& e, RendererHUDTest&) { e.SetOpacity(254); }, false},
        {"round rectangle",
         [](HUDElement& e, RendererHUDTest&) { e.iShape = HUDElement::kShapeRoundRectangle; }, false},
        {"background alpha 254",
         [](HUDElement& e, RendererHUDTest&) { e.cBackgroundColor = GFXColor(0xFF0000FEu); }, false},
        {"image in pixel format 3",
         [](HUDElement& e, RendererHUDTest& t) { e.SetBackgroundImage(t.Solid(0xFFFFFFFF, 3)); }, false},
        {"aspect invariant",
         [](HUDElement& e, RendererHUDTest&) { e.iFlags |= HUDElement::kFlagAspectInvariant; }, false},
        {"opacity wave", [](HUDElement& e, RendererHUDTest&) { e.SetOpacityWaveMod(0, 1, 0, 0, 0); }, false},
        {"hidden", [](HUDElement& e, RendererHUDTest&) { e.SetVisible(false); }, false},
        {"1.99 wide", [](HUDElement& e, RendererHUDTest&) { e.SetSize(Vector2(1.99f, 2)); }, false},
        {"shifted off the bottom edge",
         [](HUDElement& e, RendererHUDTest&) { e.vPosition = Vector2(0, 0.01f); }, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* p = Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2));
        ASSERT_NE(nullptr, p);
        c.Change(*p, *this);
        EXPECT_FALSE(pHUD->IsEntireScreenCovered()) << "no tree queued";
        pHUD->DrawTree(pTree);
        EXPECT_EQ(c.bCovered, pHUD->IsEntireScreenCovered());
        pHUD->EmptyQueries();
        pTree->DestroyElement(p);
    }
}

TEST_F(RendererHUDTest, ATreeQueuedTwiceIsHeldOnceAndTheLastDrawReleasesEverything)
{
    Make(HUDElement::kTypePicture, Vector2(-0.5f, 0), Vector2(1, 2));
    GFXFont* pFont = Sans();
    const int32 iTreeRefs = pTree->GetRefCount(), iFontRefs = pFont->GetRefCount();

    pHUD->DrawTree(pTree);
    pHUD->DrawTree(pTree);
    pHUD->DrawTree(nullptr);
    pHUD->DrawText(Vector2(0.1f, -0.25f), Vector2(0.9f, 0.25f), "Hi", pFont, 0);
    ASSERT_EQ(1u, pHUD->GetQueuedTrees().GetCount());
    EXPECT_EQ(iTreeRefs + 1, pTree->GetRefCount());
    EXPECT_EQ(iFontRefs + 1, pFont->GetRefCount());

    // The two draws of a stereo frame show the same HUD; only the second
    // gives the references back.
    for (bool bRelease : {false, true})
    {
        SCOPED_TRACE(bRelease ? "with release" : "without release");
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        pHUD->Draw(bRelease);
        pDevice->EndScene();
        EXPECT_EQ(64 * 128, Count(kRed, 0, 0, 64, 128)) << "the tree's rectangle";
        EXPECT_GT(Bright(64, 0, 128, 128), 20) << "the white text";
    }
    EXPECT_EQ(0u, pHUD->GetQueuedTrees().GetCount());
    EXPECT_EQ(0u, pHUD->GetTextQueries().GetCount());
    EXPECT_EQ(iTreeRefs, pTree->GetRefCount());
    EXPECT_EQ(iFontRefs, pFont->GetRefCount());

    // Nothing queued: nothing drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    pHUD->Draw(true);
    pDevice->EndScene();
    EXPECT_EQ(0, Count(kRed));
}

TEST_F(RendererHUDTest, AFramePassUnderACoveringHUDStillDrawsTheHUDAndItsOutputs)
{
    Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2), 0x00FF00FFu);
    pHUD->DrawTree(pTree);
    Renderer* pRenderer = Kernel::GetInstance()->GetMainRenderer();
    pRenderer->SetDefaultClearColor(GFXColor(0x0000FFFFu));
    ASSERT_TRUE(pRenderer->Draw(nullptr, true));
    EXPECT_EQ(128 * 128, Count(kGreen));
    EXPECT_EQ(0u, pHUD->GetQueuedTrees().GetCount()) << "the frame's only draw releases";
}

//------------------------------------------------------------------------------
// Elements
//------------------------------------------------------------------------------
TEST_F(RendererHUDTest, BoxesOpacityAndCulling)
{
    struct Case
    {
        const char* pName;
        void (*Build)(RendererHUDTest&);
        // The rectangle that must show the colour, and how many pixels of
        // that colour the whole frame holds.
        int x0, y0, x1, y1;
        Pixel c;
        int iTotal;
    };
    const Case aCases[] = {
        {"origin 5 at (0, 0), size (1, 1): (0, -1) to (1, 0)",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(1, 1))->iOrigin = 5; },
         64, 0, 128, 64, kRed, 64 * 64},
        {"origin 2 names the right edge",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(1, 2))->iOrigin = 2; },
         0, 0, 64, 128, kRed, 64 * 128},
        {"background alpha 128 at full opacity blends as 64",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2), 0xFFFFFF80u); },
         0, 0, 128, 128, Pixel{64, 64, 64}, 128 * 128},
        {"opacity 128 with alpha 255 blends as 128",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2), 0xFFFFFFFFu)->SetOpacity(128); },
         0, 0, 128, 128, Pixel{128, 128, 128}, 128 * 128},
        {"a child's opacity is its parent's times its own",
         [](RendererHUDTest& t)
         {
             HUDElement* p = t.Make(HUDElement::kTypeContainer, Vector2(0, 0), Vector2(2, 2), 0);
             p->SetOpacity(128);
             HUDElement* c = t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2), 0xFFFFFFFFu);
             p->ContainerAddChild(c);
         },
         0, 0, 128, 128, Pixel{128, 128, 128}, 128 * 128},
        {"a child lies in its parent's box",
         [](RendererHUDTest& t)
         {
             HUDElement* p = t.Make(HUDElement::kTypeContainer, Vector2(0.5f, 0.5f), Vector2(1, 1), 0);
             HUDElement* c = t.Make(HUDElement::kTypePicture, Vector2(-0.5f, -0.5f), Vector2(1, 1));
             p->ContainerAddChild(c);
         },
         64, 64, 96, 96, kRed, 32 * 32},
        {"left edge at 1.01: nothing, nor the child on screen",
         [](RendererHUDTest& t)
         {
             HUDElement* p = t.Make(HUDElement::kTypeContainer, Vector2(1.01f, 0), Vector2(1, 1));
             p->iOrigin = 1;
             HUDElement* c = t.Make(HUDElement::kTypePicture, Vector2(-3, 0), Vector2(1, 1));
             p->ContainerAddChild(c);
         },
         0, 0, 0, 0, kRed, 0},
        {"left edge at 0.99: its child on screen shows",
         [](RendererHUDTest& t)
         {
             HUDElement* p = t.Make(HUDElement::kTypeContainer, Vector2(0.99f, 0), Vector2(1, 1), 0);
             p->iOrigin = 1;
             HUDElement* c = t.Make(HUDElement::kTypePicture, Vector2(-3, 0), Vector2(0.5f, 0.5f));
             p->ContainerAddChild(c);
         },
         0, 0, 0, 0, kRed, 16 * 16},
        {"a size that is not a number draws nothing",
         [](RendererHUDTest& t) { t.Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(NAN, 1)); }, 0, 0,
         0, 0, kRed, 0},
        {"progress 255 of type 0 fills",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypeProgress, Vector2(0, 0), Vector2(2, 2))->iProgressValue = 255; },
         0, 0, 128, 128, kRed, 128 * 128},
        {"progress 0 shows nothing",
         [](RendererHUDTest& t)
         { t.Make(HUDElement::kTypeProgress, Vector2(0, 0), Vector2(2, 2))->iProgressValue = 0; },
         0, 0, 0, 0, kRed, 0},
        {"progress 128 of type 2 grows from the bottom",
         [](RendererHUDTest& t)
         {
             HUDElement* p = t.Make(HUDElement::kTypeProgress, Vector2(0, 0), Vector2(2, 2));
             p->iProgressValue = 128;
             p->iBarType = 2;
         },
         0, 0, 128, 63, kRed, 128 * 64},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        c.Build(*this);
        Frame();
        if (c.x1 > c.x0)
        {
            EXPECT_EQ((c.x1 - c.x0) * (c.y1 - c.y0), Count(c.c, c.x0, c.y0, c.x1, c.y1));
        }
        EXPECT_NEAR(c.iTotal, Count(c.c), 128) << "pixels of the colour";
        pTree->Reset();
    }
}

TEST_F(RendererHUDTest, APixelAlignedBoxHasItsEdgesOnPixelCentres)
{
    // Half a width of 0.3 is 19.2 pixels from the centre: the nearest 19,
    // and the edge on the centre of that pixel, 19.5 pixels out.
    for (bool bSnapped : {false, true})
    {
        SCOPED_TRACE(bSnapped ? "snapped" : "as laid out");
        HUDElement* p = Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(0.6f, 0.6f));
        if (bSnapped) p->iFlags |= HUDElement::kFlagAdjustedToPixels;
        Frame();
        // The rectangle is the unit quad scaled and moved by the model matrix.
        const std::pair<float, float> o(pDevice->mModel[12], pDevice->mModel[12] + pDevice->mModel[0]);
        EXPECT_FLOAT_EQ(bSnapped ? -18.5f / 64 : -0.3f, o.first);
        EXPECT_FLOAT_EQ(bSnapped ? 19.5f / 64 : 0.3f, o.second);
        pTree->Reset();
    }
}

TEST_F(RendererHUDTest, ASliderThumbTravelsInsideItsSlider)
{
    // 64 x 16 pixels at the centre: the thumb is a 16-pixel square from
    // column 32 to 95.
    struct Case
    {
        const char* pName;
        uint8 iType;
        int16 iMin, iMax, iValue;
        int iFirst, iLast;
    };
    const Case aCases[] = {
        {"type 0 at its minimum: left end", 0, 0, 10, 0, 32, 47},
        {"type 0 at its maximum: right end", 0, 0, 10, 10, 80, 95},
        {"type 0 half way", 0, -10, 10, 0, 56, 71},
        {"type 1 at its minimum: right end", 1, 0, 10, 0, 80, 95},
        {"equal bounds: the start edge", 0, 5, 5, 5, 32, 47},
        {"equal bounds of type 1: its start edge", 1, 5, 5, 5, 80, 95},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* p = Make(HUDElement::kTypeSlider, Vector2(0, 0), Vector2(1, 0.25f), 0);
        p->iBarType = c.iType;
        p->iSliderMin = c.iMin;
        p->iSliderMax = c.iMax;
        p->iSliderValue = c.iValue;
        Frame();
        const std::pair<int, int> o = Columns(Pixel{255, 255, 255}, 64);
        EXPECT_EQ(c.iFirst, o.first);
        EXPECT_EQ(c.iLast, o.second);
        EXPECT_EQ(16 * 16, Count(Pixel{255, 255, 255}));
        pTree->Reset();
    }

    // A slider without width or height shows no thumb, and its border only.
    for (Vector2 v : {Vector2(0, 0.25f), Vector2(1, 0)})
    {
        HUDElement* p = Make(HUDElement::kTypeSlider, Vector2(0, 0), v, 0);
        p->iSliderMax = 10;
        Frame();
        EXPECT_EQ(0, Count(Pixel{255, 255, 255}));
        pTree->Reset();
    }
}

TEST_F(RendererHUDTest, AListRowScrolledHalfOutIsCutByHalf)
{
    // Sixteen rows of 16 pixels over the whole frame, even rows red, odd
    // rows green, no scroll bar.
    HUDElement* p = Make(HUDElement::kTypeList, Vector2(0, 0), Vector2(2, 2), 0);
    p->fListVScrollBarWidth = 0;
    p->cListItemsBackgroundColorEven = GFXColor(0xFF0000FFu);
    p->cListItemsBackgroundColorOdd = GFXColor(0x00FF00FFu);
    for (int i = 0; i < 16; i++) p->ListAddItem(String(""), nullptr);

    struct Case
    {
        const char* pName;
        float fPosition;
        // Rows of pixels, from the top, of the first two rows drawn.
        int iFirstRows, iSecondRows;
    };
    // A step of 1/16 moves one row; half of it half a row.
    const Case aCases[] = {{"at the top", 0.0f, 16, 16}, {"half a row down", 1.0f / 32, 8, 16}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        p->ListSetVScrollPos(c.fPosition);
        Frame();
        EXPECT_EQ(c.iFirstRows, Count(kRed, 10, 128 - c.iFirstRows, 11, 128)) << "the first row at the top";
        EXPECT_TRUE(At(10, 127 - c.iFirstRows).Near(kGreen)) << "the second row right below";
        EXPECT_EQ(c.iSecondRows,
                  Count(kGreen, 10, 128 - c.iFirstRows - c.iSecondRows, 11, 128 - c.iFirstRows));
        EXPECT_EQ(128, Count(kRed, 10, 0, 11, 128) + Count(kGreen, 10, 0, 11, 128)) << "every row of pixels";
    }
}

TEST_F(RendererHUDTest, ListCellsShowTheirTextsAndIconsAndTheScrollBarItsParts)
{
    GFXFont* pFont = Sans();
    HUDElement* p = Make(HUDElement::kTypeList, Vector2(0, 0), Vector2(2, 2), 0);
    p->ListSetTextFont(pFont);
    p->cListItemsBackgroundColorEven = p->cListItemsBackgroundColorOdd = GFXColor(0);
    p->cListScrollBarBackgroundColor = GFXColor(0x0000FFFFu);
    p->cListScrollBarArrowColor = GFXColor(0x00FF00FFu);
    p->cListScrollBarForegroundColor = GFXColor(0xFF0000FFu);
    p->fListVScrollBarWidth = 0.25f;
    p->fListItemsHeight = 0.25f;
    p->ListAddColumn();
    p->ListSetColumnWidth(0, 0.5f);
    p->ListSetColumnWidth(1, 0.5f);
    // Row 0: an icon in the second column, nothing in the first; row 1: a
    // text in the first column only (the second reads as empty).
    p->ListAddItem(String(""), nullptr);
    p->ListSetItemIconAt(0, 1, Solid(0xFFFFFFFFu));
    p->ListAddItem(String("W"), nullptr);
    for (int i = 0; i < 6; i++) p->ListAddItem(String(""), nullptr);
    Frame();

    // Items over columns 0..95: two cells of 48 pixels; rows of 32.
    // The icon: a 32-pixel square centred in the second cell.
    EXPECT_EQ(32 * 32, Count(Pixel{255, 255, 255}, 48, 96, 96, 128));
    EXPECT_EQ(32 * 32, Count(Pixel{255, 255, 255}, 56, 96, 88, 128));
    EXPECT_GT(Bright(0, 64, 48, 96), 20) << "the text of row 1, column 0";
    EXPECT_EQ(0, Bright(48, 64, 96, 96)) << "row 1, column 1 is empty";
    // The bar over columns 96..127: arrows of 6.4 pixels, the thumb at the top for half the track
    // (two of eight rows scroll, r = 0.5), the track below it.
    EXPECT_TRUE(At(120, 124).Near(kGreen));
    EXPECT_TRUE(At(120, 3).Near(kGreen));
    EXPECT_TRUE(At(120, 110).Near(kRed));
    EXPECT_TRUE(At(120, 20).Near(Pixel{0, 0, 255}));
}

TEST_F(RendererHUDTest, ACheckIconIsSquareInPixels)
{
    Restart(128, 64);
    ASSERT_NE(nullptr, pTree);
    // Half the frame's height: 16 of 64 pixels high, so 16 of 128 wide.
    HUDElement* p = Make(HUDElement::kTypeCheck, Vector2(0, 0), Vector2(1, 0.5f), 0);
    p->CheckSetUncheckedIcon(Solid(0x00FF00FFu));
    p->CheckSetCheckedIcon(Solid(0xFF0000FFu));
    for (bool bChecked : {false, true})
    {
        SCOPED_TRACE(bChecked ? "checked" : "unchecked");
        p->CheckSetChecked(bChecked);
        Frame();
        const Pixel c = bChecked ? kRed : kGreen;
        EXPECT_EQ(16 * 16, Count(c));
        EXPECT_EQ(16 * 16, Count(c, 32, 24, 48, 40)) << "at the left end";
    }
}

TEST_F(RendererHUDTest, MediaSurfacesShowTheirTexturesInTheForegroundColour)
{
    GFXRenderMap* pMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&pMap));
    aHeld.push_back(pMap);
    HUDElement* p = Make(HUDElement::kTypeRenderMap, Vector2(0, 0), Vector2(1, 1), 0);
    p->cForegroundColor = GFXColor(0x00FF00FFu);
    p->RenderMapSetRenderMap(pMap);
    Frame();
    EXPECT_EQ(64 * 64, Count(kGreen)) << "no texture yet: the colour alone";

    HUDElement* q = Make(HUDElement::kTypeMovie, Vector2(0, 0), Vector2(2, 2), 0);
    q->SetZOrder(0);
    q->cForegroundColor = GFXColor(0xFF0000FFu);
    Frame();
    EXPECT_EQ(128 * 128 - 64 * 64, Count(kRed)) << "no movie: the colour alone, beneath the map";
}

//------------------------------------------------------------------------------
// Texts
//------------------------------------------------------------------------------
// Texts one line of 32 pixels high in a 1024 x 1024 frame: DejaVu's glyphs at
// the size of their page cells, so that their edges are about a pixel wide
// and the shadow's offset, 1.5 pixels right and 3 down, leaves pixels that
// only the shadow covers.
class RendererHUDTextTest : public RendererHUDTest
{
protected:
    void SetUp() override
    {
        Start(1024, 1024);
        if (HasFatalFailure()) return;
        pFont = Sans();
    }
    GFXFont* Sans()
    {
        GFXFont* p = RendererHUDTest::Sans();
        p->DynamicFontSetPreferredTextureSize(512);
        return p;
    }
    // The darkest red over the grey frame.
    int Darkest() const
    {
        int i = 255;
        for (const Pixel& c : Read()) i = std::min(i, c.r);
        return i;
    }
    GFXFont* pFont = nullptr;
};

TEST_F(RendererHUDTextTest, ATextQueryIsWhiteOverABlackShadowMovedRightAndDown)
{
    pHUD->DrawText(Vector2(-0.5f, -0.03125f), Vector2(0.5f, 0.03125f), "HHH", pFont, 0);
    Frame(Pixel{128, 128, 128});

    // White glyphs, and beside them pixels darkened by the shadow alone:
    // 128 x (1 - 192 / 255) = 32 where it covers them fully.
    const std::vector<Pixel> a = Read();
    double wx = 0, wy = 0, sx = 0, sy = 0;
    int nw = 0, ns = 0;
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++)
        {
            const Pixel& c = a[(size_t)y * 1024 + x];
            if (c.r > 250)
            {
                wx += x;
                wy += y;
                nw++;
            }
            else if (c.r < 64)
            {
                sx += x;
                sy += y;
                ns++;
            }
        }
    ASSERT_GT(nw, 100);
    ASSERT_GT(ns, 20);
    EXPECT_NEAR(32, Darkest(), 4);
    EXPECT_GT(sx / ns, wx / nw) << "the shadow lies to the right";
    EXPECT_LT(sy / ns, wy / nw) << "and below";
}

TEST_F(RendererHUDTextTest, ALabelShadowTakesTheTreeShadowColourWithItsAlphaSquared)
{
    struct Case
    {
        uint8 iShadowAlpha;
        // The darkest red over the grey 128: 128 x (1 - shadow alpha); the
        // glyphs' own soft edges alone stay above 100.
        int iLow, iHigh;
    };
    const Case aCases[] = {{255, 0, 4}, {128, 92, 100}, {0, 101, 128}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE((int)c.iShadowAlpha);
        HUDElement* p = Make(HUDElement::kTypeLabel, Vector2(0, 0), Vector2(1, 0.125f), 0);
        p->LabelSetFont(pFont);
        p->sText = "HHH";
        pTree->SetDefaultTextShadowColor(GFXColor(0x00000000u | c.iShadowAlpha));
        Frame(Pixel{128, 128, 128});
        EXPECT_GE(Darkest(), c.iLow);
        EXPECT_LE(Darkest(), c.iHigh);
        pTree->Reset();
    }
}

TEST_F(RendererHUDTest, ASecureEditShowsAsterisksAndNoCursorWithoutTheFocus)
{
    Restart(256, 256);
    ASSERT_NE(nullptr, pTree);
    GFXFont* pFont = Sans();
    HUDElement* pLabel = Make(HUDElement::kTypeLabel, Vector2(0, 0), Vector2(2, 1), 0);
    pLabel->LabelSetFont(pFont);
    pLabel->sText = "***";
    Frame();
    const std::vector<Pixel> aLabel = Read();
    pTree->Reset();

    HUDElement* pEdit = Make(HUDElement::kTypeEdit, Vector2(0, 0), Vector2(2, 1), 0);
    pEdit->EditSetFont(pFont);
    pEdit->EditSetText(String("abc"));
    pEdit->EditSetSecure(true);
    Frame();
    EXPECT_TRUE(Read() == aLabel) << "three asterisks, without a cursor";

    // An empty field out of focus shows nothing at all.
    pEdit->EditSetText(String(""));
    Frame();
    EXPECT_EQ(256 * 256, Count(kBlack));
}

TEST_F(RendererHUDTest, AFocusedEditBlinksItsCursorAndAnUnfocusedOneShowsNone)
{
    // An empty field: nothing but the cursor can show.
    HUDElement* p = Make(HUDElement::kTypeEdit, Vector2(0, 0), Vector2(1, 0.5f), 0);
    p->EditSetFont(Sans());
    p->cForegroundColor = GFXColor(0x00FF00FFu);
    const auto Lit = [&] {
        int n = 0;
        for (const Pixel& c : Read()) n += c.g > 100;
        return n;
    };
    // The cursor is on for half of every 2 pi / 5 seconds of the wall clock:
    // frames over more than a period see it on and off, however fast the
    // frames go (so the frames are bounded by time, not by count).
    const auto Frames = [&](float fSeconds, bool& bOn, bool& bOff) {
        Timer oClock;
        bOn = bOff = false;
        while (!bOn || !bOff)
        {
            Frame();
            (Lit() > 0 ? bOn : bOff) = true;
            oClock.Update();
            if (oClock.GetElapsed() > fSeconds) break;
        }
    };
    bool bOn = false, bOff = false;
    Frames(1.3f, bOn, bOff);
    EXPECT_FALSE(bOn) << "unfocused";
    ASSERT_TRUE(pTree->SetFocusedElement(p));
    Frames(3.0f, bOn, bOff);
    EXPECT_TRUE(bOn);
    EXPECT_TRUE(bOff);
}

TEST_F(RendererHUDTest, ALabelWithoutAnyFontDrawsItsBackgroundAndBorderOnly)
{
    HUDElement* p = Make(HUDElement::kTypeLabel, Vector2(0, 0), Vector2(1, 1), 0x0000FFFFu);
    p->cBorderColor = GFXColor(0x00FF00FFu);
    Frame();
    const std::vector<Pixel> aEmpty = Read();
    EXPECT_GT(Count(Pixel{0, 0, 255}), 60 * 60);
    int iBorder = 0;
    for (const Pixel& c : Read()) iBorder += c.g > 60;
    EXPECT_GT(iBorder, 4 * 60) << "the border: smoothed lines";

    p->sText = "HELLO";
    Frame();
    EXPECT_TRUE(Read() == aEmpty);

    // With the tree's default font the text shows.
    pTree->SetDefaultFont(Sans());
    Frame();
    EXPECT_FALSE(Read() == aEmpty);
}

//------------------------------------------------------------------------------
// Off-screen outputs
//------------------------------------------------------------------------------
class RendererHUDOutputTest : public RendererHUDTest
{
protected:
    void SetUp() override
    {
        RendererHUDTest::SetUp();
        if (HasFatalFailure()) return;
        oFolder.MakeFolder("Resources/RenderMaps");
        GFXRenderMap* p = nullptr;
        ASSERT_TRUE(GFXRenderMap::Create(&p));
        p->SetName(String("Screen"));
        p->SetDesiredWidth(64);
        p->SetDesiredHeight(64);
        EXPECT_TRUE(p->Save());
        p->Release();
    }
    GFXRenderMap* Map() const
    {
        return pTree->GetOffscreenOutputCount() ? pTree->GetOffscreenOutputAt(0)->GetRenderMap() : nullptr;
    }
    // The map's texture over the whole frame.
    std::vector<Pixel> Sampled()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(pDevice->BeginScene(false, false, false));
        EXPECT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        pDevice->Draw2DRectangle(Vector2(-1, -1), Vector2(1, 1), 0, true, GFXColor(0x808080FFu), 0,
                                 Map()->GetColorTexture(), 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1);
        pDevice->Draw2DEnd();
        pDevice->EndScene();
        return Read();
    }
};

TEST_F(RendererHUDOutputTest, AnOutputDrawnThroughAFramebufferObjectOrByCopyGivesTheSameTexture)
{
    ASSERT_TRUE(pDevice->bFramebufferObjects) << "the driver lists no framebuffer objects";
    // Opaque throughout: a frame buffer without alpha copies every texel
    // opaque, where a framebuffer object keeps the transparent clear.
    HUDElement* pBack = Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2), 0x000000FFu);
    HUDElement* pLeft = Make(HUDElement::kTypePicture, Vector2(-0.5f, 0), Vector2(1, 2));
    HUDElement* pCorner = Make(HUDElement::kTypePicture, Vector2(0.5f, 0.5f), Vector2(1, 1), 0x00FF00FFu);
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(pBack, String("Screen")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(pLeft, String("Screen")));
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(pCorner, String("Screen")));
    ASSERT_NE(nullptr, Map());
    ASSERT_TRUE(Map()->AdjustSizeToDesiredSize());
    pHUD->DrawTree(pTree);

    std::vector<Pixel> aPaths[2];
    for (int i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i == 0 ? "framebuffer object" : "copy");
        pDevice->bFramebufferObjects = i == 0;
        // Something on the frame buffer first: the copy path clears it.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(pHUD->DrawOffscreenOutputs());
        EXPECT_EQ(1.0f, Kernel::GetInstance()->GetMainRenderTarget()->GetViewportScaleX());
        EXPECT_EQ(1.0f, Kernel::GetInstance()->GetMainRenderTarget()->GetViewportScaleY());
        aPaths[i] = Sampled();
        EXPECT_TRUE(aPaths[i][(size_t)64 * 128 + 20].Near(kRed)) << aPaths[i][(size_t)64 * 128 + 20];
        EXPECT_TRUE(aPaths[i][(size_t)100 * 128 + 100].Near(kGreen)) << aPaths[i][(size_t)100 * 128 + 100];
        EXPECT_TRUE(aPaths[i][(size_t)20 * 128 + 100].Near(kBlack)) << aPaths[i][(size_t)20 * 128 + 100];
    }
    pDevice->bFramebufferObjects = true;
    int iFar = 0;
    for (size_t k = 0; k < aPaths[0].size(); k++)
        if (!aPaths[0][k].Near(aPaths[1][k], 2)) iFar++;
    EXPECT_EQ(0, iFar) << "pixels that differ by more than 2";
}

TEST_F(RendererHUDOutputTest, AnOutputWhoseMapIsNotSizedYetIsSizedAndDrawnOnItsFirstPass)
{
    for (int i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i == 0 ? "framebuffer object" : "copy");
        pDevice->bFramebufferObjects = i == 0;
        HUDElement* p = Make(HUDElement::kTypePicture, Vector2(0, 0), Vector2(2, 2));
        ASSERT_TRUE(pTree->SetElementOffscreenOutput(p, String("Screen")));
        ASSERT_NE(nullptr, Map());
        ASSERT_EQ(0u, Map()->GetColorTexture()->iWidth) << "not sized yet";
        pHUD->DrawTree(pTree);

        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        GLint iBinding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iBinding);
        EXPECT_TRUE(pHUD->DrawOffscreenOutputs());
        EXPECT_EQ(64u, Map()->GetColorTexture()->iWidth);
        EXPECT_FALSE(pDevice->bInScene);
        GLint iAfter = -2;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iAfter);
        EXPECT_EQ(iBinding, iAfter);
        pHUD->Draw(true);
        int iRed = 0;
        for (const Pixel& c : Sampled()) iRed += c.Near(kRed);
        EXPECT_EQ(128 * 128, iRed) << "the whole texture shows the picture";
        // The map goes with its output: the next round loads it unsized.
        pTree->DestroyElement(p);
        ASSERT_EQ(0u, pTree->GetOffscreenOutputCount());
    }
    pDevice->bFramebufferObjects = true;
}

} // namespace
