// The mesh package, called through the slots: subsets and buffers made on an
// empty mesh, vertex components and index values written and read under
// locks, LOD selection, normals recomputed flat and smooth against hand
// computation, 16.16 fixed-point buffers, and meshes found by name only when
// they are meshes.
#include "EngineCore/HighLevel/AI/API/ShapeBindingTestSupport.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#include <cmath>

using namespace Torvane::EngineCore;
using namespace QelTest;
namespace Slot = QelX::AIEngineAPISlot;
using E = QelTest::Expected;

namespace
{

// Checks the mesh bindings by calling them with script values and comparing their results with
// numbers worked out by hand. The fixture makes a new empty GFXMesh for each test; the test bodies
// run inside Run, where M() turns that mesh into the handle the calls take as their first input.
// Vertex and index data is reachable only between a lock call and its unlock call, so the helpers
// and tests keep the order create, lock, access, unlock. Some tests also go to pMesh directly, to
// build state the bindings do not make or to look at the stored counts and bytes.
class MeshBindingTest : public ShapeBindingTest
{
protected:
    void SetUp() override
    {
        ShapeBindingTest::SetUp();
        ASSERT_TRUE(GFXMesh::Create(&pMesh));
        Keep(pMesh);
    }
    // The handle is made anew inside the Run callback of the test, also when FillSubset or Normal
    // asks for it, so no handle is carried from one run to another.
    ScriptValue M() { return H(AIStack::kHandleMesh, pMesh); }
    // Writes the positions of a non-indexed subset of triangles through the
    // bindings: subset s gets a buffer of the corners' count.
    void FillSubset(uint32 s, const std::vector<Vector3>& aCorners)
    {
        // The subset must already exist, since only its buffer is made here. Calling this again on
        // the same subset puts a new buffer in place of the old one, which the normals test uses
        // to start every case from fresh vertices.
        const ScriptValue m = M();
        ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N((float)s), N((float)aCorners.size())}, 1),
                      {E::B(true)});
        ExpectResults(Call(Slot::mesh_lockSubsetVertexBuffer, {m, N((float)s), N(2)}, 1), {E::B(true)});
        for (size_t v = 0; v < aCorners.size(); v++)
            Call0(Slot::mesh_setSubsetVertexPosition,
                  {m, N((float)s), N((float)v), N(aCorners[v].x), N(aCorners[v].y), N(aCorners[v].z)});
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N((float)s)});
    }
    // Takes and gives back its own lock, so it has to be called while the subset's vertex buffer
    // is unlocked. The three script results become the x, y and z of the returned vector.
    Vector3 Normal(uint32 s, uint32 v)
    {
        const ScriptValue m = M();
        Call(Slot::mesh_lockSubsetVertexBuffer, {m, N((float)s), N(1)}, 1);
        const auto r = Call(Slot::mesh_getSubsetVertexNormal, {m, N((float)s), N((float)v)}, 3);
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N((float)s)});
        return Vector3(r[0].fNumber, r[1].fNumber, r[2].fNumber);
    }
    // Compares per component with a tolerance of 0.0001, because the expected normals come from
    // tangents and square roots in float and need not match to the last bit.
    static void ExpectNear(const Vector3& a, const Vector3& b, const char* pWhat)
    {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], 1e-4f) << pWhat << " " << i;
    }

    // SetUp hands the mesh to Keep, so the tests use it without releasing it.
    GFXMesh* pMesh = nullptr;
};

} // namespace

