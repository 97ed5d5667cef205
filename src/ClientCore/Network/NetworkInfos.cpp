//------------------------------------------------------------------------------
// The client's network environment.
//------------------------------------------------------------------------------
#include "ClientCore/Network/NetworkInfos.h"

#include "ClientCore/Network/URLParts.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <strings.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Crc32;

// Finds and creates HTTP server entries in a table keyed by the CRC-32 of their name.
// AddHTTPServer fills an entry and, when given no jar, looks through the table for a jar of the
// same host.
ServerInfos* NetworkInfos::GetHTTPServer(const String& sName)
{
    return oHTTPServers.Get(Crc32::Compute(sName.GetBuffer()));
}

ServerInfos* NetworkInfos::GetOrAddHTTPServer(uint32 iID)
{
    if (iID == 0) return nullptr;
    if (ServerInfos* p = oHTTPServers.Get(iID)) return p;
    // A new entry carries just its id; the caller has to fill in the name.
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
    // An empty jar also replaces the one the entry had, before the search below.
    pServer->sSession = sJar;
    if (!sJar.IsEmpty() || sName.IsEmpty()) return pServer;
    // A server is named by its host or by an address on it.
    const String sHost = URLParts::Parse(sName).sHost;
    if (sHost.IsEmpty()) return pServer;
    for (uint32 i = 0; i < oHTTPServers.GetCount(); i++)
    {
        const ServerInfos& o = oHTTPServers.GetAt(i);
        // The entry itself and those without cookies have nothing to lend.
        if (&o == pServer || o.sSession.IsEmpty()) continue;
        // Host names compare without regard to case, and the first match in table order wins.
        if (strcasecmp(URLParts::Parse(o.sName).sHost.GetBuffer(), sHost.GetBuffer()) == 0)
        {
            pServer->sSession = o.sSession;
            break;
        }
    }
    return pServer;
}

} // namespace ClientCore
} // namespace Torvane
