// The animation controller: cursors in every playback mode, the layer
// setters, the bank's first clip, the object pass and the blends of the
// joint pass, the level of detail by the camera, the one-second drawing
// test, the pose of a runtime object entering a scene, copies and resource
// searches.
#include "EngineCore/HighLevel/Animation/AnimControllerTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "support/AllocationCounter.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace Torvane::EngineCore;
using QelTest::AnimAbout;
using QelTest::AnimChannelKeys;
using QelTest::AnimControllerTest;
using QelTest::AnimExpectNear;

namespace
{

// The rest scale of "Arm", expected wherever no scale track takes effect.
const Vector3 kOne(1, 1, 1);

// Reads the parent space, where the object pass puts its result, so the tests need no Update of
// the object before looking.
Vector3 TranslationOf(Object* p)
{
    return p->GetTransform().GetTranslation(Transform::kSpaceParent);
}

// Everything a layer holds, for comparing layers before and after.
std::vector<float> LayerState(const AnimController& o, uint32 i)
{
    // The order matters to the tests that spell out a whole layer: flags, playback mode, blend
    // mode, clip ID, cursor, speed, level, begin, end, skeleton scale. A cursor that is not a
    // number would make a layer differ from itself.
    return {(float)o.GetLayerFlags(i),  (float)o.GetPlaybackMode(i),  (float)o.GetBlendMode(i),
            (float)o.GetClipID(i),      o.GetPlaybackCursor(i),       o.GetPlaybackSpeed(i),
            o.GetPlaybackLevel(i),      (float)o.GetPlaybackKeyFrameBegin(i), (float)o.GetPlaybackKeyFrameEnd(i),
            o.GetSkeletonScale(i)};
}

} // namespace

//------------------------------------------------------------------------------
// Cursors and layer settings
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, CursorsMoveInEveryPlaybackMode)
{
    // Speed 1: each step is the frame time itself. The range is 0 to 30.
    struct Step
    {
        // With speed 1 this is both the frame time and the distance in key frames. The other three
        // fields are the state expected after the step.
        float fStep;
        float fCursor;
        bool bForward;
        bool bOutOfRange;
    };
    struct Case
    {
        const char* pWhat;
        uint32 iMode;
        float fStart;
        bool bIgnoreOutOfRange;
        std::vector<Step> aSteps;
    };
    // The numbers show how the modes differ at an end. From 29.5 a step of 1 reaches 30.5: looping
    // goes to 0 and not to 0.5, while ping-pong reflects to 29.5 and turns round. Play once halts
    // at 30 first and is marked out of range only by the next step.
    const Case aCases[] = {
        {"play once forward stops at the end, then stops contributing", 0, 0.0f, true,
         {{20.0f, 20.0f, true, false}, {20.0f, 30.0f, true, false}, {1.0f, 30.0f, true, true}}},
        {"... but keeps contributing without bit 3", 0, 25.0f, false,
         {{10.0f, 30.0f, true, false}, {1.0f, 30.0f, true, false}}},
        {"play once backward mirrors it", 1, 30.0f, true,
         {{20.0f, 10.0f, true, false}, {20.0f, 0.0f, true, false}, {1.0f, 0.0f, true, true}}},
        {"loop forward drops the overshoot and lands on the begin", 2, 29.5f, true,
         {{1.0f, 0.0f, true, false}, {1.0f, 1.0f, true, false}}},
        {"loop backward lands on the end", 3, 0.5f, true, {{1.0f, 30.0f, true, false}, {1.0f, 29.0f, true, false}}},
        {"ping-pong reflects at both ends", 4, 29.5f, true,
         {{1.0f, 29.5f, false, false}, {29.0f, 0.5f, false, false}, {1.0f, 0.5f, true, false},
          {2.0f, 2.5f, true, false}}},
        {"other modes leave the cursor", 7, 12.0f, true, {{5.0f, 12.0f, true, false}}},
    };
    for (const Case& c : aCases)
    {
        // A new controller for each case, as the direction and out-of-range bits are kept in the
        // layer and would carry over.
        AnimController o;
        o.ChangePlaybackKeyFrameBegin(0, 0);
        o.ChangePlaybackKeyFrameEnd(0, 30);
        o.ChangePlaybackSpeed(0, 1.0f);
        o.ChangePlaybackMode(0, c.iMode);
        // Comes after the range, because the range setters pull the cursor inside and could change
        // a start value set earlier.
        o.ChangePlaybackCursor(0, c.fStart);
        o.ChangePlaybackIgnoreIfCursorOutOfRange(0, c.bIgnoreOutOfRange);
        for (size_t i = 0; i < c.aSteps.size(); i++)
        {
            const Step& s = c.aSteps[i];
            o.UpdateCursors(s.fStep);
            // Exact equality is fine here: the values are whole or half numbers, which floats hold
            // without rounding.
            EXPECT_EQ(s.fCursor, o.GetPlaybackCursor(0)) << c.pWhat << ", step " << i;
            EXPECT_EQ(s.bForward, (o.GetLayerFlags(0) & AnimController::kLayerFlagForward) != 0)
                << c.pWhat << ", step " << i;
            EXPECT_EQ(s.bOutOfRange, (o.GetLayerFlags(0) & AnimController::kLayerFlagOutOfRange) != 0)
                << c.pWhat << ", step " << i;
        }
    }

    // Play once at speed 60 reaches 30 in half a second.
    AnimController o;
    // No speed is set, so the layer runs at the 60 of a new controller.
    o.ChangePlaybackKeyFrameEnd(0, 30);
    o.ChangePlaybackMode(0, AnimController::kPlaybackModeOnceForward);
    o.ChangePlaybackCursor(0, 0.0f);
    // Each call moves 0.125 * 60 = 7.5 key frames, so the fourth lands exactly on 30.
    for (int i = 0; i < 4; i++) o.UpdateCursors(0.125f);
    EXPECT_EQ(30.0f, o.GetPlaybackCursor(0));
    // Landing on the end still counts as inside. The bit is set only by a step that starts there,
    // so the last pose gets shown.
    EXPECT_EQ(0, o.GetLayerFlags(0) & AnimController::kLayerFlagOutOfRange);

    // Every layer moves, with a clip or not, even at level 0.
    o.ChangePlaybackCursor(5, 0.0f);
    o.ChangePlaybackKeyFrameEnd(5, 100);
    // Half a second at the default speed of 60 gives 30. The end was raised to 100 because the
    // default mode loops, and the range of a new layer, 0 to 1, would have sent the cursor back to
    // its begin.
    o.UpdateCursors(0.5f);
    EXPECT_EQ(30.0f, o.GetPlaybackCursor(5));
}

