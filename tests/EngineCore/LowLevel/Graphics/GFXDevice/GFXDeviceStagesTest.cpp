// Viewport, texture stages and texture mapping modifiers of the device, on
// the offscreen OpenGL ES 1.1 context: the viewport and 2D aspect of a
// target's part, filtering and addressing per material mode, the map each
// loader binds for every kind of override and material map, the generation
// and texture matrices of the modifiers, and a scrolling checker drawn and
// read back at a set device time.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "../TextureTestSupport.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest;
using C = GFXDeviceContext;

namespace
{

// The fixture gives the device a fresh material for each test, which the loaders read their maps
// and modes from. Pixel maps, clips and textures all share the base type Resource, so one list can
// own them until TearDown.
class GFXDeviceStagesTest : public TextureStageTest
{
protected:
    void SetUp() override
    {
        TextureStageTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(GFXMaterial::Create(&pMat));
        pDevice->pMaterial = pMat;
        // Smooth filtering depends on this flag. When it is off, modes 1 and 2 fall back to the
        // filters 23 or 24 and 29, as the filtering table shows.
        pDevice->bHardwareRendering = true;
    }
    void TearDown() override
    {
        if (pDevice)
        {
            // The device's pointers to the material, the overrides and the vertex source are
            // cleared first, since the objects behind them are released just below.
            pDevice->pMaterial = nullptr;
            pDevice->pBaseMapOverride = pDevice->pEffectMapOverride = nullptr;
            pDevice->pNormalMapOverride = pDevice->pSpecularMapOverride = nullptr;
            pDevice->iBaseMapOverrideKind = pDevice->iEffectMapOverrideKind = 0;
            pDevice->iNormalMapOverrideKind = pDevice->iSpecularMapOverrideKind = 0;
            pDevice->pVertexSource = nullptr;
        }
        if (pMat) pMat->Release();
        for (Resource* p : aOwned) p->Release();
        TextureKernelTest::TearDown();
    }

    // A 4 x 4 texture with a full mip chain, or with one level.
    GFXTexture* MakeTexture(bool bMips, uint8_t iShade = 128)
    {
        GFXTexture* p = NewTexture();
        const Bytes a(4 * 4 * 4, iShade);
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 4, 4, a.data(), bMips ? 0 : 1, GFXColor()));
        // The tests recognise a bound texture by its handle, and 0 stands for an empty stage, so a
        // texture without a handle would make their comparisons meaningless.
        EXPECT_NE(0u, p->iHandle);
        aOwned.push_back(p);
        return p;
    }
    // Hands an object's reference to the fixture, which releases it in TearDown, and returns the
    // same pointer.
    template <class T> T* Keep(T* p)
    {
        aOwned.push_back(p);
        return p;
    }

    C::TextureStage& Stage(uint32 i) { return pContext->aStages[i]; }

    GFXMaterial* pMat = nullptr;
    std::vector<Resource*> aOwned;
};

// (u, v) through a stage's texture matrix (column layout).
Vector2 Transform(const float m[16], float u, float v)
{
    // The columns start at elements 0, 4, 8 and 12, so the translation sits in 12 and 13. The
    // third coordinate counts as 0 and nothing is divided, which is enough for matrices that only
    // move, scale and turn in the plane.
    return Vector2(m[0] * u + m[4] * v + m[12], m[1] * u + m[5] * v + m[13]);
}

} // namespace

