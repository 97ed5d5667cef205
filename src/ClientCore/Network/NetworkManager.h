//------------------------------------------------------------------------------
// The client's network layer: the HTTP client, the session client and the
// network environment. The client engine owns one.
//
// It hands the kernel the callbacks through which scripts reach the network
// (open a page, host, search the LAN, authenticate, disconnect), steps both
// clients each frame, and mirrors the network environment and the kernel's
// network record into each other: scripts ask to connect to a server or join
// a session through the record, the session client's answers come back
// through the environment.
//
// Main thread only, except WakeUpConnection, which the connection threads
// call; it only reads the callback fields, set before any connection exists.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{
class Kernel;
}

namespace ClientCore
{

class GameManager;
class HTTPConnectionManager;
class NetworkInfos;
class QBINConnectionManager;
struct ServerInfos;

class NetworkManager
{
public:
    typedef EngineCore::int32 int32;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::String String;

    // Default port of a game server address without one.
    static constexpr int kDefaultGamePort = 5354;
    static constexpr int kDefaultProxyPort = 1080;
    // Log category of the network layer's unnamed messages.
    static constexpr int32 kLogCategoryEnvironment = 102;
    static constexpr int32 kLogCategoryConfiguration = 115;
    // Session system codes sent when the current session changes.
    static constexpr uint16 kSystemJoinSession = 1;
    static constexpr uint16 kSystemLeaveSession = 2;

    NetworkManager();
    // Removes the kernel callbacks and frees both clients and the
    // environment.
    ~NetworkManager();
    static NetworkManager* GetNewNetworkManager();

    // Makes the clients that do not exist yet, reads the proxy settings and
    // installs the kernel callbacks. Always true.
    bool Init(EngineCore::Kernel* pKernel, GameManager* pGameManager);
    void Shutdown() {}
    // Steps both clients, mirrors the environment, logs a pending error.
    void RunOneFrame();
    // Clears the environment and the record and resets both clients. With
    // false (the client stops) the network stays resetting, so that every
    // request still running ends at once.
    void Reset(bool bRestart);

    GameManager* GetGameManager() const { return pGameManager; }
    void SetGameManager(GameManager* p) { pGameManager = p; }
    EngineCore::Kernel* GetKernel() const { return pKernel; }

    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }
    QBINConnectionManager* GetQBINConnectionManager() const { return pQBINConnectionManager; }
    NetworkInfos* GetNetworkInfos() const { return pNetworkInfos; }
    // The current server's entry, or null.
    ServerInfos* GetCurrentServerInfo() const;

    // 0 embedded client, 1 stand-alone client, 2 options screen, 3 about
    // screen; set by the client engine, read by the cache.
    uint32 GetClientType() const { return iClientType; }
    // Also tells the HTTP client, which opens local pages for an embedded
    // client only.
    void SetClientType(uint32 iType);

    // The host's way to bring the device's network connection up.
    typedef bool (*WakeUpConnectionCallback)(void* pUserData);
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback p, void* pUserData)
    {
        pWakeUpConnection = p;
        pWakeUpConnectionUserData = pUserData;
    }
    WakeUpConnectionCallback GetWakeUpConnectionCallback() const { return pWakeUpConnection; }
    void* GetWakeUpConnectionUserData() const { return pWakeUpConnectionUserData; }
    // The callback's answer; false when none is installed.
    bool WakeUpConnection() const { return pWakeUpConnection && pWakeUpConnection(pWakeUpConnectionUserData); }

    //--------------------------------------------------------------------------
    // Addresses
    //--------------------------------------------------------------------------
    // The device's address: the last private IPv4 address of its network
    // interfaces, else its host name; empty when the name cannot be read.
    // Nothing is looked up by name.
    static String GetCurrentIP();
    // Splits an HTTP URL. True when the host runs to the end of the URL (the
    // caller then appends "/"). The port is 443 for "https", else 80, unless
    // the URL names one.
    static bool GetHTTPHostName(const String& sURL, String& sOutHost, int& iOutPort, bool& bOutSecure);
    // Host, or host ":" port (5354 without one).
    static void BuildHostName(const String& sAddress, String& sOutHost, int& iOutPort);
    // An address holding "://" as it is; otherwise the base (with an empty
    // base the HTTP client's root address; with neither, the address as it
    // is) followed by the address, or for an address beginning with "/" the
    // base's scheme and host followed by the address.
    String BuildValidUrl(const String& sAddress, const String& sBase) const;
    // An "http://" address (any case) becomes the root: up to and including
    // its last "/". The HTTP client's root and the source page take it.
    void SetHTTPRootURL(const String& sAddress);
    // The same, only while the HTTP client has no root yet.
    void SetHTTPRootURLIfEmpty(const String& sAddress);
    // Sent by every HTTP request as its referring page.
    const String& GetSourcePage() const { return sSourcePage; }

    const String& GetProxyHost() const { return sProxyHost; }
    int32 GetProxyPort() const { return iProxyPort; }
    // The SOCKS proxy HTTP requests fall back to when a direct connection
    // fails; an empty host means none.
    void SetProxy(const String& sHost, int32 iPort)
    {
        sProxyHost = sHost;
        iProxyPort = iPort;
    }
    bool IsResetting() const { return bResetting; }
    // A connection's error, logged and cleared by the next frame.
    void SetPendingError(const String& s) { sPendingError = s; }
    const String& GetPendingError() const { return sPendingError; }

    // Mirrors the environment and the kernel's network record into each
    // other; nothing when the kernel has no record.
    void UpdateNetworkInfos();

    //--------------------------------------------------------------------------
    // Kernel callbacks; the user data is the network manager.
    //--------------------------------------------------------------------------
    static void ConnectionOpenURL(const String& sURL, const String& sTarget, void* pUserData);
    static void CreateHost(uint16 iPort, void* pUserData);
    static void SearchLANServer(uint16 iPort, void* pUserData);
    static void ConnectionNetworkAuthenticate(const String& sURL, const String& sLogin, const String& sPassword,
                                              void* pUserData);
    static void ConnectionNetworkDisconnect(void* pUserData);

private:
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void InstallKernelCallbacks(bool bInstall);
    // Empties the environment's servers and sessions state, both tables and
    // the record's server table.
    void ClearServerState();
    void MirrorSessions();
    void ApplyServerChange();
    void ApplySessionChange();

    EngineCore::Kernel* pKernel;
    HTTPConnectionManager* pHTTPConnectionManager;
    QBINConnectionManager* pQBINConnectionManager;
    // Not owned.
    GameManager* pGameManager;
    WakeUpConnectionCallback pWakeUpConnection = nullptr;
    void* pWakeUpConnectionUserData = nullptr;
    uint32 iClientType;
    NetworkInfos* pNetworkInfos;
    String sSourcePage;
    String sProxyHost;
    int32 iProxyPort;
    bool bResetting;
    String sPendingError;
};

} // namespace ClientCore
} // namespace Torvane
