//------------------------------------------------------------------------------
// Terrain: lifecycle, settings, copy, chunks, the grid box and border
// unification. The queries are in TerrainQueries.cpp, the layer and
// modifier operations in TerrainEditing.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// In world units, for x and z only. ComputeBoundingBox takes a chunk edge that passes the box by
// no more than this as the same edge, so rounding in the chunk boxes adds no extra column or row.
const float kGridTolerance = 0.5f;

// One sample pair of a shared edge: both take the mean height and normal.
void PairSamples(TerrainGeometryMap& a, uint8 ai, uint8 aj, TerrainGeometryMap& b, uint8 bi, uint8 bj)
{
    // Copies that agree already stay: the mean of two packed normals,
    // renormalised and packed again, would lose a step at every save.
    const Vector3 na = a.GetNormal(ai, aj), nb = b.GetNormal(bi, bj);
    if (!(na == nb))
    {
        const Vector3 n = (na + nb).GetNormalized();
        a.SetNormal(ai, aj, n);
        b.SetNormal(bi, bj, n);
    }
    // Heights need no such test: the mean of two equal heights is that same height, so a second
    // visit to the pair changes nothing.
    const float h = (a.GetHeight(ai, aj) + b.GetHeight(bi, bj)) * 0.5f;
    a.SetHeight(ai, aj, h);
    b.SetHeight(bi, bj, h);
}
} // namespace

//------------------------------------------------------------------------------
// Lifecycle and settings
//------------------------------------------------------------------------------
Terrain::Terrain()
    : cMaterialEmissive(0x000000FFu), cMaterialAmbient(0x404040FFu), cMaterialDiffuse(0x808080FFu),
      cMaterialSpecular(0x000000FFu), oBoundingBox(Vector3(0, 0, 0), Vector3(0, 0, 0)), iChunkCountX(0),
      iChunkCountZ(0), iChunkSize(32), iTextureFilteringMode(1), iChunkTextureSize(1024), iFlags(0),
      fNodeScreenSizeThreshold(0.5f), pScene(nullptr)
{
    // The body runs once every member is constructed, so the tree gets a pointer to a complete
    // terrain.
    oChunkTree.SetTerrain(this);
}

Terrain::~Terrain()
{
    // The particle thread may be asking for heights right now.
    FlushParticleUpdater();
    pScene = nullptr;
    // Chunks go before the layers: removing a layer renumbers the layer keys in the chunks'
    // tables, and with no chunks left there is nothing to renumber.
    RemoveAllChunks();
    RemoveAllMaterialLayers();
    RemoveAllVegetationLayers();
    RemoveAllGeometryModifiers();
    sDatasURL.Empty();
}

// Static, and usable at any time: without a kernel or a particle updater there is no thread to
// wait for and the call does nothing.
void Terrain::FlushParticleUpdater()
{
    Kernel* pKernel = Kernel::GetInstance();
    if (GFXParticleSystemUpdater* p = pKernel ? pKernel->GetParticleSystemUpdater() : nullptr) p->Flush();
}

// The value is held twice, here for the getter and in the tree. Writing the member alone would
// leave the two apart.
void Terrain::SetNodeScreenSizeThreshold(float f)
{
    fNodeScreenSizeThreshold = f;
    oChunkTree.SetScreenSizeThreshold(f);
}

void Terrain::SetDatasURL(const String& sURL)
{
    sDatasURL = sURL;
    const uint32 n = sDatasURL.GetCharCount();
    // File names can then be appended directly: "data/land" becomes "data/land/" and "data/land/"
    // stays. An empty address stays empty, which also keeps the index n - 1 in range.
    if (n > 0 && sDatasURL.GetBuffer()[n - 1] != '/') sDatasURL += '/';
}

