// The scene's queries over real objects of the object factory: counts by
// kind and state, searches by sphere, object, segment and frustum, the ray
// cast against generated shape meshes, edition names and numbered names (in
// the editor's mode, where objects carry edition data), the resources and
// models a scene uses with their name filters, and the scene's bounding
// sphere.
#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::SceneSupport::SceneTest;

namespace
{

class SceneQueriesTest : public SceneTest
{
protected:
    void WarmUp() override
    {
        // The first mesh, material and texture make the factory's lasting
        // tables.
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        for (Resource::Type e : {Resource::kTypeMesh, Resource::kTypeMaterial, Resource::kTypeTexture})
        {
            Resource* p = pFactory->CreatePersistantResource(e, String("warm"));
            pFactory->RemovePersistantResource(p);
            p->Release();
        }
        NewShape(Vector3(1, 1, 1), Vector3(0, 0, 0))->Release();
    }
    void TearDown() override
    {
        if (pScene) pScene->Clear();
        for (Resource* p : aResources)
        {
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        SceneTest::TearDown();
    }

    // A shape object at the position whose mesh is a box of that size round
    // the object's origin; the caller holds the factory's reference.
    static Object* NewShape(const Vector3& oSize, const Vector3& oAt)
    {
        Object* p = NewObject(Object::kTypeShape, oAt);
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), oSize, Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        auto* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(pShape->CreateMeshInstance(pMesh));
        pMesh->Release();
        p->InvalidateBoundingVolumes(false);
        p->Update(true);
        p->UpdateBoundingVolumes();
        return p;
    }
    Object* AddShape(const Vector3& oSize, const Vector3& oAt)
    {
        Object* p = NewShape(oSize, oAt);
        EXPECT_TRUE(pScene->AddObject(p, true));
        p->Release();
        return p;
    }
    // A texture listed by the resource factory under the name.
    GFXTexture* NewTexture(const char* pName)
    {
        Resource* p = Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(Resource::kTypeTexture,
                                                                                           String(pName));
        EXPECT_NE(nullptr, p);
        aResources.push_back(p);
        return static_cast<GFXTexture*>(p);
    }
    static std::vector<std::string> Names(const Array<ResourceRef>& a)
    {
        std::vector<std::string> v;
        for (uint32 i = 0; i < a.GetCount(); i++) v.push_back(a[i].sName.GetBuffer());
        return v;
    }
    static std::vector<uint32> IDs(const Array<Object*>& a)
    {
        std::vector<uint32> v;
        for (uint32 i = 0; i < a.GetCount(); i++) v.push_back(a[i]->GetID());
        return v;
    }

    std::vector<Resource*> aResources;
};

TEST_F(SceneQueriesTest, CountsByKindAndState)
{
    Object* pPlain = AddObject(0);
    AddObject(Object::kTypeCamera);
    Object* pTemporary = AddObject(Object::kTypeShape);
    pTemporary->AddFlags(Object::kFlagTemporary);
    // A runtime identifier counts as temporary.
    Object* pRuntime = NewObject(0, Vector3(), Object::kRuntimeIDFlag | 7);
    ASSERT_TRUE(pScene->AddObject(pRuntime, false));
    pRuntime->Release();
    Object* pGroup = pScene->CreateObject(Object::kTypeGroup);
    Object* pChild = NewObject(Object::kTypeShape);
    pGroup->GetGroupAttributes()->AddSubObject(pChild, true, 0);
    pChild->Release();
    (void)pPlain;

    struct Case
    {
        uint32 iMask;
        uint32 iAll, iTemporary, iInGroup, iSaveable;
    };
    const Case aCases[] = {
        {Object::kTypeAll, 6, 2, 1, 3},
        // Objects without attributes: the plain and the runtime one.
        {0, 2, 1, 0, 1},
        {Object::kTypeShape, 2, 1, 1, 0},
        {Object::kTypeShape | Object::kTypeCamera, 3, 1, 1, 1},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.iMask);
        EXPECT_EQ(c.iAll, pScene->SearchObjectCount(c.iMask));
        EXPECT_EQ(c.iTemporary, pScene->SearchTemporaryObjectCount(c.iMask));
        EXPECT_EQ(c.iInGroup, pScene->SearchInGroupObjectCount(c.iMask));
        EXPECT_EQ(c.iSaveable, pScene->SearchSaveableObjectCount(c.iMask));
    }
}

