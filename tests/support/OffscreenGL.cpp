/*
 * Builds a pbuffer-backed GL context in the order EGL needs (display, config, context, surface,
 * make current) and tears it down again. The handles are members filled in step by step, so when
 * Open fails halfway, the next Close, at the latest the destructor's, releases what was made.
 */
#include "support/OffscreenGL.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"
#include "Platform/DriverModules.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>

namespace QelTest
{

bool OffscreenGL::Open(int w, int h, int iStencilBits)
{
    // Frees an earlier context or the remains of a failed Open before the handles are overwritten.
    Close();
    const DriverModules oDriver;
    auto pGetPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!pGetPlatformDisplay) return false;
    pDisplay = pGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint iMajor = 0, iMinor = 0;
    if (pDisplay == EGL_NO_DISPLAY || !eglInitialize(pDisplay, &iMajor, &iMinor)) return false;

    const EGLint aConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                              EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                              EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                              EGL_DEPTH_SIZE,   16,              EGL_STENCIL_SIZE,    iStencilBits,
                              EGL_NONE};
    EGLConfig pConfig;
    EGLint iConfigs = 0;
    // EGL can report success with no matching config, so the count is checked as well.
    if (!eglChooseConfig(pDisplay, aConfig, &pConfig, 1, &iConfigs) || iConfigs < 1) return false;
    // eglCreateContext makes a context for the API bound at that moment, so this comes first.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint aContext[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    pContext = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, aContext);
    if (pContext == EGL_NO_CONTEXT) return false;
    const EGLint aSurface[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    pSurface = eglCreatePbufferSurface(pDisplay, pConfig, aSurface);
    if (pSurface == EGL_NO_SURFACE) return false;
    iWidth = w;
    iHeight = h;
    if (!MakeCurrent()) return false;
    oDriver.KeepLoaded();
    return true;
}

bool OffscreenGL::MakeCurrent() { return eglMakeCurrent(pDisplay, pSurface, pSurface, pContext) == EGL_TRUE; }

void OffscreenGL::Close()
{
    if (pDisplay == EGL_NO_DISPLAY) return;
    // EGL puts off destroying a surface or context while it is current, so both are released
    // first.
    eglMakeCurrent(pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (pSurface != EGL_NO_SURFACE) eglDestroySurface(pDisplay, pSurface);
    if (pContext != EGL_NO_CONTEXT) eglDestroyContext(pDisplay, pContext);
    eglTerminate(pDisplay);
    // The reset handles make a second Close return at once, as when the destructor follows a
    // fixture's TearDown. The width and height keep their last values.
    pDisplay = EGL_NO_DISPLAY;
    pSurface = EGL_NO_SURFACE;
    pContext = EGL_NO_CONTEXT;
}

void OffscreenGL::TakeArraysFromDevice()
{
    if (Torvane::EngineCore::GFXDeviceContext* p = Torvane::EngineCore::GFXDeviceContext::GetCurrent())
        p->CloseStreams();
    Torvane::EngineCore::GLES::ForgetSentState();
}

void OffscreenGL::ReadPixel(int x, int y, unsigned char aRGBA[4])
{
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aRGBA);
}

} // namespace QelTest
