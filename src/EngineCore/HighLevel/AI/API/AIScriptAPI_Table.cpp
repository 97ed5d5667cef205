//------------------------------------------------------------------------------
// The table package: ordered lists of script values, indexed from 0.
//
// Index:
//   shared rules   MakeElement, WriteElement (AIScriptAPI_Table.h),
//                  Relocate, Exchange, Matches
//   size           newInstance, getSize, isEmpty, empty, reserve
//   elements       add, insertAt, setAt, setRangeAt, getAt, getFirst,
//                  getLast, getRangeAt, removeFirst, removeLast, removeAt
//   order          swap, reverse, shuffle
//   search, copy   contains, copy
//
// The generators' levels depend on shuffle: it draws from Math::Rand, the
// generator math.random uses, in a fixed order.
//
// A value is made into an element before the table changes, so a value that
// names the table itself, or one of its elements, is read as it was when
// the call began. An element that goes frees its containers, and the handles
// of the running call that name them stop resolving.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cstring>
#include <new>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

bool MakeElement(const QelX::AIVariable& v, AIVariable& oElement)
{
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeBoolean:
        oElement.SetBooleanValue(v.bBoolean != 0);
        return true;
    case QelX::AIVariable::kTypeNumber:
        oElement.SetNumberValue(v.fNumber);
        return true;
    case QelX::AIVariable::kTypeString:
        oElement.SetStringValue(String(v.pString));
        return true;
    case QelX::AIVariable::kTypeHandle:
    {
        const AIStack* pStack = GetStack();
        const AIStack::Handle oHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
        if (!oHandle.pPointer) return false;
        switch (oHandle.iKind)
        {
        case AIStack::kHandleObject:
            oElement.SetObjectValue(static_cast<const Object*>(oHandle.pPointer));
            return true;
        case AIStack::kHandleTable:
            oElement.SetTableValue(*static_cast<const AIVariableArray*>(oHandle.pPointer));
            return true;
        case AIStack::kHandleHashTable:
            oElement.SetHashTableValue(*static_cast<const AIVariableHashTable*>(oHandle.pPointer));
            return true;
        case AIStack::kHandleXMLObject:
            oElement.SetXMLObjectValue(*static_cast<const XMLObject*>(oHandle.pPointer));
            return true;
        default:
            return false;
        }
    }
    default:
        oElement.SetObjectValue(0, 0);
        return true;
    }
}

int WriteElement(QelX::AIVariable& o, const AIVariable& oElement)
{
    void* pContainer = nullptr;
    uint8 iKind = 0;
    switch (oElement.GetType())
    {
    case AIVariable::kTypeNumber:
        return WriteNumber(o, oElement.GetNumberValue());
    case AIVariable::kTypeBoolean:
        return WriteBoolean(o, oElement.GetBooleanValue());
    case AIVariable::kTypeString:
        return WriteString(o, oElement.GetStringValue());
    case AIVariable::kTypeTable:
        pContainer = oElement.GetTableValue();
        iKind = AIStack::kHandleTable;
        break;
    case AIVariable::kTypeHashTable:
        pContainer = oElement.GetHashTableValue();
        iKind = AIStack::kHandleHashTable;
        break;
    case AIVariable::kTypeXML:
        pContainer = oElement.GetXMLObjectValue();
        iKind = AIStack::kHandleXMLObject;
        break;
    case AIVariable::kTypeObject:
        pContainer = oElement.GetObjectValue();
        iKind = AIStack::kHandleObject;
        break;
    default:
        break;
    }
    if (!pContainer) return WriteNil(o);
    return WriteHandle(o, iKind, pContainer);
}

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane

