//------------------------------------------------------------------------------
// The music package: switches between the musics a scene refers to (or a
// music named by the script), fades the music volume, pauses and resumes it,
// and reports its progress, through the scene's music manager. A scene
// handle that does not resolve changes nothing and answers 0 or false.
//
// A volume or fade time that is NaN or negative counts as 0. An index past
// the scene's list selects no music, as music.stop does: the music fades out
// (the game computes its indexes and relies on that).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
SceneSoundManager* MusicOf(const ScriptValue& v)
{
    const Scene* p = static_cast<const Scene*>(ResolveHandle(v, AIStack::kHandleScene));
    return p ? p->GetSoundManager() : nullptr;
}

// NaN and negative values are 0.
float ReadNonNegative(const ScriptValue& v)
{
    const float f = ReadNumber(v);
    return f > 0.0f ? f : 0.0f;
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_music_play(int iArgumentCount, const ScriptValue* pIn, ScriptValue*)
{
    SceneSoundManager* p = MusicOf(pIn[0]);
    if (!p) return 0;
    const uint32 iIndex = ReadIndex(pIn[1]);
    // The fourth value goes to the device only when the call passes exactly
    // four inputs.
    const float fStartValue = iArgumentCount == 4 ? ReadNumber(pIn[3]) : 0.0f;
    p->SetNextMusic(iIndex < p->GetReferencedMusicCount() ? (int32)iIndex : -1, ReadNonNegative(pIn[2]),
                    fStartValue);
    return 0;
}

int QelX_AIScriptAPI_music_stop(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneSoundManager* p = MusicOf(pIn[0])) p->SetNextMusic(-1, ReadNonNegative(pIn[1]), 0.0f);
    return 0;
}

int QelX_AIScriptAPI_music_playAdditional(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SceneSoundManager* p = MusicOf(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const String sName(ReadString(pIn[1]));
    const float fFade = ReadNonNegative(pIn[2]);
    if (sName.IsEmpty())
    {
        p->SetNextMusicAdditional(nullptr, fFade, 0.0f);
        return WriteBoolean(pOut[0], true);
    }
    Resource* pFound = GetResourceOfType(Resource::kTypeMusic, AIScriptAPIBuildFullResourceName(sName));
    if (!pFound) return WriteBoolean(pOut[0], false);
    // The manager takes its own reference.
    p->SetNextMusicAdditional(static_cast<SNDMusic*>(pFound), fFade, 0.0f);
    pFound->Release();
    return WriteBoolean(pOut[0], true);
}

int QelX_AIScriptAPI_music_pause(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneSoundManager* p = MusicOf(pIn[0])) p->SetMusicPaused(true, ReadNonNegative(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_music_resume(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneSoundManager* p = MusicOf(pIn[0])) p->SetMusicPaused(false, ReadNonNegative(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_music_setVolume(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneSoundManager* p = MusicOf(pIn[0])) p->SetMusicVolume(ReadNonNegative(pIn[1]), ReadNonNegative(pIn[2]));
    return 0;
}

int QelX_AIScriptAPI_music_getPlaybackProgress(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SceneSoundManager* p = MusicOf(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetCurrentMusicPlaybackProgress() : 0.0f);
}

int QelX_AIScriptAPI_music_getSpectrumLevel(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SceneSoundManager* p = MusicOf(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetMusicSpectrumAnalyzerValue(ReadIndex(pIn[1])) : 0.0f);
}

int QelX_AIScriptAPI_music_enableSpectrumAnalyzer(int, const ScriptValue* pIn, ScriptValue*)
{
    if (SceneSoundManager* p = MusicOf(pIn[0])) p->EnableMusicSpectrumAnalyzer(ReadBoolean(pIn[1]));
    return 0;
}

} // extern "C"
