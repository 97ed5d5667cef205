//------------------------------------------------------------------------------
// Navigation mesh queries: nearest nodes and points, random nodes, node
// normals, enabling nodes, and the A* path search with its open list.
//
// The search marks persist across searches: a node carries this search's
// open or closed mark only if this search reached it, so no node is reset
// before a search; the marks grow by two each search, and all nodes are
// cleared once the closed mark would reach 255.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cfloat>
#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Tolerance in x and z for treating nodes as one vertical stack, applied on both axes by the
// height walk at the end of the lookup query.
const float kSameColumn = 1e-6f;
const float kStraightCost = 10.0f;
// About ten times the square root of two, so a diagonal step (14) costs less than the two straight
// steps (20) it replaces.
const float kDiagonalCost = 14.0f;
const float kHeuristicScale = 10.0f;
} // namespace

//------------------------------------------------------------------------------
// Nearest nodes
//------------------------------------------------------------------------------
uint32 SceneNavigationManager::FindNearestNodeUsingLookupTable(const Vector3& v) const
{
    // Narrows the search one axis at a time: nearest x column, then nearest z in it, then nearest
    // height. The result can therefore differ from the node nearest in 3D distance. Relies on the
    // table matching the current node order, and does not look at the disabled flag.
    const uint32 iEntries = aLookup.GetCount();
    if (iEntries == 0) return kNoNode;

    // The column.
    uint32 iColumn = iEntries - 1;
    // Positions left of the first column are clamped to it. Those right of the last match no
    // interval below and keep the initial value, the last column.
    if (v.x <= aLookup[0].x)
        iColumn = 0;
    else
    {
        for (uint32 i = 0; i + 1 < iEntries; i++)
        {
            const float x0 = aLookup[i].x, x1 = aLookup[i + 1].x;
            if (x0 <= v.x && v.x <= x1)
            {
                // A tie goes to the right column: between x 0 and 1, a v.x of 0.5 gives i + 1.
                iColumn = std::fabs(x0 - v.x) < std::fabs(x1 - v.x) ? i : i + 1;
                break;
            }
        }
    }

    // The node nearest in z, by bisection.
    const NodeLookupInfo& e = aLookup[iColumn];
    if (e.iNodeCount == 0) return kNoNode;
    // Within a column z rises with the index. Past the two end tests v.z lies strictly between the
    // z of lo and hi, and each halving keeps it between them or equal to the z of hi, which the
    // next pass returns.
    uint32 lo = e.iFirstNode, hi = e.iFirstNode + e.iNodeCount - 1, r;
    for (;;)
    {
        const float zlo = aNodes[lo].oPosition.z, zhi = aNodes[hi].oPosition.z;
        if (v.z <= zlo)
        {
            r = lo;
            break;
        }
        if (v.z >= zhi)
        {
            r = hi;
            break;
        }
        if (hi <= lo + 1)
        {
            // Two adjacent nodes are left. A tie goes to lo, unlike the tie between columns.
            r = std::fabs(zlo - v.z) > std::fabs(zhi - v.z) ? hi : lo;
            break;
        }
        // Here hi is at least lo + 2, so mid falls strictly between them and the range shrinks on
        // each pass: 4 and 9 give 6.
        const uint32 mid = lo + (hi - lo) / 2;
        if (v.z > aNodes[mid].oPosition.z)
            lo = mid;
        else
            hi = mid;
    }

    // Of the nodes stacked from r down, the nearest in height.
    const Vector3& oAt = aNodes[r].oPosition;
    uint32 iBest = r;
    float fBest = std::fabs(oAt.y - v.y);
    for (uint32 k = r + 1; k < aNodes.GetCount(); k++)
    {
        const Vector3& o = aNodes[k].oPosition;
        // Stacked nodes have consecutive indices, so the first node with another x or z ends the
        // stack.
        if (!(std::fabs(o.x - oAt.x) < kSameColumn && std::fabs(o.z - oAt.z) < kSameColumn)) break;
        const float d = std::fabs(o.y - v.y);
        if (d < fBest)
        {
            fBest = d;
            iBest = k;
        }
    }
    return iBest;
}

// Linear scan by squared distance that skips disabled nodes. Equal distances keep the lower index,
// and kNoNode remains when no node is enabled.
uint32 SceneNavigationManager::FindNearestNodeUsingBruteForce(const Vector3& v) const
{
    uint32 iBest = kNoNode;
    float fBest = FLT_MAX;
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        if (aNodes[i].iFlags & kFlagDisabled) continue;
        const float d = aNodes[i].oPosition.SqrDistTo(v);
        if (d < fBest)
        {
            fBest = d;
            iBest = i;
        }
    }
    return iBest;
}

