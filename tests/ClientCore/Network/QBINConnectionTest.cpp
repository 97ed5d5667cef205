// Session protocol connections and their manager: sending through a socket
// that takes only part of the output, the input drain against a receiving
// worker, the worker's own stop, assignments and the ping.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace QelTest::QBINSupport;

namespace
{

// Adds nothing to its base; it gives the tests below a suite name of their own.
class QBINConnectionTest : public QBINTest
{
};

// The host check depends on case: "LocalHost" is not valid with any port, while "localhost" is.
// Port 0xFFFF stands for no port, so a proper host name does not help there.
TEST(QBINRequestState, ValidityAndConnection)
{
    struct Case
    {
        const char* pHost;
        uint16_t iPort;
        bool bValid;
    };
    const Case aCases[] = {
        {"LocalHost", 5000, false}, {"LocalHost", 0xFFFF, false}, {"example.org", 0xFFFF, false},
        {"localhost", 5000, true},  {"10.0.0.1", 1, true},
    };
    for (const Case& c : aCases)
    {
        QBINRequest o;
        o.SetHost(String(c.pHost), c.iPort);
        EXPECT_EQ(c.bValid, o.IsValid()) << c.pHost << ":" << c.iPort;
    }
    QBINRequest o;
    EXPECT_FALSE(o.Connected());
    o.SetPeerID(String("a"));
    EXPECT_TRUE(o.Connected()) << "a peer id stands for a connection";
    o.SetPeerID(String(""));
    EXPECT_FALSE(o.Connected());
}

// Queues far more than the socket can hold and checks that nothing is lost, repeated or reordered
// when the rest goes out in later calls.
TEST(QBINRequestSend, APartialSendKeepsTheRest)
{
    int a[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, a));
    // Small buffers on both ends make sure that one call cannot pass on all 300000 bytes.
    int iSmall = 4096;
    setsockopt(a[0], SOL_SOCKET, SO_SNDBUF, &iSmall, sizeof(iSmall));
    setsockopt(a[1], SOL_SOCKET, SO_RCVBUF, &iSmall, sizeof(iSmall));
    QBINRequest o;
    o.SetSocket(a[0]);
    std::vector<uint8_t> aSent(300000);
    // The pattern i * 7 alone repeats every 256 bytes, so a lost block of that size would go
    // unnoticed. The term i / 251 shifts the pattern as it goes on.
    for (size_t i = 0; i < aSent.size(); i++) aSent[i] = (uint8_t)(i * 7 + i / 251);
    o.SendAIMessages((uint32_t)aSent.size(), aSent.data());
    const uint8_t aAudio[5] = {1, 2, 3, 4, 5};
    o.SendStream(5, aAudio);

    // A partial send still counts as success; only a real socket error makes the call return
    // false.
    ASSERT_TRUE(o.Send());
    const uint32_t iLeft = o.GetOutput().GetSize();
    ASSERT_GT(iLeft, 0u) << "the socket took everything";
    ASSERT_LT(iLeft, aSent.size());
    // Comparing with the end of the message data also shows that the five stream bytes are not in
    // this buffer. They are queued apart and go out after the messages.
    EXPECT_EQ(0, memcmp(o.GetOutput().GetData(), aSent.data() + aSent.size() - iLeft, iLeft))
        << "the unsent tail stays queued, in order";

    std::vector<uint8_t> aReceived;
    // Reading makes room in the socket and Send fills it again, both on this thread. The read must
    // not block, as there may be nothing to read until the next Send; the number of rounds is
    // limited so that a stall ends in a failed check.
    for (int i = 0; i < 100000 && aReceived.size() < aSent.size() + 5; i++)
    {
        uint8_t aChunk[65536];
        const ssize_t r = recv(a[1], aChunk, sizeof(aChunk), MSG_DONTWAIT);
        if (r > 0) aReceived.insert(aReceived.end(), aChunk, aChunk + r);
        ASSERT_TRUE(o.Send());
    }
    ASSERT_EQ(aSent.size() + 5, aReceived.size());
    EXPECT_TRUE(std::equal(aSent.begin(), aSent.end(), aReceived.begin()));
    EXPECT_EQ(0, memcmp(aReceived.data() + aSent.size(), aAudio, 5));
    EXPECT_EQ(0u, o.GetOutput().GetSize());
    EXPECT_FALSE(o.HasFailed());

    // The peer goes away: the next send fails and marks the request.
    close(a[1]);
    o.SendAIMessages(4, "QMN3");
    EXPECT_FALSE(o.Send());
    EXPECT_TRUE(o.HasFailed());
}

