//------------------------------------------------------------------------------
// Navigation controller: placing on nodes, targets and paths, the walk along
// the path with its node claims and waits, and re-initialisation.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/NAVController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cfloat>
#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Below this frame time a frame changes nothing; below this length a segment
// has no length.
constexpr float kMinFrameTime = 1e-6f;
constexpr float kMinSegmentLength = 1e-6f;
} // namespace

// With no owner yet GetManager returns null, so a controller without an object in a scene holds
// and changes no node. The five node and cluster fields start at kNoNode, which reads as "none"
// throughout.
NAVController::NAVController()
    : pOwner(nullptr), iReserved(0), fSpeed(0.0f), fSegmentProgress(0.0f), iPreviousNode(kNoNode),
      iCurrentNode(kNoNode), iNextNode(kNoNode), iTargetNode(kNoNode), fAcceleration(1.0f), fSpeedLimit(10.0f),
      oVelocity(0.0f, 0.0f, 0.0f), fTargetDistance(0.0f), fYOffset(0.0f), fPathMaxLength(FLT_MAX),
      iCluster(kNoNode), fMaxWaitTime(1.0f), fWaitTime(0.0f)
{
}

NAVController::~NAVController()
{
    // The held nodes are given back through the owner's scene, so the owner must still be usable
    // here. Object's destructor keeps to this by destroying the controller while its own members
    // still exist.
    Reinit();
    aPath.RemoveAll(true);
}

//------------------------------------------------------------------------------
// Nodes of the owner's scene
//------------------------------------------------------------------------------
SceneNavigationManager* NAVController::GetManager() const
{
    Scene* pScene = pOwner ? pOwner->GetScene() : nullptr;
    return pScene ? pScene->GetNavigationManager() : nullptr;
}

NAVController::Node* NAVController::GetNode(uint32 iNode) const
{
    SceneNavigationManager* pManager = GetManager();
    // kNoNode is the largest uint32, so this one comparison also turns away "no node"; callers can
    // pass an index field without testing it first.
    if (!pManager || iNode >= pManager->GetNodeCount()) return nullptr;
    return &pManager->GetNodeAt(iNode);
}

void NAVController::SetNodeInUse(uint32 iNode, bool bInUse)
{
    Node* p = GetNode(iNode);
    if (!p) return;
    if (bInUse)
        p->iFlags |= SceneNavigationManager::kFlagOccupied;
    else
        p->iFlags &= (uint16)~SceneNavigationManager::kFlagOccupied;
}

void NAVController::ReleaseHeldNodes()
{
    // The previous node was let go when the object left it; another
    // navigator may hold it by now.
    SetNodeInUse(iCurrentNode, false);
    SetNodeInUse(iNextNode, false);
}

float NAVController::Distance(uint32 a, uint32 b) const
{
    const Node* pA = GetNode(a);
    const Node* pB = GetNode(b);
    return pA && pB ? pA->oPosition.DistTo(pB->oPosition) : 0.0f;
}

bool NAVController::IsPathOnMesh() const
{
    if (!GetNode(iCurrentNode)) return false;
    for (uint32 i = 0; i < aPath.GetCount(); i++)
        if (!GetNode(aPath[i])) return false;
    return true;
}

void NAVController::PlaceOwner(const Vector3& v)
{
    pOwner->GetTransform().SetTranslation(v, Transform::kSpaceGlobal);
}

void NAVController::SetCurrentNode(uint32 iNode)
{
    // Asking for the node the object already stands on changes nothing: path, target and speed go
    // on as they were.
    if (iNode == iCurrentNode || !GetManager()) return;
    const Node* pNode = GetNode(iNode);
    if (!pNode) iNode = kNoNode;

    // Release before claim: when the new node is the one the object was heading for, the other
    // order would clear the mark just set on it.
    ReleaseHeldNodes();
    SetNodeInUse(iNode, true);

    iCurrentNode = iNode;
    fSpeed = 0.0f;
    fSegmentProgress = 0.0f;
    oVelocity = Vector3(0.0f, 0.0f, 0.0f);
    fTargetDistance = 0.0f;
    iTargetNode = kNoNode;
    iNextNode = kNoNode;
    iCluster = kNoNode;
    iPreviousNode = kNoNode;
    aPath.RemoveAll(false);

    // pNode is still null for an index outside the mesh; the object then stays where it is, with
    // no node and no cluster.
    if (pNode)
    {
        PlaceOwner(pNode->oPosition);
        pOwner->GetTransform().Translate(Vector3(0.0f, fYOffset, 0.0f), Transform::kSpaceGlobal);
        iCluster = pNode->iCluster;
    }
}

