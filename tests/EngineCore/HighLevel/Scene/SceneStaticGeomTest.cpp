// Static collision geometry of collider objects and terrain chunks, read back
// from the physics library: one geom per triangle subset, the triangles kept
// and dropped, bodies resting on it, moves and switches, ray casts (nearest,
// first found, by surface), and the terrain chunks' grids.
#include "EngineCore/HighLevel/Scene/StaticGeomTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <cmath>
#include <limits>
#include <string>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::StaticGeomSupport::Square;
using QelTest::StaticGeomSupport::SubsetSpec;

namespace
{

// The severity prefix is part of the text, since the log helper is asked for the entry with "W1"
// in front.
const char* const kNonTriangle = "W1 Cannot build collision mesh from non triangle mesh primitives";

// A static geom keeps scaled vertices relative to its object, and its place separately in the
// library's geom. The helpers read the two apart, so a test can tell a moved geom from a rebuilt
// one.
class SceneStaticGeomTest : public QelTest::StaticGeomSupport::StaticGeomTest
{
protected:
    // The runtime flag changes before the matching hook runs, so whatever the hook reads from the
    // object already shows the new state. A collider set to switch off with its object depends on
    // this pair of calls.
    static void SetActive(Object* p, bool bActive)
    {
        if (bActive)
        {
            p->AddRuntimeFlags(Object::kRuntimeFlagActive);
            p->OnActivate();
        }
        else
        {
            p->RemoveRuntimeFlags(Object::kRuntimeFlagActive);
            p->OnDeactivate();
        }
    }
    static Vector3 GeomPosition(const SceneDynamicsManager::ODEStaticGeom* p)
    {
        return ToVector(dGeomGetPosition(p->pGeom));
    }
    // Copies the index array into a vector, so that a whole triangle list is compared at once,
    // order included.
    static std::vector<int> Indices(const SceneDynamicsManager::ODEStaticGeom* p)
    {
        return std::vector<int>(p->aIndices.GetItems(), p->aIndices.GetItems() + p->aIndices.GetCount());
    }
};

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
TEST_F(SceneStaticGeomTest, EachTriangleSubsetBecomesOneGeomOfItsObject)
{
    GameLog oLog;
    SubsetSpec oLines{{Vector3(0, 0, 0), Vector3(1, 0, 0)}, {0, 1}, GFXMeshSubset::kPrimitiveLineList};
    // The line subset sits second, so geom numbers and subset numbers part after the first: geoms
    // 0, 1, 2 stand for subsets 0, 2, 3. The object stays out of the scene until AddObject below.
    Object* p =
        NewCollider(NewMesh({Square(2, 0), oLines, Square(2, 1), Square(2, 2)}), Vector3(1, 2, 3), false);
    // Taken before the object enters the scene, so it is the level the count must return to after
    // removal.
    const int32 iReferences = p->GetRefCount();
    ASSERT_TRUE(pScene->AddObject(p));
    ObjectColliderAttributes& c = Collider(p);
    ASSERT_EQ(3u, c.GetSceneStaticGeomIDCount());
    EXPECT_EQ(3u, Manager()->GetObjectStaticGeomCount());
    EXPECT_EQ(1, oLog.Count(kNonTriangle));
    const uint32 aSubsets[] = {0, 2, 3};
    for (uint32 i = 0; i < 3; i++)
    {
        const SceneDynamicsManager::ODEStaticGeom* g = Geom(p, i);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(p, g->pOwner);
        EXPECT_EQ(aSubsets[i], g->iIndex) << "the subset's place in the mesh";
        EXPECT_EQ(p, dGeomGetData(g->pGeom));
        // Being in the manager's space is what puts the geom among those its collision pass and
        // casts look through.
        EXPECT_EQ((dSpaceID)Manager()->GetSpace(), dGeomGetSpace(g->pGeom));
        EXPECT_EQ(nullptr, dGeomGetBody(g->pGeom)) << "static";
        // The tolerance is 0: the position is handed over unchanged, not computed from the
        // vertices.
        ExpectNear(Vector3(1, 2, 3), GeomPosition(g), 0.0f, "placed at the object");
        // A square has four corners and two triangles, hence 4 vertices and 6 indices.
        EXPECT_EQ(4u, g->aVertices.GetCount());
        EXPECT_EQ(6u, g->aIndices.GetCount());
    }
    // The IDs rise in subset order, so the object's ID list follows the mesh.
    EXPECT_LT(c.GetSceneStaticGeomIDAt(0), c.GetSceneStaticGeomIDAt(1));

    // Leaving removes every geom and the references they held; entering
    // again builds anew.
    EXPECT_GE(p->GetRefCount(), iReferences + 3) << "one per geom";
    // The references are compared exactly after removal, while on entry only a lower bound was
    // checked, because the scene may hold references besides the three of the geoms.
    pScene->RemoveObject(p, true);
    EXPECT_EQ(0u, c.GetSceneStaticGeomIDCount());
    EXPECT_EQ(0u, Manager()->GetObjectStaticGeomCount());
    EXPECT_EQ(iReferences, p->GetRefCount());
    EXPECT_TRUE(pScene->AddObject(p));
    EXPECT_EQ(3u, c.GetSceneStaticGeomIDCount());
}

TEST_F(SceneStaticGeomTest, WithoutShapeMeshOrTrianglesThereIsNoGeom)
{
    GameLog oLog;
    struct Case
    {
        const char* pWhat;
        uint32 iType;
        bool bMesh;
        std::vector<SubsetSpec> aSubsets;
    };
    // Three good corners of area 0.5, so the primitive type alone keeps this subset out.
    const SubsetSpec oStrip{{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)}, {}, 1};
    // All three corners lie on the x axis, which makes the area exactly 0 although no two corners
    // coincide.
    const SubsetSpec oFlat{{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)}, {}};
    const Case aCases[] = {
        {"a collider without shape", Object::kTypeCollider, false, {}},
        {"a shape without collider", Object::kTypeShape, true, {Square(1)}},
        {"a shape without mesh", Object::kTypeShape | Object::kTypeCollider, false, {}},
        {"a mesh without subset", Object::kTypeShape | Object::kTypeCollider, true, {}},
        {"a strip", Object::kTypeShape | Object::kTypeCollider, true, {oStrip}},
        {"only a null triangle", Object::kTypeShape | Object::kTypeCollider, true, {oFlat}},
    };
    // Each object is removed at the end of its round; otherwise the manager's total, expected to
    // be 0, would include what earlier cases left behind.
    for (const Case& o : aCases)
    {
        Object* p = NewCollider(o.bMesh ? NewMesh(o.aSubsets) : nullptr, Vector3(), true, o.iType);
        EXPECT_EQ(0u, Manager()->GetObjectStaticGeomCount()) << o.pWhat;
        // The collider attributes are asked for only when the type mask includes them; the
        // shape-only case has none to read.
        if (o.iType & Object::kTypeCollider)
        {
            EXPECT_EQ(0u, Collider(p).GetSceneStaticGeomIDCount()) << o.pWhat;
        }
        pScene->RemoveObject(p, true);
    }
    // Of the six cases only the strip gives this warning. The flat triangle has the right
    // primitive type and is dropped later, for its area.
    EXPECT_EQ(1, oLog.Count(kNonTriangle));
}

