//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device context: making a context current,
// sending the changed state, drawing, clearing, flushing and presenting.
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
    if (pContext == __pCurrentGFXDeviceContext) return true;
    // Every GL call below needs the context the program made for this thread.
    if (pContext && eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
    if (GFXDeviceContext* pOld = __pCurrentGFXDeviceContext)
    {
        pOld->Reset();
        pOld->ApplyChanges();
        pOld->Flush_GLES(false);
    }
    if (pContext)
    {
        pContext->Reset();
        pContext->ApplyChanges();
    }
    return true;
}

namespace
{
GLenum BlendFactor(uint32 eCode, bool bDestination)
{
    switch (eCode)
    {
    case 0x20:
        return GL_ONE;
    case 0x40:
        return bDestination ? GL_SRC_COLOR : GL_ZERO;
    case 0x80:
        return bDestination ? GL_ZERO : GL_DST_COLOR;
    case 0x100:
        return GL_SRC_ALPHA;
    case 0x200:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 0x400:
        return bDestination ? GL_ONE_MINUS_SRC_COLOR : GL_ZERO;
    default:
        return GL_ZERO;
    }
}

void Enable(GLenum eCapability, uint32 bOn)
{
    if (bOn)
        glEnable(eCapability);
    else
        glDisable(eCapability);
}

GLenum Primitive(uint32 ePrimitive)
{
    static const GLenum aModes[5] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP};
    return ePrimitive < 5 ? aModes[ePrimitive] : GL_TRIANGLES;
}
} // namespace

bool GFXDeviceContext::BeginScene_GLES()
{
    static const GLfixed aAmbient[4] = {65536, 65536, 65536, 0};
    glLightModelxv(GL_LIGHT_MODEL_AMBIENT, aAmbient);
    return true;
}

bool GFXDeviceContext::EndScene_GLES()
{
    return true;
}

// Sends the dirty fields of the blending, colour, depth and viewport state,
// and the matrices; the context copies the requested block afterwards.
void GFXDeviceContext::ApplyChanges_GLES()
{
    if (!pDevice) return;
    const RenderState& r = oRequested;
    if (IsStateDirty(kBlend)) Enable(GL_BLEND, r.bBlend);
    if (IsStateDirty(kBlendSource) || IsStateDirty(kBlendDestination))
        glBlendFunc(BlendFactor(r.eBlendSource, false), BlendFactor(r.eBlendDestination, true));
    if (IsStateDirty(kAlphaTest)) Enable(GL_ALPHA_TEST, r.bAlphaTest);
    if (IsStateDirty(kColorWriteMask))
    {
        // Alpha reaches only render-to-texture targets, which the device does
        // not bind yet: the window's alpha stays as it is.
        glColorMask((r.iColorWriteMask & 1) != 0, (r.iColorWriteMask & 2) != 0, (r.iColorWriteMask & 4) != 0,
                    GL_FALSE);
    }
    if (IsStateDirty(kCullFace)) Enable(GL_CULL_FACE, r.bCullFace);
    if (IsStateDirty(kDepthTest)) Enable(GL_DEPTH_TEST, r.bDepthTest);
    if (IsStateDirty(kDepthWrite)) glDepthMask(r.bDepthWrite ? GL_TRUE : GL_FALSE);
    if (IsStateDirty(kLighting)) Enable(GL_LIGHTING, r.bLighting);
    if (IsStateDirty(kColor))
        glColor4ub(r.cColor.GetRed(), r.cColor.GetGreen(), r.cColor.GetBlue(), r.cColor.GetAlpha());
    if (IsStateDirty(kViewportX) || IsStateDirty(kViewportY) || IsStateDirty(kViewportWidth) ||
        IsStateDirty(kViewportHeight))
    {
        glViewport((GLint)r.iViewportX, (GLint)r.iViewportY, (GLsizei)r.iViewportWidth,
                   (GLsizei)r.iViewportHeight);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(mProjection.aElements);
    glMatrixMode(GL_MODELVIEW);
    const Matrix44 mModelView = mView * mModel;
    glLoadMatrixf(mModelView.aElements);
    for (uint32 i = 0; i < iStagesToApply && i < kStageCount; i++) aStages[i].iDirty = 0;
    iStagesToApply = 0;
}

void GFXDeviceContext::SetupStreams_GLES()
{
    const Stream& oPosition = aStreams[kStreamPosition];
    if (oPosition.pData)
    {
        glVertexPointer(3, GL_FLOAT, (GLsizei)oPosition.iStride,
                        static_cast<const uint8*>(oPosition.pData) + oPosition.iOffset);
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    const Stream& oColor = aStreams[kStreamColor];
    if (oColor.pData)
    {
        glColorPointer(4, GL_UNSIGNED_BYTE, (GLsizei)oColor.iStride,
                       static_cast<const uint8*>(oColor.pData) + oColor.iOffset);
        glEnableClientState(GL_COLOR_ARRAY);
    }
}

void GFXDeviceContext::CloseStreams_GLES()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void GFXDeviceContext::SetupShaders_GLES() {}
void GFXDeviceContext::CloseShaders_GLES() {}

void GFXDeviceContext::DrawPrimitive_GLES(uint32 ePrimitive, uint32 iFirstVertex, uint32 iVertexCount)
{
    SetupStreams_GLES();
    glDrawArrays(Primitive(ePrimitive), (GLint)iFirstVertex, (GLsizei)iVertexCount);
    CloseStreams_GLES();
}

void GFXDeviceContext::DrawIndexedPrimitivePointer_GLES(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                        uint32 eIndexType, const void* pIndices, uint32, uint32)
{
    if (!pIndices) return;
    SetupStreams_GLES();
    glDrawElements(Primitive(ePrimitive), (GLsizei)iIndexCount, (GLenum)eIndexType,
                   static_cast<const uint8*>(pIndices) + iByteOffset);
    CloseStreams_GLES();
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer_GLES(uint32 ePrimitive, uint32 iByteOffset, uint32 iIndexCount,
                                                       uint32 eIndexType, uint32 iIndexBuffer, uint32, uint32)
{
    SetupStreams_GLES();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iIndexBuffer);
    glDrawElements(Primitive(ePrimitive), (GLsizei)iIndexCount, (GLenum)eIndexType,
                   reinterpret_cast<const void*>((uintptr_t)iByteOffset));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    CloseStreams_GLES();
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
