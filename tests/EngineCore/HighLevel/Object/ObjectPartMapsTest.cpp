// The maps that projector and reflector parts hold, as real resources: the
// shipped pack's "Checker" texture and "Intro" movie, and a texture clip,
// a render map sized to the frame buffer of the offscreen context and a pixel
// map made here. Each part holds one reference on its map; copies share it.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/OffscreenDevice.h"
#include "support/ShippedPack.h"

#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Follows the reference counts of real maps through projector and reflector parts. The suite
// builds one pack in a temporary folder, and SetUp mounts it for each test, then fetches or makes
// five maps on which the fixture keeps its own references. The tests set, copy and destroy parts
// and compare each count with the one taken beforehand, since the fixture's references are part of
// it. TearDown goes the other way round: objects, then maps, then the device.
class ObjectPartMapsTest : public QelTest::OffscreenDeviceTest
{
protected:
    // One pack for the suite: building it is the slow part.
    static void SetUpTestSuite()
    {
        pFolder = new QelTest::TempTree;
        // The result is only stored here; SetUp asserts it, so a failed build is reported by each
        // test together with the tool's log.
        bBuilt = QelTest::BuildShippedPack(pFolder->Path());
    }
    static void TearDownTestSuite()
    {
        delete pFolder;
        pFolder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bBuilt) << pFolder->Read("contenttool.log");
        OffscreenDeviceTest::SetUp();
        // A fatal assertion returns only from the function it stands in. Without this check the
        // code below would go on with a device or kernel that the base class failed to set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QelTest::MountShippedPack(pFolder->Path()));
        ResourceFactory* pFactory = pKernel->GetResourceFactory();
        // The reference that comes with the lookup belongs to the fixture and is given back in
        // TearDown.
        pChecker = static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, String("Checker")));
        pIntro = static_cast<MOVMovie*>(pFactory->GetResource(Resource::kTypeMovie, String("Intro")));
        ASSERT_NE(nullptr, pChecker);
        ASSERT_NE(nullptr, pIntro);
        ASSERT_TRUE(GFXTextureClip::Create(&pClip));
        pClip->SetName(String("Flicker"));
        // The clip now refers to the texture, which is why the clip's row in the projector test
        // also lists "Checker".
        ASSERT_TRUE(pClip->AddTexture(pChecker));
        ASSERT_TRUE(GFXRenderMap::Create(&pRenderMap));
        pRenderMap->SetName(String("Mirror"));
        ASSERT_TRUE(pRenderMap->AdjustSizeToFrameBuffer(64, 64));
        // The map has a texture of its own from here on. The reflector test relies on that when it
        // expects no texture in the list.
        ASSERT_NE(nullptr, pRenderMap->GetColorTexture());
        ASSERT_TRUE(GFXPixelMap::Create(&pPixelMap));
        pPixelMap->SetName(String("Canvas"));
    }
    void TearDown() override
    {
        // Objects go first because their parts still hold references on the maps released next.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        // A pointer is still null when SetUp stopped early, hence the check before each release.
        for (Resource* p : std::initializer_list<Resource*>{pChecker, pIntro, pClip, pRenderMap, pPixelMap})
            if (p) p->Release();
        OffscreenDeviceTest::TearDown();
    }

    // The list takes over the reference from CreateObject. A test that releases an object itself
    // must also take it off the list, or TearDown would release it a second time.
    Object* New(uint32 iType)
    {
        Object* p = pKernel->GetObjectFactory()->CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        return p;
    }
    static ObjectProjectorAttributes* Projector(const Object* p)
    {
        return static_cast<ObjectProjectorAttributes*>(p->GetAttributes(Object::kTypeProjector));
    }
    static ObjectReflectorAttributes* Reflector(const Object* p)
    {
        return static_cast<ObjectReflectorAttributes*>(p->GetAttributes(Object::kTypeReflector));
    }

    static QelTest::TempTree* pFolder;
    static bool bBuilt;
    GFXTexture* pChecker = nullptr;
    MOVMovie* pIntro = nullptr;
    GFXTextureClip* pClip = nullptr;
    GFXRenderMap* pRenderMap = nullptr;
    GFXPixelMap* pPixelMap = nullptr;
    std::vector<Object*> aOwned;
};

