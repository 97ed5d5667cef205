// Collider parts: the list of static geom IDs, the disable-when-inactive flag
// and the geometry state with and without a scene, copies, the zero box, and
// the collider section of old and current records.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;

namespace
{

class ObjectColliderTest : public QelTest::Parts::PartTest
{
protected:
    static ObjectColliderAttributes* Collider(const Object* p)
    {
        return Part<ObjectColliderAttributes>(p, Object::kTypeCollider);
    }
    // Reads the list back through the count and index accessors, so that one comparison checks
    // order, length and repeats together.
    static std::vector<uint32> IDs(const ObjectColliderAttributes* c)
    {
        std::vector<uint32> a;
        for (uint32 i = 0; i < c->GetSceneStaticGeomIDCount(); i++) a.push_back(c->GetSceneStaticGeomIDAt(i));
        return a;
    }
};

TEST_F(ObjectColliderTest, IDsAreListedOnceInTheirOrder)
{
    ObjectColliderAttributes* c = Collider(New(Object::kTypeCollider));
    // The second 7 has to leave the first where it stands: 7, 3, 9, 5 is expected, not 3, 7, 9, 5.
    for (uint32 i : {7u, 3u, 7u, 9u, 5u}) c->AddSceneStaticGeomID(i);
    EXPECT_EQ((std::vector<uint32>{7, 3, 9, 5}), IDs(c));
    // Taking 3 out of the middle shows that the rest keep their order; filling the gap with the
    // last ID would give 7, 5, 9.
    c->RemoveSceneStaticGeomID(3);
    c->RemoveSceneStaticGeomID(42);
    EXPECT_EQ((std::vector<uint32>{7, 9, 5}), IDs(c)) << "the gap closes, an unknown ID changes nothing";
}

TEST_F(ObjectColliderTest, OutsideASceneOnlyTheFlagChanges)
{
    Object* p = New(Object::kTypeCollider);
    ObjectColliderAttributes* c = Collider(p);
    EXPECT_EQ(0u, c->GetFlags());
    EXPECT_TRUE(c->AreSceneStaticGeomsOn());
    // The object is inactive: with a scene this would switch the geometry off.
    p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
    c->SetDisableWhenObjectInactive(true);
    EXPECT_EQ(1u, c->GetFlags());
    EXPECT_TRUE(c->AreSceneStaticGeomsOn()) << "no manager: the state keeps its value";
    c->EnableSceneStaticGeoms(false);
    EXPECT_TRUE(c->AreSceneStaticGeomsOn());
    c->SetDisableWhenObjectInactive(false);
    EXPECT_EQ(0u, c->GetFlags());

    // The box starts out non-null, so finding it null afterwards proves that the call wrote to it
    // as well as returning true.
    Box oBox(Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_TRUE(c->ComputeBoundingBox(oBox));
    EXPECT_TRUE(oBox.IsNull());
}

TEST_F(ObjectColliderTest, CopiesTakeTheFlagButNeverTheIDs)
{
    Object* pSource = New(Object::kTypeCollider);
    Collider(pSource)->SetDisableWhenObjectInactive(true);
    Collider(pSource)->AddSceneStaticGeomID(4);
    ObjectColliderAttributes* c = Collider(New(Object::kTypeCollider));
    EXPECT_TRUE(c->Copy(pSource));
    EXPECT_EQ(1u, c->GetFlags());
    EXPECT_EQ(0u, c->GetSceneStaticGeomIDCount());

    // The same rule through a copy of the whole object: the target starts with type 0, so the copy
    // has to create the collider part before the flag can arrive.
    Object* pCopy = New(0);
    pCopy->Copy(*pSource, false);
    ASSERT_NE(nullptr, Collider(pCopy));
    EXPECT_EQ(1u, Collider(pCopy)->GetFlags());
    EXPECT_EQ(0u, Collider(pCopy)->GetSceneStaticGeomIDCount());
}

TEST_F(ObjectColliderTest, SectionsOfOldAndCurrentRecords)
{
    struct Case
    {
        const char* pWhat;
        uint8 iVersion;
        std::string sSection; // without its size word
        bool bLoads;
        uint32 iFlags;
    };
    // Version 43 is the first whose flags are read. At 42 the same four bytes load without error
    // but leave the flags at 0.
    const Case aCases[] = {
        {"before the flags: an empty section", 42, "", true, 0},
        {"before the flags, bytes there are passed over", 42, U32(1), true, 0},
        {"with the flags", 43, U32(1), true, 1},
        {"with the flags, any bits kept", 49, U32(0x80000003), true, 0x80000003},
        {"flags cut short", 43, U16(1), false, 0},
    };
    for (const Case& o : aCases)
    {
        GameLog oLog;
        ObjectColliderAttributes* c = Collider(New(Object::kTypeCollider));
        uint32_t iLeft = 0;
        EXPECT_EQ(o.bLoads, LoadSection(*c, o.sSection, o.iVersion, &iLeft)) << o.pWhat;
        // Four bytes are left over whether the section held 0, 2 or 4 of them, and also when
        // loading fails, so a short section does not upset the reading of what follows it.
        EXPECT_EQ(4u, iLeft) << o.pWhat << ": the section is passed whole";
        EXPECT_EQ(o.iFlags, c->GetFlags()) << o.pWhat;
        if (!o.bLoads)
        {
            EXPECT_EQ(1, oLog.Count("E3 The collider section ends before its fields")) << o.pWhat;
        }
    }

    // Saving is checked against the payload that the version 43 row loads: a single 32-bit word
    // holding 1.
    ObjectColliderAttributes* c = Collider(New(Object::kTypeCollider));
    c->SetDisableWhenObjectInactive(true);
    EXPECT_EQ(Section(U32(1)), SavedSection(*c));
}

TEST_F(ObjectColliderTest, RecordsCarryTheFlagAndTheBoxIgnoresTheCollider)
{
    // One version from either side of 43, where the flags word enters the section.
    for (unsigned iVersion : {42u, 49u})
    {
        RecordBytes oRecord;
        oRecord.iVersion = iVersion;
        oRecord.iType = Object::kTypeCollider;
        oRecord.iOptions = 0x1F0000 | Transform::kFlagHasTranslation;
        oRecord.aTranslation[0] = 3.0f;
        oRecord.aSections = {iVersion >= 43 ? U32(1) : ""};
        oRecord.aLinked = {};
        const std::string sBytes = oRecord.Bytes();
        Object* p = New(0);
        // Starts at 1 so that the 0 expected below must have been written by the load.
        uint32_t iLeft = 1;
        ASSERT_TRUE(oFiles.Load(*p, sBytes, &iLeft)) << iVersion;
        EXPECT_EQ(0u, iLeft) << iVersion;
        ASSERT_NE(nullptr, Collider(p)) << iVersion;
        EXPECT_EQ(iVersion >= 43 ? 1u : 0u, Collider(p)->GetFlags()) << iVersion;
        p->Update(true);
        const Box& b = p->GetBoundingBox();
        // The translation puts x at 3 and the box reaches half a unit to each side, 2.5 to 3.5;
        // the collider's own null box changes nothing.
        EXPECT_FLOAT_EQ(2.5f, b.oMin.x) << "the default box round the object";
        EXPECT_FLOAT_EQ(3.5f, b.oMax.x);
        // Only this record can come back byte for byte: the version 42 one has an empty collider
        // section, while saving writes a flags word.
        if (iVersion == 49)
        {
            EXPECT_EQ(sBytes, oFiles.Save(*p)) << "saved byte for byte";
        }
    }
}

} // namespace
