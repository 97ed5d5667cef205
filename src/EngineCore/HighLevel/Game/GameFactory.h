//------------------------------------------------------------------------------
// The kernel's registry of loaded games, whose files are found under "Games/".
// The kernel makes it at start-up and destroys it, with the games, at
// shut-down.
//
// So far no game is loaded: the registry and its report are empty.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class GameFactory
{
public:
    GameFactory() : sDirectory("Games/") {}
    ~GameFactory() { DumpContent(); }

    uint32 GetGameCount() const { return 0; }
    const String& GetDirectory() const { return sDirectory; }
    // Logs the games still listed.
    void DumpContent() const;

private:
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
