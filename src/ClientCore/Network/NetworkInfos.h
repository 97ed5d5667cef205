//------------------------------------------------------------------------------
// What the client knows of its network environment: the game servers with
// their sessions, the HTTP servers with their cookie jars, which of them
// serves environments, authentication and data, and the states of the
// search, the server connection and the session. The NetworkManager owns one
// and mirrors it into the kernel's network record each frame.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

struct SessionInfos
{
    EngineCore::String sName;
    EngineCore::uint32 iUserCount = 0;
};

struct ServerInfos
{
    EngineCore::uint32 iID = 0;
    // Host name (game and HTTP servers) or address (environment,
    // authenticate and data servers).
    EngineCore::String sName;
    EngineCore::int32 iPort = -1;
    // An HTTP server's cookie jar ("name=value;" entries); a game server's
    // session from the environment.
    EngineCore::String sSession;
    // A game server's name as scripts see it.
    EngineCore::String sDisplayName;
    // By the CRC-32 of their name.
    EngineCore::IntegerHashTable<SessionInfos> oSessions;
    float fLastPing = 0.0f;
    float fAveragePing = 0.0f;
};

class NetworkInfos
{
public:
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::int32 int32;
    typedef EngineCore::String String;
    typedef EngineCore::IntegerHashTable<ServerInfos> ServerTable;

    enum Status : int32
    {
        kStatusIdle = 0,
        // A search, an authentication or an environment request is out.
        kStatusBusy = 1,
        kStatusEnvironmentReceived = 2,
        kStatusSearchFinished = 3,
    };

    uint32 GetHTTPServerCount() const { return oHTTPServers.GetCount(); }
    ServerInfos* GetHTTPServerAt(uint32 i) { return i < oHTTPServers.GetCount() ? &oHTTPServers.GetAt(i) : nullptr; }
    ServerInfos* GetHTTPServer(uint32 iID) { return oHTTPServers.Get(iID); }
    ServerInfos* GetHTTPServer(const String& sName);
    // The entry of that name, made when missing, takes the jar. With an
    // empty jar it takes the jar of another entry of the very same host (a
    // host's address entry and its host entry): cookies never pass between
    // different hosts, even of one domain.
    ServerInfos* AddHTTPServer(const String& sName, const String& sJar);

    // Null while the id is 0; otherwise the entry, made empty when missing.
    ServerInfos* GetEnvironnmentServer() { return GetOrAddHTTPServer(iEnvironmentServerID); }
    ServerInfos* GetAuthenticateServer() { return GetOrAddHTTPServer(iAuthenticateServerID); }
    ServerInfos* GetDataServer() { return GetOrAddHTTPServer(iDataServerID); }

    // Game servers by the CRC-32 of their name.
    ServerTable oServers;
    // HTTP servers by the CRC-32 of their host, and the environment,
    // authenticate and data servers by the CRC-32 of their address.
    ServerTable oHTTPServers;
    uint32 iEnvironmentServerID = 0;
    uint32 iAuthenticateServerID = 0;
    // Where player files are uploaded; follows the environment server.
    uint32 iDataServerID = 0;
    int32 iStatus = kStatusIdle;
    uint32 iCurrentServerID = 0;
    // 0 not connected, 1 connecting, 2 connected.
    int32 iServerStatus = 0;
    uint32 iCurrentSessionID = 0;
    // 0 none, 1 joining, 2 joined.
    int32 iSessionStatus = 0;

private:
    ServerInfos* GetOrAddHTTPServer(uint32 iID);
};

} // namespace ClientCore
} // namespace Torvane
