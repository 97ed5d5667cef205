// The network, server and session packages through their slots, inside real
// AI calls: server and session IDs as CRC-32s of their names, the current
// server and session rules, bad and stale handles, the cap on server
// records, and a connection made by network.setCurrentServer to a QBIN host
// in another process on loopback.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Drives the network, server and session slots from inside script calls and checks both what they
// answer and what they leave in the kernel's network record. The first fixture has no host: a slot
// writes the current IDs, statuses and tables into that shared record, and the tests read it, or
// overwrite fields that only a live connection would fill. Handles carry an ID and are good only
// within the call that made them, so tests fetch them afresh. The last test starts a copy of this
// program as a host, then alternates network frames with script calls until the status reads
// connected.
extern char** environ;

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using namespace ShortValues;

// The record belongs to the kernel singleton, not to the fixture, so whatever a test writes there
// would still be seen by the next one. The cap and count checks rely on starting from an empty
// table, which TearDown provides.
class ServerBindings : public DataBindingTest
{
protected:
    void SetUp() override
    {
        DataBindingTest::SetUp();
        r = Kernel::GetInstance()->GetNetworkInfos();
        ASSERT_NE(nullptr, r);
    }
    void TearDown() override
    {
        // The record is emptied before the base class tears down, while the kernel state behind r
        // is still in use. A field that a new test writes directly has to be reset here too.
        r->oServers.RemoveAll();
        r->iCurrentServerID = r->iCurrentSessionID = 0;
        r->iCurrentServerStatus = r->iCurrentSessionStatus = r->iStatus = 0;
        r->fCurrentPingDelay = r->fAveragePingDelay = 0.0f;
        DataBindingTest::TearDown();
    }
    ScriptValue Current() { return Call1(Slot::network_getCurrentServer, {}); }
    // The ID a server or session handle carries.
    uint32_t IDOf(const ScriptValue& h, uint8_t iKind) { return (uint32_t)(uintptr_t)Resolved(h, iKind); }

    Kernel::NetworkInfos* r = nullptr;
};

TEST_F(ServerBindings, ServersAreKeyedByTheCRC32OfTheirNames)
{
    struct NameCase
    {
        const char* pName;
        uint32_t iID;
    };
    // 0xCBF43926 is the well-known check value of the standard CRC-32 for "123456789". Literal
    // values are used here because expectations computed with Crc32::Compute would not notice a
    // change in the algorithm.
    const std::vector<NameCase> aCases = {
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"a", 0xE8B7BE43u},
    };
    Run(
        [&]
        {
            for (const NameCase& o : aCases)
            {
                Call0(Slot::network_setCurrentServer, {T(o.pName)});
                EXPECT_EQ(o.iID, r->iCurrentServerID) << o.pName;
                EXPECT_EQ(o.iID, IDOf(Current(), AIStack::kHandleServer)) << o.pName;
                // This ASSERT leaves only the lambda, not the whole test, but that is enough to
                // keep the next line from dereferencing a record that was not found.
                ASSERT_TRUE(r->oServers.Contains(o.iID)) << o.pName;
                EXPECT_STREQ(o.pName, r->oServers.Get(o.iID)->sName.GetBuffer());
                EXPECT_EQ(o.pName, TextOf(Call1(Slot::server_getName, {Current()})));
                EXPECT_EQ(1.0f, NumberOf(Call1(Slot::server_getStatus, {Current()})));
            }
            // Records in ID order; setting a server twice adds one record.
            Call0(Slot::network_setCurrentServer, {T("a")});
            // "a" was already set last in the loop, so the count stays 3. By ID the order is
            // 0x414FA339, 0xCBF43926, 0xE8B7BE43, so the fox sentence, set second, comes at index
            // 0, and index 3 is one past the end.
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::network_getServerCount, {})));
            EXPECT_EQ("The quick brown fox jumps over the lazy dog",
                      TextOf(Call1(Slot::network_getServerNameAt, {N(0)})));
            EXPECT_EQ("123456789", TextOf(Call1(Slot::network_getServerNameAt, {N(1)})));
            EXPECT_EQ("a", TextOf(Call1(Slot::network_getServerNameAt, {N(2)})));
            EXPECT_EQ("", TextOf(Call1(Slot::network_getServerNameAt, {N(3)})));
        });
}

