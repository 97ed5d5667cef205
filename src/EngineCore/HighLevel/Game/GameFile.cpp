//------------------------------------------------------------------------------
// The game file "Games/<name>.gam": what a new default player gets, the
// scenes, resources and models the game refers to, the initial environment,
// the options, the edition commands and the native plug-ins the game names.
//
// Sixteen versions exist; the reader takes them all and the writer writes
// the last. Rows in file order, with the first version that has each:
//   general options (16 on; before: after the edition data, from 11)
//   default player AI models (a count from 8), main models (3)
//   referenced scenes (flags from 10), additional resources (5),
//   additional object models (7), initial environment (9, section),
//   options (12, section; two more from 14), edition data (6, section),
//   native plug-ins (15, section)
//
// The file comes from a pack: every count is checked against the bytes that
// can still hold its entries before anything is read for it.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const int32 kLog = Log::kCategoryLoadSave;

// Indexed by the format kind; kind 0 has no magic of its own.
const char* const aMagics[] = {"", "NcP", "NcI", "NcX"};
const uint32 kMagicLength = 3;

const uint32 kExpectedFileSize = 1048576;

// Row 10 in file order: the first 13 in every version that has the row, the
// last two from version 14 on.
const uint32 aFileOptions[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24};
const uint32 kFileOptionCountBefore14 = 13;

// The smallest bytes one entry of each row takes: a name is at least its
// 4-byte length.
const uint32 kNameSize = 4;

String BuildPath(const String& sName)
{
    GameFactory* pFactory = Game::GetFactory();
    return Kernel::GetInstance()->GetWorkPath() + (pFactory ? pFactory->GetDirectory() : String("Games/")) +
           sName + ".gam";
}

// What a read can still take before iEnd (the file's or a section's end).
uint32 BytesLeft(const File& oFile, uint32 iEnd)
{
    return oFile.GetCursor() < iEnd ? iEnd - oFile.GetCursor() : 0;
}

// The end of the section BeginReadSection has just opened at iStart.
uint32 SectionEnd(const File& oFile, uint32 iStart)
{
    return iStart + 4 + oFile.GetCurrentSectionSize();
}

// False, with the error, when iCount entries of at least iEntrySize bytes
// each cannot fit before iEnd.
bool CheckCount(const File& oFile, uint32 iEnd, uint32 iCount, uint32 iEntrySize, const char* pWhat)
{
    if ((uint64)iCount * iEntrySize <= BytesLeft(oFile, iEnd)) return true;
    Log::ErrorF(kLog, "Game file '%s' : %s count %u is more than the file holds", oFile.GetPath().GetBuffer(),
                pWhat, iCount);
    return false;
}
} // namespace

//------------------------------------------------------------------------------
// Loading
//------------------------------------------------------------------------------
bool Game::Load()
{
    Log::MessageF(kLog, "Loading game '%s'", sName.GetBuffer());
    if (sName.IsEmpty())
    {
        Log::Warning(kLog, "Trying to load a game file an empty file name");
        return false;
    }

    const String sPath = BuildPath(sName);
    File oFile;
    if (!oFile.OpenForLoad(sPath.GetBuffer(), true, " ", true, nullptr, false))
    {
        Log::WarningF(kLog, "Cannot open %s", sPath.GetBuffer());
        return false;
    }

    String sMagic;
    oFile.GetSecureString(sMagic, kMagicLength);
    uint8 iKind = 0;
    for (uint8 i = 1; i < sizeof(aMagics) / sizeof(aMagics[0]); i++)
    {
        if (sMagic == aMagics[i]) iKind = i;
    }
    if (iKind == 0)
    {
        Log::WarningF(kLog, "Trying to load game file '%s' with a bad magic number", sPath.GetBuffer());
        oFile.Close();
        return false;
    }
    iFileFormatKind = iKind;

    uint8 iVersion = 0;
    oFile >> iVersion;
    if (iVersion > kFileVersion)
        Log::WarningF(kLog, "Trying to load file '%s' which has been saved in a more recent format...",
                      sPath.GetBuffer());

    const bool bRead = Load(oFile, iVersion);
    oFile.Close();
    if (!bRead) return false;

    Log::MessageF(kLog, "Loaded game '%s' (memory used: %d)", sName.GetBuffer(), (int)Memory::GetAllocSize());
    SetModified(false);
    return true;
}

