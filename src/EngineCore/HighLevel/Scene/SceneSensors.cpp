//------------------------------------------------------------------------------
// The sensor pass: the frame's sensor objects are paired, their overlapping
// sensor entries kept as contacts from frame to frame, and the AI models of
// both objects told when a contact begins, lasts and ends.
//
// A contact's state: 3 found this frame for the first time, 2 found again,
// 1 carried over and not (yet) found. The events are queued as messages, so
// handlers hear them when the queue is flushed in the next frame.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kBeginHandler = "onSensorCollisionBegin";
const char* const kHandler = "onSensorCollision";
const char* const kEndHandler = "onSensorCollisionEnd";

enum ContactState : int8
{
    kContactGone = 0,
    kContactCarried = 1,
    kContactSeenAgain = 2,
    kContactNew = 3,
};

// The identifier bits a contact key keeps: bits 0 to 22 and the runtime bit.
const uint32 kKeyIDMask = 0x807FFFFF;
const uint32 kKeySensorShift = 23;

uint32 KeyHalf(uint32 iMaskedID, uint8 iSensor)
{
    return iMaskedID | ((uint32)iSensor << kKeySensorShift);
}

uint8 SensorOfHalf(uint32 iHalf)
{
    return (uint8)((iHalf & ~kKeyIDMask) >> kKeySensorShift);
}

// The scene's object whose masked identifier is the half's.
Object* ObjectOfHalf(const Scene* pScene, uint32 iHalf)
{
    const uint32 iMasked = iHalf & kKeyIDMask;
    if (Object* p = pScene->GetObjectWithID(iMasked)) return p;
    // A runtime identifier may carry bits 23 to 30 of its own.
    if (!(iMasked & Object::kRuntimeIDFlag)) return nullptr;
    for (uint32 i = 0; i < pScene->GetObjectCount(); i++)
    {
        Object* p = pScene->GetObjectAt(i);
        if ((p->GetID() & kKeyIDMask) == iMasked) return p;
    }
    return nullptr;
}

// Queues the handler to each enabled AI instance of the object whose model
// has it switched on.
void SendToInstances(MessageManager* pMessages, Object* pObject, const char* pHandler, uint8 iOwnSensor,
                     const Object* pOther, uint8 iOtherSensor)
{
    AIController* pController = pObject->GetAIController();
    for (uint32 i = 0; pController && i < pController->GetAIInstanceCount(); i++)
    {
        AIInstance* pInstance = pController->GetAIInstanceAt(i);
        AIModel* pModel = pInstance ? pInstance->GetModel() : nullptr;
        if (!pModel || !pInstance->IsEnabled()) continue;
        const AIModel::Handler* pEntry = pModel->GetHandler(pHandler);
        if (!pEntry || pEntry->IsDisabled()) continue;
        pMessages->PushMessageArgument(pHandler);
        pMessages->PushMessageArgument((float)iOwnSensor);
        pMessages->PushMessageArgument(pOther);
        pMessages->PushMessageArgument((float)iOtherSensor);
        pMessages->SendAIMessage(pObject, pModel->GetShortName().GetBuffer(),
                                 MessageManager::kAIMessageTypeObjectEvent);
    }
}

// The events of one side of a contact in that state.
void SendContactEvents(MessageManager* pMessages, Object* pObject, int8 iState, uint8 iOwnSensor,
                       const Object* pOther, uint8 iOtherSensor)
{
    if (!pObject || !(pObject->GetFlags() & Object::kFlagHasAIController)) return;
    if (iState == kContactCarried)
    {
        SendToInstances(pMessages, pObject, kEndHandler, iOwnSensor, pOther, iOtherSensor);
        return;
    }
    if (iState == kContactNew) SendToInstances(pMessages, pObject, kBeginHandler, iOwnSensor, pOther, iOtherSensor);
    SendToInstances(pMessages, pObject, kHandler, iOwnSensor, pOther, iOtherSensor);
}
} // namespace

uint64 Scene::MakeSensorContactKey(uint32 iObjectA, uint8 iSensorA, uint32 iObjectB, uint8 iSensorB)
{
    const uint32 a = iObjectA & kKeyIDMask;
    const uint32 b = iObjectB & kKeyIDMask;
    // The larger masked identifier goes low; A on a tie.
    const uint32 iLow = a >= b ? KeyHalf(a, iSensorA) : KeyHalf(b, iSensorB);
    const uint32 iHigh = a >= b ? KeyHalf(b, iSensorB) : KeyHalf(a, iSensorA);
    return ((uint64)iHigh << 32) | iLow;
}

void Scene::UpdateSensors()
{
    Game* pGame = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* pMessages = pGame ? pGame->GetMessageManager() : nullptr;
    if (!pMessages) return;

    uint32 i = 0;
    while (i < oSensorContacts.GetCount())
    {
        const uint64 iKey = oSensorContacts.GetKeyAt(i);
        int8& iState = oSensorContacts.GetAt(i);
        const uint32 iHigh = (uint32)(iKey >> 32), iLow = (uint32)iKey;
        Object* pHigh = ObjectOfHalf(this, iHigh);
        Object* pLow = ObjectOfHalf(this, iLow);
        SendContactEvents(pMessages, pHigh, iState, SensorOfHalf(iHigh), pLow, SensorOfHalf(iLow));
        SendContactEvents(pMessages, pLow, iState, SensorOfHalf(iLow), pHigh, SensorOfHalf(iHigh));
        if (iState == kContactCarried)
        {
            oSensorContacts.RemoveAt(i);
            continue;
        }
        iState = kContactCarried;
        i++;
    }
}

} // namespace EngineCore
} // namespace Torvane
