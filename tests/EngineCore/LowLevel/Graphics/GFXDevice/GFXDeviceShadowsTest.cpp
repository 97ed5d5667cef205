// The shadow receiver passes of the device, as requested state of the
// offscreen context (the OpenGL ES back end has no depth textures, so these
// are tables, not pixels): the receiver pass's state, the stages of colour and
// depth slots by unit count, what a receiver draw writes and when it draws,
// the end of the pass, the soft-shadow pass's screen matrix, and the
// fragment-program constant table.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "../TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// The fixture remembers the two device capabilities that its tests overwrite, the unit count and
// the fixed-function flag, and puts them back after each test. Textures and buffers made by a test
// are collected in two lists and released at the end. Its TearDown resets the model matrix but not
// the view, the projection or the fog.
class GFXDeviceShadowsTest : public TextureStageTest
{
protected:
    void SetUp() override
    {
        TextureStageTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here before the device is read.
        if (HasFatalFailure() || IsSkipped()) return;
        iUnits = pDevice->iMaxTextureUnits;
        bFixedFunction = pDevice->bFixedFunction;
    }
    void TearDown() override
    {
        if (pDevice)
        {
            pDevice->iMaxTextureUnits = iUnits;
            pDevice->bFixedFunction = bFixedFunction;
            // All four slots of both kinds are emptied, and the vertex source with them, before
            // the releases below, so that the device keeps no pointer to an object this test gives
            // up.
            for (uint8 i = 0; i < 4; i++)
            {
                pDevice->SetShadowColorTexture(i, nullptr);
                pDevice->SetShadowDepthTexture(i, nullptr);
            }
            pDevice->pVertexSource = nullptr;
            pDevice->bInShadow = false;
            pDevice->mModel.SetIdentity();
        }
        for (GFXTexture* p : aTextures) p->Release();
        for (VB* p : aBuffers) p->Release();
        TextureKernelTest::TearDown();
    }

    // Makes a square texture of one level whose bytes are all 200, and leaves its release to
    // TearDown. The check is an EXPECT because gtest's ASSERT can only be used in functions that
    // return void.
    GFXTexture* MakeTexture(uint16 iSide = 2)
    {
        GFXTexture* p = NewTexture();
        const Bytes aTexels((size_t)iSide * iSide * 4, 200);
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, iSide, iSide, aTexels.data(), 1, GFXColor()));
        aTextures.push_back(p);
        return p;
    }
    // Every stage holds a texture, as an earlier draw leaves them.
    void StaleStages()
    {
        // The texture is made on first use and kept for the whole test. Its handle differs from
        // those of the slot textures, so a stage that still shows it was left alone, while a stage
        // that shows 0 was emptied.
        if (!pStale) pStale = MakeTexture();
        for (uint32 i = 0; i < C::kStageCount; i++) pContext->SetStageTexture(i, pStale->iHandle, true);
    }
    C::TextureStage& Stage(uint32 i) { return pContext->aStages[i]; }

    uint32 iUnits = 0;
    bool bFixedFunction = false;
    GFXTexture* pStale = nullptr;
    std::vector<GFXTexture*> aTextures;
    std::vector<VB*> aBuffers;
};

} // namespace

