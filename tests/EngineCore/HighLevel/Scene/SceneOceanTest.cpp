// The scene's ocean: the wave spectrum and its random draws, the grid and its
// index pattern in real buffers of the offscreen context, the first height
// field, the height and normal queries, the reflector and its render maps,
// flattening, destruction, and the ocean entry of the scene file.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFileBytes.h"
#include "EngineCore/HighLevel/Scene/SceneKernelTestSupport.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/MemoryCheck.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::SceneFiles::OceanBytes;
using QelTest::SceneFiles::SceneBytes;

namespace
{

//------------------------------------------------------------------------------
// Spectrum helpers
//------------------------------------------------------------------------------
TEST(SceneOceanSpectrum, PhillipsFollowsTheWindAndIgnoresLongAndCrossWaves)
{
    // The expected 15.396 can be worked by hand from the Phillips formula. Wind 10 gives the
    // length L = 10² / 9.81 = 10.19, and k = 0.5 gives exp(-1 / (0.5 x 10.19)²) / 0.5⁴ = 0.9622 x
    // 16 = 15.396. The case (0.07, 0.07) has length 0.099, just under the cutoff, so it is the
    // length that counts and not the single components.
    struct Case
    {
        const char* pName;
        Vector2 k, w;
        float fExpected;
    } aCases[] = {
        {"along the wind", Vector2(0.5f, 0.0f), Vector2(10.0f, 0.0f), 15.396f},
        {"against the wind, squared away", Vector2(-0.5f, 0.0f), Vector2(10.0f, 0.0f), 15.396f},
        {"across the wind", Vector2(0.0f, 0.5f), Vector2(10.0f, 0.0f), 0.0f},
        {"below 0.1", Vector2(0.07f, 0.07f), Vector2(10.0f, 0.0f), 0.0f},
        {"still wind: a flat sea", Vector2(0.5f, 0.0f), Vector2(0.0f, 0.0f), 0.0f},
        // 45 degrees off the wind: half the directional factor squared.
        {"half across", Vector2(0.35355339f, 0.35355339f), Vector2(10.0f, 0.0f), 15.396f * 0.5f},
    };
    // The still wind case also guards the normalisation of the wind: a result that is not a number
    // would fail the comparison with 0.
    for (const Case& c : aCases)
    {
        const float f = SceneOcean_GetPhillipsSpectrum(c.k, c.w, 2.0f, 1.0f);
        EXPECT_NEAR(c.fExpected, f, 0.001) << c.pName;
    }
    // With three times the scale the result must be three times as large, so the tolerance grows
    // by the same factor.
    EXPECT_NEAR(3.0f * 15.396f, SceneOcean_GetPhillipsSpectrum(Vector2(0.5f, 0.0f), Vector2(10.0f, 0.0f), 2.0f, 3.0f),
                0.003)
        << "the scale multiplies";
}

// Seeding twice with the same value shows that the draws depend on rand() alone and hold no state
// of their own. A cached second value, as a pairwise Gaussian method might keep, would break the
// replay after the second srand.
TEST(SceneOceanSpectrum, GaussianDrawsAreStandardNormalAndContinueTheCGenerator)
{
    srand(7);
    const float a = SceneOcean_GetGaussianRandomFloat();
    const float b = SceneOcean_GetGaussianRandomFloat();
    srand(7);
    EXPECT_EQ(a, SceneOcean_GetGaussianRandomFloat());
    EXPECT_EQ(b, SceneOcean_GetGaussianRandomFloat());
    // Guards against a generator that repeats one value, which the replay above would not notice.
    EXPECT_NE(a, b);

    // With 40000 draws the standard error of the mean is 1 / 200 = 0.005, of the mean square about
    // 0.007 and of the share within one deviation about 0.0023. Each tolerance below is roughly
    // four of these, and the sequence goes on from the fixed seed, so the outcome is the same on
    // every run with one C library.
    const int n = 40000;
    double fSum = 0, fSquares = 0;
    int iWithinOne = 0;
    for (int i = 0; i < n; i++)
    {
        const double g = SceneOcean_GetGaussianRandomFloat();
        fSum += g;
        fSquares += g * g;
        // The comparison adds 1 or 0. For a standard normal value the share inside one deviation
        // is 0.6827, which tells it from another distribution with the same mean and variance.
        iWithinOne += std::fabs(g) < 1.0;
    }
    EXPECT_NEAR(0.0, fSum / n, 0.02);
    EXPECT_NEAR(1.0, fSquares / n, 0.03);
    EXPECT_NEAR(0.6827, (double)iWithinOne / n, 0.01);
}

// Sweeps 2001 points over one period from -pi to pi, both ends included. Nothing is asserted about
// arguments outside that range, so callers that need others must not lean on this test.
TEST(SceneOceanSpectrum, FastSineStaysWithinAThousandthOfTheSine)
{
    for (int i = -1000; i <= 1000; i++)
    {
        const float x = 3.14159265f * (float)i / 1000.0f;
        EXPECT_NEAR(std::sin(x), SceneOcean_FastSin(x), 0.0011) << x;
    }
}

//------------------------------------------------------------------------------
// The ocean of a scene on the offscreen device
//------------------------------------------------------------------------------
class SceneOceanTest : public QelTest::SceneKernelTest
{
protected:
    // Each step of the chain may be null, so a scene without a mesh yields null instead of a
    // crash. Tests assert the result before they read through it.
    static GFXVertexBuffer* VB(const Scene* p)
    {
        const GFXMeshInstance* pInstance = p->GetOcean().pMeshInstance;
        const GFXMesh* pMesh = pInstance ? pInstance->GetMesh() : nullptr;
        const GFXMeshSubset* pSubset = pMesh ? pMesh->GetSubsetAt(0) : nullptr;
        return pSubset ? pSubset->GetVB() : nullptr;
    }
    // Unlike VB this checks nothing on the way: call it only once the scene has a built ocean.
    static GFXIndexBuffer* IB(const Scene* p)
    {
        return p->GetOcean().pMeshInstance->GetMesh()->GetSubsetAt(0)->GetIB();
    }
    // Finds the component by stride and offset, so the same helper works for both vertex formats.
    // The memcpy avoids reading floats through a byte pointer that may not be aligned for them.
    // The index is not checked against the vertex count.
    static Vector3 Read3(GFXVertexBuffer* pVB, uint32 i, uint8 iComponent)
    {
        float f[3];
        memcpy(f, pVB->GetVertexData() + i * pVB->GetStride() + pVB->GetComponentOffset(iComponent), sizeof(f));
        return Vector3(f[0], f[1], f[2]);
    }
    static Vector2 ReadUV(GFXVertexBuffer* pVB, uint32 i)
    {
        float f[2];
        memcpy(f, pVB->GetVertexData() + i * pVB->GetStride() +
                      pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0),
               sizeof(f));
        return Vector2(f[0], f[1]);
    }
    // Takes the four colour bytes as one integer. The tests compare it only with white, whose
    // bytes are all equal, so the machine's byte order plays no part.
    static uint32 ReadColor(GFXVertexBuffer* pVB, uint32 i)
    {
        uint32 c;
        memcpy(&c, pVB->GetVertexData() + i * pVB->GetStride() +
                       pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor),
               4);
        return c;
    }
    // The counterpart of Read3. It writes straight into the vertex data and does nothing to pass
    // the change on to the device, which is enough here because the checks read the same memory
    // back.
    static void Write3(GFXVertexBuffer* pVB, uint32 i, uint8 iComponent, const Vector3& v)
    {
        const float f[3] = {v.x, v.y, v.z};
        memcpy(pVB->GetVertexData() + i * pVB->GetStride() + pVB->GetComponentOffset(iComponent), f, sizeof(f));
    }
    // Every vertex's height from its row and column.
    static void WriteHeights(GFXVertexBuffer* pVB, uint32 n, const std::function<float(float, float)>& fHeight)
    {
        for (uint32 r = 0; r < n; r++)
        {
            for (uint32 c = 0; c < n; c++)
            {
                // Read, change y and write back, so that x and z keep the grid's layout.
                Vector3 v = Read3(pVB, r * n + c, GFXVertexBuffer::kComponentPosition);
                v.y = fHeight((float)r, (float)c);
                Write3(pVB, r * n + c, GFXVertexBuffer::kComponentPosition, v);
            }
        }
    }
    // Sets both flags together, since the shader path is tested as a pair. Call it before
    // CreateOcean: the vertex format, the normal map and the refraction map are chosen when the
    // ocean is built.
    void UseShaderPath(bool b)
    {
        pDevice->bUseVertexPrograms = pDevice->bUseFragmentPrograms = b;
    }
    // Null while the scene has no ocean, because the reflector exists only as part of one. The
    // pointer must not be kept across a rebuild or a destruction.
    static ObjectReflectorAttributes* Reflector(const Scene* p)
    {
        const Object* o = p->GetOcean().pReflector;
        return o ? static_cast<ObjectReflectorAttributes*>(o->GetAttributes(Object::kTypeReflector)) : nullptr;
    }
    // Returns a copy, since the next CreateOcean replaces the array and the tests compare the
    // spectra of two creations.
    static std::vector<Vector2> InitialSpectrum(const Scene* p)
    {
        const SceneOcean& o = p->GetOcean();
        return std::vector<Vector2>(o.pInitialSpectrum, o.pInitialSpectrum + o.iGridSize * o.iGridSize);
    }
    // Compares the bits rather than the values. A replay of the same draws has to give exactly the
    // same numbers, so no tolerance is wanted.
    static bool SameSpectrum(const std::vector<Vector2>& a, const std::vector<Vector2>& b)
    {
        return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(Vector2)) == 0;
    }
};

