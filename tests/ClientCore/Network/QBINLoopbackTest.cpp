// Two processes on the loopback interface: one hosts a session, the other
// joins it, sends the host an AI message, and stops on its own once the host
// is killed. And the LAN search for real: a host in one network namespace is
// found by a search from another, over a veth pair between the two (both
// namespaces are made by the test, so that the search's pings and probes
// reach no other network). Each process is this test binary running the
// helper below, started with an argument vector and told its role through
// its environment.
#include "ClientCore/Network/QBINTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace QelTest::QBINSupport;

namespace
{

using Clock = std::chrono::steady_clock;

void Sleep(int iMs) { std::this_thread::sleep_for(std::chrono::milliseconds(iMs)); }

class QBINLoopbackHelper : public QBINTest
{
};

// The inode of a network namespace names it while it lives.
const char* const kNamespaceVariable = "QEL_QBIN_NETNS";
const int kInodeDigits = 20;

// Whether this process runs in the network namespace the loopback test made
// for it: the test's child records that namespace's inode in the helper's
// environment right after making it, before it starts the helper.
bool InTheNetworkNamespaceTheTestMade()
{
    const char* pMade = getenv(kNamespaceVariable);
    struct stat oOwn;
    return pMade && pMade[0] && stat("/proc/self/ns/net", &oOwn) == 0 &&
           std::to_string((unsigned long long)oOwn.st_ino) == pMade;
}

// Runs only when the loopback test starts it.
TEST_F(QBINLoopbackHelper, DISABLED_Run)
{
    const char* pRole = getenv("QEL_QBIN_ROLE");
    const char* pPort = getenv("QEL_QBIN_PORT");
    const char* pLog = getenv("QEL_QBIN_LOG");
    ASSERT_TRUE(pRole && pPort && pLog);
    const uint16_t iPort = (uint16_t)atoi(pPort);
    FILE* pFile = fopen(pLog, "w");
    ASSERT_NE(nullptr, pFile);
    setvbuf(pFile, nullptr, _IOLBF, 0);
    Log::SetOutputFile(pFile);
    const auto iEnd = Clock::now() + std::chrono::seconds(40);

    if (const char* pListen = getenv("QEL_QBIN_LISTEN")) pQBIN->SetListenAddress(inet_addr(pListen));
    if (std::string(pRole) == "host")
    {
        ASSERT_EQ(1, pQBIN->CreateHost(iPort));
        bool bReported = false;
        while (Clock::now() < iEnd)
        {
            pQBIN->RunOneFrame();
            if (!bReported && pGame->GetMessageManager()->GetImmediateQueue().GetSize())
            {
                Log::MessageF(Log::kCategoryNetwork, "HELPER: an AI message reached the message manager");
                bReported = true;
            }
            Sleep(2);
        }
    }
    else if (std::string(pRole) == "search")
    {
        // The search sweeps the /24 of the first address: only from inside
        // the namespace the test made, whose one link leads to the host's.
        ASSERT_TRUE(InTheNetworkNamespaceTheTestMade())
            << "the search runs only in the network namespace the loopback test made for it";
        NetworkInfos& o = *pNetwork->GetNetworkInfos();
        Kernel::GetInstance()->NetworkSearchLANServer(iPort);
        while (Clock::now() < iEnd && o.iStatus != NetworkInfos::kStatusSearchFinished)
        {
            pQBIN->RunOneFrame();
            Sleep(2);
        }
        for (uint32_t i = 0; i < o.oServers.GetCount(); i++)
            Log::MessageF(Log::kCategoryNetwork, "HELPER: found %s:%d", o.oServers.GetAt(i).sName.GetBuffer(),
                          o.oServers.GetAt(i).iPort);
        Log::MessageF(Log::kCategoryNetwork, "HELPER: search ended with status %d", o.iStatus);
    }
    else
    {
        const uint32_t iSession = Crc32::Compute("Default");
        SetCurrentSession("Default");
        NetworkInfos& o = *pNetwork->GetNetworkInfos();
        ServerInfos oServer;
        oServer.sName = "127.0.0.1";
        oServer.iPort = iPort;
        PutEntry(o.oServers, 77u, oServer);
        o.iCurrentServerID = 77u;
        o.iCurrentSessionID = iSession;
        const uint32_t iFirstID = pGame->GetDefaultPlayerID();
        Log::MessageF(Log::kCategoryNetwork, "HELPER: client user %u", iFirstID);
        pQBIN->SetHost(String("127.0.0.1"), iPort);
        bool bJoined = false, bSent = false;
        while (Clock::now() < iEnd)
        {
            pQBIN->RunOneFrame();
            if (!bJoined && pGame->GetDefaultPlayerID() != iFirstID && o.iSessionStatus == 2)
            {
                Log::MessageF(Log::kCategoryNetwork, "HELPER: renamed to user %u, session status %d, server status %d",
                              pGame->GetDefaultPlayerID(), o.iSessionStatus, o.iServerStatus);
                pQBIN->GetLocalBufferRequest()->SendSystemMessage(MessageBuilder::kServerUserJoined, 0xFFFFFFFFu, 0,
                                                                  false);
                bJoined = true;
            }
            for (uint32_t i = 0; bJoined && !bSent && i < pGame->GetPlayerCount(); i++)
            {
                const GamePlayer* pPlayer = pGame->GetPlayerAt(i);
                if (pPlayer->IsLocal()) continue;
                // As the message queue's flush offers it to the game manager.
                CommandBuffer oQueue;
                AddUserEvent(oQueue, pPlayer->GetID(), "Chat", "onHello");
                ASSERT_EQ(1u, pManager->SendAIMetaMessage(oQueue)) << "taken for the session";
                EXPECT_EQ(oQueue.GetSize(), oQueue.GetReadPosition());
                Log::MessageF(Log::kCategoryNetwork, "HELPER: AI message sent to user %u", pPlayer->GetID());
                bSent = true;
            }
            if (bSent && !pQBIN->IsRunning())
            {
                Log::MessageF(Log::kCategoryNetwork, "HELPER: client stopped");
                break;
            }
            Sleep(2);
        }
        EXPECT_TRUE(bSent);
    }
    Log::SetOutputFile(nullptr);
    fclose(pFile);
}

// Where a helper runs: in this process's network, or in a network namespace
// of its own that it makes first (it then waits for the gate before it
// starts, so that its network can be set up from outside).
struct Namespace
{
    bool bOwn = false;
    // The child writes one byte once it is in its namespace ('y') or could
    // not make one ('n'), and reads one from the gate before it starts.
    int aReady[2] = {-1, -1};
    int aGate[2] = {-1, -1};
    std::string sListen;
};

pid_t Spawn(const std::string& sRole, uint16_t iPort, const std::string& sLog,
            Namespace* pNamespace = nullptr)
{
    std::vector<std::string> aEnvironment;
    // Only the test says which namespace it made.
    const std::string sRecorded = std::string(kNamespaceVariable) + "=";
    for (char** p = environ; *p; p++)
        if (strncmp(*p, sRecorded.c_str(), sRecorded.size()) != 0) aEnvironment.push_back(*p);
    aEnvironment.push_back("QEL_QBIN_ROLE=" + sRole);
    aEnvironment.push_back("QEL_QBIN_PORT=" + std::to_string(iPort));
    aEnvironment.push_back("QEL_QBIN_LOG=" + sLog);
    aEnvironment.push_back("QEL_QBIN_LISTEN=" +
                           (pNamespace ? pNamespace->sListen : std::string("127.0.0.1")));
    // Filled in by the child once it has made its namespace: no allocation
    // after the fork.
    const bool bOwn = pNamespace && pNamespace->bOwn;
    if (bOwn) aEnvironment.push_back(sRecorded + std::string(kInodeDigits, '\0'));
    std::vector<char*> aEnv;
    for (std::string& s : aEnvironment) aEnv.push_back(&s[0]);
    aEnv.push_back(nullptr);
    char* pInode = bOwn ? aEnv[aEnv.size() - 2] + sRecorded.size() : nullptr;
    std::string sProgram = "/proc/self/exe";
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
        if (bOwn)
        {
            struct stat oMade;
            const char c = unshare(CLONE_NEWNET) == 0 && stat("/proc/self/ns/net", &oMade) == 0 ? 'y' : 'n';
            if (c == 'y')
            {
                // The inode's digits, most significant first.
                char aDigits[kInodeDigits];
                int n = 0;
                for (unsigned long long i = oMade.st_ino; n == 0 || i; i /= 10) aDigits[n++] = (char)('0' + i % 10);
                for (int i = 0; i < n; i++) pInode[i] = aDigits[n - 1 - i];
            }
            if (write(pNamespace->aReady[1], &c, 1) != 1 || c != 'y') _exit(126);
            char cGo = 0;
            if (read(pNamespace->aGate[0], &cGo, 1) != 1 || cGo != 'g') _exit(125);
        }
        execve(sProgram.c_str(), aArgs, aEnv.data());
        _exit(127);
    }
    if (iOut >= 0) close(iOut);
    return iChild;
}

