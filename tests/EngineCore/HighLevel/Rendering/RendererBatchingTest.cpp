// Draw batching in the offscreen ES 1.1 context: the batch buffers the
// renderer makes for each device preference, the values a subset leaves in
// them once moved into world space (read back from the buffers), the
// indexing and expansion rules, the room test, the subsets refused because
// they would not fit whole, a batch drawn as one call, and a scene of many
// small boxes drawn alike with batching on and off.
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/HighLevel/Rendering/CameraPassTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "support/OffscreenDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

typedef GFXVertexBuffer VB;
typedef GFXIndexBuffer IB;

// One vertex with every component a batch layout may carry.
struct Vertex
{
    // The byte counts handed to Put and Get below (12, 12, 8 and 4) are the sizes of these four
    // fields, so a change of type here needs the same change there.
    float p[3];
    float n[3];
    float uv[2];
    uint8 c[4];
};

// Together these leave texture coordinates as they are: the batch stores uv * scale + offset,
// which with scale 1 and offset 0 is uv itself.
const Vector2 kNoUVOffset(0.0f, 0.0f);
const Vector2 kNoUVScale(1.0f, 1.0f);

// Column-major elements (column * 4 + row; translation in 12 to 14).
Matrix44 MatrixOf(std::initializer_list<float> a)
{
    // The list must hold exactly 16 values: e has 16 slots without defaults, and the loop copies
    // as many values as the list has.
    float e[16];
    int i = 0;
    for (float f : a) e[i++] = f;
    return Matrix44(e);
}

// Fixture with the main renderer, the device's model matrix set to identity, and lists that own
// the buffers a test makes. Tests set the model matrix first and then add subsets, because the
// matrix is taken from the device and is not an argument of the add.
class RendererBatchingTest : public QelTest::OffscreenDeviceTest
{
protected:
    void SetUp() override
    {
        OffscreenDeviceTest::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so the outcome is
        // checked here before pKernel is used.
        if (HasFatalFailure()) return;
        pRenderer = pKernel->GetMainRenderer();
        ASSERT_NE(nullptr, pRenderer);
        // The tests count on the batch buffers existing already and on the device preferring the
        // position-first layouts; with the other preference this slot would be empty.
        ASSERT_NE(nullptr, pRenderer->GetBatchVB(VB::kFormatPNT));
        ASSERT_NE(nullptr, pRenderer->GetBatchIB());
        SetModel(Matrix44());
    }
    void TearDown() override
    {
        // The pointer is still null when SetUp returned early. The open batch is dropped first,
        // then the source buffers, and the base tears down last.
        if (pRenderer) pRenderer->ClearCurrentBatch();
        for (VB* p : aVBs) p->Release();
        for (IB* p : aIBs) p->Release();
        OffscreenDeviceTest::TearDown();
    }

    // Acts on subsets added afterwards; vertices already in the batch were transformed when they
    // were added and keep their values.
    void SetModel(const Matrix44& m) { pDevice->SetModelMatrix(&m, nullptr); }

    // A buffer of the layout holding the components of the vertices it has.
    VB* NewVB(uint8 iFormat, const std::vector<Vertex>& a)
    {
        VB* p = nullptr;
        // EXPECT is used instead of ASSERT because gtest's fatal assertions need a function
        // returning void; the null test below does the early exit.
        EXPECT_TRUE(VB::Create(iFormat, VB::kUsageStatic, 0, (uint32)a.size(), &p));
        if (!p) return nullptr;
        // Recorded before the buffer is filled, so TearDown releases it whatever happens next.
        // Callers must not release what they get from here.
        aVBs.push_back(p);
        EXPECT_TRUE(p->Lock(VB::kLockModeWrite));
        for (uint32 i = 0; i < a.size(); i++)
        {
            // Stride and component offsets are asked of the buffer, which lets the same Vertex
            // array fill any of the layouts.
            uint8* v = p->GetLockedData() + i * p->GetStride();
            Put(p, v, VB::kComponentPosition, a[i].p, 12);
            Put(p, v, VB::kComponentNormal, a[i].n, 12);
            Put(p, v, VB::kComponentTexCoord0, a[i].uv, 8);
            Put(p, v, VB::kComponentColor, a[i].c, 4);
        }
        p->Unlock();
        return p;
    }
    // n vertices of layout 1 along x, vertex i at (i, 0, 0).
    VB* NewRow(uint32 n, uint8 iFormat = VB::kFormatPNT)
    {
        std::vector<Vertex> a(n);
        // The x coordinate doubles as the vertex number, so a test can tell from a position read
        // back which source vertex it came from.
        for (uint32 i = 0; i < n; i++) a[i] = {{(float)i, 0, 0}, {0, 0, 1}, {0, 0}, {0, 0, 0, 255}};
        return NewVB(iFormat, a);
    }
    // iSize is the width of one index in bytes; the tests use 2 and 4. The fixture keeps the
    // reference, as it does for vertex buffers.
    IB* NewIB(uint8 iSize, const std::vector<uint32>& a)
    {
        IB* p = nullptr;
        EXPECT_TRUE(IB::Create(iSize, IB::kUsageStatic, 0, (uint32)a.size(), &p));
        if (!p) return nullptr;
        aIBs.push_back(p);
        EXPECT_TRUE(QelTest::WriteIndices(p, a));
        return p;
    }
    // n indices cycling over the vertices 0 to iVertices - 1.
    IB* NewCyclingIB(uint32 n, uint32 iVertices)
    {
        std::vector<uint32> a(n);
        // Each index stays below iVertices, so such a buffer is sound and can be refused for its
        // count alone. With n = 300 and 32 vertices the sequence 0 to 31 repeats and ends at 299 %
        // 32 = 11.
        for (uint32 i = 0; i < n; i++) a[i] = i % iVertices;
        return NewIB(2, a);
    }