void Terrain::Copy(const Terrain& oSource)
{
    // Copying onto itself would empty the source's lists before they are read.
    if (&oSource == this) return;
    FlushParticleUpdater();
    // The old chunks go first, so the layer removals below find no chunk tables to renumber. The
    // new chunks are added only once all the layers are in place.
    RemoveAllChunks();
    oBoundingBox = oSource.oBoundingBox;
    iChunkSize = oSource.iChunkSize;
    iFlags = oSource.iFlags;
    iChunkCountX = oSource.iChunkCountX;
    iChunkCountZ = oSource.iChunkCountZ;
    iChunkTextureSize = oSource.iChunkTextureSize;

    RemoveAllGeometryModifiers();
    for (uint32 i = 0; i < oSource.aGeometryModifiers.GetCount(); i++)
    {
        uint32 k = 0;
        // A list that cannot grow ends its own loop only: the copy then holds the leading
        // modifiers, and the steps after it still run. The layer and chunk loops below do the
        // same.
        if (!AddGeometryModifier(k)) break;
        const GeometryModifier& s = oSource.aGeometryModifiers[i];
        GeometryModifier& o = aGeometryModifiers[k];
        o.iType = s.iType;
        o.iOperatorType = s.iOperatorType;
        o.iOption = s.iOption;
        o.fAmount = s.fAmount;
        o.fSoftness = s.fSoftness;
        o.fHeightMin = s.fHeightMin;
        o.fHeightMax = s.fHeightMax;
        o.fDotMin = s.fDotMin;
        o.fDotMax = s.fDotMax;
        for (uint32 p = 0; p < 8; p++) o.aParameters[p] = s.aParameters[p];
        // Through the setter and not by assigning the pointer: each modifier owns one reference
        // per resource, which its removal gives back. A plain copy would release the source's
        // reference.
        for (uint8 r = 0; r < 2; r++) SetGeometryModifierResourceAt(k, r, s.aResources[r]);
        // Affected chunks are listed by index. They stay valid because the chunks are appended
        // below in the source's order.
        o.oAffectedChunks.Copy(s.oAffectedChunks);
    }

    RemoveAllMaterialLayers();
    cMaterialEmissive = oSource.cMaterialEmissive;
    cMaterialAmbient = oSource.cMaterialAmbient;
    cMaterialDiffuse = oSource.cMaterialDiffuse;
    cMaterialSpecular = oSource.cMaterialSpecular;
    for (uint32 i = 0; i < oSource.aMaterialLayers.GetCount(); i++)
    {
        uint32 k = 0;
        if (!AddMaterialLayer(k)) break;
        aMaterialLayers[k].Copy(oSource.aMaterialLayers[i]);
    }
    RemoveAllVegetationLayers();
    for (uint32 i = 0; i < oSource.aVegetationLayers.GetCount(); i++)
    {
        uint32 k = 0;
        if (!AddVegetationLayer(k)) break;
        aVegetationLayers[k].Copy(oSource.aVegetationLayers[i]);
    }
    RemoveAllRoadLayers();
    for (uint32 i = 0; i < oSource.aRoadLayers.GetCount(); i++)
    {
        uint32 k = 0;
        if (!AddRoadLayer(k)) break;
        aRoadLayers[k].Copy(oSource.aRoadLayers[i]);
    }

    for (uint32 i = 0; i < oSource.aChunks.GetCount(); i++)
    {
        uint32 k = 0;
        if (!AddChunk(k)) break;
        aChunks[k].Copy(oSource.aChunks[i]);
    }

    oChunkTree.SetTerrain(this);
    oChunkTree.Copy(oSource.oChunkTree);

    for (uint32 i = 0; i < aChunks.GetCount(); i++)
    {
        // The box comes before the flags: setting a flag to true makes the tree refresh at once,
        // and by then the chunk's height range has been taken from its copied map.
        UpdateChunkBoundingBoxAt(i);
        SetChunkGeometryModifiedFlagAt(i, true);
        SetChunkAlbedoMapModifiedFlagAt(i, true);
        SetChunkNormalMapModifiedFlagAt(i, true);
        SetChunkLightMapModifiedFlagAt(i, true);
    }
    // The setters above have already asked once per flag and chunk. For a copy without chunks this
    // is the only request.
    AskTreeToUpdateModificationFlags();
}

// The tree refreshes the nodes of modified chunks and clears their bits.
void Terrain::AskTreeToUpdateModificationFlags()
{
    oChunkTree.UpdateModificationFlags();
}

