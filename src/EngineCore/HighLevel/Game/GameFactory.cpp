//------------------------------------------------------------------------------
// Game factory: games by name, loaded on first request, and the operations
// on all of them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/GameFactory.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

GameFactory::~GameFactory()
{
    DumpContent();
    RemoveAllGames();
    aGames.RemoveAll(true);
    sDirectory.Empty();
}

Game* GameFactory::GetGame(const String& sName)
{
    for (uint32 i = 0; i < aGames.GetCount(); i++)
    {
        if (aGames[i]->GetName() == sName)
        {
            aGames[i]->AddRef();
            return aGames[i];
        }
    }

    Game* pGame = nullptr;
    if (!QEL_ALLOC(pGame, true, 0) || !pGame) return nullptr;
    pGame->SetName(sName);
    pGame->SetModified(true);
    if (!pGame->Load())
    {
        pGame->Release();
        return nullptr;
    }
    // A list that cannot grow leaves the game unlisted but usable.
    aGames.Add(pGame);
    return pGame;
}

bool GameFactory::RemoveGame(Game* pGame)
{
    if (!aGames.Remove(pGame)) return false;
    // An empty factory holds no storage.
    if (!aGames.GetCount()) aGames.RemoveAll(true);
    return true;
}

void GameFactory::RemoveAllGames()
{
    // Each release may be the one that destroys the game, whose destructor
    // takes it off the list.
    while (aGames.GetCount()) aGames[0]->Release();
}

bool GameFactory::RunAllGames()
{
    bool bResult = true;
    for (uint32 i = 0; i < aGames.GetCount(); i++)
    {
        if (!aGames[i]->Run()) bResult = false;
    }
    return bResult;
}

void GameFactory::StopAllGames()
{
    for (uint32 i = 0; i < aGames.GetCount(); i++) aGames[i]->Stop();
}

void GameFactory::RestartAllGames()
{
    for (uint32 i = 0; i < aGames.GetCount(); i++)
    {
        aGames[i]->Stop();
        aGames[i]->Run();
    }
}

void GameFactory::PauseAllGames()
{
    for (uint32 i = 0; i < aGames.GetCount(); i++) aGames[i]->Pause();
}

void GameFactory::ResumeAllGames()
{
    for (uint32 i = 0; i < aGames.GetCount(); i++) aGames[i]->Resume();
}

void GameFactory::DumpContent() const
{
    const char* const pSeparator = "========================";
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, "Dumping Game Factory :");
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::MessageF(Log::kCategoryNone, "Games (%d) :", (int)aGames.GetCount());
    for (uint32 i = 0; i < aGames.GetCount(); i++)
    {
        const Game* pGame = aGames[i];
        Log::MessageF(Log::kCategoryNone, "    -> '%s' (%d)",
                      pGame->GetName().IsEmpty() ? "Unknown" : pGame->GetName().GetBuffer(),
                      (int)pGame->GetRefCount());
    }
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