TEST_F(MeshBindingTest, ASubsetMadeOnAnEmptyMeshReadsBackWhatWasWrittenUnderALock)
{
    Run([&] {
        const ScriptValue m = M();
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(0)});
        ExpectResults(Call(Slot::mesh_addSubset, {m}, 1), {E::B(true)});
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(1)});
        ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N(4)}, 1), {E::B(true)});
        ExpectResults(Call(Slot::mesh_getSubsetVertexCount, {m, N(0)}, 1), {E::N(4)});
        // Nothing is read or written without a lock.
        Call0(Slot::mesh_setSubsetVertexPosition, {m, N(0), N(1), N(9), N(9), N(9)});
        // This read is outside a lock too, and a refused read fills every requested result with
        // nil: three here, one for each coordinate.
        ExpectResults(Call(Slot::mesh_getSubsetVertexPosition, {m, N(0), N(1)}, 3), {E::Nil(), E::Nil(), E::Nil()});

        ExpectResults(Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(2)}, 1), {E::B(true)});
        for (int v = 0; v < 4; v++)
        {
            const float f = (float)v;
            // Each vertex gets values of its own, so a wrong stride or offset would show. Vertex 3
            // gets position (3, 3.5, -3) and texture coordinates (0.75, 0.25). Floats hold these
            // numbers exactly, so they can be compared for equality later.
            Call0(Slot::mesh_setSubsetVertexPosition, {m, N(0), N(f), N(f), N(f + 0.5f), N(-f)});
            Call0(Slot::mesh_setSubsetVertexNormal, {m, N(0), N(f), N(0), N(2), N(0)});
            Call0(Slot::mesh_setSubsetVertexTexCoord, {m, N(0), N(f), N(0), N(f / 4), N(1 - f / 4)});
        }
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});
        // The buffer is locked a second time before reading, so the values must have outlived the
        // unlock and not just sat in the first lock's memory.
        ExpectResults(Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(1)}, 1), {E::B(true)});
        for (int v = 0; v < 4; v++)
        {
            const float f = (float)v;
            ExpectResults(Call(Slot::mesh_getSubsetVertexPosition, {m, N(0), N(f)}, 3),
                          {E::N(f), E::N(f + 0.5f), E::N(-f)});
            // The normal written had length 2 and comes back with length 2: the bindings store it
            // as given and do not normalize it.
            ExpectResults(Call(Slot::mesh_getSubsetVertexNormal, {m, N(0), N(f)}, 3), {E::N(0), E::N(2), E::N(0)});
            ExpectResults(Call(Slot::mesh_getSubsetVertexTexCoord, {m, N(0), N(f), N(0)}, 2),
                          {E::N(f / 4), E::N(1 - f / 4)});
        }
        // Texture coordinate set 1 is not in the format; sets above 2 are
        // none; the vertex count is past the last vertex.
        ExpectResults(Call(Slot::mesh_getSubsetVertexTexCoord, {m, N(0), N(0), N(1)}, 2), {E::Nil(), E::Nil()});
        ExpectResults(Call(Slot::mesh_getSubsetVertexTexCoord, {m, N(0), N(0), N(3)}, 2), {E::Nil(), E::Nil()});
        ExpectResults(Call(Slot::mesh_getSubsetVertexPosition, {m, N(0), N(4)}, 3), {E::Nil(), E::Nil(), E::Nil()});
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});

        // The buffer switches to dynamic use and back.
        ExpectResults(Call(Slot::mesh_isSubsetVertexBufferDynamic, {m, N(0)}, 1), {E::B(false)});
        Call0(Slot::mesh_setSubsetVertexBufferDynamic, {m, N(0), B(true)});
        ExpectResults(Call(Slot::mesh_isSubsetVertexBufferDynamic, {m, N(0)}, 1), {E::B(true)});

        Call0(Slot::mesh_destroySubsetVertexBuffer, {m, N(0)});
        // The subset outlives its buffer. Its vertex count then reads 0, not nil, and the subset
        // count below is still 1.
        ExpectResults(Call(Slot::mesh_getSubsetVertexCount, {m, N(0)}, 1), {E::N(0)});
        // An index equal to the count removes nothing.
        Call0(Slot::mesh_removeSubset, {m, N(1)});
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(1)});
        Call0(Slot::mesh_removeSubset, {m, N(0)});
        ExpectResults(Call(Slot::mesh_getSubsetCount, {m}, 1), {E::N(0)});
    });
}

