//------------------------------------------------------------------------------
// The network environment document: game servers, the environment,
// authenticate and data servers, and the local user. Each element and
// attribute has a long and a short name:
//
//   <Env>
//     <N>  (Network)   <S n="" u="" s=""/> (SS, QelServer)
//                      <ES u="" s="" m=""/> (EnvServer, I)
//                      <AS u="" s=""/> (AuthServer)   <DS u="" s=""/> (DataServer)
//     </N>
//     <U>  (Users)     <L idu=""/> (Local; userId)    </U>
//   </Env>
//
// The document goes into the game manager's XML object, where a "VE"
// element beside the sections waits for the game manager to apply it.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/ParseInfo.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Crc32;
using EngineCore::int32;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::uint64;
using EngineCore::XMLNode;

namespace
{

const int32 kCategoryEnvironment = NetworkManager::kLogCategoryEnvironment;
const int32 kCategoryConfiguration = NetworkManager::kLogCategoryConfiguration;

// These lists end with a null pointer, which stops Attr, and their order is the order of
// preference: the short name first.
const char* const kAddress[] = {"u", "url", nullptr};
const char* const kSession[] = {"s", "session", "ids", nullptr};
const char* const kName[] = {"n", "name", nullptr};
const char* const kMethod[] = {"m", "method", nullptr};
const char* const kUserID[] = {"idu", "userId", nullptr};

bool IsNamed(const XMLNode* p, const char* a, const char* b, const char* c = nullptr)
{
    const MessageBuilder::String& s = p->GetName();
    return s == a || s == b || (c && s == c);
}

// The first of the attributes that is present and not empty.
MessageBuilder::String Attr(const XMLNode* p, const char* const* ppNames)
{
    // An empty attribute does not hide a longer name: with u="" and url="a" the result is "a".
    // When none has text the result is an empty string, which callers have to test for.
    for (; *ppNames; ppNames++)
    {
        const char* pValue = p->Attribute(*ppNames);
        if (pValue && pValue[0]) return MessageBuilder::String(pValue);
    }
    return MessageBuilder::String();
}

const XMLNode* Section(const XMLNode* pRoot, const char* pShort, const char* pLong)
{
    // When both spellings are present the short one wins and the long one is not read.
    const XMLNode* p = pRoot->FirstChildElement(pShort);
    return p ? p : pRoot->FirstChildElement(pLong);
}

// The text for the log: session attribute values stand for a login and are
// left out. Gathered in a buffer that grows by a factor.
std::string WithoutSessions(const char* pText, uint32_t iSize)
{
    std::string sOut;
    sOut.reserve(iSize);
    // Must hold the same names as kSession: a session attribute known there and missing here would
    // have its value written to the log.
    static const char* const kNames[] = {"s", "session", "ids"};
    uint32_t i = 0;
    while (i < iSize)
    {
        bool bMasked = false;
        if (i > 0 && (pText[i - 1] == ' ' || pText[i - 1] == '\t' || pText[i - 1] == '\n' || pText[i - 1] == '\r'))
        {
            for (const char* pName : kNames)
            {
                const uint32_t n = (uint32_t)strlen(pName);
                uint32_t j = i + n;
                if (j >= iSize || strncmp(pText + i, pName, n) != 0) continue;
                while (j < iSize && pText[j] == ' ') j++;
                // A matching start is not enough. At "session=" the name "s" matches first, but
                // "e" follows and not "=", so the loop goes on to "session".
                if (j >= iSize || pText[j] != '=') continue;
                j++;
                while (j < iSize && pText[j] == ' ') j++;
                if (j >= iSize || (pText[j] != '"' && pText[j] != '\'')) continue;
                const char cQuote = pText[j];
                uint32_t k = j + 1;
                while (k < iSize && pText[k] != cQuote) k++;
                // Copies the name, the equals sign and the opening quote, then dots for the value,
                // so s="k1" is logged as s="...". i is left on the closing quote, which the copy
                // below takes along with the text after it. An unclosed value runs to iSize and
                // ends the loop.
                sOut.append(pText + i, j + 1 - i);
                sOut += "...";
                i = k;
                bMasked = true;
                break;
            }
        }
        if (bMasked) continue;
        // Copy up to the next whitespace (inclusive).
        uint32_t k = i;
        while (k < iSize && pText[k] != ' ' && pText[k] != '\t' && pText[k] != '\n' && pText[k] != '\r') k++;
        if (k < iSize) k++;
        sOut.append(pText + i, k - i);
        i = k;
    }
    return sOut;
}

// Whether a document's game servers, sessions of one, or environment,
// authenticate and data servers it adds went past what is kept: each is said
// once a document.
struct ListsFull
{
    bool bServers = false;
    bool bSessions = false;
    bool bHTTPServers = false;
    uint32_t iNewHTTPServers = 0;
};

// A document keeps at most as many game servers, and sessions of one, as the
// kernel's record, and adds at most as many environment, authenticate and
// data servers: the first ones it names.
bool HasRoomFor(bool bNew, uint32_t iCount, uint32_t iMax, bool& bWarned, const char* pWhat)
{
    // An entry that is already known may be updated even when the list is full; the limit stops
    // new ones.
    if (!bNew || iCount < iMax) return true;
    if (!bWarned)
        Log::WarningF(kCategoryConfiguration, "Network configuration: more than %u %s, the first ones are kept.",
                      (unsigned)iMax, pWhat);
    bWarned = true;
    return false;
}

void ReadGameServer(const XMLNode* p, NetworkInfos& oInfos, ListsFull& oFull)
{
    const MessageBuilder::String sAddress = Attr(p, kAddress);
    if (sAddress.IsEmpty()) return;
    const MessageBuilder::String sName = Attr(p, kName);
    const MessageBuilder::String sSession = Attr(p, kSession);
    // The name is the key: a second element with the same name updates the first entry, address
    // and port included, while a new session is added to those already kept.
    const uint32_t iKey = Crc32::Compute(sName.GetBuffer());
    const uint32_t iSessionKey = Crc32::Compute(sSession.GetBuffer());
    const bool bNewServer = !oInfos.oServers.Contains(iKey);
    if (!HasRoomFor(bNewServer, oInfos.oServers.GetCount(), Kernel::NetworkInfos::kMaxServers, oFull.bServers,
                    "game servers"))
        return;
    if (bNewServer && !oInfos.oServers.AddEmpty(iKey)) return;
    ServerInfos* pServer = oInfos.oServers.Get(iKey);
    int iPort = NetworkManager::kDefaultGamePort;
    NetworkManager::BuildHostName(sAddress, pServer->sName, iPort);
    pServer->iPort = iPort;
    pServer->sDisplayName = sName;
    // sSession holds the session of the last element read for this server, while oSessions gathers
    // the different ones up to the limit.
    pServer->sSession = sSession;
    pServer->iID = iKey;
    if (!iSessionKey) return;
    const bool bNewSession = !pServer->oSessions.Contains(iSessionKey);
    if (!HasRoomFor(bNewSession, pServer->oSessions.GetCount(), Kernel::NetworkInfos::kMaxSessions,
                    oFull.bSessions, "sessions of one game server"))
        return;
    if (!bNewSession || pServer->oSessions.AddEmpty(iSessionKey)) pServer->oSessions.Get(iSessionKey)->sName = sSession;
}

void ReadNetworkSection(const XMLNode* pSection, NetworkInfos& oInfos, GameManager* pGameManager)
{
    ListsFull oFull;
    for (uint32_t i = 0; i < pSection->GetChildCount(); i++)
    {
        const XMLNode* p = pSection->GetChild(i);
        if (p->GetKind() != XMLNode::kKindElement) continue;
        if (IsNamed(p, "SS", "QelServer", "S"))
        {
            ReadGameServer(p, oInfos, oFull);
            continue;
        }
        const bool bEnvironment = IsNamed(p, "ES", "EnvServer", "I");
        const bool bAuthenticate = IsNamed(p, "AS", "AuthServer");
        const bool bData = IsNamed(p, "DS", "DataServer");
        if (!bEnvironment && !bAuthenticate && !bData) continue;
        const MessageBuilder::String sAddress = Attr(p, kAddress);
        const MessageBuilder::String sSession = Attr(p, kSession);
        if (sAddress.IsEmpty())
        {
            Log::Warning(kCategoryConfiguration,
                         bEnvironment    ? "Malformed network configuration (Environnement Server address missing)."
                         : bAuthenticate ? "Malformed network configuration (Authenticate Server address missing)."
                                         : "Malformed network configuration (Data Server address missing).");
            continue;
        }
        const bool bLocal = strcasecmp(sAddress.GetBuffer(), "LOCAL") == 0;
        // The address itself is the key, so an environment and a data server with the same address
        // share one entry, and its session is that of the element read last.
        const uint32_t iID = Crc32::Compute(sAddress.GetBuffer());
        // A local environment or data server is none; every other names an
        // entry, made when it is new.
        const bool bNamesEntry = !bLocal || bAuthenticate;
        if (bNamesEntry && !oInfos.GetHTTPServer(iID))
        {
            // Checked before anything is changed: a refused element leaves the server IDs and the
            // environment method as they were. iNewHTTPServers counts what this document adds, not
            // what oInfos held before.
            if (!HasRoomFor(true, oFull.iNewHTTPServers, Kernel::NetworkInfos::kMaxServers, oFull.bHTTPServers,
                            "environment, authenticate and data servers"))
                continue;
            oFull.iNewHTTPServers++;
        }
        ServerInfos* pServer = nullptr;
        if (bEnvironment)
        {
            const MessageBuilder::String sMethod = Attr(p, kMethod);
            // Set even for a LOCAL server. A method other than POST gives 0, and so does a missing
            // one.
            if (pGameManager) pGameManager->SetEnvironmentMethod(strcasecmp(sMethod.GetBuffer(), "POST") == 0 ? 1 : 0);
            if (bLocal)
            {
                oInfos.iEnvironmentServerID = 0;
                continue;
            }
            // The ID is set before the getter is called, because the getter takes no argument and
            // has to find the entry through it. The two branches below keep the same order.
            oInfos.iEnvironmentServerID = iID;
            // With no data server set, the environment server takes that part too. A DS element
            // read later overwrites this, and an ID set earlier is kept.
            if (oInfos.iDataServerID == 0) oInfos.iDataServerID = iID;
            pServer = oInfos.GetEnvironnmentServer();
            if (Kernel::NetworkInfos* r = Kernel::GetInstance()->GetNetworkInfos()) r->sPlayerEnvironmentURL = sAddress;
        }
        else if (bAuthenticate)
        {
            // LOCAL gets no special treatment here: it becomes an entry with that text as its
            // name.
            oInfos.iAuthenticateServerID = iID;
            pServer = oInfos.GetAuthenticateServer();
        }
        else
        {
            if (bLocal)
            {
                oInfos.iDataServerID = 0;
                continue;
            }
            oInfos.iDataServerID = iID;
            pServer = oInfos.GetDataServer();
        }
        if (pServer)
        {
            pServer->sName = sAddress;
            pServer->sSession = sSession;
        }
    }
}

void ReadUsersSection(const XMLNode* pSection, NetworkInfos& oInfos, GameManager* pGameManager)
{
    for (uint32_t i = 0; i < pSection->GetChildCount(); i++)
    {
        const XMLNode* p = pSection->GetChild(i);
        if (p->GetKind() != XMLNode::kKindElement || !IsNamed(p, "L", "Local")) continue;
        const MessageBuilder::String sID = Attr(p, kUserID);
        // No user is taken from such an element: a busy status goes back to idle, and other states
        // stay as they are.
        if (strcasecmp(sID.GetBuffer(), "INVALID") == 0)
        {
            if (oInfos.iStatus == NetworkInfos::kStatusBusy) oInfos.iStatus = NetworkInfos::kStatusIdle;
            continue;
        }
        if (sID.IsEmpty())
        {
            Log::Warning(kCategoryConfiguration, "Malformed network configuration (User id missing).");
            continue;
        }
        const unsigned long long iRead = strtoull(sID.GetBuffer(), nullptr, 10);
        // Values beyond 32 bits are clamped, not cut, so 4294967296 becomes 0xFFFFFFFF and not
        // user 0. That value counts as no user, and "-1" ends there too because strtoull wraps it
        // round to a huge number.
        const uint32_t iUserID = iRead > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)iRead;
        if (iUserID == 0xFFFFFFFFu)
        {
            if (oInfos.iStatus == NetworkInfos::kStatusBusy) oInfos.iStatus = NetworkInfos::kStatusIdle;
            continue;
        }
        // A busy status moves on with any usable user ID. An idle one does so only when oInfos
        // holds some server; other states are left alone.
        if (oInfos.iStatus == NetworkInfos::kStatusBusy ||
            (oInfos.iStatus == NetworkInfos::kStatusIdle &&
             (oInfos.oServers.GetCount() || oInfos.oHTTPServers.GetCount())))
            oInfos.iStatus = NetworkInfos::kStatusEnvironmentReceived;
        if (pGameManager && pGameManager->GetGame())
        {
            Log::MessageF(kCategoryEnvironment, "Local User : %i", (int)iUserID);
            // Comes after the status change, which is made even when there is no game. The player
            // renumbered is the one under the game's default ID.
            pGameManager->ChangePlayerID(pGameManager->GetGame()->GetDefaultPlayerID(), iUserID);
        }
    }
}

} // namespace

