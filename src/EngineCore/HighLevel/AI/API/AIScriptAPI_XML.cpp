//------------------------------------------------------------------------------
// The xml package: XML documents for compiled AI models, their elements and
// attributes, and their exchange with web servers through the kernel's cache.
//
// Index:
//   handles        Document, Element, Attribute, WriteNode, WriteAttribute,
//                  ReleaseRecord
//   documents      newInstance, empty, copy, toString, createFromString
//   transfers      CacheName, receive, getReceiveStatus, send, getSendStatus
//   walking        getRootElement, getElementChildCount, getElementChildAt,
//                  getElementFirstChild(WithName), getElementNextSibling
//                  (WithName), getElementParent
//   editing        names, values, the child inserts and removals
//   attributes     getElementAttribute..., append/remove, names and values
//
// Element and attribute handles hold no reference on their node: a node, or
// the node of an attribute, that a handle was made for carries the running
// call's serial, and when it is freed in that same call (removed, parsed
// over, copied over, or gone with its document) the handles naming it stop
// resolving. Every level of the ride is read through these bindings.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLPrinter.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdio>
#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

const int32 kLogXML = 102;

//------------------------------------------------------------------------------
// Handles
//------------------------------------------------------------------------------
XMLObject* Document(const QelX::AIVariable& v)
{
    return static_cast<XMLObject*>(ResolveHandle(v, AIStack::kHandleXMLObject));
}

XMLNode* Element(const QelX::AIVariable& v)
{
    return static_cast<XMLNode*>(ResolveHandle(v, AIStack::kHandleXMLElement));
}

XMLAttr* Attribute(const QelX::AIVariable& v)
{
    return static_cast<XMLAttr*>(ResolveHandle(v, AIStack::kHandleXMLAttribute));
}

// A marked node or attribute goes: when the mark is the running call's, its
// handles stop naming it. Nodes of script documents live on the main thread;
// a document freed elsewhere was never handed out.
void ReleaseRecord(uint32 iMark, const void* pRecord)
{
    const Kernel* pKernel = Kernel::GetInstance();
    if (!Thread::IsSameThread(Thread::GetCallingThreadID(), pKernel->GetMainThreadID())) return;
    const Game* pGame = pKernel->GetCurrentGame();
    AIStack* pStack = pGame ? pGame->GetAIStack() : nullptr;
    if (pStack && pStack->GetCallSerial() == iMark) pStack->InvalidateTemporaryHandles(pRecord);
}

// A handle of the running call for a node, or for an attribute of the node:
// the node takes the call's serial, so that its handles stop resolving when
// it goes in the same call.
int WriteWatched(QelX::AIVariable& o, uint8 iKind, XMLNode* pNode, void* pRecord)
{
    AIStack* pStack = GetStack();
    if (!pStack || !pRecord) return WriteNil(o);
    XMLNode::SetReleaseHook(&ReleaseRecord);
    pNode->SetWatchMark(pStack->GetCallSerial());
    o.SetHandleValue(pStack->CreateTemporaryHandle(iKind, pRecord, false));
    return 1;
}

int WriteNode(QelX::AIVariable& o, XMLNode* pNode)
{
    return WriteWatched(o, AIStack::kHandleXMLElement, pNode, pNode);
}

int WriteAttribute(QelX::AIVariable& o, XMLNode* pOwner, XMLAttr* pAttr)
{
    return WriteWatched(o, AIStack::kHandleXMLAttribute, pOwner, pAttr);
}

// A name or value of the document, whose length is known: copied into the
// string pool as it is (the document's memory is no part of the pool).
int WriteText(QelX::AIVariable& o, const String& s)
{
    const uint32 n = s.GetCharCount();
    char* p = QelX::AIVariable::GetStringPoolBuffer(n + 1);
    if (p)
    {
        memcpy(p, s.GetBuffer(), n);
        p[n] = 0;
    }
    o.SetStringValue(p);
    return 1;
}

// A text argument as a stored name or value: no text is the empty string.
inline const char* StoredText(const QelX::AIVariable& v)
{
    const char* p = ReadString(v);
    return p ? p : "";
}

//------------------------------------------------------------------------------
// Documents
//------------------------------------------------------------------------------
// The document's only top-level node, as a new document has.
void AddDefaultRoot(XMLObject& oDocument)
{
    oDocument.GetDocumentNode().AppendChild("xml", nullptr);
}

// The cache file that carries the document's download or upload: named after
// the document's serial, never its address, so that a request a document
// started is never polled through a later document at the same address.
String CacheName(const XMLObject& oDocument)
{
    char aName[32];
    snprintf(aName, sizeof(aName), "temp/xml-%08x.xml", (unsigned)oDocument.GetSerial());
    return String(aName);
}

