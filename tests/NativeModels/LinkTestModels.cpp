// A compiled model with a state, handlers and variables, as the game writes
// them; nothing in the test program refers to this file.
#include "NativeModels/LinkTestModels.h"

// Fills the three tables of a small model and registers it. Each procedure leaves its own number,
// 1 to 5, in iLastHandled, so a caller that goes through a table can tell which one ran.
int LinkTestAI::iLastHandled = 0;

// The entry with an empty name marks the end of the table, so a new state goes before it.
const QelX::StateMapEntry LinkTestAI::kStateMap[] = {
    {"Idle", QELX_NATIVE_PROC(LinkTestAI, onIdleEnter), QELX_NATIVE_PROC(LinkTestAI, onIdleLoop),
     QELX_NATIVE_PROC(LinkTestAI, onIdleLeave)},
    {"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry LinkTestAI::kHandlerMap[] = {{"onInit", QELX_NATIVE_PROC(LinkTestAI, onInit)},
                                                         {"onShowShip", QELX_NATIVE_PROC(LinkTestAI, onShowShip)},
                                                         {"", nullptr}};
const QelX::VariableMapEntry LinkTestAI::kVariableMap[] = {{"nSpeed", 1}, {"sTitle", 2}, {"", 0}};

int LinkTestAI::onIdleEnter(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    iLastHandled = 1;
    return 0;
}
int LinkTestAI::onIdleLoop(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    iLastHandled = 2;
    return 0;
}
int LinkTestAI::onIdleLeave(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    iLastHandled = 3;
    return 0;
}
int LinkTestAI::onInit(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    iLastHandled = 4;
    return 0;
}
int LinkTestAI::onShowShip(int n, const QelX::AIVariable* pArguments, QelX::AIVariable* pResults)
{
    iLastHandled = 5;
    // Called with n = 1 and an argument of 2.5, this puts 2.5 in the first result and returns 1;
    // with n = 0 neither pointer is read.
    if (n > 0 && pResults) pResults[0] = pArguments[0];
    return n > 0 ? 1 : 0;
}

QELX_REGISTER_NATIVE_AI_MODEL(LinkTestAI);
