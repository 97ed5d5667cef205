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

class Game;

class GameFactory
{
public:
    GameFactory() : sDirectory("Games/") {}
    ~GameFactory() { DumpContent(); }

    uint32 GetGameCount() const { return 0; }
    const String& GetDirectory() const { return sDirectory; }
    // Takes a game that is being destroyed off the list; false when it is
    // not listed, as no game is yet.
    bool RemoveGame(Game*) { return false; }
    // Logs the games still listed.
    void DumpContent() const;

private:
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
