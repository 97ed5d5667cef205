//------------------------------------------------------------------------------
// The last step of the HUD tree's input frame: the frame's input, as the
// components saw it, goes to the user's AI models as events. The HUD
// consumes nothing: a click a button took still reaches the models.
//
// While no forwarding is registered every event goes to every model of the
// user that has an engine handler of its name. Once one is, only forwarded
// events go, each to the one model its forwarding names, on the user, its
// main object or its main camera.
//
// The events are queued on the current game's message manager; the game's
// flush, later in the same frame, runs the handlers. Only the device classes
// read this frame report.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cmath>

namespace Torvane
{
namespace EngineCore
{

namespace
{

// Whether the instance's model lets an engine event call that handler.
bool HandlesEngineEvent(const AIInstance* pInstance, const char* pHandler)
{
    // The null test comes first, so a caller that gets true may use the instance without testing
    // it again.
    return pInstance && pInstance->HasEnabledHandler(pHandler);
}

// Returns null while no game is current. Both update methods then return without sending, so that
// frame's events are dropped rather than kept for later.
MessageManager* CurrentMessages()
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    return pGame ? pGame->GetMessageManager() : nullptr;
}

// The snapshot holds the multi-touch part without saying whether it was read
// this frame; the device it was read from does.
bool TouchesRead()
{
    const INPDevice* pDevice = Kernel::GetInstance()->GetINPDevice();
    return pDevice && pDevice->IsMultiTouchHandled();
}

} // namespace

// Values past the end of the array are dropped silently, so n never exceeds the capacity and the
// loops that read a[0] to a[n-1] stay in bounds. Returning the object itself lets calls be
// chained, also on a temporary.
HUDTree::EventArguments& HUDTree::EventArguments::operator<<(float f)
{
    if (n < sizeof(a) / sizeof(a[0])) a[n++] = f;
    return *this;
}

// Adding the first forwarding also ends the automatic mode, because UpdateFromInput_Mapping takes
// that path only while the list is empty. Nothing here looks for duplicates: the same forwarding
// added twice sends its event twice.
void HUDTree::ForwardInputEvent(InputEventType eType, uint32 iCode, uint32 iTarget, const String& sAIModelName)
{
    InputEventMapping oMapping;
    // The type goes in the top 8 bits and the code in the low 24; type 2 with code 0x41 gives
    // 0x02000041. The mask keeps an oversized code from changing the type. UpdateFromInput_Mapping
    // unpacks with the same shift and mask, so the two must change together.
    oMapping.iEventCode = ((uint32)eType << 24) | (iCode & 0x00FFFFFFu);
    oMapping.iTarget = iTarget;
    oMapping.sAIModelName = sAIModelName;
    aInputEventMappings.Add(oMapping);
}

//------------------------------------------------------------------------------
// Arguments
//------------------------------------------------------------------------------
HUDTree::EventArguments HUDTree::PointerArguments(int32 iButton) const
{
    // The sign of iButton picks one of two layouts. From 0 up it is button, x, y, ray origin, ray
    // direction: nine values. Below 0 it is x, y, change in x, change in y, ray origin, ray
    // direction: ten values. Handlers receive these by position, so the order must not change.
    const InputState& s = oInput;
    EventArguments o;
    if (iButton >= 0) o << (float)iButton;
    o << s.vCursorPosition.x << s.vCursorPosition.y;
    if (iButton < 0)
        o << s.vCursorPosition.x - s.vPreviousCursorPosition.x << s.vCursorPosition.y - s.vPreviousCursorPosition.y;
    // The snapshot keeps the cursor ray as two end points, while handlers get an origin and a
    // direction; Ray3 does the conversion.
    Ray3 oRay;
    oRay.oOrigin = s.vCursorRayOrigin;
    oRay.oEnd = s.vCursorRayEnd;
    const Vector3 d = oRay.GetDirection();
    o << s.vCursorRayOrigin.x << s.vCursorRayOrigin.y << s.vCursorRayOrigin.z << d.x << d.y << d.z;
    return o;
}

// Gives fifteen values, three for each of five touches, so touch i starts at index 3 * i: touch 2
// fills 6, 7 and 8. A touch that is not down still takes its three places, with 0 first, which
// keeps the later ones at fixed positions.
HUDTree::EventArguments HUDTree::TouchArguments() const
{
    EventArguments o;
    for (uint32 i = 0; i < 5; i++)
    {
        const INPDevice::Touch& t = oInput.aTouches[i];
        o << (t.iDown ? 1.0f : 0.0f) << t.vPosition.x << t.vPosition.y;
    }
    return o;
}

//------------------------------------------------------------------------------
// Senders: to every model of the user that handles the event
//------------------------------------------------------------------------------
void HUDTree::SendToUserModels(MessageManager& oMessages, GamePlayer* pPlayer, const char* pHandler,
                               const EventArguments& oArguments)
{
    // A null player is accepted here, which is why the automatic mode can pass pUser on without
    // testing it.
    AIController* pController = pPlayer ? pPlayer->GetAIController() : nullptr;
    if (!pController) return;
    for (uint32 i = 0; i < pController->GetAIInstanceCount(); i++)
    {
        const AIInstance* pInstance = pController->GetAIInstanceAt(i);
        // This test must stay ahead of the pushes: a model that is passed over then leaves no
        // pushed arguments behind without a message to take them.
        if (!HandlesEngineEvent(pInstance, pHandler)) continue;
        // The handler's name is pushed first, then its arguments, and the send comes last. The
        // whole set is pushed again for every receiving model, since each gets a message of its
        // own.
        oMessages.PushMessageArgument(pHandler);
        for (uint32 k = 0; k < oArguments.n; k++) oMessages.PushMessageArgument(oArguments.a[k]);
        oMessages.SendAIMessage(pPlayer, pInstance->GetModel()->GetShortName().GetBuffer(),
                                MessageManager::kAIMessageTypeUserEvent);
    }
}

void HUDTree::SendMessage_onMouseMove(MessageManager& oMessages, GamePlayer* pPlayer)
{
    // The -1 asks for the layout without a button number and with the cursor's movement since the
    // previous position.
    SendToUserModels(oMessages, pPlayer, "onMouseMove", PointerArguments(-1));
}

void HUDTree::SendMessage_onMouseButtonDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iButton)
{
    SendToUserModels(oMessages, pPlayer, "onMouseButtonDown", PointerArguments((int32)iButton));
}

