// The end-to-end session in the game harness: the main menu, Classic stage 1
// steered by the arrow keys until a wall ends it, the game-over panel, the
// menu, a Blitz ride until its clock runs out, the menu again; each ride's
// level hash printed. The harness's fixed frame time and seed make the game
// play the same way twice, so two sessions give the same hashes.
//
// The unattended Blitz loop (an hour of Blitz rides through the menus,
// reporting the engine's memory counters and object count after the first
// ride and at the end) is here too, disabled in the test run:
//     build-asan/bin/qel_tests --gtest_also_run_disabled_tests
//         --gtest_filter='GameUnattendedBlitz.*'
// QEL_BLITZ_LOOP_SECONDS sets another length in seconds of real time.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "game/RideSituation.h"
#include "game/ScriptedPlay.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using QelTest::GameHarness;
using QelTest::ScriptedPlay;

namespace
{

// A small window: the HUD and the taps go by fractions of it, and the game
// plays the same at any size.
const int kWidth = 320, kHeight = 240;

GameHarness::Options SessionOptions()
{
    GameHarness::Options o;
    o.iWidth = kWidth;
    o.iHeight = kHeight;
    // The arrow keys tilt the device, as on a machine without a joystick.
    o.bJoystick = false;
    // A stage loads in the same frames in both sessions (the file manager's
    // updates wait for the file thread): the Blitz level clock counts from
    // the run's start, loading included.
    o.bWaitForFileThread = true;
    return o;
}

struct Session
{
    std::vector<uint64_t> aLevelHashes;
    std::vector<std::vector<QelTest::Ride::TrackPiece>> aLevelPieces;
    std::string sFailedStep;
    std::string sFailure;
    float fClassicScore = -1.0f;
};

// One session in its own harness. Stops at the first step that fails.
Session PlaySession()
{
    Session o;
    GameHarness oGame;
    ScriptedPlay oPlay(oGame, kWidth, kHeight);
    auto Fail = [&](const char* pStep)
    {
        o.sFailedStep = pStep;
        o.sFailure = oPlay.Failure();
        return o;
    };
    if (!QelTest::Ride::StartInTheMainMenu(oGame, SessionOptions())) return Fail("the main menu");

    // Classic stage 1.
    if (!oPlay.StartClassicStage1()) return Fail("the Classic ride");
    {
        // The arrow keys tilt the device about its x axis, which steers:
        // Up one way, Down the other.
        const float fUp = oPlay.SteeringWhileHeld(SDLK_UP, 0.3f);
        const float fDown = oPlay.SteeringWhileHeld(SDLK_DOWN, 0.3f);
        if (!(fUp * fDown < 0.0f))
        {
            o.sFailedStep = "steering by the arrow keys";
            o.sFailure = "nRotationFactor " + std::to_string(fUp) + " with Up, " + std::to_string(fDown) +
                         " with Down";
            return o;
        }
    }
    const std::string sScoreAtStart = oPlay.Label("Game.scoreTxt");
    if (!oPlay.RideUntil("the score label", [&] { return oPlay.Label("Game.scoreTxt") != sScoreAtStart; }, 30))
        return Fail("the score label");
    if (!oPlay.RideUntil("the wall's game over", [&] { return oPlay.GameOverPanel(); }, 240))
        return Fail("the wall's game over");
    o.aLevelHashes.push_back(oPlay.LevelHash());
    o.aLevelPieces.push_back(oPlay.LevelPieces());
    o.fClassicScore = oGame.Number("MainAI", "nFinalScore");
    if (!oPlay.BackToTheMenu()) return Fail("the menu after the Classic ride");

    // Blitz until its clock runs out.
    if (!oPlay.StartBlitz()) return Fail("the Blitz ride");
    if (!oPlay.RideUntil("the Blitz time-out", [&] { return oPlay.GameOverPanel(); }, 240))
        return Fail("the Blitz time-out");
    o.aLevelHashes.push_back(oPlay.LevelHash());
    o.aLevelPieces.push_back(oPlay.LevelPieces());
    if (!oPlay.BackToTheMenu()) return Fail("the menu after the Blitz ride");
    oGame.Stop();
    return o;
}

// Each ride's hash with its count of pieces.
std::string Hashes(const Session& o)
{
    std::string s;
    for (size_t i = 0; i < o.aLevelHashes.size(); i++)
    {
        char b[64];
        snprintf(b, sizeof(b), "%016" PRIx64 " (%zu pieces)", o.aLevelHashes[i],
                 i < o.aLevelPieces.size() ? o.aLevelPieces[i].size() : (size_t)0);
        s += (s.empty() ? "" : ", ") + std::string(b);
    }
    return s;
}

} // namespace

