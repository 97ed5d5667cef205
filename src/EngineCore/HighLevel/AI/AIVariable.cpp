//------------------------------------------------------------------------------
// The engine's script value: type changes, strings, objects, deep copies,
// comparison and the file form.
//
// Nesting has no depth limit, so no walk through it takes one call per level:
// release threads its way back up through the items it goes down by, and
// copies, comparisons and object clearing keep the containers still to visit
// in an array of their own.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{

bool IsContainer(uint8 iType)
{
    return iType == AIVariable::kTypeTable || iType == AIVariable::kTypeHashTable;
}

// The values of a table or hash table container by index, a hash table's in
// key order. A hash table reads a walk by index in constant time a step.
uint32 ItemCount(uint8 iType, const void* pContainer)
{
    return iType == AIVariable::kTypeTable ? static_cast<const AIVariableArray*>(pContainer)->GetCount()
                                           : static_cast<const AIVariableHashTable*>(pContainer)->GetCount();
}

AIVariable& ItemAt(uint8 iType, void* pContainer, uint32 i)
{
    return iType == AIVariable::kTypeTable ? (*static_cast<AIVariableArray*>(pContainer))[i]
                                           : static_cast<AIVariableHashTable*>(pContainer)->GetAt(i);
}

const AIVariable& ItemAt(uint8 iType, const void* pContainer, uint32 i)
{
    return iType == AIVariable::kTypeTable ? (*static_cast<const AIVariableArray*>(pContainer))[i]
                                           : static_cast<const AIVariableHashTable*>(pContainer)->GetAt(i);
}

// The last item, of a container that holds one.
AIVariable& LastItem(uint8 iType, void* pContainer)
{
    return iType == AIVariable::kTypeTable ? static_cast<AIVariableArray*>(pContainer)->GetLast()
                                           : static_cast<AIVariableHashTable*>(pContainer)->GetLast();
}

// Needs no memory, for either kind.
void RemoveLastItem(uint8 iType, void* pContainer)
{
    if (iType == AIVariable::kTypeTable)
        static_cast<AIVariableArray*>(pContainer)->RemoveLast();
    else
        static_cast<AIVariableHashTable*>(pContainer)->RemoveLast();
}

// Two containers of one type still to walk together (a source and its copy,
// or two values compared), or one container alone in pOther.
struct PendingContainers
{
    const void* pFirst;
    void* pOther;
    uint8 iType;
};
typedef Array<PendingContainers, 0> PendingContainersArray;

PendingContainers TakeLast(PendingContainersArray& a)
{
    const PendingContainers o = a.GetLast();
    a.RemoveLast();
    return o;
}

} // namespace

//------------------------------------------------------------------------------
// Type and content
//------------------------------------------------------------------------------
void AIVariable::ReleaseContent()
{
    // A script handle the running call made for this container (a table's
    // element read as a handle, say) must not name the freed memory.
    if (iType == kTypeTable || iType == kTypeHashTable || iType == kTypeXML)
        AIStack::InvalidateCurrentGameHandles(pSecond);
    switch (iType)
    {
    case kTypeString:
        if (iLength && pText) StringManager::GetInstance()->ReleaseBuffer(iLength, pText);
        break;
    case kTypeTable:
    case kTypeHashTable:
        ReleaseContainer(iType, pSecond);
        break;
    case kTypeXML:
        if (pXML) Memory::Free(pXML);
        break;
    default:
        break;
    }
    iFirstWord = 0;
    pSecond = nullptr;
}

// Items go from the last: one without a nested container is destroyed; one
// with a nested container is taken down into, the item keeping the type and
// container of the level above in place of its own. A container left empty
// is freed, and the item at the end of the level above gives the way on up.
// No memory is needed and every item is seen twice at most.
void AIVariable::ReleaseContainer(uint8 iType, void* pContainer)
{
    uint8 iUpType = kTypeNil;
    void* pUp = nullptr;
    while (pContainer)
    {
        if (ItemCount(iType, pContainer))
        {
            AIVariable& oLast = LastItem(iType, pContainer);
            if (!IsContainer(oLast.iType) || !oLast.pSecond)
            {
                RemoveLastItem(iType, pContainer);
                continue;
            }
            AIStack::InvalidateCurrentGameHandles(oLast.pSecond);
            const uint8 iDownType = oLast.iType;
            void* const pDown = oLast.pSecond;
            oLast.iType = iUpType;
            oLast.pSecond = pUp;
            iUpType = iType;
            pUp = pContainer;
            iType = iDownType;
            pContainer = pDown;
            continue;
        }
        if (iType == kTypeTable)
        {
            AIVariableArray* p = static_cast<AIVariableArray*>(pContainer);
            p->RemoveAll(true, true);
            Memory::Free(p);
        }
        else
        {
            AIVariableHashTable* p = static_cast<AIVariableHashTable*>(pContainer);
            p->RemoveAll(true);
            Memory::Free(p);
        }
        iType = iUpType;
        pContainer = pUp;
        if (!pContainer) break;
        AIVariable& oWay = LastItem(iType, pContainer);
        iUpType = oWay.iType;
        pUp = oWay.pSecond;
        oWay.iType = kTypeNil;
        oWay.pSecond = nullptr;
        RemoveLastItem(iType, pContainer);
    }
}

