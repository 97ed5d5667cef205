// The shape package on skeletons, called through the slots on a three-joint
// arm (Shoulder at the origin, Elbow and Hand one unit apart along X) worn by
// an object at (10, 5, 0), turned half round Z and scaled 2: joints read in
// both spaces against hand computation, overrides blended into the skinning
// matrices, scales, the inherit flag, copies of poses, and names that share
// a joint's key.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cmath>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

const float kTolerance = 1e-4f;

class ShapeSkeletonBindingTest : public ShapeBindingTest
{
protected:
    void SetUp() override
    {
        ShapeBindingTest::SetUp();
        pSkeleton = Keep(static_cast<GFXSkeleton*>(NewNamed(Resource::kTypeSkeleton, "Arm")));
        const char* aNames[3] = {"Shoulder", "Elbow", "Hand"};
        for (int i = 0; i < 3; i++) ASSERT_TRUE(pSkeleton->AddEmptyJoint(String(aNames[i])));
        for (int i = 1; i < 3; i++)
        {
            GFXSkeleton::Joint* p = pSkeleton->GetJoint(Key(aNames[i]));
            p->iParentKey = Key(aNames[i - 1]);
            p->oBindTranslation = Vector3(1.0f, 0.0f, 0.0f);
        }
        pSkeleton->ComputeAbsoluteValues();
        GFXMesh* pMesh = Keep(NewMesh("ArmMesh", {3}));
        pMesh->SetSkeleton(pSkeleton);
        o = NewArm(pMesh);
        Transform& t = o->GetTransform();
        t.SetTranslation(Vector3(10.0f, 5.0f, 0.0f), Transform::kSpaceParent);
        Quaternion q;
        q.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), 3.14159265f);
        t.SetRotation(q, Transform::kSpaceParent);
        t.oScale = Vector3(2.0f, 2.0f, 2.0f);
        t.iFlags |= Transform::kFlagHasScale;
        o->Update(true);
        pPose = Instance(o)->GetSkinningData();
        ASSERT_NE(nullptr, pPose);
    }
    Object* NewArm(GFXMesh* pMesh)
    {
        Object* p = NewShape(pMesh);
        EXPECT_TRUE(Instance(p)->GetFlags() & GFXMeshInstance::kFlagSkinningData);
        return p;
    }
    static uint32 Key(const char* p) { return GFXSkeleton::ComputeJointKey(String(p)); }
    GFXSkinningData::Joint& J(const char* p)
    {
        uint32 i = 0;
        EXPECT_TRUE(pSkeleton->SearchJointIndex(Key(p), i));
        return pPose->GetJointAt(i);
    }
    std::vector<ScriptValue> Get(uint32 iSlot, const char* pJoint, float fSpace)
    {
        return Call(iSlot, {H(o), T(pJoint), N(fSpace)}, 3);
    }

    GFXSkeleton* pSkeleton = nullptr;
    GFXSkinningData* pPose = nullptr;
    Object* o = nullptr;
};

} // namespace

TEST_F(ShapeSkeletonBindingTest, NamesCountAndParentsOfTheJoints)
{
    Run([&] {
        const ScriptValue h = H(o);
        ExpectResults(Call(Slot::shape_getSkeletonName, {h}, 1), {E::S(pSkeleton->GetName().GetBuffer())});
        ExpectResults(Call(Slot::shape_getSkeletonJointCount, {h}, 1), {E::N(3)});
        // Entry order of the skeleton's table; only the low 8 bits count.
        for (uint32 i = 0; i < 3; i++)
            ExpectResults(Call(Slot::shape_getSkeletonJointNameAt, {h, N((float)i)}, 1),
                          {E::S(pSkeleton->GetJointAt(i).sName.GetBuffer())});
        ExpectResults(Call(Slot::shape_getSkeletonJointNameAt, {h, N(256)}, 1),
                      {E::S(pSkeleton->GetJointAt(0).sName.GetBuffer())});
        ExpectResults(Call(Slot::shape_getSkeletonJointNameAt, {h, N(3)}, 1), {E::S("")});
        ExpectResults(Call(Slot::shape_getSkeletonJointParentJointName, {h, T("Hand")}, 1), {E::S("Elbow")});
        ExpectResults(Call(Slot::shape_getSkeletonJointParentJointName, {h, T("Shoulder")}, 1), {E::S("")});
        ExpectResults(Call(Slot::shape_getSkeletonJointParentJointName, {h, T("hand")}, 1), {E::S("")});
    });
}

