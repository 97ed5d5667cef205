// The device's program caches: identifiers packed from the pass
// configurations, the special and generic pairs, destroying, program files
// and the debug lists. No back end here builds a program, so records that a
// back end with programs would have made are put into the caches directly.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
typedef GFXDevice::VPUConfig VPU;
typedef GFXDevice::FPUConfig FPU;

// A scratch folder removed with everything in it.
struct ScratchFolder
{
    ScratchFolder()
    {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a string literal. The finished name is copied into sPath before the array goes
        // out of scope.
        char aTemplate[] = "/tmp/qel-programs-XXXXXX";
        sPath = mkdtemp(aTemplate);
    }
    ~ScratchFolder()
    {
        // The error_code overload reports a failed removal through e instead of throwing, which
        // matters inside a destructor.
        std::error_code e;
        std::filesystem::remove_all(sPath, e);
    }
    void Write(const std::string& sName, const std::string& sBytes) const
    {
        FILE* f = fopen((sPath + "/" + sName).c_str(), "wb");
        // ASSERT_NE returns from the enclosing function, so that function must return void. A
        // failed open ends Write alone; the calling test goes on without the file.
        ASSERT_NE(nullptr, f);
        fwrite(sBytes.data(), 1, sBytes.size(), f);
        fclose(f);
    }
    std::string sPath;
};

// GoogleTest builds a new fixture object for each test, so the device and its caches don't carry
// over from one test to the next. The driver setting and the current-context pointer live outside
// the fixture, so SetUp saves both and TearDown restores them.
class GFXDeviceProgramsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old driver must be read before the next line overwrites it. The device carries its
        // own eDriver as well, and both are set to the same value.
        iSavedDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGLES;
        oDevice.eDriver = GFXDevice::kDriverGLES;
        oContext.pDevice = &oDevice;
        pSavedContext = __pCurrentGFXDeviceContext;
        // The global now points at a member of this fixture, so it is valid no longer than the
        // fixture lives.
        __pCurrentGFXDeviceContext = &oContext;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture is destroyed. Without this line the global would go on
        // pointing at the destroyed oContext.
        __pCurrentGFXDeviceContext = pSavedContext;
        GFXDeviceContext::eDeviceDriver = iSavedDriver;
    }
    static GFXDevice::VertexProgram Vertex(uint32 iHandle)
    {
        // A bare record: the handle is the one field given a value, and the rest stay as the empty
        // braces leave them. Tests that need an owned source buffer assign pSource themselves.
        GFXDevice::VertexProgram o = {};
        o.iHandle = iHandle;
        return o;
    }
    static GFXDevice::FragmentProgram Fragment(uint32 iHandle)
    {
        GFXDevice::FragmentProgram o = {};
        o.iHandle = iHandle;
        return o;
    }
    uint32 iSavedDriver = 0;
    GFXDeviceContext* pSavedContext = nullptr;
    GFXDevice oDevice;
    GFXDeviceContext oContext;
};
} // namespace

//------------------------------------------------------------------------------
// Identifiers
//------------------------------------------------------------------------------
TEST_F(GFXDeviceProgramsTest, GenericIdentifiersPackTheConfigurations)
{
    struct VertexCase
    {
        const char* pName;
        // A plain function pointer, so the lambdas in the table can't capture anything; each one
        // works on the configuration it is handed.
        void (*pFill)(VPU&);
        uint64 iId;
    };
    // Expected values follow from the bit positions. Skin influences start at bit 0 and
    // directional lights at bit 3, so 3 and 1 give 3 + 8 = 0xB. 255 directional lights masked to
    // two bits leave 3, and 3 << 3 is 0x18. Marked point lights start at bit 32. A flag counts as
    // set for a nonzero byte, so bFog2 = 2 still yields the single bit 30.
    const VertexCase aVertex[] = {
        {"empty", [](VPU&) {}, 0},
        {"three influences, one directional light", [](VPU& c) { c.iSkinInfluences = 3, c.iDirLights = 1; },
         0xB},
        {"two marked point lights", [](VPU& c) { c.iMarkedPointLights = 2; }, 0x200000000ull},
        // Kept to its two bits: the point lights and the pre-lit flag stay clear.
        {"255 directional lights", [](VPU& c) { c.iDirLights = 255; }, 0x18},
        {"a flag byte of 2 is set", [](VPU& c) { c.bFog2 = 2; }, 1ull << 30},
        {"stage 3 projected with a matrix",
         [](VPU& c) { c.aGenerationKinds[3] = 3, c.aTextureMatrix[3] = 1; }, (3ull << 18) | (1ull << 20)},
        {"stages past 3 are not packed", [](VPU& c) { c.aGenerationKinds[4] = 3, c.aTextureMatrix[7] = 1; },
         0},
        {"pre-lit, per pixel, light map, fog terms",
         [](VPU& c) { c.bPreLitVertexColors = c.bPerPixelLighting = c.bLightMap = c.bFog0 = c.bFog1 = 1; },
         (1ull << 7) | (1ull << 8) | (1ull << 22) | (1ull << 24) | (1ull << 25)},
    };
    // With this flag off the identifier is 0 whatever the configuration holds, as the end of this
    // test checks, and the table would prove nothing.
    oDevice.bVertexPrograms = true;
    for (const VertexCase& o : aVertex)
    {
        // Cleared for each case, so a field set by an earlier case can't add bits to a later
        // identifier.
        VPU c = {};
        o.pFill(c);
        EXPECT_EQ(o.iId, oDevice.GetGenericVertexProgramID(c)) << o.pName;
    }

    struct FragmentCase
    {
        const char* pName;
        void (*pFill)(FPU&);
        uint64 iId;
    };
    // The effect type fills the lowest bits, the constant flag is bit 8 and directional lights
    // start at bit 32: 2 + 0x100 + 0x100000000 gives 0x100000102. Point lights start at bit 35 and
    // marked ones at bit 39. Eight directional lights masked to three bits become 0 and don't
    // spill into the point lights.
    const FragmentCase aFragment[] = {
        {"effect 2, constant, one directional light",
         [](FPU& c) { c.iEffectType = 2, c.iConstant = 1, c.iDirLights = 1; }, 0x100000102ull},
        {"six point and six marked lights", [](FPU& c) { c.iPointLights = 6, c.iMarkedPointLights = 6; },
         (6ull << 35) | (6ull << 39)},
        {"eight directional lights stay in their three bits", [](FPU& c) { c.iDirLights = 8; }, 0},
        {"the factors are not packed", [](FPU& c) { c.fEffectFactor = 0.5f, c.fNormalFactor = 2.0f; }, 0},
        {"projected maps and frame-buffer base",
         [](FPU& c) { c.bProjectedBaseMap = c.bProjectedEffectMap = c.bFramebufferBaseMap = 1; },
         (1ull << 20) | (1ull << 31) | (1ull << 7)},
    };
    oDevice.bFragmentPrograms = true;
    for (const FragmentCase& o : aFragment)
    {
        FPU c = {};
        o.pFill(c);
        EXPECT_EQ(o.iId, oDevice.GetGenericFragmentProgramID(c)) << o.pName;
    }

    // Without programs every configuration is 0.
    oDevice.bVertexPrograms = oDevice.bFragmentPrograms = false;
    VPU v;
    // Filling the structures with a nonzero byte means the zero identifiers expected below can't
    // come from an empty configuration; they have to come from the two flags being off.
    memset(&v, 0x5A, sizeof(v));
    FPU f;
    memset(&f, 0x5A, sizeof(f));
    EXPECT_EQ(0u, oDevice.GetGenericVertexProgramID(v));
    EXPECT_EQ(0u, oDevice.GetGenericFragmentProgramID(f));
}

