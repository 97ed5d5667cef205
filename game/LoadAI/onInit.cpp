// LoadAI's first handler: the saved progress loads before anything reads it,
// the screen turns as the saved flip asks, and the intro screen shows.
#include "LoadAI/LoadAI.h"

namespace
{
// Game option 12, the viewport rotation: 0 none, 2 half a turn.
const int kOptionViewportRotation = 12;
const int kRotationNone = 0;
const int kRotationHalfTurn = 2;
} // namespace

int LoadAI::onInit(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::application.loadCurrentUserEnvironment("kpsave");
    // A player who flipped the screen gets it flipped from the first frame;
    // the settings screen turns it from here by its own steps.
    const bool bFlipped = QelX::application.getCurrentUserEnvironmentVariable("bFlipScreen") == true;
    QelX::application.setOption(kOptionViewportRotation, bFlipped ? kRotationHalfTurn : kRotationNone);
    QelX::hud.newTemplateInstance(getUser(), "Intro", "Intro");
    return 0;
}