// A negative speed turns the movement round but not the mode, so each mode has to handle the end
// it normally moves away from.
TEST_F(AnimControllerTest, CursorsStayOnTheClipWhateverTheSpeedsSignAndSize)
{
    // The range is 10 to 20; each step is the frame time times the speed.
    struct Case
    {
        const char* pWhat;
        uint32 iMode;
        float fSpeed;
        float fStart;
        std::vector<float> aCursors;
    };
    // Traced for loop forward at -4: 13 goes to 9, below 10, and wraps to 20, then 16, 12, and 8
    // wraps to 20 again. For ping-pong at 1000, one reflection of 1015 at 20 gives -975, still
    // outside, so the cursor has to be brought to 10 as well.
    const Case aCases[] = {
        {"play once forward, reversed, stops at the first key", 0, -4.0f, 14.0f, {10.0f, 10.0f}},
        {"play once backward, reversed, stops at the last key", 1, -4.0f, 16.0f, {20.0f, 20.0f}},
        {"loop forward, reversed, wraps to the last key", 2, -4.0f, 13.0f, {20.0f, 16.0f, 12.0f, 20.0f}},
        {"loop backward, reversed, wraps to the first key", 3, -4.0f, 17.0f, {10.0f, 14.0f, 18.0f, 10.0f}},
        {"ping-pong, reversed, reflects at the first key", 4, -4.0f, 12.0f, {12.0f, 16.0f}},
        {"ping-pong, a step of many ranges, stays inside", 4, 1000.0f, 15.0f, {10.0f, 20.0f, 10.0f}},
        {"loop forward, a step of many ranges, lands on the first key", 2, 1000.0f, 15.0f, {10.0f}},
    };
    for (const Case& c : aCases)
    {
        AnimController o;
        // The end is set first: a new layer ends at 1, and a begin of 10 before that would leave
        // the range upside down for a moment.
        o.ChangePlaybackKeyFrameEnd(0, 20);
        o.ChangePlaybackKeyFrameBegin(0, 10);
        o.ChangePlaybackSpeed(0, c.fSpeed);
        o.ChangePlaybackMode(0, c.iMode);
        o.ChangePlaybackCursor(0, c.fStart);
        for (size_t i = 0; i < c.aCursors.size(); i++)
        {
            o.UpdateCursors(1.0f);
            EXPECT_EQ(c.aCursors[i], o.GetPlaybackCursor(0)) << c.pWhat << ", step " << i;
        }
    }
}

// Since x equals the frame number in this clip, the object's position tells directly which frame
// was sampled.
TEST_F(AnimControllerTest, ALayerIsSampledInsideItsKeyFrameRange)
{
    // The channel's keys run from frame 0 to 30 (x = frame); the layer plays
    // 10 to 20 only. A cursor stored beyond the range, or one that is not a
    // number, reads the range's end, never the keys outside it.
    AnimClip* pClip = NewClip({{"path", {{0, Vector3(0, 0, 0)}, {30, Vector3(30, 0, 0)}}, {}, {}}});
    Object* p = nullptr;
    // The bank gives the clip the ID 0, which is the clip ID a new layer already has, so no
    // ChangeClip is needed.
    AnimController& o = Animated(p, NewBank({{0, pClip}}));
    o.SetObjectChannel(String("path"));
    o.ChangePlaybackKeyFrameBegin(0, 10);
    o.ChangePlaybackKeyFrameEnd(0, 20);
    // Standing still, so the frame run in one case can't move the cursor or the range check of the
    // next.
    o.ChangePlaybackSpeed(0, 0.0f);
    const struct
    {
        float fCursor;
        float fX;
    } aCases[] = {{15.0f, 15.0f}, {25.0f, 20.0f}, {3.0f, 10.0f}, {NAN, 10.0f}, {-INFINITY, 10.0f}};
    // A NaN compares false with both bounds, so a plain pair of comparisons would let it through
    // to the curve. The expected 10 pins down that it counts as the begin.
    for (const auto& c : aCases)
    {
        o.ChangePlaybackCursor(0, c.fCursor);
        EXPECT_TRUE(o.RunOneFrame(1.0f / 60.0f, nullptr, true));
        AnimExpectNear(Vector3(c.fX, 0, 0), TranslationOf(p), 1e-5f, "cursor " + std::to_string(c.fCursor));
    }
}

// Goes through what each setter does with odd input: levels are clamped, ranges move the cursor,
// cursor and speed are stored as given, and an index past the last layer changes nothing.
TEST_F(AnimControllerTest, LayerSettersStoreClampOrIgnore)
{
    AnimController o;
    // A new controller: playback on; layer 0 at full level, the others at 0.
    EXPECT_EQ((uint32)AnimController::kFlagPlaybackEnabled, o.GetFlags());
    // 0x0D is the forward bit plus bits 2 and 3, the two "ignore" settings. Clearing both further
    // down leaves the forward bit alone.
    EXPECT_EQ(0x0D, o.GetLayerFlags(3));
    EXPECT_EQ(1.0f, o.GetPlaybackLevel(0));
    EXPECT_EQ(0.0f, o.GetPlaybackLevel(1));
    // In the order of LayerState: flags 0x0D, loop forward, replace, clip 0, cursor 1, speed 60,
    // level 0, range 0 to 1, skeleton scale 1.
    EXPECT_EQ(std::vector<float>({0x0D, 2, 0, 0, 1.0f, 60.0f, 0.0f, 0, 1, 1.0f}), LayerState(o, 7));

    // Pairs of the value given and the value kept. A level that isn't a number becomes 0, so the
    // layer falls silent and can't spoil the blend weights.
    const std::pair<float, float> aLevels[] = {{-1.0f, 0.0f}, {2.0f, 1.0f}, {0.3f, 0.3f}, {NAN, 0.0f}};
    for (const auto& l : aLevels)
    {
        o.ChangePlaybackLevel(2, l.first);
        EXPECT_EQ(l.second, o.GetPlaybackLevel(2)) << l.first;
    }

    // The range pulls the cursor inside it; the cursor setter does not.
    o.ChangePlaybackKeyFrameEnd(1, 50);
    o.ChangePlaybackCursor(1, 4.0f);
    // The cursor stood at 4, below the new begin, and is moved to 10. In the same way the end of
    // 20 below takes it back from 25.
    o.ChangePlaybackKeyFrameBegin(1, 10);
    EXPECT_EQ(10.0f, o.GetPlaybackCursor(1));
    o.ChangePlaybackCursor(1, 25.0f);
    o.ChangePlaybackKeyFrameEnd(1, 20);
    EXPECT_EQ(20.0f, o.GetPlaybackCursor(1));
    // Stored as given, although it lies far beyond the end at 20. That is harmless to the pose,
    // because sampling limits the frame to the range.
    o.ChangePlaybackCursor(1, 100.0f);
    EXPECT_EQ(100.0f, o.GetPlaybackCursor(1));
    o.ChangePlaybackSpeed(1, -7.5f);
    EXPECT_EQ(-7.5f, o.GetPlaybackSpeed(1)) << "unclamped";
    o.ChangePlaybackIgnoreNotAnimatedChannels(1, false);
    o.ChangePlaybackIgnoreIfCursorOutOfRange(1, false);
    EXPECT_EQ(AnimController::kLayerFlagForward, o.GetLayerFlags(1));

    // Layer 8 is ignored by every setter, and its getters answer neutral
    // values.
    std::vector<std::vector<float>> aBefore;
    // All eight layers are recorded, so a write with index 8 that ended up in another layer would
    // be noticed too.
    for (uint32 i = 0; i < 8; i++) aBefore.push_back(LayerState(o, i));
    // The values differ from those of a new layer, for instance mode 1 against 2 and speed 2
    // against 60, so a stray write can't hide behind an equal value.
    const std::function<void(AnimController&)> aSetters[] = {
        [](AnimController& c) { c.ChangeClip(8, 4); },
        [](AnimController& c) { c.ChangePlaybackSpeed(8, 2.0f); },
        [](AnimController& c) { c.ChangePlaybackKeyFrameBegin(8, 3); },
        [](AnimController& c) { c.ChangePlaybackKeyFrameEnd(8, 3); },
        [](AnimController& c) { c.ChangePlaybackMode(8, 1); },
        [](AnimController& c) { c.ChangeBlendMode(8, 1); },
        [](AnimController& c) { c.ChangePlaybackIgnoreNotAnimatedChannels(8, false); },
        [](AnimController& c) { c.ChangePlaybackIgnoreIfCursorOutOfRange(8, false); },
        [](AnimController& c) { c.ChangeSkeletonScale(8, 3.0f); },
        [](AnimController& c) { c.ChangePlaybackLevel(8, 0.5f); },
        [](AnimController& c) { c.ChangePlaybackCursor(8, 9.0f); },
    };
    for (const auto& f : aSetters) f(o);
    for (uint32 i = 0; i < 8; i++) EXPECT_EQ(aBefore[i], LayerState(o, i)) << "layer " << i;
    // Zero throughout except for the skeleton scale, which is a factor and therefore neutral at 1.
    EXPECT_EQ(std::vector<float>({0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f}), LayerState(o, 8));
}

