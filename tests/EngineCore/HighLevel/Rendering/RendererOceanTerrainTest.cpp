// The ocean, the terrain's ground and its vegetation drawn by the camera pass
// in the offscreen ES 1.1 context: a real ocean grid and a real terrain (chunk
// tree, node meshes, node textures) built in code, seen from above, their
// silhouettes compared with the projections of their analytic outlines; the
// untextured display modes; the vegetation layers' instance choice and order;
// and the rules of detail and fog as one table.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Rendering/RenderedPixels.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/ShapePassTestSupport.h"
#include "EngineCore/HighLevel/Scene/SectorSectionBytes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;

namespace
{

const int kSide = 64;
const uint32 kBlack = 0x000000;

// A screen rectangle in pixels, from the lower left.
struct Rect
{
    float x0, y0, x1, y1;
};

class RendererOceanTerrainTest : public QelTest::ShapePassTest
{
protected:
    void SetUp() override
    {
        QelTest::ShapePassTest::SetUp();
        if (HasFatalFailure()) return;
        pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    }
    void TearDown() override
    {
        for (GFXTexture* p : aTextures) p->Release();
        aTextures.clear();
        QelTest::ShapePassTest::TearDown();
    }

    // The camera at the point looking straight down (its -Z along -y, its
    // Y axis along -z).
    void LookDown(const Vector3& v)
    {
        Transform& t = pCamera->GetTransform();
        t.SetTranslation(v, Transform::kSpaceGlobal);
        Quaternion q;
        q.SetAxisAngle(Vector3(1, 0, 0), Math::kPi / 2.0f);
        t.SetRotation(q, Transform::kSpaceGlobal);
        pCamera->Update(true);
    }
    // The camera at the point looking down -z.
    void LookAhead(const Vector3& v)
    {
        Transform& t = pCamera->GetTransform();
        t.SetTranslation(v, Transform::kSpaceGlobal);
        t.SetRotation(Quaternion(), Transform::kSpaceGlobal);
        pCamera->Update(true);
    }
    // Where the last frame's camera shows a world point, in pixels.
    Vector2 Project(const Vector3& p)
    {
        const Vector3 v = Camera(pCamera).GetViewProjectionMatrix().TransformVector44(p);
        return Vector2((v.x + 1.0f) * 0.5f * kSide, (v.y + 1.0f) * 0.5f * kSide);
    }
    // The screen rectangle of a horizontal world rectangle seen from above.
    Rect ProjectGround(float x0, float z0, float x1, float z1, float y)
    {
        const Vector2 a = Project(Vector3(x0, y, z0)), b = Project(Vector3(x1, y, z1));
        return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    // Pixel centres more than a pixel inside the rectangle.
    static bool Inside(const Rect& r, float x, float y)
    {
        return x > r.x0 + 1 && x < r.x1 - 1 && y > r.y0 + 1 && y < r.y1 - 1;
    }
    static bool Outside(const Rect& r, float x, float y)
    {
        return x < r.x0 - 1 || x > r.x1 + 1 || y < r.y0 - 1 || y > r.y1 + 1;
    }
    // Every pixel the rule gives a colour for is that colour within the
    // tolerance; answers how many were checked.
    static int CheckPixels(const std::function<bool(float x, float y, uint32& iExpected)>& fRule, int iTolerance)
    {
        int n = 0, iWrong = 0;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                uint32 iExpected = 0;
                if (!fRule((float)x + 0.5f, (float)y + 0.5f, iExpected)) continue;
                n++;
                if (Distance(iExpected, Pixel(x, y)) > iTolerance && iWrong++ < 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << Pixel(x, y)
                                  << ", expected " << iExpected;
            }
        EXPECT_EQ(0, iWrong);
        return n;
    }

    // The rectangle in one colour on black, most of the view checked.
    static void CheckSilhouette(const Rect& r, uint32 iColor, int iTolerance)
    {
        const int n = CheckPixels(
            [&](float x, float y, uint32& e) {
                if (Inside(r, x, y))
                    e = iColor;
                else if (Outside(r, x, y))
                    e = kBlack;
                else
                    return false;
                return true;
            },
            iTolerance);
        EXPECT_GT(n, kSide * kSide * 3 / 4);
    }

    // An RGBA texture of 8 x 8 texels from the colour of texel (s, t).
    GFXTexture* NewTexture(const std::function<uint32(int s, int t)>& fColor)
    {
        std::vector<uint8> a(8 * 8 * 4);
        for (int t = 0; t < 8; t++)
            for (int s = 0; s < 8; s++)
            {
                const uint32 c = fColor(s, t);
                uint8* p = &a[(t * 8 + s) * 4];
                p[0] = (uint8)(c >> 16);
                p[1] = (uint8)(c >> 8);
                p[2] = (uint8)c;
                p[3] = 255;
            }
        GFXTexture* p = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(&p));
        if (p)
        {
            EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 8, 8, a.data(), 1, GFXColor()));
        }
        return p;
    }

    // The scene's terrain: nx x nz chunks 16 wide, from (x0, z0), of the
    // heights, refined down to the leaves, its material showing the
    // node textures as they are (the device doubles a lit texture: half-grey
    // emission and nothing else).
    Terrain* NewTerrain(uint32 nx, uint32 nz, float x0, float z0,
                        const QelTest::TerrainSupport::HeightFunction& h = Flat)
    {
        if (!pScene->CreateTerrain()) return nullptr;
        Terrain* t = pScene->GetTerrain();
        t->SetChunkSize(4);
        BuildGrid(*t, {nx, nz, 16, 5, x0, z0}, h);
        t->SetNodeScreenSizeThreshold(0.0f);
        t->SetMaterialEmissive(GFXColor(0x808080FFu));
        t->SetMaterialAmbient(GFXColor(0x000000FFu));
        t->SetMaterialDiffuse(GFXColor(0x000000FFu));
        t->SetMaterialSpecular(GFXColor(0x000000FFu));
        t->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearestNoMipmap);
        return t;
    }
    // Gives the node the texture (the node takes over the reference).
    static void GiveAlbedo(Terrain* t, uint32 iNode, GFXTexture* p)
    {
        TerrainChunkTree::Node* pNode = t->GetChunkTree().GetNodeAt(iNode);
        ASSERT_NE(nullptr, pNode);
        pNode->pAlbedoTexture = p;
    }

    std::vector<GFXTexture*> aTextures;
};

