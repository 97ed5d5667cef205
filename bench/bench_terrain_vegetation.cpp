// Terrain::Update over 8 x 8 chunks 32 wide, two grass layers (view
// distances 60 and 30) and 500 anchors a chunk in each, with a camera
// circling the terrain one step a frame, against a hand-written loop doing
// the same work on std containers: the chunk tree's update, the chunks culled
// by the frustum and sorted with std::sort, the anchors re-sorted with
// std::sort under the same moved-enough rule, then culled and filled into
// reserved std::vectors. The ratio printed at the end is Update's time over
// the loop's (goal: at most 1.2). The tree's update alone is timed as well.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kChunks = 8;
const float kWidth = 32.0f;
// Per chunk and per layer, so the terrain holds 64 * 2 * 500 = 64,000 anchors.
const uint32 kAnchors = 500;
const float kViewDistances[2] = {60.0f, 30.0f};

//------------------------------------------------------------------------------
// The scene: a flat terrain with its anchors, and the camera's path.
//------------------------------------------------------------------------------
struct Fixture
{
    Scene* pScene = nullptr;
    Object* pCamera = nullptr;
    // Drives the camera's angle. Each fixture starts it at 0, so the benchmarks follow the same
    // path from the same point.
    uint32 iFrame = 0;

    // Builds from the outside in: layers first, because chunk tables and anchors refer to them by
    // index, then chunks, then the overall box and the tree once the chunks are in place. The
    // closing Advance gives the camera a position and matrices before its first use.
    Fixture()
    {
        pScene = Kernel::GetInstance()->GetSceneFactory()->CreateTemporaryScene(nullptr);
        pScene->CreateTerrain();
        Terrain& o = *pScene->GetTerrain();
        o.SetChunkSize(8);
        for (uint32 l = 0; l < 2; l++)
        {
            uint32 i = 0;
            o.AddVegetationLayer(i);
            o.GetVegetationLayerAt(i)->SetGrassSize(Vector2(1.0f, 1.5f));
            o.GetVegetationLayerAt(i)->SetGrassViewDistance(kViewDistances[l]);
        }
        // A fixed seed gives each fixture identical anchors, so the benchmarks work on the same
        // scene.
        uint32 s = 12345;
        auto Next = [&s]()
        {
            s = s * 1664525u + 1013904223u;
            return (float)(s >> 8) / (float)(1u << 24);
        };
        for (uint32 r = 0; r < kChunks; r++)
            for (uint32 c = 0; c < kChunks; c++)
            {
                uint32 i = 0;
                o.AddChunk(i);
                o.GetChunkAt(i)->GetGeometryMap().SetSize(9);
                const float xa = (float)c * kWidth, za = (float)r * kWidth;
                o.SetChunkBoundingBoxAt(i, Box(Vector3(xa, 0, za), Vector3(xa + kWidth, 1, za + kWidth)));
                // The chunk's position is its centre at ground level, and anchors are stored
                // relative to it, from -16 to 16 in x and z. The chunk at c = 1 has its centre at
                // x = 48, so its anchors fall between 32 and 64.
                o.SetChunkPositionAt(i, Vector3(xa + kWidth / 2, 0, za + kWidth / 2));
                for (uint32 l = 0; l < 2; l++)
                {
                    o.GetChunkAt(i)->GetVegetationTable().AddEmpty(l);
                    for (uint32 a = 0; a < kAnchors; a++)
                    {
                        const Vector3 p(Next() * kWidth - kWidth / 2, 0.5f, Next() * kWidth - kWidth / 2);
                        // A random turn about the vertical axis. The three vectors passed below
                        // are the unit axes of that rotation, perpendicular to each other.
                        const float t = Next() * 6.2831853f;
                        o.AddChunkVegetationAnchor(i, l, p, Vector3(std::cos(t), 0, std::sin(t)),
                                                   Vector3(0, 1, 0), Vector3(-std::sin(t), 0, std::cos(t)),
                                                   0.5f + 0.5f * Next(),
                                                   GFXColor::FromBytes(40, 160, 60, 255));
                    }
                }
            }
        o.ComputeBoundingBox();
        o.RebuildChunkTree();
        pCamera = Kernel::GetInstance()->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
        Advance();
    }
    ~Fixture()
    {
        pCamera->Release();
        pScene->Release();
    }
    Terrain& GetTerrain() { return *pScene->GetTerrain(); }

