// The Blitz menu: the three items for the next Blitz run on a carousel, three
// slots to buy them into and empty again, and the credits they cost. The
// balance lives only in the saved environment, and every change to it here
// is saved at once.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

using GameCalls::Component;
using GameCalls::Hide;
using GameCalls::Number;
using GameCalls::Present;
using GameCalls::Show;
using GameCalls::Store;
using GameCalls::Stored;
using GameCalls::StoredNumber;
using GameCalls::User;
using QelX::AIVariable;

namespace
{
struct Item
{
    const char* pName;
    float fPrice;
    const char* pDescription;
    float u, v;
    const char* pBuyButton;
};

const Item kItems[] = {
    {"shield", 500.0f, "ABSORBS ONE HIT", 0.405f, 0.407f, "LevelMenu.BuyButton1"},
    {"time", 1000.0f, "ADDS FIVE SECONDS TO TIMER", 0.736f, 0.784f, "LevelMenu.BuyButton2"},
    {"speed", 1500.0f, "GEMS PRODUCE MORE SPEED", 0.874f, 0.784f, "LevelMenu.BuyButton3"},
};

// The icon of an empty slot.
const float kEmptyU = 0.194f;
const float kEmptyV = 0.882f;

struct Slot
{
    const char* pFlag;
    const char* pName;
    const char* pPrice;
    const char* pMenuComponent;
    const char* pRideIcon;
};

const Slot kSlots[] = {
    {"firstItem", "Item1", "Item1Value", "LevelMenu.Item1", "Game.Item1"},
    {"SecondItem", "Item2", "Item2Value", "LevelMenu.Item2", "Game.Item2"},
    {"ThirdItem", "Item3", "Item3Value", "LevelMenu.Item3", "Game.Item3"},
};

// The item at the carousel's index k, null for any other index.
const Item* ItemAt(float k)
{
    for (int i = 0; i < 3; i++)
        if (k == (float)i) return &kItems[i];
    return nullptr;
}

void EmptySlot(const Slot& o)
{
    Store(o.pFlag, false);
    Store(o.pPrice, 0);
    Store(o.pName, "");
}
} // namespace

void MainAI::updateCredits()
{
    QelX::hud.setLabelText(Component(User(), "LevelMenu.Credits"),
                           QelX::string.format("%i", StoredNumber("Credits")));
}

int MainAI::onUpdateShopCredits(int, const AIVariable*, AIVariable*)
{
    updateCredits();
    return 0;
}

int MainAI::BlitzMenu_onEnter(int, const AIVariable*, AIVariable*)
{
    const AIVariable hUser = User();
    sendEvent("onFlurry", "BlitzMenu");
    Hide(hUser, "Game.GameLogo");
    if (!Component(hUser, "LevelMenu.Page"))
    {
        QelX::hud.newTemplateInstance(hUser, "BlitzMenu", "LevelMenu");
        const AIVariable hContainer = Component(hUser, "Game.TrophiesContainer");
        QelX::hud.setComponentContainer(Component(hUser, "LevelMenu.Page"), hContainer);
        QelX::hud.setComponentVisible(hContainer, true);
    }
    QelX::log.message("blitz");
    updateCredits();
    sGameMode("distance");
    nSelectedTrophy(nSelectedTrophy() - 1);

    // The slots start empty. Items bought on an earlier visit that never went
    // into a run still hold their price (a run's start sets the prices to 0):
    // it goes back to the balance, saved, rather than vanishing with the
    // slot. A balance that is no number is left alone, and the slots with it.
    float fBalance = 0.0f;
    if (GameCalls::ReadBalance(fBalance))
    {
        float fRefund = 0.0f;
        for (const Slot& o : kSlots)
        {
            const float fPrice = StoredNumber(o.pPrice);
            if (fPrice > 0.0f) fRefund += fPrice;
            EmptySlot(o);
        }
        if (fRefund > 0.0f) Store("Credits", fBalance + fRefund);
        QelX::application.saveCurrentUserEnvironment();
        updateCredits();
    }
    for (const Slot& o : kSlots) Hide(hUser, o.pRideIcon);

    const AIVariable hBack = Component(hUser, "Game.BackToLevelButton1");
    QelX::hud.setComponentVisible(hBack, true);
    const bool bAgain = (bool)bPlayBlitzAgain();
    QelX::hud.setButtonOnClickAction(
        Component(hUser, "LevelMenu.PlayBlitz"),
        QelX::hud.getAction(hUser, bAgain ? "LevelMenu.PLAYAGAIN" : "LevelMenu.PLAYBLITZ"));
    QelX::hud.setButtonOnClickAction(
        hBack, QelX::hud.getAction(hUser, bAgain ? "Game.QUITinGAME1" : "Game.TROPHYtoMenu"));
    QelX::hud.callAction(hUser, "LevelMenu.ShowPage");
    return 0;
}

