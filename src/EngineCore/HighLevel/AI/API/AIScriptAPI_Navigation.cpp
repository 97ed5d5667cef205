//------------------------------------------------------------------------------
// The navigation package: objects placed on and sent over the navigation
// nodes of their scene, and the scene's nodes read and switched. The path
// search and the walk run in the objects' navigation controllers during the
// scene's frame; these bindings only set and read the controllers and nodes.
//
// Index:
//   access           Controller, Manager, NodeOf
//   placing          setNearestNode, setTargetNode, setNearestTargetNode,
//                    setRandomTargetNode
//   reading          node, target, path, speed, velocity, distance
//   settings         tables of number settings (acceleration, speed limit,
//                    height offset, path length, wait time-out)
//   scene nodes      enableNodesInBox, enableNode, getNodeTranslation,
//                    isNodeOnBorder, isNodeEnabled, isNodeInUse
//
// Node inputs are checked against the scene's node count before any node is
// read or named. A setting the walk would carry into the object's placement
// (a number that is not one, a height offset that is not finite) changes
// nothing.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Object/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <cfloat>
#include <cmath>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

const uint32 kNoNode = NAVController::kNoNode;
typedef SceneNavigationManager::Node Node;

// The object's navigation controller, or null.
NAVController* Controller(const QelX::AIVariable& v)
{
    const Object* p = ResolveObject(v);
    return p && p->HasFlags(Object::kFlagHasNAVController) ? p->GetNAVController() : nullptr;
}

SceneNavigationManager* ManagerOf(const Object* p)
{
    Scene* pScene = p ? p->GetScene() : nullptr;
    return pScene ? pScene->GetNavigationManager() : nullptr;
}

// The scene handle's navigation nodes, or null.
SceneNavigationManager* Manager(const QelX::AIVariable& v)
{
    Scene* pScene = static_cast<Scene*>(ResolveHandle(v, AIStack::kHandleScene));
    return pScene ? pScene->GetNavigationManager() : nullptr;
}

// The node a scene handle and a node input name, or null past the nodes.
Node* NodeOf(const QelX::AIVariable* pIn)
{
    SceneNavigationManager* p = Manager(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return p && i < p->GetNodeCount() ? &p->GetNodeAt(i) : nullptr;
}

int WriteNode(QelX::AIVariable& o, uint32 iNode)
{
    return iNode == kNoNode ? WriteNil(o) : WriteNumber(o, (float)iNode);
}

// The node made the object's target: false, and no target, for a node past
// the scene's nodes or outside the object's cluster. The controller takes
// the index of no node as the request to drop the target, which a script
// index past the nodes must not become.
bool Target(NAVController* p, uint32 iNode)
{
    const SceneNavigationManager* pManager = ManagerOf(p->GetOwner());
    if (!pManager) return false;
    if (iNode >= pManager->GetNodeCount())
    {
        p->SetTargetNode(kNoNode);
        return false;
    }
    return p->SetTargetNode(iNode);
}

//------------------------------------------------------------------------------
// Number settings: one row per pair of bindings
//------------------------------------------------------------------------------
struct Setting
{
    void (*pSet)(NAVController&, float);
    float (*pGet)(const NAVController&);
    // What the getter answers without a controller.
    float fMissing;
    // The values the setter takes.
    bool (*pAccept)(float);
};

bool AnyValue(float)
{
    return true;
}
bool IsNumber(float f)
{
    return !std::isnan(f);
}
// The height offset moves the object at once.
bool IsFinite(float f)
{
    return std::isfinite(f);
}

// The speed limit takes max(value, 0): a value that is no number gives 0.
const Setting kAcceleration = {[](NAVController& o, float f) { o.SetAcceleration(f); },
                               [](const NAVController& o) { return o.GetAcceleration(); }, 0.0f, IsNumber};
const Setting kSpeedLimit = {[](NAVController& o, float f) { o.SetSpeedLimit(f > 0.0f ? f : 0.0f); },
                             [](const NAVController& o) { return o.GetSpeedLimit(); }, 0.0f, AnyValue};
const Setting kHeightOffset = {[](NAVController& o, float f) { o.SetYOffset(f); },
                               [](const NAVController& o) { return o.GetYOffset(); }, 0.0f, IsFinite};
const Setting kPathMaxLength = {[](NAVController& o, float f) { o.SetPathMaxLength(f); },
                                [](const NAVController& o) { return o.GetPathMaxLength(); }, FLT_MAX, IsNumber};
const Setting kWaitTimeout = {[](NAVController& o, float f) { o.SetMaxWaitTime(f); },
                              [](const NAVController& o) { return o.GetMaxWaitTime(); }, 0.0f, IsNumber};

int Set(const Setting& o, const QelX::AIVariable* pIn)
{
    NAVController* p = Controller(pIn[0]);
    const float f = ReadNumber(pIn[1]);
    if (p && o.pAccept(f)) o.pSet(*p, f);
    return 0;
}

int Get(const Setting& o, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? o.pGet(*p) : o.fMissing);
}

