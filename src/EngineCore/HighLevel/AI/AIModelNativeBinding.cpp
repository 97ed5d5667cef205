//------------------------------------------------------------------------------
// Binding an AI model resource to the compiled class registered under its
// name: the create-instance procedure, the compiled procedures of its states
// and handlers, and the states, handlers and variables the file lacks.
//
// A model keeps its compiled procedures as the addresses of the member
// pointers inside the class's static tables, which live as long as the
// program; the running instance calls through them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/AI/NativeAIModelRegistry.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
void* ProcAddress(const QelX::AINativeProc& rProc)
{
    return const_cast<QelX::AINativeProc*>(&rProc);
}
} // namespace

bool AIModel::ResolveNativeDependencies()
{
    const NativeAIModelRegistry& oRegistry = NativeAIModelRegistry::GetStatic();
    uint32 iSlot = 0;
    for (; iSlot < oRegistry.GetCount(); iSlot++)
    {
        const char* pName = oRegistry.GetNameAt(iSlot);
        if (pName && GetName() == pName) break;
    }
    if (iSlot == oRegistry.GetCount()) return false;

    QelX::AICreateInstanceProc pCreate = oRegistry.GetCreateInstanceProcAt(iSlot);
    SetCreateInstanceProcedure(reinterpret_cast<void*>(pCreate));
    if (!pCreate) return false;

    if (QelX::AIGetStateMapProc pGetStates = oRegistry.GetStateMapProcAt(iSlot))
    {
        for (const QelX::StateMapEntry* p = pGetStates(); p && p->pName && p->pName[0]; p++)
        {
            if (!p->pOnEnter || !p->pOnLoop || !p->pOnLeave) break;
            const String sName(p->pName);
            AIState* pState = oStates.Get(sName);
            if (!pState && oStates.Add(sName, AIState())) pState = oStates.Get(sName);
            if (!pState) continue;
            pState->pOnEnterNative = ProcAddress(p->pOnEnter);
            pState->pOnLoopNative = ProcAddress(p->pOnLoop);
            pState->pOnLeaveNative = ProcAddress(p->pOnLeave);
        }
    }

    if (QelX::AIGetHandlerMapProc pGetHandlers = oRegistry.GetHandlerMapProcAt(iSlot))
    {
        for (const QelX::HandlerMapEntry* p = pGetHandlers(); p && p->pName && p->pName[0] && p->pProc; p++)
        {
            const String sName(p->pName);
            AIHandler* pHandler = AddHandler(sName);
            if (!pHandler) continue;
            pHandler->pNative = ProcAddress(p->pProc);
            pHandler->SetAsCustom(IsValidCustomHandlerName(sName));
        }
    }

    if (QelX::AIGetVariableMapProc pGetVariables = oRegistry.GetVariableMapProcAt(iSlot))
    {
        for (const QelX::VariableMapEntry* p = pGetVariables(); p && p->iType && p->pName && p->pName[0]; p++)
        {
            const String sName(p->pName);
            AIVariableTemplate* pVariable = oVariables.Get(sName);
            if (!pVariable && oVariables.Add(sName, AIVariableTemplate())) pVariable = oVariables.Get(sName);
            if (!pVariable) continue;
            if (p->iType >= AIVariable::kTypeNumber && p->iType <= AIVariable::kTypeXML)
                pVariable->oInitValue.SetType(p->iType);
        }
    }
    return true;
}

} // namespace EngineCore
} // namespace Torvane