QelTest::TempTree* ObjectPartMapsTest::pFolder = nullptr;
bool ObjectPartMapsTest::bBuilt = false;

// Turns the references into pairs that can be compared and printed. The order is kept, so the
// expectations cover it as well.
std::vector<std::pair<unsigned, std::string>> List(const Array<ResourceRef>& a)
{
    std::vector<std::pair<unsigned, std::string>> v;
    for (uint32 i = 0; i < a.GetCount(); i++) v.push_back({(unsigned)a[i].eType, a[i].sName.GetBuffer()});
    return v;
}

TEST_F(ObjectPartMapsTest, ProjectorsHoldOneReferenceOnEachKindOfMap)
{
    using P = ObjectProjectorAttributes;
    struct Case
    {
        const char* pWhat;
        Resource* pMap;
        GFXMaterial::TextureMapType eKind;
        unsigned iType;
        // The setters take different pointer types. Each row's function casts the resource back to
        // the type of that row's map, so one loop can drive them all.
        std::function<void(P&, Resource*)> fSet;
        // What the map itself references.
        std::vector<std::pair<unsigned, std::string>> aOwn;
    };
    const std::vector<Case> aCases = {
        {"texture", pChecker, GFXMaterial::kTextureMapTypeTexture, 1,
         [](P& o, Resource* p) { o.SetMapAsTexture(static_cast<GFXTexture*>(p)); }, {}},
        {"texture clip", pClip, GFXMaterial::kTextureMapTypeTextureClip, 17,
         [](P& o, Resource* p) { o.SetMapAsTextureClip(static_cast<GFXTextureClip*>(p)); }, {{1, "Checker"}}},
        {"render map", pRenderMap, GFXMaterial::kTextureMapTypeRenderMap, 22,
         [](P& o, Resource* p) { o.SetMapAsRenderMap(static_cast<GFXRenderMap*>(p)); }, {}},
        {"movie", pIntro, GFXMaterial::kTextureMapTypeMovie, 16,
         [](P& o, Resource* p) { o.SetMapAsMovie(static_cast<MOVMovie*>(p)); }, {}},
        {"pixel map", pPixelMap, GFXMaterial::kTextureMapTypePixelMap, 24,
         [](P& o, Resource* p) { o.SetMapAsPixelMap(static_cast<GFXPixelMap*>(p)); }, {}},
    };
    for (const Case& c : aCases)
    {
        // Already counts the fixture's reference and, for the texture, the clip's. Only
        // differences from this number mean anything.
        const int32 iBefore = c.pMap->GetRefCount();
        Object* p = New(Object::kTypeProjector);
        P& o = *Projector(p);
        c.fSet(o, c.pMap);
        c.fSet(o, c.pMap);
        EXPECT_EQ(iBefore + 1, c.pMap->GetRefCount()) << c.pWhat << ": the same map twice keeps one";
        EXPECT_EQ(c.eKind, o.GetMapType()) << c.pWhat;
        EXPECT_EQ(c.pMap, o.GetMap()) << c.pWhat;

        Array<ResourceRef> a;
        EXPECT_TRUE(o.SearchReferencedResources(Resource::kTypeAll, a, false, false)) << c.pWhat;
        // The part's own map comes first, then what that map refers to: for the clip, 17 "Flicker"
        // followed by 1 "Checker".
        std::vector<std::pair<unsigned, std::string>> aExpected = {{c.iType, c.pMap->GetName().GetBuffer()}};
        aExpected.insert(aExpected.end(), c.aOwn.begin(), c.aOwn.end());
        EXPECT_EQ(aExpected, List(a)) << c.pWhat;
        // Textures only: the map when it is one, and the map's own.
        Array<ResourceRef> b;
        o.SearchReferencedResources(Resource::kTypeTexture, b, false, false);
        std::vector<std::pair<unsigned, std::string>> aTextures;
        // For the clip this leaves just "Checker": the search by type looks through the clip
        // although the clip itself does not match.
        for (const auto& x : aExpected)
            if (x.first == Resource::kTypeTexture) aTextures.push_back(x);
        EXPECT_EQ(aTextures, List(b)) << c.pWhat;

        // Copies share the map; destruction releases it.
        Object* q = New(0);
        q->Copy(*p, false);
        ASSERT_NE(nullptr, Projector(q)) << c.pWhat;
        EXPECT_EQ(c.pMap, Projector(q)->GetMap()) << c.pWhat;
        EXPECT_EQ(c.eKind, Projector(q)->GetMapType()) << c.pWhat;
        EXPECT_EQ(iBefore + 2, c.pMap->GetRefCount()) << c.pWhat;
        // Only the copy loses its part, so the count falls from two above the start to one.
        q->DestroyAttributes(Object::kTypeProjector);
        EXPECT_EQ(iBefore + 1, c.pMap->GetRefCount()) << c.pWhat;

        // A null map of any kind clears the kind.
        o.SetMapAsTexture(nullptr);
        EXPECT_EQ(GFXMaterial::kTextureMapTypeNone, o.GetMapType()) << c.pWhat;
        EXPECT_EQ(nullptr, o.GetMap()) << c.pWhat;
        EXPECT_EQ(iBefore, c.pMap->GetRefCount()) << c.pWhat;
        Array<ResourceRef> d;
        EXPECT_FALSE(o.SearchReferencedResources(Resource::kTypeAll, d, false, false)) << c.pWhat;

        // The part was just emptied. It needs a map again for its destruction to have something to
        // release.
        c.fSet(o, c.pMap);
        p->DestroyAttributes(Object::kTypeProjector);
        EXPECT_EQ(iBefore, c.pMap->GetRefCount()) << c.pWhat << ": destruction releases";
    }
}

