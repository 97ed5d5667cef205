//------------------------------------------------------------------------------
// The music of a scene: the list of musics the scene refers to, and the one
// of them that plays on the sound device's music channel, with a timed fade
// from the playing music to the one asked for, a volume ramp and pause.
//
// The music most recently asked for is the current music; the playing music
// is the one whose sound is on the playing channel. While the two differ a
// fade runs: the playing music fades out and, on a device that plays two
// music streams at once, the current one fades in on the incoming channel.
// On a device of one stream (SDL_mixer) the current music starts, at the
// volume then applied, in the frame that finds the fade over.
//
// The scene runs the frame update every frame, paused or not. The list is
// the content of the scene file's sound section:
//   uint8 version (1), uint32 count, then per music its name as a String
//   (without a leading import marker); read back under the pack name the
//   scene file is read in.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Scene;
class SNDMusic;

class SceneSoundManager
{
public:
    SceneSoundManager();
    ~SceneSoundManager();

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    //--------------------------------------------------------------------------
    // The list: each music once, each holding one reference
    //--------------------------------------------------------------------------
    // Ignores null and a music already listed.
    void AddReferencedMusic(SNDMusic* pMusic);
    void RemoveReferencedMusicAt(uint32 iIndex);
    // The first slot that holds the music.
    void RemoveReferencedMusic(SNDMusic* pMusic);
    // Lets go of the list and of the playing and current musics; the
    // channels are neither stopped nor forgotten.
    void RemoveAllReferencedMusics();
    uint32 GetReferencedMusicCount() const { return aMusics.GetCount(); }
    // Null for an index beyond the list.
    SNDMusic* GetReferencedMusicAt(uint32 iIndex) const;
    // The same list as the other's, in its order.
    void Copy(const SceneSoundManager& oOther);
    void Clear() { RemoveAllReferencedMusics(); }
    // Silent and steady again, the volume ramping up from 0; the list stays
    // and the channels are not stopped.
    void Reinit();

    //--------------------------------------------------------------------------
    // Playback
    //--------------------------------------------------------------------------
    // The listed music at the index; -1 or an index beyond the list asks for
    // silence.
    void SetNextMusic(int32 iIndex, float fFadeDuration, float fStartValue);
    // Fades from what plays to the music (null: to silence) over the
    // seconds (NaN and negative times as 0). Asking for the current music
    // again changes nothing.
    void SetNextMusicAdditional(SNDMusic* pMusic, float fFadeDuration, float fStartValue);
    SNDMusic* GetCurrentMusic() const { return pCurrentMusic; }
    SNDMusic* GetPlayingMusic() const { return pPlayingMusic; }
    int32 GetPlayingChannel() const { return iPlayingChannel; }
    // Seconds; 0 without a current music.
    float GetCurrentMusicLength() const;
    // 0 to 1; always 0 on the SDL_mixer device, whose streams keep no cursor.
    float GetCurrentMusicPlaybackProgress() const;

    // The volume moves linearly to the target over the seconds, kept in
    // 0..1 on the way; with no time it takes the target as it is, in the
    // next frame.
    void SetMusicVolume(float fTarget, float fRampTime);
    float GetMusicVolume() const { return fVolume; }
    // Pauses or resumes the playing channel (not an incoming one).
    void SetMusicPaused(bool bPaused, float fUnused);

    // No device built here analyses the music: accepted, and every band is 0.
    void EnableMusicSpectrumAnalyzer(bool /*bEnable*/) {}
    float GetMusicSpectrumAnalyzerValue(uint32 /*iBand*/) const { return 0.0f; }

    // Adds each listed music (filter music or all; with bModifiedOnly only a
    // modified one) unless listed already, then what each music refers to.
    // True when anything was added.
    bool SearchReferencedResources(Resource::Type eFilter, Array<ResourceRef>& aReferences, bool bModifiedOnly);

    // The volume ramp, then the channels' volumes or the fade's step.
    void RunOneFrame(float fElapsed);

    //--------------------------------------------------------------------------
    // The content of the scene file's sound section
    //--------------------------------------------------------------------------
    // Reads no further than the section being read holds; a name that names
    // no music of the pack is left out. True.
    bool Load(File& oFile);
    bool Save(File& oFile) const;

private:
    SceneSoundManager(const SceneSoundManager&) = delete;
    SceneSoundManager& operator=(const SceneSoundManager&) = delete;

    static void ReleaseMusic(SNDMusic*& pMusic);
    // The playing and current musics go; the fade, the channels and the
    // volume are as at construction.
    void ResetPlayback();

    Scene* pScene;
    Array<SNDMusic*> aMusics;
    SNDMusic* pPlayingMusic;
    int32 iPlayingChannel;
    SNDMusic* pCurrentMusic;
    int32 iIncomingChannel;
    float fFadeDuration;
    float fFadeElapsed;
    float fVolume;
    float fTargetVolume;
    float fVolumeRampTime;
};

} // namespace EngineCore
} // namespace Torvane
