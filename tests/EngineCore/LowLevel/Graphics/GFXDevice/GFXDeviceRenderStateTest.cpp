// The render-state step of a fixed-function pass, read back from the current
// context's requested block in the offscreen context: culling by the model's
// determinant, blending and alpha test, fog, material colours, lights in model
// space, matrices and fill.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;

namespace
{

// Runs the steps that turn the device's draw inputs into requested render state and compares the
// result with tables of expected values. A typical case calls ClearInputs, sets a few device
// fields, calls one SetupRS step and reads Requested(); nothing has to be drawn. Materials and
// textures come from NewMaterial and NewTexture and belong to the fixture. Device and context are
// shared by the rows of a table, so a row without ClearInputs sees what the previous one left, and
// fields that ClearInputs does not cover have to be put back by the test that changes them.
class GFXDeviceRenderStateTest : public QelTest::OffscreenDeviceTest
{
protected:
    void TearDown() override
    {
        // The order matters: the inputs are cleared while the materials and textures still exist,
        // the fixture's references are released next, and the base class comes last.
        ClearInputs();
        for (GFXMaterial* p : aMaterials) p->Release();
        for (GFXTexture* p : aTextures) p->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // Every input back to what a fresh draw starts from, with the overrides
    // as the renderer resets them (no weight).
    void ClearInputs()
    {
        pDevice->pMaterial = nullptr;
        pDevice->pColorSource = nullptr;
        pDevice->pBaseMapOverride = nullptr;
        pDevice->iBaseMapOverrideKind = 0;
        pDevice->aPassDirLights.RemoveAll(false);
        pDevice->aPassPointLights.RemoveAll(false);
        pDevice->aPassMarkedPointLights.RemoveAll(false);
        pDevice->mModel.SetIdentity();
        pDevice->mModelInverse.SetIdentity();
        pDevice->bMirrored = pDevice->bFlipY = pDevice->bAdditivePass = pDevice->bWireframe = false;
        pDevice->bDepthWrite = true;
        pDevice->fOpacity = 1.0f;
        pDevice->fDepthBias = 0.0f;
        // An override counts by its weight: at 0 the material's own value stands, at 1 the
        // override replaces it.
        pDevice->fOpacityOverride = pDevice->fOpacityOverrideWeight = 0.0f;
        pDevice->fOpacityThresholdOverride = pDevice->fOpacityThresholdOverrideWeight = 0.0f;
        pDevice->fShininessOverride = pDevice->fShininessOverrideWeight = 0.0f;
        // Colour overrides have no weight field. Their alpha is the weight, so 0 switches them
        // off.
        pDevice->cEmissiveOverride = pDevice->cAmbientOverride = GFXColor(0u);
        pDevice->cDiffuseOverride = pDevice->cSpecularOverride = GFXColor(0u);
        pDevice->cAmbientLight = GFXColor(0x000000FFu);
        pDevice->bFog = false;
        pDevice->oFog = GFXDevice::FogParameters{};
        // The steps report through these flags as well, so one left over from the previous case
        // could pass for a result.
        for (bool& b : pDevice->aPerDrawFlags) b = false;
        // Applying the reset at once leaves no request of the previous case pending.
        pContext->Reset();
        pContext->ApplyChanges();
    }
    // The returned pointer is borrowed: aMaterials keeps the reference that TearDown releases, so
    // a caller must not release it. The check is an EXPECT because an ASSERT cannot stand in a
    // function that returns a value.
    GFXMaterial* NewMaterial()
    {
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        aMaterials.push_back(p);
        return p;
    }
    // A 4 x 4 texture of the format (1 RGB, 3 RGBA).
    GFXTexture* NewTexture(uint8 eFormat)
    {
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        // 64 bytes are enough for 4 x 4 texels of 4 bytes, the larger of the two formats; RGB
        // needs only 48.
        const std::vector<uint8> aTexels(4 * 4 * 4, 200);
        EXPECT_TRUE(p->CreateFromMemory(eFormat, GFXTexture::kUsageStatic, 0, 4, 4, aTexels.data(), 0, GFXColor()));
        aTextures.push_back(p);
        return p;
    }
    // A reference into the live context, so each call shows the latest requests rather than a
    // snapshot.
    const C::RenderState& Requested() const { return pContext->oRequested; }
    // Sets the three scale elements only; the rest is what a default Matrix44 holds.
    static Matrix44 Scale(float x, float y, float z)
    {
        Matrix44 m;
        m[0] = x;
        m[5] = y;
        m[10] = z;
        return m;
    }

    std::vector<GFXMaterial*> aMaterials;
    std::vector<GFXTexture*> aTextures;
};

} // namespace

// The culled face follows a sign. A negative determinant, bMirrored and bFlipY each turn culling
// from back (0x2000000) to front (0x1000000), and the first two cancel out when combined, as in
// the row with x = -1 and bMirrored. A double-sided material switches culling off, except when
// bMirrored is set.
TEST_F(GFXDeviceRenderStateTest, CullingFollowsTheDeterminantAndTheInvertFlag)
{
    struct Case
    {
        const char* pName;
        float x, y, z;
        bool bMirrored, bFlipY, bDoubleSided, bLit;
        bool bCull;
        uint32 eFace;
        // bFlipY alone sets the scaled flag even on an identity model, while bMirrored alone does
        // not. Normals are normalised only when the model is scaled and the pass has a light, so
        // the unlit row of scale 2 goes without.
        bool bScaled, bNormalize;
    };
    const Case aCases[] = {
        {"identity", 1, 1, 1, false, false, false, false, true, 0x2000000, false, false},
        {"negative x culls front faces", -1, 1, 1, false, false, false, false, true, 0x1000000, true, false},
        {"negative x inverted culls back", -1, 1, 1, true, false, false, false, true, 0x2000000, true, false},
        {"identity inverted culls front", 1, 1, 1, true, false, false, false, true, 0x1000000, false, false},
        {"flipped target culls front", 1, 1, 1, false, true, false, false, true, 0x1000000, true, false},
        {"uniform scale 2, lit", 2, 2, 2, false, false, false, true, true, 0x2000000, true, true},
        {"uniform scale 2, unlit", 2, 2, 2, false, false, false, false, true, 0x2000000, true, false},
        {"double-sided", 1, 1, 1, false, false, true, false, false, 0x2000000, false, false},
        {"double-sided inverted still culls", 1, 1, 1, true, false, true, false, true, 0x1000000, false, false},
    };
    GFXMaterial* pMaterial = NewMaterial();
    GFXLight oLight;
    oLight.eType = GFXLight::kTypeDirectional;
    oLight.cColor = GFXColor(0xFFFFFFFFu);
    for (const Case& o : aCases)
    {
        ClearInputs();
        // One material serves all rows and ClearInputs does not touch it, so the flag is set in
        // each row, false included.
        pMaterial->SetDoubleSided(o.bDoubleSided);
        pDevice->pMaterial = pMaterial;
        pDevice->mModel = Scale(o.x, o.y, o.z);
        pDevice->bMirrored = o.bMirrored;
        pDevice->bFlipY = o.bFlipY;
        if (o.bLit) pDevice->aPassDirLights.Add(&oLight);
        EXPECT_TRUE(pDevice->SetupRS());
        EXPECT_EQ(o.bCull, Requested().bCullFace != 0) << o.pName;
        EXPECT_EQ(o.eFace, Requested().eCullFace) << o.pName;
        EXPECT_EQ(o.bScaled, pDevice->aPerDrawFlags[GFXDevice::kPerDrawModelScaled]) << o.pName;
        EXPECT_EQ(o.bNormalize, Requested().bNormalize != 0) << o.pName;
        // The depth function is the same whatever the row sets.
        EXPECT_EQ(0x800u, Requested().eDepthFunction) << o.pName;
    }
}

TEST_F(GFXDeviceRenderStateTest, BlendingAndAlphaTestByMaterialTextureAndPass)
{
    // Which base map a row has. The last choice puts the RGB map in the material and the RGBA map
    // in the device's override.
    enum Texture
    {
        kNone,
        kRGB,
        kRGBA,
        kRGBAOverride
    };
    struct Case
    {
        const char* pName;
        bool bMaterial, bAdditiveMaterial, bAdditivePass;
        Texture eTexture;
        uint8 iAlphaMode, iOpacity, iThreshold;
        // Bytes from the material are divided by 255 and then drawn toward the override by its
        // weight: a threshold of 51 gives 0.2, and a threshold of 0 with an override of 1 at
        // weight 0.5 gives 0.5.
        float fOpacityOverride, fOpacityOverrideWeight, fThresholdOverride, fThresholdOverrideWeight;
        // Expected.
        bool bBlend;
        // The factors are compared only when blending is expected, and fReference only when the
        // alpha test is; a 0 in the other rows is a filler.
        uint32 eSource, eDestination;
        bool bAlphaTest;
        float fReference, fDrawOpacity;
        // bBlending marks blending by opacity alone: the additive rows expect bBlend to be true
        // and bBlending false.
        bool bBlending, bTextureAlpha, bDepthWrite;
    };
    // Opacity below 1, or texture alpha used as opacity, gives the pair 0x100 and 0x200 with the
    // alpha test on. Alpha mode 1 tests without blending and needs a map with alpha, so on the RGB
    // map even a threshold of 51 has no effect. An additive material requests 0x20 twice in an
    // ordinary pass, but 0x100 and 0x20 in the additive pass, where depth writes are off as well
    // and the alpha test needs a threshold other than 0.
    const Case aCases[] = {
        {"no material", false, false, false, kNone, 0, 255, 0, 0, 0, 0, 0, false, 0, 0, false, 0, 1, false, false,
         false},
        {"additive material is one/one", true, true, false, kNone, 0, 255, 0, 0, 0, 0, 0, true, 0x20, 0x20, false, 0,
         1, false, false, true},
        {"additive material in the additive pass", true, true, true, kNone, 0, 255, 0, 0, 0, 0, 0, true, 0x100,
         0x20, false, 0, 1, false, false, false},
        {"additive pass keeps a non-zero reference", true, true, true, kNone, 0, 255, 51, 0, 0, 0, 0, true, 0x100,
         0x20, true, 0.2f, 1, false, false, false},
        {"alpha mode 1 is alpha test only", true, false, false, kRGBA, 1, 255, 51, 0, 0, 0, 0, false, 0, 0, true,
         0.2f, 1, false, false, true},
        {"alpha mode 1 on an RGB texture", true, false, false, kRGB, 1, 255, 51, 0, 0, 0, 0, false, 0, 0, false, 0, 1,
         false, false, true},
        {"alpha mode 1 of an overriding base map", true, false, false, kRGBAOverride, 1, 255, 0, 0, 0, 0, 0, false,
         0, 0, true, 0, 1, false, false, true},
        {"texture alpha is opacity", true, false, false, kRGBA, 0, 255, 0, 0, 0, 0, 0, true, 0x100, 0x200, true, 0,
         1, true, true, true},
        {"half opacity blends", true, false, false, kNone, 0, 102, 0, 0, 0, 0, 0, true, 0x100, 0x200, true, 0, 0.4f,
         true, false, true},
        {"opacity override and global opacity", true, false, false, kNone, 0, 255, 0, 0.25f, 1.0f, 0, 0, true, 0x100,
         0x200, true, 0, 0.125f, true, false, true},
        {"reference override blends by weight", true, false, false, kRGBA, 1, 255, 0, 0, 0, 1.0f, 0.5f, false, 0, 0,
         true, 0.5f, 1, false, false, true},
        {"opaque plain material", true, false, false, kNone, 0, 255, 0, 0, 0, 0, 0, false, 0, 0, false, 0, 1, false,
         false, true},
    };
    GFXTexture* pRGB = NewTexture(1);
    GFXTexture* pRGBA = NewTexture(3);
    // The rows on texture alpha mean something only if the texture kept its RGBA format.
    ASSERT_EQ(3, pRGBA->iFormat);
    for (const Case& o : aCases)
    {
        ClearInputs();
        GFXMaterial* pMaterial = nullptr;
        if (o.bMaterial)
        {
            // A fresh material for each row, so that no setting carries over from the one before.
            pMaterial = NewMaterial();
            pMaterial->SetUseAdditiveBlending(o.bAdditiveMaterial);
            pMaterial->SetEffectMap0AlphaMode((GFXMaterial::TextureAlphaMode)o.iAlphaMode);
            pMaterial->iOpacity = o.iOpacity;
            pMaterial->iOpacityThreshold = o.iThreshold;
            if (o.eTexture == kRGB) pMaterial->SetEffectMap0Texture(pRGB);
            if (o.eTexture == kRGBA) pMaterial->SetEffectMap0Texture(pRGBA);
            if (o.eTexture == kRGBAOverride)
            {
                // The material's own map has no alpha, so the alpha test expected in this row can
                // come only from the override. The kind is recorded beside the pointer and has to
                // match it.
                pMaterial->SetEffectMap0Texture(pRGB);
                pDevice->pBaseMapOverride = pRGBA;
                pDevice->iBaseMapOverrideKind = GFXMaterial::kTextureMapTypeTexture;
            }
        }
        pDevice->pMaterial = pMaterial;
        pDevice->bAdditivePass = o.bAdditivePass;
        // The device's opacity multiplies the material's: the row with an override gets 0.25 * 0.5
        // = 0.125. The other rows keep 1, so that 102 / 255 = 0.4 shows up unscaled.
        pDevice->fOpacity = o.fOpacityOverrideWeight > 0 ? 0.5f : 1.0f;
        pDevice->fOpacityOverride = o.fOpacityOverride;
        pDevice->fOpacityOverrideWeight = o.fOpacityOverrideWeight;
        pDevice->fOpacityThresholdOverride = o.fThresholdOverride;
        pDevice->fOpacityThresholdOverrideWeight = o.fThresholdOverrideWeight;
        EXPECT_TRUE(pDevice->SetupRS_AlphaBlending());
        EXPECT_EQ(o.bBlend, Requested().bBlend != 0) << o.pName;
        if (o.bBlend)
        {
            EXPECT_EQ(o.eSource, Requested().eBlendSource) << o.pName;
            EXPECT_EQ(o.eDestination, Requested().eBlendDestination) << o.pName;
        }
        EXPECT_EQ(o.bAlphaTest, Requested().bAlphaTest != 0) << o.pName;
        if (o.bAlphaTest)
        {
            EXPECT_EQ(0x1000u, Requested().eAlphaFunction) << o.pName;
            EXPECT_NEAR(o.fReference, Requested().fAlphaReference, 1e-6f) << o.pName;
        }
        EXPECT_NEAR(o.fDrawOpacity, pDevice->fDrawOpacity, 1e-6f) << o.pName;
        EXPECT_EQ(o.bBlending, pDevice->aPerDrawFlags[GFXDevice::kPerDrawBlending]) << o.pName;
        EXPECT_EQ(o.bTextureAlpha, pDevice->aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity]) << o.pName;
        // Without a material the depth write is not compared, so the value in that row has no
        // effect.
        if (o.bMaterial)
        {
            EXPECT_EQ(o.bDepthWrite, Requested().bDepthWrite != 0) << o.pName;
        }
    }
}

