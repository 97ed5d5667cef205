// The state between the press on "play" and the run: a tip on the loading
// page while the stage scene preloads, then, on the way out, the run set up
// in that scene: the camera rig on the camera path, the tube dressed for the
// mode, the mode's displays and the run's counters.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace
{
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;
using QelX::AIVariable;

// object package spaces
const unsigned char kParentSpace = 1;
const unsigned char kLocalSpace = 2;
// object.hasController: the animation controller
const int kAnimationController = 2;
// shape.overrideMeshMaterialEffectMap0: the map is a texture
const int kTextureMap = 1;

// A load that has not moved on for that long is given up.
const float kLevelLoadTimeOut = 10.0f;

const char* const kBlitzTips[] = {
    "Hold the device like streering wheel",
    "Game is over when time runs out",
    "Collect blue diamonds to fill power bars",
    "Zephron speed kicks in when power bars are full",
    "Time slows down when in Zephron mode",
    "Special collectibles appear when in Zephron mode",
    "Colored diamonds award greater scores",
    "White 1X boost increases score multiplier",
    "Yellow time boost gives extra 2 seconds",
    "Green credits boost awards 100 credits",
};
const char* const kClassicTips[] = {
    "Hold the device like streering wheel",
    "Game is over if you hit the wall",
    "Get score by collecting blue diamonds",
    "Collect five diamonds to boost score multiplier",
    "Avoid red mines - collision resets the multiplier",
    "Speed increases with time",
    "Colored diamonds award greater scores",
};
const char* const kSongTips[] = {
    "Hold the device like streering wheel",
    "Get score by collecting blue diamonds",
    "Collect five diamonds to boost score multiplier",
    "Avoid walls - collision resets the multiplier",
    "Colored diamonds award greater scores",
};

// The textures the song mode lays on the tube, by draw.
const char* const kSongTubeTextures[] = {"loop_txt1", "loop_txt2",     "tron_txt",
                                         "putki_1",   "blitz_looptxt", "tx4"};

// Shows the tip the stored counter names (1 when unset) and moves the
// counter on, back to 1 after the last tip. A counter outside the list shows
// nothing and stays as it is; it is saved either way.
template <size_t N>
void ShowTip(const AIVariable& hUser, const char* pCounter, const char* const (&aTips)[N])
{
    const AIVariable v = GameCalls::Stored(pCounter);
    const AIVariable nTip = (v.IsNil() || v == 1) ? AIVariable(1) : v;
    for (size_t i = 0; i < N; i++)
    {
        if (nTip != (int)(i + 1)) continue;
        QelX::hud.setLabelText(Component(hUser, "Game.tipTXT"), aTips[i]);
        GameCalls::Store(pCounter, i + 1 < N ? (int)(i + 2) : 1);
        break;
    }
    QelX::application.saveCurrentUserEnvironmentVariable(pCounter);
}

AIVariable Rounded(const AIVariable& n)
{
    return "" << QelX::math.roundToNearestInteger(n);
}

AIVariable Draw(int a, int b)
{
    return QelX::math.roundToNearestInteger(QelX::math.random(a, b));
}

void SetPanelColour(const AIVariable& hUser, int r, int g, int b)
{
    for (const char* p : {"Game.Component4", "Game.Component5", "Game.Component6", "Game.Component7"})
        QelX::hud.setComponentBackgroundColor(Component(hUser, p), r, g, b, 255);
}
} // namespace

int MainAI::LoadLevel_onEnter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = GameCalls::User();
    QelX::hud.setLabelTextHeight(Component(hUser, "Game.tipTXT"), 30);
    QelX::table.empty(aAlltimeRanking());
    if (sGameMode() == "distance")
    {
        nStage(5);
        sendEvent("onCollectData", "write", "blitz_playtimes", 1);
        ShowTip(hUser, "blitzTip", kBlitzTips);
    }
    else if (sGameMode() == "songmode")
        ShowTip(hUser, "classicTip", kSongTips);
    else
    {
        ShowTip(hUser, "classicTip", kClassicTips);
        sendEvent("onCollectData", "write", "stage" << nStage() << "_playtimes", 1);
    }

    nLevelLoadProgress(-1);
    nLevelLoadTime(0);
    bLevelLoadFailed(false);
    const AIVariable sScene = "stage" << nStage();
    if (!QelX::application.startCurrentUserScenePreloading(sScene))
    {
        // No such scene, or it cannot be read: the loading page would wait
        // for ever.
        QelX::log.error("The stage scene '" << sScene << "' cannot be loaded: back to the menu");
        bLevelLoadFailed(true);
    }
    return 0;
}

