// A started kernel whose graphics device draws into a 128 x 128 offscreen
// frame, for the 2D mode's tests: pixels read back, and the vertices of the
// last 2D draw read from the 2D ring's system copy.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenGL.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace QelTest
{

struct RGB
{
    int r, g, b;
};

// Compares channel by channel with an inclusive tolerance, so with the default a channel of 98
// matches 100 and one of 97 does not. The slack takes up the rounding of 8-bit colours.
inline bool Near(RGB a, RGB b, int iTolerance = 2)
{
    return std::abs(a.r - b.r) <= iTolerance && std::abs(a.g - b.g) <= iTolerance && std::abs(a.b - b.b) <= iTolerance;
}

// Lets a failed colour check print the three channels read from the frame.
inline std::ostream& operator<<(std::ostream& o, const RGB& c)
{
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class Device2DTest : public ::testing::Test
{
protected:
    static const int kSize = 128;

    void SetUp() override
    {
        // A failed assertion leaves only this function, so a derived SetUp has to check
        // HasFatalFailure before it uses the device.
        ASSERT_TRUE(oGL.Open(kSize, kSize)) << "no offscreen OpenGL ES 1.1 context";
        pKernel = Torvane::EngineCore::Kernel::GetInstance();
        ASSERT_TRUE(pKernel->Init(Torvane::EngineCore::Kernel::kModePlayer));
        pDevice = pKernel->GetGFXDevice();
        ASSERT_TRUE(pDevice->Init(0, 0, kSize, kSize, false, true, 0, false, &oGL, false, false));
        pContext = Torvane::EngineCore::GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
        ASSERT_NE(nullptr, pDevice->pDummyTexture);
        ASSERT_NE(nullptr, pDevice->p2DQuadBuffer);
    }
    void TearDown() override
    {
        // This also runs after a SetUp that stopped half way, hence the null checks. The texture
        // goes before the kernel and the OpenGL context closes last, since the objects released
        // first belong to it.
        if (pTexture) pTexture->Release();
        if (pKernel) pKernel->Shutdown();
        oGL.Close();
    }

    static void ClearTo(RGB c)
    {
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Counts y upwards from the bottom edge, as OpenGL does, and drops the alpha.
    static RGB Pixel(int x, int y)
    {
        unsigned char a[4];
        OffscreenGL::ReadPixel(x, y, a);
        return RGB{a[0], a[1], a[2]};
    }
    // Pixels of the frame that show the colour.
    static int CountPixels(RGB c)
    {
        // Four bytes a pixel, read in one call for the whole frame.
        std::vector<unsigned char> a(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        int n = 0;
        for (int i = 0; i < kSize * kSize; i++)
            if (Near(RGB{a[i * 4], a[i * 4 + 1], a[i * 4 + 2]}, c)) n++;
        return n;
    }
    // The 2D coordinate of a pixel's centre.
    static float At(int iPixel) { return -1.0f + (2.0f * (float)iPixel + 1.0f) / (float)kSize; }

    // The vertices of the last 2D draw: position x, y and texture u, v.
    struct Vertex
    {
        float x, y, u, v;
    };
    // Reads the range the last draw wrote in the ring, from iRangeStart up to but not including
    // iNextFree. Call it before another 2D draw moves that range.
    std::vector<Vertex> LastVertices() const
    {
        using Torvane::EngineCore::GFXVertexBuffer;
        const Torvane::EngineCore::GFXDevice::DynamicBuffer& o = pDevice->o2DBuffer;
        const GFXVertexBuffer* p = o.pBuffer;
        const int iPosition = p->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const int iTexCoord = p->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        std::vector<Vertex> a;
        for (Torvane::EngineCore::uint32 i = o.iRangeStart; i < o.iNextFree; i++)
        {
            const Torvane::EngineCore::uint8* v = p->GetVertexData() + i * p->GetStride();
            Vertex x;
            // Eight bytes are two floats, so this fills x and y together and the next copy u and
            // v. The member order of Vertex matters.
            memcpy(&x.x, v + iPosition, 8);
            memcpy(&x.u, v + iTexCoord, 8);
            a.push_back(x);
        }
        return a;
    }

    OffscreenGL oGL;
    Torvane::EngineCore::Kernel* pKernel = nullptr;
    Torvane::EngineCore::GFXDevice* pDevice = nullptr;
    Torvane::EngineCore::GFXDeviceContext* pContext = nullptr;
    Torvane::EngineCore::GFXTexture* pTexture = nullptr;
};

} // namespace QelTest
