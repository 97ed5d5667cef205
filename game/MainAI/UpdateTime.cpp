// The run's clocks. A Classic or song run scores by the frame and counts its
// time up; a Blitz run scores the distance the camera path covers, spends
// its time budget (at half rate in the Zephron mode), shows the last
// seconds and ends when the budget is spent.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>

namespace
{
using QelX::AIVariable;
using GameCalls::Component;
using GameCalls::Hide;

// The score grows by this much each frame, whatever the frame lasts; the
// game's minimum frame time caps it at one step per 0.032 s.
const float kScorePerFrame = 0.5f;
// The countdown shows from this many seconds left.
const float kCountdownFrom = 5.0f;
// The countdown is armed again above this.
const float kCountdownRearm = 10.0f;
// Past this key frame the camera path's cursor starts again near its
// beginning, and the distance counts from 1.
const float kPathWrapKeyFrame = 198.0f;
const float kTimeOutSound = 14.0f;

float Number(const AIVariable& v)
{
    return v.GetNumberValue();
}

AIVariable Rounded(float f)
{
    return QelX::math.roundToNearestInteger(f);
}

void SetText(const AIVariable& hUser, const char* pTag, const AIVariable& v)
{
    QelX::hud.setLabelText(Component(hUser, pTag), v);
}
} // namespace

void MainAI::UpdateTime()
{
    if (bUpdateClocks() != true) return;
    const float dt = Number(QelX::application.getAverageFrameTime());
    const AIVariable hUser = GameCalls::User();
    const AIVariable sMode = sGameMode();
    const bool bBlitz = sMode == "distance";

    if (bMenuOn() == false && bGamePaused() == false)
    {
        if (sMode == "classic" || sMode == "songmode")
        {
            CheckIngameRanking();
            nScore(Number(nScore()) + kScorePerFrame);
            SetText(hUser, "Game.scoreTxt", QelX::string.format("%0.8i", nScore()));
            nTime(Number(nTime()) + dt);
        }
        else if (bBlitz)
        {
            CheckIngameRanking();
            const float p = Number(Rounded(Number(QelX::animation.getPlaybackCursor(oCamHelp(), 0))));
            float fLast = Number(nLastPostion());
            if (fLast == 0.0f) fLast = p;
            if (fLast > kPathWrapKeyFrame) fLast = 1.0f;
            const bool bZephron = bMaxiumSpeed() == true;
            if (fLast != p)
            {
                // A jump forward counts as one step; a step back (the path
                // starting over) is taken off as it is.
                float fStep = p - fLast;
                if (fStep > 1.0f) fStep = 1.0f;
                float fGain = fStep * Number(nBankCombo());
                if (bZephron) fGain *= 2.0f;
                nDistanceMoved(Number(nDistanceMoved()) + fGain);
            }
            SetText(hUser, "Game.scoreTxt", QelX::string.format("%0.8i", nDistanceMoved()));
            const float fSpent = bZephron ? dt / 2.0f : dt;
            nBlitztime(Number(nBlitztime()) + fSpent);
            nTime(Number(nTime()) - fSpent);
            SetText(hUser, "Game.timeTxt", Rounded(Number(nTime())));
            nLastPostion(p);
        }
    }

    if (!bBlitz) return;
    const AIVariable hCountdown = Component(hUser, "Game.RedBonusTimerTXT");
    const float fTime = Number(nTime());
    if (bMaxiumSpeed() == true) QelX::hud.setComponentVisible(hCountdown, false);
    if (fTime > kCountdownFrom)
    {
        QelX::hud.setComponentVisible(hCountdown, false);
        QelX::hud.setLabelText(hCountdown, Rounded(fTime));
    }
    if (fTime <= kCountdownFrom && bShowRemainingTime() == false)
    {
        QelX::hud.setComponentVisible(hCountdown, true);
        QelX::hud.setLabelText(hCountdown, Rounded(fTime));
    }
    if (fTime <= kCountdownRearm && bShowRemainingTime() == true) bShowRemainingTime(false);

    if (!(fTime <= 0.0f)) return;
    Hide(hUser, "Game.Settings");
    SetText(hUser, "Game.gameoverText", "TIME'S UP!");
    Hide(hUser, "Game.timeFREEZE");
    Hide(hUser, "Game.timeFREEZE1");
    QelX::hud.setComponentOpacity(Component(hUser, "Game.REDBONUS"), 0);
    for (const char* p : {"Game.BlinkRedBonus", "Game.blinkRed", "Game.blinkBlue"}) QelX::hud.stopAction(hUser, p);
    QelX::log.message("TIME OUT");
    QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), false);
    QelX::music.stop(QelX::application.getCurrentUserScene(), 1);
    sendEvent("onPlaySound", kTimeOutSound, false);
    postEvent(1.0f, "onDistanceModeGameOver");
    QelX::hud.setComponentVisible(hCountdown, false);
    // The run stops here: the frame driver no longer calls the clocks, so
    // the time-out happens once.
    bMoveCamera(false);
    QelX::animation.setPlaybackSpeed(oCamHelp(), 0, 1);
}