int MainAI::BlitzMenu_onLoop(int, const AIVariable*, AIVariable*)
{
    RunMenuCarousel({&MainAI::nSelectedTrophy, &MainAI::nSelectedTrophy, Number(nTargetBlitzItem()),
                     Number(nBlitzItemCount()), 0.7f, 55.0f, &MainAI::BlitzMenuDuringStep,
                     &MainAI::BlitzMenuAtRest, nullptr});
    return 0;
}

// Each "speed" slot adds a quarter to the run's speed factor, which the
// ride's start has just set to 1.
int MainAI::BlitzMenu_onLeave(int, const AIVariable*, AIVariable*)
{
    QelX::hud.destroyTemplateInstance(User(), "LevelMenu");
    nBlitzProgress(0);
    for (const Slot& o : kSlots)
        if (Stored(o.pName) == "speed") nBlitzBonusSpeed(Number(nBlitzBonusSpeed()) + 0.25f);
    return 0;
}

void MainAI::BlitzMenuDuringStep()
{
    const AIVariable hUser = User();
    for (const Item& o : kItems) GameCalls::SetButtonLive(Component(hUser, o.pBuyButton), false);
}

void MainAI::BlitzMenuAtRest(float k)
{
    const AIVariable hUser = User();
    const Item* pItem = ItemAt(k);
    if (pItem) QelX::hud.setLabelText(Component(hUser, "LevelMenu.itemTXT"), pItem->pDescription);
    for (const Item& o : kItems) GameCalls::SetButtonLive(Component(hUser, o.pBuyButton), &o == pItem);
}

int MainAI::onBuyBlitzItem(int, const AIVariable*, AIVariable*)
{
    const Item* pItem = ItemAt(Number(nSelectedTrophy()));
    if (!pItem) return 0;
    const AIVariable hUser = User();
    float fBalance = 0.0f;
    if (!GameCalls::ReadBalance(fBalance)) return 0;
    bool aFilled[3];
    for (int i = 0; i < 3; i++) aFilled[i] = Present(Stored(kSlots[i].pFlag));

    if (fBalance < pItem->fPrice)
    {
        bMoveMouse(false);
        Show(hUser, "LevelMenu.NoEnoughCoins");
        Hide(hUser, "LevelMenu.Levels");
        return 0;
    }
    for (int i = 0; i < 3; i++)
    {
        if (aFilled[i]) continue;
        const Slot& o = kSlots[i];
        const AIVariable hSlot = Component(hUser, o.pMenuComponent);
        const AIVariable hIcon = Component(hUser, o.pRideIcon);
        QelX::hud.setComponentActive(hSlot, true);
        QelX::hud.setComponentBackgroundImageUVOffset(hSlot, pItem->u, pItem->v);
        QelX::hud.setComponentBackgroundImageUVOffset(hIcon, pItem->u, pItem->v);
        QelX::hud.setComponentVisible(hIcon, true);
        Store("Credits", fBalance - pItem->fPrice);
        Store(o.pPrice, pItem->fPrice);
        Store(o.pName, pItem->pName);
        updateCredits();
        QelX::hud.setButtonText(hSlot, " -");
        Store(o.pFlag, true);
        break;
    }
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}

int MainAI::onResetBlitzBoughtItem(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable hUser = User();
    float fBalance = 0.0f;
    if (!GameCalls::ReadBalance(fBalance)) return 0;
    const float n = iArgumentCount >= 1 ? Number(pArguments[0]) : 0.0f;
    for (int i = 0; i < 3; i++)
    {
        if (n != (float)(i + 1)) continue;
        const Slot& o = kSlots[i];
        Store("Credits", fBalance + StoredNumber(o.pPrice));
        const AIVariable hSlot = Component(hUser, o.pMenuComponent);
        QelX::hud.setComponentBackgroundImageUVOffset(hSlot, kEmptyU, kEmptyV);
        QelX::hud.setButtonText(hSlot, " +");
        QelX::hud.setComponentActive(hSlot, false);
        EmptySlot(o);
        Hide(hUser, o.pRideIcon);
        updateCredits();
    }
    QelX::application.saveCurrentUserEnvironment();
    return 0;
}
