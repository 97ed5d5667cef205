// Projector parts: the setters' limits, the projection's frustum and box on
// a placed object, the frustum following the object, and the section of each
// record version. The maps it holds are tested with real resources in
// ObjectPartMapsTest.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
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

// Checks the projector part's settings, its volume in space and its section in records. A setter
// stores a value, limited where a limit applies, and marks the object's bounds as out of date; the
// next Update rebuilds the frustum's planes from the settings and the transform, and the box from
// the frustum. The volume tests therefore change something, call Update and compare with numbers
// worked out by hand. The section tests write their bytes with ProjectorFields, load them for
// several record versions and compare what is saved.
const float kPi = 3.14159265358979f;

class ObjectProjectorTest : public QelTest::Parts::PartTest
{
protected:
    static ObjectProjectorAttributes* Projector(const Object* p)
    {
        return Part<ObjectProjectorAttributes>(p, Object::kTypeProjector);
    }
};

TEST_F(ObjectProjectorTest, SettersKeepTheirLimits)
{
    Object* p = New(Object::kTypeProjector);
    ObjectProjectorAttributes* o = Projector(p);
    struct Case
    {
        const char* pWhat;
        // Pointers to members let one loop run five pairs of setter and getter that share a
        // signature.
        void (ObjectProjectorAttributes::*pSet)(float);
        float (ObjectProjectorAttributes::*pGet)() const;
        float fValue, fStored;
    };
    // The field of view is held between 0.001 and two pi, so 7 becomes about 6.283. NaN fails
    // every ordered comparison, and its row demands the lower limit and not a stored NaN. The near
    // clip is raised to 0.001, while the far clip, aspect and size are stored as given, even when
    // negative or zero.
    const Case aCases[] = {
        {"fov 0", &ObjectProjectorAttributes::SetPerspFov, &ObjectProjectorAttributes::GetPerspFov, 0.0f, 0.001f},
        {"fov 7", &ObjectProjectorAttributes::SetPerspFov, &ObjectProjectorAttributes::GetPerspFov, 7.0f, 2 * kPi},
        {"fov NaN", &ObjectProjectorAttributes::SetPerspFov, &ObjectProjectorAttributes::GetPerspFov, std::nanf(""),
         0.001f},
        {"fov 1", &ObjectProjectorAttributes::SetPerspFov, &ObjectProjectorAttributes::GetPerspFov, 1.0f, 1.0f},
        {"near 0", &ObjectProjectorAttributes::SetClipMin, &ObjectProjectorAttributes::GetClipMin, 0.0f, 0.001f},
        {"near 2", &ObjectProjectorAttributes::SetClipMin, &ObjectProjectorAttributes::GetClipMin, 2.0f, 2.0f},
        {"far -1", &ObjectProjectorAttributes::SetClipMax, &ObjectProjectorAttributes::GetClipMax, -1.0f, -1.0f},
        {"aspect -3", &ObjectProjectorAttributes::SetAspect, &ObjectProjectorAttributes::GetAspect, -3.0f, -3.0f},
        {"size 0", &ObjectProjectorAttributes::SetOrthoSize, &ObjectProjectorAttributes::GetOrthoSize, 0.0f, 0.0f},
    };
    for (const Case& c : aCases)
    {
        // Clears the mark left by the previous case, so the flag found after the setter is that
        // setter's doing.
        p->Update(true);
        EXPECT_FALSE(p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty);
        (o->*c.pSet)(c.fValue);
        EXPECT_NEAR(c.fStored, (o->*c.pGet)(), 1e-6f) << c.pWhat;
        EXPECT_TRUE(p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty)
            << c.pWhat << ": the bounds are out of date";
    }
}