// An overriding base map counts only when its resource is of the kind it was
// recorded with; a texture recorded as a clip, render map, movie or pixel map
// is no base map (it was cast to that class and read past its end).
TEST_F(GFXDeviceRenderStateTest, AnOverridingBaseMapOfAnotherKindThanRecordedIsNone)
{
    // One RGBA texture serves every row and only the recorded kind changes, so a different outcome
    // comes from the kind alone.
    GFXTexture* pRGBA = NewTexture(3);
    const struct
    {
        uint8 iKind;
        bool bTextureAlpha;
    } aCases[] = {{GFXMaterial::kTextureMapTypeTexture, true},    {GFXMaterial::kTextureMapTypeTextureClip, false},
                  {GFXMaterial::kTextureMapTypeRenderMap, false}, {GFXMaterial::kTextureMapTypeMovie, false},
                  {GFXMaterial::kTextureMapTypePixelMap, false}};
    for (const auto& o : aCases)
    {
        ClearInputs();
        // This material is given no map of its own, so texture alpha can come only from the
        // override.
        GFXMaterial* pMaterial = NewMaterial();
        pMaterial->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeBlend);
        pDevice->pMaterial = pMaterial;
        pDevice->pBaseMapOverride = pRGBA;
        pDevice->iBaseMapOverrideKind = o.iKind;
        EXPECT_TRUE(pDevice->SetupRS_AlphaBlending());
        EXPECT_EQ(o.bTextureAlpha, pDevice->aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity]) << (int)o.iKind;
        // A map that is turned down leaves an opaque material, so blending stays off together with
        // the flag.
        EXPECT_EQ(o.bTextureAlpha, Requested().bBlend != 0) << (int)o.iKind;
    }
}