//------------------------------------------------------------------------------
// Rules
//------------------------------------------------------------------------------
TEST(RendererOceanTerrainRules, DetailAndHeightFogOfNodesAndVegetationInstances)
{
    typedef std::array<float, 4> Result;
    const Box oBox(Vector3(0, 0, 0), Vector3(3, 4, 0)); // diagonal 5, centre (1.5, 2, 0)
    Matrix44 mAt10;
    mAt10.SetIdentity();
    mAt10[12] = 10.0f;
    Matrix44 mHomogeneous = mAt10;
    mHomogeneous[12] = 20.0f;
    mHomogeneous[15] = 2.0f;
    Matrix44 mNoW = mAt10;
    mNoW[15] = 0.0f;
    auto Node = [&](const Vector3& vCamera, float k) {
        return Result{Renderer::ComputeTerrainNodeDetail(oBox, vCamera, k), 0, 0, 0};
    };
    // A sphere of radius 1 at (0, 1, 0) of the mesh.
    auto Instance = [&](const Matrix44& m, const Vector3& vCamera, float k) {
        return Result{Renderer::ComputeVegetationDetail(m, Vector3(0, 1, 0), 1.0f, vCamera, k), 0, 0, 0};
    };
    // Fog switches (on, height, distance, combined) for the flags distance,
    // height and third, the level 5 and the box's lowest point.
    auto Fog = [](bool d, bool h, bool t, float fMinY) {
        const Renderer::FogSwitches o = Renderer::ComputeTerrainNodeFog(d, h, t, 5.0f, fMinY);
        return Result{(float)o.bFog, (float)o.bHeight, (float)o.bDistance, (float)o.bCombined};
    };
    const struct
    {
        const char* pWhat;
        Result aActual;
        Result aExpected;
    } aCases[] = {
        {"node: diagonal over distance times the factor", Node(Vector3(1.5f, 2, 10), 1.0f), {0.5f, 0, 0, 0}},
        {"node: a small factor", Node(Vector3(1.5f, 2, 10), 0.1f), {0.05f, 0, 0, 0}},
        {"node: clamped to 1", Node(Vector3(1.5f, 2, 10), 4.0f), {1, 0, 0, 0}},
        {"node: the camera at the box centre", Node(Vector3(1.5f, 2, 0), 1.0f), {0, 0, 0, 0}},
        {"node: a negative factor", Node(Vector3(1.5f, 2, 10), -1.0f), {0, 0, 0, 0}},
        {"instance: sphere centre moved by the translation", Instance(mAt10, Vector3(10, 1, 5), 1.0f),
         {0.4f, 0, 0, 0}},
        {"instance: the translation divided by w", Instance(mHomogeneous, Vector3(10, 1, 5), 1.0f),
         {0.4f, 0, 0, 0}},
        {"instance: w near 0 drops the translation", Instance(mNoW, Vector3(0, 1, 4), 1.0f), {0.5f, 0, 0, 0}},
        {"instance: d = 0 gives 0", Instance(mAt10, Vector3(10, 1, 0), 1.0f), {0, 0, 0, 0}},
        {"instance: clamped to 1", Instance(mAt10, Vector3(10, 1, 1), 1.0f), {1, 0, 0, 0}},
        {"fog: none", Fog(false, false, false, 0), {0, 0, 0, 0}},
        {"fog: distance alone", Fog(true, false, true, 0), {1, 0, 1, 0}},
        {"fog: height alone, box reaching below the level", Fog(false, true, true, 4.9f), {1, 1, 0, 0}},
        {"fog: height alone, box above the level", Fog(false, true, true, 5.1f), {0, 0, 0, 0}},
        {"fog: height alone, box starting at the level", Fog(false, true, false, 5.0f), {0, 0, 0, 0}},
        {"fog: height and distance, box above", Fog(true, true, false, 9), {1, 1, 1, 0}},
        {"fog: all three combine", Fog(true, true, true, 9), {1, 1, 1, 1}},
    };
    for (const auto& c : aCases)
        for (int i = 0; i < 4; i++) EXPECT_NEAR(c.aExpected[i], c.aActual[i], 1e-6f) << c.pWhat << ", item " << i;
}

