// The trophy room: the trophies on a carousel, the OK button live on an
// unlocked one. Closing it (which the Blitz menu's way back does too) gives
// back what the Blitz items still in their slots cost.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using GameCalls::Component;
using GameCalls::Number;
using GameCalls::Store;
using GameCalls::StoredNumber;
using GameCalls::User;
using QelX::AIVariable;

int MainAI::onTrophyRoom(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    if (iArgumentCount >= 1 && pArguments[0] == true)
    {
        nSelectedTrophy(0);
        nMenuInterpolateFactor(0);
        nTargetTrophy(0);
        TrophyRoom();
        return 0;
    }
    // The slots' prices go back to the balance and the slots are freed; the
    // item names stay for the ride. Saved at once, so that a quit before the
    // next save neither loses the refund nor keeps the items' price spent.
    // A balance that is no number is left alone, and the slots with it.
    float fBalance = 0.0f;
    if (GameCalls::ReadBalance(fBalance))
    {
        static const char* const aSlots[][2] = {
            {"firstItem", "Item1Value"}, {"SecondItem", "Item2Value"}, {"ThirdItem", "Item3Value"}};
        for (const auto& a : aSlots)
        {
            fBalance += StoredNumber(a[1]);
            Store(a[0], false);
            Store(a[1], 0);
        }
        Store("Credits", fBalance);
        QelX::application.saveCurrentUserEnvironment();
    }
    Idle();
    return 0;
}

int MainAI::TrophyRoom_onEnter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = User();
    if (!Component(hUser, "LevelMenu.Page"))
    {
        QelX::hud.newTemplateInstance(hUser, "TrophyMenu", "LevelMenu");
        QelX::hud.setComponentContainer(Component(hUser, "LevelMenu.Page"),
                                        Component(hUser, "Game.TrophiesContainer"));
    }
    QelX::log.message("trophy room");
    nSelectedTrophy(nSelectedTrophy() - 1);
    QelX::hud.callAction(hUser, "LevelMenu.ShowPage");
    return 0;
}

int MainAI::TrophyRoom_onLoop(int, const AIVariable*, AIVariable*)
{
    RunMenuCarousel({&MainAI::nSelectedTrophy, &MainAI::nSelectedTrophy, Number(nTargetTrophy()),
                     Number(nTrophyCount()), 0.9f, 80.0f, nullptr, &MainAI::TrophyRoomAtRest, nullptr});
    return 0;
}

int MainAI::TrophyRoom_onLeave(int, const AIVariable*, AIVariable*)
{
    QelX::hud.destroyTemplateInstance(User(), "LevelMenu");
    return 0;
}

// Trophies below nLockedTrophy are unlocked.
void MainAI::TrophyRoomAtRest(float k)
{
    const AIVariable hOK = Component(User(), "LevelMenu.ButtonLevelOK");
    if (!hOK) return;
    const bool bUnlocked = k < Number(nLockedTrophy());
    if (bUnlocked)
        QelX::hud.setComponentBackgroundColor(hOK, 127, 127, 127, 255);
    else
        QelX::hud.setComponentBackgroundColor(hOK, 66, 64, 64, 255);
    QelX::hud.setComponentActive(hOK, bUnlocked);
}
