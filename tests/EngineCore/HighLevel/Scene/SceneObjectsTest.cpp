// Scene membership with real objects: identifiers, tags and the references
// they hold, group removal, the kind tables and their iterator, creation
// helpers and Clear.
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include <set>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::SceneSupport::SceneTest;

namespace
{

// Drives one scene through its public calls and checks three things after each step: what the
// scene can find, the reference counts of the objects, and the number of objects alive in the
// object manager. Objects from NewObject carry a reference of the test's own, which has to be
// released before the live count can return to iObjectsBefore. Objects from the inherited
// AddObject are held by the scene alone, so their pointers die with their membership. The two
// helpers turn the scene's list and an iterator's walk into vectors that can be compared in one
// step.
class SceneObjectsTest : public SceneTest
{
protected:
    // Reads the identifiers in the scene's own index order without sorting them, so a comparison
    // with a literal list checks order as well as membership.
    std::vector<uint32> IDs() const
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < pScene->GetObjectCount(); i++) a.push_back(pScene->GetObjectAt(i)->GetID());
        return a;
    }
    // GetFirstObject restarts the walk, so one iterator can serve many calls with different masks.
    // It is taken by non-const reference because walking moves its position.
    static std::vector<Object*> Walk(SceneObjectIterator& o, uint32 iMask)
    {
        std::vector<Object*> a;
        for (Object* p = o.GetFirstObject(iMask); p; p = o.GetNextObject()) a.push_back(p);
        return a;
    }
};

TEST_F(SceneObjectsTest, IdentifiersAreGivenKeptOrRefused)
{
    GameLog oLog;
    Object* a = NewObject(0);
    Object* b = NewObject(Object::kTypeShape);
    ASSERT_TRUE(pScene->AddObject(a, true));
    ASSERT_TRUE(pScene->AddObject(b));
    EXPECT_EQ(1u, a->GetID());
    EXPECT_EQ(2u, b->GetID());
    EXPECT_EQ(pScene, a->GetScene());
    // The scene's membership is one reference of its own.
    EXPECT_EQ(2, a->GetRefCount());

    // An object that arrives with a nonzero identifier keeps it, even though generation is left at
    // its default here.
    Object* pRuntime = NewObject(0, Vector3(0, 0, 0), Object::kRuntimeIDFlag | 5);
    ASSERT_TRUE(pScene->AddObject(pRuntime));
    EXPECT_EQ(Object::kRuntimeIDFlag | 5, pRuntime->GetID());

    // With generation refused, identifier 0 cannot enter the scene and a warning is logged.
    Object* pZero = NewObject(0);
    EXPECT_FALSE(pScene->AddObject(pZero, false));
    EXPECT_EQ(1, oLog.Count("W0 Skipping object with invalid ID"));
    Object* pTaken = NewObject(0, Vector3(0, 0, 0), 2);
    // Emptying the log first makes the check below cover this refusal alone: a taken identifier is
    // turned down without any message, unlike identifier 0.
    oLog.Clear();
    EXPECT_FALSE(pScene->AddObject(pTaken, false));
    EXPECT_TRUE(oLog.aLines.empty());
    EXPECT_EQ(b, pScene->GetObjectWithID(2));
    EXPECT_EQ(nullptr, pTaken->GetScene());
    // A refused object gains no reference and no scene pointer, so the caller still owns it
    // outright.
    EXPECT_EQ(1, pTaken->GetRefCount());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<uint32>{1, 2, Object::kRuntimeIDFlag | 5}), IDs());

    // The next identifier follows the greatest in use, unsigned.
    Object* c = NewObject(0, Vector3(0, 0, 0), 7);
    ASSERT_TRUE(pScene->RestoreObject(c));
    // Neither the runtime object nor the restored 7 moved the counter, which still follows the 1
    // and 2 handed out at the start. Only the explicit recomputation below takes them into
    // account: 7 gives 8, and with the runtime object back, flag | 5 gives flag | 6.
    EXPECT_EQ(3u, pScene->GetNextObjectID());
    pScene->RemoveObject(pRuntime, false);
    pScene->ComputeNextValidObjectID();
    EXPECT_EQ(8u, pScene->GetNextObjectID());
    ASSERT_TRUE(pScene->AddObject(pRuntime));
    pScene->ComputeNextValidObjectID();
    EXPECT_EQ(Object::kRuntimeIDFlag | 6, pScene->GetNextObjectID());
    // Generating returns the current value and then advances, so the same identifier is not handed
    // out twice.
    EXPECT_EQ(Object::kRuntimeIDFlag | 6, pScene->GenerateValidObjectID());
    EXPECT_EQ(Object::kRuntimeIDFlag | 7, pScene->GetNextObjectID());

    oLog.Clear();
    EXPECT_FALSE(pScene->RemoveObject(pZero, false));
    EXPECT_EQ(1, oLog.Count("W0 Trying to remove an object which is not in the scene (ID:0)"));
    // pTaken shares identifier 2 with b, which is in the scene. Removal has to compare the object
    // itself, since a match by identifier alone would take b out instead.
    EXPECT_FALSE(pScene->RemoveObject(pTaken, false));
    EXPECT_EQ(1, oLog.Count("W0 Trying to remove an object which is not in the scene (ID:2)"));
    EXPECT_FALSE(pScene->RemoveObject(nullptr, false));

    // Drops the test's references. The two refused objects have no other holder and go here, while
    // the four members live on until Clear releases the scene's references.
    for (Object* p : {a, b, c, pRuntime, pZero, pTaken}) p->Release();
    pScene->Clear();
    EXPECT_EQ(iObjectsBefore, Objects().GetObjectCount());
}

