// Objects made by the kernel's factory: references held by scenes, parents
// and models; flags and controller bits; queries over a chain of groups;
// placement kept across parenting; bounds and their invalidation; the
// distance fade frame by frame; copies; models made from an object; and the
// reference searches over linked resources, models and sub-objects.
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/Frustum.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// Keeps one creator's reference for each object a test makes through New and gives them back in
// TearDown, so a test body needs to release just its scenes, models and resources.
class ObjectTest : public GameTest
{
protected:
    void TearDown() override
    {
        // The releases run in creation order and before the base fixture's own teardown, so that
        // the objects are gone by the time it runs its checks. An object still held by a scene or
        // a parent outlives this loop, which is why tests undo such links themselves.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        GameTest::TearDown();
    }

    // The resource factory keeps the storage of its name tables: made for
    // the types before counting.
    void WarmResourceTables(std::initializer_list<Resource::Type> aTypes)
    {
        // Making one resource of a type and releasing it at once leaves behind nothing but what
        // the factory keeps for that type.
        for (Resource::Type e : aTypes)
            Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(e, String("warm"))->Release();
        // Counting starts afresh here; otherwise the name tables made above would look like memory
        // the test had lost.
        oMemory.Rebase();
    }
    // An object released at the end of the test.
    Object* New(uint32 iType = 0)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        // The list takes over the reference that came with creation. A test that releases such an
        // object itself has to take it off the list first, or TearDown would release it a second
        // time.
        aOwned.push_back(p);
        return p;
    }
    // root > mid > leaf, each visible, the upper two groups.
    void Chain(Object*& pRoot, Object*& pMid, Object*& pLeaf)
    {
        pRoot = New(Object::kTypeGroup);
        pMid = New(Object::kTypeGroup);
        pLeaf = New();
        // Objects start without the visible flag, so a chain that is to be seen needs it set on
        // all three levels.
        for (Object* p : {pRoot, pMid, pLeaf}) p->AddFlags(Object::kFlagVisible);
        // The true argument keeps the sub-object's global placement. A failed assertion leaves
        // just this helper, not the test that called it.
        ASSERT_TRUE(pRoot->GetGroupAttributes()->AddSubObject(pMid, true, ObjectGroupAttributes::kAppend));
        ASSERT_TRUE(pMid->GetGroupAttributes()->AddSubObject(pLeaf, true, ObjectGroupAttributes::kAppend));
    }

    static void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const char* pWhat)
    {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << pWhat << " axis " << i;
    }
    // Equal rotations, whichever sign the quaternion carries.
    static void ExpectSameRotation(const Quaternion& a, const Quaternion& b, const char* pWhat)
    {
        // A quaternion and its negative describe the same rotation, so the dot product of two
        // equal unit rotations is 1 or -1. Taking the absolute value accepts both; comparing
        // component by component would fail on a mere change of sign.
        const float fDot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        EXPECT_NEAR(1.0f, std::fabs(fDot), 1e-5f) << pWhat;
    }

    // Holds one reference per entry, in the order of creation, so the last entry is the object
    // made most recently.
    std::vector<Object*> aOwned;
};

//------------------------------------------------------------------------------
// References
//------------------------------------------------------------------------------
TEST_F(ObjectTest, ScenesParentsAndModelsHoldTheirReferencesOnce)
{
    // The scene and the model made here come with a reference for this test, given back at its
    // end.
    Scene* pScene = Scenes().GetScene(String("refs"));
    ObjectModel* pModel = NewModel("refs", 0);
    Object* pParent = New();
    Object* p = New();

    // One action and the three reference counts expected right after it: of the object, of its
    // parent and of its model.
    struct Step
    {
        const char* pWhat;
        std::function<void()> fAction;
        int32 iObjectRefs;
        int32 iParentRefs;
        int32 iModelRefs;
    };
    // The steps build on one another, so their order matters. The object goes from 1 to 2 with the
    // scene and to 3 with the parent, and back the same way. The parent's count stays at 1
    // throughout: a parent holds its child, but a child does not hold its parent. Repeating a call
    // must not add a second reference.
    const std::vector<Step> aSteps = {
        {"made", [] {}, 1, 1, 1},
        {"enters a scene", [&] { p->SetScene(pScene); }, 2, 1, 1},
        {"the same scene again", [&] { p->SetScene(pScene); }, 2, 1, 1},
        {"parented", [&] { p->SetParent(pParent, true); }, 3, 1, 1},
        {"the same parent again", [&] { p->SetParent(pParent, true); }, 3, 1, 1},
        {"its parent as its child", [&] { pParent->SetParent(p, true); }, 3, 1, 1},
        {"takes a model", [&] { p->SetModel(pModel); }, 3, 1, 2},
        {"the same model again", [&] { p->SetModel(pModel); }, 3, 1, 2},
        {"unparented", [&] { p->SetParent(nullptr, true); }, 2, 1, 2},
        {"leaves the scene", [&] { p->SetScene(nullptr); }, 1, 1, 2},
        {"drops the model", [&] { p->DetachModel(); }, 1, 1, 1},
    };
    for (const Step& o : aSteps)
    {
        o.fAction();
        EXPECT_EQ(o.iObjectRefs, p->GetRefCount()) << o.pWhat;
        EXPECT_EQ(o.iParentRefs, pParent->GetRefCount()) << o.pWhat;
        EXPECT_EQ(o.iModelRefs, pModel->GetRefCount()) << o.pWhat;
    }
    // Making the parent a child of its own child was refused in the steps above, without touching
    // any count.
    EXPECT_EQ(nullptr, pParent->GetParent()) << "no loop was made";
    Object* pDefault = pModel->GetDefaultObject();
    ASSERT_NE(nullptr, pDefault);
    // The model's count was back at 1 after the last step although its default object points to
    // it. A counted reference here would let the two keep each other alive for good.
    EXPECT_EQ(pModel, pDefault->GetModel()) << "the default object refers to its model without a reference";

    // The creator lets go while the scene and the parent still hold it: the
    // last of them hands it back to the factory.
    aOwned.pop_back();
    // Counted while the object still lives. It was the last one made, so it is the one just taken
    // off the list, and its creation reference is now released by hand below.
    const uint32 iAlive = Objects().GetObjectCount();
    p->SetScene(pScene);
    p->SetParent(pParent, false);
    // The count goes from 3 to 2, then to 1 when the parent lets go, and to 0 when the scene does.
    // The number of living objects may drop at that last step and not before.
    p->Release();
    EXPECT_EQ(iAlive, Objects().GetObjectCount());
    p->SetParent(nullptr, false);
    EXPECT_EQ(iAlive, Objects().GetObjectCount());
    p->SetScene(nullptr);
    EXPECT_EQ(iAlive - 1, Objects().GetObjectCount());

    pModel->Release();
    pScene->Release();
}

