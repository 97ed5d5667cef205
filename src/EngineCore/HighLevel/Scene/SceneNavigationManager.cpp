//------------------------------------------------------------------------------
// Navigation mesh: building nodes on shapes, the remesh and its steps, the
// file section. The queries are in SceneNavigationQueries.cpp.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileSectionReader.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <cmath>
#include <cstdlib>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kSectionTooShort = "Navigation mesh : section holds less than it announces, no mesh loaded";
// Rays cast at one grid point before it is given up.
const uint32 kAttemptsPerGridPoint = 16;
// Of two nodes of one column nearer than this many precisions in height,
// the lower goes.
const float kColumnSpacing = 1.6f;

bool IsUsablePrecision(float p)
{
    // The comparison turns away NaN, zero and negatives, and isfinite turns away infinity. The
    // grid loops advance by this value, so it has to be a real step.
    return p > 0.0f && std::isfinite(p);
}

bool Near(float a, float b, float fTolerance)
{
    return std::fabs(a - b) < fTolerance;
}

// The tolerance the sort's comparator reads: qsort takes no context.
float fSortTolerance = 0.25f;

// Not a consistent order (nodes within the tolerance compare both ways);
// the C library's sort stays inside the array whatever the comparator says.
int CompareNodes(const void* pA, const void* pB)
{
    // Orders by x, then z, both rising, then by height with the higher node first. Differences
    // within the tolerance count as equal: at 0.25, x values of 2.0 and 2.2 belong to one column
    // and z decides. CleanNodes, BuildConnectedNodes and BuildLookupTable all depend on this
    // order.
    const Vector3& a = static_cast<const SceneNavigationManager::Node*>(pA)->oPosition;
    const Vector3& b = static_cast<const SceneNavigationManager::Node*>(pB)->oPosition;
    const float t = fSortTolerance;
    if (a.x < b.x - t) return -1;
    if (a.x > b.x + t) return 1;
    if (a.z < b.z - t) return -1;
    if (a.z > b.z + t) return 1;
    return a.y > b.y - t ? -1 : 1;
}

// The grid's first value at or inside the box minimum m, reached from 0 by
// steps of p; false when the steps stop moving (a value too large for p).
bool GridLow(float m, float p, float& fOut)
{
    // Counting from 0 rather than from the box puts every object's grid on the same multiples of
    // p, so nodes of neighbouring shapes line up and can be connected. With p = 1, a minimum of
    // 2.5 gives 2, while -2.5 gives -1; the caller then starts one step lower, at 1 and -2.
    float s = 0.0f;
    if (m > 0.0f)
    {
        while (s + p < m)
        {
            // Once s is so large that adding p changes nothing, the loop would not end. With p = 1
            // a float stops growing at 16777216.
            if (s + p == s) return false;
            s += p;
        }
        fOut = s;
        return true;
    }
    float t;
    do
    {
        t = s;
        s -= p;
        if (s == t) return false;
    } while (s > m);
    fOut = t + p;
    return true;
}

// The mirror of GridLow for the box maximum. With p = 1, a maximum of 2.5 gives 1 and -2.5 gives
// -2; the caller goes one step further, to 2 and -1.
bool GridHigh(float M, float p, float& fOut)
{
    float s = 0.0f;
    if (M > 0.0f)
    {
        float t;
        do
        {
            t = s;
            s += p;
            if (s == t) return false;
        } while (s < M);
        fOut = t - p;
        return true;
    }
    while (s - p > M)
    {
        if (s - p == s) return false;
        s -= p;
    }
    fOut = s;
    return true;
}

// Logs each remesh step's start and its end with the whole seconds it took,
// letting the editor refresh after every line.
class RemeshStep
{
public:
    // The step lasts as long as the object: construction logs the start and starts the timer,
    // destruction logs the end. Each step in Remesh therefore needs a block of its own.
    RemeshStep(const char* pStart, const char* pDone) : pDoneFormat(pDone)
    {
        Say(pStart);
        oTimer.Reset();
    }
    ~RemeshStep()
    {
        oTimer.Update();
        // The end text must hold exactly one integer conversion, which takes the seconds.
        Log::MessageF(Log::kCategoryDebug, pDoneFormat, (int)oTimer.GetElapsed());
        Kernel::GetInstance()->RefreshEditorUI();
    }
    static void Say(const char* pText)
    {
        Log::Message(Log::kCategoryDebug, pText);
        Kernel::GetInstance()->RefreshEditorUI();
    }

private:
    const char* pDoneFormat;
    Timer oTimer;
};

} // namespace

