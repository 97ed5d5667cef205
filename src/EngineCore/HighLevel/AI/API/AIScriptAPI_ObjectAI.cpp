//------------------------------------------------------------------------------
// The object package, AI models and events: the models an object runs,
// their states, handlers and variables, adding and removing a model, and
// events to a model of an object: queued for this frame, queued with a
// delay, or delivered at once.
//
// Models are found by their short name (the part after the last "/"), except
// by removeAIModel, which takes the whole resource name.
//
// Index:
//   lookups        Controller, Instance
//   models         getAIModelCount ... removeAIModel
//   variables      getAIVariable, setAIVariable
//   events         sendEvent, postEvent, sendEventImmediate
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIEventArguments.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

#define QEL_OBJECT_BINDING(function)                                                                         \
    extern "C" int QelX_AIScriptAPI_object_##function(int iArgumentCount, const QelX::AIVariable* pIn,       \
                                                      QelX::AIVariable* pOut)

namespace
{

//------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------
// The AI of an object handle: null for a handle that does not resolve and
// for an object without an AI controller.
AIController* Controller(const QelX::AIVariable& v)
{
    const Object* p = ResolveObject(v);
    return p && p->HasFlags(Object::kFlagHasAIController) ? p->GetAIController() : nullptr;
}

// The object's instance of the model of that short name, or null.
AIInstance* Instance(const QelX::AIVariable& oObject, const QelX::AIVariable& oModel)
{
    const AIController* p = Controller(oObject);
    const char* pName = ReadString(oModel);
    return p ? p->GetAIInstance(ConstString(pName ? pName : "")) : nullptr;
}

// The instance's variable of that name, or null.
AIVariable* Variable(const QelX::AIVariable* pIn)
{
    AIInstance* p = Instance(pIn[0], pIn[1]);
    const char* pName = ReadString(pIn[2]);
    return p ? p->GetVariable(ConstString(pName ? pName : "")) : nullptr;
}

} // namespace

//------------------------------------------------------------------------------
// Models
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getAIModelCount)
{
    (void)iArgumentCount;
    const AIController* p = Controller(pIn[0]);
    return WriteNumber(pOut[0], p ? (float)p->GetAIInstanceCount() : 0.0f);
}

QEL_OBJECT_BINDING(getAIModelNameAt)
{
    (void)iArgumentCount;
    const AIController* p = Controller(pIn[0]);
    const uint32 i = ReadIndex(pIn[1]);
    const AIInstance* pInstance = p && i < p->GetAIInstanceCount() ? p->GetAIInstanceAt(i) : nullptr;
    const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
    return WriteString(pOut[0], pModel ? pModel->GetName().GetBuffer() : "");
}

QEL_OBJECT_BINDING(hasAIModel)
{
    (void)iArgumentCount;
    return WriteBoolean(pOut[0], Instance(pIn[0], pIn[1]) != nullptr);
}

QEL_OBJECT_BINDING(getAIState)
{
    (void)iArgumentCount;
    const AIInstance* p = Instance(pIn[0], pIn[1]);
    AIModel* pModel = p ? p->GetModel() : nullptr;
    const int32 iState = p ? p->GetCurrentState() : -1;
    if (!pModel || iState < 0 || (uint32)iState >= pModel->GetStates().GetCount())
        return WriteString(pOut[0], "");
    return WriteString(pOut[0], pModel->GetStates().GetKeyAt((uint32)iState).GetBuffer());
}

QEL_OBJECT_BINDING(hasAIEventHandler)
{
    (void)iArgumentCount;
    const AIInstance* p = Instance(pIn[0], pIn[1]);
    AIModel* pModel = p ? p->GetModel() : nullptr;
    return WriteBoolean(pOut[0], pModel && pModel->GetHandler(String(ReadString(pIn[2]))) != nullptr);
}

