//------------------------------------------------------------------------------
// AI controller: adding, finding and dropping instances.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

AIInstance* AIController::AddAIInstance(AIModel* pModel)
{
    if (!pModel) return nullptr;
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        if (aInstances[i]->GetModel() == pModel) return nullptr;
    }
    AIInstance* p = nullptr;
    if (!QEL_ALLOC(p, true, 11) || !p) return nullptr;
    if (aInstances.Add(p) < 0)
    {
        Memory::Free(p);
        return nullptr;
    }
    p->SetModel(pModel);
    p->SetOwnerObject(pOwnerObject);
    p->SetOwnerUser(pOwnerUser);
    return p;
}

void AIController::RemoveAIInstanceAt(uint32 iIndex)
{
    if (iIndex >= aInstances.GetCount()) return;
    AIInstance* p = aInstances[iIndex];
    aInstances.RemoveAt(iIndex);
    Memory::Free(p);
}

void AIController::RemoveAllAIInstances()
{
    while (aInstances.GetCount()) RemoveAIInstanceAt(aInstances.GetCount() - 1);
    aInstances.RemoveAll(true);
}

AIInstance* AIController::GetAIInstance(const ConstString& oModelName) const
{
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        const AIModel* pModel = aInstances[i]->GetModel();
        if (!pModel) continue;
        const String& sShort = pModel->GetShortName();
        if (sShort.GetLength() == oModelName.GetLength() &&
            strcmp(sShort.GetBuffer(), oModelName.GetBuffer()) == 0)
            return aInstances[i];
    }
    return nullptr;
}

bool AIController::Reinit()
{
    bool bResult = true;
    for (uint32 i = 0; i < aInstances.GetCount(); i++) bResult = aInstances[i]->Reinit() && bResult;
    return bResult;
}

void AIController::InvalidateObjectReferences(const Object* pObject)
{
    for (uint32 i = 0; i < aInstances.GetCount(); i++) aInstances[i]->InvalidateObjectReferences(pObject);
}

bool AIController::Copy(const AIController* pOther)
{
    RemoveAllAIInstances();
    if (!pOther) return false;
    for (uint32 i = 0; i < pOther->aInstances.GetCount(); i++)
        AddAIInstance(pOther->aInstances[i]->GetModel());
    return true;
}

} // namespace EngineCore
} // namespace Torvane