TEST_F(MeshBindingTest, IndexBuffersAreMadeAtLODZeroOnlyAndKeepTheLowSixteenBits)
{
    Run([&] {
        const ScriptValue m = M();
        Call(Slot::mesh_addSubset, {m}, 1);
        QelX::AIVariable aLODs[2] = {m, N(0)};
        QelX::AIVariable oCount;
        // Called as a plain function, with the number of inputs, the input array and the place for
        // the result, and not through a slot like the other bindings here.
        QelX_AIScriptAPI_mesh_getSubsetLODCount(2, aLODs, &oCount);
        EXPECT_TRUE(Matches(E::N(0), oCount)) << "no index buffer, no level";
        // Level 1 is refused while the subset has no index buffer at all, and the same request for
        // level 0 on the next line succeeds.
        ExpectResults(Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(1), N(6)}, 1), {E::B(false)});
        ExpectResults(Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(0), N(6)}, 1), {E::B(true)});
        QelX_AIScriptAPI_mesh_getSubsetLODCount(2, aLODs, &oCount);
        EXPECT_TRUE(Matches(E::N(1), oCount));
        // Both slots of the index count serve the same binding.
        ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(0)}, 1), {E::N(6)});
        ExpectResults(pCalls->Slot(Slot::mesh_getSubsetIndexCount + 1, {m, N(0), N(0)}, 1), {E::N(6)});
        // A level that does not exist has a count of 0, where reading an index value that is out
        // of reach gives nil.
        ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(1)}, 1), {E::N(0)});

        ExpectResults(Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(2)}, 1), {E::B(true)});
        // The buffer made by the binding holds 16-bit indices, so 70000 is stored as 70000 - 65536
        // = 4464, the number read back below.
        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(0), N(3), N(70000)});
        // Six indices are numbered 0 to 5, so index 6 is one past the end. The write has to be
        // ignored, and the read of the same index under the next lock gives nil.
        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(0), N(6), N(1)});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});
        // Unlocked: nothing is read.
        ExpectResults(Call(Slot::mesh_getSubsetIndexValue, {m, N(0), N(0), N(3)}, 1), {E::Nil()});
        Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(1)}, 1);
        ExpectResults(Call(Slot::mesh_getSubsetIndexValue, {m, N(0), N(0), N(3)}, 1), {E::N(4464)});
        ExpectResults(Call(Slot::mesh_getSubsetIndexValue, {m, N(0), N(0), N(6)}, 1), {E::Nil()});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});

        Call0(Slot::mesh_setSubsetIndexBufferDynamic, {m, N(0), N(0), B(true)});
        ExpectResults(Call(Slot::mesh_isSubsetIndexBufferDynamic, {m, N(0), N(0)}, 1), {E::B(true)});
        // There is no level 1 to destroy, and the call must not fall back to level 0: its six
        // indices are still counted on the next line.
        Call0(Slot::mesh_destroySubsetIndexBuffer, {m, N(0), N(1)});
        ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(0)}, 1), {E::N(6)});
        Call0(Slot::mesh_destroySubsetIndexBuffer, {m, N(0), N(0)});
        ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(0)}, 1), {E::N(0)});
    });
}

