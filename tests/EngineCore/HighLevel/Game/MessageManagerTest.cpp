/*
 * Exercises a message manager through queuing, delivery, dropping and the byte form of its
 * records, with a fake owner for the lookups and recording instances as receivers. A test stages
 * arguments with PushMessageArgument, the handler, state or variable name first, and SendAIMessage
 * or PostAIMessage then turns them into a record in the immediate or the delayed queue. A delayed
 * record needs UpdateAIPendingMessages to make it due and then FlushAIMessages to deliver it, in
 * that order. The instances write to one journal, which shows the order across targets, and keep
 * their own calls with arguments. Records in the host's form enter through SendAIMessageBuffer and
 * leave through ExportAIMessageRecord.
 */
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include "EngineCore/HighLevel/Game/MessageTestDoubles.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

using namespace Torvane::EngineCore;
using QelTest::AIMessages::Call;
using QelTest::AIMessages::FakeOwner;
using QelTest::AIMessages::LogCapture;
using QelTest::AIMessages::RecordingInstance;

namespace
{

typedef std::vector<std::string> Strings;

const MessageManager::AIMessageType kObjectEvent = MessageManager::kAIMessageTypeObjectEvent;
const MessageManager::AIMessageType kUserEvent = MessageManager::kAIMessageTypeUserEvent;

// The stored length counts the terminating zero: "text" gives 5 and an empty string gives 1, while
// a null pointer gives 0.
CommandBuffer::Value StringValue(const char* p)
{
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagString;
    v.pString = p;
    v.iStringLength = p ? (uint32)strlen(p) + 1 : 0;
    return v;
}

// A user event as the host and peers send it: object references 4 bytes.
void AppendHostEvent(CommandBuffer& o, uint32 iUserID, const char* pModel, const char* pHandler,
                     const std::vector<CommandBuffer::Value>& aArguments = {})
{
    // The arguments go into a buffer of their own first, because the record's size field stands
    // ahead of them and needs their total length.
    CommandBuffer oArguments;
    oArguments.Write_value(StringValue(pHandler), CommandBuffer::kStoredPointerSize);
    for (const auto& v : aArguments) oArguments.Write_value(v, CommandBuffer::kStoredPointerSize);
    // The size leaves out its own two bytes. The 11 covers the kind (1), the user ID (4), the
    // argument count (1) and the five bytes a string takes beyond its characters.
    o.Write_uint16((uint32)strlen(pModel) + 11 + oArguments.GetSize());
    o.Write_uint8(17);
    o.Write_uint32(iUserID);
    o.Write_string(pModel);
    // The handler name travels as the first argument, so an event without further arguments still
    // has a count of 1.
    o.Write_uint8((uint32)aArguments.size() + 1);
    o.AddData(oArguments.GetSize(), oArguments.GetData());
}

// One object with an instance of "Model" (scene 3, object 41, "A") and one
// user (7, "B"), both writing to one journal.
class MessageManagerTest : public testing::Test
{
protected:
    MessageManagerTest() : oA("A", &aJournal), oB("B", &aJournal)
    {
        pObject = oOwner.AddObject(3, 41);
        // An instance is found by scene, object and model name together. Tests that want a miss
        // change one of these.
        oOwner.PlaceObjectInstance(3, 41, "Model", &oA);
        pPlayer = oOwner.AddPlayer(7);
        oOwner.PlacePlayerInstance(7, "Model", &oB);
    }

    // The name is pushed last before the send, so anything staged earlier would take its place as
    // the first argument. Tests that pass arguments therefore push name and arguments by hand.
    bool SendEvent(const Object* pTarget, const char* pHandler)
    {
        oManager.PushMessageArgument(pHandler);
        return oManager.SendAIMessage(pTarget, "Model", kObjectEvent);
    }
    // The target's type picks this overload and with it the user kind, as the manager refuses a
    // kind that does not suit its target.
    bool SendEvent(const GamePlayer* pTarget, const char* pHandler)
    {
        oManager.PushMessageArgument(pHandler);
        return oManager.SendAIMessage(pTarget, "Model", kUserEvent);
    }
    // Compares whole journal lines, so "B handler ping" does not match a line that merely contains
    // it.
    uint32 CountInJournal(const std::string& s) const
    {
        return (uint32)std::count(aJournal.begin(), aJournal.end(), s);
    }

    // Declaration order matters here: the manager is built with the owner's address and the
    // instances with the journal's, so both must come before their users. Destruction then runs
    // the other way round.
    FakeOwner oOwner;
    MessageManager oManager{&oOwner};
    Strings aJournal;
    RecordingInstance oA;
    RecordingInstance oB;
    const Object* pObject;
    const GamePlayer* pPlayer;
};

} // namespace

