//------------------------------------------------------------------------------
// The cache entries of the current game.
//------------------------------------------------------------------------------
#include "ClientCore/Cache/CacheGameEntry.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Torvane
{
namespace ClientCore
{

using EngineCore::Memory;

// Keeps the file entries of one game by name in a table allocated by the constructor, and makes
// and frees the entries themselves. If that allocation fails the table pointer stays null, and
// lookups then find nothing and additions are refused. An entry belongs to the table from a
// successful add until its removal, which hands it back to the caller to free.
typedef EngineCore::StringHashTable<CacheFileEntry*> FileTable;

CacheGameEntry::CacheGameEntry() : pFiles(nullptr)
{
    if (!QEL_ALLOC(pFiles, true, 0)) pFiles = nullptr;
}

CacheGameEntry::~CacheGameEntry()
{
    if (!pFiles) return;
    // The table holds bare pointers, so the entries have to be freed before it.
    for (uint32 i = 0; i < pFiles->GetCount(); i++) DeleteCacheFile(pFiles->GetAt(i));
    Memory::Free(pFiles);
}

uint32 CacheGameEntry::GetCacheFileCount() const
{
    return pFiles ? pFiles->GetCount() : 0;
}

CacheFileEntry* CacheGameEntry::GetCacheFileAt(uint32 iIndex) const
{
    return pFiles && iIndex < pFiles->GetCount() ? pFiles->GetAt(iIndex) : nullptr;
}

CacheFileEntry* CacheGameEntry::GetCacheFile(const String& sName) const
{
    if (!pFiles) return nullptr;
    // Get yields the address of the stored pointer, or null when the name is absent.
    CacheFileEntry* const* p = pFiles->Get(sName);
    return p ? *p : nullptr;
}

bool CacheGameEntry::AddCacheFile(const String& sName, CacheFileEntry* pEntry)
{
    if (!pFiles || !pEntry || pFiles->Contains(sName)) return false;
    return pFiles->Add(sName, pEntry);
}

CacheFileEntry* CacheGameEntry::RemoveCacheFile(const String& sName)
{
    CacheFileEntry* pEntry = GetCacheFile(sName);
    if (pEntry) pFiles->Remove(sName);
    return pEntry;
}

CacheFileEntry* CacheGameEntry::NewCacheFile()
{
    CacheFileEntry* p = nullptr;
    if (!QEL_ALLOC(p, true, 0)) return nullptr;
    return p;
}

void CacheGameEntry::DeleteCacheFile(CacheFileEntry* pEntry)
{
    if (pEntry) Memory::Free(pEntry);
}

} // namespace ClientCore
} // namespace Torvane
