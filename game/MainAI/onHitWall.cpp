// The ship meets a wall. In the Classic mode the run ends there: the level is
// cleared, the ride stops, the glass in front of the camera bursts and the
// game over follows a second later. In the Blitz and song modes it is a hit:
// a shield item absorbs it, or it halves the Blitz power and breaks the
// series and the bank.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace
{
using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Show;
using QelX::AIVariable;

const unsigned char kGlobalSpace = 0;
// object.hasController: the animation controller
const int kAnimationController = 2;

const float kGameOverDelay = 1.0f;
const float kMusicFade = 1.0f;
const float kCrashSound = 2;
// The shards fly once over their key frames.
const float kShardsPlayOnce = 0;
const float kShardsLastKeyFrame = 240;
const float kShardsSpeed = 200;

const float kHitLockout = 0.1f;
const float kSongSensorsOff = 3.0f;
const float kHitSound = 10;
const float kSongHitSound = 15;
const float kLeastHitSpeed = 14;

void DestroyEntries(const AIVariable& hScene, const AIVariable& hTable)
{
    const int n = (int)GameCalls::Number(QelX::table.getSize(hTable));
    for (int i = 0; i < n; i++)
    {
        const AIVariable o = QelX::table.getAt(hTable, i);
        if (o) QelX::scene.destroyRuntimeObject(hScene, o);
    }
}

void HideObject(const AIVariable& o)
{
    if (o) QelX::object.setVisible(o, false);
}

void StartUnlessRunning(const AIVariable& hUser, const char* pAction)
{
    if (!(bool)QelX::hud.isActionRunning(hUser, pAction)) QelX::hud.callAction(hUser, pAction);
}
} // namespace

int MainAI::onHitWall(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable hWall = iArgumentCount > 0 && pArguments ? pArguments[0] : AIVariable();
    if (sGameMode() != "classic")
    {
        if (bAllRed() == true) return 0;
        sendEvent("onMoveParticles");
        CheckBlitzHit();
        return 0;
    }

    const AIVariable hUser = GameCalls::User();
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    QelX::hud.setLabelText(Component(hUser, "Game.gameoverText"), "GAME OVER");
    QelX::log.message("CLEAR LEVEL");
    DestroyEntries(hScene, tZephronModeObj());
    DestroyEntries(hScene, tLevelObjects());
    QelX::table.empty(tLevelObjects());
    QelX::table.empty(tZephronModeObj());
    QelX::table.empty(tDummys());
    // Marked with the run: a restart or a new run within the second drops it.
    PostRunEndEvent(kGameOverDelay, "onGameOver");

    for (const char* p : {"Game.scoreTxt", "Game.ClassicMode", "Game.Settings"}) Hide(hUser, p);
    const AIVariable hGameOver = Component(hUser, "Game.gameOver");
    QelX::hud.setComponentOpacity(hGameOver, 0);
    QelX::hud.setComponentVisible(hGameOver, true);

    HideObject(QelX::scene.getTaggedObject(hScene, "putki"));
    QelX::music.stop(hScene, kMusicFade);
    for (const char* p : {"cam_helper", "obj_helper"})
        QelX::animation.setPlaybackSpeed(QelX::scene.getTaggedObject(hScene, p), 0, 0);
    ResetCollectColors();

    if (hWall)
    {
        sendEvent("onPlaySound", kCrashSound, false);
        HideObject(oCombinedObj());
        HideObject(oCombinedObj2());
        HideObject(oPutki());
        // The glass faces the way the camera looks, and its shards take the
        // tunnel's colour of the moment.
        const AIVariable hGlassGroup = hGlass();
        const auto r = QelX::object.getRotation(QelX::application.getCurrentUserActiveCamera(), kGlobalSpace);
        QelX::object.setRotation(hGlassGroup, r[0], r[1], r[2], kGlobalSpace);
        const int n = (int)GameCalls::Number(QelX::group.getSubObjectCount(hGlassGroup));
        for (int i = 0; i < n; i++)
        {
            const AIVariable hShard = QelX::group.getSubObjectAt(hGlassGroup, i);
            QelX::object.setVisible(hShard, true);
            if (!(bool)QelX::object.hasController(hShard, kAnimationController)) continue;
            QelX::animation.setPlaybackMode(hShard, 0, kShardsPlayOnce);
            QelX::animation.setPlaybackKeyFrameBegin(hShard, 0, 0);
            QelX::animation.setPlaybackKeyFrameEnd(hShard, 0, kShardsLastKeyFrame);
            QelX::animation.setPlaybackSpeed(hShard, 0, kShardsSpeed);
            QelX::shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset(hShard, 0, nUvOffset(), 1);
        }
    }

    if ((bool)QelX::hud.isActionRunning(hUser, "Game.ShowGameOver")) QelX::hud.stopAction(hUser, "Game.ShowGameOver");
    QelX::hud.callAction(hUser, "Game.ShowGameOver");
    bMoveCamera(false);
    return 0;
}

