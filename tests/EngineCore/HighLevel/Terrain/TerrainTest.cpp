// The terrain's grid and queries: neighbours, the grid box and its counts,
// the containing and nearest chunks, heights and normals against the maps'
// bilinear values, border unification, the data address, the projected
// circle, copies, the adds and removals of layers and modifiers, and the
// resources a terrain names.
#include "TerrainTestSupport.h"

#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::TerrainSupport::BuildGrid;
using QelTest::TerrainSupport::Flat;
using QelTest::TerrainSupport::GridSpec;

namespace
{

// Builds small terrains chunk by chunk and compares what the terrain answers with values worked
// out by hand or by a second, plain calculation. Tests that need only a layout give bare boxes to
// AddBoxes, and tests that need heights sample a function through BuildGrid. Chunks lie row by
// row, so column c of row r has index r * nx + c, with columns along x and rows along z. Boxes
// come first, then the grid box or the chunk tree is computed, and only then do queries see the
// layout. Many outputs are preset to odd values, so that a failed query can be shown to leave them
// alone.
class TerrainGridTest : public QelTest::TerrainSupport::TerrainTest
{
protected:
    // Chunks with the given boxes, in order, then the grid box.
    void AddBoxes(const std::vector<Box>& aBoxes)
    {
        for (const Box& b : aBoxes)
        {
            uint32 i = 0;
            // AddChunk hands back the new chunk's index through i. A failed ASSERT here leaves
            // only this helper, not the test that called it, so the test would go on with fewer
            // chunks.
            ASSERT_TRUE(pTerrain->AddChunk(i));
            pTerrain->SetChunkBoundingBoxAt(i, b);
        }
        // The column and row counts come from this step, so it has to follow the last box.
        // Neighbour and containment queries made before it would work on the old counts.
        pTerrain->ComputeBoundingBox();
    }
};

// A square box w wide whose low corner is (x, z), spanning y0 to y1. Cell(10, 0) covers x from 10
// to 20 and z from 0 to 10, so cells placed 10 apart touch without overlapping.
Box Cell(float x, float z, float w = 10.0f, float y0 = 0.0f, float y1 = 5.0f)
{
    return Box(Vector3(x, y0, z), Vector3(x + w, y1, z + w));
}

// A sloped surface with a bend, so that bilinear values differ from both
// the nearest sample and a plane.
float Bumpy(float x, float z)
{
    // The sine bends the surface along x, and the product term makes the slope in z change with x.
    // Swapped axes or a missing weight in the interpolation would therefore show up in the result.
    return 6.0f * std::sin(x / 10.0f) + z / 8.0f + 0.01f * x * z;
}

// The map's own bilinear lookup at the world point, from first principles:
// the chunk by arithmetic on a grid of fWidth-wide chunks from (0, 0).
float MapBilinear(const Terrain& o, float x, float z, uint32 nx, float fWidth)
{
    // The clamp puts the far x edge in the last column: x = 48 with three 16-wide chunks divides
    // to 3 and becomes 2, which leaves u at 1. Rows have no such clamp, so z must stay below the
    // far z edge.
    const uint32 c = std::min((uint32)(x / fWidth), nx - 1);
    const uint32 r = (uint32)(z / fWidth);
    const TerrainGeometryMap& m = o.GetChunkAt(r * nx + c)->GetGeometryMap();
    const float u = (x - (float)c * fWidth) / fWidth, v = (z - (float)r * fWidth) / fWidth;
    // n samples span n - 1 intervals, so 9 samples on a 16-wide chunk stand 2 units apart. The map
    // needs at least 2 samples a side, because n - 2 below is unsigned and would wrap.
    const uint32 n = m.GetSize();
    const float fi = v * (float)(n - 1), fj = u * (float)(n - 1);
    // Stopping at n - 2 keeps the sample at +1 inside the map. At u = 1 with 9 samples, fj is 8,
    // j0 becomes 7 and tj becomes 1, so the last sample gets the full weight.
    const uint32 i0 = std::min((uint32)fi, n - 2), j0 = std::min((uint32)fj, n - 2);
    const float ti = fi - (float)i0, tj = fj - (float)j0;
    // The first index of a map runs along z and the second along x, which is why i comes from v
    // and j from u.
    auto H = [&](uint32 i, uint32 j) { return m.GetHeight((uint8)i, (uint8)j); };
    return (1 - ti) * ((1 - tj) * H(i0, j0) + tj * H(i0, j0 + 1)) +
           ti * ((1 - tj) * H(i0 + 1, j0) + tj * H(i0 + 1, j0 + 1));
}

//------------------------------------------------------------------------------
// Grid
//------------------------------------------------------------------------------
TEST_F(TerrainGridTest, NeighboursFollowTheIndexStepsWithinTheGrid)
{
    std::vector<Box> a;
    // Row by row with x fastest, the order the index steps rely on: four columns and three rows
    // give indices 0 to 11.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) a.push_back(Cell(10.0f * c, 10.0f * r));
    AddBoxes(a);
    ASSERT_EQ(4, pTerrain->GetChunkCountX());
    ASSERT_EQ(3, pTerrain->GetChunkCountZ());

    typedef bool (Terrain::*Query)(uint32, uint32&) const;
    // In this grid N is one step up in x (index + 1) and E one step up in z (index + 4), with S
    // and W their opposites. The diagonals add two steps, so NE of 4 is 4 + 1 + 4 = 9 and SE of 5
    // is 5 - 1 + 4 = 8.
    const Query N = &Terrain::GetChunkNAdjacentChunk, S = &Terrain::GetChunkSAdjacentChunk,
                E = &Terrain::GetChunkEAdjacentChunk, W = &Terrain::GetChunkWAdjacentChunk,
                NE = &Terrain::GetChunkNEAdjacentChunk, SE = &Terrain::GetChunkSEAdjacentChunk,
                NW = &Terrain::GetChunkNWAdjacentChunk, SW = &Terrain::GetChunkSWAdjacentChunk;
    // -1: no neighbour.
    struct Case
    {
        const char* pName;
        Query q;
        uint32 i;
        // The edge cases are chosen so that the plain index step would often land on a chunk that
        // exists. N of 3 would give 4, the first chunk of the next row, so a check against the
        // chunk count alone would wrongly accept it.
        int32 iExpected;
    } aCases[] = {
        {"N of 3 (last column)", N, 3, -1},
        {"E of 3", E, 3, 7},
        {"SW of 4 (first column)", SW, 4, -1},
        {"NE of 4", NE, 4, 9},
        {"N of 0", N, 0, 1},
        {"S of 0", S, 0, -1},
        {"S of 5", S, 5, 4},
        {"W of 3 (first row)", W, 3, -1},
        {"W of 5", W, 5, 1},
        {"E of 8 (last row)", E, 8, -1},
        {"NE of 11", NE, 11, -1},
        {"SE of 5", SE, 5, 8},
        {"SE of 4 (first column)", SE, 4, -1},
        {"NW of 5", NW, 5, 2},
        {"NW of 7 (last column)", NW, 7, -1},
        {"SW of 5", SW, 5, 0},
        {"NW of 2 (first row)", NW, 2, -1},
        {"N past the count", N, 11, -1},
    };
    for (const Case& c : aCases)
    {
        // Larger than any index in the grid, so an answer written by mistake on a failed query
        // can't pass for the untouched value.
        uint32 k = 0xABCD;
        const bool b = (pTerrain->*c.q)(c.i, k);
        EXPECT_EQ(c.iExpected >= 0, b) << c.pName;
        if (c.iExpected >= 0)
        {
            EXPECT_EQ((uint32)c.iExpected, k) << c.pName;
        }
        if (!b)
        {
            EXPECT_EQ(0xABCDu, k) << c.pName << ": the output stays";
        }
    }

    // Without a grid count every query answers false.
    pTerrain->RemoveAllChunks();
    // Removing the chunks is followed by a new grid box, which brings both counts to 0. Index 0 is
    // then asked for, the lowest one a query could accept.
    pTerrain->ComputeBoundingBox();
    uint32 k = 0;
    EXPECT_FALSE(pTerrain->GetChunkNAdjacentChunk(0, k));
    EXPECT_FALSE(pTerrain->GetChunkEAdjacentChunk(0, k));
}

TEST_F(TerrainGridTest, TheGridBoxCountsEdgesBeyondHalfAUnit)
{
    struct Case
    {
        const char* pName;
        std::vector<Box> aBoxes;
        uint16 nx, nz;
        // In the 0.4 case the second box ends at x = 10.4, yet the expected maximum stays 10,
        // since edges that near are taken as one. At 0.6 the edge counts and the maximum becomes
        // 10.6. The y range is the union of the boxes, here -3 to 5.
        Box oBox;
    } aCases[] = {
        {"none", {}, 0, 0, Box(Vector3(0, 0, 0), Vector3(0, 0, 0))},
        {"one", {Cell(0, 0)}, 1, 1, Cell(0, 0)},
        {"edges 0.4 apart are one column",
         {Cell(0, 0), Cell(0.4f, 0, 10.0f, -3, 2)},
         1,
         1,
         Box(Vector3(0, -3, 0), Vector3(10, 5, 10))},
        {"0.6 apart count", {Cell(0, 0), Cell(0.6f, 0)}, 2, 1, Box(Vector3(0, 0, 0), Vector3(10.6f, 5, 10))},
        {"2 x 2 given backwards",
         {Cell(10, 10), Cell(0, 10), Cell(10, 0), Cell(0, 0, 10, -1, 9)},
         2,
         2,
         Box(Vector3(0, -1, 0), Vector3(20, 9, 20))},
        {"a row to the low z side",
         {Cell(0, 0), Cell(0, -10)},
         1,
         2,
         Box(Vector3(0, 0, -10), Vector3(10, 5, 10))},
    };
    for (const Case& c : aCases)
    {
        // The same terrain serves every case, so the chunks of the case before must go first or
        // they would add to the counts.
        pTerrain->RemoveAllChunks();
        AddBoxes(c.aBoxes);
        EXPECT_EQ(c.nx, pTerrain->GetChunkCountX()) << c.pName;
        EXPECT_EQ(c.nz, pTerrain->GetChunkCountZ()) << c.pName;
        for (int a = 0; a < 3; a++)
        {
            EXPECT_FLOAT_EQ(c.oBox.oMin[a], pTerrain->GetBoundingBox().oMin[a]) << c.pName << " axis " << a;
            EXPECT_FLOAT_EQ(c.oBox.oMax[a], pTerrain->GetBoundingBox().oMax[a]) << c.pName << " axis " << a;
        }
    }
}

TEST_F(TerrainGridTest, AChunkHeightRangeMovesTheTerrainBoxOnlyAtItsLimits)
{
    // Two 16-wide chunks side by side with 5 x 5 samples each. The right one is 4 high throughout,
    // so the floor of 2 comes from chunk 0 alone and moves when that chunk does.
    BuildGrid(*pTerrain, {2, 1, 16, 5, 0, 0}, [](float x, float) { return x < 16 ? 2.0f : 4.0f; });
    ASSERT_FLOAT_EQ(2, pTerrain->GetBoundingBox().oMin.y);
    ASSERT_FLOAT_EQ(4, pTerrain->GetBoundingBox().oMax.y);
    TerrainGeometryMap& m = pTerrain->GetChunkAt(0)->GetGeometryMap();

    // Raising the lowest chunk lifts the box floor, and the tree's copy.
    m.Clear(3.0f, Vector3(0, 1, 0));
    // The heights were changed directly in the map. This call carries the new range on to the
    // chunk's box, the terrain's box and the tree's bounds, which the next lines read one by one.
    pTerrain->UpdateChunkBoundingBoxAt(0);
    EXPECT_FLOAT_EQ(3, pTerrain->GetChunkAt(0)->GetBoundingBox().oMin.y);
    EXPECT_FLOAT_EQ(3, pTerrain->GetBoundingBox().oMin.y);
    EXPECT_FLOAT_EQ(3, Tree().GetBoundsMin().y);
    EXPECT_FLOAT_EQ(16, pTerrain->GetChunkAt(0)->GetBoundingBox().oMax.x) << "x and z stay";
    // Going past the top raises it; inside the range nothing moves.
    m.Clear(7.0f, Vector3(0, 1, 0));
    pTerrain->UpdateChunkBoundingBoxAt(0);
    EXPECT_FLOAT_EQ(7, pTerrain->GetBoundingBox().oMax.y);
    // Chunk 0 had set the floor at 3. With all of it now at 7, the lowest height left is chunk 1's
    // 4, so the same call moves the floor as well as the top.
    EXPECT_FLOAT_EQ(4, pTerrain->GetBoundingBox().oMin.y);
}

TEST_F(TerrainGridTest, TheContainingChunkIsFoundByArithmeticAndCheckedByItsBox)
{
    std::vector<Box> a;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) a.push_back(Cell(10.0f * c, 10.0f * r, 10, 0, 5));
    // Chunk 4, in the middle of the second row, ends at y = 2 while the terrain's box still
    // reaches 5. A point at y = 4 there passes the terrain's box and fails only against the
    // chunk's own.
    a[4] = Cell(10, 10, 10, 0, 2);
    AddBoxes(a);
    struct Case
    {
        const char* pName;
        Vector3 p;
        bool bIgnoreHeight;
        // On the max x edge, x = 30 gives column 3 of row 0 and so index 3, whose box spans x from
        // 0 to 10 and z from 10 to 20 and can't hold the point. On the max z edge, z = 20 gives
        // row 2 and index 6, past the last of the six chunks.
        int32 iExpected;
    } aCases[] = {
        {"inside", Vector3(15, 1, 5), false, 1},
        {"min corner", Vector3(0, 0, 0), false, 0},
        {"on the max x edge: the next row's first chunk, which does not hold it", Vector3(30, 1, 5), false,
         -1},
        {"on the max z edge: beyond the last chunk", Vector3(5, 1, 20), false, -1},
        {"above the box", Vector3(15, 6, 5), false, -1},
        {"above the box, height ignored", Vector3(15, 60, 5), true, 1},
        {"within the terrain, above a lower chunk", Vector3(15, 4, 15), false, -1},
        {"the same, height ignored", Vector3(15, 4, 15), true, 4},
        {"outside in x", Vector3(-0.1f, 1, 5), true, -1},
    };
    for (const Case& c : aCases)
    {
        uint32 k = 0xABCD;
        // Ignoring the height drops only the y test: the point at x = -0.1 is still refused with
        // the flag set.
        EXPECT_EQ(c.iExpected >= 0, pTerrain->GetContainingChunk(k, c.p, c.bIgnoreHeight)) << c.pName;
        EXPECT_EQ(c.iExpected >= 0 ? (uint32)c.iExpected : 0xABCDu, k) << c.pName;
    }
}

