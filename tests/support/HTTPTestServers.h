// Loopback HTTP servers for the HTTP client's tests and benchmark:
//   - Lighttpd: the Debian lighttpd on a free port, with its configuration,
//     document root and logs in a temporary folder (static files, Range,
//     redirects by mod_redirect, an access log that records Range lines);
//   - ScriptedServer: a small server whose replies are C++ handlers, for
//     what no stock server shows (split headers, stalls, garbage, bad
//     chunks, closed connections, redirect loops, a SOCKS 4 proxy).
// Both bind 127.0.0.1 only and stop within a fraction of a second.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <atomic>

namespace QelTest
{

// A port nobody listens on right now.
inline int FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket
    // closes before the function returns, so nothing holds the port for the caller, which is why
    // Lighttpd::Start tries more than once. When a call fails the answer is -1.
    a.sin_port = 0;
    socklen_t n = sizeof(a);
    int iPort = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        iPort = ntohs(a.sin_port);
    close(s);
    return iPort;
}

// Opens a connection and closes it again without sending a byte. On loopback the answer comes at
// once, accepted or refused, so Lighttpd::Start can poll with it until its server listens.
inline bool CanConnect(int iPort)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)iPort);
    const bool b = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return b;
}

// A file that cannot be opened and an empty file both give "". Zero bytes are kept, because each
// block is appended with its length.
inline std::string ReadWholeFile(const std::string& sPath)
{
    std::string s;
    FILE* f = fopen(sPath.c_str(), "rb");
    if (!f) return s;
    char a[65536];
    size_t n;
    while ((n = fread(a, 1, sizeof(a), f)) > 0) s.append(a, n);
    fclose(f);
    return s;
}

inline bool WriteWholeFile(const std::string& sPath, const std::string& sBytes)
{
    FILE* f = fopen(sPath.c_str(), "wb");
    if (!f) return false;
    const bool b = fwrite(sBytes.data(), 1, sBytes.size(), f) == sBytes.size();
    // Buffered bytes may reach the file only in fclose, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short write.
    return fclose(f) == 0 && b;
}

// Bytes that do not repeat in short periods.
inline std::string PatternBytes(size_t n, uint32_t iSeed)
{
    std::string s(n, '\0');
    // The same seed and length give the same bytes. The multiplier spreads neighbouring seeds
    // apart, and the 1 gives seed 0 a start other than zero, from which the shifts below would
    // yield only zeros. Seed 0 starts at x = 1, the first round makes it 0x42021, and the first
    // byte is 0x21.
    uint32_t x = iSeed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x & 0xFF);
    }
    return s;
}

//------------------------------------------------------------------------------
// lighttpd
//------------------------------------------------------------------------------
class Lighttpd
{
public:
    // The first executable of the list wins; PATH is not searched. Null means not installed, which
    // Start reports as its error.
    static const char* Binary()
    {
        for (const char* p : {"/usr/sbin/lighttpd", "/usr/bin/lighttpd", "/usr/local/sbin/lighttpd"})
            if (access(p, X_OK) == 0) return p;
        return nullptr;
    }

    ~Lighttpd() { Stop(); }

    // Whether user and group 65534 exist in this user namespace: root of a
    // namespace that maps only itself (unshare -r) cannot switch to them.
    static bool NobodyIsMapped()
    {
        for (const char* pMap : {"/proc/self/uid_map", "/proc/self/gid_map"})
        {
            FILE* f = fopen(pMap, "r");
            // Without a readable map there is no sign of a restricted namespace, so the ids count
            // as present.
            if (!f) return true;
            bool bMapped = false;
            unsigned long iInside, iOutside, iCount;
            // A map line gives the first id inside, the first id outside and a count. "0 0
            // 4294967295" holds 65534, since 65534 - 0 is below the count; "0 1000 1" does not,
            // since 65534 is not below 1. Both the user map and the group map must hold it.
            while (!bMapped && fscanf(f, "%lu %lu %lu", &iInside, &iOutside, &iCount) == 3)
                bMapped = iInside <= 65534 && 65534 - iInside < iCount;
            fclose(f);
            if (!bMapped) return false;
        }
        return true;
    }

