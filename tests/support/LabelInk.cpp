/*
 * Finds the screen pixels a HUD text covers by drawing that text by itself and reading the frame
 * back, then measures its contrast in a separate picture. ReadLabelInk and InkOfComponent both
 * draw through DrawTextAlone and sort the pixels with InkOf. InkContrast gets pixel indices and no
 * colours, so its picture must be as wide as the drawn screen. The drawing overwrites the colour
 * buffer.
 */
#include "support/LabelInk.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/GameHarness.h"
#include "support/SavedLooks.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

void Walk(HUDElement* e, std::vector<HUDElement*>& a)
{
    a.push_back(e);
    for (uint32 i = 0; i < e->aChildren.GetCount(); i++) Walk(e->aChildren[i], a);
}

std::vector<HUDElement*> All(HUDTree* pTree)
{
    std::vector<HUDElement*> a;
    const Array<HUDElement*>& r = pTree->GetTopLevelElements();
    for (uint32 i = 0; i < r.GetCount(); i++) Walk(r[i], a);
    return a;
}

// Visible through its parents at nearly full opacity.
bool Shown(const HUDElement* e)
{
    // Opacities multiply up the chain, so small fades add up: two levels at 245 give 0.92 and
    // pass, three give 0.89 and fail.
    float o = 1.0f;
    for (; e; e = e->pParent)
    {
        if (!e->IsVisible()) return false;
        o *= e->iOpacity / 255.0f;
    }
    return o > 0.9f;
}

bool HasReadableText(const HUDElement* e)
{
    if (e->sText.GetCharCount() == 0) return false;
    switch (e->iType)
    {
    case HUDElement::kTypeLabel:
    case HUDElement::kTypeEdit:
        return true;
    case HUDElement::kTypeButton:
        return e->IsActive();
    default:
        return false;
    }
}

