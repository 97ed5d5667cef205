// The microphone and video packages called through their slots from a
// compiled test model, on the real sound device (SDL's dummy audio) and video
// device, neither of which can capture here: their answers as devices
// without a microphone or camera, the settings they keep, and the default
// user's diffusion list.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "support/ScriptCalls.h"

#include <cmath>
#include <memory>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

// Drives the script-facing microphone and video calls and compares what they answer with what the
// sound and video devices and the default player hold afterwards. SetUp brings up both devices,
// then a game, the script caller built on that game and the default player; TearDown undoes this
// in reverse. The tests reach a slot through the small typed helpers, or enter the script caller
// directly when they pass text or tables or read strings back. Settings stay on the devices from
// one call to the next within a test.
class AIScriptAPICaptureTest : public SoundKernelTest
{
protected:
    void SetUp() override
    {
        SoundKernelTest::SetUp();
        ASSERT_TRUE(Device()->Init()) << oLog.Problems();
        ASSERT_TRUE(Video()->Init());
        ASSERT_TRUE(QEL_ALLOC(pGame, true, 0));
        pCalls.reset(new ScriptCalls(pGame));
        // The player takes the game's default ID because the diffusion list calls work on the
        // default user, not on a player passed in.
        pUser = pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
        ASSERT_NE(nullptr, pUser);
    }
    void TearDown() override
    {
        // The script caller was built on pGame, so it goes before the game is released. Leaving it
        // to the unique_ptr would be too late, as members are destroyed after TearDown.
        pCalls.reset();
        // googletest runs TearDown even when an ASSERT ended SetUp early, so pGame may still be
        // null here.
        if (pGame) pGame->Release();
        Video()->Shutdown();
        Device()->Shutdown();
        SoundKernelTest::TearDown();
    }

    // Static so that the lambdas in the video test's table can call it without capturing the
    // fixture.
    static VIDDevice* Video() { return Kernel::GetInstance()->GetVIDDevice(); }

    // Runs one slot inside its own script run and hands the results out after that run has ended.
    // The tests send numbers, booleans and nil through here; text arguments, table handles and
    // string results are handled inside a Run of their own.
    std::vector<ScriptValue> Call(uint32 iSlot, std::initializer_list<ScriptValue> aIn, int iResults)
    {
        std::vector<ScriptValue> r;
        pCalls->Run([&] { r = pCalls->Slot(iSlot, aIn, iResults); });
        return r;
    }
    float Number(uint32 iSlot, std::initializer_list<ScriptValue> aIn = {})
    {
        const std::vector<ScriptValue> r = Call(iSlot, aIn, 1);
        // A wrong result type is reported with the slot number but does not stop the test, since
        // googletest's ASSERT cannot be used in a function that returns a value. A slot that may
        // answer nil therefore has to go through Call.
        EXPECT_TRUE(r[0].IsNumber()) << "slot " << iSlot;
        return r[0].GetNumberValue();
    }
    bool Boolean(uint32 iSlot, std::initializer_list<ScriptValue> aIn = {})
    {
        const std::vector<ScriptValue> r = Call(iSlot, aIn, 1);
        EXPECT_TRUE(r[0].IsBoolean()) << "slot " << iSlot;
        return r[0].GetBooleanValue();
    }
    void Set(uint32 iSlot, float f) { Call(iSlot, {ScriptNumber(f)}, 0); }

    Game* pGame = nullptr;
    // Belongs to the game, so the fixture never releases it; a test may destroy the player through
    // the game.
    GamePlayer* pUser = nullptr;
    std::unique_ptr<ScriptCalls> pCalls;
};

} // namespace