TEST_F(SceneOceanTest, GridSizesOtherThanOneOrAPowerOfTwoUpTo1024AreRefusedAndLeaveNoOcean)
{
    Scene* p = NewScene("sizes");
    // Zero needs its own case because the usual bit test n & (n - 1) lets it pass as a power of
    // two. 2048 to 32768 are powers of two that fail on the upper limit alone, and 32768 is the
    // largest one a uint16 can hold.
    const struct
    {
        uint16 n;
        bool bBuilt;
        const char* pWarning;
    } aCases[] = {
        {0, false, "Ocean grid size 0 is neither 1 nor a power of two"},
        {100, false, "Ocean grid size 100 is neither 1 nor a power of two"},
        {2048, false, "Ocean grid size 2048 is above 1024"},
        {4096, false, "Ocean grid size 4096 is above 1024"},
        {32768, false, "Ocean grid size 32768 is above 1024"},
        {1, true, nullptr},
        {8, true, nullptr},
    };
    for (const auto& c : aCases)
    {
        // A fresh ocean of size 4 before each case, so that a refusal has something to tear down
        // and settings that differ from the refused ones. After a refused 100 the size must still
        // read 4 and the cell size 1, while the reflector and the spectrum are gone.
        ASSERT_TRUE(p->CreateOcean(4, 1.0f, 4.0f)) << "an ocean to replace";
        // Drops earlier messages, so that a warning found below comes from this call.
        oLog.Clear();
        EXPECT_EQ(c.bBuilt, p->CreateOcean(c.n, 2.0f, 16.0f)) << c.n;
        EXPECT_EQ(c.bBuilt, p->HasOcean()) << c.n;
        const SceneOcean& o = p->GetOcean();
        EXPECT_EQ(c.bBuilt ? c.n : 4, o.iGridSize) << "the settings stay on refusal";
        EXPECT_EQ(c.bBuilt ? 2.0f : 1.0f, o.fCellSize) << c.n;
        EXPECT_EQ(c.bBuilt ? 16.0f : 4.0f, o.fPatchLength) << c.n;
        EXPECT_EQ(c.bBuilt, o.pReflector != nullptr) << "nothing of the old ocean stays";
        EXPECT_EQ(c.bBuilt, o.pInitialSpectrum != nullptr);
        if (c.pWarning)
        {
            EXPECT_TRUE(oLog.Has('W', c.pWarning)) << c.n;
        }
    }

    // A single vertex has no span for its texture coordinates: they are 0.
    ASSERT_TRUE(p->CreateOcean(1, 1.0f, 4.0f));
    GFXVertexBuffer* pVB = VB(p);
    ASSERT_NE(nullptr, pVB);
    EXPECT_EQ(1u, pVB->GetVertexCount());
    EXPECT_EQ(0.0f, ReadUV(pVB, 0).x);
    EXPECT_EQ(0.0f, ReadUV(pVB, 0).y);
    // A grid of n has (n - 1)² quads, so one vertex leaves nothing to index. The empty index
    // buffer must still exist, as IB reads it without a check.
    EXPECT_EQ(0u, IB(p)->GetCount());
}

