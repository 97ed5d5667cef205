// The music-driven tracks in the whole program with a fixed clock and seed.
// Classic stages: every step of the stage's tables placed once a pass at its
// time, with its own model, roll and spread on every pass, also at twice the
// frame rate, with a long frame in the middle or a frame a tenth; the walls
// and diamonds each stage and score allow, in their shares; the pieces on
// the tube wall or axis at their roll. Song mode: steps, bass hits and
// flares taken once each, also when a long frame or a bass hit of the same
// tenth holds a step back; the speeds; the colour families' shares; the wall
// cycle; the diamond rings; a long song that keeps the level's objects
// bounded; the level end; the camera's sensors back on after a hit.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "RideSituation.h"
#include "TrackRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <algorithm>
#include <map>
#include <utility>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

const unsigned char kGlobal = 0;
const unsigned char kParent = 1;

void Fill(const AIVariable& hTable, const std::vector<AIVariable>& aValues)
{
    QelX::table.empty(hTable);
    for (const AIVariable& v : aValues) QelX::table.add(hTable, v);
}

std::vector<float> Numbers(const AIVariable& hTable)
{
    std::vector<float> a;
    const float n = QelX::table.getSize(hTable).GetNumberValue();
    for (float i = 0; i < n; i += 1.0f) a.push_back(QelX::table.getAt(hTable, i).GetNumberValue());
    return a;
}

std::string ModelName(const Torvane::EngineCore::Object* p)
{
    return p && p->GetModel() ? std::string(p->GetModel()->GetName().GetBuffer()) : std::string();
}

// The distance of a piece from the object path's position.
float OffPath(const AIVariable& o)
{
    const AIVariable hPath = QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "obj_helper");
    const auto a = QelX::object.getTranslation(o, kGlobal);
    const auto b = QelX::object.getTranslation(hPath, kGlobal);
    float d = 0;
    for (unsigned i = 0; i < 3; ++i) d += std::pow(a[i].GetNumberValue() - b[i].GetNumberValue(), 2.0f);
    return std::sqrt(d);
}

