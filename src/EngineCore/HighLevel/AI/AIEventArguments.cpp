//------------------------------------------------------------------------------
// Event arguments of the script senders, queued or immediate.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIEventArguments.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{

// What one script argument stands for.
enum class Kind : uint8
{
    // Takes no place in the event: Push stages nothing for it and Convert uses no slot.
    Dropped,
    // Unlike Dropped, this keeps its position, as an object value with a null pointer.
    NoObject,
    Object,
    Boolean,
    Number,
    String,
};

// A rule whose message is null leaves the argument out silently.
void Complain(const char* pText, const AIEventArguments::Rules& oRules)
{
    if (!pText) return;
    if (oRules.bErrors)
        Log::Error(Log::kCategoryScripting, pText);
    else
        Log::Warning(Log::kCategoryScripting, pText);
}

// Shared by Push and Convert so that both treat a script value alike. pObject is set for
// Kind::Object and null for every other result.
Kind Classify(const QelX::AIVariable& v, const AIEventArguments::Rules& oRules, Object*& pObject)
{
    pObject = nullptr;
    switch (v.iType)
    {
    case QelX::AIVariable::kTypeNil:
        return Kind::NoObject;
    case QelX::AIVariable::kTypeBoolean:
        return Kind::Boolean;
    case QelX::AIVariable::kTypeNumber:
        return Kind::Number;
    case QelX::AIVariable::kTypeString:
        return Kind::String;
    case QelX::AIVariable::kTypeHandle:
    {
        const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
        const AIStack* pStack = pGame ? pGame->GetAIStack() : nullptr;
        // Without a current game or AI stack a default Handle stands in, so the tests below need
        // no separate branch.
        const AIStack::Handle oHandle = pStack ? pStack->GetTemporaryHandle(v.iHandle) : AIStack::Handle();
        if (oHandle.pPointer && oHandle.iKind == AIStack::kHandleObject)
        {
            pObject = static_cast<Object*>(oHandle.pPointer);
            return Kind::Object;
        }
        // Reached by a handle with no pointer or of another kind. Only the first can pass as no
        // object, and only if the sender's rules say so; a live handle of another kind is reported
        // and left out.
        if (!oHandle.pPointer && oRules.bUnresolvedAsNoObject) return Kind::NoObject;
        Complain(oRules.pWrongHandleMessage, oRules);
        return Kind::Dropped;
    }
    default:
        Complain(oRules.pUnsupportedMessage, oRules);
        return Kind::Dropped;
    }
}

} // namespace

// Sets no limit of its own. The result can be below iCount, because dropped arguments and those
// the manager refuses are not counted.
uint32 AIEventArguments::Push(MessageManager& oMessages, const QelX::AIVariable* pArguments, uint32 iCount,
                              const Rules& oRules)
{
    uint32 iPushed = 0;
    for (uint32 i = 0; pArguments && i < iCount; i++)
    {
        const QelX::AIVariable& v = pArguments[i];
        Object* pObject;
        bool bPushed = false;
        switch (Classify(v, oRules, pObject))
        {
        case Kind::Dropped:
            continue;
        case Kind::NoObject:
            // The cast selects the object overload; a bare nullptr would not say which pointer
            // type is meant.
            bPushed = oMessages.PushMessageArgument((const Object*)nullptr);
            break;
        case Kind::Object:
            bPushed = oMessages.PushMessageArgument((const Object*)pObject);
            break;
        case Kind::Boolean:
            bPushed = oMessages.PushMessageArgument(v.bBoolean != 0);
            break;
        case Kind::Number:
            bPushed = oMessages.PushMessageArgument(v.fNumber);
            break;
        case Kind::String:
            // A string value with a null pointer is sent as an empty string, so the argument keeps
            // its place.
            bPushed = oMessages.PushMessageArgument(v.pString ? v.pString : "");
            break;
        }
        if (bPushed) iPushed++;
    }
    return iPushed;
}

uint8 AIEventArguments::Convert(const QelX::AIVariable* pArguments, uint32 iArgumentCount, const Rules& oRules)
{
    Clear();
    for (uint32 i = 0; pArguments && i < iArgumentCount; i++)
    {
        const QelX::AIVariable& v = pArguments[i];
        Object* pObject;
        const Kind eKind = Classify(v, oRules, pObject);
        // Tested before the limit, so a left-out argument uses no slot: of 70 arguments with 6
        // dropped, the other 64 fit and nothing is logged.
        if (eKind == Kind::Dropped) continue;
        if (iCount >= kMaxImmediateCount)
        {
            Log::WarningF(Log::kCategoryScripting, "%s : more than %u event arguments, the rest are left out",
                          oRules.pSenderName ? oRules.pSenderName : "sendEventImmediate",
                          (unsigned)kMaxImmediateCount);
            // Leaving the loop here keeps the warning to one per conversion, however many
            // arguments remain.
            break;
        }
        // iCount is both the number of values and the next free slot; Clear relies on the used
        // slots being the first iCount.
        AIVariable& o = aValues[iCount++];
        switch (eKind)
        {
        // Already skipped above; listed so that the switch covers each Kind.
        case Kind::Dropped:
            break;
        case Kind::NoObject:
            o.SetObjectValue((const Object*)nullptr);
            break;
        case Kind::Object:
            o.SetObjectValue(pObject);
            break;
        case Kind::Boolean:
            o.SetBooleanValue(v.bBoolean != 0);
            break;
        case Kind::Number:
            o.SetNumberValue(v.fNumber);
            break;
        case Kind::String:
            o.SetStringValue(String(v.pString ? v.pString : ""));
            break;
        }
    }
    return iCount;
}

// One counter for all instances and senders, since nested calls share the same thread's stack.
uint32 AIEventArguments::iImmediateDepth = 0;

bool AIEventArguments::CallHandler(AIInstance* pInstance, const ConstString& oHandler, const char* pSenderName) const
{
    if (!pInstance) return false;
    // Tested before counting this call: with 63 under way one more runs, with 64 it is refused.
    if (iImmediateDepth >= kMaxImmediateDepth)
    {
        Log::ErrorF(Log::kCategoryScripting, "%s : immediate events nested more than %u deep, '%s' not called",
                    pSenderName ? pSenderName : "sendEventImmediate", (unsigned)kMaxImmediateDepth,
                    oHandler.GetBuffer());
        return false;
    }
    iImmediateDepth++;
    // The handler may remove its own instance, so pInstance is not read after this call.
    const bool bRan = pInstance->CallHandler(oHandler, iCount, aValues);
    // Must be reached on every path after the increment; a return between the two would leave the
    // depth raised for good.
    iImmediateDepth--;
    return bRan;
}

void AIEventArguments::Clear()
{
    // Slots from iCount on were never filled or are nil again, so only the used ones are reset.
    for (uint32 i = 0; i < iCount; i++) aValues[i].SetType(AIVariable::kTypeNil);
    iCount = 0;
}

} // namespace EngineCore
} // namespace Torvane
