// Animation clips: the five file versions, baking by kernel mode, byte-exact
// saving, channel renaming and ranges, and damaged or extreme files.
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

#include <algorithm>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{

// Tests whole animation clips, from file bytes through loading, baking and editing to the bytes
// saved again. TwoChannels supplies the usual content, which the tests alter or write out in the
// different file versions. Clips come either through GetClip, which uses the shared factory, or
// through LoadDirect, which makes a separate one and still hands it back when loading fails.
// Channels are ordered by ID, and in most file versions that ID is computed from the name, so
// tests look IDs up and do not assume an order.
typedef AnimKernelTest AnimClipTest;

// "Root": translation with three equal keys (redundant in the middle), a
// constant rotation and a scale ramp; "Spine": a translation ramp.
std::vector<AnimChannelRecord> TwoChannels()
{
    // No IDs are set here; tests of versions that store them fill them in. Across both channels
    // the keys run from frame 0 to 30, and neither channel covers that range alone.
    AnimCurveRecord oFlat;
    oFlat.aKeys = {{0, {1, 1, 1}}, {5, {1, 1, 1}}, {10, {1, 1, 1}}};
    AnimCurveRecord oStill;
    oStill.iKeyType = AnimCurve::kKeyTypeQuaternion;
    oStill.aKeys = {{0, {0, 0, 0, 1}}};
    return {
        {"Root", {{1, oFlat}, {2, oStill}, {3, AnimRamp({2, 4})}}},
        {"Spine", {{1, AnimRamp({3, 30})}}},
    };
}

// A clip made directly (not shared through the factory), loaded from the
// file of that name; the caller releases it.
AnimClip* LoadDirect(const char* pName, bool& bLoaded)
{
    // The load result goes out through bLoaded, so after a failed load the caller can still
    // inspect the clip, and still has to release it.
    AnimClip* p = nullptr;
    EXPECT_TRUE(AnimClip::Create(&p));
    p->SetName(String(pName));
    bLoaded = p->Load();
    return p;
}

} // namespace