//------------------------------------------------------------------------------
// Life
//------------------------------------------------------------------------------
SceneNavigationManager::SceneNavigationManager()
    : pScene(nullptr), fPrecision(1.0f), fTolerance(0.25f), iOpenMark(2), iClosedMark(3)
{
}

SceneNavigationManager::~SceneNavigationManager()
{
    Clear();
}

bool SceneNavigationManager::SetPrecision(float p)
{
    if (!IsUsablePrecision(p))
    {
        Log::WarningF(Log::kCategoryDebug,
                      "Refusing navigation mesh precision %g: it must be a positive number", (double)p);
        return false;
    }
    // A new precision empties the mesh, because its nodes stand on a grid of the old spacing. A
    // difference under 1e-6 counts as no change and keeps the mesh.
    if (std::fabs(fPrecision - p) >= 1e-6f)
    {
        fPrecision = p;
        Clear();
    }
    return true;
}

void SceneNavigationManager::Clear()
{
    // The clusters go with the nodes they list: kept, they would be saved
    // naming nodes that are gone.
    EmptyAll();
    aOpenList.RemoveAll(true);
    // Nodes are made with a search mark of 0, which matches neither of these.
    iOpenMark = 2;
    iClosedMark = 3;
}

// Nodes, lookup entries and clusters refer to each other by index, so they are emptied together.
void SceneNavigationManager::EmptyAll()
{
    aNodes.RemoveAll(true);
    aLookup.RemoveAll(true);
    aClusters.RemoveAll(true, true);
}

void SceneNavigationManager::Copy(const SceneNavigationManager& oOther)
{
    // Copying onto itself is passed over before the arrays are touched.
    if (&oOther == this) return;
    aNodes.Copy(oOther.aNodes);
    aLookup.Copy(oOther.aLookup);
    aClusters.Copy(oOther.aClusters);
    fPrecision = oOther.fPrecision;
    // The other manager's search marks mean nothing to this one's searches.
    for (uint32 i = 0; i < aNodes.GetCount(); i++) aNodes[i].iSearchMark = 0;
}

const SceneNavigationManager::Node* SceneNavigationManager::GetNodeConnectedNode(const Node& oNode,
                                                                                 uint32 iSlot) const
{
    if (iSlot >= kSlotCount) return nullptr;
    const uint32 k = oNode.aConnections[iSlot];
    // The range test also has to stop the kNoNode of an empty slot, so that value must never be a
    // valid index.
    return k < aNodes.GetCount() ? &aNodes[k] : nullptr;
}

uint32 SceneNavigationManager::ComputeSystemMemoryUsed() const
{
    // Counts items in use, not reserved room, and leaves the clusters and the open list out.
    return aNodes.GetCount() * (uint32)sizeof(Node) + aLookup.GetCount() * (uint32)sizeof(NodeLookupInfo);
}

//------------------------------------------------------------------------------
// Building
//------------------------------------------------------------------------------
bool SceneNavigationManager::Add(Object* pObject)
{
    Array<Object*> a;
    a.Add(pObject);
    return Add(a);
}

bool SceneNavigationManager::Add(const Array<Object*>& aObjects)
{
    bool bAnyShape = false;
    for (uint32 i = 0; i < aObjects.GetCount(); i++)
    {
        Object* p = aObjects[i];
        // Null and shapeless objects are passed over here, so the single-object overload needs no
        // test of its own.
        if (!p || !p->HasAttributes(Object::kTypeShape)) continue;
        bAnyShape = true;
        AddNodesOnShape(p);
    }
    // One remesh after all the objects, so nodes of different shapes are sorted, thinned and
    // connected together. The result says that a shape was found, not that any node was laid.
    if (bAnyShape) Remesh();
    return bAnyShape;
}

