//------------------------------------------------------------------------------
// The bindings that have no code yet. Each answers as a binding of its shape
// does when its handle does not resolve: its results all nil (none for the
// few that answer nothing when they fail), and it touches nothing else. Each
// is a function of its own, so that every slot holds a callback of its own.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"

#define QEL_API_STUB_Stub(name, results)                                                                    \
    int name(int, const QelX::AIVariable*, QelX::AIVariable* pResults)                                       \
    {                                                                                                        \
        static_assert((results) != QEL_API_ANY, "a binding of variable results fails with none");            \
        return Torvane::EngineCore::ScriptBinding::WriteNilResults(pResults, results);                       \
    }
#define QEL_API_STUB_StubEmpty(name, results)                                                               \
    int name(int, const QelX::AIVariable*, QelX::AIVariable*) { return 0; }
#define QEL_API_STUB_Body(name, results)

extern "C" {
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                           \
    QEL_API_STUB_##body(QelX_AIScriptAPI_##package##_##function, results)
#define QEL_API_UNSLOTTED(package, function, id, least, most, results, body)                                \
    QEL_API_STUB_##body(QelX_AIScriptAPI_##package##_##function, results)
#define QEL_API_EXPORTED(package, function, least, most, results, body)                                     \
    QEL_API_STUB_##body(QelX_AIScriptAPI_##package##_##function, results)
#define QEL_API_NATIVE_ONLY(package, function, slot, id, least, most, results, body)                        \
    QEL_API_STUB_##body(QelX_AIStack_Callback_##package##_##function, results)
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, least, most, results, body)                    \
    QEL_API_STUB_##body(QelX_AIStack_Callback_##package##_##function, results)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
}
