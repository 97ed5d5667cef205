//------------------------------------------------------------------------------
// AI message manager: building, placing, checking and delivering records.
//
//   Records       reading a record's head and stepping over its arguments
//   Sending       staging arguments, building and placing records
//   From outside  records of the host and of peers, and the form sent back
//   Delivery      due delayed messages and the flush
//   References    backup and restore, identifier and object rewriting
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The largest body the two-byte size field of a record can state; the field does not count itself.
const uint32 kMaxRecordBody = 0xFFFF;
// A flag beside the class's own: an argument past kMaxArgumentCount was
// refused, and said so, since the last message was sent or dropped.
const uint8 kFlagArgumentRefused = 4;
// An entry of the delayed queue is a record with its due time, a four-byte float, in front. The
// record's size does not include it.
const uint32 kDelayBytes = 4;

// Room for n more bytes in a queue, growing by doubling: a buffer grows to
// the exact size asked for, and a frame's thousands of messages would copy
// the whole queue at each one.
bool Grow(CommandBuffer& o, uint32 n)
{
    // Added in 64 bits, so the sum cannot wrap. With 1000 bytes used of 1024, asking for 100 needs
    // 1100 and doubles the buffer to 2048.
    const uint64 iNeeded = (uint64)o.GetSize() + n;
    if (iNeeded <= o.GetCapacity()) return true;
    uint64 iNew = (uint64)o.GetCapacity() * 2;
    if (iNew < iNeeded) iNew = iNeeded;
    // The capacity is a 32-bit number. A need beyond it makes the return below false without a
    // reservation.
    if (iNew > 0xFFFFFFFFu) iNew = 0xFFFFFFFFu;
    return iNeeded <= iNew && o.Reserve((uint32)iNew);
}

// An object argument holds the object's identifiers (scene in the low word,
// object in the high word), never its address: an object destroyed before
// delivery is then simply not found and arrives as no object.
static_assert(CommandBuffer::kPointerSize == 8, "two identifiers fill the pointer-sized field");
// Object 7 in scene 3 packs to 0x0000000700000003. Two references to one object are therefore
// equal as values, which InvalidateObjectReferences uses to find them.
const void* PackObjectIDs(uint32 iSceneID, uint32 iObjectID)
{
    return reinterpret_cast<const void*>((uintptr_t)(((uint64)iObjectID << 32) | iSceneID));
}
void UnpackObjectIDs(const void* p, uint32& iSceneID, uint32& iObjectID)
{
    const uint64 i = (uint64)reinterpret_cast<uintptr_t>(p);
    iSceneID = (uint32)i;
    iObjectID = (uint32)(i >> 32);
}

// Target sorts, which decide the record's identifier fields.
enum TargetSort : uint8
{
    kSortObject,
    kSortUser,
    kSortOther,
};

// Kinds 0 to 15 address objects. From 16 on, the bit of value 16 decides: 16 to 31 address users,
// 32 to 47 the other sort.
uint8 SortOf(uint8 iKind)
{
    if (iKind < 16) return kSortObject;
    return (iKind & 16) ? kSortUser : kSortOther;
}

//------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------
struct Record
{
    // Offsets count from the start of the buffer. iStart is that of the size field, after the due
    // time in a delayed entry, and iEnd is one past the record's last byte.
    uint32 iStart = 0;
    uint32 iEnd = 0;
    uint8 iKind = 0;
    uint32 iSceneID = 0;
    uint32 iTargetID = 0;
    // Offsets of the identifier fields; no scene field outside object kinds.
    uint32 iSceneOffset = 0;
    uint32 iTargetOffset = 0;
    const char* pModelName = nullptr;
    uint32 iModelNameLength = 0;
    uint8 iArgumentCount = 0;
    uint32 iArgumentsOffset = 0;
};

enum RecordCheck : uint8
{
    kRecordGood,
    // The size runs past the buffer's end: nothing after it can be framed.
    kRecordTruncated,
    // The head does not fit in the size: the next record is still framed.
    kRecordMalformed,
};

// A record is a two-byte body size, a kind byte, a scene identifier for object kinds, a target
// identifier, the model name, an argument count and the arguments. For an object record at 0 the
// kind lies at 2, the scene at 3, the target at 7 and the name's length at 11.
RecordCheck ReadRecordHead(const CommandBuffer& o, uint32 iStart, Record& r)
{
    uint32 iAt = iStart, iBody, i;
    // Comparing the bytes left with the body size avoids adding a size from the data to an offset,
    // which could wrap.
    if (!o.ReadUIntAt(iAt, o.GetSize(), 2, iBody) || o.GetSize() - iAt < iBody) return kRecordTruncated;
    r.iStart = iStart;
    r.iEnd = iAt + iBody;
    // From here on, reads are bounded by the record's own end, so a bad head cannot reach into its
    // neighbour. iEnd is already set, which lets callers step over a malformed record.
    if (!o.ReadUIntAt(iAt, r.iEnd, 1, i)) return kRecordMalformed;
    r.iKind = (uint8)i;
    r.iSceneID = 0;
    r.iSceneOffset = 0;
    if (SortOf(r.iKind) == kSortObject)
    {
        r.iSceneOffset = iAt;
        if (!o.ReadUIntAt(iAt, r.iEnd, 4, r.iSceneID)) return kRecordMalformed;
    }
    r.iTargetOffset = iAt;
    if (!o.ReadUIntAt(iAt, r.iEnd, 4, r.iTargetID)) return kRecordMalformed;
    if (!o.ReadStringAt(iAt, r.iEnd, r.pModelName, r.iModelNameLength)) return kRecordMalformed;
    if (!o.ReadUIntAt(iAt, r.iEnd, 1, i)) return kRecordMalformed;
    r.iArgumentCount = (uint8)i;
    r.iArgumentsOffset = iAt;
    return kRecordGood;
}

// The arguments must fill the record exactly. Counts the object references.
bool CheckRecordArguments(const CommandBuffer& o, const Record& r, uint32 iPointerSize, uint32& iObjectCount)
{
    // iPointerSize is the width of an object reference in this buffer: kPointerSize in the queues
    // and in backups, kStoredPointerSize in records exchanged with the outside.
    uint32 iAt = r.iArgumentsOffset;
    iObjectCount = 0;
    CommandBuffer::Value v;
    for (uint32 i = 0; i < r.iArgumentCount; i++)
    {
        if (!o.ReadValueAt(iAt, r.iEnd, v, iPointerSize)) return false;
        if (v.iTag == CommandBuffer::kTagObject) iObjectCount++;
    }
    // Bytes left over are refused like missing ones, as they show that the count and the size
    // disagree.
    return iAt == r.iEnd;
}

