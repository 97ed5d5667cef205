// Groups: membership with its refusals, places and scene moves; removal and
// the death of sub-objects nobody else holds; placement kept or not under a
// turned, scaled group; the union box and the updates that run up a chain;
// the group section of the record (skipped sub-objects, round trips, damaged
// counts and nesting); deep copies.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// Small trees of objects are built here, changed in one way at a time, and then checked for lists,
// parents, reference counts, scenes, boxes or saved bytes. Objects made with New stay in aOwned
// until TearDown releases them, so a test that releases one itself must first erase it there.
// Objects whose destruction is to be observed are created directly and released by the test. Most
// placement checks run Update on the outermost group first, because global positions and boxes are
// brought up to date from there. The record tests share this fixture and compare what is loaded or
// saved with bytes put together by hand.
class ObjectGroupTest : public GameTest
{
protected:
    void TearDown() override
    {
        // Gives back the one reference New left with the test. It comes before the base's
        // TearDown, so the objects go while the base fixture is still set up.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        GameTest::TearDown();
    }

    // An object released at the end of the test.
    Object* New(uint32 iType = 0)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        return p;
    }
    // Only for objects with a group part: the pointer is dereferenced unchecked. The loop over
    // nested groups further down tests GetGroupAttributes() before it comes here.
    static ObjectGroupAttributes& G(Object* p) { return *p->GetGroupAttributes(); }
    static std::vector<Object*> List(Object* pGroup)
    {
        // The pointers are copied without taking references, so the list must not be used after a
        // sub-object may have been destroyed.
        std::vector<Object*> a;
        for (uint32 i = 0; i < G(pGroup).GetSubObjectCount(); i++) a.push_back(G(pGroup).GetSubObjectAt(i));
        return a;
    }
    static Vector3 Global(const Object* p) { return p->GetTransform().GetTranslation(Transform::kSpaceGlobal); }
    static void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const std::string& sWhat)
    {
        // The tolerance applies to each axis by itself, not to the distance between the points.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << sWhat << " axis " << i;
    }
    static void ExpectBox(const Vector3& oMin, const Vector3& oMax, const Object* p, const std::string& sWhat)
    {
        ExpectNear(oMin, p->GetBoundingBox().oMin, 1e-5f, sWhat + " min");
        ExpectNear(oMax, p->GetBoundingBox().oMax, 1e-5f, sWhat + " max");
    }
    static void Place(Object* p, const Vector3& v)
    {
        // Sets the translation relative to the parent, which for an object without one is its
        // global place. The box follows with the next Update.
        p->GetTransform().SetTranslation(v, Transform::kSpaceParent);
    }

    // Holds the creator's reference of each object, in order of creation. Tests that erase the
    // first entry rely on that order.
    std::vector<Object*> aOwned;
};

