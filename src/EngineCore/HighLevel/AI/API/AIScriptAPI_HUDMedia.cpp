//------------------------------------------------------------------------------
// hud bindings of a user's HUD sounds and of the media components show:
// the tree's sound bank and its sounds by index, a movie component's clip,
// playback and colour key, a component's pixel map and render map, and the
// progress of movies and HUD sounds on the progress bar's scale 0 to 255.
//
// The sound bank bindings take the user given, else the game's default
// user; the other sound bindings take only the user given. A remote user
// is none. Volumes cross as 0 to 255.
//
// Index: sound bank, sounds, movie clips, movie playback, pixel and render
// maps, progress.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
// A script volume, 0 to 255, as the device's 0 to 1; no number is silence.
float ReadVolume(const QelX::AIVariable& v)
{
    const float f = ReadNumber(v) * 0.003921569f;
    return f > 1.0f ? 1.0f : f > 0.0f ? f : 0.0f;
}

// The movie a movie component shows, or null.
MOVMovie* ResolveMovie(const QelX::AIVariable& v)
{
    const HUDElement* p = ResolveHUDComponent(v);
    return p && p->iType == HUDElement::kTypeMovie ? p->pMovie : nullptr;
}

const char* NameOf(const Resource* p)
{
    return p ? p->GetName().GetBuffer() : "";
}

// The component leaves its movie, then takes the one given (its own
// reference; the caller's is given back).
bool SetClip(HUDElement* p, MOVMovie* pMovie)
{
    if (!pMovie) return false;
    p->MovieSetClip(pMovie);
    pMovie->Release();
    return true;
}
} // namespace

//------------------------------------------------------------------------------
// Sound bank
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setSoundBank)
{
    HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    if (!pTree) return WriteBoolean(pOut[0], false);
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        pTree->SetSoundBank(nullptr);
        return WriteBoolean(pOut[0], true);
    }
    Resource* pBank = GetScriptNamedResource(Resource::kTypeSoundBank, pName);
    if (!pBank) return WriteBoolean(pOut[0], false);
    pTree->SetSoundBank(static_cast<SoundBank*>(pBank));
    pBank->Release();
    return WriteBoolean(pOut[0], true);
}

QEL_HUD_BINDING(getSoundBankName)
{
    const HUDTree* pTree = ResolveUserOrDefaultHUD(pIn[0]);
    return WriteString(pOut[0], NameOf(pTree ? pTree->GetSoundBank() : nullptr));
}

QEL_HUD_BINDING(getSoundName)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    const SoundBank* pBank = pTree ? pTree->GetSoundBank() : nullptr;
    return WriteString(pOut[0], NameOf(pBank ? pBank->GetSound(ReadIndex(pIn[1])) : nullptr));
}

//------------------------------------------------------------------------------
// Sounds
//------------------------------------------------------------------------------
QEL_HUD_BINDING(playSound)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0]))
        pTree->PlaySound(ReadIndex(pIn[1]), ReadVolume(pIn[2]), ReadBoolean(pIn[3]));
    return 0;
}

QEL_HUD_BINDING(pauseSound)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->PauseSound(ReadIndex(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(resumeSound)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->ResumeSound(ReadIndex(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(stopSound)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->StopSound(ReadIndex(pIn[1]));
    return 0;
}

QEL_HUD_BINDING(stopAllSounds)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->StopAllSounds();
    return 0;
}

QEL_HUD_BINDING(setSoundVolume)
{
    if (HUDTree* pTree = ResolveUserHUD(pIn[0])) pTree->SetSoundVolume(ReadIndex(pIn[1]), ReadVolume(pIn[2]));
    return 0;
}

QEL_HUD_BINDING(isSoundPlaying)
{
    const HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteBoolean(pOut[0], pTree && pTree->IsSoundPlaying(ReadIndex(pIn[1])));
}

QEL_HUD_BINDING(isSoundPaused)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteBoolean(pOut[0], pTree && pTree->IsSoundPaused(ReadIndex(pIn[1])));
}

//------------------------------------------------------------------------------
// Movie clips: the old clip goes before the new one is looked for, so a
// name that finds nothing leaves the component without a clip.
//------------------------------------------------------------------------------
QEL_HUD_BINDING(setMovieClip)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    p->MovieSetClip(nullptr);
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0]) return WriteBoolean(pOut[0], true);
    // The pack's movies only, as for every resource a script names.
    if (!StaysInsideItsFolderOrWarn(pName)) return WriteBoolean(pOut[0], false);
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    return WriteBoolean(pOut[0], pPlayer && SetClip(p, pPlayer->OpenMovie(String(pName))));
}

