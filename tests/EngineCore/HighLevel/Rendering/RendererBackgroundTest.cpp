// The steps that frame the camera pass, drawn in the offscreen ES 1.1
// context: the sky box's faces around the camera (and never in front of
// the shapes after it), the background texture's placement in a main view
// and its absence from a render-map pass, the fog handed to the device and
// kept for the pass, as the shapes' fogged materials show it, and the mask's
// bands over the finished frame.
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Channels;
using QelTest::Near;
using QelTest::ReadRGB;
using QelTest::RGB;

namespace
{

class RendererBackgroundTest : public QelTest::ShapePassTest
{
protected:
    void TearDown() override
    {
        if (pDevice)
        {
            pDevice->SetVertexSource(nullptr);
            pDevice->SetMaterial(nullptr);
        }
        if (pKernel && pRenderer && pRenderer->GetEffectManager())
            pRenderer->GetEffectManager()->SetMaskMode(0);
        QelTest::ShapePassTest::TearDown();
    }

    // A texture of w x h texels, rows from the bottom, each texel 0xRRGGBB.
    GFXTexture* NewTexture(uint16 w, uint16 h, const std::vector<uint32>& aTexels)
    {
        std::vector<uint8> a;
        for (uint32 c : aTexels) a.insert(a.end(), {(uint8)(c >> 16), (uint8)(c >> 8), (uint8)c, 255});
        GFXTexture* p = static_cast<GFXTexture*>(
            pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aResources.push_back(p);
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, w, h, a.data(), 1, GFXColor()));
        return p;
    }
    GFXTexture* NewFlatTexture(uint32 iRGB) { return NewTexture(4, 4, std::vector<uint32>(16, iRGB)); }

    // The camera turned by the angles in degrees about X, Y and Z.
    void Turn(float x, float y, float z)
    {
        Quaternion q;
        q.SetAngles(x * Math::kDegreesToRadians, y * Math::kDegreesToRadians, z * Math::kDegreesToRadians);
        pCamera->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    }

    void Pass(Scene* pIn) { Frame(pIn); }
};

//------------------------------------------------------------------------------
// Sky box
//------------------------------------------------------------------------------
TEST_F(RendererBackgroundTest, EachSkyBoxFaceShowsItsColourWhereTheCameraLooks)
{
    // +X, -X, +Y, -Y, +Z, -Z in the scene's order. The sky-box colour is
    // the neutral grey the faces are modulated by.
    const uint32 aColours[6] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020, 0x20C0C0, 0xC020C0};
    for (uint32 i = 0; i < 6; i++)
        pScene->SetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)i, NewFlatTexture(aColours[i]));
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    pScene->SetSkyBoxColor(GFXColor(0x808080FFu));

    struct Case
    {
        const char* pWhat;
        float x, y, z;
        SceneRenderSettings::SkyBoxFace eFace;
    };
    const Case aCases[] = {
        {"-Z", 0, 0, 0, SceneRenderSettings::kSkyBoxNegativeZ},
        {"+X", 0, 90, 0, SceneRenderSettings::kSkyBoxPositiveX},
        {"+Y", -90, 0, 0, SceneRenderSettings::kSkyBoxPositiveY},
        {"-X", 0, -90, 0, SceneRenderSettings::kSkyBoxNegativeX},
        {"+Z", 0, 180, 0, SceneRenderSettings::kSkyBoxPositiveZ},
        {"-Y", 90, 0, 0, SceneRenderSettings::kSkyBoxNegativeY},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        Turn(c.x, c.y, c.z);
        // The box goes with the camera wherever it stands.
        pCamera->GetTransform().SetTranslation(Vector3(30.0f, -7.0f, 12.0f), Transform::kSpaceGlobal);
        Pass(pScene);
        EXPECT_TRUE(Near(Channels(aColours[c.eFace]), ReadRGB(32, 32), 3));
        EXPECT_TRUE(Near(Channels(aColours[c.eFace]), ReadRGB(3, 60), 3)) << "a corner of the view";
    }
}

