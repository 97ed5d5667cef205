//------------------------------------------------------------------------------
// The AI messages of one game: events (handler calls), state changes and
// variable assignments, each aimed at one AI model instance of an object or
// a user, delivered at the next flush (immediate) or once a delay has run
// out (delayed).
//
// Messages are records in command buffers, so that the network and the game
// manager can hand them over as bytes:
//   size     uint16  bytes that follow this field
//   kind     uint8   AIMessageType
//   scene    uint32  object kinds only: the object's scene (0 for none)
//   target   uint32  object, user or scene identifier
//   model    uint32 L, then L bytes with the terminator
//   count    uint8   N
//   N typed values (CommandBuffer): an event's first is the handler name, a
//   state change's the state name, an assignment's the variable name and
//   then the value.
// A delayed record is a float (seconds until due) and such a record. Object
// references are pointer-sized here and hold the object's identifiers (its
// scene's in the low word, its own in the high word), never its address, so
// that an object gone before delivery arrives as no object. Records that
// come from the host or a peer carry them 4 bytes wide (as no object) and are
// checked against their buffer's end before they join the queue.
//
// A flush delivers every record queued before it began, and at most the
// bounce limit of those queued while it runs; the rest wait for the next
// flush. Handlers may send, post and flush again, up to 8 flushes deep.
// Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/ConstString.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance;
class GamePlayer;
class Object;
class Scene;

class MessageManager
{
public:
    enum AIMessageType : uint8
    {
        kAIMessageTypeObjectEvent = 1,
        kAIMessageTypeObjectState = 2,
        kAIMessageTypeObjectVariable = 4,
        kAIMessageTypeUserEvent = 17,
        kAIMessageTypeUserState = 18,
        kAIMessageTypeUserVariable = 20,
        // Never delivered by the flush: the flush callback forwards it.
        kAIMessageTypeSceneEvent = 34,
    };

    static const uint32 kMaxArgumentCount = 255;
    static const int16 kMaxNestingLevel = 8;
    // Handler and state names hold at most one less, for the terminator.
    static const uint32 kNameStorageSize = 255;
    static const uint32 kDefaultBounceLimit = 512;
    static const uint32 kQueueReserve = 8192;
    static const uint32 kStagingReserve = 128;

    // Offered each record before delivery, the queue's read position at its
    // start. True: the callback consumed the record and left the read
    // position after it. It must not send messages itself.
    typedef bool (*FlushCallback)(CommandBuffer& oQueue, void* pUserData);

    // What the manager needs of the game that owns it.
    class Owner
    {
    public:
        virtual ~Owner() {}
        // Null when no game is current; otherwise the current game's object of
        // that identifier in that scene (0: its runtime objects), provided it
        // counts as active and has an AI controller: that controller's
        // instance of the named model, or null.
        virtual AIInstance* FindObjectAIInstance(uint32 iSceneID, uint32 iObjectID,
                                                 const ConstString& oModelName) = 0;
        // The current game's user of that identifier: its AI controller's
        // instance of the named model, or null.
        virtual AIInstance* FindPlayerAIInstance(uint32 iUserID, const ConstString& oModelName) = 0;
        // The object's identifier and its scene's; false, with scene 0, when
        // it has no scene.
        virtual bool GetObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID) = 0;
        virtual uint32 GetPlayerID(const GamePlayer* pPlayer) = 0;
        virtual uint32 GetSceneID(const Scene* pScene) = 0;
    };

    explicit MessageManager(Owner* pOwner = nullptr);
    ~MessageManager() {}

    //--------------------------------------------------------------------------
    // Sending
    //--------------------------------------------------------------------------
    // Stages one argument of the next message; false (with a warning) past
    // kMaxArgumentCount.
    bool PushMessageArgument(bool b);
    bool PushMessageArgument(float f);
    bool PushMessageArgument(const char* pText);
    bool PushMessageArgument(const Object* pObject);

    // Queue a message with the staged arguments, which are cleared whatever
    // the result. The kind must aim at the target's sort (object kinds below
    // 16, user kinds with bit 16, the scene event); false, with an error,
    // otherwise or when the record would pass 65,535 bytes.
    bool SendAIMessage(const Object* pTarget, const char* pModelName, AIMessageType eKind);
    bool SendAIMessage(const GamePlayer* pTarget, const char* pModelName, AIMessageType eKind);
    bool SendAIMessage(const Scene* pTarget, const char* pModelName, AIMessageType eKind);
    bool PostAIMessage(const Object* pTarget, const char* pModelName, AIMessageType eKind, float fDelay);
    bool PostAIMessage(const GamePlayer* pTarget, const char* pModelName, AIMessageType eKind, float fDelay);
    bool PostAIMessage(const Scene* pTarget, const char* pModelName, AIMessageType eKind, float fDelay);

    // Appends the records of a buffer that came from the host or a peer (its
    // read position is not used). A record that runs past the buffer's end,
    // or whose content disagrees with its size, is refused with an error;
    // false when any was.
    bool SendAIMessageBuffer(const CommandBuffer& oRecords);

    //--------------------------------------------------------------------------
    // Delivery
    //--------------------------------------------------------------------------
    // Counts the delayed messages down and queues those that fall due.
    bool UpdateAIPendingMessages(float fElapsed);
    // False when refused for depth.
    bool FlushAIMessages();
    // Drops every queued and staged message.
    void Reset();

    //--------------------------------------------------------------------------
    // Paused scenes and changed references
    //--------------------------------------------------------------------------
    // Moves the object messages out into oOut (a float delay, then the
    // record, each); false, moving nothing, during a flush.
    bool BackupObjectAIMessages(CommandBuffer& oOut);
    // Queues the entries of such a buffer by their delays and empties it.
    bool RestoreObjectAIMessages(CommandBuffer& oIn);
    void ChangePlayerIDReferences(uint32 iOldID, uint32 iNewID);
    // Messages aimed at the object find nothing at delivery, and arguments
    // referring to it become no object.
    void InvalidateObjectReferences(const Object* pObject);

    //--------------------------------------------------------------------------
    // Settings
    //--------------------------------------------------------------------------
    void SetMaxMessageBouncePerFrame(uint32 iLimit) { iBounceLimit = iLimit; }
    void SetPrioritizeEventBounces(bool b);
    void SetAIMessageFlushCallback(FlushCallback pCallback, void* pUserData);
    // What is installed, so that an observer can pass records on to it.
    FlushCallback GetAIMessageFlushCallback() const { return pFlushCallback; }
    void* GetAIMessageFlushUserData() const { return pFlushUserData; }

    // Enabled instances only.
    AIInstance* GetObjectAIInstance(uint32 iSceneID, uint32 iObjectID, const ConstString& oModelName) const;
    AIInstance* GetPlayerAIInstance(uint32 iUserID, const ConstString& oModelName) const;

    const CommandBuffer& GetImmediateQueue() const { return oImmediateQueue; }
    const CommandBuffer& GetDelayedQueue()
    {
        SortInLateRecords();
        return oDelayedQueue;
    }

    // Appends the record at iOffset of a queue in the form that goes to a
    // file or a peer (object references 4 bytes of 0); false when no whole
    // record is there.
    static bool ExportAIMessageRecord(const CommandBuffer& oQueue, uint32 iOffset, CommandBuffer& oOut);

