//------------------------------------------------------------------------------
// The ai bindings: events and state changes a compiled model sends to
// itself, its linked user or object, its own variables, and the plug-in
// functions. Each acts on the running AI instance and reports problems by
// its result, never by stopping its caller.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

using namespace Torvane::EngineCore;

namespace
{
// The kernel instance must exist, as it is used without a test. The game may be null, which the
// callers check.
Game* CurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

// Looked up afresh on each call, so handles are made and resolved in the stack of the game that is
// current at that moment.
AIStack* CurrentStack()
{
    Game* pGame = CurrentGame();
    return pGame ? pGame->GetAIStack() : nullptr;
}

// Needs a non-null instance. One without a model gives an empty string, so the message calls still
// receive a valid pointer.
const char* ModelName(const AIInstance* p)
{
    return p->GetModel() ? p->GetModel()->GetShortName().GetBuffer() : "";
}

// Stages one event value as a message argument.
void PushEventValue(MessageManager& oManager, AIStack* pStack, const QelX::AIVariable& v)
{
    switch (v.iType)
    {
    // Nil is staged as a null object, so it keeps its place and the values after it keep their
    // positions.
    case QelX::AIVariable::kTypeNil:
        oManager.PushMessageArgument(static_cast<const Object*>(nullptr));
        break;
    case QelX::AIVariable::kTypeNumber:
        oManager.PushMessageArgument(v.fNumber);
        break;
    case QelX::AIVariable::kTypeString:
        oManager.PushMessageArgument(v.pString);
        break;
    case QelX::AIVariable::kTypeBoolean:
        oManager.PushMessageArgument(v.bBoolean != 0);
        break;
    case QelX::AIVariable::kTypeHandle:
    {
        // A handle is only a number into the AI stack, so it is resolved to its pointer here. The
        // kind is tested before the cast, because the cast itself checks nothing.
        const AIStack::Handle oHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
        if (oHandle.pPointer && oHandle.iKind == AIStack::kHandleObject)
        {
            oManager.PushMessageArgument(static_cast<const Object*>(oHandle.pPointer));
            break;
        }
        // A null object takes the place of the refused handle, so the message keeps its argument
        // count.
        oManager.PushMessageArgument(static_cast<const Object*>(nullptr));
        Log::Error(Log::kCategoryScripting, "Unsupported handle argument type : only use object handles");
        break;
    }
    default:
        Log::Error(Log::kCategoryScripting, "Unsupported argument : please contact support (because it should be)");
        break;
    }
}

// Events to the running instance's own model; the first argument of a posted
// one is the delay.
int SendOwnEvent(int iCount, const QelX::AIVariable* pArguments, bool bPosted)
{
    Game* pGame = CurrentGame();
    MessageManager* pManager = pGame ? pGame->GetMessageManager() : nullptr;
    AIInstance* pInstance = AIInstance::GetRunningInstance();
    // Index of the event name. A post of (2, "onHit", 5) has it at 1: the delay is 2, "onHit" is
    // staged first and the loop starts at index 2 with 5. A send of ("onHit", 5) has it at 0.
    const int iFirst = bPosted ? 1 : 0;
    // All the early returns come before the first push, so no argument is left staged without a
    // message to carry it. A post holding only a delay has no event name and is dropped here.
    if (!pManager || !pInstance || !pArguments || iCount <= iFirst) return 0;
    Object* pObject = pInstance->GetOwnerObject();
    GamePlayer* pUser = pInstance->GetOwnerUser();
    // Nothing is staged for an instance without owner (one being removed).
    if (!pObject && !pUser) return 0;
    const float fDelay = bPosted ? pArguments[0].GetNumberValue() : 0.0f;
    // The name must be pushed before the values, since the arguments are staged in the order of
    // the pushes.
    pManager->PushMessageArgument(pArguments[iFirst].GetStringValue());
    AIStack* pStack = pGame->GetAIStack();
    for (int i = iFirst + 1; i < iCount; i++) PushEventValue(*pManager, pStack, pArguments[i]);
    const char* pModel = ModelName(pInstance);
    // The object takes precedence; the user is addressed only when the instance has no owner
    // object.
    if (pObject)
    {
        if (bPosted) pManager->PostAIMessage(pObject, pModel, MessageManager::kAIMessageTypeObjectEvent, fDelay);
        else pManager->SendAIMessage(pObject, pModel, MessageManager::kAIMessageTypeObjectEvent);
    }
    else
    {
        if (bPosted) pManager->PostAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserEvent, fDelay);
        else pManager->SendAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserEvent);
    }
    return 0;
}

