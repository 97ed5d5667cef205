// The player's saved environment through the application and user bindings,
// on a real game whose manager writes real files: a save killed at random
// points leaves the old or the new environment whole, and a stored file that
// cannot be read is told apart from none and never written over.
#include "ClientCore/Engine/GameManagerTestSupport.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ReadFile;
using QelTest::ScriptBoolean;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::WriteFile;
using QelTest::GameManagerSupport::GameManagerTest;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

const int kStatistics = 200;

// Every value of generation g: numbers, strings and booleans.
struct Generation
{
    explicit Generation(int g) : g(g)
    {
        sName = "player-" + std::to_string(g);
        sBlob.assign(3000, (char)('a' + g % 26));
    }
    int g;
    std::string sName;
    std::string sBlob;
};

class EnvironmentBindings : public GameManagerTest
{
protected:
    void SetUp() override
    {
        GameManagerTest::SetUp();
        if (HasFatalFailure()) return;
        pCalls.reset(new QelTest::ScriptCalls(pGame));
    }
    void TearDown() override
    {
        pCalls.reset();
        GameManagerTest::TearDown();
    }

    ScriptValue Call(uint32 iSlot, std::initializer_list<ScriptValue> a)
    {
        ScriptValue r;
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run([&] { r = pCalls->Slot(iSlot, a, 1)[0]; });
        return r;
    }
    void Call0(uint32 iSlot, std::initializer_list<ScriptValue> a)
    {
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run([&] { pCalls->Slot0(iSlot, a); });
    }
    float LoadResult()
    {
        float f = 0;
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(
            [&]
            {
                const ScriptValue oUser = pCalls->Slot(Slot::application_getCurrentUser, {}, 1)[0];
                f = pCalls->Slot(Slot::user_getEnvironmentLoadResult, {oUser}, 1)[0].fNumber;
            });
        return f;
    }

    // Sets generation g's values as the game does and saves them.
    bool SaveGeneration(const Generation& o)
    {
        bool bSaved = false;
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(
            [&]
            {
                QelTest::ScriptCalls& c = *pCalls;
                c.Slot0(Slot::application_setCurrentUserEnvironmentName, {ScriptText("kpsave")});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("generation"), ScriptNumber((float)o.g)});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("Credits"), ScriptNumber(o.g * 10.0f + 0.5f)});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("PlayerName"), ScriptText(o.sName.c_str())});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("blob"), ScriptText(o.sBlob.c_str())});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("bSounds"), ScriptBoolean(o.g % 2 == 0)});
                c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                        {ScriptText("nothing"), ScriptNil()});
                for (int i = 0; i < kStatistics; i++)
                {
                    char aName[32];
                    snprintf(aName, sizeof(aName), "stat%03d", i);
                    c.Slot0(Slot::application_setCurrentUserEnvironmentVariable,
                            {ScriptText(aName), ScriptNumber((float)(o.g * 1000 + i))});
                }
                bSaved = c.Slot(Slot::application_saveCurrentUserEnvironment, {}, 1)[0].bBoolean;
            });
        return bSaved;
    }

    // Loads "kpsave" through the bindings and answers the generation it
    // holds whole, or -1 with a failure when any value disagrees.
    int LoadGeneration()
    {
        int iGeneration = -1;
        Kernel::GetInstance()->SetCurrentGame(pGame);
        pCalls->Run(
            [&]
            {
                QelTest::ScriptCalls& c = *pCalls;
                const auto Get = [&](const char* p) {
                    return c.Slot(Slot::application_getCurrentUserEnvironmentVariable, {ScriptText(p)}, 1)[0];
                };
                ASSERT_TRUE(c.Slot(Slot::application_loadCurrentUserEnvironment, {ScriptText("kpsave")}, 1)[0].bBoolean);
                const ScriptValue oGeneration = Get("generation");
                ASSERT_EQ(QelX::AIVariable::kTypeNumber, oGeneration.iType);
                const Generation o((int)oGeneration.fNumber);
                EXPECT_EQ(o.g * 10.0f + 0.5f, Get("Credits").fNumber);
                const ScriptValue oName = Get("PlayerName");
                ASSERT_EQ(QelX::AIVariable::kTypeString, oName.iType);
                EXPECT_EQ(o.sName, oName.pString);
                const ScriptValue oBlob = Get("blob");
                ASSERT_EQ(QelX::AIVariable::kTypeString, oBlob.iType);
                EXPECT_EQ(o.sBlob, oBlob.pString);
                const ScriptValue oSounds = Get("bSounds");
                ASSERT_EQ(QelX::AIVariable::kTypeBoolean, oSounds.iType);
                EXPECT_EQ(o.g % 2 == 0, oSounds.bBoolean != 0);
                EXPECT_TRUE(Get("nothing").IsNil()) << "a nil value is never saved";
                EXPECT_EQ((float)(kStatistics + 5),
                          c.Slot(Slot::application_getCurrentUserEnvironmentVariableCount, {}, 1)[0].fNumber);
                for (int i = 0; i < kStatistics; i++)
                {
                    char aName[32];
                    snprintf(aName, sizeof(aName), "stat%03d", i);
                    ASSERT_EQ((float)(o.g * 1000 + i), Get(aName).fNumber) << aName;
                }
                iGeneration = o.g;
            });
        return iGeneration;
    }

    // The files of the saves folder other than the environment's, removed.
    std::vector<std::string> TakeLeftovers()
    {
        std::vector<std::string> a;
        const std::string sSaves = sFolder + "/Saves";
        if (DIR* d = opendir(sSaves.c_str()))
        {
            while (dirent* e = readdir(d))
            {
                const std::string s = e->d_name;
                if (s != "." && s != ".." && s != "kpsave.qvs") a.push_back(s);
            }
            closedir(d);
        }
        for (const std::string& s : a) unlink((sSaves + "/" + s).c_str());
        return a;
    }

    std::unique_ptr<QelTest::ScriptCalls> pCalls;
};

