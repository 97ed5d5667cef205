// The end of a run, once per run: the play time statistics, the best score
// and the credits kept in the player's environment, the game-over panel
// filled for the mode, the score handed to the score server, and the run's
// variables back to their menu values.
#include "MainAI/RunEnd.h"

#include <cmath>

using GameCalls::Component;
using GameCalls::Stored;
using GameCalls::Store;
using QelX::AIVariable;

namespace
{
// A stored best: nil (and anything that spells no finite number) counts as 0.
AIVariable StoredBest(const AIVariable& sKey)
{
    const float f = QelX::application.getCurrentUserEnvironmentVariable(sKey).GetNumberValue();
    return AIVariable(std::isfinite(f) ? f : 0.0f);
}

void WriteStatistic(MainAI& m, const AIVariable& sKey, const AIVariable& nValue)
{
    const AIVariable aArguments[] = {AIVariable("write"), sKey, nValue};
    m.onCollectData(3, aArguments, nullptr);
}

// The best play time of the key, then the time of this run for the average.
// Recorded at once rather than through the event queue: the statistics
// upload that the score submission below starts must carry this run.
void CountPlayTime(MainAI& m, const AIVariable& sPrefix, const AIVariable& nTime)
{
    const AIVariable sBest = sPrefix << "_best";
    if (nTime.GetNumberValue() > StoredBest(sBest).GetNumberValue()) WriteStatistic(m, sBest, nTime);
    WriteStatistic(m, sPrefix << "_average", nTime);
}

// The score kept when it beats the stored best (an equal one is not), and
// saved at once.
AIVariable KeepBest(const AIVariable& sKey, const AIVariable& nFinal)
{
    const AIVariable nBest = StoredBest(sKey);
    if (!(nFinal.GetNumberValue() > nBest.GetNumberValue())) return nBest;
    QelX::application.setCurrentUserEnvironmentVariable(sKey, nFinal);
    QelX::application.saveCurrentUserEnvironmentVariable(sKey);
    QelX::application.saveCurrentUserEnvironment();
    return nFinal;
}

void SetBackButton(const AIVariable& hUser, const char* pAction)
{
    QelX::hud.setButtonOnClickAction(Component(hUser, "Game.gameoverBackToMainMenuB"),
                                     QelX::hud.getAction(hUser, pAction));
}

// The song's stars: each row whose test the score passes shows its
// components, over what a lower row showed.
struct StarRow
{
    float fShare; // of the song's maximum; a negative share: below an eighth
    const char* aShown[5];
};
const StarRow kStarRows[] = {
    {-1.0f, {"Game.star1", "Game.starEmpty2", "Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
    {0.125f, {"Game.star1", "Game.star2", "Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"}},
    {0.25f, {"Game.star1", "Game.star2", "Game.star3", "Game.starEmpty4", "Game.starEmpty5"}},
    {0.5f, {"Game.star1", "Game.star2", "Game.star3", "Game.star4", "Game.starEmpty5"}},
    {1.0f, {"Game.star1", "Game.star2", "Game.star3", "Game.star4", "Game.star5"}},
};

void ShowStars(const AIVariable& hUser, float fScore, float fMaximum)
{
    for (const StarRow& o : kStarRows)
    {
        const bool bPasses = o.fShare < 0.0f ? fScore < fMaximum / 8.0f : fScore >= fMaximum * o.fShare;
        if (!bPasses) continue;
        for (const char* p : o.aShown) GameCalls::Show(hUser, p);
    }
}
} // namespace

int MainAI::onGameOver(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    // Posted by a run that a restart or a replay has left: not this run's.
    if (!IsRunEndEventCurrent(iArgumentCount, pArguments, 0)) return 0;
    bLevelEndCreated(false);
    if (BgameOveri() != false) return 0;
    BgameOveri(true);

    const AIVariable hUser = GameCalls::User();
    const bool bClassic = sGameMode() == "classic";
    const bool bSongMode = sGameMode() == "songmode";
    const bool bBlitz = sGameMode() == "distance";

    if (bClassic) CountPlayTime(*this, "stage" << nStage(), nAudioTime());
    if (bBlitz) CountPlayTime(*this, "blitz", nBlitztime());

    nBlitzValue(0);
    postEvent(1.0f, "onPlayMusics", 0, true, true, 0);
    bStartGenerating(false);
    bStartGeneratingAudioData(false);
    bCycleColors(false);

    RunEnd::HideAll(hUser, {"Game.PauseMenu", "Game.Settings"});
    QelX::hud.setComponentOpacity(Component(hUser, "Game.weeksTopContainer"), 0);
    QelX::hud.setComponentPosition(Component(hUser, "Game.divider"), 50, 125);
    QelX::hud.setComponentPosition(Component(hUser, "Game.labelis"), 50, 125);
    QelX::hud.setComponentPosition(Component(hUser, "Game.gameoverBackToMainMenuB"), 5.67, 125);
    QelX::hud.setComponentPosition(Component(hUser, "Game.gameoverB"), 50, -25);
    RunEnd::HideAll(hUser, {"Game.star1", "Game.star2", "Game.star3", "Game.star4", "Game.star5", "Game.starEmpty1",
                            "Game.starEmpty2", "Game.starEmpty3", "Game.starEmpty4", "Game.starEmpty5"});
    ResetCollectColors();

    if (bClassic || bSongMode)
    {
        PostRunEndEvent(1.0f, "onGameOverFadeAnimations", 4);
        nFinalScore(nScore());
        Store("sendscore", QelX::string.format("%i", nFinalScore()));
        RunEnd::SetText(hUser, "Game.labelis", "SCORE  " << QelX::string.format("%d", nScore()));
        QelX::hud.callAction(hUser, "Game.aaGAMEOVER");
    }

    if (bSongMode)
    {
        SetBackButton(hUser, "Game.QuitToIpod");
        // The song's best is kept and saved as a stage's is.
        const AIVariable sSong = sSongModeLevel();
        if (sSong.CanConvertToString() && *sSong.GetStringValue())
            KeepBest(sSong, nFinalScore());
        else
            QelX::log.error("The song of the run has no name to keep its best score under");
        ShowStars(hUser, nFinalScore().GetNumberValue(), songModeCurrentMaxScores().GetNumberValue());
    }

    if (bClassic)
    {
        SetBackButton(hUser, "Game.QUITinGame");
        nHighScore(KeepBest("stage" << nStage(), nFinalScore()));
        SendHighScore();
    }

    if (bBlitz)
    {
        SetBackButton(hUser, "Game.QUITinGame");
        RunEnd::HideAll(hUser, {"Game.TimesUpTXT", "Game.RedBonusTimerTXT"});
        nFinalScore(nDistanceMoved());
        // A balance that is no number is the player's and stays as it is.
        float fBalance = 0.0f;
        if (GameCalls::ReadBalance(fBalance))
        {
            nCredits(nZephronModeCoins() + fBalance);
            Store("Credits", nCredits());
            QelX::application.saveCurrentUserEnvironmentVariable("Credits");
        }
        QelX::application.saveCurrentUserEnvironment();
        RunEnd::SetText(hUser, "Game.labelis", "SCORE  " << QelX::string.format("%d", nDistanceMoved()));
        RunEnd::SetText(hUser, "Game.creditsTXT", QelX::string.format("%d", nZephronModeCoins()));
        QelX::hud.callAction(hUser, "Game.aaGAMEOVER");
        PostRunEndEvent(2.5f, "onGameOverFadeAnimations", 2);
        PostRunEndEvent(4.0f, "onGameOverFadeAnimations", 4);
        Store("sendscore", QelX::string.format("%i", nFinalScore()));
        nHighScore(KeepBest("distance", nFinalScore()));
        SendHighScore();
    }

    nBankCombo(1);
    nColorsHit(0);
    RunEnd::GreyBank(*this, hUser);
    nDummyTag(0);
    nSpeed(12);
    nTime(30);
    nDistanceMoved(0);
    nLastPostion(0);
    bShowRemainingTime(true);
    QelX::table.empty(tFlareTimeTable());
    Store("nGamesPlayed", nPlayedGames());
    QelX::application.saveCurrentUserEnvironmentVariable("nGamesPlayed");
    return 0;
}
