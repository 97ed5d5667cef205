// Animation channels: tracks by type, baked versions and what is not baked,
// copies, scaling, and channel sections with odd or damaged tracks.
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

#include <memory>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Checks animation channels on their own, without a clip around them. Channels are either filled
// in code by FillChannel or read from a section written to disk, which allows key orders, track
// types and sizes that the editing calls would not produce. The tests then look tracks up by type,
// with or without preferring the baked version, and compare masks, key counts and evaluated
// values. In both masks bit n stands for track type n, so translation, rotation and scale are 0x2,
// 0x4 and 0x8.
typedef AnimKernelTest AnimChannelTest;

// Translation keys at 10 and 14, a constant rotation and scale keys at 0
// and 4.
void FillChannel(AnimChannel& c)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // that test may merely follow from one here.
    ASSERT_TRUE(c.AddTrack(AnimTrack::kTypeTranslation));
    ASSERT_TRUE(c.AddTrack(AnimTrack::kTypeRotation));
    ASSERT_TRUE(c.AddTrack(AnimTrack::kTypeScale));
    AnimCurve& t = c.GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve();
    t.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(t.AddKey(10, Vector3(0, 0, 0)));
    ASSERT_TRUE(t.AddKey(14, Vector3(4, 8, -4)));
    AnimCurve& r = c.GetTrack(AnimTrack::kTypeRotation, false)->GetCurve();
    r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    // Two equal keys, so the track is constant although it spans 30 frames. The value is a unit
    // quaternion: 0.36 + 0.64 = 1.
    ASSERT_TRUE(r.AddKey(0, Quaternion(0, 0.6f, 0, 0.8f)));
    ASSERT_TRUE(r.AddKey(30, Quaternion(0, 0.6f, 0, 0.8f)));
    AnimCurve& s = c.GetTrack(AnimTrack::kTypeScale, false)->GetCurve();
    s.SetKeyType(AnimCurve::kKeyTypeVector3);
    ASSERT_TRUE(s.AddKey(0, Vector3(1, 1, 1)));
    ASSERT_TRUE(s.AddKey(4, Vector3(2, 2, 2)));
}

Vector3 At(const AnimTrack* p, float t)
{
    // The start value matches none of the expected results, so a failed evaluation also shows up
    // in the caller's comparison. A null track is reported as a failure instead of being
    // dereferenced.
    Vector3 v(-1, -1, -1);
    EXPECT_TRUE(p && p->GetCurve().Evaluate(t, v));
    return v;
}

} // namespace

TEST_F(AnimChannelTest, BakedTracksReadWholeFrames)
{
    AnimChannel c;
    FillChannel(c);
    c.ComputeBakedVersion();
    // 0x0A is bit 1 plus bit 3.
    EXPECT_EQ(0x0Au, c.GetBakedMask()) << "translation and scale; the constant rotation is not baked";

    const AnimTrack* pBaked = c.GetTrack(AnimTrack::kTypeTranslation, true);
    ASSERT_NE(nullptr, pBaked);
    ASSERT_NE(c.GetTrack(AnimTrack::kTypeTranslation, false), pBaked);
    const AnimCurve& b = pBaked->GetCurve();
    EXPECT_TRUE(b.IsBaked());
    // One key for each frame from 10 to 14, both ends included: 14 - 10 + 1 = 5.
    EXPECT_EQ(5u, b.GetKeyCount());
    EXPECT_EQ(10u, b.GetFirstBakedFrame());
    EXPECT_EQ(14u, b.GetLastBakedFrame());
    for (uint32 i = 0; i < 5; i++) EXPECT_EQ(10 + i, b.GetKeyFrameAt(i));
    // A baked track drops the fraction and reads frame 12, halfway from 10 to 14, giving half of
    // (4, 8, -4). Interpolating at 12.6 would give x = 2.6, and rounding to frame 13 would give 3.
    const Vector3 v = At(pBaked, 12.6f);
    EXPECT_EQ(2.0f, v.x);
    EXPECT_EQ(4.0f, v.y);
    EXPECT_EQ(-2.0f, v.z);

    // The constant rotation answers a prefer-baked lookup itself.
    EXPECT_EQ(c.GetTrack(AnimTrack::kTypeRotation, false), c.GetTrack(AnimTrack::kTypeRotation, true));
    EXPECT_NE(nullptr, c.GetTrack(AnimTrack::kTypeRotation, true));
    // Baked tracks are not counted.
    EXPECT_EQ(2u * 16 + 2u * 20 + 2u * 16, c.ComputeSystemMemoryUsed());

    // With the baked tracks gone, a prefer-baked lookup falls back to the original track instead
    // of returning null.
    c.DestroyBakedVersion();
    EXPECT_EQ(0u, c.GetBakedMask());
    EXPECT_EQ(c.GetTrack(AnimTrack::kTypeTranslation, false), c.GetTrack(AnimTrack::kTypeTranslation, true));
}

