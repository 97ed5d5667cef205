//------------------------------------------------------------------------------
// The versions of a driver this platform lacks: every operation is empty and
// answers failure (false, null or nothing). One line per family in each
// driver's folder instantiates them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

// Stamps out stub member definitions for one driver by pasting its tag D onto each method name, so
// D = GL yields GFXDevice::Init_GL, with the larger macros below following the same pattern.
// Expand them inside Torvane::EngineCore, where the unqualified class names resolve. These are
// ordinary non-inline definitions, so each may be expanded for a given D in just one source file,
// or the linker meets duplicates. The signatures must match the class declarations exactly, so a
// changed parameter list there has to be repeated here. This start-up part stands apart so that a
// driver can take these three stubs without the rest.
#define QEL_GFX_EMPTY_DRIVER_INIT(D)                                                                         \
    bool GFXDevice::Init_##D(uint16, uint16, uint16, uint16, bool, bool, uint8, bool, void*, bool, bool)     \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::Shutdown_##D()                                                                           \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    GFXRenderTarget* GFXDevice::CreateWindowRenderTarget_##D(uint16, uint16, uint16, uint16, bool, bool,     \
                                                             uint8, void*, bool)                             \
    {                                                                                                        \
        return nullptr;                                                                                      \
    }

// Already expands QEL_GFX_EMPTY_DRIVER_INIT(D), so using both for one D defines the three start-up
// methods twice. The Create stubs return false without writing to their uint32* outputs, and the
// Destroy stubs leave the handles as they were, so a caller must go by the result and not by the
// handle. The void stubs give no sign that nothing happened. Creating and destroying
// render-to-texture and framebuffer objects is left to the two macros below, because there the
// handle may be zeroed depending on the driver. Inside the body use no // comment: the trailing
// backslash would carry it over the lines that follow.
#define QEL_GFX_EMPTY_DRIVER(D)                                                                              \
    QEL_GFX_EMPTY_DRIVER_INIT(D)                                                                             \
    bool GFXDevice::SetSwapInterval_##D(uint8)                                                               \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::HandleGraphicContextLoss_##D()                                                           \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DrawPrimitives_##D() {}                                                                  \
    bool GFXDevice::EnableRenderToFramebuffer_##D(uint32)                                                    \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::DisableRenderToFramebuffer_##D()                                                         \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::EnableRenderToTexture_##D(uint32)                                                        \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::DisableRenderToTexture_##D()                                                             \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::CreateHardwareVertexBuffer_##D(uint32*, uint32, uint32, uint32, uint32)                  \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::UpdateHardwareVertexBuffer_##D(uint32, uint32, uint32, const void*, uint32)              \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyHardwareVertexBuffer_##D(uint32*) {}                                              \
    bool GFXDevice::CreateHardwareIndexBuffer_##D(uint32*, uint32, uint32, uint32, uint32)                   \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::UpdateHardwareIndexBuffer_##D(uint32, uint32, uint32, const void*, uint32)               \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyHardwareIndexBuffer_##D(uint32*) {}                                               \
    bool GFXDevice::CreateHardwareRenderBuffer_##D(uint32*, uint32, uint32, uint32, uint32*)                 \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyHardwareRenderBuffer_##D(uint32*, uint32*) {}                                     \
    bool GFXDevice::CreateHardwareTexture2D_##D(uint32*, uint32, uint32, uint32, uint32, uint32, uint32,     \
                                                const void*, uint32, uint32*, uint32*, uint32)               \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDevice::UpdateHardwareTexture2D_##D(uint32, uint32, uint32, uint32, uint32, uint32, uint32,      \
                                                const void*, uint32, uint32, uint32)                         \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyHardwareTexture2D_##D(uint32*, uint32*, uint32*) {}                               \
    bool GFXDeviceContext::SetCurrent_##D(GFXDeviceContext*)                                                 \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDeviceContext::BeginScene_##D()                                                                  \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    bool GFXDeviceContext::EndScene_##D()                                                                    \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDeviceContext::Clear_##D(bool, bool, bool, GFXColor, bool, bool, bool, bool) {}                  \
    void GFXDeviceContext::Swap_##D() {}                                                                     \
    void GFXDeviceContext::Flush_##D(bool) {}                                                                \
    void GFXDeviceContext::ApplyChanges_##D() {}                                                             \
    void GFXDeviceContext::DrawPrimitive_##D(uint32, uint32, uint32) {}                                      \
    void GFXDeviceContext::DrawIndexedPrimitivePointer_##D(uint32, uint32, uint32, uint32, const void*,      \
                                                           uint32, uint32)                                   \
    {                                                                                                        \
    }                                                                                                        \
    void GFXDeviceContext::DrawIndexedPrimitiveBuffer_##D(uint32, uint32, uint32, uint32, uint32, uint32,    \
                                                          uint32)                                            \
    {                                                                                                        \
    }                                                                                                        \
    void GFXDeviceContext::SetupStreams_##D() {}                                                             \
    void GFXDeviceContext::CloseStreams_##D() {}                                                             \
    void GFXDeviceContext::SetupShaders_##D() {}                                                             \
    void GFXDeviceContext::CloseShaders_##D() {}                                                             \
    bool GFXRenderTarget::CopyToPixelBuffer_##D(GFXPixelBuffer*, uint16, uint16, uint16, uint16)             \
    {                                                                                                        \
        return false;                                                                                        \
    }

// Render-to-texture objects. GL and GLES2 write 0 into the caller's handle
// variable; D3D and PSGL leave it alone.
#define QEL_GFX_EMPTY_TEXTURE_OBJECTS(D, ZeroHandle)                                                         \
    bool GFXDevice::CreateRenderToTextureObject_##D(GFXTexture*, GFXTexture*, uint32* pFramebuffer)          \
    {                                                                                                        \
        if (ZeroHandle && pFramebuffer) *pFramebuffer = 0;                                                   \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyRenderToTextureObject_##D(uint32* pFramebuffer)                                   \
    {                                                                                                        \
        if (ZeroHandle && pFramebuffer) *pFramebuffer = 0;                                                   \
    }

// Render-to-framebuffer objects, the same way.
#define QEL_GFX_EMPTY_FRAMEBUFFER_OBJECTS(D, ZeroHandle)                                                     \
    bool GFXDevice::CreateRenderToFramebufferObject_##D(GFXTexture*, GFXTexture*, uint32* pFramebuffer)      \
    {                                                                                                        \
        if (ZeroHandle && pFramebuffer) *pFramebuffer = 0;                                                   \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDevice::DestroyRenderToFramebufferObject_##D(uint32* pFramebuffer)                               \
    {                                                                                                        \
        if (ZeroHandle && pFramebuffer) *pFramebuffer = 0;                                                   \
    }
