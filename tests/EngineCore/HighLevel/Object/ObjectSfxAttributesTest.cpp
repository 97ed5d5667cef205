// Effects parts over the shipped pack's "Sparks" and "Streak" with the
// kernel's particle updater: the activity flag, the bounds, copies,
// re-initialisation, the reference search, the sfx section of each record
// version, the updater's thread against the main thread (also run under
// ThreadSanitizer) and the pack's effect models.
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "support/ShippedPack.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;

namespace
{

// One sixtieth of a second, the default time slice of Step. Frame counts in the tests follow from
// it: 120 frames are two seconds, 1500 are 25.
const float kFrame = 1.0f / 60.0f;

// Packs x, y and z as three floats in that order, the layout that emitter positions and trail
// anchors share in the entries below.
std::string Vec(const Vector3& v)
{
    return F32(v.x) + F32(v.y) + F32(v.z);
}

// An emitter section and a trail section as the instances write them.
std::string EmitterEntry(const std::string& sSystem, const Vector3& oPosition,
                         const Quaternion& q = Quaternion())
{
    // The order of the fields is the file format: name, position, then the rotation with w last.
    // The round-trip test compares a saved record with these bytes, so a change of order here
    // shows up there.
    return Section(U8(1) + Str(sSystem) + Vec(oPosition) + F32(q.x) + F32(q.y) + F32(q.z) + F32(q.w));
}

std::string TrailEntry(const std::string& sTrail, const Vector3& a, const Vector3& b)
{
    // Same frame as an emitter entry, but the name is followed by the two anchors and no rotation.
    return Section(U8(1) + Str(sTrail) + Vec(a) + Vec(b));
}

Vector3 Global(const Object& o, const Vector3& v)
{
    // LocalToGlobal changes its argument in place, hence the copy. The result follows the
    // transform as it stands at the call, so move the object before asking, not after.
    Vector3 w = v;
    o.GetTransform().LocalToGlobal(w, true, true, true, true);
    return w;
}

void ExpectNear(const Vector3& a, const Vector3& b, float fTolerance, const std::string& sWhat)
{
    // The tolerance holds for each axis on its own, not for the distance. A tolerance of 0 demands
    // equal values, which the tests use where a number is copied or loaded rather than computed.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], fTolerance) << sWhat << " axis " << i;
}

bool Holds(const Box& o, const Vector3& v, float fTolerance)
{
    // The box is taken as grown by the tolerance on every side, and a point on its face counts as
    // inside. With a tolerance of 0.05, a face at 5.0 still holds a point at 5.05.
    for (int i = 0; i < 3; i++)
        if (v[i] < o.oMin[i] - fTolerance || v[i] > o.oMax[i] + fTolerance) return false;
    return true;
}

// Fixture that mounts the pack, holds the two effect resources and owns the objects a test makes
// through New. References go back in a fixed order: objects first, then the system and the trail,
// then their textures, and the base fixture last.
class ObjectSfxTest : public GameTest
{
protected:
    // The pack is built once for the whole suite and only mounted for each test. The thread suite
    // inherits both functions, so it builds and drops a pack of its own.
    static void SetUpTestSuite() { QelTest::SuitePack::Build(); }
    static void TearDownTestSuite() { QelTest::SuitePack::Drop(); }

    void SetUp() override
    {
        // The base goes first, since everything below reaches the factories through the kernel.
        // When an assertion here fails, the test body is skipped but TearDown still runs, so
        // TearDown has to cope with resources that were not loaded.
        GameTest::SetUp();
        ASSERT_TRUE(QelTest::SuitePack::Built());
        ASSERT_TRUE(QelTest::SuitePack::Mount());
        // The factory's tables and the object pool keep their storage once
        // made.
        LoadResources();
        // The first load is only a warm-up. It is undone, one effects object is made and dropped,
        // and only then is the memory baseline taken, so storage that stays behind is not held
        // against the test. The second load comes after the baseline and has to be given back in
        // TearDown.
        ReleaseResources();
        Objects().CreateObject(Object::kTypeSfx, 0)->Release();
        oMemory.Rebase();
        LoadResources();
    }
    void TearDown() override
    {
        // Objects go before the resources, as their emitters and trails were made from the system
        // and the trail that ReleaseResources lets go of.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        ReleaseResources();
        GameTest::TearDown();
    }

