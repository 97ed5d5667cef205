// Full-screen effects in the offscreen context: the flat colour under every
// blend type read back over a known frame, the texture effects that the
// fixed-function stages draw, the part of a texture a target's viewport
// shows, the bracket's state, the refusals, and the constants and stencil
// passes of the program effects with program records put into the caches
// (no back end here builds a program).
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;
typedef GFXDevice::SfxBlendType Blend;
typedef std::array<int, 3> RGB;

namespace
{

// One pixel in from each corner of the 64 by 64 frame, going round from the bottom left. The
// centre of pixel 1 lies at 1.5/64, about 0.023, well below the 0.25 where the first texel of a 2
// by 2 texture has its centre, so clamped sampling gives a pure corner colour.
const int kProbes[4][2] = {{1, 1}, {62, 1}, {62, 62}, {1, 62}};

// Gives effect tests small textures, vertex buffers, a cleared frame and pixel reads. Helpers hand
// out borrowed pointers: the fixture keeps the reference and drops it in TearDown, so a test that
// stops at a failed assertion still gives its objects back.
class GFXDeviceSfxTest : public QelTest::OffscreenDeviceTest
{
protected:
    void TearDown() override
    {
        if (pDevice)
        {
            // Tests switch programs on and narrow the target's viewport. Both are put back here
            // because a fatal assertion can leave a test before its own reset.
            pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = false;
            if (GFXRenderTarget* t = pDevice->GetRenderTarget()) t->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
        }
        // These objects are released before the base class tears down the device they were made
        // for. The index buffer has its own field and so needs its own release.
        for (Resource* p : aResources) p->Release();
        for (VB* p : aBuffers) p->Release();
        if (pIndices) pIndices->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // A w x h RGBA texture, texels given bottom row first.
    GFXTexture* Texture(int w, int h, const std::vector<std::array<uint8, 4>>& aTexels)
    {
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        if (!p) return nullptr;
        // Stored before the texels are loaded, so the texture is released even when the load
        // fails.
        aResources.push_back(p);
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, (uint16)w, (uint16)h, aTexels.data(),
                                        1, GFXColor()));
        return p;
    }
    // Red, green, blue and white corners: bottom left, bottom right, top
    // right, top left, as the probes go.
    GFXTexture* Corners(uint8 iAlpha0 = 255)
    {
        // Texels go row by row while the probes go round. The third texel, white, is therefore the
        // top left and shows at the fourth probe, and the fourth texel, blue, shows at the third.
        return Texture(2, 2,
                       {{255, 0, 0, iAlpha0}, {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}});
    }