TEST(RendererOceanTerrainRules, VegetationLayersShowInMirrorPassesOnlyWhenFlaggedForThem)
{
    const uint8 kReflect = TerrainVegetationLayer::kFlagDrawnInReflections;
    const uint8 kRefract = TerrainVegetationLayer::kFlagDrawnInRefractions;
    const uint8 kHidden = TerrainVegetationLayer::kFlagHidden;
    // Drawn in the camera pass, a reflection, a refraction, and a pass that
    // is both.
    const struct
    {
        uint8 iFlags;
        bool aDrawn[4];
    } aCases[] = {
        {0x00, {true, false, false, false}},
        {kReflect, {true, true, false, false}},
        {kRefract, {true, false, true, false}},
        {(uint8)(kReflect | kRefract), {true, true, true, true}},
        {(uint8)(kHidden | kReflect | kRefract), {false, false, false, false}},
        {(uint8)(0xF1 & ~kHidden), {true, false, false, false}},
    };
    for (const auto& c : aCases)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(c.aDrawn[k], Renderer::IsVegetationLayerDrawn(c.iFlags, (k & 1) != 0, (k & 2) != 0))
                << "flags " << (int)c.iFlags << ", pass " << k;
}

//------------------------------------------------------------------------------
// Ocean
//------------------------------------------------------------------------------
class RendererOceanTest : public RendererOceanTerrainTest
{
protected:
    // Every grid vertex in the colour; alpha 0 keeps the reflection map out.
    void PaintOcean(uint32 iRGB)
    {
        GFXVertexBuffer* pVB = pScene->GetOcean().pMeshInstance->GetMesh()->GetSubsetAt(0)->GetVB();
        ASSERT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
        const int8 iColor = pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor);
        ASSERT_GE(iColor, 0) << "the vertex-colour path";
        const uint8 a[4] = {(uint8)(iRGB >> 16), (uint8)(iRGB >> 8), (uint8)iRGB, 0};
        for (uint32 v = 0; v < pVB->GetVertexCount(); v++)
            memcpy(pVB->GetLockedData() + v * pVB->GetStride() + iColor, a, 4);
        pVB->Unlock();
    }
};

TEST_F(RendererOceanTest, ASixteenGridSeenFromAboveCoversItsAnalyticArea)
{
    // N = 16: h = 7.5, q = 3.75; the outer ring at 2 x 10000 - 3.75 cells.
    const float fCell = 0.001f;
    const float fHalf = (2.0f * 10000.0f - 3.75f) * fCell;
    ASSERT_TRUE(pScene->CreateOcean(16, fCell, 4.0f));
    SceneOcean& o = pScene->GetOcean();
    o.vCenter = Vector3(3, -2, 1);
    const uint32 iColor = 0x30C878;
    PaintOcean(iColor);
    LookDown(Vector3(0, 60, 0));
    Frame(pScene);

    const Rect r = ProjectGround(3 - fHalf, 1 - fHalf, 3 + fHalf, 1 + fHalf, -2);
    ASSERT_GT(r.x1 - r.x0, 24.0f);
    ASSERT_LT(r.x1 - r.x0, 60.0f) << "the whole outline on screen";
    CheckSilhouette(r, iColor, 2);
}

