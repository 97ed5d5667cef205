// The fragment-unit step of a fixed-function pass in the offscreen context:
// the combiner stages of every effect type with and without a light map, by
// unit count and crossbar support (fallbacks included), the clean-up of the
// stages past the chain, the constant colour, the fragment configuration, and
// a base map lit through its light map drawn and read back.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "../TextureTestSupport.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelTest;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// Stage codes: operations, then arguments; X leaves the argument unchecked.
enum : uint32
{
    // These values are compared directly with the operation and argument fields of a context
    // stage, so they have to equal the device's own codes.
    MOD = 0,
    MOD2 = 1,
    ADD = 2,
    // The one operation here with three arguments. The two-argument operations leave the last one
    // as X, and SEL leaves the last two.
    LERP = 3,
    SEL = 4,
    P = 6,    // primary colour
    PREV = 7, // previous stage
    K = 8,    // constant
    T = 9,    // this stage's texture
    // T0 and T1 name the texture of a fixed unit, whichever stage reads it. Reading another unit's
    // texture is what the crossbar allows, so they appear only in rows that have it.
    T0 = 10,
    T1 = 11,
    X = 0xFFFFFFFFu,
};

// One combiner as the tables expect it: the operation, then its arguments in order, with X for
// those that do not matter.
struct Combine
{
    uint32 eOp, a0, a1, a2;
};

// One expected stage: which texture it samples ('B'ase, 'E'ffect, 'L'ight
// map, 'D'ummy), then its colour and alpha combiners.
struct Stage
{
    char cTexture;
    Combine oColor;
    Combine oAlpha;
};

// Tests overwrite the device's limits and sources directly to imitate other hardware and draws.
// The fixture saves the two limits, puts them back, and owns the resources its helper methods
// create.
class GFXDeviceCombinersTest : public TextureStageTest
{
protected:
    void SetUp() override
    {
        TextureStageTest::SetUp();
        // After a failure or a skip in the base class there may be no device to read the limits
        // from.
        if (HasFatalFailure() || IsSkipped()) return;
        iUnits = pDevice->iMaxTextureUnits;
        bCrossbar = pDevice->bTextureCrossbar;
    }
    void TearDown() override
    {
        if (pDevice)
        {
            pDevice->iMaxTextureUnits = iUnits;
            pDevice->bTextureCrossbar = bCrossbar;
            // The device is detached from the test's material, light map and buffers before they
            // are released below, so it keeps no pointer to a freed object.
            pDevice->pMaterial = nullptr;
            pDevice->pLightMap = nullptr;
            pDevice->pVertexSource = pDevice->pColorSource = pDevice->pLightMapSource = nullptr;
            pDevice->bAdditivePass = false;
        }
        // The resources go while the kernel still runs, because the base class's TearDown comes
        // after this.
        for (Resource* p : aOwned) p->Release();
        for (VB* p : aBuffers) p->Release();
        TextureKernelTest::TearDown();
    }

    // A 2 x 2 texture of one colour.
    GFXTexture* MakeTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        // The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
        // function that returns a value. TearDown releases the texture, so callers must not.
        GFXTexture* p = NewTexture();
        Bytes aTexels;
        for (int i = 0; i < 4; i++) aTexels.insert(aTexels.end(), {r, g, b, a});
        EXPECT_TRUE(p->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 2, 2, aTexels.data(), 1, GFXColor()));
        EXPECT_NE(0u, p->iHandle);
        aOwned.push_back(p);
        return p;
    }
    // TearDown releases the material. Tables call this once a row, so settings from one row cannot
    // leak into the next.
    GFXMaterial* NewMaterial()
    {
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        aOwned.push_back(p);
        return p;
    }
    // Four vertices with positions, normals, colours and coordinates.
    VB* NewBuffer()
    {
        // Stays null when creation fails, which callers must check. The vertices are left
        // unwritten: the configuration tests need only a source with these components, and the
        // drawing test fills its own.
        VB* p = nullptr;
        EXPECT_TRUE(VB::Create(VB::kFormatPNCT, VB::kUsageStatic, 0, 4, &p));
        if (p) aBuffers.push_back(p);
        return p;
    }
    // A light-map receiver: prelit from its light map.
    static void ReceiveLightMap(GFXMaterial* p)
    {
        p->SetPreLightingReceiver(true);
        p->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    }

    uint32 iUnits = 0;
    bool bCrossbar = false;
    std::vector<Resource*> aOwned;
    std::vector<VB*> aBuffers;
};

