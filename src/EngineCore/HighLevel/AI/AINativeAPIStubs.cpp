//------------------------------------------------------------------------------
// The bindings that have no code yet: each answers no result and touches
// nothing, so its caller's results stay nil. Each is a function of its own,
// so that every slot holds a callback of its own.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#define QEL_API_STUB_Stub(name)                                                                              \
    int name(int, const QelX::AIVariable*, QelX::AIVariable*) { return 0; }
#define QEL_API_STUB_Body(name)

extern "C" {
#define QEL_API_FUNCTION(package, function, slot, id, body)                                                 \
    QEL_API_STUB_##body(QelX_AIScriptAPI_##package##_##function)
#define QEL_API_UNSLOTTED(package, function, id, body)                                                      \
    QEL_API_STUB_##body(QelX_AIScriptAPI_##package##_##function)
#define QEL_API_NATIVE_ONLY(package, function, slot, id, body)                                              \
    QEL_API_STUB_##body(QelX_AIStack_Callback_##package##_##function)
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, body)                                          \
    QEL_API_STUB_##body(QelX_AIStack_Callback_##package##_##function)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
}