TEST_F(RendererOceanTest, WithoutAnOceanTheStepLeavesTheDeviceAsItWas)
{
    LookDown(Vector3(0, 60, 0));
    Frame(pScene);
    GFXMaterial* pMaterial = NewUnlit(0xFF0000);
    GFXMesh* pMesh = NewCube();
    GFXVertexBuffer* pVB = pMesh->GetSubsetAt(0)->GetVB();
    Matrix44 mModel;
    mModel.SetIdentity();
    mModel[13] = 7.0f;
    GFXLight oLight;
    oLight.cColor = GFXColor(0xFFFFFFFFu);

    // The inputs a step may touch, all set to something a draw would change.
    auto Prepare = [&]() {
        pDevice->SetModelMatrix(&mModel, nullptr);
        pDevice->SetMaterial(pMaterial);
        pDevice->SetVertexSource(pVB);
        pDevice->SetColorSource(pVB);
        pDevice->AddLight(&oLight);
        pDevice->bFog = true;
        pDevice->oFog.bHeightFog = pDevice->oFog.bDistanceFog = pDevice->oFog.bCombinedFog = true;
        pDevice->ePrimitiveType = 4;
    };
    auto Unchanged = [&]() {
        return pDevice->mModel[13] == 7.0f && pDevice->pMaterial == pMaterial && pDevice->pVertexSource == pVB &&
               pDevice->pColorSource == pVB && pDevice->aPointLights.GetCount() == 1 && pDevice->bFog &&
               pDevice->oFog.bHeightFog && pDevice->oFog.bDistanceFog && pDevice->oFog.bCombinedFog &&
               pDevice->ePrimitiveType == 4;
    };
    Prepare();
    EXPECT_TRUE(pRenderer->DrawOcean(pCamera, true));
    EXPECT_TRUE(Unchanged()) << "no ocean";

    // The same with an ocean: the step does hand the device its inputs.
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 4.0f));
    pScene->GetOcean().vCenter = Vector3(0, 2, 0);
    EXPECT_TRUE(pRenderer->DrawOcean(pCamera, true));
    EXPECT_FALSE(Unchanged());
    EXPECT_EQ(2.0f, pDevice->mModel[13]) << "the mean height";
    EXPECT_EQ(-2.0f, pDevice->mModelInverse[13]);
    EXPECT_EQ(0u, pDevice->aPointLights.GetCount());
    pDevice->RemoveAllLights();
}

TEST_F(RendererOceanTest, FogSwitchesFollowTheOceanFlagAndTheSceneFlags)
{
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 4.0f));
    LookDown(Vector3(0, 60, 0));
    Frame(pScene);
    // Scene fog flags: 1 distance, 2 height, 4 third.
    const struct
    {
        bool bOceanFog;
        uint8 iSceneFlags;
        float fDensity;
        bool bOn, bHeight, bDistance, bCombined, bMaterialFog;
    } aCases[] = {
        {false, 0x7, 0.5f, false, true, true, true, false},
        {true, 0x0, 0.5f, false, false, false, false, true},
        {true, 0x1, 0.5f, true, false, true, false, true},
        {true, 0x2, 0.5f, true, true, false, false, true},
        {true, 0x3, 0.5f, true, true, true, false, true},
        {true, 0x7, 0.5f, true, true, true, true, true},
        {true, 0x5, 0.0f, true, false, true, false, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "ocean fog " << c.bOceanFog << ", scene flags " << (int)c.iSceneFlags);
        pScene->GetOcean().iFlags = c.bOceanFog ? SceneOcean::kFlagFog : 0;
        pScene->SetFogFlags(c.iSceneFlags);
        pScene->SetFogDensity(c.fDensity);
        ASSERT_TRUE(pRenderer->SetupFog(pCamera));
        ASSERT_TRUE(pRenderer->DrawOcean(pCamera, true));
        EXPECT_EQ(c.bOn, pDevice->bFog);
        EXPECT_EQ(c.bHeight, pDevice->oFog.bHeightFog);
        EXPECT_EQ(c.bDistance, pDevice->oFog.bDistanceFog);
        EXPECT_EQ(c.bCombined, pDevice->oFog.bCombinedFog);
        EXPECT_EQ(c.bMaterialFog, (pRenderer->GetOceanMaterial()->GetMaterialFlags() & GFXMaterial::kFlagFog) != 0);
    }
}

//------------------------------------------------------------------------------
// Terrain
//------------------------------------------------------------------------------
// Colours of the chunks (c, r) of a 2 x 2 grid, at c + 2 r.
const uint32 kChunkColors[4] = {0xE02010, 0x20D040, 0x3050F0, 0xF0E020};