// Takes the same route as SendOwnEvent but stages only the state name, ignoring further arguments.
// For a post of (1.5, "idle") the delay is 1.5 and the name is at index 1. It answers 0 on every
// path, so the script gets no result whether or not a message went out.
int ChangeOwnState(int iCount, const QelX::AIVariable* pArguments, bool bPosted)
{
    AIInstance* pInstance = AIInstance::GetRunningInstance();
    if (!pInstance) return 0;
    Game* pGame = CurrentGame();
    MessageManager* pManager = pGame ? pGame->GetMessageManager() : nullptr;
    const int iName = bPosted ? 1 : 0;
    if (!pManager || !pArguments || iCount <= iName) return 0;
    Object* pObject = pInstance->GetOwnerObject();
    GamePlayer* pUser = pInstance->GetOwnerUser();
    if (!pObject && !pUser) return 0;
    const float fDelay = bPosted ? pArguments[0].GetNumberValue() : 0.0f;
    pManager->PushMessageArgument(pArguments[iName].GetStringValue());
    const char* pModel = ModelName(pInstance);
    if (pObject)
    {
        if (bPosted) pManager->PostAIMessage(pObject, pModel, MessageManager::kAIMessageTypeObjectState, fDelay);
        else pManager->SendAIMessage(pObject, pModel, MessageManager::kAIMessageTypeObjectState);
    }
    else
    {
        if (bPosted) pManager->PostAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserState, fDelay);
        else pManager->SendAIMessage(pUser, pModel, MessageManager::kAIMessageTypeUserState);
    }
    return 0;
}

// A borrowed handle in the current stack, or nil.
void SetHandleResult(QelX::AIVariable& r, uint32 iKind, void* pPointer)
{
    // Nil comes first so that each way out, including a stack that yields no valid handle, leaves
    // a defined result.
    r.SetNil();
    AIStack* pStack = CurrentStack();
    if (!pStack || !pPointer) return;
    const uint32 iHandle = pStack->CreateTemporaryHandle(iKind, pPointer, false);
    if (iHandle != AIStack::kInvalidHandle) r.SetHandleValue(iHandle);
}

// A container handle's pointer of that kind, or null.
void* HandlePointer(const QelX::AIVariable& v, uint8 iKind)
{
    // The pointer comes back untyped and the callers cast it unchecked, so the kind passed in must
    // match the type they cast to.
    AIStack* pStack = CurrentStack();
    return pStack ? pStack->GetTemporaryHandlePointer(v, iKind) : nullptr;
}

// Writes the value into the variable when it fits the variable's type.
void WriteVariable(AIVariable& oVariable, const QelX::AIVariable& v)
{
    // The variable's own type picks the case, not the value's. A value that does not fit is
    // ignored without a message, and setget then reads back the old content.
    switch (oVariable.GetType())
    {
    case AIVariable::kTypeNumber:
    {
        float f;
        // Text that parses as a number is converted, so "2.5" stores 2.5; text that does not parse
        // leaves the old number.
        if (v.IsNumber()) oVariable.SetNumberValue(v.fNumber);
        else if (v.IsString() && v.pString && QelX::AIVariable::StringToFloat(v.pString, f))
            oVariable.SetNumberValue(f);
        break;
    }
    case AIVariable::kTypeString:
    {
        // A number is stored as its text. Other types give null here and are kept out by the test
        // below, so only a string or number without text becomes "".
        const char* p = v.IsString() ? v.pString : v.IsNumber() ? QelX::AIVariable::FloatToString(v.fNumber) : nullptr;
        if (v.IsString() || v.IsNumber())
        {
            if (!p) p = "";
            // The size includes the terminating zero: "abc" is passed as 4.
            oVariable.SetStringValue(p, (uint32)strlen(p) + 1);
        }
        break;
    }
    case AIVariable::kTypeBoolean:
        if (v.IsBoolean()) oVariable.SetBooleanValue(v.bBoolean != 0);
        break;
    case AIVariable::kTypeTable:
        if (AIVariableArray* p = static_cast<AIVariableArray*>(HandlePointer(v, AIStack::kHandleTable)))
            oVariable.SetTableValue(*p);
        break;
    case AIVariable::kTypeObject:
        // Nil clears an object variable through the pair 0, 0. A handle that resolves to no object
        // leaves the variable unchanged.
        if (v.IsNil()) oVariable.SetObjectValue(0, 0);
        else if (Object* p = static_cast<Object*>(HandlePointer(v, AIStack::kHandleObject)))
            oVariable.SetObjectValue(p);
        break;
    case AIVariable::kTypeHashTable:
        if (AIVariableHashTable* p = static_cast<AIVariableHashTable*>(HandlePointer(v, AIStack::kHandleHashTable)))
            oVariable.SetHashTableValue(*p);
        break;
    case AIVariable::kTypeXML:
        if (XMLObject* p = static_cast<XMLObject*>(HandlePointer(v, AIStack::kHandleXMLObject)))
            oVariable.SetXMLObjectValue(*p);
        break;
    default:
        break;
    }
}