// The whole frame as GL holds it, rows from the top, RGB.
ScreenRGB ReadGL(int w, int h)
{
    std::vector<uint8_t> a((size_t)w * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    ScreenRGB o;
    o.iWidth = w;
    o.iHeight = h;
    o.aRGB.resize((size_t)w * h * 3);
    // GL's first row is the bottom one, so with h = 768 output row 0 comes from GL row 767.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                o.aRGB[((size_t)y * w + x) * 3 + c] = a[((size_t)(h - 1 - y) * w + x) * 4 + c];
    return o;
}

// The text of pOnly alone, white on black, through its parents as placed.
ScreenRGB DrawTextAlone(HUDTree* pTree, const std::vector<HUDElement*>& aAll, HUDElement* pOnly, int w, int h)
{
    const SavedLooks oKeep(aAll);
    ShowAloneThroughItsParents(aAll, pOnly);
    // With the background gone and the text white, a pixel's brightness tells how far a glyph
    // covers it.
    pOnly->cBackgroundColor = GFXColor(0u);
    pOnly->pBackgroundImage = nullptr;
    pOnly->cForegroundColor = GFXColor(0xFFFFFFFFu);
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    RendererHUDManager* pHUD = pKernel->GetMainRenderer()->GetHUDManager();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // If the scene cannot begin, the cleared black is read back and InkOf finds no text.
    if (pDevice->BeginScene(false, false, false))
    {
        pHUD->DrawTree(pTree);
        pHUD->Draw(true);
        pDevice->EndScene();
    }
    return ReadGL(w, h);
}

// Glyph pixels (fully covered) and the ring one to three pixels around the
// lit ones.
LabelInk InkOf(const ScreenRGB& o)
{
    const int w = o.iWidth, h = o.iHeight;
    auto Lit = [&](int x, int y, int iLevel) { return o.aRGB[((size_t)y * w + x) * 3] >= iLevel; };
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (Lit(x, y, 24)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    LabelInk oInk;
    oInk.iWidth = w;
    if (x1 < 0) return oInk;
    auto NearLit = [&](int x, int y, int d)
    {
        for (int v = std::max(0, y - d); v <= std::min(h - 1, y + d); v++)
            for (int u = std::max(0, x - d); u <= std::min(w - 1, x + d); u++)
                if (Lit(u, v, 24)) return true;
        return false;
    };
    for (int y = std::max(0, y0 - 3); y <= std::min(h - 1, y1 + 3); y++)
        for (int x = std::max(0, x0 - 3); x <= std::min(w - 1, x1 + 3); x++)
        {
            // A glyph's soft edge, say level 100, goes in neither list: it is too dim for the text
            // and, being lit itself, fails the first NearLit test. Pixels touching a lit one are
            // skipped too, so the ring holds those two or three steps away, diagonals included.
            if (Lit(x, y, 230))
                oInk.aText.push_back(y * w + x);
            else if (!NearLit(x, y, 1) && NearLit(x, y, 3))
                oInk.aAround.push_back(y * w + x);
        }
    return oInk;
}

// Undoes the sRGB curve of each channel before weighting, so mid grey 128 gives about 0.22 and not
// 0.5.
double Luminance(const int a[3])
{
    double f[3];
    for (int c = 0; c < 3; c++)
    {
        const double v = a[c] / 255.0;
        f[c] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * f[0] + 0.7152 * f[1] + 0.0722 * f[2];
}

// Each channel is taken by itself, so the result may be a colour that no pixel has. An even count
// gives the upper middle value: 10, 20, 30, 40 give 30. aPixels must not be empty.
void Median(const ScreenRGB& o, const std::vector<int>& aPixels, int aOut[3])
{
    std::vector<int> a;
    for (int c = 0; c < 3; c++)
    {
        a.clear();
        for (int i : aPixels) a.push_back(o.aRGB[(size_t)i * 3 + c]);
        std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
        aOut[c] = a[a.size() / 2];
    }
}

// The harness's context made current, and the size of its screen (the
// harness's own, 1024 x 768).
void ScreenSize(GameHarness& oGame, int& w, int& h)
{
    unsigned char aFirst[4];
    oGame.ReadPixel(0, 0, aFirst);
    const GameHarness::Options oDefault;
    w = oDefault.iWidth;
    h = oDefault.iHeight;
}

} // namespace

std::vector<LabelInk> ReadLabelInk(GameHarness& oGame)
{
    int w = 0, h = 0;
    ScreenSize(oGame, w, h);
    HUDTree* pTree = oGame.Hud();
    std::vector<LabelInk> a;
    if (!pTree || w <= 0 || h <= 0) return a;
    const std::vector<HUDElement*> aAll = All(pTree);
    for (HUDElement* e : aAll)
    {
        if (!HasReadableText(e) || !Shown(e)) continue;
        LabelInk o = InkOf(DrawTextAlone(pTree, aAll, e, w, h));
        // Text without a fully covered pixel, such as blanks, is left out.
        if (o.aText.empty()) continue;
        const char* pTag = pTree->GetElementTag(e);
        o.sTag = pTag ? pTag : "(untagged)";
        a.push_back(std::move(o));
    }
    return a;
}

LabelInk InkOfComponent(GameHarness& oGame, const char* pTag)
{
    int w = 0, h = 0;
    ScreenSize(oGame, w, h);
    HUDTree* pTree = oGame.Hud();
    HUDElement* e = oGame.Component(pTag);
    if (!pTree || !e || w <= 0 || h <= 0) return LabelInk();
    std::vector<HUDElement*> aChain;
    for (HUDElement* p = e; p; p = p->pParent) aChain.push_back(p);
    // The chain is forced visible and opaque before DrawTextAlone saves the looks, so what that
    // call puts back is still the forced state; the last loop restores the real one, matched by
    // index.
    std::vector<std::pair<uint32, uint8>> aSaved;
    for (HUDElement* p : aChain)
    {
        aSaved.push_back({p->iFlags, p->iOpacity});
        p->iFlags |= HUDElement::kFlagVisible;
        p->iOpacity = 255;
    }
    LabelInk o = InkOf(DrawTextAlone(pTree, All(pTree), e, w, h));
    for (size_t i = 0; i < aChain.size(); i++)
    {
        aChain[i]->iFlags = aSaved[i].first;
        aChain[i]->iOpacity = aSaved[i].second;
    }
    o.sTag = pTag;
    return o;
}

ScreenRGB ReadFrame(GameHarness& oGame)
{
    int w = 0, h = 0;
    ScreenSize(oGame, w, h);
    return ReadGL(w, h);
}

double InkContrast(const LabelInk& o, const ScreenRGB& oPicture)
{
    if (oPicture.iWidth != o.iWidth || o.aText.empty() || o.aAround.empty() ||
        oPicture.aRGB.size() < (size_t)oPicture.iWidth * oPicture.iHeight * 3)
        return 1.0;
    // The width check does not cover the height, so indices past the end of a shorter picture are
    // caught here.
    for (int i : o.aText)
        if ((size_t)i * 3 + 2 >= oPicture.aRGB.size()) return 1.0;
    for (int i : o.aAround)
        if ((size_t)i * 3 + 2 >= oPicture.aRGB.size()) return 1.0;
    int aText[3], aAround[3];
    Median(oPicture, o.aText, aText);
    Median(oPicture, o.aAround, aAround);
    size_t iNear = 0;
    for (int i : o.aText)
    {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs(oPicture.aRGB[(size_t)i * 3 + c] - aText[c]));
        iNear += d <= 40;
    }
    // Four fifths in whole numbers: of 10 pixels, 8 near ones make 40 against 40 and go on, while
    // 7 make 35 and return 1.
    if (iNear * 5 < o.aText.size() * 4) return 1.0;
    const double a = Luminance(aText), b = Luminance(aAround);
    // The lighter colour goes on top, so light on dark and dark on light score alike; black on
    // white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace QelTest
