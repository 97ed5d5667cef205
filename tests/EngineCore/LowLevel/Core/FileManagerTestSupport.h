// File manager fixtures: a file manager installed in the kernel for the
// length of a scope (as the kernel's start-up would make it), packs built with
// the engine's pack builder and mounted, and a pump that runs the main
// thread's frame step until a condition holds.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace QelTest
{

// Puts the manager in the kernel's file manager slot and answers the one
// that was there (FileManagerTest.cpp).
Torvane::EngineCore::FileManager* SetKernelFileManager(Torvane::EngineCore::FileManager* pManager);

// A file manager made like the kernel makes it and installed in the kernel;
// destroying it puts back what was installed before.
class KernelFileManager
{
public:
    KernelFileManager()
    {
        QEL_ALLOC(pManager, true, 0);
        pPrevious = SetKernelFileManager(pManager);
    }
    ~KernelFileManager() { Destroy(); }
    void Destroy()
    {
        if (!pManager) return;
        Torvane::EngineCore::Memory::Free(pManager);
        SetKernelFileManager(pPrevious);
    }
    Torvane::EngineCore::FileManager& operator*() { return *pManager; }
    Torvane::EngineCore::FileManager* operator->() { return pManager; }

private:
    Torvane::EngineCore::FileManager* pManager = nullptr;
    Torvane::EngineCore::FileManager* pPrevious = nullptr;
};

// The kernel's work path for the length of a scope.
class ScopedWorkPath
{
public:
    explicit ScopedWorkPath(const std::string& sPath)
    {
        Torvane::EngineCore::Kernel::GetInstance()->SetWorkPath(Torvane::EngineCore::String(sPath.c_str()));
    }
    ~ScopedWorkPath()
    {
        Torvane::EngineCore::Kernel::GetInstance()->SetWorkPath(Torvane::EngineCore::String());
    }
};

// Path -> (bytes, stored rather than compressed).
typedef std::map<std::string, std::pair<std::string, bool>> PackContent;

// Builds <folder>/_<name>.zpk with the engine's builder; the pack's path, or
// "" when the build failed.
inline std::string BuildTestPack(const std::string& sFolder, const std::string& sName,
                                 const PackContent& aContent)
{
    using namespace Torvane::EngineCore;
    PakFile oPak;
    for (const auto& o : aContent)
    {
        Buffer oBytes;
        oBytes.AddData((uint32)o.second.first.size(), o.second.first.data());
        if (!oPak.AddFile(String(o.first.c_str()), oBytes, o.second.second)) return "";
    }
    if (!oPak.BuildPakFile(String(sName.c_str()), String(sFolder.c_str()), false, true)) return "";
    return oPak.GetBuiltFilePath().GetBuffer();
}

// Mounts a built pack in the manager, which owns it from then on.
inline Torvane::EngineCore::PakFile* MountTestPack(Torvane::EngineCore::FileManager& oManager,
                                                   const std::string& sPack, const char* pMountName = nullptr)
{
    using namespace Torvane::EngineCore;
    PakFile* pPak = nullptr;
    if (!QEL_ALLOC(pPak, true, 0) || !pPak) return nullptr;
    if (!pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr))
    {
        Memory::Free(pPak);
        return nullptr;
    }
    pPak->SetUsePakSystem(true);
    if (pMountName) pPak->SetMountName(String(pMountName));
    if (!oManager.AddPakFile(pPak))
    {
        Memory::Free(pPak);
        return nullptr;
    }
    return pPak;
}

// Runs the main thread's step until the condition holds; false after the
// time-out (generous: sanitizer builds are slow).
inline bool Pump(Torvane::EngineCore::FileManager& oManager, const std::function<bool()>& fDone,
                 int iMilliseconds = 20000)
{
    const auto oEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMilliseconds);
    while (std::chrono::steady_clock::now() < oEnd)
    {
        oManager.Update();
        if (fDone()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return fDone();
}

} // namespace QelTest