bool SceneNavigationManager::AddNodesOnShape(Object* pObject)
{
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    const Box& oBox = pObject->GetBoundingBox();
    const float d = oBox.GetDiagonal();
    // Rays start one diagonal above the centre and run two diagonals down, so they cross the whole
    // box. A box of 3 x 4 x 12 with y from 0 to 4 has a diagonal of 13 and its centre at 2: the
    // rays run from 15 to -11.
    const float H = oBox.GetCenter().y + d;
    const float p = fPrecision;
    float aLow[2], aHigh[2];
    if (!GridLow(oBox.oMin.x, p, aLow[0]) || !GridLow(oBox.oMin.z, p, aLow[1]) ||
        !GridHigh(oBox.oMax.x, p, aHigh[0]) || !GridHigh(oBox.oMax.z, p, aHigh[1]))
    {
        Log::WarningF(Log::kCategoryDebug,
                      "Navigation mesh : object too large for a grid of precision %g, no nodes laid on it",
                      (double)p);
        return false;
    }
    const Vector3 oDown(0.0f, -1.0f, 0.0f);
    // The margin of one step on both sides makes up for GridLow and GridHigh stopping short of the
    // box on some sides.
    for (float x = aLow[0] - p; x <= aHigh[0] + p; x += p)
    {
        for (float z = aLow[1] - p; z <= aHigh[1] + p; z += p)
        {
            for (uint32 k = 0; k < kAttemptsPerGridPoint; k++)
            {
                // Each attempt aims at a fresh random spot close to the grid point, so a ray that
                // slips past the surface is not the last word.
                const float xj = Math::GaussianRand(x, 0.1f * p);
                const float zj = Math::GaussianRand(z, 0.1f * p);
                const Ray3 oRay(Vector3(xj, H, zj), oDown, 2.0f * d);
                uint32 iSubset = 0;
                float fSquared = 0.0f;
                if (!pShape ||
                    !pShape->SearchNearestIntersectingMeshSubset(oRay, iSubset, &fSquared, nullptr))
                    continue;
                Node oNode = {};
                oNode.iCluster = kNoNode;
                oNode.iParent = kNoNode;
                // The node stands on the exact grid point, not on the jittered spot, since the
                // later steps match positions against multiples of the precision. The search gives
                // the squared distance: from a start of 15, a hit with 121 is 11 below, so y is 4.
                oNode.oPosition = Vector3(x, H - std::sqrt(fSquared), z);
                for (uint32& c : oNode.aConnections) c = kNoNode;
                aNodes.Add(oNode);
                // One hit per grid point is enough: the ray comes from above, so the node lies on
                // the shape's topmost surface there.
                break;
            }
        }
    }
    return true;
}

template <typename RemoveTest>
void SceneNavigationManager::RemoveNodesWhere(RemoveTest fRemove)
{
    // Packs the survivors to the front in their present order, which keeps a sorted array sorted.
    // The test for i runs before slot i can be overwritten, as iKept never passes i. Indexes held
    // in connections, lookup entries and clusters are not adjusted, so callers have to rebuild
    // them.
    uint32 iKept = 0;
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        if (fRemove(i)) continue;
        if (iKept != i) aNodes[iKept] = aNodes[i];
        iKept++;
    }
    while (aNodes.GetCount() > iKept) aNodes.RemoveLast();
}

bool SceneNavigationManager::Remove(Object* pObject)
{
    if (!pObject || !pObject->HasAttributes(Object::kTypeShape)) return false;
    const ObjectShapeAttributes* pShape =
        static_cast<const ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
    const Box& oBox = pObject->GetBoundingBox();
    const float d = oBox.GetDiagonal();
    const float cy = oBox.GetCenter().y;
    // A node goes when a vertical ray through it meets the shape. Its own height plays no part, so
    // nodes above or below the shape in the same column go too.
    RemoveNodesWhere(
        [&](uint32 i)
        {
            const Vector3& o = aNodes[i].oPosition;
            const Ray3 oRay(Vector3(o.x, cy + d, o.z), Vector3(0.0f, -1.0f, 0.0f), 2.0f * d);
            uint32 iSubset = 0;
            return pShape && pShape->SearchNearestIntersectingMeshSubset(oRay, iSubset, nullptr, nullptr);
        });
    Remesh();
    return true;
}

bool SceneNavigationManager::RemoveSelection()
{
    // Only the lowest bit of the selection mark decides.
    RemoveNodesWhere([&](uint32 i) { return (aNodes[i].iSelectionMark & 1) != 0; });
    Remesh();
    return true;
}

