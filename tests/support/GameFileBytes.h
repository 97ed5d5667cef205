// The smallest game file the engine runs: current version, no scene, no AI,
// default options.
#pragma once

#include <string>

namespace QelTest
{

// A game file of the current version and nothing else: no scene, no AI,
// default options. The game's name comes from the file's name.
inline std::string GameFileBytes()
{
    static const char aGame[] = "\x03\0\0\0NcX\x10"        // magic, version 16
                                "\0\0\0\0"                 // game identifier
                                "\0\0\0\0\0"               // general string and byte
                                "\0\0\0\0"                 // AI models
                                "\0\0\0\0\0\0\0\0"         // main models
                                "\0\0\0\0\0\0\0\0\0\0\0\0" // scenes, resources, models
                                "\x04\0\0\0\0\0\0\0"       // environment
                                "\0\0\0\0"                 // options: none (empty section)
                                "\x02\0\0\0\x01\0"         // edition data
                                "\x04\0\0\0\0\0\0\0";      // plug-ins
    return std::string(aGame, sizeof(aGame) - 1);
}

} // namespace QelTest