// Pins the layout that the height and normal queries depend on. Rows run along x and columns along
// z, and vertex (row, column) lies at row x 128 + column.
TEST_F(SceneOceanTest, TheDefaultGridSpreadsItsRingsAndSkirtAndIndexesItsQuadsColumnByColumn)
{
    Scene* p = NewScene("grid");
    const float fCell = 0.5f;
    ASSERT_TRUE(p->CreateOcean(128, fCell, 4.0f));
    GFXVertexBuffer* pVB = VB(p);
    ASSERT_NE(nullptr, pVB);
    EXPECT_EQ(GFXVertexBuffer::kFormatPCT, pVB->GetFormat()) << "no programs: the vertex-colour path";
    EXPECT_EQ(GFXVertexBuffer::kUsageDynamic, pVB->GetUsage());
    ASSERT_EQ(16384u, pVB->GetVertexCount());
    if (pDevice->bDynamicVertexBuffers)
    {
        EXPECT_NE(0u, pVB->GetHardwareBuffer()) << "a real buffer of the context";
    }

    // Grid index t of a row or column sits at these cells from the centre:
    // the skirt, the doubled spacing, the inner 64 one cell apart.
    auto Cells = [](uint32 t) { return t == 0 ? -19968.25f : t == 127 ? 19968.25f : 0.0f; };
    // The skirt value follows from the unspread coordinate -10000 of the outermost vertices:
    // outside the inner cells a coordinate x becomes 2x + 31.75 on the negative side, so -20000 +
    // 31.75 = -19968.25 cells.
    const Vector3 v0 = Read3(pVB, 0, GFXVertexBuffer::kComponentPosition);
    EXPECT_FLOAT_EQ(Cells(0), v0.x / fCell);
    EXPECT_EQ(0.0f, v0.y);
    EXPECT_FLOAT_EQ(Cells(0), v0.z / fCell);
    EXPECT_FLOAT_EQ(Cells(127), Read3(pVB, 127 * 128 + 127, GFXVertexBuffer::kComponentPosition).x / fCell);
    // Runs over the vertices between the two skirts and compares each with its neighbour before
    // it. For t = 1 that neighbour is the skirt itself, and the step is left out of the check.
    for (uint32 t = 1; t < 127; t++)
    {
        const float fRow = Read3(pVB, t * 128 + 5, GFXVertexBuffer::kComponentPosition).x / fCell;
        const float fColumn = Read3(pVB, 5 * 128 + t, GFXVertexBuffer::kComponentPosition).z / fCell;
        const float fPrevious = Read3(pVB, (t - 1) * 128 + 5, GFXVertexBuffer::kComponentPosition).x / fCell;
        // Exact equality: rows and columns must be spread by the same arithmetic, so the grid is
        // square.
        EXPECT_EQ(fRow, fColumn) << t;
        // Steps of one cell between vertices 32 and 95, of two cells in the rings outside. A 0
        // stands for steps not checked here: 1 and 126 near the skirt, and 32 and 96, where the
        // spacing changes.
        const float fStep = t >= 33 && t <= 95 ? 1.0f : (t >= 2 && t <= 31) || (t >= 97 && t <= 125) ? 2.0f : 0.0f;
        if (fStep > 0.0f)
        {
            EXPECT_FLOAT_EQ(fStep, fRow - fPrevious) << "vertex " << t;
        }
    }
    // Vertex 32 is the first inner one, at 32 - 63.5 = -31.5. Vertex 96 has the unspread
    // coordinate 32.5 and is spread to 2 x 32.5 - 31.75 = 33.25, which leaves a step of 1.75 cells
    // from vertex 95 at 31.5.
    EXPECT_FLOAT_EQ(-31.5f, Read3(pVB, 32 * 128, GFXVertexBuffer::kComponentPosition).x / fCell);
    EXPECT_FLOAT_EQ(33.25f, Read3(pVB, 96 * 128, GFXVertexBuffer::kComponentPosition).x / fCell)
        << "continuous where the spacing doubles";

    // Texture coordinates: u from the column, v from the row, unspread.
    EXPECT_FLOAT_EQ(-10000.0f / 127.0f, ReadUV(pVB, 0).x);
    // The vertex in row 100 and column 32 has the unspread coordinates 36.5 and -31.5. Row 100 is
    // moved out to 41.25 cells by the spreading, so 36.5 in v shows that the texture coordinates
    // ignore it.
    EXPECT_FLOAT_EQ(-31.5f / 127.0f, ReadUV(pVB, 100 * 128 + 32).x);
    EXPECT_FLOAT_EQ(36.5f / 127.0f, ReadUV(pVB, 100 * 128 + 32).y);
    for (uint32 i = 0; i < 16384; i += 1001) EXPECT_EQ(0xFFFFFFFFu, ReadColor(pVB, i)) << i;

    GFXIndexBuffer* pIB = IB(p);
    // 127 x 127 quads of six indices each make 96774. The 16384 vertices fit two-byte indices.
    ASSERT_EQ(96774u, pIB->GetCount());
    EXPECT_EQ(2u, pIB->GetIndexSize());
    // A quad at (r, c) is written as (r, c), (r, c + 1), (r + 1, c + 1), then (r + 1, c + 1), (r +
    // 1, c), (r, c). The second quad starts at 128, one row on in the same column, which fixes the
    // order of the two loops.
    const uint32 aFirst[12] = {0, 1, 129, 129, 128, 0, 128, 129, 257, 257, 256, 128};
    for (uint32 i = 0; i < 12; i++) EXPECT_EQ(aFirst[i], pIB->GetIndex(i)) << "the first column's quads, row by row";
    const uint32 aSecondColumn[6] = {1, 2, 130, 130, 129, 1};
    // One column holds 127 quads, so the second column starts at index 6 x 127 = 762.
    for (uint32 i = 0; i < 6; i++) EXPECT_EQ(aSecondColumn[i], pIB->GetIndex(6 * 127 + i));
    // The second index from the end is the fifth of the last quad, the corner (r + 1, c) with r =
    // c = 126, which is 127 x 128 + 126 = 16382.
    EXPECT_EQ(127u * 128 + 126, pIB->GetIndex(96774 - 1 - 1)) << "the last quad closes at (127, 126)";
    EXPECT_TRUE(pIB->IndicesFitVertexCount(16384));
}

TEST_F(SceneOceanTest, GridsOf65536VerticesOrMoreUse32BitIndices)
{
    Scene* p = NewScene("wide");
    // 256 x 256 is exactly 65536 vertices, the smallest power-of-two grid at which the wider
    // indices are chosen. The quad pattern stays the same: the third index is vertex (1, 1) = 256
    // + 1.
    ASSERT_TRUE(p->CreateOcean(256, 1.0f, 4.0f));
    GFXIndexBuffer* pIB = IB(p);
    EXPECT_EQ(4u, pIB->GetIndexSize());
    ASSERT_EQ(6u * 255 * 255, pIB->GetCount());
    EXPECT_EQ(257u, pIB->GetIndex(2));
    EXPECT_EQ(255u * 256 + 254, pIB->GetIndex(pIB->GetCount() - 2)) << "above 16 bits";
}

TEST_F(SceneOceanTest, TheFirstHeightFieldIsNormalisedAndEachCreationDrawsNewWaves)
{
    Scene* p = NewScene("waves");
    const uint16 n = 64;
    // The seed is set right before the creation, because CreateOcean takes its draws from the C
    // generator. The same seed further down has to lead to the same spectrum.
    srand(11);
    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 32.0f));
    const std::vector<Vector2> aFirst = InitialSpectrum(p);
    // The reference stays good through the later creations, as the ocean is a member of the scene
    // and only what it points to is replaced. The array pointers inside it must be read again each
    // time.
    const SceneOcean& o = p->GetOcean();

    const float* pH = o.pHeightTransform->GetOutput();
    float fLargest = 0.0f;
    for (uint32 i = 0; i < (uint32)n * n; i++)
    {
        ASSERT_GE(pH[i], 0.0f);
        ASSERT_LE(pH[i], 1.0f);
        fLargest = std::fmax(fLargest, std::fabs(pH[i] - 0.5f));
    }
    // The field is centred on 0.5 and scaled by its largest deviation, so at least one vertex must
    // come close to 0 or 1. Staying within the range alone would also hold for a field that is far
    // too flat.
    EXPECT_NEAR(0.5f, fLargest, 1e-4f);

    // Wave vector (i - 32, j - 32) 2 pi / 32: nothing at rest, nothing
    // across the wind (1, 1), and deep-water frequencies.
    const float fStep = 2.0f * 3.14159265f / 32.0f;
    for (uint32 i = 0; i < n; i++)
    {
        for (uint32 j = 0; j < n; j++)
        {
            // The casts come before the subtraction: in unsigned arithmetic an index below 32
            // would wrap to a huge number.
            const int32 a = (int32)i - 32, b = (int32)j - 32;
            const Vector2& h = o.pInitialSpectrum[i * n + j];
            // With the wind (1, 1) the product with the wave vector is a + b, which is 0 on this
            // diagonal. The wave at rest, a = b = 0, lies on it as well, so one condition covers
            // both rules.
            if (a == -b)
            {
                EXPECT_TRUE(h.x == 0.0f && h.y == 0.0f) << i << " " << j;
            }
            // Deep water has the frequency sqrt(g k). For i = 32 and j = 33 the wave number is one
            // step, 0.19635, and the frequency sqrt(9.81 x 0.19635) = 1.388.
            EXPECT_NEAR(std::sqrt(9.81f * fStep * std::sqrt((float)(a * a + b * b))), o.pAngularFrequencies[i * n + j],
                        1e-4f);
        }
    }
    // Index (63, 63) is the wave (31, 31), straight along the wind. It keeps the zero checks above
    // from passing on a spectrum that is empty altogether.
    const Vector2& vAlong = o.pInitialSpectrum[63 * n + 63];
    EXPECT_TRUE(vAlong.x != 0.0f || vAlong.y != 0.0f) << "short waves along the wind";

    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 32.0f));
    EXPECT_FALSE(SameSpectrum(aFirst, InitialSpectrum(p))) << "the generator is not reseeded";
    srand(11);
    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 32.0f));
    EXPECT_TRUE(SameSpectrum(aFirst, InitialSpectrum(p))) << "the draws are the C generator's";

    // A still wind: a flat sea, the height field at rest.
    p->GetOcean().vWind = Vector2(0.0f, 0.0f);
    ASSERT_TRUE(p->CreateOcean(n, 1.0f, 32.0f));
    // Exact equality, since without waves there is no largest deviation to divide by. The
    // normalisation has to treat that case apart and leave every vertex at the middle value.
    for (uint32 i = 0; i < (uint32)n * n; i++) ASSERT_EQ(0.5f, o.pHeightTransform->GetOutput()[i]) << i;
}