TEST_F(RendererBackgroundTest, ASceneWithOneSkyBoxFaceDrawsThatFaceAlone)
{
    pScene->SetSkyBoxTexture(SceneRenderSettings::kSkyBoxPositiveX, NewFlatTexture(0x40C040));
    pScene->SetBackgroundColor(GFXColor(0x102030FFu));
    pScene->SetSkyBoxColor(GFXColor(0x808080FFu));
    // Looking along +X the face fills the view; looking along -Z its edge
    // lies 45 degrees off, outside the view's 26.6.
    Turn(0, 90, 0);
    Pass(pScene);
    EXPECT_TRUE(Near(Channels(0x40C040), ReadRGB(32, 32), 3));
    Turn(0, 0, 0);
    Pass(pScene);
    EXPECT_TRUE(Near(Channels(0x102030), ReadRGB(32, 32), 1)) << "the background, -Z has no face";
    // Half turned toward +X: the left half shows -Z's missing face, the
    // right half the +X face.
    Turn(0, 45, 0);
    Pass(pScene);
    EXPECT_TRUE(Near(Channels(0x102030), ReadRGB(8, 32), 1));
    EXPECT_TRUE(Near(Channels(0x40C040), ReadRGB(56, 32), 3));
}

TEST_F(RendererBackgroundTest, WhatIsDrawnAfterTheSkyBoxIsNeverHiddenByIt)
{
    for (uint32 i = 0; i < 6; i++)
        pScene->SetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)i, NewFlatTexture(0x2040A0));
    pScene->SetSkyBoxColor(GFXColor(0x808080FFu));
    // A box 40 units ahead, far beyond the sky box's faces 5 units around
    // the camera, over the middle half of the view.
    AddShape(pScene, Vector3(0.0f, 0.0f, -40.0f), NewBox(Vector3(20.0f, 20.0f, 1.0f)), NewUnlit(0xFFFFFF));
    Pass(pScene);
    EXPECT_EQ(Channels(0xFFFFFF), ReadRGB(32, 32));
    EXPECT_TRUE(Near(Channels(0x2040A0), ReadRGB(4, 4), 3)) << "the sky around it";
}

