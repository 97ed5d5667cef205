//------------------------------------------------------------------------------
// One drawable piece of a mesh: a primitive type, a vertex buffer, an
// optional index buffer, tangent-space buffer and levels of detail, the map
// from the vertices' joint indices to skeleton joints, a bounding box and an
// optional triangle culling tree. Also the geometry tools used when meshes
// are built or edited: index building and welding, de-indexing, normals,
// tangent space, box-projected texture coordinates. Main thread only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class GFXCullingTree;
class GFXIndexBuffer;
class GFXSkeleton;
class GFXVertexBuffer;

// A vertex or corner index with its distance from the subset's box minimum:
// the sorted list finds coincident vertices by bisection.
struct GFXMeshSubsetIndexDist
{
    uint32 iIndex;
    float fDistance;
};
int GFXMeshSubsetIndexDistArray_SortFunc(const void* a, const void* b);
// Calls the function for every pair of the sorted list whose distance lies
// strictly within the tolerance of the distance.
template <typename F>
void GFXMeshSubsetIndexDistArray_Find(const Array<GFXMeshSubsetIndexDist>& a, float fDistance, float fTolerance,
                                      F&& fn);

class GFXMeshSubset
{
public:
    enum PrimitiveType : uint32
    {
        kPrimitiveTriangleList = 0,
        kPrimitiveTriangleStrip = 1,
        kPrimitiveTriangleFan = 2,
        kPrimitiveLineList = 3,
        kPrimitiveLineStrip = 4,
    };

    enum Flag : uint32
    {
        kFlagIndexBuffer = 0x01,
        kFlagLOD = 0x02,
        kFlagJointMap = 0x04,
        kFlagTangentSpace = 0x10,
        kFlagNoNullAreaPolygons = 0x20,
        kFlagCullingTree = 0x40,
    };

    struct GFXLODInfo
    {
        GFXIndexBuffer* pIndexBuffer;
        float fThreshold;
    };

    // An edge that level-of-detail generation may collapse: the first vertex
    // disappears into the second.
    struct GFXLODEdge
    {
        uint32 iVertex;
        uint32 iIntoVertex;
    };

    struct GFXJointInfo
    {
        uint32 iKey;
        uint8 iSkeletonIndex;
    };

    // Joint indices are bytes: the map holds at most this many entries.
    static const uint32 kMaxJoints = 255;

    GFXMeshSubset();
    ~GFXMeshSubset();

    uint32 GetFlags() const { return iFlags; }
    uint32 GetPrimitiveType() const { return ePrimitiveType; }
    void SetPrimitiveType(uint32 eType) { ePrimitiveType = eType; }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    void SetBoundingBox(const Box& o) { oBoundingBox = o; }
    GFXVertexBuffer* GetVB() const { return pVertexBuffer; }
    GFXIndexBuffer* GetIB() const { return pIndexBuffer; }
    GFXVertexBuffer* GetTangentSpaceVB() const { return pTangentBuffer; }
    GFXCullingTree* GetCullingTree() const { return pCullingTree; }
    uint32 GetLODCount() const { return aLODs.GetCount(); }
    const GFXLODInfo& GetLOD(uint32 i) const { return aLODs[i]; }
    uint32 GetInfluencingJointCount() const { return aJoints.GetCount(); }
    const GFXJointInfo& GetInfluencingJoint(uint32 i) const { return aJoints[i]; }

    // Each checks again whether the indices name existing vertices.
    void SetVB(GFXVertexBuffer* p);
    void SetIB(GFXIndexBuffer* p);
    // Whether every index of the index buffer and of its levels names a
    // vertex of the vertex buffer; remembered for CanBeDrawn. Whoever writes
    // indices or changes the vertex count in place calls it afterwards.
    bool CheckIndexRange();
    // False for a subset whose indices name vertices it lacks: drawn, it
    // would read past its vertices. The first refusal is logged.
    bool CanBeDrawn() const
    {
        if (!bIndicesOutOfRange) return true;
        WarnNotDrawn();
        return false;
    }
    GFXIndexBuffer* ChooseIB(float fDetail) const;
    bool AddLOD(GFXIndexBuffer* p, float fThreshold);
    void RemoveLOD(uint32 iPosition);
    void RemoveAllLOD();
    // Adds one level made by edge collapse from the full index buffer, keeping
    // about the given fraction of the triangles; levels are made in decreasing
    // threshold order. Answers the number of collapsible edges left (0 also
    // when no level could be made).
    uint32 GenerateLOD(float fThreshold, float fKeptFraction);
    // Edges shared by two triangles, each once, oriented so that a vertex on
    // the border (an edge of one triangle only) is the one kept; edges between
    // two border vertices are left out. The border list is kept ascending.
    bool FindCollapsableEdgeList(Array<GFXLODEdge>& aEdges, Array<uint32>& aBorder);
    // Collapses the best-scored edge in the working index list (the vertex
    // buffer locked by the caller) and lists the starts of the triangles it
    // made degenerate before removing them.
    bool CollapseEdge(Array<GFXLODEdge>& aEdges, const Array<uint32>& aBorder, Array<uint32>& aIndices,
                      const GFXVertexBuffer* pVB, Array<uint32>& aRemoved);

