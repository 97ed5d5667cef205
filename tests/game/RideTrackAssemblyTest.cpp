// The level's generated objects in the whole program: the live pieces kept
// to their limits (oldest first, one per call, in and out of the Zephron
// mode, an entry whose object is already gone dropped), the level cleared,
// and three shapes merged into one object that draws the same pixels, with
// a failed merge leaving no empty group behind.
#include "EngineCore/HighLevel/Object/Object.h"
#include "RideSituation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using QelTest::GameHarness;
using namespace QelTest::Ride;
using QelX::AIVariable;

namespace
{

// Tagged "t<n>" for n from the first on, so that a test finds each again.
void AddObjects(GameHarness& oGame, const char* pTable, int iFirst, int iCount)
{
    InMain(oGame,
           [&](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable hTable =
                   std::string(pTable) == "tLevelObjects" ? ai.tLevelObjects() : ai.tZephronModeObj();
               for (int i = iFirst; i < iFirst + iCount; i++)
               {
                   const AIVariable o = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
                   char aTag[16];
                   std::snprintf(aTag, sizeof(aTag), "t%d", i);
                   QelX::scene.setRuntimeObjectTag(hScene, o, aTag);
                   QelX::table.add(hTable, o);
               }
           });
}

bool Alive(GameHarness& oGame, int i)
{
    char aTag[16];
    std::snprintf(aTag, sizeof(aTag), "t%d", i);
    return oGame.TaggedObject(aTag) != nullptr;
}

float Size(GameHarness& oGame, const char* pTable)
{
    float f = -1.0f;
    InMain(oGame,
           [&](MainAI& ai)
           {
               const AIVariable h =
                   std::string(pTable) == "tLevelObjects" ? ai.tLevelObjects() : ai.tZephronModeObj();
               f = QelX::table.getSize(h).GetNumberValue();
           });
    return f;
}

void CheckLevelSize(GameHarness& oGame)
{
    InMain(oGame, [](MainAI& ai) { ai.CheckLevelSize(); });
}

class RideTrackAssemblyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartInTheMainMenu(oGame));
        EnterRun(oGame, "stage5", "distance", 0);
        InMain(oGame, [](MainAI& ai) { ai.bMoveCamera(false); });
        oGame.RunFrames(1);
    }
    GameHarness oGame;
};

} // namespace

TEST_F(RideTrackAssemblyTest, TheLevelKeepsItsLimitOfLiveObjectsOldestFirst)
{
    EXPECT_FALSE(oGame.Boolean("MainAI", "bMaxiumSpeed"));
    EXPECT_EQ("false", GameHarness::Describe(oGame.Variable("MainAI", "bMaxiumSpeed")))
        << "a run starts outside the Zephron mode, with the level's limit";
    const size_t iSceneObjects = oGame.UserScene()->GetObjectCount();

    AddObjects(oGame, "tLevelObjects", 0, 29);
    CheckLevelSize(oGame);
    EXPECT_EQ(29.0f, Size(oGame, "tLevelObjects")) << "below the limit";
    AddObjects(oGame, "tLevelObjects", 29, 1);
    CheckLevelSize(oGame);
    EXPECT_EQ(29.0f, Size(oGame, "tLevelObjects"));
    EXPECT_FALSE(Alive(oGame, 0)) << "the oldest is gone from the scene";
    for (int i = 1; i < 30; i++) EXPECT_TRUE(Alive(oGame, i)) << i;
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects + 29, oGame.UserScene()->GetObjectCount());

    // The Zephron mode trims one per call while seven or more are left.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMaxiumSpeed", true));
    std::vector<float> aSizes;
    for (int i = 0; i < 25; i++)
    {
        CheckLevelSize(oGame);
        aSizes.push_back(Size(oGame, "tLevelObjects"));
    }
    std::vector<float> aExpected;
    for (int i = 28; i >= 6; i--) aExpected.push_back((float)i);
    aExpected.push_back(6);
    aExpected.push_back(6);
    EXPECT_EQ(aExpected, aSizes);
    for (int i = 1; i < 24; i++) EXPECT_FALSE(Alive(oGame, i)) << i;
    for (int i = 24; i < 30; i++) EXPECT_TRUE(Alive(oGame, i)) << i;
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects + 6, oGame.UserScene()->GetObjectCount());

    // Its own objects are kept to 23 in the same calls.
    AddObjects(oGame, "tZephronModeObj", 100, 23);
    CheckLevelSize(oGame);
    EXPECT_EQ(22.0f, Size(oGame, "tZephronModeObj"));
    EXPECT_FALSE(Alive(oGame, 100));
    EXPECT_EQ(6.0f, Size(oGame, "tLevelObjects"));
    // Outside the mode they are left alone.
    ASSERT_TRUE(oGame.SetVariable("MainAI", "bMaxiumSpeed", false));
    AddObjects(oGame, "tZephronModeObj", 123, 2);
    CheckLevelSize(oGame);
    EXPECT_EQ(24.0f, Size(oGame, "tZephronModeObj"));

    // Clearing destroys both tables' objects and empties them; a second
    // clear has nothing to do.
    InMain(oGame, [](MainAI& ai) { ai.ClearLevel(); });
    EXPECT_EQ(0.0f, Size(oGame, "tZephronModeObj"));
    EXPECT_EQ(0.0f, Size(oGame, "tLevelObjects"));
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects, oGame.UserScene()->GetObjectCount());
    InMain(oGame, [](MainAI& ai) { ai.ClearLevel(); });
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects, oGame.UserScene()->GetObjectCount());
}

