//------------------------------------------------------------------------------
// Resource lists of object records and model files.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/Object/ObjectResourceList.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// An entry takes at least its type byte and its name's length.
const uint32 kSmallestEntry = 1 + 4;

// A string that ends at or before iEnd; false otherwise.
bool ReadStringWithin(File& oFile, uint32 iEnd, String& s)
{
    const uint32 iStart = oFile.GetCursor();
    // The cursor may already stand past iEnd, so that is tested before the unsigned subtraction,
    // which would otherwise wrap round to a huge amount of room.
    if (iStart > iEnd || iEnd - iStart < 4) return false;
    uint32 iLength = 0;
    oFile >> iLength;
    // The characters may take what remains after the 4 bytes of the length: with 20 bytes up to
    // iEnd, a length of 16 passes and 17 fails.
    if (iLength > iEnd - iStart - 4) return false;
    // The length was only peeked at; the string's own read needs the cursor back on it.
    oFile.SetCursor(iStart);
    oFile >> s;
    return true;
}
} // namespace

uint32 ObjectResourceList::BytesLeft(const File& oFile)
{
    return oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
}

bool ObjectResourceList::SectionFits(File& oFile)
{
    const uint32 iLeft = BytesLeft(oFile);
    if (iLeft < 4) return false;
    const uint32 iStart = oFile.GetCursor();
    uint32 iSize = 0;
    oFile >> iSize;
    oFile.SetCursor(iStart);
    // Taking 4 from iLeft cannot wrap after the test above, while adding 4 to a size near the
    // uint32 maximum would.
    return iSize <= iLeft - 4;
}

bool ObjectResourceList::Read(File& oFile, Array<ResourceRef>& aOut, const char* pWhat)
{
    if (!SectionFits(oFile))
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: the resource list runs past the data", pWhat);
        return false;
    }
    oFile.BeginReadSection();
    const uint32 iSize = oFile.GetCurrentSectionSize();
    const uint32 iEnd = oFile.GetCursor() + iSize;
    uint32 iCount = 0;
    oFile >> iCount;
    // The size test comes first so that iSize - 4 cannot wrap. A section of 24 bytes admits at
    // most (24 - 4) / 5 = 4 entries; a count of 5 is refused before any room is reserved.
    if (iSize < 4 || iCount > (iSize - 4) / kSmallestEntry)
    {
        Log::ErrorF(Log::kCategoryLoadSave, "%s: %u resources listed in %u bytes", pWhat, iCount, iSize);
        oFile.EndReadSection();
        return false;
    }
    // Entries the caller already had stay: a failure further down removes only those beyond this
    // count.
    const uint32 iFormerCount = aOut.GetCount();
    aOut.Reserve(iFormerCount + iCount);
    for (uint32 i = 0; i < iCount; i++)
    {
        ResourceRef oEntry;
        uint8 iType = 0;
        oFile >> iType;
        oEntry.eType = (Resource::Type)iType;
        // A type byte read at the very end of the section leaves the cursor past iEnd, and this
        // call refuses that as well.
        if (!ReadStringWithin(oFile, iEnd, oEntry.sName))
        {
            Log::ErrorF(Log::kCategoryLoadSave, "%s: resource %u runs past its list", pWhat, i);
            while (aOut.GetCount() > iFormerCount) aOut.RemoveLast();
            oFile.EndReadSection();
            return false;
        }
        aOut.Add(oEntry);
    }
    oFile.EndReadSection();
    return true;
}

void ObjectResourceList::Write(File& oFile, const Array<ResourceRef>& aList)
{
    oFile.BeginWriteSection();
    oFile << aList.GetCount();
    // Type byte, then name: Read takes them back in this order.
    for (uint32 i = 0; i < aList.GetCount(); i++)
        oFile << (uint8)aList[i].eType << Resource::GetNameForSave(aList[i].sName);
    oFile.EndWriteSection();
}

} // namespace EngineCore
} // namespace Torvane
