//------------------------------------------------------------------------------
// A node of an XML tree: element, processing instruction, comment, CDATA
// section, DOCTYPE declaration or the document itself.
//
// A node owns its attributes and children; nodes live on the heap and are
// freed by their parent. An element holds either a value or children: a node
// with a value accepts no child. Name lookups compare the whole name byte for
// byte; a missing text is answered with null, an empty one with "".
//
// Value and children share one slot of the node. The few nodes that hold both
// (text read after a child element, a value set on a node with children)
// keep them in a small record of their own. A node without a value answers
// GetValue with a shared empty string, one without children GetChilds with a
// shared empty list: read-only, and only until the node changes.
//
// Every walk over a subtree (freeing, copying, searching, counting, text and
// printing) runs without recursion, so a tree of any depth is safe.
//
// Index:
//   construction and kind     CreateNode, DestroyNode, GetKind, GetPosition
//   navigation                Parent, GetChild, FirstChild, Find, ...
//   lookups by name           GetChild(name), FirstChildElement, Find(name)
//   attributes                GetAttr, Attribute, SetAttribute, RemoveAttr
//   child shortcuts           GetChildValue, GetChildAttrValue, GetChildText
//   text                      GetText, GetXML (printed form: XMLPrinter)
//   editing children          AppendChild, Insert..., ReplaceChild, Remove...
//   copies                    CopyNode, CopyBranch and the copying inserts
//   watching                  SetWatchMark, SetReleaseHook
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLRecordPool.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

// The attributes of a node, in order. The attributes of an element read from
// a text lie next to each other in the record storage: the list then names
// the first and the count, with no array. The first change of the list
// (adding, taking out) makes the array, which then grows by a factor.
class XMLAttrList
{
public:
    XMLAttrList() : p(nullptr), iCount(0), iCapacity(0) {}
    ~XMLAttrList() { FreeStorage(); }

    uint32 GetCount() const { return iCount; }
    bool IsEmpty() const { return iCount == 0; }
    XMLAttr* operator[](uint32 i) const
    {
        return iCapacity == kRun ? static_cast<XMLAttr*>(p) + i : static_cast<XMLAttr**>(p)[i];
    }
    bool Search(const XMLAttr* pAttr, uint32& iOut) const
    {
        for (uint32 i = 0; i < iCount; i++)
        {
            if ((*this)[i] == pAttr)
            {
                iOut = i;
                return true;
            }
        }
        return false;
    }
    bool Contains(const XMLAttr* pAttr) const
    {
        uint32 i;
        return Search(pAttr, i);
    }

    // The n attributes at pFirst, next to each other; the list must be empty.
    void SetRun(XMLAttr* pFirst, uint32 n)
    {
        FreeStorage();
        p = n ? pFirst : nullptr;
        iCount = n;
        iCapacity = n ? kRun : 0;
    }
    // Room for n more; false when memory is short.
    bool Reserve(uint32 n);
    bool Add(XMLAttr* pAttr);
    // False (nothing changed) when the index is out of range or memory is
    // short.
    bool RemoveAt(uint32 i);
    // Forgets the attributes (their records stay) and frees the array.
    void RemoveAll()
    {
        FreeStorage();
        p = nullptr;
        iCount = iCapacity = 0;
    }
    // Takes over the other list's attributes; the other becomes empty.
    void TakeOver(XMLAttrList& o)
    {
        RemoveAll();
        p = o.p;
        iCount = o.iCount;
        iCapacity = o.iCapacity;
        o.p = nullptr;
        o.iCount = o.iCapacity = 0;
    }

private:
    XMLAttrList(const XMLAttrList&) = delete;
    XMLAttrList& operator=(const XMLAttrList&) = delete;

    static constexpr uint32 kRun = 0xFFFFFFFFu;
    // An array of at least iNew entries holding the attributes.
    bool Reallocate(uint32 iNew);
    void FreeStorage()
    {
        if (p && iCapacity != kRun) Memory::OptimizedFree(p, iCapacity * (uint32)sizeof(XMLAttr*));
    }

    void* p;
    uint32 iCount;
    // kRun when p is the first of iCount attributes next to each other.
    uint32 iCapacity;
};

class XMLNode
{
public:
    enum Kind : uint32
    {
        kKindElement = 1,
        kKindProcessingInstruction = 2,
        kKindComment = 3,
        kKindCDATA = 4,
        kKindDocType = 5,
        kKindDocument = 6,
    };

