// The Blitz track in the whole program: the pieces a run lays out (recorded
// from the scene, replayed for a seed, checked in for seed 1), each at the
// object path with its drawn roll, the barriers on the axis and the
// collectibles on the wall; the time slots of both generators and their
// shared gate, a slot passed within one long frame taken in the next; the
// shares of the models over many cycles; and the level set-up with its start
// chain, its speed sensors and the song mode's pools.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "RideSituation.h"
#include "TrackRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

// Three of these frames make up a tenth of a second, the width of a time slot, so a placement's
// slot is still current in the frame after it.
const float kFrameTime = 1.0f / 30.0f;

// The rolls a collectible may have: 15 (roll number 1), 75 to 285 (2 to 9),
// 315 (10), and 45 for the special pieces.
bool IsCollectibleRoll(double fRoll, double& fNearest)
{
    // Plain degrees without wrap-around: a roll of 375 is compared as 375 and not taken for 15, so
    // the recorded roll has to lie between 0 and 360.
    static const double aRolls[] = {15, 45, 75, 105, 135, 165, 195, 225, 255, 285, 315};
    // Farther than a roll in degrees can be, so the first entry replaces it and the result is a
    // member of the list.
    fNearest = 1e9;
    for (double r : aRolls)
        if (std::fabs(fRoll - r) < std::fabs(fRoll - fNearest)) fNearest = r;
    // The nearest roll goes back to the caller even when the answer is false, as the 45 degree
    // check in the Blitz test reads it on its own.
    return std::fabs(fRoll - fNearest) <= 0.01;
}

// Tells the two generators' pieces apart by model name. The name is compared by its first seven
// letters, so "barrier0" to "barrier3" match, and a shorter or empty name is simply unequal.
bool IsBarrier(const std::string& s)
{
    return s.compare(0, 7, "barrier") == 0;
}

// A Blitz run riding stage 5 at the Blitz speed with the generator on, the
// random generator started from the seed as the ride begins.
void EnterBlitz(GameHarness& oGame, int iSeed)
{
    // The run is entered first and the generator's state written after it, so that the values set
    // below are the ones the ride starts with.
    EnterRun(oGame, "stage5", "distance", 14);
    InMain(oGame,
           [&](MainAI& ai)
           {
               // Has to come before CreateCollectableTable, whose shuffle takes ten numbers from
               // this same generator. Seeded afterwards, the pieces would draw from another place
               // in the sequence and the checked-in record would no longer match.
               QelX::math.resetRandomSeed(iSeed);
               // Clock 0 lies in a barrier's tenth, so the track can begin with a barrier.
               ai.nLevelTime(0);
               ai.nBlitzObjects(0);
               ai.nDummyTag(0);
               ai.bGenerateLevelObject(true);
               ai.CreateCollectableTable();
           });
    // Sent last, once the clock, the counters, the gate and the tables are in their starting
    // state.
    oGame.SendEvent("MainAI", "onStartGenerating", {true});
}

// Plays one whole run in a harness of its own and returns its pieces, with their hash in iHash.
// Since nothing is shared between calls, two calls with the same seed can be compared. The record
// is held against a checked-in fixture only if pFixture names one.
std::vector<TrackPiece> RecordBlitz(int iSeed, float fSeconds, uint64_t& iHash, std::string* pFixture = nullptr)
{
    GameHarness oGame;
    GameHarness::Options o;
    o.fFrameTime = kFrameTime;
    // The start-up and the main menu draw from this seed too; EnterBlitz then seeds the script's
    // generator once more at the start of the ride.
    o.iRandomSeed = iSeed;
    // The stage loads in the same frames on a busy machine as on a quiet one.
    o.bWaitForFileThread = true;
    // ASSERT_TRUE can't be used here because it returns without a value; a failed start is
    // reported and the function goes on.
    EXPECT_TRUE(StartInTheMainMenu(oGame, o));
    EnterBlitz(oGame, iSeed);
    // Created after the run is entered and given the same frame time as the harness, so that its
    // piece times agree with the frames played.
    TrackRecord oTrack(oGame, kFrameTime);
    oTrack.RunFor(fSeconds);
    iHash = oTrack.Hash();
    if (pFixture)
    {
        // The comparison reports through the test's own expectation, so a mismatch fails the test
        // but the pieces are still returned.
        EXPECT_TRUE(oTrack.MatchesFixture(pFixture->c_str()));
    }
    return oTrack.Pieces();
}

} // namespace

//------------------------------------------------------------------------------
// The first 30 s of a Blitz run
//------------------------------------------------------------------------------
TEST(RideTrackGeneratorBlitz, TheFirstThirtySecondsReplayForTheirSeedAndLieOnTheTrack)
{
    // Three separate hashes: the first two must agree and the third must differ. Without the
    // third, a generator that ignored its seed would pass.
    uint64_t iFirst = 0, iAgain = 0, iOther = 0;
    std::string sFixture = "blitz_seed1";
    // The fixture belongs to seed 1 over 30 s; a change of seed, length or frame time here needs a
    // new fixture as well.
    const std::vector<TrackPiece> aPieces = RecordBlitz(1, 30.0f, iFirst, &sFixture);
    const std::vector<TrackPiece> aAgain = RecordBlitz(1, 30.0f, iAgain);
    // The pieces of this run are dropped, as its hash is all that is compared.
    RecordBlitz(2, 30.0f, iOther);
    EXPECT_EQ(iFirst, iAgain) << "the same seed and frame time lay out the same track; "
                              << FirstDifference(aPieces, aAgain);
    EXPECT_NE(iFirst, iOther) << "another seed lays out another track";

    // Counted over the run and held against the rates of the two generators after the loop.
    int iBarriers = 0, iCollectibles = 0, iBonuses = 0;
    for (const TrackPiece& p : aPieces)
    {
        if (p.sModel == "dummy") continue; // nothing of the run's set-up
        SCOPED_TRACE(p.sModel + " " + p.sTag + " at " + std::to_string(p.fTime));
        EXPECT_LT(p.fTilt, 0.01) << "turned as the path faces, rolled about the tube's axis only";
        if (IsBarrier(p.sModel))
        {
            iBarriers++;
            EXPECT_LT(p.fOffAxis, 0.01) << "barriers stand on the axis";
            EXPECT_EQ("", p.sTag);
            // Barriers have no tag, and their roll is a free draw, so the collectible checks below
            // don't apply to them.
            continue;
        }
        iCollectibles++;
        iBonuses += p.sModel == "BlitzCollectTime";
        EXPECT_NEAR(4.0, p.fOffAxis, 0.01) << "collectibles sit on the wall";
        double fNearest;
        EXPECT_TRUE(IsCollectibleRoll(p.fRoll, fNearest)) << p.fRoll;
        // Compares two truths, so it fails both for a time bonus at another roll and for an
        // ordinary piece at 45 degrees. Outside the Zephron mode the time bonus is the one special
        // piece.
        EXPECT_EQ(p.sModel == "BlitzCollectTime", fNearest == 45.0) << "45 degrees marks the special pieces";
        // A position of 0 means that the tag begins with "dummy"; the counter follows it.
        EXPECT_EQ(0u, p.sTag.find("dummy"));
    }
    // A barrier every 2 s, four collectibles a second, a time bonus as every
    // tenth of them in the first 45 s.
    EXPECT_NEAR(15, iBarriers, 1);
    // Slots at .2, .4, .6 and .8 of each second give 4 x 30 = 120. The tolerance covers the ends
    // of the recording.
    EXPECT_NEAR(120, iCollectibles, 3);
    // 120 pieces in cycles of ten give 12 bonuses.
    EXPECT_NEAR(iCollectibles / 10, iBonuses, 1);
}

