//------------------------------------------------------------------------------
// The extension interface a native plug-in implements: it tells the engine
// its interface version, takes the folder of its own contents and the device
// handles of the platform, lists the script packages it adds to a game's
// script stack and hears the engine's lifecycle events.
//
// The order of the virtual operations is part of the interface between the
// engine and plug-in code built apart from it; new operations only ever go at
// the end.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace QelX
{

class AIEngineAPI;

class Plugin
{
public:
    // Interface versions from which the engine hands over more.
    static constexpr Torvane::EngineCore::uint32 kSDKVersionJavaVM = 0x01090005;
    static constexpr Torvane::EngineCore::uint32 kSDKVersionDevices = 0x01090008;
    // The newest version this engine knows.
    static constexpr Torvane::EngineCore::uint32 kSDKVersionCurrent = 0x01090009;

    // Slots 0 and 1; the engine never destroys a plug-in it did not make.
    virtual ~Plugin() {}

    // Slot 2: the interface version the plug-in was built for.
    virtual Torvane::EngineCore::uint32 GetSDKVersion() const = 0;
    // Slot 3: the plug-in's "Contents" folder.
    virtual void SetContentsDirectory(const char* pDirectory) = 0;
    // Slots 4 to 6, read by the script stack: the plug-in's own API table
    // (null for none), and its script packages by index.
    virtual AIEngineAPI* GetAIEngineAPI() = 0;
    virtual Torvane::EngineCore::uint32 GetAIPackageCount() const = 0;
    virtual const void* GetAIPackageAt(Torvane::EngineCore::uint32 iIndex) const = 0;
    // Slots 7 to 9: platform handles, null on this platform.
    virtual void SetJavaVM(void* pJavaVM) = 0;
    virtual void SetDirect3DDevice(void* pDevice) = 0;
    virtual void SetXAudio2(void* pXAudio2) = 0;
    // Slot 10: an engine event; the engine passes no arguments (0, null).
    virtual void OnEngineEvent(Torvane::EngineCore::uint32 iEvent, Torvane::EngineCore::uint32 iArgumentCount,
                               const void* pArguments) = 0;
};

// Asks a plug-in for each of its script packages, the count asked again
// before every step; the engine keeps none of them.
inline bool RegisterDynamicallyLinkedPlugin(Plugin* pPlugin)
{
    for (Torvane::EngineCore::uint32 i = 0; i < pPlugin->GetAIPackageCount(); i++) pPlugin->GetAIPackageAt(i);
    return true;
}

} // namespace QelX
