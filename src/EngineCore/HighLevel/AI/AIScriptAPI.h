//------------------------------------------------------------------------------
// The by-name registry of script packages a script build would fill. The
// kernel makes one AIScriptAPI at start-up (memory category 11) and destroys
// it at shut-down; nothing registers a package in this program.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class ScriptAPIPackage;

class ScriptAPI
{
public:
    ScriptAPI() {}
    virtual ~ScriptAPI() {}

    // False when the package is listed already (or the list cannot grow).
    bool RegisterPackage(ScriptAPIPackage* pPackage)
    {
        if (aPackages.Contains(pPackage)) return false;
        return aPackages.Add(pPackage) >= 0;
    }
    uint32 GetPackageCount() const { return aPackages.GetCount(); }
    // There is no documentation to write here.
    bool BuildHTMLDocumentation(const String&, const String&) { return true; }

private:
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    Array<ScriptAPIPackage*, 11> aPackages;
};

class AIScriptAPI : public ScriptAPI
{
public:
    AIScriptAPI() {}
    ~AIScriptAPI() override {}
};

} // namespace EngineCore
} // namespace Torvane