TEST_F(RendererOceanTerrainTest, NodeTexturesFillTheTerrainSilhouetteOwnOrBorrowed)
{
    // Chunk (c, r) spans x from -16 + 16 c and z from -16 + 16 r. Its leaf
    // shows its colour from a texture of its own, or from its quarter of the
    // root's texture, where u runs along z and v along x.
    for (bool bBorrowed : {false, true})
    {
        SCOPED_TRACE(bBorrowed ? "borrowed from the root" : "own textures");
        Scene* s = NewScene();
        pScene = s;
        pCamera = s->GetActiveCamera();
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        Terrain* t = NewTerrain(2, 2, -16, -16);
        ASSERT_NE(nullptr, t);
        TerrainChunkTree& oTree = t->GetChunkTree();
        ASSERT_EQ(1u, oTree.GetRoots().GetCount());
        const uint32 iRoot = oTree.GetRoots()[0];
        for (uint32 i = 0; i < oTree.GetNodeCount(); i++)
        {
            const TerrainChunkTree::Node& n = *oTree.GetNodeAt(i);
            if (!n.IsLeaf()) continue;
            const uint32 iColor = kChunkColors[n.iChunkIndex];
            if (bBorrowed)
                oTree.SetNodeAlbedoMapNameAt(i, String("NotInAnyPack"));
            else
                GiveAlbedo(t, i, NewTexture([iColor](int, int) { return iColor; }));
        }
        if (bBorrowed)
            GiveAlbedo(t, iRoot, NewTexture([](int s, int t) { return kChunkColors[(t >= 4) + 2 * (s >= 4)]; }));
        LookDown(Vector3(0, 50, 0));
        Frame(s);
        ASSERT_EQ(4u, oTree.GetActiveNodes().GetCount()) << "the leaves are drawn";
        for (uint32 i = 0; bBorrowed && i < oTree.GetActiveNodes().GetCount(); i++)
            EXPECT_EQ(0.5f, oTree.GetActiveNodes()[i].aUVScale[0]) << "the leaf draws with its ancestor's texture";

        Rect aChunks[4];
        for (uint32 i = 0; i < 4; i++)
        {
            const float x0 = -16.0f + 16.0f * (float)(i % 2), z0 = -16.0f + 16.0f * (float)(i / 2);
            aChunks[i] = ProjectGround(x0, z0, x0 + 16, z0 + 16, 0);
        }
        const Rect oAll = ProjectGround(-16, -16, 16, 16, 0);
        ASSERT_GT(oAll.x1 - oAll.x0, 24.0f);
        const int n = CheckPixels(
            [&](float x, float y, uint32& e) {
                if (Outside(oAll, x, y))
                {
                    e = kBlack;
                    return true;
                }
                for (uint32 i = 0; i < 4; i++)
                    if (Inside(aChunks[i], x, y))
                    {
                        e = kChunkColors[i];
                        return true;
                    }
                return false;
            },
            2);
        EXPECT_GT(n, kSide * kSide * 3 / 4);
    }
}

TEST_F(RendererOceanTerrainTest, UntexturedModesDrawTheHeadLightsGreyOrNothing)
{
    // The head light from the camera looking down: -Z - X / 2 - Y / 2 is
    // (-0.5, -1, 0.5) normalised; the ground's normal is +y.
    // The device doubles the lit colour of its white dummy texture.
    const float fDot = 1.0f / std::sqrt(1.5f);
    const float fDiffuse = 2.0f * (float)0x44 * (float)0x80 / 255.0f * fDot;
    const struct
    {
        Renderer::DisplayMode eMode;
        bool bDrawn;
    } aCases[] = {{2, true}, {1, false}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "display mode " << c.eMode);
        Scene* s = NewScene();
        pScene = s;
        pCamera = s->GetActiveCamera();
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        Terrain* t = NewTerrain(2, 2, -16, -16);
        ASSERT_NE(nullptr, t);
        TerrainChunkTree& oTree = t->GetChunkTree();
        for (uint32 i = 0; i < oTree.GetNodeCount(); i++)
            if (oTree.GetNodeAt(i)->IsLeaf()) GiveAlbedo(t, i, NewTexture([](int, int) { return 0xFF00FFu; }));
        pRenderer->SetDisplayMode(c.eMode);
        LookDown(Vector3(0, 50, 0));
        Frame(s);
        pRenderer->SetDisplayMode(0);
        const uint32 g = (uint32)std::lround(fDiffuse);
        const uint32 iGrey = c.bDrawn ? (g << 16) | (g << 8) | g : kBlack;
        const Rect oAll = ProjectGround(-16, -16, 16, 16, 0);
        CheckSilhouette(oAll, iGrey, 3);
    }
}

