// The start of a run: the run's variables reset and the stage chosen before
// the level loads; the Blitz mode's way through its item menu; and the start
// without the intro, after a reset and in the song mode.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace
{
using GameCalls::Component;
using QelX::AIVariable;

// The length of each Classic stage's intro music, in seconds.
struct IntroMusic
{
    // Compared with nStage, which counts from 1, not with nTargetLevel, which the stage is derived
    // from.
    int iStage;
    float fLength;
};
const IntroMusic kIntroMusics[] = {{1, 15.22f}, {2, 15.98f}, {3, 7.73f}, {4, 23.41f}};

// The song's pace class by its beats per minute: the first row whose bound
// the tempo does not pass.
struct SongPace
{
    // The bound is inclusive: a tempo of exactly 120 still takes the row of 120 and its 18.5.
    float fUpTo;
    float fSpeed;
};
// The rows must stay in ascending order of tempo, since the search ends at the first row that
// fits.
const SongPace kSongPaces[] = {{90, 16},  {100, 17}, {110, 18}, {120, 18.5f}, {130, 19},
                               {140, 20}, {150, 21}, {160, 22}, {170, 23}};
// Used for a tempo above the last row's bound, 170.
const float kFastestSongPace = 24;
} // namespace

// Prepares a run without setting the paths moving. Advancing nIntroRun also makes run-end events
// marked with the old count fail IsRunEndEventCurrent, so a late game over does not count as this
// run's.
int MainAI::onStartGame(int, const AIVariable*, AIVariable*)
{
    // Whatever an earlier intro still has on its way is not this run's.
    nIntroRun(nIntroRun() + 1);

    GameCalls::Store("iPodSong", false);
    QelX::table.empty(aCollectTable());
    bGenerateLevelObject(true);
    nBlitztime(0);
    nZephronModeCoins(0);
    nZephronModeX(1);
    // The clocks stay off until onSetClocks turns them on at the end of the count-down.
    bUpdateClocks(false);
    nBlitzBonusSpeed(1);
    bLoopMusic(false);
    bMainMenu(false);
    QelX::table.empty(tLevelObjects());
    QelX::table.empty(tZephronModeObj());
    bStartGenerating(false);

    nStage(nTargetLevel());
    // Targets 0 to 5 become stages 1 to 6; any other target is used as the stage unchanged. The
    // loop compares against nTargetLevel, which it never writes, so at most one pass matches.
    for (int i = 0; i <= 5; i++)
        if (nTargetLevel() == i) nStage(i + 1);
    // Target 2 gives stage 3 and a length of 7.73. A stage without a row, such as 5, leaves the
    // earlier length in place.
    for (const IntroMusic& o : kIntroMusics)
        if (nStage() == o.iStage) nIntroMusicLenght(o.fLength);

    QelX::music.stop(QelX::application.getCurrentUserScene(), 0.1);
    CreateCollectableTable();
    LoadLevel();

    nLevelTime(0);
    bLevelIntro(true);
    QelX::hud.setLabelText(Component(GameCalls::User(), "Game.scoreTxt"), "0000000");
    bStartGeneratingAudioData(false);
    for (const char* p : {"Item1Value", "Item2Value", "Item3Value"}) GameCalls::Store(p, 0);
    return 0;
}

int MainAI::onStartDistanceMode(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = GameCalls::User();
    // Two arguments start a new fade, which makes the steps of an older one stale. The volume goes
    // 230, 205 and so on down to 5; the next step falls below 0 and stops the sound.
    sendEvent("onFadeMenuMusic", false, 25);
    nSpeed(14);
    nTime(30);
    QelX::hud.callAction(hUser, "Game.FadeOut1");
    sGameMode("distance");
    QelX::animation.setPlaybackCursor(oCamHelp(), 0, 0);

    const AIVariable hTube = QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "putki");
    nUvOffset(0);
    QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hTube, 0, 0, 0.9);
    QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressLeft"), 0);
    QelX::hud.setProgressValue(Component(hUser, "Game.CollectProgressRight"), 0);
    GameCalls::Show(hUser, "Game.timeTxt");

    nSelectedTrophy(0);
    nMenuInterpolateFactor(0);
    nTargetTrophy(0);
    nTargetBlitzItem(0);
    BlitzMenu();
    QelX::hud.setLabelText(Component(hUser, "Game.timeTxt"), "" << QelX::math.roundToNearestInteger(nTime()));
    return 0;
}

// Starts the ride for both the classic and the song mode. In another mode only the settings flag,
// the menu music's fade, the fade-out action and the camera path's rewind take effect.
int MainAI::onStartClassicMode(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = GameCalls::User();
    bSettingsOnOff(false);
    sendEvent("onFadeMenuMusic", false, 25);
    QelX::hud.callAction(hUser, "Game.FadeOut");
    const AIVariable hCameraPath = oCamHelp();
    QelX::animation.setPlaybackCursor(hCameraPath, 0, 0);

    const bool bClassic = sGameMode() == "classic";
    const bool bSongMode = sGameMode() == "songmode";
    if (!bClassic && !bSongMode) return 0;

    if (bSongMode)
    {
        bLevelEndCreated(false);
        bPauseTrails(false);
    }
    const AIVariable hObjectPath =
        QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
    const AIVariable nPathSpeed = bClassic ? nSpeed() : AIVariable(14.4);
    // Both paths get the same speed, so the distance between their cursors holds during the ride;
    // StopTheRide later sets both to 0.
    QelX::animation.setPlaybackSpeed(hCameraPath, 0, nPathSpeed);
    QelX::animation.setPlaybackSpeed(hObjectPath, 0, nPathSpeed);
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
    // RotateCamera does nothing until this is true.
    bMoveCamera(true);
    QelX::animation.setPlaybackKeyFrameBegin(hCameraPath, 0, 2);
    QelX::animation.setPlaybackKeyFrameBegin(hObjectPath, 0, 2);
    // The camera path's cursor was set to 0 above, so the object path starts well ahead of it.
    QelX::animation.setPlaybackCursor(hObjectPath, 0, bClassic ? 45 : 50);
    // With no third argument onPlayMusics plays the scene's music rather than a HUD sound. In song
    // mode it returns early unless bTolvanlinnaSong is true.
    if (bClassic)
        sendEvent("onPlayMusics", 0, false);
    else
        postEvent(3, "onPlayMusics", 0, false);
    bLoopMusic(true);
    if (bSongMode)
    {
        QelX::hud.setComponentOpacity(Component(hUser, "Game.Settings"), 255);
        AIVariable nPace = kFastestSongPace;
        for (const SongPace& o : kSongPaces)
        {
            // A tempo of 125 passes the bounds 90 to 120 and stops at 130, giving 19.
            if (songModeBMP() > o.fUpTo) continue;
            nPace = o.fSpeed;
            break;
        }
        songModeAverageSpeed(nPace);
    }
    // If a pause catches this action, onUnPauseGame resumes it by the same name.
    QelX::hud.callAction(hUser, "Game.ReadySteadGoGo1");
    return 0;
}

int MainAI::onLevelLoaded(int, const AIVariable*, AIVariable*)
{
    return 0;
}
