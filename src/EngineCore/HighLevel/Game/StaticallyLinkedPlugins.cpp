//------------------------------------------------------------------------------
// The registry of statically linked native plug-ins. Filled only during
// static initialisation, before any thread starts, and read afterwards: no
// lock.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Game/StaticallyLinkedPlugins.h"

namespace Torvane
{
namespace EngineCore
{

StaticallyLinkedPluginTable oStaticallyLinkedPlugins;

extern "C" bool RegisterStaticallyLinkedPlugin(QelX::Plugin* pPlugin, const char* pName)
{
    if (oStaticallyLinkedPlugins.iCount >= kStaticallyLinkedPluginCapacity) return false;
    oStaticallyLinkedPlugins.aPlugins[oStaticallyLinkedPlugins.iCount] = pPlugin;
    oStaticallyLinkedPlugins.aNames[oStaticallyLinkedPlugins.iCount] = pName;
    oStaticallyLinkedPlugins.iCount++;
    return true;
}

extern "C" uint32 GetStaticallyLinkedPluginCount()
{
    return oStaticallyLinkedPlugins.iCount;
}

extern "C" QelX::Plugin* GetStaticallyLinkedPluginAt(uint32 iIndex)
{
    return iIndex < oStaticallyLinkedPlugins.iCount ? oStaticallyLinkedPlugins.aPlugins[iIndex] : nullptr;
}

extern "C" const char* GetStaticallyLinkedPluginNameAt(uint32 iIndex)
{
    return iIndex < oStaticallyLinkedPlugins.iCount ? oStaticallyLinkedPlugins.aNames[iIndex] : nullptr;
}

} // namespace EngineCore
} // namespace Torvane