TEST_F(SceneQueriesTest, SearchesBySphereObjectSegmentAndFrustum)
{
    // Meshes of a 2-unit segment along x: bounding radius 1.
    Object* a = AddShape(Vector3(2, 0, 0), Vector3(0, 0, 0));
    Object* b = AddShape(Vector3(2, 0, 0), Vector3(3, 0, 0));
    Object* d = AddObject(0, Vector3(0, 0, 40));
    Object* c = AddCamera(Vector3(0, 0, 10));

    Array<Object*> aOut;
    EXPECT_TRUE(pScene->SearchAllObjects(Object::kTypeShape, aOut));
    EXPECT_TRUE(pScene->SearchAllObjects(0, aOut));
    EXPECT_EQ((std::vector<uint32>{a->GetID(), b->GetID(), d->GetID()}), IDs(aOut));
    EXPECT_FALSE(pScene->SearchAllObjects(Object::kTypeLight, aOut));

    struct Case
    {
        Sphere oSphere;
        std::vector<Object*> aExpected;
    };
    const Case aCases[] = {
        // Exactly touching b is apart; a little larger meets it.
        {Sphere(Vector3(1, 0, 0), 1.0f), {a}},
        {Sphere(Vector3(1, 0, 0), 1.01f), {a, b}},
        {Sphere(Vector3(0, 0, 5), 1.0f), {}},
    };
    for (const Case& k : aCases)
    {
        aOut.RemoveAll();
        EXPECT_EQ(!k.aExpected.empty(), pScene->SearchCollidingObjects(Object::kTypeShape, k.oSphere, aOut));
        std::vector<uint32> aWanted;
        for (Object* p : k.aExpected) aWanted.push_back(p->GetID());
        EXPECT_EQ(aWanted, IDs(aOut)) << k.oSphere.fRadius;
    }

    // The object's own sphere finds the object itself when the mask takes it.
    aOut.RemoveAll();
    EXPECT_TRUE(pScene->SearchCollidingObjects(Object::kTypeAll, a, aOut));
    EXPECT_EQ((std::vector<uint32>{a->GetID()}), IDs(aOut));
    aOut.RemoveAll();
    EXPECT_FALSE(pScene->SearchCollidingObjects(Object::kTypeCamera, a, aOut));

    // A segment along x through both, and one that stops short of b; the
    // list is appended to.
    aOut.RemoveAll();
    EXPECT_TRUE(pScene->SearchCollidingObjects(Object::kTypeShape, Ray3(Vector3(-5, 0, 0), Vector3(1, 0, 0), 10.0f), aOut));
    EXPECT_TRUE(pScene->SearchCollidingObjects(Object::kTypeShape, Ray3(Vector3(-5, 0, 0), Vector3(1, 0, 0), 6.0f), aOut));
    EXPECT_EQ((std::vector<uint32>{a->GetID(), b->GetID(), a->GetID()}), IDs(aOut));

    // The camera at z = 10 looks down -z: a and b are in its frustum, d is
    // behind it. Turned round it sees only d; with no object of the mask
    // inside, the answer is still true.
    auto* pLens = static_cast<ObjectCameraAttributes*>(c->GetAttributes(Object::kTypeCamera));
    aOut.RemoveAll();
    EXPECT_TRUE(pScene->SearchAllObjectsInFrustum(Object::kTypeShape, pLens->GetFrustum(), aOut));
    EXPECT_EQ((std::vector<uint32>{a->GetID(), b->GetID()}), IDs(aOut));
    Quaternion qBack;
    qBack.SetAxisAngle(Vector3(0, 1, 0), 3.14159265f);
    c->GetTransform().SetRotation(qBack, Transform::kSpaceGlobal);
    c->Update(true);
    pLens->ComputeMatrices(1.0f, 0.0f);
    aOut.RemoveAll();
    EXPECT_TRUE(pScene->SearchAllObjectsInFrustum(Object::kTypeShape, pLens->GetFrustum(), aOut));
    EXPECT_EQ(0u, aOut.GetCount());
    EXPECT_TRUE(pScene->SearchAllObjectsInFrustum(0, pLens->GetFrustum(), aOut));
    EXPECT_EQ((std::vector<uint32>{d->GetID()}), IDs(aOut));
    EXPECT_FALSE(pScene->SearchAllObjectsInFrustum(Object::kTypeLight, pLens->GetFrustum(), aOut));
}