QEL_HUD_BINDING(setMovieExternalClip)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    p->MovieSetClip(nullptr);
    MOVPlayer* pPlayer = Kernel::GetInstance()->GetMOVPlayer();
    return WriteBoolean(pOut[0],
                        pPlayer && SetClip(p, pPlayer->OpenExternalMovie(String(ReadString(pIn[1])))));
}

// Exported for old models; the clip's end starts nothing.
QEL_HUD_BINDING(setMovieOnStopAction)
{
    return 0;
}

//------------------------------------------------------------------------------
// Movie playback: movie components with a clip only
//------------------------------------------------------------------------------
QEL_HUD_BINDING(playMovie)
{
    if (MOVMovie* p = ResolveMovie(pIn[0])) p->Play();
    return 0;
}

QEL_HUD_BINDING(pauseMovie)
{
    if (MOVMovie* p = ResolveMovie(pIn[0])) p->Pause();
    return 0;
}

QEL_HUD_BINDING(stopMovie)
{
    if (MOVMovie* p = ResolveMovie(pIn[0])) p->Stop();
    return 0;
}

QEL_HUD_BINDING(getMoviePlaybackCursor)
{
    MOVMovie* p = ResolveMovie(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetPlaybackCursorInSeconds() * 1000.0f : 0.0f);
}

// The tolerance is a signed 16-bit number: a negative one (40000 among
// them) switches the key off; otherwise its low byte is the key's.
QEL_HUD_BINDING(setMovieTransparentColor)
{
    MOVMovie* p = ResolveMovie(pIn[0]);
    if (!p) return 0;
    const int16 iTolerance = (int16)(uint16)((uint32)ReadSignedInteger(pIn[4]) & 0xFFFFu);
    if (iTolerance < 0)
    {
        p->DisableTransparentColorKey();
        return 0;
    }
    p->EnableTransparentColorKey(GFXColor::FromBytes(ReadByte(pIn[1]), ReadByte(pIn[2]), ReadByte(pIn[3]),
                                                     (uint8)(iTolerance & 0xFF)));
    return 0;
}

//------------------------------------------------------------------------------
// Pixel and render maps, whatever the component's kind
//------------------------------------------------------------------------------
// A map the component alone holds goes with its last reference, and the
// running call's handles on it with it.
QEL_HUD_BINDING(setPixelMap)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        p->PixelMapSetPixelMap(nullptr);
        return 0;
    }
    Resource* pMap = GetScriptNamedResource(Resource::kTypePixelMap, pName);
    if (!pMap) return 0;
    p->PixelMapSetPixelMap(static_cast<GFXPixelMap*>(pMap));
    pMap->Release();
    return 0;
}

QEL_HUD_BINDING(getPixelMap)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p || !p->pPixelMap) return WriteNil(pOut[0]);
    return WriteHandle(pOut[0], AIStack::kHandlePixelMap, p->pPixelMap);
}

QEL_HUD_BINDING(getPixelMapName)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteString(pOut[0], NameOf(p ? p->pPixelMap : nullptr));
}

QEL_HUD_BINDING(setRenderMap)
{
    HUDElement* p = ResolveHUDComponent(pIn[0]);
    if (!p) return 0;
    const char* pName = ReadString(pIn[1]);
    if (!pName || !pName[0])
    {
        p->RenderMapSetRenderMap(nullptr);
        return 0;
    }
    Resource* pMap = GetScriptNamedResource(Resource::kTypeRenderMap, pName);
    if (!pMap) return 0;
    p->RenderMapSetRenderMap(static_cast<GFXRenderMap*>(pMap));
    pMap->Release();
    return 0;
}

QEL_HUD_BINDING(getRenderMapName)
{
    const HUDElement* p = ResolveHUDComponent(pIn[0]);
    return WriteString(pOut[0], NameOf(p ? p->pRenderMap : nullptr));
}

//------------------------------------------------------------------------------
// Progress, 0 to 255 unrounded
//------------------------------------------------------------------------------
QEL_HUD_BINDING(getMoviePlaybackProgress)
{
    MOVMovie* p = ResolveMovie(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetPlaybackProgress() * 255.0f : 0.0f);
}

QEL_HUD_BINDING(getMovieBufferingProgress)
{
    MOVMovie* p = ResolveMovie(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetBufferringProgress() * 255.0f : 0.0f);
}

QEL_HUD_BINDING(getSoundPlaybackProgress)
{
    HUDTree* pTree = ResolveUserHUD(pIn[0]);
    return WriteNumber(pOut[0], pTree ? pTree->GetSoundPlaybackProgress(ReadIndex(pIn[1])) * 255.0f : 0.0f);
}
