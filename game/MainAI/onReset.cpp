// The full reset of a run for its mode: the run's variables, the HUD, the
// glass and the camera paths back where a run starts, the song mode's pools
// of hidden collectibles built afresh. The run itself is started by the frame
// driver, which picks up the mode's reset flag.
//
// Whatever way it is reached (a restart, the game-over panel's replay), the
// reset first clears what the previous level generated, so that no object of
// it stays behind and no tag is given twice.
#include "MainAI/RunEnd.h"

using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;
using QelX::AIVariable;

namespace
{
// The song mode's pools: 31 hidden objects of each model, tagged with the
// prefix and their index.
struct Pool
{
    const char* pModel;
    const char* pTagPrefix;
};
const Pool kPools[] = {{"diamondBLUE", "blue"},     {"diamondRED", "red"}, {"diamondGREEN", "green"},
                       {"diamondYELLOW", "yellow"}, {"RedStar", "mine"},   {"hoploop", "hoploop"}};
const int kPoolLastIndex = 30;

// The glass before the camera whole again: its panes hidden, their breaking
// animations at their first key frame.
void ResetGlass(const AIVariable& hGlass)
{
    const int iPanes = (int)QelX::group.getSubObjectCount(hGlass).GetNumberValue();
    for (int i = 1; i <= iPanes; i++)
    {
        const AIVariable hPane = QelX::group.getSubObjectAt(hGlass, i - 1);
        if (!hPane) continue;
        QelX::object.setVisible(hPane, false);
        if ((bool)QelX::object.hasController(hPane, RunEnd::kAnimationController))
            QelX::animation.setPlaybackKeyFrameEnd(hPane, 0, 0);
    }
}

// Both paths still, over their whole length from key frame 2.
void RewindCamera(const AIVariable& hCameraPath)
{
    for (const AIVariable& h : {hCameraPath, RunEnd::Tagged("obj_helper")})
    {
        QelX::animation.setPlaybackKeyFrameBegin(h, 0, 2);
        QelX::animation.setPlaybackKeyFrameEnd(h, 0, 400);
        QelX::animation.setPlaybackSpeed(h, 0, 0);
    }
}

void BuildPools(const AIVariable& hLevelObjects)
{
    const AIVariable hScene = RunEnd::Scene();
    for (const Pool& o : kPools)
        for (int i = 0; i <= kPoolLastIndex; i++)
        {
            const AIVariable h = QelX::scene.createRuntimeObject(hScene, o.pModel);
            QelX::object.setVisible(h, false);
            QelX::object.setTranslation(h, 0, 0, 0, RunEnd::kGlobalSpace);
            QelX::object.setScale(h, 1, 1, 1);
            QelX::table.add(hLevelObjects, h);
            QelX::scene.setRuntimeObjectTag(hScene, h, AIVariable(o.pTagPrefix) << AIVariable(i));
        }
}
} // namespace

