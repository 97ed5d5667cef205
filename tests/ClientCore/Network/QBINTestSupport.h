// A running game handed to a game manager and a network manager, with the
// session client's helpers: records as hex text, the records of a buffer.
#pragma once

#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QBIN/QBINConnectionManager.h"
#include "ClientCore/Network/QBIN/QBINRequest.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "support/HTTPTestServers.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace QelTest
{
namespace QBINSupport
{

using namespace Torvane::ClientCore;
using namespace Torvane::EngineCore;

// A loopback port nobody listens on right now.
inline uint16_t FreePort()
{
    return (uint16_t)FreeLoopbackPort();
}

inline std::string Hex(const uint8_t* p, uint32_t n)
{
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (uint32_t i = 0; i < n; i++)
    {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

inline std::string Hex(const Buffer& o) { return Hex(o.GetData(), o.GetSize()); }
inline std::string Hex(const QBINStreamOutput& o) { return Hex(o.GetData(), o.GetSize()); }

inline std::vector<uint8_t> Bytes(const std::string& sHex)
{
    std::vector<uint8_t> a;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2) a.push_back((uint8_t)std::stoul(sHex.substr(i, 2), nullptr, 16));
    return a;
}

inline void Append(Buffer& o, const std::string& sHex)
{
    const std::vector<uint8_t> a = Bytes(sHex);
    if (!a.empty()) o.AddData((uint32_t)a.size(), a.data());
}

// A 17-byte header in hex.
inline std::string Header(const char* pMagic, char cKind, uint32_t iLength, uint32_t iUser, uint32_t iCode)
{
    uint8_t a[17];
    memcpy(a, pMagic, 4);
    a[4] = (uint8_t)cKind;
    memcpy(a + 5, &iLength, 4);
    memcpy(a + 9, &iUser, 4);
    memcpy(a + 13, &iCode, 4);
    return Hex(a, 17);
}

struct Record
{
    char cKind;
    uint32_t iUser;
    uint32_t iCode;
    std::string sPayload;
};

// The records of bytes that hold whole records only.
inline std::vector<Record> Records(const uint8_t* d, uint32_t n)
{
    std::vector<Record> a;
    for (uint32_t i = 0; i + 17 <= n;)
    {
        uint32_t iLength, iUser, iCode;
        memcpy(&iLength, d + i + 5, 4);
        memcpy(&iUser, d + i + 9, 4);
        memcpy(&iCode, d + i + 13, 4);
        if ((uint64_t)i + 17 + iLength > n) break;
        a.push_back({(char)d[i + 4], iUser, iCode, Hex(d + i + 17, iLength)});
        i += 17 + iLength;
    }
    return a;
}
inline std::vector<Record> Records(const Buffer& o) { return Records(o.GetData(), o.GetSize()); }
inline std::vector<Record> Records(const QBINStreamOutput& o) { return Records(o.GetData(), o.GetSize()); }

// A message-queue record for a user: a user event with its handler name.
inline void AddUserEvent(CommandBuffer& o, uint32_t iUser, const char* pModel, const char* pHandler)
{
    const uint32_t iSize = (uint32_t)strlen(pModel) + 11 + 1 + 4 + (uint32_t)strlen(pHandler) + 1;
    o.Write_uint16(iSize);
    o.Write_uint8(17);
    o.Write_uint32(iUser);
    o.Write_string(pModel);
    o.Write_uint8(1);
    o.Write_uint8(CommandBuffer::kTagString);
    o.Write_string(pHandler);
}

// The sound device's converter keeps what it makes when it first runs a
// mixed voice (its thread's record, the mixer's room): run one before a
// fixture counts live memory.
inline void WarmSoundConverter()
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    SNDStream* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return;
    p->SetMode(SNDStream::kModeDecode | SNDStream::kModeMixedPCMVoice);
    p->SetAudioChannelCount(1);
    p->SetAudioFrequency(44100);
    Kernel::GetInstance()->GetSNDDevice()->RegisterStream(p);
    Kernel::GetInstance()->GetSNDDevice()->UnregisterStream(p);
    Memory::Free(p);
}

class QBINTest : public GameManagerSupport::GameManagerTest
{
protected:
    static constexpr uint32_t kApplication = 0x1234ABCD;

    void SetUp() override
    {
        GameManagerTest::SetUp();
        pNetwork = NetworkManager::GetNewNetworkManager();
        ASSERT_NE(nullptr, pNetwork);
        ASSERT_TRUE(pNetwork->Init(Kernel::GetInstance(), pManager.get()));
        pManager->Init(pNetwork);
        ASSERT_TRUE(pManager->InitGame(pGame, "QelMain.zpk"));
        pQBIN = pNetwork->GetQBINConnectionManager();
        ASSERT_NE(nullptr, pQBIN);
        // A test's host listens on the loopback address only.
        pQBIN->SetListenAddress(htonl(INADDR_LOOPBACK));
        pQBIN->RefreshGameSnapshot();
    }
    void TearDown() override
    {
        pNetwork->Reset(true);
        Kernel::NetworkInfos* r = Kernel::GetInstance()->GetNetworkInfos();
        r->oServers.RemoveAll();
        r->iCurrentServerID = r->iCurrentSessionID = 0;
        Memory::Free(pNetwork);
        GameManagerTest::TearDown();
    }

    // Makes the kernel's current server and session ("Default").
    void SetCurrentSession(const char* pName)
    {
        Kernel::NetworkInfos* r = Kernel::GetInstance()->GetNetworkInfos();
        Kernel::ServerInfos oServer;
        oServer.sName = "host";
        Kernel::SessionInfos oSession;
        oSession.sName = pName;
        PutEntry(oServer.oSessions, Crc32::Compute(pName), oSession);
        PutEntry(r->oServers, 77u, oServer);
        r->iCurrentServerID = 77u;
        r->iCurrentSessionID = Crc32::Compute(pName);
    }

    // A request of the manager's network that is not in its list.
    QBINRequest* NewRequest(bool bLocal)
    {
        QBINRequest* p = nullptr;
        if (!QEL_ALLOC(p, true, 0)) return nullptr;
        p->SetNetworkManager(pNetwork);
        p->SetLocal(bLocal);
        return p;
    }

    NetworkManager* pNetwork = nullptr;
    QBINConnectionManager* pQBIN = nullptr;
};

} // namespace QBINSupport
} // namespace QelTest