//------------------------------------------------------------------------------
// Remesh
//------------------------------------------------------------------------------
bool SceneNavigationManager::Remesh()
{
    // A quarter of the precision: wide enough for the rounding of summed steps, and well under the
    // full step between grid neighbours. All the matching below uses it, so it is set first.
    fTolerance = 0.25f * fPrecision;
    {
        RemeshStep o("Navigation mesh : sorting nodes...", "Navigation mesh : sorted nodes in %ds");
        // The order of the steps matters. Sorting and cleaning move nodes, so nothing that holds
        // node indexes can be built before them; borders and clusters are then read from the
        // connections.
        SortNodes();
    }
    {
        RemeshStep o("Navigation mesh : cleaning nodes...", "Navigation mesh : cleaned nodes in %ds");
        CleanNodes();
    }
    {
        RemeshStep o("Navigation mesh : connecting nodes...", "Navigation mesh : connected nodes in %ds");
        BuildConnectedNodes();
    }
    {
        RemeshStep o("Navigation mesh : finding border nodes...",
                     "Navigation mesh : found border nodes in %ds");
        FlagBorderNodes();
    }
    {
        RemeshStep o("Navigation mesh : building lookup table...",
                     "Navigation mesh : built lookup table in %ds");
        BuildLookupTable();
    }
    {
        RemeshStep o("Navigation mesh : building clusters table...",
                     "Navigation mesh : built clusters table in %ds");
        BuildClusterTable();
    }
    {
        RemeshStep o("Navigation mesh : checking integrity...", "Navigation mesh : checked integrity in %ds");
        CheckIntegrity(true);
    }
    Log::MessageF(Log::kCategoryDebug, "Navigation mesh updated : %d nodes (%dKo+%dKo)",
                  (int)aNodes.GetCount(), (int)(aNodes.GetCount() * sizeof(Node) / 1024),
                  (int)(aLookup.GetCount() * sizeof(NodeLookupInfo) / 1024));
    Kernel::GetInstance()->RefreshEditorUI();
    return true;
}

void SceneNavigationManager::SortNodes()
{
    if (aNodes.GetCount() < 2) return;
    // The comparator reads this variable, so it has to be set right before the sort, and only one
    // sort may run at a time.
    fSortTolerance = fTolerance;
    // qsort moves nodes as raw bytes, so Node has to stay a plain struct without owned members.
    qsort(aNodes.GetItems(), aNodes.GetCount(), sizeof(Node), CompareNodes);
}

void SceneNavigationManager::CleanNodes()
{
    const uint32 n = aNodes.GetCount();
    const float t = fTolerance;
    // Marked rather than removed one by one: a removed node is passed over
    // as if it had already left the array.
    Array<uint8> aRemoved;
    aRemoved.AddEmpty(n);
    for (uint32 j = 0; j < n; j++)
    {
        Node& o = aNodes[j];
        o.iCluster = kNoNode;
        // All flags are cleared, not just the border flag, so a remesh also drops the occupied and
        // disabled flags.
        o.iFlags = 0;
        for (uint32& c : o.aConnections) c = kNoNode;
    }
    for (uint32 j = 0; j < n; j++)
    {
        if (aRemoved[j]) continue;
        const Vector3& a = aNodes[j].oPosition;
        for (uint32 k = j + 1; k < n; k++)
        {
            if (aRemoved[k]) continue;
            const Vector3& b = aNodes[k].oPosition;
            // Sorted nodes of one column stand side by side, so the first node outside it ends the
            // search.
            if (!(Near(a.x, b.x, t) && Near(a.z, b.z, t))) break;
            // a is the higher node of the pair. With a precision of 1 and heights of 5, 4 and 3,
            // node 4 goes because 5 < 5.6, while 3 stays because 5 is not below 4.6. Every
            // comparison is with a kept node, so removals do not chain downwards.
            if (a.y < b.y + kColumnSpacing * fPrecision) aRemoved[k] = 1;
        }
    }
    RemoveNodesWhere([&](uint32 i) { return aRemoved[i] != 0; });
}