    static void Put(VB* p, uint8* v, uint8 iComponent, const void* pValue, size_t n)
    {
        // A component the layout lacks is skipped, so a colour given for a layout-1 vertex is
        // silently dropped.
        if (p->HasComponent(iComponent)) memcpy(v + p->GetComponentOffset(iComponent), pValue, n);
    }
    // Vertex i of the open batch, read back from the buffer's system copy.
    Vertex BatchVertex(uint32 i) const
    {
        // Zeroed first, so a component that the batch layout lacks reads back as zeros. That is
        // why expected vertices can leave the colour as {}.
        Vertex o = {};
        // A batch must be open: the buffer is used below without a null test.
        VB* p = pRenderer->GetCurrentBatchVB();
        const uint8* v = p->GetVertexData() + i * p->GetStride();
        auto Get = [&](uint8 iComponent, void* pValue, size_t n) {
            if (p->HasComponent(iComponent)) memcpy(pValue, v + p->GetComponentOffset(iComponent), n);
        };
        Get(VB::kComponentPosition, o.p, 12);
        Get(VB::kComponentNormal, o.n, 12);
        Get(VB::kComponentTexCoord0, o.uv, 8);
        Get(VB::kComponentColor, o.c, 4);
        return o;
    }
    std::vector<uint32> BatchIndices() const
    {
        std::vector<uint32> a;
        const IB* p = pRenderer->GetCurrentBatchIB();
        // The active count is the part in use, not the capacity of 2048. A batch that draws
        // without indices has no index buffer and gives an empty list.
        for (uint32 i = 0; p && i < p->GetActiveCount(); i++) a.push_back(p->GetIndex(i));
        return a;
    }
    // Needs an open batch. The draw count tells how many vertices have been written, while
    // GetVertexCount would give the fixed capacity.
    uint32 UsedVertices() const { return pRenderer->GetCurrentBatchVB()->GetDrawCount(); }
    // A false result has two meanings: the subset was refused and nothing was written, or it was
    // appended and the batch has no room for another. Tests that must tell them apart look at the
    // counts as well.
    bool Add(VB* pVB, IB* pIB = nullptr, VB* pColors = nullptr)
    {
        return pRenderer->AddToCurrentBatch(pVB, pIB, pColors, kNoUVOffset, kNoUVScale);
    }

    Renderer* pRenderer = nullptr;
    std::vector<VB*> aVBs;
    std::vector<IB*> aIBs;
};

void ExpectNear3(const float* aExpected, const float* aActual, const char* pWhat)
{
    // The tolerance absorbs float rounding from the transforms; the index names the component that
    // is off.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(aExpected[i], aActual[i], 1e-5f) << pWhat << " component " << i;
}

//------------------------------------------------------------------------------
// Buffers
//------------------------------------------------------------------------------
TEST_F(RendererBatchingTest, BuffersFollowTheDevicesLayoutPreferenceAndStartEmpty)
{
    struct Case
    {
        // aMade lists the layouts that must have a buffer under this preference, aAbsent those
        // whose slot must stay null.
        bool bTexCoordsFirst;
        uint8 aMade[2];
        uint8 aAbsent[3];
    };
    const Case aCases[] = {
        {false, {VB::kFormatPNT, VB::kFormatPNCT}, {VB::kFormatTNP, VB::kFormatTCNP, VB::kFormatPNCTT}},
        {true, {VB::kFormatTNP, VB::kFormatTCNP}, {VB::kFormatPNT, VB::kFormatPNCT, VB::kFormatPNCTT}},
    };
    const bool bWas = pDevice->bPackedVertexFormats;
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.bTexCoordsFirst ? "texture coordinates first" : "position first");
        // The old buffers have to go before the preference changes: creation keeps the buffers it
        // finds, so the new preference would otherwise have no effect on them.
        pRenderer->DestroyBatchingBuffers();
        pDevice->bPackedVertexFormats = o.bTexCoordsFirst;
        EXPECT_TRUE(pRenderer->CreateBatchingBuffers());
        for (uint8 iFormat : o.aMade)
        {
            const VB* p = pRenderer->GetBatchVB(iFormat);
            // Fatal, since the pointer is dereferenced in the lines that follow.
            ASSERT_NE(nullptr, p) << int(iFormat);
            EXPECT_EQ(iFormat, p->GetFormat());
            EXPECT_EQ(2048u, p->GetVertexCount());
            EXPECT_EQ(0u, p->GetDrawCount());
            EXPECT_EQ(VB::kUsageDynamic, p->GetUsage());
        }
        for (uint8 iFormat : o.aAbsent) EXPECT_EQ(nullptr, pRenderer->GetBatchVB(iFormat)) << int(iFormat);
        const IB* pIB = pRenderer->GetBatchIB();
        ASSERT_NE(nullptr, pIB);
        EXPECT_EQ(2u, pIB->GetIndexSize());
        EXPECT_EQ(2048u, pIB->GetCount());
        EXPECT_EQ(0u, pIB->GetActiveCount());
        EXPECT_EQ(IB::kUsageDynamic, pIB->GetUsage());
    }
    // The preference is put back and the buffers are rebuilt under it, because the checks below
    // ask for layout 1 by name.
    pDevice->bPackedVertexFormats = bWas;
    pRenderer->DestroyBatchingBuffers();
    EXPECT_TRUE(pRenderer->CreateBatchingBuffers());

    // A second creation keeps what exists; destruction empties every slot
    // and forgets the open batch.
    VB* pMade = pRenderer->GetBatchVB(VB::kFormatPNT);
    EXPECT_TRUE(pRenderer->CreateBatchingBuffers());
    EXPECT_EQ(pMade, pRenderer->GetBatchVB(VB::kFormatPNT));
    EXPECT_TRUE(Add(NewRow(3)));
    EXPECT_NE(nullptr, pRenderer->GetCurrentBatchVB());
    pRenderer->DestroyBatchingBuffers();
    EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchVB());
    EXPECT_EQ(nullptr, pRenderer->GetBatchIB());
    for (uint8 iFormat : {VB::kFormatPNT, VB::kFormatPNCT, VB::kFormatPNCTT, VB::kFormatTNP, VB::kFormatTCNP})
        EXPECT_EQ(nullptr, pRenderer->GetBatchVB(iFormat));
    // With every slot empty there is no buffer to open a batch in, so even a plain layout-1 subset
    // is refused.
    EXPECT_FALSE(Add(NewRow(3)));
    EXPECT_TRUE(pRenderer->CreateBatchingBuffers());
}