TEST_F(SceneObjectsTest, ATagHoldsOneReferenceAndBelongsToOneObject)
{
    GameLog oLog;
    Object* aObjects[7] = {};
    // Slot 0 stays empty so that the index equals the identifier, which the tag calls below take
    // in place of a pointer.
    for (uint32 i = 1; i <= 6; i++) aObjects[i] = AddObject(0);
    Object* p5 = aObjects[5];
    Object* p6 = aObjects[6];
    const String sDoor("door"), sGate("gate");

    EXPECT_TRUE(pScene->AddObjectTag(sDoor, 5));
    // Repeating the same pair succeeds but must not take a second reference: the count is 2, one
    // for membership and one for the tag.
    EXPECT_TRUE(pScene->AddObjectTag(sDoor, 5));
    EXPECT_EQ(2, p5->GetRefCount());
    EXPECT_FALSE(pScene->AddObjectTag(sDoor, 6));
    EXPECT_EQ(1, oLog.Count("W1 Tag 'door' already in use"));
    EXPECT_EQ(1, p6->GetRefCount());
    // No object has identifier 99, so the tag is refused.
    EXPECT_FALSE(pScene->AddObjectTag(sGate, 99));
    EXPECT_EQ(p5, pScene->GetTaggedObject(sDoor));

    // A second tag replaces the first, the reference staying one.
    EXPECT_TRUE(pScene->AddObjectTag(sGate, 5));
    EXPECT_EQ(nullptr, pScene->GetTaggedObject(sDoor));
    EXPECT_EQ(p5, pScene->GetTaggedObject(sGate));
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_NE(nullptr, pScene->GetObjectTag(p5));
    EXPECT_TRUE(*pScene->GetObjectTag(p5) == sGate);
    EXPECT_EQ(2, p5->GetRefCount());
    EXPECT_EQ(1u, pScene->GetObjectTagCount());

    // The freed tag is free for another object.
    EXPECT_TRUE(pScene->AddObjectTag(sDoor, 6));
    EXPECT_EQ(2, p6->GetRefCount());
    pScene->RemoveObjectTag(sDoor);
    EXPECT_EQ(1, p6->GetRefCount());
    EXPECT_EQ(nullptr, pScene->GetObjectTag(p6));

    // Leaving the scene takes the tag and both references: the object goes.
    const uint32 iAlive = Objects().GetObjectCount();
    // p5 must not be dereferenced after this call, as its last two references are gone. The checks
    // that follow therefore go through the live count and the tag lookup.
    EXPECT_TRUE(pScene->RemoveObject(p5, false));
    EXPECT_EQ(iAlive - 1, Objects().GetObjectCount());
    EXPECT_EQ(nullptr, pScene->GetTaggedObject(sGate));
    EXPECT_EQ(0u, pScene->GetObjectTagCount());

    // Clear drops the tags' references with the objects'.
    EXPECT_TRUE(pScene->AddObjectTag(sDoor, 6));
    pScene->Clear();
    EXPECT_EQ(0u, pScene->GetObjectTagCount());
    EXPECT_EQ(iObjectsBefore, Objects().GetObjectCount());
}