//------------------------------------------------------------------------------
// Flags and controller bits
//------------------------------------------------------------------------------
TEST_F(ObjectTest, CopyStatusFlagsMovesExactlyTheElevenStatusBits)
{
    // The eleven bits together are 0x2F81F. The gap from 0x20 to 0x400 is left out; it contains
    // the five controller bits, which must follow the controllers an object really has and not a
    // copied status.
    const uint32 kStatus[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x20000};
    uint32 iStatus = 0;
    for (uint32 i : kStatus) iStatus |= i;

    Object* pAll = New();
    Object* pNone = New();
    pAll->AddFlags(0xFFFFFFFF);
    Object* p = New();
    p->CopyStatusFlags(*pAll);
    // The target started with no flags, so a bit outside the mask that came across from the full
    // source would show up here.
    EXPECT_EQ(iStatus, p->GetFlags()) << "set from an object with every bit";
    p->AddFlags(0xFFFFFFFF);
    p->CopyStatusFlags(*pNone);
    // The opposite direction: starting from all ones, the eleven bits are cleared and the other
    // twenty-one stay, which gives 0xFFFD07E0.
    EXPECT_EQ(~iStatus, p->GetFlags()) << "cleared from an object with none";
}

TEST_F(ObjectTest, EachControllerSetsAndClearsOnlyItsBit)
{
    // Describes one kind of controller through member pointers and small functions, so that a
    // single loop can test all five. The owner needs a function of its own because the AI
    // controller names its getter differently from the other four.
    struct Kind
    {
        const char* pName;
        uint32 iFlag;
        bool (Object::*pCreate)();
        void (Object::*pDestroy)();
        std::function<const void*(const Object*)> fGet;
        std::function<const Object*(const Object*)> fOwner;
    };
    const std::vector<Kind> aKinds = {
        {"AI", 0x40, &Object::CreateAIController, &Object::DestroyAIController,
         [](const Object* o) { return (const void*)o->GetAIController(); },
         [](const Object* o) { return o->GetAIController()->GetOwnerObject(); }},
        {"animation", 0x80, &Object::CreateAnimController, &Object::DestroyAnimController,
         [](const Object* o) { return (const void*)o->GetAnimController(); },
         [](const Object* o) { return o->GetAnimController()->GetOwner(); }},
        {"navigation", 0x100, &Object::CreateNAVController, &Object::DestroyNAVController,
         [](const Object* o) { return (const void*)o->GetNAVController(); },
         [](const Object* o) { return o->GetNAVController()->GetOwner(); }},
        {"dynamics", 0x200, &Object::CreateDYNController, &Object::DestroyDYNController,
         [](const Object* o) { return (const void*)o->GetDYNController(); },
         [](const Object* o) { return o->GetDYNController()->GetOwner(); }},
        {"sound", 0x400, &Object::CreateSoundController, &Object::DestroySoundController,
         [](const Object* o) { return (const void*)o->GetSoundController(); },
         [](const Object* o) { return o->GetSoundController()->GetOwner(); }},
    };
    Object* p = New();
    // Three status bits, together 0x20009, that have to come through each creation and destruction
    // unchanged.
    const uint32 iOthers = 0x1 | 0x8 | 0x20000;
    for (const Kind& k : aKinds)
    {
        // The same object serves all kinds, so its flags are brought back to a known state before
        // each one.
        p->RemoveFlags(0xFFFFFFFF);
        p->AddFlags(iOthers);
        ASSERT_TRUE((p->*k.pCreate)()) << k.pName;
        // For the AI controller this is 0x20009 with 0x40, so 0x20049: the kind's own bit is added
        // and nothing else moves.
        EXPECT_EQ(iOthers | k.iFlag, p->GetFlags()) << k.pName;
        ASSERT_NE(nullptr, k.fGet(p)) << k.pName;
        EXPECT_EQ(p, k.fOwner(p)) << k.pName;
        // Made again, it replaces the first (the memory check at the end
        // finds a lost one).
        ASSERT_TRUE((p->*k.pCreate)()) << k.pName;
        EXPECT_EQ(p, k.fOwner(p)) << k.pName;
        (p->*k.pDestroy)();
        // Destroying once is enough after creating twice, since there is never more than one
        // controller of a kind. The bit and the pointer must go together.
        EXPECT_EQ(iOthers, p->GetFlags()) << k.pName;
        EXPECT_EQ(nullptr, k.fGet(p)) << k.pName;
    }
}