    // Starts the server; false (with the reason in GetError) when it cannot.
    // The extra text is added to the configuration (index files, more
    // conditions).
    bool Start(const std::string& sExtraConfiguration = std::string())
    {
        const char* pBinary = Binary();
        if (!pBinary)
        {
            sError = "lighttpd is not installed";
            return false;
        }
        // mkdtemp writes the folder's real name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char aTemplate[] = "/tmp/qel-lighttpd-XXXXXX";
        if (!mkdtemp(aTemplate))
        {
            sError = "no temporary folder";
            return false;
        }
        sFolder = aTemplate;
        mkdir((sFolder + "/www").c_str(), 0755);
        mkdir((sFolder + "/www/slow").c_str(), 0755);
        // Another process can take the port between the search and the server's bind, so each try
        // picks a new port and writes the configuration again in the same folder.
        for (int iTry = 0; iTry < 5; iTry++)
        {
            iPort = FreeLoopbackPort();
            const std::string sPort = std::to_string(iPort);
            std::string s;
            s += "server.document-root = \"" + sFolder + "/www\"\n";
            s += "server.bind = \"127.0.0.1\"\n";
            s += "server.port = " + sPort + "\n";
            s += "server.errorlog = \"" + sFolder + "/error.log\"\n";
            s += "server.modules = (\"mod_redirect\", \"mod_accesslog\")\n";
            s += "accesslog.filename = \"" + sFolder + "/access.log\"\n";
            // A ranged request leaves a line such as "GET /a.bin HTTP/1.1|bytes=0-99|206".
            s += "accesslog.format = \"%r|%{Range}i|%>s\"\n";
            // Zero turns keep-alive off: each request needs a connection of its own.
            s += "server.max-keep-alive-requests = 0\n";
            // Files under "slow/" come at 128 KB/s, so that a test can act
            // while one is on its way.
            s += "$HTTP[\"url\"] =~ \"^/slow/\" {\n  connection.kbytes-per-second = 128\n}\n";
            // Only root can change user, so otherwise the server stays with the user of the test
            // process.
            if (getuid() == 0 && NobodyIsMapped())
                s += "server.username = \"nobody\"\nserver.groupname = \"nogroup\"\n";
            // For each code there are two prefixes that redirect to the rest of the path:
            // /rel302/a.bin answers 302 with the target "/a.bin", /abs302/a.bin with the full URL,
            // port included.
            const char* aCodes[] = {"301", "302", "307"};
            for (const char* pCode : aCodes)
            {
                const std::string sCode = pCode;
                s += "$HTTP[\"url\"] =~ \"^/rel" + sCode + "/\" {\n  url.redirect = (\"^/rel" + sCode +
                     "/(.*)$\" => \"/$1\")\n  url.redirect-code = " + sCode + "\n}\n";
                s += "$HTTP[\"url\"] =~ \"^/abs" + sCode + "/\" {\n  url.redirect = (\"^/abs" + sCode +
                     "/(.*)$\" => \"http://127.0.0.1:" + sPort + "/$1\")\n  url.redirect-code = " + sCode +
                     "\n}\n";
            }
            s += sExtraConfiguration;
            WriteWholeFile(sFolder + "/lighttpd.conf", s);
            // The server writes its logs as the user it runs as.
            if (getuid() == 0) chmod(sFolder.c_str(), 0777);
            chmod((sFolder + "/www").c_str(), 0755);
            iPid = fork();
            if (iPid == 0)
            {
                // The child becomes the server. -D keeps it in the foreground, so iPid is the
                // server itself, which Stop can signal and wait for. If execl fails, _exit leaves
                // without running the exit handlers or flushing the stdio buffers copied from the
                // test process.
                const std::string sConf = sFolder + "/lighttpd.conf";
                int iNull = open("/dev/null", O_RDWR);
                dup2(iNull, 1);
                dup2(iNull, 2);
                execl(pBinary, pBinary, "-D", "-f", sConf.c_str(), (char*)nullptr);
                _exit(127);
            }
            if (iPid < 0)
            {
                sError = "fork failed";
                return false;
            }
            // The server counts as started once it accepts a connection; each try has five seconds
            // for that.
            const auto oEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < oEnd)
            {
                if (CanConnect(iPort)) return true;
                int iStatus = 0;
                if (waitpid(iPid, &iStatus, WNOHANG) == iPid)
                {
                    // The child has ended and waitpid has reaped it, so its number may go to
                    // another process. Clearing it keeps Stop from signalling that one.
                    iPid = -1;
                    break;
                }
                usleep(5000);
            }
            // Ends a server that runs but did not answer in time. The folder stays for the next
            // try and for the error log read below.
            Stop(false);
        }
        sError = "lighttpd did not start: " + ReadWholeFile(sFolder + "/error.log");
        return false;
    }

    // May be called again at any time: a stopped process and a removed folder are skipped. Without
    // bRemove the folder stays, so the logs can still be read.
    void Stop(bool bRemove = true)
    {
        if (iPid > 0)
        {
            kill(iPid, SIGTERM);
            int iStatus = 0;
            // SIGTERM lets the server finish its logs; it gets 200 waits of 5 ms, about a second.
            for (int i = 0; i < 200 && waitpid(iPid, &iStatus, WNOHANG) == 0; i++) usleep(5000);
            // Zero means the child still runs. If the loop has already reaped it, this call
            // answers -1 and the kill is skipped.
            if (waitpid(iPid, &iStatus, WNOHANG) == 0)
            {
                kill(iPid, SIGKILL);
                waitpid(iPid, &iStatus, 0);
            }
            iPid = -1;
        }
        if (bRemove && !sFolder.empty())
        {
            RemoveTree(sFolder);
            sFolder.clear();
        }
    }

    // A folder and everything in it.
    static void RemoveTree(const std::string& sPath)
    {
        // FTW_DEPTH visits the contents before their folder, as remove fails on a folder that is
        // not empty. FTW_PHYS removes a symbolic link itself instead of following it. The first
        // failed remove ends the walk.
        nftw(
            sPath.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    // A folder (and the folders above it) under the document root.
    bool MakeFolder(const std::string& sName) const
    {
        std::string sPath = sFolder + "/www";
        size_t i = 0;
        // Makes one level per round. For "a/b", i = 0 and j = 1 make www/a, then i = 2 and j = 3
        // make www/a/b, and i = 4 ends the loop. A folder that exists already is no failure.
        while (i <= sName.size())
        {
            const size_t j = std::min(sName.find('/', i), sName.size());
            sPath += "/" + sName.substr(i, j - i);
            if (mkdir(sPath.c_str(), 0755) != 0 && errno != EEXIST) return false;
            i = j + 1;
        }
        return true;
    }

    // A file under the document root.
    bool Put(const std::string& sName, const std::string& sBytes) const
    {
        const std::string sPath = sFolder + "/www/" + sName;
        const bool b = WriteWholeFile(sPath, sBytes);
        // Sets the mode whatever the umask, since the server may run as another user and must read
        // the file. The file's folder must exist before: see MakeFolder.
        chmod(sPath.c_str(), 0644);
        return b;
    }
    // The path comes without a leading slash. The port is known only after Start.
    std::string URL(const std::string& sPath) const
    {
        return "http://127.0.0.1:" + std::to_string(iPort) + "/" + sPath;
    }
    // Lines of "request line|Range|status". The server writes its log when
    // it ends: this stops it.
    std::string AccessLog()
    {
        Stop(false);
        return ReadWholeFile(sFolder + "/access.log");
    }
    int GetPort() const { return iPort; }
    const std::string& GetError() const { return sError; }

private:
    std::string sFolder;
    std::string sError;
    int iPort = -1;
    pid_t iPid = -1;
};

//------------------------------------------------------------------------------
// Scripted server
//------------------------------------------------------------------------------
class ScriptedServer
{
public:
    // Owns the socket of one accepted client and closes it when it goes. It keeps a reference to
    // the server's stop flag, so it must not outlive the server; Stop joins the threads that hold
    // connections.
    class Connection
    {
    public:
        Connection(int iSocket, const std::atomic<bool>& bStop) : iSocket(iSocket), bStop(bStop) {}
        ~Connection() { Close(); }

        // Waits while the client does not read, but not past the server's
        // stop: a test that gives up on its client still ends.
        bool Send(const std::string& s)
        {
            size_t i = 0;
            while (i < s.size() && iSocket >= 0)
            {
                // Waiting in slices of 10 ms lets the stop flag be seen while the client's window
                // is full.
                pollfd o = {iSocket, POLLOUT, 0};
                if (poll(&o, 1, 10) <= 0)
                {
                    if (bStop.load()) return false;
                    continue;
                }
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the test process. MSG_DONTWAIT takes what fits now rather
                // than blocking for the rest, so i counts what has gone.
                const ssize_t n = send(iSocket, s.data() + i, s.size() - i, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) return false;
                i += (size_t)n;
            }
            return i == s.size();
        }
        // Waits, but not past the server's stop.
        void Pause(int iMilliseconds)
        {
            // Sleeps in whole steps of 5 ms: 12 ms become three steps.
            for (int i = 0; i < iMilliseconds && !bStop.load(); i += 5) usleep(5000);
        }
        // Up to n bytes, waiting at most the time given; empty at the end.
        std::string Read(size_t n, int iMilliseconds = 2000)
        {
            std::string s;
            const auto oEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
            while (s.size() < n && iSocket >= 0 && !bStop.load() && std::chrono::steady_clock::now() < oEnd)
            {
                pollfd o = {iSocket, POLLIN, 0};
                if (poll(&o, 1, 10) <= 0) continue;
                char a[4096];
                // Never takes more than is still wanted, so later bytes stay in the socket for the
                // next call. A short result can mean the time ran out, the client closed or the
                // server stops.
                const ssize_t r = recv(iSocket, a, std::min(sizeof(a), n - s.size()), 0);
                if (r <= 0) break;
                s.append(a, (size_t)r);
            }
            return s;
        }
        // A request: the header up to its blank line and a Content-Length body.
        std::string ReadRequest()
        {
            std::string s;
            // Reads byte by byte so that nothing after the blank line is consumed. Each byte has
            // its own two second wait; when one does not come, the part read so far is returned.
            while (s.find("\r\n\r\n") == std::string::npos)
            {
                const std::string b = Read(1);
                if (b.empty()) return s;
                s += b;
            }
            const size_t iAt = s.find("Content-Length: ");
            if (iAt != std::string::npos)
            {
                // 16 is the length of "Content-Length: ", so the number starts right there.
                const size_t n = (size_t)atol(s.c_str() + iAt + 16);
                s += Read(n);
            }
            return s;
        }
        void Close()
        {
            if (iSocket < 0) return;
            // shutdown ends the connection even if a forked child still holds a copy of the
            // descriptor. The -1 below makes a second Close do nothing and stops Send and Read.
            shutdown(iSocket, SHUT_RDWR);
            close(iSocket);
            iSocket = -1;
        }

    private:
        int iSocket;
        const std::atomic<bool>& bStop;
    };

    // Called on a thread of its own for each connection.
    typedef std::function<void(Connection&)> Handler;

    ~ScriptedServer() { Stop(); }

    bool Start(const Handler& fHandler)
    {
        // Set before the accept thread starts, since the connection threads read it. They can run
        // the handler at the same time, so state it shares needs its own lock.
        this->fHandler = fHandler;
        iListener = socket(AF_INET, SOCK_STREAM, 0);
        int iOn = 1;
        setsockopt(iListener, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof(a);
        // The port field is zero, so the kernel picks one, and the listener keeps it. As listen
        // comes before Start returns, a client can connect at once and waits in the backlog.
        if (bind(iListener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(iListener, 64) != 0 ||
            getsockname(iListener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return false;
        iPort = ntohs(a.sin_port);
        oAccept = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop()
    {
        // The order matters: the flag ends the accept loop, and joining that thread first means no
        // new connection thread can appear while the others are joined. The listener closes last
        // because the loop polls it. The flag is not set back, so one object serves one run.
        bStop.store(true);
        if (oAccept.joinable()) oAccept.join();
        std::vector<std::thread> aNow;
        {
            std::lock_guard<std::mutex> o(oMutex);
            aNow.swap(aThreads);
        }
        for (std::thread& t : aNow) t.join();
        if (iListener >= 0) close(iListener);
        iListener = -1;
    }

    int GetPort() const { return iPort; }
    std::string URL(const std::string& sPath) const
    {
        return "http://127.0.0.1:" + std::to_string(iPort) + "/" + sPath;
    }
    // Counts accepted connections, not requests, so it shows whether a client reused one.
    int GetConnectionCount() const { return iConnections.load(); }

private:
    void AcceptLoop()
    {
        while (!bStop.load())
        {
            pollfd o = {iListener, POLLIN, 0};
            if (poll(&o, 1, 10) <= 0) continue;
            const int s = accept(iListener, nullptr, nullptr);
            if (s < 0) continue;
            iConnections++;
            std::lock_guard<std::mutex> oLock(oMutex);
            aThreads.emplace_back(
                [this, s]
                {
                    // The connection lives as long as the handler's call: a handler that simply
                    // returns closes it.
                    Connection oConnection(s, bStop);
                    fHandler(oConnection);
                });
        }
    }

    Handler fHandler;
    int iListener = -1;
    int iPort = -1;
    std::atomic<bool> bStop{false};
    std::atomic<int> iConnections{0};
    std::thread oAccept;
    std::mutex oMutex;
    std::vector<std::thread> aThreads;
};

//------------------------------------------------------------------------------
// SHA-1, for checking downloaded data against its source
//------------------------------------------------------------------------------
inline std::string Sha1Hex(const std::string& sData)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m = sData;
    const uint64_t iBits = (uint64_t)sData.size() * 8;
    // Pads with 0x80 and zeros to 56 bytes past a block boundary, leaving 8 for the length in
    // bits, high byte first. 3 bytes fill one block of 64; 56 bytes need two, as the 0x80 already
    // passes the 56.
    m += (char)0x80;
    while (m.size() % 64 != 56) m += (char)0;
    for (int i = 7; i >= 0; i--) m += (char)((iBits >> (i * 8)) & 0xFF);
    auto Rotate = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t iBlock = 0; iBlock < m.size(); iBlock += 64)
    {
        // The words are read high byte first. The casts through uint8_t keep a negative char from
        // spreading its sign over the other bytes.
        uint32_t w[80];
        for (int i = 0; i < 16; i++)
            w[i] = ((uint32_t)(uint8_t)m[iBlock + 4 * i] << 24) | ((uint32_t)(uint8_t)m[iBlock + 4 * i + 1] << 16) |
                   ((uint32_t)(uint8_t)m[iBlock + 4 * i + 2] << 8) | (uint32_t)(uint8_t)m[iBlock + 4 * i + 3];
        for (int i = 16; i < 80; i++) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; i++)
        {
            uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6;
            // Computed before the shift below, which overwrites a and e. Each variable then takes
            // its neighbour's old value, so the order of the assignments must stay.
            const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotate(b, 30);
            b = a;
            a = t;
        }
        // Adding to the previous state, modulo 2^32, chains the blocks.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    char aText[41];
    // Each call writes 8 digits, leading zeros kept, and a terminator that the next call
    // overwrites; the last one ends the 40 digits.
    for (int i = 0; i < 5; i++) snprintf(aText + 8 * i, 9, "%08x", h[i]);
    return aText;
}

} // namespace QelTest