TEST_F(SceneStaticGeomTest, TrianglesAreTakenScaledIndexedOrInOrderAndNullOnesDropped)
{
    GameLog oLog;
    // Six vertices without indices: triangles 0-1-2 and 3-4-5.
    SubsetSpec oUnindexed{{Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(5, 0, 0),
                           Vector3(5, 0, 1), Vector3(6, 0, 0)},
                          {}};
    // Three triangles, the middle one with two equal corners, the last one
    // a sliver of area 8e-7 once scaled.
    SubsetSpec oNull{
        {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(4e-7f, 0, 1)},
        {0, 1, 2, 2, 3, 1, 0, 4, 1}};
    // The mesh name carries a prefix that the warning checked below leaves out: it names the mesh
    // 'rocks' only. The object is not yet in the scene, so scale and position can be set before
    // geometry is built.
    Object* p = NewCollider(NewMesh({oUnindexed, oNull}, "@@ImPOrT@@rocks"), Vector3(), false);
    // Scale goes into the stored vertices, translation only into the geom's position. Vertex 4 at
    // (5, 0, 1) is therefore stored as (10, 0, 2), without the 1 unit of height.
    p->GetTransform().oScale = Vector3(2, 2, 2);
    p->GetTransform().SetTranslation(Vector3(0, 1, 0), Transform::kSpaceGlobal);
    // The transform must be brought up to date before AddObject, which builds the geoms from it.
    p->Update(true);
    ASSERT_TRUE(pScene->AddObject(p));
    ASSERT_EQ(2u, Collider(p).GetSceneStaticGeomIDCount());

    const SceneDynamicsManager::ODEStaticGeom* g = Geom(p, 0);
    // Without an index list, the vertices are numbered in order, three to a triangle.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Indices(g));
    ExpectNear(Vector3(10, 0, 2), g->aVertices[4], 0.0f, "scaled around the object's origin, not moved");
    ExpectNear(Vector3(0, 1, 0), GeomPosition(g), 0.0f);
    // Of the index triples 0-1-2, 2-3-1 and 0-4-1 only the first is left. Vertices 2 and 3 are the
    // same point, and the sliver has area 2e-7, times 4 for the doubled scale, which still counts
    // as null.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Indices(Geom(p, 1)));
    EXPECT_EQ(1, oLog.Count("W0 2 null area polygon(s) detected in collision mesh 'rocks' : ignored."));
}

