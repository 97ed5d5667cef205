// Particle, trail and ocean drawing on the OpenGL ES back end in the offscreen
// context: the vertices the device writes (corner order, colours, widths,
// texture coordinates, strips and batches) and the pixels it draws.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace Torvane
{
namespace EngineCore
{
// Fills a trail's ring directly: ages and breaks as a test needs them.
struct GFXPolygonTrailInstanceTestAccess
{
    // Only sets the live range and hands back the ring; it neither allocates nor clears segments.
    // pSegments must already exist, so Fill calls CreateSegmentList first, and the caller then
    // writes iCount slots starting at iOldest, modulo the capacity.
    static GFXPolygonTrailInstance::Segment* Ring(GFXPolygonTrailInstance& o, uint16 iCount, uint16 iOldest)
    {
        o.iCount = iCount;
        o.iOldest = iOldest;
        return o.pSegments;
    }
};
} // namespace EngineCore
} // namespace Torvane

using namespace Torvane::EngineCore;
using C = GFXDeviceContext;
using VB = GFXVertexBuffer;

namespace
{

// Base fixture for all the tests here. It puts the device in a state where world, camera and clip
// space coincide, so an expected vertex position can be written down by hand and a pixel worked
// out from the 64 by 64 viewport. Tests put a texture or vertex buffer they create into pTexture
// or pVB, and TearDown releases it.
class GFXDeviceParticlesTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        QelTest::OffscreenDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // lines below could use a device that was not made.
        if (HasFatalFailure()) return;
        // With identity matrices a position is already a clip coordinate: x = -1 is the left edge
        // of the viewport and x = 1 the right edge, 64 pixels apart.
        pDevice->mProjection.SetIdentity();
        pDevice->mView.SetIdentity();
        pDevice->mModel.SetIdentity();
        pDevice->mModelInverse.SetIdentity();
        // Billboard corners are built from these axes, which are fields separate from mView. They
        // are set by hand to agree with the identity view, so a camera-facing particle spreads
        // along X and Y.
        pDevice->vCameraXAxis = Vector3(1.0f, 0.0f, 0.0f);
        pDevice->vCameraYAxis = Vector3(0.0f, 1.0f, 0.0f);
        pDevice->vCameraZAxis = Vector3(0.0f, 0.0f, 1.0f);
        pContext->SetViewport(0, 0, 64, 64);
        // Gives every test a black frame to start from. The probe at (1, 1) in the textured
        // particle test relies on it as the untouched background.
        pContext->Clear(true, true, false, GFXColor(0x000000FFu), true, true, true, true);
    }
    void TearDown() override
    {
        // The sources hold references of their own to a bound buffer. Clearing them first means
        // that the Release below is not left waiting on the device, and it has to happen while the
        // base fixture still has the device.
        pDevice->SetVertexSource(nullptr);
        pDevice->SetColorSource(nullptr);
        if (pTexture) pTexture->Release();
        if (pVB) pVB->Release();
        QelTest::OffscreenDeviceTest::TearDown();
    }

    // Builds a particle with everything not passed in set to zero, velocity included. fSize is the
    // distance from the centre to an edge, not the full width: size 1 at the origin has corners at
    // -1 and 1. An angle of 16384 is a quarter turn, so 65536 would be a whole one.
    static GFXParticle Particle(const Vector3& v, float fSize, GFXColor c, uint16 iAngle = 0)
    {
        GFXParticle o = {};
        o.oPosition = v;
        o.fSize = fSize;
        o.oColor = c;
        o.iAngle = iAngle;
        return o;
    }

    // The vertices of the buffer's current range: position, colour bytes
    // and texture coordinates.
    struct Vertex
    {
        Vector3 v;
        uint8 aColor[4];
        float u, t;
    };
    // Reads back what the last batch or strip wrote, not the whole draw: iRangeStart moves on with
    // each batch. A missing buffer, an empty range or a failed lock gives an empty vector, so
    // callers assert the size before they index.
    static std::vector<Vertex> Range(const GFXDevice::DynamicBuffer& o)
    {
        std::vector<Vertex> a;
        VB* p = o.pBuffer;
        // The comparison also protects the unsigned subtraction below, which would wrap to a huge
        // count if iNextFree were behind iRangeStart.
        if (!p || o.iNextFree <= o.iRangeStart) return a;
        const uint32 n = o.iNextFree - o.iRangeStart;
        if (!p->Lock(VB::kLockModeRead, o.iRangeStart, n, VB::kLockOptionNone)) return a;
        for (uint32 i = 0; i < n; i++)
        {
            // The locked pointer stands at iRangeStart, not at the start of the buffer, so i
            // counts from the first vertex of the range.
            const uint8* q = p->GetLockedData() + i * p->GetStride();
            Vertex x;
            // Copies three floats at once, which relies on x, y and z lying next to each other in
            // Vector3. The offsets come from the buffer, so the test does not fix the order of the
            // components within a vertex.
            memcpy(&x.v.x, q + p->GetComponentOffset(VB::kComponentPosition), 12);
            memcpy(x.aColor, q + p->GetComponentOffset(VB::kComponentColor), 4);
            float aUV[2];
            memcpy(aUV, q + p->GetComponentOffset(VB::kComponentTexCoord0), 8);
            x.u = aUV[0];
            x.t = aUV[1];
            a.push_back(x);
        }
        p->Unlock();
        return a;
    }
    // Compares each component on its own with an absolute tolerance. A NaN in any component makes
    // its comparison false, so it is reported as not near.
    static bool Near(const Vector3& a, const Vector3& b, float e = 1e-5f)
    {
        return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e;
    }

    // Both pointers own one reference, taken when a test creates the object. They stay null in
    // tests that need neither.
    GFXTexture* pTexture = nullptr;
    VB* pVB = nullptr;
};

