//------------------------------------------------------------------------------
// Tree to text.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLPrinter.h"

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

//------------------------------------------------------------------------------
// Text sink
//------------------------------------------------------------------------------
bool XMLTextSink::Add(const char* pBytes, uint32 n)
{
    // Most callers ignore the result of an append and ask Failed() at the end, so once a piece is
    // lost nothing later may get in behind it.
    if (bFailed) return false;
    if (n == 0) return true;
    // Summed in 64 bits: near the top of the uint32 range a 32-bit sum would wrap to a small
    // number and pass the limit test.
    const uint64 iNeeded = (uint64)oOut.GetSize() + n;
    if (iNeeded > iMaxBytes)
    {
        bFailed = true;
        bTooLarge = true;
        return false;
    }
    if (iNeeded > oOut.GetCapacity())
    {
        // Doubling, but at least 256 bytes and at least what is needed: capacity 0 needing 10
        // gives 256, 256 needing 257 gives 512, 512 needing 5000 gives 5000. The cut to iMaxBytes
        // comes last and cannot fall below iNeeded, which was tested above; it also makes the cast
        // to uint32 lossless.
        uint64 iCapacity = (uint64)oOut.GetCapacity() * 2;
        if (iCapacity < 256) iCapacity = 256;
        if (iCapacity < iNeeded) iCapacity = iNeeded;
        if (iCapacity > iMaxBytes) iCapacity = iMaxBytes;
        if (!oOut.Reserve((uint32)iCapacity))
        {
            // bTooLarge stays false here, which is how Print tells short memory from a passed
            // limit.
            bFailed = true;
            return false;
        }
    }
    oOut.AddData(n, pBytes);
    return true;
}

bool XMLTextSink::Add(const char* pText)
{
    return Add(pText, (uint32)strlen(pText));
}

bool XMLTextSink::AddTabs(int32 n)
{
    // Sixteen tabs, written in pieces: level 35 goes out as 16, 16 and 3. A level of zero or below
    // writes nothing.
    static const char aTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    while (n > 0)
    {
        const int32 iPiece = n < 16 ? n : 16;
        if (!Add(aTabs, (uint32)iPiece)) return false;
        n -= iPiece;
    }
    return true;
}

void XMLTextSink::ToString(const Buffer& oText, String& sOut)
{
    sOut.Empty();
    // The sink writes no terminator, so the length has to come from the buffer's size.
    if (oText.GetSize()) sOut.AddData(oText.GetSize(), reinterpret_cast<const char*>(oText.GetData()));
}

//------------------------------------------------------------------------------
// Values and attributes
//------------------------------------------------------------------------------
namespace
{
void AddString(XMLTextSink& oSink, const String& s)
{
    oSink.Add(s.GetBuffer(), s.GetCharCount());
}

// Whether the parser, reading a value behind this quote, stops at the quote
// written after it: no bare quote inside, and no escape byte that would make
// the closing quote ordinary.
bool QuoteFits(const char* pValue, char cQuote, char cEscape)
{
    for (const char* p = pValue; *p; p++)
    {
        // The escape is tested before the quote, so an escaped quote counts as ordinary and is
        // stepped over with its escape.
        if (*p == cEscape)
        {
            // An escape as the last byte would swallow the closing quote, whichever quote is used.
            if (!p[1]) return false;
            p++;
        }
        else if (*p == cQuote)
            return false;
    }
    return true;
}
} // namespace

void XMLPrinter::PrintValue(const String& sValue, const DisplayOptions& oOptions, XMLTextSink& oSink)
{
    if (oOptions.bConvertEntities && oOptions.pEntityTable && oOptions.pEntityTable->GetSize() &&
        oOptions.pEntityTable->GetEntityCount(sValue.GetBuffer()))
    {
        String sConverted;
        oOptions.pEntityTable->Entity2Ref(sValue.GetBuffer(), sConverted);
        AddString(oSink, sConverted);
        return;
    }
    AddString(oSink, sValue);
}