//------------------------------------------------------------------------------
// Viewport
//------------------------------------------------------------------------------
TEST_F(GFXDeviceStagesTest, ViewportOfATargetsPartAndTheAspectFactor)
{
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_NE(nullptr, pTarget);
    C* pTargetContext = pTarget->GetDeviceContext();
    ASSERT_EQ(pContext, pTargetContext);
    const uint16 iOldWidth = pContext->iWidth, iOldHeight = pContext->iHeight;
    // The target draws through this very context, so writing the size here resizes the target
    // without a new surface. The right half of 320 x 480 starts at x = 160 and is 160 wide and 480
    // high.
    pContext->iWidth = 320;
    pContext->iHeight = 480;
    pTarget->SetViewport(0.5f, 0.0f, 0.5f, 1.0f);

    const struct
    {
        int16 iRotation;
        float fArgument;
        // The factor is height over width times the argument: 480 / 160 * 0.5 = 1.5. A quarter
        // turn in either direction takes the reciprocal of the whole product, hence 1 / 1.5 and
        // not 0.5 / 3. With the argument 0.001 the product would be 0.003, and the neutral 1 is
        // used instead.
        float fAspect;
    } aCases[] = {{0, 1.0f, 3.0f}, {180, 1.0f, 3.0f}, {90, 1.0f, 1.0f / 3.0f}, {-90, 1.0f, 1.0f / 3.0f},
                  {0, 0.5f, 1.5f}, {90, 0.5f, 1.0f / 1.5f}, {0, 0.001f, 1.0f}};
    for (const auto& o : aCases)
    {
        SCOPED_TRACE(testing::Message() << "rotation " << o.iRotation << ", argument " << o.fArgument);
        pDevice->iViewportRotation = o.iRotation;
        pDevice->SetupViewport(o.fArgument);
        EXPECT_EQ(160, pDevice->iViewportX);
        EXPECT_EQ(0, pDevice->iViewportY);
        EXPECT_EQ(160, pDevice->iViewportWidth);
        EXPECT_EQ(480, pDevice->iViewportHeight);
        EXPECT_EQ(160.0f, pDevice->fViewportWidth);
        EXPECT_EQ(480.0f, pDevice->fViewportHeight);
        EXPECT_FLOAT_EQ(1.0f / 160.0f, pDevice->fViewportInvWidth);
        EXPECT_FLOAT_EQ(1.0f / 480.0f, pDevice->fViewportInvHeight);
        EXPECT_FLOAT_EQ(o.fAspect, pDevice->fViewportAspectRatio);
        // The device keeps the viewport for its own calculations and also requests it from the
        // context. Both copies have to agree as long as y is not flipped.
        EXPECT_EQ(160u, pContext->oRequested.iViewportX);
        EXPECT_EQ(0u, pContext->oRequested.iViewportY);
        EXPECT_EQ(160u, pContext->oRequested.iViewportWidth);
        EXPECT_EQ(480u, pContext->oRequested.iViewportHeight);
    }
    pDevice->iViewportRotation = 0;

    // A back end with its origin at the top gets y from there; the device
    // keeps the bottom-up value.
    pTarget->SetViewport(0.0f, 0.1f, 1.0f, 0.5f);
    pDevice->bFlipViewportY = true;
    pDevice->SetupViewport(1.0f);
    pDevice->bFlipViewportY = false;
    EXPECT_EQ(48, pDevice->iViewportY);
    // The part starts 0.1 * 480 = 48 above the bottom and is 240 high, so counted from the top it
    // starts at 480 - 240 - 48 = 192.
    EXPECT_EQ(480u - 240u - 48u, pContext->oRequested.iViewportY);

    // An active render-to-texture object sizes the viewport by its texture;
    // a render-to-framebuffer object only with both of its textures.
    GFXTexture* pColor = NewTexture();
    ASSERT_TRUE(pColor->CreateColor32(64, 32, GFXTexture::kUsageStatic, 0, GFXColor(), nullptr, 0, 1));
    aOwned.push_back(pColor);
    // The same right half now applies to the 64 x 32 texture: x is 32 and the part is 32 x 32,
    // which makes the aspect factor 1.
    pTarget->SetViewport(0.5f, 0.0f, 0.5f, 1.0f);
    pDevice->pTextureObjectColor = pColor;
    pDevice->SetupViewport(1.0f);
    EXPECT_EQ(32, pDevice->iViewportX);
    EXPECT_EQ(32, pDevice->iViewportWidth);
    EXPECT_EQ(32, pDevice->iViewportHeight);
    EXPECT_FLOAT_EQ(1.0f, pDevice->fViewportAspectRatio);
    pDevice->pTextureObjectColor = nullptr;
    // A depth texture alone is enough for a render-to-texture object, just as the colour texture
    // was above.
    pDevice->pTextureObjectDepth = pColor;
    pDevice->SetupViewport(1.0f);
    EXPECT_EQ(32, pDevice->iViewportWidth);
    pDevice->pTextureObjectDepth = nullptr;
    pDevice->pFramebufferObjectColor = pColor;
    pDevice->SetupViewport(1.0f);
    EXPECT_EQ(160, pDevice->iViewportWidth) << "a colour texture alone does not size the viewport";
    pDevice->pFramebufferObjectDepth = pColor;
    pDevice->SetupViewport(1.0f);
    EXPECT_EQ(32, pDevice->iViewportWidth);
    pDevice->pFramebufferObjectColor = pDevice->pFramebufferObjectDepth = nullptr;

    // A surface of no size: 0 x 0, no reciprocals, the neutral factor.
    pContext->iWidth = pContext->iHeight = 0;
    pDevice->SetupViewport(1.0f);
    EXPECT_EQ(0, pDevice->iViewportWidth);
    EXPECT_EQ(0, pDevice->iViewportHeight);
    EXPECT_EQ(0.0f, pDevice->fViewportInvWidth);
    EXPECT_EQ(0.0f, pDevice->fViewportInvHeight);
    EXPECT_EQ(1.0f, pDevice->fViewportAspectRatio);

    // The context's real size comes back before the test ends, because TearDown does not restore
    // it.
    pContext->iWidth = iOldWidth;
    pContext->iHeight = iOldHeight;
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
}