TEST_F(GFXDeviceParticlesTest, EightParticlesGiveFortyEightVerticesInCornerOrder)
{
    ASSERT_TRUE(pDevice->DrawParticlesBegin(nullptr, 1.0f, 100.0f));
    EXPECT_TRUE(pDevice->bInParticles);
    std::vector<GFXParticle> a;
    for (int i = 0; i < 8; i++)
        a.push_back(Particle(Vector3((float)i, 2.0f, -1.0f), 0.25f * (i + 1), GFXColor::FromBytes(255, 128, 0, 200)));
    // The device's counters run on across draws, so the tests compare the difference from a value
    // saved just before the draw and not an absolute number.
    const uint32 iCalls = pDevice->iDrawCalls;
    EXPECT_TRUE(pDevice->DrawParticles(a.data(), 8, nullptr, false, false, 0.5f, false, false, false, 0.0f));
    EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);
    const std::vector<Vertex> v = Range(pDevice->oParticleBuffer);
    ASSERT_EQ(48u, v.size());
    // Corners run anticlockwise from the lower left. The six vertices form the triangles 0, 1, 2
    // and 3, 0, 2, which share the diagonal from corner 0 to corner 2. Texture coordinates follow
    // the corner: sign -1 gives 0 and sign 1 gives 1, so vertex 3, the upper left corner, has (0,
    // 1).
    const float aCornerSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int aOrder[6] = {0, 1, 2, 3, 0, 2};
    const float aUV[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (int i = 0; i < 8; i++)
    {
        // Each particle has its own size, so a size taken from the wrong particle shows up.
        // Particle 3, for example, has s = 1 and spans x from 2 to 4 and y from 1 to 3.
        const float s = 0.25f * (i + 1);
        for (int k = 0; k < 6; k++)
        {
            const Vertex& x = v[i * 6 + k];
            const float* pSign = aCornerSigns[aOrder[k]];
            EXPECT_TRUE(Near(x.v, Vector3(i + pSign[0] * s, 2.0f + pSign[1] * s, -1.0f))) << i << " " << k;
            // Opacity 0.5 halves alpha 200.
            const uint8 aExpected[4] = {255, 128, 0, 100};
            EXPECT_EQ(0, memcmp(x.aColor, aExpected, 4)) << i << " " << k;
            EXPECT_EQ(aUV[k][0], x.u);
            EXPECT_EQ(aUV[k][1], x.t);
        }
    }

    // Full opacity keeps the colour; a quarter-turn angle turns both axes
    // about the camera's Z, facing-up particles lie in the world XZ plane.
    const struct
    {
        // All three cases pass the same quarter-turn angle, but only the second sets bRotate; the
        // others show that the angle is then ignored. Turning the corner (-1, -1) by 90 degrees
        // anticlockwise gives (1, -1). Facing up, the second axis is Z in place of Y, so the
        // corner becomes (-1, 0, -1).
        bool bFacingUp, bRotate;
        Vector3 oC0;
    } aCases[] = {
        {false, false, Vector3(-1.0f, -1.0f, 0.0f)},
        {false, true, Vector3(1.0f, -1.0f, 0.0f)},
        {true, false, Vector3(-1.0f, 0.0f, -1.0f)},
    };
    for (const auto& c : aCases)
    {
        const GFXParticle o = Particle(Vector3(0.0f, 0.0f, 0.0f), 1.0f, GFXColor::FromBytes(255, 128, 0, 200), 16384);
        pDevice->DrawParticles(&o, 1, nullptr, true, false, 1.0f, c.bFacingUp, c.bRotate, false, 0.0f);
        const std::vector<Vertex> w = Range(pDevice->oParticleBuffer);
        ASSERT_EQ(6u, w.size());
        EXPECT_TRUE(Near(w[0].v, c.oC0, 1e-3f)) << c.bFacingUp << c.bRotate << " " << w[0].v.x << " " << w[0].v.y
                                                << " " << w[0].v.z;
        EXPECT_EQ(200, w[0].aColor[3]);
    }
    EXPECT_TRUE(pDevice->DrawParticlesEnd());
    EXPECT_FALSE(pDevice->bInParticles);
    // Soft particles need programs, which this back end lacks.
    EXPECT_FALSE(pDevice->DrawParticlesBegin(pDevice->pDummyTexture, 1.0f, 100.0f));
}

// On a device with quads each particle is four vertices; a velocity-oriented
// one that does not rotate is stretched along its velocity: b along it, a
// across it in the billboard plane (camera Z cross the velocity).
TEST_F(GFXDeviceParticlesTest, TheFourVertexLayoutOrientsParticlesAlongTheirVelocity)
{
    // The ring has to go when bQuads changes, so that Begin builds one for the four-vertex layout
    // instead of reusing one laid out for six vertices per particle.
    pDevice->bQuads = true;
    pDevice->DestroyParticleBuffer();
    ASSERT_TRUE(pDevice->DrawParticlesBegin(nullptr, 1.0f, 100.0f));
    const Vector3 P(1.0f, 2.0f, 0.0f);
    const struct
    {
        // Corners come in the order -a-b, -a+b, a+b, a-b. For velocity (-2, 0, 0), b is (-1, 0, 0)
        // and a = Z cross b is (0, -1, 0), so corner 0 is P + (1, 1, 0). The speeds 2 and 0.5 both
        // give corners one unit out, so only the direction counts. With no velocity there is no
        // direction: the four vertices are still written, but all at P.
        const char* pWhat;
        bool bRotate, bVelocityOriented;
        Vector3 oVelocity;
        Vector3 aCorners[4];
    } aCases[] = {
        {"camera facing", false, false, Vector3(0, 3, 0), {P + Vector3(-1, -1, 0), P + Vector3(1, -1, 0),
                                                           P + Vector3(1, 1, 0), P + Vector3(-1, 1, 0)}},
        {"along -x", false, true, Vector3(-2, 0, 0), {P + Vector3(1, 1, 0), P + Vector3(-1, 1, 0),
                                                      P + Vector3(-1, -1, 0), P + Vector3(1, -1, 0)}},
        {"along +y", false, true, Vector3(0, 0.5f, 0), {P + Vector3(1, -1, 0), P + Vector3(1, 1, 0),
                                                        P + Vector3(-1, 1, 0), P + Vector3(-1, -1, 0)}},
        {"a rotating one is built as a camera-facing one", true, true, Vector3(5, 0, 0),
         {P + Vector3(-1, -1, 0), P + Vector3(1, -1, 0), P + Vector3(1, 1, 0), P + Vector3(-1, 1, 0)}},
        {"no motion is no quad", false, true, Vector3(0, 0, 0), {P, P, P, P}},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        GFXParticle o = Particle(P, 1.0f, GFXColor(0xFFFFFFFFu), 0);
        o.oVelocity = c.oVelocity;
        pDevice->DrawParticles(&o, 1, nullptr, false, false, 1.0f, false, c.bRotate, c.bVelocityOriented, 0.0f);
        EXPECT_EQ(5u, pDevice->ePrimitiveType) << "quads";
        const std::vector<Vertex> w = Range(pDevice->oParticleBuffer);
        ASSERT_EQ(4u, w.size());
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(Near(w[k].v, c.aCorners[k], 1e-5f))
                << k << ": " << w[k].v.x << " " << w[k].v.y << " " << w[k].v.z;
    }
    pDevice->DrawParticlesEnd();
    // Same order of care as at the start: the four-vertex ring is dropped before the flag goes
    // back, so no later draw finds a ring that disagrees with bQuads.
    pDevice->DestroyParticleBuffer();
    pDevice->bQuads = false;
}

