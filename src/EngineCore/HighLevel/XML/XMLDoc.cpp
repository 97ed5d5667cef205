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

XMLDoc::XMLDoc(const char* pName) : pTextStart(nullptr), pCursor(nullptr), pReusable(nullptr)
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
        if (pChild->GetKind() == XMLNode::kKindElement) return pChild;
    }
    return nullptr;
}

void XMLDoc::EmptyForReuse()
{
    FreeReusable();
    oDocument.CloseAttrs();
    // The walk of XMLNode::Close, which meets the nodes in reverse document
    // order: each goes to the head of the list, which so ends in document
    // order, the order in which a parse of a like text asks for nodes.
    XMLNode* pNode = &oDocument;
    for (;;)
    {
        if (pNode->aChildren.GetCount())
        {
            XMLNode* pChild = pNode->aChildren.GetLast();
            pChild->pParent = pNode;
            pNode = pChild;
            continue;
        }
        if (pNode == &oDocument) break;
        XMLNode* pKept = pNode;
        pNode = pNode->pParent;
        pNode->aChildren.RemoveLast();
        // Values are set only where a text has one: none may stay behind.
        pKept->sValue.Empty();
        pKept->pParent = pReusable;
        pReusable = pKept;
    }
    oDocument.aChildren.RemoveAll(true);
}

void XMLDoc::FreeReusable()
{
    while (XMLNode* pNode = pReusable)
    {
        pReusable = pNode->pParent;
        pNode->pParent = nullptr;
        XMLNode::DestroyNode(pNode);
    }
}

bool XMLDoc::Copy(const XMLDoc& o)
{
    return oDocument.CopyBranch(o.oDocument);
}

const char* XMLDoc::Parse(const char* pText, ParseInfo* pInfo)
{
    if (!pText) return nullptr;
    ParseInfo& oInfo = pInfo ? *pInfo : oParseInfo;
    const bool bHadError = oInfo.bErrorOccurred;
    const uint32 iKept = oDocument.GetChildCount();

    XMLParser oParser(*this, oInfo);
    const char* pEnd = oParser.ParseDocument(pText);
    oParser.FreeSpares();
    FreeReusable();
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
