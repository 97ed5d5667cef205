// An offscreen OpenGL ES 1.1 context for tests: surfaceless EGL (Mesa) with a
// pbuffer, so graphics tests run without a display.
#pragma once

#include <EGL/egl.h>
#include <gtest/gtest.h>

namespace QelTest
{

class OffscreenGL
{
public:
    OffscreenGL() = default;
    ~OffscreenGL() { Close(); }

    // A stencil buffer of at least the bits is asked for when they are not 0.
    bool Open(int iWidth = 64, int iHeight = 64, int iStencilBits = 0);
    void Close();
    bool MakeCurrent();
    int GetWidth() const { return iWidth; }
    int GetHeight() const { return iHeight; }
    // Reads one RGBA pixel of the current read surface (origin bottom left).
    static void ReadPixel(int x, int y, unsigned char aRGBA[4]);
    // For a test's own GL draws after the device's: the device leaves its
    // vertex arrays on between draws and trusts its record of what GL holds,
    // so the arrays are closed first and the record forgotten (the device's
    // next draw sends its state again).
    static void TakeArraysFromDevice();

private:
    EGLDisplay pDisplay = EGL_NO_DISPLAY;
    EGLSurface pSurface = EGL_NO_SURFACE;
    EGLContext pContext = EGL_NO_CONTEXT;
    int iWidth = 0;
    int iHeight = 0;
};

// Fixture: each test gets a current 64 x 64 context.
class OffscreenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oGL.Open(iSurfaceWidth, iSurfaceHeight, iStencilBits)) << "no offscreen OpenGL ES 1.1 context";
    }
    void TearDown() override { oGL.Close(); }
    OffscreenGL oGL;
    // Set before SetUp by fixtures that draw through the stencil.
    int iStencilBits = 0;
    // Set before SetUp by fixtures that need another surface size.
    int iSurfaceWidth = 64;
    int iSurfaceHeight = 64;
};

} // namespace QelTest