// The fast lookup comes first, and the full scan runs only when the lookup lands on a disabled
// node. An empty lookup table gives kNoNode without a scan.
uint32 SceneNavigationManager::FindNearestNode(const Vector3& v) const
{
    const uint32 i = FindNearestNodeUsingLookupTable(v);
    if (i != kNoNode && (aNodes[i].iFlags & kFlagDisabled)) return FindNearestNodeUsingBruteForce(v);
    return i;
}

uint32 SceneNavigationManager::FindNearestNodeInCluster(const Vector3& v, uint32 iCluster) const
{
    // Here kNoNode as the cluster means no restriction, whereas any other index past the table
    // finds nothing.
    if (iCluster == kNoNode) return FindNearestNode(v);
    if (iCluster >= aClusters.GetCount() || aNodes.IsEmpty()) return kNoNode;
    const NodeClusterInfo& aList = aClusters[iCluster];
    uint32 iBest = kNoNode;
    float fBest = FLT_MAX;
    for (uint32 k = 0; k < aList.GetCount(); k++)
    {
        const uint32 i = aList[k];
        if (i >= aNodes.GetCount() || (aNodes[i].iFlags & kFlagDisabled)) continue;
        const float d = aNodes[i].oPosition.SqrDistTo(v);
        if (d < fBest)
        {
            fBest = d;
            iBest = i;
        }
    }
    return iBest;
}

// Projects v on each link leaving the nearest node and keeps the closest point found. oOut is
// written before v is last read, so the two must not be the same variable; on false it is left
// untouched.
bool SceneNavigationManager::FindNearestPoint(const Vector3& v, Vector3& oOut) const
{
    const uint32 n = FindNearestNode(v);
    if (n == kNoNode) return false;
    const Node& oNode = aNodes[n];
    const Vector3& a = oNode.oPosition;
    oOut = a;
    float fBest = v.DistTo(a);
    for (uint32 s = 0; s < kSlotCount; s++)
    {
        const Node* pOther = GetNodeConnectedNode(oNode, s);
        if (!pOther) continue;
        const Vector3& b = pOther->oPosition;
        const Vector3 e = (b - a).GetNormalized();
        // With e of unit length, t is the distance along the link, clamped to its ends. For a link
        // from (0,0,0) to (1,0,0) and v at (0.3,0,0.2), t is 0.3 and the point (0.3,0,0) lies 0.2
        // away, closer than the node at about 0.36.
        const float t = (v - a).Dot(e);
        const Vector3 c = t < 0.0f ? a : t > a.DistTo(b) ? b : a + e * t;
        const float d = c.DistTo(v);
        if (d < fBest)
        {
            oOut = c;
            fBest = d;
        }
    }
    return true;
}

//------------------------------------------------------------------------------
// Random nodes
//------------------------------------------------------------------------------
uint32 SceneNavigationManager::FindRandomNode() const
{
    const uint32 n = aNodes.GetCount();
    if (n == 0) return kNoNode;
    // The last node only when the draw is exactly 1.
    return (uint32)(Math::Rand() * (float)(n - 1));
}

uint32 SceneNavigationManager::FindRandomNodeInCluster(uint32 iCluster) const
{
    if (iCluster == kNoNode) return FindRandomNode();
    // The empty test also keeps the count minus one below from wrapping around.
    if (aNodes.IsEmpty() || iCluster >= aClusters.GetCount() || aClusters[iCluster].IsEmpty()) return kNoNode;
    const NodeClusterInfo& aList = aClusters[iCluster];
    return aList[(uint32)(Math::Rand() * (float)(aList.GetCount() - 1))];
}