    // The textures stand in for the pack's, which need a GL context: the
    // system and the trail find them by name.
    void LoadResources()
    {
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        // Has to come before the two GetResource calls, which look for these textures while they
        // load.
        for (const char* pName : {"Spark", "Streak"})
            aTextures.push_back(pFactory->CreatePersistantResource(Resource::kTypeTexture, String(pName)));
        pSparks = static_cast<GFXParticleSystem*>(
            pFactory->GetResource(Resource::kTypeParticleSystem, String("Sparks")));
        pStreak = static_cast<GFXPolygonTrail*>(
            pFactory->GetResource(Resource::kTypePolygonTrail, String("Streak")));
        // A failed assertion leaves only this function, not the SetUp that called it. The null
        // pointer stays in the member and ReleaseResources skips it.
        ASSERT_NE(nullptr, pSparks);
        ASSERT_NE(nullptr, pStreak);
    }
    void ReleaseResources()
    {
        // Null when loading failed or never took place. The pointers are cleared afterwards, so a
        // second call releases nothing twice.
        if (pSparks) pSparks->Release();
        if (pStreak) pStreak->Release();
        pSparks = nullptr;
        pStreak = nullptr;
        for (Resource* p : aTextures)
        {
            // Two steps for each texture: the factory stops keeping it, then the reference held in
            // aTextures is given back.
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        // SetUp loads twice. Without this the second load would append to the old pointers, and
        // TearDown would release those again.
        aTextures.clear();
    }

    // An object released at the end of the test.
    Object* New(uint32 iType = Object::kTypeSfx)
    {
        // The fixture keeps the reference, so a test must not release what it gets from here. Type
        // 0 makes an object without an effects part, which is what the Load and Copy tests start
        // from.
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        return p;
    }
    static ObjectSfxAttributes* Sfx(const Object* p)
    {
        // A missing part comes back as null, which some tests check for. Fetch the part again
        // after a Copy or Load of the whole object, as these may add or remove it.
        return static_cast<ObjectSfxAttributes*>(p->GetAttributes(Object::kTypeSfx));
    }
    // The scene's order: placement, the frame's effects, then the bounds.
    // The frame's emitter updates are waited for, so that the next frame
    // takes their results whatever the machine's load.
    static void Step(Object* p, float dt = kFrame, bool bWait = true)
    {
        // Brings the placement up to date before the effects run, so that they work from where the
        // object is in this frame.
        p->Update(false);
        p->RunOneFrame(dt, nullptr);
        // Running the effects marks the bounds as out of date, so a second Update is needed before
        // GetBoundingBox gives a box that includes this frame's particles and segments.
        p->Update(false);
        if (bWait) Kernel::GetInstance()->GetParticleSystemUpdater()->Flush();
    }

    // Each holds one reference, taken in LoadResources and given back in ReleaseResources.
    // Emitters and trails in the tests are made from these two.
    GFXParticleSystem* pSparks = nullptr;
    GFXPolygonTrail* pStreak = nullptr;
    std::vector<Resource*> aTextures;
    // One reference for each object made by New, released in TearDown before any resource.
    std::vector<Object*> aOwned;
    QelTest::Records::RecordFiles oFiles;
};

//------------------------------------------------------------------------------
// The frame: activity and bounds
//------------------------------------------------------------------------------
TEST_F(ObjectSfxTest, ActivityFlagIsSetWhileParticlesOrSegmentsLive)
{
    Object* p = New();
    ObjectSfxAttributes* s = Sfx(p);
    ASSERT_NE(nullptr, s);
    GFXParticleSystemInstance* e = s->CreateParticleEmitter(pSparks);
    GFXPolygonTrailInstance* t = s->CreatePolygonTrail(pStreak);
    ASSERT_TRUE(e && t);
    t->SetAnchor1(Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(0, s->GetActivityFlag()) << "a new part";

    // These record that both kinds were alive at some time. Without them the comparison in the
    // loop would also pass if nothing was ever emitted.
    bool bParticles = false, bSegments = false;
    // Stays -1 until the first frame after the pause with nothing alive. The loop leaves room for
    // that: two seconds of feeding and 17.5 of life end near frame 1170 of 1500.
    int iEmptySince = -1;
    // "Sparks" live up to 17.5 s.
    for (int f = 0; f < 1500; f++)
    {
        // Both stop feeding after two seconds; what they made dies out.
        if (f == 120)
        {
            // Pause only ends the feeding and lets what exists live out its time. Stop, used
            // further down, is for an instance that shall hold nothing at all.
            e->Pause();
            t->Pause();
        }
        Step(p);
        // Worked out from the counts alone, so the flag is checked against an independent value in
        // every frame, both while things live and after the last has gone.
        const bool bAny = e->GetParticleCount() != 0 || t->GetSegmentCount() != 0;
        bParticles = bParticles || e->GetParticleCount() != 0;
        bSegments = bSegments || t->GetSegmentCount() != 0;
        ASSERT_EQ(bAny ? 1 : 0, s->GetActivityFlag()) << "frame " << f;
        if (!bAny && iEmptySince < 0 && f > 120) iEmptySince = f;
    }
    EXPECT_TRUE(bParticles && bSegments);
    EXPECT_GT(iEmptySince, 120) << "all died out, and the flag went to 0 with the last";

    // Only empty instances: nothing to draw from the first step on.
    Object* q = New();
    // Stopped before the first step, so neither instance ever gets to make anything.
    Sfx(q)->CreateParticleEmitter(pSparks)->Stop();
    Sfx(q)->CreatePolygonTrail(pStreak)->Stop();
    for (int f = 0; f < 30; f++)
    {
        Step(q);
        EXPECT_EQ(0, Sfx(q)->GetActivityFlag());
    }
}

TEST_F(ObjectSfxTest, BoundsOfAMovingObjectHoldItsParticlesAndTrailAnchors)
{
    // One object with an emitter, one with a trail: neither hides the
    // other's share of the box.
    Object* pEmitting = New();
    GFXParticleSystemInstance* e = Sfx(pEmitting)->CreateParticleEmitter(pSparks);
    e->SetEmitterPosition(Vector3(0.5f, 0.0f, 0.0f));
    // A fixed seed gives the same particles in every run, which matters for a check with a tight
    // tolerance.
    e->SetRandomSeed(7);
    Object* pTrailing = New();
    GFXPolygonTrailInstance* t = Sfx(pTrailing)->CreatePolygonTrail(pStreak);
    t->SetAnchor0(Vector3(0.0f, 1.0f, 0.0f));
    t->SetAnchor1(Vector3(0.0f, -1.0f, 0.0f));
    Quaternion q;
    // Small turns about Y and Z in each frame, made in local space, so that the trail's anchors
    // swing while the object travels.
    q.SetAngles(0.0f, 0.05f, 0.02f);
    for (int f = 0; f < 30; f++)
    {
        for (Object* p : {pEmitting, pTrailing})
        {
            // Over 30 frames this adds up to (6, 1.5, -3). The box therefore has to reach back
            // over what was left along the way, not just surround the object's present place.
            p->GetTransform().Translate(Vector3(0.2f, 0.05f, -0.1f), Transform::kSpaceGlobal);
            p->GetTransform().Rotate(q, Transform::kSpaceLocal);
            Step(p);
        }
    }
    // Makes sure the loops below have something to look at; with no particles or segments they
    // would pass without a check.
    ASSERT_GT(e->GetParticleCount(), 1u);
    ASSERT_GT(t->GetSegmentCount(), 1u);
    // The emitter's box follows 16 sampled particles a frame and shrinks
    // slowly: a particle left out of the samples may stand out of it by a
    // hundredth of a unit, on a box some five units across.
    const Box& o = pEmitting->GetBoundingBox();
    for (uint32 i = 0; i < e->GetParticleCount(); i++)
        EXPECT_TRUE(Holds(o, e->GetParticles()[i].oPosition, 0.05f)) << "particle " << i;
    // The trail's own anchors are local to the object and go through Global first. Particle
    // positions and segment anchors are already global and are compared with the box directly.
    EXPECT_TRUE(Holds(pTrailing->GetBoundingBox(), Global(*pTrailing, t->GetAnchor0()), 1e-4f));
    EXPECT_TRUE(Holds(pTrailing->GetBoundingBox(), Global(*pTrailing, t->GetAnchor1()), 1e-4f));
    for (uint32 i = 0; i < t->GetSegmentCount(); i++)
    {
        EXPECT_TRUE(Holds(pTrailing->GetBoundingBox(), t->GetSegment(i).oAnchor0, 1e-4f)) << "segment " << i;
        EXPECT_TRUE(Holds(pTrailing->GetBoundingBox(), t->GetSegment(i).oAnchor1, 1e-4f)) << "segment " << i;
    }
}

TEST_F(ObjectSfxTest, AnEmitterWithoutParticlesGivesThePointOfItsGlobalPosition)
{
    // parent: at (10, 0, 0), scale 2; the object: at (1, 0, 0) in it, half
    // a turn about Y; the emitter at (0, 0, 1) of the object.
    Object* pParent = New(Object::kTypeGroup);
    pParent->GetTransform().SetTranslation(Vector3(10.0f, 0.0f, 0.0f), Transform::kSpaceGlobal);
    pParent->GetTransform().oScale = Vector3(2.0f, 2.0f, 2.0f);
    // The scale is written straight into the field rather than through a setter, so the transform
    // has to be told that it changed before Update uses it.
    pParent->GetTransform().Invalidate();
    pParent->Update(true);
    Object* p = New();
    ASSERT_TRUE(pParent->GetGroupAttributes()->AddSubObject(p, false, ObjectGroupAttributes::kAppend));
    p->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), Transform::kSpaceParent);
    Quaternion q;
    q.SetAngles(0.0f, Math::kPi, 0.0f);
    p->GetTransform().SetRotation(q, Transform::kSpaceParent);
    pParent->Update(true);

