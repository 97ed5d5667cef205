//------------------------------------------------------------------------------
// The cube-texture resource, type 21 ("TextureCubes/", "tcm", version 1). Its
// file holds nothing but the shared header, and the OpenGL ES device of this
// platform has no cube textures: it is a placeholder that loads and saves.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTextureCube : public Resource
{
public:
    static const uint8 kFileVersion = 1;

    GFXTextureCube();
    ~GFXTextureCube() override {}

    // A new cube with one reference; false with null when memory runs out.
    static bool Create(GFXTextureCube** ppCube);

    void Release() override;
    bool SearchReferencedResources(Type, Array<ResourceRef>&, bool, bool) override { return false; }
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

    // No device of this platform makes cube textures.
    bool CreateNormalizationCubemap(uint32, uint8) { return false; }

private:
    GFXTextureCube(const GFXTextureCube&) = delete;
    GFXTextureCube& operator=(const GFXTextureCube&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
