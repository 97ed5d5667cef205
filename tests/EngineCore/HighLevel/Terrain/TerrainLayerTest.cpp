/*
 * Checks how the material, vegetation and road layers of a terrain read their records in different
 * versions, write them back, copy themselves and refuse damaged data. Each layer has a pair of
 * helpers: one writes a record as a given version would hold it, the other states what the layer
 * must contain after loading it, with defaults for items that version lacks. The two must change
 * together when a record gains an item. Material and vegetation records also share the list of
 * affected chunks, whose writer can be replaced to build broken lists. The round trip and copy
 * tests use version 37, which holds every item the helpers write for the chosen type.
 */
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "TerrainRecordBytes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::MemoryFile;
using QelTest::TerrainBytes;

namespace
{

// The pointer must lead to four floats; a vector lets a whole range be compared at once.
std::vector<float> Four(const float* p)
{
    return std::vector<float>(p, p + 4);
}

// Writes a record's affected chunks in place of the usual ones.
typedef std::function<void(TerrainBytes&)> ChunksWriter;

// The affected chunks the fixtures carry: chunk 3 with a 2 x 2 mask, then
// chunk 1 with an empty one (masks only from their version on).
void PutChunks(TerrainBytes& b, bool bMasks, const ChunksWriter& fChunks)
{
    // The replacement writes everything, including the count and any masks, so bMasks has no
    // effect on it.
    if (fChunks)
    {
        fChunks(b);
        return;
    }
    // The count comes first, then each chunk number followed by its mask: a side byte and side x
    // side weights. The side 0 of chunk 1 therefore has no weights after it.
    b.U16(2).U16(3);
    if (bMasks) b.U8(2).U8(10).U8(20).U8(30).U8(40);
    b.U16(1);
    if (bMasks) b.U8(0);
}

void ExpectChunks(const TerrainAffectedChunks& o, bool bMasks)
{
    // The assertion leaves this helper before the list is indexed, but the calling test goes on.
    ASSERT_EQ(2u, o.GetChunks().GetCount());
    EXPECT_EQ(3u, o.GetChunks()[0]);
    EXPECT_EQ(1u, o.GetChunks()[1]);
    // Every listed chunk has a mask object even when the record holds none; it then has side 0 and
    // reads as weight 0.
    ASSERT_NE(nullptr, o.GetMask(3));
    ASSERT_NE(nullptr, o.GetMask(1));
    EXPECT_EQ(bMasks ? 2 : 0, o.GetMask(3)->GetSize());
    // (1, 1) is the last of the four weights, so 40 shows that the mask was read to its end.
    EXPECT_EQ(bMasks ? 40 : 0, o.GetMask(3)->GetWeight(1, 1));
    EXPECT_EQ(0, o.GetMask(1)->GetSize());
}

//------------------------------------------------------------------------------
// Material layer fixtures: each item written from the first version that has
// it, with a value no default has.
//------------------------------------------------------------------------------
std::string MaterialRecord(uint8 v, const ChunksWriter& fChunks = nullptr)
{
    TerrainBytes b;
    b.U8(7);
    if (v >= 6) b.U8(3);
    b.U8(0x0D).Name("Rock").Name("RockNormal").Floats({0.25f, 0.5f, 2.0f, 4.0f});
    // Up to version 3 three more 32-bit values stand here. ExpectMaterial has nothing to compare
    // them with, but they must be read past or all later items would shift by 12 bytes.
    if (v <= 3) b.U32(0xDEADBEEF).U32(1).U32(2);
    // The slope range grew in two steps: three of its floats from version 7 on, the fourth from
    // version 8.
    if (v >= 7) b.Floats({0.1f, 0.2f, 0.3f});
    if (v >= 8) b.F32(0.4f);
    // Four floats of height range followed by the softness.
    if (v >= 24) b.Floats({-5.0f, 50.0f, 1.0f, 2.0f, 0.75f});
    if (v >= 25) b.U16(9);
    PutChunks(b, v >= 28, fChunks);
    if (v >= 15) b.Name("Cliffs");
    if (v >= 16) b.Color(0x11223344);
    return b.Str();
}

void ExpectMaterial(const TerrainMaterialLayer& o, uint8 v)
{
    EXPECT_EQ(7, o.GetValue());
    EXPECT_EQ(v >= 6 ? 3 : 0, o.GetOperator());
    EXPECT_EQ(0x0D, o.GetFlags());
    EXPECT_EQ(String("Rock"), o.GetAlbedoMapName());
    EXPECT_EQ(String("RockNormal"), o.GetNormalMapName());
    EXPECT_EQ(0.25f, o.GetUVOffset().x);
    EXPECT_EQ(0.5f, o.GetUVOffset().y);
    EXPECT_EQ(2.0f, o.GetUVScale().x);
    EXPECT_EQ(4.0f, o.GetUVScale().y);
    // The fallback for each element is the default of a new layer, so a version 7 record gives
    // 0.1, 0.2, 0.3 and then 0.
    EXPECT_EQ((std::vector<float>{v >= 7 ? 0.1f : 0.0f, v >= 7 ? 0.2f : 1.0f, v >= 7 ? 0.3f : 0.0f,
                                  v >= 8 ? 0.4f : 0.0f}),
              Four(o.GetSlopeRange()));
    EXPECT_EQ(v >= 24 ? (std::vector<float>{-5.0f, 50.0f, 1.0f, 2.0f})
                      : (std::vector<float>{-10000.0f, 10000.0f, 0.0f, 0.0f}),
              Four(o.GetHeightRange()));
    EXPECT_EQ(v >= 24 ? 0.75f : 0.0f, o.GetSoftness());
    EXPECT_EQ(v >= 25 ? 9 : 0, o.GetRelaxingIterations());
    ExpectChunks(o.GetAffectedChunks(), v >= 28);
    EXPECT_EQ(String(v >= 15 ? "Cliffs" : ""), o.GetName());
    EXPECT_EQ(v >= 16 ? 0x11223344u : 0xFFFFFFFFu, o.GetColor().iRGBA);
}

//------------------------------------------------------------------------------
// Vegetation layer fixtures
//------------------------------------------------------------------------------
std::string VegetationRecord(uint8 v, uint8 iType, const ChunksWriter& fChunks = nullptr)
{
    TerrainBytes b;
    b.U8(iType).U8(0x0E).Color(0x10203040).Floats({2.0f, 3.0f, 50.0f, 0.25f, 0.8f});
    // Items stand in the order of the record, not of their versions: what version 21 added comes
    // straight after the version 2 floats, since together they form one slope range, and the
    // version 37 float stands before those of version 29.
    if (v >= 2) b.Floats({0.1f, 0.2f});
    if (v >= 21) b.Floats({0.3f, 0.4f});
    if (v >= 37) b.F32(0.6f);
    if (v >= 29) b.Floats({-1.0f, 1.0f, 2.0f, 3.0f});
    if (v >= 3) b.Floats({0.5f, 2.5f});
    if (v >= 20) b.Floats({0.3f, 0.7f});
    if (v >= 33) b.F32(0.45f);
    // Only types 0 and 1 name a resource; for other types not even an empty name is written.
    if (iType <= 1) b.Name("Grass");
    // Masks begin with version 27 here but with 28 in material records.
    PutChunks(b, v >= 27, fChunks);
    if (v >= 36) b.Name("Meadow");
    return b.Str();
}

void ExpectVegetation(const TerrainVegetationLayer& o, uint8 v, uint8 iType)
{
    EXPECT_EQ(iType, o.GetType());
    EXPECT_EQ(0x0E, o.GetFlags());
    EXPECT_EQ(0x10203040u, o.GetGrassColor().iRGBA);
    EXPECT_EQ(2.0f, o.GetGrassSize().x);
    EXPECT_EQ(3.0f, o.GetGrassSize().y);
    EXPECT_EQ(50.0f, o.GetGrassViewDistance());
    EXPECT_EQ(0.25f, o.GetGrassAlphaRef());
    EXPECT_EQ(0.8f, o.GetGrassDensity());
    EXPECT_EQ((std::vector<float>{v >= 2 ? 0.1f : 0.0f, v >= 2 ? 0.2f : 1.0f, v >= 21 ? 0.3f : 0.0f,
                                  v >= 21 ? 0.4f : 0.0f}),
              Four(o.GetGrassSlopeRange()));
    // The default of 1 differs from the 0 used for most missing items.
    EXPECT_EQ(v >= 37 ? 0.6f : 1.0f, o.GetGrassSlopeInfluence());
    EXPECT_EQ(v >= 29 ? (std::vector<float>{-1.0f, 1.0f, 2.0f, 3.0f})
                      : (std::vector<float>{-10000.0f, 10000.0f, 0.0f, 0.0f}),
              Four(o.GetGrassHeightRange()));
    EXPECT_EQ(v >= 3 ? 0.5f : 0.2f, o.GetGrassWindAmplitude());
    EXPECT_EQ(v >= 3 ? 2.5f : 1.0f, o.GetGrassWindSpeed());
    EXPECT_EQ(v >= 20 ? 0.3f : 0.0f, o.GetGrassAlbedoMapMix());
    EXPECT_EQ(v >= 20 ? 0.7f : 0.0f, o.GetGrassLightMapMix());
    EXPECT_EQ(v >= 33 ? 0.45f : 0.7f, o.GetScaleRandomFactor());
    ExpectChunks(o.GetAffectedChunks(), v >= 27);
    EXPECT_EQ(String(v >= 36 ? "Meadow" : ""), o.GetName());
    // Not in the record.
    EXPECT_EQ(1, o.GetGrassTextureFilteringMode());
    EXPECT_EQ(1000000u, o.GetMaxDrawnInstances());
}

//------------------------------------------------------------------------------
// Road layer fixtures: a curve of three points and one of two, with the type
// bytes given.
//------------------------------------------------------------------------------
const std::vector<Vector3> aFirstCurve = {Vector3(0, 0, 0), Vector3(10, 1, 0), Vector3(20, 0, 5)};
// The curves differ in length, so points credited to the wrong curve show up in the counts.
const std::vector<Vector3> aSecondCurve = {Vector3(-3, 2, 1), Vector3(4, 4, 4)};

std::string RoadRecord(uint8 v, uint8 iFirstType, uint8 iSecondType)
{
    TerrainBytes b;
    b.Name("Track").U8(5).U8(0x82).Name("RoadA").Name("RoadB").F32(1.5f).Color(0x0A0B0C0D);
    // Widths exist from version 35 on; before that a layer keeps 2 and 8.
    if (v >= 35) b.Floats({3.0f, 12.0f});
    b.U16(2);
    // Each curve is a type byte, a 16-bit point count and three floats per point.
    b.U8(iFirstType).U16(3);
    for (const Vector3& p : aFirstCurve) b.Floats({p.x, p.y, p.z});
    b.U8(iSecondType).U16(2);
    for (const Vector3& p : aSecondCurve) b.Floats({p.x, p.y, p.z});
    // Three indices follow the curves. 65535 is among them because a signed 16-bit read would turn
    // it into -1.
    b.U16(3).U16(4).U16(65535).U16(0);
    return b.Str();
}

void ExpectCurve(const Curve3& o, const std::vector<Vector3>& aPoints)
{
    // Checked whatever type byte the record had, because loading does not keep the file's type.
    EXPECT_EQ(Curve3::kTypeCatmullRom, o.GetType());
    ASSERT_EQ(aPoints.size(), o.GetPointCount());
    for (uint32 k = 0; k < aPoints.size(); k++)
    {
        EXPECT_EQ(aPoints[k].x, o.GetPointAt(k).oPosition.x);
        EXPECT_EQ(aPoints[k].y, o.GetPointAt(k).oPosition.y);
        EXPECT_EQ(aPoints[k].z, o.GetPointAt(k).oPosition.z);
    }
}

void ExpectRoad(const TerrainRoadLayer& o, uint8 v)
{
    EXPECT_EQ(String("Track"), o.GetName());
    EXPECT_EQ(5, o.GetValue());
    EXPECT_EQ(0x82, o.GetFlags());
    EXPECT_EQ(String("RoadA"), o.GetFirstMapName());
    EXPECT_EQ(String("RoadB"), o.GetSecondMapName());
    EXPECT_EQ(1.5f, o.GetValueFloat());
    EXPECT_EQ(0x0A0B0C0Du, o.GetColor().iRGBA);
    EXPECT_EQ(v >= 35 ? 3.0f : 2.0f, o.GetInnerWidth());
    EXPECT_EQ(v >= 35 ? 12.0f : 8.0f, o.GetOuterWidth());
    ASSERT_EQ(2u, o.GetCurves().GetCount());
    ExpectCurve(o.GetCurves()[0], aFirstCurve);
    ExpectCurve(o.GetCurves()[1], aSecondCurve);
    ASSERT_EQ(3u, o.GetIndices().GetCount());
    EXPECT_EQ(4u, o.GetIndices()[0]);
    EXPECT_EQ(65535u, o.GetIndices()[1]);
    EXPECT_EQ(0u, o.GetIndices()[2]);
}

} // namespace

