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
#include "EngineCore/LowLevel/Core/Memory.h"
#include "FuzzSupport.h"
#include "QBINFuzzSupport.h"

#include <cstdint>
#include <cstring>

using QelFuzz::Check;
using namespace Torvane::ClientCore;
using namespace Torvane::EngineCore;

namespace
{

constexpr uint32 kLocalUser = 9;

QelFuzz::SessionWorld& TheWorld()
{
    static QelFuzz::SessionWorld o = QelFuzz::MakeSessionWorld(kLocalUser);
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
    QelFuzz::SessionWorld& w = TheWorld();
    const uint8_t iFlags = pData[0];
    QelFuzz::SetHosting(w, (iFlags & 1) != 0);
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