//------------------------------------------------------------------------------
// Records
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, RecordsFollowTheTable)
{
    oManager.PushMessageArgument("onHit");
    oManager.PushMessageArgument(true);
    oManager.PushMessageArgument(2.0f);
    oManager.PushMessageArgument(pObject);
    // Sending takes the staged arguments with it, so the next push starts a new message with its
    // own name.
    ASSERT_TRUE(oManager.SendAIMessage(pObject, "Model", kObjectEvent));
    oManager.PushMessageArgument("onHit");
    ASSERT_TRUE(oManager.SendAIMessage(pPlayer, "Model", kUserEvent));
    oManager.PushMessageArgument("go");
    ASSERT_TRUE(oManager.PostAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectState, 1.5f));

    // In bytes: "onHit" is a tag plus 5 characters plus 5, so 11; the boolean is a tag and a byte;
    // the number a tag and a 4-byte float; the object a tag and a slot of pointer width. With
    // 8-byte pointers the two identifiers fill that slot and the sum is 27.
    const uint32 iArgumentBytes = 11 + 2 + 5 + 1 + (uint32)sizeof(void*);
    CommandBuffer oExpected;
    // An object record's head is 15 bytes plus the model name: kind 1, scene 4, object 4, string
    // overhead 5 and count 1. With 27 bytes of arguments the field holds 47.
    oExpected.Write_uint16(5 + 15 + iArgumentBytes);
    oExpected.Write_uint8(1);
    oExpected.Write_uint32(3);
    oExpected.Write_uint32(41);
    oExpected.Write_string("Model");
    oExpected.Write_uint8(4);
    oExpected.Write_uint8(9);
    oExpected.Write_string("onHit");
    oExpected.Write_uint8(1);
    oExpected.Write_uint8(1);
    oExpected.Write_uint8(8);
    oExpected.Write_float(2.0f);
    oExpected.Write_uint8(10);
    oExpected.Write_uint32(3); // the object's identifiers, not its address
    oExpected.Write_uint32(41);
    // A user record has one identifier where an object record has two, so its head is 11 bytes
    // instead of 15 and the field holds 27.
    oExpected.Write_uint16(5 + 11 + 11);
    oExpected.Write_uint8(17);
    oExpected.Write_uint32(7);
    oExpected.Write_string("Model");
    oExpected.Write_uint8(1);
    oExpected.Write_uint8(9);
    oExpected.Write_string("onHit");
    const CommandBuffer& q = oManager.GetImmediateQueue();
    // The sizes must agree before the bytes are compared, since memcmp reads q.GetSize() bytes
    // from both buffers.
    ASSERT_EQ(oExpected.GetSize(), q.GetSize());
    EXPECT_EQ(0, memcmp(oExpected.GetData(), q.GetData(), q.GetSize()));

    oExpected.Empty();
    // A delayed record is an immediate one with its delay in front. The float is not counted in
    // the size field: 5 + 15 + 8 = 28 covers the state record alone.
    oExpected.Write_float(1.5f);
    oExpected.Write_uint16(5 + 15 + 8);
    oExpected.Write_uint8(2);
    oExpected.Write_uint32(3);
    oExpected.Write_uint32(41);
    oExpected.Write_string("Model");
    oExpected.Write_uint8(1);
    oExpected.Write_uint8(9);
    oExpected.Write_string("go");
    const CommandBuffer& d = oManager.GetDelayedQueue();
    ASSERT_EQ(oExpected.GetSize(), d.GetSize());
    EXPECT_EQ(0, memcmp(oExpected.GetData(), d.GetData(), d.GetSize()));
}

TEST_F(MessageManagerTest, WrongTargetsAndOversizedMessagesAreRefused)
{
    LogCapture oLog;
    const Scene* pScene = oOwner.AddScene(3);
    oManager.PushMessageArgument("x");
    // "x" is staged once for three sends. The first refusal already clears it, and the other two
    // are refused for their target with nothing staged.
    EXPECT_FALSE(oManager.SendAIMessage(pPlayer, "Model", kObjectEvent));
    EXPECT_FALSE(oManager.SendAIMessage(pObject, "Model", kUserEvent));
    EXPECT_FALSE(oManager.SendAIMessage(pScene, "Model", kUserEvent));
    EXPECT_EQ(3, oLog.Count("wrong sort of target"));

    // A record whose size field cannot hold its length.
    std::string sLong(70000, 'x');
    // The size field has 16 bits and so ends at 65535, which 70000 characters exceed. The message
    // is refused as a whole and nothing of it stays in the queue.
    oManager.PushMessageArgument(sLong.c_str());
    EXPECT_FALSE(oManager.SendAIMessage(pObject, "Model", kObjectEvent));
    EXPECT_EQ(1, oLog.Count("too large"));
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());

    // The staging was cleared each time: the next message has its own arguments only.
    EXPECT_TRUE(SendEvent(pObject, "onNext"));
    oManager.FlushAIMessages();
    ASSERT_EQ(1u, oA.aCalls.size());
    EXPECT_EQ("onNext", oA.aCalls[0].sName);
    EXPECT_TRUE(oA.aCalls[0].aArguments.empty());
}