TEST_F(GFXDeviceRenderStateTest, FogIsBlackInAdditivePassesAndNeverHeightFog)
{
    struct Case
    {
        const char* pName;
        bool bFog;
        float fDensity;
        bool bHeightFog, bAdditivePass;
        bool bExpected;
        uint32 iColor;
    };
    // Fog needs the switch, a density other than 0 and no height fog; each of the last three rows
    // breaks one of these conditions.
    const Case aCases[] = {
        {"fog", true, 0.5f, false, false, true, 0x336699FF},
        {"additive pass fog is black", true, 0.5f, false, true, true, 0x000000FF},
        {"height fog needs a program", true, 0.5f, true, false, false, 0},
        {"no density", true, 0.0f, false, false, false, 0},
        {"fog off", false, 0.5f, false, false, false, 0},
    };
    for (const Case& o : aCases)
    {
        ClearInputs();
        pDevice->bFog = o.bFog;
        pDevice->oFog.fDensity = o.fDensity;
        // The same colour goes into every row, so the black of the additive row comes from the
        // pass. Its alpha byte stays 0xFF.
        pDevice->oFog.cColor = GFXColor(0x336699FFu);
        pDevice->oFog.fStart = 10.0f;
        pDevice->oFog.fEnd = 90.0f;
        pDevice->oFog.bHeightFog = o.bHeightFog;
        pDevice->bAdditivePass = o.bAdditivePass;
        EXPECT_TRUE(pDevice->SetupRS_Fog());
        EXPECT_EQ(o.bExpected, Requested().bFog != 0) << o.pName;
        // With fog off, the colour, density and distances are not compared.
        if (!o.bExpected) continue;
        EXPECT_EQ(o.iColor, Requested().cFogColor.iRGBA) << o.pName;
        EXPECT_EQ(o.fDensity, Requested().fFogDensity) << o.pName;
        EXPECT_EQ(10.0f, Requested().fFogStart) << o.pName;
        EXPECT_EQ(90.0f, Requested().fFogEnd) << o.pName;
    }
}

