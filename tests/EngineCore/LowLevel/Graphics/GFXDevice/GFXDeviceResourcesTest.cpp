// The device's dummy material, its unit quad and its growable vertex buffers: growth steps,
// prepared texture coordinates, and their release.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Torvane::EngineCore;

namespace
{

// Runs a test on the graphics device of the kernel singleton, initialised at 64 by 64 in an
// offscreen GL context. pDevice is borrowed from the kernel, so nothing here deletes it.
class GFXDeviceResourcesTest : public QelTest::OffscreenGLTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the device's Init below is handed its oGL.
        QelTest::OffscreenGLTest::SetUp();
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        pDevice = Kernel::GetInstance()->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, 64, 64, false, true, 0, false, &oGL, false, false));
    }
    void TearDown() override
    {
        // The growable buffers go while the kernel and its device are still up. Tests may have
        // emptied a slot already, so these calls also run on slots that hold no buffer.
        pDevice->Destroy2DRenderingBuffer();
        pDevice->DestroySkinningBuffer();
        pDevice->DestroyParticleBuffer();
        pDevice->DestroyTrailBuffer();
        pDevice->DestroyGrassBuffer();
        pDevice->DestroyCurveBuffer();
        Kernel::GetInstance()->Shutdown();
        QelTest::OffscreenGLTest::TearDown();
    }
    // Texture coordinates of vertex i of a buffer, read as floats.
    static void Coordinates(GFXVertexBuffer* p, uint32 i, float& u, float& v)
    {
        // A negative offset means the vertex format lacks the component. The assertion then
        // returns before u and v are written, so callers that preset -1 see a value that matches
        // no corner.
        const int8 iOffset = p->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        ASSERT_GE(iOffset, 0);
        float a[2];
        memcpy(a, p->GetVertexData() + i * p->GetStride() + iOffset, sizeof(a));
        u = a[0];
        v = a[1];
    }
    GFXDevice* pDevice = nullptr;
};

} // namespace

TEST_F(GFXDeviceResourcesTest, BuffersGrowByTheirSteps)
{
    // A case names a check method and the slot it fills through member pointers, so one loop can
    // drive buffers of different kinds. iFirst is the size at creation, iAsked the later request
    // and iSize the vertex count expected after it.
    struct GrowthCase
    {
        bool (GFXDevice::*pCheck)(uint32);
        GFXDevice::DynamicBuffer GFXDevice::*pSlot;
        uint32 iFirst, iAsked, iSize;
    };
    // The curve buffer grows to a multiple of 256, so 300 gives 512, and the 2D buffer to a
    // multiple of 1024, so 3073 gives 4096. Trail and skinning buffers take the exact count.
    // Asking for 100 of 256 shows that a smaller request does not shrink the buffer.
    const GrowthCase aCases[] = {
        {&GFXDevice::CheckCurveBuffer, &GFXDevice::oCurveBuffer, 256, 300, 512},
        {&GFXDevice::CheckCurveBuffer, &GFXDevice::oCurveBuffer, 256, 100, 256},
        {&GFXDevice::Check2DRenderingBuffer, &GFXDevice::o2DBuffer, 1024, 1500, 2048},
        {&GFXDevice::Check2DRenderingBuffer, &GFXDevice::o2DBuffer, 1024, 3073, 4096},
        {&GFXDevice::CheckTrailBuffer, &GFXDevice::oTrailBuffer, 10, 37, 37},
        {&GFXDevice::CheckSkinningBuffer, &GFXDevice::oSkinningBuffer, 10, 11, 11},
    };
    for (const GrowthCase& o : aCases)
    {
        // The reference is to the slot and not to the buffer, so reading oSlot.pBuffer again after
        // growth finds the buffer that is then current.
        GFXDevice::DynamicBuffer& oSlot = pDevice->*o.pSlot;
        ASSERT_TRUE((pDevice->*o.pCheck)(o.iFirst)) << "made when missing";
        ASSERT_NE(nullptr, oSlot.pBuffer);
        EXPECT_EQ(o.iFirst, oSlot.pBuffer->GetVertexCount());
        EXPECT_EQ(GFXVertexBuffer::kUsageDynamic, oSlot.pBuffer->GetUsage());
        EXPECT_TRUE((pDevice->*o.pCheck)(o.iAsked));
        EXPECT_EQ(o.iSize, oSlot.pBuffer->GetVertexCount()) << o.iFirst << " asked " << o.iAsked;
        // Two cases share a slot, and each case expects to create its buffer, so the slot is
        // released and emptied for the next one.
        oSlot.pBuffer->Release();
        oSlot = GFXDevice::DynamicBuffer{};
    }
}