//------------------------------------------------------------------------------
// Delivery
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, ArgumentsArriveAsScriptValues)
{
    // An identifier with its top bit set must stay unsigned on the way: 0x80000009 comes out as
    // 2147483657 below, not as a negative number.
    const Object* pRuntime = oOwner.AddObject(0, 0x80000009u, false);
    oManager.PushMessageArgument("onLocal");
    oManager.PushMessageArgument(false);
    oManager.PushMessageArgument(-1.5f);
    oManager.PushMessageArgument("");
    // The cast picks the string form of a null argument, as the one for the object does further
    // down. A null string arrives as an empty string and a null object as object 0/0, so neither
    // shifts the arguments after it.
    oManager.PushMessageArgument(static_cast<const char*>(nullptr));
    oManager.PushMessageArgument(pObject);
    oManager.PushMessageArgument(pRuntime);
    oManager.PushMessageArgument(static_cast<const Object*>(nullptr));
    oManager.SendAIMessage(pObject, "Model", kObjectEvent);

    // Every tag as the host may send it; the object reference from outside
    // is no object.
    CommandBuffer oHost;
    std::vector<CommandBuffer::Value> aValues;
    // Tags 1 to 7 with values that show width and sign: 200 would turn negative in a signed byte
    // and 60000 in a signed 16-bit field, while -300 and -70000 need more than 8 and 16 bits.
    const struct
    {
        uint8 iTag;
        int64 iValue;
    } aIntegers[] = {{1, 1}, {2, -5}, {3, 200}, {4, -300}, {5, 60000}, {6, -70000}, {7, 16777216}};
    for (const auto& c : aIntegers)
    {
        CommandBuffer::Value v;
        v.iTag = c.iTag;
        v.iInteger = c.iValue;
        // Tag 1 is a boolean and arrives as "true". Filling both fields lets one loop build all
        // seven values.
        v.bBoolean = c.iValue != 0;
        aValues.push_back(v);
    }
    CommandBuffer::Value v;
    v.iTag = CommandBuffer::kTagFloat;
    v.fNumber = 0.25f;
    aValues.push_back(v);
    aValues.push_back(StringValue("text"));
    // A fresh value keeps the string and number set for earlier arguments out of the next one.
    v = CommandBuffer::Value();
    v.iTag = CommandBuffer::kTagObject;
    v.pObject = pObject;
    aValues.push_back(v);
    v = CommandBuffer::Value();
    // Tag 12 arrives as nil and still takes up its place in the argument list.
    v.iTag = 12;
    aValues.push_back(v);
    AppendHostEvent(oHost, 7, "Model", "onHost", aValues);
    ASSERT_TRUE(oManager.SendAIMessageBuffer(oHost));

    oManager.FlushAIMessages();
    ASSERT_EQ(1u, oA.aCalls.size());
    EXPECT_EQ((Strings{"false", "-1.5", "''", "''", "object 3/41", "object 0/2147483657", "object 0/0"}),
              oA.aCalls[0].aArguments);
    ASSERT_EQ(1u, oB.aCalls.size());
    EXPECT_EQ("onHost", oB.aCalls[0].sName);
    // Numbers are shown with six significant digits, so 16777216 reads 1.67772e+07 while -70000
    // still fits in full.
    EXPECT_EQ((Strings{"true", "-5", "200", "-300", "60000", "-70000", "1.67772e+07", "0.25", "'text'",
                       "object 0/0", "nil"}),
              oB.aCalls[0].aArguments);
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
}

TEST_F(MessageManagerTest, StateChangesAndAssignments)
{
    // An assignment takes effect on variables the instance already has, so both are created here.
    // "title" starts as a number so that the string sent later also has to change its type.
    oA.oVariables["speed"].SetNumberValue(1.0f);
    oB.oVariables["title"].SetNumberValue(1.0f);
    oManager.PushMessageArgument("Running");
    oManager.SendAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectState);
    oManager.PushMessageArgument("speed");
    oManager.PushMessageArgument(12.0f);
    oManager.SendAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectVariable);
    // The instance has no variable of this name. The assignment is dropped without a journal line,
    // and the messages queued after it are delivered as usual.
    oManager.PushMessageArgument("missing");
    oManager.PushMessageArgument(true);
    oManager.SendAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectVariable);
    oManager.PushMessageArgument("title");
    oManager.PushMessageArgument("Champion");
    oManager.SendAIMessage(pPlayer, "Model", MessageManager::kAIMessageTypeUserVariable);
    oManager.PushMessageArgument("Idle");
    oManager.SendAIMessage(pPlayer, "Model", MessageManager::kAIMessageTypeUserState);
    oManager.FlushAIMessages();

    EXPECT_EQ((Strings{"A state Running", "A set speed", "B set title", "B state Idle"}), aJournal);
    EXPECT_EQ(12.0f, oA.oVariables["speed"].GetNumberValue());
    EXPECT_EQ(1u, oA.oVariables.count("speed"));
    EXPECT_STREQ("Champion", oB.oVariables["title"].GetStringValue()) << "the value brings its type";
}

TEST_F(MessageManagerTest, MessagesWithoutAnEnabledTargetAreDropped)
{
    LogCapture oLog;
    RecordingInstance oDisabled("D", &aJournal);
    // The owner does find this instance, so being disabled is the one thing that keeps the message
    // from it.
    oDisabled.Enable(false);
    oOwner.PlaceObjectInstance(3, 50, "Model", &oDisabled);
    oOwner.PlaceObjectInstance(0, 0, "Model", &oA); // object 0 is never looked up
    const Scene* pScene = oOwner.AddScene(3);

    const struct
    {
        const Object* pTarget;
        const char* pModel;
    } aObjectCases[] = {
        {oOwner.AddObject(3, 50), "Model"}, {oOwner.AddObject(3, 99), "Model"},
        {oOwner.AddObject(4, 41), "Model"}, {pObject, "Other"},
        {oOwner.AddObject(0, 0), "Model"},  {nullptr, "Model"},
    };
    // The cases miss for different reasons: a disabled instance, an object without one, the right
    // object number in another scene, another model, object 0 and no object at all.
    for (const auto& c : aObjectCases)
    {
        oManager.PushMessageArgument("onEvent");
        // Queuing succeeds for all of them, null included, because the receiver is looked up
        // during the flush and not when the message is sent.
        EXPECT_TRUE(oManager.SendAIMessage(c.pTarget, c.pModel, kObjectEvent));
    }
    oManager.PushMessageArgument("onEvent");
    oManager.SendAIMessage(oOwner.AddPlayer(8), "Model", kUserEvent);
    oManager.PushMessageArgument("onEvent");
    // The scene exists and the kind suits it, yet no instance is reached, so the flush discards
    // the record.
    oManager.SendAIMessage(pScene, "Model", MessageManager::kAIMessageTypeSceneEvent);
    // An event without a handler name.
    oManager.SendAIMessage(pObject, "Model", kObjectEvent);

    oManager.FlushAIMessages();
    EXPECT_TRUE(aJournal.empty());
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
    // A missing receiver is an ordinary case: the flush drops the message without a log line.
    EXPECT_TRUE(oLog.aLines.empty());
}

