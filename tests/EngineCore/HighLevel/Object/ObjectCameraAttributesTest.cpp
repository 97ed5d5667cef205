// Cameras: projections for aspects, screen rotations, tiles and stereo; the
// view side after every update; the render map and distortion resources and
// their references; copies, searches and the camera section of every
// version.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;

namespace
{

// Creates camera objects and the named resources they refer to. Objects and resources are
// collected in lists of the base fixture, so the tests can compare reference counts without
// releasing these themselves.
class ObjectCameraTest : public QelTest::ObjectPartTest
{
protected:
    void SetUp() override
    {
        QelTest::ObjectPartTest::SetUp();
        WarmResourceTables(
            {Resource::kTypeMesh, Resource::kTypeTexture, Resource::kTypePixelMap, Resource::kTypeRenderMap});
        // Comes after the warming above, so that what the resource tables take on first use
        // belongs to the starting point and is not counted against a test.
        oMemory.Rebase();
    }
    Object* New() { return QelTest::ObjectPartTest::New(Object::kTypeCamera); }
    static ObjectCameraAttributes& C(Object* p)
    {
        // The cast is unchecked and right only for camera objects, which is what New creates.
        return *static_cast<ObjectCameraAttributes*>(p->GetAttributes(Object::kTypeCamera));
    }
    Resource* Named(Resource::Type e, const char* pName)
    {
        Resource* p = QelTest::NewNamed(e, pName);
        aResources.push_back(p);
        return p;
    }
    // Normalised device coordinates of a point through the matrix.
    static Vector3 Project(const Matrix44& m, const Vector3& v)
    {
        // The division by w makes the perspective. The projection sets w to -z, so a point at z =
        // -1 in camera space keeps its x and y.
        const Vector4 o = m.TransformVector44(Vector4(v.x, v.y, v.z, 1.0f));
        return Vector3(o.x / o.w, o.y / o.w, o.z / o.w);
    }
    static void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const std::string& sWhat)
    {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << sWhat << " axis " << i;
    }
};

