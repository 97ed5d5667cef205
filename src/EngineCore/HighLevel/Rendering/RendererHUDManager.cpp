//------------------------------------------------------------------------------
// The HUD pass: the frame's queues of trees and texts, the trees' off-screen
// outputs, the coverage test that lets the frame skip its 3D pass, and the
// pass itself. The elements are drawn in RendererHUDManagerElement.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Text queries' shadow: moved right and down, black at alpha 192.
const Vector2 kTextShadowOffset(0.003f, -0.006f);
// The alpha sits in the lowest byte of the packed value: 0xC0 is 192, about three quarters opaque.
const GFXColor kTextShadowColor(0x000000C0u);
const GFXColor kWhite(0xFFFFFFFFu);

// Background image formats that may hold transparent texels: an element
// showing one never hides what lies beneath.
const uint8 kTranslucentFormats[] = {3, 5, 7, 9, 12, 13, 20, 21, 26};

bool IsTranslucentFormat(uint8 iFormat)
{
    for (uint8 i : kTranslucentFormats)
        if (i == iFormat) return true;
    return false;
}

// Shared by the off-screen and on-screen passes. A root that fails here is skipped with its whole
// subtree, because children are only reached through DrawTreeElement.
bool IsDrawnRoot(const HUDElement* p)
{
    return p && p->IsVisible() && p->iOpacity != 0;
}

// The element hides the whole viewport: an opaque, unanimated rectangle that
// reaches every edge, judged on its stored box (roots live in screen space).
bool CoversScreen(const HUDElement& e)
{
    // Each test can only rule the element out. Answering false for a rectangle that does cover
    // merely costs a hidden 3D pass; answering true wrongly would leave part of the screen without
    // its 3D image.
    if (!e.IsVisible() || e.iShape != HUDElement::kShapeRectangle || e.iOpacity != 255) return false;
    if (e.cBackgroundColor.GetAlpha() != 255) return false;
    if (e.pBackgroundImage && IsTranslucentFormat(e.pBackgroundImage->iFormat)) return false;
    if (e.pOpacityWave || (e.iFlags & HUDElement::kFlagAspectInvariant)) return false;
    const float w = e.vSize.x, h = e.vSize.y;
    // The viewport is 2 units across, less a tolerance of 0.001 for rounding. Written as a negated
    // test so that a NaN size is rejected too.
    if (!(w >= 1.999f && h >= 1.999f)) return false;
    const Vector2& c = e.vPosition;
    // The position is the box's centre. A 2 by 2 box at (0, 0) has edges at -1 and 1 and passes;
    // moved to x = 0.01 its left edge is at -0.99 and it fails, though its size is sufficient.
    return c.x - 0.5f * w <= -0.999f && c.x + 0.5f * w >= 0.999f && c.y - 0.5f * h <= -0.999f &&
           c.y + 0.5f * h >= 0.999f;
}

} // namespace

RendererHUDManager::RendererHUDManager() {}

RendererHUDManager::~RendererHUDManager()
{
    // The references must be given back first: the arrays hold plain pointers, and once they are
    // emptied nothing is left to release through.
    Reset();
    aTextQueries.RemoveAll(true);
    aTrees.RemoveAll(true);
}

GFXDevice* RendererHUDManager::Device() const
{
    return pRenderer ? pRenderer->GetDevice() : nullptr;
}

//------------------------------------------------------------------------------
// Queues
//------------------------------------------------------------------------------
void RendererHUDManager::DrawTree(HUDTree* pTree)
{
    // One entry per tree keeps it from being drawn twice and matches the single Release it gets in
    // EmptyQueries.
    if (!pTree || aTrees.Contains(pTree)) return;
    // The reference is taken only once the tree has a slot, so a failed add leaves nothing to give
    // back.
    if (aTrees.Add(pTree) < 0) return;
    pTree->AddRef();
    iDrawnTreeCount++;
}

void RendererHUDManager::DrawText(const Vector2& vMin, const Vector2& vMax, const char* pText, GFXFont* pFont,
                                  unsigned char iAlignment)
{
    const int32 i = aTextQueries.AddEmpty();
    if (i < 0) return;
    // The queue keeps its storage between frames, so every field is written here and nothing of an
    // earlier query can remain.
    DrawTextQuery& q = aTextQueries[(uint32)i];
    q.pFont = pFont;
    if (pFont) pFont->AddRef();
    q.sText = pText ? pText : "";
    q.vMin = vMin;
    q.vMax = vMax;
    q.iAlignment = iAlignment;
}

