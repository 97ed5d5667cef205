//------------------------------------------------------------------------------
// Object-model factory: the list of models and the content report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Hands out models by name, loading from disk those that are not yet in its list. GetObjectModel
// searches the list first and falls back to LoadObjectModel, which, like CloneObjectModel, gets
// its model from CreateObjectModel, where it is listed. The list holds plain pointers, so a search
// adds no reference, and the caller of GetObjectModel owns one that it must release.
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
    if (!QEL_ALLOC(p, true, 0) || !p)
    {
        Log::Warning(Log::kCategoryNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    // The result is not checked, so a model can come back without a default object.
    p->CreateDefaultObject(iTypeMask);
    AddObjectModel(p);
    p->SetReady(true);
    return p;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String& sName)
{
    if (sName.IsEmpty())
    {
        Log::Warning(Log::kCategoryNone, "Trying to load a model with an empty name");
        return nullptr;
    }
    File oFile;
    // Opened before the model is created, so a missing file puts nothing in the list.
    if (!oFile.OpenForLoad(ObjectModel::GetFilePath(sName).GetBuffer(), true)) return nullptr;
    ObjectModel* p = CreateObjectModel(0);
    if (p)
    {
        // The name comes before Load, which takes the pack for names inside the file from it.
        p->SetName(sName);
        if (p->Load(oFile)) p->SetReady(true);
    }
    oFile.Close();
    return p;
}

ObjectModel* ObjectModelFactory::CloneObjectModel(const ObjectModel* pModel)
{
    if (!pModel) return nullptr;
    ObjectModel* p = CreateObjectModel(0);
    // Copies the name too, so both models then answer to it and a search returns whichever is
    // listed first.
    if (p) p->Copy(*pModel);
    return p;
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& sName)
{
    if (sName.IsEmpty()) return nullptr;
    if (ObjectModel* p = SearchObjectModel(sName))
    {
        // A found model gains a reference here, while a loaded one has its first from the
        // constructor; either way the caller owes one Release.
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
    {
        const String& sName = aModels[i]->GetName();
        Log::MessageF(Log::kCategoryNone, "    -> '%s' (%d)", sName.IsEmpty() ? "Unknown" : sName.GetBuffer(),
                      (int)aModels[i]->GetRefCount());
    }
    Log::Message(Log::kCategoryNone, pSeparator);
}

} // namespace EngineCore
} // namespace Torvane