TEST_F(ObjectCameraTest, ProjectionsForAspectsRotationsTilesAndStereo)
{
    Object* p = New();
    ObjectCameraAttributes& c = C(p);
    // 0.38397244 radians is 22 degrees, half of the vertical opening angle, and its cotangent is
    // the vertical scale of the projection.
    const float fY = 1.0f / std::tan(0.38397244f);
    ASSERT_NEAR(2.475f, fY, 5e-4f);

    // Column-major: element (column 0, row 1) takes x into y.
    struct Case
    {
        float fRotation;
        float aTopLeft[4]; // (0,0) (1,0) (0,1) (1,1) as At(column, row)
    };
    // Only quarter turns change the layout; 45 degrees counts as no turn. At 90 degrees y goes
    // into x with 2.475 and x into y with 2.475 / 0.75 = 3.3.
    const Case aCases[] = {
        {0.0f, {0.75f * fY, 0.0f, 0.0f, fY}},
        {45.0f, {0.75f * fY, 0.0f, 0.0f, fY}},
        // A quarter turn: the aspect is inverted and x and y trade places.
        {90.0f, {0.0f, fY, fY / 0.75f, 0.0f}},
        {-90.0f, {0.0f, fY, fY / 0.75f, 0.0f}},
        {180.0f, {0.75f * fY, 0.0f, 0.0f, fY}},
    };
    for (const Case& o : aCases)
    {
        c.ComputeMatrices(0.75f, o.fRotation);
        const Matrix44& m = c.GetProjectionMatrix();
        const float aGot[4] = {m.At(0, 0), m.At(1, 0), m.At(0, 1), m.At(1, 1)};
        // The table holds sizes without signs. The signs are checked below for no turn and for the
        // half turn.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(o.aTopLeft[i], std::fabs(aGot[i]), 1e-4f) << o.fRotation << " " << i;
        EXPECT_NEAR(-1.0f, m.At(2, 3), 1e-6f) << "w from -z";
    }
    c.ComputeMatrices(0.75f, 0.0f);
    // 0.75 * 2.475 = 1.856, so the horizontal scale is the vertical one times the aspect.
    EXPECT_NEAR(1.856f, c.GetProjectionMatrix().At(0, 0), 5e-4f);
    EXPECT_GT(c.GetProjectionMatrix().At(0, 0), 0.0f);
    EXPECT_GT(c.GetProjectionMatrix().At(1, 1), 0.0f);
    // A half turn points both axes the other way.
    c.ComputeMatrices(0.75f, 180.0f);
    EXPECT_LT(c.GetProjectionMatrix().At(0, 0), 0.0f);
    EXPECT_LT(c.GetProjectionMatrix().At(1, 1), 0.0f);

    // A tile of the lower left quarter shows that quarter of the whole view
    // on the whole screen, even with a stereo offset set.
    c.ComputeMatrices(0.75f, 0.0f);
    // Kept as a copy, since the next ComputeMatrices replaces the camera's matrix.
    const Matrix44 oWhole = c.GetProjectionMatrix();
    c.fStereoEyeOffset = 0.3f;
    c.fStereoParameter = 2.0f;
    c.aScreenTile[2] = 0.5f;
    c.aScreenTile[3] = 0.5f;
    c.ComputeMatrices(0.75f, 0.0f);
    // This point projects to about (-0.0186, -0.0495), inside the lower left quarter. Stretching
    // -1..0 to -1..1 is x * 2 + 1, so it lands near (0.963, 0.901) in the tile.
    const Vector3 v(-0.01f, -0.02f, -1.0f);
    const Vector3 oFull = Project(oWhole, v);
    const Vector3 oTiled = Project(c.GetProjectionMatrix(), v);
    EXPECT_NEAR(oFull.x * 2.0f + 1.0f, oTiled.x, 1e-4f);
    EXPECT_NEAR(oFull.y * 2.0f + 1.0f, oTiled.y, 1e-4f);

    // The whole view with the stereo offset is shifted sideways only.
    c.aScreenTile[2] = 1.0f;
    // With the tile back to the whole screen the stereo values set earlier take effect; while the
    // tile was smaller they had none.
    c.aScreenTile[3] = 1.0f;
    c.ComputeMatrices(0.75f, 0.0f);
    const Vector3 oStereo = Project(c.GetProjectionMatrix(), v);
    EXPECT_GT(std::fabs(oStereo.x - oFull.x), 1e-3f);
    EXPECT_NEAR(oFull.y, oStereo.y, 1e-5f);
}

