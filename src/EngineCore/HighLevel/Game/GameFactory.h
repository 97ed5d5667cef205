//------------------------------------------------------------------------------
// The kernel's registry of loaded games, whose files are found under "Games/".
// The kernel makes it at start-up and destroys it, with the games, at
// shut-down.
//
// Listing a game adds no reference: a game is listed from its first
// successful GetGame, whose caller holds its one reference, until its
// destructor takes it off the list.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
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
    // Reports the games still listed, then destroys them.
    ~GameFactory();

    // The listed game of that name with one more reference, or a new one
    // loaded from its file (one reference, the caller's); null when the file
    // cannot be loaded.
    Game* GetGame(const String& sName);
    // Takes the first entry equal to the game off the list, keeping the
    // order of the others; false when it is not listed.
    bool RemoveGame(Game* pGame);
    // Releases each listed game until its destruction takes it off the list,
    // whoever else still holds it.
    void RemoveAllGames();

    // Each in list order. RunAllGames is true when every game ran.
    bool RunAllGames();
    void StopAllGames();
    void RestartAllGames();
    void PauseAllGames();
    void ResumeAllGames();

    uint32 GetGameCount() const { return aGames.GetCount(); }
    Game* GetGameAt(uint32 i) const { return i < aGames.GetCount() ? aGames[i] : nullptr; }
    const String& GetDirectory() const { return sDirectory; }
    // Logs the games still listed.
    void DumpContent() const;

private:
    GameFactory(const GameFactory&) = delete;
    GameFactory& operator=(const GameFactory&) = delete;

    Array<Game*> aGames;
    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
