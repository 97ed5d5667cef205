// The run's collection displays: the ten-segment indicator of the series,
// the bank multiplier and the score label.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using GameCalls::Component;
using QelX::AIVariable;

// Where each picture of a segment lies on the HUD's sprite sheet.
const float kUnlitOddU = 0.716f;
const float kUnlitEvenU = 0.777f;
const float kSegmentV = 0.762f;

const float kMostBlitzBank = 4.0f;
const float kClassicBankHeight = 65.0f;
const float kSongBankHeight = 50.0f;
} // namespace

void MainAI::ResetCollectColors()
{
    const AIVariable hUser = GameCalls::User();
    for (int i = 1; i <= 10; i++)
        QelX::hud.setComponentBackgroundImageUVOffset(QelX::hud.getComponent(hUser, "Game.Color" << AIVariable(i)),
                                                      i % 2 ? kUnlitOddU : kUnlitEvenU, kSegmentV);
}

void MainAI::updateScoreInBank()
{
    if (sGameMode() == "distance" && nBankCombo() > kMostBlitzBank) nBankCombo(kMostBlitzBank);
    const AIVariable hBank = Component(GameCalls::User(), "Game.bankScore");
    if (!hBank) return;
    if (sGameMode() == "classic")
        QelX::hud.setLabelTextHeight(hBank, kClassicBankHeight);
    else if (sGameMode() == "songmode")
        QelX::hud.setLabelTextHeight(hBank, kSongBankHeight);
    QelX::hud.setLabelText(hBank, AIVariable("") << nBankCombo() << "X");
}

void MainAI::UpdateScore()
{
    QelX::hud.setLabelText(Component(GameCalls::User(), "Game.scoreTxt"), AIVariable("") << nScore());
}