//------------------------------------------------------------------------------
// Time slots, the gate and the placement of single pieces
//------------------------------------------------------------------------------
namespace
{

// Puts the generator at a chosen clock reading and looks at what the next frames lay. Quiet lets
// an earlier placement run out, ClockBeforeFrame sets the clock and opens the gate, and Frames
// records; the tests keep to that order, as a reopening still on its way could let a second piece
// through.
class RideTrackGeneratorSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameHarness::Options o;
        o.fFrameTime = kFrameTime;
        ASSERT_TRUE(StartInTheMainMenu(oGame, o));
        EnterBlitz(oGame, 1);
        // One frame for the start event to be handled before a test changes the generator's
        // variables.
        oGame.RunFrames(1);
        InMain(oGame, [](MainAI&) { AwayFromTheShip(); });
    }
    // The fixed frame time is static in Game and outlives the harness. Put back here, it is
    // restored even when a failed assertion leaves a test in the middle of a long frame.
    void TearDown() override { Torvane::EngineCore::Game::SetFixedFrameTime(kFrameTime); }

    // The generator off until the gate's pending reopenings have come.
    void Quiet()
    {
        // The flag is written directly and not sent as an event, so the generator is off from the
        // first of the frames that follow.
        InMain(oGame, [&](MainAI& ai) { ai.bStartGenerating(false); });
        // Six frames are 0.2 s, twice the tenth of a second after which a placement reopens the
        // gate. This counts on the normal frame time being set.
        oGame.RunFrames(6);
    }

    // The level clock that the next frame's generator reads as fClock, the
    // gate open, nothing of an earlier placement still on its way.
    void ClockBeforeFrame(float fClock, float fFrame = kFrameTime)
    {
        // Comes before the clock is written, because the clock moves on during these frames.
        Quiet();
        InMain(oGame,
               [&](MainAI& ai)
               {
                   // The frame adds its own time before the generator reads the clock. For a
                   // reading of 0.05 the clock is set to 0.0167, and the frame's 0.0333 brings it
                   // to 0.05.
                   ai.nLevelTime(fClock - fFrame);
                   ai.bGenerateLevelObject(true);
                   ai.bStartGenerating(true);
               });
    }

    // The pieces the next frames lay.
    std::vector<TrackPiece> Frames(int n)
    {
        // A new recorder for each call, so pieces laid by earlier frames aren't among those
        // returned.
        TrackRecord oTrack(oGame, kFrameTime);
        oTrack.Run(n);
        return oTrack.Pieces();
    }

    // Turns pieces into words that a table of cases can name. Two pieces in one frame read "piece
    // piece" and so fail a case that expects one; whatever isn't a barrier counts as a piece.
    std::string Kind(const std::vector<TrackPiece>& a)
    {
        std::string s;
        for (const TrackPiece& p : a) s += (s.empty() ? "" : " ") + std::string(IsBarrier(p.sModel) ? "barrier" : "piece");
        return s.empty() ? "none" : s;
    }

    GameHarness oGame;
};

} // namespace

// Shows which tenths are slots, that a slot is used once, what happens when the clock passes 10,
// and when the gate opens again.
TEST_F(RideTrackGeneratorSlots, EachSlotPlacesOnePieceOnlyAtItsTenths)
{
    struct Case
    {
        float fClock; // as the generator reads it
        const char* pExpected;
    };
    // The readings lie in the middle of their tenths, so that rounding in the clock's sum can't
    // push one into the neighbouring slot. They show barriers at the start of even seconds and
    // collectibles at even tenths, with odd tenths and the start of odd seconds empty.
    const Case aCases[] = {
        {0.05f, "barrier"}, {0.25f, "piece"}, {0.35f, "none"}, {1.05f, "none"}, {1.25f, "piece"},
        {2.05f, "barrier"}, {3.45f, "piece"}, {3.55f, "none"}, {4.05f, "barrier"}, {5.05f, "none"},
        {7.05f, "none"},    {8.05f, "barrier"}, {8.65f, "piece"}, {9.05f, "none"}, {9.85f, "piece"},
        {9.95f, "none"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fClock);
        ClockBeforeFrame(c.fClock);
        // For 0.25 the first frame places the piece, and the next reads 0.283, still within the
        // same tenth.
        EXPECT_EQ(c.pExpected, Kind(Frames(1)));
        // The rest of the tenth finds the gate closed (or no slot).
        EXPECT_EQ("none", Kind(Frames(1)));
    }

    // The clock passing 10 starts again from 0, whose tenth is a barrier's.
    ClockBeforeFrame(9.99f + kFrameTime);
    // The clock was set to 9.99, and the frame takes it to about 10.02.
    EXPECT_EQ("barrier", Kind(Frames(1)));
    // Exactly 0: the clock is set back, and the 0.02 s beyond 10 is not carried over.
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nLevelTime"));

    // The gate opens a tenth of a second after a placement: the next slot's
    // piece comes.
    ClockBeforeFrame(1.25f);
    EXPECT_EQ("piece", Kind(Frames(1)));
    // Closed by the placement itself; otherwise the remaining frames of the tenth would each lay
    // another piece.
    EXPECT_FALSE(oGame.Boolean("MainAI", "bGenerateLevelObject"));
    // Six frames take the clock from 1.25 to 1.45. The gate opens at about 1.35, when the slot at
    // 1.2 is over, so the single piece is that of 1.4.
    EXPECT_EQ("piece", Kind(Frames(6))) << "1.4 after 1.2";
}

