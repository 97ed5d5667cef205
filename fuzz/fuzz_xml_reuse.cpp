// Parses arbitrary bytes into a document that still holds the tree of the
// previous input (XMLObject::CreateFromString reuses its nodes, attributes and
// text buffers) and into a new document: both must answer alike and hold the
// same tree.
//
// Input: byte 0 chooses the parse settings as in fuzz_xml (trim spaces,
// accept mismatched end tags, the standard entity table, no escape
// character); the rest is the text, copied into a block of exactly its size
// plus the terminator so that AddressSanitizer sees any read past it.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"

#include <cstdint>
#include <cstring>
#include <memory>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
void Configure(XMLObject& oDoc, uint8 iFlags)
{
    ParseInfo& o = oDoc.GetParseInfo();
    o.bTrimSpaces = (iFlags & 1) != 0;
    o.bAcceptMismatchedEndTags = (iFlags & 2) != 0;
    o.pEntityTable = (iFlags & 4) ? &XMLEntityTable::GetStandard() : &XMLEntityTable::GetEmpty();
    o.cEscape = (iFlags & 8) ? 0 : '\\';
}

void CheckSameTree(const XMLNode& a, const XMLNode& b)
{
    Check(a.GetKind() == b.GetKind() && a.GetName() == b.GetName() && a.GetValue() == b.GetValue() &&
          a.GetPosition() == b.GetPosition() && a.GetAttrCount() == b.GetAttrCount() &&
          a.GetChildCount() == b.GetChildCount());
    for (uint32 i = 0; i < a.GetAttrCount(); i++)
        Check(a.GetAttr(i)->GetName() == b.GetAttr(i)->GetName() &&
              a.GetAttr(i)->GetValue() == b.GetAttr(i)->GetValue());
    for (uint32 i = 0; i < a.GetChildCount(); i++)
    {
        Check(b.GetChild(i)->Parent() == &b);
        CheckSameTree(*a.GetChild(i), *b.GetChild(i));
    }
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
    // An empty text leaves a document as it is.
    if (!pText[0]) return 0;

    // Kept from one input to the next.
    static XMLObject oKept;
    XMLObject oFresh;
    Configure(oKept, iFlags);
    Configure(oFresh, iFlags);
    const bool bFresh = oFresh.CreateFromString(pText.get());
    Check(bFresh == oKept.CreateFromString(pText.get()));
    Check(oFresh.GetParseInfo().iErrorCode == oKept.GetParseInfo().iErrorCode);
    CheckSameTree(oFresh.GetDocumentNode(), oKept.GetDocumentNode());
    return 0;
}
