// MainAI's first state: the splash screen with its turning ball, shown from
// the first frame until the main menu opens.
#include "MainAI/MainAI.h"

int MainAI::StartUp_onEnter(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::hud.newTemplateInstance(getUser(), "SplashScreen", "SplashScreen");
    return 0;
}

// 15 degrees a frame, whatever the frame's length.
int MainAI::StartUp_onLoop(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    nLoadingRotation(nLoadingRotation() + 1);
    QelX::hud.setComponentRotation(QelX::hud.getComponent(getUser(), "SplashScreen.LoadingBall"),
                                   nLoadingRotation() * 15);
    return 0;
}

int MainAI::StartUp_onLeave(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    QelX::hud.destroyTemplateInstance(getUser(), "SplashScreen");
    return 0;
}
