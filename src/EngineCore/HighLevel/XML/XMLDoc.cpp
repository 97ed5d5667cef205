//------------------------------------------------------------------------------
// An XML document.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include "EngineCore/HighLevel/XML/XMLParser.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

// Keeps a parsed XML tree under one document node and guards it against failed parses. Parse hands
// the text to an XMLParser that works on this document, and on failure cuts the node's children
// back to the earlier count and logs one cause.
XMLDoc::XMLDoc(const char* pName) : pTextStart(nullptr), pCursor(nullptr)
{
    oDocument.SetKind(XMLNode::kKindDocument);
    oDocument.SetName(pName);
    oParseInfo.ClearError();
}

XMLNode* XMLDoc::RootElement() const
{
    for (uint32 i = 0; i < oDocument.GetChildCount(); i++)
    {
        XMLNode* pChild = oDocument.GetChild(i);
        // Prolog nodes may come before the root, so the kind is tested instead of taking child 0.
        if (pChild->GetKind() == XMLNode::kKindElement) return pChild;
    }
    return nullptr;
}

bool XMLDoc::Copy(const XMLDoc& o)
{
    // Only the node tree is copied; parse settings and any recorded error stay this document's.
    return oDocument.CopyBranch(o.oDocument);
}

const char* XMLDoc::Parse(const char* pText, ParseInfo* pInfo)
{
    if (!pText) return nullptr;
    ParseInfo& oInfo = pInfo ? *pInfo : oParseInfo;
    // RaiseError keeps the first error, so one left from an earlier parse would still be there,
    // with a position in another text and no meaningful offset from pText.
    const bool bHadError = oInfo.bErrorOccurred;
    const uint32 iKept = oDocument.GetChildCount();

    XMLParser oParser(*this, oInfo);
    const char* pEnd = oParser.ParseDocument(pText);
    if (pEnd) return pEnd;

    // The nodes read before the failure go: the document keeps what it held.
    while (oDocument.GetChildCount() > iKept) oDocument.RemoveChildAt(oDocument.GetChildCount() - 1);
    if (oParser.IsOutOfMemory())
        Log::Error(Log::kCategoryLoadSave, "XML parse failed: not enough memory");
    else if (!bHadError && oInfo.bErrorOccurred)
        Log::ErrorF(Log::kCategoryLoadSave, "XML parse error %u at offset %u: %s", oInfo.iErrorCode,
                    (uint32)(oInfo.pErrorPosition - pText), oInfo.sErrorMessage.GetBuffer());
    else
        Log::Error(Log::kCategoryLoadSave,
                   "XML parse failed: the text ends before its root element is complete");
    return nullptr;
}

} // namespace EngineCore
} // namespace Torvane
