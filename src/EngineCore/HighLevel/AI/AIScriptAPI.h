//------------------------------------------------------------------------------
// The kernel's by-name registry of script packages. The kernel makes one at
// start-up (memory category 11) and destroys it at shut-down; nothing
// registers a package in this program.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{

class AIScriptAPI
{
public:
    AIScriptAPI() {}
    virtual ~AIScriptAPI() {}

private:
    AIScriptAPI(const AIScriptAPI&) = delete;
    AIScriptAPI& operator=(const AIScriptAPI&) = delete;
};

} // namespace EngineCore
} // namespace Torvane
