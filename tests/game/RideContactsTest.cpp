// The ride's contact model on the stage camera, in the whole program: what
// the camera's sensors and the ray ahead of it make of the track's pieces
// (collectibles, boosts, the time bonus, the level end and walls), each
// contact reported to MainAI once however many frames it lasts.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;
using Torvane::EngineCore::Object;

namespace
{

const int kTestSensorShapeBox = 2;

// A piece for the camera to meet: a model of the game's content, or a bare
// "dummy" given one box sensor of the ID; tagged so the test finds it, and
// placed at the camera moved by fAhead along its line of sight.
struct Piece
{
    const char* pModel;
    int iAddedSensorID; // 0: the model's own sensor
    float fSize;
};

void Place(GameHarness& oGame, const Piece& o, const char* pTag, float fAhead)
{
    InMain(oGame,
           [&](MainAI&)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
               const AIVariable h = QelX::scene.createRuntimeObject(hScene, o.pModel);
               ASSERT_TRUE((bool)h) << o.pModel;
               QelX::scene.setRuntimeObjectTag(hScene, h, pTag);
               if (o.iAddedSensorID)
               {
                   QelX::sensor.add(h, kTestSensorShapeBox);
                   QelX::sensor.setIDAt(h, 0, o.iAddedSensorID);
                   QelX::sensor.setBoxSizeAt(h, 0, o.fSize, o.fSize, o.fSize);
                   QelX::sensor.setActiveAt(h, 0, true);
               }
               QelX::object.matchRotation(h, hCamera, 0);
               QelX::object.matchTranslation(h, hCamera, 0);
               const auto d = QelX::object.getDirection(hCamera, 0);
               QelX::object.translate(h, d[0] * fAhead, d[1] * fAhead, d[2] * fAhead, 0);
           });
}

void Remove(GameHarness& oGame, const char* pTag)
{
    InMain(oGame,
           [&](MainAI&)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable h = QelX::scene.getTaggedObject(hScene, pTag);
               if (h) QelX::scene.destroyRuntimeObject(hScene, h);
           });
}

// A Classic run on stage 1 as the player has it: the stage's own camera
// with its sensors on, nothing placed by a generator.
void EnterStage1(GameHarness& oGame)
{
    EnterRun(oGame, "stage1", "classic", 0);
    InMain(oGame,
           [](MainAI& ai)
           {
               QelX::sensor.setAllActive(QelX::application.getCurrentUserActiveCamera(), true);
               ai.bStartGeneratingAudioData(false);
               ai.bStartGenerating(false);
           });
}

std::string Joined(const std::vector<std::string>& a)
{
    std::string s;
    for (const std::string& p : a) s += (s.empty() ? "" : " ") + p;
    return s;
}

// The events MainAI heard since the last clear, handler and arguments, with
// object handles written as "object"; of the sounds, the contact model's own.
std::vector<std::string> HeardByMain(const GameHarness& oGame, const std::vector<std::string>& aHandlers)
{
    std::vector<std::string> a;
    for (const GameHarness::Event& e : oGame.Events())
    {
        if (e.sModel != "MainAI" || e.bStateChange) continue;
        bool bWatched = false;
        for (const std::string& s : aHandlers) bWatched |= s == e.sHandler;
        if (!bWatched) continue;
        // The contact model's one sound is the time bonus's (11); the others
        // come from MainAI's own handlers of the contacts (the wall's crash,
        // the collecting sounds), whose tests hear them.
        if (e.sHandler == "onPlaySound" && (e.aArguments.empty() || e.aArguments[0] != "11")) continue;
        std::vector<std::string> aArguments;
        for (const std::string& s : e.aArguments)
            aArguments.push_back(s.rfind("handle", 0) == 0 || s.rfind("object", 0) == 0 ? "object" : s);
        a.push_back(e.sHandler + "(" + Joined(aArguments) + ")");
    }
    return a;
}

const std::vector<std::string> kContactEvents = {"onHitColor",  "onHitWall",   "onHitTimeBonus",
                                                 "onHitLevelEnd", "onMoreSpeed", "onPlaySound"};

std::string ColourOf(const GameHarness& oGame, const char* pTag)
{
    const Torvane::EngineCore::HUDElement* p = oGame.Component(pTag);
    if (!p) return "<absent>";
    const auto& c = p->cForegroundColor;
    return std::to_string(c.GetRed()) + " " + std::to_string(c.GetGreen()) + " " + std::to_string(c.GetBlue()) +
           " " + std::to_string(c.GetAlpha());
}

} // namespace

// The stage's camera carries the contact model, bound to the compiled code,
// with its ray armed.
TEST(RideContacts, TheStageCameraRunsTheCompiledContactModel)
{
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterStage1(oGame);
    oGame.RunFrames(1);
    Object* pCamera = oGame.User()->GetActiveCamera();
    ASSERT_NE(nullptr, pCamera);
    ASSERT_NE(nullptr, pCamera->GetAIController());
    Torvane::EngineCore::AIInstance* pInstance = pCamera->GetAIController()->GetAIInstance("CamAI");
    ASSERT_NE(nullptr, pInstance);
    EXPECT_NE(nullptr, pInstance->GetModel()->GetCreateInstanceProcedure());
    EXPECT_NE(nullptr, pInstance->GetCompiledObject());
    const Torvane::EngineCore::AIVariable* pCheck = pInstance->GetVariable("bCheck");
    ASSERT_NE(nullptr, pCheck);
    EXPECT_EQ("true", GameHarness::Describe(pCheck));
}