void RendererHUDManager::EmptyQueries()
{
    // Fonts are released while the queries can still be counted; after RemoveAll the loop would
    // find none.
    for (uint32 i = 0; i < aTextQueries.GetCount(); i++)
        if (aTextQueries[i].pFont) aTextQueries[i].pFont->Release();
    aTextQueries.RemoveAll(false);
    for (uint32 i = 0; i < aTrees.GetCount(); i++) aTrees[i]->Release();
    aTrees.RemoveAll(false);
}

//------------------------------------------------------------------------------
// Frame steps
//------------------------------------------------------------------------------
bool RendererHUDManager::DrawOffscreenOutputs()
{
    for (uint32 i = 0; i < aTrees.GetCount(); i++) DrawTreeOffscreenOutputs(aTrees[i]);
    return true;
}

void RendererHUDManager::DrawTreeOffscreenOutputs(HUDTree* pTree)
{
    GFXDevice* pDevice = Device();
    GFXRenderTarget* pMain = Kernel::GetInstance()->GetMainRenderTarget();
    if (!pTree || !pDevice || !pMain) return;
    for (uint32 iOutput = 0; iOutput < pTree->GetOffscreenOutputCount(); iOutput++)
    {
        const HUDOutput* pOutput = pTree->GetOffscreenOutputAt(iOutput);
        GFXRenderMap* pMap = pOutput ? pOutput->GetRenderMap() : nullptr;
        if (!pMap) continue;

        // Straight into the texture through its framebuffer object when the
        // device has them; otherwise into the lower-left corner of the frame
        // buffer, copied afterwards.
        bool bDirect = false;
        if (pDevice->bFramebufferObjects)
        {
            // Sizing comes before the texture is asked for, since MapTexture gives null for a map
            // not sized yet.
            pMap->AdjustSizeToDesiredSize();
            // Enabling is the last condition, so bDirect is true only when the texture really is
            // the target, and only then is it disabled again below.
            bDirect = MapTexture(pMap) && pMap->GetRenderToTextureObject() &&
                      pDevice->EnableRenderToTexture(pMap->GetRenderToTextureObject());
        }
        // Also reached when the direct path was tried and failed; the map is then sized again,
        // this time to suit the frame buffer it is copied from.
        if (!bDirect) pMap->AdjustSizeToFrameBuffer(pMain->GetWidth(), pMain->GetHeight());
        // Fetched after either sizing. An output skipped here has not yet changed the viewport
        // scale.
        GFXTexture* pTexture = MapTexture(pMap);
        if (!pTexture) continue;

        const float fScaleX = pMain->GetViewportScaleX(), fScaleY = pMain->GetViewportScaleY();
        if (bDirect)
            pMain->SetViewportScale(1.0f, 1.0f);
        else
        {
            // The scale shrinks drawing to the part that fits the texture: a 512 wide texture on a
            // 1024 wide frame buffer gives 0.5. It is capped at 1 for a larger texture, and a zero
            // side gives 1 instead of dividing by zero.
            const float w = (float)pMain->GetWidth(), h = (float)pMain->GetHeight();
            pMain->SetViewportScale(w > 0.0f ? std::fmin(1.0f, (float)pTexture->iWidth / w) : 1.0f,
                                    h > 0.0f ? std::fmin(1.0f, (float)pTexture->iHeight / h) : 1.0f);
        }

        if (pDevice->BeginScene(false, false, false))
        {
            if (pDevice->Draw2DBegin(true, 1.0f))
            {
                pDevice->bWriteRed = pDevice->bWriteGreen = pDevice->bWriteBlue = pDevice->bWriteAlpha = true;
                pDevice->bDepthTest = false;
                pDevice->bDepthWrite = false;
                // Transparent black, so that the map has alpha 0 wherever no element is drawn.
                pDevice->cClearColor = GFXColor(0x00000000u);
                pDevice->Clear(true, false, false, false, pDevice->cClearColor, true, true, true, true);
                const Array<HUDElement*>& aElements = pOutput->GetTopLevelElements();
                for (uint32 i = 0; i < aElements.GetCount(); i++)
                    if (IsDrawnRoot(aElements[i]))
                        DrawTreeElement(aElements[i], Vector2(0, 0), Vector2(1, 1), 1.0f);
                pDevice->Draw2DEnd();
            }
            pDevice->EndScene();
        }

        // Runs even if the scene or the 2D pass did not begin, so the target and the scale are
        // always put back before the next output.
        if (bDirect)
            pDevice->DisableRenderToTexture();
        else
            pMain->CopyToTexture(pTexture);
        pMain->SetViewportScale(fScaleX, fScaleY);
    }
}

