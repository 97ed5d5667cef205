// The window target's full-screen effect resources on the offscreen device:
// their sizes follow the surface, levels and saturation draw their colour,
// effects without programs leave the frame alone, and the frame copies into
// textures.
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "TextureTestSupport.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
// Runs each test against the device's main render target and skips them all where the back end
// makes no hardware textures. The tests share a pattern: set the target's size or effect state,
// let it build or draw, then check texture sizes, computed colours or pixels read back.
class GFXRenderTargetFSFX : public TextureKernelTest
{
protected:
    void SetUp() override
    {
        TextureKernelTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this is checked before
        // the device is touched.
        if (!HasFatalFailure() && !HasTextureObjects(pDevice))
            GTEST_SKIP() << "the device's back end makes no hardware textures";
    }
    GFXRenderTarget* Target() { return pDevice->GetMainRenderTarget(); }
};
} // namespace

TEST_F(GFXRenderTargetFSFX, ResourcesFollowTheSurfaceSize)
{
    if (!pDevice->bFramebufferObjects) GTEST_SKIP() << "the driver has no framebuffer objects";
    // The 300 x 200 row expects textures of exactly that size, which are not powers of two.
    pDevice->bTextureNPOT = true;
    GFXRenderTarget* p = Target();
    EXPECT_FALSE(p->GetFSFXSupport()) << "the device started without effects";
    // Bloom depends on the effect resources. Levels does not, and counts as supported even before
    // they exist.
    EXPECT_FALSE(p->IsFSFXSupported(GFXRenderTarget::kFSFXBloom));
    EXPECT_TRUE(p->IsFSFXSupported(GFXRenderTarget::kFSFXLevels));
    EXPECT_FALSE(p->EnableFSAASupport(true));
    EXPECT_FALSE(p->Create());

    // Surface, then the half, quarter and sixteenth sides.
    const struct
    {
        uint16 w, h;
        // Sides are divided with the fraction dropped: 300 / 16 = 18.75 gives 18 and 200 / 16 =
        // 12.5 gives 12.
        uint16 aSides[3][2];
    } aTable[] = {{512, 512, {{256, 256}, {128, 128}, {32, 32}}},
                  {300, 200, {{150, 100}, {75, 50}, {18, 12}}},
                  {64, 32, {{32, 16}, {16, 8}, {4, 2}}}};
    for (const auto& o : aTable)
    {
        // A row of the target's present size turns the support on directly. The other rows check
        // that Resize alone rebuilds the resources at the new size.
        if (o.w != p->GetWidth() || o.h != p->GetHeight())
            EXPECT_TRUE(p->Resize(o.w, o.h));
        else
            EXPECT_TRUE(p->EnableFSFXSupport(true));
        EXPECT_TRUE(p->GetFSFXSupport());
        ASSERT_NE(nullptr, p->GetFSFXColorCopy());
        EXPECT_EQ(o.w, p->GetFSFXColorCopy()->iWidth);
        EXPECT_EQ(o.h, p->GetFSFXColorCopy()->iHeight);
        EXPECT_EQ(GFXTexture::kUsageRenderTarget, p->GetFSFXColorCopy()->iUsage);
        ASSERT_NE(nullptr, p->GetFSFXMotionBlurTexture());
        // Bloom needs the chain of render-to-texture objects, which keeps
        // its intermediates only when one of them could be made.
        bool bChain = false;
        for (uint32 i = 0; i < GFXRenderTarget::kRenderToTextureObjectCount; i++)
            bChain = bChain || p->GetFSFXRenderToTextureObject(i) != 0;
        EXPECT_EQ(bChain, p->IsFSFXSupported(GFXRenderTarget::kFSFXBloom));
        EXPECT_EQ(bChain, p->GetFSFXIntermediate(0) != nullptr);
        EXPECT_TRUE(p->IsFSFXSupported(GFXRenderTarget::kFSFXMonochrome));
        // SSAO reads depth, so it needs the depth copy as well as the chain.
        EXPECT_EQ(bChain && p->GetFSFXDepthCopy() != nullptr, p->IsFSFXSupported(GFXRenderTarget::kFSFXSSAO));
        if (!bChain) continue;
        for (uint32 k = 0; k < 3; k++)
        {
            // Each size has two colour textures and one depth: k = 0 checks 0, 1 and kHalfDepth
            // for the half size, k = 2 checks 4, 5 and kHalfDepth + 2 for the sixteenth.
            for (uint32 i : {k * 2, k * 2 + 1, GFXRenderTarget::kHalfDepth + k})
            {
                GFXTexture* pTexture = p->GetFSFXIntermediate(i);
                ASSERT_NE(nullptr, pTexture) << o.w << " " << i;
                EXPECT_EQ(o.aSides[k][0], pTexture->iWidth) << o.w << " " << i;
                EXPECT_EQ(o.aSides[k][1], pTexture->iHeight) << o.w << " " << i;
            }
            EXPECT_EQ(GFXTexture::kUsageRenderBuffer, p->GetFSFXIntermediate(GFXRenderTarget::kHalfDepth + k)->iUsage);
        }
    }

    // 15 x 15 gets nothing; effects it cannot run are stored off.
    EXPECT_TRUE(p->Resize(15, 15));
    EXPECT_FALSE(p->GetFSFXSupport());
    EXPECT_EQ(nullptr, p->GetFSFXColorCopy());
    EXPECT_EQ(nullptr, p->GetFSFXIntermediate(0));
    // Enabling an unsupported effect is not an error, but the effect reads back as off. Levels,
    // which needs no resources, can still be turned on at this size.
    p->EnableFSFX(GFXRenderTarget::kFSFXBloom, true);
    EXPECT_FALSE(p->IsFSFXEnabled(GFXRenderTarget::kFSFXBloom));
    p->EnableFSFX(GFXRenderTarget::kFSFXLevels, true);
    EXPECT_TRUE(p->IsFSFXEnabled(GFXRenderTarget::kFSFXLevels));
    EXPECT_TRUE(p->Resize(512, 512));
}