TEST_F(SceneStaticGeomTest, ASubsetCheckedForNullTrianglesKeepsThem)
{
    GameLog oLog;
    GFXMesh* pMesh = NewMesh({Square(2)});
    GFXMeshSubset* s = pMesh->GetSubsetAt(0);
    // False means that no null triangle was found. The check also leaves its result on the subset
    // as a flag, which the collision build reads later.
    EXPECT_FALSE(s->CheckNullAreaPolygons());
    ASSERT_TRUE(s->GetFlags() & GFXMeshSubset::kFlagNoNullAreaPolygons);
    // A corner moved onto another after the check: the flag still says none.
    GFXVertexBuffer* pVB = s->GetVB();
    // The vertex data can be reached only between Lock and Unlock, and the buffer must be unlocked
    // again before the collider reads it.
    ASSERT_TRUE(pVB->Lock(GFXVertexBuffer::kLockModeWrite));
    const Vector3 v(1, 0, 1);
    // Overwrites the position of vertex 0, three floats or 12 bytes, and leaves the vertex's other
    // components alone. The address is the vertex number times the stride, plus the offset of the
    // position.
    memcpy(pVB->GetLockedData() + 0 * pVB->GetStride() +
               pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
           &v, 12);
    pVB->Unlock();
    Object* p = NewCollider(pMesh, Vector3());
    // All 6 indices remain: with the flag set the build skips its own search for null triangles,
    // so whoever changes vertices afterwards has to account for the stale flag.
    EXPECT_EQ(6u, Geom(p)->aIndices.GetCount());
    EXPECT_EQ(0, oLog.CountContaining("null area"));
}

TEST_F(SceneStaticGeomTest, IndicesPastTheVerticesAndFarCornersAreRefused)
{
    GameLog oLog;
    const float fFar = 1e9f, fNaN = std::numeric_limits<float>::quiet_NaN();
    // Fourteen indices over five vertices: 0-1-2 is good, 0-1-7 points past the vertices, 0-1-3
    // has a corner at 1e9, 0-4-1 has a NaN corner, and 2, 1 are left over.
    SubsetSpec o{
        {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(fFar, 0, 0), Vector3(fNaN, 0, 0)},
        {0, 1, 2, 0, 1, 7, 0, 1, 3, 0, 4, 1, 2, 1}};
    Object* p = NewCollider(NewMesh({o}), Vector3());
    ASSERT_EQ(1u, Collider(p).GetSceneStaticGeomIDCount());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Indices(Geom(p))) << "the trailing pair is no triangle";
    // The three refused triangles share one message, and the incomplete pair is not counted among
    // them.
    EXPECT_EQ(1, oLog.CountContaining("3 triangle(s) of collision mesh 'collision'"));
    // Refused triangles are not reported a second time as null ones, not even the NaN one, whose
    // area cannot be computed.
    EXPECT_EQ(0, oLog.CountContaining("null area"));
}

