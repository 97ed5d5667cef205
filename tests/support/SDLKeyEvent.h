// A key event pushed into SDL's queue, as SDL 1.2 sends it: the character
// comes with a press only.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace QelTest
{

inline void PushSDLKey(bool bDown, SDLKey iSymbol, uint16_t iCharacter = 0)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = bDown ? SDL_KEYDOWN : SDL_KEYUP;
    o.key.keysym.sym = iSymbol;
    o.key.keysym.unicode = iCharacter;
    ASSERT_EQ(0, SDL_PushEvent(&o));
}

} // namespace QelTest
