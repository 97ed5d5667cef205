//------------------------------------------------------------------------------
// Progress of a long-running job.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <unistd.h>

namespace Torvane
{
namespace EngineCore
{

ProgressData::ProgressData() : iValue(0), iMax(0), pParent(nullptr), bBusy(0), bStop(0), pNotify(nullptr)
{
    ResetProgress();
}

void ProgressData::RaiseBusy() const
{
    // Waiting and raising are one step: a plain wait-then-set would let two
    // threads both see the flag clear and change the stack together.
    while (bBusy.exchange(1, std::memory_order_acquire)) usleep(0);
}

void ProgressData::ResetProgress()
{
    RaiseBusy();
    bStop.store(0, std::memory_order_relaxed);
    iValue.store(0, std::memory_order_relaxed);
    iMax.store(0, std::memory_order_relaxed);
    sAction.Empty();
    sItem.Empty();
    aChildren.RemoveAll();
    ClearBusy();
}

void ProgressData::StopProgress()
{
    RaiseBusy();
    if (aChildren.GetCount())
        aChildren.GetLast()->bStop.store(1, std::memory_order_relaxed);
    else
        bStop.store(1, std::memory_order_relaxed);
    ClearBusy();
}

bool ProgressData::AddProgressChild(ProgressData* pChild)
{
    if (!pChild) return false;
    pChild->pParent = this;
    RaiseBusy();
    const bool bAdded = aChildren.Add(pChild) >= 0;
    ClearBusy();
    return bAdded;
}

void ProgressData::RemoveProgressChild()
{
    RaiseBusy();
    if (aChildren.GetCount())
    {
        // The sub-job's stop request becomes ours, but a request made to us
        // while the sub-job ran is not withdrawn by a sub-job that ran on.
        if (aChildren.GetLast()->bStop.load(std::memory_order_relaxed))
            bStop.store(1, std::memory_order_relaxed);
        aChildren.RemoveLast();
    }
    ClearBusy();
}

void ProgressData::SetProgressAction(const String& sText)
{
    RaiseBusy();
    sAction = sText;
    ClearBusy();
    Notify();
}

void ProgressData::SetProgressItem(const String& sText)
{
    RaiseBusy();
    sItem = sText;
    ClearBusy();
    Notify();
}

void ProgressData::SetProgressValue(uint32 iNewValue)
{
    iValue.store(iNewValue, std::memory_order_relaxed);
    Notify();
}

void ProgressData::SetProgressMax(uint32 iNewMax)
{
    iMax.store(iNewMax, std::memory_order_relaxed);
    Notify();
}

float ProgressData::GetProgressRatio() const
{
    const uint32 iTotal = GetProgressMax();
    return iTotal ? (float)GetProgressValue() / (float)iTotal : 0.0f;
}

void ProgressData::GetProgressAction(String& sOut) const
{
    RaiseBusy();
    sOut = sAction;
    ClearBusy();
}

void ProgressData::GetProgressItem(String& sOut) const
{
    RaiseBusy();
    sOut = sItem;
    ClearBusy();
}

uint32 ProgressData::GetProgressChildCount() const
{
    RaiseBusy();
    const uint32 n = aChildren.GetCount();
    ClearBusy();
    return n;
}

} // namespace EngineCore
} // namespace Torvane