TEST(TerrainLayerTest, NewLayersHoldTheirDefaults)
{
    // These defaults are also what the Expect helpers demand for items missing from older records,
    // such as the road widths 2 and 8 in version 34.
    const TerrainMaterialLayer oMaterial;
    EXPECT_EQ(0xFFFFFFFFu, oMaterial.GetColor().iRGBA);
    EXPECT_EQ(1.0f, oMaterial.GetUVScale().x);
    EXPECT_EQ(1.0f, oMaterial.GetUVScale().y);
    EXPECT_EQ((std::vector<float>{-10000.0f, 10000.0f, 0.0f, 0.0f}), Four(oMaterial.GetHeightRange()));
    EXPECT_EQ((std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}), Four(oMaterial.GetSlopeRange()));

    const TerrainVegetationLayer oVegetation;
    EXPECT_EQ(0x808080FFu, oVegetation.GetGrassColor().iRGBA);
    EXPECT_EQ(0.5f, oVegetation.GetGrassDensity());
    EXPECT_EQ(0.7f, oVegetation.GetScaleRandomFactor());
    EXPECT_EQ(0.2f, oVegetation.GetGrassWindAmplitude());
    EXPECT_EQ(1, oVegetation.GetGrassTextureFilteringMode());
    EXPECT_EQ(1000000u, oVegetation.GetMaxDrawnInstances());
    EXPECT_EQ(nullptr, oVegetation.GetGrassTexture());
    EXPECT_EQ(nullptr, oVegetation.GetMeshModel());

    const TerrainRoadLayer oRoad;
    EXPECT_EQ(0xFFFFFFFFu, oRoad.GetColor().iRGBA);
    EXPECT_EQ(2.0f, oRoad.GetInnerWidth());
    EXPECT_EQ(8.0f, oRoad.GetOuterWidth());
}

