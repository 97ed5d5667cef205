//------------------------------------------------------------------------------
// OpenGL ES 1.1 back end of the device: hardware buffers, textures, render
// buffers, framebuffer objects and the device draw.
//
// No graphics resource of the engine creates hardware objects yet, so these
// versions refuse (false, nothing created) and leave the caller's handle
// variables as they are.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Torvane
{
namespace EngineCore
{

void GFXDevice::DrawPrimitives_GLES() {}

bool GFXDevice::EnableRenderToFramebuffer_GLES(uint32)
{
    return false;
}

bool GFXDevice::DisableRenderToFramebuffer_GLES()
{
    return false;
}

bool GFXDevice::EnableRenderToTexture_GLES(uint32)
{
    return false;
}

bool GFXDevice::DisableRenderToTexture_GLES()
{
    return false;
}

bool GFXDevice::CreateRenderToTextureObject_GLES(GFXTexture*, GFXTexture*, uint32*)
{
    return false;
}

void GFXDevice::DestroyRenderToTextureObject_GLES(uint32*) {}

bool GFXDevice::CreateRenderToFramebufferObject_GLES(GFXTexture*, GFXTexture*, uint32*)
{
    return false;
}

void GFXDevice::DestroyRenderToFramebufferObject_GLES(uint32*) {}

bool GFXDevice::CreateHardwareVertexBuffer_GLES(uint32*, uint32, uint32, uint32, uint32)
{
    return false;
}

bool GFXDevice::UpdateHardwareVertexBuffer_GLES(uint32, uint32, uint32, const void*, uint32)
{
    return false;
}

void GFXDevice::DestroyHardwareVertexBuffer_GLES(uint32*) {}

bool GFXDevice::CreateHardwareIndexBuffer_GLES(uint32*, uint32, uint32, uint32, uint32)
{
    return false;
}

bool GFXDevice::UpdateHardwareIndexBuffer_GLES(uint32, uint32, uint32, const void*, uint32)
{
    return false;
}

void GFXDevice::DestroyHardwareIndexBuffer_GLES(uint32*) {}

bool GFXDevice::CreateHardwareRenderBuffer_GLES(uint32*, uint32, uint32, uint32, uint32*)
{
    return false;
}

void GFXDevice::DestroyHardwareRenderBuffer_GLES(uint32*, uint32*) {}

bool GFXDevice::CreateHardwareTexture2D_GLES(uint32*, uint32, uint32, uint32, uint32, uint32, uint32, const void*,
                                             uint32, uint32*, uint32*, uint32)
{
    return false;
}

bool GFXDevice::UpdateHardwareTexture2D_GLES(uint32, uint32, uint32, uint32, uint32, uint32, uint32, const void*,
                                             uint32, uint32, uint32)
{
    return false;
}

void GFXDevice::DestroyHardwareTexture2D_GLES(uint32*, uint32*, uint32*) {}

} // namespace EngineCore
} // namespace Torvane