// Turns the actual stage into text for the trace of a failed row. The third alpha argument is left
// out because no expected alpha combiner uses one.
std::string Describe(const C::TextureStage& s)
{
    return "colour " + std::to_string(s.eColorOp) + "(" + std::to_string(s.eColorArg0) + ", " +
           std::to_string(s.eColorArg1) + ", " + std::to_string(s.eColorArg2) + ") alpha " +
           std::to_string(s.eAlphaOp) + "(" + std::to_string(s.eAlphaArg0) + ", " + std::to_string(s.eAlphaArg1) +
           ")";
}

// The operation is always compared, an argument only when the table gives it a value. For SEL only
// the first argument counts, so the other two may hold whatever an earlier set-up left there.
void ExpectCombine(const Combine& o, uint32 eOp, uint32 a0, uint32 a1, uint32 a2, const char* pWhat)
{
    EXPECT_EQ(o.eOp, eOp) << pWhat << " operation";
    const uint32 aExpected[3] = {o.a0, o.a1, o.a2}, aActual[3] = {a0, a1, a2};
    for (int i = 0; i < 3; i++)
    {
        if (aExpected[i] != X)
        {
            EXPECT_EQ(aExpected[i], aActual[i]) << pWhat << " argument " << i;
        }
    }
}

} // namespace