TEST_F(RideTrackGeneratorSlots, ASlotPassedWithinOneLongFrameIsTakenInTheNext)
{
    // A hitch gives one frame of up to the game's longest frame time; here
    // the longest allowed is raised so that a frame can span a whole slot.
    oGame.GetGame()->SetMaxFrameTime(0.5f);
    // Here the clock's start and the length of the frame are given separately, since what matters
    // is the stretch of time the frame covers.
    struct Case
    {
        float fFrom;
        float fFrame;
        const char* pExpected;
    };
    // The frame ends at the sum of the two numbers. The first ends at 3.53, in a tenth without a
    // slot, so its piece can only come from the slot at 3.4 passed on the way. The last ends at
    // 5.30 with two tenths passed and still gives one piece.
    const Case aCases[] = {
        {3.38f, 0.15f, "piece"},   // 3.4 passed, 3.5 is no slot
        {3.95f, 0.15f, "barrier"}, // 4.0 passed
        {3.52f, 0.15f, "piece"},   // 3.6 read as it is
        {0.82f, 0.15f, "none"},    // 0.9 is no slot
        {5.05f, 0.25f, "piece"},   // 5.1 and 5.2 passed: the latest slot, 5.2
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fFrom);
        // Runs at the normal frame time, which the end of the previous case has restored.
        Quiet();
        Torvane::EngineCore::Game::SetFixedFrameTime(c.fFrame);
        // Two frames of the new length pass with the generator off, so that the frame measured
        // isn't the first after the change and the slots they pass lay nothing.
        oGame.RunFrames(2);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nLevelTime(c.fFrom);
                   ai.bGenerateLevelObject(true);
                   ai.bStartGenerating(true);
               });
        const std::vector<TrackPiece> a = Frames(1);
        // Proves that the frame really had the length asked for. Were it cut to a shorter maximum,
        // the clock would stop before the slot and the case would test something else.
        EXPECT_NEAR(c.fFrom + c.fFrame, oGame.Number("MainAI", "nLevelTime"), 1e-4f) << "one long frame";
        // Restored before the next round, whose Quiet needs six short frames to outlast the gate.
        Torvane::EngineCore::Game::SetFixedFrameTime(kFrameTime);
        EXPECT_EQ(c.pExpected, Kind(a));
    }
}

namespace
{
// What the generator will draw next after the seed: the roll number n, the
// kind number k and the third number k' (drawn only in a rich Zephron run).
struct Draws
{
    // The order is that of the draws: the roll number comes first, then the kind.
    float n = 0, k = 0, k2 = 0;
    float j = 0, a = 0; // a barrier's kind and roll
};

// Foretells a piece by making the generator's own draws in the same order from the same seed. The
// sequence is left advanced, so a test has to seed again right before the frame that lays the
// piece.
Draws DrawsAfter(GameHarness& oGame, int iSeed)
{
    Draws d;
    InMain(oGame,
           [&](MainAI&)
           {
               // Rounding a number between 1 and 10 makes the ends half as likely as the rest: 1
               // and 10 come with 1/18 each, 2 to 9 with 1/9 each. The shares tested further down
               // follow from this.
               auto Draw = [] { return QelX::math.roundToNearestInteger(QelX::math.random(1, 10)).GetNumberValue(); };
               QelX::math.resetRandomSeed(iSeed);
               d.n = Draw();
               d.k = Draw();
               d.k2 = Draw();
               // Seeded a second time because a barrier starts from the same point of the sequence
               // as a collectible does, but draws from other ranges.
               QelX::math.resetRandomSeed(iSeed);
               // Rounded like the numbers above: 1 and 5 come with 1/8 each, 2, 3 and 4 with 1/4
               // each.
               d.j = QelX::math.roundToNearestInteger(QelX::math.random(1, 5)).GetNumberValue();
               // Left unrounded, as a barrier may stand at any angle.
               d.a = QelX::math.random(0, 360).GetNumberValue();
           });
    return d;
}

// Asks the engine through its native slot, as the name is needed for handles and not for engine
// objects. A result without a string becomes an empty name, so a comparison fails without reading
// a null pointer.
std::string ModelName(const AIVariable& h)
{
    AIVariable r;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_getModelName, 1, &h, &r);
    return r.GetStringValue() ? r.GetStringValue() : "";
}
} // namespace

