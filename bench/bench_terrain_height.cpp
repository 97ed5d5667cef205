// Terrain::GetHeightAndNormal over 8 x 8 chunks of 33 x 33 samples, at 4,096
// points spread over the terrain, against a hand-written bilinear lookup on
// flat arrays of the same samples: the same chunk arithmetic, the same
// packed normals unpacked, interpolated and normalised. The ratio printed at
// the end is the terrain's time over the lookup's (goal: at most 1.2).
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Chunks per side: 64 in all, spanning 8 * 32 = 256 units in x and in z.
const uint32 kChunks = 8;
// 33 samples bound 32 intervals, so on a chunk 32 wide they lie exactly 1 unit apart.
const uint32 kSamples = 33;
const float kWidth = 32.0f;
const uint32 kPoints = 4096;

// Takes terrain-wide coordinates, so neighbouring chunks agree on their shared edge: the last
// column of chunk 0 and the first of chunk 1 both evaluate x = 32.
float Height(float x, float z)
{
    return 6.0f * std::sin(x / 10.0f) + z / 8.0f + 2.0f * std::cos(z / 7.0f);
}

// The fixed seed yields the same points on each call, so both benchmarks look up the same places.
std::vector<Vector3> Points()
{
    std::vector<Vector3> a;
    uint32 s = 12345;
    auto Next = [&s]()
    {
        // Unsigned wrap-around keeps the state in 32 bits. Dropping the low 8 leaves 24, which a
        // float holds exactly, so the result stays below 1 and no point passes the far edge.
        s = s * 1664525u + 1013904223u;
        return (float)(s >> 8) / (float)(1u << 24);
    };
    for (uint32 i = 0; i < kPoints; i++)
        a.push_back(Vector3(Next() * kWidth * kChunks, 0, Next() * kWidth * kChunks));
    return a;
}

// The caller must Release the scene. Chunks are added row by row along z, which matches the index
// cz * nx + cx that Lookup computes.
Scene* NewTerrainScene()
{
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
    pScene->CreateTerrain();
    Terrain& o = *pScene->GetTerrain();
    for (uint32 r = 0; r < kChunks; r++)
        for (uint32 c = 0; c < kChunks; c++)
        {
            uint32 i = 0;
            o.AddChunk(i);
            TerrainGeometryMap& m = o.GetChunkAt(i)->GetGeometryMap();
            m.SetSize((uint8)kSamples);
            const float xa = (float)c * kWidth, za = (float)r * kWidth, d = kWidth / (float)(kSamples - 1);
            // a steps along z and b along x; Lookup keeps to this by taking i from z and j from x.
            for (uint32 a = 0; a < kSamples; a++)
                for (uint32 b = 0; b < kSamples; b++)
                    m.SetHeight((uint8)a, (uint8)b, Height(xa + b * d, za + a * d));
            m.ComputeNormals(false);
            o.SetChunkBoundingBoxAt(i, Box(Vector3(xa, m.ComputeMinHeight(), za),
                                           Vector3(xa + kWidth, m.ComputeMaxHeight(), za + kWidth)));
        }
    o.RebuildChunkTree();
    return pScene;
}

//------------------------------------------------------------------------------
// The hand-written lookup: per chunk a flat array of heights and one of
// packed normals, sample (i, j) at i + j n.
//------------------------------------------------------------------------------
struct FlatTerrain
{
    Vector3 vMin, vMax;
    uint32 nx, nz;
    // Chunk width, here 256 / 8 = 32. Its initialiser reads vMin, vMax and nx, so they must stay
    // declared before it: members are initialised in declaration order.
    float fChunk;
    std::vector<std::vector<float>> aHeights;
    std::vector<std::vector<int8>> aNormals;

    explicit FlatTerrain(const Terrain& o)
        : vMin(o.GetBoundingBox().oMin), vMax(o.GetBoundingBox().oMax), nx(o.GetChunkCountX()),
          nz(o.GetChunkCountZ()), fChunk(std::trunc(std::fabs(vMax.x - vMin.x) / (float)nx))
    {
        for (uint32 k = 0; k < o.GetChunkCount(); k++)
        {
            const TerrainGeometryMap& m = o.GetChunkAt(k)->GetGeometryMap();
            aHeights.emplace_back();
            aNormals.emplace_back();
            for (uint32 e = 0; e < m.GetElements().GetCount(); e++)
            {
                const TerrainGeometryMap::Element& s = m.GetElements()[e];
                aHeights.back().push_back(s.fHeight);
                aNormals.back().insert(aNormals.back().end(), {s.iNormalX, s.iNormalY, s.iNormalZ});
            }
        }
    }

    // Clamps a position to a cell index in 0..iLast. The negated test sends NaN as well as
    // negatives to 0 before the unsigned conversion, and the upper clamp puts a point on the far
    // edge (f = 8, iLast = 7) in the last cell.
    static uint32 Cell(float f, uint32 iLast)
    {
        if (!(f > 0.0f)) return 0;
        return f >= (float)iLast ? iLast : (uint32)f;
    }

