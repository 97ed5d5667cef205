//------------------------------------------------------------------------------
// The resource lists of object records (linked resources) and model files
// (referenced resources): one section holding a uint32 count, then per
// resource a uint8 type and a string name, written without a leading
// "@@ImPOrT@@" marker. And the checks the readers of both files share: a
// section lies whole within the data before it is opened.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class File;

class ObjectResourceList
{
public:
    // Bytes after the cursor.
    static uint32 BytesLeft(const File& oFile);
    // The section at the cursor, size word included, lies within the data.
    static bool SectionFits(File& oFile);
    // Appends the entries of the section at the cursor and moves past it.
    // False, with an error naming pWhat, when the section does not fit, or
    // its count or an entry does not fit in it; nothing is appended then,
    // and no room is made for a count the section cannot hold.
    static bool Read(File& oFile, Array<ResourceRef>& aOut, const char* pWhat);
    // The whole section.
    static void Write(File& oFile, const Array<ResourceRef>& aList);
};

} // namespace EngineCore
} // namespace Torvane
