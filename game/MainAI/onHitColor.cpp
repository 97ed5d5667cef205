// A collectible reached by the ship, as the contact model reports it: the
// colour word ("blue" breaks the series; "red" collects), the object and the
// collectible's kind. Five collections in a row fill the bank and raise its
// multiplier; each scores by the mode and the kind.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

#include <initializer_list>
#include <string>

namespace
{
using GameCalls::Component;
using QelX::AIVariable;

// A missing trailing argument arrives as nil.
AIVariable Argument(int iCount, const AIVariable* p, int i)
{
    return i < iCount && p ? p[i] : AIVariable();
}

// A colour word, "" for none (a string variable cannot hold nil).
std::string Word(const AIVariable& v)
{
    const char* p = v.IsString() ? v.GetStringValue() : nullptr;
    return p ? p : "";
}

// Whether two handles name one object (object.isEqualTo).
bool SameObject(const AIVariable& a, const AIVariable& b)
{
    const AIVariable aArguments[2] = {a, b};
    AIVariable bSame;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_isEqualTo, 2, aArguments, &bSame);
    return bSame == true;
}

const float kGainTextHeight = 100.0f;
const float kItemTextHeight = 70.0f;

// The lit pictures of the indicator's segments on the sprite sheet.
const float kLitOddU = 0.802f;
const float kLitEvenU = 0.867f;
const float kSegmentV = 0.762f;

// nCollectEmiter: the effect a contact leaves for onHitEffects.
const float kNormalCollection = 0;
const float kBonusItem = 1;
const float kBankReset = 2;

const float kBlitzPowerPerCollection = 0.75f;
const float kTimeItem = 10;
const float kCreditsItem = 11;
const float kMultiplierItem = 12;
const float kZephronCredits = 100;

void SetPanels(const AIVariable& hUser, int r, int g, int b)
{
    for (const char* p : {"Game.Component4", "Game.Component5", "Game.Component6", "Game.Component7"})
        QelX::hud.setComponentBackgroundColor(Component(hUser, p), r, g, b, 255);
}

void SetGainLabels(const AIVariable& hUser, const AIVariable& sText)
{
    QelX::hud.setLabelText(Component(hUser, "Game.CollectedScore"), sText);
    QelX::hud.setLabelText(Component(hUser, "Game.CollectedScore1"), sText);
}

void SetGainHeight(const AIVariable& hUser, float fHeight)
{
    QelX::hud.setLabelTextHeight(Component(hUser, "Game.CollectedScore"), fHeight);
    QelX::hud.setLabelTextHeight(Component(hUser, "Game.CollectedScore1"), fHeight);
}

// Lights the first n pairs of the indicator, from "Game.Color9" and
// "Game.Color10" towards "Game.Color1" and "Game.Color2".
void LightPairs(const AIVariable& hUser, int n)
{
    for (int i = 1; i <= n && i <= 5; i++)
    {
        const int iOdd = 11 - 2 * i;
        QelX::hud.setComponentBackgroundImageUVOffset(QelX::hud.getComponent(hUser, "Game.Color" << AIVariable(iOdd)), kLitOddU,
                                                      kSegmentV);
        QelX::hud.setComponentBackgroundImageUVOffset(QelX::hud.getComponent(hUser, "Game.Color" << AIVariable(iOdd + 1)),
                                                      kLitEvenU, kSegmentV);
    }
}

void Restart(const AIVariable& hUser, const char* pAction)
{
    if ((bool)QelX::hud.isActionRunning(hUser, pAction)) QelX::hud.stopAction(hUser, pAction);
    QelX::hud.callAction(hUser, pAction);
}

void StartUnlessRunning(const AIVariable& hUser, const char* pAction)
{
    if (!(bool)QelX::hud.isActionRunning(hUser, pAction)) QelX::hud.callAction(hUser, pAction);
}

// The Classic and song-mode score of a kind, before the bank multiplier.
float BaseScore(float fKind, bool bSongMode)
{
    if (fKind == 7) return 100;
    if (fKind == 8) return 150;
    if (fKind == 9) return bSongMode ? 2500 : 250;
    return 50;
}

// The Zephron mode's distance bonus of a kind, before its multiplier; 0 for
// a kind without one.
float ZephronDistance(float fKind)
{
    if (fKind == 6 || fKind == 7) return 2500;
    if (fKind == 8) return 5000;
    if (fKind == 9) return 10000;
    return 0;
}
} // namespace

