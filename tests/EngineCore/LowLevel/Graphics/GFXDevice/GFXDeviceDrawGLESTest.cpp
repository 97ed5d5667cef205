// The device draw on the OpenGL ES back end with the engine's own buffers, in
// the offscreen context: an indexed quad from a static index buffer, 32-bit
// indices narrowed to 16 bits, the draw's refusals, and a lost context rebuilt
// from the buffers' system copies by the kernel.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/LogCapture.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;

namespace
{

using QelTest::kQuadCorners;
using QelTest::kQuadCornerColors;
using QelTest::kQuadCornerProbes;

// The fixture keeps one reference to a vertex buffer and one to an index buffer. Draw assigns both
// straight to the device's source fields instead of calling the setters that count references, so
// TearDown has to clear those fields itself.
class GFXDeviceDrawGLESTest : public QelTest::OffscreenDeviceTest
{
protected:
    void TearDown() override
    {
        // Either buffer may still be null, since a test may make only vertices or stop at a failed
        // assertion. The device's fields are cleared before the base class tears down, so nothing
        // there meets a pointer to a released buffer.
        if (pVB) pVB->Release();
        if (pIB) pIB->Release();
        pDevice->pVertexSource = nullptr;
        pDevice->pIndexSource = nullptr;
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // The quad's position-and-colour vertices in a static buffer.
    void MakeVertices()
    {
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPC, GFXVertexBuffer::kUsageStatic, 0, 4, &pVB));
        ASSERT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        // The format decides where a component lies in the vertex, so the offsets are asked of the
        // buffer. A negative one would send the copies below in front of the vertex, hence the two
        // checks.
        const int8 iPosition = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const int8 iColor = pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor);
        ASSERT_GE(iPosition, 0);
        ASSERT_GE(iColor, 0);
        for (int i = 0; i < 4; i++)
        {
            uint8* p = pVB->GetLockedData() + i * pVB->GetStride();
            memcpy(p + iPosition, kQuadCorners[i], sizeof(kQuadCorners[i]));
            memcpy(p + iColor, kQuadCornerColors[i], 4);
        }
        pVB->Unlock();
    }
    // iIndexSize is in bytes, 2 or 4. The six indices make the triangles 0-1-2 and 0-2-3, which
    // share the diagonal 0-2, so the four vertices must run round the quad's edge.
    void MakeIndices(uint8 iIndexSize)
    {
        ASSERT_TRUE(GFXIndexBuffer::Create(iIndexSize, 0, 0, 6, &pIB));
        ASSERT_TRUE(pIB->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0));
        const uint32 aIndices[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; i++)
        {
            if (iIndexSize == 2)
            {
                // The value is narrowed first and then copied, so the two bytes are the right ones
                // in either byte order. Index 4 lands at byte 8 here and at byte 16 in the
                // four-byte branch.
                const uint16 i16 = (uint16)aIndices[i];
                memcpy(pIB->GetLockedData() + i * 2, &i16, 2);
            }
            else
            {
                memcpy(pIB->GetLockedData() + i * 4, &aIndices[i], 4);
            }
        }
        pIB->Unlock();
    }
    // The streams the fixed-function setup fills from the vertex source.
    void BindStreams()
    {
        const uint32 iStride = pVB->GetStride();
        const uint32 iBuffer = pVB->GetHardwareBuffer();
        // With a hardware buffer the pointer is null and the offset counts from the start of that
        // buffer. With buffer name 0 the vertices are read from the system copy.
        const void* pData = iBuffer ? nullptr : pVB->GetVertexData();
        pContext->aStreams[C::kStreamPosition] = {
            pData, iBuffer, iStride, (uint32)pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition)};
        pContext->aStreams[C::kStreamColor] = {
            pData, iBuffer, iStride, (uint32)pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor)};
    }
    void Draw()
    {
        // The viewport has the 64 by 64 size that Pixels reads back. The clear makes a refused
        // draw visible, because no colours of an earlier draw are left.
        pContext->SetViewport(0, 0, 64, 64);
        pContext->RequestState(C::kShadeModel, 0x8000000u);
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
        pDevice->pVertexSource = pVB;
        pDevice->pIndexSource = pIB;
        pDevice->ePrimitiveType = 0;
        BindStreams();
        pDevice->DrawPrimitives();
        // The streams may hold a raw pointer into pVB's memory, so they are emptied before the
        // test can release or change the buffer.
        for (C::Stream& o : pContext->aStreams) o = C::Stream{};
    }
    std::vector<uint8> Pixels()
    {
        // 64 x 64 pixels of four bytes are 16384 bytes. A row is 256 bytes, a multiple of GL's
        // default pack alignment of 4, so no padding comes between rows.
        std::vector<uint8> a(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        return a;
    }
    ::testing::AssertionResult CornersShowTheirColours()
    {
        // A channel may be off by up to 12 levels. Alpha is not compared, and the first mismatch
        // ends the check, so the message names that one only.
        for (int i = 0; i < 4; i++)
        {
            unsigned char a[4];
            QelTest::OffscreenGL::ReadPixel(kQuadCornerProbes[i][0], kQuadCornerProbes[i][1], a);
            for (int c = 0; c < 3; c++)
                if (std::abs((int)a[c] - (int)kQuadCornerColors[i][c]) > 12)
                    return ::testing::AssertionFailure() << "corner " << i << " channel " << c << " is " << (int)a[c];
        }
        return ::testing::AssertionSuccess();
    }

    GFXVertexBuffer* pVB = nullptr;
    GFXIndexBuffer* pIB = nullptr;
};

} // namespace