TEST_F(MessageManagerTest, TheArgumentAfterTheLimitIsRefused)
{
    LogCapture oLog;
    oManager.PushMessageArgument("onMany");
    // Name and numbers make 300 pushes. The first 255 are kept, which is the name and 1 to 254,
    // and the other 45 are refused. The message is still sent with what it has.
    for (int i = 1; i < 300; i++) oManager.PushMessageArgument((float)i);
    // One warning a message, however many arguments are refused.
    EXPECT_EQ(1, oLog.Count("W5 Too many message arguments (max 255)"));
    oManager.SendAIMessage(pObject, "Model", kObjectEvent);
    oManager.FlushAIMessages();
    ASSERT_EQ(1u, oA.aCalls.size());
    ASSERT_EQ(254u, oA.aCalls[0].aArguments.size());
    EXPECT_EQ("254", oA.aCalls[0].aArguments.back());
    // The next message warns again.
    oManager.PushMessageArgument("onMany");
    // The name and 259 numbers make 260 pushes, five too many. The count of 2 includes the warning
    // from the first message.
    for (int i = 1; i < 260; i++) oManager.PushMessageArgument((float)i);
    EXPECT_EQ(2, oLog.Count("W5 Too many message arguments (max 255)"));
    oManager.SendAIMessage(pObject, "Model", kObjectEvent);
    oManager.FlushAIMessages();
    EXPECT_EQ(2u, oA.aCalls.size());
}

TEST_F(MessageManagerTest, FlushCallbackTakesWhatItConsumes)
{
    struct Seen
    {
        Strings aKinds;
    } oSeen;
    // Takes scene events, as the game manager forwards them to peers.
    oManager.SetAIMessageFlushCallback(
        [](CommandBuffer& q, void* p)
        {
            // The callback gets the queue with its read position at the start of a record, size
            // field first, and must remember that position to be able to hand the record back.
            const uint32 iStart = q.GetReadPosition();
            const uint32 iSize = q.Read_uint16();
            const uint8 iKind = q.Read_uint8();
            static_cast<Seen*>(p)->aKinds.push_back(std::to_string(iKind));
            if (iKind == 34)
            {
                // A consumed record must be skipped completely. The size does not count its own
                // two bytes, hence the + 2.
                q.SetReadPosition(iStart + 2 + iSize);
                return true;
            }
            // When the record is declined, the position goes back to where it was, so that the
            // manager reads the same record from its size field and delivers it.
            q.SetReadPosition(iStart);
            return false;
        },
        &oSeen);
    SendEvent(pObject, "first");
    oManager.PushMessageArgument("all");
    oManager.SendAIMessage(oOwner.AddScene(3), "Model", MessageManager::kAIMessageTypeSceneEvent);
    SendEvent(pPlayer, "second");
    oManager.FlushAIMessages();
    // The callback sees the records in queue order, whatever their kind. The scene event it took
    // is missing from the journal, and the message behind it still arrives.
    EXPECT_EQ((Strings{"1", "34", "17"}), oSeen.aKinds);
    EXPECT_EQ((Strings{"A handler first", "B handler second"}), aJournal);
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
}

//------------------------------------------------------------------------------
// The flush: limit, priority, nesting
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, BouncesBeyondTheLimitWaitForTheNextFlush)
{
    for (bool bPrioritize : {false, true})
    {
        SCOPED_TRACE(bPrioritize ? "prioritised" : "appended");
        LogCapture oLog;
        aJournal.clear();
        oManager.SetPrioritizeEventBounces(bPrioritize);
        oA.fOnHandler = [&](const Call&)
        {
            // One handler call sends 600 messages while the flush runs. These are bounces, and the
            // limit in force lets 512 of them out in this flush, leaving 88.
            for (int i = 0; i < 600; i++) SendEvent(pPlayer, "ping");
        };
        SendEvent(pObject, "start");
        oManager.FlushAIMessages();
        EXPECT_EQ(1u, CountInJournal("A handler start"));
        EXPECT_EQ(512u, CountInJournal("B handler ping"));
        EXPECT_EQ(
            1, oLog.Count("W5 New messages limit per frame reached, delaying some messages to next frame"));
        oManager.FlushAIMessages();
        // The journal was not cleared in between, so 600 is the first 512 plus the 88 left over.
        EXPECT_EQ(600u, CountInJournal("B handler ping"));
        EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
        EXPECT_EQ(1, oLog.Count("limit")) << "the second flush delivers them as messages queued before it";
    }
}

TEST_F(MessageManagerTest, MessagesQueuedBeforeAFlushAreAllDeliveredByIt)
{
    const struct
    {
        bool bPrioritize;
        Strings aFirstFlush;
    } aCases[] = {
        {false,
         {"A handler e1", "A handler e2", "A handler e3", "A handler e4", "B handler b", "B handler b"}},
        // Bounces go right after the message that sent them; once the limit
        // is reached they wait while the earlier messages still go out.
        {true,
         {"A handler e1", "B handler b", "B handler b", "A handler e2", "A handler e3", "A handler e4"}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.bPrioritize ? "prioritised" : "appended");
        aJournal.clear();
        oManager.SetPrioritizeEventBounces(c.bPrioritize);
        // With four events sending three bounces each, 12 are queued in all. Two fit into the
        // first flush, while the four events do not count against the limit because they were
        // queued before it began.
        oManager.SetMaxMessageBouncePerFrame(2);
        oA.fOnHandler = [&](const Call&)
        {
            for (int i = 0; i < 3; i++) SendEvent(pPlayer, "b");
        };
        for (const char* p : {"e1", "e2", "e3", "e4"}) SendEvent(pObject, p);
        oManager.FlushAIMessages();
        EXPECT_EQ(c.aFirstFlush, aJournal);
        oManager.FlushAIMessages();
        // Ten bounces go out in one flush although the limit is 2: they were already waiting when
        // it began, so they count as earlier messages.
        EXPECT_EQ(12u, CountInJournal("B handler b")) << "the bounces left over are delivered next";
        EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
    }
}