namespace
{

AIVariableArray* Table(const QelX::AIVariable& v)
{
    return static_cast<AIVariableArray*>(ResolveHandle(v, AIStack::kHandleTable));
}

// Values move bitwise, as the array moves its elements: a made element goes
// into place without a second deep copy.
void Exchange(AIVariable& a, AIVariable& b)
{
    alignas(AIVariable) unsigned char aTemp[sizeof(AIVariable)];
    memcpy(aTemp, static_cast<void*>(&a), sizeof(AIVariable));
    memcpy(static_cast<void*>(&a), static_cast<void*>(&b), sizeof(AIVariable));
    memcpy(static_cast<void*>(&b), aTemp, sizeof(AIVariable));
}

// Into a nil element; the source is left nil.
void Relocate(AIVariable& oNil, AIVariable& oFrom)
{
    Exchange(oNil, oFrom);
}

// The matching rule of contains.
bool Matches(const QelX::AIVariable& v, const AIVariable& e)
{
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeBoolean:
        return e.GetType() == AIVariable::kTypeBoolean && e.GetBooleanValue() == (v.bBoolean != 0);
    case QelX::AIVariable::kTypeNumber:
        return e.GetType() == AIVariable::kTypeNumber && e.GetNumberValue() == v.fNumber;
    case QelX::AIVariable::kTypeString:
        return e.GetType() == AIVariable::kTypeString && strcmp(e.GetStringValue(), v.pString ? v.pString : "") == 0;
    case QelX::AIVariable::kTypeHandle:
    {
        if (const Object* pObject = ResolveObject(v))
            return e.GetType() == AIVariable::kTypeObject && e.GetObjectValue() == pObject;
        return e.GetType() == AIVariable::kTypeObject && !e.GetObjectValue();
    }
    case QelX::AIVariable::kTypeNil:
        return e.GetType() == AIVariable::kTypeObject && !e.GetObjectValue();
    default:
        return false;
    }
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Size
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_table_newInstance(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    AIStack* pStack = GetStack();
    AIVariableArray* p = nullptr;
    if (!pStack || !QEL_ALLOC(p, true, 0) || !p) return WriteNil(pOut[0]);
    const uint32 iHandle = pStack->CreateTemporaryHandle(AIStack::kHandleTable, p, true);
    if (iHandle == AIStack::kInvalidHandle)
    {
        Memory::Free(p);
        return WriteNil(pOut[0]);
    }
    pOut[0].SetHandleValue(iHandle);
    return 1;
}

int QelX_AIScriptAPI_table_getSize(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetCount() : 0.0f);
}

int QelX_AIScriptAPI_table_isEmpty(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    return WriteBoolean(pOut[0], !p || p->IsEmpty());
}

// The capacity stays.
int QelX_AIScriptAPI_table_empty(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (AIVariableArray* p = Table(pIn[0])) p->RemoveAll(false, true);
    return 0;
}

int QelX_AIScriptAPI_table_reserve(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    AIVariableArray* p = Table(pIn[0]);
    return WriteBoolean(pOut[0], p && p->Reserve(ReadIndex(pIn[1])));
}

//------------------------------------------------------------------------------
// Elements
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_table_add(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    if (!p) return 0;
    AIVariable oElement;
    MakeElement(pIn[1], oElement);
    const int32 iIndex = p->AddEmpty(1);
    if (iIndex >= 0) Relocate((*p)[(uint32)iIndex], oElement);
    return 0;
}

int QelX_AIScriptAPI_table_insertAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!p || iIndex > p->GetCount()) return 0;
    AIVariable oElement;
    MakeElement(pIn[2], oElement);
    if (p->InsertEmptyAt(iIndex)) Relocate((*p)[iIndex], oElement);
    return 0;
}

int QelX_AIScriptAPI_table_setAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!p || iIndex >= p->GetCount()) return 0;
    AIVariable oElement;
    // The replaced value goes with oElement when it leaves.
    if (MakeElement(pIn[2], oElement)) Exchange((*p)[iIndex], oElement);
    return 0;
}

