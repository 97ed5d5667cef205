//------------------------------------------------------------------------------
// The versions of a driver this platform lacks: every operation is empty and
// answers failure (false, null or nothing). One line in each driver's folder
// instantiates them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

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
    bool GFXDeviceContext::SetCurrent_##D(GFXDeviceContext*)                                                 \
    {                                                                                                        \
        return false;                                                                                        \
    }                                                                                                        \
    void GFXDeviceContext::Clear_##D(bool, bool, bool, GFXColor, bool, bool, bool, bool) {}                  \
    void GFXDeviceContext::Swap_##D() {}                                                                     \
    void GFXDeviceContext::Flush_##D(bool) {}                                                                \
    void GFXDeviceContext::ApplyChanges_##D() {}                                                             \
    bool GFXRenderTarget::CopyToPixelBuffer_##D(GFXPixelBuffer*, uint16, uint16, uint16, uint16)             \
    {                                                                                                        \
        return false;                                                                                        \
    }
