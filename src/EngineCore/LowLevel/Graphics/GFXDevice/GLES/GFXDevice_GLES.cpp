//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device: start-up probe and report, the window
// render target, shut-down.
//
// The program makes the GL context before the device starts (an EGL context
// on the SDL window, or an offscreen one in tests); the back end only wraps
// the context current on this thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GFXDeviceGL_GLES.h"

#include <EGL/egl.h>

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace GLES
{

// Searches a space-separated list for a whole name. A hit counts only if it begins at the list's
// start or after a space, and ends at a space or the terminator.
bool IsExtensionListed(const char* pList, const char* pName)
{
    // An empty name has to be refused: strstr would match it at every position and the loop would
    // advance by 0 characters. A null list, as glGetString gives on failure, simply means not
    // listed.
    if (!pList || !pName || !*pName) return false;
    const size_t n = strlen(pName);
    // Skipping the full length after a partial hit loses nothing: names hold no spaces, so no
    // whole entry can begin inside the characters just matched.
    for (const char* p = pList; (p = strstr(p, pName)) != nullptr; p += n)
    {
        // The first test also protects the second, since p[-1] lies before the string when the hit
        // is at its start.
        const bool bStarts = p == pList || p[-1] == ' ';
        const bool bEnds = p[n] == 0 || p[n] == ' ';
        if (bStarts && bEnds) return true;
    }
    return false;
}

// Fetches the framebuffer entry points on the first call and hands out the same static table
// afterwards, or null if even one is missing. EGL may return an address for a function the driver
// does not support, so Init_GLES checks the extension string as well.
const FramebufferFunctions* GetFramebufferFunctions()
{
    static FramebufferFunctions oFunctions;
    // A failed lookup is remembered too and is not tried again for the life of the process.
    static int iState = 0; // 0 not looked up, 1 present, 2 missing
    if (iState == 0)
    {
// Fills one field, taking the cast from the field's own type so that the table's declaration stays
// the single place for signatures.
#define QEL_GLES_ENTRY(Field, Name)                                                                          \
    oFunctions.Field = reinterpret_cast<decltype(oFunctions.Field)>(eglGetProcAddress(Name));
        QEL_GLES_ENTRY(GenFramebuffers, "glGenFramebuffersOES")
        QEL_GLES_ENTRY(DeleteFramebuffers, "glDeleteFramebuffersOES")
        QEL_GLES_ENTRY(BindFramebuffer, "glBindFramebufferOES")
        QEL_GLES_ENTRY(FramebufferTexture2D, "glFramebufferTexture2DOES")
        QEL_GLES_ENTRY(FramebufferRenderbuffer, "glFramebufferRenderbufferOES")
        QEL_GLES_ENTRY(CheckFramebufferStatus, "glCheckFramebufferStatusOES")
        QEL_GLES_ENTRY(GenRenderbuffers, "glGenRenderbuffersOES")
        QEL_GLES_ENTRY(DeleteRenderbuffers, "glDeleteRenderbuffersOES")
        QEL_GLES_ENTRY(BindRenderbuffer, "glBindRenderbufferOES")
        QEL_GLES_ENTRY(RenderbufferStorage, "glRenderbufferStorageOES")
#undef QEL_GLES_ENTRY
        const bool bAll = oFunctions.GenFramebuffers && oFunctions.DeleteFramebuffers &&
                          oFunctions.BindFramebuffer && oFunctions.FramebufferTexture2D &&
                          oFunctions.FramebufferRenderbuffer && oFunctions.CheckFramebufferStatus &&
                          oFunctions.GenRenderbuffers && oFunctions.DeleteRenderbuffers &&
                          oFunctions.BindRenderbuffer && oFunctions.RenderbufferStorage;
        // All or nothing: callers test the table for null once and then call any entry without
        // checking it.
        iState = bAll ? 1 : 2;
    }
    return iState == 1 ? &oFunctions : nullptr;
}

// Maps the driver's vendor string to the code that Init_GLES bases its vendor choices on, with 0
// for an unknown vendor. The search is case-sensitive, which matters for the short names:
// "Imagination Technologies" contains "ati" but not "ATI", so it gets 10.
uint32 VendorCode(const char* pVendor)
{
    if (strstr(pVendor, "NVIDIA")) return 7;
    if (strstr(pVendor, "ATI") || strstr(pVendor, "AMD") || strstr(pVendor, "Qualcomm")) return 2;
    if (strstr(pVendor, "Imagination")) return 10;
    if (strstr(pVendor, "Samsung")) return 12;
    if (strstr(pVendor, "Broadcom")) return 13;
    return 0;
}

// 10 only when the version token says "OpenGL ES-CM 1.0" (or the CL
// profile): a "1.0" elsewhere in the string, a driver's own version for one,
// says nothing about the API.
uint32 VersionCode(const char* pVersion)
{
    static const char* const aTokens[] = {"OpenGL ES-CM ", "OpenGL ES-CL "};
    for (const char* pToken : aTokens)
    {
        const char* p = strstr(pVersion, pToken);
        if (!p) continue;
        p += strlen(pToken);
        // "OpenGL ES-CM 1.0" gives 10 and "OpenGL ES-CM 1.1" gives 11. The check on the fourth
        // character keeps something like "1.05" from passing as 1.0. A short string stops at its
        // terminator, because each comparison runs only if the one before it held.
        if (p[0] == '1' && p[1] == '.' && p[2] == '0' && (p[3] < '0' || p[3] > '9')) return 10;
        return 11;
    }
    // An empty or unfamiliar string counts as 1.1, so the features tied to that version are then
    // assumed without an extension check.
    return 11;
}

} // namespace GLES