TEST_F(AIScriptAPICaptureTest, MicrophoneSettingsAndADeviceThatCannotCapture)
{
    // Without a capture back end nothing switches on and nothing is read.
    EXPECT_FALSE(Boolean(Slot::microphone_enable, {ScriptBoolean(true)}));
    EXPECT_FALSE(Boolean(Slot::microphone_enableSpectrumAnalyzer, {ScriptBoolean(true)}));
    // Switching the analyzer off succeeds although it never came on; what fails without a capture
    // device is switching on.
    EXPECT_TRUE(Boolean(Slot::microphone_enableSpectrumAnalyzer, {ScriptBoolean(false)}));
    EXPECT_EQ(0.0f, Number(Slot::microphone_getActivityLevel));
    pCalls->Run(
        [&]
        {
            AIVariableArray* pTable = nullptr;
            // An ASSERT inside the lambda leaves the lambda alone, so the rest of the test still
            // runs.
            ASSERT_TRUE(QEL_ALLOC(pTable, true, 0));
            const ScriptValue t = pCalls->HandleTo(AIStack::kHandleTable, pTable);
            EXPECT_FALSE(pCalls->Slot(Slot::microphone_getSpectrumLevels, {t}, 1)[0].GetBooleanValue());
            EXPECT_EQ(0u, pTable->GetCount());
            // The handle does not take the table over; the test allocated it and frees it once the
            // slot is done with it.
            Memory::Free(pTable);
        });

    // Spectrum widths round to a power of two, 256 at most; rates step down
    // to the ones the device knows.
    EXPECT_EQ(256.0f, Number(Slot::microphone_getSpectrumWidth));
    // Each row sets a value through its slot and reads back what was kept. Widths go to the
    // nearest power of two, ties downwards: 100 lies 28 from 128 and 36 from 64, so it gives 128,
    // while 3 and 6 give 2 and 4. Zero is raised to 2, and 3e9, beyond a signed 32-bit integer,
    // still ends at 256. A rate of 16000 falls to 11025. Quality is held to 0 to 1, and NaN, for
    // which every ordered comparison is false, must come out as 0.
    const struct
    {
        uint32 iSlot;
        float fIn;
        std::function<float()> fRead;
        float fStored;
    } aCases[] = {
        {Slot::microphone_setSpectrumWidth, 100, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 128},
        {Slot::microphone_setSpectrumWidth, 1000, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 256},
        {Slot::microphone_setSpectrumWidth, 0, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 2},
        {Slot::microphone_setSpectrumWidth, 3, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 2},
        {Slot::microphone_setSpectrumWidth, 6, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 4},
        {Slot::microphone_setSpectrumWidth, 3e9f, [&] { return Number(Slot::microphone_getSpectrumWidth); }, 256},
        {Slot::microphone_setRate, 16000, [&] { return (float)Device()->GetAudioCaptureFrequency(); }, 11025},
        {Slot::microphone_setRate, 7999, [&] { return (float)Device()->GetAudioCaptureFrequency(); }, 5000},
        {Slot::microphone_setRate, 96000, [&] { return (float)Device()->GetAudioCaptureFrequency(); }, 44100},
        {Slot::microphone_setRate, 22050, [&] { return (float)Device()->GetAudioCaptureFrequency(); }, 22050},
        {Slot::microphone_setRecordingQuality, 2, [&] { return Device()->GetRecordingQuality(); }, 1},
        {Slot::microphone_setRecordingQuality, 0.25f, [&] { return Device()->GetRecordingQuality(); }, 0.25f},
        {Slot::microphone_setRecordingQuality, std::nanf(""), [&] { return Device()->GetRecordingQuality(); }, 0},
    };
    for (const auto& c : aCases)
    {
        Set(c.iSlot, c.fIn);
        EXPECT_EQ(c.fStored, c.fRead()) << "slot " << c.iSlot << " with " << c.fIn;
    }

    // Recording into the cache and diffusion start and stop on the device
    // (it captures nothing); a second start while recording is refused.
    pCalls->Run([&] { EXPECT_TRUE(pCalls->Slot(Slot::microphone_startRecordingAsMusic, {ScriptText("take")}, 1)[0].GetBooleanValue()); });
    EXPECT_TRUE(Device()->IsRecording());
    // Diffusion and recording share the device's one recording state, so this start is refused
    // until the stop below; the same call then succeeds.
    EXPECT_FALSE(Boolean(Slot::microphone_startDiffusion));
    Call(Slot::microphone_stopRecording, {}, 0);
    EXPECT_FALSE(Device()->IsRecording());
    EXPECT_TRUE(Boolean(Slot::microphone_startDiffusion));
    EXPECT_TRUE(Device()->IsRecordingForStream());
    Call(Slot::microphone_stopDiffusion, {}, 0);
    EXPECT_FALSE(Device()->IsRecording());
}

