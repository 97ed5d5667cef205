//------------------------------------------------------------------------------
// The movie player: the kernel's movie device. It opens movie resources for
// the game and the scripts, keeps the worker that buffers and decodes the
// registered movies, and plays full-screen overlay movies through the
// platform's movie library (Platform/CIN.h). The kernel makes it at start-up
// and destroys it at shut-down.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

namespace Torvane
{
namespace EngineCore
{

class GFXTexture;
class MOVMovie;

class MOVPlayer
{
public:
    // An overlay that never announces its end is given up after this long.
    static constexpr float kDefaultOverlayWaitLimit = 600.0f;

    MOVPlayer();
    ~MOVPlayer();

    // Fills the capabilities: a native overlay player is present.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    bool Shutdown() { return true; }
    bool Reset() { return false; }
    void Update() {}

    // Byte 0: the platform offers a full-screen overlay player.
    const uint8* GetCaps() const { return aCaps; }

    // A movie from the current pack (the kernel's pack name in front), or
    // from a file outside it, with one reference for the caller; null when
    // it cannot be had.
    MOVMovie* OpenMovie(const String& sName);
    MOVMovie* OpenExternalMovie(const String& sPath);

    // Movies call these themselves from their texture set-up, rewind and
    // destruction.
    void RegisterMovie(MOVMovie* pMovie) { oWorker.RegisterMovie(pMovie); }
    void UnregisterMovie(MOVMovie* pMovie) { oWorker.UnregisterMovie(pMovie); }
    MOVPlayerThread& GetWorker() { return oWorker; }

    // Plays the file full screen and returns when it has ended; false when
    // the movie library did not start or could not load it.
    bool StartNativeOverlayPlayer(const String& sPath);
    void StopNativeOverlayPlayer();
    // The start call only returns after the end.
    bool IsNativeOverlayPlayerRunning() const { return false; }
    GFXTexture* GetNativeOverlayPlayerTexture() const { return pNativeOverlayPlayerTexture; }

    void SetOverlayWaitLimit(float fSeconds) { fOverlayWaitLimit = fSeconds; }

private:
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;

    uint8 aCaps[4];
    bool bInitialized;
    MOVPlayerThread oWorker;
    GFXTexture* pNativeOverlayPlayerTexture;
    float fOverlayWaitLimit;
};

} // namespace EngineCore
} // namespace Torvane