TEST_F(TerrainGridTest, TheNearestChunkGoesByTheObjectsAndTheFirstOfEqualOnesStays)
{
    uint32 k = 7;
    // With no chunks there is no nearest one, so the query fails before any distance is compared.
    EXPECT_FALSE(pTerrain->GetNearestChunk(k, Vector3()));
    AddBoxes({Cell(0, 0), Cell(10, 0), Cell(20, 0)});
    pTerrain->SetChunkPositionAt(0, Vector3(5, 0, 5));
    pTerrain->SetChunkPositionAt(1, Vector3(15, 0, 5));
    pTerrain->SetChunkPositionAt(2, Vector3(25, 0, 5));
    // The objects stand at x = 5, 15 and 25, so they are 14, 4 and 6 away in x. The 100 in y is
    // the same for all three and doesn't change their order.
    EXPECT_TRUE(pTerrain->GetNearestChunk(k, Vector3(19, 100, 5)));
    EXPECT_EQ(1u, k);
    // x = 20 is 5 away from both chunk 1 and chunk 2. Only a strictly smaller distance may replace
    // the best so far, or the answer would become 2.
    EXPECT_TRUE(pTerrain->GetNearestChunk(k, Vector3(20, 0, 5)));
    EXPECT_EQ(1u, k) << "a tie keeps the earlier chunk";
}