namespace
{
const char* const kSeparator = "--------------------------------------------";
const int32 kLog = Log::kCategoryRendering;

const char* GetGLString(GLenum eName)
{
    // glGetString returns null on failure. An empty string lets the strstr, strncpy and logging
    // calls run without null checks of their own.
    const char* p = reinterpret_cast<const char*>(glGetString(eName));
    return p ? p : "";
}

// Whole names only: "GL_OES_texture_npot" must not be found inside
// "GL_OES_texture_npot_2D".
bool IsGLESExtensionSupported(const char* pName)
{
    return GLES::IsExtensionListed(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), pName);
}

// Reads one integer limit. A query that GL rejects does not write to i, so it reads as 0, and
// negative answers are clamped to 0 as well.
uint32 GetGLInteger(GLenum eName)
{
    GLint i = 0;
    glGetIntegerv(eName, &i);
    return i > 0 ? (uint32)i : 0;
}

void CopyName(char aOut[64], const char* pText)
{
    // strncpy writes no terminator when the text has 63 characters or more, so the last byte is
    // set by hand. Longer driver strings are cut to 63 characters.
    strncpy(aOut, pText, 63);
    aOut[63] = 0;
}

// Each token of 1 to 127 characters on a line of its own.
void LogExtensions()
{
    const char* p = GetGLString(GL_EXTENSIONS);
    while (*p)
    {
        const char* pEnd = strchr(p, ' ');
        // The last token has no space after it and runs to the terminator. Two spaces in a row
        // give a length of 0, which the next line skips.
        const size_t n = pEnd ? (size_t)(pEnd - p) : strlen(p);
        // The token is not terminated inside the driver's string, so its length is passed as the
        // precision.
        if (n >= 1 && n <= 127) Log::MessageF(kLog, "    %.*s", (int)n, p);
        if (!pEnd) break;
        p = pEnd + 1;
    }
}
} // namespace