// Reads a whole record from outside; logs why it is refused.
RecordCheck CheckRecord(const CommandBuffer& o, uint32 iStart, uint32 iPointerSize, Record& r,
                        uint32& iObjectCount)
{
    // A truncated result leaves r.iEnd unset, so the caller has to stop there. After a malformed
    // one r.iEnd is valid and the next record can be read.
    const RecordCheck e = ReadRecordHead(o, iStart, r);
    if (e == kRecordTruncated)
    {
        Log::ErrorF(Log::kCategoryScripting,
                    "AI message record at byte %u runs past the end of its buffer (%u bytes), refused",
                    iStart, o.GetSize());
        return e;
    }
    if (e != kRecordGood || !CheckRecordArguments(o, r, iPointerSize, iObjectCount))
    {
        Log::ErrorF(Log::kCategoryScripting,
                    "AI message record at byte %u does not fill its size of %u bytes, refused", iStart,
                    r.iEnd - iStart - 2);
        return kRecordMalformed;
    }
    return kRecordGood;
}

// The entry of a delayed queue at iAt: its due time, then its record, whose
// head r reads; false when either does not read.
bool ReadDelayedEntry(const CommandBuffer& q, uint32 iAt, float& fDue, Record& r)
{
    // The read moves iRecord past the due time to the size field. The whole entry then spans from
    // iAt to r.iEnd.
    uint32 iBits, iRecord = iAt;
    if (!q.ReadUIntAt(iRecord, q.GetSize(), kDelayBytes, iBits) ||
        ReadRecordHead(q, iRecord, r) != kRecordGood)
        return false;
    // The four bytes are the bits of a float, so they are copied rather than converted as a
    // number.
    memcpy(&fDue, &iBits, 4);
    return true;
}
} // namespace

//------------------------------------------------------------------------------
// Construction and settings
//------------------------------------------------------------------------------
MessageManager::MessageManager(Owner* pTheOwner)
    : iBounceLimit(kDefaultBounceLimit), fLatestDueTime(0.0f), iStagedCount(0), iFlags(0), iNestingLevel(-1),
      iBounceInsertOffset(0), pFlushCallback(nullptr), pFlushUserData(nullptr), pOwner(pTheOwner),
      iResetCount(0)
{
    memset(aNames, 0, sizeof(aNames));
    // Room taken in advance spares the first messages the growing; the queues still grow on demand
    // through Grow.
    oImmediateQueue.Reserve(kQueueReserve);
    oDelayedQueue.Reserve(kQueueReserve);
    oArguments.Reserve(kStagingReserve);
    oHeader.Reserve(kStagingReserve);
}

// Takes effect in PlaceImmediateRecord: when set, a message sent during delivery goes right after
// the record being delivered instead of to the end of the queue.
void MessageManager::SetPrioritizeEventBounces(bool b)
{
    iFlags = b ? (iFlags | kFlagPrioritizeBounces) : (iFlags & ~kFlagPrioritizeBounces);
}

// One callback at a time, the last one set. DeliverRecord offers it each well-formed record before
// looking for a receiver.
void MessageManager::SetAIMessageFlushCallback(FlushCallback pCallback, void* pUserData)
{
    pFlushCallback = pCallback;
    pFlushUserData = pUserData;
}

AIInstance* MessageManager::GetObjectAIInstance(uint32 iSceneID, uint32 iObjectID,
                                                const ConstString& oModelName) const
{
    // Identifier 0 stands for no object. Records cleared by InvalidateObjectReferences, or sent to
    // a null object, end here without a receiver.
    if (iObjectID == 0 || !pOwner) return nullptr;
    AIInstance* p = pOwner->FindObjectAIInstance(iSceneID, iObjectID, oModelName);
    return p && p->IsEnabled() ? p : nullptr;
}

// Unlike the object lookup, this one passes identifier 0 on to the owner. A disabled instance
// counts as none in both.
AIInstance* MessageManager::GetPlayerAIInstance(uint32 iUserID, const ConstString& oModelName) const
{
    if (!pOwner) return nullptr;
    AIInstance* p = pOwner->FindPlayerAIInstance(iUserID, oModelName);
    return p && p->IsEnabled() ? p : nullptr;
}

void MessageManager::ObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID) const
{
    // Both stay 0 for a null object or without an owner. If the owner reports failure, the scene
    // goes back to 0 and the object identifier keeps what the owner wrote.
    iSceneID = 0;
    iObjectID = 0;
    if (pObject && pOwner && !pOwner->GetObjectIDs(pObject, iSceneID, iObjectID)) iSceneID = 0;
}

// May run inside a handler or a flush callback. The flushing flag and the nesting level are left
// alone, as the flushes still on the stack undo them on their way out.
void MessageManager::Reset()
{
    oImmediateQueue.Empty();
    oImmediateQueue.SetReadPosition(0);
    oDelayedQueue.Empty();
    oDelayedQueue.SetReadPosition(0);
    oDelayedLate.Empty();
    oArguments.Empty();
    iStagedCount = 0;
    iFlags &= (uint8)~kFlagArgumentRefused;
    fLatestDueTime = 0.0f;
    // A flush under way goes on from the start of the emptied queue.
    iBounceInsertOffset = 0;
    for (FlushLevel& l : aLevels) l = FlushLevel();
    // DeliverRecord compares this count around the flush callback, to learn that its offsets no
    // longer describe the queue.
    iResetCount++;
}

//------------------------------------------------------------------------------
// Sending
//------------------------------------------------------------------------------
bool MessageManager::StageArgument(const CommandBuffer::Value& oValue)
{
    if (iStagedCount >= kMaxArgumentCount)
    {
        // Once per message, however many arguments a script passes.
        if (!(iFlags & kFlagArgumentRefused))
            Log::WarningF(Log::kCategoryScripting, "Too many message arguments (max %d)",
                          (int)kMaxArgumentCount);
        iFlags |= kFlagArgumentRefused;
        return false;
    }
    if (!oArguments.Write_value(oValue)) return false;
    // Counted only after the value is written, because the count goes into the record and must
    // match the staged arguments.
    iStagedCount++;
    return true;
}

bool MessageManager::PushMessageArgument(bool b)
{
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagBoolean;
    v.bBoolean = b;
    return StageArgument(v);
}

bool MessageManager::PushMessageArgument(float f)
{
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagFloat;
    v.fNumber = f;
    return StageArgument(v);
}