TEST_F(GFXDeviceRenderStateTest, MaterialColoursShininessAndTheFlatDefault)
{
    struct Case
    {
        const char* pName;
        bool bMaterial, bLit, bCombine, bPreLitWithColours;
        uint32 iEmissive, iAmbient, iDiffuse, iSpecular;
        uint8 iShininess;
        // Shininess comes out between 1 and 128. A byte of 128 gives 128 * 128 / 255 = 64, a byte
        // of 0 is raised to 1, and an override of 1 at weight 0.5 over a byte of 0 gives 64 again.
        float fShininessOverride, fShininessOverrideWeight;
        // An iColor of 0 means that the current colour is not compared. iEmission is read only
        // where the row has a material or a light, and the fields after it only in lit rows.
        uint32 iEmissiveOverride, iDiffuseOverride;
        // Expected.
        uint32 eShade, iColor, iEmission, iAmbientOut, iDiffuseOut, iSpecularOut, iShininessOut;
    };
    // Ambient 0x80 times ambient light 0x80 is 128 * 128 / 255 = 64, or 0x40; added to 0x0A, 0x14
    // and 0x1E it gives 0x4A, 0x54 and 0x5E. Without combiners the colour bytes double and stop at
    // 0xFF, so diffuse 0x406080 becomes 0x80C0FF. The diffuse override's alpha 0x7F is a weight of
    // 127 / 255: red goes from 100 toward 200 by 49 to 149 (0x95), green down by 49 to 51 (0x33),
    // and alpha down by 63 to 192 (0xC0).
    const Case aCases[] = {
        {"no material, unlit: flat grey", false, false, true, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4000000, 0x808080FF,
         0, 0, 0, 0, 0},
        {"no material, lit: white", false, true, true, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000000, 0, 0x000000FF,
         0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {"unlit emission is emissive plus ambient times ambient light", true, false, true, false, 0x0A141E28,
         0x80808000, 0, 0, 128, 0, 0, 0, 0, 0x8000000, 0x4A545E28, 0x4A545E28, 0, 0, 0, 0},
        {"without combiners emission doubles, alpha kept", true, false, false, false, 0x80808080, 0, 0, 0, 128, 0, 0,
         0, 0, 0x8000000, 0xFFFFFF80, 0xFFFFFF80, 0, 0, 0, 0},
        {"pre-lit receiver with vertex colours has no emission", true, false, true, true, 0x80808080, 0x80808080, 0,
         0, 128, 0, 0, 0, 0, 0x8000000, 0, 0, 0, 0, 0, 0},
        {"emissive override of full weight replaces it", true, false, true, false, 0x0A141E28, 0, 0, 0, 128, 0, 0,
         0xC8C8C8FF, 0, 0x8000000, 0xC8C8C8FF, 0xC8C8C8FF, 0, 0, 0, 0},
        {"shininess 0 is 1", true, true, true, false, 0, 0, 0x646464FF, 0x102030FF, 0, 0, 0, 0, 0, 0x8000000,
         0x646464FF, 0, 0, 0x646464FF, 0x102030FF, 1},
        {"shininess 255 is 128", true, true, true, false, 0, 0, 0x646464FF, 0, 255, 0, 0, 0, 0, 0x8000000, 0x646464FF,
         0, 0, 0x646464FF, 0, 128},
        {"shininess override of half weight", true, true, true, false, 0, 0, 0x646464FF, 0, 0, 1.0f, 0.5f, 0, 0,
         0x8000000, 0x646464FF, 0, 0, 0x646464FF, 0, 64},
        {"diffuse fades toward its override", true, true, true, false, 0, 0, 0x646464FF, 0, 128, 0, 0, 0, 0xC800007F,
         0x8000000, 0x953333C0, 0, 0, 0x953333C0, 0, 64},
        {"without combiners diffuse doubles", true, true, false, false, 0, 0, 0x406080FF, 0, 128, 0, 0, 0, 0,
         0x8000000, 0x80C0FFFF, 0, 0, 0x80C0FFFF, 0, 64},
    };
    GFXLight oLight;
    oLight.eType = GFXLight::kTypePoint;
    oLight.cColor = GFXColor(0xFFFFFFFFu);
    GFXVertexBuffer* pColors = nullptr;
    // The buffer serves only as a source of vertex colours; its three vertices are not filled
    // because nothing is drawn.
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPC, GFXVertexBuffer::kUsageStatic, 0, 3, &pColors));
    // ClearInputs does not reset bCombineForColors, so the device's value is kept here and put
    // back after the last row.
    const bool bCombine = pDevice->bCombineForColors;
    for (const Case& o : aCases)
    {
        ClearInputs();
        pDevice->bCombineForColors = o.bCombine;
        // Set after ClearInputs, which makes the ambient light black and would take the ambient
        // term out of every row.
        pDevice->cAmbientLight = GFXColor(0x808080FFu);
        if (o.bMaterial)
        {
            GFXMaterial* p = NewMaterial();
            p->cEmissive = GFXColor(o.iEmissive);
            p->cAmbient = GFXColor(o.iAmbient);
            p->cDiffuse = GFXColor(o.iDiffuse);
            p->cSpecular = GFXColor(o.iSpecular);
            p->iShininess = o.iShininess;
            p->SetPreLightingReceiver(o.bPreLitWithColours);
            pDevice->pMaterial = p;
        }
        // The pre-lit row has both the receiver flag on its material and a source of vertex
        // colours. The emission must then be 0 although emissive and ambient are both 0x80.
        if (o.bPreLitWithColours) pDevice->pColorSource = pColors;
        // A marked point light is enough to make the pass lit; the other two light lists stay
        // empty.
        if (o.bLit) pDevice->aPassMarkedPointLights.Add(&oLight);
        pDevice->fShininessOverride = o.fShininessOverride;
        pDevice->fShininessOverrideWeight = o.fShininessOverrideWeight;
        pDevice->cEmissiveOverride = GFXColor(o.iEmissiveOverride);
        pDevice->cDiffuseOverride = GFXColor(o.iDiffuseOverride);
        // Flat shading must come from the step, not from the reset.
        pContext->RequestState(C::kShadeModel, 0x8000000u);
        EXPECT_TRUE(pDevice->SetupRS_Material());
        EXPECT_EQ(o.eShade, Requested().eShadeModel) << o.pName;
        if (o.iColor)
        {
            EXPECT_EQ(o.iColor, Requested().cColor.iRGBA) << o.pName;
        }
        if (!o.bMaterial && !o.bLit) continue;
        EXPECT_EQ(o.iEmission, Requested().cEmissive.iRGBA) << o.pName;
        if (!o.bLit) continue;
        EXPECT_EQ(o.iAmbientOut, Requested().cAmbient.iRGBA) << o.pName;
        EXPECT_EQ(o.iDiffuseOut, Requested().cDiffuse.iRGBA) << o.pName;
        EXPECT_EQ(o.iSpecularOut, Requested().cSpecular.iRGBA) << o.pName;
        EXPECT_EQ(o.iShininessOut, Requested().iShininess) << o.pName;
    }
    pDevice->bCombineForColors = bCombine;
    // The device lets go of the buffer before its reference is released.
    pDevice->pColorSource = nullptr;
    pColors->Release();
}