// The first batch takes 682 particles, or 4092 vertices, and the second the remaining 318, or
// 1908; together these are the 6000 vertices counted below.
TEST_F(GFXDeviceParticlesTest, ParticlesBeyondOneRingAreDrawnInFurtherBatches)
{
    ASSERT_TRUE(pDevice->DrawParticlesBegin(nullptr, 1.0f, 100.0f));
    std::vector<GFXParticle> a(1000, Particle(Vector3(), 0.1f, GFXColor(0xFFFFFFFFu)));
    // The x position is the particle's index, so a vertex read back tells which particle it
    // belongs to.
    for (uint32 i = 0; i < 1000; i++) a[i].oPosition.x = (float)i;
    const uint32 iCalls = pDevice->iDrawCalls, iVertices = pDevice->iVertices;
    pDevice->DrawParticles(a.data(), 1000, nullptr, false, false, 1.0f, false, false, false, 0.0f);
    EXPECT_EQ(iCalls + 2, pDevice->iDrawCalls);
    EXPECT_EQ(iVertices + 6000, pDevice->iVertices);
    // The second batch holds particles 682 to 999 from the ring's start.
    const std::vector<Vertex> v = Range(pDevice->oParticleBuffer);
    ASSERT_EQ(6u * 318u, v.size());
    EXPECT_EQ(0u, pDevice->oParticleBuffer.iRangeStart);
    // The first vertex of a particle is its lower left corner and the last one its upper right, so
    // 0.1, the particle size, is added to one and taken from the other to get back to the centre.
    EXPECT_NEAR(682.0f, v[0].v.x + 0.1f, 1e-3f);
    EXPECT_NEAR(999.0f, v.back().v.x - 0.1f, 1e-3f);
    // Nothing and null draw nothing.
    pDevice->DrawParticles(a.data(), 0, nullptr, false, false, 1.0f, false, false, false, 0.0f);
    pDevice->DrawParticles(nullptr, 5, nullptr, false, false, 1.0f, false, false, false, 0.0f);
    EXPECT_EQ(iCalls + 2, pDevice->iDrawCalls);
    pDevice->DrawParticlesEnd();
}

// Between Begin and End the ring is a draw input like any other: it holds a
// reference, so a device reset in between (a lost context, a render-target
// switch) releases only that one and never the ring the device keeps.
TEST_F(GFXDeviceParticlesTest, TheRingIsADrawInputWithItsOwnReference)
{
    GFXDevice& d = *pDevice;
    struct Case
    {
        const char* pName;
        std::function<bool()> fBegin;
        std::function<bool()> fEnd;
        // A reference and not a copy: the table is built before Begin runs, and pBuffer has to be
        // read afterwards, when the ring exists.
        GFXDevice::DynamicBuffer& oRing;
    };
    const Case aCases[] = {
        {"particles", [&] { return d.DrawParticlesBegin(nullptr, 1.0f, 100.0f); }, [&] { return d.DrawParticlesEnd(); },
         d.oParticleBuffer},
        {"trails", [&] { return d.DrawTrailBegin(); }, [&] { return d.DrawTrailEnd(); }, d.oTrailBuffer},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        ASSERT_TRUE(o.fBegin());
        // A plain pointer that takes no reference, so the counts checked below are the device's
        // alone.
        VB* pRing = o.oRing.pBuffer;
        ASSERT_NE(nullptr, pRing);
        EXPECT_EQ(pRing, d.pVertexSource);
        EXPECT_EQ(3, pRing->GetRefCount()) << "the device's own, the vertex and the colour source";
        // Reset drops the vertex and colour source references, taking the count from 3 to 1. End
        // then runs with the sources already gone and must not release a second time, or the ring
        // the device keeps would be destroyed; the count of 1 after it checks that.
        ASSERT_TRUE(d.Reset());
        EXPECT_EQ(1, pRing->GetRefCount());
        EXPECT_TRUE(o.fEnd());
        EXPECT_EQ(pRing, o.oRing.pBuffer);
        EXPECT_EQ(1, pRing->GetRefCount());
    }
}

TEST_F(GFXDeviceParticlesTest, ATexturedParticleShowsEachTexelInItsCorner)
{
    // Rows from the bottom: red, green / blue, white.
    const uint8 aTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
    ASSERT_TRUE(pTexture->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 2, 2, aTexels, 1, GFXColor()));
    if (!pTexture->iHandle) GTEST_SKIP() << "the back end made no texture";
    ASSERT_TRUE(pDevice->DrawParticlesBegin(nullptr, 1.0f, 100.0f));
    // Size 0.8 covers clip coordinates -0.8 to 0.8, which is pixel 6.4 to 57.6 in each direction.
    // The probes at 8 and 55 therefore lie just inside the corners, each deep within one texel,
    // while (1, 1) lies outside the particle.
    const GFXParticle o = Particle(Vector3(0.0f, 0.0f, 0.0f), 0.8f, GFXColor(0xFFFFFFFFu));
    pDevice->DrawParticles(&o, 1, pTexture, false, false, 1.0f, false, false, false, 0.0f);
    pDevice->DrawParticlesEnd();
    const struct
    {
        int x, y;
        uint8 r, g, b;
    } aProbes[] = {{8, 8, 255, 0, 0}, {55, 8, 0, 255, 0}, {8, 55, 0, 0, 255}, {55, 55, 255, 255, 255}, {1, 1, 0, 0, 0}};
    for (const auto& p : aProbes)
    {
        unsigned char a[4];
        QelTest::OffscreenGL::ReadPixel(p.x, p.y, a);
        EXPECT_NEAR(p.r, a[0], 8) << p.x << "," << p.y;
        EXPECT_NEAR(p.g, a[1], 8) << p.x << "," << p.y;
        EXPECT_NEAR(p.b, a[2], 8) << p.x << "," << p.y;
    }
}

