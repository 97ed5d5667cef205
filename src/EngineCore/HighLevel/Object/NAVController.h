//------------------------------------------------------------------------------
// An object's navigation controller (object flag 0x100): moves the object
// along paths over the navigation nodes of its scene, at a speed that
// accelerates up to a limit, a height offset above the nodes.
//
// The controller stands on a current node and walks towards a target node of
// the same cluster along a path the scene's navigation manager finds. Each
// frame it claims the next node of the path (marks it in use), waits in
// front of a node another navigator holds (up to a time-out, after which the
// path is searched again), and places the object on a Catmull-Rom curve
// through the nodes in x and z with a straight line in y. It holds at most
// two nodes: the current one and the one it is heading for.
//
// Node indices name the nodes of the owner's scene: each is checked against
// the manager's node count before a node is read or written, and the
// controller lets go of its nodes before its object leaves a scene.
//
// Its section of the object record is always empty: nothing of the
// controller is stored.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Torvane
{
namespace EngineCore
{

class File;
class Object;

class NAVController
{
public:
    static constexpr uint32 kNoNode = 0xFFFFFFFF;

    NAVController();
    ~NAVController();

    // Set by the object that creates the controller.
    void SetOwner(Object* p) { pOwner = p; }
    Object* GetOwner() const { return pOwner; }

    //--------------------------------------------------------------------------
    // Nodes
    //--------------------------------------------------------------------------
    // Puts the object on the node (none for an index outside the mesh) and
    // stops it: the nodes held so far are let go, the new one is held and
    // its cluster becomes the controller's. Nothing without a scene.
    void SetCurrentNode(uint32 iNode);
    // The node nearest to the object's translation in its parent's space.
    void SetNearestCurrentNode();
    // A target of the current node's cluster; another node (or an index
    // outside the mesh) leaves no target. Stops the object and forgets the
    // path. True when the target is the requested node.
    bool SetTargetNode(uint32 iNode);

    uint32 GetCurrentNode() const { return iCurrentNode; }
    uint32 GetTargetNode() const { return iTargetNode; }
    uint32 GetNextNode() const { return iNextNode; }
    uint32 GetPreviousNode() const { return iPreviousNode; }
    uint32 GetCluster() const { return iCluster; }
    // The nodes still to reach, the next one last and the target first.
    const Array<uint32>& GetPath() const { return aPath; }

    //--------------------------------------------------------------------------
    // Settings and motion
    //--------------------------------------------------------------------------
    float GetSpeed() const { return fSpeed; }
    float GetAcceleration() const { return fAcceleration; }
    void SetAcceleration(float f) { fAcceleration = f; }
    float GetSpeedLimit() const { return fSpeedLimit; }
    void SetSpeedLimit(float f) { fSpeedLimit = f; }
    float GetMaxWaitTime() const { return fMaxWaitTime; }
    void SetMaxWaitTime(float f) { fMaxWaitTime = f; }
    float GetWaitTime() const { return fWaitTime; }
    float GetYOffset() const { return fYOffset; }
    // Moves an object in a scene by the change of the offset.
    void SetYOffset(float f);
    float GetPathMaxLength() const { return fPathMaxLength; }
    void SetPathMaxLength(float f);
    // Cuts the path after the last node within the length limit (counted
    // from the next node) and makes that node the target.
    void LimitCurrentPathLength();
    float GetSegmentProgress() const { return fSegmentProgress; }
    // The direction of the last step scaled by the speed.
    const Vector3& GetVelocity() const { return oVelocity; }
    // From the object to the target node after the last step.
    float GetTargetDistance() const { return fTargetDistance; }

    //--------------------------------------------------------------------------
    // Frame
    //--------------------------------------------------------------------------
    // A step for frame times above 1e-6. True.
    bool RunOneFrame(float fFrameTime);
    void RunOneFramePathFinding(float fFrameTime);
    // Where the object stands at the current progress on the way from the
    // current node to the node: the current node itself, or the curve
    // through the previous, current, given and following nodes. (0, 0, 0)
    // for a node outside the mesh.
    Vector3 ComputeNextPosition(uint32 iNode);

    // Lets go of the nodes held in the object's scene and forgets every node
    // index, for an object about to leave its scene.
    void OnObjectSceneWillChange();
    // Lets go of the nodes held, then back to no node, no target and the
    // default settings; the segment progress, the target distance, the
    // height offset and the cluster stay. True.
    bool Reinit();

    // The empty section.
    bool Load(File& oFile);
    bool Save(File& oFile);

private:
    NAVController(const NAVController&) = delete;
    NAVController& operator=(const NAVController&) = delete;

    // The object copies the node and motion settings of another object's
    // controller as they are.
    friend class Object;

    typedef SceneNavigationManager::Node Node;

    // The manager of the owner's scene; null outside a scene.
    SceneNavigationManager* GetManager() const;
    // The node of the owner's scene, null for none or an index past the
    // manager's nodes.
    Node* GetNode(uint32 iNode) const;
    void SetNodeInUse(uint32 iNode, bool bInUse);
    // Clears the in-use bits of the current and next nodes.
    void ReleaseHeldNodes();
    // Lets go of the nodes held and forgets every node index and the path.
    void ForgetNodes();
    // The length between two nodes, 0 when either is missing.
    float Distance(uint32 a, uint32 b) const;
    // True when the current node and every path entry name nodes of the
    // mesh.
    bool IsPathOnMesh() const;
    // Takes the last path entry as the next node when it differs from it;
    // false when that node is held by another navigator (the controller
    // waits then). An empty path claims nothing.
    bool ClaimNextNode(float fFrameTime);
    // Places the object at the global position.
    void PlaceOwner(const Vector3& v);

    Object* pOwner;
    uint32 iReserved;
    // The remaining nodes in reverse order: the last is the next to reach.
    Array<uint32> aPath;
    float fSpeed;
    float fSegmentProgress;
    uint32 iPreviousNode;
    uint32 iCurrentNode;
    uint32 iNextNode;
    uint32 iTargetNode;
    float fAcceleration;
    float fSpeedLimit;
    Vector3 oVelocity;
    float fTargetDistance;
    float fYOffset;
    float fPathMaxLength;
    uint32 iCluster;
    float fMaxWaitTime;
    float fWaitTime;
};

} // namespace EngineCore
} // namespace Torvane