// The setting moves bounces ahead of messages that were already waiting, but the bounces keep
// their order among themselves.
TEST_F(MessageManagerTest, PrioritisedBouncesComeBeforeEarlierMessages)
{
    for (bool bPrioritize : {false, true})
    {
        aJournal.clear();
        oManager.SetPrioritizeEventBounces(bPrioritize);
        oA.fOnHandler = [&](const Call& c)
        {
            if (c.sName != "first") return;
            SendEvent(pPlayer, "bounce1");
            SendEvent(pPlayer, "bounce2");
        };
        SendEvent(pObject, "first");
        SendEvent(pObject, "second");
        oManager.FlushAIMessages();
        const Strings aExpected =
            bPrioritize
                ? Strings{"A handler first", "B handler bounce1", "B handler bounce2", "A handler second"}
                : Strings{"A handler first", "A handler second", "B handler bounce1", "B handler bounce2"};
        EXPECT_EQ(aExpected, aJournal);
    }
}

TEST_F(MessageManagerTest, AFlushInsideAHandlerDeliversTheRestAndTheOuterFindsNothing)
{
    oManager.SetPrioritizeEventBounces(true);
    oA.fOnHandler = [&](const Call& c)
    {
        // Only "outer" starts a nested flush. The handler call for "later" happens inside that
        // flush and returns here.
        if (c.sName != "outer") return;
        SendEvent(pPlayer, "x");
        // The nested flush works on the same queue and so delivers "x" and also "later", which was
        // queued for the outer flush. The outer one is left with just "y", sent afterwards.
        oManager.FlushAIMessages();
        // Goes right after "outer" again, not into what the inner flush left.
        SendEvent(pPlayer, "y");
    };
    SendEvent(pObject, "outer");
    SendEvent(pObject, "later");
    oManager.FlushAIMessages();
    EXPECT_EQ((Strings{"A handler outer", "B handler x", "A handler later", "B handler y"}), aJournal);
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
}

TEST_F(MessageManagerTest, BouncesSentAfterANestedFlushGoAheadOfWhatItLeft)
{
    oManager.SetPrioritizeEventBounces(true);
    // Each running flush has its own allowance of one bounce: the nested flush spends its on the
    // first message from B, the outer one on "y".
    oManager.SetMaxMessageBouncePerFrame(1);
    oA.fOnHandler = [&](const Call& c)
    {
        if (c.sName == "outer")
        {
            SendEvent(pPlayer, "x");
            oManager.FlushAIMessages();
            SendEvent(pPlayer, "y");
        }
        else if (c.sName == "later")
            SendEvent(pPlayer, "w");
    };
    oB.fOnHandler = [&](const Call& c)
    {
        if (c.sName != "x") return;
        // "x" was queued before the nested flush began, so it costs no bounce. Of the two messages
        // sent here, the first uses up that flush's allowance and the second has to wait.
        SendEvent(pPlayer, "zzzzzzzz1");
        SendEvent(pPlayer, "zzzzzzzz2");
    };
    SendEvent(pObject, "outer");
    SendEvent(pObject, "later");
    oManager.FlushAIMessages();
    // The nested flush delivers "x", one bounce and "later", leaving a bounce
    // and "w"; "y" goes in front of them and uses the outer flush's bounce.
    EXPECT_EQ(
        (Strings{"A handler outer", "B handler x", "B handler zzzzzzzz1", "A handler later", "B handler y"}),
        aJournal);
    aJournal.clear();
    oManager.FlushAIMessages();
    // The rest keeps its order: the second message from B was placed directly behind "x", ahead of
    // "later", and "w" came after "later".
    EXPECT_EQ((Strings{"B handler zzzzzzzz2", "B handler w"}), aJournal);
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
}

TEST_F(MessageManagerTest, FlushesNestAtMostEightDeep)
{
    LogCapture oLog;
    int iDepth = 0, iDeepest = 0, iRefused = 0;
    oA.fOnHandler = [&](const Call&)
    {
        // Once a flush has been refused, later handler calls return at once. Otherwise the message
        // still in the queue would start a new chain of flushes.
        if (iRefused) return;
        // The nested flush needs something to deliver, and this message leads back into the same
        // handler one level deeper.
        SendEvent(pObject, "deeper");
        iDeepest = std::max(iDeepest, ++iDepth);
        const size_t iCallsBefore = oA.aCalls.size();
        if (!oManager.FlushAIMessages())
        {
            iRefused++;
            EXPECT_EQ(iCallsBefore, oA.aCalls.size()) << "the refused flush delivers nothing";
        }
        iDepth--;
    };
    SendEvent(pObject, "start");
    EXPECT_TRUE(oManager.FlushAIMessages());
    // The outer flush and seven nested ones ran; the eighth nested one was refused.
    EXPECT_EQ(8, iDeepest);
    // Handler n runs inside n flushes, so the eighth handler asks for a ninth flush and is turned
    // down.
    EXPECT_EQ(1, iRefused);
    EXPECT_EQ(1, oLog.Count("W5 Too many recursive events flushing calls (max 8), ignored."));
    // Eight handlers ran on the way down. The message sent by the eighth stayed queued and is
    // delivered as the flushes unwind, which makes nine.
    EXPECT_EQ(9u, oA.aCalls.size()) << "the message of the refused flush's handler is delivered after it";
    EXPECT_EQ(0u, oManager.GetImmediateQueue().GetSize());
}