TEST_F(AIScriptAPICaptureTest, TheDiffusionListKeepsEachUserOnce)
{
    // Cleared first so that the flag checked after the adds can be put down to them.
    pUser->ClearSoundDiffusionListChanged();
    EXPECT_TRUE(Boolean(Slot::microphone_addUserToDiffusionList, {ScriptNumber(7)}));
    // Adding a user twice reports success but stores nothing new, which is why the count below is
    // 2 after three calls.
    EXPECT_TRUE(Boolean(Slot::microphone_addUserToDiffusionList, {ScriptNumber(7)}));
    EXPECT_TRUE(Boolean(Slot::microphone_addUserToDiffusionList, {ScriptNumber(9)}));
    EXPECT_TRUE(pUser->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged);
    EXPECT_EQ(2.0f, Number(Slot::microphone_getDiffusionListUserCount));
    EXPECT_EQ(7.0f, Number(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(0)}));
    EXPECT_EQ(9.0f, Number(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(1)}));
    // Index 2 equals the count and is the first one out of range. The answer is nil, so this goes
    // through Call; Number would report a failure.
    EXPECT_TRUE(Call(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(2)}, 1)[0].IsNil());
    EXPECT_TRUE(Boolean(Slot::microphone_isUserInDiffusionList, {ScriptNumber(9)}));
    EXPECT_FALSE(Boolean(Slot::microphone_isUserInDiffusionList, {ScriptNumber(8)}));

    Call(Slot::microphone_removeUserFromDiffusionList, {ScriptNumber(7)}, 0);
    EXPECT_EQ(1.0f, Number(Slot::microphone_getDiffusionListUserCount));
    // Removal closes the gap: user 9 moves from index 1 to index 0.
    EXPECT_EQ(9.0f, Number(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(0)}));
    Call(Slot::microphone_emptyDiffusionList, {}, 0);
    EXPECT_EQ(0.0f, Number(Slot::microphone_getDiffusionListUserCount));
    EXPECT_TRUE(Call(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(0)}, 1)[0].IsNil());

    // Without a default user: nothing is kept.
    EXPECT_TRUE(pGame->DestroyPlayer(pUser->GetID()));
    EXPECT_FALSE(Boolean(Slot::microphone_addUserToDiffusionList, {ScriptNumber(7)}));
    EXPECT_FALSE(Boolean(Slot::microphone_isUserInDiffusionList, {ScriptNumber(7)}));
    EXPECT_EQ(0.0f, Number(Slot::microphone_getDiffusionListUserCount));
    EXPECT_TRUE(Call(Slot::microphone_getDiffusionListUserIDAt, {ScriptNumber(0)}, 1)[0].IsNil());
}

