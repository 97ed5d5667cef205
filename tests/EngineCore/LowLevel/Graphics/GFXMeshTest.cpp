/*
 * Builds meshes from generators and from hand-assembled byte records, then checks what generation,
 * smoothing, loading, saving, searching and culling leave in their buffers. Most checks walk
 * triangle corners, resolving a corner through the index buffer when there is one, so indexed and
 * plain subsets are read alike. Byte records are put together from small vertex and index pieces
 * and go either straight to a subset from memory or, in the file fixture, into a temporary folder
 * that the kernel uses as its work path. Engine objects are reference counted: a test gives up the
 * reference it got from creation once an owner holds its own.
 */
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::MemoryFile;
using VB = GFXVertexBuffer;

namespace
{

// Lets a unique_ptr own one reference instead of the object itself: when the pointer goes out of
// scope the count drops by one, and other holders keep the object alive.
struct Released
{
    void operator()(RefCounter* p) const
    {
        if (p) p->Release();
    }
};
using MeshPtr = std::unique_ptr<GFXMesh, Released>;

// Hands the reference that Create gives out to the returned pointer. The name matters in the file
// tests, where Load and Save find the file by it. EXPECT is used because gtest's ASSERT macros
// need a function that returns void.
MeshPtr NewMesh(const char* pName = "test")
{
    GFXMesh* p = nullptr;
    EXPECT_TRUE(GFXMesh::Create(&p));
    p->SetName(String(pName));
    return MeshPtr(p);
}

GFXMeshGenerator& Gen()
{
    return *GFXMeshGenerator::GetInstance();
}

// With an index buffer the corner number is looked up there to get the vertex; without one the
// corner number is the vertex number. Stride and offset come from the buffer, so this reads any
// layout that stores the position as three floats.
Vector3 Position(const GFXMeshSubset& s, uint32 iCorner)
{
    const VB* p = s.GetVB();
    const uint32 v = s.GetIB() ? s.GetIB()->GetIndex(iCorner) : iCorner;
    Vector3 o;
    memcpy(&o.x, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentPosition), 12);
    return o;
}

// Resolves the corner as Position does, then reads two floats of the first texture coordinate set.
std::pair<float, float> UV(const GFXMeshSubset& s, uint32 iCorner)
{
    const VB* p = s.GetVB();
    const uint32 v = s.GetIB() ? s.GetIB()->GetIndex(iCorner) : iCorner;
    float a[2];
    memcpy(a, p->GetVertexData() + v * p->GetStride() + p->GetComponentOffset(VB::kComponentTexCoord0), 8);
    return {a[0], a[1]};
}

// Corners are indices when the subset is indexed and vertices otherwise, which is the range that
// Position and UV accept.
uint32 CornerCount(const GFXMeshSubset& s)
{
    return s.GetIB() ? s.GetIB()->GetCount() : s.GetVB()->GetVertexCount();
}

// Calls the function with each triangle's corners and (b - a) x (c - a).
void ForEachTriangle(const GFXMeshSubset& s, const std::function<void(const Vector3*, const Vector3&)>& fn)
{
    // Comparing i + 3 with the count skips an incomplete last triangle and, unlike count - 3 in
    // unsigned arithmetic, does not wrap around for an empty subset.
    for (uint32 i = 0; i + 3 <= CornerCount(s); i += 3)
    {
        const Vector3 a[3] = {Position(s, i), Position(s, i + 1), Position(s, i + 2)};
        // The cross product points to the side from which the corners run counter-clockwise:
        // (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Its length is twice the area, so a collapsed
        // triangle gives zero.
        fn(a, (a[1] - a[0]).Cross(a[2] - a[0]));
    }
}

// A little-endian vertex record of format 1 (position, normal, uv).
std::string VertexRecord(const std::vector<std::vector<float>>& aVertices)
{
    Bytes o;
    // The 32 is the vertex size in bytes, so each inner list must hold eight floats or the data
    // will not match the count. With this 11-byte header, three vertices make a record of 11 + 96
    // = 107 bytes.
    o.I32(-1).U8(1).U32((uint32)aVertices.size()).U8(32).U8(1);
    for (const auto& v : aVertices)
        for (float f : v) o.F32(f);
    return o.Str();
}

// One triangle of format 1 facing +Z at z = 0.
std::string TriangleRecord()
{
    return VertexRecord({{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}});
}

// The final header byte, 2, is the index size and has to agree with the 16-bit values written
// after it. Three indices make 10 + 6 = 16 bytes.
std::string IndexRecord(const std::vector<uint16>& a)
{
    Bytes o;
    o.U32(0xFFFFFFFF).U8(1).U32((uint32)a.size()).U8(2);
    for (uint16 i : a) o.U16(i);
    return o.Str();
}

} // namespace

//------------------------------------------------------------------------------
// Generator
//------------------------------------------------------------------------------
TEST(GFXMeshGeneratorTest, ShapesWriteTheTablesCounts)
{
    // An empty aCorners means that just the generator's success is checked for that shape.
    struct Case
    {
        const char* pName;
        std::function<bool(GFXMesh&)> fn;
        std::vector<uint32> aCorners; // per subset
    };
    const Vector3 Y(0, 1, 0), O(0, 0, 0);
    // The counts follow from the shapes. A box has 6 faces x 2 triangles x 3 = 36 corners. The 4/2
    // cylinder has 4 x 2 side quads x 6 = 48, plus two caps of 4 triangles, 24, making 72. The 5/3
    // cone has, per slice, one tip triangle and two quads, 3 + 12 = 15, so 75, plus a cap of 15.
    // The height map's 24 and 12 are four quads and two, six in all.
    const Case aCases[] = {
        {"box", [&](GFXMesh& m) { return Gen().GenerateBox(m.CreateSubset(), Vector3(2, 4, 8), O); }, {36}},
        {"sphere 4", [&](GFXMesh& m) { return Gen().GenerateSphere(m.CreateSubset(), O, 1, 4); }, {96}},
        {"cylinder 4/2 both caps",
         [&](GFXMesh& m) { return Gen().GenerateCylinder(m.CreateSubset(), 1, 2, Y, O, 4, 2, true, true); },
         {72}},
        {"cylinder 4/1 bottom cap",
         [&](GFXMesh& m) { return Gen().GenerateCylinder(m.CreateSubset(), 1, 2, Y, O, 4, 1, true, false); },
         {36}},
        {"cone 3/1", [&](GFXMesh& m) { return Gen().GenerateCone(m.CreateSubset(), 1, 2, Y, O, 3, 1, false); }, {9}},
        {"cone 5/3 cap", [&](GFXMesh& m) { return Gen().GenerateCone(m.CreateSubset(), 1, 2, Y, O, 5, 3, true); },
         {5 * 15 + 15}},
        {"plane 2.5x1",
         [&](GFXMesh& m) {
             return Gen().GeneratePlane(m.CreateSubset(), O, Vector3(1, 0, 0), Vector3(0, 0, 1), 2.5f, 1, 1);
         },
         {36}},
        {"disk", [&](GFXMesh& m) { return Gen().GenerateDisk(m.CreateSubset(), 3); }, {96}},
        {"circle", [&](GFXMesh& m) { return Gen().GenerateCircle(m.CreateSubset(), 3); }, {33}},
        {"line", [&](GFXMesh& m) { return Gen().GenerateLine(m.CreateSubset(), 0); }, {2}},
        {"box corners", [&](GFXMesh& m) { return Gen().GenerateBoxCorners(m.CreateSubset(), Vector3(2, 2, 2), O); },
         {48}},
        {"quad", [&](GFXMesh& m) { return Gen().GenerateQuad(&m); }, {12}},
        {"vr cube", [&](GFXMesh& m) { return Gen().GenerateVRCube(&m, Vector3(2, 4, 8)); }, {6, 6, 6, 6, 6, 6}},
        {"perspective plane", [&](GFXMesh& m) { return Gen().GeneratePerspectiveCorrectionPlane(&m); }, {1536}},
        {"height map 3x2 tile 2",
         [&](GFXMesh& m) {
             static const uint8 aSamples[6] = {0, 10, 20, 30, 40, 50};
             return Gen().GenerateHeightMap(&m, Vector3(1, 0.1f, 1), 3, 2, aSamples, 2);
         },
         {24, 12}},
        {"camera gizmo", [&](GFXMesh& m) { return Gen().GenerateCameraGizmo(&m); }, {}},
    };
    for (const Case& c : aCases)
    {
        MeshPtr m = NewMesh();
        ASSERT_TRUE(c.fn(*m)) << c.pName;
        if (c.aCorners.empty()) continue;
        // The subset count is asserted first, since the loop below indexes aCorners by subset
        // number.
        ASSERT_EQ(c.aCorners.size(), m->GetSubsetCount()) << c.pName;
        for (uint32 i = 0; i < m->GetSubsetCount(); i++)
            EXPECT_EQ(c.aCorners[i], CornerCount(*m->GetSubsetAt(i))) << c.pName << " subset " << i;
    }
}