// Expects a current GL context and the window's render target already in pRenderTarget. It probes
// and logs the driver first, since the capability flags steer the creation of textures and
// buffers, and makes the device's own resources last.
bool GFXDevice::Init_GLES(uint16, uint16, uint16, uint16, bool, bool, uint8, bool, void*, bool, bool)
{
    Log::Message(kLog, kSeparator);
    // The window's target, current since its creation, is the default target.
    pMainRenderTarget = pRenderTarget;
    // The current and the default target are the same object at this point, and each pointer holds
    // a reference. Shutdown_GLES releases both.
    if (pMainRenderTarget) pMainRenderTarget->AddRef();
    // Must come before the probe. Values set below only under a condition, such as iMaxAnisotropy
    // and fMaxMipmapBias, otherwise keep what this call leaves in them.
    ClearCapabilities();

    iRedBits = (uint8)GetGLInteger(GL_RED_BITS);
    iGreenBits = (uint8)GetGLInteger(GL_GREEN_BITS);
    iBlueBits = (uint8)GetGLInteger(GL_BLUE_BITS);
    iAlphaBits = (uint8)GetGLInteger(GL_ALPHA_BITS);
    iDepthBits = (uint8)GetGLInteger(GL_DEPTH_BITS);
    iStencilBits = (uint8)GetGLInteger(GL_STENCIL_BITS);
    Log::MessageF(kLog, "Surface R bits : %d", iRedBits);
    Log::MessageF(kLog, "Surface G bits : %d", iGreenBits);
    Log::MessageF(kLog, "Surface B bits : %d", iBlueBits);
    Log::MessageF(kLog, "Surface A bits : %d", iAlphaBits);
    Log::MessageF(kLog, "Surface Z bits : %d", iDepthBits);
    Log::MessageF(kLog, "Surface S bits : %d", iStencilBits);

    Log::Message(kLog, kSeparator);
    const char* pVendor = GetGLString(GL_VENDOR);
    Log::MessageF(kLog, "GPU Vendor : %s", pVendor);
    // Has to be known before the flags below, because the dynamic buffer decision depends on it.
    iVendor = GLES::VendorCode(pVendor);
    CopyName(aRenderer, GetGLString(GL_RENDERER));
    Log::MessageF(kLog, "GPU Device : %s", aRenderer);
    const char* pVersion = GetGLString(GL_VERSION);
    CopyName(aVersion, pVersion);
    Log::MessageF(kLog, "GPU Driver : %s", aVersion);
    // Parsed from the driver's full string, not from the copy in aVersion, which may have been
    // cut.
    iAPIVersion = GLES::VersionCode(pVersion);

    bFixedFunction = true;
    // Texture combining and buffer objects are core in OpenGL ES 1.1, so an extension is asked for
    // only when the version code is 10.
    bTextureCombine = iAPIVersion > 10 || IsGLESExtensionSupported("GL_ARB_texture_env_combine");
    bCombineForStages = bCombineForColors = bTextureCombine;
    bVertexBuffers = bIndexBuffers = iAPIVersion > 10 || IsGLESExtensionSupported("GL_OES_vertex_buffer_object");
    // Vendor 7 with buffer support gets dynamic buffer objects. Vendor 2 with the same support
    // gets static ones only, and CreateHardwareVertexBuffer_GLES then returns false for usage 1.
    bDynamicVertexBuffers = bDynamicIndexBuffers = bVertexBuffers && (iVendor == 7 || iVendor == 13);
    bTextureS3TC = IsGLESExtensionSupported("GL_EXT_texture_compression_s3tc");
    bTexturePVRTC = IsGLESExtensionSupported("GL_IMG_texture_compression_pvrtc");
    bTextureETC1 = IsGLESExtensionSupported("GL_OES_compressed_ETC1_RGB8_texture");
    bTexturePaletted = IsGLESExtensionSupported("GL_OES_compressed_paletted_texture");
    bTextureBGRA = IsGLESExtensionSupported("GL_EXT_texture_format_BGRA8888") ||
                   IsGLESExtensionSupported("GL_IMG_texture_format_BGRA8888");
    bTextureMirroredRepeat = IsGLESExtensionSupported("GL_OES_texture_mirrored_repeat") ||
                             IsGLESExtensionSupported("GL_ARB_texture_mirrored_repeat");
    bTextureMipmaps = true;
    bTextureLODBias = IsGLESExtensionSupported("GL_EXT_texture_lod_bias");
    bTextureCrossbar = IsGLESExtensionSupported("GL_OES_texture_env_crossbar");
    bTextureAnisotropic = IsGLESExtensionSupported("GL_EXT_texture_filter_anisotropic");
    // The second extension permits only edge clamping and no mipmaps. CreateHardwareTexture2D_GLES
    // keeps to that by cutting such textures to one level and clamping them.
    bTextureNPOT = IsGLESExtensionSupported("GL_OES_texture_npot") ||
                   IsGLESExtensionSupported("GL_APPLE_texture_2D_limited_npot");
    bDepthTextures = IsGLESExtensionSupported("GL_OES_depth_texture");
    // The extension is only usable when its entry points can be fetched.
    bFramebufferObjects = IsGLESExtensionSupported("GL_OES_framebuffer_object") && GLES::GetFramebufferFunctions();
    // Relies on iAPIVersion and aRenderer, both filled in above.
    bNoTrilinearTextFiltering = iAPIVersion == 10 || strstr(aRenderer, "MBX") != nullptr;
    bVendorIsImagination = iVendor == 10;
    bVendorIsNotNVIDIA = iVendor != 7;
    bPlatformTextureOption = SystemUtils::GetType() == 10 || SystemUtils::GetType() == 6;
    // With this flag off, SaveFramebufferBinding_GLES returns 0 without asking GL, and leaving a
    // framebuffer object binds framebuffer 0.
    bQueryFramebufferBinding = SystemUtils::GetType() != 10;
    // These are rows of kTextureFormats: 22 is 5-6-5 RGB in 2 bytes, 1 is RGB in 3 and 3 is RGBA
    // in 4.
    iColorFormat16 = 22;
    iColorFormat24 = 1;
    iColorFormat32 = 3;
    bFragmentConfigOption = bMeshInstanceOption = bShapeSortOption = bSoftwareSkinning = true;
    bVertexPrograms = bFragmentPrograms = false;
    bHardwareRendering = true;
    bSuspend = false;
    // Render maps draw through framebuffer objects or by copy: always
    // possible, right side up, without touching the frame buffer's colour.
    bRenderToTexture = true;
    bRenderToTextureFlipped = false;
    bSaveColorAroundOffscreen = false;

    iMaxTextureUnits = GetGLInteger(GL_MAX_TEXTURE_UNITS);
    iMaxLights = GetGLInteger(GL_MAX_LIGHTS);
    // If this query fails the limit is 0, and CreateHardwareTexture2D_GLES then refuses every
    // size.
    iMaxTextureSize = GetGLInteger(GL_MAX_TEXTURE_SIZE);
    GLfloat aRange[2] = {0.0f, 0.0f};
    glGetFloatv(GL_POINT_SIZE_MAX, aRange);
    iMaxPointSize = Math::ToUInt32(aRange[0]);
    // Cleared again so that a rejected line width query reports 0 and not the point size left from
    // the query before.
    aRange[0] = aRange[1] = 0.0f;
    glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, aRange);
    fMinLineWidth = aRange[0];
    fMaxLineWidth = aRange[1];
    // The enum exists only with its extension; without it GL would raise an error. The LOD bias
    // query below is guarded for the same reason.
    if (bTextureAnisotropic) iMaxAnisotropy = GetGLInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    if (bTextureLODBias)
    {
        GLfloat f = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS_EXT, &f);
        fMaxMipmapBias = f;
    }

    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "GPU Max Texture Units............... : %d", (int)iMaxTextureUnits);
    Log::MessageF(kLog, "GPU Max Hardware Lights............. : %d", (int)iMaxLights);
    Log::Message(kLog, kSeparator);
    Log::MessageF(kLog, "GPU Max Texture Size................ : %d", (int)iMaxTextureSize);
    Log::MessageF(kLog, "GPU Max Texture Anisotropy.......... : %d", (int)iMaxAnisotropy);
    Log::MessageF(kLog, "GPU Max Texture Mipmap Bias......... : %.2f", (double)fMaxMipmapBias);
    Log::MessageF(kLog, "GPU Max Point Size.................. : %d", (int)iMaxPointSize);
    Log::MessageF(kLog, "GPU Min Line Width.................. : %.2f", (double)fMinLineWidth);
    Log::MessageF(kLog, "GPU Max Line Width.................. : %.2f", (double)fMaxLineWidth);
    Log::MessageF(kLog, "GPU Max Elements Vertices........... : %d", (int)iMaxVertices);
    Log::MessageF(kLog, "GPU Max Elements Indices............ : %d", (int)iMaxIndices);
    Log::Message(kLog, kSeparator);
    Log::Message(kLog, "GLES Extensions :");
    LogExtensions();
    Log::Message(kLog, kSeparator);

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_FOG_HINT, GL_FASTEST);
    // Texture rows are packed: RGB and 5-6-5 rows whose byte width is not a
    // multiple of 4 would otherwise be read skewed and past their data.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A new GL context: nothing of what was sent to another holds.
    GLES::ForgetSentState();

    // Set before the three creations below, because vertex and index buffer creation is refused
    // while it is false.
    bInitialized = true;
    // Each result is stored before they are combined, so a failure of one does not skip the
    // others. If Init_GLES returns false, bInitialized is still true and Shutdown_GLES can release
    // the targets.
    const bool bTexture = CreateDummyTexture();
    const bool bMaterial = CreateDummyMaterial();
    const bool bQuad = Create2DQuadBuffer();
    return bTexture && bMaterial && bQuad;
}