TEST_F(SceneOceanTest, OnTheShaderPathTheNormalMapFollowsTheSlopesInEveryLevel)
{
    // Must come before the creation: without programs the ocean has no normal map to look at.
    UseShaderPath(true);
    Scene* p = NewScene("normals");
    const uint32 n = 16;
    SceneOcean& o = p->GetOcean();
    // A still sea: no slope, every texel the up vector (0, 0, 1) in every
    // level.
    o.vWind = Vector2(0.0f, 0.0f);
    ASSERT_TRUE(p->CreateOcean((uint16)n, 1.0f, 8.0f));
    ASSERT_NE(nullptr, o.pNormalMap);
    ASSERT_NE(nullptr, o.pNormalMapPixels);
    // The sum over all levels of a 16 x 16 texture: 256 + 64 + 16 + 4 + 1 = 341 = (16 x 16 x 4 -
    // 1) / 3. The levels follow one another without gaps, which is why one loop reaches them all.
    const uint32 iTexels = (n * n * 4 - 1) / 3; // 16 x 16 down to 1 x 1
    for (uint32 i = 0; i < iTexels; i++)
    {
        // A component v in -1..1 is stored as 128 + 127 v, so 0 becomes 128 and 1 becomes 255. The
        // fourth byte is not checked.
        ASSERT_EQ(128, o.pNormalMapPixels[4 * i]) << i;
        ASSERT_EQ(128, o.pNormalMapPixels[4 * i + 1]) << i;
        ASSERT_EQ(255, o.pNormalMapPixels[4 * i + 2]) << i;
    }

    // Waves: unit normals leaning with the slopes, and each level the
    // average of the one above.
    o.vWind = Vector2(10.0f, 0.0f);
    ASSERT_TRUE(p->CreateOcean((uint16)n, 1.0f, 8.0f));
    // Taken after the second creation, which built the pixels anew. A pointer from the still sea
    // would be stale.
    const uint8* t = o.pNormalMapPixels;
    bool bLeans = false;
    for (uint32 i = 0; i < n * n; i++)
    {
        const float x = (t[4 * i] - 128) / 127.0f, y = (t[4 * i + 1] - 128) / 127.0f,
                    z = (t[4 * i + 2] - 128) / 127.0f;
        // The tolerance covers the rounding of three components to whole bytes.
        ASSERT_NEAR(1.0f, std::sqrt(x * x + y * y + z * z), 0.02f) << i;
        // A z byte below 250 means z < 0.96, a clear lean. At least one such texel is needed, or a
        // flat map would pass the length check.
        bLeans = bLeans || t[4 * i + 2] < 250;
    }
    EXPECT_TRUE(bLeans);
    // The second level begins right behind the n x n texels of four bytes of the first.
    const uint8* pLevel1 = t + n * n * 4;
    for (uint32 r = 0; r < n / 2; r++)
    {
        for (uint32 c = 0; c < n / 2; c++)
        {
            for (uint32 k = 0; k < 3; k++)
            {
                // The four texels under one texel of the next level. For r = 1 and c = 2 these are
                // 36, 37, 52 and 53 of the first level, and they end in texel 8 + 2 = 10 of the
                // second. The stored bytes are averaged, with one unit of tolerance for rounding.
                const int iSum = t[4 * (2 * r * n + 2 * c) + k] + t[4 * (2 * r * n + 2 * c + 1) + k] +
                                 t[4 * ((2 * r + 1) * n + 2 * c) + k] + t[4 * ((2 * r + 1) * n + 2 * c + 1) + k];
                ASSERT_NEAR(iSum / 4.0, pLevel1[4 * (r * (n / 2) + c) + k], 1.0) << r << " " << c;
            }
        }
    }
}