//------------------------------------------------------------------------------
// Heights and normals
//------------------------------------------------------------------------------
TEST_F(TerrainGridTest, HeightsAndNormalsAreTheMapsBilinearValuesInsideTheBox)
{
    const uint32 nx = 3;
    BuildGrid(*pTerrain, {nx, 2, 16, 9, 0, 0}, Bumpy);
    struct Case
    {
        float x, z;
        // The points cover chunk corners, chunk interiors and both sides of the outer edges. Those
        // just outside miss by 0.01, so a tolerance added to the bounds test would show here.
        bool bInside;
    } aCases[] = {
        {0, 0, true},       {0, 31.9f, true},     {47.9f, 0, true},       {3.3f, 7.7f, true},
        {16, 16, true},     {17.1f, 29.5f, true}, {47.99f, 31.99f, true}, {40.25f, 1.5f, true},
        {48, 10, true}, // the max x edge: the last column's far samples
        {-0.01f, 5, false}, {5, -0.01f, false},   {48.01f, 5, false},     {5, 32.01f, false},
    };
    for (const Case& c : aCases)
    {
        float h = -99;
        Vector3 n(9, 9, 9), n2(9, 9, 9);
        float h2 = -99;
        // The three queries must agree on what lies inside, so each has its own outputs and none
        // can lean on a value left by another.
        EXPECT_EQ(c.bInside, pTerrain->GetHeight(c.x, c.z, h)) << c.x << ", " << c.z;
        EXPECT_EQ(c.bInside, pTerrain->GetNormal(c.x, c.z, n)) << c.x << ", " << c.z;
        EXPECT_EQ(c.bInside, pTerrain->GetHeightAndNormal(c.x, c.z, h2, n2)) << c.x << ", " << c.z;
        if (!c.bInside)
        {
            EXPECT_EQ(-99, h) << "untouched";
            EXPECT_EQ(9, n.x) << "untouched";
            continue;
        }
        // The reference does its arithmetic in another order, so a small rounding difference is
        // allowed. The terrain's own two height queries must match exactly, as the next line asks.
        EXPECT_NEAR(MapBilinear(*pTerrain, c.x, c.z, nx, 16), h, 1e-4f) << c.x << ", " << c.z;
        EXPECT_EQ(h, h2);
        // A weighted mean of unit normals that differ is shorter than 1, so the result has to be
        // brought back to unit length after the interpolation.
        EXPECT_NEAR(1.0f, n.GetLength(), 1e-4f);
        EXPECT_GT(n.y, 0.5f) << "up, on a gentle slope";
        EXPECT_EQ(n.x, n2.x);
        EXPECT_EQ(n.z, n2.z);
    }
    // The normal leans against the slope: dh/dx > 0 near x = 0.
    Vector3 n;
    // At (2, 8) the slope along x is 0.6 * cos(0.2) + 0.08, about 0.67. An upward normal there has
    // a clearly negative x, well past the limit of -0.2.
    ASSERT_TRUE(pTerrain->GetNormal(2, 8, n));
    EXPECT_LT(n.x, -0.2f);
}