void XMLPrinter::PrintAttr(const XMLAttr& oAttr, const DisplayOptions& oOptions, XMLTextSink& oSink)
{
    if (oAttr.IsEmpty()) return;
    AddString(oSink, oAttr.GetName());
    // An empty value is written between double quotes whatever cQuote says; the fourth byte is the
    // blank that ends every attribute.
    if (oAttr.GetValue().IsEmpty())
    {
        oSink.Add("=\"\" ", 4);
        return;
    }
    // Declared outside the block below because pValue may point to it until the value is written.
    String sConverted;
    const String* pValue = &oAttr.GetValue();
    if (oOptions.bConvertEntities && oOptions.pEntityTable && oOptions.pEntityTable->GetSize() &&
        oOptions.pEntityTable->GetEntityCount(pValue->GetBuffer()))
    {
        oOptions.pEntityTable->Entity2Ref(pValue->GetBuffer(), sConverted);
        pValue = &sConverted;
    }
    // A value that holds the quote character goes between the other quote,
    // so that the text reads back as the same value.
    char cQuote = oOptions.cQuote;
    // 0 when the configured quote is neither of the two usual ones; no other quote is tried then.
    const char cOther = cQuote == '"' ? '\'' : cQuote == '\'' ? '"' : 0;
    // Tested on the converted text, since that is what gets written. With a double quote
    // configured, the value 5" goes between single quotes; the configured quote stays unless the
    // other one really fits.
    if (cOther && !QuoteFits(pValue->GetBuffer(), cQuote, '\\') &&
        QuoteFits(pValue->GetBuffer(), cOther, '\\'))
        cQuote = cOther;
    oSink.Add('=');
    oSink.Add(cQuote);
    AddString(oSink, *pValue);
    oSink.Add(cQuote);
    oSink.Add(' ');
}

String XMLAttr::GetXML(const DisplayOptions& oOptions) const
{
    String sText;
    Buffer oText;
    XMLTextSink oSink(oText);
    XMLPrinter::PrintAttr(*this, oOptions, oSink);
    // After a failure the result is an empty string, not a cut-off attribute.
    if (!oSink.Failed()) XMLTextSink::ToString(oText, sText);
    return sText;
}

//------------------------------------------------------------------------------
// Nodes
//------------------------------------------------------------------------------
namespace
{
void PrintAttrs(const XMLNode& oNode, const DisplayOptions& oOptions, XMLTextSink& oSink)
{
    // Without attributes no blank is written either, which gives <c/> and not <c />.
    if (!oNode.GetAttrCount()) return;
    oSink.Add(' ');
    for (uint32 i = 0; i < oNode.GetAttrCount(); i++)
        XMLPrinter::PrintAttr(*oNode.GetAttr(i), oOptions, oSink);
}

// The node's text up to its children; true when its children follow (an
// element or the document that has children).
bool PrintOpening(const XMLNode& oNode, int32 iLevel, const DisplayOptions& oOptions, XMLTextSink& oSink)
{
    if (oOptions.bIndent) oSink.AddTabs(iLevel);
    switch (oNode.GetKind())
    {
    case XMLNode::kKindProcessingInstruction:
        oSink.Add("<?", 2);
        AddString(oSink, oNode.GetName());
        PrintAttrs(oNode, oOptions, oSink);
        oSink.Add("?>", 2);
        return false;
    case XMLNode::kKindComment:
        oSink.Add("<!--", 4);
        AddString(oSink, oNode.GetValue());
        oSink.Add("-->", 3);
        return false;
    case XMLNode::kKindCDATA:
        oSink.Add("<![CDATA[", 9);
        AddString(oSink, oNode.GetValue());
        oSink.Add("]]>", 3);
        return false;
    case XMLNode::kKindDocType:
        oSink.Add("<!DOCTYPE", 9);
        // No blank is added after the keyword: the value's first byte follows it directly.
        AddString(oSink, oNode.GetValue());
        oSink.Add('>');
        return false;
    case XMLNode::kKindDocument:
        // The document has no markup of its own; it only passes the walk on to its children.
        return oNode.GetChildCount() != 0;
    case XMLNode::kKindElement:
        oSink.Add('<');
        AddString(oSink, oNode.GetName());
        PrintAttrs(oNode, oOptions, oSink);
        if (oNode.GetValue().IsEmpty() && !oNode.GetChildCount())
        {
            oSink.Add("/>", 2);
            return false;
        }
        oSink.Add('>');
        // The value of an element with children is left to PrintClosing, so it lands behind them:
        // value t and child b give <a><b/>t</a>.
        if (oNode.GetChildCount()) return true;
        XMLPrinter::PrintValue(oNode.GetValue(), oOptions, oSink);
        oSink.Add("</", 2);
        AddString(oSink, oNode.GetName());
        oSink.Add('>');
        return false;
    default:
        return false;
    }
}

// The text after the children of an element (or the document).
void PrintClosing(const XMLNode& oNode, int32 iLevel, const DisplayOptions& oOptions, XMLTextSink& oSink)
{
    if (oNode.GetKind() != XMLNode::kKindElement) return;
    XMLPrinter::PrintValue(oNode.GetValue(), oOptions, oSink);
    if (oOptions.bIndent)
    {
        oSink.Add("\r\n", 2);
        oSink.AddTabs(iLevel);
    }
    oSink.Add("</", 2);
    AddString(oSink, oNode.GetName());
    oSink.Add('>');
}
} // namespace

