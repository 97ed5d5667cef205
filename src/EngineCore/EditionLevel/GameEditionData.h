//------------------------------------------------------------------------------
// The edition section of a game: its list of test commands. Every game has
// one; in player mode nothing but the game file reads or writes it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Game;

class GameEditionData
{
public:
    static const uint8 kVersion = 1;

    GameEditionData() : pGame(nullptr) {}
    ~GameEditionData() {}

    void SetGame(Game* p) { pGame = p; }
    Game* GetGame() const { return pGame; }

    // Reads a version byte (not used), a count byte and that many commands,
    // appending them. False, with the commands read so far kept, when the
    // data ends first.
    bool Load(File& oFile);
    // Writes the version, the low byte of the command count and the commands.
    bool Save(File& oFile) const;

    const Array<String>& GetCommands() const { return aCommands; }
    void AddCommand(const String& s) { aCommands.Add(s); }

private:
    GameEditionData(const GameEditionData&) = delete;
    GameEditionData& operator=(const GameEditionData&) = delete;

    Game* pGame;
    Array<String> aCommands;
};

} // namespace EngineCore
} // namespace Torvane