// A ring the vertex buffer cannot hold (2^27 vertices passes the buffer's
// own bound) fails and leaves its slot empty.
TEST_F(GFXDeviceResourcesTest, ARingThatCannotBeMadeLeavesItsSlotEmpty)
{
    const struct
    {
        bool (GFXDevice::*pCheck)(uint32);
        GFXDevice::DynamicBuffer GFXDevice::*pSlot;
    } aCases[] = {{&GFXDevice::CheckCurveBuffer, &GFXDevice::oCurveBuffer},
                  {&GFXDevice::CheckTrailBuffer, &GFXDevice::oTrailBuffer},
                  {&GFXDevice::Check2DRenderingBuffer, &GFXDevice::o2DBuffer}};
    for (const auto& o : aCases)
    {
        GFXDevice::DynamicBuffer& oSlot = pDevice->*o.pSlot;
        // A buffer already in the slot would turn creation into growth, so it is let go first.
        if (oSlot.pBuffer) oSlot.pBuffer->Release();
        oSlot = GFXDevice::DynamicBuffer{};
        EXPECT_FALSE((pDevice->*o.pCheck)(134217728u));
        EXPECT_EQ(nullptr, oSlot.pBuffer);
        // The first size is taken as asked: 16 stays 16 even for the curve and 2D buffers, whose
        // growth goes in steps.
        ASSERT_TRUE((pDevice->*o.pCheck)(16u)) << "a later size that fits is made";
        EXPECT_EQ(16u, oSlot.pBuffer->GetVertexCount());
    }
}

