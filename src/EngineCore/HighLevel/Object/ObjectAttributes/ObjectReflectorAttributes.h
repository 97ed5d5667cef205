//------------------------------------------------------------------------------
// The reflector part of an object (type bit 0x100): a flat mirror or water
// surface through the object's origin, facing the object's -Z axis. It names
// the render map that receives the reflected scene and the one that
// receives the refracted scene (what lies behind the surface), each held by
// one reference, with each pass's far clip, clear colour and fog. The
// renderer's reflection pass reads them; the scene's ocean is a reflector
// that the scene sets up itself.
//
// Section, by record version:
//   reflection far clip                 float32           always
//   refraction far clip                 float32           32 on; else the
//                                                         reflection's
//   clear and fog colours               4 x GFXColor      32 on: reflection
//                                                         clear, refraction
//                                                         clear, reflection
//                                                         fog, refraction fog
//   fog densities                       2 x float32       32 on
//   reflection map name                 string            always; empty
//                                                         without map
//   refraction map name                 string            28 on
//   flags                               uint32            34 on
//   fog heights                         2 x float32       34 on
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

class GFXRenderMap;

class ObjectReflectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32
    {
        // The scene's second fog flag during the reflection pass.
        kFlagReflectionFog = 0x01,
        // The same for the refraction pass.
        kFlagRefractionFog = 0x02,
        // Kept and copied; nothing reads them.
        kFlag04 = 0x04,
        kFlag08 = 0x08,
    };

    // The versions that brought the refraction map's name, the colours and
    // densities, then the flags and heights.
    static const uint8 kRefractionMapVersion = 28;
    static const uint8 kColorsVersion = 32;
    static const uint8 kFlagsVersion = 34;

    ObjectReflectorAttributes();
    ~ObjectReflectorAttributes() override;

    // The same map again changes nothing; otherwise the current one is
    // released and the new one (null clears) gains a reference.
    void SetReflectionRenderMap(GFXRenderMap* p);
    void SetRefractionRenderMap(GFXRenderMap* p);
    GFXRenderMap* GetReflectionRenderMap() const { return pReflectionMap; }
    GFXRenderMap* GetRefractionRenderMap() const { return pRefractionMap; }

    // Through the owner's global translation, the normal being its global
    // -Z axis normalised (zero when that axis is nearly zero). The
    // reflecting side is the one the normal points to.
    Plane GetPlane() const;

    // Takes the source's maps (shared), its four flag bits one by one and
    // every distance, colour and fog value. True.
    bool Copy(const Object* pSource) override;
    // Render maps for the filter 22 or kTypeAll; the maps are not asked for
    // what they reference.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly,
                                   bool bSkipModel) const override;
    // The mirror's quad, (+-scale.x, +-scale.y, 0) in local space, taken to
    // global space by the full transform (which scales it once more).
    bool ComputeBoundingBox(Box& oBox) const override;
    // A name whose map cannot be found logs a warning and leaves that map as
    // it was.
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;

    uint32 iFlags;
    float fReflectionFarClip;
    float fRefractionFarClip;
    // Offset of the reflection pass's second clip plane; not saved.
    float fReflectionClipOffset;
    // Copied; not saved, nothing reads it.
    float fFourthDistance;
    GFXColor cReflectionClearColor;
    GFXColor cRefractionClearColor;
    GFXColor cReflectionFogColor;
    GFXColor cRefractionFogColor;
    float fReflectionFogDensity;
    float fRefractionFogDensity;
    float fReflectionFogHeight;
    float fRefractionFogHeight;
    // Copied; not saved, nothing reads them.
    float aFactors[2];
    float aValues[2];

private:
    GFXRenderMap* pReflectionMap;
    GFXRenderMap* pRefractionMap;
};

} // namespace EngineCore
} // namespace Torvane
