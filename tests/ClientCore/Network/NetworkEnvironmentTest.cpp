/*
 * Tests how the network manager turns an XML environment document into servers, sessions and a
 * default user, and how that state is exchanged with the kernel's record. A document enters
 * through the message builder, directly or as an HTTP reply, and fills the manager's own tables.
 * UpdateNetworkInfos then carries changes both ways: environment and connection state go out to
 * the record, and a script's requests written in the record come in and reach the session client.
 * Statuses and identifiers are set by hand where a real connection would set them, so the order of
 * writes and updates matters in each test.
 */
#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "ClientCore/Network/HTTP/FakeHTTPServer.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "support/HTTPTestServers.h"
#include "support/LogCapture.h"
#include "support/NameLookupCounter.h"
#include "support/OwnNetworkNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>
#include <cstring>

using namespace Torvane::ClientCore;
using Torvane::EngineCore::Crc32;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;

namespace
{

std::string Text(const String& s)
{
    return s.GetBuffer();
}

// One document in its long and its short form.
const char* const kLongDocument = "<Environment>"
                                  "<Network>"
                                  "<QelServer name=\"Arena\" url=\"192.168.1.20:6000\" session=\"Default\"/>"
                                  "<QelServer name=\"Lobby\" url=\"lobby.example.org\"/>"
                                  "<QelServer name=\"NoAddress\"/>"
                                  "<EnvServer url=\"http://env.example.org/env.php\" session=\"sid=42\" "
                                  "method=\"post\"/>"
                                  "<AuthServer url=\"http://auth.example.org/login\" session=\"a=1\"/>"
                                  "<DataServer url=\"http://data.example.org/up\" ids=\"d=2\"/>"
                                  "</Network>"
                                  "<Users><Local userId=\"77\"/></Users>"
                                  "</Environment>";
// Must describe the same environment as the long form, since both are compared as text. The
// element and attribute names differ, and a few values are varied on purpose: S and SS both give a
// game server, ids becomes s on the data server, and the method is written in the other case.
const char* const kShortDocument = "<E>"
                                   "<N>"
                                   "<S n=\"Arena\" u=\"192.168.1.20:6000\" s=\"Default\"/>"
                                   "<SS n=\"Lobby\" u=\"lobby.example.org\"/>"
                                   "<S n=\"NoAddress\"/>"
                                   "<I u=\"http://env.example.org/env.php\" s=\"sid=42\" m=\"POST\"/>"
                                   "<AS u=\"http://auth.example.org/login\" s=\"a=1\"/>"
                                   "<DS u=\"http://data.example.org/up\" s=\"d=2\"/>"
                                   "</N>"
                                   "<U><L idu=\"77\"/></U>"
                                   "</E>";

// Every field of the environment, as text, for comparing two of them.
// The command codes of the system records a request has queued.
std::vector<uint32_t> QueuedCodes(QBINRequest* p)
{
    // Held until the function returns, because the loop reads through a raw pointer into the
    // output buffer, which must not grow or move meanwhile.
    Torvane::EngineCore::ScopedLock oLock(p->GetOutputMutex());
    std::vector<uint32_t> a;
    const uint8_t* d = p->GetOutput().GetData();
    // A record is a 17-byte header followed by its payload, with the payload length at offset 5
    // and the code at offset 13. A payload of 3 bytes puts the next record 20 bytes further on.
    // The condition asks for a whole header before reading, so an empty buffer gives an empty
    // list.
    for (uint32_t i = 0; i + 17 <= p->GetOutput().GetSize();)
    {
        uint32_t iLength, iCode;
        // Copied rather than read through a cast pointer, as records follow one another at
        // arbitrary offsets and the fields may be unaligned.
        memcpy(&iLength, d + i + 5, 4);
        memcpy(&iCode, d + i + 13, 4);
        a.push_back(iCode);
        i += 17 + iLength;
    }
    return a;
}

// Writes the tables in index order, so the same servers stored in another order give a different
// text. Pings and the current server and session are not part of it: two environments that differ
// only there compare equal.
std::string Describe(NetworkInfos& o)
{
    std::ostringstream s;
    s << "status " << o.iStatus << " env " << o.iEnvironmentServerID << " auth " << o.iAuthenticateServerID
      << " data " << o.iDataServerID << "\n";
    for (NetworkInfos::ServerTable* pTable : {&o.oServers, &o.oHTTPServers})
    {
        for (uint32_t i = 0; i < pTable->GetCount(); i++)
        {
            const ServerInfos& r = pTable->GetAt(i);
            // The table key and the server's own identifier are both written, so a mismatch
            // between them in one document form also shows.
            s << pTable->GetKeyAt(i) << " " << r.iID << " " << Text(r.sName) << ":" << r.iPort << " ["
              << Text(r.sSession) << "] " << Text(r.sDisplayName);
            for (uint32_t j = 0; j < r.oSessions.GetCount(); j++)
                s << " {" << r.oSessions.GetKeyAt(j) << " " << Text(r.oSessions.GetAt(j).sName) << "}";
            s << "\n";
        }
    }
    return s.str();
}

} // namespace