TEST_F(GFXDeviceShadowsTest, TheReceiverPassMultipliesOrAddsIntoAlpha)
{
    // Fog and matrices get values that differ from neutral ones: identity has 1 at element 0 and 0
    // at element 12. Reading 2 and 3 back from the context therefore shows that the pass handed
    // the device's matrices over.
    pDevice->oFog.cColor = GFXColor(0x10203040u);
    pDevice->oFog.fDensity = 0.25f;
    pDevice->mProjection[0] = 2.0f;
    pDevice->mView[12] = 3.0f;
    const struct
    {
        bool bAlphaMode;
        // The mode changes only this pair of blend factors. All the other states checked in the
        // loop are the same for both rows.
        uint32 eSource, eDestination;
    } aRows[] = {{false, 0x10, 0x40}, {true, 0x20, 0x20}};
    for (const auto& r : aRows)
    {
        SCOPED_TRACE(r.bAlphaMode ? "alpha mode" : "multiplying");
        pDevice->bInShadow = false;
        // White is requested first so that the 0x000000FF expected below must come from
        // DrawShadowBegin, in the second row as well as in the first.
        pContext->oRequested.cColor = GFXColor(0xFFFFFFFFu);
        ASSERT_TRUE(pDevice->DrawShadowBegin(r.bAlphaMode));
        EXPECT_TRUE(pDevice->bInShadow);
        const C::RenderState& s = pContext->oRequested;
        EXPECT_EQ(1u, s.bBlend);
        EXPECT_EQ(r.eSource, s.eBlendSource);
        EXPECT_EQ(r.eDestination, s.eBlendDestination);
        EXPECT_EQ(0x100u, s.eFillMode);
        EXPECT_EQ(1u, s.bPolygonOffsetFill);
        EXPECT_FLOAT_EQ(-1.0f, s.fPolygonOffset);
        EXPECT_EQ(1u, s.bCullFace);
        EXPECT_EQ(0u, s.bNormalize);
        EXPECT_EQ(0u, s.bAlphaTest);
        EXPECT_EQ(0u, s.bDepthWrite);
        EXPECT_EQ(1u, s.bFog);
        EXPECT_EQ(GFXColor(0x10203040u), s.cFogColor);
        EXPECT_FLOAT_EQ(0.25f, s.fFogDensity);
        EXPECT_EQ(0u, s.bLighting);
        EXPECT_EQ(0x4000000u, s.eShadeModel);
        EXPECT_EQ(GFXColor(0x000000FFu), s.cColor);
        EXPECT_FLOAT_EQ(2.0f, pContext->mProjection[0]);
        EXPECT_FLOAT_EQ(3.0f, pContext->mView[12]);
        EXPECT_TRUE(pDevice->DrawShadowEnd());
        EXPECT_FALSE(pDevice->bInShadow);
    }
    // TearDown restores only the model matrix, so the two matrices changed above are set back
    // here.
    pDevice->mProjection.SetIdentity();
    pDevice->mView.SetIdentity();
}

