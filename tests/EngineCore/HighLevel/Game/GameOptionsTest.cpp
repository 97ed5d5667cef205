/*
 * Drives the game's option table from both ends: what a slot stores and what applying it does to
 * the device, the shadow manager, the occlusion manager, the renderer and the input device. An
 * option is a 32-bit word. SetOption stores that word, and its last argument decides whether the
 * engine also acts on it and tells the registered callback. The stored word and the resulting
 * engine state can therefore differ, and many checks read both. The tests that act on the engine
 * go through one kernel, so device state changed by one case must be put back before the next.
 */
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "GameTestSupport.h"

#include <cstring>
#include <functional>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;
using QelTest::GameSupport::OneGameTest;

namespace
{

// Copies the float's four bytes unchanged, because a float option travels through the same uint32
// parameter as the others. A cast would convert the value instead and turn 0.5f into 0.
uint32 Bits(float f)
{
    uint32 i;
    memcpy(&i, &f, 4);
    return i;
}

// The accessors look their object up through the kernel at each call, so the lambdas in the case
// tables need no captures and hold no reference while the loop replaces the game.
class GameOptionsTest : public OneGameTest
{
protected:
    static GFXDevice& Device() { return *Kernel::GetInstance()->GetGFXDevice(); }
    static RendererShadowManager& Shadows()
    {
        return *Kernel::GetInstance()->GetMainRenderer()->GetShadowManager();
    }
    static Renderer& MainRenderer() { return *Kernel::GetInstance()->GetMainRenderer(); }
    static RendererOcclusionManager& Occlusion() { return *MainRenderer().GetOcclusionManager(); }
};

// Every option stores its word whether or not it is applied, and a script
// number goes in and comes out by the option's kind.
TEST_F(GameOptionsTest, EveryOptionReadsBackWhatWasSet)
{
    for (uint32 i = 0; i < Game::kOptionSlotCount; i++)
    {
        // The low byte carries the index, so slot 16 gets 0xA5000010 and a word left over from
        // another slot cannot pass for the expected one. Such words are no sensible settings,
        // which is why they are stored without being applied.
        const uint32 iWord = 0xA5000000u | i;
        pGame->SetOption(i, iWord, false);
        EXPECT_EQ(iWord, pGame->GetOption(i)) << "option " << i;
    }

    const struct
    {
        uint32 iIndex;
        float fNumber;
        // The expected word shows the option's kind. Option 24 keeps the bits of -1.5f, option 10
        // is signed and turns -3 into 0xFFFFFFFD, and option 22 cannot hold a negative number, so
        // -5 becomes 0.
        uint32 iWord;
    } aConversions[] = {
        {24, -1.5f, Bits(-1.5f)}, {31, 0.045f, Bits(0.045f)},
        {32, 0.45f, Bits(0.45f)}, {36, 0.002f, Bits(0.002f)},
        {10, -3.0f, 0xFFFFFFFDu}, {10, 2.0f, 2u},
        {17, 2048.0f, 2048u},     {12, 3.0f, 3u},
        {33, 4096.0f, 4096u},     {22, -5.0f, 0u},
    };
    for (const auto& c : aConversions)
    {
        const uint32 iWord = Game::OptionFromNumber(c.iIndex, c.fNumber);
        EXPECT_EQ(c.iWord, iWord) << "option " << c.iIndex << " from " << c.fNumber;
        pGame->SetOption(c.iIndex, iWord, false);
        const float fBack = Game::OptionToNumber(c.iIndex, pGame->GetOption(c.iIndex));
        // Option 22 is the one row that does not survive the round trip: -5 was stored as 0, so 0
        // comes back.
        EXPECT_FLOAT_EQ(c.iIndex == 22 ? 0.0f : c.fNumber, fBack) << "option " << c.iIndex;
    }
    for (uint32 i : {24u, 31u, 32u, 36u}) EXPECT_EQ(Game::kOptionKindFloat, Game::GetOptionKind(i)) << i;
    EXPECT_EQ(Game::kOptionKindSigned, Game::GetOptionKind(10));
}

// Slots 41 to 63 have no meaning but store and read back, applied or not;
// only indices past the 64 slots are refused.
TEST_F(GameOptionsTest, SpareSlotsStoreAndIndicesPastTheSlotsAreRefused)
{
    GameLog oLog;
    for (uint32 i : {41u, 50u, 63u})
    {
        pGame->SetOption(i, 77 + i, true);
        EXPECT_EQ(77 + i, pGame->GetOption(i)) << i;
    }
    EXPECT_EQ(0, oLog.CountContaining("invalid option index"));
    // 64 is the first index past the slots, and 0xFFFFFFFF would slip through a bounds check made
    // on signed numbers, where it reads as -1.
    for (uint32 i : {64u, 1000u, 0xFFFFFFFFu})
    {
        pGame->SetOption(i, 77, true);
        EXPECT_EQ(0u, pGame->GetOption(i)) << i;
    }
    EXPECT_EQ(3, oLog.CountContaining("Game::SetOption : invalid option index"));
    EXPECT_EQ(3, oLog.CountContaining("Game::GetOption : invalid option index"));
    // Three refused writes and three refused reads make six lines, so this also shows that nothing
    // else was logged with that prefix.
    EXPECT_EQ(6, oLog.CountContaining("E6 "));
    EXPECT_EQ(1u, pGame->GetOption(40)) << "the last real option is untouched";
}

TEST_F(GameOptionsTest, ApplyingActsOnWhatTheOptionGoverns)
{
    // Each row lists the options to apply and a check to run afterwards. Rows marked "nothing"
    // expect the start value, for example an anisotropy of 1, so they depend on the reset made by
    // the loop below.
    const struct
    {
        const char* pWhat;
        // Index and word pairs, applied in the order written. Some rows need an earlier step to
        // set up a state that the last step must change or leave alone.
        std::vector<std::pair<uint32, uint32>> aSet;
        std::function<void(Game&)> fCheck;
    } aCases[] = {
        {"preset 4: shadows on with its settings and options 16 to 19",
         {{2, 4}},
         [](Game& g)
         {
             EXPECT_TRUE(Shadows().IsEnabled());
             // Four asked: this device's driver keeps at most two.
             EXPECT_EQ(2, Shadows().GetShadowCascadeCount());
             EXPECT_EQ(4, Shadows().GetShadowPCFSampleCount());
             EXPECT_EQ(1024, Shadows().GetShadowMapSize());
             EXPECT_TRUE(Shadows().GetSoftShadows());
             // The preset writes its settings into options 16 to 19 as well. Option 16 keeps the 4
             // that was asked for, even though the manager ended up with 2 cascades.
             EXPECT_EQ(4u, g.GetOption(16));
             EXPECT_EQ(1024u, g.GetOption(17));
             EXPECT_EQ(1u, g.GetOption(18));
             EXPECT_EQ(4u, g.GetOption(19));
         }},
        {"preset 1: three cascades (two on this driver), hard shadows",
         {{2, 1}},
         [](Game& g)
         {
             EXPECT_EQ(2, Shadows().GetShadowCascadeCount());
             EXPECT_FALSE(Shadows().GetSoftShadows());
             EXPECT_EQ(0u, g.GetOption(18));
         }},
        {"preset 0: shadows off, options 16 to 19 kept",
         {{19, 8}, {2, 0}},
         [](Game& g)
         {
             // Option 19 is set to 8 beforehand so that a preset which rewrote it would show.
             // Option 16 still reads 4 although no step here touched it.
             EXPECT_FALSE(Shadows().IsEnabled());
             EXPECT_EQ(4u, g.GetOption(16));
             EXPECT_EQ(8u, g.GetOption(19));
         }},
        {"preset 6: nothing", {{2, 6}}, [](Game&) { EXPECT_EQ(2, Shadows().GetShadowCascadeCount()); }},
        {"filtering 3 on a device of anisotropy 4",
         {{1, 3}},
         [](Game& g)
         {
             // Level 3 asks for 8 and the device stops at 4, while option 23 goes on reporting the
             // 8.
             EXPECT_EQ(4u, Device().iAnisotropy);
             EXPECT_EQ(8u, g.GetOption(23));
         }},
        {"filtering 5: nothing", {{1, 5}}, [](Game& g) { EXPECT_EQ(1u, g.GetOption(23)); }},
        {"anisotropy 2", {{23, 2}}, [](Game&) { EXPECT_EQ(2u, Device().iAnisotropy); }},
        {"anisotropy 3: nothing", {{23, 3}}, [](Game&) { EXPECT_EQ(1u, Device().iAnisotropy); }},
        {"cascade count 5 warns and changes nothing",
         {{16, 5}},
         [](Game& g)
         {
             // A refused value is still stored: the option reads 5 while the manager stays at 2.
             EXPECT_EQ(2, Shadows().GetShadowCascadeCount());
             EXPECT_EQ(5u, g.GetOption(16));
         }},
        {"cascade count 0: shadows off", {{16, 0}}, [](Game&) { EXPECT_FALSE(Shadows().IsEnabled()); }},
        {"cascade count 1", {{16, 1}}, [](Game&) { EXPECT_EQ(1, Shadows().GetShadowCascadeCount()); }},
        {"map size 2048", {{17, 2048}}, [](Game&) { EXPECT_EQ(2048, Shadows().GetShadowMapSize()); }},
        {"map size 300 warns", {{17, 300}}, [](Game&) { EXPECT_EQ(1024, Shadows().GetShadowMapSize()); }},
        {"soft shadows off", {{18, 0}}, [](Game&) { EXPECT_FALSE(Shadows().GetSoftShadows()); }},
        {"sample count 8", {{19, 8}}, [](Game&) { EXPECT_EQ(8, Shadows().GetShadowPCFSampleCount()); }},
        {"sample count 5: nothing",
         {{19, 5}},
         [](Game&) { EXPECT_EQ(0, Shadows().GetShadowPCFSampleCount()); }},
        {"fixed resolution", {{20, 1}}, [](Game&) { EXPECT_TRUE(Shadows().GetFixedResolution()); }},
        {"occlusion off", {{21, 0}}, [](Game&) { EXPECT_FALSE(Occlusion().IsEnabled()); }},
        {"occlusion off, then on", {{21, 0}, {21, 1}}, [](Game&) { EXPECT_TRUE(Occlusion().IsEnabled()); }},
        {"mipmap bias 100 clamped to 2",
         {{24, Bits(100.0f)}},
         [](Game&) { EXPECT_FLOAT_EQ(2.0f, Device().fMipmapBias); }},
        {"mipmap bias -100 clamped to -2",
         {{24, Bits(-100.0f)}},
         [](Game&) { EXPECT_FLOAT_EQ(-2.0f, Device().fMipmapBias); }},
        {"mipmap bias 0.5", {{24, Bits(0.5f)}}, [](Game&) { EXPECT_FLOAT_EQ(0.5f, Device().fMipmapBias); }},
        {"scene rendering 0 suspends", {{25, 0}}, [](Game&) { EXPECT_TRUE(Device().IsSuspended()); }},
        {"scene rendering 2 resumes",
         {{25, 0}, {25, 2}},
         [](Game&) { EXPECT_FALSE(Device().IsSuspended()); }},
        {"swap interval 3", {{4, 3}}, [](Game&) { EXPECT_EQ(3, Device().iSwapInterval); }},
        {"swap interval 5: nothing", {{4, 5}}, [](Game&) { EXPECT_EQ(0, Device().iSwapInterval); }},
        {"rotation 1 is -90 degrees",
         {{12, 1}},
         [](Game&)
         {
             // The steps do not map to angles in order: 1 gives -90, 2 gives 180 and 3 gives 90.
             // The input device has to follow the viewport, hence the second check.
             EXPECT_EQ(-90, Device().iViewportRotation);
             EXPECT_EQ(-90, Kernel::GetInstance()->GetINPDevice()->GetViewportRotation());
         }},
        {"rotation 2 is 180 degrees", {{12, 2}}, [](Game&) { EXPECT_EQ(180, Device().iViewportRotation); }},
        {"rotation 4: nothing", {{12, 3}, {12, 4}}, [](Game&) { EXPECT_EQ(90, Device().iViewportRotation); }},
        {"shading level 2 on a fixed-function device",
         {{11, 2}},
         [](Game&) { EXPECT_FALSE(Device().bUseVertexPrograms || Device().bUseFragmentPrograms); }},
        {"shading level 0 on a device without fixed functions",
         {{11, 0}},
         [](Game&) { EXPECT_TRUE(Device().bUseFragmentPrograms); }},
        {"shader dumping", {{29, 1}}, [](Game&) { EXPECT_TRUE(Device().bDumpShaders); }},
        {"soft particles", {{34, 1}}, [](Game&) { EXPECT_TRUE(MainRenderer().GetUseSoftParticles()); }},
        {"batching off", {{40, 0}}, [](Game&) { EXPECT_FALSE(MainRenderer().GetUseBatching()); }},
        {"depth bias",
         {{36, Bits(0.25f)}},
         [](Game&) { EXPECT_FLOAT_EQ(0.25f, Shadows().GetShadowDepthBias()); }},
        {"blur passes 4",
         {{37, 4}},
         [](Game&) { EXPECT_EQ(4, Shadows().GetShadowScreenSpaceBlurPassCount()); }},
        {"blur passes 5: nothing",
         {{37, 5}},
         [](Game&) { EXPECT_EQ(1, Shadows().GetShadowScreenSpaceBlurPassCount()); }},
        {"blur scale U 3",
         {{38, 3}},
         [](Game&) { EXPECT_EQ(3, Shadows().GetShadowScreenSpaceBlurBufferDownScaleU()); }},
        {"blur scale V 4: nothing",
         {{39, 4}},
         [](Game&) { EXPECT_EQ(1, Shadows().GetShadowScreenSpaceBlurBufferDownScaleV()); }},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Each case starts from a fresh game on a device in its start state.
        pGame->Release();
        // These two fields are reset by hand because they sit on the device, not on the game.
        // "swap interval 5: nothing" expects 0 right after a case that left 3. The reset comes
        // before NewGame so that the new game starts on a clean device.
        Device().iSwapInterval = 0;
        Device().iViewportRotation = 0;
        // The row's description doubles as a switch: a text containing "without fixed" runs on a
        // device without fixed functions. Rewording such a row changes what it tests.
        Device().bFixedFunction = std::string(c.pWhat).find("without fixed") == std::string::npos;
        pGame = NewGame();
        for (const auto& o : c.aSet) pGame->SetOption(o.first, o.second, true);
        c.fCheck(*pGame);
    }
    // Restores the flag whichever row came last, since a "without fixed" row at the end of the
    // table would leave it false.
    Device().bFixedFunction = true;
}

TEST_F(GameOptionsTest, InvalidShadowSettingsWarn)
{
    // The log has to exist before the options are set. 5 is one past the largest cascade count and
    // 100 lies below the smallest map size, so each call should give exactly one warning.
    GameLog oLog;
    pGame->SetOption(16, 5, true);
    pGame->SetOption(17, 100, true);
    EXPECT_EQ(1, oLog.Count("W0 kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"));
    EXPECT_EQ(1,
              oLog.Count("W0 kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, "
                         "2048 or 4096)"));
}

TEST_F(GameOptionsTest, TheCallbackSeesAppliedOptionsOnly)
{
    struct Seen
    {
        std::vector<std::pair<uint32, uint32>> a;
        Game* pGame = nullptr;
    } oSeen;
    // The recorder reaches the callback through the pointer given at registration, so the lambda
    // captures nothing.
    pGame->SetOptionCallback(
        [](Game* g, uint32 i, uint32 v, void* p)
        {
            static_cast<Seen*>(p)->pGame = g;
            static_cast<Seen*>(p)->a.push_back({i, v});
        },
        &oSeen);

    // Both words would change the device if applied, so the untouched rotation and anisotropy
    // below prove that storing alone has no effect.
    pGame->SetOption(12, 1, false);
    pGame->SetOption(23, 16, false);
    EXPECT_TRUE(oSeen.a.empty());
    EXPECT_EQ(0, Device().iViewportRotation) << "not applied: the device is untouched";
    EXPECT_EQ(1u, Device().iAnisotropy);

    // Slot 12 already holds 1 from the call above. Applying the same word must still act, so
    // SetOption may not skip a value merely because it is unchanged.
    pGame->SetOption(12, 1, true);
    ASSERT_EQ(1u, oSeen.a.size());
    EXPECT_EQ(pGame, oSeen.pGame);
    EXPECT_EQ(12u, oSeen.a[0].first);
    EXPECT_EQ(1u, oSeen.a[0].second);
    EXPECT_EQ(-90, Device().iViewportRotation) << "applied here too, not only by the host";
}

} // namespace