TEST_F(RendererOceanTerrainTest, ANodeOutsideTheCameraSectorsVisibilitySetIsNeitherDrawnNorAnOccluder)
{
    using namespace QelTest::Sectors;
    // Nine sectors over -100..100: 0 splits x at 0 (1 above, 2 below); 2
    // splits y at 0 (5 above, 6 below); 5 splits z at 0 (7 above, 8 below).
    // The camera stands in leaf 8; the chunk, from -1 to 1 high, in 2.
    auto Scaled = [](SectorBytes o) {
        for (int k = 0; k < 3; k++)
        {
            o.aMin[k] *= 10.0f;
            o.aMax[k] *= 10.0f;
        }
        o.fSplit *= 10.0f;
        return o;
    };
    for (bool bVisible : {true, false})
    {
        SCOPED_TRACE(bVisible ? "in the set" : "not in the set");
        Scene* s = NewScene();
        pScene = s;
        pCamera = s->GetActiveCamera();
        s->SetBackgroundColor(GFXColor(0x000000FFu));
        Terrain* t = NewTerrain(1, 1, -58, -58, [](float x, float) { return (x + 50.0f) / 8.0f; });
        ASSERT_NE(nullptr, t);
        const uint32 iLeaf = t->GetChunkTree().GetRoots()[0];
        GiveAlbedo(t, iLeaf, NewTexture([](int, int) { return 0xFFFFFFu; }));

        SectionBytes oSection;
        for (const SectorBytes& o : NineSectors()) oSection.aSectors.push_back(Scaled(o));
        for (float& f : oSection.aArea) f *= 2.0f;
        std::string sSet(2, '\0');
        for (int i : {0, 5, 8}) sSet[i / 8] = (char)(sSet[i / 8] | (1 << (i % 8)));
        if (bVisible) sSet[0] = (char)(sSet[0] | (1 << 2));
        oSection.aSectors[8].sPVS = sSet;
        SectionFiles oFiles;
        ASSERT_TRUE(oFiles.Load(*s->GetSectorManager(), oSection.Bytes(), oSection.v));
        t->GetChunkTree().UpdateNodesSectors();
        Object* pNodeObject = t->GetChunkTree().GetNodeAt(iLeaf)->pObject;

        LookDown(Vector3(-50, 40, -50));
        Frame(s);
        ASSERT_EQ(2u, pNodeObject->GetSector());
        ASSERT_EQ(8u, s->GetSectorManager()->FindSector(Vector3(-50, 40, -50)));
        EXPECT_EQ(bVisible, pRenderer->GetOcclusionManager()->HasSeenOccluder());
        const uint32 iExpected = bVisible ? 0xFFFFFF : kBlack;
        EXPECT_EQ(0, Distance(iExpected, Pixel(kSide / 2, kSide / 2))) << std::hex << Pixel(kSide / 2, kSide / 2);
    }
}

//------------------------------------------------------------------------------
// Vegetation
//------------------------------------------------------------------------------
class RendererVegetationTest : public RendererOceanTerrainTest
{
protected:
    // Black ground over x -16..16, z -32..0 just below the instances' feet
    // at -2, its first chunk near enough to hold them all; the camera at
    // the origin looking down -z.
    void SetUp() override
    {
        RendererOceanTerrainTest::SetUp();
        if (HasFatalFailure()) return;
        pTerrain = NewTerrain(2, 2, -16, -32, [](float, float) { return -2.5f; });
        ASSERT_NE(nullptr, pTerrain);
        pTerrain->SetMaterialEmissive(GFXColor(0x000000FFu));
        LookAhead(Vector3(0, 0, 0));
    }
    // The terrain fills the instances from the camera's frustum of the frame
    // before: two frames.
    void Frames()
    {
        Frame(pScene);
        Frame(pScene);
    }
    void TearDown() override
    {
        if (pModel) pModel->Release();
        RendererOceanTerrainTest::TearDown();
    }
    TerrainVegetationLayer& NewLayer(uint8 iType, uint32 iMax)
    {
        uint32 i = 0;
        EXPECT_TRUE(pTerrain->AddVegetationLayer(i));
        TerrainVegetationLayer& o = *pTerrain->GetVegetationLayerAt(i);
        o.SetType(iType);
        o.SetGrassSize(Vector2(1, 1));
        o.SetGrassViewDistance(200);
        o.SetGrassAlphaRef(0);
        o.SetMaxDrawnInstances(iMax);
        EXPECT_TRUE(pTerrain->GetChunkAt(0)->GetVegetationTable().AddEmpty(i));
        return o;
    }
    // An instance of the layer standing at the world point.
    void Place(uint32 iLayer, const Vector3& v, uint32 iRGB = 0xFFFFFF)
    {
        const Vector3 P = pTerrain->GetChunkAt(0)->GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(0, iLayer, v - P, Vector3(1, 0, 0), Vector3(0, 1, 0),
                                                       Vector3(0, 0, 1), 1.0f, GFXColor((iRGB << 8) | 0xFFu)));
    }
    // A mesh layer of a 2 x 2 quad facing the camera, in one colour, drawn
    // at the instance opacity; below the detail threshold its second index
    // buffer draws only the lower left triangle.
    TerrainVegetationLayer& NewQuadLayer(uint32 iMax, uint32 iRGB, uint8 iOpacity, float fThreshold)
    {
        TerrainVegetationLayer& o = NewLayer(TerrainVegetationLayer::kTypeMesh, iMax);
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        aResources.push_back(pMesh);
        GFXVertexBuffer* pVB = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, 4, &pVB));
        EXPECT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
        const float aCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (uint32 v = 0; v < 4; v++)
            memcpy(pVB->GetLockedData() + v * pVB->GetStride() +
                       pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                   aCorners[v], 12);
        pVB->Unlock();
        auto NewIB = [](std::vector<uint16> a) {
            GFXIndexBuffer* p = nullptr;
            EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, (uint32)a.size(), &p));
            EXPECT_TRUE(p->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
            memcpy(p->GetLockedData(), a.data(), a.size() * 2);
            p->Unlock();
            return p;
        };
        GFXMeshSubset* pSubset = pMesh->CreateSubset();
        pSubset->SetVB(pVB);
        pVB->Release();
        GFXIndexBuffer* pFull = NewIB({0, 1, 2, 0, 2, 3});
        GFXIndexBuffer* pHalf = NewIB({0, 1, 3});
        pSubset->SetIB(pFull);
        EXPECT_TRUE(pSubset->AddLOD(pHalf, fThreshold));
        pFull->Release();
        pHalf->Release();
        pMesh->ComputeBoundingVolumes();

        pModel = Kernel::GetInstance()->GetObjectModelFactory()->CreateObjectModel(Object::kTypeShape);
        EXPECT_NE(nullptr, pModel);
        Object* pObject = pModel->GetDefaultObject();
        EXPECT_TRUE(Shape(pObject).CreateMeshInstance(pMesh));
        GFXMaterial* pMaterial = NewUnlit(iRGB);
        pMaterial->SetUseDepthWrite(true);
        Instance(pObject).SetMaterial(0, pMaterial);
        Instance(pObject).iOpacity = iOpacity;
        o.SetMeshModel(pModel);
        return o;
    }

    Terrain* pTerrain = nullptr;
    ObjectModel* pModel = nullptr;
};