TEST_F(ShapeSkeletonBindingTest, JointsAreReadInTheObjectsSpaceOrMovedTurnedAndScaledIntoTheGlobalOne)
{
    Run([&] {
        // Hand at (2, 0, 0): scaled by 2, turned half round Z, moved by
        // (10, 5, 0). Without a parent, parent space is global space.
        ExpectResults(Get(Slot::shape_getSkeletonJointTranslation, "Hand", 2), {E::N(2), E::N(0), E::N(0)},
                      kTolerance);
        for (float fSpace : {0.0f, 1.0f})
            ExpectResults(Get(Slot::shape_getSkeletonJointTranslation, "Hand", fSpace), {E::N(6), E::N(5), E::N(0)},
                          kTolerance);
        // Its axes: the object's own in space 2; X and Y reversed globally.
        ExpectResults(Get(Slot::shape_getSkeletonJointXAxis, "Hand", 2), {E::N(1), E::N(0), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointYAxis, "Hand", 2), {E::N(0), E::N(1), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointZAxis, "Hand", 2), {E::N(0), E::N(0), E::N(1)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointXAxis, "Hand", 0), {E::N(-1), E::N(0), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointYAxis, "Hand", 0), {E::N(0), E::N(-1), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointZAxis, "Hand", 0), {E::N(0), E::N(0), E::N(1)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointRotation, "Hand", 2), {E::N(0), E::N(0), E::N(0)}, kTolerance);
    });
}

TEST_F(ShapeSkeletonBindingTest, RotationOverridesRoundTripInDegreesInEitherSpace)
{
    Run([&] {
        const ScriptValue h = H(o);
        // Both bindings invert the angles' signs: 30 in, 30 out.
        Call0(Slot::shape_overrideSkeletonJointRotation, {h, T("Hand"), N(30), N(0), N(0), N(2), N(1)});
        ExpectResults(Get(Slot::shape_getSkeletonJointRotation, "Hand", 2), {E::N(30), E::N(0), E::N(0)}, kTolerance);
        EXPECT_FLOAT_EQ(1.0f, J("Hand").fRotationOverrideWeight);

        // No turn in global space: in the object's space the joint turns
        // half round Z against the object.
        Call0(Slot::shape_overrideSkeletonJointRotation, {h, T("Hand"), N(0), N(0), N(0), N(0), N(1)});
        ExpectResults(Get(Slot::shape_getSkeletonJointXAxis, "Hand", 0), {E::N(1), E::N(0), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointXAxis, "Hand", 2), {E::N(-1), E::N(0), E::N(0)}, kTolerance);
        ExpectResults(Get(Slot::shape_getSkeletonJointYAxis, "Hand", 2), {E::N(0), E::N(-1), E::N(0)}, kTolerance);
    });
}

TEST_F(ShapeSkeletonBindingTest, ATranslationOverrideBlendedAtHalfMovesTheSkinnedVerticesHalfWay)
{
    // A vertex half a unit past the hand in the bind pose, skinned by the
    // hand alone.
    const Vector3 vBind(2.5f, 0.0f, 0.0f);
    struct Case
    {
        float fBlend;
        float fExpectedY;
    };
    const Case kCases[] = {{0.5f, 1.0f}, {-1.0f, 0.0f}, {3.0f, 2.0f}, {0.0f, 0.0f}};
    Run([&] {
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.fBlend);
            Call0(Slot::shape_overrideSkeletonJointTranslation,
                  {H(o), T("Hand"), N(2), N(2), N(0), N(2), N(c.fBlend)});
            const Vector3 v = J("Hand").oSkinningMatrix.TransformVector34(vBind);
            EXPECT_NEAR(2.5f, v.x, kTolerance);
            EXPECT_NEAR(c.fExpectedY, v.y, kTolerance);
            ExpectResults(Get(Slot::shape_getSkeletonJointTranslation, "Hand", 2),
                          {E::N(2), E::N(c.fExpectedY), E::N(0)}, kTolerance);
        }
        // The point in global space is taken into the object's first: (6, 1)
        // globally is (2, 2) in the object.
        Call0(Slot::shape_overrideSkeletonJointTranslation, {H(o), T("Hand"), N(6), N(1), N(0), N(0), N(1)});
        ExpectResults(Get(Slot::shape_getSkeletonJointTranslation, "Hand", 2), {E::N(2), E::N(2), E::N(0)},
                      kTolerance);
    });
}

