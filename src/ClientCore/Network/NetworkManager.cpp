//------------------------------------------------------------------------------
// The client's network layer.
//------------------------------------------------------------------------------
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::int32;
using EngineCore::Memory;
using EngineCore::uint32;

NetworkManager::~NetworkManager()
{
    if (pHTTPConnectionManager) Memory::Free(pHTTPConnectionManager);
}

bool NetworkManager::Init(EngineCore::Kernel*, GameManager*)
{
    if (!pHTTPConnectionManager && !QEL_ALLOC(pHTTPConnectionManager, true, 0))
        pHTTPConnectionManager = nullptr;
    return pHTTPConnectionManager != nullptr;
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