//------------------------------------------------------------------------------
// With bodies and rays
//------------------------------------------------------------------------------
TEST_F(SceneStaticGeomTest, ABodyRestsOnACollidersBoxAndRaysHitItsTop)
{
    // The box is centred on its object, so a height of 1 puts the top face at y = 0.5.
    Object* pBox = NewCollider(NewBoxMesh(Vector3(4, 1, 4)), Vector3(0, 0, 0));
    ASSERT_EQ(1u, Collider(pBox).GetSceneStaticGeomIDCount());
    DYNController* c = NewSphere(Vector3(0.3f, 3, -0.2f), 0.5f);
    // 180 steps of 1/60 make three simulated seconds, time for the sphere to drop 2 units and
    // settle. Its centre then rests one radius above the top: 0.5 + 0.5 = 1.
    Frames(180, 1.0f / 60.0f);
    EXPECT_NEAR(1.0f, BodyPosition(c).y, 0.01f) << "on the top at 0.5";
    ASSERT_GT(c->GetLastContactCount(), 0u);
    EXPECT_EQ(pBox, c->GetLastContactObjectAt(0));
    // Only the size of the normal's y is checked, since its sign depends on which side of the
    // contact it is given for.
    EXPECT_NEAR(1.0f, std::fabs(c->GetLastContactAt(0).vNormal.y), 1e-4f) << "a vertical contact normal";

    // From y = 5 down to the top face at 0.5 the ray covers 4.5 units, the distance expected
    // below.
    Hit h = Cast(Vector3(1, 5, 1), Vector3(1, -5, 1));
    ASSERT_TRUE(h.bHit);
    EXPECT_EQ(pBox, h.pObject);
    ExpectNear(Vector3(1, 0.5f, 1), h.vPoint, 1e-5f, "point");
    ExpectNear(Vector3(0, 1, 0), h.vNormal, 1e-5f, "normal");
    EXPECT_NEAR(4.5f, h.fDistance, 1e-5f);
    EXPECT_EQ(0, h.iSurfaceID) << "no material";
    // The fast cast takes any face the ray meets, the bottom one as well.
    Vector3 vPoint, vNormal;
    // The absolute values below accept either horizontal face, at y = 0.5 or y = -0.5, with its
    // normal up or down.
    ASSERT_TRUE(CastFast(Vector3(1, 5, 1), Vector3(0, -1, 0), 10, vPoint, vNormal));
    EXPECT_NEAR(0.5f, std::fabs(vPoint.y), 1e-5f) << "fast point";
    EXPECT_NEAR(1.0f, std::fabs(vNormal.y), 1e-5f) << "fast normal";

    // Moved away and turned a quarter about z, standing 4 high: the geom
    // follows, its triangles unchanged.
    const float* pBefore = &Geom(pBox)->aVertices[0].x;
    Quaternion q;
    // The quarter turn swaps the box's width of 4 with its height of 1, so it reaches from y = -2
    // to 2 and is only 1 wide in x.
    q.SetAxisAngle(Vector3(0, 0, 1), 1.5707964f);
    pBox->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
    pBox->GetTransform().SetTranslation(Vector3(20, 0, 0), Transform::kSpaceGlobal);
    pBox->Update(true);
    // An unchanged address of the first vertex shows that the vertex array was kept and only the
    // geom's placement was updated.
    EXPECT_EQ(pBefore, &Geom(pBox)->aVertices[0].x) << "not rebuilt";
    // The old ray must miss now: the box covers x from 19.5 to 20.5, and the ray runs at x = 1.
    EXPECT_FALSE(Cast(Vector3(1, 5, 1), Vector3(1, -5, 1)).bHit);
    h = Cast(Vector3(20, 5, 1), Vector3(20, -5, 1));
    ASSERT_TRUE(h.bHit);
    EXPECT_NEAR(2.0f, h.vPoint.y, 1e-5f);
    ExpectNear(Vector3(0, 1, 0), h.vNormal, 1e-5f, "normal after the turn");
}

TEST_F(SceneStaticGeomTest, RaysReachingBeyondTheWorldAreCutAtItsEdge)
{
    // The floor reaches 5 units each way from its centre, so the slanting ray still meets it: it
    // comes down to y = -5 at x = 5 / 1.1 = 4.545, a length of sqrt(25 + 20.66) = 6.7573.
    Object* pFloor = NewCollider(NewMesh({Square(10)}), Vector3(0, -5, 0));
    const float kInfinity = std::numeric_limits<float>::infinity();
    // Two kinds of miss are told apart. A ray that was cast and met nothing reports its full
    // length of 3e7, uncut; one that starts beyond the world or has no finite end is turned down
    // and leaves the distance as it was.
    const struct
    {
        const char* pName;
        Vector3 a, b;
        bool bHit;
        float fDistance;
    } aCases[] = {
        {"straight down past the world's edge", Vector3(0, 0, 0), Vector3(0, -2e7f, 0), true, 5.0f},
        {"slanting down past two edges", Vector3(0, 0, 0), Vector3(1e7f, -1.1e7f, 0), true, 6.7573f},
        {"far below, ending at the edge", Vector3(0, 0, 0), Vector3(0, -1e7f, 0), true, 5.0f},
        {"up and away: nothing, the whole length", Vector3(0, 0, 0), Vector3(0, 3e7f, 0), false, 3e7f},
        {"from beyond the world", Vector3(0, 2e7f, 0), Vector3(0, -2e7f, 0), false, -1.0f},
        {"toward no end", Vector3(0, 0, 0), Vector3(0, -kInfinity, 0), false, -1.0f},
    };
    for (const auto& c : aCases)
    {
        Ray3 oRay;
        oRay.oOrigin = c.a;
        oRay.oEnd = c.b;
        Object* pObject = nullptr;
        Vector3 vPoint, vNormal;
        // Starts at a value no cast can produce, so -1 afterwards proves that the distance was not
        // written.
        float fDistance = -1.0f;
        uint8 iSurface = 0;
        EXPECT_EQ(c.bHit, Manager()->LaunchRayOnObjectStaticGeom(oRay, pObject, vPoint, vNormal, fDistance, iSurface))
            << c.pName;
        // The tolerance grows with the expected value, because a float near 3e7 cannot hold small
        // fractions: 5e-4 for a distance of 5, 3000 for 3e7.
        EXPECT_NEAR(c.fDistance, fDistance, std::fabs(c.fDistance) * 1e-4f) << c.pName;
        // Object and point are meaningful only after a hit.
        if (!c.bHit) continue;
        EXPECT_EQ(pFloor, pObject) << c.pName;
        EXPECT_NEAR(-5.0f, vPoint.y, 1e-4f) << c.pName;
    }
}