TEST(GFXMeshGeneratorTest, BoxSphereAndGizmoDetails)
{
    // The shapes accumulate in this one mesh, so the subset numbers used below depend on the order
    // of the generator calls.
    MeshPtr m = NewMesh();
    ASSERT_TRUE(Gen().GenerateBox(m->CreateSubset(), Vector3(2, 4, 8), Vector3(0, 0, 0)));
    const GFXMeshSubset& s = *m->GetSubsetAt(0);
    // The size is a full extent, so 2 x 4 x 8 around the origin puts corners at ±1, ±2, ±4. The
    // first triangle lies on the y = 2 face, and its winding gives a normal towards +Y.
    EXPECT_EQ(Vector3(1, 2, 4), Position(s, 0));
    EXPECT_EQ(Vector3(1, 2, -4), Position(s, 1));
    EXPECT_EQ(Vector3(-1, 2, -4), Position(s, 2));
    EXPECT_EQ(std::make_pair(1.0f, 0.0f), UV(s, 0));
    EXPECT_EQ(std::make_pair(1.0f, 1.0f), UV(s, 1));
    EXPECT_EQ(std::make_pair(0.0f, 1.0f), UV(s, 2));
    for (uint32 i = 0; i < 36; i++)
    {
        const Vector3 p = Position(s, i);
        EXPECT_TRUE(std::fabs(p.x) == 1 && std::fabs(p.y) == 2 && std::fabs(p.z) == 4) << i;
    }
    // Welding: one vertex per face corner, 16-bit indices.
    EXPECT_EQ(24u, s.GetVB()->GetVertexCount());
    EXPECT_EQ(36u, s.GetIB()->GetCount());
    EXPECT_EQ(2, s.GetIB()->GetIndexSize());

    ASSERT_TRUE(Gen().GenerateSphere(m->CreateSubset(), Vector3(0, 0, 0), 2, 4));
    // The first two corners coincide at the pole, so the sphere's first triangle has no area. The
    // facing test further down has to skip such triangles.
    EXPECT_EQ(Vector3(0, 2, 0), Position(*m->GetSubsetAt(1), 0));
    EXPECT_EQ(Vector3(0, 2, 0), Position(*m->GetSubsetAt(1), 1));

    ASSERT_TRUE(Gen().GenerateVRCube(m.get(), Vector3(2, 4, 8)));
    // Subsets 0 and 1 are the box and the sphere, so 2 is the first of the cube's six faces. It
    // lies at z = -4 and faces +Z, towards the centre, because this cube is seen from inside.
    const GFXMeshSubset& v = *m->GetSubsetAt(2);
    ForEachTriangle(v, [](const Vector3* a, const Vector3& n) {
        EXPECT_EQ(-4.0f, a[0].z);
        EXPECT_GT(n.z, 0.0f);
    });

    ASSERT_TRUE(Gen().GenerateCameraGizmo(m.get()));
    // One box, one sphere, six cube faces and the gizmo make 9, so the generators append to the
    // mesh and the gizmo is subset 8.
    ASSERT_EQ(9u, m->GetSubsetCount());
    // The box is computed here so that the extents read next do not depend on the generator having
    // filled it in.
    m->GetSubsetAt(8)->ComputeBoundingBox();
    const Box& b = m->GetSubsetAt(8)->GetBoundingBox();
    EXPECT_NEAR(0.52f, b.oMax.x - b.oMin.x, 0.01f);
    EXPECT_NEAR(-0.29f, b.oMin.y, 0.01f);
    EXPECT_NEAR(0.89f, b.oMax.y, 0.01f);
    EXPECT_NEAR(-1.0f, b.oMin.z, 0.01f);
    EXPECT_NEAR(1.0f, b.oMax.z, 0.01f);
}

TEST(GFXMeshGeneratorTest, EveryTriangleFacesItsVisibleSide)
{
    // Each shape with the direction a triangle must face from its centroid.
    const Vector3 O(0, 0, 0), Y(0, 1, 0);
    struct Case
    {
        const char* pName;
        std::function<bool(GFXMesh&)> fn;
        std::function<Vector3(const Vector3&)> fOut; // wanted side, from the triangle's centroid
    };
    // For a closed convex shape with the origin inside, the vector from the origin to a point on a
    // face has a positive dot product with that face's outward normal. The cylinders and the cone
    // therefore get a base point below the origin along their axis, which brings the origin inside
    // them.
    const auto Outward = [](const Vector3& c) { return c; };
    const Case aCases[] = {
        {"box", [&](GFXMesh& m) { return Gen().GenerateBox(m.CreateSubset(), Vector3(2, 4, 8), O); }, Outward},
        {"sphere", [&](GFXMesh& m) { return Gen().GenerateSphere(m.CreateSubset(), O, 1, 12); }, Outward},
        {"cylinder",
         [&](GFXMesh& m) {
             return Gen().GenerateCylinder(m.CreateSubset(), 1, 2, Vector3(0, 0, 1), Vector3(0, 0, -1), 9, 3, true,
                                           true);
         },
         Outward},
        {"cylinder y",
         [&](GFXMesh& m) {
             return Gen().GenerateCylinder(m.CreateSubset(), 1, 2, Y, Vector3(0, -1, 0), 7, 2, true, true);
         },
         Outward},
        {"cone",
         [&](GFXMesh& m) { return Gen().GenerateCone(m.CreateSubset(), 1, 2, Y, Vector3(0, -0.5f, 0), 8, 3, true); },
         Outward},
        {"disk", [&](GFXMesh& m) { return Gen().GenerateDisk(m.CreateSubset(), 2); },
         [](const Vector3&) { return Vector3(0, 0, 1); }},
        {"plane",
         [&](GFXMesh& m) {
             // The order of the two axes decides the facing: Z cross X is +Y, the side expected
             // below. Swapping them would turn the plane over.
             return Gen().GeneratePlane(m.CreateSubset(), O, Vector3(0, 0, 1), Vector3(1, 0, 0), 3, 2, 0.7f);
         },
         [](const Vector3&) { return Vector3(0, 1, 0); }},
        {"quad", [&](GFXMesh& m) { return Gen().GenerateQuad(&m); }, [](const Vector3&) { return Vector3(0, 0, 1); }},
        {"perspective plane", [&](GFXMesh& m) { return Gen().GeneratePerspectiveCorrectionPlane(&m); },
         [](const Vector3&) { return Vector3(0, 0, 1); }},
        {"vr cube", [&](GFXMesh& m) { return Gen().GenerateVRCube(&m, Vector3(2, 4, 8)); },
         [](const Vector3& c) { return -c; }},
        {"height map",
         [&](GFXMesh& m) {
             // The samples jump sharply, up to 255 x 0.01 = 2.55 in height between neighbours.
             // However steep a height field is, its upper side keeps a positive Y component, so +Y
             // still works as the wanted side.
             static const uint8 aSamples[12] = {0, 90, 20, 30, 200, 50, 7, 8, 255, 0, 3, 100};
             return Gen().GenerateHeightMap(&m, Vector3(1, 0.01f, 2), 4, 3, aSamples, 3);
         },
         [](const Vector3&) { return Vector3(0, 1, 0); }},
    };
    for (const Case& c : aCases)
    {
        MeshPtr m = NewMesh();
        ASSERT_TRUE(c.fn(*m)) << c.pName;
        uint32 iTriangles = 0;
        for (uint32 s = 0; s < m->GetSubsetCount(); s++)
            ForEachTriangle(*m->GetSubsetAt(s), [&](const Vector3* a, const Vector3& n) {
                if (n.GetLength() < 1e-6f) return; // the sphere's pole triangles have no area
                iTriangles++;
                const Vector3 vCentroid = (a[0] + a[1] + a[2]) / 3.0f;
                EXPECT_GT(n.Dot(c.fOut(vCentroid)), 0.0f) << c.pName << " at " << vCentroid.x << ", "
                                                          << vCentroid.y << ", " << vCentroid.z;
            });
        // Without this the case would pass when all its triangles were skipped as having no area,
        // or when none were generated.
        EXPECT_GT(iTriangles, 0u) << c.pName;
    }
}