//------------------------------------------------------------------------------
// The transform of one subset
//------------------------------------------------------------------------------
TEST_F(RendererBatchingTest, SubsetIsMovedByTheModelMatrixIntoTheBatch)
{
    // Sine and cosine of 45 degrees, used in the rotation about y.
    const float s = std::sqrt(0.5f);
    struct Case
    {
        const char* pName;
        Matrix44 m;
        // The offset is applied after the scale, and both act on texture coordinates alone.
        Vector2 vUVOffset, vUVScale;
        Vertex oIn;
        Vertex oOut;
    };
    // The normal has unit length (0.36 + 0.64 = 1), so a case that expects it unchanged also
    // expects a unit normal.
    const Vertex oIn = {{1, 2, 3}, {0, 0.6f, 0.8f}, {0.25f, 0.75f}, {}};
    // Worked values for oIn at (1, 2, 3): with w = 2 the translation (4, 6, 8) counts as (2, 3, 4)
    // and gives (3, 5, 7); scale 2 plus (1, 1, 1) gives the same point. The quarter turn maps (x,
    // y) to (-y, x), hence (-2, 1, 3). Texture coordinates become 0.25 * 2 + 0.5 = 1 and 0.75 * 4
    // - 1 = 2.
    const Case aCases[] = {
        {"identity keeps every value", Matrix44(), kNoUVOffset, kNoUVScale, oIn, oIn},
        {"translation with w = 2 adds half the fourth row",
         MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 6, 8, 2}), kNoUVOffset, kNoUVScale, oIn,
         {{3, 5, 7}, {0, 0.6f, 0.8f}, {0.25f, 0.75f}, {}}},
        {"translation with w = 0 adds nothing", MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 6, 8, 0}),
         kNoUVOffset, kNoUVScale, oIn, oIn},
        {"uniform scale 2 scales positions, normals stay unit",
         MatrixOf({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}), kNoUVOffset, kNoUVScale, oIn,
         {{3, 5, 7}, {0, 0.6f, 0.8f}, {0.25f, 0.75f}, {}}},
        // A normal of length 2: a rotation keeps its length.
        {"rotation turns normals without renormalising",
         MatrixOf({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), kNoUVOffset, kNoUVScale,
         {{1, 2, 3}, {2, 0, 0}, {0.25f, 0.75f}, {}}, {{-2, 1, 3}, {0, 2, 0}, {0.25f, 0.75f}, {}}},
        {"rotation by 45 degrees about y", MatrixOf({s, 0, -s, 0, 0, 1, 0, 0, s, 0, s, 0, 0, 0, 0, 1}),
         kNoUVOffset, kNoUVScale, {{1, 0, 0}, {0, 0, 1}, {0, 0}, {}}, {{s, 0, -s}, {s, 0, s}, {0, 0}, {}}},
        {"texture coordinates scaled then offset", Matrix44(), Vector2(0.5f, -1.0f), Vector2(2.0f, 4.0f), oIn,
         {{1, 2, 3}, {0, 0.6f, 0.8f}, {1.0f, 2.0f}, {}}},
        {"an offset below 1e-6 leaves them", Matrix44(), Vector2(5e-7f, 0.0f), kNoUVScale, oIn, oIn},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // Must come before the add, which reads the matrix from the device.
        SetModel(o.m);
        VB* pVB = NewVB(VB::kFormatPNT, {o.oIn});
        EXPECT_TRUE(pRenderer->AddToCurrentBatch(pVB, nullptr, nullptr, o.vUVOffset, o.vUVScale));
        ASSERT_EQ(1u, UsedVertices());
        const Vertex v = BatchVertex(0);
        ExpectNear3(o.oOut.p, v.p, "position");
        ExpectNear3(o.oOut.n, v.n, "normal");
        EXPECT_NEAR(o.oOut.uv[0], v.uv[0], 1e-6f);
        EXPECT_NEAR(o.oOut.uv[1], v.uv[1], 1e-6f);
        // Closing the batch lets the next case open its own, where its single vertex is again
        // number 0.
        pRenderer->ClearCurrentBatch();
    }
}