// Fills the grid with random heights and compares the queries with a slow search through the
// vertices themselves. The search knows nothing of the spreading formula, so an error in the
// query's inverse of that formula shows up as a wrong cell.
TEST_F(SceneOceanTest, HeightsAndNormalsAreReadWhereTheGridsVerticesLie)
{
    const uint32 n = 128;
    const float fCell = 0.5f;
    const Vector3 vCenter(10.0f, 3.0f, -4.0f);
    for (bool bShader : {false, true})
    {
        SCOPED_TRACE(bShader ? "shader path" : "vertex-colour path");
        UseShaderPath(bShader);
        Scene* p = NewScene(bShader ? "shader" : "colours");
        EXPECT_EQ(0.0f, p->GetOceanHeightAtPoint(10.0f, -4.0f)) << "no ocean: the mean height";
        ASSERT_TRUE(p->CreateOcean(n, fCell, 8.0f));
        SceneOcean& o = p->GetOcean();
        o.vCenter = vCenter;
        GFXVertexBuffer* pVB = VB(p);
        ASSERT_NE(nullptr, pVB);
        // A fixed seed gives the same heights and points on every run and for both paths.
        std::mt19937 oRandom(128);
        std::uniform_real_distribution<float> oUnit(-1.0f, 1.0f);
        for (uint32 i = 0; i < n * n; i++)
        {
            Vector3 v = Read3(pVB, i, GFXVertexBuffer::kComponentPosition);
            v.y = oUnit(oRandom);
            Write3(pVB, i, GFXVertexBuffer::kComponentPosition, v);
            if (bShader)
                Write3(pVB, i, GFXVertexBuffer::kComponentNormal, Vector3(oUnit(oRandom), 1.0f, oUnit(oRandom)));
        }

        // What the drawn surface holds there: the vertices around the point
        // found by their own coordinates, the bilinear mix of their heights
        // and normals, over the mean height. False beyond the grid.
        auto Expected = [&](float x, float z, float& fHeight, Vector3& vNormal) {
            // Vertex positions are relative to the ocean's centre, so the point is moved into the
            // grid's own space first. The x offset selects rows, the z offset columns.
            const float u = x - vCenter.x, w = z - vCenter.z;
            // Looks along one axis for the pair of neighbours that encloses f. It returns the
            // lower index in k and the fraction between the two in t, or false if no pair does.
            auto Find = [&](float f, uint32 iStride, int iAxis, uint32& k, float& t) {
                for (k = 0; k + 1 < n; k++)
                {
                    const float a = Read3(pVB, k * iStride, GFXVertexBuffer::kComponentPosition)[iAxis];
                    const float b = Read3(pVB, (k + 1) * iStride, GFXVertexBuffer::kComponentPosition)[iAxis];
                    // The interval is open below and closed above, so a point on a vertex belongs
                    // to one cell only, with t = 1. A coordinate that is not a number fails both
                    // comparisons and counts as outside.
                    if (a < f && f <= b)
                    {
                        t = (f - a) / (b - a);
                        return true;
                    }
                }
                return false;
            };
            uint32 r = 0, c = 0;
            float tr = 0.0f, tc = 0.0f;
            // Consecutive rows are n vertices apart and are compared by x (axis 0), consecutive
            // columns are one vertex apart and are compared by z (axis 2).
            if (!Find(u, n, 0, r, tr) || !Find(w, 1, 2, c, tc)) return false;
            // Mixes first along the columns, then along the rows. The result is not normalised, so
            // the queried normal has to be the plain mix too.
            auto Mix = [&](uint8 iComponent) {
                auto At = [&](uint32 a, uint32 b) { return Read3(pVB, a * n + b, iComponent); };
                return (At(r, c) * (1.0f - tc) + At(r, c + 1) * tc) * (1.0f - tr) +
                       (At(r + 1, c) * (1.0f - tc) + At(r + 1, c + 1) * tc) * tr;
            };
            fHeight = vCenter.y + Mix(GFXVertexBuffer::kComponentPosition).y;
            // The vertex-colour format holds no normals, so the query is expected to answer with
            // the up vector there, whatever the heights are.
            vNormal = bShader ? Mix(GFXVertexBuffer::kComponentNormal) : Vector3(0.0f, 1.0f, 0.0f);
            return true;
        };

        // Points all over the inner cells, the outer rings and the strip out
        // to the skirt; vertices themselves; points beyond the skirt.
        std::vector<Vector2> aPoints;
        // The inner cells end at 31.5 x 0.5 = 15.75 and the rings at 93.25 x 0.5 = 46.625. A span
        // of 60 therefore reaches all three zones, including the long strip before the skirt.
        std::uniform_real_distribution<float> oSpan(-60.0f, 60.0f);
        for (int k = 0; k < 128; k++) aPoints.push_back(Vector2(vCenter.x + oSpan(oRandom), vCenter.z + oSpan(oRandom)));
        for (uint32 k : {1u, 30u, 64u, 100u, 126u})
        {
            // Takes vertices off the main diagonal, (1, 126) for instance, so that swapped rows
            // and columns would be noticed.
            const Vector3 v = Read3(pVB, k * n + (n - 1 - k), GFXVertexBuffer::kComponentPosition);
            aPoints.push_back(Vector2(vCenter.x + v.x, vCenter.z + v.z));
        }
        for (const Vector2& t : {Vector2(vCenter.x + 20000.0f, vCenter.z), Vector2(vCenter.x, vCenter.z - 20000.0f),
                                 Vector2(std::nanf(""), vCenter.z)})
            aPoints.push_back(t);
        int iInside = 0;
        for (const Vector2& t : aPoints)
        {
            float fExpected = vCenter.y;
            Vector3 vExpected(0.0f, 1.0f, 0.0f);
            // For a point outside, Expected returns before it sets anything, so the mean height
            // and the up vector assigned above remain as the expected answer.
            iInside += Expected(t.x, t.y, fExpected, vExpected) ? 1 : 0;
            EXPECT_NEAR(fExpected, p->GetOceanHeightAtPoint(t.x, t.y), 1e-4f) << "at x " << t.x << " z " << t.y;
            const Vector3 vNormal = p->GetOceanNormalAtPoint(t.x, t.y);
            for (int a = 0; a < 3; a++) EXPECT_NEAR(vExpected[a], vNormal[a], 1e-4f) << t.x << " " << t.y;
        }
        // 128 random points and 5 vertices lie inside. The skirt ends 9984.125 from the centre, so
        // the two points at 20000 are outside, and the one without a number counts as outside as
        // well.
        EXPECT_EQ(133, iInside) << "every point but those beyond the skirt";

        // A grid size read since the grid was built does not make the
        // queries read past it.
        o.iGridSize = 256;
        // A size of 256 would stand for 65536 vertices while the buffer holds 16384. The query
        // must notice the mismatch and fall back to the mean height.
        EXPECT_EQ(3.0f, p->GetOceanHeightAtPoint(10.0f, -4.0f));
        // Put back so that the destruction below sees the size the grid was built with.
        o.iGridSize = (uint16)n;

        p->DestroyOcean(false);
        EXPECT_EQ(3.0f, p->GetOceanHeightAtPoint(10.0f, -4.0f)) << "without an ocean";
        EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), p->GetOceanNormalAtPoint(10.0f, -4.0f));
    }
}

TEST_F(SceneOceanTest, TheReflectorCarriesTheOceansColoursFogAndRenderMaps)
{
    Scene* p = NewScene("mirror");
    // Set before there is a reflector: the value is kept in the settings and handed over when the
    // ocean is built.
    p->SetOceanReflectionColor(GFXColor(0x10203040u));
    ASSERT_TRUE(p->CreateOcean(8, 1.0f, 4.0f));
    EXPECT_EQ(0u, p->GetObjectCount()) << "the reflector is in no table";
    const Object* pObject = p->GetOcean().pReflector;
    ASSERT_NE(nullptr, pObject);
    EXPECT_EQ((uint32)Object::kTypeReflector, pObject->GetType());
    EXPECT_EQ(0u, pObject->GetID());
    EXPECT_EQ(nullptr, pObject->GetScene());
    const Transform& oTransform = pObject->GetTransform();
    EXPECT_EQ(Vector3(100000.0f, 100000.0f, 100000.0f), oTransform.oScale);
    const Vector3 vFacing = oTransform.GetZAxis(Transform::kSpaceParent);
    // The absolute value leaves open which side the plane faces, as that depends on where the
    // camera is.
    EXPECT_NEAR(1.0f, std::fabs(vFacing.y), 1e-5f) << "a horizontal plane";

    ObjectReflectorAttributes* r = Reflector(p);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(GFXColor(0x10203040u), r->cReflectionClearColor);
    // The underwater fog colour serves twice, to clear the refraction and to fog it, so both
    // members have to agree.
    EXPECT_EQ(GFXColor(0x405060FFu), r->cRefractionClearColor);
    EXPECT_EQ(GFXColor(0x405060FFu), r->cRefractionFogColor);
    EXPECT_EQ(0.05f, r->fRefractionFogDensity);
    GFXRenderMap* pMap = r->GetReflectionRenderMap();
    ASSERT_NE(nullptr, pMap);
    EXPECT_EQ(512u, pMap->GetDesiredWidth());
    EXPECT_EQ(512u, pMap->GetDesiredHeight());
    // The creation must give up its own reference after handing the map over, or the map would
    // outlive the reflector.
    EXPECT_EQ(1, pMap->GetRefCount()) << "the reflector's reference only";
    EXPECT_EQ(nullptr, r->GetRefractionRenderMap()) << "no refraction map without programs";
    if (pDevice->bFramebufferObjects)
    {
        // The desired size is only a wish until this call, so the colour texture is looked at
        // afterwards.
        ASSERT_TRUE(pMap->AdjustSizeToDesiredSize());
        ASSERT_NE(nullptr, pMap->GetColorTexture());
        EXPECT_EQ(512u, pMap->GetColorTexture()->iWidth) << "a real texture of the context";
    }

    // Remembered before the setters run, to show that none of them spills over into the fog of the
    // reflection.
    const GFXColor cReflectionFog = r->cReflectionFogColor;
    p->SetOceanReflectionColor(GFXColor(0xAABBCCDDu));
    p->SetOceanUnderwaterFogColor(GFXColor(0x01020304u));
    p->SetOceanUnderwaterFogDensity(0.5f);
    EXPECT_EQ(GFXColor(0xAABBCCDDu), r->cReflectionClearColor);
    EXPECT_EQ(GFXColor(0x01020304u), r->cRefractionClearColor);
    EXPECT_EQ(GFXColor(0x01020304u), r->cRefractionFogColor);
    EXPECT_EQ(0.5f, r->fRefractionFogDensity);
    EXPECT_EQ(cReflectionFog, r->cReflectionFogColor) << "untouched";
    const SceneOcean& o = p->GetOcean();
    EXPECT_EQ(GFXColor(0xAABBCCDDu), o.cReflectionColor);
    EXPECT_EQ(GFXColor(0x01020304u), o.cUnderwaterFogColor);
    EXPECT_EQ(0.5f, o.fUnderwaterFogDensity);
}