TEST_F(ServerBindings, OnlyAResolvingHandleOfTheCurrentServerAnswers)
{
    Run(
        [&]
        {
            Call0(Slot::network_setCurrentServer, {T("first")});
            const ScriptValue hFirst = Current();
            // No connection measures a delay here, so the values are written into the record. 0.25
            // and 0.5 are exact in binary, which makes the plain equality checks valid.
            r->fCurrentPingDelay = 0.25f;
            r->fAveragePingDelay = 0.5f;
            EXPECT_EQ(0.25f, NumberOf(Call1(Slot::server_getCurrentPingDelay, {hFirst})));
            EXPECT_EQ(0.5f, NumberOf(Call1(Slot::server_getAveragePingDelay, {hFirst})));

            // Another server made current: the earlier handle gives defaults.
            Call0(Slot::network_setCurrentServer, {T("second")});
            // hFirst still resolves in this call, but to the ID of "first", which no longer equals
            // the current ID. The record of "first" remains in the table, so being recorded is not
            // enough to get an answer.
            EXPECT_EQ("", TextOf(Call1(Slot::server_getName, {hFirst})));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::server_getStatus, {hFirst})));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::server_getCurrentPingDelay, {hFirst})));
            EXPECT_EQ("second", TextOf(Call1(Slot::server_getName, {Current()})));

            // No server: no handle, status 1, and a handle that does not
            // resolve is a bad handle, whatever IDs it might stand for.
            Call0(Slot::network_setCurrentServer, {T("")});
            EXPECT_TRUE(Current().IsNil());
            EXPECT_EQ(0u, r->iCurrentServerID);
            EXPECT_EQ(1, r->iCurrentServerStatus);
            // The current ID is 0 and the status is 1 at this point. A handle that failed to
            // resolve and was then treated as ID 0 would match "no server" and answer 1, so the
            // expected 0 shows that resolving is checked before IDs are compared.
            for (const ScriptValue& v : {ScriptNil(), N(0), ScriptHandle(0), ScriptHandle(0xFFFFFF), hFirst})
            {
                EXPECT_EQ(0.0f, NumberOf(Call1(Slot::server_getStatus, {v})));
                EXPECT_EQ("", TextOf(Call1(Slot::server_getName, {v})));
                EXPECT_TRUE(Call1(Slot::server_getCurrentSession, {v}).IsNil());
                EXPECT_EQ(0.0f, NumberOf(Call1(Slot::session_getStatus, {v})));
            }
            // A handle of another kind names no server.
            Call0(Slot::network_setCurrentServer, {T("third")});
            EXPECT_EQ("", TextOf(Call1(Slot::server_getName, {pCalls->HandleTo(pCalls->GetOwner())})));
        });
    // A handle of an earlier call names nothing.
    ScriptValue hKept;
    // "third" is still current in both runs, so the handle kept here would name the current server
    // if its age did not matter.
    Run([&] { hKept = Current(); });
    Run([&] { EXPECT_EQ("", TextOf(Call1(Slot::server_getName, {hKept}))); });
}