TEST_F(TerrainGridTest, QueriesAnswerFalseWhereNoChunkOrNoSizeStandsBehindTheBox)
{
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, [](float x, float z) { return x + z; });
    float h = 0;
    // Point (20, 20) is in column 1 of row 1, so chunk 3 answers it. This first success shows that
    // the later failure comes from the removal.
    ASSERT_TRUE(pTerrain->GetHeight(20, 20, h));
    // The last chunk goes; the box and the tree's counts still say 2 x 2.
    pTerrain->RemoveChunkAt(3);
    h = -1;
    EXPECT_FALSE(pTerrain->GetHeight(20, 20, h));
    EXPECT_EQ(-1, h);
    Vector3 n(5, 5, 5);
    EXPECT_FALSE(pTerrain->GetNormal(20, 20, n));
    EXPECT_EQ(5, n.x);
    // Column 1 of row 0 is chunk 1. Its index didn't shift, because the chunk removed was the last
    // one.
    EXPECT_TRUE(pTerrain->GetHeight(20, 10, h)) << "chunk 1 is still there";

    // A box of zero width answers nothing; chunks narrower than one unit
    // (a whole chunk size of 0) answer from their own samples.
    pTerrain->RemoveAllChunks();
    uint32 i = 0;
    ASSERT_TRUE(pTerrain->AddChunk(i));
    // The box has no extent in x or z, and the point asked for lies exactly on it. A bounds test
    // alone would let the point through, so the size itself must be checked before anything is
    // divided by it.
    pTerrain->SetChunkBoundingBoxAt(i, Box(Vector3(4, 0, 0), Vector3(4, 1, 0)));
    pTerrain->RebuildChunkTree();
    EXPECT_FALSE(pTerrain->GetHeight(4, 0, h));
    pTerrain->RemoveAllChunks();
    for (int k = 0; k < 2; k++)
    {
        ASSERT_TRUE(pTerrain->AddChunk(i));
        // A width of 0.6 is enough for the two left edges to count as separate columns, yet it
        // truncates to a whole chunk size of 0. An index found by dividing by that whole size
        // would fail here.
        pTerrain->SetChunkBoundingBoxAt(i, Box(Vector3(0.6f * k, 0, 0), Vector3(0.6f * k + 0.6f, 1, 1)));
        TerrainGeometryMap& m = pTerrain->GetChunkAt(i)->GetGeometryMap();
        // Two samples a side are the fewest that bilinear lookup can use. Each map is flat, 3 for
        // the first chunk and 7 for the second, so the height tells which chunk answered.
        m.SetSize(2);
        for (uint8 a = 0; a < 2; a++)
            for (uint8 b = 0; b < 2; b++) m.SetHeight(a, b, 3.0f + 4.0f * k);
    }
    pTerrain->RebuildChunkTree();
    ASSERT_EQ(0u, Tree().GetChunkSize());
    struct Case
    {
        float x;
        float fHeight;
    };
    // The border is at x = 0.6, so 0.5 and 0.7 test the choice of chunk closely on either side.
    for (const Case& c : {Case{0.1f, 3.0f}, Case{0.5f, 3.0f}, Case{0.7f, 7.0f}, Case{1.1f, 7.0f}})
    {
        h = -1;
        EXPECT_TRUE(pTerrain->GetHeight(c.x, 0.5f, h)) << c.x;
        EXPECT_FLOAT_EQ(c.fHeight, h) << c.x;
        h = -1;
        EXPECT_TRUE(pTerrain->GetHeightAndNormal(c.x, 0.5f, h, n)) << c.x;
        EXPECT_FLOAT_EQ(c.fHeight, h) << c.x;
    }
}