// Adds a trail to the device fixture: pTrail holds the settings (life time, colours, capacity) and
// oInstance the ring of segments drawn with them. Tests change pTrail or the ages, call Fill, draw
// between DrawTrailBegin and DrawTrailEnd and read the vertices with Range.
class GFXDeviceTrailTest : public GFXDeviceParticlesTest
{
protected:
    void SetUp() override
    {
        GFXDeviceParticlesTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GFXPolygonTrail::Create(&pTrail));
        pTrail->fLifeTime = 2.0f;
        // The middle colour's place in the life, in 255ths: 127 / 255 is about 0.498, a little
        // before half, while 255 puts it at the very end.
        pTrail->iMiddleTime = 127;
        pTrail->oStartColor = GFXColor::FromBytes(255, 0, 0, 255);
        pTrail->oMiddleColor = GFXColor::FromBytes(0, 255, 0, 255);
        pTrail->oEndColor = GFXColor::FromBytes(0, 0, 255, 255);
    }
    void TearDown() override
    {
        // oInstance is a member and is destroyed only after TearDown, so it must let go of the
        // trail before the trail is released.
        oInstance.SetPolygonTrail(nullptr);
        if (pTrail) pTrail->Release();
        GFXDeviceParticlesTest::TearDown();
    }
    // A ring of the capacity whose live segments, oldest first, have these
    // ages; segment i spans (i, 0, 0) to (i, 1, 0).
    GFXPolygonTrailInstance::Segment* Fill(uint16 iCapacity, const std::vector<float>& aAges, uint16 iOldest = 0)
    {
        // The capacity has to be in place before CreateSegmentList makes the ring, because the
        // loop below indexes slots up to iCapacity - 1. There must be no more ages than the
        // capacity, or the modulo would wrap and overwrite the oldest segments. Use the pointer
        // returned by the latest call, not one from an earlier Fill.
        pTrail->iMaxCount = iCapacity;
        oInstance.SetPolygonTrail(pTrail);
        EXPECT_TRUE(oInstance.CreateSegmentList());
        GFXPolygonTrailInstance::Segment* p =
            GFXPolygonTrailInstanceTestAccess::Ring(oInstance, (uint16)aAges.size(), iOldest);
        for (size_t i = 0; i < aAges.size(); i++)
        {
            // With capacity 8 and iOldest 6, four ages land in slots 6, 7, 0 and 1. The x position
            // follows the age's index i, not the slot.
            GFXPolygonTrailInstance::Segment& s = p[(iOldest + i) % iCapacity];
            s.iBreak = 0;
            s.fAge = aAges[i];
            s.oAnchor0 = Vector3((float)i, 0.0f, 0.0f);
            s.oAnchor1 = Vector3((float)i, 1.0f, 0.0f);
        }
        return p;
    }

    GFXPolygonTrail* pTrail = nullptr;
    GFXPolygonTrailInstance oInstance;
};

// The ribbon narrows towards the middle of each segment by age over life time: a segment of age 1
// with life time 2 has lost half its span, so its ends move from y = 0 and 1 to 0.25 and 0.75.
TEST_F(GFXDeviceTrailTest, AgeShrinksTheRibbonAndRunsItsColours)
{
    ASSERT_TRUE(pDevice->DrawTrailBegin());
    EXPECT_TRUE(pDevice->bInTrail);
    Fill(8, {2.0f, 1.0f, 0.0f});
    EXPECT_TRUE(pDevice->DrawTrail(&oInstance, 1.0f));
    std::vector<Vertex> v = Range(pDevice->oTrailBuffer);
    ASSERT_EQ(6u, v.size());
    // Oldest: both at the middle; half-aged: half the span; newest: the anchors.
    const float aY[6] = {0.5f, 0.5f, 0.25f, 0.75f, 0.0f, 1.0f};
    // Each segment gives two vertices, anchor 0 with u = 0 and anchor 1 with u = 1, so i / 2 is
    // the segment. Without wrapping, V is the segment's index over the live count: 0, 1/3 and 2/3
    // here, which does not reach 1.
    for (int i = 0; i < 6; i++)
    {
        EXPECT_TRUE(Near(v[i].v, Vector3((float)(i / 2), aY[i], 0.0f))) << i;
        EXPECT_EQ(i % 2 == 0 ? 0.0f : 1.0f, v[i].u);
        EXPECT_FLOAT_EQ((float)(i / 2) / 3.0f, v[i].t) << i;
    }

    // The colour ramp, before and after the opacity.
    const struct
    {
        // The first number is age over life time. The bytes are not the exact halves one might
        // expect: at 0.25 red and green are 126 each and alpha is their sum, 252, because each
        // weighted part loses a little before the two are added. The exact comparison below holds
        // the ramp to that.
        float v;
        uint8 aColor[4];
    } aRamp[] = {{0.0f, {255, 0, 0, 255}},
                 {0.25f, {126, 126, 0, 252}},
                 {0.75f, {0, 127, 127, 254}},
                 {1.0f, {0, 0, 253, 253}}};
    for (float fOpacity : {1.0f, 0.5f})
    {
        std::vector<float> aAges;
        // Times 2 turns the fraction back into an age, as the life time is 2. The ages rise along
        // the ring, the reverse of a real trail, which does no harm as the colour depends on each
        // segment's own age.
        for (const auto& r : aRamp) aAges.push_back(r.v * 2.0f);
        Fill(8, aAges);
        pDevice->DrawTrail(&oInstance, fOpacity);
        v = Range(pDevice->oTrailBuffer);
        ASSERT_EQ(8u, v.size());
        for (int i = 0; i < 4; i++)
        {
            uint8 aExpected[4];
            memcpy(aExpected, aRamp[i].aColor, 4);
            // Opacity scales alpha alone; red, green and blue stay as the ramp gives them. The
            // expected byte goes through GFXColor's own conversions, so a product such as 255 *
            // 0.5 = 127.5 is rounded by the same rules on both sides.
            aExpected[3] = GFXColor::FloatToByte(GFXColor::ToFloat(aExpected[3]) * fOpacity);
            EXPECT_EQ(0, memcmp(aExpected, v[2 * i].aColor, 4))
                << aRamp[i].v << ": " << (int)v[2 * i].aColor[0] << " " << (int)v[2 * i].aColor[1] << " "
                << (int)v[2 * i].aColor[2] << " " << (int)v[2 * i].aColor[3];
        }
    }
    EXPECT_TRUE(pDevice->DrawTrailEnd());
    EXPECT_FALSE(pDevice->bInTrail);
}

