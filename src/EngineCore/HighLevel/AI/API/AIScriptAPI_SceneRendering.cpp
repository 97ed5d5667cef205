//------------------------------------------------------------------------------
// The scene package: how the scene's surroundings look and how the renderer
// treats it. The background colour (the frame's clear colour), opacity and
// texture, the sky box, the ambient lights, the fog, the full-screen colour
// effects and the thresholds below or beyond which the renderer drops costly
// work. The scene stores them; the renderer reads them each frame.
//
// Most are one setter and one getter of a value: they are the tables below.
// The scene's own setters clamp the colour effects to their ranges; the other
// numbers are stored as they come.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// The sky box face of each script face number.
const SceneRenderSettings::SkyBoxFace kScriptFaces[] = {
    SceneRenderSettings::kSkyBoxNegativeZ, SceneRenderSettings::kSkyBoxPositiveX,
    SceneRenderSettings::kSkyBoxPositiveZ, SceneRenderSettings::kSkyBoxNegativeX,
    SceneRenderSettings::kSkyBoxPositiveY, SceneRenderSettings::kSkyBoxNegativeY,
};

// The four values of an effect from the inputs after the scene: red, green,
// blue and master, the master set first.
template <typename Set>
int SetEffect(const ScriptValue* pIn, Set fnSet)
{
    if (Scene* p = ResolveScene(pIn[0]))
        fnSet(*p, ReadNumber(pIn[1]), ReadNumber(pIn[2]), ReadNumber(pIn[3]), ReadNumber(pIn[4]));
    return 0;
}

int WriteEffect(ScriptValue* pOut, float r, float g, float b, float fMaster)
{
    WriteNumbers(pOut, r, g, b);
    WriteNumber(pOut[3], fMaster);
    return 4;
}
} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Number settings: name, how it is stored, how it is read, the getter's
// answer without a scene
//------------------------------------------------------------------------------
QEL_SCENE_NUMBER_SETTING(FogDensity, s.SetFogDensity(f), s.GetFogDensity(), 0.0f)
QEL_SCENE_NUMBER_SETTING(DistanceFogStart, s.SetDistanceFogStart(f), s.GetDistanceFogStart(), 0.0f)
QEL_SCENE_NUMBER_SETTING(HeightFogLevel, s.SetHeightFogLevel(f), s.GetHeightFogLevel(), 0.0f)
QEL_SCENE_NUMBER_SETTING(HeightFogDensityFactor, s.SetHeightFogDensityFactor(f), s.GetHeightFogDensityFactor(), 0.0f)
QEL_SCENE_NUMBER_SETTING(ColorContrast, s.SetContrastMaster(f), s.GetContrastMaster(), 0.0f)
QEL_SCENE_NUMBER_SETTING(BloomIntensity, s.SetBloomExposure(f), s.GetBloomExposure(), 0.0f)
QEL_SCENE_NUMBER_SETTING(BloomThreshold, s.SetBloomThreshold(f), s.GetBloomThreshold(), 0.0f)
QEL_SCENE_NUMBER_SETTING(BloomColoring, s.SetBloomColoring(f), s.GetBloomColoring(), 0.0f)
QEL_SCENE_NUMBER_SETTING(BloomMotionBlurFactor, s.SetBloomMotionBlur(f), s.GetBloomMotionBlur(), 0.0f)
QEL_SCENE_NUMBER_SETTING(PerPixelLightingMinScreenSize, s.SetPerPixelLightingMinScreenSize(f),
                         s.GetPerPixelLightingMinScreenSize(), 0.0f)
QEL_SCENE_NUMBER_SETTING(NormalMappingMinScreenSize, s.SetNormalMappingMinScreenSize(f),
                         s.GetNormalMappingMinScreenSize(), 0.0f)
QEL_SCENE_NUMBER_SETTING(NormalMappingFadeScreenSize, s.SetNormalMappingFadeScreenSize(f),
                         s.GetNormalMappingFadeScreenSize(), 0.0f)
QEL_SCENE_NUMBER_SETTING(SpecularLightingMinScreenSize, s.SetSpecularLightingMinScreenSize(f),
                         s.GetSpecularLightingMinScreenSize(), 0.0f)
QEL_SCENE_NUMBER_SETTING(SpecularLightingFadeScreenSize, s.SetSpecularLightingFadeScreenSize(f),
                         s.GetSpecularLightingFadeScreenSize(), 0.0f)
QEL_SCENE_NUMBER_SETTING(DynamicShadowsFadeDistance, s.SetDynamicShadowsFadeDistance(f),
                         s.GetDynamicShadowsFadeDistance(), 9999.0f)
QEL_SCENE_NUMBER_SETTING(DynamicShadowsMaxDistance, s.SetDynamicShadowsMaxDistance(f),
                         s.GetDynamicShadowsMaxDistance(), 9999.0f)
QEL_SCENE_NUMBER_SETTING(PotentiallyOccludedObjectMaxSize, s.SetPotentiallyOccludedObjectMaxSize(f),
                         s.GetPotentiallyOccludedObjectMaxSize(), 9999.0f)