TEST_F(TerrainGridTest, SamplingWithoutInterpolationTakesTheLowerSample)
{
    BuildGrid(*pTerrain, {1, 1, 16, 5, 0, 0}, [](float x, float z) { return x + 100 * z; });
    // Samples every 4 units; the far edge reads the last sample.
    struct Case
    {
        // Indices round down: x = 7.9 falls to sample 1 at 4, and z = 12.5 to sample 3 at 12,
        // which gives 4 + 100 * 12 = 1204. Rounding to the nearest would give 8 for x instead.
        float x, z, h;
    } aCases[] = {{0, 0, 0}, {3.9f, 0, 0}, {4, 0, 4}, {16, 0, 16}, {16, 16, 1616}, {7.9f, 12.5f, 1204}};
    for (const Case& c : aCases)
        EXPECT_FLOAT_EQ(c.h, Tree().GetVertexHeight(c.x, c.z, false)) << c.x << ", " << c.z;
    // The far corner has to stop at sample (4, 4), the last of five. An index of 5 would read
    // outside the map.
    const Vector3 n = Tree().GetVertexNormal(16, 16, false);
    const Vector3 m = pTerrain->GetChunkAt(0)->GetGeometryMap().GetNormal(4, 4);
    EXPECT_EQ(m.x, n.x);
    EXPECT_EQ(m.y, n.y);
}

//------------------------------------------------------------------------------
// Borders
//------------------------------------------------------------------------------
TEST_F(TerrainGridTest, UnifiedNeighboursAgreeAlongEveryEdge)
{
    // Each chunk's own tilt, so that no two edges agree to begin with.
    BuildGrid(*pTerrain, {3, 2, 16, 9, 0, 0}, Flat);
    for (uint32 k = 0; k < 6; k++)
    {
        TerrainGeometryMap& m = pTerrain->GetChunkAt(k)->GetGeometryMap();
        // The offset of 3 per chunk keeps shared edges apart. At row i chunk 0's last column holds
        // 0.5 * i - 2 and chunk 1's first column 3 + 0.5 * i, a gap of 5.
        for (uint32 i = 0; i < 9; i++)
            for (uint32 j = 0; j < 9; j++)
                m.SetHeight((uint8)i, (uint8)j, (float)(k * 3) + 0.5f * i - 0.25f * j);
        m.ComputeNormals(false);
    }
    // In the middle of the edge between chunks 0 and 1, sample (4, 8) holds 0 and its partner (4,
    // 0) holds 5, so both become 2.5. Corner samples can be shared by four chunks and don't follow
    // this simple mean.
    pTerrain->UnifyChunksBorders();
    auto Map = [&](uint32 k) -> const TerrainGeometryMap&
    { return pTerrain->GetChunkAt(k)->GetGeometryMap(); };
    // Compared exactly, not within a tolerance: both sides must store the same value, as even a
    // small difference would leave a crack between the chunks.
    auto ExpectSame = [](const TerrainGeometryMap& a, uint8 ai, uint8 aj, const TerrainGeometryMap& b,
                         uint8 bi, uint8 bj, const char* pWhat)
    {
        EXPECT_EQ(a.GetHeight(ai, aj), b.GetHeight(bi, bj)) << pWhat << " " << (int)ai << "," << (int)aj;
        EXPECT_EQ(a.GetNormal(ai, aj).x, b.GetNormal(bi, bj).x) << pWhat;
        EXPECT_EQ(a.GetNormal(ai, aj).y, b.GetNormal(bi, bj).y) << pWhat;
        EXPECT_EQ(a.GetNormal(ai, aj).z, b.GetNormal(bi, bj).z) << pWhat;
    };
    for (uint32 k = 0; k < 6; k++)
    {
        uint32 o = 0;
        for (uint8 t = 0; t < 9; t++)
        {
            // Looking only towards +x and +z visits each shared edge once. Column 8 meets the
            // neighbour's column 0 along x, and row 8 meets its row 0 along z.
            if (pTerrain->GetChunkNAdjacentChunk(k, o)) ExpectSame(Map(k), t, 8, Map(o), t, 0, "+x edge");
            if (pTerrain->GetChunkEAdjacentChunk(k, o)) ExpectSame(Map(k), 8, t, Map(o), 0, t, "+z edge");
        }
    }
    // Heights on a shared edge are their mean (a sample far from corners).
    EXPECT_FLOAT_EQ(((0 * 3) + 0.5f * 4 - 0.25f * 8 + (1 * 3) + 0.5f * 4) / 2, Map(0).GetHeight(4, 8));
    // Through the terrain's query the two sides meet too.
    float a = 0, b = 0;
    // x = 15.9999 is answered by chunk 0 and x = 16 by chunk 1, so the two heights come from
    // different maps.
    ASSERT_TRUE(pTerrain->GetHeight(15.9999f, 6, a));
    ASSERT_TRUE(pTerrain->GetHeight(16, 6, b));
    EXPECT_NEAR(a, b, 1e-3f);
}

