//------------------------------------------------------------------------------
// A node of an XML tree.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include "EngineCore/HighLevel/XML/XMLPrinter.h"
#include "EngineCore/HighLevel/XML/XMLRecordPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
// A visitor's answer to WalkDescendants. kStepInto on a node without children has the same effect
// as kStepOver, so a visitor need not check for children first.
enum Step
{
    kStepInto, // visit the node's children next
    kStepOver, // go on with the node's next sibling
    kStepStop, // end the walk
};

// Visits every descendant of the root in document order (each child, then
// its subtree, then the next child) with a stack of its own instead of
// recursion. False when the stack could not grow.
template <typename F>
bool WalkDescendants(const XMLNode& oRoot, F fVisit)
{
    struct Frame
    {
        const XMLNode* pNode;
        uint32 iNext;
    };
    Array<Frame> aStack;
    const XMLNode* pNode = &oRoot;
    uint32 iNext = 0;
    for (;;)
    {
        if (iNext < pNode->GetChildCount())
        {
            // The index moves on before the visit, so a frame pushed below already names the next
            // sibling to resume with.
            const XMLNode* pChild = pNode->GetChilds()[iNext++];
            const Step eStep = fVisit(*pChild);
            if (eStep == kStepStop) return true;
            if (eStep == kStepInto && pChild->GetChildCount())
            {
                if (aStack.Add(Frame{pNode, iNext}) < 0) return false;
                pNode = pChild;
                iNext = 0;
            }
            continue;
        }
        if (aStack.IsEmpty()) return true;
        pNode = aStack.GetLast().pNode;
        iNext = aStack.GetLast().iNext;
        aStack.RemoveLast();
    }
}