TEST_F(SceneObjectsTest, RemovingAGroupTakesOrDetachesItsMembers)
{
    // Both passes use the same scene, so each one must end with it empty and the live count back
    // at its starting value.
    for (const bool bRecursive : {true, false})
    {
        SCOPED_TRACE(bRecursive ? "recursive" : "detaching");
        Object* pGroup = NewObject(Object::kTypeGroup);
        Object* pChild = NewObject(Object::kTypeGroup);
        Object* pGrandChild = NewObject(Object::kTypeShape);
        pGroup->GetGroupAttributes()->AddSubObject(pChild, true, 0);
        pChild->GetGroupAttributes()->AddSubObject(pGrandChild, true, 0);
        // Only the top group is added. Its descendants come in with it, two levels down, which
        // gives the count of 3.
        ASSERT_TRUE(pScene->AddObject(pGroup, true));
        EXPECT_EQ(3u, pScene->GetObjectCount());
        EXPECT_EQ(pScene, pGrandChild->GetScene());

        EXPECT_TRUE(pScene->RemoveObject(pGroup, bRecursive));
        // The test's own references keep all three objects alive, so they can still be asked for
        // identifier, scene and parent after removal.
        EXPECT_EQ(nullptr, pScene->GetObjectWithID(pGroup->GetID()));
        EXPECT_EQ(nullptr, pGroup->GetScene());
        if (bRecursive)
        {
            // Every descendant left; the lists stay as they were.
            EXPECT_EQ(0u, pScene->GetObjectCount());
            EXPECT_EQ(nullptr, pGrandChild->GetScene());
            EXPECT_EQ(1u, pGroup->GetGroupAttributes()->GetSubObjectCount());
            EXPECT_EQ(pChild, pGrandChild->GetParent());
        }
        else
        {
            // The children stay as objects without a parent.
            EXPECT_EQ(0u, pGroup->GetGroupAttributes()->GetSubObjectCount());
            EXPECT_EQ(nullptr, pChild->GetParent());
            EXPECT_EQ(pChild, pScene->GetObjectWithID(pChild->GetID()));
            // Detaching reaches only the direct children. The grandchild stays in the scene, which
            // leaves 2 objects.
            EXPECT_EQ(pScene, pGrandChild->GetScene());
            EXPECT_EQ(2u, pScene->GetObjectCount());
        }
        for (Object* p : {pGroup, pChild, pGrandChild}) p->Release();
        pScene->Clear();
        EXPECT_EQ(iObjectsBefore, Objects().GetObjectCount());
    }
}