// Each row describes a material and the device's limits, runs the fragment set-up and compares the
// resulting chain stage by stage. No pixels are drawn, so unit counts the real context lacks can
// be tested too.
TEST_F(GFXDeviceCombinersTest, StagesOfEveryEffectTypeByLightMapUnitsAndCrossbar)
{
    GFXTexture* pBase = MakeTexture(200, 100, 50);
    GFXTexture* pEffect = MakeTexture(10, 20, 30);
    GFXTexture* pLightMap = MakeTexture(60, 60, 60);
    // A texture that no row expects, so a unit that still shows its handle was not touched by the
    // set-up.
    GFXTexture* pStale = MakeTexture(1, 2, 3);
    VB* pSource = NewBuffer();
    ASSERT_NE(nullptr, pSource);
    const uint32 iDummy = pDevice->pDummyTexture->iHandle;

    // The draw ops of the chain's stages, shared by many rows.
    const Stage kLightMap = {'L', {ADD, P, T, X}, {SEL, P, X, X}};
    // Colour is twice primary times texture, and alpha is the constant times the texture's alpha.
    // The constant carries the draw's opacity.
    const Stage kBaseAlone = {'B', {MOD2, P, T, X}, {MOD, K, T, X}};
    // The same stage placed second: the light-map stage has already added the primary colour, so
    // this one reads the previous result instead.
    const Stage kBaseAfterLightMap = {'B', {MOD2, PREV, T, X}, {MOD, K, T, X}};
    // Copies the base map through unchanged. Without the crossbar the next stage can reach the
    // base map only as the previous result.
    const Stage kPassBase = {'B', {SEL, T, X, X}, {SEL, T, X, X}};
    // Types 3, 4, 6 and 7 mix the two maps before lighting, so the primary colour and the opacity
    // constant come in at a last stage. With the crossbar the first stage has already read the
    // effect map, and that map's unit does this work.
    const Stage kFinalOnEffect = {'E', {MOD2, PREV, P, X}, {MOD, PREV, K, X}};
    // Without the crossbar the mix takes two units and the lighting a third. Its combiner does not
    // read the texture, but a fixed-function unit works only with a texture enabled, so the dummy
    // is bound.
    const Stage kFinalOnDummy = {'D', {MOD2, PREV, P, X}, {MOD, PREV, K, X}};

    // The input of one case, then what is expected: the effect type left in the configuration and
    // the stages in unit order.
    struct Row
    {
        const char* pName;
        uint8 iType;
        bool bEffectMap, bLightMap, bColors;
        uint32 iUnits;
        bool bCrossbar;
        uint8 iFinalType; // the effect type the configuration ends with
        // Empty when the set-up should build no stage, as for type 11.
        std::vector<Stage> aStages;
    };
    // The fallbacks follow from counting units. Type 2 needs two, and a light map in front makes
    // three, so on 2 units it becomes type 1 with the light map kept. Type 3 without the crossbar
    // needs three by itself: it is drawn on 3 units and falls back on 2.
    const Row aRows[] = {
        {"base map alone", 1, false, false, false, 4, false, 1, {kBaseAlone}},
        {"base map and light map: add, then modulate x2", 1, false, true, false, 4, false, 1,
         {kLightMap, kBaseAfterLightMap}},
        {"an effect type without its effect map draws the base map", 2, false, false, false, 4, false, 1, {kBaseAlone}},
        {"2: base modulates, effect x2", 2, true, false, false, 4, false, 2,
         {{'B', {MOD, P, T, X}, {MOD, K, T, X}}, {'E', {MOD2, PREV, T, X}, {SEL, PREV, X, X}}}},
        {"2 with a light map on 3 units", 2, true, true, false, 3, false, 2,
         {kLightMap, {'B', {MOD, PREV, T, X}, {MOD, K, T, X}}, {'E', {MOD2, PREV, T, X}, {SEL, PREV, X, X}}}},
        {"2 with a light map on 2 units falls back to 1", 2, true, true, false, 2, false, 1,
         {kLightMap, kBaseAfterLightMap}},
        {"3 with the crossbar", 3, true, false, true, 2, true, 3,
         {{'B', {LERP, T0, T1, P}, {SEL, T0, X, X}}, kFinalOnEffect}},
        {"3 without the crossbar on 3 units", 3, true, false, true, 3, false, 3,
         {kPassBase, {'E', {LERP, PREV, T, P}, {SEL, PREV, X, X}}, kFinalOnDummy}},
        // Type 3 takes its alpha from the vertex colours, the base map alone too.
        {"3 without the crossbar on 2 units falls back", 3, true, false, true, 2, false, 1,
         {{'B', {MOD2, P, T, X}, {MOD, K, P, X}}}},
        {"3 with a light map falls back", 3, true, true, true, 4, true, 1,
         {kLightMap, {'B', {MOD2, PREV, T, X}, {MOD, K, P, X}}}},
        {"3 without vertex colours is 1", 3, true, false, false, 4, true, 1, {kBaseAlone}},
        {"4 with the crossbar", 4, true, false, false, 2, true, 4,
         {{'B', {LERP, T1, T0, T1}, {SEL, T0, X, X}}, kFinalOnEffect}},
        {"4 without the crossbar", 4, true, false, false, 3, false, 4,
         {kPassBase, {'E', {LERP, T, PREV, T}, {SEL, PREV, X, X}}, kFinalOnDummy}},
        {"5 has no bump environment here", 5, true, false, false, 4, true, 1, {kBaseAlone}},
        {"6 with the crossbar", 6, true, false, false, 2, true, 6,
         {{'B', {ADD, T0, T1, X}, {SEL, T0, X, X}}, kFinalOnEffect}},
        {"7 without the crossbar", 7, true, false, false, 3, false, 7,
         {kPassBase, {'E', {ADD, T, PREV, X}, {SEL, PREV, X, X}}, kFinalOnDummy}},
        {"7 with a light map falls back", 7, true, true, false, 3, false, 1, {kLightMap, kBaseAfterLightMap}},
        {"8: effect masks alpha", 8, true, false, false, 2, false, 8,
         {{'B', {MOD2, P, T, X}, {MOD, K, T, X}}, {'E', {SEL, PREV, X, X}, {MOD, PREV, T, X}}}},
        {"8 with a light map on 3 units", 8, true, true, false, 3, false, 8,
         {kLightMap, kBaseAfterLightMap, {'E', {SEL, PREV, X, X}, {MOD, PREV, T, X}}}},
        {"9: effect blended by the lit colour", 9, true, false, false, 2, false, 9,
         {kBaseAlone, {'E', {LERP, PREV, T, PREV}, {MOD, PREV, T, X}}}},
        {"9 with a light map on 2 units falls back", 9, true, true, false, 2, false, 1,
         {kLightMap, kBaseAfterLightMap}},
        {"10 always falls back", 10, true, false, false, 4, true, 1, {kBaseAlone}},
        {"11 is not supported: no stage", 11, true, false, false, 4, true, 11, {}},
    };

    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        GFXMaterial* pMat = NewMaterial();
        pMat->SetEffectMap0Texture(pBase);
        // Some rows ask for an effect type without giving its map, to show that the type alone is
        // not enough.
        if (r.bEffectMap) pMat->SetEffectMap1Texture(pEffect);
        pMat->SetTextureEffectType(r.iType);
        if (r.bLightMap) ReceiveLightMap(pMat);
        // The fields a draw call would fill are set by hand, so the set-up steps can be called one
        // at a time.
        pDevice->pMaterial = pMat;
        pDevice->pLightMap = r.bLightMap ? pLightMap : nullptr;
        pDevice->pLightMapSource = r.bLightMap ? pSource : nullptr;
        pDevice->pVertexSource = pSource;
        pDevice->iMaxTextureUnits = r.iUnits;
        pDevice->bTextureCrossbar = r.bCrossbar;
        // Type 3 blends by the primary colour, so it needs this flag: the row without vertex
        // colours ends as type 1.
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawVertexColors] = r.bColors;
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity] = false;
        pDevice->fDrawOpacity = 1.0f;
        // The vertex configuration is built before the fragment step. Checking its light-map flag
        // first shows that the row really has, or lacks, the light map its stages assume.
        ASSERT_TRUE(pDevice->SetupVPUConfig());
        ASSERT_EQ(r.bLightMap, pDevice->oVPUConfig.bLightMap != 0);

        // An earlier draw left textures on every unit.
        pContext->Reset();
        for (uint32 i = 0; i < C::kStageCount; i++) pContext->SetStageTexture(i, pStale->iHandle, true);
        // Emptied just before the step, so the warnings counted below come from this row alone.
        oLog.Clear();
        ASSERT_TRUE(pDevice->SetupFPU());

        // A fallback is visible here as a type that differs from the one requested.
        EXPECT_EQ(r.iFinalType, pDevice->oFPUConfig.iEffectType);
        for (uint32 i = 0; i < r.aStages.size(); i++)
        {
            const Stage& e = r.aStages[i];
            const C::TextureStage& s = pContext->aStages[i];
            SCOPED_TRACE("stage " + std::to_string(i) + ": " + Describe(s));
            // Turns the table's letter into a handle. Any letter but B, E and L means the dummy
            // texture.
            const uint32 iTexture = e.cTexture == 'B'   ? pBase->iHandle
                                    : e.cTexture == 'E' ? pEffect->iHandle
                                    : e.cTexture == 'L' ? pLightMap->iHandle
                                                        : iDummy;
            EXPECT_EQ(iTexture, s.iTexture) << "texture " << e.cTexture;
            ExpectCombine(e.oColor, s.eColorOp, s.eColorArg0, s.eColorArg1, s.eColorArg2, "colour");
            ExpectCombine(e.oAlpha, s.eAlphaOp, s.eAlphaArg0, s.eAlphaArg1, s.eAlphaArg2, "alpha");
        }
        // The units past the chain are emptied and will be sent.
        for (uint32 i = (uint32)r.aStages.size(); i < r.iUnits; i++)
            EXPECT_EQ(0u, pContext->aStages[i].iTexture) << "unit " << i << " past the chain";
        EXPECT_GE(pContext->iStagesToApply, r.iUnits);
        // Only the unsupported type warns. The fallbacks to type 1 are silent.
        EXPECT_EQ(r.iType == 11 ? 1u : 0u, oLog.Count('W'));
        if (r.iType == 11)
        {
            EXPECT_TRUE(oLog.Has('W', "FFP : Material texture combinaison not currently supported"));
        }
    }
}