TEST_F(GFXDeviceShadowsTest, SlotStagesByKindUnitsAndPipeline)
{
    // Two different colour textures let the checks tell slot 0 from slot 1. The index i & 1 picks
    // the same texture when a slot is filled and when its stage is compared.
    GFXTexture* aColor[2] = {MakeTexture(), MakeTexture()};
    GFXTexture* pDepth = MakeTexture();
    const uint32 iDummy = pDevice->pDummyTexture->iHandle;
    const uint32 iNone = 0;

    // Stage contents: 'c'olour slot, 'd'epth slot, 's'hadow-colour stage on
    // the dummy texture, '0' emptied, '-' none of the pass's textures.
    struct Row
    {
        const char* pName;
        const char* pSlots; // per slot: 'c', 'd' or '.'
        uint32 iUnits;
        bool bFixedFunction;
        GFXColor cShadow;
        // One letter per checked stage, from stage 0 up. The loop stops at the end of the string,
        // so the rows with one or two units name only two stages.
        const char* pStages;
        GFXColor cEnvColor; // of the shadow-colour stage, when there is one
    };
    // The slots are walked from 0 and the walk ends at the first empty one, which is why ".c.."
    // binds nothing although slot 1 is filled. A depth slot takes a second stage for the shadow
    // colour only with the fixed pipeline and a free unit: "ds00" with four units, but "d-" with
    // one, where stage 1 is beyond the device's units and is not even emptied.
    const Row aRows[] = {
        {"two colour slots", "cc..", 4, true, GFXColor(0x888888FFu), "cc00", GFXColor()},
        {"a depth slot and its shadow colour", "d...", 2, true, GFXColor(0x888888FFu), "ds", GFXColor(0x888888FFu)},
        {"a depth slot on one unit", "d...", 1, true, GFXColor(0x888888FFu), "d-", GFXColor()},
        {"the shadow colour is opaque", "d...", 4, true, GFXColor::FromBytes(10, 20, 30, 0), "ds00",
         GFXColor::FromBytes(10, 20, 30, 255)},
        {"a depth slot without the fixed pipeline", "d...", 4, false, GFXColor(0x888888FFu), "d000", GFXColor()},
        {"an empty first slot ends the list", ".c..", 4, true, GFXColor(0x888888FFu), "----", GFXColor()},
        {"no slot", "....", 4, true, GFXColor(0x888888FFu), "----", GFXColor()},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        for (uint32 i = 0; i < 4; i++)
        {
            // Each row writes both kinds for all four slots, with null where the row has none, so
            // nothing carries over from the row before.
            pDevice->SetShadowColorTexture((uint8)i, r.pSlots[i] == 'c' ? aColor[i & 1] : nullptr);
            pDevice->SetShadowDepthTexture((uint8)i, r.pSlots[i] == 'd' ? pDepth : nullptr);
        }
        pDevice->iMaxTextureUnits = r.iUnits;
        pDevice->bFixedFunction = r.bFixedFunction;
        pDevice->cShadowColor = r.cShadow;
        pContext->Reset();
        // The old textures go in after the reset and right before the pass, so a 0 read afterwards
        // is the work of the pass.
        StaleStages();
        ASSERT_TRUE(pDevice->DrawShadowBegin(false));
        for (uint32 i = 0; r.pStages[i]; i++)
        {
            SCOPED_TRACE("stage " + std::to_string(i));
            const C::TextureStage& s = Stage(i);
            switch (r.pStages[i])
            {
            case 'c':
                EXPECT_EQ(aColor[i & 1]->iHandle, s.iTexture);
                EXPECT_EQ(22u, s.eAddressU);
                EXPECT_EQ(22u, s.eAddressV);
                EXPECT_EQ(26u, s.eMinFilter);
                EXPECT_EQ(30u, s.eMagFilter);
                // Source 36 marks coordinates generated from a matrix. The receiver draw later
                // fills in that matrix for each slot.
                EXPECT_EQ(36u, s.eCoordinateSource);
                EXPECT_EQ(4u, s.eColorOp);
                EXPECT_EQ(9u, s.eColorArg0);
                EXPECT_EQ(4u, s.eAlphaOp);
                EXPECT_EQ(6u, s.eAlphaArg0);
                break;
            case 'd':
                EXPECT_EQ(pDepth->iHandle, s.iTexture);
                EXPECT_EQ(22u, s.eAddressU);
                EXPECT_EQ(23u, s.eMinFilter);
                EXPECT_EQ(29u, s.eMagFilter);
                EXPECT_EQ(1u, s.iMaxAnisotropy);
                EXPECT_EQ(GFXColor(0xFFFFFFFFu), s.cBorderColor);
                // The depth comparison and the generated coordinates belong to the fixed pipeline.
                // Without it the stage gets only the texture, its filters and its border, with
                // comparison 0 and the plain source 31.
                EXPECT_EQ(r.bFixedFunction ? 1u : 0u, s.iDepthCompare);
                EXPECT_EQ(r.bFixedFunction ? 36u : 31u, s.eCoordinateSource);
                break;
            case 's':
                EXPECT_EQ(iDummy, s.iTexture);
                EXPECT_EQ(1u, s.bPowerOfTwo);
                EXPECT_EQ(2u, s.eColorOp);
                EXPECT_EQ(7u, s.eColorArg0);
                EXPECT_EQ(8u, s.eColorArg1);
                EXPECT_EQ(4u, s.eAlphaOp);
                EXPECT_EQ(7u, s.eAlphaArg0);
                EXPECT_EQ(21u, s.eAddressU);
                EXPECT_EQ(21u, s.eAddressV);
                EXPECT_EQ(23u, s.eMinFilter);
                EXPECT_EQ(29u, s.eMagFilter);
                EXPECT_EQ(31u, s.eCoordinateSource);
                // The environment colour is a single value of the render state, not one per stage.
                // The row with alpha 0 expects 255 here: the pass takes red, green and blue from
                // the shadow colour and forces alpha to full.
                EXPECT_EQ(r.cEnvColor, pContext->oRequested.cTextureEnvColor);
                break;
            case '0':
                EXPECT_EQ(iNone, s.iTexture);
                EXPECT_EQ(1u, s.bPowerOfTwo);
                break;
            default:
                // The old texture is not in this list, so the stage may keep it. Only textures
                // that the pass could have bound are ruled out.
                for (uint32 iUsed : {aColor[0]->iHandle, aColor[1]->iHandle, pDepth->iHandle, iDummy})
                    EXPECT_NE(iUsed, s.iTexture);
                break;
            }
        }
        EXPECT_TRUE(pDevice->bInShadow);

        // The end turns depth comparison off where a depth slot set it.
        ASSERT_TRUE(pDevice->DrawShadowEnd());
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(0u, Stage(i).iDepthCompare) << "stage " << i;
        EXPECT_FALSE(pDevice->bInShadow);
    }

    // Binding slot 1 leaves stage 0 alone and empties the stages above.
    pDevice->iMaxTextureUnits = 4;
    pDevice->SetShadowColorTexture(1, aColor[1]);
    pContext->Reset();
    StaleStages();
    // The first argument is the slot and the second the stage. With four units, stages 2 and 3 lie
    // above the bound one and are emptied, while stage 0 below it keeps its old texture.
    ASSERT_TRUE(pDevice->SetupShadowColorTexture(1, 1));
    EXPECT_EQ(pStale->iHandle, Stage(0).iTexture);
    EXPECT_EQ(aColor[1]->iHandle, Stage(1).iTexture);
    EXPECT_EQ(0u, Stage(2).iTexture);
    EXPECT_EQ(0u, Stage(3).iTexture);
    // A depth slot on the last unit has no stage left for the shadow colour.
    pDevice->iMaxTextureUnits = 1;
    // The last row of the table left bFixedFunction on, and the comparison value of 1 expected
    // below depends on that.
    pDevice->SetShadowDepthTexture(0, pDepth);
    StaleStages();
    ASSERT_TRUE(pDevice->SetupShadowDepthTexture(0, 0));
    EXPECT_EQ(pDepth->iHandle, Stage(0).iTexture);
    EXPECT_EQ(pStale->iHandle, Stage(1).iTexture);
    EXPECT_EQ(1u, Stage(0).iDepthCompare);
    // A slot the device does not have binds nothing.
    StaleStages();
    // An index out of range counts as success in these two calls and simply binds nothing. The
    // setters behave differently and return false for such a slot.
    ASSERT_TRUE(pDevice->SetupShadowColorTexture(4, 0));
    ASSERT_TRUE(pDevice->SetupShadowDepthTexture(200, 0));
    EXPECT_EQ(pStale->iHandle, Stage(0).iTexture);
}