//------------------------------------------------------------------------------
// Membership
//------------------------------------------------------------------------------
TEST_F(ObjectGroupTest, AddingPlacesEntriesAndRefusesLoops)
{
    Object* pTop = New(Object::kTypeGroup);
    Object* pGroup = New(Object::kTypeGroup);
    Object* a = New();
    Object* b = New();
    Object* c = New();
    Object* d = New();
    Object* e = New();
    // The group gets a parent first, so that adding this parent to the group below would close a
    // loop.
    ASSERT_TRUE(G(pTop).AddSubObject(pGroup, true, ObjectGroupAttributes::kAppend));

    struct Step
    {
        const char* pWhat;
        Object* pObject;
        uint32 iIndex;
        bool bResult;
        std::vector<Object*> aList;
    };
    // The steps run in order on one list, so each row builds on the one before and states the
    // whole list after it. Index 1 on {a, b} puts c before b; index 99 on four entries appends.
    // Adding a again succeeds but neither moves nor doubles it, and the two refused rows leave the
    // list as it was.
    const Step aSteps[] = {
        {"append", a, ObjectGroupAttributes::kAppend, true, {a}},
        {"at the count", b, 1, true, {a, b}},
        {"in the middle", c, 1, true, {a, c, b}},
        {"at the front", d, 0, true, {d, a, c, b}},
        {"past the count appends", e, 99, true, {d, a, c, b, e}},
        {"again, elsewhere", a, 4, true, {d, a, c, b, e}},
        {"the group itself", pGroup, 0, false, {d, a, c, b, e}},
        {"its parent", pTop, 0, false, {d, a, c, b, e}},
    };
    for (const Step& s : aSteps)
    {
        EXPECT_EQ(s.bResult, G(pGroup).AddSubObject(s.pObject, true, s.iIndex)) << s.pWhat;
        EXPECT_EQ(s.aList, List(pGroup)) << s.pWhat;
    }
    for (Object* p : {a, b, c, d, e})
    {
        EXPECT_EQ(pGroup, p->GetParent());
        // For a this also shows that the second AddSubObject took no further reference.
        EXPECT_EQ(2, p->GetRefCount()) << "the creator's and the parent's";
    }
    // The refused additions must leave no trace: the top has gained no parent, and the group's
    // count is still the creator's and the top's.
    EXPECT_EQ(nullptr, pTop->GetParent());
    EXPECT_EQ(2, pGroup->GetRefCount());

    // The list is {d, a, c, b, e} by now, so c stands at 2.
    EXPECT_EQ(2u, G(pGroup).FindSubObjectIndex(c));
    EXPECT_EQ(ObjectGroupAttributes::kNotFound, G(pGroup).FindSubObjectIndex(pTop));

    // Visibility of the direct sub-objects only.
    pGroup->AddFlags(Object::kFlagVisible);
    G(pTop).SetAllSubObjectsVisible(false);
    // Showing the sub-objects must not show the group itself, whose own flag the top has just
    // cleared.
    G(pGroup).SetAllSubObjectsVisible(true);
    EXPECT_FALSE(pGroup->HasFlags(Object::kFlagVisible));
    for (Object* p : {a, b, c, d, e}) EXPECT_TRUE(p->HasFlags(Object::kFlagVisible));
    G(pGroup).SetAllSubObjectsVisible(false);
    for (Object* p : {a, b, c, d, e}) EXPECT_FALSE(p->HasFlags(Object::kFlagVisible));
}

TEST_F(ObjectGroupTest, RemovingLetsGoAndTheLastHolderDestroys)
{
    Object* pGroup = New(Object::kTypeGroup);
    Object* a = New();
    // These two are created without New: after the releases below the test has no reference left,
    // and TearDown must not release them again.
    Object* pHeld = Objects().CreateObject(0u, 0);
    Object* pSpare = Objects().CreateObject(0u, 0);
    for (Object* p : {a, pHeld, pSpare}) G(pGroup).AddSubObject(p, true, ObjectGroupAttributes::kAppend);
    // The parent link is all that keeps these two.
    pHeld->Release();
    pSpare->Release();
    // Counted while the group and its three sub-objects are all alive; the later counts are taken
    // from this one.
    const uint32 iAlive = Objects().GetObjectCount();

    // Three entries have the indices 0 to 2, so 3 is the first one refused. The group is not in
    // its own list and is refused too.
    EXPECT_FALSE(G(pGroup).RemoveSubObjectAt(3, true));
    EXPECT_FALSE(G(pGroup).RemoveSubObject(pGroup, true));
    // Brings the bounds up to date first, so that the dirty flag found after the removal was set
    // by the removal.
    pGroup->UpdateBoundingVolumesInternal();
    // Index 1 is pHeld. Its pointer must not be used from here on, as the group had the last
    // reference.
    EXPECT_TRUE(G(pGroup).RemoveSubObjectAt(1, true));
    EXPECT_EQ(iAlive - 1, Objects().GetObjectCount()) << "the only holder let go";
    EXPECT_EQ((std::vector<Object*>{a, pSpare}), List(pGroup));
    EXPECT_NE(0u, pGroup->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);
    EXPECT_TRUE(pGroup->GetTransform().IsDirty());

    EXPECT_TRUE(G(pGroup).RemoveSubObject(a, false));
    EXPECT_EQ(nullptr, a->GetParent());
    // Unlike pHeld, a outlives its removal, because New's reference remains.
    EXPECT_EQ(1, a->GetRefCount());

    // Destroying the group destroys what only it held.
    aOwned.erase(aOwned.begin());
    pGroup->Release();
    // Gone are pHeld, pSpare and the group; a is still held by the test.
    EXPECT_EQ(iAlive - 3, Objects().GetObjectCount());
}