TEST_F(SceneQueriesTest, LaunchRayFindsTheNearestMeshAndAlwaysAnswersUp)
{
    // Two 2-unit boxes along +x at 5 and 10, and a meshless object between.
    Object* pNear = AddShape(Vector3(2, 2, 2), Vector3(5, 0, 0));
    AddShape(Vector3(2, 2, 2), Vector3(10, 0, 0));
    AddObject(0, Vector3(2, 0, 0));

    Object* pHit = nullptr;
    Vector3 oPoint, oNormal(9, 9, 9);
    ASSERT_TRUE(pScene->LaunchRay(Object::kTypeAll, Ray3(Vector3(0, 0.5f, 0), Vector3(1, 0, 0), 20.0f), pHit, &oPoint,
                                  &oNormal));
    EXPECT_EQ(pNear, pHit);
    EXPECT_NEAR(4.0f, oPoint.x, 1e-4f);
    EXPECT_NEAR(0.5f, oPoint.y, 1e-6f);
    EXPECT_EQ(Vector3(0, 1, 0), oNormal) << "the normal is (0, 1, 0) whatever face was hit";
    // Without the optional outputs.
    ASSERT_TRUE(pScene->LaunchRay(Object::kTypeShape, Ray3(Vector3(20, 0, 0), Vector3(-1, 0, 0), 20.0f), pHit, nullptr,
                                  nullptr));
    EXPECT_NE(pNear, pHit);

    // Short of the first face, beside every mesh, or of a mask without shapes.
    const Ray3 aMisses[] = {Ray3(Vector3(0, 0, 0), Vector3(1, 0, 0), 3.9f),
                            Ray3(Vector3(0, 5, 0), Vector3(1, 0, 0), 20.0f)};
    for (const Ray3& oRay : aMisses)
    {
        pHit = pNear;
        EXPECT_FALSE(pScene->LaunchRay(Object::kTypeAll, oRay, pHit, &oPoint, &oNormal));
        EXPECT_EQ(nullptr, pHit);
    }
    EXPECT_FALSE(pScene->LaunchRay(0, Ray3(Vector3(0, 0, 0), Vector3(1, 0, 0), 20.0f), pHit, nullptr, nullptr));
}

TEST_F(SceneQueriesTest, BoundingSphereMergesRoundTheMeanCentre)
{
    // Meshes of a 2-unit segment along x: bounding radius 1.
    AddShape(Vector3(2, 0, 0), Vector3(0, 0, 0));
    AddShape(Vector3(2, 0, 0), Vector3(10, 0, 0));
    AddCamera(Vector3(0, 50, 0));

    const Sphere o = pScene->ComputeBoundingSphere(Object::kTypeAll, true);
    EXPECT_NEAR(5.0f, o.oCenter.x, 1e-5f);
    EXPECT_NEAR(0.0f, o.oCenter.y, 1e-5f);
    EXPECT_NEAR(6.0f, o.fRadius, 1e-5f);
    // With the camera its sphere takes part: y reaches 50 + sqrt(0.75).
    const Sphere w = pScene->ComputeBoundingSphere(Object::kTypeAll, false);
    EXPECT_GT(w.fRadius, 25.0f);
    // No object of the mask: the origin, radius 0.
    const Sphere n = pScene->ComputeBoundingSphere(Object::kTypeLight, false);
    EXPECT_EQ(Vector3(0, 0, 0), n.oCenter);
    EXPECT_EQ(0.0f, n.fRadius);
}