//------------------------------------------------------------------------------
// Hierarchy
//------------------------------------------------------------------------------
TEST_F(ObjectTest, VisibilityReflectionAndRefractionFollowTheChain)
{
    Object *pRoot, *pMid, *pLeaf;
    Chain(pRoot, pMid, pLeaf);
    Object* const aLevels[3] = {pRoot, pMid, pLeaf};

    // The three queries share one rule but not one polarity: visibility is lost when its flag is
    // cleared, the other two when theirs is set.
    struct Case
    {
        const char* pWhat;
        uint32 iFlag;
        bool bSetToHide; // the flag hides when set (else when cleared)
        bool (Object::*pQuery)() const;
    };
    const Case aCases[] = {
        {"visible", Object::kFlagVisible, false, &Object::IsVisible},
        {"reflectable", Object::kFlagNotReflected, true, &Object::IsReflectable},
        {"refractable", Object::kFlagNotRefracted, true, &Object::IsRefractable},
    };
    for (const Case& c : aCases)
    {
        for (int iHidden = 0; iHidden < 3; iHidden++)
        {
            Object* q = aLevels[iHidden];
            c.bSetToHide ? q->AddFlags(c.iFlag) : q->RemoveFlags(c.iFlag);
            // An object passes when it and all its ancestors pass, so hiding one level also hides
            // those below it and leaves those above alone. With the middle level hiding, the root
            // answers true and the middle and the leaf false.
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(i < iHidden, (aLevels[i]->*c.pQuery)()) << c.pWhat << ": level " << i << " with level "
                                                                   << iHidden << " hiding";
            // Puts the flag back, so that the next round again has exactly one level hiding.
            c.bSetToHide ? q->RemoveFlags(c.iFlag) : q->AddFlags(c.iFlag);
        }
    }

    EXPECT_TRUE(pRoot->IsAncestorOf(pLeaf));
    EXPECT_TRUE(pMid->IsAncestorOf(pLeaf));
    EXPECT_FALSE(pLeaf->IsAncestorOf(pRoot));
    // An object is not its own ancestor, and a null argument gives false.
    EXPECT_FALSE(pMid->IsAncestorOf(pMid));
    EXPECT_FALSE(pLeaf->IsAncestorOf(nullptr));

    // The second argument asks for the sub-objects to be set too. The call goes down from the
    // middle and must leave the root as it was.
    pMid->SetNeverActive(true, true);
    EXPECT_FALSE(pRoot->HasFlags(Object::kFlagNeverActive));
    EXPECT_TRUE(pMid->HasFlags(Object::kFlagNeverActive));
    EXPECT_TRUE(pLeaf->HasFlags(Object::kFlagNeverActive));
    pRoot->SetNeverActive(false, true);
    EXPECT_FALSE(pLeaf->HasFlags(Object::kFlagNeverActive)) << "depth first through every level";
    // All three levels are clear at this point. The leaf alone is marked, so clearing the middle
    // without recursion shows whether the leaf is left in peace.
    pLeaf->SetNeverActive(true, false);
    pMid->SetNeverActive(false, false);
    EXPECT_TRUE(pLeaf->HasFlags(Object::kFlagNeverActive)) << "not recursive";
}

TEST_F(ObjectTest, ParentingKeepsTheGlobalPlacementAndACopyHasNoParent)
{
    Object* pParent = New();
    Object* p = New();
    Quaternion q;
    // The axis is normalised first because a rotation quaternion needs a unit axis; 30 degrees are
    // turned into radians, about 0.524.
    q.SetAxisAngle(Vector3(1.0f, 2.0f, 3.0f).GetNormalized(), 30.0f * 3.14159265f / 180.0f);
    pParent->GetTransform().SetRotation(q, Transform::kSpaceParent);
    pParent->GetTransform().SetTranslation(Vector3(3.0f, -2.0f, 5.0f), Transform::kSpaceParent);
    // The scale is written straight into the field, which tells the transform nothing, so
    // Invalidate has to follow before Update.
    pParent->GetTransform().oScale = Vector3(2.0f, 2.0f, 2.0f);
    pParent->GetTransform().Invalidate();
    pParent->Update(false);

    Quaternion r;
    r.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.1f);
    p->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kSpaceParent);
    p->GetTransform().SetRotation(r, Transform::kSpaceParent);
    p->Update(false);
    // The global placement is noted before parenting. The rotated, scaled and shifted parent would
    // change all of it if the local values were simply kept.
    const Vector3 oGlobal = p->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    const Quaternion oRotation = p->GetTransform().GetRotation(Transform::kSpaceGlobal);

    p->SetParent(pParent, true);
    EXPECT_EQ(&pParent->GetTransform(), p->GetTransform().GetParent());
    EXPECT_TRUE(p->HasFlags(Object::kFlagHasParent));
    // Under a parent scaled by 2, an object of scale 1 keeps its global size with a local scale of
    // 1 / 2 = 0.5.
    EXPECT_NEAR(0.5f, p->GetTransform().oScale.x, 1e-5f) << "the parent's scale is taken out";
    ExpectNear(oGlobal, p->GetTransform().GetTranslation(Transform::kSpaceGlobal), 1e-5f, "parented");
    ExpectSameRotation(oRotation, p->GetTransform().GetRotation(Transform::kSpaceGlobal), "parented");
    // No Update is called between SetParent and this check, so parenting itself has to refresh the
    // bounding volumes.
    ExpectNear(oGlobal, p->GetBoundingSphere().oCenter, 1e-5f, "bounds follow at once");

    // The source still has its parent while it is copied. The copy must take over neither the
    // pointer, nor the flag, nor the link between the transforms, as these three have to agree
    // with one another.
    Object* pCopy = Objects().CreateObject(*p, 0);
    ASSERT_NE(nullptr, pCopy);
    aOwned.push_back(pCopy);
    EXPECT_EQ(nullptr, pCopy->GetParent());
    EXPECT_FALSE(pCopy->HasFlags(Object::kFlagHasParent));
    EXPECT_EQ(nullptr, pCopy->GetTransform().GetParent());
    EXPECT_TRUE(pCopy->GetTransform().IsDirty());
    // One reference is the creator's and one the parent's; copying adds none to the source.
    EXPECT_EQ(2, p->GetRefCount());
    EXPECT_EQ(1, pCopy->GetRefCount()) << "no parent holds the copy";

    p->SetParent(nullptr, true);
    EXPECT_EQ(nullptr, p->GetTransform().GetParent());
    ExpectNear(oGlobal, p->GetTransform().GetTranslation(Transform::kSpaceGlobal), 1e-5f, "unparented");
    ExpectSameRotation(oRotation, p->GetTransform().GetRotation(Transform::kSpaceGlobal), "unparented");
}

