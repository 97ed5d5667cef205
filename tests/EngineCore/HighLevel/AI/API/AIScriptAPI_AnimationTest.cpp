// The animation package through its slots, from inside a real AI call, on
// an object playing a hand-made bank of two clips loaded from its files:
// what each setter stores and its getter reads back, the clip change, the
// key-frame range pulling the cursor, layers cut to 8 bits, the defaults of
// a missing controller or layer, and the pose after a frame at a cursor.
#include "EngineCore/HighLevel/AI/API/ScriptBindingTestSupport.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTestSupport.h"

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Checks the script slots that drive an object's animation. The fixture writes two clip files and
// a bank, then gives an object that bank through a script slot, so every test starts with a live
// controller. Tests call the slots inside Calls().Run and compare results as text from Show, where
// "n:" marks a number, "b:" a boolean and "s:" a string. The controller pointer serves to read
// state that has no slot here and to run frames between the script calls.
class AnimationBindingTest : public ScriptBindingTest
{
protected:
    void SetUp() override
    {
        ScriptBindingTest::SetUp();
        // "Moves": clip 0 "Walk" over key frames 0 to 50, clip 1 "Run" over 10
        // to 20; the channel "body" is at (f, 2f, 3f) on every key f.
        oTree.Write("Resources/AnimClips/Walk.ani", ClipFileBytes(5, {{"body", {{1, AnimRamp({0, 50})}}}}));
        oTree.Write("Resources/AnimClips/Run.ani", ClipFileBytes(5, {{"body", {{1, AnimRamp({10, 20})}}}}));
        // A clip is addressed by its ID in the bank, 0 or 1, and not by its file name. The tests
        // pass these IDs, so swapping the pairs here would change the ranges they expect.
        oTree.Write("Resources/AnimBanks/Moves.anb", BankFileBytes(2, {{0, "Walk"}, {1, "Run"}}));
        pAnimated = New();
        // Setting the bank is what gives the object its controller: an object from New() without a
        // bank has none, as the defaults test checks on pPlain. The pointer is therefore fetched
        // after this call.
        Calls().Run(
            [&] {
                EXPECT_EQ("b:1",
                          Show(Call(Slot::object_setAnimBank, {H(pAnimated), ScriptText("Moves")}, 1)));
            });
        pController = pAnimated->GetAnimController();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use
        // pController without a null check.
        ASSERT_NE(nullptr, pController);
    }

    Object* pAnimated = nullptr;
    AnimController* pController = nullptr;
};

} // namespace

