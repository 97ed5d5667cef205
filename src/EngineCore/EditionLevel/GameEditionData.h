//------------------------------------------------------------------------------
// The editor side of a game: its list of test script commands and the table
// of the resources its additional object models reference implicitly. Every
// game has one; in player mode nothing but the game file reads or writes it.
//
// Its section of the game file:
//   version         uint8, 1 written (any read)
//   command count   uint8
//   commands        count strings
// The implicit-reference table is never stored: the editor rebuilds it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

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
    // The count byte's largest value: a list never grows past it, so a
    // saved list reloads whole.
    static const uint32 kMaxTestScriptCommands = 255;

    GameEditionData();
    ~GameEditionData();

    void SetGame(Game* p) { pGame = p; }
    Game* GetGame() const { return pGame; }

    // False when the list is full (or, for an insertion, the index lies past
    // its end).
    bool AddTestScriptCommand(const String& sCommand);
    bool InsertTestScriptCommandAt(uint32 iIndex, const String& sCommand);
    void RemoveTestScriptCommandAt(uint32 iIndex);
    void RemoveAllTestScriptCommands();
    uint32 GetTestScriptCommandCount() const { return aTestScriptCommands.GetCount(); }
    const String& GetTestScriptCommandAt(uint32 i) const { return aTestScriptCommands[i]; }

    // Refills the table from the referenced-resource lists of the game's
    // additional object models; a model whose file cannot be read adds
    // nothing.
    void RebuildImplicitResourcesReferences();
    bool HasImplicitResourceReference(Resource::Type eType, const String& sName) const;
    uint32 GetImplicitResourceReferenceCount() const { return oImplicitResourcesReferences.GetCount(); }
    const ResourceRef& GetImplicitResourceReferenceAt(uint32 i) const { return oImplicitResourcesReferences.GetAt(i); }
    // The table's key of a resource: "%#.8x##%s" of its type and name.
    static String MakeImplicitResourceKey(Resource::Type eType, const String& sName);

    // Writes the version, the command count and the commands. True.
    bool Save(File& oFile) const;
    // Appends the commands the section holds. A count promising more than
    // the section holds keeps the whole commands there and answers false.
    bool Load(File& oFile);

private:
    GameEditionData(const GameEditionData&) = delete;
    GameEditionData& operator=(const GameEditionData&) = delete;

    Game* pGame;
    Array<String> aTestScriptCommands;
    StringHashTable<ResourceRef> oImplicitResourcesReferences;
};

} // namespace EngineCore
} // namespace Torvane