float AngleDifference(float a, float b)
{
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

//------------------------------------------------------------------------------
// Classic stages
//------------------------------------------------------------------------------

struct Step
{
    float fTime;
    float fModel;
    float fRoll;
    float fSpread;
};

// A Classic run of the stage on the given tables, the object path held
// still, the clock at 0 and the generator on.
void StartClassic(GameHarness& oGame, int iStage, const std::vector<Step>& aSteps, float fScore = 0.0f)
{
    char aStage[16];
    std::snprintf(aStage, sizeof(aStage), "stage%d", iStage);
    EnterRun(oGame, aStage, "classic", 0.0f);
    InMain(oGame,
           [&](MainAI& ai)
           {
               std::vector<AIVariable> t, m, r, s;
               for (const Step& o : aSteps)
               {
                   t.push_back(o.fTime);
                   m.push_back(o.fModel);
                   r.push_back(o.fRoll);
                   s.push_back(o.fSpread);
               }
               Fill(ai.tAudioTimeTable(), t);
               Fill(ai.aClassicModel(), m);
               Fill(ai.aClassicRotation(), r);
               Fill(ai.aClassicRandom(), s);
               QelX::table.empty(ai.tLevelObjects());
               ai.nStage(iStage);
               ai.nScore(fScore);
               ai.nAudioTime(0);
               ai.nAudioResetTime(aSteps.empty() ? 0.0f : aSteps.back().fTime);
               ai.bStartGeneratingAudioData(true);
               AwayFromTheShip();
           });
}

// A placed Classic piece: the stage's row it came from (by the count of
// pieces placed, as the model, roll and spread tables turn one row a
// piece), the pass, the clock after its frame, its model and roll.
struct Placed
{
    int iPass;
    int iRow;
    int iTag;
    float fClock;
    std::string sModel;
    float fRoll;
    float fOffAxis;
    bool operator==(const Placed& o) const { return iPass == o.iPass && iRow == o.iRow && sModel == o.sModel; }
};

// Runs the frames, each of the frame time the function gives for the frame
// number, and lists the pieces each frame placed.
std::vector<Placed> RunClassic(GameHarness& oGame, int iFrames, int iRows, const std::function<float(int)>& fFrameTime)
{
    const float fUsual = Torvane::EngineCore::Game::GetFixedFrameTime();
    std::vector<Placed> a;
    int iSeen = (int)oGame.Number("MainAI", "nDummyTag");
    const int iFirst = iSeen;
    TrackRecord oTrack(oGame, fUsual);
    for (int i = 0; i < iFrames; ++i)
    {
        Torvane::EngineCore::Game::SetFixedFrameTime(fFrameTime(i));
        const size_t iPieces = oTrack.Pieces().size();
        oTrack.Run(1);
        const int n = (int)oGame.Number("MainAI", "nDummyTag");
        for (; iSeen < n; ++iSeen)
        {
            char aTag[32];
            std::snprintf(aTag, sizeof(aTag), "dummy%d", iSeen);
            Placed o{(iSeen - iFirst) / iRows, (iSeen - iFirst) % iRows, iSeen, oGame.Number("MainAI", "nAudioTime"),
                     ModelName(oGame.TaggedObject(aTag)), -1.0f, -1.0f};
            for (size_t k = iPieces; k < oTrack.Pieces().size(); ++k)
                if (oTrack.Pieces()[k].sTag == aTag)
                {
                    o.fRoll = (float)oTrack.Pieces()[k].fRoll;
                    o.fOffAxis = (float)oTrack.Pieces()[k].fOffAxis;
                }
            a.push_back(o);
        }
    }
    Torvane::EngineCore::Game::SetFixedFrameTime(fUsual);
    return a;
}

// Six steps, two of them in one tenth; the rolls tell the rows apart.
const std::vector<Step> kStage = {
    {0.5f, 5, 10, 0}, {1.0f, 6, 20, 0}, {1.5f, 10, 30, 0}, {1.5f, 6, 40, 0}, {2.2f, 5, 50, 0}, {3.0f, 6, 60, 0},
};
const char* const kStageModels[] = {"RedStar", "diamondBLUE", "tron_obs", "diamondBLUE", "RedStar", "diamondBLUE"};
// The walls' roll offset: below 25000 points the walls are "tron_obs1" and
// "tron_obs2", both turned by 45 degrees.
const float kStageRolls[] = {10, 20, 75, 40, 50, 60};

struct Timing
{
    const char* pName;
    float fFrameTime;
    // A frame of 100 ms at this frame number (-1: none).
    int iLongFrame;
};

class RideSongTrackClassicTimings : public ::testing::TestWithParam<Timing>
{
};

// Every row once a pass, at its time, with its own model and roll on every
// pass: at 15 and 30 frames a second (the game's least frame time of 32 ms
// leaves no faster rate), with a 100 ms frame that takes the two
// steps of one tenth at once, and with every frame a tenth long.
TEST_P(RideSongTrackClassicTimings, EveryStepOnceAPassAtItsTimeWithItsOwnRow)
{
    const Timing& oTiming = GetParam();
    GameHarness oGame;
    GameHarness::Options o;
    o.fFrameTime = oTiming.fFrameTime;
    ASSERT_TRUE(StartInTheMainMenu(oGame, o));
    StartClassic(oGame, 1, kStage);
    const int iFrames = (int)(6.4f / oTiming.fFrameTime);
    const std::vector<Placed> a = RunClassic(oGame, iFrames, 6,
                                             [&](int i) { return i == oTiming.iLongFrame ? 0.1f : oTiming.fFrameTime; });

    ASSERT_EQ(12u, a.size()) << "two passes of six steps";
    for (const Placed& p : a)
    {
        SCOPED_TRACE(::testing::Message() << "pass " << p.iPass << " row " << p.iRow << " at " << p.fClock);
        EXPECT_EQ(0u, p.sModel.find(kStageModels[p.iRow])) << p.sModel;
        EXPECT_LT(AngleDifference(kStageRolls[p.iRow], p.fRoll), 0.01f) << p.fRoll;
        // Placed in the frame that reaches the step's tenth or the next one;
        // the last step as the clock passes it and starts the next pass.
        const float fTime = kStage[p.iRow].fTime;
        if (p.iRow == 5 && p.fClock < 0.2f) continue;
        EXPECT_GE(p.fClock + 1e-4f, fTime);
        EXPECT_LT(p.fClock, fTime + 0.1f + 2.0f * 0.1f);
    }
    // The four tables stand in step at the start of the third pass.
    InMain(oGame,
           [](MainAI& ai)
           {
               EXPECT_EQ(0.5f, QelX::table.getFirst(ai.tAudioTimeTable()).GetNumberValue());
               EXPECT_EQ(5.0f, QelX::table.getFirst(ai.aClassicModel()).GetNumberValue());
               EXPECT_EQ(10.0f, QelX::table.getFirst(ai.aClassicRotation()).GetNumberValue());
               EXPECT_EQ(6.0f, QelX::table.getSize(ai.tAudioTimeTable()).GetNumberValue());
           });
}

INSTANTIATE_TEST_SUITE_P(Timings, RideSongTrackClassicTimings,
                         ::testing::Values(Timing{"At15", 1.0f / 15.0f, -1}, Timing{"At30", 1.0f / 30.0f, -1},
                                           Timing{"LongFrameOnTheShared", 1.0f / 30.0f, 44},
                                           Timing{"EveryFrameATenth", 0.1f, -1}),
                         [](const ::testing::TestParamInfo<Timing>& i) { return std::string(i.param.pName); });

// A model number the stage does not know places nothing, but its row is
// used and turned over like the others, and the next row comes next.
TEST(RideSongTrackClassic, UnknownModelUsesItsRowAndPlacesNothing)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartClassic(oGame, 1, {{0.2f, 7, 0, 0}, {0.5f, 5, 90, 0}, {1.0f, 6, 10, 0}});
    const std::vector<Placed> a = RunClassic(oGame, 24, 3, [](int) { return 1.0f / 30.0f; });
    ASSERT_EQ(2u, a.size());
    EXPECT_EQ("", a[0].sModel);
    EXPECT_EQ("RedStar", a[1].sModel);
    EXPECT_LT(AngleDifference(90.0f, a[1].fRoll), 0.01f);
    InMain(oGame,
           [](MainAI& ai)
           {
               EXPECT_EQ((std::vector<float>{6, 7, 5}), Numbers(ai.aClassicModel()));
               EXPECT_EQ((std::vector<float>{1.0f, 0.2f, 0.5f}), Numbers(ai.tAudioTimeTable()));
           });
}

// A document whose steps all share the last step's tenth: the steps the
// clock passed as the pass ended are placed a few a frame, in their order,
// and all of them before the next pass comes round.
TEST(RideSongTrackClassic, StepsOwedAtTheEndOfAPassArePlacedAFewAFrameInOrder)
{
    const int kSteps = 120;
    std::vector<Step> aSteps;
    for (int i = 0; i < kSteps; i++) aSteps.push_back({1.0f, 5, 3.0f * (float)i, 0});
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartClassic(oGame, 1, aSteps);
    const std::vector<Placed> a = RunClassic(oGame, 58, kSteps, [](int) { return 1.0f / 30.0f; });
    // The pass places the step its clock's tenth reaches, if a frame falls
    // on it; the end of the pass owes the others.
    ASSERT_GE(a.size(), (size_t)kSteps - 1);
    ASSERT_LE(a.size(), (size_t)kSteps);
    std::map<float, int> aPerFrame;
    for (const Placed& p : a)
    {
        aPerFrame[p.fClock]++;
        EXPECT_LT(AngleDifference(3.0f * (float)p.iRow, p.fRoll), 0.01f) << "row " << p.iRow << " at " << p.fClock;
    }
    int iMost = 0;
    for (const auto& f : aPerFrame) iMost = std::max(iMost, f.second);
    EXPECT_LE(iMost, 8);
    EXPECT_GE(aPerFrame.size(), (size_t)kSteps / 8);
}