// A child saves the next generation over the stored one and is killed
// (SIGKILL) at a random moment of that save, 200 times: every reload gives
// one generation whole, the old or the new.
TEST_F(EnvironmentBindings, ASaveKilledAnywhereLeavesTheOldOrTheNewEnvironmentWhole)
{
    ASSERT_TRUE(SaveGeneration(Generation(0)));
    ASSERT_EQ(0, LoadGeneration());

    // How long a child takes from fork to a finished save.
    const auto RunChild = [&](int g)
    {
        const pid_t iChild = fork();
        if (iChild == 0)
        {
            const bool bSaved = SaveGeneration(Generation(g));
            _exit(bSaved ? 0 : 3);
        }
        return iChild;
    };
    std::chrono::microseconds oLongest(0);
    int iGeneration = 0;
    for (int i = 0; i < 3; i++)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t iChild = RunChild(iGeneration + 1);
        ASSERT_GT(iChild, 0);
        int iStatus = 0;
        waitpid(iChild, &iStatus, 0);
        ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
        oLongest = std::max(oLongest, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - t0));
        iGeneration = LoadGeneration();
        ASSERT_EQ(i + 1, iGeneration);
    }

    std::mt19937 oRandom(20261214);
    std::uniform_int_distribution<long> oDelay(0, (long)oLongest.count());
    int iOld = 0, iNew = 0;
    for (int i = 0; i < 200; i++)
    {
        const pid_t iChild = RunChild(iGeneration + 1);
        ASSERT_GT(iChild, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(oDelay(oRandom)));
        kill(iChild, SIGKILL);
        int iStatus = 0;
        waitpid(iChild, &iStatus, 0);
        EXPECT_LE(TakeLeftovers().size(), 1u) << "at most the cut temporary file";
        const int iLoaded = LoadGeneration();
        ASSERT_TRUE(iLoaded == iGeneration || iLoaded == iGeneration + 1)
            << "kill " << i << ": generation " << iLoaded << " after " << iGeneration;
        (iLoaded == iGeneration ? iOld : iNew)++;
        iGeneration = iLoaded;
    }
    printf("[ kills    ] 200 saves killed: %d left the old environment, %d the new one (longest save %ld us)\n",
           iOld, iNew, (long)oLongest.count());
    EXPECT_GT(iOld, 0) << "some kills fell inside a save";
}

TEST_F(EnvironmentBindings, AnUnreadableSaveIsAReadFailureNotANewPlayer)
{
    const std::string sFile = EnvironmentFile("kpsave");
    const struct
    {
        const char* pCase;
        bool bStored;    // something is at the file's place
        bool bFolder;    // a folder, which no read can take
        float fResult;   // the load result the game reads
    } aCases[] = {
        {"nothing stored", false, false, -1},
        {"garbage stored", true, false, -2},
        {"a folder in the file's place", true, true, -2},
    };
    const std::string sGarbage = std::string("\2\x40\0\0\0", 5) + "progress the reader cannot unpack";
    for (const auto& o : aCases)
    {
        unlink(sFile.c_str());
        rmdir(sFile.c_str());
        TakeLeftovers();
        if (o.bStored && o.bFolder) mkdir(sFile.c_str(), 0700);
        if (o.bStored && !o.bFolder) WriteFile(sFile, sGarbage);
        GameLog oLog;
        EXPECT_FALSE(Call(Slot::application_loadCurrentUserEnvironment, {ScriptText("kpsave")}).bBoolean) << o.pCase;
        EXPECT_EQ(o.fResult, LoadResult()) << o.pCase;
        EXPECT_EQ(o.bStored ? 1 : 0,
                  oLog.CountContaining("E102 Local player environment " + sFile +
                                       " is stored but could not be read; it is kept as it is."))
            << o.pCase;
        if (o.bFolder) continue;
        if (o.bStored)
        {
            EXPECT_EQ(sGarbage, ReadFile(sFile)) << o.pCase;
        }

        // A game that takes the failure for a first start and saves its
        // defaults does not write over the stored progress: it is kept
        // aside first.
        ASSERT_TRUE(SaveGeneration(Generation(7))) << o.pCase;
        EXPECT_EQ(7, LoadGeneration()) << o.pCase;
        EXPECT_EQ(1.0f, LoadResult());
        const std::vector<std::string> aAside = TakeLeftovers();
        EXPECT_EQ(o.bStored ? std::vector<std::string>{"kpsave.qvs.unreadable-1"} : std::vector<std::string>{},
                  aAside)
            << o.pCase;
    }
}

TEST_F(EnvironmentBindings, AnEmptiedEnvironmentDoesNotDeleteAnUnreadableSave)
{
    const std::string sFile = EnvironmentFile("kpsave");
    WriteFile(sFile, "not an environment");
    EXPECT_FALSE(Call(Slot::application_loadCurrentUserEnvironment, {ScriptText("kpsave")}).bBoolean);
    Call0(Slot::application_clearCurrentUserEnvironment, {});
    // Saving no variables deletes the file; an unreadable one goes aside.
    Call(Slot::application_saveCurrentUserEnvironment, {});
    EXPECT_EQ("not an environment", ReadFile(sFile + ".unreadable-1"));
}

} // namespace