TEST(TerrainLayerTest, MaterialRecordsLoadWhatTheirVersionHolds)
{
    // Holds each version at which MaterialRecord gains an item, so a threshold that is off by one
    // shifts the reading of at least one record. Version 3 is the last with the three extra values
    // and 5 the last without an operator.
    for (uint8 v : {3, 5, 6, 7, 8, 15, 16, 24, 25, 28, 37})
    {
        SCOPED_TRACE(v);
        TerrainMaterialLayer o;
        EXPECT_TRUE(QelTest::LoadWholeRecord(o, MaterialRecord(v), v));
        ExpectMaterial(o, v);
    }
}

TEST(TerrainLayerTest, VegetationRecordsLoadWhatTheirVersionHolds)
{
    // Type 2 has no resource name; type 0 names a texture, which does not
    // resolve here, so the layer loads without it.
    for (uint8 iType : {2, 0})
    {
        // Again the versions at which an item first appears, with 1 as the barest record and 37 as
        // the full one.
        for (uint8 v : {1, 2, 3, 20, 21, 27, 29, 33, 36, 37})
        {
            SCOPED_TRACE(std::to_string(v) + " type " + std::to_string(iType));
            TerrainVegetationLayer o;
            EXPECT_TRUE(QelTest::LoadWholeRecord(o, VegetationRecord(v, iType), v));
            ExpectVegetation(o, v, iType);
            EXPECT_EQ(nullptr, o.GetGrassTexture());
        }
    }
}

