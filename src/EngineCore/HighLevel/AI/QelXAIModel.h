//------------------------------------------------------------------------------
// The base of compiled AI model classes and what a compiled class tells the
// engine about itself: its states, handlers and variables as static tables,
// and the four procedures and the name it registers at start-up.
//
// A compiled class Name provides static tables kStateMap, kHandlerMap and
// kVariableMap, each ended by a row with an empty name, and writes
// QELX_REGISTER_NATIVE_AI_MODEL(Name) once in its source file. The tables are
// never written; the engine binds them to the AI model resource of the same
// name when that resource loads.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIVariable.h"

#include <new>

//------------------------------------------------------------------------------
// The ai bindings: the services of the running AI instance that compiled
// models reach through their base class, not through the native API table.
// The script-binding signature: argument count, arguments, results.
//------------------------------------------------------------------------------
namespace QelX
{
struct AIVariable;
}
extern "C" {
int QelX_AIScriptAPI_AI_postEvent(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_sendEvent(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_postStateChange(int iCount, const QelX::AIVariable* pArguments,
                                        QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_sendStateChange(int iCount, const QelX::AIVariable* pArguments,
                                        QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_getLinkedUser(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_getLinkedObject(int iCount, const QelX::AIVariable* pArguments,
                                        QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_setget(int iCount, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults);
int QelX_AIScriptAPI_AI_callNativePluginFunction(int iCount, const QelX::AIVariable* pArguments,
                                                 QelX::AIVariable* pResults);
}

namespace QelX
{

class AIModel
{
public:
    AIModel() {}
    // The engine deletes what a create-instance procedure made.
    virtual ~AIModel() {}

    //--------------------------------------------------------------------------
    // The ai services: they act on the running instance (whose handler or
    // state body executes), never on this object, which holds no state.
    //--------------------------------------------------------------------------
    // An event to this model on its owner after the delay: the handler name,
    // then up to 16 values.
    template <typename... Values>
    void postEvent(const AIVariable& oDelay, const AIVariable& oHandler, const Values&... aValues) const
    {
        static_assert(sizeof...(Values) <= 16, "at most 16 event values");
        const AIVariable a[] = {oDelay, oHandler, AIVariable(aValues)...};
        QelX_AIScriptAPI_AI_postEvent((int)(sizeof(a) / sizeof(a[0])), a, nullptr);
    }
    // The same, delivered in this frame's flush.
    template <typename... Values>
    void sendEvent(const AIVariable& oHandler, const Values&... aValues) const
    {
        static_assert(sizeof...(Values) <= 16, "at most 16 event values");
        const AIVariable a[] = {oHandler, AIVariable(aValues)...};
        QelX_AIScriptAPI_AI_sendEvent((int)(sizeof(a) / sizeof(a[0])), a, nullptr);
    }
    void postStateChange(const AIVariable& oDelay, const AIVariable& oState)
    {
        const AIVariable a[] = {oDelay, oState};
        QelX_AIScriptAPI_AI_postStateChange(2, a, nullptr);
    }
    void sendStateChange(const AIVariable& oState)
    {
        const AIVariable a[] = {oState};
        QelX_AIScriptAPI_AI_sendStateChange(1, a, nullptr);
    }
    // A handle to the user or object the running instance belongs to; nil
    // for the other kind of owner.
    AIVariable getUser() const
    {
        AIVariable r;
        QelX_AIScriptAPI_AI_getLinkedUser(0, nullptr, &r);
        return r;
    }
    AIVariable getObject() const
    {
        AIVariable r;
        QelX_AIScriptAPI_AI_getLinkedObject(0, nullptr, &r);
        return r;
    }
    // Writes the running instance's variable when the value fits its type;
    // answers the variable's value after the write.
    AIVariable __setVariable(const AIVariable& oName, const AIVariable& oValue) const
    {
        const AIVariable a[] = {oName, oValue};
        AIVariable r;
        QelX_AIScriptAPI_AI_setget(2, a, &r);
        return r;
    }
    AIVariable __getVariable(const AIVariable& oName) const
    {
        const AIVariable a[] = {oName};
        AIVariable r;
        QelX_AIScriptAPI_AI_setget(1, a, &r);
        return r;
    }

private:
    AIModel(const AIModel&) = delete;
    AIModel& operator=(const AIModel&) = delete;
};

// A member of a compiled class with the script-binding signature: argument
// count, inputs, outputs; answers the number of outputs written. Members of a
// derived class enter the tables through QELX_NATIVE_PROC.
typedef int (AIModel::*AINativeProc)(int iArgumentCount, const AIVariable* pArguments, AIVariable* pResults);

#define QELX_NATIVE_PROC(Class, Member) static_cast<QelX::AINativeProc>(&Class::Member)

struct StateMapEntry
{
    const char* pName;
    AINativeProc pOnEnter;
    AINativeProc pOnLoop;
    AINativeProc pOnLeave;
};

struct HandlerMapEntry
{
    const char* pName;
    AINativeProc pProc;
};

struct VariableMapEntry
{
    const char* pName;
    // The engine value's type code: 1 number, 2 string, 3 boolean, 4 table,
    // 5 object, 6 hash table, 7 XML.
    Torvane::EngineCore::uint8 iType;
};

typedef AIModel* (*AICreateInstanceProc)();
typedef const StateMapEntry* (*AIGetStateMapProc)();
typedef const HandlerMapEntry* (*AIGetHandlerMapProc)();
typedef const VariableMapEntry* (*AIGetVariableMapProc)();

} // namespace QelX

//------------------------------------------------------------------------------
// The registry of statically linked native AI models, exported under these
// names. It is filled during static initialisation, possibly before any other
// static object of the engine exists, so it holds plain arrays that need no
// constructor to run. Indices out of range answer null.
//------------------------------------------------------------------------------
extern "C" {
// 1 when stored in the next slot; 0 once 1,024 models are registered.
Torvane::EngineCore::uint32 RegisterStaticallyLinkedNativeAIModel(QelX::AICreateInstanceProc pCreateInstance,
                                                                   QelX::AIGetStateMapProc pGetStateMap,
                                                                   QelX::AIGetHandlerMapProc pGetHandlerMap,
                                                                   QelX::AIGetVariableMapProc pGetVariableMap,
                                                                   const char* pName);
Torvane::EngineCore::uint32 GetStaticallyLinkedNativeAIModelCount();
QelX::AICreateInstanceProc GetStaticallyLinkedNativeAIModelCreateInstanceProcAt(Torvane::EngineCore::uint32 iIndex);
QelX::AIGetStateMapProc GetStaticallyLinkedNativeAIModelGetStateMapProcAt(Torvane::EngineCore::uint32 iIndex);
QelX::AIGetHandlerMapProc GetStaticallyLinkedNativeAIModelGetHandlerMapProcAt(Torvane::EngineCore::uint32 iIndex);
QelX::AIGetVariableMapProc GetStaticallyLinkedNativeAIModelGetVariableMapProcAt(Torvane::EngineCore::uint32 iIndex);
const char* GetStaticallyLinkedNativeAIModelNameAt(Torvane::EngineCore::uint32 iIndex);
}

// The four procedures named after the class and the static object whose
// construction registers them. The object file holding this must be linked
// whole (object files or a whole archive): nothing else refers to it.
#define QELX_REGISTER_NATIVE_AI_MODEL(Name)                                                                  \
    QelX::AIModel* Name##__CreateInstance() { return new (std::nothrow) Name(); }                            \
    const QelX::StateMapEntry* Name##__GetStateMap() { return Name::kStateMap; }                             \
    const QelX::HandlerMapEntry* Name##__GetHandlerMap() { return Name::kHandlerMap; }                       \
    const QelX::VariableMapEntry* Name##__GetVariableMap() { return Name::kVariableMap; }                    \
    struct Name##__AutoRegisterClass                                                                         \
    {                                                                                                        \
        Name##__AutoRegisterClass()                                                                          \
        {                                                                                                    \
            RegisterStaticallyLinkedNativeAIModel(&Name##__CreateInstance, &Name##__GetStateMap,             \
                                                  &Name##__GetHandlerMap, &Name##__GetVariableMap, #Name);   \
        }                                                                                                    \
    };                                                                                                       \
    static Name##__AutoRegisterClass o##Name##__AutoRegisterClass