//------------------------------------------------------------------------------
// Chunks
//------------------------------------------------------------------------------
bool Terrain::AddChunk(uint32& iIndex)
{
    iIndex = 0xFFFFFFFF;
    // Growing the list may move the chunks the particle thread reads.
    FlushParticleUpdater();
    const int32 i = aChunks.AddEmpty(1, true);
    if (i < 0) return false;
    // The reference is taken after the list has grown, since growing may move the elements.
    TerrainChunk& o = aChunks[(uint32)i];
    // A starting box 32 units wide, until the caller sets the real one with SetChunkBoundingBoxAt.
    o.SetBoundingBox(Box(Vector3(-16.0f, -16.0f, -16.0f), Vector3(16.0f, 16.0f, 16.0f)));
    // Without a factory the chunk is still added, but with no object. This is why
    // SetChunkPositionAt tests the object as well as the chunk.
    if (ObjectFactory* pFactory = Object::GetFactory())
        o.SetObject(pFactory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0));
    iIndex = (uint32)i;
    return true;
}

// The neighbour steps work on indices, so removing a chunk from the middle shifts every later one
// to another place in the grid. RebuildChunkTree brings the box, the counts and the tree up to
// date afterwards.
void Terrain::RemoveChunkAt(uint32 i)
{
    if (i >= aChunks.GetCount()) return;
    FlushParticleUpdater();
    aChunks.RemoveAt(i);
}

// Chunks are taken from the end, so none of those left has to move down. An empty list returns
// before the flush, as nothing the particle thread reads would change.
void Terrain::RemoveAllChunks()
{
    if (aChunks.IsEmpty()) return;
    FlushParticleUpdater();
    while (!aChunks.IsEmpty()) aChunks.RemoveLast();
    aChunks.RemoveAll();
}

void Terrain::SetChunkPositionAt(uint32 i, const Vector3& v)
{
    TerrainChunk* p = GetChunkAt(i);
    if (p && p->GetObject()) p->GetObject()->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
}

// Only the chunk's own box changes. After a series of these calls RebuildChunkTree derives the
// terrain box and the grid counts and builds the tree from them.
void Terrain::SetChunkBoundingBoxAt(uint32 i, const Box& o)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->SetBoundingBox(o);
}

void Terrain::SetChunkMeshAt(uint32 i, GFXMesh* pMesh)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->SetMesh(pMesh);
}

void Terrain::SetChunkAlbedoMapNameAt(uint32 i, const String& s)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->SetAlbedoTextureName(s);
}

void Terrain::SetChunkNormalMapNameAt(uint32 i, const String& s)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->SetNormalTextureName(s);
}

void Terrain::SetChunkLightMapNameAt(uint32 i, const String& s)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->SetLightTextureName(s);
}

// Only setting the flag asks the tree for a refresh; clearing it just stores the value. The other
// three flag setters follow the same rule.
void Terrain::SetChunkGeometryModifiedFlagAt(uint32 i, bool b)
{
    TerrainChunk* p = GetChunkAt(i);
    if (!p) return;
    p->SetGeometryModified(b);
    if (b) AskTreeToUpdateModificationFlags();
}

void Terrain::SetChunkAlbedoMapModifiedFlagAt(uint32 i, bool b)
{
    TerrainChunk* p = GetChunkAt(i);
    if (!p) return;
    p->SetAlbedoMapModified(b);
    if (b) AskTreeToUpdateModificationFlags();
    // This part runs for both values of b: clearing the flag drops the preloaded file too.
    Kernel* pKernel = Kernel::GetInstance();
    FileManager* pFiles = pKernel ? pKernel->GetFileManager() : nullptr;
    // Under the path it was preloaded from: the bare name is no key.
    if (pFiles && !p->GetAlbedoTextureName().IsEmpty())
        pFiles->RemovePreloadedFile(oChunkTree.GetPackedNodeTexturePath(p->GetAlbedoTextureName()));
}

void Terrain::SetChunkNormalMapModifiedFlagAt(uint32 i, bool b)
{
    TerrainChunk* p = GetChunkAt(i);
    if (!p) return;
    p->SetNormalMapModified(b);
    if (b) AskTreeToUpdateModificationFlags();
}

void Terrain::SetChunkLightMapModifiedFlagAt(uint32 i, bool b)
{
    TerrainChunk* p = GetChunkAt(i);
    if (!p) return;
    p->SetLightMapModified(b);
    if (b) AskTreeToUpdateModificationFlags();
}