// Every field alone, at every value its bits hold, gives its own identifier:
// no two fields share a bit.
TEST_F(GFXDeviceProgramsTest, NoTwoConfigurationsShareAnIdentifier)
{
    oDevice.bVertexPrograms = oDevice.bFragmentPrograms = true;
    // iOffset must name a field one byte wide, because the loops store the value through a uint8
    // pointer. iMax is the largest value that fits the field's bits in the identifier, which may
    // be less than the byte can hold.
    struct Field
    {
        size_t iOffset;
        uint32 iMax;
    };
    // Stages 0 to 3 alone are listed for the generation kinds and texture matrices, since later
    // stages add nothing to the identifier and would be reported as duplicates of 0.
    const Field aVertex[] = {
        {offsetof(VPU, iSkinInfluences), 7},
        {offsetof(VPU, iDirLights), 3},
        {offsetof(VPU, iPointLights), 3},
        {offsetof(VPU, iMarkedPointLights), 255},
        {offsetof(VPU, bPreLitVertexColors), 1},
        {offsetof(VPU, bVertexAlpha), 1},
        {offsetof(VPU, bPerPixelLighting), 1},
        {offsetof(VPU, bTangentSpace), 1},
        {offsetof(VPU, bLightMap), 1},
        {offsetof(VPU, bFog0), 1},
        {offsetof(VPU, bFog1), 1},
        {offsetof(VPU, bFog2), 1},
        {offsetof(VPU, bSecondTexCoords), 1},
        {offsetof(VPU, iLightingData), 1},
        {offsetof(VPU, bFresnel), 1},
        {offsetof(VPU, bVertexSpecular), 1},
        {offsetof(VPU, aGenerationKinds[0]), 3},
        {offsetof(VPU, aGenerationKinds[1]), 3},
        {offsetof(VPU, aGenerationKinds[2]), 3},
        {offsetof(VPU, aGenerationKinds[3]), 3},
        {offsetof(VPU, aTextureMatrix[0]), 1},
        {offsetof(VPU, aTextureMatrix[1]), 1},
        {offsetof(VPU, aTextureMatrix[2]), 1},
        {offsetof(VPU, aTextureMatrix[3]), 1},
    };
    uint64 iAllBits = 0;
    // Starting with 0, the identifier of the empty configuration, makes a nonzero field value that
    // packs to nothing fail as a duplicate.
    std::set<uint64> aSeen = {0};
    for (const Field& o : aVertex)
    {
        uint64 iFieldBits = 0;
        for (uint32 v = 1; v <= o.iMax; v++)
        {
            VPU c = {};
            reinterpret_cast<uint8*>(&c)[o.iOffset] = (uint8)v;
            const uint64 iId = oDevice.GetGenericVertexProgramID(c);
            // insert reports false in second when the identifier is already in the set, whether it
            // came from this field or an earlier one.
            EXPECT_TRUE(aSeen.insert(iId).second) << "vertex field at " << o.iOffset << " value " << v;
            iFieldBits |= iId;
        }
        // Distinct identifiers alone would not rule out overlap: fields giving 0x3 and 0x6 differ
        // yet share bit 1, and could collide once combined. Comparing the gathered bits catches
        // that.
        EXPECT_EQ(0u, iFieldBits & iAllBits) << "vertex field at " << o.iOffset;
        // Merged after the check; done earlier, each field would clash with its own bits.
        iAllBits |= iFieldBits;
    }

    const Field aFragment[] = {
        {offsetof(FPU, iDirLights), 7},
        {offsetof(FPU, iPointLights), 15},
        {offsetof(FPU, iMarkedPointLights), 255},
        {offsetof(FPU, iEffectType), 63},
        {offsetof(FPU, iConstant), 1},
        {offsetof(FPU, bVertexAlpha), 1},
        {offsetof(FPU, bFog), 1},
        {offsetof(FPU, bAlphaTest), 1},
        {offsetof(FPU, bSpecularMap), 1},
        {offsetof(FPU, bNormalMap), 1},
        {offsetof(FPU, bNormalMapAlpha), 1},
        {offsetof(FPU, bLightMap), 1},
        {offsetof(FPU, bSharpLighting), 1},
        {offsetof(FPU, bPixelSpecular), 1},
        {offsetof(FPU, bNormalMapOnBaseCoords), 1},
        {offsetof(FPU, bSpecularMapOnBaseCoords), 1},
        {offsetof(FPU, bAlphaMode2), 1},
        {offsetof(FPU, bFresnelOpacity), 1},
        {offsetof(FPU, bFresnelColor), 1},
        {offsetof(FPU, bFresnelInverted), 1},
        {offsetof(FPU, iReserved), 1},
        {offsetof(FPU, bEffectWeakened), 1},
        {offsetof(FPU, bNormalWeakened), 1},
        {offsetof(FPU, bProjectedBaseMap), 1},
        {offsetof(FPU, bProjectedEffectMap), 1},
        {offsetof(FPU, bFramebufferBaseMap), 1},
    };
    // Vertex and fragment identifiers are separate number ranges kept in separate caches, so equal
    // values between the two are allowed and the bookkeeping starts afresh.
    iAllBits = 0;
    aSeen = {0};
    for (const Field& o : aFragment)
    {
        uint64 iFieldBits = 0;
        for (uint32 v = 1; v <= o.iMax; v++)
        {
            FPU c = {};
            reinterpret_cast<uint8*>(&c)[o.iOffset] = (uint8)v;
            const uint64 iId = oDevice.GetGenericFragmentProgramID(c);
            EXPECT_TRUE(aSeen.insert(iId).second) << "fragment field at " << o.iOffset << " value " << v;
            iFieldBits |= iId;
        }
        EXPECT_EQ(0u, iFieldBits & iAllBits) << "fragment field at " << o.iOffset;
        iAllBits |= iFieldBits;
    }
    // Bits 10 to 13 of the fragment identifier belong to no field.
    EXPECT_EQ(0u, iAllBits & (0xFull << 10));
}

