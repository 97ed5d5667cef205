//------------------------------------------------------------------------------
// An instance of an AI model on an object or a player. So far the stack of
// instances whose handlers are running, which the kernel empties at shut-down.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Torvane
{
namespace EngineCore
{

class AIInstance
{
public:
    static uint32 GetRunningInstanceCount() { return aRunningInstances.GetCount(); }
    // Empties the stack and frees its storage.
    static void EmptyRunningInstanceStack() { aRunningInstances.RemoveAll(true); }

private:
    static Array<AIInstance*> aRunningInstances;
};

} // namespace EngineCore
} // namespace Torvane
