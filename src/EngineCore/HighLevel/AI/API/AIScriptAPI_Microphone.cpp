//------------------------------------------------------------------------------
// The microphone package: audio capture on the sound device (switching it
// on, its rate and recording quality, a spectrum analyser of what it
// captures, recording into a music file of the cache or streaming it to other
// users) and the default user's list of users who receive the stream.
//
// The sound device built here has no capture back end unless a host installs
// a capture driver: without one, capture never switches on and these answer
// as a device without a microphone does.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;
using ScriptValue = QelX::AIVariable;

namespace
{
// Looks the device up afresh on each call and may give null, which the callers test: they then
// answer false or 0, or do nothing. The kernel instance is not tested, so it has to exist before a
// binding runs.
SNDDevice* Device()
{
    return Kernel::GetInstance()->GetSNDDevice();
}

// Null without a current game. The diffusion list bindings go through this user and not through
// the sound device.
GamePlayer* DefaultUser()
{
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame ? pGame->GetDefaultPlayer() : nullptr;
}

// The power of two nearest to n, ties going down; 0 gives 2.
uint64 NearestPowerOfTwo(uint32 n)
{
    // For 0 the subtraction n - iLower below would wrap around, so the result is given here
    // outright.
    if (n == 0) return 2;
    // 64 bits are needed from 2^31 up: the next power, 2^32, would wrap to 0 in 32 bits and the
    // loop would never end.
    uint64 iLower = 1;
    while (iLower * 2 <= n) iLower *= 2;
    const uint64 iUpper = iLower * 2;
    // For 5 the powers are 4 and 8, at distances 1 and 3, giving 4; 6 is a tie at 2 and gives 4; 7
    // gives 8.
    return n - iLower <= iUpper - n ? iLower : iUpper;
}
} // namespace