void HUDTree::SendMessage_onMouseButtonUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iButton)
{
    SendToUserModels(oMessages, pPlayer, "onMouseButtonUp", PointerArguments((int32)iButton));
}

void HUDTree::SendMessage_onMouseWheel(MessageManager& oMessages, GamePlayer* pPlayer, float fDelta)
{
    // The temporary argument list lives until the end of the full expression, so passing it by
    // reference through the chained call is sound.
    SendToUserModels(oMessages, pPlayer, "onMouseWheel", EventArguments() << fDelta);
}

void HUDTree::SendMessage_onKeyboardKeyDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iKey)
{
    SendToUserModels(oMessages, pPlayer, "onKeyboardKeyDown", EventArguments() << (float)iKey);
}

void HUDTree::SendMessage_onKeyboardKeyUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iKey)
{
    SendToUserModels(oMessages, pPlayer, "onKeyboardKeyUp", EventArguments() << (float)iKey);
}

void HUDTree::SendMessage_onJoypadMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad, uint32 iAxis)
{
    // The mask keeps the index within four joypads, while the number sent to the handler is the
    // unmasked one. Any axis number other than 0 reads the second set.
    const Vector3& v = iAxis == 0 ? oInput.aJoypadAxes0[iJoypad & 3] : oInput.aJoypadAxes1[iJoypad & 3];
    SendToUserModels(oMessages, pPlayer, "onJoypadMove",
                     EventArguments() << (float)iJoypad << (float)iAxis << v.x << v.y << v.z);
}

void HUDTree::SendMessage_onJoypadStickMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                            uint32 iStick)
{
    // Chosen as in SendMessage_onJoypadMove: 0 reads the first stick, any other number the second.
    const Vector2& v = iStick == 0 ? oInput.aJoypadSticks0[iJoypad & 3] : oInput.aJoypadSticks1[iJoypad & 3];
    SendToUserModels(oMessages, pPlayer, "onJoypadStickMove",
                     EventArguments() << (float)iJoypad << (float)iStick << v.x << v.y);
}

