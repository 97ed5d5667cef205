// Trail files through the fixture writer and the engine's Save, and running
// trails: one segment per generation step, the full ring, ageing out, the
// head following the anchors until a pause breaks it, rebuilding, and the
// trail section of object files.
#include "ParticleTestSupport.h"

#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <string>

using namespace QelTest;
using Torvane::EngineCore::GFXPolygonTrailInstance;
using Torvane::EngineCore::Transform;

namespace
{

// Gives each test one trail with a single reference and one instance that plays it. Tests change
// the trail's fields directly and drive the instance by hand with RunOneFrame, so segment counts
// and ages follow from the frame lengths alone. A test that attaches another trail replaces this
// one in the instance.
class PolygonTrailTest : public ParticleKernelTest
{
protected:
    void SetUp() override
    {
        ParticleKernelTest::SetUp();
        ASSERT_TRUE(GFXPolygonTrail::Create(&pTrail));
        // An instance given a trail without auto-start begins paused. The tests that run frames
        // without calling Play first need this flag.
        pTrail->SetUseAutoStart(true);
    }
    void TearDown() override
    {
        // The instance is a member and outlives TearDown, so it must let go of the trail here,
        // before the test's reference and the base fixture go.
        oInstance.SetPolygonTrail(nullptr);
        pTrail->Release();
        ParticleKernelTest::TearDown();
    }

    GFXPolygonTrail* pTrail = nullptr;
    GFXPolygonTrailInstance oInstance;
};

TEST_F(PolygonTrailTest, FilesLoadAndSaveTheSameBytes)
{
    // Made under the name the trail file uses, so loading finds this object. The test holds it to
    // the end to check its reference count.
    Resource* pTexture = Factory()->CreatePersistantResource(Resource::kTypeTexture, String("FX/Streak"));
    for (const char* pName : {"", "FX/Streak"})
    {
        SCOPED_TRACE(pName);
        TrailRecord r;
        r.sTexture = pName;
        const std::string sBytes = TrailFileBytes(r);
        WriteResource("Trails/Sword.tra", sBytes);
        GFXPolygonTrail* p = LoadNamed<GFXPolygonTrail>("Sword");
        ASSERT_NE(p, nullptr) << oLog.Problems();
        // Only the texture name is set above, so these numbers are the record's own defaults.
        EXPECT_EQ(p->iTrailFlags, 3u);
        EXPECT_EQ(p->iMaxCount, 12);
        EXPECT_EQ(p->fLifeTime, 2.5f);
        EXPECT_EQ(p->iMiddleTime, 100);
        EXPECT_EQ(p->fGenerationStep, 0.05f);
        EXPECT_EQ(p->oStartColor.iRGBA, 0x11223344u);
        EXPECT_EQ(p->oEndColor.iRGBA, 0x99AABBCCu);
        EXPECT_EQ(p->fEndSpacing, 0.25f);
        EXPECT_EQ(p->GetTexture() != nullptr, *pName != 0);
        EXPECT_FALSE(p->HasBeenModified());
        ASSERT_TRUE(p->Save());
        EXPECT_EQ(ReadResource("Trails/Sword.tra"), sBytes);
        p->Release();
    }
    // A texture that cannot be had is a warning; the trail loads.
    TrailRecord r;
    r.sTexture = "Nowhere";
    WriteResource("Trails/Sword.tra", TrailFileBytes(r));
    GFXPolygonTrail* p = LoadNamed<GFXPolygonTrail>("Sword");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTexture(), nullptr);
    EXPECT_EQ(oLog.Count('W', "Could not load texture"), 1);
    p->Release();
    // The one reference left is the test's own: each loaded trail gave its reference back when
    // released.
    EXPECT_EQ(pTexture->GetRefCount(), 1);
    pTexture->Release();

    // Cut files fail and change nothing.
    const std::string sGood = TrailFileBytes(TrailRecord());
    // The first cut lacks only the last byte, so nearly all the fields are there to be read before
    // the load fails.
    for (size_t n : {sGood.size() - 1, (size_t)20, (size_t)5})
    {
        WriteResource("Trails/Cut.tra", sGood.substr(0, n));
        GFXPolygonTrail* pCut = nullptr;
        ASSERT_TRUE(GFXPolygonTrail::Create(&pCut));
        // Load is called on an object the test made itself, so the object is still there to
        // inspect after the failure.
        pCut->SetName(String("Cut"));
        EXPECT_FALSE(pCut->Load()) << n;
        // These are a new trail's values. The file holds 12 and 2.5, so a load that stored fields
        // before failing would show here.
        EXPECT_EQ(pCut->iMaxCount, 32);
        EXPECT_EQ(pCut->fLifeTime, 1.0f);
        pCut->Release();
    }
}