//------------------------------------------------------------------------------
// Special and generic pairs
//------------------------------------------------------------------------------
TEST_F(GFXDeviceProgramsTest, TheSpecialPairIsMissingOnThisPlatform)
{
    // The nonzero markers 3, 4 and 9 let the checks tell a cleared value from an untouched one.
    oContext.iVertexProgram = 3;
    oContext.iFragmentProgram = 4;
    for (uintptr_t& w : oContext.aLinkedProgramState) w = 9;
    oDevice.bLinkedPrograms = true;
    // The vertex program is looked up first. When it is missing the call clears the current vertex
    // program and stops there, so the fragment program and the linked state keep their markers
    // even though linking is on.
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(7, 60));
    EXPECT_EQ(0u, oContext.iVertexProgram);
    EXPECT_EQ(4u, oContext.iFragmentProgram);
    for (uintptr_t w : oContext.aLinkedProgramState) EXPECT_EQ(9u, w);
    EXPECT_EQ(0u, oDevice.oSpecialVertexPrograms.GetCount()) << "nothing was created";
}

// Walks one pair through its stages: both programs cached with linking off, linking on without a
// linked program, then with one. The steps build on each other, since the records added early are
// still needed by the later calls.
TEST_F(GFXDeviceProgramsTest, CachedProgramsMakeThePairCurrent)
{
    // Vertex and fragment programs found in the caches; the linked one is
    // missing, so the linked state is cleared.
    ASSERT_TRUE(oDevice.oSpecialVertexPrograms.Add(7, Vertex(21)));
    ASSERT_TRUE(oDevice.oSpecialFragmentPrograms.Add(60, Fragment(22)));
    // With linking off, a cached vertex program and a cached fragment program are enough for
    // success.
    oDevice.bLinkedPrograms = false;
    EXPECT_TRUE(oDevice.SetupSpecialLinkedProgram(7, 60));
    EXPECT_EQ(21u, oContext.iVertexProgram);
    EXPECT_EQ(22u, oContext.iFragmentProgram);

    // Marked with 9 so that the zeros expected after the failed link can be told from state that
    // was never written.
    for (uintptr_t& w : oContext.aLinkedProgramState) w = 9;
    oDevice.bLinkedPrograms = true;
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(7, 60));
    for (uintptr_t w : oContext.aLinkedProgramState) EXPECT_EQ(0u, w);

    // With the linked program cached: its handle and its four tables.
    uint128 k = {};
    // The linked cache is keyed by both identifiers at once: word 0 takes the vertex identifier 7
    // and word 2 the fragment identifier 60, with the other words left at zero.
    k.w[0] = 7;
    k.w[2] = 60;
    GFXDevice::LinkedProgram oLinked = {};
    oLinked.iHandle = 23;
    ASSERT_TRUE(oDevice.oSpecialLinkedPrograms.Add(k, oLinked));
    EXPECT_TRUE(oDevice.SetupSpecialLinkedProgram(7, 60));
    // The record is fetched back from the cache because the context is given addresses of the
    // tables inside the cached record, not inside the local oLinked.
    const GFXDevice::LinkedProgram* p = oDevice.oSpecialLinkedPrograms.Get(k);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(23u, oContext.aLinkedProgramState[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->aTable0), oContext.aLinkedProgramState[1]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->aTable3), oContext.aLinkedProgramState[4]);

    // A program whose build failed is missing, never made current.
    oDevice.oSpecialVertexPrograms.Add(8, Vertex(GFXDevice::kProgramFailed));
    // Fragment program 60 is still cached, so the failure comes from the vertex side. The current
    // vertex program, 21 until now, drops to 0 instead of taking the failure marker as a handle.
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(8, 60));
    EXPECT_EQ(0u, oContext.iVertexProgram);
}