TEST_F(ObjectGroupTest, AnObjectMovedToAnotherGroupLeavesTheFormerList)
{
    Object* pOld = New(Object::kTypeGroup);
    Object* pNew = New(Object::kTypeGroup);
    Object* pKept = New();
    Object* p = Objects().CreateObject(Object::kTypeGroup, 0);
    G(pOld).AddSubObject(pKept, true, ObjectGroupAttributes::kAppend);
    G(pOld).AddSubObject(p, true, ObjectGroupAttributes::kAppend);
    // From here pOld has the only reference to p.
    p->Release();
    pOld->UpdateBoundingVolumesInternal();

    // The move has to keep p alive throughout: if the former group let go before the new one held
    // it, p would be destroyed on the way.
    ASSERT_TRUE(G(pNew).AddSubObject(p, true, ObjectGroupAttributes::kAppend));
    EXPECT_EQ(std::vector<Object*>{pKept}, List(pOld));
    EXPECT_EQ(std::vector<Object*>{p}, List(pNew));
    EXPECT_EQ(pNew, p->GetParent());
    EXPECT_EQ(1, p->GetRefCount()) << "only the new parent holds it";
    EXPECT_NE(0u, pOld->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);

    // The former group goes without reaching the moved object.
    aOwned.erase(aOwned.begin());
    pOld->Release();
    EXPECT_EQ(pNew, p->GetParent());
}

TEST_F(ObjectGroupTest, SubObjectsMoveIntoTheGroupsScene)
{
    Scene* pA = Scenes().GetScene(String("A"));
    Scene* pB = Scenes().GetScene(String("B"));
    Object* pGroup = New(Object::kTypeGroup);
    Object* pPlain = New(Object::kTypeGroup);
    Object* pInner = New();
    Object* pRuntime = New();
    G(pPlain).AddSubObject(pInner, true, ObjectGroupAttributes::kAppend);
    // Set before the object joins a scene. The top bit marks a runtime ID, which scenes leave
    // alone instead of giving a number of their own.
    pRuntime->SetID(0x80000005);
    // The three extra objects go into A first, so that A's numbering is ahead of B's and the move
    // has to give pPlain a new number.
    for (int i = 0; i < 3; i++) pA->AddObject(New());
    for (Object* p : {pPlain, pRuntime}) ASSERT_TRUE(pA->AddObject(p));
    ASSERT_TRUE(pB->AddObject(pGroup));
    // Read before the move, which renumbers both objects; the old numbers are needed to show that
    // A no longer finds anything under them.
    const uint32 iPlainInA = pPlain->GetID();
    const uint32 iInnerInA = pInner->GetID();
    ASSERT_EQ(pPlain, pA->GetObjectWithID(iPlainInA));

    ASSERT_TRUE(G(pGroup).AddSubObject(pPlain, true, ObjectGroupAttributes::kAppend));
    ASSERT_TRUE(G(pGroup).AddSubObject(pRuntime, true, ObjectGroupAttributes::kAppend));
    for (Object* p : {pPlain, pInner, pRuntime}) EXPECT_EQ(pB, p->GetScene());
    EXPECT_EQ(nullptr, pA->GetObjectWithID(iPlainInA));
    EXPECT_EQ(nullptr, pA->GetObjectWithID(iInnerInA));
    EXPECT_EQ(nullptr, pA->GetObjectWithID(0x80000005));
    EXPECT_EQ(pPlain, pB->GetObjectWithID(pPlain->GetID()));
    EXPECT_EQ(pInner, pB->GetObjectWithID(pInner->GetID()));
    EXPECT_EQ(0x80000005u, pRuntime->GetID()) << "a runtime object keeps its own";
    EXPECT_EQ(pRuntime, pB->GetObjectWithID(0x80000005));
    // The group took 1 in B, so pPlain gets 2 and the object inside it 3: a group is numbered
    // before its sub-objects.
    EXPECT_EQ(2u, pPlain->GetID()) << "B's next after the group";
    EXPECT_EQ(3u, pInner->GetID());
    EXPECT_EQ(pPlain, pInner->GetParent()) << "the sub-object's own group came along whole";
    EXPECT_EQ(3, pPlain->GetRefCount()) << "creator, scene B, parent";

    // A group in no scene takes its new sub-object out of its scene.
    Object* pLoose = New(Object::kTypeGroup);
    // One call takes pRuntime out of its former group and out of scene B, since the new parent is
    // in no scene.
    G(pLoose).AddSubObject(pRuntime, true, ObjectGroupAttributes::kAppend);
    EXPECT_EQ(nullptr, pRuntime->GetScene());
    EXPECT_EQ(nullptr, pB->GetObjectWithID(0x80000005));
    EXPECT_EQ(std::vector<Object*>{pPlain}, List(pGroup));
    // The creator's and pLoose's: both scene B and the former group have given theirs back.
    EXPECT_EQ(2, pRuntime->GetRefCount());

    // Returns the references that GetScene handed out at the start.
    pA->Release();
    pB->Release();
}

