// Parses arbitrary bytes as an XML document (XMLObject::CreateFromString).
//
// Input: byte 0 chooses the parse settings (trim spaces, accept mismatched
// end tags, the standard entity table, no escape character); the rest is the
// text, copied into a block of exactly its size plus the terminator so that
// AddressSanitizer sees any read past it. A document that parses is printed,
// read back and printed again: the second reading must succeed, and from
// then on the text must not change (for the default reader, and when every
// attribute value can be quoted). Trimming is not stable: the value rules
// take line ends, then blanks, off each end once, so a value whose end
// mixes them ("\r \r x") loses one layer at every reading; with it the
// text may only get shorter.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
// Whether the value can stand between one of the two quotes for the default
// reader (an unquoted value may hold both kinds, which no quote can carry).
bool Quotable(const char* pValue)
{
    for (const char cQuote : {'"', '\''})
    {
        bool bFits = true;
        for (const char* p = pValue; bFits && *p; p++)
        {
            if (*p == '\\')
            {
                // The escape takes the next byte; at the end it would take
                // the closing quote.
                if (!p[1])
                    bFits = false;
                else
                    p++;
            }
            else if (*p == cQuote)
                bFits = false;
        }
        if (bFits) return true;
    }
    return false;
}

bool AllValuesQuotable(const XMLNode& oNode)
{
    for (uint32 i = 0; i < oNode.GetAttrCount(); i++)
        if (!Quotable(oNode.GetAttr(i)->GetValue().GetBuffer())) return false;
    for (uint32 i = 0; i < oNode.GetChildCount(); i++)
        if (!AllValuesQuotable(*oNode.GetChild(i))) return false;
    return true;
}

void Configure(XMLObject& oDoc, uint8 iFlags)
{
    ParseInfo& o = oDoc.GetParseInfo();
    o.bTrimSpaces = (iFlags & 1) != 0;
    o.bAcceptMismatchedEndTags = (iFlags & 2) != 0;
    if (iFlags & 4) o.pEntityTable = &XMLEntityTable::GetStandard();
    if (iFlags & 8) o.cEscape = 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    const uint8 iFlags = pData[0];
    const size_t n = iSize - 1;
    std::unique_ptr<char[]> pText(new char[n + 1]);
    memcpy(pText.get(), pData + 1, n);
    pText[n] = 0;

    XMLObject oDoc;
    Configure(oDoc, iFlags);
    if (!oDoc.CreateFromString(pText.get()))
    {
        Check(oDoc.IsEmpty());
        return 0;
    }
    Check(oDoc.RootElement() != nullptr);
    oDoc.GetDocumentNode().GetSubChildCount();
    oDoc.GetDocumentNode().GetText();

    // The printer writes for the default reader: with entity conversion or
    // without the escape character the text read back may differ, so the
    // round trip is checked on those settings only.
    if (iFlags & (4 | 8) || !AllValuesQuotable(oDoc.GetDocumentNode())) return 0;
    String sFirst;
    Check(oDoc.DumpToString(sFirst));
    XMLObject oSecond;
    Configure(oSecond, iFlags);
    Check(oSecond.CreateFromString(sFirst.GetBuffer()));
    String sSecond;
    Check(oSecond.DumpToString(sSecond));
    XMLObject oThird;
    Configure(oThird, iFlags);
    Check(oThird.CreateFromString(sSecond.GetBuffer()));
    String sThird;
    Check(oThird.DumpToString(sThird));
    if (oSecond.GetParseInfo().bTrimSpaces)
        Check(sThird.GetLength() <= sSecond.GetLength());
    else
        Check(sSecond == sThird);
    return 0;
}