TEST_F(GFXDeviceDrawGLESTest, IndexedQuadFromAStaticIndexBufferDrawsItsVertexColours)
{
    MakeVertices();
    MakeIndices(2);
    ASSERT_NE(0u, pIB->GetHardwareBuffer()) << "a static buffer has its hardware copy";
    // The counter runs on from earlier draws, so the test compares the growth and not the total.
    const uint32 iCalls = pDevice->iDrawCalls;
    Draw();
    EXPECT_TRUE(CornersShowTheirColours());
    EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);

    // Without its hardware copy the buffer draws from its system copy alike.
    const std::vector<uint8> aHardware = Pixels();
    pIB->FreeDeviceData();
    ASSERT_EQ(0u, pIB->GetHardwareBuffer());
    Draw();
    // The two frames must match byte for byte, without the corner check's tolerance: only the
    // place the indices are read from has changed.
    EXPECT_EQ(aHardware, Pixels());
}

TEST_F(GFXDeviceDrawGLESTest, ThirtyTwoBitIndicesUnder65536NarrowAndStillDraw)
{
    MakeVertices();
    MakeIndices(4);
    ASSERT_EQ(4, pIB->GetIndexSize());
    QelTest::LogCapture oLog;
    Draw();
    EXPECT_TRUE(oLog.Has('W', "Bad Index Size")) << "32-bit indices are never drawn";
    // The largest index is 3, so all six fit in 16 bits and the index size drops from 4 to 2. The
    // next Draw clears first, so the colours it shows are its own.
    ASSERT_TRUE(pIB->Optimize(false));
    EXPECT_EQ(2, pIB->GetIndexSize());
    Draw();
    EXPECT_TRUE(CornersShowTheirColours());
}