    // Values that none of the expected results contain, so it shows whether ComputeBoundingBox
    // wrote to the box.
    Box oBox(Vector3(-7.0f, -7.0f, -7.0f), Vector3(7.0f, 7.0f, 7.0f));
    EXPECT_FALSE(Sfx(p)->ComputeBoundingBox(oBox)) << "no emitter, no trail";
    ExpectNear(Vector3(-7.0f, -7.0f, -7.0f), oBox.oMin, 0.0f, "an untouched box");

    GFXParticleSystemInstance* e = Sfx(p)->CreateParticleEmitter(pSparks);
    e->SetEmitterPosition(Vector3(0.0f, 0.0f, 1.0f));
    // Stopped before its first step, the emitter has no particles, and its position is all it can
    // add to the box.
    e->Stop();
    Step(p);
    ASSERT_EQ(0u, e->GetParticleCount());
    ASSERT_TRUE(Sfx(p)->ComputeBoundingBox(oBox));
    // The half turn takes (0, 0, 1) to (0, 0, -1), the object's offset makes it (1, 0, -1), the
    // parent's scale (2, 0, -2) and its translation (12, 0, -2). Minimum and maximum agree, so the
    // box is one point, and the earlier box of 7 units each way was replaced, not extended.
    ExpectNear(Vector3(12.0f, 0.0f, -2.0f), oBox.oMin, 1e-5f, "min");
    ExpectNear(Vector3(12.0f, 0.0f, -2.0f), oBox.oMax, 1e-5f, "max");
}

TEST_F(ObjectSfxTest, ActiveInstancesMarkTheOwnerAndItsAncestorsOutOfDate)
{
    Object* pParent = New(Object::kTypeGroup);
    // Needs both parts: effects to do the marking, and a group so that there is a descendant below
    // it as well as an ancestor above.
    Object* p = New(Object::kTypeSfx | Object::kTypeGroup);
    Object* pChild = New(0);
    ASSERT_TRUE(pParent->GetGroupAttributes()->AddSubObject(p, true, ObjectGroupAttributes::kAppend));
    ASSERT_TRUE(p->GetGroupAttributes()->AddSubObject(pChild, true, ObjectGroupAttributes::kAppend));
    GFXPolygonTrailInstance* t = Sfx(p)->CreatePolygonTrail(pStreak);
    auto Dirty = [](const Object* o)
    { return (o->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty) != 0; };

    // A stopped trail: nothing is marked.
    t->Stop();
    // Updating from the root clears the marks of all three objects, so a mark seen afterwards
    // comes from RunOneFrame.
    pParent->Update(true);
    // Step is not used here, because its second Update would clear the marks before they could be
    // looked at.
    p->RunOneFrame(kFrame, nullptr);
    EXPECT_FALSE(Dirty(p) || Dirty(pParent) || Dirty(pChild));

    t->Play();
    // Allows the trail a few frames to make its first segment. The loop ends right after the
    // RunOneFrame that raised the flag, with no Update in between, so that frame's marks are still
    // there.
    for (int f = 0; f < 10 && !Sfx(p)->GetActivityFlag(); f++)
    {
        pParent->Update(true);
        p->RunOneFrame(kFrame, nullptr);
    }
    ASSERT_EQ(1, Sfx(p)->GetActivityFlag());
    EXPECT_TRUE(Dirty(p));
    EXPECT_TRUE(Dirty(pParent));
    EXPECT_FALSE(Dirty(pChild)) << "descendants are left as they are";
}

//------------------------------------------------------------------------------
// Copy, re-initialisation, references
//------------------------------------------------------------------------------
TEST_F(ObjectSfxTest, CopyTakesSystemsPlacementsAndAnchorsOnly)
{
    Object* pSource = New();
    Quaternion qA, qB;
    qA.SetAngles(0.3f, 0.0f, 0.0f);
    qB.SetAngles(0.0f, 0.0f, -1.2f);
    GFXParticleSystemInstance* a = Sfx(pSource)->CreateParticleEmitter(pSparks);
    a->SetEmitterPosition(Vector3(1.0f, 2.0f, 3.0f));
    a->SetEmitterRotation(qA);
    // This factor and the pause below differ from what a new emitter has, 8 and running. If Copy
    // took over settings as well, the checks on the first emitter would notice.
    a->SetInitialSpeedFactor(3.0f);
    a->Pause();
    GFXParticleSystemInstance* b = Sfx(pSource)->CreateParticleEmitter(pSparks);
    b->SetEmitterPosition(Vector3(-4.0f, 0.0f, 0.5f));
    b->SetEmitterRotation(qB);
    GFXPolygonTrailInstance* t = Sfx(pSource)->CreatePolygonTrail(pStreak);
    t->SetAnchor0(Vector3(0.0f, 1.0f, 0.0f));
    t->SetAnchor1(Vector3(0.0f, 1.5f, 0.25f));
    for (int f = 0; f < 20; f++) Step(pSource);

    Object* pCopy = New();
    // The target starts with two trails of its own. Copy has to replace them: one trail is
    // expected afterwards, where appending would give three.
    Sfx(pCopy)->CreatePolygonTrail(pStreak);
    Sfx(pCopy)->CreatePolygonTrail(pStreak);
    ASSERT_TRUE(Sfx(pCopy)->Copy(pSource));
    ObjectSfxAttributes* c = Sfx(pCopy);
    ASSERT_EQ(2u, c->GetParticleEmitterCount());
    ASSERT_EQ(1u, c->GetPolygonTrailCount());
    for (uint32 i = 0; i < 2; i++)
    {
        const GFXParticleSystemInstance* from = Sfx(pSource)->GetParticleEmitterAt(i);
        const GFXParticleSystemInstance* to = c->GetParticleEmitterAt(i);
        EXPECT_EQ(pSparks, to->GetParticleSystem());
        ExpectNear(from->GetEmitterPosition(), to->GetEmitterPosition(), 0.0f, "position");
        const Quaternion& x = from->GetEmitterRotation();
        const Quaternion& y = to->GetEmitterRotation();
        // Compared without tolerance, since a copied rotation has no reason to differ in any
        // component.
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z && x.w == y.w) << "rotation " << i;
        EXPECT_EQ(0u, to->GetParticleCount()) << "the particles stay with the source";
    }
    EXPECT_FLOAT_EQ(8.0f, c->GetParticleEmitterAt(0)->GetInitialSpeedFactor()) << "settings are the defaults";
    EXPECT_FALSE(c->GetParticleEmitterAt(0)->IsPaused());
    EXPECT_EQ(pStreak, c->GetPolygonTrailAt(0)->GetPolygonTrail());
    ExpectNear(t->GetAnchor0(), c->GetPolygonTrailAt(0)->GetAnchor0(), 0.0f, "anchor 0");
    ExpectNear(t->GetAnchor1(), c->GetPolygonTrailAt(0)->GetAnchor1(), 0.0f, "anchor 1");
    EXPECT_EQ(0u, c->GetPolygonTrailAt(0)->GetSegmentCount());