bool SceneNavigationManager::BuildConnectedNodes()
{
    const uint32 n = aNodes.GetCount();
    const float p = fPrecision, t = fTolerance;
    for (uint32 j = 0; j < n; j++)
    {
        Node& oNode = aNodes[j];
        oNode.iFlags &= (uint16)~kFlagBorder;
        const Vector3 a = oNode.oPosition;
        uint32 iConnected = 0;
        // Forward, then backward; the count is shared.
        for (int iDirection = 1; iDirection >= -1; iDirection -= 2)
        {
            // Going backward from node 0, the unsigned k wraps to a huge value, so k < n ends both
            // directions. The scan also ends once as many links were made as there are slots.
            for (uint32 k = j + iDirection; k < n && iConnected < kSlotCount; k += iDirection)
            {
                const Vector3& b = aNodes[k].oPosition;
                // Neighbours must differ in height by less than one precision: at a precision of
                // 1, a rise of 0.9 connects and one of 1.0 does not.
                if (!(std::fabs(a.y - b.y) < p)) continue;
                // Right and left are x plus and minus one step, front and back are z plus and
                // minus one step. From (2, 2) in x and z at a precision of 1, a node at (3, 1)
                // takes the right-back slot. A node more than a step away in x ends the scan if
                // its z differs too, since the sort puts only farther columns behind it.
                int iSlot = -1;
                if (Near(b.z, a.z, t))
                {
                    if (Near(b.x, a.x + p, t))
                        iSlot = kSlotRight;
                    else if (Near(b.x, a.x - p, t))
                        iSlot = kSlotLeft;
                    else
                        continue;
                }
                else if (Near(b.x, a.x, t))
                {
                    if (Near(b.z, a.z + p, t))
                        iSlot = kSlotFront;
                    else if (Near(b.z, a.z - p, t))
                        iSlot = kSlotBack;
                }
                else if (Near(b.x, a.x + p, t))
                {
                    if (Near(b.z, a.z + p, t))
                        iSlot = kSlotRightFront;
                    else if (Near(b.z, a.z - p, t))
                        iSlot = kSlotRightBack;
                }
                else if (Near(b.x, a.x - p, t))
                {
                    if (Near(b.z, a.z + p, t))
                        iSlot = kSlotLeftFront;
                    else if (Near(b.z, a.z - p, t))
                        iSlot = kSlotLeftBack;
                }
                else
                    break;
                // Here x fits but z is more than a step away, so the node is no neighbour, though
                // one may still follow.
                if (iSlot < 0) continue;
                oNode.aConnections[iSlot] = k;
                iConnected++;
            }
        }
    }
    return true;
}

bool SceneNavigationManager::HasEmptyStraightSlot(const Node& o) const
{
    // Slots 0 to 3 have to be the four straight directions; a missing diagonal does not make a
    // border.
    for (uint32 s = 0; s < 4; s++)
        if (o.aConnections[s] == kNoNode) return true;
    return false;
}

void SceneNavigationManager::FlagBorderNodes()
{
    // Only sets the flag, so it relies on BuildConnectedNodes having cleared it before.
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
        if (HasEmptyStraightSlot(aNodes[i])) aNodes[i].iFlags |= kFlagBorder;
}

bool SceneNavigationManager::BuildLookupTable()
{
    aLookup.RemoveAll(false);
    const uint32 n = aNodes.GetCount();
    if (n == 0) return true;
    // Cuts the sorted nodes into runs of equal x. The reference is the x of the run's first node
    // and stays put within the run, so small differences cannot add up. At a precision of 1, x
    // values 0, 0.1 and 1 give the entries (0, first 0, count 2) and (1, first 2, count 1).
    float fReference = aNodes[0].oPosition.x;
    aLookup.Add({fReference, 0, 1});
    for (uint32 j = 1; j < n; j++)
    {
        const float x = aNodes[j].oPosition.x;
        if (fReference + 0.25f * fPrecision < x)
        {
            aLookup.Add({x, j, 1});
            fReference = x;
        }
        else
            aLookup.GetLast().iNodeCount++;
    }
    return true;
}

bool SceneNavigationManager::BuildClusterTable()
{
    aClusters.RemoveAll(true, true);
    const uint32 n = aNodes.GetCount();
    for (uint32 i = 0; i < n; i++) aNodes[i].iCluster = kNoNode;

    // The depth-first flood on a stack of its own: each frame is a node and
    // the next slot to try, so nodes are reached in the same order as by
    // descending into each neighbour before trying the next slot.
    struct Frame
    {
        uint32 iNode;
        uint32 iSlot;
    };
    Array<Frame, kMemoryCategory> aStack;
    for (uint32 i = 0; i < n; i++)
    {
        // A node already reached belongs to an earlier cluster. With nodes 0, 1 and 2 linked in a
        // row and 3 alone, the clusters are {0, 1, 2} and {3}.
        if (aNodes[i].iCluster != kNoNode) continue;
        const uint32 k = aClusters.GetCount();
        if (aClusters.AddEmpty() < 0) return false;
        // The reference holds for the whole flood, because no cluster is added until the stack is
        // empty again.
        NodeClusterInfo& aList = aClusters[k];
        aList.Add(i);
        aNodes[i].iCluster = k;
        aStack.Add({i, 0});
        while (!aStack.IsEmpty())
        {
            Frame& f = aStack.GetLast();
            if (f.iSlot == kSlotCount)
            {
                aStack.RemoveLast();
                continue;
            }
            // The slot is advanced before anything is pushed: Add can move the stack's storage,
            // after which f must not be used.
            const uint32 m = aNodes[f.iNode].aConnections[f.iSlot++];
            if (m >= n || aNodes[m].iCluster != kNoNode) continue;
            // Marked when pushed, not when popped, so a node reached along two ways is listed
            // once.
            aNodes[m].iCluster = k;
            aList.Add(m);
            aStack.Add({m, 0});
        }
    }
    return true;
}