// The source's own component order and what the batch layout lacks.
TEST_F(RendererBatchingTest, ComponentsMoveBetweenLayoutsAndColoursComeFromTheirSource)
{
    // The two vertices differ in every component, so swapped vertices or components taken from a
    // wrong offset show up in the comparison.
    const Vertex a[2] = {{{1, 2, 3}, {0, 1, 0}, {0.5f, 0.25f}, {10, 20, 30, 40}},
                         {{4, 5, 6}, {1, 0, 0}, {0.125f, 1}, {50, 60, 70, 80}}};
    const std::vector<Vertex> aIn(a, a + 2);
    // Expected when the batch layout has colours but the subset supplies no usable ones.
    const uint8 kWhite[4] = {255, 255, 255, 255};
    // A per-instance colour buffer (layout 3) with its own colours.
    const Vertex aSeparate[2] = {{{}, {}, {}, {1, 2, 3, 4}}, {{}, {}, {}, {5, 6, 7, 8}}};

    struct Case
    {
        const char* pName;
        uint8 iFirstFormat;   // opens the batch
        bool bFirstColors;    // the first subset has a separate colour buffer
        uint8 iFormat;        // the subset checked
        int iColors;          // 0 none, 1 separate buffer, 2 the vertex buffer itself, 3 a short buffer
        uint8 iBatchFormat;
        const uint8* pColor0; // expected colour of the first vertex (null: the layout has none)
    };
    // The first subset decides the batch layout and later ones are converted to it. So a layout-15
    // subset loses its colours in a layout-1 batch, while layout 18 keeps them in a layout-15
    // batch although its components are stored in another order.
    const Case aCases[] = {
        {"layout 15 keeps its own colours", VB::kFormatPNCT, false, VB::kFormatPNCT, 0, VB::kFormatPNCT, a[0].c},
        {"layout 15 naming itself as colour buffer", VB::kFormatPNCT, true, VB::kFormatPNCT, 2, VB::kFormatPNCT,
         a[0].c},
        {"layout 1 with a colour buffer opens layout 15", VB::kFormatPNT, true, VB::kFormatPNT, 1,
         VB::kFormatPNCT, aSeparate[0].c},
        {"a colour buffer shorter than the subset is not read", VB::kFormatPNT, true, VB::kFormatPNT, 3,
         VB::kFormatPNCT, kWhite},
        {"layout 15 joining a layout-1 batch drops its colours", VB::kFormatPNT, false, VB::kFormatPNCT, 0,
         VB::kFormatPNT, nullptr},
        {"layout 17 joining a layout-1 batch", VB::kFormatPNT, false, VB::kFormatTNP, 0, VB::kFormatPNT, nullptr},
        {"layout 18 joining a layout-15 batch", VB::kFormatPNCT, false, VB::kFormatTCNP, 0, VB::kFormatPNCT,
         a[0].c},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        // One vertex opens the batch, which puts the two vertices of the checked subset at 1 and 2
        // and makes the total 3.
        VB* pFirst = NewRow(1, o.iFirstFormat);
        EXPECT_TRUE(Add(pFirst, nullptr, o.bFirstColors ? NewVB(VB::kFormatColor, {aSeparate[0]}) : nullptr));
        VB* pVB = NewVB(o.iFormat, aIn);
        // The short buffer of case 3 holds one colour for two vertices. Case 2 passes the vertex
        // buffer itself, whose colours must come out as if no separate buffer had been named.
        VB* pColors = o.iColors == 1   ? NewVB(VB::kFormatColor, std::vector<Vertex>(aSeparate, aSeparate + 2))
                      : o.iColors == 2 ? pVB
                      : o.iColors == 3 ? NewVB(VB::kFormatColor, {aSeparate[0]})
                                       : nullptr;
        EXPECT_TRUE(Add(pVB, nullptr, pColors));
        ASSERT_EQ(o.iBatchFormat, pRenderer->GetCurrentBatchVB()->GetFormat());
        ASSERT_EQ(3u, UsedVertices());
        for (uint32 i = 0; i < 2; i++)
        {
            const Vertex v = BatchVertex(1 + i);
            ExpectNear3(a[i].p, v.p, "position");
            ExpectNear3(a[i].n, v.n, "normal");
            // Exact comparison works here: the coordinates are sums of powers of two, and without
            // scale or offset they must arrive bit for bit.
            EXPECT_EQ(a[i].uv[0], v.uv[0]);
            EXPECT_EQ(a[i].uv[1], v.uv[1]);
        }
        if (o.pColor0)
        {
            EXPECT_EQ(0, memcmp(o.pColor0, BatchVertex(1).c, 4));
        }
        if (o.iColors == 1)
        {
            // The second colour shows that the separate buffer is stepped along with the vertices
            // and its first entry is not repeated.
            EXPECT_EQ(0, memcmp(aSeparate[1].c, BatchVertex(2).c, 4));
        }
        pRenderer->ClearCurrentBatch();
    }
}