    bool Lookup(float x, float z, float& h, Vector3& n) const
    {
        if (!(vMin.x <= x && x <= vMax.x && vMin.z <= z && z <= vMax.z)) return false;
        // With x = 100.5 on a terrain from 0 to 256: 100.5 / 256 * 8 = 3.14, so cx = 3. Then u =
        // (100.5 - 96) / 32 = 0.140625 and fj = 4.5, which blends samples 4 and 5 equally.
        const uint32 cx = Cell((x - vMin.x) / std::fabs(vMax.x - vMin.x) * (float)nx, nx - 1);
        const uint32 cz = Cell((z - vMin.z) / std::fabs(vMax.z - vMin.z) * (float)nz, nz - 1);
        const float u = (x - vMin.x - (float)cx * fChunk) / fChunk;
        const float v = (z - vMin.z - (float)cz * fChunk) / fChunk;
        const uint32 k = cz * nx + cx;
        const uint32 iLast = kSamples - 1;
        const float fi = v * (float)iLast, fj = u * (float)iLast;
        const uint32 i0 = Cell(fi, iLast), j0 = Cell(fj, iLast);
        const uint32 i1 = i0 < iLast ? i0 + 1 : iLast, j1 = j0 < iLast ? j0 + 1 : iLast;
        // On the last sample both indices coincide, and a weight of 1 takes that sample unchanged
        // even if rounding pushes fi past iLast.
        const float ti = i0 == i1 ? 1.0f : fi - (float)i0, tj = j0 == j1 ? 1.0f : fj - (float)j0;
        const float* H = aHeights[k].data();
        const int8* N = aNormals[k].data();
        // a and b share j0, c and d share j1: ti blends along z within each pair, then tj blends
        // the two pairs along x.
        const uint32 a = i0 + j0 * kSamples, b = i1 + j0 * kSamples, c = i0 + j1 * kSamples,
                     d = i1 + j1 * kSamples;
        h = (ti * H[d] + (1 - ti) * H[c]) * tj + (ti * H[b] + (1 - ti) * H[a]) * (1 - tj);
        for (int e = 0; e < 3; e++)
        {
            const float s = 0.007874016f;
            n[e] = ((ti * N[3 * d + e] + (1 - ti) * N[3 * c + e]) * tj +
                    (ti * N[3 * b + e] + (1 - ti) * N[3 * a + e]) * (1 - tj)) *
                   s;
        }
        n.Normalize();
        return true;
    }
};

// Warms up over the points four times, then times one pass a round.
template <typename Lookup>
void TimeLookups(benchmark::State& oState, const std::vector<Vector3>& a, const Lookup& fLookup)
{
    // Summing the results and handing the sum to DoNotOptimize keeps the compiler from dropping
    // lookups whose results would otherwise go unused.
    float fSum = 0;
    const auto Pass = [&]()
    {
        for (const Vector3& p : a)
        {
            float h = 0;
            Vector3 n;
            if (fLookup(p.x, p.z, h, n)) fSum += h + n.y;
        }
    };
    for (int w = 0; w < 4; w++) Pass();
    for (auto _ : oState) Pass();
    benchmark::DoNotOptimize(fSum);
}

void BM_TerrainHeightAndNormal(benchmark::State& oState)
{
    Scene* pScene = NewTerrainScene();
    const Terrain& o = *pScene->GetTerrain();
    TimeLookups(oState, Points(),
                [&o](float x, float z, float& h, Vector3& n) { return o.GetHeightAndNormal(x, z, h, n); });
    pScene->Release();
}

void BM_FlatLookup(benchmark::State& oState)
{
    Scene* pScene = NewTerrainScene();
    const FlatTerrain f(*pScene->GetTerrain());
    const std::vector<Vector3> a = Points();
    // The two agree before anything is timed.
    for (const Vector3& p : a)
    {
        float h0 = 0, h1 = 0;
        Vector3 n0, n1;
        // Both lookups must succeed before h0, h1 and the normals are compared, since Lookup
        // leaves its outputs untouched when it returns false.
        if (!pScene->GetTerrain()->GetHeightAndNormal(p.x, p.z, h0, n0) || !f.Lookup(p.x, p.z, h1, n1) ||
            std::fabs(h0 - h1) > 1e-4f || std::fabs(n0.y - n1.y) > 1e-4f)
        {
            oState.SkipWithError("the lookups disagree");
            pScene->Release();
            return;
        }
    }
    TimeLookups(oState, a, [&f](float x, float z, float& h, Vector3& n) { return f.Lookup(x, z, h, n); });
    pScene->Release();
}

} // namespace

int main(int argc, char** argv)
{
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    benchmark::RegisterBenchmark("BM_TerrainHeightAndNormal", BM_TerrainHeightAndNormal)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_FlatLookup", BM_FlatLookup)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    const double f = oReporter.Ratio("BM_TerrainHeightAndNormal", "BM_FlatLookup");
    // A negative ratio prints nothing. A printed 1.10x would mean the terrain takes 10% longer
    // than the flat lookup.
    if (f >= 0)
        printf("\nTerrain::GetHeightAndNormal time / flat lookup time (goal at most 1.2): %.2fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
