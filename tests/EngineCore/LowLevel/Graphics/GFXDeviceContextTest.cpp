/*
 * Checks the bookkeeping of the device context with no graphics driver selected. A request is
 * stored in the requested state and compared with the applied copy, and the result sets or clears
 * that field's dirty bit; applying copies the state over and clears the bits. Texture stages keep
 * their own dirty bits under a mark that says how many stages to apply, and program constants keep
 * a dirty range. The fixture begins with nothing dirty, so the bits a test sees come from its own
 * calls. The name tables are tested without a context.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Torvane::EngineCore;

namespace
{
typedef GFXDeviceContext C;

// A context owned by a device with the given texture units, reset and
// applied with no driver, so that nothing is dirty.
class GFXDeviceContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The driver setting is static and shared by all contexts, so it is saved here and put
        // back in TearDown.
        iSavedDriver = C::eDeviceDriver;
        C::eDeviceDriver = GFXDevice::kDriverNone;
        oDevice.iMaxTextureUnits = 2;
        // The device must be attached before Reset, which takes the number of stages to apply from
        // its texture units.
        oContext.pDevice = &oDevice;
        oContext.Reset();
        oContext.ApplyChanges();
    }
    void TearDown() override { C::eDeviceDriver = iSavedDriver; }
    uint32 iSavedDriver = 0;
    GFXDevice oDevice;
    GFXDeviceContext oContext;
};
} // namespace

TEST_F(GFXDeviceContextTest, ResetRequestsTheDefaultsAndMarksEverythingDirty)
{
    // These values differ from the defaults, so the checks after Reset can tell a field that was
    // restored from one that was left alone.
    oContext.RequestState(C::kColor, GFXColor(0x11223344u));
    oContext.RequestState(C::kFogStart, 5.0f);
    oContext.RequestState(C::kBlend, true);
    oContext.RequestState(C::kViewportWidth, 99u);
    oContext.SetStageState(1, C::kStageMinFilter, 25u);
    oContext.SetVertexProgramConstant(3, 7, 1, 2, 3, 4);
    oContext.AddPntLight(GFXColor(0xFFFFFFFFu), 0, 0, 0, 1);
    oContext.Reset();

    EXPECT_EQ(0xFFFFFFFFu, oContext.iDirtyLow);
    EXPECT_EQ(0xFFFFFFFFu, oContext.iDirtyHigh);
    const C::RenderState& r = oContext.oRequested;
    EXPECT_EQ(0u, r.bBlend);
    EXPECT_EQ(0x100u, r.eBlendSource);
    EXPECT_EQ(0x200u, r.eBlendDestination);
    EXPECT_EQ(0x1000u, r.eAlphaFunction);
    EXPECT_EQ(15u, r.iColorWriteMask);
    EXPECT_EQ(0x000000FFu, r.cFogColor.iRGBA);
    EXPECT_EQ(0xFFFFFFFFu, r.iStencilWriteMask);
    EXPECT_EQ(0x8000u, r.eStencilFunction);
    EXPECT_EQ(0x40000u, r.eStencilDepthFailOp);
    EXPECT_EQ(0x4000000u, r.eShadeModel);
    EXPECT_EQ(0x2000000u, r.eCullFace);
    EXPECT_EQ(0x800u, r.eDepthFunction);
    EXPECT_EQ(1.0f, r.fLineWidth);
    EXPECT_EQ(0x000000FFu, r.cDiffuse.iRGBA);
    EXPECT_EQ(64u, r.iShininess);
    EXPECT_EQ(0u, r.iViewportWidth);
    // Reset leaves the current colour and the fog start as they were, although it marks their
    // dirty bits like all the others.
    EXPECT_EQ(0x11223344u, r.cColor.iRGBA) << "kept";
    EXPECT_EQ(5.0f, r.fFogStart) << "kept";

    EXPECT_EQ(2u, oContext.iStagesToApply) << "the device's texture units";
    EXPECT_EQ(23u, oContext.aStages[1].eMinFilter);
    EXPECT_EQ(0xFFFFFFFFu, oContext.aStages[1].iDirty);
    // The position in the array is the stage field's number. Entry 15, for example, is the
    // minification filter, whose default of 23 was also checked by name above.
    const uint32 aStageDefaults[C::kStageFieldCount] = {15, 4,  7,  7,  7,  7, 15, 4, 7, 7, 7,
                                                        7,  31, 19, 19, 23, 29, 1, 0, 0, 0, 0};
    for (uint32 k = 0; k < C::kStageFieldCount; k++) EXPECT_EQ(aStageDefaults[k], oContext.aStages[0].GetWord(k)) << k;
    // A first index of -1 with an end of 0 is the empty range.
    EXPECT_EQ(-1, oContext.iFirstDirtyVertexConstant);
    EXPECT_EQ(0, oContext.iEndDirtyVertexConstant);
    EXPECT_FALSE(oContext.IsVertexConstantDirty(3));
    EXPECT_EQ(0u, oContext.aPntLightRecords.GetCount());

    // Eight units at most, none without a device.
    oDevice.iMaxTextureImageUnits = 16;
    // The sixteen image units now decide instead of the two texture units, and the count is cut to
    // 8.
    oContext.Reset();
    EXPECT_EQ(8u, oContext.iStagesToApply);
    oContext.pDevice = nullptr;
    oContext.Reset();
    EXPECT_EQ(0u, oContext.iStagesToApply);
}

TEST_F(GFXDeviceContextTest, RequestsSetAndClearDirtyBitsAndStagesRaiseTheHighWaterMark)
{
    struct Step
    {
        const char* pName;
        uint32 k;
        uint32 iWord;
        // Fields 0 to 31 have their bit in the low word and later ones in the high word. Viewport
        // width is field 43, so its bit is 43 - 32 = 11.
        uint32 iLow, iHigh;
    };
    // Each step applies to the state the previous steps left.
    const Step aSteps[] = {
        {"blending on", C::kBlend, 1, 0x1, 0},
        {"blending off again", C::kBlend, 0, 0, 0},
        {"viewport width is field 43", C::kViewportWidth, 320, 0, 1u << 11},
        {"depth test", C::kDepthTest, 1, 1u << 9, 1u << 11},
        {"line width is field 31", C::kLineWidth, 0x40000000u, (1u << 9) | (1u << 31), 1u << 11},
        {"emissive is field 32", C::kEmissive, 5, (1u << 9) | (1u << 31), (1u << 11) | 1u},
        {"width back to the applied 0", C::kViewportWidth, 0, (1u << 9) | (1u << 31), 1u},
    };
    for (const Step& s : aSteps)
    {
        SCOPED_TRACE(s.pName);
        // A value equal to the applied one clears the bit again, so switching blending on and off
        // leaves nothing to apply.
        oContext.RequestState(s.k, s.iWord);
        EXPECT_EQ(s.iLow, oContext.iDirtyLow);
        EXPECT_EQ(s.iHigh, oContext.iDirtyHigh);
        EXPECT_EQ(s.iWord, oContext.oRequested.GetWord(s.k));
    }
    oContext.ApplyChanges();
    EXPECT_EQ(0u, oContext.iDirtyLow);
    EXPECT_EQ(0u, oContext.iDirtyHigh);
    EXPECT_EQ(0, memcmp(&oContext.oRequested, &oContext.oApplied, sizeof(C::RenderState)));
    oContext.RequestState(C::kLineWidth, 0x40000000u);
    EXPECT_EQ(0u, oContext.iDirtyLow) << "the applied copy holds it now";

    struct StageStep
    {
        const char* pName;
        uint32 iStage, k, iWord;
        uint32 iStagesToApply;
        // This is always read from stage 3, so the rows for other stages expect it unchanged.
        uint32 iStageDirty;
    };
    // A low mark and a clean stage 3 make the first row's effect visible: touching stage 3 raises
    // the mark to 3 + 1 = 4.
    oContext.iStagesToApply = 1;
    oContext.aStages[3].iDirty = 0;
    const StageStep aStageSteps[] = {
        {"stage 3 filter", 3, C::kStageMinFilter, 24, 4, 1u << 15},
        {"same value again", 3, C::kStageMinFilter, 24, 4, 1u << 15},
        {"stage 3 address", 3, C::kStageAddressV, 20, 4, (1u << 15) | (1u << 14)},
        {"a lower stage keeps the mark", 1, C::kStageColorOp, 9, 4, (1u << 15) | (1u << 14)},
        {"stage 8 does not exist", 8, C::kStageColorOp, 9, 4, (1u << 15) | (1u << 14)},
    };
    for (const StageStep& s : aStageSteps)
    {
        SCOPED_TRACE(s.pName);
        oContext.SetStageState(s.iStage, s.k, s.iWord);
        EXPECT_EQ(s.iStagesToApply, oContext.iStagesToApply);
        EXPECT_EQ(s.iStageDirty, oContext.aStages[3].iDirty);
    }
    EXPECT_EQ(24u, oContext.aStages[3].eMinFilter);

    // Set beforehand to show that binding a texture that is not a cube map clears it.
    oContext.aStages[5].bCube = 1;
    oContext.SetStageTexture(5, 77, true);
    EXPECT_EQ(6u, oContext.iStagesToApply);
    EXPECT_EQ(77u, oContext.aStages[5].iTexture);
    EXPECT_EQ(1, oContext.aStages[5].bPowerOfTwo);
    EXPECT_EQ(0, oContext.aStages[5].bCube);
}

TEST_F(GFXDeviceContextTest, ConstantsWidenTheirDirtyBounds)
{
    oContext.SetVertexProgramConstant(10, 40, 1, 2, 3, 4);
    oContext.SetVertexProgramConstant(4, 50, 5, 6, 7, 8);
    // Constants run from 0 to 255, so 256 is ignored and must not widen the bounds below.
    oContext.SetVertexProgramConstant(256, 1, 0, 0, 0, 0);
    EXPECT_EQ(4, oContext.iFirstDirtyVertexConstant);
    // The end is one past the last dirty constant: 10 and 4 give the range 4 to 11. Constant 5
    // lies inside it but was never set, which is why each constant has a flag of its own.
    EXPECT_EQ(11, oContext.iEndDirtyVertexConstant);
    EXPECT_EQ(40, oContext.iFirstDirtyVertexRegister);
    EXPECT_EQ(51, oContext.iEndDirtyVertexRegister);
    EXPECT_TRUE(oContext.IsVertexConstantDirty(10));
    EXPECT_FALSE(oContext.IsVertexConstantDirty(5));
    EXPECT_EQ(8.0f, oContext.aVertexConstants[4][3]);
    EXPECT_EQ(50, oContext.aVertexConstantRegisters[4]);

    oContext.SetFragmentProgramConstant(255, 3, 1, 1, 1, 1);
    EXPECT_EQ(255, oContext.iFirstDirtyFragmentConstant);
    EXPECT_EQ(256, oContext.iEndDirtyFragmentConstant);
    EXPECT_TRUE(oContext.IsFragmentConstantDirty(255));
}

TEST_F(GFXDeviceContextTest, ScenesAndInstancedDrawsWithoutABackEnd)
{
    EXPECT_FALSE(oContext.EndScene()) << "not inside a scene";
    EXPECT_FALSE(oContext.BeginScene()) << "no driver: the back end refuses";
    // BeginScene cannot succeed without a driver, so the flag is set by hand to reach the checks
    // made inside a scene.
    oContext.iFlags |= C::kFlagInScene;
    EXPECT_FALSE(oContext.BeginScene()) << "already inside one";
    EXPECT_FALSE(oContext.EndScene()) << "no driver: the flag stays";
    EXPECT_TRUE(oContext.IsInScene());

    const Matrix44 aMatrices[2];
    const uint32 aIds[2] = {1, 2};
    EXPECT_TRUE(oContext.BeginInstancedDraw(2, aMatrices, aIds));
    // A draw of no instances is refused and leaves the values of the earlier call in place, as the
    // next two checks show.
    EXPECT_FALSE(oContext.BeginInstancedDraw(0, nullptr, nullptr));
    EXPECT_EQ(2u, oContext.iInstanceCount);
    EXPECT_EQ(aIds, oContext.pInstanceIds);
    oContext.EndInstancedDraw();
    EXPECT_EQ(0u, oContext.iInstanceCount);
    EXPECT_EQ(nullptr, oContext.pInstanceMatrices);
}

TEST(GFXDeviceContextNames, TablesAnswerTheirIndices)
{
    struct NameCase
    {
        int32 (*fLookUp)(const char*);
        const char* pName;
        int32 iIndex;
    };
    // Names match by exact case. An unknown constant name gives -1, but an unknown sampler name
    // gives 0, the same answer as uFPTexture0. The texture generator rows are not grouped by
    // generator: row 0 of generator 1 is 13, before row 1 of generator 0 at 16.
    const NameCase aCases[] = {
        {C::GetVertexProgramConstantSemanticFromName, "uVPModelViewRow0", 0},
        {C::GetVertexProgramConstantSemanticFromName, "uVPModelMatrixRow1", 11},
        {C::GetVertexProgramConstantSemanticFromName, "uVPTexGen1Row0", 13},
        {C::GetVertexProgramConstantSemanticFromName, "uVPTexGen0Row1", 16},
        {C::GetVertexProgramConstantSemanticFromName, "uVPHeightFogParams", 36},
        {C::GetVertexProgramConstantSemanticFromName, "uVPLight0Dir", 40},
        {C::GetVertexProgramConstantSemanticFromName, "uVPLight5Pos", 63},
        {C::GetVertexProgramConstantSemanticFromName, "uVPSkinMatrices", 72},
        {C::GetVertexProgramConstantSemanticFromName, "uvpskinmatrices", -1},
        {C::GetVertexProgramConstantSemanticFromName, nullptr, -1},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPEffectParams", 0},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPCustom9", 14},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight0Dir", 15},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight23Dir", -1},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight23Half", -1},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight23Color", 107},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight24Dir", 109},
        {C::GetFragmentProgramConstantSemanticFromName, "uFPLight31Pos", 140},
        {C::GetFragmentProgramSamplerSemanticFromName, "uFPTexture0", 0},
        {C::GetFragmentProgramSamplerSemanticFromName, "uFPTexture7", 7},
        {C::GetFragmentProgramSamplerSemanticFromName, "nothing", 0},
    };
    for (const NameCase& o : aCases)
    {
        SCOPED_TRACE(o.pName ? o.pName : "(null)");
        EXPECT_EQ(o.iIndex, o.fLookUp(o.pName));
    }
    // The table also works the other way, from index to name; 71 is the entry just before
    // uVPSkinMatrices.
    EXPECT_STREQ("uVPCustom7", C::aVertexProgramConstantNameFromSemantic[71]);
}