// The placement of the inserts: at 0 before the first child; at i >= 1 after
// the child at i, which puts the new node at i + 1; appended when there is
// no child at the index.
template <typename InsertBefore, typename InsertAfter, typename Append>
XMLNode* Place(XMLNode& oParent, uint32 iIndex, InsertBefore fBefore, InsertAfter fAfter, Append fAppend)
{
    XMLNode* pAt = oParent.GetChild(iIndex);
    if (!pAt) return fAppend();
    return iIndex == 0 ? fBefore(pAt) : fAfter(pAt);
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Documents
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_xml_newInstance(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    AIStack* pStack = GetStack();
    XMLObject* p = nullptr;
    if (!pStack || !QEL_ALLOC(p, true, 0) || !p) return WriteNil(pOut[0]);
    AddDefaultRoot(*p);
    const uint32 iHandle =
        p->RootElement() ? pStack->CreateTemporaryHandle(AIStack::kHandleXMLObject, p, true) : AIStack::kInvalidHandle;
    if (iHandle == AIStack::kInvalidHandle)
    {
        Memory::Free(p);
        return WriteNil(pOut[0]);
    }
    pOut[0].SetHandleValue(iHandle);
    return 1;
}

// A fresh document: what an earlier parse failed on no longer holds.
// A download into the document that has not arrived yet is given up: its
// transfer ends and its connection closes, and it no longer fills the
// document. One that has arrived stays to be read.
int QelX_AIScriptAPI_xml_empty(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    XMLObject* p = Document(pIn[0]);
    if (!p) return 0;
    if (p->IsReceiving())
    {
        Kernel::GetInstance()->CancelCacheFileReceive(CacheName(*p));
        p->SetReceiving(false);
    }
    p->Empty();
    p->ClearError();
    AddDefaultRoot(*p);
    return 0;
}

// The destination takes the source's nodes and its parse state. Copying a
// document onto itself leaves it as it is.
int QelX_AIScriptAPI_xml_copy(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    XMLObject* pDestination = Document(pIn[0]);
    const XMLObject* pSource = Document(pIn[1]);
    if (!pDestination || !pSource || pDestination == pSource) return 0;
    if (!pDestination->Copy(*pSource)) return 0;
    const ParseInfo& oFrom = pSource->GetParseInfo();
    pDestination->ClearError();
    if (oFrom.bErrorOccurred)
        pDestination->GetParseInfo().RaiseError(oFrom.iErrorCode, nullptr, oFrom.sErrorMessage.GetBuffer());
    return 0;
}

// The text must fit a script string, and read back: elements nested deeper
// than the parser takes are refused, not printed. Printing stops at the first
// limit passed, so a deep or large tree costs no more than the limit.
int QelX_AIScriptAPI_xml_toString(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    if (!p) return WriteString(pOut[0], "");
    const uint32 iMaxBytes = QelX::AIVariable::iStringPoolSize - 1;
    Buffer oText;
    switch (XMLPrinter::Print(*p, DisplayOptions(), oText, iMaxBytes, XMLDoc::kMaxDepth))
    {
    case XMLPrinter::kPrinted:
        break;
    case XMLPrinter::kTooLarge:
        Log::WarningF(Log::kCategoryScripting,
                      "xml.toString : the text would pass the %u bytes a string holds", iMaxBytes);
        return WriteString(pOut[0], "");
    case XMLPrinter::kTooDeep:
        Log::WarningF(Log::kCategoryScripting,
                      "xml.toString : elements nested deeper than %u levels would not read back",
                      XMLDoc::kMaxDepth);
        return WriteString(pOut[0], "");
    case XMLPrinter::kNoMemory:
        return WriteString(pOut[0], "");
    }
    String sText;
    XMLTextSink::ToString(oText, sText);
    return WriteString(pOut[0], sText.GetBuffer() ? sText.GetBuffer() : "");
}

// Empty text leaves the document as it was; otherwise the document holds
// what parsed, or after a failure nothing but a new root element.
int QelX_AIScriptAPI_xml_createFromString(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLObject* p = Document(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const char* pText = ReadString(pIn[1]);
    if (!pText || !pText[0]) return WriteBoolean(pOut[0], false);
    // The text may sit in the string pool, which nothing here writes to.
    const bool bParsed = p->CreateFromString(pText);
    if (p->IsEmpty()) AddDefaultRoot(*p);
    return WriteBoolean(pOut[0], bParsed);
}

//------------------------------------------------------------------------------
// Transfers
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_xml_receive(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLObject* p = Document(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const String sURL(ReadString(pIn[1]));
    const String sPostData(HasArgument(iArgumentCount, 3) ? ReadString(pIn[2]) : nullptr);
    if (!IsAllowedAddress(sURL.GetBuffer(), "xml.receive")) return WriteBoolean(pOut[0], false);
    Kernel* pKernel = Kernel::GetInstance();
    const String sName = CacheName(*p);
    if (!pKernel->CreateCacheFile(sName, Buffer())) return WriteBoolean(pOut[0], false);
    pKernel->AddCacheFile(sName, sURL, sPostData, false);
    p->SetReceiving(true);
    return WriteBoolean(pOut[0], true);
}

// At 1 the reply is parsed into the document, again at every call that reads
// 1; a reply that does not parse gives -3 and leaves the document empty.
int QelX_AIScriptAPI_xml_getReceiveStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLObject* p = Document(pIn[0]);
    if (!p) return WriteNumber(pOut[0], -1.0f);
    const String sName = CacheName(*p);
    const float fStatus = Kernel::GetInstance()->GetCacheFileStatus(sName);
    if (fStatus != 1.0f) return WriteNumber(pOut[0], fStatus);
    if (p->CreateFromFile(sName.GetBuffer())) return WriteNumber(pOut[0], 1.0f);
    const ParseInfo& oInfo = p->GetParseInfo();
    if (oInfo.bErrorOccurred)
        Log::WarningF(kLogXML, "Parse XML failed : %s", oInfo.sErrorMessage.GetBuffer());
    else
        Log::Warning(kLogXML, "Parse XML failed : unknown error");
    return WriteNumber(pOut[0], -3.0f);
}

// A document whose last parse failed holds nothing worth sending: it is not
// sent, so that a saved file is not replaced by an empty one.
int QelX_AIScriptAPI_xml_send(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLObject* p = Document(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    const String sURL(ReadString(pIn[1]));
    if (!IsAllowedAddress(sURL.GetBuffer(), "xml.send")) return WriteBoolean(pOut[0], false);
    Buffer oText;
    if (!p->DumpToBuffer(oText))
    {
        Log::WarningF(Log::kCategoryScripting, "xml.send : the document's last parse failed, '%s' is not sent to",
                      sURL.GetBuffer());
        return WriteBoolean(pOut[0], false);
    }
    Kernel* pKernel = Kernel::GetInstance();
    const String sName = CacheName(*p);
    if (!pKernel->CreateCacheFile(sName, oText)) return WriteBoolean(pOut[0], false);
    return WriteBoolean(pOut[0], pKernel->SendCacheFile(sName, sURL));
}

int QelX_AIScriptAPI_xml_getSendStatus(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLObject* p = Document(pIn[0]);
    if (!p) return WriteNumber(pOut[0], -1.0f);
    return WriteNumber(pOut[0], Kernel::GetInstance()->GetCacheFileSendStatus(CacheName(*p)));
}

//------------------------------------------------------------------------------
// Walking
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_xml_getRootElement(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLObject* p = Document(pIn[0]);
    return WriteNode(pOut[0], p ? p->RootElement() : nullptr);
}

int QelX_AIScriptAPI_xml_getElementChildCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetChildCount() : 0.0f);
}

int QelX_AIScriptAPI_xml_getElementChildAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNode(pOut[0], p ? p->GetChild(ReadIndex(pIn[1])) : nullptr);
}