// Covers the two ways a layer gets its range from a clip: a new bank does it for layer 0, a new
// clip ID for the layer it is set on.
TEST_F(AnimControllerTest, ABankAndAClipPutLayersOnTheirRanges)
{
    AnimClip* pLow = NewClip({{"path", {{2, Vector3()}, {8, Vector3()}}, {}, {}}});
    AnimClip* pHigh = NewClip({{"path", {{10, Vector3()}, {20, Vector3()}}, {}, {}}});
    // The higher ID is given first on purpose: layer 0 must follow the lowest ID and not the order
    // of the entries.
    AnimBank* pBank = NewBank({{5, pHigh}, {3, pLow}});

    AnimController o;
    o.SetAnimBank(pBank);
    EXPECT_EQ(2, pBank->GetRefCount()) << "the controller's reference";
    EXPECT_EQ(2u, o.GetPlaybackKeyFrameBegin(0)) << "the lowest clip ID";
    EXPECT_EQ(8u, o.GetPlaybackKeyFrameEnd(0));
    EXPECT_EQ(2.0f, o.GetPlaybackCursor(0));
    // The bank has no clip 0, yet the layer keeps that ID. Only its range and cursor were taken
    // from clip 3.
    EXPECT_EQ(0u, o.GetClipID(0)) << "the clip ID stays";
    o.ChangePlaybackCursor(0, 5.0f);
    o.SetAnimBank(pBank);
    EXPECT_EQ(5.0f, o.GetPlaybackCursor(0)) << "the same bank changes nothing";
    EXPECT_EQ(2, pBank->GetRefCount());

    // A new clip restarts the layer forward on its range; the same ID
    // changes nothing.
    o.ChangePlaybackMode(1, AnimController::kPlaybackModePingPong);
    o.ChangePlaybackKeyFrameEnd(1, 40);
    o.ChangePlaybackCursor(1, 39.5f);
    // One frame at speed 60 moves 39.5 to 40.5, which reflects at 40 back to 39.5 and clears the
    // forward bit. That sets up the check that ChangeClip restores it.
    o.UpdateCursors(1.0f / 60.0f);
    ASSERT_EQ(0, o.GetLayerFlags(1) & AnimController::kLayerFlagForward);
    o.ChangeClip(1, 5);
    EXPECT_EQ(5u, o.GetClipID(1));
    EXPECT_EQ(10u, o.GetPlaybackKeyFrameBegin(1));
    EXPECT_EQ(20u, o.GetPlaybackKeyFrameEnd(1));
    EXPECT_EQ(10.0f, o.GetPlaybackCursor(1));
    EXPECT_NE(0, o.GetLayerFlags(1) & AnimController::kLayerFlagForward);
    o.ChangePlaybackCursor(1, 15.0f);
    // The cursor was moved to 15 first, so a restart on an unchanged ID would show as a jump back
    // to 10.
    o.ChangeClip(1, 5);
    EXPECT_EQ(15.0f, o.GetPlaybackCursor(1));
    // An ID the bank lacks keeps the range.
    o.ChangeClip(1, 99);
    // The unknown ID is stored all the same, and the layer simply goes on with the range it had.
    EXPECT_EQ(99u, o.GetClipID(1));
    EXPECT_EQ(10u, o.GetPlaybackKeyFrameBegin(1));
    EXPECT_EQ(15.0f, o.GetPlaybackCursor(1));

    o.SetAnimBank(nullptr);
    // Back to the test's own reference, so passing null has released what SetAnimBank took.
    EXPECT_EQ(1, pBank->GetRefCount());
}

//------------------------------------------------------------------------------
// The object pass
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, PlayOnceStopsContributingUntilItsModeIsSetAgain)
{
    // The object channel moves x from 0 to 30 over key frames 0 to 30.
    AnimClip* pClip = NewClip({{"path", {{0, Vector3(0, 0, 0)}, {30, Vector3(30, 0, 0)}}, {}, {}}});
    Object* p = nullptr;
    AnimController& o = Animated(p, NewBank({{0, pClip}}));
    o.SetObjectChannel(String("path"));
    // At the default speed of 60 each frame of 0.25 s moves 15 key frames, so the end is reached
    // after two frames.
    o.ChangePlaybackMode(0, AnimController::kPlaybackModeOnceForward);

    // Poses show the cursor as it stood before the frame's advance.
    const float aExpected[] = {0.0f, 15.0f, 30.0f};
    // The third frame still shows 30 and only then tries to go further, which marks the layer out
    // of range. The last key is therefore shown once before the layer stops contributing.
    for (float x : aExpected)
    {
        EXPECT_TRUE(o.RunOneFrame(0.25f, nullptr, false));
        AnimExpectNear(Vector3(x, 0, 0), TranslationOf(p), 1e-5f, "the pose at the cursor");
    }
    EXPECT_NE(0, o.GetLayerFlags(0) & AnimController::kLayerFlagOutOfRange);
    // A position the clip doesn't contain: if it is still there after the frame, nothing wrote to
    // the object.
    p->GetTransform().SetTranslation(Vector3(0, 7, 0), Transform::kSpaceParent);
    o.RunOneFrame(0.25f, nullptr, false);
    AnimExpectNear(Vector3(0, 7, 0), TranslationOf(p), 0.0f, "the stopped layer leaves the object alone");
    // The same mode as before, so it is the call itself that clears the mark and not a change of
    // value. The cursor stays at 30, hence the pose there.
    o.ChangePlaybackMode(0, AnimController::kPlaybackModeOnceForward);
    o.RunOneFrame(0.25f, nullptr, false);
    AnimExpectNear(Vector3(30, 0, 0), TranslationOf(p), 1e-5f, "contributing again");

    // Without playback, a bank or a channel nothing moves.
    o.ChangePlaybackMode(0, AnimController::kPlaybackModeLoopForward);
    o.ChangePlaybackCursor(0, 10.0f);
    o.SetFlags(0);
    o.RunOneFrame(0.25f, nullptr, true);
    // With playback off even a forced frame leaves the cursor where it is.
    EXPECT_EQ(10.0f, o.GetPlaybackCursor(0));
    o.SetFlags(AnimController::kFlagPlaybackEnabled);
    o.SetObjectChannel(String(""));
    p->GetTransform().SetTranslation(Vector3(0, 7, 0), Transform::kSpaceParent);
    o.RunOneFrame(0.25f, nullptr, true);
    // Without a channel there is nothing to pose, but the layer still runs: 10 plus 0.25 * 60
    // gives 25.
    EXPECT_EQ(25.0f, o.GetPlaybackCursor(0));
    AnimExpectNear(Vector3(0, 7, 0), TranslationOf(p), 0.0f, "no object channel");
    o.SetAnimBank(nullptr);
    o.RunOneFrame(0.25f, nullptr, true);
    // Without a bank the frame ends before the cursors are moved, so 25 stays.
    EXPECT_EQ(25.0f, o.GetPlaybackCursor(0));
}

