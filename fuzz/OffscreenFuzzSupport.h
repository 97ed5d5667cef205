//------------------------------------------------------------------------------
// A started kernel whose graphics device draws into a surfaceless EGL
// context, kept for the process: for fuzz targets whose readers make real
// textures (font pages, movie frames).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace QelFuzz
{

// A current ES 1.1 context on a small pbuffer.
inline bool OpenOffscreenContext()
{
    auto pGetPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!pGetPlatformDisplay) return false;
    EGLDisplay pDisplay = pGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint iMajor = 0, iMinor = 0;
    if (pDisplay == EGL_NO_DISPLAY || !eglInitialize(pDisplay, &iMajor, &iMinor)) return false;
    const EGLint aConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig pConfig;
    EGLint iConfigs = 0;
    if (!eglChooseConfig(pDisplay, aConfig, &pConfig, 1, &iConfigs) || iConfigs < 1) return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint aContext[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext pContext = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, aContext);
    const EGLint aSurface[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface pSurface = eglCreatePbufferSurface(pDisplay, pConfig, aSurface);
    return pContext != EGL_NO_CONTEXT && pSurface != EGL_NO_SURFACE &&
           eglMakeCurrent(pDisplay, pSurface, pSurface, pContext) == EGL_TRUE;
}

// The kernel started in player mode with its graphics device on the context.
inline bool StartWithOffscreenDevice()
{
    using Torvane::EngineCore::Kernel;
    if (!OpenOffscreenContext()) return false;
    Kernel* pKernel = Kernel::GetInstance();
    if (!pKernel->Init(Kernel::kModePlayer)) return false;
    static int iWindow = 0;
    return pKernel->GetGFXDevice()->Init(0, 0, 16, 16, false, true, 0, false, &iWindow, false, false);
}

} // namespace QelFuzz