extern "C" {

int QelX_AIScriptAPI_microphone_enable(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SNDDevice* p = Device();
    // False stands both for a missing device and for a false answer from the device; a script
    // cannot tell them apart.
    return WriteBoolean(pOut[0], p && p->EnableAudioCapture(ReadBoolean(pIn[0])));
}

int QelX_AIScriptAPI_microphone_setRate(int, const ScriptValue* pIn, ScriptValue*)
{
    // The rate goes to the device without a range check here.
    if (SNDDevice* p = Device()) p->SetAudioCaptureFrequency(ReadIndex(pIn[0]));
    return 0;
}

int QelX_AIScriptAPI_microphone_setRecordingQuality(int, const ScriptValue* pIn, ScriptValue*)
{
    // NaN is the lowest quality, not a value for the encoder.
    if (SNDDevice* p = Device()) p->SetRecordingQuality(Math::Clamp(ReadNumber(pIn[0]), 0.0f, 1.0f));
    return 0;
}

int QelX_AIScriptAPI_microphone_getActivityLevel(int, const ScriptValue*, ScriptValue* pOut)
{
    const SNDDevice* p = Device();
    return WriteNumber(pOut[0], p ? p->GetAudioCaptureActivityLevel() : 0.0f);
}

int QelX_AIScriptAPI_microphone_enableSpectrumAnalyzer(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SNDDevice* p = Device();
    return WriteBoolean(pOut[0], p && p->EnableAudioCaptureSpectrumAnalyzer(ReadBoolean(pIn[0])));
}

int QelX_AIScriptAPI_microphone_getSpectrumWidth(int, const ScriptValue*, ScriptValue* pOut)
{
    const SNDDevice* p = Device();
    return WriteNumber(pOut[0], p ? (float)p->GetAudioCaptureSpectrumLevelCount() : 0.0f);
}

// The width in force can differ from the one asked for: 100 lies 36 above 64 and 28 below 128, so
// it becomes 128, subject to the cap. Scripts should read it back with getSpectrumWidth.
int QelX_AIScriptAPI_microphone_setSpectrumWidth(int, const ScriptValue* pIn, ScriptValue*)
{
    const uint64 n = NearestPowerOfTwo(ReadIndex(pIn[0]));
    // The cap is compared while n still has 64 bits: an input near the top of the 32-bit range
    // rounds to 2^32, which a cast made first would turn into 0.
    if (SNDDevice* p = Device())
        p->SetAudioCaptureSpectrumLevelCount(n < SNDDevice::kMaxSpectrumLevels ? (uint32)n : SNDDevice::kMaxSpectrumLevels);
    return 0;
}

int QelX_AIScriptAPI_microphone_getSpectrumLevels(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const SNDDevice* p = Device();
    // With the analyser off the script's table is left untouched.
    if (!p || !p->IsAudioCaptureSpectrumAnalyzerEnabled()) return WriteBoolean(pOut[0], false);
    // A handle that does not resolve skips the copy, yet the answer is still true: it tells that
    // the analyser is on, not that the table was filled.
    AIVariableArray* pTable = static_cast<AIVariableArray*>(ResolveHandle(pIn[0], AIStack::kHandleTable));
    const uint32 n = p->GetAudioCaptureSpectrumLevelCount();
    // The table is not emptied first, so a script that reuses one has to clear it between calls.
    for (uint32 i = 0; pTable && i < n; i++)
    {
        AIVariable v;
        v.SetNumberValue(p->GetAudioCaptureSpectrumLevelAt(i));
        // A negative result from Add ends the copy; the levels added so far stay and the answer
        // remains true.
        if (pTable->Add(v) < 0) break;
    }
    return WriteBoolean(pOut[0], true);
}

int QelX_AIScriptAPI_microphone_startRecordingAsMusic(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    SNDDevice* p = Device();
    return WriteBoolean(pOut[0], p && p->StartRecordingAsMusic(String(ReadString(pIn[0]))));
}

int QelX_AIScriptAPI_microphone_stopRecording(int, const ScriptValue*, ScriptValue*)
{
    if (SNDDevice* p = Device()) p->StopRecording();
    return 0;
}

int QelX_AIScriptAPI_microphone_startDiffusion(int, const ScriptValue*, ScriptValue* pOut)
{
    SNDDevice* p = Device();
    return WriteBoolean(pOut[0], p && p->StartRecordingAsStream());
}

int QelX_AIScriptAPI_microphone_stopDiffusion(int, const ScriptValue*, ScriptValue*)
{
    // The same device call as in stopRecording: neither binding checks whether a music recording
    // or a stream is running.
    if (SNDDevice* p = Device()) p->StopRecording();
    return 0;
}

int QelX_AIScriptAPI_microphone_emptyDiffusionList(int, const ScriptValue*, ScriptValue*)
{
    // Changes only the user's list; no call is made here to stop a running stream.
    if (GamePlayer* p = DefaultUser()) p->EmptySoundDiffusionList();
    return 0;
}

int QelX_AIScriptAPI_microphone_addUserToDiffusionList(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    GamePlayer* p = DefaultUser();
    return WriteBoolean(pOut[0], p && p->AddUserToSoundDiffusionList(ReadIndex(pIn[0])));
}

int QelX_AIScriptAPI_microphone_removeUserFromDiffusionList(int, const ScriptValue* pIn, ScriptValue*)
{
    if (GamePlayer* p = DefaultUser()) p->RemoveUserFromSoundDiffusionList(ReadIndex(pIn[0]));
    return 0;
}

int QelX_AIScriptAPI_microphone_isUserInDiffusionList(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GamePlayer* p = DefaultUser();
    if (!p) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], p->GetSoundDiffusionList().Contains(ReadIndex(pIn[0])));
}

int QelX_AIScriptAPI_microphone_getDiffusionListUserCount(int, const ScriptValue*, ScriptValue* pOut)
{
    const GamePlayer* p = DefaultUser();
    return WriteNumber(pOut[0], p ? (float)p->GetSoundDiffusionList().GetCount() : 0.0f);
}

int QelX_AIScriptAPI_microphone_getDiffusionListUserIDAt(int, const ScriptValue* pIn, ScriptValue* pOut)
{
    const GamePlayer* p = DefaultUser();
    const uint32 i = ReadIndex(pIn[0]);
    // Valid indexes run from 0 to the count less one. Past them, or without a user, the answer is
    // nil and not 0, which could be read as a user ID.
    if (!p || i >= p->GetSoundDiffusionList().GetCount()) return WriteNil(pOut[0]);
    return WriteNumber(pOut[0], (float)p->GetSoundDiffusionList()[i]);
}

} // extern "C"
