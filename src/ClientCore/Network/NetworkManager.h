//------------------------------------------------------------------------------
// The client's network layer: the HTTP client, the session client, and the
// kernel's network information kept up to date. The client engine owns one.
//
// So far it is built without clients.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace ClientCore
{

class HTTPConnectionManager;
class QBINConnectionManager;

class NetworkManager
{
public:
    NetworkManager() : pHTTPConnectionManager(nullptr), pQBINConnectionManager(nullptr) {}
    ~NetworkManager() {}

    HTTPConnectionManager* GetHTTPConnectionManager() const { return pHTTPConnectionManager; }
    QBINConnectionManager* GetQBINConnectionManager() const { return pQBINConnectionManager; }

private:
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    HTTPConnectionManager* pHTTPConnectionManager;
    QBINConnectionManager* pQBINConnectionManager;
};

} // namespace ClientCore
} // namespace Torvane