TEST_F(SceneObjectsTest, KindTablesFollowTheObjectsAndTheIteratorWalksThem)
{
    Object* pCamera = AddObject(Object::kTypeCamera);
    Object* pPlain = AddObject(0);
    Object* pShape = AddObject(Object::kTypeShape);
    Object* pMirror = AddObject(Object::kTypeShape | Object::kTypeReflector);
    Object* pOccluder = AddObject(Object::kTypeOccluder);
    // A set, because the walk by kind follows addresses and these need not match the order of
    // creation.
    const std::set<Object*> aShapes = {pShape, pMirror};

    EXPECT_EQ(2u, pScene->GetFastAccessTable(Scene::kKindShape).GetCount());
    EXPECT_EQ(1u, pScene->GetFastAccessTable(Scene::kKindReflector).GetCount());
    EXPECT_EQ(1u, pScene->GetFastAccessTable(Scene::kKindCamera).GetCount());
    EXPECT_TRUE(pScene->ContainsObjectsOfType(Object::kTypeOccluder));
    EXPECT_FALSE(pScene->ContainsObjectsOfType(Object::kTypeProjector));
    // Neither of the two kinds is present, so the combined mask finds nothing.
    EXPECT_FALSE(pScene->ContainsObjectsOfType(Object::kTypeLight | Object::kTypeSfx));

    // One kind: its table, by address.
    SceneObjectIterator oIterator(pScene);
    const std::vector<Object*> aByKind = Walk(oIterator, Object::kTypeShape);
    ASSERT_EQ(2u, aByKind.size());
    EXPECT_EQ(aShapes, std::set<Object*>(aByKind.begin(), aByKind.end()));
    EXPECT_LT(aByKind[0], aByKind[1]);
    // Any other mask: the objects by identifier.
    EXPECT_EQ((std::vector<Object*>{pCamera, pPlain, pShape, pMirror, pOccluder}), Walk(oIterator, Object::kTypeAll));
    // A mask of 0 selects only objects without any type; it does not mean everything. A mask of
    // several types matches an object that has at least one of them, as the next check shows.
    EXPECT_EQ((std::vector<Object*>{pPlain}), Walk(oIterator, 0));
    EXPECT_EQ((std::vector<Object*>{pCamera, pShape, pMirror}), Walk(oIterator, Object::kTypeShape | Object::kTypeCamera));

    // Parts and controllers made or destroyed later move the object.
    ASSERT_TRUE(pPlain->CreateAttributes(Object::kTypeProjector));
    ASSERT_TRUE(pPlain->CreateAIController());
    EXPECT_TRUE(pScene->ContainsObjectsOfType(Object::kTypeProjector));
    EXPECT_TRUE(pScene->GetFastAccessTable(Scene::kKindAIController).Contains(pPlain));
    pMirror->DestroyAttributes(Object::kTypeShape);
    pPlain->DestroyAIController();
    EXPECT_EQ((std::vector<Object*>{pShape}), Walk(oIterator, Object::kTypeShape));
    EXPECT_EQ(0u, pScene->GetFastAccessTable(Scene::kKindAIController).GetCount());
    // A table walked with a mask of its own.
    EXPECT_EQ(pMirror, oIterator.GetFirstObjectIn(pScene->GetFastAccessTable(Scene::kKindReflector), Object::kTypeAll));
    EXPECT_EQ(nullptr, oIterator.GetNextObject());

    // Leaving the scene leaves every table.
    pScene->RemoveObject(pOccluder, false);
    EXPECT_FALSE(pScene->ContainsObjectsOfType(Object::kTypeOccluder));
    pScene->Clear();
    for (uint32 i = 0; i < Scene::kKindCount; i++)
        EXPECT_EQ(0u, pScene->GetFastAccessTable((Scene::ObjectKind)i).GetCount()) << "table " << i;
}

