//------------------------------------------------------------------------------
// What the session fuzz targets share: one running game with a local player,
// handed to a game manager and a network manager, and the session client's
// hosting switched on and off as an input asks. A host listens on the
// loopback address only.
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QelFuzz
{

struct SessionWorld
{
    Torvane::EngineCore::Game* pGame = nullptr;
    Torvane::ClientCore::GameManager* pGames = nullptr;
    Torvane::ClientCore::NetworkManager* pNetwork = nullptr;
    Torvane::ClientCore::QBINConnectionManager* pQBIN = nullptr;
    uint16_t iPort = 0;
};

// A loopback port nobody listens on right now.
inline uint16_t FreeLoopbackPort()
{
    const int iFD = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in o;
    memset(&o, 0, sizeof(o));
    o.sin_family = AF_INET;
    o.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(o);
    bind(iFD, reinterpret_cast<sockaddr*>(&o), sizeof(o));
    getsockname(iFD, reinterpret_cast<sockaddr*>(&o), &n);
    close(iFD);
    return ntohs(o.sin_port);
}

// The kernel, the game "Fuzz" with its default player as the local user,
// and the managers.
inline SessionWorld MakeSessionWorld(Torvane::EngineCore::uint32 iLocalUser)
{
    using namespace Torvane::ClientCore;
    using namespace Torvane::EngineCore;
    SessionWorld w;
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    QEL_ALLOC(w.pGame, true, 0);
    w.pGame->SetName("Fuzz");
    w.pGame->SetGameID(0x1234ABCD);
    w.pGames = new GameManager;
    w.pNetwork = NetworkManager::GetNewNetworkManager();
    w.pNetwork->Init(Kernel::GetInstance(), w.pGames);
    w.pGames->Init(w.pNetwork);
    w.pGames->InitGame(w.pGame, "QelMain.zpk");
    w.pGame->SetPlayerID(w.pGame->GetDefaultPlayerID(), iLocalUser);
    w.pQBIN = w.pNetwork->GetQBINConnectionManager();
    w.pQBIN->SetListenAddress(htonl(INADDR_LOOPBACK));
    w.iPort = FreeLoopbackPort();
    return w;
}

// Hosts (on a free loopback port) or stops hosting, as asked.
inline void SetHosting(SessionWorld& w, bool bHost)
{
    if (bHost == w.pQBIN->IsHosting()) return;
    if (bHost && !w.pQBIN->CreateHost(w.iPort)) w.iPort = FreeLoopbackPort();
    if (!bHost) w.pQBIN->CreateHost(0xFFFF);
}

} // namespace QelFuzz