// The session twice, each in a fresh harness: every step comes, and the
// rides' level hashes are the same both times.
TEST(GameScriptedPlay, TheSessionPlaysToEachGameOverAndTheSameWayTwice)
{
    const Session a = PlaySession();
    ASSERT_TRUE(a.sFailedStep.empty()) << a.sFailedStep << ": " << a.sFailure;
    printf("Level hashes of the rides (Classic stage 1, Blitz): %s\n", Hashes(a).c_str());

    const Session b = PlaySession();
    ASSERT_TRUE(b.sFailedStep.empty()) << "second session: " << b.sFailedStep << ": " << b.sFailure;
    printf("The second session's:                               %s\n", Hashes(b).c_str());
    ASSERT_EQ(2u, a.aLevelPieces.size());
    EXPECT_GT(a.aLevelPieces[0].size(), 0u) << "the Classic ride laid out no track";
    EXPECT_GT(a.aLevelPieces[1].size(), 0u) << "the Blitz ride laid out no track";
    ASSERT_EQ(2u, b.aLevelPieces.size());
    // The file manager's updates wait for the file thread, so a stage loads
    // in the same frames in both sessions; rides that part name the first
    // piece that differs.
    const char* const aRides[] = {"Classic", "Blitz"};
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(a.aLevelHashes[i], b.aLevelHashes[i])
            << aRides[i] << ": " << QelTest::Ride::FirstDifference(a.aLevelPieces[i], b.aLevelPieces[i]);
    EXPECT_EQ(a.fClassicScore, b.fClassicScore);
}

//------------------------------------------------------------------------------
// The unattended loop
//------------------------------------------------------------------------------
namespace
{
struct Counters
{
    long iBlocks;
    long iBytes;
    long iObjects;
};

Counters ReadCounters()
{
    using namespace Torvane::EngineCore;
    const ObjectFactory* p = Kernel::GetInstance()->GetObjectFactory();
    return {(long)Memory::GetAllocCount(), (long)Memory::GetAllocSize(), p ? (long)p->GetObjectCount() : -1L};
}

void Print(const char* pWhen, int iRides, const Counters& o)
{
    printf("%s (%d Blitz rides): %ld blocks, %ld bytes, %ld objects\n", pWhen, iRides, o.iBlocks, o.iBytes,
           o.iObjects);
    fflush(stdout);
}

bool Within5Percent(long iFirst, long iLast)
{
    return std::labs(iLast - iFirst) * 20 <= std::labs(iFirst);
}
} // namespace

// Blitz rides one after another through the menus, unattended, for an hour:
// back in the main menu after the last ride, the engine's memory counters
// and object count are where the first ride left them, within 5 %.
TEST(GameUnattendedBlitz, DISABLED_AnHourOfBlitzRidesEndsWhereTheFirstRideLeftMemoryAndObjects)
{
    const char* pSeconds = getenv("QEL_BLITZ_LOOP_SECONDS");
    const double fSeconds = pSeconds && atof(pSeconds) > 0 ? atof(pSeconds) : 3600.0;

    GameHarness oGame;
    GameHarness::Options oOptions;
    oOptions.bJoystick = false;
    ASSERT_TRUE(QelTest::Ride::StartInTheMainMenu(oGame, oOptions));
    ScriptedPlay oPlay(oGame);

    const auto t0 = std::chrono::steady_clock::now();
    auto Elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    Counters oFirst = {}, oLast = {};
    int iRides = 0;
    do
    {
        ASSERT_TRUE(oPlay.StartBlitz()) << "ride " << iRides + 1 << ": " << oPlay.Failure();
        ASSERT_TRUE(oPlay.RideUntil("the Blitz time-out", [&] { return oPlay.GameOverPanel(); }, 600))
            << "ride " << iRides + 1 << ": " << oPlay.Failure();
        ASSERT_TRUE(oPlay.BackToTheMenu()) << "ride " << iRides + 1 << ": " << oPlay.Failure();
        iRides++;
        // The harness's own records of the ride go, so that only the game
        // holds memory from one ride to the next.
        oGame.ClearEvents();
        QelTest::CapturedLines().clear();
        oLast = ReadCounters();
        if (iRides == 1) Print("After the first ride", iRides, oFirst = oLast);
    } while (Elapsed() < fSeconds);
    Print("At the end", iRides, oLast);
    EXPECT_TRUE(Within5Percent(oFirst.iBlocks, oLast.iBlocks)) << oFirst.iBlocks << " -> " << oLast.iBlocks;
    EXPECT_TRUE(Within5Percent(oFirst.iBytes, oLast.iBytes)) << oFirst.iBytes << " -> " << oLast.iBytes;
    EXPECT_TRUE(Within5Percent(oFirst.iObjects, oLast.iObjects)) << oFirst.iObjects << " -> " << oLast.iObjects;
}
