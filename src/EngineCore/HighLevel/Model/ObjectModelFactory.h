//------------------------------------------------------------------------------
// The factory of object models, found under "Models/": every live model once,
// by name. The kernel makes it at start-up; at shut-down its content report
// names the models still alive.
//
// So far models are made empty and named by their maker; reading model files
// comes with the rest of the objects, so a model that is not listed is not
// found.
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
    // A listed model with a default object of the mask (none when that
    // object cannot be made); the caller holds its one reference.
    ObjectModel* CreateObjectModel(uint32 iTypeMask);
    // Reads the model's file; null until model files are read.
    ObjectModel* LoadObjectModel(const String& sName);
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