TEST_F(GFXRenderTargetFSFX, LevelsAndSaturationDrawAndEffectsWithoutProgramsLeaveTheFrame)
{
    GFXRenderTarget* p = Target();
    p->EnableFSFXSupport(true);
    p->SetFSFXParameter(GFXRenderTarget::kFSFXLevelsStrength, 0.0f);
    // At strength 0 the colour is neutral: twice 127 is 254, which leaves the frame almost as it
    // was.
    EXPECT_EQ(GFXColor::FromBytes(127, 127, 127, 255), p->ComputeLevelsColor()) << "mid-grey";
    p->SetFSFXParameter(GFXRenderTarget::kFSFXLevelsStrength, 1.0f);
    p->SetFSFXParameter(GFXRenderTarget::kFSFXLevelsRed, 1.0f);
    // Full strength replaces the grey with the set colour at half scale: red 1 gives 127, green
    // and blue stay 0.
    EXPECT_EQ(GFXColor::FromBytes(127, 0, 0, 255), p->ComputeLevelsColor());
    p->SetFSFXParameter(GFXRenderTarget::kFSFXSaturationStrength, 0.5f);
    p->SetFSFXParameter(GFXRenderTarget::kFSFXSaturationGreen, 1.0f);
    // Here strength scales the colour itself: 0.5 x 1 x 255 = 127.5, cut to 127.
    EXPECT_EQ(GFXColor::FromBytes(0, 127, 0, 255), p->ComputeSaturationColor());
    // An index outside the parameters is ignored when set and reads as 0.
    p->SetFSFXParameter(200, 1.0f);
    EXPECT_EQ(0.0f, p->GetFSFXParameter(200));

    // Levels multiply the frame by twice their colour, saturation adds its
    // colour; every other effect needs programs and leaves the frame.
    const struct
    {
        const char* pWhat;
        bool bLevels, bSaturation, bOthers;
        int r, g, b;
    } aCases[] = {
        {"levels", true, false, false, 199, 0, 0},
        {"saturation", false, true, false, 200, 137, 20},
        {"levels then saturation", true, true, false, 199, 127, 0},
        {"the others", false, false, true, 200, 10, 20},
    };
    for (const auto& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        // Every effect is set on or off in each case, so nothing carries over from the case
        // before.
        for (uint8 e = 0; e < GFXRenderTarget::kFSFXTypeCount; e++)
            p->EnableFSFX(e, e == GFXRenderTarget::kFSFXLevels       ? o.bLevels
                             : e == GFXRenderTarget::kFSFXSaturation ? o.bSaturation
                                                                     : o.bOthers);
        // Each case starts from a fresh frame, since the effects draw over what is already there.
        pDevice->Clear(true, true, false, true, GFXColor::FromBytes(200, 10, 20, 255), true, true, true, true);
        EXPECT_TRUE(p->PerformDepthBasedFSFX());
        EXPECT_TRUE(p->PerformColorBasedFSFX());
        uint8 a[4];
        OffscreenGL::ReadPixel(100, 100, a);
        // The tolerance of 2 allows for rounding in the blending.
        EXPECT_NEAR(o.r, a[0], 2);
        EXPECT_NEAR(o.g, a[1], 2);
        EXPECT_NEAR(o.b, a[2], 2);
    }
    // No case took a copy of the frame, so restoring from the copies has nothing to work with and
    // fails.
    EXPECT_EQ(0u, p->GetFSFXState() & (GFXRenderTarget::kFSFXColorCopyTaken | GFXRenderTarget::kFSFXDepthCopyTaken));
    EXPECT_FALSE(p->RestoreFramebufferFromCopyTextures());
}

