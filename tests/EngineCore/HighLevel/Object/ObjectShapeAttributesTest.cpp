// Shapes: the global box of meshes, billboards, joints and curves; ray
// queries in squared global distances on a turned, scaled shape; a child
// driven by a joint of its parent's skinned shape; the shape section of
// every version and its round trip; copies and resource searches.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstanceTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;

namespace
{

Quaternion About(const Vector3& oAxis, float fDegrees)
{
    Quaternion q;
    q.SetAxisAngle(oAxis, fDegrees * 3.14159265f / 180.0f);
    return q;
}

class ObjectShapeTest : public QelTest::ObjectPartTest
{
protected:
    void SetUp() override
    {
        QelTest::ObjectPartTest::SetUp();
        WarmResourceTables({Resource::kTypeMesh, Resource::kTypeMaterial, Resource::kTypeSkeleton});
        // A part's first mesh instance and buffers make lasting tables too.
        Object* pWarm = Objects().CreateObject(Object::kTypeShape, 0);
        GFXMesh* pMesh = nullptr;
        GFXMesh::Create(&pMesh);
        // Several subsets: the kernel's lists of buffers already hold the
        // renderer's sky box, and must have room for a test's meshes too.
        for (int i = 0; i < 3; i++)
            GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        S(pWarm).CreateMeshInstance(pMesh);
        pWarm->Release();
        pMesh->Release();
        oMemory.Rebase();
    }

    Object* New(uint32 iType = Object::kTypeShape) { return QelTest::ObjectPartTest::New(iType); }
    static ObjectShapeAttributes& S(Object* p)
    {
        return *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }
    // A mesh of one subset per list of triangles, each triangle three
    // positions, indexed in order.
    GFXMesh* NewMesh(const std::vector<std::vector<Vector3>>& aSubsets)
    {
        GFXMesh* pMesh = QelTest::NewTriangleMesh(aSubsets);
        aResources.push_back(pMesh);
        return pMesh;
    }
    // The generator's box of the size round the origin.
    GFXMesh* NewBox(const Vector3& oSize)
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), oSize, Vector3(0, 0, 0)));
        pMesh->ComputeBoundingVolumes();
        aResources.push_back(pMesh);
        return pMesh;
    }
    static void Place(Object* p, const Vector3& t, const Quaternion& q, const Vector3& s)
    {
        Transform& o = p->GetTransform();
        o.SetTranslation(t, Transform::kSpaceParent);
        o.SetRotation(q, Transform::kSpaceParent);
        o.oScale = s;
        p->Update(true);
    }
    static void ExpectBox(const Vector3& oMin, const Vector3& oMax, const Box& b, const std::string& sWhat,
                          float fTolerance = 1e-5f)
    {
        for (int i = 0; i < 3; i++)
        {
            EXPECT_NEAR(oMin[i], b.oMin[i], fTolerance) << sWhat << " min " << i;
            EXPECT_NEAR(oMax[i], b.oMax[i], fTolerance) << sWhat << " max " << i;
        }
    }
};

