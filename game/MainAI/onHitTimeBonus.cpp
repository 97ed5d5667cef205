// A time-bonus object picked up: it goes out of sight (the time itself comes
// with the collection rules).
#include "MainAI/MainAI.h"

using QelX::AIVariable;

int MainAI::onHitTimeBonus(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const unsigned char kGlobalSpace = 0;
    const AIVariable hObject = iArgumentCount > 0 && pArguments ? pArguments[0] : AIVariable();
    QelX::object.setVisible(hObject, false);
    QelX::object.setTranslation(hObject, 0, 0, 0, kGlobalSpace);
    return 0;
}
