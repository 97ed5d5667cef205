// The level selection: the four Classic stages on a carousel, each with its
// best score and stars, the credits balance, and the play button that starts
// the stage at the centre. Beside it, the small handlers that pick a game
// mode from the main menu.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/MenuCarousel.h"

#include <cstdio>

using GameCalls::Component;
using GameCalls::Number;
using GameCalls::StoredNumber;
using GameCalls::User;
using QelX::AIVariable;

namespace
{
const int kStageCount = 4;
// Sprite sheet offsets of a star, lit and unlit.
const float kLitStarU = 0.691f;
const float kUnlitStarU = 0.755f;
const float kStarV = 0.692f;

// Button greys: live and off.
void PaintButton(const AIVariable& hButton, bool bLive)
{
    const float g = bLive ? 127.0f : 66.0f;
    QelX::hud.setComponentBackgroundColor(hButton, g, bLive ? g : 64.0f, bLive ? g : 64.0f, 255);
    QelX::hud.setComponentActive(hButton, bLive);
}

// "LevelMenu.Stage1Buttton" .. 4 (the name has three t).
AIVariable StageButton(const AIVariable& hUser, int iStage)
{
    char aTag[48];
    std::snprintf(aTag, sizeof(aTag), "LevelMenu.Stage%dButtton", iStage + 1);
    return Component(hUser, aTag);
}

// Stage n's five stars: "star" then "star1" .. "star4" for the first stage,
// "star5" .. "star9" for the second, and so on; the first-named lights
// first.
void ShowStars(const AIVariable& hUser, int iStage, int iLit)
{
    for (int i = 0; i < 5; i++)
    {
        const int iStar = iStage * 5 + i;
        char aTag[32];
        if (iStar == 0)
            std::snprintf(aTag, sizeof(aTag), "LevelMenu.star");
        else
            std::snprintf(aTag, sizeof(aTag), "LevelMenu.star%d", iStar);
        QelX::hud.setComponentBackgroundImageUVOffset(Component(hUser, aTag),
                                                      i < iLit ? kLitStarU : kUnlitStarU, kStarV);
    }
}
} // namespace

int MainAI::onLevelSelection(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable hUser = User();
    const AIVariable hContainer = Component(hUser, "Game.MenuContainer");
    const AIVariable b = iArgumentCount >= 1 ? pArguments[0] : AIVariable();
    if (b == true && (bool)bLevelSelection())
    {
        nSelectedLevel(0);
        nStage(1);
        nMenuInterpolateFactor(0);
        nTargetLevel(0);
        QelX::hud.setComponentVisible(hContainer, true);
        bLevelSelection(false);
        LevelSelection();
        QelX::hud.callAction(hUser, "Game.FadeLevelSelectionOUT");
    }
    else if (b.IsNil())
    {
        bLevelSelection(true);
        QelX::hud.setComponentVisible(hContainer, false);
    }
    else
    {
        bLevelSelection(true);
        QelX::hud.setComponentVisible(hContainer, false);
        Idle();
    }
    return 0;
}

int MainAI::LevelSelection_onEnter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = User();
    sGameMode("classic");
    if (!Component(hUser, "LevelMenu.Page"))
    {
        QelX::hud.newTemplateInstance(hUser, "LevelSelection", "LevelMenu");
        QelX::hud.setComponentContainer(Component(hUser, "LevelMenu.Page"),
                                        Component(hUser, "Game.MenuContainer"));
        QelX::hud.setComponentPosition(Component(hUser, "Game.PlayButton1"), 50, 10);
        QelX::hud.setComponentPosition(Component(hUser, "LevelMenu.Levels"), 50, 50);
    }
    updateCredits();
    QelX::hud.setButtonText(Component(hUser, "Game.PlayButton1"), "PLAY");
    for (int i = 0; i < kStageCount; i++)
    {
        char aKey[24], aLabel[40];
        std::snprintf(aKey, sizeof(aKey), "stage%d", i + 1);
        std::snprintf(aLabel, sizeof(aLabel), "LevelMenu.Stage%dScore", i + 1);
        const float fBest = StoredNumber(aKey);
        ShowStars(hUser, i, MenuCarousel::StarCount(fBest));
        QelX::hud.setLabelText(Component(hUser, aLabel), QelX::string.format("%i", fBest));
    }
    // One below the target: the next frames slide the first stage in.
    nSelectedLevel(nSelectedLevel() - 1);
    nUvOffset(0);
    QelX::hud.callAction(hUser, "LevelMenu.ShowPage");
    return 0;
}