// Each row is written through its setter and read back through its getter on the same object, so a
// row starts from whatever the rows before it left behind.
TEST_F(AnimationBindingTest, SettersStoreWhatTheGettersReadBack)
{
    // oValue is passed as the setter's third argument, after the object and the layer. sRead is
    // the getter's result as Show prints it, type prefix included, so a number returned in place
    // of a boolean also fails.
    struct Case
    {
        const char* pWhat;
        uint32 iSetter, iGetter;
        ScriptValue oValue;
        std::string sRead;
    };
    // The expected texts show what each setter does to its value: a level is clamped to 0..1, and
    // a mode is cut to a byte, so 259 = 256 + 3 reads back as 3 and 257 as 1. Speed, cursor and
    // skeleton scale go through unchanged. The text " 42 " is converted to a number despite its
    // blanks. Each boolean switch is turned off and then on, so a getter that returned a constant
    // would fail one of the two rows.
    const Case aCases[] = {
        {"a negative speed is stored", Slot::animation_setPlaybackSpeed, Slot::animation_getPlaybackSpeed,
         ScriptNumber(-2.5f), "n:-2.5"},
        {"a level above 1 is 1", Slot::animation_setPlaybackLevel, Slot::animation_getPlaybackLevel,
         ScriptNumber(1.5f), "n:1"},
        {"a level below 0 is 0", Slot::animation_setPlaybackLevel, Slot::animation_getPlaybackLevel,
         ScriptNumber(-1.0f), "n:0"},
        {"a mode keeps its low 8 bits", Slot::animation_setPlaybackMode, Slot::animation_getPlaybackMode,
         ScriptNumber(259.0f), "n:3"},
        {"a blend mode keeps its low 8 bits", Slot::animation_setPlaybackBlendMode,
         Slot::animation_getPlaybackBlendMode, ScriptNumber(257.0f), "n:1"},
        {"a cursor past the range is stored as given", Slot::animation_setPlaybackCursor,
         Slot::animation_getPlaybackCursor, ScriptNumber(100.0f), "n:100"},
        {"a skeleton scale is stored as given", Slot::animation_setSkeletonScale,
         Slot::animation_getSkeletonScale, ScriptNumber(-0.5f), "n:-0.5"},
        {"a key frame is an index", Slot::animation_setPlaybackKeyFrameEnd,
         Slot::animation_getPlaybackKeyFrameEnd, ScriptText(" 42 "), "n:42"},
        {"ignoring channels without keys, off", Slot::animation_setPlaybackIgnoreNotAnimatedChannels,
         Slot::animation_getPlaybackIgnoreNotAnimatedChannels, ScriptNil(), "b:0"},
        {"... and on, for any value but nil and false", Slot::animation_setPlaybackIgnoreNotAnimatedChannels,
         Slot::animation_getPlaybackIgnoreNotAnimatedChannels, ScriptNumber(0.0f), "b:1"},
        {"ignoring a cursor out of range, off", Slot::animation_setPlaybackIgnoreIfCursorOutOfRange,
         Slot::animation_getPlaybackIgnoreIfCursorOutOfRange, ScriptBoolean(false), "b:0"},
        {"... and on", Slot::animation_setPlaybackIgnoreIfCursorOutOfRange,
         Slot::animation_getPlaybackIgnoreIfCursorOutOfRange, ScriptBoolean(true), "b:1"},
    };
    Calls().Run(
        [&]
        {
            for (const Case& c : aCases)
            {
                // Layers 0 and 7 are the two ends of the valid range; 8 already names no layer, as
                // the defaults test shows.
                for (float fLayer : {0.0f, 7.0f})
                {
                    Call0(c.iSetter, {H(pAnimated), ScriptNumber(fLayer), c.oValue});
                    EXPECT_EQ(c.sRead, Show(Call(c.iGetter, {H(pAnimated), ScriptNumber(fLayer)}, 1)))
                        << c.pWhat << ", layer " << fLayer;
                }
            }
            // The controller's own switches.
            for (bool b : {true, false})
            {
                // These two switches belong to the whole controller, so their slots take no layer
                // argument.
                Call0(Slot::animation_setPlaybackIgnoreJointsScaleTracks, {H(pAnimated), ScriptBoolean(b)});
                EXPECT_EQ(b ? "b:1" : "b:0",
                          Show(Call(Slot::animation_getPlaybackIgnoreJointsScaleTracks, {H(pAnimated)}, 1)));
                // The flag is also read from the controller itself, so a setter and getter that
                // agreed with each other but missed the real flag would be caught.
                EXPECT_EQ(b, (pController->GetFlags() & AnimController::kFlagIgnoreJointsScaleTracks) != 0);
                Call0(Slot::animation_enablePlayback, {H(pAnimated), ScriptBoolean(b)});
                // Playback is checked through the flag alone. The loop ends with false, so both
                // the set and the clear are exercised.
                EXPECT_EQ(b, (pController->GetFlags() & AnimController::kFlagPlaybackEnabled) != 0);
            }
            Call0(Slot::animation_setObjectChannel, {H(pAnimated), ScriptText("body")});
        });
    // The name and the ID derived from it are checked separately, because the controller keeps
    // both and the slot has to update them together.
    EXPECT_STREQ("body", pController->GetObjectChannelName().GetBuffer());
    EXPECT_EQ(AnimNameID("body"), pController->GetObjectChannelID());
}