TEST_F(ServerBindings, SessionsOfTheCurrentServer)
{
    Run(
        [&]
        {
            Call0(Slot::network_setCurrentServer, {T("host")});
            const ScriptValue hServer = Current();
            // As with servers, the session's ID is the CRC-32 of its name, and setting it gives
            // status 1 without any connection.
            Call0(Slot::server_setCurrentSession, {hServer, T("Default")});
            EXPECT_EQ(Crc32::Compute("Default"), r->iCurrentSessionID);
            EXPECT_EQ(1, r->iCurrentSessionStatus);
            const ScriptValue hSession = Call1(Slot::server_getCurrentSession, {hServer});
            EXPECT_EQ(Crc32::Compute("Default"), IDOf(hSession, AIStack::kHandleSession));
            EXPECT_EQ("Default", TextOf(Call1(Slot::session_getName, {hSession})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::session_getStatus, {hSession})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::server_getSessionCount, {hServer})));
            EXPECT_EQ("Default", TextOf(Call1(Slot::server_getSessionNameAt, {hServer, N(0)})));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::server_getSessionUserCountAt, {hServer, N(0)})));
            EXPECT_EQ("", TextOf(Call1(Slot::server_getSessionNameAt, {hServer, N(1)})));
            // The count is changed directly in the record, as no host reports users here. The same
            // handle then reads 3, so the slot looks at the record on each call and does not keep
            // an earlier answer.
            r->oServers.Get(r->iCurrentServerID)->oSessions.Get(Crc32::Compute("Default"))->iUserCount = 3;
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::server_getSessionUserCountAt, {hServer, N(0)})));

            // Setting it twice adds one record; "" leaves no session and adds none.
            Call0(Slot::server_setCurrentSession, {hServer, T("Default")});
            Call0(Slot::server_setCurrentSession, {hServer, T("")});
            // Clearing the session sets the ID to 0 but keeps the record: the count stays 1 while
            // hSession, whose ID no longer matches, gives an empty name.
            EXPECT_EQ(0u, r->iCurrentSessionID);
            EXPECT_EQ(1, r->iCurrentSessionStatus);
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::server_getSessionCount, {hServer})));
            EXPECT_TRUE(Call1(Slot::server_getCurrentSession, {hServer}).IsNil());
            EXPECT_EQ("", TextOf(Call1(Slot::session_getName, {hSession})));

            // A server that is not current is told so and changes nothing; a
            // bad handle changes nothing and says nothing.
            Call0(Slot::server_setCurrentSession, {hServer, T("Default")});
            Call0(Slot::network_setCurrentServer, {T("other")});
            oLog.Clear();
            Call0(Slot::server_setCurrentSession, {hServer, T("Lobby")});
            EXPECT_TRUE(oLog.Has('W', "You must connect to a server in order to create or connect to a session"));
            oLog.Clear();
            Call0(Slot::server_setCurrentSession, {ScriptHandle(0xFFFFFF), T("Lobby")});
            // Lines of every level are counted, not only warnings, so a bad handle must produce no
            // output at all.
            EXPECT_EQ(0u, oLog.Lines().size());
            EXPECT_EQ(Crc32::Compute("Default"), r->iCurrentSessionID);
            // The session rule needs its server to be current.
            EXPECT_EQ("", TextOf(Call1(Slot::session_getName, {hSession})));
        });
}