TEST_F(SceneStaticGeomTest, AnInactiveColliderSwitchedOffLetsBodiesAndRaysThrough)
{
    Object* pFloor = NewCollider(NewMesh({Square(10)}), Vector3());
    ObjectColliderAttributes& c = Collider(pFloor);
    // The object is made active before the option is set, so setting it leaves the geometry on;
    // the deactivation that follows is what switches it off.
    SetActive(pFloor, true);
    c.SetDisableWhenObjectInactive(true);
    EXPECT_TRUE(c.AreSceneStaticGeomsOn());
    SetActive(pFloor, false);
    EXPECT_FALSE(c.AreSceneStaticGeomsOn());
    // The library's own enable flag is checked too, as that is what its collision pass goes by.
    // The geom still exists, it is merely disabled.
    EXPECT_FALSE(dGeomIsEnabled(Geom(pFloor)->pGeom));

    DYNController* b = NewSphere(Vector3(0, 1, 0), 0.5f);
    Frames(60, 1.0f / 60.0f);
    // On a working floor the centre would stop at 0.5, so anything below -1 means that the whole
    // sphere has passed through.
    EXPECT_LT(BodyPosition(b).y, -1.0f) << "fell through";
    EXPECT_FALSE(Cast(Vector3(0, 5, 0), Vector3(0, -5, 0)).bHit);
    Vector3 vPoint, vNormal;
    EXPECT_FALSE(CastFast(Vector3(0, 5, 0), Vector3(0, -1, 0), 10, vPoint, vNormal));

    // Clearing the flag switches the geometry of the inactive object on.
    c.SetDisableWhenObjectInactive(false);
    EXPECT_TRUE(c.AreSceneStaticGeomsOn());
    EXPECT_TRUE(Cast(Vector3(0, 5, 0), Vector3(0, -5, 0)).bHit);
    b->GetOwner()->GetTransform().SetTranslation(Vector3(0, 1, 0), Transform::kSpaceGlobal);
    // After a second of falling the body still carries its speed. Without this it would start its
    // second drop already moving fast, and not from rest.
    b->SetLinearVelocity(Vector3(0, 0, 0));
    // The forced update passes the new position on from the owner's transform before the next
    // steps run.
    b->GetOwner()->Update(true);
    Frames(120, 1.0f / 60.0f);
    EXPECT_NEAR(0.5f, BodyPosition(b).y, 0.01f) << "rests on the floor";
}

