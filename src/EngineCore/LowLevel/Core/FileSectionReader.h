//------------------------------------------------------------------------------
// Reads of one section's content that never go past the section: each read
// is refused, with the file untouched, when the bytes left in the section
// cannot hold it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Torvane
{
namespace EngineCore
{

class FileSectionReader
{
public:
    explicit FileSectionReader(File& o) : oFile(o) {}

    uint32 Left() const { return oFile.GetCurrentSectionBytesLeft(); }

    template <typename T>
    bool Get(T& x)
    {
        if (Left() < sizeof(T)) return false;
        oFile >> x;
        return true;
    }
    bool Get(Box& o) { return Get(o.oMin) && Get(o.oMax); }
    // A count of records of at least iRecordSize bytes each.
    bool GetCount(uint32& n, uint32 iRecordSize) { return Get(n) && n <= Left() / iRecordSize; }
    bool Read(void* p, uint32 n)
    {
        if (Left() < n) return false;
        oFile.ReadBuffer(p, 1, n);
        return true;
    }
    bool Skip(uint32 n)
    {
        if (Left() < n) return false;
        oFile.SetCursor(oFile.GetCursor() + n);
        return true;
    }

private:
    File& oFile;
};

} // namespace EngineCore
} // namespace Torvane