// Same lookup as for the special pair, but the identifiers are computed from the device's
// oVPUConfig and oFPUConfig instead of being passed in.
TEST_F(GFXDeviceProgramsTest, TheGenericPairUsesThePassConfiguration)
{
    oContext.iVertexProgram = 3;
    // Nothing is cached yet, so the vertex lookup fails and the marker 3 set above is cleared.
    EXPECT_FALSE(oDevice.SetupVPU2_PFP());
    EXPECT_EQ(0u, oContext.iVertexProgram);

    oDevice.bVertexPrograms = oDevice.bFragmentPrograms = true;
    // Two directional lights starting at bit 3 give 2 << 3 = 0x10, the key the vertex record is
    // stored under below.
    oDevice.oVPUConfig.iDirLights = 2; // 0x10
    oDevice.oFPUConfig.iEffectType = 1;
    ASSERT_TRUE(oDevice.oGenericVertexPrograms.Add(0x10, Vertex(31)));
    // Succeeds though no fragment program was cached. The fragment identifier matters to this call
    // once linking is on, where it forms half of the linked key.
    EXPECT_TRUE(oDevice.SetupVPU2_PFP());
    EXPECT_EQ(31u, oContext.iVertexProgram);

    oDevice.bLinkedPrograms = true;
    uint128 k = {};
    // The key mirrors the configuration: 0x10 from the two directional lights, and 1 from the
    // effect type in the lowest bits of the fragment identifier.
    k.w[0] = 0x10;
    k.w[2] = 1;
    GFXDevice::LinkedProgram oLinked = {};
    oLinked.iHandle = 32;
    ASSERT_TRUE(oDevice.oGenericLinkedPrograms.Add(k, oLinked));
    EXPECT_TRUE(oDevice.SetupVPU2_PFP());
    EXPECT_EQ(32u, oContext.aLinkedProgramState[0]);
}

// Joint j, row r goes to register 2 + 3j + r with semantic 72 + 3j + r. A row is gathered from
// elements r, r + 4, r + 8 and r + 12 of the matrix, so the fourth row is not sent.
TEST_F(GFXDeviceProgramsTest, SkinningByProgramSendsThreeRowsPerJoint)
{
    Matrix44 a, b;
    // Each element holds its own index, plus 100 in the second matrix, so a wrong joint, row or
    // transposition shows up directly in the values read back.
    for (int i = 0; i < 16; i++) a[i] = (float)i, b[i] = (float)(100 + i);
    oDevice.aSkinningMatrices.Add(&a);
    oDevice.aSkinningMatrices.Add(&b);
    EXPECT_TRUE(oDevice.SetupVPU_SkinningVP());
    EXPECT_TRUE(oDevice.aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram]);
    // Joint 1, row 2: register 2 + 3 + 2, semantic 72 + 5, the matrix's
    // third row.
    EXPECT_EQ(77, oContext.aVertexConstantRegisters[7]);
    EXPECT_FLOAT_EQ(102.0f, oContext.aVertexConstants[7][0]);
    EXPECT_FLOAT_EQ(106.0f, oContext.aVertexConstants[7][1]);
    EXPECT_FLOAT_EQ(110.0f, oContext.aVertexConstants[7][2]);
    EXPECT_FLOAT_EQ(114.0f, oContext.aVertexConstants[7][3]);
    // Joint 0, row 0 takes the first register of the block; its elements 0, 4, 8 and 12 read back
    // as those same numbers.
    EXPECT_EQ(72, oContext.aVertexConstantRegisters[2]);
    EXPECT_FLOAT_EQ(0.0f, oContext.aVertexConstants[2][0]);
    EXPECT_FLOAT_EQ(12.0f, oContext.aVertexConstants[2][3]);
    EXPECT_TRUE(oContext.IsVertexConstantDirty(7));
    // Two joints of three rows fill registers 2 to 7, so register 8 must be left alone.
    EXPECT_FALSE(oContext.IsVertexConstantDirty(8));
}

