// Poses of a skeleton: the three-joint arm bent at the elbow moves a vertex
// to the hand-computed point, overrides blend, the lock protocol, scale
// inheritance, and poses that copy another.
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;

namespace
{

const float kHalfRoot2 = 0.70710678f;

Quaternion AboutZ(float fDegrees)
{
    const float a = fDegrees * 3.14159265f / 360.0f;
    return Quaternion(0.0f, 0.0f, std::sin(a), std::cos(a));
}

void ExpectNear(const Vector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

class SkinningDataTest : public ::testing::Test
{
protected:
    // Shoulder at the origin, elbow one unit along X, hand one further.
    void SetUp() override
    {
        ASSERT_TRUE(GFXSkeleton::Create(&pSkeleton));
        const char* aNames[3] = {"Shoulder", "Elbow", "Hand"};
        for (int i = 0; i < 3; i++) ASSERT_TRUE(pSkeleton->AddEmptyJoint(String(aNames[i])));
        for (int i = 1; i < 3; i++)
        {
            GFXSkeleton::Joint* p = pSkeleton->GetJoint(Key(aNames[i]));
            p->iParentKey = Key(aNames[i - 1]);
            p->oBindTranslation = Vector3(1.0f, 0.0f, 0.0f);
        }
        pSkeleton->ComputeAbsoluteValues();
        ASSERT_TRUE(GFXSkinningData::Create(&pPose));
        pPose->SetSkeleton(pSkeleton);
    }
    void TearDown() override
    {
        if (pPose) pPose->Release();
        pSkeleton->Release();
    }

    static uint32 Key(const char* p) { return GFXSkeleton::ComputeJointKey(String(p)); }
    uint32 Index(const char* p) const
    {
        uint32 i = 255;
        EXPECT_TRUE(pSkeleton->SearchJointIndex(Key(p), i));
        return i;
    }
    GFXSkinningData::Joint& J(const char* p) { return pPose->GetJointAt(Index(p)); }
    void Write(const std::function<void()>& f, bool bChanged = true)
    {
        pPose->Lock(GFXSkinningData::kLockModeWrite);
        f();
        if (bChanged) pPose->SetChanged();
        pPose->Unlock();
    }

    GFXSkeleton* pSkeleton = nullptr;
    GFXSkinningData* pPose = nullptr;
};

TEST_F(SkinningDataTest, InitialPoseIsTheBindPose)
{
    ASSERT_EQ(pPose->GetJointCount(), 3u);
    EXPECT_EQ(J("Shoulder").iParent, 255u);
    EXPECT_EQ(J("Hand").iParent, Index("Elbow"));
    ExpectNear(J("Hand").oTranslation, 2.0f, 0.0f, 0.0f);
    // Every skinning matrix leaves a bind-pose vertex where it is.
    const Vector3 p = J("Hand").oSkinningMatrix.TransformVector34(Vector3(2.5f, 0.3f, 0.0f));
    ExpectNear(p, 2.5f, 0.3f, 0.0f);
    ExpectNear(pPose->GetJointsBoundingBox().oMax, 2.0f, 0.0f, 0.0f);
    EXPECT_EQ(pPose->GetLockMode(), GFXSkinningData::kLockModeNone);
}

TEST_F(SkinningDataTest, ElbowBentNinetyDegreesMovesTheHandVertex)
{
    Write([&] { J("Elbow").oLocalRotation = AboutZ(90.0f); });
    // The forearm turns onto -Y: the hand joint at (1, -1, 0), and a vertex
    // half a unit past the hand in the bind pose half a unit further along.
    ExpectNear(J("Hand").oTranslation, 1.0f, -1.0f, 0.0f);
    ExpectNear(J("Hand").oSkinningMatrix.TransformVector34(Vector3(2.5f, 0.0f, 0.0f)), 1.0f, -1.5f, 0.0f);
    ExpectNear(J("Elbow").oSkinningMatrix.TransformVector34(Vector3(1.5f, 0.0f, 0.0f)), 1.0f, -0.5f, 0.0f);
    ExpectNear(pPose->GetJointsBoundingBox().oMin, 0.0f, -1.0f, 0.0f);
}

TEST_F(SkinningDataTest, RotationOverrideBlendsBySlerp)
{
    struct Case
    {
        float fWeight;
        float fExpectedDegrees;
    };
    const Case aCases[] = {{0.5f, 45.0f}, {1.0f, 90.0f}, {0.0f, 0.0f}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.fWeight);
        Write(
            [&]
            {
                J("Elbow").oOverrideRotation = AboutZ(90.0f);
                J("Elbow").fRotationOverrideWeight = c.fWeight;
            });
        const Quaternion q = J("Elbow").oRotation;
        const Quaternion e = AboutZ(c.fExpectedDegrees);
        EXPECT_NEAR(std::fabs(q.Dot(e)), 1.0f, 1e-5f);
        const float a = c.fExpectedDegrees * 3.14159265f / 180.0f;
        ExpectNear(J("Hand").oTranslation, 1.0f + std::cos(a), -std::sin(a), 0.0f);
    }
    // A translation override of 0.5 goes half way.
    Write(
        [&]
        {
            J("Elbow").fRotationOverrideWeight = 0.0f;
            J("Hand").oOverrideTranslation = Vector3(2.0f, 4.0f, 0.0f);
            J("Hand").fTranslationOverrideWeight = 0.5f;
        });
    ExpectNear(J("Hand").oTranslation, 2.0f, 2.0f, 0.0f);
    EXPECT_NEAR(kHalfRoot2 * kHalfRoot2, 0.5f, 1e-6f);
}

TEST_F(SkinningDataTest, LockProtocol)
{
    // Read mode never recomputes, even with the changed flag set.
    pPose->Lock(GFXSkinningData::kLockModeRead);
    J("Elbow").oLocalRotation = AboutZ(90.0f);
    pPose->SetChanged();
    pPose->Unlock();
    ExpectNear(J("Hand").oTranslation, 2.0f, 0.0f, 0.0f);
    // Nor does a write without the changed flag.
    Write([&] { J("Elbow").oLocalRotation = AboutZ(90.0f); }, false);
    ExpectNear(J("Hand").oTranslation, 2.0f, 0.0f, 0.0f);
    EXPECT_FALSE(pPose->IsChanged());
    Write([] {});
    ExpectNear(J("Hand").oTranslation, 1.0f, -1.0f, 0.0f);
}

TEST_F(SkinningDataTest, OffsetsAndInheritedScale)
{
    struct Case
    {
        Vector3 oElbowScale;
        Vector3 oExpectedHandScale;
    };
    const Case aCases[] = {{Vector3(2.0f, 2.0f, 2.0f), Vector3(2.0f, 2.0f, 2.0f)},
                           {Vector3(2.0f, 1.0f, 1.0f), Vector3(1.0f, 1.0f, 1.0f)}};
    for (const Case& c : aCases)
    {
        Write(
            [&]
            {
                J("Elbow").oLocalScale = c.oElbowScale;
                J("Hand").iOptions |= GFXSkinningData::kJointOptionInheritUniformScale;
            });
        ExpectNear(J("Hand").oScale, c.oExpectedHandScale.x, c.oExpectedHandScale.y, c.oExpectedHandScale.z);
    }
    // A root ignores its offset and the option; a child adds the offset.
    Write(
        [&]
        {
            J("Elbow").oLocalScale = Vector3(1.0f, 1.0f, 1.0f);
            J("Shoulder").oRuntimeOffset = Vector3(0.0f, 5.0f, 0.0f);
            J("Shoulder").iOptions |= GFXSkinningData::kJointOptionInheritUniformScale;
            J("Hand").oRuntimeOffset = Vector3(0.0f, 0.0f, 1.0f);
        });
    ExpectNear(J("Shoulder").oTranslation, 0.0f, 0.0f, 0.0f);
    ExpectNear(J("Hand").oTranslation, 2.0f, 0.0f, 1.0f);

    // Attached transforms follow a joint that drives them.
    Transform oTransform;
    Write(
        [&]
        {
            J("Hand").aAttachedTransforms.Add(&oTransform);
            J("Hand").iOptions |= GFXSkinningData::kJointOptionDriveAttachedTransforms;
        });
    ExpectNear(oTransform.oTranslation, 2.0f, 0.0f, 1.0f);
    J("Hand").aAttachedTransforms.RemoveAll();
}

TEST_F(SkinningDataTest, ControlledInstancesCopyThePose)
{
    GFXSkinningData* pSame = nullptr;
    ASSERT_TRUE(GFXSkinningData::Create(&pSame));
    pSame->SetSkeleton(pSkeleton);
    // Another skeleton holding the hand alone (a root there).
    GFXSkeleton* pOther = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&pOther));
    ASSERT_TRUE(pOther->AddEmptyJoint(String("Hand")));
    GFXSkinningData* pOtherPose = nullptr;
    ASSERT_TRUE(GFXSkinningData::Create(&pOtherPose));
    pOtherPose->SetSkeleton(pOther);

    EXPECT_TRUE(pPose->AddControlledInstance(pSame));
    EXPECT_FALSE(pPose->AddControlledInstance(pSame));
    EXPECT_TRUE(pPose->AddControlledInstance(pOtherPose));
    // A loop of copies ends.
    EXPECT_TRUE(pOtherPose->AddControlledInstance(pPose));
    Write(
        [&]
        {
            J("Elbow").oLocalRotation = AboutZ(90.0f);
            J("Hand").oLocalTranslation = Vector3(3.0f, 0.0f, 0.0f);
        });
    const Matrix44& a = J("Hand").oSkinningMatrix;
    const Matrix44& b = pSame->GetJointAt(Index("Hand")).oSkinningMatrix;
    for (int i = 0; i < 16; i++) EXPECT_EQ(a[i], b[i]) << i;
    // The other skeleton recomputed its hand from the copied local values.
    ExpectNear(pOtherPose->GetJointAt(0).oTranslation, 3.0f, 0.0f, 0.0f);
    EXPECT_EQ(pOtherPose->GetLockMode(), GFXSkinningData::kLockModeNone);

    EXPECT_TRUE(pOtherPose->RemoveControlledInstance(pPose));
    EXPECT_TRUE(pPose->RemoveControlledInstance(pSame));
    EXPECT_FALSE(pPose->RemoveControlledInstance(pSame));
    EXPECT_EQ(pSame->GetRefCount(), 1);
    pSame->Release();
    pOtherPose->Release();
    pOther->Release();
    // The pose still holds the other pose and its skeleton: the destructor
    // gives them back.
    EXPECT_EQ(pSkeleton->GetRefCount(), 2);
}

TEST_F(SkinningDataTest, SkeletonChangesRebuildTheJoints)
{
    pPose->SetSkeleton(nullptr);
    EXPECT_EQ(pPose->GetJointCount(), 0u);
    EXPECT_EQ(pSkeleton->GetRefCount(), 1);
    // A parent loop in hand-made data: the update ends.
    pSkeleton->GetJoint(Key("Shoulder"))->iParentKey = Key("Hand");
    pPose->SetSkeleton(pSkeleton);
    EXPECT_EQ(pPose->GetJointCount(), 3u);
    Write([&] { J("Elbow").oLocalRotation = AboutZ(90.0f); });
}

} // namespace
