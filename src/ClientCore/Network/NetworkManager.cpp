//------------------------------------------------------------------------------
// The client's network layer.
//
// Sections: lifecycle and frame; addresses; the mirror of the environment
// and the kernel's record; the kernel callbacks.
//------------------------------------------------------------------------------
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "ClientCore/Network/URLParts.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;

namespace
{

// Keeps two views of the network in step: the kernel's record, which scripts read and change, and
// the client's own NetworkInfos. Init creates the HTTP and QBIN connection managers and installs
// the static callbacks, through which the kernel starts requests. Each frame the connections run
// first, then UpdateNetworkInfos carries servers, environment and sessions across and acts on what
// scripts asked for. In the record, a status of 1 together with an id unlike the client's own is
// such a request.
const uint16_t kNoPort = 0xFFFF;

Kernel::NetworkInfos* KernelRecord(Kernel* pKernel)
{
    return pKernel ? pKernel->GetNetworkInfos() : nullptr;
}

NetworkManager* Self(void* pUserData)
{
    return static_cast<NetworkManager*>(pUserData);
}

// The address comes in network byte order; after ntohl its first number is the top byte, which the
// shifts rely on.
bool IsPrivateIPv4(uint32_t iAddress)
{
    const uint32_t a = ntohl(iAddress);
    // The middle test compares the top 12 bits with 0xAC1: 172.16 (0xAC10) to 172.31 (0xAC1F)
    // match, while 172.32 (0xAC20) gives 0xAC2 and does not.
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

} // namespace

//------------------------------------------------------------------------------
// Lifecycle and frame
//------------------------------------------------------------------------------
NetworkManager::NetworkManager()
    : pKernel(nullptr), pHTTPConnectionManager(nullptr), pQBINConnectionManager(nullptr), pGameManager(nullptr),
      iClientType(0), pNetworkInfos(nullptr), sSourcePage("localhost"), iProxyPort(kDefaultProxyPort),
      bResetting(false)
{
    // A failed allocation leaves a null pointer, which is why methods here test pNetworkInfos
    // before using it.
    if (!QEL_ALLOC(pNetworkInfos, true, 0)) pNetworkInfos = nullptr;
}

NetworkManager::~NetworkManager()
{
    bResetting = true;
    // The callbacks go first because they carry this object as their user data; a kernel call
    // arriving later would reach freed memory. The kernel must therefore still exist at this
    // point.
    InstallKernelCallbacks(false);
    // Both connection managers were given a pointer back to this object, so they are freed while
    // pNetworkInfos is still there.
    if (pHTTPConnectionManager) Memory::Free(pHTTPConnectionManager);
    if (pQBINConnectionManager) Memory::Free(pQBINConnectionManager);
    if (pNetworkInfos) Memory::Free(pNetworkInfos);
    // The game manager is not owned here: it is detached, not freed.
    if (pGameManager) pGameManager->Init(nullptr);
    pGameManager = nullptr;
}

NetworkManager* NetworkManager::GetNewNetworkManager()
{
    NetworkManager* p = nullptr;
    return QEL_ALLOC(p, true, 0) ? p : nullptr;
}

bool NetworkManager::Init(Kernel* pNewKernel, GameManager* pManager)
{
    pKernel = pNewKernel;
    pGameManager = pManager;
    // A second Init keeps the managers that exist and creates just the missing ones. The HTTP
    // manager gets its client type again each time, the QBIN manager is set up once, when it is
    // created.
    if (!pHTTPConnectionManager && !QEL_ALLOC(pHTTPConnectionManager, true, 0)) pHTTPConnectionManager = nullptr;
    if (pHTTPConnectionManager)
    {
        pHTTPConnectionManager->SetClientType(iClientType);
        pHTTPConnectionManager->SetNetworkManager(this);
    }
    if (!pQBINConnectionManager)
    {
        if (!QEL_ALLOC(pQBINConnectionManager, true, 0))
            pQBINConnectionManager = nullptr;
        else
        {
            pQBINConnectionManager->SetNetworkManager(this);
            // Without a kernel the player's magic number is used.
            const bool bPlayer = !pKernel || pKernel->GetMode() == Kernel::kModePlayer;
            pQBINConnectionManager->SetMagicNumber(String(bPlayer ? "QMN3" : "QMS3"));
        }
    }

    String sHost;
    uint32 iPort = 0;
    // When there are no settings to be had, the host and port keep their earlier values, at first
    // kDefaultProxyPort with no host. Settings with an empty host switch the proxy off, with port
    // -1.
    if (SystemInfo::GetProxySettings(sHost, iPort))
    {
        if (sHost.IsEmpty())
        {
            sProxyHost.Empty();
            iProxyPort = -1;
        }
        else
        {
            Log::MessageF(Log::kCategoryNone, "Socks Proxy Host : %s ", sHost.GetBuffer());
            Log::MessageF(Log::kCategoryNone, "Socks Proxy Port : %i ", (int)iPort);
            sProxyHost = sHost;
            iProxyPort = (int32)iPort;
        }
    }
    InstallKernelCallbacks(true);
    // True does not promise that both connection managers exist, so their users have to test the
    // pointers.
    return true;
}

// Installing and removing share one list, so a callback added here is also taken out again by the
// destructor.
void NetworkManager::InstallKernelCallbacks(bool bInstall)
{
    if (!pKernel) return;
    void* pUser = bInstall ? this : nullptr;
    pKernel->SetOpenURLCallback(bInstall ? ConnectionOpenURL : nullptr, pUser);
    pKernel->SetNetworkCreateHostCallback(bInstall ? CreateHost : nullptr, pUser);
    pKernel->SetNetworkSearchLANServerCallback(bInstall ? SearchLANServer : nullptr, pUser);
    pKernel->SetNetworkAuthenticateCallback(bInstall ? ConnectionNetworkAuthenticate : nullptr, pUser);
    pKernel->SetNetworkDisconnectCallback(bInstall ? ConnectionNetworkDisconnect : nullptr, pUser);
}

void NetworkManager::RunOneFrame()
{
    // The connections run before the mirror, so that a change they make to pNetworkInfos reaches
    // the kernel's record in the same frame.
    if (pQBINConnectionManager) pQBINConnectionManager->RunOneFrame();
    if (pHTTPConnectionManager) pHTTPConnectionManager->RunOneFrame();
    if (pKernel && pKernel->IsInitialized()) UpdateNetworkInfos();
    // A pending error is logged once and then emptied. The statuses drop to 0 after this frame's
    // mirror has run, so the kernel's record learns of it with the next one.
    if (!sPendingError.IsEmpty())
    {
        Log::Warning(Log::kCategoryNetwork, sPendingError.GetBuffer());
        sPendingError.Empty();
        if (pNetworkInfos)
        {
            pNetworkInfos->iServerStatus = 0;
            pNetworkInfos->iSessionStatus = 0;
        }
    }
}

void NetworkManager::Reset(bool bRestart)
{
    // The flag is up while the tables and connections are being cleared, and stays up afterwards
    // unless bRestart is true.
    bResetting = true;
    if (NetworkInfos* p = pNetworkInfos)
    {
        p->iStatus = 0;
        p->iServerStatus = 0;
        p->iSessionStatus = 0;
        p->iCurrentServerID = 0;
        p->iCurrentSessionID = 0;
        p->iEnvironmentServerID = 0;
        p->iDataServerID = 0;
        // The server tables on both sides are emptied before the mirror below runs; a server left
        // on one side would be copied back to the other.
        p->oServers.RemoveAll();
        p->oHTTPServers.RemoveAll();
    }
    if (Kernel::NetworkInfos* r = KernelRecord(pKernel))
    {
        r->oServers.RemoveAll();
        r->iStatus = 0;
        r->iCurrentServerID = 0;
        r->iCurrentServerStatus = 0;
        r->fCurrentPingDelay = 0.0f;
        r->fAveragePingDelay = 0.0f;
        r->iCurrentSessionID = 0;
        r->iCurrentSessionStatus = 0;
    }
    // The record's sPlayerEnvironmentURL is not cleared above, so with a URL still set this call
    // takes the environment id from it again and makes its entry anew, with an empty jar.
    UpdateNetworkInfos();
    if (pHTTPConnectionManager) pHTTPConnectionManager->Reset(bRestart);
    if (pQBINConnectionManager) pQBINConnectionManager->Reset();
    bResetting = !bRestart;
}

void NetworkManager::SetClientType(uint32 iType)
{
    iClientType = iType;
    // The type is also kept in iClientType, since Init hands it to an HTTP manager created later.
    if (pHTTPConnectionManager) pHTTPConnectionManager->SetClientType(iType);
}

ServerInfos* NetworkManager::GetCurrentServerInfo() const
{
    return pNetworkInfos ? pNetworkInfos->oServers.Get(pNetworkInfos->iCurrentServerID) : nullptr;
}

//------------------------------------------------------------------------------
// Addresses
//------------------------------------------------------------------------------
// The addresses come from the machine's own interfaces, never from a name
// lookup: resolving the host name may ask a name server, and a server is
// created inside a script's call.
NetworkManager::String NetworkManager::GetCurrentIP()
{
    char aName[256];
    // A name that is cut short may come back without its terminator, so one byte is held back and
    // the last one set to zero.
    if (gethostname(aName, sizeof(aName) - 1) != 0) return String();
    aName[sizeof(aName) - 1] = 0;
    // The host name is the fallback, returned when the interfaces cannot be listed or none has a
    // private IPv4 address.
    String sResult(aName);
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) return sResult;
    for (const ifaddrs* p = pList; p; p = p->ifa_next)
    {
        // An interface can be listed without an address, so the pointer is tested before the
        // family.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        const in_addr oAddress = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr;
        if (!IsPrivateIPv4(oAddress.s_addr)) continue;
        char aText[INET_ADDRSTRLEN];
        // The loop goes on after a match, so with several private addresses the last one listed is
        // returned.
        if (inet_ntop(AF_INET, &oAddress, aText, sizeof(aText))) sResult = aText;
    }
    freeifaddrs(pList);
    return sResult;
}