//------------------------------------------------------------------------------
// Node flags: one row per question
//------------------------------------------------------------------------------
int NodeFlag(const QelX::AIVariable* pIn, QelX::AIVariable* pOut, uint16 iFlag, bool bWhenSet)
{
    const Node* p = NodeOf(pIn);
    return WriteBoolean(pOut[0], p && ((p->iFlags & iFlag) != 0) == bWhenSet);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Placing and targets
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_navigation_setNearestNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    Object* pObject = ResolveObject(pIn[0]);
    if (!pObject) return WriteBoolean(pOut[0], false);
    const Object* pReference = ResolveObject(pIn[1]);
    if (!pReference)
    {
        // The object leaves the node graph.
        if (pObject->HasFlags(Object::kFlagHasNAVController)) pObject->GetNAVController()->SetCurrentNode(kNoNode);
        return WriteBoolean(pOut[0], true);
    }
    SceneNavigationManager* pManager = ManagerOf(pObject);
    if (!pManager) return WriteBoolean(pOut[0], false);
    if (!pObject->HasFlags(Object::kFlagHasNAVController) && !pObject->CreateNAVController())
        return WriteBoolean(pOut[0], false);
    const uint32 iNode = pManager->FindNearestNode(pReference->GetTransform().GetTranslation(Transform::kSpaceGlobal));
    if (iNode == kNoNode) return WriteBoolean(pOut[0], false);
    pObject->GetNAVController()->SetCurrentNode(iNode);
    return WriteBoolean(pOut[0], true);
}

int QelX_AIScriptAPI_navigation_setTargetNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    NAVController* p = Controller(pIn[0]);
    return WriteBoolean(pOut[0], p && Target(p, ReadIndex(pIn[1])));
}

int QelX_AIScriptAPI_navigation_setNearestTargetNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    NAVController* p = Controller(pIn[0]);
    const Object* pReference = ResolveObject(pIn[1]);
    const SceneNavigationManager* pManager = p ? ManagerOf(p->GetOwner()) : nullptr;
    if (!pReference || !pManager) return WriteBoolean(pOut[0], false);
    const uint32 iNode = pManager->FindNearestNodeInCluster(
        pReference->GetTransform().GetTranslation(Transform::kSpaceGlobal), p->GetCluster());
    return WriteBoolean(pOut[0], iNode != kNoNode && Target(p, iNode));
}

int QelX_AIScriptAPI_navigation_setRandomTargetNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    NAVController* p = Controller(pIn[0]);
    const SceneNavigationManager* pManager = p ? ManagerOf(p->GetOwner()) : nullptr;
    if (!pManager) return WriteBoolean(pOut[0], false);
    const uint32 iNode = pManager->FindRandomNodeInCluster(p->GetCluster());
    return WriteBoolean(pOut[0], iNode != kNoNode && Target(p, iNode));
}