// The steps share layer 1 and build on each other: each expected value depends on the clip, range
// and cursor left by the step before, so they can't be reordered freely.
TEST_F(AnimationBindingTest, AClipChangeResetsTheLayerAndTheRangePullsTheCursor)
{
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pAnimated);
            // Reads one getter on layer 1 as text. It captures o by reference and is usable just
            // inside this script call.
            auto Layer1 = [&](uint32 iGetter) { return Show(Call(iGetter, {o, ScriptNumber(1)}, 1)); };

            // The arguments are object, layer, clip ID. Clip 1 is "Run", so the layer takes its
            // range of 10 to 20 and the cursor goes to the first key frame, 10.
            Call0(Slot::animation_setCurrentClip, {o, ScriptNumber(1), ScriptNumber(1)});
            EXPECT_EQ("n:1", Layer1(Slot::animation_getCurrentClip));
            EXPECT_EQ("n:10", Layer1(Slot::animation_getPlaybackKeyFrameBegin));
            EXPECT_EQ("n:20", Layer1(Slot::animation_getPlaybackKeyFrameEnd));
            EXPECT_EQ("n:10", Layer1(Slot::animation_getPlaybackCursor));

            // The same clip again changes nothing, not even the cursor.
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(1), ScriptNumber(17)});
            // The cursor was moved to 17 first because a reset would put it back at 10, which
            // makes an unwanted reset visible.
            Call0(Slot::animation_setCurrentClip, {o, ScriptNumber(1), ScriptNumber(1)});
            EXPECT_EQ("n:17", Layer1(Slot::animation_getPlaybackCursor));

            // The clip ID is not cut: 257 is no clip of the bank, whose range stays.
            Call0(Slot::animation_setCurrentClip, {o, ScriptNumber(1), ScriptNumber(257)});
            // A cut to 8 bits would turn 257 into 1, the clip already set. Reading 257 back shows
            // that the full number is stored even though the bank has no such clip, while range
            // and cursor stay as they were.
            EXPECT_EQ("n:257", Layer1(Slot::animation_getCurrentClip));
            EXPECT_EQ("n:10", Layer1(Slot::animation_getPlaybackKeyFrameBegin));
            EXPECT_EQ("n:17", Layer1(Slot::animation_getPlaybackCursor));

            // A new first key frame raises a cursor below it; a new last one
            // lowers a cursor above it.
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(1), ScriptNumber(4)});
            // The range already begins at 10, yet setting 10 again raises the cursor from 4 to 10.
            // The setter must therefore adjust the cursor even when the bound itself doesn't
            // change; the same holds below for the end at 20, which lowers 25 to 20.
            Call0(Slot::animation_setPlaybackKeyFrameBegin, {o, ScriptNumber(1), ScriptNumber(10)});
            EXPECT_EQ("n:10", Layer1(Slot::animation_getPlaybackCursor));
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(1), ScriptNumber(25)});
            Call0(Slot::animation_setPlaybackKeyFrameEnd, {o, ScriptNumber(1), ScriptNumber(20)});
            EXPECT_EQ("n:20", Layer1(Slot::animation_getPlaybackCursor));

            // Another layer's cursor copied; a source layer of 8 copies nothing.
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(2), ScriptNumber(33)});
            // The layer to change comes first, the source layer second. The copied 33 lies outside
            // layer 1's range of 10 to 20 and is still kept, so a copy isn't clamped.
            Call0(Slot::animation_matchPlaybackCursor, {o, ScriptNumber(1), ScriptNumber(2)});
            EXPECT_EQ("n:33", Layer1(Slot::animation_getPlaybackCursor));
            Call0(Slot::animation_matchPlaybackCursor, {o, ScriptNumber(1), ScriptNumber(8)});
            EXPECT_EQ("n:33", Layer1(Slot::animation_getPlaybackCursor));

            // The bank's clips by ID, cut to 8 bits.
            struct Clip
            {
                float fID;
                // Minimum, maximum and name joined by blanks, so one comparison covers all three
                // slots and a failure prints them together.
                std::string sRange;
            } aClips[] = {
                {0, "n:0 n:50 s:Walk"}, {1, "n:10 n:20 s:Run"}, {257, "n:10 n:20 s:Run"}, {5, "n:0 n:0 s:"}};
            // Here the ID is cut, unlike in setCurrentClip: 257 becomes 1 and gives the data of
            // "Run". ID 5 is in no entry of the bank and gives a range of 0 to 0 and an empty
            // name.
            for (const Clip& c : aClips)
            {
                const ScriptValue id = ScriptNumber(c.fID);
                const std::string s = Show(Call(Slot::animation_getClipKeyFrameRangeMin, {o, id}, 1)) + " " +
                                      Show(Call(Slot::animation_getClipKeyFrameRangeMax, {o, id}, 1)) + " " +
                                      Show(Call(Slot::animation_getClipName, {o, id}, 1));
                EXPECT_EQ(c.sRange, s) << c.fID;
            }
        });
}