// At the end of a segment's life (its age at the life time, or any age when
// the life time is 0) the colour is a number: the middle colour when the
// middle is the end, the end colour otherwise; never the white a 0 / 0 gave.
TEST_F(GFXDeviceTrailTest, SegmentsAtTheEndOfTheirLifeKeepTheirColour)
{
    const GFXColor cMiddle = GFXColor::FromBytes(0, 255, 0, 255);
    const GFXColor cBlack = GFXColor::FromBytes(0, 0, 0, 0);
    const struct
    {
        // A middle time of 255 leaves no span between the middle and the end, and a life time of 0
        // leaves no span at all; either could divide by zero. The rows with black and zero alpha
        // matter because a white fallback would stand out there. The last row expects 253, the
        // same value the ramp reaches at its end.
        float fLifeTime;
        uint8 iMiddleTime;
        GFXColor cMiddle, cEnd;
        std::vector<float> aAges;
        uint8 aExpected[4];
    } aCases[] = {
        {2.0f, 255, cMiddle, cBlack, {2.0f, 2.0f}, {0, 255, 0, 255}},
        {0.0f, 255, cMiddle, cBlack, {0.0f, 1.0f}, {0, 255, 0, 255}},
        {2.0f, 255, cBlack, cBlack, {2.0f, 2.0f}, {0, 0, 0, 0}},
        {0.0f, 127, cBlack, cBlack, {0.0f, 1.0f}, {0, 0, 0, 0}},
        {0.0f, 127, cMiddle, GFXColor::FromBytes(0, 0, 255, 255), {0.0f, 3.0f}, {0, 0, 253, 253}},
    };
    ASSERT_TRUE(pDevice->DrawTrailBegin());
    for (const auto& o : aCases)
    {
        pTrail->fLifeTime = o.fLifeTime;
        pTrail->iMiddleTime = o.iMiddleTime;
        pTrail->oMiddleColor = o.cMiddle;
        pTrail->oEndColor = o.cEnd;
        Fill(8, o.aAges);
        pDevice->DrawTrail(&oInstance, 1.0f);
        const std::vector<Vertex> v = Range(pDevice->oTrailBuffer);
        ASSERT_EQ(4u, v.size());
        for (const Vertex& x : v)
            EXPECT_EQ(0, memcmp(o.aExpected, x.aColor, 4))
                << o.fLifeTime << " " << (int)o.iMiddleTime << ": " << (int)x.aColor[0] << " " << (int)x.aColor[1]
                << " " << (int)x.aColor[2] << " " << (int)x.aColor[3];
    }
    EXPECT_TRUE(pDevice->DrawTrailEnd());
}

// Covers where a strip starts and ends: at a break, at the end of the ring and for a trail too
// short to draw.
TEST_F(GFXDeviceTrailTest, BreaksSplitTheStripAndWrappingBridgesTheRing)
{
    ASSERT_TRUE(pDevice->DrawTrailBegin());
    GFXPolygonTrailInstance::Segment* p = Fill(8, {0.4f, 0.3f, 0.2f, 0.1f});
    // The break belongs to the last segment of a strip: segments 0 and 1 form the first strip, 2
    // and 3 the second. That makes two draw calls of four vertices each.
    p[1].iBreak = 1;
    uint32 iCalls = pDevice->iDrawCalls, iVertices = pDevice->iVertices;
    pDevice->DrawTrail(&oInstance, 1.0f);
    EXPECT_EQ(iCalls + 2, pDevice->iDrawCalls);
    EXPECT_EQ(iVertices + 8, pDevice->iVertices);
    // The last strip is the range left drawn.
    EXPECT_EQ(4u, pDevice->oTrailBuffer.iNextFree - pDevice->oTrailBuffer.iRangeStart);

    // A live range across the ring's end (slots 6, 7, 0, 1) with wrapping:
    // V is the slot over the capacity, and slot 0 again with V = 1 bridges.
    pTrail->SetUseTextureWrapping(true);
    Fill(8, {0.4f, 0.3f, 0.2f, 0.1f}, 6);
    pDevice->DrawTrail(&oInstance, 1.0f);
    const std::vector<Vertex> v = Range(pDevice->oTrailBuffer);
    ASSERT_EQ(10u, v.size());
    const float aV[5] = {6.0f / 8.0f, 7.0f / 8.0f, 1.0f, 0.0f, 1.0f / 8.0f};
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(aV[i], v[2 * i].t) << i;
    // Slot 0 appears twice in the same place, first with V = 1 to finish the texture and then with
    // V = 0 to start it again. Without the doubled pair V would run back from 7/8 to 0 across one
    // visible piece of ribbon. It is also why four segments give ten vertices.
    EXPECT_TRUE(Near(v[4].v, v[6].v));

    // One segment draws nothing.
    Fill(8, {0.1f});
    iCalls = pDevice->iDrawCalls;
    pDevice->DrawTrail(&oInstance, 1.0f);
    EXPECT_EQ(iCalls, pDevice->iDrawCalls);
    pDevice->DrawTrailEnd();
}