TEST_F(PolygonTrailTest, SettersMarkTheTrailModified)
{
    pTrail->SetModified(false);
    pTrail->SetSegmentMiddleTime(0.5f);
    // The time is kept as a byte: 0.5 x 255 = 127.5, and the fraction is dropped.
    EXPECT_EQ(pTrail->iMiddleTime, 127);
    EXPECT_TRUE(pTrail->HasBeenModified());
    // Cleared again so that the second setter has to raise the flag by itself.
    pTrail->SetModified(false);
    pTrail->SetSegmentMaxCount(5);
    EXPECT_TRUE(pTrail->HasBeenModified());
}

TEST_F(PolygonTrailTest, OneSegmentPerStepAndTheRingWraps)
{
    // Steps of 0.1 s and frames of 0.25 s: one segment a frame, never two.
    pTrail->fLifeTime = 100.0f;
    // The 41 frames last 10.25 s, far below the life of 100 s, so segments leave only by being
    // overwritten.
    oInstance.SetPolygonTrail(pTrail);
    for (int f = 0; f <= 40; f++)
    {
        oInstance.SetAnchor0(Vector3((float)f, 0.0f, 0.0f));
        oInstance.SetAnchor1(Vector3((float)f, 1.0f, 0.0f));
        EXPECT_TRUE(oInstance.RunOneFrame(0.25f));
        ASSERT_EQ(oInstance.GetSegmentCount(), f < 32 ? f + 1 : 32) << f;
    }
    // The 32-slot ring now holds frames 9 to 40, oldest first, and its
    // oldest index moved past the overwritten slots.
    EXPECT_EQ(oInstance.GetCapacity(), 32);
    // Frames 0 to 31 fill the slots, then frames 32 to 40 overwrite slots 0 to 8, which leaves
    // frame 9 in slot 9 as the oldest.
    EXPECT_EQ(oInstance.GetOldestIndex(), 9);
    for (uint32 i = 0; i < 32; i++)
    {
        EXPECT_EQ(oInstance.GetSegment(i).oAnchor0.x, (float)(9 + i)) << i;
        EXPECT_EQ(oInstance.GetSegment(i).oAnchor1.y, 1.0f);
        // A segment already ages in the frame that makes it, so the newest (i = 31) is 0.25 s old
        // and the oldest 8 s.
        EXPECT_FLOAT_EQ(oInstance.GetSegment(i).fAge, 0.25f * (32 - i));
    }
    EXPECT_EQ(oInstance.GetBoundingBoxMax().y, 1.0f);
    EXPECT_LE(oInstance.GetBoundingBoxMin().x, 9.0f + 1.0f);

    // Segments older than their life leave from the old end.
    pTrail->fLifeTime = 2.0f;
    // A pause stops new segments, but those in the ring go on ageing.
    oInstance.Pause();
    oInstance.RunOneFrame(0.25f);
    // Frame 40 is now 0.5 s old and frame 34 exactly 2 s. An age equal to the life still stays,
    // which leaves frames 34 to 40.
    EXPECT_EQ(oInstance.GetSegmentCount(), 7);
    EXPECT_EQ(oInstance.GetSegment(0).oAnchor0.x, 34.0f);
}

TEST_F(PolygonTrailTest, TheHeadFollowsTheAnchorsUntilAPause)
{
    Transform oOwner;
    oOwner.SetTranslation(Vector3(0.0f, 0.0f, 10.0f), Transform::kSpaceGlobal);
    oInstance.SetObjectTransform(&oOwner);
    oInstance.SetPolygonTrail(pTrail);
    // A frame of no length makes no segment; the next two make one each.
    oInstance.RunOneFrame(0.0f);
    oInstance.RunOneFrame(0.25f);
    oInstance.RunOneFrame(0.25f);
    ASSERT_EQ(oInstance.GetSegmentCount(), 2);
    // The anchors move within a step: the newest segment goes with them,
    // in world space.
    oInstance.SetAnchor0(Vector3(1.0f, 0.0f, 0.0f));
    // 0.05 s is shorter than the 0.1 s step, so this frame moves the head and adds nothing.
    oInstance.RunOneFrame(0.05f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 2);
    EXPECT_EQ(oInstance.GetSegment(1).oAnchor0, Vector3(1.0f, 0.0f, 10.0f));
    EXPECT_EQ(oInstance.GetSegment(0).oAnchor0, Vector3(0.0f, 0.0f, 10.0f));

    oInstance.Pause();
    // The pause marks the newest segment as broken. From then on it keeps its place, even after
    // Play and with the anchor moved to 5.
    EXPECT_EQ(oInstance.GetSegment(1).iBreak, 1);
    oInstance.SetAnchor0(Vector3(5.0f, 0.0f, 0.0f));
    oInstance.RunOneFrame(0.05f);
    oInstance.Play();
    oInstance.RunOneFrame(0.05f);
    EXPECT_EQ(oInstance.GetSegment(1).oAnchor0, Vector3(1.0f, 0.0f, 10.0f));
    // A new segment after the break follows again.
    oInstance.RunOneFrame(0.25f);
    // The oldest segment is 0.9 s old here (0.25 + 0.25 + 3 x 0.05 + 0.25), still within the
    // default life of 1 s, so it is counted.
    ASSERT_EQ(oInstance.GetSegmentCount(), 3);
    EXPECT_EQ(oInstance.GetSegment(2).oAnchor0, Vector3(5.0f, 0.0f, 10.0f));
    EXPECT_EQ(oInstance.GetSegment(2).iBreak, 0);
}

