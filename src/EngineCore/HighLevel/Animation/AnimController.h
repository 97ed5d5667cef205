//------------------------------------------------------------------------------
// An object's animation controller (object flag 0x80): the animation bank
// the object plays and eight playback layers, each playing one clip of the
// bank at its own cursor, speed, level, playback mode and blend mode.
//
// Each frame the controller poses the object itself from the clip channel
// named by its object channel, and the joints of the object's skinned mesh
// from the channels named after the skeleton's joints; then it advances
// every layer's cursor, so a pose shows the cursors as they stood before
// the frame's advance. A layer is sampled at its cursor held inside its
// key-frame range: a cursor a script set beyond it reads the end it passed.
// Objects that look small from the camera are posed less often (the level
// of detail), and a mesh not drawn for over a second is not posed at all,
// but cursors always move.
//
// Blending a kind (translation, rotation, scale) over n layers: one layer
// gives its value whatever its level; more give the level-weighted mean
// (rotations: interpolated in layer order toward each next one by its share
// of the total level). Additive layers add level x (value - default) to
// translations and scales on top.
//
// The controller's section of the object record (the record's version):
//   uint32 section size
//   string bank name                  empty for no bank
//   string object channel name        version 30 on
//   uint32 flags                      version 37 on
//   float32 near, far update interval version 37 on
//   float32 near, far size ratio      version 37 on
// Records of version 40 or lower ignore the joints' scale tracks, and those
// of version 48 or lower have playback enabled. Layers and cursors are not
// stored.
//
// Updates allocate nothing. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class AnimBank;
class AnimClip;
class File;
class Object;

class AnimController
{
public:
    static const uint32 kLayerCount = 8;
    // Joints are addressed by a byte: the first 255 are animated.
    static const uint32 kMaxAnimatedJoints = 255;

    enum Flag : uint32
    {
        // Joints are posed even when the mesh was not drawn for a second.
        kFlagAnimateHiddenJoints = 0x1,
        // Joints keep their default scale.
        kFlagIgnoreJointsScaleTracks = 0x2,
        kFlagPlaybackEnabled = 0x4,
    };

    enum LayerFlag : uint8
    {
        // Ping-pong direction.
        kLayerFlagForward = 0x1,
        // A play-once cursor stopped at its end: the layer is left out.
        kLayerFlagOutOfRange = 0x2,
        // A joint without a channel in the layer's clip takes nothing from it.
        kLayerFlagIgnoreNotAnimatedChannels = 0x4,
        kLayerFlagIgnoreIfCursorOutOfRange = 0x8,
    };

    enum PlaybackMode : uint32
    {
        kPlaybackModeOnceForward = 0,
        kPlaybackModeOnceBackward = 1,
        kPlaybackModeLoopForward = 2,
        kPlaybackModeLoopBackward = 3,
        kPlaybackModePingPong = 4,
    };

    enum BlendMode : uint32
    {
        kBlendModeReplace = 0,
        // Any other value.
        kBlendModeAdditive = 1,
    };

    struct JointTBlendKey
    {
        float fWeight;
        Vector3 oTranslation;
    };
    struct JointRBlendKey
    {
        float fWeight;
        Quaternion oRotation;
    };
    struct JointSBlendKey
    {
        float fWeight;
        Vector3 oScale;
    };

    AnimController();
    ~AnimController();

    // Set by the object that creates the controller.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

    //--------------------------------------------------------------------------
    // Bank and controller settings
    //--------------------------------------------------------------------------
    // Holds one reference on the bank. A bank with clips puts layer 0's range
    // and cursor on its first clip (lowest ID); layer 0's clip ID stays.
    void SetAnimBank(AnimBank* pBank);
    AnimBank* GetAnimBank() const { return pBank; }
    uint32 GetFlags() const { return iFlags; }
    void SetFlags(uint32 i) { iFlags = i; }
    // The clip channel that poses the object itself; empty for none.
    void SetObjectChannel(const String& sName);
    const String& GetObjectChannelName() const { return sObjectChannelName; }
    uint32 GetObjectChannelID() const { return iObjectChannelID; }
    // Level of detail: ratios at or above the near size ratio update every
    // near interval, at or below the far ratio every far interval, and in
    // between on the line joining them.
    void SetUpdateIntervals(float fNear, float fFar)
    {
        fNearUpdateInterval = fNear;
        fFarUpdateInterval = fFar;
    }
    void SetSizeRatios(float fNear, float fFar)
    {
        fNearSizeRatio = fNear;
        fFarSizeRatio = fFar;
    }
    float GetNearUpdateInterval() const { return fNearUpdateInterval; }
    float GetFarUpdateInterval() const { return fFarUpdateInterval; }
    float GetNearSizeRatio() const { return fNearSizeRatio; }
    float GetFarSizeRatio() const { return fFarSizeRatio; }

