// The pack the build ships, made from content/QelMain.xml by the built
// content tool in a scratch folder, and mounted on the started kernel.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace QelTest
{

// The tool's exit status; its output goes to the log file.
inline int RunContentTool(const std::string& sDescription, const std::string& sOut, const std::string& sLog)
{
    const std::string sTool = std::string(QEL_BINARY_DIR) + "/bin/contenttool";
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        const int iLog = open(sLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(iLog, 1);
        dup2(iLog, 2);
        execl(sTool.c_str(), sTool.c_str(), sDescription.c_str(), sOut.c_str(), (char*)nullptr);
        _exit(127);
    }
    int iStatus = 0;
    waitpid(iChild, &iStatus, 0);
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128;
}

// Builds QelMain.zpk in the folder; the tool's output goes to
// contenttool.log beside it.
inline bool BuildShippedPack(const std::string& sFolder)
{
    return RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml",
                          sFolder + "/QelMain.zpk", sFolder + "/contenttool.log") == 0;
}

// Makes the folder of a built pack the started kernel's work path and mounts
// the pack as the client does; false when that fails.
inline bool MountShippedPack(const std::string& sFolder)
{
    using namespace Torvane::EngineCore;
    const std::string sPack = sFolder + "/QelMain.zpk";
    Kernel* pKernel = Kernel::GetInstance();
    pKernel->SetWorkPath(String((sFolder + "/").c_str()));
    PakFile* pPak = nullptr;
    if (!QEL_ALLOC(pPak, true, 0) || !pPak) return false;
    if (!pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr))
    {
        Memory::Free(pPak, true);
        return false;
    }
    pPak->SetUsePakSystem(true);
    pKernel->GetFileManager()->AddPakFile(pPak);
    return true;
}

// One pack for a whole suite, built in a scratch folder by the suite's
// SetUpTestSuite (building is the slow part) and dropped by its
// TearDownTestSuite; each test mounts it on its started kernel.
class SuitePack
{
public:
    static void Build()
    {
        pFolder = new TempTree;
        bBuilt = BuildShippedPack(pFolder->Path());
    }
    static void Drop()
    {
        delete pFolder;
        pFolder = nullptr;
    }
    // False, with the tool's output as a failure, when the build failed.
    static ::testing::AssertionResult Built()
    {
        if (bBuilt) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << (pFolder ? pFolder->Read("contenttool.log") : "no pack folder");
    }
    static bool Mount() { return pFolder && MountShippedPack(pFolder->Path()); }

private:
    static inline TempTree* pFolder = nullptr;
    static inline bool bBuilt = false;
};

// Tests over the pack of their suite, each on a kernel started in the player
// and stopped after it.
class SuitePackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SuitePack::Build(); }
    static void TearDownTestSuite() { SuitePack::Drop(); }
    void SetUp() override
    {
        ASSERT_TRUE(SuitePack::Built());
        ASSERT_TRUE(Torvane::EngineCore::Kernel::GetInstance()->Init(Torvane::EngineCore::Kernel::kModePlayer));
        ASSERT_TRUE(SuitePack::Mount());
    }
    void TearDown() override { Torvane::EngineCore::Kernel::GetInstance()->Shutdown(); }
};

} // namespace QelTest