bool GFXDevice::Shutdown_GLES()
{
    // Makes a repeated call, or one without a successful start, a harmless success.
    if (!bInitialized) return true;
    // The context hangs off the render target, so it stops being current before the target is
    // released.
    GFXDeviceContext::SetCurrent(nullptr);
    // Drops the two references separately: this one for the current target, the next for the one
    // Init_GLES added. Clearing the pointers keeps a later call from releasing them twice.
    if (pRenderTarget)
    {
        Log::Message(kLog, "Releasing current render target...");
        pRenderTarget->Release();
        pRenderTarget = nullptr;
    }
    if (pMainRenderTarget)
    {
        Log::Message(kLog, "Releasing default render target...");
        pMainRenderTarget->Release();
        pMainRenderTarget = nullptr;
    }
    bInitialized = false;
    Log::Message(kLog, "Graphic device shut down...");
    return true;
}

// Builds a render target with a context that wraps the GL context already current. pWindow is only
// tested for null, and the window itself is neither used nor stored. Each failure after the first
// allocation releases the target and returns null.
GFXRenderTarget* GFXDevice::CreateWindowRenderTarget_GLES(uint16 iX, uint16 iY, uint16 iWidth, uint16 iHeight,
                                                          bool bFullScreen, bool bWindow, uint8,
                                                          void* pWindow, bool)
{
    if (!pWindow) return nullptr;
    GFXRenderTarget* pTarget = nullptr;
    if (!QEL_ALLOC(pTarget, true, 0)) return nullptr;
    if (!QEL_ALLOC(pTarget->pContext, true, 0))
    {
        pTarget->Release();
        return nullptr;
    }
    GFXDeviceContext* pContext = pTarget->pContext;
    pContext->pDevice = this;
    // A static member: the driver choice applies to the class as a whole, not to this context
    // alone.
    GFXDeviceContext::eDeviceDriver = kDriverGLES;
    pContext->iWidth = iWidth;
    pContext->iHeight = iHeight;
    pTarget->iPosX = iX;
    pTarget->iPosY = iY;
    pTarget->bFullScreen = bFullScreen;
    pTarget->bWindow = bWindow;

    // The new context is made current here and stays so on success, which is what lets Init_GLES
    // query the driver afterwards.
    if (!GFXDeviceContext::SetCurrent(pContext))
    {
        Log::Warning(kLog, "eglMakeCurrent failed");
        pTarget->Release();
        return nullptr;
    }
    Log::MessageF(kLog, "Window created : %dx%d", iWidth, iHeight);
    return pTarget;
}