TEST_F(MessageManagerTest, ResetDropsEverythingEvenDuringAFlush)
{
    oA.fOnHandler = [&](const Call& c)
    {
        if (c.sName != "stop") return;
        // Reset empties the queue that the running flush is reading. "dropped" is lost, and the
        // flush has to go on from the new state and still deliver what is sent after the reset.
        oManager.Reset();
        SendEvent(pPlayer, "afterReset");
    };
    SendEvent(pObject, "stop");
    SendEvent(pObject, "dropped");
    oManager.PushMessageArgument("stagedAndDropped");
    oManager.PostAIMessage(pObject, "Model", kObjectEvent, 0.1f);
    oManager.FlushAIMessages();
    EXPECT_EQ((Strings{"A handler stop", "B handler afterReset"}), aJournal);
    // One second is well past the 0.1 the posted message had to wait, so it would turn up here if
    // the reset had left it in the delayed queue.
    oManager.UpdateAIPendingMessages(1.0f);
    oManager.FlushAIMessages();
    EXPECT_EQ(2u, aJournal.size());

    // If this argument survived the reset, it would stand in front of "fresh" and take the place
    // of the handler name.
    oManager.PushMessageArgument(true);
    oManager.Reset();
    SendEvent(pObject, "fresh");
    oManager.FlushAIMessages();
    ASSERT_EQ(3u, aJournal.size());
    EXPECT_TRUE(oA.aCalls.back().aArguments.empty()) << "staged arguments dropped";
}

//------------------------------------------------------------------------------
// Delayed messages
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, DelayedMessagesArriveOnTheirFrameInOrder)
{
    // The delays are posted out of order, with two equal ones that must keep their posting order.
    // Halves and quarters add up exactly in binary floats, so the strict comparison does not hang
    // on rounding: at a total of 0.5 "zero" is due and "half" is not.
    const struct
    {
        const char* pName;
        float fDelay;
    } aPosts[] = {{"two", 2.0f}, {"oneA", 1.0f}, {"oneB", 1.0f}, {"zero", 0.0f}, {"half", 0.5f}};
    for (const auto& p : aPosts)
    {
        oManager.PushMessageArgument(p.pName);
        oManager.PostAIMessage(pObject, "Model", kObjectEvent, p.fDelay);
    }
    // Frame times; a message is due once its delay is strictly exceeded.
    const struct
    {
        float fElapsed;
        Strings aDelivered;
    } aFrames[] = {
        {0.0f, {}}, {0.5f, {"zero"}}, {0.5f, {"half"}}, {0.5f, {"oneA", "oneB"}},
        {0.5f, {}}, {0.25f, {"two"}}, {1.0f, {}},
    };
    int iFrame = 0;
    for (const auto& f : aFrames)
    {
        SCOPED_TRACE(iFrame++);
        oA.aCalls.clear();
        oManager.UpdateAIPendingMessages(f.fElapsed);
        oManager.FlushAIMessages();
        Strings aNames;
        for (const Call& c : oA.aCalls) aNames.push_back(c.sName);
        EXPECT_EQ(f.aDelivered, aNames);
    }
    EXPECT_EQ(0u, oManager.GetDelayedQueue().GetSize());

    // Posted later with a delay shorter than those waiting: still in order.
    for (const auto& p : {std::make_pair("late", 3.0f), std::make_pair("soon", 1.0f)})
    {
        oManager.PushMessageArgument(p.first);
        oManager.PostAIMessage(pObject, "Model", kObjectEvent, p.second);
    }
    oA.aCalls.clear();
    for (int i = 0; i < 4; i++)
    {
        // The totals are 1.5, 3.0, 4.5 and 6.0. "soon" goes out at 1.5, while "late" is not yet
        // due at exactly 3.0 and goes out at 4.5.
        oManager.UpdateAIPendingMessages(1.5f);
        oManager.FlushAIMessages();
    }
    ASSERT_EQ(2u, oA.aCalls.size());
    EXPECT_EQ("soon", oA.aCalls[0].sName);
    EXPECT_EQ("late", oA.aCalls[1].sName);
}

TEST_F(MessageManagerTest, BackedUpObjectMessagesComeBackAfterTheRestore)
{
    SendEvent(pObject, "waiting");
    SendEvent(pPlayer, "forUser");
    oManager.PushMessageArgument("posted");
    oManager.PostAIMessage(pObject, "Model", kObjectEvent, 1.0f);
    oManager.PushMessageArgument("postedForUser");
    oManager.PostAIMessage(pPlayer, "Model", kUserEvent, 0.2f);

    CommandBuffer oBackup;
    // The backup takes object messages out of both queues and leaves user messages behind, so the
    // next flush reaches only the user.
    ASSERT_TRUE(oManager.BackupObjectAIMessages(oBackup));
    oManager.UpdateAIPendingMessages(0.5f);
    oManager.FlushAIMessages();
    // "forUser" was already in the immediate queue. The posted message joins behind it once its
    // 0.2 has passed.
    EXPECT_EQ((Strings{"B handler forUser", "B handler postedForUser"}), aJournal);
    EXPECT_TRUE(oA.aCalls.empty());

    ASSERT_TRUE(oManager.RestoreObjectAIMessages(oBackup));
    EXPECT_EQ(0u, oBackup.GetSize());
    // "waiting" was an immediate message before the backup, but after the restore it behaves like
    // one posted without delay and needs some time to pass.
    oManager.UpdateAIPendingMessages(0.0f);
    oManager.FlushAIMessages();
    EXPECT_TRUE(oA.aCalls.empty()) << "a frame without elapsed time";
    oManager.UpdateAIPendingMessages(0.1f);
    oManager.FlushAIMessages();
    ASSERT_EQ(1u, oA.aCalls.size());
    EXPECT_EQ("waiting", oA.aCalls[0].sName);
    // With 1.1 seconds passed since the restore, the delay of 1.0 on "posted" is exceeded as well.
    oManager.UpdateAIPendingMessages(1.0f);
    oManager.FlushAIMessages();
    ASSERT_EQ(2u, oA.aCalls.size());
    EXPECT_EQ("posted", oA.aCalls[1].sName);

    // Not while a flush runs.
    bool bDuringFlush = true;
    // The flag starts as true, so the test also fails if the handler does not run at all.
    oA.fOnHandler = [&](const Call&) { bDuringFlush = oManager.BackupObjectAIMessages(oBackup); };
    SendEvent(pObject, "tryBackup");
    oManager.FlushAIMessages();
    EXPECT_FALSE(bDuringFlush);
}