//------------------------------------------------------------------------------
// Bounds
//------------------------------------------------------------------------------
TEST_F(ObjectTest, WithoutPartsTheBoxIsTheUnitCubeRoundTheGlobalTranslation)
{
    Object* pParent = New(Object::kTypeGroup);
    Object* p = New();
    pParent->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), Transform::kSpaceParent);
    p->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kSpaceParent);
    // With false the object's own values are kept and read under the group: (1, 2, 3) below a
    // group at (10, 0, 0) lies at (11, 2, 3) globally.
    ASSERT_TRUE(pParent->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend));
    // Updating the group is enough to update its sub-object as well, which the checks on the
    // sub-object's box depend on.
    EXPECT_TRUE(pParent->Update(false));

    const Vector3 oCentre(11.0f, 2.0f, 3.0f);
    ExpectNear(oCentre - Vector3(0.5f, 0.5f, 0.5f), p->GetBoundingBox().oMin, 1e-6f, "min");
    ExpectNear(oCentre + Vector3(0.5f, 0.5f, 0.5f), p->GetBoundingBox().oMax, 1e-6f, "max");
    ExpectNear(oCentre, p->GetBoundingSphere().oCenter, 1e-6f, "sphere");
    // The sphere encloses the cube, so its radius is half the diagonal: the root of 3 * 0.25,
    // about 0.866.
    EXPECT_NEAR(std::sqrt(0.75f), p->GetBoundingSphere().fRadius, 1e-6f);
    EXPECT_NEAR(oCentre.GetLength(), p->GetBoundingSphereDistanceFromOrigin(), 1e-5f);
    // The group's box is its sub-object's.
    ExpectNear(p->GetBoundingBox().oMin, pParent->GetBoundingBox().oMin, 1e-6f, "group min");
    ExpectNear(p->GetBoundingBox().oMax, pParent->GetBoundingBox().oMax, 1e-6f, "group max");

    // Update returns whether something changed, and the call above has already taken in all
    // changes.
    EXPECT_FALSE(pParent->Update(false)) << "nothing changed";
    EXPECT_FALSE(p->Update(false)) << "nothing changed";

    const Vector3 oMove(-4.0f, 0.25f, 7.0f);
    for (int i = 0; i < 3; i++)
    {
        // The group is neither rotated nor scaled, so a move in its space is the same move
        // globally. After three rounds the centre is (11 - 12, 2 + 0.75, 3 + 21) = (-1, 2.75, 24).
        p->GetTransform().Translate(oMove, Transform::kSpaceParent);
        EXPECT_TRUE(pParent->Update(false)) << "a sub-object moved";
    }
    ExpectNear(oCentre + oMove * 3.0f - Vector3(0.5f, 0.5f, 0.5f), p->GetBoundingBox().oMin, 1e-5f, "moved min");
    ExpectNear(oCentre + oMove * 3.0f + Vector3(0.5f, 0.5f, 0.5f), p->GetBoundingBox().oMax, 1e-5f, "moved max");
    // Refitting the old sphere or box around the new one at each move would make the radius creep
    // up; it has to be computed anew.
    EXPECT_NEAR(std::sqrt(0.75f), p->GetBoundingSphere().fRadius, 1e-5f) << "it never grows";

    // A marked object recomputes without a transform change, and says so
    // only when something was updated.
    p->GetTransform().oTranslation = Vector3(0.0f, 0.0f, 0.0f);
    // Bringing the transform up to date by itself means that the object's Update finds no change
    // there. What is left for it is the mark on the bounding volumes set next.
    p->GetTransform().Update();
    p->InvalidateBoundingVolumes(false);
    EXPECT_FALSE(p->Update(false));
    // The object's translation is now zero under its group, so its centre is the group's position.
    ExpectNear(Vector3(10.0f, 0.0f, 0.0f), p->GetBoundingSphere().oCenter, 1e-6f, "recomputed");
    EXPECT_EQ(0u, p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);
}

TEST_F(ObjectTest, InvalidationMarksExactlyTheAncestorsAndTheDescendants)
{
    // root > {a > {a1}, b}
    Object* pRoot = New(Object::kTypeGroup);
    Object* pA = New(Object::kTypeGroup);
    Object* pB = New();
    Object* pA1 = New();
    pRoot->GetGroupAttributes()->AddSubObject(pA, true, ObjectGroupAttributes::kAppend);
    pRoot->GetGroupAttributes()->AddSubObject(pB, true, ObjectGroupAttributes::kAppend);
    pA->GetGroupAttributes()->AddSubObject(pA1, true, ObjectGroupAttributes::kAppend);
    const std::vector<std::pair<const char*, Object*>> aAll = {{"root", pRoot}, {"a", pA}, {"b", pB}, {"a1", pA1}};

    // Where the marking starts, which ways it spreads, and the names of the objects that must end
    // up marked. The object it starts from is marked in all cases.
    struct Case
    {
        Object* pFrom;
        bool bUp, bDown;
        std::set<std::string> oMarked;
    };
    // Upward means all ancestors and not just the nearest, as the row for a1 shows. Siblings stay
    // unmarked: b is missing when the marking starts at a, even if it spreads both ways.
    const Case aCases[] = {
        {pA, false, false, {"a"}},
        {pA, true, false, {"a", "root"}},
        {pA, false, true, {"a", "a1"}},
        {pA, true, true, {"root", "a", "a1"}},
        {pA1, true, false, {"a1", "a", "root"}},
        {pRoot, false, true, {"root", "a", "b", "a1"}},
        {pB, true, true, {"b", "root"}},
    };
    for (const Case& c : aCases)
    {
        // Clears the marks of the case before; without this they would add up from row to row.
        for (const auto& o : aAll) o.second->UpdateBoundingVolumesInternal();
        c.pFrom->InvalidateBoundingVolumesInternal(c.bUp, c.bDown);
        std::set<std::string> oMarked;
        for (const auto& o : aAll)
            if (o.second->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty) oMarked.insert(o.first);
        // Comparing whole sets catches an object marked in excess as well as one that was missed.
        EXPECT_EQ(c.oMarked, oMarked) << "up " << c.bUp << " down " << c.bDown;
    }

    // Refreshing the root refreshes every sub-object, then the root itself.
    pRoot->InvalidateBoundingVolumes(true);
    pRoot->UpdateBoundingVolumes();
    for (const auto& o : {pRoot, pA, pB})
        EXPECT_EQ(0u, o->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);
}