//------------------------------------------------------------------------------
// Destroying
//------------------------------------------------------------------------------
TEST_F(GFXDeviceProgramsTest, ReloadingEmptiesEveryCache)
{
    GFXDevice::VertexProgram v = Vertex(5);
    v.pSource = new char[8]; // freed by the destroy walk; the sanitizer checks
    v.iCompiledSize = 100;
    // The cached copy shares the pSource pointer with the local v and is the one that frees it, so
    // the test must not delete the buffer itself.
    oDevice.oGenericVertexPrograms.Add(1, v);
    // Entries with the failure marker and, below, with handle 0 have to leave the caches too, not
    // just those with a usable handle.
    oDevice.oGenericVertexPrograms.Add(2, Vertex(GFXDevice::kProgramFailed));
    oDevice.oSpecialVertexPrograms.Add(3, Vertex(0));
    GFXDevice::FragmentProgram f = Fragment(6);
    f.pSource = new char[8];
    oDevice.oSpecialFragmentPrograms.Add(4, f);
    oDevice.oGenericFragmentPrograms.Add(5, Fragment(GFXDevice::kProgramFailed));
    uint128 k = {};
    GFXDevice::LinkedProgram l = {};
    l.iHandle = 7;
    oDevice.oGenericLinkedPrograms.Add(k, l);
    k.w[0] = 1;
    oDevice.oSpecialLinkedPrograms.Add(k, l);

    EXPECT_TRUE(oDevice.ReloadShaders());
    EXPECT_EQ(0u, oDevice.oGenericVertexPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.oSpecialVertexPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.oGenericFragmentPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.oSpecialFragmentPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.oGenericLinkedPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.oSpecialLinkedPrograms.GetCount());
    EXPECT_EQ("", std::string(oDevice.GetShadersThatDidCompileAsString(false).GetBuffer()));
}

//------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------
TEST_F(GFXDeviceProgramsTest, PreloadingLogsEveryCompiledFileAndKeepsNothing)
{
    ScratchFolder oFolder;
    // The extension decides what is picked up. A name with an unknown first letter or without an
    // identifier is still logged as long as it ends in .vpo, while the .vps source is passed over.
    oFolder.Write("G0000000100000002.vpo", "code");
    oFolder.Write("X0000000000000001.vpo", "code");
    oFolder.Write("short.vpo", "code");
    oFolder.Write("S00000000000000ab.fpo", "code");
    oFolder.Write("G0000000000000001.vps", "source: not a compiled file");
    QelTest::LogCapture oLog;
    // False here, since no program results from any of the files.
    EXPECT_FALSE(oDevice.PreloadShaders(String(oFolder.sPath.c_str())));

    std::vector<std::string> aLines;
    for (const QelTest::LogLine& o : oLog.Lines())
    {
        EXPECT_EQ('M', o.cLevel);
        EXPECT_EQ(2, o.iCategory);
        aLines.push_back(o.sText);
    }
    // Has to be an ASSERT: the lines below take three iterators and index 3, which would run past
    // the end of a shorter list.
    ASSERT_EQ(4u, aLines.size());
    // Vertex files first, in the listing's order, then fragment files.
    const std::set<std::string> aVertex(aLines.begin(), aLines.begin() + 3);
    EXPECT_EQ((std::set<std::string>{"Loading cached vertex program: G0000000100000002.vpo",
                                     "Loading cached vertex program: X0000000000000001.vpo",
                                     "Loading cached vertex program: short.vpo"}),
              aVertex);
    EXPECT_EQ("Loading cached fragment program: S00000000000000ab.fpo", aLines[3]);
    EXPECT_EQ(0u, oDevice.oGenericVertexPrograms.GetCount() + oDevice.oSpecialFragmentPrograms.GetCount());

    // A folder without compiled files, or none at all, logs nothing.
    oLog.Clear();
    // The capture was cleared just before, so the four lines from the first call can't hide or
    // fake output from this one.
    EXPECT_FALSE(oDevice.PreloadShaders(String((oFolder.sPath + "/none").c_str())));
    EXPECT_TRUE(oLog.Lines().empty());
}

