//------------------------------------------------------------------------------
// The animation package: a script drives the animation controller of an
// object (object flag 0x80): the clip, speed, level, key-frame range,
// playback and blend modes, cursor and skeleton scale of each of its eight
// layers, the object channel, the bank's clips and the playback switches.
//
// Every binding takes the object first. Without a controller setters do
// nothing and getters answer their neutral value (1 for the skeleton scale).
// A layer is an index cut to its low 8 bits; the controller itself ignores
// layers 8 to 255 in its setters and answers the same neutral values for
// them in its getters, so the bindings pass the layer on as cut.
//
// Index:
//   reading      Controller, ReadLayer, ReadByte, ReadClipID
//   tables       the layer getters and setters, one row each
//   the rest     setCurrentClip, matchPlaybackCursor, the controller's own
//                settings and the bank's clips
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

//------------------------------------------------------------------------------
// Reading
//------------------------------------------------------------------------------
AnimController* Controller(const QelX::AIVariable& v)
{
    Object* p = ResolveObject(v);
    return p && p->HasFlags(Object::kFlagHasAnimController) ? p->GetAnimController() : nullptr;
}

// A layer number: the low 8 bits of an index, so that 264 addresses layer
// 8, which does not exist, and 256 addresses layer 0.
uint32 ReadLayer(const QelX::AIVariable& v)
{
    return ReadIndex(v) & 0xFFu;
}

uint32 ReadByte(const QelX::AIVariable& v)
{
    return ReadIndex(v) & 0xFFu;
}

// The clip of the controller's bank that a clip-ID input names (cut to 8
// bits); null without a bank or such a clip.
const AnimClip* ReadClip(const AnimController* pController, const QelX::AIVariable& v)
{
    const AnimBank* pBank = pController ? pController->GetAnimBank() : nullptr;
    return pBank ? pBank->GetClip(ReadIndex(v) & 0xFFu) : nullptr;
}

//------------------------------------------------------------------------------
// Layer getters: (object, layer) -> one number or boolean
//------------------------------------------------------------------------------
template <typename T, T (AnimController::*Get)(uint32) const>
int GetLayerNumber(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, float fNeutral)
{
    const AnimController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)(p->*Get)(ReadLayer(pIn[1])) : fNeutral);
}

template <uint8 iFlag>
int GetLayerFlag(const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AnimController* p = Controller(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->GetLayerFlags(ReadLayer(pIn[1])) & iFlag) != 0);
}

//------------------------------------------------------------------------------
// Layer setters: (object, layer, value) -> nothing
//------------------------------------------------------------------------------
template <typename T, T (*Read)(const QelX::AIVariable&), void (AnimController::*Change)(uint32, T)>
int SetLayerValue(const QelX::AIVariable* pIn)
{
    if (AnimController* p = Controller(pIn[0])) (p->*Change)(ReadLayer(pIn[1]), Read(pIn[2]));
    return 0;
}

// The controller's own flag bits: (object, on) and (object) -> boolean.
int SetControllerFlag(const QelX::AIVariable* pIn, uint32 iFlag)
{
    AnimController* p = Controller(pIn[0]);
    if (!p) return 0;
    p->SetFlags(ReadBoolean(pIn[1]) ? (p->GetFlags() | iFlag) : (p->GetFlags() & ~iFlag));
    return 0;
}

} // namespace

// One binding per row: its name, then the shape it shares with its row mates.
#define QEL_ANIMATION_BINDING(function)                                                                      \
    extern "C" int QelX_AIScriptAPI_animation_##function(int, const QelX::AIVariable* pIn,                   \
                                                         QelX::AIVariable* pOut)

#define QEL_ANIMATION_LAYER_GETTER(function, type, accessor, neutral)                                        \
    QEL_ANIMATION_BINDING(function)                                                                          \
    {                                                                                                        \
        return GetLayerNumber<type, &AnimController::accessor>(pIn, pOut, neutral);                          \
    }
#define QEL_ANIMATION_LAYER_FLAG_GETTER(function, flag)                                                      \
    QEL_ANIMATION_BINDING(function)                                                                          \
    {                                                                                                        \
        return GetLayerFlag<AnimController::flag>(pIn, pOut);                                                \
    }
#define QEL_ANIMATION_LAYER_SETTER(function, type, reader, change)                                           \
    QEL_ANIMATION_BINDING(function)                                                                          \
    {                                                                                                        \
        (void)pOut;                                                                                          \
        return SetLayerValue<type, reader, &AnimController::change>(pIn);                                    \
    }

