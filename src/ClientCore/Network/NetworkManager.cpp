//------------------------------------------------------------------------------
// The client's network layer.
//------------------------------------------------------------------------------
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::uint32;

NetworkManager::~NetworkManager()
{
    if (pHTTPConnectionManager) Memory::Free(pHTTPConnectionManager);
}

bool NetworkManager::Init(EngineCore::Kernel*, GameManager* pManager)
{
    pGameManager = pManager;
    if (!pHTTPConnectionManager && !QEL_ALLOC(pHTTPConnectionManager, true, 0))
        pHTTPConnectionManager = nullptr;
    if (pHTTPConnectionManager) pHTTPConnectionManager->SetClientType(iClientType);
    return pHTTPConnectionManager != nullptr;
}

void NetworkManager::RunOneFrame()
{
    if (pHTTPConnectionManager) pHTTPConnectionManager->RunOneFrame();
}

void NetworkManager::Reset(bool bReport)
{
    if (pHTTPConnectionManager) pHTTPConnectionManager->Reset(bReport);
}

void NetworkManager::SetClientType(uint32 iType)
{
    iClientType = iType;
    if (pHTTPConnectionManager) pHTTPConnectionManager->SetClientType(iType);
}

void NetworkManager::SetHTTPRootURLIfEmpty(const String& sAddress)
{
    if (!pHTTPConnectionManager || !pHTTPConnectionManager->GetRootURL().IsEmpty()) return;
    if (sAddress.FindFirst("http://") < 0) return;
    const int32 iSlash = sAddress.FindLast("/");
    pHTTPConnectionManager->SetRootURL(iSlash >= 0 ? sAddress.Left((uint32)iSlash + 1) : sAddress);
    Log::MessageF(Log::kCategoryNetwork, "change Source Page to %s ",
                  pHTTPConnectionManager->GetRootURL().GetBuffer());
}

String NetworkManager::BuildValidUrl(const String& sAddress, const String& sBase) const
{
    if (sAddress.FindFirst("://") >= 0) return sAddress;
    String sRoot = sBase;
    if (sRoot.IsEmpty() && pHTTPConnectionManager) sRoot = pHTTPConnectionManager->GetRootURL();
    if (sRoot.IsEmpty()) return sAddress;
    if (sAddress.GetBuffer()[0] != '/') return sRoot + sAddress;
    // The scheme and the host: up to the first '/' after "://".
    const int32 iScheme = sRoot.FindFirst("://");
    const uint32 iHostStart = iScheme >= 0 ? (uint32)iScheme + 3 : 0;
    const int32 iPathStart = sRoot.FindFirst("/", iHostStart);
    const String sHost = iPathStart >= 0 ? sRoot.Left((uint32)iPathStart) : sRoot;
    return sHost + sAddress;
}

} // namespace ClientCore
} // namespace Torvane