bool RendererHUDManager::IsEntireScreenCovered() const
{
    // One rectangle must cover the screen alone; two that cover half each do not count, nor do
    // children. With no tree queued the answer is false.
    for (uint32 t = 0; t < aTrees.GetCount(); t++)
    {
        const Array<HUDElement*>& aRoots = aTrees[t]->GetTopLevelElements();
        for (uint32 i = 0; i < aRoots.GetCount(); i++)
            if (aRoots[i] && CoversScreen(*aRoots[i])) return true;
    }
    return false;
}

void RendererHUDManager::Draw(bool bRelease)
{
    GFXDevice* pDevice = Device();
    if (!pDevice) return;
    // Kept so that the caller gets its 3D matrices back after the 2D pass, which matters when a
    // frame draws more than once.
    const Matrix44 mView = pDevice->mView, mViewInverse = pDevice->mViewInverse;
    const Matrix44 mProjection = pDevice->mProjection;

    // The frame buffer as the player holds the device: a display turned by a
    // quarter swaps its sides.
    if (const GFXRenderTarget* pTarget = Kernel::GetInstance()->GetMainRenderTarget())
    {
        // A 1280 by 720 buffer turned by 90 counts as 720 by 1280: ratio 0.5625, inverse about
        // 1.78.
        const bool bRotated = pDevice->iViewportRotation == 90 || pDevice->iViewportRotation == -90;
        const float w = (float)(bRotated ? pTarget->GetHeight() : pTarget->GetWidth());
        const float h = (float)(bRotated ? pTarget->GetWidth() : pTarget->GetHeight());
        // A zero height gives ratio 0, which the next line turns into inverse 0 rather than a
        // division by zero.
        fAspectRatio = h > 0.0f ? w / h * fStereoAspectFactor : 0.0f;
        fInverseAspectRatio = std::fabs(fAspectRatio) < 1e-6f ? 0.0f : 1.0f / fAspectRatio;
    }

    if (pDevice->Draw2DBegin(false, f2DScale))
    {
        pDevice->bWriteRed = pDevice->bWriteGreen = pDevice->bWriteBlue = pDevice->bWriteAlpha = true;
        pDevice->bDepthTest = false;
        pDevice->bDepthWrite = false;
        pDevice->aSkinningMatrices.RemoveAll(false);

        DrawTextQueries();
        for (uint32 t = 0; t < aTrees.GetCount(); t++)
        {
            const Array<HUDElement*>& aRoots = aTrees[t]->GetTopLevelElements();
            for (uint32 i = 0; i < aRoots.GetCount(); i++)
                if (IsDrawnRoot(aRoots[i])) DrawTreeElement(aRoots[i], Vector2(0, 0), Vector2(1, 1), 1.0f);
        }
        pDevice->Draw2DEnd();
    }

    // Outside the 2D block, so the references are given back even when the pass could not begin.
    if (bRelease) EmptyQueries();
    pDevice->SetViewMatrix(&mView, &mViewInverse);
    pDevice->mProjection = mProjection;
}

void RendererHUDManager::DrawTextQueries()
{
    // Not tested for null: Draw, the only caller here, has already done so and has opened the 2D
    // pass.
    GFXDevice* pDevice = Device();
    for (uint32 i = 0; i < aTextQueries.GetCount(); i++)
    {
        const DrawTextQuery& q = aTextQueries[i];
        // A query carries no encoding of its own, so 0 is passed for each; a dynamic font makes
        // the text UTF-8 whatever the encoding.
        const bool bUTF8 = IsTextUTF8(0, q.pFont, pDevice);
        const auto Text = [&](const Vector2& vMin, const Vector2& vMax, GFXColor c)
        {
            pDevice->Draw2DText(vMin, vMax, 0.0f, q.sText.GetBuffer(), bUTF8, false, q.pFont, c, 0, 1.0f,
                                q.iAlignment, 0, false, 0.0f, 0.05f, HUDElement::kNoCursor, kWhite, 0, 0xFFFF,
                                0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, false, nullptr);
        };
        // The shadow goes first so that the white text lies over it. With y up, the negative
        // offset moves it down: a corner at (0, 0) goes to (0.003, -0.006).
        Text(q.vMin + kTextShadowOffset, q.vMax + kTextShadowOffset, kTextShadowColor);
        Text(q.vMin, q.vMax, kWhite);
    }
}

} // namespace EngineCore
} // namespace Torvane