bool SceneNavigationManager::CheckIntegrity(bool bRepair)
{
    const uint32 n = aNodes.GetCount();
    bool bSound = true;
    for (uint32 i = 0; i < n; i++)
    {
        Node& o = aNodes[i];
        bool bBad = false;
        for (uint32& c : o.aConnections)
        {
            if (c < n) continue;
            bBad = true;
            if (bRepair) c = kNoNode;
        }
        if (!bBad) continue;
        bSound = false;
        if (bRepair)
        {
            // Cutting a connection can open a straight slot, so the border flag is worked out anew
            // for this node.
            o.iFlags &= (uint16)~kFlagBorder;
            if (HasEmptyStraightSlot(o)) o.iFlags |= kFlagBorder;
        }
    }
    return bSound;
}

//------------------------------------------------------------------------------
// File section
//------------------------------------------------------------------------------
bool SceneNavigationManager::IsLookupTableSound() const
{
    // The entries split the node array into columns, in order, none empty.
    uint32 iNext = 0;
    for (uint32 i = 0; i < aLookup.GetCount(); i++)
    {
        const NodeLookupInfo& o = aLookup[i];
        // Subtracting instead of adding avoids overflow from a huge count, and iNext never exceeds
        // the node count. For 5 nodes, (first 0, count 2) and (first 2, count 3) pass; a second
        // entry with first 3 leaves a gap and fails.
        if (o.iFirstNode != iNext || o.iNodeCount == 0 || o.iNodeCount > aNodes.GetCount() - iNext)
            return false;
        iNext += o.iNodeCount;
    }
    return iNext == aNodes.GetCount();
}

bool SceneNavigationManager::IsClusterTableSound() const
{
    for (uint32 i = 0; i < aClusters.GetCount(); i++)
        for (uint32 k = 0; k < aClusters[i].GetCount(); k++)
            if (aClusters[i][k] >= aNodes.GetCount()) return false;
    return true;
}

