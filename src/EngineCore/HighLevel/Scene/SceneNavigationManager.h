//------------------------------------------------------------------------------
// The navigation mesh of a scene: nodes on a horizontal grid of spacing
// `precision` laid on the upper surfaces of shapes, each linked to at most
// eight grid neighbours, with a lookup table of x columns and a table of
// connected clusters; and the queries that place objects on it and find
// paths over it.
//
//   building (editor)   Add, Remove, RemoveSelection, SetPrecision, Remesh
//   remesh steps        BuildConnectedNodes, BuildLookupTable,
//                       BuildClusterTable, CheckIntegrity
//   file section        Load, Save
//   queries             FindNearestNode..., FindNearestPoint,
//                       FindRandomNode..., GetNodeNormalVector,
//                       EnableNodesInBox, FindPath
//
// After a remesh (or a load) the nodes are sorted by x column, then by z,
// then from the highest down; every connection is -1 or a valid index.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class Box;
class File;
class Object;
class Ray3;
class Scene;

class SceneNavigationManager
{
public:
    static constexpr uint32 kNoNode = 0xFFFFFFFF;
    static constexpr uint8 kMemoryCategory = 16;
    // The section version written.
    static constexpr uint8 kVersion = 6;

    enum NodeFlags : uint16
    {
        // One of the four straight neighbours is missing.
        kFlagBorder = 0x0001,
        // An object stands on the node.
        kFlagOccupied = 0x0100,
        kFlagDisabled = 0x0200,
    };

    // Connection slots by grid offset (Δx, Δz), p the precision: the first
    // four straight, the last four diagonal.
    enum Slot
    {
        kSlotBack = 0,       // (0, -p)
        kSlotFront = 1,      // (0, +p)
        kSlotRight = 2,      // (+p, 0)
        kSlotLeft = 3,       // (-p, 0)
        kSlotRightBack = 4,  // (+p, -p)
        kSlotRightFront = 5, // (+p, +p)
        kSlotLeftBack = 6,   // (-p, -p)
        kSlotLeftFront = 7,  // (-p, +p)
        kSlotCount = 8
    };

    struct Node
    {
        uint16 iFlags;
        // Bit 0: selected in the editor.
        uint8 iSelectionMark;
        // Open or closed mark of the path search.
        uint8 iSearchMark;
        uint32 iCluster;
        // Scratch of the path search, set before use; the slot is the
        // node's place in the open list while it is there.
        float fF, fG, fH;
        uint32 iParent;
        uint32 iOpenSlot;
        Vector3 oPosition;
        uint32 aConnections[kSlotCount];
    };

    struct NodeLookupInfo
    {
        float x;
        uint32 iFirstNode;
        uint32 iNodeCount;
    };

    typedef Array<uint32, kMemoryCategory> NodeClusterInfo;

    SceneNavigationManager();
    ~SceneNavigationManager();

    void SetScene(Scene* p) { pScene = p; }
    Scene* GetScene() const { return pScene; }

    //--------------------------------------------------------------------------
    // The mesh
    //--------------------------------------------------------------------------
    float GetPrecision() const { return fPrecision; }
    // A precision other than the current one empties the mesh. A precision
    // that is not a positive number is refused (false).
    bool SetPrecision(float p);
    // Empties the nodes, the lookup and cluster tables and the open list and
    // resets the search marks.
    void Clear();
    // The other manager's nodes, tables and precision.
    void Copy(const SceneNavigationManager& oOther);

    uint32 GetNodeCount() const { return aNodes.GetCount(); }
    Node& GetNodeAt(uint32 i) { return aNodes[i]; }
    const Node& GetNodeAt(uint32 i) const { return aNodes[i]; }
    // The neighbour in a slot; null for none or a slot past 7.
    const Node* GetNodeConnectedNode(const Node& oNode, uint32 iSlot) const;
    uint32 GetLookupInfoCount() const { return aLookup.GetCount(); }
    const NodeLookupInfo& GetLookupInfoAt(uint32 i) const { return aLookup[i]; }
    uint32 GetClusterCount() const { return aClusters.GetCount(); }
    const NodeClusterInfo& GetClusterAt(uint32 i) const { return aClusters[i]; }