bool MessageManager::PushMessageArgument(const char* pText)
{
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagString;
    v.pString = pText;
    // The length includes the terminator: "Go" has length 3, an empty text 1 and a null pointer 0.
    const size_t n = pText ? strlen(pText) + 1 : 0;
    if (n > 0xFFFFFFFFu) return false;
    v.iStringLength = (uint32)n;
    return StageArgument(v);
}

bool MessageManager::PushMessageArgument(const Object* pObject)
{
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagObject;
    uint32 iSceneID, iObjectID;
    ObjectIDs(pObject, iSceneID, iObjectID);
    v.pObject = PackObjectIDs(iSceneID, iObjectID);
    return StageArgument(v);
}

bool MessageManager::CheckTarget(uint8 iKind, uint8 iSort)
{
    if (SortOf(iKind) == iSort) return true;
    Log::ErrorF(Log::kCategoryScripting, "AI message of kind %d sent to the wrong sort of target, dropped",
                (int)iKind);
    // The staged arguments go with the refused message; otherwise they would be sent with the next
    // one.
    oArguments.Empty();
    iStagedCount = 0;
    iFlags &= (uint8)~kFlagArgumentRefused;
    return false;
}

// A null target is not refused: the record is queued with identifiers 0 and finds no receiver on
// delivery, though a flush callback still sees it.
bool MessageManager::SendAIMessage(const Object* pTarget, const char* pModelName, AIMessageType eKind)
{
    if (!CheckTarget(eKind, kSortObject)) return false;
    uint32 iSceneID, iObjectID;
    ObjectIDs(pTarget, iSceneID, iObjectID);
    return QueueMessage(eKind, iSceneID, iObjectID, pModelName, false, 0.0f);
}

bool MessageManager::SendAIMessage(const GamePlayer* pTarget, const char* pModelName, AIMessageType eKind)
{
    if (!CheckTarget(eKind, kSortUser)) return false;
    // The scene passed below is 0 and is not written, since user records have no scene field.
    const uint32 iID = pTarget && pOwner ? pOwner->GetPlayerID(pTarget) : 0;
    return QueueMessage(eKind, 0, iID, pModelName, false, 0.0f);
}

// DeliverRecord looks up no AI instance for this sort, so only a flush callback can act on such a
// record.
bool MessageManager::SendAIMessage(const Scene* pTarget, const char* pModelName, AIMessageType eKind)
{
    if (!CheckTarget(eKind, kSortOther)) return false;
    const uint32 iID = pTarget && pOwner ? pOwner->GetSceneID(pTarget) : 0;
    return QueueMessage(eKind, 0, iID, pModelName, false, 0.0f);
}

bool MessageManager::PostAIMessage(const Object* pTarget, const char* pModelName, AIMessageType eKind,
                                   float fDelay)
{
    if (!CheckTarget(eKind, kSortObject)) return false;
    uint32 iSceneID, iObjectID;
    ObjectIDs(pTarget, iSceneID, iObjectID);
    return QueueMessage(eKind, iSceneID, iObjectID, pModelName, true, fDelay);
}

bool MessageManager::PostAIMessage(const GamePlayer* pTarget, const char* pModelName, AIMessageType eKind,
                                   float fDelay)
{
    if (!CheckTarget(eKind, kSortUser)) return false;
    const uint32 iID = pTarget && pOwner ? pOwner->GetPlayerID(pTarget) : 0;
    return QueueMessage(eKind, 0, iID, pModelName, true, fDelay);
}

bool MessageManager::PostAIMessage(const Scene* pTarget, const char* pModelName, AIMessageType eKind,
                                   float fDelay)
{
    if (!CheckTarget(eKind, kSortOther)) return false;
    const uint32 iID = pTarget && pOwner ? pOwner->GetSceneID(pTarget) : 0;
    return QueueMessage(eKind, 0, iID, pModelName, true, fDelay);
}

// The one way in for the Send and Post calls. Whatever the outcome, the staged arguments are used
// up on return, so each message starts with none.
bool MessageManager::QueueMessage(uint8 iKind, uint32 iSceneID, uint32 iTargetID, const char* pModelName,
                                  bool bDelayed, float fDelay)
{
    const bool bObject = SortOf(iKind) == kSortObject;
    // A delay that is no number would never fall below 0 and its record
    // never leave the queue; one below 0 is as due as one of 0.
    if (!(fDelay > 0.0f)) fDelay = 0.0f;
    const uint64 iNameLength = pModelName ? (uint64)strlen(pModelName) + 1 : 0;
    // Kind, scene for objects, target, name length, name, argument count, arguments. An object
    // message to model "Main" without arguments has 1 + 4 + 4 + 4 + 5 + 1 = 19 bytes, 21 with the
    // size field, and 25 when posted.
    const uint64 iBody = 1 + (bObject ? 4 : 0) + 4 + 4 + iNameLength + 1 + oArguments.GetSize();
    bool bQueued = false;
    if (iBody > kMaxRecordBody)
    {
        // The size field could not say where the record ends.
        Log::ErrorF(Log::kCategoryScripting, "AI message for \"%s\" too large (%llu bytes, max %u), dropped",
                    pModelName ? pModelName : "", (unsigned long long)iBody, kMaxRecordBody);
    }
    else
    {
        // The record is built in this scratch buffer and placed in one piece, so a failed build
        // leaves the queues untouched.
        oHeader.Empty();
        // The order of the writes is the order ReadRecordHead reads. The delay goes in front of
        // the size field and is not counted in iBody.
        const bool bBuilt = (!bDelayed || oHeader.Write_float(fDelay)) &&
                            oHeader.Write_uint16((uint32)iBody) && oHeader.Write_uint8(iKind) &&
                            (!bObject || oHeader.Write_uint32(iSceneID)) && oHeader.Write_uint32(iTargetID) &&
                            oHeader.Write_string(pModelName) && oHeader.Write_uint8(iStagedCount) &&
                            oHeader.AddData(oArguments.GetSize(), oArguments.GetData());
        if (bBuilt)
        {
            bQueued = bDelayed ? PlaceDelayedRecord(oHeader.GetData(), oHeader.GetSize(), fDelay)
                               : PlaceImmediateRecord(oHeader.GetData(), oHeader.GetSize());
        }
        oHeader.Empty();
    }
    oArguments.Empty();
    iStagedCount = 0;
    iFlags &= (uint8)~kFlagArgumentRefused;
    return bQueued;
}