// Draw after draw of one material, the emission is worked out again whenever
// any colour it is made of changes, the material's own changed in place (as
// the renderer's flat material is between draws) included.
TEST_F(GFXDeviceRenderStateTest, TheEmissionFollowsEveryColourItIsMadeOf)
{
    ClearInputs();
    GFXMaterial* p = NewMaterial();
    p->cEmissive = GFXColor(0x0A141E28u);
    p->cAmbient = GFXColor(0x80808000u);
    pDevice->pMaterial = p;
    pDevice->cAmbientLight = GFXColor(0x808080FFu);
    struct Step
    {
        const char* pName;
        // A plain function pointer takes only lambdas without captures, so a step can change
        // nothing but the device and the material it is handed.
        void (*fChange)(GFXDevice&, GFXMaterial&);
        uint32 iEmission;
    };
    // The ambient term is 0x40 in each colour byte while the light and the material's ambient are
    // both 0x808080. Added to an emissive of 0 it shows as 0x40 itself; added to the override's
    // 0xC8 it makes 0x108, which stops at 0xFF. The alpha is that of the emissive, or of its
    // override at full weight.
    const Step aSteps[] = {
        {"emissive plus ambient times ambient light", [](GFXDevice&, GFXMaterial&) {}, 0x4A545E28u},
        {"the material's emissive changed in place",
         [](GFXDevice&, GFXMaterial& m) { m.cEmissive = GFXColor(0x00000028u); }, 0x40404028u},
        {"no ambient light", [](GFXDevice& d, GFXMaterial&) { d.cAmbientLight = GFXColor(0x000000FFu); },
         0x00000028u},
        {"an emissive override of full weight",
         [](GFXDevice& d, GFXMaterial&) { d.cEmissiveOverride = GFXColor(0xC8C8C8FFu); }, 0xC8C8C8FFu},
        {"the ambient light back: the sum saturates",
         [](GFXDevice& d, GFXMaterial&) { d.cAmbientLight = GFXColor(0x808080FFu); }, 0xFFFFFFFFu},
        {"an ambient override of black", [](GFXDevice& d, GFXMaterial&) { d.cAmbientOverride = GFXColor(0x000000FFu); },
         0xC8C8C8FFu},
        {"the material's ambient changed in place does not show through the override",
         [](GFXDevice&, GFXMaterial& m) { m.cAmbient = GFXColor(0xFFFFFF00u); }, 0xC8C8C8FFu},
        {"without the override it does",
         [](GFXDevice& d, GFXMaterial&) {
             // A colour override of 0 has alpha 0 and so no weight. With the ambient light black
             // as well, what is left is the material's emissive 0x00000028 from the second step.
             d.cAmbientOverride = GFXColor(0u);
             d.cEmissiveOverride = GFXColor(0u);
             d.cAmbientLight = GFXColor(0x000000FFu);
         },
         0x00000028u},
    };
    // There is no ClearInputs between the steps. Each starts from the state the previous draw
    // left, so an emission kept from that draw would show up as a wrong value.
    for (const Step& o : aSteps)
    {
        o.fChange(*pDevice, *p);
        EXPECT_TRUE(pDevice->SetupRS_Material());
        EXPECT_EQ(o.iEmission, Requested().cEmissive.iRGBA) << o.pName;
        // In an unlit pass the same value is requested as the current colour too.
        EXPECT_EQ(o.iEmission, Requested().cColor.iRGBA) << o.pName;
    }
}