    // The kind-and-position word: position among the parent's children when
    // inserted (not renumbered later) in the low 24 bits, the kind in the
    // next 4, what the value-and-children slot holds in the 2 after them, the
    // top bit left alone.
    static constexpr uint32 kPositionMask = 0x00FFFFFFu;
    static constexpr uint32 kKindShift = 24;
    static constexpr uint32 kKindMask = 0x0Fu << kKindShift;

    XMLNode() : iKindAndPosition((uint32)kKindElement << kKindShift), pParent(nullptr) {}
    ~XMLNode();

    //--------------------------------------------------------------------------
    // Construction and kind
    //--------------------------------------------------------------------------
    // A new element; null when memory is short.
    static XMLNode* CreateNode(const char* pName, const char* pValue = nullptr);
    // Frees a node made by CreateNode (or detached from a tree) that no
    // parent holds, with its whole subtree.
    static void DestroyNode(XMLNode* pNode);

    uint32 GetKind() const { return (iKindAndPosition & kKindMask) >> kKindShift; }
    uint32 GetPosition() const { return iKindAndPosition & kPositionMask; }
    const String& GetName() const { return sName; }
    void SetName(const char* pName) { sName = pName; }
    void SetName(const String& sText) { sName = sText; }
    const String& GetValue() const
    {
        const String* p = ValueText();
        return p ? *p : NoValue();
    }
    // A text made only of blanks, tabs, carriage returns and line feeds
    // empties the value.
    void SetValue(const String& sText);
    void SetValue(const char* pText);

    //--------------------------------------------------------------------------
    // Navigation
    //--------------------------------------------------------------------------
    XMLNode* Parent() const { return pParent; }
    uint32 GetChildCount() const
    {
        const Array<XMLNode*>* p = ChildList();
        return p ? p->GetCount() : 0;
    }
    XMLNode* GetChild(uint32 iIndex) const
    {
        const Array<XMLNode*>* p = ChildList();
        return p && iIndex < p->GetCount() ? (*p)[iIndex] : nullptr;
    }
    // So that GetChild(0) means the first child, not a null name.
    XMLNode* GetChild(int32 iIndex) const { return iIndex < 0 ? nullptr : GetChild((uint32)iIndex); }
    XMLNode* FirstChild() const { return GetChild(0u); }
    XMLNode* LastChild() const
    {
        const Array<XMLNode*>* p = ChildList();
        return p && p->GetCount() ? p->GetLast() : nullptr;
    }
    const Array<XMLNode*>& GetChilds() const
    {
        const Array<XMLNode*>* p = ChildList();
        return p ? *p : NoChildren();
    }
    // Index among the children, or -1.
    int32 Find(const XMLNode* pNode) const;
    // Number of all descendants.
    uint32 GetSubChildCount() const;

    //--------------------------------------------------------------------------
    // Lookups by name
    //--------------------------------------------------------------------------
    XMLNode* GetChild(const char* pName) const;
    uint32 GetChildCount(const char* pName) const;
    Array<XMLNode*> GetChilds(const char* pName) const;
    // GetChild(name), or the first child when the name is null.
    XMLNode* FirstChildElement(const char* pName = nullptr) const;
    // The first later sibling with the name (any name when null).
    XMLNode* NextSiblingElement(const char* pName = nullptr) const;
    // Depth-first through all descendants in document order.
    XMLNode* Find(const char* pName) const;

    //--------------------------------------------------------------------------
    // Attributes
    //--------------------------------------------------------------------------
    uint32 GetAttrCount() const { return aAttrs.GetCount(); }
    XMLAttr* GetAttr(uint32 iIndex) const { return iIndex < aAttrs.GetCount() ? aAttrs[iIndex] : nullptr; }
    XMLAttr* GetAttr(int32 iIndex) const { return iIndex < 0 ? nullptr : GetAttr((uint32)iIndex); }
    XMLAttr* GetAttr(const char* pName) const;
    Array<XMLAttr*> GetAttrs(const char* pName) const;
    // The attribute's value text; with a null name, the node's own value.
    const char* Attribute(const char* pName) const;
    // The value converted with atof / atoi; 0 (and false) when absent.
    bool Attribute(const char* pName, float& fOut) const;
    bool Attribute(const char* pName, int32& iOut) const;

