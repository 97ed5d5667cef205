//------------------------------------------------------------------------------
// The six songs that ship with the game: the rows of the default song list
// that start-up writes and the song library extends. Each FILE names the
// song's analysis document, which the game content provides under that name;
// SCORE is the song's reference score as the script runtime prints it.
//------------------------------------------------------------------------------
#pragma once

struct BuiltInSong
{
    const char* pTitle;
    const char* pArtist;
    const char* pFile;
    const char* pScore;
};

inline constexpr BuiltInSong kBuiltInSongs[] = {
    {"TUBE RUNNER", "QEL SOUND SYSTEM", "tube_runner.xml", "890000"},
    {"NEON CHASE", "QEL SOUND SYSTEM", "neon_chase.xml", "830000"},
    {"DEEP PULSE", "THE LOOPERS", "deep_pulse.xml", "1.11e+06"},
    {"GLASS HORIZON", "THE LOOPERS", "glass_horizon.xml", "834000"},
    {"ZEPHRON", "A MINOR ORCHESTRA", "zephron.xml", "1.28e+06"},
    {"LAST STAGE", "A MINOR ORCHESTRA", "last_stage.xml", "1.096e+06"},
};