//------------------------------------------------------------------------------
// Placement and bounds
//------------------------------------------------------------------------------
TEST_F(ObjectGroupTest, GlobalPlacementIsKeptOrTheLocalValuesAre)
{
    // The group: at (1, 2, 3), a half turn about Y, scale 2.
    Object* pGroup = New(Object::kTypeGroup);
    Transform& t = pGroup->GetTransform();
    t.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), Transform::kSpaceParent);
    Quaternion oHalf;
    oHalf.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 3.1415927f);
    t.SetRotation(oHalf, Transform::kSpaceParent);
    t.oScale = Vector3(2.0f, 2.0f, 2.0f);
    // Brings the group's own global placement up to date before anything is put under it.
    pGroup->Update(true);

    Quaternion oTilt;
    oTilt.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.5f);
    Object* pKept = New();
    Object* pLocal = New();
    for (Object* p : {pKept, pLocal})
    {
        Place(p, Vector3(5.0f, 0.0f, 0.0f));
        p->GetTransform().SetRotation(oTilt, Transform::kSpaceParent);
        // Both objects start with the same global placement, still without a parent, so only the
        // flag passed to AddSubObject can make them differ.
        p->Update(true);
    }
    // With true the local values are worked out anew. Global (5, 0, 0) less the group's (1, 2, 3)
    // is (4, -2, -3), turned back (-4, -2, 3), and halved (-2, -1, 1.5).
    G(pGroup).AddSubObject(pKept, true, ObjectGroupAttributes::kAppend);
    G(pGroup).AddSubObject(pLocal, false, ObjectGroupAttributes::kAppend);
    pGroup->Update(false);

    ExpectNear(Vector3(5.0f, 0.0f, 0.0f), Global(pKept), 1e-5f, "kept");
    const Quaternion q = pKept->GetTransform().GetRotation(Transform::kSpaceGlobal);
    // The dot product of two unit quaternions is 1 or -1 when they stand for the same rotation, as
    // q and -q turn alike. Hence the absolute value.
    EXPECT_NEAR(1.0f, std::fabs(q.x * oTilt.x + q.y * oTilt.y + q.z * oTilt.z + q.w * oTilt.w), 1e-5f);
    // Local values as they were: (5, 0, 0) doubled and turned to -X.
    ExpectNear(Vector3(5.0f, 0.0f, 0.0f), pLocal->GetTransform().GetTranslation(Transform::kSpaceParent), 1e-6f,
               "local values");
    // 5 doubled is 10, the half turn makes it -10, and the group's 1 brings it to -9. Y and Z are
    // the group's own 2 and 3.
    ExpectNear(Vector3(-9.0f, 2.0f, 3.0f), Global(pLocal), 1e-5f, "under the group");

    // Both move with the group from now on.
    t.SetTranslation(Vector3(1.0f, 12.0f, 3.0f), Transform::kSpaceParent);
    pGroup->Update(false);
    ExpectNear(Vector3(5.0f, 10.0f, 0.0f), Global(pKept), 1e-5f, "kept, moved");
    ExpectNear(Vector3(-9.0f, 12.0f, 3.0f), Global(pLocal), 1e-5f, "local, moved");
}

