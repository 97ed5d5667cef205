// The scene package's objects, tags, runtime objects and pause switch through
// their slots, on a real game and scene inside real AI calls: the tag table's
// order and its rules, runtime objects made, tagged, parented and destroyed
// (once), groups combined, and pausing.
#include "EngineCore/HighLevel/AI/API/SceneScriptTestSupport.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

using namespace Torvane::EngineCore;
using namespace QelX::AIEngineAPISlot;
using QelTest::ScriptBoolean;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::SceneScripts::ResultsAre;

namespace
{

// The helpers below each open an AI call of their own and are used from a test's body; code
// already inside a Run block uses Call directly.
class SceneObjectsScriptTest : public QelTest::SceneScripts::SceneScriptTest
{
protected:
    // A runtime object made through the binding, in the scene.
    Object* CreateRuntime(const char* pModel = "")
    {
        Object* p = nullptr;
        // The handle is turned into a pointer before the AI call ends, and the pointer is what
        // leaves the block. A nil result comes out as a null pointer, which the tests check for.
        Run([&] { p = ObjectOf(Call(scene_createRuntimeObject, {SceneHandle(pScene), ScriptText(pModel)}, 1)[0]); });
        return p;
    }
    bool Tag(Object* p, const char* pTag)
    {
        bool b = false;
        Run([&] {
            b = Call(scene_setRuntimeObjectTag, {SceneHandle(pScene), ObjectHandle(p), ScriptText(pTag)}, 1)[0]
                    .GetBooleanValue();
        });
        return b;
    }
    std::string TagOf(Object* p)
    {
        // A "?" means that no text came back, which keeps a wrong kind of result apart from the
        // empty text of an object without a tag.
        std::string s = "?";
        Run([&] {
            const ScriptValue v = Call(scene_getObjectTag, {SceneHandle(pScene), ObjectHandle(p)}, 1)[0];
            s = v.IsString() && v.pString ? v.pString : "?";
        });
        return s;
    }
    void Destroy(Object* p)
    {
        Run([&] { Call0(scene_destroyRuntimeObject, {SceneHandle(pScene), ObjectHandle(p)}); });
    }
    // The game's end of frame: the runtime objects awaiting destruction go.
    void EndFrame() { ASSERT_TRUE(pGame->RunOneFrame()); }

    QelTest::GameSupport::GameLog oLog;
};

// Tagged in the order b, aa, c and listed as b, c, aa: the shorter tags come first, and bytes
// decide between tags of equal length. Plain alphabetical order would put aa at the front.
TEST_F(SceneObjectsScriptTest, TagsAreListedByLengthThenBytesAndFoundExactly)
{
    Object* pB = CreateRuntime();
    Object* pAA = CreateRuntime();
    Object* pC = CreateRuntime();
    ASSERT_TRUE(pB && pAA && pC);
    EXPECT_TRUE(Tag(pB, "b"));
    EXPECT_TRUE(Tag(pAA, "aa"));
    EXPECT_TRUE(Tag(pC, "c"));
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObjectCount, {s}, 1), "3"));
        struct Case
        {
            float fIndex;
            Object* pObject;
            const char* pTag;
        };
        // Index 3 is past the end and gives no object and an empty text, whereas -1 gives the
        // first entry, just as 0 does.
        for (const Case& c : {Case{0, pB, "'b'"}, Case{1, pC, "'c'"}, Case{2, pAA, "'aa'"}, Case{3, nullptr, "''"},
                              Case{-1, pB, "'b'"}})
        {
            SCOPED_TRACE(c.fIndex);
            EXPECT_EQ(c.pObject, ObjectOf(Call(scene_getTaggedObjectAt, {s, ScriptNumber(c.fIndex)}, 1)[0]));
            EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObjectTagAt, {s, ScriptNumber(c.fIndex)}, 1), c.pTag));
        }
        EXPECT_EQ(pAA, ObjectOf(Call(scene_getTaggedObject, {s, ScriptText("aa")}, 1)[0]));
        EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObject, {s, ScriptText("AA")}, 1), "nil")) << "letter case counts";
        // An empty text is no tag, so it finds nothing instead of some untagged object.
        EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObject, {s, ScriptText("")}, 1), "nil"));
    });
}