TEST_F(GFXDeviceShadowsTest, AReceiverDrawsWithItsSlotMatricesOnlyWhenItCan)
{
    VB* pTriangle = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 3, &pTriangle));
    aBuffers.push_back(pTriangle);
    GFXTexture* pColor = MakeTexture();
    Matrix44 aSlot[2];
    // The elements run from 0 to 15 and from 100 to 115, so a swapped slot or a transposed matrix
    // would show up in the byte comparison below.
    for (int i = 0; i < 16; i++)
    {
        aSlot[0][i] = (float)i;
        aSlot[1][i] = (float)(100 + i);
    }
    Matrix44 mMirror;
    // One negative axis turns the winding of the triangles round. The draw has to cull the
    // opposite face for such a model, or the wrong side would be dropped.
    mMirror[0] = -1.0f;

    struct Row
    {
        const char* pName;
        uint32 iSlots;
        bool bAlphaMode;
        bool bFog;
        bool bLinkedPrograms;
        bool bMirror;
        bool bDraws;
    };
    // A draw happens when there is something to apply, meaning a slot or alpha mode, and a
    // pipeline that can apply it, meaning fog or linked programs. The rows drop one condition at a
    // time to show which of them stops the draw.
    const Row aRows[] = {
        {"two slots", 2, false, true, false, false, true},
        {"a mirroring receiver", 1, false, true, false, true, true},
        {"no slot", 0, false, true, false, false, false},
        {"no slot in alpha mode", 0, true, true, false, false, true},
        {"without fog the fixed pipeline has no receiver", 1, false, false, false, false, false},
        {"linked programs need no fog", 1, false, false, true, false, true},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        for (uint32 i = 0; i < 2; i++)
        {
            pDevice->SetShadowColorTexture((uint8)i, i < r.iSlots ? pColor : nullptr);
            pDevice->aShadowMatrices[i] = aSlot[i];
        }
        pDevice->bFog = r.bFog;
        pDevice->oFog.fDensity = 0.5f;
        pDevice->oFog.bDistanceFog = true;
        pDevice->bLinkedPrograms = r.bLinkedPrograms;
        pDevice->pVertexSource = pTriangle;
        pDevice->pIndexSource = nullptr;
        pDevice->pMaterial = nullptr;
        pDevice->ePrimitiveType = 0;
        // The configuration starts empty in every row, since generation kinds left by a row with
        // two slots would break the check that the first unused entry is 0.
        pDevice->oVPUConfig = GFXDevice::VPUConfig{};
        ASSERT_TRUE(pDevice->DrawShadowBegin(r.bAlphaMode));
        // The model is set after the pass has begun, as it belongs to the single receiver and not
        // to the pass. The draw must pick it up.
        pDevice->mModel = r.bMirror ? mMirror : Matrix44();
        // A program number is planted as if left by an earlier draw. A receiver that draws has to
        // set it back to 0, with linked programs too.
        pContext->iFragmentProgram = 5;
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        // DrawShadow also returns true when it decides not to draw, so only the draw-call counter
        // tells the two outcomes apart.
        ASSERT_TRUE(pDevice->DrawShadow(r.bAlphaMode, nullptr, nullptr, 0.0f, 0.0f));
        EXPECT_EQ(r.bDraws ? iDrawCalls + 1 : iDrawCalls, pDevice->iDrawCalls);
        // These checks also run for the row without fog that draws nothing: the slot's stage is
        // prepared before the draw is refused.
        for (uint32 i = 0; i < r.iSlots; i++)
        {
            EXPECT_EQ(36u, Stage(i).eCoordinateSource);
            // The 64 bytes are 16 floats. The slot matrix goes into the stage element by element
            // in its own order, unlike the soft-shadow draw, which rewrites its matrix row after
            // row.
            EXPECT_EQ(0, memcmp(aSlot[i].GetElements(), Stage(i).mGeneration, 64)) << "slot " << i;
            EXPECT_EQ(3u, pDevice->oVPUConfig.aGenerationKinds[i]);
        }
        EXPECT_EQ(0u, pDevice->oVPUConfig.aGenerationKinds[r.iSlots]);
        if (r.bDraws)
        {
            // The applied state is read here instead of the requested one, because the draw itself
            // must have brought the cull face into effect.
            EXPECT_EQ(r.bMirror ? 0x1000000u : 0x2000000u, pContext->oApplied.eCullFace);
            EXPECT_EQ(0u, pContext->iFragmentProgram);
            EXPECT_EQ(r.bMirror ? -1.0f : 1.0f, pContext->mModel[0]);
        }
        ASSERT_TRUE(pDevice->DrawShadowEnd());
    }
    pDevice->bFog = false;
    pDevice->bLinkedPrograms = false;
    pDevice->oFog = GFXDevice::FogParameters{};
}

