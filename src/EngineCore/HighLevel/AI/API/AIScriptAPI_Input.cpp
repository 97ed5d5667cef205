//------------------------------------------------------------------------------
// The input package: optional features of the kernel's one input device
// (virtual mouse, multi-touch, joypad sensors and vibration) and an input
// forwarding on the default user's HUD tree.
//
// The device is shared by all users: the user argument only has to name a
// local user. Joypad and button numbers keep their low 8 bits.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/API/AIScriptAPIFrame.h"

#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"

using namespace Torvane::EngineCore;
using namespace Torvane::EngineCore::ScriptBinding;

#define QEL_INPUT_BINDING(function)                                                                         \
    extern "C" int QelX_AIScriptAPI_input_##function([[maybe_unused]] int iArgumentCount,                  \
                                                      [[maybe_unused]] const QelX::AIVariable* pIn,         \
                                                      [[maybe_unused]] QelX::AIVariable* pOut)

namespace
{

// The input device when the argument names a local user; null otherwise.
INPDevice* DeviceFor(const QelX::AIVariable& oUser)
{
    const GamePlayer* pUser = static_cast<GamePlayer*>(ResolveHandle(oUser, AIStack::kHandleUser));
    if (!pUser || !pUser->IsLocal()) return nullptr;
    return Kernel::GetInstance()->GetINPDevice();
}

uint8 ReadByte(const QelX::AIVariable& v)
{
    return (uint8)(ReadIndex(v) & 0xFF);
}

} // namespace

QEL_INPUT_BINDING(enableVirtualMouse)
{
    INPDevice* pDevice = DeviceFor(pIn[0]);
    if (!pDevice) return WriteBoolean(pOut[0], false);
    if (ReadBoolean(pIn[1]))
        pDevice->EnableVirtualMouseHandling();
    else
        pDevice->DisableVirtualMouseHandling();
    return WriteBoolean(pOut[0], true);
}

QEL_INPUT_BINDING(setVirtualMousePosition)
{
    if (INPDevice* pDevice = DeviceFor(pIn[0]))
        pDevice->SetVirtualMousePos(Vector2(ReadNumber(pIn[1]), ReadNumber(pIn[2])));
    return 0;
}

QEL_INPUT_BINDING(setVirtualMouseButtonDown)
{
    if (INPDevice* pDevice = DeviceFor(pIn[0]))
        pDevice->SetVirtualMouseButtonState(ReadByte(pIn[1]), ReadBoolean(pIn[2]));
    return 0;
}

QEL_INPUT_BINDING(enableMultiTouch)
{
    INPDevice* pDevice = DeviceFor(pIn[0]);
    if (!pDevice) return WriteBoolean(pOut[0], false);
    if (ReadBoolean(pIn[1]))
        pDevice->EnableMultiTouchHandling();
    else
        pDevice->DisableMultiTouchHandling();
    return WriteBoolean(pOut[0], true);
}

QEL_INPUT_BINDING(enableJoypadMotionSensors)
{
    if (INPDevice* pDevice = DeviceFor(pIn[0]))
        pDevice->EnableJoypadMotionSensors(ReadByte(pIn[1]), ReadBoolean(pIn[2]));
    return 0;
}

QEL_INPUT_BINDING(enableJoypadIRMotionSensors)
{
    if (INPDevice* pDevice = DeviceFor(pIn[0]))
        pDevice->EnableJoypadIRMotionSensors(ReadByte(pIn[1]), ReadBoolean(pIn[2]));
    return 0;
}

QEL_INPUT_BINDING(getJoypadType)
{
    const INPDevice* pDevice = DeviceFor(pIn[0]);
    return WriteNumber(pOut[0], pDevice ? (float)pDevice->GetJoypadType(ReadByte(pIn[1])) : 0.0f);
}

QEL_INPUT_BINDING(setJoypadVibrationsMagnitude)
{
    INPDevice* pDevice = DeviceFor(pIn[0]);
    if (!pDevice) return 0;
    float f = ReadNumber(pIn[2]);
    // NaN gives no vibration.
    f = f > 1.0f ? 1.0f : (f < -1.0f ? -1.0f : (f == f ? f : 0.0f));
    pDevice->SetForceFeedbackMagnitude(ReadByte(pIn[1]), f);
    return 0;
}

QEL_INPUT_BINDING(bindEvent)
{
    // The first argument is not read: the mapping goes to the default user.
    const Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    const GamePlayer* pUser = pGame ? pGame->GetDefaultPlayer() : nullptr;
    HUDTree* pTree = pUser ? pUser->GetHUDTree() : nullptr;
    if (!pTree) return 0;
    const uint32 iType = ReadIndex(pIn[1]);
    pTree->ForwardInputEvent((HUDTree::InputEventType)(iType & 0xFF), ReadIndex(pIn[2]), ReadIndex(pIn[3]),
                             String(ReadString(pIn[4])));
    return 0;
}
