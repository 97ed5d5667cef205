//------------------------------------------------------------------------------
// Player environments on the game side: the game's initial variables, each
// player's variable table with its statuses, and the save and load requests
// that the host answers through the game's callbacks. The host does the
// storing (in files or over the network); on this platform the persistent
// pool is never busy, so every request completes inside its callback.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Sets or inserts at the sorted place; null when the table cannot grow.
AIVariable* SetVariable(EnvironmentVariableTable& oTable, const String& sName, const AIVariable& oValue)
{
    // A known name is overwritten in place and the table does not grow.
    if (AIVariable* p = oTable.Get(sName))
    {
        *p = oValue;
        return p;
    }
    if (!oTable.Add(sName, oValue)) return nullptr;
    // The entry is looked up by name after the insert, so the caller gets the variable inside the
    // table and not a copy.
    return oTable.Get(sName);
}

// Unlike SetVariable, this leaves the value of an existing variable as it is.
AIVariable* AddVariable(EnvironmentVariableTable& oTable, const String& sName)
{
    if (AIVariable* p = oTable.Get(sName)) return p;
    if (!oTable.AddEmpty(sName)) return nullptr;
    return oTable.Get(sName);
}

// The outcome of a request the callback answered: completed now, or left
// to the frame while the pool works.
void FinishRequest(bool bAnswer, uint32 iPendingStatus, uint32& iStatus, int32& iResult)
{
    if (bAnswer)
    {
        // The callback may have started work in the pool. A save then gets status 3 and result 0,
        // and UpdateEnvironmentStatus later stores the pool's result and returns the status to 0.
        if (FileUtils::IsPersistentPoolBusy())
        {
            iStatus = iPendingStatus;
            iResult = 0;
        }
        else
        {
            // With the pool idle the callback's answer is enough: the request is complete and the
            // pool's code is not consulted.
            iStatus = GamePlayer::kEnvironmentIdle;
            iResult = 1;
        }
        return;
    }
    iStatus = GamePlayer::kEnvironmentIdle;
    const int32 iPoolResult = (int32)FileUtils::GetPersistentPoolLastOperationResult();
    // A refusal must not read as 0, which means pending. A pool code of 0 therefore becomes -1,
    // while any other code is passed on.
    iResult = iPoolResult ? iPoolResult : -1;
}

} // namespace

//------------------------------------------------------------------------------
// Game: initial environment
//------------------------------------------------------------------------------
String Game::GetPlayerInitialEnvironmentVariableNameAt(uint32 iIndex) const
{
    // An index past the end gives an empty name.
    return iIndex < oInitialEnvironment.GetCount() ? oInitialEnvironment.GetKeyAt(iIndex) : String();
}

AIVariable Game::GetPlayerInitialEnvironmentVariableAt(uint32 iIndex) const
{
    // An index past the end gives a default variable, matching the empty name from the method
    // above.
    return iIndex < oInitialEnvironment.GetCount() ? oInitialEnvironment.GetAt(iIndex) : AIVariable();
}

AIVariable* Game::SetPlayerInitialEnvironmentVariable(const String& sName, const AIVariable& oValue)
{
    // The game is marked as modified on each call, even when the value set equals the old one.
    SetModified(true);
    return SetVariable(oInitialEnvironment, sName, oValue);
}

// Only a newly inserted name marks the game as modified. AddVariable would not tell whether the
// name was found or inserted, so the steps are spelled out here.
AIVariable* Game::AddPlayerInitialEnvironmentVariable(const String& sName)
{
    if (AIVariable* p = oInitialEnvironment.Get(sName)) return p;
    if (!oInitialEnvironment.AddEmpty(sName)) return nullptr;
    SetModified(true);
    return oInitialEnvironment.Get(sName);
}

void Game::RemovePlayerInitialEnvironmentVariableAt(uint32 iIndex)
{
    if (iIndex >= oInitialEnvironment.GetCount()) return;
    oInitialEnvironment.RemoveAt(iIndex);
    SetModified(true);
}

void Game::RemovePlayerInitialEnvironmentVariable(const String& sName)
{
    // Removing an unknown name leaves the game unmodified.
    if (oInitialEnvironment.Remove(sName)) SetModified(true);
}

void Game::RemoveAllPlayerInitialEnvironmentVariables()
{
    oInitialEnvironment.RemoveAll();
    SetModified(true);
}

//------------------------------------------------------------------------------
// Game: current environment address
//------------------------------------------------------------------------------
String Game::GetCurrentPlayerEnvironmentURL() const
{
    // The address lives in the kernel's network information, not in the game, so it is shared by
    // all that use this kernel.
    const Kernel::NetworkInfos* p = Kernel::GetInstance()->GetNetworkInfos();
    return p ? p->sPlayerEnvironmentURL : String();
}

void Game::SetCurrentPlayerEnvironmentURL(const String& sURL)
{
    // Without network information the new address is dropped silently.
    if (Kernel::NetworkInfos* p = Kernel::GetInstance()->GetNetworkInfos()) p->sPlayerEnvironmentURL = sURL;
}

