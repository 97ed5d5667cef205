//------------------------------------------------------------------------------
// Character <-> reference tables for XML text ("&" <-> "&amp;" and so on).
//
// Documents and printers run with an empty table, so text goes in and out
// unchanged and a document the engine writes reads back to the same tree.
// The standard table with the five predefined entities is there for callers
// that ask for conversion explicitly.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

struct XmlEntity
{
    char cEntity;
    char aReference[11]; // zero-padded
    uint32 iReferenceLength;
};

class XMLEntityTable
{
public:
    static constexpr uint32 kStandardCount = 5;

    // A table over the standard count of entries of the array.
    explicit XMLEntityTable(const XmlEntity* pEntities);
    XMLEntityTable(const XmlEntity* pEntities, uint32 iCount) : pEntities(pEntities), iCount(iCount) {}

    // The five predefined XML entities, and the table with no entry that
    // documents and printers use by default.
    static const XMLEntityTable& GetStandard();
    static const XMLEntityTable& GetEmpty();

    uint32 GetSize() const { return iCount; }
    const XmlEntity* GetEntityAt(uint32 iIndex) const
    {
        return iIndex < iCount ? pEntities + iIndex : nullptr;
    }
    const XmlEntity* GetEntity(char c) const;
    // The entry whose reference the text begins with (the text begins with '&').
    const XmlEntity* GetReference(const char* pText) const;
    // How many characters of the text have an entry.
    uint32 GetEntityCount(const char* pText) const;
    // Every character with an entry replaced by its reference.
    void Entity2Ref(const char* pIn, String& sOut) const;
    // Every reference replaced by its character; other text copied.
    void Ref2Entity(const char* pIn, String& sOut) const;

private:
    const XmlEntity* pEntities;
    uint32 iCount;
};

} // namespace EngineCore
} // namespace Torvane