// Placed where the player meets them: a star or diamond on the tube's wall,
// four units off the object path, at its roll plus a spread within the
// row's; a wall on the axis, just behind the path, at its roll plus the
// wall's own offset, with the stage's material.
TEST(RideSongTrackClassic, PiecesOnTheWallAndWallsOnTheAxis)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartClassic(oGame, 3, {{0.2f, 6, 100, 0}, {0.5f, 5, 200, 20}, {0.8f, 10, 300, 0}});
    const std::vector<Placed> a = RunClassic(oGame, 27, 3, [](int) { return 1.0f / 30.0f; });
    ASSERT_EQ(3u, a.size());
    EXPECT_NEAR(4.0f, a[0].fOffAxis, 1e-3f);
    EXPECT_NEAR(4.0f, a[1].fOffAxis, 1e-3f);
    EXPECT_NEAR(0.345f, a[2].fOffAxis, 1e-3f);
    EXPECT_LT(AngleDifference(100.0f, a[0].fRoll), 0.01f);
    EXPECT_LE(AngleDifference(200.0f, a[1].fRoll), 20.0f);
    EXPECT_GT(AngleDifference(200.0f, a[1].fRoll), 0.0f) << "the spread drawn";
    EXPECT_LT(AngleDifference(345.0f, a[2].fRoll), 0.01f) << "300 and the offset 45";
    InMain(oGame, [&](MainAI& ai) { EXPECT_TRUE(ai.hLevelObstacle()); });
    EXPECT_EQ(0u, a[2].sModel.find("tron_obs")) << a[2].sModel;
}

// The walls and diamonds each stage and score allow, in the shares of their
// draws (the two ends of a draw half as likely as the inner values).
struct Shares
{
    int iStage;
    float fModel;
    float fScore;
    std::map<std::string, float> aShares;
};

class RideSongTrackClassicShares : public ::testing::TestWithParam<Shares>
{
};

TEST_P(RideSongTrackClassicShares, ModelsInTheirShares)
{
    const Shares& oCase = GetParam();
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartClassic(oGame, oCase.iStage, {{100.0f, oCase.fModel, 0, 0}}, oCase.fScore);
    const int n = 1800;
    std::map<std::string, int> aCounts;
    InMain(oGame,
           [&](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable hPath = QelX::scene.getTaggedObject(hScene, "obj_helper");
               for (int i = 0; i < n; ++i)
               {
                   const float fTag = ai.nDummyTag().GetNumberValue();
                   ai.PlaceClassicStep(hScene, hPath);
                   char aTag[32];
                   std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)fTag);
                   ++aCounts[ModelName(oGame.TaggedObject(aTag))];
               }
           });
    float fTotal = 0;
    for (const auto& o : oCase.aShares)
    {
        SCOPED_TRACE(o.first);
        EXPECT_NEAR(o.second, (float)aCounts[o.first] / (float)n, 0.035f);
        fTotal += (float)aCounts[o.first];
    }
    EXPECT_EQ((float)n, fTotal) << "no model outside the stage's list";
}

const float k18 = 1.0f / 18.0f, k9 = 1.0f / 9.0f;
INSTANTIATE_TEST_SUITE_P(
    Stages, RideSongTrackClassicShares,
    ::testing::Values(
        Shares{1, 6, 0, {{"diamondBLUE", 1.0f}}},
        Shares{2, 6, 0, {{"diamondBLUE", 5.0f / 6.0f}, {"diamondRED", 1.0f / 6.0f}}},
        Shares{3, 6, 0, {{"diamondBLUE", 7.0f / 9.0f}, {"diamondRED", k9}, {"diamondYELLOW", k9}}},
        Shares{4, 6, 0, {{"diamondBLUE", 2.0f / 3.0f}, {"diamondRED", k9}, {"diamondYELLOW", k9}, {"diamondGREEN", k9}}},
        Shares{4, 5, 0, {{"RedStar", 1.0f}}},
        Shares{1, 10, 0, {{"tron_obs1", 0.5f}, {"tron_obs2", 0.5f}}},
        Shares{1, 10, 25000, {{"tron_obs1", 1.0f / 8}, {"tron_obs2", 1.0f / 4}, {"tron_obs3", 1.0f / 4},
                              {"tron_obs4", 1.0f / 4}, {"tron_obs5", 1.0f / 8}}},
        Shares{2, 10, 30000, {{"tron_obs1", k18}, {"tron_obs2", k9}, {"tron_obs3", k9}, {"tron_obs4", k9},
                              {"tron_obs5", k9}, {"tron_obs6", k9}, {"tron_obs7", k9}, {"tron_obs8", k9},
                              {"tron_obs9", k9}, {"tron_obs10", k18}}},
        Shares{3, 10, 25000, {{"tron_obs1", k18}, {"tron_obs2", k9}, {"tron_obs3", k9}, {"tron_obs4", k9},
                              {"tron_obs5", k9}, {"tron_obs11", k9}, {"tron_obs12", k9}, {"tron_obs13", k9},
                              {"tron_obs14", k9}, {"tron_obs15", k18}}},
        Shares{4, 10, 24999, {{"tron_obs1", 0.5f}, {"tron_obs2", 0.5f}}},
        Shares{4, 10, 99999, {{"tron_obs1", k18}, {"tron_obs2", k9}, {"tron_obs3", k9}, {"tron_obs4", k9},
                              {"tron_obs5", k9}, {"tron_obs16", k9}, {"tron_obs17", k9}, {"tron_obs18", k9},
                              {"tron_obs19", k9}, {"tron_obs20", k18}}}));