//------------------------------------------------------------------------------
// Background texture
//------------------------------------------------------------------------------
TEST_F(RendererBackgroundTest, TheBackgroundTextureFillsAMainViewWithItsPlacementAndNoRenderMapPass)
{
    // Red, green along the bottom row; blue, white along the top row.
    pScene->SetBackgroundTexture(NewTexture(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    pScene->SetBackgroundTextureFilteringMode(0);
    struct Case
    {
        const char* pWhat;
        Vector2 vOffset, vScale;
        uint8 iClamp;
        // Bottom left, bottom right, top left, top right.
        uint32 aQuadrants[4];
    };
    const Case aCases[] = {
        {"as it is", Vector2(0, 0), Vector2(1, 1), 0, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"moved half a texture both ways, wrapped",
         Vector2(0.5f, 0.5f),
         Vector2(1, 1),
         0,
         {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"the top-left texel alone, clamped",
         Vector2(0, 0.5f),
         Vector2(0.5f, 0.5f),
         1,
         {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}},
        {"mirrored across", Vector2(1, 0), Vector2(-1, 1), 0, {0x00FF00, 0xFF0000, 0xFFFFFF, 0x0000FF}},
    };
    const int aProbes[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        pScene->SetBackgroundTextureUVOffset(c.vOffset);
        pScene->SetBackgroundTextureUVScale(c.vScale);
        pScene->SetBackgroundTextureWrapU(c.iClamp);
        pScene->SetBackgroundTextureWrapV(c.iClamp);
        Pass(pScene);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Channels(c.aQuadrants[i]), ReadRGB(aProbes[i][0], aProbes[i][1])) << "quadrant " << i;
        // The camera's matrices are back for the rest of the pass.
        EXPECT_EQ(Camera(pCamera).GetViewMatrix(), pDevice->mView);
        EXPECT_EQ(Camera(pCamera).GetProjectionMatrix(), pDevice->mProjection);
    }

    // A camera drawing into a render map: no background.
    GFXRenderMap* pMap = static_cast<GFXRenderMap*>(
        pKernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeRenderMap));
    ASSERT_NE(nullptr, pMap);
    aResources.push_back(pMap);
    Camera(pCamera).SetRenderMap(pMap);
    Pass(pScene);
    for (const auto& a : aProbes) EXPECT_EQ(Channels(0x000000), ReadRGB(a[0], a[1]));
    Camera(pCamera).SetRenderMap(nullptr);

    pScene->SetBackgroundTexture(nullptr);
    EXPECT_FALSE(pRenderer->DrawBackgroundTexture()) << "no texture";
}

//------------------------------------------------------------------------------
// Fog
//------------------------------------------------------------------------------
TEST_F(RendererBackgroundTest, TheSceneFogReachesTheDeviceAndThePassUnlessPreset)
{
    pScene->SetFogDensity(0.05f);
    pScene->SetFogColor(GFXColor(0x336699FFu));
    pScene->SetHeightFogLevel(2.5f);
    pScene->SetHeightFogDensityFactor(0.75f);
    pScene->SetDistanceFogStart(4.0f);
    Camera(pCamera).fNear = 0.5f;
    Camera(pCamera).fFar = 80.0f;

    struct Case
    {
        uint8 iFlags;
        bool bDistance, bHeight, bThird;
    };
    const Case aCases[] = {{0x00, false, false, false},
                           {0x01, true, false, false},
                           {0x02, false, true, false},
                           {0x04, false, false, true},
                           {0xFF, true, true, true}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE((int)c.iFlags);
        pScene->SetFogFlags(c.iFlags);
        Frame(pScene);
        const GFXDevice::FogParameters& o = pDevice->oFog;
        EXPECT_EQ(0.05f, o.fDensity);
        EXPECT_EQ(GFXColor(0x336699FFu), o.cColor);
        EXPECT_EQ(0.5f, o.fStart);
        EXPECT_EQ(80.0f, o.fEnd);
        EXPECT_EQ(2.5f, o.aHeightFog[0]);
        EXPECT_EQ(0.75f, o.aHeightFog[1]);
        EXPECT_EQ(4.0f, o.aHeightFog[2]);
        EXPECT_EQ(c.bDistance, pRenderer->GetDistanceFog());
        EXPECT_EQ(c.bHeight, pRenderer->GetHeightFog());
        EXPECT_EQ(c.bThird, pRenderer->GetThirdFog());
        EXPECT_EQ(2.5f, pRenderer->GetHeightFogLevel());
        EXPECT_EQ(0.75f, pRenderer->GetHeightFogDensityFactor());
        EXPECT_EQ(4.0f, pRenderer->GetDistanceFogStart());
    }

    // A pass whose caller preset the fog leaves the device's and its own.
    Scene* pOther = NewScene();
    pOther->SetFogDensity(0.5f);
    pOther->SetFogColor(GFXColor(0xFF0000FFu));
    pOther->SetFogFlags(0x02);
    pRenderer->SetFogPreset(true);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    EXPECT_TRUE(pRenderer->SetupFog(pOther->GetActiveCamera()));
    pDevice->EndScene();
    pRenderer->SetFogPreset(false);
    EXPECT_EQ(0.05f, pDevice->oFog.fDensity);
    EXPECT_EQ(GFXColor(0x336699FFu), pDevice->oFog.cColor);
    EXPECT_EQ(80.0f, pDevice->oFog.fEnd);
    EXPECT_TRUE(pRenderer->GetDistanceFog());
    EXPECT_TRUE(pRenderer->GetThirdFog());
}

TEST_F(RendererBackgroundTest, AQuadTakesTheFogOfItsMaterialAndTheScenesFlags)
{
    // White at 10 units through fog of density 0.05: exp(-0.5) of white,
    // the rest of the fog colour.
    pScene->SetFogDensity(0.05f);
    pScene->SetFogColor(GFXColor(0x2040C0FFu));
    pScene->SetHeightFogLevel(-5.0f);
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    Camera(pCamera).fNear = 1.0f;
    Camera(pCamera).fFar = 50.0f;
    const float f = std::exp(-0.5f);
    const RGB aFogged{(int)std::lround(255 * f + 0x20 * (1 - f)), (int)std::lround(255 * f + 0x40 * (1 - f)),
                      (int)std::lround(255 * f + 0xC0 * (1 - f))};
    struct Case
    {
        const char* pWhat;
        bool bMaterialFog;
        uint8 iFlags;
        RGB aExpected;
    };
    const Case aCases[] = {
        {"distance fog", true, 0x01, aFogged},
        {"a material without fog", false, 0x01, Channels(0xFFFFFF)},
        {"height fog alone, the quad above its level", true, 0x02, Channels(0xFFFFFF)},
    };
    GFXMaterial* pMaterial = NewUnlit(0xFFFFFF);
    ASSERT_NE(nullptr, AddShape(pScene, Vector3(0.0f, 0.0f, -10.0f), NewQuad(4.0f), pMaterial));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        pMaterial->SetUseFog(c.bMaterialFog);
        pScene->SetFogFlags(c.iFlags);
        Pass(pScene);
        EXPECT_TRUE(Near(c.aExpected, ReadRGB(32, 32), 3));
    }
}