TEST_F(SceneStaticGeomTest, NearestCastsTakeTheNearerHitAndTheFastCastTheFirstFiled)
{
    // The far floor is filed first.
    Object* pFar = NewCollider(NewMesh({Square(4)}), Vector3(0, 0, 0));
    // Filed second but 2 units higher, so the nearest hit and the first one filed are different
    // objects.
    Object* pNear = NewCollider(NewMesh({Square(4)}), Vector3(0, 2, 0));
    Hit h = Cast(Vector3(0, 5, 0), Vector3(0, -5, 0));
    ASSERT_TRUE(h.bHit);
    EXPECT_EQ(pNear, h.pObject);
    EXPECT_NEAR(3.0f, h.fDistance, 1e-5f);
    Vector3 vPoint, vNormal;
    // Ten units down from y = 5 reach both floors, and the fast cast stops at the first geom that
    // is hit without comparing distances.
    ASSERT_TRUE(CastFast(Vector3(0, 5, 0), Vector3(0, -1, 0), 10, vPoint, vNormal));
    EXPECT_NEAR(0.0f, vPoint.y, 1e-5f) << "the far floor comes first";
    ExpectNear(Vector3(0, 1, 0), vNormal, 1e-5f, "the floor's normal");

    struct Case
    {
        const char* pWhat;
        Vector3 a, b;
        bool bHit;
    };
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // An end lying on the floor is no hit, while one 0.001 below it is. At x = 3 the ray passes
    // outside the floors, which end at x = 2.
    const Case aCases[] = {
        {"length 0", Vector3(0, 5, 0), Vector3(0, 5, 0), false},
        {"ends exactly on the near floor", Vector3(0, 5, 0), Vector3(0, 2, 0), false},
        {"ends just past it", Vector3(0, 5, 0), Vector3(0, 1.999f, 0), true},
        {"beside both", Vector3(3, 5, 0), Vector3(3, -5, 0), false},
        {"not a number", Vector3(fNaN, 5, 0), Vector3(0, -5, 0), false},
        {"from beyond the world", Vector3(0, 1e30f, 0), Vector3(0, -5, 0), false},
    };
    for (const Case& o : aCases)
    {
        h = Cast(o.a, o.b);
        EXPECT_EQ(o.bHit, h.bHit) << o.pWhat;
        if (!o.bHit)
        {
            EXPECT_EQ(nullptr, h.pObject) << o.pWhat << ": nothing written";
        }
    }
    // The start point is that of the successful fast cast above, so the direction or the length
    // alone is the reason for each miss.
    const struct
    {
        const char* pWhat;
        Vector3 vDirection;
        float fLength;
    } aFast[] = {{"no direction", Vector3(0, 0, 0), 10},
                 {"negative length", Vector3(0, -1, 0), -1},
                 {"endless", Vector3(0, -1, 0), std::numeric_limits<float>::infinity()},
                 {"NaN direction", Vector3(fNaN, -1, 0), 10}};
    for (const auto& o : aFast)
        EXPECT_FALSE(CastFast(Vector3(0, 5, 0), o.vDirection, o.fLength, vPoint, vNormal)) << o.pWhat;
    (void)pFar;
}

TEST_F(SceneStaticGeomTest, CastsReportAndSelectTheSurfaceOfTheHitSubset)
{
    // Two subsets, the upper one of surface 7, the lower of 3; a third
    // object without materials lower still.
    Object* p = NewCollider(NewMesh({Square(4, 2), Square(4, 0)}), Vector3());
    // Surfaces are given by the subset's place in the mesh: 0 is the square at y = 2, 1 the one at
    // y = 0.
    GiveSurface(p, 0, 7);
    GiveSurface(p, 1, 3);
    Object* pBare = NewCollider(NewMesh({Square(4, -2)}), Vector3());
    Hit h = Cast(Vector3(0, 5, 0), Vector3(0, -5, 0));
    ASSERT_TRUE(h.bHit);
    EXPECT_EQ(7, h.iSurfaceID);

    // The ray ends at y = -5, beneath all three squares, so no case fails for want of length.
    Ray3 oRay(Vector3(0, 5, 0), Vector3(0, -1, 0), 10);
    const struct
    {
        uint8 iSurface;
        Object* pObject;
        float fY;
    } aCases[] = {{7, p, 2}, {3, p, 0}, {0, nullptr, 0}, {9, nullptr, 0}};
    // The surface works as a filter, not as a check on the nearest hit: asking for 3 goes past the
    // square at y = 2 and finds the one at y = 0. Asking for 0 finds nothing, though an ordinary
    // cast reports 0 for geometry without a material.
    for (const auto& o : aCases)
    {
        Object* pHit = nullptr;
        Vector3 vPoint, vNormal;
        float fDistance = 0;
        const bool bHit = Manager()->LaunchRayOnObjectStaticGeomWithSurfaceID(oRay, pHit, vPoint, vNormal,
                                                                              fDistance, o.iSurface);
        // A null object in the table stands for "no hit expected".
        EXPECT_EQ(o.pObject != nullptr, bHit)
            << (int)o.iSurface << ": a subset without material has no surface";
        EXPECT_EQ(o.pObject, pHit) << (int)o.iSurface;
        if (bHit)
        {
            EXPECT_NEAR(o.fY, vPoint.y, 1e-5f) << (int)o.iSurface;
        }
    }
    (void)pBare;
}

