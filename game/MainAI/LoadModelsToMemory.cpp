// The ride builds its track from these models again and again: they stay
// loaded for the whole game instead of loading with each run.
#include "MainAI/MainAI.h"

#include <cstdio>

void MainAI::LoadModelsToMemory()
{
    static const char* const aModels[] = {
        "barrier0",         "barrier1",         "barrier2",      "barrier3",     "barrier4",
        "barrier5",         "BlitzCollectCoin", "BlitzCollectTime", "BlitzCollectX", "diamondBLUE",
        "diamondGREEN",     "diamondRED",       "diamondYELLOW",
    };
    for (const char* p : aModels) QelX::application.forceModelToStayLoaded(p, true);
    for (int i = 1; i <= 20; i++)
    {
        char aName[24];
        snprintf(aName, sizeof(aName), "tron_obs%d", i);
        QelX::application.forceModelToStayLoaded(aName, true);
    }
    QelX::application.forceModelToStayLoaded("RedStar", true);
    QelX::application.forceModelToStayLoaded("dummy", true);
}
