// Raised by the content when the screen's size changed: remembered, and that
// key alone saved.
#include "MainAI/MainAI.h"

int MainAI::onResizeScreen(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::application.setCurrentUserEnvironmentVariable("resizeScreen", true);
    QelX::application.saveCurrentUserEnvironmentVariable("resizeScreen");
    QelX::log.message("resize screen FOR iPHONE / iPAD ");
    return 0;
}