// Levels are relative weights: they are divided by the sum over the layers that contribute to a
// track. A layer without a given track has no say in it.
TEST_F(AnimControllerTest, LayersBlendTheObjectsTranslationRotationAndScale)
{
    // Layer 0 plays a constant (3, 0, 0), no turn and scale 2; layer 1 a
    // constant (6, 0, 0) turned 90 degrees about Z, no scale track.
    AnimClip* pA = NewClip({{"path", {{0, Vector3(3, 0, 0)}}, {{0, Quaternion()}}, {{0, Vector3(2, 2, 2)}}}});
    AnimClip* pB = NewClip({{"path", {{0, Vector3(6, 0, 0)}}, {{0, AnimAbout(Vector3(0, 0, 1), 90.0f)}}, {}}});
    Object* p = nullptr;
    AnimController& o = Animated(p, NewBank({{0, pA}, {1, pB}}));
    o.SetObjectChannel(String("path"));
    // Layer 1 would otherwise play clip 0 like layer 0. Layer 0 needs no call, as its clip ID is 0
    // from the start.
    o.ChangeClip(1, 1);

    struct Case
    {
        const char* pWhat;
        float fLevel0, fLevel1;
        Vector3 oTranslation;
        float fDegrees;
        Vector3 oScale;
    };
    // For levels 1 and 0.5 the translation is (1 * 3 + 0.5 * 6) / 1.5 = 4 and the turn 90 / 3 = 30
    // degrees. The scale stays 2 because only layer 0 has a scale track.
    const Case aCases[] = {
        {"one layer of level 0.3 sets the whole pose", 0.3f, 0.0f, Vector3(3, 0, 0), 0.0f, Vector3(2, 2, 2)},
        {"levels 1 and 0.5 weigh 2/3 and 1/3", 1.0f, 0.5f, Vector3(4, 0, 0), 30.0f, Vector3(2, 2, 2)},
        {"equal levels meet half way", 0.5f, 0.5f, Vector3(4.5f, 0, 0), 45.0f, Vector3(2, 2, 2)},
        {"layer 1 alone", 0.0f, 0.25f, Vector3(6, 0, 0), 90.0f, Vector3(2, 2, 2)},
    };
    for (const Case& c : aCases)
    {
        // Set before each frame because in the last case no contributing layer has a scale track,
        // and the object must then keep the scale it had.
        p->GetTransform().oScale = Vector3(2, 2, 2);
        o.ChangePlaybackLevel(0, c.fLevel0);
        o.ChangePlaybackLevel(1, c.fLevel1);
        o.RunOneFrame(0.0f, nullptr, true);
        p->Update(false);
        AnimExpectNear(c.oTranslation, TranslationOf(p), 1e-5f, c.pWhat);
        const Quaternion q = p->GetTransform().GetRotation(Transform::kSpaceParent);
        const Quaternion e = AnimAbout(Vector3(0, 0, 1), c.fDegrees);
        // A quaternion and its negative are the same rotation, so the sign of the product is
        // dropped. The product is the cosine of half the angle between the two, and 1e-5 below 1
        // is about half a degree.
        EXPECT_NEAR(1.0f, std::fabs(q.Dot(e)), 1e-5f) << c.pWhat;
        AnimExpectNear(c.oScale, p->GetTransform().oScale, 1e-6f, c.pWhat);
    }

    // The blends by themselves: one key is taken whatever its weight.
    const AnimController::JointTBlendKey aOne[] = {{0.01f, Vector3(5, 6, 7)}};
    AnimExpectNear(Vector3(5, 6, 7), AnimController::ComputeFinalTranslation(1, aOne), 0.0f, "one key");
    // By hand, with a total weight of 4: x is (1 + 2 * 4 + 1) / 4 = 2.5, y is (1 + 2 + 5) / 4 = 2.
    const AnimController::JointSBlendKey aThree[] = {
        {1.0f, Vector3(1, 1, 1)}, {2.0f, Vector3(4, 1, 1)}, {1.0f, Vector3(1, 5, 1)}};
    AnimExpectNear(Vector3(2.5f, 2, 1), AnimController::ComputeFinalScale(3, aThree), 1e-6f, "a weighted mean");
}