TEST_F(GFXDeviceShadowsTest, TheSoftShadowPassMapsTheViewportOntoItsTexture)
{
    // Nothing to project: refused, and nothing changes.
    Matrix44 mBefore;
    // The 7 is a marker. The refused call must return before it computes a new matrix, so the
    // marker has to survive.
    mBefore[5] = 7.0f;
    pDevice->mSoftShadowMatrix = mBefore;
    EXPECT_FALSE(pDevice->DrawSoftShadowBegin());
    EXPECT_FALSE(pDevice->bInShadow);
    EXPECT_TRUE(pDevice->mSoftShadowMatrix == mBefore);

    GFXRenderTarget* pTarget = pDevice->GetRenderTarget();
    ASSERT_NE(nullptr, pTarget);
    pTarget->SetViewport(0.25f, 0.5f, 0.5f, 0.25f);
    const float fWidth = (float)pTarget->GetWidth(), fHeight = (float)pTarget->GetHeight();

    GFXTexture* pPowerOfTwo = MakeTexture(4);
    // A 3 x 3 texture is made only where the device takes sizes that are not powers of two.
    // Elsewhere the pointer stays null and the loop skips its row.
    GFXTexture* pOther = pDevice->bTextureNPOT || pDevice->bTextureRectangle ? MakeTexture(3) : nullptr;
    struct Row
    {
        const char* pName;
        GFXTexture* pTexture;
        // Where clip-space corners (-1, -1) and (1, 1) land.
        float u0, v0, u1, v1;
    };
    // The viewport starts at (0.25, 0.5) and measures 0.5 by 0.25, so it ends at (0.75, 0.75). In
    // the second row these fractions are multiplied by half the target's size: a width of 640
    // would give u from 80 to 240. The 3 x 3 size of the texture plays no part.
    const Row aRows[] = {
        {"power of two: the viewport's part of [0, 1]", pPowerOfTwo, 0.25f, 0.5f, 0.75f, 0.75f},
        {"other sizes: texels of a half-size copy", pOther, 0.5f * fWidth * 0.25f, 0.5f * fHeight * 0.5f,
         0.5f * fWidth * 0.75f, 0.5f * fHeight * 0.75f},
    };
    for (const Row& r : aRows)
    {
        if (!r.pTexture) continue;
        SCOPED_TRACE(r.pName);
        pDevice->SetShadowColorTexture(0, r.pTexture);
        pContext->Reset();
        StaleStages();
        ASSERT_TRUE(pDevice->DrawSoftShadowBegin());
        EXPECT_TRUE(pDevice->bInShadow);
        // With identity projection and view, the matrix is the viewport map.
        const Matrix44& m = pDevice->mSoftShadowMatrix;
        const Vector4 p0 = m.TransformVector44(Vector4(-1, -1, 0, 1)), p1 = m.TransformVector44(Vector4(1, 1, 0, 1));
        EXPECT_NEAR(r.u0, p0.x / p0.w, 1e-4f);
        EXPECT_NEAR(r.v0, p0.y / p0.w, 1e-4f);
        EXPECT_NEAR(r.u1, p1.x / p1.w, 1e-4f);
        EXPECT_NEAR(r.v1, p1.y / p1.w, 1e-4f);
        EXPECT_EQ(r.pTexture->iHandle, Stage(0).iTexture);
        // Addressing is 21 here, where the colour slots of the receiver pass use 22.
        EXPECT_EQ(21u, Stage(0).eAddressU);
        EXPECT_EQ(36u, Stage(0).eCoordinateSource);
        EXPECT_EQ(4u, Stage(0).eColorOp);
        EXPECT_EQ(9u, Stage(0).eColorArg0);
        EXPECT_EQ(0u, Stage(1).iTexture);
        EXPECT_EQ(0x10u, pContext->oRequested.eBlendSource);
        EXPECT_EQ(0x40u, pContext->oRequested.eBlendDestination);

        // A receiver's generation is the map times its model, row after row.
        VB* pTriangle = nullptr;
        ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 3, &pTriangle));
        aBuffers.push_back(pTriangle);
        pDevice->pVertexSource = pTriangle;
        pDevice->pIndexSource = nullptr;
        pDevice->mModel.SetIdentity();
        // In the first row the map takes x to 0.25x + 0.5. With the model moved by 2, the model's
        // origin lands at u = 0.25 * 2 + 0.5 = 1, so leaving out the model matrix or multiplying
        // in the wrong order changes the result.
        pDevice->mModel[12] = 2.0f;
        const uint32 iDrawCalls = pDevice->iDrawCalls;
        ASSERT_TRUE(pDevice->DrawSoftShadow());
        EXPECT_EQ(iDrawCalls + 1, pDevice->iDrawCalls);
        const Matrix44 g = m * pDevice->mModel;
        for (int row = 0; row < 4; row++)
            for (int col = 0; col < 4; col++)
                EXPECT_FLOAT_EQ(g.At(col, row), Stage(0).mGeneration[row * 4 + col]) << row << ", " << col;
        EXPECT_EQ(3u, pDevice->oVPUConfig.aGenerationKinds[0]);
        ASSERT_TRUE(pDevice->DrawSoftShadowEnd());
        EXPECT_FALSE(pDevice->bInShadow);
    }
    // The target's viewport is not part of TearDown, so the full area is restored here.
    pTarget->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
}