bool Game::Load(File& oFile, uint8 iVersion)
{
    // From version 16 the general options open the body; before, they
    // follow the edition data.
    if (iVersion > 15 && !LoadGeneralOptions(oFile, iVersion)) return false;
    if (!LoadDefaultPlayerAIModels(oFile, iVersion)) return false;
    if (!LoadDefaultPlayerMainModels(oFile, iVersion)) return false;
    if (!LoadReferencedScenes(oFile, iVersion)) return false;
    if (!LoadAdditionalResourcesReferences(oFile, iVersion)) return false;
    if (!LoadAdditionalModelsReferences(oFile, iVersion)) return false;
    if (!LoadPlayerInitialEnvironment(oFile, iVersion)) return false;
    if (!LoadOptionsData(oFile, iVersion)) return false;
    if (!LoadEditionData(oFile, iVersion)) return false;
    if (iVersion <= 15 && !LoadGeneralOptions(oFile, iVersion)) return false;
    return LoadReferencedNativePlugins(oFile, iVersion);
}

bool Game::LoadGeneralOptions(File& oFile, uint8 iVersion)
{
    if (iVersion <= 10) return true;
    oFile >> iGameID;
    if (iVersion > 12) oFile >> sGeneralOptions >> iGeneralOptions;
    return true;
}

bool Game::LoadDefaultPlayerAIModels(File& oFile, uint8 iVersion)
{
    uint32 iCount = 1;
    if (iVersion > 7)
    {
        oFile >> iCount;
        if (!CheckCount(oFile, oFile.GetSize(), iCount, kNameSize, "AI model")) return false;
    }
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    for (uint32 i = 0; i < iCount; i++)
    {
        String sModel;
        oFile >> sModel;
        if (sModel.IsEmpty() || !pResources) continue;
        // A name that finds no model is skipped without a word.
        if (Resource* pResource = pResources->GetResource(Resource::kTypeAIModel, sModel))
        {
            AddDefaultPlayerAIModel(static_cast<AIModel*>(pResource));
            pResource->Release();
        }
    }
    if (iVersion <= 3)
    {
        String sDiscarded;
        oFile >> sDiscarded;
    }
    return true;
}

bool Game::LoadDefaultPlayerMainModels(File& oFile, uint8 iVersion)
{
    if (iVersion <= 2) return true;
    String sObject, sCamera;
    oFile >> sObject >> sCamera;
    Kernel* pKernel = Kernel::GetInstance();
    ObjectModelFactory* pModels = pKernel->GetObjectModelFactory();
    if (!pModels) return true;
    if (!sObject.IsEmpty())
    {
        if (ObjectModel* pModel = pModels->GetObjectModel(pKernel->GetPackName() + sObject))
        {
            SetDefaultPlayerMainObjectModel(pModel);
            Log::Warning(kLog,
                         "Detected use of a user main object model : this is a deprecated feature, please "
                         "recreate your game");
            pModel->Release();
        }
    }
    if (!sCamera.IsEmpty())
    {
        if (ObjectModel* pModel = pModels->GetObjectModel(pKernel->GetPackName() + sCamera))
        {
            SetDefaultPlayerMainCameraModel(pModel);
            pModel->Release();
        }
    }
    return true;
}

bool Game::LoadReferencedScenes(File& oFile, uint8 iVersion)
{
    RemoveAllReferencedScenes();
    uint32 iCount = 0;
    oFile >> iCount;
    const uint32 iEntrySize = kNameSize + (iVersion > 9 ? 4 : 0);
    if (!CheckCount(oFile, oFile.GetSize(), iCount, iEntrySize, "scene")) return false;
    for (uint32 i = 0; i < iCount; i++)
    {
        String sScene;
        uint32 iSceneFlags = 0;
        oFile >> sScene;
        if (iVersion > 9) oFile >> iSceneFlags;
        if (sScene.IsEmpty())
            Log::Warning(kLog, "Invalid Scene reference, discarding it");
        else
            AddReferencedScene(sScene, iSceneFlags);
    }
    return true;
}