TEST_F(ObjectTest, FrustumTestUsesTheSphereThenTheBox)
{
    Frustum oFrustum;
    Matrix44 oView, oProjection;
    oView.SetIdentity();
    // The cases below rely on a view along negative z, with the near plane at distance 1 and the
    // far plane at 100.
    oProjection.CreatePersp(1.0f, 0.7f, 1.0f, 100.0f, false);
    oFrustum.Setup(oView, oProjection);

    // The object is a unit cube round the given point. At z = -0.7 it reaches from -0.2 to -1.2
    // and so crosses the near plane at -1. At z = 0 it ends at -0.5, and its sphere at about
    // -0.87, both short of that plane.
    const struct
    {
        Vector3 oAt;
        bool bIn;
    } aCases[] = {
        {Vector3(0.0f, 0.0f, -10.0f), true},
        {Vector3(0.0f, 0.0f, 10.0f), false},
        {Vector3(0.0f, 0.0f, -0.7f), true}, // straddles the near plane
        {Vector3(0.0f, 0.0f, 0.0f), false}, // wholly before the near plane
        {Vector3(0.0f, 0.0f, -150.0f), false},
        {Vector3(12.0f, 0.0f, -10.0f), false},
    };
    Object* p = New();
    for (const auto& c : aCases)
    {
        p->GetTransform().SetTranslation(c.oAt, Transform::kSpaceGlobal);
        // The test reads the bounding volumes, so they must follow the new position before the
        // question is asked.
        p->Update(false);
        EXPECT_EQ(c.bIn, p->IsInFrustum(oFrustum)) << c.oAt.z;
    }
    // The object is still where the last case put it, at (12, 0, -10). The offset to the point is
    // (3, 0, 4), hence a distance of 5 and a square of 25.
    EXPECT_NEAR(5.0f, p->DistTo(Vector3(15.0f, 0.0f, -6.0f)), 1e-5f);
    EXPECT_NEAR(25.0f, p->SqrDistTo(Vector3(15.0f, 0.0f, -6.0f)), 1e-4f);
}

//------------------------------------------------------------------------------
// Distance fade
//------------------------------------------------------------------------------
TEST_F(ObjectTest, DistanceFadeFrameByFrame)
{
    // Clip start 100, clip end 125.
    const float kNear = 50.0f, kBetween = 110.0f, kFar = 200.0f;
    // One call of UpdateDistanceClipping, by distance and seconds passed, and the fade factor
    // expected after it, where 1 is fully shown and 0 fully faded.
    struct Frame
    {
        float fDistance;
        float fTime;
        float fFactor;
    };
    struct Case
    {
        const char* pWhat;
        float fFadeTime;
        bool bOn;
        std::vector<Frame> aFrames;
    };
    // With a fade time of 0.5 s, a frame of 0.1 s moves the factor by 0.2. Near fades in and far
    // fades out; in between, a running fade goes on but none begins. Turning back does not
    // continue from the present value: after 0.6 on the way out, 0.1 s near gives 0 + 0.2 = 0.2,
    // and 0.1 s far then gives 1 - 0.2 = 0.8. A long first frame puts the object in a finished
    // state.
    const Case aCases[] = {
        {"a faded object comes into view near",
         0.5f,
         true,
         {{kFar, 1000, 0}, {kNear, 0.1f, 0.2f}, {kNear, 0.1f, 0.4f}, {kNear, 0.1f, 0.6f}, {kNear, 0.1f, 0.8f},
          {kNear, 0.1f, 1.0f}, {kNear, 0.1f, 1.0f}}},
        {"a fade-in under way completes between start and end",
         0.5f,
         true,
         {{kFar, 1000, 0}, {kNear, 0.1f, 0.2f}, {kBetween, 0.2f, 0.6f}, {kBetween, 0.2f, 1.0f},
          {kBetween, 0.2f, 1.0f}}},
        {"a fade-out under way completes between start and end",
         0.5f,
         true,
         {{kNear, 1000, 1}, {kFar, 0.1f, 0.8f}, {kBetween, 0.3f, 0.2f}, {kBetween, 0.3f, 0.0f},
          {kBetween, 0.3f, 0.0f}}},
        {"a finished fade stays between start and end",
         0.5f,
         true,
         {{kNear, 1000, 1}, {kBetween, 0.1f, 1}, {kFar, 1000, 0}, {kBetween, 0.1f, 0}}},
        {"turning back restarts from the other end",
         0.5f,
         true,
         {{kNear, 1000, 1}, {kFar, 0.2f, 0.6f}, {kNear, 0.1f, 0.2f}, {kFar, 0.1f, 0.8f}}},
        {"fade time 0 snaps",
         0.0f,
         true,
         {{kNear, 0.1f, 1}, {kBetween, 0.1f, 1}, {kFar, 0.1f, 0}, {kBetween, 0.1f, 0}, {kNear, 0.1f, 1}}},
        {"a frame of 1000 s ends any fade",
         0.5f,
         true,
         {{kNear, 1000, 1}, {kFar, 1000, 0}, {kNear, 1000, 1}}},
        {"without distance clipping nothing moves", 0.5f, false, {{kNear, 1000, 0}, {kNear, 0.1f, 0}}},
    };
    for (const Case& c : aCases)
    {
        // A fresh object for each case, since the fade carries over from one frame to the next and
        // would leak into the next case.
        Object* p = New();
        if (c.bOn) p->AddFlags(Object::kFlagDistanceClipping);
        p->SetFadeTime(c.fFadeTime);
        for (size_t i = 0; i < c.aFrames.size(); i++)
        {
            const Frame& f = c.aFrames[i];
            p->UpdateDistanceClipping(f.fDistance, f.fTime);
            EXPECT_NEAR(f.fFactor, p->GetFadeFactor(), 1e-5f) << c.pWhat << ", frame " << i;
        }
    }
}

