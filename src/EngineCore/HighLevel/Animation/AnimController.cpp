//------------------------------------------------------------------------------
// Animation controller: layers, cursors, the object and joint poses, the
// level of detail and the object record's section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// A bank or channel name is a resource path or a joint name; nothing longer
// is a real one.
const uint32 kMaxNameLength = 1024;
// Levels below this take no part in a pose.
const float kMinLevel = 1e-6f;
// One frame at 60 frames a second, as a float.
const float kMinFrameTime = 0.016666668f;
// Record versions that brought the channel name and the settings, and the
// last ones before the scale tracks and the playback switch were honoured.
const uint8 kChannelVersion = 30;
const uint8 kSettingsVersion = 37;
const uint8 kLastScaleIgnoringVersion = 40;
const uint8 kLastAlwaysPlayingVersion = 48;

// The index is unsigned, so a negative number passed by a caller wraps to a huge value and fails
// this test too.
bool IsLayer(uint32 iLayer)
{
    return iLayer < AnimController::kLayerCount;
}

// The cursor a layer is sampled at: inside its key-frame range (a cursor
// set beyond it reads the end it passed; one that is not a number, the
// first key frame).
float SampledCursor(float fCursor, float fBegin, float fEnd)
{
    if (!(fCursor >= fBegin)) return fBegin;
    return fCursor > fEnd ? fEnd : fCursor;
}

// The bitwise operators work on promoted ints, so the result is cast back to the 8 bits of a
// layer's flags.
void SetBit(uint8& iFlags, uint8 iBit, bool bOn)
{
    iFlags = (uint8)(bOn ? iFlags | iBit : iFlags & ~iBit);
}

// The sum of the weights; the keys' weights are levels of contributing
// layers, so it is above 0 unless a caller passes null weights.
template <typename Key>
float TotalWeight(uint32 n, const Key* pKeys)
{
    float w = 0.0f;
    for (uint32 i = 0; i < n; i++) w += pKeys[i].fWeight;
    return w;
}

// The level-weighted mean of the keys' vectors; one key gives its own.
template <typename Key>
Vector3 WeightedMean(uint32 n, const Key* pKeys, Vector3 Key::*pValue)
{
    // A single key is returned as it is, whatever its weight: a lone layer at level 0.3 still
    // gives its full value.
    if (n == 1) return pKeys[0].*pValue;
    const float w = TotalWeight(n, pKeys);
    // Written as a negation so that a NaN total also falls back to the first key, and the division
    // below never sees zero.
    if (!(w > 0.0f)) return pKeys[0].*pValue;
    Vector3 v(0.0f, 0.0f, 0.0f);
    // Dividing by the total makes the shares add up to 1. Weights 1.0 and 0.5 on values 0 and 3
    // give 0 x 2/3 + 3 x 1/3 = 1.
    for (uint32 i = 0; i < n; i++) v += pKeys[i].*pValue * (pKeys[i].fWeight / w);
    return v;
}

} // namespace

// The elapsed time starts very high so that the level of detail does not hold back the first pose
// under ordinary update intervals.
AnimController::AnimController()
    : pOwner(nullptr), pBank(nullptr), iFlags(kFlagPlaybackEnabled), iChangeFlags(0), iObjectChannelID(0),
      fLODElapsedTime(9999.0f), fNearUpdateInterval(0.0f), fFarUpdateInterval(0.1f), fNearSizeRatio(0.0f),
      fFarSizeRatio(0.0f)
{
    for (uint32 i = 0; i < kLayerCount; i++)
    {
        Layer& o = aLayers[i];
        o.iFlags = kLayerFlagForward | kLayerFlagIgnoreNotAnimatedChannels | kLayerFlagIgnoreIfCursorOutOfRange;
        o.iPlaybackMode = kPlaybackModeLoopForward;
        o.iBlendMode = kBlendModeReplace;
        o.iClipID = 0;
        o.fCursor = 1.0f;
        o.fSpeed = 60.0f;
        // Only layer 0 is audible in the blend at the start; the others sit at level 0, which
        // ChooseLayers leaves out, until ChangePlaybackLevel raises them.
        o.fLevel = i == 0 ? 1.0f : 0.0f;
        o.iKeyFrameBegin = 0;
        o.iKeyFrameEnd = 1;
        o.fSkeletonScale = 1.0f;
    }
}