void ReadVariable(const AIVariable& oVariable, QelX::AIVariable& r)
{
    // Stays nil for a type without a case below and for a container or object whose handle cannot
    // be made.
    r.SetNil();
    switch (oVariable.GetType())
    {
    case AIVariable::kTypeNumber:
        r.SetNumberValue(oVariable.GetNumberValue());
        break;
    case AIVariable::kTypeString:
    {
        // The text goes into the string pool, so the result does not point into the variable's own
        // buffer, which a later write may change.
        const char* p = QelX::AIVariable::GetStringPoolBufferAndCopy(oVariable.GetStringValue());
        r.SetStringValue(p ? p : "");
        break;
    }
    case AIVariable::kTypeBoolean:
        r.SetBooleanValue(oVariable.GetBooleanValue());
        break;
    case AIVariable::kTypeTable:
        // Tables, objects, hash tables and XML come back as handles to the pointer the variable
        // gives, with no copy made here.
        SetHandleResult(r, AIStack::kHandleTable, oVariable.GetTableValue());
        break;
    case AIVariable::kTypeObject:
        SetHandleResult(r, AIStack::kHandleObject, oVariable.GetObjectValue());
        break;
    case AIVariable::kTypeHashTable:
        SetHandleResult(r, AIStack::kHandleHashTable, oVariable.GetHashTableValue());
        break;
    case AIVariable::kTypeXML:
        SetHandleResult(r, AIStack::kHandleXMLObject, oVariable.GetXMLObjectValue());
        break;
    default:
        break;
    }
}
} // namespace

