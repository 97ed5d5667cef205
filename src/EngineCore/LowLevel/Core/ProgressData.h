//------------------------------------------------------------------------------
// Progress of a long-running job (pack building, XML parsing, sector and mesh
// generation): how far it has come, what it is doing, and a stop request that
// the job polls. Sub-jobs push child progress objects on a stack.
//
// The job writes from its own thread; StopProgress may come from another one.
// The busy flag guards the two texts and the child stack: whoever changes or
// walks them takes it, waiting by yielding the processor while it is held.
// Value, maximum and the stop flag are single atomic values.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>

namespace Torvane
{
namespace EngineCore
{

class ProgressData
{
public:
    typedef void (*NotificationFunction)();

    ProgressData();
    // Defined here: code built with type information (tests) emits the
    // class's type data itself, as the engine is built without it.
    virtual ~ProgressData() { StopProgress(); }

    // Back to idle: no stop request, no progress, no texts, no children.
    void ResetProgress();
    // Asks the innermost running level to stop: the last child, or this
    // object when there is none. Reaches one level down only.
    void StopProgress();
    // Children are not owned. False when the stack cannot grow.
    bool AddProgressChild(ProgressData* pChild);
    // Pops the last child; its stop request becomes this object's (a request
    // this object already has stays).
    void RemoveProgressChild();
    ProgressData* GetParentProgress() const { return pParent; }

    void SetProgressAction(const String& sText);
    void SetProgressItem(const String& sText);
    void SetProgressValue(uint32 iValue);
    void SetProgressMax(uint32 iMax);

    uint32 GetProgressValue() const { return iValue.load(std::memory_order_relaxed); }
    uint32 GetProgressMax() const { return iMax.load(std::memory_order_relaxed); }
    // Value over maximum; 0 while the maximum is 0.
    float GetProgressRatio() const;
    bool IsProgressStopped() const { return bStop.load(std::memory_order_relaxed) != 0; }
    // Copies of the texts, taken under the busy flag.
    void GetProgressAction(String& sOut) const;
    void GetProgressItem(String& sOut) const;
    uint32 GetProgressChildCount() const;

    // Called after each change of value, maximum, item or action; null by
    // default and set only by an owner outside the engine.
    void SetNotificationFunction(NotificationFunction pFunction) { pNotify = pFunction; }

private:
    ProgressData(const ProgressData&) = delete;
    ProgressData& operator=(const ProgressData&) = delete;

    void RaiseBusy() const;
    void ClearBusy() const { bBusy.store(0, std::memory_order_release); }
    void Notify() const
    {
        if (pNotify) pNotify();
    }

    std::atomic<uint32> iValue;
    std::atomic<uint32> iMax;
    String sItem;
    String sAction;
    Array<ProgressData*> aChildren;
    ProgressData* pParent;
    mutable std::atomic<uint8> bBusy;
    std::atomic<uint8> bStop;
    NotificationFunction pNotify;
};

} // namespace EngineCore
} // namespace Torvane
