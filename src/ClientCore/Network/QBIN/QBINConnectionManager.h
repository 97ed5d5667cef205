//------------------------------------------------------------------------------
// The client of the binary session protocol: the connections to a server,
// the two local requests that stand for the local game, hosting and the LAN
// server search.
//
// So far only what the network manager drives stands: the record magic, the
// two local requests, the server's host and port given to them, and the
// search port. No worker thread and no socket exist yet, so hosting cannot
// start (CreateHost answers 0) and a search finds nothing.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

class NetworkManager;
class QBINRequest;

class QBINConnectionManager
{
public:
    typedef EngineCore::int32 int32;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::String String;

    QBINConnectionManager() {}
    ~QBINConnectionManager();

    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // "QMN3" for the player, "QMS3" for the editor.
    void SetMagicNumber(const String& s) { sMagic = s; }
    String GetMagicNumber() const { return sMagic; }

    // Main thread, every frame.
    void RunOneFrame() {}
    // Drops every connection and makes the local requests anew.
    int32 Reset();
    // Frees both local requests and, with a network manager, makes a buffer
    // request (mode 3) and a stream request (mode 4).
    int32 CreateLocalRequest();
    QBINRequest* GetLocalBufferRequest() const { return pLocalBufferRequest; }
    QBINRequest* GetLocalStreamRequest() const { return pLocalStreamRequest; }

    // Connects to the server (the local requests take its host and port);
    // an empty host disconnects.
    void SetHost(const String& sHost, uint16 iPort);
    const String& GetHost() const { return sHost; }
    uint16 GetHostPort() const { return iHostPort; }
    // Hosting needs the worker and its sockets: 0, nothing started.
    int32 CreateHost(uint16) { return 0; }
    // The port searched; -1 when no search runs.
    void SearchLANServerOnPort(uint16 iPort) { iSearchPort = iPort == 0xFFFF ? -1 : (int32)iPort; }
    int32 GetSearchPort() const { return iSearchPort; }

private:
    QBINConnectionManager(const QBINConnectionManager&) = delete;
    QBINConnectionManager& operator=(const QBINConnectionManager&) = delete;

    void FreeLocalRequests();

    NetworkManager* pNetworkManager = nullptr;
    QBINRequest* pLocalBufferRequest = nullptr;
    QBINRequest* pLocalStreamRequest = nullptr;
    String sMagic;
    String sHost;
    uint16 iHostPort = 0xFFFF;
    int32 iSearchPort = -1;
};

} // namespace ClientCore
} // namespace Torvane