//------------------------------------------------------------------------------
// Song mode
//------------------------------------------------------------------------------

const char* const kPoolModels[][2] = {{"diamondBLUE", "blue"},     {"diamondRED", "red"}, {"diamondGREEN", "green"},
                                      {"diamondYELLOW", "yellow"}, {"RedStar", "mine"},   {"hoploop", "hoploop"}};

struct Song
{
    std::vector<float> aSteps;
    std::vector<const char*> aColours;
    std::vector<float> aSpeeds;
    std::vector<float> aBass;
};

// A song-mode run on stage 1 with the level's pools as its set-up leaves
// them (31 hidden objects a kind, in the level's objects, counters at 1),
// the song's tables and the object path held still.
void MakePools(MainAI& ai)
{
    const AIVariable hScene = QelX::application.getCurrentUserScene();
    QelX::table.empty(ai.tLevelObjects());
    for (const auto& p : kPoolModels)
        for (int i = 0; i <= 30; ++i)
        {
            const AIVariable o = QelX::scene.createRuntimeObject(hScene, p[0]);
            QelX::object.setVisible(o, false);
            QelX::table.add(ai.tLevelObjects(), o);
            char aTag[32];
            std::snprintf(aTag, sizeof(aTag), "%s%d", p[1], i);
            QelX::scene.setRuntimeObjectTag(hScene, o, aTag);
        }
    typedef void (MainAI::*Setter)(const AIVariable&) const;
    for (Setter f : std::initializer_list<Setter>{&MainAI::nBlueDiamonds, &MainAI::nRedDiamonds, &MainAI::nGreenDiamonds,
                                                  &MainAI::nYellowDiamonds, &MainAI::nSongMines})
        (ai.*f)(1);
    std::vector<AIVariable> aPatterns;
    for (int i = 1; i <= 30; ++i) aPatterns.push_back(i);
    Fill(ai.hSongModeTable(), aPatterns);
    ai.SongPatternNumber(1);
    ai.SongPatternCounter(0);
}

void StartSong(GameHarness& oGame, const Song& oSong, float fFactor = 20.0f)
{
    EnterRun(oGame, "stage1", "songmode", 0.0f);
    InMain(oGame,
           [&](MainAI& ai)
           {
               MakePools(ai);
               std::vector<AIVariable> t, flares, c, s, b;
               for (float f : oSong.aSteps)
               {
                   t.push_back(f);
                   flares.push_back(f + 3.0f);
               }
               for (const char* p : oSong.aColours) c.push_back(p);
               for (float f : oSong.aSpeeds) s.push_back(f);
               for (float f : oSong.aBass) b.push_back(f);
               Fill(ai.tAudioTimeTable(), t);
               Fill(ai.tFlareTimeTable(), flares);
               Fill(ai.aClassicModel(), c);
               Fill(ai.songModeSpeed(), s);
               Fill(ai.tGeneratorTime(), s);
               Fill(ai.tBassSnareFX(), b);
               ai.songModeAverageSpeed(fFactor);
               ai.nAudioTime(0);
               ai.nAudioResetTime(oSong.aSteps.empty() ? 0.0f : oSong.aSteps.back());
               ai.bLevelEndCreated(false);
               ai.bStartGeneratingAudioData(true);
               AwayFromTheShip();
           });
}

int CountVisible(GameHarness& oGame, const char* pPrefix)
{
    int n = 0;
    for (int i = 0; i <= 30; ++i)
    {
        char aTag[32];
        std::snprintf(aTag, sizeof(aTag), "%s%d", pPrefix, i);
        const Torvane::EngineCore::Object* p = oGame.TaggedObject(aTag);
        n += p && p->IsVisible();
    }
    return n;
}

struct SongTiming
{
    const char* pName;
    float fFrameTime;
};

class RideSongTrackSongTimings : public ::testing::TestWithParam<SongTiming>
{
};

// Steps, bass hits and flares each taken once: a step that shares its tenth
// with a bass hit comes a frame later, also when the tenth has only the one
// frame; a step whose colour is none of the four words shows nothing but is
// used; the steps turn over and, once all are used, none comes again.
TEST_P(RideSongTrackSongTimings, EveryEventOnce)
{
    GameHarness oGame;
    GameHarness::Options o;
    o.fFrameTime = GetParam().fFrameTime;
    ASSERT_TRUE(StartInTheMainMenu(oGame, o));
    StartSong(oGame, {{0.5f, 1.0f, 1.5f, 2.0f}, {"BLUE", "RED", "PURPLE", "YELLOW"}, {0.6f, 0.7f}, {1.0f, 1.8f}});
    oGame.RunFrames((int)(6.0f / o.fFrameTime));

    InMain(oGame,
           [](MainAI& ai)
           {
               EXPECT_EQ(0.0f, QelX::table.getSize(ai.aClassicModel()).GetNumberValue()) << "every colour used";
               EXPECT_EQ((std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}), Numbers(ai.tAudioTimeTable()));
               EXPECT_EQ(0.0f, QelX::table.getSize(ai.tBassSnareFX()).GetNumberValue());
               EXPECT_EQ(0.0f, QelX::table.getSize(ai.tFlareTimeTable()).GetNumberValue());
               EXPECT_EQ(0.0f, QelX::table.getSize(ai.tGeneratorTime()).GetNumberValue());
               // Each of the four flares turned the speeds over by one, as
               // ride speeds, which come back to the head and are converted
               // once more: 0.6 and 0.7 give 12 and 14, and these 240 and 280.
               EXPECT_EQ((std::vector<float>{240.0f, 280.0f}), Numbers(ai.songModeSpeed()));
           });
    EXPECT_EQ(2.0f, oGame.Number("MainAI", "nBassSnareFX") - 0.0f) << "two hoops";
    // Three diamonds; the pools' objects shown, the blue counter on by one
    // at most (a blue step may be a green one with its mines).
    const int iDiamonds = CountVisible(oGame, "blue") + CountVisible(oGame, "red") + CountVisible(oGame, "green") +
                          CountVisible(oGame, "yellow");
    EXPECT_EQ(3, iDiamonds);
    EXPECT_EQ(2, CountVisible(oGame, "hoploop"));
}