//------------------------------------------------------------------------------
// Filtering and addressing
//------------------------------------------------------------------------------
TEST_F(GFXDeviceStagesTest, FilteringAndAddressingFollowTheMaterialsModes)
{
    const uint32 kKept = 22; // a value no mode gives, to see what is left alone
    // Modes 0, 1 and 2 give 19, 21 and 20, and forcing the clamp turns each of them into 21. Mode
    // 7 is unknown and leaves the stage alone, even when the clamp is forced.
    const struct
    {
        uint8 iMode;
        bool bForceClamp;
        uint32 eAddress;
    } aAddressing[] = {{0, false, 19}, {0, true, 21}, {1, false, 21}, {1, true, 21},
                       {2, false, 20}, {2, true, 21}, {7, false, kKept}, {7, true, kKept}};
    for (const auto& o : aAddressing)
    {
        SCOPED_TRACE(testing::Message() << "addressing " << (int)o.iMode << (o.bForceClamp ? " forced" : ""));
        // Both fields are set to the marker before each case, so a field that the call does not
        // write is told apart from one that it sets to the value of the case before.
        pContext->SetStageState(2, C::kStageAddressU, kKept);
        pContext->SetStageState(2, C::kStageAddressV, kKept);
        pMat->SetTextureAddressingMode(o.iMode);
        pDevice->SetupTextureFilteringAndAddressing(pMat, 2, false, o.bForceClamp);
        EXPECT_EQ(o.eAddress, Stage(2).eAddressU);
        EXPECT_EQ(o.eAddress, Stage(2).eAddressV);
    }

    // Neither value is neutral, so the table can show which modes pass the device's settings on
    // and which replace them with 1 or 0.
    pDevice->iAnisotropy = 4;
    pDevice->fMipmapBias = 0.5f;
    // Without the linear flag, modes 1 and 2 lose their smooth filters but keep the anisotropy of
    // 4. Modes 3 and 4 sample no mip levels and set the bias to 0. The unknown mode 5 leaves the
    // filters alone but still writes the bias: the row before left 0 and this one expects 0.5.
    const struct
    {
        uint8 iMode;
        bool bNoMip;
        bool bLinear;
        uint32 eMin, eMag, iAniso;
        float fBias;
    } aFiltering[] = {
        {0, false, true, 24, 29, 1, 0.5f},      {0, true, true, 23, 29, 1, 0.5f},
        {1, false, true, 27, 30, 4, 0.5f},      {1, true, true, 26, 30, 4, 0.5f},
        {1, false, false, 24, 29, 4, 0.5f},     {1, true, false, 23, 29, 4, 0.5f},
        {2, false, true, 28, 30, 4, 0.5f},      {2, true, true, 26, 30, 4, 0.5f},
        {2, false, false, 24, 29, 4, 0.5f},     {2, true, false, 23, 29, 4, 0.5f},
        {3, false, true, 23, 29, 1, 0.0f},      {4, false, true, 26, 30, 4, 0.0f},
        {4, true, false, 23, 29, 4, 0.0f},      {5, false, true, kKept, kKept, 4, 0.5f},
    };
    for (const auto& o : aFiltering)
    {
        SCOPED_TRACE(testing::Message() << "filtering " << (int)o.iMode << (o.bNoMip ? " no-mip" : "")
                                        << (o.bLinear ? " linear" : ""));
        pContext->SetStageState(2, C::kStageMinFilter, kKept);
        pContext->SetStageState(2, C::kStageMagFilter, kKept);
        pDevice->bHardwareRendering = o.bLinear;
        pMat->SetTextureFilteringMode(o.iMode);
        pDevice->SetupTextureFilteringAndAddressing(pMat, 2, o.bNoMip, false);
        EXPECT_EQ(o.eMin, Stage(2).eMinFilter);
        EXPECT_EQ(o.eMag, Stage(2).eMagFilter);
        EXPECT_EQ(o.iAniso, Stage(2).iMaxAnisotropy);
        EXPECT_EQ(o.fBias, Stage(2).fLODBias);
    }

    // Changes mark their fields and the stages to apply; the same values
    // again change nothing.
    pContext->iStagesToApply = 0;
    Stage(3).iDirty = 0;
    pMat->SetTextureAddressingMode(2);
    pMat->SetTextureFilteringMode(0);
    pDevice->SetupTextureFilteringAndAddressing(pMat, 3, true, false);
    // The field holds the number of stages to go through, up to and including the highest changed
    // one. A change to stage 3 therefore gives 4, where a bit mask would give 8.
    EXPECT_EQ(4u, pContext->iStagesToApply);
    EXPECT_TRUE(Stage(3).iDirty & (1u << C::kStageAddressU));
    pContext->iStagesToApply = 0;
    Stage(3).iDirty = 0;
    // The second call writes the same values. If it marked them again, every draw would send stage
    // state that the context already has.
    pDevice->SetupTextureFilteringAndAddressing(pMat, 3, true, false);
    EXPECT_EQ(0u, Stage(3).iDirty);
    EXPECT_EQ(0u, pContext->iStagesToApply);
}

