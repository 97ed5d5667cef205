//------------------------------------------------------------------------------
// The client's network environment.
//------------------------------------------------------------------------------
#include "ClientCore/Network/NetworkInfos.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

#include <strings.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Crc32;

namespace
{

// The host of a name that is a host or an address: after "://", before the
// first ":" or "/".
NetworkInfos::String HostOf(const NetworkInfos::String& sName)
{
    const EngineCore::int32 iScheme = sName.FindFirst("://");
    const NetworkInfos::uint32 iStart = iScheme >= 0 ? (NetworkInfos::uint32)iScheme + 3 : 0;
    const EngineCore::int32 iEnd = sName.FindFirstOf(":/", iStart);
    const NetworkInfos::uint32 iStop = iEnd >= 0 ? (NetworkInfos::uint32)iEnd : sName.GetCharCount();
    return sName.Mid(iStart, iStop - iStart);
}

} // namespace

ServerInfos* NetworkInfos::GetHTTPServer(const String& sName)
{
    return oHTTPServers.Get(Crc32::Compute(sName.GetBuffer()));
}

ServerInfos* NetworkInfos::GetOrAddHTTPServer(uint32 iID)
{
    if (iID == 0) return nullptr;
    if (ServerInfos* p = oHTTPServers.Get(iID)) return p;
    if (!oHTTPServers.AddEmpty(iID)) return nullptr;
    ServerInfos* p = oHTTPServers.Get(iID);
    if (p) p->iID = iID;
    return p;
}

ServerInfos* NetworkInfos::AddHTTPServer(const String& sName, const String& sJar)
{
    const uint32 iID = Crc32::Compute(sName.GetBuffer());
    ServerInfos* pServer = GetOrAddHTTPServer(iID ? iID : 0);
    if (!pServer) return nullptr;
    pServer->iID = iID;
    pServer->sName = sName;
    pServer->sSession = sJar;
    if (!sJar.IsEmpty() || sName.IsEmpty()) return pServer;
    const String sHost = HostOf(sName);
    if (sHost.IsEmpty()) return pServer;
    for (uint32 i = 0; i < oHTTPServers.GetCount(); i++)
    {
        const ServerInfos& o = oHTTPServers.GetAt(i);
        if (&o == pServer || o.sSession.IsEmpty()) continue;
        if (strcasecmp(HostOf(o.sName).GetBuffer(), sHost.GetBuffer()) == 0)
        {
            pServer->sSession = o.sSession;
            break;
        }
    }
    return pServer;
}

} // namespace ClientCore
} // namespace Torvane