TEST_F(ServerBindings, ServerRecordsAreCapped)
{
    Run(
        [&]
        {
            const uint32_t kMax = Kernel::NetworkInfos::kMaxServers;
            oLog.Clear();
            // The names run from server0 to server(kMax + 43). The first kMax fill the table, and
            // the remaining 44 are refused with one warning each, which is where the 44 below
            // comes from.
            for (uint32_t i = 0; i < kMax + 44; i++)
            {
                const std::string s = "server" + std::to_string(i);
                Call0(Slot::network_setCurrentServer, {T(s.c_str())});
            }
            EXPECT_EQ((float)kMax, NumberOf(Call1(Slot::network_getServerCount, {})));
            // Past the cap a new server is refused with a warning: the last
            // recorded one stays current, named, and can hold a session.
            const std::string sLastRecorded = "server" + std::to_string(kMax - 1);
            EXPECT_EQ(Crc32::Compute(sLastRecorded.c_str()), r->iCurrentServerID);
            EXPECT_EQ(sLastRecorded, TextOf(Call1(Slot::server_getName, {Current()})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::server_getStatus, {Current()})));
            EXPECT_EQ(44u, oLog.Count('W'));
            EXPECT_TRUE(oLog.HasPart('W', "'server" + std::to_string(kMax + 43) + "' is not made current"));
            Call0(Slot::server_setCurrentSession, {Current(), T("Lobby")});
            EXPECT_EQ("Lobby", TextOf(Call1(Slot::session_getName, {Call1(Slot::server_getCurrentSession, {Current()})})));
            // A recorded server, and none, can still be made current.
            Call0(Slot::network_setCurrentServer, {T("server0")});
            EXPECT_EQ(Crc32::Compute("server0"), r->iCurrentServerID);
            // The status is set to 0 first, so the 1 expected after the call can only have been
            // written by that call.
            r->iCurrentServerStatus = 0;
            Call0(Slot::network_setCurrentServer, {T("")});
            EXPECT_EQ(0u, r->iCurrentServerID);
            EXPECT_EQ(1, r->iCurrentServerStatus);
            EXPECT_EQ(44u, oLog.Count('W'));
        });

    // What the network layer finds is capped as it reaches the record.
    r->oServers.RemoveAll();
    Torvane::ClientCore::NetworkManager oNetwork;
    ASSERT_TRUE(oNetwork.Init(Kernel::GetInstance(), nullptr));
    for (uint32_t i = 0; i < Kernel::NetworkInfos::kMaxServers + 100; i++)
    {
        const std::string s = "lan" + std::to_string(i);
        const uint32_t iID = Crc32::Compute(s.c_str());
        // The manager has its own table, separate from the kernel's, and it takes all kMaxServers
        // + 100 entries. The cap applies only when RunOneFrame copies them into the kernel's
        // record.
        ASSERT_TRUE(oNetwork.GetNetworkInfos()->oServers.AddEmpty(iID));
        oNetwork.GetNetworkInfos()->oServers.Get(iID)->sDisplayName = s.c_str();
    }
    oNetwork.RunOneFrame();
    EXPECT_EQ(Kernel::NetworkInfos::kMaxServers, r->oServers.GetCount());
    oNetwork.Reset(true);
}

// Every new session name a script gives keeps a record on its server: a loop
// of fresh names would grow the table, and the time each sorted insertion
// takes, without end. A server keeps 256; past them a new name is refused
// with a warning and the current session stays.
TEST_F(ServerBindings, SessionRecordsAreCapped)
{
    Run(
        [&]
        {
            // With 256 as the cap the loop tries 300 names: session0 to session255 are recorded,
            // and session256 to session299 give the 44 warnings. The number is written out here,
            // so a changed cap has to be changed in this test as well.
            const uint32_t kMax = 256;
            Call0(Slot::network_setCurrentServer, {T("host")});
            const ScriptValue hServer = Current();
            oLog.Clear();
            for (uint32_t i = 0; i < kMax + 44; i++)
            {
                const std::string s = "session" + std::to_string(i);
                Call0(Slot::server_setCurrentSession, {hServer, T(s.c_str())});
            }
            EXPECT_EQ((float)kMax, NumberOf(Call1(Slot::server_getSessionCount, {hServer})));
            const std::string sLastRecorded = "session" + std::to_string(kMax - 1);
            EXPECT_EQ(Crc32::Compute(sLastRecorded.c_str()), r->iCurrentSessionID);
            EXPECT_EQ(sLastRecorded, TextOf(Call1(Slot::session_getName,
                                                  {Call1(Slot::server_getCurrentSession, {hServer})})));
            EXPECT_EQ(44u, oLog.Count('W'));
            EXPECT_TRUE(oLog.HasPart('W', "'session" + std::to_string(kMax + 43) + "' is not made current"));
            // A recorded session, and none, can still be made current.
            r->iCurrentSessionStatus = 0;
            Call0(Slot::server_setCurrentSession, {hServer, T("session0")});
            EXPECT_EQ(Crc32::Compute("session0"), r->iCurrentSessionID);
            EXPECT_EQ(1, r->iCurrentSessionStatus);
            Call0(Slot::server_setCurrentSession, {hServer, T("")});
            EXPECT_EQ(0u, r->iCurrentSessionID);
            EXPECT_EQ(44u, oLog.Count('W'));
            // Another server has a table of its own.
            Call0(Slot::network_setCurrentServer, {T("other")});
            // The table of "host" is still full here, so a cap shared between servers would refuse
            // "Lobby".
            Call0(Slot::server_setCurrentSession, {Current(), T("Lobby")});
            EXPECT_EQ(Crc32::Compute("Lobby"), r->iCurrentSessionID);
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::server_getSessionCount, {Current()})));
        });
}

