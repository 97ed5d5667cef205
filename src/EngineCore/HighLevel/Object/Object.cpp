//------------------------------------------------------------------------------
// Objects: parts, references, scene and parent links, copies.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The part of one type bit; null for the kinds that have no class yet.
ObjectAttributes* CreatePart(uint32 iBit)
{
    switch (iBit)
    {
    case Object::kTypeCamera:
    {
        ObjectCameraAttributes* p = nullptr;
        QEL_ALLOC(p, true, 0);
        return p;
    }
    case Object::kTypeGroup:
    {
        ObjectGroupAttributes* p = nullptr;
        QEL_ALLOC(p, true, 0);
        return p;
    }
    default:
        return nullptr;
    }
}

// Frees a part as the class it was made as: the allocator accounts by the
// size of the type it is given.
void DestroyPart(uint32 iBit, ObjectAttributes* p)
{
    switch (iBit)
    {
    case Object::kTypeCamera:
    {
        ObjectCameraAttributes* pCamera = static_cast<ObjectCameraAttributes*>(p);
        Memory::Free(pCamera);
        break;
    }
    case Object::kTypeGroup:
    {
        ObjectGroupAttributes* pGroup = static_cast<ObjectGroupAttributes*>(p);
        Memory::Free(pGroup);
        break;
    }
    default:
        Memory::Free(p);
        break;
    }
}

// The status bits a copy takes over, each set or cleared to match.
const uint32 kStatusFlags =
    0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x20000;
} // namespace

Object::Object()
    : iType(0), iFlags(0), iRuntimeFlags(kRuntimeFlagActive), iRefCount(1), iID(0), pModel(nullptr),
      pParent(nullptr), pScene(nullptr), aAttributes{}, pAIController(nullptr)
{
}

Object::~Object()
{
    // A handle that the running AI call holds on this object must read as
    // invalid from now on, not as freed memory.
    if (Game* pGame = Kernel::GetInstance()->GetCurrentGame())
        if (AIStack* pStack = pGame->GetAIStack()) pStack->InvalidateTemporaryHandles(this);
    SetModel(nullptr);
    DestroyAttributes(kTypeAll);
    DestroyAIController();
}

ObjectFactory* Object::GetFactory()
{
    return Kernel::GetInstance()->GetObjectFactory();
}

void Object::Release()
{
    if (--iRefCount > 0) return;
    if (ObjectFactory* pFactory = GetFactory())
    {
        pFactory->RemoveObject(this);
        return;
    }
    Object* pThis = this;
    Memory::Free(pThis);
}

//------------------------------------------------------------------------------
// Attribute parts
//------------------------------------------------------------------------------
bool Object::CreateAttributes(uint32 iMask)
{
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        if (!(iMask & iBit) || aAttributes[i]) continue;
        aAttributes[i] = CreatePart(iBit);
        if (!aAttributes[i]) continue;
        aAttributes[i]->SetOwner(this);
        iType |= iBit;
    }
    return true;
}

void Object::DestroyAttributes(uint32 iMask)
{
    for (uint32 i = 0; i < kAttributeCount; i++)
    {
        const uint32 iBit = 1u << i;
        if (!(iMask & iBit) || !(iType & iBit)) continue;
        // Cleared first, so that what the part's destruction sets off sees
        // the object without it.
        ObjectAttributes* p = aAttributes[i];
        aAttributes[i] = nullptr;
        iType &= ~iBit;
        if (p) DestroyPart(iBit, p);
    }
}

ObjectGroupAttributes* Object::GetGroupAttributes() const
{
    return (iType & kTypeGroup) ? static_cast<ObjectGroupAttributes*>(aAttributes[1]) : nullptr;
}

void Object::Reinit()
{
    if (pAIController) pAIController->Reinit();
}

//------------------------------------------------------------------------------
// Controllers
//------------------------------------------------------------------------------
bool Object::CreateAIController()
{
    if (!QEL_ALLOC(pAIController, true, 11) || !pAIController)
    {
        iFlags &= ~(uint32)kFlagHasAIController;
        return false;
    }
    pAIController->SetOwnerObject(this);
    iFlags |= kFlagHasAIController;
    return true;
}

void Object::DestroyAIController()
{
    if (pAIController) Memory::Free(pAIController);
    iFlags &= ~(uint32)kFlagHasAIController;
}

//------------------------------------------------------------------------------
// Scene, parent and model
//------------------------------------------------------------------------------
void Object::SetScene(Scene* p)
{
    if (p == pScene) return;
    pScene = p;
    if (p)
        AddRef();
    else
        Release();
}

void Object::SetParent(Object* p, bool /*bKeepGlobalPlacement*/)
{
    if (p == GetParent()) return;
    pParent = p;
    if (p)
    {
        iFlags |= kFlagHasParent;
        AddRef();
    }
    else
    {
        iFlags &= ~(uint32)kFlagHasParent;
        Release();
    }
}

void Object::SetModel(ObjectModel* p)
{
    if (p == pModel) return;
    if (pModel && pModel->GetDefaultObject() != this) pModel->Release();
    pModel = p;
    if (pModel && pModel->GetDefaultObject() != this) pModel->AddRef();
}

bool Object::Copy(const Object& oOther, bool bWithModel)
{
    if (bWithModel) SetModel(oOther.pModel);
    iRuntimeFlags = oOther.iRuntimeFlags;
    iFlags = (iFlags & ~kStatusFlags) | (oOther.iFlags & kStatusFlags);

    if (oOther.pAIController && !pAIController)
        CreateAIController();
    else if (!oOther.pAIController && pAIController)
        DestroyAIController();
    if (pAIController) pAIController->Copy(oOther.pAIController);

    DestroyAttributes(iType & ~oOther.iType);
    CreateAttributes(oOther.iType);
    if (ObjectGroupAttributes* pGroup = GetGroupAttributes()) pGroup->Copy(oOther);
    return true;
}

} // namespace EngineCore
} // namespace Torvane