bool Terrain::AddChunkVegetationAnchor(uint32 i, uint32 iLayer, const Vector3& vPosition,
                                       const Vector3& vXAxis, const Vector3& vYAxis, const Vector3& vZAxis,
                                       float fScale, const GFXColor& cColor)
{
    TerrainChunk* p = GetChunkAt(i);
    return p && p->AddVegetationAnchor(iLayer, vPosition, vXAxis, vYAxis, vZAxis, fScale, cColor);
}

void Terrain::ClearChunkVegetationAnchorList(uint32 i, uint32 iLayer)
{
    if (TerrainChunk* p = GetChunkAt(i)) p->ClearVegetationAnchorList(iLayer);
}

//------------------------------------------------------------------------------
// Grid
//------------------------------------------------------------------------------
void Terrain::ComputeBoundingBox()
{
    FlushParticleUpdater();
    // A zero column count also switches off the grid code: StepNeighbour then answers false for
    // every index and UnifyChunksBorders finds no rows.
    if (aChunks.IsEmpty())
    {
        iChunkCountX = iChunkCountZ = 0;
        oBoundingBox = Box(Vector3(0, 0, 0), Vector3(0, 0, 0));
        return;
    }
    Box b = aChunks[0].GetBoundingBox();
    uint16 nx = 1, nz = 1;
    for (uint32 i = 1; i < aChunks.GetCount(); i++)
    {
        const Box& c = aChunks[i].GetBoundingBox();
        // Each edge beyond the box counts one column, however far it lies, so the chunks must
        // bring in the columns one by one, as index order does. With chunks 32 wide from x = -16,
        // the first row ends at 16, 48 and 80 and gives nx = 3; the next row ends at the same
        // places and adds none. An edge at 80.3 is neither counted nor added to the box.
        if (c.oMax.x - b.oMax.x > kGridTolerance)
        {
            b.oMax.x = c.oMax.x;
            nx++;
        }
        if (b.oMin.x - c.oMin.x > kGridTolerance)
        {
            b.oMin.x = c.oMin.x;
            nx++;
        }
        // Heights count nothing, so they need no tolerance. The limits are exact copies of chunk
        // values, which the equality tests in UpdateChunkBoundingBoxAt depend on.
        if (c.oMax.y > b.oMax.y) b.oMax.y = c.oMax.y;
        if (c.oMin.y < b.oMin.y) b.oMin.y = c.oMin.y;
        if (c.oMax.z - b.oMax.z > kGridTolerance)
        {
            b.oMax.z = c.oMax.z;
            nz++;
        }
        if (b.oMin.z - c.oMin.z > kGridTolerance)
        {
            b.oMin.z = c.oMin.z;
            nz++;
        }
    }
    oBoundingBox = b;
    iChunkCountX = nx;
    iChunkCountZ = nz;
}

void Terrain::UpdateChunkBoundingBoxAt(uint32 i)
{
    TerrainChunk* p = GetChunkAt(i);
    if (!p) return;
    const TerrainGeometryMap& oMap = p->GetGeometryMap();
    Box b = p->GetBoundingBox();
    const float fOldMin = b.oMin.y, fOldMax = b.oMax.y;
    b.oMin.y = oMap.ComputeMinHeight();
    b.oMax.y = oMap.ComputeMaxHeight();
    p->SetBoundingBox(b);
    const float fMin = oBoundingBox.oMin.y, fMax = oBoundingBox.oMax.y;
    // A chunk that held a limit and shrinks forces a full pass, because only the other chunks can
    // tell the new limit. With a terrain top of 50 held by this chunk, a drop to 40 may leave
    // another chunk's 45 as the top. A chunk going from 10..30 to 12..35 inside 0..50 needs no
    // pass.
    if (b.oMin.y < fMin || (fOldMin == fMin && b.oMin.y > fMin) || b.oMax.y > fMax ||
        (fOldMax == fMax && b.oMax.y < fMax))
    {
        ComputeBoundingBox();
        oChunkTree.SetBounds(oBoundingBox);
    }
}

void Terrain::RebuildChunkTree()
{
    // The box and the counts must be current before the tree is built from this terrain.
    ComputeBoundingBox();
    oChunkTree.Build(this);
}

