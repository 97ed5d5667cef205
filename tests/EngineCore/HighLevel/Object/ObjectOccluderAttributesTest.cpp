// Occluder parts: the local box and the object's box from it, copies,
// sections loaded onto what is there, counts the section cannot hold, and
// the part in records.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::Parts::ExpectBox;

namespace
{

// Checks occluder parts against boxes worked out by hand. The tests fill a part's triangle list
// through AddTriangle, Copy or section bytes, then compare the stored local box and the object's
// box made from it. Adding a triangle leaves the local box alone, while ComputeLocalBoundingBox,
// loading and a copy from another occluder bring it in line with the list. Update then carries
// that box through the transform, so a test calls it before it reads the object's own box.
class ObjectOccluderTest : public QelTest::Parts::PartTest
{
protected:
    // The cast is static, so the type bit and the class must belong together. The copy and record
    // tests compare the result with null to see that the part was made.
    ObjectOccluderAttributes* Occluder(const Object* p)
    {
        return Part<ObjectOccluderAttributes>(p, Object::kTypeOccluder);
    }
};

// The section of the triangles, nine floats each.
std::string OccluderSection(const std::vector<std::vector<float>>& aTriangles)
{
    // The count comes first, four bytes, then 36 bytes for a triangle, so one triangle makes 40
    // bytes. The tests of short sections cut at these offsets.
    std::string s = U32((uint32_t)aTriangles.size());
    for (const std::vector<float>& t : aTriangles)
        for (float f : t) s += F32(f);
    return s;
}

TEST_F(ObjectOccluderTest, WithoutExtentTheObjectKeepsItsDefaultBox)
{
    struct Case
    {
        const char* pWhat;
        std::vector<std::vector<float>> aTriangles;
    };
    // Extent decides here, not the number of triangles: the second case loads two triangles and
    // still has a null box.
    const Case aCases[] = {
        {"no triangle", {}},
        {"every corner at the origin", {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : aCases)
    {
        Object* p = New(Object::kTypeOccluder);
        p->GetTransform().SetTranslation(Vector3(3, 4, 5), Transform::kSpaceGlobal);
        ObjectOccluderAttributes* o = Occluder(p);
        ASSERT_TRUE(LoadSection(*o, OccluderSection(c.aTriangles), 49)) << c.pWhat;
        EXPECT_EQ(c.aTriangles.size(), o->GetTriangleCount()) << c.pWhat;
        EXPECT_TRUE(o->GetLocalBoundingBox().IsNull()) << c.pWhat;
        // Starts with an extent, so the null box seen afterwards shows that the call clears its
        // output even when it returns false.
        Box oBox(Vector3(1, 1, 1), Vector3(2, 2, 2));
        EXPECT_FALSE(o->ComputeBoundingBox(oBox)) << c.pWhat;
        EXPECT_TRUE(oBox.IsNull()) << c.pWhat;
        p->Update(true);
        // The default box reaches half a unit to each side of the position: 3 gives 2.5 to 3.5.
        ExpectBox(Vector3(2.5f, 3.5f, 4.5f), Vector3(3.5f, 4.5f, 5.5f), p->GetBoundingBox(), 1e-6f);
    }
}

TEST_F(ObjectOccluderTest, TheBoxHoldsTheLocalBoxTurnedScaledAndMoved)
{
    Object* p = New(Object::kTypeOccluder);
    ObjectOccluderAttributes* o = Occluder(p);
    // The local box 0..1, 0..2, 0..3 from corners spread over two triangles.
    o->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0));
    // This triangle brings the depth of 3. Its last corner lies inside the box and must not change
    // it.
    o->AddTriangle(Vector3(0, 0, 3), Vector3(1, 2, 3), Vector3(0.5f, 1, 1));
    EXPECT_TRUE(o->GetLocalBoundingBox().IsNull()) << "adding alone leaves the box";
    o->ComputeLocalBoundingBox();
    ExpectBox(Vector3(0, 0, 0), Vector3(1, 2, 3), o->GetLocalBoundingBox(), 0.0f);

    // Scaled twice along local x, a quarter turn about z (x goes to y), moved
    // 5 along x: x' = 5 - y, y' = 2x, z' = z.
    Transform& t = p->GetTransform();
    Quaternion q;
    // The angle is negative for a turn that takes x to y. The axis check after Update fixes this
    // convention, so a wrong sign shows there before it confuses the boxes.
    q.SetAxisAngle(Vector3(0, 0, 1), -1.5707964f);
    t.SetRotation(q, Transform::kSpaceGlobal);
    t.oScale = Vector3(2, 1, 1);
    t.SetTranslation(Vector3(5, 0, 0), Transform::kSpaceGlobal);
    p->Update(true);
    QelTest::Parts::ExpectNear(Vector3(0, 1, 0), t.GetXAxis(Transform::kSpaceGlobal), 1e-6f, "x axis");
    // By the formulas above, y of 0 to 2 gives x' of 5 down to 3, x of 0 to 1 gives y' of 0 to 2,
    // and z stays 0 to 3.
    ExpectBox(Vector3(3, 0, 0), Vector3(5, 2, 3), p->GetBoundingBox(), 1e-5f);
    Box oBox;
    EXPECT_TRUE(o->ComputeBoundingBox(oBox));
    ExpectBox(Vector3(3, 0, 0), Vector3(5, 2, 3), oBox, 1e-5f);
}

TEST_F(ObjectOccluderTest, CopiesTakeTheSourcesTrianglesOrKeepTheirBox)
{
    Object* pSource = New(Object::kTypeOccluder);
    Occluder(pSource)->AddTriangle(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 4, 0));
    Occluder(pSource)->ComputeLocalBoundingBox();

