// Session protocol records: the bytes of every system record, the splitting
// of received bytes, and the processing of system records.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace QelTest::QBINSupport;

namespace
{

// The application id 0x1234ABCD as it travels, lowest byte first. A connect carrying this value is
// answered; one carrying 11111111 gets the refusal, code 1024.
const char* const kApp = "cdab3412";
// Four bytes of session count, four of name length, then the name with its closing zero, which the
// length counts: 7 letters + 1 = 8. That makes 16 bytes, the base of the payload lengths 20 and 25
// used below.
const char* const kDefault = "01000000" "08000000" "44656661756c7400"; // one session, "Default"

class QBINRecordsTest : public QBINTest
{
protected:
    // The base fixture has to exist before its player can be renamed. The fixed id 9 lets the
    // expected headers be written out in full, and the snapshot is refreshed afterwards so that
    // the session code works with the new id: the case for user 0xFFFFFFFF expects 9 in its
    // header.
    void SetUp() override
    {
        QBINTest::SetUp();
        ASSERT_TRUE(pGame->SetPlayerID(pGame->GetDefaultPlayerID(), 9));
        pQBIN->RefreshGameSnapshot();
    }
};

TEST_F(QBINRecordsTest, EverySystemCodeBuildsItsRecord)
{
    // These two ids are the payload of the code 64 case: four zero bytes, the count 2, then 7 and
    // 11, so 4 + 4 + 2 * 4 = 16 bytes.
    Player()->AddUserToSoundDiffusionList(7);
    Player()->AddUserToSoundDiffusionList(11);
    struct Case
    {
        const char* pName;
        // For the create answers, iUser is the new id and iValue the one it replaces: with 6 and 3
        // the payload ends in 3, then 6, while the header already carries 6.
        uint32_t iCode, iUser, iValue;
        bool bHost;
        uint8_t iClientState, iHostState;
        bool bSession;
        std::string sExpected; // empty: nothing built
    };
    // The session list with its user count, 16 + 4 = 20 bytes. The host side appends it as a
    // second record after a joined or left record, so those cases expect two records in one
    // buffer.
    const std::string sLeftAnswer = Header("QMN3", 'Y', 20, 9, 4) + kDefault + "01000000";
    // The kind letter depends on side and handshake state as well as on the code. A client's
    // connect goes out as S at state 0 and as T at state 2; a host's keep-alive answer is S at
    // state 1 and Y at state 2. A new code needs a row for each state that changes its letter or
    // suppresses the record.
    const Case aCases[] = {
        {"connect, handshake not established", 4, 9, 0, false, 0, 0, false, Header("QMN3", 'S', 4, 9, 4) + kApp},
        {"connect, established", 4, 9, 0, false, 2, 0, false, Header("QMN3", 'T', 4, 9, 4) + kApp},
        {"connect answer while the host state is 1", 4, 9, 0, true, 0, 1, false,
         Header("QMN3", 'S', 25, 9, 4) + kDefault + "01000000" + "55" + "09000000"},
        {"connect answer once established", 4, 9, 0, true, 0, 2, false, sLeftAnswer},
        {"user joined", 1, 9, 0, false, 0, 0, true, Header("QMN3", 'S', 16, 9, 1) + kApp + "08000000" + "44656661756c7400"},
        {"user joined, without a session name", 1, 9, 0, false, 0, 0, false, ""},
        {"user joined, to a client", 1, 9, 0, true, 0, 2, true,
         Header("QMN3", 'Y', 16, 9, 1) + kApp + "08000000" + "44656661756c7400" + sLeftAnswer},
        {"user left", 2, 9, 0, false, 2, 0, false, Header("QMN3", 'T', 0, 9, 2)},
        {"user left, to a client", 2, 9, 0, true, 0, 2, false, Header("QMN3", 'Y', 0, 9, 2) + sLeftAnswer},
        {"scene", 16, 9, 0, false, 0, 0, false, Header("QMN3", 'S', 4, 9, 16) + "00000000"},
        {"scene of a user the game does not have", 16, 3, 0, false, 0, 0, false, ""},
        {"no scene", 32, 9, 0, false, 0, 0, false, Header("QMN3", 'S', 0, 9, 32)},
        {"sound diffusion list", 64, 9, 0, false, 0, 0, false,
         Header("QMN3", 'S', 16, 9, 64) + "00000000" + "02000000" + "07000000" + "0b000000"},
        {"keep-alive", 256, 9, 0, false, 0, 0, false, Header("QMN3", 'S', 0, 9, 256)},
        {"keep-alive answer to a client", 512, 9, 0, true, 0, 1, false, Header("QMN3", 'S', 0, 9, 512)},
        {"keep-alive answer once established", 512, 9, 0, true, 0, 2, false, Header("QMN3", 'Y', 0, 9, 512)},
        {"refused", 1024, 9, 0, true, 0, 2, false, Header("QMN3", 'Y', 0, 9, 1024)},
        {"create connection", 4096, 9, 0, false, 0, 0, false, Header("QMN3", 'T', 5, 9, 4096) + "02" + kApp},
        {"create connection while the handshake is begun", 4096, 9, 0, false, 1, 0, false, ""},
        {"create connection answer", 4096, 6, 3, true, 0, 2, false,
         Header("QMN3", 'Y', 10, 6, 4096) + "02" + "55" + "03000000" + "06000000"},
        {"create connection answer while the host state is 1", 4096, 6, 3, true, 0, 1, false, ""},
        {"create user", 0x4000, 9, 0, false, 2, 0, false, Header("QMN3", 'T', 5, 9, 0x4000) + "02" + kApp},
        {"create user answer", 0x4000, 6, 3, true, 0, 0, false,
         Header("QMN3", 'Y', 10, 6, 0x4000) + "02" + "55" + "03000000" + "06000000"},
        {"the local user", 32, 0xFFFFFFFF, 0, false, 0, 0, false, Header("QMN3", 'S', 0, 9, 32)},
        {"unknown code", 8, 9, 0, false, 0, 0, false, ""},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Kernel::NetworkInfos* r = Kernel::GetInstance()->GetNetworkInfos();
        // Without this reset, the session set by one case would still be current in the next, and
        // the case that expects nothing for want of a session name would build a record.
        r->oServers.RemoveAll();
        r->iCurrentServerID = r->iCurrentSessionID = 0;
        if (c.bSession) SetCurrentSession("Default");
        // A connection accepted from a client: records with the host flag go
        // to that client.
        QBINRequest* p = NewRequest(false);
        p->SetClientState(c.iClientState);
        p->SetHostState(c.iHostState);
        Buffer o;
        // The return value has to agree with the output: true exactly when bytes are expected. The
        // next check compares the whole buffer, so a stray or absent second record fails too.
        EXPECT_EQ(!c.sExpected.empty(), p->BuildSystem(c.iCode, c.iUser, c.iValue, &o, c.bHost));
        EXPECT_EQ(c.sExpected, Hex(o));
        Memory::Free(p);
    }
}

TEST_F(QBINRecordsTest, ALocalRequestWritesHostRecordsOnlyWhileHosting)
{
    QBINRequest* p = pQBIN->GetLocalBufferRequest();
    ASSERT_NE(nullptr, p);
    // State 2 would turn this answer into a Y record on an accepted connection, as the table above
    // shows. Setting it here proves that the S comes from not hosting and not from an unfinished
    // handshake.
    p->SetHostState(2);
    Buffer o;
    ASSERT_TRUE(p->BuildSystem(512, 9, 0, &o, true));
    EXPECT_EQ(Header("QMN3", 'S', 0, 9, 512), Hex(o)) << "not hosting: a client's record";
}

TEST_F(QBINRecordsTest, AIMessageAndAudioRecords)
{
    CommandBuffer oQueue;
    AddUserEvent(oQueue, 6, "M", "onHit");
    const uint32_t iFirst = oQueue.GetSize();
    // The size word does not count itself: one type byte and four target bytes make 5, and the
    // whole message takes 7, the length in the broadcast's header.
    oQueue.Write_uint16(5);
    oQueue.Write_uint8(34);
    oQueue.Write_uint32(42);

    Buffer o;
    ASSERT_TRUE(pQBIN->BuildAIMessage(&oQueue, 9, 6, &o));
    // In a message record the last header field holds the target user instead of a system code.
    // Only the first message is taken: the read position stops where the broadcast begins.
    EXPECT_EQ(Header("QMN3", 'M', iFirst, 9, 6) + Hex(oQueue.GetData(), iFirst), Hex(o));
    EXPECT_EQ(iFirst, oQueue.GetReadPosition());

    o.Empty();
    // False does not mean an empty output here: the B record is built, but the read position stays
    // put. A caller must therefore look at the buffer as well as at the result, since the short
    // message below also answers false and leaves nothing.
    EXPECT_FALSE(pQBIN->BuildAIMessage(&oQueue, 9, 42, &o)) << "a broadcast stays where it is";
    EXPECT_EQ(Header("QMN3", 'B', 7, 9, 42) + "0500" + "22" + "2a000000", Hex(o));
    EXPECT_EQ(iFirst, oQueue.GetReadPosition());

    // A size word that runs past the queue builds nothing.
    CommandBuffer oShort;
    oShort.Write_uint16(400);
    oShort.Write_uint8(17);
    o.Empty();
    EXPECT_FALSE(pQBIN->BuildAIMessage(&oShort, 9, 6, &o));
    EXPECT_EQ(0u, o.GetSize());

    Buffer oAudio;
    Append(oAudio, "a1a2a3");
    // These leftover bytes must not show up in the result: the audio builder replaces what the
    // buffer held.
    Append(o, "ffff");
    // 44100 is 0xAC44, and bit 16 makes it 0x0001AC44, sent as 44 ac 01 00. The payload is the
    // data size, this word and the data: 4 + 4 + 3 = 11 bytes.
    ASSERT_TRUE(pQBIN->BuildAudioStream(&oAudio, 9, 0, 44100 | (1 << 16), &o));
    EXPECT_EQ(Header("QMN3", 'N', 11, 9, 0) + "03000000" + "44ac0100" + "a1a2a3", Hex(o));
}

TEST_F(QBINRecordsTest, SplitterKeepsIncompleteRecordsAndSkipsGarbage)
{
    QBINRequest* p = NewRequest(false);
    // A header takes 17 bytes: magic 4, kind 1, length 4, user 4, code 4. This record is therefore
    // 21 bytes long and the next one 17, from which the consumed counts below follow.
    const std::string sFirst = Header("QMN3", 'S', 4, 9, 16) + "05000000";
    const std::string sSecond = Header("QMN3", 'T', 0, 9, 256);
    struct Case
    {
        const char* pName;
        std::string sIn;
        // How many bytes at the front of the input are finished with. Skipped garbage counts once
        // a record follows it; garbage alone and incomplete records count 0.
        uint32_t iConsumed;
        std::string sSystem;
    };
    // In the garbage case the five stray bytes end in the first three of the magic, so the scan
    // must recover from a false start: 5 + 21 = 26. In the wrapping case 0xFFFFFFF0 + 17 is 1 in
    // 32 bits, which would seem to fit into the 21 bytes present. The unknown kind is stepped over
    // by its length: 17 + 2 + 17 = 36.
    const Case aCases[] = {
        {"one and a half records", sFirst + sSecond.substr(0, 20), 21, sFirst},
        {"a header cut short", sFirst.substr(0, 30), 0, ""},
        {"garbage before the magic", "00ff514d4e" + sFirst, 26, sFirst},
        {"garbage only", "0102030405060708090a0b0c0d0e0f101112", 0, ""},
        {"an editor's record", Header("QMS3", 'Y', 0, 9, 512), 17, Header("QMS3", 'Y', 0, 9, 512)},
        {"two records", sFirst + sSecond, 38, sFirst + sSecond},
        {"a length that would wrap", Header("QMN3", 'S', 0xFFFFFFF0u, 9, 16) + "05000000", 0, ""},
        {"an unknown kind is skipped whole", Header("QMN3", 'Z', 2, 9, 0) + "5151" + sSecond, 36, sSecond},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        Buffer oIn;
        Append(oIn, c.sIn);
        CommandBuffer oAI, oSystem;
        Buffer oStream;
        EXPECT_EQ(c.iConsumed, p->SplitWorkingBuffer(&oIn, &oAI, &oSystem, &oStream));
        // System records come out with their headers, since the code and the user are needed when
        // they are processed later.
        EXPECT_EQ(c.sSystem, Hex(oSystem));
        EXPECT_EQ(0u, oAI.GetSize());
    }
    Memory::Free(p);
}

TEST_F(QBINRecordsTest, SplitterDeliversMessagesToLocalPlayers)
{
    QBINRequest* p = NewRequest(false);
    pManager->AddGamePlayer(20, 3);
    pQBIN->RefreshGameSnapshot();
    CommandBuffer oMessage;
    AddUserEvent(oMessage, 9, "M", "h");
    const std::string sPayload = Hex(oMessage);
    const uint32_t iLength = oMessage.GetSize();

    Buffer oIn;
    Append(oIn, Header("QMN3", 'M', iLength, 20, 9) + sPayload);
    Append(oIn, Header("QMN3", 'M', iLength, 20, 20) + sPayload); // a remote player: not here, not hosting
    Append(oIn, Header("QMN3", 'N', 8, 20, 0) + "0000000044ac0100");
    CommandBuffer oAI, oSystem;
    Buffer oStream;
    // All three records are consumed, including the one for player 20 that is delivered nowhere.
    // The AI output receives the bare message, while the audio record keeps its header.
    EXPECT_EQ(oIn.GetSize(), p->SplitWorkingBuffer(&oIn, &oAI, &oSystem, &oStream));
    EXPECT_EQ(sPayload, Hex(oAI));
    EXPECT_EQ(Header("QMN3", 'N', 8, 20, 0) + "0000000044ac0100", Hex(oStream));

    // A broadcast before the handshake reaches every player, each copy a
    // message to that player; afterwards only the players of its scene.
    CommandBuffer oBroadcast;
    // One type byte, the scene id 3 and one data byte make 6. Each delivered copy keeps this size:
    // type 34 becomes 17 and the scene id gives way to the player's id, both of the same width.
    oBroadcast.Write_uint16(6);
    oBroadcast.Write_uint8(34);
    oBroadcast.Write_uint32(3);
    oBroadcast.Write_uint8(0xAB);
    for (uint8_t iState : {1, 2})
    {
        SCOPED_TRACE(iState);
        p->SetClientState(iState);
        Buffer oRecord;
        Append(oRecord, Header("QMN3", 'B', oBroadcast.GetSize(), 20, 3) + Hex(oBroadcast));
        oAI.Empty();
        p->SplitWorkingBuffer(&oRecord, &oAI, &oSystem, &oStream);
        std::string sExpected;
        // The copies are expected in the game's player order, so the comparison checks their order
        // as well as their content.
        for (uint32_t i = 0; i < pGame->GetPlayerCount(); i++)
        {
            const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
            if (iState == 2 && pPlayer->GetSceneID() != 3) continue;
            uint8_t a[4];
            const uint32_t iID = pPlayer->GetID();
            memcpy(a, &iID, 4);
            sExpected += "0600" "11" + Hex(a, 4) + "ab";
        }
        EXPECT_EQ(sExpected, Hex(oAI));
    }

    // A broadcast too short to carry a target is not rewritten past its end.
    Buffer oShort;
    Append(oShort, Header("QMN3", 'C', 3, 20, 3) + "020011");
    oAI.Empty();
    // A target ends at byte 7 of a message (2 size, 1 type, 4 id) and only 3 bytes are here. The
    // record is still consumed whole, 17 + 3 = 20, so it cannot block the ones behind it.
    EXPECT_EQ(20u, p->SplitWorkingBuffer(&oShort, &oAI, &oSystem, &oStream));
    EXPECT_EQ(0u, oAI.GetSize());
    Memory::Free(p);
}

// Takes what the request has queued since the last call. Reading and emptying happen under one
// lock, so a record added by another holder of the mutex cannot be lost between the two.
std::vector<Record> Output(QBINRequest* p)
{
    ScopedLock oLock(p->GetOutputMutex());
    std::vector<Record> a = Records(p->GetOutput());
    p->GetOutput().Empty();
    return a;
}

TEST_F(QBINRecordsTest, HostAnswersKeepAliveConnectAndStrangers)
{
    // Hosting has to start first: the answers checked below are the host's side of the protocol.
    ASSERT_EQ(1, pQBIN->CreateHost(FreePort()));
    QBINRequest* p = NewRequest(false);

    // Keep-alive while the host side of the handshake is begun, then after.
    for (uint8_t iState : {1, 2})
    {
        p->SetHostState(iState);
        Append(p->GetSystemInput(), Header("QMN3", 'S', 0, 30, 256));
        p->ProcessSystem();
        const std::vector<Record> a = Output(p);
        ASSERT_EQ(1u, a.size());
        EXPECT_EQ(512u, a[0].iCode);
        EXPECT_EQ(iState == 1 ? 'S' : 'Y', a[0].cKind);
        EXPECT_EQ(30u, a[0].iUser);
        EXPECT_EQ(0u, p->GetSystemInput().GetSize());
    }

    // A client's connect with a provisional user id and this application:
    // the first user to join becomes user 6, told in the answer.
    QBINRequest* pClient = NewRequest(false);
    Append(pClient->GetSystemInput(), Header("QMN3", 'S', 4, 3, 4) + kApp);
    pClient->ProcessSystem();
    std::vector<Record> a = Output(pClient);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ('S', a[0].cKind);
    // The header already carries the new id 6, not the 3 the client sent. The payload is the
    // 16-byte list, the user count, one byte and the id again: 16 + 4 + 1 + 4 = 25 bytes.
    EXPECT_EQ(6u, a[0].iUser);
    EXPECT_EQ(std::string(kDefault) + "01000000" + "55" + "06000000", a[0].sPayload);
    EXPECT_EQ(pClient, pQBIN->GetBufferRequestForUser(6));
    // The two handshake sides move separately: this answer leaves the host side only begun, at 1,
    // while the client side is already at 2.
    EXPECT_EQ(1, pClient->GetHostState());
    EXPECT_EQ(2, pClient->GetClientState());

    // Another application is refused.
    QBINRequest* pStranger = NewRequest(false);
    Append(pStranger->GetSystemInput(), Header("QMN3", 'T', 5, 3, 4096) + "02" + "11111111");
    pStranger->ProcessSystem();
    a = Output(pStranger);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(1024u, a[0].iCode);

    // Records cut short are skipped without reading past them.
    Append(pStranger->GetSystemInput(), Header("QMN3", 'T', 1, 3, 4096) + "02" +
                                            Header("QMN3", 'S', 2, 3, 4) + "cdab" +
                                            Header("QMN3", 'S', 7, 40, 64) + "00000000ffffff");
    // The headers state the true payload lengths, so all three records are complete, but each
    // holds less than its code needs: 1 byte of 5, 2 of 4, and a list whose count has 3 bytes of
    // 4. They are consumed without an answer.
    pStranger->ProcessSystem();
    EXPECT_EQ(0u, Output(pStranger).size());
    EXPECT_EQ(0u, pStranger->GetSystemInput().GetSize());

    // An incomplete record waits for the rest.
    Append(pStranger->GetSystemInput(), Header("QMN3", 'S', 4, 3, 4).substr(0, 20));
    pStranger->ProcessSystem();
    // Twenty hex digits are 10 bytes, less than the 17 of a header, so they stay in the input
    // until more arrives.
    EXPECT_EQ(10u, pStranger->GetSystemInput().GetSize());

    // The connection is registered for user 6, so it has to be taken out before its memory is
    // freed; otherwise a lookup of that user would yield a dangling pointer.
    pQBIN->RemoveConnection(pClient);
    for (QBINRequest* q : {p, pClient, pStranger}) Memory::Free(q);
}

TEST_F(QBINRecordsTest, ClientTakesItsUserIDAndTheSessions)
{
    NetworkInfos& o = *pNetwork->GetNetworkInfos();
    ServerInfos oServer;
    oServer.sName = "127.0.0.1";
    PutEntry(o.oServers, 55u, oServer);
    // The session list received below is stored under the current server, so the entry and both
    // current ids must be in place before the records are processed.
    o.iCurrentServerID = 55u;
    o.iCurrentSessionID = Crc32::Compute("Default");
    QBINRequest* p = pQBIN->GetLocalBufferRequest();
    ASSERT_NE(nullptr, p);

    // The payload names the old id 9 and then the new id 6. The next record is still addressed to
    // 9 and is processed in the same call, after the rename, and its user count of 3 must be taken
    // all the same.
    Append(p->GetSystemInput(), Header("QMN3", 'Y', 10, 6, 4096) + "02" + "55" + "09000000" + "06000000");
    Append(p->GetSystemInput(), Header("QMN3", 'Y', 20, 9, 4) + kDefault + "03000000");
    p->ProcessSystem();
    EXPECT_EQ(6u, pGame->GetDefaultPlayerID());
    EXPECT_EQ(6u, pQBIN->GetLocalUserID());
    EXPECT_EQ(p, pQBIN->GetBufferRequestForUser(6));
    EXPECT_EQ(2, p->GetClientState());
    EXPECT_EQ(2, p->GetHostState());
    const SessionInfos* pSession = o.oServers.Get(55u)->oSessions.Get(Crc32::Compute("Default"));
    ASSERT_NE(nullptr, pSession);
    EXPECT_EQ(3u, pSession->iUserCount);
    EXPECT_EQ(2, o.iServerStatus);
    EXPECT_EQ(2, o.iSessionStatus);

    // A session count the payload cannot hold stops at the data's end.
    Append(p->GetSystemInput(), Header("QMN3", 'Y', 12, 9, 4) + "ffffffff" + "ffffff7f" + "00000000");
    p->ProcessSystem();
    // A received list replaces the stored one: the session Default from the first list is gone
    // although no new entry could be read.
    EXPECT_EQ(0u, o.oServers.Get(55u)->oSessions.GetCount());

    // Another user joins the session; then the host refuses this one.
    Append(p->GetSystemInput(), Header("QMN3", 'Y', 4, 12, 16) + "00000000");
    p->ProcessSystem();
    ASSERT_NE(nullptr, pGame->GetPlayer(12));
    EXPECT_FALSE(pGame->GetPlayer(12)->IsLocal());
    // A remote player has no connection of its own on a client: records for user 12 go through the
    // same local request that leads to the host.
    EXPECT_EQ(p, pQBIN->GetBufferRequestForUser(12));
    Append(p->GetSystemInput(), Header("QMN3", 'Y', 0, 6, 1024));
    p->ProcessSystem();
    EXPECT_EQ(0, o.iServerStatus);
    // The refusal resets the server status during processing, but the user's connection is only
    // checked as removed once a frame has run.
    pQBIN->RunOneFrame();
    EXPECT_EQ(nullptr, pQBIN->GetBufferRequestForUser(6)) << "disconnected after the frame";
}

} // namespace