// The result tells whether the parsed URL has an empty rest; the three outputs are filled either
// way.
bool NetworkManager::GetHTTPHostName(const String& sURL, String& sOutHost, int& iOutPort, bool& bOutSecure)
{
    const URLParts o = URLParts::Parse(sURL);
    sOutHost = o.sHost;
    iOutPort = o.iPort;
    bOutSecure = o.bSecure;
    return o.sRest.IsEmpty();
}

void NetworkManager::BuildHostName(const String& sAddress, String& sOutHost, int& iOutPort)
{
    // The first colon divides host and port: "play:5000" gives "play" and 5000, and "play" alone
    // gets kDefaultGamePort. With no digits after the colon atoi gives port 0, not the default.
    const int32 iColon = sAddress.FindFirst(":");
    if (iColon < 0)
    {
        sOutHost = sAddress;
        iOutPort = kDefaultGamePort;
        return;
    }
    sOutHost = sAddress.Left((uint32)iColon);
    iOutPort = atoi(sAddress.GetBuffer() + iColon + 1);
}

NetworkManager::String NetworkManager::BuildValidUrl(const String& sAddress, const String& sBase) const
{
    // An address with a scheme is already complete. Otherwise sBase is the root, then the HTTP
    // manager's root, and with neither the address is returned unchanged.
    if (sAddress.FindFirst("://") >= 0) return sAddress;
    String sRoot = sBase;
    if (sRoot.IsEmpty() && pHTTPConnectionManager) sRoot = pHTTPConnectionManager->GetRootURL();
    if (sRoot.IsEmpty()) return sAddress;
    // No slash is added between the two, so the root has to end in one. With a root ending in
    // "host/game/", "menu.xml" becomes "host/game/menu.xml", while "/menu.xml" starts again from
    // the host and becomes "host/menu.xml".
    if (sAddress.GetBuffer()[0] != '/') return sRoot + sAddress;
    // The scheme and the host, whatever the host's length.
    return URLParts::Parse(sRoot).Origin() + sAddress;
}