    // Unit-square positions with texture coordinates of a triangle list.
    VB* UnitSquare(const float aUV[4][2], uint32 iVertices, const int* aOrder)
    {
        // aOrder names the corner that each vertex takes. The order 0, 1, 2, 0, 2, 3 gives six
        // vertices for two unindexed triangles, and 0, 1, 2, 3 gives four to be drawn through
        // indices.
        VB* p = nullptr;
        EXPECT_TRUE(VB::Create(VB::kFormatPT, VB::kUsageStatic, 0, iVertices, &p));
        if (!p) return nullptr;
        aBuffers.push_back(p);
        const float aCorners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        EXPECT_TRUE(p->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone));
        for (uint32 i = 0; i < iVertices; i++)
        {
            // Offsets and stride are asked of the buffer, so the code does not depend on how the
            // format lays out its vertex. The copies are three floats of position and two of
            // texture coordinates.
            uint8* v = p->GetLockedData() + i * p->GetStride();
            memcpy(v + p->GetComponentOffset(VB::kComponentPosition), aCorners[aOrder[i]], 12);
            memcpy(v + p->GetComponentOffset(VB::kComponentTexCoord0), aUV[aOrder[i]], 8);
        }
        p->Unlock();
        return p;
    }

    void ClearTo(RGB c)
    {
        pDevice->SetupViewport(1.0f);
        pContext->Clear(true, true, false, GFXColor::FromBytes((uint8)c[0], (uint8)c[1], (uint8)c[2], 255),
                        true, true, true, true);
    }
    static RGB Pixel(int x, int y)
    {
        unsigned char a[4];
        // ReadPixel fills four bytes, and alpha is dropped because the tests compare visible
        // colour.
        QelTest::OffscreenGL::ReadPixel(x, y, a);
        return {a[0], a[1], a[2]};
    }
    // Channels are compared one by one with some slack, since scaling and blending round to bytes:
    // half of 255 may come out as 127 or 128.
    static ::testing::AssertionResult Near(const RGB& a, const RGB& b, int iTolerance = 2)
    {
        for (int c = 0; c < 3; c++)
            if (std::abs(a[c] - b[c]) > iTolerance)
                return ::testing::AssertionFailure()
                       << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") instead of (" << b[0] << ", "
                       << b[1] << ", " << b[2] << ")";
        return ::testing::AssertionSuccess();
    }
    // One effect in its bracket.
    bool Effect(const std::function<bool()>& fEffect)
    {
        // The end runs even when the effect refuses, so a refusal does not leave the bracket open
        // for the next case. The result is the effect's own.
        EXPECT_TRUE(pDevice->DrawSfxBegin());
        const bool b = fEffect();
        EXPECT_TRUE(pDevice->DrawSfxEnd());
        return b;
    }

    // Programs in use, with records for the special pairs a back end with
    // programs would have built.
    void UsePrograms(std::initializer_list<uint64> aVertex, std::initializer_list<uint64> aFragment)
    {
        // Vertex and fragment records go into separate caches under their keys, with linked
        // programs off. Later calls add to what earlier ones stored, so a test can first see a
        // refusal and then supply the key.
        pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = true;
        pDevice->bLinkedPrograms = false;
        for (uint64 k : aVertex)
        {
            GFXDevice::VertexProgram o = {};
            o.iHandle = 100 + (uint32)k;
            pDevice->oSpecialVertexPrograms.Add(k, o);
        }
        for (uint64 k : aFragment)
        {
            GFXDevice::FragmentProgram o = {};
            // A handle is derived from its key, so a test can tell which record was made current:
            // fragment key 56 gives handle 256.
            o.iHandle = 200 + (uint32)k;
            pDevice->oSpecialFragmentPrograms.Add(k, o);
        }
    }
    static ::testing::AssertionResult Constant(const float* v, std::array<float, 4> e)
    {
        // The tolerance absorbs float rounding in computed constants such as 1.75/64, yet is far
        // smaller than one texel step in these tests.
        for (int i = 0; i < 4; i++)
            if (std::fabs(v[i] - e[i]) > 1e-5f)
                return ::testing::AssertionFailure()
                       << "component " << i << " is " << v[i] << ", not " << e[i];
        return ::testing::AssertionSuccess();
    }

    // Each entry stands for one reference that TearDown releases, so an object must be added once
    // and not be released by the test as well.
    std::vector<Resource*> aResources;
    std::vector<VB*> aBuffers;
    GFXIndexBuffer* pIndices = nullptr;
};

TEST_F(GFXDeviceSfxTest, TheFlatColourMeetsTheFrameAsItsBlendTypeSays)
{
    const GFXColor cOrange = GFXColor::FromBytes(255, 128, 0, 255);
    const GFXColor cGrey = GFXColor::FromBytes(128, 128, 128, 255);
    // Opacity scales the colour and its alpha, and a blend that weighs by alpha then applies it
    // again. For add at half, 50 becomes 25, weighed by 127/255 it becomes 12, and over 100 that
    // gives 112. Multiply gives 200 * 128/255, about 100, and the doubled form about 200.
    const struct
    {
        const char* pName;
        RGB cFrame;
        GFXColor cColor;
        // Held as a plain byte so that 5, a value past the blend table, can be passed through the
        // cast below.
        uint8 eType;
        float fOpacity;
        RGB cExpected;
    } aCases[] = {
        // (127, 64, 0) at alpha 127/255 over grey.
        {"blend at half", {128, 128, 128}, cOrange, 1, 0.5f, {127, 96, 64}},
        {"blend at full is unblended", {128, 128, 128}, cOrange, 1, 1.0f, {255, 128, 0}},
        {"replace at half weighs by alpha over nothing", {128, 128, 128}, cOrange, 0, 0.5f, {63, 32, 0}},
        {"replace at full", {128, 128, 128}, cOrange, 0, 1.0f, {255, 128, 0}},
        {"multiply", {200, 100, 50}, cGrey, 2, 1.0f, {100, 50, 25}},
        {"multiply twice: 128 keeps the frame", {200, 100, 50}, cGrey, 3, 1.0f, {200, 100, 50}},
        {"add", {100, 100, 100}, GFXColor::FromBytes(50, 60, 70, 255), 4, 1.0f, {150, 160, 170}},
        {"add at half", {100, 100, 100}, GFXColor::FromBytes(50, 60, 70, 255), 4, 0.5f, {112, 115, 117}},
        // Past the table the bracket's blending (off) stays.
        {"type 5 leaves the blending", {128, 128, 128}, cOrange, 5, 0.5f, {127, 64, 0}},
    };
    for (const auto& t : aCases)
    {
        SCOPED_TRACE(t.pName);
        // The expected colour depends on what lies beneath, so each case starts from its own
        // cleared frame and not from the last result.
        ClearTo(t.cFrame);
        EXPECT_TRUE(Effect([&] { return pDevice->DrawSfxColor(t.cColor, (Blend)t.eType, t.fOpacity); }));
        for (const auto& p : kProbes) EXPECT_TRUE(Near(Pixel(p[0], p[1]), t.cExpected));
    }

    // The colour is scaled in every channel, alpha included.
    ASSERT_TRUE(pDevice->DrawSfxBegin());
    // The bracket is opened by hand here because the requested state must be read before the end
    // call. Orange at half becomes 127, 64, 0 with alpha 127, the fractions being cut off.
    EXPECT_TRUE(pDevice->DrawSfxColor(cOrange, GFXDevice::kSfxBlendAlpha, 0.5f));
    EXPECT_EQ(GFXColor::FromBytes(127, 64, 0, 127), pContext->oRequested.cColor);
    EXPECT_EQ(1u, pContext->oRequested.bBlend);
    EXPECT_EQ(0x100u, pContext->oRequested.eBlendSource);
    EXPECT_EQ(0x200u, pContext->oRequested.eBlendDestination);
    EXPECT_TRUE(pDevice->DrawSfxEnd());
}

