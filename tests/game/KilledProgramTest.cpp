// The real program killed at random moments and started again, fifty times
// at least, and more while fewer than ten kills have landed inside a save.
// It runs with QEL_SAVE_LOOP, which makes every frame save the player's
// record a few times (whole and one key alone, in turn) and count the saves
// in the record's key "saveLoop", announcing each one in the log before it
// starts; so most kills land inside a save. After each kill the stored
// record must read whole and hold the count of the last save announced or
// of the one before (the old record or the new, never a mix or nothing),
// and once the program has started again no temporary file of an earlier
// run may be left beside it.
#include "support/GameHarness.h"
#include "support/ProgramUnderX.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using QelTest::ProgramUnderX;

namespace
{

const int kKills = 50;
// Kills go on past fifty until this many have landed inside a save: on a
// busy machine a frame's saves take a smaller share of its time.
const int kKillsInsideSaves = 10;
const int kMostKills = 150;
const char* const kSavesPerFrame = "20";
// The longest wait after the first save of a start before the kill.
const int kLongestWaitMs = 250;

std::string SavesFolder(const ProgramUnderX& o)
{
    return o.DataFolder() + "/Saves";
}

// The process ids of the temporary files beside the record
// ("kpsave.qvs.tmp<process>.<n>").
std::vector<long> TemporaryFileOwners(const ProgramUnderX& o)
{
    std::vector<long> a;
    std::error_code oError;
    for (const auto& e : std::filesystem::directory_iterator(SavesFolder(o), oError))
    {
        long iProcess = 0;
        unsigned iNumber = 0;
        char cEnd = 0;
        const std::string sName = e.path().filename().string();
        if (sscanf(sName.c_str(), "kpsave.qvs.tmp%ld.%u%c", &iProcess, &iNumber, &cEnd) == 2) a.push_back(iProcess);
    }
    return a;
}

// The count of the last save the log announced; -1 when none. Only whole
// lines count: a kill may cut the last one.
long LastAnnouncedSave(const std::string& sLog)
{
    const std::string sMark = "Save loop ";
    long iLast = -1;
    for (size_t i = sLog.find(sMark); i != std::string::npos; i = sLog.find(sMark, i + 1))
    {
        const size_t iEnd = sLog.find('\n', i);
        if (iEnd == std::string::npos) break;
        iLast = std::stol(sLog.substr(i + sMark.size(), iEnd - i - sMark.size()));
    }
    return iLast;
}

} // namespace

TEST(KilledProgram, KeepsTheOldRecordOrTheNewAndNoTemporaryFileThroughFiftyKills)
{
    ProgramUnderX oRun;
    ASSERT_TRUE(oRun.StartDisplay()) << oRun.Error();
    std::mt19937 oRandom(20261216u);
    std::uniform_int_distribution<int> oWait(0, kLongestWaitMs);
    const std::string sLogPath = oRun.DataFolder() + "/QelClient.log";

    // A first start makes and saves a new player's record.
    ASSERT_TRUE(oRun.StartProgram()) << oRun.Error();
    const auto t0 = std::chrono::steady_clock::now();
    while (oRun.StoredValue("uniqueID") == "nil" && oRun.IsRunning() &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string sIdentifier = oRun.StoredValue("uniqueID");
    ASSERT_NE("nil", sIdentifier) << oRun.Output();
    ASSERT_TRUE(oRun.Kill()) << oRun.Error();

    // Each start after the first follows a kill: the starts so far count
    // the kills.
    int iInsideSaves = 0, iStart = 0;
    for (;; iStart++)
    {
        SCOPED_TRACE("start " + std::to_string(iStart));
        // The log of the run before has been read; the new run's first
        // announced save says its record has been loaded.
        std::remove(sLogPath.c_str());
        ASSERT_TRUE(oRun.StartProgram({{"QEL_SAVE_LOOP", kSavesPerFrame}})) << oRun.Error();
        ASSERT_TRUE(oRun.WaitForLog("Save loop ", 120)) << oRun.Error() << oRun.Output();
        for (long iOwner : TemporaryFileOwners(oRun))
            EXPECT_EQ((long)oRun.ProgramPid(), iOwner) << "a temporary file of an earlier run is left";
        if ((iStart >= kKills && iInsideSaves >= kKillsInsideSaves) || iStart >= kMostKills)
        {
            EXPECT_TRUE(oRun.Quit(60)) << oRun.Error();
            break;
        }

        std::this_thread::sleep_for(std::chrono::milliseconds(oWait(oRandom)));
        const long iKilled = oRun.ProgramPid();
        ASSERT_TRUE(oRun.Kill()) << oRun.Error();
        for (long iOwner : TemporaryFileOwners(oRun)) iInsideSaves += iOwner == iKilled ? 1 : 0;

        std::vector<std::pair<std::string, std::string>> aStored;
        ASSERT_TRUE(QelTest::GameHarness::ReadEnvironmentFile(SavesFolder(oRun) + "/kpsave.qvs", aStored))
            << "the record reads whole";
        const long iLast = LastAnnouncedSave(oRun.Log());
        ASSERT_GE(iLast, 1);
        // The record of the first start has no count yet.
        std::string sCount = oRun.StoredValue("saveLoop");
        if (sCount == "nil") sCount = "0";
        EXPECT_TRUE(sCount == std::to_string(iLast) || sCount == std::to_string(iLast - 1))
            << "stored " << sCount << ", last save announced " << iLast;
        EXPECT_EQ(sIdentifier, oRun.StoredValue("uniqueID")) << "the rest of the record is kept";
        EXPECT_EQ("125000", oRun.StoredValue("Credits"));
    }
    // A loop that landed in no save would prove nothing.
    RecordProperty("KillsInsideSaves", iInsideSaves);
    printf("%d of %d kills landed inside a save\n", iInsideSaves, iStart);
    EXPECT_GE(iInsideSaves, kKillsInsideSaves);
}
