//------------------------------------------------------------------------------
// The shared functions of the script bindings.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

int __AI_API_ARGUMENT_GET_TYPE_QelX(const QelX::AIVariable* pInputs, int iPosition)
{
    if (!pInputs || iPosition < 1) return kAIArgumentOther;
    switch (pInputs[iPosition - 1].iType)
    {
    case QelX::AIVariable::kTypeNil:
        return kAIArgumentNil;
    case QelX::AIVariable::kTypeBoolean:
        return kAIArgumentBoolean;
    case QelX::AIVariable::kTypeNumber:
        return kAIArgumentNumber;
    case QelX::AIVariable::kTypeString:
        return kAIArgumentString;
    case QelX::AIVariable::kTypeHandle:
        return kAIArgumentHandle;
    default:
        return kAIArgumentOther;
    }
}

String AIScriptAPIBuildFullResourceName(const String& sName)
{
    const AIInstance* pInstance = AIInstance::GetRunningInstance();
    const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    if (!pModel || !pModel->GetNamespaces().GetCount()) return sName;
    String sFull;
    const Array<String, 11>& aFolders = pModel->GetNamespaces();
    for (uint32 i = 0; i < aFolders.GetCount(); i++)
    {
        sFull += aFolders[i];
        sFull += "/";
    }
    sFull += sName;
    return sFull;
}

namespace ScriptBinding
{

int WriteNeutralResults(QelX::AIVariable* p, int n, uint32 iKinds)
{
    for (int i = 0; i < n; i++, iKinds >>= 2)
    {
        switch ((Neutral)(iKinds & 3))
        {
        case Neutral::Number:
            p[i].SetNumberValue(0.0f);
            break;
        case Neutral::String:
            p[i].SetStringValue(QelX::AIVariable::GetStringPoolBufferAndCopy(""));
            break;
        case Neutral::Boolean:
            p[i].SetBooleanValue(false);
            break;
        case Neutral::Handle:
            p[i].SetType(QelX::AIVariable::kTypeNil);
            break;
        }
    }
    return n;
}

int WriteHandle(QelX::AIVariable& o, uint8 iKind, void* pPointer, bool bOwned)
{
    AIStack* pStack = GetStack();
    if (!pStack) return WriteNil(o);
    o.SetHandleValue(pStack->CreateTemporaryHandle(iKind, pPointer, bOwned));
    return 1;
}

namespace
{

// True when the running model has no folders, the common case (the ride makes
// its objects by the hundred): a name is then its own full name.
bool NamesAreFullNames()
{
    const AIInstance* pInstance = AIInstance::GetRunningInstance();
    const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    return !pModel || !pModel->GetNamespaces().GetCount();
}

// The last resource each type's lookup found, by its full name: scripts name
// the same resource for many objects a frame (the ride overrides the maps of
// its pieces every frame). An entry holds no reference; it answers only while
// the factories' content generation is the one it was found in, when the
// factory would answer the same resource, still listed and alive. Names too
// long for an entry are not remembered.
struct FoundResource
{
    char aFullName[64];
    Resource* pResource;
    uint64 iGeneration;
};
FoundResource aLastFound[Resource::kTypeCount];

FoundResource* FoundEntry(Resource::Type eType)
{
    return (uint32)eType < Resource::kTypeCount ? &aLastFound[eType] : nullptr;
}

} // namespace

bool BuildScriptResourceName(const char* pName, String& sFullName)
{
    if (!pName || !pName[0]) return false;
    if (NamesAreFullNames())
        sFullName = pName;
    else
        sFullName = AIScriptAPIBuildFullResourceName(String(pName));
    return StaysInsideItsFolderOrWarn(sFullName.GetBuffer());
}

bool StaysInsideItsFolderOrWarn(const char* pName)
{
    if (FileUtils::StaysInsideItsFolder(pName)) return true;
    Log::WarningF(Log::kCategoryScripting, "Refused resource name '%s': it leaves its folder", pName);
    return false;
}

Resource* GetResourceOfType(Resource::Type eType, const String& sName)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    Resource* pResource = pFactory ? pFactory->GetResource(eType, sName) : nullptr;
    if (pResource && pResource->GetType() != eType)
    {
        pResource->Release();
        return nullptr;
    }
    return pResource;
}

Resource* GetScriptNamedResource(Resource::Type eType, const char* pName)
{
    FoundResource* pEntry = FoundEntry(eType);
    // A name found before has passed the folder check already.
    if (pEntry && pEntry->pResource && pEntry->iGeneration == ResourceFactory::GetContentGeneration() && pName &&
        strcmp(pEntry->aFullName, pName) == 0 && NamesAreFullNames())
    {
        pEntry->pResource->AddRef();
        return pEntry->pResource;
    }
    String sName;
    if (!BuildScriptResourceName(pName, sName)) return nullptr;
    Resource* pResource = GetResourceOfType(eType, sName);
    if (pEntry && pResource && sName.GetLength() < sizeof pEntry->aFullName)
    {
        memcpy(pEntry->aFullName, sName.GetBuffer(), sName.GetLength() + 1);
        pEntry->pResource = pResource;
        pEntry->iGeneration = ResourceFactory::GetContentGeneration();
    }
    return pResource;
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
