//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device: hardware objects. Textures (plain and
// compressed, one contiguous block of levels), depth render buffers, vertex
// and index buffer objects, and the framebuffer objects of render-to-texture
// and render-to-framebuffer with their bookkeeping tables.
//
// Every object the back end makes is listed in the device's live-name arrays.
// The driver's own refusal (an error raised by the upload) makes the creation
// fail and leaves nothing behind, so a caller never holds a half-made object.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kLog = Log::kCategoryRendering;

// Texture formats 1 to 23 as the back end uploads them; kind 0 refuses.
enum UploadKind : uint8
{
    // Row 0 and each gap in the table carry this kind. CreateHardwareTexture2D_GLES turns it into
    // a failed creation without calling an upload function.
    kRefused,
    kPlain,
    // Uploaded with glCompressedTexImage2D, which must be told the exact byte size of the level.
    // That size comes from the row's SizeRule.
    kCompressed,
    // Needs bDepthTextures. Storage is allocated without initial data, so pData and iDataFormat
    // are ignored for these formats.
    kDepth
};

// How many bytes one level of a format takes.
enum SizeRule : uint8
{
    kSizeNone,
    kSizeTexels,  // w x h x bytes
    kSizeBlocks,  // 4 x 4 blocks of bytes each
    kSizePVRTC2,  // w x h / 4, at least 32
    kSizePVRTC4,  // w x h / 2, at least 32
};

// One row of the table below: how a format is uploaded, how a level's byte size is worked out, and
// the GL enums to pass.
struct TextureFormat
{
    UploadKind eKind;
    SizeRule eSize;
    // Bytes per texel under kSizeTexels, bytes per 4 x 4 block under kSizeBlocks. The PVRTC rules
    // have their own arithmetic and leave it 0.
    uint8 iBytes;
    GLenum eInternal;
    // Format and type are arguments of glTexImage2D only. Compressed rows keep both at 0 because
    // glCompressedTexImage2D takes neither.
    GLenum eFormat;
    GLenum eType;
};

const GLenum kDepthComponent = 0x1902; // GL_DEPTH_COMPONENT of GL_OES_depth_texture