//------------------------------------------------------------------------------
// Indexing
//------------------------------------------------------------------------------
TEST_F(RendererBatchingTest, FirstSubsetFixesIndexingAndLaterOnesFollowIt)
{
    // Unindexed first: the batch draws without indices and an indexed
    // subset is written out one vertex per index, in index order.
    EXPECT_TRUE(Add(NewRow(3)));
    EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchIB());
    // Moving the second subset by 10 along x separates its vertices from those of the first, which
    // stay at 0 to 2.
    SetModel(MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}));
    EXPECT_TRUE(Add(NewRow(4), NewIB(4, {3, 0, 2, 2, 1, 3})));
    EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchIB());
    ASSERT_EQ(9u, UsedVertices());
    // The first three values are the opening row. The other six are the indices 3, 0, 2, 2, 1, 3
    // plus 10, one vertex per index with repeats kept, so the total is 3 + 6 = 9.
    const float aX[9] = {0, 1, 2, 13, 10, 12, 12, 11, 13};
    for (uint32 i = 0; i < 9; i++) EXPECT_EQ(aX[i], BatchVertex(i).p[0]) << i;
    pRenderer->ClearCurrentBatch();
    // Clearing must also rewind the buffer itself, as the next batch of this layout writes into
    // the same one.
    EXPECT_EQ(0u, pRenderer->GetBatchVB(VB::kFormatPNT)->GetDrawCount());

    // Indexed first: indices are offset by the vertices already in the
    // batch (read at the subset's own width), and a subset without indices
    // gets a sequence.
    SetModel(Matrix44());
    // The identity matrix is back, so positions are the source's own again.
    EXPECT_TRUE(Add(NewRow(4), NewIB(2, {0, 1, 2, 2, 1, 3})));
    EXPECT_EQ(pRenderer->GetBatchIB(), pRenderer->GetCurrentBatchIB());
    EXPECT_TRUE(Add(NewRow(3)));
    EXPECT_TRUE(Add(NewRow(3), NewIB(4, {2, 1, 0})));
    EXPECT_EQ(10u, UsedVertices());
    // The subsets start at vertices 0, 4 and 7. The first keeps its indices, the unindexed row
    // gets 4, 5, 6, and {2, 1, 0} becomes 9, 8, 7. The vertices add up to 4 + 3 + 3 = 10.
    EXPECT_EQ((std::vector<uint32>{0, 1, 2, 2, 1, 3, 4, 5, 6, 9, 8, 7}), BatchIndices());
    // Vertex 9 is the last one of the third subset, which shows that indexed vertices are copied
    // in buffer order and not in index order.
    EXPECT_EQ(2.0f, BatchVertex(9).p[0]);
    pRenderer->ClearCurrentBatch();
    EXPECT_EQ(0u, pRenderer->GetBatchIB()->GetActiveCount());
    EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchIB());
}

//------------------------------------------------------------------------------
// Room
//------------------------------------------------------------------------------
TEST_F(RendererBatchingTest, RoomRunsOutAtTheFiftySixthItemOfThirtyTwoVertices)
{
    struct Case
    {
        const char* pName;
        bool bIndexed;
    };
    for (const Case& o : {Case{"without indices", false}, Case{"with 32 indices each", true}})
    {
        SCOPED_TRACE(o.pName);
        VB* pVB = NewRow(32);
        // The first item decides whether the whole batch is indexed, so passing the same pair each
        // time keeps it in one mode.
        IB* pIB = o.bIndexed ? NewCyclingIB(32, 32) : nullptr;
        for (uint32 i = 1; i <= 56; i++)
        {
            const bool b = Add(pVB, pIB);
            // After 55 items 1760 of the 2048 vertices are used and 288 are left, which still
            // counts as room; after 56 items 256 are left and the answer turns false. The room
            // test therefore closes a batch well before it is full.
            ASSERT_EQ(i < 56, b) << "item " << i;
        }
        // The item that closed the room was appended all the same.
        EXPECT_EQ(1792u, UsedVertices());
        // 56 items of 32 indices fill 1792 entries; the unindexed batch has no index buffer, so
        // the list is empty.
        EXPECT_EQ(o.bIndexed ? 1792u : 0u, (uint32)BatchIndices().size());
        pRenderer->ClearCurrentBatch();
    }
}

