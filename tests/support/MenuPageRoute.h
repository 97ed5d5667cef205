//------------------------------------------------------------------------------
// The pages of the menus as a player reaches them on a 1024 x 768 screen: the
// main menu's button that opens each one and the button that closes it again
// (screen pixels, origin top left). The game harness and the real program
// take the same taps, so that a page's texts found in the one are looked for
// in the other.
//------------------------------------------------------------------------------
#pragma once

#include "support/GameHarness.h"

#include <functional>

namespace QelTest
{

struct MenuPageRoute
{
    const char* pName;
    // The main menu's button; the main menu itself has none (-1).
    int iOpenX, iOpenY;
    // The page's own BACK or CLOSE.
    int iCloseX, iCloseY;
};

// The main menu's buttons stand at 30 % and 70 % across, at 60, 48, 36 and
// 24 % up; every page's BACK at (10 %, 92 %), the settings' close at
// (84 %, 92 %) and the panels' CLOSE at (50 %, 20 %).
const MenuPageRoute kMenuPageRoutes[] = {
    {"main menu", -1, -1, -1, -1},
    {"level page", 307, 307, 102, 61},
    {"Blitz shop", 716, 307, 102, 61},
    {"song list", 307, 399, 102, 61},
    {"trophy room", 716, 399, 102, 61},
    {"score tables", 307, 491, 102, 61},
    {"settings", 716, 492, 860, 61},
    {"options", 307, 584, 512, 614},
    {"about", 716, 584, 512, 614},
};

// A tap of the harness's finger.
inline void TapInHarness(GameHarness& oGame, int x, int y)
{
    oGame.MousePress(x, y);
    oGame.RunFrames(2);
    oGame.MouseRelease(x, y);
}

// Each page of the routes opened in turn from the main menu (the main menu
// as it is), given iOpenFrames to settle, handed to fVisit, closed and given
// iCloseFrames for the main menu to come back.
inline void VisitMenuPages(GameHarness& oGame, int iOpenFrames, int iCloseFrames,
                           const std::function<void(const MenuPageRoute&)>& fVisit)
{
    for (const MenuPageRoute& o : kMenuPageRoutes)
    {
        if (o.iOpenX >= 0)
        {
            TapInHarness(oGame, o.iOpenX, o.iOpenY);
            oGame.RunFrames(iOpenFrames);
        }
        fVisit(o);
        if (o.iCloseX >= 0)
        {
            TapInHarness(oGame, o.iCloseX, o.iCloseY);
            oGame.RunFrames(iCloseFrames);
        }
    }
}

// What a page's text must reach against the pixels around it.
const double kReadableContrast = 3.0;

} // namespace QelTest