int MainAI::LoadLevel_onLoop(int, const AIVariable*, AIVariable*)
{
    const AIVariable nStatus = QelX::application.getCurrentUserScenePreloadingStatus();
    nLoadingRotation(nLoadingRotation() + 1);
    QelX::hud.setComponentRotation(Component(GameCalls::User(), "Game.LoadingBall"), nLoadingRotation() * 15);

    if (!(bool)bLevelLoadFailed() && nStatus == 1)
    {
        if (sGameMode() == "distance") nStage(5);
        const AIVariable sScene = "stage" << nStage();
        if ((bool)QelX::application.setCurrentUserScene(sScene))
        {
            Idle();
            return 0;
        }
        // Preloaded, yet it does not load: the user is left without a scene.
        QelX::log.error("The stage scene '" << sScene << "' cannot be loaded: back to the menu");
        bLevelLoadFailed(true);
    }

    // A load that moves on, however slowly, is waited for; one that has not
    // moved for the time-out is given up.
    if (nStatus != nLevelLoadProgress())
    {
        nLevelLoadProgress(nStatus);
        nLevelLoadTime(0);
    }
    else
        nLevelLoadTime(nLevelLoadTime() + QelX::application.getLastFrameTime());
    if (!(bool)bLevelLoadFailed() && nLevelLoadTime() >= kLevelLoadTimeOut)
    {
        QelX::log.error("The stage scene 'stage" << nStage() << "' has not loaded any further in "
                                                 << nLevelLoadTime() << " s: back to the menu");
        bLevelLoadFailed(true);
    }
    if ((bool)bLevelLoadFailed())
    {
        // Leaving now sets up no run (see the leave handler); the menu fades
        // back in over the loading page.
        Idle();
        sendEvent("onFadeIn");
    }
    return 0;
}