//------------------------------------------------------------------------------
// Colour settings: name, how the colour (opaque) is stored, how it is read
//------------------------------------------------------------------------------
// The background's alpha is its opacity, which has its own binding.
QEL_SCENE_COLOR_SETTING(BackgroundColor, s.SetBackgroundColor(WithAlpha(c, s.GetBackgroundColor().GetAlpha())),
                        s.GetBackgroundColor())
QEL_SCENE_COLOR_SETTING(SkyBoxColor, s.SetSkyBoxColor(c), s.GetSkyBoxColor())
QEL_SCENE_COLOR_SETTING(AmbientColor, s.SetAmbientColor(c), s.GetAmbientColor())
QEL_SCENE_COLOR_SETTING(ShadowAmbientColor, s.SetShadowAmbientColor(c), s.GetShadowAmbientColor())
QEL_SCENE_COLOR_SETTING(FogColor, s.SetFogColor(c), s.GetFogColor())

//------------------------------------------------------------------------------
// Colour effects of four values
//------------------------------------------------------------------------------
#define QEL_SCENE_EFFECT(Name, Member)                                                                       \
    int QelX_AIScriptAPI_scene_set##Name(int, const ScriptValue* pIn, ScriptValue*)                             \
    {                                                                                                        \
        return SetEffect(pIn, [](Scene& s, float r, float g, float b, float m) {                             \
            s.Set##Member##Master(m);                                                                        \
            s.Set##Member##Red(r);                                                                           \
            s.Set##Member##Green(g);                                                                         \
            s.Set##Member##Blue(b);                                                                          \
        });                                                                                                  \
    }                                                                                                        \
    int QelX_AIScriptAPI_scene_get##Name(int, const ScriptValue* pIn, ScriptValue* pOut)                        \
    {                                                                                                        \
        const Scene* p = ResolveScene(pIn[0]);                                                               \
        if (!p) return WriteEffect(pOut, 0.0f, 0.0f, 0.0f, 0.0f);                                            \
        return WriteEffect(pOut, p->Get##Member##Red(), p->Get##Member##Green(), p->Get##Member##Blue(),     \
                           p->Get##Member##Master());                                                        \
    }

QEL_SCENE_EFFECT(ColorLevels, Levels)
QEL_SCENE_EFFECT(ColorSaturation, Saturation)
QEL_SCENE_EFFECT(MonochromeFilter, Monochrome)

#undef QEL_SCENE_EFFECT

//------------------------------------------------------------------------------
// Background
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_setBackgroundOpacity(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0]))
        p->SetBackgroundColor(WithAlpha(p->GetBackgroundColor(), GFXColor::FloatToByte(ReadNumber(pIn[1]))));
    return 0;
}

int QelX_AIScriptAPI_scene_getBackgroundOpacity(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteNumber(pOut[0], p ? GFXColor::ToFloat(p->GetBackgroundColor().GetAlpha()) : 1.0f);
}

int QelX_AIScriptAPI_scene_setBackgroundTexture(int, const ScriptValue* pIn, ScriptValue*)
{
    Scene* p = ResolveScene(pIn[0]);
    if (!p) return 0;
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        p->SetBackgroundTexture(nullptr);
        return 0;
    }
    // A name that finds no texture keeps the one there.
    if (GFXTexture* pTexture = GetScriptTexture(pName))
    {
        p->SetBackgroundTexture(pTexture);
        pTexture->Release();
    }
    return 0;
}

int QelX_AIScriptAPI_scene_setBackgroundTextureUVOffset(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0]))
        p->SetBackgroundTextureUVOffset(Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2])));
    return 0;
}

int QelX_AIScriptAPI_scene_setBackgroundTextureUVScale(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0])) p->SetBackgroundTextureUVScale(Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2])));
    return 0;
}

int QelX_AIScriptAPI_scene_setBackgroundTextureAddressingMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0]))
    {
        p->SetBackgroundTextureWrapU((uint8)ReadIndex(pIn[1]));
        p->SetBackgroundTextureWrapV((uint8)ReadIndex(pIn[2]));
    }
    return 0;
}

int QelX_AIScriptAPI_scene_setBackgroundTextureFilteringMode(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0])) p->SetBackgroundTextureFilteringMode((uint8)ReadIndex(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Sky box
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_setSkyBoxFaceMap(int, const ScriptValue* pIn, ScriptValue*)
{
    Scene* p = ResolveScene(pIn[0]);
    const uint8 iFace = (uint8)ReadIndex(pIn[1]);
    if (!p || iFace >= sizeof(kScriptFaces) / sizeof(kScriptFaces[0])) return 0;
    // Unlike the background, a name that finds no texture clears the face.
    GFXTexture* pTexture = GetScriptTexture(ReadString(pIn[2]));
    p->SetSkyBoxTexture(kScriptFaces[iFace], pTexture);
    if (pTexture) pTexture->Release();
    return 0;
}

} // extern "C"