void HUDTree::SendMessage_onJoypadButtonDown(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                             uint32 iButton)
{
    SendToUserModels(oMessages, pPlayer, "onJoypadButtonDown", EventArguments() << (float)iJoypad << (float)iButton);
}

void HUDTree::SendMessage_onJoypadButtonUp(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                           uint32 iButton)
{
    SendToUserModels(oMessages, pPlayer, "onJoypadButtonUp", EventArguments() << (float)iJoypad << (float)iButton);
}

void HUDTree::SendMessage_onJoypadButtonPressureChange(MessageManager& oMessages, GamePlayer* pPlayer,
                                                       uint32 iJoypad, uint32 iButton, float fPressure)
{
    SendToUserModels(oMessages, pPlayer, "onJoypadButtonPressureChange",
                     EventArguments() << (float)iJoypad << (float)iButton << fPressure);
}

void HUDTree::SendMessage_onJoypadIRMove(MessageManager& oMessages, GamePlayer* pPlayer, uint32 iJoypad,
                                         uint32 iSecond)
{
    EventArguments o;
    o << (float)iJoypad << (float)iSecond;
    // Each point adds three values after the two leading numbers, so the list grows with the size
    // of the point array and is cut off at the capacity of EventArguments.
    for (const Vector3& v : oInput.aJoypadIRPoints[iJoypad & 3]) o << v.x << v.y << v.z;
    SendToUserModels(oMessages, pPlayer, "onJoypadIRMove", o);
}

void HUDTree::SendMessage_onTouchSequenceBegin(MessageManager& oMessages, GamePlayer* pPlayer)
{
    // The begin event carries no positions; the automatic mode sends a change event right after it
    // to supply them.
    SendToUserModels(oMessages, pPlayer, "onTouchSequenceBegin", EventArguments());
}

void HUDTree::SendMessage_onTouchSequenceChange(MessageManager& oMessages, GamePlayer* pPlayer)
{
    SendToUserModels(oMessages, pPlayer, "onTouchSequenceChange", TouchArguments());
}

void HUDTree::SendMessage_onTouchSequenceEnd(MessageManager& oMessages, GamePlayer* pPlayer)
{
    SendToUserModels(oMessages, pPlayer, "onTouchSequenceEnd", EventArguments());
}