uint8 Game::GetCurrentPlayerEnvironmentMethod() const
{
    const Kernel::NetworkInfos* p = Kernel::GetInstance()->GetNetworkInfos();
    // Without network information the method reads as 0.
    return p ? p->iPlayerEnvironmentMethod : 0;
}

void Game::SetCurrentPlayerEnvironmentMethod(uint8 iMethod)
{
    if (Kernel::NetworkInfos* p = Kernel::GetInstance()->GetNetworkInfos())
        p->iPlayerEnvironmentMethod = iMethod;
}

//------------------------------------------------------------------------------
// Player: requests
//------------------------------------------------------------------------------
bool GamePlayer::SaveEnvironment()
{
    if (!pGame || !pGame->oPlayerEnvironmentSave.pFunction) return false;
    // Refused while the pool works, leaving status and result untouched, so an operation still
    // pending can finish with its own result.
    if (FileUtils::IsPersistentPoolBusy()) return false;
    // Otherwise a refusal by the callback could be reported with the code of an earlier operation.
    FileUtils::ClearPersistentPoolLastOperationResult();
    const bool bAnswer =
        pGame->oPlayerEnvironmentSave.pFunction(this, sEnvironmentName, pGame->oPlayerEnvironmentSave.pOwner);
    FinishRequest(bAnswer, kEnvironmentSaving, iEnvironmentStatus, iEnvironmentSaveResult);
    return bAnswer;
}

bool GamePlayer::LoadEnvironment(const String& sName)
{
    sEnvironmentName = sName;
    if (!pGame || !pGame->oPlayerEnvironmentLoad.pFunction) return false;
    if (FileUtils::IsPersistentPoolBusy()) return false;
    FileUtils::ClearPersistentPoolLastOperationResult();
    // Cleared before the callback, which may raise it through ReportEnvironmentUnreadable while it
    // runs.
    bEnvironmentUnreadable = false;
    const bool bAnswer =
        pGame->oPlayerEnvironmentLoad.pFunction(this, sEnvironmentName, pGame->oPlayerEnvironmentLoad.pOwner);
    FinishRequest(bAnswer, kEnvironmentLoading, iEnvironmentStatus, iEnvironmentLoadResult);
    // Must follow FinishRequest, which has just written the pool's code or -1. With a pool code of
    // 0, the result goes from -1 to -2.
    if (!bAnswer && bEnvironmentUnreadable) iEnvironmentLoadResult = kEnvironmentResultUnreadable;
    bEnvironmentUnreadable = false;
    return bAnswer;
}

// A single variable bypasses the pool check and FinishRequest. The caller gets the callback's
// answer, and this method itself changes neither the environment's status nor its results.
bool GamePlayer::SaveEnvironmentVariable(const String& sVariable)
{
    if (!pGame || !pGame->oPlayerEnvironmentVariableSave.pFunction) return false;
    return pGame->oPlayerEnvironmentVariableSave.pFunction(this, sEnvironmentName, sVariable,
                                                           pGame->oPlayerEnvironmentVariableSave.pOwner);
}

// As with saving one variable, only the answer is passed on; the variable's status is not set
// here.
bool GamePlayer::LoadEnvironmentVariable(const String& sVariable)
{
    if (!pGame || !pGame->oPlayerEnvironmentVariableLoad.pFunction) return false;
    return pGame->oPlayerEnvironmentVariableLoad.pFunction(this, sEnvironmentName, sVariable,
                                                           pGame->oPlayerEnvironmentVariableLoad.pOwner);
}

//------------------------------------------------------------------------------
// Player: variables
//------------------------------------------------------------------------------
AIVariable* GamePlayer::SetEnvironmentVariable(const String& sName, const AIVariable& oValue)
{
    return SetVariable(oEnvironmentVariables, sName, oValue);
}

AIVariable* GamePlayer::AddEnvironmentVariable(const String& sName)
{
    return AddVariable(oEnvironmentVariables, sName);
}

void GamePlayer::RemoveEnvironmentVariableAt(uint32 i)
{
    // An index past the end is ignored.
    if (i < oEnvironmentVariables.GetCount()) oEnvironmentVariables.RemoveAt(i);
}

void GamePlayer::SetEnvironmentVariableStatus(const String& sName, uint16 iStatus)
{
    if (AIVariable* p = oEnvironmentVariables.Get(sName)) p->SetStatus(iStatus);
}

bool GamePlayer::EnvironmentVariableMatches(const String& sName, const String& sPattern)
{
    // FindFirst gives a position, so 0 or more means a star is present. The pattern "score*" goes
    // to Match, while "score" fits only that exact name. Without a star, other special characters
    // are compared literally, so "slot?" fits only a variable named "slot?".
    if (sPattern.FindFirst("*") >= 0) return sName.Match(sPattern.GetBuffer());
    return sName == sPattern;
}

} // namespace EngineCore
} // namespace Torvane