bool SceneNavigationManager::Load(File& oFile)
{
    FileSectionReader o(oFile);
    aNodes.RemoveAll(true);
    uint8 v = 0;
    float fRead = fPrecision;
    // Up to version 2 the section has no precision, and the present one stays in use.
    if (!o.Get(v) || (v > 2 && !o.Get(fRead)))
    {
        Log::Error(Log::kCategoryLoadSave, kSectionTooShort);
        // The nodes are already gone, so the old lookup entries and clusters must go as well.
        EmptyAll();
        return false;
    }
    if (!IsUsablePrecision(fRead))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Navigation mesh : refusing precision %g, no mesh loaded",
                    (double)fRead);
        EmptyAll();
        return false;
    }
    fPrecision = fRead;

    // The stored size of one node: 30 bytes up to version 3, 46 with the four extra connections of
    // versions 4 and 5, and 50 with the cluster index above that. It has to match the reads in the
    // loop, whose results are not checked one by one.
    const uint32 iNodeSize = 2 + 12 + 16 + (v > 3 ? 16 : 0) + (v > 5 ? 4 : 0);
    uint32 n = 0;
    bool bRead = o.GetCount(n, iNodeSize) && aNodes.Reserve(n);
    for (uint32 i = 0; bRead && i < n; i++)
    {
        Node oNode = {};
        oNode.iCluster = kNoNode;
        oNode.iParent = kNoNode;
        for (uint32& c : oNode.aConnections) c = kNoNode;
        o.Get(oNode.iFlags);
        o.Get(oNode.oPosition.x);
        o.Get(oNode.oPosition.y);
        o.Get(oNode.oPosition.z);
        // Older sections hold four connections; the other slots keep the kNoNode set above.
        for (uint32 s = 0; s < (v > 3 ? 8u : 4u); s++) o.Get(oNode.aConnections[s]);
        if (v > 5) o.Get(oNode.iCluster);
        // Occupied and disabled are not taken over from the file; the other flags are.
        oNode.iFlags &= (uint16) ~(kFlagOccupied | kFlagDisabled);
        aNodes.Add(oNode);
    }
    if (bRead && v > 1)
    {
        uint32 iEntries = 0;
        aLookup.RemoveAll(false);
        bRead = o.GetCount(iEntries, 12) && aLookup.Reserve(iEntries);
        for (uint32 i = 0; bRead && i < iEntries; i++)
        {
            NodeLookupInfo e;
            o.Get(e.x);
            o.Get(e.iFirstNode);
            o.Get(e.iNodeCount);
            aLookup.Add(e);
        }
    }
    if (!bRead)
    {
        Log::Error(Log::kCategoryLoadSave, kSectionTooShort);
        EmptyAll();
        return false;
    }
    // These versions hold no clusters, so everything but flagless node positions and the precision
    // is built anew. Cleaning may also leave fewer nodes than were read.
    if (v <= 5)
    {
        Remesh();
        return true;
    }

    aClusters.RemoveAll(true, true);
    uint32 iClusters = 0;
    bRead = o.GetCount(iClusters, 4) && aClusters.Reserve(iClusters);
    for (uint32 i = 0; bRead && i < iClusters; i++)
    {
        uint32 m = 0;
        bRead = o.GetCount(m, 4);
        if (!bRead || aClusters.AddEmpty() < 0 || !aClusters.GetLast().Reserve(m)) break;
        for (uint32 k = 0; k < m; k++)
        {
            uint32 iNode = 0;
            o.Get(iNode);
            aClusters.GetLast().Add(iNode);
        }
    }
    if (!bRead)
    {
        Log::Error(Log::kCategoryLoadSave, kSectionTooShort);
        EmptyAll();
        return false;
    }

    // What the section names is checked against its own nodes: a connection
    // past them is cut, a table that points past them is built again.
    bool bPastNodes = false;
    // An empty slot is no fault, so kNoNode is left out of the test.
    for (uint32 i = 0; i < aNodes.GetCount() && !bPastNodes; i++)
        for (uint32 c : aNodes[i].aConnections) bPastNodes |= c != kNoNode && c >= aNodes.GetCount();
    if (bPastNodes)
    {
        Log::Warning(Log::kCategoryLoadSave, "Navigation mesh : cut connections past the nodes");
        // Cut before the tables are checked, so a cluster table built below follows repaired
        // connections.
        CheckIntegrity(true);
    }
    if (!IsLookupTableSound())
    {
        Log::Warning(Log::kCategoryLoadSave, "Navigation mesh : lookup table rebuilt");
        BuildLookupTable();
    }
    // Rebuilding also rewrites the cluster index in every node, so lists and nodes agree again.
    if (!IsClusterTableSound())
    {
        Log::Warning(Log::kCategoryLoadSave, "Navigation mesh : clusters table rebuilt");
        BuildClusterTable();
    }
    return true;
}

bool SceneNavigationManager::Save(File& oFile) const
{
    // The order and widths here have to match what Load reads for versions above 5. A change to
    // either needs a new version number and a branch in Load.
    oFile << kVersion << fPrecision << aNodes.GetCount();
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        const Node& o = aNodes[i];
        oFile << o.iFlags << o.oPosition.x << o.oPosition.y << o.oPosition.z;
        for (uint32 c : o.aConnections) oFile << c;
        oFile << o.iCluster;
    }
    oFile << aLookup.GetCount();
    for (uint32 i = 0; i < aLookup.GetCount(); i++)
        oFile << aLookup[i].x << aLookup[i].iFirstNode << aLookup[i].iNodeCount;
    oFile << aClusters.GetCount();
    for (uint32 i = 0; i < aClusters.GetCount(); i++)
    {
        // Each cluster is written as its length followed by its node indexes, so an empty one
        // would take just the count.
        oFile << aClusters[i].GetCount();
        for (uint32 k = 0; k < aClusters[i].GetCount(); k++) oFile << aClusters[i][k];
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