void NAVController::SetNearestCurrentNode()
{
    SceneNavigationManager* pManager = GetManager();
    if (!pManager) return;
    // When the nearest node is already the current one, SetCurrentNode returns at once, so the
    // object is not moved onto it.
    SetCurrentNode(pManager->FindNearestNode(pOwner->GetTransform().GetTranslation(Transform::kSpaceParent)));
}

bool NAVController::SetTargetNode(uint32 iNode)
{
    // Repeating the present target must not stop a walk under way, so it returns before path and
    // speed are cleared.
    if (iNode == iTargetNode) return true;
    if (!GetManager()) return false;

    const Node* pNode = GetNode(iNode);
    // A cluster other than the one taken over in SetCurrentNode counts as out of reach, so no path
    // search is started for it.
    iTargetNode = pNode && pNode->iCluster == iCluster ? iNode : kNoNode;
    if (iNextNode != kNoNode && iNextNode != iCurrentNode)
    {
        SetNodeInUse(iNextNode, false);
        // Not held any more: the walk claims its next node afresh.
        iNextNode = iCurrentNode;
    }
    oVelocity = Vector3(0.0f, 0.0f, 0.0f);
    fSpeed = 0.0f;
    fSegmentProgress = 0.0f;
    fTargetDistance = 0.0f;
    aPath.RemoveAll(false);
    return iTargetNode == iNode;
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
void NAVController::SetYOffset(float f)
{
    if (f == fYOffset) return;
    const float fOld = fYOffset;
    fYOffset = f;
    // The object moves by the difference only: from an offset of 0.5 to 2 it rises by 1.5. Outside
    // a scene the value is just stored and takes effect at the next placement.
    if (pOwner && pOwner->GetScene())
        pOwner->GetTransform().Translate(Vector3(0.0f, f - fOld, 0.0f), Transform::kSpaceGlobal);
}

void NAVController::SetPathMaxLength(float f)
{
    fPathMaxLength = f;
    LimitCurrentPathLength();
}

void NAVController::LimitCurrentPathLength()
{
    if (!GetManager() || aPath.IsEmpty()) return;
    // Entries [iKeep, count) are kept: those walked before the first segment
    // that goes past the limit, the last entry at least.
    uint32 iKeep = aPath.GetCount() - 1;
    float fLength = 0.0f;
    while (iKeep > 0)
    {
        // Works from the near end towards the target. With entries T, B, A, C (C last), 4 units
        // apart, and a limit of 10, the sum goes 4, 8, 12; the third step breaks with iKeep at 1,
        // so T is dropped and B stays.
        fLength += Distance(aPath[iKeep], aPath[iKeep - 1]);
        if (fLength > fPathMaxLength) break;
        iKeep--;
    }
    aPath.RemoveAt(0, iKeep);
    // The old target is overwritten, so raising the limit later does not bring it back. When a
    // single entry is left, that entry becomes the target.
    iTargetNode = aPath[0];
}

//------------------------------------------------------------------------------
// Frame
//------------------------------------------------------------------------------
bool NAVController::RunOneFrame(float fFrameTime)
{
    if (fFrameTime > kMinFrameTime) RunOneFramePathFinding(fFrameTime);
    return true;
}

bool NAVController::ClaimNextNode(float fFrameTime)
{
    if (aPath.IsEmpty()) return true;
    const uint32 n = aPath.GetLast();
    // The node was claimed in an earlier frame. Its mark is this controller's own, so testing it
    // below would make the object wait for itself.
    if (n == iNextNode) return true;
    Node* pNode = GetNode(n);
    if (!pNode)
    {
        // Not a node of this mesh: nothing to walk to.
        aPath.RemoveAll(false);
        return false;
    }
    if (pNode->iFlags & SceneNavigationManager::kFlagOccupied)
    {
        fSpeed = 0.0f;
        oVelocity = Vector3(0.0f, 0.0f, 0.0f);
        // Waiting time adds up over frames and goes back to 0 once a claim succeeds or the target
        // is reached. With the default limit of 1, a node still held after more than one second
        // makes the path be dropped.
        fWaitTime += fFrameTime;
        if (fWaitTime > fMaxWaitTime)
        {
            // Given up: the path is searched again next frame.
            fTargetDistance = 0.0f;
            fSegmentProgress = 0.0f;
            // The target stays set, and an empty path with a target is what makes
            // RunOneFramePathFinding search again.
            aPath.RemoveAll(false);
        }
        return false;
    }
    iNextNode = n;
    fWaitTime = 0.0f;
    pNode->iFlags |= SceneNavigationManager::kFlagOccupied;
    return true;
}

void NAVController::RunOneFramePathFinding(float t)
{
    SceneNavigationManager* pManager = GetManager();
    if (!pManager) return;

    // Arrival is noticed here, one frame after the object was placed on its last node. It also
    // catches a target that LimitCurrentPathLength cut back to the current node.
    if (iTargetNode == iCurrentNode)
    {
        fWaitTime = 0.0f;
        fSpeed = 0.0f;
        fTargetDistance = 0.0f;
        iTargetNode = kNoNode;
        return;
    }
    if (iTargetNode == kNoNode || iCurrentNode == kNoNode) return;

    if (aPath.IsEmpty() && iCurrentNode < pManager->GetNodeCount())
    {
        if (pManager->FindPath(iCurrentNode, iTargetNode, aPath) && !aPath.IsEmpty())
        {
            // The path still ends with the current node at this point, so the first segment counts
            // towards the limit too. Taking that node off before the cut would leave the segment
            // out.
            LimitCurrentPathLength();
            fSegmentProgress = 0.0f;
            // The current node itself.
            aPath.RemoveLast();
        }
    }
    // A path kept while the mesh changed under it names nodes no more.
    if (!aPath.IsEmpty() && !IsPathOnMesh()) aPath.RemoveAll(false);

    if (!aPath.IsEmpty())
    {
        if (!ClaimNextNode(t)) return;

        // The speed grows by half the acceleration per second: with the default 1 it gains 0.5
        // each second and needs 20 seconds to reach the default limit of 10.
        fSpeed = std::fmin(fSpeedLimit, fSpeed + fAcceleration * 0.5f * t);
        if (fSpeed > 0.0f)
        {
            float fRemaining = (1.0f - fSegmentProgress) * Distance(iCurrentNode, iNextNode);
            float fStep = fSpeed * t;
            // Reaching the last node places the object on it.
            bool bPathEnded = false;
            // Carries a long step over several nodes. With a step of 1 and 0.4 left to the next
            // node, that node becomes current and 0.6 is left; on a following segment of 3 the
            // progress is then 0.2. A step that ends exactly on the node leaves the progress at 1,
            // and the node is passed in the next frame.
            while (fRemaining < fStep)
            {
                aPath.RemoveLast();
                iPreviousNode = iCurrentNode;
                iCurrentNode = iNextNode;
                fSegmentProgress = 0.0f;
                // Clear first, mark second: should both indices name the same node, it ends up
                // marked.
                SetNodeInUse(iPreviousNode, false);
                SetNodeInUse(iCurrentNode, true);
                // The remaining distance is only valid for a node that was claimed, so a refused
                // claim ends the frame here.
                if (!ClaimNextNode(t)) return;
                // With the path used up, ClaimNextNode succeeds without changing iNextNode, which
                // still equals the new current node. That equality marks the end of the path.
                if (iCurrentNode == iNextNode)
                {
                    fRemaining = 0.0f;
                    fStep = 0.0f;
                    bPathEnded = true;
                }
                else
                {
                    fStep -= fRemaining;
                    fRemaining = Distance(iCurrentNode, iNextNode);
                }
            }
            const float fSegment = Distance(iCurrentNode, iNextNode);
            // The division is skipped for nodes on the same spot and at the end of the path, where
            // both indices name one node and the length is 0.
            if (fSegment >= kMinSegmentLength) fSegmentProgress += fStep / fSegment;
            if (fSegmentProgress > 1.0f) fSegmentProgress = 1.0f;
            if (fStep > 0.0f || bPathEnded)
            {
                const Vector3 p = ComputeNextPosition(iNextNode) + Vector3(0.0f, fYOffset, 0.0f);
                Vector3 oDirection = p - pOwner->GetTransform().GetTranslation(Transform::kSpaceGlobal);
                oVelocity = oDirection.Normalize() * fSpeed;
                PlaceOwner(p);
            }
        }
    }

    if (const Node* pTarget = GetNode(iTargetNode))
        fTargetDistance = pOwner->GetTransform().GetTranslation(Transform::kSpaceParent).DistTo(pTarget->oPosition);
}

Vector3 NAVController::ComputeNextPosition(uint32 iNode)
{
    const Node* pCurrent = GetNode(iCurrentNode);
    const Node* pNode = GetNode(iNode);
    if (!pCurrent || !pNode) return Vector3(0.0f, 0.0f, 0.0f);
    if (iNode == iCurrentNode) return pCurrent->oPosition;

    // Outside 0 to 1 the curve would run past the segment's two nodes.
    fSegmentProgress = Math::Clamp(fSegmentProgress, 0.0f, 1.0f);
    const Vector3& p1 = pCurrent->oPosition;
    const Vector3& p2 = pNode->oPosition;
    const Node* pPrevious = GetNode(iPreviousNode);
    // The last path entry is the node being approached, so the one after it sits at count - 2.
    // Without a previous or following node the segment's own end stands in for it.
    const Node* pAfter = aPath.GetCount() >= 2 ? GetNode(aPath[aPath.GetCount() - 2]) : nullptr;
    const Vector3& p0 = pPrevious ? pPrevious->oPosition : p1;
    const Vector3& p3 = pAfter ? pAfter->oPosition : p2;
    const float s = fSegmentProgress;
    // Height is interpolated straight between the two nodes, so it cannot rise above the higher or
    // sink below the lower one, as a curve could. At progress 0.25 between heights 0 and 2 it is
    // 0.5.
    return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, s), p1.y + (p2.y - p1.y) * s,
                   Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, s));
}