TEST_F(ObjectProjectorTest, AnOrthographicProjectorBoxesItsSquareFromNearToFar)
{
    Object* p = New(Object::kTypeProjector);
    ObjectProjectorAttributes* o = Projector(p);
    o->SetOrthographic(true);
    // The size is the full height of the square, so it reaches 1 to each side: y runs from 2 to 4
    // around 3.
    o->SetOrthoSize(2.0f);
    o->SetAspect(1.0f);
    // A quarter turn about y points -Z along -X; moved to (10, 3, 0).
    Quaternion r;
    // As with the sign of the turn, the direction check below fixes the convention before the
    // boxes depend on it.
    r.SetAxisAngle(Vector3(0, 1, 0), -kPi / 2);
    p->GetTransform().SetRotation(r, Transform::kSpaceGlobal);
    p->GetTransform().SetTranslation(Vector3(10, 3, 0), Transform::kSpaceGlobal);
    p->Update(true);
    QelTest::Parts::ExpectNear(Vector3(-1, 0, 0), p->GetTransform().GetDirection(Transform::kSpaceGlobal), 1e-6f,
                               "direction");
    // Clip 0.1 to 50 along -x, a 2 x 2 square across.
    ExpectBox(Vector3(10 - 50, 2, -1), Vector3(10 - 0.1f, 4, 1), p->GetBoundingBox(), 1e-4f);
    // Asks the part directly, to tell its own result from the box the object keeps.
    Box oBox;
    EXPECT_TRUE(o->ComputeBoundingBox(oBox));
    ExpectBox(Vector3(-40, 2, -1), Vector3(9.9f, 4, 1), oBox, 1e-4f);

    // The aspect widens it across (local x, here global z).
    o->SetAspect(2.0f);
    // The setter only marks the bounds; the wider box appears with this call. The width is now 2 *
    // 2 = 4, so z runs from -2 to 2, and the height stays.
    p->Update(true);
    ExpectBox(Vector3(-40, 2, -2), Vector3(9.9f, 4, 2), p->GetBoundingBox(), 1e-4f);
}

TEST_F(ObjectProjectorTest, TheDefaultPerspectiveIsAThirtyDegreeConeFiftyUnitsLong)
{
    Object* p = New(Object::kTypeProjector);
    ObjectProjectorAttributes* o = Projector(p);
    EXPECT_FALSE(o->IsOrthographic());
    EXPECT_NEAR(kPi / 6, o->GetPerspFov(), 1e-7f);
    p->Update(true);
    const Plane* a = o->GetFrustum().aPlanes;
    // The angle counts from the axis to a side, not from side to side. Half the width at depth d
    // is d * tan(30 degrees), about 0.058 at the near clip and 28.87 at the far one.
    const float fTan = std::tan(kPi / 6);
    int iCorners = 0;
    for (int iDepth : {Frustum::kPlaneNear, Frustum::kPlaneFar})
        for (int iY : {Frustum::kPlaneBottom, Frustum::kPlaneTop})
            for (int iX : {Frustum::kPlaneRight, Frustum::kPlaneLeft})
            {
                Vector3 v;
                // A corner is the point where a depth plane, a bottom or top plane and a right or
                // left plane meet. The three loops cover the eight combinations.
                ASSERT_TRUE(a[iDepth].ComputeIntersectionPoint(a[iY], a[iX], v));
                const float fDepth = iDepth == Frustum::kPlaneFar ? 50.0f : 0.1f;
                // The projector looks along -z, so depths are negative here. The tolerance grows
                // with the depth: 0.00001 at the near clip, 0.005 at the far one.
                EXPECT_NEAR(-fDepth, v.z, 1e-4f * fDepth);
                EXPECT_NEAR(fDepth * fTan, std::fabs(v.x), 1e-4f * fDepth);
                EXPECT_NEAR(fDepth * fTan, std::fabs(v.y), 1e-4f * fDepth);
                iCorners++;
            }
    EXPECT_EQ(8, iCorners);
    ExpectBox(Vector3(-50 * fTan, -50 * fTan, -50), Vector3(50 * fTan, 50 * fTan, -0.1f), p->GetBoundingBox(),
              5e-3f);

    struct Point
    {
        const char* pWhat;
        Vector3 v;
        bool bInside;
    };
    // At depth 10 the cone reaches 5.77 to each side, so 5 is inside and 6 is outside.
    const Point aPoints[] = {
        {"ahead", Vector3(0, 0, -10), true},
        {"near the far clip", Vector3(0, 0, -49.9f), true},
        {"inside a corner", Vector3(5, -5, -10), true},
        {"behind", Vector3(0, 0, 5), false},
        {"between the object and the near clip", Vector3(0, 0, -0.05f), false},
        {"past the far clip", Vector3(0, 0, -51), false},
        {"beside, right", Vector3(6, 0, -10), false},
        {"beside, below", Vector3(0, -6, -10), false},
    };
    for (const Point& c : aPoints)
    {
        bool bInside = true;
        // The planes face inwards: a point is inside when its distance to no plane is negative.
        for (const Plane& oPlane : o->GetFrustum().aPlanes) bInside = bInside && oPlane.GetDistance(c.v) >= 0.0f;
        EXPECT_EQ(c.bInside, bInside) << c.pWhat;
    }
}