//------------------------------------------------------------------------------
// Subsets
//------------------------------------------------------------------------------
TEST(GFXMeshSubsetTest, LevelsOfDetailAreChosenByThreshold)
{
    GFXMeshSubset s;
    GFXIndexBuffer *p0 = nullptr, *p1 = nullptr, *p2 = nullptr;
    // The contents of the three buffers do not matter; the test compares pointers to see which one
    // is chosen.
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 3, &p0));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 3, &p1));
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 0, 3, &p2));
    s.SetIB(p0);
    EXPECT_TRUE(s.AddLOD(p1, 0.5f));
    EXPECT_TRUE(s.AddLOD(p2, 0.25f));
    // 1.0 is above both thresholds, so the base buffer is used. 0.4 is under 0.5 but not under
    // 0.25, giving the first level, and 0.1 is under both, giving the second.
    EXPECT_EQ(p0, s.ChooseIB(1.0f));
    EXPECT_EQ(p1, s.ChooseIB(0.4f));
    EXPECT_EQ(p2, s.ChooseIB(0.1f));
    // Removing level 0 twice empties the list, because the second level moves down to 0 after the
    // first call. The flag has to go with the last level, and then even a small value selects the
    // base buffer.
    s.RemoveLOD(0);
    s.RemoveLOD(0);
    EXPECT_FALSE(s.GetFlags() & GFXMeshSubset::kFlagLOD);
    EXPECT_EQ(p0, s.ChooseIB(0.1f));
    // These are the references from Create. The subset outlives these calls and keeps its own
    // reference to the buffer it still uses.
    p0->Release();
    p1->Release();
    p2->Release();
}

TEST(GFXMeshSubsetTest, NormalsTangentsAndDeindexing)
{
    MeshPtr m = NewMesh();
    GFXMeshSubset& s = *m->CreateSubset();
    ASSERT_TRUE(Gen().GenerateBox(&s, Vector3(2, 2, 2), Vector3(0, 0, 0)));
    // Flat normals survive re-indexing.
    ASSERT_TRUE(s.ComputeNormals());
    ASSERT_NE(nullptr, s.GetIB());
    EXPECT_EQ(24u, s.GetVB()->GetVertexCount());
    for (uint32 i = 0; i < 36; i++)
    {
        const VB* p = s.GetVB();
        Vector3 n;
        // In this 32-byte layout the normal follows the 12-byte position.
        memcpy(&n.x, p->GetVertexData() + s.GetIB()->GetIndex(i) * 32 + 12, 12);
        // i - i % 3 is the first corner of the triangle that corner i belongs to; for i = 7 the
        // corners are 6, 7 and 8. Their sum is three times the centroid, which points outward for
        // a box around the origin.
        const Vector3 c = Position(s, i - i % 3) + Position(s, i - i % 3 + 1) + Position(s, i - i % 3 + 2);
        EXPECT_GT(n.Dot(c), 0.0f);
        EXPECT_NEAR(1.0f, n.GetLength(), 1e-5f);
    }
    ASSERT_TRUE(s.BuildTangentSpace());
    EXPECT_EQ(24u, s.GetTangentSpaceVB()->GetVertexCount());
    EXPECT_TRUE(s.GetFlags() & GFXMeshSubset::kFlagTangentSpace);
    // Removing the index buffer writes out one vertex per corner, 24 becoming 36. The
    // tangent-space buffer had one entry for each of the old 24 vertices, so it no longer lines up
    // and is dropped.
    ASSERT_TRUE(s.RemoveIB());
    EXPECT_EQ(36u, s.GetVB()->GetVertexCount());
    EXPECT_EQ(nullptr, s.GetIB());
    EXPECT_EQ(nullptr, s.GetTangentSpaceVB());

    GFXMeshSubset& l = *m->CreateSubset();
    // A line has no triangles to derive directions from, so both calls must refuse, and the first
    // must not leave a tangent-space buffer behind.
    ASSERT_TRUE(Gen().GenerateLine(&l, 0));
    EXPECT_FALSE(l.BuildTangentSpace());
    EXPECT_EQ(nullptr, l.GetTangentSpaceVB());
    EXPECT_FALSE(l.ComputeNormals());
}

namespace
{
// A non-indexed subset of format 1 with these positions and normals.
void FillVertices(GFXMeshSubset& s, const std::vector<Vector3>& aPositions, const std::vector<Vector3>& aNormals)
{
    VB* p = nullptr;
    ASSERT_TRUE(VB::Create(VB::kFormatPNT, VB::kUsageStatic, 0, (uint32)aPositions.size(), &p));
    s.SetVB(p);
    // The writes below still go through p, which is valid because the subset took its own
    // reference in SetVB. Releasing before that call would free the buffer.
    p->Release();
    for (uint32 v = 0; v < aPositions.size(); v++)
    {
        // Copying 12 bytes from the address of x relies on x, y and z lying next to each other in
        // Vector3. Texture coordinates are not filled in.
        memcpy(p->GetVertexData() + v * 32, &aPositions[v].x, 12);
        memcpy(p->GetVertexData() + v * 32 + 12, &aNormals[v].x, 12);
    }
}

// Works on vertex numbers, not corners, and on the fixed 32-byte layout, which suits the
// non-indexed subsets made by FillVertices.
Vector3 NormalOf(const GFXMeshSubset& s, uint32 v)
{
    Vector3 o;
    memcpy(&o.x, s.GetVB()->GetVertexData() + v * 32 + 12, 12);
    return o;
}
} // namespace