    Object* p = New(Object::kTypeOccluder);
    ObjectOccluderAttributes* o = Occluder(p);
    // The target begins with two triangles reaching out to 7, so anything left over after the copy
    // would show in both the count and the box.
    o->AddTriangle(Vector3(0, 0, 0), Vector3(0, 0, 7), Vector3(0, 7, 0));
    o->AddTriangle(Vector3(0, 0, 0), Vector3(7, 0, 0), Vector3(0, 7, 0));
    o->ComputeLocalBoundingBox();

    EXPECT_TRUE(o->Copy(pSource));
    ASSERT_EQ(1u, o->GetTriangleCount());
    EXPECT_FLOAT_EQ(4.0f, o->GetTriangleAt(0).c.y);
    ExpectBox(Vector3(-1, 0, 0), Vector3(1, 4, 0), o->GetLocalBoundingBox(), 0.0f);

    // A source without occluder empties the list, and the box stays.
    Object* pPlain = New(0);
    // Copy returns true here too, so its result does not tell whether the source had an occluder.
    EXPECT_TRUE(o->Copy(pPlain));
    EXPECT_EQ(0u, o->GetTriangleCount());
    ExpectBox(Vector3(-1, 0, 0), Vector3(1, 4, 0), o->GetLocalBoundingBox(), 0.0f);

    // Whole objects: the copy has its own occluder with the same triangles.
    Object* pCopy = New(0);
    // The target starts without parts, so the copy has to create the occluder before it can fill
    // it.
    pCopy->Copy(*pSource, false);
    ASSERT_NE(nullptr, Occluder(pCopy));
    EXPECT_NE(Occluder(pSource), Occluder(pCopy));
    EXPECT_EQ(1u, Occluder(pCopy)->GetTriangleCount());
}

