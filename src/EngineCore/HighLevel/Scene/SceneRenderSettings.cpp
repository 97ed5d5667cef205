//------------------------------------------------------------------------------
// The scene's render settings: construction and reset values, clamped
// setters, texture references.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Torvane
{
namespace EngineCore
{

// Gives the settings their starting and reset values, clamps what the setters store and counts the
// texture references. The constructor nulls the texture pointers, runs ResetRenderSettings and
// then writes what differs in a new scene, in that order: the reset goes through HoldTexture,
// which releases whatever a slot points to, and it would overwrite values written earlier. The
// destructor empties the same slots through the same setters, so each reference taken is given
// back once. Reset and construction write the numeric members directly, without the clamps.
SceneRenderSettings::SceneRenderSettings()
    : pColorGradingLUT(nullptr), pBackgroundTexture(nullptr), aSkyBoxTextures{}
{
    ResetRenderSettings();
    // Where a new scene differs from a reset one, and what a reset keeps.
    cFogColor = GFXColor(0x7F7F7FFF);
    // The reset leaves 0x808080FF here, so this has to come after it; the same holds for the fog
    // and background colours.
    cShadowAmbientColor = GFXColor(0x7F7F7FFF);
    cBackgroundColor = GFXColor(0x303030FF);
    // From here on the members are ones the reset does not touch. This is their only
    // initialisation, and one left out would start with an indeterminate value.
    fContrastMaster = 0.0f;
    fSSAOMaster = fSSAORed = fSSAOGreen = fSSAOBlue = 0.0f;
    fSSAODistance = 0.3f;
    fDepthOutlineMaster = fDepthOutlineRed = fDepthOutlineGreen = fDepthOutlineBlue = 0.0f;
    fDepthOutlineThreshold = 0.1f;
    fDepthOutlineThickness = 1.0f;
    // 9999 is also the upper limit of both setters, so a new scene starts at the far end of the
    // range.
    fDepthOutlineFadeDistance = fDepthOutlineClipDistance = 9999.0f;
    vBackgroundTextureUVOffset = Vector2(0.0f, 0.0f);
    vBackgroundTextureUVScale = Vector2(1.0f, 1.0f);
    iBackgroundTextureWrapU = iBackgroundTextureWrapV = iBackgroundTextureFilteringMode = 1;
}

// Setting null releases the held reference, and does nothing for a slot that is already empty.
SceneRenderSettings::~SceneRenderSettings()
{
    SetColorGradingLUT(nullptr);
    SetBackgroundTexture(nullptr);
    for (uint32 i = 0; i < kSkyBoxFaceCount; i++) SetSkyBoxTexture((SkyBoxFace)i, nullptr);
}

// Also runs from the constructor, when only the texture pointers are set, so it must not read
// another member before writing it.
void SceneRenderSettings::ResetRenderSettings()
{
    fFogDensity = 0.0f;
    cFogColor = GFXColor(0x808080FF);
    // Leaves the distance bit on and the height bit off, with a density of zero above.
    iFogFlags = 0x01;
    fHeightFogLevel = 0.0f;
    fHeightFogDensityFactor = 1.0f;
    fDistanceFogStart = 0.0f;

    fBloomExposure = 0.0f;
    fBloomThreshold = 0.7f;
    fBloomKernelSize = 1.0f;
    fBloomColoring = 0.5f;
    fBloomMotionBlur = 0.25f;
    fLevelsMaster = 0.0f;
    // The channels return to 1 while the master returns to 0; both lie inside the ranges of their
    // setters.
    fLevelsRed = fLevelsGreen = fLevelsBlue = 1.0f;
    fSaturationMaster = fSaturationRed = fSaturationGreen = fSaturationBlue = 0.0f;
    fColorGradingMaster = 0.0f;
    fColorGradingLUTCrossfadeTime = 1.0f;
    // Goes through the setter, not a plain assignment, so that the reference is given back.
    SetColorGradingLUT(nullptr);
    fMonochromeMaster = 0.0f;
    fMonochromeRed = fMonochromeGreen = fMonochromeBlue = 1.0f;

    cAmbientColor = GFXColor(0x808080FF);
    cShadowAmbientColor = GFXColor(0x808080FF);
    iShadowNormalAttenuation = 0;

    cBackgroundColor = GFXColor(0x8C808CFF);
    SetBackgroundTexture(nullptr);
    cSkyBoxColor = GFXColor(0x7F7F7FFF);
    for (uint32 i = 0; i < kSkyBoxFaceCount; i++) SetSkyBoxTexture((SkyBoxFace)i, nullptr);

    // These have unclamped setters, so the reset is the only place here that gives them known
    // values.
    fVisibilityThreshold1 = 0.025f;
    fVisibilityThreshold2 = 0.05f;
    fVisibilityThreshold3 = 0.2f;
    fShadowCasterMinScreenSize = 0.05f;
    fPerPixelLightingMinScreenSize = 0.03f;
    // The fade size stays above the minimum size, 0.05 against 0.02, as it does for normal mapping
    // with 0.05 against 0.03.
    fSpecularLightingFadeScreenSize = 0.05f;
    fSpecularLightingMinScreenSize = 0.02f;
    fNormalMappingFadeScreenSize = 0.05f;
    fNormalMappingMinScreenSize = 0.03f;
    // Lies 100 units short of the maximum distance set next.
    fDynamicShadowsFadeDistance = 900.0f;
    fDynamicShadowsMaxDistance = 1000.0f;
    fPotentiallyOccludedObjectMaxSize = 9999.0f;
}

void SceneRenderSettings::HoldTexture(GFXTexture*& pSlot, GFXTexture* pTexture)
{
    // Needed for more than speed: if the slot held the last reference, releasing it first could
    // destroy the very texture about to be stored.
    if (pSlot == pTexture) return;
    if (pSlot) pSlot->Release();
    pSlot = pTexture;
    if (pTexture) pTexture->AddRef();
}

//------------------------------------------------------------------------------
// Clamped setters
//------------------------------------------------------------------------------
#define QEL_CLAMPED_SETTER(Name, Member, Min, Max)                                                           \
    void SceneRenderSettings::Set##Name(float f)                                                             \
    {                                                                                                        \
        Member = Math::Clamp(f, Min, Max);                                                                   \
    }

// Each line expands to one setter. SetBloomExposure(5.0f) stores 3.0 and SetBloomExposure(-1.0f)
// stores 0.0, with no sign to the caller that the value was changed. A new clamped setting needs
// its declaration in the class and a starting value within these bounds.
QEL_CLAMPED_SETTER(BloomExposure, fBloomExposure, 0.0f, 3.0f)
QEL_CLAMPED_SETTER(BloomThreshold, fBloomThreshold, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(BloomKernelSize, fBloomKernelSize, 1.0f, 3.0f)
QEL_CLAMPED_SETTER(BloomColoring, fBloomColoring, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(BloomMotionBlur, fBloomMotionBlur, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(LevelsMaster, fLevelsMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(LevelsRed, fLevelsRed, 0.0f, 2.0f)
QEL_CLAMPED_SETTER(LevelsGreen, fLevelsGreen, 0.0f, 2.0f)
QEL_CLAMPED_SETTER(LevelsBlue, fLevelsBlue, 0.0f, 2.0f)
QEL_CLAMPED_SETTER(SaturationMaster, fSaturationMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SaturationRed, fSaturationRed, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SaturationGreen, fSaturationGreen, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SaturationBlue, fSaturationBlue, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(ColorGradingMaster, fColorGradingMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(ColorGradingLUTCrossfadeTime, fColorGradingLUTCrossfadeTime, 0.0f, 8.0f)
QEL_CLAMPED_SETTER(ContrastMaster, fContrastMaster, -1.0f, 100.0f)
QEL_CLAMPED_SETTER(MonochromeMaster, fMonochromeMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(MonochromeRed, fMonochromeRed, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(MonochromeGreen, fMonochromeGreen, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(MonochromeBlue, fMonochromeBlue, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SSAOMaster, fSSAOMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SSAORed, fSSAORed, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SSAOGreen, fSSAOGreen, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SSAOBlue, fSSAOBlue, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(SSAODistance, fSSAODistance, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineMaster, fDepthOutlineMaster, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineRed, fDepthOutlineRed, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineGreen, fDepthOutlineGreen, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineBlue, fDepthOutlineBlue, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineThreshold, fDepthOutlineThreshold, 0.0f, 1.0f)
QEL_CLAMPED_SETTER(DepthOutlineThickness, fDepthOutlineThickness, 0.0f, 4.0f)
QEL_CLAMPED_SETTER(DepthOutlineFadeDistance, fDepthOutlineFadeDistance, 0.0f, 9999.0f)
QEL_CLAMPED_SETTER(DepthOutlineClipDistance, fDepthOutlineClipDistance, 0.0f, 9999.0f)

#undef QEL_CLAMPED_SETTER

} // namespace EngineCore
} // namespace Torvane
