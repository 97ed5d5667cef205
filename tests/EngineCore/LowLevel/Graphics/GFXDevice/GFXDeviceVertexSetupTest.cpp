// The vertex-unit step of a fixed-function pass in the offscreen context:
// software skinning into the device's skinning ring (contents, ring wrap,
// refused joints, a mesh that writes no range), the streams bound for a pass,
// and a skinned strip drawn through the device.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// One record serves every buffer format used here, because NewBuffer copies out the fields that a
// format has. Weights are bytes out of 255, and a joint byte is an index into the device's list of
// skinning matrices.
struct SkinnedVertex
{
    float p[3];
    float n[3];
    float uv[2];
    uint8 w[4];
    uint8 j[4];
    uint8 c[4];
};

// The fixture owns the buffers, materials and textures a test makes and hands the device bare
// pointers to them. Tests set the device's sources, joints and flags directly, run setup steps and
// read back fields of the device and its context.
class GFXDeviceVertexSetupTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // tested for here.
        if (HasFatalFailure()) return;
        // Joint 0 moves by (1, 0, 0); joint 1 turns 90 degrees about z (x onto y).
        mMove[12] = 1.0f;
        // Elements 0 and 1 hold where the x axis goes, 4 and 5 where the y axis goes: (1, 0, 0)
        // becomes (0, 1, 0) and (0, 1, 0) becomes (-1, 0, 0). The rest keeps the identity that a
        // new matrix holds.
        mTurn[0] = 0.0f;
        mTurn[1] = 1.0f;
        mTurn[4] = -1.0f;
        mTurn[5] = 0.0f;
    }
    // The device's pointers are cleared before the objects behind them are released. The light
    // list matters too: one test adds a light from its own stack, which is gone by now.
    void TearDown() override
    {
        pDevice->pVertexSource = pDevice->pColorSource = pDevice->pLightMapSource = nullptr;
        pDevice->pLightMap = nullptr;
        pDevice->pMaterial = nullptr;
        pDevice->aSkinningMatrices.RemoveAll(false);
        pDevice->aPassDirLights.RemoveAll(false);
        pDevice->DestroySkinningBuffer();
        for (VB* p : aBuffers) p->Release();
        for (GFXMaterial* p : aMaterials) p->Release();
        for (GFXTexture* p : aTextures) p->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // A buffer of the format holding the vertices' components that it has.
    VB* NewBuffer(uint8 eFormat, const std::vector<SkinnedVertex>& a)
    {
        VB* p = nullptr;
        EXPECT_TRUE(VB::Create(eFormat, VB::kUsageStatic, 0, (uint32)a.size(), &p));
        // Listed before the early return below, so that TearDown also releases a buffer made for
        // an empty mesh.
        aBuffers.push_back(p);
        if (!p || a.empty()) return p;
        EXPECT_TRUE(p->Lock(VB::kLockModeWrite));
        for (uint32 i = 0; i < a.size(); i++)
        {
            uint8* q = p->GetLockedData() + i * p->GetStride();
            Put(p, q, VB::kComponentPosition, a[i].p, 12);
            Put(p, q, VB::kComponentNormal, a[i].n, 12);
            Put(p, q, VB::kComponentTexCoord0, a[i].uv, 8);
            // Both texture sets receive the same coordinates, so the stream tests tell the sets
            // apart by stream and not by contents.
            Put(p, q, VB::kComponentTexCoord1, a[i].uv, 8);
            Put(p, q, VB::kComponentWeights, a[i].w, 4);
            Put(p, q, VB::kComponentJointIndices, a[i].j, 4);
            Put(p, q, VB::kComponentColor, a[i].c, 4);
        }
        p->Unlock();
        return p;
    }
    // A component that the format lacks is skipped, which lets NewBuffer offer all of them to any
    // format: a colour buffer takes just the four bytes of c.
    static void Put(VB* p, uint8* q, uint8 iComponent, const void* pValue, size_t iSize)
    {
        if (p->HasComponent(iComponent)) memcpy(q + p->GetComponentOffset(iComponent), pValue, iSize);
    }
    // Vertex i of the current skinned range.
    const uint8* Skinned(uint32 i) const
    {
        // The range start moves as meshes are skinned, so the address must be taken again after
        // each run. Vertex 2 of a range starting at 100 lies 102 strides into the ring.
        const VB* p = pDevice->oSkinningBuffer.pBuffer;
        return p->GetVertexData() + (pDevice->oSkinningBuffer.iRangeStart + i) * p->GetStride();
    }
    void SkinnedVector(uint32 i, uint8 iComponent, float a[3]) const
    {
        memcpy(a, Skinned(i) + pDevice->oSkinningBuffer.pBuffer->GetComponentOffset(iComponent), 12);
    }
    // A matrix's place in the list is the joint index that vertices refer to. The device gets
    // addresses, so the matrices must outlive the setup calls. An empty list gives a mesh without
    // joints.
    void UseJoints(std::initializer_list<const Matrix44*> a)
    {
        pDevice->aSkinningMatrices.RemoveAll(false);
        for (const Matrix44* p : a) pDevice->aSkinningMatrices.Add(p);
    }
    GFXMaterial* NewMaterial()
    {
        GFXMaterial* p = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&p));
        aMaterials.push_back(p);
        return p;
    }

    Matrix44 mMove, mTurn;
    std::vector<VB*> aBuffers;
    std::vector<GFXMaterial*> aMaterials;
    std::vector<GFXTexture*> aTextures;
};

} // namespace