// Appends unless a flush is under way and bounces have priority; only then is the record inserted
// into the middle of the queue.
bool MessageManager::PlaceImmediateRecord(const uint8* pRecord, uint32 iSize)
{
    CommandBuffer& q = oImmediateQueue;
    if (!(iFlags & kFlagFlushing) || !(iFlags & kFlagPrioritizeBounces) || iNestingLevel < 0)
        return Grow(q, iSize) && q.AddData(iSize, pRecord);

    // Right after the record being delivered and the bounces it sent before,
    // and never past the end of the queue.
    uint64 iAt = (uint64)q.GetReadPosition() + iBounceInsertOffset;
    if (iAt > q.GetSize()) iAt = q.GetSize();
    if (!Grow(q, iSize) || !q.InsertDataAt(iSize, pRecord, (uint32)iAt)) return false;
    // Keeps several bounces of one record in sending order. With the read position at 100, a
    // record of 20 bytes goes in at 100 and sets the offset to 20; the next, of 30 bytes, goes in
    // at 120 and sets it to 50.
    iBounceInsertOffset = (uint32)(iAt + iSize - (q.GetReadPosition() < iAt ? q.GetReadPosition() : iAt));
    FlushLevel& l = aLevels[iNestingLevel];
    // The range of records queued before this flush moves with the bytes. With a range of 100 to
    // 300, 20 bytes inserted at 100 make it 120 to 320, so the new record is still counted as a
    // bounce.
    if (l.iQueuedBeforeStart < l.iQueuedBeforeEnd)
    {
        if (iAt <= l.iQueuedBeforeStart) l.iQueuedBeforeStart += iSize;
        if (iAt < l.iQueuedBeforeEnd) l.iQueuedBeforeEnd += iSize;
    }
    return true;
}

// Keeps oDelayedQueue sorted by due time. A record due no earlier than the latest one is simply
// appended, which keeps posting order for equal times.
bool MessageManager::PlaceDelayedRecord(const uint8* pEntry, uint32 iSize, float fDelay)
{
    CommandBuffer& d = oDelayedQueue;
    if (fDelay >= fLatestDueTime)
    {
        if (!Grow(d, iSize) || !d.AddData(iSize, pEntry)) return false;
        fLatestDueTime = fDelay;
        return true;
    }
    // Inserted one at a time, each record moves every one after it: a loop
    // of posts with falling delays would move the whole queue at each post.
    // They wait in posting order and go in together, at the next read.
    if (fDelay == fDelay) return Grow(oDelayedLate, iSize) && oDelayedLate.AddData(iSize, pEntry);
    // Reached only by a delay that is no number, which QueueMessage rules out but a restored
    // backup may hold. It would break the ordering std::stable_sort needs, so it goes straight
    // into the queue.
    SortInLateRecords();
    return InsertDelayedRecord(pEntry, iSize, fDelay);
}

// After every record due at the same time or earlier.
bool MessageManager::InsertDelayedRecord(const uint8* pEntry, uint32 iSize, float fDelay)
{
    // With due times 1, 2, 2 and 5 in the queue, a new 2 goes in before the 5. An entry that does
    // not read ends the search, and the record goes in front of it.
    CommandBuffer& d = oDelayedQueue;
    uint32 iAt = 0;
    while (iAt < d.GetSize())
    {
        Record r;
        float fDue;
        if (!ReadDelayedEntry(d, iAt, fDue, r) || fDue > fDelay) break;
        iAt = r.iEnd;
    }
    return Grow(d, iSize) && d.InsertDataAt(iSize, pEntry, iAt);
}

// The late records, in order of due time and of posting for equal times,
// merged into the queue: each goes before the first record due later, as
// inserting them one by one in posting order does.
void MessageManager::SortInLateRecords()
{
    // Has to run before the delayed queue is read or rewritten, or the waiting records would be
    // missed. fLatestDueTime needs no change, as each waiting record was due before it when
    // posted.
    CommandBuffer& l = oDelayedLate;
    if (!l.GetSize()) return;
    struct Late
    {
        float fDue;
        uint32 iAt, iSize;
    };
    Array<Late> aLate;
    uint32 iAt = 0;
    while (iAt < l.GetSize())
    {
        Record r;
        Late o;
        if (!ReadDelayedEntry(l, iAt, o.fDue, r)) break;
        o.iAt = iAt;
        o.iSize = r.iEnd - iAt;
        if (aLate.Add(o) < 0) break;
        iAt = r.iEnd;
    }
    std::stable_sort(aLate.GetItems(), aLate.GetItems() + aLate.GetCount(),
                     [](const Late& a, const Late& b) { return a.fDue < b.fDue; });

    CommandBuffer& d = oDelayedQueue;
    CommandBuffer oMerged;
    // Room for the merged copy and for the grown queue is taken before either queue is changed, so
    // the fallback still finds both whole.
    if (!oMerged.Reserve(d.GetSize() + l.GetSize()) || !Grow(d, l.GetSize()))
    {
        // Without room to merge, one by one; a record that finds none is
        // dropped, as a post that finds none is.
        for (uint32 k = 0; k < aLate.GetCount(); k++)
            InsertDelayedRecord(l.GetData() + aLate[k].iAt, aLate[k].iSize, aLate[k].fDue);
        l.Empty();
        return;
    }
    // Queue 1, 3, 6 with late records 2 and 3 merges to 1, 2, 3, 3, 6. The strict comparison
    // places the late 3 after the queued 3, which was posted earlier.
    uint32 k = 0, iRead = 0;
    while (iRead < d.GetSize())
    {
        Record r;
        float fDue;
        if (!ReadDelayedEntry(d, iRead, fDue, r)) break;
        for (; k < aLate.GetCount() && fDue > aLate[k].fDue; k++)
            oMerged.AddData(aLate[k].iSize, l.GetData() + aLate[k].iAt);
        oMerged.AddData(r.iEnd - iRead, d.GetData() + iRead);
        iRead = r.iEnd;
    }
    for (; k < aLate.GetCount(); k++) oMerged.AddData(aLate[k].iSize, l.GetData() + aLate[k].iAt);
    // When an entry did not read, the bytes from there on are carried over unchanged; otherwise
    // iRead is at the end and this adds nothing.
    oMerged.AddData(d.GetSize() - iRead, d.GetData() + iRead);
    d.Empty();
    d.AddData(oMerged.GetSize(), oMerged.GetData());
    l.Empty();
}