    // From an object without effects: none left; through the object the
    // part itself goes.
    Object* pPlain = New(0);
    // Copying through the part empties it but leaves it attached to its object, so c can still be
    // read below.
    ASSERT_TRUE(c->Copy(pPlain));
    EXPECT_EQ(0u, c->GetParticleEmitterCount());
    EXPECT_EQ(0u, c->GetPolygonTrailCount());
    ASSERT_TRUE(pCopy->Copy(*pSource, false));
    EXPECT_EQ(2u, Sfx(pCopy)->GetParticleEmitterCount());
    // Copying through the object removes the part, because the source has none. The pointer c must
    // not be used any more, which is why the part is fetched anew.
    ASSERT_TRUE(pCopy->Copy(*pPlain, false));
    EXPECT_EQ(nullptr, Sfx(pCopy));
}

TEST_F(ObjectSfxTest, ReinitStartsEveryInstanceOverAndClearsTheFlag)
{
    Object* p = New();
    GFXParticleSystemInstance* a = Sfx(p)->CreateParticleEmitter(pSparks);
    GFXParticleSystemInstance* b = Sfx(p)->CreateParticleEmitter(pSparks);
    GFXPolygonTrailInstance* t = Sfx(p)->CreatePolygonTrail(pStreak);
    t->SetAnchor1(Vector3(1.0f, 0.0f, 0.0f));
    for (int f = 0; f < 60; f++) Step(p);
    ASSERT_EQ(1, Sfx(p)->GetActivityFlag());
    ASSERT_TRUE(a->GetParticleCount() && b->GetParticleCount() && t->GetSegmentCount());
    // A new emitter's first frame starts it over: the system's initially
    // living particles.
    Object* pNew = New();
    // Serves as the yardstick: what an emitter of this system holds just after it starts.
    GFXParticleSystemInstance* c = Sfx(pNew)->CreateParticleEmitter(pSparks);
    Step(pNew);
    // The older emitters must have grown beyond the starting count, or the equal counts after
    // Reinit would prove nothing.
    ASSERT_LT(c->GetParticleCount(), a->GetParticleCount());
    p->Reinit();
    EXPECT_EQ(0, Sfx(p)->GetActivityFlag());
    // No step lies between Reinit and this check, so Reinit itself has put the starting particles
    // in place. The activity flag is nevertheless 0 until a frame runs.
    EXPECT_EQ(c->GetParticleCount(), a->GetParticleCount());
    EXPECT_EQ(c->GetParticleCount(), b->GetParticleCount());
    EXPECT_EQ(0u, t->GetSegmentCount());
}

