//------------------------------------------------------------------------------
// The input device's event pump over SDL 1.2.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Input/INPDevice.h"

#include <SDL.h>

namespace Torvane
{
namespace EngineCore
{

void INPDevice::Update()
{
    bQuitEvent = false;
    bDrawEvent = false;
    // Polling before SDL's video part starts would start nothing and read
    // nothing; the program starts it with its window.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event oEvent;
    while (SDL_PollEvent(&oEvent))
    {
        switch (oEvent.type)
        {
        case SDL_QUIT:
            bQuitEvent = true;
            break;
        case SDL_ACTIVEEVENT:
            // Losing the input focus or being iconified both send the
            // application to the background.
            if (oEvent.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)) bFocus = oEvent.active.gain != 0;
            break;
        case SDL_VIDEOEXPOSE:
            bDrawEvent = true;
            break;
        default:
            break;
        }
    }
}

} // namespace EngineCore
} // namespace Torvane
