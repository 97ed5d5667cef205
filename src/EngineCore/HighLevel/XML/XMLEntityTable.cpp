//------------------------------------------------------------------------------
// Character <-> reference tables for XML text.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Replaces special characters in XML text by their references and back, using a small array of
// entries searched from first to last. Both conversions copy the text directly when there is
// nothing to replace; otherwise they build the result in a reserved buffer and assign it at the
// end. Each length must equal its reference's character count, semicolon included, since matching
// and skipping rely on it.
const XmlEntity aStandardEntities[XMLEntityTable::kStandardCount] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

// Bytes to the output string in one assignment.
void Assign(String& sOut, const Buffer& oText)
{
    sOut.Empty();
    if (oText.GetSize()) sOut.AddData(oText.GetSize(), reinterpret_cast<const char*>(oText.GetData()));
}
} // namespace

// The array is not copied: it must hold at least kStandardCount entries and outlive the table.
XMLEntityTable::XMLEntityTable(const XmlEntity* pEntities) : pEntities(pEntities), iCount(kStandardCount) {}

const XMLEntityTable& XMLEntityTable::GetStandard()
{
    static const XMLEntityTable oStandard(aStandardEntities);
    return oStandard;
}

const XMLEntityTable& XMLEntityTable::GetEmpty()
{
    // With a count of 0 the array is never read, so lookups answer null and conversions copy their
    // input.
    static const XMLEntityTable oEmpty(aStandardEntities, 0);
    return oEmpty;
}

const XmlEntity* XMLEntityTable::GetEntity(char c) const
{
    for (uint32 i = 0; i < iCount; i++)
        if (pEntities[i].cEntity == c) return pEntities + i;
    return nullptr;
}

const XmlEntity* XMLEntityTable::GetReference(const char* pText) const
{
    if (!pText || *pText != '&') return nullptr;
    for (uint32 i = 0; i < iCount; i++)
    {
        const XmlEntity& o = pEntities[i];
        // The comparison stops at the text's terminating zero, so a cut-off "&am" is a mismatch
        // and nothing beyond it is read.
        if (strncmp(pText, o.aReference, o.iReferenceLength) == 0) return pEntities + i;
    }
    return nullptr;
}

uint32 XMLEntityTable::GetEntityCount(const char* pText) const
{
    uint32 n = 0;
    if (!pText || iCount == 0) return 0;
    for (; *pText; pText++)
        if (GetEntity(*pText)) n++;
    return n;
}

void XMLEntityTable::Entity2Ref(const char* pIn, String& sOut) const
{
    if (!pIn)
    {
        sOut.Empty();
        return;
    }
    if (GetEntityCount(pIn) == 0)
    {
        sOut = pIn;
        return;
    }
    // Buffers grow to the exact size asked for: reserve the whole result.
    uint64 iSize = 0;
    // For "a<b" this adds 1 + 4 + 1 = 6, the length of "a&lt;b". The sum is 64-bit because
    // references can push it past 32 bits.
    for (const char* p = pIn; *p; p++)
    {
        const XmlEntity* pEntity = GetEntity(*p);
        iSize += pEntity ? pEntity->iReferenceLength : 1;
    }
    Buffer oText;
    // The limit is tested before the cast so that the size cannot wrap; on failure the output is
    // empty, not partial.
    if (iSize > 0xFFFFFFF0u || !oText.Reserve((uint32)iSize))
    {
        sOut.Empty();
        return;
    }
    for (; *pIn; pIn++)
    {
        const XmlEntity* p = GetEntity(*pIn);
        if (p)
            oText.AddData(p->iReferenceLength, p->aReference);
        else
            oText.AddData(1, pIn);
    }
    Assign(sOut, oText);
}

void XMLEntityTable::Ref2Entity(const char* pIn, String& sOut) const
{
    if (!pIn)
    {
        sOut.Empty();
        return;
    }
    if (iCount == 0 || !strchr(pIn, '&'))
    {
        sOut = pIn;
        return;
    }
    Buffer oText;
    // The input length is enough room, as a reference shrinks to one character.
    const size_t iLength = strlen(pIn);
    if (iLength > 0xFFFFFFF0u || !oText.Reserve((uint32)iLength))
    {
        sOut.Empty();
        return;
    }
    while (*pIn)
    {
        const XmlEntity* p = *pIn == '&' ? GetReference(pIn) : nullptr;
        if (p)
        {
            oText.AddData(1, &p->cEntity);
            // Skipping the whole reference keeps the result from being converted twice: "&amp;lt;"
            // becomes "&lt;", not "<".
            pIn += p->iReferenceLength;
        }
        else
        {
            // An '&' that starts no known reference is kept as ordinary text.
            oText.AddData(1, pIn);
            pIn++;
        }
    }
    Assign(sOut, oText);
}

} // namespace EngineCore
} // namespace Torvane