// An instance of a model the object runs already is not added again; the
// answer is true both times.
QEL_OBJECT_BINDING(addAIModel)
{
    (void)iArgumentCount;
    Object* p = ResolveObject(pIn[0]);
    if (!p) return WriteBoolean(pOut[0], false);
    if (!p->HasFlags(Object::kFlagHasAIController) && !p->CreateAIController())
        return WriteBoolean(pOut[0], false);
    Resource* pModel =
        GetResourceOfType(Resource::kTypeAIModel, AIScriptAPIBuildFullResourceName(String(ReadString(pIn[1]))));
    if (!pModel) return WriteBoolean(pOut[0], false);
    p->GetAIController()->AddAIInstance(static_cast<AIModel*>(pModel));
    pModel->Release();
    return WriteBoolean(pOut[0], true);
}

// The first instance whose model has that whole resource name goes, unless
// one of its calls is running: a model can take neither itself nor a model
// that called it, directly or through immediate events, from under its
// running code.
QEL_OBJECT_BINDING(removeAIModel)
{
    (void)iArgumentCount;
    (void)pOut;
    AIController* p = Controller(pIn[0]);
    if (!p) return 0;
    const char* pName = ReadString(pIn[1]);
    const String sName(pName ? pName : "");
    for (uint32 i = 0; i < p->GetAIInstanceCount(); i++)
    {
        const AIInstance* pInstance = p->GetAIInstanceAt(i);
        const AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
        if (!pModel || pModel->GetName() != sName) continue;
        if (!AIInstance::IsOnRunningStack(pInstance)) p->RemoveAIInstanceAt(i);
        break;
    }
    return 0;
}

//------------------------------------------------------------------------------
// Variables
//------------------------------------------------------------------------------
QEL_OBJECT_BINDING(getAIVariable)
{
    (void)iArgumentCount;
    const AIVariable* v = Variable(pIn);
    if (!v) return WriteNil(pOut[0]);
    switch (v->GetType())
    {
    case AIVariable::kTypeNumber:
        return WriteNumber(pOut[0], v->GetNumberValue());
    case AIVariable::kTypeString:
        return WriteString(pOut[0], v->GetStringValue());
    case AIVariable::kTypeBoolean:
        return WriteBoolean(pOut[0], v->GetBooleanValue());
    // Containers come back as unowned handles onto the variable's own: what
    // is changed through them is changed in the variable.
    case AIVariable::kTypeTable:
        if (AIVariableArray* p = v->GetTableValue()) return WriteHandle(pOut[0], AIStack::kHandleTable, p);
        break;
    case AIVariable::kTypeObject:
        if (Object* p = v->GetObjectValue()) return WriteHandle(pOut[0], AIStack::kHandleObject, p);
        break;
    case AIVariable::kTypeHashTable:
        if (AIVariableHashTable* p = v->GetHashTableValue())
            return WriteHandle(pOut[0], AIStack::kHandleHashTable, p);
        break;
    case AIVariable::kTypeXML:
        if (XMLObject* p = v->GetXMLObjectValue()) return WriteHandle(pOut[0], AIStack::kHandleXMLObject, p);
        break;
    default:
        break;
    }
    return WriteNil(pOut[0]);
}

namespace
{
// Stores the value when it fits the variable's type; false, the variable
// unchanged, otherwise.
bool StoreValue(AIVariable& v, const QelX::AIVariable& oValue)
{
    switch (v.GetType())
    {
    case AIVariable::kTypeNumber:
        if (!oValue.CanConvertToNumber()) return false;
        v.SetNumberValue(ReadNumber(oValue));
        return true;
    case AIVariable::kTypeString:
    {
        if (!oValue.IsString() && !oValue.IsNumber()) return false;
        const char* p = ReadString(oValue);
        if (!p) p = "";
        v.SetStringValue(p, (uint32)strlen(p) + 1);
        return true;
    }
    case AIVariable::kTypeBoolean:
        if (!oValue.IsBoolean()) return false;
        v.SetBooleanValue(oValue.bBoolean != 0);
        return true;
    case AIVariable::kTypeTable:
        if (const AIVariableArray* p =
                static_cast<AIVariableArray*>(ResolveHandle(oValue, AIStack::kHandleTable)))
        {
            v.SetTableValue(*p);
            return true;
        }
        return false;
    case AIVariable::kTypeObject:
        if (oValue.IsNil())
        {
            v.SetObjectValue(nullptr);
            return true;
        }
        if (const Object* p = ResolveObject(oValue))
        {
            v.SetObjectValue(p);
            return true;
        }
        return false;
    case AIVariable::kTypeHashTable:
        if (const AIVariableHashTable* p =
                static_cast<AIVariableHashTable*>(ResolveHandle(oValue, AIStack::kHandleHashTable)))
        {
            v.SetHashTableValue(*p);
            return true;
        }
        return false;
    case AIVariable::kTypeXML:
        if (const XMLObject* p = static_cast<XMLObject*>(ResolveHandle(oValue, AIStack::kHandleXMLObject)))
        {
            v.SetXMLObjectValue(*p);
            return true;
        }
        return false;
    default:
        return false;
    }
}
} // namespace