INSTANTIATE_TEST_SUITE_P(Timings, RideSongTrackSongTimings,
                         ::testing::Values(SongTiming{"At15", 1.0f / 15.0f}, SongTiming{"At30", 1.0f / 30.0f},
                                           SongTiming{"EveryFrameATenth", 0.1f}),
                         [](const ::testing::TestParamInfo<SongTiming>& i) { return std::string(i.param.pName); });

// A speed value becomes a ride speed: cut to a tenth, the band's own song
// 0.2 more, times the run's factor, at least 10.
TEST(RideSongTrackSong, SpeedValues)
{
    struct Case
    {
        AIVariable v;
        bool bBand;
        float fFactor;
        float fSpeed;
    };
    const Case aCases[] = {
        {0.95f, true, 20, 22},   {0.95f, false, 20, 18}, {0.87f, false, 20, 16},
        {0.49f, false, 20, 10},  {3.0f, false, 5, 15},   {AIVariable(), false, 20, 10},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartSong(oGame, {{}, {}, {}, {}});
    for (const Case& c : aCases)
    {
        InMain(oGame,
               [&](MainAI& ai)
               {
                   QelX::table.empty(ai.songModeSpeed());
                   if (!c.v.IsNil()) QelX::table.add(ai.songModeSpeed(), c.v);
                   ai.bTolvanlinnaSong(c.bBand);
                   ai.songModeAverageSpeed(c.fFactor);
                   ai.CreateSongLevel();
                   EXPECT_NEAR(c.fSpeed, ai.nSpeed().GetNumberValue(), 1e-4f) << c.v.GetNumberValue();
               });
    }
}

// Each colour word's diamond families in their shares, the green picks
// made for blue and yellow each with two mines on either side.
TEST(RideSongTrackSong, ColourWordsInTheirShares)
{
    struct Case
    {
        const char* pWord;
        std::map<std::string, float> aShares;
    };
    const Case aCases[] = {
        {"BLUE", {{"blue", 11.0f / 12}, {"green", 1.0f / 12}}},
        {"RED", {{"red", 7.0f / 12}, {"blue", 5.0f / 12}}},
        {"GREEN", {{"yellow", 5.0f / 12}, {"red", 7.0f / 12}}},
        {"YELLOW", {{"yellow", 3.0f / 4}, {"green", 1.0f / 4}}},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartSong(oGame, {{}, {}, {}, {}});
    const int n = 1200;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWord);
        std::map<std::string, int> aCounts;
        int iMines = 0;
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const AIVariable hSteps = ai.tAudioTimeTable();
                   Fill(hSteps, {0.0f});
                   ai.nAudioTime(0.0f);
                   QelX::table.empty(ai.tBassSnareFX());
                   for (int i = 0; i < n; ++i)
                   {
                       Fill(ai.aClassicModel(), {c.pWord});
                       const std::map<std::string, float> aBefore = {
                           {"blue", ai.nBlueDiamonds().GetNumberValue()},
                           {"red", ai.nRedDiamonds().GetNumberValue()},
                           {"green", ai.nGreenDiamonds().GetNumberValue()},
                           {"yellow", ai.nYellowDiamonds().GetNumberValue()}};
                       const float fMines = ai.nSongMines().GetNumberValue();
                       ai.CreateSongLevel();
                       const std::map<std::string, float> aAfter = {
                           {"blue", ai.nBlueDiamonds().GetNumberValue()},
                           {"red", ai.nRedDiamonds().GetNumberValue()},
                           {"green", ai.nGreenDiamonds().GetNumberValue()},
                           {"yellow", ai.nYellowDiamonds().GetNumberValue()}};
                       for (const auto& o : aBefore)
                           if (aAfter.at(o.first) != o.second) ++aCounts[o.first];
                       if (ai.nSongMines().GetNumberValue() != fMines) ++iMines;
                   }
               });
        int iTotal = 0;
        for (const auto& o : c.aShares)
        {
            EXPECT_NEAR(o.second, (float)aCounts[o.first] / n, 0.04f) << o.first;
            iTotal += aCounts[o.first];
        }
        EXPECT_EQ(n, iTotal);
        EXPECT_EQ(aCounts["green"], iMines) << "every green pick for another colour brings its mines";
    }
}