// The dump goes below the kernel's work path, so the test points that path at a scratch folder for
// its duration.
TEST_F(GFXDeviceProgramsTest, SourcesAreDumpedOnlyWhenAsked)
{
    ScratchFolder oFolder;
    Kernel* pKernel = Kernel::GetInstance();
    // Kept by value, so the saved path doesn't change when SetWorkPath is called next.
    const String sSavedWorkPath = pKernel->GetWorkPath();
    pKernel->SetWorkPath(String((oFolder.sPath + "/").c_str()));

    // Dumping is off on a fresh device, and then not even the Shaders folder may appear.
    oDevice.DumpProgramToFile(0x100000002ull, "text", false, false);
    EXPECT_FALSE(std::filesystem::exists(oFolder.sPath + "/Shaders")) << "no folder without dumping";

    oDevice.EnableShadersDumping(true);
    // The two flags pick the name: both false give G and .vps, both true give S and .fps. The
    // identifier is written as 16 lower-case hexadecimal digits filled with zeros, so 0xAB becomes
    // 00000000000000ab.
    oDevice.DumpProgramToFile(0x100000002ull, "vertex text", false, false);
    oDevice.DumpProgramToFile(0xABull, "fragment text", true, true);
    EXPECT_TRUE(std::filesystem::is_regular_file(oFolder.sPath + "/Shaders/G0000000100000002.vps"));
    EXPECT_TRUE(std::filesystem::is_regular_file(oFolder.sPath + "/Shaders/S00000000000000ab.fps"));
    FILE* f = fopen((oFolder.sPath + "/Shaders/S00000000000000ab.fps").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char aBytes[64] = {};
    // One byte less than the buffer is read, which leaves a terminating zero in place.
    const size_t n = fread(aBytes, 1, sizeof(aBytes) - 1, f);
    fclose(f);
    // Searches for the text instead of comparing the whole content, so the file may hold other
    // bytes around it.
    EXPECT_NE(nullptr, memmem(aBytes, n, "fragment text", 13));

    // The kernel instance outlives this test while the scratch folder is removed at its end; left
    // as it is, the work path would name a deleted folder.
    pKernel->SetWorkPath(sSavedWorkPath);
}

//------------------------------------------------------------------------------
// Debug lists
//------------------------------------------------------------------------------
TEST_F(GFXDeviceProgramsTest, DebugListsPrintAsWritten)
{
    // The text is copied into a std::string within the same expression, because the returned
    // String may be a temporary whose buffer ends with it. Each call reads the caches as they are
    // at that moment.
    auto Failed = [&] { return std::string(oDevice.GetShadersThatFailedToCompileAsString().GetBuffer()); };
    auto Compiled = [&](bool b)
    { return std::string(oDevice.GetShadersThatDidCompileAsString(b).GetBuffer()); };
    EXPECT_EQ("", Failed());
    EXPECT_EQ("", Compiled(false));
    EXPECT_EQ("", Compiled(true));

    // Added as 2 and then 1 but expected as 1 and then 2: the list follows the identifiers, not
    // the order of adding.
    oDevice.oGenericVertexPrograms.Add(2, Vertex(GFXDevice::kProgramFailed));
    oDevice.oGenericVertexPrograms.Add(1, Vertex(GFXDevice::kProgramFailed));
    EXPECT_EQ("G0000000000000001.vps G0000000000000002.vps", Failed());
    oDevice.oSpecialFragmentPrograms.Add(5, Fragment(GFXDevice::kProgramFailed));
    EXPECT_EQ("G0000000000000001.vps G0000000000000002.vps S0000000000000005.fps", Failed());
    EXPECT_EQ("", Compiled(false)) << "failed programs are not compiled ones";

    // Compiled: light counts fold into "some" when decoded, and a decoded
    // name appears once.
    oDevice.oGenericVertexPrograms.Add(0x70, Vertex(11));
    oDevice.oGenericVertexPrograms.Add(0x30, Vertex(12));
    oDevice.oSpecialVertexPrograms.Add(0x70, Vertex(0)); // not built yet: still not a failure
    // Bit 34 lies in the directional light count. In the decoded list the generic name gains bit
    // 32 and keeps bit 34, giving 0x500000000, while the special name is unchanged.
    oDevice.oGenericFragmentPrograms.Add(0x400000000ull, Fragment(13));
    oDevice.oSpecialFragmentPrograms.Add(0x400000000ull, Fragment(14));
    EXPECT_EQ("G0000000000000030.vps G0000000000000070.vps S0000000000000070.vps G0000000400000000.fps "
              "S0000000400000000.fps",
              Compiled(false));
    // The argument selects decoding. The order is the same in both lists: generic vertex, special
    // vertex, generic fragment, special fragment.
    EXPECT_EQ("G0000000000000028.vps S0000000000000070.vps G0000000500000000.fps S0000000400000000.fps",
              Compiled(true));

    // Marked lights of the vertex identifier fold the same way.
    oDevice.oGenericVertexPrograms.RemoveAll();
    // Counts of 2 and 3 starting at bit 32 both fold to 1, so the two records print as the single
    // name 0x100000000.
    oDevice.oGenericVertexPrograms.Add(0x200000000ull, Vertex(15));
    oDevice.oGenericVertexPrograms.Add(0x300000000ull, Vertex(16));
    oDevice.oSpecialVertexPrograms.RemoveAll();
    oDevice.oGenericFragmentPrograms.RemoveAll();
    oDevice.oSpecialFragmentPrograms.RemoveAll();
    EXPECT_EQ("G0000000100000000.vps", Compiled(true));
}

//------------------------------------------------------------------------------
// Per-pass steps
//------------------------------------------------------------------------------
namespace
{
// Textures that only carry a hardware name, for reading back the stages.
struct NamedTextures
{
    NamedTextures()
    {
        for (uint32 i = 0; i < 5; i++)
        {
            GFXTexture::CreateEmpty(&a[i]);
            // Handles 11 to 15 are made up. They must be nonzero and distinct, because the test
            // reads the stages back by handle and takes 0 as an empty stage.
            a[i]->iHandle = 11 + i;
        }
    }
    ~NamedTextures()
    {
        for (GFXTexture* p : a)
            if (p) p->Release();
    }
    GFXTexture* a[5] = {}; // light map, base, effect, normal, specular
};
} // namespace

// The stage textures are set even when the fragment program turns out to be missing, so the order
// of the maps can be checked without any program.
TEST_F(GFXDeviceProgramsTest, TheFragmentStepRequestsItsStagesBeforeLookingForItsProgram)
{
    NamedTextures t;
    oDevice.pLightMap = t.a[0];
    // Kind 1 together with the override pointers below supplies each map without a material.
    oDevice.iBaseMapOverrideKind = oDevice.iEffectMapOverrideKind = 1;
    oDevice.iNormalMapOverrideKind = oDevice.iSpecularMapOverrideKind = 1;
    oDevice.pBaseMapOverride = t.a[1];
    oDevice.pEffectMapOverride = t.a[2];
    oDevice.pNormalMapOverride = t.a[3];
    oDevice.pSpecularMapOverride = t.a[4];
    // The handles NamedTextures gives its five entries, in the order of its array.
    const uint32 L = 11, B = 12, E = 13, N = 14, S = 15;
    struct Case
    {
        bool bLightMap;
        uint8 iEffectType;
        bool bNormal;
        bool bSpecular;
        std::vector<uint32> aStages;
    };
    // The light map comes first and the normal and specular maps last. Between them the effect
    // type decides: 5 and 10 put the effect map before the base map, 3 and 9 put it after, 1 uses
    // the base map alone, and 0 and 11 use neither. Stages are filled without gaps, so a map that
    // is off moves the later ones down.
    const Case aCases[] = {
        {true, 5, true, true, {L, E, B, N, S}}, {false, 10, false, false, {E, B}},
        {false, 3, false, true, {B, E, S}},     {true, 9, false, false, {L, B, E}},
        {true, 1, false, false, {L, B}},        {false, 0, true, false, {N}},
        {false, 11, false, false, {}},
    };
    for (const Case& c : aCases)
    {
        // Emptied for each case; a texture left from a longer case would otherwise be counted at
        // the end of a shorter one.
        for (uint32 i = 0; i < GFXDeviceContext::kStageCount; i++) oContext.SetStageTexture(i, 0, true);
        oDevice.oFPUConfig = {};
        oDevice.oFPUConfig.bLightMap = c.bLightMap;
        oDevice.oFPUConfig.iEffectType = c.iEffectType;
        oDevice.oFPUConfig.bNormalMap = c.bNormal;
        oDevice.oFPUConfig.bSpecularMap = c.bSpecular;
        oContext.iFragmentProgram = 7;
        EXPECT_FALSE(oDevice.SetupFPU_PFP()) << "no fragment program is built here";
        // Unlike a missing vertex program in the pair setup, a missing fragment program leaves the
        // current one in place.
        EXPECT_EQ(7u, oContext.iFragmentProgram);
        std::vector<uint32> aStages;
        // Reading stops at the first empty stage, which works because the used stages are
        // contiguous.
        for (uint32 i = 0; i < GFXDeviceContext::kStageCount && oContext.aStages[i].iTexture; i++)
            aStages.push_back(oContext.aStages[i].iTexture);
        EXPECT_EQ(c.aStages, aStages) << "effect type " << (int)c.iEffectType;
    }
    // The device belongs to the fixture and outlives t, which releases the textures when the test
    // body ends. The pointers are cleared first so that none is left to a released texture.
    oDevice.pLightMap = nullptr;
    oDevice.pBaseMapOverride = oDevice.pEffectMapOverride = nullptr;
    oDevice.pNormalMapOverride = oDevice.pSpecularMapOverride = nullptr;
}

// Checks the full run of fragment constants for one light of each kind. Registers are handed out
// in sequence, while the semantic number tells what a register carries.
TEST_F(GFXDeviceProgramsTest, TheFragmentStepSendsItsConstantsAndLights)
{
    oDevice.bFragmentPrograms = true;
    GFXDevice::FPUConfig& F = oDevice.oFPUConfig;
    F.iEffectType = 0;
    F.iDirLights = 1;
    F.iPointLights = 1;
    F.iMarkedPointLights = 1;
    F.fEffectFactor = 0.5f;
    F.fNormalFactor = 0.25f;
    // The key is computed from the configuration itself, so the light counts and effect type must
    // be set before this line. The two factors aren't part of the identifier.
    ASSERT_TRUE(oDevice.oGenericFragmentPrograms.Add(oDevice.GetGenericFragmentProgramID(F), Fragment(41)));
    oDevice.fDrawOpacity = 0.75f;
    oDevice.oFog.cColor = GFXColor(0xFF0000FFu);
    oDevice.oFog.fDensity = 2.0f;
    oDevice.fShininessOverride = 1.0f;
    oDevice.fShininessOverrideWeight = 0.5f; // s = 0.5 without a material
    oContext.oRequested.cSpecular = GFXColor(0x00FF00FFu);
    oContext.oRequested.cDiffuse = GFXColor(0xFFFFFFFFu);

    GFXLight oDir, oPoint, oMarked;
    oDir.eType = GFXLight::kTypeDirectional;
    oDir.vPosition = Vector3(0.0f, 0.0f, -1.0f);
    // Colors are written with red in the highest byte and alpha in the lowest, so this one arrives
    // as (1, 0, 0) in register 7.
    oDir.cColor = GFXColor(0xFF0000FFu);
    oPoint.vPosition = Vector3(1.0f, 2.0f, 3.0f);
    oPoint.fInverseRange = 0.5f;
    oPoint.cColor = GFXColor(0x00FF00FFu);
    oMarked.vPosition = Vector3(0.0f, 0.0f, 0.0f);
    oMarked.fInverseRange = 0.125f;
    oMarked.cColor = GFXColor(0x0000FFFFu);
    oDevice.aPassDirLights.Add(&oDir);
    oDevice.aPassPointLights.Add(&oPoint);
    oDevice.aPassMarkedPointLights.Add(&oMarked);
    oDevice.mView = Matrix44();
    // Moves points but not directions: the point light at (1, 2, 3) is expected at (11, 2, 3),
    // while the directional light's vector is merely negated, from (0, 0, -1) to (0, 0, 1).
    oDevice.mView[12] = 10.0f; // a translation by (10, 0, 0)

    ASSERT_TRUE(oDevice.SetupFPU_PFP());
    EXPECT_EQ(41u, oContext.iFragmentProgram);
    struct Constant
    {
        uint32 iRegister;
        uint8 iSemantic;
        float v[4];
    };
    // 1.442695 equals 1 / ln 2, the factor that turns a natural exponent into a base-two one,
    // applied here to the density 2. The half vector equals the light vector because the light
    // shines straight along the view axis. Both point lights carry their inverse range in w of the
    // position and again in w of the color.
    const Constant aExpected[] = {
        {0, 2, {0, 0, 0, 0.75f}},
        {1, 0, {0.5f, -0.5f, 1, 0.25f}},
        {2, 1, {1, 0, 0, 2.0f * 1.442695f}},
        {3, 3, {0, 1, 0, 64}},
        {4, 4, {0, 0, 0, 0}},
        {5, 15, {0, 0, 1, 0}}, // toward the light
        {6, 16, {0, 0, 1, 0}}, // half vector
        {7, 17, {1, 0, 0, 0}},
        {8, 22, {11, 2, 3, 0.5f}}, // point light 1 after one directional
        {9, 21, {0, 1, 0, 0.5f}},
        {10, 26, {10, 0, 0, 0.125f}}, // marked light 2
        {11, 25, {0, 0, 1, 0.125f}},
    };
    for (const Constant& c : aExpected)
    {
        EXPECT_EQ(c.iSemantic, oContext.aFragmentConstantRegisters[c.iRegister])
            << "register " << c.iRegister;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(c.v[i], oContext.aFragmentConstants[c.iRegister][i], 1e-5f)
                << "register " << c.iRegister << " component " << i;
    }
    // The twelve constants end at register 11; a dirty register 12 would mean that something extra
    // was sent.
    EXPECT_FALSE(oContext.IsFragmentConstantDirty(12));

    // The additive pass fogs toward black.
    oDevice.bAdditivePass = true;
    // Additive passes are summed onto what is already drawn, so adding the fog color again would
    // count it twice. The density stays, and the light still fades with distance.
    ASSERT_TRUE(oDevice.SetupFPU_PFP());
    EXPECT_FLOAT_EQ(0.0f, oContext.aFragmentConstants[2][0]);
    EXPECT_FLOAT_EQ(2.0f * 1.442695f, oContext.aFragmentConstants[2][3]);
}

// Registers are fixed here: 0 for the model row, 1 for the fog values and from 2 on for the
// joints. A part that isn't needed leaves its register untouched instead of moving the others
// down.
TEST_F(GFXDeviceProgramsTest, TheVertexStepSendsTheHeightFogAndSkinsByProgram)
{
    for (int i = 0; i < 16; i++) oDevice.mModel[i] = (float)i;
    oDevice.oFog.aHeightFog[0] = 1.0f;
    oDevice.oFog.aHeightFog[1] = 2.0f;
    oDevice.oFog.aHeightFog[2] = 3.0f;

    oDevice.oVPUConfig.bFog1 = 1;
    EXPECT_TRUE(oDevice.SetupVPU_PFP());
    EXPECT_EQ(11, oContext.aVertexConstantRegisters[0]);
    EXPECT_FLOAT_EQ(1.0f, oContext.aVertexConstants[0][0]);
    // With each element equal to its index, 1 and 13 identify the model matrix's second row,
    // elements 1, 5, 9 and 13, which yields the y coordinate.
    EXPECT_FLOAT_EQ(13.0f, oContext.aVertexConstants[0][3]);
    EXPECT_EQ(36, oContext.aVertexConstantRegisters[1]);
    EXPECT_FLOAT_EQ(1.0f, oContext.aVertexConstants[1][0]);
    EXPECT_FLOAT_EQ(-3.0f, oContext.aVertexConstants[1][2]);

    // Clears the dirty marks of the first half; otherwise register 0 would still count as sent
    // below.
    oContext.Reset();
    oDevice.oVPUConfig.bFog1 = 0;
    oDevice.oVPUConfig.bFog0 = 1;
    Matrix44 oJoint;
    oDevice.aSkinningMatrices.Add(&oJoint);
    oDevice.aPerDrawFlags[GFXDevice::kPerDrawSkinning] = true;
    oDevice.aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram] = true;
    EXPECT_TRUE(oDevice.SetupVPU_PFP());
    EXPECT_FALSE(oContext.IsVertexConstantDirty(0)) << "no model row without height fog";
    // With bFog1 off the first component is sent as 0, where the first half had 1; the second
    // still carries the fog value 2.
    EXPECT_FLOAT_EQ(0.0f, oContext.aVertexConstants[1][0]);
    EXPECT_FLOAT_EQ(2.0f, oContext.aVertexConstants[1][1]);
    EXPECT_EQ(72, oContext.aVertexConstantRegisters[2]) << "the joint's first row";
    // A single joint fills registers 2 to 4, so this is its third and last row.
    EXPECT_TRUE(oContext.IsVertexConstantDirty(4));
}