TEST_F(AnimChannelTest, TracksTooLongOrBackwardsPlayFromTheirKeys)
{
    struct Case
    {
        const char* pWhat;
        std::vector<uint32> aFrames;
        bool bBaked;
    };
    // The limit counts frames, both ends included: 0 to 999999 is exactly 1000000 and is baked, 0
    // to 1000000 is one too many. A span that runs backwards and a single key are not baked
    // either.
    const Case aCases[] = {
        {"a million frames", {0, 999999}, true},
        {"one frame more", {0, 1000000}, false},
        {"keys from 0 to 4e9", {0, 4000000000u}, false},
        {"frames running backwards", {20, 10}, false},
        {"one key", {7}, false},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        // From a file, where nothing keeps the keys in order.
        AnimChannel c;
        ASSERT_TRUE(
            LoadSection(c, 5, AnimChannelSection(5, {{AnimTrack::kTypeTranslation, AnimRamp(o.aFrames)}})))
            << oLog.Problems();
        c.ComputeBakedVersion();
        EXPECT_EQ(o.bBaked, c.GetBakedMask() == 0x2);
        const AnimTrack* p = c.GetTrack(AnimTrack::kTypeTranslation, true);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(o.bBaked, p->GetCurve().IsBaked());
        // Baked, the count is the number of frames in the span; otherwise it is the number of keys
        // in the file, 2 or 1.
        EXPECT_EQ(o.bBaked ? o.aFrames.back() - o.aFrames.front() + 1 : o.aFrames.size(),
                  p->GetCurve().GetKeyCount());
        // Either way the track plays: its last key past its end.
        EXPECT_EQ((float)o.aFrames.back(), At(p, 4.5e9f).x);
    }
}

TEST_F(AnimChannelTest, CopyOutlivesItsSource)
{
    // Held by pointer so that the source can be destroyed before the copies are examined.
    std::unique_ptr<AnimChannel> pSource(new AnimChannel);
    FillChannel(*pSource);
    pSource->SetName(String("Bone01"));
    pSource->ComputeBakedVersion();
    AnimChannel oCopy;
    oCopy.Copy(*pSource);
    AnimChannel oConstructed(*pSource);
    // Different pointers for types 1 to 3, baked or not, show that the copy has tracks of its own.
    // For rotation both lookups give the unbaked track, as it is constant.
    for (uint32 iType = 1; iType <= 3; iType++)
        for (bool bBaked : {false, true})
            EXPECT_NE(pSource->GetTrack(iType, bBaked), oCopy.GetTrack(iType, bBaked)) << iType << bBaked;
    // From here on, a track still shared with the source would be a dangling pointer.
    pSource.reset();

    for (const AnimChannel* p : {&oCopy, &oConstructed})
    {
        EXPECT_STREQ("Bone01", p->GetName().GetBuffer());
        EXPECT_EQ(0x0Eu, p->GetTrackMask());
        EXPECT_EQ(0x0Au, p->GetBakedMask());
        // The two lookups must behave differently in the copy as well: the baked track reads frame
        // 13 and gives 3, the original interpolates at 12.5 and gives 2.5.
        EXPECT_EQ(3.0f, At(p->GetTrack(AnimTrack::kTypeTranslation, true), 13.2f).x);
        EXPECT_EQ(2.5f, At(p->GetTrack(AnimTrack::kTypeTranslation, false), 12.5f).x);
        Quaternion q;
        EXPECT_TRUE(p->GetTrack(AnimTrack::kTypeRotation, true)->GetCurve().Evaluate(3.0f, q));
        EXPECT_FLOAT_EQ(0.6f, q.y);
    }
}