MessageBuilder::uint32 MessageBuilder::ProcessXML(const uint8* pData, uint32 iSize, uint32, bool bComplete,
                                                  const char*, void*, void* pUserData2)
{
    NetworkManager* pNetwork = static_cast<NetworkManager*>(pUserData2);
    NetworkInfos* pInfos = pNetwork ? pNetwork->GetNetworkInfos() : nullptr;
    GameManager* pGameManager = pNetwork ? pNetwork->GetGameManager() : nullptr;
    // A missing manager or the size 0xFFFFFFFE, the same bits as -2, means there is nothing to
    // read. A busy status goes back to idle here, so the client is not left waiting.
    if (!pGameManager || !pInfos || iSize == 0xFFFFFFFEu)
    {
        if (pInfos && pInfos->iStatus == NetworkInfos::kStatusBusy) pInfos->iStatus = NetworkInfos::kStatusIdle;
        return (uint32)-2;
    }
    // Nothing is kept from a partial call and the status stays as it is, so the final call has to
    // bring the whole text.
    if (!bComplete || iSize == 0) return (uint32)-16;
    if (!pData) return 0;

    // The reply is XML as it is: decoding it as a URL would turn "+" and
    // "%xx" inside values into other bytes.
    String sText;
    sText.AddData(iSize, reinterpret_cast<const char*>(pData));
    Log::Message(kCategoryEnvironment, "Network Environement");
    Log::Message(kCategoryEnvironment, WithoutSessions(sText.GetBuffer(), (uint32_t)strlen(sText.GetBuffer())).c_str());

    // The previous document is dropped first, so that nothing of it is left beside the new one.
    pGameManager->Empty();
    const bool bParsed = pGameManager->CreateFromString(sText.GetBuffer());
    if (!bParsed || pGameManager->HasError())
    {
        pGameManager->Empty();
        Log::WarningF(kCategoryEnvironment, "incomplete XML : %s",
                      pGameManager->GetParseInfo().sErrorMessage.GetBuffer());
        pGameManager->ClearError();
        return iSize;
    }
    const XMLNode* pRoot = pGameManager->IsEmpty() ? nullptr : pGameManager->RootElement();
    if (pRoot)
    {
        // Servers come before users: with an idle status ReadUsersSection moves on only if servers
        // are known, and those may come from this very document.
        if (const XMLNode* p = Section(pRoot, "N", "Network")) ReadNetworkSection(p, *pInfos, pGameManager);
        if (const XMLNode* p = Section(pRoot, "U", "Users")) ReadUsersSection(p, *pInfos, pGameManager);
        // A document without a usable local user still ends the wait. After an INVALID user the
        // status is already idle and stays so.
        if (pInfos->iStatus == NetworkInfos::kStatusBusy) pInfos->iStatus = NetworkInfos::kStatusEnvironmentReceived;
    }
    return 0;
}

// Handles text that is already at hand like a complete reply: bComplete is true and the manager
// goes in as pUserData2, so servers, user and status change just as they do for a received
// document.
bool MessageBuilder::RunXML(const String& sText, NetworkManager* pNetworkManager)
{
    return ProcessXML(reinterpret_cast<const uint8*>(sText.GetBuffer()), sText.GetCharCount(),
                      sText.GetCharCount(), true, nullptr, nullptr, pNetworkManager) != 0;
}

} // namespace ClientCore
} // namespace Torvane