// An item joins only when every vertex and index it writes fits: a subset
// of 32 vertices with 300 indices may arrive when the room test still
// answered true.
TEST_F(RendererBatchingTest, SubsetThatWouldNotFitWholeIsRefusedAndNothingIsWritten)
{
    VB* pVB = NewRow(32);
    // The 32 vertices fit easily; it is the 300 indices that go over the limit, either in the
    // index buffer or as expanded vertices.
    IB* pMany = NewCyclingIB(300, 32);

    struct Case
    {
        const char* pName;
        bool bIndexedBatch;
    };
    for (const Case& o : {Case{"indexed batch", true}, Case{"expanded into an unindexed batch", false}})
    {
        SCOPED_TRACE(o.pName);
        IB* pIB = o.bIndexedBatch ? NewCyclingIB(32, 32) : nullptr;
        // 55 items leave the batch open with 1760 vertices, and as many indices in the indexed
        // case. Another 300 would make 2060, above the capacity of 2048.
        for (uint32 i = 0; i < 55; i++) ASSERT_TRUE(Add(pVB, pIB));
        // Taken before the refused add, to compare with afterwards: in the indexed case the
        // vertices alone would have fitted, and they must not be left behind without their
        // indices.
        const uint32 iVertices = UsedVertices();
        const std::vector<uint32> aIndices = BatchIndices();

        // The query and the add have to agree, here on a refusal and further down on success.
        EXPECT_FALSE(pRenderer->CanAddToCurrentBatch(pVB, pMany, nullptr));
        EXPECT_FALSE(Add(pVB, pMany));
        EXPECT_EQ(iVertices, UsedVertices());
        EXPECT_EQ(aIndices, BatchIndices());
        pRenderer->ClearCurrentBatch();

        // In a batch with room for it, it joins whole.
        if (!o.bIndexedBatch)
        {
            // A plain subset goes first to make the batch unindexed; opened with pMany, it would
            // be an indexed one.
            EXPECT_TRUE(Add(pVB));
        }
        EXPECT_TRUE(pRenderer->CanAddToCurrentBatch(pVB, pMany, nullptr));
        EXPECT_TRUE(Add(pVB, pMany));
        // Indexed, the batch holds the 32 source vertices and 300 indices. Expanded, it holds the
        // opening 32 plus one vertex for each of the 300 indices, 332 in all.
        EXPECT_EQ(o.bIndexedBatch ? 32u : 332u, UsedVertices());
        EXPECT_EQ(o.bIndexedBatch ? 300u : 0u, (uint32)BatchIndices().size());
        pRenderer->ClearCurrentBatch();
    }

    // More than a whole batch holds opens none.
    IB* pHuge = NewCyclingIB(2100, 32);
    // 2100 indices exceed the 2048 entries even of an empty batch, so clearing the current batch
    // could not help.
    EXPECT_FALSE(pRenderer->CanAddToCurrentBatch(pVB, pHuge, nullptr));
    EXPECT_FALSE(Add(pVB, pHuge));
    EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchVB());
}

TEST_F(RendererBatchingTest, SubsetsWithoutABatchLayoutOrSoundIndicesOpenNoBatch)
{
    struct Case
    {
        const char* pName;
        VB* pVB;
        IB* pIB;
    };
    // Each entry must be refused as the first subset, with no batch open. In the index case the
    // subset has vertices 0 to 2, so the index 3 is one past the end.
    const Case aCases[] = {
        {"layout 17 on a device that does not prefer it", NewRow(3, VB::kFormatTNP), nullptr},
        {"layout 6, never batched", NewRow(3, 6), nullptr},
        {"layout 8, whose slot stays empty", NewRow(3, VB::kFormatPNCTT), nullptr},
        {"an index naming a vertex the subset lacks", NewRow(3), NewIB(2, {0, 1, 3})},
        {"no vertex buffer", nullptr, nullptr},
    };
    for (const Case& o : aCases)
    {
        SCOPED_TRACE(o.pName);
        EXPECT_FALSE(pRenderer->CanAddToCurrentBatch(o.pVB, o.pIB, nullptr));
        EXPECT_FALSE(Add(o.pVB, o.pIB));
        EXPECT_EQ(nullptr, pRenderer->GetCurrentBatchVB());
        // With no batch open there is nothing to bind, and the set-up reports that by returning
        // false.
        EXPECT_FALSE(pRenderer->SetupCurrentBatchSources(false));
    }
}