// Counts past what a script can address are refused before anything is
// allocated, the same limit for vertices and indices; the subset keeps the
// buffer it had.
TEST_F(MeshBindingTest, BuffersLargerThanAScriptCanAddressAreRefusedWithAWarning)
{
    // This is 2 to the power 22, or 4194304. Floats hold whole numbers exactly up to 2 to the
    // power 24, so kMost + 1 really is 4194305 and tests the first count over the limit.
    const float kMost = (float)(1u << 22);
    struct Case
    {
        bool bIndices;
        float fCount;
        bool bMade;
    };
    // The order matters, because every case starts with the buffers the earlier ones left. The
    // first leaves 4194304 indices, which the two refusals after it must not change. The 65536
    // vertices show that the limit for vertices is not a 16-bit one.
    const Case kCases[] = {{true, kMost, true},       {true, kMost + 1, false}, {true, 1e9f, false},
                           {false, 65536, true},      {false, kMost + 1, false}, {false, 1e7f, false}};
    GameSupport::GameLog oLog;
    Run([&] {
        const ScriptValue m = M();
        Call(Slot::mesh_addSubset, {m}, 1);
        // Both buffers exist before the loop, so the counts taken at the top of the first case
        // have something to read and a refused request has something to keep.
        ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N(3)}, 1), {E::B(true)});
        ExpectResults(Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(0), N(3)}, 1), {E::B(true)});
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(std::string(c.bIndices ? "indices " : "vertices ") + std::to_string(c.fCount));
            oLog.Clear();
            const uint32 iVertices = pMesh->GetSubsetAt(0)->GetVB()->GetVertexCount();
            const uint32 iIndices = pMesh->GetSubsetAt(0)->GetIB()->GetCount();
            if (c.bIndices)
                ExpectResults(Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(0), N(c.fCount)}, 1),
                              {E::B(c.bMade)});
            else
                ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N(c.fCount)}, 1), {E::B(c.bMade)});
            const uint32 iNow = c.bIndices ? pMesh->GetSubsetAt(0)->GetIB()->GetCount()
                                           : pMesh->GetSubsetAt(0)->GetVB()->GetVertexCount();
            // A request that succeeds shows the new count, and a refused one the count taken
            // before the call. Asking for 4194305 indices after the first case must still leave
            // 4194304.
            EXPECT_EQ(c.bMade ? (uint32)c.fCount : (c.bIndices ? iIndices : iVertices), iNow);
            const std::string sWarning = std::string("W5 mesh.createSubset") + (c.bIndices ? "Index" : "Vertex") +
                                         "Buffer : " + std::to_string((uint32)c.fCount) +
                                         (c.bIndices ? " indices" : " vertices") +
                                         " is more than a buffer may hold (4194304)";
            // The log is cleared at the start of each case, so a count of 1 means this request
            // warned exactly once, and with its own number in the text. A request that succeeds
            // must not give the warning.
            EXPECT_EQ(c.bMade ? 0 : 1, oLog.Count(sWarning));
        }
    });
}

TEST_F(MeshBindingTest, LevelsOfDetailAreSelectedByLODIndex)
{
    // The levels are built on the subset itself, because the binding that makes index buffers
    // accepts level 0 only. They hold 3, 4 and 5 indices, so the count alone tells which level a
    // call has picked.
    GFXMeshSubset* s = pMesh->CreateSubset();
    GFXIndexBuffer* aIBs[3] = {};
    for (uint32 i = 0; i < 3; i++) ASSERT_TRUE(GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, 0, 3 + i, &aIBs[i]));
    s->SetVB(NewVB(GFXVertexBuffer::kFormatPNT, 8));
    // The subset goes on using the buffer after this release, so it holds a reference of its own;
    // this one gives up the reference that came with making the buffer. The index buffers are
    // released below for the same reason.
    s->GetVB()->Release();
    s->SetIB(aIBs[0]);
    s->AddLOD(aIBs[1], 0.5f);
    s->AddLOD(aIBs[2], 0.25f);
    for (GFXIndexBuffer* p : aIBs) p->Release();
    Run([&] {
        const ScriptValue m = M();
        for (uint32 i = 0; i < 3; i++)
            ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N((float)i)}, 1), {E::N((float)(3 + i))});
        ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(3)}, 1), {E::N(0)});
        QelX::AIVariable aIn[2] = {m, N(0)};
        QelX::AIVariable oCount;
        QelX_AIScriptAPI_mesh_getSubsetLODCount(2, aIn, &oCount);
        EXPECT_TRUE(Matches(E::N(3), oCount));
        // A 4-byte buffer keeps all 32 bits.
        Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(2), N(2)}, 1);
        // Index 4 exists in level 2 alone, whose five indices run from 0 to 4, so the write also
        // proves that the level was selected. 70000 does not fit in 16 bits.
        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(2), N(4), N(70000)});
        ExpectResults(Call(Slot::mesh_getSubsetIndexValue, {m, N(0), N(2), N(4)}, 1), {E::N(70000)});
        // The subset has eight vertices, so 7 is the highest index that names one. Writing it
        // replaces the 70000 before the buffer is unlocked.
        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(2), N(4), N(7)});
        Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(2)});
    });
}