AnimController::~AnimController()
{
    // Gives back the reference held on the bank.
    SetAnimBank(nullptr);
}

//------------------------------------------------------------------------------
// Bank and settings
//------------------------------------------------------------------------------
void AnimController::SetAnimBank(AnimBank* p)
{
    // Setting the same bank again must change nothing: going on would release what may be its last
    // reference before taking a new one, and would rewind layer 0.
    if (p == pBank) return;
    if (pBank) pBank->Release();
    pBank = p;
    if (!pBank) return;
    pBank->AddRef();
    const AnimClip* pFirst = nullptr;
    uint32 iFirstID = 0;
    // Scans the whole bank for the lowest clip ID, passing over null entries, so the result does
    // not depend on the order the clips are held in.
    for (uint32 i = 0; i < pBank->GetClipCount(); i++)
    {
        const AnimClip* pClip = pBank->GetClipAt(i);
        if (pClip && (!pFirst || pBank->GetClipIDAt(i) < iFirstID))
        {
            pFirst = pClip;
            iFirstID = pBank->GetClipIDAt(i);
        }
    }
    // A bank without clips is still held, but layer 0 keeps the range and cursor it had.
    if (!pFirst) return;
    Layer& o = aLayers[0];
    o.iKeyFrameBegin = pFirst->GetFirstKeyFrame();
    o.iKeyFrameEnd = pFirst->GetLastKeyFrame();
    o.fCursor = (float)o.iKeyFrameBegin;
}

void AnimController::SetObjectChannel(const String& sName)
{
    // Name and ID must change together: RunOneFrame_Object tests the name to see whether there is
    // a channel, then looks the channel up by the ID.
    sObjectChannelName = sName;
    iObjectChannelID = AnimClip::ComputeChannelID(sName);
}

//------------------------------------------------------------------------------
// Layers
//------------------------------------------------------------------------------
void AnimController::ChangeClip(uint32 iLayer, uint32 iClipID)
{
    if (!IsLayer(iLayer) || aLayers[iLayer].iClipID == iClipID) return;
    Layer& o = aLayers[iLayer];
    // The ID is stored even when there is no bank or the bank lacks the clip; the range and cursor
    // then stay as they were.
    o.iClipID = iClipID;
    o.iFlags = (uint8)((o.iFlags | kLayerFlagForward) & ~kLayerFlagOutOfRange);
    if (const AnimClip* pClip = pBank ? pBank->GetClip(iClipID) : nullptr)
    {
        o.iKeyFrameBegin = pClip->GetFirstKeyFrame();
        o.iKeyFrameEnd = pClip->GetLastKeyFrame();
        o.fCursor = (float)o.iKeyFrameBegin;
    }
    // Bit 0 asks RunOneFrame for one full pose, past the level of detail and the hidden mesh test.
    // It stays set until a frame really gets as far as posing.
    iChangeFlags |= 1;
}

void AnimController::ChangePlaybackSpeed(uint32 iLayer, float fSpeed)
{
    // The speed is in key frames per second, since UpdateCursors adds elapsed time x speed: at 60,
    // a frame of 1/60 s moves the cursor by one key frame.
    if (IsLayer(iLayer)) aLayers[iLayer].fSpeed = fSpeed;
}

void AnimController::ChangePlaybackKeyFrameBegin(uint32 iLayer, uint32 iFrame)
{
    if (!IsLayer(iLayer)) return;
    Layer& o = aLayers[iLayer];
    o.iKeyFrameBegin = iFrame;
    if (o.fCursor < (float)iFrame) o.fCursor = (float)iFrame;
}

void AnimController::ChangePlaybackKeyFrameEnd(uint32 iLayer, uint32 iFrame)
{
    if (!IsLayer(iLayer)) return;
    Layer& o = aLayers[iLayer];
    o.iKeyFrameEnd = iFrame;
    if (o.fCursor > (float)iFrame) o.fCursor = (float)iFrame;
}