// Smoothing sums, for each vertex and in vertex order, the normals within the
// angle of the vertices whose position differs from its own by less than
// 0.00001 along each axis. Positions a hair either side of that tolerance,
// around zero, far from it and beyond the range where a float's step exceeds
// it give the sums of the pair-by-pair comparison, bit for bit; and on a sheet
// of 10^5 vertices a corner gets the sum of the triangles that share it.
TEST(GFXMeshSubsetTest, SmoothingFindsExactlyTheVerticesWithinTheTolerance)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 oRandom(11);
    std::uniform_real_distribution<float> oUnit(-1.0f, 1.0f);
    std::vector<Vector3> aPositions, aNormals;
    const float aBases[] = {0.0f, -0.00002f, 0.00004f, 1.0f, -37.5f, 1234.567f, 999999.94f, 3.0e7f};
    // Two offsets lie just inside and just outside the tolerance. They also show that closeness
    // does not carry over: 0 matches 0.0000099, and that matches 0.0000101, but 0 does not match
    // 0.0000101. An implementation that sorts vertices into separate groups and sums per group
    // would fail here.
    const float aSteps[] = {0.0f, 0.0000099f, 0.0000101f, 0.00003999f};
    for (float b : aBases)
        for (int k = 0; k < 60; k++)
        {
            // Far from zero the steps grow, to stay more than a float's step.
            auto Jitter = [&](float f) { return f + aSteps[oRandom() % 4] * (std::fabs(f) > 1.0e5f ? 1.0e5f : 1.0f); };
            // C++ leaves the order of these three calls open, so which axis gets which random
            // offset may vary between compilers. That does no harm, because the expected sums are
            // worked out from the stored positions. At 3.0e7 floats are 2 apart, so an offset of
            // 0.99 rounds away while 1.01 moves to the next float.
            aPositions.push_back(Vector3(Jitter(b), Jitter(b * 0.5f), Jitter(-b)));
            aNormals.push_back(Vector3(oUnit(oRandom), oUnit(oRandom), oUnit(oRandom)).GetNormalized());
        }
    // A dot product of unit normals of at least cos(1.2), about 0.36, means they are at most 1.2
    // radians apart. The angle must be the one passed to SmoothNormals below.
    const float c = std::cos(1.2f);
    std::vector<Vector3> aExpected;
    size_t iShared = 0;
    for (size_t v = 0; v < aPositions.size(); v++)
    {
        // This is the plain pair-by-pair reference. It adds in ascending vertex order because
        // float addition depends on order, and the result is later compared bit for bit.
        Vector3 s(0, 0, 0);
        uint32 iSummed = 0;
        for (size_t k = 0; k < aPositions.size(); k++)
        {
            // k also runs over v itself, so a vertex's own normal is part of its sum and the sum
            // has at least one term.
            const Vector3 d = aPositions[k] - aPositions[v];
            if (std::fabs(d.x) < 0.00001f && std::fabs(d.y) < 0.00001f && std::fabs(d.z) < 0.00001f &&
                aNormals[v].Dot(aNormals[k]) >= c)
            {
                s += aNormals[k];
                iSummed++;
            }
        }
        aExpected.push_back(s.Normalize());
        iShared += iSummed > 1;
    }
    // Had the offsets left almost all vertices alone, smoothing would have nothing to combine and
    // the comparison would prove little. Of the 480 vertices, more than 120 must have a partner.
    EXPECT_GT(iShared, aPositions.size() / 4) << "the fixture has vertices that share a position";
    MeshPtr m = NewMesh();
    GFXMeshSubset& s = *m->CreateSubset();
    FillVertices(s, aPositions, aNormals);
    ASSERT_TRUE(s.SmoothNormals(1.2f));
    for (uint32 v = 0; v < aPositions.size(); v++)
    {
        const Vector3 n = NormalOf(s, v);
        // memcmp is stricter than ==, as it also tells +0 from -0.
        EXPECT_TRUE(memcmp(&n.x, &aExpected[v].x, 12) == 0) << "vertex " << v;
    }

    // A sheet of 10^5 vertices, each quad of a grid two triangles with their
    // own corners: comparing every pair would take 10^10 steps. The time of
    // this call at this size is measured by bench_mesh_bindings.
    const uint32 kQuads = 130;
    // The two triangles of a quad share the diagonal from (1,0) to (0,1). 130 x 130 quads with six
    // corners give 101,400 vertices.
    const int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<Vector3> aSheet, aUp;
    for (uint32 i = 0; i < kQuads; i++)
        for (uint32 j = 0; j < kQuads; j++)
            for (const auto& a : kCorners)
            {
                // The grid numbers are added as integers before scaling, so neighbouring quads get
                // bit-identical coordinates for a shared corner: 4 + 1 and 5 + 0 both become 0.01
                // x 5. The exact comparison further down relies on this.
                aSheet.push_back(Vector3(0.01f * (float)(i + a[0]), 0.0f, 0.01f * (float)(j + a[1])));
                // The normals tilt by at most about 0.1 radian from +Y, so two of them differ by
                // no more than about 0.2. The 1.2 limit therefore excludes none, and position
                // alone decides what is summed.
                aUp.push_back(Vector3(0.1f * oUnit(oRandom), 1.0f, 0.0f).GetNormalized());
            }
    ASSERT_GT(aSheet.size(), 100000u);
    GFXMeshSubset& t = *m->CreateSubset();
    FillVertices(t, aSheet, aUp);
    ASSERT_TRUE(t.SmoothNormals(1.2f));
    // An inner corner of the grid is shared by six triangles.
    const uint32 v = (5 * kQuads + 5) * 6 + 4;
    // v is corner 4, offset (1,1), of quad (5,5), which is grid point (6,6): (5 x 130 + 5) x 6 + 4
    // = 3934. The sum is taken in ascending order again so that it can be compared exactly.
    Vector3 vSum(0, 0, 0);
    for (uint32 k = 0; k < aSheet.size(); k++)
        if (aSheet[k] == aSheet[v]) vSum += aUp[k];
    const Vector3 n = NormalOf(t, v);
    EXPECT_TRUE(n == vSum.GetNormalized()) << n.x << " " << n.y << " " << n.z;
}