//------------------------------------------------------------------------------
// Copies and models
//------------------------------------------------------------------------------
TEST_F(ObjectTest, ACopyCarriesStateButNeverIdentityParentSceneOrSector)
{
    // The material made below would otherwise be the first of its type and leave the factory's
    // table behind as an apparent loss.
    WarmResourceTables({Resource::kTypeMaterial});
    Scene* pScene = Scenes().GetScene(String("copies"));
    Resource* pLinked = Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
        Resource::kTypeMaterial, String("copies/linked"));
    ASSERT_NE(nullptr, pLinked);
    Object* pParent = New();
    Object* p = New(Object::kTypeCamera);
    // Identity, sector, scene and parent get values different from the defaults, so that a copy
    // that took them over would be noticed.
    p->SetID(7);
    p->SetSector(5);
    p->SetScene(pScene);
    p->SetParent(pParent, false);
    p->AddFlags(Object::kFlagVisible | Object::kFlagDistanceClipping | Object::kFlagAIWhileInactive);
    // Both runtime bits are turned away from what the object had, to tell a copied state from that
    // of a newly made target.
    p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    p->AddRuntimeFlags(Object::kRuntimeFlagDestructionPending);
    p->SetActivationDistance(30.0f);
    p->SetDeactivationDistance(40.0f);
    p->SetClipStart(10.0f);
    p->SetClipEnd(20.0f);
    p->SetFadeTime(2.0f);
    // Distance 5 lies before the clip start of 10, so a fade-in begins. Half a second of a fade
    // time of 2 s gives position 0.5 and factor 0.5 / 2 = 0.25.
    p->UpdateDistanceClipping(5.0f, 0.5f);
    p->AddLinkedResource(pLinked);
    p->AddLinkedResource(pLinked);
    EXPECT_EQ(1u, p->GetLinkedResourceCount()) << "listed once";
    ASSERT_TRUE(p->CreateNAVController());
    ASSERT_TRUE(p->CreateDYNController());
    ASSERT_TRUE(p->CreateSoundController());
    p->GetNAVController()->SetAcceleration(3.0f);
    p->GetNAVController()->SetSpeedLimit(4.0f);
    p->GetNAVController()->SetMaxWaitTime(5.0f);
    p->GetSoundController()->EnableDistanceAttenuation(true);
    p->GetSoundController()->SetAttenuationReferenceDistance(6.0f);
    p->GetSoundController()->SetAttenuationRolloffFactor(0.5f);

    // The target has a controller the source lacks and a part it lacks.
    Object* pCopy = New(Object::kTypeGroup);
    ASSERT_TRUE(pCopy->CreateAnimController());
    // Copying makes the target match the source, which includes removing what the source lacks:
    // the group part and the animation controller have to go.
    ASSERT_TRUE(pCopy->Copy(*p, true));

    EXPECT_EQ(0u, pCopy->GetID());
    EXPECT_EQ(nullptr, pCopy->GetParent());
    EXPECT_EQ(nullptr, pCopy->GetScene());
    EXPECT_EQ(Object::kNoSector, pCopy->GetSector());
    EXPECT_EQ(1, pCopy->GetRefCount());
    EXPECT_EQ((uint32)Object::kTypeCamera, pCopy->GetType());
    // The source also carries the parent flag at this time. It is missing here because the copy
    // has no parent, while the controller bits are present because it got controllers of its own.
    EXPECT_EQ(Object::kFlagVisible | Object::kFlagDistanceClipping | Object::kFlagAIWhileInactive |
                  Object::kFlagHasNAVController | Object::kFlagHasDYNController | Object::kFlagHasSoundController,
              pCopy->GetFlags());
    EXPECT_EQ(nullptr, pCopy->GetAnimController());
    // The mask picks the lowest two runtime bits, so other bits, such as those that change when
    // bounds or transforms are refreshed, do not disturb the comparison.
    EXPECT_EQ((uint32)Object::kRuntimeFlagDestructionPending, pCopy->GetRuntimeFlags() & 0x3);
    EXPECT_EQ(30.0f, pCopy->GetActivationDistance());
    EXPECT_EQ(40.0f, pCopy->GetDeactivationDistance());
    EXPECT_EQ(10.0f, pCopy->GetClipStart());
    EXPECT_EQ(20.0f, pCopy->GetClipEnd());
    EXPECT_EQ(2.0f, pCopy->GetFadeTime());
    EXPECT_EQ(0.5f, pCopy->GetFadePosition());
    EXPECT_EQ(0.25f, pCopy->GetFadeFactor());
    ASSERT_EQ(1u, pCopy->GetLinkedResourceCount());
    EXPECT_EQ(pLinked, pCopy->GetLinkedResourceAt(0));
    EXPECT_EQ(3, pLinked->GetRefCount()) << "the creator's, the source's and the copy's";
    // The controllers are the copy's own and point back to it; one still owned by the source would
    // act on the wrong object.
    EXPECT_EQ(pCopy, pCopy->GetNAVController()->GetOwner());
    EXPECT_EQ(3.0f, pCopy->GetNAVController()->GetAcceleration());
    EXPECT_EQ(4.0f, pCopy->GetNAVController()->GetSpeedLimit());
    EXPECT_EQ(5.0f, pCopy->GetNAVController()->GetMaxWaitTime());
    EXPECT_TRUE(pCopy->GetSoundController()->IsDistanceAttenuationEnabled());
    EXPECT_EQ(6.0f, pCopy->GetSoundController()->GetAttenuationReferenceDistance());
    EXPECT_EQ(0.5f, pCopy->GetSoundController()->GetAttenuationRolloffFactor());

    // Copied onto an object that has a parent, the copy stays under it.
    Object* pHolder = New();
    Object* pHeld = New();
    // The target's own parent link has to outlive the copy even though the source hangs under a
    // different parent.
    pHeld->SetParent(pHolder, false);
    ASSERT_TRUE(pHeld->Copy(*p, false));
    EXPECT_EQ(pHolder, pHeld->GetParent());
    EXPECT_EQ(&pHolder->GetTransform(), pHeld->GetTransform().GetParent());
    // Placed by its own values under the holder, whether or not its
    // transform was brought up to date on the way.
    Vector3 vUnder = pHeld->GetTransform().GetTranslation(Transform::kSpaceParent);
    // Converts the vector in place from the holder's space to the global one, so it can be
    // compared with what the object itself reports.
    pHolder->GetTransform().LocalToGlobal(vUnder, true, true, true, true);
    const Vector3 vGlobal = pHeld->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    EXPECT_NEAR(vUnder.x, vGlobal.x, 1e-5f);
    EXPECT_NEAR(vUnder.y, vGlobal.y, 1e-5f);
    EXPECT_NEAR(vUnder.z, vGlobal.z, 1e-5f);
    pHeld->SetParent(nullptr, false);
    // The parent's transform keeps a list of its children. An entry left there after unparenting
    // would point to an object that may be released at any time.
    EXPECT_EQ(nullptr, pHolder->GetTransform().pFirstChild) << "the holder's transform lets go of it";

    // The parent and the scene each hold a reference to the object. Both are undone here so that
    // the release in TearDown is the last one.
    p->SetParent(nullptr, false);
    p->SetScene(nullptr);
    pCopy->RemoveAllLinkedResources();
    pHeld->RemoveAllLinkedResources();
    // Two of the three holders that copying and creation added are gone; the creator's reference
    // and the source's are left, the latter until the source is destroyed.
    EXPECT_EQ(2, pLinked->GetRefCount());
    pLinked->Release();
    pScene->Release();
}