//------------------------------------------------------------------------------
// Map-source resolution
//------------------------------------------------------------------------------
TEST_F(GFXDeviceStagesTest, LoadersResolveEveryKindOfOverrideAndMaterialMap)
{
    // Each texture has a handle of its own, and that is what the cases compare. The one-level
    // texture also shows whether a loader picks a filter without mip levels.
    GFXTexture* pMaterialTexture = MakeTexture(true, 10);
    GFXTexture* pOverrideTexture = MakeTexture(true, 20);
    GFXTexture* pOneLevel = MakeTexture(false, 30);
    GFXTexture* aFrames[2] = {MakeTexture(true, 40), MakeTexture(true, 50)};
    GFXTextureClip* pClip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&pClip));
    Keep(pClip);
    pClip->AddTexture(aFrames[0]);
    pClip->AddTexture(aFrames[1]);
    // Two frames share two seconds, so each shows for one: time 1.5 gives the second frame and
    // time 0.5, used near the end, the first.
    pClip->SetDuration(2.0f);
    GFXTextureClip* pEmptyClip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(&pEmptyClip));
    Keep(pEmptyClip);
    GFXPixelMap* pPixelMap = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(&pPixelMap));
    Keep(pPixelMap);
    ASSERT_TRUE(pPixelMap->Resize(4, 4));
    // The texture is asked for before the table is built, because the table stores its pointer as
    // the expected result.
    ASSERT_NE(nullptr, pPixelMap->GetTexture());
    GFXRenderMap* pRenderMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&pRenderMap));
    Keep(pRenderMap);
    pRenderMap->AdjustSizeToFrameBuffer(16, 16);
    MOVMovie* pMovie = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&pMovie));
    Keep(pMovie);
    ASSERT_EQ(nullptr, pMovie->GetTexture()) << "a movie without a file has no texture";
    GFXTexture* pDummy = pDevice->pDummyTexture;
    ASSERT_NE(nullptr, pDummy);

    pDevice->fTime = 1.5f; // the clip's second frame
    // In this mode a texture with mip levels gets the minification filter 28 and one without gets
    // 26, so the filter reveals what the loader found out about the texture.
    pMat->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeTrilinear);
    enum class Source
    {
        None,
        Texture,
        Clip,
        Movie,
        PixelMap
    };
    // An override wins only if its kind is known, the object has the matching type and it yields a
    // texture. Otherwise the loader goes on to the material's map, and from there to the dummy
    // texture. The row "material pixel map" follows this path: its clip override has no frames, so
    // the material's pixel map is bound.
    const struct
    {
        const char* pName;
        uint8 iKind;
        Resource* pOverride;
        Source eMaterial;
        GFXTexture* pBound;
        uint32 eMin; // 28 samples the mip chain, 26 does not
    } aCases[] = {
        {"material texture", 0, nullptr, Source::Texture, pMaterialTexture, 28},
        {"texture override", 1, pOverrideTexture, Source::Texture, pOverrideTexture, 28},
        {"one-level texture override", 1, pOneLevel, Source::Texture, pOneLevel, 26},
        {"clip override", 2, pClip, Source::Texture, aFrames[1], 28},
        {"clip override without frames", 2, pEmptyClip, Source::Texture, pMaterialTexture, 28},
        {"render map override", 3, pRenderMap, Source::Texture, pRenderMap->GetColorTexture(), 26},
        {"movie override without texture", 4, pMovie, Source::Texture, pMaterialTexture, 28},
        {"pixel map override", 5, pPixelMap, Source::Texture, pPixelMap->GetTexture(), 26},
        {"override of another type than its kind", 1, pClip, Source::Texture, pMaterialTexture, 28},
        {"unknown override kind", 9, pOverrideTexture, Source::Texture, pMaterialTexture, 28},
        {"material clip", 0, nullptr, Source::Clip, aFrames[1], 28},
        {"material pixel map", 2, pEmptyClip, Source::PixelMap, pPixelMap->GetTexture(), 26},
        {"material movie without texture", 0, nullptr, Source::Movie, pDummy, 28},
        {"no map: the dummy, the flag left as it was", 0, nullptr, Source::None, pDummy, 28},
    };
    // All four sources of the map are cleared before one is set. Otherwise a source from an
    // earlier case could be found first and hide the one under test.
    auto SetMaterial = [&](bool bBase, Source e)
    {
        if (bBase)
        {
            pMat->SetEffectMap0Texture(nullptr);
            pMat->SetEffectMap0TextureClip(nullptr);
            pMat->SetEffectMap0PixelMap(nullptr);
            pMat->SetEffectMap0Movie(nullptr);
            if (e == Source::Texture) pMat->SetEffectMap0Texture(pMaterialTexture);
            if (e == Source::Clip) pMat->SetEffectMap0TextureClip(pClip);
            if (e == Source::PixelMap) pMat->SetEffectMap0PixelMap(pPixelMap);
            if (e == Source::Movie) pMat->SetEffectMap0Movie(pMovie);
        }
        else
        {
            pMat->SetEffectMap1Texture(nullptr);
            pMat->SetEffectMap1TextureClip(nullptr);
            pMat->SetEffectMap1PixelMap(nullptr);
            pMat->SetEffectMap1Movie(nullptr);
            if (e == Source::Texture) pMat->SetEffectMap1Texture(pMaterialTexture);
            if (e == Source::Clip) pMat->SetEffectMap1TextureClip(pClip);
            if (e == Source::PixelMap) pMat->SetEffectMap1PixelMap(pPixelMap);
            if (e == Source::Movie) pMat->SetEffectMap1Movie(pMovie);
        }
    };
    // The base loader reads effect map 0 and the effect loader effect map 1. Both must give the
    // same results for the same table.
    for (int iMap = 0; iMap < 2; iMap++)
    {
        const bool bBase = iMap == 0;
        for (const auto& o : aCases)
        {
            if (!o.pBound) continue; // no render-to-texture objects: no render-map texture
            SCOPED_TRACE(std::string(bBase ? "base: " : "effect: ") + o.pName);
            SetMaterial(bBase, o.eMaterial);
            (bBase ? pDevice->iBaseMapOverrideKind : pDevice->iEffectMapOverrideKind) = o.iKind;
            (bBase ? pDevice->pBaseMapOverride : pDevice->pEffectMapOverride) = o.pOverride;
            pContext->SetStageTexture(1, 0, false);
            // The stage starts with a generated coordinate source and its texture matrix switched
            // on. As the map has no modifier, the loader has to set the source back to 31 and turn
            // the matrix off.
            pContext->SetStageState(1, C::kStageCoordinateSource, (uint32)35);
            pContext->SetStageState(1, C::kStageTextureMatrix, (uint32)1);
            EXPECT_TRUE(bBase ? pDevice->SetupBaseTexture(1) : pDevice->SetupEffectTexture(1));
            EXPECT_EQ(o.pBound->iHandle, Stage(1).iTexture);
            EXPECT_EQ(o.eMin, Stage(1).eMinFilter);
            EXPECT_EQ(30u, Stage(1).eMagFilter);
            EXPECT_EQ(19u, Stage(1).eAddressU);
            EXPECT_EQ(31u, Stage(1).eCoordinateSource);
            EXPECT_EQ(0u, Stage(1).bTextureMatrix);
        }
        (bBase ? pDevice->pBaseMapOverride : pDevice->pEffectMapOverride) = nullptr;
        (bBase ? pDevice->iBaseMapOverrideKind : pDevice->iEffectMapOverrideKind) = 0;
        // The map is emptied when its round is over, so the second round finds sources only in
        // effect map 1.
        SetMaterial(bBase, Source::None);
    }

    // Normal maps sample their mip chain smoothly whatever the mode; without
    // levels they keep what the mode gave.
    pMat->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearest);
    pMat->SetNormalMapTexture(pMaterialTexture);
    EXPECT_TRUE(pDevice->SetupNormalTexture(2));
    EXPECT_EQ(pMaterialTexture->iHandle, Stage(2).iTexture);
    EXPECT_EQ(28u, Stage(2).eMinFilter);
    EXPECT_EQ(30u, Stage(2).eMagFilter);
    pMat->SetNormalMapTexture(pOneLevel);
    EXPECT_TRUE(pDevice->SetupNormalTexture(2));
    EXPECT_EQ(23u, Stage(2).eMinFilter);
    EXPECT_EQ(29u, Stage(2).eMagFilter);
    // The material still holds the one-level texture, so binding the other handle shows that
    // overrides take precedence for normal maps too.
    pDevice->iNormalMapOverrideKind = 1;
    pDevice->pNormalMapOverride = pOverrideTexture;
    EXPECT_TRUE(pDevice->SetupNormalTexture(2));
    EXPECT_EQ(pOverrideTexture->iHandle, Stage(2).iTexture);
    pDevice->pNormalMapOverride = nullptr;

    // A specular clip shows its frame at the device time, as other maps do.
    pMat->SetSpecularMapTextureClip(pClip);
    EXPECT_TRUE(pDevice->SetupSpecularTexture(3));
    EXPECT_EQ(aFrames[1]->iHandle, Stage(3).iTexture);
    // Only the device time changes between the two calls. The frame is chosen anew at each setup
    // and not remembered from the last one.
    pDevice->fTime = 0.5f;
    EXPECT_TRUE(pDevice->SetupSpecularTexture(3));
    EXPECT_EQ(aFrames[0]->iHandle, Stage(3).iTexture);

    // Without a material every map is the dummy texture.
    pDevice->pMaterial = nullptr;
    EXPECT_TRUE(pDevice->SetupBaseTexture(1));
    EXPECT_EQ(pDummy->iHandle, Stage(1).iTexture);
    pDevice->pMaterial = pMat;
}