// For each case a seed is searched whose draws give the wanted kind, and the piece laid from that
// seed is checked for its model, roll, place, tag, counters and table.
TEST_F(RideTrackGeneratorSlots, ACollectibleIsTheModelOfItsDrawsAtItsDrawnRoll)
{
    struct Case
    {
        const char* pName;
        bool bZephron;
        float fCoins;
        // A count of 9 makes the next piece the tenth of its cycle, a count of 4 the fifth.
        float fBefore; // nBlitzObjects before the piece
        float fBlitzTime;
        float fKind; // the k (k' when rich) the case needs; 0: any
        const char* pModel;
    };
    // The pairs stand on either side of a limit: 44.9 and 45 s, 900 and 901 coins, k 5 and k 6.
    // From 45 s a tenth piece is a time bonus up to k 5, and from 60 s up to k 2.
    const Case aCases[] = {
        {"a first piece", false, 0, 0, 10, 0, "diamondBLUE"},
        {"the cycle starts again after ten", false, 0, 10, 10, 0, "diamondBLUE"},
        {"a tenth piece early on", false, 0, 9, 44.9f, 10, "BlitzCollectTime"},
        {"a tenth piece at 45 s, k 5", false, 0, 9, 45, 5, "BlitzCollectTime"},
        {"a tenth piece at 45 s, k 6", false, 0, 9, 45, 6, "diamondBLUE"},
        {"a tenth piece at 60 s, k 2", false, 0, 9, 60, 2, "BlitzCollectTime"},
        {"a tenth piece at 60 s, k 3", false, 0, 9, 60, 3, "diamondBLUE"},
        {"Zephron, k 6", true, 0, 0, 70, 6, "diamondRED"},
        {"Zephron, k 7", true, 0, 3, 70, 7, "diamondGREEN"},
        {"Zephron, k 9", true, 0, 8, 70, 9, "diamondYELLOW"},
        {"Zephron fifth, k 5", true, 0, 4, 70, 5, "BlitzCollectCoin"},
        {"Zephron fifth, k 6", true, 0, 4, 70, 6, "BlitzCollectX"},
        {"Zephron tenth at 50 s, k 6", true, 0, 9, 50, 6, "diamondYELLOW"},
        {"Zephron tenth at 50 s, k 5", true, 0, 9, 50, 5, "BlitzCollectTime"},
        {"rich Zephron fifth, k' 5", true, 901, 4, 70, 5, "diamondYELLOW"},
        {"rich Zephron fifth, k' 6", true, 901, 4, 70, 6, "BlitzCollectX"},
        {"rich Zephron, k' 8", true, 901, 1, 70, 8, "diamondGREEN"},
        {"Zephron with 900 coins, k 5", true, 900, 4, 70, 5, "BlitzCollectCoin"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        // Strictly more than 900, so the case with exactly 900 coins still goes by the second
        // draw, k.
        const bool bRich = c.bZephron && c.fCoins > 900;
        int iSeed = 1;
        // Seeds are tried in turn from 1 until the deciding draw fits. The rarest kind, 10, comes
        // once in 18 seeds on average, so the limit of 2000 leaves ample room.
        Draws d = DrawsAfter(oGame, iSeed);
        while (c.fKind != 0 && (bRich ? d.k2 : d.k) != c.fKind && iSeed < 2000) d = DrawsAfter(oGame, ++iSeed);
        // Stops the test if the search ran out of seeds. With kind 0 it compares the draw with
        // itself and so passes.
        ASSERT_EQ(c.fKind == 0 ? (bRich ? d.k2 : d.k) : c.fKind, bRich ? d.k2 : d.k);

        // Set once the gate is open, as the run's clock moves on meanwhile.
        float fTag = 0;
        // A reading of 3.45 lies in a collectible's slot, so the next frame lays exactly one
        // piece.
        ClockBeforeFrame(3.45f);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.bMaxiumSpeed(c.bZephron);
                   ai.nZephronModeCoins(c.fCoins);
                   ai.nBlitzObjects(c.fBefore);
                   ai.nBlitztime(c.fBlitzTime);
                   // Read before the frame, as the piece takes this number for its tag and the
                   // counter then moves on.
                   fTag = ai.nDummyTag().GetNumberValue();
                   // Last before the frame, so that the piece's first draw is the first number of
                   // the seed.
                   QelX::math.resetRandomSeed(iSeed);
               });
        const std::vector<TrackPiece> a = Frames(1);
        ASSERT_EQ(1u, a.size());
        const TrackPiece& p = a[0];
        EXPECT_EQ(c.pModel, p.sModel);
        const bool bSpecial = p.sModel == "BlitzCollectTime" || p.sModel == "BlitzCollectCoin" ||
                              p.sModel == "BlitzCollectX";
        // Roll number 2 gives 30 x 2 + 15 = 75 and 10 gives 315. By the same formula 1 would give
        // 45, the roll of the special pieces, so it gives 15 instead.
        const double fRoll = bSpecial ? 45.0 : d.n == 1 ? 15.0 : 30.0 * d.n + 15.0;
        EXPECT_NEAR(fRoll, p.fRoll, 0.01) << "roll number " << d.n;
        EXPECT_LT(p.fTilt, 0.01);
        EXPECT_NEAR(4.0, p.fOffAxis, 0.01);
        char aTag[32];
        // The counter is a float; %g prints 3 as "3" without decimals, as it stands in the tag.
        std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)fTag);
        EXPECT_EQ(aTag, p.sTag);
        EXPECT_EQ(fTag + 1, oGame.Number("MainAI", "nDummyTag"));
        // A count of 10 is a finished cycle, so the piece after it is number 1 and not 11.
        EXPECT_EQ(c.fBefore >= 10 ? 1 : c.fBefore + 1, oGame.Number("MainAI", "nBlitzObjects"));
        InMain(oGame,
               [&](MainAI& ai)
               {
                   // The newest entry of the table of the current mode must be this piece; in the
                   // wrong table it would count towards the other limit.
                   const AIVariable h = QelX::table.getLast(c.bZephron ? ai.tZephronModeObj() : ai.tLevelObjects());
                   EXPECT_EQ(c.pModel, ModelName(h)) << "kept in the table of its mode";
                   // The eight kinds, with 6 as the last, are what CreateCollectableTable puts in
                   // for this mode; laying a piece doesn't use them up.
                   EXPECT_EQ(8.0f, QelX::table.getSize(ai.aCollectTable()).GetNumberValue());
                   EXPECT_EQ(6.0f, QelX::table.getLast(ai.aCollectTable()).GetNumberValue());
               });
        // Takes the clock from 3.45 to about 3.58, past the gate's reopening but short of the slot
        // at 3.6.
        oGame.RunFrames(4);
    }
}

// Besides the model and the roll, follows the two handles to the newest obstacle and the one
// before it: each barrier is tagged after its check, so that the next case can recognise it as the
// previous one.
TEST_F(RideTrackGeneratorSlots, ABarrierIsTheModelOfItsDrawStandingOnTheAxisAtItsDrawnRoll)
{
    // Indexed by the draw, which runs from 1 to 5, so entry 0 is never reached. Draws 2 and 5 both
    // give barrier2.
    const char* const aModels[] = {"", "barrier1", "barrier2", "barrier3", "barrier0", "barrier2"};
    struct Case
    {
        int iSeed;
        bool bZephron;
        float fUvOffset;
    };
    // Several texture offsets outside the Zephron mode, and one case in it with the same 0.25 as
    // the first, to show that the mode overrides the variable.
    const Case aCases[] = {{1, false, 0.25f}, {2, true, 0.25f}, {3, false, 0.5f}, {4, false, 0}};
    // No barrier has been tagged before the first case, so the camera path's object, which can be
    // found by its tag, stands in as the previous obstacle.
    std::string sPreviousTag = "cam_helper";
    int iCase = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iSeed);
        const Draws d = DrawsAfter(oGame, c.iSeed);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.bMaxiumSpeed(c.bZephron);
                   ai.nUvOffset(c.fUvOffset);
               });
        ClockBeforeFrame(4.05f);
        // The newest obstacle as the frame starts is the one tagged last,
        // whatever the frames since laid.
        InMain(oGame,
               [&](MainAI& ai)
               {
                   // Seeded after ClockBeforeFrame, since the frames run in there may draw numbers
                   // themselves.
                   QelX::math.resetRandomSeed(c.iSeed);
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   ai.hLevelObstacle(QelX::scene.getTaggedObject(hScene, sPreviousTag.c_str()));
               });
        const std::vector<TrackPiece> a = Frames(1);
        ASSERT_EQ(1u, a.size());
        EXPECT_EQ(aModels[(int)d.j], a[0].sModel) << "kind " << d.j;
        // Within 0.01 of the fractional draw: a roll rounded to whole degrees would fail for
        // nearly every draw.
        EXPECT_NEAR(d.a, a[0].fRoll, 0.01) << "the roll is the draw, not rounded";
        EXPECT_LT(a[0].fTilt, 0.01);
        EXPECT_LT(a[0].fOffAxis, 0.01);
        EXPECT_EQ("", a[0].sTag);
        char aTag[16];
        std::snprintf(aTag, sizeof(aTag), "b%d", iCase++);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const AIVariable hScene = QelX::application.getCurrentUserScene();
                   const AIVariable h = ai.hLevelObstacle();
                   EXPECT_EQ(a[0].sModel, ModelName(h)) << "the newest obstacle";
                   const AIVariable o = ai.hLevelObstacle2();
                   const AIVariable sTag = QelX::scene.getObjectTag(hScene, o);
                   // A missing tag is turned into an empty string, because EXPECT_STREQ tells null
                   // and empty apart.
                   EXPECT_STREQ(sPreviousTag.c_str(), sTag.GetStringValue() ? sTag.GetStringValue() : "")
                       << "the one before it";
                   // Tagged here by the test, as the generator leaves barriers untagged; the check
                   // below then finds it at the end of the level's table.
                   QelX::scene.setRuntimeObjectTag(hScene, h, aTag);
                   const AIVariable sLast = QelX::scene.getObjectTag(hScene, QelX::table.getLast(ai.tLevelObjects()));
                   EXPECT_STREQ(aTag, sLast.GetStringValue() ? sLast.GetStringValue() : "") << "kept as the level's newest";
                   AIVariable aArguments[2] = {h, AIVariable(0.0f)};
                   AIVariable aUv[2];
                   QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::shape_getMeshSubsetMaterialEffectMap1AdditionalUVOffset,
                                           2, aArguments, aUv);
                   // The first case shows its own 0.25 and the Zephron case 0.95 although
                   // nUvOffset is 0.25 there as well. The second coordinate depends on the mode
                   // alone.
                   EXPECT_EQ(c.bZephron ? 0.95f : c.fUvOffset, aUv[0].GetNumberValue());
                   EXPECT_EQ(c.bZephron ? 1.0f : 0.9f, aUv[1].GetNumberValue());
               });
        // Copied into a string, because the character buffer ends with this round of the loop.
        sPreviousTag = aTag;
        oGame.RunFrames(4);
    }
}