//------------------------------------------------------------------------------
// From outside
//------------------------------------------------------------------------------
bool MessageManager::SendAIMessageBuffer(const CommandBuffer& oRecords)
{
    CommandBuffer& q = oImmediateQueue;
    // The loop appends to the immediate queue while it reads oRecords, so the queue cannot be its
    // own source.
    if (&oRecords == &q) return false;
    // False means that at least one record was refused, not that none was taken: records before
    // and after a malformed one are still queued.
    bool bAllTaken = true;
    uint32 iAt = 0;
    while (iAt < oRecords.GetSize())
    {
        Record r;
        uint32 iObjects;
        const RecordCheck e = CheckRecord(oRecords, iAt, CommandBuffer::kStoredPointerSize, r, iObjects);
        if (e == kRecordTruncated) return false;
        // The step comes before the check, so that a malformed record is passed over instead of
        // being read again.
        iAt = r.iEnd;
        if (e != kRecordGood)
        {
            bAllTaken = false;
            continue;
        }
        // Object references widen to pointers, holding none.
        const uint32 iBody = r.iEnd - r.iStart - 2 +
                             iObjects * (CommandBuffer::kPointerSize - CommandBuffer::kStoredPointerSize);
        if (iBody > kMaxRecordBody)
        {
            Log::ErrorF(Log::kCategoryScripting,
                        "AI message record at byte %u too large once read (%u bytes, max %u), refused",
                        r.iStart, iBody, kMaxRecordBody);
            bAllTaken = false;
            continue;
        }
        // Remembered so that a record that fails halfway can be cut off again.
        const uint32 iSizeBefore = q.GetSize();
        // The size is written anew; the head, from the kind to the argument count, has the same
        // form on both sides and is copied as bytes.
        bool bCopied = q.Write_uint16(iBody) &&
                       q.AddData(r.iArgumentsOffset - r.iStart - 2, oRecords.GetData() + r.iStart + 2);
        uint32 iArgument = r.iArgumentsOffset;
        CommandBuffer::Value v;
        // The arguments are read and written one by one, because object references differ in width
        // between the two forms.
        for (uint32 i = 0; bCopied && i < r.iArgumentCount; i++)
        {
            bCopied = oRecords.ReadValueAt(iArgument, r.iEnd, v, CommandBuffer::kStoredPointerSize) &&
                      q.Write_value(v);
        }
        if (!bCopied)
        {
            // Removes the unfinished record, which would otherwise be framed wrongly. Records
            // taken before it stay queued.
            q.SetDataSize(iSizeBefore);
            return false;
        }
    }
    return bAllTaken;
}

// The reverse of SendAIMessageBuffer for one record: the head is copied and each object reference
// narrows to the stored width. iOffset is that of the record's size field, not of a due time.
bool MessageManager::ExportAIMessageRecord(const CommandBuffer& oQueue, uint32 iOffset, CommandBuffer& oOut)
{
    Record r;
    uint32 iObjects;
    if (ReadRecordHead(oQueue, iOffset, r) != kRecordGood ||
        !CheckRecordArguments(oQueue, r, CommandBuffer::kPointerSize, iObjects))
        return false;
    const uint32 iBody =
        r.iEnd - r.iStart - 2 - iObjects * (CommandBuffer::kPointerSize - CommandBuffer::kStoredPointerSize);
    const uint32 iSizeBefore = oOut.GetSize();
    bool bDone = oOut.Write_uint16(iBody) &&
                 oOut.AddData(r.iArgumentsOffset - r.iStart - 2, oQueue.GetData() + r.iStart + 2);
    uint32 iArgument = r.iArgumentsOffset;
    CommandBuffer::Value v;
    for (uint32 i = 0; bDone && i < r.iArgumentCount; i++)
    {
        bDone = oQueue.ReadValueAt(iArgument, r.iEnd, v) &&
                oOut.Write_value(v, CommandBuffer::kStoredPointerSize);
    }
    // On failure the output is cut back to what it held before, so records exported earlier remain
    // usable.
    if (!bDone) oOut.SetDataSize(iSizeBefore);
    return bDone;
}

//------------------------------------------------------------------------------
// Delivery
//------------------------------------------------------------------------------
bool MessageManager::UpdateAIPendingMessages(float fElapsed)
{
    SortInLateRecords();
    CommandBuffer& d = oDelayedQueue;
    // The queue is compacted in place: iRead visits each entry and iWrite marks where the next
    // kept one goes. Entries due 0.25 and 1.0 with 0.5 elapsed leave the second alone, moved to
    // the front and due 0.5.
    uint32 iRead = 0, iWrite = 0;
    while (iRead < d.GetSize())
    {
        Record r;
        float fDue;
        if (!ReadDelayedEntry(d, iRead, fDue, r))
        {
            Log::ErrorF(Log::kCategoryScripting, "Unreadable delayed AI message at byte %u, the rest dropped",
                        iRead);
            break;
        }
        // The immediate queue takes the record without its due time, so the copy starts at the
        // size field.
        const uint32 iRecord = iRead + kDelayBytes;
        // A record leaves once its time falls below 0. One due in 0.5 is at exactly 0 after 0.5
        // elapsed and waits for the next update that passes time.
        fDue -= fElapsed;
        const uint32 iEntrySize = r.iEnd - iRead;
        // A record that cannot join the immediate queue stays, due at once;
        // one whose time is no number (restored from a backup) is due too.
        if (!(fDue >= 0.0f) && Grow(oImmediateQueue, r.iEnd - iRecord) &&
            oImmediateQueue.AddData(r.iEnd - iRecord, d.GetData() + iRecord))
        {
            iRead = r.iEnd;
            continue;
        }
        uint32 iDue;
        memcpy(&iDue, &fDue, 4);
        // The remaining time is written back low byte first, in the form ReadDelayedEntry reads.
        for (uint32 k = 0; k < kDelayBytes; k++, iDue >>= 8) d.GetData()[iRead + k] = (uint8)iDue;
        // The old and new places of an entry may overlap, hence memmove.
        if (iWrite != iRead) memmove(d.GetData() + iWrite, d.GetData() + iRead, iEntrySize);
        iWrite += iEntrySize;
        iRead = r.iEnd;
    }
    d.SetDataSize(iWrite);
    // Falls by the same time as the entries, so that PlaceDelayedRecord goes on comparing new
    // delays with it. An empty queue brings it down to 0 in time.
    fLatestDueTime = fLatestDueTime - fElapsed > 0.0f ? fLatestDueTime - fElapsed : 0.0f;
    return true;
}