//------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------
// Two quads of one subset, placed left and right by their model matrices,
// drawn as one call through the batch's sources.
TEST_F(RendererBatchingTest, BatchDrawsEverySubsetInOneCall)
{
    // A square of half-width 0.25 around the origin, so each model matrix alone decides where its
    // copy lands and how large it is.
    const std::vector<Vertex> aQuad = {{{-0.25f, -0.25f, 0}, {0, 0, 1}, {0, 0}, {}},
                                       {{0.25f, -0.25f, 0}, {0, 0, 1}, {0, 0}, {}},
                                       {{0.25f, 0.25f, 0}, {0, 0, 1}, {0, 0}, {}},
                                       {{-0.25f, 0.25f, 0}, {0, 0, 1}, {0, 0}, {}}};
    VB* pVB = NewVB(VB::kFormatPNT, aQuad);
    IB* pIB = NewIB(2, {0, 1, 2, 0, 2, 3});
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    pMaterial->cAmbient = pMaterial->cSpecular = GFXColor(0x000000FFu);
    pMaterial->cEmissive = pMaterial->cDiffuse = GFXColor(0xFF0000FFu);

    const Matrix44 mIdentity;
    ASSERT_TRUE(pDevice->BeginScene(true, true, false));
    // With projection and view at identity, world coordinates are clip coordinates: x from -1 to 1
    // spans the 64 pixels, so pixel = (x + 1) * 32.
    pDevice->mProjection.SetIdentity();
    pDevice->SetViewMatrix(&mIdentity, nullptr);
    pDevice->Clear(true, true, false, true, GFXColor(0x000000FFu), true, true, true, true);

    SetModel(MatrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1}));
    EXPECT_TRUE(Add(pVB, pIB));
    // Doubled in size and moved right.
    SetModel(MatrixOf({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0.5f, 0, 0, 1}));
    EXPECT_TRUE(Add(pVB, pIB));

    ASSERT_TRUE(pRenderer->SetupCurrentBatchSources(false));
    // The batch is in world space already. If the matrix set for the second quad were still in
    // place, the draw would apply it a second time.
    EXPECT_TRUE(pDevice->mModel == mIdentity);
    pDevice->ResetMaterialOverrides();
    pDevice->SetMaterial(pMaterial);
    pDevice->ePrimitiveType = 0;
    // The counter runs on across draws, so the test takes the difference.
    const uint32 iCalls = pDevice->iDrawCalls;
    EXPECT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(1u, pDevice->iDrawCalls - iCalls);
    pRenderer->ClearCurrentBatch();

    // Left quad spans x in [-0.75, -0.25] (pixels 8 to 24), the right one
    // [0, 1] and y in [-0.5, 0.5] (pixels 32 to 64, 16 to 48).
    struct Probe
    {
        int x, y;
        bool bRed;
    };
    // Pixel (28, 32) lies in the gap between the quads, (16, 22) just outside the left one and
    // (48, 12) outside the right one. Pixel (36, 32) is red because the right quad is doubled: at
    // its original size it would start at x = 0.25, pixel 40.
    const Probe aProbes[] = {{16, 32, true}, {10, 26, true}, {28, 32, false}, {16, 22, false},
                             {36, 32, true}, {60, 18, true}, {48, 12, false}};
    for (const Probe& o : aProbes)
    {
        unsigned char c[4];
        QelTest::OffscreenGL::ReadPixel(o.x, o.y, c);
        EXPECT_EQ(o.bRed ? 255 : 0, c[0]) << o.x << ", " << o.y;
        EXPECT_EQ(0, c[1]) << o.x << ", " << o.y;
    }
    // The device lets go of the batch buffers and the material before the test gives up its own
    // reference. The fixture does not track the material, so it is released here.
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetMaterial(nullptr);
    pDevice->Reset();
    pMaterial->Release();
}


//------------------------------------------------------------------------------
// A scene through the shape passes
//------------------------------------------------------------------------------
class RendererBatchingSceneTest : public QelTest::CameraPassTest
{
protected:
    // A unit box of 24 vertices (four per face, face normals) and 36
    // indices, in one subset.
    GFXMesh* NewBox()
    {
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        if (!pMesh) return nullptr;
        aResources.push_back(pMesh);
        VB* pVB = nullptr;
        IB* pIB = nullptr;
        EXPECT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, 24, &pVB));
        EXPECT_TRUE(IB::Create(2, IB::kUsageStatic, 0, 36, &pIB));
        EXPECT_TRUE(pVB->Lock(VB::kLockModeWrite));
        EXPECT_TRUE(pIB->Lock(IB::kLockModeWrite));
        const float aCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (uint32 f = 0; f < 6; f++)
        {
            // Face normal along axis a; u x v points the same way.
            const uint32 a = f / 2;
            // Faces come in pairs per axis: an even f is the positive side, an odd f the negative
            // one.
            const float s = (f % 2) ? -1.0f : 1.0f;
            // Swapping u and v on the negative side keeps the winding the same seen from outside.
            // For f = 0, u = y and v = z, and y x z = +x; for f = 1, u = z and v = y, and z x y =
            // -x.
            const uint32 u = (f % 2) ? (a + 2) % 3 : (a + 1) % 3, v = (f % 2) ? (a + 1) % 3 : (a + 2) % 3;
            for (uint32 c = 0; c < 4; c++)
            {
                float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
                p[a] = 0.5f * s;
                p[u] = aCorners[c][0];
                p[v] = aCorners[c][1];
                n[a] = s;
                uint8* pOut = pVB->GetLockedData() + (f * 4 + c) * pVB->GetStride();
                memcpy(pOut + pVB->GetComponentOffset(VB::kComponentPosition), p, 12);
                memcpy(pOut + pVB->GetComponentOffset(VB::kComponentNormal), n, 12);
            }
            const uint16 aIndices[6] = {0, 1, 2, 0, 2, 3};
            for (uint32 i = 0; i < 6; i++)
            {
                // Each face owns four vertices, so its indices start at f * 4; the last face uses
                // 20 to 23, the end of the 24 vertices.
                const uint16 k = (uint16)(f * 4 + aIndices[i]);
                memcpy(pIB->GetLockedData() + (f * 6 + i) * 2, &k, 2);
            }
        }
        pVB->Unlock();
        pIB->Unlock();
        GFXMeshSubset* pSubset = pMesh->CreateSubset();
        pSubset->SetVB(pVB);
        pSubset->SetIB(pIB);
        // The local references go once the subset has the buffers; the bounding boxes are computed
        // afterwards through the subset and the mesh.
        pVB->Release();
        pIB->Release();
        pSubset->ComputeBoundingBox();
        pMesh->ComputeBoundingVolumes();
        return pMesh;
    }
    GFXMaterial* NewFlatMaterial(uint32 iColor)
    {
        GFXMaterial* p = NewMaterial();
        if (!p) return nullptr;
        // Emission alone carries the colour and lighting is off, so a box shows one flat colour
        // however it is turned. The test can then count pixels by a channel value of 255.
        p->cAmbient = p->cDiffuse = p->cSpecular = GFXColor(0x000000FFu);
        p->cEmissive = GFXColor(iColor);
        p->SetDynLightingReceiver(false);
        return p;
    }
    // One frame: its pixels and the device draws it made.
    std::vector<uint8> Draw(uint32& iDraws)
    {
        const uint32 iBefore = pDevice->iDrawCalls;
        Frame(pScene);
        iDraws = pDevice->iDrawCalls - iBefore;
        // Four bytes per pixel for the 64 x 64 target, in rows of 64 pixels, which is the layout
        // the comparison steps through.
        std::vector<uint8> a(64 * 64 * 4);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) QelTest::OffscreenGL::ReadPixel(x, y, &a[(y * 64 + x) * 4]);
        return a;
    }
};

