//------------------------------------------------------------------------------
// OpenGL ES 1.1 on an SDL 1.2 window, through EGL.
//
// The tablet asked SDL for an ES context with a GL attribute; desktop SDL 1.2
// cannot, so SDL opens a plain window and EGL creates the ES 1.1 context
// (16-bit depth, double-buffered) on its X11 drawable.
//------------------------------------------------------------------------------
#pragma once

#include <EGL/egl.h>

struct SDL_Surface;

class EGLWindow
{
public:
    EGLWindow();
    ~EGLWindow();

    // Opens the SDL window (0 x 0: the screen's own size) and the context.
    bool Open(int iWidth, int iHeight);
    void Close();
    bool Swap();

    SDL_Surface* GetSurface() const { return pSurface; }
    int GetWidth() const { return iWidth; }
    int GetHeight() const { return iHeight; }
    const char* GetError() const { return aError; }

private:
    bool Fail(const char* pWhat);

    SDL_Surface* pSurface;
    EGLDisplay pDisplay;
    EGLSurface pEGLSurface;
    EGLContext pContext;
    int iWidth;
    int iHeight;
    char aError[256];
};
