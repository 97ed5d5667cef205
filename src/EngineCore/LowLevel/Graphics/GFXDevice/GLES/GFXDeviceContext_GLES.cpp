//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device context: making a context current,
// sending the changed state, clearing, flushing and presenting.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <EGL/egl.h>
#include <GLES/gl.h>

namespace Torvane
{
namespace EngineCore
{

bool GFXDeviceContext::SetCurrent_GLES(GFXDeviceContext* pContext)
{
    if (pContext == pCurrent) return true;
    // Every GL call below needs the context the program made for this thread.
    if (pContext && eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
    if (pCurrent)
    {
        pCurrent->Reset();
        pCurrent->ApplyChanges_GLES();
        pCurrent->Flush_GLES(false);
    }
    if (pContext)
    {
        pContext->Reset();
        pContext->ApplyChanges_GLES();
    }
    return true;
}

void GFXDeviceContext::ApplyChanges_GLES()
{
    if (!pDevice) return;
    if (iDirtyHigh & kDirtyViewport)
    {
        glViewport((GLint)oRequested.iViewportX, (GLint)oRequested.iViewportY,
                   (GLsizei)oRequested.iViewportWidth, (GLsizei)oRequested.iViewportHeight);
        oApplied.iViewportX = oRequested.iViewportX;
        oApplied.iViewportY = oRequested.iViewportY;
        oApplied.iViewportWidth = oRequested.iViewportWidth;
        oApplied.iViewportHeight = oRequested.iViewportHeight;
        iDirtyHigh &= ~kDirtyViewport;
    }
}

void GFXDeviceContext::Clear_GLES(bool bColor, bool bDepth, bool bStencil, GFXColor cColor, bool bRed,
                                  bool bGreen, bool bBlue, bool)
{
    if (!pDevice) return;
    GLbitfield iMask = 0;
    if (bColor)
    {
        // Alpha reaches only render-to-texture targets, which the device does
        // not bind yet: the window's alpha stays as it is.
        glColorMask(bRed, bGreen, bBlue, GL_FALSE);
        iMask |= GL_COLOR_BUFFER_BIT;
    }
    if (bDepth)
    {
        glDepthMask(GL_TRUE);
        iMask |= GL_DEPTH_BUFFER_BIT;
    }
    if (bStencil)
    {
        glStencilMask(~0u);
        iMask |= GL_STENCIL_BUFFER_BIT;
    }
    glClearColor(GFXColor::ToFloat(cColor.GetRed()), GFXColor::ToFloat(cColor.GetGreen()),
                 GFXColor::ToFloat(cColor.GetBlue()), GFXColor::ToFloat(cColor.GetAlpha()));
    glClearDepthf(1.0f);
    glClearStencil(0);
    glClear(iMask);
}

void GFXDeviceContext::Flush_GLES(bool)
{
    glFlush();
}

void GFXDeviceContext::Swap_GLES()
{
    const EGLDisplay pDisplay = eglGetCurrentDisplay();
    const EGLSurface pSurface = eglGetCurrentSurface(EGL_DRAW);
    if (pDisplay != EGL_NO_DISPLAY && pSurface != EGL_NO_SURFACE) eglSwapBuffers(pDisplay, pSurface);
}

} // namespace EngineCore
} // namespace Torvane
