//------------------------------------------------------------------------------
// Reads of the edition sections that never go past the section being read:
// a value that does not fit is not read, and the caller keeps what it has.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{
namespace EditionSection
{

// A number of T's width; false, with the file untouched, when it does not fit.
template <typename T>
bool Read(File& oFile, T& v)
{
    if (oFile.GetCurrentSectionBytesLeft() < sizeof(T)) return false;
    oFile >> v;
    return true;
}

// A 32-bit length and that many bytes; false when either does not fit.
inline bool ReadString(File& oFile, String& s)
{
    const uint32 iLeft = oFile.GetCurrentSectionBytesLeft();
    if (iLeft < 4) return false;
    const uint8* p = oFile.GetStream().GetData() + oFile.GetCursor();
    const uint32 iLength = (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
    if (iLength > iLeft - 4) return false;
    oFile.GetSecureString(s, File::kNoStringLimit);
    return true;
}

} // namespace EditionSection
} // namespace EngineCore
} // namespace Torvane
