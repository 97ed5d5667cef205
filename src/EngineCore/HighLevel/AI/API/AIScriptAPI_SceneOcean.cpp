//------------------------------------------------------------------------------
// The scene package: the scene's animated ocean. Creation and destruction,
// the height and normal at a point, and the wave, colour, fog, texture and
// reflection settings, most of them one setter and one getter of a value
// (the tables below). A setting that the scene stores as it comes is kept
// whether or not an ocean exists; the surface colour and its factor live on
// the ocean's reflector and change only while it exists.
//
// The ocean worker may be computing the next height field of the ocean when
// a script creates or destroys it: its buffers are freed only once the job is
// done, and a script waits for that at most kWorkerWaitMilliseconds, so that
// a stuck worker cannot hold the frame for ever.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
const uint32 kWorkerWaitMilliseconds = 1000;
// The largest grid a script may ask for: 1024 x 1024 vertices already take
// tens of megabytes and a noticeable share of a frame per height field.
const uint32 kMaxScriptGridSize = 1024;

// The surface colour's factor, as a byte, when the factor is f.
uint8 SurfaceFactorByte(float f)
{
    return GFXColor::FloatToByte(Math::Clamp(f, 0.0f, 1.0f));
}

template <typename Set>
int SetSceneVector2(const ScriptValue* pIn, Set fnSet)
{
    if (Scene* p = ResolveScene(pIn[0])) fnSet(*p, Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2])));
    return 0;
}

int WriteVector2(ScriptValue* pOut, const Vector2& v)
{
    WriteNumber(pOut[0], v.x);
    return 1 + WriteNumber(pOut[1], v.y);
}
} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Creation, destruction and queries
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_createOcean(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    Scene* p = ResolveScene(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const uint32 iGridSize = ReadIndex(pIn[1]);
    if (iGridSize > kMaxScriptGridSize)
    {
        // As for any grid refused, the former ocean is gone all the same.
        p->DestroyOcean(true, kWorkerWaitMilliseconds);
        Log::WarningF(Log::kCategoryScripting, "Refused ocean grid size %u: the largest is %u", (unsigned)iGridSize,
                      (unsigned)kMaxScriptGridSize);
        return WriteBoolean(pOut[0], false);
    }
    return WriteBoolean(pOut[0], p->CreateOcean((uint16)iGridSize, ReadNumber(pIn[2]), ReadNumber(pIn[3]),
                                                kWorkerWaitMilliseconds));
}

int QelX_AIScriptAPI_scene_destroyOcean(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0])) p->DestroyOcean(false, kWorkerWaitMilliseconds);
    return 0;
}

int QelX_AIScriptAPI_scene_getOceanHeight(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    if (!p || !p->HasOcean()) return WriteNumber(pOut[0], 0.0f);
    return WriteNumber(pOut[0], p->GetOceanHeightAtPoint(ReadNumber(pIn[1]), ReadNumber(pIn[2])));
}