TEST_F(ObjectTest, AModelMadeFromAnObjectAndAnObjectUpdatedFromItsModel)
{
    // Catches the log output, so that the warning expected further down can be counted.
    GameLog oLog;
    Object* p = New(Object::kTypeCamera);
    p->AddFlags(Object::kFlagVisible | Object::kFlagTemporary);
    p->SetClipEnd(300.0f);
    p->GetTransform().SetTranslation(Vector3(4.0f, 5.0f, 6.0f), Transform::kSpaceParent);
    const uint32 iModels = Models().GetObjectModelCount();

    ASSERT_TRUE(p->CreateModel());
    ObjectModel* pModel = p->GetModel();
    ASSERT_NE(nullptr, pModel);
    EXPECT_EQ(iModels + 1, Models().GetObjectModelCount());
    // The new model's first reference passes to the object, so the test must not release the model
    // itself.
    EXPECT_EQ(1, pModel->GetRefCount()) << "the creation reference is the object's";
    Object* pDefault = pModel->GetDefaultObject();
    ASSERT_NE(nullptr, pDefault);
    EXPECT_EQ((uint32)Object::kTypeCamera, pDefault->GetType());
    // The source was visible and temporary. A model has to last, so the temporary flag is not
    // carried into its default object.
    EXPECT_EQ((uint32)Object::kFlagVisible, pDefault->GetFlags()) << "not temporary";
    EXPECT_EQ(300.0f, pDefault->GetClipEnd());
    ExpectNear(Vector3(), pDefault->GetTransform().GetTranslation(Transform::kSpaceParent), 0.0f, "at the origin");
    EXPECT_EQ(0u, pDefault->GetID());

    // A second call succeeds without making anything: the object keeps its model and a warning is
    // logged. The name in the message is empty because objects have none outside the editor.
    ASSERT_TRUE(p->CreateModel());
    EXPECT_EQ(pModel, p->GetModel());
    EXPECT_EQ(1, oLog.Count("W0 Trying to create a model for object '' that have already a model"));

    // The model's default object changes; a second object made from the
    // model follows it.
    pDefault->SetClipStart(12.0f);
    pDefault->AddFlags(Object::kFlagNeverOccluded);
    ASSERT_TRUE(pDefault->CreateDYNController());
    // A part is taken away as well as a controller added, so the update below is tested for
    // following both kinds of change.
    pDefault->DestroyAttributes(Object::kTypeCamera);
    Object* q = New();
    q->SetModel(pModel);
    EXPECT_EQ(2, pModel->GetRefCount());
    // The new object takes the clip start set on the default object and the clip end of 300 that
    // came from the first object by way of the model. Its type is 0 since the camera was removed.
    EXPECT_TRUE(q->UpdateFromModel());
    EXPECT_EQ(12.0f, q->GetClipStart());
    EXPECT_EQ(300.0f, q->GetClipEnd());
    EXPECT_EQ((uint32)(Object::kFlagVisible | Object::kFlagNeverOccluded | Object::kFlagHasDYNController),
              q->GetFlags());
    EXPECT_EQ(0u, q->GetType());
    // With no model there is nothing to copy from, and the call reports this by returning false.
    EXPECT_FALSE(New()->UpdateFromModel()) << "without a model";
}

TEST_F(ObjectTest, SearchesListEachReferenceOnceUnderTheirFilters)
{
    WarmResourceTables({Resource::kTypeMaterial, Resource::kTypePixelMap});
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    // Each resource made here carries a reference for the test, released at its end.
    auto Make = [&](Resource::Type e, const char* pName) {
        Resource* r = pFactory->CreatePersistantResource(e, String(pName));
        EXPECT_NE(nullptr, r);
        return r;
    };
    Resource* pMaterial = Make(Resource::kTypeMaterial, "search/m");
    Resource* pMap = Make(Resource::kTypePixelMap, "search/p");
    Resource* pModelMap = Make(Resource::kTypePixelMap, "search/model");
    // The one modified resource, which makes the search for modified ones differ from the full
    // search.
    pMap->SetModified(true);

    // A group object with a model of its own, and a sub-object made from
    // the same model that links the same resources again.
    ObjectModel* pModel = NewModel("search", 0);
    // Linked to the model's default object and not to the objects using it, so the map is found
    // through the model alone. The material is reachable both ways and tests the removal of
    // duplicates.
    pModel->GetDefaultObject()->AddLinkedResource(pModelMap);
    pModel->GetDefaultObject()->AddLinkedResource(pMaterial);
    Object* pRoot = New(Object::kTypeGroup);
    Object* pSub = New();
    pRoot->SetModel(pModel);
    pSub->SetModel(pModel);
    pRoot->GetGroupAttributes()->AddSubObject(pSub, true, ObjectGroupAttributes::kAppend);
    pRoot->AddLinkedResource(pMaterial);
    pRoot->AddLinkedResource(pMap);
    pSub->AddLinkedResource(pMap);

    struct Case
    {
        Resource::Type eFilter;
        bool bModifiedOnly;
        bool bSkipModel;
        std::vector<std::string> aExpected;
    };
    // The number before each name is the resource type as printed. The order counts as well:
    // without models the map comes before the material, because the sub-object's links are met
    // before the root's own. With models, the default object's two links come first, and later
    // encounters of the material and the map add nothing.
    const Case aCases[] = {
        {Resource::kTypeAll, false, false, {"24 search/model", "3 search/m", "24 search/p"}},
        {Resource::kTypeAll, false, true, {"24 search/p", "3 search/m"}},
        {Resource::kTypePixelMap, false, false, {"24 search/model", "24 search/p"}},
        {Resource::kTypeAll, true, false, {"24 search/p"}},
        {Resource::kTypeMesh, false, false, {}},
    };
    for (const Case& c : aCases)
    {
        Array<ResourceRef> aFound;
        // The result says whether the search added something, so it is false for the mesh filter,
        // which matches nothing here.
        EXPECT_EQ(!c.aExpected.empty(),
                  pRoot->SearchReferencedResources(c.eFilter, aFound, c.bModifiedOnly, c.bSkipModel));
        std::vector<std::string> aNames;
        for (uint32 i = 0; i < aFound.GetCount(); i++)
            aNames.push_back(std::to_string(aFound[i].eType) + " " + aFound[i].sName.GetBuffer());
        EXPECT_EQ(c.aExpected, aNames) << "filter " << c.eFilter << " modified only " << c.bModifiedOnly
                                       << " skip model " << c.bSkipModel;
        // The array still holds the results of the first search. Entries already in it are not
        // added again, so the same search now returns false.
        EXPECT_FALSE(pRoot->SearchReferencedResources(c.eFilter, aFound, c.bModifiedOnly, c.bSkipModel))
            << "nothing new the second time";
    }

    Array<ObjectModel*> aModels;
    EXPECT_TRUE(pRoot->SearchReferencedObjectModels(Object::kTypeAll, aModels));
    // The root and its sub-object share the model, which must not lead to two entries.
    ASSERT_EQ(1u, aModels.GetCount()) << "once, though two objects use it";
    EXPECT_EQ(pModel, aModels[0]);
    Array<ObjectModel*> aNone;
    EXPECT_FALSE(pModel->GetDefaultObject()->SearchReferencedObjectModels(Object::kTypeAll, aNone))
        << "a default object does not list its own model";

    // Links and models are dropped by hand so that the objects, which live until TearDown, no
    // longer hold them. The model goes before the resources its default object links to.
    pRoot->RemoveAllLinkedResources();
    pSub->RemoveAllLinkedResources();
    pRoot->DetachModel();
    pSub->DetachModel();
    pModel->Release();
    for (Resource* r : {pMaterial, pMap, pModelMap}) r->Release();
}