int QelX_AIScriptAPI_xml_getElementFirstChild(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNode(pOut[0], p ? p->FirstChild() : nullptr);
}

// Without a text name, the first child.
int QelX_AIScriptAPI_xml_getElementFirstChildWithName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNode(pOut[0], p ? p->FirstChildElement(ReadString(pIn[1])) : nullptr);
}

int QelX_AIScriptAPI_xml_getElementNextSibling(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNode(pOut[0], p ? p->NextSiblingElement() : nullptr);
}

// Without a text name, the next sibling.
int QelX_AIScriptAPI_xml_getElementNextSiblingWithName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNode(pOut[0], p ? p->NextSiblingElement(ReadString(pIn[1])) : nullptr);
}

// Nil for a top-level node, whose parent is the document.
int QelX_AIScriptAPI_xml_getElementParent(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    XMLNode* pParent = p ? p->Parent() : nullptr;
    return WriteNode(pOut[0], pParent && pParent->GetKind() == XMLNode::kKindElement ? pParent : nullptr);
}

//------------------------------------------------------------------------------
// Editing
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_xml_getElementName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return p ? WriteText(pOut[0], p->GetName()) : WriteString(pOut[0], "");
}

int QelX_AIScriptAPI_xml_setElementName(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLNode* p = Element(pIn[0])) p->SetName(StoredText(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_xml_getElementValue(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return p ? WriteText(pOut[0], p->GetValue()) : WriteString(pOut[0], "");
}

// Also on a node with children, which keeps them.
int QelX_AIScriptAPI_xml_setElementValue(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLNode* p = Element(pIn[0])) p->SetValue(StoredText(pIn[1]));
    return 0;
}

// A node holding a value takes no child.
int QelX_AIScriptAPI_xml_appendElementChild(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    if (!p) return WriteNil(pOut[0]);
    return WriteNode(pOut[0], p->AppendChild(StoredText(pIn[1]), ReadString(pIn[2])));
}

int QelX_AIScriptAPI_xml_insertElementChildAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    if (!p || !p->GetValue().IsEmpty()) return WriteNil(pOut[0]);
    XMLNode* pNew = XMLNode::CreateNode(StoredText(pIn[2]), ReadString(pIn[3]));
    if (!pNew) return WriteNil(pOut[0]);
    XMLNode* pPlaced = Place(
        *p, ReadIndex(pIn[1]), [&](XMLNode* pAt) { return p->InsertBeforeChild(pAt, pNew); },
        [&](XMLNode* pAt) { return p->InsertAfterChild(pAt, pNew); }, [&] { return p->AppendChild(pNew); });
    if (!pPlaced) XMLNode::DestroyNode(pNew);
    return WriteNode(pOut[0], pPlaced);
}