void NetworkManager::SetHTTPRootURL(const String& sAddress)
{
    if (!pHTTPConnectionManager) return;
    if (sAddress.FindFirst("http://", 0, String::kNoPosition, false) < 0) return;
    // The root keeps everything up to and including the last slash: an address ending in
    // "host/game/start.xml" gives one ending in "host/game/", ready for BuildValidUrl to append
    // to.
    const int32 iSlash = sAddress.FindLast("/");
    const String sRoot = iSlash >= 0 ? sAddress.Left((uint32)iSlash + 1) : sAddress;
    pHTTPConnectionManager->SetRootURL(sRoot);
    sSourcePage = sRoot;
    Log::MessageF(Log::kCategoryNone, "change Source Page to %s ", sRoot.GetBuffer());
}

void NetworkManager::SetHTTPRootURLIfEmpty(const String& sAddress)
{
    if (!pHTTPConnectionManager || !pHTTPConnectionManager->GetRootURL().IsEmpty()) return;
    SetHTTPRootURL(sAddress);
}

//------------------------------------------------------------------------------
// The mirror of the environment and the kernel's record
//------------------------------------------------------------------------------
void NetworkManager::UpdateNetworkInfos()
{
    Kernel::NetworkInfos* r = KernelRecord(pKernel);
    NetworkInfos* p = pNetworkInfos;
    // MirrorSessions, ApplyServerChange and ApplySessionChange use both pointers without testing
    // them and depend on this check, so they must not be called without it.
    if (!r || !p) return;

    // This status goes one way, from the client to the record; a value a script writes here is
    // overwritten.
    r->iStatus = p->iStatus;

    // Servers a script added to the record.
    if (r->oServers.GetCount() > p->oServers.GetCount())
    {
        // Servers are matched by key, and those known already are skipped. AddEmpty has succeeded
        // by the time Get is called, so its result is not tested.
        for (uint32 i = 0; i < r->oServers.GetCount(); i++)
        {
            const uint32 iID = r->oServers.GetKeyAt(i);
            if (p->oServers.Contains(iID) || !p->oServers.AddEmpty(iID)) continue;
            ServerInfos* pServer = p->oServers.Get(iID);
            const String& sName = r->oServers.GetAt(i).sName;
            pServer->iID = iID;
            // The script's whole text, port included, is kept for display, because that is what
            // the record shows; sName gets just the host from BuildHostName.
            pServer->sDisplayName = sName;
            Log::MessageF(Log::kCategoryNone, "----- BuildHostName %s - %s", sName.GetBuffer(),
                          pServer->sName.GetBuffer());
            int iPort = kDefaultGamePort;
            BuildHostName(sName, pServer->sName, iPort);
            pServer->iPort = iPort;
        }
        // A server added by a script also counts as a wish to connect: with status 1,
        // ApplyServerChange below acts in this same call if the record's server id differs.
        r->iCurrentServerStatus = 1;
        p->iServerStatus = 1;
    }
    // Servers the environment knows and the record does not.
    if (p->oServers.GetCount() > r->oServers.GetCount())
    {
        // The record holds at most kMaxServers, the client's table has no such limit here. Once
        // the record is full the counts stay unequal, and the loop then ends at once on each call.
        for (uint32 i = 0; i < p->oServers.GetCount() && r->oServers.GetCount() < Kernel::NetworkInfos::kMaxServers;
             i++)
        {
            const uint32 iID = p->oServers.GetKeyAt(i);
            if (r->oServers.Contains(iID) || !r->oServers.AddEmpty(iID)) continue;
            r->oServers.Get(iID)->sName = p->oServers.GetAt(i).sDisplayName;
        }
    }

    // The environment address a script set in the record.
    const uint32 iEnvironmentID = Crc32::Compute(r->sPlayerEnvironmentURL.GetBuffer());
    // The stored id is the hash of the last URL seen, so comparing the two is enough to notice a
    // new one.
    if (iEnvironmentID != p->iEnvironmentServerID)
    {
        p->iEnvironmentServerID = iEnvironmentID;
        // The data server follows the environment just while it has no id. A later change of
        // environment leaves it alone until Reset or a disconnect sets it back to 0.
        if (p->iDataServerID == 0) p->iDataServerID = iEnvironmentID;
        if (pGameManager) pGameManager->SetEnvironmentMethod(1);
        ServerInfos* pServer = p->GetEnvironnmentServer();
        // A different name means the entry is new or stood for something else, so it must not keep
        // a jar. An environment that is already known under this URL keeps its cookies.
        if (pServer && pServer->sName != r->sPlayerEnvironmentURL)
        {
            pServer->sName = r->sPlayerEnvironmentURL;
            pServer->sSession.Empty();
        }
    }

    // The session list is mirrored while connected but not yet joined; once a session is joined,
    // the record's list stays as it was.
    if (p->iServerStatus == 2 && p->iSessionStatus != 2) MirrorSessions();
    if (p->iServerStatus == 2)
    {
        if (const ServerInfos* pServer = p->iCurrentServerID ? p->oServers.Get(p->iCurrentServerID) : nullptr)
        {
            r->fCurrentPingDelay = pServer->fLastPing;
            r->fAveragePingDelay = pServer->fAveragePing;
        }
    }
    // The server comes before the session, because ApplySessionChange depends on the server status
    // set here. If a script picks both in one frame, the status becomes 1 and the session request
    // waits for 2.
    ApplyServerChange();
    ApplySessionChange();
}