    // A new unattached attribute; one that is never appended, or that is
    // detached, is freed with XMLAttr::Destroy.
    static XMLAttr* CreateAttr(const char* pName, const char* pValue);
    // Appends (names may repeat); the node owns the attribute afterwards.
    XMLAttr* AppendAttr(XMLAttr* pAttr);
    XMLAttr* AppendAttr(const char* pName, const char* pValue);
    // Replaces the value of the first attribute of the name, or appends one.
    XMLAttr* SetAttribute(const char* pName, const char* pValue);
    XMLAttr* SetAttribute(const char* pName, int32 iValue);
    XMLAttr* SetAttribute(const char* pName, float fValue);
    // Takes the attribute out without freeing it; null when absent.
    XMLAttr* DetachAttr(XMLAttr* pAttr);
    bool RemoveAttr(XMLAttr* pAttr);
    bool RemoveAttrAt(uint32 iIndex);

    //--------------------------------------------------------------------------
    // Child shortcuts
    //--------------------------------------------------------------------------
    const char* GetChildValue(const char* pName) const;
    XMLAttr* GetChildAttr(const char* pChildName, const char* pAttrName) const;
    const char* GetChildAttrValue(const char* pChildName, const char* pAttrName) const;
    String GetChildText(const char* pName, const DisplayOptions& oOptions = DisplayOptions()) const;

    //--------------------------------------------------------------------------
    // Text
    //--------------------------------------------------------------------------
    // Element with children and the document: the children's texts; element
    // without children and CDATA section: the value; other kinds: "".
    String GetText(const DisplayOptions& oOptions = DisplayOptions()) const;
    // The printed form (XMLPrinter).
    String GetXML(const DisplayOptions& oOptions = DisplayOptions()) const;

    //--------------------------------------------------------------------------
    // Editing children: a node that holds a value refuses them (null).
    // Inserted nodes must not be held by another parent.
    //--------------------------------------------------------------------------
    XMLNode* AppendChild(XMLNode* pNode);
    XMLNode* InsertEndChild(XMLNode* pNode) { return AppendChild(pNode); }
    // CreateNode, then append; the new node is freed when refused.
    XMLNode* AppendChild(const char* pName, const char* pValue);
    // Next to the reference child; appended when the reference is null or
    // not a child.
    XMLNode* InsertAfterChild(XMLNode* pReference, XMLNode* pNode);
    XMLNode* InsertBeforeChild(XMLNode* pReference, XMLNode* pNode);
    // The new node takes the old one's place; the old one is taken out, not
    // freed. Appended when the old one is not a child.
    XMLNode* ReplaceChild(XMLNode* pOld, XMLNode* pNew);
    XMLNode* DetachChild(XMLNode* pNode);
    bool RemoveChild(XMLNode* pNode);
    bool RemoveChildAt(uint32 iIndex);

    //--------------------------------------------------------------------------
    // Copies
    //--------------------------------------------------------------------------
    // Name, value, kind and attributes; the children are removed.
    void CopyNode(const XMLNode& o);
    // Everything removed, then a deep copy of the other node.
    bool CopyBranch(const XMLNode& o);
    // Inserts a deep copy; the copy is answered (null on failure).
    XMLNode* AppendChildBranch(const XMLNode& o);
    XMLNode* AppendChild(const XMLNode& o) { return AppendChildBranch(o); }
    XMLNode* InsertEndChild(const XMLNode& o) { return AppendChildBranch(o); }
    XMLNode* InsertAfterChild(XMLNode* pReference, const XMLNode& o);
    XMLNode* InsertBeforeChild(XMLNode* pReference, const XMLNode& o);
    XMLNode* ReplaceChild(XMLNode* pOld, const XMLNode& o);

    // Frees all attributes and children and releases their arrays.
    void Close();

    //--------------------------------------------------------------------------
    // Watching: a holder of references to nodes and attributes (a script's
    // handles) marks the node it refers to, or whose attribute it refers to,
    // with a non-zero mark, and is told through the release hook, with that
    // mark, of the node and of each of its attributes as they are freed. The
    // mark stays with the node, never with a copy.
    //--------------------------------------------------------------------------
    typedef void (*ReleaseHook)(uint32 iMark, const void* pRecord);
    static void SetReleaseHook(ReleaseHook p) { pReleaseHook = p; }
    static ReleaseHook GetReleaseHook() { return pReleaseHook; }
    void SetWatchMark(uint32 iMark) { iWatchMark = iMark; }
    uint32 GetWatchMark() const { return iWatchMark; }

private:
    friend class XMLDoc;
    friend class XMLParser;

    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // An empty element in the record pool's storage, or null.
    static XMLNode* NewNode();