void AnimController::ChangePlaybackMode(uint32 iLayer, uint32 iMode)
{
    if (!IsLayer(iLayer)) return;
    aLayers[iLayer].iPlaybackMode = iMode;
    // The cursor is not moved. A layer that still stands at the end its new play-once mode stops
    // at is marked again by the next UpdateCursors.
    aLayers[iLayer].iFlags &= (uint8)~kLayerFlagOutOfRange;
}

void AnimController::ChangeBlendMode(uint32 iLayer, uint32 iMode)
{
    // The value is not checked: RunOneFrame_Joints treats anything other than kBlendModeReplace as
    // additive.
    if (IsLayer(iLayer)) aLayers[iLayer].iBlendMode = iMode;
}

void AnimController::ChangePlaybackIgnoreNotAnimatedChannels(uint32 iLayer, bool bIgnore)
{
    if (IsLayer(iLayer)) SetBit(aLayers[iLayer].iFlags, kLayerFlagIgnoreNotAnimatedChannels, bIgnore);
}

void AnimController::ChangePlaybackIgnoreIfCursorOutOfRange(uint32 iLayer, bool bIgnore)
{
    // A mark already set on a stopped layer is not touched here; UpdateCursors brings it in line
    // with the new setting while the layer stands at its play-once end.
    if (IsLayer(iLayer)) SetBit(aLayers[iLayer].iFlags, kLayerFlagIgnoreIfCursorOutOfRange, bIgnore);
}

void AnimController::ChangeSkeletonScale(uint32 iLayer, float fScale)
{
    if (IsLayer(iLayer)) aLayers[iLayer].fSkeletonScale = fScale;
}

void AnimController::ChangePlaybackLevel(uint32 iLayer, float fLevel)
{
    if (!IsLayer(iLayer)) return;
    // A NaN level counts as none.
    aLayers[iLayer].fLevel = fLevel >= 1.0f ? 1.0f : (fLevel > 0.0f ? fLevel : 0.0f);
}