// Gives the device more segments and more breaks than it accepts in one trail, and checks that it
// cuts the work down to its limits and still draws.
TEST_F(GFXDeviceTrailTest, LongTrailsAndManyBreaksAreBounded)
{
    ASSERT_TRUE(pDevice->DrawTrailBegin());
    std::vector<float> aAges(1100, 0.5f);
    GFXPolygonTrailInstance::Segment* p = Fill(1200, aAges);
    uint32 iCalls = pDevice->iDrawCalls, iVertices = pDevice->iVertices;
    pDevice->DrawTrail(&oInstance, 1.0f);
    EXPECT_EQ(iCalls + 1, pDevice->iDrawCalls);
    EXPECT_EQ(iVertices + 2 * GFXDevice::kMaxTrailSegments, pDevice->iVertices);
    // The newest segments are the ones drawn.
    const std::vector<Vertex> v = Range(pDevice->oTrailBuffer);
    ASSERT_EQ(2u * GFXDevice::kMaxTrailSegments, v.size());
    // x is the segment's index, so 1099 at the end shows that the surplus was dropped from the
    // oldest side.
    EXPECT_EQ(1099.0f, v.back().v.x);

    // Every other segment a break: the first 256 end strips, the rest are
    // drawn through.
    for (uint32 i = 0; i < 1100; i++) p[i].iBreak = (uint8)(i % 2);
    // Counted after the breaks are set in the same ring; the segments themselves are unchanged.
    // The one call beyond kMaxTrailBreaks is the final strip, which takes in everything after the
    // last break honoured.
    iCalls = pDevice->iDrawCalls;
    pDevice->DrawTrail(&oInstance, 1.0f);
    EXPECT_EQ(iCalls + GFXDevice::kMaxTrailBreaks + 1, pDevice->iDrawCalls);
    pDevice->DrawTrailEnd();
}

// Adds the geometry for the ocean tests. DrawOcean draws whatever vertex and colour sources are
// bound, so Quad has to run before each draw that needs another depth or colour.
class GFXDeviceOceanTest : public GFXDeviceParticlesTest
{
protected:
    // A quad over the viewport at depth z in one colour.
    void Quad(float z, GFXColor c)
    {
        // Made once and rewritten by later calls; the base fixture's TearDown releases it. A
        // failed ASSERT here leaves only Quad, and the calling test goes on.
        if (!pVB)
        {
            ASSERT_TRUE(VB::Create(VB::kFormatPC, VB::kUsageDynamic, 0, 6, &pVB));
        }
        ASSERT_TRUE(pVB->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone));
        const float aCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        // The bytes are laid out as red, green, blue, alpha by hand, so they do not depend on how
        // GFXColor stores its value.
        const uint8 aColor[4] = {c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()};
        for (int i = 0; i < 6; i++)
        {
            uint8* q = pVB->GetLockedData() + i * pVB->GetStride();
            const float aPosition[3] = {aCorners[i][0], aCorners[i][1], z};
            memcpy(q + pVB->GetComponentOffset(VB::kComponentPosition), aPosition, 12);
            memcpy(q + pVB->GetComponentOffset(VB::kComponentColor), aColor, 4);
        }
        pVB->Unlock();
        pDevice->SetVertexSource(pVB);
        pDevice->SetColorSource(pVB);
        // The six vertices already spell out two triangles, so an index source left from an
        // earlier draw must not apply.
        pDevice->SetIndexSource(nullptr);
    }
    // The plainest ocean: no maps, no scroll and no wave amplitude, so the pixel shows just the
    // vertex colour and the blending. pDepth is the one choice, since a depth texture switches the
    // draw from opaque to blended.
    bool Ocean(GFXTexture* pDepth)
    {
        const Vector2 vScroll(0.0f, 0.0f);
        return pDevice->DrawOcean(pDepth, 0.0f, 1.0f, 100.0f, false, GFXColor(), 0.0f, GFXColor(), nullptr, nullptr,
                                  nullptr, vScroll, 1.0f, nullptr, vScroll, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 100.0f,
                                  false);
    }
    void Pixel(uint8 a[4]) { QelTest::OffscreenGL::ReadPixel(32, 32, a); }
};

TEST_F(GFXDeviceOceanTest, AnOpaqueOceanWritesDepthAndABlendedOneShowsThrough)
{
    // Opaque: the vertex colour as it is, and it hides what lies behind.
    Quad(0.0f, GFXColor::FromBytes(200, 0, 0, 128));
    EXPECT_TRUE(Ocean(nullptr));
    uint8 a[4];
    Pixel(a);
    EXPECT_NEAR(200, a[0], 4);
    GLint iDepthWrite = 0;
    glGetIntegerv(GL_DEPTH_WRITEMASK, &iDepthWrite);
    EXPECT_EQ(GL_TRUE, iDepthWrite);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Lies behind the first quad, whose depth is 0. It can stay hidden only if the first ocean
    // wrote depth, so the pixel must still be red with no green.
    Quad(0.5f, GFXColor::FromBytes(0, 200, 0, 255));
    Ocean(nullptr);
    Pixel(a);
    EXPECT_NEAR(200, a[0], 4);
    EXPECT_NEAR(0, a[1], 4);

    // With a depth texture: blended by the vertex alpha over the frame.
    pContext->Clear(true, true, false, GFXColor::FromBytes(0, 0, 200, 255), true, true, true, true);
    Quad(0.0f, GFXColor::FromBytes(200, 0, 0, 128));
    EXPECT_TRUE(Ocean(pDevice->pDummyTexture));
    Pixel(a);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_NEAR(100, a[0], 6);
    EXPECT_NEAR(99, a[2], 6);
}