TEST(TerrainLayerTest, RoadRecordsLoadWhatTheirVersionHolds)
{
    // The type bytes are the file's own; every curve comes back Catmull-Rom.
    for (uint8 v : {34, 35, 37})
    {
        SCOPED_TRACE(v);
        TerrainRoadLayer o;
        // The type bytes are 0 and 1, while ExpectRoad demands Catmull-Rom for both curves.
        EXPECT_TRUE(QelTest::LoadWholeRecord(o, RoadRecord(v, 0, 1), v));
        ExpectRoad(o, v);
    }
}

TEST(TerrainLayerTest, RecordsRoundTripByteForByte)
{
    const std::string sMaterial = MaterialRecord(37);
    TerrainMaterialLayer oMaterial;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oMaterial, sMaterial, 37));
    EXPECT_EQ(sMaterial, QelTest::SavedBytes(oMaterial));

    // Type 2 has no resource name, so the comparison does not depend on a texture that cannot be
    // found here.
    const std::string sVegetation = VegetationRecord(37, 2);
    TerrainVegetationLayer oVegetation;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oVegetation, sVegetation, 37));
    EXPECT_EQ(sVegetation, QelTest::SavedBytes(oVegetation));

    // Both type bytes are 3, the value saved for a Catmull-Rom curve. With other bytes the record
    // could not come back unchanged, because loading replaces the type.
    const std::string sRoad = RoadRecord(37, 3, 3);
    TerrainRoadLayer oRoad;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oRoad, sRoad, 37));
    EXPECT_EQ(sRoad, QelTest::SavedBytes(oRoad));
}