TEST_F(ObjectProjectorTest, TheFrustumFollowsTheObjectOnEachUpdate)
{
    Object* p = New(Object::kTypeProjector);
    ObjectProjectorAttributes* o = Projector(p);
    p->Update(true);
    const Vector3 oAhead(0, 0, -10);
    EXPECT_GE(o->GetFrustum().aPlanes[Frustum::kPlaneNear].GetDistance(oAhead), 0.0f);
    // The near plane moves to z = -20.1, which leaves the point at -10 behind it. The new
    // translation must reach the planes through Update(false) as well.
    p->GetTransform().SetTranslation(Vector3(0, 0, -20), Transform::kSpaceGlobal);
    p->Update(false);
    EXPECT_LT(o->GetFrustum().aPlanes[Frustum::kPlaneNear].GetDistance(oAhead), 0.0f) << "now behind";
    EXPECT_NEAR(-20.1f, p->GetBoundingBox().oMax.z, 1e-4f);
}

TEST_F(ObjectProjectorTest, CornersWhosePlanesDoNotMeetAreTheObjectsPosition)
{
    struct Case
    {
        const char* pWhat;
        bool bOrtho;
        float fSize, fNear, fFar;
    };
    // A size of 0 leaves the square no width or height, and equal clips leave the volume no depth.
    const Case aCases[] = {
        {"an orthographic size of 0", true, 0.0f, 0.1f, 50.0f},
        {"a clip range of 0", false, 2.0f, 5.0f, 5.0f},
    };
    for (const Case& c : aCases)
    {
        Object* p = New(Object::kTypeProjector);
        ObjectProjectorAttributes* o = Projector(p);
        o->SetOrthographic(c.bOrtho);
        o->SetOrthoSize(c.fSize);
        o->SetClipMin(c.fNear);
        o->SetClipMax(c.fFar);
        p->GetTransform().SetTranslation(Vector3(3, 4, 5), Transform::kSpaceGlobal);
        p->Update(true);
        Box oBox(Vector3(-1e9f, -1e9f, -1e9f), Vector3(1e9f, 1e9f, 1e9f));
        EXPECT_TRUE(o->ComputeBoundingBox(oBox)) << c.pWhat;
        // i + 3 runs through the translation (3, 4, 5), so the box must be finite and contain the
        // object's position on each axis.
        for (int i = 0; i < 3; i++)
        {
            EXPECT_TRUE(std::isfinite(oBox.oMin[i]) && std::isfinite(oBox.oMax[i])) << c.pWhat;
            EXPECT_LE(oBox.oMin[i], (i + 3.0f)) << c.pWhat;
            EXPECT_GE(oBox.oMax[i], (i + 3.0f)) << c.pWhat;
        }
    }
}