TEST_F(GFXDeviceShadowsTest, FragmentConstantsWidenTheirChangedRange)
{
    // A context of its own starts with no changed constants, so the range below comes from these
    // two calls alone.
    C oContext;
    oContext.SetFragmentProgramConstant(5, 10, 1, 2, 3, 4);
    oContext.SetFragmentProgramConstant(2, 7, 5, 6, 7, 8);
    EXPECT_EQ(2, oContext.iFirstDirtyFragmentConstant);
    // The range is half open. Constants 5 and 2 widen it to 2 up to but not including 6, which is
    // the highest index plus one.
    EXPECT_EQ(6, oContext.iEndDirtyFragmentConstant);
    // Each constant has its own mark as well: 3 and 4 lie inside the range but were not written,
    // so they must not count as changed.
    for (uint32 i = 0; i < 8; i++) EXPECT_EQ(i == 2 || i == 5, oContext.IsFragmentConstantDirty(i)) << i;
    EXPECT_EQ(10, oContext.aFragmentConstantRegisters[5]);
    EXPECT_EQ(7, oContext.aFragmentConstantRegisters[2]);
    EXPECT_FLOAT_EQ(8.0f, oContext.aFragmentConstants[2][3]);
}

TEST_F(GFXDeviceShadowsTest, SlotsOutsideZeroToThreeAreRefused)
{
    GFXTexture* a = MakeTexture();
    GFXTexture* b = MakeTexture();
    ASSERT_TRUE(pDevice->SetShadowColorTexture(0, a));
    ASSERT_TRUE(pDevice->SetShadowDepthTexture(0, a));
    // 4 is the first index past the end and 255 the largest a uint8 can hold. If the index were
    // cut to two bits, 4 would become 0 and replace the texture there, which the check of slot 0
    // would catch.
    for (uint8 iSlot : {4, 7, 255})
    {
        EXPECT_FALSE(pDevice->SetShadowColorTexture(iSlot, b)) << (int)iSlot;
        EXPECT_FALSE(pDevice->SetShadowDepthTexture(iSlot, b)) << (int)iSlot;
    }
    EXPECT_EQ(a, pDevice->aShadowColorTextures[0]) << "slot 0 keeps its texture";
    EXPECT_EQ(a, pDevice->aShadowDepthTextures[0]);
    EXPECT_TRUE(pDevice->SetShadowColorTexture(3, b));
    EXPECT_EQ(b, pDevice->aShadowColorTextures[3]);
}
