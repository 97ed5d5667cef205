//------------------------------------------------------------------------------
// An animated texture: an ordered list of texture frames played over a
// duration, resource type 17 ("TextureClips/", "txc", file version 2).
//
// txc file after the shared header: frame count (uint32), that many texture
// names (String), then the duration (float32, from version 2 on).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;

class GFXTextureClip : public Resource
{
public:
    static const uint8 kFileVersion = 2;

    GFXTextureClip();
    ~GFXTextureClip() override;

    // A new empty clip with one reference; false with null when memory runs out.
    static bool Create(GFXTextureClip** ppClip);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    bool Reload() override;
    bool Save() override;

    // Appends the texture as the last frame, with a reference of its own.
    bool AddTexture(GFXTexture* pTexture);
    // The index form leaves the index untouched.
    bool AddTexture(GFXTexture* pTexture, uint32& iIndex);
    // An index beyond the frames does nothing.
    void RemoveTextureAt(uint32 iIndex);
    // Every frame that is this texture.
    void RemoveTexture(GFXTexture* pTexture);
    void RemoveAllTextures();

    // The frame shown at a time in seconds; the clip loops, and negative
    // times run backwards through the loop. Null without frames.
    GFXTexture* GetTextureAtTime(float fTime) const;

    uint32 GetTextureCount() const { return aTextures.GetCount(); }
    GFXTexture* GetTextureAt(uint32 i) const { return i < aTextures.GetCount() ? aTextures[i] : nullptr; }
    float GetDuration() const { return fDuration; }
    void SetDuration(float f) { fDuration = f; }

private:
    GFXTextureClip(const GFXTextureClip&) = delete;
    GFXTextureClip& operator=(const GFXTextureClip&) = delete;

    Array<GFXTexture*> aTextures;
    // Seconds for one pass through all frames.
    float fDuration;
};

} // namespace EngineCore
} // namespace Torvane