TEST_F(GFXDeviceDrawGLESTest, DrawsWithoutIndicesTakeTheModeRangeAndCount)
{
    MakeVertices();
    QelTest::LogCapture oLog;
    pDevice->ePrimitiveType = 7;
    pDevice->pVertexSource = pVB;
    pDevice->DrawPrimitives();
    EXPECT_TRUE(oLog.Has('W', "Unknown Primitive Type"));
    // The counters are read after the refused draw, so the growth checked below belongs to the fan
    // alone.
    const uint32 iCalls = pDevice->iDrawCalls, iVertices = pDevice->iVertices;
    pDevice->ePrimitiveType = 2; // fan
    pContext->SetViewport(0, 0, 64, 64);
    pContext->RequestState(C::kShadeModel, 0x8000000u);
    pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
    BindStreams();
    pDevice->DrawPrimitives();
    EXPECT_TRUE(CornersShowTheirColours());
    EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);
    // Without an index source the whole buffer is drawn: four vertices, as a fan 0-1-2 and 0-2-3,
    // the same triangles MakeIndices lists.
    EXPECT_EQ(iVertices + 4, pDevice->iVertices);

    // In a drawing mode the mode's range of its shared buffer is drawn.
    const uint32 iTriangles = pDevice->iTriangles;
    pDevice->bInParticles = true;
    pDevice->oParticleBuffer.iRangeStart = 1;
    pDevice->oParticleBuffer.iNextFree = 4;
    pDevice->DrawPrimitives();
    pDevice->bInParticles = false;
    // The range runs from 1 up to but not including 4, so three vertices are added to the fan's
    // four, 4 + 3 = 7. Three vertices of a fan are one triangle.
    EXPECT_EQ(iVertices + 7, pDevice->iVertices);
    EXPECT_EQ(iTriangles + 1, pDevice->iTriangles);
    for (C::Stream& o : pContext->aStreams) o = C::Stream{};
}

TEST_F(GFXDeviceDrawGLESTest, ALostContextIsRebuiltFromTheSystemCopies)
{
    MakeVertices();
    MakeIndices(2);
    Draw();
    const std::vector<uint8> aBefore = Pixels();
    ASSERT_TRUE(CornersShowTheirColours());

    // Nothing lost: nothing happens.
    QelTest::LogCapture oLog;
    EXPECT_TRUE(pKernel->HandleGraphicContextLoss());
    EXPECT_TRUE(oLog.Lines().empty());

    // Every GL object goes away as it would with the context.
    std::vector<GLuint> aBuffers, aTextures;
    for (uint32 i = 0; i < pDevice->aVertexBufferNames.GetCount(); i++)
        aBuffers.push_back(pDevice->aVertexBufferNames[i]);
    for (uint32 i = 0; i < pDevice->aIndexBufferNames.GetCount(); i++)
        aBuffers.push_back(pDevice->aIndexBufferNames[i]);
    for (uint32 i = 0; i < pDevice->aTextureNames.GetCount(); i++) aTextures.push_back(pDevice->aTextureNames[i]);
    glDeleteBuffers((GLsizei)aBuffers.size(), aBuffers.data());
    if (!aTextures.empty()) glDeleteTextures((GLsizei)aTextures.size(), aTextures.data());
    // The context itself is still alive here. This check proves that its buffers are gone, and the
    // flag set next is what tells the kernel of a loss.
    for (GLuint i : aBuffers) ASSERT_FALSE(glIsBuffer(i));
    pDevice->SetGraphicContextLost(true);

    EXPECT_TRUE(pKernel->HandleGraphicContextLoss());
    EXPECT_TRUE(oLog.Has('M', "Handling graphic context loss..."));
    EXPECT_FALSE(pDevice->IsGraphicContextLost());
    ASSERT_NE(0u, pVB->GetHardwareBuffer());
    ASSERT_NE(0u, pIB->GetHardwareBuffer());
    // glIsBuffer is true only for a name that has been bound since it was generated, so this shows
    // more than a fresh name in the buffer's field.
    EXPECT_TRUE(glIsBuffer(pVB->GetHardwareBuffer()));
    EXPECT_TRUE(glIsBuffer(pIB->GetHardwareBuffer()));
    Draw();
    EXPECT_EQ(aBefore, Pixels());
}