void AnimController::ChangePlaybackCursor(uint32 iLayer, float fCursor)
{
    if (!IsLayer(iLayer)) return;
    // No clamping is needed for sampling, as ChooseLayers holds the cursor inside the range. A
    // forward loop set beyond its end wraps to its begin at the next advance.
    aLayers[iLayer].fCursor = fCursor;
    aLayers[iLayer].iFlags &= (uint8)~kLayerFlagOutOfRange;
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool AnimController::RunOneFrame(float fElapsed, Object* pCamera, bool bForce)
{
    if (!(iFlags & kFlagPlaybackEnabled) || !pBank || !pOwner) return true;
    const bool bFull = bForce || (iChangeFlags & 1);
    // The level of detail applies only when the far interval is longer than the near one;
    // otherwise each frame is posed. SkipsPose comes last because it adds to the elapsed time,
    // which should grow only on frames that may be skipped.
    if (!bFull && pCamera && fNearUpdateInterval + 1e-6f < fFarUpdateInterval && SkipsPose(fElapsed, pCamera))
    {
        // Cursors advance on skipped frames as well, so the next pose shows the right moment
        // instead of resuming where the last one stood.
        UpdateCursors(fElapsed);
        return true;
    }
    RunOneFrame_Object(fElapsed, bFull);
    RunOneFrame_Joints(fElapsed, bFull);
    // Starts a new wait for the level of detail. This happens even when the joints were not posed,
    // for example because the mesh is hidden.
    fLODElapsedTime = 0.0f;
    iChangeFlags &= ~1u;
    // Must follow the two posing calls: advancing first would make the pose skip the key frame a
    // clip starts on.
    UpdateCursors(fElapsed);
    return true;
}

bool AnimController::SkipsPose(float fElapsed, const Object* pCamera)
{
    // Time piles up over the skipped frames until it reaches the interval chosen below;
    // RunOneFrame then sets it back to 0.
    fLODElapsedTime += fElapsed;
    const Vector3 p = pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const Box& oBox = pOwner->GetBoundingBox();
    const float fDistance = (oBox.GetCenter() - p).GetLength();
    const float fSize = (oBox.oMax - oBox.oMin).GetLength();
    const ObjectCameraAttributes* pAttributes =
        static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    const float fProjection = pAttributes ? pAttributes->GetInverseFrustumWidthFactor() : 0.0f;
    // Apparent size is the box's diagonal over its distance, times the camera's factor: a diagonal
    // of 2 at distance 10 with factor 1 gives 0.2. Without camera attributes the factor, and so
    // the ratio, is 0.
    float fRatio = fSize * (fDistance < 1e-6f ? 0.0f : 1.0f / fDistance) * fProjection;
    // Holds the ratio in 0..1; a NaN fails both comparisons and becomes 0.
    fRatio = fRatio >= 1.0f ? 1.0f : (fRatio > 0.0f ? fRatio : 0.0f);

    float fInterval;
    // With the constructor's near ratio of 0, any ratio lands here and gets the near interval of
    // 0, so no frame is skipped until ratios or intervals are set.
    if (fRatio >= fNearSizeRatio)
        fInterval = fNearUpdateInterval;
    else if (fRatio <= fFarSizeRatio)
        fInterval = fFarUpdateInterval;
    else
    {
        // Reached only with the ratio strictly between far and near, so the span is positive. With
        // ratios 0.5 and 0.1, intervals 0 and 0.1 s and a ratio of 0.3, s is 0.5 and the interval
        // 0.05 s. A span too small to divide by gives the far interval.
        const float fSpan = fNearSizeRatio - fFarSizeRatio;
        const float s = (fRatio - fFarSizeRatio) * (std::fabs(fSpan) < 1e-6f ? 0.0f : 1.0f / fSpan);
        fInterval = fNearUpdateInterval + (1.0f - s) * (fFarUpdateInterval - fNearUpdateInterval);
    }
    return fLODElapsedTime < fInterval;
}

void AnimController::UpdateCursors(float fElapsed)
{
    // All eight layers move, including those at level 0, so a layer that is faded in later is
    // already under way.
    for (Layer& o : aLayers)
    {
        // The step is in key frames: 0.5 s at speed 60 is 30 of them.
        const float fStep = fElapsed * o.fSpeed;
        const float fBegin = (float)o.iKeyFrameBegin;
        const float fEnd = (float)o.iKeyFrameEnd;
        // A negative speed runs a layer against its mode's direction: it
        // then stops or wraps at the other end of the range, so that it never
        // wanders off the clip for good.
        const bool bAgainst = fStep < 0.0f;
        switch (o.iPlaybackMode)
        {
        case kPlaybackModeOnceForward:
        case kPlaybackModeOnceBackward:
        {
            const bool bForward = o.iPlaybackMode == kPlaybackModeOnceForward;
            const float fMoved = bForward ? o.fCursor + fStep : o.fCursor - fStep;
            // Exact equality is enough because the clamps below land precisely on the end. The
            // mark comes one update after the cursor arrives, so the end key frame is posed once
            // before the layer drops out. With the ignore flag off, the bit is cleared and the
            // layer holds its end pose.
            if (o.fCursor == (bForward ? fEnd : fBegin))
                SetBit(o.iFlags, kLayerFlagOutOfRange, (o.iFlags & kLayerFlagIgnoreIfCursorOutOfRange) != 0);
            else if (bAgainst)
                o.fCursor = bForward ? std::max(fMoved, fBegin) : std::min(fMoved, fEnd);
            else
                o.fCursor = bForward ? std::min(fMoved, fEnd) : std::max(fMoved, fBegin);
            break;
        }
        case kPlaybackModeLoopForward:
            o.fCursor += fStep;
            // Wrapping jumps to the other end and drops the overshoot: in a range 0..10, a cursor
            // at 9.5 moved by 1 goes to 0, not 0.5. Landing exactly on the end wraps too.
            if (bAgainst ? o.fCursor <= fBegin : o.fCursor >= fEnd) o.fCursor = bAgainst ? fEnd : fBegin;
            break;
        case kPlaybackModeLoopBackward:
            o.fCursor -= fStep;
            // The mirror of the forward loop. A layer that ChangeClip has just put on its begin
            // therefore jumps to its end at the first advance.
            if (bAgainst ? o.fCursor >= fEnd : o.fCursor <= fBegin) o.fCursor = bAgainst ? fBegin : fEnd;
            break;
        case kPlaybackModePingPong:
        {
            // The direction lives in the layer's flags, not in its mode, so it lasts from frame to
            // frame. A negative step reverses the actual motion without touching the flag.
            const bool bForward = (o.iFlags & kLayerFlagForward) != 0;
            o.fCursor += bForward ? fStep : -fStep;
            // Whichever end the move runs into reflects it and turns the layer.
            const bool bUp = bForward != bAgainst;
            if (bUp && o.fCursor >= fEnd)
            {
                // The overshoot is folded back: in a range 0..10, a cursor at 9 moved by 3 reaches
                // 12 and becomes 8, and the next positive step goes down.
                o.iFlags ^= kLayerFlagForward;
                o.fCursor = fEnd - (o.fCursor - fEnd);
            }
            else if (!bUp && o.fCursor <= fBegin)
            {
                // The same fold at the low end: a cursor at 1 moved down by 3 reaches -2 and
                // becomes 2 in a range starting at 0.
                o.iFlags ^= kLayerFlagForward;
                o.fCursor = fBegin + (fBegin - o.fCursor);
            }
            // A step longer than the range would reflect past the other end.
            o.fCursor = SampledCursor(o.fCursor, fBegin, fEnd);
            break;
        }
        // ChangePlaybackMode stores any number, so an unknown mode ends up here and its cursor
        // stands still.
        default:
            break;
        }
    }
}

// The callers must have checked pBank and must pass room for kLayerCount entries. The entries
// point into aLayers and the bank's clips, so they serve only for the pose at hand.
uint32 AnimController::ChooseLayers(float fElapsed, Contribution* pOut) const
{
    uint32 n = 0;
    // Baked tracks are preferred when a layer moves by about a key frame or more per frame: speed
    // 60 at 1/60 s gives 1, speed 30 gives 0.5 and does not qualify. The floor makes a forced pose
    // with no elapsed time choose as a normal frame would.
    const float fFrameTime = std::max(fElapsed, kMinFrameTime);
    for (const Layer& o : aLayers)
    {
        if ((o.iFlags & kLayerFlagOutOfRange) || !(o.fLevel >= kMinLevel)) continue;
        const AnimClip* pClip = pBank->GetClip(o.iClipID);
        if (!pClip || pClip->GetChannelCount() == 0) continue;
        pOut[n++] = Contribution{&o, pClip, fFrameTime * o.fSpeed > 0.99f,
                                 SampledCursor(o.fCursor, (float)o.iKeyFrameBegin, (float)o.iKeyFrameEnd)};
    }
    return n;
}

// Translation, rotation and scale are gathered and blended separately, since a channel may have
// tracks for only some of them. A kind that no layer supplies leaves that part of the object's
// transform alone.
void AnimController::RunOneFrame_Object(float fElapsed, bool)
{
    if (sObjectChannelName.IsEmpty() || !pBank || !pOwner) return;
    Contribution aLayersIn[kLayerCount];
    const uint32 n = ChooseLayers(fElapsed, aLayersIn);
    JointTBlendKey aT[kLayerCount];
    JointRBlendKey aR[kLayerCount];
    JointSBlendKey aS[kLayerCount];
    uint32 nT = 0, nR = 0, nS = 0;
    for (uint32 i = 0; i < n; i++)
    {
        const Contribution& c = aLayersIn[i];
        const AnimChannel* pChannel = c.pClip->GetChannel(iObjectChannelID);
        // Here a layer without the channel is always passed over, whatever its
        // kLayerFlagIgnoreNotAnimatedChannels says.
        if (!pChannel || pChannel->GetTrackCount() == 0) continue;
        const float t = c.fCursor;
        const float w = c.pLayer->fLevel;
        const AnimTrack* pTrack = pChannel->GetTrack(AnimTrack::kTypeTranslation, c.bPreferBaked);
        // The count moves on only when the curve gave a value, so the next layer overwrites a slot
        // left by a failed one.
        if (pTrack && pTrack->GetCurve().Evaluate(t, aT[nT].oTranslation)) aT[nT++].fWeight = w;
        pTrack = pChannel->GetTrack(AnimTrack::kTypeRotation, c.bPreferBaked);
        if (pTrack && pTrack->GetCurve().Evaluate(t, aR[nR].oRotation)) aR[nR++].fWeight = w;
        pTrack = pChannel->GetTrack(AnimTrack::kTypeScale, c.bPreferBaked);
        if (pTrack && pTrack->GetCurve().Evaluate(t, aS[nS].oScale)) aS[nS++].fWeight = w;
    }
    Transform& oTransform = pOwner->GetTransform();
    if (nT) oTransform.SetTranslation(ComputeFinalTranslation(nT, aT), Transform::kSpaceParent);
    if (nR) oTransform.SetRotation(ComputeFinalRotation(nR, aR), Transform::kSpaceParent);
    if (nS)
    {
        // The scale is written straight into the field, so the transform has to be invalidated by
        // hand.
        oTransform.oScale = ComputeFinalScale(nS, aS);
        oTransform.Invalidate();
    }
}

bool AnimController::RunOneFrame_Joints(float fElapsed, bool bFull)
{
    if (!pBank || !pOwner) return false;
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pOwner->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* pInstance = pShape ? pShape->GetMeshInstance() : nullptr;
    if (!pInstance) return false;
    // A mesh not drawn for over a second is left as it is, unless the pose is a full one or the
    // flag asks for hidden joints.
    if (!bFull && !(iFlags & kFlagAnimateHiddenJoints) && pInstance->GetLastRenderingTimeDelta() > 1.0f)
        return false;
    GFXSkinningData* pData = pInstance->GetSkinningData();
    if (!pInstance->GetMesh() || !(pInstance->GetFlags() & GFXMeshInstance::kFlagSkinningData) || !pData)
        return false;
    const GFXSkeleton* pSkeleton = pData->GetSkeleton();
    // Locking is the last test, so none of the early returns leaves the data locked. An early
    // return added further down would have to unlock first.
    if (!pSkeleton || !pData->Lock(GFXSkinningData::kLockModeWrite)) return false;

    Contribution aLayersIn[kLayerCount];
    const uint32 n = ChooseLayers(fElapsed, aLayersIn);
    const bool bScales = !(iFlags & kFlagIgnoreJointsScaleTracks);
    // The smaller count keeps the index valid in both the skeleton and the skinning data.
    uint32 iJoints = std::min(pSkeleton->GetJointCount(), pData->GetJointCount());
    if (iJoints > kMaxAnimatedJoints) iJoints = kMaxAnimatedJoints;
    // Joints and channels are both kept by ascending ID: each layer walks
    // its clip's channels along with the joints instead of searching them.
    uint32 aNextChannel[kLayerCount] = {};
    JointTBlendKey aT[kLayerCount], aAddT[kLayerCount];
    JointRBlendKey aR[kLayerCount];
    JointSBlendKey aS[kLayerCount], aAddS[kLayerCount];
    for (uint32 j = 0; j < iJoints; j++)
    {
        const uint32 iJointID = pSkeleton->GetJointKeyAt(j);
        const GFXSkeleton::Joint& oDefault = pSkeleton->GetJointAt(j);
        uint32 nT = 0, nR = 0, nAddT = 0, nS = 0, nAddS = 0;
        bool bAnimated = false;
        // Without any scale track every scale key is the default scale.
        bool bScaleTracked = false;
        for (uint32 i = 0; i < n; i++)
        {
            const Contribution& c = aLayersIn[i];
            const Layer& o = *c.pLayer;
            const AnimClip& oClip = *c.pClip;
            // A reference, so the position carries over from joint to joint. With channel IDs 3,
            // 7, 9 and joints 5, 7, joint 5 moves k to 1 without a match and joint 7 matches
            // there. Joints out of ID order would miss their channels.
            uint32& k = aNextChannel[i];
            const uint32 iChannels = oClip.GetChannelCount();
            while (k < iChannels && oClip.GetChannelIDAt(k) < iJointID) k++;
            const AnimChannel* pChannel =
                k < iChannels && oClip.GetChannelIDAt(k) == iJointID ? &oClip.GetChannelAt(k) : nullptr;
            // With the flag off, the layer goes on with the joint's default pose and so pulls the
            // blend toward it.
            if (!pChannel && (o.iFlags & kLayerFlagIgnoreNotAnimatedChannels)) continue;
            Vector3 t = oDefault.oBindTranslation;
            Quaternion r = oDefault.oBindRotation;
            Vector3 s = oDefault.oScale;
            if (pChannel)
            {
                const AnimTrack* pTrack = pChannel->GetTrack(AnimTrack::kTypeTranslation, c.bPreferBaked);
                // Only a translation read from the clip is scaled; the bind translation already
                // fits this skeleton.
                if (pTrack && pTrack->GetCurve().Evaluate(c.fCursor, t) && o.fSkeletonScale != 1.0f)
                    t *= o.fSkeletonScale;
                // Additive layers use no rotation, and no scale is used
                // while scale tracks are ignored.
                pTrack = o.iBlendMode == kBlendModeReplace
                             ? pChannel->GetTrack(AnimTrack::kTypeRotation, c.bPreferBaked)
                             : nullptr;
                if (pTrack) pTrack->GetCurve().Evaluate(c.fCursor, r);
                pTrack = bScales ? pChannel->GetTrack(AnimTrack::kTypeScale, c.bPreferBaked) : nullptr;
                if (pTrack && pTrack->GetCurve().Evaluate(c.fCursor, s)) bScaleTracked = true;
            }
            if (o.iBlendMode == kBlendModeReplace)
            {
                aT[nT++] = JointTBlendKey{o.fLevel, t};
                aR[nR++] = JointRBlendKey{o.fLevel, r};
                if (bScales) aS[nS++] = JointSBlendKey{o.fLevel, s};
            }
            else
            {
                // Additive keys hold the difference from the default: a bind value of 2 sampled as
                // 5 at level 0.5 adds 1.5 in the end.
                aAddT[nAddT++] = JointTBlendKey{o.fLevel, t - oDefault.oBindTranslation};
                if (bScales) aAddS[nAddS++] = JointSBlendKey{o.fLevel, s - oDefault.oScale};
            }
            bAnimated = true;
        }
        // A joint no layer contributed to is not written, so it keeps the pose it had.
        if (!bAnimated) continue;
        // With additive layers only, the default pose is the base they add to.
        Vector3 oT = nT ? ComputeFinalTranslation(nT, aT) : oDefault.oBindTranslation;
        const Quaternion oR = nR ? ComputeFinalRotation(nR, aR) : oDefault.oBindRotation;
        Vector3 oS = nS && bScaleTracked ? ComputeFinalScale(nS, aS) : oDefault.oScale;
        // Additive levels are not divided by their total: two layers at level 1 both add in full.
        for (uint32 i = 0; i < nAddT; i++) oT += aAddT[i].oTranslation * aAddT[i].fWeight;
        for (uint32 i = 0; bScaleTracked && i < nAddS; i++) oS += aAddS[i].oScale * aAddS[i].fWeight;
        GFXSkinningData::Joint& oJoint = pData->GetJointAt(j);
        oJoint.oLocalTranslation = oT;
        oJoint.oLocalRotation = oR;
        oJoint.oLocalScale = oS;
        pData->SetChanged();
    }
    pData->Unlock();
    // The joints have moved, so bounds worked out from the earlier pose no longer hold.
    pOwner->InvalidateBoundingVolumesInternal(true, false);
    return true;
}

Vector3 AnimController::ComputeFinalTranslation(uint32 n, const JointTBlendKey* pKeys)
{
    return WeightedMean(n, pKeys, &JointTBlendKey::oTranslation);
}

Vector3 AnimController::ComputeFinalScale(uint32 n, const JointSBlendKey* pKeys)
{
    return WeightedMean(n, pKeys, &JointSBlendKey::oScale);
}

Quaternion AnimController::ComputeFinalRotation(uint32 n, const JointRBlendKey* pKeys)
{
    // The first key is read before any test, so n must be at least 1.
    Quaternion r = pKeys[0].oRotation;
    if (n == 1) return r;
    const float w = TotalWeight(n, pKeys);
    if (!(w > 0.0f)) return r;
    // Each step turns the running result toward the next key by its share: two equal levels meet
    // halfway, while three go 1/3 toward the second and then 1/3 toward the third. The result
    // depends on the layer order.
    for (uint32 i = 1; i < n; i++) r = AnimCurve::InterpolateRotation(r, pKeys[i].oRotation, pKeys[i].fWeight / w);
    return r;
}

//------------------------------------------------------------------------------
// Object operations
//------------------------------------------------------------------------------
bool AnimController::Copy(const AnimController* pOther)
{
    if (!pOther) return false;
    // Takes this controller's own reference. A bank other than the current one also moves layer 0
    // to the range of its first clip.
    SetAnimBank(pOther->pBank);
    iObjectChannelID = pOther->iObjectChannelID;
    sObjectChannelName = pOther->sObjectChannelName;
    iFlags = pOther->iFlags;
    fNearUpdateInterval = pOther->fNearUpdateInterval;
    fFarUpdateInterval = pOther->fFarUpdateInterval;
    fNearSizeRatio = pOther->fNearSizeRatio;
    fFarSizeRatio = pOther->fFarSizeRatio;
    return true;
}

bool AnimController::SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences,
                                               bool bModifiedOnly)
{
    return Resource::AddReferenceAndItsOwn(pBank, Resource::kTypeAnimBank, eFilter, aReferences, bModifiedOnly,
                                           true);
}

