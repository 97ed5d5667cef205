//------------------------------------------------------------------------------
// Names of the song library's files.
//------------------------------------------------------------------------------
#pragma once

#include "MainAI/BuiltInSongs.h"

#include <cstring>

namespace SongFiles
{
// A file of the songs folder itself: not empty, no folder part, no "..".
// A FILE of the songs list or a name sent to the game is opened only if it
// is one.
inline bool IsPlainFileName(const char* p)
{
    return p && *p && !std::strchr(p, '/') && !std::strchr(p, '\\') && !std::strstr(p, "..");
}

// The built-in song whose analysis file this is, null for any other file.
inline const BuiltInSong* FindBuiltInSong(const char* pFile)
{
    for (const BuiltInSong& o : kBuiltInSongs)
        if (pFile && std::strcmp(o.pFile, pFile) == 0) return &o;
    return nullptr;
}
} // namespace SongFiles