//------------------------------------------------------------------------------
// Automatic mode
//------------------------------------------------------------------------------
void HUDTree::UpdateFromInput_AutoMapping()
{
    MessageManager* pMessages = CurrentMessages();
    if (!pMessages) return;
    MessageManager& m = *pMessages;
    const InputState& s = oInput;

    // Only the device classes read this frame report: one switched off
    // keeps its last edges in the snapshot, which would otherwise come
    // again in every frame.
    if (s.bMouseHandled)
    {
        if (s.bMouseMoved) SendMessage_onMouseMove(m, pUser);
        for (uint32 b = 0; b < 5; b++)
        {
            // Each bit stands for one button, so a pressed mask of 5 reports buttons 0 and 2. The
            // two tests are independent: a button pressed and released within one frame sends down
            // and then up.
            if (s.iMouseButtonsPressed & (1u << b)) SendMessage_onMouseButtonDown(m, pUser, b);
            if (s.iMouseButtonsReleased & (1u << b)) SendMessage_onMouseButtonUp(m, pUser, b);
        }
        // Only the direction is sent: a wheel value of -3 arrives as -1. Zero sends nothing.
        if (s.iMouseWheel) SendMessage_onMouseWheel(m, pUser, s.iMouseWheel > 0 ? 1.0f : -1.0f);
    }

    for (uint32 j = 0; j < 4 && s.bJoypadHandled; j++)
    {
        if (s.aJoypadSticks0Changed[j]) SendMessage_onJoypadStickMove(m, pUser, j, 0);
        if (s.aJoypadSticks1Changed[j]) SendMessage_onJoypadStickMove(m, pUser, j, 1);
        if (s.aJoypadAxes0Changed[j]) SendMessage_onJoypadMove(m, pUser, j, 0);
        if (s.aJoypadAxes1Changed[j]) SendMessage_onJoypadMove(m, pUser, j, 1);
        if (s.aJoypadIRChanged[j]) SendMessage_onJoypadIRMove(m, pUser, j, 0);
        // Button edges come from comparing two masks. With 0110 now and 0011 before, button 2
        // sends down, button 0 sends up, and button 1, held in both, sends neither.
        const uint32 iNow = s.aJoypadButtons[j], iBefore = s.aPreviousJoypadButtons[j];
        for (uint32 b = 0; b < 32; b++)
        {
            const uint32 iBit = 1u << b;
            if ((iNow & iBit) && !(iBefore & iBit)) SendMessage_onJoypadButtonDown(m, pUser, j, b);
            if (!(iNow & iBit) && (iBefore & iBit)) SendMessage_onJoypadButtonUp(m, pUser, j, b);
            const float fPressure = s.aJoypadButtonPressures[j][b];
            // Pressure is compared apart from the button bits, so a button held down still reports
            // a change of pressure. In a frame with both, the down or up event goes first.
            // Differences under 1e-6 count as no change.
            if (std::fabs(fPressure - s.aPreviousJoypadButtonPressures[j][b]) >= 1e-6f)
                SendMessage_onJoypadButtonPressureChange(m, pUser, j, b, fPressure);
        }
    }

    for (uint32 k = 0; k < 256 && s.bKeyboardHandled; k++)
    {
        if (s.oKeysPressed.Get(k)) SendMessage_onKeyboardKeyDown(m, pUser, k);
        if (s.oKeysReleased.Get(k)) SendMessage_onKeyboardKeyUp(m, pUser, k);
    }

    if (!TouchesRead())
        return;
    // The end is tested first, so it wins if both flags are set. The change event goes ahead of
    // the end event, giving models the final touch state before the sequence closes.
    if (s.bTouchSequenceEnded)
    {
        SendMessage_onTouchSequenceChange(m, pUser);
        SendMessage_onTouchSequenceEnd(m, pUser);
    }
    else if (s.bTouchSequenceBegan)
    {
        // Here the order is reversed: models learn of the new sequence before they get its first
        // positions.
        SendMessage_onTouchSequenceBegin(m, pUser);
        SendMessage_onTouchSequenceChange(m, pUser);
    }
    else if (s.bTouchesChanged)
        SendMessage_onTouchSequenceChange(m, pUser);
}