void NetworkManager::MirrorSessions()
{
    Kernel::NetworkInfos* r = KernelRecord(pKernel);
    NetworkInfos* p = pNetworkInfos;
    ServerInfos* pServer = p->oServers.Get(p->iCurrentServerID);
    Kernel::ServerInfos* pRecordServer = r->oServers.Get(p->iCurrentServerID);
    if (!pServer || !pRecordServer) return;
    // The first pass adds and refreshes the client's sessions in the record; the second drops the
    // record's sessions that the client does not have.
    for (uint32 i = 0; i < pServer->oSessions.GetCount(); i++)
    {
        const uint32 iID = pServer->oSessions.GetKeyAt(i);
        if (!pRecordServer->oSessions.Contains(iID) && !pRecordServer->oSessions.AddEmpty(iID)) continue;
        Kernel::SessionInfos* pSession = pRecordServer->oSessions.Get(iID);
        pSession->sName = pServer->oSessions.GetAt(i).sName;
        pSession->iUserCount = pServer->oSessions.GetAt(i).iUserCount;
    }
    // The index moves on only when an entry stays. After RemoveAt another entry can stand at i,
    // and stepping on would skip it.
    for (uint32 i = 0; i < pRecordServer->oSessions.GetCount();)
    {
        const uint32 iID = pRecordServer->oSessions.GetKeyAt(i);
        if (pServer->oSessions.Contains(iID))
        {
            i++;
            continue;
        }
        if (iID == r->iCurrentSessionID)
        {
            // The session a script asked for stays, and the environment
            // learns of it.
            if (pServer->oSessions.AddEmpty(iID))
            {
                SessionInfos* pSession = pServer->oSessions.Get(iID);
                pSession->sName = pRecordServer->oSessions.GetAt(i).sName;
                pSession->iUserCount = pRecordServer->oSessions.GetAt(i).iUserCount;
            }
            i++;
        }
        else
            pRecordServer->oSessions.RemoveAt(i);
    }
}