extern "C" {

// Arguments are the delay, the event name, then the event's values.
int QelX_AIScriptAPI_AI_postEvent(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    return SendOwnEvent(iCount, pArguments, true);
}

// Arguments start with the event name, as there is no delay.
int QelX_AIScriptAPI_AI_sendEvent(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    return SendOwnEvent(iCount, pArguments, false);
}

int QelX_AIScriptAPI_AI_postStateChange(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    return ChangeOwnState(iCount, pArguments, true);
}

int QelX_AIScriptAPI_AI_sendStateChange(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable*)
{
    return ChangeOwnState(iCount, pArguments, false);
}

// Writes one result even when it is nil, which is the case with no running instance or one without
// an owner user.
int QelX_AIScriptAPI_AI_getLinkedUser(int, const QelX::AIVariable*, QelX::AIVariable* pResults)
{
    if (!pResults) return 0;
    AIInstance* pInstance = AIInstance::GetRunningInstance();
    SetHandleResult(pResults[0], AIStack::kHandleUser, pInstance ? pInstance->GetOwnerUser() : nullptr);
    return 1;
}

int QelX_AIScriptAPI_AI_getLinkedObject(int, const QelX::AIVariable*, QelX::AIVariable* pResults)
{
    if (!pResults) return 0;
    AIInstance* pInstance = AIInstance::GetRunningInstance();
    SetHandleResult(pResults[0], AIStack::kHandleObject, pInstance ? pInstance->GetOwnerObject() : nullptr);
    return 1;
}

// Reads and writes share this binding: one argument reads the variable, two write it first. The
// result is read back after the write, so it shows what was really stored: setting a number
// variable to "7" answers the number 7.
int QelX_AIScriptAPI_AI_setget(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults)
{
    if (!pResults) return 0;
    // Set before the checks, so the returns below can report one result and have it be nil.
    pResults[0].SetNil();
    AIInstance* pInstance = AIInstance::GetRunningInstance();
    if (!pInstance || !pArguments || iCount < 1 || !pArguments[0].IsString() || !pArguments[0].pString) return 1;
    AIVariable* pVariable = pInstance->GetVariable(ConstString(pArguments[0].pString));
    if (!pVariable) return 1;
    // Exactly two arguments write; with any other count the variable is only read.
    if (iCount == 2) WriteVariable(*pVariable, pArguments[1]);
    ReadVariable(*pVariable, pResults[0]);
    return 1;
}

int QelX_AIScriptAPI_AI_callNativePluginFunction(int iCount, const QelX::AIVariable* pArguments,
                                                 QelX::AIVariable* pResults)
{
    static const int kSlots = 32;
    AIStack* pStack = CurrentStack();
    if (!pStack || !pArguments || iCount < 1) return 0;
    const float fIndex = pArguments[0].GetNumberValue();
    // The range is tested before the cast because converting a negative, too large or NaN float to
    // an unsigned integer is undefined. Such values select index 0, and fractions are cut, so 2.9
    // selects 2.
    const uint32 iIndex = fIndex > 0.0f && fIndex < 4294967296.0f ? (uint32)fIndex : 0;
    const Array<QelX::AIFunction*, 11>& aFunctions = pStack->GetNativePluginFunctions();
    if (iIndex >= aFunctions.GetCount()) return 0;
    const QelX::AIFunction* pFunction = aFunctions[iIndex];
    if (!pFunction || !pFunction->pCallback) return 0;

    // The function gets local arrays of fixed size, so it has room for 32 results even when the
    // caller passed no result array.
    QelX::AIVariable aIn[kSlots], aOut[kSlots];
    // The limit is one more than the slots because argument 0 is the function's index. With 40
    // arguments n is 33: 32 inputs are passed on and the last 7 are dropped.
    const int n = iCount > kSlots + 1 ? kSlots + 1 : iCount;
    for (int i = 1; i < n; i++)
    {
        const QelX::AIVariable& v = pArguments[i];
        switch (v.iType)
        {
        case QelX::AIVariable::kTypeNil:
        case QelX::AIVariable::kTypeNumber:
        case QelX::AIVariable::kTypeString:
        case QelX::AIVariable::kTypeBoolean:
        case QelX::AIVariable::kTypeHandle:
            aIn[i - 1] = v;
            break;
        // An unknown type leaves its slot as constructed, so the inputs after it keep their
        // positions.
        default:
            break;
        }
    }
    int iReported = pFunction->pCallback(n > 0 ? n - 1 : 0, aIn, aOut);
    // Tested only after the call, so the function still runs for its effects when nobody takes its
    // results.
    if (!pResults) return 0;
    // The result array holds 32 values, whatever the function claims.
    if (iReported > kSlots) iReported = kSlots;
    // Counts what is really handed over. A negative report skips the loop and gives 0.
    int iConverted = 0;
    for (; iConverted < iReported; iConverted++)
    {
        const QelX::AIVariable& v = aOut[iConverted];
        QelX::AIVariable& r = pResults[iConverted];
        if (v.iType == QelX::AIVariable::kTypeString)
        {
            // Text is copied to the pool because the function's own buffer need not outlive this
            // call or stay unchanged.
            const char* p = QelX::AIVariable::GetStringPoolBufferAndCopy(v.pString ? v.pString : "");
            r.SetStringValue(p ? p : "");
        }
        else if (v.iType == QelX::AIVariable::kTypeNil || v.iType == QelX::AIVariable::kTypeNumber ||
                 v.iType == QelX::AIVariable::kTypeBoolean || v.iType == QelX::AIVariable::kTypeHandle)
            r = v;
        else
            break;
    }
    // May be lower than the function reported, since conversion stops at the first unknown type:
    // with 3 reported and the second one unknown, the answer is 1.
    return iConverted;
}

} // extern "C"