// Alpha can have three factors: vertex alpha, texture alpha and the draw's opacity. The rows show
// which of them enter the chain and when they need a second stage.
TEST_F(GFXDeviceCombinersTest, AlphaOfTheBaseMapByVertexAlphaTextureAlphaAndOpacity)
{
    GFXTexture* pBase = MakeTexture(200, 100, 50, 128);
    GFXTexture* pStale = MakeTexture(1, 2, 3);
    const uint32 iDummy = pDevice->pDummyTexture->iHandle;
    // Two units leave room for the extra alpha stage and keep the check for emptied units short.
    pDevice->iMaxTextureUnits = 2;

    struct Row
    {
        const char* pName;
        bool bMap;         // the material has a base map
        bool bVertexAlpha; // the material takes its opacity from vertex alpha
        bool bTextureAlphaIsOpacity;
        float fOpacity;
        // The opacity as a byte, clamped to 0..1 and then cut rather than rounded: 0.5 x 255 =
        // 127.5 gives 127, and 0.25 x 255 = 63.75 gives 63.
        uint8 iConstantAlpha;
        std::vector<Stage> aStages;
    };
    // One combiner multiplies two factors. At full opacity the constant is 1 and can be dropped,
    // so vertex and texture alpha share a stage. At 0.25 all three count: the first stage takes
    // constant times texture, and a second, on the dummy texture, multiplies by the primary alpha.
    const Row aRows[] = {
        {"opaque base map at half opacity", true, false, false, 0.5f, 127, {{'B', {MOD2, P, T, X}, {MOD, K, T, X}}}},
        {"vertex alpha, texture alpha not opacity", true, true, false, 1.0f, 255,
         {{'B', {MOD2, P, T, X}, {MOD, K, P, X}}}},
        {"vertex alpha and texture alpha at full opacity", true, true, true, 1.0f, 255,
         {{'B', {MOD2, P, T, X}, {MOD, P, T, X}}}},
        {"vertex alpha, texture alpha and a lower opacity take a second stage", true, true, true, 0.25f, 63,
         {{'B', {MOD2, P, T, X}, {MOD, K, T, X}}, {'D', {SEL, PREV, X, X}, {MOD, PREV, P, X}}}},
        {"no base map: the white dummy, doubled", false, false, false, 1.0f, 255,
         {{'D', {MOD2, P, T, X}, {MOD, K, T, X}}}},
        {"no base map with vertex alpha", false, true, false, 1.0f, 255, {{'D', {MOD2, P, T, X}, {MOD, K, P, X}}}},
        {"an opacity above 1 saturates the constant", true, false, false, 1.5f, 255,
         {{'B', {MOD2, P, T, X}, {MOD, K, T, X}}}},
        {"a negative opacity is a constant of 0", true, false, false, -0.5f, 0,
         {{'B', {MOD2, P, T, X}, {MOD, K, T, X}}}},
    };
    VB* pColors = NewBuffer();
    ASSERT_NE(nullptr, pColors);
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        GFXMaterial* pMat = NewMaterial();
        // Without a base map the first stage samples the dummy texture, so the chain keeps its
        // shape.
        if (r.bMap) pMat->SetEffectMap0Texture(pBase);
        pMat->SetUseVertexAlphaOpacity(r.bVertexAlpha);
        pDevice->pMaterial = pMat;
        pDevice->pColorSource = pColors;
        // Vertex colours are on in every row, so the alpha source changes only with the material's
        // vertex-alpha setting and the texture-alpha flag.
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawVertexColors] = true;
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity] = r.bTextureAlphaIsOpacity;
        pDevice->fDrawOpacity = r.fOpacity;
        pContext->Reset();
        for (uint32 i = 0; i < C::kStageCount; i++) pContext->SetStageTexture(i, pStale->iHandle, true);
        ASSERT_TRUE(pDevice->SetupFPU());

        EXPECT_EQ(r.bVertexAlpha, pDevice->oFPUConfig.bVertexAlpha != 0);
        // The constant's colour channels stay 0, because the expected stages read it for alpha
        // only.
        EXPECT_EQ(GFXColor::FromBytes(0, 0, 0, r.iConstantAlpha), pContext->oRequested.cTextureEnvColor);
        for (uint32 i = 0; i < r.aStages.size(); i++)
        {
            const Stage& e = r.aStages[i];
            const C::TextureStage& s = pContext->aStages[i];
            SCOPED_TRACE("stage " + std::to_string(i) + ": " + Describe(s));
            EXPECT_EQ(e.cTexture == 'B' ? pBase->iHandle : iDummy, s.iTexture);
            ExpectCombine(e.oColor, s.eColorOp, s.eColorArg0, s.eColorArg1, s.eColorArg2, "colour");
            ExpectCombine(e.oAlpha, s.eAlphaOp, s.eAlphaArg0, s.eAlphaArg1, s.eAlphaArg2, "alpha");
        }
        // Runs for the one-stage rows and checks unit 1. The two-stage row has no unit left over.
        for (uint32 i = (uint32)r.aStages.size(); i < 2; i++) EXPECT_EQ(0u, pContext->aStages[i].iTexture);
    }
}