void AIVariable::SetType(uint8 iNewType)
{
    if (iNewType == iType) return;
    ReleaseContent();
    iType = iNewType;
    switch (iNewType)
    {
    case kTypeTable:
        QEL_ALLOC(pTable, true, 0);
        break;
    case kTypeHashTable:
        QEL_ALLOC(pHashTable, true, 0);
        break;
    case kTypeXML:
        if (QEL_ALLOC(pXML, true, 0)) pXML->GetDocumentNode().AppendChild("xml", nullptr);
        break;
    default:
        break;
    }
}

void AIVariable::SwapContent(AIVariable& o)
{
    const uint8 iSwapType = iType;
    const uint32 iSwapFirst = iFirstWord;
    void* const pSwapSecond = pSecond;
    iType = o.iType;
    iFirstWord = o.iFirstWord;
    pSecond = o.pSecond;
    o.iType = iSwapType;
    o.iFirstWord = iSwapFirst;
    o.pSecond = pSwapSecond;
}

void AIVariable::SetNumberValue(float f)
{
    SetType(kTypeNumber);
    fNumber = f;
}

void AIVariable::SetBooleanValue(bool b)
{
    SetType(kTypeBoolean);
    iBoolean = b ? 1 : 0;
}

void AIVariable::SetStringValue(const String& s)
{
    SetStringValue(s.GetBuffer(), s.GetLength());
}

void AIVariable::SetStringValue(const char* pChars, uint32 iNewLength)
{
    SetType(kTypeString);
    if (!pChars || iNewLength <= 1) iNewLength = 0;
    // Text taken from this value's own buffer survives a new buffer only
    // through a copy.
    if (iNewLength && iNewLength != iLength && iLength && pChars >= pText && pChars < pText + iLength)
    {
        const String sCopy(pChars);
        SetStringValue(sCopy.GetBuffer(), iNewLength <= sCopy.GetLength() ? iNewLength : sCopy.GetLength());
        return;
    }
    if (iNewLength != iLength)
    {
        if (iLength && pText) StringManager::GetInstance()->ReleaseBuffer(iLength, pText);
        iLength = 0;
        pSecond = nullptr;
        if (iNewLength)
        {
            pText = StringManager::GetInstance()->GetBuffer(iNewLength);
            if (!pText) return;
            iLength = iNewLength;
        }
    }
    if (!iLength) return;
    // The terminator is written rather than copied, so that the value ends in
    // one whatever the source's last byte.
    memmove(pText, pChars, iLength - 1);
    pText[iLength - 1] = 0;
}

//------------------------------------------------------------------------------
// Objects
//------------------------------------------------------------------------------
void AIVariable::SetObjectValue(uint32 iNewSceneID, uint32 iNewObjectID)
{
    SetType(kTypeObject);
    iSceneID = iNewSceneID;
    pSecond = nullptr;
    iObjectID = iNewObjectID;
}

void AIVariable::SetObjectValue(const Object* pObject)
{
    const Scene* pScene = pObject ? pObject->GetScene() : nullptr;
    SetObjectValue(pScene ? pScene->GetNameChecksum() : 0, pObject ? pObject->GetID() : 0);
}

Object* AIVariable::GetObjectValue() const
{
    if (iType != kTypeObject || iObjectID == 0) return nullptr;
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    if (!pGame) return nullptr;
    Object* pObject = pGame->GetObject(iObjectID, iSceneID);
    if (!pObject || pObject->IsBeingDestroyed()) return nullptr;
    return pObject;
}