TEST_F(GFXRenderTargetFSFX, TheFrameCopiesIntoTextures)
{
    GFXRenderTarget* p = Target();
    // Three different channel values, so swapped channels would show in the copies.
    pDevice->Clear(true, false, false, true, GFXColor::FromBytes(30, 60, 90, 255), true, true, true, true);
    GFXTexture* pWhole = NewTexture();
    ASSERT_TRUE(pWhole->CreateColor32(512, 512, GFXTexture::kUsageRenderTarget, 0, GFXColor(), nullptr, 0, 0));
    GFXTexture* pPart = NewTexture();
    // Smaller than the frame; the clear is one colour, so any part of it gives the same pixels.
    ASSERT_TRUE(pPart->CreateColor32(64, 64, GFXTexture::kUsageRenderTarget, 0, GFXColor(), nullptr, 0, 0));
    EXPECT_TRUE(p->CopyToTexture(pWhole));
    EXPECT_TRUE(p->CopyToTexture(pPart));
    EXPECT_FALSE(p->CopyToTexture(nullptr));
    for (GFXTexture* pTexture : {pWhole, pPart})
    {
        // Drawing the texture checks what it holds, not what is still in the frame. A plain copy
        // does no blending, so the values must match exactly.
        const Bytes aDrawn = DrawTexture(pTexture->iHandle, 8, 8);
        EXPECT_EQ(30, aDrawn[0]);
        EXPECT_EQ(60, aDrawn[1]);
        EXPECT_EQ(90, aDrawn[2]);
    }
    // Render buffers come with framebuffer objects, so the depth case runs only where the driver
    // has them.
    if (pDevice->bFramebufferObjects)
    {
        GFXTexture* pDepth = NewTexture();
        ASSERT_TRUE(pDepth->CreateDepth24(64, 64, GFXTexture::kUsageRenderBuffer, 0, GFXColor()));
        EXPECT_FALSE(p->CopyToTexture(pDepth)) << "depth formats are refused";
        pDepth->Release();
    }
    pWhole->Release();
    pPart->Release();
}