// The wall cycle: a wall at the slot of 7 seconds of each cycle of 8.5
// seconds, never in the tenth of a step, none when a ring is due; a long
// frame over the slot still gives its wall. Walls lie on the axis and are
// the only objects the song adds to the level's.
TEST(RideSongTrackSong, WallCycle)
{
    struct Case
    {
        const char* pName;
        float fRing;
        int iLongFrame;
        int iWalls;
        float fSeconds;
    };
    // The slot of 7 s of the cycle's clock comes at 6 s of play (after the
    // half seconds skipped at 1 and 4), at the end of frame 179; a frame of
    // 300 ms from frame 178 on leaps over its whole tenth.
    const Case aCases[] = {
        {"two cycles", 1, -1, 2, 15.0f},
        {"ring due", 40, -1, 0, 7.0f},
        {"long frame over the slot", 1, 178, 1, 7.0f},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pName);
        GameHarness oGame;
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        StartSong(oGame, {{30.0f}, {"BLUE"}, {0.8f}, {}});
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.getNewSpeedTime(0);
                   ai.nDiamondRing(c.fRing);
                   ai.nMaterialColor(3);
               });
        const float fTag = oGame.Number("MainAI", "nDummyTag");
        // Walls at 6 s and, a cycle of 8.5 s later, at 14.5 s.
        for (int i = 0; i < (int)(c.fSeconds * 30.0f); ++i)
        {
            Torvane::EngineCore::Game::SetFixedFrameTime(i == c.iLongFrame ? 0.3f : 1.0f / 30.0f);
            oGame.RunFrames(1);
        }
        Torvane::EngineCore::Game::SetFixedFrameTime(1.0f / 30.0f);
        int iWalls = 0;
        for (float f = fTag; f < oGame.Number("MainAI", "nDummyTag"); f += 1.0f)
        {
            char aTag[32];
            std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)f);
            const Torvane::EngineCore::Object* p = oGame.TaggedObject(aTag);
            if (!p) continue;
            ++iWalls;
            EXPECT_EQ(0u, ModelName(p).find("tron_obs"));
        }
        EXPECT_EQ(c.iWalls, iWalls);
        InMain(oGame,
               [&](MainAI& ai)
               {
                   const float n = QelX::table.getSize(ai.tLevelObjects()).GetNumberValue();
                   EXPECT_EQ(186.0f + (float)c.iWalls, n);
                   for (float i = 0; i < n; i += 1.0f) EXPECT_TRUE(QelX::table.getAt(ai.tLevelObjects(), i)) << i;
                   if (c.iWalls > 0)
                   {
                       EXPECT_NEAR(0.0f, OffPath(ai.hLevelObstacle()), 1e-3f);
                   }
                   if (c.iWalls > 1)
                   {
                       EXPECT_TRUE(ai.hLevelObstacle2());
                   }
               });
    }
}

// Every 40th bass hit outside a wall phase brings a ring of eight diamonds
// of one family around the tube instead of a hoop.
TEST(RideSongTrackSong, DiamondRing)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartSong(oGame, {{9.0f}, {"BLUE"}, {0.8f}, {0.5f, 1.0f}});
    InMain(oGame,
           [](MainAI& ai)
           {
               ai.getNewSpeedTime(0);
               ai.nDiamondRing(39);
               ai.bSongWallCreated(false);
           });
    TrackRecord oTrack(oGame, 1.0f / 30.0f);
    oTrack.Run(20);
    EXPECT_EQ(1, CountVisible(oGame, "hoploop")) << "the 40th hit is a hoop";
    EXPECT_EQ(40.0f, oGame.Number("MainAI", "nDiamondRing"));
    oTrack.Run(15);
    EXPECT_EQ(1, CountVisible(oGame, "hoploop")) << "the 41st no hoop";
    EXPECT_EQ(1.0f, oGame.Number("MainAI", "nDiamondRing"));
    int iRing = 0;
    const char* pRing = "";
    for (const char* p : {"blue", "red", "green", "yellow"})
        if (CountVisible(oGame, p) == 8)
        {
            ++iRing;
            pRing = p;
        }
    EXPECT_EQ(1, iRing) << "one family of eight";
    // Around the tube at 45-degree steps, on its wall.
    for (int i = 1; i <= 8; ++i)
    {
        char aTag[32];
        std::snprintf(aTag, sizeof(aTag), "%s%d", pRing, i);
        int iSeen = 0;
        for (const TrackPiece& p : oTrack.Pieces())
            if (p.sTag == aTag)
            {
                ++iSeen;
                EXPECT_NEAR(4.0, p.fOffAxis, 1e-3) << aTag;
                EXPECT_LT(AngleDifference(45.0f * (float)i, (float)p.fRoll), 0.01f) << aTag << " " << p.fRoll;
            }
        EXPECT_EQ(1, iSeen) << aTag;
    }
}

// A long song: the pools are used again and again, the level's objects
// grow only by the walls, never by an empty entry or a pool object twice.
TEST(RideSongTrackSong, LongSongKeepsTheLevelObjectsBounded)
{
    Song oSong;
    const char* const aWords[] = {"BLUE", "RED", "GREEN", "YELLOW", "nil"};
    for (int i = 0; i < 150; ++i)
    {
        oSong.aSteps.push_back(0.5f + 0.2f * (float)i);
        oSong.aColours.push_back(aWords[i % 5]);
        oSong.aSpeeds.push_back(0.8f);
        oSong.aBass.push_back(0.6f + 0.4f * (float)i);
    }
    GameHarness oGame;
    GameHarness::Options o;
    o.fFrameTime = 1.0f / 20.0f;
    ASSERT_TRUE(StartInTheMainMenu(oGame, o));
    StartSong(oGame, oSong);
    const float fTag = oGame.Number("MainAI", "nDummyTag");
    // The song's 30 seconds and its level end 3 s after its last step.
    oGame.RunFrames(35 * 20);
    int iWalls = 0;
    for (float f = fTag; f < oGame.Number("MainAI", "nDummyTag"); f += 1.0f)
    {
        char aTag[32];
        std::snprintf(aTag, sizeof(aTag), "dummy%g", (double)f);
        iWalls += oGame.TaggedObject(aTag) != nullptr;
    }
    // A wall in each cycle of 8.5 s up to the song's end, but for a cycle
    // whose slot finds a ring due.
    EXPECT_GE(iWalls, 2);
    EXPECT_LE(iWalls, 3);
    InMain(oGame,
           [&](MainAI& ai)
           {
               const AIVariable h = ai.tLevelObjects();
               const float n = QelX::table.getSize(h).GetNumberValue();
               EXPECT_EQ(186.0f + (float)iWalls + 1.0f, n) << "the pools, the walls and the level end";
               for (float i = 0; i < n; i += 1.0f) EXPECT_TRUE(QelX::table.getAt(h, i)) << i;
               EXPECT_EQ(0.0f, QelX::table.getSize(ai.aClassicModel()).GetNumberValue());
           });
}

