//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device: start-up probe and report, the window
// render target, shut-down.
//
// The program makes the GL context before the device starts (an EGL context
// on the SDL window, or an offscreen one in tests); the back end only wraps
// the context current on this thread.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kSeparator = "--------------------------------------------";
const int32 kLog = Log::kCategoryRendering;

const char* GetGLString(GLenum eName)
{
    const char* p = reinterpret_cast<const char*>(glGetString(eName));
    return p ? p : "";
}

// The name anywhere in the extension list, as a substring.
bool IsGLESExtensionSupported(const char* pName)
{
    const char* pList = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return pList && pName && strstr(pList, pName) != nullptr;
}

uint32 GetGLInteger(GLenum eName)
{
    GLint i = 0;
    glGetIntegerv(eName, &i);
    return i > 0 ? (uint32)i : 0;
}

uint32 VendorCode(const char* pVendor)
{
    if (strstr(pVendor, "NVIDIA")) return 7;
    if (strstr(pVendor, "ATI") || strstr(pVendor, "AMD") || strstr(pVendor, "Qualcomm")) return 2;
    if (strstr(pVendor, "Imagination")) return 10;
    if (strstr(pVendor, "Samsung")) return 12;
    if (strstr(pVendor, "Broadcom")) return 13;
    return 0;
}

void CopyName(char aOut[64], const char* pText)
{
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
        const size_t n = pEnd ? (size_t)(pEnd - p) : strlen(p);
        if (n >= 1 && n <= 127) Log::MessageF(kLog, "    %.*s", (int)n, p);
        if (!pEnd) break;
        p = pEnd + 1;
    }
}
} // namespace

bool GFXDevice::Init_GLES(uint16, uint16, uint16, uint16, bool, bool, uint8, bool, void*, bool, bool)
{
    Log::Message(kLog, kSeparator);
    // The window's target, current since its creation, is the default target.
    pMainRenderTarget = pRenderTarget;
    if (pMainRenderTarget) pMainRenderTarget->AddRef();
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
    iVendor = VendorCode(pVendor);
    CopyName(aRenderer, GetGLString(GL_RENDERER));
    Log::MessageF(kLog, "GPU Device : %s", aRenderer);
    CopyName(aVersion, GetGLString(GL_VERSION));
    Log::MessageF(kLog, "GPU Driver : %s", aVersion);
    iAPIVersion = strstr(aVersion, "1.0") ? 10 : 11;

    bFixedFunction = true;
    bTextureCombine = iAPIVersion > 10 || IsGLESExtensionSupported("GL_ARB_texture_env_combine");
    bCombineForStages = bCombineForColors = bTextureCombine;
    bVertexBuffers = bIndexBuffers = iAPIVersion > 10 || IsGLESExtensionSupported("GL_OES_vertex_buffer_object");
    bTextureMipmaps = true;
    bVendorIsNotNVIDIA = iVendor != 7;
    bVendorIsImagination = iVendor == 10;
    iColorFormat16 = 22;
    iColorFormat24 = 1;
    iColorFormat32 = 3;
    bFragmentConfigOption = bMeshInstanceOption = bShapeSortOption = bSoftwareSkinning = true;
    bTextureLODBias = IsGLESExtensionSupported("GL_EXT_texture_lod_bias");
    bTextureAnisotropic = IsGLESExtensionSupported("GL_EXT_texture_filter_anisotropic");
    bFramebufferObjects = IsGLESExtensionSupported("GL_OES_framebuffer_object");
    bVertexPrograms = bFragmentPrograms = false;
    bHardwareRendering = true;
    bSuspend = false;

    iMaxTextureUnits = GetGLInteger(GL_MAX_TEXTURE_UNITS);
    iMaxLights = GetGLInteger(GL_MAX_LIGHTS);
    iMaxTextureSize = GetGLInteger(GL_MAX_TEXTURE_SIZE);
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
    Log::Message(kLog, kSeparator);
    Log::Message(kLog, "GLES Extensions :");
    LogExtensions();
    Log::Message(kLog, kSeparator);

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_FOG_HINT, GL_FASTEST);

    bInitialized = true;
    return true;
}

bool GFXDevice::Shutdown_GLES()
{
    if (!bInitialized) return true;
    GFXDeviceContext::SetCurrent(nullptr);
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
    GFXDeviceContext::eDeviceDriver = kDriverGLES;
    pContext->iWidth = iWidth;
    pContext->iHeight = iHeight;
    pTarget->iPosX = iX;
    pTarget->iPosY = iY;
    pTarget->bFullScreen = bFullScreen;
    pTarget->bWindow = bWindow;

    if (!GFXDeviceContext::SetCurrent(pContext))
    {
        Log::Warning(kLog, "eglMakeCurrent failed");
        pTarget->Release();
        return nullptr;
    }
    Log::MessageF(kLog, "Window created : %dx%d", iWidth, iHeight);
    return pTarget;
}

// The interval is only stored by the device.
bool GFXDevice::SetSwapInterval_GLES(uint8)
{
    return true;
}

// The device rebuilds what it owns; the back end has nothing of its own.
bool GFXDevice::HandleGraphicContextLoss_GLES()
{
    return true;
}

} // namespace EngineCore
} // namespace Torvane