    // Circles the terrain's centre 90 away, looking along the circle.
    void Advance()
    {
        // One step is 0.001 radians, which moves the camera about 0.09 units. The count wraps at
        // 6283 because 6.283 is just short of a full turn, so the path closes without a visible
        // jump.
        const float a = (float)(iFrame++ % 6283) * 0.001f;
        Transform& t = pCamera->GetTransform();
        t.SetTranslation(Vector3(128 + 90 * std::sin(a), 6, 128 + 90 * std::cos(a)), Transform::kSpaceGlobal);
        Quaternion q;
        // Taking a quarter turn off the angle swings the view from the circle's radius to its
        // tangent.
        q.SetAxisAngle(Vector3(0, 1, 0), a - 1.5707964f);
        t.SetRotation(q, Transform::kSpaceGlobal);
        // The transform must be set before this update, and the matrices computed after it, so
        // that the frustum belongs to the new position.
        pCamera->Update(true);
        static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
            ->ComputeMatrices(1, 0);
    }
    const Frustum& GetFrustum() const
    {
        return static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera))
            ->GetFrustum();
    }
};

//------------------------------------------------------------------------------
// The hand-written loop: the same anchors in std::vectors per chunk and layer.
//------------------------------------------------------------------------------
struct Loop
{
    struct Entry
    {
        // Camera position at this layer's last sort, kept between frames for NeedsSort. Each layer
        // has its own because a layer beyond its view distance is skipped while the other may
        // still be sorted.
        Vector3 vLastSort;
        std::vector<TerrainChunk::EntityAnchor> aAnchors;
    };
    struct Chunk
    {
        Vector3 P;
        Box oBox;
        Entry aEntries[2];
    };
    struct Sorted
    {
        float fDistance;
        // 2 when the chunk's box lies wholly inside the frustum, otherwise 0; Run then skips the
        // plane tests for its anchors.
        uint32 iInside;
        uint32 iChunk;
    };
    std::vector<Chunk> aChunks;
    std::vector<Sorted> aSorted;
    std::vector<GFXEntityAnchor> aOut[2];
    Vector2 vSize[2];

    // Copies the anchors, so sorting here leaves the terrain's own order alone. The terrain must
    // already be filled, as nothing is picked up later.
    explicit Loop(Terrain& o)
    {
        for (uint32 i = 0; i < o.GetChunkCount(); i++)
        {
            const TerrainChunk& k = *o.GetChunkAt(i);
            Chunk c;
            c.P = k.GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
            c.oBox = k.GetBoundingBox();
            for (uint32 l = 0; l < 2; l++)
            {
                const auto& a = k.GetVegetationTable().GetAt(l).aAnchors;
                c.aEntries[l].aAnchors.assign(a.GetItems(), a.GetItems() + a.GetCount());
            }
            aChunks.push_back(c);
        }
        aSorted.reserve(aChunks.size());
        for (uint32 l = 0; l < 2; l++)
        {
            // Room for the case where every anchor of the layer is drawn, 64 * 500 = 32,000. Since
            // clear() keeps the capacity, Run never reallocates while filling.
            aOut[l].reserve(aChunks.size() * kAnchors);
            vSize[l] = o.GetVegetationLayerAt(l)->GetGrassSize();
        }
    }

    // Decides whether the order from the last sort position L still serves for camera position Q.
    // D2 is the squared horizontal diagonal of the chunk, 32 * 32 * 2 = 2048, so "near" means
    // within about 45 units of its centre.
    static bool NeedsSort(const Chunk& c, const Vector3& Q, const Vector3& L)
    {
        const float dx = c.oBox.oMin.x - c.oBox.oMax.x, dz = c.oBox.oMin.z - c.oBox.oMax.z;
        const float D2 = dx * dx + dz * dz;
        const float m = (Q.x - L.x) * (Q.x - L.x) + (Q.z - L.z) * (Q.z - L.z);
        const float px = Q.x - c.P.x, pz = Q.z - c.P.z;
        // Close to the chunk a small move changes the order, so anything over 0.01 units triggers
        // a sort. The camera's 0.09 a frame gives m = 0.0081, above 0.0001, so near chunks are
        // sorted again each frame.
        if (px * px + c.P.y * c.P.y + pz * pz < D2) return m > 0.0001f;
        const Vector3 u = Vector3(px, 0, pz).GetNormalized();
        const Vector3 v = Vector3(L.x - c.P.x, 0, L.z - c.P.z).GetNormalized();
        // Farther off, the order mostly depends on the direction seen from the chunk: sort again
        // once that has swung by more than about 26 degrees (cosine under 0.9) or the camera has
        // moved more than a diagonal.
        return u.Dot(v) < 0.9f || m > D2;
    }