void AIVariable::ForgetObject(const Object* pObject)
{
    if (iType != kTypeObject || iObjectID != pObject->GetID()) return;
    const Scene* pScene = pObject->GetScene();
    const bool bRuntime = (int32)iObjectID < 0;
    if (bRuntime || (pScene && pScene->GetNameChecksum() == iSceneID)) SetObjectValue(0, 0);
}

void AIVariable::InvalidateObjectReferences(const Object* pObject)
{
    if (!pObject) return;
    if (!IsContainer(iType))
    {
        ForgetObject(pObject);
        return;
    }
    if (!pSecond) return;
    PendingContainersArray aPending;
    for (PendingContainers o = {nullptr, pSecond, iType};; o = TakeLast(aPending))
    {
        const uint32 n = ItemCount(o.iType, o.pOther);
        for (uint32 i = 0; i < n; i++)
        {
            AIVariable& oItem = ItemAt(o.iType, o.pOther, i);
            if (!IsContainer(oItem.iType))
            {
                oItem.ForgetObject(pObject);
                continue;
            }
            if (!oItem.pSecond) continue;
            // Without room for it in the list, the item gets a walk of its own.
            const PendingContainers oNext = {nullptr, oItem.pSecond, oItem.iType};
            if (aPending.Add(oNext) < 0) oItem.InvalidateObjectReferences(pObject);
        }
        if (aPending.IsEmpty()) break;
    }
}

//------------------------------------------------------------------------------
// Copies
//
// Every copy is built in a fresh value or container while the source is only
// read, and then exchanged with this value's content: the source may be this
// value, an item of it, or a table that holds it, and releasing the old
// content first would free what is still to be copied.
//------------------------------------------------------------------------------
void AIVariable::CopyOuterFrom(const AIVariable& o)
{
    SetType(o.iType);
    iFlags = o.iFlags;
    iAuxiliary = o.iAuxiliary;
    switch (o.iType)
    {
    case kTypeNumber:
    case kTypeBoolean:
        iFirstWord = o.iFirstWord;
        break;
    case kTypeString:
        SetStringValue(o.GetStringValue(), o.iLength);
        break;
    case kTypeObject:
        SetObjectValue(o.GetObjectValue());
        break;
    case kTypeXML:
        if (o.pXML) SetXMLObjectValue(*o.pXML);
        break;
    default:
        break;
    }
}

void AIVariable::CopyFrom(const AIVariable& o)
{
    CopyOuterFrom(o);
    if (IsContainer(o.iType) && o.pSecond && pSecond) CopyContainer(o.iType, o.pSecond, pSecond);
}

// Each container's items are copied with their nested containers left empty
// and listed, to be filled when their turn comes. An item that cannot be
// added is skipped.
void AIVariable::CopyContainer(uint8 iType, const void* pSource, void* pCopy)
{
    PendingContainersArray aPending;
    for (PendingContainers o = {pSource, pCopy, iType};; o = TakeLast(aPending))
    {
        const uint32 n = ItemCount(o.iType, o.pFirst);
        AIVariableArray* pTo = nullptr;
        if (o.iType == kTypeTable)
        {
            pTo = static_cast<AIVariableArray*>(o.pOther);
            pTo->Reserve(n);
        }
        for (uint32 i = 0; i < n; i++)
        {
            AIVariable* pItem = nullptr;
            if (pTo)
            {
                const int32 iItem = pTo->AddEmpty(1, true);
                if (iItem >= 0) pItem = &(*pTo)[(uint32)iItem];
            }
            else
            {
                // The source's keys come in order, so each new key goes last.
                AIVariableHashTable& oTo = *static_cast<AIVariableHashTable*>(o.pOther);
                const String& sKey = static_cast<const AIVariableHashTable*>(o.pFirst)->GetKeyAt(i);
                uint32 iItem = oTo.GetCount();
                if (oTo.AddEmpty(sKey) && (oTo.GetKeyAt(iItem) == sKey || oTo.SearchIndex(sKey, iItem)))
                    pItem = &oTo.GetAt(iItem);
            }
            if (!pItem) continue;
            const AIVariable& oFrom = ItemAt(o.iType, o.pFirst, i);
            pItem->CopyOuterFrom(oFrom);
            if (!IsContainer(oFrom.iType) || !oFrom.pSecond || !pItem->pSecond) continue;
            // Without room for it in the list, the item gets a walk of its own.
            const PendingContainers oNext = {oFrom.pSecond, pItem->pSecond, oFrom.iType};
            if (aPending.Add(oNext) < 0) CopyContainer(oFrom.iType, oFrom.pSecond, pItem->pSecond);
        }
        if (aPending.IsEmpty()) break;
    }
}

