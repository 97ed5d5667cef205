//------------------------------------------------------------------------------
// The sound package: plays, stops and inspects the sounds of an object's
// sound bank through its sound controller, and sets the controller's distance
// attenuation. An object without a sound controller answers as an unresolved
// handle does (false, 0, ""), and nothing changes.
//
// A volume that is NaN or negative plays as 0: the device would otherwise
// hand it on to the mixer's integer volume.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// An unresolved handle and an object without a controller both end as nullptr here, so the
// bindings below test a single pointer and needn't know which case they met.
SoundController* ControllerOf(const ScriptValue& v)
{
    const Object* p = ResolveObject(v);
    return p ? p->GetSoundController() : nullptr;
}

// NaN and negative volumes are silence.
float ReadVolume(const ScriptValue& v)
{
    const float f = ReadNumber(v);
    // Every comparison with NaN is false, so NaN takes the 0 branch together with the negatives:
    // -0.5 gives 0, 0.25 stays 0.25. There is no upper bound, so 3 passes through as 3.
    return f > 0.0f ? f : 0.0f;
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_sound_play(int, const ScriptValue* pIn, ScriptValue*)
{
    // The script's order is object, sound index, volume, boolean, number. Only the volume is
    // filtered on the way; the last two values reach PlaySound as read.
    if (SoundController* p = ControllerOf(pIn[0]))
        p->PlaySound(ReadIndex(pIn[1]), ReadVolume(pIn[2]), ReadBoolean(pIn[3]), ReadNumber(pIn[4]));
    // No result is written to pOut, so the count returned is 0, whether or not a controller was
    // found.
    return 0;
}

int QelX_AIScriptAPI_sound_playSound(int, const ScriptValue* pIn, ScriptValue*)
{
    // The short form of sound_play: it reads just the object and the index and fixes the rest at
    // full volume 1, false and 1. A change to the parameters of PlaySound has to be made in both
    // bindings.
    if (SoundController* p = ControllerOf(pIn[0])) p->PlaySound(ReadIndex(pIn[1]), 1.0f, false, 1.0f);
    return 0;
}

int QelX_AIScriptAPI_sound_pause(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->PauseSound(ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_resume(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->ResumeSound(ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_stop(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->StopSound(ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_setVolume(int, const ScriptValue* pIn, ScriptValue*)
{
    // The volume takes the same path through ReadVolume as in sound_play, so a later change can't
    // bring in a negative or NaN volume that the start would have turned into 0.
    if (SoundController* p = ControllerOf(pIn[0])) p->SetSoundVolume(ReadIndex(pIn[1]), ReadVolume(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_sound_setPitch(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->SetSoundPitch(ReadIndex(pIn[1]), ReadNumber(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_sound_isPlaying(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SoundController* p = ControllerOf(pIn[0]);
    // The test of p comes first and guards the call. A script gets the same false for a silent
    // sound and for an object without a controller.
    return WriteBoolean(pOut[0], p && p->IsSoundPlaying(ReadIndex(pIn[1])));
}

int QelX_AIScriptAPI_sound_isPaused(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SoundController* p = ControllerOf(pIn[0]);
    return WriteBoolean(pOut[0], p && p->IsSoundPaused(ReadIndex(pIn[1])));
}

int QelX_AIScriptAPI_sound_getPlaybackProgress(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SoundController* p = ControllerOf(pIn[0]);
    // Without a controller the answer is still one number, 0, so the script gets a result in
    // either case.
    return WriteNumber(pOut[0], p ? p->GetSoundPlaybackProgress(ReadIndex(pIn[1])) : 0.0f);
}

int QelX_AIScriptAPI_sound_setPlaybackProgress(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0]))
        p->SetSoundPlaybackProgress(ReadIndex(pIn[1]), ReadNumber(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_sound_getName(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SoundController* p = ControllerOf(pIn[0]);
    const SoundBank* pBank = p ? p->GetSoundBank() : nullptr;
    // Each link of the chain from controller to bank to sound passes a null on, so a missing bank
    // and an index without a sound both end in the "" below.
    const SNDSound* pSound = pBank ? pBank->GetSound(ReadIndex(pIn[1])) : nullptr;
    return WriteString(pOut[0], pSound ? pSound->GetName().GetBuffer() : "");
}

int QelX_AIScriptAPI_sound_enableSpatialization(int, const ScriptValue* pIn, ScriptValue*)
{
    // What scripts call spatialization is the controller's distance attenuation. No sound index is
    // read: the switch belongs to the controller as a whole, as do the reference distance and the
    // rolloff factor below.
    if (SoundController* p = ControllerOf(pIn[0])) p->EnableDistanceAttenuation(ReadBoolean(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_isSpatializationEnabled(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SoundController* p = ControllerOf(pIn[0]);
    return WriteBoolean(pOut[0], p && p->IsDistanceAttenuationEnabled());
}

int QelX_AIScriptAPI_sound_setSpatializationReferenceDistance(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->SetAttenuationReferenceDistance(ReadNumber(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_getSpatializationReferenceDistance(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SoundController* p = ControllerOf(pIn[0]);
    // The 0 stands for a missing controller; otherwise the value comes from the controller itself
    // and not from a copy kept here.
    return WriteNumber(pOut[0], p ? p->GetAttenuationReferenceDistance() : 0.0f);
}

int QelX_AIScriptAPI_sound_setSpatializationRolloffFactor(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SoundController* p = ControllerOf(pIn[0])) p->SetAttenuationRolloffFactor(ReadNumber(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_sound_getSpatializationRolloffFactor(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SoundController* p = ControllerOf(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetAttenuationRolloffFactor() : 0.0f);
}

} // extern "C"