TEST_F(RideTrackAssemblyTest, AnEntryWhoseObjectIsGoneIsDroppedSoTheTableKeepsShrinking)
{
    AddObjects(oGame, "tLevelObjects", 0, 30);
    // The oldest goes elsewhere (a restart of another part, a hit).
    InMain(oGame,
           [](MainAI&)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               QelX::scene.destroyRuntimeObject(hScene, QelX::scene.getTaggedObject(hScene, "t0"));
           });
    oGame.RunFrames(1);
    const size_t iSceneObjects = oGame.UserScene()->GetObjectCount();
    CheckLevelSize(oGame);
    EXPECT_EQ(29.0f, Size(oGame, "tLevelObjects"));
    EXPECT_TRUE(Alive(oGame, 1)) << "no live object goes in its place";
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects, oGame.UserScene()->GetObjectCount());
    CheckLevelSize(oGame);
    EXPECT_EQ(29.0f, Size(oGame, "tLevelObjects")) << "below the limit again";
}

TEST_F(RideTrackAssemblyTest, ATableAboveItsLimitComesBackToItWhilePiecesKeepComing)
{
    // The Zephron mode's pieces came back as diamonds: 36 live objects. A
    // piece is placed for each check, as the generators do.
    AddObjects(oGame, "tLevelObjects", 0, 36);
    std::vector<float> aSizes;
    for (int i = 0; i < 8; i++)
    {
        AddObjects(oGame, "tLevelObjects", 36 + i, 1);
        CheckLevelSize(oGame);
        aSizes.push_back(Size(oGame, "tLevelObjects"));
    }
    EXPECT_EQ(std::vector<float>({35, 34, 33, 32, 31, 30, 29, 29}), aSizes);
    for (int i = 0; i < 15; i++) EXPECT_FALSE(Alive(oGame, i)) << i;
    EXPECT_TRUE(Alive(oGame, 15));
}