TEST_F(ObjectGroupTest, TheBoxIsTheUnionAndUpdatesRunUpTheMovedChainOnly)
{
    // root > {a > {a1, a2}, b}
    Object* pRoot = New(Object::kTypeGroup);
    Object* pA = New(Object::kTypeGroup);
    Object* pB = New();
    Object* pA1 = New();
    Object* pA2 = New();
    Place(pRoot, Vector3(10.0f, 0.0f, 0.0f));
    pRoot->Update(true);
    ExpectBox(Vector3(9.5f, -0.5f, -0.5f), Vector3(10.5f, 0.5f, 0.5f), pRoot, "no sub-objects: the unit box");

    Place(pB, Vector3(0.0f, 4.0f, 0.0f));
    Place(pA1, Vector3(-2.0f, 0.0f, 1.0f));
    Place(pA2, Vector3(1.0f, 0.0f, 0.0f));
    G(pRoot).AddSubObject(pA, false, ObjectGroupAttributes::kAppend);
    G(pRoot).AddSubObject(pB, false, ObjectGroupAttributes::kAppend);
    G(pA).AddSubObject(pA1, false, ObjectGroupAttributes::kAppend);
    G(pA).AddSubObject(pA2, false, ObjectGroupAttributes::kAppend);
    EXPECT_TRUE(pRoot->Update(false));
    // a stands at the root's (10, 0, 0), so a1 is at (8, 0, 1) and a2 at (11, 0, 0). With half an
    // edge of 0.5 the union runs from 7.5 to 11.5 in X and from -0.5 to 1.5 in Z.
    ExpectBox(Vector3(7.5f, -0.5f, -0.5f), Vector3(11.5f, 0.5f, 1.5f), pA, "a: a1 and a2");
    // b at (10, 4, 0) adds only height, raising the top in Y from 0.5 to 4.5.
    ExpectBox(Vector3(7.5f, -0.5f, -0.5f), Vector3(11.5f, 4.5f, 1.5f), pRoot, "root: a and b");
    EXPECT_FALSE(pRoot->Update(false)) << "nothing moved";

    // b and a2 are made stale on purpose: their transforms move without
    // their boxes. A recomputation would show in their boxes.
    for (Object* p : {pB, pA2})
    {
        // Written straight to the field, past SetTranslation, so that no box is marked as out of
        // date. Were b's box computed again, it would stand near 100 in Z.
        p->GetTransform().oTranslation.z += 100.0f;
        p->GetTransform().Update();
    }
    // Set the regular way, this marks a1 and the groups above it, and leaves b and a2 alone.
    Place(pA1, Vector3(-2.0f, -3.0f, 1.0f));
    EXPECT_TRUE(pRoot->Update(false));
    ExpectBox(Vector3(7.5f, -3.5f, 0.5f), Vector3(8.5f, -2.5f, 1.5f), pA1, "a1 moved");
    // a is joined anew from a1's fresh box and a2's stored one. Its upper Z is still 1.5, which
    // shows that a2's was reused as it was.
    ExpectBox(Vector3(7.5f, -3.5f, -0.5f), Vector3(11.5f, 0.5f, 1.5f), pA, "a follows");
    ExpectBox(Vector3(7.5f, -3.5f, -0.5f), Vector3(11.5f, 4.5f, 1.5f), pRoot, "root follows");
    ExpectBox(Vector3(9.5f, 3.5f, -0.5f), Vector3(10.5f, 4.5f, 0.5f), pB, "b untouched");
    ExpectBox(Vector3(10.5f, -0.5f, -0.5f), Vector3(11.5f, 0.5f, 0.5f), pA2, "a2 untouched");
}