// The row index is the engine's format number, so rows must keep their places. Init_GLES also
// stores such numbers: 22, 1 and 3 as the 16, 24 and 32 bit colour formats. Formats 14, 15 and 16
// share one 16-bit depth layout.
const TextureFormat kTextureFormats[24] = {
    /*  0 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  1 */ {kPlain, kSizeTexels, 3, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    /*  2 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  3 */ {kPlain, kSizeTexels, 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    /*  4 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  5 */ {kPlain, kSizeTexels, 4, GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE},
    /*  6 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  7 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  8 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /*  9 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /* 10 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /* 11 */ {kCompressed, kSizeBlocks, 8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0},
    /* 12 */ {kCompressed, kSizeBlocks, 16, 0x83F2 /* GL_COMPRESSED_RGBA_S3TC_DXT3_EXT */, 0, 0},
    /* 13 */ {kCompressed, kSizeBlocks, 16, 0x83F3 /* GL_COMPRESSED_RGBA_S3TC_DXT5_EXT */, 0, 0},
    /* 14 */ {kDepth, kSizeTexels, 2, kDepthComponent, kDepthComponent, GL_UNSIGNED_SHORT},
    /* 15 */ {kDepth, kSizeTexels, 2, kDepthComponent, kDepthComponent, GL_UNSIGNED_SHORT},
    /* 16 */ {kDepth, kSizeTexels, 2, kDepthComponent, kDepthComponent, GL_UNSIGNED_SHORT},
    /* 17 */ {kRefused, kSizeNone, 0, 0, 0, 0},
    /* 18 */ {kCompressed, kSizePVRTC2, 0, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0},
    /* 19 */ {kCompressed, kSizePVRTC4, 0, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0},
    /* 20 */ {kCompressed, kSizePVRTC2, 0, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0},
    /* 21 */ {kCompressed, kSizePVRTC4, 0, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0},
    /* 22 */ {kPlain, kSizeTexels, 2, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    /* 23 */ {kCompressed, kSizeBlocks, 8, GL_ETC1_RGB8_OES, 0, 0},
};

const TextureFormat& GetTextureFormat(uint32 iFormat)
{
    // Numbers past the table fall back to row 0, so an unknown format is refused like a gap and
    // its level size is 0. The bound must follow the table's length.
    return iFormat < 24 ? kTextureFormats[iFormat] : kTextureFormats[0];
}

bool IsPowerOfTwo(uint32 i)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, while 48 & 47 is
    // 32. Zero needs its own test because 0 & anything is 0 too.
    return i != 0 && (i & (i - 1)) == 0;
}

void AddName(Array<uint32>& a, uint32 iName)
{
    a.AddIfNotPresent(iName);
}

void RemoveName(Array<uint32>& a, uint32 iName)
{
    a.Remove(iName);
}

// Packs a GL name into the pointer-typed key of the framebuffer tables. The result is a number,
// not an address, and must not be dereferenced.
const void* FramebufferKey(uint32 iName)
{
    return reinterpret_cast<const void*>((uintptr_t)iName);
}

// Usage bytes of a texture as the framebuffer objects need them.
const uint8 kUsageRenderTexture = 2;
const uint8 kUsageRenderBuffer = 3;
} // namespace

// Gives the byte size of one level, which the upload loop both passes to GL and adds to its offset
// into the data. A zero dimension counts as 1, and a format without a size rule yields 0.
uint32 GFXDevice::GetTextureLevelSize_GLES(uint32 iFormat, uint32 iWidth, uint32 iHeight)
{
    const TextureFormat& f = GetTextureFormat(iFormat);
    const uint32 w = iWidth ? iWidth : 1;
    const uint32 h = iHeight ? iHeight : 1;
    switch (f.eSize)
    {
    case kSizeTexels:
        return w * h * f.iBytes;
    case kSizeBlocks:
        // Partial blocks are stored whole, hence the rounding up. A 5 x 5 level of format 11 takes
        // 2 x 2 blocks of 8 bytes, 32 in all, and a 1 x 1 level still takes 8.
        return ((w + 3) / 4) * ((h + 3) / 4) * f.iBytes;
    case kSizePVRTC2:
        // The thresholds are where the division first exceeds the 32 byte minimum: 131 / 4 is
        // still 32 and 132 / 4 is 33. In the 4 bit case below, 65 / 2 is 32 and 66 / 2 is 33.
        return w * h > 131 ? w * h / 4 : 32;
    case kSizePVRTC4:
        return w * h > 65 ? w * h / 2 : 32;
    default:
        return 0;
    }
}

//------------------------------------------------------------------------------
// Textures
//------------------------------------------------------------------------------
bool GFXDevice::CreateHardwareTexture2D_GLES(uint32* pName, uint32 iFormat, uint32 iWidth, uint32 iHeight,
                                             uint32 iLevels, uint32, uint32, const void* pData,
                                             uint32 iDataFormat, uint32*, uint32*, uint32)
{
    // The name is zeroed before any other check, so each later failure leaves the caller with 0,
    // which the destroy and update functions treat as no texture.
    if (!pName) return false;
    *pName = 0;
    if (iWidth == 0 || iHeight == 0 || iLevels == 0) return false;
    if (iLevels > 1 && !bTextureMipmaps) return false;
    // Sizes that are not powers of two need the extension found at start-up, and even then the
    // request is silently cut to one level. The filter choice at the end relies on this reduced
    // iLevels.
    if (!IsPowerOfTwo(iWidth) || !IsPowerOfTwo(iHeight))
    {
        if (!bTextureNPOT) return false;
        iLevels = 1;
    }
    if (iWidth > iMaxTextureSize || iHeight > iMaxTextureSize) return false;

    const TextureFormat& f = GetTextureFormat(iFormat);
    // No conversion is done, so colour data must already be in the texture's own format. Depth
    // formats skip that comparison because no data is uploaded for them.
    const bool bAccepted = f.eKind != kRefused && (f.eKind != kDepth || bDepthTextures) &&
                           (f.eKind == kDepth || iDataFormat == iFormat);

    GLuint iName = 0;
    glGenTextures(1, &iName);
    if (iName == 0) return false;
    *pName = iName;
    // Listed before the upload is known to work, so that the failure path can undo everything
    // through DestroyHardwareTexture2D_GLES.
    AddName(aTextureNames, iName);
    // A reused name: nothing recorded of an earlier texture holds.
    GLES::ForgetDeletedTexture(iName);
    GLES::BindTexture(0, iName);
    // GL keeps an error until it is read. One left by an earlier call would be taken below for a
    // failure of this upload.
    GLES::ClearErrors();
    // Rows of RGB and 5-6-5 data are packed: no row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // A refused format starts with bOk false, skips the loop and goes straight to the common
    // clean-up.
    bool bOk = bAccepted;
    const uint8* pBytes = static_cast<const uint8*>(pData);
    size_t iOffset = 0;
    uint32 w = iWidth, h = iHeight;
    // Levels lie back to back in pData, largest first. An 8 x 2 texture of format 3 with 4 levels
    // uses 64, 16, 8 and 4 bytes, at offsets 0, 64, 80 and 88. The loop stops at the first level
    // that raises an error.
    for (uint32 iLevel = 0; bOk && iLevel < iLevels; iLevel++)
    {
        const uint32 iSize = GetTextureLevelSize_GLES(iFormat, w, h);
        // A null pointer makes glTexImage2D allocate the level with undefined contents. Testing
        // pBytes first keeps the pointer null on later levels, where adding iOffset would give a
        // bogus address.
        const void* pLevel = (pBytes && f.eKind != kDepth) ? pBytes + iOffset : nullptr;
        if (f.eKind == kCompressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, (GLint)iLevel, f.eInternal, (GLsizei)w, (GLsizei)h, 0,
                                   (GLsizei)iSize, pLevel);
        else
            glTexImage2D(GL_TEXTURE_2D, (GLint)iLevel, (GLint)f.eInternal, (GLsizei)w, (GLsizei)h, 0, f.eFormat,
                         f.eType, pLevel);
        bOk = glGetError() == GL_NO_ERROR;
        iOffset += iSize;
        // Each side halves on its own and stops at 1, so 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (!bOk)
    {
        // Deletes the GL texture, takes its name off the list and sets *pName back to 0. The stage
        // is restored afterwards, once the failed texture is gone.
        DestroyHardwareTexture2D_GLES(pName, nullptr, nullptr);
        GLES::RestoreStage0Texture();
        return false;
    }
    // GL's default minifying filter uses mipmaps, and a texture with a single level would be
    // incomplete under it and not be sampled. With more than one level the chain has to reach 1 x
    // 1 for the same reason, which means 4 levels for 8 x 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, iLevels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL's default wrap mode is repeat. Extensions with limited support for sizes that are not
    // powers of two accept only edge clamping, so this setting suits every texture created here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLES::RestoreStage0Texture();
    return true;
}

// Replaces a rectangle of one level in an existing texture. Only the byte-per-channel formats 1, 3
// and 5 are taken; compressed, 5-6-5 and depth data return false before any GL state is touched.
bool GFXDevice::UpdateHardwareTexture2D_GLES(uint32 iName, uint32 iLevel, uint32 iX, uint32 iY, uint32 iWidth,
                                             uint32 iHeight, uint32, const void* pData, uint32 iDataFormat,
                                             uint32, uint32)
{
    if (iName == 0) return false;
    GLenum eFormat;
    switch (iDataFormat)
    {
    case 1:
        eFormat = GL_RGB;
        break;
    case 3:
        eFormat = GL_RGBA;
        break;
    case 5:
        eFormat = GL_BGRA_EXT;
        break;
    default:
        return false;
    }
    // All bits set stands for the base level here.
    if (iLevel == 0xFFFFFFFFu) iLevel = 0;
    GLES::BindTexture(0, iName);
    GLES::ClearErrors();
    // A 5 texel RGB row is 15 bytes. With GL's default alignment of 4 the driver would step 16
    // bytes per row and drift by one byte on each.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, (GLint)iLevel, (GLint)iX, (GLint)iY, (GLsizei)iWidth, (GLsizei)iHeight, eFormat,
                    GL_UNSIGNED_BYTE, pData);
    // The rectangle is not checked against the level here. GL raises an error when it reaches past
    // the edge, and that becomes the false result.
    const bool bOk = glGetError() == GL_NO_ERROR;
    GLES::RestoreStage0Texture();
    return bOk;
}

void GFXDevice::DestroyHardwareTexture2D_GLES(uint32* pName, uint32*, uint32*)
{
    // Null and 0 are accepted, and the name is zeroed at the end, so a second call on the same
    // variable does nothing.
    if (!pName || *pName == 0) return;
    const GLuint iName = *pName;
    glDeleteTextures(1, &iName);
    GLES::ForgetDeletedTexture(iName);
    RemoveName(aTextureNames, iName);
    *pName = 0;
}

//------------------------------------------------------------------------------
// Depth render buffers: every one is 16-bit depth, whatever was asked.
//------------------------------------------------------------------------------
bool GFXDevice::CreateHardwareRenderBuffer_GLES(uint32* pName, uint32, uint32 iWidth, uint32 iHeight, uint32*)
{
    if (!pName) return false;
    *pName = 0;
    // The capability flag and the entry points are both needed: the flag is the start-up verdict,
    // the functions are what gets called.
    if (!bFramebufferObjects || !GLES::GetFramebufferFunctions()) return false;
    const GLES::FramebufferFunctions& fb = *GLES::GetFramebufferFunctions();
    GLuint iName = 0;
    fb.GenRenderbuffers(1, &iName);
    if (iName == 0) return false;
    GLES::ClearErrors();
    fb.BindRenderbuffer(GL_RENDERBUFFER_OES, iName);
    fb.RenderbufferStorage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, (GLsizei)iWidth, (GLsizei)iHeight);
    // The error is read before the object is unbound, so it covers both the bind and the storage
    // allocation.
    const bool bOk = glGetError() == GL_NO_ERROR;
    fb.BindRenderbuffer(GL_RENDERBUFFER_OES, 0);
    if (!bOk)
    {
        // The name has not been listed or handed out yet, so deleting the GL object is the whole
        // clean-up. Textures differ: they are listed first and undone through their destroy
        // function.
        fb.DeleteRenderbuffers(1, &iName);
        return false;
    }
    *pName = iName;
    AddName(aRenderBufferNames, iName);
    return true;
}