//------------------------------------------------------------------------------
// Mask
//------------------------------------------------------------------------------
TEST_F(RendererBackgroundTest, TheMaskBlackensATenthOfTheViewOnTwoSidesByItsMode)
{
    pScene->SetBackgroundColor(GFXColor(0xFFFFFFFFu));
    RendererEffectManager* pEffects = pRenderer->GetEffectManager();
    ASSERT_NE(nullptr, pEffects);
    // Black pixels of each row (or column) of the frame.
    auto BlackRows = [](bool bColumns)
    {
        std::string s;
        for (int i = 0; i < 64; i++)
        {
            int n = 0;
            for (int j = 0; j < 64; j++)
                if (ReadRGB(bColumns ? i : j, bColumns ? j : i) == RGB{0, 0, 0}) n++;
            s += n == 64 ? 'B' : n == 0 ? '.' : '?';
        }
        return s;
    };
    // Whole rows (or columns) black ('B'), untouched ('.'), or crossed by
    // the other mode's bands ('?').
    const std::string sNone(64, '.'), sCrossed(64, '?');
    const std::string sBands = std::string(6, 'B') + std::string(52, '.') + std::string(6, 'B');
    struct Case
    {
        uint32 iMode;
        std::string sRows, sColumns;
    };
    const Case aCases[] = {
        {0, sNone, sNone}, {1, sBands, sCrossed}, {2, sCrossed, sBands}, {3, sNone, sNone}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iMode);
        pEffects->SetMaskMode(c.iMode);
        Frame(pScene);
        // Rows are counted from the bottom, columns from the left.
        EXPECT_EQ(c.sRows, BlackRows(false));
        EXPECT_EQ(c.sColumns, BlackRows(true));
    }

    // Mode 3 still opens and closes its 2D pass, which resets the device's
    // matrices to the 2D space's.
    pEffects->SetMaskMode(3);
    ASSERT_TRUE(pDevice->BeginScene(false, false, false));
    pDevice->SetViewMatrix(&Camera(pCamera).GetViewMatrix(), nullptr);
    pDevice->mProjection = Camera(pCamera).GetProjectionMatrix();
    EXPECT_TRUE(pRenderer->DrawMask());
    EXPECT_FALSE(pDevice->bIn2D);
    Matrix44 mIdentity;
    mIdentity.SetIdentity();
    Matrix44 mOrtho;
    mOrtho.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f, false);
    EXPECT_EQ(mIdentity, pDevice->mView);
    EXPECT_EQ(mOrtho, pDevice->mProjection);
    pDevice->EndScene();
}

} // namespace