    //--------------------------------------------------------------------------
    // Building (editor work; each ends with a remesh)
    //--------------------------------------------------------------------------
    // Lays nodes on the top of each shape of the list by vertical rays; false
    // when the list holds no shape.
    bool Add(Object* pObject);
    bool Add(const Array<Object*>& aObjects);
    // Cuts the nodes lying under the shape; false for an object without one.
    bool Remove(Object* pObject);
    // Cuts the nodes selected in the editor.
    bool RemoveSelection();
    // Sorts, cleans, connects, flags the borders, builds the tables and
    // checks the connections, logging each step. True.
    bool Remesh();

    bool BuildConnectedNodes();
    bool BuildLookupTable();
    bool BuildClusterTable();
    // True when every node has all eight connections valid; with repair, a
    // connection past the nodes becomes -1 and the node's border flag is
    // computed again.
    bool CheckIntegrity(bool bRepair);

    bool BuildLODs() { return true; }
    // Not supported: false.
    bool LaunchRay(const Ray3&) { return false; }

    uint32 ComputeSystemMemoryUsed() const;

    //--------------------------------------------------------------------------
    // File section (its content; the scene frames it)
    //--------------------------------------------------------------------------
    // A section that does not hold what it announces leaves the mesh empty
    // and logs why; what it names is checked against its own nodes.
    bool Load(File& oFile);
    bool Save(File& oFile) const;

    //--------------------------------------------------------------------------
    // Queries (node indices, kNoNode for none)
    //--------------------------------------------------------------------------
    uint32 FindNearestNodeUsingLookupTable(const Vector3& v) const;
    uint32 FindNearestNodeUsingBruteForce(const Vector3& v) const;
    uint32 FindNearestNode(const Vector3& v) const;
    uint32 FindNearestNodeInCluster(const Vector3& v, uint32 iCluster) const;
    bool FindNearestPoint(const Vector3& v, Vector3& oOut) const;
    uint32 FindRandomNode() const;
    uint32 FindRandomNodeInCluster(uint32 iCluster) const;
    Vector3 GetNodeNormalVector(uint32 iNode) const;
    void EnableNodesInBox(const Box& oBox, bool bEnable);
    // An A* search; the path is appended goal first, start last.
    bool FindPath(uint32 iStart, uint32 iGoal, Array<uint32>& aOut);

    uint8 GetOpenMark() const { return iOpenMark; }
    uint8 GetClosedMark() const { return iClosedMark; }

private:
    SceneNavigationManager(const SceneNavigationManager&) = delete;
    SceneNavigationManager& operator=(const SceneNavigationManager&) = delete;

    // Nodes under the shape's vertical rays for one object; false when the
    // grid cannot be walked.
    bool AddNodesOnShape(Object* pObject);
    void SortNodes();
    void CleanNodes();
    void FlagBorderNodes();
    bool HasEmptyStraightSlot(const Node& o) const;
    // Keeps the nodes for which the test is false, in order.
    template <typename RemoveTest>
    void RemoveNodesWhere(RemoveTest fRemove);
    bool IsLookupTableSound() const;
    bool IsClusterTableSound() const;
    void EmptyAll();

    // Open list of the path search: a binary heap on f with its top in slot 0.
    void OpenListRemoveTop();
    void OpenListMoveUp(uint32 iSlot, bool bEqualMovesUp);
    void OpenListSwap(uint32 a, uint32 b);

    Scene* pScene;
    Array<Node, kMemoryCategory> aNodes;
    Array<NodeLookupInfo, kMemoryCategory> aLookup;
    Array<NodeClusterInfo, kMemoryCategory> aClusters;
    float fPrecision;
    // Tolerance of the sort and the connections: a quarter of the precision
    // when the last remesh began.
    float fTolerance;
    // A node and its f, kept beside it so that the heap's comparisons stay
    // in the list.
    struct OpenEntry
    {
        float fF;
        uint32 iNode;
    };
    Array<OpenEntry, kMemoryCategory> aOpenList;
    uint8 iOpenMark;
    uint8 iClosedMark;
};

} // namespace EngineCore
} // namespace Torvane