// The level end: once, in the level's objects, on the axis at the path.
TEST(RideSongTrackSong, LevelEnd)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    StartSong(oGame, {{0.5f}, {"BLUE"}, {0.8f}, {}});
    TrackRecord oTrack(oGame, 1.0f / 30.0f);
    oTrack.Run(8 * 30);
    int iEnds = 0;
    for (const TrackPiece& p : oTrack.Pieces())
        if (p.sModel == "levelEnd")
        {
            ++iEnds;
            EXPECT_NEAR(0.0, p.fOffAxis, 1e-3);
            EXPECT_NEAR(3.5, p.fTime, 0.1) << "3 s after the last step";
        }
    EXPECT_EQ(1, iEnds);
    InMain(oGame,
           [](MainAI& ai)
           {
               EXPECT_EQ(187.0f, QelX::table.getSize(ai.tLevelObjects()).GetNumberValue());
               EXPECT_TRUE(QelX::table.getLast(ai.tLevelObjects()));
           });
}

// After a hit's pause the camera's sensors come back in a song run, the red
// bonus stops blinking and hides, and the trails run again; with the
// sensors on, or in another mode, nothing changes.
TEST(RideSongTrackSong, SensorsBackOnAfterAHit)
{
    struct Case
    {
        const char* pMode;
        bool bSensorOn;
        bool bSwitchedOn;
    };
    const Case aCases[] = {{"songmode", false, true}, {"songmode", true, false}, {"classic", false, false},
                           {"distance", false, false}};
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterRun(oGame, "stage1", "songmode", 0.0f);
    InMain(oGame,
           [](MainAI&)
           {
               const AIVariable hUser = QelX::application.getCurrentUser();
               if (!QelX::hud.getComponent(hUser, "Game.REDBONUS")) QelX::hud.newTemplateInstance(hUser, "Game", "Game");
           });
    ASSERT_NE(nullptr, oGame.Component("Game.REDBONUS"));
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.pMode << (c.bSensorOn ? " on" : " off"));
        bool bActive = false;
        InMain(oGame,
               [&](MainAI& ai)
               {
                   ai.sGameMode(c.pMode);
                   ai.bPauseTrails(true);
                   const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
                   QelX::sensor.setAllActive(hCamera, c.bSensorOn);
                   QelX::hud.setComponentVisible(QelX::hud.getComponent(QelX::application.getCurrentUser(), "Game.REDBONUS"),
                                                 true);
                   ai.onSongModeSensorsOn(0, nullptr, nullptr);
                   bActive = QelX::sensor.isActiveAt(hCamera, 0) == true;
                   EXPECT_EQ(!c.bSwitchedOn, ai.bPauseTrails() == true);
               });
        EXPECT_EQ(c.bSensorOn || c.bSwitchedOn, bActive);
        EXPECT_EQ(!c.bSwitchedOn, oGame.IsVisible("Game.REDBONUS"));
    }
}

//------------------------------------------------------------------------------
// The shipped levels, read from their documents: the first 30 seconds of
// each Classic stage and of a built-in song
//------------------------------------------------------------------------------

// The level reader, once the model has it.
template <typename M>
auto ParseIf(M& m, int) -> decltype(m.ParseAudioXml(), bool())
{
    return (bool)m.ParseAudioXml();
}
template <typename M>
bool ParseIf(M&, long)
{
    return false;
}
template <typename M>
constexpr auto HasParse(int) -> decltype(std::declval<M&>().ParseAudioXml(), bool())
{
    return true;
}
template <typename M>
constexpr bool HasParse(long)
{
    return false;
}
constexpr bool kHasLevelReader = HasParse<MainAI>(0);

struct Level
{
    const char* pName;
    const char* pMode;
    int iStage;
    const char* pDocument;
};

// The level's run on its stage from its document, the random generator
// reseeded after the document's own seed (so that the seed of the test
// decides), the generator on from the clock's 0.
bool StartLevel(GameHarness& oGame, const Level& oLevel, int32_t iSeed)
{
    char aStage[16];
    std::snprintf(aStage, sizeof(aStage), "stage%d", oLevel.iStage);
    const bool bSong = std::string(oLevel.pMode) == "songmode";
    EnterRun(oGame, aStage, oLevel.pMode, bSong ? 14.4f : 16.0f);
    InMain(oGame,
           [&](MainAI& ai)
           {
               ai.nStage(oLevel.iStage);
               const AIVariable sAddress = AIVariable("file://") << QelX::application.getPackDirectory() << "/"
                                                                << oLevel.pDocument;
               QelX::xml.receive(ai.hAudioXML(), sAddress);
           });
    if (!oGame.RunUntil(
            [&]
            {
                bool bIn = false;
                InMain(oGame, [&](MainAI& ai) { bIn = QelX::xml.getReceiveStatus(ai.hAudioXML()) == 1.0f; });
                return bIn;
            },
            120))
        return false;
    bool bParsed = false;
    InMain(oGame,
           [&](MainAI& ai)
           {
               if (bSong) MakePools(ai);
               bParsed = ParseIf(ai, 0);
               QelX::math.resetRandomSeed(iSeed);
               ai.nScore(0);
               ai.songModeAverageSpeed(19);
               ai.nAudioTime(0);
               ai.bLevelEndCreated(false);
               ai.bStartGeneratingAudioData(true);
           });
    return bParsed;
}