TEST_F(ObjectCameraTest, TheViewFollowsTheObjectsPlacement)
{
    Object* p = New();
    ObjectCameraAttributes& c = C(p);
    Quaternion q;
    // An axis that matches none of the coordinate axes, so that swapped or negated components
    // would show up.
    q.SetAxisAngle(Vector3(1.0f, 2.0f, 0.5f), 0.8f);
    p->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kSpaceParent);
    p->GetTransform().SetRotation(q, Transform::kSpaceParent);
    // Brings the global matrix up to date with the new translation and rotation before the camera
    // matrices are built from it.
    p->Update(false);
    c.ComputeMatrices(0.75f, 0.0f);

    // The camera's place and the point one unit along its -Z axis.
    const Vector3 oPosition(1, 2, 3);
    // The matrix moves the point as well as turning it, so the position is subtracted to leave the
    // bare direction.
    const Vector3 oAhead = p->GetTransform().GetGlobalMatrix().TransformVector34(Vector3(0, 0, -1)) - oPosition;
    ASSERT_NEAR(1.0f, oAhead.GetLength(), 1e-5f);
    // Guards against a rotation that was never applied, with which the view checks would pass too
    // easily.
    ASSERT_GT((oAhead - Vector3(0, 0, -1)).GetLength(), 0.1f) << "turned";
    const Matrix44& v = c.GetViewMatrix();
    ExpectNear(Vector3(0, 0, 0), v.TransformVector34(oPosition), 1e-5f, "the camera to the origin");
    ExpectNear(Vector3(0, 0, -1), v.TransformVector34(oPosition + oAhead), 1e-5f, "its -Z ahead");
    ExpectNear(oPosition + oAhead, c.GetInverseViewMatrix().TransformVector34(Vector3(0, 0, -1)), 1e-5f, "inverse");
    // A point ahead on the axis lands in the middle of the view, inside the
    // frustum; one behind is outside.
    const Vector3 oMiddle = Project(c.GetViewProjectionMatrix(), oPosition + oAhead * 10.0f);
    EXPECT_NEAR(0.0f, oMiddle.x, 1e-5f);
    EXPECT_NEAR(0.0f, oMiddle.y, 1e-5f);
    // The planes face inwards, so a negative distance to a single one puts the point outside.
    auto Inside = [&c](const Vector3& x) {
        for (const Plane& o : c.GetFrustum().aPlanes)
            if (o.GetDistance(x) < 0.0f) return false;
        return true;
    };
    EXPECT_TRUE(Inside(oPosition + oAhead * 10.0f));
    EXPECT_FALSE(Inside(oPosition - oAhead * 10.0f));
    EXPECT_FALSE(Inside(oPosition + oAhead * 2000.0f)) << "past the far distance";
    // Projected points come back to where they were, also off the axis and
    // on the near plane.
    for (const Vector3& oWorld : {oPosition + oAhead * 10.0f + Vector3(0.5f, -0.3f, 0.2f), oPosition + oAhead * 0.1f})
    {
        // A start value far from either result, so that a call which writes nothing is noticed.
        Vector3 oBack(99, 99, 99);
        // Takes the point with its projected depth, so it can return the place in the world and
        // not just a direction.
        c.UnProjectPoint(oBack, Project(c.GetViewProjectionMatrix(), oWorld));
        ExpectNear(oWorld, oBack, 1e-3f, "unprojected");
    }
    // The full height of the view at distance 1: 2 * 0.404 = 0.808, with 1.2375 as its inverse.
    EXPECT_NEAR(2.0f * std::tan(0.38397244f), c.GetFrustumWidthFactor(), 1e-6f);
    EXPECT_NEAR(1.0f / (2.0f * std::tan(0.38397244f)), c.GetInverseFrustumWidthFactor(), 1e-6f);

    // Every update of the object's placement redoes the view.
    p->GetTransform().SetTranslation(Vector3(11, 2, 3), Transform::kSpaceParent);
    // ComputeMatrices is not called again: the update alone has to bring the view matrix along.
    p->Update(false);
    ExpectNear(Vector3(0, 0, 0), c.GetViewMatrix().TransformVector34(Vector3(11, 2, 3)), 1e-4f, "moved");
}