bool Game::LoadAdditionalResourcesReferences(File& oFile, uint8 iVersion)
{
    if (iVersion <= 4) return true;
    aAdditionalResources.RemoveAll(true);
    uint32 iCount = 0;
    oFile >> iCount;
    if (!CheckCount(oFile, oFile.GetSize(), iCount, 1 + kNameSize, "resource")) return false;
    aAdditionalResources.Reserve(iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        uint8 iType = 0;
        String sResource;
        oFile >> iType >> sResource;
        if (sResource.IsEmpty())
            Log::Warning(kLog, "Invalid file reference, discarding it");
        else
            AddAdditionalResourceReference((Resource::Type)iType, sResource);
    }
    return true;
}

bool Game::LoadAdditionalModelsReferences(File& oFile, uint8 iVersion)
{
    if (iVersion <= 6) return true;
    aAdditionalObjectModels.RemoveAll(true);
    uint32 iCount = 0;
    oFile >> iCount;
    if (!CheckCount(oFile, oFile.GetSize(), iCount, kNameSize, "model")) return false;
    aAdditionalObjectModels.Reserve(iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        String sModel;
        oFile >> sModel;
        if (sModel.IsEmpty())
            Log::Warning(kLog, "Invalid file reference, discarding it");
        else
            AddAdditionalObjectModelReference(sModel);
    }
    return true;
}

bool Game::LoadPlayerInitialEnvironment(File& oFile, uint8 iVersion)
{
    if (iVersion <= 8) return true;
    const uint32 iStart = oFile.GetCursor();
    oFile.BeginReadSection();
    const uint32 iEnd = SectionEnd(oFile, iStart);
    uint32 iCount = 0;
    oFile >> iCount;
    // A name and at least the value's type byte.
    bool bResult = CheckCount(oFile, iEnd, iCount, kNameSize + 1, "environment variable");
    for (uint32 i = 0; bResult && i < iCount; i++)
    {
        String sVariable;
        oFile >> sVariable;
        // Reading the game's own file does not modify the game.
        AIVariable* pVariable = oInitialEnvironment.Get(sVariable);
        if (!pVariable && oInitialEnvironment.AddEmpty(sVariable)) pVariable = oInitialEnvironment.Get(sVariable);
        if (pVariable)
            pVariable->Load(oFile);
        else
        {
            AIVariable oSkipped;
            oSkipped.Load(oFile);
        }
    }
    oFile.EndReadSection();
    return bResult;
}

bool Game::LoadOptionsData(File& oFile, uint8 iVersion)
{
    if (iVersion <= 11) return true;
    oFile.BeginReadSection();
    const uint32 n =
        iVersion > 13 ? sizeof(aFileOptions) / sizeof(aFileOptions[0]) : kFileOptionCountBefore14;
    for (uint32 i = 0; i < n; i++)
    {
        uint32 iValue = 0;
        oFile >> iValue;
        SetOption(aFileOptions[i], iValue, true);
    }
    oFile.EndReadSection();
    return true;
}

bool Game::LoadEditionData(File& oFile, uint8 iVersion)
{
    if (iVersion <= 5) return true;
    oFile.BeginReadSection();
    // A short section only cuts the command list; the section's end holds.
    if (pEditionData) pEditionData->Load(oFile);
    oFile.EndReadSection();
    return true;
}

bool Game::LoadReferencedNativePlugins(File& oFile, uint8 iVersion)
{
    if (iVersion <= 14) return true;
    const uint32 iStart = oFile.GetCursor();
    oFile.BeginReadSection();
    const uint32 iEnd = SectionEnd(oFile, iStart);
    aNativePluginReferences.RemoveAll(true);
    uint32 iCount = 0;
    oFile >> iCount;
    const bool bResult = CheckCount(oFile, iEnd, iCount, kNameSize, "native plugin");
    if (bResult) aNativePluginReferences.Reserve(iCount);
    for (uint32 i = 0; bResult && i < iCount; i++)
    {
        String sPlugin;
        oFile >> sPlugin;
        if (sPlugin.IsEmpty())
            Log::Warning(kLog, "Invalid native plugin reference, discarding it");
        else
            AddNativePluginReference(sPlugin);
    }
    oFile.EndReadSection();
    return bResult;
}

