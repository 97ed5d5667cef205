//------------------------------------------------------------------------------
// The hashtable package: script values under text keys, kept in the key
// order of String::CompareFast (shorter keys first, then by bytes), which the
// index functions follow.
//
// Index:
//   size           newInstance, getSize, isEmpty, empty
//   keys           add, set, get, contains, getIndex, getAt, getKeyAt, remove
//   copy           copy
//
// Values become elements by the table package's rules (AIScriptAPI_Table.h).
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

namespace
{

AIVariableHashTable* Hashes(const QelX::AIVariable& v)
{
    return static_cast<AIVariableHashTable*>(ResolveHandle(v, AIStack::kHandleHashTable));
}

// A string's text, a number's "%g" text, or the empty key.
String Key(const QelX::AIVariable& v)
{
    return v.CanConvertToString() ? String(v.GetStringValue()) : String();
}

} // namespace

extern "C" {

//------------------------------------------------------------------------------
// Size
//------------------------------------------------------------------------------
int QelX_AIScriptAPI_hashtable_newInstance(int, const QelX::AIVariable*, QelX::AIVariable* pOut)
{
    AIStack* pStack = GetStack();
    AIVariableHashTable* p = nullptr;
    if (!pStack || !QEL_ALLOC(p, true, 0) || !p) return WriteNil(pOut[0]);
    const uint32 iHandle = pStack->CreateTemporaryHandle(AIStack::kHandleHashTable, p, true);
    if (iHandle == AIStack::kInvalidHandle)
    {
        Memory::Free(p);
        return WriteNil(pOut[0]);
    }
    pOut[0].SetHandleValue(iHandle);
    return 1;
}

int QelX_AIScriptAPI_hashtable_getSize(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetCount() : 0.0f);
}

int QelX_AIScriptAPI_hashtable_isEmpty(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    return WriteBoolean(pOut[0], !p || p->GetCount() == 0);
}

int QelX_AIScriptAPI_hashtable_empty(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (AIVariableHashTable* p = Hashes(pIn[0])) p->RemoveAll();
    return 0;
}

//------------------------------------------------------------------------------
// Keys
//------------------------------------------------------------------------------
// A present key keeps its value.
int QelX_AIScriptAPI_hashtable_add(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableHashTable* p = Hashes(pIn[0]);
    if (!p) return 0;
    const String sKey = Key(pIn[1]);
    if (p->Contains(sKey)) return 0;
    AIVariable oElement;
    MakeElement(pIn[2], oElement);
    p->Add(sKey, oElement);
    return 0;
}

// An absent key is not added.
int QelX_AIScriptAPI_hashtable_set(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableHashTable* p = Hashes(pIn[0]);
    if (!p) return 0;
    const String sKey = Key(pIn[1]);
    if (!p->Contains(sKey)) return 0;
    AIVariable oElement;
    if (!MakeElement(pIn[2], oElement)) return 0;
    if (AIVariable* pValue = p->Get(sKey)) *pValue = oElement;
    return 0;
}

int QelX_AIScriptAPI_hashtable_get(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    const AIVariable* pValue = p ? p->Get(Key(pIn[1])) : nullptr;
    return pValue ? WriteElement(pOut[0], *pValue) : WriteNil(pOut[0]);
}

int QelX_AIScriptAPI_hashtable_contains(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    return WriteBoolean(pOut[0], p && p->Contains(Key(pIn[1])));
}

int QelX_AIScriptAPI_hashtable_getIndex(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    uint32 iIndex = 0;
    if (!p || !p->SearchIndex(Key(pIn[1]), iIndex)) return WriteNumber(pOut[0], -1.0f);
    return WriteNumber(pOut[0], (float)iIndex);
}

int QelX_AIScriptAPI_hashtable_getAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!p || iIndex >= p->GetCount()) return WriteNil(pOut[0]);
    return WriteElement(pOut[0], p->GetAt(iIndex));
}

int QelX_AIScriptAPI_hashtable_getKeyAt(int, const QelX::AIVariable* pIn, QelX::AIVariable* pOut)
{
    const AIVariableHashTable* p = Hashes(pIn[0]);
    const uint32 iIndex = ReadIndex(pIn[1]);
    if (!p || iIndex >= p->GetCount()) return WriteString(pOut[0], "");
    return WriteString(pOut[0], p->GetKeyAt(iIndex).GetBuffer());
}

int QelX_AIScriptAPI_hashtable_remove(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    if (AIVariableHashTable* p = Hashes(pIn[0])) p->Remove(Key(pIn[1]));
    return 0;
}

//------------------------------------------------------------------------------
// Copy
//------------------------------------------------------------------------------
// Copying a hash table onto itself leaves it as it is. The copy is made
// apart first: the source may be a value of the destination.
int QelX_AIScriptAPI_hashtable_copy(int, const QelX::AIVariable* pIn, QelX::AIVariable*)
{
    AIVariableHashTable* pDestination = Hashes(pIn[0]);
    const AIVariableHashTable* pSource = Hashes(pIn[1]);
    if (!pDestination || !pSource || pDestination == pSource) return 0;
    AIVariableHashTable oCopy;
    oCopy.Copy(*pSource);
    if (oCopy.GetCount() != pSource->GetCount()) return 0;
    pDestination->Copy(oCopy);
    return 0;
}

} // extern "C"