private:
    enum Flag : uint8
    {
        kFlagFlushing = 1,
        kFlagPrioritizeBounces = 2,
    };

    // Where one running flush stands. Records queued before it began lie in
    // [iQueuedBeforeStart, iQueuedBeforeEnd): bounces placed ahead of them
    // move the range.
    struct FlushLevel
    {
        uint32 iStart = 0;
        uint32 iQueuedBeforeStart = 0;
        uint32 iQueuedBeforeEnd = 0;
    };

    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    bool StageArgument(const CommandBuffer::Value& oValue);
    bool QueueMessage(uint8 iKind, uint32 iSceneID, uint32 iTargetID, const char* pModelName, bool bDelayed,
                      float fDelay);
    bool CheckTarget(uint8 iKind, uint8 iSort);
    void ObjectIDs(const Object* pObject, uint32& iSceneID, uint32& iObjectID) const;
    bool PlaceImmediateRecord(const uint8* pRecord, uint32 iSize);
    // pEntry: the float delay, then the record.
    bool PlaceDelayedRecord(const uint8* pEntry, uint32 iSize, float fDelay);
    // Puts the records waiting in oDelayedLate into the delayed queue, each
    // where PlaceDelayedRecord would have put it.
    void SortInLateRecords();
    bool InsertDelayedRecord(const uint8* pEntry, uint32 iSize, float fDelay);
    void DeliverRecord(int16 iLevel, bool bQueuedBefore, bool bRemove);
    void RemoveDelivered(FlushLevel& oLevel, uint32 iFrom, uint32 iTo);
    void ToVariable(const CommandBuffer::Value& oValue, AIVariable& oVariable) const;
    // Calls f(queue, record) on every record from the read position of the
    // immediate queue, then of the delayed queue.
    template <typename F>
    void ForEachQueuedRecord(F f);

    CommandBuffer oImmediateQueue;
    CommandBuffer oDelayedQueue;
    // Delayed records due before the queue's latest due time, in the order
    // they were posted: sorted in all at once before the queue is next read.
    CommandBuffer oDelayedLate;
    CommandBuffer oArguments;
    CommandBuffer oHeader;
    uint32 iBounceLimit;
    AIVariable aArguments[kMaxNestingLevel][kMaxArgumentCount];
    char aNames[kMaxNestingLevel][kNameStorageSize];
    float fLatestDueTime;
    uint8 iStagedCount;
    uint8 iFlags;
    int16 iNestingLevel;
    uint32 iBounceInsertOffset;
    FlushCallback pFlushCallback;
    void* pFlushUserData;

    Owner* pOwner;
    FlushLevel aLevels[kMaxNestingLevel];
    // Raised by Reset, so that a delivery under way sees its record gone.
    uint32 iResetCount;
};

} // namespace EngineCore
} // namespace Torvane