TEST_F(ObjectCameraTest, DistortionMapsAndMapsHoldOneReferenceEach)
{
    Object* p = New();
    ObjectCameraAttributes& c = C(p);
    GFXTexture* pTexture = static_cast<GFXTexture*>(Named(Resource::kTypeTexture, "Warp"));
    GFXPixelMap* pPixels = static_cast<GFXPixelMap*>(Named(Resource::kTypePixelMap, "Ripples"));
    GFXRenderMap* pMap = static_cast<GFXRenderMap*>(Named(Resource::kTypeRenderMap, "Mirror"));
    GFXMesh* pMesh = static_cast<GFXMesh*>(Named(Resource::kTypeMesh, "Lens"));
    // The resources may have other holders already, so the checks below count from these figures
    // instead of from zero.
    const int32 iTexture = pTexture->GetRefCount(), iPixels = pPixels->GetRefCount(), iMap = pMap->GetRefCount(),
                iMesh = pMesh->GetRefCount();

    // A texture and a pixel map share one slot: setting one gives up the reference to the other.
    // The kinds seen here are 1 for a texture, 5 for a pixel map and 0 for nothing.
    struct Step
    {
        const char* pWhat;
        std::function<void()> f;
        uint8 iKind;
        int32 iTextureRefs, iPixelRefs;
    };
    // Null empties the slot whatever is in it: "no pixel map" also drops a texture, and "no
    // texture" also drops a pixel map. Setting the held resource again must not add a reference.
    const std::vector<Step> aSteps = {
        {"texture", [&] { c.SetDistortionMapTexture(pTexture); }, 1, 1, 0},
        {"the same texture", [&] { c.SetDistortionMapTexture(pTexture); }, 1, 1, 0},
        {"a pixel map", [&] { c.SetDistortionMapPixelMap(pPixels); }, 5, 0, 1},
        {"the same pixel map", [&] { c.SetDistortionMapPixelMap(pPixels); }, 5, 0, 1},
        {"a texture again", [&] { c.SetDistortionMapTexture(pTexture); }, 1, 1, 0},
        {"no pixel map", [&] { c.SetDistortionMapPixelMap(nullptr); }, 0, 0, 0},
        {"a pixel map again", [&] { c.SetDistortionMapPixelMap(pPixels); }, 5, 0, 1},
        {"no texture", [&] { c.SetDistortionMapTexture(nullptr); }, 0, 0, 0},
    };
    for (const Step& s : aSteps)
    {
        s.f();
        EXPECT_EQ(s.iKind, c.GetDistortionMapKind()) << s.pWhat;
        EXPECT_EQ(iTexture + s.iTextureRefs, pTexture->GetRefCount()) << s.pWhat;
        EXPECT_EQ(iPixels + s.iPixelRefs, pPixels->GetRefCount()) << s.pWhat;
    }
    EXPECT_EQ(nullptr, c.GetDistortionMap());

    // The second round sets what is already set; a setter that merely added a reference would end
    // up at two.
    for (int i = 0; i < 2; i++)
    {
        c.SetRenderMap(pMap);
        c.SetDistortionMesh(pMesh);
    }
    EXPECT_EQ(iMap + 1, pMap->GetRefCount());
    EXPECT_EQ(iMesh + 1, pMesh->GetRefCount());

    // The render map is the one reference searches list.
    struct Case
    {
        Resource::Type eFilter;
        bool bModifiedOnly;
        bool bListed;
    };
    // With kTypeAll the count is still 1, although the distortion mesh is set as well. The search
    // for modified resources finds nothing, because the map has not been changed.
    for (const Case& o : {Case{Resource::kTypeAll, false, true}, Case{Resource::kTypeRenderMap, false, true},
                          Case{Resource::kTypeTexture, false, false}, Case{Resource::kTypeAll, true, false}})
    {
        Array<ResourceRef> aList;
        EXPECT_EQ(o.bListed, c.SearchReferencedResources(o.eFilter, aList, o.bModifiedOnly, false));
        EXPECT_EQ(o.bListed ? 1u : 0u, aList.GetCount());
    }

    // A copy takes the settings and the render map, never the distortion
    // resources, the aspect scale, the tile or the stereo values.
    c.fFieldOfView = 0.5f;
    c.fFar = 300.0f;
    c.fDepthBlurFocusRangeMax = 40.0f;
    c.fDistortionMapFactor = 0.25f;
    c.oDistortionMapUVScale = Vector2(2.0f, 3.0f);
    c.fAspectRatioScale = 1.5f;
    c.fStereoEyeOffset = 0.2f;
    c.aScreenTile[2] = 0.5f;
    // Set so that the missing distortion map in the copy is a result and not just the empty state
    // of the source.
    c.SetDistortionMapTexture(pTexture);
    Object* q = Objects().CreateObject(*p, 0);
    aOwned.push_back(q);
    ObjectCameraAttributes& d = C(q);
    EXPECT_FLOAT_EQ(0.5f, d.fFieldOfView);
    EXPECT_FLOAT_EQ(300.0f, d.fFar);
    EXPECT_FLOAT_EQ(40.0f, d.fDepthBlurFocusRangeMax);
    EXPECT_FLOAT_EQ(0.25f, d.fDistortionMapFactor);
    EXPECT_FLOAT_EQ(3.0f, d.oDistortionMapUVScale.y);
    EXPECT_EQ(pMap, d.GetRenderMap());
    // One reference for each of the two cameras; the lists filled by the searches above have left
    // none behind.
    EXPECT_EQ(iMap + 2, pMap->GetRefCount());
    EXPECT_EQ(nullptr, d.GetDistortionMap());
    EXPECT_EQ(nullptr, d.GetDistortionMesh());
    EXPECT_FLOAT_EQ(1.0f, d.fAspectRatioScale);
    EXPECT_FLOAT_EQ(0.0f, d.fStereoEyeOffset);
    EXPECT_FLOAT_EQ(1.0f, d.aScreenTile[2]);
}