//------------------------------------------------------------------------------
// Boxes
//------------------------------------------------------------------------------
TEST_F(ObjectShapeTest, BoxesOfMeshesBillboardsAndCurves)
{
    // A unit box turned 45 degrees about Z and scaled (1, 2, 3) at (10, 0, 0):
    // half extents (0.5, 1, 1.5) turned give 1.5 / sqrt(2) in x and y.
    const float e = 1.5f / std::sqrt(2.0f);
    Object* p = New();
    ASSERT_TRUE(S(p).CreateMeshInstance(NewBox(Vector3(1, 1, 1))));
    EXPECT_EQ((uint8)ObjectShapeAttributes::kFlagHasMeshInstance, S(p).GetFlags());
    Place(p, Vector3(10, 0, 0), About(Vector3(0, 0, 1), 45.0f), Vector3(1, 2, 3));
    Box b;
    EXPECT_TRUE(S(p).ComputeBoundingBox(b));
    ExpectBox(Vector3(10 - e, -e, -1.5f), Vector3(10 + e, e, 1.5f), b, "turned and scaled");
    ExpectBox(Vector3(10 - e, -e, -1.5f), Vector3(10 + e, e, 1.5f), p->GetBoundingBox(), "the object's");

    // A billboard: the cube whose edge is the box's diagonal.
    const float r = std::sqrt(e * e * 2 + 1.5f * 1.5f);
    for (uint32 iOption : {(uint32)GFXMeshInstance::kRenderingOptionPointBillboard,
                           (uint32)GFXMeshInstance::kRenderingOptionAxisBillboard})
    {
        S(p).GetMeshInstance()->iRenderingOptions = iOption;
        EXPECT_TRUE(S(p).ComputeBoundingBox(b));
        ExpectBox(Vector3(10 - r, -r, -r), Vector3(10 + r, r, r), b, "billboard " + std::to_string(iOption));
    }
    S(p).GetMeshInstance()->iRenderingOptions = 0;

    // Curves join the mesh box, or make it alone.
    GFXCurve* pCurve = S(p).AddCurve();
    ASSERT_NE(nullptr, pCurve);
    EXPECT_EQ((uint8)(ObjectShapeAttributes::kFlagHasMeshInstance | ObjectShapeAttributes::kFlagHasCurves),
              S(p).GetFlags());
    pCurve->GetCurve().AddPoint(Vector3(0, 0, 4));
    pCurve->GetCurve().AddPoint(Vector3(0, 0, 5));
    EXPECT_TRUE(S(p).ComputeBoundingBox(b));
    ExpectBox(Vector3(10 - e, -e, -1.5f), Vector3(10 + e, e, 15.0f), b, "mesh and curve");
    S(p).ResetMeshInstance();
    ASSERT_NE(nullptr, S(p).GetMeshInstance());
    EXPECT_TRUE(S(p).ComputeBoundingBox(b));
    ExpectBox(Vector3(10, 0, 12), Vector3(10, 0, 15), b, "the curve alone");

    // Neither: a zero box, and the object falls back on its unit box.
    S(p).RemoveCurveAt(1);
    EXPECT_EQ(1u, S(p).GetCurveCount()) << "past the end: nothing";
    S(p).RemoveCurveAt(0);
    EXPECT_NE(0, S(p).GetFlags() & ObjectShapeAttributes::kFlagHasCurves) << "kept until saved";
    S(p).DestroyMeshInstance();
    b = Box(Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_FALSE(S(p).ComputeBoundingBox(b));
    EXPECT_TRUE(b.IsNull());
    p->UpdateBoundingVolumesInternal();
    ExpectBox(Vector3(9.5f, -0.5f, -0.5f), Vector3(10.5f, 0.5f, 0.5f), p->GetBoundingBox(), "unit box");
}

//------------------------------------------------------------------------------
// Ray queries
//------------------------------------------------------------------------------
TEST_F(ObjectShapeTest, RaysAnswerSubsetTriangleAndSquaredGlobalDistance)
{
    // Two squares of two triangles each, facing +Z in the object's space:
    // subset 0 at z = -1, subset 1 at z = 0. The object is half turned
    // about Y (x and z change sign), scaled (2, 3, 1) and placed at z = 5:
    // the squares face the origin at z = 6 and z = 5.
    auto Square = [](float z) {
        return std::vector<Vector3>{{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, -1, z}, {1, 1, z}, {-1, 1, z}};
    };
    Object* p = New();
    ASSERT_TRUE(S(p).CreateMeshInstance(NewMesh({Square(-1.0f), Square(0.0f)})));
    Place(p, Vector3(0, 0, 5), About(Vector3(0, 1, 0), 180.0f), Vector3(2, 3, 1));

    // Through global (0.5, 1): local (-0.25, 1/3), above the diagonal, in
    // the second triangle of each square.
    const Ray3 oRay(Vector3(0.5f, 1.0f, 0.0f), Vector3(0, 0, 1), 10.0f);
    Array<uint32> aSubsets, aTriangles;
    Array<float> aDistances;
    ASSERT_TRUE(S(p).SearchIntersectingMeshSubsets(oRay, aSubsets, &aDistances, &aTriangles));
    ASSERT_EQ(2u, aSubsets.GetCount());
    const float aExpected[2] = {36.0f, 25.0f};
    for (uint32 i = 0; i < 2; i++)
    {
        EXPECT_EQ(i, aSubsets[i]);
        EXPECT_EQ(1u, aTriangles[i]);
        EXPECT_NEAR(aExpected[i], aDistances[i], 1e-4f * aExpected[i]);
    }
    uint32 iSubset = 9, iTriangle = 9;
    float fDistance = 0.0f;
    ASSERT_TRUE(S(p).SearchNearestIntersectingMeshSubset(oRay, iSubset, &fDistance, &iTriangle));
    EXPECT_EQ(1u, iSubset);
    EXPECT_EQ(1u, iTriangle);
    EXPECT_NEAR(25.0f, fDistance, 1e-4f * 25.0f);
    // Without the optional lists: each subset's first hit only.
    Array<uint32> aOnly;
    ASSERT_TRUE(S(p).SearchIntersectingMeshSubsets(oRay, aOnly, nullptr, nullptr));
    EXPECT_EQ(2u, aOnly.GetCount());

    // A segment that ends before the squares, and one that misses them.
    EXPECT_FALSE(S(p).SearchNearestIntersectingMeshSubset(Ray3(oRay.oOrigin, Vector3(0, 0, 1), 4.0f), iSubset,
                                                          nullptr, nullptr));
    EXPECT_FALSE(S(p).SearchNearestIntersectingMeshSubset(Ray3(Vector3(2.5f, 0, 0), Vector3(0, 0, 1), 10.0f),
                                                          iSubset, nullptr, nullptr));

    // Of two triangles at one distance, the first.
    Object* q = New();
    const std::vector<Vector3> aTwice = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    ASSERT_TRUE(S(q).CreateMeshInstance(NewMesh({aTwice})));
    Place(q, Vector3(0, 0, -3), Quaternion(), Vector3(1, 1, 1));
    ASSERT_TRUE(S(q).SearchNearestIntersectingMeshSubset(Ray3(Vector3(0, 0, 0), Vector3(0, 0, -1), 10.0f), iSubset,
                                                         &fDistance, &iTriangle));
    EXPECT_EQ(0u, iSubset);
    EXPECT_EQ(0u, iTriangle);
    EXPECT_NEAR(9.0f, fDistance, 1e-4f * 9.0f);

    // No mesh, no answer.
    S(p).ResetMeshInstance();
    EXPECT_FALSE(S(p).SearchNearestIntersectingMeshSubset(oRay, iSubset, &fDistance, &iTriangle));
    aSubsets.RemoveAll();
    EXPECT_FALSE(S(p).SearchIntersectingMeshSubsets(oRay, aSubsets, nullptr, nullptr));
}

//------------------------------------------------------------------------------
// Joints
//------------------------------------------------------------------------------
TEST_F(ObjectShapeTest, AChildLinkedToAJointFollowsThePose)
{
    // A skeleton of a shoulder at the origin, an elbow one unit along X and
    // a hand one further, under a skinned box.
    GFXSkeleton* pSkeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
    aResources.push_back(pSkeleton);
    const char* aNames[3] = {"Shoulder", "Elbow", "Hand"};
    for (const char* pName : aNames) ASSERT_TRUE(pSkeleton->AddEmptyJoint(String(pName)));
    for (int i = 1; i < 3; i++)
    {
        GFXSkeleton::Joint* j = pSkeleton->GetJoint(GFXSkeleton::ComputeJointKey(String(aNames[i])));
        j->iParentKey = GFXSkeleton::ComputeJointKey(String(aNames[i - 1]));
        j->oBindTranslation = Vector3(1, 0, 0);
    }
    pSkeleton->ComputeAbsoluteValues();
    GFXMesh* pMesh = NewBox(Vector3(1, 1, 1));
    pMesh->SetSkeleton(pSkeleton);

    Object* pParent = New(Object::kTypeShape | Object::kTypeGroup);
    ASSERT_TRUE(S(pParent).CreateMeshInstance(pMesh));
    GFXMeshInstance* pInstance = S(pParent).GetMeshInstance();
    ASSERT_TRUE(pInstance->SetupSkinningData());
    GFXSkinningData* pPose = pInstance->GetSkinningData();
    ASSERT_NE(nullptr, pPose);
    // An all-zero joints box leaves the mesh's box; another one extends it.
    Box b;
    pPose->oJointsBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
    EXPECT_TRUE(S(pParent).ComputeBoundingBox(b));
    ExpectBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f), b, "mesh box");
    pPose->oJointsBox = Box(Vector3(0, 0, 0), Vector3(3, 0, 0));
    EXPECT_TRUE(S(pParent).ComputeBoundingBox(b));
    ExpectBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(3.0f, 0.5f, 0.5f), b, "with the joints");

    Object* pChild = New(0);
    pParent->GetGroupAttributes()->AddSubObject(pChild, false, ObjectGroupAttributes::kAppend);
    const uint32 iHand = GFXSkeleton::ComputeJointKey(String("Hand"));
    pChild->SetTransformLinkedToParentSkeletonJoint(iHand);
    EXPECT_TRUE(pChild->HasFlags(Object::kFlagLinkedToParentSkeletonJoint));
    uint32 iIndex = 0;
    ASSERT_TRUE(pSkeleton->SearchJointIndex(iHand, iIndex));
    GFXSkinningData::Joint& oHand = pPose->GetJointAt(iIndex);
    EXPECT_EQ(1u, oHand.aAttachedTransforms.GetCount());
    EXPECT_NE(0u, oHand.iOptions & GFXSkinningData::kJointOptionDriveAttachedTransforms);

    // The pose moves the hand away from its bind place; the child, under a
    // parent at the origin, goes where the hand goes.
    pPose->Lock(GFXSkinningData::kLockModeWrite);
    pPose->GetJointAt(0).oLocalRotation = About(Vector3(0, 0, 1), 90.0f);
    for (uint32 i = 0; i < pPose->GetJointCount(); i++) pPose->UpdateJoint(i);
    pPose->SetChanged();
    pPose->Unlock();
    pParent->Update(false);
    const Vector3 oHandAt = oHand.oTranslation;
    EXPECT_GT((oHandAt - Vector3(2, 0, 0)).GetLength(), 0.5f) << "the hand moved";
    const Vector3 t = pChild->GetTransform().GetTranslation(Transform::kSpaceGlobal);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(oHandAt[i], t[i], 1e-5f) << i;

    // Unparenting unlinks it.
    pParent->GetGroupAttributes()->RemoveSubObject(pChild, true);
    EXPECT_FALSE(pChild->HasFlags(Object::kFlagLinkedToParentSkeletonJoint));
    EXPECT_EQ(Object::kNoJoint, pChild->GetParentJointID());
    EXPECT_EQ(0u, oHand.aAttachedTransforms.GetCount());
    EXPECT_EQ(0u, oHand.iOptions & GFXSkinningData::kJointOptionDriveAttachedTransforms);

    // Re-initialising the object brings the pose back to the skeleton's.
    pParent->Reinit();
    EXPECT_NEAR(2.0f, pPose->GetJointAt(iIndex).oTranslation.x, 1e-5f);
}