//------------------------------------------------------------------------------
// Normals and enabling
//------------------------------------------------------------------------------
Vector3 SceneNavigationManager::GetNodeNormalVector(uint32 iNode) const
{
    const Vector3 oUp(0.0f, 1.0f, 0.0f);
    if (iNode >= aNodes.GetCount()) return oUp;
    // Each pair names two neighbours a quarter turn apart, in an order that makes the cross
    // product point up. On flat ground, back and right give (0,0,1) x (1,0,0) = (0,1,0); swapping
    // a pair would turn its share downwards.
    static const uint32 aPairs[4][2] = {
        {kSlotBack, kSlotRight}, {kSlotRight, kSlotFront}, {kSlotFront, kSlotLeft}, {kSlotLeft, kSlotBack}};
    const Node& oNode = aNodes[iNode];
    Vector3 oSum;
    for (const uint32* pPair : aPairs)
    {
        const Node* a = GetNodeConnectedNode(oNode, pPair[0]);
        const Node* b = GetNodeConnectedNode(oNode, pPair[1]);
        // A corner counts only with both neighbours present. With no complete corner, as on an
        // isolated node, the result falls back to straight up.
        if (!a || !b) continue;
        const Vector3 e1 = (oNode.oPosition - a->oPosition).GetNormalized();
        const Vector3 e2 = (b->oPosition - oNode.oPosition).GetNormalized();
        oSum += e1.Cross(e2);
    }
    return oSum.IsZero() ? oUp : oSum.GetNormalized();
}

// Changes the disabled bit alone. Links, lookup table and clusters stay as they are, so no remesh
// is needed; the searches test the bit themselves.
void SceneNavigationManager::EnableNodesInBox(const Box& oBox, bool bEnable)
{
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        Node& o = aNodes[i];
        if (!oBox.IsInside(o.oPosition)) continue;
        if (bEnable)
            o.iFlags &= (uint16)~kFlagDisabled;
        else
            o.iFlags |= kFlagDisabled;
    }
}

//------------------------------------------------------------------------------
// Open list: slot 0 is the top; a slot i >= 1 has its children at 2i and
// 2i + 1, so the top has the single child slot 1.
//------------------------------------------------------------------------------
void SceneNavigationManager::OpenListSwap(uint32 a, uint32 b)
{
    OpenEntry* h = aOpenList.GetItems();
    const OpenEntry t = h[a];
    h[a] = h[b];
    h[b] = t;
    // The back references must follow every move, because FindPath uses iOpenSlot to reach an open
    // node's entry without scanning the list.
    aNodes[h[a].iNode].iOpenSlot = a;
    aNodes[h[b].iNode].iOpenSlot = b;
}

// Needs at least one entry. The last entry takes slot 0 and sinks until neither child has a
// smaller or equal f. h is still used after RemoveLast, which therefore must leave the storage in
// place.
void SceneNavigationManager::OpenListRemoveTop()
{
    OpenEntry* h = aOpenList.GetItems();
    const uint32 iCount = aOpenList.GetCount();
    if (iCount > 1)
    {
        h[0] = h[iCount - 1];
        aNodes[h[0].iNode].iOpenSlot = 0;
    }
    aOpenList.RemoveLast();
    const uint32 n = iCount - 1;
    uint32 e = 0;
    for (;;)
    {
        // For e = 0, c1 is slot 0 itself, so the comparison is really with slot 1 alone. From slot
        // 1 on the children are distinct: 2 and 3, then 4 and 5 for slot 2.
        const uint32 c1 = 2 * e, c2 = 2 * e + 1;
        uint32 k;
        if (c2 < n)
        {
            k = h[e].fF < h[c1].fF ? e : c1;
            if (h[k].fF >= h[c2].fF) k = c2;
        }
        else if (c1 < n)
        {
            if (h[e].fF < h[c1].fF) break;
            k = c1;
        }
        else
            break;
        // Also ends the loop when slot 0 is compared with itself, as happens with a single entry
        // left.
        if (k == e) break;
        OpenListSwap(e, k);
        e = k;
    }
}

// Climbs through slot l / 2, for example 5, 2, 1, 0. The flag settles ties: a newly added entry
// passes entries of equal f and so is expanded sooner, while an improved one stops beneath them.
void SceneNavigationManager::OpenListMoveUp(uint32 l, bool bEqualMovesUp)
{
    const OpenEntry* h = aOpenList.GetItems();
    while (l != 0)
    {
        const uint32 iParent = l / 2;
        if (bEqualMovesUp ? h[l].fF > h[iParent].fF : h[l].fF >= h[iParent].fF) break;
        OpenListSwap(l, iParent);
        l = iParent;
    }
}