void NetworkManager::ApplyServerChange()
{
    Kernel::NetworkInfos* r = KernelRecord(pKernel);
    NetworkInfos* p = pNetworkInfos;
    // Without a new request the record takes the client's status, which is how scripts see a
    // connection come up or drop.
    if (r->iCurrentServerStatus != 1 || r->iCurrentServerID == p->iCurrentServerID)
    {
        r->iCurrentServerStatus = p->iServerStatus;
        return;
    }
    p->iCurrentServerID = r->iCurrentServerID;
    const ServerInfos* pServer = p->iCurrentServerID ? p->oServers.Get(p->iCurrentServerID) : nullptr;
    if (pServer)
    {
        p->iServerStatus = 1;
        r->iCurrentServerStatus = 1;
        // A negative port, such as the -1 a ServerInfos starts with, is passed as kNoPort.
        if (pQBINConnectionManager)
            pQBINConnectionManager->SetHost(pServer->sName, (uint16)(pServer->iPort < 0 ? kNoPort : pServer->iPort));
        return;
    }
    // Server 0, or one the environment does not know: no server.
    r->iCurrentServerID = 0;
    // Both ids and both statuses go to 0, so a request for an unknown server is dropped and does
    // not come up again in the next frame.
    p->iCurrentServerID = 0;
    p->iServerStatus = 0;
    r->iCurrentServerStatus = 0;
    if (pQBINConnectionManager) pQBINConnectionManager->SetHost(String(), kNoPort);
}