TEST_F(GFXDeviceRenderStateTest, LightsAreSentInModelSpaceAndOnlyWhenThePassHasThem)
{
    // The model turns 90 degrees about z (x onto y) and stands at (10, 0, 0).
    Matrix44 mModel;
    // Elements 0 to 2 say where the model's x axis goes, (0, 1, 0), and 4 to 6 where its y axis
    // goes, (-1, 0, 0). Element 12 is the x of the position.
    mModel[0] = 0;
    mModel[1] = 1;
    mModel[4] = -1;
    mModel[5] = 0;
    mModel[12] = 10;
    GFXLight oSun, oLamp, oMarked;
    oSun.eType = GFXLight::kTypeDirectional;
    // For a directional light vPosition holds the direction in which the light travels, not a
    // place.
    oSun.vPosition = Vector3(0, -1, 0);
    oSun.cColor = GFXColor(0xFF0000FFu);
    oLamp.vPosition = Vector3(10, 5, 0);
    oLamp.fInverseRange = 0.25f;
    oLamp.cColor = GFXColor(0x00FF00FFu);
    oMarked.iFlags = GFXLight::kFlagMarked;
    oMarked.vPosition = Vector3(10, 0, 3);
    oMarked.fInverseRange = 0.5f;
    oMarked.cColor = GFXColor(0x0000FFFFu);

    ClearInputs();
    EXPECT_TRUE(pDevice->SetupRS_Lights());
    EXPECT_EQ(0u, Requested().bLighting) << "a pass without lights is unlit";

    pDevice->mModel = mModel;
    // The model and its inverse are separate fields, so a test that sets the model by hand has to
    // set the inverse as well. The check is an ASSERT because the expected model-space values
    // would mean nothing without it.
    ASSERT_TRUE(pDevice->mModelInverse.SetInverse(mModel));
    pDevice->aPassDirLights.Add(&oSun);
    pDevice->aPassPointLights.Add(&oLamp);
    pDevice->aPassMarkedPointLights.Add(&oMarked);
    pContext->AddDirLight(GFXColor(0xFFFFFFFFu), 1, 2, 3); // a previous pass's light goes
    EXPECT_TRUE(pDevice->SetupRS_Lights());
    EXPECT_EQ(1u, Requested().bLighting);
    ASSERT_EQ(1u, pContext->aDirLightRecords.GetCount());
    const C::DirLight& oDir = pContext->aDirLightRecords[0];
    EXPECT_EQ(0xFF0000FFu, oDir.cColor.iRGBA);
    // The sun shines along -y in the world, along -x in the model: toward it is +x.
    EXPECT_NEAR(1.0f, oDir.aDirection[0], 1e-6f);
    EXPECT_NEAR(0.0f, oDir.aDirection[1], 1e-6f);
    EXPECT_NEAR(0.0f, oDir.aDirection[2], 1e-6f);
    ASSERT_EQ(2u, pContext->aPntLightRecords.GetCount());
    // The lamp at (10, 5, 0) is (0, 5, 0) away from the model, and world y is the model's x, so it
    // lands at (5, 0, 0). The marked light's offset (0, 0, 3) lies on the turning axis and stays
    // as it is. The fourth number is the inverse range, which passes through unchanged.
    const float aExpected[2][4] = {{5, 0, 0, 0.25f}, {0, 0, 3, 0.5f}};
    for (uint32 i = 0; i < 2; i++)
    {
        const C::PntLight& o = pContext->aPntLightRecords[i];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(aExpected[i][k], o.aPosition[k], 1e-5f) << "light " << i;
        EXPECT_EQ(aExpected[i][3], o.fInverseRange);
    }
    EXPECT_EQ(0x0000FFFFu, pContext->aPntLightRecords[1].cColor.iRGBA) << "marked lights come after point lights";

    // Per-pixel lighting takes the lights in the fragment program.
    GFXMaterial* pMaterial = NewMaterial();
    pMaterial->SetUsePerPixelDynLighting(true);
    pDevice->pMaterial = pMaterial;
    // The material's setting is joined by two switches of the device, fragment programs and pixel
    // lighting.
    pDevice->bUseFragmentPrograms = true;
    pDevice->bPixelLighting = true;
    // The lights are still in the pass's lists from above, so lighting goes off here because of
    // the per-pixel setting and not because the lists are empty.
    EXPECT_TRUE(pDevice->SetupRS_Lights());
    EXPECT_EQ(0u, Requested().bLighting);
    // ClearInputs leaves these two switches alone, so the test turns them off itself.
    pDevice->bUseFragmentPrograms = false;
    pDevice->bPixelLighting = false;
}

