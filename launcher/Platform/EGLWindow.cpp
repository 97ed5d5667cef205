/*
 * Opens an SDL window and ties an OpenGL ES 1.1 context to its X11 drawable. Open works in a fixed
 * order: window, X11 handles, EGL display, configuration, context, surface, and last making them
 * current. A step that fails goes through Fail, which writes the message and calls Close. The
 * EGL_NO_* values tell Close what exists, so it can undo a half-finished Open and may run again
 * from the destructor.
 */
#include "EGLWindow.h"

#include "DriverModules.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>

#include <cstdio>

EGLWindow::EGLWindow()
    : pSurface(nullptr), pDisplay(EGL_NO_DISPLAY), pEGLSurface(EGL_NO_SURFACE), pContext(EGL_NO_CONTEXT), iWidth(0),
      iHeight(0)
{
    aError[0] = 0;
}

EGLWindow::~EGLWindow() { Close(); }

bool EGLWindow::Fail(const char* pWhat)
{
    // The error codes are read before Close, whose own EGL calls would replace them.
    snprintf(aError, sizeof(aError), "%s (EGL error 0x%x, SDL: %s)", pWhat, (unsigned)eglGetError(), SDL_GetError());
    Close();
    return false;
}

bool EGLWindow::Open(int iRequestedWidth, int iRequestedHeight)
{
    if (iRequestedWidth <= 0 || iRequestedHeight <= 0)
    {
        // Before the first SDL_SetVideoMode this is the desktop's size, afterwards the current
        // mode's.
        const SDL_VideoInfo* pInfo = SDL_GetVideoInfo();
        iRequestedWidth = pInfo && pInfo->current_w > 0 ? pInfo->current_w : 1024;
        iRequestedHeight = pInfo && pInfo->current_h > 0 ? pInfo->current_h : 768;
    }
    pSurface = SDL_SetVideoMode(iRequestedWidth, iRequestedHeight, 0, SDL_SWSURFACE);
    if (!pSurface) return Fail("cannot open the window");
    iWidth = pSurface->w;
    iHeight = pSurface->h;

    SDL_SysWMinfo oInfo;
    // SDL_GetWMInfo refuses a structure whose version is not filled in.
    SDL_VERSION(&oInfo.version);
    if (SDL_GetWMInfo(&oInfo) <= 0 || oInfo.subsystem != SDL_SYSWM_X11)
        return Fail("the window is not an X11 window");

    // Lists the loaded modules before eglInitialize brings in the driver; KeepLoaded compares
    // against this list.
    const DriverModules oDriver;
    oInfo.info.x11.lock_func();
    pDisplay = eglGetDisplay((EGLNativeDisplayType)oInfo.info.x11.display);
    oInfo.info.x11.unlock_func();
    EGLint iMajor = 0, iMinor = 0;
    if (pDisplay == EGL_NO_DISPLAY || !eglInitialize(pDisplay, &iMajor, &iMinor))
        return Fail("cannot initialise EGL");

    // The sizes are minimums: EGL may answer with more bits than asked.
    const EGLint aConfig[] = {EGL_SURFACE_TYPE,  EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                              EGL_DEPTH_SIZE,    16,             EGL_RED_SIZE,        5,
                              EGL_GREEN_SIZE,    6,              EGL_BLUE_SIZE,       5,
                              EGL_NONE};
    EGLConfig pConfig;
    EGLint iConfigs = 0;
    if (!eglChooseConfig(pDisplay, aConfig, &pConfig, 1, &iConfigs) || iConfigs < 1)
        return Fail("no EGL configuration for OpenGL ES 1.1");

    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint aContext[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    pContext = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, aContext);
    if (pContext == EGL_NO_CONTEXT) return Fail("cannot create the OpenGL ES 1.1 context");

    pEGLSurface = eglCreateWindowSurface(pDisplay, pConfig, (EGLNativeWindowType)oInfo.info.x11.window, nullptr);
    if (pEGLSurface == EGL_NO_SURFACE) return Fail("cannot create the window surface");
    if (!eglMakeCurrent(pDisplay, pEGLSurface, pEGLSurface, pContext)) return Fail("cannot make the context current");
    oDriver.KeepLoaded();
    return true;
}

bool EGLWindow::Swap() { return pDisplay != EGL_NO_DISPLAY && eglSwapBuffers(pDisplay, pEGLSurface) == EGL_TRUE; }

void EGLWindow::Close()
{
    if (pDisplay != EGL_NO_DISPLAY)
    {
        // A context or surface that is still current would only be marked for deletion, so it is
        // let go first.
        eglMakeCurrent(pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (pEGLSurface != EGL_NO_SURFACE) eglDestroySurface(pDisplay, pEGLSurface);
        if (pContext != EGL_NO_CONTEXT) eglDestroyContext(pDisplay, pContext);
        eglTerminate(pDisplay);
    }
    pDisplay = EGL_NO_DISPLAY;
    pEGLSurface = EGL_NO_SURFACE;
    pContext = EGL_NO_CONTEXT;
    // The surface from SDL_SetVideoMode belongs to SDL and must not be freed here.
    pSurface = nullptr;
}
