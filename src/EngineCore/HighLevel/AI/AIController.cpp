//------------------------------------------------------------------------------
// AI controller: the owner's instances, their frames and the AI section.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIController.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

// Keeps one owner's AI instances in an array and steps, copies, saves and loads them.
// AddAIInstance is the way in, for Copy and Load as well, and the other removals go through
// RemoveAIInstanceAt. Handlers may remove instances while a loop walks the array, so the frame and
// activation loops look at the slot again after a call before they move on. Load reads the entries
// in the order Save wrote them and replaces whatever the controller held.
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
        // Nothing is bound to the instance yet, so it is freed directly instead of through
        // Destroy.
        Memory::Free(p);
        return nullptr;
    }
    p->SetModel(pModel);
    p->SetOwnerObject(pOwnerObject);
    p->SetOwnerUser(pOwnerUser);
    // Must follow SetModel, which makes the model's initial state current. Left that way,
    // Initialize would run that state's onLeave before it had ever been entered.
    p->SetCurrentState(-1);
    return p;
}

void AIController::RemoveAIInstanceAt(uint32 iIndex)
{
    if (iIndex >= aInstances.GetCount()) return;
    AIInstance* p = aInstances[iIndex];
    // The slot goes first: Destroy may only mark an instance whose call is running, and the array
    // must not reach it in the meantime.
    aInstances.RemoveAt(iIndex);
    AIInstance::Destroy(p);
}

void AIController::RemoveAIInstance(const AIModel* pModel)
{
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        // Stopping at the first match is enough, since AddAIInstance allows one instance per
        // model.
        if (aInstances[i]->GetModel() == pModel)
        {
            RemoveAIInstanceAt(i);
            return;
        }
    }
}

// Takes the last entry each time, so no remaining entry has to move, and reads the count again on
// each pass.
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
        // The lengths are compared first, so strcmp runs only on names that could match.
        if (sShort.GetLength() == oModelName.GetLength() &&
            strcmp(sShort.GetBuffer(), oModelName.GetBuffer()) == 0)
            return aInstances[i];
    }
    return nullptr;
}

bool AIController::Reinit()
{
    bool bResult = true;
    // The call stands left of the &&, so an earlier failure does not keep later instances from
    // being reinitialised.
    for (uint32 i = 0; i < aInstances.GetCount(); i++) bResult = aInstances[i]->Reinit() && bResult;
    return bResult;
}

bool AIController::RunOneFrame(float /*fElapsed*/)
{
    bool bResult = true;
    uint32 i = 0;
    // With A, B, C, if B removes itself or A during its call, slot 1 then holds C: i stays at 1
    // and C still runs this frame. A plain i++ would skip it.
    while (i < aInstances.GetCount())
    {
        AIInstance* p = aInstances[i];
        if (p->IsEnabled()) bResult = p->RunOneFrame() && bResult;
        // An instance that removed itself left its place to the next one;
        // p is not read again, it may be gone.
        if (i < aInstances.GetCount() && aInstances[i] == p) i++;
    }
    return bResult;
}

void AIController::OnObjectActivate()
{
    uint32 i = 0;
    while (i < aInstances.GetCount())
    {
        AIInstance* p = aInstances[i];
        p->OnObjectActivate();
        // Same rule as in RunOneFrame: advance only if the slot still holds the instance just
        // called.
        if (i < aInstances.GetCount() && aInstances[i] == p) i++;
    }
}

void AIController::OnObjectDeactivate()
{
    uint32 i = 0;
    while (i < aInstances.GetCount())
    {
        AIInstance* p = aInstances[i];
        p->OnObjectDeactivate();
        if (i < aInstances.GetCount() && aInstances[i] == p) i++;
    }
}

void AIController::InvalidateObjectReferences(const Object* pObject)
{
    for (uint32 i = 0; i < aInstances.GetCount(); i++) aInstances[i]->InvalidateObjectReferences(pObject);
}