bool XMLPrinter::Print(const XMLNode& oRoot, const DisplayOptions& oOptions, Buffer& oOut)
{
    // The largest uint32 stands for no limit in both places; every result but kPrinted becomes
    // false.
    return Print(oRoot, oOptions, oOut, 0xFFFFFFFFu, 0xFFFFFFFFu) == kPrinted;
}

XMLPrinter::Result XMLPrinter::Print(const XMLNode& oRoot, const DisplayOptions& oOptions, Buffer& oOut,
                                     uint32 iMaxBytes, uint32 iMaxDepth)
{
    // The buffer may already hold text, and the sink counts it against iMaxBytes: with 100 bytes
    // present and a limit of 150, 50 remain for this node.
    const uint32 iStart = oOut.GetSize();
    XMLTextSink oSink(oOut, iMaxBytes);
    struct Frame
    {
        const XMLNode* pNode;
        uint32 iNext;
        int32 iLevel;
    };
    // Holds only the ancestors of oTop, the node whose children are being printed.
    Array<Frame> aStack;
    Result eResult = kPrinted;
    Frame oTop = {&oRoot, 0, oOptions.iLevel};
    if (PrintOpening(oRoot, oTop.iLevel, oOptions, oSink))
    {
        while (!oSink.Failed())
        {
            if (oTop.iNext < oTop.pNode->GetChildCount())
            {
                // iNext moves on before oTop may be pushed, so that the parent resumes at the
                // following child when it is popped.
                const XMLNode* pChild = oTop.pNode->GetChilds()[oTop.iNext++];
                // Children of an element sit one level deeper; those of the
                // document at its own level, where an element is the first.
                const int32 iLevel = oTop.iLevel + (oTop.pNode->GetKind() == XMLNode::kKindElement ? 1 : 0);
                // Depth counts from the starting level, not from 0: with oOptions.iLevel 3, a
                // child element at level 4 has depth 4 - 3 + 1 = 2. Only elements are tested, and
                // before any of their text is written.
                if (pChild->GetKind() == XMLNode::kKindElement &&
                    (uint64)(iLevel - oOptions.iLevel) + 1 > (uint64)iMaxDepth)
                {
                    eResult = kTooDeep;
                    break;
                }
                if (PrintOpening(*pChild, iLevel, oOptions, oSink))
                {
                    // The parent must be saved before oTop is overwritten below, or its remaining
                    // children and its end tag would be lost.
                    if (aStack.Add(oTop) < 0)
                    {
                        eResult = kNoMemory;
                        break;
                    }
                    oTop = Frame{pChild, 0, iLevel};
                }
                continue;
            }
            PrintClosing(*oTop.pNode, oTop.iLevel, oOptions, oSink);
            // An empty stack means that the node just closed was the root.
            if (aStack.IsEmpty()) break;
            oTop = aStack.GetLast();
            aStack.RemoveLast();
        }
    }
    // A result set inside the loop is kept. This also catches a failure in a root without
    // children, which never enters the loop.
    if (eResult == kPrinted && oSink.Failed()) eResult = oSink.TooLarge() ? kTooLarge : kNoMemory;
    // Takes back only what this call appended; the text before iStart stays.
    if (eResult != kPrinted) oOut.SetDataSize(iStart);
    return eResult;
}

} // namespace EngineCore
} // namespace Torvane