TEST_F(SceneOceanTest, FramebufferRefractionTakesTheRefractionMapAwayAndProgramsBringItBack)
{
    // Programs decide whether a refraction map can exist at all, the flag whether it is wanted.
    // The loop covers both settings of the first while the body toggles the second.
    for (bool bPrograms : {false, true})
    {
        UseShaderPath(bPrograms);
        Scene* p = NewScene(bPrograms ? "programs" : "plain");
        // With no ocean built there is no reflector to change, yet the wish must be kept for a
        // later creation.
        p->SetOceanUseFramebufferForRefraction(true);
        EXPECT_EQ(SceneOcean::kFlagFramebufferRefraction, p->GetOcean().iFlags) << "without a reflector: the flag";
        p->SetOceanUseFramebufferForRefraction(false);
        EXPECT_EQ(0u, p->GetOcean().iFlags);

        ASSERT_TRUE(p->CreateOcean(8, 1.0f, 4.0f));
        ObjectReflectorAttributes* r = Reflector(p);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(bPrograms, r->GetRefractionRenderMap() != nullptr) << bPrograms;
        EXPECT_EQ(bPrograms, p->GetOcean().pNormalMap != nullptr) << bPrograms;

        p->SetOceanUseFramebufferForRefraction(true);
        EXPECT_EQ(nullptr, r->GetRefractionRenderMap());
        EXPECT_EQ(SceneOcean::kFlagFramebufferRefraction, p->GetOcean().iFlags);
        p->SetOceanUseFramebufferForRefraction(false);
        EXPECT_EQ(0u, p->GetOcean().iFlags);
        GFXRenderMap* pMap = r->GetRefractionRenderMap();
        EXPECT_EQ(bPrograms, pMap != nullptr) << bPrograms;
        // Without programs clearing the flag leaves the map null, so the size, the single
        // reference and the repeated call are checked only where a map came back. Building a
        // second map on the repeated call would change the pointer.
        if (pMap)
        {
            EXPECT_EQ(512u, pMap->GetDesiredWidth());
            EXPECT_EQ(1, pMap->GetRefCount());
            p->SetOceanUseFramebufferForRefraction(false);
            EXPECT_EQ(pMap, r->GetRefractionRenderMap()) << "an equal value does nothing";
        }
    }
}

TEST_F(SceneOceanTest, AZeroAmplitudeFlattensTheGridOnce)
{
    for (bool bShader : {false, true})
    {
        UseShaderPath(bShader);
        Scene* p = NewScene(bShader ? "flat-shader" : "flat");
        ASSERT_TRUE(p->CreateOcean(8, 1.0f, 4.0f));
        GFXVertexBuffer* pVB = VB(p);
        // Puts every vertex into a state that flattening must undo: heights from 1 to 15, so none
        // is 0 by chance, and sideways normals or grey colours, depending on the format.
        auto Stir = [&]()
        {
            WriteHeights(pVB, 8, [](float r, float c) { return r + c + 1.0f; });
            for (uint32 i = 0; i < 64; i++)
            {
                if (bShader)
                    Write3(pVB, i, GFXVertexBuffer::kComponentNormal, Vector3(1.0f, 0.0f, 0.0f));
                else
                    memset(pVB->GetVertexData() + i * pVB->GetStride() +
                               pVB->GetComponentOffset(GFXVertexBuffer::kComponentColor),
                           0x33, 4);
            }
        };
        Stir();
        // Vertex 9 is row 1, column 1. Only its x and z matter here, to show that flattening
        // leaves the layout alone.
        const Vector3 vCorner = Read3(pVB, 9, GFXVertexBuffer::kComponentPosition);
        p->SetOceanWavesAmplitude(0.0f);
        for (uint32 i = 0; i < 64; i++)
        {
            const Vector3 v = Read3(pVB, i, GFXVertexBuffer::kComponentPosition);
            ASSERT_EQ(0.0f, v.y) << i;
            if (bShader)
                ASSERT_EQ(Vector3(0.0f, 1.0f, 0.0f), Read3(pVB, i, GFXVertexBuffer::kComponentNormal)) << i;
            else
                ASSERT_EQ(0xFFFFFFFFu, ReadColor(pVB, i)) << i;
        }
        EXPECT_EQ(vCorner.x, Read3(pVB, 9, GFXVertexBuffer::kComponentPosition).x) << "x and z stay";
        EXPECT_EQ(vCorner.z, Read3(pVB, 9, GFXVertexBuffer::kComponentPosition).z);

        Stir();
        p->SetOceanWavesAmplitude(0.0f);
        // The stirred height of vertex 9 is 1 + 1 + 1 = 3. It survives because the amplitude was 0
        // already and an equal value returns early.
        EXPECT_EQ(3.0f, Read3(pVB, 9, GFXVertexBuffer::kComponentPosition).y) << "the same value does nothing";
        // Differs from the stored 0, so it gets past the early return, and is small enough to
        // count as no waves.
        p->SetOceanWavesAmplitude(5e-7f);
        EXPECT_EQ(0.0f, Read3(pVB, 9, GFXVertexBuffer::kComponentPosition).y) << "below 1e-6 flattens";
        p->SetOceanWavesAmplitude(2.0f);
        EXPECT_EQ(2.0f, p->GetOcean().fWavesAmplitude);
    }
}

