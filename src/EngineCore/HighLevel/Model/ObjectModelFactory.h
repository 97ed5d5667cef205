//------------------------------------------------------------------------------
// The factory of object models, found under "Models/": every live model once,
// by name, loaded from its file when first asked for. The kernel makes it at
// start-up; at shut-down its content report names the models still alive.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectModel;

class ObjectModelFactory
{
public:
    ObjectModelFactory() : sDirectory("Models/") {}
    ~ObjectModelFactory() {}

    const String& GetDirectory() const { return sDirectory; }

    void AddObjectModel(ObjectModel* pModel) { aModels.Add(pModel); }
    // An empty factory holds no storage either.
    void RemoveObjectModel(ObjectModel* pModel)
    {
        aModels.Remove(pModel);
        if (aModels.IsEmpty()) aModels.RemoveAll(true);
    }
    // Exactly equal name; no reference added.
    ObjectModel* SearchObjectModel(const String& sName) const;
    // A listed, ready model with a default object of the mask (none when
    // that object cannot be made); the caller holds its one reference. Null,
    // with a warning, when memory runs out.
    ObjectModel* CreateObjectModel(uint32 iTypeMask);
    // Reads the model's file into a new listed model, which is returned also
    // when its file does not load (its default object then stays empty);
    // null when the file cannot be opened.
    ObjectModel* LoadObjectModel(const String& sName);
    // A new listed model with the same name and a copy of the default object.
    ObjectModel* CloneObjectModel(const ObjectModel* pModel);
    // The model with one more reference, loaded when not listed; null, with
    // "Cannot load object model '%s'", when there is none.
    ObjectModel* GetObjectModel(const String& sName);
    uint32 GetObjectModelCount() const { return aModels.GetCount(); }

    // Logs the models still listed.
    void DumpContent() const;

private:
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    Array<ObjectModel*> aModels;
    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
