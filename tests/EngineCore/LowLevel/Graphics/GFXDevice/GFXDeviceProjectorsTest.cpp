// Projector records, the projector material and its ramps, the projectors'
// blend factors, and the stencil mask of interlaced stereo: the lines it
// writes into the 2D buffer and the rows it leaves drawable in the offscreen
// context.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"
#include "EngineCore/LowLevel/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// Checks the device's projector records, its projector material and the stencil mask for
// interlaced stereo in an offscreen context with a stencil buffer. The tests set device and
// context fields directly, call the step under test, then read the result from the same objects or
// from drawn pixels. The mask tests share the 2D vertex buffer: PrepareStencilForStereoRendering
// writes its lines into the range between iRangeStart and iNextFree, and the fixture's two helpers
// read that range back. What they return is the latest range, so they have to be called before
// another one replaces it.
class GFXDeviceProjectorsTest : public QelTest::OffscreenDeviceTest
{
protected:
    // gtest constructs the fixture before it calls SetUp, so the stencil size is in place by then.
    GFXDeviceProjectorsTest() { iStencilBits = 8; }

    // Position of vertex i of the 2D buffer's current range.
    void RangeVertex(uint32 i, float a[3]) const
    {
        const VB* p = pDevice->o2DBuffer.pBuffer;
        // The range is counted in vertices and the copy in bytes: with iRangeStart 7, vertex 2 is
        // read 9 strides into the data plus the position's offset. Nothing checks i, so it must be
        // below RangeCount().
        memcpy(a,
               p->GetVertexData() + (pDevice->o2DBuffer.iRangeStart + i) * p->GetStride() +
                   p->GetComponentOffset(VB::kComponentPosition),
               12);
    }
    // iNextFree is one past the last vertex, so the difference is the count. Both are unsigned,
    // and a next free vertex below the start would wrap to a huge number.
    uint32 RangeCount() const { return pDevice->o2DBuffer.iNextFree - pDevice->o2DBuffer.iRangeStart; }
};

} // namespace

TEST_F(GFXDeviceProjectorsTest, ProjectorsAreCopiedInOrder)
{
    Matrix44 mToProjector, mProjection;
    mToProjector[12] = 3.0f;
    mProjection[0] = 2.0f;
    GFXTexture* pMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pMap));
    pDevice->AddProjector(&mToProjector, &mProjection, 1.0f, 9.0f, GFXMaterial::kTextureMapTypeTexture, pMap,
                          GFXColor(0x10203040u), 2);
    // The two matrices trade places here, so the 2 in element 0 of the second record's
    // mWorldToProjector shows that each argument lands in its own field. A null map is accepted,
    // unlike the null matrix below.
    pDevice->AddProjector(&mProjection, &mToProjector, 0.5f, 4.0f, GFXMaterial::kTextureMapTypeRenderMap, nullptr,
                          GFXColor(0xFFFFFF80u), 1);
    mToProjector[12] = 7.0f; // the record keeps its own copy
    pDevice->AddProjector(nullptr, &mProjection, 0.0f, 1.0f, GFXMaterial::kTextureMapTypeTexture, pMap,
                          GFXColor(0u), 0);

    ASSERT_EQ(2u, pDevice->aProjectors.GetCount()) << "a projector without its matrix is not added";
    const GFXDevice::GFXProjector& a = pDevice->aProjectors[0];
    EXPECT_EQ(3.0f, a.mWorldToProjector[12]);
    EXPECT_EQ(2.0f, a.mProjection[0]);
    EXPECT_EQ(1.0f, a.fClipMin);
    EXPECT_EQ(9.0f, a.fClipMax);
    EXPECT_EQ(0x10203040u, a.cColor.iRGBA);
    EXPECT_EQ(2, a.iBlendMode);
    EXPECT_EQ(GFXMaterial::kTextureMapTypeTexture, a.eMapType);
    EXPECT_EQ(pMap, a.pMap);
    // The one reference is the test's own. The record stores a plain pointer, so the map must
    // outlive it.
    EXPECT_EQ(1, pMap->GetRefCount()) << "the record takes no reference";
    const GFXDevice::GFXProjector& b = pDevice->aProjectors[1];
    EXPECT_EQ(2.0f, b.mWorldToProjector[0]);
    EXPECT_EQ(GFXMaterial::kTextureMapTypeRenderMap, b.eMapType);
    EXPECT_EQ(1, b.iBlendMode);
    // The records go before the map is released, since the first one still points at it.
    pDevice->aProjectors.RemoveAll(false);
    pMap->Release();
}