void Terrain::UnifyChunkBorders(uint32 i)
{
    TerrainChunk* pChunk = GetChunkAt(i);
    if (!pChunk) return;
    TerrainGeometryMap& oMap = pChunk->GetGeometryMap();
    const uint32 n = oMap.GetSize();
    // An empty map has no border, and n - 1 would wrap round to a last index of 255.
    if (n == 0) return;
    FlushParticleUpdater();
    // A neighbour's map of another size has no matching samples.
    typedef bool (Terrain::*Query)(uint32, uint32&) const;
    // Null stands for a neighbour that is absent or differs in size; the loop below then skips
    // that side.
    auto Neighbour = [&](Query q) -> TerrainGeometryMap*
    {
        uint32 k = 0;
        TerrainChunk* p = (this->*q)(i, k) ? GetChunkAt(k) : nullptr;
        return p && p->GetGeometryMap().GetSize() == n ? &p->GetGeometryMap() : nullptr;
    };
    TerrainGeometryMap* pN = Neighbour(&Terrain::GetChunkNAdjacentChunk);
    TerrainGeometryMap* pS = Neighbour(&Terrain::GetChunkSAdjacentChunk);
    TerrainGeometryMap* pE = Neighbour(&Terrain::GetChunkEAdjacentChunk);
    TerrainGeometryMap* pW = Neighbour(&Terrain::GetChunkWAdjacentChunk);
    const uint8 iLast = (uint8)(n - 1);
    for (uint32 a = 0; a < n; a++)
    {
        for (uint32 b = 0; b < n; b++)
        {
            const uint8 ia = (uint8)a, ib = (uint8)b;
            // The first sample index runs along z, the second along x. With n = 33, sample (5, 32)
            // meets (5, 0) of the N chunk. A corner is paired once per side: own height 10 with N
            // at 20 gives 15 in both, then E at 30 gives 22.5 here and in E, while N keeps 15.
            if (pN && b == iLast) PairSamples(oMap, ia, ib, *pN, ia, 0);
            if (pS && b == 0) PairSamples(oMap, ia, ib, *pS, ia, iLast);
            if (pE && a == iLast) PairSamples(oMap, ia, ib, *pE, 0, ib);
            if (pW && a == 0) PairSamples(oMap, ia, ib, *pW, iLast, ib);
        }
    }
}