bool AnimController::Load(File& oFile, uint8 iVersion)
{
    // Done before any reading, so a failed load leaves no bank from earlier.
    SetAnimBank(nullptr);
    // The section's size word must be there.
    if (oFile.GetCursor() > oFile.GetSize() || oFile.GetSize() - oFile.GetCursor() < 4) return false;
    oFile.BeginReadSection();
    // Summed in 64 bits so that a huge section size in a damaged record cannot wrap round to a
    // small end.
    const uint64 iSectionEnd = (uint64)oFile.GetCursor() + oFile.GetCurrentSectionSize();
    String sBank;
    oFile.GetSecureString(sBank, kMaxNameLength);
    // A name running past the section is damage, not a bank to look for.
    if (oFile.GetCursor() > iSectionEnd) sBank.Empty();
    // When the version or the section has no channel name, the controller keeps the one it had.
    if (iVersion >= kChannelVersion && oFile.GetCursor() + 4 <= iSectionEnd)
    {
        String sChannel;
        oFile.GetSecureString(sChannel, kMaxNameLength);
        if (oFile.GetCursor() > iSectionEnd) sChannel.Empty();
        SetObjectChannel(sChannel);
    }
    // The 20 bytes are the flags and four floats, read all together or not at all.
    if (iVersion >= kSettingsVersion && oFile.GetCursor() + 20 <= iSectionEnd)
    {
        oFile >> iFlags >> fNearUpdateInterval >> fFarUpdateInterval >> fNearSizeRatio >> fFarSizeRatio;
    }
    // These must come after the stored flags are read, or reading would overwrite them. A version
    // 38 record with flags 0 ends with 0x6, a version 45 one with 0x4.
    if (iVersion <= kLastScaleIgnoringVersion) iFlags |= kFlagIgnoreJointsScaleTracks;
    if (iVersion <= kLastAlwaysPlayingVersion) iFlags |= kFlagPlaybackEnabled;
    oFile.EndReadSection();

    if (!sBank.IsEmpty())
    {
        Kernel* pKernel = Kernel::GetInstance();
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        Resource* pResource =
            pFactory ? pFactory->GetResource(Resource::kTypeAnimBank, pKernel->GetPackName() + sBank) : nullptr;
        // The type is checked before the cast, since the factory answers with a plain Resource.
        if (pResource && pResource->GetType() == Resource::kTypeAnimBank)
            SetAnimBank(static_cast<AnimBank*>(pResource));
        // Drops the reference GetResource gave. It comes after SetAnimBank, which has taken its
        // own by then, and also covers a resource of the wrong type.
        if (pResource) pResource->Release();
    }
    return true;
}

bool AnimController::Save(File& oFile)
{
    // The order and sizes written here must match what Load reads; a new field also needs a
    // version test there.
    oFile.BeginWriteSection();
    // An empty name stands for no bank, and Load then looks for none.
    oFile << (pBank ? pBank->GetNameForSave() : String());
    oFile << sObjectChannelName;
    oFile << iFlags << fNearUpdateInterval << fFarUpdateInterval << fNearSizeRatio << fFarSizeRatio;
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