AIVariable& AIVariable::operator=(const AIVariable& o)
{
    if (&o == this) return *this;
    AIVariable oCopy;
    oCopy.CopyFrom(o);
    SwapContent(oCopy);
    iFlags = o.iFlags;
    iAuxiliary = o.iAuxiliary;
    return *this;
}

// A table, hash table or document keeps its container when written: a
// handle a script took to it stays valid and sees the new content. The copy
// is still built apart first, since the source may lie inside the old
// content, and then moved in.
void AIVariable::SetTableValue(const AIVariableArray& aSource)
{
    AIVariableArray* pCopy = nullptr;
    if (!QEL_ALLOC(pCopy, true, 0)) return;
    CopyContainer(kTypeTable, &aSource, pCopy);
    SetType(kTypeTable);
    if (!pTable)
    {
        pTable = pCopy;
        return;
    }
    pTable->RemoveAll(true, true);
    pTable->Reserve(pCopy->GetCount());
    for (uint32 i = 0; i < pCopy->GetCount(); i++)
    {
        const int32 iItem = pTable->AddEmpty(1, true);
        if (iItem < 0) continue;
        AIVariable& oItem = (*pTable)[(uint32)iItem];
        oItem.SwapContent((*pCopy)[i]);
        oItem.iFlags = (*pCopy)[i].iFlags;
        oItem.iAuxiliary = (*pCopy)[i].iAuxiliary;
    }
    pCopy->RemoveAll(true, true);
    Memory::Free(pCopy);
}

void AIVariable::SetHashTableValue(const AIVariableHashTable& oSource)
{
    AIVariableHashTable* pCopy = nullptr;
    if (!QEL_ALLOC(pCopy, true, 0)) return;
    CopyContainer(kTypeHashTable, &oSource, pCopy);
    SetType(kTypeHashTable);
    if (!pHashTable)
    {
        pHashTable = pCopy;
        return;
    }
    // The old content goes with the spare container.
    pHashTable->SwapWith(*pCopy);
    Memory::Free(pCopy);
}

void AIVariable::SetXMLObjectValue(const XMLObject& oSource)
{
    XMLObject* pCopy = nullptr;
    if (!QEL_ALLOC(pCopy, true, 0)) return;
    pCopy->Copy(oSource);
    SetType(kTypeXML);
    if (!pXML)
    {
        pXML = pCopy;
        return;
    }
    pXML->Copy(*pCopy);
    Memory::Free(pCopy);
}

//------------------------------------------------------------------------------
// Comparison
//------------------------------------------------------------------------------
bool AIVariable::operator==(const AIVariable& o) const
{
    if (!SameOuter(o)) return false;
    // Equal counts: both containers are there, or both hold nothing.
    if (!IsContainer(iType) || !pSecond || !o.pSecond) return true;
    return SameContainers(iType, pSecond, o.pSecond);
}

bool AIVariable::SameContainers(uint8 iType, const void* pA, const void* pB)
{
    PendingContainersArray aPending;
    for (PendingContainers o = {pA, const_cast<void*>(pB), iType};; o = TakeLast(aPending))
    {
        const void* const pOther = o.pOther;
        const uint32 n = ItemCount(o.iType, o.pFirst);
        if (n != ItemCount(o.iType, pOther)) return false;
        for (uint32 i = 0; i < n; i++)
        {
            if (o.iType == kTypeHashTable &&
                static_cast<const AIVariableHashTable*>(o.pFirst)->GetKeyAt(i) !=
                    static_cast<const AIVariableHashTable*>(o.pOther)->GetKeyAt(i))
                return false;
            const AIVariable& a = ItemAt(o.iType, o.pFirst, i);
            const AIVariable& b = ItemAt(o.iType, pOther, i);
            if (!a.SameOuter(b)) return false;
            if (!IsContainer(a.iType) || !a.pSecond || !b.pSecond) continue;
            // Without room for them in the list, the items get a walk of their own.
            const PendingContainers oNext = {a.pSecond, b.pSecond, a.iType};
            if (aPending.Add(oNext) < 0 && !SameContainers(a.iType, a.pSecond, b.pSecond)) return false;
        }
        if (aPending.IsEmpty()) return true;
    }
}