// Delivers from the level's start to the end of the queue, including records added meanwhile.
// Records queued before the flush are all delivered; those sent during it, the bounces, only up to
// iBounceLimit, and the rest wait. Handlers may call it again, each call using a level of its own.
bool MessageManager::FlushAIMessages()
{
    // Each level has its own entry in aLevels, aNames and aArguments, so the nesting must stay
    // below their number.
    if (iNestingLevel + 1 >= kMaxNestingLevel)
    {
        Log::WarningF(Log::kCategoryScripting, "Too many recursive events flushing calls (max %d), ignored.",
                      (int)kMaxNestingLevel);
        return false;
    }
    const int16 iLevel = ++iNestingLevel;
    const bool bWasFlushing = (iFlags & kFlagFlushing) != 0;
    CommandBuffer& q = oImmediateQueue;
    FlushLevel& l = aLevels[iLevel];
    // The outermost flush starts at 0. A nested one starts at the read position, which
    // DeliverRecord has set past the record in delivery, so that record is not delivered twice.
    l.iStart = bWasFlushing && q.GetReadPosition() < q.GetSize() ? q.GetReadPosition()
               : bWasFlushing                                    ? q.GetSize()
                                                                 : 0;
    iFlags |= kFlagFlushing;
    q.SetReadPosition(l.iStart);
    // Records inside this range were there when the flush began; all others met in the loop count
    // as bounces.
    l.iQueuedBeforeStart = l.iStart;
    l.iQueuedBeforeEnd = q.GetSize();

    uint32 iBounces = 0;
    bool bLimited = false;
    // The size is read anew in each round, as handlers append and insert while the loop runs.
    while (q.GetReadPosition() < q.GetSize())
    {
        const uint32 iAt = q.GetReadPosition();
        const bool bQueuedBefore = iAt >= l.iQueuedBeforeStart && iAt < l.iQueuedBeforeEnd;
        if (!bQueuedBefore)
        {
            // Checked before delivery, so with a limit of 100 the hundred-and-first bounce ends
            // the loop and is still in the queue.
            if (iBounces >= iBounceLimit)
            {
                bLimited = true;
                break;
            }
            iBounces++;
        }
        DeliverRecord(iLevel, bQueuedBefore, false);
    }

    if (bLimited)
    {
        // Bounces placed ahead of records queued before the flush must not
        // hold those back: they are delivered one by one, each taken out of
        // the queue, and the bounces stay for the next flush.
        RemoveDelivered(l, l.iStart, q.GetReadPosition());
        // DeliverRecord moves the start of the range on and takes the record out. What remains
        // from l.iStart on are the undelivered bounces, in their order.
        while (l.iQueuedBeforeStart < l.iQueuedBeforeEnd && l.iQueuedBeforeStart < q.GetSize())
        {
            q.SetReadPosition(l.iQueuedBeforeStart);
            DeliverRecord(iLevel, true, true);
        }
        Log::WarningF(Log::kCategoryScripting,
                      "New messages limit per frame reached, delaying some messages to next frame");
    }
    else if (l.iStart < q.GetSize())
    {
        // All from l.iStart on has been delivered. The bytes before it belong to the outer flushes
        // and stay.
        q.SetDataSize(l.iStart);
    }

    iFlags = bWasFlushing ? (iFlags | kFlagFlushing) : (iFlags & ~kFlagFlushing);
    // Bounces held back now begin at l.iStart. After a nested flush the outer loop meets them
    // next; after the outermost one they wait at the front of the queue.
    q.SetReadPosition(l.iStart < q.GetSize() ? l.iStart : q.GetSize());
    // Whatever the outer flushes had queued before is delivered now, and the
    // outer delivery's bounces go right after its record again.
    for (int16 i = 0; i < iLevel; i++) aLevels[i].iQueuedBeforeStart = aLevels[i].iQueuedBeforeEnd = 0;
    iBounceInsertOffset = 0;
    l = FlushLevel();
    iNestingLevel--;
    return true;
}

// Takes the bytes from iFrom up to but not including iTo out of the queue, and corrects the
// level's range and the read position to match.
void MessageManager::RemoveDelivered(FlushLevel& l, uint32 iFrom, uint32 iTo)
{
    CommandBuffer& q = oImmediateQueue;
    if (iTo > q.GetSize()) iTo = q.GetSize();
    if (iFrom >= iTo) return;
    q.RemoveMid(iFrom, iTo);
    const uint32 n = iTo - iFrom;
    // After removing 100 to 140, an offset of 200 becomes 160, one of 120 falls back to 100 and
    // one of 90 stays.
    auto Shift = [&](uint32& i) { i = i >= iTo ? i - n : i > iFrom ? iFrom : i; };
    Shift(l.iQueuedBeforeStart);
    Shift(l.iQueuedBeforeEnd);
    q.SetReadPosition(iFrom);
}

void MessageManager::ToVariable(const CommandBuffer::Value& v, AIVariable& o) const
{
    if (v.IsNumber())
    {
        o.SetNumberValue(v.GetNumber());
        return;
    }
    switch (v.iTag)
    {
    case CommandBuffer::kTagBoolean:
        o.SetBooleanValue(v.bBoolean);
        break;
    case CommandBuffer::kTagString:
        o.SetStringValue(v.pString, v.iStringLength);
        break;
    case CommandBuffer::kTagObject:
    {
        // The variable gets identifiers, not an address, so an object destroyed since the sending
        // is not reached through a stale pointer.
        uint32 iSceneID, iObjectID;
        UnpackObjectIDs(v.pObject, iSceneID, iObjectID);
        o.SetObjectValue(iSceneID, iObjectID);
        break;
    }
    default:
        o.SetType(AIVariable::kTypeNil);
        break;
    }
}