TEST_F(GFXDeviceProjectorsTest, TheProjectorMaterialAndItsRamps)
{
    ASSERT_TRUE(pDevice->CheckProjectorMaterial());
    GFXMaterial* m = pDevice->pProjectorMaterial;
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(GFXColor::FromBytes(127, 127, 127, 255).iRGBA, m->cEmissive.iRGBA);
    EXPECT_EQ(0u, m->cAmbient.iRGBA);
    EXPECT_EQ(0u, m->cDiffuse.iRGBA);
    EXPECT_EQ(0u, m->cSpecular.iRGBA);
    EXPECT_FALSE(m->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite);
    EXPECT_EQ(2, m->GetTextureEffectType());
    EXPECT_EQ(GFXMaterial::kTextureAddressingModeClamp, m->GetTextureAddressingMode());
    EXPECT_EQ(4, m->GetTextureFilteringMode());
    ASSERT_NE(nullptr, m->GetEffectMap0Modifier());
    ASSERT_NE(nullptr, m->GetEffectMap1Modifier());
    EXPECT_EQ(5, m->GetEffectMap0Modifier()->iMappingKind);
    EXPECT_EQ(4, m->GetEffectMap1Modifier()->iMappingKind);

    // Both ramps are clear black on their first and last rows only.
    struct Ramp
    {
        const char* pName;
        GFXTexture* p;
        uint8 iGrey;
    };
    for (const Ramp& o : {Ramp{"A", pDevice->pProjectorTextureA, 255}, Ramp{"B", pDevice->pProjectorTextureB, 127}})
    {
        ASSERT_NE(nullptr, o.p) << o.pName;
        EXPECT_EQ(32, o.p->iWidth) << o.pName;
        EXPECT_EQ(32, o.p->iHeight) << o.pName;
        EXPECT_EQ(1, o.p->iMipCount) << o.pName;
        EXPECT_EQ(3, o.p->iFormat) << o.pName;
        const QelTest::Bytes a = QelTest::DrawTexture(o.p->iHandle, 32, 32);
        // Both edges, their inner neighbours and a middle row are enough to catch an edge that is
        // missing or more than one row thick.
        for (uint32 y : {0u, 1u, 15u, 30u, 31u})
        {
            const bool bEdge = y == 0 || y == 31;
            // Four bytes a texel and 32 texels a row: row 1, column 17 starts at byte (32 + 17) *
            // 4 = 196.
            const uint8* c = a.data() + (y * 32 + 17) * 4;
            EXPECT_EQ(bEdge ? 0 : o.iGrey, c[0]) << o.pName << " row " << y;
            EXPECT_EQ(bEdge ? 0 : o.iGrey, c[2]) << o.pName << " row " << y;
            EXPECT_EQ(bEdge ? 0 : 255, c[3]) << o.pName << " row " << y;
        }
    }

    // Checking again makes nothing new; releasing clears all three.
    EXPECT_TRUE(pDevice->CheckProjectorMaterial());
    EXPECT_EQ(m, pDevice->pProjectorMaterial);
    pDevice->ReleaseProjectorMaterial();
    EXPECT_EQ(nullptr, pDevice->pProjectorMaterial);
    EXPECT_EQ(nullptr, pDevice->pProjectorTextureA);
    EXPECT_EQ(nullptr, pDevice->pProjectorTextureB);
}

