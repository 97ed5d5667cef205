//------------------------------------------------------------------------------
// The client's network layer: the HTTP client, the session client, and the
// kernel's network information kept up to date. The client engine owns one.
//
// So far it makes the HTTP client (without networking of its own yet), steps
// it each frame and keeps the client type and the game manager; the session
// client and the kernel's network information come with the network layer.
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
class QBINConnectionManager;

class NetworkManager
{
public:
    NetworkManager()
        : pHTTPConnectionManager(nullptr), pQBINConnectionManager(nullptr), pGameManager(nullptr),
          iClientType(0)
    {
    }
    // Frees the clients.
    ~NetworkManager();

    // Makes the HTTP client; false when it cannot be had. A second call keeps
    // the client it made first.
    bool Init(EngineCore::Kernel* pKernel, GameManager* pGameManager);
    // Once per frame on the main thread: steps the clients.
    void RunOneFrame();
    // Drops the requests; the flag reaches the HTTP client's Reset.
    void Reset(bool bReport);

    GameManager* GetGameManager() const { return pGameManager; }
    void SetGameManager(GameManager* p) { pGameManager = p; }

    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }
    QBINConnectionManager* GetQBINConnectionManager() const { return pQBINConnectionManager; }

    // 0 embedded client, 1 stand-alone client, 2 options screen, 3 about
    // screen; set by the client engine, read by the cache.
    EngineCore::uint32 GetClientType() const { return iClientType; }
    // Also tells the HTTP client, which opens local pages for an embedded
    // client only.
    void SetClientType(EngineCore::uint32 iType);

    // The host's way to bring the device's network connection up before the
    // session client connects; kept for it.
    typedef bool (*WakeUpConnectionCallback)(void* pUserData);
    void SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback p, void* pUserData)
    {
        pWakeUpConnection = p;
        pWakeUpConnectionUserData = pUserData;
    }
    WakeUpConnectionCallback GetWakeUpConnectionCallback() const { return pWakeUpConnection; }
    void* GetWakeUpConnectionUserData() const { return pWakeUpConnectionUserData; }

    // An address holding "://" as it is; otherwise the base (with an empty
    // base the HTTP client's root address; with neither, the address as it
    // is) followed by the address, or for an address beginning with "/" the
    // base's scheme and host followed by the address.
    EngineCore::String BuildValidUrl(const EngineCore::String& sAddress,
                                     const EngineCore::String& sBase) const;
    // With no root address yet and an "http://" address: the root becomes
    // the address up to and including its last '/' (all of it without one).
    void SetHTTPRootURLIfEmpty(const EngineCore::String& sAddress);

private:
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    HTTPConnectionManager* pHTTPConnectionManager;
    QBINConnectionManager* pQBINConnectionManager;
    // Not owned.
    GameManager* pGameManager;
    EngineCore::uint32 iClientType;
    WakeUpConnectionCallback pWakeUpConnection = nullptr;
    void* pWakeUpConnectionUserData = nullptr;
};

} // namespace ClientCore
} // namespace Torvane