TEST_F(MeshBindingTest, NormalsAreComputedFlatOrSmoothedWithinTheRoundedAngle)
{
    // Two triangles meeting along the Y axis: the first faces +Z, the
    // second is tilted 44.7 degrees from it about Y.
    const float t = std::tan(44.7f * 3.14159265f / 180.0f);
    // The expected normals follow from the corners. For the second face the edges are (0, 1, 0)
    // and (-1, 0, -t), whose cross product is (-t, 0, 1). Its angle to +Z has the tangent t, which
    // gives the 44.7 degrees.
    const Vector3 n1(0, 0, 1);
    Vector3 n2(-t, 0, 1);
    n2.Normalize();
    // Adding two vectors of unit length gives the direction halfway between them, here 22.35
    // degrees from either face.
    Vector3 nMean = n1 + n2;
    nMean.Normalize();
    // The subset has no indices, so the shared edge is stored twice: corners 0 and 3 are one
    // point, and so are 2 and 4. Smoothing has to match them by position. The checks rely on the
    // corners keeping this order when normals are computed.
    const std::vector<Vector3> aCorners = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                           Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, -t)};
    struct Case
    {
        float fAngle;
        bool bSmoothed;
    };
    // An exact half rounds down: 44.5 is 44, below the faces' 44.7.
    const Case kCases[] = {{30, false}, {44.5f, false}, {44.6f, true}, {90, true}, {180, true}};
    Run([&] {
        const ScriptValue m = M();
        Call(Slot::mesh_addSubset, {m}, 1);
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.fAngle);
            FillSubset(0, aCorners);
            Call0(Slot::mesh_computeSubsetVertexNormals, {m, N(0), N(c.fAngle)});
            // Corner 1 belongs to the first face alone, corner 5 to the second.
            ExpectNear(n1, Normal(0, 1), "first face's own corner");
            ExpectNear(n2, Normal(0, 5), "second face's own corner");
            for (uint32 v : {0u, 2u})
                ExpectNear(c.bSmoothed ? nMean : n1, Normal(0, v), "shared corner of the first face");
            for (uint32 v : {3u, 4u})
                ExpectNear(c.bSmoothed ? nMean : n2, Normal(0, v), "shared corner of the second face");
        }
    });
}

TEST_F(MeshBindingTest, FixedPointBuffersAreReadAndWrittenAsNumbers)
{
    Run([&] {
        const ScriptValue m = M();
        Call(Slot::mesh_addSubset, {m}, 1);
        FillSubset(0, {Vector3(1.5f, -2.25f, 3), Vector3(0, 0, 0), Vector3(0, 0, 0)});
        GFXVertexBuffer* p = pMesh->GetSubsetAt(0)->GetVB();
        // The floats already in the buffer are converted here, while it is unlocked. 1.5, -2.25
        // and 3 are whole multiples of 1/65536, so they come back without rounding.
        ASSERT_TRUE(p->SetUseFixedPointValues(true));
        Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(3)}, 1);
        ExpectResults(Call(Slot::mesh_getSubsetVertexPosition, {m, N(0), N(0)}, 3),
                      {E::N(1.5f), E::N(-2.25f), E::N(3)});
        Call0(Slot::mesh_setSubsetVertexTexCoord, {m, N(0), N(2), N(0), N(0.5f), N(-0.75f)});
        Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});
        int32 aWords[2];
        // Reads the raw words behind the bindings: two strides lead to vertex 2, the component
        // offset to its texture coordinates, and 8 bytes cover both numbers.
        memcpy(aWords, p->GetVertexData() + 2 * p->GetStride() + p->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0),
               8);
        // In 16.16 form a number is stored times 65536: 0.5 becomes 32768, and -0.75 becomes
        // -49152.
        EXPECT_EQ(32768, aWords[0]);
        EXPECT_EQ(-49152, aWords[1]);
    });
}

TEST_F(MeshBindingTest, AnEmptyVertexBufferCannotBeLockedAndSaysSo)
{
    GameSupport::GameLog oLog;
    Run([&] {
        const ScriptValue m = M();
        Call(Slot::mesh_addSubset, {m}, 1);
        // A count of 0 is accepted when the buffer is made. The failure comes at the lock,
        // together with the one warning counted below.
        ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N(0)}, 1), {E::B(true)});
        ExpectResults(Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(2)}, 1), {E::B(false)});
        EXPECT_EQ(1, oLog.Count("W1 Locking an empty vertex buffer"));
    });
}

