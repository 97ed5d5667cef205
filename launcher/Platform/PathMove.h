//------------------------------------------------------------------------------
// Moves a file, link or folder tree to a new path without a shell.
//
// Within one file system the move is a rename. Across file systems the entry
// is copied into a private folder beside the target (files flushed to disk),
// renamed onto the target, and only then is the source removed; a move that
// fails leaves the source as it was and no partial copy behind. The rules of
// rename hold in both cases: an existing empty folder is replaced, anything
// else at the target path makes the move fail, so nothing already there is
// overwritten.
//------------------------------------------------------------------------------
#pragma once

class PathMove
{
public:
    // False when the source is missing or the move failed; errno tells why.
    static bool Move(const char* pSource, const char* pTarget);

    // The cross-file-system road of Move, usable on any pair of paths.
    static bool CopyThenRemove(const char* pSource, const char* pTarget);

    // Folder trees deeper than this are not copied.
    static const int kMaximumDepth = 64;
};