// Never grows the table.
int QelX_AIScriptAPI_table_setRangeAt(int iArgumentCount, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    const uint32 iStart = ReadIndex(pIn[1]);
    if (!p || iStart >= p->GetCount() || iArgumentCount < 3) return 0;
    uint32 n = (uint32)(iArgumentCount - 2);
    if (n > p->GetCount() - iStart) n = p->GetCount() - iStart;
    for (uint32 i = 0; i < n; i++)
    {
        AIVariable oElement;
        if (MakeElement(pIn[2 + i], oElement)) Exchange((*p)[iStart + i], oElement);
    }
    return 0;
}

int QelX_AIScriptAPI_table_getAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!p || iIndex >= p->GetCount()) return WriteNil(pOut[0]);
    return WriteElement(pOut[0], (*p)[iIndex]);
}

int QelX_AIScriptAPI_table_getFirst(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    if (!p || p->IsEmpty()) return WriteNil(pOut[0]);
    return WriteElement(pOut[0], (*p)[0]);
}

int QelX_AIScriptAPI_table_getLast(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    if (!p || p->IsEmpty()) return WriteNil(pOut[0]);
    return WriteElement(pOut[0], p->GetLast());
}

// As many results as the range holds; the caller has room for the count.
int QelX_AIScriptAPI_table_getRangeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    const uint32 iStart = ReadIndex(pIn[1]);
    uint32 n = ReadIndex(pIn[2]);
    if (!p || n == 0 || iStart >= p->GetCount()) return 0;
    if (n > p->GetCount() - iStart) n = p->GetCount() - iStart;
    for (uint32 i = 0; i < n; i++) WriteElement(pOut[i], (*p)[iStart + i]);
    return (int)n;
}

int QelX_AIScriptAPI_table_removeFirst(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (AIVariableArray* p = Table(pIn[0])) p->RemoveAt(0);
    return 0;
}

int QelX_AIScriptAPI_table_removeLast(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (AIVariableArray* p = Table(pIn[0])) p->RemoveLast();
    return 0;
}

int QelX_AIScriptAPI_table_removeAt(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (p && iIndex < p->GetCount()) p->RemoveAt(iIndex);
    return 0;
}

//------------------------------------------------------------------------------
// Order
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_table_swap(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]), j = ReadIndex(pIn[2]);
    if (p && i < p->GetCount() && j < p->GetCount()) p->Swap(i, j);
    return 0;
}

int QelX_AIScriptAPI_table_reverse(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    if (!p) return 0;
    const uint32 n = p->GetCount();
    for (uint32 i = 0; i < n / 2; i++) p->Swap(i, n - 1 - i);
    return 0;
}

// Each position in turn is exchanged with one drawn from the whole table
// (not a Fisher-Yates shuffle): one Math::Rand per element, in order.
int QelX_AIScriptAPI_table_shuffle(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* p = Table(pIn[0]);
    if (!p) return 0;
    const uint32 n = p->GetCount();
    const float fSpan = (float)n - 0.000001f;
    for (uint32 i = 0; i < n; i++)
    {
        const float f = Math::Rand() * fSpan;
        uint32 j = f > 0.0f ? (uint32)f : 0;
        if (j > n - 1) j = n - 1;
        p->Swap(i, j);
    }
    return 0;
}

//------------------------------------------------------------------------------
// Search and copy
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_table_contains(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableArray* p = Table(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    for (uint32 i = 0; i < p->GetCount(); i++)
        if (Matches(pIn[1], (*p)[i])) return WriteBoolean(pOut[0], true);
    return WriteBoolean(pOut[0], false);
}

// Copying a table onto itself leaves it as it is. The copy is made apart
// first: the source may be an element of the destination, which emptying the
// destination would free.
int QelX_AIScriptAPI_table_copy(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableArray* pDestination = Table(pIn[0]);
    const AIVariableArray* pSource = Table(pIn[1]);
    if (!pDestination || !pSource || pDestination == pSource) return 0;
    AIVariableArray oCopy;
    oCopy.Copy(*pSource);
    if (oCopy.GetCount() != pSource->GetCount()) return 0;
    pDestination->SwapWith(oCopy);
    return 0;
}

} // extern "C"
