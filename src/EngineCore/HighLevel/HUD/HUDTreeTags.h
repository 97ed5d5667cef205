//------------------------------------------------------------------------------
// The tree's tag tables, one per kind of HUD object: a tag names at most one
// object, an object has at most one tag. Look-ups by tag are bisections that
// make no String; look-ups by object scan the values.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{
namespace HUDTreeTags
{

template <typename T>
T* Find(const StringHashTable<T*>& oTags, const char* pTag)
{
    uint32 i;
    if (!pTag || !oTags.SearchIndexOfText(pTag, (uint32)strlen(pTag), i)) return nullptr;
    return oTags.GetAt(i);
}

template <typename T>
bool IsTaken(const StringHashTable<T*>& oTags, const char* pTag)
{
    uint32 i;
    return pTag && oTags.SearchIndexOfText(pTag, (uint32)strlen(pTag), i);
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