// Each case becomes one vertex of a single mesh, so one skinning call covers them all and vertex i
// of the range answers for case i.
TEST_F(GFXDeviceVertexSetupTest, SkinnedVerticesFollowTheirWeightedJoints)
{
    struct Case
    {
        const char* pName;
        SkinnedVertex v;
        float aPosition[3];
        float aNormal[3];
    };
    // Weight bytes are fractions of 255. In the two-joint blend, joint 0 takes (1, 0, 0) to (2, 0,
    // 0) and joint 1 takes it to (0, 1, 0), which gives x = 128 * 2 = 256 parts and y = 127 parts.
    const float k = 1.0f / 255.0f;
    // Blended normals are brought back to unit length. Joint 0 only moves, so it leaves the normal
    // (1, 0, 0) alone; joint 1 turns it to (0, 1, 0), and the sum (128, 127, 0) is divided by its
    // length.
    const float fN = 1.0f / std::sqrt(128.0f * 128.0f + 127.0f * 127.0f);
    // Influences are read in order up to the first zero weight, so {0, 255} skins nothing. A joint
    // outside the list is passed over without raising the other weights: {127, 128} with joint 200
    // missing leaves y at 128/255, while the normal still gets unit length. With no influence
    // left, both vectors are zero. In the last case joint 0 gets 60 + 60 = 120 parts and joint 1
    // gets 60 + 75 = 135, hence x = 240 and y = 135 parts.
    const Case aCases[] = {
        {"weights 255 and 0 use the first joint only",
         {{1, 2, 3}, {0, 0, 1}, {0.25f, 0.75f}, {255, 0, 0, 0}, {0, 1, 0, 0}, {}},
         {2, 2, 3},
         {0, 0, 1}},
        {"two joints blend by weight",
         {{1, 0, 0}, {1, 0, 0}, {0, 0}, {128, 127, 0, 0}, {0, 1, 0, 0}, {}},
         {256 * k, 127 * k, 0},
         {128 * fN, 127 * fN, 0}},
        {"a joint beyond the skeleton moves nothing",
         {{1, 0, 0}, {1, 0, 0}, {0, 0}, {255, 0, 0, 0}, {7, 0, 0, 0}, {}},
         {0, 0, 0},
         {0, 0, 0}},
        {"only the joints that exist count",
         {{1, 0, 0}, {1, 0, 0}, {0, 0}, {127, 128, 0, 0}, {200, 1, 0, 0}, {}},
         {0, 128 * k, 0},
         {0, 1, 0}},
        {"a zero weight ends the influences",
         {{1, 0, 0}, {1, 0, 0}, {0, 0}, {0, 255, 0, 0}, {0, 1, 0, 0}, {}},
         {0, 0, 0},
         {0, 0, 0}},
        {"four influences",
         {{1, 0, 0}, {1, 0, 0}, {0, 0}, {60, 60, 60, 75}, {0, 1, 0, 1}, {}},
         {240 * k, 135 * k, 0},
         {0.6643638f, 0.7474093f, 0}},
    };
    std::vector<SkinnedVertex> a;
    for (const Case& o : aCases) a.push_back(o.v);
    pDevice->pVertexSource = NewBuffer(VB::kFormatPNTWJ, a);
    UseJoints({&mMove, &mTurn});
    GFXLight oLight;
    oLight.eType = GFXLight::kTypeDirectional;
    oLight.cColor = GFXColor(0xFFFFFFFFu);
    // Normals are skinned for a lit pass; without this light the ones compared below would not be
    // written.
    pDevice->aPassDirLights.Add(&oLight);
    ASSERT_TRUE(pDevice->SetupVPU_SkinningC());
    EXPECT_FALSE(pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram]);
    for (uint32 i = 0; i < a.size(); i++)
    {
        float p[3], n[3];
        SkinnedVector(i, VB::kComponentPosition, p);
        SkinnedVector(i, VB::kComponentNormal, n);
        for (int c = 0; c < 3; c++)
        {
            EXPECT_NEAR(aCases[i].aPosition[c], p[c], 1e-5f) << aCases[i].pName << " position " << c;
            EXPECT_NEAR(aCases[i].aNormal[c], n[c], 1e-5f) << aCases[i].pName << " normal " << c;
        }
    }
    float uv[2];
    // Texture coordinates are copied and not blended, so they can be compared exactly.
    memcpy(uv, Skinned(0) + pDevice->oSkinningBuffer.pBuffer->GetComponentOffset(VB::kComponentTexCoord0), 8);
    EXPECT_EQ(0.25f, uv[0]);
    EXPECT_EQ(0.75f, uv[1]);
}

