// The return to the main menu: what a ride left behind is reset, the menu
// scene comes back with the camera riding its guide, and the main HUD shows
// the level selection with the stage's best score.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;

// object package spaces
const unsigned char kParentSpace = 1;

void StopBlinking(const AIVariable& hUser)
{
    for (const char* p : {"Game.BlinkRedBonus", "Game.blinkRed", "Game.blinkBlue"})
        QelX::hud.stopAction(hUser, p);
}

} // namespace

int MainAI::onMainMenu(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = QelX::application.getCurrentUser();
    sGameMode("classic");
    const AIVariable hMessage = Component(hUser, "Game.messageTXT");
    const AIVariable hRSS = Component(hUser, "Game.messageRSS");
    const AIVariable hTwitter = Component(hUser, "Game.messageTwitter");
    BgameOveri(false);
    nPattern(1);
    nPatteri(1);
    nBlitzValue(0);
    // The first change leaves StartUp, which takes the splash screen away.
    Idle();
    GetXmlMessage();

    nRotationFactor(0);
    bPlayBlitzAgain(false);
    QelX::hud.stopAction(hUser, "Game.ReadySteadGoGo");
    QelX::hud.setLabelText(hMessage, "");
    QelX::hud.setComponentVisible(hRSS, false);
    QelX::hud.setComponentVisible(hTwitter, false);
    QelX::table.empty(tFlareTimeTable());

    bMainMenu(true);
    bMaxiumSpeed(false);
    Hide(hUser, "Game.OFFLINE");

    QelX::application.setCurrentUserScene("menu");
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    const AIVariable hGuide = QelX::scene.getTaggedObject(hScene, "cam_helper");
    const AIVariable hMenuObject = QelX::scene.getTaggedObject(hScene, "obj_helper");
    Hide(hUser, "Game.timeFREEZE");
    Hide(hUser, "Game.timeFREEZE1");
    QelX::hud.stopSound(hUser, 0);

    sendEvent("onPlayMusics", 0, false);
    postEvent(0.1f, "onCycleColors");
    bCycleColorsInMenu(false);

    // The camera rig: the camera hangs from a mover that follows the guide.
    const AIVariable hPreviousMover = oCamMover();
    oCamHelp(hGuide);
    const AIVariable hMover = GameCalls::NewMoverOn(hScene, hGuide);
    oCamMover(hMover);
    const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
    const AIVariable hThirdChild = QelX::group.getSubObjectAt(hCamera, 2);
    if (hThirdChild) QelX::scene.destroyRuntimeObject(hScene, hThirdChild);
    GameCalls::MatchGlobalPlacement(hCamera, hMover);
    QelX::object.setParent(hCamera, hMover, true);
    QelX::object.setTranslation(hCamera, 0, -0.6f, 0, kParentSpace);
    QelX::object.setScale(hCamera, 1, 1, 1);
    QelX::object.setRotation(hCamera, 0, -90, 0, kParentSpace);
    QelX::camera.setMaxViewDistance(hCamera, 1000);
    QelX::camera.setFieldOfView(hCamera, 55);
    hBlitzParticles(QelX::group.getSubObjectAt(hCamera, 1));
    // Each return to the menu makes a new mover; the one the camera has just
    // left goes, once nothing hangs from it, so that returns do not pile
    // movers up in the scene.
    if (hPreviousMover &&
        QelX::group.getSubObjectCount(hPreviousMover).GetNumberValue() == 0.0f)
        QelX::scene.destroyRuntimeObject(hScene, hPreviousMover);

    QelX::animation.setPlaybackKeyFrameBegin(hGuide, 0, 2);
    QelX::animation.setPlaybackSpeed(hGuide, 0, 6);
    QelX::animation.setPlaybackKeyFrameBegin(hMenuObject, 0, 2);
    QelX::animation.setPlaybackSpeed(hMenuObject, 0, 8);
    QelX::animation.setPlaybackCursor(hMenuObject, 0, 15);

    nSpeed(6);
    bMoveCamera(true);
    bMenuOn(true);
    Hide(hUser, "Game.INGAMEHUD");

    char aBest[48];
    std::snprintf(aBest, sizeof(aBest), "BEST %.0f", (double)std::floor(nHighScore().GetNumberValue() + 0.5f));
    QelX::hud.setLabelText(Component(hUser, "Game.LevelHighScoreTxt"), aBest);

    QelX::application.saveCurrentUserEnvironment();

    StopBlinking(hUser);
    QelX::hud.setComponentOpacity(Component(hUser, "Game.REDBONUS"), 0);
    Hide(hUser, "Game.BlitzMultiplier");
    const AIVariable hSettings = Component(hUser, "Game.Settings");
    QelX::hud.setComponentActive(hSettings, false);
    QelX::hud.setComponentOpacity(hSettings, 0);
    Hide(hUser, "Game.RedBonusTimerTXT");

    const AIVariable hLevelSelection = Component(hUser, "Game.LEVELSELECTION");
    QelX::hud.setComponentVisible(hLevelSelection, true);
    QelX::hud.setComponentOpacity(hLevelSelection, 255);
    QelX::hud.setComponentOpacity(Component(hUser, "Game.LevelContainer"), 255);
    Hide(hUser, "Game.Settings");
    Hide(hUser, "Game.MenuContainer");
    Hide(hUser, "Game.TrophiesContainer");
    const AIVariable hRedBonus = Component(hUser, "Game.REDBONUS");
    QelX::hud.setComponentVisible(hRedBonus, false);
    QelX::hud.setComponentOpacity(hRedBonus, 0);
    StopBlinking(hUser);
    const AIVariable hLogo = Component(hUser, "Game.GameLogo");
    QelX::hud.setComponentVisible(hLogo, true);
    QelX::hud.setComponentOpacity(hLogo, 255);
    QelX::hud.setLabelText(Component(hUser, "Game.ReadySteadyGo"), "");

    nBankCombo(1);
    nColorsHit(0);
    const AIVariable hBank = Component(hUser, "Game.bankScore");
    if (hBank)
    {
        QelX::hud.setComponentForegroundColor(hBank, 127, 127, 127, 255);
        QelX::hud.setLabelText(hBank, AIVariable("") << nBankCombo() << "X");
    }
    return 0;
}
