//------------------------------------------------------------------------------
// Text to tree: a hand-written reader tolerant of what it does not
// understand. One root element with attributes, nested elements, character
// data, comments, CDATA sections, DOCTYPE declarations and processing
// instructions; no validation, no namespaces. The first structural error is
// recorded in the ParseInfo.
//
// Safety: every scan stops at the text's terminator, and elements nested
// deeper than XMLDoc::kMaxDepth fail the parse (the reader recurses once per
// element level).
//
// Also here: the scanning helpers shared with other XML code. Each takes a
// zero-terminated text; the escape is a byte, 0 for none, and makes the byte
// after it ordinary. "Absent" answers the terminator's address, never null.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/XMLDoc.h"

namespace Torvane
{
namespace EngineCore
{

// Skips isspace characters.
const char* _tcsskip(const char* pText);
// First occurrence of the byte, honouring the escape.
const char* _tcsechr(const char* pText, int iChar, int iEscape);
// First byte that belongs to the set, honouring the escape.
const char* _tcsepbrk(const char* pText, const char* pSet, int iEscape);
// Case-insensitive comparison of the first n bytes (0 when equal).
int _tcsenicmp(const char* pText, const char* pMarker, size_t n);
// Case-insensitive search of the first n bytes of the marker.
const char* _tcsenistr(const char* pText, const char* pMarker, size_t n, int iEscape);
// The same over the marker's whole length.
const char* _tcseistr(const char* pText, const char* pMarker, int iEscape);
// Length and copy of begin .. end without the escape bytes (an escape byte
// keeps the byte after it). _tcsecpy writes a terminator after the copy.
uint32 _tcselen(int iEscape, const char* pBegin, const char* pEnd);
char* _tcsecpy(char* pOut, int iEscape, const char* pBegin, const char* pEnd);
// Stores begin .. end by the value rules: an empty or inverted range gives
// ""; tabs, carriage returns and line feeds go from both ends; a text of
// blanks only becomes ""; with bTrim, blanks go from both ends too. A byte
// that the escape makes ordinary is kept, so that the value never ends in a
// bare escape, which would swallow what the printer writes after it.
void _SetString(const char* pBegin, const char* pEnd, String& sOut, bool bTrim = false, int iEscape = 0);

class XMLParser
{
public:
    XMLParser(XMLDoc& oDoc, ParseInfo& oInfo)
        : oDoc(oDoc), oInfo(oInfo), pText(nullptr), bOutOfMemory(false), pContentOwner(nullptr),
          iContentBase(0)
    {
    }

    // The root element and the nodes around it into the document node;
    // where reading stopped, or null.
    const char* ParseDocument(const char* pText);
    bool IsOutOfMemory() const { return bOutOfMemory; }

private:
    // One node from the position: an element with its subtree, or nothing
    // (the node left nameless) when an end tag or a special node inside an
    // element comes first. Null on failure.
    const char* LoadNode(XMLNode& oNode, const char* p, uint32 iDepth);
    // The element's content behind its start tag, up to and with its end tag.
    const char* ReadContent(XMLNode& oNode, const char* p, uint32 iDepth);
    // One child at the position, appended unless nameless or refused; p
    // moves behind it. False when the element fails.
    bool ReadChild(XMLNode& oNode, const char*& p, uint32 iDepth);
    // Attributes up to '/' or '>', or for a processing instruction up to
    // its end (pLimit). Null on failure.
    const char* ReadAttributes(XMLNode& oNode, const char* p, const char* pLimit);
    const char* ReadAttributeList(const char* p, const char* pLimit);
    // Processing instructions, comments, CDATA sections and declarations at
    // the position, on behalf of the node being loaded. bStop: one of them
    // became a child of the element being filled. Null on failure.
    const char* ReadOtherNodes(XMLNode& oNode, const char* p, bool& bStop, bool& bRead);
    // A special node with its value; false when memory is short.
    bool AddSpecialNode(XMLNode& oParent, uint32 iKind, const char* pName, const char* pBegin,
                        const char* pEnd);
    // Element text and attribute values: value rules with the trim flag,
    // then entity conversion.
    void SetValueText(String& sOut, const char* pBegin, const char* pEnd);
    // Element text: a value, or none when only white space remains; false
    // when memory is short.
    bool SetElementText(XMLNode& oNode, const char* pBegin, const char* pEnd);
    XMLNode* NewNode(XMLNode* pParent, uint32 iKind);
    // Stores begin .. end (not empty, no terminator inside) in the string.
    // A short text is looked up among those stored before by its hash: a
    // text read again (an element or attribute name, a small number) takes
    // the buffer of the earlier one instead of a new one.
    void StoreShort(String& sOut, const char* pBegin, const char* pEnd);
    // The last child of the parent: on the pending stack when the parent is
    // the element whose content is being read. False when memory is short.
    bool AddChild(XMLNode& oParent, XMLNode* pChild);
    void Raise(uint32 iCode, const char* pPosition, const char* pMessage)
    {
        oInfo.RaiseError(iCode, pPosition, pMessage);
    }

    XMLDoc& oDoc;
    ParseInfo& oInfo;
    const char* pText;
    bool bOutOfMemory;
    // Children of the elements being read, innermost element's last, and
    // the attributes of the tag being read.
    Array<XMLNode*> aPendingChildren;
    Array<XMLAttr*> aPendingAttrs;
    // The innermost element whose content is being read, and where its
    // children start on the stack.
    XMLNode* pContentOwner;
    uint32 iContentBase;
    // The short texts stored last, one per hash slot; each holds its buffer
    // until the parse ends.
    static constexpr uint32 kSharedSlots = 1024;
    static constexpr uint32 kLargestSharedText = 32;
    Array<String> aShared;
};

} // namespace EngineCore
} // namespace Torvane