TEST_F(GFXDeviceVertexSetupTest, UnlitPassesLeaveNormalsAndColoursAreCopiedInTheDevicesOrder)
{
    const std::vector<SkinnedVertex> a = {
        {{1, 0, 0}, {1, 0, 0}, {0.5f, 0.5f}, {255, 0, 0, 0}, {0, 0, 0, 0}, {10, 20, 30, 40}},
        {{0, 1, 0}, {0, 1, 0}, {0.5f, 0.5f}, {255, 0, 0, 0}, {0, 0, 0, 0}, {50, 60, 70, 80}},
    };
    pDevice->pVertexSource = NewBuffer(VB::kFormatPNCTWJ, a);
    UseJoints({&mTurn});
    // Mark every normal of the ring: an unlit pass must not write them.
    ASSERT_TRUE(pDevice->CheckSkinningBuffer(8));
    // This pointer stays good through the loop, because a mesh of two vertices fits the ring and
    // no larger one has to replace it.
    VB* pRing = pDevice->oSkinningBuffer.pBuffer;
    const int8 iNormal = pRing->GetComponentOffset(VB::kComponentNormal);
    // Each run appends its own range, so the whole ring is marked to cover wherever the vertices
    // land.
    for (uint32 i = 0; i < pRing->GetVertexCount(); i++)
    {
        const float aMark[3] = {7, 7, 7};
        memcpy(pRing->GetVertexData() + i * pRing->GetStride() + iNormal, aMark, 12);
    }
    const bool bBGRA = pDevice->bVertexColorsBGRA;
    for (bool bSwap : {false, true})
    {
        pDevice->bVertexColorsBGRA = bSwap;
        ASSERT_TRUE(pDevice->SetupVPU_SkinningC());
        float p[3], n[3];
        SkinnedVector(0, VB::kComponentPosition, p);
        // The joint carries vertex 0 from the x axis to the y axis. This shows that skinning ran,
        // so a surviving mark below is not the result of a step that did nothing.
        EXPECT_NEAR(1.0f, p[1], 1e-6f);
        SkinnedVector(1, VB::kComponentNormal, n);
        EXPECT_EQ(7.0f, n[0]) << "unlit: normal not written";
        uint8 c[4];
        memcpy(c, Skinned(1) + pRing->GetComponentOffset(VB::kComponentColor), 4);
        // The swap exchanges the first and third bytes: {50, 60, 70, 80} arrives as {70, 60, 50,
        // 80}.
        const uint8 aExpected[4] = {(uint8)(bSwap ? 70 : 50), 60, (uint8)(bSwap ? 50 : 70), 80};
        EXPECT_EQ(0, memcmp(aExpected, c, 4)) << "swap " << bSwap;
    }
    pDevice->bVertexColorsBGRA = bBGRA;
}