TEST_F(GFXDeviceSfxTest, TextureEffectsDrawTheirTextureWithoutPrograms)
{
    // The cases below are about drawing without programs, so the test stops if any are in use.
    ASSERT_FALSE(pDevice->bUseVertexPrograms || pDevice->bUseFragmentPrograms);
    const RGB R = {255, 0, 0}, G = {0, 255, 0}, B = {0, 0, 255}, W = {255, 255, 255};
    // The red corner is transparent: unblended copies show it all the same.
    GFXTexture* pCorners = Corners(0);
    GFXTexture* pOther = Corners();
    // The alphas are 0, 85, 170 and 255 in texel order. The probes see 0, 85, 255, 170, and the
    // texture's own colours must not show.
    GFXTexture* pAlphas =
        Texture(2, 2, {{255, 0, 0, 0}, {0, 255, 0, 85}, {0, 0, 255, 170}, {90, 40, 10, 255}});
    // White on the left and black on the right. With a shadow colour of 64, black is lifted to 64
    // and takes the frame from 200 to 200 * 64/255, about 50, while white is already at its limit
    // and leaves 200.
    GFXTexture* pShadows =
        Texture(2, 2, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}});
    ASSERT_TRUE(pCorners && pOther && pAlphas && pShadows);
    pDevice->cShadowColor = GFXColor::FromBytes(64, 64, 64, 0);

    // Texture coordinates mirrored left to right (grid) and top to bottom
    // (mesh).
    const float aMirrorU[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    // Entries are indexed by corner. In the first table the bottom left corner reads (1,0), green,
    // and in this one it reads (0,1), white, so a swapped axis or ignored coordinates would change
    // the corners seen.
    const float aMirrorV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const int aTriangles[6] = {0, 1, 2, 0, 2, 3};
    const int aQuad[4] = {0, 1, 2, 3};
    VB* pGrid = UnitSquare(aMirrorU, 6, aTriangles);
    GFXMesh* pMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    aResources.push_back(pMesh);
    GFXMeshSubset* pSubset = pMesh->CreateSubset();
    ASSERT_NE(nullptr, pSubset);
    // The mesh uses four vertices and six indices where the grid uses six vertices alone, so both
    // ways of feeding geometry are drawn.
    pSubset->SetVB(UnitSquare(aMirrorV, 4, aQuad));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 6, &pIndices));
    ASSERT_TRUE(pIndices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
    for (int i = 0; i < 6; i++)
    {
        const uint16 k = (uint16)aTriangles[i];
        // Indices are two bytes each, so the int is narrowed first and written at i * 2.
        memcpy(pIndices->GetLockedData() + i * 2, &k, 2);
    }
    pIndices->Unlock();
    pSubset->SetIB(pIndices);

    const struct
    {
        const char* pName;
        RGB cFrame;
        std::function<bool()> fEffect;
        // Colours are in probe order, not texel order. By-pass at half shows that opacity counts
        // once for a texture: 255 * 127/255 plus 128 * 128/255 is about 191, and a channel of 0
        // gives 64.
        std::array<RGB, 4> aExpected;
    } aCases[] = {
        {"colour copy", {0, 0, 0}, [&] { return pDevice->DrawSfxColorCopy(pCorners); }, {R, G, B, W}},
        {"colour and depth copy",
         {0, 0, 0},
         [&] { return pDevice->DrawSfxColorAndDepthCopy(pCorners, pOther); },
         {R, G, B, W}},
        {"depth copy writes no colour",
         {128, 128, 128},
         [&] { return pDevice->DrawSfxDepthCopy(pOther); },
         {RGB{128, 128, 128}, RGB{128, 128, 128}, RGB{128, 128, 128}, RGB{128, 128, 128}}},
        {"alpha replicate: every channel is the alpha",
         {0, 0, 255},
         [&] { return pDevice->DrawSfxAlphaReplicate(pAlphas); },
         {RGB{0, 0, 0}, RGB{85, 85, 85}, RGB{255, 255, 255}, RGB{170, 170, 170}}},
        {"by-pass blends the texture at its opacity",
         {128, 128, 128},
         [&] { return pDevice->DrawSfxByPass(pOther, GFXDevice::kSfxBlendAlpha, 0.5f); },
         {RGB{191, 64, 64}, RGB{64, 191, 64}, RGB{64, 64, 191}, RGB{191, 191, 191}}},
        {"soft shadows multiply, lifted by the shadow colour",
         {200, 200, 200},
         [&] { return pDevice->DrawSfxApplySoftShadows(pShadows); },
         {RGB{200, 200, 200}, RGB{50, 50, 50}, RGB{50, 50, 50}, RGB{200, 200, 200}}},
        {"distortion grid",
         {0, 0, 0},
         [&] { return pDevice->DrawSfxDistortionGrid(pOther, pGrid); },
         {G, R, W, B}},
        {"distortion mesh",
         {0, 0, 0},
         [&] { return pDevice->DrawSfxDistortionMesh(pOther, pMesh); },
         {W, B, G, R}},
    };
    for (const auto& t : aCases)
    {
        SCOPED_TRACE(t.pName);
        // Clearing per case matters for the blended effects, and for the depth copy, whose grey
        // must survive untouched.
        ClearTo(t.cFrame);
        EXPECT_TRUE(Effect(t.fEffect));
        for (int i = 0; i < 4; i++)
            EXPECT_TRUE(Near(Pixel(kProbes[i][0], kProbes[i][1]), t.aExpected[i], 3)) << "corner " << i;
    }
}

