// Reflector parts: the mirror's quad and plane, render maps held once,
// copies, reference searches, and the section of each record version.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest::Records;
using QelTest::GameSupport::GameLog;
using QelTest::Parts::ExpectBox;
using QelTest::Parts::ExpectNear;

namespace
{

// Supplies two render maps registered with the resource factory and proves after each test that
// the reflectors gave back all the references they took. Creating objects, owning them and loading
// or saving records come from the shared base.
class ObjectReflectorTest : public QelTest::Parts::PartTest
{
protected:
    void SetUp() override
    {
        PartTest::SetUp();
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        // The factory's tables keep their storage once made.
        pFactory->CreatePersistantResource(Resource::kTypeRenderMap, String("warm"))->Release();
        // The baseline is taken after the warm-up map has made the factory's tables, so storage
        // those tables keep for good does not look like memory the test failed to free.
        oMemory.Rebase();
        // The order matters: the tests use aMaps[0] as "Mirror" and aMaps[1] as "Below", and the
        // record sections refer to the maps by these names.
        for (const char* pName : {"Mirror", "Below"})
            aMaps.push_back(static_cast<GFXRenderMap*>(
                pFactory->CreatePersistantResource(Resource::kTypeRenderMap, String(pName))));
    }
    void TearDown() override
    {
        // Objects go first, because a reflector that is still alive holds its maps and the counts
        // below would read 2. The list is cleared so that nothing later releases the same pointers
        // again.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (GFXRenderMap* p : aMaps)
        {
            // What is left must be the fixture's own reference. A higher count means a part kept a
            // map after its destruction; a lower one means it released a map it did not hold.
            EXPECT_EQ(1, p->GetRefCount()) << p->GetName().GetBuffer();
            // The factory drops its entry while the pointer is still valid; only then is the
            // fixture's reference given up.
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        PartTest::TearDown();
    }
    static ObjectReflectorAttributes* Reflector(const Object* p)
    {
        return Part<ObjectReflectorAttributes>(p, Object::kTypeReflector);
    }

    std::vector<GFXRenderMap*> aMaps;
};

TEST_F(ObjectReflectorTest, TheQuadFollowsTheScaleTwiceAndThePlaneFacesMinusZ)
{
    Object* p = New(Object::kTypeReflector);
    p->GetTransform().oScale = Vector3(2, 3, 1);
    // The scale is written straight into the field and not through a setter, so the transform is
    // told by hand that it changed before Update works out the box.
    p->GetTransform().Invalidate();
    p->Update(true);
    // The quad reaches from -1 to 1 in x and y with no depth. The scale enters twice: 1 * 2 * 2 =
    // 4 along x and 1 * 3 * 3 = 9 along y. A single scaling would give 2 and 3.
    ExpectBox(Vector3(-4, -9, 0), Vector3(4, 9, 0), p->GetBoundingBox(), 1e-6f);

    // Z turned up: a quarter turn about x, the object lifted to y = 5.
    Object* q = New(Object::kTypeReflector);
    Quaternion r;
    r.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    q->GetTransform().SetRotation(r, Transform::kSpaceGlobal);
    q->GetTransform().SetTranslation(Vector3(0, 5, 0), Transform::kSpaceGlobal);
    q->Update(true);
    // The turn itself is checked first, so a failure here points to the rotation and not to the
    // plane derived from it.
    ExpectNear(Vector3(0, 1, 0), q->GetTransform().GetZAxis(Transform::kSpaceGlobal), 1e-6f, "z axis");
    // The normal is the object's Z axis reversed, here (0, -1, 0). With the distance taken as
    // normal times point plus fD, a point at y = 5 gives -5 + 5 = 0 and the origin gives 5, which
    // is positive.
    const Plane oPlane = Reflector(q)->GetPlane();
    ExpectNear(Vector3(0, -1, 0), oPlane.oNormal, 1e-6f, "normal");
    EXPECT_NEAR(5.0f, oPlane.fD, 1e-5f);
    EXPECT_GT(oPlane.GetDistance(Vector3(0, 0, 0)), 0.0f) << "below the surface is the reflecting side";
    // The quad lies in the plane y = 5.
    ExpectBox(Vector3(-1, 5, -1), Vector3(1, 5, 1), q->GetBoundingBox(), 1e-5f);
}

TEST_F(ObjectReflectorTest, MapsAreHeldOnceAndSharedByCopies)
{
    Object* p = New(Object::kTypeReflector);
    ObjectReflectorAttributes* o = Reflector(p);
    o->SetReflectionRenderMap(aMaps[0]);
    o->SetReflectionRenderMap(aMaps[0]);
    // One reference belongs to the fixture and one to the reflector. A setter that added a
    // reference on each call would show 3 here and keep the map alive after the part is gone.
    EXPECT_EQ(2, aMaps[0]->GetRefCount()) << "the same map twice keeps one reference";
    o->SetRefractionRenderMap(aMaps[1]);
    // 0x30 lies outside the bits a copy takes over. It is set so that a copy of the whole flag
    // word would be noticed in the target.
    o->iFlags = 0x30 | ObjectReflectorAttributes::kFlagReflectionFog;
    o->fReflectionFarClip = 300.0f;
    o->fReflectionClipOffset = 7.0f;
    o->cRefractionFogColor = GFXColor(0x10203040u);
    o->aFactors[1] = 0.25f;
    o->aValues[0] = -2.0f;

    Object* q = New(Object::kTypeReflector);
    ObjectReflectorAttributes* c = Reflector(q);
    // The target starts with bits of both kinds: 0x40 is not among the copied bits and must
    // survive, while the refraction fog bit and kFlag08 are, and must be cleared because the
    // source lacks them.
    c->iFlags = 0x40 | ObjectReflectorAttributes::kFlagRefractionFog | ObjectReflectorAttributes::kFlag08;
    EXPECT_TRUE(c->Copy(p));
    EXPECT_EQ(aMaps[0], c->GetReflectionRenderMap());
    EXPECT_EQ(aMaps[1], c->GetRefractionRenderMap());
    // Three holders now: the fixture, the source and the copy. The copy shares the map object but
    // counts its own reference, so either part can go first.
    EXPECT_EQ(3, aMaps[0]->GetRefCount());
    EXPECT_EQ(3, aMaps[1]->GetRefCount());
    EXPECT_EQ(0x40u | ObjectReflectorAttributes::kFlagReflectionFog, c->iFlags)
        << "the four bits follow the source; the others stay";
    EXPECT_FLOAT_EQ(300.0f, c->fReflectionFarClip);
    EXPECT_FLOAT_EQ(7.0f, c->fReflectionClipOffset);
    EXPECT_EQ(GFXColor(0x10203040u), c->cRefractionFogColor);
    EXPECT_FLOAT_EQ(0.25f, c->aFactors[1]);
    EXPECT_FLOAT_EQ(-2.0f, c->aValues[0]);

    // Null clears; destruction releases.
    c->SetRefractionRenderMap(nullptr);
    EXPECT_EQ(2, aMaps[1]->GetRefCount());
    // Destroying the part alone, with its object still alive, must already drop the copy's hold on
    // "Mirror", taking the count from 3 to 2.
    q->DestroyAttributes(Object::kTypeReflector);
    EXPECT_EQ(2, aMaps[0]->GetRefCount());
}

TEST_F(ObjectReflectorTest, SearchesListTheRenderMapsOnly)
{
    Object* p = New(Object::kTypeReflector);
    Reflector(p)->SetReflectionRenderMap(aMaps[0]);
    Reflector(p)->SetRefractionRenderMap(aMaps[1]);
    // Only one of the two maps is marked as modified, so the modified-only case can tell them
    // apart.
    aMaps[1]->SetModified(true);
    struct Case
    {
        Resource::Type eFilter;
        bool bModifiedOnly;
        // The names the filter selects before maps already in the list are left out.
        std::vector<std::string> aNames;
    };
    const Case aCases[] = {
        {Resource::kTypeRenderMap, false, {"Mirror", "Below"}},
        {Resource::kTypeAll, false, {"Mirror", "Below"}},
        {Resource::kTypeAll, true, {"Below"}},
        {Resource::kTypeTexture, false, {}},
    };
    for (const Case& c : aCases)
    {
        Array<ResourceRef> a;
        // The list starts with one entry, so the results are read from index 1 and a second
        // "Below" would show up there.
        a.Add(ResourceRef{Resource::kTypeRenderMap, String("Below")});
        const bool bAdded = Reflector(p)->SearchReferencedResources(c.eFilter, a, c.bModifiedOnly, false);
        std::vector<std::string> aFound;
        for (uint32 i = 1; i < a.GetCount(); i++)
        {
            EXPECT_EQ(Resource::kTypeRenderMap, a[i].eType);
            aFound.push_back(a[i].sName.GetBuffer());
        }
        // "Below" was listed already: it is not added twice.
        std::vector<std::string> aExpected;
        for (const std::string& s : c.aNames)
            if (s != "Below") aExpected.push_back(s);
        EXPECT_EQ(aExpected, aFound) << c.eFilter << " " << c.bModifiedOnly;
        // The result says whether the list grew, not whether something matched. In the
        // modified-only case "Below" matches but is listed already, so the answer is false.
        EXPECT_EQ(!aExpected.empty(), bAdded) << c.eFilter << " " << c.bModifiedOnly;
    }
    aMaps[1]->SetModified(false);
}

// The section of a record version, written field by field.
struct ReflectorFields
{
    float fReflectionFar = 1000.0f, fRefractionFar = 1000.0f;
    uint32_t aColors[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    float aDensities[2] = {0, 0};
    std::string sReflection, sRefraction;
    uint32_t iFlags = 0;
    float aHeights[2] = {0, 0};

    // Fields were added in the middle as well as at the end: version 28 brings the second name,
    // version 32 puts the second distance, colours and densities before both names, and version 34
    // appends flags and heights. The order of these steps is the layout.
    std::string Bytes(unsigned v) const
    {
        std::string s = F32(fReflectionFar);
        if (v >= 32)
        {
            s += F32(fRefractionFar);
            for (uint32_t c : aColors) s += U32(c);
            s += F32(aDensities[0]) + F32(aDensities[1]);
        }
        s += Str(sReflection);
        if (v >= 28) s += Str(sRefraction);
        if (v >= 34) s += U32(iFlags) + F32(aHeights[0]) + F32(aHeights[1]);
        return s;
    }
};

TEST_F(ObjectReflectorTest, EachRecordVersionReadsItsFields)
{
    ReflectorFields oFields;
    // The values differ from the defaults and from each other, so a field read from the wrong
    // place or skipped in a version gives a visible mismatch.
    oFields.fReflectionFar = 250.0f;
    oFields.fRefractionFar = 80.0f;
    oFields.aColors[0] = 0x11223344;
    oFields.aColors[3] = 0x55667788;
    oFields.aDensities[1] = 0.5f;
    oFields.sReflection = "Mirror";
    oFields.sRefraction = "Below";
    oFields.iFlags = 0x0B;
    oFields.aHeights[0] = -3.0f;
    struct Case
    {
        unsigned iVersion;
        bool bRefractionMap, bColors, bFlags;
    };
    // Versions 27, 31 and 33 each lie just below a change of layout, at 28, 32 and 34, and 49
    // carries all fields. A wrong comparison at one of these limits makes a case fail.
    const Case aCases[] = {
        {27, false, false, false}, {31, true, false, false}, {33, true, true, false}, {49, true, true, true}};
    for (const Case& c : aCases)
    {
        Object* p = New(Object::kTypeReflector);
        ObjectReflectorAttributes* o = Reflector(p);
        uint32_t iLeft = 0;
        ASSERT_TRUE(LoadSection(*o, oFields.Bytes(c.iVersion), (uint8)c.iVersion, &iLeft)) << c.iVersion;
        // The remainder must be the same for every version; reading one field too many or too few
        // for a version would change it.
        EXPECT_EQ(4u, iLeft) << c.iVersion;
        EXPECT_EQ(aMaps[0], o->GetReflectionRenderMap()) << c.iVersion;
        EXPECT_EQ(c.bRefractionMap ? aMaps[1] : nullptr, o->GetRefractionRenderMap()) << c.iVersion;
        EXPECT_FLOAT_EQ(250.0f, o->fReflectionFarClip) << c.iVersion;
        // Versions before 32 store one distance, which then serves both maps: 250 for the
        // refraction too. From 32 on the refraction has its own, 80.
        EXPECT_FLOAT_EQ(c.bColors ? 80.0f : 250.0f, o->fRefractionFarClip) << c.iVersion;
        EXPECT_EQ(c.bColors ? 0x11223344u : 0xFFu, o->cReflectionClearColor.iRGBA) << c.iVersion;
        EXPECT_EQ(0xFFu, o->cRefractionClearColor.iRGBA) << c.iVersion;
        EXPECT_EQ(c.bColors ? 0x55667788u : 0xFFu, o->cRefractionFogColor.iRGBA) << c.iVersion;
        EXPECT_FLOAT_EQ(c.bColors ? 0.5f : 0.0f, o->fRefractionFogDensity) << c.iVersion;
        EXPECT_EQ(c.bFlags ? 0x0Bu : 0u, o->iFlags) << c.iVersion;
        EXPECT_FLOAT_EQ(c.bFlags ? -3.0f : 0.0f, o->fReflectionFogHeight) << c.iVersion;
        // Never in files.
        EXPECT_FLOAT_EQ(1000.0f, o->fReflectionClipOffset) << c.iVersion;
        EXPECT_FLOAT_EQ(1000.0f, o->fFourthDistance) << c.iVersion;
        if (c.iVersion == 49)
        {
            // Saving writes the version 49 layout, so only a section read in that version can come
            // back with the same bytes.
            EXPECT_EQ(Section(oFields.Bytes(49)), SavedSection(*o)) << "saved byte for byte";
        }
    }
}

TEST_F(ObjectReflectorTest, MissingMapsAreReportedAndLeaveTheMapThere)
{
    GameLog oLog;
    Object* p = New(Object::kTypeReflector);
    ObjectReflectorAttributes* o = Reflector(p);
    o->SetReflectionRenderMap(aMaps[0]);
    o->SetRefractionRenderMap(aMaps[1]);
    ReflectorFields oFields;
    oFields.sReflection = "Nowhere";
    // A name that cannot be found does not fail the load: it is logged as a warning and the rest
    // of the section still counts.
    ASSERT_TRUE(LoadSection(*o, oFields.Bytes(49), 49));
    EXPECT_EQ(1, oLog.Count("W3 Could not load render map : 'Nowhere'"));
    EXPECT_EQ(aMaps[0], o->GetReflectionRenderMap());
    EXPECT_EQ(aMaps[1], o->GetRefractionRenderMap()) << "an empty name leaves the map";
    EXPECT_EQ(2, aMaps[0]->GetRefCount());
    EXPECT_EQ(2, aMaps[1]->GetRefCount());

    // A section cut inside its fields changes nothing.
    oLog.Clear();
    // This name exists and the distance is new, so if either were applied before the section
    // proved complete, the checks below would see "Below" or 5.
    oFields.sReflection = "Below";
    oFields.fReflectionFar = 5.0f;
    const std::string sWhole = oFields.Bytes(49);
    // Two bytes less cut into the last height, so all fields before it can still be read. The part
    // therefore has to read everything before it changes anything.
    EXPECT_FALSE(LoadSection(*o, sWhole.substr(0, sWhole.size() - 2), 49));
    EXPECT_EQ(1, oLog.Count("E3 The reflector section ends before its fields"));
    EXPECT_EQ(aMaps[0], o->GetReflectionRenderMap());
    EXPECT_FLOAT_EQ(1000.0f, o->fReflectionFarClip);
}

TEST_F(ObjectReflectorTest, RecordsRoundTrip)
{
    ReflectorFields oFields;
    oFields.fReflectionFar = 400.0f;
    oFields.sReflection = "Mirror";
    oFields.iFlags = 0x05;
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeReflector;
    oRecord.aSections = {oFields.Bytes(49)};
    const std::string sBytes = oRecord.Bytes();
    // The object starts without a reflector part; loading the record has to create it.
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, sBytes));
    ASSERT_NE(nullptr, Reflector(p));
    EXPECT_EQ(aMaps[0], Reflector(p)->GetReflectionRenderMap());
    EXPECT_EQ(sBytes, oFiles.Save(*p));
}

} // namespace