TEST_F(ServerBindings, NetworkOperationsReachTheKernelAndEventsCheckTheirArguments)
{
    Run(
        [&]
        {
            // Without the host's callbacks the kernel says so.
            oLog.Clear();
            // Any non-zero value would do: it makes the 0 after createServer visible as a change.
            r->iCurrentServerStatus = 5;
            Call0(Slot::network_createServer, {N(5354)});
            EXPECT_EQ(0, r->iCurrentServerStatus);
            Call0(Slot::network_searchForServers, {N(5354)});
            Call0(Slot::network_authenticate, {T("a"), T("b"), T("c")});
            Call0(Slot::network_disconnect, {});
            // Four calls, four warnings: each operation reports the missing networking once, and
            // none fails silently.
            EXPECT_EQ(4u, oLog.Count('W'));
            for (const std::string& s : oLog.Texts('W')) EXPECT_EQ("Networking system not available...", s);
            r->iStatus = 3;
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::network_getStatus, {})));

            // An event's arguments: only object handles among handles, only
            // script types; the event itself goes nowhere.
            Call0(Slot::network_setCurrentServer, {T("host")});
            // A native pointer is a value that scripts cannot make themselves. The test object
            // only serves as an address to store.
            ScriptValue vNative;
            QelX::SetNativePointerValue(vNative, this);
            oLog.Clear();
            Call0(Slot::server_sendEvent, {Current(), T("Chat"), T("onHello"), N(1), T("x"), ScriptBoolean(true),
                                           ScriptNil(), pCalls->HandleTo(pCalls->GetOwner())});
            EXPECT_EQ(0u, oLog.Count('W'));
            // The server handle and the native pointer each give their own warning, in argument
            // order, so one bad argument does not end the check of those after it.
            Call0(Slot::server_sendEvent, {Current(), T("Chat"), T("onHello"), Current(), vNative});
            EXPECT_EQ((std::vector<std::string>{"Unsupported handle argument type : only use object handles",
                                                "Unsupported argument : please contact support (because it should be)"}),
                      oLog.Texts('W'));
            oLog.Clear();
            // Current() as an argument would give a warning on a good server handle. The silence
            // shows that the server handle is judged before the arguments.
            Call0(Slot::server_sendEvent, {ScriptHandle(0xFFFFFF), T("Chat"), T("onHello"), Current()});
            EXPECT_EQ(0u, oLog.Lines().size());
        });
}

//------------------------------------------------------------------------------
// A QBIN host in another process
//------------------------------------------------------------------------------