void GFXDevice::DestroyHardwareRenderBuffer_GLES(uint32* pName, uint32*)
{
    // Without the entry points the function returns early and leaves *pName as it was.
    if (!pName || *pName == 0 || !bFramebufferObjects || !GLES::GetFramebufferFunctions()) return;
    const GLuint iName = *pName;
    GLES::GetFramebufferFunctions()->DeleteRenderbuffers(1, &iName);
    RemoveName(aRenderBufferNames, iName);
    *pName = 0;
}

//------------------------------------------------------------------------------
// Vertex and index buffer objects. Dynamic buffers get an object only where
// the vendor streams them well; elsewhere their owner draws from its system
// copy.
//------------------------------------------------------------------------------
namespace
{
// Allocates a store of iSize bytes with undefined contents; UpdateBufferObject fills it later. On
// failure *pName is not written, so callers must set it to 0 beforehand, as both Create functions
// below do.
bool CreateBufferObject(GLenum eTarget, uint32* pName, uint32 iSize, uint32 iUsage, Array<uint32>& aNames)
{
    GLuint iName = 0;
    glGenBuffers(1, &iName);
    if (iName == 0) return false;
    GLES::ClearErrors();
    GLES::BindBuffer(eTarget, iName);
    glBufferData(eTarget, (GLsizeiptr)iSize, nullptr, iUsage == 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const bool bOk = glGetError() == GL_NO_ERROR;
    // While a buffer is bound, GL reads the pointers of array and index calls as offsets into it.
    // Unbinding keeps later draws from system memory working.
    GLES::BindBuffer(eTarget, 0);
    if (!bOk)
    {
        glDeleteBuffers(1, &iName);
        GLES::ForgetDeletedBuffer(iName);
        return false;
    }
    *pName = iName;
    AddName(aNames, iName);
    return true;
}

// Writes iSize bytes at iOffset. A range past the end of the store makes GL raise an error, which
// is returned as false.
bool UpdateBufferObject(GLenum eTarget, uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                        uint32 iLockOption)
{
    if (iName == 0 || !pData) return false;
    GLES::ClearErrors();
    GLES::BindBuffer(eTarget, iName);
    // This option discards the whole store, not just the range being written. After 200 bytes are
    // sent to offset 0 of a 1000 byte store, bytes 200 to 999 are undefined, so the caller must
    // resend whatever it still draws.
    if (iLockOption == 1)
    {
        // Re-specifying the whole store lets the driver orphan the old one
        // instead of waiting for draws that still read it.
        GLint iStoreSize = 0, iStoreUsage = GL_STATIC_DRAW;
        // Size and usage are read back from GL because the caller passes only the range to write.
        // The new store therefore matches the one made by CreateBufferObject.
        glGetBufferParameteriv(eTarget, GL_BUFFER_SIZE, &iStoreSize);
        glGetBufferParameteriv(eTarget, GL_BUFFER_USAGE, &iStoreUsage);
        glBufferData(eTarget, (GLsizeiptr)iStoreSize, nullptr, (GLenum)iStoreUsage);
    }
    glBufferSubData(eTarget, (GLintptr)iOffset, (GLsizeiptr)iSize, pData);
    const bool bOk = glGetError() == GL_NO_ERROR;
    GLES::BindBuffer(eTarget, 0);
    return bOk;
}

void DestroyBufferObject(uint32* pName, Array<uint32>& aNames)
{
    if (!pName || *pName == 0) return;
    const GLuint iName = *pName;
    glDeleteBuffers(1, &iName);
    // GL may give the same name to a later buffer, so what is remembered about this one has to go
    // with it.
    GLES::ForgetDeletedBuffer(iName);
    RemoveName(aNames, iName);
    *pName = 0;
}
} // namespace

bool GFXDevice::CreateHardwareVertexBuffer_GLES(uint32* pName, uint32, uint32 iSize, uint32 iUsage, uint32)
{
    if (!pName) return false;
    *pName = 0;
    // Init_GLES sets this flag before it creates the quad buffer, and Shutdown_GLES clears it, so
    // no buffer object is made outside that span.
    if (!bInitialized) return false;
    // Usage 1 is the dynamic case and has its own flag, which Init_GLES sets only for vendor codes
    // 7 and 13. A refusal leaves *pName at 0.
    if (iUsage == 1 ? !bDynamicVertexBuffers : !bVertexBuffers) return false;
    return CreateBufferObject(GL_ARRAY_BUFFER, pName, iSize, iUsage, aVertexBufferNames);
}

bool GFXDevice::UpdateHardwareVertexBuffer_GLES(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                                uint32 iLockOption)
{
    return UpdateBufferObject(GL_ARRAY_BUFFER, iName, iOffset, iSize, pData, iLockOption);
}

void GFXDevice::DestroyHardwareVertexBuffer_GLES(uint32* pName)
{
    DestroyBufferObject(pName, aVertexBufferNames);
}

bool GFXDevice::CreateHardwareIndexBuffer_GLES(uint32* pName, uint32, uint32 iSize, uint32 iUsage, uint32)
{
    if (!pName) return false;
    *pName = 0;
    if (!bInitialized) return false;
    if (iUsage == 1 ? !bDynamicIndexBuffers : !bIndexBuffers) return false;
    return CreateBufferObject(GL_ELEMENT_ARRAY_BUFFER, pName, iSize, iUsage, aIndexBufferNames);
}

bool GFXDevice::UpdateHardwareIndexBuffer_GLES(uint32 iName, uint32 iOffset, uint32 iSize, const void* pData,
                                               uint32 iLockOption)
{
    return UpdateBufferObject(GL_ELEMENT_ARRAY_BUFFER, iName, iOffset, iSize, pData, iLockOption);
}

void GFXDevice::DestroyHardwareIndexBuffer_GLES(uint32* pName)
{
    DestroyBufferObject(pName, aIndexBufferNames);
}

//------------------------------------------------------------------------------
// Framebuffer objects
//------------------------------------------------------------------------------
bool CHECK_FRAMEBUFFER_STATUS()
{
    const GLES::FramebufferFunctions* pFB = GLES::GetFramebufferFunctions();
    if (!pFB) return false;
    const GLenum eStatus = pFB->CheckFramebufferStatus(GL_FRAMEBUFFER_OES);
    switch (eStatus)
    {
    case GL_FRAMEBUFFER_COMPLETE_OES:
        return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES:
        Log::Warning(kLog, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES:
        Log::Warning(kLog, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
        break;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_OES:
        Log::Warning(kLog, "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS");
        break;
    case GL_FRAMEBUFFER_UNSUPPORTED_OES:
        Log::Warning(kLog, "GL_FRAMEBUFFER_UNSUPPORTED");
        break;
    // Takes any other status, including the 0 that GL returns when the query itself fails.
    default:
        Log::Warning(kLog, "GL FBO PROGRAMMING ERROR");
        break;
    }
    return false;
}

// Returns the binding that the create and enable functions put back later. Where the query is
// switched off it returns 0, so restoring then means binding framebuffer 0.
uint32 GFXDevice::SaveFramebufferBinding_GLES() const
{
    if (!bQueryFramebufferBinding) return 0;
    GLint i = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &i);
    return (uint32)i;
}

// Accepts three layouts: a depth texture alone, a colour texture with a depth render buffer, and a
// colour texture with a depth texture. Colour without depth is refused. The previous binding is
// restored on every path after the new object is bound.
bool GFXDevice::CreateFramebufferObject_GLES(const AttachmentInfo& oColor, const AttachmentInfo& oDepth,
                                             bool bFramebufferKind, uint32* pFramebuffer)
{
    if (!pFramebuffer) return false;
    *pFramebuffer = 0;
    const GLES::FramebufferFunctions* pFB = GLES::GetFramebufferFunctions();
    if (!bFramebufferObjects || !pFB) return false;
    if (!oColor.bPresent && !oDepth.bPresent) return false;
    // A render-to-framebuffer object is a colour texture with a depth render
    // buffer, nothing else.
    if (bFramebufferKind && (!oColor.bPresent || oColor.iUsage != kUsageRenderTexture || !oDepth.bPresent ||
                             oDepth.iUsage != kUsageRenderBuffer))
        return false;

    const uint32 iSaved = SaveFramebufferBinding_GLES();
    GLuint iName = 0;
    pFB->GenFramebuffers(1, &iName);
    if (iName == 0) return false;
    pFB->BindFramebuffer(GL_FRAMEBUFFER_OES, iName);

    bool bAttached = true;
    // Depth alone must be a texture, since a render buffer could not be sampled afterwards.
    if (!oColor.bPresent)
    {
        if (oDepth.iUsage == kUsageRenderTexture)
            pFB->FramebufferTexture2D(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_TEXTURE_2D, oDepth.iName, 0);
        else
            bAttached = false;
    }
    else if (!oDepth.bPresent || oColor.iUsage != kUsageRenderTexture)
    {
        bAttached = false;
    }
    else
    {
        pFB->FramebufferTexture2D(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, oColor.iName, 0);
        if (oDepth.iUsage == kUsageRenderBuffer)
            pFB->FramebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                         oDepth.iName);
        else if (oDepth.iUsage == kUsageRenderTexture)
            pFB->FramebufferTexture2D(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_TEXTURE_2D, oDepth.iName, 0);
        else
            bAttached = false;
    }
    // The old framebuffer is bound again before the new one is deleted, because deleting the bound
    // object would make GL fall back to framebuffer 0.
    if (!bAttached)
    {
        pFB->BindFramebuffer(GL_FRAMEBUFFER_OES, iSaved);
        pFB->DeleteFramebuffers(1, &iName);
        return false;
    }

    // Completeness must be tested before the saved binding returns, or the status would describe
    // the wrong framebuffer.
    const bool bComplete = CHECK_FRAMEBUFFER_STATUS();
    pFB->BindFramebuffer(GL_FRAMEBUFFER_OES, iSaved);
    if (!bComplete)
    {
        pFB->DeleteFramebuffers(1, &iName);
        return false;
    }
    *pFramebuffer = iName;
    // The record keeps the caller's address, not the name stored there. The kind selects the
    // table, and enabling and destroying must use the same kind to find the record.
    const FBOData oData = {oColor.pTexture, oDepth.pTexture, pFramebuffer};
    (bFramebufferKind ? oFramebufferObjects : oTextureObjects).Add(FramebufferKey(iName), oData);
    return true;
}

// Each kind has its own saved and current fields, so a render-to-texture object can be enabled
// inside a render-to-framebuffer one. With 5 bound, enabling texture object 7 saves 5 where the
// binding can be queried, and disabling 7 binds 5 again.
bool GFXDevice::EnableFramebufferObject_GLES(bool bFramebufferKind, uint32 iFramebuffer)
{
    if (iFramebuffer == 0) return false;
    // The screen-sized object cannot replace a bound render-to-texture one.
    if (bFramebufferKind && (iTextureFramebufferCurrent != 0 || pTextureObjectColor || pTextureObjectDepth))
        return false;
    const GLES::FramebufferFunctions* pFB = GLES::GetFramebufferFunctions();
    if (!pFB) return false;
    PointerHashTable<FBOData>& oTable = bFramebufferKind ? oFramebufferObjects : oTextureObjects;
    uint32 i = 0;
    // Only names recorded under this kind are accepted. The lookup comes before any bind, so an
    // unknown name changes nothing.
    if (!oTable.SearchIndex(FramebufferKey(iFramebuffer), i)) return false;
    const FBOData& o = oTable.GetAt(i);
    (bFramebufferKind ? iFramebufferSaved : iTextureFramebufferSaved) = SaveFramebufferBinding_GLES();
    // The binding has to be saved before this call; in the other order iFramebuffer itself would
    // be saved and later restored.
    pFB->BindFramebuffer(GL_FRAMEBUFFER_OES, iFramebuffer);
    (bFramebufferKind ? iFramebufferCurrent : iTextureFramebufferCurrent) = iFramebuffer;
    (bFramebufferKind ? pFramebufferObjectColor : pTextureObjectColor) = o.pColor;
    (bFramebufferKind ? pFramebufferObjectDepth : pTextureObjectDepth) = o.pDepth;
    return true;
}

bool GFXDevice::DisableFramebufferObject_GLES(bool bFramebufferKind)
{
    uint32& iSaved = bFramebufferKind ? iFramebufferSaved : iTextureFramebufferSaved;
    uint32& iCurrent = bFramebufferKind ? iFramebufferCurrent : iTextureFramebufferCurrent;
    const GLES::FramebufferFunctions* pFB = GLES::GetFramebufferFunctions();
    // Without a current object of this kind GL is left alone, so an unmatched disable only clears
    // fields and still returns true.
    if (bFramebufferObjects && pFB && iCurrent != 0)
    {
        pFB->BindFramebuffer(GL_FRAMEBUFFER_OES, iSaved);
        iSaved = 0;
    }
    iCurrent = 0;
    (bFramebufferKind ? pFramebufferObjectColor : pTextureObjectColor) = nullptr;
    (bFramebufferKind ? pFramebufferObjectDepth : pTextureObjectDepth) = nullptr;
    return true;
}

// Deletes the GL object and drops its record, but leaves the saved and current fields alone.
// Disable the object before destroying it.
void GFXDevice::DestroyFramebufferObject_GLES(bool bFramebufferKind, uint32* pFramebuffer)
{
    if (!pFramebuffer || *pFramebuffer == 0) return;
    const GLuint iName = *pFramebuffer;
    if (const GLES::FramebufferFunctions* pFB = GLES::GetFramebufferFunctions()) pFB->DeleteFramebuffers(1, &iName);
    (bFramebufferKind ? oFramebufferObjects : oTextureObjects).Remove(FramebufferKey(iName));
    *pFramebuffer = 0;
}

// The wrappers from here on only fix the kind: true selects the render-to-framebuffer fields and
// table, false the render-to-texture ones.
bool GFXDevice::EnableRenderToFramebuffer_GLES(uint32 iFramebuffer)
{
    return EnableFramebufferObject_GLES(true, iFramebuffer);
}

bool GFXDevice::DisableRenderToFramebuffer_GLES()
{
    return DisableFramebufferObject_GLES(true);
}

bool GFXDevice::EnableRenderToTexture_GLES(uint32 iFramebuffer)
{
    return EnableFramebufferObject_GLES(false, iFramebuffer);
}

bool GFXDevice::DisableRenderToTexture_GLES()
{
    return DisableFramebufferObject_GLES(false);
}

void GFXDevice::DestroyRenderToTextureObject_GLES(uint32* pFramebuffer)
{
    DestroyFramebufferObject_GLES(false, pFramebuffer);
}

void GFXDevice::DestroyRenderToFramebufferObject_GLES(uint32* pFramebuffer)
{
    DestroyFramebufferObject_GLES(true, pFramebuffer);
}

} // namespace EngineCore
} // namespace Torvane