TEST_F(ShapeSkeletonBindingTest, CustomScalesAndTheInheritFlagRecomputeThePoseOnlyWhenTheyChange)
{
    Run([&] {
        const ScriptValue h = H(o);
        // The elbow scaled by 2 carries the hand two units out.
        Call0(Slot::shape_setSkeletonJointCustomScale, {h, T("Elbow"), N(2), N(2), N(2)});
        EXPECT_NEAR(3.0f, J("Hand").oTranslation.x, kTolerance);

        // A local change the pose has not seen yet shows only once a call
        // recomputes it.
        J("Hand").oLocalTranslation = Vector3(0.0f, 0.0f, 0.0f);
        Call0(Slot::shape_setSkeletonJointInheritsParentUniformScale, {h, T("Hand"), B(false)});
        EXPECT_NEAR(3.0f, J("Hand").oTranslation.x, kTolerance) << "the flag was already clear";
        Call0(Slot::shape_setSkeletonJointInheritsParentUniformScale, {h, T("Hand"), B(true)});
        EXPECT_TRUE(J("Hand").iOptions & GFXSkinningData::kJointOptionInheritUniformScale);
        EXPECT_NEAR(1.0f, J("Hand").oTranslation.x, kTolerance);
        EXPECT_NEAR(2.0f, J("Hand").oScale.x, kTolerance) << "the elbow's uniform scale inherited";
    });
}

TEST_F(ShapeSkeletonBindingTest, TheExportedOnlySettersWriteTheRuntimeFields)
{
    Run([&] {
        QelX::AIVariable aTranslation[5] = {H(o), T("Hand"), N(0), N(1), N(0)};
        QelX_AIScriptAPI_shape_setSkeletonJointRuntimeTranslationOLD(5, aTranslation, nullptr);
        // The offset turns with the hand and adds to its place.
        EXPECT_NEAR(1.0f, J("Hand").oTranslation.y, kTolerance);
        QelX::AIVariable aScale[3] = {H(o), T("Elbow"), N(3)};
        QelX_AIScriptAPI_shape_setSkeletonJointRuntimeUniformScaleOLD(3, aScale, nullptr);
        EXPECT_NEAR(3.0f, J("Elbow").oCustomScale.y, kTolerance);
        EXPECT_NEAR(4.0f, J("Hand").oTranslation.x, kTolerance);
        // The runtime rotation is stored and recomputes nothing.
        J("Hand").oLocalTranslation = Vector3(0.0f, 0.0f, 0.0f);
        QelX::AIVariable aRotation[5] = {H(o), T("Hand"), N(0), N(0), N(90)};
        QelX_AIScriptAPI_shape_setSkeletonJointRuntimeRotationOLD(5, aRotation, nullptr);
        Quaternion q;
        q.SetAngles(0.0f, 0.0f, -1.5707964f);
        EXPECT_NEAR(q.z, J("Hand").oLegacyRuntimeRotation.z, kTolerance);
        EXPECT_NEAR(q.w, J("Hand").oLegacyRuntimeRotation.w, kTolerance);
        EXPECT_NEAR(4.0f, J("Hand").oTranslation.x, kTolerance);
    });
}

