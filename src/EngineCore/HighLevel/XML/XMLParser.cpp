//------------------------------------------------------------------------------
// Text to tree.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLParser.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cctype>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// Byte classes of the reader, one bit each.
enum : uint8
{
    kSpace = 0x01,       // isspace
    kNameEnd = 0x02,     // ends an element name: blank, '/', '>', tab, CR, LF
    kAttrNameEnd = 0x04, // ends an attribute name: isspace, '=', '/', '>'
    kWordEnd = 0x08,     // ends an end-tag name or an unquoted value: blank, '>', tab, CR, LF
    kLineEnd = 0x10,     // tab, CR, LF: dropped from both ends of a value
    kTerminator = 0x20,  // the text's zero
    kBlank = 0x40,       // blank, tab, CR, LF: what the value rules trim
};

struct ByteClasses
{
    uint8 a[256];
    ByteClasses()
    {
        for (int c = 0; c < 256; c++)
        {
            uint8 i = 0;
            if (c && isspace(c)) i |= kSpace | kAttrNameEnd;
            if (c == ' ' || c == '/' || c == '>' || c == '\t' || c == '\r' || c == '\n') i |= kNameEnd;
            if (c == '=' || c == '/' || c == '>') i |= kAttrNameEnd;
            // Names of start tags end at these too: an end tag names the
            // same element as long as its name has the same bytes.
            if (c == ' ' || c == '>' || c == '\t' || c == '\r' || c == '\n') i |= kWordEnd;
            if (c == '\t' || c == '\r' || c == '\n') i |= kLineEnd | kBlank;
            if (c == ' ') i |= kBlank;
            if (c == 0) i |= kTerminator | kNameEnd | kAttrNameEnd | kWordEnd;
            a[c] = i;
        }
    }
};
const ByteClasses oClasses;

inline uint8 ClassOf(char c)
{
    return oClasses.a[(uint8)c];
}

// The first byte at or after p of one of the classes (the terminator is in
// every stop class).
inline const char* ScanTo(const char* p, uint8 iClasses)
{
    while (!(ClassOf(*p) & iClasses)) p++;
    return p;
}

// The first '<' from p, honouring the escape; the terminator when none.
inline const char* FindTagOpen(const char* p, char cEscape)
{
    if (!cEscape)
    {
        const char* q = strchr(p, '<');
        return q ? q : p + strlen(p);
    }
    // Text runs between tags are short: a plain loop beats a library scan
    // that must first set up its byte set.
    for (;;)
    {
        char c = *p;
        while (c != '<' && c != cEscape && c) c = *++p;
        if (c != cEscape) return p;
        if (!p[1]) return p + 1;
        p += 2;
    }
}

// The first quote from p, honouring the escape, as _tcsechr.
inline const char* FindQuote(const char* p, char cQuote, char cEscape)
{
    for (;;)
    {
        char c = *p;
        while (c != cQuote && c != cEscape && c) c = *++p;
        if (c != cEscape || !c) return p;
        if (!p[1]) return p + 1;
        p += 2;
    }
}

// Stores begin .. end (no terminator inside) as the text. A tree read at
// once holds hundreds of thousands of short texts: they take bulk buffers,
// made by moving an offset and lying together in memory.
inline void StoreText(String& sOut, const char* pBegin, const char* pEnd)
{
    sOut.SetDataInBulk((uint32)(pEnd - pBegin), pBegin);
}

// The text's end from p (strstr answers null where the helpers answer the
// terminator).
inline const char* FindText(const char* p, const char* pMarker)
{
    const char* q = strstr(p, pMarker);
    return q ? q : p + strlen(p);
}

// Whether begin .. end holds the same bytes as the string.
inline bool SameText(const char* pBegin, const char* pEnd, const String& s)
{
    const size_t n = (size_t)(pEnd - pBegin);
    return n == s.GetCharCount() && (n == 0 || memcmp(pBegin, s.GetBuffer(), n) == 0);
}

