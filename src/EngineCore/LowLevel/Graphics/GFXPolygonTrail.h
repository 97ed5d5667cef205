//------------------------------------------------------------------------------
// A polygon trail (resource type 20, "tra", version 1): how the ribbon left
// behind a moving object looks and how long its segments live. Running
// trails are GFXPolygonTrailInstance objects.
//
// The file, after the resource header: flags u32, maximum count u16, life
// time f32, middle time u8, generation step f32, start, middle and end colour
// (GFXColor), end spacing f32, texture name (String).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;

class GFXPolygonTrail : public Resource
{
public:
    static const uint8 kFileVersion = 1;

    enum Flag : uint32
    {
        kFlagAdditiveBlending = 0x1,
        kFlagTextureWrapping = 0x2,
        kFlagAutoStart = 0x4,
    };

    GFXPolygonTrail();
    ~GFXPolygonTrail() override;

    // An empty trail with one reference; false, with null, when memory runs
    // out.
    static bool Create(GFXPolygonTrail** ppTrail);

    void Release() override;
    bool SearchReferencedResources(Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bPassOn) override;
    bool Load() override;
    // Drops the texture, then loads.
    bool Reload() override;
    bool Save() override;

    // Every setter marks the trail modified.
    void SetUseAdditiveBlending(bool b) { SetFlag(kFlagAdditiveBlending, b); }
    void SetUseTextureWrapping(bool b) { SetFlag(kFlagTextureWrapping, b); }
    void SetUseAutoStart(bool b) { SetFlag(kFlagAutoStart, b); }
    void SetSegmentStartColor(const GFXColor& c);
    void SetSegmentMiddleColor(const GFXColor& c);
    void SetSegmentEndColor(const GFXColor& c);
    void SetSegmentEndSpacing(float f);
    void SetSegmentGenerationStep(float f);
    void SetSegmentLifeTime(float f);
    void SetSegmentMaxCount(uint16 i);
    // Stored as truncate(x 255), unclamped.
    void SetSegmentMiddleTime(float f);
    void SetTexture(GFXTexture* pNewTexture);

    bool HasTrailFlag(uint32 i) const { return (iTrailFlags & i) != 0; }
    GFXTexture* GetTexture() const { return pTexture; }

    // Fields, in their documented order
    uint32 iTrailFlags;
    GFXTexture* pTexture;
    GFXColor oStartColor;
    GFXColor oMiddleColor;
    GFXColor oEndColor;
    float fEndSpacing;
    float fGenerationStep;
    uint16 iMaxCount;
    uint8 iMiddleTime;
    float fLifeTime;

private:
    void SetFlag(uint32 i, bool b);
};

} // namespace EngineCore
} // namespace Torvane