    //--------------------------------------------------------------------------
    // Layers: an index above 7 is ignored by every setter, and getters then
    // answer their neutral value (1 for the skeleton scale, else 0).
    //--------------------------------------------------------------------------
    // A new clip ID restarts the layer forward on the clip's range; the next
    // update is done in full. The same ID changes nothing.
    void ChangeClip(uint32 iLayer, uint32 iClipID);
    void ChangePlaybackSpeed(uint32 iLayer, float fSpeed);
    // The cursor is raised to a new begin or lowered to a new end.
    void ChangePlaybackKeyFrameBegin(uint32 iLayer, uint32 iFrame);
    void ChangePlaybackKeyFrameEnd(uint32 iLayer, uint32 iFrame);
    // Also makes a stopped layer contribute again.
    void ChangePlaybackMode(uint32 iLayer, uint32 iMode);
    void ChangeBlendMode(uint32 iLayer, uint32 iMode);
    void ChangePlaybackIgnoreNotAnimatedChannels(uint32 iLayer, bool bIgnore);
    void ChangePlaybackIgnoreIfCursorOutOfRange(uint32 iLayer, bool bIgnore);
    void ChangeSkeletonScale(uint32 iLayer, float fScale);
    // Clamped to 0..1.
    void ChangePlaybackLevel(uint32 iLayer, float fLevel);
    // Stored as given, outside the range too; a stopped layer contributes
    // again.
    void ChangePlaybackCursor(uint32 iLayer, float fCursor);

    uint8 GetLayerFlags(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].iFlags : 0; }
    uint32 GetPlaybackMode(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].iPlaybackMode : 0; }
    uint32 GetBlendMode(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].iBlendMode : 0; }
    uint32 GetClipID(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].iClipID : 0; }
    float GetPlaybackCursor(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].fCursor : 0.0f; }
    float GetPlaybackSpeed(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].fSpeed : 0.0f; }
    float GetPlaybackLevel(uint32 iLayer) const { return iLayer < kLayerCount ? aLayers[iLayer].fLevel : 0.0f; }
    uint32 GetPlaybackKeyFrameBegin(uint32 iLayer) const
    {
        return iLayer < kLayerCount ? aLayers[iLayer].iKeyFrameBegin : 0;
    }
    uint32 GetPlaybackKeyFrameEnd(uint32 iLayer) const
    {
        return iLayer < kLayerCount ? aLayers[iLayer].iKeyFrameEnd : 0;
    }
    float GetSkeletonScale(uint32 iLayer) const
    {
        return iLayer < kLayerCount ? aLayers[iLayer].fSkeletonScale : 1.0f;
    }

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // One frame of dt seconds seen from the camera object (none when the
    // scene runs without one); bForce poses at once, whatever the level of
    // detail and the drawing. Nothing, not even the cursors, moves without
    // playback, a bank or an owner. True.
    bool RunOneFrame(float fElapsed, Object* pCamera, bool bForce);
    // Advances the eight cursors by dt x speed in their modes. A negative
    // speed, which runs a layer against its mode, stops a play-once layer at
    // its first key (last, backward) and wraps a looping one to the far end;
    // ping-pong reflects at whichever end it meets and stays in the range.
    void UpdateCursors(float fElapsed);
    // Poses the object from its channel.
    void RunOneFrame_Object(float fElapsed, bool bFull);
    // Poses the skinned mesh's joints; false when nothing was posed.
    bool RunOneFrame_Joints(float fElapsed, bool bFull);

    // The blend of n keys (n from 1 to 8).
    static Vector3 ComputeFinalTranslation(uint32 n, const JointTBlendKey* pKeys);
    static Quaternion ComputeFinalRotation(uint32 n, const JointRBlendKey* pKeys);
    static Vector3 ComputeFinalScale(uint32 n, const JointSBlendKey* pKeys);

    //--------------------------------------------------------------------------
    // Object operations
    //--------------------------------------------------------------------------
    // True.
    bool Reinit() { return true; }
    // The other's bank, object channel, flags and level of detail; layers
    // and the elapsed time stay. False for no controller.
    bool Copy(const AnimController* pOther);
    // The bank (type 10) and the clips it holds.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly);

    // The controller's section, read with the object record's version; a
    // bank that cannot be found leaves the controller without one. False
    // only when the section's size word is missing.
    bool Load(File& oFile, uint8 iVersion);
    // The newest layout. True.
    bool Save(File& oFile);

private:
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    struct Layer
    {
        uint8 iFlags;
        uint32 iPlaybackMode;
        uint32 iBlendMode;
        uint32 iClipID;
        float fCursor;
        float fSpeed;
        float fLevel;
        uint32 iKeyFrameBegin;
        uint32 iKeyFrameEnd;
        float fSkeletonScale;
    };

    // A layer that takes part in a pose, with its clip.
    struct Contribution
    {
        const Layer* pLayer;
        const AnimClip* pClip;
        bool bPreferBaked;
        // The layer's cursor held inside its key-frame range.
        float fCursor;
    };

    // The contributing layers in order; their count.
    uint32 ChooseLayers(float fElapsed, Contribution* pOut) const;
    // The level of detail says this frame is not posed.
    bool SkipsPose(float fElapsed, const Object* pCamera);

    Object* pOwner;
    AnimBank* pBank;
    uint32 iFlags;
    uint32 iChangeFlags;
    Layer aLayers[kLayerCount];
    uint32 iObjectChannelID;
    String sObjectChannelName;
    float fLODElapsedTime;
    float fNearUpdateInterval;
    float fFarUpdateInterval;
    float fNearSizeRatio;
    float fFarSizeRatio;
};

} // namespace EngineCore
} // namespace Torvane