int QelX_AIScriptAPI_xml_appendElementChildElement(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    const XMLNode* pSource = Element(pIn[1]);
    if (!p || !pSource) return WriteNil(pOut[0]);
    return WriteNode(pOut[0], p->AppendChildBranch(*pSource));
}

int QelX_AIScriptAPI_xml_insertElementChildElementAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    const XMLNode* pSource = Element(pIn[2]);
    if (!p || !pSource) return WriteNil(pOut[0]);
    return WriteNode(pOut[0], Place(
                                  *p, ReadIndex(pIn[1]), [&](XMLNode* pAt) { return p->InsertBeforeChild(pAt, *pSource); },
                                  [&](XMLNode* pAt) { return p->InsertAfterChild(pAt, *pSource); },
                                  [&] { return p->AppendChildBranch(*pSource); }));
}

int QelX_AIScriptAPI_xml_removeElementChild(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    XMLNode* p = Element(pIn[0]);
    XMLNode* pChild = Element(pIn[1]);
    if (p && pChild) p->RemoveChild(pChild);
    return 0;
}

int QelX_AIScriptAPI_xml_removeElementChildAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLNode* p = Element(pIn[0])) p->RemoveChildAt(ReadIndex(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Attributes
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_xml_getElementAttributeCount(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLNode* p = Element(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetAttrCount() : 0.0f);
}

int QelX_AIScriptAPI_xml_getElementAttributeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    return WriteAttribute(pOut[0], p, p ? p->GetAttr(ReadIndex(pIn[1])) : nullptr);
}

int QelX_AIScriptAPI_xml_getElementAttributeWithName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    return WriteAttribute(pOut[0], p, p ? p->GetAttr(StoredText(pIn[1])) : nullptr);
}

// Names may repeat: nothing is searched.
int QelX_AIScriptAPI_xml_appendElementAttribute(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    XMLNode* p = Element(pIn[0]);
    return WriteAttribute(pOut[0], p, p ? p->AppendAttr(StoredText(pIn[1]), StoredText(pIn[2])) : nullptr);
}

int QelX_AIScriptAPI_xml_removeElementAttribute(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    XMLNode* p = Element(pIn[0]);
    XMLAttr* pAttr = Attribute(pIn[1]);
    if (p && pAttr) p->RemoveAttr(pAttr);
    return 0;
}

int QelX_AIScriptAPI_xml_removeElementAttributeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLNode* p = Element(pIn[0])) p->RemoveAttrAt(ReadIndex(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_xml_getAttributeName(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLAttr* p = Attribute(pIn[0]);
    return p ? WriteText(pOut[0], p->GetName()) : WriteString(pOut[0], "");
}

int QelX_AIScriptAPI_xml_setAttributeName(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLAttr* p = Attribute(pIn[0])) p->SetName(StoredText(pIn[1]));
    return 0;
}

int QelX_AIScriptAPI_xml_getAttributeValue(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const XMLAttr* p = Attribute(pIn[0]);
    return p ? WriteText(pOut[0], p->GetValue()) : WriteString(pOut[0], "");
}

int QelX_AIScriptAPI_xml_setAttributeValue(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (XMLAttr* p = Attribute(pIn[0])) p->SetValue(StoredText(pIn[1]));
    return 0;
}

} // extern "C"