TEST_F(RideTrackGeneratorSlots, AClosedGatePlacesNothingAndChecksNothing)
{
    // Thirty objects: the level's limit, so that a size check trims one.
    InMain(oGame,
           [](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               // Fills up from whatever the run has already laid, so that the table stands exactly
               // at 30.
               while (QelX::table.getSize(ai.tLevelObjects()).GetNumberValue() < 30)
                   QelX::table.add(ai.tLevelObjects(), QelX::scene.createRuntimeObject(hScene, "diamondBLUE"));
           });
    auto Size = [&]
    {
        float f = 0;
        InMain(oGame, [&](MainAI& ai) { f = QelX::table.getSize(ai.tLevelObjects()).GetNumberValue(); });
        return f;
    };
    // GenerateLevel is called directly here, so the clock is read as it is set, with no frame time
    // to take off beforehand.
    struct Case
    {
        float fClock;
        bool bGate;
        const char* pExpected;
        float fSize;
    };
    // The order matters: the last case trims an object, and the ones before it expect the full 30.
    const Case aCases[] = {
        {4.05f, false, "none", 30}, // a barrier's slot: nothing, not even the check
        {3.45f, false, "none", 30}, // a collectible's slot
        {3.55f, false, "none", 30}, // no slot
        {3.55f, true, "none", 29},  // no slot, gate open: the checks trim
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fClock);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.nLevelTime(c.fClock);
                   ai.bGenerateLevelObject(c.bGate);
                   ai.GenerateLevel();
               });
        EXPECT_EQ(c.fSize, Size());
    }
}