//------------------------------------------------------------------------------
// The joint pass
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, JointsBlendReplaceAndAdditiveLayers)
{
    // "Arm" rests at (1, 0, 0) with scale 1. Clip 1 puts it at (3, 0, 0)
    // scaled 2; clip 2 at (6, 0, 0); clip 3, played additively, 2 units
    // above its rest; clip 4 animates only "Root".
    const Quaternion qTurn = AnimAbout(Vector3(0, 0, 1), 90.0f);
    AnimClip* p1 = NewClip({{"Arm", {{0, Vector3(3, 0, 0)}}, {}, {{0, Vector3(2, 2, 2)}}}});
    AnimClip* p2 = NewClip({{"Arm", {{0, Vector3(6, 0, 0)}}, {{0, qTurn}}, {}}});
    AnimClip* p3 = NewClip({{"Arm", {{0, Vector3(3, 0, 0)}}, {{0, qTurn}}, {{0, Vector3(1.5f, 1, 1)}}}});
    AnimClip* p4 = NewClip({{"Root", {{0, Vector3(0, 1, 0)}}, {}, {}}});
    // Clip 5 also holds channels of joints this skeleton lacks.
    std::vector<AnimChannelKeys> aMixed;
    // The other joints are put at -9 and only "Arm" at 7, so a channel matched to the wrong joint
    // would pull the result far off.
    for (const char* pName : {"Leg", "Arm", "Head", "Tail", "Wing", "Fin"})
        aMixed.push_back({pName, {{0, Vector3(std::string(pName) == "Arm" ? 7.0f : -9.0f, 0, 0)}}, {}, {}});
    AnimClip* p5 = NewClip(aMixed);
    AnimBank* pBank = NewBank({{1, p1}, {2, p2}, {3, p3}, {4, p4}, {5, p5}});

    struct LayerSetting
    {
        uint32 iClip;
        float fLevel;
        uint32 iBlend;
        bool bIgnoreNotAnimated;
        float fSkeletonScale;
    };
    struct Case
    {
        const char* pWhat;
        std::vector<LayerSetting> aLayers;
        uint32 iFlags;
        Vector3 oArm;
        float fDegrees;
        Vector3 oScale;
    };
    const uint32 kPlay = AnimController::kFlagPlaybackEnabled;
    // The scale tracks are left out while everything else plays on, so the case using it expects
    // the same position as the one before it.
    const uint32 kNoScales = kPlay | AnimController::kFlagIgnoreJointsScaleTracks;
    // A joint without a track counts at its rest here, unlike in the object pass: clip 2 has no
    // scale, so levels 1 and 0.5 give (2 + 0.5 * 1) / 1.5 = 5/3. The additive layer adds its level
    // times the distance from the rest: 3 + 0.5 * (3 - 1) = 4, and 2 + 0.5 * (1.5 - 1) = 2.25.
    const Case aCases[] = {
        {"one layer of level 0.3 sets the whole pose", {{1, 0.3f, 0, true, 1.0f}}, kPlay, Vector3(3, 0, 0), 0.0f,
         Vector3(2, 2, 2)},
        {"replace layers of 1.0 and 0.5 weigh 2/3 and 1/3",
         {{1, 1.0f, 0, true, 1.0f}, {2, 0.5f, 0, true, 1.0f}},
         kPlay, Vector3(4, 0, 0), 30.0f, Vector3(5.0f / 3.0f, 5.0f / 3.0f, 5.0f / 3.0f)},
        {"an additive layer of 0.5, 2 above the rest, adds 1",
         {{1, 1.0f, 0, true, 1.0f}, {3, 0.5f, 1, true, 1.0f}},
         kPlay, Vector3(4, 0, 0), 0.0f, Vector3(2.25f, 2, 2)},
        {"flag value 2 keeps the default scale", {{1, 1.0f, 0, true, 1.0f}, {3, 0.5f, 1, true, 1.0f}}, kNoScales,
         Vector3(4, 0, 0), 0.0f, kOne},
        {"a skeleton scale multiplies the track", {{1, 1.0f, 0, true, 2.0f}}, kPlay, Vector3(6, 0, 0), 0.0f,
         Vector3(2, 2, 2)},
        {"no channel with bit 2 clear: toward the rest by the level",
         {{1, 1.0f, 0, true, 1.0f}, {4, 1.0f, 0, false, 1.0f}},
         kPlay, Vector3(2, 0, 0), 0.0f, Vector3(1.5f, 1.5f, 1.5f)},
        {"channels of other joints are passed over", {{5, 1.0f, 0, true, 1.0f}}, kPlay, Vector3(7, 0, 0), 0.0f,
         kOne},
        {"no channel with bit 2 set: the layer is left out",
         {{1, 1.0f, 0, true, 1.0f}, {4, 1.0f, 0, true, 1.0f}},
         kPlay, Vector3(3, 0, 0), 0.0f, Vector3(2, 2, 2)},
    };
    Object* p = nullptr;
    GFXSkinningData* pPose = Skinned(p, pBank);
    ASSERT_NE(nullptr, pPose);
    AnimController& o = *p->GetAnimController();
    for (const Case& c : aCases)
    {
        o.SetFlags(c.iFlags);
        for (uint32 i = 0; i < AnimController::kLayerCount; i++)
        {
            // Layers a case doesn't mention are reset to level 0, because the controller is shared
            // and a layer from the previous case would otherwise still blend in.
            const LayerSetting l = i < c.aLayers.size() ? c.aLayers[i] : LayerSetting{0, 0.0f, 0, true, 1.0f};
            o.ChangeClip(i, l.iClip);
            o.ChangePlaybackLevel(i, l.fLevel);
            o.ChangeBlendMode(i, l.iBlend);
            o.ChangePlaybackIgnoreNotAnimatedChannels(i, l.bIgnoreNotAnimated);
            o.ChangeSkeletonScale(i, l.fSkeletonScale);
        }
        // "Root" has a pose of its own: only clip 4 animates it.
        GFXSkinningData::Joint& oRoot = JointOf(pPose, "Root");
        // Set again for each case, since the case that plays clip 4 moves the joint. A value left
        // by one case could otherwise pass for the result of the next.
        oRoot.oLocalTranslation = Vector3(0, 0, 5);
        // Calls the joint pass alone with no time, so the cursors stand still, and forced, so that
        // the drawing test can't skip it.
        EXPECT_TRUE(o.RunOneFrame_Joints(0.0f, true)) << c.pWhat;
        const GFXSkinningData::Joint& oArm = JointOf(pPose, "Arm");
        AnimExpectNear(c.oArm, oArm.oLocalTranslation, 1e-5f, c.pWhat);
        EXPECT_NEAR(1.0f, std::fabs(oArm.oLocalRotation.Dot(AnimAbout(Vector3(0, 0, 1), c.fDegrees))), 1e-5f)
            << c.pWhat;
        AnimExpectNear(c.oScale, oArm.oLocalScale, 1e-5f, c.pWhat);
        // Clip 4 is used only on the second layer. Clip 1 on the first has no "Root" channel and
        // is left out for that joint, so the full (0, 1, 0) is expected even though both levels
        // are 1.
        const bool bRootPlayed = c.aLayers.size() > 1 && c.aLayers[1].iClip == 4;
        AnimExpectNear(bRootPlayed ? Vector3(0, 1, 0) : Vector3(0, 0, 5), oRoot.oLocalTranslation, 1e-5f,
                       std::string(c.pWhat) + ": Root");
        // The pass must unlock the skinning data again once it has written the joints.
        EXPECT_EQ(GFXSkinningData::kLockModeNone, pPose->GetLockMode()) << c.pWhat;
        // Moved joints change the shape's extent, so the pass has to mark the bounding volumes.
        // They are brought up to date right after, so that the next case has to mark them itself.
        EXPECT_NE(0u, p->GetRuntimeFlags() & Object::kRuntimeFlagBoundingVolumesDirty) << c.pWhat;
        p->UpdateBoundingVolumes();
    }
}

// Skipping the pose saves work on what nobody sees, but the cursors have to go on, so that an
// object coming back into view is at the right point of its clip.
TEST_F(AnimControllerTest, ASkinnedMeshNotDrawnForASecondIsNotPosed)
{
    // Still poses over key frames 0 to 100, so that cursors move.
    AnimClip* pClip = NewClip({{"Arm", {{0, Vector3(3, 0, 0)}, {100, Vector3(3, 0, 0)}}, {}, {}}});
    AnimClip* pOther = NewClip({{"Arm", {{0, Vector3(5, 0, 0)}, {100, Vector3(5, 0, 0)}}, {}, {}}});
    Object* p = nullptr;
    GFXSkinningData* pPose = Skinned(p, NewBank({{0, pClip}, {1, pOther}}));
    AnimController& o = *p->GetAnimController();
    GFXMeshInstance* pInstance = Shape(p).GetMeshInstance();
    GFXSkinningData::Joint& oArm = JointOf(pPose, "Arm");

    // Just made, the instance counts as drawn.
    o.RunOneFrame(0.0f, nullptr, false);
    EXPECT_EQ(3.0f, oArm.oLocalTranslation.x);

    Timer* pTimer = Kernel::GetInstance()->GetTimer();
    pTimer->Update();
    // Stamps the instance with the timer's current time. The timer is updated before this and
    // again after the sleep, since the measured age comes from its updates and not from the clock
    // directly.
    pInstance->UpdateRenderingTime();
    // A little more than the one second under test, to stay clear of rounding at the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    pTimer->Update();
    // If the age isn't above a second the steps below prove nothing, so the test stops here.
    ASSERT_GT(pInstance->GetLastRenderingTimeDelta(), 1.0f);

    struct Step
    {
        const char* pWhat;
        std::function<void()> fBefore;
        bool bForce;
        bool bPosed;
    };
    // The order counts, as each step starts from the state the previous one left. The clip change,
    // for example, is followed by an idle step to show that its forced update is used up.
    const Step aSteps[] = {
        {"not drawn for over a second", [] {}, false, false},
        {"flag value 1 poses hidden joints",
         [&] { o.SetFlags(AnimController::kFlagPlaybackEnabled | AnimController::kFlagAnimateHiddenJoints); }, false,
         true},
        {"without it again", [&] { o.SetFlags(AnimController::kFlagPlaybackEnabled); }, false, false},
        {"a clip change forces one full update", [&] { o.ChangeClip(0, 1); }, false, true},
        {"... one only", [] {}, false, false},
        {"a forced frame", [] {}, true, true},
        {"drawn again", [&] { pInstance->UpdateRenderingTime(); }, false, true},
    };
    for (const Step& s : aSteps)
    {
        s.fBefore();
        // Neither clip puts the joint at -1, so any other value afterwards means that the frame
        // posed it.
        oArm.oLocalTranslation = Vector3(-1, 0, 0);
        const float fCursor = o.GetPlaybackCursor(0);
        o.RunOneFrame(0.125f, nullptr, s.bForce);
        EXPECT_EQ(s.bPosed, oArm.oLocalTranslation.x != -1.0f) << s.pWhat;
        // Each frame adds 0.125 * 60 = 7.5 within a range of 0 to 100, and no step gets far enough
        // to loop.
        EXPECT_NE(fCursor, o.GetPlaybackCursor(0)) << s.pWhat << ": the cursor moves anyway";
    }

    // Nothing to pose: no mesh instance, or a mesh without skeleton.
    Object* pPlain = nullptr;
    AnimController& oPlain = Animated(pPlain, NewBank({{0, pClip}}), Object::kTypeShape);
    // The shape has no mesh instance yet. Even a forced pass must report that nothing was posed.
    EXPECT_FALSE(oPlain.RunOneFrame_Joints(0.0f, true));
    GFXMesh* pMesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&pMesh));
    aResources.push_back(pMesh);
    ASSERT_TRUE(Shape(pPlain).CreateMeshInstance(pMesh));
    // Now there is an instance, but its mesh was created without a skeleton, and the answer is the
    // same.
    EXPECT_FALSE(oPlain.RunOneFrame_Joints(0.0f, true));
}