TEST(TerrainLayerTest, CopiesTakeTheRecordAndOwnTheirChunksAndCurves)
{
    TerrainMaterialLayer oMaterial;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oMaterial, MaterialRecord(37), 37));
    TerrainMaterialLayer oMaterialCopy;
    oMaterialCopy.Copy(oMaterial);
    // The source is changed after the copy, once inside a mask and once in the list itself. If the
    // copy shared either, its saved bytes would differ from the original record.
    oMaterial.GetAffectedChunks().GetMask(3)->SetWeight(0, 0, 99);
    oMaterial.GetAffectedChunks().Add(8);
    EXPECT_EQ(MaterialRecord(37), QelTest::SavedBytes(oMaterialCopy));

    TerrainVegetationLayer oVegetation;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oVegetation, VegetationRecord(37, 2), 37));
    TerrainVegetationLayer oVegetationCopy;
    // These three settings are not part of the record, and Copy must leave the target's own in
    // place. The source gets a different filtering mode below, so a mode copied by mistake would
    // show as 0 instead of 3.
    oVegetationCopy.SetGrassTextureFilteringMode(3);
    oVegetationCopy.SetMaxDrawnInstances(10);
    oVegetationCopy.GetFrameInstances().AddEmpty(2);
    oVegetation.SetGrassTextureFilteringMode(0);
    oVegetationCopy.Copy(oVegetation);
    oVegetation.GetAffectedChunks().GetMask(3)->SetWeight(1, 0, 99);
    EXPECT_EQ(VegetationRecord(37, 2), QelTest::SavedBytes(oVegetationCopy));
    EXPECT_EQ(3, oVegetationCopy.GetGrassTextureFilteringMode());
    EXPECT_EQ(10u, oVegetationCopy.GetMaxDrawnInstances());
    EXPECT_EQ(2u, oVegetationCopy.GetFrameInstances().GetCount());

    // A road copy is deep: the source's curves change afterwards, the copy's
    // keep their points and the arc-length data measured before the copy.
    TerrainRoadLayer oRoad;
    EXPECT_TRUE(QelTest::LoadWholeRecord(oRoad, RoadRecord(37, 3, 3), 37));
    // Asking for the length before the copy makes the source measure its arc, so there is valid
    // data to carry over.
    const float fLength = oRoad.GetCurves()[0].GetLength();
    TerrainRoadLayer oRoadCopy;
    oRoadCopy.Copy(oRoad);
    // Moves the middle point from (10, 1, 0) to (0, 50, 0), far enough to change the length
    // clearly if the curves were shared.
    oRoad.GetCurves()[0].SetPointAt(1, Vector3(0, 50, 0));
    oRoad.GetIndices()[0] = 77;
    ExpectRoad(oRoadCopy, 37);
    // Asked before GetLength, so that the answer describes what the copy received and not
    // something measured on demand.
    EXPECT_TRUE(oRoadCopy.GetCurves()[0].IsArcLengthValid());
    EXPECT_EQ(fLength, oRoadCopy.GetCurves()[0].GetLength());
    EXPECT_EQ(RoadRecord(37, 3, 3), QelTest::SavedBytes(oRoadCopy));
}