TEST_F(RendererVegetationTest, AGrassLayerHandsTheDeviceItsLastInstancesInListOrder)
{
    // 500 blades 2 wide and 4 high, all within the view distance 20 and so
    // listed farthest first: 400 red ones to the left, 98 green ones to the
    // right, and nearest of all a red then a blue blade on the view axis,
    // half faded so that they blend.
    TerrainVegetationLayer& o = NewLayer(TerrainVegetationLayer::kTypeGrass, 100);
    o.SetGrassSize(Vector2(2, 4));
    o.SetGrassViewDistance(20.0f);
    for (int i = 0; i < 400; i++) Place(0, Vector3(-5, -2, -17.5f - 0.003f * (float)i), 0xFF0000);
    for (int i = 0; i < 98; i++) Place(0, Vector3(5, -2, -16.4f - 0.001f * (float)i), 0x00FF00);
    Place(0, Vector3(0, -2, -17), 0xFF0000);
    Place(0, Vector3(0, -2, -16), 0x0000FF);
    Frames();
    const Array<GFXEntityAnchor>& a = o.GetFrameInstances();
    ASSERT_EQ(500u, a.GetCount());
    ASSERT_EQ(0xFF0000u, a[498].cColor.iRGBA >> 8);
    ASSERT_EQ(0x0000FFu, a[499].cColor.iRGBA >> 8);
    const float r = (float)a[498].cColor.GetAlpha() / 255.0f, b = (float)a[499].cColor.GetAlpha() / 255.0f;
    ASSERT_GT(r, 0.2f);
    ASSERT_LT(b, 0.8f);

    // Drawn in list order, the red blade behind shows through the blue one;
    // the far ones are not drawn.
    const QelTest::RGB c = QelTest::ReadRGB(kSide / 2, kSide / 2);
    EXPECT_NEAR(255.0f * r * (1.0f - b), (float)c[0], 3.0f);
    EXPECT_NEAR(255.0f * b, (float)c[2], 3.0f);
    const Vector2 vFar = Project(Vector3(-5, 0, -18.5f)), vNear = Project(Vector3(5, 0, -16.45f));
    ASSERT_GT(vFar.x, 1.0f);
    ASSERT_LT(vNear.x, kSide - 1.0f);
    EXPECT_EQ(kBlack, Pixel((int)vFar.x, (int)vFar.y)) << "a far blade";
    const uint32 iNear = Pixel((int)vNear.x, (int)vNear.y);
    EXPECT_GT((iNear >> 8) & 0xFF, 64u) << std::hex << iNear;
    EXPECT_EQ(0u, iNear & 0xFF00FF) << std::hex << iNear;
}