//------------------------------------------------------------------------------
// The device draw: the current sources with the current primitive type.
//------------------------------------------------------------------------------
namespace
{
// The vertex range a drawing mode keeps in its shared buffer.
void GetRange(const GFXDevice::DynamicBuffer& o, uint32& iFirst, uint32& iCount)
{
    iFirst = o.iRangeStart;
    // The comparison keeps the unsigned subtraction from wrapping. A start of 12 and a next free
    // of 20 give 8 vertices, while a next free at or below 12 gives 0.
    iCount = o.iNextFree > o.iRangeStart ? o.iNextFree - o.iRangeStart : 0;
}

// Indexed by ePrimitiveType. Both draw functions reject values of 5 and above before reading it,
// so those checks must follow the length of this table.
const uint32 aPrimitives[5] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_STRIP};
} // namespace

// Picks the smaller of the active and the shadow count during the shadow pass. With 300 active and
// 120 shadow indices it returns 120 in shadow and 300 otherwise. Callers must have checked
// pIndexSource.
uint32 GFXDevice::GetIndexedDrawCount_GLES() const
{
    const uint32 iCount = pIndexSource->GetActiveCount();
    return bInShadow && pIndexSource->GetShadowCount() < iCount ? pIndexSource->GetShadowCount() : iCount;
}

