// Reads arbitrary bytes as what a session peer sent: splits them into
// records as the worker does, and processes the system records and the AI
// messages as the main thread does, once as a client and once as a host.
//
// Checks: the splitter never consumes more than it was given, and never
// hands out a record that is not complete.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "FuzzSupport.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using QelFuzz::Check;
using namespace Torvane::ClientCore;
using namespace Torvane::EngineCore;

namespace
{

constexpr uint32 kLocalUser = 9;

struct World
{
    Game* pGame = nullptr;
    GameManager* pGames = nullptr;
    NetworkManager* pNetwork = nullptr;
    QBINConnectionManager* pQBIN = nullptr;
    uint16_t iPort = 0;
};

uint16_t FreePort()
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

World& TheWorld()
{
    static World o = [] {
        World w;
        Kernel::GetInstance()->Init(Kernel::kModePlayer);
        QEL_ALLOC(w.pGame, true, 0);
        w.pGame->SetName("Fuzz");
        w.pGame->SetGameID(0x1234ABCD);
        w.pGames = new GameManager;
        w.pNetwork = NetworkManager::GetNewNetworkManager();
        w.pNetwork->Init(Kernel::GetInstance(), w.pGames);
        w.pGames->Init(w.pNetwork);
        w.pGames->InitGame(w.pGame, "QelMain.zpk");
        w.pGame->SetPlayerID(w.pGame->GetDefaultPlayerID(), kLocalUser);
        w.pQBIN = w.pNetwork->GetQBINConnectionManager();
        w.iPort = FreePort();
        return w;
    }();
    return o;
}

void CheckRecords(const Buffer& o)
{
    const uint8_t* d = o.GetData();
    uint64_t i = 0;
    while (i + 17 <= o.GetSize())
    {
        uint32_t iLength;
        memcpy(&iLength, d + i + 5, 4);
        Check(i + 17 + iLength <= o.GetSize());
        i += 17 + (uint64_t)iLength;
    }
    Check(i == o.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1) return 0;
    World& w = TheWorld();
    const uint8_t iFlags = pData[0];
    const bool bHost = (iFlags & 1) != 0;
    if (bHost != w.pQBIN->IsHosting())
    {
        if (bHost && !w.pQBIN->CreateHost(w.iPort)) w.iPort = FreePort();
        if (!bHost) w.pQBIN->CreateHost(0xFFFF);
    }
    w.pQBIN->RefreshGameSnapshot();

    QBINRequest* p = w.pQBIN->AddConnection(-1);
    p->SetLocal((iFlags & 2) != 0);
    p->SetClientState((iFlags >> 2) & 3);
    p->SetHostState((iFlags >> 4) & 3);

    Buffer oIn;
    oIn.AddData((uint32)iSize - 1, pData + 1);
    CommandBuffer oAI, oSystem;
    Buffer oStream;
    const uint32 iConsumed = p->SplitWorkingBuffer(&oIn, &oAI, &oSystem, &oStream);
    Check(iConsumed <= oIn.GetSize());
    CheckRecords(oSystem);
    CheckRecords(oStream);

    p->GetSystemInput().AddData(oSystem.GetSize(), oSystem.GetData());
    p->ProcessSystem();
    // The raw bytes too: the processing finds its own records.
    p->GetSystemInput().Empty();
    p->GetSystemInput().AddData(oIn.GetSize(), oIn.GetData());
    p->ProcessSystem();
    p->GetAIInput().AddData(oAI.GetSize(), oAI.GetData());
    p->ProcessAIMessages();

    w.pQBIN->RemoveConnection(p);
    Memory::Free(p);
    // Back to one local player of a known id for the next input.
    for (int64_t i = (int64_t)w.pGame->GetPlayerCount() - 1; i >= 0; i--)
    {
        GamePlayer* pPlayer = w.pGame->GetPlayerAt((uint32)i);
        if (pPlayer && !pPlayer->IsLocal()) w.pGame->DestroyPlayer(pPlayer->GetID());
    }
    if (w.pGame->GetDefaultPlayerID() != kLocalUser) w.pGame->SetPlayerID(w.pGame->GetDefaultPlayerID(), kLocalUser);
    if (w.pGame->GetMessageManager()) w.pGame->GetMessageManager()->Reset();
    if (NetworkInfos* pInfos = w.pNetwork->GetNetworkInfos())
        for (uint32 i = 0; i < pInfos->oServers.GetCount(); i++) pInfos->oServers.GetAt(i).oSessions.RemoveAll();
    return 0;
}