TEST_F(SceneQueriesTest, ResourcesOfTheSceneAndTheirNameFilters)
{
    // The background and sky-box textures, taken -X, +X, -Y, +Y, -Z, +Z.
    pScene->SetBackgroundTexture(NewTexture("b2"));
    pScene->SetSkyBoxTexture(Scene::kSkyBoxPositiveX, NewTexture("a1"));
    pScene->SetSkyBoxTexture(Scene::kSkyBoxNegativeX, NewTexture("B1"));
    pScene->SetSkyBoxTexture(Scene::kSkyBoxNegativeZ, NewTexture("A2"));
    AddShape(Vector3(1, 1, 1), Vector3(0, 0, 0));

    Array<ResourceRef> a;
    ASSERT_TRUE(pScene->SearchReferencedResources(Object::kTypeAll, Resource::kTypeTexture, a, false, true, true));
    EXPECT_EQ((std::vector<std::string>{"b2", "B1", "a1", "A2"}), Names(a));
    // Found again, nothing is added twice.
    EXPECT_FALSE(pScene->SearchReferencedResources(Object::kTypeAll, Resource::kTypeTexture, a, false, true, true));
    EXPECT_EQ(4u, a.GetCount());
    // Other types leave the textures out; modified-only keeps only a1.
    a.RemoveAll();
    EXPECT_FALSE(pScene->SearchReferencedResources(Object::kTypeAll, Resource::kTypeSound, a, false, true, true));
    aResources[1]->SetModified(true);
    EXPECT_TRUE(pScene->SearchReferencedResources(0, Resource::kTypeAll, a, true, true, true));
    EXPECT_EQ((std::vector<std::string>{"a1"}), Names(a));

    struct Case
    {
        bool bBeginsWith;
        const char* pText;
        bool bCaseSensitive;
        std::vector<std::string> aKept;
    };
    const Case aCases[] = {
        {true, "a", false, {"a1", "A2"}},
        {true, "a", true, {"a1"}},
        {false, "1", true, {"B1", "a1"}},
        {false, "B", false, {"b2", "B1"}},
    };
    for (const Case& c : aCases)
    {
        a.RemoveAll();
        const bool b = c.bBeginsWith ? pScene->SearchReferencedResourcesWitchNameBeginsWith(
                                           0, Resource::kTypeTexture, String(c.pText), a, c.bCaseSensitive)
                                     : pScene->SearchReferencedResourcesWitchNameContains(
                                           0, Resource::kTypeTexture, String(c.pText), a, c.bCaseSensitive);
        EXPECT_TRUE(b);
        EXPECT_EQ(c.aKept, Names(a)) << c.pText;
    }
    // An empty text filters nothing and answers false.
    a.RemoveAll();
    EXPECT_FALSE(pScene->SearchReferencedResourcesWitchNameContains(0, Resource::kTypeTexture, String(), a, true));
    EXPECT_EQ(4u, a.GetCount());
}

TEST_F(SceneQueriesTest, ObjectModelsOfTheSceneAndTheirNameFilters)
{
    ObjectModel* pCrate = NewModel("Crate", 0);
    ObjectModel* pBarrel = NewModel("barrel", Object::kTypeShape);
    pScene->CreateObject(pCrate);
    pScene->CreateObject(pCrate);
    pScene->CreateObject(pBarrel);
    AddObject(0);

    Array<ObjectModel*> a;
    ASSERT_TRUE(pScene->SearchReferencedObjectModels(Object::kTypeAll, a, false));
    ASSERT_EQ(2u, a.GetCount()) << "each model once";
    EXPECT_EQ(pCrate, a[0]);
    EXPECT_EQ(pBarrel, a[1]);
    a.RemoveAll();
    EXPECT_FALSE(pScene->SearchReferencedObjectModels(Object::kTypeAll, a, true)) << "the terrain's only: none";
    EXPECT_TRUE(pScene->SearchReferencedObjectModels(Object::kTypeShape, a, false));
    ASSERT_EQ(1u, a.GetCount());
    EXPECT_EQ(pBarrel, a[0]);

    a.RemoveAll();
    EXPECT_TRUE(pScene->SearchReferencedObjectModelsWitchNameBeginsWith(Object::kTypeAll, String("cr"), a, false));
    ASSERT_EQ(1u, a.GetCount());
    EXPECT_EQ(pCrate, a[0]);
    a.RemoveAll();
    EXPECT_TRUE(pScene->SearchReferencedObjectModelsWitchNameContains(Object::kTypeAll, String("R"), a, true));
    EXPECT_EQ(0u, a.GetCount()) << "no model name holds a capital R";

    pScene->Clear();
    pCrate->Release();
    pBarrel->Release();
}

