// Sensor parts: the any-active flag, which sensors react, the geometry in
// global space on turned and scaled objects, the object's box, sensors taken
// from another object through a matrix, copies, the section in every record
// form, and counts the section cannot hold.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::Parts::ExpectBox;
using QelTest::Parts::ExpectNear;

namespace
{

// Gives the sensor tests access to the part, a checked way to add sensors, and an object in a
// known pose whose expected points can be worked out by hand.
class ObjectSensorTest : public QelTest::Parts::PartTest
{
protected:
    static ObjectSensorAttributes* Sensors(const Object* p)
    {
        return Part<ObjectSensorAttributes>(p, Object::kTypeSensor);
    }
    // A new sensor, its index checked.
    static uint32 Add(ObjectSensorAttributes& o)
    {
        // A start value no test reaches as an index, so a CreateSensor that reports success
        // without writing the index is caught by the comparison below, which expects the new
        // sensor at the end of the list.
        uint32 i = 0xBAD;
        EXPECT_TRUE(o.CreateSensor(i));
        EXPECT_EQ(o.GetSensorCount() - 1, i);
        return i;
    }
    // An object turned a quarter about Z so that its X axis points along
    // global +Y and its Y axis along global -X, scaled and moved.
    Object* Turned(const Vector3& oScale, const Vector3& oAt)
    {
        Object* p = New(Object::kTypeSensor);
        Transform& t = p->GetTransform();
        Quaternion q;
        // The angle is negative because a positive angle here turns against the right-hand rule:
        // minus a quarter about Z takes X to +Y.
        q.SetAxisAngle(Vector3(0, 0, 1), -1.5707964f);
        t.SetRotation(q, Transform::kSpaceGlobal);
        t.oScale = oScale;
        t.SetTranslation(oAt, Transform::kSpaceGlobal);
        p->Update(true);
        // Both axes are checked so that the tests can rely on the turn taking a point (x, y, z) to
        // (-y, x, z). Scale applies before it and the move after it.
        ExpectNear(Vector3(0, 1, 0), t.GetXAxis(Transform::kSpaceGlobal), 1e-6f, "x axis");
        ExpectNear(Vector3(-1, 0, 0), t.GetYAxis(Transform::kSpaceGlobal), 1e-6f, "y axis");
        return p;
    }
};

// Raw values of one stored sensor, in the order in which they are written. The four whole numbers
// take one byte each, so an entry is 4 + 6 * 4 + 4 = 32 bytes before any strings.
struct Entry
{
    unsigned iFlags, iID, iType, iShape;
    float aFirst[3], aSecond[3];
    float fRadius;
};

// One sensor entry with the strings the version carries.
std::string EntryBytes(const Entry& e, unsigned iVersion)
{
    std::string s = U8(e.iFlags) + U8(e.iID) + U8(e.iType) + U8(e.iShape);
    for (float f : e.aFirst) s += F32(f);
    for (float f : e.aSecond) s += F32(f);
    s += F32(e.fRadius);
    // Entries up to version 15 end with a string, and those of version 12 with a second one. A
    // loader that did not step over them would read the next sensor from the wrong place.
    if (iVersion <= 15) s += Str("old name");
    if (iVersion == 12) s += Str("older");
    return s;
}

std::string SensorSection(const std::vector<Entry>& aEntries, unsigned iVersion)
{
    // The count comes first and is taken from the list, so tests that need a wrong count replace
    // these first four bytes.
    std::string s = U32((uint32_t)aEntries.size());
    for (const Entry& e : aEntries) s += EntryBytes(e, iVersion);
    return s;
}

// Each entry also fills the fields its own shape does not use: the sphere has a second point and
// the box a radius. Loading must keep them. The flags bytes differ, 0 and 1, to show that the byte
// has no effect on the loaded state.
const Entry kSphere = {0x00, 6, 2, 1, {1, 2, 3}, {4, 5, 6}, 0.5f};
const Entry kBox = {0x01, 200, 1, 2, {-1, -2, -3}, {1, 2, 3}, 7.0f};

TEST_F(ObjectSensorTest, NewSensorsHoldTheDefaultsAndMakeThePartActive)
{
    Object* p = New(Object::kTypeSensor);
    ObjectSensorAttributes* o = Sensors(p);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(0u, o->GetSensorCount());
    EXPECT_EQ(0u, o->GetAttributeFlags());
    // Later tests build on these defaults: a sensor that is added and left alone is an active
    // sphere of radius 1 around the object's origin.
    const ObjectSensorAttributes::Sensor& s = o->GetSensorAt(Add(*o));
    EXPECT_EQ(1u, o->GetAttributeFlags());
    EXPECT_EQ(0x01, s.iFlags);
    EXPECT_EQ(0, s.iID);
    EXPECT_EQ(2, s.iType);
    EXPECT_EQ(1, s.iShape);
    EXPECT_EQ(1, s.iCategoryBits);
    EXPECT_EQ(1, s.iMaskBits);
    EXPECT_TRUE(s.vFirst.IsZero());
    EXPECT_TRUE(s.vSecond.IsZero());
    EXPECT_FLOAT_EQ(1.0f, s.fRadius);
}

// The flag is worked out again when a sensor is switched on or off, but removal leaves it as it
// was. After a removal it can therefore read 1 with no active sensor left, and code that needs
// certainty has to look at the sensors themselves.
TEST_F(ObjectSensorTest, TheAnyActiveFlagFollowsActivationButNotRemoval)
{
    struct Case
    {
        const char* pWhat;
        uint32 iSensors;
        std::function<void(ObjectSensorAttributes&)> fDo;
        uint32 iFlags;
    };
    // The first and third cases belong together: the only active sensor removed leaves 1, the same
    // sensor deactivated gives 0. With two sensors, switching one off must still find the other
    // active and keep 1.
    const Case aCases[] = {
        {"the only active sensor removed", 1, [](ObjectSensorAttributes& o) { o.DestroySensorAt(0); }, 1},
        {"every sensor removed", 3, [](ObjectSensorAttributes& o) { o.DestroyAllSensors(); }, 1},
        {"the only sensor deactivated", 1, [](ObjectSensorAttributes& o) { o.SetSensorActiveAt(0, false); },
         0},
        {"one of two deactivated", 2, [](ObjectSensorAttributes& o) { o.SetSensorActiveAt(0, false); }, 1},
        {"the last of two deactivated", 2,
         [](ObjectSensorAttributes& o)
         {
             o.SetSensorActiveAt(1, false);
             o.SetSensorActiveAt(0, false);
         },
         0},
        {"deactivated then activated again", 2,
         [](ObjectSensorAttributes& o)
         {
             o.SetSensorActiveAt(0, false);
             o.SetSensorActiveAt(1, false);
             o.SetSensorActiveAt(1, true);
         },
         1},
        {"an inactive sensor deactivated once more", 1,
         [](ObjectSensorAttributes& o)
         {
             // The second call changes nothing. A part that counted its active sensors down on
             // each call would go wrong here.
             o.SetSensorActiveAt(0, false);
             o.SetSensorActiveAt(0, false);
         },
         0},
    };
    for (const Case& c : aCases)
    {
        ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
        for (uint32 i = 0; i < c.iSensors; i++) Add(*o);
        c.fDo(*o);
        EXPECT_EQ(c.iFlags, o->GetAttributeFlags()) << c.pWhat;
    }
}

TEST_F(ObjectSensorTest, RemovingMovesLaterSensorsDownAndIgnoresIndicesPastTheEnd)
{
    ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
    // The IDs 10, 11 and 12 mark the sensors, so the test can tell which ones remain once their
    // indices have changed.
    for (uint8 i = 0; i < 3; i++) o->SetSensorIDAt(Add(*o), (uint8)(10 + i));
    // Index 3 equals the count and is the first one past the end; the call must leave the list
    // alone.
    o->DestroySensorAt(3);
    EXPECT_EQ(3u, o->GetSensorCount());
    o->DestroySensorAt(1);
    ASSERT_EQ(2u, o->GetSensorCount());
    EXPECT_EQ(10, o->GetSensorIDAt(0));
    // The sensor with ID 12 was at index 2 and is now at 1. An index kept from before a removal
    // can thus name another sensor or none.
    EXPECT_EQ(12, o->GetSensorIDAt(1));
}

TEST_F(ObjectSensorTest, SensorsReactWhenEachCategoryMeetsTheOthersMask)
{
    struct Case
    {
        const char* pWhat;
        uint16 aCategory[2], aMask[2];
        uint8 aType[2];
        bool aActive[2];
        bool bReact;
    };
    // In the second case A's category 0x3 meets B's mask 0x2 in bit 0x2, but B's category 0x1
    // shares no bit with A's mask 0x2, so one direction alone is not enough. In the third, 0x4
    // meets 0x4 and 0x8 meets 0x8, although the two categories have no bit in common.
    const Case aCases[] = {
        {"both ways", {0x1, 0x1}, {0x1, 0x1}, {2, 2}, {true, true}, true},
        {"A's category meets B's mask, B's does not meet A's",
         {0x3, 0x1},
         {0x2, 0x2},
         {2, 2},
         {true, true},
         false},
        {"different bits crossing", {0x4, 0x8}, {0x8, 0x4}, {2, 2}, {true, true}, true},
        {"one of type 1", {0x1, 0x1}, {0x1, 0x1}, {1, 2}, {true, true}, false},
        {"one inactive", {0x1, 0x1}, {0x1, 0x1}, {2, 2}, {true, false}, false},
    };
    for (const Case& c : aCases)
    {
        // Plain sensors without a part or an object: the decision rests on these four fields alone
        // and involves no positions.
        ObjectSensorAttributes::Sensor a[2];
        for (int i = 0; i < 2; i++)
        {
            a[i].iCategoryBits = c.aCategory[i];
            a[i].iMaskBits = c.aMask[i];
            a[i].iType = c.aType[i];
            a[i].iFlags = c.aActive[i] ? 1 : 0;
        }
        EXPECT_EQ(c.bReact, ObjectSensorAttributes::SensorsReact(a[0], a[1])) << c.pWhat;
        // The answer must not depend on which sensor is named first, also in the cases where only
        // one of them has the wrong type or is inactive.
        EXPECT_EQ(c.bReact, ObjectSensorAttributes::SensorsReact(a[1], a[0])) << c.pWhat << ", reversed";
    }
}

TEST_F(ObjectSensorTest, SphereSensorsScaleTheirCentrePerAxisBeforeTurning)
{
    // Centre (1, 1, 1) scaled (1, 2, 3) is (1, 2, 3); turned: (-2, 1, 3);
    // moved by (10, 0, 0). The radius 2 takes the mean scale 2.
    Object* p = Turned(Vector3(1, 2, 3), Vector3(10, 0, 0));
    ObjectSensorAttributes* o = Sensors(p);
    const uint32 i = Add(*o);
    o->SetSensorLocalSphereAt(i, Sphere(Vector3(1, 1, 1), 2.0f));
    const Sphere s = o->GetSensorSphereAt(i);
    ExpectNear(Vector3(8, 1, 3), s.oCenter, 1e-5f, "centre");
    EXPECT_FLOAT_EQ(4.0f, s.fRadius);
    Box oBox;
    ASSERT_TRUE(o->ComputeBoundingBox(oBox));
    // The sphere's box is its centre (8, 1, 3) plus and minus the radius 4 on every axis, already
    // in global space.
    ExpectBox(Vector3(4, -3, -1), Vector3(12, 5, 7), oBox, 1e-5f);
    // The object was last updated before it had a sensor, so it needs another update to take the
    // sensor's box as its own.
    p->Update(true);
    ExpectBox(Vector3(4, -3, -1), Vector3(12, 5, 7), p->GetBoundingBox(), 1e-5f);
}

TEST_F(ObjectSensorTest, BoxSensorsKeepTheirSizeAlongTheObjectsAxes)
{
    // The box 0..1 on every axis, scaled (2, 1, 1): centre (1, 0.5, 0.5),
    // half extents (1, 0.5, 0.5). Turned, the centre lies at (-0.5, 1, 0.5)
    // from the object at (5, 0, 0); the corners reach 0.5 along global x, 1
    // along global y and 0.5 along z from there.
    Object* p = Turned(Vector3(2, 1, 1), Vector3(5, 0, 0));
    ObjectSensorAttributes* o = Sensors(p);
    const uint32 i = Add(*o);
    o->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
    o->SetSensorLocalBoxAt(i, Box(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    // This box is only scaled, not turned or moved: 0..1 becomes 0..2 along x and stays 0..1 along
    // y and z.
    ExpectBox(Vector3(0, 0, 0), Vector3(2, 1, 1), o->GetSensorLocalBoxScaledAt(i), 0.0f);
    Vector3 aCorners[8];
    o->GetSensorBoxCornersAt(i, aCorners);
    // Corner 0 is the centre minus the half extents, turned; corner 7 plus.
    ExpectNear(Vector3(5, 0, 0), aCorners[0], 1e-5f, "corner 0");
    ExpectNear(Vector3(4, 2, 1), aCorners[7], 1e-5f, "corner 7");
    // The corner's index picks the sides: bit 0 the far side along the object's x, bit 1 along its
    // y. Corner 1 has the offset (1, -0.5, -0.5), which turns to (0.5, 1, -0.5); added to the
    // centre (4.5, 1, 0.5) it gives (5, 2, 0).
    ExpectNear(Vector3(5, 2, 0), aCorners[1], 1e-5f, "corner 1");
    ExpectNear(Vector3(4, 0, 0), aCorners[2], 1e-5f, "corner 2");
    Box oBox;
    ASSERT_TRUE(o->ComputeBoundingBox(oBox));
    ExpectBox(Vector3(4, 0, 0), Vector3(5, 2, 1), oBox, 1e-5f);

    // Corners given the wrong way round make the same box.
    o->SetSensorLocalBoxAt(i, Box(Vector3(1, 1, 1), Vector3(0, 0, 0)));
    ASSERT_TRUE(o->ComputeBoundingBox(oBox));
    ExpectBox(Vector3(4, 0, 0), Vector3(5, 2, 1), oBox, 1e-5f);
}

TEST_F(ObjectSensorTest, TheEditorCylinderRunsAlongTheZAxisInParentSpace)
{
    // The parent moves the object far away: the cylinder stays in parent
    // space. A quarter turn about X takes the Z axis to -Y or +Y; the axis
    // is as long as the Z scale 4 and as wide as the X scale 0.5.
    Object* pGroup = New(Object::kTypeGroup);
    pGroup->GetTransform().SetTranslation(Vector3(100, 0, 0), Transform::kSpaceGlobal);
    Object* p = New(Object::kTypeSensor);
    ASSERT_TRUE(pGroup->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend));
    Transform& t = p->GetTransform();
    Quaternion q;
    q.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    // Rotation and translation are set in parent space after the object has joined the group, so
    // the group's 100 along x is no part of them. If it came in, the ends would lie at x = 101 and
    // not at 1.
    t.SetRotation(q, Transform::kSpaceParent);
    t.SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
    t.oScale = Vector3(0.5f, 1, 4);
    p->Update(true);
    const Vector3 z = t.GetZAxis(Transform::kSpaceParent);
    ASSERT_NEAR(0.0f, z.x, 1e-6f);
    ASSERT_NEAR(1.0f, std::fabs(z.y), 1e-6f);
    // Holds 1 or -1, whichever way the turn takes the Z axis, so the expected ends below are right
    // for both.
    const float fDown = z.y;
    // The part has no sensors at all. The cylinder comes from the object's transform alone and the
    // index plays no role.
    const Cylinder c = Sensors(p)->GetSensorCylinderAt(12345);
    // Half the length 4 lies on each side of the position: with the Z axis along +Y the ends are
    // (1, 0, 3) and (1, 4, 3).
    ExpectNear(Vector3(1, 2 - 2 * fDown, 3), c.oA, 1e-5f, "first end");
    ExpectNear(Vector3(1, 2 + 2 * fDown, 3), c.oB, 1e-5f, "second end");
    EXPECT_FLOAT_EQ(0.5f, c.fRadius);
}

TEST_F(ObjectSensorTest, ShapesShareTheStoredGeometry)
{
    ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
    const uint32 i = Add(*o);
    // The order counts here: the sphere is written second and replaces the box's minimum with its
    // centre. The other way round, the sphere would end up centred on the box's minimum.
    o->SetSensorLocalBoxAt(i, Box(Vector3(-4, -5, -6), Vector3(7, 8, 9)));
    o->SetSensorLocalSphereAt(i, Sphere(Vector3(1, 2, 3), 5.0f));
    o->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
    // The sphere's centre is the box's minimum; the maximum stays.
    ExpectBox(Vector3(1, 2, 3), Vector3(7, 8, 9), o->GetSensorLocalBoxAt(i), 0.0f);
    // Changing the shape type converts nothing; it only selects how the stored points and radius
    // are read, so the sphere comes back with its radius of 5.
    o->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeSphere);
    const Sphere s = o->GetSensorLocalSphereAt(i);
    ExpectNear(Vector3(1, 2, 3), s.oCenter, 0.0f, "centre");
    EXPECT_FLOAT_EQ(5.0f, s.fRadius);
}

TEST_F(ObjectSensorTest, EverySphereAndBoxCountsInTheBoxActiveOrNotAndOfAnyType)
{
    struct Case
    {
        const char* pWhat;
        std::function<void(ObjectSensorAttributes&)> fSetUp;
        bool bBox;
        Box oExpected;
    };
    // Lies far from every expected result and fills the output beforehand. A call that returns
    // false must leave it as it is, and one that returns true must replace it: if the old content
    // were merged in, the minimum would stay at -9.
    const Box kUntouched(Vector3(-9, -9, -9), Vector3(-8, -8, -8));
    const Case aCases[] = {
        {"no sensor", [](ObjectSensorAttributes&) {}, false, kUntouched},
        {"a sensor of an unknown shape",
         [](ObjectSensorAttributes& o) { o.SetSensorShapeTypeAt(Add(o), (ObjectSensorShapeType)3); }, false,
         kUntouched},
        {"a sensor of type 1",
         [](ObjectSensorAttributes& o) { o.SetSensorTypeAt(Add(o), (ObjectSensorType)1); }, true,
         Box(Vector3(-1, -1, -1), Vector3(1, 1, 1))},
        {"an inactive sphere and a box",
         [](ObjectSensorAttributes& o)
         {
             // This inactive sphere alone accounts for the -1 on every axis and the 1 along y and
             // z, while the box only adds the reach to x = 3. Were inactive sensors skipped, the
             // result would be the box 0..3.
             o.SetSensorActiveAt(Add(o), false);
             const uint32 i = Add(o);
             o.SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
             o.SetSensorLocalBoxAt(i, Box(Vector3(0, 0, 0), Vector3(3, 0.5f, 0.5f)));
         },
         true, Box(Vector3(-1, -1, -1), Vector3(3, 1, 1))},
    };
    for (const Case& c : aCases)
    {
        ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
        c.fSetUp(*o);
        Box oBox = kUntouched;
        EXPECT_EQ(c.bBox, o->ComputeBoundingBox(oBox)) << c.pWhat;
        ExpectBox(c.oExpected.oMin, c.oExpected.oMax, oBox, 1e-6f);
    }
}

TEST_F(ObjectSensorTest, GeometryChangesMoveTheObjectsBox)
{
    Object* p = New(Object::kTypeSensor);
    ObjectSensorAttributes* o = Sensors(p);
    const uint32 i = Add(*o);
    const uint32 j = Add(*o);
    o->SetSensorLocalSphereAt(j, Sphere(Vector3(10, 0, 0), 1.0f));
    p->Update(true);
    // The sphere at the origin gives the minimum -1 and the one at x = 10 the maximum 11.
    ExpectBox(Vector3(-1, -1, -1), Vector3(11, 1, 1), p->GetBoundingBox(), 1e-6f);
    o->SetSensorLocalSphereAt(i, Sphere(Vector3(0, -5, 0), 1.0f));
    p->Update(true);
    // The first sphere now reaches down to y = -6, while the other still holds the top at y = 1.
    ExpectBox(Vector3(-1, -6, -1), Vector3(11, 1, 1), p->GetBoundingBox(), 1e-6f);
    // The later sensor is removed, so index i stays valid. The object's box has to shrink as well:
    // x ends at 1 again and y at -4.
    o->DestroySensorAt(j);
    p->Update(true);
    ExpectBox(Vector3(-1, -6, -1), Vector3(1, -4, 1), p->GetBoundingBox(), 1e-6f);
    o->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
    o->SetSensorLocalBoxAt(i, Box(Vector3(0, 0, 0), Vector3(2, 2, 2)));
    p->Update(true);
    ExpectBox(Vector3(0, 0, 0), Vector3(2, 2, 2), p->GetBoundingBox(), 1e-6f);
}

TEST_F(ObjectSensorTest, SensorsTakenThroughAMatrixMoveWholeAndKeepTheirSize)
{
    Object* pSource = New(Object::kTypeSensor);
    ObjectSensorAttributes* oSource = Sensors(pSource);
    const uint32 iSphere = Add(*oSource);
    oSource->SetSensorLocalSphereAt(iSphere, Sphere(Vector3(1, 2, 3), 0.25f));
    // Written after the sphere with the same first point, so the centre stays (1, 2, 3). The
    // second point (9, 9, 9) means nothing to a sphere and would reveal a matrix applied to both
    // points.
    oSource->SetSensorLocalBoxAt(iSphere, Box(Vector3(1, 2, 3), Vector3(9, 9, 9)));
    oSource->SetSensorIDAt(iSphere, 42);
    oSource->SetSensorCategoryBitsAt(iSphere, 0x30);
    oSource->SetSensorMaskBitsAt(iSphere, 0x0C);
    // ID, bits and state all differ from a new sensor's defaults, so a field that was not taken
    // over would show its default.
    oSource->SetSensorActiveAt(iSphere, false);
    const uint32 iBox = Add(*oSource);
    oSource->SetSensorShapeTypeAt(iBox, kObjectSensorShapeTypeBox);
    oSource->SetSensorLocalBoxAt(iBox, Box(Vector3(0, 0, 0), Vector3(1, 2, 3)));

    // A quarter turn (x to y, y to -x) and a move of 10 along x.
    Matrix44 m;
    // Each column holds where an axis goes and the last one the move, so a point (x, y, z) ends at
    // (10 - y, x, z). The sphere's centre (1, 2, 3) goes to (8, 1, 3).
    m.SetColumn(0, Vector3(0, 1, 0));
    m.SetColumn(1, Vector3(-1, 0, 0));
    m.SetColumn(2, Vector3(0, 0, 1));
    m.SetColumn(3, Vector3(10, 0, 0));
    Matrix44 oMove;
    oMove.SetColumn(3, Vector3(10, 0, 0));

    struct Case
    {
        const char* pWhat;
        uint32 iFrom;
        const Matrix44* pMatrix;
        Vector3 oFirst, oSecond;
    };
    // In the last case the two stored corners map to (10, 0, 0) and (8, 1, 3). Minimum and maximum
    // have to be sorted out again on each axis, giving (8, 0, 0) and (10, 1, 3); otherwise the box
    // would be inverted along x.
    const Case aCases[] = {
        {"a sphere without matrix", iSphere, nullptr, Vector3(1, 2, 3), Vector3(9, 9, 9)},
        {"a sphere moves its centre only", iSphere, &m, Vector3(8, 1, 3), Vector3(9, 9, 9)},
        {"a box moved", iBox, &oMove, Vector3(10, 0, 0), Vector3(11, 2, 3)},
        {"a box turned and moved", iBox, &m, Vector3(8, 0, 0), Vector3(10, 1, 3)},
    };
    for (const Case& c : aCases)
    {
        ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
        uint32 i = 0xBAD;
        ASSERT_TRUE(o->CreateSensor(i, pSource, c.iFrom, c.pMatrix)) << c.pWhat;
        EXPECT_EQ(0u, i);
        const ObjectSensorAttributes::Sensor& s = o->GetSensorAt(i);
        const ObjectSensorAttributes::Sensor& f = oSource->GetSensorAt(c.iFrom);
        ExpectNear(c.oFirst, s.vFirst, 1e-5f, c.pWhat);
        ExpectNear(c.oSecond, s.vSecond, 1e-5f, c.pWhat);
        EXPECT_EQ(f.iFlags, s.iFlags) << c.pWhat;
        EXPECT_EQ(f.iID, s.iID) << c.pWhat;
        EXPECT_EQ(f.iType, s.iType) << c.pWhat;
        EXPECT_EQ(f.iShape, s.iShape) << c.pWhat;
        EXPECT_EQ(f.iCategoryBits, s.iCategoryBits) << c.pWhat;
        EXPECT_EQ(f.iMaskBits, s.iMaskBits) << c.pWhat;
        // The radius is compared exactly: the matrix must not touch it.
        EXPECT_EQ(f.fRadius, s.fRadius) << c.pWhat;
    }

    // No sensor part, or no such sensor.
    ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
    uint32 i = 0;
    EXPECT_FALSE(o->CreateSensor(i, New(0), 0, nullptr));
    // The source has two sensors, so index 2 is the first that does not exist. Neither failed call
    // may leave a half-made sensor in the list.
    EXPECT_FALSE(o->CreateSensor(i, pSource, 2, nullptr));
    EXPECT_EQ(0u, o->GetSensorCount());
}

TEST_F(ObjectSensorTest, CopiesTakeEverySensorWhole)
{
    Object* pSource = New(Object::kTypeSensor);
    ObjectSensorAttributes* oSource = Sensors(pSource);
    const uint32 i = Add(*oSource);
    oSource->SetSensorIDAt(i, 9);
    // The highest of the 16 bits, which would be lost if the value passed through a narrower type
    // on the way.
    oSource->SetSensorCategoryBitsAt(i, 0x8000);
    oSource->SetSensorMaskBitsAt(i, 0x4000);
    oSource->SetSensorActiveAt(i, false);
    oSource->SetSensorLocalSphereAt(Add(*oSource), Sphere(Vector3(1, 2, 3), 4.0f));

    Object* p = New(Object::kTypeSensor);
    ObjectSensorAttributes* o = Sensors(p);
    // The target starts with more sensors than the source, so the count of 2 afterwards shows that
    // a copy replaces the list. Loading a section appends instead.
    for (int n = 0; n < 3; n++) Add(*o);
    EXPECT_TRUE(o->Copy(pSource));
    ASSERT_EQ(2u, o->GetSensorCount());
    EXPECT_EQ(9, o->GetSensorIDAt(0));
    EXPECT_EQ(0x8000, o->GetSensorCategoryBitsAt(0));
    EXPECT_EQ(0x4000, o->GetSensorMaskBitsAt(0));
    EXPECT_FALSE(o->IsSensorActiveAt(0));
    EXPECT_FLOAT_EQ(4.0f, o->GetSensorLocalSphereAt(1).fRadius);

    // A source without sensor part empties the list.
    EXPECT_TRUE(o->Copy(New(0)));
    EXPECT_EQ(0u, o->GetSensorCount());

    // Whole objects: the copy has a sensor part of its own.
    Object* pCopy = New(0);
    pCopy->Copy(*pSource, false);
    ASSERT_NE(nullptr, Sensors(pCopy));
    // Equal pointers would mean that both objects share one part, and a change to one would reach
    // the other.
    EXPECT_NE(oSource, Sensors(pCopy));
    EXPECT_EQ(2u, Sensors(pCopy)->GetSensorCount());
}

TEST_F(ObjectSensorTest, EveryRecordVersionLoadsActiveSensorsOfCategoryAndMaskOne)
{
    // One version for each layout: 12 with two strings per entry, 15 with one, 16 the first
    // without any, and 49, whose entries look like those of 16. Two sensors are loaded because the
    // second is only read correctly if the first one's strings were stepped over.
    for (unsigned iVersion : {12u, 15u, 16u, 49u})
    {
        SCOPED_TRACE("version " + std::to_string(iVersion));
        ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
        uint32_t iLeft = 0;
        ASSERT_TRUE(LoadSection(*o, SensorSection({kSphere, kBox}, iVersion), (uint8)iVersion, &iLeft));
        EXPECT_EQ(4u, iLeft) << "the section is read to its end";
        ASSERT_EQ(2u, o->GetSensorCount());
        EXPECT_EQ(1u, o->GetAttributeFlags());
        const Entry* aEntries[] = {&kSphere, &kBox};
        for (uint32 i = 0; i < 2; i++)
        {
            const ObjectSensorAttributes::Sensor& s = o->GetSensorAt(i);
            const Entry& e = *aEntries[i];
            // The sphere's stored flags byte is 0, yet the sensor comes out active. Category and
            // mask bits have no place in the section, so both must get the value 1.
            EXPECT_EQ(0x01, s.iFlags) << i;
            EXPECT_EQ(e.iID, s.iID) << i;
            EXPECT_EQ(e.iType, s.iType) << i;
            EXPECT_EQ(e.iShape, s.iShape) << i;
            EXPECT_EQ(1, s.iCategoryBits) << i;
            EXPECT_EQ(1, s.iMaskBits) << i;
            ExpectNear(Vector3(e.aFirst[0], e.aFirst[1], e.aFirst[2]), s.vFirst, 0.0f, "first");
            ExpectNear(Vector3(e.aSecond[0], e.aSecond[1], e.aSecond[2]), s.vSecond, 0.0f, "second");
            EXPECT_EQ(e.fRadius, s.fRadius) << i;
        }
    }
}

TEST_F(ObjectSensorTest, LoadingAppendsAndTheSectionSavesAsItWasRead)
{
    ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
    // An inactive sensor is there beforehand and keeps the flag at 0, so a change of the flag can
    // only come from the loaded sensors.
    const uint32 i = Add(*o);
    o->SetSensorActiveAt(i, false);
    ASSERT_EQ(0u, o->GetAttributeFlags());
    // An empty section adds nothing and leaves the flag.
    ASSERT_TRUE(LoadSection(*o, SensorSection({}, 49), 49));
    EXPECT_EQ(0u, o->GetAttributeFlags());
    ASSERT_TRUE(LoadSection(*o, SensorSection({kSphere}, 49), 49));
    // The earlier sensor is still there: loading adds to the list and does not clear it. Loading
    // the same section twice into one part would therefore double its sensors.
    EXPECT_EQ(2u, o->GetSensorCount());
    EXPECT_EQ(1u, o->GetAttributeFlags());

    // The flags byte is written 0 whatever the sensor's state.
    Entry oBoxSaved = kBox;
    // The box was stored with 1 and both sensors are active after loading, yet 0 is expected for
    // each. Apart from this byte the section comes back unchanged.
    oBoxSaved.iFlags = 0;
    ObjectSensorAttributes* p = Sensors(New(Object::kTypeSensor));
    ASSERT_TRUE(LoadSection(*p, SensorSection({kSphere, kBox}, 49), 49));
    EXPECT_EQ(Section(SensorSection({kSphere, oBoxSaved}, 49)), SavedSection(*p));
}

TEST_F(ObjectSensorTest, SectionsTooShortForTheirSensorsFail)
{
    // 36 bytes: the count word and one entry of 32. The cases below cut off the first 4 to put
    // another count before the same entry.
    const std::string sOne = SensorSection({kSphere}, 49);
    const std::string sOld = SensorSection({kSphere}, 12);
    struct Case
    {
        const char* pWhat;
        std::string sBytes; // the whole section, size word included
        uint8 iVersion;
        const char* pError;
    };
    // The count is checked against the bytes that follow it: two sensors need 64 but 32 are there,
    // and a cut to 30 leaves 26 after the count. In version 12 an entry needs at least 32 + 4 + 4
    // = 40 bytes with its two string lengths. The last case has 41, passes this check and fails
    // only when the first string claims 1000 bytes.
    const Case aCases[] = {
        {"a count of two over one sensor", Section(U32(2) + sOne.substr(4)), 49,
         "E3 Sensor section holds 2 sensors in 32 bytes"},
        {"a count of four billion", Section(U32(0xFFFFFFFF) + sOne.substr(4)), 49,
         "E3 Sensor section holds 4294967295 sensors in 32 bytes"},
        {"one sensor cut short", Section(sOne.substr(0, 30)), 49,
         "E3 Sensor section holds 1 sensors in 26 bytes"},
        {"no count", Section(""), 49, "E3 The sensor section ends before its fields"},
        {"a version-12 entry without room for its strings", Section(sOne), 12,
         "E3 Sensor section holds 1 sensors in 32 bytes"},
        {"a string longer than the section", Section(sOld.substr(0, 4 + 32) + U32(1000) + "x" + U32(0)), 12,
         "E3 The sensor section ends before its fields"},
    };
    for (const Case& c : aCases)
    {
        GameLog oLog;
        ObjectSensorAttributes* o = Sensors(New(Object::kTypeSensor));
        // More bytes follow the section, so a read past its end would still find data. The limit
        // has to come from the section's own size, not from the end of the input.
        EXPECT_FALSE(LoadBytes(*o, c.sBytes + "tail", c.iVersion)) << c.pWhat;
        // A failed load must leave no sensor behind, also in the last case, where the entry's
        // fixed fields could be read before its string failed.
        EXPECT_EQ(0u, o->GetSensorCount()) << c.pWhat;
        EXPECT_EQ(1, oLog.Count(c.pError)) << c.pWhat;
    }
}

TEST_F(ObjectSensorTest, RecordsCarryTheSection)
{
    RecordBytes r;
    r.iType = Object::kTypeSensor;
    // The sphere entry is used because its flags byte is 0, the value that saving writes. With the
    // box, whose byte is 1, the saved record would differ from the loaded one.
    r.aSections = {SensorSection({kSphere}, 49)};
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, r.Bytes()));
    ASSERT_NE(nullptr, Sensors(p));
    EXPECT_EQ(1u, Sensors(p)->GetSensorCount());
    EXPECT_EQ(r.Bytes(), oFiles.Save(*p));
}

} // namespace