TEST(GFXMeshSubsetTest, RecordsOfEveryVersionLoad)
{
    // The checksum covers the four letters without a terminating zero. The version 6 record stores
    // the name and the version 8 record the key, and both must end up as this value.
    const uint32 kKey = Crc32::Compute(4, "hips");
    struct Case
    {
        const char* pName;
        uint8 iVersion;
        std::string sRecord;
        uint32 iFlags;
        uint32 iJointKey; // 0: no joints
        bool bBox;
    };
    const std::string sV = TriangleRecord(), sI = IndexRecord({0, 1, 2});
    // Two corners, (0,0,0) and (1,1,0), as they follow the rest of a version 9 subset record.
    const std::string sBox = Bytes().F32(0).F32(0).F32(0).F32(1).F32(1).F32(0).Str();
    // In the stored flags 0x01 announces indices, 0x02 levels of detail, 0x04 joints and 0x10 a
    // tangent-space buffer. The version 1 record is stored with 0x05 but must load as 0x01, since
    // no joints are read for it and the flag would promise data that is not there. The
    // tangent-space piece holds three vertices of 16 bytes, hence 48 zero bytes.
    const Case aCases[] = {
        // Version 1: a string after the tangent position, no joints read.
        {"v1", 1, Bytes().U32(0x05).U32(0).Raw(sV).Raw(sI).Text("old").Str(), 0x01, 0, false},
        // Version 6: joint names, keyed by their CRC-32.
        {"v6", 6, Bytes().U32(0x05).U32(0).Raw(sV).Raw(sI).U32(1).Text("hips").Str(), 0x05, kKey, false},
        // Version 8: a tangent-space buffer, joint keys, no box.
        {"v8", 8,
         Bytes().U32(0x15).U32(0).Raw(sV).Raw(sI)
             .Raw(Bytes().I32(-1).U8(1).U32(3).U8(16).U8(4).Raw(std::string(48, '\0')).Str())
             .U32(1).U32(kKey).Str(),
         0x15, kKey, false},
        // Version 9: levels of detail and the box.
        {"v9", 9, Bytes().U32(0x03).U32(0).Raw(sV).Raw(sI).U32(1).F32(0.5f).Raw(IndexRecord({0, 1, 2})).Raw(sBox).Str(),
         0x03, 0, true},
    };
    for (const Case& c : aCases)
    {
        // The extra bytes let the cursor check catch a reader that runs past its record. Without
        // them, reading too far could look the same as stopping at the end.
        MemoryFile oFile(c.sRecord + "end");
        GFXMeshSubset s;
        ASSERT_TRUE(s.Load(oFile.Get(), c.iVersion)) << c.pName;
        EXPECT_EQ(c.sRecord.size(), oFile.GetCursor()) << c.pName;
        EXPECT_EQ(c.iFlags, s.GetFlags()) << c.pName;
        EXPECT_EQ(3u, s.GetVB()->GetVertexCount());
        EXPECT_EQ(3u, s.GetIB()->GetCount());
        EXPECT_EQ(c.iJointKey != 0 ? 1u : 0u, s.GetInfluencingJointCount()) << c.pName;
        // With no joints there is no entry 0 to look at.
        if (c.iJointKey)
        {
            EXPECT_EQ(c.iJointKey, s.GetInfluencingJoint(0).iKey);
        }
        if (c.bBox)
        {
            EXPECT_EQ(Vector3(1, 1, 0), s.GetBoundingBox().oMax);
        }
    }
}

TEST(GFXMeshSubsetTest, RecordsThatDoNotHoldTogetherAreRefused)
{
    const std::string sV = TriangleRecord();
    // Three vertices allow indices 0 to 2, so 3 is one too far. In the third record 300 joint keys
    // of 4 bytes fill the 1200 bytes, so it is not short of keys. The last one announces no
    // indices and loses its final four bytes, one float of the last vertex.
    const std::string aRecords[] = {
        Bytes().U32(0x01).U32(0).Raw(sV).Raw(IndexRecord({0, 1, 3})).Str(),          // index past the vertices
        Bytes().U32(0x03).U32(0).Raw(sV).Raw(IndexRecord({0, 1, 2})).U32(1000).Str(), // levels past the data
        Bytes().U32(0x05).U32(0).Raw(sV).Raw(IndexRecord({0, 1, 2})).U32(300).Raw(std::string(1200, 'k')).Str(),
        Bytes().U32(0x00).U32(0).Raw(sV.substr(0, sV.size() - 4)).Str(), // vertices cut short
    };
    for (const std::string& s : aRecords)
    {
        // The capture is set up before the load so that its warnings are counted. A fresh one per
        // record keeps an earlier record's warning from satisfying a later check.
        QelTest::LogCapture oLog;
        MemoryFile oFile(s);
        GFXMeshSubset o;
        EXPECT_FALSE(o.Load(oFile.Get(), 9)) << s.size();
        EXPECT_GE(oLog.Count('W'), 1u);
    }
}

//------------------------------------------------------------------------------
// Meshes
//------------------------------------------------------------------------------
class GFXMeshFileTest : public ::testing::Test
{
protected:
    // The kernel has to be running before a work path can be set, and the mesh folder is made
    // inside that path so that Load and Save by name land in the temporary tree.
    void SetUp() override
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        Kernel::GetInstance()->SetWorkPath(String(oTree.Path().c_str()));
        oTree.MakeFolder("Resources/Meshes");
    }
    // gtest runs this after the test body, so the meshes held in its local pointers are already
    // released when the kernel shuts down.
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    // Puts the common header before the body: a string with its length in front, then the version
    // byte, 4 + 3 + 1 = 8 bytes. The body starts at offset 8.
    void Write(const char* pName, uint8 iVersion, const std::string& sBody)
    {
        oTree.Write(std::string("Resources/Meshes/") + pName + ".msh",
                    Bytes().U32(3).Raw("NcX").U8(iVersion).Raw(sBody).Str());
    }
    // Returns the raw bytes, so that saved files can be compared without going through the loader
    // under test.
    std::string Read(const char* pName)
    {
        return QelTest::ReadFile(oTree.Path(std::string("Resources/Meshes/") + pName + ".msh"));
    }
    // As a fixture member it is destroyed after TearDown, so the folder is still there while the
    // kernel shuts down.
    QelTest::TempTree oTree;
};

TEST_F(GFXMeshFileTest, OldAndCurrentFilesLoadWithTheirBounds)
{
    const std::string sSubset = Bytes().U32(0x01).U32(0).Raw(TriangleRecord()).Raw(IndexRecord({0, 1, 2})).Str();
    // A version 9 subset ends with its own box; the version 2 form stops after the indices. Using
    // the wrong form would shift everything read after it.
    const std::string sSubset9 = sSubset + Bytes().F32(0).F32(0).F32(0).F32(1).F32(1).F32(0).Str();
    // A version 2 body has flags, the subset count and the subsets. Version 9 puts a sphere of
    // four floats and a box of six between the flags and the count.
    Write("v2", 2, Bytes().U32(0).U32(1).Raw(sSubset).Str());
    Write("v2empty", 2, Bytes().U32(0).U32(0).Str());
    // Stored bounds that differ from the computed ones are kept.
    Write("v9", 9,
          Bytes().U32(0).F32(1).F32(2).F32(3).F32(7).F32(-5).F32(-5).F32(-5).F32(5).F32(5).F32(5).U32(1).Raw(sSubset9)
              .Str());
    Write("v9empty", 9, Bytes().U32(0).F32(1).F32(2).F32(3).F32(7).F32(-5).F32(-5).F32(-5).F32(5).F32(5).F32(5).U32(0)
                            .Str());
    {
        QelTest::LogCapture oLog;
        MeshPtr m = NewMesh("v2");
        ASSERT_TRUE(m->Load());
        EXPECT_EQ(1u, m->GetSubsetCount());
        EXPECT_EQ(Vector3(0, 0, 0), m->GetBoundingBox().oMin);
        EXPECT_EQ(Vector3(1, 1, 0), m->GetBoundingBox().oMax);
        // With no stored bounds they are computed on loading. The sphere is centred on the origin
        // and not on the middle of the box, so its radius is the distance to the farthest vertex,
        // 1 for (1,0,0) and (0,1,0).
        EXPECT_EQ(Vector3(0, 0, 0), m->GetBoundingSphere().oCenter);
        EXPECT_FLOAT_EQ(1.0f, m->GetBoundingSphere().fRadius);
        EXPECT_EQ(0u, oLog.Count('W'));
        // Computing the bounds during a load must not count as a change to the mesh.
        EXPECT_FALSE(m->HasBeenModified());
    }
    for (const char* pName : {"v2empty", "v9empty"})
    {
        QelTest::LogCapture oLog;
        MeshPtr m = NewMesh(pName);
        ASSERT_TRUE(m->Load());
        EXPECT_EQ(0u, m->GetSubsetCount());
        // Comparing the whole list means exactly one warning, with this text.
        EXPECT_EQ((std::vector<std::string>{"Mesh '" + std::string(pName) + "' has no subsets"}), oLog.Texts('W'))
            << pName;
        // The version 9 file stores a radius of 7 and a box of ±5, yet without subsets the bounds
        // must come out empty.
        EXPECT_EQ(0.0f, m->GetBoundingSphere().fRadius);
        EXPECT_TRUE(m->GetBoundingBox().IsNull());
    }
    {
        QelTest::LogCapture oLog;
        MeshPtr m = NewMesh("v9");
        ASSERT_TRUE(m->Load());
        // The triangle alone would give centre (0,0,0) and radius 1, so these values can only have
        // come from the file.
        EXPECT_EQ(Vector3(1, 2, 3), m->GetBoundingSphere().oCenter);
        EXPECT_EQ(7.0f, m->GetBoundingSphere().fRadius);
        EXPECT_EQ(Vector3(5, 5, 5), m->GetBoundingBox().oMax);
        EXPECT_EQ(0u, oLog.Count('W'));
    }
}