// Clears the combiner switch and asks for an effect that would take two stages with it. The base
// map must still be bound, and the other units emptied.
TEST_F(GFXDeviceCombinersTest, WithoutCombinersOnlyTheBaseMapIsBound)
{
    GFXTexture* pBase = MakeTexture(200, 100, 50);
    GFXTexture* pEffect = MakeTexture(10, 20, 30);
    GFXTexture* pStale = MakeTexture(1, 2, 3);
    // Kept to be restored at the end, since TearDown does not restore this switch.
    const bool bCombine = pDevice->bCombineForStages;
    pDevice->bCombineForStages = false;
    GFXMaterial* pMat = NewMaterial();
    pMat->SetEffectMap0Texture(pBase);
    pMat->SetEffectMap1Texture(pEffect);
    pMat->SetTextureEffectType(2);
    pDevice->pMaterial = pMat;
    // With three units available, a missing effect map can be blamed only on the missing
    // combiners.
    pDevice->iMaxTextureUnits = 3;
    pContext->Reset();
    for (uint32 i = 0; i < C::kStageCount; i++) pContext->SetStageTexture(i, pStale->iHandle, true);
    EXPECT_TRUE(pDevice->SetupFPU());
    EXPECT_EQ(pBase->iHandle, pContext->aStages[0].iTexture);
    EXPECT_EQ(0u, pContext->aStages[1].iTexture) << "the effect map needs combiners";
    EXPECT_EQ(0u, pContext->aStages[2].iTexture);

    // Without a base map nothing is bound at all.
    pMat->SetEffectMap0Texture(nullptr);
    // Puts a leftover texture back on unit 0, so that a handle of 0 afterwards proves the set-up
    // cleared it.
    pContext->SetStageTexture(0, pStale->iHandle, true);
    EXPECT_TRUE(pDevice->SetupFPU());
    // Type 0 here stands for a pass without any texture map, unlike type 1, which has the base
    // map.
    EXPECT_EQ(0u, pDevice->oFPUConfig.iEffectType);
    EXPECT_EQ(0u, pContext->aStages[0].iTexture);
    // The checks after the switch was changed are EXPECT, so a failed one still reaches this line.
    pDevice->bCombineForStages = bCombine;
}