TEST_F(ObjectCameraTest, CameraSectionsOfEveryVersion)
{
    // Must exist before the loads, which look the render map up by name.
    Named(Resource::kTypeRenderMap, "Mirror");
    QelTest::Records::RecordFiles oFiles;
    // Eight fields, of which the table checks three: 0.1 is the motion blur, 20000 the far end of
    // the focus range and 2.0 the tiling. 20000 comes out as 9999, the upper bound of that field.
    const std::string sEffects = F32(0.1f) + F32(0.2f) + F32(5.0f) + F32(20000.0f) + F32(0.3f) + F32(0.4f) +
                                 F32(0.5f) + F32(2.0f);
    struct Case
    {
        unsigned iVersion;
        std::string sSection;
        float fFieldOfView, fMotionBlur, fFocusMax, fTiling, fVelocityBlur;
        bool bMap;
    };
    // The section grows with the version: three floats at 26, a map name at 30, the eight effect
    // values at 37 and the velocity blur at 39. Fields that a version lacks keep the defaults of a
    // new camera.
    const Case aCases[] = {
        {18, "", 0.38397244f, 0.0f, 9999.0f, 1.0f, 0.0f, false},
        {26, F32(0.7f) + F32(1.0f) + F32(50.0f), 0.7f, 0.0f, 9999.0f, 1.0f, 0.0f, false},
        {30, F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("Mirror"), 0.7f, 0.0f, 9999.0f, 1.0f, 0.0f, true},
        {37, F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("") + sEffects, 0.7f, 0.1f, 9999.0f, 2.0f, 0.0f, false},
        {39, F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("Mirror") + sEffects + F32(0.9f), 0.7f, 0.1f, 9999.0f, 2.0f,
         0.9f, true},
    };
    for (const Case& o : aCases)
    {
        RecordBytes oRecord;
        oRecord.iVersion = o.iVersion;
        oRecord.iType = Object::kTypeCamera;
        oRecord.aSections = {o.sSection};
        Object* p = New();
        uint32_t iLeft = 0;
        // The four bytes of "tail" must be left over, which shows that the loader took exactly the
        // fields of that version, neither more nor fewer.
        EXPECT_TRUE(oFiles.Load(*p, oRecord.Bytes() + "tail", &iLeft)) << o.iVersion;
        EXPECT_EQ(4u, iLeft) << o.iVersion;
        const ObjectCameraAttributes& c = C(p);
        EXPECT_FLOAT_EQ(o.fFieldOfView, c.fFieldOfView) << o.iVersion;
        EXPECT_FLOAT_EQ(o.fMotionBlur, c.fMotionBlurFactor) << o.iVersion;
        EXPECT_FLOAT_EQ(o.fFocusMax, c.fDepthBlurFocusRangeMax) << o.iVersion;
        EXPECT_FLOAT_EQ(o.fTiling, c.fDistortionTiling) << o.iVersion;
        EXPECT_FLOAT_EQ(o.fVelocityBlur, c.fVelocityBlurFactor) << o.iVersion;
        // Not part of the section in these versions, so it stays at its default.
        EXPECT_FLOAT_EQ(0.01f, c.fDistortionMapAmplitude) << o.iVersion;
        EXPECT_EQ(o.bMap, c.GetRenderMap() != nullptr) << o.iVersion;
    }

    // A map that cannot be found: a warning, none, and the rest is read.
    {
        GameLog oLog;
        RecordBytes oRecord;
        oRecord.iType = Object::kTypeCamera;
        oRecord.aSections = {F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("Gone") + sEffects + F32(0.9f)};
        Object* p = New();
        EXPECT_TRUE(oFiles.Load(*p, oRecord.Bytes()));
        EXPECT_EQ(1, oLog.Count("W3 Could not load render map : 'Gone'"));
        EXPECT_EQ(nullptr, C(p).GetRenderMap());
        // This is the last field, after the missing map's name and the effects. Its value is right
        // only if the reader stayed in step with the data.
        EXPECT_FLOAT_EQ(0.9f, C(p).fVelocityBlurFactor);
    }

    // Version 49 round-trips byte for byte.
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeCamera;
    // The focus range ends at 700 here, below the bound of 9999. A larger value would be cut on
    // loading and saved differently.
    oRecord.aSections = {F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("Mirror") + F32(0.1f) + F32(0.2f) + F32(5.0f) +
                         F32(700.0f) + F32(0.3f) + F32(0.4f) + F32(0.5f) + F32(2.0f) + F32(0.9f)};
    Object* p = New();
    ASSERT_TRUE(oFiles.Load(*p, oRecord.Bytes()));
    // Starts as false, so that the save itself has to report success.
    bool bSaved = false;
    EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p, &bSaved));
    EXPECT_TRUE(bSaved);
}