TEST_F(GFXMeshFileTest, VersionNineSavesAndLoadsByteForByte)
{
    MeshPtr m = NewMesh("box");
    ASSERT_TRUE(Gen().GenerateBox(m->CreateSubset(), Vector3(2, 4, 8), Vector3(0, 0, 0)));
    ASSERT_TRUE(Gen().GenerateCircle(m->CreateSubset(), 1));
    // Gives one subset joint data, so that the optional joint block is part of the round trip; the
    // circle is saved without it.
    m->GetSubsetAt(0)->AddInfluencingJoint(String("hips"));
    ASSERT_TRUE(m->Save());
    const std::string s = Read("box");
    ASSERT_FALSE(s.empty());
    // The length 8 is given because the literal contains zero bytes, at which a string built from
    // the pointer alone would end.
    EXPECT_EQ(std::string("\x03\0\0\0NcX\x09", 8), s.substr(0, 8));
    // Freshly computed bounds: the sphere is centred on the origin.
    float aSphere[4];
    // Offset 12 is the 8-byte header plus 4 bytes of flags; the 16 bytes are the sphere's centre
    // and radius. The radius is the distance to a box corner at (1, 2, 4), the root of 21, about
    // 4.58.
    memcpy(aSphere, s.data() + 12, 16);
    EXPECT_EQ(0.0f, aSphere[0]);
    EXPECT_FLOAT_EQ(std::sqrt(1.0f + 4.0f + 16.0f), aSphere[3]);

    // A second mesh with the same name reads the file back and then overwrites it. Equal bytes
    // show that loading lost nothing that saving writes, and that the stored bounds came through
    // unchanged.
    MeshPtr q = NewMesh("box");
    ASSERT_TRUE(q->Load());
    EXPECT_EQ(2u, q->GetSubsetCount());
    ASSERT_TRUE(q->Save());
    EXPECT_EQ(s, Read("box"));
}

TEST_F(GFXMeshFileTest, DamagedFilesFailWithoutCrashing)
{
    const std::string sSubset = Bytes().U32(0x01).U32(0).Raw(TriangleRecord()).Raw(IndexRecord({0, 1, 2})).Str();
    // The count claims 0x10000000, about 268 million subsets, while the file has data for one. The
    // load has to fail on this rather than trust the number.
    Write("many", 2, Bytes().U32(0).U32(0x10000000).Raw(sSubset).Str());
    Write("badindex", 2, Bytes().U32(0).U32(1).U32(0x01).U32(0).Raw(TriangleRecord()).Raw(IndexRecord({0, 1, 9})).Str());
    // Flag 1 makes the loader expect a skeleton name after the subsets. No such file is written in
    // this test, so the lookup fails.
    Write("skeleton", 2, Bytes().U32(1).U32(1).Raw(sSubset).Text("bones").Str());
    for (const char* pName : {"many", "badindex"})
    {
        QelTest::LogCapture oLog;
        MeshPtr m = NewMesh(pName);
        EXPECT_FALSE(m->Load()) << pName;
        EXPECT_GE(oLog.Count('W'), 1u);
    }
    QelTest::LogCapture oLog;
    MeshPtr m = NewMesh("skeleton");
    // A missing skeleton, unlike bad geometry, does not fail the load. The mesh comes back with a
    // warning, no skeleton and the skinned flag cleared, so that flag and pointer agree.
    ASSERT_TRUE(m->Load());
    EXPECT_TRUE(oLog.Has('W', "Could not load skeleton"));
    EXPECT_EQ(0u, m->GetMeshFlags() & GFXMesh::kFlagSkinned);
    EXPECT_EQ(nullptr, m->GetSkeleton());
}

// A skinned mesh saved against a skeleton loads it back by name, and every
// subset's joints point at their key's position in the skeleton's joint
// table; a key the skeleton lacks keeps "none" (255).
TEST_F(GFXMeshFileTest, NamedSkeletonLinksAndMapsTheSubsetsJoints)
{
    oTree.MakeFolder("Resources/Skeletons");
    // A version-3 skeleton file of three root joints at rest.
    const char* aNames[3] = {"Root", "Arm", "Hand"};
    Bytes oSkeleton;
    oSkeleton.U32(3).Raw("NcX").U8(3).U32(0).U32(3);
    for (const char* pName : aNames)
    {
        // The joint is built in a buffer of its own because its size in bytes is written before
        // it. For Root that is 4 for the key, 56 for 14 floats, 4 + 4 for the next two values and
        // 4 letters: 72.
        Bytes oJoint;
        oJoint.U32(GFXSkeleton::ComputeJointKey(String(pName)));
        for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) oJoint.F32(f);
        oJoint.U32(0xFFFFFFFFu).U32((uint32)strlen(pName)).Raw(pName);
        oSkeleton.U32((uint32)oJoint.Str().size()).Raw(oJoint.Str());
    }
    oTree.Write("Resources/Skeletons/bones.ske", oSkeleton.Str());

    // The table's positions follow ascending keys.
    std::vector<uint32> aKeys;
    for (const char* pName : aNames) aKeys.push_back(GFXSkeleton::ComputeJointKey(String(pName)));
    std::sort(aKeys.begin(), aKeys.end());
    // Gives a name's place among the sorted keys, the expected joint index. It is called with the
    // three skeleton names alone; an unknown name would yield 3, not the 255 meant for a missing
    // joint. Inside this test it hides the corner helper of the same name.
    auto Position = [&](const char* pName) {
        return (uint8)(std::find(aKeys.begin(), aKeys.end(), GFXSkeleton::ComputeJointKey(String(pName))) - aKeys.begin());
    };
    struct Case
    {
        const char* pJoint;
        uint8 iExpected;
    };
    // The order differs from that of the skeleton file and has an unknown joint in the middle, so
    // an index simply copied from the joint's place in the list would not match.
    const Case aCases[] = {{"Hand", Position("Hand")}, {"Tail", 255}, {"Root", Position("Root")},
                           {"Arm", Position("Arm")}};

    {
        MeshPtr m = NewMesh("skinned");
        GFXMeshSubset* s = m->CreateSubset();
        ASSERT_TRUE(Gen().GenerateBox(s, Vector3(1, 1, 1), Vector3(0, 0, 0)));
        // The joints are added before the mesh has a skeleton, so setting it has to fill in their
        // indices.
        for (const Case& c : aCases) ASSERT_TRUE(s->AddInfluencingJoint(String(c.pJoint)));
        // A subset without joint map is left alone.
        ASSERT_TRUE(Gen().GenerateBox(m->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0)));
        ResourceFactory* pFactory = Resource::GetFactory();
        ASSERT_NE(nullptr, pFactory);
        Resource* pSkeleton = pFactory->GetResource(Resource::kTypeSkeleton, Kernel::GetInstance()->GetPackName() + String("bones"));
        ASSERT_NE(nullptr, pSkeleton);
        // The cast is valid because a skeleton was asked for by type. The reference from
        // GetResource is dropped once the mesh has taken the skeleton.
        m->SetSkeleton(static_cast<GFXSkeleton*>(pSkeleton));
        pSkeleton->Release();
        for (uint32 i = 0; i < 4; i++) EXPECT_EQ(aCases[i].iExpected, s->GetInfluencingJoint(i).iSkeletonIndex) << i;
        EXPECT_EQ(0u, m->GetSubsetAt(1)->GetInfluencingJointCount());
        ASSERT_TRUE(m->Save());
    }
    QelTest::LogCapture oLog;
    // The first mesh was released at the end of its block, so this one gets its skeleton link and
    // joint indices from loading.
    MeshPtr m = NewMesh("skinned");
    ASSERT_TRUE(m->Load());
    EXPECT_FALSE(oLog.Has('W', "Could not load skeleton"));
    ASSERT_NE(nullptr, m->GetSkeleton());
    EXPECT_STREQ("bones", m->GetSkeleton()->GetName().GetBuffer());
    EXPECT_EQ(GFXMesh::kFlagSkinned, m->GetMeshFlags() & GFXMesh::kFlagSkinned);
    const GFXMeshSubset* s = m->GetSubsetAt(0);
    ASSERT_EQ(4u, s->GetInfluencingJointCount());
    for (uint32 i = 0; i < 4; i++)
    {
        // The joints keep the order in which they were added, and the unknown one keeps its key
        // although it has no index.
        EXPECT_EQ(GFXSkeleton::ComputeJointKey(String(aCases[i].pJoint)), s->GetInfluencingJoint(i).iKey) << i;
        EXPECT_EQ(aCases[i].iExpected, s->GetInfluencingJoint(i).iSkeletonIndex) << i;
    }
}

