//------------------------------------------------------------------------------
// What shapes the drawing of a scene: fog, ambient and shadow colours, the
// background and the sky box, the full-screen colour effects, and the
// visibility thresholds that let the renderer skip costly work for small or
// distant objects. The scene only stores them; the renderer reads them each
// frame.
//
// A new scene starts from the construction values; Reset, which the scene's
// Clear runs (and with it every load), puts most of them back to their reset
// values, which differ from the construction values for a few colours. The
// contrast, the SSAO and depth-outline values and the background texture's
// placement, addressing and filtering survive a reset.
//
// The clamped setters store their value clamped to the setting's range;
// texture setters hold one reference on the texture they keep.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Torvane
{
namespace EngineCore
{

// Holds a scene's render settings as plain values behind getters and setters. Numeric settings,
// colours and flags are copied in and out; the full-screen effect setters clamp, while the fog,
// lighting, background and visibility setters store what they are given. Textures differ: their
// setters go through HoldTexture, which keeps one reference per slot, and the getters hand out the
// pointer without adding one. Setters do not check one setting against another, so related pairs
// such as a fade and a maximum distance are the caller's to keep in order.
class GFXTexture;

// Cannot be copied, and keeps its values protected so that a derived class can read and write them
// without the clamps.
class SceneRenderSettings
{
public:
    // The order of the sky box's faces in the setters' table.
    enum SkyBoxFace : uint32
    {
        // The values are indexes into aSkyBoxTextures, so changing one moves the face to another
        // slot.
        kSkyBoxPositiveX = 0,
        kSkyBoxNegativeX = 1,
        kSkyBoxPositiveY = 2,
        kSkyBoxNegativeY = 3,
        kSkyBoxPositiveZ = 4,
        kSkyBoxNegativeZ = 5,
        // Serves as array size, loop end and bounds check; it must stay one above the last face.
        kSkyBoxFaceCount = 6,
    };

    // Leaves each setting with a value and each texture slot null.
    SceneRenderSettings();
    // Releases the textures still held.
    ~SceneRenderSettings();

    // Back to the reset values; the textures held are released.
    void ResetRenderSettings();

    //--------------------------------------------------------------------------
    // Fog
    //--------------------------------------------------------------------------
    float GetFogDensity() const { return fFogDensity; }
    // Stored as given, negative values included.
    void SetFogDensity(float f) { fFogDensity = f; }
    GFXColor GetFogColor() const { return cFogColor; }
    void SetFogColor(GFXColor c) { cFogColor = c; }
    // Bits 0x01, 0x02 and 0x04: the renderer's distance, height and third
    // fog switches.
    uint8 GetFogFlags() const { return iFogFlags; }
    // Replaces the whole byte. To change one switch, read the flags, alter its bit and write them
    // back: 0x01 with 0x02 added is 0x03.
    void SetFogFlags(uint8 i) { iFogFlags = i; }
    float GetHeightFogLevel() const { return fHeightFogLevel; }
    void SetHeightFogLevel(float f) { fHeightFogLevel = f; }
    float GetHeightFogDensityFactor() const { return fHeightFogDensityFactor; }
    void SetHeightFogDensityFactor(float f) { fHeightFogDensityFactor = f; }
    float GetDistanceFogStart() const { return fDistanceFogStart; }
    // Not compared with the other fog values.
    void SetDistanceFogStart(float f) { fDistanceFogStart = f; }

    //--------------------------------------------------------------------------
    // Full-screen colour effects (clamped)
    //--------------------------------------------------------------------------
    float GetBloomExposure() const { return fBloomExposure; }
    // Range 0 to 3.
    void SetBloomExposure(float f);
    float GetBloomThreshold() const { return fBloomThreshold; }
    // Range 0 to 1.
    void SetBloomThreshold(float f);
    float GetBloomKernelSize() const { return fBloomKernelSize; }
    // Range 1 to 3: the lower limit is 1, so passing 0 stores 1.
    void SetBloomKernelSize(float f);
    float GetBloomColoring() const { return fBloomColoring; }
    void SetBloomColoring(float f);
    float GetBloomMotionBlur() const { return fBloomMotionBlur; }
    // Range 0 to 1, as for the colouring above.
    void SetBloomMotionBlur(float f);

    float GetLevelsMaster() const { return fLevelsMaster; }
    // The master ranges from 0 to 1, while the three channels below go up to 2, with 1 as their
    // reset value.
    void SetLevelsMaster(float f);
    float GetLevelsRed() const { return fLevelsRed; }
    void SetLevelsRed(float f);
    float GetLevelsGreen() const { return fLevelsGreen; }
    void SetLevelsGreen(float f);
    float GetLevelsBlue() const { return fLevelsBlue; }
    void SetLevelsBlue(float f);

    float GetSaturationMaster() const { return fSaturationMaster; }
    // Master and channels share the range 0 to 1 and all reset to 0.
    void SetSaturationMaster(float f);
    float GetSaturationRed() const { return fSaturationRed; }
    void SetSaturationRed(float f);
    float GetSaturationGreen() const { return fSaturationGreen; }
    void SetSaturationGreen(float f);
    float GetSaturationBlue() const { return fSaturationBlue; }
    void SetSaturationBlue(float f);

    float GetColorGradingMaster() const { return fColorGradingMaster; }
    // Range 0 to 1. It is independent of the lookup texture: setting one leaves the other as it
    // is.
    void SetColorGradingMaster(float f);
    float GetColorGradingLUTCrossfadeTime() const { return fColorGradingLUTCrossfadeTime; }
    // Range 0 to 8, with 1 after a reset.
    void SetColorGradingLUTCrossfadeTime(float f);
    // No reference is added for the caller. One who keeps the pointer past the next set, reset or
    // destruction needs a reference of its own.
    GFXTexture* GetColorGradingLUT() const { return pColorGradingLUT; }
    // Takes its own reference and leaves the caller's alone; null empties the slot.
    void SetColorGradingLUT(GFXTexture* p) { HoldTexture(pColorGradingLUT, p); }

    float GetContrastMaster() const { return fContrastMaster; }
    // Range -1 to 100, the only clamped setting that accepts negative values.
    void SetContrastMaster(float f);

    float GetMonochromeMaster() const { return fMonochromeMaster; }
    // Master and channels range from 0 to 1; a reset puts the master at 0 and the channels at 1.
    void SetMonochromeMaster(float f);
    float GetMonochromeRed() const { return fMonochromeRed; }
    void SetMonochromeRed(float f);
    float GetMonochromeGreen() const { return fMonochromeGreen; }
    void SetMonochromeGreen(float f);
    float GetMonochromeBlue() const { return fMonochromeBlue; }
    void SetMonochromeBlue(float f);

    float GetSSAOMaster() const { return fSSAOMaster; }
    // The four strengths and the distance below are limited to 0 to 1. A new scene has the
    // strengths at 0 and the distance at 0.3.
    void SetSSAOMaster(float f);
    float GetSSAORed() const { return fSSAORed; }
    void SetSSAORed(float f);
    float GetSSAOGreen() const { return fSSAOGreen; }
    void SetSSAOGreen(float f);
    float GetSSAOBlue() const { return fSSAOBlue; }
    void SetSSAOBlue(float f);
    float GetSSAODistance() const { return fSSAODistance; }
    void SetSSAODistance(float f);

    float GetDepthOutlineMaster() const { return fDepthOutlineMaster; }
    // The master, the channels and the threshold are limited to 0 to 1.
    void SetDepthOutlineMaster(float f);
    float GetDepthOutlineRed() const { return fDepthOutlineRed; }
    void SetDepthOutlineRed(float f);
    float GetDepthOutlineGreen() const { return fDepthOutlineGreen; }
    void SetDepthOutlineGreen(float f);
    float GetDepthOutlineBlue() const { return fDepthOutlineBlue; }
    void SetDepthOutlineBlue(float f);
    float GetDepthOutlineThreshold() const { return fDepthOutlineThreshold; }
    void SetDepthOutlineThreshold(float f);
    float GetDepthOutlineThickness() const { return fDepthOutlineThickness; }
    // Range 0 to 4, with 1 in a new scene.
    void SetDepthOutlineThickness(float f);
    float GetDepthOutlineFadeDistance() const { return fDepthOutlineFadeDistance; }
    // Range 0 to 9999, like the clip distance; nothing here keeps the fade distance below the clip
    // distance.
    void SetDepthOutlineFadeDistance(float f);
    float GetDepthOutlineClipDistance() const { return fDepthOutlineClipDistance; }
    void SetDepthOutlineClipDistance(float f);

    //--------------------------------------------------------------------------
    // Lighting and shadows
    //--------------------------------------------------------------------------
    GFXColor GetAmbientColor() const { return cAmbientColor; }
    void SetAmbientColor(GFXColor c) { cAmbientColor = c; }
    GFXColor GetShadowAmbientColor() const { return cShadowAmbientColor; }
    // Separate from the ambient colour: setting one does not change the other.
    void SetShadowAmbientColor(GFXColor c) { cShadowAmbientColor = c; }
    // 1 turns the shadows' normal attenuation on.
    uint8 GetShadowNormalAttenuation() const { return iShadowNormalAttenuation; }
    // The byte is stored without being reduced to 0 or 1.
    void SetShadowNormalAttenuation(uint8 i) { iShadowNormalAttenuation = i; }

    //--------------------------------------------------------------------------
    // Background and sky box
    //--------------------------------------------------------------------------
    // Also the frame's clear colour; its alpha is the background's opacity.
    GFXColor GetBackgroundColor() const { return cBackgroundColor; }
    void SetBackgroundColor(GFXColor c) { cBackgroundColor = c; }
    GFXTexture* GetBackgroundTexture() const { return pBackgroundTexture; }
    // Changes only the texture; offset, scale, wrap and filtering stay as they were for the next
    // one.
    void SetBackgroundTexture(GFXTexture* p) { HoldTexture(pBackgroundTexture, p); }
    // Refers to the member itself, so a later set or a destroyed object affects a reference the
    // caller kept.
    const Vector2& GetBackgroundTextureUVOffset() const { return vBackgroundTextureUVOffset; }
    void SetBackgroundTextureUVOffset(const Vector2& v) { vBackgroundTextureUVOffset = v; }
    const Vector2& GetBackgroundTextureUVScale() const { return vBackgroundTextureUVScale; }
    void SetBackgroundTextureUVScale(const Vector2& v) { vBackgroundTextureUVScale = v; }
    uint8 GetBackgroundTextureWrapU() const { return iBackgroundTextureWrapU; }
    // The mode is stored without a range check, as are the V mode and the filtering mode.
    void SetBackgroundTextureWrapU(uint8 i) { iBackgroundTextureWrapU = i; }
    uint8 GetBackgroundTextureWrapV() const { return iBackgroundTextureWrapV; }
    void SetBackgroundTextureWrapV(uint8 i) { iBackgroundTextureWrapV = i; }
    uint8 GetBackgroundTextureFilteringMode() const { return iBackgroundTextureFilteringMode; }
    void SetBackgroundTextureFilteringMode(uint8 i) { iBackgroundTextureFilteringMode = i; }

    GFXColor GetSkyBoxColor() const { return cSkyBoxColor; }
    void SetSkyBoxColor(GFXColor c) { cSkyBoxColor = c; }
    GFXTexture* GetSkyBoxTexture(SkyBoxFace e) const
    {
        // An enum with a fixed uint32 type can hold any such number through a cast. As it is
        // unsigned, this one comparison covers all invalid values; kSkyBoxFaceCount itself, 6,
        // gives null.
        return e < kSkyBoxFaceCount ? aSkyBoxTextures[e] : nullptr;
    }
    void SetSkyBoxTexture(SkyBoxFace e, GFXTexture* p)
    {
        // An invalid face is ignored without a sign to the caller, and no reference is taken on
        // the texture.
        if (e < kSkyBoxFaceCount) HoldTexture(aSkyBoxTextures[e], p);
    }
    // This and the five below give each face a setter without an enum argument; they go through
    // SetSkyBoxTexture and share its reference handling.
    void SetSkyBoxTexturePositiveX(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxPositiveX, p); }
    void SetSkyBoxTextureNegativeX(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxNegativeX, p); }
    void SetSkyBoxTexturePositiveY(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxPositiveY, p); }
    void SetSkyBoxTextureNegativeY(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxNegativeY, p); }
    void SetSkyBoxTexturePositiveZ(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxPositiveZ, p); }
    void SetSkyBoxTextureNegativeZ(GFXTexture* p) { SetSkyBoxTexture(kSkyBoxNegativeZ, p); }

    //--------------------------------------------------------------------------
    // Visibility: screen sizes are fractions of the screen (0 to 1),
    // distances scene units. The first three thresholds are only stored.
    //--------------------------------------------------------------------------
    float GetVisibilityThreshold1() const { return fVisibilityThreshold1; }
    // Thresholds 1 to 3 are not kept in ascending order by the setters, although the reset values
    // 0.025, 0.05 and 0.2 are.
    void SetVisibilityThreshold1(float f) { fVisibilityThreshold1 = f; }
    float GetVisibilityThreshold2() const { return fVisibilityThreshold2; }
    void SetVisibilityThreshold2(float f) { fVisibilityThreshold2 = f; }
    float GetVisibilityThreshold3() const { return fVisibilityThreshold3; }
    void SetVisibilityThreshold3(float f) { fVisibilityThreshold3 = f; }
    float GetShadowCasterMinScreenSize() const { return fShadowCasterMinScreenSize; }
    void SetShadowCasterMinScreenSize(float f) { fShadowCasterMinScreenSize = f; }
    float GetPerPixelLightingMinScreenSize() const { return fPerPixelLightingMinScreenSize; }
    void SetPerPixelLightingMinScreenSize(float f) { fPerPixelLightingMinScreenSize = f; }
    float GetSpecularLightingFadeScreenSize() const { return fSpecularLightingFadeScreenSize; }
    // Fade and minimum sizes are set one by one and not compared, so changing a pair may pass
    // through a state where the fade size is the smaller.
    void SetSpecularLightingFadeScreenSize(float f) { fSpecularLightingFadeScreenSize = f; }
    float GetSpecularLightingMinScreenSize() const { return fSpecularLightingMinScreenSize; }
    void SetSpecularLightingMinScreenSize(float f) { fSpecularLightingMinScreenSize = f; }
    float GetNormalMappingFadeScreenSize() const { return fNormalMappingFadeScreenSize; }
    void SetNormalMappingFadeScreenSize(float f) { fNormalMappingFadeScreenSize = f; }
    float GetNormalMappingMinScreenSize() const { return fNormalMappingMinScreenSize; }
    void SetNormalMappingMinScreenSize(float f) { fNormalMappingMinScreenSize = f; }
    float GetDynamicShadowsFadeDistance() const { return fDynamicShadowsFadeDistance; }
    void SetDynamicShadowsFadeDistance(float f) { fDynamicShadowsFadeDistance = f; }
    float GetDynamicShadowsMaxDistance() const { return fDynamicShadowsMaxDistance; }
    // Not compared with the fade distance: setting 500 here while the fade distance is still 900
    // leaves the maximum below it.
    void SetDynamicShadowsMaxDistance(float f) { fDynamicShadowsMaxDistance = f; }
    float GetPotentiallyOccludedObjectMaxSize() const { return fPotentiallyOccludedObjectMaxSize; }
    void SetPotentiallyOccludedObjectMaxSize(float f) { fPotentiallyOccludedObjectMaxSize = f; }