// A skinned mesh lies in one unbroken range. If it does not fit behind the last range it starts
// again at 0, and a mesh larger than the whole ring makes the ring grow.
TEST_F(GFXDeviceVertexSetupTest, TheRingAppendsAndWrapsAndAMeshWithoutRangeDrawsNothing)
{
    const std::vector<SkinnedVertex> aHundred(100, {{1, 0, 0}, {1, 0, 0}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {}});
    const std::vector<SkinnedVertex> aForty(40, {{1, 0, 0}, {1, 0, 0}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {}});
    VB* pHundred = NewBuffer(VB::kFormatPNTWJ, aHundred);
    VB* pForty = NewBuffer(VB::kFormatPNTWJ, aForty);
    UseJoints({&mMove});
    ASSERT_TRUE(pDevice->CheckSkinningBuffer(150));
    struct Step
    {
        VB* pSource;
        // The first number is forced into the device before the step; the other two are expected
        // in it afterwards.
        uint32 iNextFreeBefore, iStart, iNextFree;
    };
    const Step aSteps[] = {
        {pHundred, 60, 0, 100},  // 60 + 100 does not fit 150: start again at 0
        {pForty, 100, 100, 140}, // appended
        {pForty, 140, 0, 40},    // 140 + 40 wraps
        {pHundred, 0, 0, 100},
    };
    // SetupVPUConfig is not run here, so the flag is set by hand. It makes the stream setup bind
    // the ring instead of the source buffer.
    pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning] = true;
    for (const Step& o : aSteps)
    {
        // Forcing the next free vertex makes each row independent of where the row before it
        // ended.
        pDevice->oSkinningBuffer.iNextFree = o.iNextFreeBefore;
        pDevice->pVertexSource = o.pSource;
        ASSERT_TRUE(pDevice->SetupVPU_SkinningC());
        EXPECT_EQ(o.iStart, pDevice->oSkinningBuffer.iRangeStart) << o.iNextFreeBefore;
        EXPECT_EQ(o.iNextFree, pDevice->oSkinningBuffer.iNextFree) << o.iNextFreeBefore;
        EXPECT_EQ(150u, pDevice->oSkinningBuffer.pBuffer->GetVertexCount());
        ASSERT_TRUE(pDevice->SetupVPU_Streams());
        const VB* pRing = pDevice->oSkinningBuffer.pBuffer;
        // The range start goes into the offset, while the data pointer stays at the ring's first
        // byte. For the second step the offset is 100 strides plus the position's own offset.
        EXPECT_EQ(o.iStart * pRing->GetStride() + (uint32)pRing->GetComponentOffset(VB::kComponentPosition),
                  pContext->aStreams[C::kStreamPosition].iOffset);
        EXPECT_EQ(pRing->GetVertexData(), pContext->aStreams[C::kStreamPosition].pData);
    }
    // A larger mesh grows the ring to exactly its size.
    const std::vector<SkinnedVertex> aMany(200, aHundred[0]);
    pDevice->pVertexSource = NewBuffer(VB::kFormatPNTWJ, aMany);
    ASSERT_TRUE(pDevice->SetupVPU_SkinningC());
    EXPECT_EQ(200u, pDevice->oSkinningBuffer.pBuffer->GetVertexCount());
    EXPECT_EQ(0u, pDevice->oSkinningBuffer.iRangeStart);

    // Without joints nothing is written and nothing is bound: the previous
    // mesh's range is not drawn in its place.
    UseJoints({});
    pDevice->pVertexSource = pForty;
    // From 0, a range wrongly taken for the forty vertices would show up as 40.
    pDevice->oSkinningBuffer.iNextFree = 0;
    // A mesh without joints is not an error: the call succeeds, and the stream setup then leaves
    // everything unbound.
    ASSERT_TRUE(pDevice->SetupVPU_SkinningC());
    EXPECT_EQ(0u, pDevice->oSkinningBuffer.iNextFree);
    ASSERT_TRUE(pDevice->SetupVPU_Streams());
    for (uint32 i = 0; i < C::kStreamCount; i++)
    {
        EXPECT_EQ(nullptr, pContext->aStreams[i].pData) << i;
        EXPECT_EQ(0u, pContext->aStreams[i].iBuffer) << i;
    }
    pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning] = false;
}