TEST_F(GFXDeviceStagesTest, TheFrameBufferCopyIsClampedAndMappedIntoTheViewport)
{
    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    pMat->SetEffectMap0UseFramebuffer(true);
    // Wrapping is chosen on purpose: the dummy texture below follows it with 19, whereas the
    // frame-buffer copy must ignore it and clamp with 21.
    pMat->SetTextureAddressingMode(GFXMaterial::kTextureAddressingModeWrap);
    pMat->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearestNoMipmap);

    // Drawing into a render-to-texture object: nothing to copy.
    pDevice->iTextureFramebufferCurrent = 1;
    EXPECT_TRUE(pDevice->SetupBaseTexture(0));
    pDevice->iTextureFramebufferCurrent = 0;
    EXPECT_EQ(pDevice->pDummyTexture->iHandle, Stage(0).iTexture);
    EXPECT_EQ(19u, Stage(0).eAddressU);
    EXPECT_EQ(0u, Stage(0).bTextureMatrix);

    // Support is switched on before the copy texture is requested. A driver that cannot provide
    // the copy skips the rest of the test instead of failing it.
    pTarget->EnableFSFXSupport(true);
    GFXTexture* pCopy = pTarget->GetFSFXColorCopyTexture(false);
    if (!pCopy) GTEST_SKIP() << "the target makes no colour copy on this driver";
    pTarget->SetViewport(0.5f, 0.25f, 0.5f, 0.5f);
    EXPECT_TRUE(pDevice->SetupBaseTexture(0));
    EXPECT_EQ(pCopy->iHandle, Stage(0).iTexture);
    EXPECT_EQ(21u, Stage(0).eAddressU);
    EXPECT_EQ(21u, Stage(0).eAddressV);
    ASSERT_EQ(1u, Stage(0).bTextureMatrix);
    // The matrix scales by the viewport's size and moves by its start. (0, 0) goes to (0.5, 0.25),
    // and (1, 1) goes to (0.5 + 0.5, 0.25 + 0.5) = (1, 0.75).
    const Vector2 a = Transform(Stage(0).mTexture, 0.0f, 0.0f), b = Transform(Stage(0).mTexture, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(0.5f, a.x);
    EXPECT_FLOAT_EQ(0.25f, a.y);
    EXPECT_FLOAT_EQ(1.0f, b.x);
    EXPECT_FLOAT_EQ(0.75f, b.y);
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    pTarget->EnableFSFXSupport(false);
}

TEST_F(GFXDeviceStagesTest, FixedTexturesHaveFixedAddressingAndFilters)
{
    pDevice->iAnisotropy = 8;
    // The stage holds 3 while the device asks for 8, so the 3 read back below proves that neither
    // value was written over it.
    pContext->SetStageState(0, C::kStageMaxAnisotropy, (uint32)3);
    EXPECT_TRUE(pDevice->SetupDummyTexture(0));
    EXPECT_EQ(pDevice->pDummyTexture->iHandle, Stage(0).iTexture);
    EXPECT_EQ(1u, Stage(0).bPowerOfTwo);
    EXPECT_EQ(19u, Stage(0).eAddressU);
    EXPECT_EQ(23u, Stage(0).eMinFilter);
    EXPECT_EQ(29u, Stage(0).eMagFilter);
    EXPECT_EQ(3u, Stage(0).iMaxAnisotropy) << "anisotropy is left alone";

    EXPECT_TRUE(pDevice->SetupNoiseTexture(1));
    ASSERT_NE(nullptr, pDevice->pNoiseTexture);
    EXPECT_EQ(pDevice->pNoiseTexture->iHandle, Stage(1).iTexture);
    EXPECT_EQ(19u, Stage(1).eAddressV);
    EXPECT_EQ(0u, Stage(1).bTextureMatrix);

    // The light map is clamped and smooth, moved by its constant modifier.
    GFXTexture* pLightMap = MakeTexture(false);
    pDevice->pLightMap = pLightMap;
    EXPECT_TRUE(pDevice->SetLightMapMappingModifier(Vector2(0.5f, 0.0f), Vector2(1.0f, 2.0f)));
    // Only components that differ from neutral set a flag. Here these are the U offset and the V
    // scale; the V offset of 0 and the U scale of 1 add nothing.
    EXPECT_EQ(0x1 | 0x8, pDevice->iLightMapModifierFlags);
    EXPECT_TRUE(pDevice->SetupLightMapTexture(2));
    EXPECT_EQ(pLightMap->iHandle, Stage(2).iTexture);
    EXPECT_EQ(21u, Stage(2).eAddressU);
    EXPECT_EQ(26u, Stage(2).eMinFilter);
    EXPECT_EQ(30u, Stage(2).eMagFilter);
    ASSERT_EQ(1u, Stage(2).bTextureMatrix);
    // The scale acts before the offset: u is 0.25 * 1 + 0.5 = 0.75 and v is 0.25 * 2 + 0 = 0.5.
    const Vector2 p = Transform(Stage(2).mTexture, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(0.75f, p.x);
    EXPECT_FLOAT_EQ(0.5f, p.y);
    // Set back to neutral, the light map's coordinates are its own again.
    EXPECT_TRUE(pDevice->SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f)));
    // The flags are worked out afresh by each call and not added to the old ones. With none set,
    // the setup switches the texture matrix off again.
    EXPECT_EQ(0, pDevice->iLightMapModifierFlags);
    EXPECT_TRUE(pDevice->SetupLightMapTexture(2));
    EXPECT_EQ(0u, Stage(2).bTextureMatrix);
    // This pointer is not among those that TearDown clears, and the light map is released there.
    pDevice->pLightMap = nullptr;
}

