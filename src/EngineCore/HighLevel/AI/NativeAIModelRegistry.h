//------------------------------------------------------------------------------
// The registry behind the exported registration functions of compiled AI
// models: five parallel arrays of 1,024 slots and a count that only grows.
// Constant-initialised, so that a model registering from another unit's
// static initialiser finds it ready whatever the order of initialisation.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIModel.h"

namespace Torvane
{
namespace EngineCore
{

class NativeAIModelRegistry
{
public:
    static const uint32 kCapacity = 1024;

    constexpr NativeAIModelRegistry()
        : aCreateInstance(), aGetStateMap(), aGetHandlerMap(), aGetVariableMap(), aNames(), iCount(0)
    {
    }

    // True after storing all five in the next slot; false (nothing stored,
    // an error logged) when full.
    bool Register(QelX::AICreateInstanceProc pCreateInstance, QelX::AIGetStateMapProc pGetStateMap,
                  QelX::AIGetHandlerMapProc pGetHandlerMap, QelX::AIGetVariableMapProc pGetVariableMap,
                  const char* pName)
    {
        if (iCount >= kCapacity)
        {
            ReportFull(pName);
            return false;
        }
        aCreateInstance[iCount] = pCreateInstance;
        aGetStateMap[iCount] = pGetStateMap;
        aGetHandlerMap[iCount] = pGetHandlerMap;
        aGetVariableMap[iCount] = pGetVariableMap;
        aNames[iCount] = pName;
        iCount++;
        return true;
    }

    uint32 GetCount() const { return iCount; }
    // The capacity test is redundant but lets the compiler see the bound.
    bool Has(uint32 i) const { return i < iCount && i < kCapacity; }
    QelX::AICreateInstanceProc GetCreateInstanceProcAt(uint32 i) const { return Has(i) ? aCreateInstance[i] : nullptr; }
    QelX::AIGetStateMapProc GetStateMapProcAt(uint32 i) const { return Has(i) ? aGetStateMap[i] : nullptr; }
    QelX::AIGetHandlerMapProc GetHandlerMapProcAt(uint32 i) const { return Has(i) ? aGetHandlerMap[i] : nullptr; }
    QelX::AIGetVariableMapProc GetVariableMapProcAt(uint32 i) const { return Has(i) ? aGetVariableMap[i] : nullptr; }
    const char* GetNameAt(uint32 i) const { return Has(i) ? aNames[i] : nullptr; }

    // The registry the exported functions serve.
    static NativeAIModelRegistry& GetStatic();

private:
    // A model left out would bind to nothing and fail only when its content
    // runs: the log says why at once. The log keeps lines written before it
    // has a file, so this is safe during static initialisation.
    static void ReportFull(const char* pName);

    QelX::AICreateInstanceProc aCreateInstance[kCapacity];
    QelX::AIGetStateMapProc aGetStateMap[kCapacity];
    QelX::AIGetHandlerMapProc aGetHandlerMap[kCapacity];
    QelX::AIGetVariableMapProc aGetVariableMap[kCapacity];
    const char* aNames[kCapacity];
    uint32 iCount;
};

} // namespace EngineCore
} // namespace Torvane