int QelX_AIScriptAPI_scene_getOceanNormal(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    if (!p || !p->HasOcean()) return WriteNumbers(pOut, 0.0f, 1.0f, 0.0f);
    const Vector3 v = p->GetOceanNormalAtPoint(ReadNumber(pIn[1]), ReadNumber(pIn[2]));
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

//------------------------------------------------------------------------------
// Number settings: name, how it is stored, how it is read, the getter's
// answer without a scene
//------------------------------------------------------------------------------
QEL_SCENE_NUMBER_SETTING(OceanWavesAmplitude, s.SetOceanWavesAmplitude(f), s.GetOcean().fWavesAmplitude, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanWavesMeanHeight, s.GetOcean().vCenter.y = f, s.GetOcean().vCenter.y, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanWavesFrequency, s.GetOcean().fWavesFrequency = f, s.GetOcean().fWavesFrequency, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanUnderwaterFogDensity, s.SetOceanUnderwaterFogDensity(f),
                         s.GetOcean().fUnderwaterFogDensity, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanFoamMapTiling, s.SetOceanFoamMapTiling(f), s.GetOcean().fFoamMapTiling, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanNormalMapTiling, s.SetOceanNormalMapTiling(f), s.GetOcean().fNormalMapTiling, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanReflectionNoiseScale, s.GetOcean().fReflectionNoiseScale = f,
                         s.GetOcean().fReflectionNoiseScale, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanRefractionNoiseScale, s.GetOcean().fRefractionNoiseScale = f,
                         s.GetOcean().fRefractionNoiseScale, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanFresnelPower, s.GetOcean().fFresnelPower = f, s.GetOcean().fFresnelPower, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanFresnelBias, s.GetOcean().fFresnelBias = f, s.GetOcean().fFresnelBias, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanReflectorBias, s.SetOceanReflectorOffset(f), s.GetOcean().fReflectorOffset, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanDepthAttenuationFactor, s.GetOcean().fDepthAttenuationFactor = Math::Clamp(f, 0.0f, 32.0f),
                         s.GetOcean().fDepthAttenuationFactor, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanReflectedObjectsMaxSurfaceDistance, s.GetOcean().fReflectedObjectsMaxSurfaceDistance = f,
                         s.GetOcean().fReflectedObjectsMaxSurfaceDistance, 9999.0f)
QEL_SCENE_NUMBER_SETTING(OceanSurfaceColorMaxDistance,
                         if (s.HasOcean()) s.GetOcean().fSurfaceColorMaxDistance = f,
                         s.HasOcean() ? s.GetOcean().fSurfaceColorMaxDistance : 0.0f, 0.0f)
QEL_SCENE_NUMBER_SETTING(OceanSurfaceColorFactor,
                         if (s.GetOcean().pReflector) s.SetOceanReflectionColor(
                             WithAlpha(s.GetOcean().cReflectionColor, SurfaceFactorByte(f))),
                         s.GetOcean().pReflector ? GFXColor::ToFloat(s.GetOcean().cReflectionColor.GetAlpha()) : 0.0f,
                         0.0f)

//------------------------------------------------------------------------------
// Colour settings: name, how the colour is stored, how it is read
//------------------------------------------------------------------------------
QEL_SCENE_COLOR_SETTING(OceanUnderwaterFogColor, s.SetOceanUnderwaterFogColor(c), s.GetOcean().cUnderwaterFogColor)
// The surface colour's alpha is its factor, which has its own binding.
QEL_SCENE_COLOR_SETTING(OceanSurfaceColor,
                        if (s.GetOcean().pReflector) s.SetOceanReflectionColor(
                            WithAlpha(c, s.GetOcean().cReflectionColor.GetAlpha())),
                        s.GetOcean().pReflector ? s.GetOcean().cReflectionColor : GFXColor())

//------------------------------------------------------------------------------
// Scrolling speeds, refraction and foam
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_scene_setOceanFoamMapScrollingSpeed(int, const ScriptValue* pIn, ScriptValue*)
{
    return SetSceneVector2(pIn, [](Scene& s, const Vector2& v) { s.SetOceanFoamMapScrollingSpeed(v); });
}

int QelX_AIScriptAPI_scene_getOceanFoamMapScrollingSpeed(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteVector2(pOut, p ? p->GetOcean().vFoamMapScrollingSpeed : Vector2(0.0f, 0.0f));
}

int QelX_AIScriptAPI_scene_setOceanNormalMapScrollingSpeed(int, const ScriptValue* pIn, ScriptValue*)
{
    return SetSceneVector2(pIn, [](Scene& s, const Vector2& v) { s.SetOceanNormalMapScrollingSpeed(v); });
}

int QelX_AIScriptAPI_scene_getOceanNormalMapScrollingSpeed(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteVector2(pOut, p ? p->GetOcean().vNormalMapScrollingSpeed : Vector2(0.0f, 0.0f));
}

int QelX_AIScriptAPI_scene_setOceanUseFramebufferAsRefractionMap(int, const ScriptValue* pIn, ScriptValue*)
{
    if (Scene* p = ResolveScene(pIn[0])) p->SetOceanUseFramebufferForRefraction(ReadBoolean(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_scene_getOceanUseFramebufferAsRefractionMap(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const Scene* p = ResolveScene(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->GetOcean().iFlags & SceneOcean::kFlagFramebufferRefraction));
}

int QelX_AIScriptAPI_scene_setOceanFoamMap(int, const ScriptValue* pIn, ScriptValue*)
{
    Scene* p = ResolveScene(pIn[0]);
    if (!p) return 0;
    // A name that finds no texture removes the foam map.
    GFXTexture* pTexture = GetScriptTexture(ReadString(pIn[1]));
    p->SetOceanFoamMap(pTexture);
    if (pTexture) pTexture->Release();
    return 0;
}

} // extern "C"