    // One frame: cull the chunks, order them far to near, then for each layer within reach sort
    // its anchors if needed and write out the visible ones. Output therefore runs from far chunks
    // to near ones, and far to near within a chunk as of its last sort.
    void Run(const Vector3& Q, const Frustum& F)
    {
        aSorted.clear();
        for (uint32 i = 0; i < aChunks.size(); i++)
        {
            const int32 r = F.Intersect(aChunks[i].oBox);
            if (r == Frustum::kOutside) continue;
            // Squared distances give the same order as real ones and save a square root per chunk.
            aSorted.push_back({(aChunks[i].P - Q).GetSquaredLength(), r == Frustum::kInside ? 2u : 0u, i});
        }
        std::sort(aSorted.begin(), aSorted.end(),
                  [](const Sorted& a, const Sorted& b) { return a.fDistance > b.fDistance; });
        for (uint32 l = 0; l < 2; l++) aOut[l].clear();
        for (const Sorted& s : aSorted)
        {
            Chunk& c = aChunks[s.iChunk];
            const float fHalf = 0.5f * (c.oBox.oMax - c.oBox.oMin).GetLength();
            // Lower bound on the distance to the chunk, taking half the box diagonal, about 22.6,
            // as its radius. A chunk centred 80 away gives 57.4: layer 0 (60) goes on, layer 1
            // (30) is skipped without sorting.
            const float fNear = std::max(0.0f, (Q - c.P).GetLength() - fHalf);
            for (uint32 l = 0; l < 2; l++)
            {
                const float d = kViewDistances[l];
                if (fNear > d) continue;
                Entry& e = c.aEntries[l];
                if (NeedsSort(c, Q, e.vLastSort))
                {
                    // Distances are stored before sorting so that the comparator reads a fixed key
                    // instead of recomputing it for each comparison.
                    for (auto& a : e.aAnchors) a.fSortDistance = (Q - (c.P + a.vPosition)).GetSquaredLength();
                    std::sort(e.aAnchors.begin(), e.aAnchors.end(),
                              [](const TerrainChunk::EntityAnchor& a, const TerrainChunk::EntityAnchor& b)
                              { return a.fSortDistance > b.fSortDistance; });
                    e.vLastSort = Q;
                }
                // Fading starts at half the squared view distance. For d = 60, d2 = 3600 and h =
                // 1800, about 42 units away; an anchor with D2 = 2700 gets f = 0.5 and one at the
                // limit gets 0.
                const float d2 = d * d, h = d2 * 0.5f, g = 1.0f / h;
                // Plane distances are measured at the anchor's point, but the grass reaches beyond
                // it. For a size of 1 x 1.5 the margin is about -3.6, so an anchor is dropped only
                // when farther than that behind a plane.
                const float fMargin = -2.0f * std::sqrt(vSize[l].x * vSize[l].x + vSize[l].y * vSize[l].y);
                for (const auto& a : e.aAnchors)
                {
                    const Vector3 W = c.P + a.vPosition;
                    const float D2 = (Q - W).GetSquaredLength();
                    if (D2 > d2) continue;
                    if (s.iInside != 2)
                    {
                        bool bOut = false;
                        for (const Plane& p : F.aPlanes) bOut = bOut || p.GetDistance(W) < fMargin;
                        if (bOut) continue;
                    }
                    GFXEntityAnchor o;
                    // The anchor's alpha acts as a size factor here. The constants scale 255 and
                    // 127 to about 1, so full alpha and an axis component of 127 give exactly the
                    // layer's grass size, up to rounding.
                    const float k = (float)a.cColor.GetAlpha() * (0.003921569f * 0.007874016f);
                    const float sx = k * vSize[l].x, sy = k * vSize[l].y;
                    o.mPlacement.SetColumn(0, Vector3(a.aAxes[0] * sx, a.aAxes[1] * sx, a.aAxes[2] * sx));
                    o.mPlacement.SetColumn(1, Vector3(a.aAxes[3] * sy, a.aAxes[4] * sy, a.aAxes[5] * sy));
                    o.mPlacement.SetColumn(2, Vector3(a.aAxes[6] * sx, a.aAxes[7] * sx, a.aAxes[8] * sx));
                    o.mPlacement.SetColumn(3, W);
                    const float f = D2 <= h ? 1.0f : 1.0f - (D2 - h) * g;
                    // Keeps the upper three bytes of the colour and puts the fade in the lowest: f
                    // = 0.5 gives 127, as the cast truncates 127.5.
                    o.cColor = GFXColor((a.cColor.iRGBA & 0xFFFFFF00u) | (uint32)(uint8)(f * 255.0f));
                    aOut[l].push_back(o);
                }
            }
        }
    }
};