// Runs a program in the network namespace of a process (0: this one's) and
// answers its exit status; -1 when it could not run.
int RunInNetworkOf(pid_t iProcess, const std::vector<std::string>& aArguments)
{
    std::vector<char*> aArgs;
    for (const std::string& s : aArguments) aArgs.push_back(const_cast<char*>(s.c_str()));
    aArgs.push_back(nullptr);
    const std::string sNamespace = "/proc/" + std::to_string(iProcess) + "/ns/net";
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        const int iNull = open("/dev/null", O_WRONLY);
        if (iNull >= 0)
        {
            dup2(iNull, 1);
            dup2(iNull, 2);
        }
        if (iProcess)
        {
            const int iFD = open(sNamespace.c_str(), O_RDONLY | O_CLOEXEC);
            if (iFD < 0 || setns(iFD, CLONE_NEWNET) != 0) _exit(126);
        }
        execvp(aArgs[0], aArgs.data());
        _exit(127);
    }
    if (iChild < 0) return -1;
    int iStatus = 0;
    if (waitpid(iChild, &iStatus, 0) != iChild || !WIFEXITED(iStatus)) return -1;
    return WEXITSTATUS(iStatus);
}

std::string ReadFile(const std::string& sPath)
{
    std::ifstream f(sPath);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// How long a wait on a helper process may last. Each wait ends as soon as
// what it waits for happens; the limit only ends one for a helper that never
// gets there. A sanitizer build on a busy machine took over twenty seconds
// to start a helper.
const int kLongestWaitSeconds = 90;

bool WaitFor(const std::string& sPath, const std::string& sText)
{
    const auto iEnd = Clock::now() + std::chrono::seconds(kLongestWaitSeconds);
    while (Clock::now() < iEnd)
    {
        if (ReadFile(sPath).find(sText) != std::string::npos) return true;
        Sleep(20);
    }
    return false;
}

// The exit status, or -1 when the process did not end in time.
int WaitExit(pid_t iChild)
{
    const auto iEnd = Clock::now() + std::chrono::seconds(kLongestWaitSeconds);
    while (Clock::now() < iEnd)
    {
        int iStatus = 0;
        if (waitpid(iChild, &iStatus, WNOHANG) == iChild) return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128;
        Sleep(20);
    }
    kill(iChild, SIGKILL);
    waitpid(iChild, nullptr, 0);
    return -1;
}

TEST(QBINLoopback, AClientJoinsAHostInAnotherProcess)
{
    char aTemplate[] = "/tmp/qel-qbin-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(aTemplate));
    const std::string sFolder = aTemplate;
    const std::string sHostLog = sFolder + "/host.log", sClientLog = sFolder + "/client.log";
    const uint16_t iPort = FreePort();

    const pid_t iHost = Spawn("host", iPort, sHostLog);
    ASSERT_GT(iHost, 0);
    if (!WaitFor(sHostLog, "Server created on port"))
    {
        kill(iHost, SIGKILL);
        waitpid(iHost, nullptr, 0);
        FAIL() << "the host did not start:\n" << ReadFile(sHostLog + ".out");
    }
    const pid_t iClient = Spawn("client", iPort, sClientLog);
    ASSERT_GT(iClient, 0);
    const bool bDelivered = WaitFor(sHostLog, "HELPER: an AI message reached the message manager");
    kill(iHost, SIGKILL);
    waitpid(iHost, nullptr, 0);
    const int iClientExit = WaitExit(iClient);

    const std::string sHost = ReadFile(sHostLog), sClient = ReadFile(sClientLog);
    SCOPED_TRACE("host log:\n" + sHost + "\nclient log:\n" + sClient + "\nclient output:\n" +
                 ReadFile(sClientLog + ".out"));
    EXPECT_TRUE(bDelivered);
    EXPECT_EQ(0, iClientExit) << "the client stops by itself once the host is gone";

    // The handshake, as each side saw it.
    for (const char* p : {"QBIN: connection accepted", "QBIN: system 4096 (T) for user", "from a client",
                          "QBIN: client user", "QBIN: system 4 (S) for user", "QBIN: system 1 (T) for user"})
        EXPECT_NE(std::string::npos, sHost.find(p)) << p;
    // Hosting queues a create-connection record for the host's own user,
    // which takes user 6 through the loopback: the first client is 7.
    EXPECT_NE(std::string::npos, sHost.find("QBIN: user 0 is now user 6"));
    EXPECT_NE(std::string::npos, sHost.find("QBIN: client user 0 becomes user 7"));
    const std::string sNewID = std::to_string(7);
    for (const std::string& s :
         {std::string("QBIN: connected to 127.0.0.1"), std::string("QBIN: system 4096 (Y) for user"),
          std::string("QBIN: system 4 (Y) for user"), std::string("is now user ") + sNewID,
          std::string("HELPER: renamed to user ") + sNewID + ", session status 2, server status 2",
          std::string("HELPER: AI message sent to user"), std::string("failed 3 times: stopped"),
          std::string("HELPER: client stopped")})
        EXPECT_NE(std::string::npos, sClient.find(s)) << s;
    for (const std::string& s : {sHostLog, sClientLog, sHostLog + ".out", sClientLog + ".out"}) unlink(s.c_str());
    rmdir(sFolder.c_str());
}

// The sweep covers the /24 of the machine's first address: each side gets a
// namespace with only the loopback and its end of a veth pair, the host at
// .3 and the searching client at .2, so the search probes .1 (nobody), .2
// (itself) and finds .3.
TEST(QBINLoopback, ALANSearchFindsAHostInAnotherNamespace)
{
    char aTemplate[] = "/tmp/qel-qbin-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(aTemplate));
    const std::string sFolder = aTemplate;
    const std::string sHostLog = sFolder + "/host.log", sSearchLog = sFolder + "/search.log";
    const uint16_t iPort = 5354;
    const std::string sHostAddress = "10.77.0.3", sSearchAddress = "10.77.0.2";

    Namespace aSides[2];
    pid_t aChildren[2] = {-1, -1};
    auto End = [&]
    {
        for (Namespace& n : aSides)
            for (int* p : {n.aReady, n.aGate})
                for (int i = 0; i < 2; i++)
                    if (p[i] >= 0) close(p[i]), p[i] = -1;
        for (pid_t& i : aChildren)
        {
            if (i <= 0) continue;
            kill(i, SIGKILL);
            waitpid(i, nullptr, 0);
            i = -1;
        }
    };
    std::string sSkip;
    for (int i = 0; i < 2 && sSkip.empty(); i++)
    {
        Namespace& n = aSides[i];
        n.bOwn = true;
        n.sListen = i == 0 ? sHostAddress : "";
        if (pipe2(n.aReady, O_CLOEXEC) != 0 || pipe2(n.aGate, O_CLOEXEC) != 0)
        {
            sSkip = "no pipes";
            break;
        }
        aChildren[i] = Spawn(i == 0 ? "host" : "search", iPort, i == 0 ? sHostLog : sSearchLog, &n);
        char c = 0;
        if (aChildren[i] <= 0 || read(n.aReady[0], &c, 1) != 1 || c != 'y')
            sSkip = "network namespaces cannot be made here (unshare(CLONE_NEWNET) is refused)";
    }
    // The veth pair is made here and each end moved into its side's
    // namespace; it goes away with them.
    const std::string sLink = "qel" + std::to_string(getpid() % 100000);
    const std::string aEnds[2] = {sLink + "h", sLink + "s"};
    if (sSkip.empty() &&
        RunInNetworkOf(0, {"ip", "link", "add", aEnds[0], "type", "veth", "peer", "name", aEnds[1]}) != 0)
        sSkip =
            "no veth pair can be made here (\"ip link add ... type veth\" needs iproute2 and CAP_NET_ADMIN)";
    for (int i = 0; i < 2 && sSkip.empty(); i++)
    {
        const std::string sAddress = (i == 0 ? sHostAddress : sSearchAddress) + "/24";
        const bool bUp =
            RunInNetworkOf(0, {"ip", "link", "set", aEnds[i], "netns", std::to_string(aChildren[i])}) == 0 &&
            RunInNetworkOf(aChildren[i], {"ip", "link", "set", "lo", "up"}) == 0 &&
            RunInNetworkOf(aChildren[i], {"ip", "addr", "add", sAddress, "dev", aEnds[i]}) == 0 &&
            RunInNetworkOf(aChildren[i], {"ip", "link", "set", aEnds[i], "up"}) == 0;
        if (!bUp) sSkip = "the veth pair cannot be set up in the namespaces";
    }
    if (!sSkip.empty())
    {
        RunInNetworkOf(0, {"ip", "link", "del", aEnds[0]});
        End();
        for (const std::string& s : {sHostLog, sSearchLog, sHostLog + ".out", sSearchLog + ".out"})
            unlink(s.c_str());
        rmdir(sFolder.c_str());
        GTEST_SKIP() << sSkip;
    }

    // The host first, then the search once it listens.
    const char cGo = 'g';
    const bool bHosting =
        write(aSides[0].aGate[1], &cGo, 1) == 1 && WaitFor(sHostLog, "Server created on port");
    const bool bFound = bHosting && write(aSides[1].aGate[1], &cGo, 1) == 1 &&
                        WaitFor(sSearchLog, "HELPER: search ended");
    End();

    const std::string sHost = ReadFile(sHostLog), sSearch = ReadFile(sSearchLog);
    SCOPED_TRACE("host log:\n" + sHost + "\nhost output:\n" + ReadFile(sHostLog + ".out") +
                 "\nsearch log:\n" + sSearch + "\nsearch output:\n" + ReadFile(sSearchLog + ".out"));
    EXPECT_TRUE(bHosting);
    EXPECT_TRUE(bFound);
    EXPECT_NE(std::string::npos,
              sSearch.find("QBIN: LAN server found at " + sHostAddress + ":" + std::to_string(iPort)));
    EXPECT_NE(std::string::npos, sSearch.find("HELPER: found " + sHostAddress + ":" + std::to_string(iPort)));
    EXPECT_NE(std::string::npos, sSearch.find("HELPER: search ended with status 3"));
    for (const std::string& s : {sHostLog, sSearchLog, sHostLog + ".out", sSearchLog + ".out"})
        unlink(s.c_str());
    rmdir(sFolder.c_str());
}

} // namespace