//------------------------------------------------------------------------------
// Terrain
//------------------------------------------------------------------------------
TEST_F(SceneStaticGeomTest, TerrainChunksBecomeGridsOfTheirSamples)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain* pTerrain = pScene->GetTerrain();
    uint32 iChunk = 0, iSmall = 0, iFlat = 0;
    ASSERT_TRUE(pTerrain->AddChunk(iChunk));
    ASSERT_TRUE(pTerrain->AddChunk(iSmall));
    // This chunk's map is never given a size, and it ends up without a geom, like the one with a
    // single sample.
    ASSERT_TRUE(pTerrain->AddChunk(iFlat));
    // 33 samples a side over a box 32 wide, the height rising with x.
    TerrainChunk& o = *pTerrain->GetChunkAt(iChunk);
    ASSERT_TRUE(o.GetGeometryMap().SetSize(33));
    // The second index runs along x and the first along z, so sample (i, j) becomes vertex i * 33
    // + j. The height depends on j alone, a slope of 0.25 per unit of x.
    for (uint32 j = 0; j < 33; j++)
        for (uint32 i = 0; i < 33; i++) o.GetGeometryMap().SetHeight((uint8)i, (uint8)j, 0.25f * (float)j);
    o.GetObject()->GetTransform().SetTranslation(Vector3(100, 5, 50), Transform::kSpaceGlobal);
    o.GetObject()->Update(true);
    // One sample a side: no grid to make.
    ASSERT_TRUE(pTerrain->GetChunkAt(iSmall)->GetGeometryMap().SetSize(1));
    // More samples than units across, and a width that is no whole number:
    // the samples spread over the chunk all the same.
    uint32 iNarrow = 0;
    ASSERT_TRUE(pTerrain->AddChunk(iNarrow));
    TerrainChunk& oNarrow = *pTerrain->GetChunkAt(iNarrow);
    ASSERT_TRUE(oNarrow.GetGeometryMap().SetSize(33));
    // Ten units shared among 32 spaces give a spacing of 0.3125, so the second sample lies at -5 +
    // 0.3125 = -4.6875.
    oNarrow.SetBoundingBox(Box(Vector3(-5, 0, -5), Vector3(5, 1, 5)));
    oNarrow.GetObject()->GetTransform().SetTranslation(Vector3(-100, 0, 0), Transform::kSpaceGlobal);
    oNarrow.GetObject()->Update(true);

    Manager()->Reinit();
    EXPECT_EQ(0u, Manager()->GetTerrainStaticGeomCount()) << "the terrain does not ask for collisions";
    // The flag is read when the geoms are built, so it takes a second Reinit to have an effect.
    pTerrain->SetFlags(Terrain::kFlagCollisionGeometry);
    Manager()->Reinit();
    // Two of the four chunks have a grid: the sloped one and the narrow one.
    ASSERT_EQ(2u, Manager()->GetTerrainStaticGeomCount());
    const SceneDynamicsManager::ODEStaticGeom* n = Manager()->GetTerrainStaticGeom(iNarrow);
    ASSERT_NE(nullptr, n);
    ExpectNear(Vector3(-5, 0, -5), n->aVertices[0], 0.0f, "narrow chunk: first sample");
    ExpectNear(Vector3(-4.6875f, 0, -5), n->aVertices[1], 1e-6f, "narrow chunk: 10 units over 32 spaces");
    ExpectNear(Vector3(5, 0, 5), n->aVertices[33 * 33 - 1], 1e-5f, "narrow chunk: last sample");
    const SceneDynamicsManager::ODEStaticGeom* g = Manager()->GetTerrainStaticGeom(iChunk);
    ASSERT_NE(nullptr, g);
    // 33 * 33 samples make 1089 vertices, and 32 * 32 cells of two triangles make 2048 * 3 = 6144
    // indices.
    EXPECT_EQ(1089u, g->aVertices.GetCount());
    EXPECT_EQ(6144u, g->aIndices.GetCount());
    // A terrain geom has no owning object; its index names the chunk, where an object's geom names
    // the subset.
    EXPECT_EQ(nullptr, g->pOwner);
    EXPECT_EQ(iChunk, g->iIndex);
    ExpectNear(Vector3(-16, 0, -16), g->aVertices[0], 0.0f, "first sample");
    ExpectNear(Vector3(-15, 0.25f, -16), g->aVertices[1], 0.0f, "along x, spacing 1, height of row x");
    ExpectNear(Vector3(-16, 0, -15), g->aVertices[33], 0.0f, "next row along z");
    // The first cell is split along the diagonal from 0 to 34. Both triangles are wound so that
    // (second - first) x (third - first) points up; reversing the order would turn the normals
    // over.
    EXPECT_EQ((std::vector<int>{0, 34, 1, 34, 0, 33}),
              std::vector<int>(g->aIndices.GetItems(), g->aIndices.GetItems() + 6));
    ExpectNear(Vector3(100, 5, 50), GeomPosition(g), 0.0f, "at the chunk's object");

    Ray3 oRay(Vector3(102, 20, 51), Vector3(0, -1, 0), 30);
    // The hit chunk and the surface start at values other than those expected, so the checks show
    // that the cast wrote them.
    uint32 iHit = 99;
    Vector3 vPoint, vNormal;
    float fDistance = 0;
    uint8 iSurface = 9;
    ASSERT_TRUE(Manager()->LaunchRayOnTerrainStaticGeom(oRay, iHit, vPoint, vNormal, fDistance, iSurface));
    EXPECT_EQ(iChunk, iHit);
    EXPECT_EQ(0, iSurface);
    // The chunk is centred at x = 100 and starts 16 units before it, so world x = 102 is sample 2
    // + 16 = 18. Its height of 4.5 on the object's 5 gives 9.5.
    EXPECT_NEAR(5 + 0.25f * 18, vPoint.y, 1e-4f) << "x = 2 is sample 18";
    Object* pObject = nullptr;
    // Object and terrain geoms are cast at separately: the same ray that hit the chunk finds
    // nothing here.
    EXPECT_FALSE(Manager()->LaunchRayOnObjectStaticGeom(oRay, pObject, vPoint, vNormal, fDistance, iSurface))
        << "no object geoms";

    // A body lands on the chunk: its contacts name no object.
    DYNController* b = NewSphere(Vector3(100, 10.5f, 50), 0.5f);
    Frames(40, 1.0f / 60.0f);
    ASSERT_GT(b->GetLastContactCount(), 0u);
    EXPECT_EQ(nullptr, b->GetLastContactObjectAt(0));
    // Only a lower bound, since the ball may roll down the slope toward smaller x.
    EXPECT_GT(BodyPosition(b).y, 8.0f) << "held by the slope";

    Manager()->Clear();
    EXPECT_EQ(0u, Manager()->GetTerrainStaticGeomCount());
    // The ray that hit before must miss now, which shows that Clear took the geoms out of the
    // casts as well as out of the count.
    EXPECT_FALSE(Manager()->LaunchRayOnTerrainStaticGeom(oRay, iHit, vPoint, vNormal, fDistance, iSurface));
}