TEST_F(AnimChannelTest, AddingRemovingAndScalingTracks)
{
    AnimChannel c;
    FillChannel(c);
    EXPECT_FALSE(c.AddTrack(AnimTrack::kTypeTranslation)) << "one track per type";
    // Valid types run from 1 to 15, so 0 and 16 are the nearest values outside on either side.
    EXPECT_FALSE(c.AddTrack(0));
    EXPECT_FALSE(c.AddTrack(16));
    EXPECT_EQ(2u, c.GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve().GetKeyCount())
        << "first untouched";

    // Scaling changes translation only: 4 becomes 8 at frame 14, while the scale keys and the
    // rotation keep their values.
    EXPECT_TRUE(c.Scale(2.0f));
    EXPECT_EQ(8.0f, At(c.GetTrack(AnimTrack::kTypeTranslation, false), 14.0f).x);
    EXPECT_EQ(2.0f, At(c.GetTrack(AnimTrack::kTypeScale, false), 4.0f).x);
    Quaternion q;
    EXPECT_TRUE(c.GetTrack(AnimTrack::kTypeRotation, false)->GetCurve().GetKeyValueAt(0, q));
    EXPECT_FLOAT_EQ(0.6f, q.y);

    // Baked after scaling, so the baked translation below holds the scaled value 8.
    c.ComputeBakedVersion();
    c.RemoveTrack(AnimTrack::kTypeRotation);
    EXPECT_EQ(nullptr, c.GetTrack(AnimTrack::kTypeRotation, false));
    EXPECT_EQ(nullptr, c.GetTrack(AnimTrack::kTypeRotation, true));
    // Frame 20 is past the last baked frame, 14, and gives the last value. Removing the rotation
    // has left the other tracks reachable by type.
    EXPECT_EQ(8.0f, At(c.GetTrack(AnimTrack::kTypeTranslation, true), 20.0f).x);
    EXPECT_EQ(2.0f, At(c.GetTrack(AnimTrack::kTypeScale, false), 9.0f).x);
    // Index 0 is the translation here. Its baked version goes with it, so both masks are left with
    // the scale bit alone.
    c.RemoveTrackAt(0);
    EXPECT_EQ(nullptr, c.GetTrack(AnimTrack::kTypeTranslation, true));
    EXPECT_EQ(0x08u, c.GetTrackMask());
    EXPECT_EQ(0x08u, c.GetBakedMask());
    c.RemoveAllTracks();
    EXPECT_EQ(nullptr, c.GetTrack(AnimTrack::kTypeScale, true));
    EXPECT_TRUE(c.Scale(2.0f)) << "nothing to scale";
}

TEST_F(AnimChannelTest, SectionsWithOddTracks)
{
    // Curves whose key types do not match a translation track, at frames 50 and 60. If one were
    // wrongly appended, its frame would appear in the list checked below.
    AnimCurveRecord oRotation;
    oRotation.iKeyType = AnimCurve::kKeyTypeQuaternion;
    oRotation.aKeys = {{50, {0, 0, 0, 1}}};
    AnimCurveRecord oFloats;
    oFloats.iKeyType = AnimCurve::kKeyTypeFloat;
    oFloats.aKeys = {{60, {1.0f}}};

    struct Case
    {
        const char* pWhat;
        std::vector<AnimTrackRecord> aTracks;
        uint16 iMask;
        // Frames expected in the translation track alone; the other tracks are checked only
        // through the mask.
        std::vector<uint32> aTranslationFrames;
    };
    // A track that is stepped over must not disturb the ones after it: in the first case the
    // translation that follows types 0 and 16 still loads with frames 3 and 4. In the last, 0x8002
    // is bit 15 plus bit 1.
    const Case aCases[] = {
        {"types 0 and 16 are stepped over",
         {{0, AnimRamp({1})}, {16, AnimRamp({2})}, {1, AnimRamp({3, 4})}, {0xFFFFFFFF, oRotation}},
         0x2,
         {3, 4}},
        {"a repeated type appends keys of the same type",
         {{1, AnimRamp({0, 5})}, {1, AnimRamp({9})}},
         0x2,
         {0, 5, 9}},
        {"a repeated type with other keys is skipped",
         {{1, AnimRamp({0, 5})}, {1, oRotation}, {1, oFloats}, {2, oRotation}},
         0x6,
         {0, 5}},
        {"types up to 15 are kept", {{15, oFloats}, {1, AnimRamp({8})}}, 0x8002, {8}},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        AnimChannel c;
        ASSERT_TRUE(LoadSection(c, 5, AnimChannelSection(5, o.aTracks))) << oLog.Problems();
        EXPECT_EQ(o.iMask, c.GetTrackMask());
        const AnimCurve& t = c.GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve();
        EXPECT_EQ(AnimCurve::kKeyTypeVector3, t.GetKeyType());
        ASSERT_EQ(o.aTranslationFrames.size(), t.GetKeyCount());
        for (uint32 i = 0; i < t.GetKeyCount(); i++) EXPECT_EQ(o.aTranslationFrames[i], t.GetKeyFrameAt(i));
    }
    // Counted over all cases, since the log is never cleared in the loop: each of these warnings
    // must appear exactly once.
    EXPECT_EQ(1, oLog.Count('W', "Animation track of type 16 skipped"));
    EXPECT_EQ(1, oLog.Count('W', "Animation curve of key type 2 skipped: its track holds keys of type 1"));
}