std::string ReadLog(const std::string& sPath)
{
    std::ifstream f(sPath);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// This test program again, running the QBIN loopback host helper on the port.
pid_t SpawnHost(uint16_t iPort, const std::string& sLog)
{
    // All strings and pointer arrays are built before fork. In a program that may have threads,
    // the child should make only async-signal-safe calls before execve, and allocating memory is
    // not one of them.
    std::vector<std::string> aEnvironment;
    for (char** p = environ; *p; p++) aEnvironment.push_back(*p);
    aEnvironment.push_back("QEL_QBIN_ROLE=host");
    aEnvironment.push_back("QEL_QBIN_PORT=" + std::to_string(iPort));
    aEnvironment.push_back("QEL_QBIN_LOG=" + sLog);
    aEnvironment.push_back("QEL_QBIN_LISTEN=127.0.0.1");
    std::vector<char*> aEnv;
    // Pointers are taken only after the last string is added, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& s : aEnvironment) aEnv.push_back(&s[0]);
    aEnv.push_back(nullptr);
    // The helper test is disabled so that normal runs skip it; it needs both the filter and the
    // flag for disabled tests to run.
    std::string a0 = "qel_tests", a1 = "--gtest_filter=QBINLoopbackHelper.DISABLED_Run",
                a2 = "--gtest_also_run_disabled_tests";
    char* aArgs[] = {&a0[0], &a1[0], &a2[0], nullptr};
    const int iOut = open((sLog + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        if (iOut >= 0)
        {
            dup2(iOut, 1);
            dup2(iOut, 2);
        }
        execve("/proc/self/exe", aArgs, aEnv.data());
        // Reached only if execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    if (iOut >= 0) close(iOut);
    return iChild;
}

class ServerConnection : public QBINSupport::QBINTest
{
};

TEST_F(ServerConnection, SetCurrentServerConnectsToALoopbackHost)
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char aTemplate[] = "/tmp/qel-server-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(aTemplate));
    const std::string sFolder = aTemplate, sLog = sFolder + "/host.log";
    const uint16_t iPort = QBINSupport::FreePort();
    const pid_t iHost = SpawnHost(iPort, sLog);
    // This guards Stop as well: after a failed fork, kill(-1, SIGKILL) would signal every process
    // the user is allowed to signal.
    ASSERT_GT(iHost, 0);
    // Waiting after the kill reaps the child, so no zombie remains and nothing more is written to
    // the log afterwards.
    auto Stop = [&]
    {
        kill(iHost, SIGKILL);
        waitpid(iHost, nullptr, 0);
    };
    bool bStarted = false;
    // Polls every 20 ms for up to 20 seconds, as the host needs time to start and connecting
    // before it listens could fail.
    for (auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !bStarted && std::chrono::steady_clock::now() < oEnd;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        bStarted = ReadLog(sLog).find("Server created on port") != std::string::npos;
    // A failing ASSERT returns from the test at once, so the host has to be stopped before it.
    // From here to the later Stop only EXPECT checks are used, for the same reason.
    if (!bStarted) Stop();
    ASSERT_TRUE(bStarted) << ReadLog(sLog + ".out");

    const std::string sName = "127.0.0.1:" + std::to_string(iPort);
    float fStatus = 0.0f, fSessions = 0.0f;
    std::string sSession;
    {
        ScriptCalls oCalls(pGame);
        oCalls.Run([&] { oCalls.Slot0(Slot::network_setCurrentServer, {ScriptText(sName.c_str())}); });
        // Each pass runs one network frame and then reads the record from a script call. Without
        // the frame the status could not advance to 2, and the time limit turns a failed
        // connection into a failed check instead of a hang.
        for (auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             fStatus != 2.0f && std::chrono::steady_clock::now() < oEnd;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
        {
            pNetwork->RunOneFrame();
            oCalls.Run(
                [&]
                {
                    // The handle is fetched again in every pass, since one from an earlier call no
                    // longer resolves.
                    const ScriptValue h = oCalls.Slot(Slot::network_getCurrentServer, {}, 1)[0];
                    fStatus = oCalls.Slot(Slot::server_getStatus, {h}, 1)[0].fNumber;
                    fSessions = oCalls.Slot(Slot::server_getSessionCount, {h}, 1)[0].fNumber;
                    const ScriptValue s = oCalls.Slot(Slot::server_getSessionNameAt, {h, ScriptNumber(0)}, 1)[0];
                    // The text is copied out of the script value while the call is still running.
                    // A value that is not a string, or has no text, becomes an empty string.
                    sSession = s.IsString() && s.pString ? s.pString : "";
                });
        }
        oCalls.Run(
            [&]
            {
                const ScriptValue h = oCalls.Slot(Slot::network_getCurrentServer, {}, 1)[0];
                const ScriptValue v = oCalls.Slot(Slot::server_getName, {h}, 1)[0];
                EXPECT_STREQ(sName.c_str(), v.pString);
            });
    }
    Stop();
    // Read after the host is gone, so the log is complete, and attached to any check that fails
    // below.
    SCOPED_TRACE("host log:\n" + ReadLog(sLog));
    EXPECT_EQ(2.0f, fStatus) << "connected";
    EXPECT_GE(fSessions, 1.0f);
    EXPECT_EQ("Default", sSession) << "the host's session, as the connection reported it";
    // rmdir removes only an empty folder, so both log files have to go first.
    for (const std::string& s : {sLog, sLog + ".out"}) unlink(s.c_str());
    rmdir(sFolder.c_str());
}

} // namespace
} // namespace QelTest