//------------------------------------------------------------------------------
// Level of detail
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, SmallLookingObjectsArePosedLessOftenButTheirCursorsMove)
{
    // The object has no part: its box is the unit box at the origin, whose
    // diagonal is sqrt(3). A camera seeing one unit across at distance 2
    // (projection factor 1 / (2 tan(atan 0.5)) = 1) at distance d sees the
    // ratio sqrt(3) / d.
    // Near interval 0 at ratios from 0.5 up, far interval 1 at ratios to
    // 0.05, the line between them in between. By hand:
    //   d = 1:   ratio 1 (clamped)         interval 0
    //   d = 10:  ratio 0.17320508          interval 1 - (0.17320508 - 0.05) / 0.45 = 0.72621093
    //   d = 100: ratio 0.017320508         interval 1
    // The scale track shows the cursor (x = 1 + cursor) at each pose; frames
    // of 1/8 s at speed 8 advance the cursor by 1.
    AnimClip* pClip = NewClip({{"self", {}, {}, {{0, Vector3(1, 1, 1)}, {1000, Vector3(1001, 1, 1)}}}});
    // One clip under two IDs, so changing the ID restarts the layer while the meaning of the scale
    // track stays the same.
    AnimBank* pBank = NewBank({{0, pClip}, {1, pClip}});
    Object* pCamera = New(Object::kTypeCamera);
    auto* pLens = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    pLens->fFieldOfView = std::atan(0.5f);

    struct Case
    {
        float fDistance;
        // The cursor shown after each of the frames.
        std::vector<float> aShown;
    };
    // A pose is due once the time since the last one reaches the interval. At distance 10 that is
    // 0.726 s: five frames make 0.625 s, six make 0.75 s, so the cursor shown jumps from 0 to 6
    // and then to 12. At distance 100 eight frames make exactly 1 s.
    const Case aCases[] = {
        {1.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {10.0f, {0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6, 12}},
        {100.0f, {0, 0, 0, 0, 0, 0, 0, 0, 8, 8}},
    };
    for (const Case& c : aCases)
    {
        pCamera->GetTransform().SetTranslation(Vector3(0, 0, c.fDistance), Transform::kSpaceParent);
        pCamera->Update(true);
        // The distances and intervals worked out above rest on this factor being 1, so a different
        // one ends the test here.
        ASSERT_NEAR(1.0f, pLens->GetInverseFrustumWidthFactor(), 1e-6f);
        // A new object for each distance, so that its first frame is posed and no waiting time is
        // left from the case before.
        Object* p = nullptr;
        AnimController& o = Animated(p, pBank);
        o.SetObjectChannel(String("self"));
        o.ChangePlaybackSpeed(0, 8.0f);
        o.SetUpdateIntervals(0.0f, 1.0f);
        o.SetSizeRatios(0.5f, 0.05f);
        p->Update(true);
        for (size_t i = 0; i < c.aShown.size(); i++)
        {
            o.RunOneFrame(0.125f, pCamera, false);
            EXPECT_NEAR(c.aShown[i], p->GetTransform().oScale.x - 1.0f, 1e-3f)
                << "distance " << c.fDistance << ", frame " << i;
            // The cursor moves on by 1 in the skipped frames as well, so a late pose shows the
            // current time and not the one after the last pose.
            EXPECT_EQ((float)(i + 1), o.GetPlaybackCursor(0)) << "distance " << c.fDistance << ", frame " << i;
        }
        // A clip change, a forced update or no camera pose at once.
        o.ChangeClip(0, 1);
        // The new clip starts at cursor 0 and is posed at once. The two frames after it then show
        // 1 and 2, although at distances 10 and 100 neither would be due yet.
        o.RunOneFrame(0.125f, pCamera, false);
        EXPECT_NEAR(0.0f, p->GetTransform().oScale.x - 1.0f, 1e-3f) << c.fDistance << ": the new clip's start";
        o.RunOneFrame(0.125f, pCamera, true);
        EXPECT_NEAR(1.0f, p->GetTransform().oScale.x - 1.0f, 1e-3f) << c.fDistance;
        o.RunOneFrame(0.125f, nullptr, false);
        EXPECT_NEAR(2.0f, p->GetTransform().oScale.x - 1.0f, 1e-3f) << c.fDistance;
    }

    // With a new controller's parameters every frame is posed.
    Object* p = nullptr;
    // No intervals or ratios are set here. The near ratio of a new controller is 0, so even
    // sqrt(3) / 1000, about 0.0017, counts as near, and the near interval of 0 applies.
    AnimController& o = Animated(p, pBank);
    o.SetObjectChannel(String("self"));
    o.ChangePlaybackSpeed(0, 8.0f);
    pCamera->GetTransform().SetTranslation(Vector3(0, 0, 1000), Transform::kSpaceParent);
    pCamera->Update(true);
    for (int i = 0; i < 3; i++)
    {
        o.RunOneFrame(0.125f, pCamera, false);
        EXPECT_NEAR((float)i, p->GetTransform().oScale.x - 1.0f, 1e-3f) << i;
    }
}

//------------------------------------------------------------------------------
// Scenes, copies and references
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, ARuntimeObjectAddedToASceneIsPosedAtOnce)
{
    AnimClip* pClip = NewClip({{"path", {{0, Vector3(4, 5, 6)}, {10, Vector3(14, 5, 6)}}, {}, {}}});
    AnimBank* pBank = NewBank({{0, pClip}});
    Scene* pScene = Scenes().GetScene(String("anim"));
    Object* pRuntime = nullptr;
    Animated(pRuntime, pBank).SetObjectChannel(String("path"));
    // The flag in the ID is what tells the scene that the object was made at run time; the second
    // object goes without it.
    pRuntime->SetID(Object::kRuntimeIDFlag | 5);
    Object* pLoaded = nullptr;
    Animated(pLoaded, pBank).SetObjectChannel(String("path"));
    pLoaded->SetID(9);

    ASSERT_TRUE(pScene->AddObject(pRuntime));
    ASSERT_TRUE(pScene->AddObject(pLoaded));
    // No frame was run by this test, so the pose can only come from AddObject.
    AnimExpectNear(Vector3(4, 5, 6), TranslationOf(pRuntime), 0.0f, "the runtime object");
    // Still at the first key: the object appears in its proper place without losing any of its
    // animation.
    EXPECT_EQ(0.0f, pRuntime->GetAnimController()->GetPlaybackCursor(0)) << "a frame of no time";
    AnimExpectNear(Vector3(0, 0, 0), TranslationOf(pLoaded), 0.0f, "a scene object waits for the frame");
    pScene->RemoveObject(pRuntime, true);
    pScene->RemoveObject(pLoaded, true);
    pScene->Release();
}

