//------------------------------------------------------------------------------
// The movie player: movies decoded into textures and the platform's own
// full-screen player. The kernel makes it at start-up and destroys it at
// shut-down.
//
// So far it opens no movie and offers no full-screen player: its first
// capability byte is 0.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class MOVMovie;

class MOVPlayer
{
public:
    MOVPlayer() : aCaps{0, 0, 0, 0} {}
    ~MOVPlayer() {}

    // Byte 0: the platform offers a full-screen overlay player.
    const uint8* GetCaps() const { return aCaps; }

    // A movie from the pack, or from a file outside it, with one reference;
    // null when it cannot be opened.
    MOVMovie* OpenMovie(const String&) { return nullptr; }
    MOVMovie* OpenExternalMovie(const String&) { return nullptr; }

    bool StartNativeOverlayPlayer(const String&) { return false; }
    void StopNativeOverlayPlayer() {}
    bool IsNativeOverlayPlayerRunning() const { return false; }
    GFXTexture* GetNativeOverlayPlayerTexture() const { return nullptr; }

    void Update() {}
    // Stops every movie.
    void Reset() {}

private:
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    uint8 aCaps[4];
};

} // namespace EngineCore
} // namespace Torvane