TEST_F(GFXDeviceProjectorsTest, BlendFactorsOfEachProjectorMode)
{
    struct Case
    {
        uint8 iMode;
        uint32 iSource, iDestination;
    };
    const Case aCases[] = {
        {0, 0x100, 0x200}, {1, 0x10, 0x40}, {2, 0x100, 0x20}, {3, 0x80, 0x40},
        {4, 0x1, 0x2}, // unknown: left as they were
    };
    for (const Case& o : aCases)
    {
        // Seed values that no known mode requests. Applying them clears the dirty flags, so a flag
        // set afterwards comes from the setup call alone, and the unknown mode 4 must leave
        // exactly 1 and 2.
        pContext->RequestState(C::kBlendSource, (uint32)1);
        pContext->RequestState(C::kBlendDestination, (uint32)2);
        pContext->ApplyChanges();
        GFXDevice_Draw_SetupProjectorAlphaBlending(pContext, o.iMode);
        EXPECT_EQ(o.iSource, pContext->oRequested.eBlendSource) << (int)o.iMode;
        EXPECT_EQ(o.iDestination, pContext->oRequested.eBlendDestination) << (int)o.iMode;
        EXPECT_EQ(o.iMode <= 3, pContext->IsStateDirty(C::kBlendSource)) << (int)o.iMode;
    }
    // A null context must be tolerated; the check is that the call returns.
    GFXDevice_Draw_SetupProjectorAlphaBlending(nullptr, 0);
}

TEST_F(GFXDeviceProjectorsTest, TheStereoMaskWritesOneLinePerSecondRowOrColumn)
{
    struct Case
    {
        const char* pName;
        uint16 iWidth, iHeight;
        bool bRows;
        uint32 iVertices;
    };
    // Two vertices make one line, and each full pair of rows or columns gets one line: 481 rows
    // give 481 / 2 = 240 lines and 480 vertices, while a single column gives none.
    const Case aCases[] = {
        {"rows of 320 x 481", 320, 481, true, 480},
        {"columns of 320 x 481", 320, 481, false, 320},
        {"one column", 1, 64, false, 0},
        {"two rows", 64, 2, true, 2},
        // Taller than the buffer's first 4,096 vertices: the buffer grows
        // rather than taking lines past its end.
        {"rows of 64 x 5000", 64, 5000, true, 5000},
    };
    for (const Case& o : aCases)
    {
        pContext->iWidth = o.iWidth;
        pContext->iHeight = o.iHeight;
        // Starting at 7 rather than 0 makes an untouched position recognisable when the mask is
        // empty.
        pDevice->o2DBuffer.iRangeStart = pDevice->o2DBuffer.iNextFree = 7;
        const uint32 iCalls = pDevice->iDrawCalls;
        ASSERT_TRUE(pDevice->PrepareStencilForStereoRendering(o.bRows)) << o.pName;
        ASSERT_NE(nullptr, pDevice->o2DBuffer.pBuffer) << o.pName;
        EXPECT_GE(pDevice->o2DBuffer.pBuffer->GetVertexCount(), 4096u) << o.pName;
        // All lines go out in a single draw call, and an empty mask makes none.
        EXPECT_EQ(o.iVertices ? 1u : 0u, pDevice->iDrawCalls - iCalls) << o.pName;
        EXPECT_EQ(nullptr, pDevice->pVertexSource) << o.pName;
        EXPECT_FALSE(pDevice->bIn2D) << o.pName;
        if (o.iVertices == 0)
        {
            EXPECT_EQ(7u, pDevice->o2DBuffer.iNextFree) << o.pName << ": nothing written";
            continue;
        }
        EXPECT_EQ(3u, pDevice->ePrimitiveType) << o.pName;
        ASSERT_EQ(o.iVertices, RangeCount()) << o.pName;
        EXPECT_GE(pDevice->o2DBuffer.pBuffer->GetVertexCount(), pDevice->o2DBuffer.iNextFree) << o.pName;
        for (uint32 i = 0; i < o.iVertices; i++)
        {
            float a[3];
            RangeVertex(i, a);
            // Even vertices start a line at 0 and odd ones end it at the full width or height.
            const float fAlong = (i & 1) ? (o.bRows ? o.iWidth : o.iHeight) : 0.0f;
            // Clearing the lowest bit puts both ends in the same place: vertices 4 and 5 both give
            // 4, so the third line lies on row or column 4.
            const float fAcross = (float)(i & ~1u);
            EXPECT_EQ(o.bRows ? fAlong : fAcross, a[0]) << o.pName << " vertex " << i;
            EXPECT_EQ(o.bRows ? fAcross : fAlong, a[1]) << o.pName << " vertex " << i;
            EXPECT_EQ(0.0f, a[2]) << o.pName << " vertex " << i;
            // Stops at the first mismatch instead of reporting up to 5,000 vertices. HasFailure
            // looks at the whole test, so after a failure in an earlier case only vertex 0 is
            // compared.
            if (::testing::Test::HasFailure()) break;
        }
    }
    // The stencil state of the mask: each covered pixel inverts its value.
    EXPECT_EQ(0u, pContext->oApplied.iColorWriteMask);
    EXPECT_EQ(1u, pContext->oApplied.bStencilTest);
    EXPECT_EQ(0x4000u, pContext->oApplied.eStencilFunction);
    EXPECT_EQ(0x800000u, pContext->oApplied.eStencilFailOp);
    EXPECT_EQ(0x40000u, pContext->oApplied.eStencilDepthPassOp);
    EXPECT_EQ(0x40000u, pContext->oApplied.eStencilDepthFailOp);
    EXPECT_EQ(0u, pContext->oApplied.bDepthTest);
}