// 500 overlapping boxes, turned and at three depths, in two materials: the
// depth test decides which colour shows where the boxes overlap.
TEST_F(RendererBatchingSceneTest, FiveHundredBoxesDrawTheSameImageWithFarFewerDraws)
{
    GFXMesh* pBox = NewBox();
    ASSERT_NE(nullptr, pBox);
    GFXMaterial* aMaterials[2] = {NewFlatMaterial(0xFF0000FFu), NewFlatMaterial(0x00FF00FFu)};
    pScene->SetBackgroundColor(GFXColor(0x0000FFFFu));
    for (uint32 i = 0; i < 500; i++)
    {
        // 25 columns by 20 rows, with x from -9 to 9 and y from -7 to 7.25. The step of 0.75 is
        // less than the box size of 1, so neighbours overlap, and the depth cycles through -20,
        // -21 and -22.
        const Vector3 vAt(-9.0f + 0.75f * (i % 25), -7.0f + 0.75f * (i / 25), -20.0f - (float)((i * 7) % 3));
        // Integer division makes the materials follow the pattern 0, 1, 1, 1, 0, 0, so neighbours
        // in creation order often differ and each material gets 250 boxes.
        Object* p = AddShape(pScene, vAt, pBox, aMaterials[(i * 5 / 3) % 2]);
        ASSERT_NE(nullptr, p);
        Quaternion q;
        q.SetAxisAngle(Vector3(0.3f, 1.0f, 0.2f).GetNormalized(), 0.1f * (float)i);
        p->GetTransform().SetRotation(q, Transform::kSpaceGlobal);
        // The rotation was set after the shape was added, so its bounding volumes are marked stale
        // and the object is updated before the first frame.
        p->InvalidateBoundingVolumes(true);
        p->Update(true);
    }

    // Both frames draw the same scene and differ in this setting alone, so any difference in
    // pixels comes from batching.
    pRenderer->SetUseBatching(false);
    uint32 iDrawsOff = 0, iDrawsOn = 0;
    const std::vector<uint8> aOff = Draw(iDrawsOff);
    pRenderer->SetUseBatching(true);
    const std::vector<uint8> aOn = Draw(iDrawsOn);

    // Every entry of the opaque queue could join a batch.
    ASSERT_EQ(500u, Count(*pRenderer, Renderer::kQueueOpaqueShapes));
    for (uint32 i = 0; i < 500; i++)
        ASSERT_TRUE(At(*pRenderer, Renderer::kQueueOpaqueShapes, i).iFlags & RenderInfo::kFlagBatchable) << i;

    uint32 aCounts[3] = {};
    uint32 iDiffering = 0;
    for (size_t i = 0; i < aOn.size(); i += 4)
    {
        // Each comparison adds 0 or 1. Red, green and the blue background each saturate one
        // channel, so the three counts tell them apart.
        for (int c = 0; c < 3; c++) aCounts[c] += aOn[i + c] == 255;
        // Three bytes are compared: colour matters here and alpha does not.
        if (memcmp(&aOn[i], &aOff[i], 3) != 0) iDiffering++;
    }
    // These minimums rule out a hollow match, in which two empty or single-coloured images would
    // be equal as well.
    EXPECT_GT(aCounts[0], 200u) << "red boxes";
    EXPECT_GT(aCounts[1], 200u) << "green boxes";
    EXPECT_GT(aCounts[2], 100u) << "background between them";
    EXPECT_EQ(0u, iDiffering);
    EXPECT_GE(iDrawsOff, 500u);
    // Without this, a frame that drew nothing would pass the ratio below.
    EXPECT_GT(iDrawsOn, 0u);
    // 500 boxes of 36 indices make 18000, which takes at least nine fillings of a 2048-entry index
    // buffer. With 500 draws unbatched, the ratio allows up to 25 batched ones.
    EXPECT_GE(iDrawsOff, 20 * iDrawsOn) << iDrawsOff << " draws without batching, " << iDrawsOn << " with";
}

} // namespace