int MainAI::onReset(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = GameCalls::User();
    const bool bClassic = sGameMode() == "classic";
    const bool bSongMode = sGameMode() == "songmode";
    const bool bBlitz = sGameMode() == "distance";

    // The previous level's objects go before anything of the next one comes.
    ClearLevel();

    for (const char* p : {"Item1", "Item2", "Item3"}) GameCalls::Store(p, "");
    BgameOveri(false);
    CreateCollectableTable();
    bGenerateLevelObject(true);
    nBlitztime(0);
    nAllTimeRanking(50);
    nZephronModeCoins(0);
    nZephronModeX(1);
    nAudioTime(0);
    nBlitzBonusSpeed(1);
    bStartGeneratingAudioData(false);
    if (bClassic || bSongMode) ParseAudioXml();

    bUpdateClocks(false);
    QelX::hud.callAction(hUser, "Game.aaConnectionStop");
    RunEnd::SetText(hUser, "Game.ReadySteadyGo", "");
    Hide(hUser, "Game.RedBonusTimerTXT");
    RunEnd::SetText(hUser, "Game.RedBonusTimerTXT", "");
    RunEnd::HideAll(hUser, {"Game.timeFREEZE", "Game.timeFREEZE1", "Game.REDBONUS"});
    QelX::hud.setComponentOpacity(Component(hUser, "Game.REDBONUS"), 0);
    RunEnd::StopActions(hUser, {"Game.BlinkRedBonus", "Game.blinkRed", "Game.blinkBlue"});
    QelX::hud.callAction(hUser, "Game.HideGameOver");

    ResetCollectColors();
    Hide(hUser, "Game.OFFLINE");
    nUvOffset(0);
    nRotationFactor(0);
    nShipTilt(1);
    QelX::table.empty(aRuntimeobject());
    QelX::table.empty(aRuntimeobject2());
    QelX::table.empty(aRuntimeObjectLevelEnd());
    RunEnd::StopActions(hUser, {"Game.BlinkRedBonus", "Game.blinkRed", "Game.blinkBlue"});

    const AIVariable hCameraPath = oCamHelp();
    QelX::object.matchRotation(oCamMover(), hCameraPath, RunEnd::kGlobalSpace);
    nTime(30);
    nCamPos(0);

    const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
    const AIVariable hTube = RunEnd::Tagged("putki");
    if (bClassic || bSongMode)
    {
        RunEnd::HideAll(hUser, {"Game.INGAMEHUD", "Game.Settings"});
        Show(hUser, "Game.loading");
        Show(hUser, "Game.ClassicMode");
        QelX::object.setVisible(hTube, true);
        QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hTube, 0, 0, 0.9);
        QelX::table.empty(tDummys());
        bResetClassicMode(true);
        ResetGlass(hGlass());
        QelX::sensor.setAllActive(hCamera, false);
        bMoveCamera(false);
        RewindCamera(hCameraPath);
        nSpeed(12);
        bCycleColors(true);
        updateScoreInBank();
        RunEnd::SetText(hUser, "Game.scoreTxt", "00000000");
    }

    nRedDiamonds(1);
    nBlueDiamonds(1);
    nGreenDiamonds(1);
    nYellowDiamonds(1);
    nDummyTag(0);

    if (bSongMode) BuildPools(tLevelObjects());

    if (bBlitz)
    {
        bPlayBlitzAgain(true);
        RunEnd::HideAll(hUser, {"Game.INGAMEHUD", "Game.Settings"});
        Show(hUser, "Game.loading");
        QelX::object.setVisible(hTube, true);
        QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressLeft"), 0);
        QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressRight"), 0);
        QelX::table.empty(tDummys());
        const AIVariable hScene = RunEnd::Scene();
        // The combined pieces go, and their handles with them.
        if (oCombinedObj())
        {
            QelX::scene.destroyRuntimeObject(hScene, oCombinedObj());
            oCombinedObj(AIVariable());
        }
        if (oCombinedObj2())
        {
            QelX::scene.destroyRuntimeObject(hScene, oCombinedObj2());
            oCombinedObj2(AIVariable());
        }
        bResetDistanceMode(true);
        ResetGlass(hGlass());
        QelX::sensor.setAllActive(hCamera, false);
        bMoveCamera(false);
        RewindCamera(hCameraPath);
        nSpeed(14);
        updateScoreInBank();
        bAllRed(false);
        bCycleColors(true);
        RunEnd::SetText(hUser, "Game.scoreTxt", "00000000");
    }

    nColorsHit(0);
    nScore(0);
    sLastcolor(AIVariable());
    bAddMoreSpeed(true);
    nBankCombo(1);
    nScoreInBank(0);
    oLastHitObj(AIVariable());
    bFirstLoop(true);
    Show(hUser, "Game.scoreTxt");
    nFinalScore(nScore() + nScoreInBank());
    RunEnd::SetText(hUser, "Game.FinalScoreTxt", "");
    RunEnd::SetText(hUser, "Game.endlScoreTxt", "" << QelX::math.roundToNearestInteger(nScore()));
    RunEnd::SetText(hUser, "Game.timeTxt", "30");
    nPlayedGames(nPlayedGames() + 1);
    return 0;
}
