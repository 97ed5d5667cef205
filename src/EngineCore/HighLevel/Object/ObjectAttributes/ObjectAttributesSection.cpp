//------------------------------------------------------------------------------
// Parts' sections: the resources they name.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributesSection.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

// Looks the name up under the kernel's current pack name. An empty name, or a kernel without a
// resource factory, gives null before any lookup.
Resource* ObjectAttributesSection::GetNamedResource(Resource::Type eType, const String& sName)
{
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    if (sName.IsEmpty() || !pFactory) return nullptr;
    Resource* p = pFactory->GetResource(eType, pKernel->GetPackName() + sName);
    // On a type mismatch the reference is given back here, because the caller receives null and
    // could not release it.
    if (p && p->GetType() != eType)
    {
        p->Release();
        return nullptr;
    }
    return p;
}

} // namespace EngineCore
} // namespace Torvane