TEST_F(ShapeSkeletonBindingTest, AClonesPoseFollowsItsModelButNeverItselfOrInALoop)
{
    GFXMesh* pMesh = Instance(o)->GetMesh();
    Object* pClone = NewArm(pMesh);
    Object* pThird = NewArm(pMesh);
    GFXSkinningData* pClonePose = Instance(pClone)->GetSkinningData();
    GFXSkinningData* pThirdPose = Instance(pThird)->GetSkinningData();
    Run([&] {
        Call0(Slot::shape_addSkeletonCloneModifier, {H(pClone), H(o)});
        Call0(Slot::shape_addSkeletonCloneModifier, {H(pClone), H(o)});
        ASSERT_EQ(1u, pPose->aControlledInstances.GetCount());
        Call0(Slot::shape_overrideSkeletonJointTranslation, {H(o), T("Hand"), N(2), N(2), N(0), N(2), N(1)});
        uint32 iHand = 0;
        ASSERT_TRUE(pSkeleton->SearchJointIndex(Key("Hand"), iHand));
        EXPECT_NEAR(2.0f, pClonePose->GetJointAt(iHand).oTranslation.y, kTolerance) << "the clone's hand followed";

        Call0(Slot::shape_addSkeletonCloneModifier, {H(o), H(o)});
        Call0(Slot::shape_addSkeletonCloneModifier, {H(o), H(pClone)});
        Call0(Slot::shape_addSkeletonCloneModifier, {H(pThird), H(pClone)});
        Call0(Slot::shape_addSkeletonCloneModifier, {H(o), H(pThird)});
        EXPECT_EQ(1u, pPose->aControlledInstances.GetCount());
        EXPECT_EQ(1u, pClonePose->aControlledInstances.GetCount());
        EXPECT_EQ(0u, pThirdPose->aControlledInstances.GetCount());
    });
}

TEST_F(ShapeSkeletonBindingTest, GettersAnswerNilsWithoutAPoseOrJointAndANameSharingAKeyFindsNothing)
{
    Object* pUnskinned = NewShape(Keep(NewMesh("Plain", {3})));
    GFXSkeleton* pClash = Keep(static_cast<GFXSkeleton*>(NewNamed(Resource::kTypeSkeleton, "Clash")));
    ASSERT_TRUE(pClash->AddEmptyJoint(String("plumless")));
    ASSERT_EQ(Key("plumless"), Key("buckeroo"));
    GFXMesh* pClashMesh = Keep(NewMesh("ClashMesh", {3}));
    pClashMesh->SetSkeleton(pClash);
    Object* pClashing = NewArm(pClashMesh);
    Run([&] {
        for (uint32 iSlot : {Slot::shape_getSkeletonJointTranslation, Slot::shape_getSkeletonJointRotation,
                             Slot::shape_getSkeletonJointXAxis, Slot::shape_getSkeletonJointYAxis,
                             Slot::shape_getSkeletonJointZAxis})
        {
            SCOPED_TRACE(iSlot);
            ExpectResults(Call(iSlot, {H(pUnskinned), T("Hand"), N(2)}, 3), {E::Nil(), E::Nil(), E::Nil()});
            ExpectResults(Call(iSlot, {H(o), T("Wrist"), N(2)}, 3), {E::Nil(), E::Nil(), E::Nil()});
            ExpectResults(Call(iSlot, {H(pClashing), T("buckeroo"), N(2)}, 3), {E::Nil(), E::Nil(), E::Nil()});
            const auto r = Call(iSlot, {H(pClashing), T("plumless"), N(2)}, 3);
            for (const ScriptValue& v : r) EXPECT_EQ(QelX::AIVariable::kTypeNumber, v.iType) << "its own name finds it";
        }
        ExpectResults(Call(Slot::shape_getSkeletonJointCount, {H(pUnskinned)}, 1), {E::N(0)});
        ExpectResults(Call(Slot::shape_getSkeletonName, {H(pUnskinned)}, 1), {E::S("")});
        // Writing through the clashing name moves nothing.
        Call0(Slot::shape_setSkeletonJointCustomScale, {H(pClashing), T("buckeroo"), N(5), N(5), N(5)});
        EXPECT_EQ(1.0f, Instance(pClashing)->GetSkinningData()->GetJointAt(0).oCustomScale.x);
    });
}