//------------------------------------------------------------------------------
// Saving
//------------------------------------------------------------------------------
bool Game::Save()
{
    if (sName.IsEmpty())
    {
        Log::Warning(kLog, "Trying to save a Game file an empty file name");
        return false;
    }
    const String sPath = BuildPath(sName);
    File oFile;
    if (!oFile.OpenForSave(sPath.GetBuffer(), true, kExpectedFileSize)) return false;
    const uint8 iKind = iFileFormatKind == 1 || iFileFormatKind == 2 ? iFileFormatKind : 3;
    oFile << aMagics[iKind] << kFileVersion;
    Save(oFile);
    // The file on disk changes only when every byte made it: a failed write
    // keeps the game modified and the old file whole.
    if (!oFile.Close()) return false;
    SetModified(false);
    return true;
}

bool Game::Save(File& oFile)
{
    SaveGeneralOptions(oFile);
    SaveDefaultPlayerAIModels(oFile);
    SaveDefaultPlayerMainModels(oFile);
    SaveReferencedScenes(oFile);
    SaveAdditionalResourcesReferences(oFile);
    SaveAdditionalModelsReferences(oFile);
    SavePlayerInitialEnvironment(oFile);
    SaveOptionsData(oFile);
    SaveEditionData(oFile);
    SaveReferencedNativePlugins(oFile);
    return true;
}

void Game::SaveGeneralOptions(File& oFile)
{
    oFile << iGameID << sGeneralOptions << iGeneralOptions;
}

void Game::SaveDefaultPlayerAIModels(File& oFile)
{
    oFile << aDefaultPlayerAIModels.GetCount();
    for (uint32 i = 0; i < aDefaultPlayerAIModels.GetCount(); i++)
        oFile << aDefaultPlayerAIModels[i]->GetName();
}

void Game::SaveDefaultPlayerMainModels(File& oFile)
{
    oFile << (pDefaultPlayerMainObjectModel ? pDefaultPlayerMainObjectModel->GetName() : String());
    oFile << (pDefaultPlayerMainCameraModel ? pDefaultPlayerMainCameraModel->GetName() : String());
}

void Game::SaveReferencedScenes(File& oFile)
{
    // References added while the game runs stay out of the file.
    uint32 iCount = 0;
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        const SceneRef& o = oScenes.GetAt(i);
        if (o.pScene && !(o.iFlags & SceneRef::kFlagRuntime)) iCount++;
    }
    oFile << iCount;
    for (uint32 i = 0; i < oScenes.GetCount(); i++)
    {
        const SceneRef& o = oScenes.GetAt(i);
        if (o.pScene && !(o.iFlags & SceneRef::kFlagRuntime)) oFile << o.pScene->GetName() << o.iFlags;
    }
}

void Game::SaveAdditionalResourcesReferences(File& oFile)
{
    oFile << aAdditionalResources.GetCount();
    for (uint32 i = 0; i < aAdditionalResources.GetCount(); i++)
        oFile << (uint8)aAdditionalResources[i].eType << aAdditionalResources[i].sName;
}

void Game::SaveAdditionalModelsReferences(File& oFile)
{
    oFile << aAdditionalObjectModels.GetCount();
    for (uint32 i = 0; i < aAdditionalObjectModels.GetCount(); i++) oFile << aAdditionalObjectModels[i];
}

void Game::SavePlayerInitialEnvironment(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << oInitialEnvironment.GetCount();
    for (uint32 i = 0; i < oInitialEnvironment.GetCount(); i++)
    {
        oFile << oInitialEnvironment.GetKeyAt(i);
        oInitialEnvironment.GetAt(i).Save(oFile);
    }
    oFile.EndWriteSection();
}

void Game::SaveOptionsData(File& oFile)
{
    oFile.BeginWriteSection();
    for (uint32 iIndex : aFileOptions) oFile << aOptions[iIndex];
    oFile.EndWriteSection();
}

void Game::SaveEditionData(File& oFile)
{
    oFile.BeginWriteSection();
    // A game without edition data writes the section empty.
    if (pEditionData) pEditionData->Save(oFile);
    oFile.EndWriteSection();
}

void Game::SaveReferencedNativePlugins(File& oFile)
{
    oFile.BeginWriteSection();
    oFile << aNativePluginReferences.GetCount();
    for (uint32 i = 0; i < aNativePluginReferences.GetCount(); i++) oFile << aNativePluginReferences[i];
    oFile.EndWriteSection();
}

} // namespace EngineCore
} // namespace Torvane