TEST_F(MeshBindingTest, OnlyAMeshAlreadyLoadedIsFoundByName)
{
    GFXMesh* pNamed = Keep(NewMesh("Found", {3}));
    Run([&] {
        const ScriptValue h = Call(Slot::mesh_getResourceHandle, {T(pNamed->GetName().GetBuffer())}, 1)[0];
        ASSERT_TRUE(h.IsHandle());
        // The mesh was made with 3 vertices, so this count shows that the handle leads to that
        // mesh and not merely to some mesh.
        ExpectResults(Call(Slot::mesh_getSubsetVertexCount, {h, N(0)}, 1), {E::N(3)});
        ExpectResults(Call(Slot::mesh_getResourceHandle, {T("NotLoaded")}, 1), {E::Nil()});
        ExpectResults(Call(Slot::mesh_getResourceHandle, {T("")}, 1), {E::Nil()});
        // The search finds unnamed textures before unnamed meshes: what it
        // finds under that name is no mesh.
        Resource* pTexture = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(
            Resource::kTypeTexture);
        ExpectResults(Call(Slot::mesh_getResourceHandle, {T("Temporary resource")}, 1), {E::Nil()});
        pTexture->Release();
    });
}

// Face normals de-index an indexed subset and index it again, which puts
// neighbouring triangles together: a flat grid of 51,200 triangles is welded
// back whole, every vertex facing up.
TEST_F(MeshBindingTest, NormalsOfALargeIndexedGridWeldItBackWhole)
{
    // That is 161 x 161 = 25921 vertices and 160 x 160 x 6 = 153600 indices. Both are below the
    // limit on buffer sizes, and the vertex numbers fit in 16-bit indices.
    const int q = 160, iVertices = (q + 1) * (q + 1), iIndices = q * q * 6;
    Run(
        [&]
        {
            const ScriptValue m = M();
            Call(Slot::mesh_addSubset, {m}, 1);
            ExpectResults(Call(Slot::mesh_createSubsetVertexBuffer, {m, N(0), N((float)iVertices)}, 1),
                          {E::B(true)});
            ExpectResults(Call(Slot::mesh_createSubsetIndexBuffer, {m, N(0), N(0), N((float)iIndices)}, 1),
                          {E::B(true)});
            Call(Slot::mesh_lockSubsetVertexBuffer, {m, N(0), N(2)}, 1);
            for (int y = 0; y <= q; y++)
                for (int x = 0; x <= q; x++)
                    Call0(Slot::mesh_setSubsetVertexPosition,
                          {m, N(0), N((float)(x + y * (q + 1))), N((float)x), N((float)y), N(0)});
            Call0(Slot::mesh_unlockSubsetVertexBuffer, {m, N(0)});
            Call(Slot::mesh_lockSubsetIndexBuffer, {m, N(0), N(0), N(2)}, 1);
            int k = 0;
            for (int y = 0; y < q; y++)
                for (int x = 0; x < q; x++)
                {
                    const int a = x + y * (q + 1), b = a + 1, c = a + q + 1, d = c + 1;
                    // Splits a cell along its diagonal from a to d. The first cell has a = 0, b =
                    // 1, c = 161 and d = 162, giving triangles 0, 1, 162 and 0, 162, 161. Both run
                    // counter-clockwise seen from +Z, so their normals point that way.
                    for (int v : {a, b, d, a, d, c})
                        Call0(Slot::mesh_setSubsetIndexValue, {m, N(0), N(0), N((float)k++), N((float)v)});
                }
            Call0(Slot::mesh_unlockSubsetIndexBuffer, {m, N(0), N(0)});

            Call0(Slot::mesh_computeSubsetVertexNormals, {m, N(0), N(30)});
            // The 153600 separate corners must come down to the 25921 vertices of the start. They
            // can, because the grid is flat and corners at one place also share their normal.
            ExpectResults(Call(Slot::mesh_getSubsetVertexCount, {m, N(0)}, 1), {E::N((float)iVertices)});
            ExpectResults(Call(Slot::mesh_getSubsetIndexCount, {m, N(0), N(0)}, 1), {E::N((float)iIndices)});
            for (uint32 v : {0u, 100u, (uint32)iVertices - 1})
                ExpectNear(Vector3(0, 0, 1), Normal(0, v), "grid vertex");
        });
}