// Each row starts from the same default pass, changes a few settings and checks the configuration
// record. Only the two configuration steps run, so no stage is built and nothing is drawn.
TEST_F(GFXDeviceCombinersTest, TheFragmentConfigurationOfAPass)
{
    GFXTexture* pBase = MakeTexture(200, 100, 50);
    GFXTexture* pEffect = MakeTexture(10, 20, 30);
    GFXTexture* pLightMap = MakeTexture(60, 60, 60);
    VB* pSource = NewBuffer();
    ASSERT_NE(nullptr, pSource);
    pDevice->iMaxTextureUnits = 4;
    // The device's light list holds this local's address, so the list has to be emptied before the
    // function ends.
    GFXLight oLight;
    oLight.cColor = GFXColor(0xFFFFFFFFu);

    // The lambdas in the table capture nothing, so they convert to plain function pointers. What
    // they need comes in as arguments.
    struct Row
    {
        const char* pName;
        void (*pSetup)(GFXDevice&, GFXMaterial&);
        void (*pCheck)(const GFXDevice::FPUConfig&);
    };
    const Row aRows[] = {
        {"the alpha mode for programs leaves no effect map without them",
         [](GFXDevice&, GFXMaterial& m) {
             m.SetTextureEffectType(2);
             // With this alpha mode an effect type of 2 ends as 1, although the effect map is set
             // and there are units enough.
             m.SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeProgram);
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(1, F.iEffectType);
             EXPECT_EQ(1, F.bAlphaMode2);
             EXPECT_FLOAT_EQ(1.0f, F.fEffectFactor);
         }},
        {"one texture unit has no effect map",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetTextureEffectType(8);
             // Replaces the 4 units set for the row: one unit holds the base map and has no room
             // for the effect map.
             d.iMaxTextureUnits = 1;
         },
         [](const GFXDevice::FPUConfig& F) { EXPECT_EQ(1, F.iEffectType); }},
        {"7 is not drawn in the additive pass",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetTextureEffectType(7);
             // The default pass has a light map and a Fresnel colour, so the zeros checked below
             // come from this switch.
             d.bAdditivePass = true;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(1, F.iEffectType);
             EXPECT_EQ(0, F.bLightMap) << "the additive pass adds no light map";
             EXPECT_EQ(0, F.bFresnelColor);
         }},
        {"the light map and the effect factor blended with its override",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetTextureEffectType(2);
             m.SetTextureEffectParameter(0, 0.5f);
             d.fEffectIntensityOverride = 1.0f;
             // The override is blended by its weight: 0.5 x 0.75 + 1.0 x 0.25 = 0.625. The result
             // is below 1, so the weakened flag is expected as well.
             d.fEffectIntensityOverrideWeight = 0.25f;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(2, F.iEffectType);
             EXPECT_EQ(1, F.bLightMap);
             EXPECT_FLOAT_EQ(0.625f, F.fEffectFactor);
             EXPECT_EQ(1, F.bEffectWeakened);
             EXPECT_EQ(1, F.bFresnelColor);
             EXPECT_EQ(1, F.iConstant);
             EXPECT_EQ(1, F.bFog);
             // The loop requests the alpha test from the context for each row, so this 0 is not
             // simply the default.
             EXPECT_EQ(0, F.bAlphaTest) << "this back end keeps the alpha test out of the record";
         }},
        {"vertex alpha of type 3 with vertex colours",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetTextureEffectType(3);
             // Vertex colours are enough for type 3 to report vertex alpha. The material's own
             // vertex-alpha option is not set.
             d.aPerDrawFlags[GFXDevice::kPerDrawVertexColors] = true;
             d.bFog = false;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(3, F.iEffectType);
             EXPECT_EQ(1, F.bVertexAlpha);
             EXPECT_EQ(0, F.bFog);
         }},
        {"per-pixel lights with a normal map whose factor override turns it off",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetUsePerPixelDynLighting(true);
             m.SetUseSharpDynLighting(true);
             m.cSpecular = GFXColor(0xFFFFFFFFu);
             d.bPixelLighting = true;
             d.pTangentSource = d.pVertexSource;
             // The light-map texture stands in as normal map, since only the presence of one
             // matters here.
             d.pNormalMapOverride = d.pLightMap;
             d.fNormalMapStrengthOverride = 0.0f;
             // At full weight the override replaces the material's strength. The factor becomes 0
             // and the normal map is dropped, while the per-pixel light remains.
             d.fNormalMapStrengthOverrideWeight = 1.0f;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(1, F.iDirLights);
             EXPECT_EQ(1, F.bSharpLighting);
             EXPECT_EQ(1, F.bPixelSpecular);
             EXPECT_EQ(0, F.bNormalMap);
             EXPECT_FLOAT_EQ(0.0f, F.fNormalFactor);
         }},
        {"per-pixel lights with a half-strength normal map",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetUsePerPixelDynLighting(true);
             m.SetNormalMapUseEffectMap0UVs(true);
             d.bPixelLighting = true;
             d.pTangentSource = d.pVertexSource;
             d.pNormalMapOverride = d.pLightMap;
             d.fNormalMapStrengthOverride = 0.0f;
             // Half of the material's strength of 1 and half of the override's 0 give 0.5, enough
             // to keep the normal map but marked as weakened.
             d.fNormalMapStrengthOverrideWeight = 0.5f;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(1, F.iDirLights) << "lit by the diffuse colour";
             EXPECT_EQ(0, F.bPixelSpecular) << "the material's specular colour is black";
             EXPECT_EQ(1, F.bNormalMap);
             EXPECT_EQ(1, F.bNormalMapOnBaseCoords);
             EXPECT_FLOAT_EQ(0.5f, F.fNormalFactor);
             EXPECT_EQ(1, F.bNormalWeakened);
         }},
        {"without the pixel-lighting switch the lights stay per vertex",
         [](GFXDevice& d, GFXMaterial& m) {
             m.SetUsePerPixelDynLighting(true);
             // The material asks for per-pixel lighting, but the device's switch must be on too.
             // Otherwise the pass's light is not counted in this record.
             d.bPixelLighting = false;
         },
         [](const GFXDevice::FPUConfig& F) { EXPECT_EQ(0, F.iDirLights); }},
        {"a projected base map",
         [](GFXDevice&, GFXMaterial& m) {
             // The modifier has to exist before the next line can write to it. A fatal assertion
             // here leaves only the lambda, not the test.
             ASSERT_TRUE(m.CreateEffectMap0Modifier());
             m.GetEffectMap0Modifier()->iMappingKind = 5;
         },
         [](const GFXDevice::FPUConfig& F) {
             EXPECT_EQ(1, F.bProjectedBaseMap);
             EXPECT_EQ(0, F.bProjectedEffectMap);
         }},
    };
    // The device outlives the rows, so the fields a row may change are set back to their defaults
    // before its pSetup runs.
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        GFXMaterial* pMat = NewMaterial();
        pMat->SetEffectMap0Texture(pBase);
        pMat->SetEffectMap1Texture(pEffect);
        ReceiveLightMap(pMat);
        pMat->cDiffuse = GFXColor(0x808080FFu);
        pMat->cFresnel = GFXColor(0x10203040u);
        pDevice->pMaterial = pMat;
        pDevice->pVertexSource = pDevice->pLightMapSource = pSource;
        pDevice->pLightMap = pLightMap;
        // Without tangents or a normal map by default, only the rows that supply both can report
        // one.
        pDevice->pTangentSource = nullptr;
        pDevice->pNormalMapOverride = nullptr;
        // A weight of 0 leaves the material's own values in force, whatever an earlier row left in
        // the override fields.
        pDevice->fNormalMapStrengthOverrideWeight = pDevice->fEffectIntensityOverrideWeight = 0.0f;
        pDevice->iMaxTextureUnits = 4;
        pDevice->bAdditivePass = false;
        pDevice->bPixelLighting = false;
        // The material's own colours.
        pDevice->cDiffuseOverride = pDevice->cSpecularOverride = GFXColor(0u);
        pDevice->bFog = true;
        pDevice->oFog.fDensity = 0.1f;
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawVertexColors] = false;
        pDevice->aPassDirLights.RemoveAll(false);
        // The list was just emptied, so each row has exactly one directional light. That is the 1
        // expected in iDirLights.
        pDevice->aPassDirLights.Add(&oLight);
        // Runs after the defaults and before the configuration steps, so a row's changes win and
        // are seen by both steps.
        r.pSetup(*pDevice, *pMat);
        pContext->Reset();
        // Requested after the reset, so that it is still in force when the configuration is built.
        pContext->RequestState(C::kAlphaTest, true);
        ASSERT_TRUE(pDevice->SetupVPUConfig());
        ASSERT_TRUE(pDevice->SetupFPUConfig());
        r.pCheck(pDevice->oFPUConfig);
    }
    // Takes the local light out of the device's list, then clears the fields this test set that
    // TearDown leaves alone.
    pDevice->aPassDirLights.RemoveAll(false);
    pDevice->pTangentSource = nullptr;
    pDevice->pNormalMapOverride = nullptr;
    pDevice->bFog = false;
}