bool AIController::Copy(const AIController* pOther)
{
    // Must come before the removal below, which would otherwise empty the source. A null source
    // still clears this controller, then gives false.
    if (pOther == this) return pOther != nullptr;
    RemoveAllAIInstances();
    if (!pOther) return false;
    for (uint32 i = 0; i < pOther->aInstances.GetCount(); i++)
    {
        const AIInstance* pSource = pOther->aInstances[i];
        // The new instance is bound to this controller's owner, not to the source's. An entry
        // whose model is null, or for which memory runs out, is passed over and the rest are still
        // copied.
        if (AIInstance* p = AddAIInstance(pSource->GetModel())) p->Copy(pSource);
    }
    return true;
}

bool AIController::SearchReferencedResources(Resource::Type eType, Array<ResourceRef>& aReferences,
                                             bool bModifiedOnly)
{
    bool bAdded = false;
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        AIModel* pModel = aInstances[i]->GetModel();
        if (!pModel) continue;
        // bModifiedOnly filters the model's own entry only; the resources it refers to are
        // searched below even when the model is unmodified.
        if ((eType == Resource::kTypeAll || eType == Resource::kTypeAIModel) &&
            (!bModifiedOnly || pModel->HasBeenModified()))
        {
            ResourceRef oRef;
            oRef.eType = Resource::kTypeAIModel;
            oRef.sName = pModel->GetName();
            // The call stands left of the || so that it runs even when something was added before.
            bAdded = aReferences.AddIfNotPresent(oRef) || bAdded;
        }
        bAdded = pModel->SearchReferencedResources(eType, aReferences, bModifiedOnly, true) || bAdded;
    }
    return bAdded;
}

bool AIController::Save(File& oFile) const
{
    // A count byte that wrapped would make the reader take the wrong number
    // of entries: refuse instead.
    if (aInstances.GetCount() > kMaxSavedCount)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "Cannot save %u AI instances (max %u)", aInstances.GetCount(),
                    kMaxSavedCount);
        return false;
    }
    // All counts are checked before the first byte is written, so a refused save leaves the file
    // as it was.
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        const uint32 n = aInstances[i]->GetSavedValues().GetCount();
        if (n > kMaxSavedCount)
        {
            const AIModel* pModel = aInstances[i]->GetModel();
            Log::ErrorF(Log::kCategoryLoadSave, "Cannot save %u values of AI model '%s' (max %u)", n,
                        pModel ? pModel->GetName().GetBuffer() : "", kMaxSavedCount);
            return false;
        }
    }
    oFile.BeginWriteSection();
    oFile << (uint8)kSectionVersion;
    oFile << (uint8)aInstances.GetCount();
    for (uint32 i = 0; i < aInstances.GetCount(); i++)
    {
        const AIModel* pModel = aInstances[i]->GetModel();
        // An instance without a model is written with an empty name and keeps its section, so the
        // entries still agree with the count byte.
        oFile << (pModel ? pModel->GetNameForSave() : String());
        oFile.BeginWriteSection();
        aInstances[i]->Save(oFile);
        oFile.EndWriteSection();
    }
    oFile.EndWriteSection();
    return true;
}

bool AIController::Load(File& oFile)
{
    // Not even a section size left.
    if (oFile.GetCursor() > oFile.GetSize() || oFile.GetSize() - oFile.GetCursor() < 4) return false;
    oFile.BeginReadSection();
    uint8 iVersion = 0, iCount = 0;
    oFile >> iVersion;
    oFile >> iCount;
    // Done after the size test above, so a file too short to hold a section leaves the present
    // instances in place.
    RemoveAllAIInstances();
    aInstances.Reserve(iCount);
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    for (uint32 i = 0; i < iCount; i++)
    {
        String sName;
        oFile >> sName;
        AIInstance* pInstance = nullptr;
        if (!sName.IsEmpty() && pFactory)
        {
            const String sFullName = pKernel->GetPackName() + sName;
            AIModel* pModel = static_cast<AIModel*>(pFactory->GetResource(Resource::kTypeAIModel, sFullName));
            if (pModel)
            {
                pInstance = AddAIInstance(pModel);
                // SetModel took a reference of its own; this drops the one held here since
                // GetResource, also when AddAIInstance gave null.
                pModel->Release();
            }
        }
        if (iVersion >= 2)
        {
            // Opened and closed even without an instance, so that an entry whose model was not
            // found does not shift the reading of the next one.
            oFile.BeginReadSection();
            if (pInstance) pInstance->Load(oFile, iVersion);
            oFile.EndReadSection();
        }
    }
    oFile.EndReadSection();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
