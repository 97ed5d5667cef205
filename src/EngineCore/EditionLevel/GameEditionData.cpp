//------------------------------------------------------------------------------
// A game's edition section in the game file, and its implicit references.
//------------------------------------------------------------------------------
#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/EditionLevel/EditionSection.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps two lists for a game: test script commands, which Save and Load pass through the game
// file, and a table of resources gathered from the files of the game's additional object models.
// RebuildImplicitResourcesReferences needs SetGame called first and fills the table that
// HasImplicitResourceReference searches. Both build their keys with MakeImplicitResourceKey, so a
// change to the key format reaches them together.
GameEditionData::GameEditionData() : pGame(nullptr)
{
    aTestScriptCommands.RemoveAll();
    oImplicitResourcesReferences.RemoveAll();
}

GameEditionData::~GameEditionData()
{
    oImplicitResourcesReferences.RemoveAll();
    aTestScriptCommands.RemoveAll();
}

bool GameEditionData::AddTestScriptCommand(const String& sCommand)
{
    // The cap protects the count byte in Save: 256 commands would be written as a count of 0, and
    // a reload would find none.
    if (aTestScriptCommands.GetCount() >= kMaxTestScriptCommands) return false;
    return aTestScriptCommands.Add(sCommand) >= 0;
}

bool GameEditionData::InsertTestScriptCommandAt(uint32 iIndex, const String& sCommand)
{
    if (aTestScriptCommands.GetCount() >= kMaxTestScriptCommands) return false;
    return aTestScriptCommands.InsertAt(iIndex, sCommand);
}

void GameEditionData::RemoveTestScriptCommandAt(uint32 iIndex)
{
    aTestScriptCommands.RemoveAt(iIndex);
}

void GameEditionData::RemoveAllTestScriptCommands()
{
    aTestScriptCommands.RemoveAll();
}

String GameEditionData::MakeImplicitResourceKey(Resource::Type eType, const String& sName)
{
    String sKey;
    // The type is part of the key so that resources of different types may share a name. By printf
    // rules, type 5 named "Foo" gives "0x00000005##Foo".
    sKey.Format("%#.8x##%s", (unsigned)eType, sName.GetBuffer());
    return sKey;
}

void GameEditionData::RebuildImplicitResourcesReferences()
{
    // Emptied before the game is tested, so without a game the table ends empty rather than stale.
    oImplicitResourcesReferences.RemoveAll(false);
    if (!pGame) return;
    Array<ResourceRef> aReferences;
    for (uint32 i = 0; i < pGame->GetAdditionalObjectModelReferenceCount(); i++)
    {
        File oFile;
        if (!oFile.OpenForLoad(ObjectModel::GetFilePath(pGame->GetAdditionalObjectModelReferenceAt(i)).GetBuffer(),
                               true))
            continue;
        // One array serves every model; clearing it keeps the previous model's references out of
        // this round.
        aReferences.RemoveAll(false);
        const bool bRead = ObjectModel::ReadReferencedResources(oFile, aReferences);
        // Closed before the result is tested, so a failed read leaves no file open either.
        oFile.Close();
        if (!bRead) continue;
        for (uint32 j = 0; j < aReferences.GetCount(); j++)
        {
            const String sKey = MakeImplicitResourceKey(aReferences[j].eType, aReferences[j].sName);
            // Several models may reference one resource; the first adds it and the count stays one
            // per distinct key.
            if (!oImplicitResourcesReferences.Contains(sKey)) oImplicitResourcesReferences.Add(sKey, aReferences[j]);
        }
    }
    Log::MessageF(Log::kCategoryGame, "Rebuilt implicit resources references (%d)",
                  (int)oImplicitResourcesReferences.GetCount());
}

bool GameEditionData::HasImplicitResourceReference(Resource::Type eType, const String& sName) const
{
    // Answers from the last rebuild; later changes to the models do not show until the next one.
    return oImplicitResourcesReferences.Contains(MakeImplicitResourceKey(eType, sName));
}

bool GameEditionData::Load(File& oFile)
{
    uint8 iVersion = 0;
    uint8 iCount = 0;
    // A section too short for both bytes, an empty one included, means no commands and is not an
    // error.
    if (!EditionSection::Read(oFile, iVersion) || !EditionSection::Read(oFile, iCount)) return true;
    for (uint32 i = 0; i < iCount; i++)
    {
        String sCommand;
        // With a count of 3 and only two whole strings, two commands are kept, the log says "2 of
        // 3" and the load fails.
        if (!EditionSection::ReadString(oFile, sCommand))
        {
            Log::WarningF(Log::kCategoryLoadSave, "Game edition data cut short: %u of %u commands", i,
                          (unsigned)iCount);
            return false;
        }
        aTestScriptCommands.Add(sCommand);
    }
    return true;
}

bool GameEditionData::Save(File& oFile) const
{
    // The list never holds more than the count byte can say.
    oFile << kVersion << (uint8)aTestScriptCommands.GetCount();
    for (uint32 i = 0; i < aTestScriptCommands.GetCount(); i++) oFile << aTestScriptCommands[i];
    return true;
}

} // namespace EngineCore
} // namespace Torvane