TEST_F(SceneObjectsScriptTest, OnlyRuntimeObjectsOfTheSceneAreTaggedAndATagNamesOneObject)
{
    Object* pA = CreateRuntime();
    Object* pB = CreateRuntime();
    Object* pLoaded = AddObject(Object::kTypeShape);
    // Tagged on the scene directly, not through the slot, so that the refused step below has an
    // existing tag that it could wrongly replace.
    ASSERT_TRUE(pScene->AddObjectTag(String("loaded"), pLoaded->GetID()));
    Scene* pOther = Scenes().GetScene(String("Other"));
    // This one is a runtime object too, so what sets it apart from pA is the scene it is in and
    // not its kind.
    Object* pElsewhere = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_TRUE(pOther->AddObject(pElsewhere));
    ASSERT_TRUE(pOther->AddObjectTag(String("far"), pElsewhere->GetID()));

    EXPECT_TRUE(Tag(pB, "taken"));
    // Taken while pA has no tag, this is the base the steps count from: one more reference while
    // it has a tag, whichever tag it is, and back to the base once the tag is gone.
    const int32 iRefs = pA->GetRefCount();
    struct Step
    {
        const char* pWhat;
        Object* pObject;
        const char* pTag;
        bool bResult;
        const char* pTagOfA;
        int32 iRefsOfA;
    };
    // The steps run in order on the same objects, and each row's expected tag and reference count
    // build on the rows before it. Moving or removing a row changes what the later ones have to
    // expect.
    const Step aSteps[] = {
        {"empty tag, no tag yet: true, nothing changes", pA, "", true, "", iRefs},
        {"a first tag takes one reference", pA, "first", true, "first", iRefs + 1},
        {"the same tag again", pA, "first", true, "first", iRefs + 1},
        {"another object's tag is refused", pA, "taken", false, "first", iRefs + 1},
        {"a new tag replaces the old, still one reference", pA, "second", true, "second", iRefs + 1},
        {"an object loaded with the scene is refused", pLoaded, "x", false, "second", iRefs + 1},
        {"an object of another scene is refused", pElsewhere, "x", false, "second", iRefs + 1},
        {"an empty tag removes it and its reference", pA, "", true, "", iRefs},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pWhat);
        EXPECT_EQ(s.bResult, Tag(s.pObject, s.pTag));
        // pA is checked after each step, also when the step tags another object, so a refused call
        // that touched pA would show.
        EXPECT_EQ(s.pTagOfA, TagOf(pA));
        EXPECT_EQ(s.iRefsOfA, pA->GetRefCount());
    }
    // Of the refused steps only the one asking for another object's tag gives this warning.
    EXPECT_EQ(1, oLog.Count("W1 Tag 'taken' already in use"));
    EXPECT_EQ("taken", TagOf(pB));
    EXPECT_EQ("loaded", TagOf(pLoaded)) << "left alone";
    EXPECT_EQ("", TagOf(pElsewhere)) << "tagged in its own scene, not in this one";
    // Replacing a tag must also drop the old name from the scene's table, or "first" would still
    // find pA.
    EXPECT_EQ(nullptr, pScene->GetTaggedObject(String("first")));
    EXPECT_EQ(nullptr, pScene->GetTaggedObject(String("x")));
    pOther->Release();
}