// Each kind of piece meeting the camera's collecting sensor, held there for
// a second: what MainAI hears (once), whether the piece is hidden, and the
// colour of the two score labels.
TEST(RideContacts, EachPieceTheCollectingSensorMeetsGivesItsEventOnce)
{
    struct Case
    {
        Piece oPiece;
        const char* pHeard;
        bool bHidden;
        const char* pColour; // both labels; null: as before
    };
    const Case aCases[] = {
        {{"diamondBLUE", 0, 0}, "onHitColor('red' object 6)", true, "0 125 255 255"},
        {{"diamondRED", 0, 0}, "onHitColor('red' object 7)", true, "255 50 100 255"},
        {{"diamondYELLOW", 0, 0}, "onHitColor('red' object 8)", true, "255 127 0 255"},
        {{"diamondGREEN", 0, 0}, "onHitColor('red' object 9)", true, "0 255 0 255"},
        {{"BlitzCollectTime", 0, 0}, "onHitColor('red' object 10)", true, "255 125 0 255"},
        {{"BlitzCollectCoin", 0, 0}, "onHitColor('red' object 11)", true, "0 125 0 255"},
        {{"BlitzCollectX", 0, 0}, "onHitColor('red' object 12)", true, "125 125 125 255"},
        {{"RedStar", 0, 0}, "onHitColor('blue' object)", true, "125 125 125 255"},
        {{"dummy", 20, 1}, "onMoreSpeed()", false, nullptr},
        // The time bonus is hidden by MainAI's onHitTimeBonus, half a second on.
        {{"dummy", 100, 1}, "onPlaySound(11 false) onHitTimeBonus(object)", true, nullptr},
        {{"dummy", 200, 1}, "onHitLevelEnd()", false, nullptr},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterStage1(oGame);
    oGame.RunFrames(2);
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(std::string(o.oPiece.pModel) + " " + std::to_string(o.oPiece.iAddedSensorID));
        // Labels painted by another colour first, so that a repaint shows.
        InMain(oGame,
               [](MainAI&)
               {
                   const AIVariable hUser = QelX::application.getCurrentUser();
                   for (const char* p : {"Game.CollectedScore", "Game.CollectedScore1"})
                       QelX::hud.setComponentForegroundColor(QelX::hud.getComponent(hUser, p), 1, 2, 3, 4);
               });
        oGame.ClearEvents();
        Place(oGame, o.oPiece, "piece", 0.0f);
        oGame.RunFrames(30);
        EXPECT_EQ(o.pHeard, Joined(HeardByMain(oGame, kContactEvents)));
        Object* p = oGame.TaggedObject("piece");
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(o.bHidden, !p->IsVisible());
        const std::string sColour = o.pColour ? o.pColour : "1 2 3 4";
        EXPECT_EQ(sColour, ColourOf(oGame, "Game.CollectedScore"));
        EXPECT_EQ(sColour, ColourOf(oGame, "Game.CollectedScore1"));
        Remove(oGame, "piece");
        oGame.RunFrames(2);
    }
}

// The ray ahead of the camera: a wall closer than 2 is hidden and reported,
// once however long it stays there; one farther off is left alone; the
// other obstacle ID in the ray's range is hidden without a word. A second
// wall after the first is reported too.
TEST(RideContacts, TheRayAheadReportsAWallWithinReachOnce)
{
    struct Case
    {
        int iSensorID;
        float fAhead;
        const char* pHeard;
        bool bHidden;
    };
    const Case aCases[] = {
        {1, 1.5f, "onHitWall(object)", true},
        {1, 1.2f, "onHitWall(object)", true},
        {1, 2.5f, "", false},
        {1, 6.0f, "", false},
        {2, 1.5f, "", true},
    };
    GameHarness oGame;
    ASSERT_TRUE(StartInTheMainMenu(oGame));
    EnterStage1(oGame);
    oGame.RunFrames(2);
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(std::to_string(o.iSensorID) + " at " + std::to_string(o.fAhead));
        oGame.ClearEvents();
        // A thin panel across the line of sight, its near face at fAhead.
        Place(oGame, {"dummy", o.iSensorID, 0.0f}, "wall", o.fAhead);
        InMain(oGame,
               [&](MainAI&)
               {
                   const AIVariable hWall =
                       QelX::scene.getTaggedObject(QelX::application.getCurrentUserScene(), "wall");
                   QelX::sensor.setBoxSizeAt(hWall, 0, 4, 4, 0.02f);
               });
        oGame.RunFrames(30);
        EXPECT_EQ(o.pHeard, Joined(HeardByMain(oGame, kContactEvents)));
        Object* p = oGame.TaggedObject("wall");
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(o.bHidden, !p->IsVisible());
        Remove(oGame, "wall");
        oGame.RunFrames(2);
    }
}
