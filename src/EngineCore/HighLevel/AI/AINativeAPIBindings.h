//------------------------------------------------------------------------------
// Every binding the native API table lists, exported under its own name:
// QelX_AIScriptAPI_<package>_<function> for script functions and
// QelX_AIStack_Callback_<package>_<function> for the callbacks meant for
// native code. Their definitions live with their packages' code; those the
// table still marks Stub or StubEmpty are defined in AINativeAPIStubs.cpp.
//
// The native-only callbacks exchange memory addresses, never in a handle:
// an address travels only in a value of the native-pointer kind, which no
// script operation makes, so a script value can never be taken for one.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

namespace QelX
{

// The type byte of a value carrying a memory address between native code and
// the native-only callbacks.
static const Torvane::EngineCore::uint8 kAIVariableTypeNativePointer = 0x81;

inline void SetNativePointerValue(AIVariable& v, void* p)
{
    v.SetType(kAIVariableTypeNativePointer);
    v.pString = static_cast<const char*>(p);
}

// The address, or null for a value of any other kind (a handle included).
inline void* GetNativePointerValue(const AIVariable& v)
{
    return v.iType == kAIVariableTypeNativePointer ? const_cast<char*>(v.pString) : nullptr;
}

} // namespace QelX

extern "C" {
#define QEL_API_BINDING_DECLARATION(name) int name(int, const QelX::AIVariable*, QelX::AIVariable*);
#define QEL_API_FUNCTION(package, function, ...)                                                            \
    QEL_API_BINDING_DECLARATION(QelX_AIScriptAPI_##package##_##function)
#define QEL_API_UNSLOTTED(package, function, ...)                                                           \
    QEL_API_BINDING_DECLARATION(QelX_AIScriptAPI_##package##_##function)
#define QEL_API_EXPORTED(package, function, ...)                                                            \
    QEL_API_BINDING_DECLARATION(QelX_AIScriptAPI_##package##_##function)
#define QEL_API_NATIVE_ONLY(package, function, ...)                                                         \
    QEL_API_BINDING_DECLARATION(QelX_AIStack_Callback_##package##_##function)
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, ...)                                               \
    QEL_API_BINDING_DECLARATION(QelX_AIStack_Callback_##package##_##function)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
#undef QEL_API_BINDING_DECLARATION
}