//------------------------------------------------------------------------------
// Shares over many cycles
//------------------------------------------------------------------------------
TEST_F(RideTrackGeneratorSlots, ModelsComeInTheirSharesOverTenThousandCycles)
{
    // The frames run between the batches must not lay pieces of their own, which would use up
    // draws and shift the counts.
    InMain(oGame, [](MainAI& ai) { ai.bStartGenerating(false); });
    const int kCycles = 10000;
    // Every piece of a band is made by one call in the slot, the gate open,
    // the cycle at the band's position.
    auto Shares = [&](bool bBarrier, bool bZephron, float fCoins, float fBefore, float fBlitzTime)
    {
        // Holds each model's share and not its count, so it can be compared with the expected
        // fractions directly.
        std::map<std::string, double> oCount;
        // Seeded anew for each band, so that a band's result doesn't depend on the bands before
        // it.
        InMain(oGame, [](MainAI&) { QelX::math.resetRandomSeed(1); });
        for (int iDone = 0; iDone < kCycles;)
        {
            InMain(oGame,
                   [&](MainAI& ai)
                   {
                       const AIVariable hScene = QelX::application.getCurrentUserScene();
                       ai.bMaxiumSpeed(bZephron);
                       ai.nZephronModeCoins(fCoins);
                       ai.nBlitztime(fBlitzTime);
                       // 40 batches of 250, with a frame after each, so that the engine gets to
                       // clear away trimmed objects and they don't pile up over 10000 pieces.
                       for (int i = 0; i < 250 && iDone < kCycles; i++, iDone++)
                       {
                           // Set again for each piece, because the placement moves the counter on
                           // and closes the gate. Without this the band would change after one
                           // piece, and no second one would come.
                           ai.nBlitzObjects(fBefore);
                           ai.bGenerateLevelObject(true);
                           ai.nLevelTime(bBarrier ? 4.05f : 3.45f);
                           ai.GenerateLevel();
                           AIVariable h;
                           if (bBarrier)
                               h = ai.hLevelObstacle();
                           else
                           {
                               char aTag[32];
                               // The counter already stands at the next tag, so the piece just
                               // laid has the number before it.
                               std::snprintf(aTag, sizeof(aTag), "dummy%g",
                                             (double)ai.nDummyTag().GetNumberValue() - 1);
                               h = QelX::scene.getTaggedObject(hScene, aTag);
                           }
                           oCount[ModelName(h)] += 1.0 / kCycles;
                       }
                   });
            oGame.RunFrames(1);
        }
        return oCount;
    };
    struct Case
    {
        const char* pName;
        bool bBarrier, bZephron;
        float fCoins, fBefore, fBlitzTime;
        std::map<std::string, double> oShares;
    };
    // The fractions follow from the rounded draws. barrier2 has draws 2 and 5: 1/4 + 1/8 = 0.375.
    // Red has k 1 to 6: 1/18 + 5/9 = 11/18; green has 7 and 8: 2/9; yellow has 9 and 10: 1/9 +
    // 1/18 = 1/6. A limit of k 5 gives 1/18 + 4/9 = 1/2, a limit of k 2 gives 1/6.
    const Case aCases[] = {
        {"barriers", true, false, 0, 0, 0,
         {{"barrier0", 0.25}, {"barrier1", 0.125}, {"barrier2", 0.375}, {"barrier3", 0.25}}},
        {"a tenth piece before 45 s", false, false, 0, 9, 30, {{"BlitzCollectTime", 1.0}}},
        {"a tenth piece from 45 s to 60 s", false, false, 0, 9, 50,
         {{"BlitzCollectTime", 0.5}, {"diamondBLUE", 0.5}}},
        {"a tenth piece from 60 s", false, false, 0, 9, 60,
         {{"BlitzCollectTime", 1.0 / 6}, {"diamondBLUE", 5.0 / 6}}},
        {"Zephron", false, true, 0, 0, 70,
         {{"diamondRED", 11.0 / 18}, {"diamondGREEN", 2.0 / 9}, {"diamondYELLOW", 1.0 / 6}}},
        {"Zephron, a fifth piece", false, true, 0, 4, 70, {{"BlitzCollectCoin", 0.5}, {"BlitzCollectX", 0.5}}},
        {"Zephron rich in coins, a fifth piece", false, true, 901, 4, 70,
         {{"diamondYELLOW", 0.5}, {"BlitzCollectX", 0.5}}},
        {"Zephron, a tenth piece from 45 s to 60 s", false, true, 0, 9, 45,
         {{"BlitzCollectTime", 0.5}, {"diamondYELLOW", 0.5}}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        const std::map<std::string, double> oCount = Shares(c.bBarrier, c.bZephron, c.fCoins, c.fBefore, c.fBlitzTime);
        // Catches a model that shouldn't come at all; the loop after it would not see it, as it
        // goes through the expected models alone.
        for (const auto& o : oCount)
            EXPECT_TRUE(c.oShares.count(o.first)) << o.first << " comes " << o.second;
        for (const auto& o : c.oShares)
        {
            const auto it = oCount.find(o.first);
            // A model that never came counts as 0. For a share of one half, 10000 draws scatter by
            // about 0.005, so 0.01 is about twice that; the fixed seed keeps the outcome the same
            // from run to run.
            EXPECT_NEAR(o.second, it == oCount.end() ? 0.0 : it->second, 0.01) << o.first;
        }
    }
}

//------------------------------------------------------------------------------
// The level set-up and its start chain
//------------------------------------------------------------------------------
namespace
{

// A copy of what the tests compare, taken at one moment, so that it stays readable after the
// object itself has been replaced.
struct SpeedSensor
{
    bool bThere = false;
    std::string sModel;
    int iSensors = 0;
    // The value that remains when the object has no sensor; it can't be mistaken for the expected
    // 20.
    int iID = -1;
    bool bBox = false;
    Torvane::EngineCore::Vector3 vSize;
    Torvane::EngineCore::Vector3 vCenter;
    Torvane::EngineCore::Vector3 vWhere;
};

// Stops at the first thing that is missing, be it the object, its sensor attributes or a first
// sensor, and leaves the remaining fields at their defaults. A test therefore fails on a
// comparison and not on a null pointer.
SpeedSensor ReadSpeedSensor(GameHarness& oGame, const char* pTag)
{
    using namespace Torvane::EngineCore;
    SpeedSensor o;
    const Object* p = oGame.TaggedObject(pTag);
    if (!p) return o;
    o.bThere = true;
    o.sModel = p->GetModel() ? p->GetModel()->GetName().GetBuffer() : "";
    o.vWhere = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    // The cast relies on the type asked for: the attributes under kTypeSensor are sensor
    // attributes, or null if the object has none.
    const auto* s = static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
    if (!s) return o;
    o.iSensors = (int)s->GetSensorCount();
    if (!o.iSensors) return o;
    // Index 0 may be read only after the count has been found not to be zero.
    o.iID = s->GetSensorIDAt(0);
    o.bBox = s->GetSensorShapeTypeAt(0) == kObjectSensorShapeTypeBox;
    const Box b = s->GetSensorLocalBoxAt(0);
    // The box is in the object's own space, so its centre is an offset from the object and its
    // size doesn't change with the object's place or turn.
    o.vSize = b.oMax - b.oMin;
    o.vCenter = b.GetCenter();
    return o;
}

// Runtime objects of the user's scene that carry a sensor of the ID.
int ObjectsWithSensorID(GameHarness& oGame, int iID)
{
    using namespace Torvane::EngineCore;
    int n = 0;
    Scene* pScene = oGame.UserScene();
    for (uint32 i = 0; pScene && i < pScene->GetObjectCount(); i++)
    {
        const Object* p = pScene->GetObjectAt(i);
        // Objects already marked for destruction are still in the scene's list. Counting them
        // would make a replaced sensor look like a leftover one.
        if (!p || !p->IsRuntime() || p->IsBeingDestroyed()) continue;
        const auto* s = static_cast<const ObjectSensorAttributes*>(p->GetAttributes(Object::kTypeSensor));
        // Adds one for each matching sensor, so an object with two of them would count twice.
        for (uint32 j = 0; s && j < s->GetSensorCount(); j++) n += s->GetSensorIDAt(j) == iID;
    }
    return n;
}

float Distance(const Torvane::EngineCore::Vector3& a, const Torvane::EngineCore::Vector3& b)
{
    const Torvane::EngineCore::Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

Torvane::EngineCore::Vector3 CameraPath(GameHarness& oGame)
{
    const Torvane::EngineCore::Object* p = oGame.TaggedObject("cam_helper");
    // The origin is returned when the object is missing, and the distance checks then show the
    // failure.
    return p ? p->GetTransform().GetTranslation(Torvane::EngineCore::Transform::kSpaceGlobal)
             : Torvane::EngineCore::Vector3(0, 0, 0);
}

// Stops at the main menu, as each test enters the run in the game mode it needs.
class RideTrackGeneratorLevel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameHarness::Options o;
        o.fFrameTime = kFrameTime;
        ASSERT_TRUE(StartInTheMainMenu(oGame, o));
    }
    GameHarness oGame;
};

} // namespace