// One thread writes records, a second receives them from the socket and the test thread drains the
// finished ones. All 3000 must arrive once and in order while the last two work on the same
// request.
TEST(QBINRequestReceive, InputDrainAgainstAReceivingWorker)
{
    int a[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, a));
    QBINRequest o;
    o.SetSocket(a[0]);
    constexpr uint32_t kCount = 3000;
    std::atomic<bool> bStop{false};
    std::thread oWriter([&] {
        for (uint32_t i = 0; i < kCount; i++)
        {
            Buffer oRecord;
            // The record number travels in the user field, which is how the order is checked
            // later. The types 'S' and 'T' alternate, and both end up in the system input.
            Append(oRecord, Header("QMN3", i % 2 ? 'T' : 'S', 4, i, 16));
            oRecord.AddData(4, &i);
            // Sent in two pieces, so that the worker sees half records.
            send(a[1], oRecord.GetData(), 9, MSG_NOSIGNAL);
            send(a[1], oRecord.GetData() + 9, oRecord.GetSize() - 9, MSG_NOSIGNAL);
        }
    });
    std::thread oWorker([&] {
        while (!bStop.load())
        {
            if (!o.Receive()) break;
        }
    });
    std::vector<uint32_t> aSeen;
    const auto iDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (aSeen.size() < kCount && std::chrono::steady_clock::now() < iDeadline)
    {
        // Takes over what the worker has received so far, then reads the complete records from the
        // system input. That buffer is emptied after each pass, or the same records would be
        // counted again.
        if (o.GetInputSystemMessages())
        {
            for (const Record& r : Records(o.GetSystemInput())) aSeen.push_back(r.iUser);
            o.GetSystemInput().Empty();
        }
        std::this_thread::yield();
    }
    // The stop flag is set before joining, because the worker's loop ends only on that flag or on
    // a failed receive.
    bStop.store(true);
    oWriter.join();
    oWorker.join();
    ASSERT_EQ(kCount, aSeen.size());
    for (uint32_t i = 0; i < kCount; i++) ASSERT_EQ(i, aSeen[i]) << "records out of order";
    EXPECT_FALSE(o.HasFailed());
    // Closed only after the worker has ended and the failure flag was checked; an earlier close
    // would make a receive fail.
    close(a[1]);
}

TEST(QBINRequestReceive, APeerThatClosesFailsTheReceive)
{
    int a[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, a));
    QBINRequest o;
    o.SetSocket(a[0]);
    // Just the first four bytes of a record, too few to be handled, so they have to wait in the
    // working buffer.
    send(a[1], "QMN3", 4, MSG_NOSIGNAL);
    EXPECT_TRUE(o.Receive());
    EXPECT_EQ(4u, o.GetWorkingBuffer()->GetSize()) << "kept for the rest of the record";
    close(a[1]);
    EXPECT_FALSE(o.Receive());
    EXPECT_TRUE(o.HasFailed());
}