TEST_F(SceneObjectsScriptTest, RuntimeObjectsAreMadeFromModelsOrEmptyAndListedAfterTheLoadedOnes)
{
    Object* pLoaded = AddObject(Object::kTypeShape);
    // The model carries two types so that the object made from it can be checked for exactly both
    // of them, against none for the empty one.
    ObjectModel* pModel = NewModel("Crate", Object::kTypeShape | Object::kTypeCollider);
    Object* pEmpty = CreateRuntime("");
    Object* pCrate = CreateRuntime("Crate");
    ASSERT_NE(nullptr, pEmpty);
    ASSERT_NE(nullptr, pCrate);
    EXPECT_TRUE(pEmpty->IsRuntime());
    EXPECT_EQ(0u, pEmpty->GetType()) << "no attributes";
    EXPECT_EQ(nullptr, pEmpty->GetModel());
    EXPECT_TRUE(pEmpty->HasFlags(Object::kFlagVisible)) << "an object made without a model is visible";
    EXPECT_EQ(pModel, pCrate->GetModel());
    EXPECT_EQ(Object::kTypeShape | Object::kTypeCollider, pCrate->GetType());
    EXPECT_EQ(pScene, pCrate->GetScene());

    // Count and log are taken afresh after the two good objects, so whatever shows up later comes
    // from the refused names.
    const uint32 iRuntime = pGame->GetRuntimeObjectCount();
    oLog.Clear();
    Run([&] {
        const ScriptValue s = SceneHandle(pScene);
        // Three names that give nil for two reasons: "Missing" is looked up and not found, while
        // the other two would leave the model folder and are refused by name before a lookup. The
        // log lines checked below tell the two apart.
        EXPECT_TRUE(ResultsAre(Call(scene_createRuntimeObject, {s, ScriptText("Missing")}, 1), "nil"));
        EXPECT_TRUE(ResultsAre(Call(scene_createRuntimeObject, {s, ScriptText("../Models/Crate")}, 1), "nil"));
        EXPECT_TRUE(ResultsAre(Call(scene_createRuntimeObject, {s, ScriptText("/etc/Crate")}, 1), "nil"));
        // Loaded objects first, in identifier order, then the runtime ones.
        EXPECT_TRUE(ResultsAre(Call(scene_getObjectCount, {s}, 1), "3"));
        EXPECT_EQ(pLoaded, ObjectOf(Call(scene_getObjectAt, {s, ScriptNumber(0)}, 1)[0]));
        EXPECT_EQ(pEmpty, ObjectOf(Call(scene_getObjectAt, {s, ScriptNumber(1)}, 1)[0]));
        EXPECT_EQ(pCrate, ObjectOf(Call(scene_getObjectAt, {s, ScriptNumber(2)}, 1)[0]));
        EXPECT_TRUE(ResultsAre(Call(scene_getObjectAt, {s, ScriptNumber(3)}, 1), "nil"));
    });
    EXPECT_EQ(iRuntime, pGame->GetRuntimeObjectCount()) << "nothing made for a refused name";
    EXPECT_EQ(1, oLog.CountContaining("Cannot load object model 'Missing'"));
    EXPECT_EQ(1, oLog.Count("W5 Refused resource name '../Models/Crate': it leaves its folder"));
    EXPECT_EQ(1, oLog.Count("W5 Refused resource name '/etc/Crate': it leaves its folder"));
    EXPECT_EQ(0, oLog.CountContaining("Cannot load object model '../")) << "never looked up";
    pModel->Release();
    pGame->DestroyAllRuntimeObjects();
}

// Follows one child through its destruction. Its tag and its parent are gone as soon as the call
// returns, while the object itself stays in the scene, marked and queued, until the frame ends.
TEST_F(SceneObjectsScriptTest, DestroyingUntagsAndUnparentsAtOnceQueuesOnceRefusesATagAndFreesAtTheFrameEnd)
{
    Object* pParent = CreateRuntime();
    ASSERT_NE(nullptr, pParent);
    // An object made without a model has no attributes, so the group part is created by hand
    // before a child can be added.
    pParent->CreateAttributes(Object::kTypeGroup);
    Object* pChild = CreateRuntime();
    ASSERT_TRUE(pParent->GetGroupAttributes()->AddSubObject(pChild, true, ObjectGroupAttributes::kAppend));
    EXPECT_TRUE(Tag(pChild, "child"));
    // Counted before pLoaded is added, so it holds the parent and the child, 2 in all. With
    // pLoaded the scene has 3 while the child waits for the frame's end, and 2 again afterwards.
    const uint32 iObjects = pScene->GetObjectCount();
    Object* pLoaded = AddObject(0);

    Run([&] {
        const ScriptValue s = SceneHandle(pScene), hChild = ObjectHandle(pChild);
        Call0(scene_destroyRuntimeObject, {s, hChild});
        EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObject, {s, ScriptText("child")}, 1), "nil"));
        EXPECT_TRUE(ResultsAre(Call(scene_getObjectCount, {s}, 1), std::to_string(iObjects + 1)))
            << "still counted until the frame ends";
        EXPECT_FALSE(pParent->HasAttributes(Object::kTypeGroup)) << "the last sub-object took the group part";
        EXPECT_EQ(nullptr, pChild->GetParent());
        // Reached again, by the same handle or a new one from the list: it
        // is queued once.
        Call0(scene_destroyRuntimeObject, {s, hChild});
        // The child is still in the scene's list, so a script can get a new handle to it this way.
        // The loop asks for it by index and destroys it a third time through that handle.
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
        {
            const ScriptValue h = Call(scene_getObjectAt, {s, ScriptNumber((float)i)}, 1)[0];
            if (ObjectOf(h) == pChild) Call0(scene_destroyRuntimeObject, {s, h});
        }
        EXPECT_EQ(1u, pGame->GetRuntimeObjectsAwaitingDestruction().GetCount());
        // Nor is it tagged again: its tag would outlive it.
        EXPECT_TRUE(ResultsAre(Call(scene_setRuntimeObjectTag, {s, hChild, ScriptText("again")}, 1), "false"));
        EXPECT_TRUE(ResultsAre(Call(scene_getTaggedObject, {s, ScriptText("again")}, 1), "nil"));
        // An object loaded with the scene is not destroyed.
        Call0(scene_destroyRuntimeObject, {s, ObjectHandle(pLoaded)});
    });
    EXPECT_TRUE(pChild->IsBeingDestroyed());
    // The identifier is read while the child still exists; after the frame the object may be
    // freed, so its absence is checked by identifier and not through pChild.
    const uint32 iChildID = pChild->GetID();
    EndFrame();
    EXPECT_EQ(nullptr, pScene->GetObjectWithID(iChildID));
    EXPECT_EQ(iObjects, pScene->GetObjectCount());
    // The call on the loaded object left it alone, so the frame's end has not taken it either.
    EXPECT_EQ(pLoaded, pScene->GetObjectWithID(pLoaded->GetID()));
    EXPECT_FALSE(pLoaded->IsBeingDestroyed());
    pGame->DestroyAllRuntimeObjects();
}

