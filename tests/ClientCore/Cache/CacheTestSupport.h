// Cache fixtures: a started kernel over a scratch work path, a network
// manager with its HTTP client served by the fake server, and a cache manager
// installed as the client engine installs it; a writer of cache files made
// apart from the engine's, and a frame pump.
#pragma once

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Network/HTTP/FakeHTTPServer.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Torvane
{
namespace ClientCore
{
// Sets what the manager took as today.
struct CacheManagerTestAccess
{
    static void SetToday(CacheManager& o, int32 iDay) { o.iToday = iDay; }
};
} // namespace ClientCore
} // namespace Torvane

namespace QelTest
{

using Torvane::ClientCore::CacheEntry;
using Torvane::ClientCore::CacheFileEntry;
using Torvane::ClientCore::CacheManager;
using Torvane::ClientCore::NetworkManager;
using Torvane::ClientCore::SystemInfo;
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::File;
using Torvane::EngineCore::FileManager;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::String;

inline std::string Text(const String& s)
{
    return s.GetBuffer();
}

inline Buffer BufferOf(const std::string& s)
{
    Buffer o;
    if (!s.empty()) o.AddData((uint32_t)s.size(), s.data());
    return o;
}

// A download cache file: "QXC2", the day, the header size, four strings with
// a one-byte length each and a line feed, then the data. The length byte is
// what the writer stores: the string's length modulo 256.
inline std::string DownloadFile(int32_t iDay, const std::string& sName, const std::string& sLastModified,
                                const std::string& sETag, const std::string& sContentLength,
                                const std::string& sData)
{
    std::string sStrings;
    for (const std::string* p : {&sName, &sLastModified, &sETag, &sContentLength})
    {
        const size_t n = p->size() % 256;
        sStrings += (char)n;
        sStrings += p->substr(0, n);
    }
    const size_t iSize = 4 + 4 + 2 + sStrings.size() + 1;
    std::string s = "QXC2";
    for (int i = 0; i < 4; i++) s += (char)((uint32_t)iDay >> (8 * i));
    s += (char)(iSize & 0xFF);
    s += (char)(iSize >> 8);
    return s + sStrings + "\n" + sData;
}

// The day of the year now, as the manager takes it.
inline int32_t TodayOfYear()
{
    const time_t iNow = time(nullptr);
    tm oLocal;
    localtime_r(&iNow, &oLocal);
    return oLocal.tm_yday;
}

// The file through the file layer; "<not opened>" when the open fails.
inline std::string ReadThroughFile(const std::string& sPath)
{
    File oFile;
    if (!oFile.OpenForLoad(sPath.c_str(), true)) return "<not opened>";
    const Buffer& o = oFile.GetStream();
    std::string s(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
    oFile.Close();
    return s;
}

class CacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(K()->Init(Kernel::kModePlayer));
        K()->SetWorkPath(String((oTree.Path() + "/").c_str()));
        MakeManagers();
    }

    void TearDown() override
    {
        DestroyManagers();
        K()->Shutdown();
    }

    // As the client engine: the network manager with its HTTP client, then
    // the cache in "<work>/Cache/" with an empty game key.
    void MakeManagers()
    {
        pNetwork.reset(new NetworkManager());
        ASSERT_TRUE(pNetwork->Init(K(), nullptr));
        pNetwork->SetClientType(1);
        pCache.reset(new CacheManager());
        pCache->Init(pNetwork.get(), K());
        pCache->SetCachePath(K()->GetWorkPath() + "Cache");
        pCache->SetGameKey(String());
        pServer.reset(new FakeHTTPServer(*pNetwork->GetHTTPConnectionManager()));
    }

    // The network manager goes first: its requests hold cache entries.
    void DestroyManagers()
    {
        pServer.reset();
        pNetwork.reset();
        pCache.reset();
    }

    // A new run of the client over the same folders: nothing is left in
    // memory, preloaded copies included.
    void Restart()
    {
        DestroyManagers();
        FM()->Reset();
        MakeManagers();
    }

    static Kernel* K() { return Kernel::GetInstance(); }
    static FileManager* FM() { return K()->GetFileManager(); }

    std::string CachePath(const std::string& sName) const
    {
        return oTree.Path("Cache/" + Text(SystemInfo::ComputeKeyFileName(String(sName.c_str()))));
    }
    void Store(const std::string& sName, const std::string& sBytes) const
    {
        oTree.Write("Cache/" + Text(SystemInfo::ComputeKeyFileName(String(sName.c_str()))), sBytes);
    }
    std::string Stored(const std::string& sName) const { return TempTree::ReadPath(CachePath(sName)); }

    float Status(const std::string& sName) { return K()->GetCacheFileStatus(String(sName.c_str())); }

    // One frame: the server steps every request, the file manager finishes
    // what its thread did.
    void Frame()
    {
        if (pServer) pServer->Step();
        FM()->Update();
    }

    // Frames until the condition holds; false after the time-out.
    bool Pump(const std::function<bool()>& fDone, int iMilliseconds = 20000)
    {
        const auto oEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
        while (std::chrono::steady_clock::now() < oEnd)
        {
            Frame();
            if (fDone()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return fDone();
    }

    // Frames until the status of the name settles at 1.0 or below 0.
    float PumpStatus(const std::string& sName)
    {
        float f = 0.0f;
        Pump([&] { return (f = Status(sName)) >= 1.0f || f < 0.0f; });
        return f;
    }

    TempTree oTree;
    LogCapture oLog;
    std::unique_ptr<NetworkManager> pNetwork;
    std::unique_ptr<CacheManager> pCache;
    std::unique_ptr<FakeHTTPServer> pServer;
};

} // namespace QelTest