TEST(GFXMeshTest, RayAndBoxSearches)
{
    MeshPtr m = NewMesh();
    ASSERT_TRUE(Gen().GenerateBox(m->CreateSubset(), Vector3(2, 2, 2), Vector3(0, 0, 0)));
    ASSERT_TRUE(Gen().GenerateCircle(m->CreateSubset(), 1));
    // The searches test the mesh's bounds first, so these must be up to date before a ray or box
    // is tried.
    m->ComputeBoundingVolumes();

    // Along -Z through the box: the +Z face is hit (back faces are culled).
    const Ray3 oRay(Vector3(0.2f, 0.3f, 5), Vector3(0, 0, -1), 10);
    // The +Z face lies at z = 1 and the ray starts at z = 5, so the distance is 4 and its square
    // 16. As x = 0.2 and y = 0.3 differ in size, the ray misses both diagonals of the face and
    // hits a single triangle.
    Array<uint32> aSubsets, aTriangles;
    Array<float> aDistances;
    ASSERT_TRUE(m->SearchIntersectingSubsets(oRay, aSubsets, &aDistances, &aTriangles));
    ASSERT_EQ(1u, aSubsets.GetCount());
    EXPECT_EQ(0u, aSubsets[0]);
    ASSERT_EQ(1u, aDistances.GetCount());
    EXPECT_NEAR(16.0f, aDistances[0], 1e-3f) << "the squared distance, as the ray test gives it";
    EXPECT_EQ(1u, aTriangles.GetCount());

    // A ray that misses the sphere leaves the lists empty.
    Array<uint32> aNone;
    EXPECT_FALSE(m->SearchIntersectingSubsets(Ray3(Vector3(9, 9, 9), Vector3(1, 0, 0), 1), aNone, nullptr, nullptr));
    EXPECT_EQ(0u, aNone.GetCount());

    // Without lists one entry per subset.
    Array<uint32> aOnce;
    // This ray meets the top face at its centre, on the diagonal that its two triangles share, and
    // the subset must still be listed once.
    EXPECT_TRUE(m->SearchIntersectingSubsets(Ray3(Vector3(0, 5, 0), Vector3(0, -1, 0), 10), aOnce, nullptr, nullptr));
    EXPECT_EQ(1u, aOnce.GetCount());

    Array<Vector3> aPositions;
    // This box reaches from z = 0.9 to 2 and stays within x and y from 0.5 to 0.6, so the z = 1
    // face is the one it crosses. Positions come back in threes, one triangle after another.
    EXPECT_TRUE(m->SearchIntersectingTriangles(Box(Vector3(0.5f, 0.5f, 0.9f), Vector3(0.6f, 0.6f, 2)), aPositions));
    EXPECT_EQ(0u, aPositions.GetCount() % 3);
    for (uint32 i = 0; i < aPositions.GetCount(); i++) EXPECT_EQ(1.0f, aPositions[i].z);
    EXPECT_FALSE(m->SearchIntersectingTriangles(Box(Vector3(3, 3, 3), Vector3(4, 4, 4)), aPositions));
}

TEST(GFXMeshTest, CopyAndSubsetRemoval)
{
    MeshPtr m = NewMesh();
    ASSERT_TRUE(Gen().GenerateBox(m->CreateSubset(), Vector3(2, 2, 2), Vector3(0, 0, 0)));
    ASSERT_TRUE(Gen().GenerateDisk(m->CreateSubset(), 1));
    m->ComputeBoundingVolumes();
    // 0x10 must carry over to the copy and 0x01 must not.
    m->SetMeshFlags(0x11);
    MeshPtr c = NewMesh("copy");
    ASSERT_TRUE(c->Copy(m.get()));
    EXPECT_EQ(0x10u, c->GetMeshFlags());
    ASSERT_EQ(2u, c->GetSubsetCount());
    EXPECT_EQ(m->GetSubsetAt(0)->GetVB()->GetVertexCount(), c->GetSubsetAt(0)->GetVB()->GetVertexCount());
    // Different pointers with equal contents show that the copy has buffers of its own, so
    // changing one mesh leaves the other as it was.
    EXPECT_NE(m->GetSubsetAt(0)->GetVB(), c->GetSubsetAt(0)->GetVB());
    EXPECT_EQ(0, memcmp(m->GetSubsetAt(1)->GetIB()->GetIndexData(), c->GetSubsetAt(1)->GetIB()->GetIndexData(),
                        96 * 2));
    // With two subsets, index 2 is just past the end and must change nothing. Removing index 0
    // then moves the disk down into its place, recognised by its 96 indices.
    c->DestroySubsetAt(2);
    EXPECT_EQ(2u, c->GetSubsetCount());
    c->DestroySubsetAt(0);
    EXPECT_EQ(1u, c->GetSubsetCount());
    EXPECT_EQ(96u, c->GetSubsetAt(0)->GetIB()->GetCount());
}