// Gives each test a network manager tied to the base fixture's game manager and to the kernel
// singleton. The kernel outlives a test, so whatever is written to its record has to be undone in
// TearDown.
class NetworkEnvironmentTest : public QelTest::GameManagerSupport::GameManagerTest
{
protected:
    void SetUp() override
    {
        GameManagerTest::SetUp();
        pNetwork = NetworkManager::GetNewNetworkManager();
        ASSERT_NE(nullptr, pNetwork);
        // The two managers are linked in both directions: the network gets the game manager here,
        // and the game manager gets the network on the next line. The fatal assertions stop the
        // setup before a null pointer is used.
        ASSERT_TRUE(pNetwork->Init(Kernel::GetInstance(), pManager.get()));
        pManager->Init(pNetwork);
        ASSERT_NE(nullptr, Record());
    }
    void TearDown() override
    {
        // The kernel keeps its record until it stops.
        pNetwork->Reset(true);
        // An address left here would be taken by the next test's UpdateNetworkInfos as a newly
        // requested environment server, as EnvironmentAddressSetInTheRecord shows.
        Record()->sPlayerEnvironmentURL.Empty();
        // Comes after the reset, which still needs the object, and before the base teardown, as
        // the network was initialised with the base fixture's game manager.
        Torvane::EngineCore::Memory::Free(pNetwork);
        GameManagerTest::TearDown();
    }

    // Two types share the name NetworkInfos. This one is the kernel's copy, which scripts read and
    // write; Infos() below returns the network manager's own, which the parser fills.
    // UpdateNetworkInfos reconciles them.
    Kernel::NetworkInfos* Record() { return Kernel::GetInstance()->GetNetworkInfos(); }
    NetworkInfos& Infos() { return *pNetwork->GetNetworkInfos(); }
    // Passes the document as a complete reply, with its size given both as the bytes present and
    // as the total. The result is 0 when the document was read; a broken one gives another value.
    uint32_t Run(const std::string& s)
    {
        return MessageBuilder::ProcessXML(reinterpret_cast<const uint8_t*>(s.data()), (uint32_t)s.size(),
                                          (uint32_t)s.size(), true, nullptr, nullptr, pNetwork);
    }

    NetworkManager* pNetwork = nullptr;
};

TEST_F(NetworkEnvironmentTest, LongAndShortDocumentsGiveTheSameEnvironment)
{
    std::string aDescribed[2];
    const char* aDocuments[2] = {kLongDocument, kShortDocument};
    for (int i = 0; i < 2; i++)
    {
        // Without a reset the second pass would add to the first one's tables, and the comparison
        // would no longer show that each form is enough by itself.
        pNetwork->Reset(true);
        // Set to 0 so that the 1 expected after the run can only come from the document's method
        // attribute.
        pManager->SetEnvironmentMethod(0);
        Infos().iStatus = NetworkInfos::kStatusBusy;
        EXPECT_EQ(0u, Run(aDocuments[i]));
        EXPECT_EQ(1u, pManager->GetEnvironmentMethod()) << "\"post\" in any case is POST";
        aDescribed[i] = Describe(Infos());
    }
    EXPECT_EQ(aDescribed[0], aDescribed[1]);

    // The game server: keyed by the CRC-32 of its name, host and port from
    // its address, its session.
    NetworkInfos& o = Infos();
    EXPECT_EQ(NetworkInfos::kStatusEnvironmentReceived, o.iStatus);
    // The documents list three game servers; NoAddress has a name but no address, so two remain.
    ASSERT_EQ(2u, o.oServers.GetCount()) << "a server without address is skipped";
    const ServerInfos* pArena = o.oServers.Get(Crc32::Compute("Arena"));
    ASSERT_NE(nullptr, pArena);
    // In this table sName is the host with the port split off, and the name from the document goes
    // to sDisplayName.
    EXPECT_EQ("192.168.1.20", Text(pArena->sName));
    EXPECT_EQ(6000, pArena->iPort);
    EXPECT_EQ("Arena", Text(pArena->sDisplayName));
    ASSERT_EQ(1u, pArena->oSessions.GetCount());
    EXPECT_EQ("Default", Text(pArena->oSessions.Get(Crc32::Compute("Default"))->sName));
    // Lobby's address has no port, so it gets the default game port, 5354.
    EXPECT_EQ(5354, o.oServers.Get(Crc32::Compute("Lobby"))->iPort);

    // HTTP servers are keyed by the CRC-32 of their whole address, unlike game servers, which are
    // keyed by name.
    EXPECT_EQ(Crc32::Compute("http://env.example.org/env.php"), o.iEnvironmentServerID);
    EXPECT_EQ("sid=42", Text(o.GetEnvironnmentServer()->sSession));
    EXPECT_EQ("http://auth.example.org/login", Text(o.GetAuthenticateServer()->sName));
    EXPECT_EQ("d=2", Text(o.GetDataServer()->sSession));
    EXPECT_EQ(77u, pGame->GetDefaultPlayerID()) << "the local user";

    // The kernel's record mirrors it.
    pNetwork->UpdateNetworkInfos();
    Kernel::NetworkInfos* r = Record();
    EXPECT_EQ(NetworkInfos::kStatusEnvironmentReceived, r->iStatus);
    ASSERT_EQ(2u, r->oServers.GetCount());
    // In the record, sName holds the name shown in the document, not the host as in the manager's
    // own table.
    EXPECT_EQ("Arena", Text(r->oServers.Get(Crc32::Compute("Arena"))->sName));
    EXPECT_EQ("http://env.example.org/env.php", Text(r->sPlayerEnvironmentURL));
    // The update has just written the environment address to the record. Its own write must not be
    // mistaken for a script's change, which would replace the environment server.
    EXPECT_EQ(Crc32::Compute("http://env.example.org/env.php"), o.iEnvironmentServerID) << "no change seen";
}

