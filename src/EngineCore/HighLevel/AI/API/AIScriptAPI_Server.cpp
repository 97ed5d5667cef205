//------------------------------------------------------------------------------
// The network, server and session packages: what a script sees of the
// multiplayer connection, read from and written to the kernel's network
// record, which the network layer brings in step once per frame.
//
// Index:
//   handles        ServerID, SessionID, WriteIDHandle
//   network        getStatus, getServerCount, getServerNameAt,
//                  getCurrentServer, setCurrentServer, searchForServers,
//                  createServer, authenticate, disconnect
//   server         getName, getStatus, ping delays, sessions, sendEvent
//   session        getName, getStatus
//
// A server or session handle carries the server's or session's ID (the
// CRC-32 of its name) in place of an object. A handle that does not resolve
// is a bad handle: it gives the defaults and acts on nothing.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{
Kernel::NetworkInfos* Record()
{
    return Kernel::GetInstance()->GetNetworkInfos();
}

// The ID a handle of the kind carries; 0 when it does not resolve.
uint32 HandleID(const QelX::AIVariable& v, uint8 iKind)
{
    return (uint32)(uintptr_t)ResolveHandle(v, iKind);
}

// A handle holding the ID; nil for no ID.
int WriteIDHandle(QelX::AIVariable& o, uint8 iKind, uint32 iID)
{
    if (!iID) return WriteNil(o);
    return WriteHandle(o, iKind, reinterpret_cast<void*>((uintptr_t)iID));
}

// The record when the handle names the current server.
Kernel::NetworkInfos* CurrentServerRecord(const QelX::AIVariable& v)
{
    Kernel::NetworkInfos* r = Record();
    const uint32 iID = HandleID(v, AIStack::kHandleServer);
    return r && iID && iID == r->iCurrentServerID ? r : nullptr;
}

// The record when the handle names the current session of a current server.
Kernel::NetworkInfos* CurrentSessionRecord(const QelX::AIVariable& v)
{
    Kernel::NetworkInfos* r = Record();
    const uint32 iID = HandleID(v, AIStack::kHandleSession);
    return r && iID && iID == r->iCurrentSessionID && r->iCurrentServerID ? r : nullptr;
}

uint32 NameID(const char* pName)
{
    return pName && pName[0] ? Crc32::Compute(pName) : 0;
}

inline uint16 ReadPort(const QelX::AIVariable& v)
{
    return (uint16)ReadIndex(v);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// network
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_network_getStatus(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = Record();
    return WriteNumber(pOut[0], r ? (float)r->iStatus : 0.0f);
}

int QelX_AIScriptAPI_network_getServerCount(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = Record();
    return WriteNumber(pOut[0], r ? (float)r->oServers.GetCount() : 0.0f);
}

int QelX_AIScriptAPI_network_getServerNameAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = Record();
    const uint32 iIndex = ReadIndex(pIn[0]);
    if (!r || iIndex >= r->oServers.GetCount()) return WriteString(pOut[0], "");
    return WriteString(pOut[0], r->oServers.GetAt(iIndex).sName.GetBuffer());
}

int QelX_AIScriptAPI_network_getCurrentServer(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = Record();
    return WriteIDHandle(pOut[0], AIStack::kHandleServer, r ? r->iCurrentServerID : 0);
}

// The server becomes current, with a record of its own; the network layer
// connects to it at its next update. A server without a record could be
// neither named nor given a session: once the table is full, a new one is
// refused and the current server stays.
int QelX_AIScriptAPI_network_setCurrentServer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Kernel::NetworkInfos* r = Record();
    if (!r) return 0;
    const char* pName = ReadString(pIn[0]);
    const uint32 iID = NameID(pName);
    if (iID && !r->oServers.Contains(iID))
    {
        if (r->oServers.GetCount() >= Kernel::NetworkInfos::kMaxServers || !r->oServers.AddEmpty(iID))
        {
            Log::WarningF(Log::kCategoryScripting,
                          "network.setCurrentServer : no room for another server record (%u kept): '%s' is not made "
                          "current",
                          (unsigned)Kernel::NetworkInfos::kMaxServers, pName);
            return 0;
        }
        r->oServers.Get(iID)->sName = pName;
    }
    r->iCurrentServerID = iID;
    r->iCurrentServerStatus = 1;
    return 0;
}

int QelX_AIScriptAPI_network_searchForServers(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Kernel::GetInstance()->NetworkSearchLANServer(ReadPort(pIn[0]));
    return 0;
}

int QelX_AIScriptAPI_network_createServer(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (Kernel::NetworkInfos* r = Record()) r->iCurrentServerStatus = 0;
    Kernel::GetInstance()->NetworkCreateHost(ReadPort(pIn[0]));
    return 0;
}

int QelX_AIScriptAPI_network_authenticate(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    const String s1(ReadString(pIn[0])), s2(ReadString(pIn[1])), s3(ReadString(pIn[2]));
    Kernel::GetInstance()->NetworkAuthenticate(s1, s2, s3);
    return 0;
}

