//------------------------------------------------------------------------------
// What the OpenGL ES 1.1 back end's files share: the GL headers, the
// framebuffer-object entry points (an extension, so fetched from EGL rather
// than linked) and the whole-name extension test.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

namespace Torvane
{
namespace EngineCore
{
// A 16.16 fixed-point value as the ES 1.1 fixed-point calls take it.
struct fixed32
{
    int32 iValue;
    static fixed32 FromRaw(int32 i)
    {
        fixed32 o;
        o.iValue = i;
        return o;
    }
    // The product truncated toward zero.
    fixed32 operator*(const fixed32& o) const;
};

namespace GLES
{

// Engine codes to GL values; 0 where the code sends nothing (the stencil
// function's 0 is what GL rejects).
GLenum BlendFactor(uint32 eCode, bool bDestination);
GLenum StencilFunction(uint32 eCode);
// Depth and alpha functions: only less-or-equal and greater are sent.
GLenum DepthFunction(uint32 eCode);
GLenum StencilOperation(uint32 eCode);
GLenum CullFace(uint32 eCode);
GLenum ShadeModel(uint32 eCode);
GLenum StageArgument(uint32 eCode);
GLenum StageAddressing(uint32 eCode, bool bMirroredRepeat);
GLenum MagnificationFilter(uint32 eCode);
GLenum MinificationFilter(uint32 eMin, uint32 eMag, bool bMipmaps);

struct FramebufferFunctions
{
    PFNGLGENFRAMEBUFFERSOESPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSOESPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFEROESPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC FramebufferTexture2D;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC FramebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC CheckFramebufferStatus;
    PFNGLGENRENDERBUFFERSOESPROC GenRenderbuffers;
    PFNGLDELETERENDERBUFFERSOESPROC DeleteRenderbuffers;
    PFNGLBINDRENDERBUFFEROESPROC BindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEOESPROC RenderbufferStorage;
};

// The framebuffer-object entry points, or null when the driver lacks one of
// them. Looked up once.
const FramebufferFunctions* GetFramebufferFunctions();

// True when the name is one whole entry of GL_EXTENSIONS.
bool IsExtensionListed(const char* pList, const char* pName);

// Vendor code of a GL_VENDOR string: the first of NVIDIA 7; ATI, AMD or
// Qualcomm 2; Imagination 10; Samsung 12; Broadcom 13; else 0.
uint32 VendorCode(const char* pVendor);
// API version code of a GL_VERSION string: 10 for ES 1.0, else 11.
uint32 VersionCode(const char* pVersion);

//------------------------------------------------------------------------------
// What the back end last sent. A call that would set a state to the value GL
// already holds is skipped; every GL call of this folder that changes one of
// the recorded states goes through the functions below, so that the record
// stays true. It is forgotten (everything is sent again) when a context is
// reset, made current or lost.
//------------------------------------------------------------------------------
void ForgetSentState();
void ActiveTexture(uint32 iUnit);
void ClientActiveTexture(uint32 iUnit);
void BindTexture(uint32 iUnit, GLuint iName);
void BindBuffer(GLenum eTarget, GLuint iName);
void MatrixMode(GLenum eMode);
// GL unbinds a deleted object: the record follows, and forgets what it kept
// of the object. Stages of the current context that named a deleted texture
// name none.
void ForgetDeletedTexture(GLuint iName);
void ForgetDeletedBuffer(GLuint iName);
// Uploads and copies bind their texture on unit 0 behind the device
// context's back: this binds back the texture the current context records
// for stage 0 (none without a context), so that what the context believes
// is bound stays true.
void RestoreStage0Texture();

// Drops errors left by earlier calls so that the next glGetError speaks of
// the call just made. Bounded: a lost context may report errors forever.
inline void ClearErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++)
    {
    }
}

} // namespace GLES
} // namespace EngineCore
} // namespace Torvane