int MainAI::onHitColor(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable sWord = Argument(iArgumentCount, pArguments, 0);
    const AIVariable hObject = Argument(iArgumentCount, pArguments, 1);
    const AIVariable nKind = Argument(iArgumentCount, pArguments, 2);
    const std::string sColour = Word(sWord);

    // The sensors report a contact in every frame of an overlap: the object
    // of the last counted contact is not counted again. Objects are told
    // apart by themselves, not by their tags, which the pieces need not have.
    const AIVariable hLast = oLastHitObj();
    if (hLast && hObject && SameObject(hObject, hLast)) return 0;

    const AIVariable hUser = GameCalls::User();
    const bool bAllRedOn = bAllRed() == true;
    sendEvent("onHitEffects");
    SetGainHeight(hUser, kGainTextHeight);

    // A colour other than the filled bank's resets its multiplier.
    const std::string sBank = Word(sBankColor());
    if (!bAllRedOn && !sBank.empty() && sBank != sColour)
    {
        QelX::hud.setComponentForegroundColor(Component(hUser, "Game.bankScore"), 127, 127, 127, 255);
        nBankCombo(1);
        sendEvent("onHitEffects");
        nCollectEmiter(kBankReset);
    }

    const std::string sSeries = Word(sLastcolor());
    const bool bStarts = nColorsHit() == 0 && sColour == "red";
    const bool bContinues = !sSeries.empty() && sSeries == sColour;
    if (bStarts || bContinues)
    {
        SetPanels(hUser, 0, 127, 255);
        nCollectEmiter(kNormalCollection);
        if (bStarts) sLastcolor(sColour.c_str());
        nColorsHit(nColorsHit() + 1);
        CollectionGain(nKind);

        if (bStarts)
        {
            LightPairs(hUser, 1);
            oLastHitObj(hObject);
            return 0;
        }
        const int iHits = (int)GameCalls::Number(nColorsHit());
        if (iHits >= 2 && iHits <= 5)
        {
            sendEvent("onHitEffects");
            if (sColour == "red") LightPairs(hUser, iHits);
        }
        if (iHits == 5)
        {
            nBankCombo(nBankCombo() + 1);
            nScoreInBank(nScoreInBank() + nBankCombo() * 5);
            ResetCollectColors();
            updateScoreInBank();
            StartUnlessRunning(hUser, "Game.moreScore");
            nColorsHit(0);
            sBankColor(sColour.c_str());
            bScoreInBank(true);
            QelX::hud.setComponentForegroundColor(Component(hUser, "Game.bankScore"), 0, 127, 255, 255);
        }
    }

    // Any other colour breaks the series.
    if (!bAllRedOn && Word(sLastcolor()) != sColour)
    {
        nColorsHit(0);
        sLastcolor("");
        sBankColor("");
        updateScoreInBank();
        SetPanels(hUser, 255, 0, 0);
        QelX::hud.callAction(hUser, "Game.blinkRed");
        StartUnlessRunning(hUser, "Game.moreScore");
        ResetCollectColors();
    }
    oLastHitObj(hObject);
    return 0;
}

void MainAI::CollectionGain(const AIVariable& nKind)
{
    const AIVariable hUser = GameCalls::User();
    const float fKind = GameCalls::Number(nKind);
    const AIVariable sMode = sGameMode();
    if (sMode == "distance")
    {
        nBlitzValue(nBlitzValue() + kBlitzPowerPerCollection);
        UpdateSpeed();
        if (fKind == kTimeItem)
        {
            SetGainLabels(hUser, "+" << nBlitzTimeValue() << " TIME");
            nTime(nTime() + nBlitzTimeValue());
            QelX::hud.setLabelText(Component(hUser, "Game.timeTxt"),
                                   "" << QelX::math.roundToNearestInteger(nTime()));
            QelX::hud.stopAction(hUser, "Game.ScoreCollectedLeft");
            QelX::hud.stopAction(hUser, "Game.ScoreCollectedRight");
            QelX::hud.stopAction(hUser, "Game.BlitzBonusCollect");
            QelX::hud.callAction(hUser, "Game.BlitzBonusCollect");
            nCollectEmiter(kBonusItem);
        }
        if (bMaxiumSpeed() != true) return;
        const float fDistance = ZephronDistance(fKind);
        if (fDistance > 0)
        {
            const AIVariable nGain = nZephronModeX() * fDistance;
            nDistanceMoved(nDistanceMoved() + nGain);
            SetGainLabels(hUser, "+" << nGain);
        }
        else if (fKind == kCreditsItem)
        {
            nCollectEmiter(kBonusItem);
            SetGainHeight(hUser, kItemTextHeight);
            SetGainLabels(hUser, "+100 CREDITS");
            nZephronModeCoins(nZephronModeCoins() + kZephronCredits);
        }
        else if (fKind == kMultiplierItem)
        {
            nCollectEmiter(kBonusItem);
            SetGainHeight(hUser, kItemTextHeight);
            SetGainLabels(hUser, "+1 MULTIPLIER");
            nZephronModeX(nZephronModeX() + 1);
        }
        if (fDistance > 0 || fKind == kMultiplierItem)
            QelX::hud.setLabelText(Component(hUser, "Game.BlitzMultiplier"), "" << nZephronModeX() << "X");
    }
    else
    {
        const bool bSongMode = sMode == "songmode";
        const AIVariable nBank = nBankCombo();
        const AIVariable nGain = BaseScore(fKind, bSongMode) * (bSongMode ? nBank : nBank * nBank);
        nScore(nScore() + nGain);
        SetGainLabels(hUser, "+" << nGain);
    }

    // The gain shows on the left and the right in turn.
    if (bShowCollectScore() != true)
    {
        Restart(hUser, "Game.ScoreCollectedLeft");
        bShowCollectScore(true);
    }
    else
    {
        Restart(hUser, "Game.ScoreCollectedRight");
        bShowCollectScore(false);
    }
}