//------------------------------------------------------------------------------
// Mapping modifiers
//------------------------------------------------------------------------------
TEST_F(GFXDeviceStagesTest, ModifiersGenerateCoordinatesAndMoveThemByTheirMatrix)
{
    GFXMaterial::TextureMappingModifier o{};
    const Vector2 vNoOffset(0.0f, 0.0f), vNoScale(1.0f, 1.0f);
    const Vector3 vNoRotation(0.0f, 0.0f, 0.0f);
    // Brings stage 0 and the vertex configuration back to plain coordinates without a matrix, so
    // that each case shows only what its own call requests.
    auto Reset = [&]()
    {
        pContext->SetStageState(0, C::kStageCoordinateSource, (uint32)31);
        pContext->SetStageState(0, C::kStageTextureMatrix, (uint32)0);
        memset(&pDevice->oVPUConfig, 0, sizeof(pDevice->oVPUConfig));
    };

    // Nothing to do: the texture matrix stays off.
    Reset();
    pDevice->SetupTextureMappingModifier(nullptr, vNoOffset, vNoScale, vNoRotation, 0);
    EXPECT_EQ(0u, Stage(0).bTextureMatrix);
    EXPECT_EQ(31u, Stage(0).eCoordinateSource);

    // Planar kinds take rows of the world or the object position.
    Matrix44 mModel;
    // The elements are 1 to 16, all different, so each row of the generation matrix can be traced
    // to one row of the model matrix.
    for (int i = 0; i < 16; i++) mModel[i] = (float)(i + 1);
    pDevice->mModel = mModel;
    // The first two rows pick the plane: x and y for kinds 2 and 6, y and z for 3 and 7, x and z
    // for 4 and 8. The third and fourth rows stay the same throughout. Kinds 2 to 4 read the model
    // matrix and so follow the object through the world, while 6 to 8 read the identity.
    const struct
    {
        uint8 iKind;
        uint32 eSource;
        uint8 iGeneration;
        int aRows[4]; // rows of the model matrix, -1..-4 rows of the identity
    } aPlanar[] = {{2, 35, 2, {0, 1, 2, 3}},     {3, 35, 2, {1, 2, 2, 3}},     {4, 35, 2, {0, 2, 2, 3}},
                   {6, 35, 2, {-1, -2, -3, -4}}, {7, 35, 2, {-2, -3, -3, -4}}, {8, 35, 2, {-1, -3, -3, -4}}};
    for (const auto& c : aPlanar)
    {
        SCOPED_TRACE(testing::Message() << "mapping kind " << (int)c.iKind);
        Reset();
        o.iMappingKind = c.iKind;
        pDevice->SetupTextureMappingModifier(&o, vNoOffset, vNoScale, vNoRotation, 0);
        EXPECT_EQ(c.eSource, Stage(0).eCoordinateSource);
        EXPECT_EQ(c.iGeneration, pDevice->oVPUConfig.aGenerationKinds[0]);
        EXPECT_EQ(0u, Stage(0).bTextureMatrix) << "nothing animated: no texture matrix";
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++)
            {
                const int iRow = c.aRows[r];
                // Negative entries encode identity rows, since 0 is already taken by the first
                // model row: -1 stands for row 0 and -4 for row 3. Such a row has its 1 in the
                // column of the same number.
                const float f = iRow >= 0 ? mModel.At(k, iRow) : (k == -iRow - 1 ? 1.0f : 0.0f);
                EXPECT_EQ(f, Stage(0).mGeneration[r * 4 + k]) << r << ", " << k;
            }
    }

    // Kind 1 has no matrix; kind 5 projects through the camera into the tile.
    Reset();
    o.iMappingKind = 1;
    pDevice->SetupTextureMappingModifier(&o, vNoOffset, vNoScale, vNoRotation, 0);
    EXPECT_EQ(32u, Stage(0).eCoordinateSource);
    EXPECT_EQ(1, pDevice->oVPUConfig.aGenerationKinds[0]);
    Reset();
    pDevice->mModel.SetIdentity();
    pDevice->mView.SetIdentity();
    pDevice->mProjection.SetIdentity();
    pDevice->vTileScale = Vector2(0.5f, 0.5f);
    pDevice->vTileOffset = Vector2(0.5f, 0.0f);
    o.iMappingKind = 5;
    pDevice->SetupTextureMappingModifier(&o, vNoOffset, vNoScale, vNoRotation, 0);
    EXPECT_EQ(36u, Stage(0).eCoordinateSource);
    EXPECT_EQ(3, pDevice->oVPUConfig.aGenerationKinds[0]);
    // Clip x is first mapped to 0.5x + 0.5. The tile scale of 0.5 makes that 0.25x + 0.25, and the
    // tile offset of 0.5 gives 0.25x + 0.75. For y the offset is 0, which leaves 0.25y + 0.25.
    const float aProjected[8] = {0.25f, 0, 0, 0.75f, 0, 0.25f, 0, 0.25f};
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(aProjected[i], Stage(0).mGeneration[i]) << i;
    // The neutral tile comes back at once, because it is device state that TearDown leaves as it
    // is.
    pDevice->vTileScale = Vector2(1.0f, 1.0f);
    pDevice->vTileOffset = Vector2(0.0f, 0.0f);

    // Texture matrices: offset, scale, rotation about a centre, waves.
    o.iMappingKind = 0;
    const float kQuarter = Math::kPi / 2.0f;
    const struct
    {
        const char* pName;
        uint8 iMappingKind;
        uint8 iAnimated;
        Wave::Type eWave;
        float fBase, fAmplitude, fFrequency;
        // Without a rotation the offset is added after scaling: 0.5 * 2 + 0.25 = 1.25. With one,
        // the coordinate is first moved by the offset and away from the centre, then scaled,
        // turned and moved back, so the same input gives 2 * 0.25 + 0.5 = 1.
        Vector2 vOffset, vScale;
        // The first two numbers are the centre and the third is the angle in radians. At 1e-5 the
        // turn itself moves the point by only about 5e-6, which is within the tolerance, so this
        // case tests nothing but the order of steps.
        Vector3 vRotation;
        float fTime;
        // One point would not settle the direction of the quarter turn. Around the centre, (0.5,
        // 0) goes to (0, -0.5) and (0, 0.5) goes to (0.5, 0), so the two points fix the direction
        // and exclude a mirrored matrix.
        Vector2 vIn, vOut;
    } aMatrices[] = {
        {"offset and scale", 0, 0, Wave::kTypeConstant, 0, 0, 0, {0.25f, 0}, {2, 1}, {0, 0, 0}, 0, {0.5f, 0.5f},
         {1.25f, 0.5f}},
        {"angle 0 ignores the centre", 0, 0, Wave::kTypeConstant, 0, 0, 0, {0.25f, 0}, {2, 1}, {0.5f, 0.5f, 0}, 0,
         {0.5f, 0.5f}, {1.25f, 0.5f}},
        {"a tiny angle turns about the centre", 0, 0, Wave::kTypeConstant, 0, 0, 0, {0.25f, 0}, {2, 1},
         {0.5f, 0.5f, 1e-5f}, 0, {0.5f, 0.5f}, {2 * (0.5f - 0.5f + 0.25f) + 0.5f, 0.5f}},
        {"quarter turn, first point", 0, 0, Wave::kTypeConstant, 0, 0, 0, {0, 0}, {1, 1}, {0.5f, 0.5f, kQuarter}, 0,
         {1, 0.5f}, {0.5f, 0}},
        {"quarter turn, second point", 0, 0, Wave::kTypeConstant, 0, 0, 0, {0, 0}, {1, 1}, {0.5f, 0.5f, kQuarter},
         0, {0.5f, 1}, {1, 0.5f}},
        {"constant U-scale wave", 0, 0x4, Wave::kTypeConstant, 2, 0, 0, {0, 0}, {1, 1}, {0, 0, 0}, 7.25f, {0.5f, 0.5f},
         {1, 0.5f}},
        {"rising saw U offset", 0, 0x1, Wave::kTypeSawUp, 0, 1, 0.5f, {0, 0}, {1, 1}, {0, 0, 0}, 0.5f, {0, 0},
         {0.25f, 0}},
        {"mapping kind 9 still animates", 9, 0x1, Wave::kTypeSawUp, 0, 1, 0.5f, {0, 0}, {1, 1}, {0, 0, 0}, 0.5f,
         {0, 0}, {0.25f, 0}},
    };
    for (const auto& c : aMatrices)
    {
        SCOPED_TRACE(c.pName);
        Reset();
        o.iMappingKind = c.iMappingKind;
        o.iAnimatedComponents = c.iAnimated;
        Wave w;
        w.iType = c.eWave;
        w.fBase = c.fBase;
        w.fAmplitude = c.fAmplitude;
        w.fFrequency = c.fFrequency;
        // Both components get the wave, and the animated bits decide which one counts: 0x4 uses it
        // as the U scale and 0x1 as the U offset. The saw at time 0.5 and frequency 0.5 has gone
        // through a quarter of its period, hence the offset of 0.25.
        o.oScaleU = o.oOffsetU = w;
        pDevice->fTime = c.fTime;
        pDevice->SetupTextureMappingModifier(&o, c.vOffset, c.vScale, c.vRotation, 0);
        ASSERT_EQ(1u, Stage(0).bTextureMatrix);
        EXPECT_EQ(1, pDevice->oVPUConfig.aTextureMatrix[0]);
        EXPECT_EQ(31u, Stage(0).eCoordinateSource) << "no generation";
        EXPECT_EQ(0, pDevice->oVPUConfig.aGenerationKinds[0]);
        const Vector2 v = Transform(Stage(0).mTexture, c.vIn.x, c.vIn.y);
        EXPECT_NEAR(c.vOut.x, v.x, 1e-5f);
        EXPECT_NEAR(c.vOut.y, v.y, 1e-5f);
        // Only the two-dimensional part may change. The diagonal entries for the third and fourth
        // coordinates stay 1.
        EXPECT_EQ(1.0f, Stage(0).mTexture[10]);
        EXPECT_EQ(1.0f, Stage(0).mTexture[15]);
    }

    // A changed matrix is sent again even while the matrix stays on.
    Stage(0).iDirty = 0;
    // The modifier still holds the saw of the last table row, so the new time moves the offset
    // from 0.25 to 0.375. The on/off state stays 1 throughout, and comparing that alone would miss
    // the new matrix.
    pDevice->fTime = 0.75f;
    pDevice->SetupTextureMappingModifier(&o, vNoOffset, vNoScale, vNoRotation, 0);
    EXPECT_TRUE(Stage(0).iDirty & (1u << C::kStageTextureMatrix));
    Stage(0).iDirty = 0;
    pDevice->SetupTextureMappingModifier(&o, vNoOffset, vNoScale, vNoRotation, 0);
    EXPECT_EQ(0u, Stage(0).iDirty);
}