void NetworkManager::ApplySessionChange()
{
    Kernel::NetworkInfos* r = KernelRecord(pKernel);
    NetworkInfos* p = pNetworkInfos;
    // As with the server, a request is status 1 with a new id; otherwise the client's status is
    // copied to the record.
    if (r->iCurrentSessionStatus != 1 || r->iCurrentSessionID == p->iCurrentSessionID)
    {
        r->iCurrentSessionStatus = p->iSessionStatus;
        return;
    }
    // A session is joined on a connected server only: the request waits.
    if (p->iServerStatus != 2) return;
    // The id is taken over only once the server is connected. Until then the record keeps its
    // status of 1 and its differing id, so the test above finds the same request again each frame.
    p->iCurrentSessionID = r->iCurrentSessionID;
    // Asking for session 0 means leaving: the status goes straight to 0, while a join stays at 1
    // here.
    const bool bLeave = p->iCurrentSessionID == 0;
    p->iSessionStatus = bLeave ? 0 : 1;
    r->iCurrentSessionStatus = p->iSessionStatus;
    QBINRequest* pBuffer = pQBINConnectionManager ? pQBINConnectionManager->GetLocalBufferRequest() : nullptr;
    if (pBuffer) pBuffer->SendSystemMessage(bLeave ? kSystemLeaveSession : kSystemJoinSession, (uint32)-1, 0, false);
}

// Both server tables have to be emptied together, since UpdateNetworkInfos would otherwise copy
// the servers back from the side that still has them. The environment and the HTTP servers with
// their cookies are left alone.
void NetworkManager::ClearServerState()
{
    NetworkInfos* p = pNetworkInfos;
    if (p)
    {
        p->iCurrentServerID = 0;
        p->iCurrentSessionID = 0;
        p->iServerStatus = 0;
        p->iSessionStatus = 0;
        p->oServers.RemoveAll();
    }
    if (Kernel::NetworkInfos* r = KernelRecord(pKernel)) r->oServers.RemoveAll();
}

//------------------------------------------------------------------------------
// Kernel callbacks
//------------------------------------------------------------------------------
void NetworkManager::ConnectionOpenURL(const String& sURL, const String& sTarget, void* pUserData)
{
    // The user data is the manager that installed the callback; null makes the call do nothing.
    NetworkManager* pThis = Self(pUserData);
    if (pThis && pThis->pHTTPConnectionManager) pThis->pHTTPConnectionManager->OpenURL(sURL, sTarget);
}

void NetworkManager::CreateHost(uint16 iPort, void* pUserData)
{
    NetworkManager* pThis = Self(pUserData);
    if (pThis && pThis->pQBINConnectionManager) pThis->pQBINConnectionManager->CreateHost(iPort);
}

void NetworkManager::SearchLANServer(uint16 iPort, void* pUserData)
{
    NetworkManager* pThis = Self(pUserData);
    if (!pThis || !pThis->pQBINConnectionManager || !pThis->pNetworkInfos) return;
    // The old servers go first, so that the list then holds what this search finds.
    pThis->ClearServerState();
    pThis->pNetworkInfos->iStatus = NetworkInfos::kStatusBusy;
    // The record is set here as well, so a script sees the search running without waiting for the
    // next mirror.
    if (Kernel::NetworkInfos* r = KernelRecord(pThis->pKernel)) r->iStatus = NetworkInfos::kStatusBusy;
    pThis->pQBINConnectionManager->SearchLANServerOnPort(iPort);
}

