// Every sound of the ride goes through these handlers: the effects on the
// camera's path, the scene's musics or the menu music as a HUD sound, the
// menu music's fades and the watch over the path's own sound.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

// A missing trailing argument arrives as nil.
AIVariable Argument(int iCount, const AIVariable* p, int i)
{
    return i < iCount && p ? p[i] : AIVariable();
}

// The effects' own levels, by index; later rows override earlier ones.
float EffectVolume(float fIndex)
{
    float f = 1.0f;
    if (fIndex == 11.0f) f = 0.45f;
    if (fIndex == 12.0f) f = 0.65f;
    if (fIndex > 15.0f) f = 0.5f;
    if (fIndex == 17.0f) f = 0.3f;
    return f;
}

const float kFadeOutStepDelay = 0.05f;
const float kFadeInStepDelay = 0.12f;
const float kFadeStep = 25.0f;
} // namespace

int MainAI::onPlaySound(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (bSoundOnOff() != true) return 0;
    const AIVariable nIndex = Argument(iArgumentCount, pArguments, 0);
    const AIVariable bLoop = Argument(iArgumentCount, pArguments, 1);
    const float fVolume = EffectVolume(nIndex.GetNumberValue());
    const AIVariable hPath = oCamHelp();
    // A replay starts the effect over instead of layering a second copy.
    if (QelX::sound.isPlaying(hPath, nIndex)) QelX::sound.stop(hPath, nIndex);
    QelX::sound.play(hPath, nIndex, fVolume, bLoop, 1);
    return 0;
}

int MainAI::onPlayMusics(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable nIndex = Argument(iArgumentCount, pArguments, 0);
    const AIVariable bLoop = Argument(iArgumentCount, pArguments, 1);
    const AIVariable bAsHudSound = Argument(iArgumentCount, pArguments, 2);
    const AIVariable nHudVolume = Argument(iArgumentCount, pArguments, 3);

    const AIVariable sMode = sGameMode();
    if (sMode != "classic" && sMode != "distance")
    {
        // Of the songs of song mode only the band's own track has its music
        // in the pack; a player's song plays from the player's library.
        if (bTolvanlinnaSong() != true) return 0;
        QelX::hud.setComponentActive(GameCalls::Component(getUser(), "Game.Settings"), true);
    }

    if (bMusicOnOff() == true && bAsHudSound == true)
    {
        QelX::hud.playSound(getUser(), nIndex, nHudVolume, bLoop);
        if (nHudVolume == 0.0f) sendEvent("onFadeMenuMusic", true, kFadeStep);
        return 0;
    }
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    // With the music switched off the music still runs, silent, so that
    // switching it back on only has to raise the volume.
    QelX::music.setVolume(hScene, bMusicOnOff() == true ? 1.0f : 0.0f, 0.0f);
    QelX::music.play(hScene, nIndex, 1.0f);
    return 0;
}

// Each step re-posts the next one with the fade's number; a fade started
// later takes a new number, so the steps of the one it replaces find they
// are stale and end, instead of fighting over the channel's volume.
int MainAI::onFadeMenuMusic(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable bFadeIn = Argument(iArgumentCount, pArguments, 0);
    const float fLevel = Argument(iArgumentCount, pArguments, 1).GetNumberValue();
    float fFade;
    if (iArgumentCount >= 3)
    {
        fFade = pArguments[2].GetNumberValue();
        if (fFade != nMenuMusicFade().GetNumberValue()) return 0;
    }
    else
    {
        fFade = nMenuMusicFade().GetNumberValue() + 1.0f;
        nMenuMusicFade(fFade);
    }

    const AIVariable hUser = getUser();
    if (bFadeIn != true)
    {
        const float fVolume = 255.0f - fLevel;
        QelX::hud.setSoundVolume(hUser, 0, fVolume);
        // Fully faded out, the sound ends and gives its channel back.
        if (fVolume <= 0.0f)
            QelX::hud.stopSound(hUser, 0);
        else if (fVolume > 0.0f)
            postEvent(kFadeOutStepDelay, "onFadeMenuMusic", false, fLevel + kFadeStep, fFade);
        return 0;
    }
    QelX::hud.setSoundVolume(hUser, 0, fLevel);
    if (fLevel < 255.0f) postEvent(kFadeInStepDelay, "onFadeMenuMusic", true, fLevel + kFadeStep, fFade);
    return 0;
}

int MainAI::onCheckIsMusicPlaying(int, const AIVariable*, AIVariable*)
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    if (!hScene) return 0;
    const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    if (!QelX::sound.isPlaying(hPath, 1)) sendEvent("onPlayMusics", 1, true);
    return 0;
}