TEST_F(GFXDeviceResourcesTest, QuadBuffersGetTheirTextureCoordinates)
{
    // Six vertices per quad without quads: ten vertices hold one whole quad.
    pDevice->bQuads = false;
    ASSERT_TRUE(pDevice->CheckParticleBuffer(10));
    GFXVertexBuffer* p = pDevice->oParticleBuffer.pBuffer;
    ASSERT_EQ(10u, p->GetVertexCount());
    // Two triangles make the quad: the first three vertices take corners (0,0), (1,0), (1,1), and
    // the last three (0,1), (0,0), (1,1), sharing the diagonal.
    const float aSix[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (uint32 i = 0; i < 6; i++)
    {
        float u = -1, v = -1;
        Coordinates(p, i, u, v);
        EXPECT_EQ(aSix[i][0], u) << i;
        EXPECT_EQ(aSix[i][1], v) << i;
    }

    // With quads, eight vertices are two quads, from the range's start.
    pDevice->bQuads = true;
    ASSERT_TRUE(pDevice->CreateGrassBuffer(12));
    p = pDevice->oGrassBuffer.pBuffer;
    ASSERT_TRUE(p->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    // Bytes of 0x7F make each float about 3.4e38, which no corner has, so a vertex the range call
    // skips can be told from one it wrote.
    memset(p->GetLockedData(), 0x7F, p->GetVertexCount() * p->GetStride());
    p->Unlock();
    // Start 2 and count 8 cover vertices 2 to 9. Corners count from the range's start, so vertices
    // 2 and 6 are both corner 0.
    ASSERT_TRUE(pDevice->InitGrassBufferRange(2, 8));
    const float aFour[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32 i = 0; i < 8; i++)
    {
        float u = -1, v = -1;
        Coordinates(p, 2 + i, u, v);
        EXPECT_EQ(aFour[i % 4][0], u) << i;
        EXPECT_EQ(aFour[i % 4][1], v) << i;
    }
    float u = 0, v = 0;
    Coordinates(p, 1, u, v);
    EXPECT_NE(0.0f, u) << "outside the range nothing is written";

    // Growing prepares only the new vertices.
    ASSERT_TRUE(pDevice->CheckGrassBuffer(16));
    // Vertices 12 to 15 are the added quad: 12 is its corner (0,0) and 14 its corner (1,1). The
    // pointer is fetched from the slot again because growth can put another buffer there.
    Coordinates(p = pDevice->oGrassBuffer.pBuffer, 12, u, v);
    EXPECT_EQ(0.0f, u);
    Coordinates(p, 14, u, v);
    EXPECT_EQ(1.0f, u);
    EXPECT_EQ(1.0f, v);

    pDevice->DestroyGrassBuffer();
    EXPECT_EQ(nullptr, pDevice->oGrassBuffer.pBuffer);
    EXPECT_FALSE(pDevice->InitGrassBufferRange(0, 4)) << "no buffer";
    const float aPoint[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(pDevice->DrawPoints(aPoint, 1, 12, GFXColor(0xff0000ffu), 5.0f));
}

TEST_F(GFXDeviceResourcesTest, TheUnitQuadHoldsItsFiveCorners)
{
    // Init has already made a quad, as the start test below expects, so this call must also
    // succeed with one present.
    ASSERT_TRUE(pDevice->Create2DQuadBuffer());
    GFXVertexBuffer* p = pDevice->p2DQuadBuffer;
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(5u, p->GetVertexCount());
    EXPECT_EQ(GFXVertexBuffer::kUsageStatic, p->GetUsage());
    // The corners run round the square and the fifth repeats the first, so the path closes.
    // Texture coordinates equal the x and y of the position.
    const float aCorners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const int8 iPosition = p->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    for (uint32 i = 0; i < 5; i++)
    {
        float aPosition[3];
        memcpy(aPosition, p->GetVertexData() + i * p->GetStride() + iPosition, sizeof(aPosition));
        float u = -1, v = -1;
        Coordinates(p, i, u, v);
        EXPECT_EQ(aCorners[i][0], aPosition[0]) << i;
        EXPECT_EQ(aCorners[i][1], aPosition[1]) << i;
        EXPECT_EQ(0.0f, aPosition[2]) << i;
        EXPECT_EQ(aPosition[0], u) << i;
        EXPECT_EQ(aPosition[1], v) << i;
    }
    pDevice->Destroy2DQuadBuffer();
    EXPECT_EQ(nullptr, pDevice->p2DQuadBuffer);
}

TEST_F(GFXDeviceResourcesTest, StartMakesTheDummyMaterialAndTheQuadAndShutdownReleasesThem)
{
    // Nothing in this body creates anything: the material and the quad come from the Init in
    // SetUp.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    ASSERT_NE(nullptr, pFactory);
    EXPECT_NE(nullptr, pDevice->pDummyMaterial);
    ASSERT_NE(nullptr, pDevice->p2DQuadBuffer);
    EXPECT_EQ(5u, pDevice->p2DQuadBuffer->GetVertexCount());
    EXPECT_EQ(1u, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));
    // Only the device shuts down here. The kernel stays up until TearDown, so the factory can
    // still be asked for its count, which falls from 1 to 0 as the dummy material goes.
    EXPECT_TRUE(pDevice->Shutdown());
    EXPECT_EQ(nullptr, pDevice->pDummyMaterial);
    EXPECT_EQ(nullptr, pDevice->p2DQuadBuffer);
    EXPECT_EQ(0u, pFactory->GetTemporaryResourceCount(Resource::kTypeMaterial));
}
