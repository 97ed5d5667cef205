// Skeleton files of every version written by the fixture writer, the
// version-3 round trip through the engine's Save, the bind pose, and files
// whose counts or parent links cannot be trusted.
#include "GFXSkeletonTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QelTest;
using Torvane::EngineCore::Quaternion;
using Torvane::EngineCore::Vector3;

namespace
{

class SkeletonTest : public SkeletonKernelTest
{
protected:
    static SkeletonJointRecord Joint(const std::string& sName, const std::string& sParent, float x = 0.0f)
    {
        SkeletonJointRecord j;
        j.sName = sName;
        j.iKey = JointKey(sName);
        j.sParentName = sParent;
        j.iParentKey = sParent.empty() ? 0xFFFFFFFFu : JointKey(sParent);
        j.aTranslation[0] = x;
        return j;
    }
};

// Keys of three names, in file order as given: the table sorts them.
TEST_F(SkeletonTest, EveryVersionLoadsJointsInKeyOrder)
{
    for (uint8 v = 1; v <= 3; v++)
    {
        SCOPED_TRACE(v);
        std::vector<SkeletonJointRecord> a = {Joint("Root", ""), Joint("Arm", "Root", 1.0f),
                                              Joint("Hand", "Arm", 2.0f)};
        a[1].aScale[0] = a[1].aScale[1] = a[1].aScale[2] = 2.0f;
        // The same name again: only the first is kept.
        SkeletonJointRecord oDuplicate = Joint("Arm", "Root", 9.0f);
        a.push_back(oDuplicate);
        WriteSkeleton("Rig", SkeletonFileBytes(v, 0x1234u, a));
        GFXSkeleton* p = LoadSkeleton("Rig");
        ASSERT_NE(p, nullptr) << oLog.Problems();
        EXPECT_EQ(p->GetFlags(), 0x1234u);
        ASSERT_EQ(p->GetJointCount(), 3u);
        for (uint32 i = 1; i < 3; i++) EXPECT_LT(p->GetJointKeyAt(i - 1), p->GetJointKeyAt(i));
        const GFXSkeleton::Joint* pArm = p->GetJoint(JointKey("Arm"));
        ASSERT_NE(pArm, nullptr);
        EXPECT_EQ(pArm->oBindTranslation.x, 1.0f);
        EXPECT_EQ(pArm->oScale.x, 1.0f);
        EXPECT_EQ(pArm->oScale.z, 1.0f);
        EXPECT_EQ(pArm->iParentKey, JointKey("Root"));
        EXPECT_STREQ(pArm->sName.GetBuffer(), v == 3 ? "Arm" : "");
        // Version 1 names an absent parent by the empty name: CRC-32("") is 0.
        EXPECT_EQ(p->GetJoint(JointKey("Root"))->iParentKey, v == 1 ? 0u : 0xFFFFFFFFu);
        // Hand at 2 under Arm at 1 under the root.
        EXPECT_FLOAT_EQ(p->GetJoint(JointKey("Hand"))->oAbsoluteTranslation.x, 3.0f);
        EXPECT_FALSE(p->HasBeenModified());
        p->Release();
    }
}

TEST_F(SkeletonTest, KeysIndexInAscendingOrder)
{
    std::vector<SkeletonJointRecord> a(3);
    const uint32 aKeys[3] = {30, 10, 20};
    for (int i = 0; i < 3; i++) a[i].iKey = aKeys[i];
    WriteSkeleton("Keys", SkeletonFileBytes(2, 0, a));
    GFXSkeleton* p = LoadSkeleton("Keys");
    ASSERT_NE(p, nullptr);
    uint32 i = 99;
    ASSERT_TRUE(p->SearchJointIndex(10, i));
    EXPECT_EQ(i, 0u);
    ASSERT_TRUE(p->SearchJointIndex(20, i));
    EXPECT_EQ(i, 1u);
    ASSERT_TRUE(p->SearchJointIndex(30, i));
    EXPECT_EQ(i, 2u);
    p->Release();
}

TEST_F(SkeletonTest, Version3SavesTheBytesItRead)
{
    std::vector<SkeletonJointRecord> a = {Joint("Root", ""), Joint("Arm", "Root", 1.5f)};
    a[1].aRotation[2] = 0.6f;
    a[1].aRotation[3] = 0.8f;
    a[1].aOrientation[0] = 1.0f;
    a[1].aOrientation[3] = 0.0f;
    a[1].aTranslation[2] = -4.25f;
    // Saved in key order: the fixture lists them so.
    if (a[0].iKey > a[1].iKey) std::swap(a[0], a[1]);
    const std::string sWritten = SkeletonFileBytes(3, 0xCAFEu, a);
    WriteSkeleton("Round", sWritten);
    GFXSkeleton* p = LoadSkeleton("Round");
    ASSERT_NE(p, nullptr);
    p->SetModified(true);
    ASSERT_TRUE(p->Save());
    EXPECT_FALSE(p->HasBeenModified());
    EXPECT_EQ(ReadSkeleton("Round"), sWritten);

    // Joints made in code save as the file form too.
    ASSERT_TRUE(p->AddEmptyJoint(String("Tip")));
    EXPECT_FALSE(p->AddEmptyJoint(String("Tip")));
    ASSERT_TRUE(p->Save());
    ASSERT_TRUE(p->Reload());
    ASSERT_EQ(p->GetJointCount(), 3u);
    EXPECT_STREQ(p->GetJoint(JointKey("Tip"))->sName.GetBuffer(), "Tip");
    p->Release();
}

TEST_F(SkeletonTest, BindPoseComposesChildTimesParent)
{
    // Arm turned 90 degrees about Z; the hand one unit along its X.
    std::vector<SkeletonJointRecord> a = {Joint("Root", ""), Joint("Arm", "Root", 1.0f),
                                          Joint("Hand", "Arm", 1.0f)};
    a[1].aRotation[2] = a[1].aRotation[3] = 0.70710678f;
    WriteSkeleton("Bent", SkeletonFileBytes(3, 0, a));
    GFXSkeleton* p = LoadSkeleton("Bent");
    ASSERT_NE(p, nullptr);
    const GFXSkeleton::Joint* pHand = p->GetJoint(JointKey("Hand"));
    // Carried up by the conjugate of the arm's rotation: (1, 0, 0) -> (0, -1, 0).
    EXPECT_NEAR(pHand->oAbsoluteTranslation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pHand->oAbsoluteTranslation.y, -1.0f, 1e-5f);
    EXPECT_NEAR(pHand->oAbsoluteRotation.z, 0.70710678f, 1e-5f);
    EXPECT_NEAR(pHand->oAbsoluteRotation.w, 0.70710678f, 1e-5f);
    p->Release();
}

// Files no writer of ours makes: a count far above the joints present,
// sections cut short or too small, parent links that loop.
TEST_F(SkeletonTest, UntrustedCountsAndLinks)
{
    {
        // Two joints parent each other, a third parents itself: loading ends.
        std::vector<SkeletonJointRecord> a = {Joint("A", "B", 1.0f), Joint("B", "A", 1.0f),
                                              Joint("C", "C", 1.0f)};
        WriteSkeleton("Loop", SkeletonFileBytes(3, 0, a));
        GFXSkeleton* p = LoadSkeleton("Loop");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetJointCount(), 3u);
        p->Release();
    }
    {
        // One joint under a count of 2^32 - 1: the data ends the reading,
        // not the count (bench_anim_controller times this load).
        std::vector<SkeletonJointRecord> a = {Joint("Root", "")};
        WriteSkeleton("Count", SkeletonFileBytes(3, 0, a, 0xFFFFFFFFll));
        GFXSkeleton* p = LoadSkeleton("Count");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetJointCount(), 1u);
        p->Release();
    }
    {
        // A section too small for a joint is skipped; the next one reads.
        std::string s = SkeletonFileBytes(2, 0, {}, 2);
        SkeletonPutWord(s, 8);
        s.append(8, '\x7F');
        const std::string sSection = SkeletonJointSection(2, Joint("Root", ""));
        SkeletonPutWord(s, (uint32)sSection.size());
        s += sSection;
        WriteSkeleton("Small", s);
        GFXSkeleton* p = LoadSkeleton("Small");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->GetJointCount(), 1u);
        EXPECT_EQ(p->GetJointKeyAt(0), JointKey("Root"));
        p->Release();
    }
    {
        // Every cut of a two-joint file loads or fails cleanly; none adds a
        // joint it did not read whole.
        const std::string sWhole = SkeletonFileBytes(3, 0, {Joint("Root", ""), Joint("Arm", "Root", 1.0f)});
        for (size_t iCut = 0; iCut < sWhole.size(); iCut++)
        {
            WriteSkeleton("Cut", sWhole.substr(0, iCut));
            GFXSkeleton* p = LoadSkeleton("Cut");
            if (p)
            {
                EXPECT_LT(p->GetJointCount(), 2u) << iCut;
                p->Release();
            }
        }
    }
    // A later version cannot be read.
    WriteSkeleton("New", SkeletonFileBytes(4, 0, {Joint("Root", "")}));
    EXPECT_EQ(LoadSkeleton("New"), nullptr);
}

// "plumless" and "buckeroo" share their CRC-32: joints are found by that
// key, so the second could never be told from the first.
TEST_F(SkeletonTest, AJointWhoseNameSharesAnotherJointsKeyIsLeftOutWithAWarning)
{
    ASSERT_EQ(JointKey("plumless"), JointKey("buckeroo"));
    WriteSkeleton("Clash", SkeletonFileBytes(3, 0, {Joint("plumless", ""), Joint("buckeroo", "plumless", 1.0f)}));
    GFXSkeleton* p = LoadSkeleton("Clash");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetJointCount(), 1u);
    EXPECT_STREQ("plumless", p->GetJointAt(0).sName.GetBuffer());
    EXPECT_EQ(1, oLog.Count('W', "Skeleton 'Clash': joint 'buckeroo' has the key of joint 'plumless', ignored"))
        << oLog.Problems();
    p->Release();
}

TEST_F(SkeletonTest, AtMost255Joints)
{
    GFXSkeleton* p = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&p));
    for (int i = 0; i < 300; i++) p->AddEmptyJoint(String(("J" + std::to_string(i)).c_str()));
    EXPECT_EQ(p->GetJointCount(), 255u);
    p->Release();
}

} // namespace