TEST_F(NetworkEnvironmentTest, LocalServersInvalidUsersAndBrokenDocuments)
{
    QelTest::LogCapture oLog;
    // Each row starts from the given status on a reset network. LOCAL in any case names no server,
    // so the identifier stays 0 while the status still becomes 2. An invalid user, spelled as the
    // word in any case or as 4294967295, brings a waiting status of 1 down to 0. Starting from 0,
    // a game server raises the status to 2, but a valid user alone leaves it at 0.
    const struct
    {
        const char* pDocument;
        int32_t iStatusBefore;
        int32_t iStatusAfter;
        uint32_t iEnvironmentID;
    } aCases[] = {
        {"<E><N><ES u=\"LOCAL\" m=\"GET\"/></N></E>", 1, 2, 0},
        {"<E><N><ES u=\"local\"/><DS u=\"Local\"/></N></E>", 1, 2, 0},
        {"<E><U><L idu=\"invalid\"/></U></E>", 1, 0, 0},
        {"<E><U><L idu=\"INVALID\"/></U></E>", 0, 0, 0},
        {"<E><U><L idu=\"4294967295\"/></U></E>", 1, 0, 0},
        {"<E><N><S n=\"A\" u=\"h\"/></N><U><L idu=\"9\"/></U></E>", 0, 2, 0},
        {"<E><U><L idu=\"9\"/></U></E>", 0, 0, 0},
        {"<E><N><ES/><AS/><DS/></N><U><L/></U></E>", 1, 2, 0},
    };
    for (const auto& c : aCases)
    {
        pNetwork->Reset(true);
        Infos().iStatus = c.iStatusBefore;
        // Elements without their address or identifier only produce warnings; the document itself
        // still counts as read, hence 0 for every row.
        EXPECT_EQ(0u, Run(c.pDocument)) << c.pDocument;
        EXPECT_EQ(c.iStatusAfter, Infos().iStatus) << c.pDocument;
        EXPECT_EQ(c.iEnvironmentID, Infos().iEnvironmentServerID) << c.pDocument;
    }
    // These four warnings come from the last row, the only one whose elements lack their address
    // or user identifier. The capture spans the whole loop, so they can be checked after it.
    EXPECT_TRUE(oLog.Has('W', "Malformed network configuration (Environnement Server address missing)."));
    EXPECT_TRUE(oLog.Has('W', "Malformed network configuration (Authenticate Server address missing)."));
    EXPECT_TRUE(oLog.Has('W', "Malformed network configuration (Data Server address missing)."));
    EXPECT_TRUE(oLog.Has('W', "Malformed network configuration (User id missing)."));

    // A reply arrives whole before it is read; a failed one ends the wait.
    pNetwork->Reset(true);
    Infos().iStatus = NetworkInfos::kStatusBusy;
    const std::string sDocument = kShortDocument;
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(sDocument.data());
    // Only 10 of 100 bytes are there and the completion flag is false, so the reader returns -16
    // and stores no server yet.
    EXPECT_EQ((uint32_t)-16, MessageBuilder::ProcessXML(pBytes, 10, 100, false, nullptr, nullptr, pNetwork));
    EXPECT_EQ(0u, Infos().oServers.GetCount());
    // A failed request comes with no data and a negative code in the size argument: 0xFFFFFFFE is
    // -2 as an unsigned value. The code is returned unchanged and the busy status drops to idle,
    // so nobody waits for a reply that will not come.
    EXPECT_EQ((uint32_t)-2, MessageBuilder::ProcessXML(nullptr, 0xFFFFFFFEu, 0, true, nullptr, nullptr, pNetwork));
    EXPECT_EQ(NetworkInfos::kStatusIdle, Infos().iStatus);
    // With no network manager there is nowhere to store the result, and the call answers -2 even
    // though bytes were given.
    EXPECT_EQ((uint32_t)-2, MessageBuilder::ProcessXML(pBytes, 10, 10, true, nullptr, nullptr, nullptr));

    // A document that does not parse changes nothing and counts as taken.
    Infos().iStatus = NetworkInfos::kStatusBusy;
    // The text stops inside an attribute value. The result, 12, is its full length: 3 for each of
    // the first two tags and 6 for the start of the third.
    EXPECT_EQ(12u, Run("<E><N><S n=\""));
    EXPECT_TRUE(pManager->IsEmpty());
    EXPECT_EQ(NetworkInfos::kStatusBusy, Infos().iStatus);
    bool bWarned = false;
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test.
    for (const auto& l : oLog.Lines()) bWarned = bWarned || l.sText.rfind("incomplete XML : ", 0) == 0;
    EXPECT_TRUE(bWarned);
    EXPECT_TRUE(MessageBuilder::RunXML(String("<E/"), pNetwork));
}

