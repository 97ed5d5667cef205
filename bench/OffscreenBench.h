// The benches' offscreen OpenGL ES 1.1 context: surfaceless EGL (Mesa) with a
// 64 x 64 pbuffer and a depth buffer, and the engine started on it.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace QelBench
{

const int kContextSide = 64;

inline bool OpenContext()
{
    auto pGetDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!pGetDisplay) return false;
    EGLDisplay pDisplay = pGetDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint iMajor = 0, iMinor = 0, iConfigs = 0;
    if (pDisplay == EGL_NO_DISPLAY || !eglInitialize(pDisplay, &iMajor, &iMinor)) return false;
    const EGLint aConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                              EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                              EGL_BLUE_SIZE,    8,               EGL_DEPTH_SIZE,      16,
                              EGL_NONE};
    EGLConfig pConfig;
    if (!eglChooseConfig(pDisplay, aConfig, &pConfig, 1, &iConfigs) || iConfigs < 1) return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint aContext[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext pContext = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, aContext);
    const EGLint aSurface[] = {EGL_WIDTH, kContextSide, EGL_HEIGHT, kContextSide, EGL_NONE};
    EGLSurface pSurface = eglCreatePbufferSurface(pDisplay, pConfig, aSurface);
    return pContext != EGL_NO_CONTEXT && pSurface != EGL_NO_SURFACE &&
           eglMakeCurrent(pDisplay, pSurface, pSurface, pContext);
}

// Opens the context, starts the kernel in the mode (player mode unless told)
// and its graphics device on the context; the device, or null after a
// message naming the bench.
inline Torvane::EngineCore::GFXDevice*
StartEngine(const char* pBench,
            Torvane::EngineCore::Kernel::Mode eMode = Torvane::EngineCore::Kernel::kModePlayer)
{
    using namespace Torvane::EngineCore;
    Kernel* pKernel = Kernel::GetInstance();
    if (!OpenContext() || !pKernel->Init(eMode))
    {
        fprintf(stderr, "%s: no OpenGL ES 1.1 context or no engine\n", pBench);
        return nullptr;
    }
    static int iWindow = 0;
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    if (!pDevice || !pDevice->Init(0, 0, kContextSide, kContextSide, false, true, 0, false, &iWindow, false, false))
    {
        fprintf(stderr, "%s: the graphics device did not start\n", pBench);
        return nullptr;
    }
    return pDevice;
}

} // namespace QelBench
