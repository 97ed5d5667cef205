// The shape package's overrides as the renderer draws them on the offscreen
// ES 1.1 device: colour overrides set through the slots turn the shipped
// "stage1"'s tube "putki" to the override's colour, and effect map 0's extra
// UV offset scrolls a striped texture across a quad.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "game/content/RidePackSupport.h"
#include "support/ShippedGameOnGL.h"
#include "support/ShippedPack.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

const int kSide = 128;

// The pixels of the whole frame, rows from the bottom.
std::vector<unsigned char> ReadFrame(int w, int h)
{
    std::vector<unsigned char> a((size_t)w * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    return a;
}

//------------------------------------------------------------------------------
// The shipped first stage
//------------------------------------------------------------------------------
class ShapeStagePixelsTest : public QelTest::ShippedGameOnGLTest
{
protected:
    ShapeStagePixelsTest() : ShippedGameOnGLTest(kSide, kSide) {}

    void SetUp() override
    {
        ShippedGameOnGLTest::SetUp();
        if (HasFatalFailure()) return;
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        ShippedGameOnGLTest::TearDown();
    }
    std::unique_ptr<ScriptCalls> pCalls;
};

TEST_F(ShapeStagePixelsTest, AColourOverrideTurnsTheTubeToTheOverridesColour)
{
    // The stage's own camera on its rig, a hundred key frames along the
    // path: the wall fills the frame round the far opening.
    Ride::Stage oStage(*pGame, "stage1");
    ASSERT_TRUE(oStage.IsReady());
    oStage.MoveTo(100.0f);
    Scene* pStage = oStage.GetScene();
    pStage->SetFogDensity(0.0f);
    Object* pTube = oStage.GetTube();

    // The corners of the frame show the wall.
    const int aCorners[4][2] = {{4, 4}, {kSide - 5, 4}, {4, kSide - 5}, {kSide - 5, kSide - 5}};
    ASSERT_TRUE(pRenderer->Draw(pStage, true));
    const std::vector<unsigned char> aBefore = ReadFrame(kSide, kSide);

    // Emission alone over a white map. The fixed-function device draws a
    // textured material over-bright, its last stage doubling the colour (as
    // it does the material's own colours): a full channel stays full and
    // an empty one empty, a middle one comes out doubled.
    struct Case
    {
        float r, g, b;
        int aExpected[3];
    };
    const Case kCases[] = {{1.0f, 0.0f, 1.0f, {255, 0, 255}}, {0.4f, 0.2f, 0.1f, {204, 102, 50}}};
    for (const Case& k : kCases)
    {
        SCOPED_TRACE(k.g);
        pCalls->Run([&] {
            const ScriptValue h = pCalls->HandleTo(pTube);
            pCalls->Slot0(Slot::shape_overrideMeshMaterialEmissive, {h, N(k.r), N(k.g), N(k.b), N(1)});
            for (uint32 iSlot : {Slot::shape_overrideMeshMaterialAmbient, Slot::shape_overrideMeshMaterialDiffuse,
                                 Slot::shape_overrideMeshMaterialSpecular})
                pCalls->Slot0(iSlot, {h, N(0), N(0), N(0), N(1)});
            // The tube's colour wheel on effect map 1 modulates the map:
            // white there too leaves the emission as it is.
            pCalls->Slot0(Slot::shape_overrideMeshMaterialEffectMap0, {h, T("White")});
            pCalls->Slot0(Slot::shape_overrideMeshMaterialEffectMap1, {h, T("White")});
        });
        ASSERT_TRUE(pRenderer->Draw(pStage, true));
        const std::vector<unsigned char> aAfter = ReadFrame(kSide, kSide);
        for (const auto& c : aCorners)
        {
            SCOPED_TRACE(c[0] * 1000 + c[1]);
            const unsigned char* p = &aAfter[((size_t)c[1] * kSide + c[0]) * 4];
            for (int i = 0; i < 3; i++) EXPECT_NEAR(k.aExpected[i], p[i], 2) << "channel " << i;
            const unsigned char* q = &aBefore[((size_t)c[1] * kSide + c[0]) * 4];
            EXPECT_GT(std::abs(q[0] - p[0]) + std::abs(q[1] - p[1]) + std::abs(q[2] - p[2]), 6)
                << "the wall's own colour differed";
        }
    }
}

//------------------------------------------------------------------------------
// A striped quad
//------------------------------------------------------------------------------
class ShapeStripesPixelsTest : public CameraPassTest
{
protected:
    void SetUp() override
    {
        CameraPassTest::SetUp();
        if (HasFatalFailure()) return;
        QEL_ALLOC(pGame, true, 0);
        pCalls.reset(new ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        if (pGame) pGame->Release();
        CameraPassTest::TearDown();
    }
    // A texture of two stripes: its left half white, its right half black.
    GFXTexture* NewTwoStripes()
    {
        std::vector<uint8> a;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
            {
                const uint8 c = x < 4 ? 255 : 0;
                a.insert(a.end(), {c, c, c, 255});
            }
        GFXTexture* p = static_cast<GFXTexture*>(NewNamed(Resource::kTypeTexture, "TwoStripes"));
        EXPECT_NE(nullptr, p);
        if (!p) return nullptr;
        aResources.push_back(p);
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 8, 8, a.data(), 1, GFXColor()));
        return p;
    }
    // A quad of 2 x 2 units (4 units ahead it spans the frame's middle
    // half, 32 pixels), u running 0 to 1 left to right.
    GFXMesh* NewQuad()
    {
        GFXMesh* p = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&p));
        aResources.push_back(p);
        GFXVertexBuffer* pVB = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, 0, 0, 6, &pVB));
        const float aCorners[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1},
                                      {-1, -1, 0, 0}, {1, 1, 1, 1},  {-1, 1, 0, 1}};
        pVB->Lock(GFXVertexBuffer::kLockModeWrite);
        for (int v = 0; v < 6; v++)
        {
            uint8* q = pVB->GetLockedData() + v * pVB->GetStride();
            const float aPosition[3] = {aCorners[v][0], aCorners[v][1], 0}, aNormal[3] = {0, 0, 1};
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition), aPosition, 12);
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal), aNormal, 12);
            memcpy(q + pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), &aCorners[v][2], 8);
        }
        pVB->Unlock();
        p->CreateSubset()->SetVB(pVB);
        pVB->Release();
        p->ComputeBoundingVolumes();
        return p;
    }
    // Whether each pixel of the quad's middle row is white, from its left
    // edge to its right.
    static std::vector<bool> WhiteAcrossTheQuad()
    {
        const std::vector<unsigned char> a = ReadFrame(64, 64);
        std::vector<bool> o;
        for (int x = 16; x < 48; x++) o.push_back(a[((size_t)32 * 64 + x) * 4] > 128);
        return o;
    }
    // The first pixel of the row that is white after a black one (the
    // stripes' boundary from black to white), or -1.
    static int BlackToWhite(const std::vector<bool>& a)
    {
        for (size_t i = 1; i < a.size(); i++)
            if (a[i] && !a[i - 1]) return (int)i;
        return -1;
    }

    Game* pGame = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
};