TEST_F(PolygonTrailTest, StoppingAndANewCountStartOver)
{
    oInstance.SetPolygonTrail(pTrail);
    for (int f = 0; f < 5; f++) oInstance.RunOneFrame(0.25f);
    // Five frames leave four segments: the first is 1.25 s old by the last frame, past the default
    // life of 1 s.
    EXPECT_EQ(oInstance.GetSegmentCount(), 4);
    pTrail->iMaxCount = 3;
    // The count is changed on the trail, not the instance, which notices it in its next frame: it
    // rebuilds the ring empty and returns false.
    EXPECT_FALSE(oInstance.RunOneFrame(0.05f));
    EXPECT_EQ(oInstance.GetCapacity(), 3);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    oInstance.RunOneFrame(0.25f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 1);
    // Unlike a pause, Stop empties the ring at once, and frames add nothing until Play.
    oInstance.Stop();
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    oInstance.RunOneFrame(0.25f);
    oInstance.RunOneFrame(0.25f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    oInstance.Play();
    oInstance.RunOneFrame(0.25f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 1);

    // A trail without auto-start waits, paused.
    GFXPolygonTrail* pManual = nullptr;
    ASSERT_TRUE(GFXPolygonTrail::Create(&pManual));
    oInstance.SetPolygonTrail(pManual);
    EXPECT_TRUE(oInstance.IsPaused());
    oInstance.RunOneFrame(0.25f);
    oInstance.RunOneFrame(0.25f);
    EXPECT_EQ(oInstance.GetSegmentCount(), 0);
    oInstance.SetPolygonTrail(nullptr);
    // Detaching gives back the instance's reference and leaves only the one from Create.
    EXPECT_EQ(pManual->GetRefCount(), 1);
    pManual->Release();
}

TEST_F(PolygonTrailTest, TheTrailSectionNamesItsTrail)
{
    Resource* pNamed = Factory()->CreatePersistantResource(Resource::kTypePolygonTrail, String("FX/Blade"));
    ASSERT_NE(pNamed, nullptr);
    const std::string sPath = oTree.Path("trail.bin");
    GFXPolygonTrailInstance oSaved;
    oSaved.SetPolygonTrail(static_cast<GFXPolygonTrail*>(pNamed));
    oSaved.SetAnchor0(Vector3(1.0f, 2.0f, 3.0f));
    oSaved.SetAnchor1(Vector3(4.0f, 5.0f, 6.0f));
    File oOut;
    ASSERT_TRUE(oOut.OpenForSave(sPath.c_str()));
    oSaved.Save(oOut);
    ASSERT_TRUE(oOut.Close());
    File oIn;
    ASSERT_TRUE(oIn.OpenForLoad(sPath.c_str()));
    GFXPolygonTrailInstance oLoaded;
    EXPECT_TRUE(oLoaded.Load(oIn));
    // The same object comes back, not a copy: the name in the section leads to the trail still
    // held above.
    EXPECT_EQ(oLoaded.GetPolygonTrail(), pNamed);
    EXPECT_EQ(oLoaded.GetAnchor1(), Vector3(4.0f, 5.0f, 6.0f));
    Array<Torvane::EngineCore::ResourceRef> a;
    EXPECT_TRUE(oLoaded.SearchReferencedResources(Resource::kTypePolygonTrail, a, false, false));
    ASSERT_EQ(a.GetCount(), 1u);
    EXPECT_STREQ(a[0].sName.GetBuffer(), "FX/Blade");
    // Both instances let go before the test releases its own reference, as they are destroyed only
    // after that.
    oLoaded.SetPolygonTrail(nullptr);
    oSaved.SetPolygonTrail(nullptr);
    pNamed->Release();
}

} // namespace