TEST_F(GFXDeviceProjectorsTest, TheStereoMaskAppendsAndWrapsInThe2DBuffer)
{
    // 64 rows make 32 lines, so each call below writes 64 vertices.
    pContext->iWidth = 64;
    pContext->iHeight = 64;
    ASSERT_TRUE(pDevice->Check2DRenderingBuffer(4096));
    const uint32 iSize = pDevice->o2DBuffer.pBuffer->GetVertexCount();
    pDevice->o2DBuffer.iRangeStart = pDevice->o2DBuffer.iNextFree = 100;
    ASSERT_TRUE(pDevice->PrepareStencilForStereoRendering(true));
    EXPECT_EQ(100u, pDevice->o2DBuffer.iRangeStart) << "appended behind the last range";
    EXPECT_EQ(164u, pDevice->o2DBuffer.iNextFree);
    // Exactly 64 vertices are left, enough for the mask, yet the range must still wrap: one that
    // would end at iSize itself counts as reaching the end.
    pDevice->o2DBuffer.iNextFree = iSize - 64;
    ASSERT_TRUE(pDevice->PrepareStencilForStereoRendering(true));
    EXPECT_EQ(0u, pDevice->o2DBuffer.iRangeStart) << "a range reaching the end starts again at 0";
    EXPECT_EQ(64u, pDevice->o2DBuffer.iNextFree);
}

TEST_F(GFXDeviceProjectorsTest, TheStereoMaskLeavesEveryOtherRowDrawable)
{
    auto DrawThroughStencil = [&]() {
        ASSERT_TRUE(pDevice->Draw2DBegin(false, 1.0f));
        pContext->RequestState(C::kStencilTest, true);
        pContext->RequestState(C::kStencilFunction, (uint32)0x10000); // equal
        // Comparing the lowest bit alone is enough: a stencil value of 0 inverted in eight bits is
        // 0xFF, whose lowest bit matches the reference 1.
        pContext->RequestState(C::kStencilReference, (uint32)1);
        pContext->RequestState(C::kStencilReadMask, (uint32)1);
        pContext->RequestState(C::kStencilFailOp, (uint32)0x40000);
        pContext->RequestState(C::kStencilDepthFailOp, (uint32)0x40000);
        pContext->RequestState(C::kStencilDepthPassOp, (uint32)0x40000);
        pDevice->Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, GFXColor(0xFFFFFFFFu), 0,
                                 nullptr, 0, 0, 0, 0, 0, 0, 1, 1, true, true, 1);
        pDevice->Draw2DEnd();
    };
    struct Case
    {
        const char* pName;
        bool bRows;
    };
    for (const Case& o : {Case{"rows", true}, Case{"columns", false}})
    {
        // Each case starts from cleared buffers; otherwise the white rows and their stencil values
        // would still be there when the columns are drawn.
        pDevice->Clear(true, true, true, true, GFXColor(0x000000FFu), true, true, true, true);
        ASSERT_TRUE(pDevice->PrepareStencilForStereoRendering(o.bRows)) << o.pName;
        DrawThroughStencil();
        for (int i = 0; i < 64; i++)
        {
            unsigned char c[4];
            QelTest::OffscreenGL::ReadPixel(o.bRows ? 20 : i, o.bRows ? i : 20, c);
            // The mask lines lie at 0, 2, 4 and so on, so the even pixels pass the stencil test
            // and the odd ones keep the black of the clear.
            EXPECT_EQ(i % 2 == 0 ? 255 : 0, c[0]) << o.pName << " " << i;
        }
    }
}