// The least a level lays out in its first seconds: a Classic stage a piece
// for each of its document's steps (its tables as read; the shipped stages
// step every two to four seconds at first), the song mode more than twenty.
size_t LeastPieces(GameHarness& oGame, const Level& oLevel, float fSeconds)
{
    if (std::string(oLevel.pMode) == "songmode") return 21;
    size_t n = 0;
    // The last step may fall on either side of the end.
    InMain(oGame,
           [&](MainAI& ai)
           {
               for (float t : Numbers(ai.tAudioTimeTable())) n += t < fSeconds - 1.0f;
           });
    return std::max<size_t>(n, 1);
}

std::string Kind(const std::string& sModel)
{
    if (sModel == "RedStar") return "star";
    if (sModel.rfind("diamond", 0) == 0) return "diamond";
    if (sModel.rfind("tron_obs", 0) == 0) return "wall";
    return sModel;
}

const Level kLevels[] = {
    {"classic_stage1", "classic", 1, "stage1.xml"}, {"classic_stage2", "classic", 2, "stage2.xml"},
    {"classic_stage3", "classic", 3, "stage3.xml"}, {"classic_stage4", "classic", 4, "stage4.xml"},
    {"song_neontube", "songmode", 1, "neontube.xml"},
};

class RideSongTrackLevels : public ::testing::TestWithParam<Level>
{
};

// A fixed seed and frame time lay out the same track in two runs, another
// seed another; the seed-1 tracks are the checked-in fixtures.
TEST_P(RideSongTrackLevels, SameForASeedOtherForAnotherAndAsTheFixture)
{
    if (!kHasLevelReader) GTEST_SKIP() << "the level reader is not there yet";
    const Level& oLevel = GetParam();
    std::vector<uint64_t> aHashes;
    std::string sText;
    for (const int32_t iSeed : {1, 1, 2})
    {
        GameHarness oGame;
        GameHarness::Options o;
        o.iRandomSeed = iSeed;
        // The stage loads in the same frames on a busy machine as on a quiet one.
        o.bWaitForFileThread = true;
        ASSERT_TRUE(StartInTheMainMenu(oGame, o));
        ASSERT_TRUE(StartLevel(oGame, oLevel, iSeed));
        const size_t iLeast = LeastPieces(oGame, oLevel, 30.0f);
        TrackRecord oTrack(oGame, o.fFrameTime);
        oTrack.RunFor(30.0f);
        EXPECT_GE(oTrack.Pieces().size(), iLeast);
        aHashes.push_back(oTrack.Hash());
        if (aHashes.size() == 1)
        {
            std::string sName = std::string(oLevel.pName) + "_seed1";
            EXPECT_TRUE(oTrack.MatchesFixture(sName.c_str()));
        }
    }
    EXPECT_EQ(aHashes[0], aHashes[1]);
    EXPECT_NE(aHashes[0], aHashes[2]);
}

INSTANTIATE_TEST_SUITE_P(Shipped, RideSongTrackLevels, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<Level>& i) { return std::string(i.param.pName); });

class RideSongTrackStages : public ::testing::TestWithParam<Level>
{
};

// At twice the frame rate, and with a frame of 100 ms in the middle, a
// stage lays out the same steps: the same kinds of piece in the same order,
// each within a tenth and a frame of its time, none lost or doubled.
TEST_P(RideSongTrackStages, SameStepsAtTwiceTheFrameRateAndOverALongFrame)
{
    if (!kHasLevelReader) GTEST_SKIP() << "the level reader is not there yet";
    const Level& oLevel = GetParam();
    struct Run
    {
        float fFrameTime;
        bool bLongFrame;
        std::vector<TrackPiece> aPieces;
    };
    // The game's least frame time of 32 ms leaves 30 frames a second as the
    // fastest rate: twice the rate of 15.
    std::vector<Run> aRuns = {{1.0f / 15.0f, false, {}}, {1.0f / 30.0f, false, {}}, {1.0f / 30.0f, true, {}}};
    size_t iLeast = 1;
    for (Run& r : aRuns)
    {
        GameHarness oGame;
        GameHarness::Options o;
        o.fFrameTime = r.fFrameTime;
        ASSERT_TRUE(StartInTheMainMenu(oGame, o));
        ASSERT_TRUE(StartLevel(oGame, oLevel, 1));
        iLeast = LeastPieces(oGame, oLevel, 15.0f);
        TrackRecord oTrack(oGame, r.fFrameTime);
        if (r.bLongFrame)
        {
            oTrack.RunFor(7.5f);
            Torvane::EngineCore::Game::SetFixedFrameTime(0.1f);
            oTrack.Run(1);
            Torvane::EngineCore::Game::SetFixedFrameTime(r.fFrameTime);
            oTrack.RunFor(7.5f - 0.1f);
        }
        else
            oTrack.RunFor(15.0f);
        r.aPieces = oTrack.Pieces();
    }
    const std::vector<TrackPiece>& a = aRuns[0].aPieces;
    ASSERT_GE(a.size(), iLeast);
    for (size_t k = 1; k < aRuns.size(); ++k)
    {
        SCOPED_TRACE(::testing::Message() << "frame " << aRuns[k].fFrameTime << (aRuns[k].bLongFrame ? " long" : ""));
        const std::vector<TrackPiece>& b = aRuns[k].aPieces;
        // The last piece may fall on either side of the 15 s.
        const size_t n = std::min(a.size(), b.size());
        EXPECT_LE(std::max(a.size(), b.size()) - n, 1u);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(Kind(a[i].sModel), Kind(b[i].sModel)) << "piece " << i << " at " << a[i].fTime;
            // The long frame moves the recorder's clock by the frame's
            // difference.
            EXPECT_NEAR(a[i].fTime, b[i].fTime, 0.1 + 1.0 / 15.0 + 0.07) << "piece " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, RideSongTrackStages, ::testing::ValuesIn(kLevels, kLevels + 4),
                         [](const ::testing::TestParamInfo<Level>& i) { return std::string(i.param.pName); });

} // namespace
