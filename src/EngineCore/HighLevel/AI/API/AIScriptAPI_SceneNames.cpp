//------------------------------------------------------------------------------
// Resources named by scripts, for the scene package.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

namespace
{
// An absolute name, or a ".." part between separators.
bool LeavesItsFolder(const char* p)
{
    if (p[0] == '/' || p[0] == '\\') return true;
    for (const char* pPart = p; *pPart;)
    {
        const char* pEnd = pPart;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\') pEnd++;
        if (pEnd - pPart == 2 && pPart[0] == '.' && pPart[1] == '.') return true;
        pPart = *pEnd ? pEnd + 1 : pEnd;
    }
    return false;
}
} // namespace

bool BuildScriptResourceName(const char* pName, String& sFull)
{
    if (!pName || !pName[0]) return false;
    // A model without folders, the common case (the ride makes its objects
    // by the hundred), takes the name as it is, without an interim string.
    const AIInstance* pInstance = AIInstance::GetRunningInstance();
    const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    if (pModel && pModel->GetNamespaces().GetCount())
        sFull = AIScriptAPIBuildFullResourceName(String(pName));
    else
        sFull = pName;
    if (LeavesItsFolder(sFull.GetBuffer()))
    {
        Log::WarningF(Log::kCategoryScripting, "Refused resource name '%s': it leaves its folder",
                      sFull.GetBuffer());
        return false;
    }
    return true;
}

GFXTexture* GetScriptTexture(const char* pName)
{
    String sFull;
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    if (!pFactory || !BuildScriptResourceName(pName, sFull)) return nullptr;
    return static_cast<GFXTexture*>(pFactory->GetResource(Resource::kTypeTexture, sFull));
}

ObjectModel* GetScriptObjectModel(const char* pName)
{
    String sFull;
    ObjectModelFactory* pFactory = Kernel::GetInstance()->GetObjectModelFactory();
    if (!pFactory || !BuildScriptResourceName(pName, sFull)) return nullptr;
    return pFactory->GetObjectModel(sFull);
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