QEL_ANIMATION_LAYER_GETTER(getCurrentClip, uint32, GetClipID, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackSpeed, float, GetPlaybackSpeed, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackLevel, float, GetPlaybackLevel, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackKeyFrameBegin, uint32, GetPlaybackKeyFrameBegin, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackKeyFrameEnd, uint32, GetPlaybackKeyFrameEnd, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackMode, uint32, GetPlaybackMode, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackBlendMode, uint32, GetBlendMode, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getPlaybackCursor, float, GetPlaybackCursor, 0.0f)
QEL_ANIMATION_LAYER_GETTER(getSkeletonScale, float, GetSkeletonScale, 1.0f)
QEL_ANIMATION_LAYER_FLAG_GETTER(getPlaybackIgnoreNotAnimatedChannels, kLayerFlagIgnoreNotAnimatedChannels)
QEL_ANIMATION_LAYER_FLAG_GETTER(getPlaybackIgnoreIfCursorOutOfRange, kLayerFlagIgnoreIfCursorOutOfRange)

QEL_ANIMATION_LAYER_SETTER(setPlaybackSpeed, float, ReadNumber, ChangePlaybackSpeed)
QEL_ANIMATION_LAYER_SETTER(setPlaybackLevel, float, ReadNumber, ChangePlaybackLevel)
QEL_ANIMATION_LAYER_SETTER(setPlaybackKeyFrameBegin, uint32, ReadIndex, ChangePlaybackKeyFrameBegin)
QEL_ANIMATION_LAYER_SETTER(setPlaybackKeyFrameEnd, uint32, ReadIndex, ChangePlaybackKeyFrameEnd)
QEL_ANIMATION_LAYER_SETTER(setPlaybackMode, uint32, ReadByte, ChangePlaybackMode)
QEL_ANIMATION_LAYER_SETTER(setPlaybackBlendMode, uint32, ReadByte, ChangeBlendMode)
QEL_ANIMATION_LAYER_SETTER(setPlaybackCursor, float, ReadNumber, ChangePlaybackCursor)
QEL_ANIMATION_LAYER_SETTER(setSkeletonScale, float, ReadNumber, ChangeSkeletonScale)
QEL_ANIMATION_LAYER_SETTER(setPlaybackIgnoreNotAnimatedChannels, bool, ReadBoolean,
                           ChangePlaybackIgnoreNotAnimatedChannels)
QEL_ANIMATION_LAYER_SETTER(setPlaybackIgnoreIfCursorOutOfRange, bool, ReadBoolean,
                           ChangePlaybackIgnoreIfCursorOutOfRange)
// The clip ID passes on whole: only the layer is cut.
QEL_ANIMATION_LAYER_SETTER(setCurrentClip, uint32, ReadIndex, ChangeClip)

QEL_ANIMATION_BINDING(matchPlaybackCursor)
{
    (void)pOut;
    AnimController* p = Controller(pIn[0]);
    const uint32 iSource = ReadLayer(pIn[2]);
    if (p && iSource < AnimController::kLayerCount)
        p->ChangePlaybackCursor(ReadLayer(pIn[1]), p->GetPlaybackCursor(iSource));
    return 0;
}

QEL_ANIMATION_BINDING(setObjectChannel)
{
    (void)pOut;
    if (AnimController* p = Controller(pIn[0])) p->SetObjectChannel(String(ReadString(pIn[1])));
    return 0;
}

QEL_ANIMATION_BINDING(setPlaybackIgnoreJointsScaleTracks)
{
    (void)pOut;
    return SetControllerFlag(pIn, AnimController::kFlagIgnoreJointsScaleTracks);
}

QEL_ANIMATION_BINDING(getPlaybackIgnoreJointsScaleTracks)
{
    const AnimController* p = Controller(pIn[0]);
    return WriteBoolean(pOut[0], p && (p->GetFlags() & AnimController::kFlagIgnoreJointsScaleTracks) != 0);
}

QEL_ANIMATION_BINDING(enablePlayback)
{
    (void)pOut;
    return SetControllerFlag(pIn, AnimController::kFlagPlaybackEnabled);
}

QEL_ANIMATION_BINDING(getClipKeyFrameRangeMin)
{
    const AnimClip* pClip = ReadClip(Controller(pIn[0]), pIn[1]);
    return WriteNumber(pOut[0], pClip ? (float)pClip->GetFirstKeyFrame() : 0.0f);
}

QEL_ANIMATION_BINDING(getClipKeyFrameRangeMax)
{
    const AnimClip* pClip = ReadClip(Controller(pIn[0]), pIn[1]);
    return WriteNumber(pOut[0], pClip ? (float)pClip->GetLastKeyFrame() : 0.0f);
}

QEL_ANIMATION_BINDING(getClipName)
{
    const AnimClip* pClip = ReadClip(Controller(pIn[0]), pIn[1]);
    return WriteString(pOut[0], pClip ? pClip->GetName().GetBuffer() : "");
}