// Each row runs SetupVPU_FFP, which skins a flagged mesh into the ring and binds the streams. The
// test then compares which streams are bound, where they read from and whether vertex colours are
// on.
TEST_F(GFXDeviceVertexSetupTest, StreamsOfAPass)
{
    const std::vector<SkinnedVertex> aThree(3, {{1, 0, 0}, {1, 0, 0}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {}});
    VB* pTwoSets = NewBuffer(VB::kFormatPNCTT, aThree);
    VB* pSkinnedTwoSets = NewBuffer(VB::kFormatPNCTTWJ, aThree);
    VB* pColors = NewBuffer(VB::kFormatColor, aThree);
    // Two colours for a mesh of three vertices: binding them would let the draw read past the end
    // of the buffer.
    VB* pFewColors = NewBuffer(VB::kFormatColor, std::vector<SkinnedVertex>(2, aThree[0]));
    VB* pLightMapUVs = NewBuffer(VB::kFormatLightMapUV, aThree);
    GFXTexture* pLightMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pLightMap));
    aTextures.push_back(pLightMap);
    GFXMaterial* pPlain = NewMaterial();
    GFXMaterial* pVertexAlpha = NewMaterial();
    pVertexAlpha->SetUseVertexAlphaOpacity(true);
    GFXMaterial* pPreLitVertexAlpha = NewMaterial();
    pPreLitVertexAlpha->SetUseVertexAlphaOpacity(true);
    pPreLitVertexAlpha->SetPreLightingReceiver(true);
    GFXMaterial* pLightMapped = NewMaterial();
    pLightMapped->SetPreLightingReceiver(true);
    pLightMapped->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    UseJoints({&mMove});
    // Room for several skinned draws, so that later ones start past vertex 0.
    ASSERT_TRUE(pDevice->CheckSkinningBuffer(64));

    // One bit per stream index, so that the expected sets compare directly with the context's
    // stream masks.
    enum : uint32
    {
        P = 1 << C::kStreamPosition,
        N = 1 << C::kStreamNormal,
        K = 1 << C::kStreamColor,
        T0 = 1 << C::kStreamTexCoord0,
        T1 = 1 << C::kStreamTexCoord1,
        L = 1 << C::kStreamLightMapTexCoord,
    };
    struct Case
    {
        const char* pName;
        VB* pSource;
        VB* pColorSource;
        GFXMaterial* pMaterial;
        bool bLightMap, bAdditive;
        // iFromSource is the part of iBound that reads pSource itself. It is 0 for skinned rows,
        // whose vertices come from the ring and whose colours or light map coordinates come from
        // other buffers.
        uint32 iBound, iFromSource;
        bool bColors;
    };
    const Case aCases[] = {
        {"two sets, own colours", pTwoSets, pTwoSets, pPlain, false, false, P | N | T0 | T1 | K,
         P | N | T0 | T1 | K, true},
        {"a skinned mesh draws without its second set", pSkinnedTwoSets, nullptr, pPlain, false, false, P | N | T0, 0,
         false},
        {"skinned colours come from the colour source", pSkinnedTwoSets, pColors, pPlain, false, false,
         P | N | T0 | K, 0, true},
        {"vertex alpha without pre-lighting has no colours", pTwoSets, pColors, pVertexAlpha, false, false,
         P | N | T0 | T1, P | N | T0 | T1, false},
        {"vertex alpha of a pre-lit receiver", pTwoSets, pColors, pPreLitVertexAlpha, false, false,
         P | N | T0 | T1 | K, P | N | T0 | T1, true},
        {"additive passes have no colours", pTwoSets, pColors, pPlain, false, true, P | N | T0 | T1,
         P | N | T0 | T1, false},
        {"a colour source shorter than the mesh is not read", pTwoSets, pFewColors, pPlain, false, false,
         P | N | T0 | T1, P | N | T0 | T1, false},
        {"light map of a light-mapped receiver", pTwoSets, nullptr, pLightMapped, true, false, P | N | T0 | T1 | L,
         P | N | T0 | T1, false},
        {"a skinned mesh reads its light map from the first vertex", pSkinnedTwoSets, nullptr, pLightMapped, true,
         false, P | N | T0 | L, 0, false},
        {"no light map in an additive pass", pTwoSets, nullptr, pLightMapped, true, true, P | N | T0 | T1,
         P | N | T0 | T1, false},
        {"no light map for another material", pTwoSets, nullptr, pPlain, true, false, P | N | T0 | T1,
         P | N | T0 | T1, false},
    };
    for (const Case& o : aCases)
    {
        pDevice->pVertexSource = o.pSource;
        pDevice->pColorSource = o.pColorSource;
        pDevice->pMaterial = o.pMaterial;
        pDevice->pLightMapSource = o.bLightMap ? pLightMapUVs : nullptr;
        pDevice->pLightMap = o.bLightMap ? pLightMap : nullptr;
        pDevice->bAdditivePass = o.bAdditive;
        // The flags are set by hand from the source's format. With the program flag off, skinned
        // rows go through the ring.
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning] = o.pSource->HasComponent(VB::kComponentWeights);
        pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram] = false;
        ASSERT_TRUE(pDevice->SetupVPU_FFP()) << o.pName;
        uint32 iBound = 0, iClientMemory = 0;
        for (uint32 i = 0; i < C::kStreamCount; i++)
        {
            // A stream can read from client memory or from a hardware buffer, so either one counts
            // as bound.
            if (pContext->aStreams[i].pData || pContext->aStreams[i].iBuffer) iBound |= 1u << i;
            if (pContext->aStreams[i].pData) iClientMemory |= 1u << i;
        }
        EXPECT_EQ(o.iBound, iBound) << o.pName;
        EXPECT_EQ(o.iFromSource, (uint32)pContext->iStreamMask1) << o.pName;
        EXPECT_EQ(iClientMemory, (uint32)pContext->iStreamMask0) << o.pName;
        EXPECT_EQ(o.bColors, pDevice->aPerDrawFlags[GFXDevice::kPerDrawVertexColors]) << o.pName;
        EXPECT_EQ(o.bColors, pContext->oRequested.bColorMaterial != 0) << o.pName;
        if (o.iBound & K)
        {
            // The offset is the component's own, for skinned rows too. The colour source runs
            // parallel to the mesh from its vertex 0, so the ring's range start must not be added.
            EXPECT_EQ((uint32)o.pColorSource->GetComponentOffset(VB::kComponentColor),
                      pContext->aStreams[C::kStreamColor].iOffset)
                << o.pName;
            EXPECT_EQ(o.pColorSource->GetStride(), pContext->aStreams[C::kStreamColor].iStride) << o.pName;
        }
        if (o.iBound & L)
        {
            const C::Stream& oStream = pContext->aStreams[C::kStreamLightMapTexCoord];
            EXPECT_EQ(pLightMapUVs->GetHardwareBuffer(), oStream.iBuffer);
            if (!oStream.iBuffer)
            {
                EXPECT_EQ(pLightMapUVs->GetVertexData(), oStream.pData);
            }
            EXPECT_EQ(pLightMapUVs->GetStride(), oStream.iStride);
            // By the skinned light map row, earlier rows have already used part of the ring. An
            // offset shifted by the range start would therefore differ from this one.
            EXPECT_EQ((uint32)pLightMapUVs->GetComponentOffset(VB::kComponentTexCoord0), oStream.iOffset) << o.pName;
        }
    }
    pDevice->bAdditivePass = false;
    pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning] = false;

    // Without a vertex source nothing is bound and colour material is off.
    pDevice->pVertexSource = nullptr;
    // Requested on first, so that the 0 below shows the stream setup turned it off.
    pContext->RequestState(C::kColorMaterial, true);
    ASSERT_TRUE(pDevice->SetupVPU_Streams());
    EXPECT_EQ(0u, pContext->oRequested.bColorMaterial);
    EXPECT_EQ(nullptr, pContext->aStreams[C::kStreamPosition].pData);
}