// Setters aimed at a layer or object that doesn't exist must do nothing, and the getters must
// still return a default. A snapshot of all layers before and after shows that no such call
// reached a real layer.
TEST_F(AnimationBindingTest, LayersCutTo8BitsAndMissingControllersGiveTheDefaults)
{
    // The setter of each row with a value that would change the layer, and
    // the default its getter gives for a layer that does not exist.
    struct Row
    {
        uint32 iSetter;
        ScriptValue oValue;
        uint32 iGetter;
        std::string sDefault;
    };
    // The default is 0 or false except for the skeleton scale, which gives 1. In the last row the
    // value is a source layer and not a cursor: it names layer 3, whose cursor is set to 12 below,
    // so a copy made by mistake would carry a recognisable number.
    const Row aRows[] = {
        {Slot::animation_setCurrentClip, ScriptNumber(1), Slot::animation_getCurrentClip, "n:0"},
        {Slot::animation_setPlaybackSpeed, ScriptNumber(5), Slot::animation_getPlaybackSpeed, "n:0"},
        {Slot::animation_setPlaybackLevel, ScriptNumber(0.5f), Slot::animation_getPlaybackLevel, "n:0"},
        {Slot::animation_setPlaybackKeyFrameBegin, ScriptNumber(7), Slot::animation_getPlaybackKeyFrameBegin,
         "n:0"},
        {Slot::animation_setPlaybackKeyFrameEnd, ScriptNumber(7), Slot::animation_getPlaybackKeyFrameEnd,
         "n:0"},
        {Slot::animation_setPlaybackMode, ScriptNumber(4), Slot::animation_getPlaybackMode, "n:0"},
        {Slot::animation_setPlaybackBlendMode, ScriptNumber(1), Slot::animation_getPlaybackBlendMode, "n:0"},
        {Slot::animation_setPlaybackCursor, ScriptNumber(9), Slot::animation_getPlaybackCursor, "n:0"},
        {Slot::animation_setSkeletonScale, ScriptNumber(3), Slot::animation_getSkeletonScale, "n:1"},
        {Slot::animation_setPlaybackIgnoreNotAnimatedChannels, ScriptBoolean(false),
         Slot::animation_getPlaybackIgnoreNotAnimatedChannels, "b:0"},
        {Slot::animation_setPlaybackIgnoreIfCursorOutOfRange, ScriptBoolean(false),
         Slot::animation_getPlaybackIgnoreIfCursorOutOfRange, "b:0"},
        {Slot::animation_matchPlaybackCursor, ScriptNumber(3), Slot::animation_getPlaybackCursor, "n:0"},
    };
    // Never given a bank, so it has no controller. The check after the calls confirms that no
    // setter created one on demand.
    Object* pPlain = New();
    // Flattens the state into ten numbers per layer, layer 0 first. The order inside the braces
    // matters, since the end of the test picks out layer 0's speed by its index.
    auto Layers = [&]
    {
        std::vector<float> a;
        for (uint32 i = 0; i < AnimController::kLayerCount; i++)
        {
            for (float f : {(float)pController->GetLayerFlags(i), (float)pController->GetPlaybackMode(i),
                            (float)pController->GetBlendMode(i), (float)pController->GetClipID(i),
                            pController->GetPlaybackCursor(i), pController->GetPlaybackSpeed(i),
                            pController->GetPlaybackLevel(i), (float)pController->GetPlaybackKeyFrameBegin(i),
                            (float)pController->GetPlaybackKeyFrameEnd(i), pController->GetSkeletonScale(i)})
                a.push_back(f);
        }
        return a;
    };
    // This has to come before the snapshot, or the changed cursor would show up as a difference at
    // the end.
    pController->ChangePlaybackCursor(3, 12.0f);
    const std::vector<float> aBefore = Layers();
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pAnimated);
            // 8 and 264 (8 after the cut) name no layer; the object without a
            // controller and handles that do not resolve name nothing at all.
            const std::vector<std::pair<ScriptValue, float>> aTargets = {{o, 8.0f},
                                                                         {o, 264.0f},
                                                                         {H(pPlain), 0.0f},
                                                                         {ScriptNil(), 0.0f},
                                                                         {ScriptHandle(0), 0.0f},
                                                                         {ScriptNumber(1), 0.0f}};
            // Twelve rows on six targets give 72 pairs of calls. Each getter runs right after its
            // setter, so a value stored in the wrong place would have the best chance of being
            // read back.
            for (const Row& r : aRows)
            {
                for (const auto& t : aTargets)
                {
                    Call0(r.iSetter, {t.first, ScriptNumber(t.second), r.oValue});
                    EXPECT_EQ(r.sDefault, Show(Call(r.iGetter, {t.first, ScriptNumber(t.second)}, 1)))
                        << "slot " << r.iGetter << ", layer " << t.second;
                }
            }
            // The slots that take no layer, and the clip lookups, need their own loop, as they
            // don't fit the setter and getter rows above.
            for (const ScriptValue& t : {H(pPlain), ScriptNil()})
            {
                Call0(Slot::animation_setObjectChannel, {t, ScriptText("x")});
                Call0(Slot::animation_setPlaybackIgnoreJointsScaleTracks, {t, ScriptBoolean(true)});
                Call0(Slot::animation_enablePlayback, {t, ScriptBoolean(false)});
                EXPECT_EQ("b:0", Show(Call(Slot::animation_getPlaybackIgnoreJointsScaleTracks, {t}, 1)));
                for (uint32 iSlot :
                     {Slot::animation_getClipKeyFrameRangeMin, Slot::animation_getClipKeyFrameRangeMax})
                    EXPECT_EQ("n:0", Show(Call(iSlot, {t, ScriptNumber(0)}, 1)));
                EXPECT_EQ("s:", Show(Call(Slot::animation_getClipName, {t, ScriptNumber(0)}, 1)));
            }
            // A layer of 256 is layer 0 after the cut.
            Call0(Slot::animation_setPlaybackSpeed, {o, ScriptNumber(256), ScriptNumber(12)});
        });
    EXPECT_EQ(nullptr, pPlain->GetAnimController());
    std::vector<float> aAfter = Layers();
    // This write does reach a layer, which proves that the cut happens and that the snapshot
    // comparison isn't passing because the slots never work at all.
    EXPECT_EQ(12.0f, pController->GetPlaybackSpeed(0));
    // Index 5 is layer 0's speed, after flags, mode, blend mode, clip ID and cursor. Putting the
    // old value back lets the whole vectors be compared for every other field.
    aAfter[5] = aBefore[5];
    EXPECT_EQ(aBefore, aAfter) << "no layer changed but layer 0's speed";
}