//------------------------------------------------------------------------------
// Culling tree
//------------------------------------------------------------------------------
namespace
{

// A grid of n x n unit quads in the XY plane from (0, 0), two triangles each.
MeshPtr Grid(uint32 n)
{
    MeshPtr m = NewMesh();
    GFXMeshSubset* s = m->CreateSubset();
    GFXVertexBuffer* p = nullptr;
    // A row of n quads needs n + 1 vertices, which gives (n + 1) squared. The indices are 16-bit,
    // so n may be at most 255.
    EXPECT_TRUE(VB::Create(1, 0, 0, (n + 1) * (n + 1), &p));
    for (uint32 y = 0; y <= n; y++)
        for (uint32 x = 0; x <= n; x++)
        {
            const float a[3] = {(float)x, (float)y, 0};
            memcpy(p->GetVertexData() + (y * (n + 1) + x) * 32, a, 12);
        }
    GFXIndexBuffer* i = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(2, 0, 0, n * n * 6, &i));
    uint16* q = reinterpret_cast<uint16*>(i->GetIndexData());
    for (uint32 y = 0; y < n; y++)
        for (uint32 x = 0; x < n; x++)
        {
            const uint16 v = (uint16)(y * (n + 1) + x);
            // v is the quad's lower left vertex and v + n + 1 the one above it. For n = 2 the
            // first quad gives the triangles 0, 1, 4 and 4, 3, 0, both facing +Z.
            const uint16 a[6] = {v, (uint16)(v + 1), (uint16)(v + n + 2), (uint16)(v + n + 2), (uint16)(v + n + 1), v};
            memcpy(q + (y * n + x) * 6, a, 12);
        }
    s->SetVB(p);
    s->SetIB(i);
    // The subset holds its own references from here on, so the buffers live as long as the mesh
    // that is returned.
    p->Release();
    i->Release();
    return m;
}

} // namespace

TEST(GFXCullingTreeTest, AFrustumOverTheLeftHalfKeepsLeftAndStraddlingTriangles)
{
    MeshPtr m = Grid(64);
    GFXMeshSubset* s = m->GetSubsetAt(0);
    ASSERT_TRUE(s->BuildCullingTree(12));
    GFXCullingTree* t = s->GetCullingTree();
    EXPECT_EQ(64u * 64u * 6u, t->GetIndexCount());
    GFXIndexBuffer* pTarget = nullptr;
    // The target has room for all of the tree's indices, so an update fits even when nothing is
    // culled.
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, t->GetIndexCount(), &pTarget));

    // An orthographic view down -Z over x 0..20, y 0..64.
    Matrix44 oView, oProjection;
    // The fourth row holds the translation, so x maps to x / 10 - 1, taking 0 to -1 and 20 to 1,
    // and y maps 0..64 in the same way. The view shifts the grid to z = -10, which becomes 0, the
    // middle of the depth range.
    oProjection.SetIdentity();
    oProjection.At(0, 0) = 2.0f / 20.0f;
    oProjection.At(3, 0) = -1.0f;
    oProjection.At(1, 1) = 2.0f / 64.0f;
    oProjection.At(3, 1) = -1.0f;
    oProjection.At(2, 2) = -2.0f / 20.0f;
    oProjection.At(3, 2) = -1.0f;
    oView.SetIdentity();
    oView.At(3, 2) = -10.0f;
    Frustum oFrustum;
    oFrustum.Setup(oView, oProjection);

    ASSERT_TRUE(t->UpdateIB(pTarget, oFrustum));
    // The active count is the part filled by the update, as opposed to the full size of the
    // target.
    const uint32 n = pTarget->GetActiveCount();
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, t->GetIndexCount());
    std::vector<bool> aSeen(64 * 64 * 2, false);
    uint32 iLeft = 0;
    for (uint32 k = 0; k + 3 <= n; k += 3)
    {
        float fMinX = 1e9f;
        for (uint32 c = 0; c < 3; c++)
        {
            const uint32 v = pTarget->GetIndex(k + c);
            // The rows have 65 vertices, so the remainder is the vertex's column, which equals its
            // x position.
            fMinX = std::min(fMinX, (float)(v % 65));
        }
        // Culling may keep a triangle that merely touches or crosses x = 20, so the check rejects
        // just those whose leftmost corner lies beyond it.
        EXPECT_LE(fMinX, 20.0f) << "a triangle wholly right of the frustum was kept";
    }
    // Every triangle with a corner inside the frustum is kept.
    for (uint32 k = 0; k < 64 * 64 * 6; k += 3)
    {
        const uint16* q = reinterpret_cast<const uint16*>(s->GetIB()->GetIndexData()) + k;
        bool bInside = false;
        // Strictly less than 20, because a corner exactly on the edge gives no claim to being
        // kept.
        for (uint32 c = 0; c < 3; c++) bInside = bInside || (q[c] % 65) < 20;
        if (!bInside) continue;
        iLeft++;
        bool bFound = false;
        // The three indices are compared in order, so the tree has to keep both the original
        // vertex numbers and the winding of a triangle.
        for (uint32 j = 0; j + 3 <= n && !bFound; j += 3)
            bFound = pTarget->GetIndex(j) == q[0] && pTarget->GetIndex(j + 1) == q[1] && pTarget->GetIndex(j + 2) == q[2];
        EXPECT_TRUE(bFound) << k;
        // Stops at the first missing triangle rather than repeating a long search and a message
        // for thousands more; the count below then fails too.
        if (!bFound) break;
    }
    // Both triangles of a quad contain its left lower vertex, so the quads in columns 0 to 19
    // qualify: 20 columns x 64 rows x 2 = 2560.
    EXPECT_EQ(64u * 20u * 2u, iLeft);
    pTarget->Release();
}

TEST(GFXCullingTreeTest, LeavesLimitsAndRefusals)
{
    // The same tree is built again and again below, so each build has to discard the nodes of the
    // one before.
    GFXCullingTree t;
    {
        MeshPtr m = Grid(2); // 8 triangles: one leaf
        ASSERT_TRUE(t.Build(m->GetSubsetAt(0)->GetVB(), m->GetSubsetAt(0)->GetIB(), 10));
        EXPECT_EQ(1u, t.GetNodeCount());
        EXPECT_EQ(24u, t.GetNode(0).iIndexCount);
    }
    {
        MeshPtr m = Grid(16);
        // With a depth of 0 the root may not split, although 512 triangles would otherwise call
        // for it; the next build shows that.
        ASSERT_TRUE(t.Build(m->GetSubsetAt(0)->GetVB(), m->GetSubsetAt(0)->GetIB(), 0));
        EXPECT_EQ(1u, t.GetNodeCount()) << "no depth budget";
        ASSERT_TRUE(t.Build(m->GetSubsetAt(0)->GetVB(), m->GetSubsetAt(0)->GetIB(), 20));
        EXPECT_GT(t.GetNodeCount(), 1u);
        // Every triangle is stored once.
        uint32 n = 0;
        for (uint32 i = 0; i < t.GetNodeCount(); i++)
        {
            // Summing over all nodes gives the full index count, so a triangle that straddles a
            // split is not stored on both sides. A negative parent marks the root, which has no
            // enclosing box to be compared with.
            n += t.GetNode(i).iIndexCount;
            if (t.GetNode(i).iParent >= 0)
            {
                const Box& b = t.GetNode(i).oBox;
                const Box& p = t.GetNode(t.GetNode(i).iParent).oBox;
                EXPECT_TRUE(p.IsInside(b.oMin) && p.IsInside(b.oMax));
            }
        }
        EXPECT_EQ(16u * 16u * 6u, n);
    }
    // Without an index buffer the vertices are taken in threes, and 65,535 of them make 21,845
    // triangles. One vertex more is refused whatever the positions are.
    GFXVertexBuffer* p = nullptr;
    ASSERT_TRUE(VB::Create(1, 0, 0, 65536, &p));
    EXPECT_FALSE(t.Build(p, nullptr, 4)) << "65,536 vertices";
    ASSERT_TRUE(p->Resize(65535));
    EXPECT_FALSE(t.Build(p, nullptr, 4)) << "all at the origin";
    float a[3] = {1, 2, 3};
    // Moving vertex 5 away from the origin gives the triangles a bounding box with some extent,
    // which is all that was lacking in the refused build just before.
    memcpy(p->GetVertexData() + 5 * 32, a, 12);
    EXPECT_TRUE(t.Build(p, nullptr, 4)) << "65,535 vertices";
    p->Release();
}
