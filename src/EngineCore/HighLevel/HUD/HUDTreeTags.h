//------------------------------------------------------------------------------
// The tree's tag tables, one per kind of HUD object: a tag names at most one
// object, an object has at most one tag. Look-ups by tag are bisections that
// make no String; look-ups by object scan the values.
//
// Creation goes the same way for every kind ("component", "action", ...): a
// taken tag (null is none, "" is one) refuses it, then the object is made,
// filed, and its tag entered last. Refusals are warnings of category 0.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{
namespace HUDTreeTags
{

inline void WarnNoMemory(const char* pKind)
{
    Log::WarningF(Log::kCategoryNone, "Could not create %s : no memory left", pKind);
}

// A new, constructed object, or null (with its warning) when the tag is
// taken or memory runs out.
template <typename T>
T* Allocate(const StringHashTable<T*>& oTags, const char* pTag, const char* pKind)
{
    uint32 i;
    if (pTag && oTags.SearchIndexOfText(pTag, (uint32)strlen(pTag), i))
    {
        Log::WarningF(Log::kCategoryNone, "Could not create %s : tag '%s' already in use", pKind, pTag);
        return nullptr;
    }
    T* p = nullptr;
    if (!QEL_ALLOC(p, true, 0) || !p)
    {
        WarnNoMemory(pKind);
        return nullptr;
    }
    return p;
}

// An object the table cannot take stays untagged.
template <typename T>
void EnterTag(StringHashTable<T*>& oTags, const char* pTag, T* p, const char* pKind)
{
    if (pTag && !oTags.Add(String(pTag), p))
        Log::WarningF(Log::kCategoryNone, "Could not tag %s : tag '%s' already in use", pKind, pTag);
}

template <typename T>
T* Find(const StringHashTable<T*>& oTags, const char* pTag)
{
    uint32 i;
    if (!pTag || !oTags.SearchIndexOfText(pTag, (uint32)strlen(pTag), i)) return nullptr;
    return oTags.GetAt(i);
}

// The index of the object's entry, or false.
template <typename T>
bool SearchObject(const StringHashTable<T*>& oTags, const T* p, uint32& iIndex)
{
    if (!p) return false;
    for (uint32 i = 0; i < oTags.GetCount(); i++)
    {
        if (oTags.GetAt(i) == p)
        {
            iIndex = i;
            return true;
        }
    }
    return false;
}

template <typename T>
const char* TagOf(const StringHashTable<T*>& oTags, const T* p)
{
    uint32 i;
    return SearchObject(oTags, p, i) ? oTags.GetKeyAt(i).GetBuffer() : nullptr;
}

template <typename T>
void Remove(StringHashTable<T*>& oTags, const T* p)
{
    uint32 i;
    if (SearchObject(oTags, p, i)) oTags.RemoveAt(i);
}

} // namespace HUDTreeTags
} // namespace EngineCore
} // namespace Torvane