// The section of versions 38 on, written field by field.
struct ProjectorFields
{
    uint32_t iFlags = 0;
    // In the order of the section: index 0 is the near clip, 1 the far clip and 4 the orthographic
    // size, as the version test reads them back.
    float aNumbers[5] = {0.1f, 50.0f, 1.0f, 0.5235988f, 2.0f};
    uint32_t iColor = 0x7F7F7FFF;
    unsigned iBlendMode = 0, iKind = 0;
    std::string sName;
    unsigned iMask = 1;

    // Gives the contents without the size word, which Section adds, also when called through
    // LoadSection.
    std::string Bytes(unsigned v) const
    {
        std::string s = U32(iFlags);
        for (float f : aNumbers) s += F32(f);
        s += U32(iColor) + U8(iBlendMode) + U8(iKind) + Str(sName);
        // The clip mask exists from version 47 on. For earlier versions the bytes end with the
        // name.
        if (v >= 47) s += U16(iMask);
        return s;
    }
};

TEST_F(ObjectProjectorTest, EachRecordVersionReadsItsFields)
{
    ProjectorFields oFields;
    // Two flags are set, so the test sees the whole word kept and not just the projection's bit.
    oFields.iFlags = ObjectProjectorAttributes::kFlagOrthographic | ObjectProjectorAttributes::kFlagNotOnTerrain;
    oFields.aNumbers[0] = 0.5f;
    oFields.aNumbers[1] = 20.0f;
    oFields.aNumbers[4] = 6.0f;
    oFields.iColor = 0x20406080;
    oFields.iBlendMode = 3;
    // Bits in both bytes, so a mask read as one byte or in the wrong order would differ.
    oFields.iMask = 0x0306;
    // 46 and 47 lie on either side of the version that added the mask; 38 is the first with a
    // section.
    for (unsigned v : {38u, 46u, 47u, 49u})
    {
        Object* p = New(Object::kTypeProjector);
        ObjectProjectorAttributes* o = Projector(p);
        uint32_t iLeft = 0;
        ASSERT_TRUE(LoadSection(*o, oFields.Bytes(v), (uint8)v, &iLeft)) << v;
        // Only the "tail" that LoadSection puts behind the section may remain, whether or not the
        // version has a mask.
        EXPECT_EQ(4u, iLeft) << v;
        EXPECT_TRUE(o->IsOrthographic()) << v;
        EXPECT_EQ(oFields.iFlags, o->GetFlags()) << v;
        EXPECT_FLOAT_EQ(0.5f, o->GetClipMin()) << v;
        EXPECT_FLOAT_EQ(20.0f, o->GetClipMax()) << v;
        EXPECT_FLOAT_EQ(6.0f, o->GetOrthoSize()) << v;
        EXPECT_EQ(0x20406080u, o->GetColor().iRGBA) << v;
        EXPECT_EQ(3, o->GetBlendMode()) << v;
        EXPECT_EQ(GFXMaterial::kTextureMapTypeNone, o->GetMapType()) << v;
        // Without a mask in the section the part keeps 1, the value it starts with.
        EXPECT_EQ(v >= 47 ? 0x0306 : 0x0001, o->GetClipMask()) << v;
        // The projection is rebuilt: a 6 x 6 square.
        p->Update(true);
        // Size 6 gives 3 to each side, and the clips of 0.5 and 20 lie along -z from an object
        // that was not moved.
        ExpectBox(Vector3(-3, -3, -20), Vector3(3, 3, -0.5f), p->GetBoundingBox(), 1e-4f);
        // Save takes no version and writes the mask, so the bytes of 38 and 46 could not come back
        // unchanged.
        if (v == 49)
        {
            EXPECT_EQ(Section(oFields.Bytes(49)), SavedSection(*o)) << "saved byte for byte";
        }
    }
}

