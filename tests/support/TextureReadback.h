// A texture's texels read back from the graphics driver through a
// framebuffer object of the test's own, the driver's binding put back.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdint>
#include <vector>

namespace QelTest
{

// A texture's texels as the graphics driver holds them, read back through a
// framebuffer object: rows from the texture's first (the bottom line of a
// movie frame), 4 bytes a texel.
inline std::vector<uint8_t> ReadTexture(const Torvane::EngineCore::GFXTexture* pTexture)
{
    std::vector<uint8_t> a;
    auto pGen = (PFNGLGENFRAMEBUFFERSOESPROC)eglGetProcAddress("glGenFramebuffersOES");
    auto pBind = (PFNGLBINDFRAMEBUFFEROESPROC)eglGetProcAddress("glBindFramebufferOES");
    auto pAttach = (PFNGLFRAMEBUFFERTEXTURE2DOESPROC)eglGetProcAddress("glFramebufferTexture2DOES");
    auto pStatus = (PFNGLCHECKFRAMEBUFFERSTATUSOESPROC)eglGetProcAddress("glCheckFramebufferStatusOES");
    auto pDelete = (PFNGLDELETEFRAMEBUFFERSOESPROC)eglGetProcAddress("glDeleteFramebuffersOES");
    if (!pTexture || !pTexture->iHandle || !pGen || !pBind || !pAttach || !pStatus || !pDelete) return a;
    GLint iPrevious = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &iPrevious);
    GLuint iFramebuffer = 0;
    pGen(1, &iFramebuffer);
    pBind(GL_FRAMEBUFFER_OES, iFramebuffer);
    pAttach(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, pTexture->iHandle, 0);
    if (pStatus(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES)
    {
        a.resize((size_t)pTexture->iWidth * pTexture->iHeight * 4);
        glReadPixels(0, 0, pTexture->iWidth, pTexture->iHeight, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
    }
    pBind(GL_FRAMEBUFFER_OES, (GLuint)iPrevious);
    pDelete(1, &iFramebuffer);
    return a;
}

} // namespace QelTest
