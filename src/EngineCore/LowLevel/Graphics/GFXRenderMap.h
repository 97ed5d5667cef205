//------------------------------------------------------------------------------
// A texture a camera renders into: resource type 22 ("RenderMaps/", "rmp",
// version 1). The file stores the size the author wants; the runtime fits a
// square power-of-two colour texture, a depth texture and a render-to-texture
// object of the device to that wish and to the current frame buffer.
//
// rmp file after the shared header: flags (uint32), desired width (uint16),
// desired height (uint16).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;

class GFXRenderMap : public Resource
{
public:
    static const uint8 kFileVersion = 1;
    static const uint16 kDefaultSize = 256;

    GFXRenderMap();
    ~GFXRenderMap() override;

    // A new map with one reference; false with null when memory runs out.
    static bool Create(GFXRenderMap** ppMap);

    void Release() override;
    // A render map references nothing.
    bool SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool) override { return false; }
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // The wish; the textures follow at the next adjustment.
    void SetDesiredWidth(uint16 i) { iDesiredWidth = i; }
    void SetDesiredHeight(uint16 i) { iDesiredHeight = i; }
    uint16 GetDesiredWidth() const { return iDesiredWidth; }
    uint16 GetDesiredHeight() const { return iDesiredHeight; }
    uint32 GetFlags() const { return iMapFlags; }
    void SetFlags(uint32 i) { iMapFlags = i; }

    // Fits the textures to the frame buffer and the wish: each side rounded
    // down to a power of two, limited by the wish, then the smaller of both.
    bool AdjustSizeToFrameBuffer(uint16 iFrameBufferWidth, uint16 iFrameBufferHeight);
    bool AdjustSizeToDesiredSize() { return AdjustSizeToFrameBuffer(iDesiredWidth, iDesiredHeight); }

    GFXTexture* GetColorTexture() const { return pColorTexture; }
    GFXTexture* GetDepthTexture() const { return pDepthTexture; }
    uint32 GetRenderToTextureObject() const { return iRenderToTextureObject; }

private:
    GFXRenderMap(const GFXRenderMap&) = delete;
    GFXRenderMap& operator=(const GFXRenderMap&) = delete;

    void DestroyRenderToTextureObject();

    uint32 iMapFlags;
    uint16 iDesiredWidth;
    uint16 iDesiredHeight;
    GFXTexture* pColorTexture;
    GFXTexture* pDepthTexture;
    uint32 iRenderToTextureObject;
};

} // namespace EngineCore
} // namespace Torvane