// Edition names exist only in the editor's mode.
class SceneNamesTest : public SceneQueriesTest
{
protected:
    Kernel::Mode KernelMode() const override { return Kernel::kModeEditor; }

    Object* AddNamed(const char* pName, uint32 iType = 0)
    {
        Object* p = AddObject(iType);
        EXPECT_NE(nullptr, p->GetEditionData());
        p->GetEditionData()->SetName(String(pName));
        return p;
    }
};

TEST_F(SceneNamesTest, NumberedNamesTakeTheNextNumber)
{
    AddNamed("B");
    AddNamed("B (1)");
    AddNamed("B (7)");
    AddNamed("Bx (9)");
    AddNamed("B (x)");
    AddNamed("");

    struct Case
    {
        const char* pAsked;
        const char* pGiven;
    };
    const Case aCases[] = {
        {"B (3)", "B (8)"},
        {"B", "B (8)"},
        {"C", "C"},
        {"C (2)", "C"},
        {"", "New Object"},
        // Too short to carry a number.
        {" (", " ("},
        {"Bx", "Bx (10)"},
    };
    for (const Case& c : aCases)
        EXPECT_STREQ(c.pGiven, pScene->GenerateValidObjectName(String(c.pAsked)).GetBuffer()) << c.pAsked;
}

TEST_F(SceneNamesTest, NameSearchesAndRebuiltNames)
{
    Object* a = AddNamed("Crate");
    Object* b = AddNamed("crate big", Object::kTypeShape);
    Object* c = AddNamed("Barrel");
    AddNamed("");

    EXPECT_EQ(b, pScene->SearchObjectWithName(Object::kTypeAll, String("crate big"), false));
    EXPECT_EQ(nullptr, pScene->SearchObjectWithName(Object::kTypeAll, String("crate"), false));
    EXPECT_EQ(nullptr, pScene->SearchObjectWithName(Object::kTypeCamera, String("Crate"), false));
    EXPECT_EQ(nullptr, pScene->SearchObjectWithName(Object::kTypeAll, String(), false)) << "empty names never match";

    struct Case
    {
        bool bBeginsWith;
        const char* pText;
        bool bCaseSensitive;
        std::vector<Object*> aFound;
    };
    const Case aCases[] = {
        {true, "crate", true, {b}},         {true, "crate", false, {a, b}},   {false, "RR", false, {c}},
        {false, "e", true, {a, b, c}},      {true, "", false, {}},            {false, "x", false, {}},
    };
    for (const Case& k : aCases)
    {
        Array<Object*> aOut;
        const bool bFound =
            k.bBeginsWith
                ? pScene->SearchObjectsWitchNameBeginsWith(Object::kTypeAll, String(k.pText), aOut, k.bCaseSensitive)
                : pScene->SearchObjectsWitchNameContains(Object::kTypeAll, String(k.pText), aOut, k.bCaseSensitive);
        EXPECT_EQ(!k.aFound.empty(), bFound) << k.pText;
        std::vector<uint32> aWanted;
        for (Object* p : k.aFound) aWanted.push_back(p->GetID());
        EXPECT_EQ(aWanted, IDs(aOut)) << k.pText;
    }

    // Made again, every name ends with its number; a name used twice counts
    // up in identifier order.
    c->GetEditionData()->SetName(String("Crate"));
    pScene->RebuildObjectsNames();
    std::vector<std::string> aNames;
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
        aNames.push_back(pScene->GetObjectAt(i)->GetEditionData()->GetName().GetBuffer());
    EXPECT_EQ((std::vector<std::string>{"Crate (1)", "crate big (1)", "Crate (2)", "New Object"}), aNames);
}

} // namespace