TEST_F(ObjectPartMapsTest, ARecordWithAPackTextureRoundTrips)
{
    using namespace QelTest::Records;
    // After the flags, five numbers and the colour come blend mode 2, map kind 1, the map's name
    // and clip mask 5.
    const std::string sSection = U32(0) + F32(0.1f) + F32(50.0f) + F32(1.0f) + F32(0.5235988f) + F32(2.0f) +
                                 U32(0x7F7F7FFF) + U8(2) + U8(1) + Str("Checker") + U16(5);
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeProjector;
    oRecord.aSections = {sSection};
    const std::string sBytes = oRecord.Bytes();

    RecordFiles oFiles;
    // Taken before loading, because the load finds the texture by name and adds the part's
    // reference.
    const int32 iBefore = pChecker->GetRefCount();
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, sBytes));
    ASSERT_NE(nullptr, Projector(p));
    EXPECT_EQ(pChecker, Projector(p)->GetMap()) << "the pack's texture, shared";
    EXPECT_EQ(iBefore + 1, pChecker->GetRefCount());
    EXPECT_EQ(5, Projector(p)->GetClipMask());
    EXPECT_EQ(sBytes, oFiles.Save(*p));
}

TEST_F(ObjectPartMapsTest, ReflectorsShareARealRenderMap)
{
    const int32 iBefore = pRenderMap->GetRefCount();
    Object* p = New(Object::kTypeReflector);
    Reflector(p)->SetReflectionRenderMap(pRenderMap);
    Reflector(p)->SetRefractionRenderMap(pRenderMap);
    EXPECT_EQ(iBefore + 2, pRenderMap->GetRefCount()) << "one reference for each use";
    Reflector(p)->SetReflectionRenderMap(pRenderMap);
    EXPECT_EQ(iBefore + 2, pRenderMap->GetRefCount());
    Object* q = New(0);
    q->Copy(*p, false);
    // The copy takes a reference for each of its two uses, so 2 becomes 4.
    EXPECT_EQ(iBefore + 4, pRenderMap->GetRefCount());
    Array<ResourceRef> a;
    EXPECT_TRUE(Reflector(q)->SearchReferencedResources(Resource::kTypeAll, a, false, false));
    // One map in both roles is listed once, although it is referenced twice.
    EXPECT_EQ((std::vector<std::pair<unsigned, std::string>>{{22, "Mirror"}}), List(a));
    Array<ResourceRef> b;
    EXPECT_FALSE(Reflector(q)->SearchReferencedResources(Resource::kTypeTexture, b, false, false))
        << "the map's own texture is not listed";
    // Released here and not in TearDown, so that the final count can be checked. The copy was
    // added last, so each pop_back drops the object just released; the order of the two pairs
    // matters.
    q->Release();
    aOwned.pop_back();
    p->Release();
    aOwned.pop_back();
    EXPECT_EQ(iBefore, pRenderMap->GetRefCount());
}

} // namespace
