// The HUD pass over 200 elements (180 rectangles, 19 labels and a list of 12
// rows in two columns) against a hand-written loop making the same device 2D
// calls for the same boxes, colours and texts, in one run and one offscreen
// context. Both sides wait for the driver at the end of each frame, so both
// include the same drawing. Prints the ratio of their times (goal: the HUD
// pass within 1.2x).
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "FigureReporter.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
const int kRectangles = 180;
const int kLabels = 19;
const int kRows = 12;
const int kSide = 64;

// The constructor builds the whole scene and returns at the first step that fails, so a half-built
// fixture is a normal state. Its pointers then stay null and bReady stays false, which main tests
// before it runs anything.
struct Fixture
{
    // Members are destroyed after the destructor body, so the GL context is still there while the
    // tree, the font and the kernel are torn down.
    QelTest::OffscreenGL oGL;
    GFXDevice* pDevice = nullptr;
    RendererHUDManager* pHUD = nullptr;
    HUDTree* pTree = nullptr;
    GFXFont* pFont = nullptr;
    HUDElement* pList = nullptr;
    std::vector<HUDElement*> aRectangles, aLabels;
    bool bReady = false;

    Fixture()
    {
        Kernel* pKernel = Kernel::GetInstance();
        // The order matters: the short-circuit opens the context before the kernel starts, and the
        // device initialised below is handed that same context.
        if (!oGL.Open(kSide, kSide) || !pKernel->Init(Kernel::kModePlayer)) return;
        pDevice = pKernel->GetGFXDevice();
        if (!pDevice->Init(0, 0, kSide, kSide, false, true, 0, false, &oGL, false, false)) return;
        pHUD = pKernel->GetMainRenderer() ? pKernel->GetMainRenderer()->GetHUDManager() : nullptr;
        if (!pHUD || !QEL_ALLOC(pTree, true, 0) || !GFXFont::Create(GFXFont::kFontTypeDynamic, &pFont))
            return;
        pFont->DynamicFontSetPreferredTextureSize(256);
        if (!pFont->DynamicFontImportData(String("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))) return;
        pTree->SetDefaultFont(pFont);
        for (int i = 0; i < kRectangles; i++)
        {
            HUDElement* p = pTree->CreateElement(HUDElement::kTypePicture, nullptr);
            // Each rectangle moves by far less than its own size, so neighbours overlap heavily
            // and blend over one another. The centres run from (-0.9, -0.9) to (0.89, -0.005) at i
            // = 179.
            p->vPosition = Vector2(-0.9f + 0.01f * i, -0.9f + 0.005f * i);
            p->SetSize(Vector2(0.2f, 0.1f));
            // The step leaves the low byte alone, so alpha is 0x80 for all rectangles while the
            // colour varies. From i = 160 the third byte carries into the second: i = 179 gives
            // 0xD3F41380.
            p->cBackgroundColor = GFXColor(0x20406080u + (uint32)i * 0x01010100u);
            aRectangles.push_back(p);
        }
        for (int i = 0; i < kLabels; i++)
        {
            HUDElement* p = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
            p->vPosition = Vector2(0.3f, -0.9f + 0.09f * i);
            p->SetSize(Vector2(0.8f, 0.08f));
            p->sText = "Score 12345";
            aLabels.push_back(p);
        }
        pList = pTree->CreateElement(HUDElement::kTypeList, nullptr);
        pList->vPosition = Vector2(0.0f, 0.5f);
        pList->SetSize(Vector2(1.0f, 0.8f));
        pList->ListAddColumn();
        pList->ListSetColumnWidth(0, 0.5f);
        pList->ListSetColumnWidth(1, 0.5f);
        // The texts must match the literals in HandLoop, which writes "Row" and "42" itself and
        // doesn't read them back from the list.
        for (int i = 0; i < kRows; i++)
        {
            pList->ListAddItem(String("Row"), nullptr);
            pList->ListSetItemTextAt((uint32)i, 1, String("42"));
        }
        bReady = true;
    }
    // The HUD manager is reset while the tree still exists, the font goes after the tree that uses
    // it as default, and the kernel goes last. The null checks cover a constructor that stopped
    // early.
    ~Fixture()
    {
        if (pHUD) pHUD->Reset();
        if (pTree) pTree->Release();
        if (pFont) pFont->Release();
        Kernel::GetInstance()->Shutdown();
    }
};

// Benchmark functions receive only their State, so the fixture reaches them through this pointer.
// It must be set before the benchmarks run and stay valid until they end.
Fixture* pFixture = nullptr;

void HUDPass(benchmark::State& state)
{
    Fixture& f = *pFixture;
    for (auto _ : state)
    {
        f.pDevice->BeginScene(false, false, false);
        f.pHUD->DrawTree(f.pTree);
        f.pHUD->Draw(true);
        f.pDevice->EndScene();
        glFinish();
    }
}

// The same calls written out: each element's box and squared-alpha colour,
// its border, the label texts with their shadows, the list's scroll bar and
// rows with their cells.
void HandLoop(benchmark::State& state)
{
    Fixture& f = *pFixture;
    GFXDevice* d = f.pDevice;
    const auto Rect = [d](const Vector2& a, const Vector2& b, bool bFilled, GFXColor c)
    { d->Draw2DRectangle(a, b, 0.0f, bFilled, c, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1); };
    // Alpha is scaled by itself and truncated, the colour bytes are kept: 0x80 gives 255 * 0.502 *
    // 0.502 = 64.25, so 0x40, while 0 and 255 stay as they are.
    const auto Squared = [](GFXColor c)
    {
        const float a = c.GetAlpha() / 255.0f;
        return GFXColor((c.iRGBA & 0xFFFFFF00u) | (uint32)(255.0f * a * a));
    };
    const auto Text = [d, &f](const Vector2& a, const Vector2& b, const char* p, GFXColor c, float fClipTop,
                              float fClipBottom)
    {
        d->Draw2DText(a, b, 0.0f, p, false, false, f.pFont, c, 0, 0.5f, 0, 0, false, 0.05f, 0.05f, 0xFFFF,
                      GFXColor(0xFFFFFFFFu), 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, fClipTop, fClipBottom, false,
                      false, nullptr);
    };
    // vPosition is the centre of an element. The first rectangle, at (-0.9, -0.9) with size (0.2,
    // 0.1), gives the corners (-1.0, -0.95) and (-0.8, -0.85).
    const auto Box = [](const HUDElement* p, Vector2& a, Vector2& b)
    {
        a = Vector2(p->vPosition.x - 0.5f * p->vSize.x, p->vPosition.y - 0.5f * p->vSize.y);
        b = Vector2(p->vPosition.x + 0.5f * p->vSize.x, p->vPosition.y + 0.5f * p->vSize.y);
    };
    for (auto _ : state)
    {
        d->BeginScene(false, false, false);
        d->Draw2DBegin(false, 1.0f);
        Vector2 a, b;
        // Fill first and border second for each element in turn, not in two passes: the elements
        // overlap, so a later fill has to cover earlier borders.
        for (const HUDElement* p : f.aRectangles)
        {
            Box(p, a, b);
            Rect(a, b, true, Squared(p->cBackgroundColor));
            Rect(a, b, false, p->cBorderColor);
        }
        // The list sits at z 127 like the labels, made last.
        for (const HUDElement* p : f.aLabels)
        {
            Box(p, a, b);
            Rect(a, b, true, Squared(p->cBackgroundColor));
            Text(a, b, p->sText.GetBuffer(), p->cForegroundColor, 0, 0);
            Rect(a, b, false, p->cBorderColor);
        }
        const HUDElement* l = f.pList;
        Box(l, a, b);
        Rect(a, b, true, Squared(l->cBackgroundColor));
        const float w = b.x - a.x, h = b.y - a.y, bw = 0.05f, ah = 0.05f;
        // Maps fractions of the list's box to device coordinates, with v = 0 at the bottom edge.
        // The box runs from (-0.5, 0.1) to (0.5, 0.9), so the bar, 0.05 of the width, spans x from
        // 0.45 to 0.5.
        const auto L = [&](float u, float v) { return Vector2(a.x + u * w, a.y + v * h); };
        Rect(L(1 - bw, ah), L(1, 1 - ah), true, l->cListScrollBarBackgroundColor);
        Rect(L(1 - bw, 1 - ah), L(1, 1), true, l->cListScrollBarArrowColor);
        Rect(L(1 - bw, 0), L(1, ah), true, l->cListScrollBarArrowColor);
        // The thumb starts under the top arrow and takes half of the track, which is 0.9 of the
        // height: v from 0.5 to 0.95, or y from 0.5 to 0.86.
        Rect(L(1 - bw, 1 - ah - 0.9f * 0.5f), L(1, 1 - ah), true, l->cListScrollBarForegroundColor);
        // A row is an eighth of the height, here 0.1, so eight of the twelve rows fill the box and
        // the loop stops there. The two cells share the width left of the scroll bar equally,
        // 0.475 each, matching the equal column widths set in the fixture.
        const float iH = h * 0.125f, fRight = a.x + (1 - bw) * w, fCell = 0.5f * (fRight - a.x);
        for (int i = 0; i < 8; i++)
        {
            // Rows go downwards from the top edge: row 0 spans y from 0.9 to 0.8 and row 7 ends at
            // 0.1, the bottom of the box.
            const float fTop = b.y - iH * i, fBottom = fTop - iH;
            Rect(Vector2(a.x, fBottom), Vector2(fRight, fTop), true,
                 (i & 1) ? l->cListItemsBackgroundColorOdd : l->cListItemsBackgroundColorEven);
            Text(Vector2(a.x, fBottom), Vector2(a.x + fCell, fTop), "Row", l->cForegroundColor, 0, 0);
            Text(Vector2(a.x + fCell, fBottom), Vector2(fRight, fTop), "42", l->cForegroundColor, 0, 0);
        }
        // The border comes after the rows, since their backgrounds reach the edges of the box and
        // would paint over it.
        Rect(a, b, false, l->cBorderColor);
        d->Draw2DEnd();
        d->EndScene();
        glFinish();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!InitializeRepeated(argc, argv)) return 1;
    pFixture = new Fixture;
    // Deleting the fixture here also shuts the kernel down, whichever setup step failed.
    if (!pFixture->bReady)
    {
        fprintf(stderr, "no offscreen context, kernel or DejaVu Sans\n");
        delete pFixture;
        return 1;
    }
    // Warm the glyph pages and the 2D ring first.
    for (int i = 0; i < 20; i++)
    {
        pFixture->pHUD->DrawTree(pFixture->pTree);
        pFixture->pHUD->Draw(true);
    }
    benchmark::RegisterBenchmark("BM_HUDPass", HUDPass)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_HandLoop", HandLoop)->ComputeStatistics("min", Fastest);
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // The names must equal those registered above, as the figures are looked up by them.
    const double fHUD = oReporter.Figure("BM_HUDPass"), fHand = oReporter.Figure("BM_HandLoop");
    // Without a positive time for the hand loop there is no ratio to print. A ratio above the goal
    // is only printed and doesn't change the exit code.
    if (fHand > 0) printf("HUD pass / hand loop: %.3f (goal: at most 1.2)\n", fHUD / fHand);
    delete pFixture;
    return 0;
}