// Offers the record at the read position to the flush callback, then finds the receiver, copies
// out what the handler needs and calls it. bQueuedBefore tells that the record lies in the level's
// range; bRemove takes it out of the queue instead of leaving it to the flush.
void MessageManager::DeliverRecord(int16 iLevel, bool bQueuedBefore, bool bRemove)
{
    CommandBuffer& q = oImmediateQueue;
    FlushLevel& l = aLevels[iLevel];
    const uint32 iAt = q.GetReadPosition();
    // Only a flush callback that mishandled the queue leaves bytes that do
    // not frame as records.
    auto DropFrom = [&]()
    {
        Log::ErrorF(Log::kCategoryScripting,
                    "Unreadable AI message at byte %u of the queue, the rest dropped", iAt);
        // Cuts the queue at the bad record and pulls the range back with it, so the loops of the
        // flush end.
        q.SetDataSize(iAt);
        if (l.iQueuedBeforeEnd > iAt) l.iQueuedBeforeEnd = iAt;
        if (l.iQueuedBeforeStart > iAt) l.iQueuedBeforeStart = iAt;
    };
    Record r;
    RecordCheck e = ReadRecordHead(q, iAt, r);
    if (e == kRecordTruncated) return DropFrom();
    // The first bounce of this record is to go right after it, not after the bounces of the record
    // before.
    iBounceInsertOffset = 0;
    // Moved on before any handler runs, as PlaceImmediateRecord shifts the range only for inserts
    // at or before its start.
    if (bQueuedBefore) l.iQueuedBeforeStart = r.iEnd;

    if (pFlushCallback && e == kRecordGood)
    {
        const uint32 iResets = iResetCount;
        // True means that the callback has dealt with the record, and no AI instance is called for
        // it.
        if (pFlushCallback(q, pFlushUserData))
        {
            // After a reset the offsets held here are stale, and the emptied queue must be left as
            // it is.
            if (iResets != iResetCount) return;
            uint32 iAfter = q.GetReadPosition();
            // The callback may consume several records by moving the read position. If it did not
            // move forward, or moved past the end, this record alone counts as consumed, so the
            // flush always advances.
            if (iAfter <= iAt || iAfter > q.GetSize()) iAfter = r.iEnd <= q.GetSize() ? r.iEnd : q.GetSize();
            q.SetReadPosition(iAfter);
            if (bQueuedBefore && iAfter > l.iQueuedBeforeStart)
                l.iQueuedBeforeStart = iAfter < l.iQueuedBeforeEnd ? iAfter : l.iQueuedBeforeEnd;
            if (bRemove) RemoveDelivered(l, iAt, iAfter);
            return;
        }
        // The same holds for a callback that resets the queue and then declines the record.
        if (iResets != iResetCount) return;
        // The callback may have moved the read position; the record is read
        // again from its start.
        q.SetReadPosition(iAt);
        e = ReadRecordHead(q, iAt, r);
        if (e == kRecordTruncated) return DropFrom();
    }

    // A nested flush starts after this record.
    q.SetReadPosition(r.iEnd);
    uint32 iArgument = r.iArgumentsOffset;
    CommandBuffer::Value oName;
    AIInstance* pInstance = nullptr;
    // The first argument names the handler, state or variable. The length includes the terminator,
    // so 1 would be an empty name, and the upper bound is the room in aNames. A record failing
    // this, or a malformed one, finds no receiver and is skipped.
    if (e == kRecordGood && r.iArgumentCount > 0 && q.ReadValueAt(iArgument, r.iEnd, oName) &&
        oName.iTag == CommandBuffer::kTagString && oName.iStringLength > 1 &&
        oName.iStringLength <= kNameStorageSize)
    {
        const ConstString oModel(r.pModelName, r.iModelNameLength);
        const uint8 iSort = SortOf(r.iKind);
        if (iSort == kSortObject)
            pInstance = GetObjectAIInstance(r.iSceneID, r.iTargetID, oModel);
        else if (iSort == kSortUser)
            pInstance = GetPlayerAIInstance(r.iTargetID, oModel);
    }
    // No receiver is an ordinary case, for instance an object destroyed meanwhile, so the record
    // is passed over without a log entry.
    if (!pInstance)
    {
        if (bRemove) RemoveDelivered(l, iAt, r.iEnd);
        return;
    }

    // The name and the arguments are copied out, as handlers may change the
    // queue; this level's storage keeps them while nested flushes run.
    char* pName = aNames[iLevel];
    memcpy(pName, oName.pString, oName.iStringLength);
    const ConstString oNameView(pName, oName.iStringLength);
    AIVariable* pArguments = aArguments[iLevel];
    uint32 n = 0;
    const uint8 iAction = r.iKind;
    if (iAction == kAIMessageTypeObjectEvent || iAction == kAIMessageTypeUserEvent)
    {
        CommandBuffer::Value v;
        // The name was the first argument and is already read: a count of 3 leaves two values and
        // ends with n at 2.
        while (n + 1u < r.iArgumentCount && q.ReadValueAt(iArgument, r.iEnd, v))
            ToVariable(v, pArguments[n++]);
    }
    else if (iAction == kAIMessageTypeObjectVariable || iAction == kAIMessageTypeUserVariable)
    {
        CommandBuffer::Value v;
        // A variable takes the one value after the name; further arguments are not read.
        if (r.iArgumentCount >= 2 && q.ReadValueAt(iArgument, r.iEnd, v)) ToVariable(v, pArguments[n++]);
    }
    // Done before the call, so that a nested flush started by the handler finds the read position
    // at the next record. Offsets in r are stale afterwards.
    if (bRemove) RemoveDelivered(l, iAt, r.iEnd);

    switch (iAction)
    {
    case kAIMessageTypeObjectEvent:
    case kAIMessageTypeUserEvent:
        // The handler may send, flush or reset. After the call only this level's argument storage
        // is touched, not the queue or r.
        pInstance->CallHandler(oNameView, (uint8)n, pArguments);
        break;
    case kAIMessageTypeObjectState:
    case kAIMessageTypeUserState:
        pInstance->CallState(oNameView);
        break;
    case kAIMessageTypeObjectVariable:
    case kAIMessageTypeUserVariable:
        if (n == 1)
        {
            AIVariable* pVariable = pInstance->GetVariable(oNameView);
            // A name that the instance has no variable for is ignored; the message does not create
            // one.
            if (pVariable) *pVariable = pArguments[0];
        }
        break;
    default:
        break;
    }
    // The storage serves the next record at this level, so it is left without old values.
    for (uint32 i = 0; i < n; i++) pArguments[i].SetType(AIVariable::kTypeNil);
}

//------------------------------------------------------------------------------
// References
//------------------------------------------------------------------------------
template <typename F>
void MessageManager::ForEachQueuedRecord(F f)
{
    // Waiting late records are merged first, so that the two queues visited below hold all pending
    // messages.
    SortInLateRecords();
    for (uint32 iQueue = 0; iQueue < 2; iQueue++)
    {
        CommandBuffer& q = iQueue == 0 ? oImmediateQueue : oDelayedQueue;
        const uint32 iSkip = iQueue == 0 ? 0 : kDelayBytes;
        // Starts at the read position, so records already delivered are not visited.
        uint32 iAt = q.GetReadPosition();
        while (iAt < q.GetSize())
        {
            Record r;
            if (q.GetSize() - iAt < iSkip || ReadRecordHead(q, iAt + iSkip, r) == kRecordTruncated) break;
            // The callee may overwrite fields but must not change sizes, as r.iEnd leads to the
            // next record.
            f(q, r);
            iAt = r.iEnd;
        }
    }
}