TEST_F(ObjectSfxTest, TheReferenceSearchListsSystemsTrailsAndTexturesOnceEach)
{
    Object* p = New();
    // Two instances of each kind share one resource, so a search that did not drop repeats would
    // list every name twice.
    for (int i = 0; i < 2; i++)
    {
        Sfx(p)->CreateParticleEmitter(pSparks);
        Sfx(p)->CreatePolygonTrail(pStreak);
    }
    struct Case
    {
        Resource::Type eFilter;
        std::vector<std::string> aExpected;
    };
    // Each expected entry is the type's number, a space and the name. The order counts too: the
    // system, its texture, the trail, its texture. A filter takes entries out but keeps the order
    // of the rest.
    const Case aCases[] = {
        {Resource::kTypeAll, {"14 Sparks", "1 Spark", "20 Streak", "1 Streak"}},
        {Resource::kTypeTexture, {"1 Spark", "1 Streak"}},
        {Resource::kTypeParticleSystem, {"14 Sparks"}},
        {Resource::kTypePolygonTrail, {"20 Streak"}},
        {Resource::kTypeMesh, {}},
    };
    for (const Case& c : aCases)
    {
        Array<ResourceRef> aFound;
        // The return value tells whether anything was found, so the mesh filter has to give false
        // along with an empty list.
        EXPECT_EQ(!c.aExpected.empty(), p->SearchReferencedResources(c.eFilter, aFound, false, false));
        std::vector<std::string> a;
        for (uint32 i = 0; i < aFound.GetCount(); i++)
            a.push_back(std::to_string((unsigned)aFound[i].eType) + " " + aFound[i].sName.GetBuffer());
        EXPECT_EQ(c.aExpected, a) << "filter " << c.eFilter;
    }
    Array<ResourceRef> aModified;
    EXPECT_FALSE(p->SearchReferencedResources(Resource::kTypeAll, aModified, true, false));
}

//------------------------------------------------------------------------------
// The sfx section
//------------------------------------------------------------------------------
TEST_F(ObjectSfxTest, SectionsOfEachVersionLoadAndTheNewestRoundTrips)
{
    Quaternion q;
    q.SetAngles(0.0f, 0.5f, 0.0f);
    // The middle emitter names a system that the pack does not have. Loading drops it and closes
    // the gap, so the third entry of the file ends up at index 1.
    const std::string sEmitters = U8(3) + EmitterEntry("Sparks", Vector3(1.0f, 2.0f, 3.0f), q) +
                                  EmitterEntry("Missing", Vector3(7.0f, 7.0f, 7.0f)) +
                                  EmitterEntry("Sparks", Vector3(-1.0f, 0.0f, 0.0f));
    // Three entries are counted but two trails are expected, as the middle one is dropped as well.
    // The last is told apart by its anchors at x = 3 and 4.
    const std::string sTrails = U8(3) + TrailEntry("Streak", Vector3(0, 1, 0), Vector3(0, 2, 0)) +
                                TrailEntry("", Vector3(), Vector3()) +
                                TrailEntry("Streak", Vector3(3, 0, 0), Vector3(4, 0, 0));
    struct Case
    {
        unsigned iVersion;
        std::string sSection;
        uint32 iTrails;
    };
    // A version 24 section ends after the emitters; in 25 and 49 the trails follow. The last
    // number is the count of trails that should be there after loading.
    const Case aCases[] = {
        {24, sEmitters, 0},
        {25, sEmitters + sTrails, 2},
        {49, sEmitters + sTrails, 2},
    };
    for (const Case& c : aCases)
    {
        RecordBytes oRecord;
        oRecord.iVersion = c.iVersion;
        oRecord.iType = Object::kTypeSfx;
        // Moves the owner far along X, so that the box further down shows whether the loaded
        // instances follow it.
        oRecord.aTranslation[0] = 100.0f;
        oRecord.aSections = {c.sSection};
        Object* p = New(0);
        // Starts at a value that cannot be the right answer, so a Load that never sets it fails
        // the check for the four bytes of "tail".
        uint32_t iLeft = 99;
        ASSERT_TRUE(oFiles.Load(*p, oRecord.Bytes() + "tail", &iLeft)) << c.iVersion;
        EXPECT_EQ(4u, iLeft) << c.iVersion << ": the whole record and nothing more was read";
        p->Update(true);
        ObjectSfxAttributes* s = Sfx(p);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(2u, s->GetParticleEmitterCount()) << c.iVersion << ": the missing system is dropped";
        ExpectNear(Vector3(1.0f, 2.0f, 3.0f), s->GetParticleEmitterAt(0)->GetEmitterPosition(), 0.0f,
                   "first");
        EXPECT_FLOAT_EQ(q.y, s->GetParticleEmitterAt(0)->GetEmitterRotation().y);
        ExpectNear(Vector3(-1.0f, 0.0f, 0.0f), s->GetParticleEmitterAt(1)->GetEmitterPosition(), 0.0f,
                   "third");
        ASSERT_EQ(c.iTrails, s->GetPolygonTrailCount()) << c.iVersion;
        if (c.iTrails)
            ExpectNear(Vector3(3, 0, 0), s->GetPolygonTrailAt(1)->GetAnchor0(), 0.0f, "last trail");
        // The instances take the owner's placement.
        Box oBox;
        ASSERT_TRUE(s->ComputeBoundingBox(oBox));
        // No frame has run, so the emitters count as points at 100 - 1 = 99 and 100 + 1 = 101.
        // With trails, the farthest anchor at x = 4 moves the maximum to 104.
        EXPECT_FLOAT_EQ(99.0f, oBox.oMin.x);
        EXPECT_FLOAT_EQ(c.iTrails ? 104.0f : 101.0f, oBox.oMax.x);
    }

    // Version 49 written again: the dropped entries are gone, the rest is
    // byte for byte what was read.
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeSfx;
    // Holds only entries that survive loading. A dropped one would be missing from the saved bytes
    // and the comparison could not hold.
    oRecord.aSections = {U8(2) + EmitterEntry("Sparks", Vector3(1.0f, 2.0f, 3.0f), q) +
                         EmitterEntry("Sparks", Vector3(-1.0f, 0.0f, 0.0f)) + U8(1) +
                         TrailEntry("Streak", Vector3(0, 1, 0), Vector3(0, 2, 0))};
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, oRecord.Bytes()));
    bool bSaved = false;
    EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p, &bSaved));
    EXPECT_TRUE(bSaved);
}