TEST_F(GFXDeviceSfxTest, TheTargetsViewportShowsItsPartOfTheTexture)
{
    // Red on the left half of the texture, green on the right; texels fine
    // enough that filtering does not blur the middle over a whole pixel.
    std::vector<std::array<uint8, 4>> aTexels(64, {255, 0, 0, 255});
    // One texel per pixel of the frame's width: texels 0 to 31 are red and 32 to 63 green.
    for (int i = 32; i < 64; i++) aTexels[i] = {0, 255, 0, 255};
    GFXTexture* pHalves = Texture(64, 1, aTexels);
    ASSERT_NE(nullptr, pHalves);
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_NE(nullptr, pTarget);
    ClearTo({0, 0, 0});
    // The frame is cleared before the viewport is narrowed to the right half, so black on the left
    // means that the effect stayed out.
    pTarget->SetViewport(0.5f, 0.0f, 0.5f, 1.0f);
    EXPECT_TRUE(Effect([&] { return pDevice->DrawSfxColorCopy(pHalves); }));
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    for (int y : {1, 32, 62})
    {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Near(Pixel(30, y), {0, 0, 0}));
        // Pixel 32 is the first inside the viewport. It must be green: squeezing the whole texture
        // into the half would put red there.
        EXPECT_TRUE(Near(Pixel(32, y), {0, 255, 0}));
        EXPECT_TRUE(Near(Pixel(62, y), {0, 255, 0}));
    }
}

TEST_F(GFXDeviceSfxTest, TheBracketSetsItsStateAndTheEndDropsTheInputs)
{
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    // A material, an index source and a texture on stage 1 are set up as leftovers, so that the
    // checks on the bracket have something to clear.
    pDevice->SetMaterial(pMaterial);
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 6, &pIndices));
    pDevice->SetIndexSource(pIndices);
    pContext->SetStageTexture(1, 7, true);

    ASSERT_TRUE(pDevice->DrawSfxBegin());
    EXPECT_TRUE(pDevice->bInSfx);
    EXPECT_EQ(nullptr, pDevice->pIndexSource);
    // One reference remains, the fixture's own, so the device gave back the one it held as index
    // source.
    EXPECT_EQ(1, pIndices->GetRefCount()) << "the index source let go";
    ASSERT_EQ(pDevice->p2DQuadBuffer, pDevice->pVertexSource);
    // Counted while the quad is the vertex source. The end call must lower it by exactly one,
    // which shows that the device's hold on the quad is given back.
    const int32 iQuadReferences = pDevice->p2DQuadBuffer->GetRefCount();
    // Four vertices are drawn although the buffer holds five, the fifth being a repeat of the
    // first.
    EXPECT_EQ(4u, pDevice->p2DQuadBuffer->GetDrawCount());
    // The unit quad onto -1..1; no depth.
    EXPECT_EQ(2.0f, pDevice->mModel[0]);
    EXPECT_EQ(2.0f, pDevice->mModel[5]);
    EXPECT_EQ(0.0f, pDevice->mModel[10]);
    EXPECT_EQ(-1.0f, pDevice->mModel[12]);
    // The model maps x to 2x - 1 and the inverse maps it back with x/2 + 0.5, so its offset is
    // 0.5: -1 returns to 0 and 1 to 1.
    EXPECT_EQ(0.5f, pDevice->mModelInverse[12]);
    EXPECT_EQ(0u, pContext->oRequested.bDepthTest);
    EXPECT_EQ(0u, pContext->oRequested.bBlend);
    EXPECT_EQ(15u, pContext->oRequested.iColorWriteMask);
    EXPECT_EQ(0u, pContext->aStages[1].iTexture);
    EXPECT_EQ(21u, pContext->aStages[1].eAddressU);
    EXPECT_EQ(26u, pContext->aStages[1].eMinFilter);

    EXPECT_TRUE(pDevice->DrawSfxEnd());
    EXPECT_FALSE(pDevice->bInSfx);
    EXPECT_EQ(nullptr, pDevice->pVertexSource);
    EXPECT_EQ(iQuadReferences - 1, pDevice->p2DQuadBuffer->GetRefCount());
    EXPECT_EQ(nullptr, pDevice->pMaterial);
    EXPECT_EQ(1, pMaterial->GetRefCount());
    // This is the test's own reference, dropped by hand because the material was not added to
    // aResources.
    pMaterial->Release();
}

