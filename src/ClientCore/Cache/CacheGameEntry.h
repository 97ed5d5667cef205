//------------------------------------------------------------------------------
// The cache entries of the current game: a cache entry whose request name is
// the game key, with the table of its file entries by request name (kept
// sorted, found by bisection, one entry per name). It owns the file entries.
//
// The table is only changed on the main thread, under the cache's lock while
// the file thread may look at it.
//------------------------------------------------------------------------------
#pragma once

#include "ClientCore/Cache/CacheEntry.h"
#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Torvane
{
namespace ClientCore
{

class CacheGameEntry : public CacheEntry
{
public:
    CacheGameEntry();
    // Destroys every file entry.
    ~CacheGameEntry();

    uint32 GetCacheFileCount() const;
    // Null when the index is out of range.
    CacheFileEntry* GetCacheFileAt(uint32 iIndex) const;
    // Null when absent.
    CacheFileEntry* GetCacheFile(const String& sName) const;
    // Takes the entry over; false (the entry not taken) when the name is in
    // use or there is no memory.
    bool AddCacheFile(const String& sName, CacheFileEntry* pEntry);
    // The entry leaves the table without being destroyed; null when absent.
    CacheFileEntry* RemoveCacheFile(const String& sName);

    // Makes and frees file entries with the engine's accounting.
    static CacheFileEntry* NewCacheFile();
    static void DeleteCacheFile(CacheFileEntry* pEntry);

private:
    // Held by address and only touched in CacheGameEntry.cpp, so that the
    // table's code is only ever built with the engine's flags.
    EngineCore::StringHashTable<CacheFileEntry*>* pFiles;
};

} // namespace ClientCore
} // namespace Torvane