TEST_F(QBINConnectionTest, WorkerWithOnlyTheLocalRequestsStopsItself)
{
    // The two connections are the manager's local requests, which exist without any server.
    EXPECT_EQ(2u, pQBIN->GetConnectionCount());
    pQBIN->SetHost(String("10.1.2.3"), 0xFFFF);
    EXPECT_TRUE(pQBIN->IsStopRequested()) << "no server: no worker";
    pQBIN->StartWorker();
    // Waits up to five seconds for the worker to end by itself; the test does not ask it to stop.
    for (int i = 0; i < 2500 && pQBIN->IsRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(pQBIN->IsRunning());
    EXPECT_TRUE(pQBIN->IsStopRequested());

    // Reset of a stopped manager leaves it stopped: the frame does nothing,
    // and a record waiting for it waits on.
    EXPECT_EQ(1, pQBIN->Reset());
    EXPECT_TRUE(pQBIN->IsStopRequested());
    EXPECT_FALSE(pQBIN->IsRunning());
    QBINRequest* pLocal = pQBIN->GetLocalBufferRequest();
    ASSERT_NE(nullptr, pLocal);
    // Puts a keep-alive record into the input by hand. A running manager would consume it and
    // answer, so an unchanged size and an empty output show that the frame did nothing.
    Append(pLocal->GetSystemInput(), Header("QMN3", 'S', 0, 30, 256));
    const uint32_t iWaiting = pLocal->GetSystemInput().GetSize();
    pQBIN->RunOneFrame();
    EXPECT_EQ(iWaiting, pLocal->GetSystemInput().GetSize());
    {
        ScopedLock oLock(pLocal->GetOutputMutex());
        EXPECT_EQ(0u, pLocal->GetOutput().GetSize()) << "no answer to the keep-alive";
    }
    // The record is removed so that it cannot be handled by a later step.
    pLocal->GetSystemInput().Empty();

    // Stopping a host that does not host only clears the connection state.
    NetworkInfos& o = *pNetwork->GetNetworkInfos();
    // Sets a made-up connected state, so that there is something to clear.
    o.iServerStatus = 2;
    o.iCurrentServerID = 5;
    EXPECT_EQ(0, pQBIN->CreateHost(0xFFFF));
    EXPECT_EQ(0, o.iServerStatus);
    EXPECT_EQ(0u, o.iCurrentServerID);
    EXPECT_FALSE(pQBIN->IsRunning());
    EXPECT_FALSE(pQBIN->IsHosting());
}

// Hosting again, or after a reset, keeps this machine as the current server
// and session through the frames that follow: the worker the new host
// replaced does not wipe them on its way out.
TEST_F(QBINConnectionTest, HostingAgainKeepsTheSessionState)
{
    NetworkInfos& o = *pNetwork->GetNetworkInfos();
    const struct
    {
        const char* pName;
        bool bReset;
    } aCases[] = {{"the first host", false}, {"a second host", false}, {"a host after a reset", true}};
    for (const auto& c : aCases)
    {
        if (c.bReset) pQBIN->Reset();
        ASSERT_EQ(1, pQBIN->CreateHost(FreePort())) << c.pName;
        // The frames and short pauses give a replaced worker time to finish, so a late change to
        // the shared state would show in the checks below.
        for (int i = 0; i < 5; i++)
        {
            pQBIN->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(pQBIN->IsHosting()) << c.pName;
        EXPECT_EQ(2, o.iServerStatus) << c.pName;
        EXPECT_EQ(2, o.iSessionStatus) << c.pName;
        EXPECT_NE(0u, o.iCurrentServerID) << c.pName;
        EXPECT_EQ(2, Kernel::GetInstance()->GetNetworkInfos()->iCurrentSessionStatus) << c.pName;
    }
}

// Connections the worker accepted that no frame took are closed when hosting
// ends, however it ends; the listener closes only once the worker stopped.
TEST_F(QBINConnectionTest, AcceptedConnectionsCloseWhenHostingEnds)
{
    // Each case is a different way to end hosting. All of them must close the waiting connection,
    // but only the first three leave the worker stopped.
    const struct
    {
        const char* pName;
        std::function<void(QBINConnectionManager&)> fEnd;
        // A reset starts a worker that ran again.
        bool bStopped;
    } aCases[] = {
        {"CreateHost(0xFFFF)", [](QBINConnectionManager& m) { m.CreateHost(0xFFFF); }, true},
        {"CreateHost(0)", [](QBINConnectionManager& m) { m.CreateHost(0); }, true},
        {"SetHost with no host", [](QBINConnectionManager& m) { m.SetHost(String(), 0xFFFF); }, true},
        {"Reset", [](QBINConnectionManager& m) { m.Reset(); }, false},
    };
    for (const auto& c : aCases)
    {
        const uint16_t iPort = FreePort();
        ASSERT_EQ(1, pQBIN->CreateHost(iPort)) << c.pName;
        const int iClient = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(iPort);
        // The system can complete a connection before the program accepts it, so success here does
        // not mean that the worker has taken it; the loop below waits for that.
        ASSERT_EQ(0, connect(iClient, reinterpret_cast<sockaddr*>(&a), sizeof(a))) << c.pName;
        // Accepted by the worker; no frame runs to take it.
        for (int i = 0; i < 1000 && pQBIN->GetAcceptedSocketCount() == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(1u, pQBIN->GetAcceptedSocketCount()) << c.pName;

        c.fEnd(*pQBIN);
        EXPECT_TRUE(!c.bStopped || !pQBIN->IsRunning()) << c.pName << ": the worker stopped first";
        EXPECT_FALSE(pQBIN->IsHosting()) << c.pName;
        EXPECT_EQ(0u, pQBIN->GetAcceptedSocketCount()) << c.pName;
        // The client hears the end of its connection.
        pollfd oPoll = {iClient, POLLIN, 0};
        // The end of a connection also makes a socket readable. A result of 0 from recv then means
        // an orderly close, while a reset connection would give -1.
        ASSERT_EQ(1, poll(&oPoll, 1, 2000)) << c.pName;
        char cByte;
        EXPECT_EQ(0, recv(iClient, &cByte, 1, MSG_DONTWAIT)) << c.pName;
        close(iClient);
    }
}

TEST_F(QBINConnectionTest, AssignmentsInUserOrder)
{
    // Made with -1 in place of a socket, as only the assignments matter here.
    QBINRequest* p = pQBIN->AddConnection(-1);
    QBINRequest* q = pQBIN->AddConnection(-1);
    ASSERT_NE(nullptr, p);
    // The users are given out of order and kept sorted: 10, 20, 30. Index 1 is therefore user 20,
    // and index 3 lies past the end and gives 0xFFFFFFFF.
    for (uint32_t iUser : {30u, 10u, 20u}) pQBIN->AssignBufferRequest(p, iUser);
    pQBIN->AssignBufferRequest(q, 15);
    EXPECT_EQ(3, p->GetMode());
    EXPECT_EQ(20u, pQBIN->GetAssignationBuffer(p, 1));
    EXPECT_EQ(10u, pQBIN->GetAssignationBuffer(p, 0));
    EXPECT_EQ(0xFFFFFFFFu, pQBIN->GetAssignationBuffer(p, 3));
    EXPECT_EQ(q, pQBIN->GetBufferRequestForUser(15));
    // A user has one buffer request at a time, so assigning user 10 to q takes it away from p.
    pQBIN->AssignBufferRequest(q, 10);
    EXPECT_EQ(q, pQBIN->GetBufferRequestForUser(10)) << "replaced";
    pQBIN->AssignStreamRequest(q, 10);
    // The mode went to 3 with a buffer assignment and reaches 7 once a stream assignment is added.
    EXPECT_EQ(7, q->GetMode());
    // Removes the user's buffer and stream assignments together.
    EXPECT_TRUE(pQBIN->RemoveAssignedRequest(10));
    EXPECT_FALSE(pQBIN->HasAssignedBuffer(10));
    EXPECT_EQ(nullptr, pQBIN->GetStreamRequestForUser(10));

    // A dead connection is freed by the next frame, with its users.
    pManager->AddGamePlayer(30, 0);
    q->Kill();
    EXPECT_EQ(nullptr, pQBIN->GetBufferRequestForUser(15)) << "dead ones are not handed out";
    p->Kill();
    // The frame frees both killed connections, which leaves the two local requests. User 30 was
    // assigned to p, so its player leaves the game as well.
    pQBIN->RunOneFrame();
    EXPECT_EQ(2u, pQBIN->GetConnectionCount());
    EXPECT_FALSE(pQBIN->HasAssignedBuffer(30));
    EXPECT_EQ(nullptr, pGame->GetPlayer(30));
}

TEST_F(QBINConnectionTest, PingToItselfAndWithoutARawSocket)
{
    EXPECT_EQ(0.0f, pQBIN->Ping(0x0100007F, 0x0100007F, 100));
    const uint32_t iLocal = QBINConnectionManager::GetLocalAddress();
    if (iLocal != 0xFFFFFFFFu)
    {
        EXPECT_EQ(0.0f, pQBIN->Ping(0xFFFFFFFFu, iLocal, 100));
    }

    // Without the privilege to open a raw socket the ping fails; it does not
    // answer as if a host had replied.
    const pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0)
    {
        // Dropping root cannot be undone, so it is done in a child process and the tests that
        // follow keep their rights. Exit code 3 tells a failed drop apart from a wrong ping
        // result.
        if (getuid() == 0 && setuid(65534) != 0) _exit(3);
        const float f = pQBIN->Ping(0x0100007F, 0x0200007F, 100);
        // A negative time means failure. The child leaves through _exit so that it does not run
        // the exit handlers or flush the output it inherited from the test program.
        _exit(f < 0.0f ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(0, WEXITSTATUS(iStatus));

    // The Internet checksum of a known header.
    const std::vector<uint8_t> aHeader = Bytes("450000730000400040110000c0a80001c0a800c7");
    EXPECT_EQ(0x61b8, QBINConnectionManager::Checksum(aHeader.data(), 20)) << "b8 61 in memory";
    const uint8_t aOdd[3] = {1, 2, 3};
    // With an odd length the last byte is added as a word of its own: 0x0201 + 3 = 0x0204, and the
    // complement is 0xFDFB.
    EXPECT_EQ((uint16_t)~(0x0201 + 3), QBINConnectionManager::Checksum(aOdd, 3));
}

} // namespace
