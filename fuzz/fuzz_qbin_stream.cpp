// Reads arbitrary bytes as the audio stream a session peer sent: the main
// thread's stream processing plays the records of known players through the
// connection's own sound stream and, on a host, forwards them to the users
// that listen to the sender.
//
// Input: a flags byte (bit 0 hosting, bit 1 a local player listens to the
// sender, bit 2 a remote user listens to the sender), a byte that says where
// the stream is cut in two deliveries, then the stream bytes.
//
// The two connections live as long as the session, as real ones do: each
// input is one more delivery on them (what waits in them is cleared first),
// and the sender's sound stream goes on in the format it last took.
//
// Checks: what stays waiting is a tail of what arrived; what a host forwards
// is whole records, each one byte for byte a record that arrived.
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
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
constexpr uint32 kSender = 30;
constexpr uint32 kListener = 31;

struct World : QelFuzz::SessionWorld
{
    // The sender's connection and a listener's.
    QBINRequest* pFrom = nullptr;
    QBINRequest* pTo = nullptr;
};

QBINRequest* NewConnection(World& w)
{
    QBINRequest* p = w.pQBIN->AddConnection(-1);
    if (p) p->SetLocal(false);
    return p;
}

World& TheWorld()
{
    static World o = [] {
        World w;
        static_cast<QelFuzz::SessionWorld&>(w) = QelFuzz::MakeSessionWorld(kLocalUser);
        w.pGames->AddGamePlayer(kSender, 0);
        w.pGames->AddGamePlayer(kListener, 0);
        w.pFrom = NewConnection(w);
        w.pTo = NewConnection(w);
        w.pQBIN->AssignBufferRequest(w.pFrom, kSender);
        w.pQBIN->AssignBufferRequest(w.pTo, kListener);
        return w;
    }();
    return o;
}

// Whether the bytes are one of the records a well-formed stream of the
// arrived bytes could hold: same length, and found in them.
bool CameIn(const uint8_t* pRecord, uint32 iSize, const uint8_t* pIn, uint32 iInSize)
{
    if (iSize > iInSize) return false;
    for (uint32 i = 0; i + iSize <= iInSize; i++)
        if (memcmp(pIn + i, pRecord, iSize) == 0) return true;
    return false;
}

void CheckForwarded(const QBINStreamOutput& o, const uint8_t* pIn, uint32 iInSize)
{
    const uint8_t* d = o.GetData();
    uint64_t i = 0;
    while (i + QBINRequest::kHeaderSize <= o.GetSize())
    {
        uint32_t iLength;
        memcpy(&iLength, d + i + 5, 4);
        const uint64_t iRecord = QBINRequest::kHeaderSize + (uint64_t)iLength;
        Check(i + iRecord <= o.GetSize());
        Check(CameIn(d + i, (uint32)iRecord, pIn, iInSize));
        i += iRecord;
    }
    Check(i == o.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 2) return 0;
    World& w = TheWorld();
    const uint8_t iFlags = pData[0];
    QelFuzz::SetHosting(w, (iFlags & 1) != 0);
    w.pQBIN->RefreshGameSnapshot();

    QBINRequest* pFrom = w.pFrom;
    QBINRequest* pTo = w.pTo;
    Check(pFrom && pTo);
    GamePlayer* pSender = w.pGame->GetPlayer(kSender);
    Check(pSender != nullptr);
    pSender->EmptySoundDiffusionList();
    if (iFlags & 2) pSender->AddUserToSoundDiffusionList(kLocalUser);
    if (iFlags & 4) pSender->AddUserToSoundDiffusionList(kListener);
    pFrom->GetStreamInput().Empty(false);
    {
        ScopedLock oLock(pTo->GetOutputMutex());
        pTo->GetStreamOutput().Empty();
    }

    const uint8_t* pStream = pData + 2;
    const uint32 iStreamSize = (uint32)(iSize - 2);
    const uint32 iCut = (uint32)(((uint64_t)iStreamSize * pData[1]) / 255);
    const uint32 aEnds[2] = {iCut, iStreamSize};
    uint32 iGiven = 0;
    for (uint32 iEnd : aEnds)
    {
        if (iEnd > iGiven) pFrom->GetStreamInput().AddData(iEnd - iGiven, pStream + iGiven);
        iGiven = iEnd;
        pFrom->ProcessStream();
        const Buffer& oLeft = pFrom->GetStreamInput();
        Check(oLeft.GetSize() <= iGiven);
        Check(oLeft.GetSize() == 0 || memcmp(oLeft.GetData(), pStream + iGiven - oLeft.GetSize(), oLeft.GetSize()) == 0);
    }
    {
        ScopedLock oLock(pTo->GetOutputMutex());
        CheckForwarded(pTo->GetStreamOutput(), pStream, iStreamSize);
    }

    return 0;
}