TEST_F(GFXDeviceRenderStateTest, MatricesFillAndPolygonOffset)
{
    ClearInputs();
    // Sixteen different values, so an element that is moved, lost or negated by mistake shows up.
    for (int i = 0; i < 16; i++) pDevice->mProjection[i] = (float)(i + 1);
    pDevice->mView = Scale(3, 3, 3);
    pDevice->mModel = Scale(2, 2, 2);
    pDevice->bFlipY = true;
    EXPECT_TRUE(pDevice->SetupRS_Matrices());
    // With the flip, elements 4 to 6 change sign, from 5, 6, 7 to -5, -6, -7. The others, element
    // 7 included, pass through as they are.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ((i >= 4 && i <= 6) ? -(float)(i + 1) : (float)(i + 1), pContext->mProjection[i]) << i;
    EXPECT_EQ(pDevice->mView, pContext->mView);
    EXPECT_EQ(pDevice->mModel, pContext->mModel);
    // The flip is decided anew at each call, so turning it off brings the plain projection back
    // without a reset of the context.
    pDevice->bFlipY = false;
    EXPECT_TRUE(pDevice->SetupRS_Matrices());
    EXPECT_EQ(pDevice->mProjection, pContext->mProjection);

    struct Case
    {
        bool bWireframe;
        float fBias;
        uint32 eFill;
        bool bOffset;
        float fOffset;
    };
    // A bias of 5e-7 is too small to count: the offset stays off and exactly 0 is requested, while
    // -2 is passed on as it is. Wireframe switches the offset on even without a bias.
    const Case aCases[] = {
        {false, 0.0f, 0x100, false, 0.0f},
        {false, 5e-7f, 0x100, false, 0.0f},
        {false, -2.0f, 0x100, true, -2.0f},
        {true, 0.0f, 0x200, true, 0.0f},
        {true, -1.0f, 0x200, true, -1.0f},
    };
    for (const Case& o : aCases)
    {
        pDevice->bWireframe = o.bWireframe;
        pDevice->fDepthBias = o.fBias;
        // The line width is requested in every row, filled or wireframe.
        pDevice->fLineWidth = 3.0f;
        EXPECT_TRUE(pDevice->SetupRS_FillMode());
        EXPECT_EQ(o.eFill, Requested().eFillMode) << o.fBias;
        EXPECT_EQ(o.bOffset, Requested().bPolygonOffsetFill != 0) << o.fBias;
        EXPECT_EQ(o.fOffset, Requested().fPolygonOffset) << o.fBias;
        EXPECT_EQ(3.0f, Requested().fLineWidth);
    }
    pDevice->bWireframe = false;
    // ClearInputs does not cover the line width, so it is put back by hand.
    pDevice->fLineWidth = 1.0f;
}