//------------------------------------------------------------------------------
// Reading the walk
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_navigation_getNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNode(pOut[0], p ? p->GetCurrentNode() : kNoNode);
}

int QelX_AIScriptAPI_navigation_getTargetNode(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNode(pOut[0], p ? p->GetTargetNode() : kNoNode);
}

int QelX_AIScriptAPI_navigation_getTargetNodeDistance(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetTargetDistance() : 0.0f);
}

int QelX_AIScriptAPI_navigation_getSpeed(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? p->GetSpeed() : 0.0f);
}

int QelX_AIScriptAPI_navigation_getVelocity(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    const Vector3 v = p ? p->GetVelocity() : Vector3();
    return WriteNumbers(pOut, v.x, v.y, v.z);
}

int QelX_AIScriptAPI_navigation_getPathNodeCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetPath().GetCount() : 0.0f);
}

int QelX_AIScriptAPI_navigation_getPathNodeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const NAVController* p = Controller(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    return p && i < p->GetPath().GetCount() ? WriteNumber(pOut[0], (float)p->GetPath()[i]) : WriteNil(pOut[0]);
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_navigation_setAcceleration(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return Set(kAcceleration, pIn);
}

int QelX_AIScriptAPI_navigation_getAcceleration(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Get(kAcceleration, pIn, pOut);
}

int QelX_AIScriptAPI_navigation_setSpeedLimit(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return Set(kSpeedLimit, pIn);
}

int QelX_AIScriptAPI_navigation_getSpeedLimit(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Get(kSpeedLimit, pIn, pOut);
}

int QelX_AIScriptAPI_navigation_setHeightOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return Set(kHeightOffset, pIn);
}

int QelX_AIScriptAPI_navigation_getHeightOffset(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Get(kHeightOffset, pIn, pOut);
}

int QelX_AIScriptAPI_navigation_setPathMaxLength(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return Set(kPathMaxLength, pIn);
}

int QelX_AIScriptAPI_navigation_getPathMaxLength(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Get(kPathMaxLength, pIn, pOut);
}

int QelX_AIScriptAPI_navigation_setWaitTimeout(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    return Set(kWaitTimeout, pIn);
}

int QelX_AIScriptAPI_navigation_getWaitTimeout(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return Get(kWaitTimeout, pIn, pOut);
}

//------------------------------------------------------------------------------
// The scene's nodes
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_navigation_enableNodesInBox(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    SceneNavigationManager* p = Manager(pIn[0]);
    if (!p) return 0;
    const Vector3 a = ReadVector(pIn + 1), b = ReadVector(pIn + 4);
    const Box oBox(Vector3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                   Vector3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
    p->EnableNodesInBox(oBox, ReadBoolean(pIn[7]));
    return 0;
}

int QelX_AIScriptAPI_navigation_enableNode(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    Node* p = NodeOf(pIn);
    if (!p) return 0;
    if (ReadBoolean(pIn[2]))
        p->iFlags &= (uint16)~SceneNavigationManager::kFlagDisabled;
    else
        p->iFlags |= SceneNavigationManager::kFlagDisabled;
    return 0;
}

int QelX_AIScriptAPI_navigation_getNodeTranslation(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const Node* p = NodeOf(pIn);
    return p ? WriteNumbers(pOut, p->oPosition.x, p->oPosition.y, p->oPosition.z) : WriteNilResults(pOut, 3);
}

int QelX_AIScriptAPI_navigation_isNodeOnBorder(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return NodeFlag(pIn, pOut, SceneNavigationManager::kFlagBorder, true);
}

int QelX_AIScriptAPI_navigation_isNodeEnabled(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return NodeFlag(pIn, pOut, SceneNavigationManager::kFlagDisabled, false);
}

// Answers as its name says: true while an object stands on the node or has
// claimed it.
int QelX_AIScriptAPI_navigation_isNodeInUse(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    return NodeFlag(pIn, pOut, SceneNavigationManager::kFlagOccupied, true);
}

} // extern "C"
