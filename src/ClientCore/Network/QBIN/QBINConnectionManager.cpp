//------------------------------------------------------------------------------
// The client of the binary session protocol.
//------------------------------------------------------------------------------
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"

#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Memory;

QBINConnectionManager::~QBINConnectionManager()
{
    FreeLocalRequests();
}

void QBINConnectionManager::FreeLocalRequests()
{
    if (pLocalBufferRequest) Memory::Free(pLocalBufferRequest);
    if (pLocalStreamRequest) Memory::Free(pLocalStreamRequest);
    pLocalBufferRequest = nullptr;
    pLocalStreamRequest = nullptr;
}

QBINConnectionManager::int32 QBINConnectionManager::CreateLocalRequest()
{
    FreeLocalRequests();
    if (!pNetworkManager) return 0;
    if (!QEL_ALLOC(pLocalBufferRequest, true, 0)) pLocalBufferRequest = nullptr;
    if (!QEL_ALLOC(pLocalStreamRequest, true, 0)) pLocalStreamRequest = nullptr;
    if (pLocalBufferRequest)
    {
        pLocalBufferRequest->SetNetworkManager(pNetworkManager);
        pLocalBufferRequest->SetMode(QBINRequest::kModeKeepAlive | QBINRequest::kModeAIMessages);
    }
    if (pLocalStreamRequest)
    {
        pLocalStreamRequest->SetNetworkManager(pNetworkManager);
        pLocalStreamRequest->SetMode(QBINRequest::kModeStream);
    }
    return pLocalBufferRequest && pLocalStreamRequest ? 1 : 0;
}

QBINConnectionManager::int32 QBINConnectionManager::Reset()
{
    return CreateLocalRequest();
}

void QBINConnectionManager::SetHost(const String& sNewHost, uint16 iPort)
{
    sHost = sNewHost;
    iHostPort = iPort;
    CreateLocalRequest();
    if (pLocalBufferRequest) pLocalBufferRequest->SetHost(sNewHost, iPort);
    if (pLocalStreamRequest) pLocalStreamRequest->SetHost(sNewHost, iPort);
}

} // namespace ClientCore
} // namespace Torvane
