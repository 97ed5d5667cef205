//------------------------------------------------------------------------------
// Texts made fit for one line of the log.
//
// A line is one line: control bytes in a text (a tag, name or path that a
// script or a server gave, quoted in a warning) would start a line of its
// own that reads like the engine's, or talk to a terminal that shows the
// log. The log writes every text through Escape, to its callbacks and its
// file alike; a text cut to a length is cut between characters, never
// inside an escape or a UTF-8 sequence.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class LogText
{
public:
    // Bytes below 0x20 but the tab, and 0x7F.
    static bool IsControlByte(uint8 c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

    // Up to iLength bytes of the text (less at a zero byte) into pOut, which
    // holds iOutSize bytes and is always terminated, with every control byte
    // written as its escape ("\n", "\r", "\xNN"). What does not fit is left
    // out from a character on. The bytes written; *pRead, when asked for,
    // the text's bytes they stand for.
    static uint32 Escape(const char* pText, uint32 iLength, char* pOut, uint32 iOutSize, uint32* pRead = nullptr);
};

} // namespace EngineCore
} // namespace Torvane