TEST_F(GFXDeviceVertexSetupTest, ASkinnedStripBendsWhereItsSecondJointTurns)
{
    // A strip along x from -0.8 to 0.8, half a unit high; its right end
    // belongs to joint 1, turned 90 degrees about the origin, so that end
    // stands up along y instead of lying along x.
    auto Vertex = [](float x, float y, uint8 iJoint) {
        // All the weight is on one joint, so each vertex moves rigidly with it.
        return SkinnedVertex{{x, y, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 0}, {iJoint, 0, 0, 0}, {}};
    };
    // Top and bottom vertices alternate along the strip. Joint 1 takes the last two to (-0.25,
    // 0.8) and (0.25, 0.8).
    const std::vector<SkinnedVertex> a = {Vertex(-0.8f, 0.25f, 0), Vertex(-0.8f, -0.25f, 0), Vertex(0, 0.25f, 0),
                                          Vertex(0, -0.25f, 0),     Vertex(0.8f, 0.25f, 1),  Vertex(0.8f, -0.25f, 1)};
    const Matrix44 mStill;
    UseJoints({&mStill, &mTurn});
    pDevice->pVertexSource = NewBuffer(VB::kFormatPNTWJ, a);
    GFXMaterial* pMaterial = NewMaterial();
    // 0xC8 is 200, the red value the probes look for. Ambient is zero and the test adds no light,
    // so the emissive colour is all that shows.
    pMaterial->cEmissive = GFXColor(0xC8C8C8FFu);
    pMaterial->cAmbient = GFXColor(0u);
    // The bend reverses the winding of the triangle made of vertices 2, 3 and 4 while the others
    // keep theirs, so both sides have to be drawn.
    pMaterial->SetDoubleSided(true);
    pDevice->pMaterial = pMaterial;
    pDevice->cEmissiveOverride = pDevice->cAmbientOverride = GFXColor(0u);
    pDevice->cDiffuseOverride = pDevice->cSpecularOverride = GFXColor(0u);
    pDevice->ePrimitiveType = 1;

    struct Probe
    {
        int x, y;
        bool bCovered;
    };
    // The 64 pixels span -1 to 1, so pixel 16 is near -0.48, 48 near 0.52 and 51 near 0.61. The
    // last probe is near y = 0.89, above the strip's end at 0.8.
    const Probe aProbes[] = {
        {16, 32, true},  // the still half
        {32, 51, true},  // the turned half, standing up
        {48, 32, false}, // where the turned half would lie unbent
        {48, 48, false},
        {32, 60, false},
    };
    auto DrawAndProbe = [&](const char* pWhat, bool bExpectAnything) {
        pContext->SetViewport(0, 0, 64, 64);
        // Clearing before each draw keeps pixels of the first strip from being taken for output of
        // the second draw.
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
        ASSERT_TRUE(pDevice->SetupRS());
        // This has to come before the draw, because it writes the skinned range and binds the
        // streams that DrawPrimitives reads.
        ASSERT_TRUE(pDevice->SetupVPU());
        pDevice->DrawPrimitives();
        for (const Probe& o : aProbes)
        {
            unsigned char c[4];
            QelTest::OffscreenGL::ReadPixel(o.x, o.y, c);
            // 150 lies between the cleared 0 and the expected 200; the exact shade is checked
            // separately below.
            const bool bCovered = c[0] > 150;
            EXPECT_EQ(o.bCovered && bExpectAnything, bCovered) << pWhat << " at " << o.x << ", " << o.y << ": "
                                                               << (int)c[0];
            if (bCovered)
            {
                EXPECT_NEAR(200, c[0], 2) << pWhat;
            }
        }
    };
    DrawAndProbe("bent strip", true);
    // The test never sets this flag itself, so SetupVPU must have derived it from the mesh and its
    // joints.
    EXPECT_TRUE(pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning]);
    EXPECT_EQ(6u, pDevice->oSkinningBuffer.iNextFree);

    // The same mesh without joints writes no range: it draws nothing rather
    // than the strip skinned a moment ago.
    UseJoints({});
    DrawAndProbe("no joints", false);
}