// The full repeat restores the last draw's per-draw flags, requests the
// culling, colour material and matrices, applies and draws, then clears the
// flags and requests colour material off. Here the flags stay clear as the
// last draw's cleanup left them: nothing reads them before the next cleanup
// when only the matrices are sent, and the culling and colour material
// requests would be the applied ones.
bool GFXDevice::DrawAgain_GLES(GFXDeviceContext& c)
{
    // The short path covers only indexed draws from a hardware buffer with 16-bit indices and no
    // per-draw vertex colours. Anything else returns false before the matrices are set up.
    if (aRepeatedPerDrawFlags[kPerDrawVertexColors] || !pVertexSource || !pIndexSource ||
        ePrimitiveType >= 5 || pIndexSource->GetIndexSize() != 2 || !pIndexSource->GetHardwareBuffer())
        return false;
    const ModelCulling o = GetModelCulling();
    const GFXDeviceContext::RenderState& a = c.oApplied;
    // Culling and normalizing are not requested again here, so the model's needs must already
    // equal what was last applied to the context.
    if (a.bCullFace != o.bCullFace || a.eCullFace != o.eCullFace || a.bNormalize != o.bNormalize)
        return false;
    SetupRS_Matrices();
    const uint32 iCount = GetIndexedDrawCount_GLES();
    // The counters move only after this succeeds, so a refused repeat adds nothing to the
    // statistics.
    if (!c.DrawIndexedPrimitiveBufferAgain_GLES(aPrimitives[ePrimitiveType], iCount, GL_UNSIGNED_SHORT,
                                                pIndexSource->GetHardwareBuffer()))
        return false;
    CountIndexedDraw(iCount);
    return true;
}

// Updates the frame statistics for an indexed draw. A draw of 36 indices from a source with 24
// vertices adds 1 call, 12 triangles and 24 vertices. It reads pVertexSource, which both callers
// have checked.
void GFXDevice::CountIndexedDraw(uint32 iCount)
{
    iDrawCalls++;
    iTriangles += iCount / 3;
    iVertices += pVertexSource->GetVertexCount();
}

void GFXDevice::DrawPrimitives_GLES()
{
    GFXDeviceContext* pContext = GFXDeviceContext::GetCurrent();
    if (!pContext) return;
    // Pending state is sent even when there turns out to be no vertex source to draw.
    pContext->ApplyChanges();
    if (!pVertexSource) return;

    if (ePrimitiveType >= 5)
    {
        Log::Warning(kLog, "Unknown Primitive Type");
        return;
    }
    const uint32 ePrimitive = aPrimitives[ePrimitiveType];

    if (pIndexSource)
    {
        // Both indexed calls below pass GL_UNSIGNED_SHORT, so indices of any other size would be
        // misread.
        if (pIndexSource->GetIndexSize() != 2)
        {
            Log::Warning(kLog, "Bad Index Size");
            return;
        }
        const uint32 iCount = GetIndexedDrawCount_GLES();
        // A buffer name of 0 means the index buffer has no GL object, as happens with dynamic
        // buffers on most vendor codes. The indices are then read from system memory.
        if (const uint32 iBuffer = pIndexSource->GetHardwareBuffer())
            pContext->DrawIndexedPrimitiveBuffer(ePrimitive, 0, iCount, GL_UNSIGNED_SHORT, iBuffer, 0, 0);
        else
            pContext->DrawIndexedPrimitivePointer(ePrimitive, 0, iCount, GL_UNSIGNED_SHORT,
                                                  pIndexSource->GetIndexData(), 0, 0);
        CountIndexedDraw(iCount);
        return;
    }

    // The device lowers a buffer's draw count for its immediate-mode drawing.
    uint32 iFirst = 0, iCount = pVertexSource->GetDrawCount();
    // The first match wins. In 2D the shared range applies only if the source is the 2D buffer
    // itself; the other modes go by their flag alone. With no match, drawing starts at vertex 0
    // and takes the source's own draw count.
    if (bIn2D && pVertexSource == o2DBuffer.pBuffer)
        GetRange(o2DBuffer, iFirst, iCount);
    else if (bInParticles)
        GetRange(oParticleBuffer, iFirst, iCount);
    else if (bInTrail)
        GetRange(oTrailBuffer, iFirst, iCount);
    else if (bInGrass)
        GetRange(oGrassBuffer, iFirst, iCount);
    else if (bInCurve)
        GetRange(oCurveBuffer, iFirst, iCount);
    pContext->DrawPrimitive(ePrimitive, iFirst, iCount);
    iDrawCalls++;
    // Without indices the vertices drawn are counted, not the size of the source: a range of 12
    // adds 4 triangles and 12 vertices.
    iTriangles += iCount / 3;
    iVertices += iCount;
}

// The interval is only stored by the device.
bool GFXDevice::SetSwapInterval_GLES(uint8)
{
    return true;
}

// The device rebuilds what it owns; the back end forgets what it sent.
bool GFXDevice::HandleGraphicContextLoss_GLES()
{
    // State remembered from the lost context would make later calls look redundant. The capability
    // flags and bInitialized are left as they are.
    GLES::ForgetSentState();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