TEST_F(TerrainGridTest, BordersPairOnlyMapsOfTheSameSize)
{
    BuildGrid(*pTerrain, {2, 1, 16, 5, 0, 0}, [](float x, float) { return x <= 16 ? 1.0f : 3.0f; });
    TerrainGeometryMap& m = pTerrain->GetChunkAt(1)->GetGeometryMap();
    // The new size leaves 9 samples on one side of the border and 5 on the other. The map is then
    // filled with 3, so any mixing with chunk 0's 1 would be visible.
    ASSERT_TRUE(m.SetSize(9));
    m.Clear(3.0f, Vector3(0, 1, 0));
    pTerrain->UnifyChunksBorders();
    EXPECT_EQ(1.0f, pTerrain->GetChunkAt(0)->GetGeometryMap().GetHeight(4, 4));
    for (uint8 t = 0; t < 9; t++)
        EXPECT_EQ(3.0f, m.GetHeight(t, 0)) << "a 9-sample edge meets no 5-sample one";
    // An empty map pairs with nothing either.
    ASSERT_TRUE(m.SetSize(0));
    // Called from both sides, so that the empty map is met once as the chunk being unified and
    // once as the neighbour.
    pTerrain->UnifyChunkBorders(1);
    pTerrain->UnifyChunkBorders(0);
    EXPECT_EQ(1.0f, pTerrain->GetChunkAt(0)->GetGeometryMap().GetHeight(4, 4));
}

//------------------------------------------------------------------------------
// Settings, circle, copy
//------------------------------------------------------------------------------
TEST_F(TerrainGridTest, TheDataAddressEndsWithOneSlash)
{
    const char* aCases[][2] = {{"", ""},
                               {"http://127.0.0.1/t/", "http://127.0.0.1/t/"},
                               {"http://127.0.0.1/t", "http://127.0.0.1/t/"},
                               {"/", "/"},
                               {"a", "a/"}};
    for (auto& c : aCases)
    {
        // A missing slash is added when the address is set, so "a" reads back as "a/", while an
        // address that already ends in one comes back unchanged.
        pTerrain->SetDatasURL(String(c[0]));
        EXPECT_STREQ(c[1], pTerrain->GetDatasURL().GetBuffer()) << c[0];
    }
}

TEST_F(TerrainGridTest, CirclePointsLieOnTheTerrainOrAtTheCentreHeight)
{
    BuildGrid(*pTerrain, {2, 2, 16, 9, 0, 0}, [](float x, float z) { return 0.5f * x + 0.25f * z; });
    Array<Vector3> a;
    // A point already in the array shows that the search appends: the circle's points start at
    // index 1, and a refused call leaves the count at 1.
    a.Add(Vector3(1, 2, 3));
    EXPECT_FALSE(pTerrain->SearchActiveNodeProjectedCirclePoints(Vector3(16, 50, 16), 4, 2, a));
    EXPECT_EQ(1u, a.GetCount()) << "nothing appended for fewer than 3";
    // Half the circle leaves the terrain: those points keep the centre's y.
    ASSERT_TRUE(pTerrain->SearchActiveNodeProjectedCirclePoints(Vector3(30, 50, 16), 4, 4, a));
    ASSERT_EQ(5u, a.GetCount());
    // The points start on the +x side and turn towards +z in quarter steps. The terrain ends at x
    // = 32, so only the point at x = 34 keeps the centre's 50. The others take the surface heights
    // 20, 17 and 18.
    const float aX[] = {34, 30, 26, 30}, aZ[] = {16, 20, 16, 12};
    const float aY[] = {50, 0.5f * 30 + 0.25f * 20, 0.5f * 26 + 0.25f * 16, 0.5f * 30 + 0.25f * 12};
    for (uint32 k = 0; k < 4; k++)
    {
        EXPECT_NEAR(aX[k], a[k + 1].x, 1e-4f) << k;
        EXPECT_NEAR(aZ[k], a[k + 1].z, 1e-4f) << k;
        EXPECT_NEAR(aY[k], a[k + 1].y, 1e-3f) << k;
    }
}