TEST_F(RendererVegetationTest, AMeshLayerDrawsItsLastInstancesNearestFirst)
{
    // Half transparent with depth writes: what is drawn first hides what lies
    // behind it (drawn the other way, the two would blend to 0.75 of the
    // colour). The farthest instance is beyond the maximum. The device
    // doubles the lit colour: 0x60 shows as 0xC0.
    NewQuadLayer(2, 0x606060, 128, 0.0f);
    Place(0, Vector3(6, 0, -30));
    Place(0, Vector3(0, 0, -20));
    Place(0, Vector3(0, 0, -12));
    Frames();
    ASSERT_EQ(3u, pTerrain->GetVegetationLayerAt(0)->GetFrameInstances().GetCount());
    const float f = 128.0f / 255.0f;
    EXPECT_NEAR(0xC0 * f, (float)(Pixel(kSide / 2, kSide / 2) & 0xFF), 3.0f) << "only the nearest one shows";
    const Vector2 v = Project(Vector3(6, 0, -30));
    EXPECT_EQ(kBlack, Pixel((int)v.x, (int)v.y)) << "beyond the maximum";
}

TEST_F(RendererVegetationTest, EachMeshInstanceTakesTheLevelOfDetailOfItsScreenSize)
{
    // Radius sqrt 2, factor 1: 2 sqrt 2 / 20.2 = 0.14 on the left, 2 sqrt 2
    // / 10.4 = 0.27 on the right; below 0.2 the half quad.
    NewQuadLayer(8, 0xFFFFFF, 255, 0.2f);
    Place(0, Vector3(-3, 0, -20));
    Place(0, Vector3(3, 0, -10));
    Frames();
    const struct
    {
        const char* pWhat;
        Vector3 vAt;
        uint32 iExpected;
    } aProbes[] = {
        {"far, lower left", Vector3(-3.5f, -0.5f, -20), 0xFFFFFF},
        {"far, upper right: cut by its detail", Vector3(-2.5f, 0.5f, -20), kBlack},
        {"near, lower left", Vector3(2.5f, -0.5f, -10), 0xFFFFFF},
        {"near, upper right", Vector3(3.5f, 0.5f, -10), 0xFFFFFF},
    };
    for (const auto& c : aProbes)
    {
        const Vector2 v = Project(c.vAt);
        EXPECT_EQ(0, Distance(c.iExpected, Pixel((int)v.x, (int)v.y))) << c.pWhat << ": " << std::hex
                                                                      << Pixel((int)v.x, (int)v.y);
    }
}

TEST_F(RendererVegetationTest, ReflectionAndRefractionPassesDrawOnlyTheLayersFlaggedForThemAndNoOcean)
{
    // Layer i holds 2^i blades of two triangles each: half the triangles a
    // pass draws spell out the layers it drew, one bit a layer.
    const uint8 kReflect = TerrainVegetationLayer::kFlagDrawnInReflections;
    const uint8 kRefract = TerrainVegetationLayer::kFlagDrawnInRefractions;
    const uint8 aFlags[] = {0x00, kReflect, kRefract, (uint8)(kReflect | kRefract),
                            (uint8)(TerrainVegetationLayer::kFlagHidden | kReflect | kRefract)};
    for (uint32 i = 0; i < 5; i++)
    {
        NewLayer(TerrainVegetationLayer::kTypeGrass, 32).SetFlags(aFlags[i]);
        for (uint32 j = 0; j < (1u << i); j++)
            Place(i, Vector3(-4.0f + 2.0f * (float)i, -2, -10 - 0.1f * (float)j));
    }
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 4.0f));
    Frames();
    for (uint32 i = 0; i < 5; i++)
        ASSERT_EQ(1u << i, pTerrain->GetVegetationLayerAt(i)->GetFrameInstances().GetCount())
            << "layer " << i;
    const struct
    {
        const char* pWhat;
        bool bReflection, bRefraction;
        uint32 iLayersDrawn, iOceanDraws;
    } aCases[] = {
        {"camera pass", false, false, 0x0F, 1},
        {"reflection pass", true, false, 0x0A, 0},
        {"refraction pass", false, true, 0x0C, 0},
        {"both", true, true, 0x08, 0},
    };
    for (const auto& c : aCases)
    {
        pRenderer->SetReflectionPass(c.bReflection);
        pRenderer->SetRefractionPass(c.bRefraction);
        ASSERT_TRUE(pDevice->BeginScene(false, false, false));
        const uint32 iStart = pDevice->iTriangles;
        EXPECT_TRUE(pRenderer->DrawTerrainVegetation(pCamera, false));
        const uint32 iVegetation = pDevice->iTriangles, iOceanStart = pDevice->iDrawCalls;
        EXPECT_TRUE(pRenderer->DrawOcean(pCamera, false));
        const uint32 iOceanDraws = pDevice->iDrawCalls - iOceanStart;
        pDevice->EndScene();
        EXPECT_EQ(c.iLayersDrawn, (iVegetation - iStart) / 2) << c.pWhat;
        EXPECT_EQ(c.iOceanDraws, iOceanDraws) << c.pWhat;
    }
    pRenderer->SetReflectionPass(false);
    pRenderer->SetRefractionPass(false);
}

} // namespace