// SetupVPUConfig decides how a pass will be drawn without skinning or binding anything the test
// looks at. The first table covers light maps, pre-lit colours and texture sets, the second the
// choice between processor and program.
TEST_F(GFXDeviceVertexSetupTest, TheVertexConfigurationOfAPass)
{
    const std::vector<SkinnedVertex> aThree(3, {{1, 0, 0}, {1, 0, 0}, {0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {}});
    VB* pSkinned = NewBuffer(VB::kFormatPNTTWJ, aThree);
    VB* pPlain = NewBuffer(VB::kFormatPNT, aThree);
    VB* pColors = NewBuffer(VB::kFormatColor, aThree);
    GFXTexture* pLightMap = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pLightMap));
    aTextures.push_back(pLightMap);
    GFXMaterial* pLightMapped = NewMaterial();
    pLightMapped->SetPreLightingReceiver(true);
    pLightMapped->SetPreLightingType(GFXMaterial::kPreLightingTypeLightMap);
    GFXMaterial* pVertexLit = NewMaterial();
    pVertexLit->SetPreLightingReceiver(true);
    pDevice->cSpecularOverride = GFXColor(0u);
    const uint32 iUnits = pDevice->iMaxTextureUnits;

    struct Case
    {
        const char* pName;
        VB* pSource;
        GFXMaterial* pMaterial;
        bool bAdditive, bPrograms;
        uint32 iJoints, iConstants, iUnits;
        // Expected.
        bool bSkinning, bByProgram, bLightMap, bPreLitVertexColors, bSecondSet;
    };
    // A light map needs a second texture unit. Pre-lit vertex colours go to a receiver that is not
    // light-mapped. An additive pass drops both but still skins.
    const Case aCases[] = {
        {"skinned on the processor", pSkinned, pVertexLit, false, false, 10, 0, 8, true, false, false, true, true},
        {"light map with two units", pPlain, pLightMapped, false, false, 0, 0, 2, false, false, true, false, false},
        {"no light map on one unit", pPlain, pLightMapped, false, false, 0, 0, 1, false, false, false, false, false},
        {"no light map in an additive pass", pPlain, pLightMapped, true, false, 0, 0, 8, false, false, false, false,
         false},
        {"additive passes have no pre-lit colours", pSkinned, pVertexLit, true, false, 10, 0, 8, true, false, false,
         false, true},
    };
    // The vector is never resized, so the element addresses handed to the device stay valid.
    std::vector<Matrix44> aJoints(64);
    for (const Case& o : aCases)
    {
        pDevice->pVertexSource = o.pSource;
        pDevice->pColorSource = pColors;
        pDevice->pMaterial = o.pMaterial;
        pDevice->pLightMapSource = pPlain;
        pDevice->pLightMap = pLightMap;
        pDevice->bAdditivePass = o.bAdditive;
        pDevice->iMaxTextureUnits = o.iUnits;
        pDevice->aSkinningMatrices.RemoveAll(false);
        for (uint32 i = 0; i < o.iJoints; i++) pDevice->aSkinningMatrices.Add(&aJoints[i]);
        ASSERT_TRUE(pDevice->SetupVPUConfig()) << o.pName;
        EXPECT_EQ(o.bSkinning, pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinning]) << o.pName;
        EXPECT_EQ(o.bByProgram, pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram]) << o.pName;
        EXPECT_EQ(0, pDevice->oVPUConfig.iSkinInfluences) << o.pName;
        EXPECT_EQ(o.bLightMap, pDevice->oVPUConfig.bLightMap != 0) << o.pName;
        EXPECT_EQ(o.bPreLitVertexColors, pDevice->oVPUConfig.bPreLitVertexColors != 0) << o.pName;
        EXPECT_EQ(o.bSecondSet, pDevice->oVPUConfig.bSecondTexCoords != 0) << o.pName;
    }
    pDevice->iMaxTextureUnits = iUnits;
    pDevice->bAdditivePass = false;

    // Skinning goes to a program only when programs are on, allowed, and the
    // joints fit the constants.
    struct Decision
    {
        bool bPrograms, bSoftware;
        uint32 iJoints, iConstants;
        bool bByProgram;
    };
    // The rows agree with 33 constants plus 3 for each joint: 10 joints need 63, so 62 is one too
    // few, and 64 joints need 225. With 65 joints even 1000 constants do not help, because 64 is
    // the limit.
    const Decision aDecisions[] = {
        {true, false, 10, 63, true},   {true, false, 10, 62, false}, {true, true, 10, 100, false},
        {false, false, 10, 100, false}, {true, false, 64, 225, true}, {true, false, 65, 1000, false},
    };
    const bool bSoftware = pDevice->bSoftwareSkinning;
    const uint32 iConstants = pDevice->iMaxVertexProgramConstants;
    pDevice->pVertexSource = pSkinned;
    for (const Decision& o : aDecisions)
    {
        pDevice->bUseVertexPrograms = o.bPrograms;
        pDevice->bSoftwareSkinning = o.bSoftware;
        pDevice->iMaxVertexProgramConstants = o.iConstants;
        pDevice->aSkinningMatrices.RemoveAll(false);
        // The row with 65 joints has one more than there are matrices, so it uses the first one
        // again; the number of entries is what counts here.
        for (uint32 i = 0; i < o.iJoints; i++) pDevice->aSkinningMatrices.Add(&aJoints[i < 64 ? i : 0]);
        ASSERT_TRUE(pDevice->SetupVPUConfig());
        EXPECT_EQ(o.bByProgram, pDevice->aPerDrawFlags[GFXDevice::kPerDrawSkinningByProgram])
            << o.iJoints << " joints, " << o.iConstants << " constants";
        // The influence count is filled in for program skinning and is 0 when the processor does
        // the work.
        EXPECT_EQ(o.bByProgram ? pSkinned->GetSkinningInfluences() : 0, pDevice->oVPUConfig.iSkinInfluences);
    }
    pDevice->bUseVertexPrograms = false;
    pDevice->bSoftwareSkinning = bSoftware;
    pDevice->iMaxVertexProgramConstants = iConstants;
}