//------------------------------------------------------------------------------
// Memory
//------------------------------------------------------------------------------
// A scene with bodies on collider geometry, stepped and cast at: what it took,
// the library's blocks included, is given back when it goes.
TEST_F(SceneStaticGeomTest, TheLibrarysMemoryComesBackWithTheScene)
{
    // One full life of a scene. The scene is released first, while the test still holds its
    // references to the objects, and then those go too. A fresh scene is fetched at the end, so
    // the next run and the teardown find one to use.
    auto Run = [this]()
    {
        NewCollider(NewBoxMesh(Vector3(10, 1, 10)), Vector3());
        for (int i = 0; i < 5; i++) NewSphere(Vector3((float)i - 2, 2, 0));
        Frames(30, 1.0f / 60.0f);
        Vector3 vPoint, vNormal;
        // The ray at x = 3, z = 3 lies within the box, which reaches 5 units each way, and away
        // from the row of spheres at z = 0.
        EXPECT_TRUE(CastFast(Vector3(3, 5, 3), Vector3(0, -1, 0), 10, vPoint, vNormal));
        EXPECT_TRUE(Cast(Vector3(3, 5, 3), Vector3(3, -5, 3)).bHit);
        pScene->Release();
        for (Object* o : aOwned) o->Release();
        aOwned.clear();
        pScene = Scenes().GetScene(String("DynamicsTest"));
    };
    Run(); // lasting tables are made once
    // Measured with one fresh scene in place, the same state the second run ends in, so the two
    // readings can be compared directly.
    const int32 iCount = Memory::GetAllocCount(), iSize = Memory::GetAllocSize();
    Run();
    // The number of blocks and their total size are both compared: a block replaced by a larger
    // one would leave the number unchanged and show only in the size.
    EXPECT_EQ(iCount, Memory::GetAllocCount());
    EXPECT_EQ(iSize, Memory::GetAllocSize());
}

} // namespace