int MainAI::LevelSelection_onLoop(int, const AIVariable*, AIVariable*)
{
    RunMenuCarousel({&MainAI::nSelectedLevel, &MainAI::nSelectedLevel, Number(nTargetLevel()),
                     Number(nLevelCount()), 0.7f, 60.0f, &MainAI::LevelSelectionDuringStep,
                     &MainAI::LevelSelectionAtRest, nullptr});
    return 0;
}

int MainAI::LevelSelection_onLeave(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = User();
    QelX::log.message("DESTROY LEVEL SELECTION");
    QelX::hud.destroyTemplateInstance(hUser, "LevelMenu");
    bCycleColorsInMenu(false);
    const AIVariable hTube = QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "putki");
    if (hTube) QelX::shape.overrideMeshMaterialEffectMap0(hTube, "putki_1", 1);
    return 0;
}

// While a step runs nothing can be started: the play button and every stage
// button are off.
void MainAI::LevelSelectionDuringStep()
{
    const AIVariable hUser = User();
    PaintButton(Component(hUser, "Game.PlayButton1"), false);
    for (int i = 0; i < kStageCount; i++) GameCalls::SetButtonLive(StageButton(hUser, i), false);
}

// At rest on a stage the play button starts it and that stage's button is
// live; anywhere else both stay off.
void MainAI::LevelSelectionAtRest(float k)
{
    const AIVariable hUser = User();
    const AIVariable hPlay = Component(hUser, "Game.PlayButton1");
    if (!hPlay) return;
    const int iStage = (int)k;
    if ((float)iStage != k || iStage < 0 || iStage >= kStageCount)
    {
        PaintButton(hPlay, false);
        for (int i = 0; i < kStageCount; i++) GameCalls::SetButtonLive(StageButton(hUser, i), false);
        return;
    }
    PaintButton(hPlay, true);
    QelX::hud.setButtonOnClickAction(hPlay, QelX::hud.getAction(hUser, "Game.PLAYLEVEL"));
    QelX::hud.setButtonText(hPlay, "PLAY");
    const AIVariable hStage = StageButton(hUser, iStage);
    GameCalls::SetButtonLive(hStage, true);
    if (iStage > 0)
    {
        char aAction[40];
        std::snprintf(aAction, sizeof(aAction), "LevelMenu.Stage%dButton", iStage + 1);
        QelX::hud.setButtonOnClickAction(hStage, QelX::hud.getAction(hUser, aAction));
    }
}

int MainAI::onChangeGameMode(int, const AIVariable*, AIVariable*)
{
    float fStage = Number(nStage()) + 1.0f;
    if (fStage > 2.0f) fStage = 1.0f;
    nStage(fStage);
    const AIVariable hUser = User();
    QelX::hud.setButtonText(Component(hUser, "Game.GameMode"), fStage == 1.0f ? "STAGE 1" : "STAGE 2");
    sGameMode("classic");
    QelX::hud.setLabelText(Component(hUser, "Game.LevelHighScoreTxt"),
                           AIVariable("BEST ") << QelX::math.roundToNearestInteger(nHighScore()));
    return 0;
}

int MainAI::onSelectGameMode(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount >= 1 && (bool)pArguments[0]) sGameMode(pArguments[0]);
    return 0;
}

int MainAI::onPlayClassicLevel(int, const AIVariable*, AIVariable*)
{
    QelX::hud.callAction(User(), "Game.PLAYLEVEL1");
    return 0;
}

int MainAI::onBlitzMode(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount >= 1 && pArguments[0] == true)
    {
        nSelectedTrophy(0);
        nMenuInterpolateFactor(0);
        nTargetTrophy(0);
        nTargetBlitzItem(0);
        BlitzMenu();
    }
    else
        Idle();
    return 0;
}