QEL_OBJECT_BINDING(setAIVariable)
{
    (void)iArgumentCount;
    AIVariable* v = Variable(pIn);
    return WriteBoolean(pOut[0], v && StoreValue(*v, pIn[3]));
}

//------------------------------------------------------------------------------
// Events: the three senders differ in the messages they log (as errors) about
// the arguments they leave out. A handle that does not resolve stands for no
// object.
//------------------------------------------------------------------------------
namespace
{

const AIEventArguments::Rules kSendEventRules = {
    "object.sendEvent ( ) : Unsupported handle argument type : only use object handles",
    "object.sendEvent ( ) : Unsupported argument : please contact support (because it should be)", true, true,
    "object.sendEvent"};
const AIEventArguments::Rules kPostEventRules = {
    "Unsupported handle argument type : only use object handles",
    "Unsupported argument : please contact support (because it should be)", true, true, "object.postEvent"};
const AIEventArguments::Rules kImmediateEventRules = {
    "object.sendEventImmediate ( ) : Unsupported handle argument type : only use object handles",
    "object.sendEventImmediate ( ) : Unsupported argument : please contact support (because it should be)",
    true, true, "object.sendEventImmediate"};

// Stages the handler name (input iModel + 1) and the event arguments after
// it, then queues the message; nothing for a handle that does not resolve.
int QueueEvent(int iArgumentCount, const QelX::AIVariable* pIn, int iModel, bool bPosted)
{
    Object* pTarget = ResolveObject(pIn[0]);
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* pManager = pGame ? pGame->GetMessageManager() : nullptr;
    if (!pTarget || !pManager) return 0;
    pManager->PushMessageArgument(ReadString(pIn[iModel + 1]));
    const int iFirst = iModel + 2;
    if (iArgumentCount > iFirst)
        AIEventArguments::Push(*pManager, pIn + iFirst, (uint32)(iArgumentCount - iFirst),
                               bPosted ? kPostEventRules : kSendEventRules);
    const char* pModel = ReadString(pIn[iModel]);
    if (bPosted)
        pManager->PostAIMessage(pTarget, pModel, MessageManager::kAIMessageTypeObjectEvent,
                                ReadNumber(pIn[1]));
    else
        pManager->SendAIMessage(pTarget, pModel, MessageManager::kAIMessageTypeObjectEvent);
    return 0;
}

} // namespace

QEL_OBJECT_BINDING(sendEvent)
{
    (void)pOut;
    return QueueEvent(iArgumentCount, pIn, 1, false);
}

QEL_OBJECT_BINDING(postEvent)
{
    (void)pOut;
    return QueueEvent(iArgumentCount, pIn, 2, true);
}

// The handler runs before the binding returns, whether the object is active
// and the instance enabled or not.
QEL_OBJECT_BINDING(sendEventImmediate)
{
    (void)pOut;
    if (!ResolveObject(pIn[0])) return 0;
    // The values live in this call's frame: the handler may send an
    // immediate event in turn.
    AIEventArguments oArguments;
    oArguments.Convert(pIn + 3, iArgumentCount > 3 ? (uint32)(iArgumentCount - 3) : 0, kImmediateEventRules);
    const char* pHandler = ReadString(pIn[2]);
    oArguments.CallHandler(Instance(pIn[0], pIn[1]), ConstString(pHandler ? pHandler : ""),
                           kImmediateEventRules.pSenderName);
    return 0;
}