TEST_F(SceneObjectsTest, CreationHelpersLeaveTheSceneTheOnlyHolder)
{
    Object* pNew = pScene->CreateObject(Object::kTypeShape);
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(1, pNew->GetRefCount());
    EXPECT_EQ(pNew, pScene->GetObjectWithID(1));
    // The copy takes over the parts of its source but not the identifier: it gets 2, not 1.
    Object* pCopy = pScene->CreateObject(*pNew);
    ASSERT_NE(nullptr, pCopy);
    EXPECT_EQ(1, pCopy->GetRefCount());
    EXPECT_TRUE(pCopy->HasAttributes(Object::kTypeShape));
    EXPECT_EQ(2u, pCopy->GetID());
    // The cast selects the overload that takes a model. A null model still yields an object with
    // an identifier of its own.
    Object* pEmpty = pScene->CreateObject((ObjectModel*)nullptr);
    ASSERT_NE(nullptr, pEmpty);
    EXPECT_EQ(3u, pEmpty->GetID());

    // Temporary objects and runtime ones go; a temporary child goes with its
    // group only.
    pCopy->AddFlags(Object::kFlagTemporary);
    Object* pRuntime = NewObject(0, Vector3(0, 0, 0), Object::kRuntimeIDFlag | 9);
    ASSERT_TRUE(pScene->AddObject(pRuntime));
    // After this the scene is the only holder, so the removal below destroys the object.
    pRuntime->Release();
    Object* pGroup = pScene->CreateObject(Object::kTypeGroup);
    Object* pChild = NewObject(Object::kTypeShape);
    pChild->AddFlags(Object::kFlagTemporary);
    // The group is already in the scene, so attaching the child brings it in too. That is why
    // pChild can still be used after its release.
    pGroup->GetGroupAttributes()->AddSubObject(pChild, true, 0);
    pChild->Release();
    ASSERT_EQ(pScene, pChild->GetScene());
    EXPECT_TRUE(pScene->RemoveAllTemporaryObjects());
    std::vector<Object*> aLeft;
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++) aLeft.push_back(pScene->GetObjectAt(i));
    // pCopy and pRuntime are gone by now. The child is temporary but its group is not, so it
    // stays.
    EXPECT_EQ((std::vector<Object*>{pNew, pEmpty, pGroup, pChild}), aLeft);
    // Nothing is imported outside the editor.
    EXPECT_TRUE(pScene->RemoveAllImportedObjects());
    EXPECT_EQ(4u, pScene->GetObjectCount());
}

TEST_F(SceneObjectsTest, ClearEmptiesTheSceneAndKeepsItsName)
{
    Object* pKept = NewObject(Object::kTypeShape);
    ASSERT_TRUE(pScene->AddObject(pKept, true));
    Object* pCamera = AddCamera(Vector3(0, 0, 10));
    Object* pGroup = AddObject(Object::kTypeGroup);
    pGroup->GetGroupAttributes()->AddSubObject(pKept, true, 0);
    ASSERT_TRUE(pScene->AddObjectTag(String("kept"), pKept->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("camera"), pCamera->GetID()));
    pScene->AddPlayer(3);
    // Clear destroys the camera and the group, so their identifiers are read while the objects
    // still exist.
    const uint32 aFormer[] = {pKept->GetID(), pCamera->GetID(), pGroup->GetID()};
    // Makes the kernel point at this scene, so that Clear has something to withdraw.
    Kernel::GetInstance()->SetSceneToRenderOnMainRenderTarget(pScene);

    pScene->Clear();
    for (uint32 iID : aFormer) EXPECT_EQ(nullptr, pScene->GetObjectWithID(iID));
    EXPECT_EQ(0u, pScene->GetObjectCount());
    EXPECT_EQ(1u, pScene->GetNextObjectID());
    EXPECT_EQ(nullptr, pScene->GetActiveCamera());
    EXPECT_EQ(0u, pScene->GetPlayerCount());
    EXPECT_EQ(0u, pScene->GetObjectTagCount());
    EXPECT_EQ(nullptr, Kernel::GetInstance()->GetSceneToRenderOnMainRenderTarget());
    EXPECT_TRUE(pScene->GetName() == String("SceneTest"));
    // The scene stays registered under its name, so clearing empties it without dropping it from
    // the scene manager.
    EXPECT_EQ(pScene, Scenes().GetScene(String("SceneTest")));
    // The test goes on using the scene, so this is not its last reference; it balances the lookup
    // by name just above.
    pScene->Release();
    // Only the test's own reference keeps its object.
    EXPECT_EQ(iObjectsBefore + 1, Objects().GetObjectCount());
    // The scene, the tag and the group each let go of the object, and its parent link was cut, so
    // nothing points at the destroyed group.
    EXPECT_EQ(1, pKept->GetRefCount());
    EXPECT_EQ(nullptr, pKept->GetScene());
    EXPECT_EQ(nullptr, pKept->GetParent());
    pKept->Release();
    EXPECT_EQ(iObjectsBefore, Objects().GetObjectCount());

    // A new object starts from identifier 1 again.
    EXPECT_EQ(1u, AddObject(0)->GetID());
}

} // namespace