//------------------------------------------------------------------------------
// References
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, InvalidatedObjectsAreNeitherReachedNorPassed)
{
    RecordingInstance oRuntime("R", &aJournal);
    const Object* pRuntimeObject = oOwner.AddObject(0, 0x80000008u, false);
    oOwner.PlaceObjectInstance(0, 0x80000008u, "Model", &oRuntime);
    // The first pass shows that all these messages arrive when nothing is invalidated, so that the
    // gaps in the second pass are due to the calls below.
    for (bool bInvalidate : {false, true})
    {
        SCOPED_TRACE(bInvalidate ? "invalidated" : "kept");
        aJournal.clear();
        oB.aCalls.clear();
        SendEvent(pObject, "toObject");
        SendEvent(pRuntimeObject, "toRuntimeObject");
        oManager.PushMessageArgument("posted");
        oManager.PostAIMessage(pObject, "Model", kObjectEvent, 0.5f);
        // These messages go to the user and merely carry the objects. They must survive the
        // invalidation, with the reference inside them cleared.
        for (const Object* p : {pObject, pRuntimeObject})
        {
            oManager.PushMessageArgument("carrying");
            oManager.PushMessageArgument(p);
            oManager.SendAIMessage(pPlayer, "Model", kUserEvent);
        }
        if (bInvalidate)
        {
            // Invalidating must happen before the flush. It drops messages addressed to the object
            // from the immediate and the delayed queue, and turns references to it into object
            // 0/0. A null object changes nothing.
            oManager.InvalidateObjectReferences(pObject);
            oManager.InvalidateObjectReferences(pRuntimeObject);
            oManager.InvalidateObjectReferences(nullptr);
        }
        oManager.UpdateAIPendingMessages(1.0f);
        oManager.FlushAIMessages();
        const Strings aExpected =
            bInvalidate ? Strings{"B handler carrying", "B handler carrying"}
                        : Strings{"A handler toObject", "R handler toRuntimeObject", "B handler carrying",
                                  "B handler carrying", "A handler posted"};
        EXPECT_EQ(aExpected, aJournal);
        ASSERT_EQ(2u, oB.aCalls.size());
        EXPECT_EQ(bInvalidate ? "object 0/0" : "object 3/41", oB.aCalls[0].aArguments[0]);
        EXPECT_EQ(bInvalidate ? "object 0/0" : "object 0/2147483656", oB.aCalls[1].aArguments[0]);
    }
}

TEST_F(MessageManagerTest, ChangedUserIDsFollowQueuedMessages)
{
    RecordingInstance oRenamed("N", &aJournal);
    oOwner.PlacePlayerInstance(9, "Model", &oRenamed);
    // This object has the number 7 just like the user, so a change that looked at the number
    // without the kind of record would redirect its message.
    oOwner.PlaceObjectInstance(3, 7, "Model", &oA);
    SendEvent(pPlayer, "now");
    oManager.PushMessageArgument("later");
    oManager.PostAIMessage(pPlayer, "Model", kUserEvent, 0.5f);
    SendEvent(oOwner.AddObject(3, 7), "objectSevenStays");
    // Both queues are rewritten, so the posted message reaches user 9 too. The instance of user 7
    // is still in place but gets nothing.
    oManager.ChangePlayerIDReferences(7, 9);
    oManager.UpdateAIPendingMessages(1.0f);
    oManager.FlushAIMessages();
    EXPECT_EQ((Strings{"N handler now", "A handler objectSevenStays", "N handler later"}), aJournal);
}