void MainAI::CheckBlitzHit()
{
    const AIVariable hUser = GameCalls::User();
    const bool bSongMode = sGameMode() == "songmode";
    if (bBlitzCheckAgain() == true)
    {
        if (bSongMode)
        {
            // The song mode's ship stops collecting for a while.
            const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
            if ((bool)QelX::sensor.isActiveAt(hCamera, 0))
            {
                QelX::hud.callAction(hUser, "Game.blinkRed");
                QelX::hud.callAction(hUser, "Game.a2ScaleSongFreezeUp");
                QelX::sensor.setActiveAt(hCamera, 0, false);
                postEvent(kSongSensorsOff, "onSongModeSensorsOn");
                bPauseTrails(true);
            }
            sendEvent("onPlaySound", kSongHitSound, false);
        }
        bBlitzCheckAgain(false);
        postEvent(kHitLockout, "onBlitzCheckAgain");

        const AIVariable aItems[] = {GameCalls::Stored("Item1"), GameCalls::Stored("Item2"),
                                     GameCalls::Stored("Item3")};
        sendEvent("onPlaySound", kHitSound, false);
        QelX::hud.setComponentForegroundColor(Component(hUser, "Game.bankScore"), 127, 127, 127, 255);

        // A shield absorbs the hit; of neighbouring shields the rightmost
        // goes first. The environment changes in memory only.
        static const char* const kSlots[] = {"Item1", "Item2", "Item3"};
        static const char* const kIcons[] = {"Game.Item1", "Game.Item2", "Game.Item3"};
        int iShield = -1;
        if (aItems[0] == "shield" && aItems[1] != "shield")
            iShield = 0;
        else if (aItems[1] == "shield" && aItems[2] != "shield")
            iShield = 1;
        else if (aItems[2] == "shield")
            iShield = 2;
        if (iShield >= 0)
        {
            Hide(hUser, kIcons[iShield]);
            GameCalls::Store(kSlots[iShield], "used");
            return;
        }

        // Half the power, less the power factor; never below none at all.
        const AIVariable nProgress = nBlitzValue() * 25.5f / 2.0f;
        nBlitzProgress(nProgress);
        AIVariable nPower = nProgress / 25.5f - nBlitzBonusSpeed();
        if (!(nPower > 0.0f)) nPower = 0.0f;
        nBlitzValue(nPower);
        if (nSpeed() < kLeastHitSpeed) nSpeed(kLeastHitSpeed);
        UpdateSpeed();
        nColorsHit(0);
        sLastcolor("");
        sBankColor("");
        nBankCombo(1);
        updateScoreInBank();
        StartUnlessRunning(hUser, "Game.BlinkRedBonus");
        StartUnlessRunning(hUser, "Game.moreScore");
        ResetCollectColors();
    }
    if (bSongMode)
    {
        QelX::hud.stopAction(hUser, "Game.BlinkRedBonus");
        Hide(hUser, "Game.REDBONUS");
    }
}