TEST_F(SceneOceanTest, DestroyingGivesBackEveryBlockAndDropsTheFoamMapOnlyWhenAsked)
{
    for (bool bShader : {false, true})
    {
        UseShaderPath(bShader);
        Scene* p = NewScene(bShader ? "free-shader" : "free");
        GFXTexture* pFoam = NewTexture();
        p->SetOceanFoamMap(pFoam);
        // One reference belongs to the test, the other to the ocean. Setting the same map again
        // must not add a third.
        EXPECT_EQ(2, pFoam->GetRefCount());
        p->SetOceanFoamMap(pFoam);
        EXPECT_EQ(2, pFoam->GetRefCount()) << "the same map again";
        // First touches of the factories' lists and pools.
        ASSERT_TRUE(p->CreateOcean(16, 1.0f, 4.0f));
        p->DestroyOcean(true);

        // Starts counting only after one full round of creation and destruction, so that memory
        // the factories keep for good is not taken for a leak.
        QelTest::MemoryCheck oMemory;
        ASSERT_TRUE(p->CreateOcean(16, 1.0f, 4.0f));
        EXPECT_EQ(bShader, p->GetOcean().pNormalMapPixels != nullptr);
        p->DestroyOcean(true);
        oMemory.Expect();
        const SceneOcean& o = p->GetOcean();
        EXPECT_FALSE(p->HasOcean());
        // Every pointer must be cleared as well as freed, since the ocean lives on in its scene
        // and a later creation or destruction looks at the same members.
        EXPECT_TRUE(o.pReflector == nullptr && o.pHeightTransform == nullptr && o.pInitialSpectrum == nullptr &&
                    o.pCurrentSpectrum == nullptr && o.pAngularFrequencies == nullptr && o.pNormalMap == nullptr &&
                    o.pNormalMapPixels == nullptr && o.pSlopeTransformX == nullptr && o.pSlopeSpectrumZ == nullptr);
        EXPECT_EQ(pFoam, o.pFoamMap) << "kept";
        EXPECT_EQ(2, pFoam->GetRefCount());

        p->DestroyOcean(true);
        EXPECT_EQ(pFoam, o.pFoamMap) << "without an ocean, kept too";
        // The foam map is dropped even though no ocean is left, so this call is a valid way to let
        // go of the texture alone.
        p->DestroyOcean(false);
        EXPECT_EQ(nullptr, o.pFoamMap);
        EXPECT_EQ(1, pFoam->GetRefCount());
        pFoam->Release();
    }
}

TEST_F(SceneOceanTest, DestroyWaitsUntilThePendingJobIsDone)
{
    Scene* p = NewScene("pending");
    ASSERT_TRUE(p->CreateOcean(16, 1.0f, 4.0f));
    SceneOcean& o = p->GetOcean();
    EXPECT_FALSE(o.IsUpdatePending()) << "the first height field is done at once";
    // Marks a job as running by hand, without queueing one, so the test alone decides when it
    // ends.
    o.iUpdatePending.store(1);
    std::thread oWorker(
        [&]()
        {
            // The delay lets DestroyOcean reach its wait first. The result is the same if it does
            // not, but then the wait is not exercised.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            p->UpdateOceanPrimaryData(Vector3());
        });
    // Has to block here: the job works on the spectrum and the transforms, and freeing them early
    // would leave it writing to released memory. The job clears the pending flag when it is done,
    // and that ends the wait.
    p->DestroyOcean(false);
    EXPECT_FALSE(o.IsUpdatePending());
    EXPECT_FALSE(p->HasOcean());
    // The wait ends with the flag, perhaps a moment before the thread itself does. Destroying a
    // thread object that was not joined would end the program.
    oWorker.join();
}

// The foam map is among the scene's resources, for its file and its
// preloading, while the scene has an ocean.
TEST_F(SceneOceanTest, TheFoamMapIsAResourceOfTheSceneWhileItHasAnOcean)
{
    Scene* p = NewScene("listed");
    GFXTexture* pFoam = NewTexture();
    pFoam->SetName(String("Foam"));
    p->SetOceanFoamMap(pFoam);
    // The test gives its reference back at once, so from here on the ocean's reference keeps the
    // texture alive.
    pFoam->Release();
    Array<ResourceRef> a;
    EXPECT_FALSE(p->SearchReferencedResources(Object::kTypeAll, Resource::kTypeAll, a, false, false, false))
        << "no ocean yet";
    ASSERT_TRUE(p->CreateOcean(8, 1.0f, 4.0f));
    struct Case
    {
        Resource::Type eType;
        bool bModifiedOnly;
        bool bListed;
    };
    // The last case asks for modified resources only. The texture has not been modified, so it is
    // left out although its type matches.
    const Case aCases[] = {{Resource::kTypeAll, false, true},
                           {Resource::kTypeTexture, false, true},
                           {Resource::kTypeSound, false, false},
                           {Resource::kTypeTexture, true, false}};
    for (const Case& c : aCases)
    {
        // Empties the list first, so that the count below belongs to this search alone.
        a.RemoveAll();
        EXPECT_EQ(c.bListed, p->SearchReferencedResources(Object::kTypeAll, c.eType, a, c.bModifiedOnly, false, false));
        ASSERT_EQ(c.bListed ? 1u : 0u, a.GetCount()) << c.eType;
        if (c.bListed)
        {
            EXPECT_STREQ("Foam", a[0].sName.GetBuffer());
        }
    }
}

TEST_F(SceneOceanTest, ClearDestroysTheOceanAndKeepsItsSettings)
{
    Scene* p = NewScene("clear");
    GFXTexture* pFoam = NewTexture();
    p->SetOceanFoamMap(pFoam);
    p->SetOceanReflectorOffset(2.5f);
    p->SetOceanFoamMapScrollingSpeed(Vector2(1.0f, 2.0f));
    p->GetOcean().fFresnelPower = 3.0f;
    ASSERT_TRUE(p->CreateOcean(8, 0.25f, 4.0f));
    p->Clear();
    const SceneOcean& o = p->GetOcean();
    EXPECT_FALSE(p->HasOcean());
    // Clear releases the foam map together with the ocean, while the plain numbers and colours
    // stay for the next creation.
    EXPECT_EQ(nullptr, o.pFoamMap);
    EXPECT_EQ(1, pFoam->GetRefCount());
    EXPECT_EQ(2.5f, o.fReflectorOffset);
    EXPECT_EQ(Vector2(1.0f, 2.0f), o.vFoamMapScrollingSpeed);
    EXPECT_EQ(3.0f, o.fFresnelPower);
    EXPECT_EQ(8u, o.iGridSize);
    EXPECT_EQ(0.25f, o.fCellSize);
    pFoam->Release();
}

//------------------------------------------------------------------------------
// The ocean entry of the scene file
//------------------------------------------------------------------------------
class SceneOceanFileTest : public SceneOceanTest
{
protected:
    // Scenes are found by name: NewScene with the same name and a Load then read these bytes.
    void WriteScene(const std::string& sName, const std::string& sBytes)
    {
        oTree.Write("Scenes/" + sName + ".scn", sBytes);
    }
    std::string ReadScene(const std::string& sName) const { return oTree.Read("Scenes/" + sName + ".scn"); }
    // A version-40 file up to the end of its ocean entry: the settings the
    // scene writes back as they were read.
    static std::string UpToOcean(const SceneBytes& b)
    {
        // Cuts the file right behind the ocean section, found by its exact bytes. What follows the
        // ocean is left out of the comparison. An empty result means the section was not found,
        // and callers must check for it, because comparing two empty strings would succeed.
        const std::string sAll = b.Bytes(), sOcean = QelTest::Records::Section(b.oOcean.Bytes(b.v));
        const size_t i = sAll.find(sOcean);
        return i == std::string::npos ? std::string() : sAll.substr(0, i + sOcean.size());
    }
};

