//------------------------------------------------------------------------------
// The registry of statically linked native AI models and its exported
// functions.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/NativeAIModelRegistry.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The constexpr constructor makes this constant initialisation: the compiler
// fills it in, so no constructor can run after a model has registered.
NativeAIModelRegistry oStaticRegistry;
} // namespace

// Every exported function below goes through this one object, so an index means the same slot to
// all of them.
NativeAIModelRegistry& NativeAIModelRegistry::GetStatic()
{
    return oStaticRegistry;
}

// Called by Register just before it returns false. An empty string replaces a null name, because
// %s must not receive a null pointer.
void NativeAIModelRegistry::ReportFull(const char* pName)
{
    Log::ErrorF(Log::kCategoryScripting, "Native AI model '%s' not registered: the registry is full (%u models)",
                pName ? pName : "", kCapacity);
}

} // namespace EngineCore
} // namespace Torvane

using Torvane::EngineCore::NativeAIModelRegistry;
using Torvane::EngineCore::uint32;

extern "C" {

// Indices follow the order of registration: the first model gets 0, the 1,024th gets 1023, and the
// next call answers 0 and stores nothing. Names are not compared, so registering twice takes two
// slots. Only the name's pointer is kept, so the string must stay alive as long as the registry is
// read.
uint32 RegisterStaticallyLinkedNativeAIModel(QelX::AICreateInstanceProc pCreateInstance,
                                             QelX::AIGetStateMapProc pGetStateMap,
                                             QelX::AIGetHandlerMapProc pGetHandlerMap,
                                             QelX::AIGetVariableMapProc pGetVariableMap, const char* pName)
{
    return NativeAIModelRegistry::GetStatic().Register(pCreateInstance, pGetStateMap, pGetHandlerMap,
                                                       pGetVariableMap, pName)
               ? 1
               : 0;
}

// Indices below this count are valid and stay so, since slots are neither removed nor moved.
uint32 GetStaticallyLinkedNativeAIModelCount()
{
    return NativeAIModelRegistry::GetStatic().GetCount();
}

// Null for an index at or past the count, but also for a model that registered a null callback, as
// Register stores what it is given.
QelX::AICreateInstanceProc GetStaticallyLinkedNativeAIModelCreateInstanceProcAt(uint32 iIndex)
{
    return NativeAIModelRegistry::GetStatic().GetCreateInstanceProcAt(iIndex);
}

QelX::AIGetStateMapProc GetStaticallyLinkedNativeAIModelGetStateMapProcAt(uint32 iIndex)
{
    return NativeAIModelRegistry::GetStatic().GetStateMapProcAt(iIndex);
}

QelX::AIGetHandlerMapProc GetStaticallyLinkedNativeAIModelGetHandlerMapProcAt(uint32 iIndex)
{
    return NativeAIModelRegistry::GetStatic().GetHandlerMapProcAt(iIndex);
}

QelX::AIGetVariableMapProc GetStaticallyLinkedNativeAIModelGetVariableMapProcAt(uint32 iIndex)
{
    return NativeAIModelRegistry::GetStatic().GetVariableMapProcAt(iIndex);
}

// The pointer given at registration, not a copy, or null past the count.
const char* GetStaticallyLinkedNativeAIModelNameAt(uint32 iIndex)
{
    return NativeAIModelRegistry::GetStatic().GetNameAt(iIndex);
}

} // extern "C"