TEST_F(AIScriptAPICaptureTest, VideoSettingsAndADeviceWithoutACamera)
{
    EXPECT_EQ(0.0f, Number(Slot::video_getCaptureDeviceCount));
    // These report the actual capture, which is 0 without a camera; the sizes set further down are
    // kept apart, as the device's desired values.
    EXPECT_EQ(0.0f, Number(Slot::video_getCaptureWidth));
    EXPECT_EQ(0.0f, Number(Slot::video_getCaptureHeight));
    EXPECT_TRUE(Boolean(Slot::video_getCaptureHorizontalFlip));
    // Nil counts as false here, so it switches off the flip that is on at the start.
    Call(Slot::video_setCaptureHorizontalFlip, {ScriptNil()}, 0);
    EXPECT_FALSE(Boolean(Slot::video_getCaptureHorizontalFlip));

    // Wishes are clamped and cut to whole numbers before the device keeps them: 5000 gives 1024,
    // 640.7 gives 640, and -3 gives 0 instead of wrapping round to a huge unsigned value. Rates
    // stay within 1 to 60. The device index wraps at 256 instead of being clamped, so 258 selects
    // 258 - 256 = 2.
    const struct
    {
        uint32 iSlot;
        float fIn;
        std::function<uint32()> fRead;
        uint32 iStored;
    } aCases[] = {
        {Slot::video_setCaptureWidth, 5000, [] { return (uint32)Video()->GetDesiredWidth(); }, 1024},
        {Slot::video_setCaptureWidth, 640.7f, [] { return (uint32)Video()->GetDesiredWidth(); }, 640},
        {Slot::video_setCaptureWidth, -3, [] { return (uint32)Video()->GetDesiredWidth(); }, 0},
        {Slot::video_setCaptureHeight, 1025, [] { return (uint32)Video()->GetDesiredHeight(); }, 1024},
        {Slot::video_setCaptureHeight, 480, [] { return (uint32)Video()->GetDesiredHeight(); }, 480},
        {Slot::video_setCaptureRate, 0, [] { return (uint32)Video()->GetDesiredRate(); }, 1},
        {Slot::video_setCaptureRate, 90, [] { return (uint32)Video()->GetDesiredRate(); }, 60},
        {Slot::video_setCaptureRate, 25, [] { return (uint32)Video()->GetDesiredRate(); }, 25},
        {Slot::video_setActiveCaptureDevice, 258, [] { return (uint32)Video()->GetDesiredDevice(); }, 2},
    };
    for (const auto& c : aCases)
    {
        Set(c.iSlot, c.fIn);
        EXPECT_EQ(c.iStored, c.fRead()) << "slot " << c.iSlot << " with " << c.fIn;
    }

    // Device names: 8 bytes a slot, any index reading one of 256 slots (a
    // host that captures names them).
    Video()->ExternalSetCaptureDeviceName(0, "cam0");
    // Eight characters fill the slot and leave no room for a terminator, so reading the name back
    // has to stop at the slot's size.
    Video()->ExternalSetCaptureDeviceName(3, "12345678");
    pCalls->Run(
        [&]
        {
            // Index 256 wraps to slot 0 and finds the name stored there.
            EXPECT_EQ(std::string("cam0"),
                      pCalls->Slot(Slot::video_getCaptureDeviceNameAt, {ScriptNumber(256)}, 1)[0].GetStringValue());
            EXPECT_EQ(std::string("12345678"),
                      pCalls->Slot(Slot::video_getCaptureDeviceNameAt, {ScriptNumber(3)}, 1)[0].GetStringValue());
            EXPECT_EQ(std::string(""),
                      pCalls->Slot(Slot::video_getCaptureDeviceNameAt, {ScriptNumber(9)}, 1)[0].GetStringValue());
        });

    // Capture into a pixel map never starts without a camera; a name that
    // names no pixel map is refused as well. The map is not kept.
    GFXPixelMap* pMap = static_cast<GFXPixelMap*>(
        Factory()->CreatePersistantResource(Resource::kTypePixelMap, String("target")));
    ASSERT_NE(nullptr, pMap);
    // Taken as a baseline, so the check does not depend on how many references the factory itself
    // holds.
    const int32 iReferences = pMap->GetRefCount();
    pCalls->Run(
        [&]
        {
            EXPECT_FALSE(pCalls->Slot(Slot::video_startCaptureToPixelMap, {ScriptText("target")}, 1)[0].GetBooleanValue());
            EXPECT_FALSE(pCalls->Slot(Slot::video_startCaptureToPixelMap, {ScriptText("nosuch")}, 1)[0].GetBooleanValue());
            // Stopping is called although no capture ever started, and must leave the map's
            // references as they were.
            pCalls->Slot0(Slot::video_stopCapture, {});
        });
    EXPECT_EQ(iReferences, pMap->GetRefCount());
    EXPECT_EQ(nullptr, Video()->CaptureGetPixelMap());
    // Drops the test's own reference while the devices and the game are still up.
    pMap->Release();
}