//------------------------------------------------------------------------------
// Records from outside
//------------------------------------------------------------------------------
TEST_F(MessageManagerTest, HostRecordsAreCheckedAgainstTheirBuffer)
{
    CommandBuffer oGood;
    AppendHostEvent(oGood, 7, "Model", "one", {StringValue("arg")});
    // The two inner ends are record boundaries. Cutting there, at 0 or at the full size leaves
    // whole records and is accepted, an empty buffer included.
    const uint32 iFirstEnd = oGood.GetSize();
    AppendHostEvent(oGood, 7, "Model", "two");
    const uint32 iSecondEnd = oGood.GetSize();
    AppendHostEvent(oGood, 7, "Model", "three");

    // Every cut of the buffer: the whole records before the cut go through,
    // the cut one is refused with an error.
    for (uint32 iCut = 0; iCut <= oGood.GetSize(); iCut++)
    {
        SCOPED_TRACE(iCut);
        LogCapture oLog;
        oB.aCalls.clear();
        CommandBuffer o;
        o.AddData(iCut, oGood.GetData());
        const bool bWhole = iCut == 0 || iCut == iFirstEnd || iCut == iSecondEnd || iCut == oGood.GetSize();
        EXPECT_EQ(bWhole, oManager.SendAIMessageBuffer(o));
        // A cut inside a record gives one error line, and the records before it are queued all the
        // same. The call returning false does not mean that nothing was taken.
        EXPECT_EQ(bWhole ? 0 : 1, (int)oLog.aLines.size());
        oManager.FlushAIMessages();
        EXPECT_EQ((size_t)(iCut >= oGood.GetSize() ? 3
                           : iCut >= iSecondEnd    ? 2
                           : iCut >= iFirstEnd     ? 1
                                                   : 0),
                  oB.aCalls.size());
    }

    // Sizes that disagree with the content: the record is refused, the
    // records framed after it still go through.
    const struct
    {
        int iSizeChange;
        const char* pWhy;
    } aCases[] = {
        {+3, "longer than its content"}, {-1, "shorter than its content"}, {-20, "shorter than its head"}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhy);
        LogCapture oLog;
        oB.aCalls.clear();
        CommandBuffer o;
        AppendHostEvent(o, 7, "Model", "before");
        const uint32 iAt = o.GetSize();
        AppendHostEvent(o, 7, "Model", "bad", {StringValue("x")});
        // The size is stored low byte first. It is read and written by hand here to change the
        // field without touching the content.
        uint32 iSize = o.GetData()[iAt] + (o.GetData()[iAt + 1] << 8);
        // The untouched size is 32: 16 for the head with "Model", 9 for "bad" and 7 for "x". The
        // cases make it 35, 31 and 12, and 12 does not even hold the head.
        iSize += c.iSizeChange;
        o.GetData()[iAt] = (uint8)iSize;
        o.GetData()[iAt + 1] = (uint8)(iSize >> 8);
        // Fill what the new size frames so that the next record starts
        // where it says.
        const uint32 iBadEnd = iAt + 2 + iSize;
        // A size that grew needs padding up to the framed end, and one that shrank needs the
        // surplus content cut off. Otherwise "after" would not begin where the reader looks for
        // the next record.
        if (iBadEnd > o.GetSize())
        {
            const std::vector<uint8> aPad(iBadEnd - o.GetSize(), 0);
            o.AddData((uint32)aPad.size(), aPad.data());
        }
        else
            o.SetDataSize(iBadEnd);
        AppendHostEvent(o, 7, "Model", "after");
        EXPECT_FALSE(oManager.SendAIMessageBuffer(o));
        EXPECT_EQ(1, oLog.Count("E5 AI message record at byte"));
        oManager.FlushAIMessages();
        ASSERT_EQ(2u, oB.aCalls.size());
        EXPECT_EQ("before", oB.aCalls[0].sName);
        EXPECT_EQ("after", oB.aCalls[1].sName);
    }
}

TEST_F(MessageManagerTest, RecordsLeaveForPeersWithNarrowObjectReferences)
{
    oManager.PushMessageArgument("onShared");
    oManager.PushMessageArgument(pObject);
    oManager.PushMessageArgument("after");
    oManager.SendAIMessage(pPlayer, "Model", kUserEvent);
    CommandBuffer oShipped;
    // The second argument is the byte position of a record's start in the queue. The record is
    // copied out and stays queued.
    ASSERT_TRUE(MessageManager::ExportAIMessageRecord(oManager.GetImmediateQueue(), 0, oShipped));

    CommandBuffer oExpected;
    AppendHostEvent(oExpected, 7, "Model", "onShared",
                    {[]
                     {
                         // The expected reference holds no object: an object's address or
                         // identifiers do not leave with the record, just an empty 4-byte slot
                         // that keeps "after" in its place.
                         CommandBuffer::Value v;
                         v.iTag = CommandBuffer::kTagObject;
                         return v;
                     }(),
                     StringValue("after")});
    ASSERT_EQ(oExpected.GetSize(), oShipped.GetSize());
    EXPECT_EQ(0, memcmp(oExpected.GetData(), oShipped.GetData(), oShipped.GetSize()));
    // Byte 1 lies inside the size field and is not the start of a record. The refused export adds
    // nothing to the buffer, as the single call further down shows.
    EXPECT_FALSE(MessageManager::ExportAIMessageRecord(oManager.GetImmediateQueue(), 1, oShipped));

    // The original message is still queued, so without the reset user 7 would be called twice.
    oManager.Reset();
    ASSERT_TRUE(oManager.SendAIMessageBuffer(oShipped));
    oManager.FlushAIMessages();
    ASSERT_EQ(1u, oB.aCalls.size());
    EXPECT_EQ((Strings{"object 0/0", "'after'"}), oB.aCalls[0].aArguments);
}

TEST(MessageManager, GivesBackItsMemory)
{
    // The count starts before the inner scope and is checked after it, so that the owner, the
    // instance and its recorded calls are gone by then and do not show up as held memory.
    QelTest::MemoryCheck oCheck;
    {
        FakeOwner oOwner;
        RecordingInstance oA("A");
        const Object* pObject = oOwner.AddObject(1, 2);
        oOwner.PlaceObjectInstance(1, 2, "Model", &oA);
        MessageManager* pManager = nullptr;
        ASSERT_TRUE(QEL_ALLOC(pManager, false, 15));
        new (pManager) MessageManager(&oOwner);
        for (int i = 0; i < 50; i++)
        {
            pManager->PushMessageArgument("onText");
            pManager->PushMessageArgument("a string long enough to need a pooled block of its own");
            pManager->SendAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectEvent);
            pManager->PushMessageArgument("onLater");
            // The delays run from 0 to 49 and no time passes in this test. The flush delivers the
            // 50 sent messages, while the 50 posted ones still wait when the manager is freed.
            pManager->PostAIMessage(pObject, "Model", MessageManager::kAIMessageTypeObjectEvent, (float)i);
        }
        pManager->FlushAIMessages();
        EXPECT_EQ(50u, oA.aCalls.size());
        Memory::Free(pManager);
    }
    oCheck.Expect();
}