int MainAI::LoadLevel_onLeave(int, const AIVariable*, AIVariable*)
{
    if ((bool)bLevelLoadFailed()) return 0;
    const AIVariable hUser = GameCalls::User();
    const bool bBlitz = sGameMode() == "distance";
    const bool bSongMode = sGameMode() == "songmode";
    const bool bClassic = sGameMode() == "classic";

    nAllTimeRanking(50);
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    nGetOnlineScore(bClassic ? nStage() : AIVariable(5));
    sendEvent("onGetOnlineScores", "all");

    // The tube.
    nUvOffset(0);
    const AIVariable hTube = QelX::scene.getTaggedObject(hScene, "putki");
    QelX::object.setVisible(hTube, true);
    if (bBlitz) QelX::shape.setMeshMaterial(hTube, "blitz");
    QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hTube, 0, 0, 0.9);

    // The two paths stand still until the intro moves them.
    const AIVariable hCameraPath = QelX::scene.getTaggedObject(hScene, "cam_helper");
    const AIVariable hObjectPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
    QelX::animation.setPlaybackKeyFrameBegin(hObjectPath, 0, 2);
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, 0);
    oCamHelp(hCameraPath);
    nCamPos(0);
    bMoveCamera(false);

    // The camera rig: the camera hangs 0.6 below a mover that rides the
    // camera path.
    const AIVariable hMover = GameCalls::NewMoverOn(hScene, hCameraPath);
    oCamMover(hMover);
    const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
    QelX::sensor.setAllActive(hCamera, true);
    GameCalls::MatchGlobalPlacement(hCamera, hMover);
    QelX::object.setParent(hCamera, hMover, true);
    QelX::object.setTranslation(hCamera, 0, -0.6, 0, kParentSpace);
    QelX::object.setScale(hCamera, 1, 1, 1);
    QelX::object.setRotation(hCamera, 0, -90, 0, kParentSpace);
    QelX::camera.setMaxViewDistance(hCamera, 350);
    QelX::camera.setFieldOfView(hCamera, 55);
    QelX::animation.setPlaybackKeyFrameBegin(hCameraPath, 0, 2);
    QelX::animation.setPlaybackSpeed(hCameraPath, 0, 0);

    if (bSongMode)
    {
        const AIVariable c = Draw(1, 5);
        const AIVariable t = Draw(1, 6);
        const int iTexture = (int)t;
        if (iTexture >= 1 && iTexture <= 6)
            QelX::shape.overrideMeshMaterialEffectMap0(hTube, kSongTubeTextures[iTexture - 1], kTextureMap);
        nMaterialColor(c);
        QelX::shape.setMeshMaterial(hTube, "SongTube" << c);

        // The eight beat objects round the tube, each with its trail.
        const int iStage = (int)nStage();
        const char* pBeatModel = nullptr;
        if (iStage == 1 || iStage == 3 || iStage == 6)
            pBeatModel = "scene_1_3_6_animation";
        else if (iStage == 2 || iStage == 4 || iStage == 5 || iStage == 7)
            pBeatModel = "scene_2_4_5_7_animation";
        for (int i = 1; i <= 8; i++)
        {
            AIVariable hBeat;
            if (pBeatModel) hBeat = QelX::scene.createRuntimeObject(hScene, pBeatModel);
            QelX::object.setParent(hBeat, hTube, true);
            QelX::scene.setRuntimeObjectTag(hScene, hBeat, "BEAT" << AIVariable(i));
            QelX::animation.setPlaybackCursor(hBeat, 0, 2);
            QelX::animation.setPlaybackKeyFrameBegin(hBeat, 0, 2);
            QelX::animation.setPlaybackKeyFrameEnd(hBeat, 0, 400);
            QelX::animation.setPlaybackSpeed(hBeat, 0, 0);
            const AIVariable hTrail = QelX::scene.createRuntimeObject(hScene, "trail_dummy");
            QelX::object.setParent(hTrail, hBeat, true);
            QelX::object.setScale(hTrail, 1, 1, 1);
            QelX::object.setTranslation(hTrail, 0, 0, 0, kParentSpace);
            QelX::object.setRotation(hTrail, 0, 0, 0, kParentSpace);
            QelX::object.setRotation(hTrail, 45 * i + 5, 0, 0, kLocalSpace);
        }
    }

    hBlitzParticles(QelX::group.getSubObjectAt(hCamera, 1));

    // The glass before the camera, its panes hidden until a crash breaks it.
    const AIVariable hGlassObject = QelX::scene.createRuntimeObject(hScene, "glass");
    QelX::object.setParent(hGlassObject, hCamera, true);
    QelX::scene.setRuntimeObjectTag(hScene, hGlassObject, "glass");
    QelX::object.setScale(hGlassObject, 1, 1, 1);
    QelX::object.setTranslation(hGlassObject, 0, 0, -1, kParentSpace);
    hGlass(hGlassObject);
    const int iPanes = (int)QelX::group.getSubObjectCount(hGlassObject);
    for (int i = 1; i <= iPanes; i++)
    {
        const AIVariable hPane = QelX::group.getSubObjectAt(hGlassObject, i - 1);
        QelX::object.setVisible(hPane, false);
        if (!(bool)QelX::object.hasController(hPane, kAnimationController)) continue;
        QelX::shape.setMeshMaterial(hPane, "glass" << nStage());
        QelX::animation.setPlaybackKeyFrameEnd(hPane, 0, 0);
        QelX::scene.setRuntimeObjectTag(hScene, hPane, "glass" << AIVariable(i));
    }

    // The mode's displays.
    if (bClassic || bSongMode)
    {
        SetPanelColour(hUser, 255, 0, 0);
        Hide(hUser, "Game.timeTxt");
        Show(hUser, "Game.ClassicMode");
        Hide(hUser, "Game.DistanceMode");
        nSpeed(12);
        QelX::hud.setLabelText(Component(hUser, "Game.scoreTxt"), "00000000");
    }
    if (bBlitz)
    {
        SetPanelColour(hUser, 0, 127, 255);
        QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressLeft"), 0);
        QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressRight"), 0);
        Show(hUser, "Game.timeTxt");
        nTime(30);
        TakeBlitzItems();
        Hide(hUser, "Game.ClassicMode");
        Show(hUser, "Game.DistanceMode");
        nSpeed(14);
        QelX::hud.setLabelText(Component(hUser, "Game.scoreTxt"), "00000000");
    }

    // The run's counters.
    bMenuOn(false);
    bGamePaused(false);
    nScore(0);
    QelX::hud.setLabelText(Component(hUser, "Game.timeTxt"), "30");
    nFinalScore(0);
    nScoreInBank(0);
    Show(hUser, "Game.scoreTxt");
    QelX::hud.setLabelText(Component(hUser, "Game.endlScoreTxt"), Rounded(nScore()));
    nDummyTag(0);
    nDistanceMoved(0);
    nLastPostion(0);
    nPlayedGames(nPlayedGames() + 1);
    oLastHitObj(AIVariable());
    bFirstLoop(true);
    bCycleColors(true);

    ResetCollectColors();
    postEvent(0, "onCreateLevel");
    if (bClassic || bSongMode)
    {
        LoadLevelAudioData();
        nAudioTime(0);
        bStartGeneratingAudioData(false);
    }
    QelX::hud.setLabelText(Component(hUser, "Game.timeTxt"), Rounded(nTime()));
    return 0;
}

void MainAI::TakeBlitzItems()
{
    const AIVariable aItems[] = {GameCalls::Stored("Item1"), GameCalls::Stored("Item2"), GameCalls::Stored("Item3")};
    for (const AIVariable& v : aItems)
    {
        if (v != "time") continue;
        nTime(nTime() + 5);
        sendEvent("onCollectData", "write", "time_bought", 1);
    }
    for (const AIVariable& v : aItems)
        if (v == "shield") sendEvent("onCollectData", "write", "shield_bought", 1);
    for (const AIVariable& v : aItems)
        if (v == "speed") sendEvent("onCollectData", "write", "speed_bought", 1);
}