TEST_F(ObjectSfxTest, AVersion24SectionLeavesTheTrailsThatArePresent)
{
    Object* p = New();
    // The part already has one instance of each kind before its section is read, which shows what
    // Load does with existing contents.
    Sfx(p)->CreatePolygonTrail(pStreak);
    Sfx(p)->CreateParticleEmitter(pSparks);
    const std::string sSection = Section(U8(1) + EmitterEntry("Sparks", Vector3(5.0f, 0.0f, 0.0f)));
    // The extra byte after the section could be taken for a trail count. Reading as version 24
    // must leave it alone, so the cursor has to stop exactly at the section's end.
    oFiles.oTree.Write("section", sSection + U8(1));
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("section").c_str(), true));
    ASSERT_TRUE(Sfx(p)->Load(oFile, 24));
    EXPECT_EQ(sSection.size(), oFile.GetCursor());
    oFile.Close();
    // One emitter was there and one was read. The loaded one comes last, at index 1, and the trail
    // is untouched.
    EXPECT_EQ(2u, Sfx(p)->GetParticleEmitterCount()) << "appended";
    EXPECT_EQ(1u, Sfx(p)->GetPolygonTrailCount());
    ExpectNear(Vector3(5.0f, 0.0f, 0.0f), Sfx(p)->GetParticleEmitterAt(1)->GetEmitterPosition(), 0.0f, "new");
}

TEST_F(ObjectSfxTest, DamagedSectionsFailWithAnError)
{
    const std::string sEmitter = EmitterEntry("Sparks", Vector3());
    struct Case
    {
        const char* pWhat;
        std::string sSection;
        const char* pError;
    };
    // Entry numbers in the messages start at 0, so "1 of 3" is the second emitter, the first one
    // missing. The last case uses the largest 32-bit length: added to a position in 32 bits it
    // would wrap round to a small number, so the bounds check must not be fooled by that.
    const Case aCases[] = {
        {"no emitter count", "", "ends before its particle emitter count"},
        {"no trail count", U8(1) + sEmitter, "ends before its polygon trail count"},
        {"fewer emitters than counted", U8(3) + sEmitter,
         "particle emitter 1 of 3 runs past the sfx section"},
        {"an entry longer than the section", U8(1) + U32(1000) + "abc", "particle emitter 0 of 1 runs past"},
        {"an entry of 2^32-1 bytes", U8(1) + sEmitter + U8(1) + U32(0xFFFFFFFF),
         "polygon trail 0 of 1 runs past"},
    };
    for (const Case& c : aCases)
    {
        // A new log for each case, so the count of one message below belongs to this record alone.
        GameLog oLog;
        RecordBytes oRecord;
        oRecord.iType = Object::kTypeSfx;
        oRecord.aSections = {c.sSection};
        Object* p = New(0);
        EXPECT_FALSE(oFiles.Load(*p, oRecord.Bytes())) << c.pWhat;
        EXPECT_EQ(1, oLog.CountContaining(c.pError)) << c.pWhat;
    }
}