TEST_F(ObjectGroupTest, AnUpdateReachesEveryStaleDescendantHoweverItWentStale)
{
    // root > {a > {a1, a2}, b}: an update passes over the sub-objects with
    // nothing out of date below them, and must not pass over these.
    Object* pRoot = New(Object::kTypeGroup);
    Object* pA = New(Object::kTypeGroup);
    Object* pB = New();
    Object* pA1 = New();
    Object* pA2 = New();
    G(pRoot).AddSubObject(pA, false, ObjectGroupAttributes::kAppend);
    G(pRoot).AddSubObject(pB, false, ObjectGroupAttributes::kAppend);
    G(pA).AddSubObject(pA1, false, ObjectGroupAttributes::kAppend);
    G(pA).AddSubObject(pA2, false, ObjectGroupAttributes::kAppend);
    const Vector3 oHalf(0.5f, 0.5f, 0.5f);

    // a1's transform moves without its box (made stale on purpose), then
    // each case leaves something out of date for the root's update to find.
    struct Case
    {
        const char* pWhat;
        void (*pMakeStale)(Object* pA, Object* pA1, Object* pA2);
        // What the root's Update returns. It is false where only bounds were out of date and true
        // where a transform was moved; a1's box must be refreshed in either case.
        bool bUpdated;
    };
    // In the calls of InvalidateBoundingVolumesInternal the second argument carries the mark down
    // to the sub-objects. With both false, only the object itself is marked and nothing above it
    // is told.
    const Case aCases[] = {
        {"a1's bounds marked alone",
         [](Object*, Object* pA1, Object*) { pA1->InvalidateBoundingVolumesInternal(false, false); }, false},
        {"a's bounds marked downwards only",
         [](Object* pA, Object*, Object*) { pA->InvalidateBoundingVolumesInternal(false, true); }, false},
        // a2's transform brings a's up to date on the way, leaving a clean
        // with a stale a1 under it.
        {"a moved, then a2's transform refreshed alone",
         [](Object* pA, Object*, Object* pA2)
         {
             pA->GetTransform().Translate(Vector3(0.0f, 0.0f, 5.0f), Transform::kSpaceParent);
             pA2->GetTransform().Update();
         },
         true},
    };
    for (const Case& c : aCases)
    {
        // The forced update clears what the case before left behind, so each case starts with
        // everything up to date.
        pRoot->Update(true);
        // The shift adds up over the cases: 7, 14, then 21. The expected box is therefore taken
        // from a1's global position and not from constants.
        pA1->GetTransform().oTranslation.x += 7.0f;
        pA1->GetTransform().Update();
        c.pMakeStale(pA, pA1, pA2);
        EXPECT_EQ(c.bUpdated, pRoot->Update(false)) << c.pWhat;
        ExpectBox(Global(pA1) - oHalf, Global(pA1) + oHalf, pA1, c.pWhat);
        EXPECT_FALSE(pA1->GetTransform().IsDirty()) << c.pWhat;
    }
}

//------------------------------------------------------------------------------
// The group section and copies
//------------------------------------------------------------------------------
class ObjectGroupRecordTest : public ObjectGroupTest
{
protected:
    // A group section holding the records.
    static std::string GroupSection(const std::vector<std::string>& aRecords)
    {
        // The count comes first, then each record as a section of its own. The count is that of
        // the list given, so expected bytes must list only the records that saving writes.
        std::string s = U32((uint32_t)aRecords.size());
        for (const std::string& r : aRecords) s += Section(r);
        return s;
    }
    // A record of the group kind with the records below it.
    static RecordBytes Group(uint32_t iID, const std::vector<std::string>& aRecords)
    {
        RecordBytes o;
        o.iType = Object::kTypeGroup;
        o.iID = iID;
        o.aSections = {GroupSection(aRecords)};
        return o;
    }
    // A plain record as a sub-object saves it: it and its transform have a
    // parent, and the transform is up to date.
    static std::string Leaf(uint32_t iID, float fX)
    {
        RecordBytes o;
        o.iID = iID;
        o.iFlags = Object::kFlagHasParent;
        // The options have to match what saving writes, as whole records are compared. A leaf at 0
        // has 0x1F0001, one at 1.5 has 0x1F0005.
        o.iOptions = 0x1F0001 | (fX != 0.0f ? 0x4 : 0);
        o.aTranslation[0] = fX;
        return o.Bytes();
    }

    QelTest::Records::RecordFiles oFiles;
};

