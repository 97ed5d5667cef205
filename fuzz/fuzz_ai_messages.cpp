// Feeds arbitrary bytes to the AI message manager as records from the host
// or a peer, then flushes, counts delayed messages down, backs up, rewrites
// and restores references, and sends the queued records out and in again.
//
// The first byte chooses the settings: bit 0 prioritises bounces, bits 1 to 3
// the bounce limit, bit 4 lets handlers send messages back, bit 5 lets them
// flush again. Handlers read every argument they get. Checks: once handlers
// stop sending, one flush empties the queue; nothing reads out of bounds.
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Game/MessageTestDoubles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Torvane::EngineCore;
using QelTest::AIMessages::Call;
using QelTest::AIMessages::FakeOwner;
using QelTest::AIMessages::RecordingInstance;

namespace
{
const uint32 aLimits[8] = {0, 1, 2, 3, 8, 64, 512, 100000};

void Silence(int32, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    Log::SetWarningCallback(Silence);
    Log::SetErrorCallback(Silence);
    const uint8 iSettings = pData[0];

    FakeOwner oOwner;
    MessageManager oManager(&oOwner);
    oManager.SetPrioritizeEventBounces(iSettings & 1);
    oManager.SetMaxMessageBouncePerFrame(aLimits[(iSettings >> 1) & 7]);
    const Object* pObject = oOwner.AddObject(1, 1);
    const Object* pRuntime = oOwner.AddObject(0, 2, false);
    const GamePlayer* pPlayer = oOwner.AddPlayer(1);
    RecordingInstance oObject("O"), oRuntime("R"), oUser("U"), oOther("V"), oDisabled("D");
    oDisabled.Enable(false);
    oOwner.PlaceObjectInstance(1, 1, "M", &oObject);
    oOwner.PlaceObjectInstance(0, 2, "M", &oRuntime);
    oOwner.PlacePlayerInstance(1, "M", &oUser);
    oOwner.PlacePlayerInstance(2, "M", &oOther);
    oOwner.PlacePlayerInstance(3, "M", &oDisabled);
    for (RecordingInstance* p : {&oObject, &oRuntime, &oUser, &oOther})
        p->oVariables["v"].SetNumberValue(0.0f);

    int iBudget = 256;
    bool bSendBack = (iSettings & 16) != 0;
    const bool bFlushAgain = (iSettings & 32) != 0;
    auto fHandler = [&](const Call& c)
    {
        for (const std::string& s : c.aArguments)
            if (s.empty()) abort();
        if (!bSendBack || iBudget <= 0) return;
        iBudget--;
        oManager.PushMessageArgument(c.sName.c_str());
        oManager.PushMessageArgument(pObject);
        oManager.PushMessageArgument((float)iBudget);
        oManager.PushMessageArgument(iBudget & 1 ? true : false);
        if (iBudget & 2)
            oManager.SendAIMessage(pPlayer, "M", MessageManager::kAIMessageTypeUserEvent);
        else
            oManager.PostAIMessage(pRuntime, "M", MessageManager::kAIMessageTypeObjectEvent,
                                   (float)(iBudget & 3));
        if (bFlushAgain) oManager.FlushAIMessages();
    };
    for (RecordingInstance* p : {&oObject, &oRuntime, &oUser, &oOther}) p->fOnHandler = fHandler;

    CommandBuffer oRecords;
    oRecords.AddData((uint32)(iSize - 1), pData + 1);
    oManager.SendAIMessageBuffer(oRecords);
    oManager.PushMessageArgument("onLocal");
    oManager.PushMessageArgument(pRuntime);
    oManager.SendAIMessage(pObject, "M", MessageManager::kAIMessageTypeObjectEvent);
    oManager.FlushAIMessages();
    oManager.UpdateAIPendingMessages(1.0f);

    CommandBuffer oBackup;
    oManager.BackupObjectAIMessages(oBackup);
    oManager.InvalidateObjectReferences(pRuntime);
    oManager.ChangePlayerIDReferences(1, 2);
    oManager.RestoreObjectAIMessages(oBackup);
    oManager.UpdateAIPendingMessages(0.5f);
    oManager.FlushAIMessages();

    // Out as a peer would get them, and back in.
    const CommandBuffer& q = oManager.GetImmediateQueue();
    CommandBuffer oShipped;
    for (uint32 iAt = 0; iAt + 2 <= q.GetSize();)
    {
        if (!MessageManager::ExportAIMessageRecord(q, iAt, oShipped)) abort();
        iAt += 2 + (q.GetData()[iAt] | (q.GetData()[iAt + 1] << 8));
    }
    oManager.Reset();
    if (!oManager.SendAIMessageBuffer(oShipped)) abort();

    bSendBack = false;
    oManager.SetMaxMessageBouncePerFrame(0);
    oManager.UpdateAIPendingMessages(10.0f);
    oManager.FlushAIMessages();
    if (oManager.GetImmediateQueue().GetSize() != 0) abort();
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    return 0;
}