// Follows the set-up step by step: the counters reset and the first sensor at once, the camera
// path turned, the second sensor, then the event that the level is ready. It then repeats the
// set-up and sends steps that don't exist.
TEST_F(RideTrackGeneratorLevel, TheStartChainLaysTwoSpeedSensorsAndThenTheLevelIsReady)
{
    EnterRun(oGame, "stage5", "distance", 0);
    InMain(oGame,
           [](MainAI& ai)
           {
               // The camera path must be moved by the chain alone; a running ride would shift the
               // places that are compared.
               ai.bMoveCamera(false);
               // The counters get values other than those the set-up gives them, so that a reset
               // left out would show.
               ai.nRedDiamonds(7);
               ai.nBlueDiamonds(7);
               ai.nGreenDiamonds(7);
               ai.nYellowDiamonds(7);
               ai.nSongMines(7);
               ai.nDummyTag(12);
           });
    // Taken before the set-up, so that the difference at the end is exactly what the chain has
    // added.
    const size_t iObjects = oGame.UserScene()->GetObjectCount();
    oGame.ClearEvents();
    oGame.SendEvent("MainAI", "onCreateLevel");
    // Where the camera path stands for the handlers of the frame that sets
    // the level up.
    Torvane::EngineCore::Vector3 vStart = CameraPath(oGame);
    // Keeps the path's place from the last check before the flag appears. Once the flag is seen
    // the function returns without reading the place again, as the set-up may have moved the path
    // by then.
    ASSERT_TRUE(oGame.RunUntil(
        [&]
        {
            if (oGame.Boolean("MainAI", "bCreateObstacles")) return true;
            vStart = CameraPath(oGame);
            return false;
        },
        4));
    // The frame from which the chain's 0.3 s are counted.
    const int iStart = oGame.Frame();
    EXPECT_TRUE(oGame.Boolean("MainAI", "bCreateObstacles"));
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nCamPos"));
    for (const char* p : {"nRedDiamonds", "nBlueDiamonds", "nGreenDiamonds", "nYellowDiamonds", "nSongMines"})
        EXPECT_EQ(1.0f, oGame.Number("MainAI", p)) << p;
    EXPECT_EQ(0.0f, oGame.Number("MainAI", "nDummyTag"));

    const SpeedSensor a = ReadSpeedSensor(oGame, "speedSensor1");
    ASSERT_TRUE(a.bThere);
    EXPECT_EQ("dummy", a.sModel);
    EXPECT_EQ(1, a.iSensors);
    EXPECT_EQ(20, a.iID);
    EXPECT_TRUE(a.bBox);
    EXPECT_NEAR(20.0f, a.vSize.x, 1e-4f);
    EXPECT_NEAR(20.0f, a.vSize.y, 1e-4f);
    EXPECT_NEAR(2.0f, a.vSize.z, 1e-4f);
    EXPECT_NEAR(0.0f, Distance(a.vCenter, Torvane::EngineCore::Vector3(0, 0, 0)), 1e-4f);
    EXPECT_NEAR(0.0f, Distance(a.vWhere, vStart), 1e-3f) << "on the camera path where it starts";
    // The first sensor is laid by the set-up itself, the second by a later step of the chain.
    EXPECT_FALSE(ReadSpeedSensor(oGame, "speedSensor2").bThere);

    // Step 2 after 0.1 s turns the camera path to key frame 200, step 3 a
    // tenth later lays the second sensor there, and the level is ready a
    // tenth after that.
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Number("MainAI", "nCamPos") == 200.0f; }, 10));
    ASSERT_TRUE(oGame.RunUntil([&] { return ReadSpeedSensor(oGame, "speedSensor2").bThere; }, 10));
    const SpeedSensor b = ReadSpeedSensor(oGame, "speedSensor2");
    EXPECT_EQ(20, b.iID);
    // Shows that the path had already turned when the second sensor was laid; otherwise both would
    // stand in the same place.
    EXPECT_GT(Distance(a.vWhere, b.vWhere), 1.0f) << "further down the path";
    EXPECT_TRUE(oGame.EventsOf("onLevelCreated").empty());
    ASSERT_TRUE(oGame.RunUntil([&] { return !oGame.EventsOf("onLevelCreated").empty(); }, 10));
    // 0.3 s at 30 frames a second are 9 frames; the 2 allow for steps that fall on the frame after
    // their delay.
    EXPECT_NEAR(9, oGame.EventsOf("onLevelCreated")[0].iFrame - iStart, 2) << "0.3 s after the set-up";
    EXPECT_EQ(0u, oGame.EventsOf("onLevelCreated")[0].aArguments.size());
    EXPECT_EQ(iObjects + 2, oGame.UserScene()->GetObjectCount()) << "no pools outside the song mode";
    EXPECT_EQ(2, ObjectsWithSensorID(oGame, 20));

    // The level set up again in the same scene replaces its sensors.
    oGame.SendEvent("MainAI", "onCreateLevel");
    // Fifteen frames are 0.5 s, enough for the whole chain to run once more.
    oGame.RunFrames(15);
    // Two in total, since the events haven't been cleared after the first set-up.
    EXPECT_EQ(2u, oGame.EventsOf("onLevelCreated").size());
    EXPECT_EQ(2, ObjectsWithSensorID(oGame, 20));

    // Any other step does nothing.
    const float fCamPos = oGame.Number("MainAI", "nCamPos");
    const size_t iNow = oGame.UserScene()->GetObjectCount();
    // Numbers below, above and between the real steps; 1.5 must not be rounded to step 2.
    for (float s : {0.0f, 4.0f, 1.5f})
    {
        oGame.SendEvent("MainAI", "onCreateObstacles", {s});
        oGame.RunFrames(5);
    }
    // A text that merely begins with a step's number, and after it no argument at all: neither may
    // start a step.
    oGame.SendEvent("MainAI", "onCreateObstacles", {"2x"});
    oGame.SendEvent("MainAI", "onCreateObstacles");
    oGame.RunFrames(5);
    EXPECT_EQ(fCamPos, oGame.Number("MainAI", "nCamPos"));
    EXPECT_EQ(iNow, oGame.UserScene()->GetObjectCount());
    // Still the two from before: none of these calls went on to the end of the chain.
    EXPECT_EQ(2u, oGame.EventsOf("onLevelCreated").size());
}