TEST_F(SceneOceanFileTest, OlderVersionsKeepTheMembersTheyLack)
{
    // The versions lie on both sides of each change: the reflector offset is read above 32, the
    // depth attenuation above 35 and the flags above 39. Version 35 therefore has the first of the
    // three only, and version 40 has them all.
    for (unsigned v : {32u, 35u, 39u, 40u})
    {
        SceneBytes b;
        b.v = v;
        const std::string sName = "old" + std::to_string(v);
        WriteScene(sName, b.Bytes());
        Scene* p = NewScene(sName.c_str());
        SceneOcean& o = p->GetOcean();
        // Values that stand out, set before the load. If the file lacks a member, its value must
        // come through untouched and must not fall back to a default.
        o.fReflectorOffset = -7.0f;
        o.fDepthAttenuationFactor = -8.0f;
        o.iFlags = 2;
        ASSERT_TRUE(p->Load()) << v;
        const OceanBytes& w = b.oOcean;
        EXPECT_FALSE(p->HasOcean());
        EXPECT_EQ(Vector3(w.aCenter[0], w.aCenter[1], w.aCenter[2]), o.vCenter) << v;
        EXPECT_EQ(w.iGridSize, o.iGridSize);
        EXPECT_EQ(w.fCellSize, o.fCellSize);
        EXPECT_EQ(w.fAmplitude, o.fWavesAmplitude);
        EXPECT_EQ(w.fPatchLength, o.fPatchLength);
        EXPECT_EQ(w.fFrequency, o.fWavesFrequency);
        EXPECT_EQ(Vector2(w.aWind[0], w.aWind[1]), o.vWind);
        EXPECT_EQ(GFXColor(w.iReflectionColor), o.cReflectionColor);
        EXPECT_EQ(GFXColor(w.iFogColor), o.cUnderwaterFogColor);
        // The eight floats lie one after another in the file. Listing them in that order catches
        // two members that were swapped while reading.
        const float aRead[8] = {o.fUnderwaterFogDensity, o.fReflectionNoiseScale, o.fRefractionNoiseScale,
                                o.fSurfaceColorMaxDistance, o.fNormalMapTiling, o.fFoamMapTiling,
                                o.fFresnelPower, o.fFresnelBias};
        for (int i = 0; i < 8; i++) EXPECT_EQ(w.aValues[i], aRead[i]) << v << " value " << i;
        EXPECT_EQ(v > 32 ? w.fReflectorOffset : -7.0f, o.fReflectorOffset) << v;
        EXPECT_EQ(v > 35 ? w.fDepthAttenuation : -8.0f, o.fDepthAttenuationFactor) << v;
        EXPECT_EQ(v > 39 ? w.iFlags : 2u, o.iFlags) << v;
    }
}

TEST_F(SceneOceanFileTest, Version40RoundTripsByteForByteAndAPresentOceanIsBuiltOnLoad)
{
    SceneBytes b;
    b.oOcean.iPresent = 1;
    b.oOcean.iGridSize = 32;
    b.oOcean.iFlags = 3;
    b.aBloom[4] = 1.0f; // within its range: saved back as read
    WriteScene("sea", b.Bytes());
    Scene* p = NewScene("sea");
    ASSERT_TRUE(p->Load());
    ASSERT_TRUE(p->HasOcean()) << "present = 1 builds the ocean";
    EXPECT_EQ(32u * 32, VB(p)->GetVertexCount());
    // The skirt vertex has the unspread coordinate -10000, and for 32 vertices the shift is 32 / 4
    // - 0.25 = 7.75, which gives -20000 + 7.75 = -19992.25 cells. The factor 0.5 is the loaded
    // cell size.
    EXPECT_FLOAT_EQ(-19992.25f * 0.5f, Read3(VB(p), 0, GFXVertexBuffer::kComponentPosition).x)
        << "the skirt of 32 vertices, in the loaded cell size";
    ASSERT_TRUE(p->Save());
    const std::string sFirst = ReadScene("sea");
    // Without this check a section that was not found would make the comparison below pass on two
    // empty strings.
    ASSERT_FALSE(UpToOcean(b).empty());
    EXPECT_EQ(UpToOcean(b), sFirst.substr(0, UpToOcean(b).size())) << "the settings as written";
    ASSERT_TRUE(p->Reload());
    ASSERT_TRUE(p->HasOcean());
    ASSERT_TRUE(p->Save());
    // The second save is compared as a whole with the first, so whatever the scene adds behind the
    // ocean has to be stable too.
    EXPECT_EQ(sFirst, ReadScene("sea"));

    // Saved without the ocean: present 0, every setting the same.
    p->DestroyOcean(false);
    ASSERT_TRUE(p->Save());
    // Only the presence mark changes in the expected bytes: the destroyed ocean must still write
    // all its settings.
    b.oOcean.iPresent = 0;
    EXPECT_EQ(UpToOcean(b), ReadScene("sea").substr(0, UpToOcean(b).size()));
    ASSERT_TRUE(p->Reload());
    EXPECT_FALSE(p->HasOcean());
    EXPECT_EQ(0.5f, p->GetOcean().fCellSize);
}

TEST_F(SceneOceanFileTest, TheFoamMapIsNamedWithoutTheImportMarkerAndAMissingOneWarns)
{
    WriteFile("Resources/Textures/Foam.tga", QelTest::MakeTGA(2, 2, 3, QelTest::Bytes(12, 0x80), 2, false));
    SceneBytes b;
    WriteScene("foam", b.Bytes());
    Scene* p = NewScene("foam");
    // Loads a file without a foam map first, so that the saved file differs in its ocean entry by
    // the name set below.
    ASSERT_TRUE(p->Load());
    GFXTexture* pImported = NewTexture();
    // The texture carries the marker only in memory. On saving it must be cut off, so that the
    // file names the plain resource Foam.
    pImported->SetName(String("@@ImPOrT@@Foam"));
    p->SetOceanFoamMap(pImported);
    pImported->Release();
    ASSERT_TRUE(p->Save());
    b.oOcean.sFoamMap = "Foam";
    const std::string sSection = QelTest::Records::Section(b.oOcean.Bytes(40));
    EXPECT_NE(std::string::npos, ReadScene("foam").find(sSection)) << "the name without the marker";

    // Cleared so that the missing warning can be put down to the reload alone. It also means that
    // the warning found at the end can only come from the scene with the unknown name.
    oLog.Clear();
    ASSERT_TRUE(p->Reload());
    ASSERT_NE(nullptr, p->GetOcean().pFoamMap);
    EXPECT_EQ(String("Foam"), p->GetOcean().pFoamMap->GetName());
    EXPECT_FALSE(oLog.Has('W', "Could not load ocean foam texture"));

    // The scene's resources name the foam map while there is an ocean.
    Array<ResourceRef> aRefs;
    // No ocean is present in the file, so the foam map was loaded as a setting and is not listed
    // until one is created.
    EXPECT_FALSE(p->SearchReferencedResources(0x7FFFFFFF, Resource::kTypeTexture, aRefs, false, false, false));
    ASSERT_TRUE(p->CreateOcean(4, 1.0f, 4.0f));
    ASSERT_TRUE(p->SearchReferencedResources(0x7FFFFFFF, Resource::kTypeAll, aRefs, false, false, false));
    ASSERT_EQ(1u, aRefs.GetCount());
    EXPECT_EQ(Resource::kTypeTexture, aRefs[0].eType);
    EXPECT_EQ(String("Foam"), aRefs[0].sName);

    b.oOcean.sFoamMap = "Nowhere";
    WriteScene("nofoam", b.Bytes());
    Scene* q = NewScene("nofoam");
    // An unknown foam texture must not fail the load: the scene stays usable, with a null map and
    // a warning.
    ASSERT_TRUE(q->Load());
    EXPECT_TRUE(oLog.Has('W', "Could not load ocean foam texture"));
    EXPECT_EQ(nullptr, q->GetOcean().pFoamMap);
}

} // namespace
