//------------------------------------------------------------------------------
// The engine's script value: type changes, strings, objects, deep copies,
// comparison and the file form.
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
        if (pTable)
        {
            pTable->RemoveAll(true, true);
            Memory::Free(pTable);
        }
        break;
    case kTypeHashTable:
        if (pHashTable)
        {
            pHashTable->RemoveAll(true);
            Memory::Free(pHashTable);
        }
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

void AIVariable::InvalidateObjectReferences(const Object* pObject)
{
    if (!pObject) return;
    switch (iType)
    {
    case kTypeObject:
    {
        if (iObjectID != pObject->GetID()) return;
        const Scene* pScene = pObject->GetScene();
        const bool bRuntime = (int32)iObjectID < 0;
        if (bRuntime || (pScene && pScene->GetNameChecksum() == iSceneID)) SetObjectValue(0, 0);
        break;
    }
    case kTypeTable:
        if (pTable)
            for (uint32 i = 0; i < pTable->GetCount(); i++) (*pTable)[i].InvalidateObjectReferences(pObject);
        break;
    case kTypeHashTable:
        if (pHashTable)
            for (uint32 i = 0; i < pHashTable->GetCount(); i++)
                pHashTable->GetAt(i).InvalidateObjectReferences(pObject);
        break;
    default:
        break;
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
void AIVariable::CopyFrom(const AIVariable& o)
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
    case kTypeTable:
        if (o.pTable) SetTableValue(*o.pTable);
        break;
    case kTypeObject:
        SetObjectValue(o.GetObjectValue());
        break;
    case kTypeHashTable:
        if (o.pHashTable) SetHashTableValue(*o.pHashTable);
        break;
    case kTypeXML:
        if (o.pXML) SetXMLObjectValue(*o.pXML);
        break;
    default:
        break;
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
    pCopy->Reserve(aSource.GetCount());
    for (uint32 i = 0; i < aSource.GetCount(); i++)
    {
        // An item that cannot be appended is skipped.
        const int32 iItem = pCopy->AddEmpty(1, true);
        if (iItem >= 0) (*pCopy)[(uint32)iItem].CopyFrom(aSource[i]);
    }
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
    pCopy->Copy(oSource);
    SetType(kTypeHashTable);
    if (!pHashTable)
    {
        pHashTable = pCopy;
        return;
    }
    pHashTable->Copy(*pCopy);
    pCopy->RemoveAll(true);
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
    {
        const uint32 n = pTable ? pTable->GetCount() : 0;
        if (n != (o.pTable ? o.pTable->GetCount() : 0)) return false;
        for (uint32 i = 0; i < n; i++)
            if (!((*pTable)[i] == (*o.pTable)[i])) return false;
        return true;
    }
    case kTypeHashTable:
    {
        const uint32 n = pHashTable ? pHashTable->GetCount() : 0;
        if (n != (o.pHashTable ? o.pHashTable->GetCount() : 0)) return false;
        for (uint32 i = 0; i < n; i++)
        {
            if (pHashTable->GetKeyAt(i) != o.pHashTable->GetKeyAt(i)) return false;
            if (!(pHashTable->GetAt(i) == o.pHashTable->GetAt(i))) return false;
        }
        return true;
    }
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
        const uint32 n = pTable ? pTable->GetCount() : 0;
        oFile << n;
        for (uint32 i = 0; i < n; i++)
        {
            oFile.BeginWriteSection();
            (*pTable)[i].Save(oFile);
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