TEST_F(ObjectCameraTest, ACameraSectionLoadsNoGarbageAndNoResourceOfAnotherType)
{
    QelTest::Records::RecordFiles oFiles;
    // A temporary texture bears the name every temporary resource bears.
    Resource* pTexture = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture);
    ASSERT_NE(nullptr, pTexture);
    {
        GameLog oLog;
        RecordBytes oRecord;
        oRecord.iType = Object::kTypeCamera;
        // The name is a valid one, but it belongs to a texture. Looking it up without regard to
        // the type would store a texture as the render map.
        oRecord.aSections = {F32(0.7f) + F32(1.0f) + F32(50.0f) + Str(pTexture->GetName().GetBuffer())};
        Object* p = New();
        oFiles.Load(*p, oRecord.Bytes());
        EXPECT_EQ(nullptr, C(p).GetRenderMap()) << "a texture is no render map";
    }
    // This texture comes straight from the factory and is not in the fixture's list, so the test
    // gives its reference back itself.
    pTexture->Release();

    // Sections shorter than the fields their version has: the load fails
    // and the camera keeps its values.
    const std::string aShort[] = {F32(0.7f), F32(0.7f) + F32(1.0f) + F32(50.0f) + Str("") + F32(0.1f)};
    // The first section stops after the field of view, the second after the first of the eight
    // effect values.
    for (const std::string& sSection : aShort)
    {
        GameLog oLog;
        RecordBytes oRecord;
        oRecord.iType = Object::kTypeCamera;
        oRecord.aSections = {sSection};
        Object* p = New();
        // Remembered before the load, since both sections begin with a readable 0.7 that must not
        // reach the camera.
        const float fFieldOfView = C(p).fFieldOfView;
        EXPECT_FALSE(oFiles.Load(*p, oRecord.Bytes())) << sSection.size();
        EXPECT_EQ(fFieldOfView, C(p).fFieldOfView) << sSection.size();
        // The second section does contain a motion blur of 0.1. It stays at 0 because a section
        // that ends early is refused as a whole, not applied up to the break.
        EXPECT_EQ(0.0f, C(p).fMotionBlurFactor) << sSection.size();
        EXPECT_EQ(1, oLog.CountContaining("The camera section ends before its fields")) << sSection.size();
    }
}

} // namespace
