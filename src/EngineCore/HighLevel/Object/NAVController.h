//------------------------------------------------------------------------------
// An object's navigation controller (object flag 0x100): moves the object
// along paths over its scene's navigation nodes, at a speed that accelerates
// up to a limit, a height offset above the nodes.
//
// Its section of the object record is always empty: nothing of the
// controller is stored.
//
// So far scenes have no navigation nodes: the controller keeps its settings
// and its place in the record, and a frame moves nothing.
//------------------------------------------------------------------------------
#pragma once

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

    uint32 GetCurrentNode() const { return iCurrentNode; }
    uint32 GetTargetNode() const { return iTargetNode; }
    float GetSpeed() const { return fSpeed; }
    float GetAcceleration() const { return fAcceleration; }
    void SetAcceleration(float f) { fAcceleration = f; }
    float GetSpeedLimit() const { return fSpeedLimit; }
    void SetSpeedLimit(float f) { fSpeedLimit = f; }
    float GetMaxWaitTime() const { return fMaxWaitTime; }
    void SetMaxWaitTime(float f) { fMaxWaitTime = f; }
    float GetYOffset() const { return fYOffset; }
    float GetPathMaxLength() const { return fPathMaxLength; }

    // True.
    bool RunOneFrame(float fFrameTime);
    // Back to no node, no target and the default settings; the segment
    // progress, the target distance, the height offset and the cluster stay.
    // True.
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