//------------------------------------------------------------------------------
// A scrolling checker, drawn
//------------------------------------------------------------------------------
TEST_F(GFXDeviceStagesTest, ASawWaveScrollsTheCheckerByTheExpectedTexels)
{
    // 8 x 8 texels: a red checker, green counting the column, blue the row.
    Bytes aTexels;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
        {
            // Green and blue together are unique for each texel, since i * 32 and j * 32 reach at
            // most 224 and never overflow a byte. A pixel read back therefore names the column and
            // row it came from.
            aTexels.push_back(((i + j) & 1) ? 255 : 0);
            aTexels.push_back((uint8_t)(i * 32));
            aTexels.push_back((uint8_t)(j * 32));
            aTexels.push_back(255);
        }
    GFXTexture* pChecker = NewTexture();
    aOwned.push_back(pChecker);
    ASSERT_TRUE(pChecker->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 8, 8, aTexels.data(), 1, GFXColor()));
    pMat->SetEffectMap0Texture(pChecker);
    // The scroll pushes u past 1, so the texture has to repeat, and the nearest filter keeps
    // neighbouring texels from mixing. Exact comparison of the colours depends on both.
    pMat->SetTextureAddressingMode(GFXMaterial::kTextureAddressingModeWrap);
    pMat->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearestNoMipmap);
    ASSERT_TRUE(pMat->CreateEffectMap0Modifier());
    GFXMaterial::TextureMappingModifier& oModifier = *pMat->GetEffectMap0Modifier();
    oModifier.iAnimatedComponents = 0x1;
    oModifier.oOffsetU.iType = Wave::kTypeSawUp;
    oModifier.oOffsetU.fBase = 0.0f;
    oModifier.oOffsetU.fAmplitude = 1.0f;
    // At this frequency the saw takes two seconds to rise from 0 to 1, which is once across the
    // texture's eight texels.
    oModifier.oOffsetU.fFrequency = 0.5f;

    // A quad over a 64 x 64 viewport, texel (i, j) on pixels 8i..8i+7.
    GFXVertexBuffer* pQuad = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPT, GFXVertexBuffer::kUsageStatic, 0, 4, &pQuad));
    // A failing ASSERT returns from the test at once. The destructor releases the quad on that
    // path too, as it is not in the fixture's list.
    struct Releaser
    {
        GFXVertexBuffer* p;
        ~Releaser() { p->Release(); }
    } oQuad{pQuad};
    const int8 iPosition = pQuad->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const int8 iUV = pQuad->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    // The offsets are signed and are added to the vertex address below, so a negative one would
    // make the copy write in front of the vertex.
    ASSERT_GE(iPosition, 0);
    ASSERT_GE(iUV, 0);
    ASSERT_TRUE(pQuad->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    // Each corner is x, y, z followed by u, v. The corners go round the quad in order, as the fan
    // needs, and the copies take 12 bytes for the position and 8 for the coordinates.
    const float aCorners[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    for (int i = 0; i < 4; i++)
    {
        uint8* p = pQuad->GetLockedData() + i * pQuad->GetStride();
        memcpy(p + iPosition, aCorners[i], 12);
        memcpy(p + iUV, aCorners[i] + 3, 8);
    }
    pQuad->Unlock();

    const struct
    {
        float fTime;
        // At 0.75 the saw stands at 0.375, which is 3 texels. At 2.25 it has passed one full
        // period and stands at 0.125, so the shift is 1 and not 9.
        int iShift; // texels: the saw's offset times 8
    } aTimes[] = {{0.0f, 0}, {0.5f, 2}, {0.75f, 3}, {1.5f, 6}, {2.25f, 1}};
    for (const auto& t : aTimes)
    {
        SCOPED_TRACE(testing::Message() << "device time " << t.fTime);
        pContext->Reset();
        pContext->SetViewport(0, 0, 64, 64);
        pContext->RequestState(C::kDepthTest, false);
        pContext->RequestState(C::kLighting, false);
        pContext->RequestState(C::kBlend, false);
        pContext->RequestState(C::kCullFace, false);
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
        // The time has to be set before the texture is set up, because the loader evaluates the
        // wave at that moment and stores the resulting matrix in the stage.
        pDevice->fTime = t.fTime;
        ASSERT_TRUE(pDevice->SetupBaseTexture(0));
        // Stand-in for the combiner setup of a draw pass: stage 0 shows its
        // texture as it is.
        pContext->SetStageState(0, C::kStageColorOp, (uint32)4);
        pContext->SetStageState(0, C::kStageColorArg0, (uint32)9);
        pContext->SetStageState(0, C::kStageAlphaOp, (uint32)4);
        pContext->SetStageState(0, C::kStageAlphaArg0, (uint32)9);
        const uint32 iStride = pQuad->GetStride();
        const uint32 iBuffer = pQuad->GetHardwareBuffer();
        // With a hardware buffer the streams name the buffer and an offset into it. Without one
        // they need the address of the vertex data in memory.
        const void* pData = iBuffer ? nullptr : pQuad->GetVertexData();
        pContext->aStreams[C::kStreamPosition] = {pData, iBuffer, iStride, (uint32)iPosition};
        pContext->aStreams[C::kStreamTexCoord0] = {pData, iBuffer, iStride, (uint32)iUV};
        pDevice->pVertexSource = pQuad;
        pDevice->pIndexSource = nullptr;
        pDevice->ePrimitiveType = 2; // fan
        pDevice->DrawPrimitives();
        // The streams were filled by hand and point into the quad, so they are emptied before the
        // quad can be released.
        for (C::Stream& s : pContext->aStreams) s = C::Stream{};
        pDevice->pVertexSource = nullptr;

        Bytes aPixels(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, aPixels.data());
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++)
            {
                // Samples the pixel at (8i + 4, 8j + 4), well inside the block of its texel, so
                // rounding at the edges cannot matter. OpenGL returns the bottom row first, which
                // matches v = 0 at the bottom of the quad. For i = 1 and j = 0 the byte index is
                // (4 * 64 + 12) * 4 = 1072.
                const uint8_t* p = &aPixels[((j * 8 + 4) * 64 + i * 8 + 4) * 4];
                // The offset is added to u, so a block shows the texel that many columns further
                // on. With a shift of 6, block 3 shows texel 9 % 8 = 1.
                const int iTexel = (i + t.iShift) % 8;
                const uint8_t* q = &aTexels[(j * 8 + iTexel) * 4];
                EXPECT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
                    << "texel (" << i << ", " << j << ") shows (" << (int)p[0] << ", " << (int)p[1] << ", "
                    << (int)p[2] << ")";
            }
    }
}