//------------------------------------------------------------------------------
// Parts
//------------------------------------------------------------------------------
TEST_F(ObjectTest, OnlyKindsWithAClassAreMadeAndIntegrityHolds)
{
    Object* p = New();
    // Asking for all kinds succeeds even though some of them have no class behind them; those are
    // left out of the type.
    EXPECT_TRUE(p->CreateAttributes(Object::kTypeAll));
    const uint32 kMade = Object::kTypeCamera | Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx |
                         Object::kTypeShape | Object::kTypeSensor | Object::kTypeOccluder | Object::kTypeCollider |
                         Object::kTypeReflector | Object::kTypeProjector;
    EXPECT_EQ(kMade, p->GetType());
    // A bit of the type and the matching part must be there together or not at all, for the kinds
    // that were not made too. Each part also has to know its owner.
    for (uint32 i = 0; i < Object::kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        EXPECT_EQ((p->GetType() & iBit) != 0, p->GetAttributes(iBit) != nullptr) << iBit;
        if (p->GetAttributes(iBit))
        {
            EXPECT_EQ(p, p->GetAttributes(iBit)->GetOwner());
        }
    }
    EXPECT_TRUE(p->CheckIntegrity(true));
    // The check finds nothing to correct on a sound object, so the type stays as it was.
    EXPECT_EQ(kMade, p->GetType());
    p->DestroyAttributes(Object::kTypeCamera | Object::kTypeShape);
    // Removing two kinds in one call leaves the other eight in place.
    EXPECT_EQ(kMade & ~(uint32)(Object::kTypeCamera | Object::kTypeShape), p->GetType());
    EXPECT_EQ(nullptr, p->GetAttributes(Object::kTypeCamera));
}

//------------------------------------------------------------------------------
// Editor mode
//------------------------------------------------------------------------------
class ObjectEditorModeTest : public ::testing::Test
{
protected:
    // The mode is chosen when the kernel is initialised, so these tests start it themselves and do
    // not use the other fixture.
    void SetUp() override { ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModeEditor)); }
    // Pairs with the last Init. The test below shuts the kernel down once and starts it again,
    // which leaves one shutdown for here.
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }
};

TEST_F(ObjectEditorModeTest, ObjectsCarryEditionDataOnlyInTheEditor)
{
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
    Object* p = pFactory->CreateObject(0u, 0);
    ASSERT_NE(nullptr, p);
    ObjectEditionData* pData = p->GetEditionData();
    ASSERT_NE(nullptr, pData);
    // All nine low bits are set on a new object, which also starts with no layer and a default
    // name.
    EXPECT_EQ(0x1FF, pData->GetToolConstraints());
    EXPECT_EQ(ObjectEditionData::kNoLayer, pData->GetLayer());
    EXPECT_STREQ("Unknown", p->GetName());
    pData->SetName(String("Crate"));
    pData->SetLayer(3);
    // Two flags, of which the copy may keep just one: 0x10 comes across and the selected flag does
    // not, since selection belongs to the object that was picked and not to its contents.
    pData->SetFlags(ObjectEditionData::kFlagSelected | 0x10);

    Object* pCopy = pFactory->CreateObject(*p, 0);
    ASSERT_NE(nullptr, pCopy);
    ASSERT_NE(nullptr, pCopy->GetEditionData());
    EXPECT_STREQ("Crate", pCopy->GetName());
    EXPECT_EQ(3, pCopy->GetEditionData()->GetLayer());
    EXPECT_EQ(0x10u, pCopy->GetEditionData()->GetFlags()) << "a copy is never selected";
    // Both objects go back to the factory they came from before that kernel is shut down.
    pCopy->Release();
    p->Release();

    Kernel::GetInstance()->Shutdown();
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    // The factory is fetched again because the earlier pointer belongs to the kernel's previous
    // run.
    Object* q = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0u, 0);
    EXPECT_EQ(nullptr, q->GetEditionData());
    // Without edition data the name is an empty string and not null, so callers can print it
    // without a check.
    EXPECT_STREQ("", q->GetName());
    q->Release();
}

} // namespace