int QelX_AIScriptAPI_network_disconnect(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

//------------------------------------------------------------------------------
// server: only the current server answers
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_server_getName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    const Kernel::ServerInfos* pServer = r ? r->oServers.Get(r->iCurrentServerID) : nullptr;
    return WriteString(pOut[0], pServer ? pServer->sName.GetBuffer() : "");
}

int QelX_AIScriptAPI_server_getStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    return WriteNumber(pOut[0], r ? (float)r->iCurrentServerStatus : 0.0f);
}

int QelX_AIScriptAPI_server_getCurrentPingDelay(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    return WriteNumber(pOut[0], r ? r->fCurrentPingDelay : 0.0f);
}

int QelX_AIScriptAPI_server_getAveragePingDelay(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    return WriteNumber(pOut[0], r ? r->fAveragePingDelay : 0.0f);
}

int QelX_AIScriptAPI_server_getSessionCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    const Kernel::ServerInfos* pServer = r ? r->oServers.Get(r->iCurrentServerID) : nullptr;
    return WriteNumber(pOut[0], pServer ? (float)pServer->oSessions.GetCount() : 0.0f);
}

int QelX_AIScriptAPI_server_getSessionNameAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    const Kernel::ServerInfos* pServer = r ? r->oServers.Get(r->iCurrentServerID) : nullptr;
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!pServer || iIndex >= pServer->oSessions.GetCount()) return WriteString(pOut[0], "");
    return WriteString(pOut[0], pServer->oSessions.GetAt(iIndex).sName.GetBuffer());
}

int QelX_AIScriptAPI_server_getSessionUserCountAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    const Kernel::ServerInfos* pServer = r ? r->oServers.Get(r->iCurrentServerID) : nullptr;
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!pServer || iIndex >= pServer->oSessions.GetCount()) return WriteNumber(pOut[0], 0.0f);
    return WriteNumber(pOut[0], (float)pServer->oSessions.GetAt(iIndex).iUserCount);
}

int QelX_AIScriptAPI_server_getCurrentSession(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentServerRecord(pIn[0]);
    return WriteIDHandle(pOut[0], AIStack::kHandleSession, r ? r->iCurrentSessionID : 0);
}

// The network layer announces the session to the server at its next update.
// Each new name keeps a record: once the server's table is full, a new one is
// refused and the current session stays, as for servers.
int QelX_AIScriptAPI_server_setCurrentSession(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Kernel::NetworkInfos* r = Record();
    const uint32 iServer = HandleID(pIn[0], AIStack::kHandleServer);
    if (!r || !iServer) return 0;
    if (iServer != r->iCurrentServerID)
    {
        Log::Warning(Log::kCategoryScripting, "You must connect to a server in order to create or connect to a session");
        return 0;
    }
    const char* pName = ReadString(pIn[1]);
    const uint32 iSession = NameID(pName);
    Kernel::ServerInfos* pServer = r->oServers.Get(iServer);
    const bool bNew = iSession && pServer && !pServer->oSessions.Contains(iSession);
    if (bNew && pServer->oSessions.GetCount() >= Kernel::NetworkInfos::kMaxSessions)
    {
        Log::WarningF(
            Log::kCategoryScripting,
            "server.setCurrentSession : no room for another session record (%u kept): '%s' is not made "
            "current",
            (unsigned)Kernel::NetworkInfos::kMaxSessions, pName);
        return 0;
    }
    r->iCurrentSessionID = iSession;
    r->iCurrentSessionStatus = 1;
    if (bNew && pServer->oSessions.AddEmpty(iSession)) pServer->oSessions.Get(iSession)->sName = pName;
    return 0;
}

// The arguments are checked as for an event to a user, with the same
// warnings. A server handle names no user of the game and the connection
// carries no events addressed to a server, so the event goes nowhere.
int QelX_AIScriptAPI_server_sendEvent(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (!CurrentServerRecord(pIn[0])) return 0;
    for (int i = 4; i <= iArgumentCount; i++)
    {
        switch (__AI_API_ARGUMENT_GET_TYPE_QelX(pIn, i))
        {
        case kAIArgumentNil:
        case kAIArgumentBoolean:
        case kAIArgumentNumber:
        case kAIArgumentString:
            break;
        case kAIArgumentHandle:
            if (!ResolveObject(pIn[i - 1]))
                Log::Warning(Log::kCategoryScripting, "Unsupported handle argument type : only use object handles");
            break;
        default:
            Log::Warning(Log::kCategoryScripting, "Unsupported argument : please contact support (because it should be)");
            break;
        }
    }
    return 0;
}

//------------------------------------------------------------------------------
// session: only the current session of a current server answers
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_session_getName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentSessionRecord(pIn[0]);
    const Kernel::ServerInfos* pServer = r ? r->oServers.Get(r->iCurrentServerID) : nullptr;
    const Kernel::SessionInfos* pSession = pServer ? pServer->oSessions.Get(r->iCurrentSessionID) : nullptr;
    return WriteString(pOut[0], pSession ? pSession->sName.GetBuffer() : "");
}

int QelX_AIScriptAPI_session_getStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Kernel::NetworkInfos* r = CurrentSessionRecord(pIn[0]);
    return WriteNumber(pOut[0], r ? (float)r->iCurrentSessionStatus : 0.0f);
}

} // extern "C"