TEST(TerrainLayerTest, CountsBeyondTheRecordEndItWithAnError)
{
    // Each record's count is far more than the bytes after it can hold; the
    // section around the record ends sooner than the file.
    struct Case
    {
        const char* pWhat;
        std::string sRecord;
        std::function<bool(File&)> fLoad;
    };
    // The layers live outside the loop so that the storage they reserved can be checked after all
    // cases have run.
    TerrainMaterialLayer oMaterial;
    TerrainVegetationLayer oVegetation;
    TerrainRoadLayer oRoad;
    const std::string sRoadHead =
        TerrainBytes().Name("R").U8(0).U8(0).Name("").Name("").F32(0).Color(0).Floats({2, 8}).Str();
    // Some counts miss by very little: 30 chunks without masks need 60 bytes and 58 are left, two
    // points need 24 bytes and 20 are left, three indices need 6 bytes and 4 are left. Version 26
    // is used for the second case because it has neither masks nor a name after the list.
    const Case aCases[] = {
        {"material chunks", MaterialRecord(37, [](TerrainBytes& b) { b.U16(0xFFFF).U16(1).U8(0); }),
         [&](File& f) { return oMaterial.Load(f, 37); }},
        {"vegetation chunks without masks",
         VegetationRecord(26, 2, [](TerrainBytes& b) { b.U16(30).Raw(std::string(58, '\0')); }),
         [&](File& f) { return oVegetation.Load(f, 26); }},
        {"road curves", TerrainBytes().Raw(sRoadHead).U16(0xFFFF).U8(3).U16(0).Str(),
         [&](File& f) { return oRoad.Load(f, 37); }},
        {"road points", TerrainBytes().Raw(sRoadHead).U16(1).U8(3).U16(2).Floats({1, 2, 3, 4, 5}).Str(),
         [&](File& f) { return oRoad.Load(f, 37); }},
        {"road indices", TerrainBytes().Raw(sRoadHead).U16(0).U16(3).U16(1).U16(2).Str(),
         [&](File& f) { return oRoad.Load(f, 37); }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pWhat);
        QelTest::LogCapture oLog;
        // The section holds the record; a long tail follows it in the file.
        const std::string sFile = TerrainBytes()
                                      .U32((uint32_t)c.sRecord.size())
                                      .Raw(c.sRecord)
                                      .Raw(std::string(400000, '\0'))
                                      .Str();
        MemoryFile oIn(sFile);
        // Reads the 32-bit length in front of the record and limits reading to that many bytes.
        // The tail of 400000 zeros could hold 65535 chunks or empty curves at 3 bytes each, 196605
        // in all, so a count compared with the end of the file would be accepted.
        oIn.Get().BeginReadSection();
        EXPECT_FALSE(c.fLoad(oIn.Get()));
        EXPECT_EQ(1u, oLog.Count('E'));
        // Wherever Load gave up, ending the section moves the cursor to its end, 4 bytes of length
        // plus the record, so the next section can still be read.
        oIn.Get().EndReadSection();
        EXPECT_EQ(4 + c.sRecord.size(), oIn.GetCursor());
    }
    // A capacity of 0 shows that the count was compared with the bytes left before any room was
    // reserved for it.
    EXPECT_EQ(0u, oMaterial.GetAffectedChunks().GetChunks().GetCapacity()) << "nothing allocated";
    EXPECT_EQ(0u, oVegetation.GetAffectedChunks().GetChunks().GetCapacity());
    EXPECT_EQ(0u, oRoad.GetIndices().GetCapacity());
}

TEST(TerrainLayerTest, AChunkListedTwiceMakesOneEntry)
{
    // Chunk 3 again with a mask of its own, then chunk 5: the repeat is read
    // past, the first mask kept, and the rest of the record still read.
    const std::string sRecord = MaterialRecord(
        37, [](TerrainBytes& b)
        { b.U16(3).U16(3).U8(2).U8(10).U8(20).U8(30).U8(40).U16(3).U8(1).U8(7).U16(5).U8(0); });
    QelTest::LogCapture oLog;
    TerrainMaterialLayer o;
    EXPECT_TRUE(QelTest::LoadWholeRecord(o, sRecord, 37));
    const TerrainAffectedChunks& oChunks = o.GetAffectedChunks();
    ASSERT_EQ(2u, oChunks.GetChunks().GetCount());
    EXPECT_EQ(3u, oChunks.GetChunks()[0]);
    EXPECT_EQ(5u, oChunks.GetChunks()[1]);
    // Lists and masks must stay in step, so the repeat may add to neither.
    EXPECT_EQ(2u, oChunks.GetMasks().GetCount());
    // The first mask of chunk 3 has side 2 and the repeated one side 1, which tells which of them
    // was kept.
    EXPECT_EQ(2, oChunks.GetMask(3)->GetSize());
    // The name comes after the chunks in the record, so it is right only if the repeated mask's
    // single weight was read past as well.
    EXPECT_EQ(String("Cliffs"), o.GetName());
    EXPECT_EQ(1u, oLog.Count('W'));
}