// Warms up over a few hundred frames, then times one frame a round.
template <typename Frame>
void TimeFrames(benchmark::State& oState, Fixture& f, const Frame& fFrame)
{
    for (int w = 0; w < 300; w++)
    {
        f.Advance();
        fFrame();
    }
    for (auto _ : oState)
    {
        // The camera step is inside the timed region, and adds the same work to each benchmark.
        f.Advance();
        fFrame();
    }
}

void BM_TerrainUpdate(benchmark::State& oState)
{
    Fixture f;
    Terrain& o = f.GetTerrain();
    TimeFrames(oState, f, [&]() { o.Update(f.pCamera); });
    benchmark::DoNotOptimize(o.GetVegetationLayerAt(0)->GetFrameInstances().GetCount());
}

void BM_HandWrittenLoop(benchmark::State& oState)
{
    Fixture f;
    Terrain& o = f.GetTerrain();
    Loop oLoop(o);
    // The two agree on a frame before anything is timed.
    o.Update(f.pCamera);
    oLoop.Run(f.pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal), f.GetFrustum());
    // Compares the number of instances per layer. An empty layer also fails, since two empty
    // results would agree without having tested anything.
    for (uint32 l = 0; l < 2; l++)
        if (oLoop.aOut[l].size() != o.GetVegetationLayerAt(l)->GetFrameInstances().GetCount() ||
            oLoop.aOut[l].empty())
        {
            oState.SkipWithError("the loops disagree");
            return;
        }
    TimeFrames(oState, f,
               [&]()
               {
                   // Run culls from its own chunk list and takes nothing from the tree; this call
                   // puts the cost of the tree's update on the loop's side of the ratio too.
                   o.GetChunkTree().Update(f.pCamera);
                   oLoop.Run(f.pCamera->GetTransform().GetTranslation(Transform::kSpaceGlobal),
                             f.GetFrustum());
               });
    benchmark::DoNotOptimize(oLoop.aOut[0].size());
}

// Shows how much of the other two timings goes to the tree.
void BM_ChunkTreeUpdate(benchmark::State& oState)
{
    Fixture f;
    Terrain& o = f.GetTerrain();
    TimeFrames(oState, f, [&]() { o.GetChunkTree().Update(f.pCamera); });
}

} // namespace

int main(int argc, char** argv)
{
    // The kernel must be up before a benchmark builds its Fixture, which takes the scene and
    // object factories from it. Each Fixture is destroyed when its benchmark returns, ahead of
    // Shutdown.
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    benchmark::RegisterBenchmark("BM_TerrainUpdate", BM_TerrainUpdate)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_HandWrittenLoop", BM_HandWrittenLoop)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BM_ChunkTreeUpdate", BM_ChunkTreeUpdate)->ComputeStatistics("min", Fastest);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // The names must match the registered ones above; the tree benchmark takes no part in the
    // ratio.
    const double f = oReporter.Ratio("BM_TerrainUpdate", "BM_HandWrittenLoop");
    if (f >= 0) printf("\nTerrain::Update time / hand-written loop time (goal at most 1.2): %.2fx\n", f);
    Kernel::GetInstance()->Shutdown();
    return 0;
}