void NetworkManager::ConnectionNetworkAuthenticate(const String& sURL, const String& sLogin,
                                                   const String& sPassword, void* pUserData)
{
    NetworkManager* pThis = Self(pUserData);
    if (!pThis || !pThis->pHTTPConnectionManager || !pThis->pNetworkInfos) return;
    NetworkInfos* p = pThis->pNetworkInfos;
    // The current server and session are dropped even if no address is found below.
    pThis->ClearServerState();

    String sAddress = sURL;
    if (sAddress.IsEmpty())
    {
        // An empty URL means the authenticate server already known. With its id still 0 there is
        // none, the address stays empty and nothing is sent.
        if (const ServerInfos* pServer = p->GetAuthenticateServer()) sAddress = pServer->sName;
    }
    if (sAddress.IsEmpty()) return;
    if (p->iAuthenticateServerID == 0)
    {
        // The first address used is remembered under the CRC-32 of its text, which is also its key
        // in oHTTPServers.
        p->iAuthenticateServerID = Crc32::Compute(sAddress.GetBuffer());
        if (ServerInfos* pServer = p->GetAuthenticateServer()) pServer->sName = sAddress;
    }
    // Set only now that there is an address to post to, so the early return above does not leave
    // the status busy.
    p->iStatus = NetworkInfos::kStatusBusy;

    // Form values are URL-encoded: a login or password holding "&" or "="
    // must not turn into form fields of its own.
    String sEncodedLogin = sLogin, sEncodedPassword = sPassword;
    sEncodedLogin.URLEncode();
    sEncodedPassword.URLEncode();
    HTTPConnectionManager* pHTTP = pThis->pHTTPConnectionManager;
    pHTTP->AddPostValue(String("LOGIN"), sEncodedLogin, 0);
    pHTTP->AddPostValue(String("PWD"), sEncodedPassword, 0);
    const ServerInfos* pServer = p->GetAuthenticateServer();
    pHTTP->SendPostMessage(pThis->BuildValidUrl(sAddress, pHTTP->GetRootURL()),
                           pServer ? pServer->sSession : String(), MessageBuilder::GetXMLCallback(), nullptr, pThis,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The values went with this request only.
    pHTTP->ClearPostBuffer();
}

void NetworkManager::ConnectionNetworkDisconnect(void* pUserData)
{
    NetworkManager* pThis = Self(pUserData);
    if (!pThis || !pThis->pQBINConnectionManager || !pThis->pNetworkInfos) return;
    // Leaving the network forgets the servers, not which session was chosen:
    // the session client's disconnection clears it with the rest.
    NetworkInfos* p = pThis->pNetworkInfos;
    Kernel::NetworkInfos* pRecord = KernelRecord(pThis->pKernel);
    // ClearServerState sets the client's session id to 0, so both ids are saved before anything is
    // torn down and put back after it. The session status is not restored and stays 0.
    const uint32 iSession = p->iCurrentSessionID;
    const uint32 iRecordSession = pRecord ? pRecord->iCurrentSessionID : 0;
    pThis->pQBINConnectionManager->SetHost(String(), kNoPort);
    pThis->pQBINConnectionManager->SearchLANServerOnPort(kNoPort);
    pThis->ClearServerState();
    p->iCurrentSessionID = iSession;
    if (pRecord) pRecord->iCurrentSessionID = iRecordSession;
    p->iStatus = 0;
    // The ids go together with the table: with an id left over, GetEnvironnmentServer would make
    // an empty entry for it.
    p->iEnvironmentServerID = 0;
    p->iDataServerID = 0;
    p->oHTTPServers.RemoveAll();
    if (Kernel::NetworkInfos* r = KernelRecord(pThis->pKernel))
    {
        r->iCurrentServerID = 0;
        // The URL has to be emptied before the update below, which would otherwise take the old
        // environment straight back from it.
        r->sPlayerEnvironmentURL.Empty();
    }
    // The mirror runs at once, so the script that disconnected finds the cleared statuses in the
    // record without waiting for the next frame.
    pThis->UpdateNetworkInfos();
}

} // namespace ClientCore
} // namespace Torvane
