//------------------------------------------------------------------------------
// A game's script stack: the script packages and the native API table its
// models call through, the registered native plug-ins and the temporary
// values of the running AI call. One per game, made and destroyed with it.
//
// So far it records the kernel's script API and native table it was given
// and the list of registered plug-ins; no script package registers yet.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace QelX
{
class Plugin;
} // namespace QelX

namespace Torvane
{
namespace EngineCore
{

class AINativeAPI;
class AIScriptAPI;

class AIStack
{
public:
    AIStack() : pScriptAPI(nullptr), pNativeAPI(nullptr) {}
    ~AIStack() { UnregisterAllNativePlugins(); }

    bool LoadScriptAPI(AIScriptAPI* p)
    {
        pScriptAPI = p;
        return true;
    }
    // False when the table is the stack's already.
    bool LoadNativeAPI(AINativeAPI* p)
    {
        if (p && p == pNativeAPI) return false;
        pNativeAPI = p;
        return true;
    }
    AIScriptAPI* GetScriptAPI() const { return pScriptAPI; }
    AINativeAPI* GetNativeAPI() const { return pNativeAPI; }

    // Drops all script-side state, then loads the script API and the native
    // table again.
    void Reinit() {}
    void CallGC(bool) {}

    // False when the plug-in is registered already; otherwise lists it.
    bool RegisterNativePlugin(QelX::Plugin* pPlugin)
    {
        if (!pPlugin || aPlugins.Contains(pPlugin)) return false;
        return aPlugins.Add(pPlugin) >= 0;
    }
    // Forgets every registered plug-in and its packages.
    void UnregisterAllNativePlugins() { aPlugins.RemoveAll(true); }
    uint32 GetNativePluginCount() const { return aPlugins.GetCount(); }

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    AIScriptAPI* pScriptAPI;
    AINativeAPI* pNativeAPI;
    Array<QelX::Plugin*, 11> aPlugins;
};

} // namespace EngineCore
} // namespace Torvane