    //--------------------------------------------------------------------------
    // The value-and-children slot
    //--------------------------------------------------------------------------
    enum Content : uint32
    {
        kContentNone = 0,
        kContentValue = 1,    // the slot is the value
        kContentChildren = 2, // the slot is the child list
        kContentBoth = 3,     // the slot points to a record of both
    };
    static constexpr uint32 kContentShift = 28;
    static constexpr uint32 kContentMask = 3u << kContentShift;
    struct ValueAndChildren
    {
        Array<XMLNode*> aChildren;
        String sValue;
    };
    // Which member lives is told by the content bits of the kind word.
    union Slot
    {
        Slot() {}
        ~Slot() {}
        String sValue;
        Array<XMLNode*> aChildren;
        ValueAndChildren* pBoth;
    };

    uint32 GetContent() const { return (iKindAndPosition & kContentMask) >> kContentShift; }
    void SetContent(uint32 iContent)
    {
        iKindAndPosition = (iKindAndPosition & ~kContentMask) | ((iContent << kContentShift) & kContentMask);
    }
    // The value or the child list the node holds (which may be empty), or
    // null.
    const String* ValueText() const
    {
        const uint32 i = GetContent();
        return i == kContentValue ? &oSlot.sValue : i == kContentBoth ? &oSlot.pBoth->sValue : nullptr;
    }
    const Array<XMLNode*>* ChildList() const
    {
        const uint32 i = GetContent();
        return i == kContentChildren ? &oSlot.aChildren
               : i == kContentBoth   ? &oSlot.pBoth->aChildren
                                     : nullptr;
    }
    Array<XMLNode*>* ChildList()
    {
        return const_cast<Array<XMLNode*>*>(static_cast<const XMLNode*>(this)->ChildList());
    }
    bool HoldsValue() const
    {
        const String* p = ValueText();
        return p && !p->IsEmpty();
    }
    // The value or the child list, made when the node has none; null when
    // memory is short.
    String* MakeValueText();
    Array<XMLNode*>* MakeChildList();
    // Free the value, or the child list (its children gone already); the
    // other stays.
    void DropValueText();
    void DropChildList();
    // The value as given (empty: none), without the blank rule of SetValue.
    void AssignValue(const String& sText);
    // Takes over the other node's value and children as they are; this node
    // must hold neither. The children's parent links are left to the caller.
    void TakeContent(XMLNode& o);
    static const String& NoValue();
    static const Array<XMLNode*>& NoChildren();

    void SetKind(uint32 iKind)
    {
        iKindAndPosition = (iKindAndPosition & ~kKindMask) | ((iKind << kKindShift) & kKindMask);
    }
    void SetPosition(uint32 iPosition)
    {
        iKindAndPosition = (iKindAndPosition & ~kPositionMask) | (iPosition & kPositionMask);
    }
    // Inserts at the index (at most the count); null when refused.
    XMLNode* InsertAt(uint32 iIndex, XMLNode* pNode, bool bOwnCopy = false);
    // In place of the old child, or appended when it is not a child.
    XMLNode* ReplaceAt(XMLNode* pOld, XMLNode* pNew, bool bOwnCopy);
    // Whether the node may become a child here: not null, held by no parent,
    // not this node or one of its ancestors, and not a document node unless
    // it is a copy this node made.
    bool Accepts(const XMLNode* pNode, bool bOwnCopy) const;
    // Inserts a deep copy of the node at the index; the copy or null.
    XMLNode* InsertCopyAt(uint32 iIndex, const XMLNode& o);
    // A deep copy on the heap, or null.
    static XMLNode* CloneBranch(const XMLNode& o);
    // Frees the attributes only.
    void CloseAttrs();
    void CloseAttrs(XMLRecordPool::Batch& oBatch);
    // Tells the hook of a record of this watched node that goes.
    void Released(const void* pRecord) const
    {
        if (iWatchMark && pReleaseHook) pReleaseHook(iWatchMark, pRecord);
    }

    static ReleaseHook pReleaseHook;

    String sName;
    uint32 iKindAndPosition;
    // Fills the word beside the kind: the node stays the same size.
    uint32 iWatchMark = 0;
    XMLNode* pParent;
    XMLAttrList aAttrs;
    Slot oSlot;
};

} // namespace EngineCore
} // namespace Torvane