TEST_F(GFXDeviceSfxTest, EffectsRefuseWhatTheyCannotDraw)
{
    GFXTexture* t = Corners();
    ASSERT_NE(nullptr, t);
    // Left without a subset, to show that a mesh which exists but has nothing to draw is refused
    // like a null one.
    GFXMesh* pEmptyMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pEmptyMesh));
    aResources.push_back(pEmptyMesh);
    const Matrix44 m;
    const Blend b = GFXDevice::kSfxBlendAlpha;
    GFXDevice& d = *pDevice;

    // With programs off, these effects have nothing to draw with. Their textures are present, and
    // the null given to the shadow blurs is accepted further down once programs exist, so the lack
    // of programs is what stops them.
    const struct
    {
        const char* pName;
        std::function<bool()> fEffect;
    } aProgramOnly[] = {
        {"blur U", [&] { return d.DrawSfxBlurU(t, b, 1.0f); }},
        {"blur V", [&] { return d.DrawSfxBlurV(t, b, 1.0f); }},
        {"shadow blur U", [&] { return d.DrawSfxShadowBlurU(t, b, 1.0f, nullptr, 0, 0, 0); }},
        {"shadow blur V", [&] { return d.DrawSfxShadowBlurV(t, b, 1.0f, nullptr, 0, 0, 0); }},
        {"hi-pass", [&] { return d.DrawSfxHiPass(t, b, 1.0f, 0.5f, 0.5f); }},
        {"luminance", [&] { return d.DrawSfxLuminance(t, b, 1.0f); }},
        {"saturation", [&] { return d.DrawSfxSaturation(t, b, 1.0f, t, 1.0f); }},
        {"contrast", [&] { return d.DrawSfxContrast(t, b, 1.0f); }},
        {"monochrome", [&] { return d.DrawSfxMonochrome(t, b, 1.0f, 1, 1, 1); }},
        {"distortion", [&] { return d.DrawSfxDistortion(t, b, 1.0f, 1, 1, 1); }},
        {"distortion map", [&] { return d.DrawSfxDistortionMap(t, b, 1.0f, 1, t, 0, 0, 1, 1, 1, 1); }},
        {"velocity blur", [&] { return d.DrawSfxVelocityBlur(t, b, 1.0f, t, m, m); }},
        {"depth blend", [&] { return d.DrawSfxDepthBlend(t, b, 1.0f, t, 1, 100, 0.5f, 0.5f); }},
        {"depth outline", [&] { return d.DrawSfxDepthOutline(GFXColor(), b, 1.0f, 1, 1, 0, 1, t, 1, 100); }},
        {"ambient occlusion", [&] { return d.DrawSfxSSAO(GFXColor(), b, 1.0f, 1, t, 1, 100); }},
        {"edge detection", [&] { return d.DrawSfxMLAAColorEdgeDetection(t, 0.1f); }},
        {"blend weights", [&] { return d.DrawSfxMLAABlendWeightCalculation(t, t); }},
        {"neighbourhood blending", [&] { return d.DrawSfxMLAANeighborhoodBlending(t, t); }},
    };
    // The copies, alpha replicate, by-pass, soft shadows, grid and mesh effects draw without
    // programs in the test above, so here the null or empty input is what makes them refuse.
    const struct
    {
        const char* pName;
        std::function<bool()> fEffect;
    } aMissingInput[] = {
        {"colour copy", [&] { return d.DrawSfxColorCopy(nullptr); }},
        {"depth copy", [&] { return d.DrawSfxDepthCopy(nullptr); }},
        {"colour and depth copy without depth", [&] { return d.DrawSfxColorAndDepthCopy(t, nullptr); }},
        {"alpha replicate", [&] { return d.DrawSfxAlphaReplicate(nullptr); }},
        {"by-pass", [&] { return d.DrawSfxByPass(nullptr, b, 1.0f); }},
        {"soft shadows", [&] { return d.DrawSfxApplySoftShadows(nullptr); }},
        {"distortion grid without grid", [&] { return d.DrawSfxDistortionGrid(t, nullptr); }},
        {"distortion mesh without mesh", [&] { return d.DrawSfxDistortionMesh(t, nullptr); }},
        {"distortion mesh without subset", [&] { return d.DrawSfxDistortionMesh(t, pEmptyMesh); }},
        {"distortion map without map",
         [&] { return d.DrawSfxDistortionMap(t, b, 1, 1, nullptr, 0, 0, 1, 1, 0, 0); }},
    };
    // A refusal has three signs: the effect returns false, the draw counter stands still and the
    // cleared colour survives. Because the counter is compared across the whole bracket, the begin
    // and end calls must not count a draw either.
    auto ExpectRefused = [&](const char* pName, const std::function<bool()>& fEffect)
    {
        SCOPED_TRACE(pName);
        ClearTo({10, 20, 30});
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        EXPECT_FALSE(Effect(fEffect));
        EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
        EXPECT_TRUE(Near(Pixel(32, 32), {10, 20, 30}));
    };
    for (const auto& t : aProgramOnly) ExpectRefused(t.pName, t.fEffect);
    for (const auto& t : aMissingInput) ExpectRefused(t.pName, t.fEffect);

    // The edge filters succeed without drawing.
    ClearTo({10, 20, 30});
    const uint32 iDrawCalls = pDevice->iDrawCalls;
    EXPECT_TRUE(Effect([&] { return d.DrawSfxSobelU(t, b, 1.0f) && d.DrawSfxSobelV(t, b, 1.0f); }));
    EXPECT_EQ(iDrawCalls, pDevice->iDrawCalls);
    EXPECT_TRUE(Near(Pixel(32, 32), {10, 20, 30}));

    // The shadow blur has no depth-aware form, even with programs.
    UsePrograms({1, 2}, {6, 7});
    // Passing a depth texture refuses, while the next call with the same programs and a null
    // succeeds, so the depth argument alone makes the difference. Programs are added this late
    // because the refusals above rely on their absence.
    EXPECT_FALSE(Effect([&] { return d.DrawSfxShadowBlurU(t, b, 1.0f, t, 0, 0, 0); }));
    EXPECT_TRUE(Effect([&] { return d.DrawSfxShadowBlurU(t, b, 1.0f, nullptr, 0, 0, 0); }));
    // A pair that cannot be made current refuses.
    EXPECT_FALSE(Effect([&] { return d.DrawSfxLuminance(t, b, 1.0f); }));
}