// The environment fetched over HTTP from lighttpd, whatever its length: its
// reader waits for the whole reply, and a request queued after it (a cache
// download, say) goes out once it is read.
TEST_F(NetworkEnvironmentTest, EnvironmentsOfAnyLengthAreReadFromAServer)
{
    // A missing server binary skips the test instead of failing it, since the reply has to come
    // through a real HTTP server here.
    if (!QelTest::Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    QelTest::Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    ASSERT_TRUE(oServer.Put("after.txt", "after"));
    HTTPConnectionManager* pHTTP = pNetwork->GetHTTPConnectionManager();
    const uint32_t iServers = 100;
    for (const size_t iLength : {20000u, 49464u, 3000000u})
    {
        std::string sDocument = "<E><N>";
        for (uint32_t i = 0; i < iServers; i++)
            sDocument += "<S n=\"Server" + std::to_string(i) + "\" u=\"127.0.0.1:" + std::to_string(6000 + i) + "\"/>";
        sDocument += "</N><!--";
        // Pads the document to exactly iLength with an XML comment; 7 is the length of the closing
        // text after the padding. The 100 servers and the text around them take 3604 characters,
        // so the 20000 case gets 16389 fillers. A longer server list must stay below the smallest
        // length, or the unsigned subtraction wraps.
        sDocument += std::string(iLength - sDocument.size() - 7, 'x') + "--></E>";
        ASSERT_EQ(iLength, sDocument.size());
        const std::string sName = "env" + std::to_string(iLength) + ".xml";
        ASSERT_TRUE(oServer.Put(sName, sDocument));
        pNetwork->Reset(true);
        Infos().iStatus = NetworkInfos::kStatusBusy;
        ASSERT_TRUE(pManager->GetEnvironnementConfig(String(oServer.URL(sName).c_str())));
        // Static because the callback below captures nothing and so can only reach variables of
        // static storage. It is cleared on every pass, or the first success would hide a later
        // failure.
        static bool bAfter;
        bAfter = false;
        // Queued while the environment request is still pending, to show that a reader waiting for
        // its whole reply does not block the requests behind it for good.
        ASSERT_TRUE(pHTTP->SendGetMessage(
            String(oServer.URL("after.txt").c_str()), String(),
            [](const uint8_t*, uint32_t, uint32_t, bool bComplete, const char*, void*, void*) -> uint32_t
            {
                bAfter = bAfter || bComplete;
                return bComplete ? HTTPConnectionManager::kResultEnd : 1u;
            },
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        // Bounds the wait: if a request hangs, the loop ends after 30 seconds and the request
        // count below reports it.
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pHTTP->GetRequestCount() && std::chrono::steady_clock::now() < oEnd)
        {
            // Requests progress as frames are run, so the loop has to keep calling this; sleeping
            // alone would complete nothing.
            pNetwork->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_EQ(0u, pHTTP->GetRequestCount()) << sDocument.size() << " bytes";
        EXPECT_EQ(NetworkInfos::kStatusEnvironmentReceived, Infos().iStatus) << sDocument.size() << " bytes";
        EXPECT_EQ(iServers, Infos().oServers.GetCount()) << sDocument.size() << " bytes";
        EXPECT_TRUE(bAfter) << sDocument.size() << " bytes";
    }
}

TEST_F(NetworkEnvironmentTest, ReplyIsReadAsItIsAndTheLogKeepsSessionsOut)
{
    QelTest::LogCapture oLog;
    // The address holds a plus sign and a percent escape. Form decoding would turn 1+2%41 into "1
    // 2A", so the exact match below proves that the text was kept as it came. The second session
    // is in single quotes to cover that spelling too.
    EXPECT_EQ(0u, Run("<E><N><ES u=\"http://e/x?a=1+2%41\" s=\"secret-sid\"/>"
                      "<S n=\"G\" u=\"h:1\" session='secret2'/></N></E>"));
    EXPECT_EQ("http://e/x?a=1+2%41", Text(Infos().GetEnvironnmentServer()->sName)) << "no URL decoding";
    EXPECT_EQ("secret-sid", Text(Infos().GetEnvironnmentServer()->sSession));
    bool bLogged = false;
    for (const auto& l : oLog.Lines())
    {
        // Both session values contain this word, so one search covers them. The address, in
        // contrast, must appear in the log, which shows that the servers are logged at all.
        EXPECT_EQ(std::string::npos, l.sText.find("secret")) << l.sText;
        bLogged = bLogged || l.sText.find("http://e/x?a=1+2%41") != std::string::npos;
    }
    EXPECT_TRUE(bLogged);
    EXPECT_TRUE(oLog.Has('M', "Network Environement"));
}

TEST_F(NetworkEnvironmentTest, CookiesStayWithTheirHost)
{
    NetworkInfos& o = Infos();
    // The first call gives the host a session. Later calls with an empty session show who inherits
    // it: only an entry for exactly the same host, whether given bare or as a full address.
    o.AddHTTPServer(String("www.example.com"), String("sid=1;"));
    EXPECT_EQ("", Text(o.AddHTTPServer(String("api.example.com"), String())->sSession))
        << "another host of the domain gets nothing";
    EXPECT_EQ("", Text(o.AddHTTPServer(String("evil.com"), String())->sSession));
    EXPECT_EQ("sid=1;", Text(o.AddHTTPServer(String("http://www.example.com/env.php"), String())->sSession))
        << "an address of the same host";
    // A session given explicitly wins over the one already known for the host.
    EXPECT_EQ("x=2;", Text(o.AddHTTPServer(String("www.example.com"), String("x=2;"))->sSession));
    EXPECT_EQ(nullptr, o.AddHTTPServer(String(), String("a=1;")));
    // Adding a server does not give it a role: the environment identifier is still 0, so the
    // getter returns null.
    EXPECT_EQ(nullptr, o.GetEnvironnmentServer()) << "id 0: none";
}

TEST_F(NetworkEnvironmentTest, ServerAndSessionChangesReachTheSessionClient)
{
    ASSERT_EQ(0u, Run(kShortDocument));
    pNetwork->UpdateNetworkInfos();
    Kernel::NetworkInfos* r = Record();
    QBINConnectionManager* pQBIN = pNetwork->GetQBINConnectionManager();
    ASSERT_NE(nullptr, pQBIN);
    EXPECT_EQ("QMN3", Text(pQBIN->GetMagicNumber()));
    // The session client queues what it would send; a driver without a back
    // end keeps it from connecting to the servers named, which are not on
    // this machine.
    pQBIN->SetProtocol(QBINConnectionManager::kProtocolBLT);

    // A script asks for a server.
    r->iCurrentServerID = Crc32::Compute("Arena");
    // A script requests a server by writing its identifier together with status 1. The next update
    // looks it up, copies the request to the manager and hands host and port to the session
    // client.
    r->iCurrentServerStatus = 1;
    pNetwork->UpdateNetworkInfos();
    EXPECT_EQ(Crc32::Compute("Arena"), Infos().iCurrentServerID);
    EXPECT_EQ(1, Infos().iServerStatus);
    EXPECT_EQ(1, r->iCurrentServerStatus);
    EXPECT_EQ("192.168.1.20", Text(pQBIN->GetHost()));
    EXPECT_EQ(6000, pQBIN->GetHostPort());
    ASSERT_NE(nullptr, pQBIN->GetLocalBufferRequest());
    EXPECT_EQ(6000, pQBIN->GetLocalBufferRequest()->GetHostPort());
    // The same pointer, not an equal copy: the current server is the table's own entry, so changes
    // to one are seen through the other.
    EXPECT_EQ(pNetwork->GetCurrentServerInfo(), Infos().oServers.Get(Crc32::Compute("Arena")));

    // A session asked for before the server answers waits.
    r->iCurrentSessionID = Crc32::Compute("Default");
    // The server status is still 1 here, so the request stays in the record: the manager's session
    // identifier remains 0 and no join is queued.
    r->iCurrentSessionStatus = 1;
    pNetwork->UpdateNetworkInfos();
    EXPECT_EQ(0u, Infos().iCurrentSessionID);
    EXPECT_EQ(0u, QueuedCodes(pQBIN->GetLocalBufferRequest()).size());

    // The session client connected: pings and sessions reach the record, and
    // the waiting session is joined.
    Infos().iServerStatus = 2;
    // Stands for a ping measured by the session client. With the server status at 2, a single
    // update publishes the ping and the sessions and also joins the session that was waiting.
    Infos().oServers.Get(Crc32::Compute("Arena"))->fLastPing = 0.25f;
    pNetwork->UpdateNetworkInfos();
    EXPECT_EQ(2, r->iCurrentServerStatus);
    EXPECT_EQ(0.25f, r->fCurrentPingDelay);
    EXPECT_EQ("Default", Text(r->oServers.Get(Crc32::Compute("Arena"))->oSessions.GetAt(0).sName));
    EXPECT_EQ(Crc32::Compute("Default"), Infos().iCurrentSessionID);
    EXPECT_EQ(1, Infos().iSessionStatus);
    EXPECT_EQ(std::vector<uint32_t>{NetworkManager::kSystemJoinSession},
              QueuedCodes(pQBIN->GetLocalBufferRequest()));

    // Leaving the session.
    r->iCurrentSessionID = 0;
    // Identifier 0 with status 1 asks to leave. The record's status returns to 0 in the same
    // update, without waiting for an answer from the server.
    r->iCurrentSessionStatus = 1;
    pNetwork->UpdateNetworkInfos();
    // The join is still listed because nothing has sent the queue; the leave is appended after it,
    // which also checks their order.
    EXPECT_EQ((std::vector<uint32_t>{NetworkManager::kSystemJoinSession, NetworkManager::kSystemLeaveSession}),
              QueuedCodes(pQBIN->GetLocalBufferRequest()));
    EXPECT_EQ(0, r->iCurrentSessionStatus);

    // A server the environment does not know: no server at all.
    r->iCurrentServerID = 12345;
    r->iCurrentServerStatus = 1;
    pNetwork->UpdateNetworkInfos();
    // The refused request is wiped from the record, so a script can see that it failed. The
    // session client is left with an empty host and port 0xFFFF.
    EXPECT_EQ(0u, r->iCurrentServerID);
    EXPECT_EQ(0, r->iCurrentServerStatus);
    EXPECT_EQ("", Text(pQBIN->GetHost()));
    EXPECT_EQ(0xFFFF, pQBIN->GetHostPort());

    // A server a script adds to the record.
    Kernel::ServerInfos oAdded;
    // For a server added by a script, sName carries the address, and the update splits it into
    // host and port. The entry keeps the key the script chose, 777, which is not derived from a
    // name.
    oAdded.sName = "10.0.0.5:7000";
    ASSERT_TRUE(r->oServers.Add(777u, oAdded));
    pNetwork->UpdateNetworkInfos();
    const ServerInfos* pAdded = Infos().oServers.Get(777u);
    ASSERT_NE(nullptr, pAdded);
    EXPECT_EQ("10.0.0.5", Text(pAdded->sName));
    EXPECT_EQ(7000, pAdded->iPort);
}

// A server's document may list any number of game servers, of sessions of
// one server, and of environment, authenticate and data servers: the
// environment keeps the first 256 game servers and sessions of each, in the
// document's order, as the kernel's record does, adds at most as many of the
// others, and warns once a document for each.
TEST_F(NetworkEnvironmentTest, AnEnvironmentOfHugeListsKeepsTheFirstServersAndSessions)
{
    // Far above the limit of 256, so that a list growing with the document, or a warning for each
    // dropped entry, would be plain to see.
    const int kEntries = 100000;
    std::string sDocument = "<E><N>";
    sDocument.reserve(16u << 20);
    for (int i = 0; i < kEntries; i++) sDocument += "<S n=\"G" + std::to_string(i) + "\" u=\"h:1\"/>";
    for (int i = 0; i < kEntries; i++)
        sDocument += "<S n=\"G7\" u=\"h:1\" s=\"S" + std::to_string(i) + "\"/>";
    for (int i = 0; i < kEntries; i++)
        sDocument += "<I u=\"http://e" + std::to_string(i) + ".org/\"/><AS u=\"http://a" + std::to_string(i) + ".org/\"/>";
    sDocument += "</N></E>";
    QelTest::LogCapture oLog;
    ASSERT_EQ(0u, Run(sDocument));
    NetworkInfos& o = Infos();
    // Of the others, the first 256 new ones: the last of them holds each role.
    EXPECT_EQ(256u, o.GetHTTPServerCount());
    // Environment and authenticate servers alternate in the document, so 256 new entries are 128
    // pairs, numbered 0 to 127. The later ones are dropped and do not take over the roles.
    EXPECT_EQ(Crc32::Compute("http://e127.org/"), o.iEnvironmentServerID);
    EXPECT_EQ(Crc32::Compute("http://a127.org/"), o.iAuthenticateServerID);
    EXPECT_EQ(Crc32::Compute("http://e0.org/"), o.iDataServerID) << "the data server follows the first one";
    ASSERT_EQ(256u, o.oServers.GetCount());
    for (int i : {0, 7, 255}) EXPECT_TRUE(o.oServers.Contains(Crc32::Compute(("G" + std::to_string(i)).c_str()))) << i;
    EXPECT_FALSE(o.oServers.Contains(Crc32::Compute("G256")));
    // G7 is among the servers kept, so its repeated elements add sessions to the existing entry
    // even though the server table is already full.
    const ServerInfos* pServer = o.oServers.Get(Crc32::Compute("G7"));
    ASSERT_NE(nullptr, pServer);
    ASSERT_EQ(256u, pServer->oSessions.GetCount());
    EXPECT_TRUE(pServer->oSessions.Contains(Crc32::Compute("S255")));
    EXPECT_FALSE(pServer->oSessions.Contains(Crc32::Compute("S256")));
    // 99744 game servers are dropped, and as many sessions, yet each list warns only once.
    EXPECT_EQ(3u, oLog.Count('W')) << "one warning for each list";

    // Connected to that server, its sessions reach the record, which keeps
    // as many.
    Kernel::NetworkInfos* r = Record();
    r->iCurrentServerID = Crc32::Compute("G7");
    r->iCurrentServerStatus = 1;
    // Two updates are needed: this one takes up the script's request, and the one after the status
    // is set to 2 copies the sessions to the record.
    pNetwork->UpdateNetworkInfos();
    o.iServerStatus = 2;
    pNetwork->UpdateNetworkInfos();
    EXPECT_EQ(256u, r->oServers.GetCount());
    ASSERT_NE(nullptr, r->oServers.Get(Crc32::Compute("G7")));
    EXPECT_EQ(256u, r->oServers.Get(Crc32::Compute("G7"))->oSessions.GetCount());
}

TEST_F(NetworkEnvironmentTest, EnvironmentAddressSetInTheRecord)
{
    // Writing an address to the record is how a script changes the environment server. The update
    // notices the difference, creates the server, lets the data server follow it and sets the
    // method to 1, the value for POST.
    Record()->sPlayerEnvironmentURL = "http://env2.example.org/e";
    pNetwork->UpdateNetworkInfos();
    EXPECT_EQ(Crc32::Compute("http://env2.example.org/e"), Infos().iEnvironmentServerID);
    EXPECT_EQ(Infos().iEnvironmentServerID, Infos().iDataServerID);
    EXPECT_EQ("http://env2.example.org/e", Text(Infos().GetEnvironnmentServer()->sName));
    EXPECT_EQ(1u, pManager->GetEnvironmentMethod());
}

TEST_F(NetworkEnvironmentTest, KernelCallbacks)
{
    Kernel* pKernel = Kernel::GetInstance();
    HTTPConnectionManager* pHTTP = pNetwork->GetHTTPConnectionManager();

    // Authenticate with no address anywhere: state cleared, nothing sent.
    Infos().iServerStatus = 2;
    // With neither an address nor a root URL there is nothing to resolve. The call still resets
    // the server status, so a failed login also ends the old connection state.
    pKernel->NetworkAuthenticate(String(), String("me"), String("pw"));
    EXPECT_EQ(0, Infos().iServerStatus);
    EXPECT_EQ(0u, pHTTP->GetRequestCount());

    // Authenticate: a form POST of the login, answered by an environment.
    pHTTP->SetRootURL(String("http://game.example.org/app/"));
    pKernel->NetworkAuthenticate(String("/login.php"), String("me&you"), String("p=w d"));
    EXPECT_EQ(NetworkInfos::kStatusBusy, Infos().iStatus);
    ASSERT_EQ(1u, pHTTP->GetRequestCount());
    // The identifier is computed from the address as the caller gave it, before it is joined to
    // the root URL.
    EXPECT_EQ(Crc32::Compute("/login.php"), Infos().iAuthenticateServerID);
    QelTest::FakeHTTPServer oServer(*pHTTP);
    QelTest::FakeHTTPServer::Reply oReply;
    oReply.sBody = kShortDocument;
    // The leading slash makes the path start at the root's host, so the root's app folder is not
    // part of the requested address.
    oServer.Serve("http://game.example.org/login.php", oReply);
    ASSERT_TRUE(oServer.RunUntilIdle(100));
    ASSERT_EQ(1u, oServer.GetSeen().size());
    // The ampersand, the equals sign and the space become %26, %3D and a plus sign. Sent raw, the
    // ampersand would split the login into two form fields.
    EXPECT_EQ("LOGIN=me%26you&PWD=p%3Dw+d", oServer.GetSeen()[0].sBody) << "values are form-encoded";
    EXPECT_EQ(0u, pHTTP->GetPostBuffer().GetSize());
    EXPECT_EQ(NetworkInfos::kStatusEnvironmentReceived, Infos().iStatus);
    EXPECT_EQ(2u, Infos().oServers.GetCount());

    // The LAN search empties the servers and hands the port to the session
    // client. Its sweep would probe the machine's network, so the search is
    // made on a thread in a network namespace of its own (where any worker
    // it started would find only a loopback that is down), and ended there
    // before anything can start a worker in the test's own network. The
    // sweep itself is tested between two namespaces of its own.
    QBINConnectionManager* pQBIN = pNetwork->GetQBINConnectionManager();
    pQBIN->SetProtocol(QBINConnectionManager::kProtocolBLT);
    int iSearchPort = 0;
    // Starts as true so that the check below passes only if the function really ran and stored
    // false.
    bool bWorkerRan = true;
    const bool bSearched = QelTest::RunInOwnNetworkNamespace(
        [&]
        {
            pKernel->NetworkSearchLANServer(4000);
            iSearchPort = pQBIN->GetSearchPort();
            bWorkerRan = pQBIN->IsRunning();
            // Port 0xFFFF cancels the search, after which the search port reads -1. This must
            // happen before the namespace is left, hence inside the function.
            pQBIN->SearchLANServerOnPort(0xFFFF);
        });
    if (bSearched)
    {
        EXPECT_EQ(NetworkInfos::kStatusBusy, Infos().iStatus);
        EXPECT_EQ(0u, Infos().oServers.GetCount());
        EXPECT_EQ(4000, iSearchPort);
        EXPECT_FALSE(bWorkerRan);
    }
    else
    {
        std::cout << "[ NOTE     ] the LAN search part is left out: no network namespace can be made here\n";
    }
    // Checked whether or not the search part ran, and fatal, because the rest of the test may
    // start workers that would otherwise sweep the real network.
    ASSERT_EQ(-1, pQBIN->GetSearchPort()) << "no later worker may sweep";

    // Disconnect forgets the servers and the environment address; the
    // current session's identifier stays.
    Run(kShortDocument);
    pNetwork->UpdateNetworkInfos();
    // Set to the same value in both copies, so that neither differs from the other when the
    // disconnect runs and both can be checked for keeping it.
    Infos().iCurrentSessionID = 77;
    Record()->iCurrentSessionID = 77;
    pKernel->NetworkDisconnect();
    EXPECT_EQ(77u, Infos().iCurrentSessionID);
    EXPECT_EQ(77u, Record()->iCurrentSessionID);
    EXPECT_EQ(0, Infos().iSessionStatus);
    EXPECT_EQ(0u, Infos().iCurrentServerID);
    EXPECT_EQ(0, Infos().iStatus);
    EXPECT_EQ(0u, Infos().iEnvironmentServerID);
    EXPECT_EQ(0u, Infos().oHTTPServers.GetCount());
    EXPECT_EQ(0u, Record()->oServers.GetCount());
    EXPECT_EQ("", Text(Record()->sPlayerEnvironmentURL));
    EXPECT_EQ(-1, pQBIN->GetSearchPort());
    // Hosting below needs a real listener that a test client can connect to, which the driver used
    // for the search does not provide.
    pQBIN->SetProtocol(QBINConnectionManager::kProtocolTCP);

    // Hosting: a listener, and this machine as the current server and
    // session, named without a name lookup (which may ask a name server in
    // the middle of a script's call).
    pQBIN->SetListenAddress(htonl(INADDR_LOOPBACK));
    const int iPort = QelTest::FreeLoopbackPort();
    ASSERT_GT(iPort, 0);
    EXPECT_EQ(0u, QelTest::CountNameLookups([&] { pKernel->NetworkCreateHost((uint16_t)iPort); }));
    EXPECT_TRUE(pQBIN->IsHosting());
    EXPECT_TRUE(QelTest::CanConnect(iPort));
    // The host is its own server and session, so both statuses are 2 as soon as the call returns,
    // without any frame being run.
    EXPECT_EQ(2, Infos().iServerStatus);
    EXPECT_EQ(2, Infos().iSessionStatus);

    // Pages open through the host's opener.
    static std::string sOpened;
    pHTTP->SetHTTPOpenUrlTargetCallbackEx([](const char* pURL, const char* pTarget, void*)
                                          { sOpened = std::string(pURL) + " " + pTarget; },
                                          nullptr);
    pKernel->OpenURL(String("http://example.org/"), String());
    // An empty target is replaced by _self before the host's opener is called.
    EXPECT_EQ("http://example.org/ _self", sOpened);
}

TEST_F(NetworkEnvironmentTest, FrameResetAndPendingErrors)
{
    QelTest::LogCapture oLog;
    Run(kShortDocument);
    Infos().iServerStatus = 2;
    Infos().iSessionStatus = 2;
    pNetwork->SetPendingError(String("Proxy NetworkRequest Denied"));
    // One frame reports the pending error as a warning, clears its text so that it is not logged
    // again, and drops both connection statuses to 0. It still performs the usual update of the
    // record.
    pNetwork->RunOneFrame();
    EXPECT_TRUE(oLog.Has('W', "Proxy NetworkRequest Denied"));
    EXPECT_EQ("", Text(pNetwork->GetPendingError()));
    EXPECT_EQ(0, Infos().iServerStatus);
    EXPECT_EQ(0, Infos().iSessionStatus);
    EXPECT_EQ(2u, Record()->oServers.GetCount()) << "the frame mirrors the environment";

    // The partial reset empties the game servers on both sides but leaves the manager in its
    // resetting state; the full reset below ends that state.
    pNetwork->Reset(false);
    EXPECT_TRUE(pNetwork->IsResetting());
    EXPECT_EQ(0u, Infos().oServers.GetCount());
    ASSERT_EQ(1u, Infos().oHTTPServers.GetCount()) << "only the environment server the record still names";
    EXPECT_EQ(Record()->sPlayerEnvironmentURL, Infos().GetHTTPServerAt(0)->sName);
    EXPECT_EQ(0u, Record()->oServers.GetCount());
    // The identifier outlives its table entry: the one HTTP server left is the environment server,
    // so code that looks this identifier up has to expect no result.
    EXPECT_NE(0u, Infos().iAuthenticateServerID) << "the authenticate server stays";
    pNetwork->Reset(true);
    EXPECT_FALSE(pNetwork->IsResetting());
}

TEST(NetworkManager, AddressHelpers)
{
    // bToEnd is the return value: true when the host runs to the end of the address, false when a
    // path follows, even a lone slash. The scheme is recognised in any case and picks port 443 or
    // 80 unless a port is written; no scheme at all means plain HTTP.
    const struct
    {
        const char* pURL;
        const char* pHost;
        int iPort;
        bool bSecure;
        bool bToEnd;
    } aHTTP[] = {
        {"http://example.org:8080/a/b", "example.org", 8080, false, false},
        {"https://example.org", "example.org", 443, true, true},
        {"HTTPS://example.org/x", "example.org", 443, true, false},
        {"http://example.org/", "example.org", 80, false, false},
        {"example.org/x", "example.org", 80, false, false},
    };
    for (const auto& c : aHTTP)
    {
        String sHost;
        int iPort = 0;
        // Starts as the opposite of the expected value, so a call that leaves it untouched fails
        // the check.
        bool bSecure = !c.bSecure;
        EXPECT_EQ(c.bToEnd, NetworkManager::GetHTTPHostName(String(c.pURL), sHost, iPort, bSecure)) << c.pURL;
        EXPECT_EQ(std::string(c.pHost), sHost.GetBuffer()) << c.pURL;
        EXPECT_EQ(c.iPort, iPort) << c.pURL;
        EXPECT_EQ(c.bSecure, bSecure) << c.pURL;
    }

    const struct
    {
        const char* pAddress;
        const char* pHost;
        int iPort;
    } aGame[] = {
        {"192.168.0.7", "192.168.0.7", 5354},
        {"192.168.0.7:7000", "192.168.0.7", 7000},
        {"game.example.org", "game.example.org", 5354},
    };
    // Game addresses have no scheme, and their default port is 5354 rather than the HTTP one.
    for (const auto& c : aGame)
    {
        String sHost;
        int iPort = 0;
        NetworkManager::BuildHostName(String(c.pAddress), sHost, iPort);
        EXPECT_EQ(std::string(c.pHost), sHost.GetBuffer());
        EXPECT_EQ(c.iPort, iPort);
    }

    QelTest::LogCapture oLog;
    NetworkManager oNetwork;
    // The manager accepts a null kernel and a null game manager, which lets the address functions
    // be tested without the fixture.
    ASSERT_TRUE(oNetwork.Init(nullptr, nullptr));
    EXPECT_EQ("localhost", std::string(oNetwork.GetSourcePage().GetBuffer()));
    EXPECT_EQ("", std::string(oNetwork.GetProxyHost().GetBuffer())) << "this platform names no proxy";
    oNetwork.SetHTTPRootURL(String("https://secure.example.org/app/"));
    // A secure address is not accepted as root URL; the root stays empty instead of being stored
    // or rewritten.
    EXPECT_EQ("", std::string(oNetwork.GetHTTPConnectionManager()->GetRootURL().GetBuffer()));
    oNetwork.SetHTTPRootURL(String("HTTP://Example.org/app/game.zpk"));
    // The file name after the last slash is cut off to leave the folder, and the letter case is
    // kept as given.
    EXPECT_EQ("HTTP://Example.org/app/", std::string(oNetwork.GetHTTPConnectionManager()->GetRootURL().GetBuffer()));
    EXPECT_EQ("HTTP://Example.org/app/", std::string(oNetwork.GetSourcePage().GetBuffer()));
    EXPECT_TRUE(oLog.Has('M', "change Source Page to HTTP://Example.org/app/ "));
    oNetwork.SetHTTPRootURLIfEmpty(String("http://other.org/x/"));
    EXPECT_EQ("HTTP://Example.org/app/", std::string(oNetwork.GetSourcePage().GetBuffer()));
    // A short host keeps its folder apart from the root's host.
    EXPECT_EQ("http://a/top.zpk",
              std::string(oNetwork.BuildValidUrl(String("/top.zpk"), String("http://a/dir/sub/")).GetBuffer()));

    // With no callback registered the answer is false. Once one is set, its own return value is
    // passed on, here true because the user pointer is not null.
    EXPECT_FALSE(oNetwork.WakeUpConnection());
    static int iCalls = 0;
    oNetwork.SetNetwork_WakeUpConnectionCallback(
        [](void* p)
        {
            iCalls++;
            return p != nullptr;
        },
        &iCalls);
    EXPECT_TRUE(oNetwork.WakeUpConnection());
    EXPECT_EQ(1, iCalls);

    // The device's address: a private address of its interfaces or the
    // host name, never something else, and found without a name lookup.
    std::string sIP;
    EXPECT_EQ(0u, QelTest::CountNameLookups([&] { sIP = NetworkManager::GetCurrentIP().GetBuffer(); }));
    char aName[256] = {};
    // One byte less than the buffer is offered, and the array starts zeroed, so the name is
    // terminated even if it is cut short.
    gethostname(aName, sizeof(aName) - 1);
    EXPECT_TRUE(sIP == aName || sIP.rfind("10.", 0) == 0 || sIP.rfind("192.168.", 0) == 0 ||
                sIP.rfind("172.", 0) == 0)
        << sIP;
}