const char* const kCommentOpen = "<!--";
const char* const kCDATAOpen = "<![CDATA[";
const char* const kDocTypeOpen = "<!DOCTYPE";
} // namespace

//------------------------------------------------------------------------------
// Scanning helpers
//------------------------------------------------------------------------------
const char* _tcsskip(const char* pText)
{
    while (ClassOf(*pText) & kSpace) pText++;
    return pText;
}

const char* _tcsechr(const char* pText, int iChar, int iEscape)
{
    const char c = (char)iChar, cEscape = (char)iEscape;
    for (;; pText++)
    {
        if (*pText == 0) return pText;
        if (cEscape && *pText == cEscape)
        {
            if (!pText[1]) return pText + 1;
            pText++;
            continue;
        }
        if (*pText == c) return pText;
    }
}

const char* _tcsepbrk(const char* pText, const char* pSet, int iEscape)
{
    const char cEscape = (char)iEscape;
    for (;; pText++)
    {
        if (*pText == 0) return pText;
        if (cEscape && *pText == cEscape)
        {
            if (!pText[1]) return pText + 1;
            pText++;
            continue;
        }
        if (strchr(pSet, *pText)) return pText;
    }
}

int _tcsenicmp(const char* pText, const char* pMarker, size_t n)
{
    for (size_t i = 0; i < n; i++)
    {
        const int a = toupper((uint8)pText[i]), b = toupper((uint8)pMarker[i]);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

const char* _tcsenistr(const char* pText, const char* pMarker, size_t n, int iEscape)
{
    const char cEscape = (char)iEscape;
    for (;; pText++)
    {
        if (*pText == 0) return pText;
        if (cEscape && *pText == cEscape)
        {
            if (!pText[1]) return pText + 1;
            pText++;
            continue;
        }
        if (_tcsenicmp(pText, pMarker, n) == 0) return pText;
    }
}

const char* _tcseistr(const char* pText, const char* pMarker, int iEscape)
{
    return _tcsenistr(pText, pMarker, strlen(pMarker), iEscape);
}

uint32 _tcselen(int iEscape, const char* pBegin, const char* pEnd)
{
    uint32 n = 0;
    for (const char* p = pBegin; p < pEnd; p++, n++)
        if (iEscape && *p == (char)iEscape && p + 1 < pEnd) p++;
    return n;
}

char* _tcsecpy(char* pOut, int iEscape, const char* pBegin, const char* pEnd)
{
    char* q = pOut;
    for (const char* p = pBegin; p < pEnd; p++)
    {
        if (iEscape && *p == (char)iEscape && p + 1 < pEnd) p++;
        *q++ = *p;
    }
    *q = 0;
    return pOut;
}

namespace
{
// Whether the escape makes the byte at p ordinary: an odd run of escape bytes
// stands right before it (the range starts outside any escape).
inline bool IsEscaped(const char* pBegin, const char* p, char cEscape)
{
    if (!cEscape) return false;
    uint32 n = 0;
    while (p > pBegin && p[-1] == cEscape)
    {
        p--;
        n++;
    }
    return (n & 1) != 0;
}
} // namespace

namespace
{
// Narrows begin .. end (not empty) to what the value rules keep; begin ==
// end when nothing stays.
inline void KeptRange(const char*& pBegin, const char*& pEnd, bool bTrim, char cEscape)
{
    while (pBegin < pEnd && (ClassOf(*pBegin) & kLineEnd)) pBegin++;
    while (pEnd > pBegin && (ClassOf(pEnd[-1]) & kLineEnd) && !IsEscaped(pBegin, pEnd - 1, cEscape)) pEnd--;
    const char* p = pBegin;
    while (p < pEnd && *p == ' ') p++;
    if (p == pEnd)
    {
        pEnd = pBegin;
        return;
    }
    if (bTrim)
    {
        pBegin = p;
        while (pEnd[-1] == ' ' && !IsEscaped(pBegin, pEnd - 1, cEscape)) pEnd--;
    }
}

// Narrows begin .. end to what the value rules keep; false when nothing
// stays. Most values neither begin nor end with a blank: they are kept whole
// without looking further.
inline bool ValueRange(const char*& pBegin, const char*& pEnd, bool bTrim, char cEscape)
{
    if (!pBegin || !pEnd || pEnd <= pBegin) return false;
    if ((ClassOf(*pBegin) | ClassOf(pEnd[-1])) & kBlank) KeptRange(pBegin, pEnd, bTrim, cEscape);
    return pEnd > pBegin;
}

// The value rules into the string.
inline void StoreValue(String& sOut, const char* pBegin, const char* pEnd, bool bTrim, char cEscape)
{
    if (ValueRange(pBegin, pEnd, bTrim, cEscape))
        StoreText(sOut, pBegin, pEnd);
    else
        sOut.Empty();
}
} // namespace

void _SetString(const char* pBegin, const char* pEnd, String& sOut, bool bTrim, int iEscape)
{
    StoreValue(sOut, pBegin, pEnd, bTrim, (char)iEscape);
}

//------------------------------------------------------------------------------
// Short texts stored once
//------------------------------------------------------------------------------
void XMLParser::StoreShort(String& sOut, const char* pBegin, const char* pEnd)
{
    const uint32 n = (uint32)(pEnd - pBegin);
    if (n == 0 || n > kLargestSharedText)
    {
        StoreText(sOut, pBegin, pEnd);
        return;
    }
    if (aShared.IsEmpty())
    {
        // Made on the first text; without it every text is stored alone.
        if (!aShared.Reserve(kSharedSlots) || aShared.AddEmpty(kSharedSlots) < 0)
        {
            aShared.RemoveAll(true);
            StoreText(sOut, pBegin, pEnd);
            return;
        }
    }
    uint32 h = 2166136261u;
    for (const char* p = pBegin; p < pEnd; p++) h = (h ^ (uint8)*p) * 16777619u;
    String& sSlot = aShared[(h ^ (h >> 15)) & (kSharedSlots - 1)];
    if (SameText(pBegin, pEnd, sSlot) && sOut.ShareBuffer(sSlot)) return;
    StoreText(sOut, pBegin, pEnd);
    // The slot holds the newest text of its hash; a text that cannot be
    // shared (not a bulk buffer) leaves the slot as it was.
    sSlot.ShareBuffer(sOut);
}

//------------------------------------------------------------------------------
// The document
//------------------------------------------------------------------------------
XMLNode* XMLParser::NewNode(XMLNode* pParent, uint32 iKind)
{
    XMLNode* pNode = XMLNode::NewNode();
    if (!pNode)
    {
        bOutOfMemory = true;
        return nullptr;
    }
    pNode->pParent = pParent;
    pNode->SetKind(iKind);
    return pNode;
}

const char* XMLParser::ParseDocument(const char* pTextStart)
{
    pText = pTextStart;
    oDoc.pTextStart = pTextStart;
    oDoc.pCursor = pTextStart;
    XMLNode& oDocument = oDoc.oDocument;

    XMLNode* pRoot = NewNode(&oDocument, XMLNode::kKindElement);
    if (!pRoot) return nullptr;
    const char* p = LoadNode(*pRoot, pTextStart, 1);
    if (p && pRoot->sName.IsEmpty())
    {
        // An end tag, or a tag without a name, where the root should start.
        Raise(ParseInfo::kErrorNotWellFormed, p, "not wel-formed.");
        p = nullptr;
    }
    if (p && !AddChild(oDocument, pRoot))
    {
        bOutOfMemory = true;
        p = nullptr;
    }
    if (!p)
    {
        XMLNode::DestroyNode(pRoot);
        return nullptr;
    }

    bool bStop = false, bRead = false;
    p = ReadOtherNodes(*pRoot, p, bStop, bRead);
    if (!p) return nullptr;

    oDoc.SetProgressValue(oDoc.GetProgressMax());
    oDoc.pCursor = p;
    return p;
}

//------------------------------------------------------------------------------
// Elements
//------------------------------------------------------------------------------
void XMLParser::SetValueText(String& sOut, const char* pBegin, const char* pEnd)
{
    if (ValueRange(pBegin, pEnd, oInfo.bTrimSpaces, oInfo.cEscape))
        StoreShort(sOut, pBegin, pEnd);
    else
        sOut.Empty();
    if (oInfo.bConvertEntities && oInfo.pEntityTable && oInfo.pEntityTable->GetSize() && !sOut.IsEmpty())
    {
        oInfo.pEntityTable->Ref2Entity(sOut.GetBuffer(), oDoc.sScratch);
        sOut = oDoc.sScratch;
        oDoc.sScratch.Empty();
    }
}

bool XMLParser::SetElementText(XMLNode& oNode, const char* pBegin, const char* pEnd)
{
    String* pValue = oNode.MakeValueText();
    if (!pValue)
    {
        bOutOfMemory = true;
        return false;
    }
    SetValueText(*pValue, pBegin, pEnd);
    // As XMLNode::SetValue: white space alone is no value.
    const char* p = pValue->GetBuffer();
    while (*p == ' ' || (ClassOf(*p) & kLineEnd)) p++;
    if (!*p) oNode.DropValueText();
    return true;
}

const char* XMLParser::LoadNode(XMLNode& oNode, const char* p, uint32 iDepth)
{
    // The parser hands in new nodes, which hold nothing to close.
    if (oNode.aAttrs.GetCount() || oNode.GetChildCount()) oNode.Close();
    oDoc.SetProgressValue((uint32)(p - pText));

    // Text before the tag is skipped; an end tag is the caller's, and special
    // nodes come before the element (or, inside an element, instead of it).
    for (;;)
    {
        p = strchr(p, '<');
        if (!p) return nullptr;
        if (p[1] == '/')
        {
            oNode.sName.Empty();
            return p;
        }
        bool bStop = false, bRead = false;
        const char* pNext = ReadOtherNodes(oNode, p, bStop, bRead);
        if (!pNext) return nullptr;
        if (bStop)
        {
            oNode.sName.Empty();
            return pNext;
        }
        if (!bRead) break;
        p = pNext;
    }

    // The start tag.
    if (iDepth > XMLDoc::kMaxDepth)
    {
        Raise(ParseInfo::kErrorTooDeep, p, "nested too deeply ");
        return nullptr;
    }
    const char* pName = p + 1;
    p = ScanTo(pName, kNameEnd);
    if (!*p) return nullptr;
    // The name ends at the first blank: the value rules keep it whole.
    StoreShort(oNode.sName, pName, p);
    p = ReadAttributes(oNode, p, nullptr);
    if (!p) return nullptr;
    if (*p == '/')
    {
        if (p[1] == '>') return p + 2;
        Raise(ParseInfo::kErrorNotClosed, p + 1, "Element must be closed.");
        return nullptr;
    }

    // Content: text, then children and text up to the matching end tag. The
    // children wait on the parser's stack until the element ends, so that the
    // element's array is made once at its final size.
    XMLNode* pOuterOwner = pContentOwner;
    const uint32 iOuterBase = iContentBase;
    pContentOwner = &oNode;
    iContentBase = aPendingChildren.GetCount();
    p = ReadContent(oNode, p + 1, iDepth);
    const uint32 n = aPendingChildren.GetCount() - iContentBase;
    if (n)
    {
        // Text after a child gave the element a value first: it then holds
        // both.
        Array<XMLNode*>* pChildren = oNode.MakeChildList();
        if (pChildren && pChildren->Reserve(n))
        {
            for (uint32 i = 0; i < n; i++) pChildren->Add(aPendingChildren[iContentBase + i]);
        }
        else
        {
            for (uint32 i = 0; i < n; i++) XMLNode::DestroyNode(aPendingChildren[iContentBase + i]);
            bOutOfMemory = true;
            p = nullptr;
        }
        aPendingChildren.RemoveAt(iContentBase, n);
    }
    pContentOwner = pOuterOwner;
    iContentBase = iOuterBase;
    return p;
}

bool XMLParser::AddChild(XMLNode& oParent, XMLNode* pChild)
{
    if (&oParent == pContentOwner)
    {
        if (aPendingChildren.Add(pChild) < 0) return false;
        pChild->SetPosition(aPendingChildren.GetCount() - 1 - iContentBase);
    }
    else
    {
        Array<XMLNode*>* pChildren = oParent.MakeChildList();
        if (!pChildren || pChildren->Add(pChild) < 0) return false;
        pChild->SetPosition(pChildren->GetCount() - 1);
    }
    pChild->pParent = &oParent;
    return true;
}

bool XMLParser::ReadChild(XMLNode& oNode, const char*& p, uint32 iDepth)
{
    XMLNode* pChild = NewNode(&oNode, oNode.GetKind());
    if (!pChild) return false;
    const char* pNext = LoadNode(*pChild, p, iDepth + 1);
    // A child that runs to the end of the text leaves this element open.
    if (!pNext || !*pNext)
    {
        XMLNode::DestroyNode(pChild);
        return false;
    }
    p = pNext;
    if (pChild->sName.IsEmpty() || oNode.HoldsValue())
    {
        XMLNode::DestroyNode(pChild);
    }
    else if (!AddChild(oNode, pChild))
    {
        XMLNode::DestroyNode(pChild);
        bOutOfMemory = true;
        return false;
    }
    return true;
}

const char* XMLParser::ReadContent(XMLNode& oNode, const char* p, uint32 iDepth)
{
    // Blanks alone before the next tag make no value: not stored at all.
    const char* pFirst = p;
    while (ClassOf(*pFirst) & kBlank) pFirst++;
    const char* pTextEnd = *pFirst == '<' ? pFirst : FindTagOpen(pFirst, oInfo.cEscape);
    if (!*pTextEnd)
    {
        Raise(ParseInfo::kErrorNotClosed, p, " not closed ");
        return nullptr;
    }
    if (pTextEnd > pFirst && !SetElementText(oNode, p, pTextEnd)) return nullptr;
    p = pTextEnd;

    while (*p)
    {
        // An end tag next: a child would be read as a nameless node and
        // freed again. Only the progress it would report remains.
        const char* pTag = strchr(p, '<');
        if (pTag && pTag[1] == '/')
        {
            oDoc.SetProgressValue((uint32)(p - pText));
            p = pTag;
        }
        else if (!ReadChild(oNode, p, iDepth))
            return nullptr;

        if (p[0] == '<' && p[1] == '/')
        {
            p = _tcsskip(p + 2);
            const char* pNameEnd = ScanTo(p, kWordEnd);
            if (!*pNameEnd)
            {
                Raise(ParseInfo::kErrorNotClosed, p, "not closed ");
                return nullptr;
            }
            // Reading goes on behind the end tag's '>', also when blanks
            // come before it.
            const char* pAfter = pNameEnd + 1;
            if (*pNameEnd != '>')
            {
                const char* q = _tcsskip(pNameEnd);
                if (*q == '>') pAfter = q + 1;
            }
            if (SameText(p, pNameEnd, oNode.sName)) return pAfter;
            if (!oInfo.bAcceptMismatchedEndTags)
            {
                Raise(ParseInfo::kErrorNotWellFormed, pAfter, "not wel-formed.");
                return nullptr;
            }
            p = pAfter;
        }
        else if (!oNode.HoldsValue() && *p != '<')
        {
            pTextEnd = p;
            while (ClassOf(*pTextEnd) & kBlank) pTextEnd++;
            if (*pTextEnd == '<')
            {
                p = pTextEnd;
                continue;
            }
            pTextEnd = FindTagOpen(pTextEnd, oInfo.cEscape);
            if (!*pTextEnd)
            {
                Raise(ParseInfo::kErrorNotClosed, p, "it must be closed ");
                return nullptr;
            }
            if (!SetElementText(oNode, p, pTextEnd)) return nullptr;
            p = pTextEnd;
        }
    }
    return p;
}

const char* XMLParser::ReadAttributes(XMLNode& oNode, const char* p, const char* pLimit)
{
    // As with children: the list is made once at its final size; none at
    // all when the attributes lie next to each other in the record storage,
    // as those of one tag mostly do.
    p = ReadAttributeList(p, pLimit);
    const uint32 n = aPendingAttrs.GetCount();
    bool bRun = n != 0 && oNode.aAttrs.IsEmpty();
    for (uint32 i = 1; bRun && i < n; i++) bRun = aPendingAttrs[i] == aPendingAttrs[0] + i;
    if (bRun)
    {
        oNode.aAttrs.SetRun(aPendingAttrs[0], n);
        aPendingAttrs.RemoveAll(false);
    }
    else if (n)
    {
        if (oNode.aAttrs.Reserve(n))
        {
            for (uint32 i = 0; i < n; i++) oNode.aAttrs.Add(aPendingAttrs[i]);
        }
        else
        {
            for (uint32 i = 0; i < n; i++) XMLAttr::Destroy(aPendingAttrs[i]);
            bOutOfMemory = true;
            p = nullptr;
        }
        aPendingAttrs.RemoveAll(false);
    }
    return p;
}

const char* XMLParser::ReadAttributeList(const char* p, const char* pLimit)
{
    for (;;)
    {
        p = _tcsskip(p);
        if (pLimit)
        {
            if (p >= pLimit) return pLimit;
        }
        else
        {
            if (*p == '/' || *p == '>') return p;
            if (!*p) return nullptr;
        }

        const char* pName = p;
        if (pLimit)
        {
            // Inside a processing instruction the name also ends at its end.
            while (p < pLimit && *p != '=' && !(ClassOf(*p) & kSpace)) p++;
        }
        else if (!*(p = ScanTo(p, kAttrNameEnd)))
        {
            Raise(ParseInfo::kErrorAttribute, pName, "attribute has error ");
            return nullptr;
        }
        XMLAttr* pAttr = XMLAttr::Create();
        if (!pAttr)
        {
            bOutOfMemory = true;
            return nullptr;
        }
        if (aPendingAttrs.Add(pAttr) < 0)
        {
            XMLAttr::Destroy(pAttr);
            bOutOfMemory = true;
            return nullptr;
        }
        // The name ends at the first blank: the value rules keep it whole.
        StoreShort(pAttr->sName, pName, p);

        // Every way on sets the value.
        p = _tcsskip(p);
        if (*p != '=' || (pLimit && p >= pLimit))
        {
            pAttr->sValue.Empty();
            continue;
        }
        p = _tcsskip(p + 1);
        if (pLimit && p >= pLimit)
        {
            pAttr->sValue.Empty();
            return pLimit;
        }
        const char cQuote = *p;
        if (cQuote == '"' || cQuote == '\'')
        {
            const char* pValue = p + 1;
            p = FindQuote(pValue, cQuote, oInfo.cEscape);
            if (pLimit && p >= pLimit)
            {
                // An unclosed quote inside a processing instruction runs to
                // its end.
                SetValueText(pAttr->sValue, pValue, pLimit);
                return pLimit;
            }
            if (!*p) return nullptr;
            SetValueText(pAttr->sValue, pValue, p);
            p++;
        }
        else
        {
            const char* pValue = p;
            p = ScanTo(p, kWordEnd);
            if (pLimit && p > pLimit)
                p = pLimit;
            else if (!pLimit && !*p)
                return nullptr;
            SetValueText(pAttr->sValue, pValue, p);
        }
    }
}

//------------------------------------------------------------------------------
// Processing instructions, comments, CDATA sections, declarations
//------------------------------------------------------------------------------
bool XMLParser::AddSpecialNode(XMLNode& oParent, uint32 iKind, const char* pName, const char* pBegin,
                               const char* pEnd)
{
    XMLNode* pNode = NewNode(&oParent, iKind);
    if (!pNode) return false;
    pNode->sName = pName;
    // A new node holds nothing: its value takes no memory of its own.
    String* pValue = pNode->MakeValueText();
    StoreValue(*pValue, pBegin, pEnd, false, 0);
    if (pValue->IsEmpty()) pNode->DropValueText();
    // An element that holds a value accepts no child: the node is dropped.
    if (oParent.HoldsValue())
    {
        XMLNode::DestroyNode(pNode);
        return true;
    }
    if (!AddChild(oParent, pNode))
    {
        XMLNode::DestroyNode(pNode);
        bOutOfMemory = true;
        return false;
    }
    return true;
}

const char* XMLParser::ReadOtherNodes(XMLNode& oNode, const char* p, bool& bStop, bool& bRead)
{
    bStop = false;
    bRead = false;
    // Most tags are elements: nothing to read here.
    p = _tcsskip(p);
    if (p[0] != '<' || (p[1] != '?' && p[1] != '!')) return p;
    XMLNode& oParent = oNode.pParent ? *oNode.pParent : oDoc.oDocument;
    const bool bInsideElement = oParent.GetKind() != XMLNode::kKindDocument;

    for (bool bAgain = true; bAgain;)
    {
        bAgain = false;

        p = _tcsskip(p);
        if (p[0] == '<' && p[1] == '?')
        {
            const char* pEnd = FindText(p + 2, "?>");
            if (!*pEnd)
            {
                Raise(ParseInfo::kErrorNotClosed, p, "processing instruction not closed ");
                return nullptr;
            }
            XMLNode* pNode = NewNode(&oDoc.oDocument, XMLNode::kKindProcessingInstruction);
            if (!pNode) return nullptr;
            const char* pTarget = p + 2;
            const char* pTargetEnd = pTarget;
            while (pTargetEnd < pEnd && *pTargetEnd != '>' && !(ClassOf(*pTargetEnd) & kSpace) &&
                   *pTargetEnd != '?')
                pTargetEnd++;
            if (pTargetEnd > pEnd) pTargetEnd = pEnd;
            StoreText(pNode->sName, pTarget, pTargetEnd);
            if (!ReadAttributes(*pNode, pTargetEnd, pEnd) || !AddChild(oDoc.oDocument, pNode))
            {
                XMLNode::DestroyNode(pNode);
                bOutOfMemory = true;
                return nullptr;
            }
            p = pEnd + 2;
            bAgain = bRead = true;
        }

        struct Special
        {
            const char* pOpen;
            uint32 iOpenLength;
            const char* pClose;
            uint32 iKind;
            const char* pName;
            const char* pUnclosed;
        };
        static const Special aSpecials[] = {
            {kCommentOpen, 4, "-->", XMLNode::kKindComment, "#COMMENT", "comment not closed "},
            {kCDATAOpen, 9, "]]>", XMLNode::kKindCDATA, "#CDATA", "CDATA section not closed "},
            {kDocTypeOpen, 9, ">", XMLNode::kKindDocType, "#DOCTYPE", "DOCTYPE declaration not closed "},
        };
        for (const Special& o : aSpecials)
        {
            p = _tcsskip(p);
            if (p[0] != '<' || p[1] != '!') continue;
            // Comments match exactly; the other openers in any case.
            const bool bOpens = o.iKind == XMLNode::kKindComment ? strncmp(p, o.pOpen, o.iOpenLength) == 0
                                                                 : _tcsenicmp(p, o.pOpen, o.iOpenLength) == 0;
            if (!bOpens) continue;
            const char* pBegin = p + o.iOpenLength;
            const char* pEnd = FindText(pBegin, o.pClose);
            if (!*pEnd)
            {
                Raise(ParseInfo::kErrorNotClosed, p, o.pUnclosed);
                return nullptr;
            }
            if (!AddSpecialNode(oParent, o.iKind, o.pName, pBegin, pEnd)) return nullptr;
            p = pEnd + strlen(o.pClose);
            bRead = true;
            if (bInsideElement)
            {
                bStop = true;
                return p;
            }
            bAgain = true;
        }
    }
    return p;
}

} // namespace EngineCore
} // namespace Torvane
