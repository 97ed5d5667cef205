//------------------------------------------------------------------------------
// One connection of the binary session protocol: to a server, from a client
// to this host, or one of the two local requests that stand for the local
// game.
//
// So far only what the network manager asks of it stands: its host and port,
// and the system messages asked of it, kept in order for the connection
// that will send them. No socket is opened yet.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace ClientCore
{

class NetworkManager;

class QBINRequest
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint16 uint16;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::String String;

    // Mode bits: keep-alive supervision, AI messages, audio stream.
    static constexpr uint8 kModeKeepAlive = 1;
    static constexpr uint8 kModeAIMessages = 2;
    static constexpr uint8 kModeStream = 4;
    static constexpr uint16 kNoPort = 0xFFFF;

    struct SystemMessage
    {
        uint16 iCode;
        uint32 iUserID;
        uint32 iValue1;
        uint32 iValue2;
    };

    QBINRequest() : pNetworkManager(nullptr), sHostName("LocalHost"), iHostPort(kNoPort), iMode(0), bLocal(true) {}

    void SetNetworkManager(NetworkManager* p) { pNetworkManager = p; }
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    void SetHost(const String& sHost, uint16 iPort)
    {
        sHostName = sHost;
        iHostPort = iPort;
    }
    const String& GetHostName() const { return sHostName; }
    uint16 GetHostPort() const { return iHostPort; }
    uint8 GetMode() const { return iMode; }
    void SetMode(uint8 i) { iMode = i; }
    bool IsLocal() const { return bLocal; }
    void SetLocal(bool b) { bLocal = b; }
    bool IsDead() const { return false; }

    // Queues a system record for the peer.
    bool SendSystemMessage(uint16 iCode, uint32 iUserID, uint32 iValue1, uint32 iValue2)
    {
        return aSystemOutput.Add(SystemMessage{iCode, iUserID, iValue1, iValue2}) >= 0;
    }
    const EngineCore::Array<SystemMessage>& GetSystemOutput() const { return aSystemOutput; }

private:
    QBINRequest(const QBINRequest&) = delete;
    QBINRequest& operator=(const QBINRequest&) = delete;

    NetworkManager* pNetworkManager;
    String sHostName;
    uint16 iHostPort;
    uint8 iMode;
    bool bLocal;
    EngineCore::Array<SystemMessage> aSystemOutput;
};

} // namespace ClientCore
} // namespace Torvane