TEST_F(AnimChannelTest, DamagedSectionsFailWithALoggedError)
{
    AnimCurveRecord oPartKey = AnimRamp({0, 1});
    oPartKey.iKeyBytes = 20; // a key and a quarter
    AnimCurveRecord oBeyond = AnimRamp({0});
    // 4294967280 is a multiple of 16, so it passes as whole keys. Only the comparison with the 16
    // key bytes really in the section can reject it.
    oBeyond.iKeyBytes = 0xFFFFFFF0u;
    std::string sManyTracks;
    // Claims 1000 tracks but is followed by a single one.
    AnimPut32(sManyTracks, 1000);
    AnimPut32(sManyTracks, 1);
    sManyTracks += AnimCurveSection(5, AnimRamp({0}));
    // A track count of 1 and a track type of 1, with the curve still to follow. Below, the channel
    // section closes after the curve's first 10 bytes and the rest follows it in the file, so the
    // bytes can be read but do not belong to the channel.
    std::string sCurveOutside;
    AnimPut32(sCurveOutside, 1);
    AnimPut32(sCurveOutside, 1);
    const std::string sCurve = AnimCurveSection(5, AnimRamp({0, 1}));
    // The channel's size ends inside the curve.
    const std::string sShortChannel = AnimSection(sCurveOutside + sCurve.substr(0, 10)) + sCurve.substr(10);

    const struct
    {
        const char* pWhat;
        // Selects the key layout: the same 20 bytes are measured against keys of 16 bytes in
        // version 5 and of 14 in version 3, where the frame number takes two bytes instead of
        // four.
        uint8 iVersion;
        std::string sBytes;
        const char* pError;
    } aCases[] = {
        {"key bytes that are not whole keys", 5, AnimChannelSection(5, {{1, oPartKey}}),
         "Corrupted animation curve: 20 key bytes are not whole keys of 16 bytes"},
        {"old keys that are not whole keys", 3, AnimChannelSection(3, {{1, oPartKey}}),
         "Corrupted animation curve: 20 key bytes are not whole keys of 14 bytes"},
        {"4 GB of keys claimed", 5, AnimChannelSection(5, {{1, oBeyond}}),
         "Corrupted animation curve: 4294967280 key bytes in a section holding 16"},
        {"more tracks than the section holds", 5, AnimSection(sManyTracks),
         "Corrupted animation channel: 1000 tracks in a section of 33 bytes"},
        {"a section too short for its count", 5, AnimSection(std::string("\x01\x00", 2)),
         "Corrupted animation channel: 0 tracks in a section of 2 bytes"},
        {"a curve running past its channel", 5, sShortChannel,
         "Corrupted animation channel: track 0 runs past its section"},
    };
    for (const auto& o : aCases)
    {
        SCOPED_TRACE(o.pWhat);
        // Cleared so that the count of exactly one error below belongs to this case.
        oLog.Clear();
        AnimChannel c;
        oTree.Write("section", o.sBytes);
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("section").c_str(), true));
        EXPECT_FALSE(c.Load(oFile, o.iVersion));
        oFile.Close();
        EXPECT_EQ(1, oLog.Count('E', o.pError)) << oLog.Problems();
    }
}