void Terrain::UnifyChunksBorders()
{
    for (uint32 i = 0; i < aChunks.GetCount(); i++) UnifyChunkBorders(i);
    // A corner inside the grid belongs to up to four chunks: the pairs above
    // meet it several times over and leave its copies apart, and where one
    // of the four chunks is missing every save would move them again. The
    // copies the size of the first take their mean.
    // Rows as the neighbour steps count them: by index, over every chunk
    // held, whatever the grid counts say.
    const uint32 nx = iChunkCountX;
    // Rounded up, so that an incomplete last row counts: 10 chunks in columns of 4 give 13 / 4 = 3
    // rows.
    const uint32 iRows = nx ? (aChunks.GetCount() + nx - 1) / nx : 0;
    // Rows and columns start at 1 because a corner on the outer rim has at most two chunks, which
    // their pair has already matched.
    for (uint32 r = 1; r < iRows; r++)
    {
        for (uint32 c = 1; c < nx; c++)
        {
            // The chunks round the corner, from (c - 1, r - 1) on, and the
            // corner in each map: +x +z, +z, +x, the origin.
            const uint32 aChunk[4] = {(r - 1) * nx + c - 1, (r - 1) * nx + c, r * nx + c - 1, r * nx + c};
            // First the z side, then the x side, in the order of the sample indices. For r = 1, c
            // = 1 and nx = 4 the chunks are 0, 1, 4 and 5, and chunk 1 meets the corner at its
            // last z and first x sample.
            const bool aLast[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
            TerrainGeometryMap* aMaps[4] = {nullptr, nullptr, nullptr, nullptr};
            uint8 aAt[4][2];
            uint32 n = 0, iCopies = 0;
            for (uint32 k = 0; k < 4; k++)
            {
                TerrainGeometryMap* p =
                    aChunk[k] < aChunks.GetCount() ? &aChunks[aChunk[k]].GetGeometryMap() : nullptr;
                // n stays 0 until the first usable map sets the size; later maps of another size
                // are left out of the mean and are not written.
                if (!p || p->GetSize() == 0 || (n && p->GetSize() != n)) continue;
                n = p->GetSize();
                aMaps[k] = p;
                aAt[k][0] = aLast[k][0] ? (uint8)(n - 1) : 0;
                aAt[k][1] = aLast[k][1] ? (uint8)(n - 1) : 0;
                iCopies++;
            }
            // A single copy has nothing to agree with.
            if (iCopies < 2) continue;
            float h = 0.0f;
            Vector3 v(0.0f, 0.0f, 0.0f);
            for (uint32 k = 0; k < 4; k++)
            {
                if (!aMaps[k]) continue;
                h += aMaps[k]->GetHeight(aAt[k][0], aAt[k][1]);
                v += aMaps[k]->GetNormal(aAt[k][0], aAt[k][1]);
            }
            // The sum needs no division by the number of copies, as normalising removes the
            // length.
            v.Normalize();
            // Normals that agree already stay, as for the pairs.
            bool bSameNormals = true;
            const TerrainGeometryMap* pFirst = nullptr;
            Vector3 vFirst;
            for (uint32 k = 0; k < 4; k++)
            {
                if (!aMaps[k]) continue;
                const Vector3 vNormal = aMaps[k]->GetNormal(aAt[k][0], aAt[k][1]);
                if (!pFirst)
                {
                    pFirst = aMaps[k];
                    vFirst = vNormal;
                }
                else
                    bSameNormals = bSameNormals && vNormal == vFirst;
            }
            for (uint32 k = 0; k < 4; k++)
            {
                if (!aMaps[k]) continue;
                // All heights were summed before the first write, so each copy gets the same mean
                // whatever the order.
                aMaps[k]->SetHeight(aAt[k][0], aAt[k][1], h / (float)iCopies);
                if (!bSameNormals) aMaps[k]->SetNormal(aAt[k][0], aAt[k][1], v);
            }
        }
    }
}

// The column tests stop a step from wrapping into another row. With nx = 4, chunk 3 ends its row
// and has no N neighbour, though chunk 4 exists; chunk 4 starts a row and has no S neighbour. On
// false iOut is left as it was.
bool Terrain::StepNeighbour(uint32 i, int32 iStep, bool bNeedsNotLastColumn, bool bNeedsNotFirstColumn,
                            uint32& iOut) const
{
    const uint32 nx = iChunkCountX;
    if (nx == 0) return false;
    if (bNeedsNotLastColumn && (i + 1) % nx == 0) return false;
    if (bNeedsNotFirstColumn && i % nx == 0) return false;
    // Signed 64-bit, so that a step below index 0 comes out negative instead of wrapping to a
    // large index.
    const int64 k = (int64)i + iStep;
    if (k < 0 || k >= (int64)aChunks.GetCount()) return false;
    iOut = (uint32)k;
    return true;
}

bool Terrain::GetChunkNAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, 1, true, false, iOut);
}

bool Terrain::GetChunkSAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, -1, false, true, iOut);
}

// A whole row along z keeps the column, so no column test is needed; the range check alone stops
// at the first and last rows. The same holds for W.
bool Terrain::GetChunkEAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, (int32)iChunkCountX, false, false, iOut);
}

bool Terrain::GetChunkWAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, -(int32)iChunkCountX, false, false, iOut);
}

// A diagonal needs the column test of its x part only. With nx = 4, chunk 5 has NE 10, SE 8, NW 2
// and SW 0.
bool Terrain::GetChunkNEAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, (int32)iChunkCountX + 1, true, false, iOut);
}

bool Terrain::GetChunkSEAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, (int32)iChunkCountX - 1, false, true, iOut);
}

bool Terrain::GetChunkNWAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, -(int32)iChunkCountX + 1, true, false, iOut);
}

bool Terrain::GetChunkSWAdjacentChunk(uint32 i, uint32& iOut) const
{
    return StepNeighbour(i, -(int32)iChunkCountX - 1, false, true, iOut);
}

} // namespace EngineCore
} // namespace Torvane
