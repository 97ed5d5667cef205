//------------------------------------------------------------------------------
// A part's section of the object record, opened for reading: it knows where
// the section ends, so that a part reads only what its section holds. The
// record's reader has checked that the section lies within the data.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectAttributesSection
{
public:
    explicit ObjectAttributesSection(File& oFileIn) : oFile(oFileIn)
    {
        oFile.BeginReadSection();
        iEnd = (uint64)oFile.GetCursor() + oFile.GetCurrentSectionSize();
    }

    // Bytes between the cursor and the section's end.
    uint32 BytesLeft() const
    {
        const uint64 iCursor = oFile.GetCursor();
        return iCursor < iEnd ? (uint32)(iEnd - iCursor) : 0;
    }

    // The reads went past the section's end.
    bool Overran() const { return (uint64)oFile.GetCursor() > iEnd; }

    // Moves past the section. False, with an error naming the part, when the
    // reads ran past its end: the section is too short for its fields.
    bool Close(const char* pPart)
    {
        const bool bWhole = !Overran();
        oFile.EndReadSection();
        if (!bWhole) Log::ErrorF(Log::kCategoryLoadSave, "The %s section ends before its fields", pPart);
        return bWhole;
    }

    // The resource of the type that a section names, from the kernel's
    // current pack, with a reference for the caller; null when it cannot be
    // found.
    static Resource* GetNamedResource(Resource::Type eType, const String& sName);

private:
    ObjectAttributesSection(const ObjectAttributesSection&) = delete;
    ObjectAttributesSection& operator=(const ObjectAttributesSection&) = delete;

    File& oFile;
    uint64 iEnd;
};

} // namespace EngineCore
} // namespace Torvane
