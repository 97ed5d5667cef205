//------------------------------------------------------------------------------
// The light part of an object (type bit 0x04): what the renderer needs to
// make the object a light for the graphics device. The light sits at the
// object's global translation and shines along its Z axis; its range is a
// base range multiplied by the mean scales of the object and every ancestor,
// so it follows scaling without any notice.
//
// The light section of the object record:
//   type, clip mask        uint16 each; up to record version 44 the type
//                          alone as a uint32 (its low 16 bits), the mask
//                          then keeping its initial value
//   colour                 GFXColor
//   flags                  uint32
//   static parameters      2 float32, only with kFlagStaticParameters
// Saving first clears kFlagStaticParameters on a dynamic light and
// kFlagCastsShadows on a static one, in memory too. Records up to version 23
// carry no static parameters, and up to version 17 their lights are active.
//
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectLightAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32
    {
        // The renderer takes only lights that are dynamic and active.
        kFlagDynamic = 0x001,
        // A dynamic light with this bit casts shadows.
        kFlagCastsShadows = 0x002,
        kFlagActive = 0x004,
        // Lights only the object it is attached to.
        kFlagLightsParentOnly = 0x008,
        // Lights only objects below the object it is attached to.
        kFlagLightsParentDescendantsOnly = 0x010,
        // The two static parameters follow in the section.
        kFlagStaticParameters = 0x020,
        kFlagNotLightingShapes = 0x040,
        kFlagNotLightingTerrain = 0x080,
        // Handed to the device, which keeps such point lights apart.
        kFlagMarked = 0x100,
    };

    // The first record version with the 16-bit type and the clip mask.
    static const uint8 kFirstMaskVersion = 45;
    // The last record versions without static parameters, and whose
    // lights are always active.
    static const uint8 kLastVersionWithoutStaticParameters = 23;
    static const uint8 kLastVersionAlwaysActive = 17;

    ObjectLightAttributes();
    ~ObjectLightAttributes() override {}

    // The type alone changes: the object's bounds are left as they are.
    void SetType(GFXLight::LightType eType) { iType = (uint16)eType; }
    GFXLight::LightType GetType() const { return (GFXLight::LightType)iType; }
    void OnTypeChanged() {}
    void SetColor(const GFXColor& c) { cColor = c; }
    const GFXColor& GetColor() const { return cColor; }
    void SetFlags(uint32 i) { iFlags = i; }
    uint32 GetFlags() const { return iFlags; }
    void SetClipMask(uint16 i) { iClipMask = i; }
    uint16 GetClipMask() const { return iClipMask; }
    float GetBaseRange() const { return fBaseRange; }
    void SetStaticParameters(float fFirst, float fSecond)
    {
        fStaticParameter0 = fFirst;
        fStaticParameter1 = fSecond;
    }
    float GetStaticParameter0() const { return fStaticParameter0; }
    float GetStaticParameter1() const { return fStaticParameter1; }

    // The base range times the mean scale of the owner and of every
    // ancestor.
    float GetRange() const;

    // The source's type, colour, flags, clip mask and static parameters,
    // when it has a light part; the base range stays. True.
    bool Copy(const Object* pSource) override;
    // A point light: the cube of its range around the owner's global
    // translation. Any other type: a zero box and false.
    bool ComputeBoundingBox(Box& oBox) const override;
    bool Load(File& oFile, uint8 iVersion) override;
    bool Save(File& oFile) override;

private:
    uint16 iType;
    uint16 iClipMask;
    float fBaseRange;
    uint32 iFlags;
    GFXColor cColor;
    float fStaticParameter0;
    float fStaticParameter1;
};

} // namespace EngineCore
} // namespace Torvane
