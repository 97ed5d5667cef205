// Object values: resolution through the current game, copies of objects that
// went away, and forgetting an object by its scene or runtime identifier, at
// any depth of nesting.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "support/ScriptValues.h"

using namespace Torvane::EngineCore;
using QelTest::GameSupport::OneGameTest;

namespace
{

// Checks how script values hold on to game objects: a value stores a scene ID and an object ID and
// is resolved on demand, not through a pointer. The tests build a scene object and a runtime
// object in the base fixture's game, then copy or invalidate values that name them. The kernel's
// current game is shared state that resolving depends on, so the fixture clears it after each
// test.
class AIVariableObjectTest : public OneGameTest
{
protected:
    void TearDown() override
    {
        // The kernel singleton outlives the test, so a game left current here would still be
        // current for the next one. It goes before the base fixture takes down its own part.
        Kernel::GetInstance()->SetCurrentGame(nullptr);
        OneGameTest::TearDown();
    }
};

} // namespace

TEST_F(AIVariableObjectTest, ObjectsResolveThroughTheCurrentGameOnly)
{
    pGame->AddReferencedScene("Level1", 0);
    Scene* pLevel = pGame->GetReferencedScene("Level1");
    pLevel->AddStateFlags(Scene::kStateLoaded);
    Object* pRock = Objects().CreateObject(0u, 0);
    pLevel->AddObject(pRock);
    // Gives up the creating reference; from here on pRock stays valid through the scene that took
    // it.
    pRock->Release();
    Object* pRuntime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);

    AIVariable oRock, oRuntime, oNone;
    oRock.SetObjectValue(pRock);
    oRuntime.SetObjectValue(pRuntime);
    oNone.SetObjectValue(nullptr);
    EXPECT_EQ(Game::ComputeSceneKey("Level1"), oRock.GetObjectSceneID());
    EXPECT_EQ(0u, oRuntime.GetObjectSceneID());
    EXPECT_EQ(0u, oNone.GetObjectID());
    // The same value resolves below without being set again, so the lookup happens on reading, not
    // on setting.
    EXPECT_EQ(nullptr, oRock.GetObjectValue()) << "no current game";

    Kernel::GetInstance()->SetCurrentGame(pGame);
    EXPECT_EQ(pRock, oRock.GetObjectValue());
    EXPECT_EQ(pRuntime, oRuntime.GetObjectValue());
    EXPECT_EQ(nullptr, oNone.GetObjectValue());

    // A table holding the runtime object, copied after the object went: the
    // copy holds an object value without object.
    AIVariable oTable;
    oTable.SetType(AIVariable::kTypeTable);
    oTable.GetTableValue()->Add(oRuntime);
    oTable.GetTableValue()->Add(oRock);
    // Copied while the object still exists, this table keeps the ID, which shows that the cleared
    // IDs in the later copy come from the object's end.
    AIVariable oLive = oTable;
    EXPECT_EQ(pRuntime->GetID(), (*oLive.GetTableValue())[0].GetObjectID());
    // Read before the destruction, since pRuntime must not be used afterwards.
    const uint32 iRuntimeID = pRuntime->GetID();
    EXPECT_TRUE(pGame->DestroyRuntimeObject(iRuntimeID, false, false));
    EXPECT_EQ(nullptr, oRuntime.GetObjectValue());
    EXPECT_EQ(iRuntimeID, oRuntime.GetObjectID()) << "the value keeps its IDs";
    AIVariable oCopy = oTable;
    const AIVariable& oGone = (*oCopy.GetTableValue())[0];
    EXPECT_EQ(AIVariable::kTypeObject, oGone.GetType());
    EXPECT_EQ(0u, oGone.GetObjectID());
    EXPECT_EQ(0u, oGone.GetObjectSceneID());
    EXPECT_EQ(pRock, (*oCopy.GetTableValue())[1].GetObjectValue());
}

TEST_F(AIVariableObjectTest, InvalidationMatchesSceneObjectsByScene)
{
    pGame->AddReferencedScene("Level1", 0);
    Scene* pLevel = pGame->GetReferencedScene("Level1");
    Object* pRock = Objects().CreateObject(0u, 0);
    pLevel->AddObject(pRock);
    pRock->Release();
    Object* pRuntime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    const uint32 iKey = Game::ComputeSceneKey("Level1");

    AIVariable oSame, oOtherScene, oRuntimeAnyScene, oNested;
    oSame.SetObjectValue(iKey, pRock->GetID());
    // Same object ID under another scene key: this value has to survive, as a scene object matches
    // on both IDs.
    oOtherScene.SetObjectValue(iKey + 1, pRock->GetID());
    // Scene 1234 is not the runtime object's, yet the value is still cleared: runtime objects
    // match on the object ID alone.
    oRuntimeAnyScene.SetObjectValue(1234, pRuntime->GetID());
    oNested.SetType(AIVariable::kTypeHashTable);
    oNested.GetHashTableValue()->Add(String("t"), AIVariable());
    AIVariable& oInner = oNested.GetHashTableValue()->GetAt(0);
    oInner.SetType(AIVariable::kTypeTable);
    AIVariable oItem;
    oItem.SetObjectValue(iKey, pRock->GetID());
    oInner.GetTableValue()->Add(oItem);

    for (AIVariable* p : {&oSame, &oOtherScene, &oNested}) p->InvalidateObjectReferences(pRock);
    oRuntimeAnyScene.InvalidateObjectReferences(pRuntime);
    oSame.InvalidateObjectReferences(nullptr);
    EXPECT_EQ(AIVariable::kTypeObject, oSame.GetType());
    EXPECT_EQ(0u, oSame.GetObjectID());
    EXPECT_EQ(pRock->GetID(), oOtherScene.GetObjectID());
    EXPECT_EQ(0u, oRuntimeAnyScene.GetObjectID());
    EXPECT_EQ(0u, (*oNested.GetHashTableValue()->GetAt(0).GetTableValue())[0].GetObjectID());
    pGame->DestroyRuntimeObject(pRuntime->GetID(), false, false);
}

TEST_F(AIVariableObjectTest, InvalidationReachesValuesNestedFarDeeperThanTheStack)
{
    Object* pRuntime = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // One call per level would exhaust a usual stack: at just 64 bytes a frame, 200000 levels need
    // 12.8 MB.
    const uint32 kLevels = 200000;
    AIVariable v;
    // The IDs are written straight into the innermost value once the nesting stands, so no copy,
    // which may drop IDs it cannot resolve, comes in between.
    QelTest::NestedValue(v, kLevels, true)->SetObjectValue(0, pRuntime->GetID());
    v.InvalidateObjectReferences(pRuntime);
    uint32 n = 0;
    const AIVariable* pInner = QelTest::Innermost(v, n);
    EXPECT_EQ(kLevels, n);
    EXPECT_EQ(AIVariable::kTypeObject, pInner->GetType());
    EXPECT_EQ(0u, pInner->GetObjectID());
    pGame->DestroyRuntimeObject(pRuntime->GetID(), false, false);
}