TEST_F(ObjectSfxTest, AtMost255OfEachKindAreSavedWithAWarning)
{
    // The counts in the section are single bytes, which is where the limit of 255 comes from. 300
    // emitters go well past it, and 256 trails by just one.
    Object* p = New();
    for (int i = 0; i < 300; i++)
        Sfx(p)->CreateParticleEmitter(pSparks)->SetEmitterPosition(Vector3((float)i, 0.0f, 0.0f));
    for (int i = 0; i < 256; i++) Sfx(p)->CreatePolygonTrail(pStreak);
    std::string sBytes;
    {
        GameLog oLog;
        bool bSaved = false;
        sBytes = oFiles.Save(*p, &bSaved);
        // Leaving out the surplus still counts as a successful save; the two warnings are the only
        // sign of it.
        EXPECT_TRUE(bSaved);
        EXPECT_EQ(1, oLog.CountContaining("only 255 of its 300 particle emitters are saved"));
        EXPECT_EQ(1, oLog.CountContaining("only 255 of its 256 polygon trails are saved"));
    }
    Object* q = New(0);
    ASSERT_TRUE(oFiles.Load(*q, sBytes));
    ASSERT_EQ(255u, Sfx(q)->GetParticleEmitterCount());
    EXPECT_EQ(255u, Sfx(q)->GetPolygonTrailCount());
    // Each emitter was placed at x equal to its index, so 254 at the last place shows that the
    // first 255 were kept, in order.
    EXPECT_FLOAT_EQ(254.0f, Sfx(q)->GetParticleEmitterAt(254)->GetEmitterPosition().x);
}

//------------------------------------------------------------------------------
// The particle updater's thread
//------------------------------------------------------------------------------
class ObjectSfxThreadTest : public ObjectSfxTest
{
protected:
    // 200 objects with a seeded "Sparks" emitter each, spread along X, moved
    // and stepped for 100 frames. On the updater each frame's jobs are
    // waited for, so that every job sees the time slice the main thread
    // would; one more frame of no time takes the last results.
    std::vector<uint16> RunObjects(bool bSynchronous)
    {
        // The switch belongs to the shared system, not to one emitter, so it is set before any
        // emitter of this run is made.
        pSparks->SetSystemUseSynchronousUpdate(bSynchronous);
        GFXParticleSystemUpdater* pUpdater = Kernel::GetInstance()->GetParticleSystemUpdater();
        std::vector<Object*> a;
        for (int i = 0; i < 200; i++)
        {
            Object* p = New();
            p->GetTransform().SetTranslation(Vector3((float)i, 0.0f, 0.0f), Transform::kSpaceGlobal);
            GFXParticleSystemInstance* e = Sfx(p)->CreateParticleEmitter(pSparks);
            // Seeds 1 to 200 are the same in both runs, which makes the counts comparable object
            // by object.
            e->SetRandomSeed(i + 1);
            a.push_back(p);
        }
        for (int f = 0; f < 100; f++)
        {
            for (Object* p : a)
            {
                p->GetTransform().Translate(Vector3(0.0f, 0.01f, 0.0f), Transform::kSpaceGlobal);
                // Does not wait after each object, so up to 200 jobs are queued together before
                // the Flush below. 100 frames of a thirtieth make about 3.3 seconds.
                Step(p, 1.0f / 30.0f, false);
            }
            if (!bSynchronous) pUpdater->Flush();
        }
        if (!bSynchronous)
            for (Object* p : a) Step(p, 0.0f);
        std::vector<uint16> aCounts;
        for (Object* p : a) aCounts.push_back(Sfx(p)->GetParticleEmitterAt(0)->GetParticleCount());
        return aCounts;
    }
};

TEST_F(ObjectSfxThreadTest, TheUpdaterGivesTheMainThreadsParticleCounts)
{
    const std::vector<uint16> aHere = RunObjects(true);
    const std::vector<uint16> aThere = RunObjects(false);
    EXPECT_EQ(aHere, aThere);
    uint32 iTotal = 0;
    for (uint16 n : aHere) iTotal += n;
    // Equal lists could also be lists of zeros. More than 200 particles for 200 objects means more
    // than one each on average.
    EXPECT_GT(iTotal, 200u) << "the emitters ran";
}

TEST_F(ObjectSfxThreadTest, ObjectsGoCopyAndStartOverWhileTheirEmittersAreQueued)
{
    pSparks->SetSystemUseSynchronousUpdate(false);
    std::vector<Object*> a;
    for (int i = 0; i < 150; i++)
    {
        // Made without New, because the test releases and replaces these objects itself; the
        // fixture would otherwise release them a second time.
        Object* p = Objects().CreateObject(Object::kTypeSfx, 0);
        Sfx(p)->CreateParticleEmitter(pSparks)->SetEmitterPosition(Vector3((float)i, 0.0f, 0.0f));
        if (i % 2) Sfx(p)->CreatePolygonTrail(pStreak);
        a.push_back(p);
    }
    for (int f = 0; f < 60; f++)
    {
        // No waiting: the jobs of the last frame are still queued.
        for (Object* p : a) Step(p, kFrame, false);
        // Takes every fifth object, starting one further each frame: 30 of the 150 per frame, and
        // each object once in five frames.
        for (size_t i = f % 5; i < a.size(); i += 5)
        {
            // A reference, so that the object made in the first case takes the place of the
            // released one in the list.
            Object*& p = a[i];
            // An object's turn comes every five frames, which moves the remainder on by 2, so each
            // object goes through all three cases. For i = 7 in frame 2, (1 + 2) % 3 is 0 and it
            // is released.
            switch ((i / 5 + f) % 3)
            {
            case 0:
                p->Release();
                p = Objects().CreateObject(Object::kTypeSfx, 0);
                Sfx(p)->CreateParticleEmitter(pSparks);
                break;
            case 1:
                // The source is the next object, whose own jobs may be queued too. The remainder
                // takes the last object, 149, back to 0.
                p->Copy(*a[(i + 1) % a.size()], false);
                break;
            default:
                p->Reinit();
                // Right after starting over the emitter may hold at most half the system's
                // maximum. Index 0 exists in every case, as each object is made with an emitter or
                // copied from one that has it.
                EXPECT_LE(Sfx(p)->GetParticleEmitterAt(0)->GetParticleCount(), pSparks->iMaxCount / 2u);
                break;
            }
        }
    }
    uint32 iLive = 0;
    for (Object* p : a)
    {
        ObjectSfxAttributes* s = Sfx(p);
        for (uint32 i = 0; i < s->GetParticleEmitterCount(); i++)
        {
            EXPECT_LE(s->GetParticleEmitterAt(i)->GetParticleCount(), pSparks->iMaxCount);
            iLive += s->GetParticleEmitterAt(i)->GetParticleCount();
        }
        p->Release();
    }
    EXPECT_GT(iLive, 0u);
}