// Without programs stage 0 interpolates from the vertex colour to the
// projected reflection map by the vertex alpha (the combiner's third operand
// is GL's default, source alpha).
TEST_F(GFXDeviceOceanTest, TheReflectionMapShowsByTheVertexAlpha)
{
    // One colour throughout, so the result depends on the vertex alpha and not on where the
    // projection lands in the map.
    std::vector<uint8> aBlue(4 * 4 * 4);
    for (size_t i = 0; i < aBlue.size(); i += 4)
    {
        aBlue[i + 2] = 255;
        aBlue[i + 3] = 255;
    }
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
    ASSERT_TRUE(pTexture->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 4, 4, aBlue.data(), 1, GFXColor()));
    const Vector2 vScroll(0.0f, 0.0f);
    const struct
    {
        uint8 iAlpha;
        // With alpha 128 the map has the weight 128 / 255: red falls to 200 * 127 / 255, about
        // 100, and blue rises to 128. At 0 only the vertex colour is left, at 255 only the map.
        int r, b;
    } aCases[] = {{0, 200, 0}, {128, 100, 128}, {255, 0, 255}};
    for (const auto& c : aCases)
    {
        Quad(0.0f, GFXColor::FromBytes(200, 0, 0, c.iAlpha));
        // Quad only fills and binds the buffer, so clearing after it loses nothing. It keeps the
        // colour and depth of the case before out of this one.
        pContext->Clear(true, true, false, GFXColor::FromBytes(0, 0, 0, 255), true, true, true, true);
        EXPECT_TRUE(pDevice->DrawOcean(nullptr, 0.0f, 1.0f, 100.0f, false, GFXColor(), 0.0f, GFXColor(), pTexture,
                                       nullptr, nullptr, vScroll, 1.0f, nullptr, vScroll, 1.0f, 0.0f, 0.0f, 0.0f,
                                       1.0f, 0.0f, 100.0f, false));
        EXPECT_EQ(0u, pContext->iVertexProgram);
        uint8 a[4];
        Pixel(a);
        EXPECT_NEAR(c.r, a[0], 3) << (int)c.iAlpha;
        EXPECT_NEAR(0, a[1], 3) << (int)c.iAlpha;
        EXPECT_NEAR(c.b, a[2], 3) << (int)c.iAlpha;
    }
}

