// The compiled test model of support/ScriptCalls.h, registered once in the
// test program itself (a static library would let the linker drop it).
#include "support/ScriptCalls.h"

namespace QelTest
{
const QelX::StateMapEntry ScriptCallsAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry ScriptCallsAI::kHandlerMap[] = {{"onRun", QELX_NATIVE_PROC(ScriptCallsAI, OnRun)},
                                                            {"", nullptr}};
const QelX::VariableMapEntry ScriptCallsAI::kVariableMap[] = {{"", 0}};
} // namespace QelTest

using QelTest::ScriptCallsAI;
QELX_REGISTER_NATIVE_AI_MODEL(ScriptCallsAI);