TEST_F(RideTrackAssemblyTest, ThreeShapesMergeIntoOneObjectThatDrawsTheSamePixels)
{
    // The camera stands still; three diamonds in front of it, side by side.
    auto Frame = [&] { return FrameGrid(oGame, 8, 16); };
    // The merge puts the paths at their start and fades the ride's HUD in:
    // the same is done first, and each picture is taken once the HUD has
    // settled, so that only the track can differ.
    auto Settle = [&] { oGame.RunFrames(90); };
    InMain(oGame,
           [](MainAI& ai)
           {
               QelX::animation.setPlaybackCursor(ai.oCamHelp(), 0, 0);
               QelX::hud.callAction(QelX::application.getCurrentUser(), "Game.FadeOut");
           });
    Settle();
    const std::vector<unsigned char> aEmpty = Frame();
    const size_t iSceneObjects = oGame.UserScene()->GetObjectCount();
    InMain(oGame,
           [](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               const AIVariable hCamera = QelX::application.getCurrentUserActiveCamera();
               const auto t = QelX::object.getTranslation(hCamera, 0);
               const auto r = QelX::object.getRotation(hCamera, 0);
               for (float x : {-1.2f, 0.0f, 1.2f})
               {
                   const AIVariable o = QelX::scene.createRuntimeObject(hScene, "diamondBLUE");
                   QelX::object.setTranslation(o, t[0], t[1], t[2], 0);
                   QelX::object.setRotation(o, r[0], r[1], r[2], 0);
                   QelX::object.translate(o, x, 0, -6, 2);
                   QelX::table.add(ai.aRuntimeobject(), o);
               }
           });
    const std::vector<unsigned char> aThree = Frame();
    ASSERT_NE(aEmpty, aThree) << "the three shapes are seen";
    ASSERT_EQ(iSceneObjects + 3, oGame.UserScene()->GetObjectCount());

    // The intro's later events (the camera's shakes and its first run) are
    // left behind as a newer intro would leave them, so that the camera
    // stands still.
    const float fIntro = oGame.Number("MainAI", "nIntroRun");
    InMain(oGame, [](MainAI& ai) { ai.CombineElements(); });
    ASSERT_TRUE(oGame.RunUntil([&] { return oGame.Number("MainAI", "nIntroRun") > fIntro; }, 60));
    InMain(oGame, [](MainAI& ai) { ai.nIntroRun(ai.nIntroRun().GetNumberValue() + 1); });
    Settle();
    // The merge starts the level's intro, whose start page stands over the
    // view: it goes, so that only the track can differ.
    InMain(oGame, [](MainAI&)
           { QelX::hud.destroyTemplateInstance(QelX::application.getCurrentUser(), "StartAnimationHud"); });
    const std::vector<unsigned char> aMerged = Frame();
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects + 1, oGame.UserScene()->GetObjectCount()) << "one object, no group left";
    Torvane::EngineCore::Object* pMerged = oGame.TaggedObject("aRuntimeobject");
    ASSERT_NE(nullptr, pMerged);
    EXPECT_TRUE(pMerged->IsVisible());
    EXPECT_NE("nil", GameHarness::Describe(oGame.Variable("MainAI", "oCombinedObj")));
    size_t iDifferent = 0;
    for (size_t i = 0; i < aThree.size(); i++) iDifferent += std::abs((int)aThree[i] - (int)aMerged[i]) > 8;
    EXPECT_EQ(0u, iDifferent) << "of " << aThree.size() / 3 << " pixels";
    EXPECT_FALSE(oGame.Boolean("MainAI", "bRollLoader"));
    for (const auto& o : oGame.Log().Lines())
        EXPECT_EQ(std::string::npos, o.sText.find("failed to merge")) << o.sText;
}

TEST_F(RideTrackAssemblyTest, AMergeOfNoShapesWarnsAndLeavesNoGroupAndEmptyTablesMakeNothing)
{
    const size_t iSceneObjects = oGame.UserScene()->GetObjectCount();
    const std::string sTube = GameHarness::Describe(oGame.Variable("MainAI", "oPutki"));
    InMain(oGame, [](MainAI& ai) { ai.CombineElements(); });
    oGame.RunFrames(1);
    EXPECT_EQ(iSceneObjects, oGame.UserScene()->GetObjectCount());
    EXPECT_EQ(sTube, GameHarness::Describe(oGame.Variable("MainAI", "oPutki")));

    // Empty objects are no shapes: they stay where they are.
    InMain(oGame,
           [](MainAI& ai)
           {
               const AIVariable hScene = QelX::application.getCurrentUserScene();
               QelX::table.add(ai.aRuntimeobject2(), QelX::scene.createRuntimeObject(hScene, "dummy"));
           });
    InMain(oGame, [](MainAI& ai) { ai.CombineElements(); });
    oGame.RunFrames(1);
    EXPECT_TRUE(oGame.Log().Has('W', "failed to merge runtime objects.aRuntimeobject2"));
    EXPECT_EQ(iSceneObjects + 1, oGame.UserScene()->GetObjectCount()) << "the piece stays, the group goes";
    EXPECT_EQ(sTube, GameHarness::Describe(oGame.Variable("MainAI", "oPutki")));
}