TEST_F(ObjectProjectorTest, RecordsBeforeVersion38HaveNoSection)
{
    RecordBytes oFirst;
    oFirst.iVersion = 37;
    oFirst.iType = Object::kTypeProjector;
    RecordBytes oSecond;
    oSecond.iVersion = 37;
    oSecond.iID = 99;
    // Two records back to back: a load that looked for a projector section in the first would eat
    // into the second, and the ID of 99 would not be found.
    oFiles.oTree.Write("in", oFirst.Bytes() + oSecond.Bytes());
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("in").c_str(), true));
    Object* p = New(0);
    Object* q = New(0);
    EXPECT_TRUE(p->Load(oFile));
    ASSERT_NE(nullptr, Projector(p));
    // With no section to read, the part keeps the values it was created with.
    EXPECT_EQ(0.1f, Projector(p)->GetClipMin());
    EXPECT_EQ(0x7F7F7FFFu, Projector(p)->GetColor().iRGBA);
    EXPECT_EQ(1, Projector(p)->GetClipMask());
    EXPECT_TRUE(q->Load(oFile)) << "the next record starts where the first ends";
    EXPECT_EQ(99u, q->GetID());
    EXPECT_EQ(oFile.GetSize(), oFile.GetCursor());
}

TEST_F(ObjectProjectorTest, AKindWithoutItsMapIsLeftAtZero)
{
    struct Case
    {
        const char* pWhat;
        unsigned iKind;
        const char* pName;
        const char* pWarning;
    };
    const Case aCases[] = {
        {"a texture that cannot be found", 1, "Nowhere", "W3 Could not load projector map : 'Nowhere' (kind 1)"},
        {"a movie without name", 4, "", "W3 Could not load projector map : '' (kind 4)"},
        {"an unknown kind", 9, "Nowhere", "W3 Could not load projector map : 'Nowhere' (kind 9)"},
    };
    // The factory's tables keep their storage once made.
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (Resource::Type e : {Resource::kTypeTexture, Resource::kTypeMovie})
        pFactory->CreatePersistantResource(e, String("warm"))->Release();
    // Counting starts again after the tables are made, so their lasting storage is not charged to
    // the cases below.
    oMemory.Rebase();
    for (const Case& c : aCases)
    {
        GameLog oLog;
        ProjectorFields oFields;
        oFields.iKind = c.iKind;
        oFields.sName = c.pName;
        Object* p = New(Object::kTypeProjector);
        ObjectProjectorAttributes* o = Projector(p);
        // A map that cannot be found is a warning, not a failure: the load still returns true and
        // the part stays usable without a map.
        ASSERT_TRUE(LoadSection(*o, oFields.Bytes(49), 49)) << c.pWhat;
        EXPECT_EQ(1, oLog.Count(c.pWarning)) << c.pWhat;
        EXPECT_EQ(GFXMaterial::kTextureMapTypeNone, o->GetMapType()) << c.pWhat;
        EXPECT_EQ(nullptr, o->GetMap()) << c.pWhat;
        // Default fields, with kind 0 and no name. The kind and name that led to no map are not
        // written back, so saving after such a load drops them.
        ProjectorFields oSaved;
        EXPECT_EQ(Section(oSaved.Bytes(49)), SavedSection(*o)) << c.pWhat;
    }
}

TEST_F(ObjectProjectorTest, ASectionCutInsideItsFieldsChangesNothing)
{
    GameLog oLog;
    ProjectorFields oFields;
    // Differs from the 50 a new part has, so a load that stored some fields before failing would
    // show in the last check.
    oFields.aNumbers[1] = 9.0f;
    const std::string sWhole = oFields.Bytes(49);
    Object* p = New(Object::kTypeProjector);
    ObjectProjectorAttributes* o = Projector(p);
    // One byte short cuts into the mask, the last field, while all fields before it are whole. The
    // size word is made for the shortened contents, so the section itself is consistent and only
    // its fields run out.
    EXPECT_FALSE(LoadSection(*o, sWhole.substr(0, sWhole.size() - 1), 49));
    EXPECT_EQ(1, oLog.Count("E3 The projector section ends before its fields"));
    EXPECT_FLOAT_EQ(50.0f, o->GetClipMax());
}

} // namespace