// Covers what a copy takes over and what it leaves out, then what a resource search through the
// copy finds by type and by the modified flag.
TEST_F(AnimControllerTest, CopiesTakeTheSettingsAndSearchesFindTheBankAndItsClips)
{
    AnimClip* pClip = NewClip({{"path", {{0, Vector3()}, {10, Vector3()}}, {}, {}}});
    pClip->SetName(String("Walk"));
    AnimBank* pBank = NewBank({{0, pClip}}, "Moves");

    AnimController a;
    a.SetAnimBank(pBank);
    a.SetObjectChannel(String("path"));
    a.SetFlags(7);
    a.SetUpdateIntervals(0.5f, 2.0f);
    a.SetSizeRatios(0.25f, 0.125f);
    a.ChangePlaybackSpeed(2, 3.0f);
    AnimController b;
    // A null source is refused with false, and the controller can still be used for the real copy
    // after it.
    EXPECT_FALSE(b.Copy(nullptr));
    EXPECT_TRUE(b.Copy(&a));
    EXPECT_EQ(pBank, b.GetAnimBank());
    EXPECT_STREQ("path", b.GetObjectChannelName().GetBuffer());
    EXPECT_EQ(AnimClip::ComputeChannelID(String("path")), b.GetObjectChannelID());
    EXPECT_EQ(7u, b.GetFlags());
    EXPECT_EQ(std::vector<float>({0.5f, 2.0f, 0.25f, 0.125f}),
              std::vector<float>({b.GetNearUpdateInterval(), b.GetFarUpdateInterval(), b.GetNearSizeRatio(),
                                  b.GetFarSizeRatio()}));
    EXPECT_EQ(60.0f, b.GetPlaybackSpeed(2)) << "layers are not copied";
    // The clip's keys run from 0 to 10, where a new layer would end at 1. Copying the bank has
    // thus put layer 0 on its clip just as SetAnimBank does.
    EXPECT_EQ(10u, b.GetPlaybackKeyFrameEnd(0)) << "but the bank puts layer 0 on its first clip";

    struct Case
    {
        const char* pWhat;
        Resource::Type eFilter;
        bool bModifiedOnly;
        std::vector<std::pair<Resource::Type, std::string>> aFound;
    };
    // The bank comes before its clips in the list. When only clips are asked for, the bank itself
    // is left out but its clips are still found through it.
    const Case aCases[] = {
        {"all types", Resource::kTypeAll, false,
         {{Resource::kTypeAnimBank, "Moves"}, {Resource::kTypeAnimClip, "Walk"}}},
        {"banks", Resource::kTypeAnimBank, false, {{Resource::kTypeAnimBank, "Moves"}}},
        {"clips: the bank's own search", Resource::kTypeAnimClip, false, {{Resource::kTypeAnimClip, "Walk"}}},
        {"textures", Resource::kTypeTexture, false, {}},
        {"modified only, nothing modified", Resource::kTypeAll, true, {}},
    };
    // Both flags are cleared by hand, since building the resources in the test may have set them
    // and the last case needs them unmodified.
    pBank->SetModified(false);
    pClip->SetModified(false);
    for (const Case& c : aCases)
    {
        Array<ResourceRef> aList;
        // The result tells whether anything was added to the list, so it is false for a type that
        // isn't there.
        EXPECT_EQ(!c.aFound.empty(), b.SearchReferencedResources(c.eFilter, aList, c.bModifiedOnly)) << c.pWhat;
        ASSERT_EQ(c.aFound.size(), aList.GetCount()) << c.pWhat;
        for (uint32 i = 0; i < aList.GetCount(); i++)
        {
            EXPECT_EQ(c.aFound[i].first, aList[i].eType) << c.pWhat;
            EXPECT_STREQ(c.aFound[i].second.c_str(), aList[i].sName.GetBuffer()) << c.pWhat;
        }
        // The same list is passed again: what it already holds isn't added twice, and with nothing
        // added the answer is false.
        EXPECT_FALSE(b.SearchReferencedResources(c.eFilter, aList, c.bModifiedOnly)) << c.pWhat << ": once";
    }
    Array<ResourceRef> aList;
    EXPECT_FALSE(AnimController().SearchReferencedResources(Resource::kTypeAll, aList, false)) << "no bank";
}

//------------------------------------------------------------------------------
// The object record's section
//------------------------------------------------------------------------------
namespace
{

using QelTest::Records::F32;
using QelTest::Records::Section;
using QelTest::Records::Str;
using QelTest::Records::U32;

// The block that follows the channel name from version 37 on: flags, near and far interval, near
// and far size ratio. The four floats are exact in binary and differ from a new controller's, so
// they can be compared without a tolerance and show whether the block was read.
std::string Settings(uint32 iFlags)
{
    return U32(iFlags) + F32(0.5f) + F32(2.0f) + F32(0.25f) + F32(0.125f);
}

// Adds a bank named "Beats" that the sections can refer to by name.
class AnimControllerSectionTest : public AnimControllerTest
{
protected:
    void SetUp() override
    {
        AnimControllerTest::SetUp();
        // The clip starts at key frame 3 rather than 0, so a cursor at 3 after loading proves that
        // the bank was really set.
        pBank = NewBank({{0, NewClip({{"path", {{3, Vector3()}, {9, Vector3()}}, {}, {}}})}}, "Beats");
    }
    AnimBank* pBank = nullptr;
};

} // namespace

TEST_F(AnimControllerSectionTest, EveryVersionLoadsItsFields)
{
    // bSettings tells whether the four floats are expected from the section or with a new
    // controller's values.
    struct Case
    {
        const char* pWhat;
        uint8 iVersion;
        std::string sContents;
        const char* pChannel;
        uint32 iFlags;
        bool bSettings;
    };
    // The flag values follow from the version. Up to 40, 2 and 4 are added, so a stored 1 becomes
    // 7 and a stored 0 becomes 6. From 41 to 48 only 4 is added, giving 4 and 5. From 49 on the
    // stored value stands. A block cut short after its flags is dropped whole: the stored 3 isn't
    // used and the flags stay at 4.
    const Case aCases[] = {
        {"29: the bank only", 29, Str("Beats"), "", 6, false},
        {"30: the object channel", 30, Str("Beats") + Str("path"), "path", 6, false},
        {"36: flags 6, settings of a new controller", 36, Str("Beats") + Str("path"), "path", 6, false},
        {"37: flags and settings", 37, Str("Beats") + Str("path") + Settings(1), "path", 7, true},
        {"40: scale tracks still ignored", 40, Str("Beats") + Str("path") + Settings(0), "path", 6, true},
        {"41: scale tracks played", 41, Str("Beats") + Str("path") + Settings(0), "path", 4, true},
        {"48: playback always on", 48, Str("Beats") + Str("path") + Settings(1), "path", 5, true},
        {"49: flags as stored", 49, Str("Beats") + Str("") + Settings(0), "", 0, true},
        {"49 with bytes of a later version", 49, Str("Beats") + Str("path") + Settings(3) + "later", "path", 3, true},
        {"49 cut before the settings", 49, Str("Beats") + Str("path") + U32(3), "path", 4, false},
        {"a channel name running past the section", 49, Str("Beats") + U32(100) + "pa", "", 4, false},
    };
    for (const Case& c : aCases)
    {
        AnimController o;
        uint32_t iLeft = 0;
        ASSERT_TRUE(LoadSection(o, c.sContents, c.iVersion, &iLeft)) << c.pWhat;
        // The same for sections with extra bytes, cut short or with a name length of 100 and two
        // characters: the reader goes on from the section's size and not from where the fields
        // ended.
        EXPECT_EQ(4u, iLeft) << c.pWhat << ": the reader resumes after the section";
        EXPECT_EQ(pBank, o.GetAnimBank()) << c.pWhat;
        EXPECT_STREQ(c.pChannel, o.GetObjectChannelName().GetBuffer()) << c.pWhat;
        EXPECT_EQ(AnimClip::ComputeChannelID(String(c.pChannel)), o.GetObjectChannelID()) << c.pWhat;
        EXPECT_EQ(c.iFlags, o.GetFlags()) << c.pWhat;
        const std::vector<float> aSettings = {o.GetNearUpdateInterval(), o.GetFarUpdateInterval(),
                                              o.GetNearSizeRatio(), o.GetFarSizeRatio()};
        // The second set holds a new controller's values: intervals 0 and 0.1, both ratios 0.
        EXPECT_EQ(c.bSettings ? std::vector<float>({0.5f, 2.0f, 0.25f, 0.125f})
                              : std::vector<float>({0.0f, 0.1f, 0.0f, 0.0f}),
                  aSettings)
            << c.pWhat;
        EXPECT_EQ(3.0f, o.GetPlaybackCursor(0)) << c.pWhat << ": layer 0 on the bank's first clip";
    }
}

