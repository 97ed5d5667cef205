//------------------------------------------------------------------------------
// SDL key symbols and the characters sent with them to engine key codes.
// A character decides first, so a shifted or laid-out key gives the key of
// what it types; the symbol table covers the keys that type nothing.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

struct KeyPair
{
    uint16 iFrom;
    uint8 iKey;
};

// Letters (0 to 25) and digits (56 to 65) are ranges; these are the rest.
// The last five are the two UTF-8 bytes of an accented letter packed into
// one value, first byte high.
const KeyPair aCharacterTable[] = {
    {' ', 36},     {'!', 78},     {'"', 105},    {'#', 94},     {'$', 97},     {'%', 114},    {'&', 99},
    {'\'', 103},   {'(', 90},     {')', 91},     {'*', 102},    {'+', 101},    {',', 77},     {'-', 100},
    {'.', 93},     {'/', 95},     {':', 79},     {';', 80},     {'<', 81},     {'=', 82},     {'>', 83},
    {'?', 84},     {'@', 85},     {'[', 86},     {'\\', 96},    {']', 87},     {'_', 92},     {'`', 104},
    {'{', 88},     {'|', 106},    {'}', 89},     {0xC3A0, 109}, {0xC3A7, 110}, {0xC3A8, 107}, {0xC3A9, 108},
    {0xC3B9, 111},
};

// SDL 1.2 key symbols.
const KeyPair aSymbolTable[] = {
    {8, 76},    // backspace
    {9, 43},    // tab
    {13, 35},   // return
    {27, 34},   // escape
    {32, 36},   // space
    {127, 42},  // delete
    {273, 30},  // up
    {274, 31},  // down
    {275, 32},  // right
    {276, 33},  // left
    {278, 39},  // home
    {279, 40},  // end
    {303, 29},  // right shift
    {304, 28},  // left shift
    {305, 27},  // right control
    {306, 26},  // left control
    {307, 113}, // right alt
    {308, 112}, // left alt
};

template <size_t N> bool Find(const KeyPair (&aTable)[N], uint32 iFrom, uint8& iKey)
{
    for (const KeyPair& o : aTable)
    {
        if (o.iFrom != iFrom) continue;
        iKey = o.iKey;
        return true;
    }
    return false;
}

bool FindCharacter(uint16 iCharacter, uint8& iKey)
{
    if (iCharacter >= 'A' && iCharacter <= 'Z')
    {
        iKey = (uint8)(iCharacter - 'A');
        return true;
    }
    if (iCharacter >= 'a' && iCharacter <= 'z')
    {
        iKey = (uint8)(iCharacter - 'a');
        return true;
    }
    if (iCharacter >= '0' && iCharacter <= '9')
    {
        iKey = (uint8)(56 + iCharacter - '0');
        return true;
    }
    return Find(aCharacterTable, iCharacter, iKey);
}

} // namespace

INPDevice::Key INPDevice::MapSDLKeyToKey(uint32 iSymbol, uint16 iUnicode)
{
    uint8 iKey = kKeyNone;
    if (iUnicode != 0 && FindCharacter(iUnicode, iKey)) return iKey;
    if (Find(aSymbolTable, iSymbol, iKey)) return iKey;
    return kKeyNone;
}

} // namespace EngineCore
} // namespace Torvane
