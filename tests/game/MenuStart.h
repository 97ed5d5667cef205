// The started game in its main menu, for the menu pages' tests.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "support/GameHarness.h"

namespace QelTest
{

// Started and in the main menu. The intro is cut short as its end does it
// (its screen goes, "MainAI" sets up), so that its own end does not open the
// main menu again in the middle of a test.
inline bool StartInTheMainMenuWithTheIntroCut(GameHarness& oGame)
{
    if (!oGame.Start()) return false;
    oGame.Hud()->DestroyTemplateInstance("Intro");
    oGame.SendEvent("MainAI", "onSetup");
    return oGame.RunUntil([&] { return oGame.State("MainAI") == "GetXmlMessage"; }, 10);
}

} // namespace QelTest