bool AIVariable::SameOuter(const AIVariable& o) const
{
    if (iType != o.iType) return false;
    switch (iType)
    {
    case kTypeNil:
        return true;
    case kTypeNumber:
        return fNumber == o.fNumber;
    case kTypeString:
        return strcmp(GetStringValue(), o.GetStringValue()) == 0;
    case kTypeBoolean:
        return (iBoolean != 0) == (o.iBoolean != 0);
    case kTypeObject:
        return GetObjectValue() == o.GetObjectValue();
    case kTypeTable:
        return (pTable ? pTable->GetCount() : 0) == (o.pTable ? o.pTable->GetCount() : 0);
    case kTypeHashTable:
        return (pHashTable ? pHashTable->GetCount() : 0) == (o.pHashTable ? o.pHashTable->GetCount() : 0);
    case kTypeXML:
    {
        String a, b;
        if (pXML) pXML->DumpToString(a);
        if (o.pXML) o.pXML->DumpToString(b);
        return a == b;
    }
    default:
        return true;
    }
}

//------------------------------------------------------------------------------
// File form
//------------------------------------------------------------------------------
bool AIVariable::Save(File& oFile) const
{
    bool bCut = false;
    Save(oFile, 0, bCut);
    if (bCut)
        Log::WarningF(Log::kCategoryLoadSave,
                      "Script table nested deeper than %u levels: its items are not saved", kMaxLoadDepth);
    return true;
}

bool AIVariable::Save(File& oFile, uint32 iDepth, bool& bCut) const
{
    oFile << iType;
    switch (iType)
    {
    case kTypeNumber:
        oFile << fNumber;
        break;
    case kTypeString:
        oFile << String(GetStringValue());
        break;
    case kTypeBoolean:
        oFile << (uint8)(iBoolean ? 1 : 0);
        break;
    case kTypeTable:
    {
        // Load takes no items at this depth: none are written.
        uint32 n = pTable ? pTable->GetCount() : 0;
        if (n && iDepth >= kMaxLoadDepth)
        {
            bCut = true;
            n = 0;
        }
        oFile << n;
        for (uint32 i = 0; i < n; i++)
        {
            oFile.BeginWriteSection();
            (*pTable)[i].Save(oFile, iDepth + 1, bCut);
            oFile.EndWriteSection();
        }
        break;
    }
    case kTypeXML:
    {
        String sText;
        if (pXML) pXML->DumpToString(sText);
        oFile << sText;
        break;
    }
    default:
        break;
    }
    return true;
}

bool AIVariable::Load(File& oFile, uint32 iDepth)
{
    uint8 iNewType = kTypeNil;
    oFile >> iNewType;
    SetType(iNewType);
    switch (iNewType)
    {
    case kTypeNumber:
    {
        float f = 0.0f;
        oFile >> f;
        fNumber = f;
        break;
    }
    case kTypeString:
    {
        String s;
        oFile >> s;
        SetStringValue(s);
        break;
    }
    case kTypeBoolean:
    {
        uint8 i = 0;
        oFile >> i;
        iBoolean = i ? 1 : 0;
        break;
    }
    case kTypeTable:
    {
        uint32 iCount = 0;
        oFile >> iCount;
        // Every item takes at least its 4-byte section size: a count beyond
        // what the data holds would only reserve memory for nothing.
        const uint32 iLeft = oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
        if (iCount > iLeft / 4) iCount = iLeft / 4;
        if (iDepth >= kMaxLoadDepth)
        {
            if (iCount)
                Log::ErrorF(Log::kCategoryLoadSave,
                            "Script table nested deeper than %u levels: its items are not loaded",
                            kMaxLoadDepth);
            iCount = 0;
        }
        if (pTable) pTable->Reserve(iCount);
        for (uint32 i = 0; i < iCount; i++)
        {
            oFile.BeginReadSection();
            const int32 iItem = pTable ? pTable->AddEmpty(1, true) : -1;
            if (iItem >= 0) (*pTable)[(uint32)iItem].Load(oFile, iDepth + 1);
            oFile.EndReadSection();
        }
        break;
    }
    case kTypeXML:
    {
        String s;
        oFile >> s;
        if (!s.IsEmpty() && pXML) pXML->CreateFromString(s.GetBuffer());
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
