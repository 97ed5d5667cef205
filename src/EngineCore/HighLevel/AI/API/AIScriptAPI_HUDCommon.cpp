//------------------------------------------------------------------------------
// The shared part of the hud bindings that is not inline: resources named by
// scripts.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDCommon.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

namespace
{
// A name that stays inside the folder it is looked up in: not absolute, no
// ".." part.
bool StaysInsideItsFolder(const char* p)
{
    if (p[0] == '/' || p[0] == '\\') return false;
    for (const char* pPart = p; *pPart;)
    {
        const char* pEnd = pPart;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\') pEnd++;
        if (pEnd - pPart == 2 && pPart[0] == '.' && pPart[1] == '.') return false;
        pPart = *pEnd ? pEnd + 1 : pEnd;
    }
    return true;
}
} // namespace

bool BuildScriptResourceName(const char* pName, String& rFullName)
{
    rFullName = AIScriptAPIBuildFullResourceName(String(pName));
    if (StaysInsideItsFolder(rFullName.GetBuffer())) return true;
    Log::WarningF(Log::kCategoryLoadSave, "Refusing resource name '%s': it leaves its folder",
                  rFullName.GetBuffer());
    return false;
}

Resource* GetScriptNamedResource(Resource::Type eType, const char* pName)
{
    String sName;
    if (!pName || !pName[0] || !BuildScriptResourceName(pName, sName)) return nullptr;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    return pFactory ? pFactory->GetResource(eType, sName) : nullptr;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
