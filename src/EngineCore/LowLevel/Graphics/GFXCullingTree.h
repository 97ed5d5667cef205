//------------------------------------------------------------------------------
// Triangles of one mesh subset sorted into a binary tree of axis-aligned
// boxes, so that each frame the triangles a frustum can see are copied into a
// dynamic index buffer by whole runs. A triangle lives in the deepest node
// whose box holds its three corners. Triangle lists with 16-bit indices only.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Torvane
{
namespace EngineCore
{

class Frustum;
class GFXIndexBuffer;
class GFXVertexBuffer;
class Matrix44;

class GFXCullingTree
{
public:
    struct Node
    {
        float fSplitValue;
        // 1 x, 2 y, 3 z; 0 in leaves.
        uint8 iSplitAxis;
        // Upper side of the split; -1 when none.
        int32 iFirstChild;
        // Lower side of the split; -1 when none.
        int32 iSecondChild;
        int32 iParent;
        uint32 iFirstIndex;
        uint32 iIndexCount;
        Box oBox;
    };

    // Ranges of this many indices or fewer become leaves.
    static const uint32 kLeafIndexCount = 48;
    // Vertex indices are stored in 16 bits.
    static const uint32 kMaxVertexCount = 65535;

    bool Build(GFXVertexBuffer* pVertices, GFXIndexBuffer* pIndices, uint32 iMaxDepth);
    // Fills the target's used part with the triangles of the nodes that meet
    // the frustum, taken into the subset's space by the transform if given.
    bool UpdateIB(GFXIndexBuffer* pTarget, const Frustum& oFrustum, const Matrix44* pTransform = nullptr) const;
    void Clear();
    bool ComputeRootNodeBoundingBox(GFXVertexBuffer* pVertices, GFXIndexBuffer* pIndices, Box& oBox) const;

    uint32 GetNodeCount() const { return aNodes.GetCount(); }
    const Node& GetNode(uint32 i) const { return aNodes[i]; }
    uint32 GetIndexCount() const { return aIndices.GetCount(); }
    uint16 GetIndex(uint32 i) const { return aIndices[i]; }

private:
    uint8 FindBestSplitAxis(const Node& oNode) const;
    void BuildRecursive(uint32 iNode, uint32 iDepth, const GFXVertexBuffer* pVertices, uint16* pWork, uint32 iCount,
                        Array<uint16>& aUpper, Array<uint16>& aLower);
    void UpdateIBRecursive(uint32 iNode, uint16* pTarget, uint32 iCapacity, uint32& iUsed,
                           const Frustum& oFrustum) const;

    Array<Node> aNodes;
    Array<uint16> aIndices;
};

} // namespace EngineCore
} // namespace Torvane
