//------------------------------------------------------------------------------
// The six songs that ship with the game: the rows of the default song list
// that start-up writes and the song library extends. They come from the
// content's own list (content/music/BuiltInSongs.def), from which the content
// tool writes each song's analysis document under its FILE name, so the list
// cannot name a document the pack lacks. SCORE is the song's reference score
// as the script runtime prints it; the target level is the stage the song
// menu sets for the ride.
//------------------------------------------------------------------------------
#pragma once

struct BuiltInSong
{
    const char* pTitle;
    const char* pArtist;
    const char* pFile;
    const char* pScore;
    int iTargetLevel;
};

inline constexpr BuiltInSong kBuiltInSongs[] = {
#define QEL_BUILTIN_SONG(title, artist, file, score, level) {title, artist, file, score, level},
#include "music/BuiltInSongs.def"
#undef QEL_BUILTIN_SONG
};