TEST_F(TerrainGridTest, ACopyOwnsItsChunksLayersModifiersAndTree)
{
    // The grid starts at x = 100, so a copy that left its chunks at the origin would fail the
    // position checks and the height query at x = 120.
    BuildGrid(*pTerrain, {2, 2, 16, 5, 100, 0}, [](float x, float z) { return x - z; });
    pTerrain->SetFlags(0x123);
    pTerrain->SetChunkSize(8);
    pTerrain->SetChunkTextureSize(512);
    pTerrain->SetTextureFilteringMode(3);
    pTerrain->SetNodeScreenSizeThreshold(0.25f);
    pTerrain->SetDatasURL(String("http://127.0.0.1/x"));
    pTerrain->SetMaterialDiffuse(GFXColor(0x11223344u));
    pTerrain->SetChunkAlbedoMapNameAt(2, String("Albedo2"));
    uint32 k = 0;
    ASSERT_TRUE(pTerrain->AddMaterialLayer(k));
    pTerrain->GetMaterialLayerAt(k)->SetAlbedoMapName(String("Rock"));
    ASSERT_TRUE(pTerrain->AddVegetationLayer(k));
    ASSERT_TRUE(pTerrain->AddRoadLayer(k));
    ASSERT_TRUE(pTerrain->AddGeometryModifier(k));
    Terrain::GeometryModifier& g = *pTerrain->GetGeometryModifierAt(k);
    g.iType = 2;
    g.fAmount = 3;
    g.aParameters[7] = 9;
    ASSERT_TRUE(g.oAffectedChunks.Add(3));
    TerrainHeightMap* pMap = nullptr;
    ASSERT_TRUE(TerrainHeightMap::Create(&pMap));
    pTerrain->SetGeometryModifierResourceAt(k, 1, pMap);
    // Counted after the modifier has taken the map, so this number includes the creator's
    // reference and the source modifier's. The later checks are relative to it.
    const int32 iReferences = pMap->GetRefCount();

    Scene* pOther = Scenes().GetScene(String("TerrainCopy"));
    ASSERT_TRUE(pOther->CreateTerrain());
    Terrain& c = *pOther->GetTerrain();
    // Differs from the source's 0.25, so the check after the copy can tell a kept value from a
    // copied one.
    c.SetNodeScreenSizeThreshold(0.75f);
    c.Copy(*pScene->GetTerrain());

    // Grid, flags and sizes come; the filtering mode, threshold and address
    // stay the copy's own.
    EXPECT_EQ(0x123u, c.GetFlags());
    EXPECT_EQ(8, c.GetChunkSize());
    EXPECT_EQ(512, c.GetChunkTextureSize());
    EXPECT_EQ(1, c.GetTextureFilteringMode());
    EXPECT_EQ(0.75f, c.GetNodeScreenSizeThreshold());
    EXPECT_TRUE(c.GetDatasURL().IsEmpty());
    EXPECT_EQ(0x11223344u, c.GetMaterialDiffuse().iRGBA);
    EXPECT_EQ(2, c.GetChunkCountX());
    EXPECT_EQ(4u, c.GetChunkCount());
    EXPECT_EQ(1u, c.GetMaterialLayerCount());
    EXPECT_STREQ("Rock", c.GetMaterialLayerAt(0)->GetAlbedoMapName().GetBuffer());
    EXPECT_EQ(1u, c.GetVegetationLayerCount());
    EXPECT_EQ(1u, c.GetRoadLayerCount());
    ASSERT_EQ(1u, c.GetGeometryModifierCount());
    const Terrain::GeometryModifier& h = *c.GetGeometryModifierAt(0);
    EXPECT_EQ(2, h.iType);
    EXPECT_EQ(3, h.fAmount);
    EXPECT_EQ(9, h.aParameters[7]);
    // The map is shared, not duplicated: the copy's modifier points to the same one and holds one
    // more reference to it.
    EXPECT_EQ(pMap, h.aResources[1]);
    EXPECT_EQ(iReferences + 1, pMap->GetRefCount());
    EXPECT_TRUE(h.oAffectedChunks.Contains(3));

    // Chunks with objects of their own at the same places, the same maps,
    // and a tree over them.
    for (uint32 i = 0; i < 4; i++)
    {
        EXPECT_NE(pTerrain->GetChunkAt(i)->GetObject(), c.GetChunkAt(i)->GetObject());
        const Vector3 a =
            pTerrain->GetChunkAt(i)->GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        const Vector3 b =
            c.GetChunkAt(i)->GetObject()->GetTransform().GetTranslation(Transform::kSpaceGlobal);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.z, b.z);
    }
    EXPECT_STREQ("Albedo2", c.GetChunkAt(2)->GetAlbedoTextureName().GetBuffer());
    // The loop below uses one index for both trees, so it must stop here if the counts differ.
    ASSERT_EQ(Tree().GetNodeCount(), c.GetChunkTree().GetNodeCount());
    for (uint32 i = 0; i < c.GetChunkTree().GetNodeCount(); i++)
    {
        const TerrainChunkTree::Node& a = *c.GetChunkTree().GetNodeAt(i);
        EXPECT_EQ(Tree().GetNodeAt(i)->iChunkIndex, a.iChunkIndex);
        // A leaf points to the object of its chunk, which has to be the copy's chunk, or the
        // copy's tree would depend on the source terrain. Inner nodes have objects of their own,
        // different in each tree.
        if (a.IsLeaf())
            EXPECT_EQ(c.GetChunkAt((uint32)a.iChunkIndex)->GetObject(), a.pObject) << "the copy's own chunk";
        else
            EXPECT_NE(Tree().GetNodeAt(i)->pObject, a.pObject);
    }
    float fa = 0, fb = 0;
    ASSERT_TRUE(pTerrain->GetHeight(120, 7, fa));
    ASSERT_TRUE(c.GetHeight(120, 7, fb));
    EXPECT_EQ(fa, fb);

    // Releasing the scene takes the copied terrain with it, and with that the one reference its
    // modifier had added.
    pOther->Release();
    EXPECT_EQ(iReferences, pMap->GetRefCount()) << "the copy's modifier let go";
    pTerrain->RemoveGeometryModifierAt(0);
    EXPECT_EQ(iReferences - 1, pMap->GetRefCount());
    // Gives back the reference from Create, which the test held throughout so that the count could
    // still be read after both modifiers were gone.
    pMap->Release();
}