void MessageManager::ChangePlayerIDReferences(uint32 iOldID, uint32 iNewID)
{
    ForEachQueuedRecord(
        [&](CommandBuffer& q, const Record& r)
        {
            if (SortOf(r.iKind) == kSortObject || r.iTargetID != iOldID) return;
            // The low byte goes first, as in the rest of the record. The field keeps its four
            // bytes, so no offset moves.
            const uint8 a[4] = {(uint8)iNewID, (uint8)(iNewID >> 8), (uint8)(iNewID >> 16),
                                (uint8)(iNewID >> 24)};
            q.WriteDataAt(4, a, r.iTargetOffset);
        });
}

void MessageManager::InvalidateObjectReferences(const Object* pObject)
{
    if (!pObject) return;
    uint32 iSceneID = 0, iObjectID = 0;
    const bool bKnown = pOwner != nullptr;
    // Without an owner the identifiers are unknown and no record is changed.
    if (bKnown) pOwner->GetObjectIDs(pObject, iSceneID, iObjectID);
    // Records aimed at an object without a scene were built with scene 0.
    ForEachQueuedRecord(
        [&](CommandBuffer& q, const Record& r)
        {
            static const uint8 aZeros[CommandBuffer::kPointerSize] = {};
            if (bKnown && iObjectID != 0 && SortOf(r.iKind) == kSortObject && r.iSceneID == iSceneID &&
                r.iTargetID == iObjectID)
            {
                // The record stays in its place with its size unchanged, but target 0 finds no
                // receiver on delivery.
                q.WriteDataAt(4, aZeros, r.iSceneOffset);
                q.WriteDataAt(4, aZeros, r.iTargetOffset);
            }
            uint32 iAt = r.iArgumentsOffset;
            CommandBuffer::Value v;
            for (uint32 i = 0; i < r.iArgumentCount && q.ReadValueAt(iAt, r.iEnd, v); i++)
            {
                // The read has moved iAt past the value, whose last bytes are the reference, so
                // the field starts kPointerSize before it. Identifier 0 is excluded, as it belongs
                // to arguments that hold no object.
                if (v.iTag == CommandBuffer::kTagObject && bKnown && iObjectID != 0 &&
                    v.pObject == PackObjectIDs(iSceneID, iObjectID))
                    q.WriteDataAt(CommandBuffer::kPointerSize, aZeros, iAt - CommandBuffer::kPointerSize);
            }
        });
}

// Moves the records aimed at objects out of both queues into oOut as delayed entries, which
// RestoreObjectAIMessages takes back. Records for other targets stay, closed up in their order.
bool MessageManager::BackupObjectAIMessages(CommandBuffer& oOut)
{
    oOut.Empty();
    oOut.SetReadPosition(0);
    // Moving records would invalidate the offsets the running flushes hold.
    if (iFlags & kFlagFlushing) return false;
    SortInLateRecords();
    for (uint32 iQueue = 0; iQueue < 2; iQueue++)
    {
        CommandBuffer& q = iQueue == 0 ? oImmediateQueue : oDelayedQueue;
        const uint32 iSkip = iQueue == 0 ? 0 : kDelayBytes;
        uint32 iRead = q.GetReadPosition(), iWrite = iRead;
        float fLast = 0.0f;
        while (iRead < q.GetSize())
        {
            Record r;
            if (q.GetSize() - iRead < iSkip || ReadRecordHead(q, iRead + iSkip, r) == kRecordTruncated) break;
            const uint32 iEntrySize = r.iEnd - iRead;
            if (SortOf(r.iKind) == kSortObject)
            {
                const uint32 iSizeBefore = oOut.GetSize();
                // A delayed entry already begins with its due time; an immediate record gets a
                // time of 0 put in front, giving both the same form.
                const bool bMoved =
                    (iSkip || oOut.Write_float(0.0f)) && oOut.AddData(iEntrySize, q.GetData() + iRead);
                if (bMoved)
                {
                    iRead = r.iEnd;
                    continue;
                }
                // The record did not fit into the backup. The partial copy is cut off and the
                // record is kept in its queue by the lines below.
                oOut.SetDataSize(iSizeBefore);
            }
            // The entry begins with its due time, and the entries are sorted, so the last one kept
            // supplies the latest time.
            if (iQueue == 1) memcpy(&fLast, q.GetData() + iRead, 4);
            if (iWrite != iRead) memmove(q.GetData() + iWrite, q.GetData() + iRead, iEntrySize);
            iWrite += iEntrySize;
            iRead = r.iEnd;
        }
        // Bytes that do not frame as records are kept too, moved down behind the records that
        // stayed.
        if (iRead < q.GetSize() && iWrite != iRead)
        {
            memmove(q.GetData() + iWrite, q.GetData() + iRead, q.GetSize() - iRead);
        }
        // The kept records plus that remainder, which is 0 when all was read: 60 bytes kept of 100
        // leave a size of 60.
        q.SetDataSize(iWrite + (q.GetSize() - iRead));
        // The latest due time is that of the last record kept.
        if (iQueue == 1) fLatestDueTime = fLast > 0.0f ? fLast : 0.0f;
    }
    return true;
}

// Places each entry through PlaceDelayedRecord with the time it had left, so the delays go on from
// the moment of the restore. Former immediate records have time 0 and leave at the next update
// that passes time.
bool MessageManager::RestoreObjectAIMessages(CommandBuffer& oIn)
{
    bool bAllPlaced = true;
    uint32 iAt = 0;
    while (iAt < oIn.GetSize())
    {
        uint32 iBits, iRecord = iAt, iObjects;
        Record r;
        if (!oIn.ReadUIntAt(iRecord, oIn.GetSize(), kDelayBytes, iBits))
        {
            Log::ErrorF(Log::kCategoryScripting, "AI message backup cut at byte %u, the rest dropped", iAt);
            bAllPlaced = false;
            break;
        }
        // A backup holds the queue's own bytes, with object references at full width, not the
        // stored form.
        const RecordCheck e = CheckRecord(oIn, iRecord, CommandBuffer::kPointerSize, r, iObjects);
        if (e == kRecordTruncated)
        {
            bAllPlaced = false;
            break;
        }
        float fDelay;
        memcpy(&fDelay, &iBits, 4);
        // A record that is malformed or finds no room is left out and the following ones are still
        // placed; the result is then false.
        if (e != kRecordGood || !PlaceDelayedRecord(oIn.GetData() + iAt, r.iEnd - iAt, fDelay))
            bAllPlaced = false;
        iAt = r.iEnd;
    }
    // The backup is used up even after a failure, so a second restore from it adds nothing twice.
    oIn.Empty();
    oIn.SetReadPosition(0);
    return bAllPlaced;
}

} // namespace EngineCore
} // namespace Torvane