// The programmable path with program records in the caches (no back end here
// builds one): its constants, stages 0 and 1 projected, and the pair that
// exists but does not link drawing with neither setup.
TEST_F(GFXDeviceOceanTest, TheProgrammablePathSendsItsConstants)
{
    pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = true;
    pDevice->bLinkedPrograms = false;
    // Each made-up handle is 100 plus its key, and 200 plus the key for fragment programs below.
    // The handle found in the context after a draw therefore names the cache entry that was
    // picked: 103 is vertex program 3, 286 fragment program 86.
    for (uint64 k : {3, 4})
    {
        GFXDevice::VertexProgram o = {};
        o.iHandle = 100 + (uint32)k;
        pDevice->oSpecialVertexPrograms.Add(k, o);
    }
    for (uint64 k : {58, 59, 86})
    {
        GFXDevice::FragmentProgram o = {};
        o.iHandle = 200 + (uint32)k;
        pDevice->oSpecialFragmentPrograms.Add(k, o);
    }
    std::vector<uint8> aTexels(64 * 32 * 4, 255);
    ASSERT_TRUE(GFXTexture::CreateEmpty(&pTexture));
    ASSERT_TRUE(pTexture->CreateFromMemory(3, GFXTexture::kUsageStatic, 0, 64, 32, aTexels.data(), 1, GFXColor()));
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    pMaterial->SetUseFog(true);
    // Assigned directly, which takes no reference for the device. The test keeps the only one it
    // was given and clears this pointer before it releases the material at the end.
    pDevice->pMaterial = pMaterial;
    // Elements 12 to 14 hold the translation. Three different numbers make it plain in the
    // constants below which axis a value came from.
    pDevice->mModel[12] = 2.0f;
    pDevice->mModel[13] = 3.0f;
    pDevice->mModel[14] = 4.0f;
    pDevice->vTileScale = Vector2(1.0f, 1.0f);
    pDevice->vTileOffset = Vector2(0.0f, 0.0f);
    pDevice->vCameraPosition = Vector3(1.0f, 2.0f, 3.0f);
    pDevice->oFog.cColor = GFXColor::FromBytes(255, 0, 0, 255);
    pDevice->oFog.fDensity = 0.5f;
    pDevice->oFog.aHeightFog[0] = 10.0f;
    pDevice->oFog.aHeightFog[1] = 2.0f;
    // A value that should not come through: bHeightFog is off, and the fog record expected below
    // has -99999 in this place instead of 7.
    pDevice->oFog.aHeightFog[2] = 7.0f;
    pDevice->oFog.bDistanceFog = true;
    pDevice->oFog.bHeightFog = false;
    pDevice->oFog.bCombinedFog = true;
    Quad(0.0f, GFXColor::FromBytes(200, 0, 0, 255));
    pDevice->mModel[12] = 2.0f;
    pDevice->mModel[13] = 3.0f;
    pDevice->mModel[14] = 4.0f;
    // The base-2 logarithm of e. Multiplying a density by it lets a power of two stand in for an
    // exponential, since exp(-x) equals 2 to the power -x * log2(e). Density 0.5 therefore arrives
    // as about 0.721.
    const float kLog2e = 1.442695f;
    // Fixes every argument but the four that choose the program or reach a guard. The fixed values
    // mostly differ from one another, so a constant sent to the wrong slot or component fails the
    // comparison.
    auto Draw = [&](GFXTexture* pDepth, bool bRefract, float fAmplitude, float fAttenuation) {
        return pDevice->DrawOcean(pDepth, fAttenuation, 1.0f, 101.0f, bRefract, GFXColor::FromBytes(0, 255, 0, 255),
                                  2.0f, GFXColor::FromBytes(255, 0, 51, 204), nullptr, nullptr, nullptr,
                                  Vector2(0.1f, 0.2f), 3.0f, nullptr, Vector2(0.3f, 0.4f), 5.0f, fAmplitude, 0.25f,
                                  0.75f, 2.0f, 0.5f, 30.0f, false);
    };
    auto Near4 = [](const float* v, std::array<float, 4> e) {
        for (int i = 0; i < 4; i++)
            if (std::fabs(v[i] - e[i]) > 1e-5f)
                return ::testing::AssertionFailure() << "component " << i << " is " << v[i] << ", not " << e[i];
        return ::testing::AssertionSuccess();
    };

    // No depth texture: this picks vertex program 3 and fragment program 58.
    ASSERT_TRUE(Draw(nullptr, false, 4.0f, 0.5f));
    EXPECT_EQ(103u, pContext->iVertexProgram);
    EXPECT_EQ(258u, pContext->iFragmentProgram);
    const struct
    {
        // Each row gives the slot in the context's constant array, the register recorded for that
        // slot and the four values. Some are derived. Amplitude 4 gives 1 / (4 * 0.5) = 0.5.
        // Surface alpha 204 gives 1 - 0.8 = 0.2. The depth range 1 to 101 with attenuation 0.5
        // gives 1, -100 / 101, 1 / 100 and 1 / 0.5 = 2. Both scrolls are negated.
        const char* pWhat;
        bool bVertex;
        uint32 iSlot;
        uint8 iSemantic;
        std::array<float, 4> aExpected;
    } aConstants[] = {
        // Bias times the model's translation (2, 3, 4).
        {"reflection row s", true, 0, 12, {0.5f, 0, 0, 0.5f * 2 + 0.5f}},
        {"reflection row t, flipped", true, 1, 16, {0, -0.5f, 0, -0.5f * 3 + 0.5f}},
        {"reflection row r", true, 2, 20, {0, 0, 1, 4}},
        {"reflection row q", true, 3, 24, {0, 0, 0, 1}},
        {"refraction row t", true, 5, 17, {0, 0.5f, 0, 0.5f * 3 + 0.5f}},
        {"translation and inverse half amplitude", true, 8, 64, {2, 3, 4, 0.5f}},
        {"tilings", true, 9, 65, {3, 5, 0, 1}},
        {"normal-map scroll", true, 10, 66, {-0.1f, -0.2f, 0, 0}},
        {"foam-map scroll", true, 11, 67, {-0.3f, -0.4f, 0, 0}},
        {"fog record", true, 12, 68, {10, 2, -99999, 1}},
        {"camera", false, 0, 5, {1, 2, 3, 1}},
        {"surface colour", false, 1, 6, {1, 0, 0.2f, 0.2f}},
        {"fresnel", false, 2, 7, {2, 0.5f, 30, 1}},
        {"noise", false, 3, 8, {0.25f, 0.75f, 0, 1}},
        {"depth range and attenuation", false, 4, 9, {1, -100.0f / 101.0f, 0.01f, 2}},
        {"fog of a fogged material", false, 8, 13, {1, 0, 0, 0.5f * kLog2e}},
    };
    for (const auto& c : aConstants)
    {
        SCOPED_TRACE(c.pWhat);
        const float* v = c.bVertex ? pContext->aVertexConstants[c.iSlot] : pContext->aFragmentConstants[c.iSlot];
        EXPECT_TRUE(Near4(v, c.aExpected));
        EXPECT_EQ(c.iSemantic, c.bVertex ? pContext->aVertexConstantRegisters[c.iSlot]
                                         : pContext->aFragmentConstantRegisters[c.iSlot]);
    }
    for (uint32 i = 0; i < 2; i++)
    {
        EXPECT_EQ(36u, pContext->aStages[i].eCoordinateSource) << i;
        // Element 5 is the vertical scale of the generation matrix. Stage 0 carries the
        // reflection, flipped and so negative; stage 1 carries the refraction, upright.
        EXPECT_FLOAT_EQ(i == 0 ? -0.5f : 0.5f, pContext->aStages[i].mGeneration[5]) << i;
    }
    EXPECT_EQ(4u, pContext->aStages[0].eColorOp) << "the reset stage, no fixed-function combiner";

    // Guards: no amplitude, an attenuation of 0, a material without fog; with
    // a depth texture and the frame refracted, the depth-texture constants.
    pMaterial->SetUseFog(false);
    ASSERT_TRUE(Draw(pTexture, true, 0.0f, 0.0f));
    EXPECT_EQ(104u, pContext->iVertexProgram);
    EXPECT_EQ(286u, pContext->iFragmentProgram);
    EXPECT_TRUE(Near4(pContext->aVertexConstants[8], {2, 3, 4, 0.001f}));
    EXPECT_TRUE(Near4(pContext->aFragmentConstants[3], {0.25f, 1.5f, 0, 1}));
    EXPECT_EQ(9999.0f, pContext->aFragmentConstants[4][3]);
    EXPECT_TRUE(Near4(pContext->aFragmentConstants[5], {32, 32, 0, 0}));
    EXPECT_TRUE(Near4(pContext->aFragmentConstants[6], {32, 32, 1, 1}));
    // The green colour and the 2 passed next to it by Draw, with the 2 scaled by log2(e) just as
    // the fog density is.
    EXPECT_TRUE(Near4(pContext->aFragmentConstants[7], {0, 1, 0, 2 * kLog2e}));
    EXPECT_EQ(0.0f, pContext->aFragmentConstants[8][3]);
    // With a depth texture but no refraction the fragment program is 59. The negative amplitude
    // must end at the same 0.001 as zero does, not at a negative inverse.
    ASSERT_TRUE(Draw(pTexture, false, -4.0f, 0.0f));
    EXPECT_EQ(259u, pContext->iFragmentProgram);
    EXPECT_TRUE(Near4(pContext->aVertexConstants[8], {2, 3, 4, 0.001f})) << "a negative amplitude";

    // A pair that does not link: neither constants nor combiner.
    pDevice->bLinkedPrograms = true;
    // A marker: slot 9 holds the tilings, so sending the constants would overwrite it with 3.
    // Finding -1 after the draw shows that nothing was sent.
    pContext->aVertexConstants[9][0] = -1.0f;
    ASSERT_TRUE(Draw(nullptr, false, 4.0f, 0.5f));
    EXPECT_NE(0u, pContext->iVertexProgram);
    EXPECT_EQ(-1.0f, pContext->aVertexConstants[9][0]);
    EXPECT_EQ(4u, pContext->aStages[0].eColorOp);
    EXPECT_EQ(nullptr, reinterpret_cast<void*>(pContext->aLinkedProgramState[0]));

    // Without the vertex program the fixed-function path runs.
    pDevice->bLinkedPrograms = false;
    // Only the vertex flag is turned off. The fragment program must be 0 as well, which shows that
    // the programmable path needs both.
    pDevice->bUseVertexPrograms = false;
    ASSERT_TRUE(Draw(nullptr, false, 4.0f, 0.5f));
    EXPECT_EQ(0u, pContext->iVertexProgram);
    EXPECT_EQ(0u, pContext->iFragmentProgram);
    EXPECT_EQ(3u, pContext->aStages[0].eColorOp) << "interpolation";
    pDevice->bUseFragmentPrograms = false;
    // The device's pointer is cleared before the release, so TearDown does not run with a pointer
    // to a destroyed material.
    pDevice->pMaterial = nullptr;
    pMaterial->Release();
}

} // namespace