// The empty string counts as blank: the loop finds nothing to object to.
bool IsBlankText(const char* p)
{
    for (; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

bool SameName(const String& sName, const char* pName)
{
    return sName == pName;
}
} // namespace

// One hook for all nodes. While it is null, or a node's mark is 0, Released does nothing.
XMLNode::ReleaseHook XMLNode::pReleaseHook = nullptr;

static_assert(sizeof(XMLNode) ==
                  sizeof(String) + 2 * sizeof(uint32) + sizeof(void*) + sizeof(XMLAttrList) + sizeof(String),
              "a node is its name, the kind word and the watch mark, the parent link, the attribute list and "
              "one slot the size of a string for its value and children");
static_assert(sizeof(String) == sizeof(Array<XMLNode*>), "the value and the child list fit the same slot");
// SetKind masks the kind without checking it, so a kind above 15 would lose its high bits
// silently; this stops the build instead.
static_assert(XMLNode::kKindDocument <= (XMLNode::kKindMask >> XMLNode::kKindShift),
              "every kind fits its bits");

//------------------------------------------------------------------------------
// The attribute list
//------------------------------------------------------------------------------
bool XMLAttrList::Reallocate(uint32 iNew)
{
    // The byte count passed to the allocator is 32 bits wide, hence the division. kRun is refused
    // as a capacity because it marks the run form.
    if (iNew < iCount || iNew > 0xFFFFFFFFu / sizeof(XMLAttr*) || iNew == kRun) return false;
    XMLAttr** pNew =
        static_cast<XMLAttr**>(Memory::OptimizedMalloc(iNew * (uint32)sizeof(XMLAttr*), 0, __FILE__, __LINE__));
    if (!pNew) return false;
    // The read goes through operator[], which still sees the old p and iCapacity: for a run it
    // yields the address of each record, for an array the stored pointer. Changing either field
    // before this loop would misread the old storage.
    for (uint32 i = 0; i < iCount; i++) pNew[i] = (*this)[i];
    FreeStorage();
    p = pNew;
    iCapacity = iNew;
    return true;
}

bool XMLAttrList::Reserve(uint32 n)
{
    // Summed in 64 bits so that a large n cannot wrap to a small number. Reserving 0 on an empty
    // list answers true without allocating, while a run is turned into an array even when n is 0.
    const uint64 iNeeded = (uint64)iCount + n;
    if (iCapacity != kRun && iNeeded <= iCapacity) return true;
    if (iNeeded >= kRun) return false;
    return Reallocate((uint32)iNeeded);
}

bool XMLAttrList::Add(XMLAttr* pAttr)
{
    // A run has no array to write a pointer into, so its first addition always reallocates. Sizes
    // go from 0 or 1 entries to 4, then double: a run of 3 becomes an array of 6, a full array of
    // 4 becomes one of 8.
    if (iCapacity == kRun || iCount == iCapacity)
    {
        const uint64 iNew = iCount < 2 ? 4 : (uint64)iCount * 2;
        if (!Reallocate(iNew < kRun ? (uint32)iNew : kRun - 1)) return false;
    }
    static_cast<XMLAttr**>(p)[iCount++] = pAttr;
    return true;
}

bool XMLAttrList::RemoveAt(uint32 i)
{
    if (i >= iCount) return false;
    // A run with a gap is no run: the array is made first, at its size.
    if (iCapacity == kRun && !Reallocate(iCount)) return false;
    XMLAttr** a = static_cast<XMLAttr**>(p);
    memmove(a + i, a + i + 1, (iCount - i - 1) * sizeof(XMLAttr*));
    iCount--;
    return true;
}

// The hook hears of the attributes and descendants first, through Close, and of this node last.
// Slot has an empty destructor, so the two Drop calls are what frees its content. A node holding
// both goes through both: DropChildList moves the value back into the slot, then DropValueText
// frees it.
XMLNode::~XMLNode()
{
    // Without attributes or children there is nothing to walk: the arrays
    // free their storage themselves.
    if (aAttrs.GetCount() || GetChildCount()) Close();
    Released(this);
    sName.Empty();
    DropChildList();
    DropValueText();
}

//------------------------------------------------------------------------------
// The value-and-children slot
//------------------------------------------------------------------------------
namespace
{
// Strings and arrays hold no link to themselves: they move bitwise, as an
// Array moves its elements. The source is left as raw storage.
template <typename T>
void Relocate(T* pTo, T* pFrom)
{
    memcpy(static_cast<void*>(pTo), static_cast<const void*>(pFrom), sizeof(T));
}

// Made once, never destroyed and never written: any thread may read it.
template <typename T>
union Lasting
{
    Lasting() : o() {}
    ~Lasting() {}
    T o;
};
} // namespace

const String& XMLNode::NoValue()
{
    static const Lasting<String> oEmpty;
    return oEmpty.o;
}

const Array<XMLNode*>& XMLNode::NoChildren()
{
    static const Lasting<Array<XMLNode*>> oEmpty;
    return oEmpty.o;
}

// Answers the string to write to, changing the slot's form where needed. An existing value is
// answered with its old text. On null the slot and its content bits are as they were.
String* XMLNode::MakeValueText()
{
    switch (GetContent())
    {
    case kContentValue:
        return &oSlot.sValue;
    case kContentBoth:
        return &oSlot.pBoth->sValue;
    case kContentChildren:
        if (!oSlot.aChildren.IsEmpty())
        {
            // A value set over children: the node now holds both.
            ValueAndChildren* p = static_cast<ValueAndChildren*>(
                Memory::OptimizedMalloc(sizeof(ValueAndChildren), 0, __FILE__, __LINE__));
            if (!p) return nullptr;
            // The list has to leave the slot before pBoth is written, since both occupy the same
            // bytes.
            Relocate(&p->aChildren, &oSlot.aChildren);
            new (&p->sValue) String();
            oSlot.pBoth = p;
            SetContent(kContentBoth);
            return &p->sValue;
        }
        // An empty child list is not worth a record of both: it is destroyed and the slot becomes
        // a plain value.
        oSlot.aChildren.~Array();
        break;
    default:
        break;
    }
    new (&oSlot.sValue) String();
    SetContent(kContentValue);
    return &oSlot.sValue;
}

// The mirror of MakeValueText: an empty value gives way to the list, a filled one moves with it
// into a record of both. InsertAt refuses a node with a filled value before calling this, whereas
// CloneBranch relies on that case to copy nodes holding both.
Array<XMLNode*>* XMLNode::MakeChildList()
{
    switch (GetContent())
    {
    case kContentChildren:
        return &oSlot.aChildren;
    case kContentBoth:
        return &oSlot.pBoth->aChildren;
    case kContentValue:
        if (!oSlot.sValue.IsEmpty())
        {
            // Children after a value (a copy, or text read after a child):
            // the node now holds both.
            ValueAndChildren* p = static_cast<ValueAndChildren*>(
                Memory::OptimizedMalloc(sizeof(ValueAndChildren), 0, __FILE__, __LINE__));
            if (!p) return nullptr;
            new (&p->aChildren) Array<XMLNode*>();
            Relocate(&p->sValue, &oSlot.sValue);
            oSlot.pBoth = p;
            SetContent(kContentBoth);
            return &p->aChildren;
        }
        oSlot.sValue.~String();
        break;
    default:
        break;
    }
    new (&oSlot.aChildren) Array<XMLNode*>();
    SetContent(kContentChildren);
    return &oSlot.aChildren;
}

void XMLNode::DropValueText()
{
    const uint32 iContent = GetContent();
    if (iContent == kContentValue)
    {
        oSlot.sValue.~String();
        SetContent(kContentNone);
    }
    else if (iContent == kContentBoth)
    {
        // The pointer is kept in a local because moving the list back overwrites the slot it was
        // read from. The content bits change last, once the slot really is a list.
        ValueAndChildren* p = oSlot.pBoth;
        p->sValue.~String();
        Relocate(&oSlot.aChildren, &p->aChildren);
        Memory::OptimizedFree(p, sizeof(ValueAndChildren));
        SetContent(kContentChildren);
    }
}

// Frees only the array, not the nodes it names: whoever calls this must have freed or moved the
// children before.
void XMLNode::DropChildList()
{
    const uint32 iContent = GetContent();
    if (iContent == kContentChildren)
    {
        oSlot.aChildren.~Array();
        SetContent(kContentNone);
    }
    else if (iContent == kContentBoth)
    {
        ValueAndChildren* p = oSlot.pBoth;
        p->aChildren.~Array();
        Relocate(&oSlot.sValue, &p->sValue);
        Memory::OptimizedFree(p, sizeof(ValueAndChildren));
        SetContent(kContentValue);
    }
}

// Used for copying, where a value of blanks must survive: " " is kept here, while SetValue would
// drop it.
void XMLNode::AssignValue(const String& sText)
{
    if (sText.IsEmpty())
        DropValueText();
    else if (String* p = MakeValueText())
        *p = sText;
}

void XMLNode::TakeContent(XMLNode& o)
{
    memcpy(static_cast<void*>(&oSlot), static_cast<const void*>(&o.oSlot), sizeof(Slot));
    SetContent(o.GetContent());
    // Without this the other node's destructor would free the content that now belongs here.
    // SetContent touches two bits only, so kind and position stay on both sides.
    o.SetContent(kContentNone);
}

//------------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------------
XMLNode* XMLNode::NewNode()
{
    void* p = XMLRecordPool::Take(XMLRecordPool::kKindNode);
    return p ? new (p) XMLNode() : nullptr;
}

// A null or blank value leaves the node without one, so it can still take children.
XMLNode* XMLNode::CreateNode(const char* pName, const char* pValue)
{
    XMLNode* pNode = NewNode();
    if (!pNode) return nullptr;
    pNode->sName = pName;
    if (pValue) pNode->SetValue(pValue);
    return pNode;
}

// Does not look at the parent's child list, so a held node must be detached first, as RemoveChild
// does. Null is accepted, which the failure path of CloneBranch depends on. The record came from
// the pool and goes back there; delete must not be used on it.
void XMLNode::DestroyNode(XMLNode* pNode)
{
    if (!pNode) return;
    pNode->~XMLNode();
    XMLRecordPool::Give(pNode);
}

// Blanks matter only when the text has nothing else: "\n  " empties the value, " a " is stored
// with its spaces. An emptied value makes the node accept children again.
void XMLNode::SetValue(const String& sText)
{
    if (IsBlankText(sText.GetBuffer()))
        DropValueText();
    else if (String* p = MakeValueText())
        *p = sText;
}

void XMLNode::SetValue(const char* pText)
{
    if (!pText || IsBlankText(pText))
        DropValueText();
    else if (String* p = MakeValueText())
        *p = pText;
}

void XMLNode::CloseAttrs()
{
    XMLRecordPool::Batch oBatch;
    CloseAttrs(oBatch);
}

// Each attribute is reported to the hook while it is still intact, then destroyed and handed to
// the batch. The list is cleared only after the loop, as it supplies the addresses. The batch is
// shared with the caller so that Close can return attributes and nodes of a whole subtree
// together.
void XMLNode::CloseAttrs(XMLRecordPool::Batch& oBatch)
{
    for (uint32 i = 0; i < aAttrs.GetCount(); i++)
    {
        Released(aAttrs[i]);
        aAttrs[i]->~XMLAttr();
        oBatch.Give(aAttrs[i]);
    }
    aAttrs.RemoveAll();
}

// The node's own name, kind, value, parent link and mark stay. For children a and b, where b holds
// c, the order of freeing is c, b, a.
void XMLNode::Close()
{
    XMLRecordPool::Batch oBatch;
    CloseAttrs(oBatch);
    // The subtree is freed bottom-up without recursion: step down through the
    // last children to a leaf, free it, climb back. The links followed on the
    // way up are the ones laid on the way down.
    XMLNode* pNode = this;
    for (;;)
    {
        if (XMLNode* pChild = pNode->LastChild())
        {
            // Laid anew on each step down, so the climb does not depend on the link having been
            // set before, as for a child that CloneBranch has listed but not yet linked.
            pChild->pParent = pNode;
            pNode = pChild;
            continue;
        }
        // Back at the start with no child left: the subtree is gone and only the empty list
        // remains.
        if (pNode == this) break;
        XMLNode* pDead = pNode;
        pNode = pNode->pParent;
        // The dead node was reached through LastChild, so it is the last entry here. Taking it out
        // lets the next round see the sibling before it, or a leaf.
        pNode->ChildList()->RemoveLast();
        pDead->pParent = nullptr;
        // A leaf now, so its destructor has only its own texts and arrays
        // to free; the records go back in runs.
        pDead->CloseAttrs(oBatch);
        pDead->~XMLNode();
        oBatch.Give(pDead);
    }
    DropChildList();
}

//------------------------------------------------------------------------------
// Navigation
//------------------------------------------------------------------------------
int32 XMLNode::Find(const XMLNode* pNode) const
{
    const Array<XMLNode*>& aChildren = GetChilds();
    for (uint32 i = 0; i < aChildren.GetCount(); i++)
        if (aChildren[i] == pNode) return (int32)i;
    return -1;
}

uint32 XMLNode::GetSubChildCount() const
{
    uint32 n = 0;
    WalkDescendants(*this,
                    [&](const XMLNode&)
                    {
                        n++;
                        return kStepInto;
                    });
    return n;
}

XMLNode* XMLNode::GetChild(const char* pName) const
{
    const Array<XMLNode*>& aChildren = GetChilds();
    for (uint32 i = 0; i < aChildren.GetCount(); i++)
        if (SameName(aChildren[i]->sName, pName)) return aChildren[i];
    return nullptr;
}

uint32 XMLNode::GetChildCount(const char* pName) const
{
    const Array<XMLNode*>& aChildren = GetChilds();
    uint32 n = 0;
    for (uint32 i = 0; i < aChildren.GetCount(); i++)
        if (SameName(aChildren[i]->sName, pName)) n++;
    return n;
}

Array<XMLNode*> XMLNode::GetChilds(const char* pName) const
{
    const Array<XMLNode*>& aChildren = GetChilds();
    Array<XMLNode*> aFound;
    for (uint32 i = 0; i < aChildren.GetCount(); i++)
        if (SameName(aChildren[i]->sName, pName)) aFound.Add(aChildren[i]);
    return aFound;
}

XMLNode* XMLNode::FirstChildElement(const char* pName) const
{
    return pName ? GetChild(pName) : FirstChild();
}

XMLNode* XMLNode::NextSiblingElement(const char* pName) const
{
    if (!pParent) return nullptr;
    const Array<XMLNode*>& aSiblings = pParent->GetChilds();
    // The position taken at insertion still holds unless earlier siblings
    // came or went since: a walk over a parsed document's children then
    // costs one step per child instead of a search each.
    const uint32 iHint = GetPosition();
    // The hint counts only if this very node sits there, so an outdated one costs a search but
    // gives no wrong result. Example: x inserted before a at index 0 leaves a with hint 0 while it
    // stands at 1; slot 0 holds x, so Find supplies 1.
    const int32 iIndex =
        iHint < aSiblings.GetCount() && aSiblings[iHint] == this ? (int32)iHint : pParent->Find(this);
    if (iIndex < 0) return nullptr;
    for (uint32 i = (uint32)iIndex + 1; i < aSiblings.GetCount(); i++)
        if (!pName || SameName(aSiblings[i]->sName, pName)) return aSiblings[i];
    return nullptr;
}

// The node itself is not tested, only its descendants. A match deep inside the first child wins
// over a later direct child, unlike GetChild(name), which looks at direct children only.
XMLNode* XMLNode::Find(const char* pName) const
{
    const XMLNode* pFound = nullptr;
    WalkDescendants(*this,
                    [&](const XMLNode& oNode)
                    {
                        if (!SameName(oNode.sName, pName)) return kStepInto;
                        pFound = &oNode;
                        return kStepStop;
                    });
    return const_cast<XMLNode*>(pFound);
}

//------------------------------------------------------------------------------
// Attributes
//------------------------------------------------------------------------------
XMLAttr* XMLNode::GetAttr(const char* pName) const
{
    for (uint32 i = 0; i < aAttrs.GetCount(); i++)
        if (SameName(aAttrs[i]->GetName(), pName)) return aAttrs[i];
    return nullptr;
}

Array<XMLAttr*> XMLNode::GetAttrs(const char* pName) const
{
    Array<XMLAttr*> aFound;
    for (uint32 i = 0; i < aAttrs.GetCount(); i++)
        if (SameName(aAttrs[i]->GetName(), pName)) aFound.Add(aAttrs[i]);
    return aFound;
}

const char* XMLNode::Attribute(const char* pName) const
{
    // The pointer leads into the node's own string, or the shared empty one, and holds only until
    // the value changes.
    if (!pName) return GetValue().GetBuffer();
    const XMLAttr* pAttr = GetAttr(pName);
    return pAttr ? pAttr->GetValue().GetBuffer() : nullptr;
}

// The answer tells whether there was a text, not whether it was a number: "abc" gives 0 and true.
// A null name converts the node's own value.
bool XMLNode::Attribute(const char* pName, float& fOut) const
{
    const char* pText = Attribute(pName);
    fOut = pText ? (float)atof(pText) : 0.0f;
    return pText != nullptr;
}

bool XMLNode::Attribute(const char* pName, int32& iOut) const
{
    const char* pText = Attribute(pName);
    iOut = pText ? (int32)atoi(pText) : 0;
    return pText != nullptr;
}

XMLAttr* XMLAttr::Create()
{
    void* p = XMLRecordPool::Take(XMLRecordPool::kKindAttr);
    return p ? new (p) XMLAttr() : nullptr;
}

// Does not take the attribute out of any list and does not call the release hook; RemoveAttr does
// both before coming here.
void XMLAttr::Destroy(XMLAttr* pAttr)
{
    if (!pAttr) return;
    pAttr->~XMLAttr();
    XMLRecordPool::Give(pAttr);
}

XMLAttr* XMLNode::CreateAttr(const char* pName, const char* pValue)
{
    XMLAttr* pAttr = XMLAttr::Create();
    if (!pAttr) return nullptr;
    pAttr->SetName(pName);
    pAttr->SetValue(pValue);
    return pAttr;
}

XMLAttr* XMLNode::AppendAttr(XMLAttr* pAttr)
{
    // Listing the same attribute twice would free it twice in CloseAttrs. Only this node's list is
    // searched, so an attribute held by another node has to be detached there first. On null the
    // caller still owns it.
    if (!pAttr || aAttrs.Contains(pAttr)) return nullptr;
    return aAttrs.Add(pAttr) ? pAttr : nullptr;
}

XMLAttr* XMLNode::AppendAttr(const char* pName, const char* pValue)
{
    XMLAttr* pAttr = CreateAttr(pName, pValue);
    if (pAttr && !AppendAttr(pAttr))
    {
        XMLAttr::Destroy(pAttr);
        return nullptr;
    }
    return pAttr;
}

XMLAttr* XMLNode::SetAttribute(const char* pName, const char* pValue)
{
    if (!pName) return nullptr;
    XMLAttr* pAttr = GetAttr(pName);
    if (!pAttr) return AppendAttr(pName, pValue);
    pAttr->SetValue(pValue);
    return pAttr;
}

XMLAttr* XMLNode::SetAttribute(const char* pName, int32 iValue)
{
    // The longest text, "-2147483648", takes 11 characters and the closing zero, so 16 are enough.
    char aText[16];
    snprintf(aText, sizeof(aText), "%d", iValue);
    return SetAttribute(pName, aText);
}

XMLAttr* XMLNode::SetAttribute(const char* pName, float fValue)
{
    String sText;
    // "%f" writes six decimals: 0.5 becomes "0.500000" and 0.0000001 becomes "0.000000". The
    // largest floats have 39 digits before the point, which is why a String is used here and not a
    // short buffer.
    sText.Format("%f", (double)fValue);
    return SetAttribute(pName, sText.GetBuffer());
}

XMLAttr* XMLNode::DetachAttr(XMLAttr* pAttr)
{
    uint32 i;
    // Search sets i before RemoveAt reads it, so the order of the tests matters. RemoveAt can fail
    // when a run has to become an array and memory is short: null then means the attribute still
    // belongs to the node.
    if (!pAttr || !aAttrs.Search(pAttr, i) || !aAttrs.RemoveAt(i)) return nullptr;
    return pAttr;
}

bool XMLNode::RemoveAttr(XMLAttr* pAttr)
{
    if (!DetachAttr(pAttr)) return false;
    // Told after the attribute has left the list and before it is destroyed, so the hook gets the
    // address of a live record. DetachAttr alone tells nothing, since the attribute lives on.
    Released(pAttr);
    XMLAttr::Destroy(pAttr);
    return true;
}

bool XMLNode::RemoveAttrAt(uint32 iIndex)
{
    return iIndex < aAttrs.GetCount() && RemoveAttr(aAttrs[iIndex]);
}

//------------------------------------------------------------------------------
// Child shortcuts
//------------------------------------------------------------------------------
const char* XMLNode::GetChildValue(const char* pName) const
{
    const XMLNode* pChild = GetChild(pName);
    return pChild ? pChild->GetValue().GetBuffer() : nullptr;
}

XMLAttr* XMLNode::GetChildAttr(const char* pChildName, const char* pAttrName) const
{
    const XMLNode* pChild = GetChild(pChildName);
    return pChild ? pChild->GetAttr(pAttrName) : nullptr;
}

const char* XMLNode::GetChildAttrValue(const char* pChildName, const char* pAttrName) const
{
    const XMLAttr* pAttr = GetChildAttr(pChildName, pAttrName);
    return pAttr ? pAttr->GetValue().GetBuffer() : nullptr;
}

String XMLNode::GetChildText(const char* pName, const DisplayOptions& oOptions) const
{
    const XMLNode* pChild = GetChild(pName);
    return pChild ? pChild->GetText(oOptions) : String();
}

//------------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------------
String XMLNode::GetText(const DisplayOptions& oOptions) const
{
    String sText;
    const uint32 iKind = GetKind();
    // The raw value, without the display options; the same goes for CDATA sections met in the walk
    // below.
    if (iKind == kKindCDATA) return GetValue();
    if (iKind != kKindElement && iKind != kKindDocument) return sText;
    Buffer oText;
    XMLTextSink oSink(oText);
    if (!GetChildCount())
    {
        // The document node's own value never counts.
        if (iKind == kKindElement) XMLPrinter::PrintValue(GetValue(), oOptions, oSink);
    }
    else
    {
        const bool bWalked =
            WalkDescendants(*this,
                            [&](const XMLNode& oNode)
                            {
                                switch (oNode.GetKind())
                                {
                                case kKindElement:
                                    // An element that holds both a value and children contributes
                                    // only what its children give; its own value is passed over.
                                    if (oNode.GetChildCount()) return kStepInto;
                                    XMLPrinter::PrintValue(oNode.GetValue(), oOptions, oSink);
                                    return kStepOver;
                                case kKindCDATA:
                                    oSink.Add(oNode.GetValue().GetBuffer(), oNode.GetValue().GetCharCount());
                                    return kStepOver;
                                // Document nodes can occur below others as copies, which the
                                // copying inserts let in; their children count like those of an
                                // element.
                                case kKindDocument:
                                    return kStepInto;
                                // Comments, processing instructions and DOCTYPE declarations add
                                // no text.
                                default:
                                    return kStepOver;
                                }
                            });
        // A text cut short is not handed out: when the walk's stack or the sink fails, the answer
        // is the empty string.
        if (!bWalked) return sText;
    }
    if (!oSink.Failed()) XMLTextSink::ToString(oText, sText);
    return sText;
}

String XMLNode::GetXML(const DisplayOptions& oOptions) const
{
    String sText;
    Buffer oText;
    if (XMLPrinter::Print(*this, oOptions, oText)) XMLTextSink::ToString(oText, sText);
    return sText;
}

//------------------------------------------------------------------------------
// Editing children
//------------------------------------------------------------------------------
bool XMLNode::Accepts(const XMLNode* pNode, bool bOwnCopy) const
{
    // The document node lives inside its document, never on the heap: no
    // parent may come to free it. Copies of it are ordinary heap nodes.
    if (!pNode || pNode == this || pNode->pParent || (!bOwnCopy && pNode->GetKind() == kKindDocument))
        return false;
    // Only a node with children can be an ancestor: a new leaf needs no walk.
    if (!pNode->GetChildCount()) return true;
    // Taking in an ancestor would close a loop of children in which Close would never reach a
    // leaf. Since a node with a parent was refused above, only the root of this node's own tree
    // can match here.
    for (const XMLNode* p = pParent; p; p = p->pParent)
        if (p == pNode) return false;
    return true;
}

XMLNode* XMLNode::InsertAt(uint32 iIndex, XMLNode* pNode, bool bOwnCopy)
{
    // These refusals come before MakeChildList, so a refused node leaves this one untouched. The
    // parent link is set only once the list holds the node; after a null answer the caller still
    // owns it.
    if (HoldsValue() || !Accepts(pNode, bOwnCopy) || iIndex > GetChildCount()) return nullptr;
    Array<XMLNode*>* pChildren = MakeChildList();
    if (!pChildren || !pChildren->InsertAt(iIndex, pNode)) return nullptr;
    pNode->pParent = this;
    pNode->SetPosition(iIndex);
    return pNode;
}

XMLNode* XMLNode::ReplaceAt(XMLNode* pOld, XMLNode* pNew, bool bOwnCopy)
{
    const int32 iIndex = pOld ? Find(pOld) : -1;
    if (iIndex < 0) return InsertAt(GetChildCount(), pNew, bOwnCopy);
    if (HoldsValue()) return nullptr;
    // Has to come before Accepts, which would refuse the node because it already has this one as
    // its parent.
    if (pNew == pOld) return pNew;
    if (!Accepts(pNew, bOwnCopy)) return nullptr;
    (*ChildList())[(uint32)iIndex] = pNew;
    pNew->pParent = this;
    pNew->SetPosition((uint32)iIndex);
    // From here on the old node belongs to the caller, who frees it with DestroyNode or inserts it
    // elsewhere.
    pOld->pParent = nullptr;
    return pNew;
}

XMLNode* XMLNode::AppendChild(XMLNode* pNode)
{
    return InsertAt(GetChildCount(), pNode);
}

XMLNode* XMLNode::AppendChild(const char* pName, const char* pValue)
{
    // Tested first only to save making a node that InsertAt would refuse.
    if (HoldsValue()) return nullptr;
    XMLNode* pNode = CreateNode(pName, pValue);
    if (pNode && !AppendChild(pNode))
    {
        DestroyNode(pNode);
        return nullptr;
    }
    return pNode;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* pReference, XMLNode* pNode)
{
    const int32 iIndex = pReference ? Find(pReference) : -1;
    // With children a, b, c and b as the reference, the node goes to index 2, between b and c.
    return InsertAt(iIndex < 0 ? GetChildCount() : (uint32)iIndex + 1, pNode);
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* pReference, XMLNode* pNode)
{
    const int32 iIndex = pReference ? Find(pReference) : -1;
    return InsertAt(iIndex < 0 ? GetChildCount() : (uint32)iIndex, pNode);
}

XMLNode* XMLNode::ReplaceChild(XMLNode* pOld, XMLNode* pNew)
{
    return ReplaceAt(pOld, pNew, false);
}

XMLNode* XMLNode::DetachChild(XMLNode* pNode)
{
    const int32 iIndex = pNode ? Find(pNode) : -1;
    if (iIndex < 0) return nullptr;
    // Later siblings keep the position they had, now one too high; NextSiblingElement notices and
    // searches.
    ChildList()->RemoveAt((uint32)iIndex);
    pNode->pParent = nullptr;
    return pNode;
}

bool XMLNode::RemoveChild(XMLNode* pNode)
{
    if (!DetachChild(pNode)) return false;
    DestroyNode(pNode);
    return true;
}

bool XMLNode::RemoveChildAt(uint32 iIndex)
{
    XMLNode* pChild = GetChild(iIndex);
    return pChild && RemoveChild(pChild);
}

//------------------------------------------------------------------------------
// Copies
//------------------------------------------------------------------------------
void XMLNode::CopyNode(const XMLNode& o)
{
    if (&o == this) return;
    // Everything is taken before this node is emptied: the other node may
    // lie inside this node's subtree. The parent link stays this node's own:
    // it always names the node that holds this one.
    String sNewName(o.sName), sNewValue(o.GetValue());
    XMLAttrList aNewAttrs;
    aNewAttrs.Reserve(o.aAttrs.GetCount());
    for (uint32 i = 0; i < o.aAttrs.GetCount(); i++)
    {
        XMLAttr* pAttr = CreateAttr(o.aAttrs[i]->GetName().GetBuffer(), o.aAttrs[i]->GetValue().GetBuffer());
        if (pAttr && !aNewAttrs.Add(pAttr)) XMLAttr::Destroy(pAttr);
    }
    const uint32 iKind = o.GetKind();
    // Removes the old attributes and children but leaves the old value, which AssignValue then
    // replaces or drops.
    Close();
    sName = sNewName;
    AssignValue(sNewValue);
    SetKind(iKind);
    aAttrs.TakeOver(aNewAttrs);
}

// Follows the walk of WalkDescendants but keeps source and copy side by side in each frame. The
// result has no parent and belongs to the caller; on failure the partial copy is freed and null
// answered.
XMLNode* XMLNode::CloneBranch(const XMLNode& o)
{
    XMLNode* pRoot = NewNode();
    if (!pRoot) return nullptr;
    pRoot->CopyNode(o);

    struct Frame
    {
        const XMLNode* pSource;
        XMLNode* pCopy;
        uint32 iNext;
    };
    Array<Frame> aStack;
    Frame oTop = {&o, pRoot, 0};
    for (;;)
    {
        if (oTop.iNext < oTop.pSource->GetChildCount())
        {
            const XMLNode* pSourceChild = oTop.pSource->GetChilds()[oTop.iNext++];
            // A copy keeps both a value and children when the original has
            // both (text after a child element).
            XMLNode* pChild = NewNode();
            Array<XMLNode*>* pCopies = pChild ? oTop.pCopy->MakeChildList() : nullptr;
            // The child joins the list before it is filled, so that from then on destroying the
            // root frees it too. If it could not be added, no list names it and it is destroyed by
            // itself.
            if (!pCopies || pCopies->Add(pChild) < 0)
            {
                DestroyNode(pChild);
                DestroyNode(pRoot);
                return nullptr;
            }
            pChild->CopyNode(*pSourceChild);
            pChild->pParent = oTop.pCopy;
            // The order of the children is the same in the copy, so a position that holds in the
            // source also holds here.
            pChild->SetPosition(pSourceChild->GetPosition());
            if (pSourceChild->GetChildCount())
            {
                if (aStack.Add(oTop) < 0)
                {
                    DestroyNode(pRoot);
                    return nullptr;
                }
                oTop = Frame{pSourceChild, pChild, 0};
            }
            continue;
        }
        if (aStack.IsEmpty()) break;
        oTop = aStack.GetLast();
        aStack.RemoveLast();
    }
    return pRoot;
}

bool XMLNode::CopyBranch(const XMLNode& o)
{
    if (&o == this) return true;
    // Copied before anything is removed, because the other node may lie inside this one's subtree
    // and would go with it. A failed copy leaves this node as it was.
    XMLNode* pCopy = CloneBranch(o);
    if (!pCopy) return false;
    Close();
    // Close keeps the value, and TakeContent overwrites the slot without freeing what is in it, so
    // the value has to go first.
    DropValueText();
    sName = pCopy->sName;
    SetKind(pCopy->GetKind());
    aAttrs.TakeOver(pCopy->aAttrs);
    // The copy's value and children move over as they are; its shell goes.
    TakeContent(*pCopy);
    // The children still name the shell as their parent and must be turned to this node before it
    // is destroyed.
    for (uint32 i = 0; i < GetChildCount(); i++) GetChild(i)->pParent = this;
    DestroyNode(pCopy);
    return true;
}

XMLNode* XMLNode::InsertCopyAt(uint32 iIndex, const XMLNode& o)
{
    if (HoldsValue()) return nullptr;
    // The copy is complete before it is inserted, so the source may be this node or one of its
    // ancestors: the walk does not run into its own result.
    XMLNode* pCopy = CloneBranch(o);
    if (!pCopy) return nullptr;
    if (!InsertAt(iIndex, pCopy, true))
    {
        DestroyNode(pCopy);
        return nullptr;
    }
    return pCopy;
}

XMLNode* XMLNode::AppendChildBranch(const XMLNode& o)
{
    return InsertCopyAt(GetChildCount(), o);
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* pReference, const XMLNode& o)
{
    const int32 iIndex = pReference ? Find(pReference) : -1;
    return InsertCopyAt(iIndex < 0 ? GetChildCount() : (uint32)iIndex + 1, o);
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* pReference, const XMLNode& o)
{
    const int32 iIndex = pReference ? Find(pReference) : -1;
    return InsertCopyAt(iIndex < 0 ? GetChildCount() : (uint32)iIndex, o);
}

XMLNode* XMLNode::ReplaceChild(XMLNode* pOld, const XMLNode& o)
{
    if (HoldsValue()) return nullptr;
    // The copy is made while the old child is still in place, so the source may be that child or
    // lie inside it. The old child is detached, not freed, and is left to the caller.
    XMLNode* pCopy = CloneBranch(o);
    if (!pCopy) return nullptr;
    if (!ReplaceAt(pOld, pCopy, true))
    {
        DestroyNode(pCopy);
        return nullptr;
    }
    return pCopy;
}

} // namespace EngineCore
} // namespace Torvane
