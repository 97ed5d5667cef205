//------------------------------------------------------------------------------
// The process-wide registry of native plug-ins linked into the executable: a
// plug-in built in registers itself, under its name, during static
// initialisation, and every game that runs registers them all with its
// script stack. This program links none, so the registry stays empty.
//
// The functions have C names so that plug-in code built apart from the
// engine can reach them.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace QelX
{
class Plugin;
} // namespace QelX

namespace Torvane
{
namespace EngineCore
{

// Slots in the registry.
static constexpr uint32 kStaticallyLinkedPluginCapacity = 64;

// The registry's storage: zero-initialised before any constructor runs, so
// a plug-in registering from its own static constructor finds it ready.
// Only the functions below (and tests) touch it.
struct StaticallyLinkedPluginTable
{
    QelX::Plugin* aPlugins[kStaticallyLinkedPluginCapacity];
    const char* aNames[kStaticallyLinkedPluginCapacity];
    uint32 iCount;
};
extern StaticallyLinkedPluginTable oStaticallyLinkedPlugins;

extern "C"
{
    // False once every slot is taken.
    bool RegisterStaticallyLinkedPlugin(QelX::Plugin* pPlugin, const char* pName);
    uint32 GetStaticallyLinkedPluginCount();
    // Null for an index not below the count.
    QelX::Plugin* GetStaticallyLinkedPluginAt(uint32 iIndex);
    const char* GetStaticallyLinkedPluginNameAt(uint32 iIndex);
}

} // namespace EngineCore
} // namespace Torvane