// Many copies and long chains of them, as scripts may build: a pose with
// many copies is asked, at each new link, whether it already leads to the
// new model, a walk that must stay linear in the copies; a change at the head
// of a long chain whose skeletons alternate (so that every copy recomputes
// its own pose and hands it on) reaches the far end without one nested call
// per link.
namespace
{

class ShapeSkeletonCopiesTest : public ShapeSkeletonBindingTest
{
protected:
    // An arm on a skeleton of its own, with the same joint names.
    Object* NewOtherArm()
    {
        if (!pOtherMesh)
        {
            GFXSkeleton* pOther =
                Keep(static_cast<GFXSkeleton*>(NewNamed(Resource::kTypeSkeleton, "OtherArm")));
            const char* aNames[3] = {"Shoulder", "Elbow", "Hand"};
            for (int i = 0; i < 3; i++) EXPECT_TRUE(pOther->AddEmptyJoint(String(aNames[i])));
            pOther->ComputeAbsoluteValues();
            pOtherMesh = Keep(NewMesh("OtherArmMesh", {3}));
            pOtherMesh->SetSkeleton(pOther);
        }
        return NewArm(pOtherMesh);
    }
    float HandOverrideY(Object* p)
    {
        GFXSkinningData* pData = Instance(p)->GetSkinningData();
        uint32 iHand = 0;
        EXPECT_TRUE(pData->GetSkeleton()->SearchJointIndex(Key("Hand"), iHand));
        return pData->GetJointAt(iHand).oOverrideTranslation.y;
    }
    // The object factory's list keeps its storage once it has held as many
    // objects as a test makes.
    void WarmUpBindings() override
    {
        ShapeSkeletonBindingTest::WarmUpBindings();
        std::vector<Object*> a;
        for (uint32 i = 0; i < kMostObjects; i++) a.push_back(Objects().CreateObject(Object::kTypeShape, 0));
        for (Object* p : a) p->Release();
    }
    static const uint32 kMostObjects = 30002;
    GFXMesh* pOtherMesh = nullptr;
};

} // namespace

TEST_F(ShapeSkeletonCopiesTest, APoseWithManyCopiesIsLinkedUnderAnother)
{
    const uint32 kCopies = 20000, kLinks = 3000;
    std::vector<Object*> aCopies;
    for (uint32 i = 0; i < kCopies; i++) aCopies.push_back(NewArm(Instance(o)->GetMesh()));
    Object* pModel = NewArm(Instance(o)->GetMesh());
    Run(
        [&]
        {
            for (Object* p : aCopies) Call0(Slot::shape_addSkeletonCloneModifier, {H(p), H(o)});
            ASSERT_EQ(kCopies, pPose->aControlledInstances.GetCount());
            // Each call asks again; the link is made once.
            for (uint32 i = 0; i < kLinks; i++)
                Call0(Slot::shape_addSkeletonCloneModifier, {H(o), H(pModel)});
            EXPECT_EQ(1u, Instance(pModel)->GetSkinningData()->aControlledInstances.GetCount());
            // A copy's copy never leads back.
            Call0(Slot::shape_addSkeletonCloneModifier, {H(pModel), H(aCopies.back())});
            EXPECT_EQ(0u, Instance(aCopies.back())->GetSkinningData()->aControlledInstances.GetCount());
        });
}

TEST_F(ShapeSkeletonCopiesTest, AChangeAtTheHeadOfALongChainReachesItsFarEnd)
{
    const uint32 kChain = 30000;
    std::vector<Object*> aChain{o};
    for (uint32 i = 1; i < kChain; i++)
        aChain.push_back(i % 2 ? NewOtherArm() : NewArm(Instance(o)->GetMesh()));
    Run(
        [&]
        {
            for (uint32 i = 1; i < kChain; i++)
                Call0(Slot::shape_addSkeletonCloneModifier, {H(aChain[i]), H(aChain[i - 1])});
            Call0(Slot::shape_overrideSkeletonJointTranslation,
                  {H(o), T("Hand"), N(2), N(7), N(0), N(2), N(1)});
            EXPECT_NEAR(7.0f, HandOverrideY(aChain[kChain / 2]), kTolerance);
            EXPECT_NEAR(7.0f, HandOverrideY(aChain.back()), kTolerance) << "the far end followed";
            // Closing the loop is refused.
            Call0(Slot::shape_addSkeletonCloneModifier, {H(o), H(aChain.back())});
            EXPECT_EQ(0u, Instance(aChain.back())->GetSkinningData()->aControlledInstances.GetCount());
        });
}