//------------------------------------------------------------------------------
// The pack's effect models
//------------------------------------------------------------------------------
TEST_F(ObjectSfxTest, TheTrailDummyLeavesSegmentsBetweenItsPastAnchors)
{
    // The trail rides the trail dummy's first child, whose trails the ride
    // restarts.
    ObjectModel* pModel = Models().GetObjectModel(String("trail_dummy"));
    ASSERT_NE(nullptr, pModel);
    const ObjectGroupAttributes* pChildren = pModel->GetDefaultObject()->GetGroupAttributes();
    ASSERT_TRUE(pChildren && pChildren->GetSubObjectCount() == 1);
    EXPECT_EQ(nullptr, Sfx(pModel->GetDefaultObject()));
    Object* p = New(0);
    // The child belongs to the model, so it is copied before the model is released. The result is
    // asserted only afterwards, so that a failure does not leave the model's reference behind.
    const bool bCopied = p->Copy(*pChildren->GetSubObjectAt(0), false);
    pModel->Release();
    ASSERT_TRUE(bCopied);
    ASSERT_NE(nullptr, Sfx(p));
    ASSERT_EQ(1u, Sfx(p)->GetPolygonTrailCount());
    const GFXPolygonTrailInstance* t = Sfx(p)->GetPolygonTrailAt(0);
    EXPECT_EQ(pStreak, t->GetPolygonTrail());
    EXPECT_NE(t->GetAnchor0().y, t->GetAnchor1().y);

    // Down the tube, turning about the way as the beat objects' children do.
    std::vector<std::pair<Vector3, Vector3>> aPast;
    Quaternion q;
    // 60 turns of 0.08 come to 4.8 radians, less than a full circle.
    q.SetAngles(0.08f, 0.0f, 0.0f);
    for (int f = 0; f < 60; f++)
    {
        p->GetTransform().Translate(Vector3(0.5f, 0.0f, 0.0f), Transform::kSpaceGlobal);
        p->GetTransform().Rotate(q, Transform::kSpaceLocal);
        p->Update(false);
        // Noted after Update and before the effects run, so each pair holds the anchors as the
        // trail sees them in this frame. Step would leave no room to read them in between.
        aPast.push_back({Global(*p, t->GetAnchor0()), Global(*p, t->GetAnchor1())});
        p->RunOneFrame(kFrame, nullptr);
    }
    ASSERT_GE(t->GetSegmentCount(), 10u);
    for (uint32 i = 0; i < t->GetSegmentCount(); i++)
    {
        const GFXPolygonTrailInstance::Segment& o = t->GetSegment(i);
        bool bFound = false;
        for (const auto& a : aPast)
        {
            const Vector3 d0 = o.oAnchor0 - a.first, d1 = o.oAnchor1 - a.second;
            // Both anchors have to match the same past frame; one from each of two frames would be
            // a segment that never existed.
            bFound = bFound || (d0.GetLength() < 1e-4f && d1.GetLength() < 1e-4f);
        }
        EXPECT_TRUE(bFound) << "segment " << i << " lies between the anchors of a past frame";
    }
    // The newest follows the anchors where they are now.
    const GFXPolygonTrailInstance::Segment& oNewest = t->GetSegment(t->GetSegmentCount() - 1u);
    // Segments are stored oldest first, so the last must match the last pair noted.
    ExpectNear(aPast.back().first, oNewest.oAnchor0, 1e-4f, "newest anchor 0");
}

TEST_F(ObjectSfxTest, TheBlitzParticlesCarrySparksEmittersThatWaitToBeStarted)
{
    ObjectModel* pModel = Models().GetObjectModel(String("blitz_particles"));
    ASSERT_NE(nullptr, pModel);
    // Points into the model's default object, so the model is kept until the end of the test and
    // released after the last use.
    const ObjectSfxAttributes* s = Sfx(pModel->GetDefaultObject());
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(2u, s->GetParticleEmitterCount());
    // The ride starts them after a hit.
    for (uint32 i = 0; i < 2; i++)
    {
        const GFXParticleSystem* pSystem = s->GetParticleEmitterAt(i)->GetParticleSystem();
        ASSERT_NE(nullptr, pSystem);
        EXPECT_STREQ("BlitzSparks", pSystem->GetName().GetBuffer());
        // Without this flag the emitters do not begin by themselves, which leaves the start to the
        // ride.
        EXPECT_EQ(0u, pSystem->GetSystemFlags() & GFXParticleSystem::kFlagAutoStart);
        // They fly a few units in front of the camera: a tenth of a unit
        // across at most, so that the track's pieces stay in sight.
        for (float f : pSystem->aSizes) EXPECT_LE(f, 0.1f);
    }
    EXPECT_NE(s->GetParticleEmitterAt(0)->GetEmitterPosition().x,
              s->GetParticleEmitterAt(1)->GetEmitterPosition().x);
    EXPECT_EQ(0u, s->GetPolygonTrailCount());
    pModel->Release();
}

} // namespace
