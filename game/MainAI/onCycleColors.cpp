// The tunnel's colour cycle: while the ride runs, the colour texture of the
// tunnel and of the obstacles scrolls a little every tenth of a second (in
// the song mode, each time the song's generator runs).
#include "MainAI/GameCalls.h"
#include "MainAI/MainAI.h"

namespace
{
using QelX::AIVariable;

const float kStepDelay = 0.1f;
const float kStep = 0.003f;
// The Blitz mode's offset starts over past this.
const float kBlitzWrap = 0.8f;

void ScrollEffectMap1(const AIVariable& hObject, const AIVariable& u)
{
    if (hObject) QelX::shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(hObject, 0, u, 1);
}
} // namespace

// A chain's own next step carries an argument; a start (from the clocks, the
// end of the Zephron mode or the pause screen) carries none and is dropped
// while a chain's step is on its way, so that two chains never scroll the
// tunnel at twice the speed.
int MainAI::onCycleColors(int iArgumentCount, const AIVariable*, AIVariable*)
{
    if (iArgumentCount > 0)
        bCycleColorsStepPosted(false);
    else if (bCycleColorsStepPosted() == true)
        return 0;
    if (bCycleColors() == true) CycleColors();
    return 0;
}

void MainAI::CycleColors()
{
    if (bGamePaused() == true || bMainMenu() == true || bMaxiumSpeed() == true) return;
    const bool bSongMode = sGameMode() == "songmode";
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    if (hScene)
    {
        const AIVariable u = nUvOffset();
        ScrollEffectMap1(QelX::scene.getTaggedObject(hScene, "putki"), u);
        ScrollEffectMap1(hLevelObstacle(), u);
        ScrollEffectMap1(hLevelObstacle2(), u);
        ScrollEffectMap1(hLevelObstacle3(), u);

        const float fStep = bUVchangeDirection() == true ? kStep : -kStep;
        if (sGameMode() == "distance")
        {
            bUVchangeDirection(true);
            if (nUvOffset() > kBlitzWrap) nUvOffset(0);
        }
        nUvOffset(nUvOffset() + (bSongMode ? nMusicModeOffset() : AIVariable(fStep)));
    }
    if (bSongMode) return;
    bCycleColorsStepPosted(true);
    postEvent(kStepDelay, "onCycleColors", true);
}