TEST_F(ObjectGroupRecordTest, ThreeLevelsLoadAndSaveTheSameBytes)
{
    // root > {mid > {leaf 3, leaf 4}, leaf 5}, with an empty entry skipped.
    RecordBytes oMid = Group(2, {Leaf(3, 1.5f), Leaf(4, 0.0f)});
    oMid.iOptions = 0x1F0001;
    oMid.iFlags = Object::kFlagHasParent;
    RecordBytes oRoot = Group(1, {oMid.Bytes(), Leaf(5, -2.0f)});
    // The root has no parent, so it lacks the lowest bit that mid and the leaves have, and also
    // the parent flag.
    oRoot.iOptions = 0x1F0000;
    const std::string sBytes = oRoot.Bytes();

    // A plain object: loading a record of the group kind is what makes it a group.
    Object* p = New();
    ASSERT_TRUE(oFiles.Load(*p, sBytes));
    ASSERT_EQ(2u, G(p).GetSubObjectCount());
    Object* pMid = G(p).GetSubObjectAt(0);
    ASSERT_EQ((uint32)Object::kTypeGroup, pMid->GetType());
    ASSERT_EQ(2u, G(pMid).GetSubObjectCount());
    const uint32 aIDs[] = {pMid->GetID(), G(pMid).GetSubObjectAt(0)->GetID(), G(pMid).GetSubObjectAt(1)->GetID(),
                           G(p).GetSubObjectAt(1)->GetID()};
    EXPECT_EQ((std::vector<uint32>{2, 3, 4, 5}), std::vector<uint32>(std::begin(aIDs), std::end(aIDs)));
    EXPECT_EQ(pMid, G(pMid).GetSubObjectAt(0)->GetParent());
    // Loading must give up its own reference once the parent holds the sub-object.
    EXPECT_EQ(1, G(pMid).GetSubObjectAt(0)->GetRefCount()) << "held by its parent only";
    // The options in the expected bytes are those of transforms that are up to date, so the update
    // has to come before saving.
    p->Update(false);
    EXPECT_EQ(sBytes, oFiles.Save(*p));

    // An empty entry is passed over.
    RecordBytes oWithEmpty = Group(1, {Leaf(3, 1.5f)});
    // The count of 2 includes the empty entry, and the leaf after it must still be found.
    oWithEmpty.aSections = {U32(2) + Section("") + Section(Leaf(3, 1.5f))};
    Object* q = New();
    ASSERT_TRUE(oFiles.Load(*q, oWithEmpty.Bytes()));
    EXPECT_EQ(1u, G(q).GetSubObjectCount());
}

TEST_F(ObjectGroupRecordTest, TemporaryAndRuntimeSubObjectsAreNotWritten)
{
    Object* p = New(Object::kTypeGroup);
    p->SetID(1);
    Object* aSubs[4];
    for (uint32 i = 0; i < 4; i++)
    {
        aSubs[i] = New();
        aSubs[i]->SetID(10 + i);
        Place(aSubs[i], Vector3(i == 0 ? 0.0f : (float)i, 0.0f, 0.0f));
        G(p).AddSubObject(aSubs[i], false, ObjectGroupAttributes::kAppend);
    }
    // Sub-object 1 is left out for its flag, sub-object 2 for the top bit of its new ID. Only 10
    // and 13 remain.
    aSubs[1]->AddFlags(Object::kFlagTemporary);
    aSubs[2]->SetID(0x80000002);
    p->Update(true);
    const std::string sSaved = oFiles.Save(*p);
    // The expected section counts two records, not four: the count written must leave out the
    // skipped sub-objects.
    RecordBytes oExpected = Group(1, {Leaf(10, 0.0f), Leaf(13, 3.0f)});
    oExpected.iOptions = 0x1F0000;
    EXPECT_EQ(oExpected.Bytes(), sSaved);
}