// The pools are found by tag, checked for model and visibility, and then compared with the level's
// table, whose order must be that in which they were made.
TEST_F(RideTrackGeneratorLevel, TheSongModeGetsItsSixHiddenPoolsOfThirtyOne)
{
    EnterRun(oGame, "stage5", "songmode", 0);
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.bMoveCamera(false);
               // Emptied so that the first pool begins at index 0 and the table holds nothing but
               // the pools afterwards.
               QelX::table.empty(ai.tLevelObjects());
           });
    oGame.SendEvent("MainAI", "onCreateLevel");
    oGame.RunFrames(1);
    struct Pool
    {
        const char* pPrefix;
        const char* pModel;
    };
    // The order of the rows is part of the test, as the tags collected from them are compared with
    // the table index by index.
    const Pool aPools[] = {{"blue", "diamondBLUE"},     {"red", "diamondRED"}, {"green", "diamondGREEN"},
                           {"yellow", "diamondYELLOW"}, {"mine", "RedStar"},   {"hoploop", "hoploop"}};
    std::vector<std::string> aTags;
    for (const Pool& o : aPools)
        for (int i = 0; i <= 30; i++)
        {
            aTags.push_back(o.pPrefix + std::to_string(i));
            const Torvane::EngineCore::Object* p = oGame.TaggedObject(aTags.back().c_str());
            ASSERT_NE(nullptr, p) << aTags.back();
            EXPECT_EQ(o.pModel, std::string(p->GetModel() ? p->GetModel()->GetName().GetBuffer() : ""));
            EXPECT_FALSE(p->IsVisible()) << aTags.back();
        }
    // Oldest first in the level's table, in the order of the pools.
    InMain(oGame,
           [&](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               // Six pools of 31, numbered 0 to 30, make 186. A failed assertion leaves just this
               // function, which keeps the loop from reading past the end of a shorter table.
               ASSERT_EQ(186.0f, QelX::table.getSize(ai.tLevelObjects()).GetNumberValue());
               for (size_t i = 0; i < aTags.size(); i++)
               {
                   const AIVariable s = QelX::scene.getObjectTag(hScene, QelX::table.getAt(ai.tLevelObjects(), (float)i));
                   EXPECT_STREQ(aTags[i].c_str(), s.GetStringValue() ? s.GetStringValue() : "") << i;
               }
           });
}

TEST_F(RideTrackGeneratorLevel, TheCollectTablesAreRebuiltForTheModeEachTime)
{
    EnterRun(oGame, "stage5", "distance", 0);
    struct Case
    {
        const char* pMode;
        std::vector<float> aKinds;
    };
    // The distance mode comes twice, at the end after modes that leave the kinds empty, so that
    // both a table left unfilled and one filled twice would show.
    const Case aCases[] = {{"distance", {5, 6, 5, 6, 6, 5, 6, 6}}, {"classic", {}}, {"songmode", {}},
                           {"distance", {5, 6, 5, 6, 6, 5, 6, 6}}};
    std::vector<float> aFirstOrder;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pMode);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.sGameMode(c.pMode);
                   // A stray entry that must be gone afterwards; if the table weren't emptied, the
                   // 9 would turn up among the kinds, even in the modes that expect none.
                   QelX::table.add(ai.aCollectTable(), 9);
                   QelX::math.resetRandomSeed(5);
                   ai.CreateCollectableTable();
                   // The shuffle drew ten numbers from the one generator.
                   const float fNext = QelX::math.random(0, 1).GetNumberValue();
                   // The same seed with ten numbers skipped must lead to the same eleventh number.
                   // A shuffle with more or fewer draws would shift everything laid after it for a
                   // given seed.
                   QelX::math.resetRandomSeed(5);
                   for (int i = 0; i < 10; i++) QelX::math.random(0, 1);
                   EXPECT_EQ(QelX::math.random(0, 1).GetNumberValue(), fNext);

                   std::vector<float> aKinds, aRolls;
                   for (float i = 0; i < QelX::table.getSize(ai.aCollectTable()).GetNumberValue(); i++)
                       aKinds.push_back(QelX::table.getAt(ai.aCollectTable(), i).GetNumberValue());
                   EXPECT_EQ(c.aKinds, aKinds);
                   for (float i = 0; i < QelX::table.getSize(ai.aRotationTable()).GetNumberValue(); i++)
                       aRolls.push_back(QelX::table.getAt(ai.aRotationTable(), i).GetNumberValue());
                   ASSERT_EQ(10u, aRolls.size()) << "emptied before it is filled again";
                   // The first case's order becomes the measure for the later ones, whatever their
                   // mode.
                   if (aFirstOrder.empty()) aFirstOrder = aRolls;
                   EXPECT_EQ(aFirstOrder, aRolls) << "the same seed shuffles the same way";
                   // Sorted after the order has been compared, as sorting destroys it. What
                   // remains to be shown is that each number from 1 to 10 is there once.
                   std::sort(aRolls.begin(), aRolls.end());
                   EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), aRolls);
               });
    }
    // An order left unshuffled would pass the checks above, so this one rules it out for the seed
    // used.
    EXPECT_NE((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), aFirstOrder);
}

// Sends each switch by its event name and reads the variable afterwards, then does the same for
// the merge by the event that follows it.
TEST_F(RideTrackGeneratorLevel, TheSwitchesSetWhatTheyName)
{
    EnterRun(oGame, "stage5", "distance", 0);
    InMain(oGame, [](MainAI& ai) { ai.bMoveCamera(false); });
    struct Case
    {
        const char* pHandler;
        std::vector<GameHarness::Value> aArguments;
        const char* pVariable;
        // Set to the opposite of the expected value where a change is expected, so that a handler
        // that does nothing fails. The audio generator's row has false on both sides: it must
        // leave the switch alone.
        bool bBefore, bAfter;
    };
    const Case aCases[] = {
        {"onStartGenerating", {true}, "bStartGenerating", false, true},
        {"onStartGenerating", {false}, "bStartGenerating", true, false},
        {"onStartGenerating", {0}, "bStartGenerating", false, true}, // any value but nil and false
        {"onStartGenerating", {}, "bStartGenerating", true, false},
        {"onStartGeneratingFirstTime", {true}, "bStartGenerating", false, true},
        {"onStartGeneratingFirstTime", {false}, "bStartGenerating", true, false},
        {"onResetGenerate", {}, "bGenerateLevelObject", false, true},
        {"onStartAudioGenerator", {}, "bStartGenerating", false, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pHandler);
        ASSERT_TRUE(oGame.SetVariable("MainAI", c.pVariable, c.bBefore));
        // An empty list means that the event is sent with no argument at all, which
        // onStartGenerating takes like false.
        if (c.aArguments.empty())
            oGame.SendEvent("MainAI", c.pHandler);
        else
            oGame.SendEvent("MainAI", c.pHandler, {c.aArguments[0]});
        oGame.RunFrames(2);
        EXPECT_EQ(c.bAfter, oGame.Boolean("MainAI", c.pVariable));
    }

    // The merge by name: the level's intro follows it.
    oGame.ClearEvents();
    oGame.SendEvent("MainAI", "onCombineElements");
    oGame.RunFrames(2);
    // Exactly one: the events were cleared before the merge, and the intro must not start twice.
    EXPECT_EQ(1u, oGame.EventsOf("onLevelIntro").size());
}