TEST_F(AnimClipTest, FileVersionsOneToFive)
{
    const uint32 iRoot = AnimNameID("Root"), iSpine = AnimNameID("Spine");
    // Stored IDs for versions 2 and 3, given in descending order so that file order and ID order
    // differ.
    std::vector<AnimChannelRecord> aNumbered = TwoChannels();
    aNumbered[0].iID = 70;
    aNumbered[1].iID = 9;
    struct Case
    {
        uint8 iVersion;
        std::vector<AnimChannelRecord> aChannels;
        std::vector<std::pair<uint32, std::string>> aExpected; // by ascending ID
        // True for versions 1 to 4: loading drops redundant keys and marks the clip as modified. A
        // version 5 file is taken as it is.
        bool bOptimisedAndModified;
    };
    // The order of the two computed IDs is not assumed but worked out here, so the expected lists
    // hold whichever is smaller.
    const std::vector<std::pair<uint32, std::string>> aByName =
        iRoot < iSpine ? std::vector<std::pair<uint32, std::string>>{{iRoot, "Root"}, {iSpine, "Spine"}}
                       : std::vector<std::pair<uint32, std::string>>{{iSpine, "Spine"}, {iRoot, "Root"}};
    const Case aCases[] = {
        {1, TwoChannels(), aByName, true},
        {2, aNumbered, {{9, ""}, {70, ""}}, true},
        {3, aNumbered, {{9, "Spine"}, {70, "Root"}}, true},
        {4, TwoChannels(), aByName, true},
        {5, TwoChannels(), aByName, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE("version " + std::to_string(c.iVersion));
        const std::string sName = "v" + std::to_string(c.iVersion);
        WriteClip(sName, ClipFileBytes(c.iVersion, c.aChannels));
        AnimClip* p = GetClip(sName);
        ASSERT_NE(nullptr, p) << oLog.Problems();
        ASSERT_EQ(c.aExpected.size(), p->GetChannelCount());
        for (uint32 i = 0; i < p->GetChannelCount(); i++)
        {
            EXPECT_EQ(c.aExpected[i].first, p->GetChannelIDAt(i));
            EXPECT_EQ(c.aExpected[i].second, p->GetChannelAt(i).GetName().GetBuffer());
        }
        EXPECT_EQ(c.bOptimisedAndModified, p->HasBeenModified());
        // Versions 2 and 3 use the stored number, the others the ID computed from the name.
        const AnimChannel* pRoot = p->GetChannel(c.iVersion == 2 || c.iVersion == 3 ? 70 : iRoot);
        ASSERT_NE(nullptr, pRoot);
        const AnimCurve& oFlat = pRoot->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve();
        // The equal keys at 0, 5 and 10 lose the middle one in older versions. The remaining two
        // count as constant, while three equal keys do not, so version 5 reports false.
        EXPECT_EQ(c.bOptimisedAndModified ? 2u : 3u, oFlat.GetKeyCount());
        EXPECT_EQ(c.bOptimisedAndModified, oFlat.IsConstant());
        // The range spans all channels: 0 comes from Root's translation, 30 from Spine's.
        EXPECT_EQ(0u, p->GetFirstKeyFrame());
        EXPECT_EQ(30u, p->GetLastKeyFrame());
        p->Release();
    }
}

TEST_F(AnimClipTest, PlayerModeBakesEveryTrackThatMovesAndEditorModeNone)
{
    std::vector<AnimChannelRecord> a = TwoChannels();
    a[1].aTracks.push_back({7, AnimRamp({0, 9})}); // kept, never baked
    AnimCurveRecord oTurn;
    oTurn.iKeyType = AnimCurve::kKeyTypeQuaternion;
    oTurn.aKeys = {{0, {0, 0, 0, 1}}, {8, {0, 1, 0, 0}}};
    a[1].aTracks.push_back({2, oTurn});
    WriteClip("baked", ClipFileBytes(5, a));
    for (Kernel::Mode eMode : {Kernel::kModePlayer, Kernel::kModeEditor})
    {
        SCOPED_TRACE(eMode == Kernel::kModePlayer ? "player" : "editor");
        // The kernel is restarted before the clip is fetched, because its mode decides whether
        // loading bakes. The file written before the loop serves both runs.
        RestartIn(eMode);
        AnimClip* p = GetClip("baked");
        ASSERT_NE(nullptr, p) << oLog.Problems();
        const bool bPlayer = eMode == Kernel::kModePlayer;
        // Root: the one-key rotation is constant; three equal keys are not.
        EXPECT_EQ(bPlayer ? 0x0Au : 0u, p->GetChannel(AnimNameID("Root"))->GetBakedMask());
        const AnimChannel* pSpine = p->GetChannel(AnimNameID("Spine"));
        // 0x06 is translation plus rotation. The track of type 7 moves too, but its bit, 0x80,
        // must stay clear.
        EXPECT_EQ(bPlayer ? 0x06u : 0u, pSpine->GetBakedMask());
        if (bPlayer)
        {
            // One key per frame: 30 - 3 + 1 = 28 for the translation and 8 - 0 + 1 = 9 for the
            // rotation.
            EXPECT_EQ(28u, pSpine->GetTrack(AnimTrack::kTypeTranslation, true)->GetCurve().GetKeyCount());
            EXPECT_EQ(9u, pSpine->GetTrack(AnimTrack::kTypeRotation, true)->GetCurve().GetKeyCount());
        }
        p->Release();
    }
}

TEST_F(AnimClipTest, SavingWritesVersionFiveByteForByte)
{
    // Version 5 in channel ID order, as Save writes it.
    std::vector<AnimChannelRecord> aSorted = TwoChannels();
    // The flat track would lose its middle key when loaded from versions 1 and 3, and the saved
    // bytes could then not equal those of version 5.
    aSorted[0].aTracks[0].oCurve = AnimRamp({0, 10}); // nothing for older files to optimise away
    std::sort(aSorted.begin(), aSorted.end(),
              [](const AnimChannelRecord& a, const AnimChannelRecord& b)
              { return AnimNameID(a.sName) < AnimNameID(b.sName); });
    // The older files list their channels backwards, so they match only if the saved order comes
    // from the IDs and not from the input.
    std::vector<AnimChannelRecord> aReversed(aSorted.rbegin(), aSorted.rend());
    const std::string sVersion5 = ClipFileBytes(5, aSorted);
    for (const auto& c : {std::make_pair(sVersion5, "version 5 as it was"),
                          std::make_pair(ClipFileBytes(1, aReversed), "version 1 (names, uint16 frames)"),
                          std::make_pair(ClipFileBytes(3, aReversed), "version 3 (uint16 frames)")})
    {
        SCOPED_TRACE(c.second);
        WriteClip("trip", c.first);
        bool bLoaded = false;
        AnimClip* p = LoadDirect("trip", bLoaded);
        ASSERT_TRUE(bLoaded) << oLog.Problems();
        // Overwritten so that the comparison below sees only what Save wrote; the version 5 input
        // is already identical to the expected bytes.
        WriteClip("trip", "");
        ASSERT_TRUE(p->Save());
        // Loading versions 1 and 3 marked the clip as modified, so this also shows that a
        // successful Save clears the flag.
        EXPECT_FALSE(p->HasBeenModified());
        EXPECT_EQ(sVersion5, ReadClip("trip"));
        p->Release();
    }
}

TEST_F(AnimClipTest, ChannelsRenamedRangedAndScaled)
{
    AnimClip* p = nullptr;
    ASSERT_TRUE(AnimClip::Create(&p));
    p->SetName(String("made"));
    // A clip without channels is no error: the range is simply 0 to 0.
    EXPECT_TRUE(p->ComputeKeyFrameRange());
    EXPECT_EQ(0u, p->GetFirstKeyFrame());
    EXPECT_EQ(0u, p->GetLastKeyFrame());

    ASSERT_TRUE(p->AddChannel(String("Arm")));
    ASSERT_TRUE(p->AddChannel(String("Leg")));
    EXPECT_FALSE(p->AddChannel(AnimNameID("Arm"), String("Other"))) << "the ID exists";
    // Never given a track, so it takes part in the channel count but must not affect the key range
    // or break the computation.
    ASSERT_TRUE(p->AddChannel(String("Empty")));
    EXPECT_EQ(0u, AnimClip::ComputeChannelID(String("")));
    for (const auto& c : {std::make_pair("Arm", std::vector<uint32>{5, 40}),
                          std::make_pair("Leg", std::vector<uint32>{0, 30})})
    {
        AnimChannel* pChannel = p->GetChannel(AnimNameID(c.first));
        ASSERT_TRUE(pChannel->AddTrack(AnimTrack::kTypeTranslation));
        AnimCurve& t = pChannel->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve();
        t.SetKeyType(AnimCurve::kKeyTypeVector3);
        for (uint32 f : c.second) ASSERT_TRUE(t.AddKey(f, Vector3((float)f, 0, 0)));
    }
    EXPECT_TRUE(p->ComputeKeyFrameRange());
    EXPECT_EQ(0u, p->GetFirstKeyFrame());
    // The range takes its start from Leg, 0 to 30, and its end from Arm, 5 to 40.
    EXPECT_EQ(40u, p->GetLastKeyFrame());
    // Four translation keys of 16 bytes each, a 4-byte frame and three floats, on top of a fixed
    // 32: 96 in all.
    EXPECT_EQ(32u + 4u * 16, p->ComputeSystemMemoryUsed());

    // Renaming moves the channel, tracks and all, to its new ID.
    uint32 iArm = 0;
    // Renaming works by index, and indices follow ID order instead of the order of adding, so Arm
    // has to be searched for.
    for (uint32 i = 0; i < p->GetChannelCount(); i++)
        if (p->GetChannelIDAt(i) == AnimNameID("Arm")) iArm = i;
    // Both refusals come before the real rename: the name Leg is taken, and index 3 is one past
    // the last of three channels.
    EXPECT_FALSE(p->ChangeChannelNameAt(iArm, String("Leg")));
    EXPECT_FALSE(p->ChangeChannelNameAt(3, String("Hand")));
    p->SetModified(false);
    ASSERT_TRUE(p->ChangeChannelNameAt(iArm, String("Hand")));
    EXPECT_TRUE(p->HasBeenModified());
    // The old ID no longer finds anything, and the count of 3 further down shows that the channel
    // was moved and not duplicated.
    EXPECT_EQ(nullptr, p->GetChannel(AnimNameID("Arm")));
    AnimChannel* pHand = p->GetChannel(AnimNameID("Hand"));
    ASSERT_NE(nullptr, pHand);
    EXPECT_STREQ("Hand", pHand->GetName().GetBuffer());
    Vector3 v;
    EXPECT_TRUE(pHand->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve().Evaluate(40.0f, v));
    EXPECT_EQ(40.0f, v.x);
    EXPECT_EQ(3u, p->GetChannelCount());

    EXPECT_TRUE(p->Scale(0.5f));
    // pHand is still used after scaling: the clip scales its channels in place, so 40 becomes 20
    // at the same frame.
    EXPECT_TRUE(pHand->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve().Evaluate(40.0f, v));
    EXPECT_EQ(20.0f, v.x);
    p->RemoveAllChannels();
    EXPECT_EQ(0u, p->GetChannelCount());
    p->Release();
}

TEST_F(AnimClipTest, DamagedAndExtremeFiles)
{
    AnimCurveRecord oPartKey = AnimRamp({0, 1});
    // One and a half keys of 16 bytes.
    oPartKey.iKeyBytes = 24;
    AnimCurveRecord oHuge = AnimRamp({0});
    // A multiple of 16, so the size passes as whole keys and has to be rejected for exceeding the
    // data.
    oHuge.iKeyBytes = 0xFFFFFFF0u;
    std::string sCut = ClipFileBytes(5, TwoChannels());
    // Cutting 7 bytes reaches only the last channel, so channel 0 reads correctly before the error
    // at channel 1.
    sCut.resize(sCut.size() - 7);
    std::vector<AnimChannelRecord> aTwice = TwoChannels();
    // Both channels now have the same name and therefore the same computed ID.
    aTwice[1].sName = "Root";

    const struct
    {
        const char* pWhat;
        std::string sBytes;
        std::string sError; // empty: the resource base says why
    } aCases[] = {
        {"key bytes that are not whole keys", ClipFileBytes(5, {{"Root", {{1, oPartKey}}}}),
         "Corrupted animation clip 'bad': channel 0 is damaged"},
        {"4 GB of keys claimed", ClipFileBytes(4, {{"Root", {{1, oHuge}}}}),
         "Corrupted animation clip 'bad': channel 0 is damaged"},
        {"more channels than the file holds", ClipFileBytes(5, TwoChannels(), 0x40000000),
         "Corrupted animation clip 'bad': 1073741824 channels in 225 bytes"},
        {"cut in its last channel", sCut, "Corrupted animation clip 'bad': channel 1 is damaged"},
        {"a channel given twice", ClipFileBytes(5, aTwice),
         "Animation clip 'bad' holds channel " + std::to_string(AnimNameID("Root")) + " twice"},
        {"a newer version", ClipFileBytes(6, TwoChannels()), ""},
        {"no header", "ani", ""},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        oLog.Clear();
        WriteClip("bad", c.sBytes);
        bool bLoaded = true;
        AnimClip* p = LoadDirect("bad", bLoaded);
        EXPECT_FALSE(bLoaded);
        if (!c.sError.empty())
        {
            // Exactly one message from the clip itself, whatever the channel or curve below it has
            // logged as well.
            EXPECT_EQ(1, oLog.Count('E', c.sError)) << oLog.Problems();
        }
        EXPECT_FALSE(oLog.Texts('E').empty()) << oLog.Problems();
        // A channel given twice keeps the channels read so far, unranged and
        // unbaked; damage leaves the clip empty.
        const bool bTwice = std::string(c.pWhat) == "a channel given twice";
        EXPECT_EQ(bTwice ? 1u : 0u, p->GetChannelCount());
        if (bTwice)
        {
            EXPECT_EQ(0u, p->GetChannelAt(0).GetBakedMask());
        }
        // Zero even for the repeated channel, although the one that was kept has keys up to frame
        // 10: the range is not computed once loading fails.
        EXPECT_EQ(0u, p->GetLastKeyFrame());
        p->Release();
        EXPECT_EQ(nullptr, GetClip("bad")) << "the factory gives nothing";
    }

    // Keys from 0 to 4e9: loads, unbaked, with the whole range.
    WriteClip("far", ClipFileBytes(5, {{"Root", {{1, AnimRamp({0, 4000000000u})}}}}));
    AnimClip* p = GetClip("far");
    ASSERT_NE(nullptr, p) << oLog.Problems();
    // 4000000000 does not fit a signed 32-bit integer, so the frame range has to stay unsigned all
    // the way through.
    EXPECT_EQ(4000000000u, p->GetLastKeyFrame());
    EXPECT_EQ(0u, p->GetChannelAt(0).GetBakedMask());
    Vector3 v;
    // The prefer-baked lookup returns the original track, which interpolates across the whole
    // span: halfway, at 2e9, the ramp's value is 2e9.
    EXPECT_TRUE(p->GetChannelAt(0).GetTrack(AnimTrack::kTypeTranslation, true)->GetCurve().Evaluate(2e9f, v));
    EXPECT_FLOAT_EQ(2e9f, v.x);
    p->Release();
}

TEST_F(AnimClipTest, BakingStopsAtTheClipsFrameBudget)
{
    // Five tracks of a million frames each, from a file of a few hundred
    // bytes: four fit in the budget.
    std::vector<AnimChannelRecord> a;
    // Frames 0 to 999999 are a million each, the most a single track may have, so each one could
    // be baked on its own and only the clip's total can stop the fifth.
    for (int i = 0; i < 5; i++) a.push_back({"c" + std::to_string(i), {{1, AnimRamp({0, 999999})}}});
    WriteClip("long", ClipFileBytes(5, a));
    AnimClip* p = GetClip("long");
    ASSERT_NE(nullptr, p) << oLog.Problems();
    uint32 iBaked = 0;
    for (uint32 i = 0; i < p->GetChannelCount(); i++) iBaked += p->GetChannelAt(i).GetBakedMask() == 0x2;
    // Each baked channel adds 1 to the sum, so it is compared with the number of whole tracks that
    // fit in the budget.
    EXPECT_EQ(AnimClip::kMaxBakedFrameCount / 1000000, iBaked);
    // Index 4 is the last channel by ID, not necessarily the one named c4. Channels are baked in
    // that order, so this is the one that goes without.
    const AnimChannel& oLast = p->GetChannelAt(4);
    EXPECT_EQ(0u, oLast.GetBakedMask());
    Vector3 v;
    // The half frame tells the two kinds of track apart: a baked one would drop the fraction and
    // give 500000, which is outside the tolerance of the comparison.
    EXPECT_TRUE(oLast.GetTrack(AnimTrack::kTypeTranslation, true)->GetCurve().Evaluate(500000.5f, v));
    EXPECT_FLOAT_EQ(500000.5f, v.x);
    p->Release();
}