//------------------------------------------------------------------------------
// The shape section, copies and searches
//------------------------------------------------------------------------------
TEST_F(ObjectShapeTest, ShapeSectionsOfEveryVersion)
{
    using namespace QelTest::Records;
    GFXMesh* pQuad = QelTest::NewMesh("Quad", {4});
    aResources.push_back(pQuad);
    QelTest::Records::RecordFiles oFiles;

    struct Case
    {
        const char* pWhat;
        unsigned iVersion;
        std::string sSection;
        bool bInstance;
        uint8 iFlags;
    };
    QelTest::InstanceRecord oOld;
    oOld.iVersion = 28;
    oOld.sMesh = "Quad";
    QelTest::InstanceRecord oNew;
    oNew.sMesh = "Quad";
    const Case aCases[] = {
        {"version 28: an instance, no flags byte", 28, oOld.Str(), true, ObjectShapeAttributes::kFlagHasMeshInstance},
        {"version 49: flags 0x06 and an instance", 49, U8(0x06) + oNew.Str(), true, 0x06},
        {"version 49: flags without an instance", 49, U8(0x04), false, 0x04},
        {"an empty section", 49, "", false, 0},
    };
    for (const Case& c : aCases)
    {
        RecordBytes oRecord;
        oRecord.iVersion = c.iVersion;
        oRecord.iType = Object::kTypeShape;
        oRecord.aSections = {c.sSection};
        Object* p = New(0);
        uint32_t iLeft = 0;
        EXPECT_TRUE(oFiles.Load(*p, oRecord.Bytes() + "tail", &iLeft)) << c.pWhat;
        EXPECT_EQ(4u, iLeft) << c.pWhat;
        ASSERT_EQ((uint32)Object::kTypeShape, p->GetType()) << c.pWhat;
        EXPECT_EQ(c.bInstance, S(p).GetMeshInstance() != nullptr) << c.pWhat;
        EXPECT_EQ(c.iFlags, S(p).GetFlags()) << c.pWhat;
        EXPECT_EQ(0u, S(p).GetCurveCount()) << c.pWhat;
        if (c.bInstance)
        {
            EXPECT_EQ(pQuad, S(p).GetMeshInstance()->GetMesh()) << c.pWhat;
        }
    }

    // Version 49 round-trips byte for byte; curves all removed save
    // without 0x04, and no instance without 0x02.
    RecordBytes oRecord;
    oRecord.iType = Object::kTypeShape;
    oRecord.aSections = {U8(0x02) + oNew.Str()};
    Object* p = New(0);
    ASSERT_TRUE(oFiles.Load(*p, oRecord.Bytes()));
    EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p));
    S(p).AddCurve();
    S(p).RemoveCurveAt(0);
    EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p));
    S(p).DestroyMeshInstance();
    oRecord.aSections = {U8(0)};
    EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p));
}