TEST_F(ObjectOccluderTest, LoadingAppendsToTheTrianglesThere)
{
    Object* p = New(Object::kTypeOccluder);
    ObjectOccluderAttributes* o = Occluder(p);
    uint32_t iLeft = 0;
    ASSERT_TRUE(LoadSection(*o, OccluderSection({{1, 1, 1, 2, 1, 1, 1, 2, 1}}), 49, &iLeft));
    EXPECT_EQ(4u, iLeft) << "the section is read to its end";
    // An old record version on purpose: versions 12 and 49 read the same layout.
    ASSERT_TRUE(LoadSection(*o, OccluderSection({{-3, 0, 0, 0, 0, 0, 0, 0, 9}}), 12));
    ASSERT_EQ(2u, o->GetTriangleCount());
    EXPECT_FLOAT_EQ(1.0f, o->GetTriangleAt(0).a.x);
    EXPECT_FLOAT_EQ(-3.0f, o->GetTriangleAt(1).a.x);
    // The box covers both loads: -3 and 9 come from the second triangle, the 2s in x and y from
    // the first.
    ExpectBox(Vector3(-3, 0, 0), Vector3(2, 2, 9), o->GetLocalBoundingBox(), 0.0f);
}

TEST_F(ObjectOccluderTest, SectionsTooShortForTheirCountFailAndAddNothing)
{
    const std::string sOne = OccluderSection({{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    struct Case
    {
        const char* pWhat;
        std::string sBytes; // the whole section, size word included
        const char* pError;
    };
    // The count is checked against the bytes that follow it: two triangles need 72 and have 36,
    // and 30 bytes less the count leave 26. In the last case the section holds two bytes, too few
    // for the count, and the whole triangle behind it lies outside the section and must not be
    // used.
    const Case aCases[] = {
        {"a count of two over one triangle", Section(U32(2) + sOne.substr(4)),
         "E3 Occluder section holds 2 triangles in 36 bytes"},
        {"a count of four billion", Section(U32(0xFFFFFFFF) + sOne.substr(4)),
         "E3 Occluder section holds 4294967295 triangles in 36 bytes"},
        {"one triangle cut short", Section(sOne.substr(0, 30)), "E3 Occluder section holds 1 triangles in 26 bytes"},
        {"no room for the count", Section(U16(0)) + sOne, "E3 The occluder section ends before its fields"},
    };
    for (const Case& c : aCases)
    {
        GameLog oLog;
        Object* p = New(Object::kTypeOccluder);
        ObjectOccluderAttributes* o = Occluder(p);
        // A triangle already in place shows that a failed load neither adds to the list nor clears
        // it.
        o->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
        o->ComputeLocalBoundingBox();
        uint32_t iLeft = 0;
        EXPECT_FALSE(LoadBytes(*o, c.sBytes, 49, &iLeft)) << c.pWhat;
        EXPECT_EQ(1, oLog.Count(c.pError)) << c.pWhat;
        EXPECT_EQ(1u, o->GetTriangleCount()) << c.pWhat;
        ExpectBox(Vector3(0, 0, 0), Vector3(1, 1, 0), o->GetLocalBoundingBox(), 0.0f);
    }
}

TEST_F(ObjectOccluderTest, RecordsCarryTheTriangles)
{
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeOccluder;
    oRecord.aTranslation[1] = 10.0f;
    oRecord.iOptions = 0x1F0000 | Transform::kFlagHasTranslation;
    oRecord.aSections = {OccluderSection({{0, 0, 0, 2, 0, 0, 0, 0, -2}, {1, 1, 1, 1, 1, 1, 1, 1, 1}})};
    oRecord.aLinked = {};
    const std::string sBytes = oRecord.Bytes();

    Object* p = New(0);
    // Starts at 1, so the 0 expected below has to come from Load.
    uint32_t iLeft = 1;
    ASSERT_TRUE(oFiles.Load(*p, sBytes, &iLeft));
    EXPECT_EQ(0u, iLeft);
    ASSERT_NE(nullptr, Occluder(p));
    EXPECT_EQ(2u, Occluder(p)->GetTriangleCount());
    p->Update(true);
    // The corners span (0, 0, -2) to (2, 1, 1), and the translation lifts y by 10. The second
    // triangle is a single point, yet it still widens the box.
    ExpectBox(Vector3(0, 10, -2), Vector3(2, 11, 1), p->GetBoundingBox(), 1e-6f);
    EXPECT_EQ(sBytes, oFiles.Save(*p)) << "saved byte for byte";
}

} // namespace