//------------------------------------------------------------------------------
// Scene changes and re-initialisation
//------------------------------------------------------------------------------
void NAVController::ForgetNodes()
{
    // Must come before the indices are cleared, since the marks are found through them.
    ReleaseHeldNodes();
    iTargetNode = kNoNode;
    iPreviousNode = kNoNode;
    iCurrentNode = kNoNode;
    iNextNode = kNoNode;
    aPath.RemoveAll(false);
}

void NAVController::OnObjectSceneWillChange()
{
    ForgetNodes();
}

bool NAVController::Reinit()
{
    // After a change of scene the indices are already kNoNode, thanks to OnObjectSceneWillChange,
    // so this releases nothing in the new scene.
    ForgetNodes();
    fPathMaxLength = FLT_MAX;
    iReserved = 0;
    fSpeed = 0.0f;
    fAcceleration = 1.0f;
    fSpeedLimit = 10.0f;
    fWaitTime = 0.0f;
    fMaxWaitTime = 1.0f;
    oVelocity = Vector3(0.0f, 0.0f, 0.0f);
    return true;
}

//------------------------------------------------------------------------------
// Section
//------------------------------------------------------------------------------
bool NAVController::Load(File& oFile)
{
    // The section's size word must be there.
    if (oFile.GetCurrentSectionBytesLeft() < 4) return false;
    oFile.BeginReadSection();
    oFile.EndReadSection();
    return true;
}

bool NAVController::Save(File& oFile)
{
    // The empty section is still written because Load refuses a record that lacks its size word.
    oFile.BeginWriteSection();
    oFile.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