//------------------------------------------------------------------------------
// Path search
//------------------------------------------------------------------------------
bool SceneNavigationManager::FindPath(uint32 iStart, uint32 iGoal, Array<uint32>& aOut)
{
    // Succeeds with nothing appended, so a caller cannot count on an entry in aOut after true.
    if (iStart == iGoal) return true;
    const uint32 n = aNodes.GetCount();
    if (iStart >= n || iGoal >= n) return false;

    iOpenMark = (uint8)(iOpenMark + 2);
    iClosedMark = (uint8)(iClosedMark + 2);
    // The equality test works because the closed mark is odd. From 2 and 3 the marks reach 252 and
    // 253, and the next step triggers the clearing. Zero is used by neither mark, so cleared nodes
    // count as unvisited.
    if (iClosedMark == 255)
    {
        for (uint32 i = 0; i < n; i++) aNodes[i].iSearchMark = 0;
        iOpenMark = 2;
        iClosedMark = 3;
    }
    const uint8 iOpen = iOpenMark, iClosed = iClosedMark;

    Node* pNodes = aNodes.GetItems();
    Node& oStart = pNodes[iStart];
    const Node& oGoal = pNodes[iGoal];
    oStart.fF = oStart.fG = oStart.fH = 0.0f;
    oStart.iParent = kNoNode;
    // A search that finds its goal returns with entries still in the list, so they must go before
    // the next one starts.
    aOpenList.RemoveAll(false);
    aOpenList.Add({0.0f, iStart});
    oStart.iOpenSlot = 0;

    while (!aOpenList.IsEmpty())
    {
        const uint32 t = aOpenList[0].iNode;
        Node& oTop = pNodes[t];
        // The start is closed here on the first pass without ever having been marked open. t is
        // read before the removal, which puts another entry in slot 0.
        oTop.iSearchMark = iClosed;
        OpenListRemoveTop();
        for (uint32 s = 0; s < kSlotCount; s++)
        {
            const uint32 m = oTop.aConnections[s];
            // Covers an empty slot as well, since -1 is the largest uint32.
            if (m >= n) continue;
            Node& o = pNodes[m];
            // Closed nodes are not reopened, even when a cheaper way to them turns up later.
            if (o.iSearchMark == iClosed || (o.iFlags & kFlagDisabled)) continue;
            // An occupied node blocks the way unless it is the goal, so a path may end where an
            // object stands. A disabled goal was already skipped above.
            if ((o.iFlags & kFlagOccupied) && m != iGoal) continue;
            const float g = oTop.fG + (s < 4 ? kStraightCost : kDiagonalCost);
            if (o.iSearchMark == iOpen)
            {
                // A cheaper way to an open node replaces its parent. fH depends on position alone
                // and is kept: with fH 30, a g falling from 28 to 20 takes f from 58 to 50. Since
                // f can only drop here, moving up is enough to restore the heap.
                if (!(g < o.fG)) continue;
                o.iParent = t;
                o.fG = g;
                o.fF = g + o.fH;
                // The node's slot, as a search of the list from slot 0
                // would find it.
                const uint32 l = o.iOpenSlot;
                if (l < aOpenList.GetCount() && aOpenList[l].iNode == m)
                {
                    aOpenList[l].fF = o.fF;
                    OpenListMoveUp(l, false);
                }
                continue;
            }
            o.fG = g;
            // Estimates by grid axes and ignores height: a goal 3 away in x and 4 in z gives 10 *
            // (3 + 4) = 70.
            o.fH = kHeuristicScale * (std::fabs(o.oPosition.x - oGoal.oPosition.x) +
                                      std::fabs(o.oPosition.z - oGoal.oPosition.z));
            o.fF = g + o.fH;
            o.iParent = t;
            // The count before the insertion is the slot the new entry will take; it must be set
            // first, because moving up starts from it and updates it.
            o.iOpenSlot = aOpenList.GetCount();
            if (aOpenList.Add({o.fF, m}) < 0) return false;
            OpenListMoveUp(o.iOpenSlot, true);
            o.iSearchMark = iOpen;
        }
        // The search ends once the goal is opened, after the current node's neighbours are done,
        // and does not wait for it to reach the top of the list. A cheaper route through nodes
        // still open is not looked for.
        if (oGoal.iSearchMark == iOpen)
        {
            // Goal first, start last; a chain can be no longer than the mesh.
            uint32 i = iGoal;
            for (uint32 k = 0; k < n && i != kNoNode; k++)
            {
                aOut.Add(i);
                if (i == iStart) break;
                i = pNodes[i].iParent;
            }
            return true;
        }
    }
    // The list ran dry, so the goal cannot be reached through passable nodes; aOut is unchanged.
    return false;
}

} // namespace EngineCore
} // namespace Torvane