TEST_F(TerrainGridTest, RemovingALayerMovesTheLaterLayersKeysDown)
{
    BuildGrid(*pTerrain, {2, 1, 16, 5, 0, 0}, Flat);
    uint32 k = 0;
    for (int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(pTerrain->AddMaterialLayer(k));
        ASSERT_TRUE(pTerrain->AddVegetationLayer(k));
    }
    // Chunk 0 under layers 0 and 2; chunk 1 under layer 1 and 2.
    const uint32 aChunkLayers[][2] = {{0, 0}, {0, 2}, {1, 1}, {1, 2}};
    for (auto& a : aChunkLayers)
    {
        TerrainChunk& c = *pTerrain->GetChunkAt(a[0]);
        // The link is kept on both sides: the chunk's table is keyed by layer index, and the
        // layer's set lists the chunk. Both are filled here so that the removal starts from a
        // consistent state.
        c.GetMaterialTable().Add(a[1], TerrainChunk::MaterialInfos());
        pTerrain->GetMaterialLayerAt(a[1])->GetAffectedChunks().Add(a[0]);
        c.GetVegetationTable().AddEmpty(a[1]);
        pTerrain->GetVegetationLayerAt(a[1])->GetAffectedChunks().Add(a[0]);
    }
    ASSERT_TRUE(pTerrain->AddChunkVegetationAnchor(1, 2, Vector3(1, 2, 3), Vector3(1, 0, 0), Vector3(0, 1, 0),
                                                   Vector3(0, 0, 1), 0.5f, GFXColor(0xFFFFFFFFu)));

    // Chunk 0 goes from keys 0 and 2 to the single key 1, and chunk 1 from 1 and 2 to 0 and 1.
    pTerrain->RemoveMaterialLayerAt(0);
    pTerrain->RemoveVegetationLayerAt(0);
    EXPECT_EQ(2u, pTerrain->GetMaterialLayerCount());
    const TerrainChunk& c0 = *pTerrain->GetChunkAt(0);
    const TerrainChunk& c1 = *pTerrain->GetChunkAt(1);
    EXPECT_EQ(1u, c0.GetMaterialTable().GetCount());
    EXPECT_TRUE(c0.GetMaterialTable().Contains(1)) << "layer 2 is layer 1 now";
    EXPECT_TRUE(c1.GetMaterialTable().Contains(0));
    EXPECT_TRUE(c1.GetMaterialTable().Contains(1));
    EXPECT_EQ(2u, c1.GetVegetationTable().GetCount());
    // Key 1 was layer 2 before the removal, the entry that received the anchor. The layer now at
    // key 0 never had one, so finding the anchor here shows that contents moved along with keys.
    const TerrainChunk::VegetationInfos* p = c1.GetVegetationTable().Get(1);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1u, p->aAnchors.GetCount()) << "the entry moves with its anchors";
    EXPECT_EQ(3.0f, p->aAnchors[0].vPosition.z);

    pTerrain->RemoveAllMaterialLayers();
    pTerrain->RemoveAllVegetationLayers();
    EXPECT_EQ(0u, c1.GetMaterialTable().GetCount());
    EXPECT_EQ(0u, c1.GetVegetationTable().GetCount());
}

TEST_F(TerrainGridTest, ResourceSearchesNameNodeTexturesModifiersAndMaterials)
{
    BuildGrid(*pTerrain, {2, 2, 16, 5, 0, 0}, Flat);
    pTerrain->SetChunkAlbedoMapNameAt(1, String("A1"));
    pTerrain->SetChunkLightMapNameAt(3, String("L3"));
    // The leaves take the chunks' names when the tree is built.
    pTerrain->RebuildChunkTree();
    uint32 k = 0;
    ASSERT_TRUE(pTerrain->AddMaterialLayer(k));
    pTerrain->GetMaterialLayerAt(k)->SetNormalMapName(String("RockN"));
    ASSERT_TRUE(pTerrain->AddGeometryModifier(k));
    TerrainHeightMap* pMap = nullptr;
    ASSERT_TRUE(TerrainHeightMap::Create(&pMap));
    pMap->SetName(String("Bumps"));
    pTerrain->SetGeometryModifierResourceAt(k, 0, pMap);
    // The modifier holds its own reference, so the map outlives this release and can still be
    // named by the search.
    pMap->Release();

    // Turns each result into "type:name" and keeps the order found, so the comparisons check the
    // order of the search as well as its contents.
    auto Names = [&](Resource::Type e, bool bOnlyModified, bool bSkip)
    {
        Array<ResourceRef> a;
        pTerrain->SearchReferencedResources(e, a, bOnlyModified, bSkip);
        std::vector<std::string> v;
        for (uint32 i = 0; i < a.GetCount(); i++)
            v.push_back(std::to_string((int)a[i].eType) + ":" + a[i].sName.GetBuffer());
        return v;
    };
    // Leaves are the tree's non-root nodes: their names, then the
    // modifier's map, then the material's names.
    EXPECT_EQ((std::vector<std::string>{"1:A1", "1:L3", "23:Bumps", "1:RockN"}),
              Names(Resource::kTypeAll, false, false));
    // RockN is a texture too, yet it is missing here: with the last argument true, the material
    // layers' names are left out.
    EXPECT_EQ((std::vector<std::string>{"1:A1", "1:L3"}), Names(Resource::kTypeTexture, false, true));
    EXPECT_EQ((std::vector<std::string>{"23:Bumps"}), Names(Resource::kTypeHeightMap, false, false));
    EXPECT_TRUE(Names(Resource::kTypeAll, true, false).empty()) << "nothing modified";
    // The flag drops only the names taken from the tree's nodes. The modifier's map and the
    // material's texture are still reported.
    pTerrain->SetFlags(Terrain::kFlagSkipNodeTextures);
    EXPECT_EQ((std::vector<std::string>{"23:Bumps", "1:RockN"}), Names(Resource::kTypeAll, false, false));
}

} // namespace