// A light has no shape to combine, so the call gives nil. The test is about what such a failure
// leaves: no half-made result in the scene or in the game, and a group that still holds its light.
TEST_F(SceneObjectsScriptTest, CombiningAGroupWithANonShapeLeavesNoNewObjectBehind)
{
    Object* pGroup = AddObject(Object::kTypeGroup);
    Object* pLight = NewObject(Object::kTypeLight);
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(pLight, true, ObjectGroupAttributes::kAppend));
    // The group has the light by now, so the reference from NewObject is given back.
    pLight->Release();
    // Two counts, because an object could be left in the game's list of runtime objects without
    // being in the scene, or the other way round.
    const uint32 iObjects = pScene->GetObjectCount(), iRuntime = pGame->GetRuntimeObjectCount();
    Run([&] {
        EXPECT_TRUE(ResultsAre(
            Call(scene_combineRuntimeObjectsGroup, {SceneHandle(pScene), ObjectHandle(pGroup)}, 1), "nil"));
    });
    EXPECT_EQ(iObjects, pScene->GetObjectCount());
    EXPECT_EQ(iRuntime, pGame->GetRuntimeObjectCount());
    EXPECT_EQ(1u, pGroup->GetGroupAttributes()->GetSubObjectCount()) << "the group stays as it was";
}

TEST_F(SceneObjectsScriptTest, PausingTwiceIsPausingOnceAndResumingHandsTheKeptMessagesBack)
{
    Object* pListener = AddObject(0);
    pListener->AddRuntimeFlags(Object::kRuntimeFlagActive);
    MessageManager& oMessages = *pGame->GetMessageManager();
    // Arguments are pushed before the message they belong to is posted, the event name first.
    ASSERT_TRUE(oMessages.PushMessageArgument("onPing"));
    // The delay of 5 puts the message in the delayed queue, and the frame of 0.1 run below is far
    // too short for it to fall due. It can leave that queue only because the scene is paused.
    ASSERT_TRUE(oMessages.PostAIMessage(pListener, "Listener", MessageManager::kAIMessageTypeObjectEvent, 5.0f));
    const uint32 iQueued = oMessages.GetDelayedQueue().GetSize();
    ASSERT_NE(0u, iQueued);
    auto Pause = [&](bool b) { Run([&] { Call0(scene_setPaused, {SceneHandle(pScene), ScriptBoolean(b)}); }); };
    Pause(true);
    // The second call must change nothing: one resume is enough to undo both, and the message
    // comes back once.
    Pause(true);
    EXPECT_TRUE(pScene->IsPaused());
    // Pausing alone does not move the message; the check follows a frame, run by force on the
    // paused scene, after which the message is in the scene's backup and not in the queue.
    pScene->RunOneFrame(0.1f, Scene::kForceFrame);
    EXPECT_EQ(0u, oMessages.GetDelayedQueue().GetSize()) << "kept by the paused scene";
    EXPECT_NE(0u, pScene->GetAIMessageBackup().GetSize());
    Pause(false);
    EXPECT_FALSE(pScene->IsPaused());
    // The same size as before the pause shows that the message came back whole and was not doubled
    // by pausing twice.
    EXPECT_EQ(iQueued, oMessages.GetDelayedQueue().GetSize()) << "handed back";
    // The message is still waiting for its delay, so it is dropped before the listener goes away
    // with the fixture.
    oMessages.Reset();
}

} // namespace