private:
    // A copy would duplicate the texture pointers without adding references, and both destructors
    // would then release the same one.
    SceneRenderSettings(const SceneRenderSettings&) = delete;
    SceneRenderSettings& operator=(const SceneRenderSettings&) = delete;

    // The same texture again changes nothing; otherwise the old one is
    // released and the new one, when not null, referenced.
    static void HoldTexture(GFXTexture*& pSlot, GFXTexture* pTexture);

protected:
    // The scene file reads and writes the values as they are, unclamped.

    float fFogDensity;
    // The members have no initialisers here. A new one needs a value in ResetRenderSettings, or in
    // the constructor if a reset is to leave it alone; otherwise it starts indeterminate.
    GFXColor cFogColor;
    uint8 iFogFlags;
    float fHeightFogLevel;
    float fHeightFogDensityFactor;
    float fDistanceFogStart;

    float fBloomExposure;
    float fBloomThreshold;
    float fBloomKernelSize;
    float fBloomColoring;
    float fBloomMotionBlur;
    float fLevelsMaster, fLevelsRed, fLevelsGreen, fLevelsBlue;
    float fSaturationMaster, fSaturationRed, fSaturationGreen, fSaturationBlue;
    float fColorGradingMaster;
    float fColorGradingLUTCrossfadeTime;
    // Owns one reference while not null. It must be null before the first HoldTexture call, which
    // would otherwise release a stray pointer.
    GFXTexture* pColorGradingLUT;
    // Written by the constructor but not by the reset, like the SSAO and depth-outline values
    // below.
    float fContrastMaster;
    float fMonochromeMaster, fMonochromeRed, fMonochromeGreen, fMonochromeBlue;
    float fSSAOMaster, fSSAORed, fSSAOGreen, fSSAOBlue, fSSAODistance;
    float fDepthOutlineMaster, fDepthOutlineRed, fDepthOutlineGreen, fDepthOutlineBlue;
    float fDepthOutlineThreshold, fDepthOutlineThickness, fDepthOutlineFadeDistance,
        fDepthOutlineClipDistance;

    GFXColor cAmbientColor;
    // Starts at 0x7F7F7FFF in a new scene and returns to 0x808080FF on a reset, while
    // cAmbientColor is 0x808080FF in both cases.
    GFXColor cShadowAmbientColor;
    uint8 iShadowNormalAttenuation;

    GFXColor cBackgroundColor;
    // Owns one reference while not null. A reset empties this slot but keeps the five placement,
    // wrap and filtering members that follow.
    GFXTexture* pBackgroundTexture;
    Vector2 vBackgroundTextureUVOffset;
    Vector2 vBackgroundTextureUVScale;
    uint8 iBackgroundTextureWrapU;
    uint8 iBackgroundTextureWrapV;
    uint8 iBackgroundTextureFilteringMode;
    GFXColor cSkyBoxColor;
    // Indexed by SkyBoxFace, with one reference per filled slot: a texture used for two faces is
    // referenced twice and released twice.
    GFXTexture* aSkyBoxTextures[kSkyBoxFaceCount];

    float fVisibilityThreshold1;
    float fVisibilityThreshold2;
    float fVisibilityThreshold3;
    float fShadowCasterMinScreenSize;
    float fPerPixelLightingMinScreenSize;
    float fSpecularLightingFadeScreenSize;
    float fSpecularLightingMinScreenSize;
    float fNormalMappingFadeScreenSize;
    float fNormalMappingMinScreenSize;
    // A scene distance, like the next member, whereas the sizes above are fractions of the screen.
    float fDynamicShadowsFadeDistance;
    float fDynamicShadowsMaxDistance;
    float fPotentiallyOccludedObjectMaxSize;
};

} // namespace EngineCore
} // namespace Torvane
