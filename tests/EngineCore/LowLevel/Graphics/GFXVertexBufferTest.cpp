/*
 * Exercises vertex buffers in memory, from creation and locking through saved records, resizing,
 * copying and format changes to fixed point, skinning and comparison, with short tests for pixel
 * buffers and the rendering time of renderables. Small helpers build buffers and reach a component
 * through stride and offset, so the tests check raw bytes rather than trusting accessors. Records
 * are assembled byte by byte, loaded into an empty buffer and, in the round trip, saved again for
 * comparison. The buffers are reference counted and held by smart pointers that release them. Only
 * the renderable test starts the kernel, and it shuts it down at its end.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::Bytes;
using QelTest::MemoryFile;
using VB = GFXVertexBuffer;

namespace
{

// Deleter for unique_ptr. The objects are reference counted, so the pointer must give up its
// reference with Release and not call delete.
struct Released
{
    void operator()(RefCounter* p) const
    {
        if (p) p->Release();
    }
};
using VertexBufferPtr = std::unique_ptr<GFXVertexBuffer, Released>;

// The caller owns the buffer. A failed creation is reported by EXPECT and then returned as null,
// so a test that goes on to use it would crash.
VertexBufferPtr Make(uint8 iFormat, uint32 iCount)
{
    GFXVertexBuffer* p = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(iFormat, VB::kUsageStatic, 0, iCount, &p));
    return VertexBufferPtr(p);
}

// A buffer without vertices, the starting point for Load and for the checks on empty input.
VertexBufferPtr Empty()
{
    GFXVertexBuffer* p = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::CreateEmpty(&p));
    return VertexBufferPtr(p);
}

// The address is data + vertex * stride + offset: vertex 2's weights in format 14 are at 2 * 60 +
// 52 = 172. The component must be part of the format, because a missing one can report an offset
// of -1. Take the pointer anew after a resize or conversion.
float* Floats(GFXVertexBuffer& o, uint32 v, uint8 iComponent)
{
    return reinterpret_cast<float*>(o.GetVertexData() + v * o.GetStride() + o.GetComponentOffset(iComponent));
}

// The same address as Floats, left as bytes for the components packed into four of them: colours,
// weights and joint indices.
uint8* Bytes4(GFXVertexBuffer& o, uint32 v, uint8 iComponent)
{
    return o.GetVertexData() + v * o.GetStride() + o.GetComponentOffset(iComponent);
}

// Writes as many floats as the list holds, without looking at the width of the component, so a
// list that is too long runs into the next component.
void SetFloats(GFXVertexBuffer& o, uint32 v, uint8 iComponent, std::vector<float> a)
{
    memcpy(Floats(o, v, iComponent), a.data(), a.size() * 4);
}

// The count may reach past the component on purpose: the conversion test reads a whole vertex of 8
// floats with one call.
std::vector<float> GetFloats(GFXVertexBuffer& o, uint32 v, uint8 iComponent, size_t n)
{
    std::vector<float> a(n);
    memcpy(a.data(), Floats(o, v, iComponent), n * 4);
    return a;
}

std::string Save(GFXVertexBuffer& o, bool* pOk = nullptr)
{
    return QelTest::SavedBytes(o, pOk);
}

} // namespace

TEST(GFXVertexBufferTest, CreateTakesStrideAndOffsetsFromTheFormat)
{
    VertexBufferPtr p = Make(14, 10);
    EXPECT_EQ(60, p->GetStride());
    EXPECT_EQ(0, p->GetComponentOffset(VB::kComponentPosition));
    EXPECT_EQ(52, p->GetComponentOffset(VB::kComponentWeights));
    EXPECT_EQ(56, p->GetComponentOffset(VB::kComponentJointIndices));
    EXPECT_EQ(-1, p->GetTangentOffset());
    EXPECT_EQ(10u, p->GetDrawCount());
    // All 10 * 60 bytes must be zero in a new buffer. The influence count is nevertheless 4 before
    // any weight is set.
    EXPECT_EQ(std::string(600, '\0'), std::string((const char*)p->GetVertexData(), 600));
    EXPECT_EQ(4, p->GetSkinningInfluences());

    // The temporary buffer lives until the end of the statement, so it needs no variable.
    EXPECT_EQ(0, Make(4, 1)->GetTangentOffset());
    EXPECT_EQ(12, Make(16, 1)->GetComponentOffset(VB::kComponentPosition));
    // An unknown format does not fail the creation. It gives a stride of 0 and no components, so
    // success alone does not mean the buffer is usable.
    VertexBufferPtr pUnknown = Make(22, 3);
    EXPECT_EQ(0, pUnknown->GetStride());
    for (uint8 c = 0; c < VB::kComponentCount; c++) EXPECT_FALSE(pUnknown->HasComponent(c));
}

TEST(GFXVertexBufferTest, LockRanges)
{
    VertexBufferPtr p = Make(1, 10);
    // A count of 0 locks the whole buffer, here 10 vertices * 32 bytes = 320.
    ASSERT_TRUE(p->Lock(VB::kLockModeRead, 0, 0));
    EXPECT_EQ(320u, p->GetLockedSize());
    p->Unlock();
    // First vertex 4 and count 3: the offset is 4 * 32 = 128 and the size 3 * 32 = 96.
    ASSERT_TRUE(p->Lock(VB::kLockModeWrite, 4, 3, VB::kLockOptionNone));
    EXPECT_EQ(128u, p->GetLockedOffset());
    EXPECT_EQ(96u, p->GetLockedSize());
    EXPECT_EQ(p->GetVertexData() + 128, p->GetLockedData());
    p->Unlock();
    EXPECT_EQ(nullptr, p->GetLockedData());
    EXPECT_EQ(0u, p->GetLockedSize());
    // Vertices 8 to 10 are asked for and 9 is the last one. The range is refused, not shortened.
    EXPECT_FALSE(p->Lock(VB::kLockModeRead, 8, 3)) << "past the end";

    QelTest::LogCapture oLog;
    VertexBufferPtr e = Empty();
    EXPECT_FALSE(e->Lock(VB::kLockModeRead));
    EXPECT_TRUE(oLog.Has('W', "Locking an empty vertex buffer"));
}

TEST(GFXVertexBufferTest, RecordRoundTripsByteForByte)
{
    VertexBufferPtr p = Make(2, 2);
    SetFloats(*p, 0, VB::kComponentPosition, {1, 2, 3});
    SetFloats(*p, 1, VB::kComponentTexCoord0, {0.5f, -0.25f});
    // The weights are 200 and 55, which add up to 255 and use two slots. The influence check after
    // loading depends on this.
    memcpy(Bytes4(*p, 1, VB::kComponentWeights), "\xC8\x37\0\0", 4);
    const std::string s = Save(*p);
    const std::string sVertices((const char*)p->GetVertexData(), 80);
    // The layout of a record: the marker -1, a version byte, the vertex count, stride, format,
    // then the raw vertices, here 2 * 40 = 80 bytes.
    EXPECT_EQ(Bytes().I32(-1).U8(1).U32(2).U8(40).U8(2).Raw(sVertices).Str(), s);

    // Beside the full record, one without vertices, which still keeps stride and format, and one
    // with a single vertex of 8 bytes.
    const std::string aRecords[] = {
        s,
        Bytes().I32(-1).U8(1).U32(0).U8(32).U8(1).Str(),
        Bytes().I32(-1).U8(1).U32(1).U8(8).U8(7).F32(0.25f).F32(0.75f).Str(),
    };
    for (const std::string& sRecord : aRecords)
    {
        MemoryFile oFile(sRecord);
        VertexBufferPtr q = Empty();
        ASSERT_TRUE(q->Load(oFile.Get()));
        // Load must stop exactly at the end of its record, so that whatever follows in the same
        // file can be read next.
        EXPECT_EQ(sRecord.size(), oFile.GetCursor());
        EXPECT_EQ(sRecord, Save(*q));
    }
    MemoryFile oFile(s);
    VertexBufferPtr q = Empty();
    ASSERT_TRUE(q->Load(oFile.Get()));
    // The record has no field for this, so the loaded value 2 is worked out from the weights.
    EXPECT_EQ(2, q->GetSkinningInfluences());
    EXPECT_EQ(2u, q->GetDrawCount());
    EXPECT_EQ(32, q->GetComponentOffset(VB::kComponentWeights));
}

TEST(GFXVertexBufferTest, OldRecordsLoad)
{
    struct Case
    {
        std::string sRecord;
        uint32 iCount;
        uint8 iStride;
        uint8 iFormat;
    };
    std::string sTwelve;
    // Each vertex is three floats and a colour word, 16 bytes. The x value is the index, so a
    // shift in the data would show.
    for (int i = 0; i < 12; i++) sTwelve += Bytes().F32((float)i).F32(0).F32(0).U32(0xFF00FF00).Str();
    // Old records begin with the count and have no marker or version. A stride of 4 with format 0
    // or 9 loads as format 3, whose vertex is nothing but a colour.
    const Case aCases[] = {
        {Bytes().U32(12).U8(16).U8(5).Raw(sTwelve).Str(), 12, 16, 5},
        {Bytes().U32(2).U8(4).U8(0).U32(0x11223344).U32(0x55667788).Str(), 2, 4, 3},
        {Bytes().U32(2).U8(4).U8(9).U32(0x11223344).U32(0x55667788).Str(), 2, 4, 3},
        {Bytes().U32(0).U8(32).U8(1).Str(), 0, 32, 1},
    };
    for (const Case& c : aCases)
    {
        // The extra bytes let the cursor check notice a load that reads beyond its record.
        MemoryFile oFile(c.sRecord + "tail");
        VertexBufferPtr p = Empty();
        QelTest::LogCapture oLog;
        ASSERT_TRUE(p->Load(oFile.Get())) << c.iCount;
        EXPECT_EQ(c.sRecord.size(), oFile.GetCursor());
        EXPECT_EQ(c.iCount, p->GetVertexCount());
        EXPECT_EQ(c.iStride, p->GetStride());
        EXPECT_EQ(c.iFormat, p->GetFormat());
        EXPECT_EQ(0u, oLog.Count('W'));
        // The vertices start after the 6 header bytes: 4 for the count, 1 for the stride and 1 for
        // the format. An empty buffer has no bytes to compare and refuses a lock instead.
        if (c.iCount)
            EXPECT_EQ(c.sRecord.substr(6), std::string((const char*)p->GetVertexData(), c.iCount * c.iStride));
        else
            EXPECT_FALSE(p->Lock(VB::kLockModeRead));
    }
    MemoryFile oFile(aCases[0].sRecord);
    VertexBufferPtr p = Empty();
    ASSERT_TRUE(p->Load(oFile.Get()));
    EXPECT_EQ((std::vector<float>{11, 0, 0}), GetFloats(*p, 11, VB::kComponentPosition, 3));
}

TEST(GFXVertexBufferTest, RecordsThatDoNotMatchTheirDataAreRefused)
{
    // The first record needs 3 * 8 = 24 bytes and holds 20. In the second, 0x10000000 * 60 does
    // not fit 32 bits, so a size check has to allow for overflow. The third gives a stride of 16
    // where format 1 needs 32.
    const std::string aRecords[] = {
        Bytes().I32(-1).U8(1).U32(3).U8(8).U8(7).F32(0).F32(0).F32(0).F32(0).F32(0).Str(), // a vertex short
        Bytes().I32(-1).U8(1).U32(0x10000000).U8(60).U8(14).Str(),                          // count past the data
        Bytes().I32(-1).U8(1).U32(1).U8(16).U8(1).Raw(std::string(16, 'x')).Str(),          // stride under the layout
        Bytes().I32(-1).U8(1).U32(4).U8(0).U8(1).Str(),                                     // vertices of 0 bytes
        Bytes().I32(-1).U8(1).U32(1).Str(),                                                 // cut in the header
    };
    for (const std::string& s : aRecords)
    {
        // A new capture for each record, so that the count of one warning belongs to that record
        // alone.
        QelTest::LogCapture oLog;
        MemoryFile oFile(s);
        VertexBufferPtr p = Empty();
        EXPECT_FALSE(p->Load(oFile.Get())) << s.size();
        // After a refusal the buffer is as empty as before, with no counts or data left over from
        // a header that was read.
        EXPECT_EQ(0u, p->GetVertexCount());
        EXPECT_EQ(0u, p->GetDrawCount());
        EXPECT_EQ(nullptr, p->GetVertexData());
        EXPECT_EQ(1u, oLog.Count('W'));
    }
}

TEST(GFXVertexBufferTest, ResizeAndUsage)
{
    VertexBufferPtr p = Make(7, 2);
    SetFloats(*p, 1, VB::kComponentTexCoord0, {3, 4});
    // Growing keeps the old vertices and clears the added one. The draw count follows the new
    // size.
    ASSERT_TRUE(p->Resize(3));
    EXPECT_EQ((std::vector<float>{3, 4}), GetFloats(*p, 1, VB::kComponentTexCoord0, 2));
    EXPECT_EQ((std::vector<float>{0, 0}), GetFloats(*p, 2, VB::kComponentTexCoord0, 2));
    EXPECT_EQ(3u, p->GetDrawCount());
    ASSERT_TRUE(p->Resize(1));
    EXPECT_EQ(1u, p->GetVertexCount());
    // Shrinking to nothing drops the storage. A change of usage on the buffer that is left still
    // succeeds.
    ASSERT_TRUE(p->Resize(0));
    EXPECT_EQ(nullptr, p->GetVertexData());
    EXPECT_EQ(0u, p->GetDrawCount());
    EXPECT_TRUE(p->ChangeUsage(VB::kUsageStatic));
}

TEST(GFXVertexBufferTest, CopyRangeBetweenFormatsWithATransform)
{
    VertexBufferPtr pFrom = Make(8, 2); // position, normal, colour, uv0, uv1
    SetFloats(*pFrom, 1, VB::kComponentPosition, {1, 2, 3});
    SetFloats(*pFrom, 1, VB::kComponentNormal, {1, 0, 0});
    SetFloats(*pFrom, 1, VB::kComponentTexCoord0, {0.5f, 0.25f});
    memcpy(Bytes4(*pFrom, 1, VB::kComponentColor), "\x10\x20\x30\x40", 4);

    VertexBufferPtr pTo = Make(6, 3); // position, colour, uv0
    // The arguments are source, first source vertex, first target vertex and count. Components are
    // matched by kind and not by offset, so the normal and uv1, which format 6 lacks, are dropped.
    ASSERT_TRUE(pTo->CopyRange(pFrom.get(), 1, 2, 1));
    EXPECT_EQ((std::vector<float>{1, 2, 3}), GetFloats(*pTo, 2, VB::kComponentPosition, 3));
    EXPECT_EQ((std::vector<float>{0.5f, 0.25f}), GetFloats(*pTo, 2, VB::kComponentTexCoord0, 2));
    EXPECT_EQ(0, memcmp(Bytes4(*pTo, 2, VB::kComponentColor), "\x10\x20\x30\x40", 4));

    // Translation by (10, 0, 0) and a quarter turn about z.
    Matrix44 m;
    // With the translation in row 3, the position (1, 2, 3) becomes (-2 + 10, 1, 3) = (8, 1, 3).
    // The normal (1, 0, 0) turns into (0, 1, 0).
    m.At(0, 0) = 0;
    m.At(0, 1) = 1;
    m.At(1, 0) = -1;
    m.At(1, 1) = 0;
    m.At(3, 0) = 10;
    VertexBufferPtr pNormals = Make(1, 1);
    ASSERT_TRUE(pNormals->CopyRange(pFrom.get(), 1, 0, 1, &m));
    // The expected values come from the matrix's own functions, which allows an exact comparison.
    // The normal goes through the 3 x 3 part, so the translation must not reach it.
    const Vector3 vPosition = m.TransformVector34(Vector3(1, 2, 3));
    const Vector3 vNormal = m.TransformVector33(Vector3(1, 0, 0));
    EXPECT_EQ((std::vector<float>{vPosition.x, vPosition.y, vPosition.z}),
              GetFloats(*pNormals, 0, VB::kComponentPosition, 3));
    EXPECT_EQ((std::vector<float>{vNormal.x, vNormal.y, vNormal.z}),
              GetFloats(*pNormals, 0, VB::kComponentNormal, 3));
    // Makes sure that the matrix moved the point at all. Without this, a transform that did
    // nothing would satisfy the checks above.
    EXPECT_NE(1.0f, vPosition.x);

    EXPECT_FALSE(pTo->CopyRange(nullptr, 0, 0, 1));
    // Two vertices overrun both sides: the source has 2 and would be read from 1, the target has 3
    // and would be written from 2.
    EXPECT_FALSE(pTo->CopyRange(pFrom.get(), 1, 2, 2)) << "past the end";
    // The refused copies must not leave the source locked.
    EXPECT_EQ(0, pFrom->GetLockMode());
}

TEST(GFXVertexBufferTest, FormatConversionsInPlace)
{
    VertexBufferPtr p = Make(6, 2);
    SetFloats(*p, 1, VB::kComponentPosition, {1, 2, 3});
    memcpy(Bytes4(*p, 1, VB::kComponentColor), "\x01\x02\x03\x04", 4);
    SetFloats(*p, 1, VB::kComponentTexCoord0, {5, 6});
    const std::string sBefore((const char*)p->GetVertexData(), 48);
    // Format 17 holds a normal, which format 6 does not have. The refusal leaves all 2 * 24 bytes
    // unchanged.
    EXPECT_FALSE(p->ChangeVertexFormat(17));
    EXPECT_EQ(sBefore, std::string((const char*)p->GetVertexData(), 48));
    ASSERT_TRUE(p->ChangeVertexFormat(16));
    EXPECT_EQ(24, p->GetStride());
    // Format 16 puts the texture coordinates first, then colour and position. Offset 24 is the
    // start of vertex 1. The colour word is no meaningful float, so it is blanked here and
    // compared as bytes afterwards.
    EXPECT_EQ((std::vector<float>{5, 6, 0, 1, 2, 3}), ([&] {
                  std::vector<float> a(6);
                  memcpy(a.data(), p->GetVertexData() + 24, 24);
                  a[2] = 0; // the colour word
                  return a;
              })());
    EXPECT_EQ(0, memcmp(p->GetVertexData() + 24 + 8, "\x01\x02\x03\x04", 4));

    VertexBufferPtr q = Make(1, 1);
    SetFloats(*q, 0, VB::kComponentPosition, {1, 2, 3});
    SetFloats(*q, 0, VB::kComponentNormal, {4, 5, 6});
    SetFloats(*q, 0, VB::kComponentTexCoord0, {7, 8});
    ASSERT_TRUE(q->ChangeVertexFormat(17));
    // The texture coordinates are now at the start of the vertex, so reading 8 floats from there
    // covers the whole of it: uv, normal, position.
    EXPECT_EQ((std::vector<float>{7, 8, 4, 5, 6, 1, 2, 3}), GetFloats(*q, 0, VB::kComponentTexCoord0, 8));

    VertexBufferPtr r = Make(9, 1);
    SetFloats(*r, 0, VB::kComponentTexCoord1, {9, 9});
    ASSERT_TRUE(r->ChangeVertexFormat(1));
    // A new format 1 buffer has a stride of 32, but this converted one has 40. Code that walks the
    // vertices must therefore ask the buffer for its stride and not derive it from the format.
    EXPECT_EQ(40, r->GetStride());
    EXPECT_FALSE(r->HasComponent(VB::kComponentTexCoord1));
}

TEST(GFXVertexBufferTest, FixedPointConversion)
{
    VertexBufferPtr p = Make(6, 1);
    SetFloats(*p, 0, VB::kComponentPosition, {1.5f, -2.0f, 0.25f});
    memcpy(Bytes4(*p, 0, VB::kComponentColor), "\x01\x02\x03\x04", 4);
    SetFloats(*p, 0, VB::kComponentTexCoord0, {0.5f, 1e20f});
    ASSERT_TRUE(p->SetUseFixedPointValues(true));
    EXPECT_TRUE(p->UsesFixedPointValues());
    int32 a[6];
    memcpy(a, p->GetVertexData(), 24);
    // Values are scaled by 65536: 1.5 gives 98304, -2 gives -131072 and 0.25 gives 16384.
    EXPECT_EQ(98304, a[0]);
    EXPECT_EQ(-131072, a[1]);
    EXPECT_EQ(16384, a[2]);
    EXPECT_EQ(0, memcmp(&a[3], "\x01\x02\x03\x04", 4)) << "the colour stays";
    EXPECT_EQ(32768, a[4]);
    EXPECT_EQ(0x7FFFFFFF, a[5]) << "out of range saturates";
    ASSERT_TRUE(p->SetUseFixedPointValues(true)) << "already fixed: nothing converts";
    EXPECT_EQ(98304, *(int32*)p->GetVertexData());
    // Only the position is checked on the way back, because the saturated coordinate has lost its
    // original value.
    ASSERT_TRUE(p->SetUseFixedPointValues(false));
    EXPECT_EQ((std::vector<float>{1.5f, -2.0f, 0.25f}), GetFloats(*p, 0, VB::kComponentPosition, 3));

    VertexBufferPtr c = Make(3, 2);
    memcpy(c->GetVertexData(), "\x01\x02\x03\x04", 4);
    // A format with only a colour has nothing to convert, so the flag changes while the bytes
    // stay.
    ASSERT_TRUE(c->SetUseFixedPointValues(true));
    EXPECT_EQ(VB::kFlagFixedPoint, c->GetFlags());
    EXPECT_EQ(0, memcmp(c->GetVertexData(), "\x01\x02\x03\x04", 4));
    ASSERT_TRUE(c->SetUseFixedPointValues(false));
    EXPECT_EQ(0, c->GetFlags());
    EXPECT_FALSE(Empty()->SetUseFixedPointValues(true));
}

TEST(GFXVertexBufferTest, SkinningWeights)
{
    struct Case
    {
        uint8 aIn[4];
        bool bResult;
        uint8 aOut[4];
    };
    // The gap to 255 is shared equally among the non-zero weights, and the leftover goes out in
    // single steps from the first. 200 and 100 are 45 over: 22 off each gives 178 and 78, and the
    // last 1 makes 177. Four ones lack 251: 62 each, then 3 more for the first three. All zeros
    // cannot be normalised.
    const Case aCases[] = {
        {{100, 100, 0, 0}, true, {128, 127, 0, 0}},
        {{200, 100, 0, 0}, true, {177, 78, 0, 0}},
        {{0, 0, 0, 0}, false, {0, 0, 0, 0}},
        {{255, 0, 0, 0}, true, {255, 0, 0, 0}},
        {{1, 1, 1, 1}, true, {64, 64, 64, 63}},
    };
    for (const Case& c : aCases)
    {
        // Works on a copy, since the function changes its arguments in place.
        uint8 w[4] = {c.aIn[0], c.aIn[1], c.aIn[2], c.aIn[3]};
        EXPECT_EQ(c.bResult, VB::NormalizeSkinningWeights(w[0], w[1], w[2], w[3]));
        EXPECT_EQ(0, memcmp(w, c.aOut, 4)) << (int)w[0] << " " << (int)w[1] << " " << (int)w[2] << " "
                                           << (int)w[3];
    }

    VertexBufferPtr p = Make(2, 2);
    memcpy(Bytes4(*p, 0, VB::kComponentWeights), "\x0A\xC8\x00\x2D", 4);
    memcpy(Bytes4(*p, 0, VB::kComponentJointIndices), "\x01\x02\x03\x04", 4);
    memcpy(Bytes4(*p, 1, VB::kComponentWeights), "\xFF\x00\x00\x00", 4);
    // Vertex 0 uses only three weights, but the 45 sits in the last slot, so all four slots count.
    p->CalculateSkinningMaxWeights();
    EXPECT_EQ(4, p->GetSkinningInfluences());
    // Sorts the weights in descending order and moves the joints with them: 10, 200, 0, 45 becomes
    // 200, 45, 10, 0. The joint of a zero weight is cleared, and three influences remain.
    p->OptimizeSkinningData(4);
    EXPECT_EQ(0, memcmp(Bytes4(*p, 0, VB::kComponentWeights), "\xC8\x2D\x0A\x00", 4));
    EXPECT_EQ(0, memcmp(Bytes4(*p, 0, VB::kComponentJointIndices), "\x02\x04\x01\x00", 4));
    EXPECT_EQ(3, p->GetSkinningInfluences());
    // Only the strongest weight survives, and it is raised from 200 to 255 so that the sum stays
    // full.
    p->OptimizeSkinningData(1);
    EXPECT_EQ(0, memcmp(Bytes4(*p, 0, VB::kComponentWeights), "\xFF\x00\x00\x00", 4));
    EXPECT_EQ(0, memcmp(Bytes4(*p, 0, VB::kComponentJointIndices), "\x02\x00\x00\x00", 4));
    EXPECT_EQ(1, p->GetSkinningInfluences());
}

TEST(GFXVertexBufferTest, CompareColoursAndTexCoords)
{
    VertexBufferPtr p = Make(1, 3);
    SetFloats(*p, 0, VB::kComponentPosition, {1, 2, 3});
    // Positions match within a small tolerance: a difference of 0.00005 passes and 0.0002 does
    // not. For texture coordinates 0.0005 passes and 0.002 does not.
    SetFloats(*p, 1, VB::kComponentPosition, {1.00005f, 2, 3});
    SetFloats(*p, 2, VB::kComponentPosition, {1.0002f, 2, 3});
    SetFloats(*p, 1, VB::kComponentTexCoord0, {0.0005f, 0});
    EXPECT_TRUE(p->Compare(0, 1));
    EXPECT_FALSE(p->Compare(0, 2));
    SetFloats(*p, 1, VB::kComponentTexCoord0, {0.002f, 0});
    EXPECT_FALSE(p->Compare(0, 1));
    EXPECT_FALSE(Make(8, 1)->Compare(0, 0)) << "format 8 is never compared";
    // The buffer has 3 vertices, so index 3 is out of range and counts as different.
    EXPECT_FALSE(p->Compare(0, 3));

    VertexBufferPtr c = Make(5, 3);
    memcpy(Bytes4(*c, 0, VB::kComponentColor), "\x00\x00\x00\xFF", 4);
    memcpy(Bytes4(*c, 1, VB::kComponentColor), "\x00\x00\x00\xFF", 4);
    // Colours are compared exactly: one step in one channel is enough to differ. This byte also
    // makes the colour analysis true, while the alpha is 0xFF in all three vertices.
    memcpy(Bytes4(*c, 2, VB::kComponentColor), "\x00\x00\x01\xFF", 4);
    EXPECT_TRUE(c->Compare(0, 1));
    EXPECT_FALSE(c->Compare(0, 2));
    bool bColor = true, bAlpha = true;
    c->AnalyzeColorValues(bColor, bAlpha);
    EXPECT_TRUE(bColor);
    EXPECT_FALSE(bAlpha);
    // Without a colour component both results are written as false. bColor was still true from the
    // call before, so a result left untouched would be noticed.
    Make(7, 1)->AnalyzeColorValues(bColor, bAlpha);
    EXPECT_FALSE(bColor || bAlpha);

    c->FlipTexCoords(true, true); // no set 0: nothing
    VertexBufferPtr t = Make(7, 1);
    SetFloats(*t, 0, VB::kComponentTexCoord0, {0.25f, 0.125f});
    // Only v is flipped, to 1 - v: 0.125 becomes 0.875 and u stays at 0.25.
    t->FlipTexCoords(false, true);
    EXPECT_EQ((std::vector<float>{0.25f, 0.875f}), GetFloats(*t, 0, VB::kComponentTexCoord0, 2));
}

TEST(GFXPixelBufferTest, SizesLocksAndUnknownFormats)
{
    GFXPixelBuffer* p = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(10, GFXPixelBuffer::kPixelFormatBGRA, &p));
    std::unique_ptr<GFXPixelBuffer, Released> pBuffer(p);
    EXPECT_EQ(4, p->GetBytesPerPixel());
    // 10 pixels of 4 bytes each. The lock below starts at pixel 2 and therefore at byte 8.
    EXPECT_EQ(40u, Memory::GetArrayCount(p->GetPixelData()));
    ASSERT_TRUE(p->Lock(GFXPixelBuffer::kLockWrite, 2, 3));
    EXPECT_EQ(p->GetPixelData() + 8, p->GetLockedPixels());
    p->Unlock();
    EXPECT_FALSE(p->Lock(GFXPixelBuffer::kLockRead, 8, 3));

    QelTest::LogCapture oLog;
    GFXPixelBuffer* q = nullptr;
    // Creation reports success even for an unknown format and leaves only an error in the log. The
    // object has no pixels and refuses locks, but it still has to be released.
    EXPECT_TRUE(GFXPixelBuffer::Create(10, 7, &q));
    std::unique_ptr<GFXPixelBuffer, Released> pUnknown(q);
    EXPECT_TRUE(oLog.Has('E', "Unknown pixel buffer pixel format"));
    EXPECT_EQ(nullptr, q->GetPixelData());
    EXPECT_FALSE(q->Lock(GFXPixelBuffer::kLockRead));
}

// The delta is the kernel timer's time since the last rendering.
TEST(GFXRenderableTest, TheDeltaFollowsTheKernelTimerFromTheLastRendering)
{
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    Timer* pTimer = pKernel->GetTimer();
    ASSERT_NE(nullptr, pTimer);
    // Brings the timer up to date before the renderable is made, so both start from the same time
    // and the first delta is exactly 0.
    pTimer->Update();
    GFXRenderable o;
    EXPECT_EQ(0.0f, o.GetLastRenderingTimeDelta()) << "the timer has not moved since";
    const float fStart = pTimer->GetElapsed();
    // Lets real time pass so that the next Update moves the timer by a measurable amount.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pTimer->Update();
    const float fDelta = o.GetLastRenderingTimeDelta();
    EXPECT_GT(fDelta, 0.0f);
    // Exact equality is possible because both sides subtract the same two timer readings.
    EXPECT_EQ(pTimer->GetElapsed() - fStart, fDelta);
    // Takes the current timer value as the last rendering, so the delta is 0 again without another
    // timer update.
    o.UpdateRenderingTime();
    EXPECT_EQ(0.0f, o.GetLastRenderingTimeDelta());
    pKernel->Shutdown();
}