TEST_F(GFXDeviceSfxTest, ProgramEffectsSendTheirConstants)
{
    // 64 x 32: normalised addressing.
    std::vector<std::array<uint8, 4>> aTexels(64 * 32, {0, 0, 0, 255});
    // Width and height differ so that a constant built from the wrong side shows: one texel is
    // 1/64 across but 1/32 up.
    GFXTexture* pDepth = Texture(64, 32, aTexels);
    ASSERT_NE(nullptr, pDepth);
    ASSERT_TRUE(pDepth->IsPowerOfTwo());
    UsePrograms({1, 2, 7}, {6, 20, 28, 54, 56});
    // A fixed time makes the distortion phase predictable: 0.5 times the clamped speed 10 times
    // two pi, about 31.4.
    pDevice->fTime = 0.5f;
    const Blend b = GFXDevice::kSfxBlendAlpha;
    GFXDevice& d = *pDevice;
    const float kTwoPi = 6.2831853f;

    // Outline thickness to whole texels: halves round down, at least one.
    const struct
    {
        float fThickness;
        // T is the expected whole number of texels. The 3.5 case tells rounding halves down, which
        // gives 3, from rounding halves to even, which would give 4. A negative thickness also
        // ends at 1.
        float T;
    } aThickness[] = {{2.5f, 2}, {2.6f, 3}, {0.2f, 1}, {3.5f, 3}, {-4.0f, 1}};
    for (const auto& t : aThickness)
    {
        SCOPED_TRACE(t.fThickness);
        // The bracket stays open while the constants are read, since the end call resets the state
        // the effect used.
        ASSERT_TRUE(d.DrawSfxBegin());
        EXPECT_TRUE(d.DrawSfxDepthOutline(GFXColor::FromBytes(255, 0, 51, 255), b, 0.5f, 0.001f, t.fThickness,
                                          2.0f, 2.0f, pDepth, 1.0f, 101.0f));
        // Thickness becomes an offset in texture coordinates: for 2 texels, 2/64 = 0.03125 across
        // and 2/32 = 0.0625 up. Slots 3 to 6 hold it along one diagonal, the horizontal, the other
        // diagonal and the vertical.
        const float tx = t.T / 64.0f, ty = t.T / 32.0f;
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[3], {tx, ty, 0, 0}));
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[4], {tx, 0, 0, 0}));
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[5], {tx, -ty, 0, 0}));
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[6], {0, ty, 0, 0}));
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[1], {1.0f, 0.0f, 0.2f, 0.5f}));
        // A zero depth range and a tiny factor are guarded.
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[2], {2.0f, 0.0f, 1.0f, 0.005f}));
        // Derived from the last two arguments, 1 and 101, whose span is 100: the second component
        // is -100/101 and the third 1/100.
        EXPECT_TRUE(Constant(pContext->aFragmentConstants[0], {1.0f, -100.0f / 101.0f, 0.01f, 0.0f}));
        EXPECT_EQ(8, pContext->aFragmentConstantRegisters[3]);
        EXPECT_EQ(256u, pContext->iFragmentProgram) << "the outline program of normalised addressing";
        EXPECT_TRUE(d.DrawSfxEnd());
    }

    // The blur offsets are 0.75, 1.75 and 2.75 texels divided by the side being blurred. In the
    // distortion case 20 is cut to 10, and 3 and 0.01 both end at 0.1, one from above and one from
    // below. A divisor of 0 gives 0 in place of an inverse, where 0.5 gives 2.
    const struct
    {
        const char* pName;
        std::function<bool()> fEffect;
        // Chooses which of the context's two constant tables iSlot indexes, as the blur sends its
        // offsets to the vertex side and its opacity to the fragment side.
        bool bVertex;
        uint32 iSlot;
        std::array<float, 4> aExpected;
    } aCases[] = {
        {"blur U steps in widths",
         [&] { return d.DrawSfxBlurU(pDepth, b, 0.25f); },
         true,
         0,
         {0.75f / 64, 1.75f / 64, 2.75f / 64, 0}},
        {"blur V steps in heights",
         [&] { return d.DrawSfxBlurV(pDepth, b, 0.25f); },
         true,
         0,
         {0.75f / 32, 1.75f / 32, 2.75f / 32, 0}},
        {"blur opacity",
         [&] { return d.DrawSfxBlurV(pDepth, b, 0.25f); },
         false,
         1,
         {0.25f, 0.25f, 0.25f, 0.25f}},
        {"distortion clamps strength, speed and scale",
         [&] { return d.DrawSfxDistortion(pDepth, b, 1.0f, 3.0f, 20.0f, 0.01f); },
         false,
         0,
         {0.1f, 0.1f, 0.5f * 10.0f * kTwoPi, 1.0f}},
        {"depth blend: d of 0 has no inverse",
         [&] { return d.DrawSfxDepthBlend(pDepth, b, 0.5f, pDepth, 1, 2, 0, 0); },
         false,
         0,
         {0.0f, 0.0f, 0.0f, 0.5f}},
        {"depth blend: e of 0 has no inverse",
         [&] { return d.DrawSfxDepthBlend(pDepth, b, 0.5f, pDepth, 1, 2, 0, 0); },
         false,
         1,
         {0.0f, 0.0f, 1.0f, 0.5f}},
        {"depth blend: d and e of a half",
         [&] { return d.DrawSfxDepthBlend(pDepth, b, 0.5f, pDepth, 1, 2, 0.5f, 0.5f); },
         false,
         1,
         {2.0f, 0.5f, 1.0f, 0.5f}},
        {"ambient occlusion: a of 0 has no inverse",
         [&] { return d.DrawSfxSSAO(GFXColor::FromBytes(0, 0, 0, 0), b, 0.5f, 0.0f, pDepth, 1.0f, 2.0f); },
         false,
         1,
         {1.0f, -0.5f, 0.0f, 0.0f}},
        {"ambient occlusion radius and texel",
         [&] { return d.DrawSfxSSAO(GFXColor::FromBytes(0, 0, 255, 0), b, 0.5f, 0.0f, pDepth, 1.0f, 2.0f); },
         false,
         0,
         {96.0f, 1.0f / 64, 1.0f / 32, 0.5f}},
    };
    for (const auto& t : aCases)
    {
        SCOPED_TRACE(t.pName);
        ASSERT_TRUE(d.DrawSfxBegin());
        EXPECT_TRUE(t.fEffect());
        const float* v =
            t.bVertex ? pContext->aVertexConstants[t.iSlot] : pContext->aFragmentConstants[t.iSlot];
        EXPECT_TRUE(Constant(v, t.aExpected));
        EXPECT_TRUE(d.DrawSfxEnd());
        // The end call leaves no fragment program current, so one case does not lend its program
        // to the next.
        EXPECT_EQ(0u, pContext->iFragmentProgram);
    }

    // Texel addressing takes the other program and steps whole texels.
    if (!pDevice->bTextureNPOT) GTEST_SKIP() << "no texture of other sides to address in texels";
    std::vector<std::array<uint8, 4>> aOdd(3 * 5, {0, 0, 0, 255});
    GFXTexture* pOdd = Texture(3, 5, aOdd);
    ASSERT_NE(nullptr, pOdd);
    ASSERT_FALSE(pOdd->IsPowerOfTwo());
    // Switched off only after the texture exists, since creating a 3 by 5 texture needs the
    // support this flag reports. With it off, the outline must address the texture in texels.
    pDevice->bTextureNPOT = false;
    // Key 56 is already stored, but it is the program for normalised addressing. The refusal shows
    // that texel addressing looks for its own key, which the next line adds.
    EXPECT_FALSE(Effect([&] { return d.DrawSfxDepthOutline(GFXColor(), b, 1, 1, 2.0f, 0, 1, pOdd, 1, 2); }));
    UsePrograms({}, {57});
    ASSERT_TRUE(d.DrawSfxBegin());
    EXPECT_TRUE(d.DrawSfxDepthOutline(GFXColor(), b, 1, 1, 2.0f, 0, 1, pOdd, 1, 2));
    // The offset is the thickness itself, 2 and 2, not divided by the sides. The sides 3 and 5 go
    // to the vertex constants instead.
    EXPECT_TRUE(Constant(pContext->aFragmentConstants[3], {2, 2, 0, 0}));
    EXPECT_TRUE(Constant(pContext->aVertexConstants[1], {3, 5, 1, 1}));
    EXPECT_TRUE(d.DrawSfxEnd());
    pDevice->bTextureNPOT = true;
}

