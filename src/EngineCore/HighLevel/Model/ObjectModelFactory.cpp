//------------------------------------------------------------------------------
// Object-model factory: the list of models and the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

ObjectModel* ObjectModelFactory::SearchObjectModel(const String& sName) const
{
    for (uint32 i = 0; i < aModels.GetCount(); i++)
    {
        if (aModels[i]->GetName() == sName) return aModels[i];
    }
    return nullptr;
}

ObjectModel* ObjectModelFactory::CreateObjectModel(uint32 iTypeMask)
{
    ObjectModel* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p) return nullptr;
    p->CreateDefaultObject(iTypeMask);
    AddObjectModel(p);
    return p;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String&)
{
    return nullptr;
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& sName)
{
    if (sName.IsEmpty()) return nullptr;
    if (ObjectModel* p = SearchObjectModel(sName))
    {
        p->AddRef();
        return p;
    }
    ObjectModel* p = LoadObjectModel(sName);
    if (!p) Log::WarningF(Log::kCategoryNone, "Cannot load object model '%s'", sName.GetBuffer());
    return p;
}

void ObjectModelFactory::DumpContent() const
{
    const char* const pSeparator = "==============================";
    Log::Message(Log::kCategoryNone, pSeparator);
    Log::Message(Log::kCategoryNone, "Dumping Object Model Factory :");
    Log::Message(Log::kCategoryNone, pSeparator);
    for (uint32 i = 0; i < aModels.GetCount(); i++)
        Log::MessageF(Log::kCategoryNone, "    -> '%s' (%d)", aModels[i]->GetName().GetBuffer(),
                      (int)aModels[i]->GetRefCount());
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
