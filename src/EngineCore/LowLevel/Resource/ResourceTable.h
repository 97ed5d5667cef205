//------------------------------------------------------------------------------
// Resources by 32-bit ID, in ascending ID order, with one reference held on
// each: the table under the banks (sounds by ID, animation clips by ID).
// In a file: the count, then each ID and the resource's name without the
// import marker.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

template <typename T, uint8 kCategory = 0>
class ResourceTable
{
public:
    enum Change
    {
        kUnchanged,
        kChanged,
        kFailed, // the table could not grow
    };

    ResourceTable() {}
    ~ResourceTable() { RemoveAll(); }

    // Null removes the ID. Storing what the ID holds already, or removing an
    // absent ID, changes nothing.
    Change Set(uint32 iID, T* p)
    {
        uint32 i = 0;
        if (oTable.SearchIndex(iID, i))
        {
            T*& pStored = oTable.GetAt(i);
            if (pStored == p) return kUnchanged;
            pStored->Release();
            if (p)
            {
                pStored = p;
                p->AddRef();
            }
            else
            {
                oTable.RemoveAt(i);
            }
            return kChanged;
        }
        if (!p) return kUnchanged;
        if (!oTable.Add(iID, p)) return kFailed;
        p->AddRef();
        return kChanged;
    }

    // Releases every resource.
    void RemoveAll()
    {
        for (uint32 i = 0; i < oTable.GetCount(); i++) oTable.GetAt(i)->Release();
        oTable.RemoveAll(true);
    }

    // Null for an ID that holds nothing.
    T* Get(uint32 iID) const
    {
        T* const* pp = oTable.Get(iID);
        return pp ? *pp : nullptr;
    }
    uint32 GetCount() const { return oTable.GetCount(); }
    uint32 GetIDAt(uint32 i) const { return oTable.GetKeyAt(i); }
    T* GetAt(uint32 i) const { return oTable.GetAt(i); }

    void Write(File& oFile) const
    {
        oFile << oTable.GetCount();
        for (uint32 i = 0; i < oTable.GetCount(); i++)
            oFile << oTable.GetKeyAt(i) << oTable.GetAt(i)->GetNameForSave();
    }

    // What a holder's SearchReferencedResources adds: every resource, as a
    // reference of its type, once, when the filter takes that type.
    bool AddReferences(Resource::Type eType, Resource::Type eFilter, Array<ResourceRef>& aReferences,
                       bool bModifiedOnly) const
    {
        if (eFilter != eType && eFilter != Resource::kTypeAll) return false;
        bool bAdded = false;
        for (uint32 i = 0; i < oTable.GetCount(); i++)
        {
            if (Resource::AddReference(oTable.GetAt(i), eType, eFilter, aReferences, bModifiedOnly))
                bAdded = true;
        }
        return bAdded;
    }

private:
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    IntegerHashTable<T*, kCategory> oTable;
};

} // namespace EngineCore
} // namespace Torvane