    bool BuildIB();
    bool OptimizeIB();
    bool RemoveIB();
    bool ComputeBoundingBox();
    bool ComputeNormals();
    bool ComputeAverageNormals(Array<Vector3>& aNormals);
    bool ComputeAverageNormals();
    bool AverageNormals();
    bool SmoothNormals(float fAngle);
    bool BuildTangentSpace();
    void RemoveTangentSpace();
    bool ComputeTexCoordsCubic(float fScale);
    bool ComputeTexCoordsPlanar(float) { return true; }
    bool ComputeTexCoordsSpherical(float) { return true; }
    bool ComputeTexCoordsCylindrical(float) { return true; }
    static Vector3 CalculateTangentSpaceVector(const Vector3& pK, const Vector3& pL, const Vector3& pM, float uK,
                                               float vK, float uL, float vL, float uM, float vM);

    bool AddInfluencingJoint(uint32 iKey);
    bool AddInfluencingJoint(const String& sName);
    void RemoveAllInfluencingJoints();
    void RemoveUnusedInfluencingJoints();
    // Entries whose key the skeleton lacks keep the index they had.
    void ComputeInfluencingJointsIndices(const GFXSkeleton* pSkeleton);

    bool BuildCullingTree(uint32 iMaxDepth);
    void RemoveCullingTree();
    bool CheckNullAreaPolygons();

    bool Copy(const GFXMeshSubset* pOther);
    uint32 ComputeDeviceMemoryUsed() const;
    uint32 ComputeSystemMemoryUsed() const { return 0; }

    // Whether every buffer can be read for Save (one that holds elements
    // has its data).
    bool IsSavable() const;
    bool Save(File& oFile);
    // False only when a record does not match the bytes that carry it (the
    // rest of the file could then not be read in step).
    bool Load(File& oFile, uint8 iVersion);

private:
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    void SetTangentSpaceVB(GFXVertexBuffer* p);
    bool IsTriangleList() const { return ePrimitiveType == kPrimitiveTriangleList; }
    // Re-indexes a subset that a tool de-indexed.
    void Reindex();
    void WarnNotDrawn() const;

    uint32 iFlags;
    uint32 ePrimitiveType;
    Box oBoundingBox;
    GFXIndexBuffer* pIndexBuffer;
    GFXVertexBuffer* pVertexBuffer;
    GFXVertexBuffer* pTangentBuffer;
    Array<GFXLODInfo> aLODs;
    Array<GFXJointInfo> aJoints;
    GFXCullingTree* pCullingTree;
    bool bIndicesOutOfRange;
    mutable bool bNotDrawnWarned;
};

template <typename F>
void GFXMeshSubsetIndexDistArray_Find(const Array<GFXMeshSubsetIndexDist>& a, float fDistance, float fTolerance,
                                      F&& fn)
{
    // Bisection: the first pair not below distance - tolerance.
    uint32 iLow = 0, iHigh = a.GetCount();
    const float fFrom = fDistance - fTolerance;
    while (iLow < iHigh)
    {
        const uint32 iMid = (iLow + iHigh) / 2;
        if (a[iMid].fDistance <= fFrom)
            iLow = iMid + 1;
        else
            iHigh = iMid;
    }
    for (uint32 i = iLow; i < a.GetCount() && a[i].fDistance < fDistance + fTolerance; i++) fn(a[i].iIndex);
}

} // namespace EngineCore
} // namespace Torvane
