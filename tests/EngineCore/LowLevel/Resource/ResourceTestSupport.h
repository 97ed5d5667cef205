// Resource fixtures: a test resource kind installed in the factory's class
// table, a started kernel over a scratch work path, and log capture.
//
// The test kind stores a text after the shared header; it records what it
// saw while loading (the kernel's pack name) and counts its loads and
// destructions, and its background loading ends when a test says so.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Torvane
{
namespace EngineCore
{
// Reaches the factory's class table, which only the factory fills.
struct ResourceFactoryTestAccess
{
    static void SetCreateFunction(ResourceFactory& o, Resource::Type eType, ResourceFactory::CreateFunction f)
    {
        o.aCreateFunctions[eType] = f;
    }
};
} // namespace EngineCore
} // namespace Torvane

namespace QelTest
{

using Torvane::EngineCore::File;
using Torvane::EngineCore::int32;
using Torvane::EngineCore::Kernel;
using Torvane::EngineCore::Log;
using Torvane::EngineCore::Resource;
using Torvane::EngineCore::ResourceFactory;
using Torvane::EngineCore::String;
using Torvane::EngineCore::uint32;
using Torvane::EngineCore::uint8;

// The pack tests' log capture, with counts of exact lines and a listing of
// the warnings and errors for failure messages.
class ResourceLog : public LogCapture
{
public:
    int Count(char cLevel, const std::string& sText) const
    {
        int n = 0;
        for (const LogLine& o : Lines()) n += o.cLevel == cLevel && o.sText == sText;
        return n;
    }
    std::string Problems() const
    {
        std::string s;
        for (const LogLine& o : Lines())
            if (o.cLevel != 'M') s += std::string(1, o.cLevel) + " " + o.sText + "\n";
        return s;
    }
};

// A resource kind made for the tests. Its file: the header, then a string.
class TestResource : public Resource
{
public:
    static constexpr Type kType = kTypePixelMap; // "PixelMaps/", "pmp", version 1
    static constexpr uint8 kVersion = 1;

    struct Counters
    {
        int iLoads = 0;
        int iDestroyed = 0;
        // Background loading of every new resource ends only when set.
        bool bLoadingDone = true;
        // Loads fail while set.
        bool bFailLoads = false;
    };
    static Counters& GetCounters()
    {
        static Counters o;
        return o;
    }

    TestResource() : Resource(kType) { AddFlags(kFlagCanBeSaved); }
    ~TestResource() override { GetCounters().iDestroyed++; }

    static Resource* Create()
    {
        TestResource* p = nullptr;
        QEL_ALLOC(p, true, 0);
        return p;
    }

    void Release() override
    {
        if (--iRefCount > 0) return;
        TestResource* pThis = this;
        Torvane::EngineCore::Memory::Free(pThis);
    }

    bool Load() override
    {
        GetCounters().iLoads++;
        sPackNameWhileLoading = Kernel::GetInstance()->GetPackName().GetBuffer();
        if (GetCounters().bFailLoads) return false;
        File oFile;
        uint8 iVersion = 0;
        if (!OpenForLoadAndCheckHeader(oFile, iVersion, kVersion)) return false;
        String s;
        oFile >> s;
        sText = s.GetBuffer();
        oFile.Close();
        bLoadingDone = GetCounters().bLoadingDone;
        return true;
    }
    bool Reload() override { return Load(); }
    bool Save() override
    {
        File oFile;
        if (!OpenForSaveAndSaveHeader(oFile, kVersion)) return false;
        oFile << String(sText.c_str());
        return oFile.Close();
    }
    bool FinishLoading() override { return bLoadingDone; }

    std::string sText;
    std::string sPackNameWhileLoading;
    bool bLoadingDone = true;
};

// A started kernel whose work path is a scratch folder, with the test kind
// in the factory. Stops the kernel at the end.
class ResourceKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestResource::GetCounters() = TestResource::Counters();
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        StartOn();
    }
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    // Sets the work path and installs the test kind (again after a restart).
    void StartOn()
    {
        Kernel* pKernel = Kernel::GetInstance();
        pKernel->SetWorkPath(String(oTree.Path().c_str()));
        Torvane::EngineCore::ResourceFactoryTestAccess::SetCreateFunction(*Factory(), TestResource::kType,
                                                                          TestResource::Create);
    }

    static ResourceFactory* Factory() { return Kernel::GetInstance()->GetResourceFactory(); }

    // The header the test kind writes, then its string.
    static std::string FileBytes(const std::string& sText, const char* pMagic = "NcX", uint8 iVersion = 1)
    {
        std::string s("\x03\x00\x00\x00", 4);
        s += pMagic;
        s += (char)iVersion;
        const uint32 n = (uint32)sText.size();
        for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
        return s + sText;
    }

    TempTree oTree;
    ResourceLog oLog;
};

} // namespace QelTest