TEST_F(ShapeStripesPixelsTest, EffectMap0sUVOffsetScrollsTheStripesByItsShareOfThePeriod)
{
    GFXTexture* pStripes = NewTwoStripes();
    ASSERT_NE(nullptr, pStripes);
    GFXMaterial* pMaterial = NewMaterial();
    pMaterial->cEmissive = GFXColor(0xFFFFFFFFu);
    pMaterial->cAmbient = pMaterial->cDiffuse = pMaterial->cSpecular = GFXColor(0x000000FFu);
    pMaterial->SetEffectMap0Texture(pStripes);
    pMaterial->SetTextureFilteringMode(GFXMaterial::kTextureFilteringModeNearestNoMipmap);
    Object* pQuad = AddShape(pScene, Vector3(0, 0, -4), NewQuad(), pMaterial);
    pScene->SetBackgroundColor(GFXColor(0x000000FFu));
    Frame(pScene);
    const std::vector<bool> aStill = WhiteAcrossTheQuad();
    ASSERT_TRUE(aStill.front() && !aStill.back()) << "white on the left, black on the right";

    // Half a texture width: each stripe where the other was.
    pCalls->Run([&] {
        pCalls->Slot0(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset,
                      {pCalls->HandleTo(pQuad), N(0), N(0.5f), N(0)});
    });
    Frame(pScene);
    const std::vector<bool> aHalf = WhiteAcrossTheQuad();
    int iSwapped = 0, iCompared = 0;
    for (size_t i = 2; i + 2 < aStill.size(); i++)
    {
        if (i > 13 && i < 18) continue; // the boundary's neighbourhood
        iCompared++;
        iSwapped += aStill[i] != aHalf[i];
    }
    EXPECT_EQ(iCompared, iSwapped);

    // A quarter: the boundary from black to white moves a quarter of the
    // quad's 32 pixels, the way the offset moves the map.
    pCalls->Run([&] {
        pCalls->Slot0(Slot::shape_setMeshSubsetMaterialEffectMap0AdditionalUVOffset,
                      {pCalls->HandleTo(pQuad), N(0), N(0.25f), N(0)});
    });
    Frame(pScene);
    const std::vector<bool> aQuarter = WhiteAcrossTheQuad();
    const int iEdge = BlackToWhite(aQuarter);
    ASSERT_GE(iEdge, 0);
    EXPECT_TRUE(std::abs(iEdge - 8) <= 1 || std::abs(iEdge - 24) <= 1) << iEdge;
}

} // namespace
