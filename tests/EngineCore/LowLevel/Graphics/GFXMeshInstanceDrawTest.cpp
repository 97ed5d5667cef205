// A mesh instance drawn on the OpenGL ES device in the offscreen context: a
// record with baked vertex colours is read against a hand-made quad, the
// device has the interleaved buffer built as the record loads, and the
// device's own draw of that buffer with the instance's index choice shows
// the colours at the corners.
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

using QelTest::kQuadCorners;
using QelTest::kQuadCornerColors;
using QelTest::kQuadCornerProbes;

class GFXMeshInstanceDrawTest : public QelTest::OffscreenDeviceTest
{
protected:
    void TearDown() override
    {
        pDevice->pVertexSource = nullptr;
        pDevice->pIndexSource = nullptr;
        if (pMesh) pMesh->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // A quad over the whole target: positions at the corners, two triangles.
    void MakeQuadMesh()
    {
        pMesh = static_cast<GFXMesh*>(QelTest::NewNamed(Resource::kTypeMesh, "quad"));
        ASSERT_NE(nullptr, pMesh);
        GFXVertexBuffer* v = nullptr;
        ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 4, &v));
        ASSERT_TRUE(v->Lock(VB::kLockModeWrite));
        for (int i = 0; i < 4; i++)
            memcpy(v->GetLockedData() + i * v->GetStride() + v->GetComponentOffset(VB::kComponentPosition),
                   kQuadCorners[i], 12);
        v->Unlock();
        GFXIndexBuffer* pIB = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 6, &pIB));
        ASSERT_TRUE(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
        const uint16 aIndices[6] = {0, 1, 2, 0, 2, 3};
        memcpy(pIB->GetLockedData(), aIndices, sizeof(aIndices));
        pIB->Unlock();
        GFXMeshSubset* s = pMesh->CreateSubset();
        s->SetVB(v);
        s->SetIB(pIB);
        v->Release();
        pIB->Release();
    }

    // The device's draw of one subset as the renderer sets it up: the
    // instance's vertex buffer, its index choice at full detail, the
    // position and colour streams from the buffer's component offsets.
    void DrawSubset(GFXMeshInstance& o, uint32 iSubset)
    {
        GFXVertexBuffer* v = o.GetRuntimeInterleavedVB(iSubset);
        ASSERT_NE(nullptr, v);
        pContext->SetViewport(0, 0, 64, 64);
        pContext->RequestState(C::kShadeModel, 0x8000000u);
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
        pDevice->pVertexSource = v;
        pDevice->pIndexSource = o.ChooseIB(iSubset, 1.0f);
        pDevice->ePrimitiveType = pMesh->GetSubsetAt(iSubset)->GetPrimitiveType();
        const uint32 iBuffer = v->GetHardwareBuffer();
        const void* pData = iBuffer ? nullptr : v->GetVertexData();
        pContext->aStreams[C::kStreamPosition] = {pData, iBuffer, v->GetStride(),
                                                  (uint32)v->GetComponentOffset(VB::kComponentPosition)};
        pContext->aStreams[C::kStreamColor] = {pData, iBuffer, v->GetStride(),
                                               (uint32)v->GetComponentOffset(VB::kComponentColor)};
        pDevice->DrawPrimitives();
        for (C::Stream& s : pContext->aStreams) s = C::Stream{};
    }

    GFXMesh* pMesh = nullptr;
};

} // namespace

TEST_F(GFXMeshInstanceDrawTest, LoadedVertexColoursShowAtTheCorners)
{
    MakeQuadMesh();
    QelTest::Bytes oColors;
    for (const uint8* c : kQuadCornerColors) oColors.U8(c[0]).U8(c[1]).U8(c[2]).U8(c[3]);
    QelTest::InstanceRecord r;
    r.sMesh = "quad";
    r.aColors = {QelTest::VBRecord(VB::kFormatColor, 4, 4, oColors.Str())};

    GFXMeshInstance o;
    QelTest::MemoryFile oFile(r.Str());
    ASSERT_TRUE(o.Load(oFile.Get(), GFXMeshInstance::kRecordVersion));
    ASSERT_EQ(pMesh, o.GetMesh());
    // This device has the interleaved buffers built as records load, and
    // combines textures: a subset without a second coordinate set gets
    // position, normal, colour and uv0.
    ASSERT_TRUE(pDevice->bMeshInstanceOption);
    GFXVertexBuffer* v = o.GetBuiltInterleavedVB(0);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(VB::kFormatPNCT, v->GetFormat());
    EXPECT_EQ(v, o.GetRuntimeInterleavedVB(0));

    DrawSubset(o, 0);
    for (int i = 0; i < 4; i++)
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(kQuadCornerProbes[i][0], kQuadCornerProbes[i][1], a);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(kQuadCornerColors[i][c], a[c], 12) << "corner " << i << " channel " << c;
    }

    // Without its colours the subset draws from its own buffer again.
    o.ClearColorVBs();
    o.ClearRuntimeInterleavedVBs();
    EXPECT_EQ(pMesh->GetSubsetAt(0)->GetVB(), o.GetRuntimeInterleavedVB(0));
}