TEST_F(ObjectShapeTest, CopiesTakeTheInstanceAndSearchesListMeshAndMaterials)
{
    GFXMesh* pMesh = QelTest::NewMesh("Pair", {4, 4});
    aResources.push_back(pMesh);
    GFXMaterial* pMaterial = static_cast<GFXMaterial*>(QelTest::NewNamed(Resource::kTypeMaterial, "Paint"));
    aResources.push_back(pMaterial);
    Object* p = New();
    ASSERT_TRUE(S(p).CreateMeshInstance(pMesh));
    S(p).GetMeshInstance()->SetMaterial(1, pMaterial);
    S(p).AddCurve();

    Object* q = Objects().CreateObject(*p, 0);
    aOwned.push_back(q);
    ASSERT_NE(nullptr, S(q).GetMeshInstance());
    EXPECT_NE(S(p).GetMeshInstance(), S(q).GetMeshInstance());
    EXPECT_EQ(pMesh, S(q).GetMeshInstance()->GetMesh());
    EXPECT_EQ(pMaterial, S(q).GetMeshInstance()->GetMaterial(1));
    EXPECT_EQ(0u, S(q).GetCurveCount()) << "curves are not copied";

    // A source without an instance leaves this one's.
    Object* pBare = New();
    EXPECT_TRUE(S(q).Copy(pBare));
    EXPECT_NE(nullptr, S(q).GetMeshInstance());

    struct Case
    {
        Resource::Type eFilter;
        std::vector<std::string> aNames;
    };
    const Case aCases[] = {
        {Resource::kTypeAll, {"Pair", "Paint"}},
        {Resource::kTypeMesh, {"Pair"}},
        {Resource::kTypeMaterial, {"Paint"}},
        {Resource::kTypeTexture, {}},
    };
    for (const Case& c : aCases)
    {
        Array<ResourceRef> aList;
        EXPECT_EQ(!c.aNames.empty(), S(p).SearchReferencedResources(c.eFilter, aList, false, false));
        std::vector<std::string> aNames, aExpected;
        for (uint32 i = 0; i < aList.GetCount(); i++) aNames.push_back(aList[i].sName.GetBuffer());
        for (const std::string& s : c.aNames)
            aExpected.push_back((Kernel::GetInstance()->GetPackName() + String(s.c_str())).GetBuffer());
        EXPECT_EQ(aExpected, aNames) << c.eFilter;
    }
    // Modified only: the material once it is changed.
    pMesh->SetModified(false);
    pMaterial->SetModified(false);
    Array<ResourceRef> aList;
    EXPECT_FALSE(S(p).SearchReferencedResources(Resource::kTypeAll, aList, true, false));
    pMaterial->SetModified(true);
    EXPECT_TRUE(S(p).SearchReferencedResources(Resource::kTypeAll, aList, true, false));
    ASSERT_EQ(1u, aList.GetCount());
    EXPECT_EQ(Resource::kTypeMaterial, aList[0].eType);
}

} // namespace
