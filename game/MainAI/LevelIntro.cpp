// The intro of a run once its level is built: the start page, two camera
// shakes, then the count-down and the ramp that brings the paths up to speed.
//
// The intro's delayed events carry the number of the intro that posted them
// and the run count of its run. One that arrives after its run was left (the
// menu, a game over, a restart) or after a newer run began is dropped, so
// that nothing of an abandoned intro starts a count-down or moves the camera
// in whatever came next.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace
{
using GameCalls::Component;
using QelX::AIVariable;

const unsigned char kLocalSpace = 2;
const unsigned char kParentSpace = 1;

// The ramp: from its first value up by a step every tenth of a second until
// it passes the end value.
const float kRampFirst = 0.05f;
const float kRampStep = 0.25f;
const float kRampDelay = 0.1f;
const float kRampEnd = 9.75f;

void DestroyStartPage(const AIVariable& hUser)
{
    if (QelX::hud.getComponent(hUser, "StartAnimationHud.Page"))
        QelX::hud.destroyTemplateInstance(hUser, "StartAnimationHud");
}
} // namespace

bool MainAI::IsIntroEventCurrent(int iArgumentCount, const AIVariable* pArguments, int iFirst) const
{
    // Sent by name without the marks: nothing to check.
    if (iArgumentCount < iFirst + 2) return true;
    const AIVariable& nIntro = pArguments[iFirst];
    const AIVariable& nRun = pArguments[iFirst + 1];
    return nIntro == nIntroRun() && nRun == nPlayedGames() && bMainMenu() != true && BgameOveri() != true;
}

void MainAI::DropIntroEvent(int iArgumentCount, const AIVariable* pArguments, int iFirst) const
{
    // An intro left without a newer one in its place leaves no start page
    // behind.
    if (iArgumentCount >= iFirst + 2 && pArguments[iFirst] == nIntroRun())
        DestroyStartPage(GameCalls::User());
}

int MainAI::onLevelCreated(int, const AIVariable*, AIVariable*)
{
    QelX::hud.callAction(GameCalls::User(), "Game.FadeOut");
    bCreateObstacles(false);
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hCameraPath = QelX::scene.getTaggedObject(hScene, "cam_helper");
    const AIVariable hObjectPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    QelX::animation.setPlaybackCursor(hCameraPath, 0, 0);
    QelX::animation.setPlaybackCursor(hObjectPath, 0, 45);
    for (const AIVariable* p : {&hCameraPath, &hObjectPath})
    {
        QelX::animation.setPlaybackSpeed(*p, 0, 0);
        QelX::animation.setPlaybackKeyFrameBegin(*p, 0, 2);
        QelX::animation.setPlaybackKeyFrameEnd(*p, 0, 400);
    }
    sendEvent("onLevelIntro");
    bRollLoader(false);
    return 0;
}

int MainAI::onLevelIntro(int, const AIVariable*, AIVariable*)
{
    sendEvent("onFadeMenuMusic", false, 25);
    if (sGameMode() == "songmode")
    {
        bResetClassicMode(true);
        return 0;
    }

    const AIVariable hUser = GameCalls::User();
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    bFirstLoop(true);
    QelX::music.stop(hScene, 0);
    sendEvent("onPlaySound", 4, false);
    bLoopMusic(false);

    // A page an abandoned intro left goes before this one's comes.
    DestroyStartPage(hUser);
    QelX::hud.newTemplateInstance(hUser, "StartAnimationHud", "StartAnimationHud");
    QelX::hud.setComponentContainer(Component(hUser, "StartAnimationHud.Page"),
                                    Component(hUser, "Game.GameStartAnimation"));

    nIntroRun(nIntroRun() + 1);
    const AIVariable nIntro = nIntroRun();
    const AIVariable nRun = nPlayedGames();
    postEvent(2.75, "onShakeCamera", 1, nIntro, nRun);
    postEvent(5, "onShakeCamera", 4.5, nIntro, nRun);
    postEvent(6, "onFirstRun", nIntro, nRun);

    nSpeed(0);
    QelX::animation.setPlaybackCursor(oCamHelp(), 0, 0);
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), false);
    QelX::animation.setPlaybackCursor(QelX::scene.getTaggedObject(hScene, "obj_helper"), 0,
                                      nStage() == 1 ? 45.714 : 45);
    const AIVariable hSettings = Component(hUser, "Game.Settings");
    QelX::hud.setComponentOpacity(hSettings, 0);
    QelX::hud.setComponentActive(hSettings, false);
    return 0;
}

int MainAI::onFirstRun(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (!IsIntroEventCurrent(iArgumentCount, pArguments, 0))
    {
        DropIntroEvent(iArgumentCount, pArguments, 0);
        return 0;
    }
    const AIVariable hObjectPath =
        QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
    nUvOffset(0);
    bMoveCamera(true);
    QelX::animation.setPlaybackKeyFrameBegin(oCamHelp(), 0, 2);
    QelX::animation.setPlaybackKeyFrameBegin(hObjectPath, 0, 2);
    QelX::hud.callAction(GameCalls::User(), "Game.ReadySteadGoGo");
    sendEvent("onLevelIntroMove", kRampFirst, nIntroRun(), nPlayedGames());
    if (sGameMode() == "songmode") bStartGeneratingAudioData(true);
    return 0;
}

int MainAI::onLevelIntroMove(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (!IsIntroEventCurrent(iArgumentCount, pArguments, 1))
    {
        DropIntroEvent(iArgumentCount, pArguments, 1);
        return 0;
    }
    const AIVariable v = iArgumentCount > 0 ? AIVariable(pArguments[0].GetNumberValue()) : AIVariable(0);
    const AIVariable hUser = GameCalls::User();
    const AIVariable hObjectPath =
        QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
    const bool bSongMode = sGameMode() == "songmode";
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, bSongMode ? v + 8 + 0.25f : v);
    QelX::animation.setPlaybackSpeed(oCamHelp(), 0, v);

    if (v < kRampEnd) postEvent(kRampDelay, "onLevelIntroMove", v + kRampStep, nIntroRun(), nPlayedGames());
    if (v > kRampEnd)
    {
        nSpeed(sGameMode() == "distance" || bSongMode ? 14 : 12);
        DestroyStartPage(hUser);
        QelX::animation.setPlaybackSpeed(oCamHelp(), 0, nSpeed());
        QelX::animation.setPlaybackSpeed(hObjectPath, 0, nSpeed());
        const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
        QelX::object.setTranslation(hCamera, 0, 0, 0, kLocalSpace);
        QelX::object.setTranslation(hCamera, 0, -0.6, 0, kParentSpace);
        QelX::sensor.setAllActive(hCamera, true);
        bCameraShake(false);
        const AIVariable hSettings = Component(hUser, "Game.Settings");
        QelX::hud.setComponentActive(hSettings, true);
        QelX::hud.setComponentOpacity(hSettings, 255);
        bLevelIntro(false);
    }
    return 0;
}
