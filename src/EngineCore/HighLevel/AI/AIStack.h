//------------------------------------------------------------------------------
// A game's script stack: the script packages and the native API table its
// models call through, the registered native plug-ins and the temporary
// values of the running AI call. One per game, made and destroyed with it.
//
// So far it records the kernel's script API and native table it was given
// only; no package or plug-in registers yet.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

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

    // Forgets every registered plug-in and its packages.
    void UnregisterAllNativePlugins() {}

private:
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    AIScriptAPI* pScriptAPI;
    AINativeAPI* pNativeAPI;
};

} // namespace EngineCore
} // namespace Torvane