TEST_F(GFXDeviceSfxTest, AntiAliasingPassesMarkEdgesAndKeepToThem)
{
    GFXTexture* t = Corners();
    ASSERT_NE(nullptr, t);
    UsePrograms({50, 51}, {78, 80, 82});
    // Reads one integer of the GL's own state, to check what reached the driver and not just what
    // the device requested.
    auto Get = [](GLenum e)
    {
        GLint i = 0;
        glGetIntegerv(e, &i);
        return i;
    };
    const struct
    {
        const char* pName;
        std::function<bool()> fEffect;
        // The first pass accepts every fragment and writes 1 as the mark. The later two draw where
        // the mark equals 1, and their write mask of 0 and keep operation leave the marks as they
        // were, so the third pass can still use them after the second.
        GLint eFunction, iWriteMask, eOperation;
    } aCases[] = {
        {"edge detection marks", [&] { return pDevice->DrawSfxMLAAColorEdgeDetection(t, 0.1f); }, GL_ALWAYS,
         1, GL_REPLACE},
        {"blend weights keep to the marks", [&] { return pDevice->DrawSfxMLAABlendWeightCalculation(t, t); },
         GL_EQUAL, 0, GL_KEEP},
        {"neighbourhood blending keeps to the marks",
         [&] { return pDevice->DrawSfxMLAANeighborhoodBlending(t, t); }, GL_EQUAL, 0, GL_KEEP},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // The state is read between the effect and the end call, while the GL still holds what the
        // draw was given.
        ASSERT_TRUE(pDevice->DrawSfxBegin());
        EXPECT_TRUE(c.fEffect());
        // What the draw sent.
        EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
        EXPECT_EQ(c.eFunction, Get(GL_STENCIL_FUNC));
        // GL reports the reference clamped to the stencil buffer's bits.
        EXPECT_EQ(Get(GL_STENCIL_BITS) > 0 ? 1 : 0, Get(GL_STENCIL_REF));
        // Just the lowest stencil bit takes part in the comparison, so other bits in the buffer
        // cannot affect which pixels match.
        EXPECT_EQ(1, Get(GL_STENCIL_VALUE_MASK));
        EXPECT_EQ(c.iWriteMask, Get(GL_STENCIL_WRITEMASK));
        // The same operation is expected for all three outcomes, so whether a mark is written or
        // kept does not depend on the depth test.
        EXPECT_EQ(c.eOperation, Get(GL_STENCIL_FAIL));
        EXPECT_EQ(c.eOperation, Get(GL_STENCIL_PASS_DEPTH_FAIL));
        EXPECT_EQ(c.eOperation, Get(GL_STENCIL_PASS_DEPTH_PASS));
        EXPECT_EQ(23u, pContext->aStages[0].eMinFilter) << "nearest sampling";
        // The stencil test ends with the pass.
        EXPECT_EQ(0u, pContext->oRequested.bStencilTest);
        EXPECT_TRUE(pDevice->DrawSfxEnd());
    }
}

} // namespace