// Script calls set up the playback and the frames run between them, directly on the controller.
// Each frame poses the object at the current cursor and moves the cursor afterwards.
TEST_F(AnimationBindingTest, AFramePosesTheObjectAtTheCursorUnlessPlaybackIsOff)
{
    // Run on layer 0 at key frame 15: the object stands on the key (15, 30,
    // 45); with playback off neither the cursor nor the pose moves.
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pAnimated);
            Call0(Slot::animation_setObjectChannel, {o, ScriptText("body")});
            // The clip goes before the cursor, because a clip change puts the cursor on the new
            // clip's first key frame and would overwrite the 15.
            Call0(Slot::animation_setCurrentClip, {o, ScriptNumber(0), ScriptNumber(1)});
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(0), ScriptNumber(15)});
            Call0(Slot::animation_setPlaybackSpeed, {o, ScriptNumber(0), ScriptNumber(30)});
        });
    // At 30 key frames a second, 0.1 s moves the cursor by 3, from 15 to 18, still inside the
    // range that ends at 20. The object is posed at 15, the cursor before the move.
    pController->RunOneFrame(0.1f, nullptr, false);
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pAnimated);
            ExpectVectorNear(Vector3(15, 30, 45),
                             ToVector(Call(Slot::object_getTranslation, {o, ScriptNumber(1)}, 3)), 1e-4f,
                             "the pose at key frame 15");
            EXPECT_EQ("n:18", Show(Call(Slot::animation_getPlaybackCursor, {o, ScriptNumber(0)}, 1)));
            Call0(Slot::animation_enablePlayback, {o, ScriptBoolean(false)});
        });
    // Had this frame played, the object would stand at the key for 18, (18, 36, 54), and the
    // cursor would have left 18. Both checks below would fail.
    pController->RunOneFrame(0.1f, nullptr, false);
    Calls().Run(
        [&]
        {
            const ScriptValue o = H(pAnimated);
            EXPECT_EQ("n:18", Show(Call(Slot::animation_getPlaybackCursor, {o, ScriptNumber(0)}, 1)));
            ExpectVectorNear(Vector3(15, 30, 45),
                             ToVector(Call(Slot::object_getTranslation, {o, ScriptNumber(1)}, 3)), 1e-4f,
                             "no pose without playback");
            // The values stay writable meanwhile.
            Call0(Slot::animation_setPlaybackCursor, {o, ScriptNumber(0), ScriptNumber(11)});
            EXPECT_EQ("n:11", Show(Call(Slot::animation_getPlaybackCursor, {o, ScriptNumber(0)}, 1)));
            // Playback has to be on again before the next frame, or the cursor of 11 would be
            // stored but never shown in the pose.
            Call0(Slot::animation_enablePlayback, {o, ScriptBoolean(true)});
        });
    pController->RunOneFrame(0.1f, nullptr, false);
    // The cursor written while playback was off is the one used: key frame 11 gives (11, 22, 33).
    ExpectVectorNear(Vector3(11, 22, 33), pAnimated->GetTransform().GetTranslation(Transform::kSpaceParent),
                     1e-4f, "the pose at key frame 11");
}
