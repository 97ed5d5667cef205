// The menus' carousel: the level selection, the trophy room, the Blitz menu
// and the score tables move one item a step toward their target, a step
// spanning several frames, with the item at the centre drawn largest.
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"
#include "MainAI/MenuCarousel.h"

using GameCalls::Number;
using QelX::AIVariable;

namespace
{
// The four labels of a step, where the screens that share the placement put
// them; a label the page lacks is skipped.
void PlaceSharedLabels(bool bForward, float fSelected, float f, float fCentreSize)
{
    MenuCarousel::Label aLabels[4];
    MenuCarousel::Place(bForward, f, fCentreSize, aLabels);
    const AIVariable hUser = QelX::application.getCurrentUser();
    for (const MenuCarousel::Label& o : aLabels)
    {
        const AIVariable hLabel = QelX::hud.getComponent(
            hUser, AIVariable("LevelMenu.LabelLevel") << AIVariable(fSelected + (float)o.iOffset));
        if (!hLabel) continue;
        QelX::hud.setComponentPosition(hLabel, o.x, 50);
        QelX::hud.setComponentSize(hLabel, o.fSize, o.fSize);
        if (o.bGrey) QelX::hud.setComponentBackgroundColor(hLabel, o.fGrey, o.fGrey, o.fGrey, 255);
        if (f >= 0.5f) QelX::hud.setComponentZOrder(hLabel, o.iZ);
    }
}
} // namespace

void MainAI::RunMenuCarousel(const MenuCarouselScreen& o)
{
    const float fSelected = Number((this->*o.pSelected)());
    const float fProgress = Number(nMenuInterpolateFactor());
    const MenuCarousel::Step oStep = MenuCarousel::Plan(fSelected, o.fTarget, o.fCount);
    auto Place = [&](bool bForward, float f)
    {
        if (o.pPlaceLabels)
            (this->*o.pPlaceLabels)(bForward, fSelected, f);
        else
            PlaceSharedLabels(bForward, fSelected, f, o.fCentreSize);
    };
    if (!oStep.bRuns)
    {
        // The target came back to the selected index before the step ended
        // (a swipe and a swipe back): the labels settle round that index and
        // the screen comes live again, instead of standing half-way with
        // every button off until the next swipe.
        if (fProgress != 0.0f && fSelected == o.fTarget)
        {
            Place(false, 0.0f);
            Place(true, 0.0f);
            nMenuInterpolateFactor(0);
            if (o.pAtRest) (this->*o.pAtRest)(fSelected);
        }
        return;
    }
    if (o.pDuringStep) (this->*o.pDuringStep)();
    const float f =
        MenuCarousel::Advance(fProgress, Number(QelX::application.getLastFrameTime()), o.fExponent);
    Place(oStep.bForward, f);
    if (f == 1.0f)
    {
        (this->*o.pSetSelected)(oStep.fNext);
        if (o.pAtRest) (this->*o.pAtRest)(oStep.fNext);
        nMenuInterpolateFactor(0);
    }
    else
        nMenuInterpolateFactor(f);
}
