// SDL events pushed into the kernel's input device through SDL's dummy video
// driver, for the HUD's input tests: keys with the characters SDL sends with
// them, typed text, and pointer events on a window of 1000 x 1000 pixels
// (one pixel is 0.002 of the -1..1 span); a joystick stand-in; and the
// actions a frame collected.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "support/SDLKeyEvent.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QelTest
{
namespace HUDInput
{

// SDL's video part up and the kernel's device on a 1000 x 1000 window, the
// mouse and the keyboard (with its event queue) handled.
inline Torvane::EngineCore::INPDevice* Start()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE));
    Torvane::EngineCore::INPDevice* p = Torvane::EngineCore::Kernel::GetInstance()->GetINPDevice();
    EXPECT_NE(nullptr, p);
    if (!p) return nullptr;
    p->SetWindowRect(0, 0, 1000, 1000);
    p->EnableMouseHandling();
    p->EnableKeyboardHandling();
    return p;
}

// Leaves the device as a later test expects to find it.
inline void Stop(Torvane::EngineCore::INPDevice* p)
{
    if (p)
    {
        p->DisableKeyboardHandling();
        p->DisableJoypadHandling();
        p->DisableMultiTouchHandling();
        p->ClearKeyboardEventQueue();
        p->Reset();
    }
    Torvane::EngineCore::INPDevice::SetJoystickDriver(nullptr);
    SDL_Quit();
}

inline void Push(SDL_Event o)
{
    ASSERT_EQ(0, SDL_PushEvent(&o));
}

inline void Key(bool bDown, SDLKey iSymbol, uint16_t iCharacter = 0)
{
    PushSDLKey(bDown, iSymbol, iCharacter);
}

// Joystick 0 with axes the test sets.
struct StandInJoystick
{
    static inline int16_t aAxes[3] = {0, 0, 0};
    static void* Open(int32_t iIndex) { return iIndex == 0 ? aAxes : nullptr; }
    static void Close(void*) {}
    static int16_t GetAxis(void*, int32_t i) { return i >= 0 && i < 3 ? aAxes[i] : 0; }
    static constexpr Torvane::EngineCore::INPDevice::JoystickDriver oDriver = {Open, Close, GetAxis};
};

// A press and a release of each character's key, with the left shift held
// around capitals.
inline void Type(const char* pText)
{
    for (const char* p = pText; *p; p++)
    {
        const unsigned char c = (unsigned char)*p;
        const bool bShift = std::isupper(c) != 0;
        const SDLKey iSymbol = (SDLKey)std::tolower(c);
        if (bShift) Key(true, SDLK_LSHIFT);
        Key(true, iSymbol, c);
        Key(false, iSymbol);
        if (bShift) Key(false, SDLK_LSHIFT);
    }
}

// A pointer event at a point of the -1..1 window space (y up).
inline void Pointer(uint8_t iType, float x, float y, uint8_t iButton = SDL_BUTTON_LEFT)
{
    SDL_Event o;
    memset(&o, 0, sizeof(o));
    o.type = iType;
    const Uint16 px = (Uint16)std::lround((x + 1.0f) * 500.0f), py = (Uint16)std::lround((1.0f - y) * 500.0f);
    if (iType == SDL_MOUSEMOTION)
    {
        o.motion.x = px;
        o.motion.y = py;
    }
    else
    {
        o.button.button = iButton;
        o.button.x = px;
        o.button.y = py;
    }
    Push(o);
}

// Input frames of the tree until the device has handed out every key event
// (a key changes once a frame: the keys behind it wait).
inline void TakeAllKeys(Torvane::EngineCore::INPDevice* pInput, Torvane::EngineCore::HUDTree* pTree)
{
    for (int i = 0; i < 64; i++)
    {
        pInput->Update();
        pTree->UpdateFromInput(false);
        if (pInput->GetKeyboardEventCount() == 0) break;
    }
}

// The tags of the actions the tree's last input frame collected, in order.
inline std::string CollectedTags(const Torvane::EngineCore::HUDTree& oTree)
{
    std::string s;
    const auto& a = oTree.GetCollectedActions();
    for (uint32_t i = 0; i < a.GetCount(); i++)
    {
        const char* p = oTree.GetActionTag(a[i]);
        s += std::string(s.empty() ? "" : " ") + (p ? p : "?");
    }
    return s;
}

} // namespace HUDInput
} // namespace QelTest