//------------------------------------------------------------------------------
// Forwarded events
//------------------------------------------------------------------------------
void HUDTree::UpdateFromInput_Mapping()
{
    // The list is tested in every call, so this is the entry point for both modes, and a frame
    // runs one or the other, never a mix.
    if (aInputEventMappings.IsEmpty())
    {
        UpdateFromInput_AutoMapping();
        return;
    }
    MessageManager* pMessages = CurrentMessages();
    // The user must be tested here because the target lookup below calls it directly, without
    // going through SendToUserModels.
    if (!pMessages || !pUser) return;
    const InputState& s = oInput;

    for (uint32 i = 0; i < aInputEventMappings.GetCount(); i++)
    {
        const InputEventMapping& rMapping = aInputEventMappings[i];
        // Undoes the packing done in ForwardInputEvent.
        const uint32 iType = rMapping.iEventCode >> 24;
        const uint32 iCode = rMapping.iEventCode & 0x00FFFFFFu;

        // The target and its instance of the named model.
        Object* pObject = nullptr;
        const AIController* pController = nullptr;
        // A target that is none of the three known values leaves the controller null, and the
        // forwarding is skipped below.
        if (rMapping.iTarget == kInputTargetUser)
            pController = pUser->GetAIController();
        else if (rMapping.iTarget == kInputTargetMainObject || rMapping.iTarget == kInputTargetMainCamera)
        {
            pObject = rMapping.iTarget == kInputTargetMainObject ? pUser->GetMainObject() : pUser->GetMainCamera();
            // The controller is asked for only when the object's flag says it has one; otherwise
            // the forwarding finds no instance and is skipped.
            if (pObject && pObject->HasFlags(Object::kFlagHasAIController)) pController = pObject->GetAIController();
        }
        const AIInstance* pInstance =
            pController ? pController->GetAIInstance(ConstString(rMapping.sAIModelName.GetBuffer())) : nullptr;
        if (!pInstance) continue;

        // In the switch below, continue moves on to the next forwarding of the outer loop, while
        // break goes on to the send. A case that breaks must therefore have set the handler name.
        const char* pHandler = nullptr;
        EventArguments oArguments;
        switch (iType)
        {
        case kInputEventMouseMove:
            if (!s.bMouseHandled || !s.bMouseMoved) continue;
            pHandler = "onMouseMove";
            oArguments = PointerArguments(-1);
            break;
        case kInputEventMouseButtonDown:
        case kInputEventMouseButtonUp:
            // Only bit 0 is tested, so a forwarded mouse button event concerns button 0 alone and
            // the mapping's code plays no part. The arguments name button 0 to match.
            if (!s.bMouseHandled ||
                !((iType == kInputEventMouseButtonDown ? s.iMouseButtonsPressed : s.iMouseButtonsReleased) & 1))
                continue;
            pHandler = iType == kInputEventMouseButtonDown ? "onMouseButtonDown" : "onMouseButtonUp";
            oArguments = PointerArguments(0);
            break;
        case kInputEventKeyboardKeyDown:
        case kInputEventKeyboardKeyUp:
            if (!s.bKeyboardHandled ||
                !(iType == kInputEventKeyboardKeyDown ? s.oKeysPressed : s.oKeysReleased).Get(iCode))
                continue;
            pHandler = iType == kInputEventKeyboardKeyDown ? "onKeyboardKeyDown" : "onKeyboardKeyUp";
            oArguments << (float)iCode;
            break;
        case kInputEventJoypadStickMove:
        {
            // The code is the stick number, and only 0 and 1 pass. Forwarded joypad events read
            // joypad 0 alone, hence the constant 0 as first argument.
            if (!s.bJoypadHandled || iCode > 1 ||
                !(iCode == 0 ? s.aJoypadSticks0Changed[0] : s.aJoypadSticks1Changed[0]))
                continue;
            const Vector2& v = iCode == 0 ? s.aJoypadSticks0[0] : s.aJoypadSticks1[0];
            pHandler = "onJoypadStickMove";
            oArguments << 0.0f << (float)iCode << v.x << v.y;
            break;
        }
        case kInputEventJoypadButtonDown:
        case kInputEventJoypadButtonUp:
        {
            // Codes above 31 must be turned away before the shifts below, since shifting a 32-bit
            // value by 32 or more is undefined.
            if (!s.bJoypadHandled || iCode > 31) continue;
            const bool bNow = (s.aJoypadButtons[0] >> iCode) & 1, bBefore = (s.aPreviousJoypadButtons[0] >> iCode) & 1;
            // Down needs the bit set now and clear before, up the opposite; a held or idle button
            // sends nothing.
            if (iType == kInputEventJoypadButtonDown ? !(bNow && !bBefore) : !(!bNow && bBefore)) continue;
            pHandler = iType == kInputEventJoypadButtonDown ? "onJoypadButtonDown" : "onJoypadButtonUp";
            oArguments << 0.0f << (float)iCode;
            break;
        }
        // Types without a case above are not sent at all while forwardings exist, since the
        // automatic mode does not run then.
        default:
            continue;
        }

        // As in SendToUserModels, the handler is checked before anything is pushed.
        if (!HandlesEngineEvent(pInstance, pHandler)) continue;
        pMessages->PushMessageArgument(pHandler);
        for (uint32 k = 0; k < oArguments.n; k++) pMessages->PushMessageArgument(oArguments.a[k]);
        const char* pModelName = rMapping.sAIModelName.GetBuffer();
        // pObject is set only for the main object and main camera targets, so it also decides
        // between an object event and a user event.
        if (pObject)
            pMessages->SendAIMessage(pObject, pModelName, MessageManager::kAIMessageTypeObjectEvent);
        else
            pMessages->SendAIMessage(pUser, pModelName, MessageManager::kAIMessageTypeUserEvent);
    }
}

} // namespace EngineCore
} // namespace Torvane
