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

namespace QelX
{

class AIModel
{
public:
    AIModel() {}
    // The engine deletes what a create-instance procedure made.
    virtual ~AIModel() {}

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