TEST_F(AnimControllerSectionTest, Version49RoundTripsAndMissingBanksLeaveNone)
{
    const std::string sContents = Str("Beats") + Str("path") + Settings(5);
    AnimController o;
    uint32_t iLeft = 0;
    ASSERT_TRUE(LoadSection(o, sContents, 49, &iLeft));
    // Compared byte for byte, so a change in the order or size of a field fails even if the loader
    // were changed to match.
    EXPECT_EQ(Section(sContents), SavedSection(o));
    EXPECT_EQ(2, pBank->GetRefCount());

    // Loading again drops the bank first; a missing or empty name leaves
    // none, and the section is still passed whole.
    for (const char* pName : {"Missing", ""})
    {
        // Loads into the controller that already has "Beats", so the reference count below shows
        // whether the old bank was let go.
        ASSERT_TRUE(LoadSection(o, Str(pName) + Str("path") + Settings(5), 49, &iLeft)) << pName;
        EXPECT_EQ(nullptr, o.GetAnimBank()) << pName;
        EXPECT_EQ(4u, iLeft) << pName;
        EXPECT_EQ(1, pBank->GetRefCount()) << pName;
    }
    EXPECT_EQ(Section(Str("") + Str("path") + Settings(5)), SavedSection(o)) << "no bank saves an empty name";

    // No size word: the load fails.
    oFiles.oTree.Write("short", "ab");
    File oFile;
    // The file has two bytes, too few for the 32-bit size at the start of a section.
    ASSERT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("short").c_str(), true));
    EXPECT_FALSE(o.Load(oFile, 49));
    oFile.Close();

    // Through an object record: a missing bank leaves no controller, a
    // found one a controller on it.
    for (const char* pName : {"Missing", "Beats"})
    {
        // Goes through the whole object record, where the object and not the controller decides
        // what happens when the bank isn't found.
        QelTest::Records::RecordBytes oRecord;
        oRecord.iFlags = Object::kFlagHasAnimController;
        oRecord.aSections = {Str(pName) + Str("path") + Settings(5)};
        Object* p = New(0);
        ASSERT_TRUE(oFiles.Load(*p, oRecord.Bytes())) << pName;
        const bool bFound = std::string(pName) == "Beats";
        EXPECT_EQ(bFound, p->GetAnimController() != nullptr) << pName;
        // The flag has to go together with the controller, so that the object doesn't claim one it
        // lacks.
        EXPECT_EQ(bFound, p->HasFlags(Object::kFlagHasAnimController)) << pName;
        if (bFound)
        {
            // Only for the bank that was found: without a controller the record saved would differ
            // from the one loaded.
            EXPECT_EQ(oRecord.Bytes(), oFiles.Save(*p)) << "the record round-trips";
        }
    }
}

//------------------------------------------------------------------------------
// Allocations
//------------------------------------------------------------------------------
TEST_F(AnimControllerTest, AnUpdateAllocatesNothing)
{
    // Four layers (one additive) over the skinned box, an object channel, and
    // frames skipped and posed by the level of detail, full ones among them.
    std::vector<AnimClip*> aClips;
    // The clips differ in their end values, so the blends have real work to do. Each has an "Arm"
    // channel for the joint pass and a "self" channel for the object pass.
    for (int i = 0; i < 4; i++)
    {
        const float f = (float)i;
        aClips.push_back(NewClip({{"Arm", {{0, Vector3(f, 0, 0)}, {60, Vector3(f, 2, 0)}},
                                   {{0, Quaternion()}, {60, AnimAbout(Vector3(0, 1, 0), 30.0f * f)}},
                                   {{0, kOne}, {60, Vector3(2, 2, 2)}}},
                                  {"self", {{0, Vector3()}, {60, Vector3(0, 0, f)}}, {}, {}}}));
    }
    Object* p = nullptr;
    GFXSkinningData* pPose = Skinned(p, NewBank({{0, aClips[0]}, {1, aClips[1]}, {2, aClips[2]}, {3, aClips[3]}}));
    ASSERT_NE(nullptr, pPose);
    AnimController& o = *p->GetAnimController();
    o.SetObjectChannel(String("self"));
    o.SetUpdateIntervals(0.0f, 0.5f);
    o.SetSizeRatios(0.9f, 0.1f);
    for (uint32 i = 0; i < 4; i++)
    {
        o.ChangeClip(i, i);
        o.ChangePlaybackLevel(i, 0.25f * (float)(i + 1));
        // Odd layers have the setting off, so for joints without a channel the way toward the rest
        // pose is run as well.
        o.ChangePlaybackIgnoreNotAnimatedChannels(i, i % 2 == 0);
    }
    o.ChangeBlendMode(3, AnimController::kBlendModeAdditive);
    Object* pCamera = New(Object::kTypeCamera);
    pCamera->GetTransform().SetTranslation(Vector3(0, 0, 6), Transform::kSpaceParent);
    pCamera->Update(true);
    // Run before counting starts, so that anything set up once on the first frame isn't charged to
    // the frames measured.
    o.RunOneFrame(0.0f, pCamera, true);

    // Every build sees the engine's own blocks: none is left behind. Only a
    // sanitizer allocator that calls its hooks sees one made and freed again
    // within the frames.
    const int32 iBlocks = Memory::GetAllocCount();
    QelTest::AllocationCounter oCounter;
    // Frames 0, 7, 14 and so on up to 56 are forced, nine in all; the others are left to the level
    // of detail.
    for (int i = 0; i < 60; i++) o.RunOneFrame(0.05f, pCamera, i % 7 == 0);
    // Read straight after the loop, because the checks below may allocate memory themselves.
    const unsigned long iDuring = oCounter.Count();
    // Placed before the skip, so this much is checked in builds without allocation hooks too.
    EXPECT_EQ(iBlocks, Memory::GetAllocCount()) << "engine blocks left by the frames";
    if (!oCounter.IsAvailable())
        GTEST_SKIP() << "only the engine's live blocks were checked: this build's allocator reports no "
                        "allocation to a hook (none without a sanitizer), so a block made and freed within a "
                        "frame goes unseen";
    // Kept through a volatile pointer: the compiler may drop a new and delete
    // pair whose block nothing reads, and ThreadSanitizer's build does.
    int* volatile pProbe = new int(1);
    delete pProbe;
    // A counter that had stopped working would also report 0. Seeing exactly the one probe makes
    // the zero below mean something.
    EXPECT_EQ(1u, oCounter.Count() - iDuring) << "the counter sees an allocation";
    EXPECT_EQ(0u, iDuring);
}