TEST_F(GFXDeviceCombinersTest, ABaseMapOverItsLightMapAddsThenModulatesTwice)
{
    // The real context does the drawing here, so the unit count cannot be raised by hand as in the
    // other tests.
    if (pDevice->iMaxTextureUnits < 2) GTEST_SKIP() << "one texture unit has no light-map stage";
    // Uniform textures: what the quad shows is the combiners' arithmetic.
    GFXTexture* pBase = MakeTexture(128, 192, 255);
    GFXTexture* pLightMap = MakeTexture(60, 100, 20);
    // The same colour at all four corners, so interpolation leaves it unchanged across the quad.
    const uint8 aPrimary[4] = {40, 20, 40, 255};

    VB* pQuad = NewBuffer();
    ASSERT_NE(nullptr, pQuad);
    // The vertex data can be written only between this and Unlock, and the buffer has to be
    // unlocked before it is drawn.
    ASSERT_TRUE(pQuad->Lock(VB::kLockModeWrite));
    for (int i = 0; i < 4; i++)
    {
        uint8* p = pQuad->GetLockedData() + i * pQuad->GetStride();
        // Twelve bytes are the three floats of a position. Each offset is asked of the buffer, so
        // the copies do not depend on the order of its components.
        memcpy(p + pQuad->GetComponentOffset(VB::kComponentPosition), kQuadCorners[i], 12);
        // Maps corner positions from -1..1 to texture coordinates 0..1: -1 gives 0 and 1 gives 1.
        const float n[3] = {0, 0, 1}, uv[2] = {kQuadCorners[i][0] * 0.5f + 0.5f, kQuadCorners[i][1] * 0.5f + 0.5f};
        memcpy(p + pQuad->GetComponentOffset(VB::kComponentNormal), n, 12);
        memcpy(p + pQuad->GetComponentOffset(VB::kComponentTexCoord0), uv, 8);
        memcpy(p + pQuad->GetComponentOffset(VB::kComponentColor), aPrimary, 4);
    }
    pQuad->Unlock();

    GFXMaterial* pMat = NewMaterial();
    pMat->SetEffectMap0Texture(pBase);
    ReceiveLightMap(pMat);
    // Keeps the quad visible whichever way its corners wind.
    pMat->SetDoubleSided(true);
    pDevice->pMaterial = pMat;
    // One buffer supplies positions, vertex colours and light-map coordinates. The colour source
    // is what makes aPrimary the primary colour.
    pDevice->pVertexSource = pDevice->pColorSource = pDevice->pLightMapSource = pQuad;
    // Without indices the four vertices are drawn in buffer order.
    pDevice->pIndexSource = nullptr;
    pDevice->ePrimitiveType = 2; // fan
    pDevice->fOpacity = 1.0f;
    // With no weight on the override, the opacity of 1 set above applies.
    pDevice->fOpacityOverrideWeight = 0.0f;

    struct Row
    {
        const char* pName;
        GFXTexture* pLightMap;
        int aExpected[3];
    };
    // 2 x (primary + light map) x base, and 2 x primary x base without it.
    const Row aRows[] = {
        {"with the light map", pLightMap, {100, 181, 120}},
        {"without a light map", nullptr, {40, 30, 80}},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.pName);
        // A null light map has to remove its stage even though the material still asks for one and
        // its coordinate source stays set.
        pDevice->pLightMap = r.pLightMap;
        pContext->Reset();
        pContext->SetViewport(0, 0, 64, 64);
        pContext->RequestState(C::kDepthTest, false);
        // Cleared to black, so a quad that was not drawn shows zeros and fails, and the first
        // row's pixels cannot pass for the second's.
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
        // The set-up steps of a pass in order. The vertex step comes before the fragment step, and
        // SetupVPU2 follows once the fragment units are chosen. The draw comes after all four.
        ASSERT_TRUE(pDevice->SetupRS());
        ASSERT_TRUE(pDevice->SetupVPU());
        ASSERT_TRUE(pDevice->SetupFPU());
        ASSERT_TRUE(pDevice->SetupVPU2());
        EXPECT_EQ(r.pLightMap != nullptr, pDevice->oFPUConfig.bLightMap != 0);
        pDevice->DrawPrimitives();
        unsigned char c[4];
        // The middle of the 64 x 64 viewport, well away from the quad's edges.
        OffscreenGL::ReadPixel(32, 32, c);
        // A tolerance of 3 allows for 8-bit rounding in the textures, the stages and the frame.
        // Alpha is not compared.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(r.aExpected[i], c[i], 3) << "channel " << i;
    }
}