TEST_F(ObjectGroupRecordTest, DamagedCountsAndDeepNestingFailAtOnce)
{
    const std::string sLeaf = Leaf(3, 0.0f);
    struct Case
    {
        const char* pWhat;
        std::string sSection;
        const char* pLine;
    };
    const Case aCases[] = {
        {"a count of 2^32-1", U32(0xFFFFFFFF) + Section(sLeaf),
         "E3 Object record's group section: 4294967295 sub-objects listed in 108 bytes"},
        {"three bytes", "abc", "E3 Object record's group section holds 3 bytes, less than its count's 4"},
        {"an entry past the section", U32(1) + U32(200) + sLeaf,
         "E3 Object record's group section: sub-object 0 of 1 runs past the section"},
    };
    for (const Case& c : aCases)
    {
        GameLog oLog;
        // A sound record whose only section is then replaced by the damaged one, so nothing else
        // can make the load fail.
        RecordBytes oRecord = Group(1, {});
        oRecord.aSections = {c.sSection};
        Object* p = New();
        // Counted with p already created, so any difference after the load is a sub-object left
        // behind.
        const uint32 iAlive = Objects().GetObjectCount();
        // The bytes after the record give a read past the section something to land on, so the
        // failure must come from the section's own length and not from the end of the file.
        EXPECT_FALSE(oFiles.Load(*p, oRecord.Bytes() + std::string(64, 'x'))) << c.pWhat;
        EXPECT_EQ(1, oLog.Count(c.pLine)) << c.pWhat << ": " << (oLog.aLines.empty() ? "" : oLog.aLines.back());
        EXPECT_EQ(iAlive, Objects().GetObjectCount()) << c.pWhat;
    }

    // Groups 256 deep load; one more level fails with an error and leaves
    // nothing behind.
    std::string sInner = sLeaf;
    // Each turn wraps the record so far in one more group, giving 256 groups around the leaf.
    for (uint32 i = 0; i < ObjectGroupAttributes::kMaxNesting; i++) sInner = Group(1, {sInner}).Bytes();
    const uint32 iAlive = Objects().GetObjectCount();
    {
        Object* p = Objects().CreateObject(0u, 0);
        EXPECT_TRUE(oFiles.Load(*p, sInner));
        uint32 iDepth = 0;
        // Goes down through the first sub-objects. The leaf has no group part, which ends the loop
        // before G would need one, and the count comes to 256.
        for (Object* q = p; q->GetGroupAttributes() && G(q).GetSubObjectCount(); q = G(q).GetSubObjectAt(0))
            iDepth++;
        EXPECT_EQ(ObjectGroupAttributes::kMaxNesting, iDepth);
        p->Release();
    }
    EXPECT_EQ(iAlive, Objects().GetObjectCount());
    GameLog oLog;
    Object* p = Objects().CreateObject(0u, 0);
    // The 257th group goes around the outside, so the limit is met only at the innermost group,
    // after many levels have been entered.
    EXPECT_FALSE(oFiles.Load(*p, Group(1, {sInner}).Bytes()));
    EXPECT_EQ(1, oLog.Count("E3 Object record's groups nest deeper than 256 levels"));
    p->Release();
    // Releasing p must take with it whatever the failed load had built.
    EXPECT_EQ(iAlive, Objects().GetObjectCount());
}

TEST_F(ObjectGroupRecordTest, ACopyIsDeepAndUnnumbered)
{
    Scene* pScene = Scenes().GetScene(String("copies"));
    Object* pRoot = New(Object::kTypeGroup);
    Object* pMid = New(Object::kTypeGroup);
    Object* pLeaf = New();
    Place(pLeaf, Vector3(0.0f, 0.0f, 7.0f));
    G(pRoot).AddSubObject(pMid, false, ObjectGroupAttributes::kAppend);
    G(pMid).AddSubObject(pLeaf, false, ObjectGroupAttributes::kAppend);
    // The source gets its numbers and scene first; otherwise an ID of 0 in the copies would prove
    // nothing.
    ASSERT_TRUE(pScene->AddObject(pRoot));

    Object* pCopy = Objects().CreateObject(*pRoot, 0);
    // The copy was not made by New, so it is entered by hand for TearDown to release.
    aOwned.push_back(pCopy);
    ASSERT_EQ(1u, G(pCopy).GetSubObjectCount());
    Object* pMidCopy = G(pCopy).GetSubObjectAt(0);
    ASSERT_NE(pMid, pMidCopy);
    ASSERT_EQ(1u, G(pMidCopy).GetSubObjectCount());
    Object* pLeafCopy = G(pMidCopy).GetSubObjectAt(0);
    EXPECT_NE(pLeaf, pLeafCopy);
    EXPECT_EQ(pMidCopy, pLeafCopy->GetParent());
    // The copy keeps the leaf's placement relative to its parent.
    EXPECT_FLOAT_EQ(7.0f, pLeafCopy->GetTransform().GetTranslation(Transform::kSpaceParent).z);
    for (Object* p : {pMidCopy, pLeafCopy})
    {
        EXPECT_EQ(0u, p->GetID());
        EXPECT_EQ(nullptr, p->GetScene());
        EXPECT_EQ(1, p->GetRefCount()) << "its parent's only";
    }
    EXPECT_EQ(1u, G(pMid).GetSubObjectCount()) << "the source keeps its own";

    // A scene numbers the copies.
    ASSERT_TRUE(pScene->AddObject(pCopy));
    // Adding the copied root must also register the objects below it, each under a number of its
    // own.
    EXPECT_EQ(pMidCopy, pScene->GetObjectWithID(pMidCopy->GetID()));
    EXPECT_NE(0u, pLeafCopy->GetID());
    pScene->Release();
}

} // namespace
