//------------------------------------------------------------------------------
// Game options: 64 word slots, of which 0 to 40 have a meaning. Setting one
// stores it and, when asked to, applies it to what it governs; the table
// below says what each option holds and does.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cmath>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0. Going through memcpy
// avoids reading an integer through a float pointer, which the language does not define.
float BitsToFloat(uint32 i)
{
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

// The exact inverse of BitsToFloat: 0.5 becomes 0x3F000000, and no precision is lost on the way
// back.
uint32 FloatToBits(float f)
{
    uint32 i;
    memcpy(&i, &f, sizeof(i));
    return i;
}

// What applying an option acts on. Each action is skipped when the service
// it needs does not exist (no renderer before the graphics device starts).
struct OptionContext
{
    Game& oGame;
    // The game's own slots. An action writes related options here directly, so those writes
    // neither call the option callback nor apply anything further.
    uint32* aOptions;
    GFXDevice* pDevice;
    Renderer* pRenderer;
    RendererShadowManager* pShadows;
    // True when an option callback is set; ApplyFullScreen then leaves the switch to it.
    bool bHasCallback;
};

// The value has already been stored when the action runs. An action that rejects it leaves the
// slot holding the rejected value.
typedef void (*ApplyFunction)(OptionContext& c, uint32 v);

// Keeps the table free of null pointers, so ApplyOption can call a row without testing it.
void ApplyNothing(OptionContext&, uint32) {}

// Limits the request to what the device offers: 16 on a device with a maximum of 8 sets 8.
void SetAnisotropy(OptionContext& c, uint32 iAnisotropy)
{
    if (!c.pDevice) return;
    c.pDevice->iAnisotropy =
        iAnisotropy < c.pDevice->iMaxAnisotropy ? iAnisotropy : c.pDevice->iMaxAnisotropy;
}

void ApplyFullScreen(OptionContext& c, uint32 v)
{
    if (c.bHasCallback || !c.pDevice) return;
    // The size comes from slots 14 and 15, which do nothing when applied themselves. They must be
    // set before full screen is switched on; changing them later needs option 0 applied again.
    if (v)
        c.pDevice->SwitchToFullScreen((uint16)c.aOptions[14], (uint16)c.aOptions[15]);
    else
        c.pDevice->SwitchToWindowed();
}

void ApplyTextureFiltering(OptionContext& c, uint32 v)
{
    if (v > 4) return;
    // Levels 0 to 4 give 1, 2, 4, 8 and 16. Slot 23 receives the requested number, not the limited
    // one: level 4 stores 16 there even if the device stops at 8, and also when there is no
    // device.
    const uint32 iAnisotropy = 1u << v;
    SetAnisotropy(c, iAnisotropy);
    c.aOptions[23] = iAnisotropy;
}

void ApplyShadowPreset(OptionContext& c, uint32 v)
{
    // Cascades, soft shadows, sample count; presets 1 to 5.
    static const struct
    {
        uint16 iCascades;
        bool bSoft;
        uint16 iSamples;
    } aPresets[5] = {{3, false, 0}, {3, true, 0}, {4, true, 0}, {4, true, 4}, {4, true, 8}};
    if (v > 5) return;
    if (v == 0)
    {
        // Preset 0 turns shadows off and leaves slots 16 to 19 as they were.
        if (c.pShadows) c.pShadows->Enable(false);
        return;
    }
    // Presets start at 1 and the array at 0: preset 4 reads row 3, giving 4 cascades, soft shadows
    // and 4 samples.
    const auto& p = aPresets[v - 1];
    if (c.pShadows)
    {
        c.pShadows->Enable(true);
        c.pShadows->SetShadowCascadeCount(p.iCascades);
        c.pShadows->EnableSoftShadows(p.bSoft);
        c.pShadows->SetShadowPCFSampleCount(p.iSamples);
        c.pShadows->SetShadowMapSize(1024);
    }
    // The individual options are brought into line with the preset even without a shadow manager,
    // so GetOption reports what was chosen. A callback hears of option 2 alone, not of these four.
    c.aOptions[16] = p.iCascades;
    c.aOptions[18] = p.bSoft ? 1 : 0;
    c.aOptions[19] = p.iSamples;
    c.aOptions[17] = 1024;
}

void ApplySwapInterval(OptionContext& c, uint32 v)
{
    // Values above 4 do not reach the device.
    if (v <= 4 && c.pDevice) c.pDevice->SetSwapInterval((int32)v);
}

void ApplyShadingLevel(OptionContext& c, uint32 v)
{
    if (v > 2 || !c.pDevice) return;
    GFXDevice& d = *c.pDevice;
    switch (v)
    {
    case 0:
        // Level 0 ignores the two program flags: both kinds are used unless the device is
        // fixed-function.
        d.bUseVertexPrograms = d.bUseFragmentPrograms = !d.bFixedFunction;
        break;
    case 1:
        // Level 1 takes the vertex setting from the device's flag but still decides the fragment
        // setting by the fixed-function test.
        d.bUseVertexPrograms = d.bVertexPrograms;
        d.bUseFragmentPrograms = !d.bFixedFunction;
        break;
    // Only level 2 gets here, as higher values have returned. Both settings follow the device's
    // flags.
    default:
        d.bUseVertexPrograms = d.bVertexPrograms;
        d.bUseFragmentPrograms = d.bFragmentPrograms;
        break;
    }
}

void ApplyViewportRotation(OptionContext& c, uint32 v)
{
    static const int16 aAngles[4] = {0, -90, 180, 90};
    if (v > 3) return;
    // The same angle goes to the graphics device, the input device and the system interface, so
    // that they stay in agreement: value 1 gives all three -90. A missing device does not stop the
    // others.
    const int16 iAngle = aAngles[v];
    if (c.pDevice) c.pDevice->iViewportRotation = iAngle;
    if (INPDevice* p = Kernel::GetInstance()->GetINPDevice()) p->SetViewportRotation(iAngle);
    SystemUtils::SetUserInterfaceRotation(iAngle);
}

void ApplyShadowBufferCount(OptionContext& c, uint32 v)
{
    // The range is tested before the shadow manager, so a bad value is logged even when there is
    // no renderer. The shadows keep their current state.
    if (v > 4)
    {
        Log::Warning(Log::kCategoryNone,
                     "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)");
        return;
    }
    if (!c.pShadows) return;
    // A count of 0 means off and is not passed on as a cascade count; 3 switches shadows on with
    // three cascades.
    c.pShadows->Enable(v != 0);
    if (v) c.pShadows->SetShadowCascadeCount((uint16)v);
}

void ApplyShadowBufferSize(OptionContext& c, uint32 v)
{
    // Six powers of two are accepted, and the largest, 4096, fits the 16-bit parameter.
    if (v != 128 && v != 256 && v != 512 && v != 1024 && v != 2048 && v != 4096)
    {
        Log::Warning(
            Log::kCategoryNone,
            "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        return;
    }
    if (c.pShadows) c.pShadows->SetShadowMapSize((uint16)v);
}

void ApplySoftShadows(OptionContext& c, uint32 v)
{
    if (c.pShadows) c.pShadows->EnableSoftShadows(v != 0);
}

void ApplyShadowSamples(OptionContext& c, uint32 v)
{
    // Other counts are ignored without a warning, unlike the buffer count and size.
    if ((v == 0 || v == 4 || v == 8) && c.pShadows) c.pShadows->SetShadowPCFSampleCount((uint16)v);
}

void ApplyFixedResolutionShadows(OptionContext& c, uint32 v)
{
    if (c.pShadows) c.pShadows->EnableFixedResolution(v != 0);
}

void ApplyOcclusion(OptionContext& c, uint32 v)
{
    if (RendererOcclusionManager* p = c.pRenderer ? c.pRenderer->GetOcclusionManager() : nullptr)
        p->SetEnabled(v != 0);
}

void ApplyMasterVolume(OptionContext&, uint32 v)
{
    // Percent to factor: 50 gives 0.5 and 100 gives 1.0. The value is not limited here.
    if (SNDDevice* p = Kernel::GetInstance()->GetSNDDevice()) p->SetMasterVolume((float)v * 0.01f);
}

void ApplyAnisotropy(OptionContext& c, uint32 v)
{
    // Takes the anisotropy itself, not a level as option 1 does, and leaves slot 1 unchanged.
    if (v == 1 || v == 2 || v == 4 || v == 8 || v == 16) SetAnisotropy(c, v);
}

void ApplyMipmapBias(OptionContext& c, uint32 v)
{
    if (!c.pDevice) return;
    // The word holds float bits, and the bias is kept within the device's limit on both sides:
    // with a limit of 4, -6.0 becomes -4.0.
    const float m = c.pDevice->fMaxMipmapBias;
    const float f = BitsToFloat(v);
    c.pDevice->fMipmapBias = f < -m ? -m : (f > m ? m : f);
}

void ApplySceneRendering(OptionContext& c, uint32 v)
{
    // The sense is reversed: 0 suspends the device, and any other value resumes it.
    if (c.pDevice) c.pDevice->Suspend(v == 0);
}

void ApplyMessageLimit(OptionContext& c, uint32 v)
{
    if (MessageManager* p = c.oGame.GetMessageManager()) p->SetMaxMessageBouncePerFrame(v);
}

void ApplyBouncePriority(OptionContext& c, uint32 v)
{
    if (MessageManager* p = c.oGame.GetMessageManager()) p->SetPrioritizeEventBounces(v != 0);
}

void ApplyShaderDumping(OptionContext& c, uint32 v)
{
    if (c.pDevice) c.pDevice->EnableShadersDumping(v != 0);
}

void ApplySoftParticles(OptionContext& c, uint32 v)
{
    if (c.pRenderer) c.pRenderer->SetUseSoftParticles(v != 0);
}

void ApplyShadowDepthBias(OptionContext& c, uint32 v)
{
    // The bits are read as a float, so row 36 of the table must keep the float kind for the number
    // conversions to match.
    if (c.pShadows) c.pShadows->SetShadowDepthBias(BitsToFloat(v));
}

void ApplyShadowBlurPasses(OptionContext& c, uint32 v)
{
    // The accepted range is 0 to 4 here and 0 to 3 for the two down-scales below; larger values
    // change nothing in the shadow manager.
    if (v <= 4 && c.pShadows) c.pShadows->SetShadowScreenSpaceBlurPassCount((uint8)v);
}

void ApplyShadowBlurScaleU(OptionContext& c, uint32 v)
{
    if (v <= 3 && c.pShadows) c.pShadows->SetShadowScreenSpaceBlurBufferDownScaleU((uint8)v);
}

void ApplyShadowBlurScaleV(OptionContext& c, uint32 v)
{
    if (v <= 3 && c.pShadows) c.pShadows->SetShadowScreenSpaceBlurBufferDownScaleV((uint8)v);
}

void ApplyBatching(OptionContext& c, uint32 v)
{
    if (c.pRenderer) c.pRenderer->SetUseBatching(v != 0);
}

// One row per option index: the kind of number its word holds and what
// applying it does ("stored" options and the host's options do nothing).
const struct
{
    // Read through GetOptionKind by the two number conversions; applying an option does not
    // consult it.
    Game::OptionKind eKind;
    // The position of a row is its option index, so a row inserted in the middle would shift the
    // later options. A row left out at the end would have a null function here, which ApplyOption
    // would call.
    ApplyFunction pApply;
} aOptionTable[Game::kOptionCount] = {
    /*  0 full screen                  */ {Game::kOptionKindUnsigned, ApplyFullScreen},
    /*  1 texture filtering level      */ {Game::kOptionKindUnsigned, ApplyTextureFiltering},
    /*  2 dynamic shadow preset        */ {Game::kOptionKindUnsigned, ApplyShadowPreset},
    /*  3                              */ {Game::kOptionKindUnsigned, ApplyNothing},
    /*  4 swap interval                */ {Game::kOptionKindUnsigned, ApplySwapInterval},
    /*  5                              */ {Game::kOptionKindUnsigned, ApplyNothing},
    /*  6                              */ {Game::kOptionKindUnsigned, ApplyNothing},
    /*  7                              */ {Game::kOptionKindUnsigned, ApplyNothing},
    /*  8                              */ {Game::kOptionKindUnsigned, ApplyNothing},
    /*  9 terrain visual quality       */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 10 network connections (host)   */ {Game::kOptionKindSigned, ApplyNothing},
    /* 11 programmable shading level   */ {Game::kOptionKindUnsigned, ApplyShadingLevel},
    /* 12 viewport rotation            */ {Game::kOptionKindUnsigned, ApplyViewportRotation},
    /* 13 virtual keyboard             */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 14 full-screen width            */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 15 full-screen height           */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 16 shadow buffer count          */ {Game::kOptionKindUnsigned, ApplyShadowBufferCount},
    /* 17 shadow buffer size           */ {Game::kOptionKindUnsigned, ApplyShadowBufferSize},
    /* 18 soft shadows                 */ {Game::kOptionKindUnsigned, ApplySoftShadows},
    /* 19 shadow sample count          */ {Game::kOptionKindUnsigned, ApplyShadowSamples},
    /* 20 fixed-resolution shadows     */ {Game::kOptionKindUnsigned, ApplyFixedResolutionShadows},
    /* 21 occlusion culling            */ {Game::kOptionKindUnsigned, ApplyOcclusion},
    /* 22 master volume (percent)      */ {Game::kOptionKindUnsigned, ApplyMasterVolume},
    /* 23 texture anisotropy           */ {Game::kOptionKindUnsigned, ApplyAnisotropy},
    /* 24 texture mipmap bias          */ {Game::kOptionKindFloat, ApplyMipmapBias},
    /* 25 scene rendering              */ {Game::kOptionKindUnsigned, ApplySceneRendering},
    /* 26 network flag (host)          */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 27 AI message limit             */ {Game::kOptionKindUnsigned, ApplyMessageLimit},
    /* 28 event bounce priority        */ {Game::kOptionKindUnsigned, ApplyBouncePriority},
    /* 29 shader dumping               */ {Game::kOptionKindUnsigned, ApplyShaderDumping},
    /* 30 stereo mode                  */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 31 stereo first parameter       */ {Game::kOptionKindFloat, ApplyNothing},
    /* 32 stereo second parameter      */ {Game::kOptionKindFloat, ApplyNothing},
    /* 33 maximum lightmap size        */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 34 soft particles               */ {Game::kOptionKindUnsigned, ApplySoftParticles},
    /* 35 full-screen antialiasing     */ {Game::kOptionKindUnsigned, ApplyNothing},
    /* 36 shadow depth bias            */ {Game::kOptionKindFloat, ApplyShadowDepthBias},
    /* 37 shadow blur passes           */ {Game::kOptionKindUnsigned, ApplyShadowBlurPasses},
    /* 38 shadow blur down-scale U     */ {Game::kOptionKindUnsigned, ApplyShadowBlurScaleU},
    /* 39 shadow blur down-scale V     */ {Game::kOptionKindUnsigned, ApplyShadowBlurScaleV},
    /* 40 batching                     */ {Game::kOptionKindUnsigned, ApplyBatching},
};
} // namespace

void Game::SetOption(uint32 iIndex, uint32 iValue, bool bApply)
{
    // The slots are fixed storage: an index from outside must not reach
    // past them. The slots past the meaningful options only store.
    if (iIndex >= kOptionSlotCount)
    {
        Log::ErrorF(Log::kCategoryGame, "Game::SetOption : invalid option index %u (use 0 to %u)", iIndex,
                    kOptionSlotCount - 1);
        return;
    }
    // Stored before any range test: a swap interval of 9 is returned by GetOption, although the
    // device never receives it.
    aOptions[iIndex] = iValue;
    if (!bApply) return;
    // The callback runs after the store and before the action, and also hears of slots past the
    // meaningful options. The action then uses the value passed in, even if the callback has
    // changed the slot.
    if (oOption.pFunction) oOption.pFunction(this, iIndex, iValue, oOption.pOwner);
    if (iIndex < kOptionCount) ApplyOption(iIndex, iValue);
}

// The index must be below kOptionCount; SetOption checks this before the call, as the table is
// read without a test.
void Game::ApplyOption(uint32 iIndex, uint32 iValue)
{
    Kernel* pKernel = Kernel::GetInstance();
    Renderer* pRenderer = pKernel->GetMainRenderer();
    // Built anew for each call, because the renderer and devices may not exist yet at an earlier
    // one. The initialisers follow the field order of OptionContext.
    OptionContext c{*this,
                    aOptions,
                    pKernel->GetGFXDevice(),
                    pRenderer,
                    pRenderer ? pRenderer->GetShadowManager() : nullptr,
                    oOption.pFunction != nullptr};
    aOptionTable[iIndex].pApply(c, iValue);
}

uint32 Game::GetOption(uint32 iIndex) const
{
    if (iIndex >= kOptionSlotCount)
    {
        Log::ErrorF(Log::kCategoryGame, "Game::GetOption : invalid option index %u (use 0 to %u)", iIndex,
                    kOptionSlotCount - 1);
        // A bad index gives 0, which is also a valid option value; the log entry is what tells
        // them apart.
        return 0;
    }
    return aOptions[iIndex];
}

Game::OptionKind Game::GetOptionKind(uint32 iIndex)
{
    // Slots without a table row count as unsigned, and nothing is logged for an index out of
    // range.
    return iIndex < kOptionCount ? aOptionTable[iIndex].eKind : kOptionKindUnsigned;
}

uint32 Game::OptionFromNumber(uint32 iIndex, float fNumber)
{
    switch (GetOptionKind(iIndex))
    {
    case kOptionKindFloat:
        // Float options keep their exact bits; the NaN test and the limits below apply to
        // whole-number options.
        return FloatToBits(fNumber);
    case kOptionKindSigned:
    case kOptionKindUnsigned:
    default:
    {
        // Out-of-range numbers saturate; NaN gives 0.
        if (!(fNumber == fNumber)) return 0;
        // The limits are compared as doubles because a float cannot hold 2147483647 or 4294967295:
        // both round up past the range, and converting such a number to an integer is undefined.
        const double d = fNumber;
        if (GetOptionKind(iIndex) == kOptionKindSigned)
        {
            const double c = d < -2147483648.0 ? -2147483648.0 : (d > 2147483647.0 ? 2147483647.0 : d);
            // Goes through int32 so that negative numbers keep their two's-complement bits: -1 is
            // stored as 0xFFFFFFFF, and 3000000000 saturates to 2147483647.
            return (uint32)(int32)c;
        }
        const double c = d < 0.0 ? 0.0 : (d > 4294967295.0 ? 4294967295.0 : d);
        // The fraction is cut off, not rounded: 2.9 gives 2, and -1 gives 0.
        return (uint32)c;
    }
    }
}

float Game::OptionToNumber(uint32 iIndex, uint32 iValue)
{
    switch (GetOptionKind(iIndex))
    {
    case kOptionKindFloat:
        return BitsToFloat(iValue);
    case kOptionKindSigned:
        // The word is read as signed first, so 0xFFFFFFFF comes back as -1 and not as about
        // 4294967295.
        return (float)(int32)iValue;
    case kOptionKindUnsigned:
    default:
        // A float holds whole numbers exactly up to 16777216; larger words come back rounded.
        return (float)iValue;
    }
}

} // namespace EngineCore
} // namespace Torvane
